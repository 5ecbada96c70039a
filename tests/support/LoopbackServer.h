// A real HTTP server on 127.0.0.1 that records every request and answers as the test says.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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

    explicit LoopbackServer(Handler handler) : fHandler(std::move(handler)) {
        auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        for (const char* pattern : {R"(/.*)"}) {
            fServer.Get(pattern, h);
            fServer.Post(pattern, h);
            fServer.Put(pattern, h);
            fServer.Delete(pattern, h);
        }
        fServer.set_keep_alive_max_count(1000); // so that tests can tell a new connection from a kept one
        fPort = fServer.bind_to_any_port("127.0.0.1");
        fThread = std::thread([this] { fServer.listen_after_bind(); });
        while (!fServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        fServer.stop();
        fThread.join();
    }

    int port() const { return fPort; }
    std::string url(const std::string& base = "/api") const {
        return "http://127.0.0.1:" + std::to_string(fPort) + base;
    }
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
    httplib::Server fServer;
    int fPort = 0;
    std::thread fThread;
    std::mutex fMutex;
    std::vector<RecordedRequest> fRequests;
};
