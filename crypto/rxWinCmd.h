// Runner of the local cipher tool: `java -cp rxCore.jar rotorix.run.<Class> <options>` in the current
// directory. The tool is started from an argument vector without any shell, so no character of a pass
// phrase, key or payload is ever interpreted; the command line text is kept for getLastCmd. Keys, pass
// phrases and payloads travel on the command line or, with a tool that says it can take them there, on
// its standard input. A class-data archive beside the jar is handed to every run through the environment.
#pragma once

#include "kwDataTypes.h"
#include "rxToolSecrets.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TrxWinCmd {
public:
    TrxWinCmd() = delete;

    static constexpr const char* kKeyOpen = "Key=\"";
    static constexpr const char* kResultOpen = "Result=\"";
    static constexpr const char* kClose = "\"--";
    static constexpr const char* kFeaturesOpen = "Features=\"";
    static constexpr const char* kStdinFeature = "stdin";
    // The class-data archive of the tool's classes and the SHA-256 of it (`sha256sum` form), both
    // beside the jar.
    static constexpr const char* kClassArchive = "rxCore.jsa";
    static constexpr const char* kClassArchiveDigest = "rxCore.jsa.sha256";
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{60000};

    // What the tool in the current directory answered to one probe run.
    struct TSupport {
        bool available = false;
        TrxSecrets secrets = TrxSecrets::OnCommandLine;
    };

    // The clear form (Base64) of a protected raw key; empty when the tool gave no key. On the command
    // line the raw key goes through a temporary key file; on standard input no file is written.
    static std::string extractKey(const std::string& _rawKey, const std::string& _pass,
                                  TrxSecrets _secrets = TrxSecrets::OnCommandLine);
    // A new key (Base64): plain without a pass phrase, protected with one; empty when the tool failed.
    static std::string generateKey(const std::string& _pass, std::int32_t _rotors, std::int32_t _notches,
                                   TrxSecrets _secrets = TrxSecrets::OnCommandLine);
    // Payload operations. A run that printed no marked result (refused payload, wrong key, killed at the
    // time limit, not started at all) or a result that is not Base64 raises EMPCryptException; a
    // marked empty result is the empty payload.
    static IStringPtr encrypt(const std::string& _key, const std::string& _pass, const IStringPtr& _text,
                              TrxSecrets _secrets = TrxSecrets::OnCommandLine);
    static IStringPtr decrypt(const std::string& _key, const std::string& _pass, const IStringPtr& _cipher,
                              TrxSecrets _secrets = TrxSecrets::OnCommandLine);
    // One run, `java -showversion -cp rxCore.jar rotorix.run.KeyGen -features`: available when rxCore.jar
    // is in the current directory and java answers with its version; secrets on standard input when the
    // tool itself lists "stdin" among its features. A tool that knows only its command lines refuses the
    // question and is used through them.
    static TSupport probe();
    static bool isAvailable() { return probe().available; }
    // True when the class-data archive in the current directory matches its digest: only then is it
    // handed to a run. The JVM maps an archive without checking its content, so a truncated one would
    // crash the run and a damaged one could change the classes that compute the cipher.
    static bool classArchiveUsable();

    // The command line of the last tool run; with secrets on standard input it holds none of them.
    static std::string getLastCmd();
    static std::string getLastRes();

    // The text between the first `_open` and the first `_close` of `_output`; empty when either is
    // missing or the closing marker comes first.
    static std::string cutBetween(const std::string& _output, const std::string& _open,
                                  const std::string& _close);
    // The same cut, but tells a missing result (nullopt) from an empty one.
    static std::optional<std::string> markedResult(const std::string& _output, const std::string& _open,
                                                   const std::string& _close);

    // A run that has not ended within the limit is killed and gives an empty result.
    static void setTimeLimit(std::chrono::milliseconds _limit);
    static std::chrono::milliseconds timeLimit();

private:
    struct TRunResult {
        bool started = false;   // false: the process could not be started (reason in `failure`)
        bool finished = false;  // false: killed at the time limit or on a cancel
        bool cancelled = false; // killed because its operation was cancelled
        std::string output;     // standard output and standard error interleaved
        std::string failure;
    };

    // A tool command: the arguments, and the options for standard input (each ended by a NUL byte;
    // nothing to send and standard input from /dev/null when `stdinOptions` is empty and not wanted).
    struct TCommand {
        std::vector<std::string> argv;
        bool viaStdin = false;
        std::string stdinOptions;
        // Puts one option on the command line, or on standard input for a command that takes it there.
        void secret(const std::string& _option);
    };

    static TRunResult runCommand(const TCommand& _command);
    // Runs a tool command, records it as the last command and result, returns the run; a run killed
    // because its operation was cancelled raises EMPCancelled.
    static TRunResult runTool(const TCommand& _command);
    static TCommand toolCommand(const char* _mainClass, TrxSecrets _secrets);
    static IStringPtr payloadRun(const char* _mainClass, const std::string& _key, const std::string& _pass,
                                 const IStringPtr& _payload, TrxSecrets _secrets);
};
