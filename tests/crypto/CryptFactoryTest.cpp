// The factory: kinds offered with and without the local tool, what "preferred" resolves to, and new
// cryptors with keys from the real web service and the real tool.
#include "CryptoTestSupport.h"
#include "mpCryptFactory.h"

#include <gtest/gtest.h>

namespace {

TClientConfigPtr configFor(const std::string& rxApiHost) {
    auto conf = std::make_shared<TClientConfig>();
    conf->setRXApiHost(rxApiHost);
    return conf;
}

template <class T> T* as(const std::unique_ptr<TGenericCrypt>& c) {
    return dynamic_cast<T*>(c.get());
}

TEST(TCryptorDescription, NamesOfTheKinds) {
    const std::pair<int, const char*> names[] = {{0, "No Encryption"},
                                                 {1, "Rotorix Preferred"},
                                                 {2, "Rotorix Web"},
                                                 {3, "Rotorix Win"},
                                                 {4, "Rotorix Native"},
                                                 {5, "AES"},
                                                 {6, "DES"},
                                                 {7, "3DES"},
                                                 {8, "Blowfish"},
                                                 {9, "Twofish"},
                                                 {10, "UNKNOWN"},
                                                 {-1, "UNKNOWN"}};
    for (const auto& [type, name] : names) {
        TCryptorDescription d(type);
        EXPECT_EQ(d.CryptorType(), type);
        EXPECT_EQ(d.CryptorName(), name);
    }
    EXPECT_THROW(TCryptFactory(nullptr), std::invalid_argument);
}

// Without the tool: the archive missing from the working directory, or no java on PATH.
class FactoryWithoutTool : public ::testing::TestWithParam<bool> {};

TEST_P(FactoryWithoutTool, OffersNoLocalToolAndPrefersTheWebService) {
    const bool jarPresent = GetParam();
    ScopedWorkDir work(jarPresent);
    ScopedPath path(jarPresent ? work.path + "/nowhere" : ScopedPath::current());
    const std::string host = "http://127.0.0.1:9/rxAPI";
    TCryptFactory f(configFor(host));

    const auto& options = f.CryptorOptions();
    ASSERT_EQ(options.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(options.getItem(i).CryptorType(), i);
    EXPECT_THROW(options.getItem(3), std::out_of_range);
    EXPECT_FALSE(options.contains(3));
    EXPECT_TRUE(options.contains(std::string("Rotorix Web")));
    EXPECT_FALSE(options.contains(std::string("rotorix web")));
    EXPECT_FALSE(options.contains(std::string("Rotorix Win")));

    const std::string key = TBase64::encode(validClearKey());
    EXPECT_EQ(f.getCrpytor(3, key, ""), nullptr);
    auto preferred = f.getCrpytor(1, key, "");
    ASSERT_NE(as<TRxAPICrpt>(preferred), nullptr);
    EXPECT_EQ(as<TRxAPICrpt>(preferred)->BaseURL(), host);
    EXPECT_TRUE(preferred->hasValidKey());
    auto empty = f.createEmptyCrpytor(1);
    ASSERT_NE(as<TRxAPICrpt>(empty), nullptr);
    EXPECT_FALSE(empty->Key());
    for (int type : {4, 5, 9, 10, -1}) {
        EXPECT_EQ(f.getCrpytor(type, key, ""), nullptr) << type;
        EXPECT_EQ(f.createEmptyCrpytor(type), nullptr) << type;
        EXPECT_EQ(f.createCrpytor(type, ""), nullptr) << type;
    }
    EXPECT_NE(as<TNoCrpt>(f.getCrpytor(0, "", "")), nullptr);
    EXPECT_NE(as<TNoCrpt>(f.createCrpytor(0, "pw")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(JarOrJavaMissing, FactoryWithoutTool, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NoJavaOnPath" : "NoArchive"; });

TEST(FactoryWithTool, ProbesOnceAndPrefersTheLocalTool) {
    ScopedWorkDir work(true);
    LoggedJava java;
    TCryptFactory f(configFor("http://127.0.0.1:9/rxAPI"));
    ASSERT_EQ(java.runs(), std::vector<std::string>{"-version"});

    const auto& options = f.CryptorOptions();
    ASSERT_EQ(options.Count(), 4);
    EXPECT_EQ(options.getItem(3).CryptorType(), 3);
    EXPECT_TRUE(options.contains(std::string("Rotorix Win")));
    EXPECT_FALSE(options.contains(4));

    const std::string key = TBase64::encode(validClearKey());
    EXPECT_NE(as<TRxCrptWin>(f.getCrpytor(1, key, "")), nullptr);
    EXPECT_NE(as<TRxCrptWin>(f.getCrpytor(3, key, "")), nullptr);
    EXPECT_NE(as<TRxAPICrpt>(f.getCrpytor(2, key, "")), nullptr);
    EXPECT_EQ(f.getCrpytor(4, key, ""), nullptr);
    auto empty = f.createEmptyCrpytor(1);
    ASSERT_NE(as<TRxCrptWin>(empty), nullptr);
    EXPECT_FALSE(empty->hasValidKey());
    EXPECT_EQ(java.runs().size(), 1u);

    auto fresh = f.createCrpytor(3, "");
    ASSERT_NE(as<TRxCrptWin>(fresh), nullptr);
    EXPECT_TRUE(fresh->hasValidKey());
    EXPECT_EQ(java.runs().size(), 2u);
}

TEST(FactoryWebService, NewKeysPlainAndProtectedFromTheService) {
    ScopedWorkDir work(false);
    RxService service;
    TCryptFactory f(configFor(service.url()));

    auto plain = f.createCrpytor(2, "");
    ASSERT_NE(as<TRxAPICrpt>(plain), nullptr);
    EXPECT_TRUE(plain->hasValidKey());
    EXPECT_EQ(plain->Key()->asRawString(), plain->Key()->asKeyString());

    auto prot = f.createCrpytor(2, "pw");
    ASSERT_NE(prot, nullptr);
    EXPECT_TRUE(prot->hasValidKey());
    EXPECT_NE(prot->Key()->asRawString(), prot->Key()->asKeyString());
    EXPECT_EQ(prot->Key()->getPassword(), "pw");
    EXPECT_EQ(service.requests(),
              (std::vector<std::string>{"GET /rxAPI/Key", "GET /rxAPI/Key", "PUT /rxAPI/Key"}));

    // The preferred kind reopens the protected key through the service and reads the other's cipher.
    auto reopened = f.getCrpytor(1, prot->Key()->asRawString(), "pw");
    ASSERT_NE(as<TRxAPICrpt>(reopened), nullptr);
    EXPECT_EQ(service.requests().size(), 4u);
    IStringPtr cipher = prot->encryptText(TBase64String::create("shared", false));
    EXPECT_EQ(reopened->decryptText(cipher)->asPlain(), "shared");
}

} // namespace
