// Resolving a host and opening a blocking TCP connection to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "drivenet/NetworkSocket.h"
#include "platform/Platform.h"

// The socket handle of a connection; 0 means no socket.
struct SocketHolder {
    platform::SocketHandle handle = 0;
};

class CSocketAdaptor {
public:
    // Resolves host (a bare name or address, no scheme or port) and connects to the first
    // address that accepts, trying each with its own address family. Returns false when the
    // socket layer failed to start or the name did not resolve (the start-up reference is
    // then already released); true otherwise, and the caller calls platform::socketCleanup
    // once. The connection succeeded exactly when errorType is still NETWORK_ERROR_NONE;
    // failures set NETWORK_ERROR_CONNECT and the C runtime's error text.
    static bool connectSocket(const std::string& host, uint16_t port, SocketHolder* holder,
                              NetworkErrorType& errorType, std::string& errorText);
    // The same with every connect bounded: each address gets what is left of timeoutMs, and
    // the attempt ends early when *abandon turns true (may be null).
    static bool connectSocket(const std::string& host, uint16_t port, SocketHolder* holder,
                              NetworkErrorType& errorType, std::string& errorText, int timeoutMs,
                              const std::atomic<bool>* abandon);
};
