// The memory a cipher request works in: its JSON parser and its payload buffers. Kept between requests,
// so that a large call does not take several megabytes of fresh memory, each page of it a page fault,
// every time.
#pragma once

#include "RotorixEngine.h"

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace rotorix::web {

struct Workspace {
    simdjson::dom::parser parser;
    Bytes payload; // the request's payload, decoded
    Bytes result;  // what the cipher made of it
};

class WorkspacePool {
public:
    // Workspaces kept idle at most, and the largest body whose memory is kept: a rare huge request
    // gives its memory back.
    static constexpr std::size_t kMaxIdle = 4;
    static constexpr std::size_t kMaxKeptBody = 3 * 1024 * 1024;

    class Lease {
    public:
        Lease(std::shared_ptr<WorkspacePool> pool, std::unique_ptr<Workspace> workspace);
        ~Lease();
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Workspace& operator*() const { return *workspace_; }

    private:
        std::shared_ptr<WorkspacePool> pool_;
        std::unique_ptr<Workspace> workspace_;
    };

    static Lease take(const std::shared_ptr<WorkspacePool>& pool);

private:
    void giveBack(std::unique_ptr<Workspace> workspace);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Workspace>> idle_;
};

} // namespace rotorix::web
