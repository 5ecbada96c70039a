// Creates the tables on first start and records their version for later migrations.
#pragma once

#include "Database.h"

namespace mosspost::server {

class Schema {
public:
    static constexpr int kVersion = 5;

    // Brings the store up to `target` (kVersion but in tests of the upgrade); refuses a store written by a
    // newer server. Instances starting together on one PostgreSQL take turns.
    static void ensure(Database& db, int target = kVersion);

private:
    // The step from version - 1 to version.
    static void upgradeTo(int version, soci::session& sql, Database::Backend backend);
    static void createVersion1(soci::session& sql, Database::Backend backend);
    static void upgradeToVersion2(soci::session& sql);
    static void upgradeToVersion3(soci::session& sql);
    static void upgradeToVersion4(soci::session& sql);
};

} // namespace mosspost::server
