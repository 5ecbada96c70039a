// Payload encryption under one clear key (format in rotorix/FORMAT.md). The key is checked and its AEAD
// key derived once per object, and one cipher context serves every call, so many payloads under one key
// pay the set-up once.
#pragma once

#include "RotorixEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rotorix {

class ChaChaPoly;

class PayloadCipher {
public:
    // Throws RotorixError unless clearKey is a complete clear key.
    explicit PayloadCipher(const Bytes& clearKey);
    ~PayloadCipher();
    PayloadCipher(const PayloadCipher&) = delete;
    PayloadCipher& operator=(const PayloadCipher&) = delete;

    Bytes encrypt(const std::uint8_t* plain, std::size_t size);
    Bytes encrypt(const Bytes& plain) { return encrypt(plain.data(), plain.size()); }
    Bytes encryptWithNonce(const std::uint8_t* plain, std::size_t size, const std::uint8_t* nonce);
    // Refuses (throws, returns no bytes) a wrong key, altered or missing bytes, an unknown version.
    Bytes decrypt(const std::uint8_t* cipher, std::size_t size);
    Bytes decrypt(const Bytes& cipher) { return decrypt(cipher.data(), cipher.size()); }

    // The same into out, whose memory is reused: a caller with many large payloads then takes no fresh
    // memory per call. A refused decryption leaves out empty.
    void encryptInto(const std::uint8_t* plain, std::size_t size, Bytes& out);
    void decryptInto(const std::uint8_t* cipher, std::size_t size, Bytes& out);

private:
    const std::uint8_t* nextNonce();
    void sealInto(const std::uint8_t* plain, std::size_t size, const std::uint8_t* nonce, Bytes& out);

    std::unique_ptr<ChaChaPoly> aead_;
    Bytes nonces_; // fresh nonces drawn in one block; each is handed out once
    std::size_t noncePos_ = 0;
};

} // namespace rotorix
