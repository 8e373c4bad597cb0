// A small TCP server on loopback for socket and connectivity tests: it echoes what it
// receives, collects it, or closes each connection at once. It can be stopped and started
// again on the same port (to make a port unreachable and reachable again).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Sockets.h"

namespace testsupport {

class LoopbackServer {
public:
    enum class Mode { Echo, Collect, CloseOnAccept };

    // Listens on 127.0.0.1 (or ::1 when ipv6) at an ephemeral port. started() tells
    // whether listening succeeded.
    explicit LoopbackServer(Mode mode = Mode::Echo, bool ipv6 = false);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool started() const { return m_nListenFd != kNoSocket; }
    uint16_t port() const { return m_nPort; }
    const char* host() const { return m_bIPv6 ? "::1" : "127.0.0.1"; }

    // Stops listening and drops every connection; start() listens again on the same port.
    void stop();
    bool start();

    size_t acceptedCount() const { return m_nAccepted.load(); }
    // Everything received so far on every connection (Collect and Echo modes).
    std::string received() const;

private:
    void acceptLoop();
    void serve(socket_t fd);

    Mode m_eMode;
    bool m_bIPv6;
    uint16_t m_nPort = 0;
    socket_t m_nListenFd = kNoSocket;
    std::atomic<bool> m_bStopping{false};
    std::atomic<size_t> m_nAccepted{0};
    std::thread m_oAcceptThread;
    mutable std::mutex m_oMutex;
    std::vector<socket_t> m_vConnections;
    std::vector<std::thread> m_vThreads;
    std::string m_strReceived;
};

// Polls pred every few milliseconds until it holds or timeoutMs passes; its last result.
template <class Pred>
bool waitFor(Pred pred, int timeoutMs = 20000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace testsupport
