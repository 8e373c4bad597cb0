// Transfers over HTTPS through the real adaptor, engine, operation queue and libcurl against the
// reference service with a certificate from the test authority: a single upload, a divided
// upload and a download arrive byte for byte; a download from a peer whose certificate the
// configured authority did not issue is refused before any byte is asked for or written.
#include <gtest/gtest.h>

#include <filesystem>

#include "TransferFixture.h"

using namespace transfertest;
using testsupport::TempDir;
namespace drive = drivesim::drive;
namespace transfer = drivesim::transfer;

namespace {

// The test authority and its certificates, made once for the suite.
TempDir* pki = nullptr;

drivesim::Service::Options tlsOptions() {
    drivesim::Service::Options options;
    options.tls = true;
    options.certFile = pki->file("server.pem");
    options.keyFile = pki->file("server.key");
    return options;
}

class TlsTransferTest : public TransferTest {
protected:
    TlsTransferTest() : TransferTest(tlsOptions()) {}
    static void SetUpTestSuite() {
        pki = new TempDir();
        std::string error;
        ASSERT_TRUE(drivesim::makeTestPKI(pki->path(), &error)) << error;
    }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }
    void SetUp() override {
        CNetworkInterface::setCABundlePath(pki->file("ca.pem"));
        TransferTest::SetUp();
    }
    void TearDown() override {
        TransferTest::TearDown();
        CNetworkInterface::setCABundlePath("");
    }
};

TEST_F(TlsTransferTest, UploadsAndADownloadArriveWhole) {
    ASSERT_EQ(m_service.hostUrlWithoutPort().compare(0, 8, "https://"), 0);
    struct Case {
        const char* name;
        size_t size;
        bool divided;
    };
    const Case cases[] = {{"single.bin", 300001, false}, {"divided.bin", 5242880 + 70001, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = TempDir::patternBytes(7, c.size);
        ST_NET_REQUEST_UPLOAD req;
        req.fileName = c.name;
        req.tempFilePath = m_dir.writeFile(c.name, bytes);
        req.eventId = std::string("ev-") + c.name;
        req.md5 = CNetworkInterface::getMD5(bytes);
        if (c.divided) req.uploadId = transfer::issueUploadId(m_service, m_userId, "");
        EventPtr event = runEvent(NET_EVENT_UPLOAD, req, 1, true);
        ASSERT_EQ(resultCode(event), 0) << resultMsg(event) << " / " << errorMsg(event);
        EXPECT_EQ(m_service.countRequests("/api/1/drive/uploadchunk"), c.divided ? 2u : 0u);
        const std::string fileId = drive::findChild(m_service, m_userId, drive::kRootId, c.name);
        std::string stored;
        ASSERT_TRUE(transfer::storedContent(m_service, m_userId, fileId, 0, &stored));
        EXPECT_TRUE(stored == bytes);

        // And back again.
        ST_NET_REQUEST_DOWNLOAD down;
        down.fileId = fileId;
        down.fileRevision = 1;
        down.tempFilePath = m_dir.file(std::string("back-") + c.name);
        EventPtr back = runEvent(NET_EVENT_DOWNLOAD, down, 1, true);
        ASSERT_EQ(resultCode(back), 0) << errorMsg(back);
        EXPECT_TRUE(TempDir::readFile(down.tempFilePath) == bytes);
        EXPECT_EQ(back->pProgressInfo->transferred.load(), static_cast<int64_t>(c.size));
    }
}

// Once the library trusts another authority only, the same service is refused before a byte of
// the download is asked for, and no file is made.
TEST_F(TlsTransferTest, ADownloadFromAPeerTheConfiguredAuthorityDidNotCertifyWritesNothing) {
    const std::string fileId = addFile("kept.bin", TempDir::patternBytes(1, 1000));
    ASSERT_FALSE(fileId.empty());
    CNetworkInterface::setCABundlePath(pki->file("unknownca.pem"));
    ST_NET_REQUEST_DOWNLOAD down;
    down.fileId = fileId;
    down.fileRevision = 1;
    down.tempFilePath = m_dir.file("never.bin");
    EventPtr event = runEvent(NET_EVENT_DOWNLOAD, down, 1);
    ASSERT_NE(event->pSessionError, nullptr);
    EXPECT_EQ(event->pSessionError->curlCode, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(resultCode(event), -1);
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(down.tempFilePath), ec))
        << "a file was created";
    EXPECT_EQ(m_service.countRequests("/api/2/drive/download/" + fileId + "/1"), 0u);
}

}  // namespace
