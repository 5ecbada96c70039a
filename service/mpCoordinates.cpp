/*
 * Turns drop and invite records into shareable Base64 text and back. write encodes the record's
 * JSON. read decodes leniently and parses the JSON. It then chooses invite or drop by whether the
 * decoded text contains "invID", and fills the matching bean. Every parse or field failure becomes
 * EMPInvalidCoordinates with kInvalid and a short reason.
 */
#include "mpCoordinates.h"

#include "kwDataTypes.h"
#include "kwJSON.h"
#include "mpExceptions.h"

#include <optional>

std::string TDropCoordinates::write(const TMosspostBean& _drop) {
    return TBase64::encodeLines(_drop.getAsJSONString());
}

std::string TDropCoordinates::write(const TInviteBean& _invite) {
    return TBase64::encodeLines(_invite.getAsJSONString());
}

std::string TDropCoordinates::decode(const std::string& _text) {
    return TBase64::decodeToString(_text);
}

namespace {
// Decoding stays lenient (pasted coordinates may carry quotes or blanks); the reason of a refusal
// still tells text that never was Base64 from Base64 of something else.
std::string whyNotJSON(const std::string& _text) {
    std::string compact;
    for (char c : _text)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            compact += c;
    // Whitespace is stripped first, so the CR LF line breaks that write inserts do not make valid
    // Base64 look like "not Base64".
    return TBase64::isStrict(compact) ? "not JSON" : "not Base64";
}
} // namespace

TCoordinates TDropCoordinates::read(const std::string& _text) {
    std::string json = decode(_text);
    TCoordinates out;
    // Text that decodes to nothing, or to whitespace only, yields an empty TCoordinates rather
    // than an error.
    if (json.find_first_not_of(" \t\r\n") == std::string::npos)
        return out;
    std::optional<TJSONDocument> doc;
    try {
        doc = TJSONDocument::parse(json);
    } catch (const EMPJSONTooDeep&) {
        throw EMPInvalidCoordinates(kInvalid, "nested too deep");
    } catch (const EMPJSONError&) {
        throw EMPInvalidCoordinates(kInvalid, whyNotJSON(_text));
    }
    const TJSONValue j = doc->root();
    if (j.isNull())
        return out;
    if (!j.isObject())
        throw EMPInvalidCoordinates(kInvalid, "not a JSON object");
    try {
        // The choice rests on a substring search of the decoded text, not on the parsed object's
        // keys.
        if (isInvite(json)) {
            out.invite = std::make_unique<TInviteBean>();
            out.invite->readFields(TJSONReader(j));
        } else {
            out.drop = std::make_unique<TMosspostBean>();
            out.drop->readFields(TJSONReader(j));
        }
    } catch (const EMPJSONError&) {
        // A JSON error raised while filling the bean is reported as a record of the wrong kind.
        throw EMPInvalidCoordinates(kInvalid, "not a drop or invite record");
    }
    return out;
}
