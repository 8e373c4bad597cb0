/*
 * Keeps the process-wide "network disabled" flag. A failure report runs one bounded connection
 * test of the main host outside the lock, sets the flag from the result, then starts the checker
 * thread or wakes it. The checker loops: after a successful test it clears the flag and parks in
 * sleepChecker until woken; after a failed one it retries in 100 ms. The bookkeeping flags live
 * under m_oObserverMutex. Once finishNetwork sets m_bIsFinishing, reports stop testing and the
 * checker leaves its loop.
 */
#include "NetworkUtils/NetworkStatusObserver.h"

#include <chrono>
#include <string>
#include <system_error>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Socket/SocketAdaptor.h"
#include "core/NetLog.h"
#include "drivenet/NetworkInterface.h"
#include "platform/Platform.h"

namespace {
const char* const kFile = "NetworkUtils\\NetworkStatusObserver";
const char* yesNo(bool value) { return value ? "YES" : "NO"; }
}  // namespace

std::atomic<bool> CNetworkStatusObserver::m_bIsDisableNetwork{false};
std::atomic<bool> CNetworkStatusObserver::m_bIsFinishing{false};
std::atomic<bool> CNetworkStatusObserver::m_bIsCheckerRunning{false};
bool CNetworkStatusObserver::m_bIsSleepingChecker = false;
bool CNetworkStatusObserver::m_bIsWaiting = false;
bool CNetworkStatusObserver::m_bWakePending = false;
bool CNetworkStatusObserver::m_bIsProbing = false;
std::atomic<int> CNetworkStatusObserver::m_nProbeTimeoutMs{CNetworkStatusObserver::kDefaultProbeTimeoutMs};
std::atomic<size_t> CNetworkStatusObserver::m_nReportProbes{0};
bool CNetworkStatusObserver::m_bIsCheckerStarted = false;
CNetworkStatusObserver::CheckerThread CNetworkStatusObserver::m_oObserveThread;
std::mutex& CNetworkStatusObserver::m_oObserverMutex = *new std::mutex;
std::condition_variable& CNetworkStatusObserver::m_oCheckerCondition = *new std::condition_variable;
std::condition_variable& CNetworkStatusObserver::m_oProbeCondition = *new std::condition_variable;

bool CNetworkStatusObserver::checkConnection(const std::atomic<bool>* abandon, bool* abandoned) {
    std::string host = CNetworkInterface::getMainServerHostURL();
    // The scheme prefixes are removed so that connectSocket receives a bare host name.
    host = DataConvertor::replaceAll(host, "https://", "");
    host = DataConvertor::replaceAll(host, "http://", "");

    SocketHolder holder;
    NetworkErrorType errorType = NETWORK_ERROR_NONE;
    std::string errorText;
    const bool started =
        CSocketAdaptor::connectSocket(host, CNetworkInterface::getDefaultPort(), &holder, errorType,
                                      errorText, m_nProbeTimeoutMs.load(), abandon);
    const bool success = errorType == NETWORK_ERROR_NONE;
    // abandoned is true only when the test failed while the abandon flag was set; a success counts
    // even if abandon turned true meanwhile.
    if (abandoned) *abandoned = !success && abandon && abandon->load();
    // The connection is closed at once, since only reachability matters; socketCleanup balances
    // start-up whenever start-up happened.
    if (holder.handle > 0) {
        platform::socketClose(holder.handle);
        holder.handle = 0;
    }
    if (started) platform::socketCleanup();
    return success;
}

void CNetworkStatusObserver::disableNetwork(const std::atomic<bool>* abandon) {
    netLog(kFile, __LINE__, "CNetworkStatusObserver::disableNetwork", "Is Connected ? : %s",
           m_bIsDisableNetwork.load() ? "NO" : "YES");
    // This is a lock-free early exit: once the flag is down, the checker is the one responsible
    // for clearing it.
    if (m_bIsDisableNetwork.load()) return;

    std::unique_lock<std::mutex> lock(m_oObserverMutex);
    netLog(kFile, __LINE__, "CNetworkStatusObserver::disableNetwork",
           "m_bIsFinishing:%s, m_oObserveThread:%p, m_bIsSleepingChecker:%s", yesNo(m_bIsFinishing.load()),
           m_bIsCheckerStarted ? static_cast<void*>(&m_oObserveThread.thread) : nullptr,
           yesNo(m_bIsSleepingChecker));
    if (m_bIsFinishing.load()) return;
    if (m_bIsProbing) {
        // Another report is testing: its result answers this failure too.
        while (m_bIsProbing && !(abandon && abandon->load()))
            m_oProbeCondition.wait_for(lock, std::chrono::milliseconds(20));
        return;
    }
    // Another report may have found the host down while this one waited for the lock.
    if (m_bIsDisableNetwork.load()) return;

    // The test runs without the lock, so neither finishNetwork nor the checker waits for it.
    m_bIsProbing = true;
    // Counts report tests only, never the checker's tests.
    m_nReportProbes.fetch_add(1);
    lock.unlock();
    bool abandoned = false;
    bool reachable = false;
    try {
        reachable = checkConnection(abandon, &abandoned);
    } catch (...) {
        abandoned = true;  // the result is unknown; the checker tests again
    }
    lock.lock();
    m_bIsProbing = false;
    m_oProbeCondition.notify_all();
    if (m_bIsFinishing.load()) return;
    // An abandoned test leaves the flag as it was; a reachable host clears it.
    if (!abandoned) m_bIsDisableNetwork.store(!reachable);
    if (!m_bIsCheckerStarted) {
        // Set before the thread exists so the thread's own store of false at exit cannot be
        // overwritten afterwards. The checker starts at the first completed report test, even when
        // the host was reachable.
        m_bIsCheckerRunning.store(true);
        try {
            m_oObserveThread.thread = std::thread(&CNetworkStatusObserver::runChecker);
            m_bIsCheckerStarted = true;
        } catch (const std::exception&) {
            m_bIsCheckerRunning.store(false);  // tried again by the next report
        }
    } else {
        // Woken even when it is not parked yet: a checker between its test and its wait
        // then skips that wait and tests again instead of sleeping through the failure.
        wakeChecker();
    }
}

void CNetworkStatusObserver::runChecker() {
    while (!m_bIsFinishing.load()) {
        bool abandoned = false;
        // Passing m_bIsFinishing as the abandon flag lets finishNetwork cut a running test short.
        if (checkConnection(&m_bIsFinishing, &abandoned)) {
            m_bIsDisableNetwork.store(false);
            sleepChecker();
        } else {
            // After a failed test the checker polls every 100 ms and never parks, so the flag
            // stays set until a test succeeds.
            platform::sleepMillis(100);
        }
    }
    m_bIsCheckerRunning.store(false);
}

void CNetworkStatusObserver::sleepChecker() {
    netLog(kFile, __LINE__, "CNetworkStatusObserver::sleepChecker", "%s", "");
    std::unique_lock<std::mutex> lock(m_oObserverMutex);
    m_bIsSleepingChecker = true;
    // A pending wake is consumed without waiting, so a report made between the checker's test and
    // this lock is not lost.
    if (!m_bWakePending && !m_bIsFinishing.load()) {
        // One wait: any wake-up, spurious or not, sends the checker back to its test.
        m_bIsWaiting = true;
        m_oCheckerCondition.wait(lock);
        m_bIsWaiting = false;  // also after a spurious wake-up
    }
    m_bWakePending = false;
}

void CNetworkStatusObserver::wakeChecker() {
    netLog(kFile, __LINE__, "CNetworkStatusObserver::wakeChecker", "%s", "");
    // The caller holds the lock, so the pending flag and the notify cannot slip between the
    // checker's check and its wait.
    m_bWakePending = true;
    m_bIsWaiting = false;  // woken: no longer parked, even before it runs again
    m_oCheckerCondition.notify_all();
}

void CNetworkStatusObserver::finishNetwork() {
    netLog(kFile, __LINE__, "CNetworkStatusObserver::finishNetwork", "%s", "");
    std::lock_guard<std::mutex> lock(m_oObserverMutex);
    if (m_bIsCheckerStarted) {
        // Detaching rather than joining keeps finishNetwork from blocking on a test in progress.
        if (m_oObserveThread.thread.joinable()) m_oObserveThread.thread.detach();
        m_bIsFinishing.store(true);
        // A checker that has never parked is still testing and will see m_bIsFinishing through its
        // loop or its abandon flag.
        if (m_bIsSleepingChecker) wakeChecker();
    } else {
        m_bIsFinishing.store(true);
    }
}

bool CNetworkStatusObserver::isCheckerStarted() {
    std::lock_guard<std::mutex> lock(m_oObserverMutex);
    return m_bIsCheckerStarted;
}

bool CNetworkStatusObserver::isProbing() {
    std::lock_guard<std::mutex> lock(m_oObserverMutex);
    return m_bIsProbing;
}

bool CNetworkStatusObserver::isCheckerWaiting() {
    std::lock_guard<std::mutex> lock(m_oObserverMutex);
    return m_bIsWaiting;
}
