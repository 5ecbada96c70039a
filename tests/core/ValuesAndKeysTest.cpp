/*
 * Tests the value and key types beneath the cryptors: Base64 decoding and encoding, the forms of
 * TBase64String, the raw and key strings of TRotorixKey, the clear-key validity rule, the errors
 * of a cryptor without a key, and saving and loading a key file. CountingCryptor stands in for a
 * real cipher. Its extractClearKey only records its arguments and returns a valid key, so the key
 * file tests can see whether loading called it. validKey builds keys whose validity, in these
 * tests, turns only on their length.
 */
#include "CryptKey.h"
#include "TestEnv.h"
#include "genericCrypt.h"
#include "kwDataTypes.h"
#include "mpExceptions.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Six header bytes, then the bytes 0 to 255, then padding with 0xAA up to the size. A size under
// 262 cuts into the header or identity bytes instead.
TBytes validKey(size_t size) {
    TBytes k = {0x57, 0x57, 0x7B, 0x43, 0x43, 0x5B};
    for (int i = 0; i < 256; ++i)
        k.push_back(static_cast<std::uint8_t>(i));
    k.resize(size, 0xAA);
    return k;
}

// A rotor-cipher cryptor whose "cipher" only counts the extractions it is asked for.
class CountingCryptor : public TRxBase {
public:
    int extractions = 0;
    std::string lastRaw, lastPass;
    // The returned key is always a valid 600-byte one, whatever the raw text and password.
    std::string extractClearKey(const std::string& raw, const std::string& pass) override {
        ++extractions;
        lastRaw = raw;
        lastPass = pass;
        return TBase64::encode(validKey(600));
    }
    void generateKey() override {}
    void generateCryptedKey(const std::string&) override {}
};

struct TempDir {
    // The folder is named by process id, so test processes running at once do not share it. The
    // destructor removes it with everything in it.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("mp-core-" + std::to_string(getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

} // namespace

TEST(Base64, DecodingSkipsStrayCharactersAndHandlesTails) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TW\r\nFu", "Man"},
        {"'T W\"F u'", "Man"},
        {"TWE=", "Ma"},
        {"TWE", "Ma"},
        {"TQ==", "M"},
        {"TQ", "M"},
        {"TWFuT", "Man"}, // a lone trailing character
                          // gives nothing
        {"===", ""},
    };
    // Decoding skips characters outside the alphabet (CR LF, quotes, spaces) and needs no padding.
    // A lone fifth character carries only 6 bits, too few for a byte, so it adds nothing.
    for (const auto& c : cases)
        EXPECT_EQ(TBase64::decodeToString(c.text), c.bytes) << c.text;
}

TEST(Base64, EncodingIsOneLineAndRoundTrips) {
    TBytes hundred(100, 0xFE);
    std::string b64 = TBase64String(hundred, false).asBase64();
    // 100 bytes make 34 groups of 3, the last one short. That is 34 × 4 = 136 characters on one
    // line.
    EXPECT_EQ(b64.size(), 136u);
    EXPECT_EQ(b64.find('\n'), std::string::npos);

    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xF0\x9F\x98\x80 \"quoted\"";
    auto v = TBase64String::create(text, false);
    EXPECT_EQ(v->asBase64(), "R3LDvMOfZSDwn5iAICJxdW90ZWQi");
    // The second argument says whether the input is already Base64. false encodes the plain text,
    // and true decodes the Base64 back.
    EXPECT_EQ(TBase64String::create(v->asBase64(), true)->asPlain(), text);
    auto empty = TBase64String::create("", false);
    EXPECT_EQ(empty->asBase64(), "");
    EXPECT_EQ(empty->asPlain(), "");
    EXPECT_TRUE(empty->asBytes().empty());

    std::string lines = TBase64::encodeLines(std::string(100, 'x'));
    // encodeLines breaks after every 76 characters with CR LF. Decoding skips those breaks as it
    // skips other stray characters.
    EXPECT_EQ(lines.substr(76, 2), "\r\n");
    TBytes fromLines = TBase64String(TBytes(lines.begin(), lines.end()), true).asBytes();
    EXPECT_EQ(std::string(fromLines.begin(), fromLines.end()), std::string(100, 'x'));
}

TEST(RotorixKey, FormsAndPassword) {
    std::string t = TBase64::encode(validKey(600));
    // Without a password the raw string and the key string are the same, and the password is
    // empty.
    TRotorixKey plain(t);
    EXPECT_EQ(plain.asRawString(), t);
    EXPECT_EQ(plain.asKeyString(), t);
    EXPECT_EQ(plain.getPassword(), "");
    TRotorixKey fromBytes(validKey(600));
    EXPECT_EQ(fromBytes.asRawBytes(), plain.asRawBytes());
    EXPECT_EQ(fromBytes.asKeyString(), plain.asKeyString());
    TRotorixKey prot("cmF3", t, "secret");
    EXPECT_NE(prot.asRawString(), prot.asKeyString());
    EXPECT_EQ(prot.getPassword(), "secret");
}

TEST(KeyValidity, LengthHeaderAndIdentityBytes) {
    // 512 bytes are refused and 513 accepted, so a valid key must be longer than 512 bytes.
    EXPECT_FALSE(TRxBase::isValidClearKey(validKey(512)));
    EXPECT_TRUE(TRxBase::isValidClearKey(validKey(513)));
    TBytes wrongIdentity = validKey(600);
    // Byte 6 + 17 must hold 17, the identity value validKey put there, and 18 breaks it. Byte 5
    // below is one of the header bytes.
    wrongIdentity[6 + 17] = 18;
    EXPECT_FALSE(TRxBase::isValidClearKey(wrongIdentity));
    TBytes wrongHeader = validKey(600);
    wrongHeader[5] = 0;
    EXPECT_FALSE(TRxBase::isValidClearKey(wrongHeader));
    EXPECT_FALSE(TRxBase::isValidClearKey({}));
}

TEST(Cryptors, KeyChecksAndPassThrough) {
    // A fresh cryptor has no key, so decrypting and encrypting throw EMPNoValidKey, each with its
    // own message.
    CountingCryptor rx;
    EXPECT_FALSE(rx.hasValidKey());
    auto v = TBase64String::create("x", false);
    try {
        rx.decryptBin(v);
        FAIL();
    } catch (const EMPNoValidKey& e) {
        EXPECT_STREQ(e.what(), "Can not Decrypt");
    }
    try {
        rx.encryptText(v);
        FAIL();
    } catch (const EMPNoValidKey& e) {
        EXPECT_STREQ(e.what(), "Can not Encrypt");
    }
    TNoCrpt none;
    EXPECT_TRUE(none.hasValidKey());
    // TNoCrpt always has a valid key and hands back the very object it is given.
    EXPECT_EQ(none.encryptText(v), v);
    EXPECT_EQ(none.decryptBin(v), v);
}

TEST(KeyFile, RoundTripInUtf16WithBomAndCrLf) {
    TempDir dir;
    std::string file = (dir.path / "local.rx").string();
    CountingCryptor writer;
    std::string raw = TBase64::encode(validKey(700));
    writer.setKey(TRotorixKey::create(raw));
    // Each Base64 character is stored as 2 bytes, after a 2-byte mark and before a 4-byte CR LF. A
    // 700-byte key is 936 characters, so the file is 1878 bytes.
    writer.saveKey(file, "ignored");

    std::string bytes = slurp(file);
    ASSERT_EQ(bytes.size(), 2 + 2 * raw.size() + 4);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.substr(2, 4), (std::string{raw[0], '\0', raw[1], '\0'}));
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));

    CountingCryptor reader;
    // With an empty password the file text becomes the key directly, and extractClearKey is not
    // called.
    reader.loadKey(file, "");
    EXPECT_EQ(reader.Key()->asRawString(), raw);
    EXPECT_EQ(reader.extractions, 0);
    EXPECT_TRUE(reader.hasValidKey());

    // A non-empty password sends the raw text and password to extractClearKey once, and the
    // password is kept on the new key.
    reader.loadKey(file, "pw");
    EXPECT_EQ(reader.extractions, 1);
    EXPECT_EQ(reader.lastRaw, raw);
    EXPECT_EQ(reader.lastPass, "pw");
    EXPECT_EQ(reader.Key()->getPassword(), "pw");
}

TEST(KeyFile, NothingWrittenForEmptyKeyAndMissingFileKeepsTheOldKey) {
    TempDir dir;
    std::string file = (dir.path / "local.rx").string();
    std::ofstream(file) << "old";
    CountingCryptor c;
    // Saving with no key, and then with an empty key, both leave the file as it was.
    c.saveKey(file, "");
    c.setKey(TRotorixKey::create(std::string()));
    c.saveKey(file, "");
    EXPECT_EQ(slurp(file), "old");

    c.setKey(TRotorixKey::create(TBase64::encode(validKey(600))));
    // A missing file throws EMPFileError, and the key loaded before stays in place.
    EXPECT_THROW(c.loadKey((dir.path / "missing.rx").string(), ""), EMPFileError);
    EXPECT_TRUE(c.hasValidKey());
}
