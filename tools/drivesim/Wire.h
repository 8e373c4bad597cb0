// The byte level of drivesim: a loopback listener that serves each connection on a thread of
// its own, connections over plain sockets or TLS with time-outs that a stop cuts short, and a
// reader that splits HTTP/1.1 requests into head and body.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace drivesim {
namespace wire {

// Raised once by the listener's stop; every wait of its connections ends when it is raised.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    void raise();
    void reset();
    bool raised() const;
    int fd() const { return m_pipe[0]; }
    // Sleeps `ms` milliseconds; false when the stop was raised before the time was up.
    bool sleepFor(int ms) const;

private:
    int m_pipe[2] = {-1, -1};
};

struct SslCtxDeleter {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;
SslCtxPtr makeServerContext(const std::string& certFile, const std::string& keyFile, std::string* error);

// One accepted connection (non-blocking socket, optionally TLS).
class Conn {
public:
    Conn(int fd, SSL* ssl, const StopSignal& stop);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    bool handshake(int timeoutMs);
    enum : int { kClosed = 0, kError = -1, kTimeout = -2 };
    // Bytes read (> 0), kClosed at the end of the stream, kError (also on stop) or kTimeout.
    int read(char* buf, size_t size, int timeoutMs);
    bool writeAll(const std::string& data, int timeoutMs = 30000);
    void closeOrderly();  // TLS close notify, then FIN
    void reset();         // RST: the peer sees the connection dropped
    const StopSignal& stop() const { return m_stop; }

private:
    bool waitFor(short events, int timeoutMs);
    int m_fd;
    SSL* m_ssl;
    const StopSignal& m_stop;
};

// Reads requests from a connection: the head up to the blank line, then the body.
class RequestReader {
public:
    explicit RequestReader(Conn& conn) : m_conn(conn) {}
    enum class Status { Ok, Closed, Timeout, Error, TooLarge };
    // Waits up to idleMs for the first byte of the next request, then up to headMs between
    // bytes. The head is returned with its closing blank line.
    Status readHead(std::string* head, int idleMs, int headMs);
    // Reads up to `size` bytes of body (fewer when the peer stops sending for timeoutMs).
    Status readBody(size_t size, std::string* body, int timeoutMs);
    // Bytes already received beyond the last body.
    const std::string& pending() const { return m_buffer; }
    static constexpr size_t kMaxHead = 64 * 1024;

private:
    Conn& m_conn;
    std::string m_buffer;
};

// Listens on host:port and hands every accepted connection to the handler on a thread of its
// own (at most kMaxConnections at once; further connections wait until a slot is free).
class Listener {
public:
    using Handler = std::function<void(Conn&)>;
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // `ctx` (may be null) must outlive the listener's run.
    bool start(const std::string& host, uint16_t port, SSL_CTX* ctx, Handler handler, std::string* error);
    void stop();
    uint16_t port() const { return m_port.load(); }
    bool running() const { return m_running.load(); }
    static constexpr size_t kMaxConnections = 64;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void acceptLoop();
    void reapWorkers(bool all);
    void serve(int fd, std::shared_ptr<std::atomic<bool>> done);

    std::mutex m_lifecycle;  // serialises start and stop
    StopSignal m_stop;
    int m_listenFd = -1;
    SSL_CTX* m_ctx = nullptr;
    Handler m_handler;
    std::thread m_acceptThread;
    std::list<Worker> m_workers;  // touched by the accept thread, and by stop after joining it
    std::atomic<uint16_t> m_port{0};
    std::atomic<bool> m_running{false};
};

// "http://127.0.0.1" or "https://[::1]" for a listening host.
std::string hostUrl(bool tls, const std::string& host);

}  // namespace wire
}  // namespace drivesim
