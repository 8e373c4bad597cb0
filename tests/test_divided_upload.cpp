// Divided uploads end to end through the real adaptor, engine, operation queue and libcurl against
// the reference service: which uploads go divided, the chunk bodies byte for byte, the finalize,
// the assembled file, progress by whole chunks, a chunk that fails, a finalize that fails and is
// sent again, cancel and suspend in the middle, the request destroyed while its threads run; the
// journal that lets a later upload continue (the file itself, and uploads that continue, resend a
// changed chunk, start over once the service forgot the upload); and the service's side of the
// protocol (upload identifiers, chunk lists, digests, cancel).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Multipart.h"
#include "NetworkAdaptor/Request/HandlePool.h"
#include "NetworkAdaptor/Request/RequestFactory.h"
#include "NetworkAdaptor/Request/TransferRequests.h"
#include "NetworkAdaptor/Request/UploadJournal.h"
#include "TransferFixture.h"
#include "support/JsonText.h"
#include "support/LogCapture.h"
#include "support/Process.h"

using namespace transfertest;
namespace drive = drivesim::drive;
namespace transfer = drivesim::transfer;

namespace {

// Chunk size of a divided upload in bytes (5 MiB). A file of exactly this size still goes as one
// body, and one byte more makes two chunks. For example, 12 MiB (12582912 bytes) splits into
// 5242880 + 5242880 + 2097152.
const int64_t kChunk = 5242880;
// Request paths as the reference service records them. The tests count and fetch requests by these
// exact strings.
const char kChunkPath[] = "/api/1/drive/uploadchunk";
const char kFinalizePath[] = "/api/1/drive/finalizeupload";
const char kSinglePath[] = "/api/1/drive/upload";
// Prefix of every part header in a multipart body; expectedChunkBody places the quoted part name
// right after it.
const char kDisposition[] = "Content-Disposition: form-data; name=";

// Bytes that differ from chunk to chunk (a repeating pattern would hide chunks swapped).
std::string randomBytes(size_t size, uint32_t seed) {
    // A fixed seed gives the same bytes on every run, and the tests pass a different seed for each
    // file so that files within one test differ.
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    // Keeps only the low byte of each 32-bit draw.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(rng() & 0xff);
    return bytes;
}

// The caller's buffer must hold EVP_MAX_MD_SIZE bytes; the digest is written there and also
// returned as a string. If EVP_Digest fails, length stays 0 and the string is empty.
std::string md5Raw(const std::string& bytes, unsigned char* raw) {
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), raw, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(raw), length);
}

// Base64 of the 16-byte MD5, the form the chunk body's "md5" field is compared against.
std::string md5Base64(const std::string& bytes) {
    unsigned char raw[EVP_MAX_MD_SIZE];
    md5Raw(bytes, raw);
    unsigned char text[32];
    // 16 raw bytes encode to 24 characters plus the terminating NUL that EVP_EncodeBlock writes,
    // so 32 bytes of room is enough.
    const int n = EVP_EncodeBlock(text, raw, 16);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

// Two byte strings compared; on a difference, where it starts.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& expected) {
    // Equal strings succeed at once, so the scan below only runs on a mismatch.
    if (got == expected) return ::testing::AssertionSuccess();
    // `at` stops at the first differing byte. If one string is a prefix of the other, it stops at
    // the shorter length.
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    // The message shows up to 60 bytes of `got` around the difference, starting 30 bytes before it
    // (or at 0 when `at` < 30). For example, at = 100 shows bytes 70 to 129; substr clips the
    // window at the end of `got`.
    return ::testing::AssertionFailure()
           << "sizes " << got.size() << " and " << expected.size() << ", first difference at byte " << at
           << ": ..." << got.substr(at < 30 ? 0 : at - 30, 60) << "...";
}

// Only a Content-Type that begins with exactly this prefix yields a boundary; anything else gives
// an empty string.
std::string boundaryOf(const drivesim::Request& request) {
    // The boundary is whatever follows the prefix, taken verbatim to the end of the header.
    const std::string type = request.header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    return type.compare(0, prefix.size(), prefix) == 0 ? type.substr(prefix.size()) : std::string();
}

// The chunk body the service must receive, built here from the source bytes.
std::string expectedChunkBody(const std::string& boundary, const std::string& name, const std::string& bytes,
                              const std::vector<std::pair<std::string, std::string>>& fields) {
    // Layout: the file part comes first, named "chunk" with the filename and an octet-stream type.
    // Each text field then follows in the given order, and the closing delimiter ends the body.
    // Because the test compares byte for byte, the field order here must match the order the
    // upload writes.
    std::string body = "--" + boundary + "\r\n" + kDisposition + "\"chunk\"; filename=\"" + name +
                       "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes;
    // The CRLF before each delimiter ends the previous part's content, so no content gets a
    // trailing CRLF of its own.
    for (const auto& f : fields)
        body += "\r\n--" + boundary + "\r\n" + kDisposition + "\"" + f.first + "\"\r\n\r\n" + f.second;
    return body + "\r\n--" + boundary + "--\r\n";
}

// A text field of a multipart body the service received ("" when absent).
std::string fieldOf(const drivesim::Request& request, const std::string& name) {
    // multipart::parse returns an error text, empty on success. Any parse error makes the field
    // count as absent.
    std::string boundary;
    std::vector<drivesim::multipart::Part> parts;
    if (!drivesim::multipart::parse(request.header("Content-Type"), request.body, &boundary, &parts).empty())
        return "";
    // The first part with the wanted name wins. Its content is cut from the raw body by the offset
    // and length the parser found.
    for (const auto& p : parts)
        if (p.name == name) return request.body.substr(p.offset, p.length);
    return "";
}

// The divided upload with what it reported, as a host would see it after each report.
class CWatchedUpload : public CDivideAndUploadRequest {
public:
    // One report as the host saw it. transferred and total are -1 when the upload's event has no
    // progress info, and eTag is set only for a chunk answer that carries a response.
    struct Seen {
        int kind;
        int64_t transferred;
        int64_t total;
        std::string eTag;
    };
    using Hook = std::function<void(CWatchedUpload&, const ST_NETWORK_EVENT&)>;
    // The hook is optional. It runs after each report is recorded, on the thread that delivered
    // the report.
    CWatchedUpload(ST_NETWORK_EVENT* event, Hook hook = nullptr)
        : CDivideAndUploadRequest(event), m_hook(std::move(hook)) {}

    // The reports come on the queue's thread, which may still be in here when the attempt ended:
    // this part of the object waits for it before it goes.
    ~CWatchedUpload() override {
        // The derived part is destroyed before the base. Waiting until no call is inside
        // onInnerRequestCompleted keeps a late report from touching m_seen, m_mutex or m_hook
        // after they are gone.
        waitFor([this] { return m_active.load() == 0; });
    }

    // Wraps the base's handling of each inner request (chunk or finalize). It counts itself active
    // first, so the destructor cannot pass while a report is in progress.
    void onInnerRequestCompleted(CInnerRequestOperation* operation, ST_NETWORK_EVENT* event) override {
        ++m_active;
        // The base runs first, so the progress read next already includes this report.
        CDivideAndUploadRequest::onInnerRequestCompleted(operation, event);
        // Progress comes from the upload's own event (getNetEvent), not from the inner event, so
        // it is the whole upload's running total.
        const ST_NET_PROGRESS_INFO* p = getNetEvent()->pProgressInfo;
        Seen seen{static_cast<int>(event->NetEventType), p ? p->transferred.load() : -1,
                  p ? p->total.load() : -1, ""};
        // A chunk's answer is cast to the chunk response type for its eTag. A report without a
        // response leaves eTag empty.
        if (event->NetEventType == NET_EVENT_UPLOAD_CHUNK && event->pResponse)
            seen.eTag = static_cast<const ST_NET_RESPONSE_UPLOAD_CHUNK*>(event->pResponse)->eTag;
        {
            // Reports arrive on the queue's thread while the test thread reads seen(), so both
            // sides take the mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back(seen);
        }
        // The hook gets the upload itself, so it can suspend or cancel from inside a report.
        if (m_hook) m_hook(*this, *event);
        // Decremented only after the hook returns, so a hook still running also holds off the
        // destructor.
        --m_active;
    }
    // Returns a copy made under the lock, so the caller can iterate without holding it.
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    Hook m_hook;
    std::atomic<int> m_active{0};
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// An adaptor that deletes itself when its event completes, as some hosts do.
class SelfDeleting : public CNetworkAdaptor {
public:
    // `gone` is held by reference, so the flag must outlive the adaptor; the test keeps it on its
    // stack until it has seen it set.
    SelfDeleting(ST_NETWORK_EVENT* event, std::atomic<bool>& gone) : CNetworkAdaptor(event), m_gone(gone) {}
    // Setting the flag lets the test see that the deletion really happened.
    ~SelfDeleting() override { m_gone = true; }
    // After this delete nothing may touch the adaptor. The test therefore only calls cancel before
    // completion, and afterwards only watches the flag.
    void onCompleted() override { delete this; }

private:
    std::atomic<bool>& m_gone;
};

// A Delay fault of 0 ms with count 1 uses up one request's slot unchanged. Injected ahead of
// another fault on the same path, it lets the first request through so the next fault meets the
// second, as the tests that expect chunk 1 to succeed rely on.
drivesim::Fault passThrough() {
    drivesim::Fault f;
    f.kind = drivesim::Fault::Kind::Delay;
    f.delayMs = 0;
    f.count = 1;
    return f;
}

// Holds one request for up to ten minutes. Behind passThrough this keeps chunk 2 in flight while
// the test cancels.
drivesim::Fault holdUntilStop() {
    drivesim::Fault f;
    f.kind = drivesim::Fault::Kind::Delay;
    f.delayMs = 10 * 60 * 1000;  // cut short when the service stops
    f.count = 1;
    return f;
}

}  // namespace

// The fixture adds helpers for making files and uploads and for reading back what the service
// received. m_bytes holds the content of the file made last.
class DividedUploadTest : public TransferTest {
protected:
    // A local file of random bytes; its path.
    std::string localFile(const std::string& name, size_t size, uint32_t seed = 1) {
        // Overwrites m_bytes. Comparisons against m_bytes therefore refer to the most recent
        // localFile, which is why tests with several files compare inside each iteration.
        m_bytes = randomBytes(size, seed);
        return m_dir.writeFile(name, m_bytes);
    }

    // The upload of a new file named `name` with an identifier the service issued.
    ST_NET_REQUEST_UPLOAD newFileUpload(const std::string& path, const std::string& name,
                                        bool withId = true) {
        // Fields not set here keep their defaults; callers add fileId, revision, journalPath and
        // so on where a test needs them.
        ST_NET_REQUEST_UPLOAD req;
        req.fileName = name;
        req.tempFilePath = path;
        req.eventId = "ev-" + name;
        // The whole file's MD5 in lower-case hex, which the finalize sends and the service checks
        // after assembling the chunks.
        req.md5 = CNetworkInterface::getFileMD5(path, false);
        // Each call asks the service for a fresh identifier. Without one (withId false) the
        // request stays a single-body upload, as the first test checks.
        if (withId) req.uploadId = transfer::issueUploadId(m_service, m_userId, "");
        return req;
    }

    // Every chunk request recorded since the last clearRequests, in the order the service recorded
    // them.
    std::vector<drivesim::Request> chunks() const { return m_service.requestsTo(kChunkPath); }
    std::vector<std::string> chunkIndexes() const {
        std::vector<std::string> out;
        // Gives each recorded chunk's 1-based "chunkIndex" field as text. A resent chunk appears
        // once per send, which is how the retry tests count tries.
        for (const auto& r : chunks()) out.push_back(fieldOf(r, "chunkIndex"));
        return out;
    }
    std::string stored(const std::string& fileId) {
        std::string content;
        // A missing file fails the test here and returns an empty string, so later byte
        // comparisons also fail visibly.
        EXPECT_TRUE(transfer::storedContent(m_service, m_userId, fileId, 0, &content));
        return content;
    }

    std::string m_bytes;
};

// ---- which uploads go divided --------------------------------------------------------------

TEST_F(DividedUploadTest, OnlyAFileAboveFiveMebibytesWithAnUploadIdGoesDivided) {
    // One row per file size. An empty range list means the upload must go as one body; otherwise
    // it lists each chunk's inclusive byte range.
    struct Case {
        int64_t size;
        bool withId;
        std::vector<std::pair<int64_t, int64_t>> ranges;  // chunk byte ranges; none: one body
    };
    // Rows: exactly one chunk's size goes as one body; one byte more gives a 1-byte second chunk;
    // twice the size gives two full chunks and no empty third; and a large file without an
    // identifier still goes as one body.
    const Case cases[] = {
        {kChunk, true, {}},
        {kChunk + 1, true, {{0, kChunk - 1}, {kChunk, kChunk}}},
        {2 * kChunk, true, {{0, kChunk - 1}, {kChunk, 2 * kChunk - 1}}},  // no empty third chunk
        {2 * kChunk + 7, false, {}},
    };
    // The counter gives each row its own file name and seed, so no row reuses another's file on
    // the drive.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.withId ? " with an upload id" : " without an upload id"));
        // Cleared per row, so the counts below see only this row's requests.
        m_service.clearRequests();
        const std::string name = "f" + std::to_string(++n) + ".bin";
        const std::string path = localFile(name, static_cast<size_t>(c.size), static_cast<uint32_t>(n));
        const ST_NET_REQUEST_UPLOAD req = newFileUpload(path, name, c.withId);

        // A probe event only asks the factory which request class it would build. The probe is
        // deleted unrun, so it sends nothing.
        EventPtr probe = makeEvent(NET_EVENT_UPLOAD, req);
        CHTTPRequest* made = nullptr;
        requestfactory::createRequest(probe.get(), &made);
        ASSERT_NE(made, nullptr);
        // The class must be the divided upload exactly when the row expects chunks.
        EXPECT_EQ(dynamic_cast<CDivideAndUploadRequest*>(made) != nullptr, !c.ranges.empty());
        delete made;

        // Runs the upload for real with a retry count of 3.
        EventPtr event = runEvent(NET_EVENT_UPLOAD, req, 3);
        ASSERT_EQ(resultCode(event), 0) << resultMsg(event) << " / " << errorMsg(event);
        const ST_NET_RESPONSE_UPLOAD& answer = response<ST_NET_RESPONSE_UPLOAD>(event);
        EXPECT_TRUE(sameBytes(stored(answer.result.fileId), m_bytes));
        EXPECT_EQ(answer.result.size, c.size);
        const std::vector<drivesim::Request> sent = chunks();
        // Single-body branch: exactly one plain upload, no chunk and no finalize.
        if (c.ranges.empty()) {
            EXPECT_EQ(m_service.countRequests(kSinglePath), 1u);
            EXPECT_EQ(sent.size(), 0u);
            EXPECT_EQ(m_service.countRequests(kFinalizePath), 0u);
            continue;
        }
        // Divided branch: no plain upload, and one chunk request per expected range, in order.
        EXPECT_EQ(m_service.countRequests(kSinglePath), 0u);
        ASSERT_EQ(sent.size(), c.ranges.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            std::string boundary;
            std::vector<drivesim::multipart::Part> parts;
            ASSERT_EQ(
                drivesim::multipart::parse(sent[i].header("Content-Type"), sent[i].body, &boundary, &parts),
                "");
            const auto& range = c.ranges[i];
            // Ranges are inclusive, so the length is last - first + 1. For example, {kChunk,
            // kChunk} is the 1 byte at offset 5242880.
            const std::string expected = m_bytes.substr(static_cast<size_t>(range.first),
                                                        static_cast<size_t>(range.second - range.first + 1));
            // The file's bytes must be the first part, named "chunk", before any text field.
            EXPECT_EQ(parts[0].name, "chunk");
            EXPECT_TRUE(sameBytes(sent[i].body.substr(parts[0].offset, parts[0].length), expected));
            // chunkIndex is 1-based and follows the send order.
            EXPECT_EQ(fieldOf(sent[i], "chunkIndex"), std::to_string(i + 1));
        }
        EXPECT_EQ(m_service.countRequests(kFinalizePath), 1u);
    }
}

// ---- a whole divided upload ----------------------------------------------------------------

TEST_F(DividedUploadTest, TwelveMebibytesGoAsThreeChunksAndAFinalize) {
    // 12582912 bytes makes three chunks: two of 5242880 and a last one of 2097152.
    const int64_t size = 12 * 1024 * 1024;
    const std::string path = localFile("big.bin", static_cast<size_t>(size));
    // The sync engine's way: a sync change makes the entry and the service answers with an upload
    // identifier for its content.
    ST_NET_REQUEST_SYNC sync;
    sync.events.resize(1);
    sync.events[0].eventId = "e1";
    sync.events[0].eventType = "CREATE";
    sync.events[0].fileType = "FILE";
    sync.events[0].name = "big.bin";
    sync.events[0].size = size;
    sync.events[0].md5 = CNetworkInterface::getFileMD5(path, false);
    EventPtr synced = runEvent(NET_EVENT_SYNC, sync);
    ASSERT_EQ(resultCode(synced), 0);
    // at(0) fails rather than reading past an empty result list.
    const ST_NET_SYNC_RESULT created = response<ST_NET_RESPONSE_SYNC>(synced).results.at(0);
    ASSERT_EQ(created.resultCode, 0);
    ASSERT_FALSE(created.uploadId.empty());

    ST_NET_REQUEST_UPLOAD req;
    req.fileName = "big.bin";
    req.fileId = created.fileId;
    req.eventId = "ev-big";
    req.uploadId = created.uploadId;
    req.tempFilePath = path;
    req.inflowRoute = "DRAG";
    req.md5 = sync.events[0].md5;
    req.lastRevision = created.revision;
    req.needUpdatePush = true;
    // Retry count 3, as in the other runs.
    EventPtr event = makeEvent(NET_EVENT_UPLOAD, req, 3, true);
    // Taken before the upload starts. A chunk's "date" field is then either this value or the one
    // read after the upload, if the clock moved on meanwhile.
    const std::string dateBefore = localDate();
    {
        // The upload lives only in this block. Its destructor waits out any report still running
        // on the queue thread before the event is inspected below.
        CWatchedUpload upload(event.get());
        upload.startRequest();
        EXPECT_EQ(upload.chunkCount(), 3);

        // Progress by whole chunks, against the size plus 2048 (the finalize's report may still
        // be on its way to the list).
        ASSERT_TRUE(waitFor([&] { return upload.seen().size() == 4; }));
        const auto seen = upload.seen();
        ASSERT_EQ(seen.size(), 4u);
        // Running totals after each report: chunk 1 gives 5242880, chunk 2 gives 10485760, chunk 3
        // adds its 2097152 to reach 12582912, and the finalize adds nothing. The total is 12582912
        // + 2048 = 12584960.
        const int64_t expected[] = {5242880, 10485760, 12582912, 12582912};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(seen[i].kind, i < 3 ? NET_EVENT_UPLOAD_CHUNK : NET_EVENT_FINALIZE_UPLOAD);
            EXPECT_EQ(seen[i].transferred, expected[i]);
            EXPECT_EQ(seen[i].total, 12584960);
        }

        // Each chunk byte for byte, with its Base64 MD5 and 1-based index.
        const std::vector<drivesim::Request> sent = chunks();
        ASSERT_EQ(sent.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("chunk " + std::to_string(i + 1));
            // Chunk i covers bytes i*kChunk onward, up to kChunk of them. For i = 2 that is offset
            // 10485760, length 12582912 - 10485760 = 2097152.
            const std::string bytes =
                m_bytes.substr(i * kChunk, static_cast<size_t>(std::min<int64_t>(kChunk, size - i * kChunk)));
            // The boundary is taken from the request itself, because the upload generates it and
            // the test cannot predict it.
            const std::string boundary = boundaryOf(sent[i]);
            // The expected fields, in the exact order and form the upload must write them:
            // revision as decimal text, chunkIndex 1-based, and md5 as Base64 of this chunk's
            // bytes.
            auto body = [&](const std::string& date) {
                return expectedChunkBody(boundary, "big.bin", bytes,
                                         {{"fileId", created.fileId},
                                          {"revision", std::to_string(created.revision)},
                                          {"eventId", "ev-big"},
                                          {"uploadId", created.uploadId},
                                          {"chunkIndex", std::to_string(i + 1)},
                                          {"md5", md5Base64(bytes)},
                                          {"date", date}});
            };
            // Tries the date read before the upload first. If that body does not match, it
            // compares against the current date, so a real difference still shows in the failure
            // message.
            const std::string want = sent[i].body == body(dateBefore) ? body(dateBefore) : body(localDate());
            EXPECT_TRUE(sameBytes(sent[i].body, want));
            // Content-Length must equal the whole multipart body, boundary lines included.
            EXPECT_EQ(sent[i].header("Content-Length"), std::to_string(want.size()));
            // The service must have accepted each chunk.
            EXPECT_EQ(sent[i].status, 200);
        }

        // The finalize lists every chunk with the eTag its answer carried, in order.
        const drivesim::Request finalize = last(kFinalizePath);
        ASSERT_TRUE(finalize.jsonValid) << finalize.body;
        const Json::Value& b = finalize.json;
        ASSERT_EQ(b["chunkInfos"].size(), 3u);
        // chunkInfos must be in index order, each with the eTag its chunk's answer carried.
        // seen[i] is the i-th chunk report, because the chunks went one at a time.
        for (Json::ArrayIndex i = 0; i < 3; ++i) {
            EXPECT_EQ(b["chunkInfos"][i]["chunkIndex"].asInt(), static_cast<int>(i + 1));
            EXPECT_EQ(b["chunkInfos"][i]["eTag"].asString(), seen[i].eTag);
            EXPECT_FALSE(seen[i].eTag.empty());
        }
        EXPECT_EQ(b["fileId"].asString(), created.fileId);
        EXPECT_EQ(b["eventId"].asString(), "ev-big");
        EXPECT_EQ(b["uploadId"].asString(), created.uploadId);
        EXPECT_EQ(b["inflowRoute"].asString(), "DRAG");
        EXPECT_EQ(b["md5"].asString(), req.md5);
        // needUpdatePush must be a JSON boolean, not text or a number.
        EXPECT_TRUE(b["needUpdatePush"].isBool() && b["needUpdatePush"].asBool());
        // revision must be a JSON integer, not a string.
        EXPECT_TRUE(b["revision"].isIntegral());
        EXPECT_EQ(b["revision"].asInt64(), created.revision);
        // This field must be left out entirely, not sent empty.
        EXPECT_FALSE(b.isMember("fileModificationType"));
        EXPECT_EQ(finalize.status, 200);
    }

    // The finalize's answer is the upload's; the service holds the source's bytes.
    ASSERT_EQ(resultCode(event), 0) << resultMsg(event);
    // Session error fields describe the last HTTP exchange, the finalize, and errorType 0 is the
    // non-cancelled case.
    EXPECT_EQ(event->pSessionError->responseCode, 200);
    EXPECT_EQ(event->pSessionError->errorType, 0);
    const ST_NET_RESPONSE_UPLOAD& answer = response<ST_NET_RESPONSE_UPLOAD>(event);
    EXPECT_EQ(answer.srcFileId, created.fileId);
    EXPECT_EQ(answer.result.fileId, created.fileId);
    EXPECT_EQ(answer.result.eventId, "ev-big");
    EXPECT_EQ(answer.result.size, size);
    EXPECT_EQ(answer.result.targetName, "big.bin");
    // The answer's revision is the drive's current one after the finalize, while srcRevision is
    // the revision the sync gave.
    EXPECT_EQ(answer.result.revision, drive::revision(m_service, m_userId));
    EXPECT_EQ(answer.result.srcRevision, created.revision);
    EXPECT_TRUE(sameBytes(stored(created.fileId), m_bytes));
    EXPECT_EQ(drive::file(m_service, m_userId, created.fileId)["md5"].asString(), req.md5);
    bool finished = false;
    // After the finalize the service keeps no chunk list for the identifier and marks it finished.
    EXPECT_TRUE(transfer::uploadChunks(m_service, created.uploadId, &finished).empty());
    EXPECT_TRUE(finished);
    // The finished upload reports the whole file as sent, against the size plus 2048.
    EXPECT_EQ(event->pProgressInfo->transferred.load(), 12582912);
    EXPECT_EQ(event->pProgressInfo->total.load(), 12584960);
    EXPECT_EQ(event->pProgressInfo->direction, 1);
}

// ---- failures --------------------------------------------------------------------------------

TEST_F(DividedUploadTest, ASecondChunkThatFailsEveryTryEndsTheUploadWithNothingMoreSent) {
    // Each chunk is tried as often as the upload event's retry count says (3 when the host left
    // it 0); a chunk that fails every try is a failed upload, not a cancelled one.
    const struct {
        // retryCount is set on the upload event, and indexes are the chunk requests the service
        // must see, in order.
        uint32_t retryCount;
        std::vector<std::string> indexes;
    } cases[] = {
        {3, {"1", "2", "2", "2"}},
        {1, {"1", "2"}},
        {2, {"1", "2", "2"}},
        {0, {"1", "2", "2", "2"}},
    };
    // Each row needs its own file name, so that the check that no file appeared concerns only this
    // row.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("retry count " + std::to_string(c.retryCount));
        m_service.clearRequests();
        // The previous row's endless fault must go before new ones are queued.
        m_service.clearFaults();
        const std::string name = "fails-" + std::to_string(++n) + ".bin";
        const std::string path = localFile(name, static_cast<size_t>(2 * kChunk + 100));
        // Lets chunk 1 through, so the endless 500 below starts at chunk 2.
        m_service.injectFault(kChunkPath, passThrough());
        drivesim::Fault broken;
        broken.kind = drivesim::Fault::Kind::Status;
        broken.status = 500;
        // count -1 keeps the fault for every later request to the path, so every try of chunk 2
        // fails.
        broken.count = -1;
        m_service.injectFault(kChunkPath, broken);
        EventPtr event = runEvent(NET_EVENT_UPLOAD, newFileUpload(path, name), c.retryCount, true);

        // Chunk 1, then chunk 2 as often as it may be tried; never chunk 3, never a finalize.
        EXPECT_EQ(chunkIndexes(), c.indexes);
        EXPECT_EQ(m_service.countRequests(kFinalizePath), 0u);
        // -3 with "upload chunk fail" is the divided upload's failure result, and the response
        // code is the last chunk's 500.
        EXPECT_EQ(resultCode(event), -3);
        EXPECT_EQ(resultMsg(event), "upload chunk fail");
        ASSERT_NE(event->pSessionError, nullptr);
        EXPECT_EQ(event->pSessionError->errorType, 0);  // failed, not cancelled
        EXPECT_EQ(event->pSessionError->syncFailType, 0);
        EXPECT_EQ(event->pSessionError->responseCode, 500);
        // Only chunk 1's bytes count as transferred; the failed tries of chunk 2 add nothing.
        EXPECT_EQ(event->pProgressInfo->transferred.load(), kChunk);
        // Unlike a failed finalize, a failed chunk leads to no check whether the file arrived.
        EXPECT_EQ(m_service.countRequests("/api/1/drive/fileinfo"), 0u);
        // No file of that name exists in the root folder, so nothing half-made was left on the
        // drive.
        EXPECT_EQ(drive::findChild(m_service, m_userId, drive::kRootId, name), "");
    }
    m_service.clearFaults();
}

TEST_F(DividedUploadTest, AChunkAnswerWithoutAUsableETagFailsTheChunk) {
    // Each row gives the first chunk one answer with resultCode 0 whose eTag is missing, empty or
    // too long, or whose whole answer is too large, and names the text the error message must
    // contain.
    const struct {
        const char* name;
        std::string answer;
        const char* error;
    } cases[] = {
        {"no eTag", R"({"resultCode":0,"resultMsg":"ok","chunkIndex":1})", "carries no eTag"},
        {"an empty eTag", R"({"resultCode":0,"resultMsg":"ok","eTag":""})", "carries no eTag"},
        {"an eTag of 1025 bytes",
         R"({"resultCode":0,"resultMsg":"ok","eTag":")" + std::string(1025, 'e') + R"("})",
         "longer than 1024 bytes"},
        {"an answer of 70,000 bytes",
         R"({"resultCode":0,"resultMsg":"ok","eTag":")" + std::string(70000, 'e') + R"("})", "larger than"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.clearRequests();
        const std::string name = "etag-" + std::to_string(++n) + ".bin";
        const std::string path = localFile(name, static_cast<size_t>(kChunk + 100));
        drivesim::Reply reply;
        reply.body = c.answer;
        // The crafted reply covers one request only. Since the chunk list below has just "1"
        // despite a retry count of 3, an unusable eTag fails the chunk without another try.
        m_service.setReply(kChunkPath, reply, 1);
        EventPtr event = runEvent(NET_EVENT_UPLOAD, newFileUpload(path, name), 3);
        EXPECT_EQ(chunkIndexes(), (std::vector<std::string>{"1"}));
        EXPECT_EQ(m_service.countRequests(kFinalizePath), 0u);
        EXPECT_EQ(resultCode(event), -3);
        EXPECT_EQ(resultMsg(event), "upload chunk fail");
        // errorMsg carries the specific reason, while resultMsg stays the generic chunk failure
        // text.
        EXPECT_NE(errorMsg(event).find(c.error), std::string::npos) << errorMsg(event);
        EXPECT_EQ(event->pSessionError->errorType, 0);
    }
    // A usable eTag still makes the chunk (the service's own answers).
    const std::string path = localFile("etag-good.bin", static_cast<size_t>(kChunk + 100));
    EventPtr event = runEvent(NET_EVENT_UPLOAD, newFileUpload(path, "etag-good.bin"), 3);
    EXPECT_EQ(resultCode(event), 0) << errorMsg(event);
}

TEST_F(DividedUploadTest, AFailedFinalizeIsSentAgainWithoutSendingAnyChunkTwice) {
    // Two chunks: a full one and 4096 bytes.
    const std::string path = localFile("again.bin", static_cast<size_t>(kChunk + 4096));
    drivesim::Fault broken;
    broken.kind = drivesim::Fault::Kind::Status;
    broken.status = 503;
    // Three failing finalize requests with 503; the fourth goes through.
    broken.count = 3;  // every try of the first finalize
    m_service.injectFault(kFinalizePath, broken);
    EventPtr event = runEvent(NET_EVENT_UPLOAD, newFileUpload(path, "again.bin"), 2);

    ASSERT_EQ(resultCode(event), 0) << resultMsg(event) << " / " << errorMsg(event);
    EXPECT_EQ(chunkIndexes(), (std::vector<std::string>{"1", "2"}));
    const auto finalizes = m_service.requestsTo(kFinalizePath);
    // Three failed finalizes and one that succeeds make four in all, while each chunk was sent
    // exactly once.
    ASSERT_EQ(finalizes.size(), 4u);
    // Every finalize carries the same chunk list, reusing the eTags from the single send of each
    // chunk.
    for (const auto& f : finalizes) EXPECT_EQ(f.json["chunkInfos"], finalizes.front().json["chunkInfos"]);
    // Between the two attempts the upload asked whether the file had arrived after all.
    EXPECT_GE(m_service.countRequests("/api/1/drive/fileinfo"), 1u);
    EXPECT_TRUE(sameBytes(stored(response<ST_NET_RESPONSE_UPLOAD>(event).result.fileId), m_bytes));
}

TEST_F(DividedUploadTest, AFinalizeRefusedByTheServiceIsTheUploadsAnswer) {
    // The whole file's MD5 the caller gave is not the file's: the service assembles the chunks,
    // checks, and refuses; the refusal is final (a complete answer).
    const std::string path = localFile("wrongsum.bin", static_cast<size_t>(kChunk + 1));
    // kChunk + 1 bytes makes two chunks. Only the whole-file MD5 is wrong; each chunk's own MD5
    // still matches its bytes.
    ST_NET_REQUEST_UPLOAD req = newFileUpload(path, "wrongsum.bin");
    req.md5 = CNetworkInterface::getMD5("something else");
    EventPtr event = runEvent(NET_EVENT_UPLOAD, req, 3);
    // The service's refusal code becomes the upload's result as it stands.
    EXPECT_EQ(resultCode(event), transfer::kContentMismatch);
    // A single finalize shows the refusal was not retried, unlike the 503 case.
    EXPECT_EQ(m_service.countRequests(kFinalizePath), 1u);
    EXPECT_EQ(chunks().size(), 2u);
    // The refused upload leaves no file on the drive.
    EXPECT_EQ(drive::findChild(m_service, m_userId, drive::kRootId, "wrongsum.bin"), "");
}

// ---- cancel, suspend, destroy ------------------------------------------------------------------

TEST_F(DividedUploadTest, CancelDuringChunkTwoOfFiveSendsNoOtherChunk) {
    // 4 * kChunk + 1 bytes makes five chunks, the last a single byte.
    const std::string path = localFile("five.bin", static_cast<size_t>(4 * kChunk + 1));
    m_service.injectFault(kChunkPath, passThrough());
    // With passThrough ahead of it, the hold falls on chunk 2.
    m_service.injectFault(kChunkPath, holdUntilStop());
    const ST_NET_REQUEST_UPLOAD req = newFileUpload(path, "five.bin");
    EventPtr event = makeEvent(NET_EVENT_UPLOAD, req, 3, true);
    // The fixture's adaptor runs the event asynchronously and sets `completed` when it finishes.
    Completion adaptor(event.get());
    adaptor.requestAsync();
    // Cancels only once the service has chunk 2 in hand, so the cancel lands while a chunk is in
    // flight.
    ASSERT_TRUE(m_service.waitForRequests(kChunkPath, 2, 60000));
    adaptor.cancel();
    ASSERT_TRUE(waitFor([&] { return adaptor.completed.load(); }));

    // Chunks 3 to 5 are never sent, and no finalize is made.
    EXPECT_EQ(chunkIndexes(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(m_service.countRequests(kFinalizePath), 0u);
    // Cancelled runs report errorType 9 here, against 0 for the failed runs.
    EXPECT_EQ(event->pSessionError->errorType, 9);
    // A cancel must not be reported with the chunk-failure message.
    EXPECT_NE(resultMsg(event), "upload chunk fail");
    // Progress counts chunk 1 only; the held chunk 2 never completed.
    EXPECT_EQ(event->pProgressInfo->transferred.load(), kChunk);
    EXPECT_TRUE(adaptor.isCanceled());
}

TEST_F(DividedUploadTest, SuspendedAfterTheFirstChunkItSendsNothingMoreUntilResumed) {
    // 2 * kChunk + 333 bytes makes three chunks.
    const std::string path = localFile("pause.bin", static_cast<size_t>(2 * kChunk + 333));
    const ST_NET_REQUEST_UPLOAD req = newFileUpload(path, "pause.bin");
    EventPtr event = makeEvent(NET_EVENT_UPLOAD, req, 3, true);
    std::atomic<bool> suspended{false};
    // The hook runs on the report of chunk 1's answer and suspends the upload from inside that
    // report.
    CWatchedUpload upload(event.get(), [&](CWatchedUpload& self, const ST_NETWORK_EVENT& reported) {
        // pRequest is cast before the event type is checked, but it is only dereferenced when the
        // event is a chunk report.
        const auto* chunk = static_cast<const ST_NET_REQUEST_UPLOAD_CHUNK*>(reported.pRequest);
        if (reported.NetEventType == NET_EVENT_UPLOAD_CHUNK && chunk->chunkIndex == 1) {
            self.suspend(true);
            suspended = true;
        }
    });
    {
        // Runner drives the upload while this thread watches; runner.finish() below waits for it
        // to end.
        Runner runner(upload);
        ASSERT_TRUE(waitFor([&] { return suspended.load(); }));
        // Gives the upload 300 ms to send anything it should not while suspended.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(runner.done());
        // Chunk 2 may already be on its way when the suspend takes effect, so up to two chunks are
        // allowed.
        EXPECT_LE(chunks().size(), 2u);  // chunk 2 at most, held or paused
        EXPECT_EQ(m_service.countRequests(kFinalizePath), 0u);
        // After resume the upload must finish on its own: chunk 3, then one finalize, with the
        // stored file matching the source.
        upload.suspend(false);
        ASSERT_TRUE(runner.finish());
    }
    ASSERT_EQ(resultCode(event), 0) << resultMsg(event) << " / " << errorMsg(event);
    EXPECT_EQ(chunkIndexes(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(m_service.countRequests(kFinalizePath), 1u);
    EXPECT_TRUE(sameBytes(stored(response<ST_NET_RESPONSE_UPLOAD>(event).result.fileId), m_bytes));
}

TEST_F(DividedUploadTest, CancelledWhileSuspendedItEndsWithNothingMoreSent) {
    // 3 * kChunk + 5 bytes makes four chunks.
    const std::string path = localFile("held.bin", static_cast<size_t>(3 * kChunk + 5));
    EventPtr event = makeEvent(NET_EVENT_UPLOAD, newFileUpload(path, "held.bin"), 3, true);
    std::atomic<bool> suspended{false};
    CWatchedUpload upload(event.get(), [&](CWatchedUpload& self, const ST_NETWORK_EVENT& reported) {
        // The flag makes the hook suspend only on the first chunk report.
        if (reported.NetEventType == NET_EVENT_UPLOAD_CHUNK && !suspended) {
            self.suspend(true);
            suspended = true;
        }
    });
    {
        Runner runner(upload);
        ASSERT_TRUE(waitFor([&] { return suspended.load(); }));
        // The next chunk waits in the suspended queue, or its transfer is paused: either way the
        // cancel ends it, and the upload ends without waiting for a resume.
        upload.cancel();
        ASSERT_TRUE(runner.finish());
    }
    // At most chunk 2 was sent; chunks 3 and 4 never go.
    EXPECT_LE(chunks().size(), 2u);
    EXPECT_EQ(m_service.countRequests(kFinalizePath), 0u);
    EXPECT_EQ(event->pSessionError->errorType, 9);
    // Only chunk 1's bytes count as transferred.
    EXPECT_EQ(event->pProgressInfo->transferred.load(), kChunk);
}

TEST_F(DividedUploadTest, DestroyedWhileItsThreadsRunNothingOutlivesIt) {
    // 4 * kChunk + 1 bytes makes five chunks, shared by both sections below.
    const std::string path = localFile("gone.bin", static_cast<size_t>(4 * kChunk + 1));
    {
        SCOPED_TRACE("destroyed right after the preparation thread started");
        EventPtr event = makeEvent(NET_EVENT_UPLOAD, newFileUpload(path, "gone.bin"), 3);
        CHTTPRequest* made = nullptr;
        requestfactory::createRequest(event.get(), &made);
        auto* divided = dynamic_cast<CDivideAndUploadRequest*>(made);
        ASSERT_NE(divided, nullptr);
        // prepareRequest alone fixes the chunk count (5 here) and starts preparation, before
        // anything is sent.
        divided->prepareRequest();
        EXPECT_EQ(divided->chunkCount(), 5);
        delete made;  // joins the preparation thread
        // Deleting right after preparation started sends no chunk.
        EXPECT_EQ(chunks().size(), 0u);
    }
    {
        SCOPED_TRACE("the host deletes its adaptor when the cancelled upload completes");
        // Chunk 1 passes and chunk 2 is held, as in the cancel test.
        m_service.injectFault(kChunkPath, passThrough());
        m_service.injectFault(kChunkPath, holdUntilStop());
        EventPtr event = makeEvent(NET_EVENT_UPLOAD, newFileUpload(path, "gone.bin"), 3, true);
        std::atomic<bool> gone{false};
        // Allocated with new because the adaptor deletes itself on completion; the test never
        // deletes it.
        auto* adaptor = new SelfDeleting(event.get(), gone);
        adaptor->requestAsync();
        ASSERT_TRUE(m_service.waitForRequests(kChunkPath, 2, 60000));
        // The last call the test makes on the adaptor, because after completion it is gone.
        adaptor->cancel();
        // The request, its queue (after the running chunk's thread ended) and its preparation
        // thread go with the adaptor.
        ASSERT_TRUE(waitFor([&] { return gone.load(); }));
        // The cancel stopped the upload after chunk 2 even though the adaptor deleted itself.
        EXPECT_EQ(chunkIndexes(), (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(event->pSessionError->errorType, 9);
    }
}

// ---- the service's side ---------------------------------------------------------------------

class DividedUploadServiceTest : public DividedUploadTest {
protected:
    // Chunk `index` of m_bytes as an upload of its own (kind 206); its eTag ("" on failure).
    std::string sendChunk(const std::string& path, const std::string& uploadId, int32_t index,
                          const std::string& fileId = "", int* code = nullptr) {
        // Sends one chunk as a separate upload-chunk event.
        ST_NET_REQUEST_UPLOAD_CHUNK chunk;
        chunk.chunkIndex = index;
        // Byte range of chunk `index` (1-based, inclusive), clipped to the file. For a file of 2 *
        // kChunk + 10 bytes, index 3 covers 10485760 to 10485769.
        chunk.fileBeginPos = (index - 1) * kChunk;
        chunk.fileEndPos = std::min<int64_t>(index * kChunk, static_cast<int64_t>(m_bytes.size())) - 1;
        // Every chunk sent this way carries the name "parts.bin", whatever the local file is
        // called.
        chunk.fileName = "parts.bin";
        chunk.fileId = fileId;
        chunk.uploadId = uploadId;
        chunk.tempFilePath = path;
        // Base64 MD5 of exactly this range, which the service checks against the bytes it
        // receives.
        chunk.md5 = CNetworkInterface::getFileMD5(path, chunk.fileBeginPos, chunk.fileEndPos, true);
        EventPtr event = runEvent(NET_EVENT_UPLOAD_CHUNK, chunk);
        // The result code goes to `code` when asked for, including the service's refusal codes.
        if (code) *code = resultCode(event);
        // The service answers with HTTP 200 even when it refuses; the refusal is in the result
        // code.
        EXPECT_EQ(httpStatus(event), 200);
        // A refused chunk yields an empty eTag, so callers can assert it is not empty.
        return resultCode(event) == 0 ? response<ST_NET_RESPONSE_UPLOAD_CHUNK>(event).eTag : std::string();
    }
    // Sends a finalize with the given chunk list and whole-file MD5 under a fixed event
    // identifier; the list goes in the order given.
    EventPtr finalize(const std::string& uploadId, const std::vector<ST_NET_CHUNK_INFO>& list,
                      const std::string& md5) {
        ST_NET_REQUEST_FINALIZE_UPLOAD req;
        req.uploadId = uploadId;
        req.eventId = "ev-fin";
        req.md5 = md5;
        req.chunkInfos = list;
        return runEvent(NET_EVENT_FINALIZE_UPLOAD, req);
    }
    // A chunk list entry from an index and an eTag.
    static ST_NET_CHUNK_INFO info(int32_t index, const std::string& eTag) {
        ST_NET_CHUNK_INFO i;
        i.chunkIndex = index;
        i.eTag = eTag;
        return i;
    }
};

TEST_F(DividedUploadServiceTest, AFinalizeMustListEveryChunkOnceByItsETag) {
    // 2 * kChunk + 10 bytes makes three chunks, the last 10 bytes long.
    const std::string path = localFile("parts.bin", static_cast<size_t>(2 * kChunk + 10));
    const std::string md5 = CNetworkInterface::getFileMD5(path, false);
    const std::string uploadId = transfer::issueUploadId(m_service, m_userId, "");
    const std::string e1 = sendChunk(path, uploadId, 1);
    const std::string e2 = sendChunk(path, uploadId, 2);
    const std::string e3 = sendChunk(path, uploadId, 3);
    ASSERT_FALSE(e1.empty() || e2.empty() || e3.empty());
    // The service holds all three chunks before any finalize is tried.
    EXPECT_EQ(transfer::uploadChunks(m_service, uploadId).size(), 3u);

    struct Case {
        const char* what;
        std::vector<ST_NET_CHUNK_INFO> list;
        int code;
    };
    // Each row is a chunk list the service must refuse, with the code it must give.
    const Case refused[] = {
        {"a chunk missing", {info(1, e1), info(3, e3)}, transfer::kMissingChunk},
        {"a chunk listed twice",
         {info(1, e1), info(2, e2), info(2, e2), info(3, e3)},
         transfer::kDuplicateChunk},
        {"a chunk by another eTag", {info(1, e1), info(2, e3), info(3, e3)}, transfer::kChunkMismatch},
        {"the last chunk left out", {info(1, e1), info(2, e2)}, transfer::kChunkMismatch},
        {"a chunk that never arrived",
         {info(1, e1), info(2, e2), info(3, e3), info(4, "x")},
         transfer::kMissingChunk},
    };
    // Each refusal is an HTTP 200 with the row's code, and the upload stays open for the next try.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EventPtr event = finalize(uploadId, c.list, md5);
        EXPECT_EQ(httpStatus(event), 200);
        EXPECT_EQ(resultCode(event), c.code) << resultMsg(event);
    }
    {
        SCOPED_TRACE("the whole file's MD5 is checked");
        // The right list with a wrong MD5 is refused only after the chunks are assembled.
        EventPtr event =
            finalize(uploadId, {info(1, e1), info(2, e2), info(3, e3)}, CNetworkInterface::getMD5("x"));
        EXPECT_EQ(resultCode(event), transfer::kContentMismatch) << resultMsg(event);
    }
    // No refused finalize created the file.
    EXPECT_EQ(drive::findChild(m_service, m_userId, drive::kRootId, "parts.bin"), "");

    // Listed in any order, the chunks are assembled in index order; a repeat gets the same answer.
    EventPtr done = finalize(uploadId, {info(3, e3), info(1, e1), info(2, e2)}, md5);
    ASSERT_EQ(resultCode(done), 0) << resultMsg(done);
    const ST_NET_RESPONSE_FINALIZE_UPLOAD& answer = response<ST_NET_RESPONSE_FINALIZE_UPLOAD>(done);
    EXPECT_EQ(answer.result.targetName, "parts.bin");
    EXPECT_EQ(answer.result.size, static_cast<int64_t>(m_bytes.size()));
    // Drive usage includes at least the new file; capacity and limit are the service's fixed user
    // capacity, and current usage equals drive usage.
    EXPECT_GE(answer.driveUsage, answer.result.size);
    EXPECT_EQ(answer.userCapacity, drive::kUserCapacity);
    EXPECT_EQ(answer.limitUsage, drive::kUserCapacity);
    EXPECT_EQ(answer.currentUsage, answer.driveUsage);
    EXPECT_TRUE(sameBytes(stored(answer.result.fileId), m_bytes));
    // The same finalize sent again returns the same file rather than a second one.
    EventPtr again = finalize(uploadId, {info(3, e3), info(1, e1), info(2, e2)}, md5);
    EXPECT_EQ(resultCode(again), 0);
    EXPECT_EQ(response<ST_NET_RESPONSE_FINALIZE_UPLOAD>(again).result.fileId, answer.result.fileId);
    // Once completed, a finalize with a different list and no MD5 is refused as an unknown upload.
    EXPECT_EQ(resultCode(finalize(uploadId, {info(1, e1)}, "")), transfer::kUnknownUpload);
}

TEST_F(DividedUploadServiceTest, ChunksAreCheckedAndCancelDropsThem) {
    // kChunk + 10 bytes makes two chunks; only chunk 1 is sent below.
    const std::string path = localFile("parts.bin", static_cast<size_t>(kChunk + 10));
    // An existing file with known content, so the checks can show that cancel left it unchanged.
    const std::string fileId = addFile("parts.bin", "old content");
    // The identifier is tied to this file, which makes a chunk for another file invalid.
    const std::string uploadId = transfer::issueUploadId(m_service, m_userId, fileId);
    int code = 0;
    {
        SCOPED_TRACE("an upload id the service never gave");
        sendChunk(path, "UP-none", 1, fileId, &code);
        EXPECT_EQ(code, transfer::kUnknownUpload);
    }
    {
        SCOPED_TRACE("the upload of another file");
        sendChunk(path, uploadId, 1, "F-other", &code);
        EXPECT_EQ(code, transfer::kInvalidUpload);
    }
    {
        SCOPED_TRACE("a chunk whose MD5 is not its bytes'");
        // Built by hand so that the MD5 covers bytes 1 to kChunk while the chunk carries its own
        // range, so digest and bytes disagree by one byte.
        ST_NET_REQUEST_UPLOAD_CHUNK chunk;
        chunk.chunkIndex = 1;
        chunk.fileEndPos = kChunk - 1;
        chunk.fileName = "parts.bin";
        chunk.uploadId = uploadId;
        chunk.tempFilePath = path;
        chunk.md5 = CNetworkInterface::getFileMD5(path, 1, kChunk, true);
        EventPtr event = runEvent(NET_EVENT_UPLOAD_CHUNK, chunk);
        EXPECT_EQ(resultCode(event), transfer::kContentMismatch);
    }
    const std::string first = sendChunk(path, uploadId, 1, fileId);
    ASSERT_FALSE(first.empty());
    // Sent again (its answer lost, say), a chunk replaces the one before under a new eTag.
    const std::string second = sendChunk(path, uploadId, 1, fileId);
    EXPECT_NE(second, first);
    ASSERT_EQ(transfer::uploadChunks(m_service, uploadId).size(), 1u);
    EXPECT_EQ(transfer::uploadChunks(m_service, uploadId)[0].eTag, second);

    // The caller drops the unfinished upload of the file.
    ST_NET_REQUEST_CANCEL_UPLOAD cancel;
    cancel.fileId = fileId;
    // The revision is sent as a JSON integer, as checked below.
    cancel.revision = 1;
    EventPtr cancelled = runEvent(NET_EVENT_CANCEL_UPLOAD, cancel);
    EXPECT_EQ(resultCode(cancelled), 0) << resultMsg(cancelled);
    ASSERT_TRUE(last("/api/1/drive/cancelupload").jsonValid);
    EXPECT_EQ(last("/api/1/drive/cancelupload").json["fileId"].asString(), fileId);
    EXPECT_TRUE(last("/api/1/drive/cancelupload").json["revision"].isIntegral());
    // The service's cancel drops every chunk of the upload.
    EXPECT_TRUE(transfer::uploadChunks(m_service, uploadId).empty());
    // The identifier is dead after the cancel, so a further chunk is refused as unknown.
    sendChunk(path, uploadId, 2, fileId, &code);
    EXPECT_EQ(code, transfer::kUnknownUpload);
    // The file still has its old content.
    EXPECT_EQ(stored(fileId), "old content");
}

TEST_F(DividedUploadServiceTest, ASyncChangeOfALargeFileGetsAnUploadId) {
    ST_NET_REQUEST_SYNC sync;
    sync.events.resize(3);
    // Sizes at the boundary: exactly kChunk gets no identifier, kChunk + 1 does, and a folder
    // never does.
    const int64_t sizes[] = {kChunk, kChunk + 1, 0};
    const char* types[] = {"FILE", "FILE", "DIR"};
    for (int i = 0; i < 3; ++i) {
        sync.events[i].eventId = "e" + std::to_string(i);
        sync.events[i].eventType = "CREATE";
        sync.events[i].fileType = types[i];
        sync.events[i].name = "n" + std::to_string(i);
        sync.events[i].size = sizes[i];
    }
    EventPtr event = runEvent(NET_EVENT_SYNC, sync);
    ASSERT_EQ(resultCode(event), 0);
    const auto& results = response<ST_NET_RESPONSE_SYNC>(event).results;
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].uploadId, "");
    EXPECT_FALSE(results[1].uploadId.empty());
    EXPECT_EQ(results[2].uploadId, "");
    // A freshly issued identifier has no chunks yet.
    EXPECT_TRUE(transfer::uploadChunks(m_service, results[1].uploadId).empty());
}

// ---- the journal -------------------------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// A journal for a file of 3 * kChunk + 17 bytes (four chunks, the last 17 bytes) with the first
// `chunks` of them confirmed.
uploadjournal::Journal sampleJournal(int chunks) {
    uploadjournal::Journal j;
    j.uploadId = "UP-sample";
    j.path = "/data/some file.bin";
    j.size = 3 * kChunk + 17;
    // A fixed modification time, matched exactly by sameFile.
    j.modified = 1765000000;
    for (int32_t i = 1; i <= chunks; ++i) {
        uploadjournal::Chunk c;
        // Inclusive ranges clipped to the size. For example, chunk 4 would be 15728640 to
        // 15728656.
        c.begin = (i - 1) * kChunk;
        c.end = std::min<int64_t>(i * kChunk, j.size) - 1;
        // A 24-character MD5-shaped text that differs per chunk by one letter ('B' for chunk 1,
        // 'C' for chunk 2). The refusal test edits chunk 1's value by its exact text.
        c.md5 = "AAAAAAAAAAAAAAAAAAAAA" + std::string(1, static_cast<char>('A' + i)) + "==";
        c.eTag = "etag-" + std::to_string(i);
        // Chunks are keyed by their 1-based index.
        j.chunks[i] = c;
    }
    return j;
}

// Journals are equal when every field and every chunk match, with chunks looked up by index in
// both.
bool sameJournal(const uploadjournal::Journal& a, const uploadjournal::Journal& b) {
    if (a.uploadId != b.uploadId || a.path != b.path || a.size != b.size || a.modified != b.modified ||
        a.chunks.size() != b.chunks.size())
        return false;
    for (const auto& entry : a.chunks) {
        auto other = b.chunks.find(entry.first);
        if (other == b.chunks.end() || other->second.begin != entry.second.begin ||
            other->second.end != entry.second.end || other->second.md5 != entry.second.md5 ||
            other->second.eTag != entry.second.eTag)
            return false;
    }
    return true;
}

bool readJournal(const std::string& path, uploadjournal::Journal& out, std::string* why = nullptr) {
    // The read checks chunk ranges against kChunk and eTag lengths against the chunk request's
    // limit; `why` is optional.
    return uploadjournal::read(path, kChunk, CUploadChunkRequest::kMaxETagBytes, out, why);
}

}  // namespace

TEST(UploadJournal, ReadsBackWhatItWroteAndReplacesItInOneStep) {
    testsupport::TempDir dir;
    const std::string path = dir.file("j.json");
    std::string error;
    // The first write makes the file.
    ASSERT_TRUE(uploadjournal::write(path, sampleJournal(1), &error)) << error;
    uploadjournal::Journal got;
    ASSERT_TRUE(readJournal(path, got, &error)) << error;
    EXPECT_TRUE(sameJournal(got, sampleJournal(1)));

    // A later confirmation replaces the whole journal; nothing is left beside it.
    ASSERT_TRUE(uploadjournal::write(path, sampleJournal(3), &error)) << error;
    ASSERT_TRUE(readJournal(path, got, &error)) << error;
    EXPECT_TRUE(sameJournal(got, sampleJournal(3)));
    // The ".new" temporary is gone after a successful write.
    EXPECT_FALSE(fs::exists(fs::u8path(path + ".new")));

    // A write that cannot complete (its temporary file cannot be made) leaves the journal as it was.
    fs::create_directory(fs::u8path(path + ".new"));
    EXPECT_FALSE(uploadjournal::write(path, sampleJournal(4), &error));
    // The error names the temporary file it could not make.
    EXPECT_NE(error.find(".new"), std::string::npos) << error;
    ASSERT_TRUE(readJournal(path, got, &error)) << error;
    // The failed write left the three-chunk journal readable and unchanged.
    EXPECT_TRUE(sameJournal(got, sampleJournal(3)));
    fs::remove(fs::u8path(path + ".new"));

    // sameFile matches on path, size and modification time together; a change in any one of them
    // fails it.
    EXPECT_TRUE(uploadjournal::sameFile(got, "/data/some file.bin", 3 * kChunk + 17, 1765000000));
    EXPECT_FALSE(uploadjournal::sameFile(got, "/data/other.bin", 3 * kChunk + 17, 1765000000));
    EXPECT_FALSE(uploadjournal::sameFile(got, "/data/some file.bin", 3 * kChunk + 18, 1765000000));
    EXPECT_FALSE(uploadjournal::sameFile(got, "/data/some file.bin", 3 * kChunk + 17, 1765000001));
    EXPECT_TRUE(uploadjournal::remove(path));
    EXPECT_FALSE(fs::exists(fs::u8path(path)));
    // After removal, reading fails.
    EXPECT_FALSE(readJournal(path, got, &error));
}

TEST(UploadJournal, AJournalThatCannotBeOneOfThisFilesIsRefused) {
    testsupport::TempDir dir;
    const std::string path = dir.file("j.json");
    std::string error;
    ASSERT_TRUE(uploadjournal::write(path, sampleJournal(2), &error));
    const std::string good = testsupport::TempDir::readFile(path);
    // Replaces the first occurrence of `from` in the written text. A pattern that is not found
    // fails the test and leaves the text as it was.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "journal"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"an array", "[]"},
        {"another version", edited("\"version\":1", "\"version\":2")},
        {"no upload id", edited("\"uploadId\":\"UP-sample\"", "\"uploadId\":\"\"")},
        {"an upload id of 1025 bytes", edited("UP-sample", std::string(1025, 'u'))},
        {"a size of 0", edited("\"size\":" + std::to_string(3 * kChunk + 17), "\"size\":0")},
        {"a size as text", edited("\"size\":" + std::to_string(3 * kChunk + 17), "\"size\":\"1\"")},
        {"more chunks than the file has",
         edited("\"size\":" + std::to_string(3 * kChunk + 17), "\"size\":" + std::to_string(kChunk))},
        {"chunk 0", edited("\"index\":1", "\"index\":0")},
        {"a chunk past the end", edited("\"index\":2", "\"index\":5")},
        {"a chunk listed twice", edited("\"index\":2", "\"index\":1")},
        {"another range", edited("\"begin\":0", "\"begin\":1")},
        {"an MD5 that is not one", edited("AAAAAAAAAAAAAAAAAAAAAB==", "AAAA")},
        {"an empty eTag", edited("\"etag-1\"", "\"\"")},
        {"an eTag of 1025 bytes", edited("etag-1", std::string(1025, 'e'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.writeFile("j.json", c.text);
        uploadjournal::Journal got;
        // A marker to show that a refused read leaves the output journal untouched.
        got.uploadId = "untouched";
        std::string why;
        EXPECT_FALSE(readJournal(path, got, &why));
        // Every refusal gives a reason.
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(got.uploadId, "untouched");
    }
    // Larger than a journal can be: refused before it is read.
    dir.writeFile("j.json", good);
    // Grown past kMaxBytes, the file is refused by its size alone, before its content is parsed.
    ASSERT_TRUE(testsupport::TempDir::resizeFile(path, uploadjournal::kMaxBytes + 1));
    uploadjournal::Journal got;
    std::string why;
    EXPECT_FALSE(readJournal(path, got, &why));
    EXPECT_NE(why.find("larger"), std::string::npos) << why;
}

class UploadJournalTest : public DividedUploadTest {
protected:
    // 2 * kChunk + 100 bytes makes three chunks, the last 100 bytes long.
    static constexpr int64_t kSize = 2 * kChunk + 100;  // three chunks

    // Each test starts with the default file (seed 7) and a journal path beside it that does not
    // exist yet.
    void SetUp() override {
        DividedUploadTest::SetUp();
        m_path = localFile(m_name, static_cast<size_t>(kSize), 7);
        m_journal = m_dir.file("journaled.journal");
    }

    ST_NET_REQUEST_UPLOAD journaledUpload() {
        // newFileUpload issues a new upload identifier on every call, so a second run offers a
        // different identifier than the journal's.
        ST_NET_REQUEST_UPLOAD req = newFileUpload(m_path, m_name);
        req.journalPath = m_journal;
        return req;
    }

    // An upload with the journal whose chunk 3 and later fail: chunks 1 and 2 end up confirmed in
    // the journal, under the upload identifier returned.
    std::string failAfterTwoChunks() {
        // Two pass-throughs let chunks 1 and 2 succeed, and the endless 500 fails chunk 3 on its
        // only try (retry count 1).
        m_service.injectFault(kChunkPath, passThrough());
        m_service.injectFault(kChunkPath, passThrough());
        drivesim::Fault broken;
        broken.kind = drivesim::Fault::Kind::Status;
        broken.status = 500;
        broken.count = -1;
        m_service.injectFault(kChunkPath, broken);
        const ST_NET_REQUEST_UPLOAD req = journaledUpload();
        EventPtr event = runEvent(NET_EVENT_UPLOAD, req, 1);
        EXPECT_EQ(resultCode(event), -3);
        // Faults and records are cleared here, so the caller's second upload starts with a working
        // service and empty counts.
        m_service.clearFaults();
        m_service.clearRequests();
        uploadjournal::Journal j;
        std::string why;
        EXPECT_TRUE(readJournal(m_journal, j, &why)) << why;
        EXPECT_EQ(j.uploadId, req.uploadId);
        // Only the two answered chunks are confirmed in the journal, under the first run's
        // identifier.
        EXPECT_EQ(j.chunks.size(), 2u);
        return req.uploadId;
    }

    // Sets the file's modification time back to what it was (a change that keeps size and time).
    void rewriteKeepingTime(size_t offset, const std::string& bytes) {
        const fs::path file = fs::u8path(m_path);
        const auto when = fs::last_write_time(file);
        // The bytes change in m_bytes and in the file alike, so the stored result can still be
        // compared with m_bytes.
        m_bytes.replace(offset, bytes.size(), bytes);
        m_dir.writeFile(m_name, m_bytes);
        // With size and time unchanged, only the chunk digests can reveal the change.
        fs::last_write_time(file, when);
    }

    // A file of kSize bytes under a new name (each new file's name must be free in the folder).
    void newLocalFile(uint32_t seed) {
        // The seed is also the name suffix, so each row gets a fresh name and content.
        m_name = "journaled-" + std::to_string(seed) + ".bin";
        m_path = localFile(m_name, static_cast<size_t>(kSize), seed);
    }

    std::string m_name = "journaled.bin";
    std::string m_path;
    std::string m_journal;
};

// A later upload of the same unchanged file with the journal sends only the chunks the journal
// does not confirm, resends a confirmed chunk whose bytes changed, and uses no journal that is for
// another file; each finalize lists every chunk, the drive gets the file, the journal goes.
TEST_F(UploadJournalTest, ALaterUploadSendsOnlyTheChunksTheJournalDoesNotConfirm) {
    // Each row changes something between the failed first upload and the second one, and states
    // which chunk indexes the second upload sends and whether it continues the journal.
    const struct {
        const char* what;
        std::function<void()> between;
        std::vector<std::string> sent;  // the chunk indexes the second upload sends
        bool continued;
    } cases[] = {
        {"unchanged: the rest", [] {}, {"3"}, true},
        {"chunk 1 changed in place: it goes again",
         [this] { rewriteKeepingTime(10, "changed bytes"); },
         {"1", "3"},
         true},
        {"the file's time changed: a fresh upload",
         [this] {
             const fs::path file = fs::u8path(m_path);
             // One hour earlier is a different modification time, so sameFile fails and the
             // journal is not used.
             fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
         },
         {"1", "2", "3"},
         false},
        {"a journal of another file: a fresh upload",
         [this] {
             uploadjournal::Journal j;
             std::string why;
             ASSERT_TRUE(readJournal(m_journal, j, &why)) << why;
             // Only the path changes, to another file in the same folder, while everything else
             // stays valid.
             j.path = m_dir.file("another.bin");
             ASSERT_TRUE(uploadjournal::write(m_journal, j, &why)) << why;
         },
         {"1", "2", "3"},
         false},
        {"a damaged journal: a fresh upload",
         [this] { m_dir.writeFile("journaled.journal", "{\"version\":1,"); },
         {"1", "2", "3"},
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newLocalFile(static_cast<uint32_t>(++n));
        // Every row first runs the failing upload that leaves chunks 1 and 2 in the journal.
        const std::string firstId = failAfterTwoChunks();
        c.between();

        const ST_NET_REQUEST_UPLOAD req = journaledUpload();  // under a new upload identifier
        EventPtr event = makeEvent(NET_EVENT_UPLOAD, req, 1, true);
        bool continued = false;
        {
            CWatchedUpload upload(event.get());
            upload.startRequest();
            // Read while the upload object still exists, after startRequest returned.
            continued = upload.continuedFromJournal();
        }
        ASSERT_EQ(resultCode(event), 0) << resultMsg(event) << " / " << errorMsg(event);
        EXPECT_EQ(continued, c.continued);
        EXPECT_EQ(chunkIndexes(), c.sent);
        // A continued upload sends its chunks and finalize under the journal's identifier;
        // otherwise under the one newly issued.
        const std::string usedId = c.continued ? firstId : req.uploadId;
        for (const auto& r : chunks()) EXPECT_EQ(fieldOf(r, "uploadId"), usedId);
        const auto finalizes = m_service.requestsTo(kFinalizePath);
        ASSERT_EQ(finalizes.size(), 1u);
        EXPECT_EQ(finalizes[0].json["uploadId"].asString(), usedId);
        // The finalize lists all three chunks in order, including those confirmed by the first run
        // and not sent again.
        ASSERT_EQ(finalizes[0].json["chunkInfos"].size(), 3u);
        for (Json::ArrayIndex i = 0; i < 3; ++i)
            EXPECT_EQ(finalizes[0].json["chunkInfos"][i]["chunkIndex"].asInt(), static_cast<int>(i) + 1);
        EXPECT_TRUE(sameBytes(stored(response<ST_NET_RESPONSE_UPLOAD>(event).result.fileId), m_bytes));
        // Progress ends at the whole size even when only some chunks went this time.
        EXPECT_EQ(event->pProgressInfo->transferred.load(), kSize);
        EXPECT_FALSE(fs::exists(fs::u8path(m_journal))) << "a finalized upload leaves no journal";
        EXPECT_FALSE(fs::exists(fs::u8path(m_journal + ".new")));
    }
}

// The service forgot the journal's upload (its chunks answer "no upload"), or refuses the finalize
// for a chunk it never got: the upload starts over once, from the first chunk, under the record's
// upload identifier, and says so in the log.
TEST_F(UploadJournalTest, AnUploadTheServiceForgotStartsOverOnce) {
    // `forget` makes the journal's identifier unknown to the service; `claimChunkThree` writes a
    // chunk 3 into the journal that the service never received.
    const struct {
        const char* what;
        bool forget;           // the service drops every upload
        bool claimChunkThree;  // the journal claims chunk 3 under an eTag the service never gave
        std::vector<std::string> sent;
    } cases[] = {
        {"the upload identifier is unknown", true, false, {"3", "1", "2", "3"}},
        {"the finalize misses a chunk", false, true, {"1", "2", "3"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newLocalFile(static_cast<uint32_t>(10 + ++n));
        const std::string firstId = failAfterTwoChunks();
        // Drops every upload the service holds, the journal's included.
        if (c.forget) transfer::forgetUploads(m_service);
        if (c.claimChunkThree) {
            uploadjournal::Journal j;
            std::string why;
            ASSERT_TRUE(readJournal(m_journal, j, &why)) << why;
            uploadjournal::Chunk& three = j.chunks[3];
            three.begin = 2 * kChunk;
            three.end = kSize - 1;
            // The range and MD5 are genuine, so the journal passes its read checks; only the eTag
            // is one the service never issued.
            three.md5 = CNetworkInterface::getFileMD5(m_path, three.begin, three.end, true);
            three.eTag = "never-given";
            ASSERT_TRUE(uploadjournal::write(m_journal, j, &why)) << why;
        }
        // Captures the log for this run only.
        testsupport::LogCapture log;
        const ST_NET_REQUEST_UPLOAD req = journaledUpload();
        EventPtr event = runEvent(NET_EVENT_UPLOAD, req, 1, true);
        ASSERT_EQ(resultCode(event), 0) << resultMsg(event) << " / " << errorMsg(event);
        EXPECT_EQ(chunkIndexes(), c.sent);
        // The fresh start is logged once, so the upload does not start over a second time.
        EXPECT_EQ(log.findText("one fresh upload").size(), 1u) << log.dump();
        const auto finalizes = m_service.requestsTo(kFinalizePath);
        ASSERT_FALSE(finalizes.empty());
        EXPECT_EQ(finalizes.back().json["uploadId"].asString(), req.uploadId);
        // Under the new identifier each chunk arrived once, and chunks from before the restart are
        // not counted again.
        const std::map<int64_t, int> once = {{1, 1}, {2, 1}, {3, 1}};
        EXPECT_EQ(transfer::chunkArrivals(m_service, req.uploadId), once);
        EXPECT_TRUE(sameBytes(stored(response<ST_NET_RESPONSE_UPLOAD>(event).result.fileId), m_bytes));
        EXPECT_FALSE(fs::exists(fs::u8path(m_journal)));
        // Progress is not counted twice across the restart.
        EXPECT_LE(event->pProgressInfo->transferred.load(), kSize);
    }
}

// A cancelled upload event keeps its journal (the next upload continues it); the service's cancel
// of the file's uploads removes it once the service confirmed, and only then.
TEST_F(UploadJournalTest, TheServicesCancelRemovesTheJournalAHostsCancelKeepsIt) {
    m_service.injectFault(kChunkPath, passThrough());
    // Chunk 1 passes and chunk 2 is held until the cancel.
    m_service.injectFault(kChunkPath, holdUntilStop());
    EventPtr event = makeEvent(NET_EVENT_UPLOAD, journaledUpload(), 3, true);
    {
        Completion adaptor(event.get());
        adaptor.requestAsync();
        ASSERT_TRUE(m_service.waitForRequests(kChunkPath, 2, 60000));
        adaptor.cancel();
        ASSERT_TRUE(waitFor([&] { return adaptor.completed.load(); }));
    }
    m_service.clearFaults();
    uploadjournal::Journal j;
    std::string why;
    ASSERT_TRUE(readJournal(m_journal, j, &why)) << why;
    // Only chunk 1 was confirmed before the cancel, and the host's cancel kept the journal.
    EXPECT_EQ(j.chunks.size(), 1u);

    ST_NET_REQUEST_CANCEL_UPLOAD cancel;
    cancel.fileId = "F-some";
    cancel.revision = 1;
    cancel.journalPath = m_journal;
    {
        SCOPED_TRACE("a cancel the service refuses");
        drivesim::Reply refused;
        // One refusal reply for the service's cancel.
        refused.body = R"({"resultCode":3106,"resultMsg":"no"})";
        m_service.setReply("/api/1/drive/cancelupload", refused, 1);
        EventPtr refusedCancel = runEvent(NET_EVENT_CANCEL_UPLOAD, cancel);
        // The service's code becomes the result, and the journal is kept because the service did
        // not confirm.
        EXPECT_EQ(resultCode(refusedCancel), 3106);
        EXPECT_TRUE(fs::exists(fs::u8path(m_journal)));
    }
    EventPtr cancelled = runEvent(NET_EVENT_CANCEL_UPLOAD, cancel);
    EXPECT_EQ(resultCode(cancelled), 0) << resultMsg(cancelled);
    // The confirmed cancel removes the journal.
    EXPECT_FALSE(fs::exists(fs::u8path(m_journal)));
    // The journal path is local only and is not sent to the service.
    EXPECT_FALSE(last("/api/1/drive/cancelupload").json.isMember("journalPath"));
}

// ---- chunks on their way at once ---------------------------------------------------------------

namespace {

// Waits (bounded) until `ready` holds; false when it never did.
bool waitUntil(const std::function<bool()>& ready) {
    // Polls every 2 ms and gives up after 60 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

// Four chunks on their way at once, the first held by the service until the journal holds the
// next three: chunk 1 is confirmed after 2, 3 and 4 (which the journal records without it), yet
// the finalize lists 1 to 5 in index order; progress only grows; nothing of the upload outlives it.
TEST_F(DividedUploadTest, ChunksConfirmedOutOfOrderAreFinalizedInIndexOrder) {
    // The pool is emptied before the thread and descriptor counts are taken, so the baseline holds
    // no pooled connection.
    handlepool::clear();
    const size_t threads = testsupport::baselineThreadCount();
    const size_t descriptors = testsupport::descriptorCount();
    // 4 * kChunk + 999 bytes makes five chunks; with four in flight at once, chunk 5 waits for a
    // free slot.
    const int64_t size = 4 * kChunk + 999;  // five chunks
    const std::string path = localFile("parallel.bin", static_cast<size_t>(size), 21);
    ST_NET_REQUEST_UPLOAD req = newFileUpload(path, "parallel.bin");
    req.parallelChunks = 4;
    req.journalPath = m_dir.file("parallel.journal");
    const std::string uploadId = req.uploadId;
    std::atomic<bool> held{false};
    // The service calls the hook for each request. It delays the answer to chunk 1 until the
    // journal has chunks 2, 3 and 4 but not 1, and returns 0 so no extra delay is added.
    m_service.setLatencyHook([&](const drivesim::Request& r) {
        if (r.path != kChunkPath || fieldOf(r, "chunkIndex") != "1") return 0;
        // Records whether that state was reached within the 60-second bound.
        held = waitUntil([&] {
            uploadjournal::Journal j;
            return readJournal(req.journalPath, j) && j.chunks.count(2) && j.chunks.count(3) &&
                   j.chunks.count(4) && !j.chunks.count(1);
        });
        return 0;
    });
    EventPtr event = makeEvent(NET_EVENT_UPLOAD, req, 1, true);
    std::vector<CWatchedUpload::Seen> seen;
    {
        CWatchedUpload upload(event.get());
        upload.startRequest();
        seen = upload.seen();
    }
    // Removed before the checks, so later requests are not slowed.
    m_service.setLatencyHook(nullptr);
    ASSERT_EQ(resultCode(event), 0) << resultMsg(event) << " / " << errorMsg(event);
    EXPECT_TRUE(held.load()) << "the journal never held chunks 2 to 4 while chunk 1 was on its way";

    // Chunk 1 was confirmed after 2, 3 and 4 (the service records a request once answered).
    const std::vector<std::string> order = chunkIndexes();
    ASSERT_EQ(order.size(), 5u);
    // In the service's record, the positions of chunks 2, 3 and 4 must come before chunk 1's.
    const auto one = std::find(order.begin(), order.end(), "1");
    for (const char* later : {"2", "3", "4"})
        EXPECT_LT(std::find(order.begin(), order.end(), later) - order.begin(), one - order.begin()) << later;
    const auto finalizes = m_service.requestsTo(kFinalizePath);
    ASSERT_EQ(finalizes.size(), 1u);
    const Json::Value& list = finalizes[0].json["chunkInfos"];
    ASSERT_EQ(list.size(), 5u);
    for (Json::ArrayIndex i = 0; i < 5; ++i) {
        // The finalize still lists 1 to 5 in index order, whatever order the answers arrived in.
        EXPECT_EQ(list[i]["chunkIndex"].asInt(), static_cast<int>(i) + 1);
        // Each chunk reached the service exactly once.
        EXPECT_EQ(transfer::chunkArrivals(m_service, uploadId).at(i + 1), 1);
    }
    EXPECT_TRUE(sameBytes(stored(response<ST_NET_RESPONSE_UPLOAD>(event).result.fileId), m_bytes));

    // Report by report, the transferred count never goes down.
    int64_t before = 0;
    for (const auto& s : seen) {
        EXPECT_GE(s.transferred, before);
        before = s.transferred;
    }
    EXPECT_EQ(event->pProgressInfo->transferred.load(), size);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(req.journalPath)));

    // Releasing the event and emptying the pool must bring threads and descriptors back to the
    // starting counts.
    event.reset();
    handlepool::clear();
    EXPECT_TRUE(waitUntil([&] { return testsupport::threadCount() <= threads; }))
        << testsupport::threadCount() << " threads, " << threads << " before";
    EXPECT_TRUE(waitUntil([&] { return testsupport::descriptorCount() <= descriptors; }))
        << testsupport::descriptorCount() << " descriptors, " << descriptors << " before";
}

// Three chunks on their way at once, chunk 2 refused while the service holds 1 and 3 until the
// upload saw the refusal: the upload fails as with one at a time, nothing more is submitted
// (chunks 4 to 6 never go, no finalize), and the journal keeps 1 and 3, which were confirmed beside
// the failure.
TEST_F(DividedUploadTest, AFailedChunkAmongSeveralOnTheirWaySubmitsNothingMore) {
    // 5 * kChunk + 1 bytes makes six chunks, three in flight at once.
    const std::string path = localFile("parallel-fail.bin", static_cast<size_t>(5 * kChunk + 1), 22);
    ST_NET_REQUEST_UPLOAD req = newFileUpload(path, "parallel-fail.bin");
    req.parallelChunks = 3;
    req.journalPath = m_dir.file("parallel-fail.journal");
    std::atomic<bool> failureSeen{false};
    // Holds the answers to chunks 1 and 3 until the upload has reported chunk 2's failure.
    m_service.setLatencyHook([&](const drivesim::Request& r) {
        const std::string index = fieldOf(r, "chunkIndex");
        if (r.path == kChunkPath && (index == "1" || index == "3"))
            waitUntil([&] { return failureSeen.load(); });
        return 0;
    });
    // A single error reply; with 1 and 3 held, chunk 2 is the one answered with it. Retry count 1
    // means it is not tried again.
    m_service.setReply(kChunkPath, drivesim::Reply::error(500, "refused"), 1);
    EventPtr event = makeEvent(NET_EVENT_UPLOAD, req, 1, true);
    {
        CWatchedUpload upload(event.get(), [&](CWatchedUpload&, const ST_NETWORK_EVENT& e) {
            // Set on chunk 2's report, which releases chunks 1 and 3 at the service.
            if (e.NetEventType == NET_EVENT_UPLOAD_CHUNK &&
                static_cast<const ST_NET_REQUEST_UPLOAD_CHUNK*>(e.pRequest)->chunkIndex == 2)
                failureSeen = true;
        });
        upload.startRequest();
    }
    m_service.setLatencyHook(nullptr);
    EXPECT_TRUE(failureSeen.load());
    EXPECT_EQ(resultCode(event), -3);
    EXPECT_EQ(resultMsg(event), "upload chunk fail");
    ASSERT_NE(event->pSessionError, nullptr);
    EXPECT_EQ(event->pSessionError->responseCode, 500);
    EXPECT_EQ(event->pSessionError->errorType, 0);
    std::vector<std::string> sent = chunkIndexes();
    // Sorted because the three were in flight together and their order is not fixed.
    std::sort(sent.begin(), sent.end());
    // Only the three first submitted reached the service, and chunks 4 to 6 were never sent.
    EXPECT_EQ(sent, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(m_service.countRequests(kFinalizePath), 0u);
    uploadjournal::Journal j;
    ASSERT_TRUE(readJournal(req.journalPath, j));
    std::vector<int> journaled;
    for (const auto& entry : j.chunks) journaled.push_back(entry.first);
    // Chunks 1 and 3, answered after the failure, are still recorded in the journal.
    EXPECT_EQ(journaled, (std::vector<int>{1, 3}));
}

TEST(DividedUploadParallel, ChunksOnTheirWayAtOnceAreOneToEight) {
    // Pairs of requested value and result: zero and negatives become 1, values from 1 to 8 stay,
    // and anything above 8, up to 1 << 30, becomes 8.
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 1}, {-5, 1},     {4, 4},
                                                 {8, 8}, {9, 8}, {1 << 30, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(CDivideAndUploadRequest::parallelChunksFor(c.first), c.second) << c.first;
}
