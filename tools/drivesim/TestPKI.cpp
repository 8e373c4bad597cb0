// Throw-away certificates for tests and the demo: a certificate authority made on the spot and
// server certificates signed by it. Nothing here is ever checked in.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "DriveSim.h"
#include "HostSystem.h"

namespace drivesim {

namespace {

// Deleter for KeyPtr, so the key is freed by EVP_PKEY_free when its owner goes away, including on
// every early failure return in issue.
struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const { X509_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// A key pair and its certificate, filled together by issue; an Issued also serves as the issuer of
// later certificates, and its key signs them.
struct Issued {
    KeyPtr key;
    CertPtr cert;
};

// Takes the earliest code in OpenSSL's error queue and then clears the rest, so a later call does
// not report a stale error; with an empty queue only `what` comes back.
std::string opensslError(const std::string& what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code) return what;
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return what + ": " + buf;
}

// Builds the extension from OpenSSL's text form, such as "critical,CA:FALSE". The context names
// both issuer and subject so that "hash" and "keyid:always" can be derived from their keys.
// X509_add_ext stores a copy, so the built extension is freed here whether or not adding
// succeeded.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

// How long a certificate is valid, in seconds from now (negative: in the past).
struct Validity {
    // The default runs from an hour before now, so a clock slightly behind still accepts the
    // certificate, to 30 days ahead (30 * 24 * 3600 = 2592000 seconds).
    long notBefore = -3600;
    long notAfter = 30L * 24 * 3600;
};

// A certificate for `commonName` with the given extensions, signed by the issuer (or by itself
// when issuer is null).
bool issue(const std::string& commonName, const std::vector<std::pair<int, const char*>>& extensions,
           const Issued* issuer, Issued* out, std::string* error, Validity validity = Validity()) {
    // Every certificate gets its own new P-256 key, even the ones signed by another issuer.
    out->key.reset(EVP_EC_gen("P-256"));
    out->cert.reset(X509_new());
    X509* cert = out->cert.get();
    // The comma expression stores the reason in *error and then returns false; the same pattern is
    // used for each failure below.
    if (!out->key || !cert) return *error = opensslError("cannot make a key"), false;
    // Version numbers start at 0, so 2 means X.509 v3, which is the version that can carry the
    // extensions added below.
    X509_set_version(cert, 2);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    // 63 random bits keep the serial positive and within 8 bytes; with BN_RAND_TOP_ANY the top bit
    // may be zero, so a serial can come out shorter.
    if (!serial || !BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)))
        return *error = opensslError("cannot make a serial number"), false;
    // Both bounds are offsets in seconds from the current time, so a negative notAfter gives a
    // certificate that has already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert), validity.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert), validity.notAfter);
    X509_set_pubkey(cert, out->key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("drivesim test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // When there is no issuer the certificate is its own issuer: the issuer name equals its
    // subject name, and key identifiers come from its own key.
    X509* issuerCert = issuer ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    for (const auto& ext : extensions)
        if (!addExtension(cert, issuerCert, ext.first, ext.second))
            return *error = opensslError(std::string("cannot add the extension ") + ext.second), false;
    // Signed with SHA-256 by the issuer's key, or by the certificate's own key when it is
    // self-signed.
    if (!X509_sign(cert, issuer ? issuer->key.get() : out->key.get(), EVP_sha256()))
        return *error = opensslError("cannot sign the certificate for " + commonName), false;
    return true;
}

// The PEM text is made in memory, then written into a file readable by its owner only when it
// holds a secret.
bool writePem(const std::string& path, bool secret, const std::function<int(BIO*)>& write,
              std::string* error) {
    // The PEM text is collected in a memory BIO first, so a failing write callback (anything but
    // 1, the success value of the PEM_write_bio functions) leaves no file behind.
    std::unique_ptr<BIO, decltype(&BIO_free)> memory(BIO_new(BIO_s_mem()), &BIO_free);
    if (!memory || write(memory.get()) != 1) {
        *error = opensslError("cannot write " + path);
        return false;
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory.get(), &data);
    // A null pointer or a non-positive length gives empty text rather than reading from a null
    // pointer.
    const std::string text(data ? data : "", length > 0 ? static_cast<size_t>(length) : 0);
    if (!host::writeFile(path, text, secret ? host::Access::OwnerOnly : host::Access::Everyone)) {
        *error = "cannot write " + path + ": " + host::errorText(errno);
        return false;
    }
    return true;
}

// Writes stem.pem (the certificate, readable by everyone) and then stem.key (the key, owner only);
// because of &&, the key is not written when the certificate fails.
bool writeIssued(const std::string& dir, const std::string& stem, const Issued& issued, std::string* error) {
    return writePem(
               dir + "/" + stem + ".pem", false,
               [&](BIO* b) { return PEM_write_bio_X509(b, issued.cert.get()); }, error) &&
           writePem(
               dir + "/" + stem + ".key", true,
               [&](BIO* b) {
                   // No cipher and no passphrase are given, so the private key is written
                   // unencrypted.
                   return PEM_write_bio_PrivateKey(b, issued.key.get(), nullptr, nullptr, 0, nullptr,
                                                   nullptr);
               },
               error);
}

bool makeDirs(const std::string& dir, std::string* error) {
    if (!host::makeDirectories(dir, host::Access::Everyone)) {
        *error = "cannot create " + dir + ": " + host::errorText(errno);
        return false;
    }
    return true;
}

// Extensions of a leaf server certificate. `altNames` becomes the subjectAltName that host checks
// compare against. "keyid:always" copies the issuer's subject key identifier, which the CA
// certificates made in makeTestPKI carry through "hash".
std::vector<std::pair<int, const char*>> serverExtensions(const char* altNames) {
    return {{NID_basic_constraints, "critical,CA:FALSE"},
            {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
            {NID_ext_key_usage, "serverAuth"},
            {NID_subject_alt_name, altNames},
            {NID_subject_key_identifier, "hash"},
            {NID_authority_key_identifier, "keyid:always"}};
}

}  // namespace

// Creates `dir` and six certificates, then writes ca.pem plus four cert/key pairs. The pairs are
// server (valid for loopback), wronghost (names only wrong.example), expired (validity wholly in
// the past) and unknownca (signed by a second CA that is never written). The CA keys stay in
// memory only.
bool makeTestPKI(const std::string& dir, std::string* error) {
    std::string ignored;
    // A null `error` is redirected to a local string, so the helpers can always write a reason.
    if (!error) error = &ignored;
    if (dir.empty()) return *error = "no directory given", false;
    if (!makeDirs(dir, error)) return false;
    const std::vector<std::pair<int, const char*>> caExtensions = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,keyCertSign,cRLSign"},
        {NID_subject_key_identifier, "hash"}};
    // The names cover the host name and both the IPv4 and IPv6 loopback addresses.
    const char* const loopbackNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
    Issued ca, server, wrong, expired, otherCa, unknown;
    Validity past;
    // Valid from 60 days ago (-5184000 s) until one day ago (-86400 s).
    past.notBefore = -60L * 24 * 3600;
    past.notAfter = -24L * 3600;
    // Order matters: each CA is made before the certificates it signs. && stops at the first
    // failure, leaving that failure's reason in *error.
    bool made = issue("drivesim test CA", caExtensions, nullptr, &ca, error) &&
                issue("localhost", serverExtensions(loopbackNames), &ca, &server, error) &&
                issue("wrong.example", serverExtensions("DNS:wrong.example"), &ca, &wrong, error) &&
                issue("localhost", serverExtensions(loopbackNames), &ca, &expired, error, past) &&
                issue("drivesim other CA", caExtensions, nullptr, &otherCa, error) &&
                issue("localhost", serverExtensions(loopbackNames), &otherCa, &unknown, error);
    if (!made) return false;
    return writePem(
               dir + "/ca.pem", false, [&](BIO* b) { return PEM_write_bio_X509(b, ca.cert.get()); }, error) &&
           writeIssued(dir, "server", server, error) && writeIssued(dir, "wronghost", wrong, error) &&
           writeIssued(dir, "expired", expired, error) && writeIssued(dir, "unknownca", unknown, error);
}

}  // namespace drivesim
