// mosspost-server: the Mosspost service and the cipher web service in one process.
#include "ServerOptions.h"
#include "ServiceHost.h"
#include "ShutdownSignals.h"
#include "Sweeper.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <iostream>
#include <malloc.h>

using namespace mosspost::server;

int main(int argc, char** argv) {
    ShutdownSignals::block();
    // Request bodies are large and short-lived: mapped on their own, their memory goes back to the
    // system when they are freed instead of staying in the heap.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    int exitCode = 0;
    const auto options = ServerOptions::parse(argc, argv, exitCode);
    if (!options) {
        return exitCode;
    }
    auto logger = spdlog::stderr_logger_mt("mosspost-server");
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %l %v");
    spdlog::set_default_logger(logger);
    try {
        ServiceHost host(*options, logger);
        const std::string url = host.bind();
        Sweeper sweeper(host.service(), std::chrono::minutes(10));
        ShutdownSignals signals([&host] { host.stop(); });
        std::cout << "listening on " << url << std::endl;
        host.run();
        logger->info("stopped");
    } catch (const std::exception& e) {
        logger->critical("{}", e.what());
        return 1;
    }
    return 0;
}
