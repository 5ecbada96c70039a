// A real HTTP server on 127.0.0.1 that records every request and answers as the test says.
#pragma once

#include "MountedServer.h"

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query; // raw, as sent
    httplib::Headers headers;
    httplib::Params params;
    std::string body;
    int remotePort = 0; // the client's side of the connection: equal ports, one connection

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class LoopbackServer {
public:
    using Handler = std::function<void(const RecordedRequest&, httplib::Response&)>;

    explicit LoopbackServer(Handler handler)
        : fHandler(std::move(handler)), fServer([this](httplib::Server& s) {
              mosspost::test::MountedServer::mountEverything(
                  s, [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
              s.set_keep_alive_max_count(1000); // so that tests can tell a new connection from a kept one
          }) {}

    int port() const { return fServer.port(); }
    std::string url(const std::string& base = "/api") const { return fServer.url(base); }
    std::vector<RecordedRequest> requests() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fRequests;
    }
    RecordedRequest last() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fRequests.back();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fRequests.size();
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r{req.method, req.path, "", req.headers, req.params, req.body, req.remote_port};
        auto q = req.target.find('?');
        r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fRequests.push_back(r);
        }
        fHandler(r, res);
    }

    Handler fHandler;
    std::mutex fMutex;
    std::vector<RecordedRequest> fRequests;
    mosspost::test::MountedServer fServer; // last: stopped before the log and handler it calls go
};
