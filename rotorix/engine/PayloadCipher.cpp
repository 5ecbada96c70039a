/*
 * Encrypts payloads as a version byte, a 12-byte nonce, ciphertext and tag, under a
 * ChaCha20-Poly1305 key derived once by HKDF from the clear key. Nonces come from a buffer of
 * random bytes refilled every sixteen encryptions. The version byte is also bound as associated
 * data, so altering it fails authentication.
 */
#include "PayloadCipher.h"

#include "ChaChaPoly.h"
#include "CryptoPrimitives.h"

#include <algorithm>
#include <string_view>

namespace rotorix {
namespace {

constexpr std::uint8_t kPayloadVersion = 1;
constexpr std::string_view kPayloadSalt = "Rotorix/payload-salt/v1";
constexpr std::string_view kPayloadInfo = "Rotorix/ChaCha20-Poly1305 key/v1";
// The version byte then the nonce, 13 bytes, so a sealed payload is 13 + size + 16 bytes: 5 plain
// bytes give 34.
constexpr std::size_t kHeaderSize = 1 + ChaChaPoly::kNonceSize;
// One draw from the random generator covers this many encryptions.
constexpr std::size_t kNoncesPerDraw = 16;

const Bytes& versionAad() {
    static const Bytes aad{kPayloadVersion};
    return aad;
}

std::unique_ptr<ChaChaPoly> aeadFor(const Bytes& clearKey) {
    Engine::requireClearKey(clearKey);
    Bytes key = CryptoPrimitives::hkdfSha256(clearKey, kPayloadSalt, kPayloadInfo, ChaChaPoly::kKeySize);
    // The derived key is wiped on both paths once the context has been keyed from it.
    try {
        auto aead = std::make_unique<ChaChaPoly>(key);
        CryptoPrimitives::wipe(key);
        return aead;
    } catch (...) {
        CryptoPrimitives::wipe(key);
        throw;
    }
}

} // namespace

PayloadCipher::PayloadCipher(const Bytes& clearKey) : aead_(aeadFor(clearKey)) {}

PayloadCipher::~PayloadCipher() = default;

const std::uint8_t* PayloadCipher::nextNonce() {
    // Empty at first (position 0 equals size 0), so the first call draws; each draw is 16 × 12 =
    // 192 bytes.
    if (noncePos_ == nonces_.size()) {
        nonces_ = CryptoPrimitives::randomBytes(kNoncesPerDraw * ChaChaPoly::kNonceSize);
        noncePos_ = 0;
    }
    // The pointer is valid only until the next draw replaces nonces_; sealInto copies it into the
    // header at once.
    const std::uint8_t* nonce = nonces_.data() + noncePos_;
    noncePos_ += ChaChaPoly::kNonceSize;
    return nonce;
}

Bytes PayloadCipher::encrypt(const std::uint8_t* plain, std::size_t size) {
    return encryptWithNonce(plain, size, nextNonce());
}

void PayloadCipher::encryptInto(const std::uint8_t* plain, std::size_t size, Bytes& out) {
    sealInto(plain, size, nextNonce(), out);
}

Bytes PayloadCipher::encryptWithNonce(const std::uint8_t* plain, std::size_t size,
                                      const std::uint8_t* nonce) {
    Bytes out;
    sealInto(plain, size, nonce, out);
    return out;
}

void PayloadCipher::sealInto(const std::uint8_t* plain, std::size_t size, const std::uint8_t* nonce,
                             Bytes& out) {
    out.resize(kHeaderSize + size + ChaChaPoly::kTagSize);
    out[0] = kPayloadVersion;
    std::copy(nonce, nonce + ChaChaPoly::kNonceSize, out.begin() + 1);
    aead_->seal(nonce, versionAad(), plain, size, out.data() + kHeaderSize);
}

Bytes PayloadCipher::decrypt(const std::uint8_t* cipher, std::size_t size) {
    Bytes plain;
    decryptInto(cipher, size, plain);
    return plain;
}

void PayloadCipher::decryptInto(const std::uint8_t* cipher, std::size_t size, Bytes& out) {
    try {
        // At least 13 + 16 = 29 bytes; an empty payload seals to exactly that.
        if (size < kHeaderSize + ChaChaPoly::kTagSize) {
            throw RotorixError("cipher data is truncated");
        }
        if (cipher[0] != kPayloadVersion) {
            throw RotorixError("unsupported cipher version " + std::to_string(cipher[0]));
        }
        out.resize(size - kHeaderSize - ChaChaPoly::kTagSize);
        // The nonce is read in place from the header; open gets ciphertext and tag together and
        // writes size - 29 bytes.
        aead_->open(cipher + 1, versionAad(), cipher + kHeaderSize, size - kHeaderSize, out.data());
    } catch (...) {
        // Emptied so a caller reusing out never sees partial or unauthenticated bytes.
        out.clear();
        throw;
    }
}

} // namespace rotorix
