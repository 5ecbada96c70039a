// Points XDG_DATA_HOME at a fresh temporary folder for the life of a test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class ScopedDataHome {
public:
    // mkdtemp fills in the XXXXXX of tmpl in place and returns its buffer; whether the variable
    // was set is kept apart from its value, so the destructor restores an unset variable as unset,
    // not as empty.
    ScopedDataHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mp-home-XXXXXX").string();
        path = mkdtemp(tmpl.data());
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old)
            fOld = old;
        fHadOld = old != nullptr;
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~ScopedDataHome() {
        if (fHadOld)
            setenv("XDG_DATA_HOME", fOld.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(path);
    }
    // For example, mpd("x") gives path + "/MPD/x" and mpd() gives path + "/MPD".
    std::string mpd(const std::string& name = "") const {
        return path + "/MPD" + (name.empty() ? "" : "/" + name);
    }

    std::string path;

private:
    std::string fOld;
    bool fHadOld = false;
};

// The whole file as bytes.
inline std::string slurp(const std::filesystem::path& path) {
    // Binary mode keeps the bytes unchanged; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
