// Digests of texts, whole files and file ranges, checked against known vectors and against
// the openssl command on generated files (on Windows, where the library uses the system's
// digests, against the OpenSSL library).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <openssl/evp.h>
#endif

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "drivenet/NetworkInterface.h"
#include "support/TempDir.h"

using testsupport::TempDir;

namespace {

#if defined(_WIN32)
// The OpenSSL library's MD5 of a file: lower-case hex, or Base64 of the raw digest.
std::string opensslMD5(const std::string& path, bool base64) {
    const std::string bytes = TempDir::readFile(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return "";
    if (base64) {
        unsigned char text[4 * EVP_MAX_MD_SIZE];
        const int n = EVP_EncodeBlock(text, digest, static_cast<int>(length));
        return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
    }
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}
#else
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The openssl command's MD5 of a file: lower-case hex, or Base64 of the raw digest.
std::string opensslMD5(const std::string& path, bool base64) {
    if (base64) return run("openssl dgst -md5 -binary '" + path + "' | openssl base64 -A");
    std::string line = run("openssl dgst -md5 -r '" + path + "'");
    return line.substr(0, line.find(' '));
}
#endif

const char* const kEmptyMD5 = "d41d8cd98f00b204e9800998ecf8427e";
const char* const kEmptyMD5Base64 = "1B2M2Y8AsgTpgAmY7PhCfg==";

}  // namespace

TEST(Digest, TextDigestsMatchKnownVectors) {
    struct Case {
        std::string text, md5, sha256;
    } cases[] = {
        {"", kEmptyMD5, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
         "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b",
         "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CNetworkInterface::getMD5(c.text), c.md5) << c.text;
        EXPECT_EQ(CNetworkInterface::getSHA256(c.text), c.sha256) << c.text;
    }
}

TEST(Digest, FileDigestsMatchOpenssl) {
    TempDir dir;
    // Sizes around 5120-byte chunks (the divided upload's granularity) and around the 64 KiB
    // read buffer.
    for (uint64_t size : {0ull, 1ull, 5119ull, 5120ull, 5121ull, 10240ull, 10241ull, 65535ull, 65536ull,
                          65537ull, 131073ull, 300000ull}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string path = dir.writeSizedFile("f" + std::to_string(size), size);
        for (bool base64 : {false, true}) {
            const std::string expected = opensslMD5(path, base64);
            ASSERT_EQ(expected.size(), base64 ? 24u : 32u) << "openssl gave '" << expected << "'";
            EXPECT_EQ(CNetworkInterface::getFileMD5(path, base64), expected);
            EXPECT_EQ(DataConvertor::wideToUtf8(
                          CNetworkInterface::getFileMD5(DataConvertor::utf8ToWide(path), base64)),
                      expected);
            // The range over the whole file gives the same digest.
            EXPECT_EQ(CNetworkInterface::getFileMD5(path, 0, static_cast<int64_t>(size) - 1, base64),
                      expected);
        }
    }
}

TEST(Digest, EmptyAndMissingFiles) {
    TempDir dir;
    const std::string empty = dir.writeFile("empty", "");
    EXPECT_EQ(CNetworkInterface::getFileMD5(empty, false), kEmptyMD5);
    EXPECT_EQ(CNetworkInterface::getFileMD5(empty, true), kEmptyMD5Base64);

    const std::string missing = dir.file("missing");
    const std::wstring wideMissing = DataConvertor::utf8ToWide(missing);
    for (bool base64 : {false, true}) {
        EXPECT_EQ(CNetworkInterface::getFileMD5(missing, base64), "");
        EXPECT_EQ(CNetworkInterface::getFileMD5(missing, 0, 100, base64), "");
        EXPECT_EQ(CNetworkInterface::getFileMD5(wideMissing, base64), L"");
        EXPECT_EQ(CNetworkInterface::getFileMD5(wideMissing, 0, 100, base64), L"");
        // A directory is not a file to digest.
        EXPECT_EQ(CNetworkInterface::getFileMD5(dir.path(), base64), "");
    }
}

TEST(Digest, RangesMatchOpensslOnTheSameBytes) {
    TempDir dir;
    const uint64_t size = 140000;
    const std::string path = dir.writeSizedFile("data", size);
    struct Case {
        int64_t first, last;
        uint64_t expectOffset, expectLength;  // the bytes the digest must cover
    } cases[] = {
        {0, 5119, 0, 5120},              // exactly one chunk
        {0, 5120, 0, 5121},              // one byte past a chunk
        {7, 5127, 7, 5121},              // unaligned start
        {100, 100, 100, 1},              // one byte
        {65535, 131072, 65535, 65538},   // across two read buffers, unaligned at both ends
        {135000, 999999, 135000, 5000},  // clipped to the end of the file
        {139999, 1 << 30, 139999, 1},    // the last byte only
        {140000, 150000, 0, 0},          // starts past the end: no bytes
        {500, 499, 0, 0},                // first > last: no bytes
        {600, 100, 0, 0},                // first far beyond last: no bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("range " + std::to_string(c.first) + ".." + std::to_string(c.last));
        const std::string part = dir.writeFile("part", TempDir::patternBytes(c.expectOffset, c.expectLength));
        for (bool base64 : {false, true}) {
            const std::string expected = opensslMD5(part, base64);
            EXPECT_EQ(CNetworkInterface::getFileMD5(path, c.first, c.last, base64), expected);
            EXPECT_EQ(CNetworkInterface::getFileMD5(DataConvertor::utf8ToWide(path), c.first, c.last, base64),
                      DataConvertor::utf8ToWide(expected));
        }
    }
}

TEST(Digest, NonAsciiPathsAndOffsetsBeyondFourGiB) {
    TempDir dir;
    const std::string path = dir.writeFile("r\xC3\xA9sum\xC3\xA9-\xF0\x9F\x98\x80.bin", "hello digest");
    EXPECT_EQ(CNetworkInterface::getFileMD5(path, false), CNetworkInterface::getMD5("hello digest"));
    EXPECT_EQ(CNetworkInterface::getFileMD5(DataConvertor::utf8ToWide(path), 6, 11, false),
              DataConvertor::utf8ToWide(CNetworkInterface::getMD5("digest")));

    // A sparse file past 4 GiB: a range near its end is read at its true 64-bit offset.
    const std::string big = dir.file("sparse");
    const int64_t fourGiB = INT64_C(1) << 32;
    {
        FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        std::error_code resized;
        std::filesystem::resize_file(std::filesystem::u8path(big), static_cast<uintmax_t>(fourGiB + 16),
                                     resized);
        if (resized) GTEST_SKIP() << "no sparse files here";
        f = std::fopen(big.c_str(), "r+b");
#if defined(_WIN32)
        ASSERT_EQ(_fseeki64(f, fourGiB + 8, SEEK_SET), 0);
#else
        ASSERT_EQ(fseeko(f, fourGiB + 8, SEEK_SET), 0);
#endif
        std::fwrite("TAILDATA", 1, 8, f);
        std::fclose(f);
    }
    EXPECT_EQ(CNetworkInterface::getFileMD5(big, fourGiB + 8, fourGiB + 100, false),
              CNetworkInterface::getMD5("TAILDATA"));
    EXPECT_EQ(CNetworkInterface::getFileMD5(big, fourGiB, fourGiB + 7, false),
              CNetworkInterface::getMD5(std::string(8, '\0')));
}
