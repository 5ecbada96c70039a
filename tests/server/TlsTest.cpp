// The HTTPS listener's protocol versions and cipher suites, tried by real handshakes against certificates
// of both key types; large bodies over many connections; clients that stall or send noise.
#include "Base64.h"
#include "RawHttp.h"
#include "RotorixEngine.h"
#include "ServerProcess.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace mosspost::test {
namespace {

// Turns a C free function into a stateless deleter, so each alias below is the size of a plain
// pointer.
template <auto Free> struct Freer {
    template <class T> void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Freer<SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Freer<SSL_free>>;
// fclose flushes on destruction. Both files are complete once writeCertificate returns and its
// File objects close.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// A self-signed certificate for the key, written as PEM files into dir.
std::pair<std::string, std::string> writeCertificate(const std::filesystem::path& dir,
                                                     const std::string& stem, Key key) {
    Cert cert(X509_new());
    // Version numbers count from zero, so 2 means an X.509 v3 certificate.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago to an hour ahead, so small clock differences do not matter.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    // Issuer equals subject and the certificate is signed with its own key, which makes it
    // self-signed. key is taken by value and freed on return.
    X509_set_issuer_name(cert.get(), name);
    EXPECT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
    const auto certPath = (dir / (stem + ".crt")).string();
    const auto keyPath = (dir / (stem + ".key")).string();
    File certFile(std::fopen(certPath.c_str(), "w"));
    File keyFile(std::fopen(keyPath.c_str(), "w"));
    EXPECT_EQ(PEM_write_X509(certFile.get(), cert.get()), 1);
    EXPECT_EQ(PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
    return {certPath, keyPath};
}

struct Outcome {
    bool connected = false;
    std::string cipher;
    // The alert the server answered with, when it refused.
    std::string refusal;
};

// One handshake offering exactly one version and one suite. The client allows everything else
// (security level 0), so a refusal can only be the server's.
Outcome handshake(int port, int version, const std::string& suite) {
    // Setting the minimum and maximum to the same version pins the handshake to exactly that
    // version.
    Context ctx(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_min_proto_version(ctx.get(), version);
    SSL_CTX_set_max_proto_version(ctx.get(), version);
    // TLS 1.3 suites are set through a separate call from the TLS 1.2 and older cipher list.
    if (version == TLS1_3_VERSION) {
        SSL_CTX_set_ciphersuites(ctx.get(), suite.c_str());
    } else {
        // Returns 1 only when the list names at least one suite the client can use.
        EXPECT_EQ(SSL_CTX_set_cipher_list(ctx.get(), (suite + ":@SECLEVEL=0").c_str()), 1) << suite;
    }
    Connection ssl(SSL_new(ctx.get()));
    // The connect BIO opens the TCP connection during SSL_connect. It serves as both read and
    // write BIO, and ssl owns it.
    BIO* bio = BIO_new_connect(("127.0.0.1:" + std::to_string(port)).c_str());
    SSL_set_bio(ssl.get(), bio, bio);
    // Empties the thread's error queue, so ERR_peek_last_error below reports this handshake only.
    ERR_clear_error();
    Outcome out;
    out.connected = SSL_connect(ssl.get()) == 1;
    if (out.connected) {
        out.cipher = SSL_get_cipher_name(ssl.get());
        SSL_shutdown(ssl.get());
    } else {
        char text[256] = {};
        // The text of OpenSSL's last queued error. The test looks in it for "alert " followed by
        // the alert's name.
        ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
        out.refusal = text;
    }
    // Leaves nothing in the queue for the next case.
    ERR_clear_error();
    return out;
}

TEST(TlsListener, OffersOnlyEcdheWithAeadOverTls12AndTls13) {
    TestStore store(TestStore::Kind::Sqlite);
    // substr(7) strips the "sqlite:" prefix. Example:
    // "sqlite:/tmp/mosspost-store.XXXXXX/mosspost.db" gives the file path, and parent_path gives
    // the store's temporary folder, removed with the store.
    const auto dir = std::filesystem::path(store.url().substr(7)).parent_path();
    const auto [ecCert, ecKey] = writeCertificate(dir, "ec", Key(EVP_EC_gen("P-256")));
    const auto [rsaCert, rsaKey] = writeCertificate(dir, "rsa", Key(EVP_RSA_gen(2048)));
    // Two servers share one store and differ only in key type. Each listens on a port the system
    // picks, read back through port().
    ServerProcess ec(
        {"--listen", "127.0.0.1:0", "--db", store.url(), "--tls-cert", ecCert, "--tls-key", ecKey});
    ServerProcess rsa(
        {"--listen", "127.0.0.1:0", "--db", store.url(), "--tls-cert", rsaCert, "--tls-key", rsaKey});

    struct Case {
        const ServerProcess& server;
        int version;
        std::string suite;
        // For a refusal: the alert the server must have sent.
        std::string expected;
    };
    // An empty expectation means the handshake must succeed and negotiate exactly the offered
    // suite.
    const std::string accepted = "";
    // Accepted: ECDHE key exchange with GCM or ChaCha20 under TLS 1.2, and TLS 1.3 suites on
    // either key type. Refused: CBC suites, RSA or DHE key exchange, and TLS 1.1.
    const std::vector<Case> cases{
        {ec, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", accepted},
        {ec, TLS1_2_VERSION, "ECDHE-ECDSA-AES256-GCM-SHA384", accepted},
        {ec, TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", accepted},
        {rsa, TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", accepted},
        {rsa, TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384", accepted},
        {rsa, TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", accepted},
        {ec, TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", accepted},
        {rsa, TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384", accepted},
        {ec, TLS1_3_VERSION, "TLS_CHACHA20_POLY1305_SHA256", accepted},
        {ec, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA", "handshake failure"},
        {ec, TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA384", "handshake failure"},
        {rsa, TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA256", "handshake failure"},
        {rsa, TLS1_2_VERSION, "AES128-GCM-SHA256", "handshake failure"}, // no forward secrecy
        {rsa, TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256", "handshake failure"},
        {ec, TLS1_1_VERSION, "ALL", "protocol version"},
        {rsa, TLS1_1_VERSION, "ALL", "protocol version"},
    };
    for (const auto& c : cases) {
        const Outcome out = handshake(c.server.port(), c.version, c.suite);
        const std::string what = c.suite + " over version " + std::to_string(c.version);
        if (c.expected.empty()) {
            EXPECT_TRUE(out.connected) << what << ": " << out.refusal;
            // The name OpenSSL reports must match the offered suite exactly, so a server that
            // picked some other suite fails here.
            EXPECT_EQ(out.cipher, c.suite) << what;
        } else {
            EXPECT_FALSE(out.connected) << what << " was accepted as " << out.cipher;
            // Example: the refused DHE suite must leave "alert handshake failure" in the error
            // text, and TLS 1.1 must leave "alert protocol version".
            EXPECT_NE(out.refusal.find("alert " + c.expected), std::string::npos)
                << what << ": " << out.refusal;
        }
    }
}

TEST(TlsListener, LargeBodiesCrossBothWaysOnConnectionsInParallel) {
    TestStore store(TestStore::Kind::Sqlite);
    const auto dir = std::filesystem::path(store.url().substr(7)).parent_path();
    const auto [cert, key] = writeCertificate(dir, "ec", Key(EVP_EC_gen("P-256")));
    ServerProcess server(
        {"--listen", "127.0.0.1:0", "--db", store.url(), "--tls-cert", cert, "--tls-key", key});
    // One key, only read by both threads.
    const auto cipherKey = rotorix::Engine::generatePlainKey(4, 3);
    // Together within what one address may have in flight (8 MiB of request bodies).
    constexpr int kClients = 2;
    std::vector<std::string> faults(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        // Each thread writes only faults[i], so no lock is needed. Results are checked on the main
        // thread after join, away from gtest assertions on worker threads.
        clients.emplace_back([&, i] {
            // Several MiB up, and a larger reply (the cipher text in Base64) down.
            std::string plain(7 << 19, '\0');
            for (std::size_t at = 0; at < plain.size(); ++at) {
                // Lowercase letters only, so the JSON string needs no escaping. The offset i makes
                // each client's text differ.
                plain[at] = static_cast<char>('a' + (at * 7 + static_cast<std::size_t>(i)) % 26);
            }
            httplib::SSLClient client("127.0.0.1", server.port());
            // The server's certificate is self-signed.
            client.enable_server_certificate_verification(false);
            // Generous timeouts for several MiB each way over TLS.
            client.set_read_timeout(120, 0);
            client.set_write_timeout(120, 0);
            const auto res = client.Post(
                "/rxAPI/Encrypt",
                nlohmann::json{{"key", server::Base64::encode(cipherKey)}, {"plainText", plain}}.dump(),
                "application/json");
            if (!res || res->status != 200) {
                // Either the server's error body or httplib's name for a transport failure.
                faults[i] = res ? res->body : httplib::to_string(res.error());
                return;
            }
            const auto cipher =
                server::Base64::decode(nlohmann::json::parse(res->body)["cipherText"].get<std::string>());
            // Decrypting locally checks the whole round trip, not just that a reply came back.
            const auto back = rotorix::Engine::decrypt(cipherKey, cipher);
            if (std::string(back.begin(), back.end()) != plain) {
                faults[i] = "the text came back changed";
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(faults[i], "") << "client " << i;
    }
    // The server must also exit with status 0 after the load, and its log is shown if not.
    EXPECT_EQ(server.terminate(), 0) << server.log();
}

TEST(TlsListener, ClientsThatStallOrSendNoiseAreClosedAndOthersStillServed) {
    TestStore store(TestStore::Kind::Sqlite);
    const auto dir = std::filesystem::path(store.url().substr(7)).parent_path();
    const auto [cert, key] = writeCertificate(dir, "ec", Key(EVP_EC_gen("P-256")));
    // A short --header-timeout lets the stalled clients below be closed well within the five
    // seconds each case waits.
    ServerProcess server({"--listen", "127.0.0.1:0", "--db", store.url(), "--tls-cert", cert, "--tls-key",
                          key, "--header-timeout", "1"});
    // An application data record's header announcing 256 bytes, and only 16 of them.
    const std::string halfRecord = std::string("\x17\x03\x03\x01\x00", 5) + std::string(16, 'x');
    struct Case {
        std::string what;
        std::string before; // sent before any handshake
        bool handshake;     // then a full handshake
        std::string after;  // then sent raw, mid-stream
        bool leave;         // then the client leaves instead of waiting
    };
    const std::vector<Case> cases{
        {"silent client", "", false, "", false},
        {"half a hello", std::string("\x16\x03\x01\x02\x00", 5) + std::string(40, '\x01'), false, "", false},
        {"plain HTTP", RawHttp::request("GET", "/MosspostAPI/Version"), false, "", false},
        {"half a record after the handshake", "", true, halfRecord, false},
        {"leaves mid-record", "", true, halfRecord, true},
        {"leaves mid-handshake", std::string("\x16\x03\x01\x02\x00", 5), false, "", true},
    };
    for (const auto& c : cases) {
        // Cases without a handshake use a raw TCP connection. With leave set, the loop moves on
        // without waiting for the server.
        if (!c.handshake) {
            RawHttp raw(server.port());
            if (!c.before.empty()) {
                raw.send(c.before);
            }
            if (!c.leave) {
                EXPECT_TRUE(raw.closedWithin(std::chrono::seconds(5))) << c.what;
            }
            continue;
        }
        // Created per case; at the end of the iteration ssl is freed before ctx, which drops that
        // connection.
        Context ctx(SSL_CTX_new(TLS_client_method()));
        Connection ssl(SSL_new(ctx.get()));
        BIO* bio = BIO_new_connect(("127.0.0.1:" + std::to_string(server.port())).c_str());
        SSL_set_bio(ssl.get(), bio, bio);
        ASSERT_EQ(SSL_connect(ssl.get()), 1) << c.what;
        // The raw socket under the TLS session, so the bytes that follow bypass TLS and land
        // mid-stream.
        const int fd = static_cast<int>(BIO_get_fd(bio, nullptr));
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would kill the test.
        ASSERT_EQ(::send(fd, c.after.data(), c.after.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.after.size()))
            << c.what;
        if (!c.leave) {
            // With a five-second receive timeout, the loop drains until end of stream, a reset, or
            // the timeout. The timeout returns -1 with another errno and fails the check.
            const timeval wait{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char scrap[256];
            ssize_t n = 0;
            do {
                n = ::recv(fd, scrap, sizeof scrap, 0);
            } while (n > 0);
            // An orderly close (0) and a reset both count as closed.
            EXPECT_TRUE(n == 0 || errno == ECONNRESET) << c.what << ": still open";
        }
        // Clears what the closed connection left in OpenSSL's queue before the next case.
        ERR_clear_error();
    }
    // A fresh client must still be served after all the misbehaving ones.
    const Outcome fresh = handshake(server.port(), TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256");
    EXPECT_TRUE(fresh.connected) << fresh.refusal;
    // When the server stops, one connection is still mid-handshake and one is idle after a request.
    RawHttp stalled(server.port());
    // This connection stays open mid-handshake, and the idle one below stays open after a request,
    // so terminate must still end with status 0 while both are open.
    stalled.send(std::string("\x16\x03\x01\x02\x00", 5));
    Context ctx(SSL_CTX_new(TLS_client_method()));
    Connection idle(SSL_new(ctx.get()));
    BIO* bio = BIO_new_connect(("127.0.0.1:" + std::to_string(server.port())).c_str());
    SSL_set_bio(idle.get(), bio, bio);
    ASSERT_EQ(SSL_connect(idle.get()), 1);
    const std::string request = RawHttp::request("GET", "/MosspostAPI/Version");
    ASSERT_EQ(SSL_write(idle.get(), request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    char reply[64] = {};
    // One byte is kept back so the zero-filled buffer stays terminated for std::string(reply).
    ASSERT_GT(SSL_read(idle.get(), reply, sizeof reply - 1), 0);
    // rfind at position 0 tests that the reply starts with the 200 status line.
    EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_EQ(server.terminate(), 0) << server.log();
}

} // namespace
} // namespace mosspost::test
