/*
 * Carries out a change of form or key for the local client and drop-list files so that a crash at
 * any point can be finished or undone. The expected order is stageFile and stageKey, then open,
 * commitKey, moveStaged and close, with discard as the way back before the key step. Every step
 * that renames or deletes flushes the affected folder before returning. On a restart,
 * pendingTarget and keyCommitted together decide whether to call moveStaged and close, or discard.
 */
#include "mpFileSwitch.h"

#include "genericCrypt.h"
#include "kwJSON.h"
#include "mpExceptions.h"
#include "mpTextFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// The list kinds a change rewrites, 2 for the client and 3 for the drop list; the settings file is
// not part of a change.
constexpr std::int32_t kKinds[] = {2, 3};
} // namespace

TFileSwitch::TFileSwitch(const TAppFiles& _plain, const TAppFiles& _crypt) : FPlain(_plain), FCrypt(_crypt) {}

std::string TFileSwitch::journalName() const {
    return FPlain.PATH_DATA() + "/" + kJournalName;
}

// The error_code form of remove reports no error for a missing file, so only a real failure to
// delete throws.
void TFileSwitch::removeIfExists(const std::string& _file) {
    std::error_code ec;
    fs::remove(_file, ec);
    if (ec)
        throw EMPFileError("Cannot delete " + _file + ": " + ec.message());
}

// POSIX rename replaces an existing target in one step, so a reader sees either the old file or
// the new one, never a mix.
void TFileSwitch::moveOver(const std::string& _from, const std::string& _to) {
    if (::rename(_from.c_str(), _to.c_str()) != 0)
        throw EMPFileError("Cannot rename " + _from + " to " + _to + ": " + std::strerror(errno));
}

// Renames are durable only once their folder is flushed.
void TFileSwitch::syncFolder(const std::string& _folder) {
    // This is best effort: if the folder cannot be opened the flush is skipped and nothing is
    // raised.
    int fd = ::open(_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void TFileSwitch::stageFile(std::int32_t _target, std::int32_t _kind,
                            const std::vector<std::string>& _lines) {
    // The staged name comes from the target form's final name; for example, kind 3 with target 2
    // writes to the encrypted drop-list name plus ".new".
    TTextFile::writeLines(stagedName(filesOf(_target).getFileByType(_kind)), _lines);
}

void TFileSwitch::stageKey(const TGenericCrypt& _cryptor) {
    // The live key file is left alone here; only commitKey puts the staged key in its place.
    _cryptor.saveKey(stagedName(FCrypt.KEYFILE_LOCAL()), "");
}

void TFileSwitch::open(std::int32_t _target) {
    // The journal goes through the atomic writer, and the data folder is flushed so the journal is
    // on disk before the key step that it describes.
    TTextFile::writeLines(journalName(),
                          {TJSONWriter(TJSONWriter::Form::Record).add("target", _target).str()});
    syncFolder(FPlain.PATH_DATA());
}

void TFileSwitch::commitKey(std::int32_t _target) {
    const std::string& key = FCrypt.KEYFILE_LOCAL();
    // After this branch the key file's presence or absence is exactly what keyCommitted inspects
    // on a later start.
    if (_target == 2)
        moveOver(stagedName(key), key);
    else
        removeIfExists(key);
    syncFolder(FCrypt.PATH_KEYSTORE());
}

void TFileSwitch::moveStaged(std::int32_t _target) {
    // Each step can be repeated: a staged file that was already moved is skipped, and a twin is
    // deleted only once the final file exists. For target 1 and kind 2, the plain client ".new"
    // file becomes the plain client file, then the encrypted client file is removed.
    for (std::int32_t kind : kKinds) {
        const std::string& final = filesOf(_target).getFileByType(kind);
        if (fs::exists(stagedName(final)))
            moveOver(stagedName(final), final);
        if (fs::exists(final))
            removeIfExists(filesOf(_target == 2 ? 1 : 2).getFileByType(kind));
    }
    syncFolder(FPlain.PATH_DATA());
}

void TFileSwitch::close() {
    removeIfExists(journalName());
    syncFolder(FPlain.PATH_DATA());
}

void TFileSwitch::discard() {
    // Staged files of both forms are removed, whichever target was meant, because a missing file
    // is not an error.
    for (const TAppFiles* set : {&FPlain, &FCrypt})
        for (std::int32_t kind : kKinds)
            removeIfExists(stagedName(set->getFileByType(kind)));
    removeIfExists(stagedName(FCrypt.KEYFILE_LOCAL()));
    removeIfExists(journalName());
}

std::optional<std::int32_t> TFileSwitch::pendingTarget() const {
    if (!fs::exists(journalName()))
        return std::nullopt;
    std::vector<std::string> lines = TTextFile::readLines(journalName());
    // An empty journal, JSON that will not parse or a missing member all leave target at 0, which
    // the range check below reports as a damaged journal.
    std::int32_t target = 0;
    try {
        if (!lines.empty()) {
            const TJSONDocument doc = TJSONDocument::parseObject(lines.front());
            TJSONReader(doc.root()).read("target", target);
        }
    } catch (const EMPJSONError&) {
    }
    if (target != 1 && target != 2)
        throw EMPFileError("The journal " + journalName() + " of an interrupted change is damaged");
    return target;
}

// For target 2, the rename removed the staged key, so its absence means the key was committed; for
// target 1, the absence of the key file itself means it was.
bool TFileSwitch::keyCommitted(std::int32_t _target) const {
    const std::string& key = FCrypt.KEYFILE_LOCAL();
    return _target == 2 ? !fs::exists(stagedName(key)) : !fs::exists(key);
}

void TFileSwitch::removeTemporaries() const {
    // With an error_code, a folder that cannot be read gives no entries instead of throwing.
    for (const std::string& folder : {FPlain.PATH_DATA(), FPlain.PATH_KEYSTORE()}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            // Atomic saves write NAME.tmp.XXXXXX beside the file before renaming it.
            if (entry.is_regular_file() && name.find(".tmp.") != std::string::npos)
                removeIfExists(entry.path().string());
        }
    }
}
