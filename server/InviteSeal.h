// Seals a drop key under a key derived from the invite password (PBKDF2-HMAC-SHA256, ChaCha20-Poly1305).
// Opening succeeds only with the right password, so the password itself is never stored.
#pragma once

#include <optional>
#include <string>

namespace mosspost::server {

struct SealedSecret {
    std::string salt;  // Base64
    std::string nonce; // Base64
    std::string box;   // Base64 of cipher text followed by the 16-byte tag
};

class InviteSeal {
public:
    static constexpr int kIterations = 100000;

    // `context` is bound into the seal: a box only opens for the same context.
    static SealedSecret seal(const std::string& password, const std::string& secret,
                             const std::string& context);
    // The secret, or nothing when the password (or the context) is wrong.
    static std::optional<std::string> open(const std::string& password, const SealedSecret& sealed,
                                           const std::string& context);
};

} // namespace mosspost::server
