// GET Drop's store side on PostgreSQL without a thread waiting for it: the same answer as DropReadQuery,
// from short statements sent as one pipelined batch. A read whose page is kept asks for the token, the
// drop and its change count only, and for the rest only when the drop changed.
#pragma once

#include "DropReadQuery.h"
#include "PgReadPool.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mosspost::server {

class PgDropRead {
public:
    // The answer, or none when the store could not give it this way (the caller then reads it through
    // DropReadQuery, which reports the store's failure as usual).
    using Then = std::function<void(std::optional<DropReadAnswer>)>;

    explicit PgDropRead(PgReadPool& pool) : pool_(pool) {}

    // Session settings for the pool's connections: the statements of one batch see one snapshot.
    static std::vector<std::string> setup();
    static std::vector<PgReadPool::Statement> statements();

    // False when no connection can take the read now; then is then not called. Otherwise then runs
    // once, on the event loop.
    bool start(const DropReadAsk& ask, Then then);

private:
    bool readWhole(const DropReadAsk& ask, Then then);

    PgReadPool& pool_;
};

} // namespace mosspost::server
