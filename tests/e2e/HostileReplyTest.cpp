// The command-line client behind a proxy that corrupts one kind of reply of the real server (Mosspost
// service and /rxAPI): every bad reply gives a clear failure and leaves the local files as they were,
// or at least still readable with the real service afterwards.
#include "FaultyProxy.h"
#include "ServerProcess.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "TestStore.h"
#include "kwDataTypes.h"
#include "mpClientConfig.h"
#include "mpTextFile.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace fs = std::filesystem;
using mosspost::test::ServerProcess;
using mosspost::test::TestStore;
using nlohmann::json;

namespace {

std::string tempDir(const std::string& tag) {
    std::string tmpl = (fs::temp_directory_path() / ("mp-hostile-" + tag + "-XXXXXX")).string();
    return mkdtemp(tmpl.data());
}

using Snapshot = std::map<std::string, std::string>;

struct User {
    std::string home = tempDir("home");
    std::string cwd = tempDir("cwd"); // no rxCore.jar: the cipher is /rxAPI, through the proxy

    explicit User(const std::string& url) {
        fs::create_directories(home + "/MPD");
        TClientConfig c;
        c.setMosspostApiHost(url + "/MosspostAPI");
        c.setRXApiHost(url + "/rxAPI");
        TTextFile::writeLines(home + "/MPD/config.json", {c.getAsJSONString()});
    }
    ~User() {
        fs::remove_all(home);
        fs::remove_all(cwd);
    }
    ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") const {
        std::vector<std::string> argv = {MOSSPOST_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, input, {"XDG_DATA_HOME=" + home}, cwd);
    }
    void ok(const std::vector<std::string>& args, const std::string& input = "") const {
        ProcessResult r = run(args, input);
        ASSERT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
    }
    Snapshot files() const {
        Snapshot s;
        for (const auto& e : fs::recursive_directory_iterator(home + "/MPD"))
            if (e.is_regular_file())
                s[fs::relative(e.path(), home + "/MPD").string()] = slurp(e.path());
        return s;
    }
};

// --- faults ---

// The login's own Decrypt goes through; every later one is answered 404 by the cipher service.
Fault decryptGoneAfterLogin() {
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [calls](const httplib::Request& req, httplib::Response& res, const Forward& forward) {
        if (!is(req, "POST", "/rxAPI/Decrypt") || (*calls)++ == 0)
            return forward(res);
        res.status = 404;
        res.set_content(R"({"code":404,"message":"Decrypt","errorMsg":"gone"})", "application/json");
    };
}

std::string sameLengthRandom(const std::string& base64) {
    std::string bytes = TBase64::decodeToString(base64);
    for (auto& b : bytes)
        b = static_cast<char>(std::rand());
    return TBase64::encode(bytes);
}

Fault cipherOnEncrypt(std::function<std::string(const std::string&)> make) {
    return rewrite("POST", "/rxAPI/Encrypt", [=](json& j, const httplib::Request&) {
        j["cipherBinary"] = make(j["cipherBinary"].get<std::string>());
    });
}

// The first refresh of a drop (the last of the list) answers the service's own 404.
Fault firstRefreshGone() {
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [calls](const httplib::Request& req, httplib::Response& res, const Forward& forward) {
        if (is(req, "GET", "/MosspostAPI/Drop") && req.get_param_value("msgmax") == "0" && (*calls)++ == 0) {
            res.status = 404;
            res.set_content(R"({"code":404,"message":"Drop","errorMsg":"no such drop"})", "application/json");
            return;
        }
        forward(res);
    };
}

enum class State { Plain, Encrypted };
enum class Files { Unchanged, StillOpen };

struct Row {
    const char* name;
    State state;
    std::vector<std::string> command;
    std::string input;
    Fault fault;
    int exitCode;
    std::string says;      // in standard error (or output for exit 0)
    std::string neverSays; // a secret that must not appear
    Files files;
    std::string neverSent = ""; // a request that must not reach the service
};

class HostileReplies : public ::testing::Test {
protected:
    TestStore store{TestStore::Kind::Sqlite};
    ServerProcess server{{"--listen", "127.0.0.1:0", "--http", "--db", store.url()}};
    FaultyProxy proxy{server.url()};

    // A registered user with a public board and a private secure drop holding one message.
    void prepare(const User& u, State state) {
        u.ok({"register", "Desk", "Carol"});
        u.ok({"create", "Board", "--type", "0"});
        u.ok({"create", "Secret", "--type", "4"});
        u.ok({"post", "Secret", "hello secret"});
        if (state == State::Encrypted)
            u.ok({"settings", "--encrypt", "on"});
    }
};

} // namespace

TEST_F(HostileReplies, NoBadReplyDestroysOrLocksAwayLocalData) {
    const std::string bigKey(50 * 1024 * 1024, 'A');
    const Row rows[] = {
        {"Encrypt: random bytes of the right length, on create",
         State::Encrypted,
         {"create", "Extra", "--type", "0"},
         "",
         cipherOnEncrypt(sameLengthRandom),
         1,
         "Encrypting the local files failed",
         "",
         Files::Unchanged},
        {"Encrypt: a cipher a few bytes short, on drops",
         State::Encrypted,
         {"drops"},
         "",
         cipherOnEncrypt(
             [](const std::string& c) { return TBase64::encode(TBase64::decodeToString(c).substr(3)); }),
         1,
         "Encrypting the local files failed",
         "",
         Files::Unchanged},
        {"Encrypt: a cipher a few bytes long, on read",
         State::Encrypted,
         {"read", "Board"},
         "",
         cipherOnEncrypt(
             [](const std::string& c) { return TBase64::encode(TBase64::decodeToString(c) + "xyz"); }),
         1,
         "Encrypting the local files failed",
         "",
         Files::Unchanged},
        {"Encrypt: not Base64, on remove",
         State::Encrypted,
         {"remove", "Secret"},
         "",
         cipherOnEncrypt([](const std::string&) { return std::string("not base64 at all!"); }),
         1,
         "not Base64",
         "",
         Files::Unchanged},
        {"Encrypt: random bytes, on settings --encrypt on",
         State::Plain,
         {"settings", "--encrypt", "on"},
         "",
         cipherOnEncrypt(sameLengthRandom),
         1,
         "the local files were left as they were",
         "",
         Files::Unchanged},
        {"Encrypt: random bytes, on settings --password",
         State::Encrypted,
         {"settings", "--password"},
         "pw one\npw one\n",
         cipherOnEncrypt(sameLengthRandom),
         1,
         "the local files were left as they were",
         "",
         Files::Unchanged},
        {"Register: no authKey",
         State::Plain,
         {"register", "Other", "Nick2"},
         "",
         rewrite("PUT", "/MosspostAPI/Register",
                 [](json& j, const httplib::Request&) { j.erase("authKey"); }),
         1,
         "no usable authentication key",
         "",
         Files::Unchanged},
        {"Register: empty authKey",
         State::Plain,
         {"register", "Other", "Nick2"},
         "",
         rewrite("PUT", "/MosspostAPI/Register", [](json& j, const httplib::Request&) { j["authKey"] = ""; }),
         1,
         "no usable authentication key",
         "",
         Files::Unchanged},
        {"Register: authKey is an object",
         State::Plain,
         {"register", "Other", "Nick2"},
         "",
         rewrite("PUT", "/MosspostAPI/Register",
                 [](json& j, const httplib::Request&) { j["authKey"] = json::object(); }),
         1,
         "No valid reply",
         "",
         Files::Unchanged},
        {"Register: garbage",
         State::Plain,
         {"register", "Other", "Nick2"},
         "",
         answer("PUT", "/MosspostAPI/Register", 200, "garbage"),
         1,
         "No valid reply",
         "",
         Files::Unchanged},
        {"Register: a 50 MB authKey",
         State::Plain,
         {"register", "Other", "Nick2"},
         "",
         answer("PUT", "/MosspostAPI/Register", 200, R"({"code":200,"authKey":")" + bigKey + R"("})"),
         1,
         "no usable authentication key",
         "",
         Files::Unchanged},
        {"/rxAPI 404 during a secure read",
         State::Plain,
         {"read", "Secret"},
         "",
         decryptGoneAfterLogin(),
         1,
         "The cipher service failed",
         "does not exist on the server",
         Files::Unchanged},
        {"a message that is no cipher",
         State::Plain,
         {"read", "Secret"},
         "",
         rewrite("GET", "/MosspostAPI/Drop",
                 [](json& j, const httplib::Request&) {
                     auto& msgs = j["mosspostData"]["messages"];
                     if (!msgs.empty()) {
                         json bad = msgs[0];
                         bad["message"] = "AAAA";
                         bad["author"] = "Mallory";
                         msgs.push_back(bad);
                     }
                 }),
         0,
         "Mallory  sent at: ",
         "",
         Files::StillOpen},
        {"a message that is no cipher is marked",
         State::Plain,
         {"read", "Secret"},
         "",
         rewrite("GET", "/MosspostAPI/Drop",
                 [](json& j, const httplib::Request&) {
                     for (auto& m : j["mosspostData"]["messages"])
                         m["message"] = "AAAA";
                 }),
         0,
         "  [this message could not be decrypted]\n",
         "",
         Files::StillOpen},
        {"Encrypt answers nothing when posting",
         State::Plain,
         {"post", "Secret", "my words"},
         "",
         rewrite("POST", "/rxAPI/Encrypt", [](json& j, const httplib::Request&) { j.erase("cipherBinary"); }),
         1,
         "The message was not posted",
         "",
         Files::Unchanged,
         "PUT /MosspostAPI/Message"},
        {"a redirect",
         State::Plain,
         {"drops"},
         "",
         answer("GET", "/MosspostAPI/Version", 302, ""),
         1,
         "HTTP 302 from",
         "Not valid JSON",
         Files::Unchanged},
        {"read: an invalid reply code",
         State::Plain,
         {"read", "Board"},
         "",
         rewrite("GET", "/MosspostAPI/Drop", [](json& j, const httplib::Request&) { j["code"] = "x7"; }),
         1,
         "did not return the drop's messages",
         "",
         Files::Unchanged},
        {"search: an invalid reply code",
         State::Plain,
         {"search", "Board"},
         "",
         rewrite("GET", "/MosspostAPI/DropSearch", [](json& j, const httplib::Request&) { j["code"] = 500; }),
         1,
         "did not answer the search",
         "",
         Files::Unchanged},
        {"drops: one drop gone",
         State::Plain,
         {"drops"},
         "",
         firstRefreshGone(),
         0,
         "\"Secret\" does not exist on the server (anymore)",
         "",
         Files::StillOpen},
        {"import of text that is not coordinates",
         State::Plain,
         {"import", "-"},
         "Hello, not coordinates!\n\n",
         nullptr,
         1,
         "Error importing Drop. Data is not valid\n(not Base64)\n",
         "",
         Files::Unchanged},
        {"a repeated 401 after a successful login",
         State::Plain,
         {"post", "Board", "my private words"},
         "",
         answer("PUT", "/MosspostAPI/Message", 401, R"({"code":401,"message":"Message","errorMsg":"no"})"),
         1,
         "HTTP401",
         "my private words",
         Files::Unchanged},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        User u(proxy.url());
        proxy.setFault(nullptr);
        prepare(u, row.state);
        Snapshot before = u.files();
        proxy.setFault(row.fault);
        ProcessResult r = u.run(row.command, row.input);
        if (!row.neverSent.empty()) {
            EXPECT_EQ(proxy.seen(row.neverSent), 0);
        }
        proxy.setFault(nullptr);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
        const std::string& said = row.exitCode == 0 ? r.out + r.err : r.err;
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        if (!row.neverSays.empty()) {
            EXPECT_EQ(said.find(row.neverSays), std::string::npos) << said;
        }
        if (row.files == Files::Unchanged) {
            Snapshot after = u.files();
            for (const auto& [name, bytes] : before)
                EXPECT_EQ(after.count(name) ? after[name] == bytes : false, true) << name << " changed";
            for (const auto& [name, bytes] : after)
                EXPECT_EQ(before.count(name), 1u) << name << " appeared";
        }
        // Whatever happened, the real service opens the files and the drops are still there.
        ProcessResult after = u.run({"drops"});
        EXPECT_EQ(after.exitCode, 0) << after.err;
        EXPECT_NE(after.out.find("Board"), std::string::npos) << after.out;
    }
}

TEST_F(HostileReplies, ABadMessageIsMarkedAndTheOthersReadNormally) {
    User u(proxy.url());
    prepare(u, State::Plain);
    u.ok({"post", "Secret", "second words"});
    proxy.setFault(rewrite("GET", "/MosspostAPI/Drop", [](json& j, const httplib::Request&) {
        auto& msgs = j["mosspostData"]["messages"];
        if (msgs.size() == 2)
            msgs[0]["message"] = "AAAA";
    }));
    ProcessResult r = u.run({"read", "Secret"});
    proxy.setFault(nullptr);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  [this message could not be decrypted]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  second words\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("hello secret"), std::string::npos) << r.out;
}
