/*
 * Tests the REST call frame against in-process loopback servers and raw sockets. It covers the
 * mapping of error statuses to exception classes, the request as it is sent, and one handle reused
 * without state leaking between requests. It also covers header encoding, one re-login and repeat
 * after a 401, and batches through executeAll: resends after broken connections, progress, the
 * connection limit and cancel. Further tests cover redirects, refused connections and timeouts,
 * which give empty text that fails when read, the hiding of query values and passwords in
 * messages, body escaping, member readers and the API version check.
 */
#include "LoopbackServer.h"
#include "MosspostAPI.h"
#include "RawPeer.h"
#include "kwAPIBase.h"
#include "kwCommonTypes.h"
#include "kwJSON.h"
#include "kwMultiTransfer.h"
#include "mpExceptions.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

namespace {

// A frame whose re-login outcome the test chooses; it counts the attempts.
class TestFrame : public TKWAPIBase {
public:
    using TKWAPIBase::TKWAPIBase;
    // Sets what reauthenticate returns; logins counts its calls, so tests can check whether a
    // re-login was tried.
    bool loginSucceeds = false;
    int logins = 0;
    bool reauthenticate() override {
        ++logins;
        return loginSucceeds;
    }
    // A different token than request() sets, so a server can tell a repeat after re-login from the
    // first attempt.
    void refreshAuthParams(TRESTRequest& r) override { r.setHeader("dsToken", "fresh-token", true); }

    // The query value contains a space and an ampersand so the tests can check their encoding; the
    // body and headers are fixed so a repeat can be compared with the original.
    TRESTRequestPtr request(const std::string& resource = "Drop") {
        auto r = createRequest();
        r->resource = resource;
        r->method = TRESTRequest::Method::PUT;
        r->addParameter("dropid", "a b&c");
        r->setHeader("client_id", "c-17", true);
        r->setHeader("dsToken", "old-token", true);
        r->setBody(R"({"x":1})");
        return r;
    }
    // Gives tests access to the frame's reply reader.
    template <class R> void read(R& rec, const std::string& json) { readReply(rec, json); }
};

void reply(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

// A socket bound to a free loopback port; listening (the kernel completes handshakes) or not.
int loopbackSocket(bool listening, int& port) {
    // Binding to port 0 lets the kernel choose a free port, and getsockname then reads which one
    // it chose.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (listening)
        listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A loopback port with nothing listening on it.
int closedPort() {
    // The socket is closed at once, so a connection to this port finds no listener.
    int port = 0;
    close(loopbackSocket(false, port));
    return port;
}

// typeid yields objects with static storage, so a reference in the table stays valid.
struct StatusCase {
    int status;
    const std::type_info& type;
};

} // namespace

TEST(CallFrame, EveryErrorStatusRaisesItsClassWithTheServiceMessage) {
    // Statuses with their own class map to it; any other 4xx falls back to EMPAPIClientError and
    // any other 5xx to EMPAPIServerError, as 402, 405, 499, 505 and 599 show.
    const StatusCase cases[] = {
        {400, typeid(EMPAPI400BadRequest)},
        {402, typeid(EMPAPIClientError)},
        {403, typeid(EMPAPI403Forbidden)},
        {404, typeid(EMPAPI404NotFound)},
        {405, typeid(EMPAPIClientError)},
        {499, typeid(EMPAPIClientError)},
        {500, typeid(EMPAPI500InternalServerError)},
        {501, typeid(EMPAPI501NotImplemented)},
        {502, typeid(EMPAPI502BadGateway)},
        {503, typeid(EMPAPI503ServiceUnavailable)},
        {504, typeid(EMPAPI504GatewayTimeout)},
        {505, typeid(EMPAPIServerError)},
        {599, typeid(EMPAPIServerError)},
    };
    // Captured by reference, so each loop pass changes the status that one server replies with.
    int status = 0;
    LoopbackServer srv([&](const RecordedRequest&, httplib::Response& res) {
        reply(res, status, R"({"code":1,"message":"Drop","errorMsg":"gone away"})");
    });
    TestFrame frame(srv.url());
    for (const auto& c : cases) {
        status = c.status;
        try {
            frame.executeRequest(frame.request());
            ADD_FAILURE() << "no exception for " << c.status;
        } catch (const TMPAPIException& e) {
            EXPECT_EQ(typeid(e), c.type) << c.status;
            EXPECT_EQ(e.ErrorCode(), c.status);
            // The text is built from the service's error object; for 404 it reads "HTTP 404 Drop
            // Error: gone away".
            EXPECT_STREQ(e.what(), ("HTTP " + std::to_string(c.status) + " Drop Error: gone away").c_str());
        }
    }
    // Error statuses other than 401 never cause a re-login.
    EXPECT_EQ(frame.logins, 0);
}

// What came back is not quoted: a misrouted reply may hold a token or a message.
TEST(CallFrame, ErrorWithoutServiceObjectNamesStatusAndResourceButNotTheBody) {
    LoopbackServer srv([](const RecordedRequest&, httplib::Response& res) {
        res.status = 502;
        res.set_content("<html>upstream down</html>", "text/html");
    });
    TestFrame frame(srv.url());
    try {
        frame.executeRequest(frame.request("Message"));
        FAIL();
    } catch (const EMPAPI502BadGateway& e) {
        EXPECT_EQ(e.ErrorCode(), 502);
        // The 26 is the length of the HTML body: 6 + 13 + 7 bytes.
        EXPECT_STREQ(e.what(),
                     "HTTP 502 Message Error: a reply without the service's error object (26 bytes)");
    }
}

TEST(CallFrame, SuccessReturnsBodyUnchangedAndSendsTheRequestAsBuilt) {
    std::string body;
    LoopbackServer srv([&](const RecordedRequest&, httplib::Response& res) { reply(res, 200, body); });
    TestFrame frame(srv.url());
    // Both a JSON body and an empty body come back exactly as they were sent.
    for (std::string b : {std::string(R"({"code":200, "x" : [1,2]})"), std::string()}) {
        body = b;
        EXPECT_EQ(frame.executeRequest(frame.request()), b);
    }
    auto r = srv.last();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, "/api/Drop");
    // The space is encoded as %20 and the ampersand as %26, so the value stays a single parameter.
    EXPECT_EQ(r.query, "dropid=a%20b%26c");
    EXPECT_EQ(r.header("client_id"), "c-17");
    EXPECT_EQ(r.header("dsToken"), "old-token");
    EXPECT_EQ(r.body, R"({"x":1})");
    // rfind at position 0 checks that the type starts with application/json and may carry
    // parameters after it.
    EXPECT_EQ(r.header("Content-Type").rfind("application/json", 0), 0u);
}

// The client keeps one libcurl handle and its connection; nothing of one request may leak into the next.
TEST(CallFrame, OneHandleSendsEachRequestWithOnlyItsOwnMethodBodyAndHeaders) {
    LoopbackServer srv([](const RecordedRequest&, httplib::Response& res) { reply(res, 200, "{}"); });
    TestFrame frame(srv.url());
    using M = TRESTRequest::Method;
    struct Step {
        M method;
        std::string body;
        bool token;
    };
    // The steps alternate method, body and token, so anything left over would show up; for
    // example, the GET after the PUT must carry no body and no Content-Type, and must not carry
    // the token.
    const Step steps[] = {{M::PUT, R"({"x":1})", true},   {M::GET, "", false}, {M::DELETE, "", true},
                          {M::POST, R"({"y":2})", false}, {M::GET, "", true},  {M::GET, "", false}};
    for (const auto& step : steps) {
        auto r = frame.createRequest();
        r->resource = "Drop";
        r->method = step.method;
        if (step.method != M::GET)
            r->setBody(step.body);
        if (step.token)
            r->setHeader("dsToken", "t-1", true);
        frame.executeRequest(std::move(r));
    }
    const auto sent = srv.requests();
    ASSERT_EQ(sent.size(), std::size(steps));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const Step& step = steps[i];
        EXPECT_EQ(sent[i].method, TRESTRequest::methodName(step.method)) << i;
        EXPECT_EQ(sent[i].body, step.body) << i;
        EXPECT_EQ(sent[i].header("dsToken"), step.token ? "t-1" : "") << i;
        EXPECT_EQ(sent[i].headers.count("Content-Type"), step.method == M::GET ? 0u : 1u) << i;
        EXPECT_EQ(sent[i].header("User-Agent"), "Mosspost/0.4") << i;
        // Every request arriving from the same remote port means a single connection was kept and
        // reused.
        EXPECT_EQ(sent[i].remotePort, sent[0].remotePort) << i;
    }
}

TEST(CallFrame, HeadersAreUrlEncodedUnlessAskedNotTo) {
    // The peer records the raw request text, so the test can check the header bytes exactly.
    RawPeer peer("{}");
    TestFrame frame(peer.url());
    auto r = frame.createRequest();
    r->resource = "Login";
    // With false the value is URL-encoded (space to %20, slash to %2F); with true it is sent as
    // given.
    r->setHeader("client_id", "id with/slash", false);
    r->setHeader("raw", "id with/slash", true);
    EXPECT_EQ(frame.executeRequest(std::move(r)), "{}");
    const std::string& raw = peer.request();
    EXPECT_NE(raw.find("\r\nclient_id: id%20with%2Fslash\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\nraw: id with/slash\r\n"), std::string::npos) << raw;
}

TEST(CallFrame, UnauthorizedWithSuccessfulLoginRepeatsTheSameRequestOnce) {
    // The server accepts only the fresh token: the first call gets a 401, reauthenticate succeeds,
    // refreshAuthParams sets the fresh token, and the repeat gets the 201 body.
    LoopbackServer srv([](const RecordedRequest& r, httplib::Response& res) {
        if (r.header("dsToken") == "fresh-token")
            reply(res, 200, R"({"code":201})");
        else
            reply(res, 401, R"({"message":"Drop","errorMsg":"token expired"})");
    });
    TestFrame frame(srv.url());
    frame.loginSucceeds = true;
    EXPECT_EQ(frame.executeRequest(frame.request()), R"({"code":201})");
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(frame.logins, 1);
    EXPECT_EQ(reqs[1].method, reqs[0].method);
    EXPECT_EQ(reqs[1].path, reqs[0].path);
    EXPECT_EQ(reqs[1].query, reqs[0].query);
    EXPECT_EQ(reqs[1].body, reqs[0].body);
}

// The repeat also gets a 401. It must surface as EMPHTTPCodeEx, not as a mapped TMPAPIException,
// which is why that class is caught first to detect wrong mapping.
TEST(CallFrame, UnauthorizedRepeatFailureIsReportedUnmapped) {
    LoopbackServer srv([](const RecordedRequest&, httplib::Response& res) {
        reply(res, 401, R"({"message":"Drop","errorMsg":"no"})");
    });
    TestFrame frame(srv.url());
    frame.loginSucceeds = true;
    try {
        frame.executeRequest(frame.request());
        FAIL();
    } catch (const TMPAPIException&) {
        FAIL() << "the repeat's failure must not be mapped";
    } catch (const EMPHTTPCodeEx& e) {
        EXPECT_EQ(e.ErrorCode(), 401);
        // The body may hold a message or an answer: only its size is named.
        EXPECT_EQ(std::string(e.what()),
                  "HTTP401 Response for:" + srv.url() + "/Drop?dropid=\u2026 Body:(7 bytes)");
    }
    // Exactly one repeat and one login: a second 401 does not start another re-login.
    EXPECT_EQ(srv.count(), 2u);
    EXPECT_EQ(frame.logins, 1);
}

TEST(CallFrame, UnauthorizedWithoutLoginRaises401) {
    LoopbackServer srv([](const RecordedRequest&, httplib::Response& res) {
        reply(res, 401, R"({"message":"Drop","errorMsg":"no"})");
    });
    TestFrame frame(srv.url());
    // Without a successful login there is no repeat, and the 401 maps to its own class.
    EXPECT_THROW(frame.executeRequest(frame.request()), EMPAPI401Unauthorized);
    EXPECT_EQ(srv.count(), 1u);
}

// A server that drops the first connection of every path unanswered, as one going away mid-batch does.
class DroppingServer {
public:
    // Members are set up in declaration order: fPort is 0, then loopbackSocket fills it through
    // the reference, and the thread is declared last, so it starts only after the socket, mutex
    // and map exist.
    DroppingServer() : fFd(loopbackSocket(true, fPort)), fThread([this] { serve(); }) {}
    ~DroppingServer() {
        // Shutting down the listening socket makes the blocked accept fail, so serve leaves its
        // loop and join can return.
        shutdown(fFd, SHUT_RDWR);
        fThread.join();
        close(fFd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/api"; }
    int seen(const std::string& path) {
        std::lock_guard lock(fMutex);
        return fSeen[path];
    }

private:
    void serve() {
        // The connection is closed in the loop's increment, which also covers the continue path
        // below, so a dropped connection is closed without any reply.
        for (int c; (c = accept(fFd, nullptr, nullptr)) >= 0; close(c)) {
            std::string head;
            char buf[4096];
            // Only the request head is read; a body, if any, is ignored.
            for (ssize_t n;
                 head.find("\r\n\r\n") == std::string::npos && (n = recv(c, buf, sizeof buf, 0)) > 0;)
                head.append(buf, static_cast<size_t>(n));
            // For a request line like "GET /api/Drop?dropid=... HTTP/1.1", cutting at '?' and then
            // after the first space leaves "/api/Drop".
            std::string path = head.substr(0, head.find('?')).substr(head.find(' ') + 1);
            std::lock_guard lock(fMutex);
            // The first request on each path sees a count of 0 and is dropped; later ones get an
            // empty JSON object.
            if (fSeen[path]++ == 0)
                continue;
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    int fPort = 0;
    int fFd;
    std::mutex fMutex;
    std::map<std::string, int> fSeen;
    std::thread fThread;
};

// The two GETs are sent again after their connection breaks and succeed; the PUT is sent once,
// comes back with an empty reply and a transport error, and none of them is marked as a failure.
TEST(CallFrame, ReadsWhoseConnectionBrokeAreSentAgainOtherRequestsAreNot) {
    DroppingServer srv;
    TestFrame frame(srv.url());
    std::vector<TRESTRequestPtr> reqs;
    for (const char* resource : {"Drop", "Version"}) {
        reqs.push_back(frame.request(resource));
        reqs.back()->method = TRESTRequest::Method::GET;
    }
    reqs.push_back(frame.request("Message")); // a PUT: sending it twice could post twice
    std::vector<TRESTResult> results = frame.executeAll(std::move(reqs));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].reply, "{}");
    EXPECT_EQ(results[1].reply, "{}");
    EXPECT_EQ(results[2].reply, "");
    EXPECT_FALSE(results[2].transportError.empty());
    for (const auto& r : results)
        EXPECT_FALSE(r.failure);
    EXPECT_EQ(srv.seen("/api/Drop"), 2);
    EXPECT_EQ(srv.seen("/api/Version"), 2);
    EXPECT_EQ(srv.seen("/api/Message"), 1);
}

TEST(CallFrame, ManyRequestsAtOnceEachGetTheirOwnReplyOverAFewConnections) {
    // Each reply echoes its request's path, so results[i] can be matched to request i even when
    // the replies finish in another order.
    LoopbackServer srv([](const RecordedRequest& r, httplib::Response& res) { reply(res, 200, r.path); });
    TestFrame frame(srv.url());
    std::vector<std::size_t> told;
    frame.setProgress([&](std::size_t _done, std::size_t _total) {
        EXPECT_EQ(_total, 30u);
        told.push_back(_done);
    });
    std::vector<TRESTRequestPtr> reqs;
    for (int i = 0; i < 30; ++i) {
        reqs.push_back(frame.request("R" + std::to_string(i)));
        reqs.back()->method = TRESTRequest::Method::GET;
    }
    std::vector<TRESTResult> results = frame.executeAll(std::move(reqs));
    ASSERT_EQ(results.size(), 30u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(results[i].reply, "/api/R" + std::to_string(i)) << "request " << i;
    // Progress is reported once per finished request, counting 1 to 30, always with a total of 30.
    ASSERT_EQ(told.size(), 30u);
    for (std::size_t i = 0; i < told.size(); ++i)
        EXPECT_EQ(told[i], i + 1);
    std::set<int> connections;
    for (const RecordedRequest& r : srv.requests())
        connections.insert(r.remotePort);
    // The number of distinct client ports is the number of connections used, which must stay
    // within the per-host limit.
    EXPECT_LE(connections.size(), static_cast<std::size_t>(TKWMultiTransfer::kMaxHostConnections));
}

TEST(CallFrame, ACancelStopsRequestsThatWaitForAReply) {
    int port = 0;
    int fd = loopbackSocket(true, port); // accepts connections, never answers
    TestFrame frame("http://127.0.0.1:" + std::to_string(port) + "/api");
    int asked = 0;
    // The check returns true from its fourth call on, while both requests are still waiting on a
    // server that never answers.
    frame.setCancelCheck([&] { return ++asked > 3; });
    std::vector<TRESTRequestPtr> reqs;
    reqs.push_back(frame.request("Drop"));
    reqs.push_back(frame.request("Version"));
    EXPECT_THROW(frame.executeAll(std::move(reqs)), EMPCancelled);
    // The check is cleared before the socket is closed, so nothing calls the lambda again.
    frame.setCancelCheck(nullptr);
    close(fd);
}

TEST(CallFrame, RedirectAndNoReplyGiveEmptyTextThatFailsClearlyWhenRead) {
    LoopbackServer srv([](const RecordedRequest&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/elsewhere");
    });
    // One case is a redirect and the other a refused connection; both give empty text, and the
    // reader's message names the cause.
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/api";
    const std::pair<std::string, std::string> cases[] = {
        {srv.url(), "HTTP 302 from " + srv.url() + "/Version?dropid=\u2026, redirects are not followed"},
        {closed, "No valid reply from " + closed + "/Version"},
    };
    for (const auto& [url, message] : cases) {
        TestFrame frame(url);
        std::string text = frame.executeRequest(frame.request("Version"));
        EXPECT_EQ(text, "");
        TResponseBody body;
        try {
            frame.read(body, text);
            FAIL();
        } catch (const EMPInvalidReply& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // The server saw a single request, so the Location header was never followed.
    EXPECT_EQ(srv.count(), 1u); // the redirect was not followed
}

// The cipher service's key request carries the pass phrase in its query; a configured address may carry a
// user's password.
TEST(CallFrame, ErrorTextsShowNoQueryValueAndNoPasswordOfTheAddress) {
    LoopbackServer srv([](const RecordedRequest&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/elsewhere");
    });
    // The address without its scheme, used to build an address that carries a user and password.
    const std::string host = srv.url().substr(std::string("http://").size());
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/api";
    struct Case {
        std::string base, says;
    };
    // Every query value becomes an ellipsis, and a user:password part becomes "…@", whether the
    // failure is a redirect or a refused connection.
    const Case cases[] = {
        {srv.url(),
         "HTTP 302 from " + srv.url() + "/Key?action=\u2026&pass=\u2026&keytype=\u2026, redirects"},
        {"http://ann:pwSecret1@" + host, "HTTP 302 from http://\u2026@" + host + "/Key?action=\u2026&pass="},
        {closed, "No valid reply from " + closed + "/Key?action=\u2026&pass=\u2026&keytype=\u2026 ("},
    };
    for (const Case& c : cases) {
        TestFrame frame(c.base);
        auto r = frame.createRequest();
        r->resource = "Key";
        r->addParameter("action", "create");
        r->addParameter("pass", "pwSecret1");
        r->addParameter("keytype", "image");
        std::string text = frame.executeRequest(std::move(r));
        TResponseBody body;
        try {
            frame.read(body, text);
            ADD_FAILURE() << c.base;
        } catch (const EMPInvalidReply& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("pwSecret1"), std::string::npos) << e.what();
        }
    }
    // The password part, each query value, a value-less item like "flag", and the fragment are all
    // hidden; an '@' in the path is not a user part, so the second address stays unchanged.
    EXPECT_EQ(TKWAPIBase::shownURL("https://u:p@h:1/a/b?x=1&flag&y=#frag"),
              "https://\u2026@h:1/a/b?x=\u2026&\u2026&y=\u2026");
    EXPECT_EQ(TKWAPIBase::shownURL("https://h/a@b"), "https://h/a@b");
}

TEST(CallFrame, ReplyDrippingFasterThanTheStallLimitIsCutAtTheTotalLimit) {
    // Two bytes every 300 ms keep data flowing, so no stall limit is reached and only an overall
    // limit can end the transfer.
    mosspost::test::MountedServer drip([](httplib::Server& s) {
        s.Put("/api/Version", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return sink.write("  ", 2); // two bytes at a time, for ever
            });
        });
    });
    TestFrame frame(drip.url("/api"));
    frame.setTimeouts(std::chrono::seconds(2), std::chrono::seconds(60), std::chrono::seconds(2));
    EXPECT_EQ(frame.executeRequest(frame.request("Version")), "");
    TResponseBody body;
    try {
        frame.read(body, "");
        FAIL();
    } catch (const EMPInvalidReply& e) {
        // "imeout" matches both "Timeout" and "timeout".
        EXPECT_NE(std::string(e.what()).find("imeout"), std::string::npos) << e.what();
    }
}

TEST(CallFrame, StalledServerIsAbandonedAfterTheStallLimit) {
    // A listening socket that never accepts: the kernel completes the handshake, nothing ever answers.
    int port = 0;
    // Listening without accept: the connection is made, but no reply ever comes.
    int fd = loopbackSocket(true, port);
    TestFrame frame("http://127.0.0.1:" + std::to_string(port) + "/api");
    frame.setTimeouts(std::chrono::seconds(1), std::chrono::seconds(1));
    EXPECT_EQ(frame.executeRequest(frame.request()), "");
    TResponseBody body;
    try {
        frame.read(body, "");
        FAIL();
    } catch (const EMPInvalidReply& e) {
        EXPECT_NE(std::string(e.what()).find("imeout"), std::string::npos) << e.what();
    }
    close(fd);
}

TEST(CallFrame, RequestBodyKeepsEveryCharacter) {
    const std::string text =
        "quote \" backslash \\ slash / tab \t nl \n ctl \x01\x1f umlaut \xC3\xBC emoji \xF0\x9F\x98\x80";
    LoopbackServer srv([](const RecordedRequest&, httplib::Response& res) { reply(res, 200, "{}"); });
    TestFrame frame(srv.url());
    auto r = frame.createRequest();
    r->resource = "Message";
    r->method = TRESTRequest::Method::PUT;
    r->setBody(TJSONWriter(TJSONWriter::Form::Body).add("message", text).add("n", 7).str());
    frame.executeRequest(std::move(r));
    std::string body = srv.last().body;
    EXPECT_EQ(body,
              "{\"message\":\"quote \\\" backslash \\\\ slash / tab \\t nl \\n ctl \\u0001\\u001F umlaut "
              "\xC3\xBC emoji \xF0\x9F\x98\x80\",\"n\":7}");
    EXPECT_EQ(nlohmann::json::parse(body)["message"], text);
}

TEST(CallFrame, MemberReaders) {
    // No request is made; the readers only parse the given text, so the address is never
    // contacted.
    TestFrame frame("http://127.0.0.1:1/api");
    // A numeric member is returned as its text, so 200 and "200" read the same.
    EXPECT_EQ(frame.getStringMember(R"({"code":200})", "code"), "200");
    EXPECT_EQ(frame.getStringMember(R"({"code":"200"})", "code"), "200");
    EXPECT_EQ(frame.getMemberJSON(R"({"d":{"a":[1,"x"]}})", "d"), R"({"a":[1,"x"]})");
    EXPECT_EQ(frame.getIntegerMember(R"({"invID":42})", "invID"), 42);
    EXPECT_THROW(frame.getIntegerMember(R"({"invID":"x"})", "invID"), EMPInvalidReply);
    // 2^64-1 must not wrap to -1.
    EXPECT_THROW(frame.getIntegerMember(R"({"invID":18446744073709551615})", "invID"), EMPInvalidReply);
    // A missing member, an empty text and a top-level array all count as an invalid reply.
    EXPECT_THROW(frame.getStringMember(R"({"other":1})", "code"), EMPInvalidReply);
    EXPECT_THROW(frame.getStringMember("", "code"), EMPInvalidReply);
    EXPECT_THROW(frame.getStringMember("[1]", "code"), EMPInvalidReply);
    EXPECT_EQ(TKWAPIBase::boolAsText(true), "TRUE");
    EXPECT_EQ(TKWAPIBase::boolAsText(false), "FALSE");
}

TEST(VersionCheck, OnlyApiZeroFourIsSupported) {
    struct Case {
        std::string reply;
        bool supported;
    } cases[] = {
        {R"({"code":200,"major":0,"minor":4,"release":9,"buiid":77})", true},
        {R"({"MAJOR":0,"Minor":4})", true},
        {R"({"major":0,"minor":5})", false},
        {R"({"major":1,"minor":4})", false},
        {R"({"code":200})", false},
    };
    std::string body;
    LoopbackServer srv([&](const RecordedRequest&, httplib::Response& res) { reply(res, 200, body); });
    TMosspostAPI api(srv.url("/MosspostAPI"));
    for (const auto& c : cases) {
        body = c.reply;
        EXPECT_EQ(api.checkAPIVersion(), c.supported) << c.reply;
    }
    auto r = srv.last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/MosspostAPI/Version");
    EXPECT_EQ(r.body, "");
    body = "not json";
    // A reply that is not JSON raises an error instead of returning false.
    EXPECT_THROW(api.checkAPIVersion(), EMPInvalidReply);
}
