#pragma once
// Sorting at the speed of the keyboard, as far as it needs no window: nine target slots, each a
// folder that one key copies the file on show into; one log per target folder for the run's slot
// copies; the copy command with the run's options; and the history that undo takes back.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/CopyFiles.h"
#include "app/Undo.h"
#include "platform/Classes.h"
#include "platform/FileSystem.h"

namespace tbx {

inline constexpr int kSlotCount = 9;

// What a slot copy came to.
struct TSlotCopyResult {
    enum class TState {
        Copied,      // Name is the copy's name
        Held,        // not copied: the folder holds the bytes already, in Name
        NoFolder,    // the slot has no folder
        FolderGone,  // the slot's folder is no folder (any more)
    };
    TState State = TState::NoFolder;
    // The slot's folder string, ending in '/'.
    std::string Folder;
    std::string Name;
    // The copy (or the note of a file held) stands, but a log could not be written, this
    // folder's or one written again before the copy: why.
    std::string LogFailure;
    // The file was moved, not copied: its source is gone.
    bool Moved = false;
};

// Puts a file in the desktop's trash: true with the path it now has in the trash's folder of
// files, or false with the reason.
using TTrasher = std::function<bool(const std::string& path, std::string& trashed, std::string& reason)>;

// What putting a file in the trash came to.
struct TTrashResult {
    bool Trashed = false;
    std::string Reason;       // why not
    std::string TrashedPath;  // where it lies now
    // It is in the trash, but the run's log of the trash could not be written: why.
    std::string LogFailure;
};

// The folder of the run's log of the trash: $XDG_DATA_HOME/Tobrenix/ (by default
// ~/.local/share/Tobrenix/), ending in '/'.
std::string TrashLogFolder();

// A log of the run whose version on disk lacks some of its lines, because its last write failed.
struct TLogBehind {
    std::string Path;                 // the log's path (or the one it will take)
    std::string Failure;              // the message of its last write
    std::vector<std::string> Copies;  // the copies the version on disk lacks
};

class TSortingRun {
public:
    // The options of the copy command and the slot copies.
    TCopyOptions Options;
    // Runs between writing a log's temporary file and renaming it over the log (a test stops there).
    std::function<void()> BeforeLogRename;
    // Runs on the calling thread while a copy with Options.SkipHeld looks at what the target
    // folder holds (on a worker); false cancels that copy (ECopyStopped).
    THeldFiles::TPump WhileLooking;

    // The folder of slot 1 to 9 as the target tree named it; "" when it has none.
    const std::string& SlotFolder(int slot) const;
    void SetSlotFolder(int slot, std::string folder);

    // The copy command (CopyInto with the run's options) into folder, opened by the caller, with a
    // log of its own. What it copied is kept for undo with the selection as it was, also when it
    // failed part-way (unless its folder went). Logs of the run that are behind are written again
    // first; the failure of that is returned ("" when none).
    std::string CopyCommand(const TStringList& selected, std::shared_ptr<const TFolderHandle> folder,
                            const std::string& folderPath, const std::function<TLocalDateTime()>& clock);

    // Copies source into the slot's folder by the copy command's rules and the run's options.
    // Every folder gets one log for the run's slot copies, named at its first copy and written
    // whole after each one. Logs of the run that are behind are written again first. A copy is
    // kept for undo, also when its log could not be written; that failure is returned in
    // LogFailure. A copy that fails raises as the copy command's.
    TSlotCopyResult CopyToSlot(int slot, const std::string& source, const std::function<TLocalDateTime()>& clock);

    // Puts source in the trash with trasher, records it in the run's log of the trash (one for
    // the run, in TrashLogFolder(), made when first needed) and keeps it for undo, which moves it
    // back to its place if it is unchanged and nothing has taken its name.
    TTrashResult Trash(const std::string& source, const TTrasher& trasher, const std::function<TLocalDateTime()>& clock);

    bool CanUndo() const { return !history_.Empty(); }
    // How many commands undo can take back, and the most recent (the window notes there where
    // the entries it moved stood in its lists).
    int UndoCount() const { return history_.Count(); }
    TCopyRecord& LastRecord() { return history_.Last(); }
    // Takes back the most recent copy command or slot copy (TCopyHistory::UndoLast), then writes
    // again the logs of the run that are behind.
    TUndoResult Undo(const std::function<TLocalDateTime()>& clock);

    // Writes again every log of the run whose last write failed; the first failure ("" when all
    // are whole now). The window calls it when it closes, too.
    std::string RetryLogs(const std::function<TLocalDateTime()>& clock);
    // The logs of the run that are behind, in the order they were made.
    std::vector<TLogBehind> LogsBehind() const;
    // The sources that killed moves left beside their copies, as the run's logs found them since
    // the last call (TCopyLog::Leftovers).
    std::vector<TLeftoverMove> TakeLeftoverMoves();

private:
    std::shared_ptr<TCopyLog> NewLog(std::shared_ptr<const TFolderHandle> folder, const std::string& folderPath);
    TCopyOptions RunOptions();

    std::array<std::string, kSlotCount> slots_;
    TCopyHistory history_;
    // Every log of the run, to be written again while it is behind.
    std::vector<std::shared_ptr<TCopyLog>> logs_;
    // What the target folders hold, for Options.SkipHeld.
    THeldFiles held_;
    // The run's slot logs by folder (device, inode) and the folder string they name it by.
    // A folder has one log for its copies and one for its moves.
    std::map<std::tuple<uint64_t, uint64_t, std::string, bool>, std::shared_ptr<TCopyLog>> slotLogs_;
    // The run's log of the trash.
    std::shared_ptr<TCopyLog> trashLog_;
};

}  // namespace tbx
