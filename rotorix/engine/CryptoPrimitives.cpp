#include "CryptoPrimitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>

namespace rotorix {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using Kdf = std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)>;

int checkedInt(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max() - 64)) {
        throw RotorixError("payload too large");
    }
    return static_cast<int>(size);
}

CipherCtx startCipher(const Bytes& key, const Bytes& nonce, bool encrypt) {
    if (key.size() != CryptoPrimitives::kKeySize || nonce.size() != CryptoPrimitives::kNonceSize) {
        throw RotorixError("internal error: bad AEAD key or nonce size");
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data(),
                                  encrypt ? 1 : 0) != 1) {
        throw RotorixError("cannot set up ChaCha20-Poly1305");
    }
    return ctx;
}

void addAad(EVP_CIPHER_CTX* ctx, const Bytes& aad) {
    int outLen = 0;
    if (!aad.empty() && EVP_CipherUpdate(ctx, nullptr, &outLen, aad.data(), checkedInt(aad.size())) != 1) {
        throw RotorixError("cannot authenticate header");
    }
}

} // namespace

Bytes CryptoPrimitives::randomBytes(std::size_t count) {
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), checkedInt(count)) != 1) {
        throw RotorixError("random generator failed");
    }
    return out;
}

Bytes CryptoPrimitives::hkdfSha256(const Bytes& inputKey, std::string_view salt, std::string_view info,
                                   std::size_t length) {
    Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
    if (!kdf) {
        throw RotorixError("HKDF is not available");
    }
    KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
    if (!ctx) {
        throw RotorixError("HKDF is not available");
    }
    char digest[] = "SHA256";
    // OSSL_PARAM wants non-const pointers although the KDF only reads them.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(inputKey.data()),
                                          inputKey.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end()};
    Bytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        throw RotorixError("HKDF derivation failed");
    }
    return out;
}

Bytes CryptoPrimitives::pbkdf2Sha256(std::string_view passPhrase, const Bytes& salt, std::uint32_t iterations,
                                     std::size_t length) {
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
    CipherCtx ctx = startCipher(key, nonce, true);
    addAad(ctx.get(), aad);
    Bytes out(plainSize + kTagSize);
    int len = 0;
    if (plainSize > 0 && EVP_CipherUpdate(ctx.get(), out.data(), &len, plain, checkedInt(plainSize)) != 1) {
        throw RotorixError("encryption failed");
    }
    int finalLen = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + len, &finalLen) != 1 ||
        static_cast<std::size_t>(len + finalLen) != plainSize) {
        throw RotorixError("encryption failed");
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, out.data() + plainSize) != 1) {
        throw RotorixError("encryption failed");
    }
    return out;
}

Bytes CryptoPrimitives::open(const Bytes& key, const Bytes& nonce, const Bytes& aad,
                             const std::uint8_t* sealed, std::size_t sealedSize) {
    if (sealedSize < kTagSize) {
        throw RotorixError("cipher data is truncated");
    }
    const std::size_t cipherSize = sealedSize - kTagSize;
    CipherCtx ctx = startCipher(key, nonce, false);
    addAad(ctx.get(), aad);
    Bytes out(cipherSize);
    int len = 0;
    if (cipherSize > 0 &&
        EVP_CipherUpdate(ctx.get(), out.data(), &len, sealed, checkedInt(cipherSize)) != 1) {
        throw RotorixError("decryption failed");
    }
    Bytes tag(sealed + cipherSize, sealed + sealedSize);
    int finalLen = 0;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + len, &finalLen) != 1) {
        wipe(out);
        throw RotorixError("authentication failed: wrong key or altered data");
    }
    return out;
}

void CryptoPrimitives::wipe(Bytes& secret) {
    if (!secret.empty()) {
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    secret.clear();
}

} // namespace rotorix
