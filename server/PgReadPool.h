// A few pipelined connections to the PostgreSQL store for reads that must not hold a thread, and the
// thread that opens them, at start and again whenever one is lost.
#pragma once

#include "PgPipeline.h"

#include <boost/asio/any_io_executor.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mosspost::server {

class PgReadPool {
public:
    struct Statement {
        const char* name;
        std::string text;
    };

    // uri: a libpq connection URI. Every new connection runs setup (session settings), then prepares
    // the statements.
    PgReadPool(const boost::asio::any_io_executor& loop, std::string uri, std::size_t connections,
               std::vector<std::string> setup, std::vector<Statement> statements);
    // With the loop no longer running: what still waits completes as failed.
    ~PgReadPool();
    PgReadPool(const PgReadPool&) = delete;
    PgReadPool& operator=(const PgReadPool&) = delete;

    // Sends the batch on the first open connection that is not yet full, or else on the least busy one;
    // false when none can take it now, and done is then not called.
    bool submit(std::vector<PgCall> batch, PgPipeline::Done done);

private:
    // Batches waiting on one connection before the next goes to another: reads that wait together are
    // answered in one of the database's wake-ups, so a connection fills before the next one is used.
    static constexpr std::size_t kFill = 8;
    // Batches one connection may hold unanswered at all.
    static constexpr std::size_t kMaxWaiting = 64;

    void mendLater(std::size_t index);
    void mend();
    PgConn connect() const;

    const std::string uri_;
    const std::vector<std::string> setup_;
    const std::vector<Statement> statements_;
    std::vector<std::shared_ptr<PgPipeline>> pipelines_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::size_t> broken_;
    bool stopping_ = false;
    std::thread mender_; // last: started once everything it uses exists
};

} // namespace mosspost::server
