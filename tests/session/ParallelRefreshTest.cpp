// The refresh that sends its requests at once, against the real server: the same outcome as one request at a
// time, one re-login for a batch, connections shared and counted at a proxy, HTTP/2 where a front offers it.
#include "mpSession.h"

#include "ApiClient.h"
#include "FaultyProxy.h"
#include "ServerProcess.h"
#include "SlowLinkProxy.h"
#include "TestEnv.h"
#include "TestStore.h"
#include "TlsFront.h"
#include "kwMultiTransfer.h"
#include "mpTextFile.h"
#include "rxAPICrpt.h"

#include <curl/curl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using mosspost::test::ApiClient;
using mosspost::test::ServerProcess;
using mosspost::test::TestStore;

namespace {

std::vector<std::string> aliasesOf(const TDropList& list) {
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(d->alias());
    return out;
}

std::vector<std::string> recordsOf(const TDropList& list) {
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(d->getAsJSONString());
    return out;
}

// Stands before the real server: refuses with 401 the reads of chosen drops while they carry a stale token,
// and can close every connection after its reply. It counts what passes.
class Front {
public:
    explicit Front(int targetPort) : fProxy("http://127.0.0.1:" + std::to_string(targetPort)) {
        fProxy.setFault([this](const httplib::Request& r, httplib::Response& res, const Forward& pass) {
            answer(r, res, pass);
        });
    }

    std::string url() { return fProxy.url() + "/MosspostAPI"; }
    void refuse(std::set<std::string> dropIDs, std::string staleToken) {
        std::lock_guard lock(fMutex);
        fRefused = std::move(dropIDs);
        fStale = std::move(staleToken);
    }
    void failLogins(bool on) {
        std::lock_guard lock(fMutex);
        fFailLogins = on;
    }
    void closeEveryConnection(bool on) {
        std::lock_guard lock(fMutex);
        fClose = on;
    }
    void resetCounts() {
        std::lock_guard lock(fMutex);
        dropReads = logins = 0;
    }
    int dropReads = 0;
    int logins = 0; // answered login questions

private:
    void answer(const httplib::Request& r, httplib::Response& res, const Forward& pass) {
        {
            std::lock_guard lock(fMutex);
            if (fClose)
                res.set_header("Connection", "close");
            bool dropRead = r.method == "GET" && r.path.ends_with("/Drop");
            dropReads += dropRead;
            logins += r.method == "POST" && r.path.ends_with("/Login");
            if (fFailLogins && r.path.ends_with("/Login")) {
                res.status = 503;
                res.set_content(R"({"code":503,"message":"Login","errorMsg":"down"})", "application/json");
                return;
            }
            if (dropRead && fRefused.contains(r.get_param_value("dropid")) &&
                r.get_header_value("dsToken") == fStale) {
                res.status = 401;
                res.set_content(R"({"code":401,"message":"Drop","errorMsg":"token expired"})",
                                "application/json");
                return;
            }
        }
        pass(res);
    }

    std::mutex fMutex;
    std::set<std::string> fRefused;
    std::string fStale;
    bool fClose = false;
    bool fFailLogins = false;
    FaultyProxy fProxy; // last: stopped before what its fault uses
};

class ParallelRefreshTest : public ::testing::Test {
protected:
    void configure(const std::string& mosspostURL, const std::string& rxURL = "") {
        fs::create_directories(home.mpd());
        TClientConfig c;
        c.setMosspostApiHost(mosspostURL);
        c.setRXApiHost(rxURL.empty() ? server.url() + "/rxAPI" : rxURL);
        TTextFile::writeLines(home.mpd("config.json"), {c.getAsJSONString()});
    }
    // Both services through base, as the command-line client reaches them over one link.
    void configureBoth(const std::string& base) { configure(base + "/MosspostAPI", base + "/rxAPI"); }
    // A secure drop of 25 messages, stored as the only drop of the list; its index.
    std::size_t storeSecureDrop(TMPSession& s) {
        TMPNewDropOutcome made = s.btnNewDrop("secure", 30, 100, 4);
        EXPECT_TRUE(made.drop) << made.message;
        s.api().setCurrentDrop(made.drop);
        for (int m = 0; m < 25; ++m)
            EXPECT_TRUE(s.api().AddMessage("Alice", "secret " + std::to_string(m), "", ""));
        return s.curDropList().size() - 1;
    }
    std::unique_ptr<TMPSession> registered() {
        auto s = std::make_unique<TMPSession>();
        s->startUp();
        EXPECT_EQ(s->btnRegister("Laptop", "Alice").page, TMPPage::tabDrops);
        return s;
    }
    // count drops created at the service and stored as the list, in order.
    TDropList storeDrops(TMPSession& s, int count, const std::string& prefix) {
        TDropList list;
        for (int i = 0; i < count; ++i) {
            auto d = s.api().createDrop(ApiClient::newGuid(), prefix + std::to_string(i), 2, 30, 100, "", "");
            EXPECT_TRUE(d);
            list.push_back(std::move(d));
        }
        s.api().setCurrentDrop(nullptr);
        s.FileManager().saveDropList(list);
        return list;
    }

    TestStore store{TestStore::Kind::Sqlite};
    ServerProcess server{{"--listen", "127.0.0.1:0", "--http", "--db", store.url()}};
    ScopedDataHome home;
};

// The refresh as it ran before requests went out at once: one getDrop after the other, last to first,
// ending at the first failure other than a drop found gone.
struct SerialOutcome {
    std::vector<std::string> records; // the list where the pass ended
    std::vector<std::string> removed;
    std::string failure;
};
SerialOutcome serialRefresh(TMPSession& s, const TClientConfigPtr& config) {
    TMosspostAPI api(config);
    api.SetDropClient(std::make_shared<TMosspostClient>(*s.api().DropClient()));
    TDropList list = TMPFileManager().loadDropList();
    SerialOutcome o;
    try {
        for (std::size_t i = list.size(); i-- > 0;) {
            try {
                api.getDrop(*list[i], 0);
            } catch (const EMPAPI404NotFound&) {
                o.removed.push_back(list[i]->alias());
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    } catch (const std::exception& e) {
        o.failure = e.what();
    }
    o.records = recordsOf(list);
    return o;
}

} // namespace

TEST_F(ParallelRefreshTest, RefreshAtOnceEndsAsTheRefreshOneByOne) {
    struct Case {
        std::string name;
        std::vector<std::size_t> gone;
        bool refuseSecondHalf; // 401 for the later half of the reads, as if the token expired halfway
        bool closeEach;        // the server closes every connection after one reply
    };
    const Case cases[] = {
        {"first gone", {0}, false, false},
        {"middle gone", {5}, false, false},
        {"last gone", {11}, false, false},
        {"401 halfway", {3}, true, false},
        // Read after the login with the fresh token, as the pass one at a time reads it: removed.
        {"gone behind the 401", {3, 8}, true, false},
        // The refused read the login answers: its repeat fails unmapped, one at a time or at once.
        {"the repeated read finds its drop gone", {11}, true, false},
        {"connection closed after every reply", {0, 11}, false, true},
        {"all at once", {1, 4}, true, true},
    };
    constexpr int kDrops = 12;
    Front front(server.port());
    configure(front.url());
    auto s = registered();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDropList stored = storeDrops(*s, kDrops, "r" + std::to_string(round++) + "-");
        for (std::size_t i : c.gone)
            s->api().deleteDrop(*stored[i]);
        std::set<std::string> laterHalf;
        for (std::size_t i = kDrops / 2; i < kDrops; ++i)
            laterHalf.insert(stored[i]->dropID());
        front.closeEveryConnection(c.closeEach);
        const std::string token = s->api().DropClient()->token();
        front.refuse(c.refuseSecondHalf ? laterHalf : std::set<std::string>{}, token);
        const std::vector<std::string> before = recordsOf(TMPFileManager().loadDropList());
        SerialOutcome serial = serialRefresh(*s, s->clientConfig());

        front.resetCounts();
        TMPReloadOutcome r = s->reloadDropList();
        EXPECT_EQ(r.failure ? r.failure.text() : "", serial.failure);
        EXPECT_EQ(recordsOf(s->curDropList()), serial.records);
        EXPECT_EQ(r.removedAliases, serial.removed);
        // A pass that ended early saves nothing.
        EXPECT_EQ(recordsOf(TMPFileManager().loadDropList()),
                  serial.failure.empty() ? serial.records : before);
        EXPECT_EQ(s->currentDrop(), s->curDropList().front().get());
        // One login for the batch; then only the refused reads again.
        const int refusedCount = c.refuseSecondHalf ? kDrops / 2 : 0;
        EXPECT_EQ(front.logins, c.refuseSecondHalf ? 1 : 0);
        EXPECT_EQ(front.dropReads, kDrops + refusedCount);
    }
}

TEST_F(ParallelRefreshTest, ARefreshEndingAtAFailureKeepsTheOrderOfTheOneByOnePass) {
    Front front(server.port());
    configure(front.url());
    auto s = registered();
    TDropList stored = storeDrops(*s, 6, "d");
    // Read last to first: d5 is found gone, d3's re-login fails, d1 is never reached.
    s->api().deleteDrop(*stored[5]);
    s->api().deleteDrop(*stored[1]);
    std::string before = slurp(home.mpd("drops.json"));
    front.refuse({stored[3]->dropID()}, s->api().DropClient()->token());
    front.failLogins(true);

    TMPReloadOutcome r = s->reloadDropList();
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.removedAliases, std::vector<std::string>{"d5"});
    EXPECT_EQ(aliasesOf(s->curDropList()), (std::vector<std::string>{"d0", "d1", "d2", "d3", "d4"}));
    EXPECT_EQ(slurp(home.mpd("drops.json")), before);
}

// Behind a link that delays each direction, a refresh of many drops shares a few connections: a few round
// trips, not one per drop. The proxy counts; nothing is timed.
TEST_F(ParallelRefreshTest, ARefreshOverASlowLinkUsesAFewConnectionsAndOneRequestPerDrop) {
    SlowLinkProxy link("127.0.0.1", server.port(), 10);
    configure("http://127.0.0.1:" + std::to_string(link.port()) + "/MosspostAPI");
    auto s = registered();
    constexpr int kDrops = 40;
    storeDrops(*s, kDrops, "s");

    const int connections = link.connections();
    const int requests = link.requests();
    TMPReloadOutcome r = s->reloadDropList();
    ASSERT_FALSE(r.failure) << r.failure.text();
    EXPECT_EQ(s->curDropList().size(), std::size_t{kDrops});
    EXPECT_EQ(link.requests() - requests, kDrops);
    const int opened = link.connections() - connections;
    EXPECT_GT(opened, 1) << "the requests went one after another";
    EXPECT_LE(opened, TKWMultiTransfer::kMaxHostConnections);
}

// A TLS front that offers HTTP/2 carries a whole refresh as streams of one connection; the server itself,
// HTTP/1.1 only, still works.
TEST_F(ParallelRefreshTest, HttpTwoIsNegotiatedWhereATlsFrontOffersIt) {
    TlsFront front(home.path, server.port());
    SlowLinkProxy link("127.0.0.1", front.port(), 0);
    configure("https://localhost:" + std::to_string(link.port()) + "/MosspostAPI");
    fs::create_directories(home.mpd("certs"));
    fs::copy_file(front.certificate(), home.mpd("certs/front.pem"));
    auto s = registered();
    storeDrops(*s, 30, "h");
    EXPECT_EQ(s->api().lastHttpVersion(), CURL_HTTP_VERSION_2_0);

    const int connections = link.connections();
    TMPReloadOutcome r = s->reloadDropList();
    ASSERT_FALSE(r.failure) << r.failure.text();
    EXPECT_EQ(s->curDropList().size(), 30u);
    EXPECT_EQ(link.connections(), connections) << "the refresh did not stay on the open HTTP/2 connection";
    EXPECT_EQ(s->api().lastHttpVersion(), CURL_HTTP_VERSION_2_0);

    TMosspostAPI plain("http://127.0.0.1:" + std::to_string(server.port()) + "/MosspostAPI");
    EXPECT_TRUE(plain.checkAPIVersion());
    EXPECT_EQ(plain.lastHttpVersion(), CURL_HTTP_VERSION_1_1);
}

// What the command-line client waits for over a slow link, counted in round trips at the proxy: the version
// check with the login's question, its answer through the cipher service and the login, then the reads.
// Requests share the connections they find open, the cipher service's included.
class SlowLinkRoundTrips : public ParallelRefreshTest {
protected:
    static constexpr int kStartUpTrips = 3;
    // The starting session of a new run of the client: the version check and the login.
    std::unique_ptr<TMPSession> connected(SlowLinkProxy& link, int& trips) {
        const int before = link.roundTrips();
        auto s = std::make_unique<TMPSession>();
        const TMosspostAPI::TVersionAndLogin c = s->checkVersionAndLoginStoredClient();
        EXPECT_TRUE(c.versionSupported && c.loggedIn);
        trips = link.roundTrips() - before;
        return s;
    }
};

TEST_F(SlowLinkRoundTrips, ARefreshTakesOneRoundTripForEachRequestAConnectionCarries) {
    SlowLinkProxy link("127.0.0.1", server.port(), 25);
    configureBoth("http://127.0.0.1:" + std::to_string(link.port()));
    constexpr int kDrops = 40;
    storeDrops(*registered(), kDrops, "t");

    const int connections = link.connections();
    int startUp = 0;
    auto s = connected(link, startUp);
    const int before = link.roundTrips();
    TMPReloadOutcome r = s->reloadDropList();
    ASSERT_FALSE(r.failure) << r.failure.text();
    ASSERT_EQ(s->curDropList().size(), std::size_t{kDrops});
    EXPECT_EQ(startUp, kStartUpTrips);
    const int perConnection = (kDrops + TKWMultiTransfer::kMaxHostConnections - 1) /
                              static_cast<int>(TKWMultiTransfer::kMaxHostConnections);
    EXPECT_LE(link.roundTrips() - before, perConnection + 1) << "the reads queued behind each other";
    EXPECT_LE(link.connections() - connections, TKWMultiTransfer::kMaxHostConnections)
        << "start-up, the cipher service and the refresh did not share their connections";
}

// Over HTTP/2 the read of a secure drop is its GET and one round of decryptions on the connection the
// login opened; straight over HTTP/1.1 the decryptions share the warm connections, a few rounds. HTTP/2's
// own acknowledgements travel on the same connection and, when a slow server answers after them, the proxy
// counts one round trip more: its figures get one of slack, and the single connection is checked exactly.
TEST_F(SlowLinkRoundTrips, ASecureReadSendsItsDecryptionsAtOnceOnTheOpenConnections) {
    struct Case {
        std::string name;
        bool http2;
        int startUpTrips; // at most, as the two below
        int readTrips;
    };
    const Case cases[] = {
        {"HTTP/2 through a TLS front", true, 1 + kStartUpTrips + 1, 2 + 1}, // TLS takes one more
        {"HTTP/1.1 straight", false, kStartUpTrips,
         1 + static_cast<int>((50 + TKWMultiTransfer::kMaxHostConnections - 1) /
                              TKWMultiTransfer::kMaxHostConnections)},
    };
    TlsFront front(home.path, server.port());
    fs::create_directories(home.mpd("certs"));
    fs::copy_file(front.certificate(), home.mpd("certs/front.pem"));
    SlowLinkProxy h2Link("127.0.0.1", front.port(), 25);
    SlowLinkProxy h1Link("127.0.0.1", server.port(), 25);
    configureBoth("https://localhost:" + std::to_string(h2Link.port()));
    std::size_t index = storeSecureDrop(*registered());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowLinkProxy& link = c.http2 ? h2Link : h1Link;
        configureBoth(c.http2 ? "https://localhost:" + std::to_string(link.port())
                              : "http://127.0.0.1:" + std::to_string(link.port()));
        const int connections = link.connections();
        int startUp = 0;
        auto s = connected(link, startUp);
        EXPECT_LE(startUp, c.startUpTrips);
        const int before = link.roundTrips();
        TMPMessagesOutcome read = s->openDrop(index);
        ASSERT_TRUE(read.shown) << read.message;
        ASSERT_EQ(read.messages.size(), 25u);
        EXPECT_EQ(read.messages.front()->message(), "secret 0");
        EXPECT_LE(link.roundTrips() - before, c.readTrips);
        if (c.http2) {
            EXPECT_EQ(link.connections() - connections, 1) << "not all on one HTTP/2 connection";
            EXPECT_EQ(s->api().lastHttpVersion(), CURL_HTTP_VERSION_2_0);
        } else {
            EXPECT_LE(link.connections() - connections, TKWMultiTransfer::kMaxHostConnections);
        }
    }
}

// The service client and a cipher-service client on one transfer, used from two threads at once: each run
// has the transfer to itself, and every reply reaches the request it answers.
TEST_F(ParallelRefreshTest, ClientsSharingATransferOnTwoThreadsTakeTurns) {
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    TMosspostAPI api(base + "/MosspostAPI");
    TRXAPI cipher(base + "/rxAPI", api.transfer());
    ASSERT_EQ(cipher.transfer(), api.transfer());
    constexpr int kRounds = 15;
    int versions = 0;
    int keys = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            keys += TRxBase::isValidKeyText(
                        cipher.generateKey(TRxAPICrpt::kRotors, TRxAPICrpt::kNotches, "")->key())
                        ? 1
                        : 0;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        versions += api.checkAPIVersion() ? 1 : 0;
    }
    other.join();
    EXPECT_EQ(versions, kRounds);
    EXPECT_EQ(keys, kRounds);
}
