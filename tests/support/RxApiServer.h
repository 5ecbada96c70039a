// The real /rxAPI cipher routes on a loopback port, in-process.
#pragma once

#include "RxApiMount.h"

#include <chrono>
#include <httplib.h>
#include <string>
#include <thread>

class RxApiServer {
public:
    // Mounting comes before binding, so the first request already finds the routes, and the
    // constructor waits until the serving thread reports it is running, so url() works as soon as
    // construction returns.
    RxApiServer() {
        rotorix::test::mountRxApi(fServer, "/rxAPI");
        fPort = fServer.bind_to_any_port("127.0.0.1");
        fThread = std::thread([this] { fServer.listen_after_bind(); });
        while (!fServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind return, so the join cannot hang, and the thread that captures
    // this ends before fServer is destroyed.
    ~RxApiServer() {
        fServer.stop();
        fThread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/rxAPI"; }

private:
    httplib::Server fServer;
    int fPort = 0;
    std::thread fThread;
};
