// The scripted byte-level server for exchanges that the service does not produce. It has a
// small plain-socket listener of its own: each connection is served on a thread, and every wait
// (reads, pauses, the accept loop) ends when stop() raises the stop pipe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <thread>

#include "Checks.h"
#include "DriveSim.h"
#include "Faults.h"

namespace drivesim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxConnections = 64;  // further connections wait in the listen backlog
constexpr size_t kMaxHead = 64 * 1024;
constexpr int kIdleMs = 60000;  // a connection with no next request is closed after this

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Raised once by stop(); every wait of the listener and its connections ends when it is raised.
class StopPipe {
public:
    StopPipe() {
        if (pipe(m_pipe) == 0) {
            setNonBlocking(m_pipe[0]);
            setNonBlocking(m_pipe[1]);
        }
    }
    ~StopPipe() {
        for (int fd : m_pipe)
            if (fd >= 0) ::close(fd);
    }
    StopPipe(const StopPipe&) = delete;
    StopPipe& operator=(const StopPipe&) = delete;
    void raise() {
        char byte = 1;
        ssize_t ignored = ::write(m_pipe[1], &byte, 1);
        (void)ignored;
    }
    void reset() {
        char buf[64];
        while (::read(m_pipe[0], buf, sizeof buf) > 0) {
        }
    }
    bool raised() const {
        pollfd p{m_pipe[0], POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    int fd() const { return m_pipe[0]; }
    // Sleeps ms milliseconds; false when the stop was raised before the time was up.
    bool sleepFor(int ms) const {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            pollfd p{m_pipe[0], POLLIN, 0};
            int r = poll(&p, 1, remainingMs(deadline));
            if (r > 0) return false;
            if (r == 0 && remainingMs(deadline) == 0) return true;
            if (r < 0 && errno != EINTR) return true;
        }
    }

private:
    int m_pipe[2] = {-1, -1};
};

// One accepted connection (non-blocking plain socket).
class Conn {
public:
    Conn(int fd, const StopPipe& stop) : m_fd(fd), m_stop(stop) { setNonBlocking(m_fd); }
    ~Conn() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    const StopPipe& stop() const { return m_stop; }

    enum : int { kClosed = 0, kError = -1, kTimeout = -2 };
    // Bytes read (> 0), kClosed at the end of the stream, kError (also on stop) or kTimeout.
    int read(char* buf, size_t size, int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (m_stop.raised()) return kError;
            ssize_t r = ::recv(m_fd, buf, size, 0);
            if (r > 0) return static_cast<int>(r);
            if (r == 0) return kClosed;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return kError;
            int left = remainingMs(deadline);
            if (left == 0) return kTimeout;
            if (!waitFor(POLLIN, left)) return m_stop.raised() ? kError : kTimeout;
        }
    }
    bool writeAll(const std::string& data, int timeoutMs = 30000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        while (done < data.size()) {
            ssize_t r = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (r > 0) {
                done += static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            if (!waitFor(POLLOUT, remainingMs(deadline))) return false;
        }
        return true;
    }
    // FIN, then a short wait for the peer's close so it reads what was sent.
    void closeOrderly() {
        if (m_fd < 0) return;
        ::shutdown(m_fd, SHUT_WR);
        char buf[4096];
        for (int i = 0; i < 100; ++i) {
            if (!waitFor(POLLIN, 20)) {
                if (m_stop.raised()) break;
                continue;
            }
            ssize_t r = ::recv(m_fd, buf, sizeof buf, 0);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
    }
    // RST: the peer sees the connection dropped.
    void reset() {
        if (m_fd < 0) return;
        linger lg{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    bool waitFor(short events, int timeoutMs) {
        pollfd p[2] = {{m_fd, events, 0}, {m_stop.fd(), POLLIN, 0}};
        for (;;) {
            int r = poll(p, 2, timeoutMs);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || p[1].revents) return false;
            return true;
        }
    }
    int m_fd;
    const StopPipe& m_stop;
};

// The Content-Length of a request head, 0 when absent or not a number.
size_t contentLength(const std::string& head) {
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        size_t colon = head.find(':', pos);
        size_t end = head.find("\r\n", pos);
        if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
        if (!checks::iequals(head.substr(pos, colon - pos), "Content-Length")) continue;
        std::string value = head.substr(colon + 1, end - colon - 1);
        size_t b = value.find_first_not_of(" \t");
        value = b == std::string::npos ? "" : value.substr(b, value.find_last_not_of(" \t") - b + 1);
        if (!value.empty() && value.size() < 12 && value.find_first_not_of("0123456789") == std::string::npos)
            return std::stoul(value);
        return 0;
    }
    return 0;
}

}  // namespace

struct RawServer::Impl {
    std::string host = "127.0.0.1";
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<std::vector<Step>> scripts;
    size_t nextScript = 0;
    std::vector<std::string> requests;
    size_t connections = 0;
    int readTimeoutMs = 5000;

    // The listener.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex lifecycle;  // serialises start and stop
    StopPipe stopPipe;
    int listenFd = -1;
    std::thread acceptThread;
    std::list<Worker> workers;  // touched by the accept thread, and by stop after joining it
    std::atomic<uint16_t> port{0};
    std::atomic<bool> running{false};

    void acceptLoop();
    void reapWorkers(bool all);
    void serve(Conn& conn);
    bool run(Conn& conn, const std::vector<Step>& steps);
};

void RawServer::Impl::reapWorkers(bool all) {
    for (auto it = workers.begin(); it != workers.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

void RawServer::Impl::acceptLoop() {
    for (;;) {
        reapWorkers(false);
        bool full = workers.size() >= kMaxConnections;
        pollfd p[2] = {{stopPipe.fd(), POLLIN, 0}, {listenFd, POLLIN, 0}};
        int r = poll(p, full ? 1 : 2, full ? 20 : 200);
        if (p[0].revents) return;
        if (r <= 0 || full) continue;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            workers.push_back(Worker{std::thread([this, fd, done] {
                                         {
                                             Conn conn(fd, stopPipe);
                                             serve(conn);
                                         }
                                         done->store(true);
                                     }),
                                     done});
        } catch (const std::exception&) {
            ::close(fd);  // no thread to spare: the peer sees the connection closed
        }
    }
}

bool RawServer::Impl::run(Conn& conn, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        switch (step.kind) {
            case Step::Kind::Send:
                if (!conn.writeAll(step.bytes)) return false;
                break;
            case Step::Kind::Pause:
                if (!conn.stop().sleepFor(step.ms)) return false;
                break;
            case Step::Kind::Close:
                conn.closeOrderly();
                return false;
            case Step::Kind::Reset:
                conn.reset();
                return false;
        }
    }
    return true;
}

void RawServer::Impl::serve(Conn& conn) {
    int timeoutMs;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++connections;
        timeoutMs = readTimeoutMs;
    }
    std::string buffer;
    for (;;) {
        // The head up to the blank line, then Content-Length bytes of body.
        size_t end;
        size_t searchFrom = 0;
        while ((end = buffer.find("\r\n\r\n", searchFrom)) == std::string::npos) {
            if (buffer.size() > kMaxHead) return;
            searchFrom = buffer.size() >= 3 ? buffer.size() - 3 : 0;
            char buf[16384];
            int r = conn.read(buf, sizeof buf, buffer.empty() ? kIdleMs : timeoutMs);
            if (r <= 0) return;
            buffer.append(buf, static_cast<size_t>(r));
        }
        std::string head = buffer.substr(0, end + 4);
        buffer.erase(0, end + 4);
        size_t length = contentLength(head);
        while (buffer.size() < length) {
            char buf[65536];
            int r = conn.read(buf, std::min(sizeof buf, length - buffer.size()), timeoutMs);
            if (r <= 0) break;
            buffer.append(buf, static_cast<size_t>(r));
        }
        std::string body = buffer.substr(0, std::min(length, buffer.size()));
        buffer.erase(0, body.size());
        std::vector<Step> steps;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(head + body);
            if (!scripts.empty()) steps = scripts[std::min(nextScript, scripts.size() - 1)];
            ++nextScript;
        }
        arrived.notify_all();
        if (steps.empty()) steps.push_back(RawServer::close());
        if (!run(conn, steps)) return;
    }
}

RawServer::Step RawServer::send(std::string bytes) {
    Step step;
    step.bytes = std::move(bytes);
    return step;
}

RawServer::Step RawServer::pause(int ms) {
    Step step;
    step.kind = Step::Kind::Pause;
    step.ms = ms;
    return step;
}

RawServer::Step RawServer::close() {
    Step step;
    step.kind = Step::Kind::Close;
    return step;
}

RawServer::Step RawServer::reset() {
    Step step;
    step.kind = Step::Kind::Reset;
    return step;
}

std::string RawServer::answer(int status, const std::string& body, const std::string& contentType) {
    return "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
           "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

RawServer::RawServer() : m_impl(std::make_unique<Impl>()) {}

RawServer::~RawServer() { stop(); }

void RawServer::setScript(std::vector<Step> steps) { setScripts({std::move(steps)}); }

void RawServer::setScripts(std::vector<std::vector<Step>> scripts) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->scripts = std::move(scripts);
    m_impl->nextScript = 0;
}

void RawServer::setReadTimeoutMs(int ms) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->readTimeoutMs = ms;
}

bool RawServer::start(const std::string& host) {
    Impl& impl = *m_impl;
    std::lock_guard<std::mutex> lock(impl.lifecycle);
    if (impl.running) return true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), "0", &hints, &found) != 0 || !found) return false;
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool bound = fd >= 0 && bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, 128) == 0;
    freeaddrinfo(found);
    if (!bound) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    impl.port = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                                 : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    setNonBlocking(fd);
    impl.listenFd = fd;
    impl.host = host;
    impl.stopPipe.reset();
    impl.running = true;
    impl.acceptThread = std::thread([&impl] { impl.acceptLoop(); });
    return true;
}

void RawServer::stop() {
    Impl& impl = *m_impl;
    std::lock_guard<std::mutex> lock(impl.lifecycle);
    if (!impl.running) return;
    impl.stopPipe.raise();
    impl.acceptThread.join();
    impl.reapWorkers(true);
    ::close(impl.listenFd);
    impl.listenFd = -1;
    impl.running = false;
}

uint16_t RawServer::port() const { return m_impl->port.load(); }

std::string RawServer::hostUrlWithoutPort() const {
    const std::string& host = m_impl->host;
    return host.find(':') != std::string::npos ? "http://[" + host + "]" : "http://" + host;
}

std::string RawServer::baseUrl() const { return hostUrlWithoutPort() + ":" + std::to_string(port()); }

std::vector<std::string> RawServer::requests() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->requests;
}

size_t RawServer::connections() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->connections;
}

bool RawServer::waitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    return m_impl->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_impl->requests.size() >= count; });
}

}  // namespace drivesim
