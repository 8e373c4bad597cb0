/*
 * Implements the shared token buckets. take() adds bytes to the end of the queue and returns that
 * new end as the caller's position. refillLocked() grows the credit with the clock time elapsed,
 * and wait() sleeps on the condition variable until the credit reaches the position. Every member
 * except the rate is read and written under m_mutex. setRate, giveBack and wake notify sleepers so
 * they recompute against the clock at once. The two process limiters read time through
 * processClock, which looks at the test seam on every call.
 */
#include "core/RateLimit.h"

#include <algorithm>
#include <chrono>

namespace ratelimit {

// Null selects the steady clock; it is loaded on each clock read, so a test can swap it at any
// time.
std::atomic<ClockFunc> s_pClock{nullptr};

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

int64_t processClock() {
    ClockFunc seam = s_pClock.load();
    return seam ? seam() : steadyNs();
}

}  // namespace

Limiter::Limiter(Clock clock) : m_clock(std::move(clock)) {}

double Limiter::burstLocked() const {
    // An idle limiter lets a twentieth of a second's worth through at once.
    return static_cast<double>(m_rate.load(std::memory_order_relaxed)) / 20.0;
}

void Limiter::refillLocked(int64_t now) {
    const int64_t rate = m_rate.load(std::memory_order_relaxed);
    // With no limit, the credit is frozen; setRate resets it when a limit returns.
    if (rate <= 0) return;
    // A clock that stands still or steps back adds nothing, and m_lastNs only moves forward.
    // Example: 1,000,000 B/s over 2 ms adds 2000 bytes.
    if (now > m_lastNs) {
        m_credit += static_cast<double>(rate) * static_cast<double>(now - m_lastNs) / 1e9;
        m_lastNs = now;
    }
    // Idle time cannot bank more than the burst past the queue's end. At 1,000,000 B/s with 0
    // bytes taken, the cap is 50,000.
    m_credit = std::min(m_credit, static_cast<double>(m_taken) + burstLocked());
}

void Limiter::setRate(int64_t bytesPerSecond) {
    const int64_t rate = std::max<int64_t>(bytesPerSecond, 0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int64_t now = m_clock();
        const int64_t old = m_rate.load(std::memory_order_relaxed);
        if (old > 0) refillLocked(now);  // the credit up to now accrues at the old limit
        // Entering or leaving unlimited mode marks every position up to m_taken as covered, so old
        // debt never delays new waits.
        if (old <= 0 || rate <= 0) {
            // No debt carries over a spell without a limit: every allowance taken is covered.
            m_credit = static_cast<double>(m_taken);
            m_lastNs = now;
        }
        m_rate.store(rate, std::memory_order_relaxed);
    }
    m_wake.notify_all();
}

int64_t Limiter::take(int64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Position 0 is what wait() treats as covered at once.
    if (m_rate.load(std::memory_order_relaxed) <= 0 || bytes <= 0) return 0;
    // The refill is capped against the old end before this allowance extends it. An idle limiter
    // at 1,000,000 B/s lets a 30,000-byte take through without waiting.
    refillLocked(m_clock());
    m_taken += bytes;
    return m_taken;
}

bool Limiter::covered(int64_t position) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (position <= 0 || m_rate.load(std::memory_order_relaxed) <= 0) return true;
    refillLocked(m_clock());
    return m_credit >= static_cast<double>(position);
}

bool Limiter::wait(int64_t position, int64_t bytes, const std::function<bool()>& stop, bool* held) {
    if (position <= 0) return true;  // taken without a limit
    std::unique_lock<std::mutex> lock(m_mutex);
    bool waited = false;
    bool ok = true;
    // The rate is reread on each pass, so a setRate that lifts the limit ends the wait on the next
    // wake.
    for (;;) {
        const int64_t rate = m_rate.load(std::memory_order_relaxed);
        if (rate <= 0) break;
        refillLocked(m_clock());
        const double missing = static_cast<double>(position) - m_credit;
        if (missing <= 0) break;
        // Stop is asked only while something is still missing, so an allowance already covered is
        // kept and counted as released.
        if (stop && stop()) {
            m_credit =
                std::min(m_credit + static_cast<double>(bytes), static_cast<double>(m_taken) + burstLocked());
            ok = false;
            break;
        }
        // holds counts calls, not sleeps: one wait with many slices adds 1.
        if (!waited) {
            waited = true;
            ++m_holds;
            ++m_waiting;
        }
        const double needNs = missing / static_cast<double>(rate) * 1e9;
        // The sleep is the time the missing credit needs, clamped to [1 µs, kSliceNs]. Missing
        // 10,000 bytes at 1,000,000 B/s sleeps 10 ms; missing 1 MB sleeps 50 ms.
        const int64_t sliceNs = std::max<int64_t>(1000, std::min<double>(needNs, kSliceNs));
        m_wake.wait_for(lock, std::chrono::nanoseconds(sliceNs));
    }
    if (waited) --m_waiting;
    // This includes allowances freed because the limit was lifted mid-wait.
    if (ok) m_released += bytes;
    if (held) *held = waited;
    return ok;
}

bool Limiter::acquire(int64_t bytes, const std::function<bool()>& stop, bool* held) {
    // Cleared first, because wait() returns before touching it when the position is 0.
    if (held) *held = false;
    return wait(take(bytes), bytes, stop, held);
}

void Limiter::giveBack(int64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_rate.load(std::memory_order_relaxed) <= 0 || bytes <= 0) return;
        refillLocked(m_clock());
        m_credit =
            std::min(m_credit + static_cast<double>(bytes), static_cast<double>(m_taken) + burstLocked());
    }
    m_wake.notify_all();
}

void Limiter::wake() { m_wake.notify_all(); }

Counters Limiter::counters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    Counters c;
    c.taken = m_taken;
    c.credited = static_cast<int64_t>(m_credit);
    c.released = m_released;
    c.holds = m_holds;
    c.waiting = m_waiting;
    return c;
}

Limiter& upload() {
    // Function-local statics are initialised once, even across threads; the heap object is never
    // deleted.
    static Limiter* limiter = new Limiter(&processClock);
    return *limiter;
}

Limiter& download() {
    static Limiter* limiter = new Limiter(&processClock);
    return *limiter;
}

}  // namespace ratelimit
