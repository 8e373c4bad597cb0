/*
 * Serves loopback TCP with one listening socket, a polling accept thread, and one thread per
 * accepted connection. start binds to m_nPort, which is 0 the first time so the kernel picks a
 * port. It records the actual port, so a later start rebinds the same one. stop shuts things down
 * in order: it sets the flag, joins the accept thread and closes the listener. It then shuts down
 * the connections to wake their threads, joins those threads and finally closes the sockets.
 */
#include "support/LoopbackServer.h"

#include <chrono>
#include <cstring>

#include "support/Sockets.h"

namespace testsupport {

LoopbackServer::LoopbackServer(Mode mode, bool ipv6) : m_eMode(mode), m_bIPv6(ipv6) { start(); }

LoopbackServer::~LoopbackServer() { stop(); }

bool LoopbackServer::start() {
    // Already listening: nothing to do, so repeated calls are harmless.
    if (m_nListenFd != kNoSocket) return true;
    const int family = m_bIPv6 ? AF_INET6 : AF_INET;
    socket_t fd = openSocket(family);
    if (fd == kNoSocket) return false;
    int one = 1;
    // SO_REUSEADDR lets a restart rebind the same port while earlier connections are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_storage storage = {};
    socklen_t length;
    if (m_bIPv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(m_nPort);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(m_nPort);
        length = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
        closeSocket(fd);
        return false;
    }
    length = sizeof storage;
    // Reads back the port the kernel chose; on a restart this is the port already stored.
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    m_nPort = ntohs(m_bIPv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    m_nListenFd = fd;
    m_bStopping = false;
    m_oAcceptThread = std::thread(&LoopbackServer::acceptLoop, this);
    return true;
}

void LoopbackServer::stop() {
    if (m_nListenFd == kNoSocket) return;
    m_bStopping = true;
    // The accept thread is joined first, so it neither polls a closed listener nor adds a
    // connection after the list is taken below.
    if (m_oAcceptThread.joinable()) m_oAcceptThread.join();
    closeSocket(m_nListenFd);
    m_nListenFd = kNoSocket;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_oMutex);
        // shutdown, unlike close, wakes threads blocked in recvSome while their descriptors stay
        // valid. The threads are joined outside the lock because serve takes it to append.
        for (socket_t fd : m_vConnections) ::shutdown(fd, kShutBoth);
        threads.swap(m_vThreads);
    }
    for (auto& t : threads) t.join();
    std::lock_guard<std::mutex> lock(m_oMutex);
    // Closed only after every serving thread has ended, so no thread uses a closed descriptor.
    for (socket_t fd : m_vConnections) closeSocket(fd);
    m_vConnections.clear();
}

void LoopbackServer::acceptLoop() {
    while (!m_bStopping) {
        // The 20 ms poll bounds how long stop waits for this loop to see m_bStopping.
        if (pollSocket(m_nListenFd, POLLIN, 20) <= 0) continue;
        socket_t fd = acceptSocket(m_nListenFd);
        if (fd == kNoSocket) continue;
        // Counts connections in CloseOnAccept mode too, before they are closed.
        ++m_nAccepted;
        if (m_eMode == Mode::CloseOnAccept) {
            closeSocket(fd);
            continue;
        }
        std::lock_guard<std::mutex> lock(m_oMutex);
        m_vConnections.push_back(fd);
        m_vThreads.emplace_back(&LoopbackServer::serve, this, fd);
    }
}

void LoopbackServer::serve(socket_t fd) {
    char buffer[16384];
    for (;;) {
        long n = recvSome(fd, buffer, sizeof buffer);
        // The peer closing (0) or an error (negative) ends the serving loop.
        if (n <= 0) break;
        {
            std::lock_guard<std::mutex> lock(m_oMutex);
            m_strReceived.append(buffer, static_cast<size_t>(n));
        }
        if (m_eMode == Mode::Echo) {
            long sent = 0;
            // Loops over partial sends; a failed send returns at once, skipping the shutdown
            // below.
            while (sent < n) {
                long k = sendSome(fd, buffer + sent, static_cast<size_t>(n - sent));
                if (k <= 0) return;
                sent += k;
            }
        }
    }
    ::shutdown(fd, kShutWrite);
}

std::string LoopbackServer::received() const {
    std::lock_guard<std::mutex> lock(m_oMutex);
    return m_strReceived;
}

}  // namespace testsupport
