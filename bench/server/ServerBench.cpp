// Throughput of the real mosspost-server on SQLite: GET Drop with 25 messages and PUT Message, measured
// against GET Version (a static reply) of the same server in the same run, with the page cache and
// without it (every read misses). Clients keep their connection. Also /rxAPI Encrypt on the server's own
// HTTP layer beside an echo of the same body on that layer.
#include "ApiClient.h"
#include "Base64.h"
#include "CipherRoutes.h"
#include "HttpServer.h"
#include "RotorixEngine.h"
#include "RxApiRoutes.h"
#include "ServerProcess.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace mosspost::test;
namespace server = mosspost::server;

namespace {

// The state each server benchmark needs: the server URL, an enrolled identity, and two separate
// drops, so that PUTs never change how many messages the read drop holds.
struct BenchSetup {
    std::string url;
    Identity who;
    std::string readDrop;
    std::string writeDrop;
};

httplib::Headers authHeaders(const Identity& who) {
    return ApiClient::auth(who);
}

// A missing reply is reported as "no reply", and a wrong status as "HTTP <code>". Either marks the
// run as an error, but the loop goes on.
void expectOk(const httplib::Result& res, int status, benchmark::State& state) {
    if (!res || res->status != status) {
        state.SkipWithError(res ? ("HTTP " + std::to_string(res->status)).c_str() : "no reply");
    }
}

// Each benchmark thread builds its own client. Keep-alive and TCP_NODELAY keep connection setup
// and Nagle delay out of the time per request.
void getVersion(benchmark::State& state, const BenchSetup& setup) {
    httplib::Client http(setup.url);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    for (auto _ : state) {
        expectOk(http.Get("/MosspostAPI/Version"), 200, state);
    }
    state.SetItemsProcessed(state.iterations());
}

void getDrop25(benchmark::State& state, const BenchSetup& setup) {
    httplib::Client http(setup.url);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    // prepare fills the read drop with exactly 25 messages, so msgmax=25 asks for all of them.
    const std::string path = "/MosspostAPI/Drop?dropid=" + setup.readDrop + "&msgmax=25";
    const auto headers = authHeaders(setup.who);
    for (auto _ : state) {
        expectOk(http.Get(path, headers), 200, state);
    }
    state.SetItemsProcessed(state.iterations());
}

// Every iteration adds one 200-character message to the write drop, so that drop grows through the
// run. Success is 201, not 200.
void putMessage(benchmark::State& state, const BenchSetup& setup) {
    httplib::Client http(setup.url);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    const std::string body = nlohmann::json{
        {"dropID", setup.writeDrop},
        {"author", "bench"},
        {"message", std::string(200, 'm')},
        {"msgBlobType", ""},
        {"msgBlob", ""}}.dump();
    const auto headers = authHeaders(setup.who);
    for (auto _ : state) {
        expectOk(http.Put("/MosspostAPI/Message", headers, body, "application/json"), 201, state);
    }
    state.SetItemsProcessed(state.iterations());
}

// A server on one store with a read drop of 25 messages, and its benchmarks registered under prefix
// (without PUT Message when reads only).
BenchSetup prepare(const ServerProcess& server, const std::string& prefix, bool readsOnly = false) {
    ApiClient api(server.url());
    BenchSetup setup{server.url(), api.enrol("bench"), "", ""};
    setup.readDrop = api.newDrop(setup.who, 0, "read drop", 100);
    setup.writeDrop = api.newDrop(setup.who, 0, "write drop", 100);
    // Each message is "message <i> " followed by 150 x characters, so with i from 0 to 24 the drop
    // holds 25 messages of 160 or 161 characters each.
    for (int i = 0; i < 25; ++i) {
        api.postMessage(setup.who, setup.readDrop,
                        "message " + std::to_string(i) + " " + std::string(150, 'x'));
    }
    // Each route is registered for 1 and for 4 client threads. With real time, the reported figure
    // is wall-clock time, which covers the work the server does, instead of client CPU time.
    for (int threads : {1, 4}) {
        benchmark::RegisterBenchmark((prefix + "GET Version (static)").c_str(), getVersion, setup)
            ->Threads(threads)
            ->UseRealTime();
        benchmark::RegisterBenchmark((prefix + "GET Drop msgmax=25").c_str(), getDrop25, setup)
            ->Threads(threads)
            ->UseRealTime();
        if (!readsOnly) {
            benchmark::RegisterBenchmark((prefix + "PUT Message").c_str(), putMessage, setup)
                ->Threads(threads)
                ->UseRealTime();
        }
    }
    return setup;
}

// The HTTP layer of mosspost-server in this process, with its /rxAPI mount and a yardstick route that
// sends the request body back: the same listener, router, funnel and workers for both.
class CipherLayer {
public:
    // The logger has no sinks, so the HTTP layer's logging does no output work during the runs.
    CipherLayer()
        : log_(std::make_shared<spdlog::logger>("bench")), // no sinks: logs nothing
          http_(mount(router_), log_, server::HttpLimits{}, std::nullopt, server::TrustedProxies{}) {
        // Binding to port 0 makes the OS pick a free port, and port_ keeps the port it chose for
        // url().
        port_ = http_.bind("127.0.0.1", 0);
        // As many event-loop threads as mosspost-server runs.
        loop_ = std::thread(
            [this] { http_.run(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4)); });
    }
    // loop_ must be joined before it is destroyed, because destroying a joinable std::thread calls
    // std::terminate.
    ~CipherLayer() {
        http_.stop();
        loop_.join();
    }
    // Copying is disabled because the loop thread has captured this. A copy would point at the
    // original object's server.
    CipherLayer(const CipherLayer&) = delete;
    CipherLayer& operator=(const CipherLayer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // Mounts the cipher routes under /rxAPI and an echo route capped at kMaxBodySize, so the echo
    // route also takes the 1 MiB body. It returns the router so it can be used inside the member
    // initialiser.
    static const server::Router& mount(server::Router& router) {
        server::CipherRoutes().mount(router, "/rxAPI");
        server::Route echo{server::Endpoint("echo",
                                            [](const server::HttpRequest& req) {
                                                server::Reply reply;
                                                reply.text = req.body;
                                                return reply;
                                            }),
                           rotorix::web::kMaxBodySize};
        router.add("POST", "/bench/echo", std::move(echo));
        return router;
    }

    // router_ must be declared before http_: members are built in declaration order, and http_'s
    // initialiser already uses the mounted router.
    server::Router router_;
    server::RequestLog log_;
    server::HttpServer http_;
    int port_ = 0;
    std::thread loop_;
};

// The key arrives already in Base64, so every body shares one encoded key.
std::string encryptBody(std::size_t size, const std::string& key) {
    return nlohmann::json{{"key", key},
                          {"pass", ""},
                          {"plainText", ""},
                          {"plainBinary", server::Base64::encode(std::vector<std::uint8_t>(size, 0x42))}}
        .dump();
}

// One kept-alive libcurl handle posting the same body: no "Expect: 100-continue" wait, no Nagle delay.
void postLoop(benchmark::State& state, const std::string& url, const std::string& path,
              const std::string& body) {
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // A header with no value after the colon stops libcurl from sending its Expect: 100-continue
    // on large POSTs, so the 1 MiB body is sent without waiting for the server.
    headers = curl_slist_append(headers, "Expect:");
    std::string reply;
    const std::string target = url + path;
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // CURLOPT_POSTFIELDS does not copy the data, so body must stay alive until the handle is
    // cleaned up. The explicit size means libcurl does not call strlen.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t n, size_t m, void* out) {
            static_cast<std::string*>(out)->append(d, n * m);
            return n * m;
        });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    for (auto _ : state) {
        // Cleared before each request so that reply holds only the latest response.
        reply.clear();
        long status = 0;
        if (curl_easy_perform(h) != CURLE_OK ||
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
            // If curl_easy_perform fails, status stays 0, so the error reads "HTTP 0".
            state.SkipWithError(("HTTP " + std::to_string(status)).c_str());
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    // Unlike the rotorix benchmarks, throughput here counts the whole JSON body, not the
    // plaintext.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

void registerCipherLayer(const CipherLayer& layer) {
    // One key serves every cipher-layer run, generated once before anything is registered.
    const std::string key = server::Base64::encode(rotorix::Engine::generatePlainKey(4, 3));
    for (const std::size_t size : {std::size_t{1024}, std::size_t{1024 * 1024}}) {
        const std::string body = encryptBody(size, key);
        // The "/1024" and "/1048576" suffixes follow the naming Google Benchmark gives to Arg
        // runs.
        const std::string suffix = "/" + std::to_string(size);
        benchmark::RegisterBenchmark(("BM_ServerRxApiEncrypt" + suffix).c_str(), postLoop, layer.url(),
                                     std::string("/rxAPI/Encrypt"), body)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_ServerEchoSameBody" + suffix).c_str(), postLoop, layer.url(),
                                     std::string("/bench/echo"), body)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

} // namespace

// MOSSPOST_BENCH_PG (a PostgreSQL URI of a throw-away database) adds the same benchmarks on PostgreSQL,
// named with a "PostgreSQL " prefix.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // mkdtemp overwrites the XXXXXX in place, so the template must be a writable char array and
    // not a pointer to a string literal.
    char dirTemplate[] = "/tmp/mosspost-bench.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    const std::filesystem::path dir = dirTemplate;
    int rc = 0;
    {
        std::vector<std::unique_ptr<ServerProcess>> servers;
        // The servers are held by unique_ptr, so the reference returned here stays valid even when
        // the vector grows and moves its elements.
        const auto start = [&](const std::string& db, bool cacheOff) -> const ServerProcess& {
            std::vector<std::string> args{"--listen", "127.0.0.1:0", "--http", "--db", db};
            if (cacheOff) {
                args.insert(args.end(), {"--page-cache-mib", "0"});
            }
            servers.push_back(std::make_unique<ServerProcess>(args));
            return *servers.back();
        };
        // The returned setup is thrown away, because each registered benchmark already holds its
        // own copy.
        prepare(start("sqlite:" + (dir / "bench.db").string(), false), "");
        // Every read misses: the drop read is built from the store each time.
        prepare(start("sqlite:" + (dir / "cold.db").string(), true), "Cache off ", true);
        // Only a variable that is both set and non-empty adds the PostgreSQL runs.
        if (const char* pg = std::getenv("MOSSPOST_BENCH_PG"); pg != nullptr && *pg != '\0') {
            prepare(start(pg, false), "PostgreSQL ");
            prepare(start(pg, true), "PostgreSQL cache off ", true);
        }
        // The layer must outlive RunSpecifiedBenchmarks, because its registered runs post to its
        // port.
        const CipherLayer layer;
        registerCipherLayer(layer);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Any non-zero exit status becomes the program's exit code. If several servers fail, the
        // last failure wins.
        for (auto& server : servers) {
            if (const int status = server->terminate(); status != 0) {
                rc = status;
            }
        }
    }
    // Removes the SQLite files along with the temporary folder.
    std::filesystem::remove_all(dir);
    return rc;
}
