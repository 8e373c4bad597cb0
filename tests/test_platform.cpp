// The platform layer: sockets, text conversion, clock and local time, sleeps, UUIDs and
// file status.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <ctime>
#include <set>
#include <string>

#include "platform/Platform.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

using testsupport::LoopbackServer;
using testsupport::TempDir;

namespace {

// Connects to host:port through the platform calls; the handle or -1.
platform::SocketHandle connectTo(const std::string& host, uint16_t port) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (platform::resolve(host, std::to_string(port), &hints, &list) != 0) return -1;
    platform::SocketHandle handle = platform::socketCreate(list->ai_family, SOCK_STREAM, list->ai_protocol);
    if (handle > 0 && platform::socketConnect(handle, list->ai_addr, list->ai_addrlen) != 0) {
        platform::socketClose(handle);
        handle = -1;
    }
    platform::freeResolved(list);
    return handle;
}

}  // namespace

TEST(PlatformSockets, StartupIsAReferenceCount) {
    const int before = platform::socketStartupCount();
    EXPECT_EQ(platform::socketStartup(), 0);
    EXPECT_EQ(platform::socketStartup(), 0);
    EXPECT_EQ(platform::socketStartupCount(), before + 2);
    platform::socketCleanup();
    platform::socketCleanup();
    EXPECT_EQ(platform::socketStartupCount(), before);
    if (before == 0) {
        platform::socketCleanup();  // an extra clean-up never goes below zero
        EXPECT_EQ(platform::socketStartupCount(), 0);
    }
}

TEST(PlatformSockets, SendAndReceiveOverLoopback) {
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
        LoopbackServer server(LoopbackServer::Mode::Echo, ipv6);
        if (!server.started()) {
            ASSERT_TRUE(ipv6) << "no IPv4 loopback";
            continue;
        }
        platform::SocketHandle handle = connectTo(server.host(), server.port());
        ASSERT_GT(handle, 0);
        EXPECT_EQ(platform::socketSend(handle, "ping", 4), 4);
        char buffer[16] = {0};
        std::string got;
        while (got.size() < 4) {
            long long n = platform::socketRecv(handle, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            got.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, "ping");
        EXPECT_EQ(platform::socketClose(handle), 0);
    }
}

TEST(PlatformSockets, FailuresReportErrnoWithoutSignals) {
    LoopbackServer server(LoopbackServer::Mode::CloseOnAccept);
    ASSERT_TRUE(server.started());
    const uint16_t port = server.port();
    platform::SocketHandle handle = connectTo("127.0.0.1", port);
    ASSERT_GT(handle, 0);
    // The server closes at once: receive sees the orderly close, then sending fails with
    // EPIPE or ECONNRESET instead of killing the process with SIGPIPE.
    char buffer[8];
    EXPECT_EQ(platform::socketRecv(handle, buffer, sizeof buffer), 0);
    long long n = 0;
    for (int i = 0; i < 100 && n >= 0; ++i) n = platform::socketSend(handle, "x", 1);
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(platform::lastSocketError() == EPIPE || platform::lastSocketError() == ECONNRESET)
        << platform::lastSocketError();
    platform::socketClose(handle);

    server.stop();  // now nobody listens on the port
    EXPECT_EQ(connectTo("127.0.0.1", port), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_EQ(platform::errnoText(ECONNREFUSED), "Connection refused");

    addrinfo* list = nullptr;
    EXPECT_NE(platform::resolve("no-such-host.invalid", "80", nullptr, &list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST(PlatformSockets, NeverHandsOutDescriptorZero) {
    // Run without standard input: the next descriptor would be 0.
    const int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    platform::SocketHandle handle = platform::socketCreate(AF_INET, SOCK_STREAM, 0);
    const int placeholder = ::open("/dev/null", O_RDONLY);  // whatever takes 0 now
    EXPECT_GT(handle, 0);
    if (handle > 0) platform::socketClose(handle);
    ::dup2(saved, 0);
    ::close(saved);
    if (placeholder > 0) ::close(placeholder);
}

TEST(PlatformText, ConversionsHandleAstralAndMalformedInput) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";  // a, e-acute, euro, U+1F3B5
    const std::wstring wide = platform::utf8ToWide(text);
    if (sizeof(wchar_t) == 4) {
        ASSERT_EQ(wide.size(), 4u);
        EXPECT_EQ(static_cast<uint32_t>(wide[3]), 0x1F3B5u);
    }
    EXPECT_EQ(platform::wideToUtf8(wide), text);
    EXPECT_EQ(platform::wideToUtf8(platform::utf8ToWide("x\xFE\xFFy")), "x\xEF\xBF\xBD\xEF\xBF\xBDy");
    EXPECT_EQ(platform::utf8ToWide(""), L"");
    EXPECT_EQ(platform::wideToUtf8(L""), "");
}

TEST(PlatformClock, ClocksSleepsAndLocalTime) {
    const int64_t wall = platform::wallClockMillis();
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) * 1000;
    EXPECT_LE(std::llabs(wall - now), 5000);

    const int64_t start = platform::monotonicMillis();
    platform::sleepMillis(30);
    const int64_t end = platform::monotonicMillis();
    EXPECT_GE(end - start, 30);  // a sleep lasts at least as long as asked

    const time_t t = 1700000000;
    struct tm mine = {}, reference = {};
    ASSERT_TRUE(platform::localTime(t, &mine));
    ASSERT_NE(localtime_r(&t, &reference), nullptr);
    EXPECT_EQ(mine.tm_year, reference.tm_year);
    EXPECT_EQ(mine.tm_yday, reference.tm_yday);
    EXPECT_EQ(mine.tm_hour, reference.tm_hour);
    EXPECT_EQ(mine.tm_min, reference.tm_min);

    char buffer[80];
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    ASSERT_GT(platform::formatTimeC(buffer, sizeof buffer, "%a %b %d %Y", &reference), 0u);
    char expected[80];
    strftime(expected, sizeof expected, "%a %b %d %Y", &reference);
    EXPECT_STREQ(buffer, expected);
    EXPECT_EQ(platform::formatTimeC(buffer, 4, "%Y-%m-%d", &reference), 0u);  // does not fit
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);
}

TEST(PlatformIdentifiers, UUIDVersionFour) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string uuid;
        ASSERT_TRUE(platform::makeUUIDv4(uuid));
        ASSERT_EQ(uuid.size(), 32u);
        ASSERT_EQ(uuid.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(uuid[12], '4');
        EXPECT_NE(std::string("89ab").find(uuid[16]), std::string::npos);
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

TEST(PlatformFiles, StatusAndReading) {
    TempDir dir;
    const std::string path = dir.writeSizedFile("f.bin", 7000);
    platform::FileStatus status;
    ASSERT_TRUE(platform::fileStatus(path, status));
    EXPECT_EQ(status.size, 7000);
    EXPECT_TRUE(status.isRegular);
    EXPECT_FALSE(status.isDirectory);
    ASSERT_TRUE(platform::fileStatus(platform::utf8ToWide(dir.path()), status));
    EXPECT_TRUE(status.isDirectory);
    errno = 0;
    EXPECT_FALSE(platform::fileStatus(dir.file("missing"), status));
    EXPECT_EQ(errno, ENOENT);

    // Sizes past 4 GiB (a sparse file).
    const std::string big = dir.writeFile("big", "");
    const int64_t size = (INT64_C(5) << 30) + 3;
    if (truncate(big.c_str(), size) == 0) {
        ASSERT_TRUE(platform::fileStatus(big, status));
        EXPECT_EQ(status.size, size);
    }

    platform::ReadFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(file.size(), 7000);
    char buffer[10];
    ASSERT_EQ(file.readAt(6995, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), TempDir::patternBytes(6995, 5));
    EXPECT_EQ(file.readAt(7000, buffer, sizeof buffer), 0);
    file.close();
    EXPECT_EQ(file.readAt(0, buffer, 1), -1);
    EXPECT_FALSE(file.open(dir.path()));
    EXPECT_FALSE(file.open(dir.file("missing")));
}
