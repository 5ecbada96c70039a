// What a user with 200 drops waits for: the list refresh, reading a 25-message drop, and reading a
// private secure drop through the local tool and through /rxAPI, each beside the same HTTP requests
// made with plain libcurl (the tool beside as many bare JVM starts), against a real mosspost-server on
// SQLite; and the command-line client over a link with a 50 ms round trip, straight to the server and through
// a TLS front offering HTTP/2. Apart from times: the cipher work of a background refresh of an open secure
// drop (P12), counted as /rxAPI calls and tool runs.
#include "LoopbackServer.h"
#include "MosspostAPI.h"
#include "ServerProcess.h"
#include "SlowLinkProxy.h"
#include "Subprocess.h"
#include "TlsFront.h"
#include "kwMultiTransfer.h"
#include "mpCryptFactory.h"
#include "mpFileManager.h"
#include "mpSession.h"
#include "rxAPICrpt.h"
#include "rxParallelRuns.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kDrops = 200;
// Each direction of the slow link; a round trip costs twice this.
constexpr int kLinkDelayMs = 25;

struct World {
    std::string home, webDir, toolDir;
    std::unique_ptr<mosspost::test::ServerProcess> server;
    TClientConfigPtr config = std::make_shared<TClientConfig>();
    TMosspostClientPtr client;
    TDropList drops;         // 200 public drops, the first holding 25 messages
    TMosspostBean* secure{}; // a private secure drop with 25 messages

    // The same user with settings that reach the server over the slow link: straight (HTTP/1.1), and
    // through the TLS front (HTTP/2).
    std::string slowHome, slowH2Home;
    std::unique_ptr<SlowLinkProxy> slowLink, slowH2Link;
    std::unique_ptr<TlsFront> front;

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
        slowLink = std::make_unique<SlowLinkProxy>("127.0.0.1", server->port(), kLinkDelayMs);
        slowHome = userAt(home + "/slow", "http://127.0.0.1:" + std::to_string(slowLink->port()));
        front = std::make_unique<TlsFront>(home, server->port());
        slowH2Link = std::make_unique<SlowLinkProxy>("127.0.0.1", front->port(), kLinkDelayMs);
        slowH2Home = userAt(home + "/slow-h2", "https://localhost:" + std::to_string(slowH2Link->port()));
        fs::create_directories(slowH2Home + "/MPD/certs");
        fs::copy_file(front->certificate(), slowH2Home + "/MPD/certs/front.pem");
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

    // A data folder holding this user's identity and drops, with settings pointing at base.
    std::string userAt(const std::string& dataHome, const std::string& base) {
        fs::create_directories(dataHome);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        {
            TMPFileManager files;
            files.clientConfig()->setMosspostApiHost(base + "/MosspostAPI");
            files.clientConfig()->setRXApiHost(base + "/rxAPI");
            files.saveClientConfig();
            files.setMpClient(client);
            files.saveDropList(drops);
        }
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        return dataHome;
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
        last = std::move(body);
        return last.size();
    }
    // The body of the last GET Drop.
    const std::string& lastBody() const { return last; }

private:
    CURL* h;
    curl_slist* headers = nullptr;
    std::string last;
};

// The cipher calls of a secure read with plain libcurl: the Decrypt bodies the client sends, on
// as many handles of their own as the client opens to a host (kept between reads), that many at once.
class PlainDecrypts {
public:
    PlainDecrypts() : multi(curl_multi_init()) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        for (auto& s : slots) {
            s.h = curl_easy_init();
            curl_easy_setopt(s.h, CURLOPT_URL, (world().config->RXApiHost() + "/Decrypt").c_str());
            curl_easy_setopt(s.h, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(s.h, CURLOPT_POST, 1L);
            curl_easy_setopt(
                s.h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t sz, size_t n, void* u) {
                    static_cast<std::string*>(u)->append(d, sz * n);
                    return sz * n;
                });
            curl_easy_setopt(s.h, CURLOPT_WRITEDATA, &s.reply);
        }
    }
    ~PlainDecrypts() {
        for (auto& s : slots)
            curl_easy_cleanup(s.h);
        curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }

    // The Decrypt bodies for every cipher of a GET Drop reply: each message's text and attachment.
    static std::vector<std::string> bodiesFor(const std::string& dropReply, const std::string& key) {
        std::vector<std::string> bodies;
        // Parsed into a variable: a range over a member of the temporary would dangle.
        const auto reply = nlohmann::json::parse(dropReply);
        for (const auto& m : reply["mosspostData"]["messages"])
            for (const char* member : {"message", "msgBlob"})
                bodies.push_back(nlohmann::ordered_json{
                    {"key", key}, {"pass", ""}, {"cipherText", ""}, {"cipherBinary", m[member]}}
                                     .dump());
        return bodies;
    }

    // Sends every body, a slot each at a time; false when a reply is not a 200.
    bool run(const std::vector<std::string>& bodies) {
        size_t next = 0;
        int running = 0;
        bool ok = true;
        auto start = [&](Slot& s) {
            s.reply.clear();
            curl_easy_setopt(s.h, CURLOPT_POSTFIELDS, bodies[next].c_str());
            curl_easy_setopt(s.h, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodies[next].size()));
            curl_multi_add_handle(multi, s.h);
            ++next;
        };
        for (auto& s : slots)
            if (next < bodies.size())
                start(s);
        do {
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                long status = 0;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
                ok = ok && msg->data.result == CURLE_OK && status == 200;
                curl_multi_remove_handle(multi, msg->easy_handle);
                for (auto& s : slots)
                    if (s.h == msg->easy_handle && next < bodies.size()) {
                        start(s);
                        ++running;
                    }
            }
            if (running > 0)
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        } while (running > 0);
        return ok;
    }

private:
    struct Slot {
        CURL* h = nullptr;
        std::string reply;
    };
    CURLM* multi;
    curl_slist* headers = nullptr;
    Slot slots[TKWMultiTransfer::kMaxHostConnections];
};

// A service client logged in as the bench user, as the window has it after start-up.
std::unique_ptr<TMosspostAPI> loggedInApi() {
    auto api = std::make_unique<TMosspostAPI>(world().config);
    api->SetDropClient(world().client);
    api->loginClient();
    return api;
}

// One run of the command-line client in the bench user's data folder (or another one).
void runCli(benchmark::State& state, const std::vector<std::string>& args, std::string dataHome = "") {
    auto& w = world();
    std::vector<std::string> argv = {MOSSPOST_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    if (dataHome.empty())
        dataHome = w.home;
    // The child takes the first XDG_DATA_HOME of its environment: this process's own is changed instead.
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    for (auto _ : state) {
        auto r = runProcess(argv, "", {}, w.webDir);
        if (r.exitCode != 0)
            state.SkipWithError(r.err.c_str());
    }
    setenv("XDG_DATA_HOME", w.home.c_str(), 1);
}

// A refresh as the session runs it: every request at once, then each reply read into its drop.
void BM_Refresh200_Client(benchmark::State& state) {
    auto& w = world();
    auto api = loggedInApi();
    std::vector<TMosspostBean*> drops;
    for (auto& d : w.drops)
        drops.push_back(d.get());
    for (auto _ : state) {
        std::vector<TRESTResult> replies = api->fetchDrops(drops, 0);
        for (std::size_t i = 0; i < drops.size(); ++i)
            api->readDrop(*drops[i], replies[i], 0);
    }
}

// The same requests through one libcurl multi handle at the same concurrency, their handles kept.
class PlainCurlMulti {
public:
    PlainCurlMulti() : m(curl_multi_init()) {
        auto& w = world();
        curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, TKWMultiTransfer::kMaxHostConnections);
        headers = curl_slist_append(headers, ("client_id: " + w.client->id()).c_str());
        headers = curl_slist_append(headers, ("dsToken: " + w.client->token()).c_str());
        for (auto& d : w.drops) {
            urls.push_back(w.config->MosspostApiHost() + "/Drop?dropid=" + d->dropID() + "&msgmax=0");
            handles.push_back(curl_easy_init());
        }
        bodies.resize(handles.size());
    }
    ~PlainCurlMulti() {
        for (CURL* h : handles)
            curl_easy_cleanup(h);
        curl_multi_cleanup(m);
        curl_slist_free_all(headers);
    }
    void refresh(benchmark::State& state) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            bodies[i].clear();
            curl_easy_setopt(handles[i], CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(handles[i], CURLOPT_URL, urls[i].c_str());
            curl_easy_setopt(handles[i], CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(
                handles[i], CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
                    static_cast<std::string*>(u)->append(d, s * n);
                    return s * n;
                });
            curl_easy_setopt(handles[i], CURLOPT_WRITEDATA, &bodies[i]);
            curl_multi_add_handle(m, handles[i]);
        }
        for (int running = 1; running > 0;) {
            curl_multi_perform(m, &running);
            for (int left = 0; curl_multi_info_read(m, &left);) {
            }
            if (running > 0)
                curl_multi_poll(m, nullptr, 0, 100, nullptr);
        }
        for (CURL* h : handles) {
            long status = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            if (status != 200)
                state.SkipWithError(
                    ("plain libcurl GET Drop answered HTTP " + std::to_string(status)).c_str());
            curl_multi_remove_handle(m, h);
        }
    }

private:
    CURLM* m;
    curl_slist* headers = nullptr;
    std::vector<std::string> urls;
    std::vector<CURL*> handles;
    std::vector<std::string> bodies;
};

void BM_Refresh200_PlainCurl(benchmark::State& state) {
    PlainCurlMulti curl;
    for (auto _ : state)
        curl.refresh(state);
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

// A user's whole wait over a link with a 50 ms round trip: start, version check, login and the requests.
void BM_SlowLink_Drops200(benchmark::State& state) {
    runCli(state, {"drops"}, world().slowHome);
}

void BM_SlowLink_ReadSecure25(benchmark::State& state) {
    runCli(state, {"read", "secure"}, world().slowHome);
}

void BM_SlowLink_ReadSecure25_Http2(benchmark::State& state) {
    runCli(state, {"read", "secure"}, world().slowH2Home);
}

void readSecure(benchmark::State& state, const std::string& dir) {
    auto& w = world();
    fs::current_path(dir); // the working folder decides: rxCore.jar there means the local tool
    auto api = loggedInApi();
    api->GetCryptorFactory(); // made once per service client, not per read: outside the timed part
    for (auto _ : state) {
        // Cold: texts decrypted by the last round would otherwise answer this one.
        state.PauseTiming();
        api->plainCache().clear();
        state.ResumeTiming();
        auto msgs = api->getDrop(*w.secure, 25);
        if (msgs.size() != 25 || msgs[0]->message() != "secret number 0")
            state.SkipWithError("decryption gave the wrong text");
    }
    fs::current_path(w.webDir);
}

// Read cold: each read through a service client of its own (made outside the timing), so that no cache
// the client keeps of decrypted messages can answer it. The connections stay pooled, as in the window.
void BM_ReadSecure25_ThroughRxApi(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        auto api = loggedInApi();
        state.ResumeTiming();
        auto msgs = api->getDrop(*w.secure, 25);
        if (msgs.size() != 25 || msgs[0]->message() != "secret number 0")
            state.SkipWithError("decryption gave the wrong text");
    }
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

// The yardstick of a secure read: the same GET Drop and the same 50 Decrypt calls on the same server,
// at the same concurrency, through plain libcurl.
void BM_ReadSecure25_PlainCurlDecrypts(benchmark::State& state) {
    PlainCurl curl;
    PlainDecrypts decrypts;
    for (auto _ : state) {
        curl.getDrop(state, world().secure->dropID(), 25);
        const auto bodies = PlainDecrypts::bodiesFor(curl.lastBody(), world().secure->comKey());
        if (bodies.size() != 50 || !decrypts.run(bodies))
            state.SkipWithError("plain libcurl Decrypt calls failed");
    }
}

// P12: the cipher work of a background refresh of an open secure drop. /rxAPI calls are counted at a front
// that passes them on to the server; tool runs by a `java` first on PATH that counts itself, then runs the
// real one.
class CipherCount {
public:
    CipherCount() : target("127.0.0.1", world().server->port()) {
        const std::string dir = world().home + "/java-counter";
        fs::create_directories(dir);
        runsFile = dir + "/runs";
        const std::string java = dir + "/java";
        std::ofstream(java) << "#!/bin/sh\necho run >> '" << runsFile << "'\nexec '" << realJava()
                            << "' \"$@\"\n";
        ::chmod(java.c_str(), 0755);
        setenv("PATH", (dir + ":" + std::getenv("PATH")).c_str(), 1);
    }
    std::string rxApiUrl() { return front.url("/rxAPI"); }
    int rxApiCalls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    int toolRuns() const {
        std::ifstream in(runsFile);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }

private:
    static std::string realJava() {
        std::string path = std::getenv("PATH");
        for (std::size_t start = 0; start <= path.size();) {
            std::size_t end = path.find(':', start);
            end = end == std::string::npos ? path.size() : end;
            const std::string candidate = path.substr(start, end - start) + "/java";
            if (::access(candidate.c_str(), X_OK) == 0)
                return fs::canonical(candidate).string();
            start = end + 1;
        }
        return "java";
    }
    void forward(const RecordedRequest& r, httplib::Response& out) {
        {
            std::lock_guard lock(mutex);
            ++calls;
        }
        httplib::Result reply = target.Post(r.path, r.body, r.header("Content-Type"));
        if (!reply) {
            out.status = 502;
            return;
        }
        out.status = reply->status;
        out.set_content(reply->body, reply->get_header_value("Content-Type"));
    }

    std::mutex mutex;
    int calls = 0;
    std::string runsFile;
    httplib::Client target;
    LoopbackServer front{[this](const RecordedRequest& r, httplib::Response& out) { forward(r, out); }};
};

CipherCount& cipherCount() {
    static CipherCount c;
    return c;
}

// The ciphers the newest message of the secure drop carries: its text and, when not empty, its attachment.
int payloadsOfNewest(TMosspostAPI& api) {
    const std::vector<TRESTResult> replies = api.fetchDrops({world().secure}, 1);
    const auto messages = nlohmann::json::parse(replies.front().reply)["mosspostData"]["messages"];
    int n = 0;
    for (const char* member : {"message", "msgBlob"})
        n += !messages.back()[member].get<std::string>().empty();
    return n;
}

// The user has the secure drop open (its 25 messages read once); then each round refreshes it in the
// background, after another member posted one message or after nothing happened.
void backgroundRefresh(benchmark::State& state, bool throughTool, bool oneNew) {
    auto& w = world();
    CipherCount& count = cipherCount();
    const std::string data = w.home + (throughTool ? "/p12-tool" : "/p12-web");
    w.userAt(data, w.server->url());
    {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        TMPFileManager files;
        files.clientConfig()->setRXApiHost(count.rxApiUrl());
        files.saveClientConfig();
    }
    fs::current_path(throughTool ? w.toolDir : w.webDir);
    double calls = 0, runs = 0, payloads = 0;
    {
        TMPSession s;
        s.loginStoredClient();
        const TDropList& drops = s.readDropList();
        const auto secure = std::find_if(drops.begin(), drops.end(),
                                         [&](const auto& d) { return d->dropID() == w.secure->dropID(); });
        s.setCurrentDrop(static_cast<std::size_t>(secure - drops.begin()));
        if (!s.loadMessages().shown)
            state.SkipWithError("the secure drop was not shown");
        auto other = loggedInApi();
        other->setCurrentDrop(w.secure);
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            if (oneNew) {
                other->AddMessage("Other", "news number " + std::to_string(++round), "", "");
                payloads += payloadsOfNewest(*other);
            }
            const int rx = count.rxApiCalls(), tool = count.toolRuns();
            state.ResumeTiming();
            TMPBackgroundOutcome o = s.readOpenDropInBackground();
            state.PauseTiming();
            calls += count.rxApiCalls() - rx;
            runs += count.toolRuns() - tool;
            if (o.failure ||
                (oneNew && o.messages.back()->message() != "news number " + std::to_string(round)))
                state.SkipWithError("the background refresh did not show the new message");
            state.ResumeTiming();
        }
    }
    state.counters["cipher_calls"] = benchmark::Counter(calls, benchmark::Counter::kAvgIterations);
    state.counters["tool_runs"] = benchmark::Counter(runs, benchmark::Counter::kAvgIterations);
    state.counters["new_payloads"] = benchmark::Counter(payloads, benchmark::Counter::kAvgIterations);
    setenv("XDG_DATA_HOME", w.home.c_str(), 1);
    fs::current_path(w.webDir);
}

void BM_BackgroundRefreshSecure_NothingNew_RxApi(benchmark::State& state) {
    backgroundRefresh(state, false, false);
}
void BM_BackgroundRefreshSecure_OneNew_RxApi(benchmark::State& state) {
    backgroundRefresh(state, false, true);
}
void BM_BackgroundRefreshSecure_NothingNew_Tool(benchmark::State& state) {
    backgroundRefresh(state, true, false);
}
void BM_BackgroundRefreshSecure_OneNew_Tool(benchmark::State& state) {
    backgroundRefresh(state, true, true);
}

} // namespace

BENCHMARK(BM_Refresh200_Client)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh200_PlainCurl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh200_CommandLine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Read25_Client)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read25_PlainCurl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read25_CommandLine)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SlowLink_Drops200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SlowLink_ReadSecure25)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SlowLink_ReadSecure25_Http2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadSecure25_ThroughRxApi)->Unit(benchmark::kMillisecond);
// 50 JVM starts a sample; two samples a repetition, so that one slow start moves a mean less.
BENCHMARK(BM_ReadSecure25_ThroughTool)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JavaFloor50)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadSecure25_PlainCurl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSecure25_PlainCurlDecrypts)->Unit(benchmark::kMillisecond);

// P12 in a run of its own (tools/bench.sh filters): the CSV reporter wants the same counters in every row.
BENCHMARK(BM_BackgroundRefreshSecure_NothingNew_RxApi)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackgroundRefreshSecure_OneNew_RxApi)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackgroundRefreshSecure_NothingNew_Tool)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackgroundRefreshSecure_OneNew_Tool)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
