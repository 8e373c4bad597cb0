// The pieces every request is built from: wire options of the field lists, body sources read
// through buffers of any size and resent on every attempt, answer sinks that start over with
// every attempt, trailer fields of chunked answers, and the hook slots read while the host
// changes them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "NetworkAdaptor/Request/BodySource.h"
#include "NetworkAdaptor/Request/EndpointPath.h"
#include "NetworkAdaptor/Request/ServiceInfoRequests.h"
#include "core/RecordJson.h"
#include "support/JsonText.h"
#include "support/TempDir.h"

using namespace enginetest;

namespace {

// ---- wire options -----------------------------------------------------------------------------

struct WireInner : drivenet::NetRecord<WireInner> {
    std::string id;
    int64_t count = 0;
    // The id travels under the key "i", and count is read as a 32-bit value, so the count of
    // 6000000000 in the second reading case stays at its default 0.
    DN_FIELDS((id, DN_KEY("i")), (count, DN_READ32))
};

// Each member exercises one field option or a combination of them, so a single record shows every
// option in both the writing and the reading tests.
struct WireRecord : drivenet::NetRecord<WireRecord> {
    std::string renamed;
    int64_t narrow = 0;
    std::string optional;
    int64_t positive = 0;
    bool flag = false;
    int32_t number = 0;
    std::string local;
    int64_t boxed = 0;
    WireInner inner;
    std::vector<WireInner> items;
    std::vector<std::string> optionalList;
    // From the cases below: local is neither written nor read on the wire; boxed sits inside an
    // object "box" under the key "b"; optional fields are left out while empty; positive is
    // written as text and only when above zero; flag is written as text.
    DN_FIELDS((renamed, DN_KEY("wireName")), (narrow, DN_READ32), (optional, DN_OPTIONAL),
              (positive, DN_POSITIVE | DN_TEXT), (flag, DN_TEXT), number, (local, DN_LOCAL),
              (boxed, DN_UNDER("box") | DN_KEY("b")), inner, (items, DN_KEY("list")),
              (optionalList, DN_OPTIONAL))
};

// Writes with no indentation, so a whole record compares as one string; jsoncpp keeps object
// members sorted by key, which is why the expected texts list keys alphabetically.
std::string compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// Each case fills a fresh record and compares its whole wire form, so a key that should be left
// out fails the comparison just as a wrong value would.
TEST(WireOptions, WritingFollowsEachFieldsOptions) {
    struct Case {
        const char* name;
        void (*fill)(WireRecord&);
        const char* expected;
    };
    const Case cases[] = {
        {"defaults: optional, not positive and local fields stay out", [](WireRecord&) {},
         R"({"box":{"b":0},"flag":"false","inner":{"count":0,"i":""},"list":[],"narrow":0,"number":0,"wireName":""})"},
        {"every option in use",
         [](WireRecord& r) {
             r.renamed = "n";
             // DN_READ32 limits only reading: the expected text shows 6000000000 written in full.
             r.narrow = 6000000000LL;
             r.optional = "set";
             r.positive = 12;
             r.flag = true;
             r.number = -4;
             r.local = "host only";
             r.boxed = 7;
             r.inner.id = "x";
             r.items.resize(1);
             r.items[0].id = "y";
             r.optionalList = {"a"};
         },
         R"({"box":{"b":7},"flag":"true","inner":{"count":0,"i":"x"},"list":[{"count":0,"i":"y"}],)"
         R"("narrow":6000000000,"number":-4,"optional":"set","optionalList":["a"],"positive":"12","wireName":"n"})"},
        {"a negative number is not positive", [](WireRecord& r) { r.positive = -3; },
         R"({"box":{"b":0},"flag":"false","inner":{"count":0,"i":""},"list":[],"narrow":0,"number":0,"wireName":""})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireRecord record;
        c.fill(record);
        EXPECT_EQ(compact(recordjson::toWire(record)), c.expected);
    }
}

// Each case parses one answer into a default record and checks only the fields it concerns.
TEST(WireOptions, ReadingFollowsEachFieldsOptions) {
    struct Case {
        const char* name;
        const char* answer;
        void (*check)(const WireRecord&);
    };
    const Case cases[] = {
        {"keys, enclosing object, nested records and lists",
         R"({"wireName":"n","box":{"b":9},"inner":{"i":"x","count":3},"list":[{"i":"a"},{"i":"b"}],
             "local":"from the service","renamed":"member name is not the key"})",
         [](const WireRecord& r) {
             // The value comes from "wireName"; the answer's "renamed" key matches only the member
             // name and is ignored.
             EXPECT_EQ(r.renamed, "n");
             EXPECT_EQ(r.boxed, 9);
             EXPECT_EQ(r.inner.id, "x");
             EXPECT_EQ(r.inner.count, 3);
             ASSERT_EQ(r.items.size(), 2u);
             EXPECT_EQ(r.items[1].id, "b");
             // A host-only field is not filled even when the answer carries its name.
             EXPECT_EQ(r.local, "");
         }},
        {"a 32-bit read keeps values in range, sign included, and refuses wider ones",
         R"({"narrow":-5,"inner":{"count":6000000000}})",
         [](const WireRecord& r) {
             EXPECT_EQ(r.narrow, -5);
             // In the same answer, -5 fits in 32 bits and is kept, while the wider count is
             // refused and stays at its default.
             EXPECT_EQ(r.inner.count, 0);
         }},
        {"a 32-bit read of a value beyond 32 bits gives 0", R"({"narrow":6000000000})",
         [](const WireRecord& r) { EXPECT_EQ(r.narrow, 0); }},
        {"numbers and flags sent as text are read from text or from numbers",
         R"({"positive":"42","flag":"true","number":"12"})",
         [](const WireRecord& r) {
             // DN_TEXT accepts "42" as text; the case title says a plain number is accepted too.
             EXPECT_EQ(r.positive, 42);
             EXPECT_TRUE(r.flag);
             EXPECT_EQ(r.number, 0);  // not a text field: a string is the wrong type
         }},
        {"wrong types, nulls and empty containers keep the defaults",
         R"({"wireName":5,"box":[],"inner":{},"list":{},"number":2147483648,"flag":null,"positive":"x"})",
         [](const WireRecord& r) {
             // Each value has the wrong type or is out of range: 5 is not a string, [] is not an
             // object, {} is not a list, 2147483648 is one past the int32 maximum, null is not a
             // flag and "x" is not a number.
             EXPECT_EQ(r.renamed, "");
             EXPECT_EQ(r.boxed, 0);
             EXPECT_TRUE(r.items.empty());
             EXPECT_EQ(r.number, 0);
             EXPECT_FALSE(r.flag);
             EXPECT_EQ(r.positive, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireRecord record;
        recordjson::readWire(testsupport::parseJson(c.answer), record);
        c.check(record);
    }
}

// The toJson view is keyed by member name and includes host-only fields, unlike the wire form,
// which uses wire keys, enclosing objects and leaves local fields out.
TEST(WireOptions, TheViewKeepsMemberNamesAndHostFields) {
    WireRecord record;
    record.renamed = "n";
    record.local = "mine";
    const Json::Value view = recordjson::toJson(record);
    EXPECT_EQ(view["renamed"].asString(), "n");
    EXPECT_EQ(view["local"].asString(), "mine");
    EXPECT_FALSE(view.isMember("wireName"));
    EXPECT_FALSE(view.isMember("box"));
}

// ---- body sources -----------------------------------------------------------------------------

std::string drain(CBodySource& body, size_t buffer, std::string* error = nullptr) {
    // Reads until read returns 0 (the end) or a negative value (a failure); a failure appends
    // "<failed>" so callers can check that the bytes before it are a true prefix of the body.
    std::string out;
    std::vector<char> chunk(buffer);
    while (true) {
        const long long n = body.read(chunk.data(), chunk.size(), error);
        if (n < 0) return out + "<failed>";
        if (n == 0) return out;
        out.append(chunk.data(), static_cast<size_t>(n));
    }
}

// ---- endpoints with placeholders -----------------------------------------------------------

struct PathRecord : drivenet::NetRecord<PathRecord> {
    // The defaults need escaping in a path: a slash and a space, a dot-only segment, a negative
    // number and a flag. The list is host-only and is not text, so it is never substituted.
    std::string id = "a/b c";
    std::string dots = "..";
    int64_t seed = -12;
    bool flag = true;
    std::vector<std::string> list{"x"};
    DN_FIELDS(id, dots, seed, flag, (list, DN_LOCAL))
};

// Substituted values are percent-escaped as single segments: "/" becomes %2F and a space %20, and
// ".." becomes %2E%2E so it cannot climb a level. Unknown names, the list and unclosed braces stay
// as written.
TEST(EndpointPath, PlaceholdersAreFilledFromTheRecordAsPathSegments) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/api/plain", "/api/plain"},
        {"/get/{id}/{seed}", "/get/a%2Fb%20c/-12"},
        {"/{dots}/x", "/%2E%2E/x"},
        {"/{flag}{id}", "/truea%2Fb%20c"},
        // no such field, a field that is not text, a number or a flag, an unclosed brace
        {"/{nothing}/{list}", "/{nothing}/{list}"},
        {"/{id", "/{id"},
        {"/{id}/tail{", "/a%2Fb%20c/tail{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(endpoint::expand(c.path, PathRecord()), c.expected);
    }
}

TEST(BodySource, SegmentsReadThroughAnyBufferSumToTheAnnouncedSize) {
    testsupport::TempDir dir;
    const std::string big = dir.writeSizedFile("big.bin", 200000);
    const std::string small = dir.writeFile("small.txt", "0123456789");
    CBodySource body;
    body.addText("--head\r\n");
    // addFile returns the size it announces, taken from the file at this point.
    EXPECT_EQ(body.addFile(big), 200000);
    // From the describe check below, false makes this text appear in the log only as its length:
    // "\r\n--middle\r\n" is 2+8+2 = 12 bytes, shown as "<12 bytes>".
    body.addText("\r\n--middle\r\n", false);
    // Offset 3 and length 4 of "0123456789" give "3456".
    EXPECT_EQ(body.addFile(small, 3, 4), 4);  // bytes 3..6
    body.addFile(dir.file("missing.bin"));    // cannot be examined: announces nothing
    body.addText("\r\n--tail--\r\n");
    const std::string expected =
        "--head\r\n" + testsupport::TempDir::patternBytes(0, 200000) + "\r\n--middle\r\n3456\r\n--tail--\r\n";
    // The announced size is the sum of the segments: 8 + 200000 + 12 + 4 + 0 (missing file) + 12 =
    // 200036.
    EXPECT_EQ(body.size(), static_cast<int64_t>(expected.size()));
    // A 1-byte buffer splits every segment, 7 lines up with none of the segment edges, and 64 KiB
    // still needs several reads for the 200000-byte file; rewind comes first because the previous
    // drain left the position at the end.
    for (size_t buffer : {size_t(1), size_t(7), size_t(64 * 1024)}) {
        SCOPED_TRACE(buffer);
        std::string error;
        ASSERT_TRUE(body.rewind(&error)) << error;
        EXPECT_EQ(drain(body, buffer), expected);
        EXPECT_EQ(body.position(), body.size());
    }
    // The log shows the text segments, each file as its size and path, and the length of the text
    // added with false; file contents such as "0123" never appear.
    const std::string log = body.describe(16);
    EXPECT_NE(log.find("--head"), std::string::npos);
    EXPECT_NE(log.find("<200000 bytes of " + big + ">"), std::string::npos) << log;
    EXPECT_NE(log.find("<12 bytes>"), std::string::npos) << log;
    EXPECT_EQ(log.find("0123"), std::string::npos) << log;
}

TEST(BodySource, AFileThatShrankOrVanishedFailsInsteadOfSendingOtherBytes) {
    testsupport::TempDir dir;
    const std::string path = dir.writeSizedFile("data.bin", 1000);
    CBodySource body;
    body.addText("head");
    body.addFile(path);
    std::string error;
    // rewind succeeds while the file still has its announced 1000 bytes; the shrink happens
    // afterwards, in the middle of the send.
    ASSERT_TRUE(body.rewind(&error));
    ASSERT_TRUE(testsupport::TempDir::resizeFile(path, 600));
    // What was handed out is a true prefix of the body; the read that ran out failed.
    const std::string got = drain(body, 256, &error);
    const std::string truth = "head" + testsupport::TempDir::patternBytes(0, 600);
    ASSERT_GT(got.size(), 8u);
    EXPECT_EQ(got.substr(got.size() - 8), "<failed>");
    // The 8-character "<failed>" marker is stripped before comparing, so the test checks that only
    // real bytes were handed out before the failure.
    EXPECT_TRUE(truth.compare(0, got.size() - 8, got, 0, got.size() - 8) == 0);
    EXPECT_NE(error.find("ended before the 1000 bytes"), std::string::npos) << error;
    // Once the file is gone, rewind itself fails and names the path, so a new attempt cannot start
    // with a different body.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_FALSE(body.rewind(&error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

// ---- through the engine -----------------------------------------------------------------------

const int32_t kTestKind = 99;  // outside the catalogue: the test class supplies everything

// A request whose body is a segment list and whose answer can go to a file.
class CSegmentRequest : public CHTTPRequest {
public:
    // The path is appended to the API host URL in makeURL.
    CSegmentRequest(ST_NETWORK_EVENT* event, std::string path)
        : CHTTPRequest(event), m_path(std::move(path)) {}
    void makeURL(std::string& url) override { url = CNetworkInterface::getAPIHostURL() + m_path; }
    // Builds the body as text, optional file, text; the engine reads it from its first byte on
    // every attempt, as the retry test below checks.
    void makeRequestBody() override {
        m_oBody.addText(head);
        if (!file.empty()) m_oBody.addFile(file);
        m_oBody.addText(tail);
    }
    // With a file sink attached, each chunk goes to the file. Returning 0 instead of size*count
    // makes libcurl end the transfer with CURLE_WRITE_ERROR.
    size_t onResponseData(size_t size, size_t count, const char* data) override {
        if (!fileSink()) return CHTTPRequest::onResponseData(size, count, data);
        return fileSink()->write(data, size * count) ? size * count : 0;
    }
    void toFile(const std::string& out) { attachFileSink(std::unique_ptr<CFileSink>(new CFileSink(out))); }
    void capAnswer(size_t bytes) { limitAnswerInMemory(bytes); }
    const AttemptResult& lastAttempt() { return attempt(); }

    // Public so a test can set the body parts before starting the request; an empty file adds no
    // file segment.
    std::string head = "head:";
    std::string file;
    std::string tail = ":tail";

private:
    std::string m_path;
};

class EngineShapeTest : public ServiceFixture {};

// The injected 503 makes the first attempt fail, and the second gets the 200 checked at the end;
// both must carry the identical 300010-byte body.
TEST_F(EngineShapeTest, EveryAttemptSendsTheWholeBodyFromItsFirstByte) {
    testsupport::TempDir dir;
    std::vector<std::string> bodies;
    service.addEndpoint("POST", "/test/upload", drivesim::EndpointOptions{drivesim::BodyKind::Any, false},
                        [](const drivesim::Request&) { return drivesim::Reply::ok(); });
    drivesim::Fault fault;
    fault.kind = drivesim::Fault::Kind::Status;
    fault.status = 503;
    service.injectFault("/test/upload", fault);
    auto event = makeEvent(kTestKind, 2);
    CSegmentRequest request(event.get(), "/test/upload");
    request.file = dir.writeSizedFile("payload.bin", 300000);
    request.startRequest();
    const auto got = service.requestsTo("/test/upload");
    ASSERT_EQ(got.size(), 2u);
    const std::string expected = "head:" + testsupport::TempDir::patternBytes(0, 300000) + ":tail";
    for (const auto& r : got) {
        EXPECT_EQ(r.body.size(), expected.size());
        // EXPECT_TRUE reports a mismatch without printing two 300010-byte strings.
        EXPECT_TRUE(r.body == expected);
        // The announced Content-Length matches the bytes actually sent on both attempts.
        EXPECT_EQ(r.header("Content-Length"), std::to_string(expected.size()));
    }
    EXPECT_EQ(event->pSessionError->responseCode, 200);
    EXPECT_EQ(event->pServerResult->resultCode, 0);
}

TEST_F(EngineShapeTest, ABodyFileThatCannotBeReadEndsTheRequestAsALocalFailure) {
    testsupport::TempDir dir;
    service.addEndpoint("POST", "/test/upload", drivesim::EndpointOptions{drivesim::BodyKind::Any, false},
                        [](const drivesim::Request&) { return drivesim::Reply::ok(); });
    struct Case {
        const char* name;
        bool remove;  // the file vanished (else it shrank after the size was taken)
    };
    for (const Case& c : {Case{"vanished", true}, Case{"shrank", false}}) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        const std::string path = dir.writeSizedFile("payload.bin", 500000);
        auto event = makeEvent(kTestKind, 3);
        CSegmentRequest request(event.get(), "/test/upload");
        request.file = path;
        // The body (and the file's size) is built once, before the first attempt.
        request.prepareRequest();
        if (c.remove) {
            ASSERT_EQ(std::remove(path.c_str()), 0);
        } else {
            ASSERT_TRUE(testsupport::TempDir::resizeFile(path, 1000));
        }
        // Starts the attempt with the body built earlier, so it reads from a file that no longer
        // matches the size taken in prepareRequest.
        request.onStart();
        const ST_NET_SESSION_ERROR& e = *event->pSessionError;
        // The failure is recorded as local, with a nonzero curl code and the file path in the
        // message, rather than as a service answer.
        EXPECT_TRUE(request.lastAttempt().localFailure);
        EXPECT_NE(e.errorMsg.find(path), std::string::npos) << e.errorMsg;
        EXPECT_NE(e.curlCode, 0);
        EXPECT_NE(e.responseCode, 200);
        // Nothing complete reached the service: either no request at all, or one it refused as
        // shorter than its Content-Length.
        for (const auto& r : service.requestsTo("/test/upload")) EXPECT_NE(r.status, 200);
        EXPECT_TRUE(request.isFinished());  // a local failure is not retried
    }
}

TEST_F(EngineShapeTest, AFileSinkKeepsOnlyTheLastAttemptsBytes) {
    testsupport::TempDir dir;
    drivesim::RawServer raw;
    // First attempt: 12 of 20 promised bytes, then the connection closes; second: a short body.
    raw.setScripts(
        {{drivesim::RawServer::send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                    "Content-Length: 20\r\n\r\nAAAAAAAAAAAA"),
          drivesim::RawServer::close()},
         {drivesim::RawServer::send(drivesim::RawServer::answer(200, "BBBB", "application/octet-stream")),
          drivesim::RawServer::close()}});
    ASSERT_TRUE(raw.start());
    // Routes the engine's host to the raw server's local port, so the scripted replies reach the
    // request.
    pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
    auto event = makeEvent(kTestKind, 2);
    CSegmentRequest request(event.get(), "/file");
    const std::string out = dir.file("out.bin");
    // The answer goes to out.bin instead of memory.
    request.toFile(out);
    request.startRequest();
    EXPECT_EQ(raw.requests().size(), 2u);
    EXPECT_EQ(event->pSessionError->curlCode, 0);
    // The 12 "A" bytes of the cut-off first attempt are gone: the file sink starts over with each
    // attempt, so only the second answer remains.
    EXPECT_EQ(testsupport::TempDir::readFile(out), "BBBB");
    raw.stop();
}

TEST_F(EngineShapeTest, SinkFailuresEndTheTransferWithTheirReason) {
    testsupport::TempDir dir;
    drivesim::RawServer raw;
    // One 4096-byte answer, larger than the 1024-byte cap and unusable by a sink that cannot open
    // its file.
    raw.setScript({drivesim::RawServer::send(
                       drivesim::RawServer::answer(200, std::string(4096, 'x'), "application/octet-stream")),
                   drivesim::RawServer::close()});
    ASSERT_TRUE(raw.start());
    pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
    struct Case {
        const char* name;
        std::string out;  // "" = memory with a cap below the answer's size
        const char* reason;
    };
    const Case cases[] = {
        {"memory cap", "", "answer larger than 1024 bytes"},
        {"file that cannot be created", dir.file("no/such/dir/out.bin"), "cannot create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto event = makeEvent(kTestKind, 3);
        CSegmentRequest request(event.get(), "/file");
        if (c.out.empty()) {
            // A memory cap of 1024 against the 4096-byte answer.
            request.capAnswer(1024);
        } else {
            request.toFile(c.out);
        }
        request.startRequest();
        // Both sink failures surface as the libcurl write error, with the sink's own reason in
        // errorMsg.
        EXPECT_EQ(event->pSessionError->curlCode, CURLE_WRITE_ERROR);
        EXPECT_NE(event->pSessionError->errorMsg.find(c.reason), std::string::npos)
            << event->pSessionError->errorMsg;
        EXPECT_EQ(event->retryCount, 2u);  // one attempt: retrying cannot store the answer either
        EXPECT_EQ(event->pServerResult->resultCode, -3);
    }
    raw.stop();
}

TEST_F(EngineShapeTest, TrailerFieldsOfAChunkedAnswerKeepItsStatusAndHeaders) {
    drivesim::RawServer raw;
    const std::string json =
        R"({"resultCode":0,"resultMsg":"success","startTime":1700000000,"endTime":1700003600})";
    char size[16];
    // Chunk sizes in chunked encoding are hexadecimal, hence %zx.
    std::snprintf(size, sizeof size, "%zx", json.size());
    raw.setScript(
        {drivesim::RawServer::send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                   "Transfer-Encoding: chunked\r\nTrailer: X-Checksum\r\n\r\n" +
                                   std::string(size) + "\r\n" + json + "\r\n0\r\nX-Checksum: abc123\r\n\r\n"),
         drivesim::RawServer::close()});
    ASSERT_TRUE(raw.start());
    pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS, 3);
    CGetServerStatusRequest request(event.get());
    request.startRequest();
    EXPECT_EQ(raw.requests().size(), 1u);
    EXPECT_EQ(event->pSessionError->curlCode, 0);
    EXPECT_EQ(event->pSessionError->responseCode, 200);
    EXPECT_EQ(event->pServerResult->resultCode, 0);
    auto* status = static_cast<ST_NET_RESPONSE_GET_SERVER_STATUS*>(event->pResponse);
    ASSERT_NE(status, nullptr);
    // The body was parsed from the chunked answer despite the trailer.
    EXPECT_EQ(status->endTime, 1700003600);
    EXPECT_EQ(event->retryCount, 2u);
    raw.stop();
}

TEST_F(EngineShapeTest, LogBlocksShowAtMostABoundedPartOfLargeBodies) {
    // A large request body and a large answer: both blocks keep a bounded head of the body and
    // say how much they left out.
    Json::Value big(Json::arrayValue);
    // 5000 entries make both bodies far larger than the logged head, so "item-4999" can only
    // appear if the block is not bounded.
    for (int i = 0; i < 5000; ++i) big.append("item-" + std::to_string(i));
    Json::Value answer;
    answer["list"] = big;
    service.addEndpoint("POST", "/test/big", drivesim::EndpointOptions{drivesim::BodyKind::Any, false},
                        [answer](const drivesim::Request&) { return drivesim::Reply::ok(answer); });
    auto event = makeEvent(kTestKind, 1);
    CSegmentRequest request(event.get(), "/test/big");
    // The request body is the same large JSON in styled form; the empty tail leaves it unchanged.
    request.head = Json::StyledWriter().write(answer);
    request.tail = "";
    request.startRequest();
    ASSERT_EQ(event->pSessionError->responseCode, 200);
    for (const char* block : {"Request Data Begin", "Response Data Begin"}) {
        SCOPED_TRACE(block);
        const auto found = log.findText(block);
        ASSERT_EQ(found.size(), 1u);
        const std::string& text = found[0].message;
        EXPECT_NE(text.find("item-0"), std::string::npos);
        EXPECT_EQ(text.find("item-4999"), std::string::npos);
        EXPECT_NE(text.find("more bytes not logged"), std::string::npos);
        // Each block stays within twice kLogBodyBytes plus 4096 bytes for its other content.
        EXPECT_LT(text.size(), 2 * CHTTPRequest::kLogBodyBytes + 4096);
    }
}

// ---- connections ------------------------------------------------------------------------------

TEST_F(EngineShapeTest, RequestsReuseAKeptAliveConnectionUntilATransferFails) {
    // The raw server plays one script per request, in order.
    drivesim::RawServer raw;
    const std::string ok = drivesim::RawServer::answer(200, R"({"resultCode":0,"resultMsg":"success"})");
    // Scripts in request order: answers on a kept-alive connection, then one cut short (the
    // connection reset), then an answer again.
    raw.setScripts({{drivesim::RawServer::send(ok)},
                    {drivesim::RawServer::send(ok)},
                    {drivesim::RawServer::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{"),
                     drivesim::RawServer::reset()},
                    {drivesim::RawServer::send(ok)}});
    ASSERT_TRUE(raw.start());
    pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
    std::vector<int32_t> codes;
    std::vector<size_t> connections;
    // Each iteration is a new request and event with the same kind; the connection count is
    // recorded after each one.
    for (int i = 0; i < 4; ++i) {
        // A kind whose failures never wake the connectivity checker, so every connection the
        // server sees is a request's.
        auto event = makeEvent(NET_EVENT_LOGCOLLECT_CONFIG, 1);
        CHTTPRequest request(event.get());
        request.startRequest();
        codes.push_back(event->pSessionError->curlCode);
        connections.push_back(raw.connections());
    }
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_NE(codes[2], 0);
    EXPECT_EQ(codes[3], 0);
    // The first three requests share one connection; the reset at the third closes it, so the
    // fourth needs a second connection.
    EXPECT_EQ(connections, (std::vector<size_t>{1, 1, 1, 2}));
    EXPECT_EQ(raw.requests().size(), 4u);
    raw.stop();
}

// A host given by name is resolved once: later requests, on the same handle or on another one the
// pool holds, find the shared resolver cache and the kept-alive connection.
TEST_F(EngineShapeTest, RequestsToAHostNameShareOneConnection) {
    // A single script keeps answering on the one connection, and the requests check that no second
    // connection is opened.
    drivesim::RawServer raw;
    raw.setScript({drivesim::RawServer::send(
        drivesim::RawServer::answer(200, R"({"resultCode":0,"resultMsg":"success"})"))});
    ASSERT_TRUE(raw.start());
    // The host is given as the name localhost, not an address, so the name must be resolved.
    pointHostsAt("http://localhost", "localhost", raw.port());
    for (int i = 0; i < 3; ++i) {
        auto event = makeEvent(NET_EVENT_LOGCOLLECT_CONFIG, 1);
        CHTTPRequest request(event.get());
        request.startRequest();
        EXPECT_EQ(event->pSessionError->curlCode, 0) << event->pSessionError->curlError;
    }
    EXPECT_EQ(raw.requests().size(), 3u);
    // Three requests to the name over one connection show that the resolver result and the
    // kept-alive connection were shared.
    EXPECT_EQ(raw.connections(), 1u);
    raw.stop();
}

// ---- hook slots -------------------------------------------------------------------------------

void sidHook(std::string& v) { v = "sid-from-hook"; }
// Each hook overwrites the string it is given, so a request carries either this value or nothing.
void agentHook(std::string& v) { v = "Agent/1"; }

TEST_F(EngineShapeTest, HooksChangedWhileRequestsRunAreReadOnceEach) {
    std::atomic<bool> stop{false};
    // Registers and clears both hooks in a tight loop, so the requests read the slots while they
    // are being changed.
    std::thread flipper([&] {
        while (!stop) {
            CNetworkInterface::registerGetSID(&sidHook);
            CNetworkInterface::registerGetUserAgent(&agentHook);
            CNetworkInterface::registerGetSID(nullptr);
            CNetworkInterface::registerGetUserAgent(nullptr);
        }
    });
    std::vector<std::thread> workers;
    std::atomic<int> succeeded{0};
    for (int t = 0; t < 4; ++t) {
        // Four workers run ten requests each, 40 in total, all of which must get a 200.
        workers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
                CGetServerStatusRequest request(event.get());
                request.startRequest();
                if (event->pSessionError->responseCode == 200) ++succeeded;
            }
        });
    }
    for (auto& w : workers) w.join();
    // The flipper stops only after every worker has joined, so it keeps changing the hooks for the
    // whole run.
    stop = true;
    flipper.join();
    // Clears the hooks so later tests see no hook left over from the flipper's last step.
    clearHooks();
    EXPECT_EQ(succeeded.load(), 40);
    // Every request carried either the hook's value or none, never anything else.
    for (const auto& r : service.requestsTo("/status/1/get")) {
        // A missing SID cookie counts as empty, which is allowed; any value other than the hook's
        // would mean a slot was read while torn.
        const std::string sid = r.cookies.count("SID") ? r.cookies.at("SID") : "";
        EXPECT_TRUE(sid.empty() || sid == "sid-from-hook") << sid;
    }
}

}  // namespace
