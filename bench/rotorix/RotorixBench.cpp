// Cost of encrypting through /rxAPI against the engine itself and against plain HTTP transfer of the
// same body; and cost of one rxCore.jar run against a bare java start.
#include "Base64.h"
#include "ChildProcess.h"
#include "MountedServer.h"
#include "PayloadCipher.h"
#include "RotorixEngine.h"
#include "RxApiMount.h"
#include "RxApiService.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <stdexcept>

using namespace rotorix;

namespace {

// The key is generated once, on the first call, and then shared by every benchmark in the process,
// so generatePlainKey never runs inside a timed loop.
const Bytes& benchKey() {
    static const Bytes key = Engine::generatePlainKey(4, 3);
    return key;
}

// Builds the JSON body that /rxAPI/Encrypt reads: the Base64 key, empty pass and plainText, and
// size bytes of 0x42 as Base64 in plainBinary. Base64 grows the payload by a third, so a size of
// 1024 gives 1368 characters on the wire.
std::string encryptBody(std::size_t size) {
    return nlohmann::json{{"key", Base64::encode(benchKey())},
                          {"pass", ""},
                          {"plainText", ""},
                          {"plainBinary", Base64::encode(Bytes(size, 0x42))}}
        .dump();
}

// Puts /rxAPI and both yardstick routes on one server, so every POST benchmark shares the same
// listener and client setup.
void mountWithTrivialRoute(httplib::Server& server) {
    test::mountRxApi(server);
    // This route ignores the body and sends back a short fixed reply, so it costs only the upload
    // of the body and the request overhead.
    server.Post("/bench/trivial", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code":200})", "application/json");
    });
    // The yardstick for /rxAPI: the same body in, a body of the same size out, nothing computed.
    server.Post("/bench/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "application/json");
    });
}

// Each run starts its own server and one kept-alive client, then posts the same body on every
// iteration. A missing reply or any status other than 200 ends the run with an error.
void postLoop(benchmark::State& state, const char* path) {
    mosspost::test::MountedServer server(mountWithTrivialRoute);
    auto client = server.client();
    client->set_keep_alive(true);
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string body = encryptBody(size);
    for (auto _ : state) {
        auto res = client->Post(path, body, "application/json");
        if (!res || res->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(res->body.data());
    }
    // Throughput counts the plaintext size and not the larger JSON body, so all routes and
    // BM_EngineEncrypt are compared per plaintext byte.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_EngineEncrypt(benchmark::State& state) {
    const Bytes plain(static_cast<std::size_t>(state.range(0)), 0x42);
    for (auto _ : state) {
        // Passes the key on every call. Compare this with BM_KeyedEncrypt, which builds its
        // PayloadCipher once outside the loop.
        benchmark::DoNotOptimize(Engine::encrypt(benchKey(), plain));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

// Many payloads under one key, as a caller holding its key object sends them.
void BM_KeyedEncrypt(benchmark::State& state) {
    const Bytes plain(static_cast<std::size_t>(state.range(0)), 0x42);
    PayloadCipher cipher(benchKey());
    for (auto _ : state) {
        benchmark::DoNotOptimize(cipher.encrypt(plain));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

// The yardstick: OpenSSL's ChaCha20-Poly1305 alone, context and key set up once, a new nonce per call.
void BM_EvpEncrypt(benchmark::State& state) {
    const Bytes plain(static_cast<std::size_t>(state.range(0)), 0x42);
    Bytes out(plain.size() + 16);
    const std::uint8_t key[32] = {1};
    std::uint8_t nonce[12] = {2};
    EVP_CIPHER* chacha = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(ctx, chacha, key, nullptr, nullptr);
    for (auto _ : state) {
        // A different nonce on each iteration makes every call start a new message instead of
        // continuing the last one.
        ++nonce[0];
        int len = 0;
        int finalLen = 0;
        // With cipher and key left null, this call only loads the new nonce. The context keeps the
        // key set before the loop.
        EVP_EncryptInit_ex2(ctx, nullptr, nullptr, nonce, nullptr);
        // With a null output buffer, EVP_EncryptUpdate takes its input as associated data. Here
        // that input is one byte of the nonce.
        EVP_EncryptUpdate(ctx, nullptr, &len, nonce, 1);
        EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + len, &finalLen);
        // The 16-byte tag goes straight after the ciphertext, which is why out was sized
        // plain.size() + 16.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + plain.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(chacha);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

void BM_RxApiEncrypt(benchmark::State& state) {
    postLoop(state, "/rxAPI/Encrypt");
}

// The route's own work, without HTTP: what /rxAPI adds to the echo route.
void BM_RxApiServiceEncrypt(benchmark::State& state) {
    const std::string body = encryptBody(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(web::RxApiService::encrypt(body));
    }
}

void BM_TrivialPostSameBody(benchmark::State& state) {
    postLoop(state, "/bench/trivial");
}

void BM_EchoSameBody(benchmark::State& state) {
    postLoop(state, "/bench/echo");
}

// Runs the child process to its end and searches stdout and stderr together for expect. A miss
// marks the run as an error, but the loop does not stop.
void runOrFail(benchmark::State& state, const std::vector<std::string>& argv, const std::string& expect) {
    const test::ChildResult r = test::ChildProcess::run(argv);
    if ((r.out + r.err).find(expect) == std::string::npos) {
        state.SkipWithError("unexpected tool output");
    }
}

void BM_ToolEncrypt1KiB(benchmark::State& state) {
    // The key and the 1 KiB input go in as Base64 on the command line. Each run is one whole JVM
    // start, encryption and exit.
    const std::vector<std::string> argv{"java",
                                        "-cp",
                                        RXCORE_JAR,
                                        "rotorix.run.EnCrypt",
                                        "-keytype:FILE",
                                        "-out64",
                                        "-key64:" + Base64::encode(benchKey()),
                                        "-in64:" + Base64::encode(Bytes(1024, 0x42))};
    for (auto _ : state) {
        runOrFail(state, argv, "Result=\"");
    }
}

void BM_JavaVersion(benchmark::State& state) {
    for (auto _ : state) {
        // The text "ersion" matches both "version" and "Version" in whatever the JVM prints.
        runOrFail(state, {"java", "-version"}, "ersion");
    }
}

} // namespace

// Each Arg is a separate run, one at 1 KiB and one at 1 MiB of plaintext.
BENCHMARK(BM_EngineEncrypt)->Arg(1024)->Arg(1024 * 1024);
BENCHMARK(BM_KeyedEncrypt)->Arg(1024)->Arg(1024 * 1024);
BENCHMARK(BM_EvpEncrypt)->Arg(1024)->Arg(1024 * 1024);
// The HTTP and service runs report in microseconds because each request takes far longer than a
// bare encrypt call.
BENCHMARK(BM_RxApiEncrypt)->Arg(1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RxApiServiceEncrypt)->Arg(1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrivialPostSameBody)->Arg(1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EchoSameBody)->Arg(1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
// A JVM start varies by a third from run to run here: 30 runs per repetition, so one slow start moves
// the mean little.
BENCHMARK(BM_ToolEncrypt1KiB)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_JavaVersion)->Unit(benchmark::kMillisecond)->Iterations(30);

BENCHMARK_MAIN();
