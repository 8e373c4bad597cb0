// TLS through the real adaptor, engine and libcurl against the reference service over HTTPS:
// the certificate authority the library is given is trusted; an expired certificate, one from
// an authority nobody configured and one for another host name are refused before a byte of the
// request is sent; turning verification off accepts them all and says so in the log.
#include <gtest/gtest.h>

#include "AccountService.h"
#include "EngineFixture.h"
#include "support/TempDir.h"

using namespace enginetest;

namespace {

class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CNetworkInterface::setServerType(SERVER_TYPE_DEV); }
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(drivesim::makeTestPKI(dir.path(), &error)) << error;
        clearHooks();
        RetryPauses::install();
    }
    void TearDown() override {
        CNetworkInterface::setCABundlePath("");
        CNetworkInterface::setTLSVerificationDisabled(false);
        CHTTPRequest::s_pRetryPause = nullptr;
    }
    testsupport::TempDir dir;
};

TEST_F(TlsTest, OnlyAValidCertificateForTheHostFromTheConfiguredAuthorityIsAccepted) {
    struct Case {
        const char* certificate;  // stem of the server's PEM files
        bool verificationOff;
        bool accepted;
    };
    const Case cases[] = {
        {"server", false, true},     {"expired", false, false}, {"unknownca", false, false},
        {"wronghost", false, false}, {"server", true, true},    {"expired", true, true},
        {"unknownca", true, true},   {"wronghost", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + (c.verificationOff ? ", verification off" : ""));
        drivesim::Service::Options options;
        options.tls = true;
        options.certFile = dir.file(std::string(c.certificate) + ".pem");
        options.keyFile = dir.file(std::string(c.certificate) + ".key");
        drivesim::Service service(options);
        ASSERT_TRUE(service.start());
        pointHostsAt(service.hostUrlWithoutPort(), "127.0.0.1", service.port());
        ASSERT_EQ(service.hostUrlWithoutPort().compare(0, 8, "https://"), 0);
        CNetworkInterface::setCABundlePath(dir.file("ca.pem"));
        CNetworkInterface::setTLSVerificationDisabled(c.verificationOff);
        drivesim::account::addAccount(service, "ann@example.test", CNetworkInterface::getSHA256("pw"));
        testsupport::LogCapture log;

        // A kind without a body and a sign-in, whose password must not leave for a peer that is
        // not verified.
        auto status = makeEvent(NET_EVENT_GET_SERVER_STATUS, 3);
        CNetworkAdaptor(status.get()).request();
        auto login = makeEvent(NET_EVENT_LOGIN, 1);
        auto* record = new ST_NET_REQUEST_LOGIN();
        record->email = "ann@example.test";
        record->password = CNetworkInterface::getSHA256("pw");
        record->deviceId = "device-1";
        record->deviceName = "Test PC";
        login->pRequest = record;
        CNetworkAdaptor(login.get()).request();

        for (const auto* event : {status.get(), login.get()}) {
            ASSERT_NE(event->pSessionError, nullptr);
            ASSERT_NE(event->pServerResult, nullptr);
            const ST_NET_SESSION_ERROR& e = *event->pSessionError;
            if (c.accepted) {
                EXPECT_EQ(e.curlCode, 0) << e.curlError;
                EXPECT_EQ(e.responseCode, 200);
                EXPECT_EQ(event->pServerResult->resultCode, 0);
            } else {
                EXPECT_EQ(e.curlCode, CURLE_PEER_FAILED_VERIFICATION) << e.curlError;
                EXPECT_EQ(e.curlError, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
                EXPECT_EQ(e.responseCode, 0);
                EXPECT_EQ(event->pServerResult->resultCode, -3);
            }
        }
        // A refused peer is tried as often as any failure, and never gets a request.
        EXPECT_EQ(status->retryCount, c.accepted ? 2u : 0u);
        EXPECT_EQ(service.countRequests("/status/1/get"), c.accepted ? 1u : 0u);
        EXPECT_EQ(service.countRequests("/api/1/account/login"), c.accepted ? 1u : 0u);
        // Every attempt without verification warns.
        EXPECT_EQ(log.findText("WARNING: TLS verification is turned off").size(),
                  c.verificationOff ? 2u : 0u);
        EXPECT_TRUE(settleObserver());
        service.stop();
    }
}

}  // namespace
