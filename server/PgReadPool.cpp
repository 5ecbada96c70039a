#include "PgReadPool.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace mosspost::server {

namespace {

constexpr std::chrono::seconds kFirstPause{1};
constexpr std::chrono::seconds kLongestPause{30};

void checkCommand(PGconn* conn, PGresult* raw, const std::string& what) {
    const PgResult result(raw);
    if (PQresultStatus(raw) != PGRES_COMMAND_OK) {
        throw std::runtime_error(what + ": " + pgMessage(PQerrorMessage(conn)));
    }
}

} // namespace

PgReadPool::PgReadPool(const boost::asio::any_io_executor& loop, std::string uri, std::size_t connections,
                       std::vector<std::string> setup, std::vector<Statement> statements)
    : uri_(std::move(uri)), setup_(std::move(setup)), statements_(std::move(statements)) {
    for (std::size_t i = 0; i < connections; ++i) {
        pipelines_.push_back(std::make_shared<PgPipeline>(loop, [this, i] { mendLater(i); }));
        broken_.push_back(i);
    }
    mender_ = std::thread([this] { mend(); });
}

PgReadPool::~PgReadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    mender_.join();
    for (auto& pipeline : pipelines_) {
        pipeline->close();
    }
}

bool PgReadPool::submit(std::vector<PgCall> batch, PgPipeline::Done done) {
    PgPipeline* best = nullptr;
    for (const auto& pipeline : pipelines_) {
        if (!pipeline->up() || pipeline->waiting() >= kMaxWaiting) {
            continue;
        }
        if (pipeline->waiting() < kFill) {
            best = pipeline.get();
            break;
        }
        if (best == nullptr || pipeline->waiting() < best->waiting()) {
            best = pipeline.get();
        }
    }
    if (best == nullptr) {
        return false;
    }
    best->submit(std::move(batch), std::move(done));
    return true;
}

void PgReadPool::mendLater(std::size_t index) {
    {
        std::lock_guard lock(mutex_);
        broken_.push_back(index);
    }
    wake_.notify_all();
}

// Opens what is broken, one at a time; after a failure it waits longer each time, up to half a minute,
// while the reads go the slower way meanwhile.
void PgReadPool::mend() {
    auto pause = kFirstPause;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (broken_.empty()) {
            wake_.wait(lock, [this] { return stopping_ || !broken_.empty(); });
            continue;
        }
        const std::size_t index = broken_.front();
        lock.unlock();
        try {
            pipelines_[index]->install(connect());
            pause = kFirstPause;
            lock.lock();
            broken_.pop_front();
            continue;
        } catch (const std::exception& e) {
            spdlog::warn("cannot open a read connection to the store (again in {}s): {}", pause.count(),
                         e.what());
        }
        lock.lock();
        wake_.wait_for(lock, pause, [this] { return stopping_; });
        pause = std::min(pause * 2, kLongestPause);
    }
}

PgConn PgReadPool::connect() const {
    // A link that stops answering ends the connection after 10 s of unacknowledged sending instead of the
    // system's quarter of an hour, so that the reads waiting on it go another way, and an attempt to open
    // one gives up after 10 s, so that a stop never waits minutes for it. The URI may say otherwise.
    const char* keywords[] = {"tcp_user_timeout", "connect_timeout", "dbname", nullptr};
    const char* values[] = {"10000", "10", uri_.c_str(), nullptr};
    PgConn conn(PQconnectdbParams(keywords, values, 1));
    if (!conn) {
        throw std::runtime_error("out of memory");
    }
    PGconn* c = conn.get();
    if (PQstatus(c) != CONNECTION_OK) {
        throw std::runtime_error(pgMessage(PQerrorMessage(c)));
    }
    PQsetNoticeProcessor(
        c, [](void*, const char* message) { spdlog::info("store notice: {}", pgMessage(message)); }, nullptr);
    for (const auto& command : setup_) {
        checkCommand(c, PQexec(c, command.c_str()), "setting up a read connection");
    }
    for (const auto& statement : statements_) {
        checkCommand(c, PQprepare(c, statement.name, statement.text.c_str(), 0, nullptr),
                     std::string("preparing ") + statement.name);
    }
    if (PQsetnonblocking(c, 1) != 0 || PQenterPipelineMode(c) == 0) {
        throw std::runtime_error("cannot pipeline: " + pgMessage(PQerrorMessage(c)));
    }
    return conn;
}

} // namespace mosspost::server
