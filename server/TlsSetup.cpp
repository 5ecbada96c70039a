/*
 * Provides the certificate and key files for the HTTPS listener, and makes a self-signed pair when
 * neither file exists. selfSigned checks which files exist; makeSelfSigned generates an EC key,
 * has buildCertificate make and sign the certificate, and writes both through openForWrite.
 * OpenSSL objects and FILE handles are held in unique_ptrs with deleters, so each throw from check
 * frees them.
 */
#include "TlsSetup.h"

#include "PrivateFiles.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace mosspost::server {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using File = std::unique_ptr<std::FILE, FileClose>;

// Ten years in seconds for X509_gmtime_adj, counting 365-day years.
constexpr long kTenYears = 10L * 365 * 24 * 3600;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("cannot make the self-signed certificate: ") + what);
    }
}

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both this certificate because it signs itself; the hash subject key
    // identifier is computed from it.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    const int ok = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding worked.
    X509_EXTENSION_free(ext);
    check(ok == 1, "extension");
}

Cert buildCertificate(EVP_PKEY* key) {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    // Version 2 is the zero-based value for an X.509 v3 certificate, which the extensions need.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    check(ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()),
                                 static_cast<int64_t>(std::time(nullptr))) == 1,
          "serial");
    // Valid from an hour ago, so a client whose clock is slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kTenYears);
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Mosspost server"), -1, -1, 0);
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), key, EVP_sha256()) > 0, "signature");
    return cert;
}

File openForWrite(const std::filesystem::path& path, mode_t mode) {
    // New files get 0666 masked by this umask: for mode 0600 the umask is 0177, giving 0600; for
    // 0644 it is 0133, giving 0644. An existing file keeps its mode and is truncated.
    const mode_t old = ::umask(0777 & ~mode);
    File f(std::fopen(path.c_str(), "wb"));
    ::umask(old);
    if (!f) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return f;
}

} // namespace

TlsFiles TlsSetup::selfSigned(const std::filesystem::path& dir) {
    PrivateFiles::makeFolders(dir);
    TlsFiles files{dir / "server.crt", dir / "server.key"};
    const bool haveCert = std::filesystem::exists(files.cert);
    const bool haveKey = std::filesystem::exists(files.key);
    // One file without the other is refused rather than overwritten.
    if (haveCert != haveKey) {
        throw std::runtime_error("only one of " + files.cert.string() + " and " + files.key.string() +
                                 " exists; remove it to make a new pair");
    }
    if (!haveCert) {
        makeSelfSigned(files);
    } else {
        PrivateFiles::ownerOnly(files.key);
    }
    return files;
}

void TlsSetup::makeSelfSigned(const TlsFiles& files) {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    const Cert cert = buildCertificate(key.get());
    {
        // The key is written, and its file closed, in this scope before the certificate file is
        // opened.
        File out = openForWrite(files.key, 0600);
        check(PEM_write_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
              "key file");
    }
    File out = openForWrite(files.cert, 0644);
    check(PEM_write_X509(out.get(), cert.get()) == 1, "certificate file");
}

} // namespace mosspost::server
