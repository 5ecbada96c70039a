/*
 * Implements the drop, message and invite records: their JSON fields, deep copying of a drop, and
 * the date logic behind hasNewMsg. Dates travel as separate "yyyy-MM-dd" and "hh:mm:ss" strings.
 * The helpers below parse them into a Moment array, and arrays compare element by element, so year
 * outranks month and so on down. Permissions are an owned object derived from role and type.
 * permiss builds it lazily, readFields restores it from a "permissions" object, and writeFields
 * writes it back as that object or as null.
 */
#include "mpDrop.h"

#include "kwJSON.h"
#include "mpExceptions.h"

#include "rules/DomainValues.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace {

using Moment = std::array<int, 7>; // y, M, d, h, m, s, ms

// Parses exactly n decimal digits starting at pos and returns false if the string is too short or
// a non-digit appears; for s = "a123", pos 1 and n 3, out becomes 123.
bool digits(const std::string& s, size_t pos, size_t n, int& out) {
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Month length in the Gregorian calendar; m must be 1..12, which readMoment checks earlier in its
// && chain. A leap year is divisible by 4 but not by 100, or by 400, so February has 28 days in
// 1900 and 29 in 2000.
int daysIn(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

bool noMoment(const std::string& date) {
    return date.empty() || date == "NULL";
}

// "yyyy-MM-dd" + "hh:mm:ss" into m; false for anything else.
bool readMoment(const std::string& date, const std::string& time, Moment& m) {
    // m is cleared first, so the millisecond slot, which is never parsed, is always 0.
    m = Moment{};
    bool ok = date.size() == 10 && date[4] == '-' && date[7] == '-' && digits(date, 0, 4, m[0]) &&
              digits(date, 5, 2, m[1]) && digits(date, 8, 2, m[2]) && time.size() == 8 && time[2] == ':' &&
              time[5] == ':' && digits(time, 0, 2, m[3]) && digits(time, 3, 2, m[4]) &&
              digits(time, 6, 2, m[5]);
    // Range checks run only after the shape checks pass; the fields hold digits only, so none can
    // be negative.
    ok = ok && m[1] >= 1 && m[1] <= 12 && m[2] >= 1 && m[2] <= daysIn(m[0], m[1]) && m[3] <= 23 &&
         m[4] <= 59 && m[5] <= 59;
    return ok;
}

// An empty or "NULL" date gives the fallback moment.
Moment moment(const std::string& date, const std::string& time, const Moment& fallback) {
    // A missing date gives the fallback even when time holds text. A malformed one raises
    // EMPConvertError, with each part cut to 40 characters in the message.
    if (noMoment(date))
        return fallback;
    Moment m{};
    if (!readMoment(date, time, m))
        throw EMPConvertError("'" + date.substr(0, 40) + "T" + time.substr(0, 40) +
                              "' is not a valid date and time");
    return m;
}

} // namespace

TMosspostBean::TMosspostBean(std::string _dropID, std::string _alias, std::int32_t _type, std::int32_t _role,
                             std::int32_t _ttl, std::int32_t _maxMsg, std::string _lateMsgDate,
                             std::string _lateMsgTime)
    : FdropID(std::move(_dropID)), Falias(std::move(_alias)), Ftype(_type), FClientRole(_role), Fttl(_ttl),
      FmaxMsg(_maxMsg), FlatestMsgDate(std::move(_lateMsgDate)), FlatestMsgTime(std::move(_lateMsgTime)),
      Fpermissions(std::make_unique<TDropPermissions>(_role, _type)) {}

// Copies the TJSONBean base, then reuses operator=, which deep-copies the permissions.
TMosspostBean::TMosspostBean(const TMosspostBean& o) : TJSONBean(o) {
    *this = o;
}

TMosspostBean& TMosspostBean::operator=(const TMosspostBean& o) {
    if (this == &o)
        return *this;
    FdropID = o.FdropID;
    Falias = o.Falias;
    Ftype = o.Ftype;
    FClientRole = o.FClientRole;
    Fttl = o.Fttl;
    FmaxMsg = o.FmaxMsg;
    FMsgCount = o.FMsgCount;
    FlatestMsgDate = o.FlatestMsgDate;
    FlatestMsgTime = o.FlatestMsgTime;
    FshowMsgDate = o.FshowMsgDate;
    FshowMsgTime = o.FshowMsgTime;
    FcomKey = o.FcomKey;
    // Clones the permissions so the two beans never share one object; a missing one stays missing.
    Fpermissions = o.Fpermissions ? std::make_unique<TDropPermissions>(*o.Fpermissions) : nullptr;
    return *this;
}

std::string TMosspostBean::typeNameOf(std::int32_t _type) {
    namespace rules = mosspost::rules;
    return rules::typeName(rules::valueOf<rules::DropType>(_type));
}

bool TMosspostBean::isMoment(const std::string& _date, const std::string& _time) {
    Moment m{};
    // An empty or "NULL" date is accepted only together with an empty or "NULL" time; otherwise
    // both strings must parse.
    if (noMoment(_date))
        return noMoment(_time);
    return readMoment(_date, _time, m);
}

bool TMosspostBean::hasNewMsg() const {
    // A missing latest date counts as far in the future and a missing shown date as far in the
    // past, so a drop with messages but no dates reports new messages.
    static const Moment kNever = {2099, 12, 31, 23, 59, 59, 999};
    static const Moment kNotShown = {1999, 12, 31, 23, 59, 59, 999};
    if (FMsgCount <= 0)
        return false; // no message: nothing to compare, so a malformed date cannot matter
    Moment latest = moment(FlatestMsgDate, FlatestMsgTime, kNever);
    Moment shown = moment(FshowMsgDate, FshowMsgTime, kNotShown);
    // std::array compares element by element, so this compares y, M, d, h, m, s, ms in that order.
    return latest > shown;
}

const TDropPermissions& TMosspostBean::permiss() {
    // Built from the role and type at the first call; later setRole or setDroptype calls change
    // nothing until reloadPermissions.
    if (!Fpermissions)
        Fpermissions = std::make_unique<TDropPermissions>(FClientRole, Ftype);
    return *Fpermissions;
}

void TMosspostBean::showMessages() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r, the POSIX reentrant form, fills local rather than a shared static buffer.
    localtime_r(&now, &local);
    char date[16], time[16];
    // The formats match what readMoment accepts, so the shown moment compares directly with the
    // service's latest date and time.
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    FshowMsgDate = date;
    FshowMsgTime = time;
}

void TMosspostBean::readFields(const TJSONReader& r) {
    r.read("dropID", FdropID);
    r.read("alias", Falias);
    r.read("type", Ftype);
    r.read("clientRole", FClientRole);
    r.read("ttl", Fttl);
    r.read("maxMsg", FmaxMsg);
    r.read("msgCount", FMsgCount);
    r.read("latestMsgDate", FlatestMsgDate);
    r.read("latestMsgTime", FlatestMsgTime);
    r.read("showMsgDate", FshowMsgDate);
    r.read("showMsgTime", FshowMsgTime);
    r.read("comKey", FcomKey);
    // Permissions are rebuilt only when the key holds an object; otherwise the previous
    // Fpermissions stays. role and type start at 0 before they are read.
    if (const auto p = r.find("permissions"); p && p->isObject()) {
        std::int32_t role = 0, type = 0;
        TJSONReader pr(*p);
        pr.read("clientRole", role);
        pr.read("dropType", type);
        Fpermissions = std::make_unique<TDropPermissions>(role, type);
    }
}

void TMosspostBean::writeFields(TJSONWriter& w) const {
    w.add("dropID", FdropID)
        .add("alias", Falias)
        .add("type", Ftype)
        .add("clientRole", FClientRole)
        .add("ttl", Fttl)
        .add("maxMsg", FmaxMsg)
        .add("msgCount", FMsgCount)
        .add("latestMsgDate", FlatestMsgDate)
        .add("latestMsgTime", FlatestMsgTime)
        .add("showMsgDate", FshowMsgDate)
        .add("showMsgTime", FshowMsgTime)
        .add("comKey", FcomKey);
    // Written as a nested record holding "clientRole" and "dropType", the keys readFields looks
    // for.
    if (Fpermissions) {
        TJSONWriter p(TJSONWriter::Form::Record);
        p.add("clientRole", Fpermissions->clientRole()).add("dropType", Fpermissions->dropType());
        w.addRaw("permissions", p.str());
    } else {
        w.addNull("permissions");
    }
}

TMessageBean::TMessageBean(std::int32_t _id, std::string _dropID, std::string _author, std::string _message,
                           std::string _blobType, std::string _blob, std::string _date, std::string _time)
    : FmsgID(_id), FdropID(std::move(_dropID)), Fauthor(std::move(_author)), Fmessage(std::move(_message)),
      FmsgBlobType(std::move(_blobType)), FmsgBlob(std::move(_blob)), FmsgDate(std::move(_date)),
      FmsgTime(std::move(_time)) {}

void TMessageBean::markUndecryptable() {
    // The blob is cleared too, so only the notice remains; FdecryptFailed lets callers tell the
    // notice from a real text.
    Fmessage = kUndecryptable;
    FmsgBlob.clear();
    FdecryptFailed = true;
}

void TMessageBean::readFields(const TJSONReader& r) {
    r.read("msgID", FmsgID);
    r.read("dropID", FdropID);
    r.read("author", Fauthor);
    r.read("message", Fmessage);
    r.read("msgBlobType", FmsgBlobType);
    r.read("msgBlob", FmsgBlob);
    r.read("msgDate", FmsgDate);
    r.read("msgTime", FmsgTime);
}

void TMessageBean::writeFields(TJSONWriter& w) const {
    w.add("msgID", FmsgID)
        .add("dropID", FdropID)
        .add("author", Fauthor)
        .add("message", Fmessage)
        .add("msgBlobType", FmsgBlobType)
        .add("msgBlob", FmsgBlob)
        .add("msgDate", FmsgDate)
        .add("msgTime", FmsgTime);
}

void TInviteBean::readFields(const TJSONReader& r) {
    r.read("invID", FinvID);
}
void TInviteBean::writeFields(TJSONWriter& w) const {
    w.add("invID", FinvID);
}

void TAcceptInviteBean::readFields(const TJSONReader& r) {
    r.read("dropID", FdropID);
    r.read("comKey", FcomKey);
}

void TAcceptInviteBean::writeFields(TJSONWriter& w) const {
    w.add("dropID", FdropID).add("comKey", FcomKey);
}
