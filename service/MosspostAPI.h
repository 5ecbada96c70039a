// The client of the Mosspost service.
#pragma once

#include "kwAPIBase.h"
#include "mpClient.h"
#include "mpClientConfig.h"
#include "mpDrop.h"
#include "mpPlainCache.h"

#include <memory>
#include <string>

class TCryptFactory;
struct TCryptJob;

class TMosspostAPI : public TKWAPIBase {
public:
    explicit TMosspostAPI(TClientConfigPtr _cliConf);
    explicit TMosspostAPI(const std::string& _baseURL);
    ~TMosspostAPI() override;

    const TMosspostClientPtr& DropClient() const { return fDropClient; }
    void SetDropClient(TMosspostClientPtr Value) { fDropClient = std::move(Value); }
    const TClientConfigPtr& ClientConf() const { return FClientConf; }
    void setClientConf(TClientConfigPtr v) { FClientConf = std::move(v); }
    // The drop being worked on; never owned here.
    TMosspostBean* currentDrop() const { return fcurrentDrop; }
    void setCurrentDrop(TMosspostBean* v) { fcurrentDrop = v; }
    // Made on first use over the settings, kept for the life of this client.
    TCryptFactory& GetCryptorFactory();
    // The secure messages decrypted so far: a read decrypts only those it has not seen.
    TMPPlainCache& plainCache() { return FPlainCache; }

    // True exactly when the service speaks API 0.4.
    bool checkAPIVersion();

    struct TVersionAndLogin {
        bool versionSupported = false;
        bool loggedIn = false; // loginClient's answer; false when the version is not supported
    };
    // checkAPIVersion, then loginClient, with the version request and the login question sent at once: a
    // round trip less at start-up. The login's outcome counts only for a supported version, so what is
    // raised or answered is what the two one after the other give.
    TVersionAndLogin checkAPIVersionAndLogin();

    // Registration and login handshakes.
    TMosspostClientPtr registerNewClient(const std::string& _name);
    bool loginClient();
    // A 401 is answered by one fresh login, never from inside a login.
    bool reauthenticate() override;
    void refreshAuthParams(TRESTRequest& _req) override;

    // Drops.
    std::unique_ptr<TMosspostBean> createDrop(const std::string& _dropID, const std::string& _alias,
                                              std::int32_t _type, std::int32_t _ttl, std::int32_t _maxMsg,
                                              const std::string& _lateMsgDate,
                                              const std::string& _lateMsgTime);
    TMessageList getDrop(TMosspostBean& _drop, std::int32_t _maxMsgRead);
    // getDrop for many drops, its requests sent at once: fetchDrops gets every reply, then readDrop does
    // with each what getDrop does after its request (raises its failure, or fills the drop and answers
    // its messages), in whatever order the caller needs.
    std::vector<TRESTResult> fetchDrops(const std::vector<TMosspostBean*>& _drops, std::int32_t _maxMsgRead);
    TMessageList readDrop(TMosspostBean& _drop, const TRESTResult& _reply, std::int32_t _maxMsgRead);
    bool canDeleteDrop(const TMosspostBean& _drop);
    void deleteDrop(const TMosspostBean& _drop);

    // Messages, invites, search.
    bool AddMessage(const std::string& _author, const std::string& _message, const std::string& _msgBlobType,
                    const std::string& _msgBlob);
    std::unique_ptr<TInviteBean> CreateInvite(TMosspostBean& _drop, const std::string& _pass,
                                              std::int32_t _role, std::int32_t _valid);
    std::unique_ptr<TAcceptInviteBean> AcceptInvite(const std::string& _pass, std::int32_t _invID);
    TDropList SearchPublicDrops(bool _inclBull, bool _inclDisp, const std::string& _search4);
    // The "code" of the last getDrop, SearchPublicDrops or AddMessage reply. Those answer an empty list or
    // false when it is not the one that means done, so a caller tells a refusal from an empty result by it.
    const std::string& lastReplyCode() const { return fLastReplyCode; }
    // The reason that reply gave: its "errorMsg", else its "message"; empty when it gave none.
    const std::string& lastReplyReason() const { return fLastReplyReason; }

private:
    TRESTRequestPtr newRequest(const char* _resource, TRESTRequest::Method _method, bool _withAuth);
    TRESTRequestPtr buildVersionRequest();
    TRESTRequestPtr buildRegisterGetRequest(const std::string& _name);
    TRESTRequestPtr buildRegisterPostRequest(const TMPCReg& _reg);
    TRESTRequestPtr buildRegisterPutRequest(const TMPCReg& _reg);
    TRESTRequestPtr buildLoginGetRequest();
    TRESTRequestPtr buildLoginPostRequest(const TMPCLogin& _login);
    TRESTRequestPtr buildCreateDropRequest(const std::string& _dropID, const std::string& _alias,
                                           std::int32_t _type, std::int32_t _ttl, std::int32_t _maxMsg);
    TRESTRequestPtr buildGetDropRequest(const std::string& _dropID, std::int32_t _maxMsgRead);
    TRESTRequestPtr buildDropActionRequest(const std::string& _dropID, bool _check);
    TRESTRequestPtr buildAddMessageRequest(const std::string& _dropID, const std::string& _author,
                                           const std::string& _message, const std::string& _msgBlobType,
                                           const std::string& _msgBlob);
    TRESTRequestPtr buildCreateInviteRequest(const TMosspostBean& _drop, const std::string& _pass,
                                             std::int32_t _role, std::int32_t _valid);
    TRESTRequestPtr buildAcceptInviteRequest(std::int32_t _invID, const std::string& _pass);
    TRESTRequestPtr buildSearchRequest(bool _inclBull, bool _inclDisp, const std::string& _search4);

    // The rest of a login once its question came: the answer through the cipher, then the token.
    bool answerLogin(const std::string& _questionReply);
    std::string replyCodeOf(const TJSONValue& _root) const;
    void readDropData(TMosspostBean& _drop, const TJSONValue& _data) const;
    void readMessages(TMosspostBean& _drop, const TJSONValue& _data, std::int32_t _asked,
                      TGenericCrypt* _cryptor, TMessageList& _list);
    void decryptMessages(const TMosspostBean& _drop, TGenericCrypt& _cryptor, TMessageList& _list);
    static bool applyDecrypted(TMessageBean& _message, const TCryptJob* _text, const TCryptJob* _blob);

    TMosspostClientPtr fDropClient;
    TMosspostBean* fcurrentDrop = nullptr;
    std::unique_ptr<TCryptFactory> FCryptorFactory;
    TMPPlainCache FPlainCache;
    TClientConfigPtr FClientConf;
    bool fInLogin = false;
    void keepReplyReason(const TJSONValue& _root);

    std::string fLastReplyCode;
    std::string fLastReplyReason;
};
