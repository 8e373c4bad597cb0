// Faults of the peer, the wire and the local disk, end to end: every fault below is tried on every
// request shape it applies to, through the real adaptor (its worker pool), the real engine and
// libcurl, against the reference service's fault injection or a scripted raw server on loopback.
//
// For each pair the event must complete (bounded wait) with the records the fault calls for and a
// clear error; a body never carries other bytes in place of file bytes it could not read; every
// thread and descriptor the run used is gone again afterwards.
//
// Shapes are rows of a table: a transfer kind joins the suite as one more row that says which
// endpoint it talks to, how it is made, what a good answer is and what it leaves behind.
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "EngineFixture.h"
#include "NetworkAdaptor/Request/HandlePool.h"
#include "TransferShapes.h"
#include "core/WorkerPool.h"
#include "support/Completion.h"
#include "support/FileSizeLimit.h"
#include "support/Process.h"
#include "support/TempDir.h"

using namespace enginetest;
using drivesim::RawServer;

namespace {

using testsupport::descriptorCount;
using testsupport::openDescriptors;
using testsupport::threadCount;
using testsupport::threadNames;
uint16_t closedPort() { return testsupport::unusedLoopbackPort(); }

// ---- request shapes -----------------------------------------------------------------------

using transfershapes::CFileAnswerRequest;
using transfershapes::CFileBodyRequest;
using transfershapes::kTestKind;

const int64_t kFileBytes = 300000;
const size_t kAnswerBytes = 64 * 1024;

// What a shape offers a fault.
enum Trait : unsigned {
    JSON_ANSWER = 1,  // the answer is the service's JSON envelope
    FILE_BODY = 2,    // the body holds bytes of a local file
    FILE_ANSWER = 4,  // the answer is written to a local file
};

struct Shape;

// One run of a shape under a fault.
struct ShapeRun {
    const Shape* shape = nullptr;
    testsupport::TempDir* dir = nullptr;
    std::string bodyFile;      // the file a FILE_BODY shape sends
    std::string expectedBody;  // the whole body as it must arrive
    std::string target;        // where a FILE_ANSWER shape writes its answer
    std::string served;        // the answer body the service (or the script) sends when all is well
    bool canned = false;       // the answer came from a raw server script
#if !defined(_WIN32)
    std::shared_ptr<testsupport::FileSizeLimit> fileSizeLimit;  // a full disk for the run
#endif
};

struct Shape {
    const char* name;
    unsigned traits;
    bool inactivityLimit;  // the time-out counts idle time, not the whole transfer
    const char* path;      // the endpoint its requests reach
    // Registers what the service needs (endpoint, session) and fills the run's files.
    std::function<void(drivesim::Service&, ShapeRun&)> arrange;
    // The event to run and, for a test class, its request object (null: the factory's).
    int32_t kind;
    std::function<void*(const ShapeRun&)> requestRecord;
    std::function<CHTTPRequest*(ST_NETWORK_EVENT*, const ShapeRun&)> make;
    // A good answer's body for raw server scripts, and its content type.
    std::string cannedBody;
    const char* cannedType;
    // The checks of a successful event.
    std::function<void(const ST_NETWORK_EVENT&, const ShapeRun&)> checkOk;
};

void checkJsonOk(const ST_NETWORK_EVENT& e, const ShapeRun& run) {
    ASSERT_NE(e.pResponse, nullptr);
    const auto& list = *static_cast<const ST_NET_RESPONSE_LIST*>(e.pResponse);
    if (run.canned) {
        EXPECT_EQ(list.revision, 7);
    } else {
        EXPECT_FALSE(list.parentId.empty());
    }
}

const Shape kShapes[] = {
    {"json", JSON_ANSWER, false, "/api/1/drive/list",
     [](drivesim::Service& s, ShapeRun&) { Session::signIn(s); }, NET_EVENT_LIST,
     [](const ShapeRun&) -> void* { return new ST_NET_REQUEST_LIST(); }, nullptr,
     R"({"resultCode":0,"revision":7})", "application/json", checkJsonOk},
    {"file body", JSON_ANSWER | FILE_BODY, true, "/test/upload",
     [](drivesim::Service& s, ShapeRun& run) {
         run.bodyFile = run.dir->writeSizedFile("payload.bin", kFileBytes);
         run.expectedBody =
             "--head\r\n" + testsupport::TempDir::patternBytes(0, kFileBytes) + "\r\n--tail--\r\n";
         s.addEndpoint("POST", "/test/upload", drivesim::EndpointOptions{drivesim::BodyKind::Any, false},
                       [](const drivesim::Request& r) {
                           Json::Value extra;
                           extra["received"] = static_cast<Json::UInt64>(r.body.size());
                           return drivesim::Reply::ok(extra);
                       });
     },
     kTestKind, [](const ShapeRun&) -> void* { return nullptr; },
     [](ST_NETWORK_EVENT* e, const ShapeRun& run) -> CHTTPRequest* {
         return new CFileBodyRequest(e, run.bodyFile);
     },
     R"({"resultCode":0,"received":1})", "application/json",
     [](const ST_NETWORK_EVENT& e, const ShapeRun&) { EXPECT_EQ(e.pServerResult->resultCode, 0); }},
    {"file answer", FILE_ANSWER, true, "/test/download",
     [](drivesim::Service& s, ShapeRun& run) {
         if (run.target.empty()) run.target = run.dir->file("answer.bin");
         run.served = testsupport::TempDir::patternBytes(5, kAnswerBytes);
         const std::string bytes = run.served;
         s.addEndpoint("GET", "/test/download", drivesim::EndpointOptions{drivesim::BodyKind::None, false},
                       [bytes](const drivesim::Request&) {
                           drivesim::Reply reply;
                           reply.body = bytes;
                           reply.contentType = "application/octet-stream";
                           return reply;
                       });
     },
     kTestKind, [](const ShapeRun&) -> void* { return nullptr; },
     [](ST_NETWORK_EVENT* e, const ShapeRun& run) -> CHTTPRequest* {
         return new CFileAnswerRequest(e, run.target);
     },
     "0123456789abcdefghijklmnopqrstuv", "application/octet-stream",
     [](const ST_NETWORK_EVENT&, const ShapeRun& run) {
         const std::string expected = run.canned ? "0123456789abcdefghijklmnopqrstuv" : run.served;
         const std::string got = testsupport::TempDir::readFile(run.target);
         EXPECT_EQ(got.size(), expected.size());
         EXPECT_TRUE(got == expected) << "the file differs from the answer";
     }},
};

// ---- faults -------------------------------------------------------------------------------

// How the event must end.
enum class End {
    Ok,         // curl 0, status 200, the shape's good-answer checks
    Transfer,   // the transfer failed: one of `curl`, status `status`, result -3
    Status,     // an HTTP error status after all attempts: curl 0, result -3
    BadAnswer,  // a 200 whose body is not the envelope: curl 0, result -3
    Local,      // the library's own side failed: one of `curl`, errorMsg holds `reason`
};

struct Expect {
    End end;
    int attempts;             // attempts made, of a budget of 3
    std::set<int> curl = {};  // Transfer, Local: the acceptable libcurl codes
    int status = 0;           // Transfer, Status: the HTTP status recorded
    std::string reason = {};  // Local: part of errorMsg
};

using Steps = std::vector<RawServer::Step>;

std::string head(int status, size_t length, const std::string& type) {
    return "HTTP/1.1 " + std::to_string(status) + " " + (status == 200 ? "OK" : "Status") +
           "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The body arrives one byte per 100 ms after the head.
Steps drip(const Shape& s) {
    Steps steps{RawServer::send(head(200, s.cannedBody.size(), s.cannedType))};
    for (char c : s.cannedBody) {
        steps.push_back(RawServer::pause(100));
        steps.push_back(RawServer::send(std::string(1, c)));
    }
    return steps;
}

// The retry pauses asked for, and what happens in them (the retry pause seam runs it; the
// pauses themselves take no time).
struct Fault {
    const char* name;
    unsigned needs;  // traits a shape must have
    // Service fault on the shape's path (kind Status with status 0: none).
    drivesim::Fault serviceFault;
    // Raw server scripts, one per attempt (the last repeats); none: the service answers.
    std::function<std::vector<Steps>(const Shape&)> scripts;
    long timeoutMs;  // > 0: the time-out seam shortens every limit to this
    // Sets the scene: a closed port, the answer's target, the action between attempts.
    std::function<void(ShapeRun&)> arrange;
    std::function<Expect(const Shape&)> expect;
};

drivesim::Fault serviceFault(drivesim::Fault::Kind kind, int count = -1, int status = 500, int delayMs = 0) {
    drivesim::Fault f;
    f.kind = kind;
    f.count = count;
    f.status = status;
    f.delayMs = delayMs;
    return f;
}
const drivesim::Fault kNoServiceFault = serviceFault(drivesim::Fault::Kind::Status, 0, 0);

Expect always(Expect e) { return e; }

#if defined(_WIN32)
Fault posixOnly(const char* name, unsigned needs) {
    return {name,
            needs,
            kNoServiceFault,
            nullptr,
            0,
            transfershapes::skippedOnWindows<ShapeRun>(),
            [](const Shape&) {
                return always({End::Local, 1});
            }};
}
#endif

const long kShortLimitMs = 1500;
const int kStallMs = 5000;  // well beyond the shortened limit

const Fault kFaults[] = {
    {"connection refused", 0, kNoServiceFault, nullptr, 0, nullptr,
     [](const Shape&) {
         return always({End::Transfer, 3, {CURLE_COULDNT_CONNECT}, 0});
     }},
    {"reset before the answer", 0, kNoServiceFault,
     [](const Shape&) { return std::vector<Steps>{{RawServer::reset()}}; }, 0, nullptr,
     [](const Shape&) {
         return always({End::Transfer, 3, {CURLE_GOT_NOTHING, CURLE_RECV_ERROR}, 0});
     }},
    {"reset in the middle of the body", 0, kNoServiceFault,
     [](const Shape& s) {
         return std::vector<Steps>{{RawServer::send(head(200, s.cannedBody.size(), s.cannedType) +
                                                    s.cannedBody.substr(0, s.cannedBody.size() / 2)),
                                    RawServer::pause(50), RawServer::reset()}};
     },
     0, nullptr,
     [](const Shape&) {
         return always({End::Transfer, 3, {CURLE_RECV_ERROR, CURLE_PARTIAL_FILE}, 200});
     }},
    {"body shorter than its Content-Length", 0, serviceFault(drivesim::Fault::Kind::TruncateBody), nullptr, 0,
     nullptr,
     [](const Shape&) {
         return always({End::Transfer, 3, {CURLE_PARTIAL_FILE}, 200});
     }},
    {"stall before the answer", 0, serviceFault(drivesim::Fault::Kind::Delay, -1, 500, kStallMs), nullptr,
     kShortLimitMs, nullptr,
     [](const Shape&) {
         return always({End::Transfer, 3, {CURLE_OPERATION_TIMEDOUT}, 0});
     }},
    {"stall in the middle of the body", 0,
     serviceFault(drivesim::Fault::Kind::StallMidBody, -1, 500, kStallMs), nullptr, kShortLimitMs, nullptr,
     [](const Shape&) {
         return always({End::Transfer, 3, {CURLE_OPERATION_TIMEDOUT}, 200});
     }},
    {"500 on every attempt", 0, serviceFault(drivesim::Fault::Kind::Status, -1, 500), nullptr, 0, nullptr,
     [](const Shape&) {
         return always({End::Status, 3, {}, 500});
     }},
    {"503 twice, then the answer", 0, serviceFault(drivesim::Fault::Kind::Status, 2, 503), nullptr, 0,
     nullptr,
     [](const Shape&) {
         return always({End::Ok, 3});
     }},
    {"200 with a body that is not JSON", JSON_ANSWER, serviceFault(drivesim::Fault::Kind::NonJson), nullptr,
     0, nullptr,
     [](const Shape&) {
         return always({End::BadAnswer, 1});
     }},
    {"200 with a JSON array", JSON_ANSWER, serviceFault(drivesim::Fault::Kind::JsonArray), nullptr, 0,
     nullptr,
     [](const Shape&) {
         return always({End::BadAnswer, 1});
     }},
    {"200 with members of the wrong types", JSON_ANSWER, serviceFault(drivesim::Fault::Kind::WrongTypes),
     nullptr, 0, nullptr,
     [](const Shape&) {
         return always({End::BadAnswer, 1});
     }},
    {"interim 100 and 102 before the answer", 0, kNoServiceFault,
     [](const Shape& s) {
         return std::vector<Steps>{
             {RawServer::send("HTTP/1.1 100 Continue\r\n\r\n"), RawServer::pause(50),
              RawServer::send("HTTP/1.1 102 Processing\r\n\r\n"),
              RawServer::send(head(200, s.cannedBody.size(), s.cannedType) + s.cannedBody),
              RawServer::close()}};
     },
     0, nullptr,
     [](const Shape&) {
         return always({End::Ok, 1});
     }},
    {"body dripping one byte per 100 ms", 0, kNoServiceFault,
     [](const Shape& s) {
         Steps steps = drip(s);
         steps.push_back(RawServer::close());
         return std::vector<Steps>{steps};
     },
     0, nullptr,
     [](const Shape&) {
         return always({End::Ok, 1});
     }},
    // Bytes keep moving, yet the whole exchange outlasts the limit: only an inactivity limit
    // lets it finish.
    {"drip outlasting a shortened limit", 0, kNoServiceFault,
     [](const Shape& s) {
         Steps steps = drip(s);
         steps.push_back(RawServer::close());
         return std::vector<Steps>{steps};
     },
     kShortLimitMs, nullptr,
     [](const Shape& s) {
         return s.inactivityLimit ? Expect{End::Ok, 1}
                                  : Expect{End::Transfer, 3, {CURLE_OPERATION_TIMEDOUT}, 200};
     }},
    {"body file deleted between attempts", FILE_BODY, serviceFault(drivesim::Fault::Kind::Status, 1, 503),
     nullptr, 0,
     [](ShapeRun& run) {
         const std::string path = run.bodyFile;
         RetryPauses::onPause([path] { EXPECT_EQ(std::remove(path.c_str()), 0); });
     },
     [](const Shape&) {
         return always({End::Local, 2, {CURLE_READ_ERROR}, 0, "payload.bin"});
     }},
    {"body file shrunk between attempts", FILE_BODY, serviceFault(drivesim::Fault::Kind::Status, 1, 503),
     nullptr, 0,
     [](ShapeRun& run) {
         const std::string path = run.bodyFile;
         RetryPauses::onPause([path] { EXPECT_TRUE(testsupport::TempDir::resizeFile(path, 1000)); });
     },
     [](const Shape&) {
         return always({End::Local, 2, {CURLE_READ_ERROR}, 0, "payload.bin"});
     }},
#if !defined(_WIN32)  // a file size limit, a device and a symbolic link: POSIX only
    {"answer written to a full disk", FILE_ANSWER, kNoServiceFault, nullptr, 0,
     [](ShapeRun& run) {
         run.fileSizeLimit = std::make_shared<testsupport::FileSizeLimit>(16 * 1024);
         ASSERT_TRUE(run.fileSizeLimit->ok());
     },
     [](const Shape&) {
         return always({End::Local, 1, {CURLE_WRITE_ERROR}, 0, "answer.bin: File too large"});
     }},
    {"answer written to a device", FILE_ANSWER, kNoServiceFault, nullptr, 0,
     [](ShapeRun& run) { run.target = "/dev/full"; },
     [](const Shape&) {
         return always(
             {End::Local, 1, {CURLE_WRITE_ERROR}, 0, "cannot create /dev/full: not a regular file"});
     }},
#else
    posixOnly("answer written to a full disk", FILE_ANSWER),
    posixOnly("answer written to a device", FILE_ANSWER),
#endif
    {"answer written into a read-only directory", FILE_ANSWER, kNoServiceFault, nullptr, 0,
     [](ShapeRun& run) {
         namespace fs = std::filesystem;
         const std::string dir = run.dir->file("read-only");
         ASSERT_TRUE(fs::create_directory(fs::u8path(dir)));
         std::error_code ec;
         fs::permissions(fs::u8path(dir), fs::perms(0555), fs::perm_options::replace, ec);
         ASSERT_FALSE(ec) << ec.message();
         run.target = dir + "/answer.bin";
         // A privileged process (and anyone on Windows, where a folder's read-only mark does not
         // stop new files) writes into any directory of ours whatever its mode; sysfs refuses
         // new files to everyone (under wine too, where /sys is the Linux one).
         bool writable = false;
         {
             std::ofstream probe(fs::u8path(run.target), std::ios::binary);
             writable = static_cast<bool>(probe);
         }
         if (writable) {
             fs::remove(fs::u8path(run.target), ec);
             run.target = "/sys/answer.bin";
         }
     },
     [](const Shape&) {
         return always({End::Local, 1, {CURLE_WRITE_ERROR}, 0, "cannot create"});
     }},
};

// ---- running one pair -----------------------------------------------------------------------

using transfershapes::WaitingAdaptor;

long shortLimit(long) { return kShortLimitMs; }

using Pair = transfershapes::FaultPair<Shape, Fault>;

class FaultTest : public ServiceFixture, public ::testing::WithParamInterface<Pair> {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // The connectivity checker lives as long as the library once a failure was reported:
        // start it now, so that it belongs to the baseline.
        CNetworkStatusObserver::disableNetwork();
        ASSERT_TRUE(settleObserver());
        // The service starts its connection workers on its own thread after start() returned:
        // one exchange makes sure they are all there before anything is counted.
        auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
        CNetworkAdaptor(event.get()).request();
        ASSERT_EQ(event->pSessionError->responseCode, 200);
        handlepool::clear();
        service.clearRequests();
    }
    void TearDown() override {
        CHTTPRequest::s_pTimeout = nullptr;
        RetryPauses::reset();
        ServiceFixture::TearDown();
    }

    // Repoints the hosts at the live service and waits until the library holds nothing more
    // than before the run: no request thread, no pooled handle, no open descriptor.
    void expectNothingLeftBehind(size_t threads, size_t descriptors) {
        pointHostsAt(service.hostUrlWithoutPort(), "127.0.0.1", service.port());
        EXPECT_TRUE(settleObserver());
        workers::finish();
        handlepool::clear();
        EXPECT_TRUE(waitUntil([&] { return threadCount() <= threads; }, 20000))
            << threadCount() << " threads, " << threads << " before: " << threadNames();
        EXPECT_TRUE(waitUntil([&] { return descriptorCount() <= descriptors; }, 20000))
            << descriptorCount() << " descriptors, " << descriptors << " before: " << openDescriptors();
    }
};

// A body seen by a peer must be a true prefix of the body announced: nothing in place of bytes
// that could not be read.
void expectPrefixOf(const std::string& expected, const std::string& got, const std::string& who) {
    EXPECT_LE(got.size(), expected.size()) << who;
    EXPECT_TRUE(expected.compare(0, got.size(), got) == 0) << who << ": bytes that are not the file's";
}

TEST_P(FaultTest, EndsWithItsRecordsAndLeavesNothingBehind) {
    const Shape& shape = *GetParam().shape;
    const Fault& fault = *GetParam().fault;
    testsupport::TempDir dir;
    ShapeRun run;
    run.shape = &shape;
    run.dir = &dir;
    RetryPauses::reset();
    shape.arrange(service, run);
    if (fault.arrange) fault.arrange(run);
    if (HasFatalFailure() || IsSkipped()) return;
    const size_t threads = testsupport::baselineThreadCount();
    const size_t descriptors = descriptorCount();

    std::unique_ptr<RawServer> rawServer(new RawServer());
    RawServer& raw = *rawServer;
    const bool refused = std::string(fault.name) == "connection refused";
    if (fault.scripts) {
        raw.setScripts(fault.scripts(shape));
        ASSERT_TRUE(raw.start());
        pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
        run.canned = true;
    } else if (refused) {
        pointHostsAt("http://127.0.0.1", "127.0.0.1", closedPort());
    } else if (fault.serviceFault.count != 0) {
        service.injectFault(shape.path, fault.serviceFault);
    }
    if (fault.timeoutMs > 0) CHTTPRequest::s_pTimeout = &shortLimit;
    CHTTPRequest::s_pRetryPause = &RetryPauses::record;

    const Expect expect = fault.expect(shape);
    auto event = makeEvent(shape.kind, 3);
    event->pRequest = shape.requestRecord(run);
    {
        WaitingAdaptor adaptor(event.get(), shape.make ? shape.make(event.get(), run) : nullptr);
        ASSERT_NO_FATAL_FAILURE(testsupport::runToCompletion(adaptor));
    }

    // The records.
    ASSERT_NE(event->pSessionError, nullptr);
    ASSERT_NE(event->pServerResult, nullptr);
    const ST_NET_SESSION_ERROR& e = *event->pSessionError;
    const ST_NET_SERVER_RESULT& r = *event->pServerResult;
    const std::string described = "curl " + std::to_string(e.curlCode) + " (" + e.curlError + "), status " +
                                  std::to_string(e.responseCode) + ", result " +
                                  std::to_string(r.resultCode) + " " + r.resultMsg + ", error \"" +
                                  e.errorMsg + "\"";
    SCOPED_TRACE(described);
    EXPECT_EQ(event->retryCount, static_cast<uint32_t>(3 - expect.attempts));
    switch (expect.end) {
        case End::Ok:
            EXPECT_EQ(e.curlCode, 0);
            EXPECT_EQ(e.responseCode, 200);
            EXPECT_TRUE(e.errorMsg.empty());
            shape.checkOk(*event, run);
            break;
        case End::Transfer:
            EXPECT_TRUE(expect.curl.count(e.curlCode));
            EXPECT_EQ(e.curlError, curl_easy_strerror(static_cast<CURLcode>(e.curlCode)));
            EXPECT_EQ(e.responseCode, expect.status);
            EXPECT_EQ(r.resultCode, -3);
            break;
        case End::Status:
            EXPECT_EQ(e.curlCode, 0);
            EXPECT_EQ(e.responseCode, expect.status);
            EXPECT_EQ(r.resultCode, -3);
            EXPECT_EQ(r.resultMsg, "Response is not JSON type");
            break;
        case End::BadAnswer:
            EXPECT_EQ(e.curlCode, 0);
            EXPECT_EQ(e.responseCode, 200);
            EXPECT_EQ(r.resultCode, -3);
            if (shape.kind == NET_EVENT_LIST) {
                // The record is read from what the answer held: nothing of the wrong type.
                ASSERT_NE(event->pResponse, nullptr);
                const auto& list = *static_cast<const ST_NET_RESPONSE_LIST*>(event->pResponse);
                EXPECT_TRUE(list.parentId.empty());
                EXPECT_EQ(list.revision, 0);
            }
            break;
        case End::Local:
            EXPECT_TRUE(expect.curl.count(e.curlCode));
            EXPECT_NE(e.errorMsg.find(expect.reason), std::string::npos);
            EXPECT_EQ(r.resultCode, -3);
            break;
    }
    if (expect.end != End::Ok && (shape.traits & FILE_ANSWER) && run.target.compare(0, 5, "/dev/") != 0 &&
        run.target.compare(0, 5, "/sys/") != 0) {
        // A failed answer never leaves a file that looks complete.
        const std::string good = run.canned ? shape.cannedBody : run.served;
        EXPECT_FALSE(testsupport::TempDir::readFile(run.target) == good)
            << "a failed answer left a whole file";
    }

    // The attempts: the pauses the retry policy asked for, and what the peer saw.
    const std::vector<long> pauses = expect.attempts == 3   ? std::vector<long>{5000, 10000}
                                     : expect.attempts == 2 ? std::vector<long>{5000}
                                                            : std::vector<long>{};
    std::vector<std::string> bodies;
    if (fault.scripts) {
        for (const std::string& request : raw.requests()) {
            const size_t end = request.find("\r\n\r\n");
            bodies.push_back(end == std::string::npos ? std::string() : request.substr(end + 4));
        }
        EXPECT_EQ(bodies.size(), static_cast<size_t>(expect.attempts));
    } else if (!refused) {
        for (const drivesim::Request& request : service.requestsTo(shape.path))
            bodies.push_back(request.body);
        if (shape.traits & FILE_BODY) {
            // An attempt whose body could not be read reaches the service cut short, if at all.
            const size_t complete =
                static_cast<size_t>(std::count(bodies.begin(), bodies.end(), run.expectedBody));
            EXPECT_EQ(complete,
                      static_cast<size_t>(expect.end == End::Local ? expect.attempts - 1 : expect.attempts));
        } else {
            EXPECT_EQ(bodies.size(), static_cast<size_t>(expect.attempts));
        }
    }
    EXPECT_EQ(RetryPauses::taken(), pauses);
    if (shape.traits & FILE_BODY)
        for (size_t i = 0; i < bodies.size(); ++i)
            expectPrefixOf(run.expectedBody, bodies[i], "request " + std::to_string(i));

    raw.stop();
    rawServer.reset();
    expectNothingLeftBehind(threads, descriptors);
}

INSTANTIATE_TEST_SUITE_P(ShapesAndFaults, FaultTest,
                         ::testing::ValuesIn(transfershapes::faultPairs(kShapes, kFaults)),
                         transfershapes::faultPairName<Pair>);

}  // namespace
