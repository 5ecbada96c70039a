/*
 * Tests the JSON form of the settings and of the client identity, the data folder layout chosen by
 * TAppFiles, and TTextFile's line files. Paths are compared against those given by ScopedDataHome,
 * so every file and folder is looked for under its temporary home. The text file tests check the
 * exact bytes on disk: UTF-16 little endian with a byte order mark and CR LF line ends. They also
 * check that a write failing partway leaves the earlier file unchanged, with no extra entry beside
 * it.
 */
#include "TestEnv.h"
#include "kwCommonTypes.h"
#include "mpClient.h"
#include "mpClientConfig.h"
#include "mpExceptions.h"
#include "mpTextFile.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {} // namespace

TEST(Settings, DefaultsAndTheirJson) {
    TClientConfig c;
    // The exact string pins the member order, the escaped slashes and the defaults uIStyle 0 and
    // confifFileMode 1.
    EXPECT_EQ(
        c.getAsJSONString(),
        R"({"mosspostApiHost":"https:\/\/localhost:8443\/MosspostAPI","rXApiHost":"https:\/\/localhost:8443\/rxAPI",)"
        R"("userNickName":"newDropper","uIStyle":0,"confifFileMode":1})");
}

TEST(Settings, PartialReadingKeepsDefaults) {
    TClientConfig c;
    // Only userNickName is given. Every other member keeps its default rather than being cleared.
    c.setFromJSONString(R"({"userNickName":"Ann"})");
    EXPECT_EQ(c.UserNickName(), "Ann");
    EXPECT_EQ(c.MosspostApiHost(), "https://localhost:8443/MosspostAPI");
    EXPECT_EQ(c.RXApiHost(), "https://localhost:8443/rxAPI");
    EXPECT_EQ(c.UIStyle(), 0);
    EXPECT_EQ(c.ConfifFileMode(), 1);
}

TEST(Identity, JsonFormAndLoginState) {
    // An empty token means not logged in, and any set token means logged in. clientConfig
    // serializes as null until initCryptFactory supplies one.
    TMosspostClient c("c-17", "Alpha", "S0VZ", "");
    EXPECT_FALSE(c.isLoggedIn());
    EXPECT_EQ(c.ClientConfig(), nullptr);
    EXPECT_EQ(c.getAsJSONString(),
              R"({"id":"c-17","name":"Alpha","authKey":"S0VZ","token":"","clientConfig":null})");
    c.setToken("t");
    EXPECT_TRUE(c.isLoggedIn());
    c.initCryptFactory(std::make_shared<TClientConfig>());
    EXPECT_NE(c.getAsJSONString().find(R"("clientConfig":{"mosspostApiHost")"), std::string::npos);
}

TEST(AppFiles, NamesByFormAndFoldersCreated) {
    ScopedDataHome home;
    struct Case {
        int form;
        const char* ext;
    } cases[] = {{1, ".json"}, {2, ".rxf"}, {3, ".json"}, {0, ".json"}};
    for (const auto& c : cases) {
        TAppFiles f(c.form);
        EXPECT_EQ(f.PATH_DATA(), home.mpd());
        EXPECT_EQ(f.FILE_CONFIG(), home.mpd(std::string("config") + c.ext));
        EXPECT_EQ(f.FILE_CLIENT(), home.mpd(std::string("client") + c.ext));
        EXPECT_EQ(f.FILE_DROPS(), home.mpd(std::string("drops") + c.ext));
        EXPECT_EQ(f.KEYFILE_LOCAL(), home.mpd("keystore/local.rx"));
        // getFileByType returns a reference to the very member, not a copy, so the addresses
        // match.
        EXPECT_EQ(&f.getFileByType(3), &f.FILE_DROPS());
    }
    // The empty name is the data folder itself. It and both subfolders must be owner-only (rwx for
    // the owner, nothing for others).
    for (const char* folder : {"", "keystore", "certs"}) {
        EXPECT_TRUE(fs::is_directory(home.mpd(folder))) << folder;
        EXPECT_EQ(fs::status(home.mpd(folder)).permissions() & fs::perms::mask, fs::perms::owner_all)
            << folder;
    }
    // A folder left open to others by an older version is closed.
    fs::permissions(home.mpd("keystore"), fs::perms::all, fs::perm_options::replace);
    // Constructing TAppFiles again tightens an existing folder, not only a new one: keystore was
    // just opened to everyone.
    TAppFiles f(1);
    EXPECT_EQ(fs::status(home.mpd("keystore")).permissions() & fs::perms::mask, fs::perms::owner_all);
    // 0 and 4 lie outside the file types, even though form 0 was accepted above. The exception
    // text is just the number.
    for (int bad : {0, 4}) {
        try {
            f.getFileByType(bad);
            FAIL();
        } catch (const EUnknownFileType& e) {
            EXPECT_EQ(std::string(e.what()), std::to_string(bad));
        }
    }
}

TEST(AppFiles, HomeFallbackWhenNoXdgDataHome) {
    ScopedDataHome home;
    // With XDG_DATA_HOME unset, dataPath falls back to $HOME/.local/share/MPD.
    unsetenv("XDG_DATA_HOME");
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.path.c_str(), 1);
    EXPECT_EQ(TAppFiles::dataPath(), home.path + "/.local/share/MPD");
    setenv("HOME", oldHome.c_str(), 1);
}

TEST(TextFile, Utf16LittleEndianWithBomAndCrLf) {
    ScopedDataHome home;
    std::string file = home.path + "/t.json";
    // In UTF-16, ü is one unit, FC 00, and the emoji is a surrogate pair, 3D D8 00 DE. That gives
    // 2 (mark) + 2 + 2 + 4 (CR LF) + 4 + 4 = 18 bytes.
    TTextFile::writeLines(file, {"a\xC3\xBC", "\xF0\x9F\x98\x80"});
    EXPECT_EQ(slurp(file), std::string("\xFF\xFE"
                                       "a\0\xFC\0\r\0\n\0\x3D\xD8\x00\xDE\r\0\n\0",
                                       18));
    EXPECT_EQ(TTextFile::readLines(file), (std::vector<std::string>{"a\xC3\xBC", "\xF0\x9F\x98\x80"}));
    // An empty list still writes the byte order mark, and reading it back gives no lines.
    TTextFile::writeLines(file, {});
    EXPECT_EQ(slurp(file), "\xFF\xFE");
    EXPECT_TRUE(TTextFile::readLines(file).empty());
    // A UTF-8 file with its own byte order mark and mixed LF and CR LF ends is read too, without
    // the mark or line ends.
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBFone\ntwo\r\n";
    EXPECT_EQ(TTextFile::readLines(file), (std::vector<std::string>{"one", "two"}));
}

TEST(TextFile, FailedWriteLeavesTheOldFileWhole) {
    ScopedDataHome home;
    std::string file = home.path + "/drops.json";
    TTextFile::writeLines(file, {"old line"});
    std::string before = slurp(file);

    // A file-size limit makes the write fail midway, like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored above, so exceeding the limit makes the write fail with an error instead
    // of ending the process. The old limit is saved to be restored.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // 500 characters need over 1000 bytes in UTF-16, far past 64, so the write fails midway.
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(TTextFile::writeLines(file, {std::string(500, 'x')}), EMPFileError);
    setrlimit(RLIMIT_FSIZE, &old);

    // The old bytes are untouched, so the new content must not be written straight over the file.
    EXPECT_EQ(slurp(file), before);
    size_t entries = std::distance(fs::directory_iterator(home.path), fs::directory_iterator());
    EXPECT_EQ(entries, 1u); // no temporary file left behind
}
