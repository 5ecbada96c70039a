/*
 * Tests a proxy that sits between a client and a LoopbackServer target, holds bytes for a set
 * number of milliseconds, and counts connections, requests and round trips. Each proxy test puts
 * the proxy in front of a local server, talks to it through an httplib client or a raw
 * ClientSocket, and checks the replies, the counters and, where it matters, the elapsed time. The
 * last test feeds byte streams to RequestHeadCounter, once whole and once a byte at a time, so
 * that its state must carry across feed calls.
 */
#include "SlowLinkProxy.h"

#include "LoopbackServer.h"
#include "RequestHeadCounter.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A plain client socket to the proxy, closed on scope exit.
class ClientSocket {
public:
    // The socket is opened in the initializer list; a failed socket call or a refused connect both
    // end in runtime_error. The port goes through htons so it is in network byte order.
    explicit ClientSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            throw std::runtime_error("cannot connect to the proxy");
        }
    }
    ~ClientSocket() { ::close(fd_); }
    void send(const std::string& bytes) {
        // A single send call is checked, so a short write counts as a failure rather than being
        // retried; ASSERT_EQ here returns only from this helper.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), 0), bytes.size());
    }
    // Everything until the peer closes.
    std::string readToEnd() {
        std::string all;
        char buffer[4096];
        ssize_t n;
        // recv gives 0 on an orderly close and -1 on error, so both end the loop the same way.
        while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) {
            all.append(buffer, static_cast<std::size_t>(n));
        }
        return all;
    }

private:
    int fd_;
};

} // namespace

// Three exchanges share one keep-alive connection, and each waits 40 ms each way, so at least 3 *
// 2 * 40 = 240 ms must pass. A second client then opens a new connection, which moves the counts
// to 2, 4 and 4.
TEST(SlowLinkProxy, ForwardsBothWaysAfterTheDelayAndCountsConnectionsAndRequests) {
    LoopbackServer server([](const RecordedRequest& r, httplib::Response& res) {
        res.set_content(r.method + " " + r.path + " " + r.body, "text/plain");
    });
    constexpr int kDelayMs = 40;
    SlowLinkProxy proxy("127.0.0.1", server.port(), kDelayMs);
    httplib::Client client("127.0.0.1", proxy.port());
    client.set_keep_alive(true);

    auto start = Clock::now();
    auto get = client.Get("/one");
    // The 100000-byte body may reach the proxy over many reads, yet it must still count as one
    // request.
    auto post = client.Post("/two", std::string(100000, 'x'), "text/plain");
    auto small = client.Post("/three", "body", "text/plain");
    auto elapsed = Clock::now() - start;

    ASSERT_TRUE(get && post && small);
    // A GET has an empty body, so the echo ends in a space.
    EXPECT_EQ(get->body, "GET /one ");
    EXPECT_EQ(post->body, "POST /two " + std::string(100000, 'x'));
    EXPECT_EQ(small->body, "POST /three body");
    EXPECT_EQ(proxy.connections(), 1);
    EXPECT_EQ(proxy.requests(), 3);
    EXPECT_EQ(proxy.roundTrips(), 3);
    // Each exchange waits once each way; the delay is a floor, never a ceiling.
    EXPECT_GE(elapsed, 3 * 2 * std::chrono::milliseconds(kDelayMs));

    httplib::Client second("127.0.0.1", proxy.port());
    ASSERT_TRUE(second.Get("/four"));
    EXPECT_EQ(proxy.connections(), 2);
    EXPECT_EQ(proxy.requests(), 4);
    EXPECT_EQ(proxy.roundTrips(), 4);
}

// Four threads send while earlier requests are still held by the 200 ms delay, and all of them
// must count as a single round trip. A later request after they finish starts a second one.
TEST(SlowLinkProxy, CountsRequestsSentTogetherOverSeveralConnectionsAsOneRoundTrip) {
    LoopbackServer server(
        [](const RecordedRequest&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    // Long enough that every thread has sent before the first reply can come back.
    SlowLinkProxy proxy("127.0.0.1", server.port(), 200);
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&] {
            httplib::Client c("127.0.0.1", proxy.port());
            // The threads add to the counter at the same time, so it is atomic.
            answered += c.Get("/together") ? 1 : 0;
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(proxy.connections(), 4);
    EXPECT_EQ(proxy.roundTrips(), 1);

    httplib::Client after("127.0.0.1", proxy.port());
    ASSERT_TRUE(after.Get("/after"));
    EXPECT_EQ(proxy.roundTrips(), 2);
}

TEST(SlowLinkProxy, KeepsTheOrderOfBytesWhenTheDelayShrinksAndPassesTheTargetsClose) {
    LoopbackServer server(
        [](const RecordedRequest& r, httplib::Response& res) { res.set_content(r.body, "text/plain"); });
    SlowLinkProxy proxy("127.0.0.1", server.port(), 150);
    ClientSocket socket(proxy.port());
    // The head declares 10 body bytes but only 5 are sent at first.
    socket.send("POST /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: 10\r\n\r\nhello");
    std::this_thread::sleep_for(20ms); // the first half is in the proxy, waiting out the long delay
    proxy.setDelayMs(0);
    // With the delay now 0, "world" must not overtake "hello", which is still held under the old
    // delay.
    socket.send("world");

    std::string reply = socket.readToEnd(); // returns only once the target's close came through
    EXPECT_NE(reply.find("\r\n\r\nhelloworld"), std::string::npos) << reply;
}

TEST(SlowLinkProxy, ClosesTheClientWhenTheTargetRefuses) {
    int closedPort;
    {
        SlowLinkProxy unused("127.0.0.1", 1, 0); // just a free port that nobody listens on once it is gone
        closedPort = unused.port();
    }
    // The target port refuses the connection, so the proxy closes the client without sending any
    // bytes, but the connection is still counted.
    SlowLinkProxy proxy("127.0.0.1", closedPort, 0);
    ClientSocket socket(proxy.port());
    socket.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(socket.readToEnd(), "");
    EXPECT_EQ(proxy.connections(), 1);
}

TEST(SlowLinkProxy, RefusesABadTargetOrDelay) {
    EXPECT_THROW(SlowLinkProxy("127.0.0.1", 0, 10), std::invalid_argument);
    EXPECT_THROW(SlowLinkProxy("127.0.0.1", 80, -1), std::invalid_argument);
    // The .invalid name is reserved and never resolves.
    EXPECT_THROW(SlowLinkProxy("no-such-host.invalid", 80, 10), std::runtime_error);
}

TEST(RequestHeadCounter, CountsRequestHeadsButNotBodiesOrEncryptedStreams) {
    struct Case {
        const char* name;
        std::string stream;
        int heads;
    };
    // The chunk size 14 is hex for 20, which is the length of the request-like text inside the
    // chunk. That text is body, not a head.
    const std::string chunked = "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "14\r\nGET /no HTTP/1.1\r\n\r\n\r\n0\r\n\r\n";
    // In the second case, content-length 19 covers exactly the embedded GET, and its lowercase
    // name shows the header is matched without regard to case. The last two cases start with
    // non-HTTP/1 bytes and expect 0, even though a GET follows.
    const Case cases[] = {
        {"two pipelined GETs", "GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n", 2},
        {"a body that looks like a request",
         "POST /a HTTP/1.1\r\ncontent-length: 19\r\n\r\nGET /x HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n", 2},
        {"a chunked body that looks like a request", chunked + "GET /b HTTP/1.1\r\n\r\n", 2},
        {"an unfinished head", "GET /a HTTP/1.1\r\nHost: h\r\n", 0},
        {"a TLS client hello", std::string("\x16\x03\x01\x02\x00", 5) + "GET / HTTP/1.1\r\n\r\n", 0},
        {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\nGET / HTTP/1.1\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        mosspost::slowlink::RequestHeadCounter whole;
        EXPECT_EQ(whole.feed(c.stream), c.heads) << c.name;
        mosspost::slowlink::RequestHeadCounter byteByByte;
        int heads = 0;
        for (char ch : c.stream) {
            heads += byteByByte.feed(std::string_view(&ch, 1));
        }
        EXPECT_EQ(heads, c.heads) << c.name << ", fed a byte at a time";
    }
}
