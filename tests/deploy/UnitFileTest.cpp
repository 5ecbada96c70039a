// The systemd unit as systemd itself reads it: CI cannot boot it, so it is checked offline.
#include "Subprocess.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(SystemdUnit, VerifiesCleanlyAndKeepsItsHardening) {
    std::string tmpl = (fs::temp_directory_path() / "mp-unit-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    // The unit names the installed binary; here the one just built stands in for it.
    std::string unit = slurp(fs::path(MOSSPOST_SOURCE) / "deploy/systemd/mosspost-server@.service");
    const std::string installed = "/usr/bin/mosspost-server";
    ASSERT_NE(unit.find(installed), std::string::npos);
    unit.replace(unit.find(installed), installed.size(), MOSSPOST_SERVER_BIN);
    std::ofstream(dir / "mosspost-server@.service") << unit;
    const std::string instance = (dir / "mosspost-server@8081.service").string();

    // verify reports a misspelt or misplaced setting on its output but still exits 0: both must be clean.
    const auto verify = runProcess({"systemd-analyze", "verify", instance});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.out + verify.err, "");

    // The exposure score (0 to 100) of the sandbox, as systemd rates it; 1.5 of 10 today.
    const auto security =
        runProcess({"systemd-analyze", "security", "--offline=true", "--threshold=20", instance});
    EXPECT_EQ(security.exitCode, 0) << security.out << security.err;
    for (const char* setting : {"DynamicUser=yes", "StateDirectory=mosspost-server", "ProtectSystem=strict",
                                "NoNewPrivileges=yes", "EnvironmentFile=/etc/mosspost/server.env"}) {
        EXPECT_NE(unit.find(std::string("\n") + setting + "\n"), std::string::npos) << setting;
    }
    fs::remove_all(dir);
}
