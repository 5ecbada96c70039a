/*
 * Runs batches of prepared statements on one libpq connection in pipeline mode, driven by asio
 * waits on its socket instead of a blocked thread. submit hops onto the strand, send queues each
 * call plus a closing sync and records a Batch, flush pushes out what libpq buffered, and
 * awaitReadable waits for replies that collect hands to the front Batch until its sync arrives.
 * Everything but the two atomic counters is touched on the strand only, and a connection counter
 * lets waits begun on a closed connection be dropped. Any libpq failure goes through breakDown,
 * which closes, fails every queued batch with an empty result and calls lost.
 */
#include "PgPipeline.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

namespace mosspost::server {

namespace net = boost::asio;

// A line break or tab becomes one space unless the line is still empty or already ends in a space,
// and trailing spaces are trimmed: "a\n\tb\n" gives "a b". A null text gives an empty string.
std::string pgMessage(const char* text) {
    std::string line;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\t') {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += *c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

PgPipeline::PgPipeline(const net::any_io_executor& loop, Lost lost)
    : strand_(net::make_strand(loop)), socket_(strand_), lost_(std::move(lost)) {}

PgPipeline::~PgPipeline() {
    if (socket_.is_open()) {
        socket_.release(); // the descriptor is the connection's, closed by PQfinish
    }
}

void PgPipeline::install(PgConn conn) {
    auto shared = std::make_shared<PgConn>(std::move(conn));
    // A connection already in place wins; the new one is then finished when the last copy of
    // shared goes. Bumping connection_ makes waits left from an earlier connection be ignored.
    net::post(strand_, [self = shared_from_this(), shared] {
        if (self->conn_) {
            return;
        }
        self->conn_ = std::move(*shared);
        ++self->connection_;
        self->socket_.assign(PQsocket(self->conn_.get()));
        self->up_ = true;
    });
}

void PgPipeline::submit(std::vector<PgCall> batch, Done done) {
    // Counted before the hop to the strand so that the pool's choice sees it at once; dispatch
    // runs inline when already on the strand.
    waiting_.fetch_add(1, std::memory_order_relaxed);
    net::dispatch(strand_, [self = shared_from_this(), batch = std::move(batch),
                            done = std::move(done)]() mutable { self->send(batch, std::move(done)); });
}

// Without a connection the batch fails at once with an empty result.
void PgPipeline::send(std::vector<PgCall>& batch, Done done) {
    if (!conn_) {
        waiting_.fetch_sub(1, std::memory_order_relaxed);
        done({});
        return;
    }
    // Recorded before sending, so that a breakDown during the sends fails this batch too and calls
    // its done.
    batches_.push_back({batch.size(), false, {}, std::move(done)});
    std::vector<const char*> values;
    for (const auto& call : batch) {
        values.clear();
        for (const auto& value : call.values) {
            values.push_back(value.c_str());
        }
        // Values go as text with no lengths or formats, and results come back as text; the
        // pointers stay valid because batch outlives the call.
        if (PQsendQueryPrepared(conn_.get(), call.statement, static_cast<int>(values.size()), values.data(),
                                nullptr, nullptr, 0) == 0) {
            return breakDown("sending a statement");
        }
    }
    // The sync closes the batch: its PGRES_PIPELINE_SYNC result is what collect pops the batch on,
    // and after a failed statement the server skips the rest up to it.
    if (PQpipelineSync(conn_.get()) == 0) {
        return breakDown("ending a batch");
    }
    flush();
    awaitReadable();
}

void PgPipeline::flush() {
    // While writing_ is set, a pending write wait will call flush again.
    if (!conn_ || writing_) {
        return;
    }
    const int left = PQflush(conn_.get());
    if (left < 0) {
        return breakDown("sending");
    }
    if (left == 0) {
        return;
    }
    // The socket took only part: the rest goes when it has room (reading meanwhile, so that the server
    // is never stuck writing to us while we write to it).
    await(net::posix::stream_descriptor::wait_write, &PgPipeline::writing_,
          [](PgPipeline& self, const boost::system::error_code& ec) {
              if (ec) {
                  return self.breakDown("waiting to send");
              }
              self.flush();
          });
}

void PgPipeline::awaitReadable() {
    // One read wait at a time, and only while some batch awaits results.
    if (!conn_ || reading_ || batches_.empty()) {
        return;
    }
    await(net::posix::stream_descriptor::wait_read, &PgPipeline::reading_,
          [](PgPipeline& self, const boost::system::error_code& ec) { self.onReadable(ec); });
}

template <class Then>
void PgPipeline::await(net::posix::stream_descriptor::wait_type what, bool PgPipeline::*waiting, Then then) {
    this->*waiting = true;
    socket_.async_wait(what,
                       net::bind_executor(strand_, [self = shared_from_this(), connection = connection_,
                                                    waiting, then](const boost::system::error_code& ec) {
                           // close bumps connection_, so a wait completing after it returns
                           // without touching the flags of a newer connection.
                           if (connection != self->connection_) {
                               return; // a wait on a connection since closed
                           }
                           (*self).*waiting = false;
                           then(*self, ec);
                       }));
}

void PgPipeline::onReadable(const boost::system::error_code& ec) {
    if (ec) {
        return breakDown("waiting for results");
    }
    if (PQconsumeInput(conn_.get()) == 0) {
        return breakDown("reading results");
    }
    // After a collect that saw no break, whatever libpq still holds is sent and the next reply
    // awaited.
    if (!collect()) {
        return;
    }
    flush();
    awaitReadable();
}

bool PgPipeline::collect() {
    bool lastWasEnd = false;
    // A callback may send the next batch of a read, or find the connection broken and close it.
    while (conn_ && !batches_.empty() && PQisBusy(conn_.get()) == 0) {
        PGresult* raw = PQgetResult(conn_.get());
        if (raw == nullptr) {
            // The end of one call's results; two in a row: nothing more has arrived yet.
            if (lastWasEnd) {
                break;
            }
            lastWasEnd = true;
            continue;
        }
        lastWasEnd = false;
        PgResult result(raw);
        Batch& batch = batches_.front();
        switch (PQresultStatus(raw)) {
        case PGRES_PIPELINE_SYNC: {
            Batch done = std::move(batch);
            batches_.pop_front();
            waiting_.fetch_sub(1, std::memory_order_relaxed);
            // A batch of 2 calls whose second statement failed keeps one result and is marked
            // failed, so done gets an empty vector.
            if (done.failed || done.results.size() != done.calls) {
                done.results.clear();
            }
            done.done(std::move(done.results));
            break;
        }
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
            batch.results.push_back(std::move(result));
            break;
        case PGRES_PIPELINE_ABORTED:
            batch.failed = true;
            break;
        default:
            spdlog::warn("a pipelined store read failed: {}", pgMessage(PQresultErrorMessage(raw)));
            batch.failed = true;
            break;
        }
    }
    if (!conn_) {
        return false;
    }
    // libpq may mark the connection bad while results are read; that counts as lost.
    if (PQstatus(conn_.get()) == CONNECTION_BAD) {
        breakDown("reading results");
        return false;
    }
    return true;
}

void PgPipeline::breakDown(const char* what) {
    if (!conn_) {
        return; // closed already, and already being replaced
    }
    spdlog::warn("the store's read pipeline lost its connection while {}: {}", what,
                 pgMessage(PQerrorMessage(conn_.get())));
    // close has already failed every queued batch before lost asks for a new connection.
    close();
    if (lost_) {
        lost_();
    }
}

void PgPipeline::close() {
    up_ = false;
    // Waits still pending on the old socket see a stale number and return; the flags are reset so
    // that the next connection's waits can start.
    ++connection_;
    reading_ = false;
    writing_ = false;
    if (socket_.is_open()) {
        // Released, not closed: conn_.reset below runs PQfinish, which closes the descriptor.
        socket_.release();
    }
    conn_.reset();
    failAll();
}

void PgPipeline::failAll() {
    // The queue is moved out first, so that no callback can change the deque while it is walked.
    auto failed = std::move(batches_);
    batches_.clear();
    for (auto& batch : failed) {
        waiting_.fetch_sub(1, std::memory_order_relaxed);
        batch.done({});
    }
}

} // namespace mosspost::server
