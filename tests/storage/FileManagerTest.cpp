/*
 * Exercises TMPFileManager's local store end to end, with an in-process cipher service and a data
 * folder owned by the fixture. Each test builds a store through one manager, then makes fresh
 * managers to stand for later starts of the program. It checks what lands on disk: which of
 * client.json, drops.json, client.rxf, drops.rxf and keystore/local.rx exist, their line counts,
 * the UTF-16LE byte-order mark and the file mode in config.json. Switches of form and password go
 * through saveSettings, and SetUp writes the cipher address into config.json before any manager is
 * made.
 */
#include "LoopbackServer.h"
#include "MountedServer.h"
#include "RxApiMount.h"
#include "SettingsSave.h"
#include "TestEnv.h"
#include "mpCryptFactory.h"
#include "mpExceptions.h"
#include "mpFileManager.h"
#include "mpTextFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    ScopedDataHome home;
    // In-process /rxAPI routes; SetUp writes this address into config.json, so every manager a
    // test makes reads it from there.
    mosspost::test::MountedServer rx{[](httplib::Server& s) { rotorix::test::mountRxApi(s, "/rxAPI"); }};

    void SetUp() override { useCipherAt(rx.url("/rxAPI")); }

    // Settings as a previous run left them: the cipher service address decides where kind 1 goes.
    void useCipherAt(const std::string& url) { pointCipherAt(home, url); }

    // Three drops in a fixed order, each ID being "ID-" plus the alias; the middle alias carries
    // non-ASCII UTF-8 bytes, so a round trip checks both order and encoding.
    static TDropList threeDrops() {
        TDropList l;
        for (const char* alias : {"first", "second \xC3\xBC", "third"})
            l.push_back(
                std::make_unique<TMosspostBean>(std::string("ID-") + alias, alias, 0, 3, 30, 100, "", ""));
        return l;
    }
    // Aliases in list order, so one comparison catches both lost and reordered drops.
    static std::vector<std::string> aliases(const TDropList& l) {
        std::vector<std::string> out;
        for (const auto& d : l)
            out.push_back(d->alias());
        return out;
    }

    // A plain store holding an identity and three drops.
    void makePlainStore() {
        // The manager is local, so later managers in the test see this store only through the
        // files its saves wrote; the token given here must come back empty.
        TMPFileManager fm;
        fm.setMpClient(std::make_shared<TMosspostClient>("c-1", "Laptop", "QUtleQ==", "stale-token"));
        fm.saveDropList(threeDrops());
    }

    bool exists(const std::string& name) { return fs::exists(home.mpd(name)); }
};

} // namespace

TEST_F(FileManagerTest, FirstStartMakesFoldersAndDefaultSettings) {
    // Removing the folder also removes the config.json that SetUp wrote, so the new manager writes
    // a default TClientConfig with no cipher address as its single line.
    fs::remove_all(home.mpd());
    TMPFileManager fm;
    EXPECT_TRUE(fs::is_directory(home.mpd("keystore")));
    EXPECT_EQ(TTextFile::readLines(home.mpd("config.json")),
              std::vector<std::string>{TClientConfig().getAsJSONString()});
    EXPECT_FALSE(fm.clientFileExists());
    EXPECT_FALSE(fm.needKeyPass());
    EXPECT_FALSE(fm.isCryptedKey());
    EXPECT_TRUE(fm.loadDropList().empty());
    EXPECT_EQ(fm.mpClient(), nullptr);
}

TEST_F(FileManagerTest, PlainFilesKeepOrderAndDropTheStoredToken) {
    makePlainStore();
    // One line per drop, and the file begins with the UTF-16LE byte-order mark.
    EXPECT_EQ(TTextFile::readLines(home.mpd("drops.json")).size(), 3u);
    EXPECT_EQ(slurp(home.mpd("drops.json")).substr(0, 2), "\xFF\xFE");
    TMPFileManager fm;
    EXPECT_EQ(aliases(fm.loadDropList()), (std::vector<std::string>{"first", "second \xC3\xBC", "third"}));
    auto client = fm.mpClient();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->name(), "Laptop");
    EXPECT_EQ(client->token(), "");
    EXPECT_EQ(client->ClientConfig(), fm.clientConfig());

    // An empty list still writes the file, which then holds only the byte-order mark.
    fm.saveDropList({});
    EXPECT_EQ(slurp(home.mpd("drops.json")), "\xFF\xFE");
}

TEST_F(FileManagerTest, EncryptWithoutPasswordThenBackToPlain) {
    makePlainStore();
    {
        TMPFileManager fm;
        // Encryption on without a password: the plain files give way to .rxf files of one line
        // each, and config.json records mode 2.
        saveSettings(fm, true, false);
    }
    EXPECT_TRUE(exists("keystore/local.rx"));
    EXPECT_FALSE(exists("client.json"));
    EXPECT_FALSE(exists("drops.json"));
    auto cryptLines = TTextFile::readLines(home.mpd("drops.rxf"));
    ASSERT_EQ(cryptLines.size(), 1u);
    EXPECT_EQ(TTextFile::readLines(home.mpd("client.rxf")).size(), 1u);
    EXPECT_NE(TTextFile::readLines(home.mpd("config.json")).front().find(R"("confifFileMode":2)"),
              std::string::npos);

    // The one line is the cipher of the plain form's lines.
    TCryptFactory factory(TMPFileManager().clientConfig());
    // A kind 2 cryptor given an empty pass phrase opens the manager's key file, so the stored line
    // can be decrypted outside the manager.
    auto cryptor = factory.createEmptyCrpytor(2);
    cryptor->loadKey(home.mpd("keystore/local.rx"), "");
    std::string plain = cryptor->decryptText(TBase64String::create(cryptLines.front(), true))->asPlain();
    EXPECT_EQ(TTextFile::splitLines(plain).size(), 3u);
    // The last line of the plain form also ends in CRLF, so three drops give three complete lines.
    EXPECT_EQ(plain.substr(plain.size() - 2), "\r\n");

    {
        TMPFileManager fm; // restart: opens without asking
        EXPECT_FALSE(fm.needKeyPass());
        EXPECT_FALSE(fm.isCryptedKey());
        EXPECT_EQ(fm.loadDropList().size(), 3u);
        // Back to plain: the key and .rxf files are removed, drops.json again holds three lines
        // and the identity still reads.
        saveSettings(fm, false, false);
    }
    EXPECT_FALSE(exists("keystore/local.rx"));
    EXPECT_FALSE(exists("client.rxf"));
    EXPECT_FALSE(exists("drops.rxf"));
    EXPECT_EQ(TTextFile::readLines(home.mpd("drops.json")).size(), 3u);
    EXPECT_EQ(TMPFileManager().mpClient()->id(), "c-1");
}

TEST_F(FileManagerTest, PasswordProtectionChangeAndWrongPassword) {
    makePlainStore();
    {
        TMPFileManager fm;
        // The same manager that set the password keeps the key unlocked; only a new start has to
        // ask.
        saveSettings(fm, true, true, "first pass");
        EXPECT_TRUE(fm.isCryptedKey());
    }
    EXPECT_FALSE(exists("client.json"));
    EXPECT_FALSE(exists("drops.json"));
    std::string lockedDrops = slurp(home.mpd("drops.rxf"));
    std::string lockedKey = slurp(home.mpd("keystore/local.rx"));
    {
        TMPFileManager fm;
        EXPECT_TRUE(fm.needKeyPass());
        EXPECT_FALSE(fm.isCryptedKey());
        // Before a pass phrase is given, loading fails with EMPNoValidKey; a wrong one is refused
        // as 403 and leaves the key locked, so the right one can still be tried.
        EXPECT_THROW(fm.loadDropList(), EMPNoValidKey);
        EXPECT_THROW(fm.setKeyassword("wrong"), EMPAPI403Forbidden);
        EXPECT_TRUE(fm.needKeyPass());
        fm.setKeyassword("first pass");
        EXPECT_FALSE(fm.needKeyPass());
        EXPECT_TRUE(fm.isCryptedKey());
        EXPECT_EQ(fm.loadDropList().size(), 3u);
        saveSettings(fm, true, true, "second pass");
    }
    // A password change rewrites the key file and re-encrypts the drops, so both differ from the
    // earlier copies.
    EXPECT_NE(slurp(home.mpd("keystore/local.rx")), lockedKey);
    EXPECT_NE(slurp(home.mpd("drops.rxf")), lockedDrops);
    TMPFileManager fm;
    EXPECT_THROW(fm.setKeyassword("first pass"), EMPAPI403Forbidden);
    EXPECT_TRUE(fm.needKeyPass());
    fm.setKeyassword("second pass");
    EXPECT_EQ(aliases(fm.loadDropList()), (std::vector<std::string>{"first", "second \xC3\xBC", "third"}));
    EXPECT_EQ(fm.mpClient()->name(), "Laptop");
}

TEST_F(FileManagerTest, KeyFileDecidesContentSettingsDecideName) {
    makePlainStore();
    {
        TMPFileManager fm;
        saveSettings(fm, true, false);
        // The in-memory mode says plain while the key file still exists: saveClient writes
        // client.json, leaves client.rxf untouched and still fills the file with a line of cipher
        // text.
        fm.clientConfig()->setConfifFileMode(1); // settings say plain, the key file says encrypted
        std::string rxfBefore = slurp(home.mpd("client.rxf"));
        fm.saveClient();
        EXPECT_EQ(slurp(home.mpd("client.rxf")), rxfBefore);
        auto lines = TTextFile::readLines(home.mpd("client.json"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front().find('{'), std::string::npos); // cipher text, not JSON
    }
}

TEST_F(FileManagerTest, FailedCipherNeverReplacesTheFiles) {
    makePlainStore();
    {
        TMPFileManager fm;
        saveSettings(fm, true, false);
    }
    std::string before = slurp(home.mpd("drops.rxf"));
    // A cipher service that answers every payload with nothing.
    LoopbackServer broken([](const RecordedRequest&, httplib::Response& res) {
        // A 200 reply with empty results, so each cipher call yields nothing rather than an error
        // status.
        res.set_content(R"({"code":200,"cipherBinary":"","plainBinary":""})", "application/json");
    });
    // Set after the store was encrypted, so the key and .rxf files stay and only the cipher calls
    // go to the broken service.
    useCipherAt(broken.url("/rxAPI"));
    TMPFileManager fm;
    EXPECT_FALSE(fm.needKeyPass());
    // A save whose cipher fails throws and keeps the old drops.rxf byte for byte; a load throws
    // rather than returning an empty list.
    EXPECT_THROW(fm.saveDropList(threeDrops()), EMPCryptException);
    EXPECT_EQ(slurp(home.mpd("drops.rxf")), before);
    EXPECT_THROW(fm.loadDropList(), EMPCryptException); // not an empty list
}

TEST_F(FileManagerTest, DamagedFilesAreNamedWithoutQuotingTheirContent) {
    makePlainStore();
    {
        TMPFileManager fm;
        saveSettings(fm, true, false);
    }
    TCryptFactory factory(TMPFileManager().clientConfig());
    auto cryptor = factory.createEmptyCrpytor(2);
    cryptor->loadKey(home.mpd("keystore/local.rx"), "");
    auto encrypted = [&](const std::string& text) {
        return cryptor->encryptText(TBase64String::create(text, false))->asBase64();
    };
    // The file to overwrite, a line encrypted with the store's own key whose plain text is cut-off
    // JSON holding secret-looking values, and which load reads that file.
    struct Case {
        const char* file;
        std::string line;
        bool client;
    } cases[] = {
        {"client.rxf", encrypted(R"({"id":"c-1","name":"Laptop","authKey":"SECRET-KEY")"), true},
        {"drops.rxf", encrypted("{\"dropID\":\"D\",\"comKey\":\"SECRET-KEY\"\r\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string before = slurp(home.mpd(c.file));
        TTextFile::writeLines(home.mpd(c.file), {c.line});
        TMPFileManager fm;
        try {
            if (c.client)
                fm.loadClient();
            else
                fm.loadDropList();
            ADD_FAILURE() << "a damaged file was read";
        } catch (const EMPFileError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(home.mpd(c.file)), std::string::npos) << what;
            // The message names the full path but quotes neither the secret value nor the client
            // name from the damaged plain text.
            EXPECT_EQ(what.find("SECRET-KEY"), std::string::npos) << what;
            EXPECT_EQ(what.find("Laptop"), std::string::npos) << what;
        }
        // Put the saved bytes back so the next case starts from an intact store.
        std::ofstream(home.mpd(c.file), std::ios::binary) << before;
    }
}
