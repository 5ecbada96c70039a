// The /rxAPI request bodies: byte 0 picks Encrypt, Decrypt, PUT Key or GET Key (query values one per line),
// the rest is the body. Each operation answers or raises RxApiError; anything else would be a 500.
#include "Base64.h"
#include "FuzzCheck.h"
#include "RotorixEngine.h"
#include "RxApiError.h"
#include "RxApiService.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <string>

using nlohmann::json;
using rotorix::web::RxApiError;
using rotorix::web::RxApiService;

namespace {

// Opening a protected key costs at least 100,000 PBKDF2 rounds: correct, but far too slow to fuzz.
bool opensProtectedKey(const json& _body) {
    const auto key = _body.find("key");
    if (key == _body.end() || !key->is_string())
        return false;
    try {
        return rotorix::Engine::looksProtected(rotorix::Base64::decode(key->get<std::string>()));
    } catch (const rotorix::RotorixError&) {
        return false;
    }
}

// The service's reply text, or "" for an input skipped as too slow.
std::string withBody(int _operation, const std::string& _text) {
    const json body = json::parse(_text, nullptr, false);
    if (!body.is_discarded() && body.is_object() && opensProtectedKey(body))
        return "";
    switch (_operation) {
    case 0:
        return RxApiService::encrypt(_text);
    case 1:
        return RxApiService::decrypt(_text);
    default:
        return RxApiService::extractKey(_text);
    }
}

std::string createKey(const std::string& _text) {
    std::istringstream lines(_text);
    rotorix::web::KeyRequest request;
    std::getline(lines, request.action);
    std::getline(lines, request.walzen);
    std::getline(lines, request.kerben);
    std::getline(lines, request.pass);
    std::getline(lines, request.keytype);
    if (!request.pass.empty() && !request.keytype.empty())
        return ""; // a protected key: PBKDF2 again
    return RxApiService::createKey(request);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int operation = data[0] % 4;
    try {
        const std::string reply_text = operation == 3 ? createKey(text) : withBody(operation, text);
        if (reply_text.empty())
            return 0;
        // The reply goes out as written: it must be one JSON object with code 200.
        const json reply = json::parse(reply_text, nullptr, false);
        fuzzCheck(reply.is_object() && reply.value("code", 0) == 200, "an answer without code 200");
    } catch (const RxApiError& e) {
        fuzzCheck(e.status() == 400 || e.status() == 403, "refused with " + std::to_string(e.status()));
    }
    return 0;
}
