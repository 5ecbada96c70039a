/*
 * Builds, checks, seals under a pass phrase and opens rotor keys, and hands payload encryption to
 * PayloadCipher. A clear key is a fixed header, an identity table of the 256 byte values, a
 * version byte, two count bytes, one random byte permutation per rotor and a random secret.
 * requireClearKey checks all of these, before a key is sealed and after one is opened. A protected
 * key is a header (magic, version, iteration count, salt, nonce) followed by the clear key. The
 * clear key is sealed under an AEAD key stretched from the pass phrase, with that header as
 * associated data. Used randomness and derived keys are wiped.
 */
#include "RotorixEngine.h"

#include "CryptoPrimitives.h"
#include "PayloadCipher.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace rotorix {
namespace {

using P = CryptoPrimitives;

constexpr std::array<std::uint8_t, 6> kKeyHeader = {0x57, 0x57, 0x7B, 0x43, 0x43, 0x5B};
// Clear-key layout: header at 0..5, identity table at 6..261, version at 262, rotor and notch
// counts at 263 and 264, rotors of 256 bytes each from 265, then the secret.
constexpr std::size_t kIdentityOffset = 6;
constexpr std::size_t kVersionOffset = 262;
constexpr std::size_t kRotorCountOffset = 263;
constexpr std::size_t kNotchCountOffset = 264;
constexpr std::size_t kRotorsOffset = 265;
constexpr std::size_t kRotorSize = 256;
constexpr std::size_t kSecretSize = 32;
constexpr std::uint8_t kKeyVersion = 1;

constexpr std::array<std::uint8_t, 4> kProtectedMagic = {0x52, 0x58, 0x50, 0x4B}; // "RXPK"
constexpr std::uint8_t kProtectedVersion = 1;
constexpr std::size_t kSaltSize = 16;
// Protected-key layout: magic at 0..3, version at 4, big-endian iteration count at 5..8, salt at
// 9..24, nonce from 25, then the sealed clear key and its tag.
constexpr std::size_t kIterationsOffset = 5;
constexpr std::size_t kSaltOffset = 9;
constexpr std::size_t kNonceOffset = kSaltOffset + kSaltSize;
constexpr std::size_t kProtectedHeaderSize = kNonceOffset + P::kNonceSize;

// One rotor gives 265 + 256 + 32 = 553 bytes and sixteen give 4393, so every valid key is longer
// than 512.
std::size_t keySizeFor(std::size_t rotors) {
    return kRotorsOffset + rotors * kRotorSize + kSecretSize;
}

void checkCounts(int rotors, int notches) {
    if (rotors < 1 || rotors > kMaxRotors) {
        throw RotorixError("rotor count must be between 1 and " + std::to_string(kMaxRotors));
    }
    if (notches < 1 || notches > kMaxNotches) {
        throw RotorixError("notch count must be between 1 and " + std::to_string(kMaxNotches));
    }
}

// Random bytes drawn in blocks; wiped when the key is complete.
struct RandomPool {
    Bytes bytes;
    std::size_t pos = 0;
};

// The pool starts empty with pos 0, so the first call draws a block of 512 bytes; each later
// refill wipes the used block before replacing it.
std::uint8_t nextRandom(RandomPool& pool) {
    if (pool.pos == pool.bytes.size()) {
        P::wipe(pool.bytes);
        pool.bytes = P::randomBytes(512);
        pool.pos = 0;
    }
    return pool.bytes[pool.pos++];
}

// Uniform index in [0, bound) by rejection, so every permutation is equally likely.
std::size_t uniformBelow(std::size_t bound, RandomPool& pool) {
    // Only bytes below the largest multiple of bound not above 256 are kept, so each remainder is
    // hit equally often: bound 3 gives limit 255 and rejects only byte 255, while bound 256 gives
    // 256 and rejects nothing.
    const std::size_t limit = 256 - (256 % bound);
    for (;;) {
        const std::uint8_t b = nextRandom(pool);
        if (b < limit) {
            return b % bound;
        }
    }
}

void appendPermutation(Bytes& out, RandomPool& pool) {
    std::array<std::uint8_t, kRotorSize> rotor{};
    for (std::size_t i = 0; i < kRotorSize; ++i) {
        rotor[i] = static_cast<std::uint8_t>(i);
    }
    // Fisher-Yates from the top: position i swaps with a uniform position in 0..i, and position 0
    // keeps whatever is left.
    for (std::size_t i = kRotorSize - 1; i > 0; --i) {
        std::swap(rotor[i], rotor[uniformBelow(i + 1, pool)]);
    }
    out.insert(out.end(), rotor.begin(), rotor.end());
}

// 256 entries with no value repeated must hold each of the 256 values exactly once.
bool isPermutation(const std::uint8_t* rotor) {
    std::array<bool, kRotorSize> seen{};
    for (std::size_t i = 0; i < kRotorSize; ++i) {
        if (seen[rotor[i]]) {
            return false;
        }
        seen[rotor[i]] = true;
    }
    return true;
}

// Big-endian, most significant byte first: 600000 is written 00 09 27 C0, and getUint32 reads it
// back the same way.
void putUint32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint32_t getUint32(const Bytes& in, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | in[offset + i];
    }
    return value;
}

void checkIterations(std::uint32_t iterations) {
    if (iterations < kMinIterations || iterations > kMaxIterations) {
        throw RotorixError("iteration count " + std::to_string(iterations) + " is outside " +
                           std::to_string(kMinIterations) + ".." + std::to_string(kMaxIterations));
    }
}

Bytes passPhraseKey(const std::string& passPhrase, const Bytes& salt, std::uint32_t iterations) {
    return P::pbkdf2Sha256(passPhrase, salt, iterations, P::kKeySize);
}

} // namespace

Bytes Engine::generatePlainKey(int rotors, int notches) {
    checkCounts(rotors, notches);
    Bytes key(kKeyHeader.begin(), kKeyHeader.end());
    key.reserve(keySizeFor(static_cast<std::size_t>(rotors)));
    for (std::size_t i = 0; i < 256; ++i) {
        key.push_back(static_cast<std::uint8_t>(i));
    }
    key.push_back(kKeyVersion);
    key.push_back(static_cast<std::uint8_t>(rotors));
    key.push_back(static_cast<std::uint8_t>(notches));
    RandomPool pool;
    for (int r = 0; r < rotors; ++r) {
        appendPermutation(key, pool);
    }
    P::wipe(pool.bytes);
    Bytes secret = P::randomBytes(kSecretSize);
    key.insert(key.end(), secret.begin(), secret.end());
    P::wipe(secret);
    return key;
}

bool Engine::isValidClearKey(const Bytes& key) {
    // The size test comes first, so the header comparison and the identity reads never run past a
    // short buffer.
    if (key.size() <= 512 || !std::equal(kKeyHeader.begin(), kKeyHeader.end(), key.begin())) {
        return false;
    }
    for (std::size_t i = 0; i < 256; ++i) {
        if (key[kIdentityOffset + i] != i) {
            return false;
        }
    }
    return true;
}

void Engine::requireClearKey(const Bytes& key) {
    if (!isValidClearKey(key)) {
        throw RotorixError("not a valid clear key");
    }
    // Offsets 262..264 are in range here because isValidClearKey has already required more than
    // 512 bytes.
    if (key[kVersionOffset] != kKeyVersion) {
        throw RotorixError("unsupported key version " + std::to_string(key[kVersionOffset]));
    }
    const int rotors = key[kRotorCountOffset];
    checkCounts(rotors, key[kNotchCountOffset]);
    // The length is matched to the counted rotors before the rotor scan, so every rotor read below
    // lies inside the key; one byte too many or too few is refused here.
    if (key.size() != keySizeFor(static_cast<std::size_t>(rotors))) {
        throw RotorixError("key length does not match its rotor count");
    }
    for (int r = 0; r < rotors; ++r) {
        if (!isPermutation(key.data() + kRotorsOffset + static_cast<std::size_t>(r) * kRotorSize)) {
            throw RotorixError("key holds a damaged rotor");
        }
    }
}

Bytes Engine::protectKey(const Bytes& clearKey, const std::string& passPhrase, std::uint32_t iterations) {
    return protectKeyWith(clearKey, passPhrase, iterations, P::randomBytes(kSaltSize),
                          P::randomBytes(P::kNonceSize));
}

Bytes Engine::protectKeyWith(const Bytes& clearKey, const std::string& passPhrase, std::uint32_t iterations,
                             const Bytes& salt, const Bytes& nonce) {
    requireClearKey(clearKey);
    checkIterations(iterations);
    if (passPhrase.empty()) {
        throw RotorixError("a protected key needs a non-empty pass phrase");
    }
    if (salt.size() != kSaltSize || nonce.size() != P::kNonceSize) {
        throw RotorixError("salt must be 16 bytes and nonce 12 bytes");
    }
    // The header is both the prefix of the output and the AEAD's associated data, so altering the
    // magic, version, iteration count, salt or nonce makes opening fail its tag check.
    Bytes header(kProtectedMagic.begin(), kProtectedMagic.end());
    header.push_back(kProtectedVersion);
    putUint32(header, iterations);
    header.insert(header.end(), salt.begin(), salt.end());
    header.insert(header.end(), nonce.begin(), nonce.end());
    Bytes derived = passPhraseKey(passPhrase, salt, iterations);
    Bytes sealed = P::seal(derived, nonce, header, clearKey.data(), clearKey.size());
    P::wipe(derived);
    header.insert(header.end(), sealed.begin(), sealed.end());
    return header;
}

bool Engine::looksProtected(const Bytes& raw) {
    // Requires room for the full header plus a tag, so openProtectedKey can slice salt and nonce
    // without further length checks.
    return raw.size() >= kProtectedHeaderSize + P::kTagSize &&
           std::equal(kProtectedMagic.begin(), kProtectedMagic.end(), raw.begin()) &&
           raw[kProtectedMagic.size()] == kProtectedVersion;
}

Bytes Engine::openProtectedKey(const Bytes& protectedKey, const std::string& passPhrase) {
    if (!looksProtected(protectedKey)) {
        throw RotorixError("not a protected key");
    }
    const std::uint32_t iterations = getUint32(protectedKey, kIterationsOffset);
    // The count is bounded before any derivation, so a forged header cannot demand more than
    // kMaxIterations rounds.
    checkIterations(iterations);
    // An empty pass phrase is refused as wrong without spending a derivation.
    if (passPhrase.empty()) {
        throw WrongPassPhrase();
    }
    const auto headerEnd = protectedKey.begin() + kProtectedHeaderSize;
    const Bytes header(protectedKey.begin(), headerEnd);
    const Bytes salt(protectedKey.begin() + kSaltOffset, protectedKey.begin() + kNonceOffset);
    const Bytes nonce(protectedKey.begin() + kNonceOffset, headerEnd);
    Bytes derived = passPhraseKey(passPhrase, salt, iterations);
    Bytes clear;
    try {
        clear = P::open(derived, nonce, header, protectedKey.data() + kProtectedHeaderSize,
                        protectedKey.size() - kProtectedHeaderSize);
    } catch (const RotorixError&) {
        P::wipe(derived);
        // A damaged key and a wrong pass phrase look alike to the tag check.
        throw WrongPassPhrase();
    }
    P::wipe(derived);
    requireClearKey(clear);
    return clear;
}

// Each call builds its own PayloadCipher, so the key check and derivation are paid again per call.
Bytes Engine::encrypt(const Bytes& clearKey, const Bytes& plain) {
    return PayloadCipher(clearKey).encrypt(plain);
}

Bytes Engine::encryptWithNonce(const Bytes& clearKey, const Bytes& plain, const Bytes& nonce) {
    // Checked here because PayloadCipher::encryptWithNonce takes a bare pointer and cannot see the
    // nonce's length.
    if (nonce.size() != P::kNonceSize) {
        throw RotorixError("nonce must be 12 bytes");
    }
    return PayloadCipher(clearKey).encryptWithNonce(plain.data(), plain.size(), nonce.data());
}

Bytes Engine::decrypt(const Bytes& clearKey, const Bytes& cipher) {
    return PayloadCipher(clearKey).decrypt(cipher);
}

} // namespace rotorix
