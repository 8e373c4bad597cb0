/*
 * Implements the socket calls the header declares, one version per system chosen at compile time:
 * Winsock on Windows and BSD sockets elsewhere. Each socket opened or accepted is kept out of
 * child processes. lastSocketError turns Winsock codes into errno values where one matches, so
 * callers test a single set of codes.
 */
#include "support/Sockets.h"

#include <cerrno>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

namespace testsupport {

#if defined(_WIN32)

namespace {
// Winsock for the whole test process, started before the first socket of a test.
struct Winsock {
    // Asks for Winsock 2.2. started records whether that worked, so the destructor calls
    // WSACleanup only after a successful start.
    Winsock() {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
        if (started) WSACleanup();
    }
    bool started = false;
};
// A function-local static: it is built on the first openSocket call, only once even across
// threads, and destroyed at process exit. If startup failed, the socket calls fail later instead.
void startWinsock() { static Winsock winsock; }
}  // namespace

socket_t openSocket(int family) {
    startWinsock();
    // WSA_FLAG_NO_HANDLE_INHERIT: the socket stays out of child processes.
    return WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

socket_t acceptSocket(socket_t listening) {
    socket_t s = ::accept(listening, nullptr, nullptr);
    // accept has no flag for inheritance, so the new handle's inherit flag is cleared after the
    // call.
    if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

void closeSocket(socket_t s) {
    if (s != INVALID_SOCKET) ::closesocket(s);
}

long sendSome(socket_t s, const char* data, size_t length) {
    return ::send(s, data, static_cast<int>(length), 0);
}

long recvSome(socket_t s, char* data, size_t length) { return ::recv(s, data, static_cast<int>(length), 0); }

int pollSocket(socket_t s, short events, int timeoutMs) {
    WSAPOLLFD p = {s, events, 0};
    return WSAPoll(&p, 1, timeoutMs);
}

bool setNonBlocking(socket_t s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

int lastSocketError() {
    const int error = WSAGetLastError();
    switch (error) {
        // On Windows a non-blocking connect reports WSAEWOULDBLOCK. Mapping it to EINPROGRESS lets
        // callers check one value on both systems. Codes with no match come back as raw Winsock
        // numbers.
        case WSAEWOULDBLOCK:
        case WSAEINPROGRESS:
            return EINPROGRESS;
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAECONNRESET:
            return ECONNRESET;
        case WSAETIMEDOUT:
            return ETIMEDOUT;
        default:
            return error;
    }
}

#else

socket_t openSocket(int family) { return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0); }

socket_t acceptSocket(socket_t listening) { return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC); }

void closeSocket(socket_t s) {
    if (s >= 0) ::close(s);
}

// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE, which
// would end the whole test process.
long sendSome(socket_t s, const char* data, size_t length) { return ::send(s, data, length, MSG_NOSIGNAL); }

long recvSome(socket_t s, char* data, size_t length) { return ::recv(s, data, length, 0); }

int pollSocket(socket_t s, short events, int timeoutMs) {
    pollfd p = {s, events, 0};
    return ::poll(&p, 1, timeoutMs);
}

bool setNonBlocking(socket_t s) { return ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK) == 0; }

int lastSocketError() { return errno; }

#endif

}  // namespace testsupport
