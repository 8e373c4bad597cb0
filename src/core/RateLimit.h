// The process-wide bandwidth limits: one limiter per direction, shared by every running transfer
// (two uploads share the upload limit). A limiter is a token bucket that may run into debt:
// a transfer takes an allowance for the bytes it is about to move, which gives it a position in
// one queue (the total of every allowance taken so far); it moves them once the credit (the limit
// times the time elapsed, plus a small burst after an idle spell) reaches that position. A
// transfer's own thread waits, in slices short enough to notice a cancel or a suspend.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ratelimit {

// A monotonic time source in nanoseconds (steady_clock by default; tests pass a fake one).
using Clock = std::function<int64_t()>;

// The steady clock in nanoseconds.
int64_t steadyNs();

// What a limiter has seen since it was made (a snapshot, read under its lock).
struct Counters {
    int64_t taken = 0;     // bytes of every allowance taken (the queue's end; a give-back credits)
    int64_t credited = 0;  // the credit: the queue's position that is covered (whole bytes)
    int64_t released = 0;  // bytes whose allowance was covered: moved past the limiter
    int64_t holds = 0;     // allowances that had to wait
    int64_t waiting = 0;   // transfers waiting now
};

class Limiter {
public:
    // The longest a waiting transfer sleeps before it looks at its stop condition again.
    static constexpr int64_t kSliceNs = 50 * 1000 * 1000;

    explicit Limiter(Clock clock);
    Limiter(const Limiter&) = delete;
    Limiter& operator=(const Limiter&) = delete;

    // The limit in bytes per second; 0 (or less) lifts it. Waiting transfers see the new limit at
    // once: the credit up to now accrues at the old limit, from now on at the new one.
    void setRate(int64_t bytesPerSecond);
    // The limit in bytes per second (0: none). Lock-free: the transfers' fast path.
    int64_t rate() const { return m_rate.load(std::memory_order_relaxed); }

    // Takes an allowance for `bytes`; the position the caller waits for (0: no limit).
    int64_t take(int64_t bytes);
    // Whether the credit covers `position` now.
    bool covered(int64_t position);
    // Waits until the credit covers `position` (taken for `bytes`), the limit is lifted, or
    // stop() returns true (asked at least every kSliceNs). True when covered; on a stop the
    // allowance is given back and the result is false. `held` tells whether it had to wait.
    bool wait(int64_t position, int64_t bytes, const std::function<bool()>& stop, bool* held = nullptr);
    // take() and wait() in one.
    bool acquire(int64_t bytes, const std::function<bool()>& stop, bool* held = nullptr);
    // Gives back an allowance that will not be used (its bytes never moved).
    void giveBack(int64_t bytes);
    // Wakes every waiting transfer to look at the clock again (a fake clock moved on).
    void wake();

    Counters counters() const;

private:
    void refillLocked(int64_t now);
    double burstLocked() const;

    Clock m_clock;
    std::atomic<int64_t> m_rate{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int64_t m_taken = 0;
    double m_credit = 0;  // may run ahead of m_taken by the burst only
    int64_t m_lastNs = 0;
    int64_t m_released = 0;
    int64_t m_holds = 0;
    int64_t m_waiting = 0;
};

// The process's limiters (never destroyed: a transfer may still run while the process exits).
Limiter& upload();
Limiter& download();

// The time source of the process's limiters (null: the steady clock). A test seam.
using ClockFunc = int64_t (*)();
extern std::atomic<ClockFunc> s_pClock;

}  // namespace ratelimit
