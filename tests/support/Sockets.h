// Plain sockets for tests and their fake peers, the same calls on every system: BSD sockets on
// POSIX systems, Winsock on Windows (started once for the whole test process).
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max stay usable
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace testsupport {

#if defined(_WIN32)
using socket_t = SOCKET;
constexpr socket_t kNoSocket = INVALID_SOCKET;
constexpr int kShutBoth = SD_BOTH;
constexpr int kShutWrite = SD_SEND;
#else
using socket_t = int;
constexpr socket_t kNoSocket = -1;
constexpr int kShutBoth = SHUT_RDWR;
constexpr int kShutWrite = SHUT_WR;
#endif

// A stream socket (not inherited by child processes), or kNoSocket.
socket_t openSocket(int family);
// accept() of a listening socket (the new socket not inherited either), or kNoSocket.
socket_t acceptSocket(socket_t listening);
void closeSocket(socket_t s);
// One send; a broken connection is an error, never a signal.
long sendSome(socket_t s, const char* data, size_t length);
long recvSome(socket_t s, char* data, size_t length);
// Waits up to timeoutMs for the socket to be readable (events POLLIN) or writable (POLLOUT):
// 1 when it is, 0 on timeout, -1 on error.
int pollSocket(socket_t s, short events, int timeoutMs);
// Switches the socket to non-blocking mode.
bool setNonBlocking(socket_t s);
// The error of the last failed socket call, as an errno value where one matches
// (EINPROGRESS for a connect under way on every system).
int lastSocketError();

}  // namespace testsupport
