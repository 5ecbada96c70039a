// The rotor-cipher engine: key generation, password-protected keys and authenticated encryption.
// Byte layouts are documented in rotorix/FORMAT.md; the Java tool implements the same formats.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace rotorix {

using Bytes = std::vector<std::uint8_t>;

// Every refusal of the engine (bad counts, wrong key, tampered data, wrong pass phrase).
class RotorixError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A protected key that does not open under the given pass phrase.
class WrongPassPhrase : public RotorixError {
public:
    WrongPassPhrase() : RotorixError("wrong pass phrase") {}
};

// Sealed data whose tag does not verify: a wrong key or altered data.
class AuthenticationFailed : public RotorixError {
public:
    AuthenticationFailed() : RotorixError("authentication failed: wrong key or altered data") {}
};

constexpr int kMaxRotors = 16;
constexpr int kMaxNotches = 16;
constexpr std::uint32_t kDefaultIterations = 600000;
constexpr std::uint32_t kMinIterations = 100000;
// No more than this engine and the tool write: a forged count cannot make opening a key cost more.
constexpr std::uint32_t kMaxIterations = kDefaultIterations;

class Engine {
public:
    // A new plain key (raw form == clear form); rotors and notches in 1..16.
    static Bytes generatePlainKey(int rotors, int notches);
    // True when the bytes pass the key-validity rule (header, identity bytes, longer than 512).
    static bool isValidClearKey(const Bytes& key);
    // Throws RotorixError unless the bytes are a complete key of this engine (rule, version, counts,
    // length, every rotor a permutation). Every operation that uses a clear key runs this first.
    static void requireClearKey(const Bytes& key);

    // Protected ("image") key: the clear key sealed under a pass phrase.
    static Bytes protectKey(const Bytes& clearKey, const std::string& passPhrase,
                            std::uint32_t iterations = kDefaultIterations);
    static Bytes openProtectedKey(const Bytes& protectedKey, const std::string& passPhrase);
    static bool looksProtected(const Bytes& raw);

    // Authenticated encryption under a valid clear key.
    static Bytes encrypt(const Bytes& clearKey, const Bytes& plain);
    static Bytes decrypt(const Bytes& clearKey, const Bytes& cipher);

    // Deterministic forms for the test vectors of FORMAT.md.
    static Bytes encryptWithNonce(const Bytes& clearKey, const Bytes& plain, const Bytes& nonce);
    static Bytes protectKeyWith(const Bytes& clearKey, const std::string& passPhrase,
                                std::uint32_t iterations, const Bytes& salt, const Bytes& nonce);
};

} // namespace rotorix
