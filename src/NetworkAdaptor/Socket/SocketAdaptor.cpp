/*
 * Resolves a host, walks its addresses and connects a socket to the first one that accepts,
 * optionally under one shared deadline and an abandon flag. The shorter overload forwards with
 * timeoutMs -1 and no flag, so each connect is unbounded. The socket layer's start-up reference is
 * released here only when start-up or resolution fails. After that the caller owns that reference
 * and any socket left in holder.
 */
#include "NetworkAdaptor/Socket/SocketAdaptor.h"

#include <cerrno>
#include <chrono>

#include "core/NetLog.h"

namespace {

// Builds the failure text from the current errno, which is why errno is saved and restored around
// each close and free below.
void fail(NetworkErrorType& errorType, std::string& errorText) {
    errorText = platform::errnoText(errno);
    errorType = NETWORK_ERROR_CONNECT;
}

}  // namespace

bool CSocketAdaptor::connectSocket(const std::string& host, uint16_t port, SocketHolder* holder,
                                   NetworkErrorType& errorType, std::string& errorText) {
    return connectSocket(host, port, holder, errorType, errorText, -1, nullptr);
}

bool CSocketAdaptor::connectSocket(const std::string& host, uint16_t port, SocketHolder* holder,
                                   NetworkErrorType& errorType, std::string& errorText, int timeoutMs,
                                   const std::atomic<bool>* abandon) {
    // Computed even when timeoutMs is -1, but it is read only on the bounded path.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int started = platform::socketStartup();
    if (started != 0) {
        fail(errorType, errorText);
        netLog("NetworkAdaptor\\Request\\HTTPSessionTask\\SocketAdaptor", __LINE__,
               "CSocketAdaptor::connectSocket", "nReturn:%d, WSAError:%d", started,
               platform::lastSocketError());
        return false;
    }

    struct addrinfo* list = nullptr;
    if (platform::resolveStream(host, port, &list) != 0) {
        fail(errorType, errorText);
        platform::socketCleanup();
        return false;
    }

    int result = -1;
    platform::SocketHandle handle = 0;
    // A flag that is already set skips the loop entirely, so the failure text below comes from
    // ECANCELED.
    if (abandon && abandon->load()) errno = ECANCELED;
    for (const struct addrinfo* entry = list; entry && result < 0 && !(abandon && abandon->load());
         entry = platform::nextAddress(entry)) {
        handle = platform::socketCreateFor(entry);
        if (handle < 0) {
            fail(errorType, errorText);
            handle = 0;
            break;
        }
        if (timeoutMs < 0) {
            result = platform::socketConnectTo(handle, entry, -1, nullptr);
        } else {
            // Each address gets only what is left of the deadline. With 5000 ms and a first
            // address that took 3000 ms, the second gets 2000 ms, and it gets 0 once the deadline
            // has passed.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            result = platform::socketConnectTo(handle, entry, static_cast<int>(left > 0 ? left : 0), abandon);
        }
        // Only a failed socket with another address still to try is closed here. The last one
        // stays in handle for the cleanup below.
        if (result < 0 && platform::nextAddress(entry)) {
            const int saved = errno;
            platform::socketClose(handle);
            errno = saved;
            handle = 0;
        }
    }
    const int saved = errno;
    platform::freeResolved(list);
    errno = saved;
    if (holder) holder->handle = handle;

    if (result < 0) {
        fail(errorType, errorText);
        if (handle > 0) platform::socketClose(handle);
        if (holder) holder->handle = 0;
    }
    // Also reached on failure: start-up is still held, and the caller tells success from errorType
    // alone.
    return true;
}
