// The library-wide connectivity flag and the checker thread that clears it again once the
// main host can be reached.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CNetworkStatusObserver {
public:
    // Reports a failure: tests the main host at once and starts or wakes the checker.
    static void disableNetwork();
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

    static std::atomic<bool> m_bIsDisableNetwork;
    static std::atomic<bool> m_bIsFinishing;

private:
    static std::atomic<bool> m_bIsCheckerRunning;

    static bool checkConnection();
    static void runChecker();

    // Guarded by m_oObserverMutex.
    static bool m_bIsSleepingChecker;  // set when the checker first parks; never cleared
    static bool m_bIsWaiting;          // the checker is parked and not yet woken
    static bool m_bWakePending;        // a wake that the checker has not consumed yet
    static std::thread* m_oObserveThread;
    // Never destroyed: the detached checker may still use them while the process exits.
    static std::mutex& m_oObserverMutex;
    static std::condition_variable& m_oCheckerCondition;
};
