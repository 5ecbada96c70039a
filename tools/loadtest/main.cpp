// loadtest: drives a real mosspost-server (started here, on a fresh store) through the load scenarios
// and prints one line of figures per scenario and store. Exits non-zero when a check fails.
#include "Scenarios.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

using namespace mosspost;

namespace {

// 5,000 idle connections need more descriptors than the usual soft limit of 1,024.
void raiseOpenFileLimit() {
    // Only the soft limit is raised, up to the hard limit. A failure is printed and the run goes
    // on with the old limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::perror("cannot raise the open-file limit");
        }
    }
}

// Each store gets its own Scenarios object, built from the same settings.
bool runStore(test::TestStore::Kind kind, const loadtest::LoadSettings& settings,
              const std::string& scenario) {
    const loadtest::Scenarios run(kind, settings);
    bool ok = true;
    // "all" selects every scenario tested with wanted below; idlememory is compared by name alone
    // and so runs only when named.
    const auto wanted = [&](const char* name) { return scenario == "all" || scenario == name; };
    if (wanted("mixed")) {
        // The call comes before && ok, so a failed scenario does not stop the later ones from
        // running, and ok stays false once any fails.
        ok = run.mixed() && ok;
    }
    if (wanted("idle")) {
        ok = run.idle() && ok;
    }
    // Not part of all: it holds twelve thousand connections.
    if (scenario == "idlememory") {
        ok = run.idleMemory() && ok;
    }
    if (wanted("slow")) {
        ok = run.slow() && ok;
    }
    if (wanted("sigterm")) {
        ok = run.sigterm() && ok;
    }
    if (wanted("bigbodies")) {
        ok = run.bigBodies() && ok;
    }
    if (wanted("deepjson")) {
        ok = run.deepJson() && ok;
    }
    if (wanted("stalledbodies")) {
        ok = run.stalledBodies() && ok;
    }
    if (wanted("keyflood")) {
        ok = run.keyFlood() && ok;
    }
    // Flushed so that this store's figures are written out before the next store starts.
    std::fflush(stdout);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Load scenarios against mosspost-server on SQLite and PostgreSQL (MOSSPOST_TEST_PG)"};
    loadtest::LoadSettings settings;
    std::string scenario = "all";
    std::string store = "both";
    long long seconds = 60;
    // Only the listed names are accepted; cluster and idlememory run only when asked for by name.
    app.add_option(
           "--scenario", scenario,
           "mixed, idle, slow, sigterm, bigbodies, deepjson, stalledbodies, keyflood, all, idlememory "
           "(idle plain and TLS connections: the server's memory for each; not part of all), or cluster "
           "(the mixed load through tools/cluster.sh: nginx, two instances, PostgreSQL; not part of all)")
        ->check(CLI::IsMember({"mixed", "idle", "slow", "sigterm", "bigbodies", "deepjson", "stalledbodies",
                               "keyflood", "all", "idlememory", "cluster"}))
        ->capture_default_str();
    app.add_option("--store", store, "sqlite, postgresql or both")
        ->check(CLI::IsMember({"sqlite", "postgresql", "both"}))
        ->capture_default_str();
    app.add_option("--seconds", seconds, "length of the mixed and sigterm runs")->capture_default_str();
    app.add_option("--connections", settings.connections, "clients in the mixed and sigterm runs")
        ->capture_default_str();
    app.add_option("--idle", settings.idle, "idle kept-alive connections")->capture_default_str();
    app.add_option("--idle-plain", settings.idlePlain, "plain connections held in the idle-memory run")
        ->capture_default_str();
    app.add_option("--idle-tls", settings.idleTls, "TLS connections held in the idle-memory run")
        ->capture_default_str();
    app.add_option("--slow-heads", settings.slowHeads, "connections sending their head slowly")
        ->capture_default_str();
    app.add_option("--slow-bodies", settings.slowBodies, "connections sending their body slowly")
        ->capture_default_str();
    app.add_option("--rounds", settings.rounds, "SIGTERM and restart rounds")->capture_default_str();
    app.add_option("--header-timeout", settings.headerTimeout, "the server's head timeout in the slow run")
        ->capture_default_str();
    app.add_flag("--brief", settings.brief, "a short run for the test suite: no latency bounds");
    CLI11_PARSE(app, argc, argv);
    // --seconds is read as a plain count and turned into the settings' duration only after
    // parsing.
    settings.duration = std::chrono::seconds(seconds);

    // Ignored so that writing to a socket the peer has closed returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    raiseOpenFileLimit();
    bool ok = true;
    try {
        if (scenario == "cluster") {
            // The cluster run always uses PostgreSQL, ignores --store, and returns at once without
            // the per-store runs.
            return loadtest::Scenarios(test::TestStore::Kind::Postgresql, settings).cluster() ? 0 : 1;
        }
        // "both" passes both tests, so SQLite runs first and PostgreSQL second.
        if (store != "postgresql") {
            ok = runStore(test::TestStore::Kind::Sqlite, settings, scenario) && ok;
        }
        if (store != "sqlite") {
            if (test::TestStore::available(test::TestStore::Kind::Postgresql)) {
                ok = runStore(test::TestStore::Kind::Postgresql, settings, scenario) && ok;
            } else {
                std::printf("[postgresql] skipped: MOSSPOST_TEST_PG is not set\n");
                const char* ci = std::getenv("CI");
                // A missing PostgreSQL store counts as a failure only when the CI variable is
                // exactly "true"; otherwise it is just skipped.
                ok = ok && !(ci != nullptr && std::string(ci) == "true");
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "loadtest: %s\n", e.what());
        // Exit code 2 when an exception escaped, kept apart from 1 for failed checks.
        return 2;
    }
    return ok ? 0 : 1;
}
