// Start-up of the window with 200 stored drops against a real mosspost-server, beside a bare QMainWindow
// with the same Qt libraries and beside the same start-up done by the session alone. Each start is a fresh
// process (this program again, in a child mode), so that time and memory include loading the libraries.
#include "MosspostAPI.h"
#include "ServerProcess.h"
#include "Subprocess.h"
#include "fMain.h"
#include "mpDropItem.h"
#include "mpFileManager.h"
#include "mpListUpdate.h"
#include "mpMessageBox.h"
#include "mpSession.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QListWidget>
#include <QMainWindow>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    auto* list = window.findChild<QListWidget*>("DropList");
    while (!window.startedUp() || list->count() < kDrops) {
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

struct World {
    std::string home;
    std::unique_ptr<mosspost::test::ServerProcess> server;

    World() {
        std::string t = (fs::temp_directory_path() / "mp-appbench-XXXXXX").string();
        home = mkdtemp(t.data());
        fs::create_directories(home + "/work");
        server = std::make_unique<mosspost::test::ServerProcess>(std::vector<std::string>{
            "--listen", "127.0.0.1:0", "--http", "--db", "sqlite:" + home + "/server.db"});
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        populate();
    }
    ~World() { fs::remove_all(home); }

    void populate() {
        auto config = std::make_shared<TClientConfig>();
        config->setMosspostApiHost(server->url() + "/MosspostAPI");
        config->setRXApiHost(server->url() + "/rxAPI");
        TMosspostAPI api(config);
        auto client = api.registerNewClient("Bench");
        client->initCryptFactory(config);
        api.loginClient();
        TDropList drops;
        for (int i = 0; i < kDrops; ++i) {
            char id[40];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
            drops.push_back(api.createDrop(id, "drop " + std::to_string(i), i % 3, 30, 100, "", ""));
        }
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

// The drop list page's part of start-up, in this process: 200 rows under a window style sheet.
void BM_DropRows200(benchmark::State& _state) {
    QFile style(":/styles/0.qss");
    style.open(QIODevice::ReadOnly);
    QMainWindow window;
    window.setStyleSheet(QString::fromUtf8(style.readAll()));
    auto* list = new QListWidget;
    window.setCentralWidget(list);
    window.resize(480, 680);
    window.show();
    const QPixmap marker = QIcon(":/icons/NewMsg.svg").pixmap(48, 48);
    TDropList drops;
    for (int i = 0; i < kDrops; ++i)
        drops.push_back(std::make_unique<TMosspostBean>("id", "drop " + std::to_string(i), i % 5, 3, 30, 100,
                                                        "2026-01-01", "10:00:00"));
    const size_t before = mallinfo2().uordblks;
    for (auto _ : _state) {
        {
            TMPListUpdate update(*list);
            list->clear();
            for (auto& drop : drops) {
                auto* row = new QListWidgetItem(list);
                auto* view = new TMPDropItem(row, *drop, marker);
                row->setSizeHint(QSize(0, view->height()));
            }
        }
        QApplication::processEvents();
        // Outside an event loop, the rows' views wait here for their deferred deletion.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    _state.counters["rows_heap_KiB"] = (mallinfo2().uordblks - before) / 1024.0;
}
BENCHMARK(BM_DropRows200)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BareMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WindowTo200Drops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SessionStartUp200Drops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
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
