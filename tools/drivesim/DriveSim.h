// drivesim: the reference service. An HTTP/HTTPS server on loopback that speaks the service's
// API as a strict peer: it checks every request's method, path, header lines and body, answers
// 400 with a readable reason when something is off, records every request for assertions,
// keeps realistic state (accounts, sessions, a drive tree) and injects faults on demand.
// Tests run it in-process on an ephemeral port; the standalone program serves the demo.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include <json/json.h>

namespace drivesim {

// One request as the service received it.
struct Request {
    std::string method;
    std::string path;    // without the query
    std::string query;   // raw text after "?", or ""
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
    std::string body;
    std::map<std::string, std::string> cookies;  // from the Cookie line
    Json::Value json;        // the parsed body when it is JSON
    bool jsonValid = false;
    std::string userId;      // the signed-in user of the session cookie, when valid
    std::vector<std::string> matches;  // regex groups of the endpoint's path pattern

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

    static Reply json(const Json::Value& value, int status = 200);
    // The service's result envelope: {"resultCode": code, "resultMsg": msg} plus extra members.
    static Reply result(int code, const std::string& msg, const Json::Value& extra = Json::Value());
    static Reply ok(const Json::Value& extra = Json::Value());  // result(0, "success", extra)
    static Reply error(int status, const std::string& reason);  // plain-text reason
};

// What an endpoint accepts.
enum class BodyKind { None, Json, Form, Any };
struct EndpointOptions {
    BodyKind body = BodyKind::Json;
    bool session = false;  // requires a signed-in SID cookie (401 otherwise)
};

using Handler = std::function<Reply(const Request&)>;

// Faults injected per path for the next `count` requests to it (count < 0: until cleared).
struct Fault {
    enum class Kind {
        Status,            // answer `status` with an empty body
        Delay,             // wait `delayMs` before answering normally
        StallMidBody,      // send half the body, then stall for `delayMs`, then close
        ResetMidBody,      // send half the body, then drop the connection
        TruncateBody,      // promise the whole length, send half, close
        NonJson,           // answer 200 with a body that is not JSON
        JsonArray,         // answer 200 with the JSON array [1, 2]
        WrongTypes,        // answer 200 with every member of the normal answer of a wrong type
        WrongContentType,  // answer normally but as text/plain
        Interim100,        // send "100 Continue" before the answer
    };
    Kind kind = Kind::Status;
    int status = 500;
    int count = 1;
    int delayMs = 0;
};

class Service {
public:
    struct Options {
        bool tls = false;
        std::string certFile;  // PEM server certificate (TLS)
        std::string keyFile;   // PEM private key (TLS)
        std::string host = "127.0.0.1";
        uint16_t port = 0;     // 0: an ephemeral port
        bool quiet = true;     // no request log on standard error
    };

    Service();
    explicit Service(Options options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts listening and serving on a thread of its own; false when it cannot bind.
    bool start();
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
    void clearFaults();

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
    std::map<std::type_index, std::shared_ptr<void>> m_extensions;
};

// Test certificates: a throw-away certificate authority and a server certificate for
// "localhost", 127.0.0.1 and ::1 signed by it, plus one for another host name
// ("wrong.example") signed by the same authority. Written as PEM files into dir:
// ca.pem, server.pem, server.key, wronghost.pem, wronghost.key.
bool makeTestPKI(const std::string& dir, std::string* error);

}  // namespace drivesim
