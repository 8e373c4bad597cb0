// Shared pieces of the engine and adaptor tests: a running reference service with every host
// kind pointed at it, hook reset, the retry pause seam, and small helpers to run events.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DriveSim.h"
#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "NetworkAdaptor/Request/HandlePool.h"
#include "NetworkUtils/NetworkStatusObserver.h"
#include "drivenet/drivenet.h"
#include "support/HostTable.h"
#include "support/LogCapture.h"
#include "support/RetryPauses.h"

namespace enginetest {

using testsupport::pointHostsAt;
using testsupport::RetryPauses;

inline void clearHooks() {
    CNetworkInterface::registerGetSID(nullptr);
    CNetworkInterface::registerGetAID(nullptr);
    CNetworkInterface::registerGetBID(nullptr);
    CNetworkInterface::registerGetUserAgent(nullptr);
    CNetworkInterface::registerGetProxyInfo(nullptr);
}

// Polls until pred() holds or the bound passes.
inline bool waitUntil(const std::function<bool()>& pred, int boundMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A failed attempt wakes the connectivity checker, which reads the host table while it
// probes. Waits until it is parked again, so the host table can be changed without a race.
inline bool settleObserver() {
    return waitUntil([] {
        return !CNetworkStatusObserver::isCheckerStarted() || CNetworkStatusObserver::isCheckerWaiting();
    });
}

// A gate a service handler waits at until the test opens it (bounded so nothing hangs).
// Copies share one state, so a handler holding a copy stays valid after the test's own gate
// is gone (the handler may still be leaving its wait when the test ends).
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->open = true;
        m_state->cv.notify_all();
    }
    // Called by the handler: marks the arrival, then waits for the test.
    void wait() const {
        m_state->arrived = true;
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_state->open; });
    }

    bool waitArrival() const {
        return waitUntil([this] { return m_state->arrived.load(); });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        std::atomic<bool> arrived{false};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A signed-in session of the service that the SID and AID hooks hand out.
struct Session {
    static std::string& sid() {
        static std::string s;
        return s;
    }
    static std::string& aid() {
        static std::string s;
        return s;
    }
    static void getSID(std::string& value) { value = sid(); }
    static void getAID(std::string& value) { value = aid(); }
    static void signIn(drivesim::Service& service) {
        sid() = service.createSession("user-1", &aid());
        CNetworkInterface::registerGetSID(&Session::getSID);
        CNetworkInterface::registerGetAID(&Session::getAID);
    }
};

// A new event of a kind, owned by the caller.
inline std::unique_ptr<ST_NETWORK_EVENT> makeEvent(int32_t kind, uint32_t retryCount = 1,
                                                   const char* id = "ev-1") {
    auto event = std::make_unique<ST_NETWORK_EVENT>();
    event->uEventID = id;
    event->NetEventType = static_cast<NetEventType>(kind);
    event->retryCount = retryCount;
    return event;
}

// A service on loopback with every host kind pointed at it, no hooks, the pause seam set to
// zero-length pauses, TLS settings at their defaults.
class ServiceFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CNetworkInterface::setServerType(SERVER_TYPE_DEV); }

    void SetUp() override {
        ASSERT_TRUE(service.start());
        pointHostsAt(service.hostUrlWithoutPort(), "127.0.0.1", service.port());
        clearHooks();
        CNetworkInterface::setCABundlePath("");
        CNetworkInterface::setTLSVerificationDisabled(false);
        RetryPauses::install();
    }

    void TearDown() override {
        // A failed attempt may have started the connectivity checker against a server the test
        // has stopped since (a RawServer); give it the live service to find before waiting.
        pointHostsAt(service.hostUrlWithoutPort(), "127.0.0.1", service.port());
        EXPECT_TRUE(settleObserver());
        // The service keeps an idle kept-alive connection open for a second before it lets its
        // worker go; closing the library's pooled connections first ends the test at once.
        handlepool::clear();
        service.stop();
        clearHooks();
        CHTTPRequest::s_pRetryPause = nullptr;
    }

    drivesim::Service service;
    testsupport::LogCapture log;
};

}  // namespace enginetest
