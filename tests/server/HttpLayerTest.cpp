// The HTTP layer against clients that misbehave: malformed and oversized heads and bodies, slow and idle
// connections, too many connections, and request text that tries to forge log lines.
#include "Base64.h"
#include "RawHttp.h"
#include "RotorixEngine.h"
#include "ServiceFixture.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <regex>
#include <sstream>
#include <thread>

namespace mosspost::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The fixture adds raw-socket helpers, so requests can be sent byte for byte, including forms a
// normal HTTP client would refuse to send.
class HttpLayerTest : public ServiceFixture {
protected:
    // Each call opens a fresh connection from the given source address, sends the bytes unchanged
    // and reads one reply. The connection closes when the helper returns.
    RawReply exchange(const std::string& bytes, const std::string& source = "127.0.0.1") {
        RawHttp connection(server().port(), source);
        connection.send(bytes);
        return connection.read();
    }
    // Called after hostile traffic to show the server still answers a plain request. The server
    // log is attached when it fails.
    void expectServed() { EXPECT_EQ(api().send("GET", "Version").status, 200) << server().log(); }
    // The server's log once it holds needle; a line is written just after its reply left.
    std::string logWith(const std::string& needle) {
        // Polls up to 100 times at 50 ms intervals, about five seconds. It returns the last log
        // even when needle never appears, so callers still check for needle themselves.
        std::string log = server().log();
        for (int tries = 0; tries < 100 && log.find(needle) == std::string::npos; ++tries) {
            std::this_thread::sleep_for(50ms);
            log = server().log();
        }
        return log;
    }
};

// Every refusal must be a JSON object whose code equals the HTTP status and whose errorMsg is a
// string. Parsing with exceptions off makes a non-JSON body fail the assertion instead of
// throwing.
void expectJsonError(const RawReply& reply, int status, const std::string& what) {
    EXPECT_EQ(reply.status, status) << what << ": " << reply.body;
    const json body = json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << what << ": " << reply.body;
    EXPECT_EQ(body["code"], status) << what;
    EXPECT_TRUE(body["errorMsg"].is_string()) << what;
}

std::string chunk(const std::string& data) {
    std::ostringstream out;
    // Builds one chunk of the chunked transfer coding: the size in hex, CRLF, the data, CRLF. For
    // example "12}" becomes "3\r\n12}\r\n".
    out << std::hex << data.size() << "\r\n" << data << "\r\n";
    return out.str();
}

TEST_P(HttpLayerTest, HostileRequestHeadsGetAClearRefusal) {
    std::string manyHeaders;
    // Sixty-four lines of about 612 bytes each come to roughly 39 KB. No single line is large;
    // only the total passes the head bound.
    for (int i = 0; i < 64; ++i) {
        manyHeaders += "X-Pad-" + std::to_string(i) + ": " + std::string(600, 'p') + "\r\n";
    }
    struct Case {
        std::string what;
        std::string bytes;
        int status;
        // An empty value means the reply must carry no Allow header, because a missing header is
        // compared as "".
        std::string allow; // expected Allow header, when any
    };
    // 405 replies list the route's methods in Allow. The 413 cases declare only a Content-Length
    // and send no body. 1048577 is one byte over 1 MiB for API routes; 9000000 is over 8 MiB for
    // cipher routes.
    const std::vector<Case> cases{
        {"wrong method on a known resource", RawHttp::request("PATCH", "/MosspostAPI/Drop"), 405,
         "DELETE, GET, POST"},
        {"POST on a read-only resource", RawHttp::request("POST", "/MosspostAPI/Version"), 405, "GET"},
        {"wrong method on a cipher route", RawHttp::request("DELETE", "/rxAPI/Key"), 405, "GET, PUT"},
        {"unknown resource", RawHttp::request("GET", "/MosspostAPI/Nothing"), 404, ""},
        {"unknown method", RawHttp::request("BREW", "/MosspostAPI/Drop"), 405, "DELETE, GET, POST"},
        {"negative Content-Length", RawHttp::request("PUT", "/MosspostAPI/Message", "Content-Length: -1\r\n"),
         400, ""},
        {"two Content-Lengths",
         RawHttp::request("PUT", "/MosspostAPI/Message", "Content-Length: 2\r\nContent-Length: 3\r\n"), 400,
         ""},
        {"Content-Length with chunked",
         RawHttp::request("PUT", "/MosspostAPI/Message",
                          "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"),
         400, ""},
        {"NUL byte in a header",
         RawHttp::request("GET", "/MosspostAPI/Version", std::string("X-A: a\0b\r\n", 10)), 400, ""},
        {"folded header line", RawHttp::request("GET", "/MosspostAPI/Version", "X-A: a\r\n b\r\n"), 400, ""},
        {"folded line with a tab", RawHttp::request("GET", "/MosspostAPI/Version", "X-A: a\r\n\tb\r\n"), 400,
         ""},
        {"many headers over the head bound", RawHttp::request("GET", "/MosspostAPI/Version", manyHeaders),
         431, ""},
        {"one header of 1 MB",
         RawHttp::request("GET", "/MosspostAPI/Version", "X-Big: " + std::string(1 << 20, 'b') + "\r\n"), 431,
         ""},
        {"declared body over 1 MiB",
         RawHttp::request("PUT", "/MosspostAPI/Message", "Content-Length: 1048577\r\n"), 413, ""},
        {"declared body over 8 MiB on a cipher route",
         RawHttp::request("POST", "/rxAPI/Encrypt", "Content-Length: 9000000\r\n"), 413, ""},
        {"no request line", "HELLO\r\n\r\n", 400, ""},
        {"bad chunk size",
         RawHttp::request("POST", "/rxAPI/Encrypt", "Transfer-Encoding: chunked\r\n") +
             "zz\r\nab\r\n0\r\n\r\n",
         400, ""},
    };
    for (const auto& c : cases) {
        const RawReply reply = exchange(c.bytes);
        expectJsonError(reply, c.status, c.what);
        // Headers are looked up in lower case.
        EXPECT_EQ(reply.headers.count("allow") ? reply.headers.at("allow") : "", c.allow) << c.what;
    }
    expectServed();
}

TEST_P(HttpLayerTest, ChunkedBodiesAreRefusedAtTheBoundWhileStreaming) {
    const std::string piece(64 * 1024, ' ');
    struct Case {
        const char* method;
        const char* target;
        std::size_t bound;
    };
    for (const auto& c : {Case{"PUT", "/MosspostAPI/Message", std::size_t{1} << 20},
                          Case{"POST", "/rxAPI/Decrypt", std::size_t{8} << 20}}) {
        RawHttp connection(server().port());
        ASSERT_TRUE(connection.send(RawHttp::request(c.method, c.target, "Transfer-Encoding: chunked\r\n")));
        // The server answers as soon as the bound is passed and reads away the rest for a moment.
        for (std::size_t sent = 0; sent <= c.bound + piece.size() && connection.send(chunk(piece));
             sent += piece.size()) {
        }
        // The closing chunk may fail to send once the server has answered. The 413 must still be
        // readable.
        connection.send("0\r\n\r\n");
        expectJsonError(connection.read(), 413, c.target);
    }
    // Within the bound a chunked body is read like any other.
    RawHttp small(server().port());
    // The body {"key":12} is split over two chunks. A JSON 400 rather than a 413 shows the chunked
    // body was read whole and judged on its content.
    small.send(RawHttp::request("POST", "/rxAPI/Encrypt", "Transfer-Encoding: chunked\r\n") +
               chunk("{\"key\":") + chunk("12}") + "0\r\n\r\n");
    expectJsonError(small.read(), 400, "small chunked body");
    expectServed();
}

TEST_P(HttpLayerTest, BodyOverTheBoundSentWholeStillSeesThe413) {
    // 1100 KiB is 1126400 bytes, past the 1048576-byte bound for this route.
    const std::string body(1100 * 1024, 'y');
    RawHttp connection(server().port());
    // The head alone is refused; the body that follows it is read away, not met with a reset.
    connection.send(RawHttp::request("PUT", "/MosspostAPI/Message", "", body));
    expectJsonError(connection.read(), 413, "whole oversized body");
    // After its 413 the server must close the connection within ten seconds.
    EXPECT_TRUE(connection.closedWithin(10s));
}

TEST_P(HttpLayerTest, PipelinedRequestsAndExpectContinueAreServed) {
    RawHttp connection(server().port());
    const std::string version = RawHttp::request("GET", "/MosspostAPI/Version");
    // Two requests go out in one write, and each must be answered in turn on the same connection.
    connection.send(version + version);
    EXPECT_EQ(connection.read().status, 200);
    EXPECT_EQ(connection.read().status, 200);

    connection.send(
        RawHttp::request("POST", "/rxAPI/Encrypt", "Expect: 100-continue\r\nContent-Length: 2\r\n"));
    // The interim 100 comes before any body bytes. The two bytes sent after it reach the handler,
    // which answers with its own 400.
    EXPECT_EQ(connection.read().status, 100);
    connection.send("[]");
    expectJsonError(connection.read(), 400, "body after 100 Continue");
}

TEST_P(HttpLayerTest, LogLinesEscapeControlBytesAndTimeEveryRequest) {
    EXPECT_EQ(
        exchange(RawHttp::request("GET", "/MosspostAPI/Version%0d%0a2026-01-01%20FAKE%1b[31m%00%5c")).status,
        404);
    EXPECT_EQ(
        exchange(RawHttp::request("GET", "/MosspostAPI/Ver%0asion", std::string("X: \0\r\n", 6))).status,
        400);
    EXPECT_EQ(exchange("GET /MosspostAPI/Version HTTP/1.1\r\nX: a\r\n b\r\n\r\n").status, 400);
    const std::string forged = "GET /MosspostAPI/Version\\x0D\\x0A2026-01-01 FAKE\\x1B[31m\\x00\\x5C 404 ";
    // This waits for the earlier 400 line to be written. Its result is discarded; the next call
    // fetches the log that is checked.
    logWith("GET /MosspostAPI/Ver\\x0Asion 400 ");
    const std::string log = logWith(forged);
    EXPECT_NE(log.find(forged), std::string::npos) << log;
    EXPECT_NE(log.find("GET /MosspostAPI/Ver\\x0Asion 400 "), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find(std::string(1, '\0')), std::string::npos);
    // Every line must begin with a timestamp with milliseconds and one word. Any other line would
    // be text a request injected.
    const std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \w+ (.*))");
    const std::regex duration(R"( (\d+)\.\d\dms$)");
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        EXPECT_TRUE(std::regex_match(text, line)) << "a line not made by the server: " << text;
        std::smatch took;
        if (std::regex_search(text, took, duration)) {
            // Where a line ends in a duration, its whole milliseconds must stay under 60000.
            EXPECT_LT(std::stol(took[1]), 60'000) << text;
        }
    }
}

TEST_P(HttpLayerTest, SlowAndIdleConnectionsAreClosedWhileOthersAreServed) {
    // The header timeout is 1 s and the idle timeout 2 s. silent sends nothing, slowHead stops
    // before the blank line, slowBody sends 6 of 1000 declared bytes, and idle finishes a request
    // and then waits.
    restartServer({"--header-timeout", "1", "--idle-timeout", "2"});
    RawHttp silent(server().port());
    RawHttp slowHead(server().port());
    slowHead.send("GET /MosspostAPI/Version HTTP/1.1\r\nHost: x\r\n");
    RawHttp slowBody(server().port());
    slowBody.send(RawHttp::request("POST", "/rxAPI/Encrypt", "Content-Length: 1000\r\n") + "{\"key\"");
    RawHttp idle(server().port());
    idle.send(RawHttp::request("GET", "/MosspostAPI/Version"));
    EXPECT_EQ(idle.read().status, 200);
    expectServed();

    EXPECT_TRUE(slowHead.closedWithin(10s));
    EXPECT_TRUE(slowBody.closedWithin(10s));
    EXPECT_TRUE(silent.closedWithin(10s));
    EXPECT_TRUE(idle.closedWithin(10s));
    expectServed();
    // The wait is for the slow body's 408 line. The slow head must have logged a 408 of its own.
    const std::string log = logWith("POST /rxAPI/Encrypt 408 ");
    EXPECT_NE(log.find("GET /MosspostAPI/Version 408 "), std::string::npos) << log;
    EXPECT_NE(log.find("POST /rxAPI/Encrypt 408 "), std::string::npos) << log;
}

TEST_P(HttpLayerTest, ReplyThatCannotBeWrittenIsClosed) {
    restartServer({"--header-timeout", "1"});
    const Identity who = api().enrol("Reader");
    const std::string dropId = api().newDrop(who, 0);
    for (int i = 0; i < 25; ++i) {
        // Each message is 64 KiB, so one read of 25 messages is about 1.6 MB and twenty pipelined
        // reads ask for about 32 MB.
        ASSERT_EQ(api().postMessage(who, dropId, std::string(64 * 1024, 'm')).status, 201);
    }
    const std::string read = RawHttp::request("GET", "/MosspostAPI/Drop?dropid=" + dropId + "&msgmax=25",
                                              "client_id: " + who.id + "\r\ndsToken: " + who.token + "\r\n");
    RawHttp stalled(server().port());
    std::string many;
    for (int i = 0; i < 20; ++i) {
        many += read;
    }
    // About 32 MB of replies that this client does not read while they are written.
    stalled.send(many);
    // After five seconds the replies already buffered are read. Counting stops at the first read
    // that fails or times out after five seconds.
    std::this_thread::sleep_for(5s);
    int replies = 0;
    while (stalled.read(5s).status == 200) {
        ++replies;
    }
    // Served while the socket buffers took the replies (two of them here), then closed: none at all would
    // mean the reads were refused or the connection dropped at once.
    EXPECT_GE(replies, 1);
    EXPECT_LT(replies, 20);
    expectServed();
}

TEST_P(HttpLayerTest, ConnectionsBeyondTheCapsAreAnswered503) {
    // The caps allow two connections per address and three in all.
    restartServer({"--max-per-ip", "2", "--max-connections", "3"});
    const std::string version = RawHttp::request("GET", "/MosspostAPI/Version");
    // The first connection is held in a unique_ptr so it can be closed partway through by reset.
    auto first = std::make_unique<RawHttp>(server().port(), "127.0.0.1");
    RawHttp second(server().port(), "127.0.0.1");
    // A third connection from one address is refused. Its body mentions "your address", which
    // tells the per-address cap apart from the total cap.
    const RawReply fromSameAddress = exchange(version, "127.0.0.1");
    expectJsonError(fromSameAddress, 503, "third from one address");
    EXPECT_NE(fromSameAddress.body.find("your address"), std::string::npos);

    RawHttp other(server().port(), "127.0.0.2");
    other.send(version);
    EXPECT_EQ(other.read().status, 200);
    // first, second and other now fill the total cap of three, so even a new address gets 503.
    expectJsonError(exchange(version, "127.0.0.3"), 503, "fourth in all");

    // A closed connection frees its place.
    first.reset();
    int status = 0;
    // Up to 100 tries, 50 ms apart, because the server may notice the closed socket only after a
    // delay.
    for (int tries = 0; tries < 100 && status != 200; ++tries) {
        std::this_thread::sleep_for(50ms);
        status = exchange(version, "127.0.0.3").status;
    }
    EXPECT_EQ(status, 200);
}

// The status a small body from the address gets, once the server has seen what it must (bounded wait).
int bodyStatusUntil(int port, const std::string& source, const std::function<bool(int)>& done) {
    // A new connection sends a two-byte "{}" body on each try, up to 200 tries 50 ms apart. The
    // last status is returned whether or not done accepted it.
    const std::string small = RawHttp::request("POST", "/rxAPI/Encrypt", "", "{}");
    int status = 0;
    for (int tries = 0; tries < 200; ++tries) {
        RawHttp connection(port, source);
        connection.send(small);
        status = connection.read().status;
        if (done(status)) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return status;
}

// Each holder declares 8388608 bytes and keeps its connection open after the 100. One holder fills
// its address: a second body from it gets 503 with Retry-After. Eight holders on eight addresses
// fill the whole budget, so a ninth address is refused.
TEST_P(HttpLayerTest, OneAddressHoldsAtMostAnEighthOfTheBodyBudget) {
    // Each declares the largest body there is and sends none of it: the 100 Continue says it is held.
    const std::string declared =
        RawHttp::request("POST", "/rxAPI/Encrypt", "Content-Length: 8388608\r\nExpect: 100-continue\r\n");
    const std::string small = RawHttp::request("POST", "/rxAPI/Encrypt", "", "{}");
    std::vector<std::unique_ptr<RawHttp>> holders;
    const auto hold = [&](const std::string& source) {
        holders.push_back(std::make_unique<RawHttp>(server().port(), source));
        holders.back()->send(declared);
        EXPECT_EQ(holders.back()->read().status, 100) << source;
    };
    hold("127.0.0.1");
    const RawReply again = exchange(small, "127.0.0.1");
    expectJsonError(again, 503, "a second body from a full address");
    EXPECT_EQ(again.headers.count("retry-after"), 1u);
    EXPECT_EQ(exchange(small, "127.0.0.2").status, 400) << "another address is served";
    expectServed(); // a request without a body is served even from the full address

    for (int i = 2; i <= 8; ++i) {
        hold("127.0.0." + std::to_string(i));
    }
    expectJsonError(exchange(small, "127.0.0.9"), 503, "a body beyond the whole budget");

    // Clearing the holders closes their sockets. Their reservations come back, and the polls below
    // wait for that.
    holders.clear();
    const auto served = [](int status) { return status != 503; };
    EXPECT_EQ(bodyStatusUntil(server().port(), "127.0.0.9", served), 400) << "the budget is whole again";
    EXPECT_EQ(bodyStatusUntil(server().port(), "127.0.0.1", served), 400);
}

TEST_P(HttpLayerTest, BodyThatStallsIsClosedWhateverItSentBefore) {
    // A megabyte sent at once earned over a quarter of an hour under a rate counted from the start.
    RawHttp stalled(server().port());
    ASSERT_TRUE(stalled.send(RawHttp::request("POST", "/rxAPI/Encrypt", "Content-Length: 8388608\r\n") +
                             "{\"key\":\"" + std::string(1024 * 1024, 'A')));
    EXPECT_TRUE(stalled.closedWithin(60s));
    const auto served = [](int status) { return status != 503; };
    EXPECT_EQ(bodyStatusUntil(server().port(), "127.0.0.1", served), 400);
    expectServed();
}

TEST_P(HttpLayerTest, KeyDerivationsOfOneAddressRunOneAtATime) {
    // The key is protected with the passphrase. PUT /rxAPI/Key must return the clear key,
    // Base64-encoded, when the derivation is allowed to run.
    const auto clear = rotorix::Engine::generatePlainKey(2, 2);
    const std::string sealed = server::Base64::encode(rotorix::Engine::protectKey(clear, "phrase"));
    const std::string open =
        RawHttp::request("PUT", "/rxAPI/Key", "", json{{"key", sealed}, {"pass", "phrase"}}.dump());
    // Sent together: while the first runs, the others from the same address are turned away.
    std::vector<std::unique_ptr<RawHttp>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<RawHttp>(server().port()));
    }
    // All six requests are written before any reply is read, so they reach the server at nearly
    // the same time from one address.
    for (auto& client : clients) {
        client->send(open);
    }
    int opened = 0;
    int refused = 0;
    for (auto& client : clients) {
        const RawReply reply = client->read(60s);
        if (reply.status == 200) {
            ++opened;
            EXPECT_EQ(json::parse(reply.body)["key"], server::Base64::encode(clear));
        } else {
            expectJsonError(reply, 503, "a second derivation of one address");
            EXPECT_EQ(reply.headers.count("retry-after"), 1u);
            ++refused;
        }
    }
    // How many run and how many are refused depends on timing, so only that both outcomes occur is
    // checked.
    EXPECT_GE(opened, 1);
    EXPECT_GE(refused, 1);
    // Another address is not held up by the first one's turn.
    RawHttp other(server().port(), "127.0.0.2");
    other.send(open);
    EXPECT_EQ(other.read(60s).status, 200);
}

// Same two-store instantiation as the handshake tests.
INSTANTIATE_TEST_SUITE_P(Stores, HttpLayerTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgresql), storeName);

} // namespace
} // namespace mosspost::test
