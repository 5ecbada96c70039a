/*
 * Implements the service's handlers on top of the engine. A payload request parses its body, opens
 * the key (through its pass phrase when one is given), builds one PayloadCipher and writes the
 * results as Base64 members of a JsonReply. Engine refusals become RxApiError: 403 for a wrong
 * pass phrase, 400 otherwise. Bad Base64 becomes 400 naming the member. The Workspace overloads
 * reuse a kept parser and buffers across requests, and isQuick and mayOpenKey classify a body for
 * the host before any handler runs.
 */
#include "RxApiService.h"

#include "Base64.h"
#include "JsonReply.h"
#include "PayloadCipher.h"
#include "RequestBody.h"
#include "RotorixEngine.h"
#include "RxApiError.h"
#include "WorkspacePool.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

namespace rotorix::web {
namespace {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;

// A Base64 refusal becomes 400 with the member's name in front of the reason.
void decodeBase64Into(std::string_view text, const char* what, Bytes& out) {
    try {
        Base64::decodeInto(text, out);
    } catch (const RotorixError& e) {
        throw RxApiError(kBadRequest, std::string(what) + ": " + e.what());
    }
}

Bytes decodeBase64(std::string_view text, const char* what) {
    Bytes out;
    decodeBase64Into(text, what, out);
    return out;
}

// Runs an engine call, turning its refusals into client errors.
template <typename Fn> auto engineCall(Fn&& fn) {
    // WrongPassPhrase is caught before its base RotorixError, so a wrong pass phrase gives 403 and
    // every other refusal 400.
    try {
        return fn();
    } catch (const WrongPassPhrase& e) {
        throw RxApiError(kForbidden, e.what());
    } catch (const RotorixError& e) {
        throw RxApiError(kBadRequest, e.what());
    }
}

// The clear key of a request: "key" itself, or "key" opened with "pass" when a pass is given.
Bytes clearKeyOf(const RequestBody& body) {
    Bytes raw = decodeBase64(body.member("key", true), "key");
    const std::string pass(body.member("pass", false));
    // An absent or empty pass means the key is used as given; a protected key sent without its
    // pass then fails PayloadCipher's clear-key check as 400.
    if (pass.empty()) {
        return raw;
    }
    return engineCall([&] { return Engine::openProtectedKey(raw, pass); });
}

// Checks the key and derives its cipher once for every payload of the request.
std::unique_ptr<PayloadCipher> cipherOf(const RequestBody& body) {
    const Bytes key = clearKeyOf(body);
    return engineCall([&] { return std::make_unique<PayloadCipher>(key); });
}

int countOf(const std::string& text, const char* name) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes no leading plus, space or trailing text: "12" passes, while "+12", " 12",
    // "12x" and a value beyond int are refused; the rotor and notch range is left to the engine.
    if (text.empty() || ec != std::errc() || ptr != end) {
        throw RxApiError(kBadRequest, std::string("\"") + name + "\" must be a whole number");
    }
    return value;
}

// Case-insensitive: "Image" and "IMAGE" mean image, an empty keytype means a plain key, and
// anything else is 400.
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

std::string encryptBody(const RequestBody& body, Workspace& workspace) {
    const auto cipher = cipherOf(body);
    Bytes& plainBinary = workspace.payload;
    decodeBase64Into(body.member("plainBinary", false), "plainBinary", plainBinary);
    const std::string_view plainText = body.member("plainText", false);
    JsonReply reply(200);
    // An empty or absent plainText gives an empty cipherText rather than a sealed empty text.
    if (plainText.empty()) {
        reply.text("cipherText", "", "");
    } else {
        reply.base64("cipherText", engineCall([&] {
                         return cipher->encrypt(reinterpret_cast<const std::uint8_t*>(plainText.data()),
                                                plainText.size());
                     }));
    }
    // plainBinary is encrypted even when it is empty or absent.
    engineCall([&] { cipher->encryptInto(plainBinary.data(), plainBinary.size(), workspace.result); });
    reply.base64("cipherBinary", workspace.result);
    return reply.finish();
}

std::string decryptBody(const RequestBody& body, Workspace& workspace) {
    const auto cipher = cipherOf(body);
    const std::string_view cipherBinary = body.member("cipherBinary", false);
    const std::string_view cipherText = body.member("cipherText", false);
    Bytes& plainBinary = workspace.result;
    // The binary branch runs when cipherBinary is given or when neither member is, so a request
    // with neither still goes through decryptInto.
    if (!cipherBinary.empty() || cipherText.empty()) {
        Bytes& cipherBytes = workspace.payload;
        decodeBase64Into(cipherBinary, "cipherBinary", cipherBytes);
        engineCall([&] { cipher->decryptInto(cipherBytes.data(), cipherBytes.size(), plainBinary); });
    } else {
        plainBinary.clear(); // a text-only request has no binary result
    }
    std::string plainText;
    if (!cipherText.empty()) {
        const Bytes cipherBytes = decodeBase64(cipherText, "cipherText");
        const Bytes plain = engineCall([&] { return cipher->decrypt(cipherBytes); });
        plainText.assign(plain.begin(), plain.end());
    }
    JsonReply reply(200);
    // JSON strings must be UTF-8, so a binary plain text cannot travel in "plainText".
    reply.text("plainText", plainText, "decrypted cipherText is not UTF-8 text; use cipherBinary");
    return reply.base64("plainBinary", plainBinary).finish();
}

} // namespace

bool RxApiService::isQuick(std::string_view text) {
    if (text.size() > kQuickBody) {
        return false;
    }
    // A small body without a pass needs no key derivation, and one that fails to parse is refused
    // cheaply, so both count as quick.
    try {
        return RequestBody(text).member("pass", false).empty();
    } catch (const RxApiError&) {
        return true;
    }
}

bool RxApiService::mayOpenKey(std::string_view text) {
    if (text.size() > kQuickBody) {
        return text.find("\"pass\"") != std::string_view::npos || text.find("\\u") != std::string_view::npos;
    }
    try {
        return !RequestBody(text).member("pass", false).empty();
    } catch (const RxApiError&) {
        return false;
    }
}

std::string RxApiService::encrypt(std::string_view text) {
    Workspace workspace;
    return encryptBody(RequestBody(text, workspace.parser), workspace);
}

std::string RxApiService::encrypt(const std::string& text, Workspace& workspace) {
    return encryptBody(RequestBody(text, workspace.parser), workspace);
}

std::string RxApiService::decrypt(std::string_view text) {
    Workspace workspace;
    return decryptBody(RequestBody(text, workspace.parser), workspace);
}

std::string RxApiService::decrypt(const std::string& text, Workspace& workspace) {
    return decryptBody(RequestBody(text, workspace.parser), workspace);
}

std::string RxApiService::createKey(const KeyRequest& request) {
    if (request.action != "create") {
        throw RxApiError(kBadRequest, "unknown action \"" + request.action + "\"");
    }
    const int rotors = countOf(request.walzen, "walzen");
    const int notches = countOf(request.kerben, "kerben");
    const bool image = isImageType(request.keytype);
    // keytype and pass must agree: image without a pass and a pass without image are both refused
    // before any key is generated.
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
    return JsonReply(200).base64("key", key).finish();
}

std::string RxApiService::extractKey(std::string_view text) {
    const RequestBody body(text);
    const Bytes raw = decodeBase64(body.member("key", true), "key");
    const std::string pass(body.member("pass", false));
    // A key that is not protected gets its own 400 instead of reaching openProtectedKey, where an
    // empty pass would end as 403.
    if (!Engine::looksProtected(raw)) {
        throw RxApiError(kBadRequest, "key is not a protected key");
    }
    return JsonReply(200)
        .base64("key", engineCall([&] { return Engine::openProtectedKey(raw, pass); }))
        .finish();
}

} // namespace rotorix::web
