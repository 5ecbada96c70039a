// A broken invariant stops the harness like a crash, so libFuzzer and the replay run both report it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline void fuzzCheck(bool _ok, const std::string& _what) {
    if (_ok)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", _what.c_str());
    std::abort();
}
