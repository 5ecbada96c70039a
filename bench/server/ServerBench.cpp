// Throughput of the real mosspost-server on SQLite: GET Drop with 25 messages and PUT Message, measured
// against GET Version (a static reply) of the same server in the same run. Clients keep their connection.
#include "ApiClient.h"
#include "ServerProcess.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace mosspost::test;

namespace {

struct BenchSetup {
    std::string url;
    Identity who;
    std::string readDrop;
    std::string writeDrop;
};

httplib::Headers authHeaders(const Identity& who) {
    return ApiClient::auth(who);
}

void expectOk(const httplib::Result& res, int status, benchmark::State& state) {
    if (!res || res->status != status) {
        state.SkipWithError(res ? ("HTTP " + std::to_string(res->status)).c_str() : "no reply");
    }
}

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
    const std::string path = "/MosspostAPI/Drop?dropid=" + setup.readDrop + "&msgmax=25";
    const auto headers = authHeaders(setup.who);
    for (auto _ : state) {
        expectOk(http.Get(path, headers), 200, state);
    }
    state.SetItemsProcessed(state.iterations());
}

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

// A server on one store with a read drop of 25 messages, and its benchmarks registered under prefix.
BenchSetup prepare(const ServerProcess& server, const std::string& prefix) {
    ApiClient api(server.url());
    BenchSetup setup{server.url(), api.enrol("bench"), "", ""};
    setup.readDrop = api.newDrop(setup.who, 0, "read drop", 100);
    setup.writeDrop = api.newDrop(setup.who, 0, "write drop", 100);
    for (int i = 0; i < 25; ++i) {
        api.postMessage(setup.who, setup.readDrop,
                        "message " + std::to_string(i) + " " + std::string(150, 'x'));
    }
    for (int threads : {1, 4}) {
        benchmark::RegisterBenchmark((prefix + "GET Version (static)").c_str(), getVersion, setup)
            ->Threads(threads)
            ->UseRealTime();
        benchmark::RegisterBenchmark((prefix + "GET Drop msgmax=25").c_str(), getDrop25, setup)
            ->Threads(threads)
            ->UseRealTime();
        benchmark::RegisterBenchmark((prefix + "PUT Message").c_str(), putMessage, setup)
            ->Threads(threads)
            ->UseRealTime();
    }
    return setup;
}

} // namespace

// MOSSPOST_BENCH_PG (a PostgreSQL URI of a throw-away database) adds the same benchmarks on PostgreSQL,
// named with a "PostgreSQL " prefix.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char dirTemplate[] = "/tmp/mosspost-bench.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    const std::filesystem::path dir = dirTemplate;
    int rc = 0;
    {
        std::vector<std::unique_ptr<ServerProcess>> servers;
        servers.push_back(std::make_unique<ServerProcess>(std::vector<std::string>{
            "--listen", "127.0.0.1:0", "--http", "--db", "sqlite:" + (dir / "bench.db").string()}));
        prepare(*servers.back(), "");
        if (const char* pg = std::getenv("MOSSPOST_BENCH_PG"); pg != nullptr && *pg != '\0') {
            servers.push_back(std::make_unique<ServerProcess>(
                std::vector<std::string>{"--listen", "127.0.0.1:0", "--http", "--db", pg}));
            prepare(*servers.back(), "PostgreSQL ");
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        for (auto& server : servers) {
            if (const int status = server->terminate(); status != 0) {
                rc = status;
            }
        }
    }
    std::filesystem::remove_all(dir);
    return rc;
}
