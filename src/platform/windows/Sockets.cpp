// Windows: Winsock. Each start-up reference is a WSAStartup/WSACleanup pair; handles are SOCKET
// values; errors are WSAGetLastError mapped to errno values.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock first, then windows.h, then the headers that need its types.
#include <winsock2.h>
#include <ws2tcpip.h>
// (windows.h after Winsock)
#include <windows.h>
// (after windows.h)
#include <errno.h>

#include <atomic>
#include <chrono>
#include <climits>

#include "platform/Platform.h"
#include "platform/windows/WinErrors.h"

namespace platform {
namespace {

// Successful socketStartup calls not yet matched by socketCleanup; each stands for a WSAStartup
// still to be paired with a WSACleanup.
std::atomic<int> g_startupCount{0};

SOCKET toSocket(SocketHandle handle) { return static_cast<SOCKET>(handle); }

// Records the last Winsock error in errno; returns -1 for the caller's result.
int failed() {
    // Winsock keeps its own last error apart from errno. Storing the mapped value lets
    // lastSocketError read errno as on POSIX, and the -1 serves directly as the caller's failure
    // result.
    errno = win::errnoFromWinsock(WSAGetLastError());
    return -1;
}

// Winsock send and recv take an int length, so a larger request is cut to INT_MAX bytes and the
// caller sees a shorter count.
int clampLength(size_t length) { return static_cast<int>(length < INT_MAX ? length : INT_MAX); }

bool setBlocking(SocketHandle handle, bool blocking) {
    // FIONBIO takes a nonzero value to make the socket non-blocking, the reverse of the blocking
    // flag's sense.
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(toSocket(handle), FIONBIO, &nonBlocking) == 0;
}

}  // namespace

int socketStartup() {
    WSADATA data;
    // Requests Winsock version 2.2. A refused start-up is returned as WSAStartup's code with errno
    // mapped, and it is not counted, so it needs no socketCleanup.
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        errno = win::errnoFromWinsock(rc);
        return rc;
    }
    g_startupCount.fetch_add(1);
    return 0;
}

void socketCleanup() {
    int count = g_startupCount.load();
    // After a successful exchange, count still holds the value before the decrement. WSACleanup
    // therefore runs once for each reference actually taken, and a call with no reference left
    // does nothing.
    while (count > 0 && !g_startupCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count > 0) WSACleanup();
}

int socketStartupCount() { return g_startupCount.load(); }

int resolve(const std::string& host, const std::string& service, const struct addrinfo* hints,
            struct addrinfo** result) {
    *result = nullptr;
    // An empty name is no host, as on POSIX systems (Windows would resolve it to this
    // computer's own addresses).
    if (host.empty()) {
        // The Winsock code is returned, and errnoFromWinsock maps it to EHOSTUNREACH, the errno an
        // unresolvable name gives on POSIX.
        errno = win::errnoFromWinsock(WSAHOST_NOT_FOUND);
        return WSAHOST_NOT_FOUND;
    }
    const int rc = getaddrinfo(host.c_str(), service.c_str(), hints, result);
    if (rc != 0) {
        *result = nullptr;
        // getaddrinfo here fails with Winsock codes, so the same table maps them.
        errno = win::errnoFromWinsock(rc);
    }
    return rc;
}

void freeResolved(struct addrinfo* result) {
    if (result) freeaddrinfo(result);
}

SocketHandle socketCreate(int family, int type, int protocol) {
    const SOCKET s = ::socket(family, type, protocol);
    // failed returns -1, so a socket that cannot be made gives the handle -1 with errno set.
    if (s == INVALID_SOCKET) return failed();
    // Not inherited by child processes (as close-on-exec elsewhere).
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<SocketHandle>(s);
}

int socketConnect(SocketHandle handle, const struct sockaddr* address, size_t length) {
    if (::connect(toSocket(handle), address, static_cast<int>(length)) != 0) return failed();
    return 0;
}

int socketConnectWithin(SocketHandle handle, const struct sockaddr* address, size_t length, int timeoutMs,
                        const std::atomic<bool>* abandon) {
    // Non-blocking for the attempt. restore makes the socket blocking again on every exit,
    // whatever mode it had before, and sets errno after that call.
    if (!setBlocking(handle, false)) return failed();
    auto restore = [&](int rc, int error) {
        setBlocking(handle, true);
        errno = error;
        return rc;
    };
    if (::connect(toSocket(handle), address, static_cast<int>(length)) == 0) return restore(0, 0);
    // A non-blocking connect reports WSAEWOULDBLOCK while the attempt goes on, and WSAEINPROGRESS
    // is accepted as well. Any other code ends the attempt at once.
    const int started = WSAGetLastError();
    if (started != WSAEWOULDBLOCK && started != WSAEINPROGRESS)
        return restore(-1, win::errnoFromWinsock(started));

    // Waits in slices of at most 20 ms so the abandon flag is seen soon; timeoutMs 50 waits 20,
    // 20, then 10 ms before ETIMEDOUT.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int kSliceMs = 20;  // how often the abandon flag is looked at
    while (true) {
        if (abandon && abandon->load()) return restore(-1, ECANCELED);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return restore(-1, ETIMEDOUT);
        const long slice = static_cast<long>(left < kSliceMs ? left : kSliceMs);
        // select, not WSAPoll: a refused connect shows in the exception set on every version.
        fd_set writable, failing;
        FD_ZERO(&writable);
        FD_ZERO(&failing);
        FD_SET(toSocket(handle), &writable);
        FD_SET(toSocket(handle), &failing);
        // timeval counts microseconds, so a 20 ms slice is 20000.
        struct timeval wait = {0, slice * 1000};
        // Winsock ignores select's first argument. A result of 0 means the slice passed with no
        // outcome, and the loop goes round again.
        const int ready = ::select(0, nullptr, &writable, &failing, &wait);
        if (ready == SOCKET_ERROR) return restore(-1, win::errnoFromWinsock(WSAGetLastError()));
        if (ready > 0) {
            int error = 0;
            int size = sizeof error;
            if (getsockopt(toSocket(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) !=
                0)
                return restore(-1, win::errnoFromWinsock(WSAGetLastError()));
            // When the exception set fired but SO_ERROR reads 0, the attempt still failed and is
            // reported as a refusal.
            if (error == 0 && FD_ISSET(toSocket(handle), &failing)) error = WSAECONNREFUSED;
            return error == 0 ? restore(0, 0) : restore(-1, win::errnoFromWinsock(error));
        }
    }
}

long long socketSend(SocketHandle handle, const char* buffer, size_t length) {
    const int n = ::send(toSocket(handle), buffer, clampLength(length), 0);
    // Fewer bytes than asked may be sent; a failure gives -1 with errno mapped by failed.
    return n == SOCKET_ERROR ? failed() : n;
}

long long socketRecv(SocketHandle handle, char* buffer, size_t length) {
    const int n = ::recv(toSocket(handle), buffer, clampLength(length), 0);
    return n == SOCKET_ERROR ? failed() : n;
}

int socketClose(SocketHandle handle) { return ::closesocket(toSocket(handle)) == 0 ? 0 : failed(); }

// Reads the errno that failed or a mapping last stored, the same way as the POSIX version.
int lastSocketError() { return errno; }

// Same request as on POSIX: the port as a decimal service string, stream sockets, any address
// family.
int resolveStream(const std::string& host, uint16_t port, struct addrinfo** result) {
    struct addrinfo hints = {};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = 0;
    return resolve(host, std::to_string(port), &hints, result);
}

const struct addrinfo* nextAddress(const struct addrinfo* entry) { return entry ? entry->ai_next : nullptr; }

SocketHandle socketCreateFor(const struct addrinfo* entry) {
    return socketCreate(entry->ai_family, SOCK_STREAM, entry->ai_protocol);
}

int socketConnectTo(SocketHandle handle, const struct addrinfo* entry, int timeoutMs,
                    const std::atomic<bool>* abandon) {
    // A negative timeout connects blocking with no deadline or abandon flag; 0 or more goes
    // through socketConnectWithin.
    if (timeoutMs < 0) return socketConnect(handle, entry->ai_addr, entry->ai_addrlen);
    return socketConnectWithin(handle, entry->ai_addr, entry->ai_addrlen, timeoutMs, abandon);
}

}  // namespace platform

#endif  // _WIN32
