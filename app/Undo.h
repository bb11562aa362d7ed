#pragma once
// Taking copies back: the run's history of copy commands and slot copies, and the undo of the most
// recent one, which removes only copies that are still exactly what was written.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CopyFiles.h"
#include "platform/Classes.h"
#include "platform/FileSystem.h"

namespace tbx {

// One command as the history keeps it: the log its lines went to (which also holds the folder
// open), the copies it made, and for the copy command the selection as it was before.
struct TCopyRecord {
    std::shared_ptr<TCopyLog> Log;
    std::vector<TCopyMade> Copies;
    std::optional<TStringList> SelectionBefore;
};

// What became of one copy on undo. Only what was recorded when the copy was made counts: what
// became of its source since (moved, removed, changed) does not.
enum class TUndoneState {
    Removed,     // it was the file written, with the bytes written: removed
    Changed,     // the file written, but its bytes changed since: kept
    Replaced,    // another file (or a folder, a link) has taken its name: kept
    Gone,        // nothing of its name is there any more
    NotRemoved,  // the system refused to read or remove it (Reason says why): kept
};

struct TUndoneCopy {
    // The file that was copied, as the command was given it.
    std::string Source;
    std::string Name;
    TUndoneState State = TUndoneState::Gone;
    std::string Reason;
};

struct TUndoResult {
    // The folder string of the command's target, ending in '/'.
    std::string FolderPath;
    // Every copy of the command, in the order they were made.
    std::vector<TUndoneCopy> Copies;
    // The selection to put back (the copy command's), none for a slot copy.
    std::optional<TStringList> SelectionBefore;
    // The log's failure, when the lines of the undo could not be written: its message.
    std::string LogFailure;

    int Count(TUndoneState state) const;
};

// Removes the copy made in folder when it is still the file that was written (the same device and
// inode as just after the copy) and still holds the bytes written (their digest).
TUndoneState RemoveUnchangedCopy(const TFolderHandle& folder, const TCopyMade& copy, std::string& reason);

class TCopyHistory {
public:
    void Push(TCopyRecord record) { records_.push_back(std::move(record)); }
    bool Empty() const { return records_.empty(); }
    int Count() const { return static_cast<int>(records_.size()); }

    // Takes back the most recent command: every copy it made that is unchanged is removed, last
    // first; each removal gets its line in the command's log, which is written whole again (a
    // failure to write it is told in LogFailure; the removals stand). The record leaves the
    // history, so the next call takes back the command before. Nothing happens when the history
    // is empty.
    TUndoResult UndoLast(const std::function<TLocalDateTime()>& clock);

private:
    std::vector<TCopyRecord> records_;
};

}  // namespace tbx
