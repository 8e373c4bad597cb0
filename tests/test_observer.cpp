// The connectivity observer against a real listener on loopback. The observer is
// process-wide; ctest runs each test in a process of its own (finishing is final, so the
// finish-before-any-failure case has its own executable).
#include <gtest/gtest.h>

#include "NetworkUtils/NetworkStatusObserver.h"
#include "drivenet/NetworkInterface.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"

using testsupport::LogCapture;
using testsupport::LoopbackServer;
using testsupport::waitFor;

namespace {

class ObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.started());
        CNetworkInterface::setHostURL(HOST_KIND_MAIN, "http://127.0.0.1");
        CNetworkInterface::setPort(PORT_KIND_DEFAULT, server.port());
    }

    size_t testsRun() const { return log.count("CNetworkStatusObserver::disableNetwork", "m_bIsFinishing:"); }

    LogCapture log;
    LoopbackServer server{LoopbackServer::Mode::CloseOnAccept};
};

}  // namespace

TEST_F(ObserverTest, ReachableHostKeepsTheFlagFalseAndTheCheckerSleeps) {
    EXPECT_FALSE(CNetworkInterface::isDisableNetwork());
    CNetworkStatusObserver::disableNetwork();
    EXPECT_FALSE(CNetworkInterface::isDisableNetwork());
    EXPECT_EQ(log.count("CNetworkStatusObserver::disableNetwork", "Is Connected ? : YES"), 1u) << log.dump();
    ASSERT_EQ(testsRun(), 1u);
    EXPECT_NE(log.find("CNetworkStatusObserver::disableNetwork", "m_bIsFinishing:NO, m_oObserveThread:")[0]
                  .message.find("m_bIsSleepingChecker:NO"),
              std::string::npos);
    EXPECT_TRUE(CNetworkStatusObserver::isCheckerStarted());
    // The checker tests once itself, finds the host and parks.
    EXPECT_TRUE(waitFor([] { return CNetworkStatusObserver::isCheckerWaiting(); })) << log.dump();
    // (The listener accepts behind the kernel's back: wait for its count to catch up.)
    EXPECT_TRUE(waitFor([&] { return server.acceptedCount() >= 2u; }));
    EXPECT_FALSE(CNetworkInterface::isDisableNetwork());
    EXPECT_GE(log.count("CNetworkStatusObserver::sleepChecker"), 1u);

    // Another report while reachable tests again and wakes the checker, which parks again.
    const size_t accepted = server.acceptedCount();
    CNetworkStatusObserver::disableNetwork();
    EXPECT_FALSE(CNetworkInterface::isDisableNetwork());
    EXPECT_GE(log.count("CNetworkStatusObserver::wakeChecker"), 1u);
    EXPECT_TRUE(waitFor([&] { return server.acceptedCount() >= accepted + 2; }));
    EXPECT_TRUE(waitFor([] { return CNetworkStatusObserver::isCheckerWaiting(); }));
}

TEST_F(ObserverTest, ClosedPortSetsTheFlagAndReopeningClearsItAgain) {
    CNetworkStatusObserver::disableNetwork();
    ASSERT_TRUE(waitFor([] { return CNetworkStatusObserver::isCheckerWaiting(); }));

    // Several down/up cycles through the sleep and wake hand-off.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        server.stop();
        CNetworkStatusObserver::disableNetwork();
        EXPECT_TRUE(CNetworkInterface::isDisableNetwork());
        // While the flag is set a report only logs: no test, no wake.
        const size_t tests = testsRun();
        CNetworkStatusObserver::disableNetwork();
        EXPECT_EQ(testsRun(), tests);
        EXPECT_FALSE(log.find("CNetworkStatusObserver::disableNetwork", "Is Connected ? : NO").empty());
        // The woken checker keeps testing instead of parking.
        EXPECT_TRUE(waitFor([] { return !CNetworkStatusObserver::isCheckerWaiting(); }));
        EXPECT_TRUE(CNetworkInterface::isDisableNetwork());

        ASSERT_TRUE(server.start());
        EXPECT_TRUE(waitFor([] { return !CNetworkInterface::isDisableNetwork(); })) << "flag never cleared";
        EXPECT_TRUE(waitFor([] { return CNetworkStatusObserver::isCheckerWaiting(); }));
    }
}

TEST_F(ObserverTest, FirstReportWithTheHostDownStartsAPollingChecker) {
    server.stop();
    CNetworkStatusObserver::disableNetwork();
    EXPECT_TRUE(CNetworkInterface::isDisableNetwork());
    EXPECT_TRUE(CNetworkStatusObserver::isCheckerStarted());
    EXPECT_TRUE(CNetworkStatusObserver::isCheckerRunning());
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(waitFor([] { return !CNetworkInterface::isDisableNetwork(); }));
    EXPECT_TRUE(waitFor([] { return CNetworkStatusObserver::isCheckerWaiting(); }));
}

TEST_F(ObserverTest, MainHostIsTestedByBareNameWhateverItsScheme) {
    for (const char* main : {"https://127.0.0.1", "http://localhost", "localhost"}) {
        SCOPED_TRACE(main);
        CNetworkInterface::setHostURL(HOST_KIND_MAIN, main);
        const size_t accepted = server.acceptedCount();
        CNetworkStatusObserver::disableNetwork();
        EXPECT_FALSE(CNetworkInterface::isDisableNetwork());
        EXPECT_TRUE(waitFor([&] { return server.acceptedCount() > accepted; }));
    }
}

// Last in this file: finishing is final for the process.
TEST_F(ObserverTest, FinishEndsASleepingChecker) {
    CNetworkStatusObserver::disableNetwork();
    ASSERT_TRUE(waitFor([] { return CNetworkStatusObserver::isCheckerWaiting(); }));
    CNetworkInterface::finishNetwork();
    EXPECT_EQ(log.count("CNetworkStatusObserver::finishNetwork"), 1u);
    EXPECT_TRUE(waitFor([] { return !CNetworkStatusObserver::isCheckerRunning(); }));

    // Afterwards a report only logs; the flag keeps its value and nothing is tested.
    server.stop();
    CNetworkStatusObserver::disableNetwork();
    EXPECT_FALSE(CNetworkInterface::isDisableNetwork());
    EXPECT_FALSE(log.find("CNetworkStatusObserver::disableNetwork", "m_bIsFinishing:YES").empty());
    EXPECT_FALSE(CNetworkStatusObserver::isCheckerRunning());
}
