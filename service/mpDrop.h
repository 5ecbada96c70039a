// Drops, messages and invite results as the client keeps them.
#pragma once

#include "kwCommonTypes.h"
#include "mpPermissions.h"

#include <memory>
#include <string>
#include <vector>

// One drop as the client keeps it: identity, type and role numbers, limits, a message count, and
// two moments, the newest message and the moment last shown, each as separate date and time
// strings. Copying is deep, because the permissions object is cloned.
class TMosspostBean : public TJSONBean {
public:
    TMosspostBean() = default;
    TMosspostBean(std::string _dropID, std::string _alias, std::int32_t _type, std::int32_t _role,
                  std::int32_t _ttl, std::int32_t _maxMsg, std::string _lateMsgDate,
                  std::string _lateMsgTime);
    TMosspostBean(const TMosspostBean& o);
    TMosspostBean& operator=(const TMosspostBean& o);

    const std::string& dropID() const { return FdropID; }
    void setDropID(const std::string& v) { FdropID = v; }
    const std::string& alias() const { return Falias; }
    void setAlias(const std::string& v) { Falias = v; }
    std::int32_t droptype() const { return Ftype; }
    void setDroptype(std::int32_t v) { Ftype = v; }
    std::int32_t role() const { return FClientRole; }
    void setRole(std::int32_t v) { FClientRole = v; }
    std::int32_t ttl() const { return Fttl; }
    void setTtl(std::int32_t v) { Fttl = v; }
    std::int32_t maxMsg() const { return FmaxMsg; }
    void setMaxMsg(std::int32_t v) { FmaxMsg = v; }
    // Only a count above 0 lets hasNewMsg compare the dates at all.
    std::int32_t MsgCount() const { return FMsgCount; }
    void setMsgCount(std::int32_t v) { FMsgCount = v; }
    const std::string& latestMsgDate() const { return FlatestMsgDate; }
    void setLatestMsgDate(const std::string& v) { FlatestMsgDate = v; }
    const std::string& latestMsgTime() const { return FlatestMsgTime; }
    void setLatestMsgTime(const std::string& v) { FlatestMsgTime = v; }
    const std::string& showMsgDate() const { return FshowMsgDate; }
    void setShowMsgDate(const std::string& v) { FshowMsgDate = v; }
    const std::string& showMsgTime() const { return FshowMsgTime; }
    void setShowMsgTime(const std::string& v) { FshowMsgTime = v; }
    const std::string& comKey() const { return FcomKey; }
    void setComKey(const std::string& v) { FcomKey = v; }

    // Name of Ftype as the rules module maps it.
    std::string typeName() const { return typeNameOf(Ftype); }
    static std::string typeNameOf(std::int32_t _type);
    // A date and time as the service sends them: "yyyy-MM-dd" and "hh:mm:ss", or both empty or "NULL".
    static bool isMoment(const std::string& _date, const std::string& _time);
    // True when messages are known (MsgCount > 0) and the newest is later than the moment last shown.
    bool hasNewMsg() const;
    // Derived once from role and type, kept until reloadPermissions.
    const TDropPermissions& permiss();
    // Drops the cached permissions; the next permiss call rebuilds them from the current role and
    // type.
    void reloadPermissions() { Fpermissions.reset(); }
    // Records now (local time) as the moment the messages were shown.
    void showMessages();

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FdropID;
    std::string Falias;
    // Ftype and FClientRole are raw numbers; TDropPermissions is derived from them.
    std::int32_t Ftype = 0;
    std::int32_t FClientRole = 0;
    std::int32_t Fttl = 0;
    std::int32_t FmaxMsg = 0;
    std::int32_t FMsgCount = 0;
    // The moments stay unparsed strings; only hasNewMsg and isMoment parse them.
    std::string FlatestMsgDate;
    std::string FlatestMsgTime;
    std::string FshowMsgDate;
    std::string FshowMsgTime;
    std::string FcomKey;
    // Null until permiss or readFields creates it; writeFields then writes "permissions" as null.
    std::unique_ptr<TDropPermissions> Fpermissions;
};
using TDropList = std::vector<std::unique_ptr<TMosspostBean>>;

// One message of a drop. After a failed decrypt its text is replaced by kUndecryptable, and
// decryptFailed then tells the two apart.
class TMessageBean : public TJSONBean {
public:
    // Shown in place of a text that does not decrypt, with the message's author and date.
    static constexpr const char* kUndecryptable = "[this message could not be decrypted]";

    TMessageBean() = default;
    TMessageBean(std::int32_t _id, std::string _dropID, std::string _author, std::string _message,
                 std::string _blobType, std::string _blob, std::string _date, std::string _time);

    std::int32_t msgID() const { return FmsgID; }
    const std::string& dropID() const { return FdropID; }
    const std::string& author() const { return Fauthor; }
    const std::string& message() const { return Fmessage; }
    void setMessage(const std::string& v) { Fmessage = v; }
    const std::string& msgBlobType() const { return FmsgBlobType; }
    const std::string& msgBlob() const { return FmsgBlob; }
    void setMsgBlob(const std::string& v) { FmsgBlob = v; }
    bool decryptFailed() const { return FdecryptFailed; }
    // Replaces text and attachment by the fixed notice.
    void markUndecryptable();
    const std::string& msgDate() const { return FmsgDate; }
    const std::string& msgTime() const { return FmsgTime; }
    // For author A, date D and time T this gives "A wrote on D at T"; empty fields leave gaps.
    std::string headerText() const { return Fauthor + " wrote on " + FmsgDate + " at " + FmsgTime; }

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::int32_t FmsgID = 0;
    std::string FdropID, Fauthor, Fmessage, FmsgBlobType, FmsgBlob, FmsgDate, FmsgTime;
    // Set only by markUndecryptable, and neither readFields nor writeFields handles it, so it does
    // not survive a write and read back.
    bool FdecryptFailed = false;
};
using TMessageList = std::vector<std::unique_ptr<TMessageBean>>;

class TInviteBean : public TJSONBean {
public:
    // explicit keeps a bare integer from converting to an invite; the id defaults to 0.
    explicit TInviteBean(std::int32_t _id = 0) : FinvID(_id) {}
    std::int32_t invID() const { return FinvID; }
    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    // The only field; its JSON key "invID" is also what TDropCoordinates::isInvite searches for.
    std::int32_t FinvID;
};

// Result of accepting an invite: the drop ID and comKey, read from and written to JSON under
// "dropID" and "comKey".
class TAcceptInviteBean : public TJSONBean {
public:
    TAcceptInviteBean() = default;
    TAcceptInviteBean(std::string _dropID, std::string _comKey)
        : FdropID(std::move(_dropID)), FcomKey(std::move(_comKey)) {}
    const std::string& dropID() const { return FdropID; }
    const std::string& comKey() const { return FcomKey; }
    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FdropID, FcomKey;
};
