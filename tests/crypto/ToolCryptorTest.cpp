// The cryptors over the local tool (real rxCore.jar runs) and over the native placeholder.
#include "CryptoTestSupport.h"
#include "mpCryptFactory.h"
#include "mpExceptions.h"
#include "rxCrptJava.h"
#include "rxCrptWin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// Runs each of the four cipher operations on c and requires every one to throw EMPNoValidKey
// carrying the matching message. An operation that returns normally is recorded as a failure, but
// the loop still tries the rest. Only EMPNoValidKey is caught, so any other exception escapes and
// fails the calling test.
void expectRefusals(TGenericCrypt& c) {
    IStringPtr v = TBase64String::create("hello", false);
    const std::pair<std::function<void()>, const char*> ops[] = {
        {[&] { c.encryptText(v); }, "Can not Encrypt"},
        {[&] { c.encryptBin(v); }, "Can not Encrypt"},
        {[&] { c.decryptText(v); }, "Can not Decrypt"},
        {[&] { c.decryptBin(v); }, "Can not Decrypt"},
    };
    for (const auto& [op, message] : ops) {
        try {
            op();
            ADD_FAILURE() << "no refusal, expected " << message;
        } catch (const EMPNoValidKey& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// The scripted Java launcher appends one line to runs.log for each process it starts, so counting
// lines counts tool runs. One run is made on purpose first, so both the last command and the run
// count have a known starting value.
TEST(TRxCrptWin, RefusesWithoutValidKeyBeforeAnyProcess) {
    ScopedWorkDir work(true);
    ScriptedJava java("echo run >> runs.log");
    TrxWinCmd::generateKey("", 7, 2); // a run to compare with
    const std::string lastCmd = TrxWinCmd::getLastCmd();

    // Three ways to be without a usable key: no key at all, a key given that is not in opened
    // form, and one the test calls too short. Each one must refuse every operation.
    TRxCrptWin none;
    TRxCrptWin notOpened(TBase64::encode(std::string("protected form")), "");
    TRxCrptWin tooShort(TBase64::encode(validClearKey(250)), "");
    for (TRxCrptWin* c : {&none, &notOpened, &tooShort}) {
        EXPECT_FALSE(c->hasValidKey());
        expectRefusals(*c);
    }
    // An unchanged last command and a log still holding one line show that none of the twelve
    // refusals started the tool.
    EXPECT_EQ(TrxWinCmd::getLastCmd(), lastCmd);
    std::ifstream log("runs.log");
    std::string line;
    int runs = 0;
    while (std::getline(log, line))
        ++runs;
    EXPECT_EQ(runs, 1);
}

// Gives each test a fresh working directory and a Java launcher whose runs() lists the command
// line of every tool run in order, so tests can count runs and search their arguments.
class RealToolCryptor : public ::testing::Test {
protected:
    ScopedWorkDir work{true};
    LoggedJava java;
};

TEST_F(RealToolCryptor, ProtectedKeyIsMadeOpenedAndUsedWithoutThePhraseTravelling) {
    TRxCrptWin c;
    // Making a protected key takes two runs: an IMAGE run that creates it under the phrase, then
    // an EXTRACT run that opens it. That is why the raw form and the key string differ afterwards,
    // while the phrase is kept on the key.
    c.generateCryptedKey("pass phrase");
    auto runs = java.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].find("-rotors:3 -notches:4 -type:IMAGE -phrase:pass phrase"), std::string::npos);
    EXPECT_NE(runs[1].find("-type:EXTRACT -phrase:pass phrase"), std::string::npos);
    ASSERT_TRUE(c.hasValidKey()) << TrxWinCmd::getLastRes();
    EXPECT_NE(c.Key()->asRawString(), c.Key()->asKeyString());
    EXPECT_EQ(c.Key()->getPassword(), "pass phrase");

    // The text ends in a multi-byte UTF-8 character, so the round trip must keep bytes, not only
    // ASCII.
    std::string text = "Nachricht \xE2\x9C\x93";
    IStringPtr cipher = c.encryptText(TBase64String::create(text, false));
    // The ciphertext is wrapped again from its Base64 form (the true flag), so decryption starts
    // from what would be stored or sent, not from the object encryptText returned.
    EXPECT_EQ(c.decryptText(TBase64String::create(cipher->asBase64(), true))->asPlain(), text);
    // Leading zero bytes and a 255 check that the binary path keeps every byte value.
    TBytes bin = {0, 0, 7, 255};
    EXPECT_EQ(c.decryptBin(c.encryptBin(TBase64String::create(bin, false)))->asBytes(), bin);
    runs = java.runs();
    // Two key runs plus one run each for encryptText, decryptText, encryptBin and decryptBin make
    // six.
    ASSERT_EQ(runs.size(), 6u);
    // Every cipher run carries the opened key and none carries the phrase, so the phrase appears
    // only while the key is made and opened.
    for (size_t i = 2; i < runs.size(); ++i) {
        EXPECT_NE(runs[i].find("-key64:" + c.Key()->asKeyString()), std::string::npos);
        EXPECT_EQ(runs[i].find("-phrase:"), std::string::npos);
    }
}

TEST_F(RealToolCryptor, LoadKeyWithPasswordExtractsOnceWithoutPasswordNever) {
    TRxCrptWin maker;
    maker.generateCryptedKey("two words");
    ASSERT_TRUE(maker.hasValidKey());
    maker.saveKey("local.rx", "two words");
    // Counting from here separates the loader's runs from the maker's.
    size_t before = java.runs().size();

    TRxCrptWin loader;
    loader.loadKey("local.rx", "two words");
    auto runs = java.runs();
    // Loading with a phrase costs exactly one KeyGen run, an EXTRACT under that phrase.
    ASSERT_EQ(runs.size(), before + 1);
    EXPECT_NE(runs.back().find("rotorix.run.KeyGen"), std::string::npos);
    EXPECT_NE(runs.back().find("-type:EXTRACT -phrase:two words"), std::string::npos);
    EXPECT_TRUE(loader.hasValidKey());
    // The loaded key equals the maker's, so saving and loading keep the key intact.
    EXPECT_EQ(loader.Key()->asKeyString(), maker.Key()->asKeyString());

    TRxCrptWin wrong;
    // A wrong phrase leaves the cryptor without a valid key; the test expects no exception.
    wrong.loadKey("local.rx", "three words");
    EXPECT_FALSE(wrong.hasValidKey());

    before = java.runs().size();
    TRxCrptWin locked;
    // An empty phrase skips extraction: no run is made and the key stays locked, yet its raw form
    // is still the stored one.
    locked.loadKey("local.rx", "");
    EXPECT_EQ(java.runs().size(), before);
    EXPECT_FALSE(locked.hasValidKey());
    EXPECT_EQ(locked.Key()->asRawString(), maker.Key()->asRawString());
}

TEST_F(RealToolCryptor, PlainKeyFromTheToolAndKeyGivenToTheConstructor) {
    TRxCrptWin c;
    // A plain key comes from a single FILE run, which is why its raw form and key string are
    // equal.
    c.generateKey();
    ASSERT_TRUE(c.hasValidKey());
    EXPECT_EQ(c.Key()->asRawString(), c.Key()->asKeyString());
    ASSERT_EQ(java.runs().size(), 1u);
    EXPECT_NE(java.runs()[0].find("-rotors:3 -notches:4 -type:FILE"), std::string::npos);

    // A key handed to the constructor with an empty phrase is taken without any tool run.
    TRxCrptWin plain(c.Key()->asKeyString(), "");
    EXPECT_EQ(java.runs().size(), 1u);
    EXPECT_TRUE(plain.hasValidKey());
}

// Every JVM started in the working directory while this lives stops at start-up (HotSpot's
// PauseAtStartup, through JAVA_TOOL_OPTIONS) until its pause file is gone. Meanwhile this reads what any
// local user can read of the running process, its command line, and lets it go on.
class PausedJvms {
public:
    // Members are built in declaration order, so JAVA_TOOL_OPTIONS is set, and fMutex, fSeen and
    // fStop already exist, before the watcher thread starts and reads them.
    PausedJvms()
        : fOptions("JAVA_TOOL_OPTIONS", "-XX:+UnlockDiagnosticVMOptions -XX:+PauseAtStartup"),
          fWatcher([this] { watch(); }) {}
    // The join happens in the destructor body, before any member is destroyed, so the watcher
    // never touches a destroyed fSeen or mutex.
    ~PausedJvms() {
        fStop = true;
        fWatcher.join();
    }
    // The command line of each run, NUL bytes shown as blanks.
    std::vector<std::string> commandLines() {
        // Returns a copy taken under the lock, so the caller gets a snapshot while the watcher
        // keeps appending.
        std::lock_guard lock(fMutex);
        return fSeen;
    }

private:
    // Polls every 5 ms for pause files. The part of the name after "vm.paused." (10 characters) is
    // the paused JVM's pid, which leads to its /proc cmdline. Removing the file releases that JVM,
    // so its command line is read while it is still stopped, and each JVM is recorded once.
    void watch() {
        while (!fStop) {
            for (const auto& e : fs::directory_iterator(".")) {
                const std::string name = e.path().filename().string();
                if (name.rfind("vm.paused.", 0) != 0)
                    continue;
                std::ifstream in("/proc/" + name.substr(10) + "/cmdline", std::ios::binary);
                std::string line(std::istreambuf_iterator<char>(in), {});
                // /proc separates arguments with NUL bytes; blanks let a search match across
                // arguments such as "-type:EXTRACT -phrase:…".
                std::replace(line.begin(), line.end(), '\0', ' ');
                {
                    std::lock_guard lock(fMutex);
                    fSeen.push_back(line);
                }
                fs::remove(e.path());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    ScopedEnv fOptions;
    std::mutex fMutex;
    std::vector<std::string> fSeen;
    std::atomic<bool> fStop{false};
    std::thread fWatcher;
};

// A factory that learned the tool takes secrets on standard input: no run it makes shows a key, the pass
// phrase or a payload on its command line. The same look at a run with secrets on the command line finds
// them, so the look itself works.
TEST(ToolRunCommandLine, HoldsNoKeyPassPhraseOrPayloadWhileTheToolRuns) {
    ScopedWorkDir work(true);
    TClientConfigPtr conf = std::make_shared<TClientConfig>();
    const std::string phrase = "correct horse";
    const std::string text = "the payload itself";
    std::vector<std::string> secrets;
    std::vector<std::string> lines;
    {
        // Every tool run happens inside this scope, so the watcher sees all of them. Leaving the
        // scope stops the watcher before the checks below.
        PausedJvms jvms;
        TCryptFactory f(conf);
        auto c = f.createCrpytor(3, phrase); // a key made and opened under the phrase
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->hasValidKey()) << TrxWinCmd::getLastRes();
        IStringPtr plain = TBase64String::create(text, false);
        IStringPtr cipher = c->encryptText(plain);
        EXPECT_EQ(c->decryptText(cipher)->asPlain(), text);
        // Only the first 40 characters of each key form are searched for; any run that showed a
        // key would show that prefix.
        secrets = {phrase, c->Key()->asRawString().substr(0, 40), c->Key()->asKeyString().substr(0, 40),
                   plain->asBase64(), cipher->asBase64()};
        lines = jvms.commandLines();
        // The failure message names the five runs the factory is expected to make.
        EXPECT_EQ(lines.size(), 5u) << "probe, make, open, encrypt, decrypt";

        // The same key with TrxSecrets::OnCommandLine puts secrets in the arguments. Finding the
        // key and the payload in that one extra run shows the watcher really captures what a run
        // exposes.
        TRxCrptWin byCommandLine(c->Key()->asKeyString(), "", TrxSecrets::OnCommandLine);
        byCommandLine.encryptText(plain);
        const auto all = jvms.commandLines();
        ASSERT_EQ(all.size(), lines.size() + 1);
        EXPECT_NE(all.back().find(secrets[2]), std::string::npos) << all.back();
        EXPECT_NE(all.back().find(secrets[3]), std::string::npos) << all.back();
    }
    for (const auto& line : lines) {
        // Each captured run must be a rotorix.run tool run, so an empty or unrelated capture
        // cannot pass the no-secret check by accident.
        EXPECT_NE(line.find("rotorix.run."), std::string::npos) << line;
        for (const auto& secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in: " << line;
    }
}

// With TrxJava unavailable, TRxCrptJava yields empty keys. A generated key is empty, so it is not
// valid and every operation refuses. A crypted key has no bytes but keeps its phrase. A valid key
// given to the constructor is accepted, but cipher results are empty.
TEST(TRxCrptJava, PlaceholderMakesEmptyKeysAndEmptyPayloads) {
    EXPECT_FALSE(TrxJava::isAvailable());
    TRxCrptJava j;
    j.generateKey();
    ASSERT_TRUE(j.Key());
    EXPECT_EQ(j.Key()->asRawString(), "");
    EXPECT_EQ(j.Key()->asKeyString(), "");
    EXPECT_FALSE(j.hasValidKey());
    expectRefusals(j);

    j.generateCryptedKey("p");
    EXPECT_TRUE(j.Key()->asKeyBytes().empty());
    EXPECT_EQ(j.Key()->getPassword(), "p");
    TRxCrptJava opened("cmF3", "p");
    // A protected key given together with its phrase still does not become valid here.
    EXPECT_FALSE(opened.hasValidKey());

    TRxCrptJava given(TBase64::encode(validClearKey()), "");
    ASSERT_TRUE(given.hasValidKey());
    EXPECT_TRUE(given.encryptText(TBase64String::create("x", false))->asBytes().empty());
    EXPECT_TRUE(given.decryptBin(TBase64String::create("eA==", true))->asBytes().empty());
}

} // namespace
