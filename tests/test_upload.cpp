// Multipart uploads through the real adaptor, engine and libcurl against the reference service:
// every class's body byte for byte against a body built here, the boundary, the streaming read
// with buffers of any size, resends, missing and shrinking files, progress, cancel and suspend in
// the middle of a body, the file-information check of the drive upload, the answers' parses, and
// the service's strict reading of multipart bodies.
#include <gtest/gtest.h>
#include <httplib.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>

#include "NetworkAdaptor/Request/TransferRequests.h"
#include "TransferFixture.h"
#include "support/JsonText.h"
#include "support/LogCapture.h"

using namespace transfertest;
namespace drive = drivesim::drive;
namespace transfer = drivesim::transfer;

namespace {

const char kDisposition[] = "Content-Disposition: form-data; name=";

// A multipart body written the way the service expects it, for comparison.
class ExpectedBody {
public:
    // Keeps the boundary the parts are written with; the text grows with each part and gains the
    // close delimiter only when close() is called.
    explicit ExpectedBody(std::string boundary) : m_boundary(std::move(boundary)) {}
    // Appends a plain form part whose name is wrapped in quotes and followed by an empty line,
    // then the value with no trailing CRLF; the next part's delimiter supplies the line end.
    ExpectedBody& field(const std::string& name, const std::string& value) {
        m_text += open() + "\"" + name + "\"\r\n\r\n" + value;
        return *this;
    }
    // A file part: its header (`header` follows the disposition, e.g. "\"f\"; filename=\"x\"\r\n
    // Content-Type: t\r\n\r\n") and the bytes.
    ExpectedBody& file(const std::string& header, const std::string& bytes) {
        // Appends a file part whose header text is taken verbatim, so separator blanks and the
        // Content-Type spelling are compared exactly as given.
        m_text += open() + header + bytes;
        return *this;
    }
    // The close delimiter starts with CRLF, which ends the last part's content, and ends with its
    // own CRLF. For a boundary B the tail is "\r\n--B--\r\n", eight bytes plus the boundary. The
    // method is const, so it can be called more than once.
    std::string close() const { return m_text + "\r\n--" + m_boundary + "--\r\n"; }

private:
    // Writes the delimiter that opens a part. The first part starts directly with "--B\r\n". Every
    // later part starts with "\r\n--B\r\n", whose leading CRLF ends the previous part's content.
    std::string open() {
        // Depends on the state of m_first, which this same call then clears, so each ExpectedBody
        // has exactly one part without the leading CRLF.
        std::string line = m_first ? "--" + m_boundary + "\r\n" : "\r\n--" + m_boundary + "\r\n";
        m_first = false;
        return line + kDisposition;
    }
    // The boundary exactly as the request carried it, without the two leading dashes that open()
    // adds.
    std::string m_boundary;
    std::string m_text;
    // True until the first part is written; a fresh ExpectedBody is needed for every body
    // compared.
    bool m_first = true;
};

// Builds the text that follows the disposition of a file part: the quoted part name, the quoted
// file name, then a Content-Type line with one blank after the colon and the empty line that ends
// the headers.
std::string fileHeader(const std::string& part, const std::string& fileName, const std::string& type) {
    return "\"" + part + "\"; filename=\"" + fileName + "\"\r\nContent-Type: " + type + "\r\n\r\n";
}

// Two byte strings compared; on a difference, where it starts and a few bytes around it.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& expected) {
    // Equal strings succeed at once; the byte scan below runs only to report a failure.
    if (got == expected) return ::testing::AssertionSuccess();
    // Index of the first differing byte. When one string is a prefix of the other, it is the
    // shorter one's length, so the excerpts show where that string ends.
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    // Shows up to 40 bytes on each side of the difference. The ternary keeps the start from
    // underflowing the unsigned index: for a difference at byte 25 the excerpt starts at 0, and
    // for one at byte 100 it starts at 60.
    auto excerpt = [at](const std::string& s) {
        std::string out;
        for (size_t i = at < 40 ? 0 : at - 40; i < s.size() && i < at + 40; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            // Printable ASCII is shown as is. Any other byte, including CR and LF of the multipart
            // framing, is shown as four characters such as \x0d, so the line structure stays
            // visible in one message.
            if (c >= 32 && c < 127) {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                // Eight bytes hold the four characters of the escape and the terminating NUL.
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
        return out;
    };
    return ::testing::AssertionFailure()
           << "sizes " << got.size() << " and " << expected.size() << ", first difference at byte " << at
           << "\n  got:      ..." << excerpt(got) << "\n  expected: ..." << excerpt(expected);
}

// Regex for a whole boundary: a fixed 28-character prefix (both '$' escaped for the regex), then
// 14 decimal digits, 3 decimal digits and 16 lowercase hexadecimal digits, 61 characters in all.
const char kBoundaryPattern[] = "--VantrelCloudBoundary-_##\\$\\$[0-9]{14}[0-9]{3}[0-9a-f]{16}";

// Returns the boundary parameter of a multipart Content-Type, or an empty string when the header
// does not start with exactly this prefix. Any other spacing or parameter order therefore yields
// "", and the pattern checks on it then fail.
std::string boundaryOf(const drivesim::Request& request) {
    const std::string type = request.header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    return type.compare(0, prefix.size(), prefix) == 0 ? type.substr(prefix.size()) : std::string();
}

// A request class whose transfer runs a hook once the body has handed out `after` bytes.
template <class Base>
class CTriggered : public Base {
public:
    // Wraps any request class whose body is read through getRequestData and exposes m_oBody. It
    // takes the event the base needs, a byte threshold and the hook to run once that many body
    // bytes have been handed out.
    CTriggered(ST_NETWORK_EVENT* event, int64_t after, std::function<void(CTriggered&)> trigger)
        : Base(event), m_after(after), m_trigger(std::move(trigger)) {}
    // Lets the base fill the buffer first, then tests the body position. The hook therefore runs
    // after the bytes that crossed the threshold are already in libcurl's buffer, inside the read
    // callback of the running transfer.
    size_t getRequestData(size_t size, size_t count, char* buffer) override {
        const size_t n = Base::getRequestData(size, count, buffer);
        // m_fired makes the hook run at most once per object, even though later reads and a
        // rewound second attempt pass the threshold again.
        if (!m_fired && this->m_oBody.position() >= m_after) {
            m_fired = true;
            m_trigger(*this);
        }
        return n;
    }

private:
    // Compared with the body position, which counts from the first byte of the multipart head, not
    // of the file.
    int64_t m_after;
    std::function<void(CTriggered&)> m_trigger;
    bool m_fired = false;
};

// An add whose file loses its end after the body was built (before the attempt reads it).
class CShrinkingAdd : public CAddFileRequest {
public:
    // Keeps the path and the size the file is cut to after the base has prepared the attempt.
    CShrinkingAdd(ST_NETWORK_EVENT* event, std::string path, size_t keep)
        : CAddFileRequest(event), m_path(std::move(path)), m_keep(keep) {}
    // The base prepares first, so the body and its Content-Length are fixed from the full file.
    // Only then is the file cut to m_keep bytes, and the read during the transfer finds fewer
    // bytes than announced.
    void prepareTransfer() override {
        CAddFileRequest::prepareTransfer();
        EXPECT_TRUE(testsupport::TempDir::resizeFile(m_path, m_keep));
    }

private:
    std::string m_path;
    size_t m_keep;
};

// Reads an add-file body from outside the transfer: the body built, rewound, read by hand.
class CBodyProbe : public CAddFileRequest {
public:
    using CAddFileRequest::CAddFileRequest;
    // Rewinds the built body to its first byte without a transfer, so the test can then read it
    // through getRequestData.
    bool rewind() { return m_oBody.rewind(nullptr); }
    // The length the request computed for the body, which the streaming test compares with the
    // length of the body built locally.
    int64_t contentLength() const { return m_llContentLength; }
};

}  // namespace

// Each test gets a 70001-byte patterned file, an empty file and a small thumbnail file, all inside
// the fixture's temporary directory.
class UploadTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        m_content = testsupport::TempDir::patternBytes(0, 70001);
        m_file = m_dir.writeFile("content.bin", m_content);
        m_empty = m_dir.writeFile("empty.bin", "");
        // The explicit length 23 covers the whole literal: eight signature bytes and the 15
        // characters after them.
        m_thumb = std::string("\x89PNG\r\n\x1a\nthumbnail-bytes", 23);
        m_thumbFile = m_dir.writeFile("thumb.png", m_thumb);
    }

    // The body the service received checked against the expected body built with the boundary
    // the request carried (with the date of before or after the run, should midnight pass).
    void expectBody(const std::string& path,
                    const std::function<std::string(ExpectedBody&&, const std::string&)>& build,
                    const std::string& dateBefore) {
        // The most recent request the service recorded on that path; each check therefore has to
        // follow the run of its own event.
        const drivesim::Request got = last(path);
        const std::string boundary = boundaryOf(got);
        // Checks both the boundary's shape and that the Content-Length header equals the number of
        // body bytes the service received.
        EXPECT_TRUE(std::regex_match(boundary, std::regex(kBoundaryPattern))) << got.header("Content-Type");
        EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));
        // Built first with the date taken before the run. Only when that body differs and the
        // local date has changed since is a second body built with the current date and compared
        // instead. A mismatch on the same day is reported against the first body.
        const std::string expected = build(ExpectedBody(boundary), dateBefore);
        if (got.body != expected && localDate() != dateBefore) {
            EXPECT_TRUE(sameBytes(got.body, build(ExpectedBody(boundary), localDate())));
        } else {
            EXPECT_TRUE(sameBytes(got.body, expected));
        }
        // An empty refusal and status 200 mean the service's own multipart parser accepted the
        // body, apart from the byte comparison done here.
        EXPECT_EQ(got.refusal, "");
        EXPECT_EQ(got.status, 200) << got.body.substr(0, 300);
    }

    std::string m_content, m_file, m_empty, m_thumb, m_thumbFile;
};

// ---- bodies -------------------------------------------------------------------------------

TEST_F(UploadTest, DriveUploadBodies) {
    // The MD5 is computed here from the bytes and sent as a field; the library does not replace
    // it.
    const std::string md5 = CNetworkInterface::getMD5(m_content);
    {
        SCOPED_TRACE("every field, a negative revision");
        ST_NET_REQUEST_UPLOAD req;
        req.fileName = "report.pdf";
        req.tempFilePath = m_file;
        req.eventId = "ev-7";
        req.md5 = md5;
        req.inflowRoute = "DRAG";
        // A negative last revision is still sent, as "revision" "-5". Unlike the fields marked
        // positive-only, it is not dropped.
        req.lastRevision = -5;
        req.needUpdatePush = true;
        const std::string date = localDate();
        EventPtr event = runEvent(NET_EVENT_UPLOAD, req);
        expectBody(
            "/api/1/drive/upload",
            [&](ExpectedBody&& b, const std::string& d) {
                // The file part comes first, and the fields follow in a fixed order. The drive
                // upload sends even a .pdf name as application/octet-stream.
                return b
                    .file(fileHeader("multipartFile", "report.pdf", "application/octet-stream"), m_content)
                    .field("revision", "-5")
                    .field("eventId", "ev-7")
                    .field("md5", md5)
                    .field("needUpdatePush", "true")
                    .field("inflowRoute", "DRAG")
                    .field("date", d)
                    .close();
            },
            date);
        ASSERT_EQ(resultCode(event), 0) << resultMsg(event);
        // The service answers with a new file, so srcFileId and result.fileId match, and the
        // file's own revision starts at 1.
        const ST_NET_RESPONSE_UPLOAD& r = response<ST_NET_RESPONSE_UPLOAD>(event);
        EXPECT_FALSE(r.srcFileId.empty());
        EXPECT_EQ(r.result.fileId, r.srcFileId);
        EXPECT_EQ(r.result.eventId, "ev-7");
        EXPECT_EQ(r.result.targetName, "report.pdf");
        EXPECT_EQ(r.result.fileType, "FILE");
        EXPECT_EQ(r.result.size, static_cast<int64_t>(m_content.size()));
        EXPECT_EQ(r.result.revision, drive::revision(m_service, m_userId));
        EXPECT_EQ(r.result.fileRevision, 1);

        SCOPED_TRACE("new content for that file: only revision, needUpdatePush and date after it");
        ST_NET_REQUEST_UPLOAD update;
        update.fileName = "report.pdf";
        update.fileId = r.srcFileId;
        // The second upload sends the empty file, so the service's second file revision holds no
        // bytes while the first keeps the 70001.
        update.tempFilePath = m_empty;
        update.lastRevision = r.result.revision;
        const std::string date2 = localDate();
        EventPtr second = runEvent(NET_EVENT_UPLOAD, update);
        expectBody(
            "/api/1/drive/upload",
            [&](ExpectedBody&& b, const std::string& d) {
                // With a fileId given, the file part is followed by fileId, revision,
                // needUpdatePush and date only; eventId, md5 and inflowRoute are left out when
                // empty.
                return b.file(fileHeader("multipartFile", "report.pdf", "application/octet-stream"), "")
                    .field("fileId", r.srcFileId)
                    .field("revision", std::to_string(r.result.revision))
                    .field("needUpdatePush", "false")
                    .field("date", d)
                    .close();
            },
            date2);
        ASSERT_EQ(resultCode(second), 0) << resultMsg(second);
        const ST_NET_RESPONSE_UPLOAD& r2 = response<ST_NET_RESPONSE_UPLOAD>(second);
        EXPECT_EQ(r2.result.fileRevision, 2);
        // srcRevision echoes the revision the update was made on, the drive revision returned by
        // the first upload.
        EXPECT_EQ(r2.result.srcRevision, r.result.revision);
        EXPECT_EQ(r2.result.size, 0);
        std::string stored;
        ASSERT_TRUE(transfer::storedContent(m_service, m_userId, r.srcFileId, 2, &stored));
        EXPECT_EQ(stored, "");
        ASSERT_TRUE(transfer::storedContent(m_service, m_userId, r.srcFileId, 1, &stored));
        EXPECT_TRUE(sameBytes(stored, m_content));
    }
}

TEST_F(UploadTest, AddAndUpdateFileBodies) {
    // A folder is made on the service directly, and its fileId becomes the parentId of the first
    // add.
    const std::string docs = drive::remoteChange(m_service, m_userId,
                                                 [] {
                                                     drive::Change c;
                                                     c.eventType = "CREATE";
                                                     c.name = "Docs";
                                                     c.fileType = "DIR";
                                                     return c;
                                                 }())["fileId"]
                                 .asString();
    const std::string md5 = CNetworkInterface::getMD5(m_content);
    // The add-file part's Content-Type follows the name's extension here: .docx gets this type and
    // .pdf gets application/pdf, while unknown extensions get application/octet-stream.
    const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    std::string fileId;
    int64_t revision = 0;
    {
        SCOPED_TRACE("add: every field, a document, a thumbnail");
        ST_NET_REQUEST_ADD_FILE req;
        req.tempFilePath = m_file;
        req.parentId = docs;
        req.name = "plan.docx";
        req.eventId = "ev-1";
        req.thumbnailFilePath = m_thumbFile;
        req.date = "1999-01-01";  // not sent
        req.md5 = md5;
        req.driveId = "drive-9";
        req.inflowRoute = "MENU";
        req.lastModified = 1700000000123;
        req.isVantrelDocument = true;
        const std::string date = localDate();
        EventPtr event = runEvent(NET_EVENT_ADD_FILE, req);
        expectBody(
            "/api/1/drive/addfile",
            [&](ExpectedBody&& b, const std::string& d) {
                // In an add, the document flag and an empty originExt are sent even though
                // originExt was never set. The thumbnail part is always last and always named
                // thumbnail.png with image/png, whatever the local file is called.
                return b.file(fileHeader("multipartFile", "plan.docx", docx), m_content)
                    .field("vantrelDocument", "true")
                    .field("originExt", "")
                    .field("parentId", docs)
                    .field("name", "plan.docx")
                    .field("eventId", "ev-1")
                    .field("md5", md5)
                    .field("driveId", "drive-9")
                    .field("lastModified", "1700000000123")
                    .field("inflowRoute", "MENU")
                    .field("date", d)
                    .file(fileHeader("thumbnail", "thumbnail.png", "image/png"), m_thumb)
                    .close();
            },
            date);
        ASSERT_EQ(resultCode(event), 0) << resultMsg(event);
        const ST_NET_RESPONSE_ADD_FILE& r = response<ST_NET_RESPONSE_ADD_FILE>(event);
        EXPECT_EQ(r.eventId, "ev-1");
        EXPECT_EQ(r.revision, drive::revision(m_service, m_userId));
        EXPECT_EQ(r.file.fileName, "plan.docx");
        EXPECT_EQ(r.file.parentId, docs);
        EXPECT_EQ(r.file.md5, md5);
        EXPECT_EQ(r.file.size, static_cast<int64_t>(m_content.size()));
        EXPECT_EQ(r.file.lastModified, 1700000000123);
        // The file's id and revision are kept for the update case below, which must name a
        // revision the service still holds.
        fileId = r.file.fileId;
        revision = r.file.lastRevision;
    }
    {
        SCOPED_TRACE("add: the fewest fields, an empty file, no thumbnail");
        ST_NET_REQUEST_ADD_FILE req;
        req.tempFilePath = m_empty;
        req.name = "empty.txt";
        req.lastModified = -3;  // not sent
        const std::string date = localDate();
        EventPtr event = runEvent(NET_EVENT_ADD_FILE, req);
        expectBody(
            "/api/1/drive/addfile",
            [&](ExpectedBody&& b, const std::string& d) {
                return b.file(fileHeader("multipartFile", "empty.txt", "application/octet-stream"), "")
                    .field("name", "empty.txt")
                    .field("date", d)
                    .close();
            },
            date);
        EXPECT_EQ(resultCode(event), 0) << resultMsg(event);
        EXPECT_EQ(response<ST_NET_RESPONSE_ADD_FILE>(event).file.size, 0);
    }
    {
        SCOPED_TRACE("add: a thumbnail that does not exist is a part with empty content");
        ST_NET_REQUEST_ADD_FILE req;
        req.tempFilePath = m_file;
        req.name = "photo.pdf";
        // The thumbnail path names no file, yet the add still succeeds. The part is sent with
        // empty content instead of failing the request.
        req.thumbnailFilePath = m_dir.file("no-such-thumbnail.png");
        const std::string date = localDate();
        EventPtr event = runEvent(NET_EVENT_ADD_FILE, req);
        expectBody(
            "/api/1/drive/addfile",
            [&](ExpectedBody&& b, const std::string& d) {
                return b.file(fileHeader("multipartFile", "photo.pdf", "application/pdf"), m_content)
                    .field("name", "photo.pdf")
                    .field("date", d)
                    .file(fileHeader("thumbnail", "thumbnail.png", "image/png"), "")
                    .close();
            },
            date);
        EXPECT_EQ(resultCode(event), 0) << resultMsg(event);
    }
    {
        SCOPED_TRACE("update: every field and a thumbnail; the revision rises");
        ST_NET_REQUEST_UPDATE_FILE req;
        req.tempFilePath = m_empty;
        req.fileId = fileId;
        req.eventId = "ev-2";
        req.name = "plan.docx";
        req.thumbnailFilePath = m_thumbFile;
        // The MD5 of the empty file, since the update sends m_empty as its content.
        req.md5 = CNetworkInterface::getMD5("");
        req.driveId = "drive-9";
        req.fileModificationType = "CONTENT";
        req.lastRevision = revision;
        req.lastModified = 1700000000999;
        req.needUpdatePush = true;
        const std::string date = localDate();
        EventPtr event = runEvent(NET_EVENT_UPDATE_FILE, req);
        expectBody(
            "/api/1/drive/updatefile",
            [&](ExpectedBody&& b, const std::string& d) {
                // An update's field order differs from an add's: fileId, lastRevision and
                // lastModified come first, and driveId, needUpdatePush and fileModificationType
                // come after the date.
                return b.file(fileHeader("multipartFile", "plan.docx", docx), "")
                    .field("fileId", fileId)
                    .field("lastRevision", std::to_string(revision))
                    .field("lastModified", "1700000000999")
                    .field("eventId", "ev-2")
                    .field("md5", CNetworkInterface::getMD5(""))
                    .field("date", d)
                    .field("driveId", "drive-9")
                    .field("needUpdatePush", "true")
                    .field("fileModificationType", "CONTENT")
                    .file(fileHeader("thumbnail", "thumbnail.png", "image/png"), m_thumb)
                    .close();
            },
            date);
        ASSERT_EQ(resultCode(event), 0) << resultMsg(event);
        const ST_NET_RESPONSE_UPDATE_FILE& r = response<ST_NET_RESPONSE_UPDATE_FILE>(event);
        EXPECT_EQ(r.eventId, "ev-2");
        EXPECT_EQ(r.file.fileId, fileId);
        // The update raises the drive revision and gives the file its second content revision,
        // which holds zero bytes.
        EXPECT_GT(r.file.lastRevision, revision);
        EXPECT_EQ(r.file.fileRevision, 2);
        EXPECT_EQ(r.file.size, 0);
    }
    {
        SCOPED_TRACE("update: only the fields always sent");
        ST_NET_REQUEST_UPDATE_FILE req;
        req.tempFilePath = m_file;
        req.name = "x.bin";
        const std::string date = localDate();
        EventPtr event = runEvent(NET_EVENT_UPDATE_FILE, req);
        expectBody(
            "/api/1/drive/updatefile",
            [&](ExpectedBody&& b, const std::string& d) {
                // Even with nothing set, an update sends lastRevision "0", the date and
                // needUpdatePush "false"; a fileId is sent only when one is given.
                return b.file(fileHeader("multipartFile", "x.bin", "application/octet-stream"), m_content)
                    .field("lastRevision", "0")
                    .field("date", d)
                    .field("needUpdatePush", "false")
                    .close();
            },
            date);
        // The service needs to know which file.
        EXPECT_EQ(resultCode(event), transfer::kMissingField);
    }
}

TEST_F(UploadTest, CoeditAndSupportBodies) {
    {
        SCOPED_TRACE("co-edit upload");
        ST_NET_REQUEST_COEDIT_UPLOAD req;
        req.coeditId = "co-1";
        req.ext = "xlsx";
        req.fileName = "sheet.xlsx";
        // filePath is set but is absent from the expected body below, so the service never sees
        // it.
        req.filePath = "/not/sent";
        req.tempFilePath = m_file;
        req.md5 = CNetworkInterface::getMD5(m_content);
        // The content type is an integer in the record and goes out as its decimal text "3".
        req.contentType = 3;
        const std::string date = localDate();
        EventPtr event = runEvent(NET_EVENT_COEDIT_UPLOAD, req);
        expectBody(
            "/api/2/coedit/upload",
            [&](ExpectedBody&& b, const std::string& d) {
                return b
                    .file(fileHeader("multipartFile", "sheet.xlsx",
                                     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
                          m_content)
                    .field("coeditId", "co-1")
                    .field("ext", "xlsx")
                    .field("contentType", "3")
                    .field("md5", req.md5)
                    .field("date", d)
                    .close();
            },
            date);
        ASSERT_EQ(resultCode(event), 0) << resultMsg(event);
        EXPECT_EQ(response<ST_NET_RESPONSE_COEDIT_UPLOAD>(event).contentId.substr(0, 1), "C");
    }
    ST_NET_REQUEST_CS_FEEDBACK feedback;
    feedback.name = "Dana";
    feedback.email = "dana@example.com";
    feedback.title = "Sync stops";
    feedback.content = "line one\r\nline two";
    feedback.product = "drive";
    feedback.os_version = "10.0";
    feedback.product_version = "3.2.1";
    feedback.contact_path = "APP";
    feedback.ip_address = "192.0.2.1";
    feedback.lang = "en";
    feedback.questiontype = 4;
    feedback.device = 2;
    feedback.os = 1;
    // Shared by both support reports: the fields are written in the record's own order, with the
    // integers sent as decimal text. The CRLF inside the content goes out untouched.
    auto feedbackFields = [&](ExpectedBody& b) -> ExpectedBody& {
        return b.field("questiontype", "4")
            .field("name", "Dana")
            .field("email", "dana@example.com")
            .field("title", "Sync stops")
            .field("content", "line one\r\nline two")
            .field("product", "drive")
            .field("device", "2")
            .field("os", "1")
            .field("os_version", "10.0")
            .field("product_version", "3.2.1")
            .field("contact_path", "APP")
            .field("ip_address", "192.0.2.1")
            .field("lang", "en");
    };
    {
        SCOPED_TRACE("support report with an attachment: no blank after ';' nor after 'Content-Type:'");
        ST_NET_REQUEST_CS_FEEDBACK req = feedback;
        req.fileName = "trace.pdf";
        req.tempFilePath = m_file;
        EventPtr event = runEvent(NET_EVENT_CS_FEEDBACK, req);
        expectBody(
            "/api/pc/cs",
            [&](ExpectedBody&& b, const std::string&) {
                // The attachment header is given verbatim because its spelling differs from
                // fileHeader's: no blank after ';' or after 'Content-Type:'.
                return feedbackFields(b)
                    .file("\"attachment\";filename=\"trace.pdf\"\r\nContent-Type:application/pdf\r\n\r\n",
                          m_content)
                    .close();
            },
            localDate());
        EXPECT_EQ(resultCode(event), 0);
        EXPECT_EQ(resultMsg(event), "ok");
        // A support report is answered with a result only; no response record is created.
        EXPECT_EQ(event->pResponse, nullptr);
    }
    {
        SCOPED_TRACE("support report without an attachment name: no attachment part and no file needed");
        ST_NET_REQUEST_CS_FEEDBACK req = feedback;
        // The path names no file, yet nothing fails locally, because with no file name no
        // attachment part is built and the file is never opened.
        req.tempFilePath = m_dir.file("no-such-file");
        EventPtr event = runEvent(NET_EVENT_CS_FEEDBACK, req);
        expectBody(
            "/api/pc/cs", [&](ExpectedBody&& b, const std::string&) { return feedbackFields(b).close(); },
            localDate());
        EXPECT_EQ(resultCode(event), 0);
        EXPECT_EQ(event->pSessionError->syncFailType, 0);
    }
    {
        SCOPED_TRACE("question log: the name after the last '/', backslashes kept");
        // The backslashes are part of the name the helper writes; the expected part below keeps
        // all of them.
        const std::string logFile = m_dir.writeFile("logs\\2024\\app.log", "log text");
        ST_NET_REQUEST_CS_QUESTION req;
        req.reference_id = "Q-1";
        req.type = "LOG";
        req.filePath = logFile;
        EventPtr event = runEvent(NET_EVENT_CS_QUESTION, req);
        expectBody(
            "/api/pc/qnalogfile",
            [&](ExpectedBody&& b, const std::string&) {
                return b.field("reference_id", "Q-1")
                    .field("type", "LOG")
                    .file(fileHeader("attachment", "logs\\2024\\app.log", "application/octet-stream"),
                          "log text")
                    .close();
            },
            localDate());
        EXPECT_EQ(resultCode(event), 0);
    }
    // Reports come back in the order they reached the service: the report with the attachment, the
    // one without, then the question log.
    const auto reports = transfer::supportReports(m_service);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].fields.at("content"), "line one\r\nline two");
    EXPECT_EQ(reports[0].attachmentMd5, CNetworkInterface::getMD5(m_content));
    EXPECT_FALSE(reports[1].hasAttachment);
    // The service stores the attachment name as sent, backslashes included.
    EXPECT_EQ(reports[2].attachmentName, "logs\\2024\\app.log");
}

TEST_F(UploadTest, QuestionLogNamesTheLastPathComponent) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Users\\dana\\logs\\app.log", "app.log"},  // backslashes only
        {"/var/log/app.log", "app.log"},
        {"/var/log\\sub\\app.log", "log\\sub\\app.log"},  // a "/" before a later "\": cut at the "/"
        {"app.log", "app.log"},
        {"dir/", ""},
    };
    // baseName cuts after the last '/' only. A trailing '/' leaves an empty name, and a path
    // without '/' is returned whole.
    for (const auto& c : cases) EXPECT_EQ(CCSQuestionRequest::baseName(c.path), c.name) << c.path;
}

TEST_F(UploadTest, FileNamesThatCouldForgeHeadersAreEscaped) {
    const struct {
        const char* name;
        const char* sent;
    } cases[] = {
        {"plain name (1).txt", "plain name (1).txt"},
        {"r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87.txt", "r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87.txt"},  // bytes kept
        {"a\"b.txt", "a%22b.txt"},
        {"x\"\r\nX-Forged: 1\r\n\r\nforged", "x%22%0D%0AX-Forged: 1%0D%0A%0D%0Aforged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        ST_NET_REQUEST_UPLOAD req;
        req.fileName = c.name;
        req.tempFilePath = m_file;
        EventPtr event = runEvent(NET_EVENT_UPLOAD, req);
        EXPECT_EQ(resultCode(event), 0) << resultMsg(event);
        const drivesim::Request got = last("/api/1/drive/upload");
        // The expected start of the body: the first delimiter, the disposition and the escaped
        // file name, up to the empty line that ends the part's headers.
        const std::string head = "--" + boundaryOf(got) + "\r\n" + kDisposition +
                                 "\"multipartFile\"; filename=\"" + c.sent +
                                 "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        // Only the head is compared, so the file bytes after it are not checked here.
        EXPECT_EQ(got.body.compare(0, head.size(), head), 0) << got.body.substr(0, head.size() + 20);
    }
}

TEST_F(UploadTest, EveryBodyHasItsOwnRandomBoundary) {
    ST_NET_REQUEST_UPLOAD req;
    req.fileName = "a.bin";
    req.tempFilePath = m_empty;
    // The same record is run twice; each run builds its own body and boundary.
    runEvent(NET_EVENT_UPLOAD, req);
    runEvent(NET_EVENT_UPLOAD, req);
    auto all = m_service.requestsTo("/api/1/drive/upload");
    ASSERT_EQ(all.size(), 2u);
    const std::string a = boundaryOf(all[0]), b = boundaryOf(all[1]);
    // 61 characters: the 28-character prefix, 14 and 3 decimal digits, and 16 hexadecimal digits.
    // Skipping 45 characters leaves only those last 16.
    ASSERT_EQ(a.size(), 61u);
    EXPECT_NE(a.substr(45), b.substr(45));  // the random digits differ
}

namespace {

// A record whose field list holds every option the form parts follow.
struct FormProbeRecord {
    std::string plain = "p";
    std::string empty;
    std::string set = "s";
    int64_t negative = -7;
    int64_t zero = 0;
    int64_t positive = 3;
    bool on = true;
    bool off = false;
    std::string local = "never sent";
    std::string replaced = "member";
    std::string dropped = "member";
    int32_t index = -1;
    // From the expected body in the test below: the empty optional string, the zero positive-only
    // number and the local member are never written. set goes out as "renamed"; negative and
    // zero-valued booleans are written; replaced, droppedKey and chunkIndex take the values the
    // call passes for them.
    DN_FIELDS(plain, (empty, DN_OPTIONAL), (set, DN_OPTIONAL | DN_KEY("renamed")), negative,
              (zero, DN_POSITIVE), (positive, DN_POSITIVE), on, off, (local, DN_LOCAL), replaced,
              (dropped, DN_KEY("droppedKey")), (index, DN_KEY("chunkIndex")))
};

// A chunk request whose body is read by hand.
class CChunkProbe : public CUploadChunkRequest {
public:
    using CUploadChunkRequest::CUploadChunkRequest;
    // Rewinds the chunk body so it can be read by hand after prepareRequest.
    bool rewind() { return m_oBody.rewind(nullptr); }
};

}  // namespace

TEST(MultipartFormTest, TheFieldListWritesTheFormParts) {
    // The form writes into this body source; nothing is sent.
    CBodySource body;
    CMultipartForm form(body);
    // Must come before addFields: the parts are written with the boundary made here.
    form.makeBoundary();
    std::string text;
    // The overrides are keyed by the name sent, not the member's name. A value replaces the
    // member's text, and std::nullopt drops the part altogether.
    form.addFields(
        text, FormProbeRecord(),
        {{"replaced", std::string("value")}, {"droppedKey", std::nullopt}, {"chunkIndex", "4294967295"}});
    ExpectedBody expected(form.boundary());
    expected.field("plain", "p")
        .field("renamed", "s")
        .field("negative", "-7")
        .field("positive", "3")
        .field("on", "true")
        .field("off", "false")
        .field("replaced", "value")
        .field("chunkIndex", "4294967295");
    const std::string closed = expected.close();
    // The parts' text plus the form's closing must equal the expected body, so the closing is the
    // CRLF, delimiter and final dashes that close() appends.
    EXPECT_TRUE(sameBytes(text + form.closing(), closed));

    // A second body starts with a new boundary and its first part again.
    const std::string first = form.boundary();
    // makeBoundary also restarts the part count. The next part opens with "--" and no leading
    // CRLF, as the comparison below shows.
    form.makeBoundary();
    std::string again;
    form.addField(again, "x", "1");
    EXPECT_EQ(again, "--" + form.boundary() + "\r\n" + kDisposition + "\"x\"\r\n\r\n1");
    EXPECT_NE(form.boundary(), first);
}

// A chunk's index is sent as an unsigned 32-bit number, whatever the record holds.
TEST_F(UploadTest, AChunkIndexIsSentUnsigned) {
    ST_NET_REQUEST_UPLOAD_CHUNK req;
    req.tempFilePath = m_file;
    req.fileName = "c.bin";
    req.fileBeginPos = 0;
    // The end position is inclusive: bytes 0 to 9 give the 10 bytes of the expected chunk part.
    req.fileEndPos = 9;
    // -2 sent as unsigned 32 bits is 4294967296 - 2 = 4294967294.
    req.chunkIndex = -2;
    req.uploadId = "u1";
    EventPtr event = makeEvent(NET_EVENT_UPLOAD_CHUNK, req);
    CChunkProbe probe(event.get());
    const std::string before = localDate();
    // Builds the body without a transfer. The dates before and after bracket the one the body
    // received.
    probe.prepareRequest();
    const std::string after = localDate();
    auto expected = [&](const std::string& date) {
        return ExpectedBody(probe.boundary())
            .file(fileHeader("chunk", "c.bin", "application/octet-stream"), m_content.substr(0, 10))
            .field("revision", "0")
            .field("uploadId", "u1")
            .field("chunkIndex", "4294967294")
            .field("date", date)
            .close();
    };
    const std::string body = expected(before);
    ASSERT_TRUE(probe.rewind());
    // The buffer is 16 bytes larger than the expected body, so a longer body would show in the
    // resized length rather than be cut.
    std::string sent(body.size() + 16, '\0');
    sent.resize(probe.getRequestData(1, sent.size(), &sent[0]));
    // (should midnight pass while the body is built, the date of after it)
    EXPECT_TRUE(sent == body || sameBytes(sent, expected(after)));
}

// ---- streaming ----------------------------------------------------------------------------

TEST_F(UploadTest, BuffersOfAnySizeHandOutTheBodyInOrder) {
    testsupport::LogCapture log;
    ST_NET_REQUEST_ADD_FILE req;
    req.tempFilePath = m_file;
    req.name = "probe.bin";
    // A fixed MD5 text: the expected body shows it is sent as given, not checked against the file.
    req.md5 = "0123456789abcdef0123456789abcdef";
    req.thumbnailFilePath = m_thumbFile;
    EventPtr event = makeEvent(NET_EVENT_ADD_FILE, req);
    CBodyProbe probe(event.get());
    probe.prepareRequest();
    // Taken after prepareRequest, and unlike expectBody no other date is tried, so a run across
    // midnight fails here.
    const std::string date = localDate();
    ExpectedBody expected(probe.boundary());
    const std::string head = "--" + probe.boundary() + "\r\n" + kDisposition +
                             fileHeader("multipartFile", "probe.bin", "application/octet-stream");
    const std::string body =
        expected.file(fileHeader("multipartFile", "probe.bin", "application/octet-stream"), m_content)
            .field("name", "probe.bin")
            .field("md5", req.md5)
            .field("date", date)
            .file(fileHeader("thumbnail", "thumbnail.png", "image/png"), m_thumb)
            .close();
    // The length computed before any read must equal the whole expected body, head, file, fields,
    // thumbnail and close.
    ASSERT_EQ(probe.contentLength(), static_cast<int64_t>(body.size()));

    // Seven bytes at a time: the head goes out over many calls, each logging the rest of it.
    ASSERT_TRUE(probe.rewind());
    std::string sent;
    char buffer[7];
    // Reads until getRequestData returns 0, seven bytes at a time. Each call must hand out at most
    // the buffer size.
    for (size_t n; (n = probe.getRequestData(1, sizeof buffer, buffer)) > 0;) {
        ASSERT_LE(n, sizeof buffer);
        sent.append(buffer, n);
    }
    EXPECT_TRUE(sameBytes(sent, body));
    // The first log line holding "stream:\n" is from the first call, which logs the whole head
    // after that marker.
    const auto headLines = log.find("CAddFileRequest::getRequestData", "stream:\n");
    ASSERT_FALSE(headLines.empty());
    EXPECT_NE(headLines.front().message.find(head), std::string::npos);
    // Every call that starts inside the head logs the rest of it: call i the head from byte 7 * i.
    std::vector<std::string> rests;
    for (const auto& line : log.find("CAddFileRequest::getRequestData")) {
        const size_t at = line.message.find("stream:\n");
        // The marker "stream:\n" is eight characters, so the logged rest starts eight bytes after
        // it.
        const std::string rest = at == std::string::npos ? std::string() : line.message.substr(at + 8);
        // A line whose text is not a suffix of the head was logged past it, and collection stops
        // there.
        if (rest.empty() || rest.size() > head.size() ||
            head.compare(head.size() - rest.size(), rest.size(), rest) != 0)
            break;  // past the head
        rests.push_back(rest);
    }
    // One call per started seven-byte piece of the head: a 100-byte head gives (100 + 6) / 7 = 15
    // calls.
    ASSERT_EQ(rests.size(), (head.size() + 6) / 7);
    for (size_t i = 0; i < rests.size(); ++i) EXPECT_EQ(rests[i], head.substr(7 * i));
    EXPECT_TRUE(log.contains("thumbnail.png"));  // the thumbnail header is logged after it went out
    // A 64-byte slice from inside the file content must not reach the log, while the headers
    // around it do.
    EXPECT_FALSE(log.contains(m_content.substr(100, 64)));

    // A second attempt starts over; one buffer takes head, the whole file and the tail at once.
    ASSERT_TRUE(probe.rewind());
    std::string whole(body.size() + 100, '\0');
    // The buffer is 100 bytes larger than the body, so one call returns exactly the body length
    // and nothing more.
    EXPECT_EQ(probe.getRequestData(1, whole.size(), &whole[0]), body.size());
    whole.resize(body.size());
    EXPECT_TRUE(sameBytes(whole, body));
    // After the body's end a further read returns 0, which ends libcurl's upload.
    EXPECT_EQ(probe.getRequestData(1, 16, buffer), 0u);
}

TEST_F(UploadTest, AFailedAttemptIsSentAgainFromItsFirstByte) {
    drivesim::Fault fault;
    fault.kind = drivesim::Fault::Kind::Status;
    fault.status = 503;
    // The service answers 503 to the first add and 200 to the second, as the statuses checked
    // below show.
    m_service.injectFault("/api/1/drive/addfile", fault);
    ST_NET_REQUEST_ADD_FILE req;
    req.tempFilePath = m_file;
    req.name = "again.bin";
    EventPtr event = runEvent(NET_EVENT_ADD_FILE, req, 2, true);
    auto all = m_service.requestsTo("/api/1/drive/addfile");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].status, 503);
    EXPECT_EQ(all[1].status, 200);
    // Both attempts carry identical bytes, boundary and date included, so a resend starts again at
    // the body's first byte rather than continuing.
    EXPECT_TRUE(sameBytes(all[0].body, all[1].body));
    EXPECT_EQ(all[1].header("Content-Length"), std::to_string(all[1].body.size()));
    EXPECT_EQ(resultCode(event), 0);
    // Progress counts body bytes, head and tail included, not only file bytes; direction 1 is what
    // an upload reports here.
    EXPECT_EQ(event->pProgressInfo->total.load(), static_cast<int64_t>(all[1].body.size()));
    EXPECT_EQ(event->pProgressInfo->transferred.load(), static_cast<int64_t>(all[1].body.size()));
    EXPECT_EQ(event->pProgressInfo->direction, 1);
}

TEST_F(UploadTest, ProgressOnlyGrowsAcrossAttempts) {
    const std::string big = m_dir.writeSizedFile("big.bin", 3 * 1024 * 1024);
    drivesim::Fault fault;
    fault.kind = drivesim::Fault::Kind::Status;
    fault.status = 500;
    m_service.injectFault("/api/1/drive/addfile", fault);
    ST_NET_REQUEST_ADD_FILE req;
    req.tempFilePath = big;
    req.name = "big.bin";
    // Two attempts are allowed; the first 500 uses one of them.
    EventPtr event = makeEvent(NET_EVENT_ADD_FILE, req, 2, true);
    Completion adaptor(event.get());
    adaptor.requestAsync();
    std::vector<int64_t> seen;
    // Samples the progress every 200 microseconds until the event completes. The sorted check then
    // shows the counter never fell back when the second attempt restarted the body.
    while (!adaptor.completed) {
        seen.push_back(event->pProgressInfo->transferred.load());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(m_service.countRequests("/api/1/drive/addfile"), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(resultCode(event), 0);
    EXPECT_EQ(event->pProgressInfo->transferred.load(), event->pProgressInfo->total.load());
}

// ---- files that are missing or shrink -----------------------------------------------------

TEST_F(UploadTest, AMissingFileCancelsBeforeAnyExchange) {
    const std::string missing = m_dir.file("gone.bin");
    // Checks shared by every upload kind: the failure is recorded with syncFailType 1, errorType 9
    // and no libcurl code, and the service received no request on the kind's path.
    auto check = [&](const EventPtr& event, const char* path) {
        SCOPED_TRACE(path);
        ASSERT_NE(event->pSessionError, nullptr);
        EXPECT_EQ(event->pSessionError->syncFailType, 1);
        EXPECT_EQ(event->pSessionError->errorType, 9);
        EXPECT_EQ(event->pSessionError->curlCode, 0);
        EXPECT_EQ(resultCode(event), -3);
        EXPECT_EQ(resultMsg(event), "Network Error");
        EXPECT_EQ(m_service.countRequests(path), 0u);
    };
    ST_NET_REQUEST_UPLOAD upload;
    upload.fileName = "gone.bin";
    upload.tempFilePath = missing;
    check(runEvent(NET_EVENT_UPLOAD, upload, 3), "/api/1/drive/upload");
    // The drive upload does not run its file-information check when the file was missing from the
    // start.
    EXPECT_EQ(m_service.countRequests("/api/1/drive/fileinfo"), 0u);
    ST_NET_REQUEST_ADD_FILE add;
    add.name = "gone.bin";
    add.tempFilePath = missing;
    check(runEvent(NET_EVENT_ADD_FILE, add, 3), "/api/1/drive/addfile");
    ST_NET_REQUEST_UPDATE_FILE update;
    update.tempFilePath = missing;
    check(runEvent(NET_EVENT_UPDATE_FILE, update, 3), "/api/1/drive/updatefile");
    ST_NET_REQUEST_COEDIT_UPLOAD coedit;
    coedit.tempFilePath = missing;
    check(runEvent(NET_EVENT_COEDIT_UPLOAD, coedit, 3), "/api/2/coedit/upload");
    ST_NET_REQUEST_CS_FEEDBACK feedback;
    feedback.fileName = "gone.bin";
    feedback.tempFilePath = missing;
    check(runEvent(NET_EVENT_CS_FEEDBACK, feedback, 3), "/api/pc/cs");
    ST_NET_REQUEST_CS_QUESTION question;
    question.filePath = missing;
    check(runEvent(NET_EVENT_CS_QUESTION, question, 3), "/api/pc/qnalogfile");
}

#if defined(_WIN32)
TEST_F(UploadTest, ASourceThatIsNoRegularFileFailsLocallyWithNothingSent) {
    GTEST_SKIP() << "uses /dev/zero and a FIFO, which Windows does not have";
}
#else
TEST_F(UploadTest, ASourceThatIsNoRegularFileFailsLocallyWithNothingSent) {
    // A device, a FIFO (no writer: opening it must not wait for one) and a directory, each given
    // to every upload kind: a local failure naming the reason, tried once, nothing uploaded.
    const std::string fifo = m_dir.file("source.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = m_dir.file("source.dir");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    // Each source is given to each of the six upload kinds, and every pair must fail alike.
    for (const std::string& source : {std::string("/dev/zero"), fifo, directory}) {
        const struct {
            const char* path;
            std::function<EventPtr()> run;
        } kinds[] = {
            {"/api/1/drive/upload",
             [&] {
                 ST_NET_REQUEST_UPLOAD r;
                 r.fileName = "odd.bin";
                 r.tempFilePath = source;
                 return runEvent(NET_EVENT_UPLOAD, r, 3);
             }},
            {"/api/1/drive/addfile",
             [&] {
                 ST_NET_REQUEST_ADD_FILE r;
                 r.name = "odd.bin";
                 r.tempFilePath = source;
                 return runEvent(NET_EVENT_ADD_FILE, r, 3);
             }},
            {"/api/1/drive/updatefile",
             [&] {
                 ST_NET_REQUEST_UPDATE_FILE r;
                 r.name = "odd.bin";
                 r.tempFilePath = source;
                 return runEvent(NET_EVENT_UPDATE_FILE, r, 3);
             }},
            {"/api/2/coedit/upload",
             [&] {
                 ST_NET_REQUEST_COEDIT_UPLOAD r;
                 r.coeditId = "co-1";
                 r.tempFilePath = source;
                 return runEvent(NET_EVENT_COEDIT_UPLOAD, r, 3);
             }},
            {"/api/pc/cs",
             [&] {
                 ST_NET_REQUEST_CS_FEEDBACK r;
                 r.fileName = "odd.bin";
                 r.tempFilePath = source;
                 return runEvent(NET_EVENT_CS_FEEDBACK, r, 3);
             }},
            {"/api/pc/qnalogfile",
             [&] {
                 ST_NET_REQUEST_CS_QUESTION r;
                 r.filePath = source;
                 return runEvent(NET_EVENT_CS_QUESTION, r, 3);
             }},
        };
        for (const auto& k : kinds) {
            SCOPED_TRACE(source + " to " + k.path);
            m_service.clearRequests();
            EventPtr event = k.run();
            ASSERT_NE(event->pSessionError, nullptr);
            EXPECT_NE(errorMsg(event).find("not a regular file"), std::string::npos) << errorMsg(event);
            // The local refusal is reported as a libcurl read error, but with errorType 0, unlike
            // the errorType 9 of a missing file.
            EXPECT_EQ(event->pSessionError->curlCode, CURLE_READ_ERROR);
            EXPECT_EQ(event->pSessionError->errorType, 0);
            EXPECT_EQ(event->retryCount, 2u);  // one attempt, not tried again
            EXPECT_NE(resultCode(event), 0);
            EXPECT_EQ(m_service.countRequests(k.path), 0u);
        }
    }
    // Across all 18 runs, nothing named odd.bin reached the drive's root.
    EXPECT_EQ(drive::findChild(m_service, m_userId, drive::kRootId, "odd.bin"), "");
}

#endif

TEST_F(UploadTest, AFileThatShrinksFailsTheAttemptWithNothingSentInItsPlace) {
    // 200000 bytes are announced in the body; CShrinkingAdd cuts the file to 1000 before the read,
    // so the read ends 199000 bytes early.
    const std::string path = m_dir.writeSizedFile("shrinks.bin", 200000);
    ST_NET_REQUEST_ADD_FILE req;
    req.tempFilePath = path;
    req.name = "shrinks.bin";
    EventPtr event = makeEvent(NET_EVENT_ADD_FILE, req, 3);
    CShrinkingAdd request(event.get(), path, 1000);
    request.startRequest();
    ASSERT_NE(event->pSessionError, nullptr);
    EXPECT_NE(event->pSessionError->errorMsg.find("ended before the 200000 bytes"), std::string::npos)
        << event->pSessionError->errorMsg;
    EXPECT_NE(event->pSessionError->curlCode, 0);
    // The attempt counts (a read error, as for a file that cannot be opened); the library's own
    // side failed, so it is not tried again.
    EXPECT_EQ(event->retryCount, 2u);
    // At most one add-file request: the service may have recorded the incomplete attempt, or may
    // not.
    EXPECT_LE(m_service.countRequests("/api/1/drive/addfile"), 1u);
    EXPECT_NE(resultCode(event), 0);
    EXPECT_EQ(drive::findChild(m_service, m_userId, drive::kRootId, "shrinks.bin"), "");
    // Any request the service did record must have been refused, since none may create the file.
    for (const drivesim::Request& r : m_service.requestsTo("/api/1/drive/addfile")) EXPECT_NE(r.status, 200);
}

// ---- cancel and suspend in the middle of a body --------------------------------------------

TEST_F(UploadTest, CancelInTheMiddleOfTheBodyAbortsTheTransfer) {
    const std::string path = m_dir.writeSizedFile("cancel.bin", 2 * 1024 * 1024);
    {
        SCOPED_TRACE("add");
        ST_NET_REQUEST_ADD_FILE req;
        req.tempFilePath = path;
        req.name = "cancel.bin";
        EventPtr event = makeEvent(NET_EVENT_ADD_FILE, req, 3);
        // The request is cancelled from inside its own read once 256 KiB of the 2 MiB body have
        // gone out.
        CTriggered<CAddFileRequest> request(event.get(), 256 * 1024, [](auto& r) { r.cancel(); });
        request.startRequest();
        EXPECT_EQ(event->pSessionError->curlCode, CURLE_ABORTED_BY_CALLBACK);
        EXPECT_EQ(event->pSessionError->errorType, 9);
        // The retry count stays at the 3 the event was given, and no further attempt follows a
        // cancel.
        EXPECT_EQ(event->retryCount, 3u);
    }
    {
        SCOPED_TRACE("drive upload: no file-information check after a cancel");
        ST_NET_REQUEST_UPLOAD req;
        req.tempFilePath = path;
        req.fileName = "cancel.bin";
        req.md5 = CNetworkInterface::getFileMD5(path, false);
        EventPtr event = makeEvent(NET_EVENT_UPLOAD, req, 3);
        CTriggered<CUploadRequest> request(event.get(), 256 * 1024, [](auto& r) { r.cancel(); });
        request.startRequest();
        EXPECT_EQ(event->pSessionError->curlCode, CURLE_ABORTED_BY_CALLBACK);
        EXPECT_EQ(event->pSessionError->errorType, 9);
        // After a cancel the drive upload does not ask the service about the file's information.
        EXPECT_EQ(m_service.countRequests("/api/1/drive/fileinfo"), 0u);
    }
    EXPECT_EQ(drive::findChild(m_service, m_userId, drive::kRootId, "cancel.bin"), "");
}

TEST_F(UploadTest, SuspendInTheMiddleOfTheBodyThenResumeDeliversEveryByte) {
    const std::string path = m_dir.writeSizedFile("pause.bin", 2 * 1024 * 1024);
    ST_NET_REQUEST_ADD_FILE req;
    req.tempFilePath = path;
    req.name = "pause.bin";
    req.md5 = CNetworkInterface::getFileMD5(path, false);
    EventPtr event = makeEvent(NET_EVENT_ADD_FILE, req, 1, true);
    std::atomic<bool> paused{false};
    // Suspends the transfer from inside its read callback at 256 KiB, then tells the test thread
    // that the pause has begun.
    CTriggered<CAddFileRequest> request(event.get(), 256 * 1024, [&](auto& r) {
        r.suspend(true);
        paused = true;
    });
    {
        // The Runner is scoped, so the request has finished or been waited for before the block
        // ends.
        Runner runner(request);
        ASSERT_TRUE(waitFor([&] { return paused.load(); }));
        // Waits 300 ms while suspended. The event must still be running, and the progress must
        // stay short of the total.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(runner.done());
        EXPECT_LT(event->pProgressInfo->transferred.load(), event->pProgressInfo->total.load());
        EXPECT_EQ(m_service.countRequests("/api/1/drive/addfile"), 0u);  // the body has not all arrived
        request.suspend(false);
        ASSERT_TRUE(runner.finish());
    }
    ASSERT_EQ(resultCode(event), 0) << errorMsg(event);
    const std::string fileId = response<ST_NET_RESPONSE_ADD_FILE>(event).file.fileId;
    std::string stored;
    ASSERT_TRUE(transfer::storedContent(m_service, m_userId, fileId, 0, &stored));
    // The stored bytes must equal the file's, so resuming continues the same body without losing
    // or repeating a byte.
    EXPECT_TRUE(sameBytes(stored, testsupport::TempDir::readFile(path)));
    EXPECT_EQ(event->pProgressInfo->transferred.load(), event->pProgressInfo->total.load());
}

// ---- the drive upload's file-information check ---------------------------------------------

class UploadCheckTest : public UploadTest {
protected:
    // The record the check tests share: last revision 40 and the MD5 of the 70001-byte content.
    ST_NET_REQUEST_UPLOAD uploadRecord() const {
        ST_NET_REQUEST_UPLOAD req;
        req.fileName = "checked.bin";
        req.fileId = "F-77";
        req.serverFilePath = "/Docs/checked.bin";
        req.tempFilePath = m_file;
        req.eventId = "ev-check";
        req.md5 = CNetworkInterface::getMD5(m_content);
        req.lastRevision = 40;
        return req;
    }
    // A file-information answer for the file.
    static drivesim::Reply fileInfo(int code, const std::string& fileType, int64_t lastRevision,
                                    const std::string& md5) {
        Json::Value file;
        file["fileId"] = "F-77";
        file["parentId"] = "P-1";
        file["fileName"] = "checked.bin";
        file["fileType"] = fileType;
        file["md5"] = md5;
        file["lastRevision"] = static_cast<Json::Int64>(lastRevision);
        file["lastModified"] = static_cast<Json::Int64>(1700000000000);
        file["lastModifiedRevision"] = static_cast<Json::Int64>(lastRevision);
        file["fileRevision"] = 6;
        file["size"] = static_cast<Json::Int64>(6000000000LL);
        Json::Value extra;
        extra["file"] = file;
        return drivesim::Reply::result(code, code == 0 ? "success" : "no such file", extra);
    }
    // Every drive upload answers 500 for the given count; -1 keeps failing every attempt.
    void failUploads(int count) {
        drivesim::Fault fault;
        fault.kind = drivesim::Fault::Kind::Status;
        fault.status = 500;
        fault.count = count;
        m_service.injectFault("/api/1/drive/upload", fault);
    }
};

TEST_F(UploadCheckTest, AFailedUploadWhoseContentArrivedEndsSuccessful) {
    failUploads(-1);
    const std::string md5 = CNetworkInterface::getMD5(m_content);
    // The check finds a FILE with the same MD5 and revision 41, newer than the 40 the upload was
    // made on.
    m_service.setReply("/api/1/drive/fileinfo", fileInfo(0, "FILE", 41, md5));
    EventPtr event = runEvent(NET_EVENT_UPLOAD, uploadRecord(), 3);
    // One upload attempt and one check: the check's success ends the event without using the other
    // two attempts.
    EXPECT_EQ(m_service.countRequests("/api/1/drive/upload"), 1u);
    ASSERT_EQ(m_service.countRequests("/api/1/drive/fileinfo"), 1u);
    const Json::Value asked = testsupport::parseJson(last("/api/1/drive/fileinfo").body);
    EXPECT_EQ(asked["fileId"], "F-77");
    EXPECT_EQ(asked["path"], "/Docs/checked.bin");
    EXPECT_EQ(asked["name"], "checked.bin");
    EXPECT_EQ(asked["fileType"], "FILE");
    // The session error still carries the upload attempt's own 500, though the result reports
    // success.
    EXPECT_EQ(event->pSessionError->responseCode, 500);  // the upload's own attempt
    EXPECT_EQ(resultCode(event), 0);
    EXPECT_EQ(resultMsg(event), "success");
    // Three attempts given, one used, so two are left.
    EXPECT_EQ(event->retryCount, 2u);
    const ST_NET_RESPONSE_UPLOAD& r = response<ST_NET_RESPONSE_UPLOAD>(event);
    EXPECT_EQ(r.srcFileId, "F-77");
    EXPECT_EQ(r.result.eventId, "ev-check");
    EXPECT_EQ(r.result.fileId, "F-77");
    EXPECT_EQ(r.result.parentId, "P-1");
    EXPECT_EQ(r.result.targetName, "checked.bin");
    EXPECT_EQ(r.result.fileType, "FILE");
    EXPECT_EQ(r.result.lastModified, 1700000000000);
    EXPECT_EQ(r.result.revision, 41);
    EXPECT_EQ(r.result.revisionLastModified, 41);
    EXPECT_EQ(r.result.fileRevision, 6);
    // The size from the answer is kept at 64 bits.
    EXPECT_EQ(r.result.size, 6000000000LL);
}

TEST_F(UploadCheckTest, OtherwiseTheUploadFailsWithTheCheckResult) {
    const std::string md5 = CNetworkInterface::getMD5(m_content);
    const struct {
        const char* name;
        drivesim::Reply answer;
        bool md5Sent;
        int code;
        const char* msg;
    } cases[] = {
        {"another MD5", fileInfo(0, "FILE", 41, "ffffffffffffffffffffffffffffffff"), true, 302,
         "upload fail"},
        {"no newer revision", fileInfo(0, "FILE", 40, md5), true, 302, "upload fail"},
        {"a folder", fileInfo(0, "DIR", 41, md5), true, 302, "upload fail"},
        {"the upload names no MD5", fileInfo(0, "FILE", 41, ""), false, 302, "upload fail"},
        {"the service's own failure", fileInfo(3001, "FILE", 41, md5), true, 3001, "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and requests are reset per case, so the counts below are only this case's.
        m_service.clearFaults();
        m_service.clearRequests();
        failUploads(-1);
        m_service.setReply("/api/1/drive/fileinfo", c.answer);
        ST_NET_REQUEST_UPLOAD req = uploadRecord();
        if (!c.md5Sent) req.md5.clear();
        EventPtr event = runEvent(NET_EVENT_UPLOAD, req, 3);
        // Every failed attempt costs one file-information request.
        EXPECT_EQ(m_service.countRequests("/api/1/drive/upload"), 3u);
        EXPECT_EQ(m_service.countRequests("/api/1/drive/fileinfo"), 3u);
        EXPECT_EQ(resultCode(event), c.code);
        EXPECT_EQ(resultMsg(event), c.msg);
        // All three attempts were used.
        EXPECT_EQ(event->retryCount, 0u);
    }
}

TEST_F(UploadCheckTest, AnAnswerLostOnTheWayIsFoundByTheCheck) {
    const std::string fileId = addFile("lost.bin", "old content");
    const Json::Value before = drive::file(m_service, m_userId, fileId);
    // The service stores the new content, then the answer is cut.
    drivesim::Fault cut;
    cut.kind = drivesim::Fault::Kind::TruncateBody;
    m_service.injectFault("/api/1/drive/upload", cut);
    const std::string md5 = CNetworkInterface::getMD5(m_content);
    // The truncated upload is still stored and raises the drive revision by one. The check's
    // answer names that revision.
    const int64_t expectedRevision = drive::revision(m_service, m_userId) + 1;
    m_service.setReply("/api/1/drive/fileinfo", fileInfo(0, "FILE", expectedRevision, md5));
    ST_NET_REQUEST_UPLOAD req;
    req.fileName = "lost.bin";
    req.fileId = fileId;
    req.tempFilePath = m_file;
    req.md5 = md5;
    req.lastRevision = before["lastRevision"].asInt64();
    EventPtr event = runEvent(NET_EVENT_UPLOAD, req, 3);
    // One upload: the lost answer's check ends the event before a second attempt.
    EXPECT_EQ(m_service.countRequests("/api/1/drive/upload"), 1u);
    EXPECT_NE(event->pSessionError->curlCode, 0);
    EXPECT_EQ(resultCode(event), 0) << resultMsg(event);
    const Json::Value after = drive::file(m_service, m_userId, fileId);
    EXPECT_EQ(after["lastRevision"].asInt64(), expectedRevision);
    EXPECT_EQ(after["md5"].asString(), md5);
    EXPECT_EQ(response<ST_NET_RESPONSE_UPLOAD>(event).result.revision, expectedRevision);
}

TEST_F(UploadCheckTest, CancelReachesARunningCheck) {
    failUploads(-1);
    drivesim::Fault slow;
    slow.kind = drivesim::Fault::Kind::Delay;
    // Each file-information answer is held back 60 seconds, far past the wait below; completing
    // earlier shows that the cancel stopped the check in flight.
    slow.delayMs = 60000;
    slow.count = -1;
    m_service.injectFault("/api/1/drive/fileinfo", slow);
    EventPtr event = makeEvent(NET_EVENT_UPLOAD, uploadRecord(), 3);
    Completion adaptor(event.get());
    adaptor.requestAsync();
    // Cancels only once the check is known to have reached the service, so it is the check that is
    // interrupted, not the upload.
    ASSERT_TRUE(m_service.waitForRequests("/api/1/drive/fileinfo", 1, 30000));
    adaptor.cancel();
    ASSERT_TRUE(waitFor([&] { return adaptor.completed.load(); }));
    EXPECT_EQ(m_service.countRequests("/api/1/drive/upload"), 1u);
    EXPECT_EQ(event->pSessionError->errorType, 9);
    EXPECT_NE(resultCode(event), 0);
}

// ---- answers ------------------------------------------------------------------------------

TEST_F(UploadTest, AnswersAreReadIntoTheResponseRecords) {
    // A reply with only a body; everything else keeps drivesim::Reply's defaults.
    auto reply = [](const std::string& body) {
        drivesim::Reply r;
        r.body = body;
        return r;
    };
    {
        SCOPED_TRACE("drive upload");
        m_service.setReply("/api/1/drive/upload",
                           reply(R"({"resultCode":0,"resultMsg":"success","srcFileId":"S1","result":{
                 "resultCode":7,"resultMsg":"m","eventId":"e","fileId":"f","copiedFileId":"c","parentId":"p",
                 "targetName":"t","fileType":"FILE","fileStatus":"NORMAL","vantrelDocumentBody":"{}",
                 "lastModified":1700000000000,"revision":5000000000,"srcRevision":4,"fileRevision":3,
                 "revisionLastModified":9,"size":6000000000,"recursive":true,"isDoubtful":true}})"),
                           1);
        ST_NET_REQUEST_UPLOAD req;
        req.tempFilePath = m_file;
        EventPtr event = runEvent(NET_EVENT_UPLOAD, req);
        const ST_NET_RESPONSE_UPLOAD& r = response<ST_NET_RESPONSE_UPLOAD>(event);
        EXPECT_EQ(r.srcFileId, "S1");
        EXPECT_EQ(r.result.resultCode, 7);
        EXPECT_EQ(r.result.copiedFileId, "c");
        EXPECT_EQ(r.result.fileStatus, "NORMAL");
        EXPECT_EQ(r.result.vantrelDocumentBody, "{}");
        // Revision and size go beyond 32 bits here and are read back whole.
        EXPECT_EQ(r.result.revision, 5000000000LL);
        EXPECT_EQ(r.result.srcRevision, 4);
        EXPECT_EQ(r.result.revisionLastModified, 9);
        EXPECT_EQ(r.result.size, 6000000000LL);
        EXPECT_TRUE(r.result.recursive);
        EXPECT_TRUE(r.result.isDoubtful);

        m_service.setReply("/api/1/drive/upload", reply(R"({"resultCode":0,"srcFileId":"S2","result":{}})"),
                           1);
        EventPtr bare = runEvent(NET_EVENT_UPLOAD, req);
        EXPECT_EQ(response<ST_NET_RESPONSE_UPLOAD>(bare).srcFileId, "S2");
        // An empty result object leaves the record's fields at their defaults.
        EXPECT_EQ(response<ST_NET_RESPONSE_UPLOAD>(bare).result.fileId, "");
    }
    {
        SCOPED_TRACE("add: the revision is read as a 32-bit number, an empty file object is skipped");
        m_service.setReply("/api/1/drive/addfile",
                           reply(R"({"resultCode":0,"eventId":"e1","revision":5000000000,"file":{}})"), 1);
        ST_NET_REQUEST_ADD_FILE req;
        req.tempFilePath = m_file;
        req.name = "a.bin";
        EventPtr event = runEvent(NET_EVENT_ADD_FILE, req);
        const ST_NET_RESPONSE_ADD_FILE& r = response<ST_NET_RESPONSE_ADD_FILE>(event);
        EXPECT_EQ(r.eventId, "e1");
        // The add's revision 5000000000 does not fit in 32 bits and comes back as 0; the empty
        // file object leaves the file record empty.
        EXPECT_EQ(r.revision, 0);
        EXPECT_EQ(r.file.fileId, "");
        m_service.setReply("/api/1/drive/updatefile",
                           reply(R"({"resultCode":0,"revision":-7,"file":{"fileId":"F1","size":6000000000,
                                    "pageCount":12,"starred":true}})"),
                           1);
        ST_NET_REQUEST_UPDATE_FILE update;
        update.tempFilePath = m_file;
        EventPtr updated = runEvent(NET_EVENT_UPDATE_FILE, update);
        const ST_NET_RESPONSE_UPDATE_FILE& u = response<ST_NET_RESPONSE_UPDATE_FILE>(updated);
        EXPECT_EQ(u.revision, -7);
        EXPECT_EQ(u.file.fileId, "F1");
        EXPECT_EQ(u.file.size, 6000000000LL);
        EXPECT_EQ(u.file.pageCount, 12);
        EXPECT_TRUE(u.file.starred);
    }
    {
        SCOPED_TRACE("support answers");
        const struct {
            const char* body;
            int code;
            const char* msg;
        } cases[] = {
            {"\"200\"", 0, "ok"},
            {"200", 0, "ok"},
            {"\"400\"", 10000, "invalid param"},
            {R"({"resultCode":0})", 10000, "invalid param"},
            {"[\"200\"]", 10000, "invalid param"},
            {"not json", 10000, "invalid param"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.body);
            m_service.setReply("/api/pc/qnalogfile", reply(c.body), 1);
            ST_NET_REQUEST_CS_QUESTION req;
            req.filePath = m_file;
            EventPtr event = runEvent(NET_EVENT_CS_QUESTION, req);
            EXPECT_EQ(resultCode(event), c.code);
            EXPECT_EQ(resultMsg(event), c.msg);
        }
    }
}

// ---- the service side ---------------------------------------------------------------------

TEST_F(UploadTest, TheServiceStoresFilesInTheDriveTree) {
    const std::string fileId = addFile("notes.txt", "first");
    const Json::Value first = drive::file(m_service, m_userId, fileId);
    EXPECT_EQ(first["fileName"], "notes.txt");
    EXPECT_EQ(first["md5"], CNetworkInterface::getMD5("first"));
    // "first" is five bytes; the update below stores "second", six.
    EXPECT_EQ(first["size"], 5);
    EXPECT_EQ(first["fileRevision"], 1);

    {
        SCOPED_TRACE("an add with a name that exists in the folder");
        ST_NET_REQUEST_ADD_FILE req;
        req.tempFilePath = m_file;
        req.name = "notes.txt";
        // A second add of the same name into the same folder is refused, whatever its content.
        EXPECT_EQ(resultCode(runEvent(NET_EVENT_ADD_FILE, req)), drive::kNameExists);
    }
    ST_NET_REQUEST_UPDATE_FILE update;
    update.tempFilePath = m_dir.writeFile("second.txt", "second");
    update.fileId = fileId;
    update.name = "notes.txt";
    update.lastRevision = first["lastRevision"].asInt64();
    {
        SCOPED_TRACE("an MD5 that is not the bytes'");
        update.md5 = CNetworkInterface::getMD5("other");
        // The mismatching MD5 is refused; the next request, with the right MD5, reuses the same
        // lastRevision, so this refusal did not change it.
        EXPECT_EQ(resultCode(runEvent(NET_EVENT_UPDATE_FILE, update)), transfer::kContentMismatch);
    }
    update.md5 = CNetworkInterface::getMD5("second");
    EventPtr updated = runEvent(NET_EVENT_UPDATE_FILE, update);
    ASSERT_EQ(resultCode(updated), 0);
    const Json::Value second = drive::file(m_service, m_userId, fileId);
    EXPECT_GT(second["lastRevision"].asInt64(), first["lastRevision"].asInt64());
    EXPECT_EQ(second["fileRevision"], 2);
    EXPECT_EQ(second["size"], 6);
    {
        SCOPED_TRACE("an update made on a revision that is no longer the file's");
        // The same record again: its lastRevision is now older than the file's, so the service
        // refuses it.
        EXPECT_EQ(resultCode(runEvent(NET_EVENT_UPDATE_FILE, update)), drive::kRevisionConflict);
    }
    // Another device sees the upload in its sync; the device that made it does not.
    ST_NET_REQUEST_SYNC sync;
    EventPtr own = runEvent(NET_EVENT_SYNC, sync);
    for (const auto& e : response<ST_NET_RESPONSE_SYNC>(own).events) EXPECT_NE(e.fileId, fileId);
    ST_NET_REQUEST_LOGIN login;
    login.email = "transfer@example.com";
    login.password = CNetworkInterface::getSHA256("secret");
    login.deviceId = "device-2";
    login.deviceName = "Other PC";
    // Signs in as another device of the same account, and the following sync runs under that
    // session.
    adoptSession(runEvent(NET_EVENT_LOGIN, login));
    EventPtr other = runEvent(NET_EVENT_SYNC, sync);
    bool seen = false;
    for (const auto& e : response<ST_NET_RESPONSE_SYNC>(other).events) seen = seen || e.fileId == fileId;
    EXPECT_TRUE(seen);
}

TEST_F(UploadTest, TheServiceRefusesMalformedBodiesWithTheReason) {
    ST_NET_REQUEST_UPLOAD req;
    req.fileName = "valid.bin";
    req.tempFilePath = m_dir.writeFile("valid.bin", "abc");
    runEvent(NET_EVENT_UPLOAD, req);
    const drivesim::Request valid = last("/api/1/drive/upload");
    const std::string boundary = boundaryOf(valid);
    ASSERT_FALSE(boundary.empty());
    // Replaces the first occurrence only. When the text is absent, a failure is recorded and the
    // body is left unchanged.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string body = valid.body;
        size_t at = body.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? body : body.replace(at, from.size(), to);
    };
    auto withBoundary = [&](const std::string& other) {
        std::string body = valid.body;
        // Replaces every occurrence. The loop ends because the replacement text does not contain
        // the original boundary.
        for (size_t at; (at = body.find(boundary)) != std::string::npos;)
            body.replace(at, boundary.size(), other);
        return body;
    };
    const std::string type = "multipart/form-data; boundary=" + boundary;
    const std::string date = "\"date\"\r\n\r\n";
    const struct {
        const char* name;
        std::string contentType;
        std::string body;
        const char* reason;
    } cases[] = {
        {"not multipart", "application/json", valid.body, "Content-Type must be multipart/form-data"},
        {"a boundary without random digits", "multipart/form-data; boundary=--VantrelCloudBoundary-_##$$1",
         withBoundary("--VantrelCloudBoundary-_##$$1"), "is not the prefix"},
        {"no delimiter first", type, "x" + valid.body, "does not begin with the boundary"},
        {"no close delimiter", type, valid.body.substr(0, valid.body.size() - 4) + "xx", "neither CRLF nor"},
        {"bytes after the close", type, valid.body + "tail", "after the close delimiter"},
        {"an unknown part", type, replaced(date, "\"dates\"\r\n\r\n"), "unexpected part \"dates\""},
        {"a part out of order", type, replaced("\"revision\"\r\n\r\n0", "\"date\"\r\n\r\n2024-01-01"),
         "repeated or out of order"},
        {"a revision that is not a number", type,
         replaced("\"revision\"\r\n\r\n0", "\"revision\"\r\n\r\nzero"), "must be a decimal number"},
        {"a part without headers' end", type, replaced(date, "\"date\"\r\n"), "no blank line"},
        {"a stray part header", type, replaced(date, "\"date\"\r\nX-Extra: 1\r\n\r\n"),
         "unexpected part header"},
    };
    // Posts straight to the service, past the library, so these malformed bodies reach its
    // multipart reader unchanged.
    httplib::Client client("127.0.0.1", m_service.port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The session cookie and the info header are copied from the valid request, so the service
        // refuses on the body's grounds rather than for a missing session.
        httplib::Headers headers = {{"Cookie", "SID=" + valid.cookies.at("SID") + "; AID=; BID=;"},
                                    {"x-quanterra-pca-info", valid.header("x-quanterra-pca-info")}};
        auto result = client.Post("/api/1/drive/upload", headers, c.body, c.contentType.c_str());
        ASSERT_TRUE(result);
        // Every case gets 400, and the answer's text names the reason the case was built to
        // trigger.
        EXPECT_EQ(result->status, 400);
        EXPECT_NE(result->body.find(c.reason), std::string::npos) << result->body;
    }
}
