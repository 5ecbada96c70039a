// Runs a program from an argument vector (no shell) and captures its exit status and both output streams.
#pragma once

#include <string>
#include <vector>

namespace rotorix::test {

struct ChildResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // extraEnv entries ("NAME=value") replace or add to this process's environment.
    static ChildResult run(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv = {});
};

} // namespace rotorix::test
