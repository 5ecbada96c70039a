// The refreshes the window runs by itself, against the real server: they tell which drops grew, and leave
// alone what only the user changes (the current drop, read times, the list's members, the file when nothing
// stored changed); a failure is carried with the offline status line, never raised.
#include "mpSession.h"

#include "FaultyProxy.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "TestStore.h"
#include "mpTextFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using mosspost::test::ServerProcess;
using mosspost::test::TestStore;

namespace {

class BackgroundRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home.mpd());
        TClientConfig c;
        c.setMosspostApiHost(proxy.url() + "/MosspostAPI");
        c.setRXApiHost(server.url() + "/rxAPI");
        TTextFile::writeLines(home.mpd("config.json"), {c.getAsJSONString()});
        s = std::make_unique<TMPSession>();
        s->startUp();
        ASSERT_EQ(s->btnRegister("Laptop", "Alice").page, TMPPage::tabDrops);
        for (const char* alias : {"Open", "Other", "Gone"})
            ASSERT_TRUE(s->btnNewDrop(alias, 30, 100, 2).drop);
        ASSERT_TRUE(s->openDrop(0).shown);
    }
    // The drop list file is saved by writing a new file over it: another inode means it was saved.
    ino_t listInode() {
        struct stat st {};
        ::stat(home.mpd("drops.json").c_str(), &st);
        return st.st_ino;
    }
    void postTo(std::size_t _index, const std::string& _text) {
        TMosspostBean* current = s->currentDrop();
        s->setCurrentDrop(_index);
        ASSERT_FALSE(s->sendMessage("Bob", _text));
        s->api().setCurrentDrop(current);
    }
    const TMosspostBean& drop(std::size_t _index) { return *s->curDropList()[_index]; }

    TestStore store{TestStore::Kind::Sqlite};
    ServerProcess server{{"--listen", "127.0.0.1:0", "--http", "--db", store.url()}};
    FaultyProxy proxy{server.url()};
    ScopedDataHome home;
    std::unique_ptr<TMPSession> s;
};

} // namespace

TEST_F(BackgroundRefreshTest, MarkersTellWhatGrewAndLeaveTheRestAlone) {
    // The records as the service tells them (a new drop's are written by this client) are stored.
    ASSERT_FALSE(s->reloadDropList().failure);
    ASSERT_TRUE(s->openDrop(0).shown);
    s->api().deleteDrop(drop(2));
    const TMosspostBean* open = s->currentDrop();
    const std::string readAt = drop(0).showMsgDate() + drop(0).showMsgTime();
    const ino_t before = listInode();

    TMPBackgroundOutcome quiet = s->refreshInBackground();
    EXPECT_FALSE(quiet.failure);
    EXPECT_TRUE(quiet.grownDropIDs.empty());
    EXPECT_EQ(s->curDropList().size(), 3u); // the gone drop stays until the user refreshes
    EXPECT_EQ(listInode(), before);         // nothing stored changed: not saved
    EXPECT_EQ(s->currentDrop(), open);
    EXPECT_EQ(quiet.statusText.rfind("Client: Laptop:Logged in to ", 0), 0u);

    postTo(1, "news");
    TMPBackgroundOutcome grown = s->refreshInBackground();
    EXPECT_EQ(grown.grownDropIDs, std::vector<std::string>{drop(1).dropID()});
    EXPECT_TRUE(drop(1).hasNewMsg());
    EXPECT_NE(listInode(), before); // the newest message's date is stored
    EXPECT_EQ(s->currentDrop(), open);
    EXPECT_EQ(drop(0).showMsgDate() + drop(0).showMsgTime(), readAt);
    EXPECT_TRUE(s->refreshInBackground().grownDropIDs.empty()); // told once
}

TEST_F(BackgroundRefreshTest, OpenDropReadGivesItsMessagesWithoutMarkingThemRead) {
    postTo(0, "first");
    const std::string readAt = drop(0).showMsgDate() + drop(0).showMsgTime();
    TMPBackgroundOutcome o = s->readOpenDropInBackground();
    ASSERT_FALSE(o.failure);
    EXPECT_EQ(o.openDropID, drop(0).dropID());
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0]->message(), "first");
    EXPECT_EQ(drop(0).showMsgDate() + drop(0).showMsgTime(), readAt);
    EXPECT_EQ(s->currentDrop(), &drop(0));
}

TEST_F(BackgroundRefreshTest, AFailureIsCarriedWithTheOfflineStatusAndSavesNothing) {
    postTo(1, "unseen");
    const ino_t before = listInode();
    proxy.setFault([](const httplib::Request& _req, httplib::Response& _out, const Forward& _pass) {
        if (_req.path.ends_with("/Drop")) {
            _out.status = 503;
            return;
        }
        _pass(_out);
    });
    for (auto refresh : {&TMPSession::refreshInBackground, &TMPSession::readOpenDropInBackground}) {
        TMPBackgroundOutcome o = ((*s).*refresh)();
        EXPECT_TRUE(o.failure);
        EXPECT_EQ(o.statusText, "Client: Laptop:OFFLINE");
        EXPECT_TRUE(o.grownDropIDs.empty());
    }
    EXPECT_EQ(listInode(), before);
    proxy.setFault({});
    EXPECT_EQ(s->refreshInBackground().grownDropIDs, std::vector<std::string>{drop(1).dropID()});
}
