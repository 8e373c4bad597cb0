// Requests through real proxies started on loopback: an HTTP proxy with Basic authentication
// (tinyproxy), SOCKS5 with user name and password (microsocks) and SOCKS4 (dante). A JSON kind,
// a multipart upload of a file and its download pass through each, over HTTP and HTTPS, and each proxy's own
// log shows it carried them; a wrong password fails cleanly without reaching the service; proxy type 4 means
// a direct connection; the proxy password never reaches the library's log.
//
// A proxy that is not installed skips its test saying so (./dev.sh deps installs all three);
// under CI (CI set in the environment) a missing proxy is a failure.
#include <gtest/gtest.h>

#include <cstdlib>

#include "EngineFixture.h"
#include "NetworkAdaptor/Request/HandlePool.h"
#include "TransferService.h"
#include "support/ProxyProcess.h"
#include "support/TempDir.h"

using namespace enginetest;
using testsupport::ProxyProcess;

namespace {

const char kUser[] = "proxy-user";
const char kPassword[] = "proxy-pw-Xv93Rt";
// base64 of "proxy-user:proxy-pw-Xv93Rt", as a Proxy-Authorization line would carry it.
const char kBasicCredentials[] = "cHJveHktdXNlcjpwcm94eS1wdy1YdjkzUnQ";

std::mutex& proxyMutex() {
    static std::mutex m;
    return m;
}
ST_PROXY_INFO& proxySetting() {
    static ST_PROXY_INFO info;
    return info;
}
void proxyHook(ST_PROXY_INFO* info) {
    std::lock_guard<std::mutex> lock(proxyMutex());
    *info = proxySetting();
}
void useProxy(int32_t type, uint16_t port, const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> lock(proxyMutex());
    proxySetting() = ST_PROXY_INFO();
    proxySetting().proxyType = type;
    proxySetting().proxyURL = "127.0.0.1";
    proxySetting().proxyPort = port;
    proxySetting().proxyUser = user;
    proxySetting().proxyPassword = password;
    CNetworkInterface::registerGetProxyInfo(&proxyHook);
}

struct ProxyRow {
    const char* name;
    ProxyProcess::Kind kind;
    int32_t type;  // the proxy record's type
    bool password;
};
const ProxyRow kProxies[] = {
    {"HttpBasic", ProxyProcess::Kind::HttpBasic, 1, true},
    {"Socks5Password", ProxyProcess::Kind::Socks5Password, 3, true},
    {"Socks4", ProxyProcess::Kind::Socks4, 2, false},
};

// Starts the proxy; false (the test skipped, or failed under CI) when it cannot run here.
bool startProxy(ProxyProcess& proxy, const ProxyRow& row, bool withPassword = true) {
#if defined(_WIN32)
    [&] {
        GTEST_SKIP() << ProxyProcess::programName(row.kind)
                     << " is a Linux program: the proxy tests run on Linux (./dev.sh test)";
    }();
    return false;
#endif
    if (ProxyProcess::findProgram(row.kind).empty()) {
        const std::string why =
            std::string(ProxyProcess::programName(row.kind)) + " is not installed; ./dev.sh deps installs it";
        if (std::getenv("CI")) {
            ADD_FAILURE() << why << " (CI must run every proxy test)";
        } else {
            [&] { GTEST_SKIP() << why; }();
        }
        return false;
    }
    std::string error;
    const bool started = withPassword ? proxy.start(kUser, kPassword, &error) : proxy.start("", "", &error);
    EXPECT_TRUE(started) << error;
    return started;
}

// How the proxy's log names a connection to the service's port.
std::string portInLog(const ProxyRow& row, uint16_t port) {
    return (row.kind == ProxyProcess::Kind::Socks4 ? "." : ":") + std::to_string(port);
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

void expectNoProxySecretIn(const std::string& log) {
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    EXPECT_EQ(log.find(kBasicCredentials), std::string::npos) << log;
}

class ProxyTest : public ServiceFixture, public ::testing::WithParamInterface<ProxyRow> {
protected:
    void TearDown() override {
        CNetworkInterface::registerGetProxyInfo(nullptr);
        ServiceFixture::TearDown();
    }
};

TEST_P(ProxyTest, RequestsBodiesAndAnswersPassThroughOverHttpAndHttps) {
    const ProxyRow& row = GetParam();
    ProxyProcess proxy(row.kind);
    if (!startProxy(proxy, row)) return;
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(drivesim::makeTestPKI(dir.file("pki"), &error)) << error;
    const std::string bytes = testsupport::TempDir::patternBytes(3, 200000);
    const std::string file = dir.writeFile("payload.bin", bytes);

    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        drivesim::Service::Options options;
        options.tls = tls;
        options.certFile = dir.file("pki/server.pem");
        options.keyFile = dir.file("pki/server.key");
        drivesim::Service peer(options);
        ASSERT_TRUE(peer.start());
        pointHostsAt(peer.hostUrlWithoutPort(), "127.0.0.1", peer.port());
        CNetworkInterface::setCABundlePath(dir.file("pki/ca.pem"));
        Session::signIn(peer);
        useProxy(row.type, proxy.port(), row.password ? kUser : "", row.password ? kPassword : "");
        const std::string before = proxy.log();

        // A JSON kind, a multipart upload of a new file and its download; each on a connection
        // of its own (no kept-alive one), so that the proxy sees every exchange.
        handlepool::clear();
        auto list = makeEvent(NET_EVENT_LIST, 1);
        list->pRequest = new ST_NET_REQUEST_LIST();
        CNetworkAdaptor(list.get()).request();
        handlepool::clear();
        auto upload = makeEvent(NET_EVENT_ADD_FILE, 1);
        auto* add = new ST_NET_REQUEST_ADD_FILE();
        add->tempFilePath = file;
        add->name = tls ? "payload-tls.bin" : "payload.bin";
        add->md5 = CNetworkInterface::getMD5(bytes);
        upload->pRequest = add;
        CNetworkAdaptor(upload.get()).request();
        ASSERT_NE(upload->pResponse, nullptr);
        const std::string fileId = static_cast<ST_NET_RESPONSE_ADD_FILE*>(upload->pResponse)->file.fileId;
        handlepool::clear();
        auto download = makeEvent(NET_EVENT_DOWNLOAD, 1);
        auto* down = new ST_NET_REQUEST_DOWNLOAD();
        down->fileId = fileId;
        down->fileRevision = 1;
        down->tempFilePath = dir.file(tls ? "back-tls.bin" : "back.bin");
        download->pRequest = down;
        CNetworkAdaptor(download.get()).request();

        for (const auto* event : {list.get(), upload.get(), download.get()}) {
            ASSERT_NE(event->pSessionError, nullptr);
            EXPECT_EQ(event->pSessionError->curlCode, 0) << event->pSessionError->curlError;
            EXPECT_EQ(event->pSessionError->responseCode, 200);
            EXPECT_EQ(event->pServerResult->resultCode, 0) << event->pServerResult->resultMsg;
        }
        std::string stored;
        ASSERT_TRUE(drivesim::transfer::storedContent(peer, "user-1", fileId, 0, &stored));
        EXPECT_TRUE(stored == bytes) << "the upload arrived changed";
        EXPECT_TRUE(testsupport::TempDir::readFile(down->tempFilePath) == bytes)
            << "the download arrived changed";

        // The proxy carried them: its log names the service's port for every exchange (an HTTP
        // proxy also announces itself to the service on plain HTTP).
        const std::string carried = proxy.log().substr(before.size());
        EXPECT_GE(occurrences(carried, portInLog(row, peer.port())), 3u) << carried;
        if (row.kind == ProxyProcess::Kind::HttpBasic && !tls) {
            for (const auto& r : peer.requests())
                EXPECT_NE(r.header("Via").find("tinyproxy"), std::string::npos) << r.path;
        }
        expectNoProxySecretIn(log.dump());
        EXPECT_NE(log.dump().find("ProxyType = " + std::to_string(row.type)), std::string::npos);
        EXPECT_TRUE(settleObserver());
        peer.stop();
    }
}

// The proxies that ask for a password.
class PasswordProxyTest : public ProxyTest {};

TEST_P(PasswordProxyTest, AWrongPasswordFailsCleanlyAndNeverReachesTheService) {
    const ProxyRow& row = GetParam();
    ProxyProcess proxy(row.kind);
    if (!startProxy(proxy, row)) return;
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(drivesim::makeTestPKI(dir.path(), &error)) << error;
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        drivesim::Service::Options options;
        options.tls = tls;
        options.certFile = dir.file("server.pem");
        options.keyFile = dir.file("server.key");
        drivesim::Service peer(options);
        ASSERT_TRUE(peer.start());
        pointHostsAt(peer.hostUrlWithoutPort(), "127.0.0.1", peer.port());
        CNetworkInterface::setCABundlePath(dir.file("ca.pem"));
        useProxy(row.type, proxy.port(), kUser, "wrong-pw-Kk20");
        RetryPauses::install();
        auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS, 3);
        CNetworkAdaptor(event.get()).request();
        ASSERT_NE(event->pSessionError, nullptr);
        ASSERT_NE(event->pServerResult, nullptr);
        const ST_NET_SESSION_ERROR& e = *event->pSessionError;
        // The proxy refuses: a transfer error, or the proxy's own refusal as the status.
        EXPECT_TRUE(e.curlCode != 0 || e.responseCode == 407 || e.responseCode == 401)
            << e.curlCode << " " << e.curlError << " " << e.responseCode;
        EXPECT_NE(e.responseCode, 200);
        if (e.curlCode != 0) {
            EXPECT_EQ(e.curlError, curl_easy_strerror(static_cast<CURLcode>(e.curlCode)));
        }
        EXPECT_EQ(event->pServerResult->resultCode, -3);
        EXPECT_EQ(event->retryCount, 0u);  // tried as often as any failure
        EXPECT_EQ(peer.requests().size(), 0u) << "the request got past the proxy";
        const std::string all = log.dump();
        EXPECT_EQ(all.find("wrong-pw-Kk20"), std::string::npos) << all;
        expectNoProxySecretIn(all);
        EXPECT_TRUE(settleObserver());
        peer.stop();
    }
}

std::string rowName(const ::testing::TestParamInfo<ProxyRow>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(RealProxies, ProxyTest, ::testing::ValuesIn(kProxies), rowName);
INSTANTIATE_TEST_SUITE_P(RealProxies, PasswordProxyTest, ::testing::Values(kProxies[0], kProxies[1]),
                         rowName);

// Type 4 is no proxy type: the request goes straight to the service even though a proxy, its
// user and its password are given, and the proxy never hears of it.
class DirectTest : public ServiceFixture {};

TEST_F(DirectTest, ProxyTypeFourMeansADirectConnection) {
    const ProxyRow& row = kProxies[0];
    ProxyProcess proxy(row.kind);
    if (!startProxy(proxy, row)) return;
    useProxy(4, proxy.port(), kUser, kPassword);
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS, 1);
    CNetworkAdaptor(event.get()).request();
    CNetworkInterface::registerGetProxyInfo(nullptr);
    ASSERT_NE(event->pSessionError, nullptr);
    EXPECT_EQ(event->pSessionError->curlCode, 0) << event->pSessionError->curlError;
    EXPECT_EQ(event->pServerResult->resultCode, 0);
    const auto got = service.requestsTo("/status/1/get");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].hasHeader("Via"));
    EXPECT_EQ(proxy.log().find(portInLog(row, service.port())), std::string::npos) << proxy.log();
    expectNoProxySecretIn(log.dump());
}

}  // namespace
