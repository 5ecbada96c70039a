// Secure messages are decrypted once per run: counted as Decrypt calls at a front before the real server,
// which can also change a message's cipher in a reply or refuse Decrypt calls.
#include "mpSession.h"

#include "FaultyProxy.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "TestStore.h"
#include "mpTextFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>

using mosspost::test::ServerProcess;
using mosspost::test::TestStore;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class CipherFront {
public:
    explicit CipherFront(int _targetPort) : fProxy("http://127.0.0.1:" + std::to_string(_targetPort)) {
        fProxy.setFault([this](const httplib::Request& _r, httplib::Response& _out, const Forward& _pass) {
            answer(_r, _out, _pass);
        });
    }

    std::string url(const char* _base) { return fProxy.url() + _base; }
    int decrypts() {
        std::lock_guard lock(fMutex);
        return fDecrypts;
    }
    // Decrypt calls are answered 400, as for a cipher that does not decrypt.
    void refuseDecrypts(bool _on) {
        std::lock_guard lock(fMutex);
        fRefuse = _on;
    }
    // Drop replies carry the cipher of message _from in message _to.
    void copyCipher(int _from, int _to) {
        std::lock_guard lock(fMutex);
        fCopy = {_from, _to};
    }
    void stopCopying() {
        std::lock_guard lock(fMutex);
        fCopy.reset();
    }

private:
    void answer(const httplib::Request& _r, httplib::Response& _out, const Forward& _pass) {
        const bool decrypt = _r.path.ends_with("/rxAPI/Decrypt");
        {
            std::lock_guard lock(fMutex);
            fDecrypts += decrypt;
            if (decrypt && fRefuse) {
                _out.status = 400;
                _out.set_content(R"({"code":400,"message":"Decrypt","errorMsg":"no cipher"})",
                                 "application/json");
                return;
            }
        }
        _pass(_out);
        if (_r.method == "GET" && _r.path.ends_with("/Drop"))
            _out.set_content(tamper(_out.body), _out.get_header_value("Content-Type"));
    }
    std::string tamper(const std::string& _body) {
        std::lock_guard lock(fMutex);
        if (!fCopy)
            return _body;
        json doc = json::parse(_body);
        json& messages = doc["mosspostData"]["messages"];
        std::string cipher;
        for (const json& m : messages)
            if (m["msgID"] == fCopy->first)
                cipher = m["message"];
        for (json& m : messages)
            if (m["msgID"] == fCopy->second)
                m["message"] = cipher;
        return doc.dump();
    }

    std::mutex fMutex;
    int fDecrypts = 0;
    bool fRefuse = false;
    std::optional<std::pair<int, int>> fCopy;
    FaultyProxy fProxy; // last: stopped before what its fault uses
};

std::vector<std::string> textsOf(const TMessageList& _list) {
    std::vector<std::string> texts;
    for (const auto& m : _list)
        texts.push_back(m->message());
    return texts;
}

class DecryptOnceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home.mpd());
        TClientConfig c;
        c.setMosspostApiHost(front.url("/MosspostAPI"));
        c.setRXApiHost(front.url("/rxAPI"));
        TTextFile::writeLines(home.mpd("config.json"), {c.getAsJSONString()});
        s = std::make_unique<TMPSession>();
        s->startUp();
        ASSERT_EQ(s->btnRegister("Laptop", "Alice").page, TMPPage::tabDrops);
        ASSERT_TRUE(s->btnNewDrop("Secret", 30, 100, 4).drop);
        s->setCurrentDrop(0);
        for (const char* text : {"one", "two", "three"})
            ASSERT_FALSE(s->sendMessage("Alice", text));
    }
    // Decrypt calls a read of the open drop makes, and what it shows.
    std::pair<int, std::vector<std::string>> read() {
        const int before = front.decrypts();
        TMPMessagesOutcome o = s->loadMessages();
        EXPECT_TRUE(o.shown);
        return {front.decrypts() - before, textsOf(o.messages)};
    }

    TestStore store{TestStore::Kind::Sqlite};
    ServerProcess server{{"--listen", "127.0.0.1:0", "--http", "--db", store.url()}};
    CipherFront front{server.port()};
    ScopedDataHome home;
    std::unique_ptr<TMPSession> s;
};

const std::vector<std::string> kTexts{"one", "two", "three"};

} // namespace

TEST_F(DecryptOnceTest, SecondReadDecryptsNothingAndANewMessageOnlyItself) {
    auto [first, texts] = read();
    EXPECT_EQ(first, 6); // text and attachment of three messages
    EXPECT_EQ(texts, kTexts);
    auto [second, again] = read();
    EXPECT_EQ(second, 0);
    EXPECT_EQ(again, kTexts);

    ASSERT_FALSE(s->sendMessage("Alice", "four"));
    const int afterPost = front.decrypts();
    auto [third, withNew] = read();
    EXPECT_EQ(front.decrypts() - afterPost, third);
    EXPECT_EQ(third, 2);
    EXPECT_EQ(withNew.back(), "four");
}

TEST_F(DecryptOnceTest, AChangedCipherOrKeyIsDecryptedAgain) {
    ASSERT_EQ(read().second, kTexts);
    TMessageList shown = s->api().getDrop(*s->currentDrop(), 25);
    const int firstID = shown[0]->msgID(), thirdID = shown[2]->msgID();

    front.copyCipher(firstID, thirdID);
    auto [calls, changed] = read();
    EXPECT_EQ(calls, 2); // only the changed message, its text and attachment
    EXPECT_EQ(changed, (std::vector<std::string>{"one", "two", "one"}));

    front.stopCopying();
    ASSERT_TRUE(s->btnNewDrop("Other", 30, 100, 4).drop);
    s->setCurrentDrop(0);
    TMosspostBean& drop = *s->currentDrop();
    const std::string key = drop.comKey();
    drop.setComKey(s->curDropList()[1]->comKey());
    auto [underOtherKey, unreadable] = read();
    EXPECT_EQ(underOtherKey, 6);
    EXPECT_EQ(unreadable[0], TMessageBean::kUndecryptable);
    drop.setComKey(key);
    EXPECT_EQ(read().first, 0);
}

TEST_F(DecryptOnceTest, AMessageThatFailedIsTriedAgain) {
    front.refuseDecrypts(true);
    auto [refused, unreadable] = read();
    EXPECT_EQ(refused, 6);
    EXPECT_EQ(unreadable, std::vector<std::string>(3, TMessageBean::kUndecryptable));
    EXPECT_EQ(s->api().plainCache().size(), 0u);
    front.refuseDecrypts(false);
    auto [retried, texts] = read();
    EXPECT_EQ(retried, 6);
    EXPECT_EQ(texts, kTexts);
}

TEST_F(DecryptOnceTest, RemovingTheDropForgetsItsTexts) {
    read();
    EXPECT_EQ(s->api().plainCache().size(), 3u);
    ASSERT_EQ(s->btnDeleteDropExecute(1).page, TMPPage::tabDrops);
    EXPECT_EQ(s->api().plainCache().size(), 0u);
}
