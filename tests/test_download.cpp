// File downloads through the real adaptor, engine and libcurl against the reference service (and
// a scripted server for wire-level answers): both URL forms of a drive file, the accepted content
// types, the empty-file rule, progress totals, retried and cancelled and suspended transfers, an
// output file that cannot be created, the request bodies of the kinds that send one, and the
// service's own downloads of stored files, portraits, documents, templates and co-edit contents.
#include <fcntl.h>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>

#include "NetworkAdaptor/Request/TransferRequests.h"
#include "TransferFixture.h"
#include "support/JsonText.h"

using namespace transfertest;
using testsupport::TempDir;
namespace drive = drivesim::drive;
namespace transfer = drivesim::transfer;

namespace {

// The error_code overload turns a failed check into false instead of an exception; u8path reads
// the test's paths as UTF-8.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

// Builds a canned reply for setReply or for a case table: status, Content-Type, body and any extra
// headers such as a size header.
drivesim::Reply answer(int status, const std::string& contentType, const std::string& body,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
    drivesim::Reply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    reply.headers = std::move(headers);
    return reply;
}

// The request line and body of a raw request.
struct RawRequest {
    std::string line;
    std::string body;
};
// Splits a raw request at the first CRLF for the request line and at the blank line for the body.
// For "GET /x HTTP/1.1\r\nA: b\r\n\r\nxyz" the line is "GET /x HTTP/1.1" and the body "xyz"; with
// no blank line the body is empty.
RawRequest splitRaw(const std::string& raw) {
    RawRequest r;
    r.line = raw.substr(0, raw.find("\r\n"));
    size_t end = raw.find("\r\n\r\n");
    r.body = end == std::string::npos ? "" : raw.substr(end + 4);
    return r;
}

}  // namespace

// Fixture for downloads: each test starts with one stored drive file of 300001 patterned bytes.
// m_content is what correct downloads must equal, byte for byte.
class DownloadTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        m_content = TempDir::patternBytes(0, 300001);
        m_fileId = addFile("data.bin", m_content);
        ASSERT_FALSE(m_fileId.empty());
    }

    // With lastRevision 0, the request names the content version, fileRevision, under /api/2. With
    // a non-zero lastRevision it names that drive revision under /api/1, as the first test's cases
    // show.
    ST_NET_REQUEST_DOWNLOAD driveFile(const std::string& out, int64_t lastRevision = 0,
                                      int64_t fileRevision = 1) {
        ST_NET_REQUEST_DOWNLOAD req;
        req.fileId = m_fileId;
        req.lastRevision = lastRevision;
        req.fileRevision = fileRevision;
        req.tempFilePath = out;
        return req;
    }

    std::string m_content;
    std::string m_fileId;
};

TEST_F(DownloadTest, ADriveFileByItsDriveRevisionOrItsContentVersion) {
    const int64_t firstRevision = drive::file(m_service, m_userId, m_fileId)["lastRevision"].asInt64();
    // A second content version.
    ST_NET_REQUEST_UPDATE_FILE update;
    update.fileId = m_fileId;
    update.name = "data.bin";
    update.lastRevision = firstRevision;
    update.tempFilePath = m_dir.writeFile("v2.bin", "version two");
    ASSERT_EQ(resultCode(runEvent(NET_EVENT_UPDATE_FILE, update)), 0);
    const int64_t secondRevision = drive::file(m_service, m_userId, m_fileId)["lastRevision"].asInt64();

    // In the drive-revision cases fileRevision is set the opposite way on purpose: the first case
    // asks fileRevision 2 yet gets the first content, because a non-zero lastRevision picks the
    // URL and the bytes.
    const struct {
        const char* name;
        int64_t lastRevision;
        int64_t fileRevision;
        std::string path;
        std::string bytes;
    } cases[] = {
        {"drive revision of the first content", firstRevision, 2,
         "/api/1/drive/download/" + m_fileId + "/" + std::to_string(firstRevision), m_content},
        {"drive revision of the second content", secondRevision, 1,
         "/api/1/drive/download/" + m_fileId + "/" + std::to_string(secondRevision), "version two"},
        {"content version 1", 0, 1, "/api/2/drive/download/" + m_fileId + "/1", m_content},
        {"content version 2", 0, 2, "/api/2/drive/download/" + m_fileId + "/2", "version two"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = m_dir.file("out-" + std::to_string(++n));
        EventPtr event =
            runEvent(NET_EVENT_DOWNLOAD, driveFile(out, c.lastRevision, c.fileRevision), 1, true);
        EXPECT_EQ(last(c.path).method, "GET");
        // The GET is sent with an explicit Content-Length of 0.
        EXPECT_EQ(last(c.path).header("Content-Length"), "0");
        EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
        EXPECT_EQ(resultMsg(event), "ok");
        // A download leaves no response record: the result is the file plus the result code and
        // message.
        EXPECT_EQ(event->pResponse, nullptr);
        EXPECT_TRUE(TempDir::readFile(out) == c.bytes);
        // With a Content-Length answer, total and transferred both end at the body size, and
        // direction 0 marks a download.
        EXPECT_EQ(event->pProgressInfo->total.load(), static_cast<int64_t>(c.bytes.size()));
        EXPECT_EQ(event->pProgressInfo->transferred.load(), static_cast<int64_t>(c.bytes.size()));
        EXPECT_EQ(event->pProgressInfo->direction, 0);
    }
}

TEST_F(DownloadTest, AnEmptyStoredFileArrivesAsAnEmptyFile) {
    ST_NET_REQUEST_DOWNLOAD req;
    req.fileId = addFile("empty.bin", "");
    req.fileRevision = 1;
    // The target already holds "old bytes"; an empty answer must still create or truncate it to
    // zero length rather than leave the old content.
    req.tempFilePath = m_dir.writeFile("empty-copy.bin", "old bytes");
    EventPtr event = runEvent(NET_EVENT_DOWNLOAD, req);
    EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
    EXPECT_TRUE(exists(req.tempFilePath));
    EXPECT_EQ(TempDir::readFile(req.tempFilePath), "");
}

TEST_F(DownloadTest, OnlyAnAcceptedAnswerBecomesTheFile) {
    const std::string path = "/api/2/drive/download/" + m_fileId + "/1";
    // Each case is one answer to the same request. Only 200 with an octet-stream type, parameters
    // allowed, becomes the file. A JSON object lends its own resultCode and resultMsg, while a
    // JSON array gives -3. An empty body is accepted only when the request expects no size: with
    // fileSize 10 it fails.
    const struct {
        const char* name;
        drivesim::Reply reply;
        int64_t expectedSize;
        bool file;
        std::string bytes;
        int code;
        const char* msg;
    } cases[] = {
        {"a parameter after the type", answer(200, "application/octet-stream; charset=binary", "abc"), 0,
         true, "abc", 0, "ok"},
        {"404 with a file's type", answer(404, "application/octet-stream", "not the file"), 0, false, "", -1,
         "fail"},
        {"the service's JSON answer",
         answer(200, "application/json", R"({"resultCode":3001,"resultMsg":"no file"})"), 0, false, "", 3001,
         "no file"},
        {"an empty file", answer(200, "application/octet-stream", ""), 0, true, "", 0, "ok"},
        {"no bytes where some were expected", answer(200, "application/octet-stream", ""), 10, false, "", -1,
         "fail"},
        {"another type", answer(200, "text/plain", "hello"), 0, false, "", -1, "fail"},
        {"a JSON array", answer(200, "application/json", "[1,2]"), 0, false, "", -3,
         "Response is not JSON type"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.setReply(path, c.reply, 1);
        const std::string out = m_dir.file("answer-" + std::to_string(++n));
        ST_NET_REQUEST_DOWNLOAD req = driveFile(out);
        req.fileSize = c.expectedSize;
        EventPtr event = runEvent(NET_EVENT_DOWNLOAD, req);
        // Rejected answers leave no file behind, not even an empty one.
        EXPECT_EQ(exists(out), c.file);
        if (c.file) {
            EXPECT_EQ(TempDir::readFile(out), c.bytes);
        }
        EXPECT_EQ(resultCode(event), c.code);
        EXPECT_EQ(resultMsg(event), c.msg);
        // Whatever the outcome, the session error records the HTTP status the answer carried.
        EXPECT_EQ(event->pSessionError->responseCode, c.reply.status);
    }
}

TEST_F(DownloadTest, ARetriedDownloadKeepsOnlyTheLastAttemptsBytes) {
    // The output starts with 400000 bytes, more than the 300001 the file has. A retry that
    // overwrote without truncating would leave a tail of 'z' after the content.
    const std::string out = m_dir.writeFile("retried.bin", std::string(400000, 'z'));  // longer than the file
    drivesim::Fault cut;
    cut.kind = drivesim::Fault::Kind::TruncateBody;
    m_service.injectFault("/api/2/drive/download/" + m_fileId + "/1", cut);
    // Retry count 2: the first answer is cut, the fault applies once, and the second attempt
    // delivers the whole file.
    EventPtr event = runEvent(NET_EVENT_DOWNLOAD, driveFile(out), 2);
    EXPECT_EQ(m_service.countRequests("/api/2/drive/download/" + m_fileId + "/1"), 2u);
    EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
    EXPECT_TRUE(TempDir::readFile(out) == m_content);
}

TEST_F(DownloadTest, AFailedTransferIsNeverReportedAsSuccess) {
    // The answer is cut after its first half on every attempt: the file holds a part only.
    drivesim::Fault cut;
    cut.kind = drivesim::Fault::Kind::TruncateBody;
    // A count of -1 makes the fault apply to every request, so no attempt succeeds.
    cut.count = -1;
    m_service.injectFault("/api/2/drive/download/" + m_fileId + "/1", cut);
    const std::string out = m_dir.file("cut.bin");
    EventPtr event = runEvent(NET_EVENT_DOWNLOAD, driveFile(out));
    // The status was 200, yet libcurl reports an error for the short body, and that alone makes
    // the result fail.
    EXPECT_EQ(event->pSessionError->responseCode, 200);
    EXPECT_NE(event->pSessionError->curlCode, 0);
    EXPECT_EQ(resultCode(event), -1);
    EXPECT_EQ(resultMsg(event), "fail");
    EXPECT_LT(TempDir::readFile(out).size(), m_content.size());
}

TEST_F(DownloadTest, AnOutputFileThatCannotBeCreatedIsAFailure) {
    // The parent folder does not exist, so the output cannot be opened.
    const std::string out = m_dir.file("no-such-folder/out.bin");
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "an empty file" : "a file with bytes");
        m_service.clearRequests();
        const std::string path = "/api/2/drive/download/" + m_fileId + "/1";
        // The second pass answers with an empty body so the path that creates an empty file fails
        // too, not only the path that writes bytes.
        if (empty) m_service.setReply(path, answer(200, "application/octet-stream", ""), 1);
        EventPtr event = runEvent(NET_EVENT_DOWNLOAD, driveFile(out), 3);
        // Three attempts are allowed, yet only one request is made: a local file error is not
        // retried.
        EXPECT_EQ(m_service.countRequests(path), 1u);  // not tried again: the failure is ours
        EXPECT_EQ(resultCode(event), -1);
        EXPECT_EQ(resultMsg(event), "fail");
        // The error message must name the output path so the failure can be traced.
        EXPECT_NE(errorMsg(event).find(out), std::string::npos) << errorMsg(event);
        EXPECT_FALSE(exists(out));
    }
}

#if defined(_WIN32)
TEST_F(DownloadTest, TheFileIsNeverALinkOrAnythingButARegularFile) {
    GTEST_SKIP() << "plants symbolic links, FIFOs, /dev/null and POSIX modes: links need a privilege on "
                    "Windows and FIFOs do not exist there";
}
#else
TEST_F(DownloadTest, TheFileIsNeverALinkOrAnythingButARegularFile) {
    // What is planted where the file is to be written is refused before a byte arrives and left
    // as it was; the attempt is not repeated (the failure is ours).
    const std::string victim = m_dir.writeFile("victim.txt", "precious");
    const std::string path = "/api/2/drive/download/" + m_fileId + "/1";
    const struct {
        const char* name;
        // Creates the object to be found at the output path and returns that path; EXPECT inside
        // lets the lambda still return the path if setup fails.
        std::function<std::string()> plant;  // returns the target path
        const char* error;
    } cases[] = {
        {"a symbolic link to another file",
         [&] {
             const std::string link = m_dir.file("link.part");
             EXPECT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
             return link;
         },
         "a symbolic link"},
        {"a dangling symbolic link",
         [&] {
             const std::string link = m_dir.file("dangling.part");
             EXPECT_EQ(::symlink(m_dir.file("nowhere").c_str(), link.c_str()), 0);
             return link;
         },
         "a symbolic link"},
        {"a FIFO without a reader",
         [&] {
             const std::string fifo = m_dir.file("fifo.part");
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         },
         "not a regular file"},
        {"a directory",
         [&] {
             const std::string dir = m_dir.file("dir.part");
             EXPECT_EQ(::mkdir(dir.c_str(), 0700), 0);
             return dir;
         },
         "not a regular file"},
        {"a device", [] { return std::string("/dev/null"); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.clearRequests();
        const std::string target = c.plant();
        struct stat before;
        // lstat, not stat, so a link is described itself rather than its target; the before and
        // after records must match.
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        EventPtr event = runEvent(NET_EVENT_DOWNLOAD, driveFile(target), 3);
        EXPECT_EQ(m_service.countRequests(path), 1u);
        EXPECT_EQ(resultCode(event), -1);
        EXPECT_EQ(resultMsg(event), "fail");
        EXPECT_NE(errorMsg(event).find(c.error), std::string::npos) << errorMsg(event);
        struct stat after;
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // The same inode shows the object was neither replaced nor unlinked and recreated.
        EXPECT_EQ(after.st_ino, before.st_ino);
        // The link's target keeps its content: the download never wrote through the link.
        EXPECT_EQ(TempDir::readFile(victim), "precious");
    }
    {
        SCOPED_TRACE("a FIFO that a reader holds open");
        const std::string fifo = m_dir.file("read.fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // O_NONBLOCK lets this open return without a writer. Since a reader now holds the FIFO, a
        // writer's open would succeed, so the refusal must come from checking the file type.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EventPtr event = runEvent(NET_EVENT_DOWNLOAD, driveFile(fifo), 1);
        char byte;
        // read gives 0 or -1 with nothing queued; either way no byte reached the FIFO.
        EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written into it
        ::close(reader);
        EXPECT_EQ(resultCode(event), -1);
        EXPECT_NE(errorMsg(event).find("not a regular file"), std::string::npos) << errorMsg(event);
    }
    {
        SCOPED_TRACE("an existing regular file keeps its mode");
        // An existing regular file is overwritten in place: its bytes are replaced, and the 0600
        // bits set next must survive.
        const std::string kept = m_dir.writeFile("private.bin", "old content, longer than nothing");
        ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
        EventPtr event = runEvent(NET_EVENT_DOWNLOAD, driveFile(kept), 1);
        EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
        EXPECT_TRUE(TempDir::readFile(kept) == m_content);
        struct stat st;
        ASSERT_EQ(::stat(kept.c_str(), &st), 0);
        // Masking with 07777 keeps only the permission and special bits, dropping the file-type
        // bits.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

#endif

TEST_F(DownloadTest, AnAnswerLongerOrShorterThanTheFileIsAFailure) {
    // The bound is the size the kind expects (the record's), else the answer's Content-Length.
    // A stream that does not end is cut right after the bound, whatever it announced.
    std::vector<drivesim::RawServer::Step> endless = {drivesim::RawServer::send(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n")};
    const std::string piece(64 * 1024, 'x');
    char size[16];
    // The chunk-size line is hexadecimal: 65536 bytes is written "10000\r\n".
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    for (int i = 0; i < 400; ++i) endless.push_back(drivesim::RawServer::send(size + piece + "\r\n"));
    endless.push_back(drivesim::RawServer::close());
    const std::vector<drivesim::RawServer::Step> tenBytes = {drivesim::RawServer::send(
        drivesim::RawServer::answer(200, "0123456789", "application/octet-stream"))};
    // The chunk size "a" is hexadecimal for the ten bytes that follow.
    const std::vector<drivesim::RawServer::Step> tenChunked = {
        drivesim::RawServer::send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                  "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n0\r\n\r\n")};
    ST_NET_REQUEST_DOWNLOAD drive = driveFile("");
    ST_NET_REQUEST_COWORK_FILE_DOWNLOAD cowork;
    cowork.fileId = m_fileId;
    ST_NET_REQUEST_COEDIT_DOWNLOAD coedit;
    coedit.coeditId = "co";
    coedit.contentId = "c";
    ST_NET_REQUEST_SHARE_FILE_DOWNLOAD share;
    share.fid = "f";
    const struct {
        const char* name;
        std::vector<drivesim::RawServer::Step> script;
        std::function<EventPtr()> run;
        const char* error;
        // The most bytes the output may hold after the failure, which is at most the expected
        // size.
        size_t maxWritten;
    } cases[] = {
        {"an endless stream for a drive file of 100 bytes", endless,
         [&] {
             ST_NET_REQUEST_DOWNLOAD r = drive;
             r.fileSize = 100;
             return runEvent(NET_EVENT_DOWNLOAD, r, 1);
         },
         "more than the 100 bytes expected", 100},
        {"an endless stream for a co-work range of 100 bytes", endless,
         [&] {
             ST_NET_REQUEST_COWORK_FILE_DOWNLOAD r = cowork;
             r.downloadSize = 100;
             return runEvent(NET_EVENT_COWORK_FILE_DOWNLOAD, r, 1);
         },
         "more than the 100 bytes expected", 100},
        {"an endless stream for a shared file of 100 bytes", endless,
         [&] {
             ST_NET_REQUEST_SHARE_FILE_DOWNLOAD r = share;
             r.ds = 100;
             return runEvent(NET_EVENT_SHARE_FILE_DOWNLOAD, r, 1);
         },
         "more than the 100 bytes expected", 100},
        {"10 bytes for a drive file of 100", tenBytes,
         [&] {
             ST_NET_REQUEST_DOWNLOAD r = drive;
             r.fileSize = 100;
             return runEvent(NET_EVENT_DOWNLOAD, r, 1);
         },
         "held 10 of the 100 bytes expected", 10},
        {"10 chunked bytes for a co-edit content of 100", tenChunked,
         [&] {
             ST_NET_REQUEST_COEDIT_DOWNLOAD r = coedit;
             r.fileSize = 100;
             return runEvent(NET_EVENT_COEDIT_DOWNLOAD, r, 1);
         },
         "held 10 of the 100 bytes expected", 10},
        {"10 bytes for a drive file of 5", tenBytes,
         [&] {
             ST_NET_REQUEST_DOWNLOAD r = drive;
             r.fileSize = 5;
             return runEvent(NET_EVENT_DOWNLOAD, r, 1);
         },
         "more than the 5 bytes expected", 5},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = m_dir.file("bounded-" + std::to_string(++n) + ".bin");
        // Every request kind writes to this case's own output path, so earlier cases cannot affect
        // it.
        drive.tempFilePath = cowork.tempFilePath = coedit.tempFilePath = share.tempFilePath = out;
        drivesim::RawServer raw;
        raw.setScript(c.script);
        ASSERT_TRUE(raw.start());
        pointHostsAt(raw.hostUrlWithoutPort(), raw.port());
        EventPtr event = c.run();
        raw.stop();
        EXPECT_EQ(resultCode(event), -1);
        EXPECT_EQ(resultMsg(event), "fail");
        EXPECT_NE(errorMsg(event).find(c.error), std::string::npos) << errorMsg(event);
        EXPECT_LE(TempDir::readFile(out).size(), c.maxWritten);
    }
    pointHostsAt(m_service.hostUrlWithoutPort(), m_service.port());
    // A stored file of the size its record names still arrives.
    const std::string out = m_dir.file("whole.bin");
    ST_NET_REQUEST_DOWNLOAD whole = driveFile(out);
    // An expected size equal to the stored file's exact length is no failure: the bound is not one
    // byte short.
    whole.fileSize = static_cast<int64_t>(m_content.size());
    EventPtr event = runEvent(NET_EVENT_DOWNLOAD, whole, 1);
    EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
    EXPECT_TRUE(TempDir::readFile(out) == m_content);
}

namespace {
// Low-speed window hook: ignores its argument and returns 500, the half second the tests below
// rely on.
long halfSecondWindow(long) { return 500; }
}  // namespace

TEST_F(DownloadTest, ADripFeedEndsAtTheLowSpeedLimit) {
    // 40 bytes, one every 100 ms: the inactivity limit never fires, the low-speed one does (its
    // window shortened to half a second; 1 KiB must move in each).
    std::vector<drivesim::RawServer::Step> drip = {drivesim::RawServer::send(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 40\r\n\r\n")};
    // Forty bytes at one per 100 ms take about four seconds, far below 1 KiB per half-second
    // window, while no single gap is long enough to count as inactivity.
    for (int i = 0; i < 40; ++i) {
        drip.push_back(drivesim::RawServer::send("d"));
        drip.push_back(drivesim::RawServer::pause(100));
    }
    drip.push_back(drivesim::RawServer::close());
    drivesim::RawServer raw;
    raw.setScript(drip);
    ASSERT_TRUE(raw.start());
    pointHostsAt(raw.hostUrlWithoutPort(), raw.port());
    // The hook is static and shared by every request, so it is reset right after the run to keep
    // other tests on the default window.
    CHTTPRequest::s_pLowSpeedWindow = &halfSecondWindow;
    const std::string out = m_dir.file("drip.bin");
    EventPtr event = runEvent(NET_EVENT_DOWNLOAD, driveFile(out), 1);
    CHTTPRequest::s_pLowSpeedWindow = nullptr;
    raw.stop();
    EXPECT_EQ(event->pSessionError->curlCode, CURLE_OPERATION_TIMEDOUT);
    // The message keeps its 60 s wording even with the window shortened through the hook.
    EXPECT_EQ(errorMsg(event), "fewer than 1024 bytes moved in 60 s");
    EXPECT_EQ(resultCode(event), -1);
    EXPECT_LT(TempDir::readFile(out).size(), 40u);
}

TEST_F(DownloadTest, CancelInTheMiddleOfTheBodyLeavesThePartReceived) {
    drivesim::Fault stall;
    stall.kind = drivesim::Fault::Kind::StallMidBody;
    // The stall lasts two minutes, so the transfer is still inside the body when the cancel
    // arrives.
    stall.delayMs = 120000;
    m_service.injectFault("/api/2/drive/download/" + m_fileId + "/1", stall);
    const std::string out = m_dir.file("cancelled.bin");
    EventPtr event = makeEvent(NET_EVENT_DOWNLOAD, driveFile(out), 3, true);
    Completion adaptor(event.get());
    adaptor.requestAsync();
    // Waits for the first body bytes so the cancel lands mid-body, not before the answer begins.
    ASSERT_TRUE(waitFor([&] { return event->pProgressInfo->transferred.load() > 0; }));
    adaptor.cancel();
    ASSERT_TRUE(waitFor([&] { return adaptor.completed.load(); }));
    EXPECT_EQ(event->pSessionError->curlCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(event->pSessionError->errorType, 9);
    EXPECT_EQ(resultCode(event), -6);
    EXPECT_EQ(resultMsg(event), "NETWORK CANCEL");
    // Cancelling consumes no retries: the count is still the 3 the event was made with.
    EXPECT_EQ(event->retryCount, 3u);
    const std::string part = TempDir::readFile(out);
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), m_content.size());
    // The partial file is an exact prefix of the content: nothing was reordered or padded.
    EXPECT_EQ(part, m_content.substr(0, part.size()));
}

TEST_F(DownloadTest, SuspendInTheMiddleOfTheBodyThenResumeDeliversEveryByte) {
    drivesim::Fault slow;
    slow.kind = drivesim::Fault::Kind::SlowBody;
    // Slices of 8 KiB with 10 ms gaps keep the transfer running long enough to suspend it partway.
    slow.sliceBytes = 8 * 1024;
    slow.delayMs = 10;
    m_service.injectFault("/api/2/drive/download/" + m_fileId + "/1", slow);
    const std::string out = m_dir.file("suspended.bin");
    EventPtr event = makeEvent(NET_EVENT_DOWNLOAD, driveFile(out), 1, true);
    // Suspended for three low-speed windows: suspended time does not count.
    CHTTPRequest::s_pLowSpeedWindow = &halfSecondWindow;
    Completion adaptor(event.get());
    adaptor.requestAsync();
    ASSERT_TRUE(waitFor([&] { return event->pProgressInfo->transferred.load() > 0; }));
    adaptor.suspend(true);
    // 1.5 s spans three half-second windows with no bytes moving. If suspended time counted, the
    // low-speed limit would end the transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(adaptor.completed.load());
    adaptor.suspend(false);
    ASSERT_TRUE(waitFor([&] { return adaptor.completed.load(); }));
    CHTTPRequest::s_pLowSpeedWindow = nullptr;
    EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
    EXPECT_TRUE(TempDir::readFile(out) == m_content);
    EXPECT_EQ(event->pProgressInfo->transferred.load(), static_cast<int64_t>(m_content.size()));
}

TEST_F(DownloadTest, AChunkedAnswerReportsTheExpectedSizeAsTotal) {
    drivesim::RawServer raw;
    raw.setScript({drivesim::RawServer::send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                             "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"),
                   drivesim::RawServer::pause(100), drivesim::RawServer::send("5\r\nworld\r\n0\r\n\r\n"),
                   drivesim::RawServer::close()});
    ASSERT_TRUE(raw.start());
    pointHostsAt(raw.hostUrlWithoutPort(), raw.port());
    const std::string out = m_dir.file("chunked.bin");
    ST_NET_REQUEST_DOWNLOAD req = driveFile(out);
    // A chunked answer has no Content-Length, so the progress total comes from the request's
    // fileSize of 10.
    req.fileSize = 10;
    EventPtr event = runEvent(NET_EVENT_DOWNLOAD, req, 1, true);
    raw.stop();
    EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
    EXPECT_EQ(TempDir::readFile(out), "helloworld");
    EXPECT_EQ(event->pProgressInfo->total.load(), 10);
    EXPECT_EQ(event->pProgressInfo->transferred.load(), 10);
}

TEST_F(DownloadTest, PortraitsAreAnyImage) {
    const std::string out = m_dir.file("portrait");
    {
        SCOPED_TRACE("the service's built-in picture");
        ST_NET_REQUEST_DOWNLOAD_PORTRAIT builtin;
        builtin.tempFilePath = out;
        EventPtr event = runEvent(NET_EVENT_DOWNLOAD_PORTRAIT, builtin);
        EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
        // The built-in picture starts with the PNG signature; only those four bytes are checked.
        EXPECT_EQ(TempDir::readFile(out).compare(0, 4, "\x89PNG"), 0);
    }
    transfer::setPortrait(m_service, m_userId, "jpeg bytes", "image/jpeg");
    ST_NET_REQUEST_DOWNLOAD_PORTRAIT req;
    req.tempFilePath = out;
    {
        SCOPED_TRACE("another image type");
        EventPtr event = runEvent(NET_EVENT_DOWNLOAD_PORTRAIT, req);
        EXPECT_EQ(resultCode(event), 0);
        EXPECT_EQ(TempDir::readFile(out), "jpeg bytes");
    }
    {
        SCOPED_TRACE("not an image");
        // A portrait answer must have an image type; octet-stream is refused and leaves no file.
        m_service.setReply("/api/1/account/download/portrait", answer(200, "application/octet-stream", "raw"),
                           1);
        req.tempFilePath = m_dir.file("not-a-portrait");
        EventPtr event = runEvent(NET_EVENT_DOWNLOAD_PORTRAIT, req);
        EXPECT_EQ(resultCode(event), -1);
        EXPECT_FALSE(exists(req.tempFilePath));
    }
}

TEST_F(DownloadTest, TemplatesTakeTheirProgressTotalFromTheirSizeHeader) {
    const std::string id = transfer::kBuiltinTemplateIds[0];
    const std::string path = "/api/2/document/template/download/" + id;
    const struct {
        const char* name;
        bool canned;
        drivesim::Reply reply;
        int64_t total;
    } cases[] = {
        {"the service's template", false, drivesim::Reply(), 96 * 1024},
        {"no size header", true, answer(200, "application/octet-stream", std::string(5000, 't')), 0},
        {"a size header that is not a number", true,
         answer(200, "application/octet-stream", std::string(5000, 't'), {{"x-quanterra-size", "12abc"}}), 0},
        {"a size header that differs from the length", true,
         answer(200, "application/octet-stream", std::string(5000, 't'), {{"x-quanterra-size", "7000"}}),
         7000},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case keeps the service's own template, 96 KiB, whose answer carries its size
        // header.
        if (c.canned) m_service.setReply(path, c.reply, 1);
        ST_NET_REQUEST_TEMPLATE_DOWNLOAD req;
        req.templateId = id;
        req.tempFilePath = m_dir.file("template-" + std::to_string(++n));
        EventPtr event = runEvent(NET_EVENT_TEMPLATE_DOWNLOAD, req, 1, true);
        EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
        EXPECT_EQ(event->pProgressInfo->total.load(), c.total);
        EXPECT_EQ(TempDir::readFile(req.tempFilePath).size(), c.canned ? 5000u : 96u * 1024);
    }
    ST_NET_REQUEST_TEMPLATE_THUMBNAIL thumb;
    thumb.templateId = id;
    thumb.tempFilePath = m_dir.file("thumbnail.png");
    EventPtr event = runEvent(NET_EVENT_TEMPLATE_THUMBNAIL, thumb);
    EXPECT_EQ(resultCode(event), 0);
    EXPECT_EQ(TempDir::readFile(thumb.tempFilePath).compare(0, 4, "\x89PNG"), 0);
    thumb.templateId = "no-such-template";
    EventPtr unknown = runEvent(NET_EVENT_TEMPLATE_THUMBNAIL, thumb);
    // An unknown template id gets the service's own result code for a missing template.
    EXPECT_EQ(resultCode(unknown), transfer::kUnknownTemplate);
}

TEST_F(DownloadTest, DocumentsCoworkRangesAndCoeditContentsFromTheService) {
    {
        SCOPED_TRACE("a document revision: its JSON answer is the file");
        const std::string doc = R"({"blocks":[{"text":"hello"}],"resultCode":0})";
        const std::string docId = addFile("notes.vdoc", doc, "", true);
        ST_NET_REQUEST_VANTREL_DOC_GET req;
        req.vantrelDocumentId = docId;
        req.seedId = 1;
        req.tempFilePath = m_dir.file("doc.json");
        EventPtr event = runEvent(NET_EVENT_VANTREL_DOC_GET, req);
        EXPECT_EQ(last("/api/2/vantreldocument/get/" + docId + "/1").status, 200);
        EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
        // The document answer is JSON, yet it is written out verbatim as the file, resultCode
        // field and all, not parsed as a service reply.
        EXPECT_EQ(TempDir::readFile(req.tempFilePath), doc);
    }
    {
        SCOPED_TRACE("a co-work range");
        ST_NET_REQUEST_COWORK_FILE_DOWNLOAD req;
        req.fileId = m_fileId;
        req.startPosition = 1000;
        req.downloadSize = 5000;
        req.tempFilePath = m_dir.file("range.bin");
        EventPtr event = runEvent(NET_EVENT_COWORK_FILE_DOWNLOAD, req, 1, true);
        EXPECT_EQ(last("/api/1/cowork/download/file").method, "POST");
        EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
        // The range starts at byte 1000 and is 5000 long; the progress total is the requested
        // downloadSize, not the stored file's size.
        EXPECT_TRUE(TempDir::readFile(req.tempFilePath) == m_content.substr(1000, 5000));
        EXPECT_EQ(event->pProgressInfo->total.load(), 5000);
    }
    {
        SCOPED_TRACE("a co-edit content");
        ST_NET_REQUEST_COEDIT_UPLOAD up;
        up.coeditId = "co-9";
        up.fileName = "c.bin";
        up.tempFilePath = m_dir.writeFile("coedit.bin", "co-edited bytes");
        // Uploading first gives the content id the download below needs.
        EventPtr uploaded = runEvent(NET_EVENT_COEDIT_UPLOAD, up);
        ASSERT_EQ(resultCode(uploaded), 0);
        ST_NET_REQUEST_COEDIT_DOWNLOAD req;
        req.coeditId = "co-9";
        req.contentId = response<ST_NET_RESPONSE_COEDIT_UPLOAD>(uploaded).contentId;
        req.tempFilePath = m_dir.file("coedit-out.bin");
        EventPtr event = runEvent(NET_EVENT_COEDIT_DOWNLOAD, req);
        EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
        EXPECT_EQ(TempDir::readFile(req.tempFilePath), "co-edited bytes");
    }
    {
        SCOPED_TRACE("kinds that name what they want only in a GET body: the service cannot read it");
        ST_NET_REQUEST_VANTREL_DOC_RESTORE restore;
        restore.vantrelDocumentId = "d";
        restore.tempFilePath = m_dir.file("restored.json");
        EventPtr event = runEvent(NET_EVENT_VANTREL_DOC_RESTORE, restore);
        // The restore request names its document only in a GET body, which the service cannot
        // read, so it answers 501 and no file is created; the canned reply then shows the download
        // path itself works.
        EXPECT_EQ(event->pSessionError->responseCode, 501);
        EXPECT_EQ(resultCode(event), -1);
        EXPECT_FALSE(exists(restore.tempFilePath));
        m_service.setReply("/api/2/vantreldocument/revision/restore",
                           answer(200, "application/json", "{\"v\":2}"), 1);
        EventPtr canned = runEvent(NET_EVENT_VANTREL_DOC_RESTORE, restore);
        EXPECT_EQ(resultCode(canned), 0);
        EXPECT_EQ(TempDir::readFile(restore.tempFilePath), "{\"v\":2}");
    }
}

TEST_F(DownloadTest, RequestLinesAndBodiesOfEveryKind) {
    drivesim::RawServer raw;
    raw.setScript(
        {drivesim::RawServer::send(drivesim::RawServer::answer(200, "x", "application/octet-stream"))});
    ASSERT_TRUE(raw.start());
    pointHostsAt(raw.hostUrlWithoutPort(), raw.port());
    const std::string out = m_dir.file("raw.bin");

    ST_NET_REQUEST_DOWNLOAD file;
    // The id is percent-encoded as one path segment: "#" becomes %23 and "/" becomes %2F, while
    // ".." beside other text stays literal. The byContent id below is ".." alone and is sent as
    // %2E%2E, so it cannot act as a dot segment.
    file.fileId = "F#1/..";
    file.lastRevision = 5;
    file.tempFilePath = out;
    ST_NET_REQUEST_DOWNLOAD byContent = file;
    byContent.fileId = "..";
    byContent.lastRevision = 0;
    byContent.fileRevision = 3;
    ST_NET_REQUEST_DOWNLOAD_PORTRAIT portrait;
    portrait.tempFilePath = out;
    ST_NET_REQUEST_DOWNLOAD_PORTRAIT portraitOf = portrait;
    portraitOf.id = "user-7";
    ST_NET_REQUEST_SHARE_FILE_DOWNLOAD share;
    share.fid = "fid-1";
    share.fileName = "local name";
    share.id = 11;
    share.sp = 0;
    // A byte count beyond 32 bits must appear in the JSON body as the exact number.
    share.ds = 5000000000LL;
    share.tempFilePath = out;
    ST_NET_REQUEST_VANTREL_DOC_RESTORE restore;
    restore.vantrelDocumentId = "doc 1";
    restore.seedId = -2;
    // fileSize sets only what the download expects; the body below carries just the document id
    // and seed id.
    restore.fileSize = 9;
    restore.tempFilePath = out;
    ST_NET_REQUEST_VANTREL_DOC_GET get;
    get.vantrelDocumentId = "a/b c";
    get.seedId = 7;
    get.tempFilePath = out;
    ST_NET_REQUEST_COWORK_FILE_DOWNLOAD cowork;
    cowork.fileId = "F-2";
    cowork.fileName = "n";
    cowork.startPosition = 10;
    cowork.downloadSize = 20;
    cowork.tempFilePath = out;
    ST_NET_REQUEST_COWORK_FILE_DOWNLOAD coworkWithId = cowork;
    coworkWithId.id = "cw-3";
    ST_NET_REQUEST_TEMPLATE_DOWNLOAD tmpl;
    tmpl.templateId = "t 1";
    tmpl.tempFilePath = out;
    ST_NET_REQUEST_TEMPLATE_THUMBNAIL thumb;
    thumb.templateId = "t?2";
    thumb.tempFilePath = out;
    ST_NET_REQUEST_COEDIT_DOWNLOAD coedit;
    coedit.coeditId = "co 1";
    coedit.contentId = "C%1";
    coedit.tempFilePath = out;

    const struct {
        const char* name;
        std::function<EventPtr()> run;
        std::string line;
        const char* body;  // JSON, or "" for no body
    } cases[] = {
        {"drive file by drive revision", [&] { return runEvent(NET_EVENT_DOWNLOAD, file); },
         "GET /api/1/drive/download/F%231%2F../5 HTTP/1.1", ""},
        {"drive file by content version", [&] { return runEvent(NET_EVENT_DOWNLOAD, byContent); },
         "GET /api/2/drive/download/%2E%2E/3 HTTP/1.1", ""},
        {"own portrait", [&] { return runEvent(NET_EVENT_DOWNLOAD_PORTRAIT, portrait); },
         "GET /api/1/account/download/portrait HTTP/1.1", ""},
        {"another account's portrait", [&] { return runEvent(NET_EVENT_DOWNLOAD_PORTRAIT, portraitOf); },
         "GET /api/1/account/download/portrait HTTP/1.1", R"({"id":"user-7"})"},
        {"shared file", [&] { return runEvent(NET_EVENT_SHARE_FILE_DOWNLOAD, share); },
         "GET /api/1/shares/file HTTP/1.1", R"({"fid":"fid-1","id":11,"sp":0,"ds":5000000000})"},
        {"document restore", [&] { return runEvent(NET_EVENT_VANTREL_DOC_RESTORE, restore); },
         "GET /api/2/vantreldocument/revision/restore HTTP/1.1",
         R"({"vantrelDocumentId":"doc 1","seedId":-2})"},
        {"document get", [&] { return runEvent(NET_EVENT_VANTREL_DOC_GET, get); },
         "GET /api/2/vantreldocument/get/a%2Fb%20c/7 HTTP/1.1",
         R"({"vantrelDocumentId":"a/b c","seedId":7})"},
        {"co-work file", [&] { return runEvent(NET_EVENT_COWORK_FILE_DOWNLOAD, cowork); },
         "POST /api/1/cowork/download/file HTTP/1.1",
         R"({"fileId":"F-2","startPosition":10,"downloadSize":20})"},
        {"co-work file of a session", [&] { return runEvent(NET_EVENT_COWORK_FILE_DOWNLOAD, coworkWithId); },
         "POST /api/1/cowork/download/file HTTP/1.1",
         R"({"id":"cw-3","fileId":"F-2","startPosition":10,"downloadSize":20})"},
        {"template", [&] { return runEvent(NET_EVENT_TEMPLATE_DOWNLOAD, tmpl); },
         "GET /api/2/document/template/download/t%201 HTTP/1.1", ""},
        {"template thumbnail", [&] { return runEvent(NET_EVENT_TEMPLATE_THUMBNAIL, thumb); },
         "GET /api/2/document/template/thumbnail/download/t%3F2 HTTP/1.1", ""},
        {"co-edit content", [&] { return runEvent(NET_EVENT_COEDIT_DOWNLOAD, coedit); },
         "GET /api/2/coedit/download/co%201/C%251 HTTP/1.1", ""},
    };
    // Counts the requests the scripted server should have seen so far; each case adds exactly one.
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventPtr event = c.run();
        ASSERT_TRUE(raw.waitForRequests(++seen, 30000));
        const RawRequest got = splitRaw(raw.requests().back());
        EXPECT_EQ(got.line, c.line);
        // Bodies are compared as parsed JSON, so key order and spacing do not matter.
        if (*c.body) {
            EXPECT_EQ(testsupport::parseJson(got.body), testsupport::parseJson(c.body)) << got.body;
        } else {
            EXPECT_EQ(got.body, "");
        }
        // The raw request must declare a Content-Length equal to the body it sent, 0 for kinds
        // with no body.
        EXPECT_NE(raw.requests().back().find("Content-Length: " + std::to_string(got.body.size()) + "\r\n"),
                  std::string::npos);
        EXPECT_NE(event->pSessionError, nullptr);
    }
    raw.stop();
}

// ---- continuing a partial file --------------------------------------------------------------

class ResumeTest : public DownloadTest {
protected:
    // The content-version URL every ResumeTest download uses.
    std::string path() const { return "/api/2/drive/download/" + m_fileId + "/1"; }
    // The service's entity tag of the stored content: its MD5 in quotes.
    std::string tag() const { return "\"" + CNetworkInterface::getMD5(m_content) + "\""; }
    // A resumable request for the whole stored file: fileSize is the full length, and the
    // validator is what the library sends as If-Range.
    ST_NET_REQUEST_DOWNLOAD resumed(const std::string& out, const std::string& validator) {
        ST_NET_REQUEST_DOWNLOAD req = driveFile(out);
        req.fileSize = static_cast<int64_t>(m_content.size());
        req.resume = true;
        req.resumeValidator = validator;
        return req;
    }
};

// What the partial file holds, what the host asks, what the service does: the Range and If-Range
// the service received, its status, and the file that results.
TEST_F(ResumeTest, APartialFileContinuesOnlyWithARangeTheServiceHonours) {
    // A partial file of 100000 bytes produces "bytes=100000-".
    const size_t kept = 100000;
    const std::string head = m_content.substr(0, kept);
    const std::string foreign(kept, 'x');  // bytes the service never sent
    const struct {
        const char* name;
        std::string partial;
        bool resume;
        std::string validator;  // "-": the current tag
        bool servesRanges;
        const char* range;  // the Range header received ("" none)
        int status;
        std::string result;
    } cases[] = {
        {"the rest is fetched", head, true, "-", true, "bytes=100000-", 206, m_content},
        // The kept bytes are not fetched again: what the file held stays in front of the rest.
        {"kept bytes stay as they were", foreign, true, "-", true, "bytes=100000-", 206,
         foreign + m_content.substr(kept)},
        {"a changed file arrives whole", foreign, true, "\"0123456789abcdef0123456789abcdef\"", true,
         "bytes=100000-", 200, m_content},
        {"a service without ranges sends it whole", foreign, true, "-", false, "bytes=100000-", 200,
         m_content},
        {"not asked: today's download", foreign, false, "-", true, "", 200, m_content},
        {"no validator: no range", foreign, true, "", true, "", 200, m_content},
        {"a validator that would forge a header line: no range", foreign, true, "\"a\"\r\nX-Forged: 1", true,
         "", 200, m_content},
        {"an empty partial file", "", true, "-", true, "", 200, m_content},
        {"a partial file as long as the file starts over", std::string(m_content.size(), 'x'), true, "-",
         true, "", 200, m_content},
    };
    // Each case sets whether the service honours ranges, writes the partial file, then downloads
    // with or without resume.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transfer::setServesRanges(m_service, c.servesRanges);
        const std::string out = m_dir.writeFile("partial-" + std::to_string(++n), c.partial);
        // "-" in a case means the current entity tag; any other validator is sent as written.
        ST_NET_REQUEST_DOWNLOAD req = resumed(out, std::string(c.validator) == "-" ? tag() : c.validator);
        req.resume = c.resume;
        EventPtr event = runEvent(NET_EVENT_DOWNLOAD, req, 1, true);
        const drivesim::Request got = last(path());
        EXPECT_EQ(got.header("Range"), c.range);
        // If-Range appears only beside a Range, and then it carries exactly the validator.
        EXPECT_EQ(got.header("If-Range"),
                  *c.range ? (std::string(c.validator) == "-" ? tag() : c.validator) : "");
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
        EXPECT_TRUE(TempDir::readFile(out) == c.result);
        // Even when only the rest was fetched, total and transferred report the whole file's
        // length.
        EXPECT_EQ(event->pProgressInfo->total.load(), static_cast<int64_t>(m_content.size()));
        EXPECT_EQ(event->pProgressInfo->transferred.load(), static_cast<int64_t>(m_content.size()));
    }
    // Turns range serving back on for the tests that follow.
    transfer::setServesRanges(m_service, true);
}

TEST_F(ResumeTest, ARangePastTheEndStartsOverOnceWithoutUsingAnAttempt) {
    // A partial file longer than the stored file, and no size known: the range is refused (416).
    const std::string out = m_dir.writeFile("long.bin", std::string(m_content.size() + 10, 'x'));
    ST_NET_REQUEST_DOWNLOAD req = resumed(out, tag());
    // With no expected size, the library cannot tell locally that the partial file is too long, so
    // it asks for a range from byte 300011.
    req.fileSize = 0;
    EventPtr event = runEvent(NET_EVENT_DOWNLOAD, req, 1, true);
    const std::vector<drivesim::Request> got = m_service.requestsTo(path());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].header("Range"), "bytes=" + std::to_string(m_content.size() + 10) + "-");
    EXPECT_EQ(got[0].status, 416);
    EXPECT_EQ(got[1].header("Range"), "");
    EXPECT_EQ(got[1].status, 200);
    EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
    EXPECT_TRUE(TempDir::readFile(out) == m_content);
    // The fresh request after the 416 is not counted as a retry.
    EXPECT_EQ(event->retryCount, 0u);
}

TEST_F(ResumeTest, ARetryContinuesWhatTheEarlierAttemptWrote) {
    // The first answer is cut after half the file; the second attempt asks for the rest under the
    // entity tag the first answer gave.
    drivesim::Fault cut;
    cut.kind = drivesim::Fault::Kind::TruncateBody;
    m_service.injectFault(path(), cut);
    const std::string out = m_dir.file("retried.bin");
    EventPtr event = runEvent(NET_EVENT_DOWNLOAD, resumed(out, tag()), 2, true);
    const std::vector<drivesim::Request> got = m_service.requestsTo(path());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].header("Range"), "");
    // The cut leaves half of 300001 bytes, 150000 with integer division, so the retry asks from
    // that byte onward.
    EXPECT_EQ(got[1].header("Range"), "bytes=" + std::to_string(m_content.size() / 2) + "-");
    EXPECT_EQ(got[1].header("If-Range"), tag());
    EXPECT_EQ(got[1].status, 206);
    EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
    EXPECT_TRUE(TempDir::readFile(out) == m_content);
    EXPECT_EQ(event->pProgressInfo->transferred.load(), static_cast<int64_t>(m_content.size()));
}

// A 206 answer of another range than the one asked for is never written into the file.
TEST_F(ResumeTest, ARangeAnswerOfAnotherRangeIsAFailure) {
    const struct {
        const char* name;
        std::string contentRange;
    } cases[] = {
        {"from the start", "bytes 0-9/10"},
        {"another total", "bytes 4-9/11"},
        {"not to the end", "bytes 4-8/10"},
        {"unsatisfied form", "bytes */10"},
    };
    // Each answer breaks one rule for the range asked: the partial file holds "abcd" and the
    // expected size is 10, so only "bytes 4-9/10" would match.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drivesim::RawServer raw;
        raw.setScript({drivesim::RawServer::send(
                           "HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Range: " +
                           c.contentRange + "\r\nContent-Length: 6\r\n\r\nsixsix"),
                       drivesim::RawServer::close()});
        ASSERT_TRUE(raw.start());
        pointHostsAt(raw.hostUrlWithoutPort(), raw.port());
        const std::string out = m_dir.writeFile("raw-" + std::to_string(++n), "abcd");
        ST_NET_REQUEST_DOWNLOAD req = resumed(out, "\"t\"");
        req.fileSize = 10;
        EventPtr event = runEvent(NET_EVENT_DOWNLOAD, req);
        raw.stop();
        ASSERT_EQ(raw.requests().size(), 1u);
        // Range and If-Range must be sent on adjacent lines in this order, with the validator
        // exactly as given.
        EXPECT_NE(raw.requests()[0].find("\r\nRange: bytes=4-\r\nIf-Range: \"t\"\r\n"), std::string::npos)
            << raw.requests()[0];
        EXPECT_EQ(resultCode(event), -1);
        EXPECT_NE(errorMsg(event).find("is not the one asked for"), std::string::npos) << errorMsg(event);
        // A refused range answer leaves the partial file exactly as it was.
        EXPECT_EQ(TempDir::readFile(out), "abcd");
    }
}

namespace {

// The status, body and raw header text of one plain libcurl GET; status stays 0 when the transfer
// fails.
struct RangeReply {
    long status = 0;
    std::string body;
    std::string headers;
};

// Used as both the write and the header callback. Returning size*count tells libcurl every byte
// was taken; a smaller count would make it abort the transfer.
size_t appendTo(char* data, size_t size, size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

// A GET through plain libcurl with exactly these header lines.
RangeReply plainGet(const std::string& url, const std::vector<std::string>& lines) {
    RangeReply reply;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const std::string& line : lines) list = curl_slist_append(list, line.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters in a test process
    // with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // The status is read only on success; any transfer error leaves it 0, and the case's status
    // check reports that.
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

}  // namespace

// The service's answers to the forms of a range request: one range (open or closed) is served,
// one past the end refused, anything else and a stale If-Range answered with the whole file.
TEST_F(ResumeTest, TheServiceServesOneRangeAndTheWholeFileOtherwise) {
    // The header lines of a download the library made are lines the service accepts.
    ASSERT_EQ(resultCode(runEvent(NET_EVENT_DOWNLOAD, driveFile(m_dir.file("plain.bin")))), 0);
    std::vector<std::string> lines;
    // Copies the headers of the library's own download so the plain requests below look like the
    // library's, with only Range and If-Range added.
    for (const auto& h : last(path()).headers) {
        // (the HTTP layer's own entries of the peer's and its own address are no header lines)
        const bool address = h.first == "REMOTE_ADDR" || h.first == "REMOTE_PORT" ||
                             h.first == "LOCAL_ADDR" || h.first == "LOCAL_PORT";
        // Host is left out so libcurl writes the right one for the URL it connects to.
        if (!address && h.first != "Host") lines.push_back(h.first + ": " + h.second);
    }
    // The stored size as text, "300001"; its last byte index is 300000.
    const std::string size = std::to_string(m_content.size());
    const struct {
        const char* name;
        std::string range;
        std::string ifRange;
        long status;
        std::string contentRange;  // "" none
        std::string body;          // checked for 200 and 206
    } cases[] = {
        {"open range", "bytes=10-", "", 206, "bytes 10-300000/" + size, m_content.substr(10)},
        {"closed range", "bytes=10-19", "", 206, "bytes 10-19/" + size, m_content.substr(10, 10)},
        {"range past the last byte", "bytes=10-999999", "", 206, "bytes 10-300000/" + size,
         m_content.substr(10)},
        {"the current If-Range", "bytes=10-", tag(), 206, "bytes 10-300000/" + size, m_content.substr(10)},
        {"a stale If-Range", "bytes=10-", "\"stale\"", 200, "", m_content},
        {"a start at the end", "bytes=" + size + "-", "", 416, "bytes */" + size, ""},
        {"several ranges", "bytes=0-9,20-29", "", 200, "", m_content},
        {"a suffix range", "bytes=-10", "", 200, "", m_content},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked = lines;
        asked.push_back("Range: " + c.range);
        if (!c.ifRange.empty()) asked.push_back("If-Range: " + c.ifRange);
        // Plain libcurl, not the library, so the service's answer to each exact header set is seen
        // as sent.
        const RangeReply reply = plainGet(m_service.baseUrl() + path(), asked);
        EXPECT_EQ(reply.status, c.status) << reply.headers << reply.body.substr(0, 200);
        if (c.contentRange.empty()) {
            EXPECT_EQ(reply.headers.find("Content-Range"), std::string::npos) << reply.headers;
        } else {
            EXPECT_NE(reply.headers.find("Content-Range: " + c.contentRange + "\r\n"), std::string::npos)
                << reply.headers;
        }
        // A 416 answer carries no ETag and no body to check.
        if (c.status != 416) {
            EXPECT_NE(reply.headers.find("ETag: " + tag() + "\r\n"), std::string::npos) << reply.headers;
            EXPECT_TRUE(reply.body == c.body);
        }
    }
}
