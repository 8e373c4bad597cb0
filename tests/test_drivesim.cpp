// The reference service as a client sees it on loopback: the strict checks, the request log,
// canned replies, faults, sessions, TLS, the scripted raw server, start and stop.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "Checks.h"
#include "DriveSim.h"
#include "ServiceInfo.h"
#include "support/FileAccess.h"
#include "support/JsonText.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/TempDir.h"

using drivesim::BodyKind;
using drivesim::EndpointOptions;
using drivesim::Fault;
using drivesim::RawServer;
using drivesim::Reply;
using drivesim::Request;
using drivesim::Service;

namespace {

constexpr int kWaitMs = 20000;  // generous bound of every poll

// Formats the current local time as "YYYY-MM-DD HH:MM:SS", the form the service's time check
// accepts; the 19 characters plus terminator fit the 32-byte buffer. The strict-check cases show
// that slashes or a month of 13 in this line are refused.
std::string localTime() {
    time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

using testsupport::parseJson;

// --- A libcurl client that sends the header lines the library sends ---

struct CurlResult {
    // Stays CURLE_OK only if curl_easy_perform succeeded; a transfer cut short still fills status
    // and body with what arrived, so tests check both.
    CURLcode code = CURLE_OK;
    // The HTTP status libcurl reports; it remains 0 when no response head was read, for example on
    // a refused connection.
    long status = 0;
    std::string body;
    // Empty when the answer carried no Content-Type line.
    std::string contentType;
};

// One request for perform() to make; every field except url has a default, so a bare CurlCall{url}
// is a POST with no body and the library's default header lines.
struct CurlCall {
    std::string url;
    std::string method = "POST";
    std::string body;
    std::vector<std::string> headers;  // replaces the default lines when non-empty
    std::string caFile;                // TLS: the authority to trust ("" = system store)
    bool chunked = false;              // let libcurl frame the body with chunked encoding
    // When set, collect() stores the running body size here after each chunk, so another thread
    // can see how far a held or stalled answer has come.
    std::atomic<size_t>* received = nullptr;
};

// Builds the header list in a fixed order that perform() depends on: index 5 must be
// Content-Length, because chunked calls erase that index. The empty "Expect:" line tells libcurl
// not to add its own Expect header, which the first test confirms is absent on the server side.
// The Cookie line always has the three names in the same order, with the SID value inserted, for
// example "SID=abc; AID=aid-1; BID=bid-1;".
std::vector<std::string> libraryHeaders(const std::string& sid = "", size_t length = 0,
                                        const std::string& contentType = "application/json") {
    return {"Content-Type: " + contentType,
            "User-Agent: drivenet-test/1.0",
            "X-KOVA_BID: bid-1",
            "Cookie: SID=" + sid + "; AID=aid-1; BID=bid-1;",
            "x-quanterra-pca-info: " + localTime(),
            "Content-Length: " + std::to_string(length),
            "Expect:"};
}

// libcurl write callback. It appends each chunk to the result body and returns the full byte
// count, since returning less would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* call = static_cast<std::pair<CurlResult*, CurlCall*>*>(user);
    call->first->body.append(data, size * count);
    // Stores the total so far rather than the chunk size, so the counter ends equal to
    // body.size(), which the stall test compares against.
    if (call->second->received) call->second->received->store(call->first->body.size());
    return size * count;
}

// libcurl read callback. It hands out the pending body from the front and erases what it sent;
// once the string is empty it returns 0, which ends the upload. For example, a 2-byte body with a
// 16 KB buffer goes out in one call, and the next call returns 0.
size_t readBody(char* buffer, size_t size, size_t count, void* user) {
    auto* left = static_cast<std::string*>(user);
    size_t n = std::min(left->size(), size * count);
    memcpy(buffer, left->data(), n);
    left->erase(0, n);
    return n;
}

// Runs one blocking libcurl transfer and returns its code, status, body and Content-Type. It takes
// the call by value because it changes the header list and the body copy without touching the
// caller's CurlCall. The handle and slist are freed before returning on every path.
CurlResult perform(CurlCall call) {
    CurlResult result;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    // With no explicit headers, the defaults use an empty SID and the real body length, so a
    // Content-Length line is present even for an empty body.
    if (call.headers.empty()) call.headers = libraryHeaders("", call.body.size());
    // This only removes Content-Length when the list is in libraryHeaders order. Without that line
    // and without a POSTFIELDSIZE, libcurl frames the POST body with chunked encoding.
    if (call.chunked) call.headers.erase(call.headers.begin() + 5);  // no Content-Length line
    for (const auto& h : call.headers) list = curl_slist_append(list, h.c_str());
    std::string pending = call.body;
    // collect() receives this pair, so it can reach both the result it fills and the call's
    // received counter.
    std::pair<CurlResult*, CurlCall*> sink(&result, &call);
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    // A custom method string makes GET or any other verb use the same code path; for POST it
    // matches what CURLOPT_POST would send.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Keeps libcurl from using signals for timeouts, which matters because several tests call
    // perform() from a separate thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The whole transfer is capped at 60 seconds, so a held answer that is never cut short still
    // ends the client.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // The body is streamed through readBody for every POST, including one with an empty body, and
    // for any other method that carries a body.
    if (call.method == "POST" || !call.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &pending);
        // A known size makes libcurl send Content-Length framing; chunked calls skip it so the
        // size stays unknown.
        if (!call.chunked) curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)call.body.size());
    }
    // An empty caFile leaves libcurl's default trust store in place; the TLS tests rely on that
    // store not knowing the test authority.
    if (!call.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, call.caFile.c_str());
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) result.contentType = type;
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return result;
}

// --- A raw client that sends exact bytes ---

struct RawResult {
    // This can hold several response blocks, such as interim 1xx answers before the final one.
    std::string text;  // every byte received until the final answer was complete or the peer closed
    // Remains 0 if no complete final head arrived before the deadline or the close.
    int status = 0;    // of the final (non-1xx) block
    std::string body;
};

using testsupport::kNoSocket;
using testsupport::socket_t;

// A connected socket to 127.0.0.1:port, or kNoSocket.
socket_t rawConnect(uint16_t port) {
    // Builds a loopback IPv4 address in network byte order; a failed open or connect yields
    // kNoSocket.
    socket_t fd = testsupport::openSocket(AF_INET);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd == kNoSocket || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        testsupport::closeSocket(fd);
        return kNoSocket;
    }
    return fd;
}

// Sends bytes on a connection and reads until the final answer is complete or the peer closes.
RawResult rawExchangeOn(socket_t fd, const std::string& bytes) {
    // A kNoSocket input gives an empty result with status 0, which makes the caller's status
    // expectation fail visibly.
    RawResult result;
    if (fd == kNoSocket) return result;
    testsupport::sendSome(fd, bytes.data(), bytes.size());
    // One deadline covers the whole exchange, so several slow reads together cannot go past
    // kWaitMs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        // Complete when the final block's head and Content-Length bytes are in.
        size_t start = 0;
        // Each loop pass walks the response blocks seen so far and skips interim ones. For
        // example, with "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length:
        // 2\r\n\r\n{}", the first block gives 100 and start moves 4 bytes past its blank line. The
        // second gives 200, and the answer is complete once 2 body bytes follow.
        for (;;) {
            size_t end = result.text.find("\r\n\r\n", start);
            if (end == std::string::npos) break;
            // Reads the three status digits that follow the 9-character "HTTP/1.1 " prefix at the
            // start of the block.
            int status = std::atoi(result.text.substr(start + 9, 3).c_str());
            if (status >= 200) {
                result.status = status;
                std::string head = result.text.substr(start, end - start);
                size_t at = head.find("Content-Length: ");
                // The 16 skipped characters are "Content-Length: "; stoul stops at the following
                // "\r". The search matches only this exact casing, and without the line the body
                // length counts as 0.
                size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
                // If the promised body has not all arrived, the scan stops and more bytes are
                // read, then the scan restarts from the first block.
                if (result.text.size() >= end + 4 + length) {
                    result.body = result.text.substr(end + 4, length);
                    return result;
                }
                break;
            }
            start = end + 4;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        // The loop ends with whatever was collected when the deadline passes, when the poll times
        // out or fails, or when the peer closes.
        if (left <= 0 || testsupport::pollSocket(fd, POLLIN, left) <= 0) break;
        char buf[4096];
        long n = testsupport::recvSome(fd, buf, sizeof buf);
        if (n <= 0) break;
        result.text.append(buf, static_cast<size_t>(n));
    }
    return result;
}

// Uses one fresh connection per exchange and closes it afterwards, so each strict-check case
// yields exactly one recorded request.
RawResult rawExchange(uint16_t port, const std::string& bytes) {
    socket_t fd = rawConnect(port);
    RawResult result = rawExchangeOn(fd, bytes);
    testsupport::closeSocket(fd);
    return result;
}

// A request head with the library's lines; `replace` swaps lines by name ("" value drops the
// line, a value of "<empty>" keeps the name with an empty value).
std::string rawRequest(const std::string& method, const std::string& path, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& replace = {}) {
    // These defaults mirror libraryHeaders but add Host and carry empty SID and AID values;
    // Content-Length always counts the body passed in, even if it is replaced later.
    std::vector<std::pair<std::string, std::string>> lines = {
        {"Host", "127.0.0.1"},
        {"Content-Type", "application/json"},
        {"User-Agent", "drivenet-test/1.0"},
        {"X-KOVA_BID", "bid-1"},
        {"Cookie", "SID=; AID=; BID=bid-1;"},
        {"x-quanterra-pca-info", localTime()},
        {"Content-Length", std::to_string(body.size())}};
    // A replaced name keeps its place in the list, while a name not in the defaults is appended
    // after Content-Length. For example, {"Transfer-Encoding","chunked"} goes at the end, and
    // {"Content-Length",""} drops that line when the text is built.
    for (const auto& r : replace) {
        bool found = false;
        for (auto& line : lines)
            if (line.first == r.first) {
                line.second = r.second;
                found = true;
            }
        if (!found) lines.push_back(r);
    }
    std::string text = method + " " + path + " HTTP/1.1\r\n";
    for (const auto& line : lines) {
        if (line.second.empty()) continue;
        // "<empty>" gives "Name:" with nothing after the colon; any other value is written after a
        // single space.
        text += line.first + ":" + (line.second == "<empty>" ? "" : " " + line.second) + "\r\n";
    }
    // The body follows the blank line exactly as given, so a caller can send more or fewer bytes
    // than Content-Length announces.
    return text + "\r\n" + body;
}

// Each test gets a fresh running service with four test endpoints. /status/1/get is not registered
// here yet is answered, so it comes with the service itself.
class DriveSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        Service::Options options;
        // Keeps the short-body case quick, since its refusal only comes after this wait.
        options.bodyTimeoutMs = 500;  // only how long a short body is waited for
        service = std::make_unique<Service>(options);
        // The fixed name, count, flag and list members are what the WrongTypes fault test expects
        // to see with their types changed.
        service->addEndpoint("POST", "/test/json", EndpointOptions{BodyKind::Json, false},
                             [](const Request& r) {
                                 Json::Value extra;
                                 extra["echo"] = r.json;
                                 extra["name"] = "item";
                                 extra["count"] = 3;
                                 extra["flag"] = true;
                                 extra["list"] = Json::Value(Json::arrayValue);
                                 return Reply::ok(extra);
                             });
        service->addEndpoint("POST", "/test/form", EndpointOptions{BodyKind::Form, false},
                             [](const Request& r) {
                                 Json::Value extra;
                                 extra["user"] = r.formField("user");
                                 return Reply::ok(extra);
                             });
        // This is the only endpoint registered with the second option set; the session test shows
        // it answers 401 "not signed in" until a live SID arrives in the Cookie line.
        service->addEndpoint("POST", "/test/session", EndpointOptions{BodyKind::None, true},
                             [](const Request& r) {
                                 Json::Value extra;
                                 extra["userId"] = r.userId;
                                 return Reply::ok(extra);
                             });
        // The path is a regular expression; its two capture groups come back in order through
        // Request::matches, for example "/test/item/42/rev/7" gives "42" and "7".
        service->addEndpoint("GET", "/test/item/([0-9]+)/rev/([0-9]+)",
                             EndpointOptions{BodyKind::None, false}, [](const Request& r) {
                                 Json::Value extra;
                                 extra["id"] = r.matches.at(0);
                                 extra["rev"] = r.matches.at(1);
                                 return Reply::ok(extra);
                             });
        // A failed start stops SetUp, so no test body runs against a service that is not
        // listening.
        ASSERT_TRUE(service->start());
    }

    // Reads the base URL at call time, so it follows a changed port after a restart.
    std::string url(const std::string& path) const { return service->baseUrl() + path; }

    std::unique_ptr<Service> service;
};

}  // namespace

TEST_F(DriveSimTest, WellFormedRequestIsAnsweredAndRecordedWithItsHeaders) {
    // Sets the times the status endpoint reports; the test then checks they come back as integers.
    auto drivesimStatus = service->extension<drivesim::ServerStatus>();
    drivesimStatus->startTime = 1234;
    drivesimStatus->endTime = 5678;
    CurlCall call;
    call.url = url("/status/1/get?probe=1");
    CurlResult result = perform(call);
    ASSERT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.status, 200);
    Json::Value root = parseJson(result.body);
    EXPECT_EQ(root["resultCode"], 0);
    EXPECT_EQ(root["resultMsg"], "success");
    EXPECT_TRUE(root["startTime"].isInt());
    EXPECT_EQ(root["startTime"], 1234);
    EXPECT_EQ(root["endTime"], 5678);

    // The query string is recorded apart from the path, so the log is searched by the bare path.
    auto recorded = service->requestsTo("/status/1/get");
    ASSERT_EQ(recorded.size(), 1u);
    const Request& r = recorded[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.query, "probe=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.refusal, "");
    EXPECT_EQ(r.body, "");
    // The lines we sent, names as sent, sorted by name without regard to case (libcurl adds Host
    // and Accept of its own). The order on the wire is seen through a RawServer (engine tests).
    std::vector<std::string> names;
    for (const auto& h : r.headers)
        if (h.first != "Host" && h.first != "Accept") names.push_back(h.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Cookie", "User-Agent",
                                               "X-KOVA_BID", "x-quanterra-pca-info"}));
    // The header lookup ignores case, while the cookies map is keyed by name; the SID entry exists
    // with an empty value.
    EXPECT_EQ(r.header("cookie"), "SID=; AID=aid-1; BID=bid-1;");
    EXPECT_EQ(r.cookies.at("SID"), "");
    EXPECT_EQ(r.cookies.at("AID"), "aid-1");
    EXPECT_EQ(r.cookies.at("BID"), "bid-1");
    EXPECT_FALSE(r.hasHeader("Expect"));
    // rawHead keeps the request line as sent, query included.
    EXPECT_EQ(r.rawHead.rfind("POST /status/1/get?probe=1 HTTP/1.1\r\n", 0), 0u);
}

TEST_F(DriveSimTest, JsonAndFormBodiesReachTheEndpoint) {
    CurlCall json;
    json.url = url("/test/json");
    // A multi-line body with spaces checks that the exact bytes are recorded and still parsed as a
    // JSON object.
    json.body = "{\n   \"name\" : \"a b\",\n   \"size\" : 5\n}\n";
    json.headers = libraryHeaders("", json.body.size());
    CurlResult result = perform(json);
    ASSERT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(parseJson(result.body)["echo"]["name"], "a b");
    auto r = service->requestsTo("/test/json").at(0);
    EXPECT_TRUE(r.jsonValid);
    EXPECT_EQ(r.json["size"], 5);
    EXPECT_EQ(r.body, json.body);

    CurlCall form;
    form.url = url("/test/form");
    form.body = "user=a%40b.example&password=x+y";
    form.headers = libraryHeaders("", form.body.size(), "application/x-www-form-urlencoded");
    result = perform(form);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(parseJson(result.body)["user"], "a@b.example");
    EXPECT_EQ(service->requestsTo("/test/form").at(0).formField("password"), "x y");
}

TEST_F(DriveSimTest, RegexEndpointPassesItsGroups) {
    CurlCall call;
    call.url = url("/test/item/42/rev/7");
    call.method = "GET";
    CurlResult result = perform(call);
    EXPECT_EQ(result.status, 200);
    Json::Value root = parseJson(result.body);
    EXPECT_EQ(root["id"], "42");
    EXPECT_EQ(root["rev"], "7");
}

// Every check refuses its malformed request with the right status and a readable reason, which
// is also recorded.
TEST_F(DriveSimTest, StrictChecksRefuseMalformedRequests) {
    struct Case {
        const char* name;
        std::string request;
        int status;
        const char* reason;  // part of the answer's text ("" for accepted requests)
    };
    const std::string json = "{\"a\":1}";
    // Each case is one whole request sent on its own connection, the expected status, and a piece
    // of text that both the answer body and the recorded refusal must contain. Cases with status
    // 200 show which departures the checks tolerate, such as missing identity lines or empty
    // cookie values.
    const Case cases[] = {
        {"well formed, no body", rawRequest("POST", "/status/1/get", ""), 200, ""},
        {"well formed, JSON body", rawRequest("POST", "/test/json", json), 200, ""},
        {"JSON endpoint, empty body", rawRequest("POST", "/test/json", ""), 200, ""},
        {"identity lines absent",
         rawRequest("POST", "/status/1/get", "", {{"User-Agent", ""}, {"X-KOVA_BID", ""}}), 200, ""},
        {"empty cookie values", rawRequest("POST", "/status/1/get", "", {{"Cookie", "SID=; AID=; BID=;"}}),
         200, ""},
        {"no Cookie", rawRequest("POST", "/status/1/get", "", {{"Cookie", ""}}), 400,
         "Cookie header missing"},
        {"cookie without blanks", rawRequest("POST", "/status/1/get", "", {{"Cookie", "SID=a;AID=b;BID=c;"}}),
         400, "Cookie header is not of the form"},
        {"cookie without last semicolon",
         rawRequest("POST", "/status/1/get", "", {{"Cookie", "SID=; AID=; BID="}}), 400,
         "Cookie header is not of the form"},
        {"cookie in another order",
         rawRequest("POST", "/status/1/get", "", {{"Cookie", "AID=; SID=; BID=;"}}), 400,
         "Cookie header is not of the form"},
        {"no time line", rawRequest("POST", "/status/1/get", "", {{"x-quanterra-pca-info", ""}}), 400,
         "x-quanterra-pca-info header missing"},
        {"time with slashes",
         rawRequest("POST", "/status/1/get", "", {{"x-quanterra-pca-info", "2024/01/02 03:04:05"}}), 400,
         "not a local time"},
        {"month 13",
         rawRequest("POST", "/status/1/get", "", {{"x-quanterra-pca-info", "2024-13-02 03:04:05"}}), 400,
         "not a local time"},
        // The HTTP layer drops a header line with an empty value, so these arrive as absent lines;
        // the check itself is exercised directly in IdentityLinesPresentButEmptyAreRefused.
        {"empty User-Agent", rawRequest("POST", "/status/1/get", "", {{"User-Agent", "<empty>"}}), 200, ""},
        {"empty X-KOVA_BID", rawRequest("POST", "/status/1/get", "", {{"X-KOVA_BID", "<empty>"}}), 200, ""},
        {"no Content-Length", rawRequest("POST", "/status/1/get", "", {{"Content-Length", ""}}), 400,
         "Content-Length header missing"},
        {"Content-Length not a number", rawRequest("POST", "/status/1/get", "", {{"Content-Length", "zero"}}),
         400, "not a decimal number"},
        {"fewer body bytes than promised", rawRequest("POST", "/test/json", json, {{"Content-Length", "20"}}),
         400, "Content-Length: 20 promised, but only 7 bytes of body arrived"},
        {"GET announcing a body to an endpoint that takes none",
         rawRequest("GET", "/test/item/1/rev/2", "", {{"Content-Length", "12"}}), 400,
         "takes no body, but Content-Length: 12 announces one"},
        {"chunked body",
         rawRequest("POST", "/test/json", "7\r\n" + json + "\r\n0\r\n\r\n",
                    {{"Content-Length", ""}, {"Transfer-Encoding", "chunked"}}),
         400, "Transfer-Encoding: chunked is refused"},
        {"unknown path", rawRequest("POST", "/no/such/path", ""), 404, "no endpoint POST /no/such/path"},
        {"wrong method", rawRequest("GET", "/status/1/get", ""), 405, "method GET is not allowed"},
        {"body that is not JSON", rawRequest("POST", "/test/json", "name=x"), 400,
         "body is not a JSON object"},
        {"JSON array body", rawRequest("POST", "/test/json", "[1,2]"), 400, "body is not a JSON object"},
        {"JSON with trailing text", rawRequest("POST", "/test/json", "{} {}"), 400,
         "body is not a JSON object"},
        {"JSON as form",
         rawRequest("POST", "/test/json", json, {{"Content-Type", "application/x-www-form-urlencoded"}}), 400,
         "Content-Type must be application/json"},
        {"JSON without content type", rawRequest("POST", "/test/json", json, {{"Content-Type", ""}}), 400,
         "Content-Type must be application/json"},
        {"form as JSON", rawRequest("POST", "/test/form", "user=x"), 400,
         "Content-Type must be application/x-www-form-urlencoded"},
        {"body where none is taken", rawRequest("POST", "/status/1/get", json), 400,
         "takes no body, but 7 bytes"},
        {"malformed request line", "POST /status/1/get\r\nHost: x\r\n\r\n", 400, "malformed request line"},
    };
    // The log is cleared before each case, so exactly one record must follow each exchange,
    // accepted or refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clearRequests();
        RawResult result = rawExchange(service->port(), c.request);
        EXPECT_EQ(result.status, c.status) << result.text;
        auto recorded = service->requests();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(recorded[0].refusal, "");
        } else {
            // An accepted case has an empty reason, so the text search is done only for refusals.
            EXPECT_NE(result.body.find(c.reason), std::string::npos) << result.body;
            EXPECT_NE(recorded[0].refusal.find(c.reason), std::string::npos) << recorded[0].refusal;
        }
    }
    // Two Content-Length lines.
    std::string twice = rawRequest("POST", "/status/1/get", "");
    // The body is empty, so the text ends with the blank line "\r\n\r\n"; inserting 2 bytes before
    // the end places a second Content-Length line just before that blank line.
    twice.insert(twice.size() - 2, "Content-Length: 0\r\n");
    RawResult result = rawExchange(service->port(), twice);
    EXPECT_EQ(result.status, 400);
    EXPECT_NE(result.body.find("more than one Content-Length"), std::string::npos);
}

// An identity line that is present but empty is refused. The HTTP layer drops such lines before
// the service sees them, so the check is run on a request as the service would build it.
TEST(DriveSimChecks, IdentityLinesPresentButEmptyAreRefused) {
    // A hand-built Request with the Cookie and time lines and no identity lines, which common()
    // accepts with an empty reason.
    Request request;
    request.headers = {{"Cookie", "SID=; AID=; BID=;"}, {"x-quanterra-pca-info", localTime()}};
    EXPECT_EQ(drivesim::checks::common(request), "");
    for (const char* name : {"User-Agent", "X-KOVA_BID"}) {
        SCOPED_TRACE(name);
        Request empty = request;
        // An empty value can only be built directly, because the HTTP layer never passes one
        // through.
        empty.headers.emplace_back(name, "");
        EXPECT_EQ(drivesim::checks::common(empty), std::string(name) + " header is present but empty");
        Request twice = request;
        twice.headers.emplace_back(name, "a");
        twice.headers.emplace_back(name, "b");
        EXPECT_EQ(drivesim::checks::common(twice), std::string("more than one ") + name + " header");
    }
}

// Bytes beyond Content-Length are not taken as body (they would start the next request; the
// HTTP layer does not serve requests sent ahead of an answer, so only the first is seen).
TEST_F(DriveSimTest, BytesBeyondContentLengthAreNotBody) {
    const std::string json = "{\"a\":1}";
    // Content-Length 7 covers exactly {"a":1}; the trailing "xyz" must not reach the endpoint.
    RawResult result = rawExchange(service->port(),
                                   rawRequest("POST", "/test/json", json + "xyz", {{"Content-Length", "7"}}));
    EXPECT_EQ(result.status, 200) << result.text;
    EXPECT_EQ(parseJson(result.body)["echo"]["a"], 1);
    const std::vector<Request> recorded = service->requestsTo("/test/json");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].body, json);
    EXPECT_EQ(recorded[0].header("Content-Length"), "7");
    EXPECT_EQ(recorded[0].status, 200);
}

TEST_F(DriveSimTest, ChunkedBodyFromLibcurlIsRefused) {
    CurlCall call;
    call.url = url("/test/json");
    call.body = "{\"a\":1}";
    call.chunked = true;
    CurlResult result = perform(call);
    ASSERT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.status, 400);
    EXPECT_NE(result.body.find("Transfer-Encoding: chunked is refused"), std::string::npos) << result.body;
    // The refused chunked request is still counted in the log for its path.
    EXPECT_EQ(service->countRequests("/test/json"), 1u);
}

TEST_F(DriveSimTest, KeptAliveConnectionServesSeveralRequests) {
    // One request after the other on one connection (requests sent ahead of an answer are not
    // served: the HTTP layer does not pipeline).
    socket_t fd = rawConnect(service->port());
    ASSERT_NE(fd, kNoSocket);
    // Both exchanges use the same socket and the second is sent only after the first answer is
    // complete; the second asks the service to close afterwards.
    RawResult first = rawExchangeOn(fd, rawRequest("POST", "/status/1/get", ""));
    RawResult second = rawExchangeOn(fd, rawRequest("POST", "/test/json", "{}", {{"Connection", "close"}}));
    testsupport::closeSocket(fd);
    EXPECT_EQ(first.status, 200) << first.text;
    EXPECT_EQ(parseJson(first.body)["resultCode"], 0);
    EXPECT_EQ(second.status, 200) << second.text;
    EXPECT_EQ(parseJson(second.body)["echo"], Json::Value(Json::objectValue));
    // The wait covers the log being written after the answer has been read.
    ASSERT_TRUE(service->waitForRequests("/test/json", 1, kWaitMs));
    EXPECT_EQ(service->countRequests("/status/1/get"), 1u);
    EXPECT_EQ(service->requestsTo("/test/json").at(0).status, 200);
}

TEST_F(DriveSimTest, CannedReplyServesItsCountThenTheEndpointAgain) {
    // The canned reply is used for the next two requests and then the real endpoint answers again,
    // giving codes 7, 7, 0.
    service->setReply("/status/1/get", Reply::result(7, "canned"), 2);
    CurlCall call;
    call.url = url("/status/1/get");
    std::vector<int> codes;
    for (int i = 0; i < 3; ++i) codes.push_back(parseJson(perform(call).body)["resultCode"].asInt());
    EXPECT_EQ(codes, (std::vector<int>{7, 7, 0}));

    // With no count the canned reply stays until clearFaults(), which clears canned replies as
    // well as faults.
    service->setReply("/status/1/get", Reply::result(9, "until cleared"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(parseJson(perform(call).body)["resultCode"], 9);
    service->clearFaults();
    EXPECT_EQ(parseJson(perform(call).body)["resultCode"], 0);
}

TEST_F(DriveSimTest, CannedReplyAnswersAPathWithoutEndpoint) {
    Reply reply = Reply::ok();
    // Extra headers on a canned reply are sent along with it.
    reply.headers.push_back({"Set-Cookie", "SID=abc; Path=/"});
    // A canned reply can serve a path with no endpoint; once its single use is spent, the path
    // answers 404.
    service->setReply("/api/1/made/up", reply, 1);
    CurlCall call;
    call.url = url("/api/1/made/up");
    CurlResult result = perform(call);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(parseJson(result.body)["resultMsg"], "success");
    EXPECT_EQ(perform(call).status, 404);
}

TEST_F(DriveSimTest, FaultsChangeTheAnswer) {
    struct Case {
        const char* name;
        Fault fault;
        std::function<void(const CurlResult&)> check;
    };
    // Builds a one-request fault of the given kind; the status is used only by kinds that send a
    // status.
    auto fault = [](Fault::Kind kind, int status = 500) {
        Fault f;
        f.kind = kind;
        f.status = status;
        return f;
    };
    const Case cases[] = {
        {"status", fault(Fault::Kind::Status, 503),
         [](const CurlResult& r) {
             EXPECT_EQ(r.status, 503);
             EXPECT_EQ(r.body, "");
         }},
        {"not JSON", fault(Fault::Kind::NonJson),
         [](const CurlResult& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_FALSE(parseJson(r.body).isObject());
             EXPECT_FALSE(r.body.empty());
         }},
        {"array", fault(Fault::Kind::JsonArray),
         [](const CurlResult& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_TRUE(parseJson(r.body).isArray());
             EXPECT_EQ(parseJson(r.body).size(), 2u);
         }},
        {"wrong types", fault(Fault::Kind::WrongTypes),
         [](const CurlResult& r) {
             EXPECT_EQ(r.status, 200);
             Json::Value root = parseJson(r.body);
             EXPECT_TRUE(root["resultCode"].isString());
             EXPECT_TRUE(root["resultMsg"].isInt());
             EXPECT_TRUE(root["name"].isInt());
             EXPECT_TRUE(root["count"].isString());
             EXPECT_TRUE(root["flag"].isString());
             EXPECT_TRUE(root["list"].isObject());
             EXPECT_TRUE(root["echo"].isArray());
         }},
        {"wrong content type", fault(Fault::Kind::WrongContentType),
         [](const CurlResult& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_EQ(r.contentType, "text/plain");
             EXPECT_EQ(parseJson(r.body)["resultCode"], 0);
         }},
        {"truncated body", fault(Fault::Kind::TruncateBody),
         [](const CurlResult& r) {
             // The truncated answer sends fewer body bytes than it announces, which libcurl
             // reports as a partial file after keeping what arrived.
             EXPECT_EQ(r.code, CURLE_PARTIAL_FILE);
             EXPECT_FALSE(r.body.empty());
         }},
    };
    CurlCall call;
    call.url = url("/test/json");
    call.body = "{}";
    // An explicit 2-byte Content-Length for the "{}" body, as the default list would produce.
    call.headers = libraryHeaders("", 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->injectFault("/test/json", c.fault);
        c.check(perform(call));
        // Another request straight after checks that each injected fault is used up by one
        // request.
        CurlResult normal = perform(call);  // the fault was for one request only
        EXPECT_EQ(normal.code, CURLE_OK);
        EXPECT_EQ(normal.status, 200);
        EXPECT_EQ(parseJson(normal.body)["resultCode"], 0);
    }
}

TEST_F(DriveSimTest, FaultsQueueAndCountDown) {
    Fault first;
    first.status = 500;
    // A count of 2 makes this fault apply to two requests before the next queued fault takes
    // effect; the second fault, with the default count, applies once, so the statuses are 500,
    // 500, 502, 200.
    first.count = 2;
    Fault second;
    second.status = 502;
    service->injectFault("/status/1/get", first);
    service->injectFault("/status/1/get", second);
    CurlCall call;
    call.url = url("/status/1/get");
    std::vector<long> statuses;
    for (int i = 0; i < 4; ++i) statuses.push_back(perform(call).status);
    EXPECT_EQ(statuses, (std::vector<long>{500, 500, 502, 200}));

    Fault always;
    // A count of -1 keeps the fault until clearFaults().
    always.count = -1;
    always.status = 503;
    service->injectFault("/status/1/get", always);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(perform(call).status, 503);
    service->clearFaults();
    EXPECT_EQ(perform(call).status, 200);
}

TEST_F(DriveSimTest, RefusedRequestDoesNotUseTheFault) {
    Fault fault;
    fault.status = 500;
    service->injectFault("/status/1/get", fault);
    // The missing Cookie line is refused with 400 before the fault queue is consulted, so the
    // fault stays queued for the next well-formed request.
    EXPECT_EQ(rawExchange(service->port(), rawRequest("POST", "/status/1/get", "", {{"Cookie", ""}})).status,
              400);
    CurlCall call;
    call.url = url("/status/1/get");
    EXPECT_EQ(perform(call).status, 500);
}

// A client runs on a thread; the answer is held (delay) or cut (stall) until the service stops.
TEST_F(DriveSimTest, DelayAndStallHoldTheAnswerUntilStop) {
    // The service is started at the top of each pass. On the first pass it is already running,
    // which start() accepts; on the second it is a restart after the stop that ended the first
    // pass.
    for (Fault::Kind kind : {Fault::Kind::Delay, Fault::Kind::StallMidBody}) {
        SCOPED_TRACE(kind == Fault::Kind::Delay ? "delay" : "stall");
        ASSERT_TRUE(service->start());
        service->clearRequests();
        Fault fault;
        fault.kind = kind;
        // Ten minutes is far beyond any wait here, so only stop() can end the held answer.
        fault.delayMs = 600000;
        service->injectFault("/test/json", fault);
        std::atomic<size_t> received{0};
        std::atomic<bool> done{false};
        CurlResult result;
        std::thread client([&] {
            CurlCall call;
            call.url = url("/test/json");
            call.body = "{}";
            call.headers = libraryHeaders("", 2);
            call.received = &received;
            result = perform(call);
            done = true;
        });
        // Once the request is logged, the service is holding it, so the client must still be
        // waiting.
        ASSERT_TRUE(service->waitForRequests("/test/json", 1, kWaitMs));
        if (kind == Fault::Kind::StallMidBody) {
            // At most kWaitMs / 10 steps of 10 ms each, about 20 seconds, for the first half of
            // the body to arrive.
            for (int i = 0; i < kWaitMs / 10 && received.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_GT(received.load(), 0u);
        }
        EXPECT_FALSE(done.load());
        service->stop();  // cuts the wait short
        client.join();
        EXPECT_NE(result.code, CURLE_OK);
        if (kind == Fault::Kind::StallMidBody) {
            EXPECT_EQ(result.code, CURLE_PARTIAL_FILE);
            EXPECT_EQ(result.body.size(), received.load());
            // Half of a JSON object does not parse as an object, so this shows the body really was
            // cut.
            EXPECT_FALSE(parseJson(result.body).isObject());  // only the first half arrived
        }
    }
}

TEST_F(DriveSimTest, SessionEndpointNeedsALiveSession) {
    CurlCall call;
    call.url = url("/test/session");
    CurlResult result = perform(call);
    EXPECT_EQ(result.status, 401);
    Json::Value root = parseJson(result.body);
    EXPECT_EQ(root["resultCode"], 401);
    EXPECT_EQ(root["resultMsg"], "not signed in");
    EXPECT_EQ(root["logoutType"], 1);

    std::string aid;
    std::string sid = service->createSession("user-7", &aid);
    // A new SID is 32 characters long and each createSession call gives a different one, even for
    // the same user.
    EXPECT_EQ(sid.size(), 32u);
    EXPECT_FALSE(aid.empty());
    EXPECT_NE(service->createSession("user-7"), sid);
    std::string who;
    EXPECT_TRUE(service->sessionUser(sid, &who));
    EXPECT_EQ(who, "user-7");

    // The SID goes into the Cookie line, which is where the session endpoint looks for it.
    call.headers = libraryHeaders(sid);
    result = perform(call);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(parseJson(result.body)["userId"], "user-7");
    EXPECT_EQ(service->requestsTo("/test/session").back().userId, "user-7");

    call.headers = libraryHeaders("not-a-session");
    EXPECT_EQ(perform(call).status, 401);
    service->dropSession(sid);
    call.headers = libraryHeaders(sid);
    EXPECT_EQ(perform(call).status, 401);
    // A dropped session cannot be looked up, and a null output pointer is accepted.
    EXPECT_FALSE(service->sessionUser(sid, nullptr));
    EXPECT_EQ(service->requestsTo("/test/session").back().refusal, "not signed in");
}

// The account endpoints of a signed-in session check the body first (400 with the reason), then
// the session's account: one that is gone gets the result 2001 "unknown account", whatever the
// body asks for (even a modification type the service does not know).
TEST_F(DriveSimTest, AccountEndpointsCheckTheBodyThenTheAccount) {
    struct Case {
        const char* path;
        const char* good;    // a body that passes the checks ("" for an endpoint without a body)
        const char* bad;     // one that fails them (nullptr: none)
        const char* reason;  // the 400 answer's text
    };
    const Case cases[] = {
        {"/api/1/account/updatedevicename", R"({"deviceName":"PC"})", R"({"deviceName":""})",
         "body member \"deviceName\" must be a non-empty string"},
        {"/api/1/account/devicelist", R"({"isGrouping":true})", R"({"isGrouping":"yes"})",
         "body member \"isGrouping\" must be a boolean"},
        {"/api/1/account/disconnectdevices", R"({"deviceIds":["d1"]})", R"({"deviceIds":[1]})",
         "body member \"deviceIds\" must be an array of strings"},
        {"/api/1/account/modifyinfo", R"({"type":"LOCALE","locale":"de_DE"})", R"({"type":"LOCALE"})",
         "body member \"locale\" is missing (must be a non-empty string)"},
        {"/api/1/account/modifyinfo", R"({"type":"NICKNAME"})", R"({"type":""})",
         "body member \"type\" must be a non-empty string"},
        {"/api/1/account/userinfo", R"({"portrait":false})", R"({"portrait":false,"manufacturerId":""})",
         "body member \"manufacturerId\" must not be sent empty"},
        {"/api/2/account/userinfo/simple", "", nullptr, ""},
        {"/api/2/account/conditions/agree", R"({"type":1,"device":2})", R"({"type":1})",
         "body member \"device\" is missing (must be an integer)"},
        {"/api/2/account/conditions/agree/status", R"({"type":1,"device":2})", R"({"device":2,"type":"1"})",
         "body member \"type\" must be an integer"},
    };
    // The session's user has no account, so every body that passes the checks gets result 2001
    // "unknown account" with status 200.
    const std::string sid = service->createSession("U-gone");
    auto post = [&](const char* path, const std::string& body) {
        CurlCall call;
        call.url = url(path);
        call.body = body;
        call.headers = libraryHeaders(sid, body.size());
        return perform(call);
    };
    const Json::Value unknownAccount = parseJson(R"({"resultCode":2001,"resultMsg":"unknown account"})");
    for (const Case& c : cases) {
        // The trace prints the good body ("" for the body-less endpoint) so a failing case is easy
        // to find.
        SCOPED_TRACE(std::string(c.path) + " " + c.good);
        const CurlResult good = post(c.path, c.good);
        ASSERT_EQ(good.code, CURLE_OK);
        EXPECT_EQ(good.status, 200);
        EXPECT_EQ(parseJson(good.body), unknownAccount);
        if (!c.bad) continue;
        const CurlResult bad = post(c.path, c.bad);
        EXPECT_EQ(bad.status, 400);
        // A refusal body is compared as exact text, not as JSON.
        EXPECT_EQ(bad.body, c.reason);
    }
}

TEST_F(DriveSimTest, StartAndStopAreIdempotentAndRestartable) {
    // Calling start() again on a running service returns true and keeps the port.
    EXPECT_TRUE(service->start());  // already running: nothing changes
    uint16_t first = service->port();
    EXPECT_NE(first, 0);
    // An idle kept-alive connection and a half-sent request must not hold up the stop.
    socket_t idle = testsupport::openSocket(AF_INET);
    socket_t half = testsupport::openSocket(AF_INET);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(first);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(connect(half, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The header block never ends, so the service is left reading a request that will not finish.
    std::string partial = "POST /status/1/get HTTP/1.1\r\nHost: x\r\n";
    testsupport::sendSome(half, partial.data(), partial.size());
    service->stop();
    // A second stop() on a stopped service is accepted.
    service->stop();
    testsupport::closeSocket(idle);
    testsupport::closeSocket(half);
    CurlCall call;
    // baseUrl() still names the old port, which no longer accepts connections.
    call.url = service->baseUrl() + "/status/1/get";
    EXPECT_EQ(perform(call).code, CURLE_COULDNT_CONNECT);

    ASSERT_TRUE(service->start());
    // The URL is rebuilt after the restart, because the new port may differ from the first.
    call.url = url("/status/1/get");
    EXPECT_EQ(perform(call).status, 200);
}

TEST_F(DriveSimTest, ConnectionsBeyondTheLimitWaitForASlot) {
    // Take every worker and every queue place with idle connections (more than both together,
    // so the accepting side has to wait as well); a request made meanwhile is served once they
    // go, never dropped. Connects are non-blocking: those beyond the listen backlog stay pending.
    std::vector<socket_t> idle;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(service->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // 120 connections are meant to exceed the workers and the queue together; non-blocking
    // connects let those beyond the backlog stay pending instead of holding up the loop.
    for (int i = 0; i < 120; ++i) {
        socket_t fd = testsupport::openSocket(AF_INET);
        ASSERT_NE(fd, kNoSocket);
        ASSERT_TRUE(testsupport::setNonBlocking(fd));
        int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        const int error = testsupport::lastSocketError();
        ASSERT_TRUE(rc == 0 || error == EINPROGRESS) << std::strerror(error);
        idle.push_back(fd);
    }
    CurlResult result;
    std::thread client([&] {
        CurlCall call;
        call.url = url("/status/1/get");
        result = perform(call);
    });
    // Closing the idle connections frees the slots while the client's request is waiting; it must
    // then be served rather than dropped.
    for (socket_t fd : idle) testsupport::closeSocket(fd);
    client.join();
    EXPECT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.status, 200);
}

TEST(DriveSimLoopback, ServesOnIpv6LoopbackWhenAvailable) {
    Service::Options options;
    options.host = "::1";
    Service service(options);
    // A failed start is taken as the host having no IPv6 loopback, so the test is skipped.
    if (!service.start()) GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_EQ(service.baseUrl(), "http://[::1]:" + std::to_string(service.port()));
    // The IPv6 address is put in brackets in both URLs, as URL syntax requires.
    EXPECT_EQ(service.hostUrlWithoutPort(), "http://[::1]");
    CurlCall call;
    call.url = service.baseUrl() + "/status/1/get";
    EXPECT_EQ(perform(call).status, 200);
}

TEST(DriveSimLoopback, RefusesToBindSomethingThatIsNotAnAddress) {
    Service::Options options;
    // The host is not resolved, so a name fails to start even if it would reach loopback.
    options.host = "localhost";  // only numeric loopback addresses
    Service service(options);
    EXPECT_FALSE(service.start());
}

class DriveSimTls : public ::testing::Test {
protected:
    // The key material is made once for the whole suite and kept in a directory that is removed in
    // TearDownTestSuite.
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir();
        std::string error;
        ASSERT_TRUE(drivesim::makeTestPKI(dir->path(), &error)) << error;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Chooses which pair of files to serve, stem.pem and stem.key, among those made in the suite
    // directory.
    static Service::Options tls(const std::string& stem) {
        Service::Options options;
        options.tls = true;
        options.certFile = dir->file(stem + ".pem");
        options.keyFile = dir->file(stem + ".key");
        return options;
    }
    static testsupport::TempDir* dir;
};
testsupport::TempDir* DriveSimTls::dir = nullptr;

TEST_F(DriveSimTls, WritesTheCertificatesAndKeepsKeysPrivate) {
    // Every file must begin with a PEM "-----BEGIN " marker.
    for (const char* name : {"ca.pem", "server.pem", "server.key", "wronghost.pem", "wronghost.key"}) {
        std::string text = testsupport::TempDir::readFile(dir->file(name));
        EXPECT_EQ(text.rfind("-----BEGIN ", 0), 0u) << name;
    }
    std::string access;
    // The private key file must be readable by its owner only; on failure, access describes the
    // permissions found.
    EXPECT_TRUE(testsupport::isOwnerOnly(dir->file("server.key"), &access)) << access;
}

TEST_F(DriveSimTls, VerifiesWithTheTestAuthorityOnly) {
    Service service(tls("server"));
    ASSERT_TRUE(service.start());
    EXPECT_EQ(service.baseUrl().rfind("https://127.0.0.1:", 0), 0u);
    CurlCall call;
    call.url = service.baseUrl() + "/status/1/get";
    call.caFile = dir->file("ca.pem");
    CurlResult trusted = perform(call);
    EXPECT_EQ(trusted.code, CURLE_OK);
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(parseJson(trusted.body)["resultCode"], 0);

    call.caFile.clear();  // the system's store does not know the test authority
    if (!testsupport::underWine())
        EXPECT_EQ(perform(call).code, CURLE_PEER_FAILED_VERIFICATION);
    else
        testsupport::noteLeftOut("the system store refuses the test authority",
                                 "wine's Schannel accepts any certificate without an authority file");
    testsupport::TempDir other;  // another throw-away authority
    std::string error;
    // A second authority under a nested path also shows that makeTestPKI creates the missing
    // directories.
    ASSERT_TRUE(drivesim::makeTestPKI(other.path() + "/nested/pki", &error)) << error;
    call.caFile = other.file("nested/pki/ca.pem");
    EXPECT_EQ(perform(call).code, CURLE_PEER_FAILED_VERIFICATION);

    // "localhost" is the name the server certificate is checked against here, so the connection
    // succeeds when the name reaches 127.0.0.1.
    call.url = "https://localhost:" + std::to_string(service.port()) + "/status/1/get";
    call.caFile = dir->file("ca.pem");
    CURLcode byName = perform(call).code;
    EXPECT_TRUE(byName == CURLE_OK || byName == CURLE_COULDNT_CONNECT)
        << byName;  // localhost may be ::1 only
    // Refused handshakes never become requests.
    EXPECT_EQ(service.countRequests("/status/1/get"), byName == CURLE_OK ? 2u : 1u);
}

TEST_F(DriveSimTls, WrongHostCertificateFailsVerification) {
    Service service(tls("wronghost"));
    ASSERT_TRUE(service.start());
    CurlCall call;
    call.url = service.baseUrl() + "/status/1/get";
    call.caFile = dir->file("ca.pem");
    // Because the handshake is refused, nothing reaches the request log.
    EXPECT_EQ(perform(call).code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(service.countRequests("/status/1/get"), 0u);
}

TEST_F(DriveSimTls, MissingKeyFailsToStart) {
    Service::Options options = tls("server");
    // The certificate exists but the key file does not, so start() must return false.
    options.keyFile = dir->file("absent.key");
    Service service(options);
    EXPECT_FALSE(service.start());
}

TEST(DriveSimRaw, ScriptsAnswerEachRequestAndRecordTheBytes) {
    RawServer raw;
    std::string body = "{\"resultCode\":0}";
    // Each inner list answers one request in turn. The first sends two interim 100 answers before
    // the real one, which libcurl skips over. The second promises 100 body bytes, sends 10 and
    // closes. The third does the same but resets the connection.
    raw.setScripts({
        {RawServer::send("HTTP/1.1 100 Continue\r\n\r\n"), RawServer::send("HTTP/1.1 100 Continue\r\n\r\n"),
         RawServer::send(RawServer::answer(200, body))},
        {RawServer::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"), RawServer::close()},
        {RawServer::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"), RawServer::reset()},
    });
    ASSERT_TRUE(raw.start());
    CurlCall call;
    call.url = raw.baseUrl() + "/api/1/x";
    call.body = "{}";
    // The explicit 2-byte Content-Length matches the "{}" body, which the request check below
    // expects after the blank line.
    call.headers = libraryHeaders("", 2);
    CurlResult first = perform(call);
    EXPECT_EQ(first.code, CURLE_OK);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, body);
    CurlResult second = perform(call);
    EXPECT_EQ(second.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(second.body, "0123456789");
    CurlResult third = perform(call);
    if (!testsupport::underWine())
        EXPECT_EQ(third.code, CURLE_RECV_ERROR);  // reset in the middle of the promised body
    else
        testsupport::noteLeftOut("a reset in the middle of the body is a receive error",
                                 "wine closes an abortively closed socket in order");

    auto requests = raw.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("POST /api/1/x HTTP/1.1\r\n", 0), 0u);
    // The last 6 bytes are the blank line and the 2-byte body, which shows the raw server records
    // the body along with the head.
    EXPECT_EQ(requests[0].substr(requests[0].size() - 6), "\r\n\r\n{}");
    // The close and the reset force later requests onto new connections, so at least two were
    // opened.
    EXPECT_GE(raw.connections(), 2u);
    raw.stop();
    raw.stop();
}

TEST(DriveSimRaw, PauseIsCutShortByStop) {
    RawServer raw;
    // The answer promises 4 bytes and sends "ab"; the pause is meant to be cut short by stop()
    // before "cd" is sent.
    raw.setScript({RawServer::send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab"),
                   RawServer::pause(600000), RawServer::send("cd")});
    ASSERT_TRUE(raw.start());
    std::atomic<size_t> received{0};
    CurlResult result;
    std::thread client([&] {
        CurlCall call;
        call.url = raw.baseUrl() + "/slow";
        call.received = &received;
        result = perform(call);
    });
    // Polls for up to about 20 seconds, until the first 2 bytes have reached the client.
    for (int i = 0; i < kWaitMs / 10 && received.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(received.load(), 2u);
    raw.stop();
    client.join();
    EXPECT_EQ(result.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(result.body, "ab");
}
