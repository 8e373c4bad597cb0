/*
 * POSIX side of the platform's socket calls and errnoText. The start-up count is only bookkeeping
 * here, since nothing has to be started, and every blocking call is retried while it fails with
 * EINTR. getaddrinfo's own codes are translated into errno values so that callers read errors the
 * same way everywhere. The two strerror_r overloads let one source build against either C library
 * form.
 */
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

#include "platform/Platform.h"

namespace platform {
namespace {

// Counts live socketStartup references; socketCleanup lowers it and it never goes below zero.
std::atomic<int> g_startupCount{0};

// The GNU and XSI forms of strerror_r differ in their result; both are handled.
inline const char* strerrorResult(int result, const char* buffer) { return result == 0 ? buffer : ""; }
// Picked by overload on strerror_r's result type. The XSI form returns 0 and fills the buffer; any
// other result gives "". The GNU form returns the text itself, which may not be the buffer.
inline const char* strerrorResult(const char* result, const char*) { return result; }

}  // namespace

int socketStartup() {
    g_startupCount.fetch_add(1);
    return 0;
}

void socketCleanup() {
    int count = g_startupCount.load();
    // Compare-and-swap loop: a clean-up racing another one, or arriving when the count is already
    // 0, leaves the count at 0 rather than negative.
    while (count > 0 && !g_startupCount.compare_exchange_weak(count, count - 1)) {
    }
}

int socketStartupCount() { return g_startupCount.load(); }

int resolve(const std::string& host, const std::string& service, const struct addrinfo* hints,
            struct addrinfo** result) {
    *result = nullptr;
    // The result is getaddrinfo's EAI code, not an errno value. Only errno is mapped below.
    int rc = getaddrinfo(host.c_str(), service.c_str(), hints, result);
    if (rc != 0) {
        *result = nullptr;
        // EAI_SYSTEM already has errno set by getaddrinfo. An unknown or temporarily unresolvable
        // name becomes EHOSTUNREACH; every other code becomes EINVAL.
        if (rc != EAI_SYSTEM) errno = (rc == EAI_NONAME || rc == EAI_AGAIN) ? EHOSTUNREACH : EINVAL;
    }
    return rc;
}

void freeResolved(struct addrinfo* result) {
    if (result) freeaddrinfo(result);
}

SocketHandle socketCreate(int family, int type, int protocol) {
    int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    // Descriptor 0 is reserved to mean no socket. It is duplicated to the lowest free number of at
    // least 1 and the original is closed; errno is saved so a failed duplicate reports its own
    // error.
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
    do {
        rc = ::connect(handle, address, static_cast<socklen_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

long long socketSend(SocketHandle handle, const char* buffer, size_t length) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a write to a broken connection fail with EPIPE instead of raising
        // SIGPIPE.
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

std::string errnoText(int error) {
    char buffer[256] = {0};
    return strerrorResult(strerror_r(error, buffer, sizeof buffer), buffer);
}

}  // namespace platform
