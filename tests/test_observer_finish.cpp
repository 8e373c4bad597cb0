// Finishing the observer before any failure was reported: no checker is ever started.
// (Finishing is final for the process, so this case has an executable of its own.)
#include <gtest/gtest.h>

#include "NetworkUtils/NetworkStatusObserver.h"
#include "drivenet/NetworkInterface.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"

using testsupport::LogCapture;
using testsupport::LoopbackServer;

TEST(ObserverFinish, FinishBeforeAnyFailureStartsNoThreadLater) {
    LoopbackServer server(LoopbackServer::Mode::CloseOnAccept);
    ASSERT_TRUE(server.started());
    CNetworkInterface::setHostURL(HOST_KIND_MAIN, "http://127.0.0.1");
    CNetworkInterface::setPort(PORT_KIND_DEFAULT, server.port());
    LogCapture log;

    // Without an earlier setServerType: "No", and libcurl is not released.
    CNetworkInterface::finishNetwork();
    EXPECT_EQ(log.count("CNetworkInterface::finishNetwork", "is initialized Curl? : No"), 1u) << log.dump();
    EXPECT_EQ(log.count("CNetworkStatusObserver::finishNetwork"), 1u);
    EXPECT_FALSE(CNetworkStatusObserver::isCheckerStarted());

    server.stop();  // the main host is now unreachable
    for (int i = 0; i < 3; ++i) CNetworkStatusObserver::disableNetwork();
    EXPECT_FALSE(CNetworkStatusObserver::isCheckerStarted());
    EXPECT_FALSE(CNetworkStatusObserver::isCheckerRunning());
    EXPECT_FALSE(CNetworkInterface::isDisableNetwork());  // no test ran
    EXPECT_EQ(log.count("CNetworkStatusObserver::disableNetwork", "m_bIsFinishing:YES"), 3u) << log.dump();
    EXPECT_EQ(server.acceptedCount(), 0u);

    // A later setServerType initialises libcurl again but the observer stays finished.
    CNetworkInterface::setServerType(SERVER_TYPE_GLOBAL);
    CNetworkInterface::setHostURL(HOST_KIND_MAIN, "http://127.0.0.1");
    CNetworkInterface::setPort(PORT_KIND_DEFAULT, server.port());
    CNetworkStatusObserver::disableNetwork();
    EXPECT_FALSE(CNetworkStatusObserver::isCheckerStarted());
    CNetworkInterface::finishNetwork();
}
