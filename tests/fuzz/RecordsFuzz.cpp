// The drop, message and invite record readers (drop list lines, search results, messages, invites):
// a record or EMPJSONError. A record written and read again is the same record.
#include "FuzzCheck.h"
#include "kwJSON.h"
#include "mpDrop.h"
#include "mpExceptions.h"

#include <cstdint>
#include <string>

namespace {

template <class Record> bool readRecord(Record& _rec, const std::string& _text) {
    try {
        _rec.setFromJSONString(_text);
        return true;
    } catch (const EMPJSONError&) {
        return false;
    }
}

template <class Record> void checkRoundTrip(const Record& _rec) {
    const std::string json = _rec.getAsJSONString();
    Record back;
    fuzzCheck(readRecord(back, json), "a written record does not read back: " + json);
    fuzzCheck(back.getAsJSONString() == json, "record changed on the way back: " + json);
}

void checkDrop(const std::string& _text) {
    TMosspostBean drop;
    if (!readRecord(drop, _text))
        return;
    checkRoundTrip(drop);
    TMosspostBean copy(drop);
    fuzzCheck(copy.getAsJSONString() == drop.getAsJSONString(), "a copied drop differs");
    try {
        (void)drop.hasNewMsg();
    } catch (const EMPConvertError&) {
        // Dates that are not yyyy-MM-dd / hh:mm:ss are refused, never guessed.
    }
    const TDropPermissions& p = drop.permiss();
    fuzzCheck(!p.canAddMessages() || p.canReadMessages(), "a drop lets add but not read");
    (void)drop.typeName();
}

void checkMessage(const std::string& _text) {
    TMessageBean message;
    if (!readRecord(message, _text))
        return;
    checkRoundTrip(message);
    (void)message.headerText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkDrop(text);
    checkMessage(text);
    TInviteBean invite;
    if (readRecord(invite, text))
        checkRoundTrip(invite);
    TAcceptInviteBean accepted;
    if (readRecord(accepted, text))
        checkRoundTrip(accepted);
    return 0;
}
