// Base64 in both flavours. The client's decoder is lenient (it skips what is outside the alphabet);
// the engine's and the server's are strict and must agree. Every encoding decodes to the same bytes.
#include "FuzzCheck.h"
#include "kwDataTypes.h"
#include "rotorix/engine/Base64.h"
#include "server/Base64.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server = mosspost::server;

namespace {

using Bytes = std::vector<std::uint8_t>;

void checkEncodings(const Bytes& _bytes) {
    const std::string text = TBase64::encode(_bytes);
    fuzzCheck(TBase64::decode(text) == _bytes, "client Base64 does not decode to its bytes");
    fuzzCheck(TBase64::decode(TBase64::encodeLines(
                  std::string_view(reinterpret_cast<const char*>(_bytes.data()), _bytes.size()))) == _bytes,
              "client Base64 in lines does not decode to its bytes");
    fuzzCheck(rotorix::Base64::encode(_bytes) == text, "engine and client encode differently");
    fuzzCheck(server::Base64::encode(_bytes) == text, "server and client encode differently");
    fuzzCheck(rotorix::Base64::decode(text) == _bytes, "engine Base64 does not decode to its bytes");
    fuzzCheck(server::Base64::decode(text) == _bytes, "server Base64 does not decode to its bytes");
}

std::optional<Bytes> engineDecode(std::string_view _text) {
    try {
        return rotorix::Base64::decode(_text);
    } catch (const rotorix::RotorixError&) {
        return std::nullopt;
    }
}

std::optional<Bytes> serverDecode(std::string_view _text) {
    try {
        return server::Base64::decode(_text);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

void checkDecoders(std::string_view _text) {
    const Bytes lenient = TBase64::decode(_text);
    fuzzCheck(TBase64::decode(TBase64::encode(lenient)) == lenient, "client decode is not stable");
    const auto strict = engineDecode(_text);
    fuzzCheck(strict == serverDecode(_text), "engine and server decode differently");
    if (strict) {
        fuzzCheck(*strict == lenient, "strict and lenient decoders differ on text both accept");
        // Like the Java tool, the strict decoders let the unused bits of the last character pass;
        // everything before it is the canonical encoding.
        const std::string canonical = rotorix::Base64::encode(*strict);
        const std::size_t data = _text.find_last_not_of('=');
        fuzzCheck(
            canonical.size() == _text.size() &&
                (data == std::string_view::npos || canonical.compare(0, data, _text.substr(0, data)) == 0),
            "an accepted text differs from the canonical encoding");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkEncodings(Bytes(data, data + size));
    checkDecoders(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
