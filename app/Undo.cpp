#include "app/Undo.h"

#include <cerrno>

#include "platform/Exceptions.h"

namespace tbx {

int TUndoResult::Count(TUndoneState state) const {
    int n = 0;
    for (const TUndoneCopy& copy : Copies) n += copy.State == state ? 1 : 0;
    return n;
}

TUndoneState RemoveUnchangedCopy(const TFolderHandle& folder, const TCopyMade& copy, std::string& reason) {
    TFileStamp now;
    if (!folder.Stat(copy.Name, now)) return TUndoneState::Gone;
    if (now != copy.Stamp) return TUndoneState::Changed;
    // The bytes are compared through the file itself, so a file put under the name meanwhile
    // cannot pass for it.
    TFileHandle written, source;
    TFileStamp opened;
    if (!written.OpenRegularInFolder(folder, copy.Name) || !written.Stat(opened) || opened != copy.Stamp)
        return TUndoneState::Changed;
    if (!source.OpenRegularForReading(copy.Source) || !SameBytes(source, written)) return TUndoneState::Changed;
    // Still the same file under the name at the moment it goes.
    if (!folder.Stat(copy.Name, now) || now != copy.Stamp) return TUndoneState::Changed;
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
