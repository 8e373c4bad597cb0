// POSIX sockets (Linux-only calls such as MSG_NOSIGNAL and SOCK_CLOEXEC stay in this unit).
#if !defined(_WIN32)

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "platform/Platform.h"

namespace platform {
namespace {

// Number of socketStartup calls not yet matched by socketCleanup. It is shared by every thread, so
// it is only changed atomically.
std::atomic<int> g_startupCount{0};

}  // namespace

// POSIX sockets need no library start-up, so this only counts the reference and always reports
// success with 0.
int socketStartup() {
    g_startupCount.fetch_add(1);
    return 0;
}

// Takes one reference off without going below zero. The compare-exchange reloads count when
// another thread changed it first, and a count of 0 ends the loop with nothing to undo.
void socketCleanup() {
    int count = g_startupCount.load();
    while (count > 0 && !g_startupCount.compare_exchange_weak(count, count - 1)) {
    }
}

int socketStartupCount() { return g_startupCount.load(); }

int resolve(const std::string& host, const std::string& service, const struct addrinfo* hints,
            struct addrinfo** result) {
    *result = nullptr;
    int rc = getaddrinfo(host.c_str(), service.c_str(), hints, result);
    if (rc != 0) {
        *result = nullptr;
        // EAI_SYSTEM already left its cause in errno. A name unknown now or at all becomes
        // EHOSTUNREACH and any other resolver failure EINVAL, the same errno values the Windows
        // mapping gives.
        if (rc != EAI_SYSTEM) errno = (rc == EAI_NONAME || rc == EAI_AGAIN) ? EHOSTUNREACH : EINVAL;
    }
    return rc;
}

void freeResolved(struct addrinfo* result) {
    if (result) freeaddrinfo(result);
}

SocketHandle socketCreate(int family, int type, int protocol) {
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    // A socket that landed on descriptor 0 is moved to the lowest free descriptor from 1 up and 0
    // is closed again, so the handle returned is never 0. errno from the duplicate survives the
    // close, and a failed duplicate makes the result -1.
    if (fd == 0) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        int saved = errno;
        ::close(fd);
        errno = saved;
        fd = moved;
    }
    return fd < 0 ? -1 : fd;
}

int socketConnect(SocketHandle handle, const struct sockaddr* address, size_t length) {
    int rc;
    // A connect interrupted by a signal is restarted; any other failure gives -1 with errno from
    // connect.
    do {
        rc = ::connect(handle, address, static_cast<socklen_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

int socketConnectWithin(SocketHandle handle, const struct sockaddr* address, size_t length, int timeoutMs,
                        const std::atomic<bool>* abandon) {
    // The socket is made non-blocking for the attempt. Every later exit goes through restore,
    // which puts the original flags back and only then sets errno, since fcntl may itself change
    // errno.
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    auto restore = [&](int rc, int error) {
        fcntl(handle, F_SETFL, flags);
        errno = error;
        return rc;
    };
    int rc;
    do {
        rc = ::connect(handle, address, static_cast<socklen_t>(length));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return restore(0, 0);
    if (errno != EINPROGRESS) return restore(-1, errno);

    // Polls for writability in slices of at most 20 ms so the abandon flag is seen soon after it
    // is set. With timeoutMs 50 the waits are 20, 20 and 10 ms before ETIMEDOUT; a timeout of 0
    // gives ETIMEDOUT on the first pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int kSliceMs = 20;  // how often the abandon flag is looked at
    while (true) {
        if (abandon && abandon->load()) return restore(-1, ECANCELED);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return restore(-1, ETIMEDOUT);
        struct pollfd p = {handle, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left < kSliceMs ? left : kSliceMs));
        // An interrupted poll just starts the next pass while the deadline keeps counting.
        if (ready < 0 && errno != EINTR) return restore(-1, errno);
        if (ready > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            // Writability only says the attempt ended; SO_ERROR holds its outcome, 0 for a
            // connection.
            if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return restore(-1, errno);
            return error == 0 ? restore(0, 0) : restore(-1, error);
        }
    }
}

long long socketSend(SocketHandle handle, const char* buffer, size_t length) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a send on a connection closed by the peer fail with EPIPE instead of
        // raising SIGPIPE. Fewer bytes than length may go out; -1 leaves errno set.
        n = ::send(handle, buffer, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

long long socketRecv(SocketHandle handle, char* buffer, size_t length) {
    ssize_t n;
    do {
        n = ::recv(handle, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

int socketClose(SocketHandle handle) { return ::close(handle); }

int lastSocketError() { return errno; }

// The port becomes the decimal service string (443 gives "443"), and only stream addresses of any
// family are asked for.
int resolveStream(const std::string& host, uint16_t port, struct addrinfo** result) {
    struct addrinfo hints = {};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = 0;
    return resolve(host, std::to_string(port), &hints, result);
}

// Null-safe, so a caller can walk the resolved list until it gets nullptr.
const struct addrinfo* nextAddress(const struct addrinfo* entry) { return entry ? entry->ai_next : nullptr; }

SocketHandle socketCreateFor(const struct addrinfo* entry) {
    return socketCreate(entry->ai_family, SOCK_STREAM, entry->ai_protocol);
}

// A negative timeout means a plain blocking connect with no deadline and no abandon flag; 0 or
// more goes through socketConnectWithin.
int socketConnectTo(SocketHandle handle, const struct addrinfo* entry, int timeoutMs,
                    const std::atomic<bool>* abandon) {
    if (timeoutMs < 0) return socketConnect(handle, entry->ai_addr, entry->ai_addrlen);
    return socketConnectWithin(handle, entry->ai_addr, entry->ai_addrlen, timeoutMs, abandon);
}

}  // namespace platform

#endif  // !_WIN32
