// drivesim: the reference service. An HTTP/HTTPS server on loopback that speaks the service's
// API as a strict peer: it checks every request's method, path, header lines and body, answers
// 400 with a readable reason when something is off, records every request for assertions,
// keeps realistic state (accounts, sessions, a drive tree) and injects faults on demand.
// Tests run it in-process on an ephemeral port; the standalone program serves the demo.
//
// HTTP and HTTPS come from cpp-httplib (one server thread, a pool of connection workers). The
// HTTP layer parses each request before the service sees it: it reads the body of POST, PUT,
// PATCH and DELETE (by Content-Length or chunked), but not the body of a GET, which the service
// therefore cannot see; after answering a GET that announced a body the connection is closed.
// Requests the HTTP layer refuses itself (a malformed request line, a body shorter than its
// Content-Length, a POST without Content-Length) still get a 4xx answer with a readable reason
// and are recorded. Wire-level exchanges beyond that are RawServer's (below).
//
// Every request goes through these steps, in order:
//   1. it is recorded (also when it is refused below);
//   2. the checks common to every path (an origin path as the target; framing: no
//      Transfer-Encoding, one Content-Length equal to the body read; Cookie, time, identity
//      lines): 400 with a plain-text reason;
//   3. the endpoint is looked up: unknown path 404, known path with another method 405 (a path
//      with a canned reply or a fault skips the lookup failure and is answered by those);
//   4. the endpoint's body kind (400) and session (401 with the result envelope) checks;
//   5. the path's pending fault, if any, then its canned reply, if any, else the endpoint.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace drivesim {

// One request as the service received it.
struct Request {
    std::string method;
    std::string path;   // without the query
    std::string query;  // raw text after "?", or ""
    // Names as sent, sorted by name without regard to case (the HTTP layer keeps them in a sorted
    // map); lines of one name stay in arrival order. For the exact order on the wire, send the
    // request to a RawServer.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                            // the body read; always "" for a GET (its body is not read)
    std::map<std::string, std::string> cookies;  // from the Cookie line
    Json::Value json;                            // the parsed body when it is JSON
    bool jsonValid = false;
    std::string userId;                // the signed-in user of the session cookie, when valid
    std::vector<std::string> matches;  // regex groups of the endpoint's path pattern
    std::string rawHead;  // the request line as received, then the header lines in `headers` order
    int status = 0;       // the status the service answered (0: no answer, connection dropped)
    std::string refusal;  // the reason of a 400/404/405/401 refusal, "" when accepted

    // First value of a header, by case-insensitive name; "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // Value of a field of a URL-encoded form body.
    std::string formField(const std::string& name) const;
};

// What an endpoint answers.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // extra lines (Set-Cookie, ...)
    // A body streamed from a file instead of `body`: bodyFileLength bytes from bodyFileOffset.
    // The file must stay in place until the answer is sent.
    std::string bodyFile;
    int64_t bodyFileOffset = 0;
    int64_t bodyFileLength = 0;

    static Reply json(const Json::Value& value, int status = 200);
    // The service's result envelope: {"resultCode": code, "resultMsg": msg} plus extra members.
    static Reply result(int code, const std::string& msg, const Json::Value& extra = Json::Value());
    static Reply ok(const Json::Value& extra = Json::Value());  // result(0, "success", extra)
    static Reply error(int status, const std::string& reason);  // plain-text reason
    // 200 with `length` bytes of the file at `path` from `offset` as the body.
    static Reply file(const std::string& path, int64_t offset, int64_t length,
                      const std::string& contentType);
};

// What an endpoint accepts.
enum class BodyKind { None, Json, Form, Any };
struct EndpointOptions {
    BodyKind body = BodyKind::Json;
    bool session = false;  // requires a signed-in SID cookie (401 otherwise)
};

using Handler = std::function<Reply(const Request&)>;

// Faults injected per path for the next `count` requests to it (count < 0: until cleared).
// Faults of one path queue up: the first applies until its count is used, then the next.
// A request refused by the checks (400/404/405/401) does not use a fault.
// The answer of a cut body (stall, truncate) and a held answer a stop cut short end with the
// connection closed (an orderly close). Wire-level exchanges are `RawServer`'s (below): interim
// "100 Continue" blocks, a reset (RST) in the middle of a body, a cut at an exact byte, odd
// framing, raw request bytes.
struct Fault {
    enum class Kind {
        Status,            // answer `status` with an empty body
        Delay,             // wait `delayMs` before answering normally (stop() cuts the wait short
                           // and drops the connection after the answer's head)
        StallMidBody,      // send half the body, then stall for `delayMs` (or until stop()), then close
        TruncateBody,      // promise the whole length, send half, close
        NonJson,           // answer 200 with a body that is not JSON
        JsonArray,         // answer 200 with the JSON array [1, 2]
        WrongTypes,        // answer 200 with every member of the normal answer of a wrong type
        WrongContentType,  // answer normally but as text/plain
        SlowBody,          // send the body in slices of `sliceBytes`, waiting `delayMs` after each
    };
    Kind kind = Kind::Status;
    int status = 500;
    int count = 1;
    int delayMs = 0;
    size_t sliceBytes = 16 * 1024;  // SlowBody
};

class Service {
public:
    struct Options {
        bool tls = false;
        std::string certFile;  // PEM server certificate (TLS)
        std::string keyFile;   // PEM private key (TLS)
        std::string host = "127.0.0.1";
        uint16_t port = 0;  // 0: an ephemeral port
        bool quiet = true;  // no request log on standard error
        // A request that stops arriving for this long before its head and Content-Length bytes
        // came is refused with 400 (the peer waits no longer for bytes that were promised but
        // never sent). stop() waits at most this long for a connection caught mid-request.
        int bodyTimeoutMs = 5000;
        size_t maxBodyBytes = 256u << 20;  // larger bodies are refused (413)
        // The request log keeps the latest this many requests (the oldest tenth goes when full).
        size_t maxRecorded = 20000;
        // For benchmarks: answers leave at once, without waiting for the peer's acknowledgement
        // of the answer's head (TCP_NODELAY; that wait would be most of each small exchange), and
        // a kept-alive connection serves any number of requests (else it closes after five).
        bool benchmark = false;
    };

    Service();
    explicit Service(Options options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts listening and serving on a thread of its own; false when it cannot bind (the host
    // must be a numeric address) or load the TLS certificate and key.
    bool start();
    // Wakes held answers, stops listening and joins the workers. An idle kept-alive connection
    // holds it up to a second, one caught mid-request up to bodyTimeoutMs.
    void stop();
    uint16_t port() const;
    // "http://127.0.0.1:PORT" or "https://..."; a library host URL without the port.
    std::string baseUrl() const;
    std::string hostUrlWithoutPort() const;  // "http://127.0.0.1"

    // Endpoints. `pattern` is an exact path or a regular expression (groups land in
    // Request::matches). Family modules register theirs at construction.
    void addEndpoint(const std::string& method, const std::string& pattern, EndpointOptions options,
                     Handler handler);

    // A canned answer for a path that replaces the endpoint for the next `count` requests
    // (count < 0: until cleared).
    void setReply(const std::string& path, Reply reply, int count = -1);
    void injectFault(const std::string& path, Fault fault);
    void clearFaults();  // also clears the canned replies
    // Latency: every request is handled `ms` milliseconds after it arrived (0, the default: at
    // once), as over a link with that delay per exchange; stop() cuts the wait short. A hook, when
    // set, gives each request's latency instead (a test varying it by request; nullptr: none).
    void setLatency(int ms);
    void setLatencyHook(std::function<int(const Request&)> hook);

    // Every request received (also those refused), in arrival order.
    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& path) const;
    size_t countRequests(const std::string& path) const;
    void clearRequests();
    // Waits up to timeoutMs until `count` requests to path have arrived.
    bool waitForRequests(const std::string& path, size_t count, int timeoutMs) const;

    // Sessions (signed-in users), shared by the families.
    std::string createSession(const std::string& userId, std::string* aid = nullptr);
    bool sessionUser(const std::string& sid, std::string* userId) const;
    void dropSession(const std::string& sid);

    // Per-family state, created on first use and kept for the service's life.
    template <class T>
    std::shared_ptr<T> extension() {
        std::lock_guard<std::mutex> lock(m_extensionMutex);
        auto& slot = m_extensions[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return std::static_pointer_cast<T>(slot);
    }

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::mutex m_extensionMutex;
    // Hashed, not ordered: the ordering of type_info (before()) is not consistent on every
    // system when types with internal linkage (the families' state) meet others (mingw-w64
    // orders the first by address and the second by name), and a map ordered by it loses
    // entries; hashing and equality are consistent everywhere.
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_extensions;
};

// A loopback TCP listener that answers every connection with scripted bytes, for exchanges the
// Service does not produce: any number of interim blocks, a body cut at an exact byte, a stall
// at an exact byte, a reset (RST) mid-answer, odd framing. For each connection it reads one
// request (the head up to the blank line, then Content-Length bytes of body; it waits at most
// `readTimeoutMs` for them), records the raw bytes, then runs the script's steps. When the
// script ends without closing, the connection reads the next request and runs the script again.
// Scripts are used in the order given to `setScripts`, one per request; the last one repeats.
class RawServer {
public:
    struct Step {
        enum class Kind { Send, Pause, Close, Reset };
        Kind kind = Kind::Send;
        std::string bytes;  // Send
        int ms = 0;         // Pause
    };
    static Step send(std::string bytes);
    static Step pause(int ms);  // cut short by stop()
    static Step close();        // orderly close (FIN)
    static Step reset();        // abortive close (RST)
    // A complete answer: status line, Content-Type, Content-Length and the body.
    static std::string answer(int status, const std::string& body,
                              const std::string& contentType = "application/json");

    RawServer();
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    void setScript(std::vector<Step> steps);  // one script for every request
    void setScripts(std::vector<std::vector<Step>> scripts);
    void setReadTimeoutMs(int ms);
    bool start(const std::string& host = "127.0.0.1");
    void stop();
    uint16_t port() const;
    std::string baseUrl() const;             // "http://127.0.0.1:PORT"
    std::string hostUrlWithoutPort() const;  // "http://127.0.0.1"

    std::vector<std::string> requests() const;  // raw bytes of every request, in arrival order
    size_t connections() const;                 // connections accepted so far
    bool waitForRequests(size_t count, int timeoutMs) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Test certificates: a throw-away certificate authority and a server certificate for
// "localhost", 127.0.0.1 and ::1 signed by it, plus certificates a client must refuse: one for
// another host name ("wrong.example") and one that expired yesterday, both signed by the same
// authority, and one for the right names signed by another authority that is not written out.
// Written as PEM files into dir: ca.pem, server.pem, server.key, wronghost.pem, wronghost.key,
// expired.pem, expired.key, unknownca.pem, unknownca.key.
bool makeTestPKI(const std::string& dir, std::string* error);

}  // namespace drivesim
