/*
 * Runs the two handshakes a client goes through. In registration, the server hands out an id and a
 * fresh registration key, encrypts a random challenge under that key, and then expects the cipher
 * of "id_name_challenge" under the same key. In login, it encrypts a random question under the
 * client's authentication key and accepts an answer whose SHA-256 matches an open question. All
 * state lives in the ClientStore: pending registrations, their challenges, clients and open
 * questions. Login tokens come from the TokenStore, and registration starts are rate-limited per
 * address network. The calls go in order: startRegistration, challenge, completeRegistration; and
 * question before answer.
 */
#include "Handshakes.h"

#include "ApiError.h"
#include "Base64.h"
#include "ClientAddress.h"
#include "Digest.h"
#include "RotorixEngine.h"
#include "SecureRandom.h"
#include "Utf8Text.h"
#include "WallClock.h"
#include "rules/Limits.h"

#include <stdexcept>

namespace mosspost::server {

namespace {

// Registration keys and authentication keys are both made with these rotor and notch counts.
constexpr int kKeyRotors = 4;
constexpr int kKeyNotches = 3;
// 32 bytes is 256 bits, both for registration challenges and for login questions.
constexpr std::size_t kChallengeBytes = 32;

// Turns a Base64 failure into a 400, so a malformed answer is reported as a client error and not
// as std::invalid_argument.
std::vector<std::uint8_t> decodeAnswer(const std::string& answer) {
    try {
        return Base64::decode(answer);
    } catch (const std::invalid_argument&) {
        throw ApiError(400, "the answer is not Base64 text");
    }
}

} // namespace

RegistrationStart Handshakes::startRegistration(const std::string& name, const std::string& address) {
    // The length is counted in characters by Utf8Text::length, not in bytes.
    if (name.empty() || !Utf8Text::isStorable(name) || Utf8Text::length(name) > rules::kMaxClientNameChars) {
        throw ApiError(400, "client_name must be 1 to " + std::to_string(rules::kMaxClientNameChars) +
                                " characters of UTF-8 text without NUL");
    }
    const auto now = WallClock::now();
    // The budget is keyed by ClientAddress::networkOf, so addresses that map to the same network
    // share one budget. A limit of 0 skips admit entirely. The 429 carries kRegistrationWindow, 60
    // seconds, as its extra argument.
    if (registrationsPerWindow_ > 0 && !limiter_.admit("register " + ClientAddress::networkOf(address),
                                                       registrationsPerWindow_, kRegistrationWindow, now)) {
        throw ApiError(429, "too many registrations from this address; try again in a minute",
                       static_cast<int>(kRegistrationWindow));
    }
    PendingRegistration reg;
    reg.clientId = SecureRandom::uuid();
    reg.name = name;
    reg.regKey = Base64::encode(rotorix::Engine::generatePlainKey(kKeyRotors, kKeyNotches));
    reg.createdAt = now;
    // Stored before returning, so that challenge and completeRegistration can find it by the
    // returned id.
    clients_.addRegistration(reg);
    return {reg.clientId, reg.regKey};
}

// A missing id and an expired one give the same 404. With createdAt 1000 and a lifetime of 600,
// the registration is live up to now 1600 and refused at 1601. An id that is not storable text is
// never looked up.
PendingRegistration Handshakes::livePending(const std::string& clientId) {
    auto reg = Utf8Text::isStorable(clientId) ? clients_.registration(clientId) : std::nullopt;
    if (!reg || reg->createdAt + kRegistrationLifetime < WallClock::now()) {
        throw ApiError(404, "no pending registration for this client id");
    }
    return *reg;
}

std::string Handshakes::challenge(const std::string& clientId, const std::string& name) {
    const auto reg = livePending(clientId);
    // The name must equal the one given to startRegistration.
    if (name != reg.name) {
        throw ApiError(400, "clientName differs from the name being registered");
    }
    const auto challenge = SecureRandom::bytes(kChallengeBytes);
    const auto cipher = rotorix::Engine::encrypt(Base64::decode(reg.regKey), challenge);
    // The plain challenge is stored in Base64 so completeRegistration can rebuild the expected
    // text. The client gets only the cipher.
    clients_.setChallenge(clientId, Base64::encode(challenge));
    return Base64::encode(cipher);
}

std::string Handshakes::completeRegistration(const std::string& clientId, const std::string& answer) {
    // Decoded before the registration is looked up, so a malformed answer fails with 400 first.
    const auto cipher = decodeAnswer(answer);
    const auto reg = Utf8Text::isStorable(clientId) ? clients_.takeRegistration(clientId) : std::nullopt;
    if (!reg || reg->createdAt + kRegistrationLifetime < WallClock::now()) {
        throw ApiError(404, "no pending registration for this client id");
    }
    if (!reg->challenge) {
        throw ApiError(409, "no challenge was issued for this registration");
    }
    // With id "abc" and name "Ann", the expected plaintext is the bytes "abc_Ann_" followed by the
    // 32 raw challenge bytes.
    const std::string prefix = reg->clientId + "_" + reg->name + "_";
    std::vector<std::uint8_t> expected(prefix.begin(), prefix.end());
    const auto challenge = Base64::decode(*reg->challenge);
    expected.insert(expected.end(), challenge.begin(), challenge.end());
    std::vector<std::uint8_t> plain;
    try {
        // An answer that does not decrypt under the registration key counts as a wrong answer:
        // 403.
        plain = rotorix::Engine::decrypt(Base64::decode(reg->regKey), cipher);
    } catch (const rotorix::RotorixError&) {
        throw ApiError(403, "the challenge answer is wrong");
    }
    // Both texts are hashed first, so the comparison is between two equal-length hex strings.
    if (!Digest::sameText(Digest::sha256Hex(plain), Digest::sha256Hex(expected))) {
        throw ApiError(403, "the challenge answer is wrong");
    }
    // The authentication key is generated fresh and has no relation to the registration key.
    const std::string authKey = Base64::encode(rotorix::Engine::generatePlainKey(kKeyRotors, kKeyNotches));
    clients_.addClient(reg->clientId, reg->name, authKey, WallClock::now());
    return authKey;
}

// Shared by question and answer: non-storable ids and unknown clients both give 404.
std::string Handshakes::knownAuthKey(const std::string& clientId) {
    const auto key = Utf8Text::isStorable(clientId) ? clients_.authKey(clientId) : std::nullopt;
    if (!key) {
        throw ApiError(404, "unknown client");
    }
    return *key;
}

std::string Handshakes::question(const std::string& clientId) {
    const auto key = knownAuthKey(clientId);
    const auto plain = SecureRandom::bytes(kChallengeBytes);
    const auto now = WallClock::now();
    // Only the digest of the plain question is kept, next to its cipher. The plain bytes
    // themselves are not stored.
    const LoginQuestion fresh{Digest::sha256Hex(plain),
                              Base64::encode(rotorix::Engine::encrypt(Base64::decode(key), plain)), now};
    // At most kOpenQuestions per client; questions created before now minus 120 seconds no longer
    // count as open.
    return clients_.openQuestion(clientId, fresh, kOpenQuestions, now - kQuestionLifetime);
}

LoginResult Handshakes::answer(const std::string& clientId, const std::string& answer) {
    // Called only for its 404 on an unknown client; the key itself is not needed here.
    knownAuthKey(clientId);
    const auto openSince = WallClock::now() - kQuestionLifetime;
    std::vector<std::uint8_t> given;
    try {
        given = Base64::decode(answer);
    } catch (const std::invalid_argument&) {
        // Bad Base64 becomes an empty answer, so it falls through to the refusal results instead
        // of throwing.
        given.clear();
    }
    // A wrong answer uses nothing up: questions are 256 random bits, and anyone may send answers.
    if (!given.empty() && clients_.takeQuestion(clientId, Digest::sha256Hex(given), openSince)) {
        return {true, tokens_.issue(clientId), ""};
    }
    // Tells a client with no live question apart from one that sent a wrong answer.
    if (!clients_.hasOpenQuestion(clientId, openSince)) {
        return {false, "", "no open login question"};
    }
    return {false, "", "the answer is wrong"};
}

} // namespace mosspost::server
