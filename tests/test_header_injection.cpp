// Values that would forge header lines: identity values from the host holding CR, LF, NUL or a
// cookie separator are refused before anything is sent; a session cookie that decodes to a
// control character is not adopted. Real engine and libcurl against the reference service (and
// a scripted peer for answers the service does not give).
#include <gtest/gtest.h>

#include "DriveSim.h"
#include "EngineFixture.h"

using namespace enginetest;

namespace {

// Keeps the four identity values in a function-local static array, so the registered callbacks,
// which are plain static functions, can read them. Index 0 is the user agent and 1 to 3 are SID,
// AID and BID, the same order as the names array in the first test. The index is not checked and
// must be 0 to 3.
struct Identity {
    static std::string& value(int which) {
        static std::string values[4];
        return values[which];
    }
    static void userAgent(std::string& v) { v = value(0); }
    static void sid(std::string& v) { v = value(1); }
    static void aid(std::string& v) { v = value(2); }
    static void bid(std::string& v) { v = value(3); }
    // Resets every value to "fine-0" through "fine-3" and registers the callbacks again. Each case
    // calls this first, so a bad value from the previous case never carries over. The last check
    // relies on value 1 being "fine-1".
    static void install() {
        for (int i = 0; i < 4; ++i) value(i) = "fine-" + std::to_string(i);
        CNetworkInterface::registerGetUserAgent(&Identity::userAgent);
        CNetworkInterface::registerGetSID(&Identity::sid);
        CNetworkInterface::registerGetAID(&Identity::aid);
        CNetworkInterface::registerGetBID(&Identity::bid);
    }
};

class HeaderInjectionTest : public ServiceFixture {
protected:
    // The adaptor lives only for this call. The returned event keeps whatever the adaptor wrote
    // into it.
    std::unique_ptr<ST_NETWORK_EVENT> run(int32_t kind = NET_EVENT_GET_SERVER_STATUS, uint32_t retries = 1) {
        auto event = makeEvent(kind, retries);
        CNetworkAdaptor adaptor(event.get());
        adaptor.request();
        return event;
    }
};

TEST_F(HeaderInjectionTest, IdentityValuesThatWouldForgeLinesAreRefusedAndNothingIsSent) {
    const char* names[] = {"user agent", "SID", "AID", "BID"};
    struct Bad {
        const char* what;
        std::string text;
    };
    // The CR LF entry expects "CR" because the message names the first offending character. The
    // NUL text gives its length, 11, so the string keeps the byte after the NUL.
    const Bad bads[] = {
        {"CR", "x\rX-Evil: 1"},
        {"LF", "x\nX-Evil: 1"},
        {"CR", "x\r\nX-Evil: 1"},  // CR LF: the first offender is named
        {"NUL", std::string("x\0X-Evil: 1", 11)},
        {"control character 0x1b", "x\x1b[2J"},
    };
    // Every identity value is paired with every bad text, which makes 20 cases. Requests and log
    // are cleared each time, so the checks see this case only.
    for (int which = 0; which < 4; ++which) {
        for (const Bad& bad : bads) {
            SCOPED_TRACE(std::string(names[which]) + " with " + bad.what);
            Identity::install();
            Identity::value(which) = bad.text;
            service.clearRequests();
            log.clear();
            // Three retries are allowed. A retryCount still at 3 afterwards shows that no attempt
            // was spent.
            auto event = run(NET_EVENT_GET_SERVER_STATUS, 3);
            EXPECT_TRUE(service.requests().empty()) << "nothing may reach the peer";
            ASSERT_NE(event->pSessionError, nullptr);
            EXPECT_EQ(event->pSessionError->curlCode, CURLE_BAD_FUNCTION_ARGUMENT);
            EXPECT_EQ(event->pSessionError->responseCode, 0);
            const std::string& message = event->pSessionError->errorMsg;
            // For example, this expects "the SID from the host holds LF".
            EXPECT_NE(message.find(std::string("the ") + names[which] + " from the host holds " + bad.what),
                      std::string::npos)
                << message;
            EXPECT_EQ(message.find("X-Evil"), std::string::npos) << "the message never quotes the value";
            ASSERT_NE(event->pServerResult, nullptr);
            EXPECT_NE(event->pServerResult->resultCode, 0);
            EXPECT_EQ(event->retryCount, 3u) << "a refused request is not retried";
            EXPECT_FALSE(log.contains("X-Evil")) << log.dump();
        }
    }
    // A cookie value that would add cookies of its own is refused too; the user agent may hold
    // ";" and tabs.
    for (int which = 1; which < 4; ++which) {
        // The loop starts at 1: the user agent is not a cookie, so the separator is allowed there.
        SCOPED_TRACE(names[which]);
        Identity::install();
        Identity::value(which) = "x; SID=forged";
        service.clearRequests();
        auto event = run();
        EXPECT_TRUE(service.requests().empty());
        EXPECT_EQ(event->pSessionError->curlCode, CURLE_BAD_FUNCTION_ARGUMENT);
    }
    Identity::install();
    // A semicolon and a tab in the user agent pass through unchanged. The SID cookie still carries
    // the value set by install.
    Identity::value(0) = "agent/1.0 (X11; Linux\tx86_64)";
    service.clearRequests();
    auto event = run();
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(event->pSessionError->curlCode, 0);
    EXPECT_EQ(service.requests()[0].header("User-Agent"), "agent/1.0 (X11; Linux\tx86_64)");
    EXPECT_EQ(service.requests()[0].cookies["SID"], "fine-1");
}

TEST_F(HeaderInjectionTest, ASessionCookieThatDecodesToAControlCharacterIsNotAdopted) {
    struct Case {
        const char* name;
        std::vector<std::string> setCookies;
        bool adopted;
        std::string sid, aid;
    };
    // %0D, %0A, %3B, %20 and %3D are the percent escapes for CR, LF, ';', space and '='. The third
    // case shows that a refused SID does not block a sound AID, and SID is left empty. "s%2D1"
    // decodes to "s-1".
    const Case cases[] = {
        {"escaped CR", {"SID=abc%0DX-Evil: 1"}, false, "", ""},
        {"escaped LF", {"SID=abc%0AX-Evil: 1; Path=/"}, false, "", ""},
        {"escaped LF, a sound AID beside it", {"SID=abc%0AX: 1", "AID=a-ok; Path=/"}, true, "", "a-ok"},
        {"escaped cookie separator", {"SID=abc%3B%20AID%3Devil; Path=/"}, false, "", ""},
        {"sound values are decoded", {"SID=s%2D1; Path=/", "AID=a-1"}, true, "s-1", "a-1"},
    };
    // A scripted peer sends exactly the bytes it is given. pointHostsAt sends the engine's host to
    // it.
    drivesim::RawServer raw;
    ASSERT_TRUE(raw.start());
    pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        for (const std::string& line : c.setCookies) head += "Set-Cookie: " + line + "\r\n";
        const std::string body = "{\"resultCode\":0,\"resultMsg\":\"ok\"}";
        // The length comes from the body itself, 33 bytes here, so the client reads the answer
        // whole.
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        raw.setScript({drivesim::RawServer::send(head + body), drivesim::RawServer::close()});
        auto event = run();
        // Transport and status succeed in every case. Refusal only affects whether the session is
        // adopted.
        EXPECT_EQ(event->pSessionError->curlCode, 0);
        EXPECT_EQ(event->pSessionError->responseCode, 200);
        if (!c.adopted) {
            // The streamed SID is evaluated only when the check fails, so the pointer is
            // dereferenced only when it is non-null.
            EXPECT_EQ(event->pSessionID, nullptr) << event->pSessionID->SID;
            continue;
        }
        ASSERT_NE(event->pSessionID, nullptr);
        EXPECT_EQ(event->pSessionID->SID, c.sid);
        EXPECT_EQ(event->pSessionID->AID, c.aid);
    }
    raw.stop();
}

}  // namespace
