// Shared pieces of the cryptor tests: a key that passes the validity rule, a working directory of the
// test's own (with or without rxCore.jar), a chosen PATH or other variable, scripts standing in for
// `java`, and an in-process /rxAPI service that counts the requests it answers.
#pragma once

#include "MountedServer.h"
#include "RxApiMount.h"
#include "kwDataTypes.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Header, identity bytes and cipher data: 6 + 256 + extra bytes.
inline TBytes validClearKey(size_t extra = 251) {
    TBytes k = {0x57, 0x57, 0x7B, 0x43, 0x43, 0x5B};
    for (int i = 0; i < 256; ++i)
        k.push_back(static_cast<std::uint8_t>(i));
    for (size_t i = 0; i < extra; ++i)
        k.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return k;
}

inline std::string makeTempDir(const std::string& stem) {
    std::string tmpl = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    return mkdtemp(tmpl.data());
}

inline std::string jarPath() {
    return std::string(MOSSPOST_BIN_DIR) + "/rxCore.jar";
}

// A fresh current directory for the test; rxCore.jar is linked into it when asked.
class ScopedWorkDir {
public:
    explicit ScopedWorkDir(bool _withJar) : fOld(fs::current_path()), path(makeTempDir("mp-cwd")) {
        if (_withJar)
            fs::create_symlink(jarPath(), fs::path(path) / "rxCore.jar");
        fs::current_path(path);
    }
    ~ScopedWorkDir() {
        fs::current_path(fOld);
        fs::remove_all(path);
    }
    // Names in the directory that start with the given text.
    std::vector<std::string> entries(const std::string& _prefix) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path))
            if (e.path().filename().string().rfind(_prefix, 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }

private:
    fs::path fOld;

public:
    const std::string path;
};

// PATH for the life of the test.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& _value) {
        const char* old = std::getenv("PATH");
        fOld = old ? old : "";
        setenv("PATH", _value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", fOld.c_str(), 1); }
    static std::string current() {
        const char* p = std::getenv("PATH");
        return p ? p : "";
    }

private:
    std::string fOld;
};

// One environment variable set (or, with nullopt, removed) for the life of the test.
class ScopedEnv {
public:
    ScopedEnv(std::string _name, const std::optional<std::string>& _value) : fName(std::move(_name)) {
        if (const char* old = std::getenv(fName.c_str()))
            fOld = old;
        if (_value)
            setenv(fName.c_str(), _value->c_str(), 1);
        else
            unsetenv(fName.c_str());
    }
    ~ScopedEnv() {
        if (fOld)
            setenv(fName.c_str(), fOld->c_str(), 1);
        else
            unsetenv(fName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string fName;
    std::optional<std::string> fOld;
};

inline std::string findOnPath(const std::string& _name) {
    std::string path = ScopedPath::current();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / _name;
        if (access(candidate.c_str(), X_OK) == 0)
            return fs::canonical(candidate).string();
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// A folder holding an executable `java` script with the given body, put first on PATH.
class ScriptedJava {
public:
    explicit ScriptedJava(const std::string& _body)
        : dir(makeTempDir("mp-java")), fPath(dir + ":" + ScopedPath::current()) {
        std::string file = dir + "/java";
        std::ofstream(file) << "#!/bin/sh\n" << _body << "\n";
        fs::permissions(file, fs::perms::owner_all);
    }
    ~ScriptedJava() { fs::remove_all(dir); }

    const std::string dir;

private:
    ScopedPath fPath;
};

// Every run of the real java, logged one line per run (arguments joined by blanks), then passed on.
class LoggedJava {
public:
    LoggedJava()
        : fLog(makeTempDir("mp-log") + "/runs.log"),
          fScript("printf '%s\\n' \"$*\" >> '" + fLog + "'\nexec '" + findOnPath("java") + "' \"$@\"") {}
    ~LoggedJava() { fs::remove_all(fs::path(fLog).parent_path()); }

    std::vector<std::string> runs() const {
        std::vector<std::string> lines;
        std::ifstream in(fLog);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

private:
    std::string fLog;
    ScriptedJava fScript;
};

// The real /rxAPI routes on 127.0.0.1, counting the requests by method and path.
class RxService {
public:
    std::string url() const { return fServer.url("/rxAPI"); }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fLog;
    }

private:
    void mount(httplib::Server& _server) {
        rotorix::test::mountRxApi(_server);
        // Recorded before routing, so a request is counted before its reply leaves.
        _server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> lock(fMutex);
            fLog.push_back(req.method + " " + req.path);
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }

    std::mutex fMutex;
    std::vector<std::string> fLog;
    mosspost::test::MountedServer fServer{[this](httplib::Server& s) { mount(s); }};
};
