// Start-up of the window with 200 stored drops against a real mosspost-server, beside a bare QMainWindow
// with the same Qt libraries and beside the same start-up done by the session alone. Each start is a fresh
// process (this program again, in a child mode), so that time and memory include loading the libraries.
// Then the window's longest stall: the largest gap between the ticks of a 5 ms timer in the window's
// thread during start-up, a reload behind a link of 50 ms round trip, opening and posting to a secure drop
// through rxCore.jar. The server is reached through the slow-link proxy, at no delay unless one is set.
#include "MosspostAPI.h"
#include "ServerProcess.h"
#include "SlowLinkProxy.h"
#include "Subprocess.h"
#include "fMain.h"
#include "mpCryptFactory.h"
#include "mpDropItem.h"
#include "mpDropListModel.h"
#include "mpFileManager.h"
#include "mpListView.h"
#include "mpLiveSettings.h"
#include "mpMessageBox.h"
#include "mpSession.h"
#include "mpStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QListView>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kDrops = 200;

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Resident memory of this process now, in KiB.
long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// --- child modes: print "ms=<since spawn> rss=<KiB> work=<ms of the start-up work> cpu=<ms>" and end ---

// Processor time this process used so far (user and system), in ms: the client's own work, whatever the
// load of the machine.
double cpuMs() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(use.ru_utime) + ms(use.ru_stime);
}

void report(long long _spawnNs, double _workMs) {
    std::printf("ms=%.3f rss=%ld work=%.3f cpu=%.3f\n", (nowNs() - _spawnNs) / 1e6, rssKiB(), _workMs,
                cpuMs());
}

int childBare(QApplication& _app, long long _spawnNs) {
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(480, 680);
    window.show();
    while (!window.windowHandle()->isExposed())
        _app.processEvents(QEventLoop::AllEvents, 5);
    _app.processEvents();
    report(_spawnNs, 0);
    return 0;
}

int childWindow(QApplication& _app, long long _spawnNs) {
    TMPMessageBox box(TMPMessageBox::TMode::Recorded);
    TMain window(box);
    const long long start = nowNs();
    window.show();
    auto* list = window.findChild<QListView*>("DropList");
    while (!window.startedUp() || window.busy() || list->model()->rowCount() < kDrops) {
        if (!box.shown().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(box.shown().join("\n")));
            return 1;
        }
        _app.processEvents(QEventLoop::AllEvents, 5);
    }
    _app.processEvents();
    report(_spawnNs, (nowNs() - start) / 1e6);
    return 0;
}

int childSession(long long _spawnNs) {
    TMPSession session;
    const long long start = nowNs();
    TMPStartUpOutcome out = session.checkVersionFirst();
    if (!out.failure)
        out = session.startUp();
    if (out.failure || session.curDropList().size() != kDrops) {
        std::fprintf(stderr, "start-up failed: %s\n", out.failure.text().c_str());
        return 1;
    }
    report(_spawnNs, (nowNs() - start) / 1e6);
    return 0;
}

// --- the benchmark side ---

constexpr int kSecureMessages = 25;
constexpr int kHalfRoundTripMs = 25;

struct World {
    std::string home;       // 200 drops
    std::string secureHome; // one secure drop of 25 messages
    std::unique_ptr<mosspost::test::ServerProcess> server;
    std::unique_ptr<SlowLinkProxy> proxy;

    World() {
        std::string t = (fs::temp_directory_path() / "mp-appbench-XXXXXX").string();
        home = mkdtemp(t.data());
        secureHome = home + "/secure";
        fs::create_directories(home + "/work");
        fs::create_directories(secureHome + "/work");
        server = std::make_unique<mosspost::test::ServerProcess>(std::vector<std::string>{
            "--listen", "127.0.0.1:0", "--http", "--db", "sqlite:" + home + "/server.db"});
        proxy = std::make_unique<SlowLinkProxy>("127.0.0.1", server->port(), 0);
        populate(home, kDrops, 0);
        // Messages are encrypted through /rxAPI here; the window reads them through rxCore.jar.
        populate(secureHome, 1, kSecureMessages);
        fs::copy_file(MOSSPOST_JAR, secureHome + "/work/rxCore.jar");
        setenv("XDG_DATA_HOME", home.c_str(), 1);
    }
    ~World() {
        proxy.reset();
        fs::remove_all(home);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(proxy->port()); }

    // _drops drops; with _messages, one secure drop holding that many messages.
    void populate(const std::string& _home, int _drops, int _messages) {
        setenv("XDG_DATA_HOME", _home.c_str(), 1); // where the file manager below stores
        auto config = std::make_shared<TClientConfig>();
        config->setMosspostApiHost(url() + "/MosspostAPI");
        config->setRXApiHost(url() + "/rxAPI");
        TMosspostAPI api(config);
        auto client = api.registerNewClient("Bench");
        client->initCryptFactory(config);
        api.loginClient();
        TDropList drops;
        for (int i = 0; i < _drops; ++i) {
            char id[40];
            std::snprintf(id, sizeof id, "%08d-0000-4000-8000-%012d", _messages, i);
            const int type = _messages > 0 ? 4 : i % 3;
            drops.push_back(api.createDrop(id, "drop " + std::to_string(i), type, 30, 100, "", ""));
            if (_messages == 0)
                continue;
            auto cryptor = api.GetCryptorFactory().createEmptyCrpytor(1);
            cryptor->generateKey();
            drops.back()->setComKey(cryptor->Key()->asKeyString());
            api.setCurrentDrop(drops.back().get());
            for (int m = 0; m < _messages; ++m)
                api.AddMessage("Bench", "message " + std::to_string(m) + " of the secure drop", "", "");
        }
        api.setCurrentDrop(nullptr);
        TMPFileManager files;
        files.clientConfig()->setMosspostApiHost(config->MosspostApiHost());
        files.clientConfig()->setRXApiHost(config->RXApiHost());
        files.saveClientConfig();
        files.setMpClient(client);
        files.saveDropList(drops);
    }
};

World& world() {
    static World w;
    return w;
}

std::string self;

void startUp(benchmark::State& _state, const char* _mode) {
    const std::string& home = world().home;
    double rss = 0, work = 0, cpu = 0;
    for (auto _ : _state) {
        ProcessResult r = runProcess({self, "--child", _mode, std::to_string(nowNs())}, "",
                                     {"XDG_DATA_HOME=" + home}, home + "/work");
        double ms = 0, kib = 0, workMs = 0, childCpu = 0;
        if (r.exitCode != 0 || std::sscanf(r.out.c_str(), "ms=%lf rss=%lf work=%lf cpu=%lf", &ms, &kib,
                                           &workMs, &childCpu) != 4) {
            _state.SkipWithError(("child failed: " + r.err).c_str());
            return;
        }
        _state.SetIterationTime(ms / 1e3);
        rss += kib;
        work += workMs;
        cpu += childCpu;
    }
    _state.counters["RSS_MiB"] = rss / 1024 / _state.iterations();
    _state.counters["startup_work_ms"] = work / _state.iterations();
    _state.counters["process_cpu_ms"] = cpu / _state.iterations();
}

void BM_BareMainWindow(benchmark::State& s) {
    startUp(s, "bare");
}
void BM_WindowTo200Drops(benchmark::State& s) {
    startUp(s, "window");
}
void BM_SessionStartUp200Drops(benchmark::State& s) {
    startUp(s, "session");
}

// The drop list page's part of start-up, in this process: 200 rows under a window style sheet, put into
// the list and drawn once (the rows in sight).
void BM_DropRows200(benchmark::State& _state) {
    QMainWindow window;
    const TMPStyle style = TMPStyle::load(0);
    window.setStyleSheet(style.sheet());
    auto* list = new TMPListView;
    list->setRowColours(TMPRowColours::fromStyle(style));
    TMPDropListModel rows;
    list->setModel(&rows);
    list->setItemDelegate(new TMPDropItem(QIcon(":/icons/NewMsg.svg").pixmap(48, 48), list));
    list->setUniformItemSizes(true);
    window.setCentralWidget(list);
    window.resize(480, 680);
    window.show();
    const auto drops = [] {
        TDropList made;
        for (int i = 0; i < kDrops; ++i)
            made.push_back(std::make_unique<TMosspostBean>("id" + std::to_string(i),
                                                           "drop " + std::to_string(i), i % 5, 3, 30, 100,
                                                           "2026-01-01", "10:00:00"));
        return made;
    };
    const size_t before = mallinfo2().uordblks;
    for (auto _ : _state) {
        _state.PauseTiming();
        rows.showDrops({});
        TDropList next = drops();
        QApplication::processEvents();
        _state.ResumeTiming();
        rows.showDrops(std::move(next));
        list->repaint();
    }
    _state.counters["rows_heap_KiB"] = (mallinfo2().uordblks - before) / 1024.0;
}
BENCHMARK(BM_DropRows200)->Unit(benchmark::kMillisecond);

// --- the window's longest stall (P11) ---

// The largest gap, in ms, between the ticks of a 5 ms timer in this thread until _done() holds.
double longestStall(const std::function<bool()>& _done) {
    QElapsedTimer clock;
    qint64 longest = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { longest = std::max(longest, clock.restart()); });
    clock.start();
    ticks.start(5);
    const long long giveUp = nowNs() + 120'000'000'000LL;
    while (!_done() && nowNs() < giveUp)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, clock.elapsed());
    return _done() ? static_cast<double>(longest) : -1;
}

// A window over one of the world's data folders, run from its work folder (where rxCore.jar may lie).
struct BenchWindow {
    TMPMessageBox box{TMPMessageBox::TMode::Recorded};
    fs::path oldCwd = fs::current_path();
    std::unique_ptr<TMain> window;

    explicit BenchWindow(const std::string& _home) {
        setenv("XDG_DATA_HOME", _home.c_str(), 1);
        fs::current_path(_home + "/work");
        window = std::make_unique<TMain>(box);
    }
    ~BenchWindow() {
        window.reset();
        fs::current_path(oldCwd);
    }
    template <class T> T* get(const char* _name) { return window->findChild<T*>(QString::fromLatin1(_name)); }
    bool idle() const { return !window->busy(); }
    bool startedWith(int _rows) {
        return window->startedUp() && idle() && get<QListView>("DropList")->model()->rowCount() == _rows;
    }
};

void stallFigure(benchmark::State& _state, double _ms, const TMPMessageBox& _box) {
    if (_ms < 0 || !_box.shown().isEmpty()) {
        _state.SkipWithError(
            ("the window did not get through: " + _box.shown().join(" | ").toStdString()).c_str());
        return;
    }
    _state.SetIterationTime(_ms / 1e3);
}

void BM_StallStartUp200(benchmark::State& _state) {
    World& w = world();
    for (auto _ : _state) {
        BenchWindow b(w.home);
        b.window->show();
        stallFigure(_state, longestStall([&] { return b.startedWith(kDrops); }), b.box);
    }
}

void BM_StallReload200Rtt50(benchmark::State& _state) {
    World& w = world();
    BenchWindow b(w.home);
    b.window->show();
    longestStall([&] { return b.startedWith(kDrops); });
    auto* reload = b.get<QAbstractButton>("btnReloadDrops");
    for (auto _ : _state) {
        w.proxy->setDelayMs(kHalfRoundTripMs);
        reload->click();
        const double ms = longestStall([&] { return b.idle(); });
        w.proxy->setDelayMs(0);
        stallFigure(_state, ms, b.box);
    }
}

// Starts a window on the secure drop and opens it; the longest stall of the opening.
double openSecureDrop(BenchWindow& _b) {
    _b.window->show();
    longestStall([&] { return _b.startedWith(1); });
    auto* list = _b.get<QListView>("DropList");
    emit list->clicked(list->model()->index(0, 0));
    return longestStall(
        [&] { return _b.idle() && _b.get<QTabWidget>("mainTabControl")->currentIndex() == 2; });
}

// Opening reads cold: a window of its own each time, since a window decrypts each message once per run.
void BM_StallOpenSecure25Tool(benchmark::State& _state) {
    for (auto _ : _state) {
        BenchWindow b(world().secureHome);
        stallFigure(_state, openSecureDrop(b), b.box);
    }
}

// A post encrypts through the tool and reads the drop again, decrypting what is new: the post's own payloads.
void BM_StallPostSecureTool(benchmark::State& _state) {
    BenchWindow b(world().secureHome);
    openSecureDrop(b);
    auto* pages = b.get<QTabWidget>("mainTabControl");
    for (auto _ : _state) {
        b.get<QPlainTextEdit>("edtNewMessage")->setPlainText(QStringLiteral("a reply"));
        b.get<QAbstractButton>("btnAddMessage")->click();
        stallFigure(_state, longestStall([&] { return b.idle() && pages->currentIndex() == 2; }), b.box);
    }
}

BENCHMARK(BM_StallStartUp200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StallReload200Rtt50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StallOpenSecure25Tool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StallPostSecureTool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_BareMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WindowTo200Drops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SessionStartUp200Drops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The window's own settings in a folder of this run, refreshing nothing by itself: a refresh on its own timer
// would land in the figures.
void keepWindowSettingsApart(const QTemporaryDir& _dir) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _dir.path());
    TMPLiveSettings live;
    live.dropsMs = 0;
    live.openDropMs = 0;
    live.save();
}

} // namespace

int main(int argc, char** argv) {
    const QTemporaryDir windowSettings;
    keepWindowSettingsApart(windowSettings);
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        const long long spawn = std::stoll(argv[3]);
        const std::string mode = argv[2];
        if (mode == "session")
            return childSession(spawn);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return mode == "bare" ? childBare(app, spawn) : childWindow(app, spawn);
    }
    self = fs::canonical("/proc/self/exe").string();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // for the in-process row benchmark
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
