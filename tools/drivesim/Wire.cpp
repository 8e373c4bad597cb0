/*
 * Implements the byte level declared in Wire.h: a Listener binds a numeric address and runs an
 * accept thread that starts one worker thread per connection, up to kMaxConnections, and each
 * worker wraps its socket in a Conn, does the TLS handshake when a context was given, and calls
 * the handler. Conn turns every socket or OpenSSL call into a non-blocking try followed by a poll
 * on both the socket and the StopSignal pipe, so one raise ends every wait at once. RequestReader
 * buffers what a Conn delivers, returns the head up to the blank line, and serves body bytes from
 * that buffer before reading more. stop raises the signal, joins the accept thread, then every
 * worker.
 */
#include "Wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace drivesim {
namespace wire {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at 0 because a negative poll timeout would wait forever.
    return left < 0 ? 0 : static_cast<int>(left);
}

void setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    // When F_GETFL fails the descriptor is left as it was.
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes to a socket whose peer has gone must fail with EPIPE, not end the process (TLS writes
// go through OpenSSL's own socket calls, which cannot ask for MSG_NOSIGNAL).
void ignoreSigpipe() {
    static std::once_flag once;
    // call_once installs the handler only once, however many listeners start.
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

std::string sslErrors() {
    std::string text;
    unsigned long code;
    // The whole OpenSSL error queue is drained and joined with "; ", so a later failure does not
    // report these errors again.
    while ((code = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text.empty() ? "unknown TLS error" : text;
}

}  // namespace

// --- StopSignal ---

StopSignal::StopSignal() {
    // The signal is raised while the read end holds a byte; both ends are non-blocking so raise
    // never blocks on a full pipe and reset drains without blocking.
    if (pipe(m_pipe) == 0) {
        setNonBlocking(m_pipe[0]);
        setNonBlocking(m_pipe[1]);
    }
}

StopSignal::~StopSignal() {
    for (int fd : m_pipe)
        if (fd >= 0) ::close(fd);
}

void StopSignal::raise() {
    char byte = 1;
    // A failed write on a full pipe is harmless: the pipe is then already readable, so the signal
    // stays raised.
    ssize_t ignored = ::write(m_pipe[1], &byte, 1);
    (void)ignored;
}

void StopSignal::reset() {
    char buf[64];
    // Reads until the pipe is empty (read then fails with EAGAIN), so a start after a stop is not
    // ended at once.
    while (::read(m_pipe[0], buf, sizeof buf) > 0) {
    }
}

bool StopSignal::raised() const {
    pollfd p{m_pipe[0], POLLIN, 0};
    // A zero timeout only tests readability; the byte is not consumed, so every waiter keeps
    // seeing the stop.
    return poll(&p, 1, 0) > 0;
}

bool StopSignal::sleepFor(int ms) const {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{m_pipe[0], POLLIN, 0};
        int left = remainingMs(deadline);
        int r = poll(&p, 1, left);
        if (r > 0) return false;
        // poll can return 0 slightly early through millisecond rounding; the loop then waits out
        // the rest. An EINTR also loops with the remaining time.
        if (r == 0 && remainingMs(deadline) == 0) return true;
        if (r < 0 && errno != EINTR) return true;
    }
}

// --- TLS context ---

SslCtxPtr makeServerContext(const std::string& certFile, const std::string& keyFile, std::string* error) {
    // Each failure returns a null pointer, freeing the half-built context through the unique_ptr.
    SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + sslErrors();
        return SslCtxPtr();
    };
    if (!ctx) return fail("cannot create a TLS context");
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // With this option a peer that closes without close_notify reads as the end of the stream
    // rather than as an error.
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) != 1)
        return fail("cannot load the certificate " + certFile);
    if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return fail("cannot load the private key " + keyFile);
    if (SSL_CTX_check_private_key(ctx.get()) != 1) return fail("the key does not match the certificate");
    return ctx;
}

// --- Conn ---

Conn::Conn(int fd, SSL* ssl, const StopSignal& stop) : m_fd(fd), m_ssl(ssl), m_stop(stop) {
    // The socket must be non-blocking so that SSL calls report WANT_READ or WANT_WRITE instead of
    // blocking past the deadline or the stop.
    setNonBlocking(m_fd);
    if (m_ssl) SSL_set_fd(m_ssl, m_fd);
}

Conn::~Conn() {
    if (m_ssl) SSL_free(m_ssl);
    if (m_fd >= 0) ::close(m_fd);
}

bool Conn::waitFor(short events, int timeoutMs) {
    // The stop pipe is polled with the socket, so a raised stop returns false even when the socket
    // is also ready; an EINTR retries with the same timeoutMs.
    pollfd p[2] = {{m_fd, events, 0}, {m_stop.fd(), POLLIN, 0}};
    for (;;) {
        int r = poll(p, 2, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        if (p[1].revents) return false;
        return true;
    }
}

bool Conn::handshake(int timeoutMs) {
    if (!m_ssl) return true;
    // One deadline covers every round of SSL_accept; any error other than WANT_READ or WANT_WRITE,
    // a time-out or a stop fails with the error queue cleared.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int r = SSL_accept(m_ssl);
        if (r == 1) return true;
        int e = SSL_get_error(m_ssl, r);
        short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (!events || !waitFor(events, remainingMs(deadline))) {
            ERR_clear_error();
            return false;
        }
    }
}

int Conn::read(char* buf, size_t size, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Checked before every try, so a raised stop ends the read even when data is already
        // buffered.
        if (m_stop.raised()) return kError;
        short events = POLLIN;
        if (m_ssl) {
            int r = SSL_read(m_ssl, buf, static_cast<int>(size));
            if (r > 0) return r;
            int e = SSL_get_error(m_ssl, r);
            if (e == SSL_ERROR_ZERO_RETURN) return kClosed;
            // TLS may need to send before it can deliver data, so the wait is for writability in
            // that case.
            if (e == SSL_ERROR_WANT_WRITE) {
                events = POLLOUT;
            } else if (e != SSL_ERROR_WANT_READ) {
                ERR_clear_error();
                return kError;
            }
        } else {
            ssize_t r = ::recv(m_fd, buf, size, 0);
            if (r > 0) return static_cast<int>(r);
            if (r == 0) return kClosed;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return kError;
        }
        int left = remainingMs(deadline);
        if (left == 0) return kTimeout;
        // A wait ended by the stop is kError, as the header states; otherwise the time ran out.
        if (!waitFor(events, left)) return m_stop.raised() ? kError : kTimeout;
    }
}

bool Conn::writeAll(const std::string& data, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The deadline covers the whole string across partial writes; empty data returns true at once.
    size_t done = 0;
    while (done < data.size()) {
        short events = POLLOUT;
        if (m_ssl) {
            int r = SSL_write(m_ssl, data.data() + done, static_cast<int>(data.size() - done));
            if (r > 0) {
                done += static_cast<size_t>(r);
                continue;
            }
            int e = SSL_get_error(m_ssl, r);
            if (e == SSL_ERROR_WANT_READ) {
                events = POLLIN;
            } else if (e != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                return false;
            }
        } else {
            // MSG_NOSIGNAL keeps a gone peer from raising SIGPIPE here; TLS writes rely on
            // ignoreSigpipe.
            ssize_t r = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (r > 0) {
                done += static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        }
        if (!waitFor(events, remainingMs(deadline))) return false;
    }
    return true;
}

void Conn::closeOrderly() {
    if (m_fd < 0) return;
    if (m_ssl) {
        // The close_notify result is ignored; the half-close below then sends FIN but keeps the
        // socket readable.
        SSL_shutdown(m_ssl);
        ERR_clear_error();
    }
    ::shutdown(m_fd, SHUT_WR);
    // Let the peer read what was sent before the descriptor goes: wait briefly for its close.
    char buf[4096];
    // Up to 100 waits of 20 ms (about 2 s) for the peer's close, ended early by its EOF, a read
    // error or a stop. Raw bytes are read and discarded even under TLS. The descriptor is closed
    // only by the destructor.
    for (int i = 0; i < 100; ++i) {
        if (!waitFor(POLLIN, 20)) {
            if (m_stop.raised()) break;
            continue;
        }
        ssize_t r = ::recv(m_fd, buf, sizeof buf, 0);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
}

void Conn::reset() {
    if (m_fd < 0) return;
    linger lg{1, 0};
    // Linger on with a zero time makes close send RST and drop unsent data.
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    ::close(m_fd);
    // -1 makes closeOrderly, reset and the destructor skip the descriptor.
    m_fd = -1;
}

// --- RequestReader ---

RequestReader::Status RequestReader::readHead(std::string* head, int idleMs, int headMs) {
    size_t searchFrom = 0;
    for (;;) {
        size_t end = m_buffer.find("\r\n\r\n", searchFrom);
        if (end != std::string::npos) {
            *head = m_buffer.substr(0, end + 4);
            m_buffer.erase(0, end + 4);
            return Status::Ok;
        }
        // Checked only when no terminator was found, so the buffer may pass kMaxHead by up to one
        // read (16384 bytes) before TooLarge.
        if (m_buffer.size() > kMaxHead) return Status::TooLarge;
        // The search restarts 3 bytes before the end, so a "\r\n\r\n" split across reads is found
        // without rescanning: with 100 buffered bytes ending "\r\n\r", the next search starts at
        // 97.
        searchFrom = m_buffer.size() >= 3 ? m_buffer.size() - 3 : 0;
        char buf[16384];
        int r = m_conn.read(buf, sizeof buf, m_buffer.empty() ? idleMs : headMs);
        // With nothing buffered a close or time-out is the idle end of a kept-alive connection
        // (Closed); a half-read head is an Error or Timeout.
        if (r == Conn::kClosed) return m_buffer.empty() ? Status::Closed : Status::Error;
        if (r == Conn::kTimeout) return m_buffer.empty() ? Status::Closed : Status::Timeout;
        if (r < 0) return Status::Error;
        m_buffer.append(buf, static_cast<size_t>(r));
    }
}

RequestReader::Status RequestReader::readBody(size_t size, std::string* body, int timeoutMs) {
    body->clear();
    // Bytes buffered after the head are used first; whatever lies beyond `size` stays pending for
    // the next request.
    size_t take = std::min(size, m_buffer.size());
    body->append(m_buffer, 0, take);
    m_buffer.erase(0, take);
    while (body->size() < size) {
        char buf[65536];
        // Reads never ask past `size`, so bytes of a following request are not consumed here; on a
        // non-Ok status *body holds what arrived so far, and size 0 gives an empty body and Ok.
        size_t want = std::min(sizeof buf, size - body->size());
        int r = m_conn.read(buf, want, timeoutMs);
        if (r == Conn::kTimeout) return Status::Timeout;
        if (r == Conn::kClosed) return Status::Closed;
        if (r < 0) return Status::Error;
        body->append(buf, static_cast<size_t>(r));
    }
    return Status::Ok;
}

// --- Listener ---

Listener::~Listener() { stop(); }

bool Listener::start(const std::string& host, uint16_t port, SSL_CTX* ctx, Handler handler,
                     std::string* error) {
    std::lock_guard<std::mutex> lock(m_lifecycle);
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        if (m_listenFd >= 0) ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    };
    if (m_running) return fail("already running");
    ignoreSigpipe();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST rejects host names, so no name lookup takes place; only the first address
    // found is used.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string portText = std::to_string(port);
    if (getaddrinfo(host.c_str(), portText.c_str(), &hints, &found) != 0 || !found)
        return fail("not a numeric address: " + host);
    m_listenFd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (m_listenFd >= 0) setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool bound = m_listenFd >= 0 && bind(m_listenFd, found->ai_addr, found->ai_addrlen) == 0 &&
                 listen(m_listenFd, 128) == 0;
    freeaddrinfo(found);
    if (!bound)
        return fail(std::string("cannot listen on ") + host + ":" + portText + ": " + strerror(errno));
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // With port 0 the system picks a free port; getsockname reads the real one into m_port for
    // port().
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    setNonBlocking(m_listenFd);
    m_ctx = ctx;
    m_handler = std::move(handler);
    // Cleared before the accept thread starts, so the byte left by an earlier stop does not end
    // the new loop.
    m_stop.reset();
    m_running = true;
    m_acceptThread = std::thread(&Listener::acceptLoop, this);
    return true;
}

void Listener::stop() {
    std::lock_guard<std::mutex> lock(m_lifecycle);
    if (!m_running) return;
    // The raise ends the accept loop's poll and every connection's wait; the accept thread is
    // joined before m_workers is touched, so only this thread then uses it.
    m_stop.raise();
    if (m_acceptThread.joinable()) m_acceptThread.join();
    // Joining every worker blocks until each handler returns, which its failing reads bring about
    // once the stop is raised.
    reapWorkers(true);
    ::close(m_listenFd);
    m_listenFd = -1;
    m_handler = nullptr;
    m_running = false;
}

void Listener::reapWorkers(bool all) {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // done is set by serve as its last step, so joining such a thread does not block.
        if (all || it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void Listener::acceptLoop() {
    for (;;) {
        reapWorkers(false);
        // While every connection slot is taken, new connections wait in the listen backlog.
        bool full = m_workers.size() >= kMaxConnections;
        pollfd p[2] = {{m_stop.fd(), POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        // While full only the stop pipe is polled, every 20 ms, so finished workers are reaped
        // soon; otherwise the 200 ms timeout reaps them at least that often.
        int r = poll(p, full ? 1 : 2, full ? 20 : 200);
        if (p[0].revents) return;
        if (r <= 0 || full) continue;
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is skipped and the loop polls again.
        if (fd < 0) continue;
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            m_workers.push_back(Worker{std::thread(&Listener::serve, this, fd, done), done});
        } catch (const std::exception&) {
            ::close(fd);  // no thread to spare: the peer sees the connection closed
        }
    }
}

void Listener::serve(int fd, std::shared_ptr<std::atomic<bool>> done) {
    // When SSL_new fails under a context the connection is closed without calling the handler.
    SSL* ssl = m_ctx ? SSL_new(m_ctx) : nullptr;
    {
        // Conn lives in this inner scope, so its socket is closed before done is set and the
        // worker is reaped.
        Conn conn(fd, ssl, m_stop);
        if ((!m_ctx || ssl) && conn.handshake(10000)) {
            try {
                m_handler(conn);
            } catch (...) {
                // A handler that throws drops the connection with RST, so the peer cannot mistake
                // it for a finished answer.
                conn.reset();
            }
        }
    }
    done->store(true);
}

std::string hostUrl(bool tls, const std::string& host) {
    std::string scheme = tls ? "https://" : "http://";
    return host.find(':') != std::string::npos ? scheme + "[" + host + "]" : scheme + host;
}

}  // namespace wire
}  // namespace drivesim
