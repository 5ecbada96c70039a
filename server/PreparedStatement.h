// The base of statements that a store connection keeps prepared between requests.
#pragma once

#include <soci/soci.h>

namespace mosspost::server {

// A statement prepared once on a connection and run again with new values: its members are the bound
// values and results, so an instance belongs to one connection.
class PreparedStatement {
public:
    virtual ~PreparedStatement() = default;

    // Runs a statement that gives at most one row through to its end, so that it keeps no read snapshot
    // open between requests; true when it gave the row.
    static bool runForRow(soci::statement& st) {
        const bool got = st.execute(true);
        while (got && st.fetch()) {
        }
        return got;
    }
};

} // namespace mosspost::server
