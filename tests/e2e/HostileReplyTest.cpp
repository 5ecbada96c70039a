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
#include <cstring>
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

// Each User calls this twice, once with "home" and once with "cwd"; mkdtemp's suffix keeps users
// apart.
std::string tempDir(const std::string& tag) {
    std::string tmpl = (fs::temp_directory_path() / ("mp-hostile-" + tag + "-XXXXXX")).string();
    return mkdtemp(tmpl.data());
}

using Snapshot = std::map<std::string, std::string>;

// Unlike the end-to-end User, both hosts point at the one URL passed in, which is the proxy's, and
// ok asserts rather than expects.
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
    // A failed ASSERT_EQ here ends only this helper; the calling test goes on and reports the
    // failure.
    void ok(const std::vector<std::string>& args, const std::string& input = "") const {
        ProcessResult r = run(args, input);
        ASSERT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
    }
    // Maps each regular file's path relative to MPD to its bytes, including files in subfolders
    // such as the keystore. Comparing two snapshots shows changed, missing and new files.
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
    // The counter lives behind a shared_ptr so that copies of the fault share one count; it is
    // atomic because requests can arrive at once. The first Decrypt sees 0 and is forwarded, every
    // later one gets a 404 in the service's JSON form, and all other requests pass.
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [calls](const httplib::Request& req, httplib::Response& res, const Forward& forward) {
        if (!is(req, "POST", "/rxAPI/Decrypt") || (*calls)++ == 0)
            return forward(res);
        res.status = 404;
        res.set_content(R"({"code":404,"message":"Decrypt","errorMsg":"gone"})", "application/json");
    };
}

// Every decoded byte is overwritten with a random one and re-encoded, so the result has the real
// length. For example, 48 bytes still give 64 Base64 characters, and only a check of the content
// can tell.
std::string sameLengthRandom(const std::string& base64) {
    std::string bytes = TBase64::decodeToString(base64);
    for (auto& b : bytes)
        b = static_cast<char>(std::rand());
    return TBase64::encode(bytes);
}

// Each Encrypt reply keeps its shape; only cipherBinary is replaced with make applied to the real
// value.
Fault cipherOnEncrypt(std::function<std::string(const std::string&)> make) {
    return rewrite("POST", "/rxAPI/Encrypt", [=](json& j, const httplib::Request&) {
        j["cipherBinary"] = make(j["cipherBinary"].get<std::string>());
    });
}

// The first refresh of a drop (the last of the list) answers the service's own 404.
// The first refresh of the drop called _alias finds it gone. Told by the reply, not by the order in
// which requests arrive: a refresh sends them all at once.
Fault refreshGone(std::string _alias) {
    // The reply is forwarded first and then inspected. Only Drop GETs with msgmax=0 count. The
    // body is parsed without exceptions, so a reply that is not JSON is no object and passes. The
    // counter rises only on a matching alias, so exactly the first such reply becomes a 404.
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [calls, _alias](const httplib::Request& req, httplib::Response& res, const Forward& forward) {
        forward(res);
        if (!is(req, "GET", "/MosspostAPI/Drop") || req.get_param_value("msgmax") != "0")
            return;
        json reply = json::parse(res.body, nullptr, false);
        if (reply.is_object() && reply.value("/mosspostData/alias"_json_pointer, "") == _alias &&
            (*calls)++ == 0) {
            res.status = 404;
            res.set_content(R"({"code":404,"message":"Drop","errorMsg":"no such drop"})", "application/json");
        }
    };
}

// Forwards, then changes the raw text of the reply to the given request; the first `skip` such replies pass.
Fault spoil(const std::string& method, const std::string& path,
            std::function<std::string(const std::string&)> change, int skip = 0) {
    // The fault forwards first and leaves alone other requests and statuses of 300 and up. Because
    // of the short-circuit, the counter counts only matching successful replies. With skip 1, the
    // first such reply passes and the second is changed.
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [=](const httplib::Request& req, httplib::Response& res, const Forward& forward) {
        forward(res);
        if (!is(req, method, path) || res.status >= 300 || (*calls)++ < skip)
            return;
        res.set_content(change(res.body), "application/json");
    };
}

// A reply that is no JSON from its first member on: the secret follows.
std::string numberFirst(const std::string& body) {
    // Swaps the opening brace for a member whose number, 1e999, is beyond double range, so parsing
    // fails at the first member while the real members, secret included, follow. The body must
    // begin with "{".
    return "{\"n\":1e999," + body.substr(1);
}
// The same idea with a string member that is not valid UTF-8.
std::string badUtf8First(const std::string& body) {
    return "{\"n\":\"\xFF\"," + body.substr(1);
}
// The reply is nothing but the secret it held (decoded from Base64 when asked), and a stray byte.
std::function<std::string(const std::string&)> onlyTheSecret(const std::string& member, bool decode = false) {
    // The real reply is parsed and only the named member is kept, decoded when asked. A stray byte
    // follows so that the body is neither JSON nor the bare secret; the table then checks that no
    // error echoes the secret.
    return [=](const std::string& body) {
        std::string secret = json::parse(body)[member].get<std::string>();
        return (decode ? TBase64::decodeToString(secret) : secret) + "\xFF";
    };
}

// The delete is answered with a broken transfer: the request never reaches the service.
Fault deleteNeverArrives() {
    // Only a DELETE of a Drop whose body holds "DELETE" in quotes is intercepted. The content
    // provider announces 100 bytes and returns false at once, so the client gets a broken transfer
    // instead of a reply.
    return [](const httplib::Request& req, httplib::Response& res, const Forward& forward) {
        if (!is(req, "DELETE", "/MosspostAPI/Drop") || req.body.find("\"DELETE\"") == std::string::npos)
            return forward(res);
        res.set_content_provider(100, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
    };
}

// The part of a secret that shows in a text: any 16 of its bytes in a row (all of it when shorter than 24);
// empty when none does. The proxy's host and port inside a secret (settings records hold them) are no
// secret.
std::string shownPart(const std::string& text, std::string secret, const std::string& address) {
    // Each occurrence of the proxy address becomes a NUL, so no window containing it can match.
    for (std::size_t at; (at = secret.find(address)) != std::string::npos;)
        secret.replace(at, address.size(), std::string(1, '\0'));
    // For secrets longer than this, 16-byte windows start every 8 bytes. A 40-byte secret is
    // checked at 0, 8, 16 and 24; a window at 32 would end at 48, past the end.
    if (secret.size() < 24)
        return text.find(secret) != std::string::npos ? secret : "";
    for (std::size_t pos = 0; pos + 16 <= secret.size(); pos += 8) {
        const std::string window = secret.substr(pos, 16);
        if (window.find('\0') == std::string::npos && text.find(window) != std::string::npos)
            return window;
    }
    return "";
}

// The starting state of a row's files, reached by prepare: Encrypted after --encrypt on, and
// Protected after a password on top.
enum class State { Plain, Encrypted, Protected };
constexpr const char* kFilesPassword = "pw one\n"; // the first input line of every command on Protected files
// Unchanged demands byte-identical files with none added. StillOpen only asks that the files open
// afterwards, as every row does at the end.
enum class Files { Unchanged, StillOpen };

// One table row: start state, command and stdin, fault, expected exit code, the text that must and
// must not appear, what the files must look like, and optionally a request the proxy must not see.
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
    // Members start in order: store, server on it, and a proxy in front of the server's URL.
    // Clients only ever talk to the proxy.
    TestStore store{TestStore::Kind::Sqlite};
    ServerProcess server{{"--listen", "127.0.0.1:0", "--http", "--db", store.url()}};
    FaultyProxy proxy{server.url()};

    // A registered user with a public board and a private secure drop holding one message.
    void prepare(const User& u, State state) {
        // Runs with the fault cleared, so setup uses real replies. Protected turns encryption on
        // first and then sets the password that kFilesPassword repeats.
        u.ok({"register", "Desk", "Carol"});
        u.ok({"create", "Board", "--type", "0"});
        u.ok({"create", "Secret", "--type", "4"});
        u.ok({"post", "Secret", "hello secret"});
        if (state != State::Plain)
            u.ok({"settings", "--encrypt", "on"});
        if (state == State::Protected)
            u.ok({"settings", "--password"}, "pw one\npw one\n");
    }
};

// A drop read whose alias is 2 MB long, and one whose newest message has no date; what the client says.
Fault hugeAlias() {
    return rewrite("GET", "/MosspostAPI/Drop", [](json& j, const httplib::Request&) {
        // 2 << 20 is 2,097,152 bytes of 'E', which is far beyond the 400-byte limit named in
        // kHugeAliasSays.
        j["mosspostData"]["alias"] = std::string(2 << 20, 'E');
    });
}
const char* const kHugeAliasSays = "member \"alias\" is longer than 400 bytes";

Fault noLatestDate() {
    return rewrite("GET", "/MosspostAPI/Drop", [](json& j, const httplib::Request&) {
        // This breaks latestMsgDate only, yet the expected message names both the date and the
        // time members.
        j["mosspostData"]["latestMsgDate"] = "not-a-date";
    });
}
const char* const kNoLatestDateSays = "\"latestMsgDate\" and \"latestMsgTime\" are no date and time";

} // namespace

TEST_F(HostileReplies, NoBadReplyDestroysOrLocksAwayLocalData) {
    // 50 * 1024 * 1024 gives 52,428,800 characters, which is used as an authKey in a Register
    // reply.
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
                     // A copy of the first message is appended with the body "AAAA", a short
                     // Base64 value, and the author Mallory. The read still succeeds and shows
                     // Mallory's line.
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
                     // Every body is replaced, so the read succeeds and each message carries the
                     // marker.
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
         "member \"code\" is no reply code",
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
         refreshGone("Secret"),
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
        {"Login: nothing but the token",
         State::Plain,
         {"drops"},
         "",
         spoil("POST", "/MosspostAPI/Login", onlyTheSecret("dsToken")),
         1,
         "No valid reply from",
         "",
         Files::Unchanged},
        {"Login: a number out of range before the token",
         State::Plain,
         {"drops"},
         "",
         spoil("POST", "/MosspostAPI/Login", numberFirst),
         1,
         "a number that is malformed or out of range",
         "",
         Files::Unchanged},
        {"Decrypt: nothing but the message",
         State::Plain,
         {"read", "Secret"},
         "",
         spoil("POST", "/rxAPI/Decrypt", onlyTheSecret("plainBinary", true), 1),
         1,
         "The cipher service failed while reading the drop",
         "",
         Files::Unchanged},
        {"Decrypt: invalid UTF-8 before the message",
         State::Plain,
         {"read", "Secret"},
         "",
         spoil("POST", "/rxAPI/Decrypt", badUtf8First, 1),
         1,
         "not valid UTF-8",
         "",
         Files::Unchanged},
        {"Decrypt: nothing but the decrypted client file",
         State::Encrypted,
         {"drops"},
         "",
         spoil("POST", "/rxAPI/Decrypt", onlyTheSecret("plainBinary", true)),
         1,
         "No valid reply from",
         "",
         Files::Unchanged},
        {"Key: a number out of range before a new drop's key",
         State::Plain,
         {"create", "Vault", "--type", "4"},
         "",
         spoil("GET", "/rxAPI/Key", numberFirst),
         1,
         "No valid reply from",
         "",
         Files::Unchanged,
         "POST /MosspostAPI/Drop"},
        {"Key: a new drop's key of the wrong length",
         State::Plain,
         {"create", "Vault", "--type", "4"},
         "",
         rewrite("GET", "/rxAPI/Key",
                 [](json& j, const httplib::Request&) {
                     // Three extra bytes make the key the wrong length. The row's neverSent also
                     // requires that the drop never reached the service.
                     j["key"] = TBase64::encode(TBase64::decodeToString(j["key"].get<std::string>()) + "xyz");
                 }),
         1,
         "The cipher made no usable key for the secure drop",
         "",
         Files::Unchanged,
         "POST /MosspostAPI/Drop"},
        {"Key: a redirect for the new password",
         State::Encrypted,
         {"settings", "--password"},
         "pwTwo42\npwTwo42\n",
         answer("GET", "/rxAPI/Key", 302, ""),
         1,
         "HTTP 302 from",
         "",
         Files::Unchanged},
        {"Key: garbage for the new password",
         State::Encrypted,
         {"settings", "--password"},
         "pwTwo42\npwTwo42\n",
         answer("GET", "/rxAPI/Key", 200, "garbage"),
         1,
         "No valid reply from",
         "",
         Files::Unchanged},
        {"Key: no valid key while unlocking",
         State::Protected,
         {"unlock"},
         kFilesPassword,
         rewrite("PUT", "/rxAPI/Key",
                 [](json& j, const httplib::Request&) {
                     // The key keeps its length but not its content. The client has to blame the
                     // reply, not report "Password incorrect".
                     j["key"] = sameLengthRandom(j["key"].get<std::string>());
                 }),
         1,
         "The cipher service's reply to the key request holds no valid key",
         "Password incorrect",
         Files::Unchanged},
        {"Decrypt: no drop list while switching encryption off",
         State::Encrypted,
         {"settings", "--encrypt", "off"},
         "",
         rewrite("POST", "/rxAPI/Decrypt",
                 [](json& j, const httplib::Request&) {
                     j["plainBinary"] = TBase64::encode(std::string("no list\r\n"));
                 }),
         1,
         ": the cipher service's reply holds no drop record in line 1",
         "damaged",
         Files::Unchanged},
        {"Drop: a 2 MB alias on refresh",
         State::Plain,
         {"drops"},
         "",
         hugeAlias(),
         1,
         kHugeAliasSays,
         "",
         Files::Unchanged},
        {"Drop: no date on refresh of encrypted files",
         State::Encrypted,
         {"drops"},
         "",
         noLatestDate(),
         1,
         kNoLatestDateSays,
         "",
         Files::Unchanged},
        {"Drop: no date on read",
         State::Plain,
         {"read", "Board"},
         "",
         noLatestDate(),
         1,
         kNoLatestDateSays,
         "",
         Files::Unchanged},
        {"a delete that never arrives",
         State::Plain,
         {"remove", "Secret"},
         "",
         deleteNeverArrives(),
         0,
         "Removed \"Secret\" from your drop list and sent the delete to the server\n",
         "Deleted",
         Files::StillOpen},
    };
    // Each row gets a fresh User on the same server and proxy. The fault is set only around the
    // command under test and cleared before every check and before the final drops run.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        User u(proxy.url());
        proxy.setFault(nullptr);
        prepare(u, row.state);
        Snapshot before = u.files();
        proxy.setFault(row.fault);
        ProcessResult r = u.run(row.command, row.input);
        // A row that names a request demands that the proxy saw none of it.
        if (!row.neverSent.empty()) {
            EXPECT_EQ(proxy.seen(row.neverSent), 0);
        }
        proxy.setFault(nullptr);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
        // On success the expected text may be in either stream, so both are joined; on failure
        // only standard error counts.
        const std::string& said = row.exitCode == 0 ? r.out + r.err : r.err;
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        if (!row.neverSays.empty()) {
            EXPECT_EQ(said.find(row.neverSays), std::string::npos) << said;
        }
        // No error shows a secret: not one that went through, nor a password typed.
        std::vector<std::string> secrets = proxy.secrets();
        // n is fixed before the loop, so decoded entries appended here are not decoded again.
        for (std::size_t i = 0, n = secrets.size(); i < n; ++i)
            if (TBase64::isStrict(secrets[i]))
                secrets.push_back(TBase64::decodeToString(secrets[i])); // plain texts travel in Base64
        // Every stdin line of six or more characters counts as a secret; "pw one\n" gives "pw
        // one", which is exactly six. Shorter lines and a last line without a newline are not
        // checked.
        for (std::size_t start = 0, end; (end = row.input.find('\n', start)) != std::string::npos;
             start = end + 1)
            if (end - start >= 6)
                secrets.push_back(row.input.substr(start, end - start));
        for (const auto& secret : secrets)
            EXPECT_EQ(shownPart(r.err, secret, proxy.url().substr(std::strlen("http://"))), "") << r.err;
        if (row.files == Files::Unchanged) {
            Snapshot after = u.files();
            // Every earlier file must still exist with the same bytes, and the next loop rejects
            // any file that appeared.
            for (const auto& [name, bytes] : before)
                EXPECT_EQ(after.count(name) ? after[name] == bytes : false, true) << name << " changed";
            for (const auto& [name, bytes] : after)
                EXPECT_EQ(before.count(name), 1u) << name << " appeared";
        }
        // Whatever happened, the real service opens the files and the drops are still there.
        ProcessResult after = u.run({"drops"}, row.state == State::Protected ? kFilesPassword : "");
        EXPECT_EQ(after.exitCode, 0) << after.err;
        EXPECT_NE(after.out.find("Board"), std::string::npos) << after.out;
    }
}

TEST_F(HostileReplies, ABadMessageIsMarkedAndTheOthersReadNormally) {
    User u(proxy.url());
    prepare(u, State::Plain);
    u.ok({"post", "Secret", "second words"});
    // The rewrite applies only when exactly two messages come back. Because the output does not
    // show "hello secret", msgs[0] is the first post.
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

// An invite redeemed by import: a reply beyond what the server sends adds nothing to the drop list.
TEST_F(HostileReplies, AnImportWhoseRepliesAreRefusedAddsNothing) {
    // Alice owns the Secret drop. Bob is registered but starts with an empty list.
    User alice(proxy.url());
    prepare(alice, State::Plain);
    User bob(proxy.url());
    bob.ok({"register", "Laptop", "Bob"});
    struct Case {
        const char* name;
        Fault fault;
        std::string says;
    };
    const Case cases[] = {
        {"an invite key that is no key",
         rewrite("PUT", "/MosspostAPI/Invite",
                 [](json& j, const httplib::Request&) { j["comKey"] = "QUJD"; }),
         "member \"comKey\" holds no valid key"},
        {"a 2 MB alias", hugeAlias(), kHugeAliasSays},
        {"no date", noLatestDate(), kNoLatestDateSays},
    };
    // For each case, Alice makes a new invite with the fault cleared. Bob imports it from stdin:
    // the invite text, then a blank line, then the password. He must fail with the case's message,
    // keep identical files and still list nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.setFault(nullptr);
        ProcessResult invite = alice.run({"invite", "Secret", "--role", "2"}, "door code 7\n");
        ASSERT_EQ(invite.exitCode, 0) << invite.err;
        Snapshot before = bob.files();
        proxy.setFault(c.fault);
        ProcessResult r = bob.run({"import", "-", "--password-stdin"}, invite.out + "\ndoor code 7\n");
        proxy.setFault(nullptr);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(bob.files(), before);
        EXPECT_EQ(bob.run({"drops"}).out, "");
    }
}
