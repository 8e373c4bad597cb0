// The service: the HTTP(S) server, the checks, dispatch to endpoints, canned replies and
// faults, the request log and the sessions.
#include <httplib.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <random>
#include <regex>
#include <thread>

#include "Checks.h"
#include "DriveSim.h"
#include "Families.h"
#include "Faults.h"
#include "HostSystem.h"

namespace drivesim {

namespace {

constexpr size_t kWorkers = 32;          // connections served at once
constexpr size_t kMaxQueued = 64;        // accepted connections waiting for a worker
constexpr time_t kKeepAliveSeconds = 1;  // an idle kept-alive connection is closed after this
constexpr time_t kWriteSeconds = 5;      // a peer that takes no answer bytes for this long is dropped

struct Endpoint {
    std::string method;
    std::string pattern;
    bool isRegex = false;
    std::regex regex;
    EndpointOptions options;
    Handler handler;
};

struct Canned {
    Reply reply;
    int count = -1;
};

struct Session {
    std::string userId;
    std::string aid;
};

bool isRegexPattern(const std::string& pattern) {
    return pattern.find_first_of("()[]{}*+?\\^$|") != std::string::npos;
}

std::string randomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
        std::random_device device;
        for (auto& b : raw) b = static_cast<unsigned char>(device());
    }
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char b : raw) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Whether the HTTP layer reads a body for this method; for the others (GET among them) a body
// the client sends stays unread.
bool bodyIsRead(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Lines the HTTP layer adds to the header map itself; the client never sent them.
bool isAddedByServer(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The HTTP layer reads a multipart/form-data body into parts of its own and leaves the body
// empty; the service reads every body itself, byte for byte. So before the body is read (the
// pre-routing step, on the request object the HTTP layer owns) a multipart Content-Type gets a
// mark in front that hides it; the request the service builds carries the value as it was sent.
const char kHiddenMark[] = "x-drivesim-raw;";

void hideMultipartType(httplib::Request& in) {
    for (auto& h : in.headers) {
        if (checks::iequals(h.first, "Content-Type") && h.second.rfind("multipart/form-data", 0) == 0)
            h.second = kHiddenMark + h.second;
    }
}

std::string withoutHiddenMark(const std::string& name, const std::string& value) {
    const size_t mark = sizeof kHiddenMark - 1;
    if (checks::iequals(name, "Content-Type") && value.compare(0, mark, kHiddenMark) == 0)
        return value.substr(mark);
    return value;
}

// Set on a worker thread while it serves a request our handler answered, so the error hook
// tells our own 4xx/5xx answers from the ones the HTTP layer makes for requests it refused.
thread_local bool t_answeredByUs = false;

// The workers that serve connections. At most `maxQueued` accepted connections wait for a
// worker; beyond that the accepting thread waits too, so further clients stay in the kernel's
// listen backlog instead of growing a queue without bound.
class BoundedPool : public httplib::TaskQueue {
public:
    BoundedPool(size_t workers, size_t maxQueued) : m_maxQueued(maxQueued) {
        for (size_t i = 0; i < workers; ++i) m_threads.emplace_back([this] { work(); });
    }
    ~BoundedPool() override = default;

    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_jobs.size() < m_maxQueued || m_shutdown; });
        m_jobs.push_back(std::move(fn));
        m_notEmpty.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shutdown = true;
        }
        m_notEmpty.notify_all();
        m_notFull.notify_all();
        for (std::thread& t : m_threads) t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_notEmpty.wait(lock, [this] { return !m_jobs.empty() || m_shutdown; });
                if (m_jobs.empty()) return;  // shut down and drained
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            m_notFull.notify_one();
            job();
        }
    }

    const size_t m_maxQueued;
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_shutdown = false;
};

// An answer's body, from memory or from a stored file, read slice by slice.
class BodySource {
public:
    explicit BodySource(const Reply& reply)
        : m_text(reply.bodyFile.empty() ? reply.body : std::string()),
          m_path(reply.bodyFile),
          m_offset(reply.bodyFileOffset),
          m_length(reply.bodyFile.empty() ? reply.body.size() : static_cast<size_t>(reply.bodyFileLength)) {}
    BodySource(const BodySource&) = delete;
    BodySource& operator=(const BodySource&) = delete;
    bool open() { return m_path.empty() || m_file.open(m_path); }
    size_t size() const { return m_length; }
    bool read(size_t offset, size_t length, std::string* out) const {
        if (m_path.empty()) {
            *out = m_text.substr(offset, length);
            return true;
        }
        out->resize(length);
        size_t got = 0;
        while (got < length) {
            const long long n =
                m_file.readAt(m_offset + static_cast<int64_t>(offset + got), &(*out)[got], length - got);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

private:
    std::string m_text;
    std::string m_path;
    int64_t m_offset = 0;
    size_t m_length = 0;
    mutable host::InputFile m_file;
};

std::string hostUrl(bool tls, const std::string& host) {
    std::string scheme = tls ? "https://" : "http://";
    return host.find(':') != std::string::npos ? scheme + "[" + host + "]" : scheme + host;
}

}  // namespace

struct Service::Impl {
    explicit Impl(Service& owner, Options o) : service(owner), options(std::move(o)) {}

    Service& service;
    Options options;

    std::mutex lifecycle;  // serialises start and stop
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> listening{false};
    std::atomic<uint16_t> boundPort{0};

    // Held answers (delays, stalls) wait on this; stop() wakes them.
    std::mutex holdMutex;
    std::condition_variable holdWake;
    bool stopping = false;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<std::shared_ptr<const Endpoint>> endpoints;
    std::map<std::string, std::deque<Fault>> faults;
    std::map<std::string, Canned> replies;
    int latencyMs = 0;
    std::function<int(const Request&)> latencyHook;
    std::vector<Request> log;
    std::map<std::string, Session> sessions;

    void handle(const httplib::Request& in, httplib::Response& out);
    // Gives a refusal the HTTP layer made a readable reason and records it; false for answers
    // of our own, which stay as they are.
    bool refusedByHttp(const httplib::Request& in, httplib::Response& out);
    Request fromHttp(const httplib::Request& in) const;
    Answer decide(Request& request, size_t unreadBody);
    Answer refuse(Request& request, Reply reply, const std::string& reason);
    void record(Request& request, const Reply& reply, const std::string& refusal);
    std::shared_ptr<const Endpoint> findEndpoint(Request& request, bool* otherMethod) const;
    void respond(const Answer& answer, httplib::Response& out);
    // Waits ms milliseconds; false when stop() cut the wait short.
    bool hold(int ms);
};

bool Service::Impl::hold(int ms) {
    std::unique_lock<std::mutex> lock(holdMutex);
    return !holdWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

void Service::Impl::record(Request& request, const Reply& reply, const std::string& refusal) {
    request.status = reply.status;
    request.refusal = refusal;
    if (!options.quiet)
        std::fprintf(stderr, "drivesim: %s %s -> %d%s%s\n", request.method.c_str(), request.path.c_str(),
                     reply.status, refusal.empty() ? "" : " ", refusal.c_str());
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (options.maxRecorded && log.size() >= options.maxRecorded)
            log.erase(log.begin(), log.begin() + static_cast<long>(log.size() / 10 + 1));
        log.push_back(request);
    }
    arrived.notify_all();
}

Answer Service::Impl::refuse(Request& request, Reply reply, const std::string& reason) {
    record(request, reply, reason);
    Answer answer;
    answer.reply = std::move(reply);
    return answer;
}

std::shared_ptr<const Endpoint> Service::Impl::findEndpoint(Request& request, bool* otherMethod) const {
    *otherMethod = false;
    std::lock_guard<std::mutex> lock(mutex);
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& ep : endpoints) {
            std::smatch m;
            bool hit = pass == 0 ? (!ep->isRegex && ep->pattern == request.path)
                                 : (ep->isRegex && std::regex_match(request.path, m, ep->regex));
            if (!hit) continue;
            if (ep->method != request.method) {
                *otherMethod = true;
                continue;
            }
            request.matches.clear();
            for (size_t i = 1; i < m.size(); ++i) request.matches.push_back(m[i].str());
            return ep;
        }
    }
    return nullptr;
}

Answer Service::Impl::decide(Request& request, size_t unreadBody) {
    // The service is an origin server: a proxy's absolute URL as the target is refused.
    if (request.path.empty() || request.path[0] != '/') {
        std::string reason = "malformed request line: the target " + request.path + " is not a path";
        return refuse(request, Reply::error(400, reason), reason);
    }
    size_t length = 0;
    std::string reason = checks::framing(request.headers, options.maxBodyBytes, &length);
    if (reason.empty() && !unreadBody && length != request.body.size())
        reason = "Content-Length: " + std::to_string(length) + " promised, but " +
                 std::to_string(request.body.size()) + " bytes of body arrived";
    if (reason.empty()) reason = checks::common(request);
    if (!reason.empty()) return refuse(request, Reply::error(400, reason), reason);

    bool otherMethod = false;
    auto endpoint = findEndpoint(request, &otherMethod);
    bool overridden;
    {
        std::lock_guard<std::mutex> lock(mutex);
        overridden = faults.count(request.path) || replies.count(request.path);
    }
    if (!endpoint && (otherMethod || !overridden)) {
        reason = otherMethod ? "method " + request.method + " is not allowed for " + request.path
                             : "no endpoint " + request.method + " " + request.path;
        return refuse(request, Reply::error(otherMethod ? 405 : 404, reason), reason);
    }

    std::string sid = request.cookies.count("SID") ? request.cookies["SID"] : "";
    bool signedIn = !sid.empty() && service.sessionUser(sid, &request.userId);
    if (endpoint) {
        reason = checks::body(request, endpoint->options.body, unreadBody);
        if (!reason.empty()) return refuse(request, Reply::error(400, reason), reason);
        if (endpoint->options.session && !signedIn) {
            Json::Value extra;
            extra["logoutType"] = 1;
            Reply reply = Reply::result(401, "not signed in", extra);
            reply.status = 401;
            return refuse(request, reply, "not signed in");
        }
    }

    Answer answer;
    bool needNormal = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto f = faults.find(request.path);
        if (f != faults.end() && !f->second.empty()) {
            answer.fault = f->second.front();
            answer.hasFault = true;
            Fault& front = f->second.front();
            if (front.count > 0 && --front.count == 0) f->second.pop_front();
            if (f->second.empty()) faults.erase(f);
            needNormal = faultNeedsNormalAnswer(answer.fault.kind);
        }
        auto r = replies.find(request.path);
        if (needNormal && r != replies.end()) {
            answer.reply = r->second.reply;
            if (r->second.count > 0 && --r->second.count == 0) replies.erase(r);
            needNormal = false;
        }
    }
    if (needNormal) {
        if (endpoint) {
            try {
                answer.reply = endpoint->handler(request);
            } catch (const std::exception& e) {
                answer.reply = Reply::error(500, std::string("endpoint failed: ") + e.what());
            } catch (...) {
                answer.reply = Reply::error(500, "endpoint failed");
            }
        } else {
            answer.reply = Reply::error(404, "no endpoint " + request.method + " " + request.path);
        }
    }
    if (answer.hasFault) applyFault(&answer);
    record(request, answer.reply, "");
    return answer;
}

Request Service::Impl::fromHttp(const httplib::Request& in) const {
    Request request;
    request.method = in.method;
    size_t q = in.target.find('?');
    request.path = in.target.substr(0, q);
    request.query = q == std::string::npos ? "" : in.target.substr(q + 1);
    // The header map is sorted by name (case-insensitively); lines of one name keep their order.
    for (const auto& h : in.headers)
        if (!isAddedByServer(h.first))
            request.headers.emplace_back(h.first, withoutHiddenMark(h.first, h.second));
    request.body = in.body;
    request.rawHead = in.method + " " + in.target + " " + in.version + "\r\n";
    for (const auto& h : request.headers) request.rawHead += h.first + ": " + h.second + "\r\n";
    request.rawHead += "\r\n";
    auto cookieLines = checks::values(request.headers, "Cookie");
    if (!cookieLines.empty()) checks::parseCookies(cookieLines[0], &request.cookies);
    request.jsonValid = !request.body.empty() && checks::parseJson(request.body, &request.json);
    return request;
}

void Service::Impl::handle(const httplib::Request& in, httplib::Response& out) {
    t_answeredByUs = true;
    // The HTTP layer would cut every answer to a Range request's range by itself (whatever its
    // status); ranges are the endpoints' to serve, so its parsed ranges are dropped. The object is
    // the layer's own non-const request, handed to handlers as const.
    const_cast<httplib::Request&>(in).ranges.clear();
    Request request = fromHttp(in);
    // A body the HTTP layer does not read (a GET's) stays on the connection; it is closed after
    // the answer so those bytes are never taken for the next request.
    size_t unreadBody = 0;
    if (!bodyIsRead(request.method)) {
        auto lengths = checks::values(request.headers, "Content-Length");
        if (lengths.size() == 1 && !lengths[0].empty() && lengths[0].size() < 16 &&
            lengths[0].find_first_not_of("0123456789") == std::string::npos)
            unreadBody = static_cast<size_t>(std::stoull(lengths[0]));
    }
    int latency;
    {
        std::function<int(const Request&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex);
            latency = latencyMs;
            hook = latencyHook;
        }
        if (hook) latency = hook(request);
    }
    if (latency > 0) hold(latency);
    Answer answer = decide(request, unreadBody);
    answer.close = answer.close || unreadBody > 0;
    respond(answer, out);
}

bool Service::Impl::refusedByHttp(const httplib::Request& in, httplib::Response& out) {
    if (t_answeredByUs) return false;
    Request request = fromHttp(in);
    size_t length = 0;
    // A request line that did not parse leaves the version (and the header lines) unread.
    std::string reason = in.version.empty() ? "malformed request line"
                                            : checks::framing(request.headers, options.maxBodyBytes, &length);
    if (reason.empty() && length > request.body.size())
        reason = "Content-Length: " + std::to_string(length) + " promised, but only " +
                 std::to_string(request.body.size()) + " bytes of body arrived";
    if (reason.empty()) reason = "malformed request line, header block or body framing";
    Reply reply = Reply::error(out.status, reason);
    record(request, reply, reason);
    out.set_content(reply.body, reply.contentType.c_str());
    out.set_header("Connection", "close");
    return true;
}

void Service::Impl::respond(const Answer& answer, httplib::Response& out) {
    const Reply& reply = answer.reply;
    Fault::Kind kind = answer.hasFault ? answer.fault.kind : Fault::Kind::Status;
    if (answer.hasFault && kind == Fault::Kind::Delay && !hold(answer.fault.delayMs)) {
        // Stopped while holding the answer: the head goes out promising at least a byte, then the
        // connection is dropped.
        out.status = reply.status;
        out.set_content_provider(reply.body.size() + 1, reply.contentType.c_str(),
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    out.status = reply.status;
    for (const auto& h : reply.headers) out.set_header(h.first.c_str(), h.second);
    const bool cut =
        answer.hasFault && (kind == Fault::Kind::StallMidBody || kind == Fault::Kind::TruncateBody);
    const bool slow = answer.hasFault && kind == Fault::Kind::SlowBody;
    const bool fromFile = !reply.bodyFile.empty();
    if (!cut && !slow && !answer.close && !fromFile) {
        out.set_content(reply.body, reply.contentType.c_str());
        return;
    }
    // The whole length is promised. The provider sends the body in slices (a cut body only its
    // first half, then it stalls or not and drops the connection by returning false).
    if (cut || answer.close) out.set_header("Connection", "close");
    auto source = std::make_shared<BodySource>(reply);
    if (!source->open()) {
        out.status = 500;
        out.set_content("cannot read the stored body " + reply.bodyFile, "text/plain; charset=utf-8");
        return;
    }
    const size_t total = source->size();
    if (total == 0 && !cut) {
        // A provider of no bytes would be taken for a body of unknown length.
        out.set_content(std::string(), reply.contentType.c_str());
        return;
    }
    const size_t limit = cut ? total / 2 : total;
    const int stallMs = kind == Fault::Kind::StallMidBody ? answer.fault.delayMs : 0;
    const size_t slice = slow ? std::max<size_t>(1, answer.fault.sliceBytes) : size_t(64 * 1024);
    const int pauseMs = slow ? answer.fault.delayMs : 0;
    Impl* impl = this;
    out.set_content_provider(
        total, reply.contentType.c_str(),
        [source, limit, cut, stallMs, slice, pauseMs, impl](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= limit) {
                if (stallMs) impl->hold(stallMs);
                return false;
            }
            std::string bytes;
            if (!source->read(offset, std::min(slice, limit - offset), &bytes)) return false;
            if (!sink.write(bytes.data(), bytes.size())) return false;
            if (pauseMs && !impl->hold(pauseMs)) return false;
            if (cut && offset + bytes.size() >= limit) {
                if (stallMs) impl->hold(stallMs);
                return false;
            }
            return true;
        });
}

// --- Service ---

Service::Service() : Service(Options()) {}

Service::Service(Options options) : m_impl(std::make_unique<Impl>(*this, std::move(options))) {
    registerServiceInfoEndpoints(*this);
    registerAccountEndpoints(*this);
    registerDriveEndpoints(*this);
    registerDocumentEndpoints(*this);
    registerFileEndpoints(*this);
    registerCollabEndpoints(*this);
    registerTransferEndpoints(*this);
}

Service::~Service() { stop(); }

bool Service::start() {
    Impl& impl = *m_impl;
    std::lock_guard<std::mutex> lock(impl.lifecycle);
    if (impl.server) return true;
    // Writes to a peer that has gone must fail, not end the process (TLS writes cannot ask
    // for MSG_NOSIGNAL).
    static std::once_flag sigpipe;
    std::call_once(sigpipe, [] { host::ignoreBrokenPipeSignal(); });

    const Options& o = impl.options;
    if (!host::isNumericAddress(o.host)) {
        if (!o.quiet) std::fprintf(stderr, "drivesim: not a numeric address: %s\n", o.host.c_str());
        return false;
    }
    std::unique_ptr<httplib::Server> server;
    if (o.tls) {
        auto tls = std::make_unique<httplib::SSLServer>(o.certFile.c_str(), o.keyFile.c_str());
        if (!tls->is_valid()) {
            if (!o.quiet)
                std::fprintf(stderr, "drivesim: cannot load the certificate %s or the key %s\n",
                             o.certFile.c_str(), o.keyFile.c_str());
            return false;
        }
        server = std::move(tls);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    Impl* self = &impl;
    auto handler = [self](const httplib::Request& in, httplib::Response& out) { self->handle(in, out); };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
    server->set_pre_routing_handler([](const httplib::Request& in, httplib::Response&) {
        t_answeredByUs = false;
        hideMultipartType(const_cast<httplib::Request&>(in));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([self](const httplib::Request& in, httplib::Response& out) {
            return self->refusedByHttp(in, out) ? httplib::Server::HandlerResponse::Handled
                                                : httplib::Server::HandlerResponse::Unhandled;
        }));
    server->set_logger([](const httplib::Request&, const httplib::Response&) { t_answeredByUs = false; });
    server->new_task_queue = [] { return new BoundedPool(kWorkers, kMaxQueued); };
    server->set_payload_max_length(o.maxBodyBytes);
    server->set_read_timeout(std::chrono::milliseconds(o.bodyTimeoutMs));
    server->set_write_timeout(kWriteSeconds, 0);
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    if (o.benchmark) {
        server->set_tcp_nodelay(true);
        server->set_keep_alive_max_count(1000000);
    }

    int port = o.port;
    if (port == 0) {
        port = server->bind_to_any_port(o.host);
    } else if (!server->bind_to_port(o.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        if (!o.quiet) std::fprintf(stderr, "drivesim: cannot listen on %s:%u\n", o.host.c_str(), o.port);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(impl.holdMutex);
        impl.stopping = false;
    }
    impl.boundPort = static_cast<uint16_t>(port);
    impl.listening = true;
    httplib::Server* raw = server.get();
    impl.server = std::move(server);
    impl.thread = std::thread([self, raw] {
        raw->listen_after_bind();
        self->listening = false;
    });
    return true;
}

void Service::stop() {
    Impl& impl = *m_impl;
    std::lock_guard<std::mutex> lock(impl.lifecycle);
    if (!impl.server) return;
    {
        std::lock_guard<std::mutex> hold(impl.holdMutex);
        impl.stopping = true;
    }
    impl.holdWake.notify_all();
    // A stop before the server's loop has begun would be lost: wait for the loop (a bounded
    // wait: the thread enters it at once), then stop it once.
    while (impl.listening && !impl.server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl.server->stop();
    impl.thread.join();
    impl.server.reset();
}

uint16_t Service::port() const { return m_impl->boundPort.load(); }

std::string Service::hostUrlWithoutPort() const { return hostUrl(m_impl->options.tls, m_impl->options.host); }

std::string Service::baseUrl() const { return hostUrlWithoutPort() + ":" + std::to_string(port()); }

void Service::addEndpoint(const std::string& method, const std::string& pattern, EndpointOptions options,
                          Handler handler) {
    auto ep = std::make_shared<Endpoint>();
    ep->method = method;
    ep->pattern = pattern;
    ep->isRegex = isRegexPattern(pattern);
    if (ep->isRegex) ep->regex = std::regex(pattern);
    ep->options = options;
    ep->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->endpoints.push_back(std::move(ep));
}

void Service::setReply(const std::string& path, Reply reply, int count) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (count == 0) {
        m_impl->replies.erase(path);
        return;
    }
    m_impl->replies[path] = Canned{std::move(reply), count};
}

void Service::injectFault(const std::string& path, Fault fault) {
    if (fault.count == 0) return;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->faults[path].push_back(fault);
}

void Service::clearFaults() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->faults.clear();
    m_impl->replies.clear();
}

void Service::setLatency(int ms) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->latencyMs = ms > 0 ? ms : 0;
}

void Service::setLatencyHook(std::function<int(const Request&)> hook) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->latencyHook = std::move(hook);
}

std::vector<Request> Service::requests() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->log;
}

std::vector<Request> Service::requestsTo(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    std::vector<Request> found;
    for (const auto& r : m_impl->log)
        if (r.path == path) found.push_back(r);
    return found;
}

size_t Service::countRequests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    size_t n = 0;
    for (const auto& r : m_impl->log)
        if (r.path == path) ++n;
    return n;
}

void Service::clearRequests() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->log.clear();
}

bool Service::waitForRequests(const std::string& path, size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    return m_impl->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (const auto& r : m_impl->log)
            if (r.path == path) ++n;
        return n >= count;
    });
}

std::string Service::createSession(const std::string& userId, std::string* aid) {
    Session session{userId, randomHex(16)};
    std::string sid = randomHex(16);
    if (aid) *aid = session.aid;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->sessions[sid] = session;
    return sid;
}

bool Service::sessionUser(const std::string& sid, std::string* userId) const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    auto it = m_impl->sessions.find(sid);
    if (it == m_impl->sessions.end()) return false;
    if (userId) *userId = it->second.userId;
    return true;
}

void Service::dropSession(const std::string& sid) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->sessions.erase(sid);
}

}  // namespace drivesim
