/*
 * Wraps one OpenSSL ChaCha20-Poly1305 context that the constructor keys once. seal and open each
 * call start to load a fresh nonce and direction and to feed the associated data, then stream the
 * bytes and finish with the tag. Every call resets that one context, so an object serves one call
 * at a time.
 */
#include "ChaChaPoly.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <limits>

namespace rotorix {
namespace {

int checkedInt(std::size_t size) {
    // OpenSSL takes int lengths, so sizes near INT_MAX are refused rather than wrapped by the
    // cast.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max() - 64)) {
        throw RotorixError("payload too large");
    }
    return static_cast<int>(size);
}

// Fetched once: OpenSSL 3 looks an algorithm up by name under a lock on every fetch, and every cipher
// service call sets up a key.
const EVP_CIPHER* chachaPoly() {
    // A static local is initialised once even when first calls are concurrent; a failed fetch
    // stays null and each constructor then throws.
    static const EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    return fetched;
}

} // namespace

void ChaChaPoly::ContextFree::operator()(evp_cipher_ctx_st* ctx) const {
    EVP_CIPHER_CTX_free(ctx); // also cleanses the key schedule
}

ChaChaPoly::ChaChaPoly(const Bytes& key) : ctx_(EVP_CIPHER_CTX_new()) {
    if (key.size() != kKeySize) {
        throw RotorixError("internal error: bad AEAD key size");
    }
    if (!chachaPoly() || !ctx_ ||
        EVP_CipherInit_ex2(ctx_.get(), chachaPoly(), key.data(), nullptr, 1, nullptr) != 1) {
        throw RotorixError("cannot set up ChaCha20-Poly1305");
    }
}

ChaChaPoly::~ChaChaPoly() = default;

// A new nonce restarts the keyed context: counter and Poly1305 state are reset, the key stays.
void ChaChaPoly::start(const std::uint8_t* nonce, bool encrypt, const Bytes& aad) {
    int outLen = 0;
    if (EVP_CipherInit_ex2(ctx_.get(), nullptr, nullptr, nonce, encrypt ? 1 : 0, nullptr) != 1) {
        throw RotorixError("cannot set up ChaCha20-Poly1305");
    }
    // With a null output buffer, CipherUpdate feeds the header to Poly1305 as associated data
    // only, so it must come before any payload bytes.
    if (!aad.empty() &&
        EVP_CipherUpdate(ctx_.get(), nullptr, &outLen, aad.data(), checkedInt(aad.size())) != 1) {
        throw RotorixError("cannot authenticate header");
    }
}

void ChaChaPoly::seal(const std::uint8_t* nonce, const Bytes& aad, const std::uint8_t* plain,
                      std::size_t plainSize, std::uint8_t* out) {
    start(nonce, true, aad);
    int len = 0;
    if (plainSize > 0 && EVP_CipherUpdate(ctx_.get(), out, &len, plain, checkedInt(plainSize)) != 1) {
        throw RotorixError("encryption failed");
    }
    int finalLen = 0;
    // Final writes nothing for this stream cipher, so the length check confirms every plain byte
    // was produced before the tag goes right after them.
    if (EVP_CipherFinal_ex(ctx_.get(), out + len, &finalLen) != 1 ||
        static_cast<std::size_t>(len + finalLen) != plainSize ||
        EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, out + plainSize) != 1) {
        throw RotorixError("encryption failed");
    }
}

void ChaChaPoly::open(const std::uint8_t* nonce, const Bytes& aad, const std::uint8_t* sealed,
                      std::size_t sealedSize, std::uint8_t* out) {
    if (sealedSize < kTagSize) {
        throw RotorixError("cipher data is truncated");
    }
    const std::size_t cipherSize = sealedSize - kTagSize;
    start(nonce, false, aad);
    int len = 0;
    if (cipherSize > 0 && EVP_CipherUpdate(ctx_.get(), out, &len, sealed, checkedInt(cipherSize)) != 1) {
        throw RotorixError("decryption failed");
    }
    // OpenSSL wants a writable tag buffer although it only reads it.
    std::uint8_t tag[kTagSize];
    std::copy(sealed + cipherSize, sealed + sealedSize, tag);
    int finalLen = 0;
    // The tag must be set before Final, which checks it; on a mismatch the plaintext already
    // written to out is wiped.
    if (EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) != 1 ||
        EVP_CipherFinal_ex(ctx_.get(), out + len, &finalLen) != 1) {
        if (cipherSize > 0) {
            OPENSSL_cleanse(out, cipherSize);
        }
        throw AuthenticationFailed();
    }
}

} // namespace rotorix
