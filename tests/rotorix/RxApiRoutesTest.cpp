/*
 * Tests the rxAPI routes end to end over HTTP, and the service's helpers directly. The RxApiRoutes
 * fixture mounts the routes on a server, keeps one client, and turns each reply into a status and
 * a parsed JSON body. newKey, encryptBody and decryptBody build the requests the tests chain
 * together: a key made through GET /rxAPI/Key feeds Encrypt, whose cipherBinary feeds Decrypt.
 * Results are cross-checked against Engine and Base64 called in-process, and error replies against
 * their code, message and errorMsg fields.
 */
#include "RxApiRoutes.h"
#include "Base64.h"
#include "JsonNesting.h"
#include "MountedServer.h"
#include "RequestBody.h"
#include "RotorixEngine.h"
#include "RxApiError.h"
#include "RxApiMount.h"
#include "RxApiService.h"
#include "WorkspacePool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace rotorix;
using nlohmann::json;

namespace {

// A reply's status with its body parsed as JSON; status 0 and a null body mean the request got no
// reply.
struct Reply {
    int status = 0;
    json body;
};

class RxApiRoutes : public ::testing::Test {
protected:
    mosspost::test::MountedServer server{[](httplib::Server& s) { test::mountRxApi(s); }};
    std::unique_ptr<httplib::Client> client = server.client();

    // Parses with exceptions off, so a body that is not JSON becomes a discarded value instead of
    // throwing; every reply, errors included, must carry Content-Type application/json.
    static Reply toReply(const httplib::Result& res) {
        // A transport error records a failure and returns an empty Reply, so later status checks
        // see 0 and fail.
        if (!res) {
            ADD_FAILURE() << "no reply: " << httplib::to_string(res.error());
            return {};
        }
        Reply reply{res->status, json::parse(res->body, nullptr, false)};
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        return reply;
    }
    Reply post(const std::string& resource, const std::string& body) {
        return toReply(client->Post(("/rxAPI/" + resource).c_str(), body, "application/json"));
    }
    Reply put(const std::string& body) {
        return toReply(client->Put("/rxAPI/Key", body, "application/json"));
    }
    // The query is appended as given, so callers must encode parameter values themselves, as the
    // protected-key test does for its pass.
    Reply get(const std::string& query) { return toReply(client->Get(("/rxAPI/Key?" + query).c_str())); }

    // Defaults to four walzen and three kerben with an empty pass, and returns the key member or
    // an empty string when the body lacks it.
    std::string newKey(const std::string& query = "action=create&walzen=4&kerben=3&pass=") {
        const Reply r = get(query);
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body.value("key", "");
    }
    // The plain bytes go as Base64 in plainBinary beside an empty plainText; pass stays empty for
    // a clear key.
    static std::string encryptBody(const std::string& key, const Bytes& plain, const std::string& pass = "") {
        return json{{"key", key}, {"pass", pass}, {"plainText", ""}, {"plainBinary", Base64::encode(plain)}}
            .dump();
    }
    // cipher is passed through unchanged, so it must already be Base64.
    static std::string decryptBody(const std::string& key, const std::string& cipher) {
        return json{{"key", key}, {"pass", ""}, {"cipherText", ""}, {"cipherBinary", cipher}}.dump();
    }
};

// Every error reply must repeat its status in code, name the route's resource in message and give
// a non-empty errorMsg.
void expectError(const Reply& r, int status, const std::string& resource) {
    EXPECT_EQ(r.status, status) << r.body.dump();
    EXPECT_EQ(r.body.value("code", 0), status);
    EXPECT_EQ(r.body.value("message", ""), resource);
    EXPECT_FALSE(r.body.value("errorMsg", "").empty());
}

} // namespace

TEST_F(RxApiRoutes, CreatesPlainKeysWithTheAskedCounts) {
    const Bytes key = Base64::decode(newKey("action=create&walzen=4&kerben=3&pass="));
    EXPECT_NO_THROW(Engine::requireClearKey(key));
    // The created key is expected to hold the asked walzen count at byte 263 and the kerben count
    // at byte 264.
    EXPECT_EQ(key[263], 4);
    EXPECT_EQ(key[264], 3);
}

TEST_F(RxApiRoutes, EncryptAndDecryptRoundTripBinaryAndText) {
    const std::string key = newKey();
    // Zero bytes and 0xFF in the plain data check that binary survives Base64 and JSON unaltered.
    const Bytes plain{0, 1, 2, 0xFF, 0, 'x'};
    const json request = {
        {"key", key}, {"pass", ""}, {"plainText", "Grüße"}, {"plainBinary", Base64::encode(plain)}};
    const Reply enc = post("Encrypt", request.dump());
    ASSERT_EQ(enc.status, 200) << enc.body.dump();
    EXPECT_EQ(enc.body["code"], 200);
    // The route's cipherBinary must open with Engine::decrypt called in-process under the same
    // key.
    EXPECT_EQ(
        Engine::decrypt(Base64::decode(key), Base64::decode(enc.body["cipherBinary"].get<std::string>())),
        plain);

    const json back = {{"key", key},
                       {"pass", ""},
                       {"cipherText", enc.body["cipherText"]},
                       {"cipherBinary", enc.body["cipherBinary"]}};
    const Reply dec = post("Decrypt", back.dump());
    ASSERT_EQ(dec.status, 200) << dec.body.dump();
    EXPECT_EQ(Base64::decode(dec.body["plainBinary"].get<std::string>()), plain);
    // The non-ASCII text must come back as the same UTF-8 in plainText.
    EXPECT_EQ(dec.body["plainText"], "Grüße");
}

TEST_F(RxApiRoutes, EmptyPayloadRoundTripsAndPlainTextIsOptional) {
    const std::string key = newKey();
    const Reply enc = post("Encrypt", encryptBody(key, {}));
    ASSERT_EQ(enc.status, 200);
    // An empty payload must give an empty cipherText and, after Decrypt, an empty plainBinary.
    EXPECT_EQ(enc.body["cipherText"], "");
    const Reply dec = post("Decrypt", decryptBody(key, enc.body["cipherBinary"]));
    ASSERT_EQ(dec.status, 200);
    EXPECT_EQ(dec.body["plainBinary"], "");
}

TEST_F(RxApiRoutes, ProtectedKeyOpensWithItsPassAndServesEncryption) {
    const std::string pass = "two words; $(id) & more=+";
    // The pass holds spaces, a semicolon, shell characters, an ampersand, an equals sign and a
    // plus, so it must be query-encoded to arrive unchanged; keytype=image is what makes the
    // created key fail the clear-key check below.
    const std::string raw =
        newKey("action=create&walzen=4&kerben=3&pass=" + httplib::detail::encode_query_param(pass) +
               "&keytype=image");
    EXPECT_FALSE(Engine::isValidClearKey(Base64::decode(raw)));
    // PUT /rxAPI/Key with the raw key and its pass returns the clear key, which must equal what
    // Engine::openProtectedKey gives for the same inputs.
    const Reply opened = put(json{{"key", raw}, {"pass", pass}}.dump());
    ASSERT_EQ(opened.status, 200) << opened.body.dump();
    const std::string clear = opened.body["key"];
    EXPECT_EQ(Engine::openProtectedKey(Base64::decode(raw), pass), Base64::decode(clear));

    // With "pass" the Encrypt route opens the raw key itself.
    const Reply enc = post("Encrypt", encryptBody(raw, {'k'}, pass));
    ASSERT_EQ(enc.status, 200) << enc.body.dump();
    // Decrypting under the clear key shows that Encrypt opened the raw key to that same clear key.
    const Reply dec = post("Decrypt", decryptBody(clear, enc.body["cipherBinary"]));
    ASSERT_EQ(dec.status, 200);
    EXPECT_EQ(dec.body["plainBinary"], Base64::encode({'k'}));

    // A prefix of the pass must not open the key, and a wrong pass is a 403 on both Key and
    // Encrypt, not a 400.
    expectError(put(json{{"key", raw}, {"pass", "two words"}}.dump()), 403, "Key");
    expectError(post("Encrypt", encryptBody(raw, {'k'}, "wrong")), 403, "Encrypt");
}

TEST_F(RxApiRoutes, DecryptRefusesAlteredCipherAndOtherKeys) {
    const std::string key = newKey();
    const Reply enc = post("Encrypt", encryptBody(key, {'s', 'e', 'c', 'r', 'e', 't'}));
    ASSERT_EQ(enc.status, 200);
    Bytes cipher = Base64::decode(enc.body["cipherBinary"].get<std::string>());
    // Flipping one bit at offset 20 of the decoded cipher must make Decrypt refuse it with 400, as
    // must a key other than the one it was made under and an empty cipherBinary.
    cipher[20] ^= 1;
    expectError(post("Decrypt", decryptBody(key, Base64::encode(cipher))), 400, "Decrypt");
    expectError(post("Decrypt", decryptBody(newKey(), enc.body["cipherBinary"])), 400, "Decrypt");
    expectError(post("Decrypt", decryptBody(key, "")), 400, "Decrypt");
}

// Replies are written straight into their text: every Base64 padding form, a payload above 1 MiB and a
// text that needs JSON escapes must come back exactly. Requests reuse kept buffers, so a small payload
// after a large one, and a text after a binary, must carry nothing of the one before.
TEST_F(RxApiRoutes, PayloadsOfEverySizeAndEscapedTextRoundTripExactly) {
    const std::string key = newKey();
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                                   std::size_t{(1u << 20) + 1}, std::size_t{5}}) {
        Bytes plain(size);
        for (std::size_t i = 0; i < size; ++i) {
            // i * 7 wraps modulo 256 in the cast, so the bytes vary along the payload and a
            // misplaced or stale byte would not match.
            plain[i] = static_cast<std::uint8_t>(i * 7);
        }
        const Reply enc = post("Encrypt", encryptBody(key, plain));
        ASSERT_EQ(enc.status, 200) << size;
        const Reply dec = post("Decrypt", decryptBody(key, enc.body["cipherBinary"].get<std::string>()));
        ASSERT_EQ(dec.status, 200) << size;
        EXPECT_EQ(Base64::decode(dec.body["plainBinary"].get<std::string>()), plain) << size;
    }
    // The text goes in with an empty plainBinary right after the binary rounds, so a reply
    // carrying leftover binary would fail the last check.
    const std::string text = "quote \" backslash \\ slash / line\nfeed \x01 tab\t Grüße";
    const Reply enc =
        post("Encrypt", json{{"key", key}, {"pass", ""}, {"plainText", text}, {"plainBinary", ""}}.dump());
    ASSERT_EQ(enc.status, 200) << enc.body.dump();
    const json request = {
        {"key", key}, {"pass", ""}, {"cipherText", enc.body["cipherText"]}, {"cipherBinary", ""}};
    const Reply dec = post("Decrypt", request.dump());
    ASSERT_EQ(dec.status, 200) << dec.body.dump();
    EXPECT_EQ(dec.body["plainText"], text);
    EXPECT_EQ(dec.body["plainBinary"], "");
}

TEST_F(RxApiRoutes, BadBodiesAreClientErrors) {
    const std::string key = newKey();
    // 600 bytes of value 7 are valid Base64, yet the Encrypt route must refuse them as a key.
    const std::string notAKey = Base64::encode(Bytes(600, 7));
    // The clear key is sealed under pass p with kMinIterations, then byte 8 of the sealed bytes is
    // cleared, so PUT Key must answer 400 instead of opening it.
    const std::string sealedLowCount = [&] {
        Bytes sealed = Engine::protectKey(Base64::decode(key), "p", kMinIterations);
        sealed[8] = 0; // iteration count 99968, below the floor
        return Base64::encode(sealed);
    }();
    // The cases cover malformed JSON, non-object roots, a missing or non-string key, a non-string
    // pass, a key with a bad character or a trailing newline, unpadded Base64 in plainBinary, a
    // body that is not UTF-8, bad cipherBinary, an empty Decrypt body, a clear key sent to PUT Key
    // and a PUT without a key; each must be a 400 naming its resource.
    const struct {
        std::string resource;
        std::string body;
    } cases[] = {
        {"Encrypt", "{not json"},
        {"Encrypt", "[1,2]"},
        {"Encrypt", "\"text\""},
        {"Encrypt", R"({"pass":"","plainBinary":""})"},
        {"Encrypt", R"({"key":12,"pass":"","plainBinary":""})"},
        {"Encrypt", json{{"key", key}, {"pass", 5}}.dump()},
        {"Encrypt", json{{"key", key.substr(0, key.size() - 1) + "!"}}.dump()},
        {"Encrypt", json{{"key", key + "\n"}}.dump()},
        {"Encrypt", json{{"key", notAKey}, {"plainBinary", "QQ=="}}.dump()},
        {"Encrypt", json{{"key", key}, {"plainBinary", "QQ"}}.dump()},
        {"Encrypt", std::string("{\"key\":\"\xff\xfe\"}")},
        {"Decrypt", json{{"key", key}, {"cipherBinary", "####"}}.dump()},
        {"Decrypt", ""},
        {"Key", json{{"key", key}, {"pass", "p"}}.dump()},
        {"Key", json{{"key", sealedLowCount}, {"pass", "p"}}.dump()},
        {"Key", json{{"pass", "p"}}.dump()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource + " " + c.body.substr(0, 60));
        // Key cases go through PUT /rxAPI/Key, the rest through POST on their own resource.
        expectError(c.resource == "Key" ? put(c.body) : post(c.resource, c.body), 400, c.resource);
    }
}

TEST_F(RxApiRoutes, BadKeyRequestsAreClientErrors) {
    // Walzen of 0, 17 or below zero, kerben of 99, non-numeric or partly numeric counts, a missing
    // or unknown action, keytype image with an empty pass, an unknown keytype, and a pass without
    // keytype image must each be a 400.
    for (const char* query :
         {"action=create&walzen=0&kerben=3&pass=", "action=create&walzen=17&kerben=3&pass=",
          "action=create&walzen=-2&kerben=3&pass=", "action=create&walzen=4&kerben=99&pass=",
          "action=create&walzen=four&kerben=3&pass=", "action=create&walzen=4x&kerben=3&pass=",
          "action=create&kerben=3&pass=", "action=delete&walzen=4&kerben=3&pass=", "walzen=4&kerben=3",
          "action=create&walzen=4&kerben=3&pass=&keytype=image",
          "action=create&walzen=4&kerben=3&pass=p&keytype=vault", "action=create&walzen=4&kerben=3&pass=p"}) {
        SCOPED_TRACE(query);
        expectError(get(query), 400, "Key");
    }
}

// A host answers quick requests on its event loop: only Encrypt and Decrypt, only small bodies, and never
// under a pass phrase, whose key derivation costs what the key says.
TEST(RxApiQuickRequests, OnlySmallPayloadsUnderAClearKeyAreQuick) {
    const std::string key = Base64::encode(Engine::generatePlainKey(4, 3));
    const auto body = [&](const std::string& pass, std::size_t payload) {
        return json{
            {"key", key}, {"pass", pass}, {"plainText", ""}, {"plainBinary", std::string(payload, 'A')}}
            .dump();
    };
    // Unparsable bodies and a non-string pass count as quick, since they are refused at once; a
    // payload of kQuickBody characters, with JSON around it, already makes a body not quick.
    const struct {
        const char* what;
        std::string body;
        bool quick;
    } cases[] = {
        {"a message under a clear key", body("", 1024), true},
        {"no pass member", json{{"key", key}, {"cipherBinary", "AAAA"}}.dump(), true},
        {"a pass phrase", body("secret", 16), false},
        {"a large payload", body("", web::RxApiService::kQuickBody), false},
        {"not JSON: refused at once", "{\"key\":", true},
        {"a pass that is no string: refused at once", json{{"key", key}, {"pass", 7}}.dump(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(web::RxApiService::isQuick(c.body), c.quick) << c.what;
    }
    // Route flags must agree: only the Encrypt and Decrypt routes carry a quick check.
    for (const auto& route : web::rxApiRoutes()) {
        const bool payload = route.resource == "Encrypt" || route.resource == "Decrypt";
        EXPECT_EQ(static_cast<bool>(route.quick), payload) << route.method << " " << route.resource;
    }
}

// A body with spare capacity is parsed where it lies: its end is its size, never what the buffer holds
// behind it.
TEST(RxApiBodies, ABodyReadWhereItLiesEndsAtItsSize) {
    const std::string key = Base64::encode(Engine::generatePlainKey(4, 3));
    const std::string whole =
        json{{"key", key}, {"pass", ""}, {"plainText", ""}, {"plainBinary", Base64::encode(Bytes(3000, 9))}}
            .dump();
    web::Workspace workspace;

    std::string cut;
    cut.reserve(whole.size() + web::RequestBody::kPadding);
    cut = whole;
    cut.resize(whole.size() - 2); // the closing quote and brace stay in the buffer, behind the end
    // Checks the premise: shrinking with resize keeps the capacity, so the dropped bytes really
    // sit in the buffer behind the end.
    ASSERT_GE(cut.capacity() - cut.size(), web::RequestBody::kPadding);
    // Without its last two characters the JSON is incomplete, so a parse that stops at size must
    // raise RxApiError with 400; reaching the next line means it read past the end.
    try {
        web::RxApiService::encrypt(cut, workspace);
        ADD_FAILURE() << "a cut body was read whole";
    } catch (const web::RxApiError& e) {
        EXPECT_EQ(e.status(), 400);
    }

    std::string padded;
    padded.reserve(whole.size() + web::RequestBody::kPadding);
    padded = whole;
    // The workspace from the refused request is reused here, so a failed parse must leave it fit
    // for the next call; decrypt takes only the body.
    const json sealed = json::parse(web::RxApiService::encrypt(padded, workspace));
    const json opened = json::parse(web::RxApiService::decrypt(
        json{{"key", key}, {"pass", ""}, {"cipherText", ""}, {"cipherBinary", sealed["cipherBinary"]}}
            .dump()));
    EXPECT_EQ(opened["plainBinary"], Base64::encode(Bytes(3000, 9)));
}

namespace {

TEST(RxApiKeyDerivation, EveryBodyThatCanNameAPassPhraseCounts) {
    const std::string big(web::RxApiService::kQuickBody, 'A');
    struct Case {
        std::string body;
        bool derives;
    };
    const std::vector<Case> cases{
        {R"({"key":"k","pass":"p"})", true},
        {R"({"key":"k","p\u0061ss":"p"})", true},
        {R"({"key":"k","pass":""})", false},
        {R"({"key":"k","plainText":"pass"})", false},
        {R"({"key":"k"})", false},
        {"not json", false},
        {R"({"key":"k","plainText":")" + big + R"("})", false},
        {R"({"key":"k","pass":"p","plainText":")" + big + R"("})", true},
        {R"({"key":"k","p\u0061ss":"p","plainText":")" + big + R"("})", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(web::RxApiService::mayOpenKey(c.body), c.derives) << c.body.substr(0, 60);
    }
    const auto routes = web::rxApiRoutes();
    for (const auto& route : routes) {
        // Every route must provide a derivesKey check.
        ASSERT_TRUE(route.derivesKey) << route.method << " " << route.resource;
        const web::QueryLookup withPass = [](const std::string& name) { return name == "pass" ? "p" : ""; };
        // With pass p in both the query and the body every route must count as deriving; with no
        // pass anywhere only PUT, which opens a protected key, still does.
        const web::QueryLookup none = [](const std::string&) { return std::string(); };
        EXPECT_TRUE(route.derivesKey(withPass, R"({"key":"k","pass":"p"})"))
            << route.method << " " << route.resource;
        // Creating a plain key, or encrypting under a clear one, derives nothing.
        EXPECT_EQ(route.derivesKey(none, R"({"key":"k"})"), route.method == "PUT")
            << route.method << " " << route.resource;
    }
}

TEST(JsonNesting, CountsBracketsOutsideStringsOnly) {
    struct Case {
        std::string text;
        std::size_t maxDepth;
        bool within;
    };
    // Depth counts brackets of both kinds still open, so {"a":[]} reaches 2 and fails a limit of
    // 1, while [[]][[]] only reaches 2 because each group closes before the next opens; the last
    // two cases pin the limit at exactly 64.
    const std::vector<Case> cases{
        {"{}", 1, true},
        {"{\"a\":[]}", 1, false},
        {"[[]][[]]", 2, true},
        {"[[[]]]", 2, false},
        {"{\"a\":\"[[[[{{{{\"}", 1, true},
        {"{\"a\":\"\\\"[[[[\"}", 1, true},         // an escaped quote does not end the string
        {"{\"a\":\"\\\\\",\"b\":[[]]}", 2, false}, // an escaped backslash does not escape the quote
        {"]]]]]][[", 2, true},                     // closers beyond the top do not bank depth
        {"\"[[[[", 1, true},                       // an unclosed string hides the rest
        {std::string(65, '['), 64, false},
        {std::string(64, '['), 64, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(web::JsonNesting::within(c.text, c.maxDepth), c.within) << c.text << " / " << c.maxDepth;
    }
}

} // namespace
