// The digests of CNetworkInterface: MD5 and SHA-256 of texts, MD5 of files and file ranges.
#include <algorithm>
#include <memory>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "drivenet/NetworkInterface.h"
#include "platform/Platform.h"

namespace {

// Files are read through one fixed buffer of this size: large enough that reading costs little
// next to the digest (a few thousand bytes per read would double the system time), small enough
// that memory use does not depend on the file.
const size_t kChunkSize = 64 * 1024;

std::string hex(const std::string& raw) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(raw.size() * 2);
    for (unsigned char b : raw) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0x0F]);
    }
    return text;
}

// Standard base64 with padding.
std::string base64(const std::string& raw) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve(4 * ((raw.size() + 2) / 3));
    size_t i = 0;
    for (; i + 3 <= raw.size(); i += 3) {
        const uint32_t v = (static_cast<uint32_t>(static_cast<unsigned char>(raw[i])) << 16) |
                           (static_cast<uint32_t>(static_cast<unsigned char>(raw[i + 1])) << 8) |
                           static_cast<unsigned char>(raw[i + 2]);
        text.push_back(kAlphabet[(v >> 18) & 63]);
        text.push_back(kAlphabet[(v >> 12) & 63]);
        text.push_back(kAlphabet[(v >> 6) & 63]);
        text.push_back(kAlphabet[v & 63]);
    }
    const size_t left = raw.size() - i;
    if (left > 0) {
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(raw[i])) << 16;
        if (left == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(raw[i + 1])) << 8;
        text.push_back(kAlphabet[(v >> 18) & 63]);
        text.push_back(kAlphabet[(v >> 12) & 63]);
        text.push_back(left == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

std::string textDigest(platform::DigestKind kind, const std::string& text) {
    platform::Digest digester(kind);
    digester.update(text.data(), text.size());
    return hex(digester.finish());
}

// MD5 of bytes [first, last] of the file (both included, last clipped to the file's end),
// read in chunks of at most kChunkSize bytes into one buffer. "" when the file cannot be
// opened; a short read ends the input there.
std::wstring fileRangeMD5(const std::wstring& path, int64_t first, int64_t last, bool wholeFile,
                          bool base64Form) {
    platform::ReadFile file;
    if (!file.open(DataConvertor::wideToUtf8(path))) return std::wstring();
    const int64_t length = file.size();
    if (wholeFile) {
        first = 0;
        last = length - 1;
    }
    first = std::max<int64_t>(first, 0);
    const int64_t effectiveLast = std::min(last, length - 1);

    platform::Digest digester(platform::DigestKind::MD5);
    std::unique_ptr<unsigned char[]> block(new unsigned char[kChunkSize]);
    unsigned char* buffer = block.get();
    for (int64_t offset = first; offset <= effectiveLast;) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(effectiveLast - offset + 1, kChunkSize));
        const long long n = file.readAt(offset, buffer, chunk);
        if (n <= 0) break;
        digester.update(buffer, static_cast<size_t>(n));
        offset += n;
    }
    file.close();
    const std::string raw = digester.finish();
    return DataConvertor::utf8ToWide(base64Form ? base64(raw) : hex(raw));
}

}  // namespace

std::string CNetworkInterface::getMD5(const std::string& text) {
    return textDigest(platform::DigestKind::MD5, text);
}

std::string CNetworkInterface::getSHA256(const std::string& text) {
    return textDigest(platform::DigestKind::SHA256, text);
}

std::wstring CNetworkInterface::getFileMD5(const std::wstring& path, bool base64Form) {
    return fileRangeMD5(path, 0, 0, true, base64Form);
}

std::wstring CNetworkInterface::getFileMD5(const std::wstring& path, int64_t first, int64_t last,
                                           bool base64Form) {
    return fileRangeMD5(path, first, last, false, base64Form);
}

std::string CNetworkInterface::getFileMD5(const std::string& path, bool base64Form) {
    return DataConvertor::wideToUtf8(getFileMD5(DataConvertor::utf8ToWide(path), base64Form));
}

std::string CNetworkInterface::getFileMD5(const std::string& path, int64_t first, int64_t last,
                                          bool base64Form) {
    return DataConvertor::wideToUtf8(getFileMD5(DataConvertor::utf8ToWide(path), first, last, base64Form));
}
