// One change of form or key of the local files as a recoverable step: the files in their new form are
// staged under temporary names, a journal names the target form, the key file is replaced or removed
// (the moment the change takes effect), then the staged files take their final names. A start after a
// crash finishes a change whose key was switched and undoes one whose key was not.
#pragma once

#include "kwCommonTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TGenericCrypt;

class TFileSwitch {
public:
    // In the data folder while a change is open: one line naming the target form.
    static constexpr const char* kJournalName = "formchange.journal";

    TFileSwitch(const TAppFiles& _plain, const TAppFiles& _crypt);

    // Staged name of a final file name.
    static std::string stagedName(const std::string& _final) { return _final + ".new"; }

    // Writes the lines of a kind (2 client, 3 drop list) under the staged name of the target form.
    void stageFile(std::int32_t _target, std::int32_t _kind, const std::vector<std::string>& _lines);
    // Writes the cryptor's key under the staged name of the key file.
    void stageKey(const TGenericCrypt& _cryptor);
    // Records the target form; from here on a start can tell how far the change came.
    void open(std::int32_t _target);
    // The change takes effect: the staged key replaces the key file (target 2) or the key file goes (1).
    void commitKey(std::int32_t _target);
    // Gives the staged files their final names and removes their twins of the other form.
    void moveStaged(std::int32_t _target);
    // Ends the change: the journal goes.
    void close();
    // Removes every staged file and the journal: the change never happened.
    void discard();

    // The target form of a change a crash interrupted, if any.
    std::optional<std::int32_t> pendingTarget() const;
    // Whether the interrupted change to the target form had already switched its key.
    bool keyCommitted(std::int32_t _target) const;
    // Removes half-written temporary files that a crash left beside the local files.
    void removeTemporaries() const;

private:
    const TAppFiles& filesOf(std::int32_t _mode) const { return _mode == 2 ? FCrypt : FPlain; }
    std::string journalName() const;
    static void removeIfExists(const std::string& _file);
    static void moveOver(const std::string& _from, const std::string& _to);
    static void syncFolder(const std::string& _folder);

    const TAppFiles& FPlain;
    const TAppFiles& FCrypt;
};
