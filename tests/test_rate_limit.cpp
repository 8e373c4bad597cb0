// The process's bandwidth limits. The limiter as a unit with a fake clock: allowances covered at
// the limit and no faster, the burst after an idle spell, a changed limit counted from the change,
// a lifted limit, a wait that ends on its stop condition and gives its allowance back, waiters
// released in turn. End to end through the real adaptor, libcurl and the reference service, with
// the process's limiters on a fake clock that stands still unless a test moves it (so that nothing
// depends on the machine's speed): a held download moves only as far as the clock allows and
// follows a changed limit and still reports its progress; held uploads and downloads end on a cancel, leave
// the limiter on a suspend and complete with every byte once resumed, and outlast the inactivity and
// low-speed limits; two uploads share one limit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "NetworkAdaptor/Request/TransferRequests.h"
#include "TransferFixture.h"
#include "core/RateLimit.h"

using namespace transfertest;
using ratelimit::Counters;
using ratelimit::Limiter;
using testsupport::TempDir;
namespace drive = drivesim::drive;
namespace transfer = drivesim::transfer;

namespace {

const int64_t kSecond = 1000 * 1000 * 1000;

// ---- the limiter as a unit ------------------------------------------------------------------

struct FakeTime {
    std::atomic<int64_t> ns{5 * kSecond};
    ratelimit::Clock clock() {
        return [this] { return ns.load(); };
    }
};

TEST(RateLimiter, AllowancesAreCoveredAtTheLimitAndNoFaster) {
    struct Case {
        int64_t rate;
        int64_t bytes;
    };
    for (const Case& c : {Case{1000, 100}, Case{1000, 5000}, Case{3 << 20, 512 * 1024}, Case{7, 1}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " B/s, " << c.bytes << " bytes");
        FakeTime time;
        Limiter limiter(time.clock());
        limiter.setRate(c.rate);
        EXPECT_EQ(limiter.rate(), c.rate);
        const int64_t position = limiter.take(c.bytes);
        EXPECT_EQ(position, c.bytes);
        EXPECT_FALSE(limiter.covered(position));
        // The time the bytes take at the limit, less one nanosecond: not yet.
        const int64_t due = (c.bytes * kSecond + c.rate - 1) / c.rate;
        time.ns += due - 1;
        EXPECT_FALSE(limiter.covered(position));
        time.ns += 1;
        EXPECT_TRUE(limiter.covered(position));
        // A second allowance queues behind the first.
        const int64_t next = limiter.take(c.bytes);
        EXPECT_EQ(next, 2 * c.bytes);
        EXPECT_FALSE(limiter.covered(next));
        time.ns += due;
        EXPECT_TRUE(limiter.covered(next));
    }
}

TEST(RateLimiter, AnIdleLimiterLetsOnlyABurstThrough) {
    FakeTime time;
    Limiter limiter(time.clock());
    limiter.setRate(1000);
    time.ns += 3600 * kSecond;  // an hour idle earns a twentieth of a second's worth, no more
    EXPECT_TRUE(limiter.covered(limiter.take(50)));
    EXPECT_FALSE(limiter.covered(limiter.take(1)));
    EXPECT_EQ(limiter.counters().credited, 50);
}

TEST(RateLimiter, AChangedLimitCountsFromTheChange) {
    FakeTime time;
    Limiter limiter(time.clock());
    limiter.setRate(1000);
    const int64_t position = limiter.take(2000);
    time.ns += kSecond / 2;  // 500 bytes at the old limit
    limiter.setRate(4000);
    time.ns += kSecond * 375 / 1000 - 1;  // 1499.996 at the new one
    EXPECT_FALSE(limiter.covered(position));
    time.ns += 1;
    EXPECT_TRUE(limiter.covered(position));
    // Lowered again: the credit up to now stays, the rest accrues at the lower limit.
    const int64_t later = limiter.take(100);
    limiter.setRate(10);
    time.ns += 10 * kSecond - 1;
    EXPECT_FALSE(limiter.covered(later));
    time.ns += 1;
    EXPECT_TRUE(limiter.covered(later));
}

TEST(RateLimiter, ALiftedLimitCoversEveryAllowanceAndCarriesNoDebt) {
    FakeTime time;
    Limiter limiter(time.clock());
    limiter.setRate(1000);
    const int64_t position = limiter.take(1000000);
    EXPECT_FALSE(limiter.covered(position));
    limiter.setRate(0);
    EXPECT_EQ(limiter.rate(), 0);
    EXPECT_TRUE(limiter.covered(position));
    const Counters lifted = limiter.counters();
    EXPECT_EQ(limiter.take(1 << 30), 0);  // no limit: nothing is counted
    EXPECT_EQ(limiter.counters().taken, lifted.taken);
    EXPECT_TRUE(limiter.acquire(1 << 30, nullptr));
    // Limited again: the old debt is gone; the new allowance waits only for its own bytes.
    limiter.setRate(1000);
    const int64_t fresh = limiter.take(40);
    time.ns += kSecond * 40 / 1000 - 1;
    EXPECT_FALSE(limiter.covered(fresh));
    time.ns += 1;
    EXPECT_TRUE(limiter.covered(fresh));
    limiter.setRate(-5);  // below zero: no limit either
    EXPECT_EQ(limiter.rate(), 0);
}

TEST(RateLimiter, AWaitEndsOnItsStopConditionAndGivesTheAllowanceBack) {
    FakeTime time;  // stands still: only the stop condition can end the wait
    Limiter limiter(time.clock());
    limiter.setRate(1000);
    std::atomic<bool> stop{false};
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        bool held = false;
        const bool ok = limiter.acquire(
            500, [&] { return stop.load(); }, &held);
        result = (ok ? 1 : 0) + (held ? 2 : 0);
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return limiter.counters().waiting == 1; }));
    EXPECT_EQ(result.load(), -1);
    stop = true;
    waiter.join();
    EXPECT_EQ(result.load(), 2);  // not covered, held
    const Counters after = limiter.counters();
    EXPECT_EQ(after.waiting, 0);
    EXPECT_EQ(after.released, 0);
    EXPECT_EQ(after.holds, 1);
    // The 500 given back: the next 500 bytes need half a second, not a whole one.
    const int64_t next = limiter.take(500);
    time.ns += kSecond / 2 - 1;
    EXPECT_FALSE(limiter.covered(next));
    time.ns += 1;
    EXPECT_TRUE(limiter.covered(next));
}

TEST(RateLimiter, WaitersAreReleasedInTurnAsTheClockMoves) {
    FakeTime time;
    Limiter limiter(time.clock());
    limiter.setRate(1000);
    std::atomic<int> done{0};
    std::thread first([&] {
        EXPECT_TRUE(limiter.acquire(1000, nullptr));
        ++done;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return limiter.counters().waiting == 1; }));
    std::thread second([&] {
        EXPECT_TRUE(limiter.acquire(1000, nullptr));
        ++done;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return limiter.counters().waiting == 2; }));
    time.ns += kSecond;
    limiter.wake();
    ASSERT_TRUE(testsupport::waitFor([&] { return done.load() == 1; }));
    first.join();
    Counters c = limiter.counters();
    EXPECT_EQ(c.released, 1000);
    EXPECT_EQ(c.waiting, 1);  // the second allowance's position lies a second further on
    time.ns += kSecond;
    limiter.wake();
    second.join();
    c = limiter.counters();
    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(c.released, 2000);
    EXPECT_EQ(c.holds, 2);
    EXPECT_EQ(c.waiting, 0);
}

TEST(RateLimiter, LiftingTheLimitReleasesEveryWaiter) {
    FakeTime time;
    Limiter limiter(time.clock());
    limiter.setRate(10);
    std::thread waiter([&] { EXPECT_TRUE(limiter.acquire(1 << 20, nullptr)); });
    ASSERT_TRUE(testsupport::waitFor([&] { return limiter.counters().waiting == 1; }));
    limiter.setRate(0);
    waiter.join();
    EXPECT_EQ(limiter.counters().released, 1 << 20);
}

// ---- end to end -----------------------------------------------------------------------------

std::atomic<int64_t> g_fakeNs{1000 * kSecond};
int64_t fakeClock() { return g_fakeNs.load(); }

// Whether a limiter holds a transfer: it waits, and its allowance lies beyond the credit.
bool holding(Limiter& limiter, int64_t waiters = 1) {
    const Counters c = limiter.counters();
    return c.waiting == waiters && c.taken > c.credited;
}

enum class Direction { Upload, Download };

const char* nameOf(Direction d) { return d == Direction::Upload ? "upload" : "download"; }

class RateLimitTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        ratelimit::s_pClock = &fakeClock;
    }
    void TearDown() override {
        CNetworkInterface::setUploadRateLimit(0);
        CNetworkInterface::setDownloadRateLimit(0);
        ratelimit::s_pClock = nullptr;
        CHTTPRequest::s_pTimeout = nullptr;
        TransferTest::TearDown();
    }

    static void advance(int64_t ns) {
        g_fakeNs += ns;
        ratelimit::upload().wake();
        ratelimit::download().wake();
    }

    // Moves the fake clock on by `steps` twentieths of a second, each time until the limiter has
    // counted the step's credit and holds its `waiters` transfers again. Small steps: a transfer
    // held all along earns every step's credit, whereas one jump would find the queue short of
    // the credit and cap it at the burst. False when a transfer completed instead.
    static bool stepWhileHeld(Limiter& limiter, int64_t rate, int steps, int64_t waiters,
                              const std::function<bool()>& completed) {
        const Counters start = limiter.counters();
        for (int k = 1; k <= steps; ++k) {
            advance(kSecond / 20);
            const int64_t expected = start.credited + rate * k / 20 - 1;
            const bool held = waitFor([&] {
                return (limiter.counters().credited >= expected && holding(limiter, waiters)) || completed();
            });
            if (!held || completed()) return false;
        }
        return true;
    }

    static Limiter& limiterOf(Direction d) {
        return d == Direction::Upload ? ratelimit::upload() : ratelimit::download();
    }
    static void setLimit(Direction d, int64_t rate) {
        if (d == Direction::Upload) {
            CNetworkInterface::setUploadRateLimit(rate);
        } else {
            CNetworkInterface::setDownloadRateLimit(rate);
        }
    }

    ST_NET_REQUEST_DOWNLOAD downloadOf(const std::string& fileId, const std::string& out) {
        ST_NET_REQUEST_DOWNLOAD req;
        req.fileId = fileId;
        req.lastRevision = 0;
        req.fileRevision = 1;
        req.tempFilePath = out;
        return req;
    }
    ST_NET_REQUEST_ADD_FILE addFileOf(const std::string& path, const std::string& name) {
        ST_NET_REQUEST_ADD_FILE req;
        req.tempFilePath = path;
        req.name = name;
        req.md5 = CNetworkInterface::getFileMD5(path, false);
        return req;
    }

    // One transfer of `size` bytes in one direction: its event, the bytes and where they go.
    struct Transfer {
        EventPtr event;
        std::string bytes;
        std::string out;  // the download's file
        std::string name;
    };
    Transfer prepare(Direction d, uint64_t size, const std::string& name) {
        Transfer t;
        t.name = name;
        if (d == Direction::Upload) {
            const std::string path = m_dir.writeSizedFile(name, size);
            t.bytes = TempDir::readFile(path);
            t.event = makeEvent(NET_EVENT_ADD_FILE, addFileOf(path, name), 1, true);
        } else {
            t.bytes = TempDir::patternBytes(0, size);
            const std::string fileId = addFile(name, t.bytes);  // before any limit is set
            t.out = m_dir.file(name + ".out");
            t.event = makeEvent(NET_EVENT_DOWNLOAD, downloadOf(fileId, t.out), 1, true);
        }
        return t;
    }
    // Whether the transfer succeeded with every byte at its destination.
    void expectComplete(Direction d, const Transfer& t) {
        ASSERT_EQ(resultCode(t.event), 0) << errorMsg(t.event) << " / " << resultMsg(t.event) << " curl "
                                          << t.event->pSessionError->curlCode;
        if (d == Direction::Upload) {
            const std::string fileId = response<ST_NET_RESPONSE_ADD_FILE>(t.event).file.fileId;
            std::string stored;
            ASSERT_TRUE(transfer::storedContent(m_service, m_userId, fileId, 0, &stored));
            EXPECT_TRUE(stored == t.bytes) << stored.size() << " of " << t.bytes.size() << " bytes";
        } else {
            EXPECT_TRUE(TempDir::readFile(t.out) == t.bytes);
        }
        // (An upload's total is its whole multipart body.)
        const int64_t total = d == Direction::Upload ? t.event->pProgressInfo->total.load()
                                                     : static_cast<int64_t>(t.bytes.size());
        EXPECT_GT(total, static_cast<int64_t>(t.bytes.size()) - 1);
        EXPECT_EQ(t.event->pProgressInfo->transferred.load(), total);
    }
};

TEST_F(RateLimitTest, AHeldDownloadMovesOnlyAsFarAsTheClockAllowsAndFollowsAChangedLimit) {
    const int64_t rate = 1 << 20;
    const int64_t largestWrite = 512 * 1024;  // an answer bound for a file arrives in such pieces
    Transfer t = prepare(Direction::Download, 8 << 20, "held.bin");
    Limiter& limiter = ratelimit::download();
    CNetworkInterface::setDownloadRateLimit(rate);
    EXPECT_EQ(CNetworkInterface::getDownloadRateLimit(), rate);
    const Counters before = limiter.counters();
    Completion adaptor(t.event.get());
    adaptor.requestAsync();
    // The clock stands still: the first answer bytes wait for credit that never comes.
    ASSERT_TRUE(waitFor([&] { return holding(limiter) || adaptor.completed.load(); }));
    ASSERT_FALSE(adaptor.completed.load());
    const Counters start = limiter.counters();
    EXPECT_LE(start.released, start.credited);

    // A second at the limit: the queue moves by the limit's worth and stops again.
    ASSERT_TRUE(stepWhileHeld(limiter, rate, 20, 1, [&] { return adaptor.completed.load(); }));
    const Counters second = limiter.counters();
    EXPECT_LE(second.credited, start.credited + rate + 1);
    EXPECT_LE(second.released - start.released, second.credited - start.credited + 1);
    EXPECT_GT(second.released, start.released);
    EXPECT_LE(static_cast<int64_t>(TempDir::readFile(t.out).size()), second.released - before.released);

    // Raised to four times the limit: the next second lets four times as much through.
    CNetworkInterface::setDownloadRateLimit(4 * rate);
    ASSERT_TRUE(stepWhileHeld(limiter, 4 * rate, 20, 1, [&] { return adaptor.completed.load(); }));
    const Counters third = limiter.counters();
    // (Counted from the first hold, when the credit ended exactly where the released bytes did.)
    EXPECT_LE(third.released - start.released, third.credited - start.credited + 1);
    // More than the old limit would have allowed in that second.
    EXPECT_GT(third.released - start.released, second.credited - start.credited + rate);
    EXPECT_GE(third.released - start.released, third.credited - start.credited - largestWrite);

    // Lifted: the rest arrives without the clock moving.
    CNetworkInterface::setDownloadRateLimit(0);
    ASSERT_TRUE(waitFor([&] { return adaptor.completed.load(); }));
    expectComplete(Direction::Download, t);
    EXPECT_EQ(limiter.counters().waiting, 0);
}

TEST_F(RateLimitTest, AHeldDownloadStillReportsItsProgress) {
    // libcurl reports progress once per pass over the socket; a held download never leaves its
    // pass while the socket has more bytes, so the engine reports from the holds as well.
    const int64_t rate = 1 << 20;
    Transfer t = prepare(Direction::Download, 8 << 20, "reported.bin");
    Limiter& limiter = ratelimit::download();
    CNetworkInterface::setDownloadRateLimit(rate);
    const Counters before = limiter.counters();
    Completion adaptor(t.event.get());
    adaptor.requestAsync();
    ASSERT_TRUE(waitFor([&] { return holding(limiter) || adaptor.completed.load(); }));
    // Credit in twentieths of a second (at most two seconds' worth: a quarter of the file), with
    // real time between the holds, until the progress record moves.
    for (int step = 0; step < 40 && t.event->pProgressInfo->transferred.load() == 0; ++step) {
        ASSERT_FALSE(adaptor.completed.load());
        advance(kSecond / 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(waitFor([&] { return holding(limiter) || adaptor.completed.load(); }));
    }
    ASSERT_FALSE(adaptor.completed.load());
    const int64_t reported = t.event->pProgressInfo->transferred.load();
    EXPECT_GT(reported, 0);
    // It reports what libcurl received: what the limiter let through and at most one receive
    // buffer more (the piece held now).
    const Counters now = limiter.counters();
    EXPECT_LE(reported, now.taken - before.taken + 512 * 1024);
    EXPECT_EQ(t.event->pProgressInfo->total.load(), static_cast<int64_t>(t.bytes.size()));
    CNetworkInterface::setDownloadRateLimit(0);
    ASSERT_TRUE(waitFor([&] { return adaptor.completed.load(); }));
    expectComplete(Direction::Download, t);
}

TEST_F(RateLimitTest, AHeldTransferEndsOnACancel) {
    for (Direction d : {Direction::Upload, Direction::Download}) {
        SCOPED_TRACE(nameOf(d));
        Transfer t = prepare(d, 2 << 20, std::string("cancel-") + nameOf(d) + ".bin");
        Limiter& limiter = limiterOf(d);
        setLimit(d, 256 * 1024);
        Completion adaptor(t.event.get());
        adaptor.requestAsync();
        ASSERT_TRUE(waitFor([&] { return holding(limiter) || adaptor.completed.load(); }));
        ASSERT_FALSE(adaptor.completed.load());
        // The clock stands still: only the cancel can end the wait.
        adaptor.cancel();
        ASSERT_TRUE(waitFor([&] { return adaptor.completed.load(); }));
        EXPECT_EQ(t.event->pSessionError->curlCode, CURLE_ABORTED_BY_CALLBACK);
        EXPECT_EQ(t.event->pSessionError->errorType, 9);
        EXPECT_EQ(limiter.counters().waiting, 0);
        if (d == Direction::Upload) {
            EXPECT_EQ(drive::findChild(m_service, m_userId, drive::kRootId, t.name), "");
        } else {
            EXPECT_EQ(resultCode(t.event), -6);
            EXPECT_EQ(resultMsg(t.event), "NETWORK CANCEL");
            // The held bytes never reach the file.
            EXPECT_LT(TempDir::readFile(t.out).size(), t.bytes.size());
        }
        setLimit(d, 0);
    }
}

TEST_F(RateLimitTest, AHeldTransferLeavesTheLimiterWhenSuspendedAndCompletesWhenResumed) {
    for (Direction d : {Direction::Upload, Direction::Download}) {
        SCOPED_TRACE(nameOf(d));
        Transfer t = prepare(d, 2 << 20, std::string("suspend-") + nameOf(d) + ".bin");
        Limiter& limiter = limiterOf(d);
        setLimit(d, 256 * 1024);
        Completion adaptor(t.event.get());
        adaptor.requestAsync();
        ASSERT_TRUE(waitFor([&] { return holding(limiter) || adaptor.completed.load(); }));
        ASSERT_FALSE(adaptor.completed.load());
        const Counters held = limiter.counters();
        adaptor.suspend(true);
        // Suspended, the transfer stops waiting for credit and gives its allowance back.
        ASSERT_TRUE(waitFor([&] { return limiter.counters().waiting == 0; }));
        const Counters suspended = limiter.counters();
        EXPECT_GT(suspended.credited, held.credited);
        EXPECT_EQ(suspended.released, held.released);
        EXPECT_FALSE(adaptor.completed.load());
        // Resumed with the limit lifted: every byte arrives once.
        setLimit(d, 0);
        adaptor.suspend(false);
        ASSERT_TRUE(waitFor([&] { return adaptor.completed.load(); }));
        expectComplete(d, t);
    }
}

long shortLimit(long) { return 1000; }

TEST_F(RateLimitTest, TimeHeldByTheLimitIsNeitherInactivityNorSlowness) {
    for (Direction d : {Direction::Upload, Direction::Download}) {
        SCOPED_TRACE(nameOf(d));
        Transfer t = prepare(d, 512 * 1024, std::string("patient-") + nameOf(d) + ".bin");
        Limiter& limiter = limiterOf(d);
        // An inactivity limit and a low-speed window of a second each.
        CHTTPRequest::s_pTimeout = &shortLimit;
        CHTTPRequest::s_pLowSpeedWindow = &shortLimit;
        setLimit(d, 256 * 1024);
        Completion adaptor(t.event.get());
        adaptor.requestAsync();
        ASSERT_TRUE(waitFor([&] { return holding(limiter) || adaptor.completed.load(); }));
        ASSERT_FALSE(adaptor.completed.load());
        // Held for two and a half times both limits, then let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_FALSE(adaptor.completed.load());
        setLimit(d, 0);
        ASSERT_TRUE(waitFor([&] { return adaptor.completed.load(); }));
        CHTTPRequest::s_pTimeout = nullptr;
        CHTTPRequest::s_pLowSpeedWindow = nullptr;
        expectComplete(d, t);
    }
}

TEST_F(RateLimitTest, TwoUploadsShareOneLimit) {
    const int64_t rate = 256 * 1024;
    Transfer a = prepare(Direction::Upload, 1 << 20, "shared-a.bin");
    Transfer b = prepare(Direction::Upload, 1 << 20, "shared-b.bin");
    Limiter& limiter = ratelimit::upload();
    CNetworkInterface::setUploadRateLimit(rate);
    Completion first(a.event.get());
    Completion second(b.event.get());
    first.requestAsync();
    second.requestAsync();
    // Both wait in the one queue.
    ASSERT_TRUE(waitFor([&] { return holding(limiter, 2) || first.completed || second.completed; }));
    ASSERT_FALSE(first.completed.load() || second.completed.load());
    const Counters start = limiter.counters();
    ASSERT_TRUE(stepWhileHeld(limiter, rate, 20, 2, [&] { return first.completed || second.completed; }));
    const Counters after = limiter.counters();
    // Together they moved one limit's worth in that second (apiece they would have moved two).
    EXPECT_LE(after.credited - start.credited, rate + 1);
    EXPECT_LE(after.released - start.released, after.credited - start.credited + 1);
    EXPECT_GT(after.released - start.released, rate / 2);
    CNetworkInterface::setUploadRateLimit(0);
    ASSERT_TRUE(waitFor([&] { return first.completed.load() && second.completed.load(); }));
    expectComplete(Direction::Upload, a);
    expectComplete(Direction::Upload, b);
}

}  // namespace
