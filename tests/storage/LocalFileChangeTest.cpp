// Changes of form and key of the local files: empty lists through both cipher paths, a cipher that fails
// on its Nth call during a change, and starts after a crash at each step of a change.
#include "CryptoTestSupport.h"
#include "JavaRuns.h"
#include "LoopbackServer.h"
#include "RxApiMount.h"
#include "SettingsSave.h"
#include "TestEnv.h"
#include "mpCryptFactory.h"
#include "mpExceptions.h"
#include "mpFileManager.h"
#include "mpFileSwitch.h"
#include "mpTextFile.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

namespace {

using Snapshot = std::map<std::string, std::string>; // path below MPD -> bytes

// Every regular file below the data folder, keyed by relative path; folders are not recorded, so
// two snapshots are equal exactly when the same files hold the same bytes.
Snapshot snapshot(const ScopedDataHome& home) {
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(home.mpd()))
        if (e.is_regular_file())
            s[fs::relative(e.path(), home.mpd()).string()] = slurp(e.path());
    return s;
}

// Wipes the data folder and rebuilds it file by file, creating parent folders as needed; a folder
// that held no files is not recreated.
void restore(const ScopedDataHome& home, const Snapshot& s) {
    fs::remove_all(home.mpd());
    for (const auto& [name, bytes] : s) {
        fs::create_directories(fs::path(home.mpd(name)).parent_path());
        std::ofstream(home.mpd(name), std::ios::binary) << bytes;
    }
}

// n drops named by their index; n = 0 gives the empty list.
TDropList someDrops(int n) {
    TDropList l;
    for (int i = 0; i < n; ++i)
        l.push_back(std::make_unique<TMosspostBean>("ID-" + std::to_string(i), "drop " + std::to_string(i), 3,
                                                    3, 30, 100, "", ""));
    return l;
}

// Opens the store as a new start does, with the first of the passwords that fits ("" = none needed).
// Returns the number of drops, or -1 when neither password opens it.
int openWithEither(const std::vector<std::string>& passes, std::string* usedPass = nullptr) {
    TMPFileManager fm;
    // Empty entries are skipped and any EMPException from a wrong pass phrase is swallowed;
    // needKeyPass after each attempt is what decides success.
    if (fm.needKeyPass()) {
        for (const auto& p : passes) {
            if (p.empty())
                continue;
            try {
                fm.setKeyassword(p);
            } catch (const EMPException&) {
            }
            if (!fm.needKeyPass()) {
                if (usedPass)
                    *usedPass = p;
                break;
            }
        }
        if (fm.needKeyPass())
            return -1;
    } else if (usedPass) {
        *usedPass = "";
    }
    // An unlocked key is not enough: the identity must also read as c-1, and an error while
    // loading the drops throws out to the test.
    if (!fm.mpClient() || fm.mpClient()->id() != "c-1")
        return -1;
    return static_cast<int>(fm.loadDropList().size());
}

// The plain store comes first; a second manager then switches encryption on, starting from the
// files as a later start would. A non-empty pass gives the key a password.
void makeStore(int drops, bool encrypt, const std::string& pass) {
    {
        TMPFileManager fm;
        fm.setMpClient(std::make_shared<TMosspostClient>("c-1", "Laptop", "QUtleQ==", ""));
        fm.saveDropList(someDrops(drops));
    }
    if (encrypt) {
        TMPFileManager fm;
        saveSettings(fm, true, !pass.empty(), pass);
    }
}

// --- empty lists through both cipher paths ---

enum class CipherPath { Web, Tool };

// Runs each empty-list case once per cipher path, and afterwards checks that the path actually
// used was the one named.
class EmptyList : public ::testing::TestWithParam<CipherPath> {
protected:
    ScopedJavaRuns java;
    ScopedDataHome home;
    RxService rx;
    // With rxCore.jar in the working directory the preferred cryptor is the local tool.
    ScopedWorkDir work{GetParam() == CipherPath::Tool};

    void SetUp() override { pointCipherAt(home, rx.url()); }
    // Each path is the one it names: through the tool, java ran and /rxAPI was never called.
    void TearDown() override {
        size_t rxCalls = 0;
        for (const auto& r : rx.requests())
            rxCalls += r.find(" /rxAPI/") != std::string::npos;
        if (GetParam() == CipherPath::Tool) {
            EXPECT_GT(java.runs(), 0u) << "rxCore.jar never ran";
            EXPECT_EQ(rxCalls, 0u) << "/rxAPI was called";
        } else {
            EXPECT_GT(rxCalls, 0u) << "/rxAPI was never called";
        }
    }
    // Exact matches only, so other /rxAPI routes are not counted.
    size_t decryptCalls() {
        size_t n = 0;
        for (const auto& r : rx.requests())
            n += r == "POST /rxAPI/Decrypt";
        return n;
    }
};

TEST_P(EmptyList, IsAListInEveryEncryptedState) {
    makeStore(0, false, "");
    {
        TMPFileManager fm;
        saveSettings(fm, true, false); // encryption switched on with no drops
    }
    EXPECT_EQ(TTextFile::readLines(home.mpd("drops.rxf")).size(), 1u);
    EXPECT_EQ(openWithEither({""}), 0);

    {
        TMPFileManager fm; // the last drop removed
        // Adding one drop and removing it again must leave an empty list that still opens.
        fm.saveDropList(someDrops(1));
        EXPECT_EQ(fm.loadDropList().size(), 1u);
        fm.saveDropList({});
    }
    EXPECT_EQ(openWithEither({""}), 0);

    {
        TMPFileManager fm; // a password set, then changed, while the list is empty
        saveSettings(fm, true, true, "first");
    }
    {
        // The second start must unlock with the first password before it can set the second.
        TMPFileManager fm;
        fm.setKeyassword("first");
        saveSettings(fm, true, true, "second");
    }
    std::string used;
    EXPECT_EQ(openWithEither({"second"}, &used), 0);
    EXPECT_EQ(used, "second");

    // A drops.rxf with no lines at all, unlike the cipher of an empty list, must also load as
    // empty.
    TTextFile::writeLines(home.mpd("drops.rxf"), {}); // only the byte-order mark
    EXPECT_EQ(slurp(home.mpd("drops.rxf")), "\xFF\xFE");
    // Counted before this start, so only the decrypt calls of this load are compared.
    size_t before = decryptCalls();
    TMPFileManager fm;
    fm.setKeyassword("second");
    EXPECT_TRUE(fm.loadDropList().empty());
    // Only the web path records decrypt calls; TearDown holds the tool path to zero /rxAPI calls.
    if (GetParam() == CipherPath::Web) {
        EXPECT_EQ(decryptCalls(), before); // nothing to decrypt, no cipher call
    }
}

// Two ways a non-empty file fails: a cipher under a foreign key gives EMPCryptException and leaves
// the file as it was, while a line that is not Base64 gives EMPFileError.
TEST_P(EmptyList, AFailedDecryptionIsNoEmptyList) {
    makeStore(2, true, "");
    std::string before = slurp(home.mpd("drops.rxf"));
    // The same list under another key: the cipher refuses it.
    TMPFileManager other;
    // A freshly generated kind 1 key, not the one in keystore/local.rx, so the store's key does
    // not fit the line it encrypts.
    auto stranger = other.CryptFactory().createEmptyCrpytor(1);
    stranger->generateKey();
    std::string foreign = stranger->encryptText(TBase64String::create("x\r\n", false))->asBase64();
    TTextFile::writeLines(home.mpd("drops.rxf"), {foreign});
    TMPFileManager fm;
    EXPECT_THROW(fm.loadDropList(), EMPCryptException);
    EXPECT_EQ(TTextFile::readLines(home.mpd("drops.rxf")).front(), foreign);
    TTextFile::writeLines(home.mpd("drops.rxf"), {"not base64!"});
    EXPECT_THROW(TMPFileManager().loadDropList(), EMPFileError);
    (void)before;
}

INSTANTIATE_TEST_SUITE_P(Paths, EmptyList, ::testing::Values(CipherPath::Web, CipherPath::Tool),
                         [](const auto& info) { return info.param == CipherPath::Web ? "Web" : "Tool"; });

// --- a cipher failing on its Nth call ---

// The real /rxAPI routes, except that the Nth cipher call from arming fails: refused by the service,
// or answered with random bytes of the right length in place of the result.
class FlakyRxApi {
public:
    // Unavailable answers the armed call with 503 before the real route runs; WrongResult lets the
    // route answer, then spoils its result fields.
    enum class Mode { Unavailable, WrongResult };

    std::string url() const { return fServer.url("/rxAPI"); }
    // n counts cipher calls from this arming on, and n = 0 disarms; the count, mode and failed
    // flag are reset each time.
    void arm(int n, Mode mode) {
        std::lock_guard<std::mutex> lock(fMutex);
        fFailAt = n;
        fCalls = 0;
        fMode = mode;
        fFailed = false;
    }
    // True once the armed call has actually failed, which tells a run that finished apart from one
    // that never reached call n.
    bool failed() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fFailed;
    }

private:
    void mount(httplib::Server& _server) {
        rotorix::test::mountRxApi(_server, "/rxAPI");
        _server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(fMutex);
            // Calls are only counted while armed: with arm(3), calls 1 and 2 pass, call 3 fails,
            // and later calls pass again because the count has moved past 3. The decision is kept
            // in fThisCallFails for the post-routing handler of the same request.
            fThisCallFails = fFailAt > 0 && ++fCalls == fFailAt;
            if (fThisCallFails && fMode == Mode::Unavailable) {
                res.status = 503;
                res.set_content(R"({"code":503,"message":"Encrypt","errorMsg":"down"})", "application/json");
                fFailed = true;
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        _server.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(fMutex);
            // Only a successful reply is spoiled; if the real route already failed, fFailed stays
            // false.
            if (fThisCallFails && fMode == Mode::WrongResult && res.status == 200) {
                res.body = corrupted(res.body);
                fFailed = true;
            }
        });
    }

    // Each result field present is decoded, grown to at least 8 bytes and overwritten with random
    // bytes; an empty plainBinary, for example, becomes 8 random bytes, so even an empty result no
    // longer matches.
    static std::string corrupted(const std::string& body) {
        nlohmann::json j = nlohmann::json::parse(body);
        for (const char* member : {"cipherBinary", "plainBinary", "key"}) {
            if (!j.contains(member))
                continue;
            TBytes bytes = TBase64::decode(j[member].get<std::string>());
            bytes.resize(std::max<size_t>(bytes.size(), 8));
            RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
            j[member] = TBase64::encode(bytes);
        }
        return j.dump();
    }

    std::mutex fMutex;
    int fFailAt = 0, fCalls = 0;
    bool fThisCallFails = false, fFailed = false;
    Mode fMode = Mode::Unavailable;
    // Declared last, so the mutex and counters its handlers use are constructed before the server
    // and destroyed after it.
    mosspost::test::MountedServer fServer{[this](httplib::Server& s) { mount(s); }};
};

// A change of form: the form before and after, and whether a new key is made on the way.
struct Transition {
    const char* name;
    bool fromEncrypted;
    bool toEncrypted;
    bool newKey;
};

// Keys without password keep this fast (a protected key costs a slow key derivation per use); the
// password changes take the same path and are covered below and by tools/killsave.sh.
TEST(KeyChange, ACipherFailingOnItsNthCallStrandsNothing) {
    const Transition transitions[] = {
        {"encryption on", false, true, false},
        {"new key on plain files", false, true, true},
        {"new key on encrypted files", true, true, true},
        {"encryption off", true, false, false},
    };
    FlakyRxApi rx;
    for (const auto& t : transitions) {
        bool completed = false;
        // For each transition, call n of the change fails, for n = 1, 2 and so on, until a run
        // finishes without reaching call n; the cap is 59.
        for (int n = 1; !completed && n < 60; ++n) {
            // Odd calls are refused, even calls answered with a wrong result.
            auto mode = n % 2 ? FlakyRxApi::Mode::Unavailable : FlakyRxApi::Mode::WrongResult;
            SCOPED_TRACE(std::string(t.name) + ", call " + std::to_string(n) +
                         (n % 2 ? " refused" : " wrong"));
            // A fresh data folder for each n, so every attempt starts from the same store.
            ScopedDataHome home;
            pointCipherAt(home, rx.url());
            // Disarmed while the store is made, so only the calls of the change itself are
            // counted.
            rx.arm(0, mode);
            makeStore(3, t.fromEncrypted, "");
            Snapshot before = snapshot(home);
            try {
                TMPFileManager fm;
                // Armed after the manager is made, so the calls made during its start are not
                // counted.
                rx.arm(n, mode);
                // The same steps as saveSettings without a password, with a new key added when the
                // transition asks for one.
                fm.clientConfig()->setConfifFileMode(t.toEncrypted ? 2 : 1);
                TDropList drops = fm.loadDropList();
                fm.mpClient();
                if (t.newKey)
                    fm.setNewCryptorKey("");
                if (!fm.isCryptModeUpToDate())
                    fm.switchCrpptMode(t.toEncrypted);
                fm.saveDropList(drops);
                fm.saveClientConfig();
                // If call n was failed yet nothing threw, the change swallowed a cipher failure.
                completed = !rx.failed();
                EXPECT_TRUE(completed) << "a failed cipher call went unnoticed";
            } catch (const EMPException& e) {
                EXPECT_TRUE(rx.failed()) << e.what();
                Snapshot after = snapshot(home);
                // While the key file is unchanged every file must be unchanged; once the key has
                // moved, only the open below is checked.
                if (after["keystore/local.rx"] == before["keystore/local.rx"]) {
                    EXPECT_EQ(after, before) << e.what(); // failed before the key moved: nothing moved
                }
            }
            // Whatever state the failure left, a new start without a password must read the
            // identity and all three drops.
            rx.arm(0, mode);
            EXPECT_EQ(openWithEither({""}), 3);
        }
        EXPECT_TRUE(completed) << t.name;
    }
}

// --- a start after a crash at each step of a change ---

TEST(KeyChange, AStartFinishesAChangeWhoseKeyMovedAndUndoesOneWhoseKeyDidNot) {
    ScopedDataHome home;
    RxService rx;
    pointCipherAt(home, rx.url());
    // A change and the extension that the client and drop files carry once it is done.
    struct Change {
        const char* name;
        std::string oldPass, newPass;
        bool toPlain;
        const char* ext;
    } changes[] = {{"new password", "A", "B", false, "rxf"}, {"encryption off", "", "", true, "json"}};
    for (const auto& c : changes) {
        fs::remove_all(home.mpd());
        // Written again because remove_all took config.json along with the rest.
        pointCipherAt(home, rx.url());
        makeStore(3, true, c.oldPass);
        Snapshot oldFiles = snapshot(home);
        {
            TMPFileManager fm;
            if (!c.oldPass.empty())
                fm.setKeyassword(c.oldPass);
            saveSettings(fm, !c.toPlain, !c.newPass.empty(), c.newPass);
        }
        // The files a completed change leaves; each crash below is built from the old files plus
        // parts of these.
        Snapshot newFiles = snapshot(home);
        const std::string client = std::string("client.") + c.ext, drops = std::string("drops.") + c.ext;
        const std::string journal = std::string(TFileSwitch::kJournalName);
        const std::string target = std::string(R"({"target":)") + (c.toPlain ? "1" : "2") + "}";
        // Staging: the target files sit beside the old ones with a .new suffix, with a staged key
        // only when the target is encrypted.
        auto staged = [&](Snapshot s) {
            s[client + ".new"] = newFiles[client];
            s[drops + ".new"] = newFiles[drops];
            if (!c.toPlain)
                s["keystore/local.rx.new"] = newFiles["keystore/local.rx"];
            return s;
        };
        auto withJournal = [&](Snapshot s) {
            // The journal holds the target mode as one UTF-16LE line after the byte-order mark,
            // the form TTextFile writes.
            s[journal] = "\xFF\xFE" + TTextFile::utf8ToUtf16LE(target + "\r\n");
            return s;
        };
        // The key's move: the staged key replaces the old one, or for a switch to plain the key
        // file is deleted.
        auto keyMoved = [&](Snapshot s) {
            s.erase("keystore/local.rx.new");
            if (c.toPlain)
                s.erase("keystore/local.rx");
            else
                s["keystore/local.rx"] = newFiles["keystore/local.rx"];
            return s;
        };
        auto clientMoved = [&](Snapshot s) {
            s.erase(client + ".new");
            s[client] = newFiles[client];
            return s;
        };
        // Each step of a change, with the outcome a start must reach: up to and including the
        // journal the change is undone, and from the key's move on it is finished.
        struct Crash {
            const char* step;
            Snapshot files;
            bool expectNew;
        } crashes[] = {
            {"while staging", staged(oldFiles), false},
            {"after the journal", withJournal(staged(oldFiles)), false},
            {"after the key", keyMoved(withJournal(staged(oldFiles))), true},
            {"after one rename", clientMoved(keyMoved(withJournal(staged(oldFiles)))), true},
        };
        for (const auto& crash : crashes) {
            SCOPED_TRACE(std::string(c.name) + ", crash " + crash.step);
            restore(home, crash.files);
            std::string used;
            // Both passwords are offered; which one opened shows whether the start undid or
            // finished the change.
            EXPECT_EQ(openWithEither({c.oldPass, c.newPass}, &used), 3);
            EXPECT_EQ(used, crash.expectNew ? c.newPass : c.oldPass);
            Snapshot after = snapshot(home);
            // Either way, the start must leave no journal and no .new file.
            EXPECT_EQ(after.count(journal), 0u);
            for (const auto& [name, bytes] : after)
                EXPECT_EQ(name.find(".new"), std::string::npos) << name;
            Snapshot expected = crash.expectNew ? newFiles : oldFiles;
            // operator[] yields an empty string for a missing file, so for an undone switch to
            // plain this checks that neither client.json nor drops.json was left behind.
            EXPECT_EQ(after[client], expected[client]);
            EXPECT_EQ(after[drops], expected[drops]);
            EXPECT_EQ(after.count("keystore/local.rx"), expected.count("keystore/local.rx"));
            // config.json is UTF-16LE, so the mode is searched in that encoding; it reads 1 only
            // when a switch to plain was finished.
            EXPECT_NE(after["config.json"].find(TTextFile::utf8ToUtf16LE(
                          std::string(R"("confifFileMode":)") + (crash.expectNew && c.toPlain ? "1" : "2"))),
                      std::string::npos);
        }
    }
}

} // namespace
