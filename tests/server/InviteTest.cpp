// Invites to private drops: who may make them, what accepting gives, and how they fail.
#include "ServiceFixture.h"

#include <future>
#include <map>

namespace mosspost::test {
namespace {

using nlohmann::json;

// Each test starts with two enrolled identities and a drop made by owner_. invite() has owner_
// make an invite for that drop with comKey_, valid for 24 hours, and returns its id.
class InviteTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // Enrolment is skipped when the base SetUp skipped or failed, so no api() call runs
        // without a working service.
        if (!IsSkipped() && !HasFailure()) {
            owner_ = api().enrol("Owner");
            guest_ = api().enrol("Guest");
            dropId_ = api().newDrop(owner_, 4);
        }
    }
    // Checks both the HTTP status and the code in the body, which can differ: a refused accept
    // later comes back as HTTP 200 with code 403.
    long long invite(int role, const std::string& pass = "s3cret pass") {
        const auto a = api().createInvite(owner_, dropId_, pass, comKey_, 24, role);
        EXPECT_EQ(a.status, 201);
        EXPECT_EQ(a.code(), 201);
        return a.body["invID"].get<long long>();
    }

    Identity owner_;
    Identity guest_;
    std::string dropId_;
    // Handed to whoever accepts; the first test checks that accepting returns it exactly and that
    // the store never holds it in clear.
    const std::string comKey_ = "V1d7Q0NbAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJyg=";
};

TEST_P(InviteTest, AcceptingGivesTheKeyAndTheRole) {
    const long long invId = invite(2);
    EXPECT_GT(invId, 0);
    // An invite id must be positive and fit a signed 32-bit integer.
    EXPECT_LE(invId, 0x7fffffffLL);
    const auto a = api().acceptInvite(guest_, invId, "s3cret pass");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body["code"], 200);
    EXPECT_EQ(a.body["dropID"], dropId_);
    EXPECT_EQ(a.body["comKey"], comKey_);
    // The role reported by getDrop is the invite's role, 2, and at that role the guest may post.
    EXPECT_EQ(api().getDrop(guest_, dropId_, 5).body["mosspostData"]["role"], 2);
    EXPECT_EQ(api().postMessage(guest_, dropId_, "hello").status, 201);

    // Neither the password nor the key is in the store in clear.
    const std::string row = text(
        "SELECT " + std::string("salt || nonce || sealed_key") + " FROM invites WHERE drop_id = :p", dropId_);
    // The three columns are joined into one string, so neither text may appear in any of them.
    EXPECT_EQ(row.find(comKey_), std::string::npos);
    EXPECT_EQ(row.find("s3cret"), std::string::npos);
}

TEST_P(InviteTest, AcceptingNeverLowersARole) {
    const long long readOnly = invite(1);
    // The owner holds role 3; accepting a role 1 invite still answers 200 but leaves the role at
    // 3.
    EXPECT_EQ(api().acceptInvite(owner_, readOnly, "s3cret pass").code(), 200);
    EXPECT_EQ(api().getDrop(owner_, dropId_, 0).body["mosspostData"]["role"], 3);

    // The guest goes 1 then 3, and a later role 2 invite leaves 3: accepting keeps the higher
    // role.
    ASSERT_EQ(api().acceptInvite(guest_, invite(1), "s3cret pass").code(), 200);
    ASSERT_EQ(api().acceptInvite(guest_, invite(3), "s3cret pass").code(), 200);
    EXPECT_EQ(api().getDrop(guest_, dropId_, 0).body["mosspostData"]["role"], 3);
    EXPECT_EQ(api().acceptInvite(guest_, invite(2), "s3cret pass").code(), 200);
    EXPECT_EQ(api().getDrop(guest_, dropId_, 0).body["mosspostData"]["role"], 3);
}

TEST_P(InviteTest, OnlyTheOwnerOfAPrivateDropInvites) {
    const std::string publicDrop = api().newDrop(owner_, 0);
    // The guest accepts a role 2 invite first, so the first case is a member who is not the owner.
    ASSERT_EQ(api().acceptInvite(guest_, invite(2), "s3cret pass").code(), 200);
    struct Case {
        std::string label;
        const Identity* who;
        std::string dropId, pass;
        int valid, role, status;
    };
    // Validity is accepted from 1 to 8760 hours and role from 1 to 3: 0, 8761, role 0 and role 4
    // give 400, while 8760 with role 3 gives 201.
    const std::vector<Case> cases{
        {"member with role 2", &guest_, dropId_, "pw", 24, 1, 403},
        {"public drop", &owner_, publicDrop, "pw", 24, 1, 403},
        {"validity 0 hours", &owner_, dropId_, "pw", 0, 1, 400},
        {"validity 8761 hours", &owner_, dropId_, "pw", 8761, 1, 400},
        {"role 0", &owner_, dropId_, "pw", 24, 0, 400},
        {"role 4", &owner_, dropId_, "pw", 24, 4, 400},
        {"empty password", &owner_, dropId_, "", 24, 1, 400},
        {"validity 8760 hours", &owner_, dropId_, "pw", 8760, 3, 201},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api().createInvite(*c.who, c.dropId, c.pass, "", c.valid, c.role).status, c.status)
            << c.label;
    }
}

TEST_P(InviteTest, WrongPasswordsExpiryAndReuse) {
    const long long invId = invite(1);
    auto a = api().acceptInvite(guest_, invId, "wrong");
    // A refused accept still has HTTP status 200; the refusal shows as code 403 in the body, with
    // message "Invite".
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body["code"], 403);
    EXPECT_EQ(a.body["message"], "Invite");
    EXPECT_FALSE(a.body["errorMsg"].get<std::string>().empty());
    // The guest did not become a member, so the drop is 404 to them.
    EXPECT_EQ(api().getDrop(guest_, dropId_, 0).status, 404);

    // A wrong password does not use the invite up; the right one does.
    EXPECT_EQ(api().acceptInvite(guest_, invId, "s3cret pass").code(), 200);
    a = api().acceptInvite(owner_, invId, "s3cret pass");
    EXPECT_EQ(a.status, 200);
    // Once used, the invite answers 410 to any identity, here the owner.
    EXPECT_EQ(a.code(), 410);

    const long long stale = invite(1);
    // Moving valid_until back 25 hours, in seconds, puts it past the 24-hour validity, so the
    // invite has expired.
    exec("UPDATE invites SET valid_until = valid_until - 25 * 3600 WHERE drop_id = :p", dropId_);
    EXPECT_EQ(api().acceptInvite(guest_, stale, "s3cret pass").code(), 410);

    // Ids 0 and -5 name no invite and give 403, not 410.
    EXPECT_EQ(api().acceptInvite(guest_, 0, "s3cret pass").code(), 403);
    EXPECT_EQ(api().acceptInvite(guest_, -5, "s3cret pass").code(), 403);
}

TEST_P(InviteTest, FiveWrongPasswordsRevoke) {
    const long long invId = invite(2);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(api().acceptInvite(guest_, invId, "guess " + std::to_string(i)).code(), 403) << i;
    }
    // After five wrong passwords the invite is revoked, so even the right one gets 410.
    EXPECT_EQ(api().acceptInvite(guest_, invId, "s3cret pass").code(), 410);
    EXPECT_EQ(api().getDrop(guest_, dropId_, 0).status, 404);
}

TEST_P(InviteTest, ConcurrentWrongGuessesAreJudgedFiveTimesAtMost) {
    const long long invId = invite(2);
    // 16 threads, each with its own ApiClient, wait on one shared future so that all guesses
    // arrive together; exactly 5 must be judged 403 and the other 11 get 410.
    constexpr int kGuessers = 16;
    std::vector<std::future<int>> guesses;
    std::promise<void> go;
    const std::shared_future<void> start = go.get_future().share();
    for (int i = 0; i < kGuessers; ++i) {
        guesses.push_back(std::async(std::launch::async, [&, i] {
            ApiClient own(server().url());
            start.wait();
            return own.acceptInvite(guest_, invId, "guess " + std::to_string(i)).code();
        }));
    }
    go.set_value();
    std::map<int, int> codes;
    for (auto& g : guesses) {
        ++codes[g.get()];
    }
    EXPECT_EQ(codes, (std::map<int, int>{{403, 5}, {410, kGuessers - 5}}));
    EXPECT_EQ(api().acceptInvite(guest_, invId, "s3cret pass").code(), 410);
    EXPECT_EQ(api().getDrop(guest_, dropId_, 0).status, 404);
}

TEST_P(InviteTest, TheRightPasswordAfterFourWrongOnesStillOpens) {
    const long long invId = invite(1);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(api().acceptInvite(guest_, invId, "guess " + std::to_string(i)).code(), 403) << i;
    }
    EXPECT_EQ(api().acceptInvite(guest_, invId, "s3cret pass").code(), 200);
    // Four wrong tries leave failures at 4, and the successful fifth try does not raise it.
    EXPECT_EQ(count("SELECT failures FROM invites WHERE drop_id = :p", dropId_), 4)
        << "the right try counted";
}

// Every test runs once against SQLite and once against PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Stores, InviteTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgresql), storeName);

} // namespace
} // namespace mosspost::test
