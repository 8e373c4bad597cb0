// The platform layer: sockets, text conversion, clock and local time, sleeps, UUIDs and
// file status.
#include <errno.h>
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drivenet/NetworkInterface.h"
#include "platform/Platform.h"
#include "support/LoopbackServer.h"
#include "support/Sockets.h"
#include "support/TempDir.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>
#endif

using testsupport::LoopbackServer;
using testsupport::TempDir;

namespace {

// Connects to host:port through the platform calls; the handle or -1.
platform::SocketHandle connectTo(const std::string& host, uint16_t port) {
    // Stream sockets of any address family are asked for, so the resolver may return an IPv4 or an
    // IPv6 loopback address, whichever the server's host name gives first.
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // A non-zero result means resolution failed and nothing was allocated, so the list need not be
    // freed on this path.
    if (platform::resolve(host, std::to_string(port), &hints, &list) != 0) return -1;
    // Only the first resolved address is tried; there is no fallback to later entries in the list.
    platform::SocketHandle handle = platform::socketCreate(list->ai_family, SOCK_STREAM, list->ai_protocol);
    // The layer never hands out 0 as a handle, so a positive value is the test for success; on a
    // failed connect the socket is closed so that only -1 reaches the caller.
    if (handle > 0 && platform::socketConnect(handle, list->ai_addr, list->ai_addrlen) != 0) {
        platform::socketClose(handle);
        handle = -1;
    }
    platform::freeResolved(list);
    return handle;
}

}  // namespace

TEST(PlatformSockets, StartupIsAReferenceCount) {
    // The count may already be non-zero because other code in the process holds the socket layer,
    // so every check is relative to this starting value.
    const int before = platform::socketStartupCount();
    EXPECT_EQ(platform::socketStartup(), 0);
    EXPECT_EQ(platform::socketStartup(), 0);
    EXPECT_EQ(platform::socketStartupCount(), before + 2);
    platform::socketCleanup();
    platform::socketCleanup();
    EXPECT_EQ(platform::socketStartupCount(), before);
    // The extra clean-up is only tried when the count started at zero, so it cannot take away a
    // reference that someone else holds.
    if (before == 0) {
        platform::socketCleanup();  // an extra clean-up never goes below zero
        EXPECT_EQ(platform::socketStartupCount(), 0);
    }
}

TEST(PlatformSockets, SendAndReceiveOverLoopback) {
    // IPv6 loopback may be missing on the host, so a server that fails to start is skipped for
    // IPv6; IPv4 must always start.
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
        // TCP may deliver the echo in several pieces, so receiving repeats until all four bytes
        // have arrived.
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
    // A receive result of 0, not -1, is how the orderly close by the peer shows up.
    EXPECT_EQ(platform::socketRecv(handle, buffer, sizeof buffer), 0);
    long long n = 0;
    // The first sends may still succeed while the data sits in the local buffer before the peer's
    // reset arrives, so up to 100 sends are tried, stopping at the first failure.
    for (int i = 0; i < 100 && n >= 0; ++i) n = platform::socketSend(handle, "x", 1);
    EXPECT_EQ(n, -1);
#if defined(_WIN32)
    // Winsock reports a connection the peer ended as reset or aborted.
    EXPECT_TRUE(platform::lastSocketError() == ECONNRESET || platform::lastSocketError() == ECONNABORTED)
        << platform::lastSocketError();
#else
    EXPECT_TRUE(platform::lastSocketError() == EPIPE || platform::lastSocketError() == ECONNRESET)
        << platform::lastSocketError();
#endif
    platform::socketClose(handle);

    server.stop();  // now nobody listens on the port
    EXPECT_EQ(connectTo("127.0.0.1", port), -1);
    // The refusal must be left in errno by the failed connect.
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_EQ(platform::errnoText(ECONNREFUSED), "Connection refused");

    addrinfo* list = nullptr;
    // With no hints given, resolving a name in the reserved .invalid domain must fail and leave
    // the output list null.
    EXPECT_NE(platform::resolve("no-such-host.invalid", "80", nullptr, &list), 0);
    EXPECT_EQ(list, nullptr);
}

#if defined(_WIN32)
// Windows has no descriptor numbers: a socket is a handle, never 0, which the layer hands out as
// it is.
TEST(PlatformSockets, NeverHandsOutDescriptorZero) {
    ASSERT_EQ(platform::socketStartup(), 0);
    platform::SocketHandle handle = platform::socketCreate(AF_INET, SOCK_STREAM, 0);
    EXPECT_GT(handle, 0);
    if (handle > 0) EXPECT_EQ(platform::socketClose(handle), 0);
    platform::socketCleanup();
}
#else
TEST(PlatformSockets, NeverHandsOutDescriptorZero) {
    // Run without standard input: the next descriptor would be 0.
    const int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    platform::SocketHandle handle = platform::socketCreate(AF_INET, SOCK_STREAM, 0);
    const int placeholder = ::open("/dev/null", O_RDONLY);  // whatever takes 0 now
    // The layer must have skipped descriptor 0 and handed out a positive one instead.
    EXPECT_GT(handle, 0);
    if (handle > 0) platform::socketClose(handle);
    ::dup2(saved, 0);
    ::close(saved);
    if (placeholder > 0) ::close(placeholder);
}
#endif

TEST(PlatformText, ConversionsHandleAstralAndMalformedInput) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";  // a, e-acute, euro, U+1F3B5
    const std::wstring wide = platform::utf8ToWide(text);
    // With a 2-byte wchar_t the last code point takes a surrogate pair, giving 5 units instead of
    // 4, so the exact size and value are only checked for 4-byte wchar_t.
    if (sizeof(wchar_t) == 4) {
        ASSERT_EQ(wide.size(), 4u);
        EXPECT_EQ(static_cast<uint32_t>(wide[3]), 0x1F3B5u);
    }
    EXPECT_EQ(platform::wideToUtf8(wide), text);
    // Each of the two bytes that cannot start a UTF-8 sequence comes back as its own three-byte
    // replacement sequence, so malformed input is neither dropped nor merged.
    EXPECT_EQ(platform::wideToUtf8(platform::utf8ToWide("x\xFE\xFFy")), "x\xEF\xBF\xBD\xEF\xBF\xBDy");
    EXPECT_EQ(platform::utf8ToWide(""), L"");
    EXPECT_EQ(platform::wideToUtf8(L""), "");
}

TEST(PlatformClock, ClocksSleepsAndLocalTime) {
    const int64_t wall = platform::wallClockMillis();
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) * 1000;
    // The wall clock must agree with time() to within 5 seconds.
    EXPECT_LE(std::llabs(wall - now), 5000);

    const int64_t start = platform::monotonicMillis();
    platform::sleepMillis(30);
    const int64_t end = platform::monotonicMillis();
    EXPECT_GE(end - start, 30);  // a sleep lasts at least as long as asked

    const time_t t = 1700000000;
    struct tm mine = {}, reference = {};
    // The layer's local-time conversion must match localtime_r field by field for the same
    // timestamp.
    ASSERT_TRUE(platform::localTime(t, &mine));
    ASSERT_NE(localtime_r(&t, &reference), nullptr);
    EXPECT_EQ(mine.tm_year, reference.tm_year);
    EXPECT_EQ(mine.tm_yday, reference.tm_yday);
    EXPECT_EQ(mine.tm_hour, reference.tm_hour);
    EXPECT_EQ(mine.tm_min, reference.tm_min);

    char buffer[80];
    // The process locale is recorded so the last check can show that formatting left it unchanged.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    ASSERT_GT(platform::formatTimeC(buffer, sizeof buffer, "%a %b %d %Y", &reference), 0u);
    char expected[80];
    strftime(expected, sizeof expected, "%a %b %d %Y", &reference);
    EXPECT_STREQ(buffer, expected);
    // A 4-byte buffer cannot hold the 10 characters plus terminator of a date such as 2023-11-04,
    // so the result is 0, as with strftime.
    EXPECT_EQ(platform::formatTimeC(buffer, 4, "%Y-%m-%d", &reference), 0u);  // does not fit
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);
}

TEST(PlatformIdentifiers, UUIDVersionFour) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string uuid;
        ASSERT_TRUE(platform::makeUUIDv4(uuid));
        // The UUID comes without dashes, so in the dashed layout 8-4-4-4-12 the version digit sits
        // at index 8+4=12 and the variant digit at 8+4+4=16.
        ASSERT_EQ(uuid.size(), 32u);
        ASSERT_EQ(uuid.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(uuid[12], '4');
        EXPECT_NE(std::string("89ab").find(uuid[16]), std::string::npos);
        // A repeat within 1000 draws fails the insert and so the test.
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
    // The wide-string overload must also find the directory and report it as one.
    ASSERT_TRUE(platform::fileStatus(platform::utf8ToWide(dir.path()), status));
    EXPECT_TRUE(status.isDirectory);
    // errno is cleared first so that ENOENT afterwards can only have come from fileStatus.
    errno = 0;
    EXPECT_FALSE(platform::fileStatus(dir.file("missing"), status));
    EXPECT_EQ(errno, ENOENT);

    // Sizes past 4 GiB (a sparse file).
    const std::string big = dir.writeFile("big", "");
    // 5 GiB + 3 is 5368709123 bytes; a 32-bit size would wrap it to 1073741827, so an exact match
    // proves 64-bit sizes are reported.
    const int64_t size = (INT64_C(5) << 30) + 3;
    std::error_code resized;
    std::filesystem::resize_file(std::filesystem::u8path(big), static_cast<uintmax_t>(size), resized);
    // Where the file system cannot resize the file this way, the check is skipped rather than
    // failed.
    if (!resized) {
        ASSERT_TRUE(platform::fileStatus(big, status));
        EXPECT_EQ(status.size, size);
    }

    platform::ReadFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(file.size(), 7000);
    char buffer[10];
    // Asking for 10 bytes at offset 6995 of a 7000-byte file gives a short read of 7000-6995=5
    // bytes.
    ASSERT_EQ(file.readAt(6995, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), TempDir::patternBytes(6995, 5));
    // Reading at the end of the file gives 0, and reading after close gives -1, so end of file and
    // error can be told apart.
    EXPECT_EQ(file.readAt(7000, buffer, sizeof buffer), 0);
    file.close();
    EXPECT_EQ(file.readAt(0, buffer, 1), -1);
    // Opening a directory must fail, just as opening a missing path does.
    EXPECT_FALSE(file.open(dir.path()));
    EXPECT_FALSE(file.open(dir.file("missing")));
}

// A name beyond ASCII (UTF-8, as the library takes every path): the file is created, found, read
// and digested under exactly that name. On Windows this goes through the wide calls; the narrow C
// runtime would read the bytes in the ANSI code page and create another name.
TEST(PlatformFiles, NamesBeyondAsciiAreKeptAsGiven) {
    TempDir dir;
    const std::string leaf =
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5.txt";  // e-acute t e-acute, euro, U+1F3B5
    const std::string name = dir.file(leaf);
    platform::WriteFile out;
    ASSERT_TRUE(out.create(name)) << platform::errnoText(errno);
    ASSERT_TRUE(out.write("abc", 3));
    ASSERT_TRUE(out.close());

    std::vector<std::string> listed;
    // The listing goes through std::filesystem rather than the platform layer, so it independently
    // confirms that the name on disk has exactly the given bytes.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir.path())))
        listed.push_back(entry.path().filename().u8string());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], leaf);

    platform::FileStatus status;
    ASSERT_TRUE(platform::fileStatus(name, status));
    EXPECT_EQ(status.size, 3);
    platform::ReadFile in;
    ASSERT_TRUE(in.open(name));
    char buffer[8];
    ASSERT_EQ(in.readAt(0, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // The narrow and wide overloads must give the same digest of the 3-byte content, each in its
    // own string type.
    EXPECT_EQ(CNetworkInterface::getFileMD5(name, false), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CNetworkInterface::getFileMD5(platform::utf8ToWide(name), false),
              L"900150983cd24fb0d6963f7d28e17f72");
}

// The system's digests (OpenSSL on POSIX, BCrypt on Windows) against known vectors, whole and fed
// in pieces; a digest is finished once.
TEST(PlatformDigests, KnownVectorsWholeAndInPieces) {
    struct Row {
        platform::DigestKind kind;
        std::vector<std::string> pieces;
        const char* hex;
    };
    // An empty piece list digests no input at all, and the empty middle piece in the split rows
    // must leave the state unchanged.
    const Row rows[] = {
        {platform::DigestKind::MD5, {}, "d41d8cd98f00b204e9800998ecf8427e"},
        {platform::DigestKind::MD5, {"abc"}, "900150983cd24fb0d6963f7d28e17f72"},
        {platform::DigestKind::MD5, {"a", "", "bc"}, "900150983cd24fb0d6963f7d28e17f72"},
        {platform::DigestKind::SHA256,
         {},
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {platform::DigestKind::SHA256,
         {"abc"},
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {platform::DigestKind::SHA256,
         {"ab", "c"},
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Row& row : rows) {
        platform::Digest digest(row.kind);
        for (const std::string& piece : row.pieces) digest.update(piece.data(), piece.size());
        const std::string raw = digest.finish();
        std::string hex;
        for (unsigned char c : raw) {
            // Each raw byte becomes two hex digits, the high nibble first; for example the byte
            // 0xd4 becomes "d" then "4".
            hex += "0123456789abcdef"[c >> 4];
            hex += "0123456789abcdef"[c & 15];
        }
        EXPECT_EQ(hex, row.hex);
        // After the first finish the digest is spent, so asking again yields an empty string.
        EXPECT_EQ(digest.finish(), "") << "a second finish gives nothing";
    }
}

// The texts of the errors sockets and files report are the same on every system.
TEST(PlatformErrors, TextsOfErrnoValues) {
    const std::pair<int, const char*> rows[] = {
        {ECONNREFUSED, "Connection refused"},  {ECONNRESET, "Connection reset by peer"},
        {ETIMEDOUT, "Connection timed out"},   {EHOSTUNREACH, "No route to host"},
        {ENOENT, "No such file or directory"},
    };
    // The number is printed on failure to show which errno value gave the wrong text.
    for (const auto& row : rows) EXPECT_EQ(platform::errnoText(row.first), row.second) << row.first;
}

// Times are written in the classic "C" locale whatever the process's locale is.
TEST(PlatformClock, FormatTimeCFieldTable) {
    struct tm time = {};
    // tm_year counts from 1900 and tm_mon from 0, so 123 and 10 mean November 2023; tm_yday is
    // also zero-based, so 307 prints as %j 308.
    time.tm_year = 123;
    time.tm_mon = 10;
    time.tm_mday = 4;
    time.tm_hour = 7;
    time.tm_min = 5;
    time.tm_sec = 9;
    time.tm_wday = 6;
    time.tm_yday = 307;
    const std::pair<const char*, const char*> rows[] = {
        {"%a %A %b %B %p", "Sat Saturday Nov November AM"},
        {"%Y-%m-%d %H:%M:%S", "2023-11-04 07:05:09"},
        {"%j|%y|%I|%%", "308|23|07|%"},
    };
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // The locale named by the environment is switched on so that the "C" formatting is tested
    // under a locale that may differ from the classic one.
    std::setlocale(LC_ALL, "");
    for (const auto& row : rows) {
        char buffer[80];
        ASSERT_GT(platform::formatTimeC(buffer, sizeof buffer, row.first, &time), 0u) << row.first;
        EXPECT_STREQ(buffer, row.second) << row.first;
    }
    // The saved locale is put back so that later tests run under the locale they started with.
    std::setlocale(LC_ALL, locale.c_str());
}
