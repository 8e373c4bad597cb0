// The request engine end to end: real libcurl against the reference service on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <stdexcept>

#include "EngineFixture.h"
#include "NetworkAdaptor/Request/AccountRequests.h"
#include "NetworkAdaptor/Request/ServiceInfoRequests.h"
#include "support/Process.h"
#include "support/RequestRunner.h"
#include "support/TempDir.h"

using namespace enginetest;

namespace {

const int32_t kTestKind = 99;  // outside the catalogue: the test class supplies everything

// A request whose path, method and body the test chooses.
class CTestRequest : public CHTTPRequest {
public:
    CTestRequest(ST_NETWORK_EVENT* event, std::string path, bool get = false, std::string body = "")
        : CHTTPRequest(event), m_path(std::move(path)), m_get(get), m_body(std::move(body)) {}

    void makeURL(std::string& url) override { url = CNetworkInterface::getAPIHostURL() + m_path; }
    void makeRequestBody() override { setBodyText(m_body); }
    void setMethod() override { m_get ? useGet() : usePost(); }
    long getTimeout() override { return timeout; }
    bool isTimeoutInactivity() override { return inactivity; }
    size_t onResponseData(size_t size, size_t count, const char* data) override {
        if (throwOnData) throw std::runtime_error("parser broke");
        return CHTTPRequest::onResponseData(size, count, data);
    }
    void parseResponse(const Json::Value& root) override {
        CHTTPRequest::parseResponse(root);
        if (throwOnParse) throw std::runtime_error("unexpected member");
    }
    const std::string& responseBody() const { return responseText(); }

    long timeout = 180;
    bool inactivity = false;
    bool throwOnData = false;
    bool throwOnParse = false;

private:
    std::string m_path;
    bool m_get;
    std::string m_body;
};

using Runner = testsupport::RequestRunner;

// Header lines our library adds, in the order libcurl sent them (libcurl's own Host and Accept
// left out), from a request head as sent.
std::vector<std::string> ownHeaders(const std::string& head) {
    std::vector<std::string> out;
    size_t pos = head.find("\r\n");  // after the request line
    while (pos != std::string::npos) {
        pos += 2;
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        std::string line = head.substr(pos, end - pos);
        if (line.rfind("Host:", 0) != 0 && line.rfind("Accept:", 0) != 0) out.push_back(line);
        pos = end;
    }
    return out;
}

// Keeps the header block libcurl sent, which the library captures for its request log.
class CSentHeaders : public CGetServerStatusRequest {
public:
    using CGetServerStatusRequest::CGetServerStatusRequest;
    const std::string& sentHeader() const { return m_strRequestHeader; }
};

void hookUserAgent(std::string& v) { v = "TestAgent/1.0"; }
void hookSID(std::string& v) { v = "sid-secret-1"; }
void hookAID(std::string& v) { v = "aid-secret-2"; }
void hookBID(std::string& v) { v = "bid-7"; }

class EngineTest : public ServiceFixture {
protected:
    void addHoldEndpoint(const std::string& path, const Gate& gate, std::string payload = "") {
        service.addEndpoint("POST", path, drivesim::EndpointOptions{drivesim::BodyKind::Any, false},
                            [gate, payload](const drivesim::Request&) {
                                gate.wait();
                                Json::Value extra;
                                if (!payload.empty()) extra["blob"] = payload;
                                return drivesim::Reply::ok(extra);
                            });
    }
};

// ---- header list and body framing ---------------------------------------------------------

TEST_F(EngineTest, HeaderListWithAndWithoutHooks) {
    const std::regex time("x-quanterra-pca-info: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    struct Case {
        bool hooks;
        std::vector<std::string> expected;  // "TIME" stands for the time line
    };
    const Case cases[] = {
        {false, {"Content-Type: application/json", "Cookie: SID=; AID=; BID=;", "TIME", "Content-Length: 0"}},
        {true,
         {"Content-Type: application/json", "User-Agent: TestAgent/1.0", "X-KOVA_BID: bid-7",
          "Cookie: SID=sid-secret-1; AID=aid-secret-2; BID=bid-7;", "TIME", "Content-Length: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hooks ? "with hooks" : "without hooks");
        clearHooks();
        if (c.hooks) {
            CNetworkInterface::registerGetUserAgent(hookUserAgent);
            CNetworkInterface::registerGetSID(hookSID);
            CNetworkInterface::registerGetAID(hookAID);
            CNetworkInterface::registerGetBID(hookBID);
        }
        service.clearRequests();
        auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
        CSentHeaders request(event.get());
        request.startRequest();
        ASSERT_EQ(service.countRequests("/status/1/get"), 1u);
        const drivesim::Request got = service.requestsTo("/status/1/get")[0];
        EXPECT_EQ(got.method, "POST");
        // The service sees the lines sorted by name; their order on the wire is libcurl's record.
        EXPECT_EQ(request.sentHeader().rfind("POST /status/1/get HTTP/1.1\r\n", 0), 0u)
            << request.sentHeader();
        const std::vector<std::string> lines = ownHeaders(request.sentHeader());
        std::vector<std::string> seen;
        for (const auto& h : got.headers)
            if (h.first != "Host" && h.first != "Accept") seen.push_back(h.first + ": " + h.second);
        std::vector<std::string> sent = lines;
        std::sort(sent.begin(), sent.end());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, sent) << "the service received the lines libcurl reports as sent";
        ASSERT_EQ(lines.size(), c.expected.size()) << ::testing::PrintToString(lines);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (c.expected[i] == "TIME") {
                EXPECT_TRUE(std::regex_match(lines[i], time)) << lines[i];
            } else {
                EXPECT_EQ(lines[i], c.expected[i]);
            }
        }
        EXPECT_FALSE(got.hasHeader("Expect"));
        EXPECT_FALSE(got.hasHeader("Transfer-Encoding"));
        EXPECT_EQ(event->pSessionError->curlCode, 0);
        EXPECT_EQ(event->pSessionError->responseCode, 200);
        EXPECT_EQ(event->pServerResult->resultCode, 0);
    }
}

TEST_F(EngineTest, BodiesArriveWholeWithTheirLengthForPostAndGet) {
    std::string big = "{\"text\" : \"";
    big += std::string(300000, 'x');
    big += "\"}";
    service.addEndpoint("POST", "/test/echo", drivesim::EndpointOptions{drivesim::BodyKind::Json, false},
                        [](const drivesim::Request&) { return drivesim::Reply::ok(); });
    service.addEndpoint("GET", "/test/get", drivesim::EndpointOptions{drivesim::BodyKind::Any, false},
                        [](const drivesim::Request&) { return drivesim::Reply::ok(); });
    struct Case {
        const char* path;
        bool get;
        std::string body;
    };
    const Case cases[] = {
        {"/test/echo", false, big},
        {"/test/echo", false, "{}"},
        {"/test/get", true, "{\n   \"fileId\" : \"f1\"\n}\n"},
        {"/test/get", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with " + std::to_string(c.body.size()) + " bytes");
        service.clearRequests();
        auto event = makeEvent(kTestKind);
        CTestRequest request(event.get(), c.path, c.get, c.body);
        request.startRequest();
        ASSERT_EQ(service.countRequests(c.path), 1u);
        const drivesim::Request got = service.requestsTo(c.path)[0];
        EXPECT_EQ(got.method, c.get ? "GET" : "POST");
        EXPECT_EQ(got.header("Content-Length"), std::to_string(c.body.size()));
        EXPECT_FALSE(got.hasHeader("Transfer-Encoding"));
        EXPECT_FALSE(got.hasHeader("Expect"));
        EXPECT_EQ(got.body, c.get ? "" : c.body);  // the service does not read a GET's body
        EXPECT_EQ(event->pSessionError->responseCode, 200);
        EXPECT_EQ(event->pServerResult->resultCode, 0);
    }

    // The bytes on the wire, GET bodies included: the head, then exactly the body.
    drivesim::RawServer raw;
    raw.setScript({drivesim::RawServer::send(drivesim::RawServer::answer(200, "{\"resultCode\":0}")),
                   drivesim::RawServer::close()});
    ASSERT_TRUE(raw.start());
    pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string("on the wire: ") + c.path + " with " + std::to_string(c.body.size()) +
                     " bytes");
        auto event = makeEvent(kTestKind);
        CTestRequest request(event.get(), c.path, c.get, c.body);
        request.startRequest();
        ASSERT_TRUE(raw.waitForRequests(i + 1, 20000));
        const std::string bytes = raw.requests().at(i);
        const size_t end = bytes.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        const std::string head = bytes.substr(0, end + 2);
        EXPECT_EQ(head.rfind(std::string(c.get ? "GET " : "POST ") + c.path + " HTTP/1.1\r\n", 0), 0u)
            << head;
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n"),
                  std::string::npos)
            << head;
        EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
        EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
        EXPECT_EQ(bytes.substr(end + 4), c.body);
        EXPECT_EQ(event->pSessionError->responseCode, 200);
    }
    raw.stop();
}

// A class that takes everything from its kind's catalogue row.
class CCatalogueDefaults : public CHTTPRequest {
public:
    using CHTTPRequest::CHTTPRequest;
    std::string contentType() {
        std::string type;
        getContentType(type);
        return type;
    }
};

TEST_F(EngineTest, UrlMethodAndContentTypeComeFromTheCatalogueRow) {
    // Each host kind gets its own marker so the test sees which one the URL was built from.
    CNetworkInterface::setHostURL(HOST_KIND_LOG_CONFIG, "http://localhost");
    struct Case {
        int32_t kind;
        const char* method;
        const char* path;
        const char* contentType;
    };
    const Case cases[] = {
        {NET_EVENT_GET_SERVER_STATUS, "POST", "/status/1/get", "application/json"},
        {NET_EVENT_INITIALIZED_DRIVE_INFO, "GET", "/api/1/drive/initializedriveinfo", "application/json"},
        {NET_EVENT_STAR_LIST, "GET", "/api/2/drive/star/list", "application/json"},
        {NET_EVENT_LOGCOLLECT_CONFIG, "POST", "/api/2/logcollect/config", "application/json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        service.clearRequests();
        auto event = makeEvent(c.kind);
        CCatalogueDefaults request(event.get());
        EXPECT_EQ(request.contentType(), c.contentType);
        request.startRequest();
        const std::vector<drivesim::Request> got = service.requests();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, c.method);
        EXPECT_EQ(got[0].path, c.path);
        EXPECT_EQ(got[0].header("Content-Type"), c.contentType);
        EXPECT_EQ(got[0].header("Content-Length"), "0");
        EXPECT_EQ(got[0].header("Host"),
                  (c.kind == NET_EVENT_LOGCOLLECT_CONFIG ? "localhost:" : "127.0.0.1:") +
                      std::to_string(service.port()));
    }
    auto form = makeEvent(NET_EVENT_ACCOUNT_MERGE);
    EXPECT_EQ(CCatalogueDefaults(form.get()).contentType(), "application/x-www-form-urlencoded");
    auto outside = makeEvent(kTestKind);
    CCatalogueDefaults unknown(outside.get());
    EXPECT_EQ(unknown.contentType(), "application/json");
}

// ---- answers ------------------------------------------------------------------------------

TEST_F(EngineTest, AnswersThatAreNotJsonObjectsGiveMinusThree) {
    using Kind = drivesim::Fault::Kind;
    for (Kind kind : {Kind::NonJson, Kind::JsonArray}) {
        SCOPED_TRACE(static_cast<int>(kind));
        log.clear();
        drivesim::Fault fault;
        fault.kind = kind;
        service.injectFault("/status/1/get", fault);
        auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
        CGetServerStatusRequest request(event.get());
        request.startRequest();
        EXPECT_EQ(event->pSessionError->curlCode, 0);
        EXPECT_EQ(event->pSessionError->responseCode, 200);
        EXPECT_EQ(event->pServerResult->resultCode, -3);
        EXPECT_EQ(event->pServerResult->resultMsg, "Response is not JSON type");
        ASSERT_NE(event->pResponse, nullptr);
        EXPECT_EQ(static_cast<ST_NET_RESPONSE_GET_SERVER_STATUS*>(event->pResponse)->startTime, 0);
        if (kind == Kind::JsonArray) {
            EXPECT_TRUE(log.contains("Body = \n[ 1, 2 ]\n")) << log.dump();
        }
    }
}

TEST_F(EngineTest, InterimContinueIsReplacedByTheFinalHeaderBlock) {
    drivesim::RawServer raw;
    raw.setScript({drivesim::RawServer::send("HTTP/1.1 100 Continue\r\n\r\n"),
                   drivesim::RawServer::send(drivesim::RawServer::answer(
                       200,
                       "{\"resultCode\":0,\"resultMsg\":\"success\",\"startTime\":1700000000,"
                       "\"endTime\":1700003600}")),
                   drivesim::RawServer::close()});
    ASSERT_TRUE(raw.start());
    pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
    CGetServerStatusRequest request(event.get());
    request.startRequest();
    ASSERT_TRUE(raw.waitForRequests(1, 20000));
    EXPECT_EQ(raw.requests()[0].rfind("POST /status/1/get HTTP/1.1\r\n", 0), 0u) << raw.requests()[0];
    EXPECT_EQ(event->pSessionError->curlCode, 0);
    EXPECT_EQ(event->pSessionError->responseCode, 200);
    EXPECT_EQ(event->pServerResult->resultCode, 0);
    auto* status = static_cast<ST_NET_RESPONSE_GET_SERVER_STATUS*>(event->pResponse);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->startTime, 1700000000);
    EXPECT_EQ(status->endTime, 1700003600);
    const auto blocks = log.findText("Response Data Begin");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].message.find("100 Continue"), std::string::npos) << blocks[0].message;
    EXPECT_NE(blocks[0].message.find("200"), std::string::npos);
    raw.stop();
}

TEST_F(EngineTest, CookiesReachTheSessionRecordButNotTheLog) {
    drivesim::Reply reply = drivesim::Reply::ok();
    reply.headers.push_back({"Set-Cookie", "SID=newsid-secret-3; Path=/; HttpOnly"});
    reply.headers.push_back({"Set-Cookie", "AID=newaid-secret-4; Path=/"});
    service.setReply("/status/1/get", reply, 1);
    CNetworkInterface::registerGetSID(hookSID);
    CNetworkInterface::registerGetAID(hookAID);
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
    CGetServerStatusRequest request(event.get());
    request.startRequest();
    ASSERT_NE(event->pSessionID, nullptr);
    EXPECT_EQ(event->pSessionID->SID, "newsid-secret-3");
    EXPECT_EQ(event->pSessionID->AID, "newaid-secret-4");
    const std::string all = log.dump();
    EXPECT_TRUE(log.contains("Request Data Begin"));
    EXPECT_TRUE(log.contains("Response Data Begin"));
    for (const char* secret : {"sid-secret-1", "aid-secret-2", "newsid-secret-3", "newaid-secret-4"}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " leaked:\n" << all;
    }
    EXPECT_TRUE(log.contains("Cookie: SID=***; AID=***; BID=;")) << all;
}

TEST_F(EngineTest, PasswordsInBodiesAndProxyCredentialsAreMaskedInTheLog) {
    service.addEndpoint("POST", "/test/echo", drivesim::EndpointOptions{drivesim::BodyKind::Json, false},
                        [](const drivesim::Request&) { return drivesim::Reply::ok(); });
    Json::Value body;
    body["email"] = "someone@example.com";
    body["password"] = "hunter2-secret";
    auto event = makeEvent(kTestKind);
    CTestRequest request(event.get(), "/test/echo", false, Json::StyledWriter().write(body));
    request.startRequest();
    ASSERT_EQ(service.countRequests("/test/echo"), 1u);
    EXPECT_EQ(service.requestsTo("/test/echo")[0].json["password"].asString(), "hunter2-secret");
    const std::string all = log.dump();
    EXPECT_EQ(all.find("hunter2-secret"), std::string::npos) << all;
    EXPECT_NE(all.find("\"password\" : \"***\""), std::string::npos) << all;
    EXPECT_NE(all.find("someone@example.com"), std::string::npos);
}

TEST_F(EngineTest, ResetInTheMiddleOfTheBodyGivesLibcurlsCode) {
    // The head promises the whole body; half of it arrives, then the connection is reset.
    const std::string body = "{\"resultCode\":0,\"resultMsg\":\"success\",\"startTime\":1700000000}";
    drivesim::RawServer raw;
    raw.setScript({drivesim::RawServer::send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                             "Content-Length: " +
                                             std::to_string(body.size()) + "\r\n\r\n" +
                                             body.substr(0, body.size() / 2)),
                   drivesim::RawServer::reset()});
    ASSERT_TRUE(raw.start());
    pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
    CGetServerStatusRequest request(event.get());
    request.startRequest();
    EXPECT_GE(raw.requests().size(), 1u);
    EXPECT_NE(event->pSessionError->curlCode, 0);
    EXPECT_EQ(event->pSessionError->curlError,
              curl_easy_strerror(static_cast<CURLcode>(event->pSessionError->curlCode)));
    EXPECT_EQ(event->pServerResult->resultCode, -3);
    raw.stop();
}

TEST_F(EngineTest, ExceptionsInCallbacksAndParsersAreRecordedAsTransferException) {
    for (bool inCallback : {true, false}) {
        SCOPED_TRACE(inCallback ? "write callback" : "response parser");
        auto event = makeEvent(kTestKind);
        CTestRequest request(event.get(), "/status/1/get");
        request.throwOnData = inCallback;
        request.throwOnParse = !inCallback;
        request.startRequest();
        EXPECT_EQ(event->pSessionError->curlCode, 93);
        EXPECT_EQ(event->pSessionError->curlError, "Curl Perform occur Exception ~~~!!!");
        EXPECT_EQ(event->pServerResult->resultCode, -3);
        EXPECT_EQ(event->pServerResult->resultMsg, "Response is not JSON type");
    }
}

TEST_F(EngineTest, InactivityLimitEndsAStalledTransferAsTimeout) {
    Gate gate;
    addHoldEndpoint("/test/hold", gate);
    auto event = makeEvent(kTestKind);
    CTestRequest request(event.get(), "/test/hold");
    request.inactivity = true;
    request.timeout = 1;
    {
        Runner runner(request);
        EXPECT_TRUE(runner.finish());
        gate.open();
    }
    EXPECT_EQ(event->pSessionError->curlCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(event->pSessionError->curlError, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    EXPECT_EQ(event->pServerResult->resultCode, -3);
}

ST_PROXY_INFO& proxySetting() {
    static ST_PROXY_INFO info;
    return info;
}
void hookProxy(ST_PROXY_INFO* info) { *info = proxySetting(); }

TEST_F(EngineTest, ProxySettingsAndTheirCredentialsStayOutOfTheLog) {
    struct Case {
        const char* name;
        int32_t type;
        std::string url;
        std::string user;
        std::string password;
        bool viaProxy;
    };
    const Case cases[] = {
        {"unknown type: direct", 4, "http://127.0.0.1", "", "", false},
        {"http proxy with credentials", 1, "http://127.0.0.1", "proxyuser", "proxy-pw-secret", true},
        {"credentials inside the proxy URL", 1, "http://proxyuser:proxy-pw-secret@127.0.0.1", "", "", true},
    };
    CNetworkInterface::registerGetProxyInfo(hookProxy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        log.clear();
        proxySetting().proxyType = c.type;
        proxySetting().proxyURL = c.url;
        proxySetting().proxyPort = service.port();
        proxySetting().proxyUser = c.user;
        proxySetting().proxyPassword = c.password;
        auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
        CGetServerStatusRequest request(event.get());
        request.startRequest();
        const std::vector<drivesim::Request> got = service.requests();
        ASSERT_EQ(got.size(), 1u);
        const std::string all = log.dump();
        // Through a proxy the request line carries the whole URL (the service refuses that form).
        EXPECT_EQ(got[0].path == "/status/1/get", !c.viaProxy) << got[0].path;
        EXPECT_EQ(event->pSessionError->responseCode, c.viaProxy ? 400 : 200);
        const std::string line = "POST http://127.0.0.1:" + std::to_string(service.port()) + "/status/1/get";
        EXPECT_EQ(all.find(line) != std::string::npos, c.viaProxy) << all;
        EXPECT_EQ(all.find("Proxy-Authorization: ***") != std::string::npos, !c.user.empty()) << all;
        EXPECT_NE(all.find("ProxyType = " + std::to_string(c.type)), std::string::npos) << all;
        EXPECT_NE(all.find(":" + std::to_string(service.port()) + "\nProxyType"), std::string::npos) << all;
        EXPECT_EQ(all.find("proxy-pw-secret"), std::string::npos) << all;
        EXPECT_EQ(all.find("cHJveHl1c2VyOnByb3h5LXB3LXNlY3JldA"), std::string::npos)
            << all;  // base64 of both
    }
}

TEST_F(EngineTest, SuspendedTimeDoesNotCountTowardsTheInactivityLimit) {
    Gate gate;
    addHoldEndpoint("/test/hold", gate);
    auto event = makeEvent(kTestKind);
    CTestRequest request(event.get(), "/test/hold");
    request.inactivity = true;
    request.timeout = 3;
    {
        Runner runner(request);
        ASSERT_TRUE(gate.waitArrival());
        request.suspend(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // longer than the limit
        gate.open();
        request.suspend(false);
        EXPECT_TRUE(runner.finish());
    }
    EXPECT_EQ(event->pSessionError->curlCode, 0) << event->pSessionError->curlError;
    EXPECT_EQ(event->pServerResult->resultCode, 0);
}

// ---- cancel and suspend -------------------------------------------------------------------

TEST_F(EngineTest, CancelDuringATransferEndsTheLoop) {
    Gate gate;
    addHoldEndpoint("/test/hold", gate);
    auto event = makeEvent(kTestKind, 3);
    CTestRequest request(event.get(), "/test/hold");
    {
        Runner runner(request);
        ASSERT_TRUE(gate.waitArrival());
        request.cancel();
        EXPECT_TRUE(runner.finish());
        gate.open();
    }
    EXPECT_EQ(event->pSessionError->curlCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(event->pSessionError->errorType, 9);
    EXPECT_EQ(event->retryCount, 3u);
    ASSERT_TRUE(service.waitForRequests("/test/hold", 1, 30000));  // recorded once it is answered
    EXPECT_EQ(service.countRequests("/test/hold"), 1u);
    EXPECT_EQ(event->pServerResult->resultCode, -3);
    EXPECT_TRUE(request.isCanceled());
}

// A kind's progress hook that never calls the base: cancellation is the engine's step, taken
// before the hook is asked, so such a kind is still cancelled; what the hook itself returns
// still counts.
class COwnProgress : public CTestRequest {
public:
    using CTestRequest::CTestRequest;
    std::atomic<int> reports{0};
    bool abortItself = false;

protected:
    int onProgress(curl_off_t, curl_off_t, curl_off_t, curl_off_t) override {
        ++reports;
        return abortItself ? 1 : 0;
    }
};

TEST_F(EngineTest, ProgressOverridesThatSkipTheBaseCannotLoseCancellation) {
    const struct {
        const char* name;
        bool abortItself;  // the hook ends the transfer on its own
        bool cancel;       // the host cancels while the answer is held back
        int32_t errorType;
    } cases[] = {
        {"hook ignores the cancel flag", false, true, 9},
        {"hook aborts by itself", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        const std::string path = std::string("/test/own-progress/") + (c.cancel ? "cancel" : "abort");
        addHoldEndpoint(path, gate);
        auto event = makeEvent(kTestKind, 3);
        COwnProgress request(event.get(), path);
        request.abortItself = c.abortItself;
        {
            Runner runner(request);
            if (c.cancel) {
                ASSERT_TRUE(gate.waitArrival());
                ASSERT_TRUE(waitUntil([&] { return request.reports.load() > 0; }));  // the hook is asked
                request.cancel();
            }
            EXPECT_TRUE(runner.finish());
            gate.open();
        }
        ASSERT_NE(event->pSessionError, nullptr);
        EXPECT_EQ(event->pSessionError->curlCode, CURLE_ABORTED_BY_CALLBACK);
        EXPECT_EQ(event->pSessionError->errorType, c.errorType);
        EXPECT_EQ(event->retryCount, 3u);  // the abort ends the loop after one attempt
        EXPECT_EQ(request.isCanceled(), c.cancel);
        EXPECT_GT(request.reports.load(), 0);
    }
}

TEST_F(EngineTest, CancelBeforeTheFirstAttemptSendsNothing) {
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS, 3);
    CGetServerStatusRequest request(event.get());
    request.cancel();
    request.startRequest();
    EXPECT_EQ(service.countRequests("/status/1/get"), 0u);
    ASSERT_NE(event->pSessionError, nullptr);
    EXPECT_EQ(event->pSessionError->errorType, 9);
    EXPECT_EQ(event->pSessionError->curlCode, 0);
    EXPECT_EQ(event->pSessionError->responseCode, 0);
    EXPECT_EQ(event->pServerResult->resultCode, -3);
    EXPECT_EQ(event->pServerResult->resultMsg, "Network Error");
}

TEST_F(EngineTest, CancelDuringARetryPauseReturnsAtOnce) {
    RetryPauses::install(10 * 60 * 1000);  // a pause far longer than the wait below
    drivesim::Fault fault;
    fault.kind = drivesim::Fault::Kind::Status;
    fault.status = 500;
    fault.count = -1;
    service.injectFault("/status/1/get", fault);
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS, 3);
    CGetServerStatusRequest request(event.get());
    {
        Runner runner(request);
        ASSERT_TRUE(waitUntil([] { return RetryPauses::taken().size() == 1; }));
        request.cancel();
        EXPECT_TRUE(runner.finish());
    }
    EXPECT_EQ(service.countRequests("/status/1/get"), 1u);
    EXPECT_EQ(event->pSessionError->errorType, 9);
    EXPECT_EQ(event->pSessionError->responseCode, 500);
}

TEST_F(EngineTest, SuspendBeforeTheTransferHoldsTheAttemptUntilResumed) {
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
    CGetServerStatusRequest request(event.get());
    request.suspend(true);
    request.suspend(true);  // the same value again: nothing, no second log line
    EXPECT_EQ(log.count("CHTTPRequest::suspend", "suspend:YES"), 1u);
    {
        Runner runner(request);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(runner.done());
        EXPECT_EQ(service.countRequests("/status/1/get"), 0u);
        request.suspend(false);
        EXPECT_TRUE(runner.finish());
    }
    EXPECT_EQ(service.countRequests("/status/1/get"), 1u);
    EXPECT_EQ(event->pServerResult->resultCode, 0);
}

TEST_F(EngineTest, CancelReleasesAHeldAttemptWhichAbortsAtOnce) {
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS, 3);
    CGetServerStatusRequest request(event.get());
    request.suspend(true);
    {
        Runner runner(request);
        // Whether the cancel meets the attempt before or inside its hold, the outcome is the same.
        request.cancel();
        EXPECT_TRUE(runner.finish());
    }
    EXPECT_EQ(event->pSessionError->errorType, 9);
    EXPECT_EQ(event->retryCount, 3u);
    EXPECT_EQ(event->pServerResult->resultCode, -3);
}

TEST_F(EngineTest, SuspendAndResumeDuringASlowBody) {
    Gate gate;
    const std::string payload(2 * 1024 * 1024, 'p');
    addHoldEndpoint("/test/big", gate, payload);
    auto event = makeEvent(kTestKind);
    CTestRequest request(event.get(), "/test/big");
    {
        Runner runner(request);
        ASSERT_TRUE(gate.waitArrival());
        request.suspend(true);
        gate.open();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(runner.done());
        request.suspend(false);
        EXPECT_TRUE(runner.finish());
    }
    EXPECT_EQ(event->pSessionError->curlCode, 0);
    EXPECT_EQ(event->pServerResult->resultCode, 0);
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(request.responseBody(), root));
    EXPECT_EQ(root["blob"].asString(), payload);
    // In a live transfer the flag is followed by the transfer itself; nothing is logged.
    EXPECT_EQ(log.count("CHTTPRequest::suspend"), 0u);
}

// ---- retry policy -------------------------------------------------------------------------

class Completion : public CNetworkAdaptor {
public:
    using CNetworkAdaptor::CNetworkAdaptor;
    void onCompleted() override { ++completed; }
    int completed = 0;
};

TEST_F(EngineTest, RetryPolicyTable) {
    enum Answer { OK, ERROR500, NO_LISTENER };
    struct Case {
        uint32_t retryCount;
        Answer answer;
        size_t attempts;
        std::vector<long> pauses;
        uint32_t finalCount;
    };
    const std::vector<long> both = {5000, 10000};
    const Case cases[] = {
        {0, OK, 1, {}, 2},
        {1, OK, 1, {}, 0},
        {3, OK, 1, {}, 2},
        {5, OK, 1, {}, 4},
        {0, ERROR500, 3, both, 0},
        {1, ERROR500, 1, {}, 0},
        {3, ERROR500, 3, both, 0},
        {5, ERROR500, 5, both, 0},
        {1, NO_LISTENER, 1, {}, 0},
        {3, NO_LISTENER, 3, both, 0},
        {5, NO_LISTENER, 5, both, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("retryCount " + std::to_string(c.retryCount) + " answer " + std::to_string(c.answer));
        service.clearRequests();
        service.clearFaults();
        log.clear();
        RetryPauses::install();
        ASSERT_TRUE(settleObserver());
        pointHostsAt(service.hostUrlWithoutPort(), "127.0.0.1", service.port());
        // Nothing listens there; the main host the connectivity checker probes stays reachable.
        if (c.answer == NO_LISTENER) CNetworkInterface::setHostURL(HOST_KIND_API, "http://[::1]");
        if (c.answer == ERROR500) {
            drivesim::Fault fault;
            fault.status = 500;
            fault.count = -1;
            service.injectFault("/status/1/get", fault);
        }
        auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS, c.retryCount);
        Completion adaptor(event.get());
        adaptor.request();
        EXPECT_EQ(adaptor.completed, 1);
        EXPECT_EQ(log.count("CHTTPRequest::onStart", "Curl Perform"), c.attempts);
        if (c.answer != NO_LISTENER) {
            EXPECT_EQ(service.countRequests("/status/1/get"), c.attempts);
        }
        EXPECT_EQ(RetryPauses::taken(), c.pauses);
        EXPECT_EQ(event->retryCount, c.finalCount);
        const ST_NET_SESSION_ERROR& e = *event->pSessionError;
        const ST_NET_SERVER_RESULT& r = *event->pServerResult;
        EXPECT_EQ(e.errorType, 0);
        switch (c.answer) {
            case OK:
                EXPECT_EQ(e.curlCode, 0);
                EXPECT_EQ(e.responseCode, 200);
                EXPECT_EQ(r.resultCode, 0);
                EXPECT_EQ(r.resultMsg, "success");
                EXPECT_EQ(static_cast<ST_NET_RESPONSE_GET_SERVER_STATUS*>(event->pResponse)->endTime,
                          1700003600);
                break;
            case ERROR500:
                EXPECT_EQ(e.curlCode, 0);
                EXPECT_EQ(e.responseCode, 500);
                EXPECT_EQ(r.resultCode, -3);
                EXPECT_EQ(r.resultMsg, "Response is not JSON type");
                break;
            case NO_LISTENER:
                EXPECT_EQ(e.curlCode, CURLE_COULDNT_CONNECT);
                EXPECT_EQ(e.curlError, curl_easy_strerror(CURLE_COULDNT_CONNECT));
                EXPECT_EQ(e.responseCode, 0);
                EXPECT_EQ(r.resultCode, -3);
                EXPECT_EQ(r.resultMsg, "Response is not JSON type");
                break;
        }
    }
}

// ---- TLS ----------------------------------------------------------------------------------

TEST(EngineTLS, VerificationAgainstTheConfiguredAuthority) {
    CNetworkInterface::setServerType(SERVER_TYPE_DEV);
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(drivesim::makeTestPKI(dir.path(), &error)) << error;
    enum Server { GOOD, WRONG_HOST };
    struct Case {
        const char* name;
        Server server;
        bool withCA;
        bool verificationOff;
        bool accepted;
    };
    const Case cases[] = {
        {"trusted authority", GOOD, true, false, true},
        {"system store only", GOOD, false, false, false},
        {"wrong host name", WRONG_HOST, true, false, false},
        {"verification switched off", GOOD, false, true, true},
    };
    RetryPauses::install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withCA && !c.verificationOff && testsupport::underWine()) {
            testsupport::noteLeftOut(c.name,
                                     "wine's Schannel accepts any certificate without an authority file");
            continue;
        }
        drivesim::Service::Options options;
        options.tls = true;
        options.certFile = dir.file(c.server == GOOD ? "server.pem" : "wronghost.pem");
        options.keyFile = dir.file(c.server == GOOD ? "server.key" : "wronghost.key");
        drivesim::Service service(options);
        ASSERT_TRUE(service.start());
        pointHostsAt(service.hostUrlWithoutPort(), "127.0.0.1", service.port());
        clearHooks();
        CNetworkInterface::setCABundlePath(c.withCA ? dir.file("ca.pem") : "");
        CNetworkInterface::setTLSVerificationDisabled(c.verificationOff);
        testsupport::LogCapture log;
        auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
        CGetServerStatusRequest request(event.get());
        request.startRequest();
        if (c.accepted) {
            EXPECT_EQ(event->pSessionError->curlCode, 0) << event->pSessionError->curlError;
            EXPECT_EQ(event->pServerResult->resultCode, 0);
            EXPECT_EQ(service.countRequests("/status/1/get"), 1u);
        } else {
            EXPECT_EQ(event->pSessionError->curlCode, CURLE_PEER_FAILED_VERIFICATION)
                << event->pSessionError->curlError;
            EXPECT_EQ(service.countRequests("/status/1/get"), 0u);
        }
        EXPECT_EQ(log.contains("TLS verification is turned off"), c.verificationOff);
        EXPECT_TRUE(settleObserver());
        service.stop();
    }
    CNetworkInterface::setCABundlePath("");
    CNetworkInterface::setTLSVerificationDisabled(false);
    CHTTPRequest::s_pRetryPause = nullptr;
}

}  // namespace
