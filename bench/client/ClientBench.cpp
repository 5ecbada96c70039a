// What a user with 200 drops waits for: the list refresh, reading a 25-message drop, and reading a
// private secure drop through the local tool and through /rxAPI, each beside the same HTTP requests
// made with plain libcurl (the tool beside as many bare JVM starts), against a real mosspost-server on
// SQLite.
#include "MosspostAPI.h"
#include "ServerProcess.h"
#include "Subprocess.h"
#include "mpCryptFactory.h"
#include "mpFileManager.h"
#include "rxParallelRuns.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kDrops = 200;

struct World {
    std::string home, webDir, toolDir;
    std::unique_ptr<mosspost::test::ServerProcess> server;
    TClientConfigPtr config = std::make_shared<TClientConfig>();
    TMosspostClientPtr client;
    TDropList drops;         // 200 public drops, the first holding 25 messages
    TMosspostBean* secure{}; // a private secure drop with 25 messages

    World() {
        std::string t = (fs::temp_directory_path() / "mp-bench-XXXXXX").string();
        home = mkdtemp(t.data());
        webDir = home + "/web";
        toolDir = home + "/tool";
        fs::create_directories(webDir);
        fs::create_directories(toolDir);
        // Linked, not copied: the class-data archive holds for the jar with its modification time.
        for (const char* f : {"rxCore.jar", TrxWinCmd::kClassArchive, TrxWinCmd::kClassArchiveDigest})
            fs::create_symlink(std::string(MOSSPOST_BIN_DIR) + "/" + f, toolDir + "/" + f);
        server = std::make_unique<mosspost::test::ServerProcess>(std::vector<std::string>{
            "--listen", "127.0.0.1:0", "--http", "--db", "sqlite:" + home + "/server.db"});
        config->setMosspostApiHost(server->url() + "/MosspostAPI");
        config->setRXApiHost(server->url() + "/rxAPI");
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        fs::current_path(webDir);
        populate();
    }
    ~World() { fs::remove_all(home); }

    void populate() {
        TMosspostAPI api(config);
        client = api.registerNewClient("Bench");
        client->initCryptFactory(config);
        api.loginClient();
        for (int i = 0; i < kDrops; ++i)
            drops.push_back(api.createDrop(guid(i), "drop " + std::to_string(i), 0, 30, 100, "", ""));
        api.setCurrentDrop(drops[0].get());
        for (int m = 0; m < 25; ++m)
            api.AddMessage("Bench", "message number " + std::to_string(m), "", "");
        auto sec = api.createDrop(guid(kDrops), "secure", 4, 30, 100, "", "");
        auto cryptor = api.GetCryptorFactory().createEmptyCrpytor(2);
        cryptor->generateKey();
        sec->setComKey(cryptor->Key()->asKeyString());
        api.setCurrentDrop(sec.get());
        for (int m = 0; m < 25; ++m)
            api.AddMessage("Bench", "secret number " + std::to_string(m), "", "");
        secure = sec.get();
        drops.push_back(std::move(sec));

        TMPFileManager files; // the command-line client reads these
        files.clientConfig()->setMosspostApiHost(config->MosspostApiHost());
        files.clientConfig()->setRXApiHost(config->RXApiHost());
        files.saveClientConfig();
        files.setMpClient(client);
        files.saveDropList(drops);
    }

    static std::string guid(int i) {
        char b[40];
        std::snprintf(b, sizeof b, "00000000-0000-4000-8000-%012d", i);
        return b;
    }
};

World& world() {
    static World w;
    return w;
}

// The same GET "Drop" requests the client sends, with one reused libcurl handle and nothing else.
class PlainCurl {
public:
    PlainCurl() : h(curl_easy_init()) {
        auto& w = world();
        headers = curl_slist_append(headers, ("client_id: " + w.client->id()).c_str());
        headers = curl_slist_append(headers, ("dsToken: " + w.client->token()).c_str());
    }
    ~PlainCurl() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }
    // A refused request (a stale token, say) would be quicker than the client's and skew the ratio.
    size_t getDrop(benchmark::State& state, const std::string& id, int msgmax) {
        std::string body;
        std::string url =
            world().config->MosspostApiHost() + "/Drop?dropid=" + id + "&msgmax=" + std::to_string(msgmax);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(
            h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
                static_cast<std::string*>(u)->append(d, s * n);
                return s * n;
            });
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        long status = 0;
        if (curl_easy_perform(h) != CURLE_OK ||
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            state.SkipWithError(("plain libcurl GET Drop answered HTTP " + std::to_string(status)).c_str());
        return body.size();
    }

private:
    CURL* h;
    curl_slist* headers = nullptr;
};

// A service client logged in as the bench user, as the window has it after start-up.
std::unique_ptr<TMosspostAPI> loggedInApi() {
    auto api = std::make_unique<TMosspostAPI>(world().config);
    api->SetDropClient(world().client);
    api->loginClient();
    return api;
}

// One run of the command-line client in the bench user's data folder.
void runCli(benchmark::State& state, const std::vector<std::string>& args) {
    auto& w = world();
    std::vector<std::string> argv = {MOSSPOST_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    for (auto _ : state) {
        auto r = runProcess(argv, "", {"XDG_DATA_HOME=" + w.home}, w.webDir);
        if (r.exitCode != 0)
            state.SkipWithError(r.err.c_str());
    }
}

void BM_Refresh200_Client(benchmark::State& state) {
    auto& w = world();
    auto api = loggedInApi();
    for (auto _ : state)
        for (auto& d : w.drops)
            api->getDrop(*d, 0);
}

void BM_Refresh200_PlainCurl(benchmark::State& state) {
    auto& w = world();
    PlainCurl curl;
    for (auto _ : state)
        for (auto& d : w.drops)
            benchmark::DoNotOptimize(curl.getDrop(state, d->dropID(), 0));
}

void BM_Refresh200_CommandLine(benchmark::State& state) {
    runCli(state, {"drops"});
}

void BM_Read25_Client(benchmark::State& state) {
    auto& w = world();
    auto api = loggedInApi();
    for (auto _ : state)
        benchmark::DoNotOptimize(api->getDrop(*w.drops[0], 25));
}

void BM_Read25_PlainCurl(benchmark::State& state) {
    PlainCurl curl;
    for (auto _ : state)
        benchmark::DoNotOptimize(curl.getDrop(state, world().drops[0]->dropID(), 25));
}

void BM_Read25_CommandLine(benchmark::State& state) {
    runCli(state, {"read", "1"});
}

void readSecure(benchmark::State& state, const std::string& dir) {
    auto& w = world();
    fs::current_path(dir); // the working folder decides: rxCore.jar there means the local tool
    auto api = loggedInApi();
    api->GetCryptorFactory(); // made once per service client, not per read: outside the timed part
    for (auto _ : state) {
        auto msgs = api->getDrop(*w.secure, 25);
        if (msgs.size() != 25 || msgs[0]->message() != "secret number 0")
            state.SkipWithError("decryption gave the wrong text");
    }
    fs::current_path(w.webDir);
}

void BM_ReadSecure25_ThroughRxApi(benchmark::State& state) {
    readSecure(state, world().webDir);
}

// The way a user's read goes: secrets on standard input, classes from the archive.
void BM_ReadSecure25_ThroughTool(benchmark::State& state) {
    auto& w = world();
    fs::current_path(w.toolDir);
    const bool archive = TrxWinCmd::classArchiveUsable();
    const bool viaStdin =
        TCryptFactory(w.config).CryptorOptions().toolSecrets() == TrxSecrets::OnStandardInput;
    fs::current_path(w.webDir);
    if (!archive || !viaStdin) {
        state.SkipWithError(!archive ? "no usable class-data archive beside rxCore.jar"
                                     : "the tool does not take secrets on standard input");
        return;
    }
    readSecure(state, w.toolDir);
    if (TrxWinCmd::getLastRes().find("shared archive") != std::string::npos)
        state.SkipWithError(("the JVM refused the class-data archive: " + TrxWinCmd::getLastRes()).c_str());
}

// The floor of that read: as many runs of a one-class Java main that prints a line, as many at a time as
// the read runs the tool (one a core: two here).
void BM_JavaFloor50(benchmark::State& state) {
    const std::vector<std::string> argv{"java", "-cp", JAVA_FLOOR_JAR, "Floor"};
    for (auto _ : state) {
        std::atomic<int> failed{0};
        runAtOnce(50, coreCount(), [&](std::size_t, unsigned) {
            if (runProcess(argv).out != "floor\n")
                ++failed;
        });
        if (failed > 0)
            state.SkipWithError("a bare java run failed");
    }
}

void BM_ReadSecure25_PlainCurl(benchmark::State& state) {
    PlainCurl curl;
    for (auto _ : state)
        benchmark::DoNotOptimize(curl.getDrop(state, world().secure->dropID(), 25));
}

} // namespace

BENCHMARK(BM_Refresh200_Client)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh200_PlainCurl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh200_CommandLine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Read25_Client)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read25_PlainCurl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read25_CommandLine)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadSecure25_ThroughRxApi)->Unit(benchmark::kMillisecond);
// 50 JVM starts a sample; two samples a repetition, so that one slow start moves a mean less.
BENCHMARK(BM_ReadSecure25_ThroughTool)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JavaFloor50)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadSecure25_PlainCurl)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
