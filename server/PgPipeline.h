// One PostgreSQL connection that runs statements without holding a thread. Batches from any thread are
// sent in pipeline mode on the event loop, each closed by a sync, and their results return in order to
// each batch's callback: the reads of many requests share one connection and the database's wake-ups.
#pragma once

#include <libpq-fe.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mosspost::server {

struct PgResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

struct PgConnFinish {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConn = std::unique_ptr<PGconn, PgConnFinish>;

// One statement of a batch: a statement prepared on the connection, with its values as text.
struct PgCall {
    const char* statement;
    std::vector<std::string> values;
};

// libpq's message on one line, without its closing line break, for the log.
std::string pgMessage(const char* text);

class PgPipeline : public std::enable_shared_from_this<PgPipeline> {
public:
    // The rows of each call of a batch, in order; empty when the batch did not complete (a statement
    // failed, or the connection was lost), so that the caller can do the work another way.
    using Done = std::function<void(std::vector<PgResult>)>;
    // Called on the pipeline's strand when its connection was lost, so that a new one can be made.
    using Lost = std::function<void()>;

    PgPipeline(const boost::asio::any_io_executor& loop, Lost lost);
    ~PgPipeline();
    PgPipeline(const PgPipeline&) = delete;
    PgPipeline& operator=(const PgPipeline&) = delete;

    // Takes over a connection that is open, with its statements prepared; from any thread.
    void install(PgConn conn);
    // Sends the batch; done runs on the pipeline's strand. From any thread.
    void submit(std::vector<PgCall> batch, Done done);
    // Closes the connection and completes what is waiting as failed; with the loop not running only.
    void close();

    // Batches sent and not yet answered, and whether a connection is in place: a hint for choosing a
    // pipeline, read from other threads.
    std::size_t waiting() const { return waiting_.load(std::memory_order_relaxed); }
    bool up() const { return up_.load(std::memory_order_relaxed); }

private:
    struct Batch {
        std::size_t calls = 0;
        bool failed = false;
        std::vector<PgResult> results;
        Done done;
    };

    void send(std::vector<PgCall>& batch, Done done);
    void flush();
    void awaitReadable();
    // Waits until the socket is ready for what, with the flag set meanwhile, then runs then on the strand,
    // unless the connection has closed since.
    template <class Then>
    void await(boost::asio::posix::stream_descriptor::wait_type what, bool PgPipeline::*waiting, Then then);
    void onReadable(const boost::system::error_code& ec);
    // Hands every complete result to its batch; false when the connection broke.
    bool collect();
    void breakDown(const char* what);
    void failAll();

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    boost::asio::posix::stream_descriptor socket_;
    Lost lost_;
    PgConn conn_;
    std::deque<Batch> batches_;
    // Counts connections, so that a wait begun on one that has since closed is ignored.
    std::uint64_t connection_ = 0;
    bool reading_ = false;
    bool writing_ = false;
    std::atomic<std::size_t> waiting_{0};
    std::atomic<bool> up_{false};
};

} // namespace mosspost::server
