#include "RxApiService.h"

#include "Base64.h"
#include "RotorixEngine.h"
#include "RxApiError.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace rotorix::web {
namespace {

using nlohmann::json;

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;

std::string member(const json& body, const char* name, bool required) {
    const auto it = body.find(name);
    if (it == body.end()) {
        if (required) {
            throw RxApiError(kBadRequest, std::string("missing member \"") + name + "\"");
        }
        return {};
    }
    if (!it->is_string()) {
        throw RxApiError(kBadRequest, std::string("member \"") + name + "\" must be a string");
    }
    return it->get<std::string>();
}

void requireObject(const json& body) {
    if (!body.is_object()) {
        throw RxApiError(kBadRequest, "request body must be a JSON object");
    }
}

Bytes decodeBase64(const std::string& text, const char* what) {
    try {
        return Base64::decode(text);
    } catch (const RotorixError& e) {
        throw RxApiError(kBadRequest, std::string(what) + ": " + e.what());
    }
}

// Runs an engine call, turning its refusals into client errors.
template <typename Fn> auto engineCall(Fn&& fn) {
    try {
        return fn();
    } catch (const WrongPassPhrase& e) {
        throw RxApiError(kForbidden, e.what());
    } catch (const RotorixError& e) {
        throw RxApiError(kBadRequest, e.what());
    }
}

// The clear key of a request: "key" itself, or "key" opened with "pass" when a pass is given.
Bytes clearKeyOf(const json& body) {
    Bytes raw = decodeBase64(member(body, "key", true), "key");
    const std::string pass = member(body, "pass", false);
    if (pass.empty()) {
        return raw;
    }
    return engineCall([&] { return Engine::openProtectedKey(raw, pass); });
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

int countOf(const std::string& text, const char* name) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        throw RxApiError(kBadRequest, std::string("\"") + name + "\" must be a whole number");
    }
    return value;
}

// JSON strings must be UTF-8, so a binary plain text cannot travel in "plainText".
std::string utf8Text(const Bytes& plain) {
    std::string text(plain.begin(), plain.end());
    try {
        (void)json(text).dump();
    } catch (const json::type_error&) {
        throw RxApiError(kBadRequest, "decrypted cipherText is not UTF-8 text; use cipherBinary");
    }
    return text;
}

bool isImageType(std::string keytype) {
    std::transform(keytype.begin(), keytype.end(), keytype.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (keytype.empty()) {
        return false;
    }
    if (keytype != "image") {
        throw RxApiError(kBadRequest, "unknown keytype \"" + keytype + "\"");
    }
    return true;
}

} // namespace

json RxApiService::encrypt(const json& body) {
    requireObject(body);
    const Bytes key = clearKeyOf(body);
    const Bytes plainBinary = decodeBase64(member(body, "plainBinary", false), "plainBinary");
    const std::string plainText = member(body, "plainText", false);
    json reply = {{"code", 200}, {"cipherText", ""}};
    reply["cipherBinary"] = Base64::encode(engineCall([&] { return Engine::encrypt(key, plainBinary); }));
    if (!plainText.empty()) {
        reply["cipherText"] =
            Base64::encode(engineCall([&] { return Engine::encrypt(key, bytesOf(plainText)); }));
    }
    return reply;
}

json RxApiService::decrypt(const json& body) {
    requireObject(body);
    const Bytes key = clearKeyOf(body);
    const std::string cipherBinary = member(body, "cipherBinary", false);
    const std::string cipherText = member(body, "cipherText", false);
    json reply = {{"code", 200}, {"plainText", ""}, {"plainBinary", ""}};
    if (!cipherBinary.empty() || cipherText.empty()) {
        const Bytes cipher = decodeBase64(cipherBinary, "cipherBinary");
        reply["plainBinary"] = Base64::encode(engineCall([&] { return Engine::decrypt(key, cipher); }));
    }
    if (!cipherText.empty()) {
        const Bytes cipher = decodeBase64(cipherText, "cipherText");
        const Bytes plain = engineCall([&] { return Engine::decrypt(key, cipher); });
        reply["plainText"] = utf8Text(plain);
    }
    return reply;
}

json RxApiService::createKey(const KeyRequest& request) {
    if (request.action != "create") {
        throw RxApiError(kBadRequest, "unknown action \"" + request.action + "\"");
    }
    const int rotors = countOf(request.walzen, "walzen");
    const int notches = countOf(request.kerben, "kerben");
    const bool image = isImageType(request.keytype);
    if (image && request.pass.empty()) {
        throw RxApiError(kBadRequest, "keytype image needs a pass phrase");
    }
    if (!image && !request.pass.empty()) {
        // A pass phrase without keytype=image would silently give an unprotected key.
        throw RxApiError(kBadRequest, "a pass phrase needs keytype=image");
    }
    Bytes key = engineCall([&] { return Engine::generatePlainKey(rotors, notches); });
    if (image) {
        key = engineCall([&] { return Engine::protectKey(key, request.pass); });
    }
    return {{"code", 200}, {"key", Base64::encode(key)}};
}

json RxApiService::extractKey(const json& body) {
    requireObject(body);
    const Bytes raw = decodeBase64(member(body, "key", true), "key");
    const std::string pass = member(body, "pass", false);
    if (!Engine::looksProtected(raw)) {
        throw RxApiError(kBadRequest, "key is not a protected key");
    }
    return {{"code", 200},
            {"key", Base64::encode(engineCall([&] { return Engine::openProtectedKey(raw, pass); }))}};
}

} // namespace rotorix::web
