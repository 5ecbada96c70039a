// Two server processes on one PostgreSQL store, every request going to the other one than the last:
// whatever a client started on one instance, the other one finishes.
#include "PostgresqlTest.h"
#include "Schema.h"
#include "ServiceFixture.h"

#include <algorithm>
#include <ctime>
#include <future>
#include <thread>

namespace mosspost::test {
namespace {

using nlohmann::json;

class TwoInstanceTest : public PostgresqlTest {
protected:
    void SetUp() override {
        PostgresqlTest::SetUp();
        if (!opened()) {
            return;
        }
        // Both start at once on the empty store: one makes the tables, the other waits for it.
        const std::vector<std::string> args{"--listen",    "127.0.0.1:0",      "--http", "--db",
                                            store_->url(), "--register-limit", "4"};
        auto a = std::async(std::launch::async, [&] { return std::make_unique<ServerProcess>(args); });
        auto b = std::async(std::launch::async, [&] { return std::make_unique<ServerProcess>(args); });
        args_ = args;
        servers_[0] = a.get();
        servers_[1] = b.get();
        for (int i = 0; i < 2; ++i) {
            clients_[i] = std::make_unique<ApiClient>(servers_[i]->url());
        }
    }

    // The instance that did not take the previous request.
    ApiClient& next() {
        turn_ = 1 - turn_;
        return *clients_[turn_];
    }

    // Registration and login, each step on the other instance.
    Identity enrol(const std::string& name) {
        Identity who;
        who.name = name;
        const auto start = next().send("GET", "Register", "", {}, {{"client_name", name}});
        EXPECT_EQ(start.status, 200) << start.body.dump();
        who.id = start.body.value("clientID", "");
        const auto challenge =
            next().send("POST", "Register", json{{"clientName", name}, {"clientID", who.id}}.dump());
        EXPECT_EQ(challenge.status, 200) << challenge.body.dump();
        const auto answer = ApiClient::challengeAnswer(who.id, name, start.body.value("key", ""),
                                                       challenge.body.value("challangeCipher", ""));
        const auto done =
            next().send("PUT", "Register", json{{"clientID", who.id}, {"challangeAnswer", answer}}.dump());
        EXPECT_EQ(done.status, 201) << done.body.dump();
        who.authKey = done.body.value("authKey", "");
        login(who);
        return who;
    }

    void login(Identity& who) {
        const httplib::Headers id{{"client_id", who.id}};
        const auto q = next().send("GET", "Login", "", id);
        EXPECT_EQ(q.status, 200) << q.body.dump();
        const auto a = next().send(
            "POST", "Login",
            json{{"answer", ApiClient::loginAnswer(who.authKey, q.body.value("question", ""))}}.dump(), id);
        EXPECT_EQ(a.code(), 200) << a.body.dump();
        who.token = a.body.value("dsToken", "");
    }

    // The texts of a drop's messages, read through instance i.
    std::vector<std::string> textsVia(int i, const Identity& who, const std::string& dropId) {
        const auto read = clients_[i]->getDrop(who, dropId, 25);
        EXPECT_EQ(read.status, 200) << read.body.dump();
        std::vector<std::string> out;
        for (const auto& m : read.body["mosspostData"]["messages"]) {
            out.push_back(m["message"]);
        }
        return out;
    }

    std::vector<std::string> args_;
    std::unique_ptr<ServerProcess> servers_[2];
    std::unique_ptr<ApiClient> clients_[2];
    int turn_ = 1;
};

TEST_F(TwoInstanceTest, InstancesStartingTogetherOnAnEmptyStoreAllComeUpAndSayNothing) {
    TestStore fresh(TestStore::Kind::Postgresql);
    const std::vector<std::string> args{"--listen", "127.0.0.1:0", "--http", "--db", fresh.url()};
    std::vector<std::future<std::unique_ptr<ServerProcess>>> starts;
    for (int i = 0; i < 4; ++i) {
        starts.push_back(
            std::async(std::launch::async, [&] { return std::make_unique<ServerProcess>(args); }));
    }
    for (auto& start : starts) {
        const auto server = start.get();
        EXPECT_EQ(ApiClient(server->url()).send("GET", "Version").status, 200);
        EXPECT_EQ(server->log().find("NOTICE"), std::string::npos) << server->log();
    }
    long long versions = 0;
    fresh.db().read(
        [&](soci::session& sql) { sql << "SELECT COUNT(*) FROM schema_version", soci::into(versions); });
    EXPECT_EQ(versions, server::Schema::kVersion);
}

TEST_F(TwoInstanceTest, EitherInstanceFinishesWhatTheOtherBegan) {
    // Registered and logged in across both; the token from one is honoured by the other.
    Identity owner = enrol("Owner");
    Identity guest = enrol("Guest");
    const std::string dropId = ApiClient::newGuid();
    ASSERT_EQ(next().createDrop(owner, dropId, "shared", 4).status, 201);
    ASSERT_EQ(next().postMessage(owner, dropId, "hello").status, 201);
    EXPECT_EQ(next().getDrop(owner, dropId, 5).body["mosspostData"]["messages"].size(), 1u);

    // An invite made on one instance is accepted on the other.
    const auto made = next().createInvite(owner, dropId, "pw", "key", 24, 2);
    ASSERT_EQ(made.status, 201);
    const auto taken = next().acceptInvite(guest, made.body["invID"].get<long long>(), "pw");
    EXPECT_EQ(taken.code(), 200) << taken.body.dump();
    EXPECT_EQ(next().getDrop(guest, dropId, 5).status, 200);

    // Wrong passwords count on the invite, whichever instance judges them.
    const long long invId =
        next().createInvite(owner, dropId, "pw", "key", 24, 1).body["invID"].get<long long>();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(next().acceptInvite(guest, invId, "wrong " + std::to_string(i)).code(), 403) << i;
    }
    EXPECT_EQ(next().acceptInvite(guest, invId, "pw").code(), 410);
    EXPECT_EQ(next().acceptInvite(owner, invId, "pw").code(), 410);

    // A login question handed out by one instance is used up on the other.
    const httplib::Headers id{{"client_id", owner.id}};
    const auto q = next().send("GET", "Login", "", id);
    const auto body = json{{"answer", ApiClient::loginAnswer(owner.authKey, q.body["question"])}}.dump();
    EXPECT_EQ(next().send("POST", "Login", body, id).code(), 200);
    EXPECT_EQ(next().send("POST", "Login", body, id).code(), 401);
}

// Each instance keeps pages of the drops read through it; a post through the other one, or an expiry sweep
// by the other one, shows in the very next read.
TEST_F(TwoInstanceTest, CachedReadsShowAtOnceWhatTheOtherInstanceChanged) {
    Identity owner = enrol("Owner");
    const std::string dropId = ApiClient::newGuid();
    ASSERT_EQ(clients_[0]->createDrop(owner, dropId, "cached", 0, 1).status, 201);
    std::vector<std::string> posted;
    for (int round = 0; round < 4; ++round) {
        const int writer = round % 2;
        const int reader = 1 - writer;
        EXPECT_EQ(textsVia(reader, owner, dropId), posted) << "round " << round;
        EXPECT_EQ(textsVia(reader, owner, dropId), posted) << "round " << round << ", from the cache";
        posted.push_back("text " + std::to_string(round));
        ASSERT_EQ(clients_[writer]->postMessage(owner, dropId, posted.back()).status, 201);
        EXPECT_EQ(textsVia(reader, owner, dropId), posted) << "round " << round << ", after the post";
    }

    // The first text ages out behind the servers' backs, uncounted: the kept pages still show it...
    ASSERT_EQ(textsVia(1, owner, dropId), posted);
    store_->db().write([&](soci::session& sql) {
        sql << "UPDATE messages SET created_at = created_at - 2 * 86400 WHERE body = 'text 0'";
    });
    EXPECT_EQ(textsVia(1, owner, dropId), posted) << "a page still holds while nothing was counted";
    // ...until a sweep takes it: instance 0 sweeps as it starts again, instance 1 keeps its pages.
    ASSERT_EQ(servers_[0]->terminate(), 0);
    servers_[0] = std::make_unique<ServerProcess>(args_);
    clients_[0] = std::make_unique<ApiClient>(servers_[0]->url());
    posted.erase(posted.begin());
    EXPECT_EQ(textsVia(1, owner, dropId), posted) << "after the sweep";
    EXPECT_EQ(textsVia(0, owner, dropId), posted);
}

// An instance that knows a caller's role in a drop answers their next read of it from the drop's change
// count alone; a role given through the other instance counts as a change of the drop.
TEST_F(TwoInstanceTest, ARoleGivenThroughTheOtherInstanceShowsInTheNextRead) {
    Identity owner = enrol("Owner");
    Identity guest = enrol("Guest");
    const std::string dropId = ApiClient::newGuid();
    ASSERT_EQ(clients_[0]->createDrop(owner, dropId, "private", 4, 10).status, 201);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(clients_[1]->getDrop(owner, dropId, 25).body["mosspostData"]["role"], 3);
        EXPECT_EQ(clients_[1]->getDrop(guest, dropId, 25).status, 404) << "not a member yet";
    }
    const auto invite = clients_[0]->createInvite(owner, dropId, "pass phrase", "", 24, 2);
    ASSERT_EQ(invite.status, 201) << invite.body.dump();
    ASSERT_EQ(clients_[0]->acceptInvite(guest, invite.body["invID"].get<long long>(), "pass phrase").code(),
              200);
    for (int i = 0; i < 2; ++i) {
        const auto read = clients_[1]->getDrop(guest, dropId, 25);
        EXPECT_EQ(read.status, 200) << read.body.dump();
        EXPECT_EQ(read.body["mosspostData"]["role"], 2);
        EXPECT_EQ(clients_[1]->getDrop(owner, dropId, 25).body["mosspostData"]["role"], 3);
    }
}

TEST_F(TwoInstanceTest, RegistrationLimitCountsAcrossInstances) {
    // Six quick requests within one minute's window: a run that straddles a minute boundary is done
    // again on a fresh count rather than judged.
    std::vector<int> statuses;
    for (int attempt = 0; attempt < 3; ++attempt) {
        store_->db().write([](soci::session& sql) { sql << "DELETE FROM rate_limits"; });
        const std::int64_t start = std::time(nullptr);
        statuses.clear();
        for (int i = 0; i < 6; ++i) {
            statuses.push_back(next().send("GET", "Register", "", {}, {{"client_name", "more"}}).status);
        }
        if (std::time(nullptr) / 60 == start / 60) {
            break;
        }
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200, 429, 429}));
}

TEST_F(TwoInstanceTest, ConcurrentDuplicateDropIdsOnBothInstancesLeaveOneDrop) {
    Identity owner = enrol("Owner");
    const std::string dropId = ApiClient::newGuid();
    std::vector<std::future<int>> tries;
    for (int i = 0; i < 8; ++i) {
        tries.push_back(std::async(std::launch::async, [&, i] {
            ApiClient own(servers_[i % 2]->url());
            std::string id = dropId;
            if (i % 3 == 1) {
                std::transform(id.begin(), id.end(), id.begin(),
                               [](unsigned char c) { return std::tolower(c); });
            }
            return own.createDrop(owner, id, "twin", 0).status;
        }));
    }
    int created = 0;
    for (auto& t : tries) {
        const int status = t.get();
        EXPECT_TRUE(status == 201 || status == 409) << status;
        created += status == 201 ? 1 : 0;
    }
    EXPECT_EQ(created, 1);
}

// Drop reads wait on connections of their own; cut from the database's side, as a restart of it would,
// reads go on answering in full and see what is posted meanwhile.
TEST_F(TwoInstanceTest, ReadsGoOnWhenTheirStoreConnectionsAreCut) {
    Identity owner = enrol("Owner");
    const std::string dropId = ApiClient::newGuid();
    ASSERT_EQ(clients_[0]->createDrop(owner, dropId, "steady", 0, 1).status, 201);
    std::vector<std::string> posted;
    const auto cut = [&] {
        store_->db().write([](soci::session& sql) {
            sql << "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                   "WHERE application_name = 'mosspost-reads'";
        });
    };
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(textsVia(0, owner, dropId), posted) << "round " << round;
        cut();
        EXPECT_EQ(textsVia(0, owner, dropId), posted) << "round " << round << ", from the kept page";
        posted.push_back("text " + std::to_string(round));
        ASSERT_EQ(clients_[1]->postMessage(owner, dropId, posted.back()).status, 201);
        EXPECT_EQ(textsVia(0, owner, dropId), posted) << "round " << round << ", after the post";
    }
    EXPECT_NE(servers_[0]->log().find("read pipeline lost its connection"), std::string::npos)
        << servers_[0]->log();
}

} // namespace
} // namespace mosspost::test
