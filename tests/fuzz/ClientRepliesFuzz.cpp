// Every reply reader of the client, run through the real call frame. A transport without network answers
// every request with the input: byte 0 picks the call, byte 1 the HTTP status, the rest is the reply body.
// Each call returns or raises an exception of the client's tree (EMPException); nothing else may escape.
#include "FuzzCheck.h"
#include "MosspostAPI.h"
#include "mpBeans.h"
#include "mpExceptions.h"
#include "rxAPI.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Byte 1 modulo 14 picks the status, so byte 1 = 15 gives 15 % 14 = 1, which is 201. The trailing
// 0 means no reply at all.
constexpr std::array<long, 14> kStatuses = {200, 201, 202, 204, 301, 400, 401,
                                            403, 404, 405, 500, 503, 505, 0};

// Both canned APIs hold this by reference, so it must outlive them. In LLVMFuzzerTestOneInput it
// lives on the stack for the whole call.
struct TCannedReply {
    long status = 200;
    std::string body;

    void answer(TRESTRequest& _req) const {
        // Status 0 raises a transport error before anything is set, so the request is left with no
        // status and no body.
        if (status == 0)
            throw EMPTransportError(0, "No reply from " + _req.fullURL + ": connection refused");
        _req.status = status;
        _req.responseText = body;
    }
};

// Only the transfer is replaced. Request building and reply reading stay those of TMosspostAPI, so
// the real call frame sees every request of a batch answered with the same status and body.
class TCannedMosspostAPI : public TMosspostAPI {
public:
    explicit TCannedMosspostAPI(const TCannedReply& _reply)
        : TMosspostAPI("https://fuzz.invalid"), fReply(_reply) {}
    // The registration and login records are read exactly as the handshakes read them.
    template <class Record> void read(Record& _rec, const std::string& _json) const {
        // Hands the body straight to readReply, with no request around it, so each handshake
        // record can be fed the fuzz input on its own.
        readReply(_rec, _json);
    }

protected:
    void transferAll(const std::vector<TRESTRequest*>& _reqs) override {
        for (TRESTRequest* req : _reqs)
            fReply.answer(*req);
    }

private:
    const TCannedReply& fReply;
};

class TCannedRXAPI : public TRXAPI {
public:
    explicit TCannedRXAPI(const TCannedReply& _reply) : TRXAPI("https://fuzz.invalid"), fReply(_reply) {}

protected:
    void transferAll(const std::vector<TRESTRequest*>& _reqs) override {
        for (TRESTRequest* req : _reqs)
            fReply.answer(*req);
    }

private:
    const TCannedReply& fReply;
};

// Each caller builds a fresh drop, so counts and dates read from one reply do not carry into the
// next check.
std::unique_ptr<TMosspostBean> publicDrop() {
    return std::make_unique<TMosspostBean>("6F9619FF-8B86-D011-B42D-00CF4FC964FF", "board", 0, 3, 30, 100, "",
                                           "");
}

void readDrop(TCannedMosspostAPI& _api, std::int32_t _maxMsgRead) {
    auto drop = publicDrop();
    TMessageList messages = _api.getDrop(*drop, _maxMsgRead);
    // With a limit of 0, the body must never yield messages, whatever it holds.
    fuzzCheck(_maxMsgRead > 0 || messages.empty(), "messages read although none were asked for");
    fuzzCheck(messages.empty() || drop->MsgCount() == static_cast<std::int32_t>(messages.size()),
              "MsgCount differs from the messages read");
    // Reply dates may be malformed. A conversion refusal is allowed here; any other exception
    // escapes to the caller.
    try {
        (void)drop->hasNewMsg();
    } catch (const EMPConvertError&) {
    }
}

// Swallowing EMPInvalidReply lets the next record still be tried. Other client exceptions end the
// call and reach the outer catch.
template <class Record> void readQuietly(TCannedMosspostAPI& _api, Record& _rec, const std::string& _body) {
    try {
        _api.read(_rec, _body);
    } catch (const EMPInvalidReply&) {
    }
}

// All five records get the same body. The question is decoded even when its read failed and the
// record stayed empty.
void handshakeRecords(TCannedMosspostAPI& _api, const std::string& _body) {
    TRegisterReqResponse first;
    readQuietly(_api, first, _body);
    TPostClientResponse second;
    readQuietly(_api, second, _body);
    TPutClientRegResponse third;
    readQuietly(_api, third, _body);
    TAuthResponse token;
    readQuietly(_api, token, _body);
    TLoginRespone question;
    readQuietly(_api, question, _body);
    (void)question.getDecodedQuestion();
}

// Reached for call numbers 12 to 15, which become 0 to 3. The default branch takes 3.
void cipherService(int _call, const TCannedReply& _reply) {
    TCannedRXAPI rx(_reply);
    auto empty = TBase64String::create("", false);
    switch (_call) {
    case 0:
        rx.encrypt("a2V5", TBase64String::create("text", false), empty, "");
        break;
    case 1:
        rx.decrypt("a2V5", empty, TBase64String::create("AAAA", true), "");
        break;
    case 2:
        rx.generateKey(4, 3, "");
        break;
    default:
        rx.extractKey("a2V5", "pass");
        break;
    }
}

void call(int _call, const TCannedReply& _reply) {
    TCannedMosspostAPI api(_reply);
    api.SetDropClient(std::make_shared<TMosspostClient>("client-1", "fuzzer", "a2V5", "token"));
    auto drop = publicDrop();
    switch (_call) {
    case 0:
        api.checkAPIVersion();
        break;
    case 1:
        readDrop(api, 25);
        break;
    case 2:
        readDrop(api, 0);
        break;
    case 3:
        api.canDeleteDrop(*drop);
        break;
    case 4:
        api.deleteDrop(*drop);
        break;
    case 5:
        api.CreateInvite(*drop, "pass", 1, 24);
        break;
    case 6:
        api.AcceptInvite("pass", 17);
        break;
    case 7:
        api.SearchPublicDrops(true, true, "board");
        break;
    case 8:
        api.setCurrentDrop(drop.get());
        api.AddMessage("fuzzer", "hello", "", "");
        break;
    case 9:
        api.createDrop(drop->dropID(), "board", 0, 30, 100, "", "");
        break;
    case 10:
        // Reads the question; answering it needs settings this client does not have, which raises.
        api.loginClient();
        break;
    case 11:
        handshakeRecords(api, _reply.body);
        break;
    default:
        cipherService(_call - 12, _reply);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two header bytes are needed, one for the call and one for the status.
    if (size < 2)
        return 0;
    TCannedReply reply;
    reply.status = kStatuses[data[1] % kStatuses.size()];
    reply.body.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    try {
        // Byte 0 modulo 16 picks the call. For example, 200 % 16 = 8 adds a message, and 13
        // becomes cipher call 1.
        call(data[0] % 16, reply);
    } catch (const EMPException&) {
        // The client's own refusals: mapped HTTP errors, invalid replies, missing settings.
    }
    return 0;
}
