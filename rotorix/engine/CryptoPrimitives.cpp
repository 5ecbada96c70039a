/*
 * Wraps OpenSSL random generation, HKDF and PBKDF2 with SHA-256, and one-shot ChaCha20-Poly1305
 * seal and open, turning each failure return into a RotorixError. seal and open build a ChaChaPoly
 * for the single call, so each pays for keying. wipe cleanses a secret before emptying it.
 */
#include "CryptoPrimitives.h"

#include "ChaChaPoly.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>

namespace rotorix {
namespace {

using KdfCtx = std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)>;

int checkedInt(std::size_t size) {
    // OpenSSL takes int lengths, so larger sizes are refused rather than wrapped by the cast.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max() - 64)) {
        throw RotorixError("payload too large");
    }
    return static_cast<int>(size);
}

void checkNonce(const Bytes& nonce) {
    // ChaChaPoly reads exactly kNonceSize bytes from the nonce pointer, so the size is enforced
    // here.
    if (nonce.size() != CryptoPrimitives::kNonceSize) {
        throw RotorixError("internal error: bad AEAD nonce size");
    }
}

// Fetched once, as a name lookup under a lock costs every derivation again.
EVP_KDF* hkdf() {
    // Null when no provider offers HKDF; hkdfSha256 checks this on every call.
    static EVP_KDF* const fetched = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    return fetched;
}

} // namespace

Bytes CryptoPrimitives::randomBytes(std::size_t count) {
    Bytes out(count);
    // A count of 0 skips the generator and returns an empty buffer.
    if (count > 0 && RAND_bytes(out.data(), checkedInt(count)) != 1) {
        throw RotorixError("random generator failed");
    }
    return out;
}

Bytes CryptoPrimitives::hkdfSha256(const Bytes& inputKey, std::string_view salt, std::string_view info,
                                   std::size_t length) {
    if (!hkdf()) {
        throw RotorixError("HKDF is not available");
    }
    KdfCtx ctx(EVP_KDF_CTX_new(hkdf()), &EVP_KDF_CTX_free);
    if (!ctx) {
        throw RotorixError("HKDF is not available");
    }
    // A writable array because the utf8 parameter takes char*; length 0 lets OpenSSL measure the
    // string itself.
    char digest[] = "SHA256";
    // OSSL_PARAM wants non-const pointers although the KDF only reads them.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(inputKey.data()),
                                          inputKey.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end()};
    // length is how many output bytes HKDF derives; HKDF-SHA256 allows at most 255 × 32 = 8160,
    // and beyond that the derive call fails and throws.
    Bytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        throw RotorixError("HKDF derivation failed");
    }
    return out;
}

Bytes CryptoPrimitives::pbkdf2Sha256(std::string_view passPhrase, const Bytes& salt, std::uint32_t iterations,
                                     std::size_t length) {
    // PKCS5_PBKDF2_HMAC takes an int count, so it is bounded before the cast, as every length is
    // by checkedInt.
    if (iterations > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        throw RotorixError("iteration count too large");
    }
    Bytes out(length);
    if (PKCS5_PBKDF2_HMAC(passPhrase.data(), checkedInt(passPhrase.size()), salt.data(),
                          checkedInt(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          checkedInt(length), out.data()) != 1) {
        throw RotorixError("PBKDF2 derivation failed");
    }
    return out;
}

Bytes CryptoPrimitives::seal(const Bytes& key, const Bytes& nonce, const Bytes& aad,
                             const std::uint8_t* plain, std::size_t plainSize) {
    checkNonce(nonce);
    Bytes out(plainSize + kTagSize);
    ChaChaPoly(key).seal(nonce.data(), aad, plain, plainSize, out.data());
    return out;
}

Bytes CryptoPrimitives::open(const Bytes& key, const Bytes& nonce, const Bytes& aad,
                             const std::uint8_t* sealed, std::size_t sealedSize) {
    checkNonce(nonce);
    // Checked here as well as in ChaChaPoly::open, because the output size below subtracts the tag
    // first and would wrap.
    if (sealedSize < kTagSize) {
        throw RotorixError("cipher data is truncated");
    }
    Bytes out(sealedSize - kTagSize);
    ChaChaPoly(key).open(nonce.data(), aad, sealed, sealedSize, out.data());
    return out;
}

void CryptoPrimitives::wipe(Bytes& secret) {
    // OPENSSL_cleanse is not optimised away as a plain memset may be; clear then leaves the buffer
    // empty.
    if (!secret.empty()) {
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    secret.clear();
}

} // namespace rotorix
