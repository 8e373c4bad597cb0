// The service: listening, reading requests, the checks, dispatch to endpoints, canned replies
// and faults, the request log and the sessions.
#include <openssl/rand.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <random>
#include <regex>

#include "Checks.h"
#include "DriveSim.h"
#include "Families.h"
#include "Faults.h"
#include "Http.h"
#include "Wire.h"

namespace drivesim {

namespace {

constexpr int kIdleMs = 60000;  // an idle kept-alive connection is closed after this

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

// Whether bytes left after a body can be the start of the next request ("GET /...").
bool looksLikeRequestStart(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size() && i < 16; ++i) {
        char c = bytes[i];
        if (c == ' ') return i > 0;
        if (c < 'A' || c > 'Z') return false;
    }
    return bytes.size() < 16;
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

}  // namespace

struct Service::Impl {
    explicit Impl(Service& owner, Options o) : service(owner), options(std::move(o)) {}

    Service& service;
    Options options;
    wire::SslCtxPtr ctx;
    wire::Listener listener;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<std::shared_ptr<const Endpoint>> endpoints;
    std::map<std::string, std::deque<Fault>> faults;
    std::map<std::string, Canned> replies;
    std::vector<Request> log;
    std::map<std::string, Session> sessions;

    void serveConnection(wire::Conn& conn);
    Answer decide(Request& request);
    Answer refuse(Request& request, Reply reply, const std::string& reason);
    void record(Request& request, const Reply& reply, const std::string& refusal);
    bool refuseAndClose(wire::Conn& conn, Request& request, const std::string& reason);
    std::shared_ptr<const Endpoint> findEndpoint(Request& request, bool* otherMethod) const;
};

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

bool Service::Impl::refuseAndClose(wire::Conn& conn, Request& request, const std::string& reason) {
    Answer answer = refuse(request, Reply::error(400, reason), reason);
    answer.close = true;
    writeAnswer(conn, answer, conn.stop());
    return false;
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

Answer Service::Impl::decide(Request& request) {
    std::string reason = checks::common(request);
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
        reason = checks::body(request, endpoint->options.body);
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

void Service::Impl::serveConnection(wire::Conn& conn) {
    wire::RequestReader reader(conn);
    for (;;) {
        std::string raw;
        auto status = reader.readHead(&raw, kIdleMs, options.bodyTimeoutMs);
        if (status == wire::RequestReader::Status::Closed || status == wire::RequestReader::Status::Error)
            return;
        Request request;
        if (status != wire::RequestReader::Status::Ok)
            return (void)refuseAndClose(conn, request,
                                        status == wire::RequestReader::Status::TooLarge
                                            ? "request head too large"
                                            : "request head incomplete: no blank line arrived");
        request.rawHead = raw;
        http::Head head;
        std::string reason;
        if (!http::parseHead(raw, &head, &reason)) return (void)refuseAndClose(conn, request, reason);
        request.method = head.method;
        size_t q = head.target.find('?');
        request.path = head.target.substr(0, q);
        request.query = q == std::string::npos ? "" : head.target.substr(q + 1);
        request.headers = head.headers;

        size_t length = 0;
        reason = checks::framing(request.headers, options.maxBodyBytes, &length);
        if (!reason.empty()) return (void)refuseAndClose(conn, request, reason);
        for (const auto& expect : http::values(request.headers, "Expect"))
            if (http::iequals(expect, "100-continue") && !conn.writeAll("HTTP/1.1 100 Continue\r\n\r\n"))
                return;
        if (reader.readBody(length, &request.body, options.bodyTimeoutMs) != wire::RequestReader::Status::Ok)
            return (void)refuseAndClose(conn, request,
                                        "Content-Length: " + std::to_string(length) + " promised, but only " +
                                            std::to_string(request.body.size()) + " bytes of body arrived");
        if (!reader.pending().empty() && !looksLikeRequestStart(reader.pending()))
            return (void)refuseAndClose(
                conn, request,
                "more bytes arrived than Content-Length: " + std::to_string(length) + " announced");

        auto cookieLines = http::values(request.headers, "Cookie");
        if (!cookieLines.empty()) checks::parseCookies(cookieLines[0], &request.cookies);
        request.jsonValid = !request.body.empty() && checks::parseJson(request.body, &request.json);
        bool close = head.version == "HTTP/1.0";
        for (const auto& c : http::values(request.headers, "Connection"))
            if (http::iequals(c, "close")) close = true;

        Answer answer = decide(request);
        answer.close = answer.close || close;
        if (!writeAnswer(conn, answer, conn.stop())) return;
    }
}

// --- Service ---

Service::Service() : Service(Options()) {}

Service::Service(Options options) : m_impl(std::make_unique<Impl>(*this, std::move(options))) {
    registerServiceInfoEndpoints(*this);
    registerAccountEndpoints(*this);
    registerDriveEndpoints(*this);
}

Service::~Service() { stop(); }

bool Service::start() {
    if (m_impl->listener.running()) return true;
    std::string error;
    if (m_impl->options.tls && !m_impl->ctx) {
        m_impl->ctx = wire::makeServerContext(m_impl->options.certFile, m_impl->options.keyFile, &error);
        if (!m_impl->ctx) {
            if (!m_impl->options.quiet) std::fprintf(stderr, "drivesim: %s\n", error.c_str());
            return false;
        }
    }
    Impl* impl = m_impl.get();
    bool started = m_impl->listener.start(
        m_impl->options.host, m_impl->options.port, m_impl->ctx.get(),
        [impl](wire::Conn& conn) { impl->serveConnection(conn); }, &error);
    if (!started && !m_impl->options.quiet) std::fprintf(stderr, "drivesim: %s\n", error.c_str());
    return started;
}

void Service::stop() { m_impl->listener.stop(); }

uint16_t Service::port() const { return m_impl->listener.port(); }

std::string Service::hostUrlWithoutPort() const {
    return wire::hostUrl(m_impl->options.tls, m_impl->options.host);
}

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
