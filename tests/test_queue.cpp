// The operation queue: its limit, its order, suspension, cancellation, and its ownership of the
// operations and their threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "NetworkAdaptor/Request/Operations/InnerRequestOperation.h"
#include "NetworkAdaptor/Request/Operations/TaskOperationQueue.h"

using enginetest::waitUntil;

namespace {

// What the operations of one test did, in order.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> alive{0};
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

// An operation that runs until the test releases it (or it is cancelled), then completes.
class GatedOperation : public CTaskOperation {
public:
    GatedOperation(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {
        ++m_journal.alive;
    }
    ~GatedOperation() override {
        m_journal.add("deleted " + m_name);
        --m_journal.alive;
    }
    void run() override {
        m_journal.add("run " + m_name);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_released || isCanceled(); });
        lock.unlock();
        if (m_pQueue) m_pQueue->onCompleted(this);
    }
    void cancel() override {
        CTaskOperation::cancel();
        m_journal.add("cancel " + m_name);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cv.notify_all();
    }
    void suspend(bool pause) override {
        CTaskOperation::suspend(pause);
        m_journal.add(std::string(pause ? "suspend " : "resume ") + m_name);
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    Journal& m_journal;
    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
};

// Hands a gated operation to the queue, which owns it from then on; returns a view of it.
GatedOperation* give(CTaskOperationQueue& queue, Journal& journal, const char* name) {
    auto operation = std::make_unique<GatedOperation>(journal, name);
    GatedOperation* view = operation.get();
    queue.addOperation(std::move(operation));
    return view;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

TEST(OperationQueue, ALimitOfTwoRunsTwoAndStartsTheThirdWhenOneCompletes) {
    Journal journal;
    {
        CTaskOperationQueue queue(2);
        auto* a = give(queue, journal, "a");
        auto* b = give(queue, journal, "b");
        auto* c = give(queue, journal, "c");
        ASSERT_TRUE(waitUntil([&] { return journal.all().size() >= 2; }));
        EXPECT_EQ(queue.runningCount(), 2u);
        EXPECT_EQ(queue.pendingCount(), 1u);
        EXPECT_FALSE(contains(journal.all(), "run c"));
        a->release();
        ASSERT_TRUE(waitUntil([&] { return contains(journal.all(), "run c"); }));
        // The queue owns and deletes it once its thread is done with it, which may come just
        // after the next operation started.
        EXPECT_TRUE(waitUntil([&] { return contains(journal.all(), "deleted a"); }));
        b->release();
        c->release();
        EXPECT_TRUE(queue.waitIdle(30000));
    }
    EXPECT_EQ(journal.alive.load(), 0);
    const auto lines = journal.all();
    EXPECT_EQ(lines[0].substr(0, 4), "run ");
}

TEST(OperationQueue, ASuspendedQueueStartsNoneUntilResumed) {
    Journal journal;
    CTaskOperationQueue queue(1);
    auto* a = give(queue, journal, "a");
    ASSERT_TRUE(waitUntil([&] { return contains(journal.all(), "run a"); }));
    queue.suspend(true);
    EXPECT_TRUE(contains(journal.all(), "suspend a"));  // the running one is paused
    auto* b = give(queue, journal, "b");
    a->release();
    ASSERT_TRUE(waitUntil([&] { return contains(journal.all(), "deleted a"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(contains(journal.all(), "run b"));
    EXPECT_EQ(queue.pendingCount(), 1u);
    queue.suspend(false);
    ASSERT_TRUE(waitUntil([&] { return contains(journal.all(), "run b"); }));
    b->release();
    EXPECT_TRUE(queue.waitIdle(30000));
}

TEST(OperationQueue, CancelAllStopsTheRunningOneAndDropsThePendingOnes) {
    Journal journal;
    CTaskOperationQueue queue(1);
    give(queue, journal, "a");
    give(queue, journal, "b");
    auto* c = give(queue, journal, "c");
    ASSERT_TRUE(waitUntil([&] { return contains(journal.all(), "run a"); }));
    c->cancel();  // cancelled on its own while pending: it is skipped, never run
    queue.cancelAllOperations();
    EXPECT_TRUE(queue.waitIdle(30000));
    const auto lines = journal.all();
    EXPECT_TRUE(contains(lines, "cancel a"));
    EXPECT_TRUE(contains(lines, "cancel b"));
    EXPECT_FALSE(contains(lines, "run b"));
    EXPECT_FALSE(contains(lines, "run c"));
    EXPECT_EQ(journal.alive.load(), 0);
}

TEST(OperationQueue, DestroyingTheQueueCancelsAndWaitsForItsThreads) {
    Journal journal;
    {
        CTaskOperationQueue queue(0);  // no limit: both start
        give(queue, journal, "a");
        give(queue, journal, "b");
        ASSERT_TRUE(waitUntil([&] { return journal.all().size() >= 2; }));
    }
    // Both were cancelled, ran to their end and were deleted before the destructor returned.
    EXPECT_EQ(journal.alive.load(), 0);
    const auto lines = journal.all();
    EXPECT_TRUE(contains(lines, "cancel a"));
    EXPECT_TRUE(contains(lines, "deleted b"));
}

// An operation that ends at once and takes a while to be deleted: the moment when cancel and
// suspend must no longer reach it.
class SlowToDelete : public CTaskOperation {
public:
    SlowToDelete(std::atomic<int>& alive, std::atomic<int>& ran) : m_alive(alive), m_ran(ran) { ++m_alive; }
    ~SlowToDelete() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --m_alive;
    }
    void run() override {
        if (m_pQueue) m_pQueue->onCompleted(this);
        ++m_ran;
    }

private:
    std::atomic<int>& m_alive;
    std::atomic<int>& m_ran;
};

TEST(OperationQueue, CancelSuspendAndDestroyNeverReachAnOperationBeingDeleted) {
    // Every operation has run and is being deleted on its thread while the queue is suspended,
    // resumed, cancelled and destroyed from here; the sanitizers see a call that reaches one.
    std::atomic<int> alive{0};
    std::atomic<int> ran{0};
    for (int round = 1; round <= 10; ++round) {
        CTaskOperationQueue queue(0);
        for (int i = 0; i < 4; ++i) queue.addOperation(std::make_unique<SlowToDelete>(alive, ran));
        ASSERT_TRUE(waitUntil([&] { return ran.load() == 4 * round; }));
        queue.suspend(true);
        queue.suspend(false);
        queue.cancelAllOperations();
    }
    EXPECT_EQ(alive.load(), 0);
}

// Inner request operations through a queue, end to end.
class InnerThroughQueue : public enginetest::ServiceFixture {};

class Listener : public PInnerRequestProtocol {
public:
    void onInnerRequestCompleted(CInnerRequestOperation*, ST_NETWORK_EVENT* event) override {
        std::lock_guard<std::mutex> lock(mutex);
        completed.push_back(event->uEventID);
    }
    void onInnerRequestCanceled(CInnerRequestOperation*, ST_NETWORK_EVENT* event) override {
        std::lock_guard<std::mutex> lock(mutex);
        canceled.push_back(event->uEventID);
    }
    std::mutex mutex;
    std::vector<std::string> completed, canceled;
};

TEST_F(InnerThroughQueue, EventsRunOneAtATimeInOrder) {
    Listener listener;
    std::vector<std::unique_ptr<ST_NETWORK_EVENT>> events;
    {
        CTaskOperationQueue queue(1);
        for (const char* id : {"e1", "e2", "e3"}) {
            events.push_back(enginetest::makeEvent(NET_EVENT_GET_SERVER_STATUS, 1, id));
            queue.addOperation(
                std::make_unique<CInnerRequestOperation>(events.back().get(), &listener, false));
        }
        EXPECT_TRUE(queue.waitIdle(60000));
    }
    EXPECT_EQ(listener.completed, (std::vector<std::string>{"e1", "e2", "e3"}));
    for (auto& e : events) EXPECT_EQ(e->pSessionError->responseCode, 200);
}

}  // namespace
