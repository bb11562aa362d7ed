/*
 * Implements the sorting run's commands: slot copies, the copy command, undo and trashing. Each
 * command records its work in a TCopyLog and pushes it onto the undo history. NewLog registers
 * every log in logs_, and each command first calls RetryLogs, so logs whose last write failed are
 * written again before new work; logs whose folder was removed are dropped. Slot copies share one
 * log per folder identity and copy-or-move mode through slotLogs_, and trashing uses one log for
 * the whole run in TrashLogFolder.
 */
#include "app/Slots.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "app/Search.h"
#include "app/Sorter.h"
#include "platform/Exceptions.h"

namespace tbx {

// Slots are numbered 1 to kSlotCount; any other number throws out_of_range.
const std::string& TSortingRun::SlotFolder(int slot) const {
    if (slot < 1 || slot > kSlotCount) throw std::out_of_range("slot");
    return slots_[static_cast<size_t>(slot - 1)];
}

void TSortingRun::SetSlotFolder(int slot, std::string folder) {
    if (slot < 1 || slot > kSlotCount) throw std::out_of_range("slot");
    slots_[static_cast<size_t>(slot - 1)] = std::move(folder);
}

// Each log is registered for RetryLogs and LogsBehind; BeforeLogRename is copied in now, so later
// changes to it do not reach this log.
std::shared_ptr<TCopyLog> TSortingRun::NewLog(std::shared_ptr<const TFolderHandle> folder, const std::string& folderPath) {
    auto log = std::make_shared<TCopyLog>(std::move(folder), folderPath);
    log->BeforeRename = BeforeLogRename;
    logs_.push_back(log);
    return log;
}

// Every command shares the run's held_, so what one copy learns of the target folders serves the
// next.
TCopyOptions TSortingRun::RunOptions() {
    TCopyOptions options = Options;
    options.Held = &held_;
    options.WhileLooking = WhileLooking;
    return options;
}

// Every behind log is tried even after a failure; only the first message is returned.
std::string TSortingRun::RetryLogs(const std::function<TLocalDateTime()>& clock) {
    std::string failure;
    for (auto it = logs_.begin(); it != logs_.end();) {
        TCopyLog& log = **it;
        // Its copies went with a folder that was removed; there is nothing left to record.
        if (!log.Folder().StillExists()) {
            it = logs_.erase(it);
            continue;
        }
        if (log.Behind()) {
            try {
                log.Write(clock);
            } catch (const Exception& e) {
                if (failure.empty()) failure = e.Message;
            }
        }
        ++it;
    }
    return failure;
}

std::vector<TLogBehind> TSortingRun::LogsBehind() const {
    std::vector<TLogBehind> behind;
    for (const auto& log : logs_)
        if (log->Behind() && log->Folder().StillExists())
            behind.push_back({log->Path(), log->LastFailure(), log->CopiesNotOnDisk()});
    return behind;
}

// Leftovers are moved out and cleared, so each one is returned once.
std::vector<TLeftoverMove> TSortingRun::TakeLeftoverMoves() {
    std::vector<TLeftoverMove> left;
    for (const auto& log : logs_) {
        std::move(log->Leftovers.begin(), log->Leftovers.end(), std::back_inserter(left));
        log->Leftovers.clear();
    }
    return left;
}

std::string TSortingRun::CopyCommand(const TStringList& selected, std::shared_ptr<const TFolderHandle> folder,
                                     const std::string& folderPath, const std::function<TLocalDateTime()>& clock) {
    // Old logs are retried before the new log exists, so this command's log is not part of the
    // retry.
    const std::string retried = RetryLogs(clock);
    const std::shared_ptr<TCopyLog> log = NewLog(std::move(folder), folderPath);
    TCopiesMade made;
    try {
        CopyInto(selected, *log, RunOptions(), clock, made);
    } catch (...) {
        // Copies into a folder that went are gone with it; the others can be taken back.
        if (!made.Copies.empty() && log->Folder().StillExists())
            history_.Push({log, std::move(made.Copies), selected, {}, {}, false, {}});
        throw;
    }
    history_.Push({log, std::move(made.Copies), selected, {}, {}, false, {}});
    return retried;
}

// The undo's own log failure takes precedence; the retry's failure is reported only when undo had
// none.
TUndoResult TSortingRun::Undo(const std::function<TLocalDateTime()>& clock) {
    TUndoResult result = history_.UndoLast(clock);
    const std::string retried = RetryLogs(clock);
    if (result.LogFailure.empty()) result.LogFailure = retried;
    return result;
}

TSlotCopyResult TSortingRun::CopyToSlot(int slot, const std::string& source,
                                        const std::function<TLocalDateTime()>& clock) {
    TSlotCopyResult result;
    result.LogFailure = RetryLogs(clock);
    const std::string& path = SlotFolder(slot);
    // A slot with no folder returns NoFolder, though a retry failure may already be set.
    if (!IsFileSystemFolder(path)) return result;
    result.Folder = FolderString(path);
    // Opened for this copy as the copy command opens its folder; the folder's log keeps the
    // handle of its first copy, which is the same folder.
    auto folder = std::make_shared<TFolderHandle>();
    TFileStamp self;
    // Stat of "." gives the device and inode of the folder as it was opened.
    if (!folder->Open(result.Folder) || !folder->Stat(".", self)) {
        result.State = TSlotCopyResult::TState::FolderGone;
        return result;
    }
    // The same folder reached by another string, or used for moves instead of copies, gets a
    // separate log; operator[] creates an empty entry on first use.
    std::shared_ptr<TCopyLog>& log = slotLogs_[{self.Device, self.Inode, result.Folder, Options.Move}];
    // A folder removed gives its inode number to the next one made: that is another folder.
    if (!log || !log->Folder().StillExists()) log = NewLog(std::move(folder), result.Folder);
    TStringList one;
    one.Add(source);
    TCopiesMade made;
    try {
        CopyInto(one, *log, RunOptions(), clock, made);
    } catch (const Exception& e) {
        // A file copied (or found held) before the failure: what failed was its log, unless the
        // folder went, and the copy with it.
        if ((made.Copies.empty() && made.Held.empty()) || !log->Folder().StillExists()) throw;
        result.LogFailure = e.Message;
    }
    // A held file is reported by its holder's name and not pushed onto the history, so undo has
    // nothing to take back.
    if (!made.Held.empty()) {
        result.State = TSlotCopyResult::TState::Held;
        result.Name = made.Held.front().Holder;
        return result;
    }
    result.State = TSlotCopyResult::TState::Copied;
    result.Name = made.Copies.front().Name;
    result.Moved = made.Copies.front().Moved;
    history_.Push({log, std::move(made.Copies), {}, {}, {}, false, {}});
    return result;
}

}  // namespace tbx

namespace tbx {

std::string TrashLogFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when it is an absolute path; "/data" gives "/data/Tobrenix/".
    std::string folder = data && data[0] == '/' ? std::string(data) : HomeFolder() + "/.local/share";
    if (!folder.ends_with('/')) folder += '/';
    return folder + "Tobrenix/";
}

TTrashResult TSortingRun::Trash(const std::string& source, const TTrasher& trasher,
                                const std::function<TLocalDateTime()>& clock) {
    TTrashResult result;
    // When the trasher refuses, the result carries only Reason, and no log or history is touched.
    if (!trasher(source, result.TrashedPath, result.Reason)) return result;
    result.Trashed = true;
    // For "/t/files/a.gif", name is "a.gif" and the folder is "/t/files/".
    const size_t slash = result.TrashedPath.rfind('/');
    const std::string name = result.TrashedPath.substr(slash + 1);
    auto folder = std::make_shared<TFolderHandle>();
    TCopyMade made{source, name, {}, {}, true};
    int error = 0;
    // Undo knows it by what it is now in the trash; one that cannot be read there is never
    // taken for it.
    if (slash == std::string::npos || !folder->Open(result.TrashedPath.substr(0, slash + 1)) ||
        !StampAndDigest(*folder, name, made.Stamp, made.Digest, error)) {
        // The file stays trashed; a later log failure below replaces this message.
        result.LogFailure = "Cannot read \"" + result.TrashedPath + "\" in the trash";
    }
    // The trash log is made on first use and made again if its folder was removed.
    if (!trashLog_ || !trashLog_->Folder().StillExists()) {
        const std::string logFolder = TrashLogFolder();
        std::error_code ignored;
        // Errors here are ignored; Open below reports a folder that still cannot be used.
        std::filesystem::create_directories(logFolder, ignored);
        auto handle = std::make_shared<TFolderHandle>();
        if (!handle->Open(logFolder)) {
            result.LogFailure = "Cannot create file \"" + logFolder + "\". " + SystemErrorText(handle->LastError());
            // With no log, the trash is still pushed for undo, with no log, whenever the trash
            // folder opened.
            if (folder->IsOpen()) history_.Push({nullptr, {made}, {}, folder, result.TrashedPath.substr(0, slash + 1), true, {}});
            return result;
        }
        trashLog_ = NewLog(std::move(handle), logFolder);
        trashLog_->Note = kLogTrashedNote;
    }
    trashLog_->AddCopy(source, name, result.TrashedPath.substr(0, slash + 1));
    try {
        // A failed write is only reported; the log stays behind for RetryLogs.
        trashLog_->Write(clock);
    } catch (const Exception& e) {
        result.LogFailure = e.Message;
    }
    if (folder->IsOpen()) history_.Push({trashLog_, {made}, {}, folder, result.TrashedPath.substr(0, slash + 1), true, {}});
    return result;
}

}  // namespace tbx
