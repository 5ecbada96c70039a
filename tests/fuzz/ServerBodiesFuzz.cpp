// The request bodies of every service route: byte 0 picks the route, the rest is the body. Each reader
// returns a body within the route's limits or raises ApiError 400 or 413; anything else would be a 500.
#include "ApiError.h"
#include "DropRoutes.h"
#include "FuzzCheck.h"
#include "HandshakeRoutes.h"
#include "InviteRoutes.h"
#include "JsonRequest.h"
#include "MessageRoutes.h"
#include "rules/Limits.h"

#include <cstdint>
#include <string>

using namespace mosspost::server;
namespace rules = mosspost::rules;

namespace {

// Passes only when readNewDrop accepted the body, and checks that it is inside the route's limits:
// a dropID of 36 characters, a non-empty alias of at most kMaxAliasBytes, a type from 0 to 4, and
// ttlDays and maxMsg within their rules ranges. A refused body leaves by ApiError and is judged in
// LLVMFuzzerTestOneInput.
void newDrop(const std::string& _body) {
    const DropRecord d = DropRoutes::readNewDrop(_body);
    fuzzCheck(d.dropId.size() == 36, "a dropID that is no GUID passed");
    fuzzCheck(!d.alias.empty() && d.alias.size() <= rules::kMaxAliasBytes,
              "an alias outside its limits passed");
    fuzzCheck(d.type >= 0 && d.type <= 4 && d.ttlDays >= rules::kMinTtlDays &&
                  d.ttlDays <= rules::kMaxTtlDays && d.maxMsg >= rules::kMinMaxMsg &&
                  d.maxMsg <= rules::kMaxMaxMsg,
              "a number outside its range passed");
}

// Checks only sizes: each text member that readMessage let through must be no longer than its
// rules limit, whatever it holds.
void message(const std::string& _body) {
    const MessageRecord m = MessageRoutes::readMessage(_body);
    fuzzCheck(m.dropId.size() <= rules::kMaxIdBytes && m.author.size() <= rules::kMaxLabelBytes &&
                  m.blobType.size() <= rules::kMaxLabelBytes && m.body.size() <= rules::kMaxPayloadBytes &&
                  m.blob.size() <= rules::kMaxPayloadBytes,
              "a message member over its limit passed");
}

// An accepted offer must carry a pass, a validity of 1 to 8760 hours and a role from 1 to 3.
void inviteOffer(const std::string& _body) {
    const InviteOffer o = InviteRoutes::readOffer(_body);
    fuzzCheck(!o.pass.empty() && o.validHours >= 1 && o.validHours <= 8760 && o.role >= 1 && o.role <= 3,
              "an invite outside its limits passed");
}

// Probes JsonRequest directly with fixed member names, including the empty name, and a text limit
// of 8 bytes. Each read has its own try, so a refusal of one name does not skip the rest; text may
// be refused with 400 or 413, an integer only with 400.
void anyMembers(const std::string& _body) {
    const JsonRequest body(_body);
    for (const char* name : {"dropID", "alias", "pass", "a", ""}) {
        try {
            fuzzCheck(body.text(name, 8).size() <= 8, "a text over its limit passed");
        } catch (const ApiError& e) {
            fuzzCheck(e.status() == 400 || e.status() == 413,
                      "text refused with " + std::to_string(e.status()));
        }
        try {
            (void)body.integer(name);
        } catch (const ApiError& e) {
            fuzzCheck(e.status() == 400, "integer refused with " + std::to_string(e.status()));
        }
    }
}

// Routes 1 and 4 to 7 are checked only for the exception they may raise; what they return is
// discarded.
void route(int _route, const std::string& _body) {
    switch (_route) {
    case 0:
        newDrop(_body);
        break;
    case 1:
        DropRoutes::readAction(_body);
        break;
    case 2:
        message(_body);
        break;
    case 3:
        inviteOffer(_body);
        break;
    case 4:
        InviteRoutes::readAnswer(_body);
        break;
    case 5:
        HandshakeRoutes::readChallengeRequest(_body);
        break;
    case 6:
        HandshakeRoutes::readChallengeAnswer(_body);
        break;
    case 7:
        HandshakeRoutes::readLoginAnswer(_body);
        break;
    default:
        anyMembers(_body);
        break;
    }
}

} // namespace

// An empty input has no route byte and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        // Modulo 9 maps every first byte onto one of the nine cases: byte 17 gives 8, the
        // anyMembers probe, byte 9 gives 0, a new drop.
        route(data[0] % 9, body);
    } catch (const ApiError& e) {
        fuzzCheck(e.status() == 400 || e.status() == 413,
                  "a body was refused with " + std::to_string(e.status()));
    }
    return 0;
}
