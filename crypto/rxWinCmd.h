// Runner of the local cipher tool: `java -cp rxCore.jar rotorix.run.<Class> <options>` in the current
// directory. The tool is started from an argument vector without any shell, so no character of a pass
// phrase, key or payload is ever interpreted; the command line text is kept for getLastCmd.
#pragma once

#include "kwDataTypes.h"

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
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{60000};

    // The clear form (Base64) of a protected raw key; empty when the tool gave no key.
    static std::string extractKey(const std::string& _rawKey, const std::string& _pass);
    // A new key (Base64): plain without a pass phrase, protected with one; empty when the tool failed.
    static std::string generateKey(const std::string& _pass, std::int32_t _rotors, std::int32_t _notches);
    // Payload operations. A run that printed no marked result (refused payload, wrong key, killed at the
    // time limit, not started at all) or a result that is not Base64 raises EMPCryptException; a
    // marked empty result is the empty payload.
    static IStringPtr encrypt(const std::string& _key, const std::string& _pass, const IStringPtr& _text);
    static IStringPtr decrypt(const std::string& _key, const std::string& _pass, const IStringPtr& _cipher);
    // True when `java -version` answers and rxCore.jar is in the current directory.
    static bool isAvailable();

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

    static TRunResult runCommand(const std::vector<std::string>& _argv);
    // Runs a tool command, records it as the last command and result, returns the run; a run killed
    // because its operation was cancelled raises EMPCancelled.
    static TRunResult runTool(const std::vector<std::string>& _argv);
    static IStringPtr payloadRun(const char* _mainClass, const std::string& _key, const std::string& _pass,
                                 const IStringPtr& _payload);
};
