#include "ClientStore.h"

namespace mosspost::server {

using soci::into;
using soci::use;

void ClientStore::addRegistration(const PendingRegistration& reg) {
    db_.write([&](soci::session& sql) {
        sql << "INSERT INTO registrations (client_id, name, reg_key, challenge, created_at) "
               "VALUES (:id, :name, :key, NULL, :at)",
            use(reg.clientId, "id"), use(reg.name, "name"), use(reg.regKey, "key"), use(reg.createdAt, "at");
    });
}

namespace {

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
        sql << "UPDATE registrations SET challenge = :ch WHERE client_id = :id", use(challenge, "ch"),
            use(clientId, "id");
    });
}

std::optional<PendingRegistration> ClientStore::takeRegistration(const std::string& clientId) {
    std::optional<PendingRegistration> out;
    db_.write([&](soci::session& sql) {
        out = selectRegistration(sql, clientId);
        if (out) {
            sql << "DELETE FROM registrations WHERE client_id = :id", use(clientId, "id");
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

void ClientStore::putQuestion(const std::string& clientId, const LoginQuestion& question) {
    db_.write([&](soci::session& sql) {
        sql << "INSERT INTO login_questions (client_id, answer_hash, created_at) VALUES (:id, :hash, :at) "
               "ON CONFLICT (client_id) DO UPDATE SET answer_hash = excluded.answer_hash, "
               "created_at = excluded.created_at",
            use(clientId, "id"), use(question.answerHash, "hash"), use(question.createdAt, "at");
    });
}

std::optional<LoginQuestion> ClientStore::takeQuestion(const std::string& clientId) {
    std::optional<LoginQuestion> out;
    db_.write([&](soci::session& sql) {
        LoginQuestion q;
        sql << "SELECT answer_hash, created_at FROM login_questions WHERE client_id = :id",
            use(clientId, "id"), into(q.answerHash), into(q.createdAt);
        if (sql.got_data()) {
            out = q;
            sql << "DELETE FROM login_questions WHERE client_id = :id", use(clientId, "id");
        }
    });
    return out;
}

void ClientStore::purge(std::int64_t registrationsBefore, std::int64_t questionsBefore) {
    db_.write([&](soci::session& sql) {
        sql << "DELETE FROM registrations WHERE created_at < :t", use(registrationsBefore, "t");
        sql << "DELETE FROM login_questions WHERE created_at < :t", use(questionsBefore, "t");
    });
}

} // namespace mosspost::server
