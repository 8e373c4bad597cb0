// Secrets stay out of the log sink whatever else the request or the answer holds: odd quote
// marks in a user agent or in a header value, several cookies on one Set-Cookie line, session
// ids in a body, credentials inside a proxy address. Real engine, real libcurl, the reference
// service on loopback.
#include <gtest/gtest.h>

#include <functional>

#include "AccountService.h"
#include "EngineFixture.h"
#include "NetworkAdaptor/Request/ServiceInfoRequests.h"
#include "support/LoopbackServer.h"

using namespace enginetest;

namespace {

std::string& userAgent() {
    static std::string value;
    return value;
}
void hookUserAgent(std::string& v) { v = userAgent(); }

ST_PROXY_INFO& proxySetting() {
    static ST_PROXY_INFO info;
    return info;
}
void hookProxy(ST_PROXY_INFO* info) { *info = proxySetting(); }

class LogMaskingTest : public ServiceFixture {
protected:
    // Runs one event of the kind through the adaptor, one attempt.
    std::unique_ptr<ST_NETWORK_EVENT> run(NetEventType kind, void* request = nullptr) {
        auto event = makeEvent(kind);
        event->pRequest = request;
        CNetworkAdaptor adaptor(event.get());
        adaptor.request();
        return event;
    }
};

// The next answer of path: extra header lines and a JSON body.
void answer(drivesim::Service& service, const std::string& path, const std::string& body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
    drivesim::Reply reply;
    reply.body = body;
    reply.headers = headers;
    service.setReply(path, reply, 1);
}

struct Case {
    const char* name;
    std::function<void(drivesim::Service&)> arrange;
    NetEventType kind;
    std::function<void*()> request;
    std::vector<std::string> secrets;  // none of these may appear in the log
};

TEST_F(LogMaskingTest, NoSecretReachesTheSinkWhateverSurroundsIt) {
    const std::string statusPath = "/status/1/get";
    const Case cases[] = {
        {"sign-in with a quote in the user agent",
         [](drivesim::Service&) { userAgent() = "agent a\"b"; },
         NET_EVENT_LOGIN,
         [] {
             auto* login = new ST_NET_REQUEST_LOGIN();
             login->email = "ann@example.test";
             login->password = "pw-login-secret-1";
             login->deviceId = "dev-1";
             login->deviceName = "Test PC";
             return static_cast<void*>(login);
         },
         {"pw-login-secret-1"}},
        {"security key after a header that decodes to a quote",
         [](drivesim::Service& s) {
             Session::signIn(s);
             answer(s, "/api/2/account/securitykey/generate",
                    R"({"resultCode":0,"resultMsg":"ok","securityKey":"key-secret-2","timeExpire":300})",
                    {{"Content-Disposition", "attachment; filename*=UTF-8''a%22b.json"}});
         },
         NET_EVENT_SECURITY_KEY_GENERATE,
         [] { return nullptr; },
         {"key-secret-2"}},
        {"two cookies on one Set-Cookie line",
         [&](drivesim::Service& s) {
             answer(
                 s, statusPath, R"({"resultCode":0,"resultMsg":"ok"})",
                 {{"Set-Cookie", "SID=sid-secret-3; AID=aid-secret-4; Path=/"},
                  {"Set-Cookie", "BID=bid-secret-5, XID=x-secret-6; Expires=Wed, 21 Oct 2026 07:28:00 GMT"}});
         },
         NET_EVENT_GET_SERVER_STATUS,
         [] { return nullptr; },
         {"sid-secret-3", "aid-secret-4", "bid-secret-5", "x-secret-6"}},
        {"session ids and tokens in a body after an odd quote",
         [&](drivesim::Service& s) {
             answer(s, statusPath,
                    R"({"resultCode":0,"resultMsg":"a \" b","sid":"sid-secret-7","aid":"aid-secret-8",)"
                    R"("bid":"bid-secret-9","data":{"Token":"tok-secret-10","accessToken":"tok-secret-11"}})",
                    {});
         },
         NET_EVENT_GET_SERVER_STATUS,
         [] { return nullptr; },
         {"sid-secret-7", "aid-secret-8", "bid-secret-9", "tok-secret-10", "tok-secret-11"}},
        {"an error answer that is not JSON",
         [&](drivesim::Service& s) {
             drivesim::Reply reply =
                 drivesim::Reply::error(500, "oops \" password=pw-secret-12 \"token\": \"tok-secret-13\"");
             s.setReply(statusPath, reply, 1);
         },
         NET_EVENT_GET_SERVER_STATUS,
         [] { return nullptr; },
         {"pw-secret-12", "tok-secret-13"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        service.clearRequests();
        userAgent() = "agent/1";
        CNetworkInterface::registerGetUserAgent(hookUserAgent);
        c.arrange(service);
        auto event = run(c.kind, c.request());
        EXPECT_EQ(service.requests().size(), 1u) << "the exchange took place";
        ASSERT_TRUE(log.contains("Request Data Begin") && log.contains("Response Data Begin")) << log.dump();
        const std::string all = log.dump();
        for (const std::string& secret : c.secrets) {
            EXPECT_EQ(all.find(secret), std::string::npos) << secret << " leaked:\n" << all;
        }
        service.clearFaults();
        Session::sid().clear();
        Session::aid().clear();
    }
}

TEST_F(LogMaskingTest, TheMaskedBlocksStillShowWhatHappened) {
    answer(service, "/status/1/get", R"({"resultCode":0,"resultMsg":"ok","sid":"sid-secret"})",
           {{"Content-Disposition", "attachment; filename*=UTF-8''a%22b.json"},
            {"Set-Cookie", "SID=s1; AID=a1; Path=/"}});
    userAgent() = "agent a\"b";
    CNetworkInterface::registerGetUserAgent(hookUserAgent);
    auto event = run(NET_EVENT_GET_SERVER_STATUS);
    ASSERT_NE(event->pSessionID, nullptr);
    EXPECT_EQ(event->pSessionID->SID, "s1");  // the session is taken, only the log is masked
    for (const char* shown :
         {"User-Agent: agent a\"b", "filename*=UTF-8''a%22b.json", "Set-Cookie: SID=***; AID=***; Path=/",
          "\"sid\" : \"***\"", "\"resultMsg\" : \"ok\""}) {
        EXPECT_TRUE(log.contains(shown)) << shown << "\n" << log.dump();
    }
}

TEST_F(LogMaskingTest, ProxyCredentialsInEveryFormStayOut) {
    // A proxy that hangs up at once: what matters is what the attempt logs about it.
    testsupport::LoopbackServer proxy(testsupport::LoopbackServer::Mode::CloseOnAccept);
    ASSERT_TRUE(proxy.started());
    const std::string port = std::to_string(proxy.port());
    struct Proxy {
        const char* name;
        int32_t type;
        std::string url;
    };
    const Proxy proxies[] = {
        {"http scheme", 1, "http://bob:proxy-secret@127.0.0.1"},
        {"no scheme", 1, "bob:proxy-secret@127.0.0.1"},
        {"socks5", 3, "socks5://bob:proxy-secret@127.0.0.1"},
        {"socks5 without scheme", 3, "bob:proxy-secret@127.0.0.1"},
    };
    CNetworkInterface::registerGetProxyInfo(hookProxy);
    for (const Proxy& p : proxies) {
        SCOPED_TRACE(p.name);
        log.clear();
        proxySetting() = ST_PROXY_INFO();
        proxySetting().proxyType = p.type;
        proxySetting().proxyURL = p.url;
        proxySetting().proxyPort = proxy.port();
        auto event = run(NET_EVENT_GET_SERVER_STATUS);
        EXPECT_NE(event->pSessionError->curlCode, 0) << "the attempt went to the proxy";
        const std::string all = log.dump();
        EXPECT_NE(all.find("ProxyURL = "), std::string::npos) << all;
        EXPECT_NE(all.find("***@127.0.0.1:" + port), std::string::npos) << all;
        EXPECT_EQ(all.find("proxy-secret"), std::string::npos) << all;
        EXPECT_EQ(all.find("Ym9iOnByb3h5LXNlY3JldA"), std::string::npos)
            << all;  // base64 of bob:proxy-secret
    }
}

}  // namespace
