// One ChaCha20-Poly1305 context keyed once and reused for every seal and open under that key, so a
// call pays only for its nonce and its bytes; every failure throws RotorixError.
#pragma once

#include "RotorixEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;

namespace rotorix {

class ChaChaPoly {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;

    explicit ChaChaPoly(const Bytes& key);
    ~ChaChaPoly();
    ChaChaPoly(const ChaChaPoly&) = delete;
    ChaChaPoly& operator=(const ChaChaPoly&) = delete;

    // Writes plainSize bytes of ciphertext and then the tag to out (plainSize + kTagSize bytes).
    void seal(const std::uint8_t* nonce, const Bytes& aad, const std::uint8_t* plain, std::size_t plainSize,
              std::uint8_t* out);
    // Reads ciphertext || tag and writes sealedSize - kTagSize plain bytes to out; throws when the tag
    // does not verify, leaving out wiped.
    void open(const std::uint8_t* nonce, const Bytes& aad, const std::uint8_t* sealed, std::size_t sealedSize,
              std::uint8_t* out);

private:
    void start(const std::uint8_t* nonce, bool encrypt, const Bytes& aad);

    struct ContextFree {
        void operator()(evp_cipher_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx_;
};

} // namespace rotorix
