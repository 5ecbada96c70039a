// Drops and messages: creation rules, reading, rights by type and role, caps, ageing, restart.
#include "ServiceFixture.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <future>
#include <map>
#include <regex>
#include <thread>

namespace mosspost::test {
namespace {

using nlohmann::json;

// Tests the drop HTTP API end to end against a running server, once on each store. The fixture
// enrols an owner and a member, and the tests create drops and post messages through api(), then
// check statuses, reply bodies and store rows. Some tests edit the store directly through exec,
// grant or store_, restart the server with options, or kill it mid-write, to check what reads,
// caps, ttl sweeps and restarts do with that state.
class DropTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // Enrolment runs only when the base setup neither skipped nor failed.
        if (!IsSkipped() && !HasFailure()) {
            owner_ = api().enrol("Owner");
            member_ = api().enrol("Member");
        }
    }
    // Gives member_ a role in the drop directly in the store (roles 1 and 2 of public drops have no API
    // path).
    void grant(const std::string& dropId, int role) {
        // Bound parameters; this is how the rights table and the delete test give member_ roles 1
        // and 2.
        store_->db().write([&](soci::session& sql) {
            sql << "INSERT INTO memberships (drop_id, client_id, role) VALUES (:d, :c, :r)",
                soci::use(dropId, "d"), soci::use(member_.id, "c"), soci::use(role, "r");
        });
    }
    std::vector<std::string> texts(const Answer& drop) {
        std::vector<std::string> out;
        // Collects the message texts in reply order, which the tests expect oldest first.
        for (const auto& m : drop.body["mosspostData"]["messages"]) {
            out.push_back(m["message"]);
        }
        return out;
    }

    Identity owner_;
    Identity member_;
};

TEST_P(DropTest, CreationRules) {
    // Used twice: the valid case creates it and the last case must then get 409.
    const std::string id = ApiClient::newGuid();
    // One hundred 'ä' characters, two bytes each in UTF-8. The 100-character alias is accepted and
    // 101 refused, so the limit counts characters, not bytes.
    const std::string hundred = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) {
            s += "ä";
        }
        return s;
    }();
    struct Case {
        std::string label, dropId, alias;
        int type, ttl, maxMsg, status;
    };
    // Each invalid case gets a fresh GUID, so only its own field can fail. The accepted case uses
    // the upper bounds: type 4, ttl 365, maxMsg 1000 and a 100-character alias.
    const std::vector<Case> cases{
        {"not a GUID", "not-a-guid", "x", 0, 30, 100, 400},
        {"GUID with braces", "{" + ApiClient::newGuid() + "}", "x", 0, 30, 100, 400},
        {"type 5", ApiClient::newGuid(), "x", 5, 30, 100, 400},
        {"type -1", ApiClient::newGuid(), "x", -1, 30, 100, 400},
        {"ttl 0", ApiClient::newGuid(), "x", 0, 0, 100, 400},
        {"ttl 366", ApiClient::newGuid(), "x", 0, 366, 100, 400},
        {"maxMsg 0", ApiClient::newGuid(), "x", 0, 30, 0, 400},
        {"maxMsg 1001", ApiClient::newGuid(), "x", 0, 30, 1001, 400},
        {"empty alias", ApiClient::newGuid(), "", 0, 30, 100, 400},
        {"alias of 101 characters", ApiClient::newGuid(), hundred + "x", 0, 30, 100, 400},
        {"alias of 100 characters", id, hundred, 4, 365, 1000, 201},
        {"id taken", id, "again", 0, 30, 100, 409},
    };
    for (const auto& c : cases) {
        const auto a = api().createDrop(owner_, c.dropId, c.alias, c.type, c.ttl, c.maxMsg);
        EXPECT_EQ(a.status, c.status) << c.label;
        // The HTTP status and the code in the body must agree.
        EXPECT_EQ(a.code(), c.status) << c.label;
    }
    const auto d = api().getDrop(owner_, id, 0);
    ASSERT_EQ(d.status, 200);
    const auto& data = d.body["mosspostData"];
    EXPECT_EQ(data["alias"], hundred);
    EXPECT_EQ(data["type"], 4);
    // The creator reads its own drop with role 3.
    EXPECT_EQ(data["role"], 3);
    EXPECT_EQ(data["ttl"], 365);
    EXPECT_EQ(data["maxMsg"], 1000);
    // With no messages the latest date and time are the literal string "NULL".
    EXPECT_EQ(data["latestMsgDate"], "NULL");
    EXPECT_EQ(data["latestMsgTime"], "NULL");
    EXPECT_EQ(data["messages"], json::array());
}

TEST_P(DropTest, ReadingGivesTheNewestMessagesOldestFirst) {
    const std::string dropId = api().newDrop(owner_, 0);
    // JSON punctuation, a pipe, backslash, quotes, non-ASCII letters, an emoji and a newline: all
    // must come back byte for byte.
    const std::string tricky = "{\"a\":[1,2]}, | \\ \"quotes\" ünï 😀\n";
    for (const std::string text : {"m1", "m2", "m3", "m4"}) {
        ASSERT_EQ(api().postMessage(owner_, dropId, text).status, 201);
    }
    // Posted with a blob, which must read back unchanged with type "bin".
    const auto posted = api().postMessage(member_, dropId, tricky, "AAEC");
    ASSERT_EQ(posted.status, 201);
    EXPECT_EQ(posted.code(), 201);

    // Asking for 3 of 5 returns the newest three, oldest first. A caller with no membership in a
    // type-0 drop reads it with role 0.
    const auto d = api().getDrop(member_, dropId, 3);
    ASSERT_EQ(d.status, 200);
    EXPECT_EQ(d.body["code"], 200);
    EXPECT_EQ(d.body["mosspostData"]["role"], 0);
    EXPECT_EQ(texts(d), (std::vector<std::string>{"m3", "m4", tricky}));
    const auto& last = d.body["mosspostData"]["messages"][2];
    EXPECT_EQ(last["msgID"], posted.body["msgID"]);
    EXPECT_EQ(last["dropID"], dropId);
    EXPECT_EQ(last["author"], "Member");
    EXPECT_EQ(last["msgBlobType"], "bin");
    EXPECT_EQ(last["msgBlob"], "AAEC");
    // A date of the form YYYY-MM-DD and a 24-hour time of the form HH:MM:SS.
    const std::regex date("^\\d{4}-\\d{2}-\\d{2}$");
    const std::regex time("^([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d$");
    EXPECT_TRUE(std::regex_match(last["msgDate"].get<std::string>(), date));
    EXPECT_TRUE(std::regex_match(last["msgTime"].get<std::string>(), time));
    EXPECT_EQ(d.body["mosspostData"]["latestMsgDate"], last["msgDate"]);
    EXPECT_EQ(d.body["mosspostData"]["latestMsgTime"], last["msgTime"]);

    // Both 0 and a negative count return no messages but still report the latest date.
    for (const int msgmax : {0, -1}) {
        const auto bare = api().getDrop(owner_, dropId, msgmax);
        EXPECT_EQ(bare.body["mosspostData"]["messages"], json::array()) << msgmax;
        EXPECT_EQ(bare.body["mosspostData"]["latestMsgDate"], last["msgDate"]);
    }
    EXPECT_EQ(api().getDrop(owner_, ApiClient::newGuid(), 5).status, 404);
}

// Statements are kept per store connection between requests: none may hold an old view of the store.
TEST_P(DropTest, EveryReadSeesTheMessagePostedJustBefore) {
    const std::string dropId = api().newDrop(owner_, 0);
    // Twenty-four post-then-read pairs, each reading one message. Every read must show the text
    // posted just before it, whichever kept connection and statement serve it.
    for (int i = 0; i < 24; ++i) {
        const std::string text = "message " + std::to_string(i);
        ASSERT_EQ(api().postMessage(owner_, dropId, text).status, 201);
        EXPECT_EQ(texts(api().getDrop(member_, dropId, 1)), std::vector<std::string>{text}) << "read " << i;
    }
}

// Reads of an unchanged drop share the page of messages written for the first of them; each reader still
// gets its own role, each count its own messages, and a message posted in between shows at once.
TEST_P(DropTest, RepeatedReadsShowEachReaderItsOwnRoleAndEveryNewMessage) {
    const std::string dropId = api().newDrop(owner_, 0);
    ASSERT_EQ(api().postMessage(owner_, dropId, "first").status, 201);
    ASSERT_EQ(api().postMessage(owner_, dropId, "second").status, 201);
    // Round 0 sees two messages and round 1 three, after 'third' is posted. Both readers get the
    // same list but different roles: 3 for the owner and 0 for the member.
    for (int round = 0; round < 2; ++round) {
        const auto byOwner = api().getDrop(owner_, dropId, 25).body["mosspostData"];
        const auto byMember = api().getDrop(member_, dropId, 25).body["mosspostData"];
        EXPECT_EQ(byOwner["messages"], byMember["messages"]) << "round " << round;
        EXPECT_EQ(byOwner["messages"].size(), 2U + round) << "round " << round;
        EXPECT_NE(byOwner["role"], byMember["role"]) << "round " << round;
        // A read of one message returns the newest: 'second', then 'third' once it is posted.
        EXPECT_EQ(texts(api().getDrop(member_, dropId, 1)),
                  std::vector<std::string>{round ? "third" : "second"});
        ASSERT_EQ(api().postMessage(owner_, dropId, "third").status, 201);
    }
}

// --page-cache-mib 0 makes every read go to the store: a text changed behind the server's back (without
// counting the change) shows at once, where the default cache still answers with the page it made before.
TEST_P(DropTest, PageCacheOffReadsEveryPageFromTheStore) {
    const struct {
        std::vector<std::string> options;
        bool stale;
    } cases[] = {{{}, true}, {{"--page-cache-mib", "0"}, false}};
    for (const auto& c : cases) {
        // Each case starts the server with its own options.
        restartServer(c.options);
        const std::string dropId = api().newDrop(owner_, 0);
        ASSERT_EQ(api().postMessage(owner_, dropId, "before").status, 201);
        ASSERT_EQ(texts(api().getDrop(owner_, dropId, 25)), std::vector<std::string>{"before"});
        // Changes the body in the store without bumping the drop's change count, so only a read
        // that goes to the store can see it.
        exec("UPDATE messages SET body = 'after' WHERE drop_id = :p", dropId);
        EXPECT_EQ(texts(api().getDrop(owner_, dropId, 25)),
                  std::vector<std::string>{c.stale ? "before" : "after"})
            << c.options.size() << " options";
    }
}

// The reply text is written directly: bytes that need escaping, or are not UTF-8 at all (only SQLite
// keeps those), still make valid JSON.
TEST_P(DropTest, StoredTextOfAnyFormReadsAsValidJson) {
    const std::string dropId = api().newDrop(owner_, 0);
    const bool sqlite = store_->db().backend() == server::Database::Backend::Sqlite;
    // Control bytes, a quote and a backslash on every store. On SQLite there are also two invalid
    // UTF-8 bytes: 0xFF and a lead byte 0xC3 with nothing after it.
    const std::string stored = std::string("ctl \x01\x1f \"q\" \\ ") + (sqlite ? "bad \xff\xc3" : "");
    // Stamped with the current time so the row is inside the drop's ttl.
    const std::int64_t now = std::time(nullptr);
    store_->db().write([&](soci::session& sql) {
        sql << "INSERT INTO messages (drop_id, author, body, blob_type, msg_blob, created_at) "
               "VALUES (:d, 'Mallory', :b, '', '', :t)",
            soci::use(dropId, "d"), soci::use(stored, "b"), soci::use(now, "t");
    });
    const auto d = api().getDrop(owner_, dropId, 5);
    ASSERT_EQ(d.status, 200);
    // After JSON decoding, the control bytes, quote and backslash are unchanged, and each invalid
    // byte becomes one U+FFFD (EF BF BD).
    const std::string expected =
        std::string("ctl \x01\x1f \"q\" \\ ") + (sqlite ? "bad \xEF\xBF\xBD\xEF\xBF\xBD" : "");
    EXPECT_EQ(texts(d), std::vector<std::string>{expected});
}

// One row of the rights table: for a drop type and the caller's role, whether it may read and
// whether it may post.
struct Right {
    int type;
    int role;
    bool read;
    bool add;
};

TEST_P(DropTest, RightsFollowTypeAndRole) {
    // Private drops (3, 4) do not exist for non-members: 404 instead of 403.
    const std::vector<Right> table{
        {0, 0, true, true},   {0, 1, true, true},  {0, 2, true, true}, {0, 3, true, true},
        {1, 0, true, false},  {1, 1, true, false}, {1, 2, true, true}, {1, 3, true, true},
        {2, 0, true, true},   {2, 1, true, true},  {2, 2, true, true}, {2, 3, true, true},
        {3, 0, false, false}, {3, 1, true, false}, {3, 2, true, true}, {3, 3, true, true},
        {4, 0, false, false}, {4, 1, true, false}, {4, 2, true, true}, {4, 3, true, true},
    };
    for (const auto& r : table) {
        const std::string label = "type " + std::to_string(r.type) + " role " + std::to_string(r.role);
        // A fresh drop for each row. Role 3 is the owner, roles 1 and 2 are granted to member_,
        // and role 0 is member_ with no membership.
        const std::string dropId = api().newDrop(owner_, r.type);
        const Identity& caller = r.role == 3 ? owner_ : member_;
        if (r.role == 1 || r.role == 2) {
            grant(dropId, r.role);
        }
        // A drop the caller may not read answers every call with 404, hiding whether it exists.
        const int hidden = r.read ? 0 : 404;
        const auto get = api().getDrop(caller, dropId, 5);
        EXPECT_EQ(get.status, r.read ? 200 : 404) << label;
        if (r.read) {
            EXPECT_EQ(get.body["mosspostData"]["role"], r.role) << label;
        }
        EXPECT_EQ(api().postMessage(caller, dropId, "hi").status, hidden ? hidden : (r.add ? 201 : 403))
            << label;
        // CHECK answers 202 for the owner and 200 for any other caller who may read; the status is
        // checked, then the body code.
        EXPECT_EQ(api().dropAction(caller, dropId, "CHECK").status,
                  hidden ? hidden : (r.role == 3 ? 202 : 200))
            << label;
        EXPECT_EQ(api().dropAction(caller, dropId, "CHECK").code(),
                  hidden ? hidden : (r.role == 3 ? 202 : 200));
        // Only the owner may delete; others get 403, so only role 3 rows remove the drop.
        EXPECT_EQ(api().dropAction(caller, dropId, "DELETE").status,
                  hidden ? hidden : (r.role == 3 ? 200 : 403))
            << label;
        // The owner's final read gives 404 exactly when the owner deleted the drop in this row.
        EXPECT_EQ(api().getDrop(owner_, dropId, 0).status, r.role == 3 ? 404 : 200) << label;
    }
}

TEST_P(DropTest, PrivateDropLooksLikeAMissingOne) {
    const std::string dropId = api().newDrop(owner_, 3);
    // The reply for an existing private drop must equal the reply for a random id, so the two
    // cannot be told apart.
    const auto hidden = api().getDrop(member_, dropId, 5);
    const auto missing = api().getDrop(member_, ApiClient::newGuid(), 5);
    EXPECT_EQ(hidden.status, 404);
    EXPECT_EQ(hidden.body, missing.body);
    // Creating an invite to that drop also answers 404.
    EXPECT_EQ(api().createInvite(member_, dropId, "pw", "", 24, 1).status, 404);
}

TEST_P(DropTest, DeletingRemovesMessagesMembershipsAndInvites) {
    // A private drop with a message, an open invite and a role-1 membership, all of which the
    // delete must remove.
    const std::string dropId = api().newDrop(owner_, 3);
    ASSERT_EQ(api().postMessage(owner_, dropId, "bye").status, 201);
    const auto invite = api().createInvite(owner_, dropId, "pw", "", 24, 2);
    ASSERT_EQ(invite.status, 201);
    grant(dropId, 1);
    ASSERT_EQ(api().dropAction(owner_, dropId, "DELETE").status, 200);

    EXPECT_EQ(api().getDrop(owner_, dropId, 5).status, 404);
    // The table names come from this fixed list; each table must be left with no rows for the id.
    for (const auto* table : {"drops", "messages", "memberships", "invites"}) {
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE drop_id = :p", dropId), 0)
            << table;
    }
    // An invite to a deleted drop is refused with 403.
    EXPECT_EQ(api().acceptInvite(member_, invite.body["invID"].get<long long>(), "pw").code(), 403);
    // The id is free again, and the new drop starts empty.
    ASSERT_EQ(api().createDrop(owner_, dropId, "reborn", 0).status, 201);
    EXPECT_EQ(api().getDrop(owner_, dropId, 25).body["mosspostData"]["messages"], json::array());
}

TEST_P(DropTest, MaxMsgKeepsOnlyTheNewest) {
    // Cap of 3: after five posts the reply and the store both hold only c, d and e, so the cap
    // trims stored rows as well as the page.
    const std::string dropId = api().newDrop(owner_, 0, "capped", 3);
    for (const std::string text : {"a", "b", "c", "d", "e"}) {
        ASSERT_EQ(api().postMessage(owner_, dropId, text).status, 201);
    }
    EXPECT_EQ(texts(api().getDrop(owner_, dropId, 25)), (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE drop_id = :p", dropId), 3);
}

TEST_P(DropTest, TtlRemovesOlderMessages) {
    const std::string dropId = api().newDrop(owner_, 0);
    for (const std::string text : {"old", "new1", "new2"}) {
        ASSERT_EQ(api().postMessage(owner_, dropId, text).status, 201);
    }
    // The drop keeps messages for 30 days; this one is 31 days old.
    exec("UPDATE messages SET created_at = created_at - 31 * 86400 WHERE body = 'old' AND drop_id = :p",
         dropId);
    // Even before any sweep, the read leaves out the message past its ttl, and the latest date
    // comes from the newer of the two survivors.
    const auto d = api().getDrop(owner_, dropId, 25);
    EXPECT_EQ(texts(d), (std::vector<std::string>{"new1", "new2"}));
    EXPECT_EQ(d.body["mosspostData"]["latestMsgDate"], d.body["mosspostData"]["messages"][1]["msgDate"]);

    // The sweep at start-up deletes it from the store.
    restartServer();
    // Only the two recent messages remain for the drop.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE drop_id = :p", dropId), 2);
}

TEST_P(DropTest, MessagesAndTokensSurviveARestart) {
    const std::string dropId = api().newDrop(owner_, 4);
    // A base64 string posted both as the text and as the blob.
    const std::string cipher = "q83vASNFZ4mrze8BI0VniQ==";
    ASSERT_EQ(api().postMessage(owner_, dropId, cipher, cipher).status, 201);
    ASSERT_EQ(api().postMessage(owner_, dropId, "second").status, 201);
    restartServer();
    const auto d = api().getDrop(owner_, dropId, 25);
    ASSERT_EQ(d.status, 200);
    EXPECT_EQ(texts(d), (std::vector<std::string>{cipher, "second"}));
    EXPECT_EQ(d.body["mosspostData"]["messages"][0]["msgBlob"], cipher);
}

// A 201 is sent only once the message is committed: posts acknowledged before a kill -9 are all there
// after the restart.
TEST_P(DropTest, AcknowledgedMessagesSurviveAKill) {
    // A cap of 1000 and a read of 1000, so every acknowledged post can be found as long as no more
    // than 1000 are acknowledged.
    const std::string dropId = api().newDrop(owner_, 0, "kept", 1000);
    std::atomic<bool> killing{false};
    std::atomic<int> acknowledgedSoFar{0};
    std::atomic<int> cutShort{0}; // posts sent before the kill that never had an answer
    std::vector<std::future<std::vector<std::string>>> writers;
    for (int w = 0; w < 4; ++w) {
        // Four writers, each with its own client. Each stops when `killing` is set, after 1000
        // posts, or at the first exception.
        writers.push_back(std::async(std::launch::async, [&, w] {
            ApiClient client(server().url());
            std::vector<std::string> acknowledged;
            for (int i = 0; !killing && i < 1000; ++i) {
                const std::string text = "w" + std::to_string(w) + "-" + std::to_string(i);
                try {
                    if (client.postMessage(owner_, dropId, text).status == 201) {
                        acknowledged.push_back(text);
                        ++acknowledgedSoFar;
                    }
                } catch (const std::exception&) {
                    // The server is gone: this post was never acknowledged.
                    ++cutShort;
                    break;
                }
            }
            return acknowledged;
        }));
    }
    // Kill once writes are under way, not after a fixed time that a slow machine may not reach.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits until 20 posts are acknowledged, or at most 60 s.
    while (acknowledgedSoFar < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    killing = true; // set first: a writer that sees it sends nothing more
    server().kill();
    std::vector<std::string> acknowledged;
    // get() waits for each writer to stop and gathers every text it saw acknowledged.
    for (auto& w : writers) {
        for (auto& text : w.get()) {
            acknowledged.push_back(std::move(text));
        }
    }
    // A kill that lands once every writer is done tests nothing.
    EXPECT_GT(cutShort.load(), 0) << "no post was in flight at the kill";
    // Starts a fresh server on the same store.
    startServer();
    const auto d = api().getDrop(owner_, dropId, 1000);
    ASSERT_EQ(d.status, 200);
    auto stored = texts(d);
    // Sorted so each acknowledged text can be found by binary_search.
    std::sort(stored.begin(), stored.end());
    for (const auto& text : acknowledged) {
        EXPECT_TRUE(std::binary_search(stored.begin(), stored.end(), text))
            << text << " was acknowledged, then lost";
    }
    // The kill must not come before any post was acknowledged, or the test proves nothing.
    EXPECT_FALSE(acknowledged.empty());
}

std::string lowered(std::string id) {
    // Lowers each byte through unsigned char, since std::tolower on a negative char is undefined.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
    return id;
}

TEST_P(DropTest, IdsMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
    // The assertion requires the new id to contain upper-case letters, so its lowered form
    // differs.
    const std::string upper = api().newDrop(owner_, 3);
    const std::string lower = lowered(upper);
    ASSERT_NE(upper, lower);
    // The same id in another case counts as taken.
    const auto twin = api().createDrop(owner_, lower, "twin", 0);
    EXPECT_EQ(twin.status, 409);
    EXPECT_EQ(twin.code(), 409);

    // Every request may spell the id either way; replies carry it as first written.
    ASSERT_EQ(api().postMessage(owner_, lower, "via lower case").status, 201);
    const auto read = api().getDrop(owner_, upper, 5);
    // Replies give the id as first written, not as the request spelled it.
    EXPECT_EQ(read.body["mosspostData"]["dropID"], upper);
    EXPECT_EQ(texts(read), std::vector<std::string>{"via lower case"});
    EXPECT_EQ(api().getDrop(owner_, lower, 5).body["mosspostData"]["dropID"], upper);
    EXPECT_EQ(api().dropAction(owner_, lower, "CHECK").status, 202);

    const auto invite = api().createInvite(owner_, lower, "pw", "key", 24, 2);
    ASSERT_EQ(invite.status, 201);
    const auto accepted = api().acceptInvite(member_, invite.body["invID"].get<long long>(), "pw");
    EXPECT_EQ(accepted.code(), 200);
    EXPECT_EQ(accepted.body["dropID"], upper);
    // The accepted invite gave role 2.
    EXPECT_EQ(api().getDrop(member_, lower, 5).body["mosspostData"]["role"], 2);

    ASSERT_EQ(api().dropAction(owner_, lower, "DELETE").status, 200);
    EXPECT_EQ(api().getDrop(owner_, upper, 5).status, 404);
    // Counted with the first spelling; each table must be empty for it.
    for (const auto* table : {"drops", "messages", "memberships", "invites"}) {
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE drop_id = :p", upper), 0)
            << table;
    }
}

TEST_P(DropTest, ConcurrentCreationsOfOneIdMakeOneDropAndOtherwise409) {
    const std::string id = ApiClient::newGuid();
    std::promise<void> go;
    const std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<Answer>> tries;
    // Eight clients wait on one shared future so all of them create at once; even ones use the id
    // and odd ones its lower-case form.
    for (int i = 0; i < 8; ++i) {
        tries.push_back(std::async(std::launch::async, [&, i] {
            ApiClient own(server().url());
            start.wait();
            return own.createDrop(owner_, i % 2 == 0 ? id : lowered(id), "twin " + std::to_string(i), 0);
        }));
    }
    go.set_value();
    std::map<int, int> statuses;
    for (auto& t : tries) {
        const auto a = t.get();
        // The body code must match the HTTP status on every reply.
        EXPECT_EQ(a.code(), a.status) << a.body.dump();
        ++statuses[a.status];
    }
    // Exactly one creation wins; the other seven get 409.
    EXPECT_EQ(statuses, (std::map<int, int>{{201, 1}, {409, 7}}));
    // LOWER(drop_id) matches either spelling: one drop and one membership, the winner's.
    EXPECT_EQ(count("SELECT COUNT(*) FROM drops WHERE LOWER(drop_id) = :p", lowered(id)), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM memberships WHERE LOWER(drop_id) = :p", lowered(id)), 1);
}

// storeName names each instance after its store.
INSTANTIATE_TEST_SUITE_P(Stores, DropTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgresql), storeName);

} // namespace
} // namespace mosspost::test
