// The scripted byte-level server for exchanges that the service does not produce. It has a
// small plain-socket listener of its own: each connection is served on a thread, and every wait
// (reads, pauses, the accept loop) ends when stop() raises the stop signal.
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
#include "HostSystem.h"

namespace drivesim {

namespace {

using Clock = std::chrono::steady_clock;
// While this many workers are alive, acceptLoop polls only the stop signal every 20 ms and reaps
// finished workers.
constexpr size_t kMaxConnections = 64;  // further connections wait in the listen backlog
// A head still without its blank line after more than 64 KiB ends the connection.
constexpr size_t kMaxHead = 64 * 1024;
// Used only while waiting for the first bytes of a request; once any bytes are buffered, the
// shorter read timeout applies.
constexpr int kIdleMs = 60000;  // a connection with no next request is closed after this

// Milliseconds left until deadline, clamped to 0 once it has passed, so a wait is never given a
// negative timeout.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Raised once by stop(); every wait of the listener and its connections ends when it is raised.
// It is a connected pair of local sockets (no pipe: waits watch it together with sockets on
// every system): raising sends one byte, and the receiving end stays readable until reset.
class StopSignal {
public:
    StopSignal() {
        if (!host::makeSocketPair(m_pair)) m_pair[0] = m_pair[1] = host::kNoSocket;
    }
    ~StopSignal() {
        for (host::Socket s : m_pair) host::closeSocket(s);
    }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    bool usable() const { return m_pair[0] != host::kNoSocket; }
    // No wait consumes the byte, since the waits only poll for readability, so once raised every
    // later wait ends at once until reset() drains it.
    void raise() {
        char byte = 1;
        host::sendSome(m_pair[1], &byte, 1);
    }
    // Reads until receiveSome returns 0 or less; start() calls it so that a byte left by an
    // earlier stop does not end the new run's waits at once.
    void reset() {
        char buf[64];
        while (host::receiveSome(m_pair[0], buf, sizeof buf) > 0) {
        }
    }
    bool raised() const {
        host::SocketWait w;
        w.socket = m_pair[0];
        w.read = true;
        return host::waitSockets(&w, 1, 0) > 0;
    }
    host::Socket socket() const { return m_pair[0]; }
    // Sleeps ms milliseconds; false when the stop was raised before the time was up.
    bool sleepFor(int ms) const {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            host::SocketWait w;
            w.socket = m_pair[0];
            w.read = true;
            int r = host::waitSockets(&w, 1, remainingMs(deadline));
            // r > 0 means the stop socket turned readable. A failed wait (r < 0) counts as time
            // up, and r == 0 before the deadline loops to wait out the rest.
            if (r > 0) return false;
            if (r == 0 && remainingMs(deadline) == 0) return true;
            if (r < 0) return true;
        }
    }

private:
    host::Socket m_pair[2] = {host::kNoSocket, host::kNoSocket};
};

// One accepted connection (non-blocking plain socket).
class Conn {
public:
    Conn(host::Socket socket, const StopSignal& stop) : m_socket(socket), m_stop(stop) {
        // Non-blocking, so receiveSome and sendSome return at once, and every wait goes through
        // waitFor, which watches the stop signal too.
        host::setNonBlocking(m_socket);
    }
    ~Conn() { host::closeSocket(m_socket); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    const StopSignal& stop() const { return m_stop; }

    enum : int { kClosed = 0, kError = -1, kTimeout = -2 };
    // Bytes read (> 0), kClosed at the end of the stream, kError (also on stop) or kTimeout.
    int read(char* buf, size_t size, int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Checked before each read, so a raised stop ends the read even when data is waiting.
            if (m_stop.raised()) return kError;
            long long r = host::receiveSome(m_socket, buf, size);
            if (r > 0) return static_cast<int>(r);
            if (r == 0) return kClosed;
            if (!host::tryAgain(errno)) return kError;
            int left = remainingMs(deadline);
            if (left == 0) return kTimeout;
            // waitFor also fails on a stop, which is told apart from a timeout by polling the
            // signal again.
            if (!waitFor(true, left)) return m_stop.raised() ? kError : kTimeout;
        }
    }
    bool writeAll(const std::string& data, int timeoutMs = 30000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        while (done < data.size()) {
            long long r = host::sendSome(m_socket, data.data() + done, data.size() - done);
            if (r > 0) {
                done += static_cast<size_t>(r);
                continue;
            }
            // An r of 0 or a retryable error waits for writability; the whole send shares one
            // deadline, so with the default of 30000 ms a peer that takes nothing for 30 s makes
            // it return false.
            if (r < 0 && !host::tryAgain(errno)) return false;
            if (!waitFor(false, remainingMs(deadline))) return false;
        }
        return true;
    }
    // FIN, then a short wait for the peer's close so it reads what was sent.
    void closeOrderly() {
        if (m_socket == host::kNoSocket) return;
        host::shutdownSending(m_socket);
        char buf[4096];
        // Up to 100 waits of 20 ms, about 2 s in all, each draining what the peer sends, until the
        // peer closes, an error occurs or the stop is raised.
        for (int i = 0; i < 100; ++i) {
            if (!waitFor(true, 20)) {
                if (m_stop.raised()) break;
                continue;
            }
            long long r = host::receiveSome(m_socket, buf, sizeof buf);
            if (r == 0 || (r < 0 && !host::tryAgain(errno))) break;
        }
    }
    // RST: the peer sees the connection dropped.
    void reset() {
        if (m_socket == host::kNoSocket) return;
        host::resetSocket(m_socket);
        m_socket = host::kNoSocket;
    }

private:
    // Until the socket is readable (or writable), the time is up (false) or the stop is
    // raised (false).
    bool waitFor(bool readable, int timeoutMs) {
        host::SocketWait w[2];
        w[0].socket = m_socket;
        w[0].read = readable;
        w[0].write = !readable;
        w[1].socket = m_stop.socket();
        w[1].read = true;
        int r = host::waitSockets(w, 2, timeoutMs);
        // False whenever the stop socket is ready, even if the connection is ready as well, so a
        // stop always wins.
        return r > 0 && !w[1].ready;
    }
    host::Socket m_socket;
    const StopSignal& m_stop;
};

// The Content-Length of a request head, 0 when absent or not a number.
size_t contentLength(const std::string& head) {
    size_t pos = 0;
    // Starts after the first CRLF, so the request line is never taken for a header; a line without
    // a colon is skipped, because its colon would lie past its end.
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        size_t colon = head.find(':', pos);
        size_t end = head.find("\r\n", pos);
        // Only the first Content-Length line decides: it gives its value, or 0 when that value is
        // empty, holds a non-digit or has 12 or more digits, so the largest value read is
        // 99999999999.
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

// State shared by the public methods, the accept thread and the connection threads; mutex guards
// scripts, nextScript, requests, connections and readTimeoutMs, and arrived is notified after each
// recorded request.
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
        // Set by the worker thread as its last step, after its Conn is destroyed, so reapWorkers
        // joins only threads that are finishing.
        std::shared_ptr<std::atomic<bool>> done;
    };
    host::SocketsInUse sockets;  // the socket layer, started while the server exists
    std::mutex lifecycle;        // serialises start and stop
    StopSignal stopSignal;
    host::Socket listener = host::kNoSocket;
    std::thread acceptThread;
    std::list<Worker> workers;  // touched by the accept thread, and by stop after joining it
    std::atomic<uint16_t> port{0};
    std::atomic<bool> running{false};

    void acceptLoop();
    void reapWorkers(bool all);
    void serve(Conn& conn);
    bool run(Conn& conn, const std::vector<Step>& steps);
};

// With all set, every worker is joined, which only stop() does after raising the stop so that
// their waits end; otherwise only finished workers are joined and removed.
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
        host::SocketWait w[2];
        w[0].socket = stopSignal.socket();
        w[0].read = true;
        w[1].socket = listener;
        w[1].read = true;
        // When full, only the stop signal is watched, with a 20 ms timeout so reaping comes round
        // often; otherwise both the stop signal and the listener are watched for up to 200 ms.
        int r = host::waitSockets(w, full ? 1 : 2, full ? 20 : 200);
        // Checked before anything else, so a raised stop ends the loop even when a connection is
        // also waiting.
        if (w[0].ready) return;
        if (r <= 0 || full) continue;
        host::Socket accepted = host::acceptFrom(listener);
        if (accepted == host::kNoSocket) continue;
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            // The Conn lives in an inner scope, so its socket is closed before done is set.
            workers.push_back(Worker{std::thread([this, accepted, done] {
                                         {
                                             Conn conn(accepted, stopSignal);
                                             serve(conn);
                                         }
                                         done->store(true);
                                     }),
                                     done});
        } catch (const std::exception&) {
            host::closeSocket(accepted);  // no thread to spare: the peer sees the connection closed
        }
    }
}

// True when the script ran to its end and the connection may read another request; false after
// Close, Reset, a failed send or a pause cut short by the stop.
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
        // Appends reads until the blank line ends the head; e.g. with a buffer ending "\r\n\r",
        // the next search starts 3 bytes back and still finds a terminator split across reads.
        while ((end = buffer.find("\r\n\r\n", searchFrom)) == std::string::npos) {
            if (buffer.size() > kMaxHead) return;
            searchFrom = buffer.size() >= 3 ? buffer.size() - 3 : 0;
            char buf[16384];
            // kIdleMs applies only while the buffer is empty, that is, while waiting for a new
            // request.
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
            // Scripts are used in turn, one per request, and the last one repeats: with two
            // scripts, the third and later requests get the second.
            if (!scripts.empty()) steps = scripts[std::min(nextScript, scripts.size() - 1)];
            ++nextScript;
        }
        arrived.notify_all();
        // With no script at all, each request is closed without an answer.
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

// Builds a complete HTTP/1.1 answer with its status line, a Content-Type and a Content-Length
// equal to the body's byte count.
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
    if (!impl.stopSignal.usable()) return false;
    uint16_t port = 0;
    const host::Socket listener = host::listenOn(host, &port);
    if (listener == host::kNoSocket) return false;
    impl.port = port;
    impl.listener = listener;
    impl.host = host;
    // Drains the byte a previous stop() left in the signal before the new accept thread begins
    // waiting on it.
    impl.stopSignal.reset();
    impl.running = true;
    impl.acceptThread = std::thread([&impl] { impl.acceptLoop(); });
    return true;
}

void RawServer::stop() {
    Impl& impl = *m_impl;
    std::lock_guard<std::mutex> lock(impl.lifecycle);
    if (!impl.running) return;
    // Order matters: the raised signal ends the accept loop and every connection's waits, so both
    // joins return, and the listener is closed only once nothing accepts from it.
    impl.stopSignal.raise();
    impl.acceptThread.join();
    impl.reapWorkers(true);
    host::closeSocket(impl.listener);
    impl.listener = host::kNoSocket;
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
    // The predicate is checked again on each notification from serve, so the result is true as
    // soon as count requests have been recorded, across all connections, and false if the time
    // runs out first.
    return m_impl->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_impl->requests.size() >= count; });
}

}  // namespace drivesim
