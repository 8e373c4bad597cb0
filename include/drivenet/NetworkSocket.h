/// @file
/// CNetworkSocket: a plain blocking TCP connection for the host's own use (the push and
/// polling servers).
#pragma once

#include <cstdint>
#include <string>

#include "drivenet/export.h"

/// What a CNetworkSocket call failed at.
enum NetworkErrorType : int32_t {
    NETWORK_ERROR_NONE = 0,     ///< no failure
    NETWORK_ERROR_CONNECT = 5,  ///< connect failed
    NETWORK_ERROR_SEND = 6,     ///< send failed
    NETWORK_ERROR_RECEIVE = 7,  ///< recieve failed
};

struct SocketHolder;

/// A plain blocking TCP connection for the host's own use (the push and polling servers).
class DRIVENET_API CNetworkSocket {
public:
    /// A socket not connected yet.
    CNetworkSocket();
    /// Closes the connection, if any.
    ~CNetworkSocket();
    CNetworkSocket(const CNetworkSocket&) = delete;
    CNetworkSocket& operator=(const CNetworkSocket&) = delete;

    /// Connects to host:port. The callee writes errorType and errorText only on failure; set
    /// errorType to NETWORK_ERROR_NONE before a call (the same holds for send and recieve).
    void connect(const std::string& host, uint16_t port, NetworkErrorType& errorType, std::string& errorText);
    /// Sends all length bytes (a null buffer or one starting with a zero byte sends nothing).
    void send(const char* buffer, uint32_t length, NetworkErrorType& errorType, std::string& errorText);
    /// Receives at most length bytes; buffer must hold length + 1 bytes (it is zero-terminated).
    /// Returns the count, 0 when the peer closed, -1 on error.
    int64_t recieve(char* buffer, uint32_t length, NetworkErrorType& errorType, std::string& errorText);
    /// Closes the connection (again: nothing).
    void close();

private:
    bool m_bIsWSAStarted = false;
    SocketHolder* m_pSocket = nullptr;
};
