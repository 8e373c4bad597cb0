// CSocketAdaptor::connectSocket and CNetworkSocket against loopback servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetworkAdaptor/Socket/SocketAdaptor.h"
#include "NetworkUtils/NetworkStatusObserver.h"
#include "drivenet/NetworkInterface.h"
#include "drivenet/NetworkSocket.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"

using testsupport::LogCapture;
using testsupport::LoopbackServer;
using testsupport::waitFor;

namespace {

// Names the resolver rejects by itself, before any query leaves the machine.
const char* const kUnresolvable[] = {"bad..name", ""};

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Failures notify the observer, whose test must reach only loopback.
        ASSERT_TRUE(mainHost.started());
        // Pointing the main host at the fixture's CloseOnAccept server keeps the observer's
        // reachability test on loopback, and because that server accepts, the network stays
        // enabled (checked in ClosedPortFailsAndNotifiesTheObserver).
        CNetworkInterface::setHostURL(HOST_KIND_MAIN, "http://127.0.0.1");
        CNetworkInterface::setPort(PORT_KIND_DEFAULT, mainHost.port());
    }

    // The observer's checker holds a start-up reference while it tests: compare the count
    // only while it is parked (the main host is reachable, so it parks).
    static int quietStartupCount() {
        // Polls until the checker is either not running or parked; reading the count while it is
        // mid-test would include its own start-up reference and make before/after comparisons off
        // by one.
        EXPECT_TRUE(waitFor([] {
            return !CNetworkStatusObserver::isCheckerStarted() || CNetworkStatusObserver::isCheckerWaiting();
        }));
        return platform::socketStartupCount();
    }

    size_t observerReports() const {
        // Each observer notification logs one line matching both strings, so this count is the
        // number of failures reported so far in the test.
        return log.count("CNetworkStatusObserver::disableNetwork", "Is Connected ?");
    }

    // Receives until `expected` bytes arrived or the peer closed.
    static std::string receiveAll(CNetworkSocket& socket, size_t expected) {
        std::string got;
        std::vector<char> buffer(65537);
        while (got.size() < expected) {
            NetworkErrorType type = NETWORK_ERROR_NONE;
            std::string text;
            int64_t n = socket.recieve(buffer.data(), 65536, type, text);
            // Zero means the peer closed and a negative value means an error; either one ends the
            // loop, so the result can be shorter than `expected`.
            if (n <= 0) break;
            EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
            got.append(buffer.data(), static_cast<size_t>(n));
        }
        return got;
    }

    // Declared before mainHost, so it is constructed first and destroyed last, and it still
    // captures log lines while the server shuts down.
    LogCapture log;
    // Accepts each connection and closes it immediately.
    LoopbackServer mainHost{LoopbackServer::Mode::CloseOnAccept};
};

}  // namespace

TEST_F(SocketTest, RoundTripThroughAnEchoServer) {
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
        LoopbackServer echo(LoopbackServer::Mode::Echo, ipv6);
        // Only the IPv6 server may fail to start, because the host may lack IPv6; if the IPv4
        // server fails, the test stops.
        if (!echo.started()) {
            ASSERT_TRUE(ipv6);
            continue;
        }
        // Baseline taken while the checker is parked: connect must add exactly one start-up
        // reference, and close must return the count to this value.
        const int startups = quietStartupCount();
        CNetworkSocket socket;
        NetworkErrorType type = NETWORK_ERROR_NONE;
        // Sentinel value, so a successful connect is shown to leave the error text unchanged.
        std::string text = "untouched";
        socket.connect(echo.host(), echo.port(), type, text);
        ASSERT_EQ(type, NETWORK_ERROR_NONE) << text;
        EXPECT_EQ(text, "untouched");
        EXPECT_EQ(quietStartupCount(), startups + 1);

        socket.send("hello, echo", 11, type, text);
        EXPECT_EQ(type, NETWORK_ERROR_NONE);
        EXPECT_EQ(receiveAll(socket, 11), "hello, echo");

        // An empty C string sends nothing and is no error.
        socket.send("", 0, type, text);
        // A null buffer with a nonzero length must also leave the type at NONE and send nothing;
        // the zero report count and the echo's 11 received bytes confirm this.
        socket.send(nullptr, 5, type, text);
        EXPECT_EQ(type, NETWORK_ERROR_NONE);
        socket.close();
        EXPECT_EQ(quietStartupCount(), startups);
        EXPECT_EQ(observerReports(), 0u);
        EXPECT_EQ(echo.received(), "hello, echo");
    }
}

TEST_F(SocketTest, LargeBufferArrivesWhole) {
    LoopbackServer sink(LoopbackServer::Mode::Collect);
    ASSERT_TRUE(sink.started());
    // The data is 8 MiB, so it is likely to go out in several partial writes; only a send that
    // keeps writing until all bytes are gone passes.
    std::string data(8 * 1024 * 1024, '\0');
    // Because 7 and 26 share no factor, the letters cycle through all 26 values: for example i=4
    // gives 28%26=2, which is 'C'. A dropped or reordered chunk therefore breaks equality.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + (i * 7) % 26);
    {
        CNetworkSocket socket;
        NetworkErrorType type = NETWORK_ERROR_NONE;
        std::string text;
        socket.connect(sink.host(), sink.port(), type, text);
        ASSERT_EQ(type, NETWORK_ERROR_NONE) << text;
        socket.send(data.data(), static_cast<uint32_t>(data.size()), type, text);
        EXPECT_EQ(type, NETWORK_ERROR_NONE) << text;
    }  // the destructor closes
    // The sink collects bytes after the socket has closed, so the test polls instead of reading
    // its size once.
    EXPECT_TRUE(waitFor([&] { return sink.received().size() >= data.size(); }));
    // Compared with EXPECT_TRUE so that a failure prints only the byte count, not two 8 MiB
    // strings.
    EXPECT_TRUE(sink.received() == data) << "received " << sink.received().size() << " bytes";
}

TEST_F(SocketTest, UnresolvableNameFailsWithoutKeepingAStartupReference) {
    for (const char* host : kUnresolvable) {
        SCOPED_TRACE(host);
        const int startups = quietStartupCount();
        SocketHolder holder;
        NetworkErrorType type = NETWORK_ERROR_NONE;
        std::string text;
        // On a resolver failure connectSocket returns false, leaves the handle at 0 and has
        // already released its start-up reference, so the count is back at the baseline.
        EXPECT_FALSE(CSocketAdaptor::connectSocket(host, 80, &holder, type, text));
        EXPECT_EQ(type, NETWORK_ERROR_CONNECT);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(holder.handle, 0);
        EXPECT_EQ(quietStartupCount(), startups);

        CNetworkSocket socket;
        type = NETWORK_ERROR_NONE;
        const size_t reports = observerReports();
        socket.connect(host, 80, type, text);
        EXPECT_EQ(type, NETWORK_ERROR_CONNECT);
        // Through CNetworkSocket, the same failure adds exactly one observer report.
        EXPECT_EQ(observerReports(), reports + 1);
        socket.close();
        EXPECT_EQ(quietStartupCount(), startups);
    }
}

TEST_F(SocketTest, ClosedPortFailsAndNotifiesTheObserver) {
    // The server is started and then stopped to obtain a loopback port with no listener behind it.
    LoopbackServer closed;
    ASSERT_TRUE(closed.started());
    const uint16_t port = closed.port();
    closed.stop();

    const int startups = quietStartupCount();
    SocketHolder holder;
    NetworkErrorType type = NETWORK_ERROR_NONE;
    std::string text;
    // A refused connection still returns true, with the error set and no handle. The start-up
    // reference is kept, so the caller must release it with socketCleanup.
    EXPECT_TRUE(CSocketAdaptor::connectSocket("127.0.0.1", port, &holder, type, text));
    EXPECT_EQ(type, NETWORK_ERROR_CONNECT);
    EXPECT_EQ(text, "Connection refused");
    EXPECT_EQ(holder.handle, 0);
    platform::socketCleanup();  // the caller releases the reference when the result is true
    EXPECT_EQ(quietStartupCount(), startups);

    CNetworkSocket socket;
    type = NETWORK_ERROR_NONE;
    text.clear();
    // "localhost" resolves to the same stopped port and gives the same refusal text.
    socket.connect("localhost", port, type, text);
    EXPECT_EQ(type, NETWORK_ERROR_CONNECT);
    EXPECT_EQ(text, "Connection refused");
    EXPECT_EQ(observerReports(), 1u) << log.dump();
    // The observer tested the (reachable) main host and keeps the network enabled.
    EXPECT_FALSE(CNetworkInterface::isDisableNetwork());

    // Sending or receiving without a connection fails and notifies too.
    type = NETWORK_ERROR_NONE;
    socket.send("x", 1, type, text);
    EXPECT_EQ(type, NETWORK_ERROR_SEND);
    type = NETWORK_ERROR_NONE;
    char buffer[4] = {'z', 'z', 'z', 'z'};
    // Without a connection, recieve returns -1 and still writes '\0' into buffer[0].
    EXPECT_EQ(socket.recieve(buffer, 3, type, text), -1);
    EXPECT_EQ(type, NETWORK_ERROR_RECEIVE);
    EXPECT_EQ(buffer[0], '\0');
    // One report each for the failed connect, send and receive.
    EXPECT_EQ(observerReports(), 3u);
    socket.close();
    EXPECT_EQ(quietStartupCount(), startups);
}

TEST_F(SocketTest, SendNotifiesWhenTheErrorWasAlreadySet) {
    LoopbackServer echo;
    CNetworkSocket socket;
    NetworkErrorType type = NETWORK_ERROR_NONE;
    std::string text;
    socket.connect(echo.host(), echo.port(), type, text);
    ASSERT_EQ(type, NETWORK_ERROR_NONE);
    type = NETWORK_ERROR_SEND;  // left over from an earlier call
    // Nothing is sent and nothing fails, yet a report follows, because the notification depends on
    // the type value after the call, which still holds the earlier SEND error.
    socket.send("", 0, type, text);
    EXPECT_EQ(observerReports(), 1u);
}

TEST_F(SocketTest, ReceiveAfterThePeerClosesReturnsZeroAndAnEmptyString) {
    LoopbackServer closer(LoopbackServer::Mode::CloseOnAccept);
    ASSERT_TRUE(closer.started());
    CNetworkSocket socket;
    NetworkErrorType type = NETWORK_ERROR_NONE;
    std::string text;
    socket.connect(closer.host(), closer.port(), type, text);
    ASSERT_EQ(type, NETWORK_ERROR_NONE);
    char buffer[16];
    std::fill(buffer, buffer + sizeof buffer, 'q');
    // Only 15 of the 16 bytes are offered, so the terminator always fits. When the peer has
    // closed, recieve returns 0 with no error, and buffer[0] becomes '\0'.
    EXPECT_EQ(socket.recieve(buffer, 15, type, text), 0);
    EXPECT_EQ(type, NETWORK_ERROR_NONE);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(observerReports(), 0u);
}

TEST_F(SocketTest, CloseTwiceReleasesOnceAndReconnectReplacesTheConnection) {
    LoopbackServer echo;
    const int startups = quietStartupCount();
    {
        CNetworkSocket socket;
        NetworkErrorType type = NETWORK_ERROR_NONE;
        std::string text;
        socket.connect(echo.host(), echo.port(), type, text);
        ASSERT_EQ(type, NETWORK_ERROR_NONE);
        // A second connect does not leak the first connection or its reference.
        socket.connect(echo.host(), echo.port(), type, text);
        ASSERT_EQ(type, NETWORK_ERROR_NONE);
        // Still only one reference above the baseline, so the second connect released the first
        // connection's reference.
        EXPECT_EQ(quietStartupCount(), startups + 1);
        socket.send("again", 5, type, text);
        EXPECT_EQ(receiveAll(socket, 5), "again");
        socket.close();
        EXPECT_EQ(quietStartupCount(), startups);
        // A second close releases nothing; the count would otherwise fall below the baseline.
        socket.close();
        EXPECT_EQ(quietStartupCount(), startups);
        // Using a closed socket is an error, not a write to some other descriptor.
        socket.send("x", 1, type, text);
        EXPECT_EQ(type, NETWORK_ERROR_SEND);
    }  // the destructor after close releases nothing more
    EXPECT_EQ(quietStartupCount(), startups);
    {
        CNetworkSocket socket;
        NetworkErrorType type = NETWORK_ERROR_NONE;
        std::string text;
        // The result is not checked here; the test only expects one added reference, which the
        // destructor must release on its own.
        socket.connect(echo.host(), echo.port(), type, text);
        EXPECT_EQ(quietStartupCount(), startups + 1);
    }  // the destructor alone closes and releases
    EXPECT_EQ(quietStartupCount(), startups);
}
