/*
 * Runs the Java command-line tools KeyGen, EnCrypt and DeCrypt as child processes and checks them
 * against the in-process Engine. tool builds the java command line from RXCORE_JAR and a main
 * class under rotorix.run. marked pulls the quoted value out of a Key="..."-- or Result="..."--
 * line, and expectRefused checks that a failure printed an error and no result. The RxCoreTool
 * fixture gives each test a fresh temporary directory, where extract writes a raw key file for
 * KeyGen's EXTRACT type. Keys and ciphers pass both ways between tool and Engine, and each bad
 * input must end with exit code 1 or 2.
 */
#include "Base64.h"
#include "ChildProcess.h"
#include "RotorixEngine.h"
#include "Subprocess.h"
#include "VectorFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace rotorix;
using test::ChildProcess;
using test::ChildResult;

namespace {

// The phrase mixes spaces, a semicolon, command substitution, backticks, both quote kinds, an
// ampersand, a pipe, a redirection and a glob, so it must reach the tool as one argument,
// unchanged.
const std::string kPhrase = "two words; $(id) `id` \"q\" 'q' & | > *";

ChildResult tool(const std::string& mainClass, std::vector<std::string> args,
                 std::vector<std::string> env = {}) {
    std::vector<std::string> argv{"java", "-cp", RXCORE_JAR, "rotorix.run." + mainClass};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::run(argv, env);
}

// The text between the opening marker and the closing "--, or a test failure.
std::string marked(const ChildResult& r, const std::string& open) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Looks for open followed by a quote and for the first "-- anywhere in the output; an end
    // found before the start counts as missing.
    const auto start = r.out.find(open + "\"");
    const auto end = r.out.find("\"--");
    if (start == std::string::npos || end == std::string::npos || end < start) {
        ADD_FAILURE() << "no marked result in: " << r.out << r.err;
        return {};
    }
    // Skips the marker and its quote: for Key="AB"--, start is 0, end is 7, from is 5 and the
    // result is the 2 characters AB.
    const auto from = start + open.size() + 1;
    return r.out.substr(from, end - from);
}

// A refusal must exit with the expected code, print no Key= or Result= value on standard output
// and no key on standard error, and explain itself on standard error.
void expectRefused(const ChildResult& r, int exitCode) {
    EXPECT_EQ(r.exitCode, exitCode) << r.out << r.err;
    EXPECT_EQ(r.out.find("Key=\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Result=\""), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Key=\""), std::string::npos) << r.err;
    EXPECT_FALSE(r.err.empty());
}

std::string plainKeyFromTool() {
    // Three rotors and four notches; the engine check below expects 3 at byte 263 and 4 at byte
    // 264.
    return marked(tool("KeyGen", {"-in:GEN", "-out64", "-rotors:3", "-notches:4", "-type:FILE"}), "Key=");
}

std::string encryptWithTool(const std::string& key, const Bytes& plain) {
    return marked(
        tool("EnCrypt", {"-keytype:FILE", "-out64", "-key64:" + key, "-in64:" + Base64::encode(plain)}),
        "Result=");
}

class RxCoreTool : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "rxcore-test.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and creates the directory, so pattern then holds
        // its path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // Removes the directory and every key file extract wrote into it.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes the raw key as the runner does (one line, CR LF, no byte-order mark) and extracts it.
    ChildResult extract(const std::string& raw, const std::string& phrase,
                        std::vector<std::string> env = {}) {
        const auto file = dir / "last_d.key";
        // Binary mode keeps the CR LF exactly as written.
        std::ofstream(file, std::ios::binary) << raw << "\r\n";
        // env reaches the child, which lets tests choose LC_ALL.
        return tool("KeyGen", {"-in:" + file.string(), "-out64", "-type:EXTRACT", "-phrase:" + phrase}, env);
    }
};

} // namespace

TEST_F(RxCoreTool, PlainKeyPassesTheEngineChecks) {
    const Bytes key = Base64::decode(plainKeyFromTool());
    EXPECT_NO_THROW(Engine::requireClearKey(key));
    EXPECT_EQ(key[263], 3);
    EXPECT_EQ(key[264], 4);
}

TEST_F(RxCoreTool, ProtectedKeyExtractsOnlyWithItsPhrase) {
    const std::string raw = marked(
        tool("KeyGen", {"-in:GEN", "-out64", "-rotors:3", "-notches:4", "-type:IMAGE", "-phrase:" + kPhrase}),
        "Key=");
    EXPECT_FALSE(Engine::isValidClearKey(Base64::decode(raw)));
    const std::string clear = marked(extract(raw, kPhrase), "Key=");
    EXPECT_EQ(Base64::decode(clear), Engine::openProtectedKey(Base64::decode(raw), kPhrase));
    EXPECT_EQ(Base64::decode(clear)[263], 3);

    // A prefix of the phrase, an empty phrase, and a key that is already clear must each be
    // refused with exit code 1.
    expectRefused(extract(raw, "two words;"), 1);
    expectRefused(extract(raw, ""), 1);
    expectRefused(extract(Base64::encode(Base64::decode(clear)), kPhrase), 1);
}

TEST_F(RxCoreTool, KeysAndCiphersCrossBetweenToolAndEngine) {
    const Bytes plain{0, 'm', 'o', 's', 's', 0, 0xFF, '\n'};

    // Each direction is checked: a tool key with an Engine cipher, an Engine key with a tool
    // cipher, and a key sealed by Engine and opened by the tool.
    const std::string toolKey = plainKeyFromTool();
    const Bytes engineCipher = Engine::encrypt(Base64::decode(toolKey), plain);
    EXPECT_EQ(marked(tool("DeCrypt", {"-keytype:FILE", "-out64", "-key64:" + toolKey,
                                      "-in64:" + Base64::encode(engineCipher)}),
                     "Result="),
              Base64::encode(plain));

    const Bytes engineKey = Engine::generatePlainKey(4, 3);
    const std::string toolCipher = encryptWithTool(Base64::encode(engineKey), plain);
    EXPECT_EQ(Engine::decrypt(engineKey, Base64::decode(toolCipher)), plain);

    const Bytes sealed = Engine::protectKey(engineKey, kPhrase, kMinIterations);
    EXPECT_EQ(marked(extract(Base64::encode(sealed), kPhrase), "Key="), Base64::encode(engineKey));
}

TEST_F(RxCoreTool, EncryptOpensAProtectedKeyWithThePhrase) {
    const Bytes key = Engine::generatePlainKey(2, 2);
    const std::string raw = Base64::encode(Engine::protectKey(key, kPhrase, kMinIterations));
    const Bytes plain{'h', 'i'};
    const ChildResult r = tool("EnCrypt", {"-keytype:FILE", "-out64", "-key64:" + raw,
                                           "-in64:" + Base64::encode(plain), "-phrase:" + kPhrase});
    EXPECT_EQ(Engine::decrypt(key, Base64::decode(marked(r, "Result="))), plain);
    // The same sealed key under a wrong phrase must be refused with exit code 1.
    expectRefused(
        tool("EnCrypt", {"-keytype:FILE", "-out64", "-key64:" + raw, "-in64:aGk=", "-phrase:wrong"}), 1);
}

TEST_F(RxCoreTool, PayloadsOfAnySizeRoundTrip) {
    const std::string key = plainKeyFromTool();
    // An empty payload and 64 KiB of one byte value must both survive a tool-to-tool round trip.
    for (const Bytes& plain : {Bytes{}, Bytes(64 * 1024, 0x5A)}) {
        const std::string cipher = encryptWithTool(key, plain);
        const ChildResult back =
            tool("DeCrypt", {"-keytype:FILE", "-out64", "-key64:" + key, "-in64:" + cipher});
        EXPECT_EQ(marked(back, "Result="), Base64::encode(plain));
    }
}

TEST_F(RxCoreTool, AlteredCipherAndOtherKeyAreRefused) {
    const std::string key = plainKeyFromTool();
    Bytes cipher = Base64::decode(encryptWithTool(key, {'x', 'y', 'z'}));
    const std::string good = Base64::encode(cipher);
    // Flipping bit 0x40 of byte 14 of the decoded cipher must make DeCrypt refuse it; good keeps
    // the unaltered cipher for the other-key check.
    cipher[14] ^= 0x40;
    expectRefused(
        tool("DeCrypt", {"-keytype:FILE", "-out64", "-key64:" + key, "-in64:" + Base64::encode(cipher)}), 1);
    const std::string other = Base64::encode(Engine::generatePlainKey(3, 4));
    expectRefused(tool("DeCrypt", {"-keytype:FILE", "-out64", "-key64:" + other, "-in64:" + good}), 1);
}

TEST_F(RxCoreTool, BadCommandLinesAreRefused) {
    const std::string key = Base64::encode(Engine::generatePlainKey(1, 1));
    // Exit code 2 marks a malformed command line, such as a missing -out64, a non-numeric count, a
    // phrase where the type forbids or lacks one, an unknown type, EXTRACT without a key file, or
    // a stray, repeated or unknown argument. Exit code 1 marks values the tool rejects: rotor
    // counts out of range, a missing key file, unpadded Base64, a non-key, an empty cipher.
    const struct {
        std::string mainClass;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"KeyGen", {"-in:GEN", "-rotors:3", "-notches:4", "-type:FILE"}, 2},
        {"KeyGen", {"-in:GEN", "-out64", "-rotors:0", "-notches:4", "-type:FILE"}, 1},
        {"KeyGen", {"-in:GEN", "-out64", "-rotors:17", "-notches:4", "-type:FILE"}, 1},
        {"KeyGen", {"-in:GEN", "-out64", "-rotors:3", "-notches:x", "-type:FILE"}, 2},
        {"KeyGen", {"-in:GEN", "-out64", "-rotors:3", "-notches:4", "-type:IMAGE", "-phrase:"}, 2},
        {"KeyGen", {"-in:GEN", "-out64", "-rotors:3", "-notches:4", "-type:FILE", "-phrase:p"}, 2},
        {"KeyGen", {"-in:GEN", "-out64", "-rotors:3", "-notches:4", "-type:SAFE"}, 2},
        {"KeyGen", {"-in:GEN", "-out64", "-type:EXTRACT", "-phrase:p"}, 2},
        {"KeyGen", {"-in:/nonexistent/key", "-out64", "-type:EXTRACT", "-phrase:p"}, 1},
        {"KeyGen", {"-in:GEN", "-out64", "-rotors:3", "-notches:4", "-type:FILE", "stray"}, 2},
        {"EnCrypt", {"-keytype:FILE", "-out64", "-key64:" + key}, 2},
        {"EnCrypt", {"-keytype:IMAGE", "-out64", "-key64:" + key, "-in64:"}, 2},
        {"EnCrypt", {"-keytype:FILE", "-out64", "-key64:" + key, "-in64:QQ"}, 1},
        {"EnCrypt", {"-keytype:FILE", "-out64", "-key64:QUJD", "-in64:QUJD"}, 1},
        {"EnCrypt", {"-keytype:FILE", "-out64", "-key64:" + key, "-in64:", "-in64:"}, 2},
        {"EnCrypt", {"-keytype:FILE", "-out64", "-key64:" + key, "-in64:", "-verbose"}, 2},
        {"DeCrypt", {"-keytype:FILE", "-out64", "-key64:" + key, "-in64:"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mainClass + " " + c.args.back());
        expectRefused(tool(c.mainClass, c.args), c.exitCode);
    }
}

TEST_F(RxCoreTool, DocumentedVectorsOpenInTheTool) {
    // The vectors are read from the file named by ROTORIX_FORMAT_MD; the cipher must open under
    // vectorKey to the plain bytes.
    const test::VectorFile v(ROTORIX_FORMAT_MD);
    const std::string key = Base64::encode(test::VectorFile::vectorKey());
    const ChildResult r = tool(
        "DeCrypt", {"-keytype:FILE", "-out64", "-key64:" + key, "-in64:" + Base64::encode(v.hex("cipher"))});
    EXPECT_EQ(marked(r, "Result="), Base64::encode(v.hex("plain")));

    const Bytes pass = v.hex("pass"); // UTF-8 with a non-ASCII letter
    const std::string phrase(pass.begin(), pass.end());
    // Under LC_ALL=C.UTF-8 the phrase with its non-ASCII letter must open the protected key to the
    // vector key.
    EXPECT_EQ(marked(extract(v.text("protectedKey.base64"), phrase, {"LC_ALL=C.UTF-8"}), "Key="), key);
    // Where the runtime cannot decode the phrase it must refuse, not seal or open under a mangled one.
    expectRefused(extract(v.text("protectedKey.base64"), phrase, {"LC_ALL=C"}), 2);
    // Sealing a new key under that phrase in the C locale must likewise end with exit code 2 and
    // print no key.
    expectRefused(tool("KeyGen",
                       {"-in:GEN", "-out64", "-rotors:1", "-notches:1", "-type:IMAGE", "-phrase:" + phrase},
                       {"LC_ALL=C"}),
                  2);
}

// "-stdin" takes the options from standard input, each ended by a NUL byte, as if they stood on the
// command line; what cannot be read exactly so is refused, never taken in part.
TEST_F(RxCoreTool, OptionsOnStandardInputAreTakenWholeOrRefused) {
    const std::string key = plainKeyFromTool();
    const std::string cipher = encryptWithTool(key, {'o', 'k'});
    // Unlike tool, writes input to the child's standard input through runProcess, and always sets
    // LC_ALL=C.
    auto viaStdin = [](const std::string& mainClass, std::vector<std::string> args,
                       const std::string& input) {
        std::vector<std::string> argv{"java", "-cp", RXCORE_JAR, "rotorix.run." + mainClass};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult r = runProcess(argv, input, {"LC_ALL=C"});
        return ChildResult{r.exitCode, r.out, r.err};
    };
    // Where a -phrase argument under LC_ALL=C is refused, as the vector test shows, a phrase on
    // standard input with a non-ASCII letter and a line break must be taken whole.
    const std::string phrase = kPhrase + " \xC3\xA4\n"; // non-ASCII and a line break, under LC_ALL=C

    const std::string raw =
        marked(viaStdin("KeyGen", {"-in:GEN", "-stdin", "-out64", "-rotors:2", "-notches:2", "-type:IMAGE"},
                        "-phrase:" + phrase + '\0'),
               "Key=");
    // The phrase, line break included, must open the sealed key with Engine, giving 2 at byte 263.
    EXPECT_EQ(Engine::openProtectedKey(Base64::decode(raw), phrase)[263], 2);
    // EXTRACT takes both -key64 and -phrase from standard input instead of from a key file.
    EXPECT_EQ(marked(viaStdin("KeyGen", {"-stdin", "-out64", "-type:EXTRACT"},
                              "-key64:" + raw + '\0' + "-phrase:" + phrase + '\0'),
                     "Key="),
              Base64::encode(Engine::openProtectedKey(Base64::decode(raw), phrase)));
    EXPECT_EQ(marked(viaStdin("DeCrypt", {"-stdin", "-keytype:FILE", "-out64"},
                              "-key64:" + key + '\0' + "-in64:" + cipher + '\0'),
                     "Result="),
              Base64::encode(Bytes{'o', 'k'}));

    // A valid stream of two NUL-ended options, which several refused cases reuse as is or alter.
    const std::string decrypt = "-key64:" + key + '\0' + "-in64:" + cipher + '\0';
    const std::vector<std::string> payload{"-stdin", "-keytype:FILE", "-out64"};
    const struct {
        const char* why;
        std::string mainClass;
        std::vector<std::string> args;
        std::string input;
    } refused[] = {
        {"last option not ended", "DeCrypt", payload, decrypt.substr(0, decrypt.size() - 1)},
        {"not UTF-8", "DeCrypt", payload, "-key64:" + key + "\xFF" + '\0' + "-in64:" + cipher + '\0'},
        {"empty option", "DeCrypt", payload, decrypt + '\0'},
        {"option also on the command line",
         "DeCrypt",
         {"-stdin", "-keytype:FILE", "-out64", "-in64:" + cipher},
         decrypt},
        {"-stdin twice", "DeCrypt", {"-stdin", "-stdin", "-keytype:FILE", "-out64"}, decrypt},
        {"-key64 is only for EXTRACT",
         "KeyGen",
         {"-stdin", "-in:GEN", "-out64", "-rotors:1", "-notches:1", "-type:FILE"},
         "-key64:" + key + '\0'},
        {"both a key file and a key",
         "KeyGen",
         {"-stdin", "-in:" + (dir / "k").string(), "-out64", "-type:EXTRACT"},
         "-key64:" + raw + '\0' + "-phrase:" + phrase + '\0'},
    };
    // Each broken stream, repeated or conflicting option, and option not allowed for the type must
    // end with exit code 2 and print no result.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        expectRefused(viaStdin(c.mainClass, c.args, c.input), 2);
    }

    // The question a client asks before it sends anything on standard input.
    for (const char* mainClass : {"KeyGen", "EnCrypt", "DeCrypt"}) {
        // The answer uses the same quoted, dash-ended marking as Key= and Result=, and needs no
        // other option.
        const ChildResult r = tool(mainClass, {"-features"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "Features=\"stdin\"--\n");
    }
}
