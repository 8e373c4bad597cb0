// The connectivity test against a main host that drops connection attempts (a loopback
// listener that never accepts, its backlog kept full, so further attempts get no answer at
// all): the test is bounded, a cancel ends it at once, and concurrent failures test once. The
// observer is process-wide; ctest runs each test in a process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "NetworkUtils/NetworkStatusObserver.h"
#include "drivenet/NetworkInterface.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Sockets.h"

using testsupport::kNoSocket;
using testsupport::socket_t;
using testsupport::waitFor;

namespace {

using Clock = std::chrono::steady_clock;

socket_t loopbackSocket(sockaddr_in& address) {
    address = sockaddr_in();
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return testsupport::openSocket(AF_INET);
}

// A listener that never accepts, with its backlog filled by connections of its own.
class DroppingListener {
public:
    DroppingListener() {
        sockaddr_in address;
        m_listen = loopbackSocket(address);
        socklen_t size = sizeof address;
        if (m_listen == kNoSocket ||
            ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 0) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Connect until an attempt stays unanswered: from then on the kernel drops new attempts.
        for (int i = 0; i < 16 && !m_full; ++i) {
            socket_t fd = loopbackSocket(address);
            address.sin_port = htons(m_port);
            testsupport::setNonBlocking(fd);
            int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            if (rc == 0 || (testsupport::lastSocketError() == EINPROGRESS &&
                            testsupport::pollSocket(fd, POLLOUT, 2000) == 1)) {
                m_fillers.push_back(fd);
            } else {
                testsupport::closeSocket(fd);
                m_full = true;
            }
        }
    }
    ~DroppingListener() {
        for (socket_t fd : m_fillers) testsupport::closeSocket(fd);
        testsupport::closeSocket(m_listen);
    }
    bool ready() const { return m_full; }
    uint16_t port() const { return m_port; }

private:
    socket_t m_listen = kNoSocket;
    uint16_t m_port = 0;
    bool m_full = false;
    std::vector<socket_t> m_fillers;
};

// A port on loopback where nothing listens (connection refused at once).
uint16_t closedPort() {
    sockaddr_in address;
    socket_t fd = loopbackSocket(address);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    testsupport::closeSocket(fd);
    return ntohs(address.sin_port);
}

// A request to a refusing port: its transfer fails at once (libcurl 7), which reports a
// network failure and so tests the main host.
class CRefusedRequest : public CHTTPRequest {
public:
    CRefusedRequest(ST_NETWORK_EVENT* event, uint16_t port) : CHTTPRequest(event), m_port(port) {}
    void makeURL(std::string& url) override { url = "http://127.0.0.1/status/1/get"; }
    uint16_t getPort() override { return m_port; }

private:
    uint16_t m_port;
};

// One event with its request, run on a thread of its own.
struct RunningEvent {
    explicit RunningEvent(uint16_t port, uint32_t retries = 1) : request(&event, port) {
        event.uEventID = "probe";
        event.retryCount = retries;
        start = Clock::now();
        thread = std::thread([this] {
            request.startRequest();
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            done = true;
        });
    }
    ~RunningEvent() {
        if (thread.joinable()) thread.join();
    }
    ST_NETWORK_EVENT event;
    CRefusedRequest request;
    Clock::time_point start;
    std::atomic<bool> done{false};
    std::atomic<double> seconds{0};
    std::thread thread;
};

// Far below the minutes a dropped connection attempt used to hold a failing event, far above
// what a bounded test takes on any machine.
constexpr int kGenerousBoundMs = 60000;

class ObserverProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.ready()) << "the listener's backlog could not be filled";
        ASSERT_FALSE(CNetworkInterface::isDisableNetwork()) << "run each test in a process of its own";
        CNetworkInterface::setHostURL(HOST_KIND_MAIN, "http://127.0.0.1");
        CNetworkInterface::setPort(PORT_KIND_DEFAULT, listener.port());
    }

    DroppingListener listener;
    uint16_t refused = closedPort();
    testsupport::LogCapture log;
};

TEST_F(ObserverProbeTest, AFailingEventEndsWithinTheProbeBound) {
    CNetworkStatusObserver::setProbeTimeoutMs(1000);
    RunningEvent run(refused);
    ASSERT_TRUE(waitFor([&] { return run.done.load(); }, kGenerousBoundMs)) << "the probe held the event";
    EXPECT_EQ(run.event.pSessionError->curlCode, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(CNetworkStatusObserver::reportProbeCount(), 1u);
    EXPECT_TRUE(CNetworkInterface::isDisableNetwork()) << "an unanswered attempt means the host is down";
    // Later failures while the host is down test nothing.
    RunningEvent again(refused);
    ASSERT_TRUE(waitFor([&] { return again.done.load(); }, kGenerousBoundMs));
    EXPECT_EQ(CNetworkStatusObserver::reportProbeCount(), 1u);
}

TEST_F(ObserverProbeTest, CancelEndsAnEventWhoseFailureIsBeingProbed) {
    // A bound far longer than the wait below: only the cancel can end the event in time.
    CNetworkStatusObserver::setProbeTimeoutMs(10 * kGenerousBoundMs);
    RunningEvent run(refused, 3);
    ASSERT_TRUE(waitFor([] { return CNetworkStatusObserver::isProbing(); }, kGenerousBoundMs)) << log.dump();
    run.request.cancel();
    ASSERT_TRUE(waitFor([&] { return run.done.load(); }, kGenerousBoundMs)) << "cancel waited for the probe";
    EXPECT_EQ(run.event.pSessionError->errorType, 9);
    EXPECT_EQ(run.event.retryCount, 2u) << "no further attempt after the cancel";
    EXPECT_FALSE(CNetworkInterface::isDisableNetwork()) << "an abandoned probe decides nothing";
    EXPECT_TRUE(waitFor([] { return !CNetworkStatusObserver::isProbing(); }));
}

TEST_F(ObserverProbeTest, ConcurrentFailuresProbeOnceAndDoNotQueue) {
    CNetworkStatusObserver::setProbeTimeoutMs(3000);
    std::vector<std::unique_ptr<RunningEvent>> runs;
    for (int i = 0; i < 3; ++i) runs.emplace_back(new RunningEvent(refused));
    for (auto& run : runs) {
        ASSERT_TRUE(waitFor([&] { return run->done.load(); }, kGenerousBoundMs))
            << "events queued on the probe";
        EXPECT_EQ(run->event.pSessionError->curlCode, CURLE_COULDNT_CONNECT);
    }
    EXPECT_EQ(CNetworkStatusObserver::reportProbeCount(), 1u) << "one probe answers concurrent failures";
    EXPECT_TRUE(CNetworkInterface::isDisableNetwork());
}

TEST_F(ObserverProbeTest, FinishIsNotHeldUpByARunningProbe) {
    CNetworkStatusObserver::setProbeTimeoutMs(10 * kGenerousBoundMs);
    std::thread reporter([] { CNetworkStatusObserver::disableNetwork(); });
    ASSERT_TRUE(waitFor([] { return CNetworkStatusObserver::isProbing(); }, kGenerousBoundMs));
    std::atomic<bool> finished{false};
    std::thread finisher([&] {
        CNetworkInterface::finishNetwork();
        finished = true;
    });
    EXPECT_TRUE(waitFor([&] { return finished.load(); }, kGenerousBoundMs)) << "finish waited for the probe";
    finisher.join();
    // The probe itself keeps its bound; the report ends when it does (detached: the process
    // may end first).
    reporter.detach();
}

}  // namespace
