// The public search: literal matching, case folding, type choice, order and the result cap.
#include "SecureRandom.h"
#include "ServiceFixture.h"

namespace mosspost::test {
namespace {

using nlohmann::json;

// Every alias starts with tag_, so a search for the tag matches only the drops this test made.
class SearchTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // The base SetUp may skip or fail before api_ exists, and calling api() then would
        // dereference an empty pointer.
        if (!IsSkipped() && !HasFailure()) {
            owner_ = api().enrol("Owner");
            reader_ = api().enrol("Reader");
        }
    }
    // Aliases are returned in the server's reply order, so comparisons check order as well as
    // membership.
    std::vector<std::string> aliases(const Answer& a) {
        std::vector<std::string> out;
        for (const auto& d : a.body["drops"]) {
            out.push_back(d["alias"]);
        }
        return out;
    }

    Identity owner_;
    Identity reader_;
    const std::string tag_ = "t" + server::SecureRandom::hex(4);
};

TEST_P(SearchTest, MatchesLiterallyAndIgnoresCase) {
    for (const auto& [alias, type] : std::vector<std::pair<std::string, int>>{
             {tag_ + " 100% pure", 0},
             {tag_ + " 100x pure", 0},
             {tag_ + " a_b", 1},
             {tag_ + " axb", 1},
             {tag_ + " ÄPFEL", 0},
             {tag_ + " hidden", 2},
             {tag_ + " private", 3},
             {tag_ + " secure", 4},
         }) {
        api().newDrop(owner_, type, alias);
    }
    // '%' and '_' match only themselves, not as wildcards: "100%" leaves out "100x pure" and "a_"
    // leaves out "axb".
    EXPECT_EQ(aliases(api().search(reader_, tag_ + " 100%", true, true)),
              (std::vector<std::string>{tag_ + " 100% pure"}));
    EXPECT_EQ(aliases(api().search(reader_, tag_ + " a_", true, true)),
              (std::vector<std::string>{tag_ + " a_b"}));
    // Lower-case "äpfel" finds "ÄPFEL", so case folding reaches beyond ASCII.
    EXPECT_EQ(aliases(api().search(reader_, "äpfel", true, true)),
              (std::vector<std::string>{tag_ + " ÄPFEL"}));
    // From these results, the first flag takes type 0 drops and the second type 1; types 2, 3 and
    // 4 never appear, and axb, made after a_b, comes first.
    EXPECT_EQ(aliases(api().search(reader_, tag_ + " A", false, true)),
              (std::vector<std::string>{tag_ + " axb", tag_ + " a_b"}));
    EXPECT_EQ(aliases(api().search(reader_, tag_, true, false)),
              (std::vector<std::string>{tag_ + " ÄPFEL", tag_ + " 100x pure", tag_ + " 100% pure"}));
    // With both flags off the answer is still 200, with an empty drops array.
    const auto none = api().search(reader_, tag_, false, false);
    EXPECT_EQ(none.body["code"], 200);
    EXPECT_EQ(none.body["drops"], json::array());
}

TEST_P(SearchTest, ResultsAreDropRecordsWithTheCallersRole) {
    const std::string dropId = api().newDrop(owner_, 1, tag_ + " display");
    ASSERT_EQ(api().postMessage(owner_, dropId, "news").status, 201);
    const auto mine = api().search(owner_, tag_, true, true);
    ASSERT_EQ(mine.body["drops"].size(), 1u);
    const auto& d = mine.body["drops"][0];
    for (const char* member :
         {"dropID", "alias", "type", "clientRole", "ttl", "maxMsg", "msgCount", "latestMsgDate",
          "latestMsgTime", "showMsgDate", "showMsgTime", "comKey", "permissions"}) {
        EXPECT_TRUE(d.contains(member)) << member;
    }
    EXPECT_EQ(d["dropID"], dropId);
    EXPECT_EQ(d["type"], 1);
    // The owner sees role 3 and, at the last check, a reader who never joined sees role 0.
    EXPECT_EQ(d["clientRole"], 3);
    EXPECT_EQ(d["msgCount"], 1);
    EXPECT_EQ(d["comKey"], "");
    EXPECT_EQ(d["latestMsgDate"], api().getDrop(owner_, dropId, 1).body["mosspostData"]["latestMsgDate"]);
    EXPECT_EQ(api().search(reader_, tag_, true, true).body["drops"][0]["clientRole"], 0);
}

TEST_P(SearchTest, AtMostOneHundredNewestFirst) {
    // 101 drops are made in order #0 to #100, so the cap of 100 drops only #0, the oldest.
    for (int i = 0; i < 101; ++i) {
        api().newDrop(owner_, 0, tag_ + " #" + std::to_string(i));
    }
    const auto a = api().search(reader_, tag_, true, false);
    ASSERT_EQ(a.body["drops"].size(), 100u);
    EXPECT_EQ(a.body["drops"][0]["alias"], tag_ + " #100");
    EXPECT_EQ(a.body["drops"][99]["alias"], tag_ + " #1");
}

INSTANTIATE_TEST_SUITE_P(Stores, SearchTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgresql), storeName);

} // namespace
} // namespace mosspost::test
