#include "LoadRig.h"

namespace mosspost::loadtest {

LoadRig::LoadRig(test::TestStore::Kind kind, std::vector<std::string> serverArgs)
    : store_(kind), serverArgs_(std::move(serverArgs)) {
    start();
    test::ApiClient api(url());
    who_ = api.enrol("load");
}

void LoadRig::start() {
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--http", "--register-limit", "0",
                                  "--db", store_.url()};
    args.insert(args.end(), serverArgs_.begin(), serverArgs_.end());
    auto server = std::make_unique<test::ServerProcess>(args);
    std::lock_guard lock(mutex_);
    server_ = std::move(server);
}

void LoadRig::makeDrops(std::size_t count, int messages) {
    test::ApiClient api(url());
    for (std::size_t i = 0; i < count; ++i) {
        drops_.push_back(api.newDrop(who_, 0, "load " + std::to_string(i), kMaxMsg));
        for (int m = 0; m < messages; ++m) {
            api.postMessage(who_, drops_.back(), "seed " + std::to_string(m));
        }
    }
}

bool LoadRig::restart() {
    const int status = server_->terminate();
    start();
    return status == 0;
}

std::string LoadRig::url() const {
    std::lock_guard lock(mutex_);
    return server_->url();
}

int LoadRig::pid() const {
    std::lock_guard lock(mutex_);
    return server_->pid();
}

int LoadRig::port() const {
    std::lock_guard lock(mutex_);
    return server_->port();
}

} // namespace mosspost::loadtest
