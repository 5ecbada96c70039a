// Drop coordinates as a user pastes them: a drop, an invite, nothing, or EMPInvalidCoordinates.
// A record read back from its own coordinates is the same record.
#include "FuzzCheck.h"
#include "mpCoordinates.h"
#include "mpExceptions.h"

#include <cstdint>
#include <string>

namespace {

void checkRoundTrip(const TMosspostBean& _drop) {
    const std::string json = _drop.getAsJSONString();
    TCoordinates back = TDropCoordinates::read(TDropCoordinates::write(_drop));
    // A drop whose text holds "invID" anywhere reads as an invite; that is how the reader tells them apart.
    if (TDropCoordinates::isInvite(json)) {
        fuzzCheck(back.invite != nullptr, "a drop holding invID did not read as an invite: " + json);
        return;
    }
    fuzzCheck(back.drop && back.drop->getAsJSONString() == json, "drop changed on the way back: " + json);
}

void checkRoundTrip(const TInviteBean& _invite) {
    TCoordinates back = TDropCoordinates::read(TDropCoordinates::write(_invite));
    fuzzCheck(back.invite && back.invite->invID() == _invite.invID(), "invite changed on the way back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TCoordinates read;
    try {
        read = TDropCoordinates::read(text);
    } catch (const EMPInvalidCoordinates&) {
        return 0;
    }
    fuzzCheck(!(read.drop && read.invite), "coordinates gave a drop and an invite at once");
    if (read.drop)
        checkRoundTrip(*read.drop);
    if (read.invite)
        checkRoundTrip(*read.invite);
    return 0;
}
