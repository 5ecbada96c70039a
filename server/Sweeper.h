// Periodically removes what has expired from the store, on its own thread.
#pragma once

#include "MosspostService.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mosspost::server {

class Sweeper {
public:
    // Sweeps once before returning, then every interval on its thread until destroyed.
    Sweeper(MosspostService& service, std::chrono::seconds interval);
    ~Sweeper();
    Sweeper(const Sweeper&) = delete;
    Sweeper& operator=(const Sweeper&) = delete;

private:
    void sweepOnce();
    void loop();

    MosspostService& service_;
    std::chrono::seconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace mosspost::server
