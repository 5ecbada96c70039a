// The factory: kinds offered with and without the local tool, what "preferred" resolves to, and new
// cryptors with keys from the real web service and the real tool.
#include "CryptoTestSupport.h"
#include "mpCryptFactory.h"

#include <gtest/gtest.h>

namespace {

// A fresh config in which only the rx host is set.
TClientConfigPtr configFor(const std::string& rxApiHost) {
    auto conf = std::make_shared<TClientConfig>();
    conf->setRXApiHost(rxApiHost);
    return conf;
}

// dynamic_cast gives null when the cryptor is of another type, so a non-null result proves the
// concrete kind.
template <class T> T* as(const std::unique_ptr<TGenericCrypt>& c) {
    return dynamic_cast<T*>(c.get());
}

TEST(TCryptorDescription, NamesOfTheKinds) {
    // Types 0 to 9 have names. 10 and -1 fall outside and read "UNKNOWN".
    const std::pair<int, const char*> names[] = {{0, "No Encryption"},
                                                 {1, "Rotorix Preferred"},
                                                 {2, "Rotorix Web"},
                                                 {3, "Rotorix Win"},
                                                 {4, "Rotorix Native"},
                                                 {5, "AES"},
                                                 {6, "DES"},
                                                 {7, "3DES"},
                                                 {8, "Blowfish"},
                                                 {9, "Twofish"},
                                                 {10, "UNKNOWN"},
                                                 {-1, "UNKNOWN"}};
    for (const auto& [type, name] : names) {
        TCryptorDescription d(type);
        EXPECT_EQ(d.CryptorType(), type);
        EXPECT_EQ(d.CryptorName(), name);
    }
    // The factory needs a config, and a null one throws invalid_argument.
    EXPECT_THROW(TCryptFactory(nullptr), std::invalid_argument);
}

// Without the tool: the archive missing from the working directory, or no java on PATH.
class FactoryWithoutTool : public ::testing::TestWithParam<bool> {};

TEST_P(FactoryWithoutTool, OffersNoLocalToolAndPrefersTheWebService) {
    // true keeps the archive but points PATH at a folder that does not exist, so java is not
    // found. false has no archive and leaves PATH as it is.
    const bool jarPresent = GetParam();
    ScopedWorkDir work(jarPresent);
    ScopedPath path(jarPresent ? work.path + "/nowhere" : ScopedPath::current());
    const std::string host = "http://127.0.0.1:9/rxAPI";
    TCryptFactory f(configFor(host));

    const auto& options = f.CryptorOptions();
    // Only kinds 0, 1 and 2 are offered. Index 3 throws out_of_range, and lookup by name is case
    // sensitive.
    ASSERT_EQ(options.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(options.getItem(i).CryptorType(), i);
    EXPECT_THROW(options.getItem(3), std::out_of_range);
    EXPECT_FALSE(options.contains(3));
    EXPECT_TRUE(options.contains(std::string("Rotorix Web")));
    EXPECT_FALSE(options.contains(std::string("rotorix web")));
    EXPECT_FALSE(options.contains(std::string("Rotorix Win")));

    const std::string key = TBase64::encode(validClearKey());
    EXPECT_EQ(f.getCrpytor(3, key, ""), nullptr);
    // Preferred resolves to the web service cryptor, pointed at the configured host, and the given
    // clear key is valid.
    auto preferred = f.getCrpytor(1, key, "");
    ASSERT_NE(as<TRxAPICrpt>(preferred), nullptr);
    EXPECT_EQ(as<TRxAPICrpt>(preferred)->BaseURL(), host);
    EXPECT_TRUE(preferred->hasValidKey());
    auto empty = f.createEmptyCrpytor(1);
    ASSERT_NE(as<TRxAPICrpt>(empty), nullptr);
    EXPECT_FALSE(empty->Key());
    // These kinds get null from all three creators, whether they are named but not offered (4, 5,
    // 9) or unknown (10, -1).
    for (int type : {4, 5, 9, 10, -1}) {
        EXPECT_EQ(f.getCrpytor(type, key, ""), nullptr) << type;
        EXPECT_EQ(f.createEmptyCrpytor(type), nullptr) << type;
        EXPECT_EQ(f.createCrpytor(type, ""), nullptr) << type;
    }
    // Kind 0 needs no key and takes the password without using it.
    EXPECT_NE(as<TNoCrpt>(f.getCrpytor(0, "", "")), nullptr);
    EXPECT_NE(as<TNoCrpt>(f.createCrpytor(0, "pw")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(JarOrJavaMissing, FactoryWithoutTool, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NoJavaOnPath" : "NoArchive"; });

// Constructing the factory runs java exactly once, with -features. From that probe it learns to
// pass secrets on standard input.
TEST(FactoryWithTool, ProbesOnceAndPrefersTheLocalTool) {
    ScopedWorkDir work(true);
    LoggedJava java;
    TCryptFactory f(configFor("http://127.0.0.1:9/rxAPI"));
    ASSERT_EQ(java.runs(),
              std::vector<std::string>{"-showversion -cp rxCore.jar rotorix.run.KeyGen -features"});
    EXPECT_EQ(f.CryptorOptions().toolSecrets(), TrxSecrets::OnStandardInput);

    const auto& options = f.CryptorOptions();
    // With the tool present, kind 3 is added as a fourth option, while kind 4 is still not
    // offered.
    ASSERT_EQ(options.Count(), 4);
    EXPECT_EQ(options.getItem(3).CryptorType(), 3);
    EXPECT_TRUE(options.contains(std::string("Rotorix Win")));
    EXPECT_FALSE(options.contains(4));

    const std::string key = TBase64::encode(validClearKey());
    // Preferred now resolves to the local tool, but kind 2 still goes to the web service.
    EXPECT_NE(as<TRxCrptWin>(f.getCrpytor(1, key, "")), nullptr);
    EXPECT_NE(as<TRxCrptWin>(f.getCrpytor(3, key, "")), nullptr);
    EXPECT_NE(as<TRxAPICrpt>(f.getCrpytor(2, key, "")), nullptr);
    EXPECT_EQ(f.getCrpytor(4, key, ""), nullptr);
    auto empty = f.createEmptyCrpytor(1);
    ASSERT_NE(as<TRxCrptWin>(empty), nullptr);
    EXPECT_FALSE(empty->hasValidKey());
    // Opening keys and making empty cryptors runs java no further, so only the probe has run so
    // far.
    EXPECT_EQ(java.runs().size(), 1u);

    auto fresh = f.createCrpytor(3, "");
    ASSERT_NE(as<TRxCrptWin>(fresh), nullptr);
    EXPECT_TRUE(fresh->hasValidKey());
    ASSERT_EQ(java.runs().size(), 2u);
    // Making a new key is the second run. Its secrets, here none, go on standard input, so -stdin
    // appears on the command line.
    EXPECT_EQ(java.runs()[1], "-cp rxCore.jar rotorix.run.KeyGen -stdin -in:GEN -out64 -rotors:3 -notches:4 "
                              "-type:FILE");

    // What the factory learned reaches every cryptor it makes, with a key or without.
    auto opened = f.getCrpytor(1, key, "");
    fresh->encryptText(TBase64String::create("told once", false));
    EXPECT_EQ(as<TRxCrptWin>(fresh)->secrets(), TrxSecrets::OnStandardInput);
    EXPECT_EQ(as<TRxCrptWin>(opened)->secrets(), TrxSecrets::OnStandardInput);
    // Encrypting passes the key on standard input as well, because both cryptors carry what the
    // factory's probe learned.
    EXPECT_EQ(java.runs().back(), "-cp rxCore.jar rotorix.run.EnCrypt -stdin -keytype:FILE -out64");
}

// A tool that knows only the command lines it was first given refuses the question (as a JVM, it still
// tells its version); the factory then hands secrets to it on the command line, and everything works.
TEST(FactoryWithTool, AToolThatKnowsOnlyItsCommandLinesIsUsedThroughThem) {
    ScopedWorkDir work(true);
    const std::string realJava = findOnPath("java");
    // The fake java answers -showversion through the real java's -version and fails on -stdin or
    // -features with exit 2. Any other run is logged to runs.log in the working folder and handed
    // to the real java. The probe therefore fails and is never logged.
    ScriptedJava java("for a in \"$@\"; do case \"$a\" in\n"
                      "  -showversion) '" +
                      realJava +
                      "' -version ;;\n"
                      "  -stdin|-features) echo \"usage error: unknown option $a\" >&2; exit 2 ;;\n"
                      "esac; done\n"
                      "echo \"$*\" >> runs.log\n"
                      "exec '" +
                      realJava + "' \"$@\"");
    TCryptFactory f(configFor("http://127.0.0.1:9/rxAPI"));
    ASSERT_TRUE(f.CryptorOptions().contains(3));
    EXPECT_EQ(f.CryptorOptions().toolSecrets(), TrxSecrets::OnCommandLine);

    auto made = f.createCrpytor(3, "a phrase");
    ASSERT_NE(made, nullptr);
    // On failure, the tool's last output is shown.
    ASSERT_TRUE(made->hasValidKey()) << TrxWinCmd::getLastRes();
    auto opened = f.getCrpytor(1, made->Key()->asRawString(), "a phrase");
    ASSERT_NE(as<TRxCrptWin>(opened), nullptr);
    EXPECT_EQ(opened->Key()->asKeyString(), made->Key()->asKeyString());
    IStringPtr cipher = made->encryptText(TBase64String::create("old tool", false));
    EXPECT_EQ(opened->decryptText(cipher)->asPlain(), "old tool");

    std::ifstream log("runs.log");
    std::vector<std::string> runs;
    for (std::string line; std::getline(log, line);)
        runs.push_back(line);
    ASSERT_EQ(runs.size(), 5u); // make, open, open, encrypt, decrypt
    // With secrets on the command line, the phrase appears as -phrase on the run that made the
    // key, and the key appears as -key64 on the run that encrypts.
    EXPECT_NE(runs[0].find("-type:IMAGE -phrase:a phrase"), std::string::npos) << runs[0];
    EXPECT_NE(runs[3].find("-key64:" + made->Key()->asKeyString()), std::string::npos) << runs[3];
}

TEST(FactoryWebService, NewKeysPlainAndProtectedFromTheService) {
    // There is no archive, so every kind here goes through the service.
    ScopedWorkDir work(false);
    RxService service;
    TCryptFactory f(configFor(service.url()));

    auto plain = f.createCrpytor(2, "");
    ASSERT_NE(as<TRxAPICrpt>(plain), nullptr);
    EXPECT_TRUE(plain->hasValidKey());
    EXPECT_EQ(plain->Key()->asRawString(), plain->Key()->asKeyString());

    auto prot = f.createCrpytor(2, "pw");
    ASSERT_NE(prot, nullptr);
    EXPECT_TRUE(prot->hasValidKey());
    // The protected key's raw string differs from its clear key, and the password stays on the
    // key.
    EXPECT_NE(prot->Key()->asRawString(), prot->Key()->asKeyString());
    EXPECT_EQ(prot->Key()->getPassword(), "pw");
    // Each new key costs a GET, and the protected key also costs a PUT.
    EXPECT_EQ(service.requests(),
              (std::vector<std::string>{"GET /rxAPI/Key", "GET /rxAPI/Key", "PUT /rxAPI/Key"}));

    // The preferred kind reopens the protected key through the service and reads the other's cipher.
    auto reopened = f.getCrpytor(1, prot->Key()->asRawString(), "pw");
    ASSERT_NE(as<TRxAPICrpt>(reopened), nullptr);
    // Reopening the protected key with its password makes exactly one more request to the service.
    EXPECT_EQ(service.requests().size(), 4u);
    IStringPtr cipher = prot->encryptText(TBase64String::create("shared", false));
    EXPECT_EQ(reopened->decryptText(cipher)->asPlain(), "shared");
}

} // namespace
