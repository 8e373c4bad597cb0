// The library-wide connectivity flag and the checker thread that clears it again once the
// main host can be reached.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

class CNetworkStatusObserver {
public:
    // Reports a failure: tests the main host at once and starts or wakes the checker. The test
    // is bounded (probeTimeoutMs) and runs without the observer's lock; reports that arrive
    // while one test runs wait for its result instead of testing again. A caller that passes
    // `abandon` stops testing or waiting as soon as it turns true (the flag then keeps its value).
    static void disableNetwork(const std::atomic<bool>* abandon = nullptr);
    // Ends the observer for good; the checker leaves its loop and is never restarted.
    static void finishNetwork();
    // Parks the checker until woken (called by the checker only).
    static void sleepChecker();
    // Wakes the parked checker; the caller holds m_oObserverMutex.
    static void wakeChecker();

    static bool isDisableNetwork() { return m_bIsDisableNetwork.load(); }
    // Whether the checker thread was started, and whether it is parked right now.
    static bool isCheckerStarted();
    static bool isCheckerWaiting();
    // Whether the checker's loop is running (false again once it has ended).
    static bool isCheckerRunning() { return m_bIsCheckerRunning.load(); }
    // Whether a report's test is running right now, and how many reports have tested so far.
    static bool isProbing();
    static size_t reportProbeCount() { return m_nReportProbes.load(); }

    // How long one connection test may take, in milliseconds (a host that drops connection
    // attempts would otherwise hold a test for minutes).
    static constexpr int kDefaultProbeTimeoutMs = 3000;
    static void setProbeTimeoutMs(int ms) { m_nProbeTimeoutMs.store(ms); }

    static std::atomic<bool> m_bIsDisableNetwork;
    static std::atomic<bool> m_bIsFinishing;

private:
    static std::atomic<bool> m_bIsCheckerRunning;
    static std::atomic<int> m_nProbeTimeoutMs;
    static std::atomic<size_t> m_nReportProbes;

    // One connection test; *abandoned tells whether it gave up because abandon turned true.
    static bool checkConnection(const std::atomic<bool>* abandon, bool* abandoned);
    static void runChecker();

    // Guarded by m_oObserverMutex.
    static bool m_bIsSleepingChecker;  // set when the checker first parks; never cleared
    static bool m_bIsWaiting;          // the checker is parked and not yet woken
    static bool m_bWakePending;        // a wake that the checker has not consumed yet
    static bool m_bIsProbing;          // a report's test is running
    static bool m_bIsCheckerStarted;   // the checker thread was started (never cleared)
    // The checker's thread, owned here: finishNetwork detaches it, and so does the process's exit
    // when it still runs then (it only touches the never-destroyed members below).
    struct CheckerThread {
        std::thread thread;
        ~CheckerThread() {
            if (thread.joinable()) thread.detach();
        }
    };
    static CheckerThread m_oObserveThread;
    // Never destroyed: the detached checker may still use them while the process exits.
    static std::mutex& m_oObserverMutex;
    static std::condition_variable& m_oCheckerCondition;
    static std::condition_variable& m_oProbeCondition;  // a report's test has ended
};
