// Creates the tables on first start and records their version for later migrations.
#pragma once

#include "Database.h"

namespace mosspost::server {

class Schema {
public:
    static constexpr int kVersion = 1;

    // Brings the store up to kVersion; refuses a store written by a newer server.
    static void ensure(Database& db);

private:
    static void createVersion1(soci::session& sql, Database::Backend backend);
};

} // namespace mosspost::server
