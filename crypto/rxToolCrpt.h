// The cryptor over a local cipher runner (class-level operations extractKey, generateKey, encrypt,
// decrypt): the runner always gets the clear key and never a password for payloads, and gets every secret
// the way the cryptor was made with.
#pragma once

#include "genericCrypt.h"
#include "rxParallelRuns.h"
#include "rxToolSecrets.h"

#include <cstdint>
#include <string>

template <class Tool> class TRxToolCrpt : public TRxBase {
public:
    // New keys from the local tool have 3 rotors and 4 notches.
    static constexpr std::int32_t kRotors = 3;
    static constexpr std::int32_t kNotches = 4;

    // Without a factory's word on the tool, secrets go on the command line, which every tool accepts.
    explicit TRxToolCrpt(TrxSecrets _secrets = TrxSecrets::OnCommandLine) : FSecrets(_secrets) {}
    // With a pass phrase the clear form is extracted by the tool at once.
    TRxToolCrpt(const std::string& _key, const std::string& _pass,
                TrxSecrets _secrets = TrxSecrets::OnCommandLine)
        : FSecrets(_secrets) {
        holdKey(_key, _pass);
    }

    TrxSecrets secrets() const { return FSecrets; }

    std::string extractClearKey(const std::string& _rawKey, const std::string& _pass) override {
        return Tool::extractKey(_rawKey, _pass, FSecrets);
    }
    IStringPtr encryptText(const IStringPtr& _text) override {
        TGenericCrypt::encryptText(_text);
        return Tool::encrypt(FKey->asKeyString(), "", _text, FSecrets);
    }
    IStringPtr encryptBin(const IStringPtr& _bin) override {
        TGenericCrypt::encryptBin(_bin);
        return Tool::encrypt(FKey->asKeyString(), "", _bin, FSecrets);
    }
    IStringPtr decryptText(const IStringPtr& _text) override {
        TGenericCrypt::decryptText(_text);
        return Tool::decrypt(FKey->asKeyString(), "", _text, FSecrets);
    }
    IStringPtr decryptBin(const IStringPtr& _bin) override {
        TGenericCrypt::decryptBin(_bin);
        return Tool::decrypt(FKey->asKeyString(), "", _bin, FSecrets);
    }
    // One tool run per payload, as many at once as the machine has cores; each run keeps its own time
    // limit, its own key file and its own outcome.
    void decryptAll(std::vector<TCryptJob>& _jobs, const TFatalFailure& _fatal) override {
        runBatch(_jobs.size(), coreCount(),
                 [&](std::size_t i, unsigned) { return decryptJob(_jobs[i], _fatal); });
    }
    void generateKey() override {
        FKey = TRotorixKey::create(Tool::generateKey("", kRotors, kNotches, FSecrets));
    }
    void generateCryptedKey(const std::string& _pass) override {
        std::string raw = Tool::generateKey(_pass, kRotors, kNotches, FSecrets);
        std::string clear = extractClearKey(raw, _pass);
        FKey = TRotorixKey::create(raw, clear, _pass);
    }

private:
    TrxSecrets FSecrets;
};
