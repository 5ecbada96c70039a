// The memory a cipher request works in: its JSON parser and its payload buffers. Kept between requests,
// so that a large call does not take several megabytes of fresh memory, each page of it a page fault,
// every time.
#pragma once

#include "RotorixEngine.h"
#include "helpers/LeasePool.h"

#include <simdjson.h>

#include <cstddef>
#include <memory>

namespace rotorix::web {

struct Workspace {
    simdjson::dom::parser parser;
    Bytes payload; // the request's payload, decoded
    Bytes result;  // what the cipher made of it
};

class WorkspacePool : public mosspost::helpers::LeasePool<Workspace> {
public:
    // Workspaces kept idle at most, and the largest body whose memory is kept: a rare huge request
    // gives its memory back.
    static constexpr std::size_t kMaxIdle = 4;
    static constexpr std::size_t kMaxKeptBody = 3 * 1024 * 1024;

    WorkspacePool() : LeasePool(kMaxIdle) {}

    static Lease take(const std::shared_ptr<WorkspacePool>& pool);

protected:
    bool keeps(const Workspace& workspace) const override;
};

} // namespace rotorix::web
