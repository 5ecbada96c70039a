// Turns a cryptor kind (0 none, 1 preferred, 2 web service, 3 local tool, 4 native) into a new cryptor.
#pragma once

#include "genericCrypt.h"
#include "mpClientConfig.h"
#include "rxAPICrpt.h"
#include "rxCrptJava.h"
#include "rxCrptWin.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCryptorDescription {
public:
    explicit TCryptorDescription(std::int32_t _type) : FCryptorType(_type) {}

    std::int32_t CryptorType() const { return FCryptorType; }
    // The display name of the kind; "UNKNOWN" outside 0..9.
    std::string CryptorName() const { return nameOf(FCryptorType); }
    static std::string nameOf(std::int32_t _type);

private:
    std::int32_t FCryptorType;
};

// The kinds this machine offers: 0, 1, 2, and 3 when the local tool is available (tested once, here,
// by one run that also asks the tool how it takes secrets).
class TAvailableCryptorList {
public:
    TAvailableCryptorList();

    std::int32_t Count() const { return static_cast<std::int32_t>(FCryptors.size()); }
    // Raises std::out_of_range for a position outside 0..Count-1.
    const TCryptorDescription& getItem(std::int32_t _idx) const;
    bool contains(std::int32_t _type) const;
    // Exact, case-sensitive display name.
    bool contains(const std::string& _name) const;
    // How the local tool takes keys, pass phrases and payloads, as it answered the probe.
    TrxSecrets toolSecrets() const { return FToolSecrets; }

private:
    std::vector<TCryptorDescription> FCryptors;
    TrxSecrets FToolSecrets = TrxSecrets::OnCommandLine;
};

class TCryptFactory {
public:
    // The settings give the address of the remote cipher service. Its clients send through _transfer when
    // given, sharing the connections of the service client that owns it.
    explicit TCryptFactory(TClientConfigPtr _config, std::shared_ptr<TKWMultiTransfer> _transfer = nullptr);

    const TAvailableCryptorList& CryptorOptions() const { return FCryptOptions; }

    // A cryptor holding _key (opened with _pass when not empty); nullptr for a kind not offered.
    std::unique_ptr<TGenericCrypt> getCrpytor(std::int32_t _type, const std::string& _key,
                                              const std::string& _pass) const;
    // A cryptor without a key; nullptr for a kind not offered.
    std::unique_ptr<TGenericCrypt> createEmptyCrpytor(std::int32_t _type) const;
    // A cryptor with a new key, protected by _pass when not empty; nullptr for a kind not offered.
    std::unique_ptr<TGenericCrypt> createCrpytor(std::int32_t _type, const std::string& _pass) const;

private:
    // The concrete kind for an offered one: "preferred" becomes native, local tool or web service.
    std::int32_t resolve(std::int32_t _type) const;

    TAvailableCryptorList FCryptOptions;
    TClientConfigPtr FCConf;
    // The cipher-service connections of every cryptor this factory makes.
    std::shared_ptr<TRXAPIPool> FRxAPIPool;
};
