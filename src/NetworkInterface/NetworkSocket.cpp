/*
 * Wraps one socket connection: connect opens it through the socket adaptor, send and recieve move
 * bytes over the held handle, and close releases the handle and the platform socket start-up. A
 * handle of zero or below means there is no connection, so send and recieve then fail with
 * ENOTCONN and never call the platform. A failed connect, send or receive is reported to
 * CNetworkStatusObserver, which tests the main host and may mark the network down.
 */
#include "drivenet/NetworkSocket.h"

#include <errno.h>

#include "NetworkAdaptor/Socket/SocketAdaptor.h"
#include "NetworkUtils/NetworkStatusObserver.h"

// The holder is allocated once and freed only in the destructor; close keeps it and only resets
// its handle to zero.
CNetworkSocket::CNetworkSocket() : m_pSocket(new SocketHolder) {}

CNetworkSocket::~CNetworkSocket() {
    close();
    // close must run first because it reads m_pSocket->handle.
    delete m_pSocket;
}

void CNetworkSocket::connect(const std::string& host, uint16_t port, NetworkErrorType& errorType,
                             std::string& errorText) {
    // A second connect first releases the connection (and start-up reference) it replaces.
    close();
    // The adaptor's return value tells whether platform socket start-up happened. It is kept so
    // that close can balance it with socketCleanup, even when the connection itself failed.
    m_bIsWSAStarted = CSocketAdaptor::connectSocket(host, port, m_pSocket, errorType, errorText);
    if (errorType == NETWORK_ERROR_CONNECT) CNetworkStatusObserver::disableNetwork();
}

void CNetworkSocket::send(const char* buffer, uint32_t length, NetworkErrorType& errorType,
                          std::string& errorText) {
    // A null buffer, or one whose first byte is zero, sends nothing and leaves errorType as it
    // came in, whatever length says.
    if (buffer && buffer[0] != '\0') {
        uint32_t sent = 0;
        // Partial writes are resumed from where they stopped. For example, with length 10, if the
        // first call writes 6 bytes, the next call sends the remaining 4 starting at buffer+6.
        while (sent < length) {
            long long n = -1;
            if (m_pSocket->handle > 0) {
                n = platform::socketSend(m_pSocket->handle, buffer + sent, length - sent);
            } else {
                errno = ENOTCONN;
            }
            // A zero-byte write counts as a failure, like a negative one, so the loop cannot spin
            // without making progress.
            if (n < 1) {
                errorText = platform::errnoText(errno);
                errorType = NETWORK_ERROR_SEND;
                break;
            }
            sent += static_cast<uint32_t>(n);
        }
    }
    // Only NETWORK_ERROR_SEND reports to the observer; other error types leave it alone.
    if (errorType == NETWORK_ERROR_SEND) CNetworkStatusObserver::disableNetwork();
}

int64_t CNetworkSocket::recieve(char* buffer, uint32_t length, NetworkErrorType& errorType,
                                std::string& errorText) {
    long long n = -1;
    if (!buffer) {
        errno = EINVAL;
    } else if (m_pSocket->handle <= 0) {
        errno = ENOTCONN;
    } else {
        n = platform::socketRecv(m_pSocket->handle, buffer, length);
    }
    // The buffer is terminated right after the received bytes, or at index 0 on failure or end of
    // stream. When n equals length this writes buffer[length], so the buffer needs room for
    // length+1 bytes.
    if (buffer) buffer[n > 0 ? n : 0] = '\0';
    // A return of 0 (the peer closed the connection) is not treated as an error; only negative
    // results report and return -1.
    if (n < 0) {
        errorText = platform::errnoText(errno);
        errorType = NETWORK_ERROR_RECEIVE;
        CNetworkStatusObserver::disableNetwork();
        n = -1;
    }
    return static_cast<int64_t>(n);
}

void CNetworkSocket::close() {
    // Resetting the handle and clearing the flag make a second close do nothing.
    if (m_pSocket->handle > 0) {
        platform::socketClose(m_pSocket->handle);
        m_pSocket->handle = 0;
    }
    if (m_bIsWSAStarted) platform::socketCleanup();
    m_bIsWSAStarted = false;
}
