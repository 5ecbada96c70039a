// Reply records of the Mosspost service: version and the registration/login handshakes.
#pragma once

#include "kwCommonTypes.h"

// Version numbers from the reply; each starts at 0.
class TApiVersion : public TResponseBody {
public:
    std::int32_t major() const { return Fmajor; }
    std::int32_t minor() const { return Fminor; }
    std::int32_t release() const { return Frelease; }
    std::int32_t buiid() const { return Fbuiid; }
    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::int32_t Fmajor = 0, Fminor = 0, Frelease = 0, Fbuiid = 0;
};

// Reply to a registration request: the client ID and key, under the JSON keys "clientID" and
// "key".
class TRegisterReqResponse : public TResponseBody {
public:
    const std::string& ClientID() const { return FclientID; }
    const std::string& Key() const { return Fkey; }
    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FclientID, Fkey;
};

// Reply carrying the challangeCipher text exactly as received.
class TPostClientResponse : public TResponseBody {
public:
    const std::string& ChallangeCipher() const { return FchallangeCipher; }
    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FchallangeCipher;
};

// Reply carrying the auth key; the field is FAuthKey, but its JSON key is "authKey".
class TPutClientRegResponse : public TResponseBody {
public:
    const std::string& AuthKey() const { return FAuthKey; }
    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FAuthKey;
};

// Login reply: question() gives the Base64 text as stored, and getDecodedQuestion() gives its
// decoded bytes.
class TLoginRespone : public TResponseBody {
public:
    const std::string& question() const { return Fquestion; }
    std::string getDecodedQuestion() const;
    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string Fquestion;
};

// Reply of the auth step, holding the dsToken string.
class TAuthResponse : public TResponseBody {
public:
    const std::string& dsToken() const { return FdsToken; }
    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FdsToken;
};
