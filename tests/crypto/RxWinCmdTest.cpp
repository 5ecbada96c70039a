// The tool runner: result cutting, the command lines and argument vectors it starts, secrets on standard
// input, its temporary key file, its time limit, its probe, the class-data archive, and real runs of
// rxCore.jar.
#include "rxWinCmd.h"
#include "CryptoTestSupport.h"
#include "genericCrypt.h"
#include "kwCancel.h"
#include "mpExceptions.h"
#include "rxCrptWin.h"
#include "rxParallelRuns.h"

#include <gtest/gtest.h>
#include <thread>

#include <atomic>
#include <csignal>
#include <functional>
#include <regex>
#include <sys/stat.h>

namespace {

// Joins with single spaces, in the form getLastCmd() reports. An empty vector gives an empty
// string.
std::string joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& a : argv)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

// Splits the recorded file on NUL bytes, matching printf '%s\0' in the scripts. Each argument ends
// in NUL, so no empty trailing entry appears.
std::vector<std::string> readArgs(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> args;
    for (std::string a; std::getline(in, a, '\0');)
        args.push_back(a);
    return args;
}

bool isValidKeyText(const std::string& b64) {
    return TRxBase::isValidClearKey(TBase64::decode(b64));
}

// Sets the runner's time limit for one scope. On exit it restores kDefaultTimeLimit, not whatever
// limit was set before.
class ScopedTimeLimit {
public:
    explicit ScopedTimeLimit(std::chrono::milliseconds limit) { TrxWinCmd::setTimeLimit(limit); }
    ~ScopedTimeLimit() { TrxWinCmd::setTimeLimit(TrxWinCmd::kDefaultTimeLimit); }
};

// Both the open and the close marker are taken at their first occurrence, and the close must
// follow the open. markedResult separates an empty result (marker present) from none at all.
// cutBetween gives an empty string for both.
TEST(TrxWinCmdCut, TakesTheTextBetweenTheFirstMarkers) {
    const std::string K = TrxWinCmd::kKeyOpen, R = TrxWinCmd::kResultOpen, C = TrxWinCmd::kClose;
    struct Case {
        std::string output, open, expected;
        bool marked; // a result is there, possibly empty
    };
    const Case cases[] = {
        {"Picked up options\nKey=\"T\"--\ntrailing", K, "T", true},
        {"Key=\"T but no end", K, "", false},
        {"early \"-- then Key=\"T\"--", K, "", false},
        {"no markers at all", K, "", false},
        {"only an end \"-- here and more", K, "", false},
        {"Key=\"\"--", K, "", true},
        {"Key=\"A\"--Key=\"B\"--", K, "A", true},
        {"Result=\"cmVz\"--", R, "cmVz", true},
        {"Result=\"\"--", R, "", true},
        {"Result=\"x\"--", K, "", false},
        {"", K, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrxWinCmd::cutBetween(c.output, c.open, C), c.expected) << c.output;
        auto marked = TrxWinCmd::markedResult(c.output, c.open, C);
        EXPECT_EQ(marked.has_value(), c.marked) << c.output;
        if (marked) {
            EXPECT_EQ(*marked, c.expected) << c.output;
        }
    }
}

// A `java` that records its arguments, NUL-separated, and prints the result its class would print.
class RecordingJava : public ::testing::Test {
protected:
    // false leaves out the real archive, so the scripted java answers instead of the tool.
    ScopedWorkDir work{false};
    // $3 is the class name, because "-cp rxCore.jar" comes first. KeyGen prints a Key marker, and
    // every other class prints a Result marker.
    ScriptedJava java{"printf '%s\\0' \"$@\" > args.bin\n"
                      "case \"$3\" in *KeyGen) echo 'Key=\"k\"--';; *) echo 'Result=\"cmVz\"--';; esac"};
};

// Each option must reach java as one argument, so shell syntax inside a pass phrase stays text. If
// a shell ran the phrase, a PWNED file would appear.
TEST_F(RecordingJava, EachOptionIsOneArgumentAndTheTextIsTheToolCommandLine) {
    const std::vector<std::string> tool = {"java", "-cp", "rxCore.jar"};
    auto with = [&](std::vector<std::string> rest) {
        std::vector<std::string> argv = tool;
        argv.insert(argv.end(), rest.begin(), rest.end());
        return argv;
    };
    IStringPtr hi = TBase64String::create("hi", false);
    struct Case {
        std::function<std::string()> run;
        std::vector<std::string> argv;
        std::string result;
    };
    // Without a phrase the key type is FILE. With a phrase it is IMAGE, and -phrase is added last.
    const Case cases[] = {
        {[] { return TrxWinCmd::generateKey("", 3, 4); },
         with({"rotorix.run.KeyGen", "-in:GEN", "-out64", "-rotors:3", "-notches:4", "-type:FILE"}), "k"},
        {[] { return TrxWinCmd::generateKey("two words", 4, 3); },
         with({"rotorix.run.KeyGen", "-in:GEN", "-out64", "-rotors:4", "-notches:3", "-type:IMAGE",
               "-phrase:two words"}),
         "k"},
        {[] { return TrxWinCmd::generateKey("x; touch PWNED", 3, 4); },
         with({"rotorix.run.KeyGen", "-in:GEN", "-out64", "-rotors:3", "-notches:4", "-type:IMAGE",
               "-phrase:x; touch PWNED"}),
         "k"},
        {[&] { return TrxWinCmd::encrypt("S0VZ", "", hi)->asPlain(); },
         with({"rotorix.run.EnCrypt", "-keytype:FILE", "-out64", "-key64:S0VZ", "-in64:aGk="}), "res"},
        {[&] { return TrxWinCmd::encrypt("S0VZ", "$(id)", hi)->asPlain(); },
         with({"rotorix.run.EnCrypt", "-keytype:FILE", "-out64", "-key64:S0VZ",
               "-in64:aGk=", "-phrase:$(id)"}),
         "res"},
        {[&] { return TrxWinCmd::decrypt("S0VZ", "", hi)->asPlain(); },
         with({"rotorix.run.DeCrypt", "-keytype:FILE", "-out64", "-key64:S0VZ", "-in64:aGk="}), "res"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.argv));
        EXPECT_EQ(c.run(), c.result);
        // The script sees every argument after the program name.
        EXPECT_EQ(readArgs("args.bin"), std::vector<std::string>(c.argv.begin() + 1, c.argv.end()));
        EXPECT_EQ(TrxWinCmd::getLastCmd(), joined(c.argv));
        // getLastRes holds the tool's output as printed, including echo's newline.
        EXPECT_EQ(TrxWinCmd::getLastRes(), c.result == "k" ? "Key=\"k\"--\n" : "Result=\"cmVz\"--\n");
    }
    EXPECT_TRUE(work.entries("PWNED").empty());
}

// With secrets on standard input the command line names the class, "-stdin" and the other options;
// keys, pass phrases and payloads go to standard input, each option ended by a NUL byte, and no key
// file is written.
TEST(TrxWinCmdStdin, SecretsGoToStandardInputAndNotOnTheCommandLine) {
    ScopedWorkDir work(false);
    // Besides the arguments, the script saves its standard input and lists the directory while it
    // runs, so a key file written for the run would be seen.
    ScriptedJava java("printf '%s\\0' \"$@\" > args.bin\ncat > stdin.bin\nls > files.txt\n"
                      "case \"$3\" in *KeyGen) echo 'Key=\"k\"--';; *) echo 'Result=\"cmVz\"--';; esac");
    const auto stdinForm = TrxSecrets::OnStandardInput;
    IStringPtr hi = TBase64String::create("hi", false);
    const std::string nul(1, '\0');
    struct Case {
        std::function<std::string()> run;
        std::vector<std::string> args; // after "java -cp rxCore.jar"
        std::string input;
    };
    // Secrets leave the command line entirely. Each secret option on standard input ends in a NUL
    // byte. An empty phrase for extractKey is still sent as "-phrase:" plus NUL, while generateKey
    // without a phrase sends nothing.
    const Case cases[] = {
        {[&] { return TrxWinCmd::generateKey("", 3, 4, stdinForm); },
         {"rotorix.run.KeyGen", "-stdin", "-in:GEN", "-out64", "-rotors:3", "-notches:4", "-type:FILE"},
         ""},
        {[&] { return TrxWinCmd::generateKey("two words", 3, 4, stdinForm); },
         {"rotorix.run.KeyGen", "-stdin", "-in:GEN", "-out64", "-rotors:3", "-notches:4", "-type:IMAGE"},
         "-phrase:two words" + nul},
        {[&] { return TrxWinCmd::extractKey("UkFX", "", stdinForm); },
         {"rotorix.run.KeyGen", "-stdin", "-out64", "-type:EXTRACT"},
         "-key64:UkFX" + nul + "-phrase:" + nul},
        {[&] { return TrxWinCmd::encrypt("S0VZ", "", hi, stdinForm)->asPlain(); },
         {"rotorix.run.EnCrypt", "-stdin", "-keytype:FILE", "-out64"},
         "-key64:S0VZ" + nul + "-in64:aGk=" + nul},
        {[&] { return TrxWinCmd::decrypt("S0VZ", "$(id)", hi, stdinForm)->asPlain(); },
         {"rotorix.run.DeCrypt", "-stdin", "-keytype:FILE", "-out64"},
         "-key64:S0VZ" + nul + "-in64:aGk=" + nul + "-phrase:$(id)" + nul},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"-cp", "rxCore.jar"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(joined(argv));
        EXPECT_EQ(c.run(), c.args[0] == "rotorix.run.KeyGen" ? "k" : "res");
        EXPECT_EQ(readArgs("args.bin"), argv);
        std::ifstream in("stdin.bin", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.input);
        // The reported command line starts with the program name, which the script's $@ does not
        // include.
        EXPECT_EQ(TrxWinCmd::getLastCmd(), "java " + joined(argv));
        std::ifstream files("files.txt");
        for (std::string f; std::getline(files, f);)
            EXPECT_EQ(f.find("last_d.key"), std::string::npos) << f;
    }
}

// On the command-line form, extractKey writes the raw key to ./last_d.key plus six characters,
// with mode 600. The content is the key followed by CR LF. The file is removed after a successful
// run, after a failing run, and when java cannot be found.
TEST(TrxWinCmdExtract, KeyFileIsPrivateUniqueAndAlwaysRemoved) {
    ScopedWorkDir work(false);
    const std::regex cmd(R"(java -cp rxCore\.jar rotorix\.run\.KeyGen -in:\./last_d\.key\.\S{6} -out64 )"
                         R"(-type:EXTRACT -phrase:)");
    {
        // Answers with the file's mode and content.
        ScriptedJava java("for a in \"$@\"; do case \"$a\" in -in:*) f=\"${a#-in:}\";; esac; done\n"
                          "printf 'Key=\"%s|' \"$(stat -c %a \"$f\")\"; cat \"$f\"; printf '\"--\\n'");
        // The script answers with the file's mode, a bar, and its content, all inside the Key
        // marker.
        EXPECT_EQ(TrxWinCmd::extractKey("UkFXS0VZ", ""), "600|UkFXS0VZ\r\n");
        EXPECT_TRUE(std::regex_match(TrxWinCmd::getLastCmd(), cmd)) << TrxWinCmd::getLastCmd();
        EXPECT_TRUE(work.entries("last_d.key").empty());
    }
    {
        // A failing run yields an empty key, and its standard error is kept for getLastRes.
        ScriptedJava java("echo 'refused' >&2\nexit 1");
        EXPECT_EQ(TrxWinCmd::extractKey("UkFXS0VZ", "pw"), "");
        EXPECT_EQ(TrxWinCmd::getLastRes(), "refused\n");
        EXPECT_TRUE(work.entries("last_d.key").empty());
    }
    {
        // PATH points at an empty directory, so no java can start.
        ScopedPath noJava(work.path + "/nowhere");
        EXPECT_EQ(TrxWinCmd::extractKey("UkFXS0VZ", "pw"), "");
        EXPECT_TRUE(work.entries("last_d.key").empty());
    }
}

// The script prints a marked key at once and then hangs on a background sleep. At the 300 ms limit
// nothing may be taken from the early marker, and the sleep started by the run must die too.
TEST(TrxWinCmdTimeLimit, AHangingRunIsKilledWithEverythingItStartedAndGivesNothing) {
    ScopedWorkDir work(false);
    ScopedTimeLimit limit(std::chrono::milliseconds(300));
    ScriptedJava java("printf 'Key=\"early\"--\\n'\nsleep 30 &\necho $! > sleeper.pid\nwait");
    EXPECT_EQ(TrxWinCmd::generateKey("", 3, 4), "");
    EXPECT_EQ(TrxWinCmd::getLastRes(), "");

    pid_t sleeper = 0;
    std::ifstream("sleeper.pid") >> sleeper;
    ASSERT_GT(sleeper, 0);
    // Gone, or a zombie left for init to reap: either way no longer running. SIGKILL to the group is
    // delivered at once but takes effect asynchronously, so give the kernel a moment to finish it.
    std::string state;
    // This polls for up to 2 s (100 × 20 ms). An absent stat file or state Z both count as
    // stopped.
    for (int i = 0; i < 100; ++i) {
        state.clear();
        std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
        if (stat) {
            std::string pid, comm;
            stat >> pid >> comm >> state;
        }
        if (state.empty() || state == "Z")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(state.empty() || state == "Z") << "state " << state;
}

// The output ends early, so the wait is for the process itself; it too ends at the limit.
TEST(TrxWinCmdTimeLimit, ARunThatClosesItsOutputButLivesOnIsKilledAtTheLimit) {
    ScopedWorkDir work(false);
    ScopedTimeLimit limit(std::chrono::milliseconds(300));
    ScriptedJava java("printf 'Key=\"early\"--\\n'\nexec >/dev/null 2>&1\nsleep 30");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TrxWinCmd::generateKey("", 3, 4), "");
    // 10 s is far below the script's 30 s sleep, so only a kill at the limit passes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Cancelling the operation ends its hanging runs at once, on every thread of a batch, and nothing passes
// for a result; once the operation has begun writing, a cancel is refused.
TEST(TrxWinCmdCancel, ACancelKillsTheRunsOfTheOperationAtOnceAndRaises) {
    // Each run hangs in a background sleep. 500 ms in, the canceller raises the flag bound by the
    // scope, and each of the four runs must throw EMPCancelled well before the sleep ends.
    ScopedWorkDir work(false);
    ScriptedJava java("sleep 30 &\necho $! >> sleepers.pid\nwait");
    TCancelFlag flag;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        flag.raise();
    });
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> cancelled{0};
    {
        const TCancelScope scope(&flag);
        runAtOnce(4, 4, [&](std::size_t i, unsigned) {
            // Both forms: secrets on the command line, and on standard input the tool never reads.
            const auto secrets = i % 2 == 0 ? TrxSecrets::OnCommandLine : TrxSecrets::OnStandardInput;
            try {
                TrxWinCmd::decrypt(std::string(44, 'A'), "", TBase64String::create("x", false), secrets);
            } catch (const EMPCancelled&) {
                ++cancelled;
            }
        });
    }
    canceller.join();
    EXPECT_EQ(cancelled, 4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The flag stays raised, but the scope's binding is gone, so this thread no longer sees it.
    EXPECT_FALSE(TCancelScope::raised()) << "the binding ends with its scope";

    // After beginWrite, raise() returns false and the flag stays down. A flag raised first makes
    // beginWrite throw EMPCancelled.
    TCancelFlag writing;
    writing.beginWrite();
    EXPECT_FALSE(writing.raise());
    EXPECT_FALSE(writing.raised());
    TCancelFlag late;
    EXPECT_TRUE(late.raise());
    EXPECT_THROW(late.beginWrite(), EMPCancelled);
}

// One run answers both questions: whether java runs (its version), and whether the tool takes secrets
// on standard input (its own marked list of features, at the start of a line).
TEST(TrxWinCmdProbe, ReadsTheToolsOwnAnswer) {
    // Availability comes from the version line java prints on standard error. The form of secrets
    // comes from a Features marker at the start of a line that lists stdin as a whole
    // comma-separated item. A usage error, stdinx, an empty or unclosed list, or a marker after
    // other text all mean the command line.
    ScopedWorkDir work(true);
    const auto stdinForm = TrxSecrets::OnStandardInput, commandLine = TrxSecrets::OnCommandLine;
    struct Case {
        std::string output;
        bool available;
        TrxSecrets secrets;
    };
    const std::string version = "echo 'openjdk version \"17\"' >&2\n";
    const Case cases[] = {
        {version + "echo 'Features=\"stdin\"--'", true, stdinForm},
        {version + "echo 'Features=\"zip,stdin,x\"--'", true, stdinForm},
        {version + "echo 'usage error: unknown option -features' >&2; exit 2", true, commandLine},
        {version + "echo 'Features=\"stdinx\"--'", true, commandLine},
        {version + "echo 'Features=\"\"--'", true, commandLine},
        {version + "echo 'Features=\"stdin'", true, commandLine},
        {version + "echo 'noise Features=\"stdin\"--'", true, commandLine},
        {"echo 'Features=\"stdin\"--'", false, commandLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ScriptedJava java("printf '%s\\0' \"$@\" > args.bin\n" + c.output);
        const TrxWinCmd::TSupport support = TrxWinCmd::probe();
        EXPECT_EQ(support.available, c.available);
        EXPECT_EQ(support.secrets, c.secrets);
        // Every probe is one run with the same arguments, whatever the answer.
        EXPECT_EQ(readArgs("args.bin"), (std::vector<std::string>{"-showversion", "-cp", "rxCore.jar",
                                                                  "rotorix.run.KeyGen", "-features"}));
    }
    // The real tool, and a java without any tool to answer.
    EXPECT_EQ(TrxWinCmd::probe().secrets, stdinForm);
    // With a jar that is not a jar, java still starts, so the tool counts as available, but no
    // feature list comes back and secrets go on the command line.
    fs::remove("rxCore.jar");
    std::ofstream("rxCore.jar") << "not a jar";
    EXPECT_TRUE(TrxWinCmd::isAvailable());
    EXPECT_EQ(TrxWinCmd::probe().secrets, commandLine);
}

TEST(TrxWinCmdAvailability, NeedsBothJavaAndTheArchive) {
    struct Case {
        bool jar, java, expected;
    };
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(std::string("jar ") + (c.jar ? "yes" : "no") + ", java " + (c.java ? "yes" : "no"));
        ScopedWorkDir work(c.jar);
        // Either the current PATH is kept or it points at an empty directory, so java is found or
        // not.
        ScopedPath path(c.java ? ScopedPath::current() : work.path + "/nowhere");
        EXPECT_EQ(TrxWinCmd::isAvailable(), c.expected);
    }
}

TEST(TrxWinCmdAvailability, AJavaThatSaysNothingUsableIsNotAvailable) {
    ScopedWorkDir work(true);
    // This script prints no version line, so the probe finds java unavailable even though it ran.
    ScriptedJava java("echo 'command not understood'");
    EXPECT_FALSE(TrxWinCmd::isAvailable());
}

// A fresh key must be a valid clear key, and the cipher must differ from bytes that include 0, CR
// and LF. Decrypting under a second key must throw, and the tool's output must contain "error".
TEST(TrxWinCmdRealTool, PlainKeyEncryptsAndDecryptsEmptyIsAResultAndAnotherKeyRaises) {
    ScopedWorkDir work(true);
    std::string key = TrxWinCmd::generateKey("", 3, 4);
    ASSERT_TRUE(isValidKeyText(key)) << TrxWinCmd::getLastRes();
    TBytes plain = {0, 1, 2, 0, 200, 255, 10, 13};
    IStringPtr cipher = TrxWinCmd::encrypt(key, "", TBase64String::create(plain, false));
    ASSERT_FALSE(cipher->asBytes().empty()) << TrxWinCmd::getLastRes();
    EXPECT_NE(cipher->asBytes(), plain);
    EXPECT_EQ(TrxWinCmd::decrypt(key, "", cipher)->asBytes(), plain);

    // The empty text is a result of its own, not the absence of one.
    IStringPtr empty = TrxWinCmd::encrypt(key, "", TBase64String::create("", false));
    EXPECT_FALSE(empty->asBytes().empty());
    EXPECT_TRUE(TrxWinCmd::decrypt(key, "", empty)->asBytes().empty());

    std::string other = TrxWinCmd::generateKey("", 3, 4);
    EXPECT_THROW(TrxWinCmd::decrypt(other, "", cipher), EMPCryptException);
    EXPECT_NE(TrxWinCmd::getLastRes().find("error"), std::string::npos);
}

// Each phrase mixes shell syntax, quotes and UTF-8. The protected form is not a valid clear key,
// and the same phrase opens it. No PWNED file may appear, and no key file may be left behind.
TEST(TrxWinCmdRealTool, PassPhrasesArriveWholeAndNothingIsExecuted) {
    ScopedWorkDir work(true);
    const std::string phrases[] = {"x; touch PWNED", "$(id)", "two words",
                                   "Gr\xC3\xBC\xC3\x9F"
                                   "e \"quoted\" `id`"};
    for (const auto& phrase : phrases) {
        SCOPED_TRACE(phrase);
        std::string raw = TrxWinCmd::generateKey(phrase, 3, 4);
        ASSERT_FALSE(raw.empty()) << TrxWinCmd::getLastRes();
        EXPECT_FALSE(isValidKeyText(raw));
        std::string clear = TrxWinCmd::extractKey(raw, phrase);
        EXPECT_TRUE(isValidKeyText(clear)) << TrxWinCmd::getLastRes();
    }
    EXPECT_TRUE(work.entries("PWNED").empty());
    EXPECT_TRUE(work.entries("last_d.key").empty());
}

TEST(TrxWinCmdRealTool, ProtectedKeyOpensOnlyWithItsPhraseAlsoForPayloads) {
    ScopedWorkDir work(true);
    std::string raw = TrxWinCmd::generateKey("right phrase", 3, 4);
    ASSERT_FALSE(raw.empty()) << TrxWinCmd::getLastRes();
    // A wrong phrase gives an empty key rather than an exception.
    EXPECT_EQ(TrxWinCmd::extractKey(raw, "wrong phrase"), "");
    std::string clear = TrxWinCmd::extractKey(raw, "right phrase");
    ASSERT_TRUE(isValidKeyText(clear));

    IStringPtr plain = TBase64String::create("under the protected key", false);
    // encrypt given the protected form and its phrase produces a cipher that the clear key
    // decrypts.
    IStringPtr cipher = TrxWinCmd::encrypt(raw, "right phrase", plain);
    EXPECT_EQ(TrxWinCmd::decrypt(clear, "", cipher)->asPlain(), "under the protected key");
}

// Whichever way the secrets travel, the tool makes, opens and uses the same keys: each form opens the
// keys the other made and reads the other's ciphers.
TEST(TrxWinCmdRealTool, StandardInputAndCommandLineGiveTheSameKeysAndPayloads) {
    ScopedWorkDir work(true);
    const TrxSecrets forms[] = {TrxSecrets::OnCommandLine, TrxSecrets::OnStandardInput};
    // The phrase also carries text that looks like an option (-key64:x), which must stay inside
    // the phrase in both forms.
    const std::string phrase = "Gr\xC3\xBC\xC3\x9F"
                               "e; $(id) \"q\" -key64:x";
    std::string raws[2];
    for (int f = 0; f < 2; ++f) {
        raws[f] = TrxWinCmd::generateKey(phrase, 3, 4, forms[f]);
        ASSERT_FALSE(raws[f].empty()) << TrxWinCmd::getLastRes();
        EXPECT_FALSE(isValidKeyText(raws[f]));
    }
    std::string clear;
    for (const std::string& raw : raws) {
        const std::string byLine = TrxWinCmd::extractKey(raw, phrase, TrxSecrets::OnCommandLine);
        EXPECT_TRUE(isValidKeyText(byLine)) << TrxWinCmd::getLastRes();
        // Both forms must open a key to the same clear text, whichever form made it.
        EXPECT_EQ(TrxWinCmd::extractKey(raw, phrase, TrxSecrets::OnStandardInput), byLine);
        clear = byLine;
    }
    // A trailing space makes a different phrase, so the phrase is not trimmed on the way to the
    // tool.
    EXPECT_EQ(TrxWinCmd::extractKey(raws[0], phrase + " ", TrxSecrets::OnStandardInput), "");

    const TBytes plain = {0, 'x', 0xFF, '\n', 0, 200};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f == 0 ? "encrypted by command line" : "encrypted by standard input");
        IStringPtr cipher = TrxWinCmd::encrypt(clear, "", TBase64String::create(plain, false), forms[f]);
        EXPECT_EQ(TrxWinCmd::decrypt(clear, "", cipher, forms[1 - f])->asBytes(), plain);
        // A payload operation under the protected key opens it with the phrase first.
        IStringPtr sealed =
            TrxWinCmd::encrypt(raws[1], phrase, TBase64String::create(plain, false), forms[f]);
        EXPECT_EQ(TrxWinCmd::decrypt(clear, "", sealed, forms[1 - f])->asBytes(), plain);
    }
    EXPECT_TRUE(work.entries("last_d.key").empty());

    // Standard input has no length limit of a command line.
    const std::string big(200 * 1024, 'x');
    IStringPtr cipher = TrxWinCmd::encrypt(clear, "", TBase64String::create(big, false), forms[1]);
    EXPECT_EQ(TrxWinCmd::decrypt(clear, "", cipher, forms[1])->asPlain(), big);
}

// On the command-line form, 200 KiB cannot start the tool. That must raise EMPCryptException
// rather than pass for an empty result.
TEST(TrxWinCmdRealTool, PayloadTooLargeToStartTheToolRaisesInsteadOfAnsweringEmpty) {
    ScopedWorkDir work(true);
    std::string key = TBase64::encode(validClearKey());
    IStringPtr big = TBase64String::create(std::string(200 * 1024, 'x'), false);
    EXPECT_THROW(TrxWinCmd::encrypt(key, "", big), EMPCryptException);
    EXPECT_THROW(TrxWinCmd::decrypt(key, "", big), EMPCryptException);
}

// The class-data archive goes to a run only while it matches its digest, and then the tool's classes come
// from it; the user's own JDK_JAVA_OPTIONS stay. Runs work whatever state the archive is in: missing,
// damaged, or made against another jar (the JVM then refuses it itself).
TEST(TrxWinCmdClassArchive, UsedWhenIntactAndNeverNeededForARun) {
    const std::string bin = MOSSPOST_BIN_DIR;
    const std::string classArchive = TrxWinCmd::kClassArchive, digest = TrxWinCmd::kClassArchiveDigest;
    // Overwrites one byte of the copied archive at the given offset.
    auto damage = [&](std::streamoff at) {
        std::fstream f(classArchive, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.put('\x5A');
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        // usable is what classArchiveUsable() must report. shared is whether DeCrypt was actually
        // loaded from the archive.
        bool usable, shared;
    };
    const Case cases[] = {
        {"intact", [] {}, true, true},
        {"no archive", [&] { fs::remove(classArchive); }, false, false},
        {"no digest", [&] { fs::remove(digest); }, false, false},
        {"one byte changed", [&] { damage(100000); }, false, false},
        {"truncated", [&] { fs::resize_file(classArchive, 50000); }, false, false},
        {"digest of something else",
         [&] { std::ofstream(digest) << std::string(64, '0') << "  rxCore.jsa\n"; }, false, false},
        {"made against another jar",
         [&] {
             fs::remove("rxCore.jar");
             // The copy keeps the digest valid, so usable stays true. The JVM refuses the archive
             // itself, so shared is false.
             fs::copy_file(jarPath(), "rxCore.jar"); // a new modification time
         },
         true, false},
    };
    std::string key;
    {
        ScopedWorkDir work(true);
        key = TrxWinCmd::generateKey("", 3, 4);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedWorkDir work(true);
        fs::copy_file(bin + "/" + classArchive, classArchive);
        fs::copy_file(bin + "/" + digest, digest);
        // The copy gets owner write access so the prepare steps can change it.
        fs::permissions(classArchive, fs::perms::owner_read | fs::perms::owner_write);
        c.prepare();
        EXPECT_EQ(TrxWinCmd::classArchiveUsable(), c.usable);

        // The user's options send class loading to classes.log. The runner must keep them in force
        // when it adds archive options of its own.
        ScopedEnv userOptions("JDK_JAVA_OPTIONS", "-Xlog:class+load:file=classes.log");
        const std::string plain = "with or without the archive";
        IStringPtr cipher =
            TrxWinCmd::encrypt(key, "", TBase64String::create(plain, false), TrxSecrets::OnStandardInput);
        EXPECT_EQ(TrxWinCmd::decrypt(key, "", cipher)->asPlain(), plain);
        // The decrypt run's output mentions -XX:SharedArchiveFile exactly when the archive was
        // usable.
        EXPECT_EQ(TrxWinCmd::getLastRes().find("-XX:SharedArchiveFile") != std::string::npos, c.usable)
            << TrxWinCmd::getLastRes();
        std::ifstream log("classes.log");
        std::string line;
        bool loaded = false, shared = false;
        // The last log line naming DeCrypt decides whether that class came from the shared objects
        // file.
        while (std::getline(log, line)) {
            if (line.find("rotorix.run.DeCrypt ") != std::string::npos) {
                loaded = true;
                shared = line.find("shared objects file") != std::string::npos;
            }
        }
        EXPECT_TRUE(loaded) << "the user's JDK_JAVA_OPTIONS were lost";
        EXPECT_EQ(shared, c.shared);
    }
}

// One read's payloads go to the tool as one batch: runs overlap up to the core count, results keep
// the order of the jobs, a hanging run is killed at its own limit without holding up the others,
// and a run that cannot start fails the batch.
TEST(TRxCrptWinBatch, RunsAtOnceUpToTheCoresInOrderEachWithItsOwnLimit) {
    ScopedWorkDir work(false);
    ScopedTimeLimit limit(std::chrono::milliseconds(2000));
    // $7 is the -in64 option here. Each run adds a running.PID directory and logs how many exist,
    // which gives the overlap. One payload sleeps past the 2 s limit. The result echoes the
    // payload, so each job's result is its own input.
    ScriptedJava java(R"(payload="${7#-in64:}"
mkdir "running.$$"
ls -d running.* | wc -l >> overlap.log
[ "$payload" = "aGFuZw==" ] && sleep 30
sleep 0.3
rmdir "running.$$"
printf 'Result="%s"--\n' "$payload")");
    TRxCrptWin c(TBase64::encode(validClearKey()), "");
    const std::vector<std::string> plain = {"m0", "m1", "hang", "m3", "m4", "m5", "m6", "m7"};
    std::vector<TCryptJob> jobs;
    for (std::size_t i = 0; i < plain.size(); ++i)
        jobs.emplace_back(TBase64String::create(plain[i], false), i % 2 == 1);

    const auto neverFatal = [](const std::exception_ptr&) { return false; };
    // No failure is fatal, so the hanging job fails alone and the others still finish.
    c.decryptAll(jobs, neverFatal);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == "hang") {
            ASSERT_TRUE(jobs[i].failure) << "a killed run must not pass for an empty payload";
            EXPECT_THROW(std::rethrow_exception(jobs[i].failure), EMPCryptException);
            continue;
        }
        ASSERT_FALSE(jobs[i].failure) << "job " << i;
        EXPECT_EQ(jobs[i].result->asPlain(), plain[i]) << "job " << i;
    }

    unsigned most = 0;
    std::ifstream log("overlap.log");
    for (unsigned n; log >> n;)
        most = std::max(most, n);
    // Overlap must not exceed the core count. With more than one core it must reach at least 2.
    EXPECT_LE(most, coreCount());
    if (coreCount() > 1) {
        EXPECT_GE(most, 2u) << "the runs never overlapped";
    }

    // A run that cannot start fails its own job only.
    std::vector<TCryptJob> mixed = {{TBase64String::create("ok", false), false},
                                    {TBase64String::create(std::string(200 * 1024, 'x'), false), false}};
    c.decryptAll(mixed, neverFatal);
    EXPECT_EQ(mixed[0].result->asPlain(), "ok");
    ASSERT_TRUE(mixed[1].failure);
    EXPECT_THROW(std::rethrow_exception(mixed[1].failure), EMPCryptException);
}

// A failure the caller calls fatal stops the batch: every job before it has run, none after it starts.
TEST(TRxCrptWinBatch, AFatalFailureStartsNoLaterJob) {
    ScopedWorkDir work(false);
    // Each run logs its payload before anything else. One payload exits 1 without a marker, which
    // the callback calls fatal.
    ScriptedJava java(R"(payload="${7#-in64:}"
echo "$payload" >> started.log
[ "$payload" = "ZmF0YWw=" ] && exit 1
sleep 0.2
printf 'Result="%s"--\n' "$payload")");
    TRxCrptWin c(TBase64::encode(validClearKey()), "");
    std::vector<TCryptJob> jobs;
    for (const char* p : {"a", "b", "fatal", "c", "d", "e", "f", "g", "h"})
        jobs.emplace_back(TBase64String::create(p, false), false);
    c.decryptAll(jobs, [](const std::exception_ptr&) { return true; });
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(jobs[i].result && !jobs[i].failure) << "job " << i;
    EXPECT_TRUE(jobs[2].failure);
    std::size_t started = 0;
    std::ifstream log("started.log");
    for (std::string line; std::getline(log, line);)
        ++started;
    // Runs already under way when the failure came may finish; nothing further starts.
    EXPECT_LE(started, 3u + coreCount());
    EXPECT_LT(started, jobs.size());
}

} // namespace
