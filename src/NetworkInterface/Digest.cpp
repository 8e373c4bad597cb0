// The digests of CNetworkInterface: MD5 and SHA-256 of texts, MD5 of files and file ranges.
#include <openssl/evp.h>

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

// Each digest is fetched once and shared by every caller (fetched objects are thread-safe).
const EVP_MD* md5() {
    static const EVP_MD* md = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched ? fetched : EVP_md5();
    }();
    return md;
}

const EVP_MD* sha256() {
    static const EVP_MD* md = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return md;
}

struct ContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Feeds bytes to one digest computation.
class Digester {
public:
    explicit Digester(const EVP_MD* md) : m_pCtx(EVP_MD_CTX_new()) {
        m_bOk = m_pCtx && md && EVP_DigestInit_ex(m_pCtx.get(), md, nullptr) == 1;
    }
    void update(const void* data, size_t length) {
        if (m_bOk && length > 0) m_bOk = EVP_DigestUpdate(m_pCtx.get(), data, length) == 1;
    }
    // The raw digest; empty when the digest could not be computed.
    std::string finish() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!m_bOk || EVP_DigestFinal_ex(m_pCtx.get(), out, &length) != 1) return std::string();
        return std::string(reinterpret_cast<char*>(out), length);
    }

private:
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> m_pCtx;
    bool m_bOk = false;
};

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

std::string base64(const std::string& raw) {
    std::string text(4 * ((raw.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                        reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

std::string textDigest(const EVP_MD* md, const std::string& text) {
    Digester digester(md);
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

    Digester digester(md5());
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

std::string CNetworkInterface::getMD5(const std::string& text) { return textDigest(md5(), text); }

std::string CNetworkInterface::getSHA256(const std::string& text) { return textDigest(sha256(), text); }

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
