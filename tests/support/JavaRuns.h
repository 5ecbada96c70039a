// A `java` put first on PATH for the life of this object: it notes its arguments and hands over to the
// real one, so a test that ciphers "through rxCore.jar" can check that the tool really ran.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

class ScopedJavaRuns {
public:
    ScopedJavaRuns() : fOldPath(std::getenv("PATH") ? std::getenv("PATH") : "") {
        std::string real;
        std::istringstream dirs(fOldPath);
        for (std::string dir; std::getline(dirs, dir, ':') && real.empty();)
            if (!dir.empty() && ::access((dir + "/java").c_str(), X_OK) == 0)
                real = dir + "/java";
        if (real.empty())
            throw std::runtime_error("no java on PATH");
        std::string tmpl = (std::filesystem::temp_directory_path() / "mp-java-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a temporary folder");
        fDir = tmpl;
        const std::string script = fDir + "/java";
        std::ofstream(script) << "#!/bin/sh\necho \"$*\" >>'" << fDir << "/runs'\nexec '" << real
                              << "' \"$@\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setenv("PATH", (fDir + ":" + fOldPath).c_str(), 1);
    }
    ~ScopedJavaRuns() {
        setenv("PATH", fOldPath.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(fDir, ec);
    }
    ScopedJavaRuns(const ScopedJavaRuns&) = delete;
    ScopedJavaRuns& operator=(const ScopedJavaRuns&) = delete;

    // Runs of java with rxCore.jar since this object was made, by this process and its children (a bare
    // `java -version` probe is not the tool).
    size_t runs() const {
        std::ifstream in(fDir + "/runs");
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("rxCore.jar") != std::string::npos;
        return n;
    }

private:
    std::string fOldPath;
    std::string fDir;
};
