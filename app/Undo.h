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

// Where an entry stood in the window's lists before a move or the trash took it out of them:
// its positions in each list, in ascending order (none when it was not there).
struct TListPlaces {
    std::string Entry;
    std::vector<int> All, Animated, Selected;
};

// One command as the history keeps it: the log its lines went to (which also holds the folder
// open), the copies it made, and for the copy command the selection as it was before. Files put
// in the trash lie in Folder (the trash's folder of files, FolderPath) instead of the log's.
struct TCopyRecord {
    std::shared_ptr<TCopyLog> Log;
    std::vector<TCopyMade> Copies;
    std::optional<TStringList> SelectionBefore;
    std::shared_ptr<const TFolderHandle> Folder;
    std::string FolderPath;
    bool Trash = false;
    // The entries moved out of the window's lists, for undo to put back.
    std::vector<TListPlaces> Places;
};

// What became of one copy on undo. Only what was recorded when the copy was made counts: what
// became of its source since (moved, removed, changed) does not.
enum class TUndoneState {
    Removed,     // it was the file written, with the bytes written: removed
    Changed,     // the file written, but its bytes changed since: kept
    Replaced,    // another file (or a folder, a link) has taken its name: kept
    Gone,        // nothing of its name is there any more
    NotRemoved,  // the system refused to read or remove it (Reason says why): kept
    MovedBack,   // a file moved (or put in the trash), unchanged: moved back to its place
    PlaceTaken,  // a file moved, unchanged, but an entry of its name has appeared at its place: kept
};

struct TUndoneCopy {
    std::string Source;
    bool Moved = false;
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
    // The command put files in the trash.
    bool Trash = false;
    // The entries the command took out of the window's lists.
    std::vector<TListPlaces> Places;

    int Count(TUndoneState state) const;
};

// Removes the copy made in folder when it is still the file that was written (the same device and
// inode as just after the copy) and still holds the bytes written (their digest).
TUndoneState RemoveUnchangedCopy(const TFolderHandle& folder, const TCopyMade& copy, std::string& reason);

// Moves the file moved into folder back to where it came from (copy.Source) when it is still the
// file moved there, unchanged (the check of RemoveUnchangedCopy); never replacing what has taken
// its place (PlaceTaken then). Across file systems it goes back as MoveFileInto moves it.
TUndoneState MoveBackUnchanged(const TFolderHandle& folder, const TCopyMade& copy, std::string& reason);

class TCopyHistory {
public:
    void Push(TCopyRecord record) { records_.push_back(std::move(record)); }
    bool Empty() const { return records_.empty(); }
    int Count() const { return static_cast<int>(records_.size()); }
    // The most recent record; the history must not be empty.
    TCopyRecord& Last() { return records_.back(); }

    // Takes back the most recent command: every copy it made that is unchanged is removed, and
    // every file it moved that is unchanged is moved back, last first; each removal gets its line in the command's log, which is written whole again (a
    // failure to write it is told in LogFailure; the removals stand). The record leaves the
    // history, so the next call takes back the command before. Nothing happens when the history
    // is empty.
    TUndoResult UndoLast(const std::function<TLocalDateTime()>& clock);

private:
    std::vector<TCopyRecord> records_;
};

}  // namespace tbx
