// The page logic of both front ends, driven without a toolkit against the real server and its /rxAPI.
#include "mpSession.h"

#include "ApiClient.h"
#include "FaultyProxy.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "TestStore.h"
#include "kwDataTypes.h"
#include "mpCoordinates.h"
#include "mpTextFile.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <soci/soci.h>

namespace fs = std::filesystem;
using mosspost::test::ApiClient;
using mosspost::test::Identity;
using mosspost::test::ServerProcess;
using mosspost::test::TestStore;
using nlohmann::json;

namespace {

// Answers the session's questions from a list, and remembers what was asked.
class ScriptedPrompt : public IMPPrompt {
public:
    explicit ScriptedPrompt(std::deque<std::string> answers = {}) : fAnswers(std::move(answers)) {}
    std::string askPassword(TMPPasswordKind _kind) override {
        asked.push_back(_kind);
        if (fAnswers.empty())
            throw EMPException("no answer left");
        std::string a = fAnswers.front();
        fAnswers.pop_front();
        return a;
    }
    std::vector<TMPPasswordKind> asked;

private:
    std::deque<std::string> fAnswers;
};

std::vector<std::string> aliasesOf(const TDropList& list) {
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(d->alias());
    return out;
}

std::string base64Of(const std::string& text) {
    return TBase64::encode(TBytes(text.begin(), text.end()));
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home.mpd());
        TClientConfig c;
        c.setMosspostApiHost(server.url() + "/MosspostAPI");
        c.setRXApiHost(server.url() + "/rxAPI");
        TTextFile::writeLines(home.mpd("config.json"), {c.getAsJSONString()});
        peer = peerApi.enrol("Peer");
    }

    // Registered as Laptop/Alice, on the drop list page.
    std::unique_ptr<TMPSession> registered() {
        auto s = std::make_unique<TMPSession>();
        EXPECT_EQ(s->startUp().page, TMPPage::tabRegister);
        TMPLoginOutcome r = s->btnRegister("Laptop", "Alice");
        EXPECT_EQ(r.page, TMPPage::tabDrops) << r.message;
        return s;
    }
    TMosspostBean& newDrop(TMPSession& s, const std::string& alias, std::int32_t type) {
        TMPNewDropOutcome o = s.btnNewDrop(alias, 30, 100, type);
        EXPECT_TRUE(o.drop) << o.message;
        return *o.drop;
    }
    std::string loggedIn() const { return "Client: Laptop:Logged in to " + server.url() + "/MosspostAPI"; }
    // Later sessions talk to the service through _url.
    void serviceAt(const std::string& _url) {
        TClientConfig c;
        c.setMosspostApiHost(_url + "/MosspostAPI");
        c.setRXApiHost(_url + "/rxAPI");
        TTextFile::writeLines(home.mpd("config.json"), {c.getAsJSONString()});
    }
    std::vector<std::string> storedAliases() {
        TMPFileManager files;
        return aliasesOf(files.loadDropList());
    }

    TestStore store{TestStore::Kind::Sqlite};
    ServerProcess server{{"--listen", "127.0.0.1:0", "--http", "--db", store.url()}};
    ScopedDataHome home;
    ApiClient peerApi{server.url()};
    Identity peer;
};

// --- start-up, registration, password ---

TEST_F(SessionTest, StartUpChoosesThePageByTheStoredState) {
    auto s = std::make_unique<TMPSession>();
    EXPECT_TRUE(s->checkVersionFirst().versionSupported);
    TMPStartUpOutcome first = s->startUp();
    EXPECT_EQ(first.page, TMPPage::tabRegister);
    EXPECT_EQ(first.statusText, "Client: NOT REGISTERED:OFFLINE");
    EXPECT_FALSE(first.reload);

    struct Case {
        std::string client, nick;
    };
    for (const Case& c : std::vector<Case>{{"", "Alice"}, {"Laptop", ""}}) {
        TMPLoginOutcome r = s->btnRegister(c.client, c.nick);
        EXPECT_EQ(r.message, MPText::kFillRegistration) << c.client << "/" << c.nick;
        EXPECT_FALSE(r.page);
    }
    EXPECT_FALSE(s->FileManager().clientFileExists());
    EXPECT_EQ(TMPFileManager().clientConfig()->UserNickName(), "newDropper"); // nothing saved

    TMPLoginOutcome reg = s->btnRegister("Laptop", "Alice");
    EXPECT_EQ(reg.page, TMPPage::tabDrops);
    EXPECT_EQ(reg.statusText, loggedIn());
    EXPECT_EQ(TMPFileManager().clientConfig()->UserNickName(), "Alice");
    newDrop(*s, "Notes", 2);

    s.reset();
    s = std::make_unique<TMPSession>();
    TMPStartUpOutcome again = s->startUp();
    EXPECT_EQ(again.page, TMPPage::tabDrops);
    EXPECT_EQ(again.statusText, loggedIn());
    ASSERT_TRUE(again.reload);
    EXPECT_FALSE(again.reload->failure) << again.reload->failure.text();
    EXPECT_EQ(aliasesOf(s->curDropList()), std::vector<std::string>{"Notes"});
    EXPECT_EQ(s->currentDrop(), s->curDropList().front().get());
}

TEST_F(SessionTest, StartUpWhoseLoginFailsShowsTheStoredDropsUnrefreshed) {
    {
        auto s = registered();
        newDrop(*s, "Notes", 2);
    }
    std::string before = slurp(home.mpd("drops.json"));
    store.db().write([](soci::session& sql) { sql << "DELETE FROM clients"; });

    TMPSession s;
    TMPStartUpOutcome start = s.startUp();
    EXPECT_EQ(start.page, TMPPage::tabDrops);
    ASSERT_TRUE(start.failure);
    EXPECT_EQ(start.statusText, "Client: Laptop:OFFLINE");
    ASSERT_TRUE(start.reload);
    EXPECT_FALSE(start.reload->failure);
    EXPECT_EQ(aliasesOf(s.curDropList()), std::vector<std::string>{"Notes"});
    EXPECT_EQ(slurp(home.mpd("drops.json")), before);
}

TEST_F(SessionTest, VersionCheckComesBeforeAnyOtherRequest) {
    FaultyProxy proxy(server.url());
    serviceAt(proxy.url());
    registered();
    proxy.setFault(rewrite("GET", "/MosspostAPI/Version", [](json& j, const auto&) { j["minor"] = 3; }));
    TMPSession s;
    EXPECT_FALSE(s.checkVersionFirst().versionSupported);
    EXPECT_EQ(proxy.seenInAll(), 1);
    // Start-up still goes on, as with a supported version.
    EXPECT_EQ(s.startUp().statusText, "Client: Laptop:Logged in to " + proxy.url() + "/MosspostAPI");
}

TEST_F(SessionTest, FailedVersionRequestShowsWhatTheLocalFilesHoldAndStartsAgain) {
    FaultyProxy proxy(server.url());
    serviceAt(proxy.url());
    const Fault unreachable = answer("GET", "/MosspostAPI/Version", 503, "");
    struct Case {
        std::string name;
        int stored; // 0 nothing, 1 identity and a drop, 2 the same behind a password
        TMPPage page;
        std::string status;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"nothing stored", 0, TMPPage::tabRegister, "Client: NOT REGISTERED:OFFLINE", {}},
        {"identity readable", 1, TMPPage::tabDrops, "Client: Laptop:OFFLINE", {"Notes"}},
        {"identity behind a password", 2, TMPPage::TabCredentials, "Client: NOT REGISTERED:OFFLINE", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored == 1) {
            newDrop(*registered(), "Notes", 2);
        } else if (c.stored == 2) {
            TMPSession s;
            ASSERT_FALSE(s.checkVersionFirst().failure);
            ASSERT_EQ(s.startUp().page, TMPPage::tabDrops);
            TMPConfigTab tab = s.prepareConfigTab();
            ASSERT_EQ(
                s.btnSaveConfig({tab.nick, tab.mosspostHost, tab.rxApiHost, true, true, "pw", "pw", true})
                    .message,
                "");
        }
        const auto before = slurp(home.mpd("config.json"));
        proxy.setFault(unreachable);
        TMPSession s;
        TMPStartUpOutcome o = s.checkVersionFirst();
        EXPECT_TRUE(o.offline);
        ASSERT_TRUE(o.failure);
        EXPECT_NE(o.failure.text().find("503"), std::string::npos) << o.failure.text();
        EXPECT_EQ(o.page, c.page);
        EXPECT_EQ(o.statusText, c.status);
        EXPECT_EQ(o.reload.has_value(), c.page == TMPPage::tabDrops);
        EXPECT_EQ(aliasesOf(s.curDropList()), c.rows);
        EXPECT_EQ(proxy.seenInAll(), 1); // no login was tried
        EXPECT_EQ(slurp(home.mpd("config.json")), before);

        // Retried once the service answers: start-up runs from the start.
        proxy.setFault(nullptr);
        TMPStartUpOutcome again = s.checkVersionFirst();
        EXPECT_FALSE(again.offline || again.failure);
        EXPECT_EQ(s.startUp().page, c.page);
        if (c.stored == 1) {
            EXPECT_EQ(s.getStatusText(), "Client: Laptop:Logged in to " + proxy.url() + "/MosspostAPI");
        }
    }
}

TEST_F(SessionTest, RegistrationTakesTheNickFirstAndAFailureStoresNothing) {
    FaultyProxy proxy(server.url());
    serviceAt(proxy.url());
    TMPSession s;
    std::string nickAtRequest;
    proxy.setFault([&](const httplib::Request& _req, httplib::Response& _reply, const Forward&) {
        // The session waits on this reply: its settings record holds what it held when it asked.
        nickAtRequest = s.clientConfig()->UserNickName();
        if (is(_req, "GET", "/MosspostAPI/Register")) {
            _reply.status = 403;
            _reply.set_content(R"({"code":403,"message":"Register","errorMsg":"closed"})",
                               "application/json");
        }
    });
    const auto before = slurp(home.mpd("config.json"));
    EXPECT_THROW(s.btnRegister("Laptop", "Alice"), EMPAPI403Forbidden);
    EXPECT_EQ(nickAtRequest, "Alice");
    EXPECT_EQ(s.clientConfig()->UserNickName(), "Alice");
    EXPECT_EQ(slurp(home.mpd("config.json")), before);
    EXPECT_FALSE(s.FileManager().clientFileExists());
    EXPECT_FALSE(s.api().DropClient());

    proxy.setFault(nullptr);
    EXPECT_EQ(s.btnRegister("Laptop", "Alice").page, TMPPage::tabDrops);
    EXPECT_EQ(TMPFileManager().clientConfig()->UserNickName(), "Alice");
}

TEST_F(SessionTest, PasswordPageRefusesEmptyAndWrongThenUnlocks) {
    {
        auto s = registered();
        newDrop(*s, "Notes", 3);
        TMPConfigTab tab = s->prepareConfigTab();
        TMPConfigForm form{tab.nick, tab.mosspostHost, tab.rxApiHost, true, true, "P4ss", "P4ss", true};
        EXPECT_EQ(s->btnSaveConfig(form).page, TMPPage::tabDrops);
    }
    auto s = std::make_unique<TMPSession>();
    TMPStartUpOutcome start = s->startUp();
    EXPECT_EQ(start.page, TMPPage::TabCredentials);
    EXPECT_EQ(start.statusText, "Client: NOT REGISTERED:OFFLINE");

    struct Case {
        std::string password, message;
    };
    for (const Case& c :
         std::vector<Case>{{"", MPText::kEnterPassword}, {"wrong", MPText::kPasswordIncorrect}}) {
        TMPLoginOutcome r = s->btnEnterPassword(c.password);
        EXPECT_EQ(r.message, c.message) << c.password;
        EXPECT_FALSE(r.page) << c.password;
        EXPECT_TRUE(s->FileManager().needKeyPass()) << c.password;
    }
    TMPLoginOutcome r = s->btnEnterPassword("P4ss");
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.page, TMPPage::tabDrops);
    EXPECT_EQ(r.statusText, loggedIn());
    ASSERT_TRUE(r.reload);
    EXPECT_EQ(aliasesOf(s->curDropList()), std::vector<std::string>{"Notes"});

    // Without a password page the same checks come through the prompt.
    s.reset();
    for (const Case& c :
         std::vector<Case>{{"", MPText::kEnterPassword}, {"wrong", MPText::kPasswordIncorrect}}) {
        TMPSession locked;
        ScriptedPrompt prompt({c.password});
        try {
            locked.unlockIfNeeded(prompt);
            ADD_FAILURE() << "unlocked with " << c.password;
        } catch (const EMPException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    TMPSession locked;
    ScriptedPrompt prompt({"P4ss"});
    locked.unlockIfNeeded(prompt);
    EXPECT_FALSE(locked.FileManager().needKeyPass());
}

// --- drop list reload ---

TEST_F(SessionTest, ReloadRemovesDropsTheServiceNoLongerKnows) {
    struct Case {
        std::string name;
        std::vector<std::string> stored;
        std::vector<size_t> goneAtService;
        std::vector<std::string> kept;
        std::string current; // empty: none
    };
    const std::vector<Case> cases = {
        {"second of three gone", {"A", "B", "C"}, {1}, {"A", "C"}, "A"},
        {"first gone", {"A", "B", "C"}, {0}, {"B", "C"}, "B"},
        {"empty file", {}, {}, {}, ""},
    };
    auto s = registered();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDropList stored;
        for (const auto& alias : c.stored) {
            auto d = s->api().createDrop(ApiClient::newGuid(), alias, 2, 30, 100, "", "");
            ASSERT_TRUE(d);
            stored.push_back(std::move(d));
        }
        for (size_t i : c.goneAtService)
            s->api().deleteDrop(*stored[i]);
        s->api().setCurrentDrop(nullptr);
        s->FileManager().saveDropList(stored);

        TMPReloadOutcome r = s->reloadDropList();
        EXPECT_FALSE(r.failure) << r.failure.text();
        EXPECT_EQ(aliasesOf(s->curDropList()), c.kept);
        EXPECT_EQ(storedAliases(), c.kept);
        EXPECT_EQ(r.removedAliases.size(), c.goneAtService.size());
        EXPECT_EQ(s->currentDrop() ? s->currentDrop()->alias() : "", c.current);
        EXPECT_TRUE(fs::exists(home.mpd("drops.json")));
    }
}

TEST_F(SessionTest, ReloadEndingEarlyKeepsTheReadListAndSavesNothing) {
    auto s = registered();
    newDrop(*s, "A", 2);
    newDrop(*s, "B", 0);
    std::string before = slurp(home.mpd("drops.json"));
    server.terminate();

    TMPReloadOutcome r = s->reloadDropList();
    ASSERT_TRUE(r.failure);
    EXPECT_NE(r.failure.text().find("No valid reply"), std::string::npos) << r.failure.text();
    EXPECT_EQ(aliasesOf(s->curDropList()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(s->currentDrop(), s->curDropList().front().get());
    EXPECT_EQ(slurp(home.mpd("drops.json")), before);
    EXPECT_THROW(r.failure.rethrow(), EMPRESTException);
}

TEST_F(SessionTest, ReloadButtonRemovesEveryGoneDropAndSaves) {
    auto s = registered();
    for (const char* alias : {"A", "B", "C", "D"})
        newDrop(*s, alias, 2);
    for (size_t i : {0u, 2u})
        s->api().deleteDrop(*s->curDropList()[i]);

    TMPMarkerOutcome o = s->btnReloadDrops();
    EXPECT_FALSE(o.failure) << o.failure.text();
    EXPECT_EQ(o.removedAliases, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(o.message, std::string(MPText::kDropsRemoved) + "\nA\nC");
    EXPECT_EQ(o.refreshed, 2u);
    EXPECT_EQ(aliasesOf(s->curDropList()), (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(storedAliases(), (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(s->currentDrop(), s->curDropList().back().get());

    TMPMarkerOutcome again = s->btnReloadDrops();
    EXPECT_TRUE(again.removedAliases.empty());
    EXPECT_EQ(again.message, "");
}

// --- messages ---

TEST_F(SessionTest, OpeningADropShowsItsMessagesAndPostingFollowsTheRights) {
    auto s = registered();
    newDrop(*s, "Mine", 2);
    std::string boardID = peerApi.newDrop(peer, 1, "Peer display");
    for (int i = 0; i < 30; ++i)
        peerApi.postMessage(peer, boardID, "news " + std::to_string(i));
    s->btnSearch(2, "Peer display");
    const TDropList& found = s->DropSearchResult();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(s->lbSearchResultImportBtn(found[0].get()).drop);

    TMPMarkerOutcome markers = s->btnReloadDrops();
    EXPECT_FALSE(markers.failure) << markers.failure.text();
    EXPECT_EQ(markers.refreshed, 2u);
    EXPECT_FALSE(s->curDropList()[0]->hasNewMsg());
    EXPECT_TRUE(s->curDropList()[1]->hasNewMsg());
    EXPECT_EQ(s->currentDrop(), s->curDropList()[1].get()); // the last row's drop

    TMPMessagesOutcome display = s->openDrop(1);
    EXPECT_EQ(display.page, TMPPage::tabMessages);
    ASSERT_EQ(display.messages.size(), 25u);
    EXPECT_EQ(display.messages.back()->message(), "news 29");
    EXPECT_FALSE(s->curDropList()[1]->hasNewMsg());
    EXPECT_FALSE(s->canAddMessages()); // a display lets only its owner post
    EXPECT_FALSE(s->btnAddMessage("Alice", "not mine to say").sent);

    TMPMessagesOutcome own = s->openDrop(0);
    EXPECT_TRUE(own.shown);
    EXPECT_TRUE(own.messages.empty());
    EXPECT_TRUE(s->canAddMessages());
    EXPECT_FALSE(s->btnAddMessage("Alice", "").sent);
    TMPPostOutcome post = s->btnAddMessage("Alice", "hello");
    ASSERT_TRUE(post.sent && post.reload);
    ASSERT_EQ(post.reload->messages.size(), 1u);
    EXPECT_EQ(post.reload->messages[0]->author(), "Alice");
}

TEST_F(SessionTest, OpeningADropTheServiceNoLongerKnowsRemovesIt) {
    auto s = registered();
    newDrop(*s, "Keep", 2);
    TMosspostBean& gone = newDrop(*s, "Gone", 2);
    s->api().deleteDrop(gone);

    TMPMessagesOutcome o = s->openDrop(1);
    EXPECT_FALSE(o.shown);
    EXPECT_EQ(o.message, MPText::kDropGone);
    EXPECT_EQ(o.page, TMPPage::tabDrops);
    ASSERT_TRUE(o.reload);
    EXPECT_EQ(aliasesOf(s->curDropList()), std::vector<std::string>{"Keep"});
    EXPECT_EQ(storedAliases(), std::vector<std::string>{"Keep"});
    EXPECT_EQ(s->currentDrop(), s->curDropList().front().get());
}

TEST_F(SessionTest, RefusedPostReadAndSearchCarryTheReasonAndChangeNothing) {
    FaultyProxy proxy(server.url());
    serviceAt(proxy.url());
    auto s = registered();
    newDrop(*s, "Notes", 2);
    ASSERT_FALSE(s->btnAddMessage("Alice", "kept").refusal);
    ASSERT_TRUE(s->openDrop(0).shown);

    struct Case {
        std::string name, method, path, reply, text;
        std::function<std::optional<TMPRefusal>(TMPSession&, std::string&)> act; // sets the outcome's text
    };
    const std::vector<Case> cases = {
        {"post", "PUT", "/MosspostAPI/Message",
         R"({"code":403,"message":"Message","errorMsg":"the drop is full"})",
         R"(The service did not store the message: the drop is full (reply code "403"))",
         [](TMPSession& _s, std::string& _text) {
             TMPPostOutcome o = _s.btnAddMessage("Alice", "my words");
             EXPECT_TRUE(o.sent);
             EXPECT_FALSE(o.reload);
             _text = o.message;
             return o.refusal;
         }},
        {"read", "GET", "/MosspostAPI/Drop", R"({"code":"x7","mosspostData":{}})",
         R"(The service did not return the drop's messages (reply code "x7"))",
         [](TMPSession& _s, std::string& _text) {
             TMPMessagesOutcome o = _s.openDrop(0);
             EXPECT_FALSE(o.shown);
             EXPECT_FALSE(o.page);
             _text = o.message;
             return o.refusal;
         }},
        {"search", "GET", "/MosspostAPI/DropSearch",
         R"({"code":500,"message":"DropSearch","drops":[{"dropID":"X","alias":"Notes"}]})",
         R"(The service did not answer the search: DropSearch (reply code "500"))",
         [](TMPSession& _s, std::string& _text) {
             TMPSearchOutcome o = _s.btnSearch(0, "Notes");
             EXPECT_TRUE(_s.DropSearchResult().empty());
             _text = o.message;
             return o.refusal;
         }},
        {"a long reason is cut short", "PUT", "/MosspostAPI/Message",
         R"({"code":200,"errorMsg":")" + std::string(300, 'z') + R"("})",
         "The service did not store the message: " + std::string(200, 'z') + R"(... (reply code "200"))",
         [](TMPSession& _s, std::string& _text) {
             TMPPostOutcome o = _s.btnAddMessage("Alice", "my words");
             _text = o.message;
             return o.refusal;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = slurp(home.mpd("drops.json"));
        proxy.setFault(answer(c.method, c.path, 200, c.reply));
        std::string text;
        std::optional<TMPRefusal> refused = c.act(*s, text);
        proxy.setFault(nullptr);
        ASSERT_TRUE(refused);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(refused->text, c.text);
        EXPECT_EQ(slurp(home.mpd("drops.json")), before);
        EXPECT_EQ(s->currentDrop(), s->curDropList().front().get());
    }
    // The command-line client gets the same refusal from its send.
    proxy.setFault(answer("PUT", "/MosspostAPI/Message", 200, R"({"code":200})"));
    std::optional<TMPRefusal> sent = s->sendMessage("Alice", "my words");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->code, "200");
    EXPECT_EQ(sent->reason, "");
}

// --- new drop, share, import ---

TEST_F(SessionTest, NewDropsAndTheSharePage) {
    auto s = registered();
    EXPECT_EQ(s->btnNewDrop("", 30, 100, 2).message, MPText::kNoAlias);
    struct Case {
        std::string alias;
        std::int32_t type;
        bool comKey, inviteEnabled, coordinates;
    };
    const std::vector<Case> cases = {
        {"Board", 0, false, false, true},
        {"Private", 3, false, true, false},
        {"Secure", 4, true, true, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        TMosspostBean& d = newDrop(*s, c.alias, c.type);
        EXPECT_EQ(!d.comKey().empty(), c.comKey) << c.alias;
        TMPShareOutcome share = s->cbDropSelectChange(i);
        EXPECT_EQ(share.inviteEnabled, c.inviteEnabled) << c.alias;
        EXPECT_EQ(!share.exportText.empty(), c.coordinates) << c.alias;
        EXPECT_EQ(share.message, "") << c.alias;
    }
    EXPECT_EQ(storedAliases(), (std::vector<std::string>{"Board", "Private", "Secure"}));

    TMPShareOutcome tab = s->prepareShareTab(std::nullopt);
    EXPECT_EQ(tab.aliases, (std::vector<std::string>{"Board", "Private", "Secure"}));
    EXPECT_EQ(tab.chosen, 0u);
    ASSERT_TRUE(TDropCoordinates::read(tab.exportText).drop);
    EXPECT_EQ(TDropCoordinates::read(tab.exportText).drop->alias(), "Board");
    EXPECT_EQ(s->prepareShareTab(7).chosen, 0u);

    TMPShareOutcome invite = s->btnCreateInvite(2, "door", 2, 30);
    TCoordinates coords = TDropCoordinates::read(invite.exportText);
    ASSERT_TRUE(coords.invite) << invite.message;
    auto accepted = peerApi.acceptInvite(peer, coords.invite->invID(), "door");
    EXPECT_EQ(accepted.code(), 200);
    EXPECT_EQ(accepted.body["comKey"], s->curDropList()[2]->comKey());

    // A secure drop whose key cannot be made is not added, and the current drop stays a listed one.
    s->setCurrentDrop(1);
    s->clientConfig()->setRXApiHost(server.url() + "/noSuchAPI");
    EXPECT_THROW(s->btnNewDrop("Unkeyed", 30, 100, 4), EMPException);
    EXPECT_EQ(s->currentDrop(), s->curDropList()[1].get());
    EXPECT_EQ(storedAliases(), (std::vector<std::string>{"Board", "Private", "Secure"}));
}

TEST_F(SessionTest, ImportFollowsTheImportPageRules) {
    auto s = registered();
    newDrop(*s, "Mine", 2);
    TMosspostBean* mine = s->currentDrop();

    std::string boardID = peerApi.newDrop(peer, 0, "Peer board");
    TMosspostBean board(boardID, "Peer board", 0, 0, 30, 100, "", "");
    std::string boardCoords = TDropCoordinates::write(board);
    std::string privateID = peerApi.newDrop(peer, 3, "Peer room");
    auto inv = peerApi.createInvite(peer, privateID, "door", "", 24, 2);
    std::string inviteCoords = TDropCoordinates::write(TInviteBean(inv.body["invID"].get<int>()));
    TMosspostBean fake("X", "my invID list", 0, 0, 30, 100, "", "");

    struct Case {
        std::string name, text;
        std::deque<std::string> answers;
        std::string message;
        std::optional<TMPPage> page;
        std::vector<std::string> list;
        bool passwordAsked;
    };
    const std::vector<std::string> one = {"Mine"}, two = {"Mine", "Peer board"};
    const std::vector<std::string> three = {"Mine", "Peer board", "Peer room"};
    const std::vector<Case> cases = {
        {"hello world", "hello world", {}, MPText::kInvalidImport, std::nullopt, one, false},
        {"JSON array", base64Of("[1,2]"), {}, MPText::kInvalidImport, std::nullopt, one, false},
        {"null", base64Of("null"), {}, "", std::nullopt, one, false},
        {"nothing", "!!", {}, "", std::nullopt, one, false},
        {"alias with invID",
         TDropCoordinates::write(fake),
         {""},
         MPText::kErrorImportingInvite,
         std::nullopt,
         one,
         true},
        {"public drop", boardCoords, {}, "", TMPPage::tabDrops, two, false},
        {"public drop again", boardCoords, {}, MPText::kDuplicateDrop, TMPPage::tabDrops, two, false},
        {"invite, wrong password",
         inviteCoords,
         {"window"},
         MPText::kErrorImportingInvite,
         std::nullopt,
         two,
         true},
        {"invite", inviteCoords, {"door"}, "", TMPPage::tabDrops, three, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TMPSession::memoImportChange(c.text).passwordEnabled, c.passwordAsked);
        ScriptedPrompt prompt(c.answers);
        TMPImportOutcome o = s->btnImportDrop(c.text, prompt);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.page, c.page);
        EXPECT_EQ(!o.reason.empty(), c.message == MPText::kInvalidImport);
        EXPECT_EQ(prompt.asked.size(), c.passwordAsked ? 1u : 0u);
        EXPECT_EQ(aliasesOf(s->curDropList()), c.list);
        EXPECT_EQ(storedAliases(), c.list);
        EXPECT_EQ(s->currentDrop(), mine); // a refused record is never left current
    }
    TMosspostBean& room = *s->curDropList()[2];
    EXPECT_EQ(room.typeName(), "PRIVATE DROP");
    EXPECT_EQ(room.role(), 2);
    EXPECT_TRUE(room.permiss().canAddMessages());
    EXPECT_FALSE(TMPSession::memoImportChange("").importEnabled);

    // A cancelled password is no invalid data: the refusal reaches the caller.
    ScriptedPrompt silent;
    EXPECT_THROW(s->btnImportDrop(inviteCoords, silent), EMPException);
}

TEST_F(SessionTest, SearchImportsACopyAndANewSearchLeavesItIntact) {
    peerApi.newDrop(peer, 0, "Garden club");
    peerApi.newDrop(peer, 1, "Garden news");
    auto s = registered();

    struct Case {
        std::int32_t typeIndex;
        std::vector<std::string> found;
    };
    for (const Case& c :
         std::vector<Case>{{0, {"Garden club", "Garden news"}}, {1, {"Garden club"}}, {2, {"Garden news"}}}) {
        EXPECT_FALSE(s->btnSearch(c.typeIndex, "Garden").refusal);
        std::vector<std::string> got = aliasesOf(s->DropSearchResult());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.found) << c.typeIndex;
    }
    const TMosspostBean* row = s->DropSearchResult().front().get();
    TMPImportOutcome first = s->lbSearchResultImportBtn(row);
    EXPECT_EQ(first.message, "");
    EXPECT_EQ(first.page, TMPPage::tabDrops);
    ASSERT_TRUE(first.drop);
    EXPECT_NE(first.drop, row);
    EXPECT_EQ(s->lbSearchResultImportBtn(row).message, MPText::kDuplicateDrop);
    EXPECT_EQ(s->lbSearchResultImportBtn(nullptr).message, MPText::kErrorImportingSearch);
    EXPECT_EQ(s->lbSearchResultImportBtn(first.drop).message, MPText::kErrorImportingSearch); // not a result

    s->btnSearch(0, "nothing like it");
    EXPECT_TRUE(s->DropSearchResult().empty());
    EXPECT_EQ(aliasesOf(s->curDropList()), std::vector<std::string>{"Garden news"});
    EXPECT_EQ(storedAliases(), std::vector<std::string>{"Garden news"});
}

// --- delete and settings ---

TEST_F(SessionTest, DeleteAtTheServiceOnlyAsOwner) {
    std::string peerBoard = peerApi.newDrop(peer, 0, "Peer board");
    auto s = registered();
    TMosspostBean& own = newDrop(*s, "Own board", 0);
    std::string ownID = own.dropID();
    ScriptedPrompt none;
    ASSERT_TRUE(
        s->btnImportDrop(
             TDropCoordinates::write(TMosspostBean(peerBoard, "Peer board", 0, 0, 30, 100, "", "")), none)
            .drop);

    struct Case {
        std::string alias, text;
        std::int32_t tag;
        std::string dropID;
        int statusAtService; // GET Drop for the peer afterwards
    };
    for (const Case& c : std::vector<Case>{{"Peer board", MPText::kLocalDelete, 2, peerBoard, 200},
                                           {"Own board", MPText::kOwnerDelete, 1, ownID, 404}}) {
        SCOPED_TRACE(c.alias);
        auto list = aliasesOf(s->curDropList());
        s->setCurrentDrop(static_cast<size_t>(std::find(list.begin(), list.end(), c.alias) - list.begin()));
        TMPDeleteQuestion q = s->prepareDeleteTab();
        EXPECT_EQ(q.text, c.text);
        ASSERT_EQ(q.tag, c.tag);
        TMPDeleteOutcome o = s->btnDeleteDropExecute(q.tag);
        EXPECT_EQ(o.page, TMPPage::tabDrops);
        EXPECT_FALSE(o.reload.failure) << o.reload.failure.text();
        auto after = aliasesOf(s->curDropList());
        EXPECT_EQ(std::count(after.begin(), after.end(), c.alias), 0);
        EXPECT_EQ(storedAliases(), after);
        EXPECT_EQ(peerApi.getDrop(peer, c.dropID, 0).status, c.statusAtService);
    }
    EXPECT_TRUE(s->curDropList().empty());
    EXPECT_EQ(s->currentDrop(), nullptr);
    EXPECT_THROW(s->prepareDeleteTab(), EMPException);
}

TEST_F(SessionTest, SettingsSequencesAcrossRestarts) {
    {
        auto s = registered();
        newDrop(*s, "Notes", 3);
    }
    auto key = [&] { return slurp(home.mpd("keystore/local.rx")); };
    struct Step {
        std::string name;
        bool crypt, protect;
        std::string p1, p2;
        bool edited;
        std::string message;
        TMPPage pageAfterRestart;
        std::string unlockWith; // for the password page after the restart
        bool keyFile;
        bool sameKey; // the key file is as it was before the step
    };
    const std::vector<Step> steps = {
        {"differing passwords store nothing", true, true, "a", "b", true, MPText::kPasswordsDiffer,
         TMPPage::tabDrops, "", false, true},
        {"protection without a password stores nothing", false, true, "", "", false,
         MPText::kProtectNeedsPassword, TMPPage::tabDrops, "", false, true},
        {"protection with emptied fields stores nothing", true, true, "", "", true,
         MPText::kProtectNeedsPassword, TMPPage::tabDrops, "", false, true},
        {"plain to encrypted", true, false, "", "", false, "", TMPPage::tabDrops, "", true, false},
        {"protect an unprotected key, fields untouched: refused", true, true, "", "", false,
         MPText::kProtectNeedsPassword, TMPPage::tabDrops, "", true, true},
        {"set a password with encryption unticked: stays encrypted", false, true, "first", "first", true, "",
         TMPPage::TabCredentials, "first", true, false},
        {"save again without typing", true, true, "", "", false, "", TMPPage::TabCredentials, "first", true,
         true},
        {"untick encryption, fields untouched: the protected key stays", false, true, "", "", false, "",
         TMPPage::TabCredentials, "first", true, true},
        {"emptied fields would unprotect the key: refused", true, true, "", "", true,
         MPText::kPasswordEmptied, TMPPage::TabCredentials, "first", true, true},
        {"change the password", true, true, "second", "second", true, "", TMPPage::TabCredentials, "second",
         true, false},
        {"back to plain", false, false, "", "", false, "", TMPPage::tabDrops, "", false, false},
    };
    std::string unlock;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        std::string keyBefore = key();
        {
            TMPSession s;
            if (!unlock.empty()) {
                ASSERT_EQ(s.btnEnterPassword(unlock).page, TMPPage::tabDrops);
            } else {
                ASSERT_EQ(s.startUp().page, TMPPage::tabDrops);
            }
            TMPConfigTab tab = s.prepareConfigTab();
            EXPECT_EQ(tab.passwordProtect, !unlock.empty());
            TMPConfigForm form{tab.nick, tab.mosspostHost, tab.rxApiHost, st.crypt, st.protect, st.p1,
                               st.p2,    st.edited};
            TMPOutcome o = s.btnSaveConfig(form);
            EXPECT_EQ(o.message, st.message);
        }
        EXPECT_EQ(fs::exists(home.mpd("keystore/local.rx")), st.keyFile);
        EXPECT_EQ(key() == keyBefore, st.sameKey);

        TMPSession s;
        TMPStartUpOutcome start = s.startUp();
        ASSERT_EQ(start.page, st.pageAfterRestart);
        if (!st.unlockWith.empty()) {
            if (!unlock.empty() && unlock != st.unlockWith) {
                EXPECT_EQ(s.btnEnterPassword(unlock).message, MPText::kPasswordIncorrect);
            }
            ASSERT_EQ(s.btnEnterPassword(st.unlockWith).page, TMPPage::tabDrops);
        }
        EXPECT_EQ(aliasesOf(s.curDropList()), std::vector<std::string>{"Notes"});
        unlock = st.unlockWith;
    }
    EXPECT_TRUE(fs::exists(home.mpd("drops.json")));
    EXPECT_FALSE(fs::exists(home.mpd("drops.rxf")));
}

TEST_F(SessionTest, SettingsSavedBeforeTheListIsReadKeepTheStoredDrops) {
    {
        auto s = registered();
        newDrop(*s, "Notes", 2);
    }
    {
        // A session that never showed the drop list, as the command-line settings command runs it.
        TMPSession s;
        TMPConfigTab tab = s.prepareConfigTab();
        EXPECT_EQ(
            s.btnSaveConfig({tab.nick, tab.mosspostHost, tab.rxApiHost, true, true, "pw", "pw", true}).page,
            TMPPage::tabDrops);
    }
    TMPSession s;
    ASSERT_EQ(s.btnEnterPassword("pw").page, TMPPage::tabDrops);
    EXPECT_EQ(aliasesOf(s.curDropList()), std::vector<std::string>{"Notes"});
}

TEST_F(SessionTest, UnsavedNickAndStyleAreGoneAfterARestart) {
    {
        auto s = registered();
        TMPConfigTab tab = s->prepareConfigTab();
        EXPECT_EQ(tab.nick, "Alice");
        EXPECT_FALSE(tab.cryptLocalFiles);
        EXPECT_FALSE(tab.passwordProtect);
        EXPECT_EQ(
            s->btnSaveConfig({"", tab.mosspostHost, tab.rxApiHost, false, false, "", "", false}).message,
            MPText::kFillAllFields);
        s->cbStyleChange(1);
        EXPECT_EQ(s->clientConfig()->UIStyle(), 1);
    }
    TMPSession s;
    EXPECT_EQ(s.clientConfig()->UIStyle(), 0);
    EXPECT_EQ(s.prepareConfigTab().nick, "Alice");
}

} // namespace
