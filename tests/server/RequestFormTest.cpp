// Malformed and oversized requests, the /rxAPI routes in the same process, and the self-signed TLS set-up.
#include "Base64.h"
#include "RotorixEngine.h"
#include "ServiceFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mosspost::test {
namespace {

using nlohmann::json;

class RequestFormTest : public ServiceFixture {};

// Every case must get status 400 with a JSON error carrying code 400, the resource name as message
// and a string errorMsg. The bodies cover unparsable text, an empty body, a JSON array or null
// instead of an object, a missing member, a member of the wrong JSON type, and a fractional or far
// too large number.
TEST_P(RequestFormTest, MalformedBodiesGet400) {
    const Identity who = api().enrol("Formal");
    const std::string dropId = api().newDrop(who, 0);
    const auto headers = ApiClient::auth(who);
    // Login takes the client id in a client_id header, not in the auth headers the other routes
    // use.
    const httplib::Headers loginHeaders{{"client_id", who.id}};
    struct Case {
        std::string method, resource, body;
        httplib::Headers headers;
    };
    const std::vector<Case> cases{
        {"POST", "Drop", "{not json", headers},
        {"POST", "Drop", "", headers},
        {"POST", "Drop", "[1,2]", headers},
        {"POST", "Drop",
         json{{"dropID", ApiClient::newGuid()}, {"alias", "x"}, {"type", 0}, {"ttl", 1}}.dump(), headers},
        {"POST", "Drop",
         json{{"dropID", ApiClient::newGuid()}, {"alias", "x"}, {"type", "0"}, {"ttl", 1}, {"maxMsg", 1}}
             .dump(),
         headers},
        {"POST", "Drop",
         json{{"dropID", ApiClient::newGuid()}, {"alias", "x"}, {"type", 0.5}, {"ttl", 1}, {"maxMsg", 1}}
             .dump(),
         headers},
        {"POST", "Drop",
         json{{"dropID", ApiClient::newGuid()}, {"alias", "x"}, {"type", 0}, {"ttl", 1e12}, {"maxMsg", 1}}
             .dump(),
         headers},
        {"DELETE", "Drop", json{{"dropID", dropId}}.dump(), headers},
        {"DELETE", "Drop", json{{"dropID", dropId}, {"action", "DROP"}}.dump(), headers},
        {"PUT", "Message",
         json{{"dropID", dropId}, {"author", "a"}, {"message", 5}, {"msgBlobType", ""}, {"msgBlob", ""}}
             .dump(),
         headers},
        {"PUT", "Message", json{{"dropID", dropId}, {"author", "a"}, {"message", "m"}}.dump(), headers},
        {"POST", "Invite", json{{"dropID", dropId}, {"pass", "p"}, {"comKey", ""}, {"valid", 1}}.dump(),
         headers},
        {"PUT", "Invite", json{{"invID", "17"}, {"pass", "p"}}.dump(), headers},
        {"PUT", "Invite", "null", headers},
        {"POST", "Register", json{{"clientName", "x"}}.dump(), {}},
        {"PUT", "Register", json{{"clientID", "x"}, {"challangeAnswer", "***"}}.dump(), {}},
        {"POST", "Login", "{\"answer\":", loginHeaders},
    };
    // The method, resource and body go into each failure message, so a single case that slips
    // through can be told from the rest.
    for (const auto& c : cases) {
        const auto a = api().send(c.method, c.resource, c.body, c.headers);
        EXPECT_EQ(a.status, 400) << c.method << " " << c.resource << " " << c.body;
        EXPECT_EQ(a.body["code"], 400) << c.body;
        EXPECT_EQ(a.body["message"], c.resource) << c.body;
        EXPECT_TRUE(a.body["errorMsg"].is_string()) << c.body;
    }
    // Queries the server must refuse on GET: a missing dropid, a msgmax that is not a number, an
    // inclBull that is not a boolean, and Register with no query at all.
    const std::vector<std::pair<std::string, httplib::Params>> queries{
        {"Drop", {{"msgmax", "5"}}},
        {"Drop", {{"dropid", dropId}, {"msgmax", "five"}}},
        {"DropSearch", {{"search", ""}, {"inclBull", "yes"}}},
        {"Register", {}},
    };
    for (const auto& [resource, query] : queries) {
        EXPECT_EQ(api().send("GET", resource, "", headers, query).status, 400) << resource;
    }
    // Login asked with GET and no client_id header is refused as well.
    EXPECT_EQ(api().send("GET", "Login", "", {}).status, 400);
}

// Text and the fourth postMessage argument are each bounded at exactly 64 KiB: 65536 bytes pass
// with 201, and 65537 get 413.
TEST_P(RequestFormTest, SizeLimits) {
    const Identity who = api().enrol("Sizer");
    const std::string dropId = api().newDrop(who, 0);
    const std::string full(64 * 1024, 'x');
    EXPECT_EQ(api().postMessage(who, dropId, full).status, 201);
    EXPECT_EQ(api().postMessage(who, dropId, "m", full).status, 201);
    EXPECT_EQ(api().postMessage(who, dropId, full + "x").status, 413);
    EXPECT_EQ(api().postMessage(who, dropId, "m", full + "x").status, 413);
    // Over the body bound the server answers 413 and closes without reading the rest, so the client
    // sees either that answer or its own write failing; either way nothing is stored.
    try {
        // 1100 KiB is 1,126,400 bytes, which is past the whole-body bound and not only past the 64
        // KiB member bound.
        const auto huge = api().postMessage(who, dropId, std::string(1100 * 1024, 'y'));
        EXPECT_EQ(huge.status, 413);
        EXPECT_EQ(huge.body["message"], "Message");
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Write"), std::string::npos) << e.what();
    }
    // Only the two 64 KiB posts were stored, whichever way the huge post failed.
    EXPECT_EQ(api().getDrop(who, dropId, 25).body["mosspostData"]["messages"].size(), 2u);
    // A resource the API does not know gets 404 rather than 400.
    EXPECT_EQ(api().send("GET", "NoSuchThing").status, 404);
}

TEST_P(RequestFormTest, BodiesNestedDeeperThan64LevelsGet400OnEveryRoute) {
    const Identity who = api().enrol("Nester");
    const auto headers = ApiClient::auth(who);
    // One MiB of '[' never closes and is far over the depth bound, so a parser must stop at the
    // bound instead of recursing all the way to the end.
    const std::string hostile(1024 * 1024, '[');
    // An object holding 63 arrays nests 64 levels: within the bound, refused only for its content.
    const std::string deepest = "{\"a\":" + std::string(63, '[') + std::string(63, ']') + "}";
    // An object holding 64 arrays nests 65 levels, one past the bound.
    const std::string tooDeep = "{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}";
    struct Case {
        std::string method, path;
    };
    const std::vector<Case> routes{
        {"POST", "/MosspostAPI/Drop"},    {"DELETE", "/MosspostAPI/Drop"}, {"PUT", "/MosspostAPI/Message"},
        {"POST", "/MosspostAPI/Invite"},  {"PUT", "/MosspostAPI/Invite"},  {"POST", "/MosspostAPI/Register"},
        {"PUT", "/MosspostAPI/Register"}, {"POST", "/MosspostAPI/Login"},  {"POST", "/rxAPI/Encrypt"},
        {"POST", "/rxAPI/Decrypt"},       {"PUT", "/rxAPI/Key"},
    };
    httplib::Client http(server().url());
    for (const auto& route : routes) {
        // Every route gets both the auth headers and client_id, so Login reaches body parsing just
        // as the others do.
        httplib::Headers sent = headers;
        sent.emplace("client_id", who.id);
        // deep says whether errorMsg must name the depth bound; deepest still gets 400, but for
        // its content, so its message must not mention depth.
        for (const auto& [body, deep] : {std::pair{hostile, true}, {tooDeep, true}, {deepest, false}}) {
            // The request is built by hand so that any method, path and raw body can be sent
            // through the same client.
            const auto res = http.send([&] {
                httplib::Request req;
                req.method = route.method;
                req.path = route.path;
                req.headers = sent;
                req.body = body;
                req.set_header("Content-Type", "application/json");
                return req;
            }());
            ASSERT_TRUE(res) << route.method << " " << route.path;
            EXPECT_EQ(res->status, 400) << route.method << " " << route.path << " " << body.size();
            // Passing false keeps a body that is not JSON from throwing here.
            const auto reply = json::parse(res->body, nullptr, false);
            const bool saysDepth =
                reply.value("errorMsg", "").find("nests deeper than 64") != std::string::npos;
            EXPECT_EQ(saysDepth, deep) << route.method << " " << route.path << " " << res->body;
        }
    }
}

// /rxAPI is reached at the same server URL as the main API; encryption runs on the server, and
// decryption runs locally with the engine.
TEST_P(RequestFormTest, CipherServiceRunsInTheSameProcess) {
    const auto key = rotorix::Engine::generatePlainKey(4, 3);
    httplib::Client http(server().url());
    const auto res =
        http.Post("/rxAPI/Encrypt", json{{"key", server::Base64::encode(key)}, {"plainText", "hello"}}.dump(),
                  "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // Keys and cipher text travel as Base64 in the JSON.
    const auto cipher = server::Base64::decode(json::parse(res->body)["cipherText"].get<std::string>());
    const auto plain = rotorix::Engine::decrypt(key, cipher);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "hello");
}

// Each TEST_P above runs once per store kind, named by storeName, for example
// Stores/RequestFormTest.SizeLimits/sqlite.
INSTANTIATE_TEST_SUITE_P(Stores, RequestFormTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgresql), storeName);

// Reads a whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(SelfSignedTls, CertificateIsMadeOnceAndVerifiesForLocalhost) {
    TestStore store(TestStore::Kind::Sqlite);
    // substr(7) strips the seven characters of "sqlite:" from the store URL, so the TLS folder
    // sits beside the scratch database file.
    const auto dir = std::filesystem::path(store.url().substr(7)).parent_path() / "tls";
    std::string firstCert;
    // Both runs use the same folder, so the second run must find and reuse the certificate made by
    // the first.
    for (int run = 0; run < 2; ++run) {
        ServerProcess server({"--listen", "127.0.0.1:0", "--db", store.url(), "--self-signed", dir.string()});
        ASSERT_EQ(server.url().rfind("https://", 0), 0u);
        const auto cert = dir / "server.crt";
        // The private key must not be readable by others.
        EXPECT_EQ(std::filesystem::status(dir / "server.key").permissions() &
                      std::filesystem::perms::others_read,
                  std::filesystem::perms::none);
        if (run == 0) {
            firstCert = slurp(cert);
        } else {
            EXPECT_EQ(slurp(cert), firstCert) << "the certificate was made anew";
        }
        // The certificate must verify under both the host name and the IP literal, so it has to
        // name both.
        for (const std::string host : {"localhost", "127.0.0.1"}) {
            httplib::SSLClient client(host, server.port());
            client.set_ca_cert_path(cert.c_str());
            client.enable_server_certificate_verification(true);
            const auto res = client.Get("/MosspostAPI/Version");
            ASSERT_TRUE(res) << host << ": " << httplib::to_string(res.error());
            EXPECT_EQ(res->status, 200);
        }
        // SIGTERM must end the server with status 0; anything else would also reach the bad-exit
        // handler.
        EXPECT_EQ(server.terminate(), 0);
    }
}

TEST(ServerFiles, StoreJournalsFoldersAndKeyAreTheOwnersOnly) {
    namespace fs = std::filesystem;
    TestStore scratch(TestStore::Kind::Sqlite);
    const fs::path root = fs::path(scratch.url().substr(7)).parent_path() / "fresh";
    const fs::path store = root / "data" / "mosspost.db";
    // Masking with perms::mask leaves only the read, write and execute bits of owner, group and
    // others, dropping set-id and sticky bits.
    const auto modeOf = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
    const auto owner = fs::perms::owner_read | fs::perms::owner_write;
    {
        ServerProcess server({"--listen", "127.0.0.1:0", "--db", "sqlite:" + store.string(), "--self-signed",
                              (root / "tls").string()});
        // The schema was written on the first start, so the WAL and its index exist.
        for (const fs::path& folder : {root, root / "data", root / "tls"}) {
            // Every folder the server made, including the root it had to create, is 0700.
            EXPECT_EQ(modeOf(folder), fs::perms::owner_all) << folder;
        }
        // The empty suffix is the database file itself; -wal and -shm are SQLite's write-ahead log
        // and its shared-memory index.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const fs::path file = store.string() + suffix;
            ASSERT_TRUE(fs::exists(file)) << file;
            EXPECT_EQ(modeOf(file), owner) << file;
        }
        EXPECT_EQ(modeOf(root / "tls" / "server.key"), owner);
        EXPECT_EQ(server.terminate(), 0);
    }
    // A store and key an older server left readable to all are closed on the next start.
    fs::permissions(store, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    // The key gets others_read added on top of its current mode, while the store above gets an
    // explicit 0644.
    fs::permissions(root / "tls" / "server.key", fs::perms::others_read, fs::perm_options::add);
    ServerProcess again({"--listen", "127.0.0.1:0", "--db", "sqlite:" + store.string(), "--self-signed",
                         (root / "tls").string()});
    // The second start alone must narrow both files back to 0600.
    EXPECT_EQ(modeOf(store), owner);
    EXPECT_EQ(modeOf(root / "tls" / "server.key"), owner);
    EXPECT_EQ(again.terminate(), 0);
}

} // namespace
} // namespace mosspost::test
