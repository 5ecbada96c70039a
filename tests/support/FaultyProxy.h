// A proxy in front of the real server that passes every request on, unless a fault answers it or changes
// the reply: the tests' way to make the real service refuse, fail or lie in one chosen place.
#pragma once

#include "MountedServer.h"

#include <chrono>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

using Forward = std::function<void(httplib::Response&)>;
// Answers one request: by forwarding it to the real server (and maybe changing the reply), or alone.
using Fault = std::function<void(const httplib::Request&, httplib::Response&, const Forward&)>;

class FaultyProxy {
public:
    explicit FaultyProxy(const std::string& target) : fTarget(target) {}
    std::string url() const { return fServer.url(); }
    void setFault(Fault f) {
        std::lock_guard<std::mutex> lock(fMutex);
        fFault = std::move(f);
        fSeen.clear();
    }
    // Requests of one kind since the fault was last set, and of every kind.
    int seen(const std::string& methodAndPath) {
        std::lock_guard<std::mutex> lock(fMutex);
        return fSeen[methodAndPath];
    }
    int seenInAll() {
        std::lock_guard<std::mutex> lock(fMutex);
        int all = 0;
        for (const auto& [kind, count] : fSeen)
            all += count;
        return all;
    }
    // Every token, key, pass phrase and plain text (Base64 as it travelled) that went through, either way.
    std::vector<std::string> secrets() {
        std::lock_guard<std::mutex> lock(fMutex);
        return {fSecrets.begin(), fSecrets.end()};
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res) {
        Fault fault;
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fault = fFault;
            ++fSeen[req.method + " " + req.path];
        }
        Forward forward = [&](httplib::Response& out) { pass(req, out); };
        if (fault)
            fault(req, res, forward);
        else
            forward(res);
    }

    void pass(const httplib::Request& req, httplib::Response& out) {
        httplib::Client cli(fTarget);
        cli.set_read_timeout(std::chrono::seconds(300)); // a protected key takes a while to make
        httplib::Request r;
        r.method = req.method;
        r.path = req.target;
        for (const char* h : {"client_id", "dsToken", "Content-Type"})
            if (req.has_header(h))
                r.set_header(h, req.get_header_value(h));
        r.body = req.body;
        auto result = cli.send(r);
        if (!result) {
            out.status = 502;
            return;
        }
        out.status = result->status;
        out.set_content(result->body, result->get_header_value("Content-Type"));
        collectSecrets(req, result->body);
    }

    void collectSecrets(const httplib::Request& req, const std::string& reply) {
        std::lock_guard<std::mutex> lock(fMutex);
        auto keep = [&](const std::string& text) {
            if (text.size() >= 6)
                fSecrets.insert(text);
        };
        if (req.has_param("pass"))
            keep(req.get_param_value("pass"));
        using Names = std::vector<std::string>;
        const std::pair<const std::string*, Names> sources[] = {
            {&req.body, {"key", "pass", "message", "plainText", "plainBinary"}},
            {&reply, {"dsToken", "authKey", "key", "plainText", "plainBinary"}}, // not an error's "message"
        };
        for (const auto& [text, names] : sources) {
            nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
            if (!j.is_object())
                continue;
            for (const std::string& name : names)
                if (j.contains(name) && j[name].is_string())
                    keep(j[name].get<std::string>());
        }
    }

    std::string fTarget;
    std::mutex fMutex;
    Fault fFault;
    std::map<std::string, int> fSeen;
    std::set<std::string> fSecrets;
    mosspost::test::MountedServer fServer{[this](httplib::Server& s) {
        mosspost::test::MountedServer::mountEverything(
            s, [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    }};
};

inline bool is(const httplib::Request& req, const std::string& method, const std::string& path) {
    return req.method == method && req.path == path;
}

// Forwards, then rewrites the JSON reply of the given request.
inline Fault rewrite(const std::string& method, const std::string& path,
                     std::function<void(nlohmann::json&, const httplib::Request&)> change) {
    return [=](const httplib::Request& req, httplib::Response& res, const Forward& forward) {
        forward(res);
        if (!is(req, method, path) || res.status >= 300)
            return;
        nlohmann::json j = nlohmann::json::parse(res.body);
        change(j, req);
        res.set_content(j.dump(), "application/json");
    };
}

// Answers the given request alone, with a status and a body.
inline Fault answer(const std::string& method, const std::string& path, int status, std::string body) {
    return [=](const httplib::Request& req, httplib::Response& res, const Forward& forward) {
        if (!is(req, method, path))
            return forward(res);
        res.status = status;
        res.set_content(body, "application/json");
    };
}
