// Thin wrappers over the OpenSSL primitives the engine is built from; every failure throws RotorixError.
#pragma once

#include "RotorixEngine.h"

#include <cstddef>
#include <string_view>

namespace rotorix {

class CryptoPrimitives {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;

    static Bytes randomBytes(std::size_t count);
    static Bytes hkdfSha256(const Bytes& inputKey, std::string_view salt, std::string_view info,
                            std::size_t length);
    static Bytes pbkdf2Sha256(std::string_view passPhrase, const Bytes& salt, std::uint32_t iterations,
                              std::size_t length);
    // Returns ciphertext || tag.
    static Bytes seal(const Bytes& key, const Bytes& nonce, const Bytes& aad, const std::uint8_t* plain,
                      std::size_t plainSize);
    // Input is ciphertext || tag; throws when the tag does not verify.
    static Bytes open(const Bytes& key, const Bytes& nonce, const Bytes& aad, const std::uint8_t* sealed,
                      std::size_t sealedSize);
    static void wipe(Bytes& secret);
};

} // namespace rotorix
