#include "app/Undo.h"

#include <cerrno>
#include <vector>

#include "platform/Exceptions.h"

namespace tbx {

int TUndoResult::Count(TUndoneState state) const {
    int n = 0;
    for (const TUndoneCopy& copy : Copies) n += copy.State == state ? 1 : 0;
    return n;
}

TUndoneState RemoveUnchangedCopy(const TFolderHandle& folder, const TCopyMade& copy, std::string& reason) {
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
    if (!folder.RemoveFile(copy.Name)) {
        reason = SystemErrorText(errno);
        return TUndoneState::NotRemoved;
    }
    return TUndoneState::Removed;
}

TUndoResult TCopyHistory::UndoLast(const std::function<TLocalDateTime()>& clock) {
    TUndoResult result;
    if (records_.empty()) return result;
    TCopyRecord record = std::move(records_.back());
    records_.pop_back();
    TCopyLog& log = *record.Log;
    result.FolderPath = log.FolderPath();
    result.SelectionBefore = std::move(record.SelectionBefore);
    result.Copies.resize(record.Copies.size());
    for (size_t i = record.Copies.size(); i-- > 0;) {
        TUndoneCopy& undone = result.Copies[i];
        undone.Source = record.Copies[i].Source;
        undone.Name = record.Copies[i].Name;
        undone.State = RemoveUnchangedCopy(log.Folder(), record.Copies[i], undone.Reason);
    }
    if (result.Count(TUndoneState::Removed) == 0) return result;
    for (size_t i = 0; i < record.Copies.size(); ++i)
        if (result.Copies[i].State == TUndoneState::Removed)
            log.Lines.Add(CopyLogUndoLine(record.Copies[i].Source, log.FolderPath(), record.Copies[i].Name));
    try {
        log.Write(clock);
    } catch (const Exception& e) {
        result.LogFailure = e.Message;
    }
    return result;
}

}  // namespace tbx
