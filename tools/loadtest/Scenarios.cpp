/*
 * Runs the load scenarios against a server started by a LoadRig. Worker threads drive traffic over
 * httplib, raw sockets or TLS. Each scenario then gathers latencies, status counts and resident
 * memory read from /proc, and, where messages were posted, checks a MessageLedger against the
 * store. Helpers in the anonymous namespaces build clients, requests and loopback source
 * addresses. Each public scenario prints one line of figures ending in PASS or FAIL and returns
 * that same verdict. Threads write only their own Tally slot, atomics or counters that are read
 * after the join, so results are combined only once the threads have finished.
 */
#include "Scenarios.h"

#include "Base64.h"
#include "Latencies.h"
#include "LoadRig.h"
#include "MessageLedger.h"
#include "RawHttp.h"
#include "RotorixEngine.h"
#include "ServerProcess.h"
#include "TlsConnection.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace mosspost::loadtest {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Messages beyond the newest this many of a drop may be trimmed after unacknowledged posts.
constexpr std::size_t kLedgerKeep = LoadRig::kMaxMsg - 50;
// Compared in bigBodies against VmHWM, which /proc reports in kB. 300 * 1024 KiB is 300 MiB,
// printed as "300 MB".
constexpr long kBigBodiesPeakKiB = 300 * 1024; // the server's peak resident memory under big bodies

// Per-thread counts. requests counts only calls that got a reply, while unanswered counts calls
// for which httplib returned no result.
struct Tally {
    Latencies get;
    Latencies put;
    std::size_t requests = 0;
    std::size_t serverErrors = 0;
    std::size_t unanswered = 0;

    // The latency samples are merged and the counters added, so the merged Tally reads as if one
    // client had made every request.
    void merge(const Tally& other) {
        get.merge(other.get);
        put.merge(other.put);
        requests += other.requests;
        serverErrors += other.serverErrors;
        unanswered += other.unanswered;
    }
};

// Uses the monotonic steady_clock, so a wall-clock change during a run cannot skew a latency.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An empty caCert leaves httplib's defaults, as for plain HTTP. Keep-alive lets one connection
// carry a client's whole run of requests.
std::unique_ptr<httplib::Client> keptClient(const std::string& url, const std::string& caCert) {
    auto client = std::make_unique<httplib::Client>(url);
    if (!caCert.empty()) {
        client->set_ca_cert_path(caCert.c_str());
    }
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    // Allows 5 s to connect and 30 s to read a reply. A timeout gives a null result, which the
    // callers count as unanswered or failed.
    client->set_connection_timeout(5, 0);
    client->set_read_timeout(30, 0);
    return client;
}

// n makes each message text distinct within one client's run.
std::string messageBody(const std::string& dropId, std::size_t n) {
    return nlohmann::json{{"dropID", dropId},
                          {"author", "load"},
                          {"message", "load message " + std::to_string(n)},
                          {"msgBlobType", ""},
                          {"msgBlob", ""}}
        .dump();
}

// One client: GET Drop and PUT Message on its own drop until the deadline (PUT only when putOnly).
void clientLoop(const LoadRig& rig, const std::string& dropId, Clock::time_point deadline, bool putOnly,
                MessageLedger& ledger, Tally& tally, unsigned seed) {
    // Seeded with the client's index, so each client makes the same GET/PUT sequence on every run.
    std::mt19937 rng(seed);
    std::string url = rig.url();
    auto client = keptClient(url, rig.caCert());
    const auto headers = test::ApiClient::auth(rig.who());
    // Built once, since the client's drop never changes.
    const std::string dropPath = "/MosspostAPI/Drop?dropid=" + dropId + "&msgmax=25";
    for (std::size_t n = 0; Clock::now() < deadline; ++n) {
        // rig.url() can change mid-run (sigterm restarts the server), so the client is rebuilt
        // against the new address whenever it differs.
        if (rig.url() != url) {
            url = rig.url();
            client = keptClient(url, rig.caCert());
        }
        // With putOnly, every request is a PUT. Otherwise an even draw picks PUT, for about half
        // the requests.
        const bool put = putOnly || rng() % 2 == 0;
        const auto start = Clock::now();
        const auto res =
            put ? client->Put("/MosspostAPI/Message", headers, messageBody(dropId, n), "application/json")
                : client->Get(dropPath.c_str(), headers);
        // No reply at all: the call is counted and no latency is recorded. The 10 ms pause keeps a
        // down server from being hit in a tight loop.
        if (!res) {
            ++tally.unanswered;
            std::this_thread::sleep_for(10ms);
            continue;
        }
        ++tally.requests;
        tally.serverErrors += res->status >= 500 ? 1 : 0;
        (put ? tally.put : tally.get).add(msSince(start));
        // Only a 201 reply is recorded as acknowledged, using the msgID from its body.
        if (put && res->status == 201) {
            ledger.acknowledged(dropId, nlohmann::json::parse(res->body)["msgID"].get<long long>());
        }
    }
}

Tally runClients(const LoadRig& rig, std::chrono::seconds duration, bool putOnly, MessageLedger& ledger,
                 const std::function<void()>& meanwhile = {}) {
    // One deadline, shared by every thread and computed before any of them starts.
    const auto deadline = Clock::now() + duration;
    // One Tally per thread, indexed like the drops, so no counter is shared and none needs a lock.
    std::vector<Tally> tallies(rig.drops().size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < rig.drops().size(); ++i) {
        // Captures i by value. rig, deadline, ledger and tallies are captured by reference; all of
        // them outlive the joins below.
        threads.emplace_back([&, i] {
            clientLoop(rig, rig.drops()[i], deadline, putOnly, ledger, tallies[i], static_cast<unsigned>(i));
        });
    }
    // meanwhile runs on the calling thread while the clients load the server, as with sigterm's
    // restarts. The joins start only after it returns.
    if (meanwhile) {
        meanwhile();
    }
    Tally all;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        threads[i].join();
        all.merge(tallies[i]);
    }
    return all;
}

// Loopback addresses to spread many connections over, as many clients would come from many addresses.
std::string sourceAddress(std::size_t index, std::size_t perAddress) {
    return "127.0.0." + std::to_string(10 + index / perAddress);
}

std::string versionRequest() {
    return test::RawHttp::request("GET", "/MosspostAPI/Version");
}

// A fresh connection's GET Version; the time it took, or a negative number when it was not served.
double probeVersion(int port) {
    // Started before the connection opens, so the time includes connecting.
    const auto start = Clock::now();
    try {
        test::RawHttp fresh(port);
        fresh.send(versionRequest());
        // A non-200 status and any exception from connecting, sending or reading all count as not
        // served.
        return fresh.read(10s).status == 200 ? msSince(start) : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

bool probeDrop(const LoadRig& rig) {
    // A new client each call, so every probe uses a fresh connection. Only a 200 counts.
    httplib::Client client(rig.url());
    const auto res = client.Get(("/MosspostAPI/Drop?dropid=" + rig.drops().front() + "&msgmax=25").c_str(),
                                test::ApiClient::auth(rig.who()));
    return res && res->status == 200;
}

// Finds a line such as "VmRSS:<tab>1234 kB". The substr skips the field and one more character,
// and stol skips any spaces and stops at " kB". Returns -1 when no line starts with the field.
long residentKiB(int pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size() + 1));
        }
    }
    return -1;
}

const char* verdict(bool ok) {
    return ok ? "PASS" : "FAIL";
}

} // namespace

const char* Scenarios::store() const {
    return kind_ == test::TestStore::Kind::Sqlite ? "sqlite" : "postgresql";
}

bool Scenarios::mixed() const {
    // No extra server arguments.
    LoadRig rig(kind_, {});
    return mixedOn(rig, std::string("[") + store() + "] mixed");
}

bool Scenarios::cluster() const {
    LoadRig rig{LoadRig::Cluster{}};
    return mixedOn(rig, "[cluster] mixed through nginx to 2 instances on PostgreSQL");
}

bool Scenarios::mixedOn(LoadRig& rig, const std::string& title) const {
    // settings_.connections drops, one for each client thread that runClients starts.
    rig.makeDrops(settings_.connections, 25);
    MessageLedger ledger(kLedgerKeep);
    const Tally t = runClients(rig, settings_.duration, false, ledger);
    Latencies all = t.get;
    all.merge(t.put);
    // Runs only after every client has joined, so no acknowledgement arrives while the store is
    // being queried.
    const std::size_t missing = ledger.missing(rig.db());
    // requests > 0 stops a run in which nothing was answered from passing on the other checks
    // alone.
    const bool ok = t.serverErrors == 0 && t.unanswered == 0 && missing == 0 && t.requests > 0;
    std::printf("%s: %zu connections, %llds: %zu requests (%.0f/s), %zu 5xx, %zu unanswered; "
                "p50 %.1f ms, p99 %.1f ms; GET Drop p50 %.1f p99 %.1f; PUT Message p50 %.1f p99 %.1f; "
                "acknowledged %zu, acknowledged but missing %zu  %s\n",
                title.c_str(), settings_.connections, static_cast<long long>(settings_.duration.count()),
                t.requests, static_cast<double>(t.requests) / static_cast<double>(settings_.duration.count()),
                t.serverErrors, t.unanswered, all.percentile(50), all.percentile(99), t.get.percentile(50),
                t.get.percentile(99), t.put.percentile(50), t.put.percentile(99), ledger.total(), missing,
                verdict(ok));
    return ok;
}

bool Scenarios::idle() const {
    LoadRig rig(kind_, {});
    rig.makeDrops(1, 25);
    // Held until the function returns; destroying the unique_ptrs closes the connections.
    std::vector<std::unique_ptr<test::RawHttp>> idle;
    std::size_t opened = 0;
    for (std::size_t i = 0; i < settings_.idle; ++i) {
        try {
            auto connection = std::make_unique<test::RawHttp>(rig.port(), sourceAddress(i, 200));
            connection->send(versionRequest());
            opened += connection->read(10s).status == 200 ? 1 : 0;
            idle.push_back(std::move(connection));
        } catch (const std::exception& e) {
            std::printf("[%s] idle: connection %zu failed: %s\n", store(), i, e.what());
            break;
        }
    }
    Latencies version;
    std::size_t unserved = 0;
    // 200 fresh connections, each timed while all the idle ones stay open. A negative result
    // counts as unserved, not as a latency.
    for (int i = 0; i < 200; ++i) {
        const double ms = probeVersion(rig.port());
        ms >= 0 ? version.add(ms) : void(++unserved);
    }
    std::size_t dropsServed = 0;
    for (int i = 0; i < 20; ++i) {
        dropsServed += probeDrop(rig) ? 1 : 0;
    }
    std::size_t sampled = 0;
    std::size_t stillOpen = 0;
    // The step is idle.size() / 20, at least 1, so about 20 connections spread evenly are asked
    // again. With 5000 open, every 250th is asked (0, 250, … 4750).
    for (std::size_t i = 0; i < idle.size(); i += std::max<std::size_t>(1, idle.size() / 20)) {
        idle[i]->send(versionRequest());
        stillOpen += idle[i]->read(10s).status == 200 ? 1 : 0;
        ++sampled;
    }
    const bool fast = settings_.brief || version.percentile(99) < 50;
    // An idle connection the server dropped, or stopped answering, is a fault even when fresh ones work.
    const bool ok = opened == settings_.idle && unserved == 0 && dropsServed == 20 && fast && sampled > 0 &&
                    stillOpen == sampled;
    std::printf(
        "[%s] idle: %zu of %zu kept-alive connections open; fresh GET Version p50 %.1f ms, p99 %.1f ms "
        "(%zu unserved); fresh GET Drop served %zu/20; sampled idle connections still answering %zu/%zu  "
        "%s\n",
        store(), opened, settings_.idle, version.percentile(50), version.percentile(99), unserved,
        dropsServed, stillOpen, sampled, verdict(ok));
    return ok;
}

namespace {

// Goals for a kept-alive connection that is idle after one read of a drop.
constexpr double kPlainIdleKiB = 4;
// Both goals are compared with the per-connection growth in resident memory that holdIdle reports.
constexpr double kTlsIdleKiB = 48;

// A raw GET Drop carrying the rig's client_id and dsToken headers. Every idle connection in
// idleMemory sends it once.
std::string dropRequest(const LoadRig& rig) {
    const auto& who = rig.who();
    return test::RawHttp::request("GET", "/MosspostAPI/Drop?dropid=" + rig.drops().front() + "&msgmax=25",
                                  "client_id: " + who.id + "\r\ndsToken: " + who.token + "\r\n");
}

// opened counts the connections made before the first failure. kibEach is the growth in resident
// memory divided by opened.
struct IdleFigures {
    std::size_t opened = 0;
    double kibEach = 0;
};

// Opens count connections through open(i) (each reads the drop once and stays open) and measures the
// server's resident memory before and after; the connections are closed when it returns.
template <class Open> IdleFigures holdIdle(int pid, std::size_t count, const Open& open) {
    // A few first, and closed again: what the first connections set up once is not counted.
    for (std::size_t i = 0; i < 8; ++i) {
        // The warm-up uses indices count to count+7, so their source addresses come after the
        // measured ones. Each returned connection is discarded at once.
        open(count + i);
    }
    // The pauses let the server settle before each reading of VmRSS.
    std::this_thread::sleep_for(500ms);
    const long before = residentKiB(pid, "VmRSS:");
    // The element type is whatever open returns, here a unique_ptr, so the held connections close
    // when held is destroyed on return.
    std::vector<decltype(open(0))> held;
    held.reserve(count);
    IdleFigures out;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            held.push_back(open(i));
            ++out.opened;
        } catch (const std::exception& e) {
            std::printf("idle memory: connection %zu failed: %s\n", i, e.what());
            break;
        }
    }
    std::this_thread::sleep_for(1s);
    const long after = residentKiB(pid, "VmRSS:");
    // For example, RSS growing by 40000 KiB over 10000 connections gives 4.0 KiB each. When
    // nothing opened, the figure is 0.
    out.kibEach = out.opened > 0 ? static_cast<double>(after - before) / static_cast<double>(out.opened) : 0;
    return out;
}

} // namespace

bool Scenarios::idleMemory() const {
    // The connection cap is set 1000 above the number held, so the cap itself doesn't refuse the
    // idle connections or the fresh probes.
    const std::vector<std::string> roomy{"--max-connections", std::to_string(settings_.idlePlain + 1000)};
    LoadRig rig(kind_, roomy);
    rig.makeDrops(1, 25);
    const std::string read = dropRequest(rig);
    // 200 connections an address, under the server's cap of 256.
    const IdleFigures plain = holdIdle(rig.pid(), settings_.idlePlain, [&](std::size_t i) {
        auto connection = std::make_unique<test::RawHttp>(rig.port(), sourceAddress(i, 200));
        // Throwing makes holdIdle stop and report fewer opened.
        if (!connection->send(read) || connection->read(10s).status != 200) {
            throw std::runtime_error("the drop was not read");
        }
        return connection;
    });
    // holdIdle has returned by now, so the held plain connections are already closed when the
    // fresh client is tried.
    const bool plainServed = probeVersion(rig.port()) >= 0 && probeDrop(rig);
    const bool plainOk = plain.opened == settings_.idlePlain && plainServed && plain.kibEach <= kPlainIdleKiB;
    std::printf("[%s] idle memory, plain: %zu of %zu connections held, %.2f KiB each (goal <= %.0f); a fresh "
                "client %s  %s\n",
                store(), plain.opened, settings_.idlePlain, plain.kibEach, kPlainIdleKiB,
                plainServed ? "served" : "NOT served", verdict(plainOk));

    // A TLS instance on the same store.
    std::string tmpl = (std::filesystem::temp_directory_path() / "mosspost-load-tls.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in tmpl in place and returns the new directory, which is passed
    // to the TLS server's --self-signed.
    const std::filesystem::path certs = mkdtemp(tmpl.data());
    bool tlsOk = false;
    {
        test::ServerProcess tls({"--listen", "127.0.0.1:0", "--self-signed", certs.string(), "--db",
                                 rig.storeUrl(), "--max-connections",
                                 std::to_string(settings_.idleTls + 1000)});
        // One context, used by every TLS connection in this block.
        const auto context = TlsConnection::anyCertificate();
        const IdleFigures held = holdIdle(tls.pid(), settings_.idleTls, [&](std::size_t i) {
            auto connection = std::make_unique<TlsConnection>(context, tls.port(), sourceAddress(i, 200));
            if (connection->exchange(read) != 200) {
                throw std::runtime_error("the drop was not read over TLS");
            }
            return connection;
        });
        bool served = false;
        try {
            served = TlsConnection(context, tls.port(), "127.0.0.1").exchange(versionRequest()) == 200;
        } catch (const std::exception& e) {
            std::printf("idle memory: a fresh TLS client failed: %s\n", e.what());
        }
        tlsOk = held.opened == settings_.idleTls && served && held.kibEach <= kTlsIdleKiB;
        std::printf(
            "[%s] idle memory, TLS: %zu of %zu connections held, %.2f KiB each (goal <= %.0f); a fresh "
            "client %s  %s\n",
            store(), held.opened, settings_.idleTls, held.kibEach, kTlsIdleKiB,
            served ? "served" : "NOT served", verdict(tlsOk));
    }
    // The temporary certificate directory and its contents are deleted whatever the verdicts were.
    std::filesystem::remove_all(certs);
    return plainOk && tlsOk;
}

bool Scenarios::slow() const {
    // The server gets the header timeout, so the probe window below can run a few seconds past it.
    LoadRig rig(kind_, {"--header-timeout", std::to_string(settings_.headerTimeout)});
    rig.makeDrops(1, 25);
    std::vector<std::unique_ptr<test::RawHttp>> slow;
    // The first slowHeads connections send a request head with no ending blank line. The rest send
    // a complete PUT head declaring a 100000-byte body and none of the body. Each address carries
    // 64 connections.
    for (std::size_t i = 0; i < settings_.slowHeads + settings_.slowBodies; ++i) {
        slow.push_back(std::make_unique<test::RawHttp>(rig.port(), sourceAddress(i, 64)));
        slow.back()->send(
            i < settings_.slowHeads
                ? std::string("GET /MosspostAPI/Version HTTP/1.1\r\nHost: x\r\nX-Slow: ")
                : test::RawHttp::request("PUT", "/MosspostAPI/Message", "Content-Length: 100000\r\n"));
    }
    const auto start = Clock::now();
    std::vector<double> closedAfter(slow.size(), -1);
    // Cleared by the main thread to stop the trickle loop.
    std::atomic<bool> trickling{true};
    // Every second, one more byte goes to each connection not yet seen closed. A failed send
    // records the seconds since start. Only this thread writes closedAfter until it is joined.
    std::thread trickle([&] {
        while (trickling) {
            for (std::size_t i = 0; i < slow.size(); ++i) {
                if (closedAfter[i] < 0 && !slow[i]->send("a")) {
                    closedAfter[i] = msSince(start) / 1000;
                }
            }
            std::this_thread::sleep_for(1s);
        }
    });
    Latencies version;
    std::size_t unserved = 0;
    std::size_t dropsServed = 0;
    std::size_t dropProbes = 0;
    // Probes run for the header timeout plus 4 s, so every slow connection has had time to be
    // closed.
    while (Clock::now() < start + std::chrono::seconds(settings_.headerTimeout + 4)) {
        const double ms = probeVersion(rig.port());
        ms >= 0 ? version.add(ms) : void(++unserved);
        // A Drop probe runs whenever the served Version count is a multiple of 5. An unserved
        // probe leaves the count unchanged, so a count stuck on a multiple of 5 probes Drop again
        // on the next pass.
        if (version.count() % 5 == 0) {
            ++dropProbes;
            dropsServed += probeDrop(rig) ? 1 : 0;
        }
        std::this_thread::sleep_for(100ms);
    }
    // The thread is stopped and joined before closedAfter is read, so the two threads never touch
    // it at the same time.
    trickling = false;
    trickle.join();
    std::size_t closed = 0;
    double latest = 0;
    for (std::size_t i = 0; i < slow.size(); ++i) {
        // A connection not yet seen closed still counts if it closes within 2 s. Its -1 in
        // closedAfter then leaves latest unchanged.
        if (closedAfter[i] >= 0 || slow[i]->closedWithin(2s)) {
            ++closed;
            latest = std::max(latest, closedAfter[i]);
        }
    }
    const bool fast = settings_.brief || version.percentile(99) < 50;
    // Every slow connection must have closed, and every fresh probe must have been served.
    const bool ok = closed == slow.size() && unserved == 0 && dropsServed == dropProbes && fast;
    std::printf(
        "[%s] slow: %zu slow-head + %zu slow-body connections, head timeout %ds; fresh GET Version "
        "p50 %.1f ms, p99 %.1f ms (%zu probes, %zu unserved); fresh GET Drop served %zu/%zu; slow ones "
        "closed by their timeouts %zu/%zu (last seen closed after %.0f s)  %s\n",
        store(), settings_.slowHeads, settings_.slowBodies, settings_.headerTimeout, version.percentile(50),
        version.percentile(99), version.count() + unserved, unserved, dropsServed, dropProbes, closed,
        slow.size(), latest, verdict(ok));
    return ok;
}

bool Scenarios::sigterm() const {
    LoadRig rig(kind_, {});
    // One drop per client. putOnly below makes every request a PUT.
    rig.makeDrops(settings_.connections, 0);
    MessageLedger ledger(kLedgerKeep);
    int cleanStops = 0;
    // For example, 60 s and 3 rounds give 15 s pauses, so restarts fall at about 15, 30 and 45 s
    // and the load keeps running after the last one.
    const auto pause = settings_.duration / (settings_.rounds + 1);
    const Tally t = runClients(rig, settings_.duration, true, ledger, [&] {
        for (int round = 0; round < settings_.rounds; ++round) {
            std::this_thread::sleep_for(pause);
            // Each restart that reports success counts as a clean stop. While the server is down,
            // clients count unanswered requests and reconnect through rig.url().
            cleanStops += rig.restart() ? 1 : 0;
        }
    });
    const std::size_t missing = ledger.missing(rig.db());
    // The 5xx and unanswered counts are printed but not judged; requests are expected to go
    // unanswered while the server is down.
    const bool ok = cleanStops == settings_.rounds && missing == 0 && ledger.total() > 0;
    std::printf(
        "[%s] sigterm: %zu connections posting for %llds, %d SIGTERM + restart rounds (%d clean exits); "
        "%zu replies, %zu 5xx, %zu unanswered while down; acknowledged %zu, acknowledged but missing %zu  "
        "%s\n",
        store(), settings_.connections, static_cast<long long>(settings_.duration.count()), settings_.rounds,
        cleanStops, t.requests, t.serverErrors, t.unanswered, ledger.total(), missing, verdict(ok));
    return ok;
}

bool Scenarios::bigBodies() const {
    LoadRig rig(kind_, {});
    const int pid = rig.pid();
    const long before = residentKiB(pid, "VmRSS:");
    // Brief runs use 8 senders instead of 64.
    const std::size_t senders = settings_.brief ? 8 : 64;
    std::atomic<std::size_t> tooLarge{0};
    std::atomic<std::size_t> busy{0};
    std::atomic<std::size_t> other{0};
    std::vector<std::thread> threads;
    // One 64 KiB chunk of spaces in chunked framing: a hex size line, the data, then CRLF.
    const std::string piece(64 * 1024, ' ');
    std::ostringstream framed;
    framed << std::hex << piece.size() << "\r\n" << piece << "\r\n";
    for (std::size_t i = 0; i < senders; ++i) {
        threads.emplace_back([&, i] {
            test::RawHttp connection(rig.port(), sourceAddress(i, 64));
            connection.send(
                test::RawHttp::request("POST", "/rxAPI/Encrypt", "Transfer-Encoding: chunked\r\n"));
            // Sends chunks until 9 MiB (9u << 20 bytes, 144 chunks) have gone out, or until a send
            // fails because the server stopped reading. The zero-length chunk then ends the body.
            for (std::size_t sent = 0; sent < (9u << 20) && connection.send(framed.str());
                 sent += piece.size()) {
            }
            connection.send("0\r\n\r\n");
            const int status = connection.read(20s).status;
            // 413 at the bound, or 503 once the bodies held at once reach the server's budget.
            (status == 413 ? tooLarge : status == 503 ? busy : other) += 1;
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const long after = residentKiB(pid, "VmRSS:");
    const long peak = residentKiB(pid, "VmHWM:");
    // The bodies held at once are bounded by the server's budget: memory must stay well below the sum of
    // what the senders offered. Not judged in a brief run, whose sanitizer build holds far more.
    const bool lean = settings_.brief || (peak > 0 && peak < kBigBodiesPeakKiB);
    // Every sender must get 413 or 503. Those two counts are printed but not judged.
    const bool ok = other == 0 && lean;
    std::printf("[%s] big bodies: %zu chunked 9 MiB POST /rxAPI/Encrypt at once: %zu answered 413, %zu 503, "
                "%zu otherwise; server RSS %ld MB before, %ld MB after, peak %ld MB (goal < %ld MB%s)  %s\n",
                store(), senders, tooLarge.load(), busy.load(), other.load(), before / 1024, after / 1024,
                peak / 1024, kBigBodiesPeakKiB / 1024, settings_.brief ? ", not judged" : "", verdict(ok));
    return ok;
}

namespace {

// What the hostile scenarios hold the server to.
constexpr double kMaxStallCloseSeconds = 15;
// Peak memory over the bodies themselves, for the whole server.
constexpr long kMaxExtraPeakMiB = 48;
// Another address's PUT Message while anonymous clients keep the key-derivation pool full.
constexpr double kMaxOtherWriteP99Ms = 250;
// Bound on the slowest single write, checked as percentile(100).
constexpr double kMaxOtherWriteMs = 1000;

// PUT Message from the rig's client (127.0.0.1) until stop; the times and how many were not 201.
void writeUntil(const LoadRig& rig, const std::atomic<bool>& stop, Latencies& times, std::size_t& failed) {
    auto client = keptClient(rig.url(), rig.caCert());
    const auto headers = test::ApiClient::auth(rig.who());
    for (std::size_t n = 0; !stop; ++n) {
        const auto start = Clock::now();
        const auto res = client->Put("/MosspostAPI/Message", headers, messageBody(rig.drops().front(), n),
                                     "application/json");
        times.add(msSince(start));
        failed += res && res->status == 201 ? 0 : 1;
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace

bool Scenarios::deepJson() const {
    LoadRig rig(kind_, {});
    const int pid = rig.pid();
    const long before = residentKiB(pid, "VmRSS:");
    const std::size_t senders = 8;
    // One million opening brackets with no closers. Each of the 8 senders uses its own address,
    // since perAddress is 1.
    const std::string body(1000 * 1000, '[');
    std::atomic<std::size_t> refused{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < senders; ++i) {
        threads.emplace_back([&, i] {
            test::RawHttp connection(rig.port(), sourceAddress(i, 1));
            connection.send(test::RawHttp::request("POST", "/MosspostAPI/Register", "", body));
            // Each connection must be answered 400 within 30 s.
            refused += connection.read(30s).status == 400 ? 1 : 0;
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const long after = residentKiB(pid, "VmRSS:");
    const long peak = residentKiB(pid, "VmHWM:");
    // 8 × 1,000,000 bytes >> 20 gives 7 MiB after integer truncation: the bodies the server had to
    // receive.
    const long bodiesMiB = static_cast<long>(senders * body.size() >> 20);
    // For example, with 20 MiB before and a 60 MiB peak, 40 − 7 = 33 MiB extra, within
    // kMaxExtraPeakMiB.
    const long extraMiB = (peak - before) / 1024 - bodiesMiB;
    const bool ok = refused == senders && (settings_.brief || extraMiB <= kMaxExtraPeakMiB);
    std::printf(
        "[%s] deep json: %zu POST Register of a million '[' at once: %zu answered 400; server RSS %ld MB "
        "before, peak %ld MB (%ld MB over the %ld MB of bodies, bound %ld), %ld MB after  %s\n",
        store(), senders, refused.load(), before / 1024, peak / 1024, extraMiB, bodiesMiB, kMaxExtraPeakMiB,
        after / 1024, verdict(ok));
    return ok;
}

bool Scenarios::stalledBodies() const {
    LoadRig rig(kind_, {});
    rig.makeDrops(1, 0);
    const std::size_t stallers = 8;
    const std::size_t declared = 8 * 1024 * 1024;
    // All eight stallers share this one address; the writer's PUTs come from the rig's client
    // instead.
    const std::string hostile = "127.0.0.10";
    std::vector<double> closedAfter(stallers, -1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < stallers; ++i) {
        threads.emplace_back([&, i] {
            test::RawHttp connection(rig.port(), hostile);
            const std::string head = test::RawHttp::request(
                "POST", "/rxAPI/Encrypt", "Content-Length: " + std::to_string(declared) + "\r\n");
            // All but the last byte, then nothing.
            connection.send(head + "{\"key\":\"" + std::string(declared - 9, 'A'));
            const auto stalled = Clock::now();
            // Waits up to 60 s for the server to close the connection. Otherwise the entry stays
            // at -1 and the closed count falls short.
            if (connection.closedWithin(60s)) {
                closedAfter[i] = msSince(stalled) / 1000;
            }
        });
    }
    std::atomic<bool> stop{false};
    Latencies writes;
    std::size_t failedWrites = 0;
    // Runs while the stallers wait, measuring whether another address's writes still go through.
    std::thread writer([&] { writeUntil(rig, stop, writes, failedWrites); });
    for (auto& t : threads) {
        t.join();
    }
    stop = true;
    writer.join();
    double latest = 0;
    std::size_t closed = 0;
    for (const double seconds : closedAfter) {
        closed += seconds >= 0 ? 1 : 0;
        latest = std::max(latest, seconds);
    }
    // Once they are gone, the same address may send a body again.
    test::RawHttp again(rig.port(), hostile);
    again.send(test::RawHttp::request("POST", "/rxAPI/Encrypt", "", "{}"));
    const int afterwards = again.read(10s).status;
    const bool ok =
        closed == stallers && latest <= kMaxStallCloseSeconds && failedWrites == 0 && afterwards == 400;
    std::printf(
        "[%s] stalled bodies: %zu connections from one address send 8 MiB - 1 of an 8 MiB body and stall: "
        "%zu closed, the last %.1f s after it stalled (bound %.0f s); another address's PUT Message "
        "%zu sent, %zu not 201, p50 %.1f ms, p99 %.1f ms; a body from the same address afterwards: %d  %s\n",
        store(), stallers, closed, latest, kMaxStallCloseSeconds, writes.count(), failedWrites,
        writes.percentile(50), writes.percentile(99), afterwards, verdict(ok));
    return ok;
}

bool Scenarios::keyFlood() const {
    LoadRig rig(kind_, {});
    rig.makeDrops(1, 0);
    // The dearest key there is to open: the most rounds our own tools write.
    const auto sealed = rotorix::Engine::protectKey(rotorix::Engine::generatePlainKey(4, 3), "phrase");
    // Builds a raw PUT /rxAPI/Key with the key in Base64 and the passphrase, with no client
    // headers.
    const auto putKey = [](const std::vector<std::uint8_t>& key) {
        return test::RawHttp::request(
            "PUT", "/rxAPI/Key", "",
            nlohmann::json{{"key", server::Base64::encode(key)}, {"pass", "phrase"}}.dump());
    };
    auto forged = sealed;
    forged[5] = 0x00; // 10,000,000 rounds: 00 98 96 80
    forged[6] = 0x98;
    forged[7] = 0x96;
    forged[8] = 0x80;
    test::RawHttp forger(rig.port(), "127.0.0.9");
    forger.send(putKey(forged));
    const int forgedStatus = forger.read(30s).status;

    // 16 flooders, each on its own address since perAddress is 1.
    const std::size_t flooders = 16;
    const auto duration = settings_.brief ? 3s : 15s;
    std::atomic<std::size_t> opened{0};
    std::atomic<std::size_t> busy{0};
    std::atomic<std::size_t> other{0};
    std::mutex otherMutex;
    std::map<int, std::size_t> otherStatuses; // status 0: no whole reply
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Every flooder sends the same genuine sealed key.
    const std::string request = putKey(sealed);
    for (std::size_t i = 0; i < flooders; ++i) {
        threads.emplace_back([&, i] {
            // Two connections per address, so each address always has one waiting behind its running one.
            std::unique_ptr<test::RawHttp> connections[2];
            while (!stop) {
                for (auto& connection : connections) {
                    // A slot emptied after a closed or failed reply gets a new connection on the
                    // next pass.
                    if (!connection) {
                        connection = std::make_unique<test::RawHttp>(rig.port(), sourceAddress(i, 1));
                    }
                    // Both requests go out before either reply is read, so the second waits on the
                    // same address while the first is handled.
                    connection->send(request);
                }
                for (auto& connection : connections) {
                    // Up to 60 s per reply. Status 0 stands for no whole reply, and is counted
                    // under other.
                    const auto reply = connection->read(60s);
                    (reply.status == 200 ? opened : reply.status == 503 ? busy : other) += 1;
                    if (reply.status != 200 && reply.status != 503) {
                        const std::lock_guard lock(otherMutex);
                        ++otherStatuses[reply.status];
                    }
                    // A refusal may close its connection (it says so); a client then opens another.
                    const auto said = reply.headers.find("connection");
                    if (reply.status == 0 || (said != reply.headers.end() && said->second == "close")) {
                        connection.reset();
                    }
                }
                // Not a tight loop of refusals, which any cheap request would do as well; the derivations
                // themselves are what this measures.
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    Latencies writes;
    std::size_t failedWrites = 0;
    std::thread writer([&] { writeUntil(rig, stop, writes, failedWrites); });
    // The main thread sets the run length; one stop flag ends the flooders and the writer
    // together. A flooder finishes its current pass before it sees the flag.
    std::this_thread::sleep_for(duration);
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    writer.join();
    // percentile(100) is the slowest write. For example, p99 240 ms with a 900 ms maximum passes,
    // but a 1100 ms maximum fails.
    const bool fast = settings_.brief || (writes.percentile(99) <= kMaxOtherWriteP99Ms &&
                                          writes.percentile(100) <= kMaxOtherWriteMs);
    // 503 refusals are allowed. opened > 0 requires that at least one derivation completed.
    const bool ok = forgedStatus == 400 && other == 0 && opened > 0 && failedWrites == 0 && fast;
    std::string otherwise;
    for (const auto& [status, count] : otherStatuses) {
        // For example, otherStatuses {0: 2, 500: 1} prints " 2xnone 1x500".
        otherwise += " " + std::to_string(count) + "x" + (status == 0 ? "none" : std::to_string(status));
    }
    std::printf(
        "[%s] key flood: a key forged to 10,000,000 rounds answered %d; %zu addresses opening 600,000-round "
        "keys for %llds: %zu opened, %zu 503, %zu otherwise%s; another address's PUT Message %zu sent, "
        "%zu not 201, p50 %.1f ms, p99 %.1f ms, max %.1f ms (bounds %.0f / %.0f ms)  %s\n",
        store(), forgedStatus, flooders, static_cast<long long>(duration.count()), opened.load(), busy.load(),
        other.load(), otherwise.c_str(), writes.count(), failedWrites, writes.percentile(50),
        writes.percentile(99), writes.percentile(100), kMaxOtherWriteP99Ms, kMaxOtherWriteMs, verdict(ok));
    return ok;
}

} // namespace mosspost::loadtest
