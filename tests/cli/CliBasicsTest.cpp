/*
 * Runs the command-line client as a separate process, each test with its own data home and its
 * input fed through stdin. The version test checks that default settings are written on a first
 * run. It then points the settings at a loopback server and maps three server replies to exit
 * codes and output. The coordinates tests check an encode–decode round trip and how decode treats
 * an invite, empty input, a JSON null and data that is not JSON.
 */
#include "LoopbackServer.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "kwDataTypes.h"
#include "mpClientConfig.h"
#include "mpTextFile.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Prepends the client's executable path; input is sent to the process on stdin.
ProcessResult cli(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv = {MOSSPOST_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, input);
}

// Writes a single JSON settings line in the client's own text format, UTF-16 LE with CR LF, so the
// client reads it as its config.json.
void pointSettingsAt(const ScopedDataHome& home, const std::string& url) {
    std::filesystem::create_directories(home.mpd());
    TClientConfig c;
    c.setMosspostApiHost(url);
    TTextFile::writeLines(home.mpd("config.json"), {c.getAsJSONString()});
}

} // namespace

TEST(CliVersion, WritesDefaultSettingsAndReportsTheOutcome) {
    ScopedDataHome home;
    std::string reply;
    LoopbackServer srv(
        [&](const RecordedRequest&, httplib::Response& res) { res.set_content(reply, "application/json"); });

    // First run: no settings yet, so the defaults are written (the default host is not running here).
    cli({"version"});
    EXPECT_TRUE(std::filesystem::exists(home.mpd("config.json")));
    // The written file's only line equals the JSON of a default-constructed config.
    EXPECT_EQ(TTextFile::readLines(home.mpd("config.json")).front(), TClientConfig().getAsJSONString());

    pointSettingsAt(home, srv.url("/MosspostAPI"));
    // API 0.4 gives exit code 0 and "supported", in line with VersionCheck in the core tests.
    reply = R"({"code":200,"major":0,"minor":4,"release":1,"buiid":2})";
    auto ok = cli({"version"});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "supported\n");
    EXPECT_EQ(srv.last().path, "/MosspostAPI/Version");

    // A version other than 0.4 gives exit code 3 and the update notice on stdout.
    reply = R"({"major":0,"minor":5})";
    auto old = cli({"version"});
    EXPECT_EQ(old.exitCode, 3);
    EXPECT_EQ(old.out,
              "This Client does not support the API Version of the Server. Please Update your Client to "
              "the current Version\n");

    // A reply that is not JSON gives exit code 1, with the error on stderr.
    reply = "<html>";
    auto bad = cli({"version"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("No valid reply from"), std::string::npos) << bad.err;
}

TEST(CliCoordinates, EncodeThenDecode) {
    ScopedDataHome home;
    auto enc = cli({"coordinates", "--encode"},
                   R"({"dropID":"D-1","alias":"Caf\u00e9 and a long alias text","type":1})");
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    EXPECT_NE(enc.out.find("\r\n"), std::string::npos);
    // The encoded text is wrapped with CR LF, and its first line is 76 characters long.
    EXPECT_EQ(enc.out.find("\r\n"), 76u);
    auto dec = cli({"coordinates", "--decode"}, enc.out);
    ASSERT_EQ(dec.exitCode, 0) << dec.err;
    // Decoding fills every member that was left out with its default, and writes the non-ASCII
    // character as an escape with uppercase hex digits.
    EXPECT_EQ(dec.out,
              R"({"dropID":"D-1","alias":"Caf\u00E9 and a long alias text","type":1,"clientRole":0,"ttl":0,)"
              R"("maxMsg":0,"msgCount":0,"latestMsgDate":"","latestMsgTime":"","showMsgDate":"",)"
              R"("showMsgTime":"","comKey":"","permissions":null})"
              "\n");
}

TEST(CliCoordinates, InviteNothingAndInvalid) {
    ScopedDataHome home;
    struct Case {
        std::string input;
        int exit;
        std::string out, err;
    } cases[] = {
        {TBase64::encode(R"({"invID":17})"), 0, "invite 17\n", ""},
        {"", 0, "", ""},
        {TBase64::encode("null"), 0, "", ""},
        {TBase64::encode("not json"), 1, "", "Error importing Drop. Data is not valid\n"},
    };
    // An invite object gives "invite 17"; empty input and a JSON null both exit 0 with no output;
    // non-JSON exits 1 with the import error on stderr.
    for (const auto& c : cases) {
        auto r = cli({"coordinates", "--decode"}, c.input);
        EXPECT_EQ(r.exitCode, c.exit) << c.input;
        EXPECT_EQ(r.out, c.out) << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
    }
}
