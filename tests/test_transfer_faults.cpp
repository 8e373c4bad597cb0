// Faults of the peer, the wire and the local disk on the real transfer kinds, end to end through
// the adaptor (its worker pool), the engine, the operation queue and libcurl against the
// reference service: a single upload, a divided upload (two chunks and a finalize) and a
// download, each under every fault that applies to it.
//
// For each pair the event completes (bounded wait) exactly once; a failure is recorded with its
// result code and a cause; the drive never holds bytes other than the local file's, a download
// never leaves a complete-looking file after a failure; and every thread and descriptor the run
// used is gone again afterwards.
#include <condition_variable>
#include <functional>
#include <mutex>

#include "NetworkAdaptor/Request/HandlePool.h"
#include "NetworkUtils/NetworkStatusObserver.h"
#include "TransferFixture.h"
#include "TransferShapes.h"
#include "core/WorkerPool.h"
#include "support/Completion.h"
#include "support/FileSizeLimit.h"
#include "support/Process.h"
#include "support/RetryPauses.h"

using namespace transfertest;
using testsupport::RetryPauses;
using testsupport::TempDir;
namespace drive = drivesim::drive;
namespace transfer = drivesim::transfer;

namespace {

const int64_t kChunk = 5242880;

using testsupport::descriptorCount;
using testsupport::threadCount;

bool settleObserver() {
    return waitFor([] {
        return !CNetworkStatusObserver::isCheckerStarted() || CNetworkStatusObserver::isCheckerWaiting();
    });
}

// The retry pause seam: no time taken, and what a fault does between attempts.
long shortLimit(long) { return 1500; }

enum Traits : unsigned { UPLOAD = 1, DOWNLOAD = 2 };

// What the run of one pair has to work with.
struct Scene {
    std::string source;  // the local file an upload sends
    std::string bytes;   // the bytes an upload sends or a download must deliver
    std::string target;  // where a download writes
    std::string name;    // the drive name of an upload
#if !defined(_WIN32)
    std::shared_ptr<testsupport::FileSizeLimit> fileSizeLimit;  // a full disk for the run
#endif
};

struct Shape {
    const char* name;
    unsigned traits;
    size_t size;
};

const Shape kShapes[] = {
    {"upload", UPLOAD, 300001},
    {"divided upload", UPLOAD, static_cast<size_t>(kChunk) + 300001},
    {"download", DOWNLOAD, 300001},
};

// How the event must end.
struct Expect {
    bool ok;
    int resultCode = 0;      // a failure's result code
    std::string msg = {};    // the failure's result message ("": any)
    std::string error = {};  // part of the failure's error text ("": any)
};

struct Fault {
    const char* name;
    unsigned needs;
    drivesim::Fault serviceFault;  // on the shape's path (count 0: none)
    bool refused;                  // nothing listens where the hosts point
    bool shortLimit;               // the time-out seam shortens every limit
    std::function<void(Scene&)> arrange;
    std::function<Expect(const Shape&)> expect;
};

drivesim::Fault serviceFault(drivesim::Fault::Kind kind, int count, int status = 500, int delayMs = 0) {
    drivesim::Fault f;
    f.kind = kind;
    f.count = count;
    f.status = status;
    f.delayMs = delayMs;
    return f;
}
const drivesim::Fault kNone = serviceFault(drivesim::Fault::Kind::Status, 0);

bool divided(const Shape& s) { return s.size > static_cast<size_t>(kChunk); }

// The failure each shape reports when its transfer fails: a download says so; a divided upload
// stops at the chunk that failed; a single upload whose attempts failed asks the service whether
// the content arrived anyway and ends with that answer (the file is unknown to the service here).
Expect transferFails(const Shape& s) {
    if (s.traits & DOWNLOAD) return {false, -1, "fail"};
    if (divided(s)) return {false, -3, "upload chunk fail"};
    return {false, 3001, "no such file"};
}

// The answer is lost after the service stored the whole body: a single upload's check finds the
// content there and ends successful; a chunk's lost answer fails the chunk.
Expect answerLost(const Shape& s) {
    if ((s.traits & UPLOAD) && !divided(s)) return {true};
    return transferFails(s);
}

// The local file is the cause, and the error names what happened to it.
Expect fileGone(const Shape& s, const char* error) {
    Expect e = transferFails(s);
    e.error = error;
    return e;
}

#if defined(_WIN32)
Fault posixOnly(const char* name, unsigned needs) {
    return {name, needs, kNone, false, false, transfershapes::skippedOnWindows<Scene>(), [](const Shape&) {
                return Expect{false};
            }};
}
#endif

const Fault kFaults[] = {
    {"connection refused", 0, kNone, true, false, nullptr,
     [](const Shape& s) {
         // Nothing answers the single upload's check either.
         return (s.traits & UPLOAD) && !divided(s) ? Expect{false, -3} : transferFails(s);
     }},
    {"500 on every attempt", 0, serviceFault(drivesim::Fault::Kind::Status, -1), false, false, nullptr,
     transferFails},
    {"503 twice then the answer", 0, serviceFault(drivesim::Fault::Kind::Status, 2, 503), false, false,
     nullptr, [](const Shape&) { return Expect{true}; }},
    {"answer shorter than its Content-Length", 0, serviceFault(drivesim::Fault::Kind::TruncateBody, -1),
     false, false, nullptr, answerLost},
    {"answer stalling past a shortened limit", 0,
     serviceFault(drivesim::Fault::Kind::StallMidBody, -1, 500, 5000), false, true, nullptr, answerLost},
    {"upload file deleted between attempts", UPLOAD, serviceFault(drivesim::Fault::Kind::Status, 1, 503),
     false, false,
     [](Scene& scene) {
         const std::string path = scene.source;
         RetryPauses::onPause([path] { EXPECT_EQ(std::remove(path.c_str()), 0); }, true);
     },
     [](const Shape& s) { return fileGone(s, "does not exist"); }},
    {"upload file shrunk between attempts", UPLOAD, serviceFault(drivesim::Fault::Kind::Status, 1, 503),
     false, false,
     [](Scene& scene) {
         const std::string path = scene.source;
         RetryPauses::onPause([path] { EXPECT_TRUE(TempDir::resizeFile(path, 1000)); }, true);
     },
     [](const Shape& s) { return fileGone(s, "ended before"); }},
#if !defined(_WIN32)  // a file size limit, a device and a symbolic link: POSIX only
    {"download written to a full disk", DOWNLOAD, kNone, false, false,
     [](Scene& scene) {
         scene.fileSizeLimit = std::make_shared<testsupport::FileSizeLimit>(16 * 1024);
         ASSERT_TRUE(scene.fileSizeLimit->ok());
     },
     [](const Shape&) {
         return Expect{false, -1, "fail", "File too large"};
     }},
    {"download written to a device", DOWNLOAD, kNone, false, false,
     [](Scene& scene) { scene.target = "/dev/full"; },
     [](const Shape&) {
         return Expect{false, -1, "fail", "not a regular file"};
     }},
    {"download over a symbolic link", DOWNLOAD, kNone, false, false,
     [](Scene& scene) {
         const std::string victim = scene.target + ".victim";
         std::FILE* f = std::fopen(victim.c_str(), "w");
         ASSERT_NE(f, nullptr);
         std::fclose(f);
         ASSERT_EQ(::symlink(victim.c_str(), scene.target.c_str()), 0);
     },
     [](const Shape&) {
         return Expect{false, -1, "fail", "a symbolic link"};
     }},
#else
    posixOnly("download written to a full disk", DOWNLOAD),
    posixOnly("download written to a device", DOWNLOAD),
    posixOnly("download over a symbolic link", DOWNLOAD),
#endif
};

using Pair = transfershapes::FaultPair<Shape, Fault>;

class TransferFaultTest : public TransferTest, public ::testing::WithParamInterface<Pair> {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        RetryPauses::install();
        // The connectivity checker lives as long as the library once a failure was reported:
        // start it now, so that it belongs to the baseline.
        CNetworkStatusObserver::disableNetwork();
        ASSERT_TRUE(settleObserver());
    }
    void TearDown() override {
        CHTTPRequest::s_pTimeout = nullptr;
        RetryPauses::reset();
        pointHostsAt(m_service.hostUrlWithoutPort(), m_service.port());
        EXPECT_TRUE(settleObserver());
        TransferTest::TearDown();
    }
};

TEST_P(TransferFaultTest, EndsOnceWithItsFailureAndLeavesNothingBehind) {
    const Shape& shape = *GetParam().shape;
    const Fault& fault = *GetParam().fault;
    Scene scene;
    scene.bytes = TempDir::patternBytes(3, shape.size);
    scene.name = "faulted.bin";
    std::string path;  // the service path the fault is put on
    ST_NET_REQUEST_UPLOAD upload;
    ST_NET_REQUEST_DOWNLOAD download;
    if (shape.traits & UPLOAD) {
        scene.source = m_dir.writeFile("source.bin", scene.bytes);
        upload.fileName = scene.name;
        upload.tempFilePath = scene.source;
        upload.eventId = "ev-faulted";
        upload.md5 = CNetworkInterface::getMD5(scene.bytes);
        if (divided(shape)) upload.uploadId = transfer::issueUploadId(m_service, m_userId, "");
        path = divided(shape) ? "/api/1/drive/uploadchunk" : "/api/1/drive/upload";
    } else {
        const std::string fileId = addFile("stored.bin", scene.bytes);
        ASSERT_FALSE(fileId.empty());
        scene.target = m_dir.file("answer.bin");
        download.fileId = fileId;
        download.fileRevision = 1;
        path = "/api/2/drive/download/" + fileId + "/1";
    }
    if (fault.arrange) fault.arrange(scene);
    if (HasFatalFailure() || IsSkipped()) return;
    download.tempFilePath = scene.target;
    m_service.clearRequests();

    // Everything that starts once per process has run by now (the service's workers, the
    // connectivity checker): what is counted is what the event itself leaves.
    const size_t threads = testsupport::baselineThreadCount();
    const size_t descriptors = descriptorCount();
    if (fault.refused) pointHostsAt("http://127.0.0.1", testsupport::unusedLoopbackPort());
    if (fault.serviceFault.count != 0) m_service.injectFault(path, fault.serviceFault);
    if (fault.shortLimit) CHTTPRequest::s_pTimeout = &shortLimit;

    const Expect expect = fault.expect(shape);
    EventPtr event = (shape.traits & UPLOAD) ? makeEvent(NET_EVENT_UPLOAD, upload, 3, true)
                                             : makeEvent(NET_EVENT_DOWNLOAD, download, 3, true);
    {
        transfershapes::WaitingAdaptor adaptor(event.get(), nullptr);
        ASSERT_NO_FATAL_FAILURE(testsupport::runToCompletion(adaptor));
    }
    CHTTPRequest::s_pTimeout = nullptr;
    pointHostsAt(m_service.hostUrlWithoutPort(), m_service.port());

    ASSERT_NE(event->pSessionError, nullptr);
    ASSERT_NE(event->pServerResult, nullptr);
    const ST_NET_SESSION_ERROR& e = *event->pSessionError;
    SCOPED_TRACE("curl " + std::to_string(e.curlCode) + " (" + e.curlError + "), status " +
                 std::to_string(e.responseCode) + ", result " + std::to_string(resultCode(event)) + " " +
                 resultMsg(event) + ", error \"" + e.errorMsg + "\"");
    if (expect.ok) {
        EXPECT_EQ(resultCode(event), 0);
    } else {
        EXPECT_EQ(resultCode(event), expect.resultCode);
        if (!expect.msg.empty()) {
            EXPECT_EQ(resultMsg(event), expect.msg);
        }
        if (!expect.error.empty()) {
            EXPECT_NE(e.errorMsg.find(expect.error), std::string::npos);
        }
        // A cause is recorded: libcurl's, the peer's status or the library's own words.
        EXPECT_TRUE(e.curlCode != 0 || e.responseCode >= 400 || !e.errorMsg.empty());
        // A failure is no cancellation (a file gone from its place aside: that ends an upload
        // cancelled, by the sync engine's rule).
        if (e.syncFailType != 1) {
            EXPECT_EQ(e.errorType, 0);
        }
    }

    if (shape.traits & UPLOAD) {
        // The drive holds the file's bytes or nothing by that name; never other bytes.
        m_service.clearFaults();
        const std::string fileId = drive::findChild(m_service, m_userId, drive::kRootId, scene.name);
        if (expect.ok) {
            ASSERT_FALSE(fileId.empty());
        }
        if (!fileId.empty()) {
            std::string stored;
            ASSERT_TRUE(transfer::storedContent(m_service, m_userId, fileId, 0, &stored));
            EXPECT_TRUE(stored == scene.bytes) << "the drive holds " << stored.size() << " other bytes";
        }
        if (divided(shape) && !expect.ok) {
            EXPECT_EQ(m_service.countRequests("/api/1/drive/finalizeupload"), 0u);
        }
        if (expect.ok) {
            // Whole chunks count for a divided upload (its total keeps a reserve); a single body
            // reaches its total.
            const ST_NET_PROGRESS_INFO& p = *event->pProgressInfo;
            EXPECT_EQ(p.transferred.load(),
                      divided(shape) ? static_cast<int64_t>(shape.size) : p.total.load());
        }
    } else if (scene.target.compare(0, 5, "/dev/") != 0) {
        const std::string got = TempDir::readFile(scene.target);
        if (expect.ok) {
            EXPECT_TRUE(got == scene.bytes) << "the file differs from the stored one";
        } else {
            EXPECT_FALSE(got == scene.bytes) << "a failed download left a whole file";
        }
    }

    // Nothing of the event outlives it.
    workers::finish();
    handlepool::clear();
    EXPECT_TRUE(settleObserver());
    EXPECT_TRUE(waitFor([&] { return threadCount() <= threads; }, 20000))
        << threadCount() << " threads, " << threads << " before";
    EXPECT_TRUE(waitFor([&] { return descriptorCount() <= descriptors; }, 20000))
        << descriptorCount() << " descriptors, " << descriptors << " before";
}

INSTANTIATE_TEST_SUITE_P(TransferKindsAndFaults, TransferFaultTest,
                         ::testing::ValuesIn(transfershapes::faultPairs(kShapes, kFaults)),
                         transfershapes::faultPairName<Pair>);

}  // namespace
