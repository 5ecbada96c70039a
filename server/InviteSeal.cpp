/*
 * Seals a secret under a password and opens it again. Each seal draws a fresh salt and nonce,
 * derives a key from the password and salt with PBKDF2-SHA256, and seals the secret bound to a
 * context. Salt, nonce and box are stored as Base64. open decodes them and derives the same key. A
 * failed authentication gives no value, while a damaged record throws. The derived key lives only
 * inside SealKey, which wipes it on destruction.
 */
#include "InviteSeal.h"

#include "Base64.h"
#include "CryptoPrimitives.h"

#include <stdexcept>

namespace mosspost::server {

namespace {

using rotorix::Bytes;
using rotorix::CryptoPrimitives;

constexpr std::size_t kSaltSize = 16;

// The key derived from an invite's password, wiped when it goes.
class SealKey {
public:
    SealKey(const std::string& password, const Bytes& salt)
        : key_(CryptoPrimitives::pbkdf2Sha256(password, salt, InviteSeal::kIterations,
                                              CryptoPrimitives::kKeySize)) {}
    ~SealKey() { CryptoPrimitives::wipe(key_); }
    // Copies are refused, so no second object holds key bytes that its own destruction would not
    // wipe.
    SealKey(const SealKey&) = delete;
    SealKey& operator=(const SealKey&) = delete;

    const Bytes& bytes() const { return key_; }

private:
    Bytes key_;
};

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

} // namespace

SealedSecret InviteSeal::seal(const std::string& password, const std::string& secret,
                              const std::string& context) {
    // A fresh salt per seal means the same password yields a different key for every invite.
    const Bytes salt = CryptoPrimitives::randomBytes(kSaltSize);
    const Bytes nonce = CryptoPrimitives::randomBytes(CryptoPrimitives::kNonceSize);
    const SealKey key(password, salt);
    const Bytes box =
        CryptoPrimitives::seal(key.bytes(), nonce, bytesOf(context),
                               reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size());
    return SealedSecret{Base64::encode(salt), Base64::encode(nonce), Base64::encode(box)};
}

std::optional<std::string> InviteSeal::open(const std::string& password, const SealedSecret& sealed,
                                            const std::string& context) {
    const Bytes salt = Base64::decode(sealed.salt);
    const Bytes nonce = Base64::decode(sealed.nonce);
    const Bytes box = Base64::decode(sealed.box);
    // Shape is checked before deriving the key, so a damaged record throws instead of looking like
    // a wrong password.
    if (nonce.size() != CryptoPrimitives::kNonceSize || box.size() < CryptoPrimitives::kTagSize) {
        throw std::runtime_error("a sealed invite key is damaged");
    }
    const SealKey key(password, salt);
    try {
        Bytes plain = CryptoPrimitives::open(key.bytes(), nonce, bytesOf(context), box.data(), box.size());
        std::string secret(plain.begin(), plain.end());
        // Only the byte buffer is wiped here; the returned string keeps the secret.
        CryptoPrimitives::wipe(plain);
        return secret;
    } catch (const rotorix::AuthenticationFailed&) {
        return std::nullopt; // the wrong password, or the seal of another drop
    }
}

} // namespace mosspost::server
