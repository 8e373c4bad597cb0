// POSIX: digests through OpenSSL's EVP interface.
#if !defined(_WIN32)

#include <openssl/evp.h>

#include "platform/Platform.h"

namespace platform {
namespace {

// Each digest is fetched once and shared by every caller (fetched objects are thread-safe).
const EVP_MD* md5() {
    static const EVP_MD* md = [] {
        // Fetches from OpenSSL's default library context. If the fetch fails, the built-in
        // EVP_md5() is used instead. The lambda runs once, and the fetched object is kept for the
        // life of the process.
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

}  // namespace

// ok turns false on any failed step. From then on, update does nothing and finish returns an empty
// string.
struct Digest::State {
    ~State() { EVP_MD_CTX_free(ctx); }
    EVP_MD_CTX* ctx = nullptr;
    bool ok = false;
};

Digest::Digest(DigestKind kind) : m_pState(new State) {
    const EVP_MD* md = kind == DigestKind::MD5 ? md5() : sha256();
    m_pState->ctx = EVP_MD_CTX_new();
    // ok requires a context, a digest and a successful init.
    m_pState->ok = m_pState->ctx && md && EVP_DigestInit_ex(m_pState->ctx, md, nullptr) == 1;
}

Digest::~Digest() = default;

void Digest::update(const void* data, size_t length) {
    // Zero-length input is skipped.
    if (m_pState->ok && length > 0) m_pState->ok = EVP_DigestUpdate(m_pState->ctx, data, length) == 1;
}

std::string Digest::finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // length is set to 16 for MD5 or 32 for SHA-256; EVP_MAX_MD_SIZE covers both.
    if (!m_pState->ok || EVP_DigestFinal_ex(m_pState->ctx, out, &length) != 1) return std::string();
    // Clearing ok makes a second finish return an empty string.
    m_pState->ok = false;
    return std::string(reinterpret_cast<char*>(out), length);
}

}  // namespace platform

#endif  // !_WIN32
