/*
 * Runs the built command-line client as separate processes against a real server process. Each
 * User gets its own data and working folders and a config.json that points both services at that
 * server. EndToEnd repeats each scenario once per store kind, building a fresh store and server in
 * SetUp. LocalFiles uses an SQLite-backed server for local-file and connection checks, and the TLS
 * test starts its own server with a self-signed certificate. Checks cover exact client output and
 * exit codes, the server's request log, the count of java runs and the rows the store holds.
 */
#include "ApiClient.h"
#include "JavaRuns.h"
#include "MosspostAPI.h"
#include "ServerProcess.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "TestStore.h"
#include "kwDataTypes.h"
#include "mpClientConfig.h"
#include "mpCoordinates.h"
#include "mpFileManager.h"
#include "mpTextFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <sstream>

namespace fs = std::filesystem;
using mosspost::test::ServerProcess;
using mosspost::test::TestStore;

namespace {

// mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the template has to
// live in a writable std::string; the tag keeps each user's folders apart in the listing.
std::string tempDir(const std::string& tag) {
    std::string tmpl = (fs::temp_directory_path() / ("mp-e2e-" + tag + "-XXXXXX")).string();
    return mkdtemp(tmpl.data());
}

// One person at one machine: a data folder, and a working folder with or without rxCore.jar,
// which decides whether the client ciphers through the local tool or through /rxAPI.
struct User {
    std::string home;
    std::string cwd;

    User(const std::string& name, const std::string& serverUrl, bool withTool)
        : home(tempDir(name + "-home")), cwd(tempDir(name + "-cwd")) {
        if (withTool)
            fs::copy_file(MOSSPOST_JAR, fs::path(cwd) / "rxCore.jar");
        fs::create_directories(mpd());
        TClientConfig c;
        c.setMosspostApiHost(serverUrl + "/MosspostAPI");
        c.setRXApiHost(serverUrl + "/rxAPI");
        TTextFile::writeLines(mpd("config.json"), {c.getAsJSONString()});
    }
    // User is a local in every test, so both folders are removed even when an assertion has failed
    // earlier.
    ~User() {
        fs::remove_all(home);
        fs::remove_all(cwd);
    }

    // For example, mpd("drops.json") gives home + "/MPD/drops.json", and an empty name gives the
    // MPD folder itself with no trailing slash.
    std::string mpd(const std::string& name = "") const {
        return home + "/MPD" + (name.empty() ? "" : "/" + name);
    }

    // The binary goes first and the caller's arguments follow. XDG_DATA_HOME is set to home, where
    // the constructor placed MPD, and the process runs in cwd, where rxCore.jar is present or
    // absent.
    ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") const {
        std::vector<std::string> argv = {MOSSPOST_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, input, {"XDG_DATA_HOME=" + home}, cwd);
    }
    // Runs a command that must succeed and returns its output.
    std::string ok(const std::vector<std::string>& args, const std::string& input = "") const {
        // EXPECT rather than ASSERT: a failing command is reported, its output is still returned,
        // and the test goes on. args[0] names the command in the message, so args must not be
        // empty.
        ProcessResult r = run(args, input);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        return r.out;
    }
    // Reads a file inside this user's MPD folder as a list of lines.
    std::vector<std::string> lines(const std::string& file) const { return TTextFile::readLines(mpd(file)); }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Requests to /rxAPI the server has logged so far.
size_t rxApiRequests(const ServerProcess& server) {
    // The whole log is scanned for every occurrence of " /rxAPI/", with each search starting one
    // past the last hit. Callers compare two counts, so requests logged earlier cancel out.
    const std::string log = server.log();
    size_t n = 0;
    for (size_t p = log.find(" /rxAPI/"); p != std::string::npos; p = log.find(" /rxAPI/", p + 1))
        ++n;
    return n;
}

// The parameter picks the store kind. Store and server are built anew for each test, so no data
// carries over between scenarios.
class EndToEnd : public ::testing::TestWithParam<TestStore::Kind> {
protected:
    void SetUp() override {
        // An unavailable store fails the test under CI, so the PostgreSQL instance cannot silently
        // pass. Elsewhere it is skipped.
        if (!TestStore::available(GetParam())) {
            if (std::getenv("CI"))
                FAIL() << "MOSSPOST_TEST_PG is not set; CI must test the PostgreSQL store";
            GTEST_SKIP() << "MOSSPOST_TEST_PG is not set (run ./test.sh for a throw-away PostgreSQL)";
        }
        // The store comes first because the server's --db argument is store->url(). Port 0 leaves
        // the choice of port free, so tests always take the address from server->url().
        store = std::make_unique<TestStore>(GetParam());
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--http", "--db", store->url()});
    }

    // These are held by pointer so that nothing is started when SetUp skips.
    std::unique_ptr<TestStore> store;
    std::unique_ptr<ServerProcess> server;
};

} // namespace

// Alice ciphers through the tool and Bob through /rxAPI. They share a secure drop of type 4
// through a password-protected invite, each reads the other's posts, and the store is then checked
// to hold only Base64 cipher text.
TEST_P(EndToEnd, SecureDropBetweenToolUserAndWebUser) {
    const ScopedJavaRuns java;
    User alice("alice", server->url(), true); // ciphers through rxCore.jar
    User bob("bob", server->url(), false);    // ciphers through /rxAPI
    // Alice's cipher steps run the tool and never reach /rxAPI.
    const auto throughTool = [&](const std::vector<std::string>& args, const std::string& input = "") {
        // Both counters are sampled before the command. A higher java run count with an unchanged
        // /rxAPI count afterwards shows that the cipher ran locally.
        const size_t rx = rxApiRequests(*server);
        const size_t runs = java.runs();
        std::string out = alice.ok(args, input);
        EXPECT_GT(java.runs(), runs) << args[0] << " did not run rxCore.jar";
        EXPECT_EQ(rxApiRequests(*server), rx) << args[0] << " called /rxAPI";
        return out;
    };

    // Registering prints the client name and the full MosspostAPI URL it logged in to.
    EXPECT_EQ(alice.ok({"register", "Laptop", "Alice"}),
              "Client: Laptop:Logged in to " + server->url() + "/MosspostAPI\n");
    EXPECT_EQ(bob.ok({"register", "Phone", "Bob"}),
              "Client: Phone:Logged in to " + server->url() + "/MosspostAPI\n");

    throughTool({"create", "Secret talk", "--type", "4"});
    // After create, drops.json holds exactly one record, and a non-empty comKey shows that the
    // secure drop received a key.
    auto created = TTextFile::readLines(alice.mpd("drops.json"));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_FALSE(contains(created[0], R"("comKey":"")"));
    // The message holds escaped quotes and non-ASCII bytes, which Bob's read later expects back
    // unchanged.
    throughTool({"post", "Secret talk", "from Alice: \"quoted\" \xC3\xBC"});

    // This invites to drop 1 with role 2 for 5 days. The invite password comes from stdin, and
    // standard output is the invite text itself, which is saved to a file for Bob.
    std::string invite = throughTool({"invite", "1", "--role", "2", "--days", "5"}, "door code 7\n");
    EXPECT_EQ(TDropCoordinates::read(invite).invite != nullptr, true);
    fs::path inviteFile = fs::path(bob.cwd) / "invite.txt";
    std::ofstream(inviteFile) << invite;
    // A wrong password must fail with the import error. The same file then imports with the right
    // password, and Bob's list shows the drop with its type label.
    auto wrong = bob.run({"import", inviteFile.string(), "--password-stdin"}, "wrong\n");
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_TRUE(contains(wrong.err, "Error importing Invite")) << wrong.err;
    EXPECT_TRUE(contains(bob.ok({"import", inviteFile.string(), "--password-stdin"}, "door code 7\n"),
                         "Secret talk  [PRIVATE SECURE DROP]"));

    // Bob addresses the drop by its list number; it is the only drop he has.
    bob.ok({"post", "1", "from Bob"});
    std::string bobReads = bob.ok({"read", "1"});
    // Alice's message appears under her name with its text indented by two spaces, and Bob's own
    // post is expected on a line beginning with "> ".
    EXPECT_TRUE(contains(bobReads, "Alice  sent at: "));
    EXPECT_TRUE(contains(bobReads, "  from Alice: \"quoted\" \xC3\xBC\n"));
    EXPECT_TRUE(contains(bobReads, "> Bob  sent at: "));
    std::string aliceReads = throughTool({"read", "Secret talk"});
    EXPECT_LT(aliceReads.find("from Alice"), aliceReads.find("from Bob")); // oldest first

    // The service only ever holds cipher text.
    std::vector<std::string> stored;
    // The store is queried directly. Exactly two bodies exist, one post each; neither contains
    // "from", which both plain texts hold; and re-encoding the decoded body gives the same string,
    // so each body is strict Base64.
    store->db().read([&](soci::session& sql) {
        soci::rowset<std::string> rows = (sql.prepare << "SELECT body FROM messages ORDER BY msg_id");
        stored.assign(rows.begin(), rows.end());
    });
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& body : stored) {
        EXPECT_FALSE(contains(body, "from"));
        EXPECT_EQ(TBase64::encode(TBase64::decode(body)), body);
    }
}

// Runs the API in this process. The tokens are expired at the store, the next call must succeed,
// and exactly one new login may appear in the log.
TEST_P(EndToEnd, ExpiredTokenMidSessionIsRenewedByOneLogin) {
    User alice("alice", server->url(), false);
    alice.ok({"register", "Laptop", "Alice"});
    alice.ok({"create", "Board", "--type", "0"});

    // The in-process TMPFileManager finds Alice's files through XDG_DATA_HOME, so the variable is
    // set here and unset at the end.
    setenv("XDG_DATA_HOME", alice.home.c_str(), 1);
    TMPFileManager files;
    TMosspostAPI api(files.clientConfig());
    api.SetDropClient(files.mpClient());
    ASSERT_TRUE(api.loginClient());
    std::string firstToken = api.DropClient()->token();
    TDropList drops = files.loadDropList();

    // Setting expires_at to 0 makes every stored token already expired.
    store->db().write([](soci::session& sql) { sql << "UPDATE tokens SET expires_at = 0"; });
    // Only requests logged after this point count: the later log is cut at the old length.
    std::string logBefore = server->log();
    api.setCurrentDrop(drops[0].get());
    EXPECT_TRUE(api.AddMessage("Alice", "after expiry", "", ""));
    // A changed token shows that the client logged in again during AddMessage.
    EXPECT_NE(api.DropClient()->token(), firstToken);
    std::string log = server->log().substr(logBefore.size());
    size_t logins = 0;
    for (size_t p = log.find("POST /MosspostAPI/Login"); p != std::string::npos;
         p = log.find("POST /MosspostAPI/Login", p + 1))
        ++logins;
    EXPECT_EQ(logins, 1u);
    // Board was created empty, so the only message read back is the one just added.
    EXPECT_EQ(api.getDrop(*drops[0], 25).size(), 1u);
    unsetenv("XDG_DATA_HOME");
}

// Public drops shared by coordinates. The test covers a duplicate import, search with a percent
// sign, import from search, role limits, and what happens when a drop is deleted at the service.
TEST_P(EndToEnd, PublicCoordinatesSearchAndRemoval) {
    User alice("alice", server->url(), false);
    User bob("bob", server->url(), false);
    alice.ok({"register", "Laptop", "Alice"});
    bob.ok({"register", "Phone", "Bob"});
    alice.ok({"create", "Garden club 100%", "--type", "0"});
    alice.ok({"create", "Garden news", "--type", "1"});
    alice.ok({"post", "1", "spring is here"});

    // share prints the coordinates, and "import -" reads them from stdin.
    std::string coords = alice.ok({"share", "Garden club 100%"});
    EXPECT_TRUE(contains(bob.ok({"import", "-"}, coords), "Garden club 100%  [PUBLIC BULLETIN]"));
    auto dup = bob.run({"import", "-"}, coords);
    EXPECT_EQ(dup.exitCode, 1);
    EXPECT_EQ(dup.err, "You already have this Drop in your List\n");
    EXPECT_TRUE(contains(bob.ok({"read", "1"}), "spring is here"));

    // "100%" matches only the bulletin, not "Garden news", so the percent sign reaches the search
    // literally.
    EXPECT_EQ(bob.ok({"search", "100%"}), "1. Garden club 100%  [PUBLIC BULLETIN]\n");
    // "--types displays" keeps only the display. "--import 1" imports its first hit, which becomes
    // entry 2 in Bob's list after the bulletin.
    std::string displays = bob.ok({"search", "garden", "--types", "displays", "--import", "1"});
    EXPECT_TRUE(contains(displays, "1. Garden news  [PUBLIC DISPLAY]\n"));
    EXPECT_TRUE(contains(displays, "imported 2. Garden news"));
    EXPECT_EQ(bob.run({"post", "Garden news", "not allowed"}).exitCode, 1); // display, role 0

    // Bob may only forget the bulletin; Alice deletes it at the service.
    EXPECT_EQ(bob.ok({"remove", "Garden club 100%"}), "Removed \"Garden club 100%\" from your drop list\n");
    // Bob's removal touches only his own list; Alice still has the bulletin.
    EXPECT_TRUE(contains(alice.ok({"drops"}), "Garden club 100%"));
    EXPECT_EQ(alice.ok({"remove", "Garden club 100%"}),
              "Removed \"Garden club 100%\" from your drop list and sent the delete to the server\n");
    // Once the bulletin is gone, Alice's list renumbers from 1.
    EXPECT_EQ(alice.ok({"drops"}), "1. Garden news  [PUBLIC DISPLAY]\n");
    // Bob removed the bulletin earlier, so the re-import succeeds locally even though the service
    // no longer has it.
    bob.ok({"import", "-"}, coords); // a drop gone from the service ...
    auto gone = bob.run({"read", "Garden club 100%"});
    EXPECT_NE(gone.exitCode, 0);
    EXPECT_TRUE(contains(gone.err, "This drop does not exist on the server (anymore)"));
    EXPECT_FALSE(contains(bob.ok({"drops"}), "Garden club")); // ... leaves the list
}

// The name function gives each instance a readable suffix, SQLite or PostgreSQL, in the test
// names.
INSTANTIATE_TEST_SUITE_P(Stores, EndToEnd,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgresql),
                         [](const auto& info) {
                             return info.param == TestStore::Kind::Sqlite ? "SQLite" : "PostgreSQL";
                         });

// Members start in order: the SQLite store first, then a server using its URL.
class LocalFiles : public ::testing::Test {
protected:
    TestStore store{TestStore::Kind::Sqlite};
    ServerProcess server{{"--listen", "127.0.0.1:0", "--http", "--db", store.url()}};
};

// Walks the local files through plain, encrypted, password-protected and plain again. At each step
// it checks which files exist, what config.json records, and that the drop list stays readable.
TEST_F(LocalFiles, SettingsFormsOnDiskPasswordChangeAndLockedFiles) {
    User u("carol", server.url(), false);
    u.ok({"register", "Desk", "Carol"});
    u.ok({"create", "Notes", "--type", "3"});
    EXPECT_TRUE(fs::exists(u.mpd("client.json")));

    // plain -> encrypted without password
    u.ok({"settings", "--encrypt", "on"});
    EXPECT_TRUE(fs::exists(u.mpd("keystore/local.rx")));
    EXPECT_FALSE(fs::exists(u.mpd("client.json")));
    EXPECT_FALSE(fs::exists(u.mpd("drops.json")));
    for (const char* f : {"client.rxf", "drops.rxf"}) {
        // Each encrypted file must begin with these two bytes and hold one line that does not show
        // the alias.
        EXPECT_EQ(slurp(u.mpd(f)).substr(0, 2), "\xFF\xFE") << f;
        ASSERT_EQ(u.lines(f).size(), 1u) << f;
        EXPECT_FALSE(contains(u.lines(f)[0], "Notes"));
    }
    EXPECT_TRUE(contains(u.lines("config.json")[0], R"("confifFileMode":2)"));
    EXPECT_TRUE(contains(u.ok({"drops"}), "1. Notes  [PRIVATE DROP]"));

    // encrypted -> protected by a password
    u.ok({"settings", "--password"}, "first secret\nfirst secret\n");
    std::string keyBefore = slurp(u.mpd("keystore/local.rx"));
    std::string dropsBefore = slurp(u.mpd("drops.rxf"));
    // A wrong password exits 1 with a fixed message and must leave both the key file and the drops
    // file byte for byte as they were.
    auto wrong = u.run({"drops"}, "nope\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "Password incorrect\n");
    EXPECT_EQ(u.run({"unlock"}, "nope\n").err, "Password incorrect\n");
    EXPECT_EQ(slurp(u.mpd("keystore/local.rx")), keyBefore);
    EXPECT_EQ(slurp(u.mpd("drops.rxf")), dropsBefore);
    EXPECT_NE(u.run({"drops"}).exitCode, 0); // no password given at all
    EXPECT_EQ(u.ok({"unlock"}, "first secret\n"), "Password correct\n");
    EXPECT_TRUE(contains(u.ok({"drops"}, "first secret\n"), "Notes"));

    // mismatched repeat changes nothing; a new password replaces the old one
    auto mismatch = u.run({"settings", "--password"}, "first secret\nA\nB\n");
    EXPECT_EQ(mismatch.err, "The Passwords are not identical please correct\n");
    u.ok({"settings", "--password"}, "first secret\nsecond secret\nsecond secret\n");
    EXPECT_EQ(u.run({"drops"}, "first secret\n").err, "Password incorrect\n");
    EXPECT_TRUE(contains(u.ok({"drops"}, "second secret\n"), "Notes"));

    // back to plain: no key, no encrypted files
    u.ok({"settings", "--encrypt", "off"}, "second secret\n");
    EXPECT_FALSE(fs::exists(u.mpd("keystore/local.rx")));
    EXPECT_FALSE(fs::exists(u.mpd("client.rxf")));
    EXPECT_FALSE(fs::exists(u.mpd("drops.rxf")));
    ASSERT_EQ(u.lines("drops.json").size(), 1u);
    EXPECT_TRUE(contains(u.lines("drops.json")[0], R"("alias":"Notes")"));
    EXPECT_TRUE(contains(u.lines("config.json")[0], R"("confifFileMode":1)"));
    EXPECT_TRUE(contains(u.ok({"drops"}), "Notes"));
}

TEST_F(LocalFiles, UnreachableServiceIsAClearError) {
    User u("dave", server.url(), false);
    u.ok({"register", "Desk", "Dave"});
    // Once the server is gone, the first request the client makes is the Version check, and it is
    // named in the error.
    server.terminate();
    auto r = u.run({"drops"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "No valid reply from " + server.url() + "/MosspostAPI/Version")) << r.err;
}

// --self-signed writes server.crt into certDir. The URL must begin with https. The client refuses
// the untrusted certificate until the certificate is copied into MPD/certs, after which the same
// command succeeds.
TEST(Tls, ClientTrustsCertificatesPlacedInItsCertsFolder) {
    std::string certDir = tempDir("certs");
    ServerProcess tls(
        {"--listen", "127.0.0.1:0", "--self-signed", certDir, "--db", "sqlite:" + certDir + "/m.db"});
    ASSERT_EQ(tls.url().rfind("https://", 0), 0u) << tls.url();
    User u("erin", tls.url(), false);

    auto untrusted = u.run({"version"});
    EXPECT_EQ(untrusted.exitCode, 1);
    EXPECT_TRUE(contains(untrusted.err, "No valid reply from " + tls.url())) << untrusted.err;

    fs::create_directories(u.mpd("certs"));
    fs::copy_file(certDir + "/server.crt", u.mpd("certs/local.pem"));
    auto trusted = u.run({"version"});
    EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
    EXPECT_EQ(trusted.out, "supported\n");
    fs::remove_all(certDir);
}
