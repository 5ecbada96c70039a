/*
 * Keeps pending registrations, registered clients and login questions in SQL tables through soci,
 * with each call running inside one read or write of the Database. A registration is stored with
 * no challenge and gets one through setChallenge. takeRegistration then removes it and returns it
 * in a single DELETE ... RETURNING. Login questions sit in numbered slots per client, and a
 * question counts as open while its created_at is at or after the openSince the caller passes.
 * purge removes rows older than its two cutoffs.
 */
#include "ClientStore.h"

#include <stdexcept>

namespace mosspost::server {

using soci::into;
using soci::use;

void ClientStore::addRegistration(const PendingRegistration& reg) {
    db_.write([&](soci::session& sql) {
        // The challenge starts as NULL; setChallenge fills it in later.
        sql << "INSERT INTO registrations (client_id, name, reg_key, challenge, created_at) "
               "VALUES (:id, :name, :key, NULL, :at)",
            use(reg.clientId, "id"), use(reg.name, "name"), use(reg.regKey, "key"), use(reg.createdAt, "at");
    });
}

namespace {

// Reads one registration row. An absent row gives nullopt, and a NULL challenge leaves the
// optional empty.
std::optional<PendingRegistration> selectRegistration(soci::session& sql, const std::string& clientId) {
    PendingRegistration reg;
    std::string challenge;
    soci::indicator challengeInd = soci::i_null;
    sql << "SELECT client_id, name, reg_key, challenge, created_at FROM registrations WHERE client_id = :id",
        use(clientId, "id"), into(reg.clientId), into(reg.name), into(reg.regKey),
        into(challenge, challengeInd), into(reg.createdAt);
    if (!sql.got_data()) {
        return std::nullopt;
    }
    if (challengeInd == soci::i_ok) {
        reg.challenge = challenge;
    }
    return reg;
}

} // namespace

std::optional<PendingRegistration> ClientStore::registration(const std::string& clientId) {
    std::optional<PendingRegistration> out;
    db_.read([&](soci::session& sql) { out = selectRegistration(sql, clientId); });
    return out;
}

void ClientStore::setChallenge(const std::string& clientId, const std::string& challenge) {
    db_.write([&](soci::session& sql) {
        // When no registration has this id, nothing is updated and nothing is reported.
        sql << "UPDATE registrations SET challenge = :ch WHERE client_id = :id", use(challenge, "ch"),
            use(clientId, "id");
    });
}

std::optional<PendingRegistration> ClientStore::takeRegistration(const std::string& clientId) {
    std::optional<PendingRegistration> out;
    db_.write([&](soci::session& sql) {
        PendingRegistration reg;
        std::string challenge;
        soci::indicator challengeInd = soci::i_null;
        sql << "DELETE FROM registrations WHERE client_id = :id "
               "RETURNING client_id, name, reg_key, challenge, created_at",
            use(clientId, "id"), into(reg.clientId), into(reg.name), into(reg.regKey),
            into(challenge, challengeInd), into(reg.createdAt);
        // Reset here so that out holds only what this run of the callback found.
        out.reset();
        // No row came back, so no registration is pending under this id and the result stays
        // nullopt.
        if (sql.got_data()) {
            if (challengeInd == soci::i_ok) {
                reg.challenge = challenge;
            }
            out = reg;
        }
    });
    return out;
}

void ClientStore::addClient(const std::string& clientId, const std::string& name, const std::string& authKey,
                            std::int64_t now) {
    db_.write([&](soci::session& sql) {
        sql << "INSERT INTO clients (client_id, name, auth_key, created_at) VALUES (:id, :name, :key, :at)",
            use(clientId, "id"), use(name, "name"), use(authKey, "key"), use(now, "at");
    });
}

// Returns nullopt when no client row has this id.
std::optional<std::string> ClientStore::authKey(const std::string& clientId) {
    std::optional<std::string> out;
    db_.read([&](soci::session& sql) {
        std::string key;
        sql << "SELECT auth_key FROM clients WHERE client_id = :id", use(clientId, "id"), into(key);
        if (sql.got_data()) {
            out = key;
        }
    });
    return out;
}

std::string ClientStore::openQuestion(const std::string& clientId, const LoginQuestion& fresh, int slots,
                                      std::int64_t openSince) {
    std::string sent;
    db_.write([&](soci::session& sql) {
        // Slots are tried from 0 upward. With slots 3 and openSince 1000, an open slot 0 (created
        // 1200) is skipped, and slot 1, created at 900, is overwritten with the fresh question,
        // which is then returned.
        for (int slot = 0; slot < slots; ++slot) {
            // Takes the slot when it is empty or its question is no longer open, in one step.
            soci::statement take =
                (sql.prepare
                     << "INSERT INTO login_questions (client_id, slot, answer_hash, cipher, created_at) "
                        "VALUES (:id, :s, :h, :q, :at) ON CONFLICT (client_id, slot) DO UPDATE SET "
                        "answer_hash = excluded.answer_hash, cipher = excluded.cipher, "
                        "created_at = excluded.created_at WHERE login_questions.created_at < :open",
                 use(clientId, "id"), use(slot, "s"), use(fresh.answerHash, "h"), use(fresh.cipher, "q"),
                 use(fresh.createdAt, "at"), use(openSince, "open"));
            // One affected row means the slot was inserted or its stale question was replaced.
            // Zero means the conflict's WHERE failed because the slot still holds an open
            // question.
            take.execute(true);
            if (take.get_affected_rows() == 1) {
                sent = fresh.cipher;
                return;
            }
        }
        // RANDOM() picks any one of the open questions. The fresh question's answer hash is never
        // stored, so only answers to questions already issued can succeed.
        sql << "SELECT cipher FROM login_questions WHERE client_id = :id AND created_at >= :open "
               "ORDER BY RANDOM() LIMIT 1",
            use(clientId, "id"), use(openSince, "open"), into(sent);
        // Reached when no slot was taken and no question is open, for example when slots is 0; the
        // exception leaves the write's callback.
        if (!sql.got_data()) {
            throw std::runtime_error("no login question slot could be taken");
        }
    });
    return sent;
}

// The client, the answer hash and openSince must all match, so a wrong answer or a question no
// longer open deletes nothing and gives false.
bool ClientStore::takeQuestion(const std::string& clientId, const std::string& answerHash,
                               std::int64_t openSince) {
    bool taken = false;
    db_.write([&](soci::session& sql) {
        soci::statement take = (sql.prepare << "DELETE FROM login_questions WHERE client_id = :id "
                                               "AND answer_hash = :h AND created_at >= :open",
                                use(clientId, "id"), use(answerHash, "h"), use(openSince, "open"));
        take.execute(true);
        // True only when exactly one row was deleted; a repeat of the same answer finds the row
        // already gone.
        taken = take.get_affected_rows() == 1;
    });
    return taken;
}

bool ClientStore::hasOpenQuestion(const std::string& clientId, std::int64_t openSince) {
    int open = 0;
    db_.read([&](soci::session& sql) {
        sql << "SELECT COUNT(*) FROM login_questions WHERE client_id = :id AND created_at >= :open",
            use(clientId, "id"), use(openSince, "open"), into(open);
    });
    // Any row still open is enough.
    return open > 0;
}

// Each table has its own cutoff, and both deletes run inside the same write.
void ClientStore::purge(std::int64_t registrationsBefore, std::int64_t questionsBefore) {
    db_.write([&](soci::session& sql) {
        sql << "DELETE FROM registrations WHERE created_at < :t", use(registrationsBefore, "t");
        sql << "DELETE FROM login_questions WHERE created_at < :t", use(questionsBefore, "t");
    });
}

} // namespace mosspost::server
