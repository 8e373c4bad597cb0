// Windows: digests through the system's BCrypt interface (no OpenSSL in the library there).
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// windows.h first: the headers below need its types.
#include <windows.h>
// (after windows.h)
#include <bcrypt.h>

#include "platform/Platform.h"

namespace platform {
namespace {

// One provider per algorithm, opened once and shared (providers are thread-safe); null when the
// system refuses it, and every digest of that kind then fails.
BCRYPT_ALG_HANDLE provider(DigestKind kind) {
    static const BCRYPT_ALG_HANDLE md5 = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))
                   ? handle
                   : nullptr;
    }();
    static const BCRYPT_ALG_HANDLE sha256 = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))
                   ? handle
                   : nullptr;
    }();
    return kind == DigestKind::MD5 ? md5 : sha256;
}

}  // namespace

struct Digest::State {
    ~State() {
        if (hash) BCryptDestroyHash(hash);
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    ULONG length = 0;
    bool ok = false;
};

Digest::Digest(DigestKind kind) : m_pState(new State) {
    const BCRYPT_ALG_HANDLE algorithm = provider(kind);
    ULONG length = 0, written = 0;
    m_pState->ok =
        algorithm &&
        BCRYPT_SUCCESS(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                                         sizeof length, &written, 0)) &&
        BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &m_pState->hash, nullptr, 0, nullptr, 0, 0));
    m_pState->length = length;
}

Digest::~Digest() = default;

void Digest::update(const void* data, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (m_pState->ok && length > 0) {
        const ULONG n = static_cast<ULONG>(length < 0x40000000u ? length : 0x40000000u);
        m_pState->ok = BCRYPT_SUCCESS(BCryptHashData(m_pState->hash, const_cast<PUCHAR>(p), n, 0));
        p += n;
        length -= n;
    }
}

std::string Digest::finish() {
    if (!m_pState->ok || m_pState->length == 0 || m_pState->length > 64) return std::string();
    unsigned char out[64];
    m_pState->ok = false;
    if (!BCRYPT_SUCCESS(BCryptFinishHash(m_pState->hash, out, m_pState->length, 0))) return std::string();
    return std::string(reinterpret_cast<char*>(out), m_pState->length);
}

}  // namespace platform

#endif  // _WIN32
