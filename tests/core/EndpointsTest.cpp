/*
 * Tests TMosspostAPI against a local HTTP server. Each Fixture starts a LoopbackServer that
 * answers every request with the fixture's current status and reply. It also builds an API for the
 * /MosspostAPI path whose client id and token go out as headers. Tests change reply between calls
 * to drive the drop, message, invite, search and login endpoints, then inspect the last recorded
 * request. RawPeer captures the raw request bytes where the exact spelling of a header matters.
 */
#include "LoopbackServer.h"
#include "MosspostAPI.h"
#include "RawPeer.h"
#include "mpExceptions.h"

#include <gtest/gtest.h>

namespace {

// Members initialize in declaration order, so reply and status exist before the handler can read
// them through this, and srv exists before api asks it for its URL.
struct Fixture {
    // Code 201 is what the create and add endpoints need to report success.
    std::string reply = R"({"code":201})";
    int status = 200;
    LoopbackServer srv{[this](const RecordedRequest&, httplib::Response& res) {
        res.status = status;
        res.set_content(reply, "application/json");
    }};
    TMosspostAPI api{srv.url("/MosspostAPI")};
    // The first and last values reappear as the client_id and dsToken headers; the token holds a
    // space to show it is sent unchanged.
    Fixture() { api.SetDropClient(std::make_shared<TMosspostClient>("c-17", "Alpha", "key", "tok en")); }
};

// Builds a getDrop reply whose code is a JSON string and whose messages array text is pasted in
// verbatim; the values differ from those the tests start their drops with, so a refresh is
// visible.
std::string dropData(const std::string& messages, const std::string& code = "200") {
    return R"({"code":")" + code +
           R"(","mosspostData":{"dropID":"D","alias":"New alias","type":1,"role":2,"ttl":14,"maxMsg":50,)"
           R"("latestMsgDate":"2024-05-02","latestMsgTime":"08:09:10","messages":)" +
           messages + "}}";
}

} // namespace

TEST(DropEndpoints, CreateSendsOrderedBodyAndNeedsCode201) {
    Fixture f;
    // The alias holds a quote and a backslash, which must be escaped in the request body.
    auto d = f.api.createDrop("ID-1", "say \"hi\" \\ there", 4, 30, 100, "", "");
    ASSERT_TRUE(d);
    // A created drop gets role 3, zero messages, and becomes the current drop.
    EXPECT_EQ(d->role(), 3);
    EXPECT_EQ(d->MsgCount(), 0);
    EXPECT_EQ(f.api.currentDrop(), d.get());
    auto r = f.srv.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/MosspostAPI/Drop");
    EXPECT_EQ(r.header("client_id"), "c-17");
    EXPECT_EQ(r.header("dsToken"), "tok en");
    // The body carries exactly these five keys in this order; the two empty date arguments do not
    // appear in it.
    EXPECT_EQ(r.body, R"({"dropID":"ID-1","alias":"say \"hi\" \\ there","type":4,"ttl":30,"maxMsg":100})");

    f.reply = R"({"code":200})";
    // Code 200 is not success for creation: nothing is returned and the current drop stays the
    // earlier one.
    EXPECT_FALSE(f.api.createDrop("ID-2", "x", 0, 30, 100, "", ""));
    EXPECT_EQ(f.api.currentDrop(), d.get());
}

TEST(DropEndpoints, GetReadsDataAndMessagesInReplyOrder) {
    Fixture f;
    f.reply = dropData(
        R"([{"msgID":1,"author":"a","message":"{x}|[y]","msgDate":"2024-05-01","msgTime":"10:00:00"},)"
        R"({"msgID":2,"author":"b","message":"\"q\", z"},{"msgID":3,"message":""}])");
    TMosspostBean d("D", "old", 0, 0, 0, 0, "", "");
    auto msgs = f.api.getDrop(d, 25);
    EXPECT_EQ(f.srv.last().query, "dropid=D&msgmax=25");
    ASSERT_EQ(msgs.size(), 3u);
    // Message text with JSON-like characters stays verbatim, and a message holding only msgID
    // still parses.
    EXPECT_EQ(msgs[0]->message(), "{x}|[y]");
    EXPECT_EQ(msgs[1]->message(), "\"q\", z");
    EXPECT_EQ(msgs[2]->msgID(), 3);
    // After messages were fetched the count equals the number returned, and the other drop fields
    // are taken from the reply.
    EXPECT_EQ(d.MsgCount(), 3);
    EXPECT_EQ(d.alias(), "New alias");
    EXPECT_EQ(d.droptype(), 1);
    EXPECT_EQ(d.role(), 2);
    EXPECT_EQ(d.ttl(), 14);
    EXPECT_EQ(d.maxMsg(), 50);
    EXPECT_EQ(d.latestMsgTime(), "08:09:10");
    EXPECT_EQ(f.api.currentDrop(), &d);
}

TEST(DropEndpoints, RefreshWithoutMessagesKeepsTheCountAndSeesNewOnes) {
    Fixture f;
    f.reply = dropData("[]");
    TMosspostBean seen("D", "", 0, 0, 0, 0, "", "");
    seen.setMsgCount(4);
    // msgmax 0 asks for no messages, so the known count 4 is kept while the drop's other fields
    // still refresh.
    EXPECT_TRUE(f.api.getDrop(seen, 0).empty());
    EXPECT_EQ(f.srv.last().query, "dropid=D&msgmax=0");
    EXPECT_EQ(seen.MsgCount(), 4);
    EXPECT_EQ(seen.alias(), "New alias");

    // First seen empty, now holding messages: the refresh must be able to show them as new.
    TMosspostBean firstEmpty("D", "", 0, 0, 0, 0, "", "");
    // msgmax -1 is passed through unchanged; with a latest message date in the reply and no count
    // known, the count becomes 1 so that hasNewMsg can report it.
    f.api.getDrop(firstEmpty, -1);
    EXPECT_EQ(f.srv.last().query, "dropid=D&msgmax=-1");
    EXPECT_EQ(firstEmpty.MsgCount(), 1);
    EXPECT_TRUE(firstEmpty.hasNewMsg());

    f.reply = R"({"code":200,"mosspostData":{"alias":"a","type":1,"role":2,"ttl":14,"maxMsg":50,)"
              R"("latestMsgDate":"NULL","latestMsgTime":"NULL","messages":[]}})";
    TMosspostBean empty("D", "", 0, 0, 0, 0, "", "");
    f.api.getDrop(empty, 0);
    // With the latest date NULL there are no messages, so the count stays 0.
    EXPECT_EQ(empty.MsgCount(), 0);

    TMosspostBean read("D", "", 0, 0, 0, 0, "", "");
    read.setMsgCount(2);
    f.api.getDrop(read, 25);
    // Messages were asked for (25) and none came, so the count drops to the number returned, 0.
    EXPECT_EQ(read.MsgCount(), 0);
}

TEST(DropEndpoints, GetWithOtherCodeOrBrokenReplyLeavesOrFails) {
    Fixture f;
    // A code of 500 in the body, even with HTTP status 200, returns nothing and leaves every field
    // of the drop as it was.
    f.reply = dropData("[]", "500");
    TMosspostBean d("D", "old", 3, 1, 10, 5, "", "");
    EXPECT_TRUE(f.api.getDrop(d, 25).empty());
    EXPECT_EQ(d.alias(), "old");
    EXPECT_EQ(d.droptype(), 3);
    EXPECT_EQ(d.role(), 1);

    // Missing mosspostData, a message that is not an object, messages that are not an array, and a
    // ttl of the wrong type each throw EMPInvalidReply.
    for (std::string bad : {std::string(R"({"code":200})"), dropData(R"([1])"), dropData(R"({"a":1})"),
                            std::string(R"({"code":200,"mosspostData":{"ttl":"x"}})")}) {
        f.reply = bad;
        EXPECT_THROW(f.api.getDrop(d, 25), EMPInvalidReply) << bad;
    }
    // An HTTP 404 status becomes EMPAPI404NotFound.
    f.status = 404;
    f.reply = R"({"code":404,"message":"Drop","errorMsg":"no such drop"})";
    TMosspostBean gone("G", "", 0, 0, 0, 0, "", "");
    EXPECT_THROW(f.api.getDrop(gone, 25), EMPAPI404NotFound);
    EXPECT_EQ(f.api.currentDrop(), &gone); // set before the request went out
}

// Every member is judged before the drop changes: a reply beyond the server's own limits changes nothing.
TEST(DropEndpoints, AReplyBeyondTheServersLimitsIsRefusedWholeAndChangesNothing) {
    Fixture f;
    const std::string message =
        R"({"msgID":1,"author":"a","message":"m","msgDate":"2024-05-01","msgTime":"10:00:00"})";
    // with replaces the first occurrence of from in a dropData reply, so each case breaks exactly
    // one field; messages default to an empty array.
    auto with = [&](const std::string& from, const std::string& to, const std::string& messages = "[]") {
        std::string reply = dropData(messages);
        reply.replace(reply.find(from), from.size(), to);
        return reply;
    };
    struct Case {
        std::string reply, says;
    };
    // Limits covered: the alias is checked against a 400-byte cap before its 1 to 100 characters
    // are counted, so the 2 MiB alias hits the byte cap. Also covered are type 0 to 4, role 0 to
    // 3, ttl 1 to 365 and maxMsg 1 to 1000, no more messages than msgmax, author up to 1024 bytes,
    // message up to 65536 bytes, and a real message date.
    const Case cases[] = {
        {with("\"New alias\"", "\"" + std::string(2 * 1024 * 1024, 'E') + "\""),
         "\"alias\" is longer than 400 bytes"},
        {with("\"New alias\"", "\"" + std::string(101, 'E') + "\""), "\"alias\" is not 1 to 100 characters"},
        {with("\"New alias\"", "\"\""), "\"alias\" is not 1 to 100 characters"},
        {with("\"2024-05-02\"", "\"not-a-date\""), "\"latestMsgDate\" and \"latestMsgTime\" are no date"},
        {with("\"08:09:10\"", "\"25:00:00\""), "\"latestMsgDate\" and \"latestMsgTime\" are no date"},
        {with("\"type\":1", "\"type\":9"), "\"type\" is not between 0 and 4"},
        {with("\"role\":2", "\"role\":-1"), "\"role\" is not between 0 and 3"},
        {with("\"ttl\":14", "\"ttl\":0"), "\"ttl\" is not between 1 and 365"},
        {with("\"maxMsg\":50", "\"maxMsg\":100000"), "\"maxMsg\" is not between 1 and 1000"},
        {with("\"code\":\"200\"", "\"code\":\"c0ffee5ecret\""), "\"code\" is no reply code"},
        {dropData("[" + message + "," + message + "]"), "the reply holds 2 messages, 1 were asked for"},
        {dropData(R"([{"author":")" + std::string(1025, 'a') + "\"}]"),
         "\"author\" is longer than 1024 bytes in message 1"},
        {dropData(R"([{"message":")" + std::string(64 * 1024 + 1, 'a') + "\"}]"),
         "\"message\" is longer than 65536 bytes"},
        {dropData(R"([{"msgDate":"2024-02-30","msgTime":"10:00:00"}])"),
         "\"msgDate\" and \"msgTime\" are no date and time in message 1"},
    };
    for (const Case& c : cases) {
        // The drop starts with distinct values and count 2, so any partial write would show in its
        // JSON.
        TMosspostBean d("D", "old", 3, 1, 10, 5, "2024-01-01", "01:02:03");
        d.setMsgCount(2);
        const std::string before = d.getAsJSONString();
        f.reply = c.reply;
        try {
            f.api.getDrop(d, 1);
            ADD_FAILURE() << c.says;
        } catch (const EMPInvalidReply& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // The error stays under 400 characters even for a 2 MiB value, so the offending value
            // is not echoed whole.
            EXPECT_LT(std::string(e.what()).size(), 400u);
        }
        EXPECT_EQ(d.getAsJSONString(), before) << c.says;
    }
    // The bounds themselves are accepted.
    f.reply = with("\"New alias\"", "\"" + std::string(100, 'E') + "\"", "[" + message + "]");
    // Exactly 100 characters, and one message when msgmax is 1, sit on the limits and pass.
    TMosspostBean d("D", "old", 3, 1, 10, 5, "", "");
    EXPECT_EQ(f.api.getDrop(d, 1).size(), 1u);
    EXPECT_EQ(d.alias(), std::string(100, 'E'));
}

TEST(DropEndpoints, DeletionCheckAndDelete) {
    Fixture f;
    TMosspostBean d("D-9", "", 0, 3, 0, 0, "", "");
    // Code 202, as a number or as a string, means deletion is allowed; 200 does not.
    for (auto [reply, expected] :
         {std::pair{R"({"code":202})", true}, {R"({"code":"202"})", true}, {R"({"code":"200"})", false}}) {
        f.reply = reply;
        EXPECT_EQ(f.api.canDeleteDrop(d), expected) << reply;
    }
    // Both calls use DELETE, and the action key tells a check from a real deletion.
    EXPECT_EQ(f.srv.last().method, "DELETE");
    EXPECT_EQ(f.srv.last().body, R"({"dropID":"D-9","action":"CHECK"})");
    // An empty reply body must not make deleteDrop throw.
    f.reply = "";
    f.api.deleteDrop(d);
    EXPECT_EQ(f.srv.last().body, R"({"dropID":"D-9","action":"DELETE"})");
}

TEST(MessageEndpoints, AddMessageEscapesAndNeedsCode201) {
    Fixture f;
    TMosspostBean d("D", "", 0, 3, 0, 0, "", "");
    // AddMessage posts to the current drop, so it is set first.
    f.api.setCurrentDrop(&d);
    EXPECT_TRUE(f.api.AddMessage("ann", "a \"quote\" and \\ back\nslash \xC3\xBC", "", ""));
    auto r = f.srv.last();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, "/MosspostAPI/Message");
    EXPECT_EQ(r.body,
              "{\"dropID\":\"D\",\"author\":\"ann\",\"message\":\"a \\\"quote\\\" and \\\\ back\\nslash "
              "\xC3\xBC\",\"msgBlobType\":\"\",\"msgBlob\":\"\"}");
    f.reply = R"({"code":200})";
    // As with creation, only code 201 counts as success.
    EXPECT_FALSE(f.api.AddMessage("ann", "x", "", ""));
}

TEST(InviteEndpoints, CreateAndAccept) {
    Fixture f;
    TMosspostBean d("D", "", 3, 3, 0, 0, "", "");
    f.reply = R"({"code":"201","invID":42})";
    auto inv = f.api.CreateInvite(d, "p\"w", 2, 120);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->invID(), 42);
    // comKey goes out empty because this drop has none set; pass is escaped like any other string.
    EXPECT_EQ(f.srv.last().body, R"({"dropID":"D","pass":"p\"w","comKey":"","valid":120,"role":2})");
    EXPECT_EQ(f.api.currentDrop(), &d);
    f.reply = R"({"code":201})";
    // A 201 without invID is an invalid reply rather than a plain failure.
    EXPECT_THROW(f.api.CreateInvite(d, "p", 2, 120), EMPInvalidReply);
    f.reply = R"({"code":403,"message":"Invite","errorMsg":"no"})";
    // A refusal code returns an empty result instead of throwing.
    EXPECT_FALSE(f.api.CreateInvite(d, "p", 2, 120));

    f.reply = R"({"code":200,"dropID":"X","comKey":""})";
    auto acc = f.api.AcceptInvite("secret", 17);
    ASSERT_TRUE(acc);
    EXPECT_EQ(acc->dropID(), "X");
    EXPECT_EQ(acc->comKey(), "");
    EXPECT_EQ(f.srv.last().method, "PUT");
    EXPECT_EQ(f.srv.last().body, R"({"invID":17,"pass":"secret"})");
    f.reply = R"({"code":410,"message":"Invite","errorMsg":"used"})";
    EXPECT_FALSE(f.api.AcceptInvite("secret", 17));
    // A non-empty comKey, an empty dropID and a 65-character dropID are each refused as invalid
    // replies.
    for (const std::string& bad :
         {std::string(R"({"code":200,"dropID":"X","comKey":"QUJD"})"),
          std::string(R"({"code":200,"dropID":"","comKey":""})"),
          R"({"code":200,"dropID":")" + std::string(65, 'X') + R"(","comKey":""})"}) {
        f.reply = bad;
        EXPECT_THROW(f.api.AcceptInvite("secret", 17), EMPInvalidReply) << bad;
    }
}

TEST(SearchEndpoint, QueryAndResults) {
    Fixture f;
    f.reply =
        R"({"code":200,"drops":[{"dropID":"A","alias":"[x]{y}|z","type":0},{"dropID":"B","alias":"b","type":1}]})";
    auto found = f.api.SearchPublicDrops(true, false, "");
    // The flags are sent as uppercase TRUE and FALSE, and an empty search term is still sent.
    EXPECT_EQ(f.srv.last().query, "search=&inclBull=TRUE&inclDisp=FALSE");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->alias(), "[x]{y}|z");
    EXPECT_EQ(found[1]->droptype(), 1);
    for (std::string other :
         {std::string(R"({"code":200,"drops":[]})"), std::string(R"({"code":500,"drops":[{}]})")}) {
        f.reply = other;
        EXPECT_TRUE(f.api.SearchPublicDrops(true, true, "a b").empty());
    }
    // An item that is not an object, an alias over 400 bytes, a showMsgDate that is no date, and
    // an item without dropID each throw.
    for (std::string bad :
         {std::string(R"({"code":200,"drops":[1]})"),
          R"({"code":200,"drops":[{"dropID":"A","alias":")" + std::string(401, 'x') + R"("}]})",
          std::string(R"({"code":200,"drops":[{"dropID":"A","alias":"a","showMsgDate":"EVIL"}]})"),
          std::string(R"({"code":200,"drops":[{"alias":"a"}]})")}) {
        f.reply = bad;
        EXPECT_THROW(f.api.SearchPublicDrops(true, true, "x"), EMPInvalidReply) << bad;
    }
}

TEST(Login, WithoutIdentityFalseAndNo401LoopInsideLogin) {
    TClientConfigPtr conf = std::make_shared<TClientConfig>();
    LoopbackServer srv([](const RecordedRequest&, httplib::Response& res) {
        res.status = 401;
        res.set_content(R"({"message":"Login","errorMsg":"unknown"})", "application/json");
    });
    conf->setMosspostApiHost(srv.url("/MosspostAPI"));
    TMosspostAPI api(conf);
    // Without a client identity loginClient returns false without sending any request.
    EXPECT_FALSE(api.loginClient());
    EXPECT_EQ(srv.count(), 0u);

    auto client = std::make_shared<TMosspostClient>("id 1", "n", "k", "");
    client->initCryptFactory(conf);
    api.SetDropClient(client);
    // A 401 during login throws instead of starting another login, so the server sees one request
    // only.
    EXPECT_THROW(api.loginClient(), EMPAPI401Unauthorized);
    ASSERT_EQ(srv.count(), 1u);
    EXPECT_EQ(srv.last().path, "/MosspostAPI/Login");
    EXPECT_EQ(srv.last().headers.count("dsToken"), 0u); // the login carries only client_id
}

TEST(Login, EmptyIdAndEmptyTokenStillTravelAsHeaders) {
    // libcurl drops a blank custom header unless it is written "Name;": the raw request shows it.
    auto client = std::make_shared<TMosspostClient>("", "n", "k", "");
    {
        RawPeer peer(R"({"code":200,"question":""})");
        TMosspostAPI api(peer.url("/MosspostAPI"));
        api.SetDropClient(client);
        EXPECT_ANY_THROW(api.loginClient()); // the identity has no settings to answer with
        const std::string& raw = peer.request();
        EXPECT_EQ(raw.rfind("GET /MosspostAPI/Login ", 0), 0u) << raw;
        // The empty client_id is written with nothing after the colon, so it survives as a header.
        EXPECT_NE(raw.find("\r\nclient_id:\r\n"), std::string::npos) << raw;
    }
    RawPeer peer(R"({"code":202})");
    TMosspostAPI api(peer.url("/MosspostAPI"));
    api.SetDropClient(client);
    // Endpoints other than login send both the blank client_id and the blank dsToken.
    EXPECT_TRUE(api.canDeleteDrop(TMosspostBean("D", "a", 0, 3, 0, 0, "", "")));
    const std::string& raw = peer.request();
    EXPECT_NE(raw.find("\r\nclient_id:\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\ndsToken:\r\n"), std::string::npos) << raw;
}
