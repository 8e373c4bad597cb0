/*
 * Resolves a host and port, then tries each resolved address in turn with a stream connect until
 * one succeeds, the list ends or the abandon flag is set. The connected handle goes to the holder,
 * and any failure is reported through errorType and errorText, taken from errno.
 */
#include "NetworkAdaptor/Request/HTTPSessionTask/SocketAdaptor.h"

#include <errno.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>

#include "core/NetLog.h"

namespace {

// Reads errno as it stands, so callers restore errno around cleanup calls first; every failure
// here is reported as a connect error.
void fail(NetworkErrorType& errorType, std::string& errorText) {
    errorText = platform::errnoText(errno);
    errorType = NETWORK_ERROR_CONNECT;
}

}  // namespace

bool CSocketAdaptor::connectSocket(const std::string& host, uint16_t port, SocketHolder* holder,
                                   NetworkErrorType& errorType, std::string& errorText) {
    // A timeout of -1 selects the plain blocking connect, with no deadline and no abandon flag.
    return connectSocket(host, port, holder, errorType, errorText, -1, nullptr);
}

bool CSocketAdaptor::connectSocket(const std::string& host, uint16_t port, SocketHolder* holder,
                                   NetworkErrorType& errorType, std::string& errorText, int timeoutMs,
                                   const std::atomic<bool>* abandon) {
    // One deadline covers all addresses: with 3000 ms and a first address failing after 2500 ms,
    // the next gets about 500 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int started = platform::socketStartup();
    if (started != 0) {
        fail(errorType, errorText);
        netLog("NetworkAdaptor\\Request\\HTTPSessionTask\\SocketAdaptor", __LINE__,
               "CSocketAdaptor::connectSocket", "nReturn:%d, WSAError:%d", started,
               platform::lastSocketError());
        return false;
    }

    struct addrinfo hints = {};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = 0;
    struct addrinfo* list = nullptr;
    if (platform::resolve(host, std::to_string(port), &hints, &list) != 0) {
        fail(errorType, errorText);
        platform::socketCleanup();
        return false;
    }

    int result = -1;
    platform::SocketHandle handle = 0;
    // Abandoned before any attempt: the loop will not run, so errno is set here for fail() to
    // report.
    if (abandon && abandon->load()) errno = ECANCELED;
    for (struct addrinfo* entry = list; entry && result < 0 && !(abandon && abandon->load());
         entry = entry->ai_next) {
        handle = platform::socketCreate(entry->ai_family, SOCK_STREAM, entry->ai_protocol);
        if (handle < 0) {
            fail(errorType, errorText);
            handle = 0;
            break;
        }
        if (timeoutMs < 0) {
            result = platform::socketConnect(handle, entry->ai_addr, entry->ai_addrlen);
        } else {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            // Once the deadline has passed, the remaining time is clamped to zero rather than
            // going negative.
            result = platform::socketConnectWithin(handle, entry->ai_addr, entry->ai_addrlen,
                                                   static_cast<int>(left > 0 ? left : 0), abandon);
        }
        // Only a failed socket with another address still to try is closed here; the last one is
        // handled after the loop.
        if (result < 0 && entry->ai_next) {
            const int saved = errno;
            platform::socketClose(handle);
            errno = saved;
            handle = 0;
        }
    }
    const int saved = errno;
    platform::freeResolved(list);
    errno = saved;
    // The holder gets the handle before the failure check, which then closes it and sets the
    // holder's handle to zero.
    if (holder) holder->handle = handle;

    if (result < 0) {
        fail(errorType, errorText);
        if (handle > 0) platform::socketClose(handle);
        if (holder) holder->handle = 0;
    }
    return true;
}
