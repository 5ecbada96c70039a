// Drop coordinates: the Base64 text users exchange to share a public drop or an invite.
#pragma once

#include "mpDrop.h"

#include <memory>
#include <string>

struct TCoordinates {
    std::unique_ptr<TMosspostBean> drop;
    std::unique_ptr<TInviteBean> invite;
    bool isEmpty() const { return !drop && !invite; }
};

class TDropCoordinates {
public:
    static constexpr const char* kInvalid = "Error importing Drop. Data is not valid";

    // The record's JSON in UTF-8, as Base64 in lines of 76 characters joined by CR LF.
    static std::string write(const TMosspostBean& _drop);
    static std::string write(const TInviteBean& _invite);

    // Base64-decodes the text, skipping everything outside the alphabet.
    static std::string decode(const std::string& _text);
    static bool isInvite(const std::string& _decoded) { return _decoded.find("invID") != std::string::npos; }
    // Empty text or JSON null gives no record; anything but a JSON object raises EMPInvalidCoordinates.
    static TCoordinates read(const std::string& _text);
};
