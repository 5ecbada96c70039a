// The web-service cryptor: the exact requests it sends (recorded by a loopback server) and real round
// trips through the /rxAPI routes.
#include "CryptoTestSupport.h"
#include "LoopbackServer.h"
#include "kwMultiTransfer.h"
#include "mpCryptFactory.h"
#include "mpExceptions.h"
#include "rxAPICrpt.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

using nlohmann::json;

namespace {

class RecordedRxApi : public ::testing::Test {
protected:
    // Base64 of validClearKey(). The cryptor holds this as its opened key, and the server returns
    // it for a plain key or for an extraction.
    const std::string clear = TBase64::encode(validClearKey());
    // Base64 of ordinary text rather than of a key. A cryptor that holds only this form never has
    // a valid key, which RefusesWithoutValidKeyBeforeAnyRequest relies on.
    const std::string raw = TBase64::encode(std::string("a protected raw form?>"));
    // Any nonzero value makes every route answer with that HTTP status and an error body. The
    // client turns that body into a message such as "HTTP 500 Encrypt Error: engine down".
    int failStatus = 0;
    bool emptyResults = false;
    // When non-empty, this text goes out unchanged for every route, so a test can send bodies the
    // client must reject.
    std::string fixedReply;
    // When set, Decrypt replies go out in rounds of this many, so that a batch holds that many connections
    // at once.
    std::size_t decryptsAtOnce = 0;
    // Every request, on whatever server thread, is answered by answer(), which reads the switches
    // as they stand when the request arrives.
    LoopbackServer server{[this](const RecordedRequest& r, httplib::Response& res) { answer(r, res); }};

    std::string url() const { return server.url("/rxAPI"); }

    // The switches are checked in a fixed order: failStatus, then fixedReply, then emptyResults,
    // then the route. So a failing status wins over a fixed reply, and the route only decides the
    // reply when all three are off.
    void answer(const RecordedRequest& r, httplib::Response& res) {
        json reply = json::object();
        if (failStatus) {
            res.status = failStatus;
            reply = {{"code", failStatus}, {"message", "Encrypt"}, {"errorMsg", "engine down"}};
        } else if (!fixedReply.empty()) {
            res.set_content(fixedReply, "application/json");
            return;
        } else if (emptyResults) {
            reply = {{"code", 200}, {"cipherBinary", ""}, {"plainBinary", ""}};
        } else if (r.path == "/rxAPI/Key") {
            // A protected key is made only when asked for one.
            reply["key"] = r.method == "GET" && r.query.find("keytype") == std::string::npos ? clear
                           : r.method == "GET"                                               ? raw
                                                                                             : clear;
        } else if (r.path == "/rxAPI/Encrypt") {
            reply["cipherBinary"] = TBase64::encode(std::string("cipher"));
        } else if (r.path == "/rxAPI/Decrypt") {
            // This holds the reply before it is built, so no Decrypt answer leaves until a whole
            // round of requests is open at once.
            awaitRound();
            reply["plainBinary"] = TBase64::encode(std::string("plain"));
        }
        // On a route not matched above, the reply is an empty JSON object.
        res.set_content(reply.dump(), "application/json");
    }

private:
    std::mutex fRoundMutex;
    std::condition_variable fRoundDone;
    // This counts the Decrypt requests parked in the current round.
    std::size_t fWaiting = 0;
    // This rises by one per completed round. A waiter compares it with the value it joined under,
    // so a spurious wakeup does not release it.
    std::size_t fRound = 0;

    // Example with decryptsAtOnce = 4: the first three calls raise fWaiting to 1, 2 and 3 and
    // wait. The fourth reaches 4, resets the count, bumps fRound and wakes all of them, so four
    // replies leave together.
    void awaitRound() {
        std::unique_lock lock(fRoundMutex);
        if (decryptsAtOnce == 0)
            return;
        if (++fWaiting == decryptsAtOnce) {
            fWaiting = 0;
            ++fRound;
            fRoundDone.notify_all();
            return;
        }
        // Bounded, so that a client that never sends the whole round fails the test instead of hanging it.
        const std::size_t round = fRound;
        fRoundDone.wait_for(lock, std::chrono::seconds(10), [&] { return fRound != round; });
    }
};

// A clear key with no password is taken as it is, without any request. A protected key with a
// password costs exactly one PUT. Afterwards the raw form is kept, the key string becomes the
// clear key, and the password is remembered.
TEST_F(RecordedRxApi, KeyGivenWithoutPasswordSendsNothingWithPasswordOneExtraction) {
    TRxAPICrpt plain(url(), clear, "");
    EXPECT_EQ(server.count(), 0u);
    EXPECT_TRUE(plain.hasValidKey());
    // For a clear key, the raw form and the key string are the same text.
    EXPECT_EQ(plain.Key()->asRawString(), plain.Key()->asKeyString());

    TRxAPICrpt opened(url(), raw, "pass phrase");
    ASSERT_EQ(server.count(), 1u);
    RecordedRequest put = server.last();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.path, "/rxAPI/Key");
    EXPECT_EQ(json::parse(put.body), (json{{"key", raw}, {"pass", "pass phrase"}}));
    EXPECT_EQ(opened.Key()->asRawString(), raw);
    EXPECT_EQ(opened.Key()->asKeyString(), clear);
    EXPECT_EQ(opened.Key()->getPassword(), "pass phrase");
    EXPECT_TRUE(opened.hasValidKey());
}

// The query carries walzen=4 and kerben=3 in both cases. For a protected key the password is
// URL-encoded in the query (space becomes %20, & becomes %26) and keytype=image is added. That key
// is then opened by a PUT whose JSON holds the unencoded password.
TEST_F(RecordedRxApi, NewKeysAskForFourRotorsThreeNotchesAndOpenAProtectedOneOnce) {
    TRxAPICrpt c(url());
    c.generateKey();
    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(server.last().method, "GET");
    EXPECT_EQ(server.last().query, "action=create&walzen=4&kerben=3&pass=");
    EXPECT_EQ(server.last().body, "");
    EXPECT_EQ(c.Key()->asRawString(), clear);
    EXPECT_EQ(c.Key()->asKeyString(), clear);

    c.generateCryptedKey("p w&x");
    auto reqs = server.requests();
    // Three requests in all: the one from generateKey plus the GET and the PUT.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_EQ(reqs[1].query, "action=create&walzen=4&kerben=3&pass=p%20w%26x&keytype=image");
    EXPECT_EQ(reqs[2].method, "PUT");
    EXPECT_EQ(json::parse(reqs[2].body), (json{{"key", raw}, {"pass", "p w&x"}}));
    EXPECT_EQ(c.Key()->asRawString(), raw);
    EXPECT_EQ(c.Key()->asKeyString(), clear);
    EXPECT_EQ(c.Key()->getPassword(), "p w&x");
}

// Member-function pointers walk both directions through the same checks. The text and bin forms
// must send byte-identical bodies.
TEST_F(RecordedRxApi, TextAndBinVariantsSendIdenticalBodiesWithoutPassword) {
    using Op = IStringPtr (TRxAPICrpt::*)(const IStringPtr&);
    struct Direction {
        Op text, bin;
        std::string path, emptyMember, payloadMember, result;
    };
    const Direction directions[] = {
        {&TRxAPICrpt::encryptText, &TRxAPICrpt::encryptBin, "/rxAPI/Encrypt", "plainText", "plainBinary",
         "cipher"},
        {&TRxAPICrpt::decryptText, &TRxAPICrpt::decryptBin, "/rxAPI/Decrypt", "cipherText", "cipherBinary",
         "plain"},
    };
    TRxAPICrpt c(url(), raw, "secret"); // an opened key: the password must not travel again
    // The explicit length 10 counts G, r, two two-byte UTF-8 letters, e, 0x01, '/' and '+'. The
    // literal is split so that the e is not read as a further hex digit of \x9F.
    IStringPtr payload = TBase64String::create(std::string("Gr\xC3\xBC\xC3\x9F"
                                                           "e\x01/+",
                                                           10),
                                               false);
    for (const auto& d : directions) {
        SCOPED_TRACE(d.path);
        size_t before = server.count();
        EXPECT_EQ((c.*d.text)(payload)->asPlain(), d.result);
        EXPECT_EQ((c.*d.bin)(payload)->asPlain(), d.result);
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), before + 2);
        const RecordedRequest& first = reqs[before];
        EXPECT_EQ(first.method, "POST");
        EXPECT_EQ(first.path, d.path);
        EXPECT_EQ(first.header("Content-Type").rfind("application/json", 0), 0u);
        EXPECT_EQ(first.body, reqs[before + 1].body);
        // The key sent is the clear key, not raw. pass is empty even though "secret" opened the
        // key. The member for the other encoding is sent empty.
        json expected = {
            {"key", clear}, {"pass", ""}, {d.emptyMember, ""}, {d.payloadMember, payload->asBase64()}};
        EXPECT_EQ(json::parse(first.body), expected);
    }
}

// Empty result members give an empty payload, not an error. A missing member raises "no result",
// and malformed Base64 raises "not Base64".
TEST_F(RecordedRxApi, EmptyResultIsAPayloadMissingOrMalformedResultIsAnError) {
    TRxAPICrpt c(url(), clear, "");
    emptyResults = true;
    EXPECT_TRUE(c.encryptText(TBase64String::create("", false))->asBytes().empty());
    EXPECT_EQ(json::parse(server.last().body)["plainBinary"], "");
    EXPECT_TRUE(c.decryptBin(TBase64String::create("AAEC", true))->asBytes().empty());
    emptyResults = false;

    // The bad replies cover a length that is not a multiple of four, whitespace inside the text,
    // and characters outside the Base64 alphabet.
    const std::pair<std::string, const char*> replies[] = {
        {R"({"code":200})", "no result"},
        {R"({"code":200,"cipherBinary":"AAE","plainBinary":"AAE"})", "not Base64"},
        {R"({"code":200,"cipherBinary":"AA\nEC","plainBinary":"AA EC"})", "not Base64"},
        {R"({"code":200,"cipherBinary":"!!!!","plainBinary":"!!!!"})", "not Base64"},
    };
    for (const auto& [reply, why] : replies) {
        SCOPED_TRACE(reply);
        fixedReply = reply;
        // Each reply is tried with an encrypt and a decrypt, so both cipherBinary and plainBinary
        // are checked.
        for (auto op : {&TRxAPICrpt::encryptText, &TRxAPICrpt::decryptBin}) {
            try {
                (c.*op)(TBase64String::create("AAEC", true));
                ADD_FAILURE() << "accepted";
            } catch (const EMPCryptException& e) {
                EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
            }
        }
    }
}

// The cryptors lack a usable key for four reasons: no key at all, a protected form never opened, a
// shortened key, and an altered byte. Each operation must throw EMPNoValidKey with its direction's
// message, and the server must see nothing.
TEST_F(RecordedRxApi, RefusesWithoutValidKeyBeforeAnyRequest) {
    TBytes short512 = validClearKey(250);
    TBytes badIdentity = validClearKey();
    // Changing this single byte of an otherwise valid key is enough for hasValidKey() to fail.
    badIdentity[6 + 17] = 18;
    std::vector<std::unique_ptr<TRxAPICrpt>> cryptors;
    cryptors.push_back(std::make_unique<TRxAPICrpt>(url()));
    cryptors.push_back(std::make_unique<TRxAPICrpt>(url(), raw, "")); // protected form never opened
    cryptors.push_back(std::make_unique<TRxAPICrpt>(url(), TBase64::encode(short512), ""));
    cryptors.push_back(std::make_unique<TRxAPICrpt>(url(), TBase64::encode(badIdentity), ""));
    IStringPtr v = TBase64String::create("hello", false);
    for (auto& c : cryptors) {
        EXPECT_FALSE(c->hasValidKey());
        const std::pair<std::function<void()>, const char*> ops[] = {
            {[&] { c->encryptText(v); }, "Can not Encrypt"},
            {[&] { c->encryptBin(v); }, "Can not Encrypt"},
            {[&] { c->decryptText(v); }, "Can not Decrypt"},
            {[&] { c->decryptBin(v); }, "Can not Decrypt"},
        };
        for (const auto& [op, message] : ops) {
            try {
                op();
                ADD_FAILURE() << "no refusal, expected " << message;
            } catch (const EMPNoValidKey& e) {
                EXPECT_STREQ(e.what(), message);
            }
        }
    }
    EXPECT_EQ(server.count(), 0u);
}

// A 500 arrives as EMPAPI500InternalServerError, carrying the code and the server's message. A 401
// arrives as EMPAPI401Unauthorized. Neither is retried.
TEST_F(RecordedRxApi, ErrorStatusesReachTheCallerMappedAndUnretried) {
    TRxAPICrpt c(url(), clear, "");
    failStatus = 500;
    try {
        c.encryptText(TBase64String::create("x", false));
        FAIL() << "no exception";
    } catch (const EMPAPI500InternalServerError& e) {
        EXPECT_EQ(e.ErrorCode(), 500);
        EXPECT_STREQ(e.what(), "HTTP 500 Encrypt Error: engine down");
    }
    failStatus = 401;
    EXPECT_THROW(c.decryptText(TBase64String::create("eA==", true)), EMPAPI401Unauthorized);
    EXPECT_EQ(server.count(), 2u); // no login, no second attempt
    // A failed call leaves the opened key as it was.
    EXPECT_EQ(c.Key()->asKeyString(), clear);
}

// Each read of a secure drop makes a new cryptor; the connections stay open across them, also for a
// batch that needs every connection at once, and an address changed in the settings gets connections of
// its own.
TEST_F(RecordedRxApi, CryptorsOfOneFactoryKeepTheirConnections) {
    // Before the factory, so that the factory's kept connection is closed before this server stops.
    LoopbackServer moved{[this](const RecordedRequest& r, httplib::Response& res) { answer(r, res); }};
    auto config = std::make_shared<TClientConfig>();
    config->setRXApiHost(url());
    TCryptFactory factory(config);
    // The batch is as large as the per-host connection cap. With decryptsAtOnce set to it, a batch
    // finishes only if the cryptor holds that many connections open together.
    constexpr auto kBatch = static_cast<std::size_t>(TKWMultiTransfer::kMaxHostConnections);
    decryptsAtOnce = kBatch;
    for (int read = 0; read < 4; ++read) {
        auto cryptor = factory.getCrpytor(2, clear, "");
        std::vector<TCryptJob> jobs;
        for (std::size_t i = 0; i < kBatch; ++i)
            jobs.emplace_back(TBase64String::create("eA==", true), false);
        // The callback calls every failure fatal, but no failure is expected here.
        cryptor->decryptAll(jobs, [](const std::exception_ptr&) { return true; });
        for (const auto& job : jobs)
            ASSERT_TRUE(job.result && job.result->asPlain() == "plain");
    }
    decryptsAtOnce = 0;
    factory.getCrpytor(2, clear, "")->encryptText(TBase64String::create("x", false));
    // The client's port identifies each connection. Only kBatch distinct ports across 4 * kBatch +
    // 1 requests shows that connections outlive the cryptors that opened them.
    std::set<int> connections;
    for (const auto& r : server.requests())
        connections.insert(r.remotePort);
    EXPECT_EQ(server.count(), 4 * kBatch + 1);
    EXPECT_EQ(connections.size(), kBatch);

    // After the address changes, the next cryptor must reach only the moved server. The first
    // server's count stays where it was.
    config->setRXApiHost(moved.url("/rxAPI"));
    factory.getCrpytor(2, clear, "")->decryptText(TBase64String::create("eA==", true));
    EXPECT_EQ(moved.count(), 1u);
    EXPECT_EQ(server.count(), 4 * kBatch + 1);
}

// These tests run against the real service. dir is a fresh temporary directory, deleted when each
// test ends.
class RealRxApi : public ::testing::Test {
protected:
    RxService service;
    const std::string dir = makeTempDir("mp-keys");
    ~RealRxApi() override { fs::remove_all(dir); }
};

// A plain key must round-trip UTF-8 text and binary bytes, including 0 and 255. A protected key is
// made with one GET and opened with one PUT.
TEST_F(RealRxApi, PlainAndProtectedKeysEncryptAndDecrypt) {
    TRxAPICrpt c(service.url());
    c.generateKey();
    ASSERT_TRUE(c.hasValidKey());
    EXPECT_EQ(c.Key()->asRawString(), c.Key()->asKeyString());

    // The literal is split so that the e is not taken into the \x9F escape.
    std::string text = "Gr\xC3\xBC\xC3\x9F"
                       "e aus dem Drop";
    IStringPtr cipher = c.encryptText(TBase64String::create(text, false));
    EXPECT_NE(cipher->asPlain(), text);
    EXPECT_EQ(c.decryptText(TBase64String::create(cipher->asBase64(), true))->asPlain(), text);
    TBytes bin = {0, 1, 2, 0, 255, 128};
    EXPECT_EQ(c.decryptBin(c.encryptBin(TBase64String::create(bin, false)))->asBytes(), bin);

    size_t before = service.requests().size();
    TRxAPICrpt p(service.url());
    p.generateCryptedKey("two words");
    auto reqs = service.requests();
    ASSERT_EQ(reqs.size(), before + 2);
    EXPECT_EQ(reqs[before], "GET /rxAPI/Key");
    EXPECT_EQ(reqs[before + 1], "PUT /rxAPI/Key");
    ASSERT_TRUE(p.hasValidKey());
    EXPECT_NE(p.Key()->asRawString(), p.Key()->asKeyString());
    // A cipher of one key does not open under another.
    EXPECT_THROW(p.decryptText(cipher), TMPAPIException);
}

// A batch goes out as one request per payload, several at once: results keep their order, one altered
// cipher fails only its own job, and a failure called fatal starts no later request (requests already
// under way on the other connections still end, so the batch is long enough to show the stop).
TEST_F(RealRxApi, BatchDecryptsEveryPayloadInOrderAndKeepsFailuresApart) {
    TRxAPICrpt c(service.url());
    c.generateKey();
    std::vector<std::string> plain;
    std::vector<TCryptJob> jobs;
    // The second TCryptJob argument alternates between jobs, so both of its settings appear in the
    // batch.
    for (int i = 0; i < 40; ++i) {
        plain.push_back("message " + std::to_string(i));
        jobs.emplace_back(c.encryptText(TBase64String::create(plain.back(), false)), i % 2 == 1);
    }
    TBytes altered = jobs[5].payload->asBytes();
    // Flipping the lowest bit of job 5's last cipher byte makes that job, and only that one, fail
    // on the server.
    altered.back() ^= 1;
    jobs[5].payload = TBase64String::create(altered, false);
    const size_t before = service.requests().size();

    // The callback treats no failure as fatal, so all 40 requests go out and job 5 holds
    // EMPAPI400BadRequest.
    c.decryptAll(jobs, [](const std::exception_ptr&) { return false; });
    EXPECT_EQ(service.requests().size(), before + jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (i == 5) {
            ASSERT_TRUE(jobs[i].failure);
            EXPECT_THROW(std::rethrow_exception(jobs[i].failure), EMPAPI400BadRequest);
            continue;
        }
        ASSERT_FALSE(jobs[i].failure) << "job " << i;
        EXPECT_EQ(jobs[i].result->asPlain(), plain[i]) << "job " << i;
    }

    // Outcomes are cleared so that the second run's results cannot be confused with the first
    // run's.
    for (auto& job : jobs) {
        job.result = nullptr;
        job.failure = nullptr;
    }
    // All requests go out at once; what follows a fatal failure is left without an outcome.
    c.decryptAll(jobs, [](const std::exception_ptr&) { return true; });
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(jobs[i].result) << "job " << i << " comes before the failure and must run";
    EXPECT_TRUE(jobs[5].failure);
    for (size_t i = 6; i < jobs.size(); ++i)
        EXPECT_FALSE(jobs[i].result || jobs[i].failure) << "job " << i << " follows a fatal failure";
}

// The maker saves its protected key with "pw". Loading the file with "pw" costs one PUT. A wrong
// password raises 403 and keeps the previously loaded key. An empty password sends nothing and
// leaves no valid key.
TEST_F(RealRxApi, LoadKeyWithPasswordExtractsOnceAndWrongPasswordKeepsTheKey) {
    TRxAPICrpt maker(service.url());
    maker.generateCryptedKey("pw");
    std::string file = dir + "/local.rx";
    maker.saveKey(file, "pw");

    TRxAPICrpt loader(service.url());
    size_t before = service.requests().size();
    loader.loadKey(file, "pw");
    auto reqs = service.requests();
    ASSERT_EQ(reqs.size(), before + 1);
    EXPECT_EQ(reqs.back(), "PUT /rxAPI/Key");
    EXPECT_TRUE(loader.hasValidKey());
    EXPECT_EQ(loader.Key()->asKeyString(), maker.Key()->asKeyString());

    EXPECT_THROW(loader.loadKey(file, "wrong"), EMPAPI403Forbidden);
    EXPECT_EQ(loader.Key()->asKeyString(), maker.Key()->asKeyString());

    before = service.requests().size();
    TRxAPICrpt locked(service.url());
    locked.loadKey(file, "");
    EXPECT_EQ(service.requests().size(), before);
    EXPECT_FALSE(locked.hasValidKey());
}

} // namespace
