#include "PgDropRead.h"

#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace mosspost::server {

namespace {

constexpr const char* kHead = "drop_head";
constexpr const char* kChanges = "drop_changes";
constexpr const char* kWhole = "drop_whole";
constexpr const char* kPage = "drop_page";

std::string text(const PGresult* rows, int row, int column) {
    return {PQgetvalue(rows, row, column), static_cast<std::size_t>(PQgetlength(rows, row, column))};
}

template <class Integer> Integer number(const PGresult* rows, int row, int column) {
    const char* begin = PQgetvalue(rows, row, column);
    const char* end = begin + PQgetlength(rows, row, column);
    Integer value = 0;
    const auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || stop != end) {
        throw std::runtime_error(std::string("the store gave a number that is not one: ") +
                                 PQfname(rows, column));
    }
    return value;
}

void expectColumns(const PGresult* rows, int columns) {
    if (PQnfields(rows) != columns) {
        throw std::runtime_error("the store gave an unexpected row");
    }
}

// The whole head's row into out; false when it gave none.
bool readHead(const PGresult* rows, DropReadAnswer& out) {
    expectColumns(rows, 10);
    if (PQntuples(rows) == 0) {
        return false;
    }
    out.tokenExpires = number<std::int64_t>(rows, 0, 0);
    out.tokenValid = out.tokenExpires > 0;
    DropRecord drop;
    drop.dropNo = number<std::int64_t>(rows, 0, 1);
    if (drop.dropNo == 0) {
        return true;
    }
    drop.dropId = text(rows, 0, 2);
    drop.alias = text(rows, 0, 3);
    drop.type = number<int>(rows, 0, 4);
    drop.ttlDays = number<int>(rows, 0, 5);
    drop.maxMsg = number<int>(rows, 0, 6);
    out.changes = number<std::int64_t>(rows, 0, 7);
    out.role = number<int>(rows, 0, 8);
    out.drop = std::move(drop);
    if (PQgetisnull(rows, 0, 9) == 0) {
        out.latest = number<std::int64_t>(rows, 0, 9);
    }
    return true;
}

void readPage(const PGresult* rows, DropReadAnswer& out) {
    expectColumns(rows, 6);
    const int count = PQntuples(rows);
    out.messages.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        MessageRecord m;
        m.msgId = number<std::int64_t>(rows, row, 0);
        m.author = text(rows, row, 1);
        m.body = text(rows, row, 2);
        m.blobType = text(rows, row, 3);
        m.blob = text(rows, row, 4);
        m.createdAt = number<std::int64_t>(rows, row, 5);
        out.messages.push_back(std::move(m));
    }
}

// A kept page's head: the drop's change count alone for a caller already known.
PgCall keptCall(const DropReadAsk& ask) {
    const std::string dropNo = std::to_string(ask.keptDrop->dropNo);
    if (ask.knownRole) {
        return {kChanges, {dropNo}};
    }
    return {kHead, {ask.tokenHash, ask.clientId, std::to_string(ask.now), dropNo}};
}

DropReadQuery::KeptHead readKeptHead(const PGresult* rows, bool known) {
    expectColumns(rows, known ? 1 : 3);
    DropReadQuery::KeptHead head;
    head.found = PQntuples(rows) > 0;
    if (head.found) {
        head.changes = number<std::int64_t>(rows, 0, known ? 0 : 1);
        if (!known) {
            head.tokenExpires = number<std::int64_t>(rows, 0, 0);
            head.role = number<int>(rows, 0, 2);
        }
    }
    return head;
}

} // namespace

std::vector<std::string> PgDropRead::setup() {
    // Named, so that an operator can tell them apart in pg_stat_activity. A read takes milliseconds; one
    // that takes seconds would hold up every read queued behind it on its connection, so it is stopped and
    // done again the slower way.
    return {"SET application_name = 'mosspost-reads'",
            "SET default_transaction_isolation = 'repeatable read'", "SET default_transaction_read_only = on",
            "SET statement_timeout = '10s'"};
}

std::vector<PgReadPool::Statement> PgDropRead::statements() {
    return {{kHead, DropReadQuery::keptHeadSql()},
            {kChanges, DropReadQuery::changesSql()},
            {kWhole, DropReadQuery::headSql()},
            {kPage, DropReadQuery::pageSql()}};
}

bool PgDropRead::start(const DropReadAsk& ask, Then then) {
    if (!ask.keptDrop) {
        return readWhole(ask, std::move(then));
    }
    // A kept page: most reads find the drop unchanged and need nothing else.
    return pool_.submit({keptCall(ask)}, [this, ask, then](std::vector<PgResult> results) {
        if (results.empty()) {
            return then(std::nullopt);
        }
        DropReadQuery::KeptHead head;
        try {
            head = readKeptHead(results[0].get(), ask.knownRole.has_value());
        } catch (const std::exception& e) {
            spdlog::warn("reading a drop's head: {}", e.what());
            return then(std::nullopt);
        }
        if (DropReadAnswer out; DropReadQuery::settleKept(ask, head, out)) {
            return then(std::move(out));
        }
        // Changed since the page was kept, or gone: read it whole, in a snapshot of its own.
        if (!readWhole(ask, then)) {
            then(std::nullopt);
        }
    });
}

// Head and page in one batch, so in one snapshot: the change count belongs to the messages read with it.
bool PgDropRead::readWhole(const DropReadAsk& ask, Then then) {
    std::vector<PgCall> batch{
        PgCall{kWhole, {ask.tokenHash, ask.clientId, std::to_string(ask.now), ask.dropKey}},
        {kPage, {ask.dropKey, std::to_string(ask.now), std::to_string(std::max(0, ask.limit))}}};
    return pool_.submit(std::move(batch), [ask, then](std::vector<PgResult> results) {
        if (results.size() != 2) {
            return then(std::nullopt);
        }
        DropReadAnswer out;
        try {
            if (!readHead(results[0].get(), out)) {
                throw std::runtime_error("the store gave no row for a drop's head");
            }
            if (out.tokenValid && out.drop && DropReadQuery::mayRead(out.drop->type, out.role)) {
                readPage(results[1].get(), out);
            }
        } catch (const std::exception& e) {
            spdlog::warn("reading a drop: {}", e.what());
            return then(std::nullopt);
        }
        DropReadQuery::finish(ask, out);
        then(std::move(out));
    });
}

} // namespace mosspost::server
