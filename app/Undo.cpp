#include "app/Undo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/Exceptions.h"

namespace tbx {

int TUndoResult::Count(TUndoneState state) const {
    int n = 0;
    for (const TUndoneCopy& copy : Copies) n += copy.State == state ? 1 : 0;
    return n;
}

namespace {

// Whether the file of copy in folder is still the one written or moved there, with its bytes:
// nothing when it is, otherwise what it is.
std::optional<TUndoneState> Unchanged(const TFolderHandle& folder, const TCopyMade& copy, std::string& reason) {
    const auto sameFile = [&copy](const TFileStamp& s) {
        return s.Regular && s.Device == copy.Stamp.Device && s.Inode == copy.Stamp.Inode;
    };
    TFileStamp named;
    if (!folder.Stat(copy.Name, named)) return TUndoneState::Gone;
    if (!sameFile(named)) return TUndoneState::Replaced;
    // The bytes are read through the file itself, so a file put under the name meanwhile cannot
    // pass for it.
    TFileHandle written;
    if (!written.OpenRegularInFolder(folder, copy.Name)) {
        if (written.LastError() == ENOENT) return TUndoneState::Gone;
        if (written.LastError() == ELOOP || written.LastError() == EISDIR || written.NotRegular()) return TUndoneState::Replaced;
        reason = SystemErrorText(written.LastError());
        return TUndoneState::NotRemoved;
    }
    TFileStamp opened, after;
    if (!written.Stat(opened)) {
        reason = SystemErrorText(errno);
        return TUndoneState::NotRemoved;
    }
    if (!sameFile(opened)) return TUndoneState::Replaced;
    if (opened.Size != copy.Stamp.Size) return TUndoneState::Changed;
    TContentHasher hasher;
    std::vector<uint8_t> buffer(64 * 1024);
    for (int64_t got; (got = written.Read(buffer.data(), static_cast<int64_t>(buffer.size()))) != 0;) {
        if (got < 0) {
            reason = SystemErrorText(written.LastError());
            return TUndoneState::NotRemoved;
        }
        hasher.Update(buffer.data(), static_cast<size_t>(got));
    }
    // Written to while it was read: not the bytes that were hashed.
    if (!written.Stat(after) || after != opened || hasher.Final() != copy.Digest) return TUndoneState::Changed;
    // Still the same file, unchanged, under the name at the moment it goes.
    if (!folder.Stat(copy.Name, named) || named != opened) return TUndoneState::Changed;
    return std::nullopt;
}

}  // namespace

TUndoneState RemoveUnchangedCopy(const TFolderHandle& folder, const TCopyMade& copy, std::string& reason) {
    if (const auto state = Unchanged(folder, copy, reason)) return *state;
    if (!folder.RemoveFile(copy.Name)) {
        reason = SystemErrorText(errno);
        return TUndoneState::NotRemoved;
    }
    return TUndoneState::Removed;
}

TUndoneState MoveBackUnchanged(const TFolderHandle& folder, const TCopyMade& copy, std::string& reason) {
    if (const auto state = Unchanged(folder, copy, reason)) return *state;
    const size_t slash = copy.Source.rfind('/');
    TFolderHandle place;
    if (slash == std::string::npos || !place.Open(copy.Source.substr(0, slash + 1))) {
        reason = SystemErrorText(slash == std::string::npos ? ENOENT : place.LastError());
        return TUndoneState::NotRemoved;
    }
    const TCopyResult back = MoveFileInto(folder, copy.Name, place, copy.Source.substr(slash + 1), false);
    switch (back.Outcome) {
        case TCopyOutcome::Done: return TUndoneState::MovedBack;
        case TCopyOutcome::NameTaken: return TUndoneState::PlaceTaken;
        case TCopyOutcome::Failed: break;
    }
    reason = back.Reason;
    return TUndoneState::NotRemoved;
}

TUndoResult TCopyHistory::UndoLast(const std::function<TLocalDateTime()>& clock) {
    TUndoResult result;
    if (records_.empty()) return result;
    TCopyRecord record = std::move(records_.back());
    records_.pop_back();
    // A file put in the trash while its log could not be made has no log.
    const TFolderHandle& folder = record.Folder ? *record.Folder : record.Log->Folder();
    const std::string& folderPath = record.Folder ? record.FolderPath : record.Log->FolderPath();
    result.FolderPath = folderPath;
    result.Trash = record.Trash;
    result.SelectionBefore = std::move(record.SelectionBefore);
    result.Copies.resize(record.Copies.size());
    for (size_t i = record.Copies.size(); i-- > 0;) {
        const TCopyMade& made = record.Copies[i];
        TUndoneCopy& undone = result.Copies[i];
        undone.Source = made.Source;
        undone.Moved = made.Moved;
        undone.Name = made.Name;
        undone.State = made.Moved ? MoveBackUnchanged(folder, made, undone.Reason) : RemoveUnchangedCopy(folder, made, undone.Reason);
        // The trash's note of where the file came from goes with it.
        if (record.Trash && undone.State == TUndoneState::MovedBack && folderPath.ends_with("/files/")) {
            const std::string info = folderPath.substr(0, folderPath.size() - 6) + "info/" + made.Name + ".trashinfo";
            ::unlink(info.c_str());
        }
    }
    // Only what was moved back goes back into the lists.
    for (TListPlaces& places : record.Places) {
        const bool back = std::any_of(result.Copies.begin(), result.Copies.end(), [&](const TUndoneCopy& c) {
            return c.State == TUndoneState::MovedBack && c.Source == places.Entry;
        });
        if (back) result.Places.push_back(std::move(places));
    }
    if (result.Count(TUndoneState::Removed) + result.Count(TUndoneState::MovedBack) == 0 || !record.Log) return result;
    TCopyLog& log = *record.Log;
    for (size_t i = 0; i < record.Copies.size(); ++i) {
        const TCopyMade& made = record.Copies[i];
        if (result.Copies[i].State == TUndoneState::Removed)
            log.Lines.Add(CopyLogUndoLine(made.Source, folderPath, made.Name));
        else if (result.Copies[i].State == TUndoneState::MovedBack)
            log.Lines.Add(CopyLogMoveBackLine(made.Source, folderPath, made.Name));
    }
    try {
        log.Write(clock);
    } catch (const Exception& e) {
        result.LogFailure = e.Message;
    }
    return result;
}

}  // namespace tbx
