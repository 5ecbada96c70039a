/*
 * Builds cryptors from kind numbers. TAvailableCryptorList records which kinds this machine
 * offers. TCryptFactory uses resolve to map a requested kind to a concrete one and then constructs
 * the matching cryptor. Web-service cryptors from one factory share the single TRXAPIPool built
 * from the optional transfer. createCrpytor first gets a keyless cryptor from createEmptyCrpytor
 * and then generates its key.
 */
#include "mpCryptFactory.h"

#include "rules/DomainValues.h"

#include <stdexcept>

namespace {

namespace rules = mosspost::rules;
using Kind = rules::CryptorKind;

// constexpr numbers, so the kinds can serve as case labels in the factory's switches.
constexpr std::int32_t kNone = rules::number(Kind::None);
constexpr std::int32_t kPreferred = rules::number(Kind::Preferred);
constexpr std::int32_t kWeb = rules::number(Kind::Web);
constexpr std::int32_t kWin = rules::number(Kind::Tool);
constexpr std::int32_t kNative = rules::number(Kind::Native);
constexpr std::int32_t kUnoffered = rules::number(Kind::Unoffered);

} // namespace

std::string TCryptorDescription::nameOf(std::int32_t _type) {
    return rules::cryptorName(rules::valueOf<Kind>(_type));
}

TAvailableCryptorList::TAvailableCryptorList() {
    FCryptors = {TCryptorDescription(kNone), TCryptorDescription(kPreferred), TCryptorDescription(kWeb)};
    // The probe's secrets answer is stored even when the tool is reported unavailable.
    const TrxWinCmd::TSupport tool = TrxWinCmd::probe();
    if (tool.available)
        FCryptors.emplace_back(kWin);
    FToolSecrets = tool.secrets;
}

const TCryptorDescription& TAvailableCryptorList::getItem(std::int32_t _idx) const {
    if (_idx < 0 || _idx >= Count())
        throw std::out_of_range("No cryptor kind at position " + std::to_string(_idx));
    return FCryptors[_idx];
}

bool TAvailableCryptorList::contains(std::int32_t _type) const {
    for (const auto& d : FCryptors)
        if (d.CryptorType() == _type)
            return true;
    return false;
}

bool TAvailableCryptorList::contains(const std::string& _name) const {
    for (const auto& d : FCryptors)
        if (d.CryptorName() == _name)
            return true;
    return false;
}

TCryptFactory::TCryptFactory(TClientConfigPtr _config, std::shared_ptr<TKWMultiTransfer> _transfer)
    : FCConf(std::move(_config)), FRxAPIPool(std::make_shared<TRXAPIPool>(std::move(_transfer))) {
    if (!FCConf)
        throw std::invalid_argument("A cryptor factory needs the settings");
}

std::int32_t TCryptFactory::resolve(std::int32_t _type) const {
    // Kinds missing from the list become kUnoffered, which falls to the default branch of every
    // switch and yields nullptr.
    if (!FCryptOptions.contains(_type))
        return kUnoffered;
    if (_type != kPreferred)
        return _type;
    // Order of preference is native, then local tool, then web service; e.g. when the tool probe
    // succeeded, kind 1 resolves to 3.
    if (FCryptOptions.contains(kNative))
        return kNative;
    return FCryptOptions.contains(kWin) ? kWin : kWeb;
}

std::unique_ptr<TGenericCrypt> TCryptFactory::getCrpytor(std::int32_t _type, const std::string& _key,
                                                         const std::string& _pass) const {
    switch (resolve(_type)) {
    case kNone:
        return std::make_unique<TNoCrpt>();
    case kWeb:
        return std::make_unique<TRxAPICrpt>(FCConf->RXApiHost(), _key, _pass, FRxAPIPool);
    case kWin:
        // The tool cryptor gets the way of passing secrets that the probe reported.
        return std::make_unique<TRxCrptWin>(_key, _pass, FCryptOptions.toolSecrets());
    case kNative:
        return std::make_unique<TRxCrptJava>(_key, _pass);
    default:
        return nullptr;
    }
}

std::unique_ptr<TGenericCrypt> TCryptFactory::createEmptyCrpytor(std::int32_t _type) const {
    switch (resolve(_type)) {
    case kNone:
        return std::make_unique<TNoCrpt>();
    case kWeb:
        return std::make_unique<TRxAPICrpt>(FCConf->RXApiHost(), FRxAPIPool);
    case kWin:
        return std::make_unique<TRxCrptWin>(FCryptOptions.toolSecrets());
    case kNative:
        return std::make_unique<TRxCrptJava>();
    default:
        return nullptr;
    }
}

std::unique_ptr<TGenericCrypt> TCryptFactory::createCrpytor(std::int32_t _type,
                                                            const std::string& _pass) const {
    std::unique_ptr<TGenericCrypt> crypt = createEmptyCrpytor(_type);
    if (!crypt)
        return nullptr;
    // An empty pass gives a clear key, any other pass a key protected by it.
    if (_pass.empty())
        crypt->generateKey();
    else
        crypt->generateCryptedKey(_pass);
    return crypt;
}
