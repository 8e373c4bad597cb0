#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace testsupport {

LoopbackServer::LoopbackServer(Mode mode, bool ipv6) : m_eMode(mode), m_bIPv6(ipv6) { start(); }

LoopbackServer::~LoopbackServer() { stop(); }

bool LoopbackServer::start() {
    if (m_nListenFd >= 0) return true;
    const int family = m_bIPv6 ? AF_INET6 : AF_INET;
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
        ::close(fd);
        return false;
    }
    length = sizeof storage;
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    m_nPort = ntohs(m_bIPv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    m_nListenFd = fd;
    m_bStopping = false;
    m_oAcceptThread = std::thread(&LoopbackServer::acceptLoop, this);
    return true;
}

void LoopbackServer::stop() {
    if (m_nListenFd < 0) return;
    m_bStopping = true;
    if (m_oAcceptThread.joinable()) m_oAcceptThread.join();
    ::close(m_nListenFd);
    m_nListenFd = -1;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_oMutex);
        for (int fd : m_vConnections) ::shutdown(fd, SHUT_RDWR);
        threads.swap(m_vThreads);
    }
    for (auto& t : threads) t.join();
    std::lock_guard<std::mutex> lock(m_oMutex);
    for (int fd : m_vConnections) ::close(fd);
    m_vConnections.clear();
}

void LoopbackServer::acceptLoop() {
    while (!m_bStopping) {
        pollfd p = {m_nListenFd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_nAccepted;
        if (m_eMode == Mode::CloseOnAccept) {
            ::close(fd);
            continue;
        }
        std::lock_guard<std::mutex> lock(m_oMutex);
        m_vConnections.push_back(fd);
        m_vThreads.emplace_back(&LoopbackServer::serve, this, fd);
    }
}

void LoopbackServer::serve(int fd) {
    char buffer[16384];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        {
            std::lock_guard<std::mutex> lock(m_oMutex);
            m_strReceived.append(buffer, static_cast<size_t>(n));
        }
        if (m_eMode == Mode::Echo) {
            ssize_t sent = 0;
            while (sent < n) {
                ssize_t k = ::send(fd, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                if (k <= 0) return;
                sent += k;
            }
        }
    }
    ::shutdown(fd, SHUT_WR);
}

std::string LoopbackServer::received() const {
    std::lock_guard<std::mutex> lock(m_oMutex);
    return m_strReceived;
}

}  // namespace testsupport
