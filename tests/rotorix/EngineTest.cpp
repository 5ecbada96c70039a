/*
 * Tests the Rotorix engine end to end: the layout of generated plain keys and the rules that
 * accept or refuse them, the round trip of payload encryption and the refusal of any altered byte,
 * a reusable PayloadCipher, keys sealed under a pass phrase with a stored iteration count, fixed
 * vectors read from the format document, and the Base64 codec compared with OpenSSL's. Two helpers
 * read and write the iteration count inside a sealed key so tests can forge it.
 */
#include "Base64.h"
#include "CryptoPrimitives.h"
#include "PayloadCipher.h"
#include "RotorixEngine.h"
#include "VectorFile.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include <set>

using namespace rotorix;

namespace {

// The smallest accepted count keeps sealing as quick as the engine allows.
constexpr std::uint32_t kFastIterations = kMinIterations;

// Writes the count big-endian into bytes 5 to 8, so 0x00010000 becomes 00 01 00 00. The key must
// hold at least 9 bytes.
void setIterations(Bytes& protectedKey, std::uint32_t iterations) {
    for (int i = 0; i < 4; ++i) {
        protectedKey[5 + i] = static_cast<std::uint8_t>(iterations >> (24 - 8 * i));
    }
}

std::uint32_t storedIterations(const Bytes& protectedKey) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Shifts one byte in at a time, reading the same four bytes back.
        value = (value << 8) | protectedKey[5 + i];
    }
    return value;
}

} // namespace

// Layout as checked: 6 header bytes, the values 0 to 255 at bytes 6 to 261, 1 at byte 262, the
// rotor and notch counts at 263 and 264, then 256 bytes per rotor from byte 265. 297 + 3 × 256 =
// 1065 bytes, which leaves 32 bytes after the rotors.
TEST(EngineKey, PlainKeyHasTheDocumentedLayout) {
    const Bytes key = Engine::generatePlainKey(3, 4);
    ASSERT_EQ(key.size(), 297u + 3 * 256);
    EXPECT_EQ(Bytes(key.begin(), key.begin() + 6), (Bytes{0x57, 0x57, 0x7B, 0x43, 0x43, 0x5B}));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(key[6 + i], i);
    }
    EXPECT_EQ(key[262], 1);
    EXPECT_EQ(key[263], 3);
    EXPECT_EQ(key[264], 4);
    for (int r = 0; r < 3; ++r) {
        // A set of a rotor's 256 bytes has 256 elements only if no value repeats.
        std::set<std::uint8_t> rotor(key.begin() + 265 + 256 * r, key.begin() + 265 + 256 * (r + 1));
        EXPECT_EQ(rotor.size(), 256u) << "rotor " << r << " is not a permutation";
    }
    EXPECT_TRUE(Engine::isValidClearKey(key));
    EXPECT_NO_THROW(Engine::requireClearKey(key));
    EXPECT_NE(Engine::generatePlainKey(3, 4), key);
}

TEST(EngineKey, ExtremeCountsAreAcceptedAndOthersRefused) {
    // 297 + 1 × 256 = 553; both counts accept 1 to 16.
    EXPECT_EQ(Engine::generatePlainKey(1, 1).size(), 553u);
    EXPECT_EQ(Engine::generatePlainKey(16, 16).size(), 297u + 16 * 256);
    const std::pair<int, int> bad[] = {{0, 3}, {17, 3}, {-1, 3}, {3, 0}, {3, 17}, {3, -4}};
    for (const auto& [rotors, notches] : bad) {
        EXPECT_THROW(Engine::generatePlainKey(rotors, notches), RotorixError) << rotors << "/" << notches;
    }
}

TEST(EngineKey, ValidityRuleChecksLengthHeaderAndIdentity) {
    // The smallest key the rule accepts: header and identity bytes, with zeros after them up to
    // 513 bytes.
    Bytes key(513, 0);
    const Bytes header{0x57, 0x57, 0x7B, 0x43, 0x43, 0x5B};
    std::copy(header.begin(), header.end(), key.begin());
    for (int i = 0; i < 256; ++i) {
        key[6 + i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_TRUE(Engine::isValidClearKey(key));
    Bytes exactly512(key.begin(), key.begin() + 512);
    // 512 bytes fail, so the rule needs more than 512.
    EXPECT_FALSE(Engine::isValidClearKey(exactly512));
    Bytes badIdentity = key;
    badIdentity[6 + 17] = 18;
    EXPECT_FALSE(Engine::isValidClearKey(badIdentity));
    Bytes badHeader = key;
    badHeader[2] = 0x7C;
    EXPECT_FALSE(Engine::isValidClearKey(badHeader));
    // Passes the rule but is no complete key: the engine still refuses to use it.
    EXPECT_THROW(Engine::requireClearKey(key), RotorixError);
}

TEST(EngineKey, DamagedKeysAreRefusedBeforeUse) {
    const Bytes good = Engine::generatePlainKey(2, 2);
    Bytes duplicateInRotor = good;
    // The damages are a repeated value in rotor 0, version 2, one byte missing, and a stored rotor
    // count of 3 against 2 actual rotors.
    duplicateInRotor[265 + 10] = duplicateInRotor[265 + 11];
    Bytes wrongVersion = good;
    wrongVersion[262] = 2;
    Bytes shortened(good.begin(), good.end() - 1);
    Bytes countMismatch = good;
    countMismatch[263] = 3;
    for (const Bytes& key : {duplicateInRotor, wrongVersion, shortened, countMismatch}) {
        EXPECT_THROW(Engine::encrypt(key, Bytes{1, 2, 3}), RotorixError);
        EXPECT_THROW(Engine::protectKey(key, "pass", kFastIterations), RotorixError);
    }
}

TEST(EngineCipher, RoundTripsAnyPayloadWithAFreshNonce) {
    const Bytes key = Engine::generatePlainKey(3, 4);
    for (const Bytes& plain : {Bytes{}, Bytes{0}, Bytes{'h', 'i', 0, 0xFF}, Bytes(100000, 0xAB)}) {
        const Bytes cipher = Engine::encrypt(key, plain);
        // Each payload grows by 29 bytes: a first byte of 1, a 12-byte nonce at bytes 1 to 12, and
        // 16 more bytes. An empty payload gives exactly 29.
        EXPECT_EQ(cipher.size(), plain.size() + 29);
        EXPECT_EQ(cipher[0], 1);
        EXPECT_EQ(Engine::decrypt(key, cipher), plain);
    }
    const Bytes plain{'s', 'a', 'm', 'e'};
    // Equal plaintexts must encrypt differently.
    EXPECT_NE(Engine::encrypt(key, plain), Engine::encrypt(key, plain));
}

TEST(EngineCipher, AnyAlteredOrMissingByteIsRefused) {
    const Bytes key = Engine::generatePlainKey(1, 1);
    const Bytes cipher = Engine::encrypt(key, Bytes{'a', 't', 't', 'a', 'c', 'k'});
    // Flips the low bit of each byte in turn; each change must be refused.
    for (std::size_t i = 0; i < cipher.size(); ++i) {
        Bytes altered = cipher;
        altered[i] ^= 0x01;
        EXPECT_THROW(Engine::decrypt(key, altered), RotorixError) << "flipped byte " << i;
    }
    // Every prefix from empty to one byte short is refused, as is one extra zero byte.
    for (std::size_t len = 0; len < cipher.size(); ++len) {
        EXPECT_THROW(Engine::decrypt(key, Bytes(cipher.begin(), cipher.begin() + len)), RotorixError) << len;
    }
    Bytes extended = cipher;
    extended.push_back(0);
    EXPECT_THROW(Engine::decrypt(key, extended), RotorixError);
}

TEST(EngineCipher, AnotherKeyOrAnInvalidKeyIsRefused) {
    const Bytes key = Engine::generatePlainKey(3, 4);
    const Bytes cipher = Engine::encrypt(key, Bytes{1, 2, 3});
    EXPECT_THROW(Engine::decrypt(Engine::generatePlainKey(3, 4), cipher), RotorixError);
    Bytes lastSecretByteChanged = key;
    // The last byte lies in the 32 bytes after the rotors; changing it alone must already stop
    // decryption.
    lastSecretByteChanged.back() ^= 0x80;
    EXPECT_THROW(Engine::decrypt(lastSecretByteChanged, cipher), RotorixError);
    // 600 zero bytes fail the header check.
    EXPECT_THROW(Engine::decrypt(Bytes(600, 0), cipher), RotorixError);
    EXPECT_THROW(Engine::encrypt(Bytes{}, Bytes{1}), RotorixError);
}

// One keyed object serves many calls: every payload must stand alone, also after a refused one.
TEST(EngineCipher, OneKeyedCipherServesManyCallsLikeTheOneOffForm) {
    const Bytes key = Engine::generatePlainKey(2, 3);
    // One object is built from the key and then serves every call below.
    PayloadCipher cipher(key);
    std::set<Bytes> nonces;
    for (int i = 0; i < 40; ++i) {
        // Payload lengths are 0, 37, … 1443 bytes, each filled with its own index.
        const Bytes plain(static_cast<std::size_t>(i * 37), static_cast<std::uint8_t>(i));
        const Bytes sealed = cipher.encrypt(plain);
        // Bytes 1 to 12 are collected so repeats can be counted.
        nonces.insert(Bytes(sealed.begin() + 1, sealed.begin() + 13));
        EXPECT_EQ(Engine::decrypt(key, sealed), plain) << i;
        // The object and the one-off form must read each other's output.
        EXPECT_EQ(cipher.decrypt(Engine::encrypt(key, plain)), plain) << i;
        Bytes altered = sealed;
        altered.back() ^= 0x01;
        // A refused call must not disturb later ones; the next loop turn checks that.
        EXPECT_THROW(cipher.decrypt(altered), RotorixError) << i;
    }
    EXPECT_EQ(nonces.size(), 40u) << "a nonce was handed out twice";
    const test::VectorFile v(ROTORIX_FORMAT_MD);
    PayloadCipher vectorCipher(test::VectorFile::vectorKey());
    const Bytes plain = v.hex("plain");
    // Takes raw pointers and must reproduce the document's cipher exactly.
    EXPECT_EQ(vectorCipher.encryptWithNonce(plain.data(), plain.size(), v.hex("nonce").data()),
              v.hex("cipher"));
    EXPECT_EQ(vectorCipher.decrypt(v.hex("cipher")), plain);
    EXPECT_THROW(PayloadCipher(Bytes(600, 0)), RotorixError);
}

TEST(EngineProtectedKey, OpensOnlyWithItsPassPhrase) {
    const Bytes key = Engine::generatePlainKey(4, 3);
    const Bytes sealed = Engine::protectKey(key, "two words; $(id)", kFastIterations);
    EXPECT_TRUE(Engine::looksProtected(sealed));
    EXPECT_FALSE(Engine::looksProtected(key));
    EXPECT_FALSE(Engine::isValidClearKey(sealed));
    EXPECT_EQ(Engine::openProtectedKey(sealed, "two words; $(id)"), key);
    // A single trailing space already counts as another pass phrase.
    EXPECT_THROW(Engine::openProtectedKey(sealed, "two words; $(id) "), WrongPassPhrase);
    EXPECT_THROW(Engine::openProtectedKey(sealed, ""), WrongPassPhrase);
    // Salt and nonce are fresh each time, so sealing the same key twice differs.
    EXPECT_NE(Engine::protectKey(key, "two words; $(id)", kFastIterations), sealed)
        << "salt and nonce repeat";
}

TEST(EngineProtectedKey, NewKeysUseTheDefaultIterationCount) {
    const Bytes sealed = Engine::protectKey(Engine::generatePlainKey(1, 1), "pass");
    // The default count is stored at bytes 5 to 8.
    EXPECT_EQ(storedIterations(sealed), kDefaultIterations);
}

TEST(EngineProtectedKey, AlteredBytesReadAsWrongPassPhrase) {
    const Bytes key = Engine::generatePlainKey(1, 2);
    const Bytes sealed = Engine::protectKey(key, "pass", kFastIterations);
    // Flipping bit 0x04 at four places, or dropping the last byte, must all read as
    // WrongPassPhrase, so damage cannot be told apart from a wrong pass phrase.
    for (std::size_t i : {std::size_t{10}, std::size_t{30}, std::size_t{40}, sealed.size() - 1}) {
        Bytes altered = sealed;
        altered[i] ^= 0x04;
        EXPECT_THROW(Engine::openProtectedKey(altered, "pass"), WrongPassPhrase) << "byte " << i;
    }
    EXPECT_THROW(Engine::openProtectedKey(Bytes(sealed.begin(), sealed.end() - 1), "pass"), WrongPassPhrase);
}

TEST(EngineProtectedKey, IterationCountsOutsideTheRangeAreRefused) {
    const Bytes key = Engine::generatePlainKey(1, 1);
    // Sealing refuses counts outside the range and an empty pass phrase.
    EXPECT_THROW(Engine::protectKey(key, "pass", kMinIterations - 1), RotorixError);
    EXPECT_THROW(Engine::protectKey(key, "pass", kMaxIterations + 1), RotorixError);
    EXPECT_THROW(Engine::protectKey(key, "", kFastIterations), RotorixError);
    const Bytes sealed = Engine::protectKey(key, "pass", kFastIterations);
    // Forged counts must be refused with a message naming the iteration count before any
    // derivation runs. WrongPassPhrase is caught first so that a count which was run is told apart
    // from one that was refused.
    for (std::uint32_t count : {0u, kMinIterations - 1, kMaxIterations + 1, 0xFFFFFFFFu}) {
        Bytes forged = sealed;
        setIterations(forged, count);
        try {
            Engine::openProtectedKey(forged, "pass");
            ADD_FAILURE() << "count " << count << " accepted";
        } catch (const WrongPassPhrase&) {
            ADD_FAILURE() << "count " << count << " was run instead of refused";
        } catch (const RotorixError& e) {
            EXPECT_NE(std::string(e.what()).find("iteration count"), std::string::npos) << e.what();
        }
    }
}

TEST(EngineProtectedKey, OtherBytesAreNotAProtectedKey) {
    // A plain key is not a sealed key, and five bytes with nothing after them are too short.
    EXPECT_THROW(Engine::openProtectedKey(Engine::generatePlainKey(1, 1), "pass"), RotorixError);
    EXPECT_THROW(Engine::openProtectedKey(Bytes{'R', 'X', 'P', 'K', 1}, "pass"), RotorixError);
}

TEST(EngineVectors, MatchFormatDocument) {
    const test::VectorFile v(ROTORIX_FORMAT_MD);
    const Bytes key = test::VectorFile::vectorKey();
    // ASSERT stops the test when the built-in key does not hash to the document's value, since
    // every later check depends on that key.
    ASSERT_EQ(test::toHex(test::sha256(key)), v.text("key.sha256"));
    EXPECT_EQ(
        CryptoPrimitives::hkdfSha256(key, "Rotorix/payload-salt/v1", "Rotorix/ChaCha20-Poly1305 key/v1", 32),
        v.hex("payloadKey"));
    EXPECT_EQ(Engine::encryptWithNonce(key, v.hex("plain"), v.hex("nonce")), v.hex("cipher"));
    EXPECT_EQ(Engine::decrypt(key, v.hex("cipher")), v.hex("plain"));

    const Bytes passBytes = v.hex("pass");
    // The pass phrase is stored as hex so that any bytes fit, then turned into a string byte for
    // byte.
    const std::string pass(passBytes.begin(), passBytes.end());
    const auto iterations = static_cast<std::uint32_t>(std::stoul(v.text("iterations")));
    EXPECT_EQ(CryptoPrimitives::pbkdf2Sha256(pass, v.hex("salt"), iterations, 32), v.hex("passKey"));
    const Bytes sealed = Base64::decode(v.text("protectedKey.base64"));
    // A fixed salt and nonce make sealing repeatable, so the result must equal the document's
    // Base64 text exactly.
    EXPECT_EQ(Engine::protectKeyWith(key, pass, iterations, v.hex("salt"), v.hex("keyNonce")), sealed);
    EXPECT_EQ(Engine::openProtectedKey(sealed, pass), key);
}

TEST(Base64Codec, EncodesOnOneLineAndDecodesOnlyCanonicalText) {
    // 4 × ceil(100 / 3) = 4 × 34 = 136 characters, with no line breaks.
    EXPECT_EQ(Base64::encode(Bytes(100, 'x')).size(), 136u);
    EXPECT_EQ(Base64::encode(Bytes{}), "");
    const std::pair<const char*, Bytes> good[] = {
        {"", {}}, {"QQ==", {'A'}}, {"QUI=", {'A', 'B'}}, {"QUJD", {'A', 'B', 'C'}}, {"+/8=", {0xFB, 0xFF}}};
    for (const auto& [text, bytes] : good) {
        EXPECT_EQ(Base64::decode(text), bytes) << text;
        EXPECT_EQ(Base64::encode(bytes), text);
    }
    for (const char* bad :
         {"QQ", "QQ=", "Q===", "QQ==QQ==", "QU I", "QUJD\n", "QU\"D", "QUJ-", "====", "QUJD\r\n"}) {
        EXPECT_THROW(Base64::decode(bad), RotorixError) << bad;
    }
}

// Long texts go through the vector blocks: every length around their edges must agree with OpenSSL's
// codec, and a character outside the alphabet is refused wherever in a block it stands.
TEST(Base64Codec, LongTextsAgreeWithOpenSslAndRefuseEveryStrayCharacter) {
    // The fixed seed makes the bytes the same on every run.
    std::mt19937 random(7);
    for (std::size_t size = 0; size < 400; ++size) {
        Bytes bytes(size);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        // EVP_EncodeBlock writes a NUL after its output, so the buffer has one spare byte that
        // pop_back removes; size 4 gives 4 × 2 + 1 = 9.
        std::string expected(4 * ((size + 2) / 3) + 1, '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), bytes.data(),
                        static_cast<int>(size));
        expected.pop_back();
        const std::string text = Base64::encode(bytes);
        ASSERT_EQ(text, expected) << size;
        ASSERT_EQ(Base64::decode(text), bytes) << size;
    }
    // 120 bytes form 40 full groups, so 160 characters with no '='.
    const std::string text = Base64::encode(Bytes(120, 0xA5)); // 160 characters, no padding
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (const char stray : {'=', '-', '_', ' ', '\0', '\x80', '\xff', ':', '@', '[', '`', '{'}) {
            // The last two positions may lawfully hold '=' padding, so that one stray character is
            // skipped at positions 158 and 159.
            if (stray == '=' && at + 2 >= text.size()) {
                continue; // padding there may be fine
            }
            std::string bad = text;
            bad[at] = stray;
            EXPECT_THROW(Base64::decode(bad), RotorixError) << "character " << int(stray) << " at " << at;
        }
    }
}
