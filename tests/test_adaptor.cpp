// The adaptor, the request factory and the inner operations, end to end against the
// reference service on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "AccountService.h"
#include "EngineFixture.h"
#include "NetworkAdaptor/NetworkAdaptorInternal.h"
#include "NetworkAdaptor/Request/Operations/InnerRequestOperation.h"
#include "NetworkAdaptor/Request/RequestClasses.h"
#include "NetworkAdaptor/Request/RequestFactory.h"
#include "core/Catalogue.h"
#include "core/Outcomes.h"
#include "core/WorkerPool.h"
#include "support/TempDir.h"

using namespace enginetest;

namespace {

// Tells when it completed and on which thread.
class Recorder : public CNetworkAdaptor {
public:
    using CNetworkAdaptor::CNetworkAdaptor;
    void onCompleted() override {
        thread = std::this_thread::get_id();
        completed = true;
    }
    std::atomic<bool> completed{false};
    std::thread::id thread;
};

// Deletes itself (and the event it was given) from onCompleted.
class SelfDeleting : public CNetworkAdaptor {
public:
    SelfDeleting(ST_NETWORK_EVENT* event, std::atomic<int>* done, int* resultCode)
        : CNetworkAdaptor(event), m_done(done), m_resultCode(resultCode) {}
    void onCompleted() override {
        ST_NETWORK_EVENT* event = getNetEvent();
        *m_resultCode = event->pServerResult ? event->pServerResult->resultCode : 12345;
        std::atomic<int>* done = m_done;
        delete this;
        delete event;
        ++*done;
    }

private:
    std::atomic<int>* m_done;
    int* m_resultCode;
};

class AdaptorTest : public ServiceFixture {};

TEST_F(AdaptorTest, RequestRunsOnTheCallersThreadWithTheDefaultAttemptBudget) {
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS, 0, "ev-sync");
    Recorder adaptor(event.get());
    adaptor.request();
    EXPECT_TRUE(adaptor.completed);
    EXPECT_EQ(adaptor.thread, std::this_thread::get_id());
    EXPECT_EQ(event->retryCount, 2u);  // 3 by default, one success counted down
    EXPECT_EQ(event->pServerResult->resultCode, 0);
    auto* status = static_cast<ST_NET_RESPONSE_GET_SERVER_STATUS*>(event->pResponse);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->startTime, 1700000000);
}

TEST_F(AdaptorTest, RequestAsyncCompletesOnAnotherThread) {
    Session::signIn(service);
    auto event = makeEvent(NET_EVENT_LOGOUT, 1, "ev-async");
    Recorder adaptor(event.get());
    adaptor.requestAsync();
    ASSERT_TRUE(waitUntil([&] { return adaptor.completed.load(); }));
    EXPECT_NE(adaptor.thread, std::this_thread::get_id());
    EXPECT_EQ(service.countRequests("/api/1/account/logout"), 1u);
    EXPECT_EQ(event->pSessionError->responseCode, 200);
    EXPECT_EQ(event->pServerResult->resultCode, 0);
    EXPECT_EQ(event->pResponse, nullptr);
}

TEST_F(AdaptorTest, StartAndEndLinesCarryTheSameIdentifierAndAddresses) {
    Session::signIn(service);
    auto event = makeEvent(NET_EVENT_LOGOUT, 1, "ev-log-42");
    Recorder adaptor(event.get());
    adaptor.request();
    const auto lines = log.find("requestOnThread");
    ASSERT_EQ(lines.size(), 2u) << log.dump();
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "--- EventId = ev-log-42, netEvent = %p, request = ", static_cast<void*>(event.get()));
    EXPECT_EQ(lines[0].message.rfind(expected, 0), 0u) << lines[0].message;
    const std::string start = lines[0].message;
    ASSERT_GE(start.size(), 6u);
    EXPECT_EQ(start.substr(start.size() - 6), " start");
    EXPECT_EQ(lines[1].message, start.substr(0, start.size() - 6) + "  end");
    EXPECT_EQ(lines[0].file, "NetworkInterface\\NetworkInterface");
    // Both blocks of the one attempt are there too.
    EXPECT_EQ(log.findText("Request Data Begin").size(), 1u);
    EXPECT_EQ(log.findText("Response Data End   ~").size(), 1u);
}

TEST_F(AdaptorTest, SignInLogsItsExchangeWithoutThePasswordOrTheSession) {
    const std::string digest = CNetworkInterface::getSHA256("correct horse battery staple");
    drivesim::account::addAccount(service, "someone@example.com", digest);
    auto event = makeEvent(NET_EVENT_LOGIN, 1, "ev-login");
    auto* record = new ST_NET_REQUEST_LOGIN();
    record->email = "someone@example.com";
    record->password = digest;
    record->deviceId = "device-1";
    record->deviceName = "desk";
    event->pRequest = record;
    Recorder adaptor(event.get());
    adaptor.request();
    ASSERT_EQ(event->pServerResult->resultCode, 0) << event->pServerResult->resultMsg;
    ASSERT_NE(event->pSessionID, nullptr);
    ASSERT_FALSE(event->pSessionID->SID.empty());
    const std::string all = log.dump();
    EXPECT_EQ(log.find("requestOnThread").size(), 2u);
    EXPECT_NE(all.find("\"password\" : \"***\""), std::string::npos) << all;
    EXPECT_NE(all.find("Set-Cookie: SID=***"), std::string::npos) << all;
    EXPECT_NE(all.find("someone@example.com"), std::string::npos);
    for (const std::string& secret : {digest, event->pSessionID->SID, event->pSessionID->AID}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " leaked:\n" << all;
    }
}

TEST_F(AdaptorTest, OnCompletedMayDeleteItsAdaptorAndEvent) {
    std::atomic<int> done{0};
    int syncCode = 0, asyncCode = 0;
    auto* syncEvent = makeEvent(NET_EVENT_GET_SERVER_STATUS).release();
    (new SelfDeleting(syncEvent, &done, &syncCode))->request();
    EXPECT_EQ(done, 1);
    auto* asyncEvent = makeEvent(NET_EVENT_GET_SERVER_STATUS).release();
    (new SelfDeleting(asyncEvent, &done, &asyncCode))->requestAsync();
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    EXPECT_EQ(syncCode, 0);
    EXPECT_EQ(asyncCode, 0);
}

TEST_F(AdaptorTest, ManyAsyncEventsCompleteOnABoundedNumberOfThreads) {
    const int kEvents = 64;
    std::atomic<int> done{0};
    std::vector<int> results(kEvents, 12345);
    std::atomic<size_t> mostWorkers{0};
    for (int i = 0; i < kEvents; ++i) {
        auto* event = makeEvent(NET_EVENT_GET_SERVER_STATUS, 1).release();
        (new SelfDeleting(event, &done, &results[i]))->requestAsync();
        mostWorkers = std::max(mostWorkers.load(), workers::count());
    }
    ASSERT_TRUE(waitUntil([&] { return done.load() == kEvents; }, 120000));
    for (int r : results) EXPECT_EQ(r, 0);
    EXPECT_GE(mostWorkers.load(), 1u);
    EXPECT_LE(mostWorkers.load(), workers::kMaxWorkers);
    EXPECT_EQ(service.countRequests("/status/1/get"), static_cast<size_t>(kEvents));
    // Finishing lets the idle workers end.
    workers::finish();
    EXPECT_EQ(workers::count(), 0u);
}
namespace {

class ChainAdaptor;

// Events started from completion hooks: each completion records its thread and result and,
// while the chain has events left, starts the next event from the hook (on the worker that ran
// the event); the hook may then cancel that event, or wait (bounded) until it completed. The
// chain owns its adaptors and events; each hook holds the chain while it runs, so the chain and
// the running adaptor outlive every hook.
struct Chain {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;  // completion threads, in completion order
    std::vector<int> codes;                // result codes in completion order (-9: cancelled)
    int left = 0;                          // events still to start from a hook
    bool waitInHook = false;
    bool cancelNext = false;
    std::vector<std::unique_ptr<ChainAdaptor>> adaptors;

    size_t completed() {
        std::lock_guard<std::mutex> lock(mutex);
        return codes.size();
    }
    // Starts a new event of the chain (from the test or from a hook).
    ChainAdaptor* start(const std::shared_ptr<Chain>& self);
};

class ChainAdaptor : public CNetworkAdaptor {
public:
    ChainAdaptor(std::unique_ptr<ST_NETWORK_EVENT> event, std::weak_ptr<Chain> chain)
        : CNetworkAdaptor(event.get()), m_event(std::move(event)), m_chain(std::move(chain)) {}

    void onCompleted() override {
        const std::shared_ptr<Chain> chain = m_chain.lock();  // held until the hook returns
        if (!chain) return;
        bool next = false;
        size_t mine = 0;
        {
            std::lock_guard<std::mutex> lock(chain->mutex);
            chain->threads.push_back(std::this_thread::get_id());
            const bool cancelled = m_event->pSessionError &&
                                   m_event->pSessionError->errorType == outcome::REQUEST_CANCELED.value;
            chain->codes.push_back(cancelled                ? -9
                                   : m_event->pServerResult ? m_event->pServerResult->resultCode
                                                            : 12345);
            mine = chain->codes.size();
            next = chain->left > 0;
            if (next) --chain->left;
            chain->changed.notify_all();
        }
        if (!next) return;
        ChainAdaptor* following = chain->start(chain);
        if (chain->cancelNext) following->cancel();
        if (chain->waitInHook) {
            std::unique_lock<std::mutex> lock(chain->mutex);
            chain->changed.wait_for(lock, std::chrono::seconds(30),
                                    [&] { return chain->codes.size() > mine; });
        }
    }

private:
    std::unique_ptr<ST_NETWORK_EVENT> m_event;
    std::weak_ptr<Chain> m_chain;
};

ChainAdaptor* Chain::start(const std::shared_ptr<Chain>& self) {
    ChainAdaptor* adaptor;
    {
        std::lock_guard<std::mutex> lock(mutex);
        adaptors.push_back(
            std::make_unique<ChainAdaptor>(makeEvent(NET_EVENT_GET_SERVER_STATUS, 1, "ev-chain"), self));
        adaptor = adaptors.back().get();
    }
    adaptor->requestAsync();
    return adaptor;
}

// Waits (bounded) until `count` events of the chain completed. On failure the chain is kept for
// good: events may still be running into it.
bool waitChain(const std::shared_ptr<Chain>& chain, size_t count) {
    if (waitUntil([&] { return chain->completed() >= count; }, 120000)) return true;
    new std::shared_ptr<Chain>(chain);
    return false;
}

}  // namespace

// A hook that starts the next event hands it to its own worker, which runs it once the hook
// returned: a chain of events stays on one thread, and every event completes.
TEST_F(AdaptorTest, EventsStartedFromCompletionHooksRunOnTheWorkerThatStartedThem) {
    workers::setKeepLimit(std::chrono::minutes(10));  // never handed on, however slow the machine
    auto chain = std::make_shared<Chain>();
    chain->left = 19;
    chain->start(chain);
    const bool all = waitChain(chain, 20);
    workers::setKeepLimit(std::chrono::milliseconds(0));
    ASSERT_TRUE(all) << chain->completed() << " of 20 completed";
    std::lock_guard<std::mutex> lock(chain->mutex);
    for (size_t i = 0; i < chain->codes.size(); ++i) {
        EXPECT_EQ(chain->codes[i], 0) << "event " << i;
        EXPECT_EQ(chain->threads[i], chain->threads[0]) << "event " << i << " ran on another thread";
    }
    EXPECT_NE(chain->threads[0], std::this_thread::get_id());
    EXPECT_EQ(service.countRequests("/status/1/get"), 20u);
}

// A hook that waits for the event it started (its worker cannot take that event while it waits):
// another worker runs the event after the keep limit, with idle workers around or none.
TEST_F(AdaptorTest, AHookWaitingForTheEventItStartedDoesNotHang) {
    for (const bool idleWorkers : {false, true}) {
        SCOPED_TRACE(idleWorkers ? "idle workers waiting" : "no worker but the hook's");
        workers::finish();
        if (idleWorkers) {
            std::atomic<int> done{0};
            std::vector<int> codes(4, 12345);
            for (int i = 0; i < 4; ++i)
                (new SelfDeleting(makeEvent(NET_EVENT_GET_SERVER_STATUS).release(), &done, &codes[i]))
                    ->requestAsync();
            ASSERT_TRUE(waitUntil([&] { return done == 4; }));
        }
        auto chain = std::make_shared<Chain>();
        chain->left = 3;
        chain->waitInHook = true;
        chain->start(chain);
        ASSERT_TRUE(waitChain(chain, 4)) << chain->completed();
        std::lock_guard<std::mutex> lock(chain->mutex);
        for (size_t i = 0; i < chain->codes.size(); ++i) {
            EXPECT_EQ(chain->codes[i], 0) << "event " << i;
            // Each hook was still waiting when the event it started ran: on another thread.
            if (i > 0) {
                EXPECT_NE(chain->threads[i], chain->threads[i - 1]) << "event " << i;
            }
        }
        EXPECT_LE(workers::count(), workers::kMaxWorkers);
    }
}

// An event a hook started and cancelled before returning (still queued for its worker) completes
// as cancelled without reaching the service.
TEST_F(AdaptorTest, AnEventCancelledWhileQueuedCompletesCancelledUnsent) {
    workers::setKeepLimit(std::chrono::minutes(10));  // queued until the hook returns
    auto chain = std::make_shared<Chain>();
    chain->left = 1;
    chain->cancelNext = true;
    chain->start(chain);
    const bool all = waitChain(chain, 2);
    workers::setKeepLimit(std::chrono::milliseconds(0));
    ASSERT_TRUE(all);
    std::lock_guard<std::mutex> lock(chain->mutex);
    EXPECT_EQ(chain->codes, (std::vector<int>{0, -9}));
    EXPECT_EQ(service.countRequests("/status/1/get"), 1u);
}

// Finishing while chains of events run: every event queued or kept by then still runs and
// completes, and every worker ends.
TEST_F(AdaptorTest, FinishingWhileChainsRunCompletesEveryEventAndEndsTheWorkers) {
    const size_t kChains = 4, kEach = 15;
    std::vector<std::shared_ptr<Chain>> chains;
    for (size_t c = 0; c < kChains; ++c) {
        chains.push_back(std::make_shared<Chain>());
        chains.back()->left = static_cast<int>(kEach) - 1;
    }
    for (auto& chain : chains) chain->start(chain);
    ASSERT_TRUE(waitChain(chains[0], 2));
    workers::finish();
    EXPECT_EQ(workers::count(), 0u);
    for (size_t c = 0; c < kChains; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(chains[c]->completed(), kEach);
        std::lock_guard<std::mutex> lock(chains[c]->mutex);
        for (int code : chains[c]->codes) EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(service.countRequests("/status/1/get"), kChains * kEach);
}

namespace {
// A kind of the catalogue that has no request class yet (-1 when every kind has one).
int32_t kindNotServedYet() {
#define DN_KIND(kind, suffix, cls, method, host, port, path, body, report, req, resp) \
    if (std::is_same<cls, NotBuilt>::value) return kind;
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
    return -1;
}
}  // namespace

TEST_F(AdaptorTest, KindsWithoutARequestClassCompleteWithNotSupported) {
    // A gap, a kind not served yet, outside the table.
    for (int32_t kind : {5, kindNotServedYet(), 99, 300, -1}) {
        for (bool async : {false, true}) {
            SCOPED_TRACE(std::to_string(kind) + (async ? " async" : " sync"));
            auto event = makeEvent(kind);
            Recorder adaptor(event.get());
            async ? adaptor.requestAsync() : adaptor.request();
            ASSERT_TRUE(waitUntil([&] { return adaptor.completed.load(); }));
            ASSERT_NE(event->pServerResult, nullptr);
            EXPECT_EQ(event->pServerResult->resultCode, kUnsupportedResultCode);
            EXPECT_EQ(event->pServerResult->resultMsg,
                      "NetEventType " + std::to_string(kind) + " is not supported");
            ASSERT_NE(event->pSessionError, nullptr);
            EXPECT_EQ(event->pSessionError->curlCode, 0);
            EXPECT_FALSE(adaptor.isCanceled());
        }
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AdaptorTest, BeforeDispatchCancelAndSuspendDoNothing) {
    Session::signIn(service);
    auto event = makeEvent(NET_EVENT_LOGOUT);
    Recorder adaptor(event.get());
    adaptor.cancel();
    adaptor.suspend(true);
    EXPECT_FALSE(adaptor.isCanceled());
    EXPECT_EQ(adaptor.getNetEvent(), event.get());
    adaptor.request();  // runs normally: the earlier calls left nothing behind
    EXPECT_EQ(event->pServerResult->resultCode, 0);
    EXPECT_EQ(event->pSessionError->errorType, 0);

    Recorder empty(nullptr);
    empty.request();
    empty.requestAsync();
    EXPECT_FALSE(empty.completed);
}

TEST_F(AdaptorTest, CancelThroughTheAdaptorDuringARun) {
    drivesim::Fault fault;
    fault.kind = drivesim::Fault::Kind::Delay;
    fault.delayMs = 10 * 60 * 1000;  // answered only when the service stops
    service.injectFault("/status/1/get", fault);
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS, 3);
    Recorder adaptor(event.get());
    adaptor.requestAsync();
    ASSERT_TRUE(service.waitForRequests("/status/1/get", 1, 30000));
    adaptor.cancel();
    EXPECT_TRUE(adaptor.isCanceled());
    EXPECT_TRUE(waitUntil([&] { return adaptor.completed.load(); }));
    EXPECT_EQ(event->pSessionError->curlCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(event->pSessionError->errorType, 9);
}

// ---- the factory --------------------------------------------------------------------------

template <class Cls>
void expectFactory(int32_t value) {
    SCOPED_TRACE(value);
    auto event = makeEvent(value);
    CHTTPRequest* request = nullptr;
    requestfactory::createRequest(event.get(), &request);
    if constexpr (std::is_same<Cls, NotBuilt>::value) {
        EXPECT_EQ(request, nullptr);
    } else {
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(typeid(*request), typeid(Cls));
        EXPECT_EQ(request->getNetEvent(), event.get());
    }
    delete request;
}

// Every row of the catalogue carries a comment line of its own right above it, saying what the
// kind does; the text's rows are exactly the rows the X-macro sees, plain ones marked DN_PLAIN.
TEST(Catalogue, EveryRowIsDocumentedByTheLineAboveIt) {
    std::ifstream in(DRIVENET_CATALOGUE_FILE);
    ASSERT_TRUE(in.is_open()) << DRIVENET_CATALOGUE_FILE;
    std::vector<std::pair<int32_t, bool>> rows;  // value, plain
    std::string line, previous;
    while (std::getline(in, line)) {
        const bool plain = line.rfind("DN_PLAIN(", 0) == 0;
        if (plain || line.rfind("DN_KIND(", 0) == 0) {
            const int32_t value = std::atoi(line.c_str() + line.find('(') + 1);
            SCOPED_TRACE(line);
            EXPECT_EQ(previous.rfind("// ", 0), 0u) << "no description above the row";
            EXPECT_GE(previous.size(), 20u) << "a description says what the kind does";
            EXPECT_NE(previous.find('.'), std::string::npos) << "a description is a sentence";
            rows.emplace_back(value, plain);
        }
        previous = line;
    }
    std::vector<std::pair<int32_t, bool>> generated;
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    generated.emplace_back(value, false);
#define DN_PLAIN(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    generated.emplace_back(value, true);
#include "drivenet/NetEventKinds.def"
#undef DN_PLAIN
#undef DN_KIND
    EXPECT_EQ(rows, generated);
    EXPECT_GT(generated.size(), 100u);
}

TEST(RequestFactory, EveryKindGetsItsClassAndOthersNothing) {
    std::vector<int32_t> listed;
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    expectFactory<cls>(value);                                                         \
    listed.push_back(value);
    // A plain row's class name is generated: the CRecordRequest of its kind's records.
#define DN_PLAIN(kind, suffix, cls, method, host, port, path, body, report, req, resp)                   \
    static_assert(std::is_same<cls, CRecordRequest<req, resp>>::value, #cls " is its records' request"); \
    DN_KIND(kind, suffix, cls, method, host, port, path, body, report, req, resp)
#include "drivenet/NetEventKinds.def"
#undef DN_PLAIN
#undef DN_KIND
    for (int32_t value = -5; value < 260; ++value) {
        if (std::find(listed.begin(), listed.end(), value) != listed.end()) continue;
        expectFactory<NotBuilt>(value);
    }
    // A kind outside the table leaves the pointer as it was.
    auto event = makeEvent(5);
    CHTTPRequest* sentinel = reinterpret_cast<CHTTPRequest*>(0x1);
    requestfactory::createRequest(event.get(), &sentinel);
    EXPECT_EQ(sentinel, reinterpret_cast<CHTTPRequest*>(0x1));
}

struct UploadRecordForTest {
    std::string tempFilePath;
    std::string uploadId;
};
class CSingleForTest : public CHTTPRequest {
    using CHTTPRequest::CHTTPRequest;
};
class CDividedForTest : public CHTTPRequest {
    using CHTTPRequest::CHTTPRequest;
};

TEST(RequestFactory, UploadGoesDividedOnlyAboveFiveMebibytesWithAnIdentifier) {
    testsupport::TempDir dir;
    const std::string exact = dir.writeSizedFile("exact.bin", 5242880);
    const std::string larger = dir.writeSizedFile("larger.bin", 5242881);
    struct Case {
        std::string path;
        std::string uploadId;
        bool divided;
    };
    const Case cases[] = {
        {exact, "up-1", false},
        {larger, "up-1", true},
        {larger, "", false},
        {dir.file("missing.bin"), "up-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " / " + c.uploadId);
        UploadRecordForTest record{c.path, c.uploadId};
        ST_NETWORK_EVENT event;
        event.pRequest = &record;
        EXPECT_EQ(requestfactory::isDividedUpload<UploadRecordForTest>(event), c.divided);
        std::unique_ptr<CHTTPRequest> made(
            requestfactory::createUpload<CSingleForTest, CDividedForTest, UploadRecordForTest>(&event));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made) == typeid(CDividedForTest), c.divided);
        event.pRequest = nullptr;  // the record is on the stack; the event must not delete it
    }
}

// ---- inner operations ---------------------------------------------------------------------

class InnerListener : public PInnerRequestProtocol, public COnCompletedProtocol {
public:
    void onInnerRequestCompleted(CInnerRequestOperation* operation, ST_NETWORK_EVENT* event) override {
        order.push_back("completed");
        completedEvent = event;
        (void)operation;
    }
    void onInnerRequestCanceled(CInnerRequestOperation*, ST_NETWORK_EVENT* event) override {
        order.push_back("canceled");
        canceledEvent = event;
    }
    void onCompleted(CTaskOperation*) override { order.push_back("queue"); }

    std::vector<std::string> order;
    ST_NETWORK_EVENT* completedEvent = nullptr;
    ST_NETWORK_EVENT* canceledEvent = nullptr;
};

TEST_F(AdaptorTest, InnerOperationCancelledBeforeItStartsNeverRuns) {
    auto event = makeEvent(NET_EVENT_LOGOUT);
    InnerListener listener;
    CInnerRequestOperation operation(event.get(), &listener, false);
    operation.cancel();
    EXPECT_EQ(listener.order, std::vector<std::string>{"canceled"});
    EXPECT_EQ(listener.canceledEvent, event.get());
    EXPECT_EQ(operation.getAdaptor(), nullptr);
    EXPECT_TRUE(operation.isCanceled());
    EXPECT_EQ(service.countRequests("/api/1/account/logout"), 0u);
}

TEST_F(AdaptorTest, InnerOperationReportsToTheQueueThenTheListener) {
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
    InnerListener listener;
    CInnerRequestOperation operation(event.get(), &listener, false);
    operation.setQueue(&listener);
    operation.run();
    EXPECT_EQ(listener.order, (std::vector<std::string>{"queue", "completed"}));
    EXPECT_EQ(listener.completedEvent, event.get());
    EXPECT_EQ(event->pServerResult->resultCode, 0);
    EXPECT_NE(operation.getAdaptor(), nullptr);
    EXPECT_EQ(event->pSessionError->responseCode, 200);
}

TEST_F(AdaptorTest, InnerOperationCancelledAfterItsStartNeverRunsTheEvent) {
    auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS);
    InnerListener listener;
    CInnerRequestOperation operation(event.get(), &listener, false);
    operation.setStarted(true);  // a queue started it; its thread has not run it yet
    operation.cancel();
    operation.run();
    EXPECT_EQ(listener.order, std::vector<std::string>{"canceled"});
    EXPECT_EQ(operation.getAdaptor(), nullptr);
    EXPECT_EQ(service.countRequests("/status/1/get"), 0u);
}

}  // namespace
