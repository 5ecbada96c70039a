// Registration, login and the token check, against the real server on each store.
#include "Base64.h"
#include "RotorixEngine.h"
#include "ServiceFixture.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace mosspost::test {
namespace {

using nlohmann::json;

// The fixture adds nothing to ServiceFixture. Each test below gets api(), server(), count(),
// exec() and restartServer() from it, and the calls here bind a single :p parameter in their SQL.
class HandshakeTest : public ServiceFixture {};

// The HTTP status is mirrored in the body's code field. Only major and minor are pinned to exact
// values; the other two numeric fields are checked only for being integers.
TEST_P(HandshakeTest, VersionIsApiZeroFour) {
    const auto v = api().send("GET", "Version");
    EXPECT_EQ(v.status, 200);
    EXPECT_EQ(v.body["code"], 200);
    EXPECT_EQ(v.body["major"], 0);
    EXPECT_EQ(v.body["minor"], 4);
    EXPECT_TRUE(v.body["release"].is_number_integer());
    EXPECT_TRUE(v.body["buiid"].is_number_integer());
}

// The name holds a double quote, a backslash and a non-ASCII letter, so enrol must carry them
// through JSON and the store. The token is then proved usable by creating a drop, which must
// answer 201.
TEST_P(HandshakeTest, RegistrationAndLoginGiveAWorkingToken) {
    Identity who = api().enrol("Alpha \"quoted\" \\ näme");
    EXPECT_FALSE(who.id.empty());
    EXPECT_TRUE(rotorix::Engine::isValidClearKey(server::Base64::decode(who.authKey)));
    EXPECT_EQ(who.token.size(), 64u);
    EXPECT_EQ(api().createDrop(who, ApiClient::newGuid(), "mine", 0).status, 201);

    // A second login is a second session; both tokens stay valid.
    Identity again = who;
    // login(again) writes the new token into again, while the copy keeps who.token, so the two
    // sessions can be compared and both used afterwards.
    ASSERT_EQ(api().login(again).code(), 200);
    EXPECT_NE(again.token, who.token);
    EXPECT_EQ(api().search(who, "", true, true).status, 200);
    EXPECT_EQ(api().search(again, "", true, true).status, 200);
    // The query looks for a row whose token_hash equals the token the client holds. Finding none
    // shows the token was not written to the table as sent.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tokens WHERE token_hash = :p", who.token), 0) << "stored in clear";
}

// Registration is walked by hand in three steps: GET hands out the id and a Base64 key, POST names
// the client, and PUT answers the challenge with the encrypted text.
TEST_P(HandshakeTest, WrongRegistrationAnswerRegistersNothing) {
    const auto start = api().send("GET", "Register", "", {}, {{"client_name", "Beta"}});
    ASSERT_EQ(start.status, 200);
    const std::string id = start.body["clientID"];
    const auto key = server::Base64::decode(start.body["key"].get<std::string>());
    ASSERT_EQ(api().send("POST", "Register", json{{"clientName", "Beta"}, {"clientID", id}}.dump()).status,
              200);

    // Right key, but the challenge bytes are left out.
    const std::string prefix = id + "_Beta_";
    // The text is encrypted with the right key but holds only "<id>_Beta_". The refusal is
    // therefore owed to the content of the answer, not to the key.
    const auto wrong = server::Base64::encode(rotorix::Engine::encrypt(key, {prefix.begin(), prefix.end()}));
    const auto refused =
        api().send("PUT", "Register", json{{"clientID", id}, {"challangeAnswer", wrong}}.dump());
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["code"], 403);
    EXPECT_EQ(refused.body["message"], "Register");
    // After the refusal the id is unknown to Login (404), and no clients row was written.
    EXPECT_EQ(api().send("GET", "Login", "", {{"client_id", id}}).status, 404);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE client_id = :p", id), 0);
    // The pending registration is used up by the attempt.
    EXPECT_EQ(api().send("PUT", "Register", json{{"clientID", id}, {"challangeAnswer", wrong}}.dump()).status,
              404);
}

TEST_P(HandshakeTest, PendingRegistrationExpiresAfterTenMinutes) {
    const auto start = api().send("GET", "Register", "", {}, {{"client_name", "Gamma"}});
    const std::string id = start.body["clientID"];
    // Moving created_at back by 601 seconds puts the pending registration one second past ten
    // minutes, so the POST step no longer finds it.
    exec("UPDATE registrations SET created_at = created_at - 601 WHERE client_id = :p", id);
    EXPECT_EQ(api().send("POST", "Register", json{{"clientName", "Gamma"}, {"clientID", id}}.dump()).status,
              404);
    // The sweep at start-up forgets it.
    restartServer();
    // The expired row is gone from registrations itself, not just refused by the handler.
    EXPECT_EQ(count("SELECT COUNT(*) FROM registrations WHERE client_id = :p", id), 0);
}

// registerClient leaves a known client with no login question open, which is what the first
// refusal needs.
TEST_P(HandshakeTest, LoginRefusals) {
    Identity who = api().registerClient("Delta");
    const httplib::Headers idHeader{{"client_id", who.id}};

    // No question asked yet.
    auto a = api().send("POST", "Login", json{{"answer", "AAAA"}}.dump(), idHeader);
    // Refusals inside the login exchange come back as HTTP 200 with 401 in the body's code.
    // Unknown clients, at the end of this test, get HTTP 404 instead.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.code(), 401);

    // A wrong answer: code 401 in the body, no token.
    ASSERT_EQ(api().send("GET", "Login", "", idHeader).status, 200);
    // Thirty-two bytes of value 7 serve as an answer that cannot match. The check on dsToken
    // accepts either a missing field or an empty one.
    a = api().send("POST", "Login", json{{"answer", server::Base64::encode(rotorix::Bytes(32, 7))}}.dump(),
                   idHeader);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.code(), 401);
    EXPECT_FALSE(a.body.contains("dsToken") && !a.body["dsToken"].get<std::string>().empty());

    // Each question is answered once: replaying a right answer fails.
    const auto q = api().send("GET", "Login", "", idHeader);
    // The right answer is the question decrypted with the client's auth key, Base64-encoded again.
    // Sending the same body twice gives 200 and then 401, because the first success uses up the
    // question.
    const auto plain = rotorix::Engine::decrypt(
        server::Base64::decode(who.authKey), server::Base64::decode(q.body["question"].get<std::string>()));
    const auto body = json{{"answer", server::Base64::encode(plain)}}.dump();
    EXPECT_EQ(api().send("POST", "Login", body, idHeader).code(), 200);
    EXPECT_EQ(api().send("POST", "Login", body, idHeader).code(), 401);

    // Unknown clients: HTTP 404 on both steps.
    const httplib::Headers stranger{{"client_id", "no-such-client"}};
    EXPECT_EQ(api().send("GET", "Login", "", stranger).status, 404);
    EXPECT_EQ(api().send("POST", "Login", body, stranger).status, 404);
}

// Each of five bad credential sets is tried against each of seven authenticated requests, 35
// requests in all, and every one must be refused with 401.
TEST_P(HandshakeTest, RequestsWithoutAValidTokenGet401) {
    const Identity owner = api().enrol("Owner");
    const Identity other = api().enrol("Other");
    const std::string dropId = api().newDrop(owner, 0);
    // "another client's token" pairs the owner's id with the other client's valid token. A token
    // must therefore belong to the named client, not merely exist.
    const std::vector<std::pair<std::string, httplib::Headers>> credentials{
        {"no headers", {}},
        {"no token", {{"client_id", owner.id}}},
        {"wrong token", {{"client_id", owner.id}, {"dsToken", std::string(64, 'a')}}},
        {"another client's token", {{"client_id", owner.id}, {"dsToken", other.token}}},
        {"unknown client", {{"client_id", "nobody"}, {"dsToken", owner.token}}},
    };
    const std::string dropBody = json{{"dropID", dropId}, {"action", "CHECK"}}.dump();
    // Each entry is method, resource, body and query. The bodies and queries are well formed, so a
    // refusal can only come from the credentials.
    const std::vector<std::tuple<std::string, std::string, std::string, httplib::Params>> requests{
        {"GET", "Drop", "", {{"dropid", dropId}, {"msgmax", "5"}}},
        {"POST",
         "Drop",
         json{{"dropID", ApiClient::newGuid()}, {"alias", "x"}, {"type", 0}, {"ttl", 1}, {"maxMsg", 1}}
             .dump(),
         {}},
        {"DELETE", "Drop", dropBody, {}},
        {"PUT",
         "Message",
         json{{"dropID", dropId}, {"author", "a"}, {"message", "m"}, {"msgBlobType", ""}, {"msgBlob", ""}}
             .dump(),
         {}},
        {"POST",
         "Invite",
         json{{"dropID", dropId}, {"pass", "p"}, {"comKey", ""}, {"valid", 1}, {"role", 1}}.dump(),
         {}},
        {"PUT", "Invite", json{{"invID", 1}, {"pass", "p"}}.dump(), {}},
        {"GET", "DropSearch", "", {{"search", ""}, {"inclBull", "TRUE"}, {"inclDisp", "TRUE"}}},
    };
    for (const auto& [label, headers] : credentials) {
        for (const auto& [method, resource, body, query] : requests) {
            const auto a = api().send(method, resource, body, headers, query);
            EXPECT_EQ(a.status, 401) << label << ": " << method << " " << resource;
            EXPECT_EQ(a.body["code"], 401) << label << ": " << method << " " << resource;
            // For every refusal, message echoes the resource name and errorMsg is a string.
            EXPECT_EQ(a.body["message"], resource);
            EXPECT_TRUE(a.body["errorMsg"].is_string());
        }
    }
    // None of the refused PUT Message attempts stored a message in the drop.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE drop_id = :p", dropId), 0);
}

TEST_P(HandshakeTest, TokenExpiresAfterItsLifetime) {
    // With a 2-second token lifetime, the 2.5-second sleep puts the token past its end. A new
    // login then writes a fresh token into who and restores access.
    restartServer({"--token-ttl", "2"});
    Identity who = api().enrol("Epsilon");
    EXPECT_EQ(api().search(who, "", true, false).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(api().search(who, "", true, false).status, 401);
    ASSERT_EQ(api().login(who).code(), 200);
    EXPECT_EQ(api().search(who, "", true, false).status, 200);
}

// A question and the body that answers it.
std::string answerBody(const Identity& who, const Answer& question) {
    // ApiClient::loginAnswer computes the answer to the question from the client's auth key, and
    // the result is wrapped in the POST Login body.
    return json{{"answer", ApiClient::loginAnswer(who.authKey, question.body["question"])}}.dump();
}

// A second ApiClient using the same client id asks for twenty more questions before the first one
// is answered. The first question must still be accepted, so new questions do not push out open
// ones.
TEST_P(HandshakeTest, AStrangerAskingForQuestionsCannotBreakALogin) {
    Identity who = api().registerClient("Zeta");
    const httplib::Headers id{{"client_id", who.id}};
    ApiClient stranger(server().url());
    const auto mine = api().send("GET", "Login", "", id);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(stranger.send("GET", "Login", "", id).status, 200);
    }
    EXPECT_EQ(api().send("POST", "Login", answerBody(who, mine), id).code(), 200);

    // The same while the stranger keeps asking.
    std::atomic<bool> stop = false;
    // The poller asks for questions until stop is set. An exception from send is turned into a
    // test failure inside the thread, so it cannot escape the thread function.
    std::thread poller([&] {
        try {
            while (!stop) {
                stranger.send("GET", "Login", "", id);
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the stranger got no reply: " << e.what();
        }
    });
    int accepted = 0;
    // Ten complete logins, each a question and an answer, run while the poller keeps asking. All
    // ten must succeed.
    for (int i = 0; i < 10; ++i) {
        accepted += api().login(who).code() == 200 ? 1 : 0;
    }
    // stop is set before join so the loop ends. The join must happen before stranger and stop,
    // which the lambda captures by reference, go out of scope.
    stop = true;
    poller.join();
    EXPECT_EQ(accepted, 10);
}

TEST_P(HandshakeTest, AnyOpenQuestionMayBeAnsweredOnce) {
    Identity who = api().registerClient("Eta");
    const httplib::Headers id{{"client_id", who.id}};
    const auto first = api().send("GET", "Login", "", id);
    const auto second = api().send("GET", "Login", "", id);
    // The two questions must differ; with identical text, answering the second would also cover
    // the first.
    ASSERT_NE(first.body["question"], second.body["question"]);
    EXPECT_EQ(api().send("POST", "Login", answerBody(who, second), id).code(), 200);
    EXPECT_EQ(api().send("POST", "Login", answerBody(who, first), id).code(), 200);
    const auto replay = api().send("POST", "Login", answerBody(who, first), id);
    // The replay fails with the specific errorMsg, showing that both questions were open at once
    // and each could be used once.
    EXPECT_EQ(replay.code(), 401);
    EXPECT_EQ(replay.body["errorMsg"], "no open login question");
}

TEST_P(HandshakeTest, QuestionsExpireAfterTwoMinutes) {
    Identity who = api().registerClient("Theta");
    const httplib::Headers id{{"client_id", who.id}};
    const auto stale = api().send("GET", "Login", "", id);
    const auto fresh = api().send("GET", "Login", "", id);
    // Only the stale question's row is aged, by 121 seconds (one past two minutes), found by its
    // cipher text. The fresh question from the same client still works, so expiry is counted per
    // question.
    exec("UPDATE login_questions SET created_at = created_at - 121 WHERE cipher = :p",
         stale.body["question"].get<std::string>());
    EXPECT_EQ(api().send("POST", "Login", answerBody(who, stale), id).code(), 401);
    EXPECT_EQ(api().send("POST", "Login", answerBody(who, fresh), id).code(), 200);
}

TEST_P(HandshakeTest, RegistrationsPerAddressAreLimited) {
    // The server restarts with a limit of three registrations per address, so the fourth request
    // is the first one refused.
    restartServer({"--register-limit", "3"});
    // Four quick requests within one minute's window.
    while (std::time(nullptr) % 60 > 55) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        statuses.push_back(api().send("GET", "Register", "", {}, {{"client_name", "Iota"}}).status);
    }
    // The refused fourth request leaves no trace: only three Iota rows reach registrations.
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 429}));
    const auto refused = api().send("GET", "Register", "", {}, {{"client_name", "Iota"}});
    EXPECT_EQ(refused.code(), 429);
    EXPECT_EQ(refused.body["message"], "Register");
    ASSERT_EQ(refused.headers.count("Retry-After"), 1U);
    EXPECT_EQ(refused.headers.find("Retry-After")->second, "60");
    ASSERT_EQ(refused.headers.count("Retry-After"), 1U);
    EXPECT_EQ(refused.headers.find("Retry-After")->second, "60");
    EXPECT_EQ(count("SELECT COUNT(*) FROM registrations WHERE name = :p", "Iota"), 3);

    // The next minute admits again.
    exec("UPDATE rate_limits SET window_start = window_start - 60 WHERE bucket = :p", "register 127.0.0.1");
    EXPECT_EQ(api().send("GET", "Register", "", {}, {{"client_name", "Iota"}}).status, 200);
}

TEST_P(HandshakeTest, RegistrationLimitCountsWhomATrustedProxyNames) {
    struct Case {
        const char* label;
        std::vector<std::string> forwardedFor; // one X-Forwarded-For line each
        std::string bucket;                    // the address the limit counted against
    };
    // The test's own connection comes from 127.0.0.1: trusted in the first run, not in the second.
    const std::vector<std::pair<std::vector<std::string>, std::vector<Case>>> runs{
        {{"--trusted-proxy", "127.0.0.0/8", "--trusted-proxy", "10.0.0.0/8"},
         {{"the client the proxy names", {"203.0.113.5"}, "203.0.113.5"},
          {"trusted hops are skipped", {"198.51.100.7, 10.1.2.3"}, "198.51.100.7"},
          {"what the client wrote itself is not believed", {"6.6.6.6, 198.51.100.8"}, "198.51.100.8"},
          {"header lines are read in order", {"198.51.100.9", "10.0.0.1"}, "198.51.100.9"},
          {"an IPv6 client counts by its /64", {"2001:db8:1:2::5"}, "2001:db8:1:2::/64"},
          {"no header: the proxy itself", {}, "127.0.0.1"},
          {"not an address: the trusted hop that wrote it", {"junk, 10.9.9.9"}, "10.9.9.9"}}},
        {{"--trusted-proxy", "10.0.0.0/8"},
         {{"an untrusted peer's header is ignored", {"203.0.113.5"}, "127.0.0.1"}}},
    };
    for (const auto& [options, cases] : runs) {
        auto args = options;
        // A limit of 100 keeps every case admitted, so only the bucket name is under test.
        args.insert(args.end(), {"--register-limit", "100"});
        restartServer(args);
        for (const auto& c : cases) {
            // Every row with a non-empty bucket is deleted before each case. The check then
            // expects exactly one row, created by this request.
            exec("DELETE FROM rate_limits WHERE bucket <> :p", "");
            httplib::Headers headers;
            for (const auto& line : c.forwardedFor) {
                headers.emplace("X-Forwarded-For", line);
            }
            EXPECT_EQ(api().send("GET", "Register", "", headers, {{"client_name", "Kappa"}}).status, 200)
                << c.label;
            EXPECT_EQ(count("SELECT COUNT(*) FROM rate_limits WHERE bucket = :p", "register " + c.bucket), 1)
                << c.label;
            EXPECT_EQ(count("SELECT COUNT(*) FROM rate_limits WHERE bucket <> :p", ""), 1) << c.label;
        }
    }
}

// Each test runs once on SQLite and once on PostgreSQL, and storeName names the instances.
INSTANTIATE_TEST_SUITE_P(Stores, HandshakeTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgresql), storeName);

} // namespace
} // namespace mosspost::test
