// The server's TLS stream against a peer on loopback: data both ways through full socket buffers, the ways
// a connection ends, and handshakes that fail or stall.
#include "TlsStream.h"
#include "TestEnv.h"
#include "TlsSetup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mosspost::test {
namespace {

namespace net = boost::asio;
using boost::beast::error_code;
using server::TlsStream;
using namespace std::chrono_literals;

// A server stream and a client stream joined over loopback, both on one event loop.
class StreamPair {
    ScopedDataHome home_;
    net::io_context io_;
    net::ssl::context serverTls_;
    net::ssl::context clientTls_;
    // Target of serverReadEnd; what lands in it is never looked at, only how the read ended.
    char scratch_[64] = {};

public:
    // The client context sets no verification, and an asio context verifies nothing by default, so
    // the self-signed certificate is accepted.
    StreamPair() : serverTls_(net::ssl::context::tls_server), clientTls_(net::ssl::context::tls_client) {
        const auto files = server::TlsSetup::selfSigned(home_.path);
        serverTls_.use_certificate_chain_file(files.cert.string());
        serverTls_.use_private_key_file(files.key.string(), net::ssl::context::pem);
        // Port 0 lets the system pick a free port. The synchronous connect completes against the
        // listen backlog before accept runs, so one thread can do both.
        net::ip::tcp::acceptor acceptor(io_, {net::ip::make_address("127.0.0.1"), 0});
        net::ip::tcp::socket near(io_);
        near.connect(acceptor.local_endpoint());
        server.emplace(acceptor.accept(), serverTls_);
        client.emplace(std::move(near), clientTls_);
    }

    // Both handshakes are started before the loop runs because each side waits for the other's
    // flights; running either one synchronously on this single thread would never finish.
    void handshake() {
        std::optional<error_code> serverDone;
        std::optional<error_code> clientDone;
        server->async_handshake(net::ssl::stream_base::server, [&](error_code ec) { serverDone = ec; });
        client->async_handshake(net::ssl::stream_base::client, [&](error_code ec) { clientDone = ec; });
        runUntil([&] { return serverDone && clientDone; });
        // A fatal assertion here only leaves this helper, so callers wrap handshake() in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_TRUE(serverDone && clientDone);
        ASSERT_FALSE(*serverDone) << serverDone->message();
        ASSERT_FALSE(*clientDone) << clientDone->message();
    }

    // Runs the loop until done holds; fails the test after ten seconds.
    void runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // run_for leaves the context stopped once it runs out of work, and later runs would return
        // at once without this restart.
        io_.restart();
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // Short slices, so done is checked about every 10 ms instead of only when the loop has
            // no work left.
            io_.run_for(10ms);
        }
        ASSERT_TRUE(done()) << "timed out";
    }

    // The server's first read: what it ended with.
    error_code serverReadEnd() {
        std::optional<error_code> end;
        server->async_read_some(net::buffer(scratch_), [&](error_code ec, std::size_t) { end = ec; });
        runUntil([&] { return end.has_value(); });
        // On a timeout runUntil has already failed the test, and an empty error_code is returned.
        return end.value_or(error_code());
    }

    // Gone before the loop they run on.
    std::optional<TlsStream> server;
    std::optional<TlsStream> client;
};

// The first flight of a TLS client, as raw bytes.
std::string clientHello() {
    using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
    using Connection = std::unique_ptr<SSL, decltype(&SSL_free)>;
    // ssl is declared after ctx, so it is freed first. SSL_set_bio hands both memory BIOs to ssl,
    // which frees them with itself.
    Context ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    Connection ssl(SSL_new(ctx.get()), SSL_free);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), in, out);
    // With nothing to read, SSL_connect writes its first flight into out and then asks for input.
    EXPECT_EQ(SSL_get_error(ssl.get(), SSL_connect(ssl.get())), SSL_ERROR_WANT_READ);
    char* data = nullptr;
    // data points into the BIO owned by ssl, so it is copied into the string before ssl is freed
    // on return.
    const long size = BIO_get_mem_data(out, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void send(StreamPair& pair, const std::string& bytes) {
    // Writes straight to the client's TCP socket, bypassing its TLS layer, so the server reads
    // these bytes as raw record data.
    net::write(pair.client->next_layer().socket(), net::buffer(bytes));
}

std::string pattern(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    // Byte values stay in 0..250. With seed 7 the first three are 7, 138 and 18 (269 % 251).
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>((i * 131 + seed) % 251);
    }
    return out;
}

TEST(TlsStream, LargeDataCrossesBothWaysIntactAndNothingStaysHeld) {
    StreamPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.handshake());
    // Far more than the (small) socket buffers hold, so writes stop short and reads wait many times.
    for (TlsStream* end : {&*pair.server, &*pair.client}) {
        // 64 KiB buffers against megabytes of data; no_delay sends each write at once.
        end->next_layer().socket().set_option(net::socket_base::send_buffer_size(64 << 10));
        end->next_layer().socket().set_option(net::socket_base::receive_buffer_size(64 << 10));
        end->next_layer().socket().set_option(net::ip::tcp::no_delay(true));
    }
    // 6 MiB up and 5 MiB down, with different seeds, so data crossed over between the two
    // directions would not compare equal.
    const std::string up = pattern(6 << 20, 7);
    const std::string down = pattern(5 << 20, 11);
    std::string gotUp(up.size(), '\0');
    std::string gotDown(down.size(), '\0');
    std::vector<error_code> errors;
    int done = 0;
    // Counts completions, failed or not. Four are expected: the server's read and write and the
    // client's write and read.
    const auto note = [&](error_code ec, std::size_t) {
        if (ec) {
            errors.push_back(ec);
        }
        ++done;
    };
    // The server starts reading late, when the client's writes have stopped short, and reads the whole
    // upload before it answers: one operation at a time on each end.
    net::steady_timer late(pair.server->get_executor(), 200ms);
    // The timer runs on the server's executor, which is the one io_context both streams use.
    late.async_wait([&](error_code) {
        net::async_read(*pair.server, net::buffer(gotUp), [&](error_code ec, std::size_t n) {
            note(ec, n);
            // The server's reply starts only from the read's completion, so it never has a read
            // and a write in flight at once.
            net::async_write(*pair.server, net::buffer(down), note);
        });
    });
    net::async_write(*pair.client, net::buffer(up), [&](error_code ec, std::size_t n) {
        note(ec, n);
        net::async_read(*pair.client, net::buffer(gotDown), note);
    });
    pair.runUntil([&] { return done == 4; });
    for (const auto& ec : errors) {
        ADD_FAILURE() << ec.message();
    }
    EXPECT_TRUE(gotUp == up) << "the upload arrived changed";
    EXPECT_TRUE(gotDown == down) << "the download arrived changed";
    // Once all four operations have completed, neither end may still be holding bytes.
    EXPECT_EQ(pair.server->heldBytes(), 0u);
    EXPECT_EQ(pair.client->heldBytes(), 0u);
}

TEST(TlsStream, WriteToAPeerThatDoesNotReadEndsAtItsDeadlineHoldingAtMostOneRecord) {
    StreamPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.handshake());
    const std::string reply = pattern(8 << 20, 3);
    std::optional<error_code> end;
    std::size_t heldWhileStuck = 0;
    // The client never reads. After its receive buffer and the server's send buffer fill, the 8
    // MiB write stalls until this 300 ms deadline on the TCP layer.
    pair.server->next_layer().expires_after(300ms);
    net::async_write(*pair.server, net::buffer(reply), [&](error_code ec, std::size_t) { end = ec; });
    net::steady_timer sample(pair.server->get_executor(), 200ms);
    // Sampled at 200 ms, while the write is stuck but before the deadline ends it.
    sample.async_wait([&](error_code) { heldWhileStuck = pair.server->heldBytes(); });
    pair.runUntil([&] { return end.has_value(); });
    EXPECT_EQ(end.value_or(error_code()), boost::beast::error::timeout);
    // One record at most: 16 KiB of data and its framing.
    EXPECT_LE(heldWhileStuck, 16u * 1024 + 256);
    // After the timeout the stream must have released what it held.
    EXPECT_EQ(pair.server->heldBytes(), 0u);
}

TEST(TlsStream, ReadEndsAsTheConnectionDid) {
    struct Case {
        std::string what;
        std::function<void(StreamPair&)> end;
        error_code expected;
    };
    // Each case ends the connection in one way and names the error the server's pending read must
    // report. An empty expected code accepts any error in the SSL category, as for the broken
    // record.
    const std::vector<Case> cases{
        {"the peer sent close_notify",
         [](StreamPair& pair) { pair.client->async_shutdown([](error_code) {}); }, net::error::eof},
        {"the peer ended its side at a record boundary",
         [](StreamPair& pair) {
             // A TCP FIN with no close_notify before it.
             pair.client->next_layer().socket().shutdown(net::socket_base::shutdown_send);
         },
         net::ssl::error::stream_truncated},
        {"the peer ended its side mid-record",
         [](StreamPair& pair) {
             // An application data record's header announcing 100 bytes, and only 10 of them.
             send(pair, std::string("\x17\x03\x03\x00\x64", 5) + std::string(10, 'x'));
             // The FIN follows the partial record, so the stream ends inside a record.
             pair.client->next_layer().socket().shutdown(net::socket_base::shutdown_send);
         },
         net::ssl::error::stream_truncated},
        {"the peer reset the connection",
         [](StreamPair& pair) {
             // A zero linger timeout makes close send a reset instead of a FIN.
             pair.client->next_layer().socket().set_option(net::socket_base::linger(true, 0));
             pair.client->next_layer().close();
         },
         net::error::connection_reset},
        {"the peer sent a broken record",
         [](StreamPair& pair) { send(pair, std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, 'x')); },
         error_code()},
        {"this end closed the connection", [](StreamPair& pair) { pair.server->next_layer().close(); },
         net::error::operation_aborted},
        {"its deadline passed", [](StreamPair& pair) { pair.server->next_layer().expires_after(50ms); },
         boost::beast::error::timeout},
    };
    // Every case gets a fresh pair and a full handshake, so no case sees what an earlier one left
    // behind.
    for (const auto& c : cases) {
        StreamPair pair;
        ASSERT_NO_FATAL_FAILURE(pair.handshake()) << c.what;
        c.end(pair);
        const error_code ec = pair.serverReadEnd();
        if (c.expected) {
            EXPECT_EQ(ec, c.expected) << c.what << ": " << ec.message();
        } else {
            EXPECT_EQ(ec.category(), net::error::get_ssl_category()) << c.what << ": " << ec.message();
        }
    }
}

// The server's handshake must end with an error instead of waiting forever. An empty expected code
// accepts any SSL-category error.
TEST(TlsStream, HandshakeThatCannotFinishFailsCleanly) {
    struct Case {
        std::string what;
        std::function<void(StreamPair&)> peer;
        error_code expected; // none: any OpenSSL error
    };
    const std::vector<Case> cases{
        {"the peer sent plain HTTP", [](StreamPair& pair) { send(pair, "GET / HTTP/1.1\r\n\r\n"); },
         error_code()},
        {"the peer sent nothing", [](StreamPair&) {}, boost::beast::error::timeout},
        {"the peer sent half a hello",
         [](StreamPair& pair) {
             // Cut at half its length, so the server waits for the rest until its deadline.
             const std::string hello = clientHello();
             send(pair, hello.substr(0, hello.size() / 2));
         },
         boost::beast::error::timeout},
        {"the peer sent its hello and no more", [](StreamPair& pair) { send(pair, clientHello()); },
         boost::beast::error::timeout},
        {"the peer left", [](StreamPair& pair) { pair.client->next_layer().close(); },
         net::ssl::error::stream_truncated},
    };
    for (const auto& c : cases) {
        StreamPair pair;
        // The peer acts before the server's handshake starts; whatever it sent waits in the socket
        // buffer.
        c.peer(pair);
        // The cases where the peer stalls expect this 200 ms deadline to end the handshake.
        pair.server->next_layer().expires_after(200ms);
        std::optional<error_code> end;
        pair.server->async_handshake(net::ssl::stream_base::server, [&](error_code ec) { end = ec; });
        pair.runUntil([&] { return end.has_value(); });
        ASSERT_TRUE(end.has_value()) << c.what;
        if (c.expected) {
            EXPECT_EQ(*end, c.expected) << c.what << ": " << end->message();
        } else {
            EXPECT_EQ(end->category(), net::error::get_ssl_category()) << c.what << ": " << end->message();
        }
    }
}

// Closing the socket while the server's handshake is waiting for the client's next flight must
// complete the handshake with operation_aborted.
TEST(TlsStream, ClosingMidHandshakeAbortsTheHandshake) {
    StreamPair pair;
    std::optional<error_code> end;
    send(pair, clientHello());
    pair.server->async_handshake(net::ssl::stream_base::server, [&](error_code ec) { end = ec; });
    // The hello is read and answered; the server then waits for the client's next flight.
    pair.runUntil([&] { return SSL_get_state(pair.server->native_handle()) != TLS_ST_BEFORE; });
    // Closing the TCP layer cancels the pending read inside the handshake.
    pair.server->next_layer().close();
    pair.runUntil([&] { return end.has_value(); });
    EXPECT_EQ(end.value_or(error_code()), net::error::operation_aborted);
}

} // namespace
} // namespace mosspost::test
