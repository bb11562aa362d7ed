#include "app/CopyFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/Sorter.h"
#include "platform/Exceptions.h"

namespace tbx {
namespace {

// A log field that would not survive splitting at semicolons and lines is quoted as CSV does.
std::string CsvField(const std::string& field) {
    if (field.find_first_of(";\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The length of the valid UTF-8 sequence at the start of s (1 to 4), or 0 when its first byte
// begins none: overlong forms, surrogates and code points past U+10FFFF are not valid.
size_t Utf8SequenceLength(std::string_view s) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto continuation = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return i < s.size() && byte(i) >= low && byte(i) <= high;
    };
    const unsigned b = byte(0);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return continuation(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned low = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = b == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned low = b == 0xF0 ? 0x90 : 0x80;
        const unsigned high = b == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string Escaped(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

TCopyResult Failure(const std::string& name, int error, std::string reason = {}) {
    if (reason.empty() && error != 0) reason = SystemErrorText(error);
    return {name, TCopyOutcome::Failed, error, std::move(reason), {}};
}

// The name (or, counting on, its numbered forms) that no entry holds; counter -1 stands for the
// plain name and moves on past the name returned.
std::string FreeName(const std::string& name, int& counter, const TEntryExists& exists) {
    for (;;) {
        std::string candidate = counter < 0 ? name : NumberedName(name, counter);
        ++counter;
        if (!exists(candidate)) return candidate;
    }
}

// The name a log of base would take now, for the messages of a log that could not be written.
std::string FreeNameOf(const std::string& base, const TFolderHandle& folder) {
    int counter = -1;
    return FreeName(base, counter, [&folder](const std::string& n) { return folder.HasEntry(n); });
}

// Every byte of in, in blocks, to out (and to hasher, when given); false with the error number
// when a read or write failed.
bool CopyBlocks(TFileHandle& in, TFileHandle& out, int& error, TContentHasher* hasher = nullptr) {
    std::array<uint8_t, kCopyBlockSize> buffer;
    for (;;) {
        const int64_t got = in.Read(buffer.data(), kCopyBlockSize);
        if (got < 0) {
            error = in.LastError();
            return false;
        }
        if (got == 0) return true;
        if (hasher) hasher->Update(buffer.data(), static_cast<size_t>(got));
        // A short write is a full disk (or a size limit): the copy is incomplete, not done.
        if (out.Write(buffer.data(), got) != got) {
            error = out.LastError() != 0 ? out.LastError() : ENOSPC;
            return false;
        }
    }
}

// Names the unnamed file out under candidate, or under next() while an entry holds the name
// (next() answering "" gives up with NameTaken), and closes it. closing tells whether a failure
// came when closing, after which the name is removed again.
TCopyResult NameAndClose(TFileHandle& out, const TFolderHandle& folder, std::string candidate,
                         const std::function<std::string()>& next, bool& closing) {
    closing = false;
    for (;;) {
        switch (out.Publish(candidate)) {
            case TCreateResult::Created:
                if (!out.Close()) {
                    closing = true;
                    const int error = out.LastError();
                    folder.RemoveFile(candidate);
                    return Failure(candidate, error);
                }
                return {candidate, TCopyOutcome::Done, 0, {}, {}};
            case TCreateResult::Exists: {
                std::string following = next();
                if (following.empty()) return {candidate, TCopyOutcome::NameTaken, EEXIST, {}, {}};
                candidate = std::move(following);
                break;
            }
            case TCreateResult::Failed: return Failure(candidate, out.LastError());
        }
    }
}

// Renames from (in fromDir) to to (in toDir) without ever replacing an entry: 0 or the error
// number, EEXIST when to is taken, EXDEV when the two lie on different file systems or the file
// system can neither rename without replacing nor give a second name (the caller copies then).
int RenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
    // A file system without that kind of rename: a second name, then the first one goes.
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) {
        const int linkError = errno;
        return linkError == EPERM || linkError == EOPNOTSUPP || linkError == EMLINK ? EXDEV : linkError;
    }
    if (::unlinkat(fromDir, from.c_str(), 0) != 0) {
        const int unlinkError = errno;
        ::unlinkat(toDir, to.c_str(), 0);
        return unlinkError;
    }
    return 0;
}

// The moved file as it now is in folder: its stamp and digest (a zero digest, which undo never
// takes for it, when it cannot be read).
void TakeStamp(const TFolderHandle& folder, TCopyResult& result) {
    int error = 0;
    if (!StampAndDigest(folder, result.Name, result.Stamp, result.Digest, error)) folder.Stat(result.Name, result.Stamp);
}

// The process number in a hidden name of ours, .tobrenix-<pid>-<hex> followed by one of the
// suffixes; 0 for any other name.
int LeftoverProcess(const std::string& name, std::initializer_list<std::string_view> suffixes) {
    constexpr std::string_view prefix = ".tobrenix-";
    if (!name.starts_with(prefix) ||
        std::none_of(suffixes.begin(), suffixes.end(), [&](std::string_view s) { return name.ends_with(s); }))
        return 0;
    const std::string middle = name.substr(prefix.size(), name.rfind('.') - prefix.size());
    const size_t dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size() || dash > 9) return 0;
    if (!std::all_of(middle.begin(), middle.begin() + static_cast<long>(dash), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    if (!std::all_of(middle.begin() + static_cast<long>(dash) + 1, middle.end(), IsHexDigit)) return 0;
    return std::atoi(middle.substr(0, dash).c_str());
}

constexpr std::string_view kMoveRecordTag = "tobrenix-move";

std::string DigestHex(const TContentDigest& digest) {
    std::string hex;
    for (const uint8_t byte : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// The record of a move across file systems in its target folder: the source's path, the name
// the copy takes and the digest of its bytes, fields ended by NUL, which no path holds. It is
// there, durable, before the copy has a name, and goes when the move is done or failed; only a
// process killed in between leaves it.
class TMoveRecord {
public:
    TMoveRecord(const TFolderHandle& folder, std::string source, const TContentDigest& digest)
        : folder_(folder), source_(std::move(source)), digest_(digest) {}
    ~TMoveRecord() { Remove(); }
    TMoveRecord(const TMoveRecord&) = delete;
    TMoveRecord& operator=(const TMoveRecord&) = delete;

    // Records that the copy is to take copyName (again for each name tried). A record that
    // cannot be written does not stop the move.
    void Write(const std::string& copyName) {
        if (source_.empty()) return;
        std::string text(kMoveRecordTag);
        for (const std::string& field : {source_, copyName, DigestHex(digest_)}) text += '\0' + field;
        text += '\0';
        TFileHandle out;
        if (!out.CreateUnnamed(folder_)) return;
        const auto size = static_cast<int64_t>(text.size());
        if (out.Write(text.data(), size) != size || !out.Sync()) return;
        if (!name_.empty()) {
            if (out.NameTemporarily() && out.PublishOver(name_)) out.Close();
            return;
        }
        static std::atomic<unsigned> counter{0};
        for (int tries = 0; tries < 100; ++tries) {
            char name[64];
            std::snprintf(name, sizeof name, ".tobrenix-%d-%x.move", static_cast<int>(::getpid()), counter++);
            const TCreateResult made = out.Publish(name);
            if (made == TCreateResult::Failed) return;
            if (made == TCreateResult::Created) {
                name_ = name;
                out.Close();
                folder_.Sync();
                return;
            }
        }
    }
    void Remove() {
        if (!name_.empty()) folder_.RemoveFile(name_);
        name_.clear();
    }

private:
    const TFolderHandle& folder_;
    std::string source_;
    TContentDigest digest_;
    std::string name_;
};

// The path of fromName in from as the system knows the folder; "" when it cannot tell.
std::string SourcePath(const TFolderHandle& from, const std::string& fromName) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(from.Fd());
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path) || path[0] != '/') return {};
    std::string folder(path, static_cast<size_t>(length));
    if (!folder.ends_with('/')) folder += '/';
    return folder + fromName;
}

// The move across file systems: copied whole, durable, named, compared, and the source removed.
TCopyResult MoveAcross(const TFolderHandle& from, const std::string& fromName, const TFileStamp& source,
                       const TFolderHandle& folder, const std::string& candidate,
                       const std::function<std::string()>& next, const TMoveStepHook& step) {
    const auto at = [&step](TMoveStep reached) {
        if (step) step(reached);
    };
    TFileHandle in;
    if (!in.OpenRegularInFolder(from, fromName))
        return Failure(candidate, in.LastError(), in.NotRegular() || in.LastError() == ELOOP ? "Not a regular file" : "");
    TFileStamp opened;
    if (!in.Stat(opened)) return Failure(candidate, errno);
    // Until it is whole and durable the copy has no name.
    TFileHandle out;
    if (!out.CreateUnnamed(folder)) return Failure(candidate, out.LastError());
    int error = 0;
    TContentHasher hasher;
    if (!CopyBlocks(in, out, error, &hasher)) return Failure(candidate, error);
    at(TMoveStep::Copied);
    if (!out.Sync()) return Failure(candidate, out.LastError());
    TFileStamp stamp;
    if (!out.Stat(stamp)) return Failure(candidate, errno);
    const TContentDigest digest = hasher.Final();
    // Should the program be killed once the copy has its name, the next log here says that the
    // source is left beside it.
    TMoveRecord record(folder, SourcePath(from, fromName), digest);
    record.Write(candidate);
    at(TMoveStep::Synced);
    const std::function<std::string()> recordedNext = [&]() {
        std::string following = next();
        if (!following.empty()) record.Write(following);
        return following;
    };
    bool closing = false;
    TCopyResult result = NameAndClose(out, folder, candidate, recordedNext, closing);
    if (result.Outcome != TCopyOutcome::Done) return result;
    result.Stamp = stamp;
    result.Digest = digest;
    // From here the copy is whole under its name; a failure takes it away again, so the source
    // alone stays, as before the move.
    const auto withdraw = [&](int failure, std::string reason) {
        folder.RemoveFile(result.Name);
        return Failure(result.Name, failure, std::move(reason));
    };
    if (!folder.Sync()) return withdraw(errno, "");
    at(TMoveStep::Named);
    // The copy as named against the source as it is now, which must be the file copied.
    TFileHandle copy, again;
    if (!copy.OpenRegularInFolder(folder, result.Name)) return withdraw(copy.LastError(), "");
    if (!again.OpenRegularInFolder(from, fromName)) return withdraw(again.LastError(), "");
    TFileStamp now;
    if (!again.Stat(now) || now != opened || !SameBytes(copy, again))
        return withdraw(0, "The file changed while it was moved");
    at(TMoveStep::Compared);
    // Only the file copied goes: the name must still lead to it.
    TFileStamp named;
    if (!from.Stat(fromName, named) || named.Device != source.Device || named.Inode != source.Inode)
        return withdraw(0, "The file changed while it was moved");
    if (!from.RemoveFile(fromName)) return withdraw(errno, "");
    from.Sync();
    at(TMoveStep::SourceRemoved);
    record.Remove();
    return result;
}

}  // namespace

bool StampAndDigest(const TFolderHandle& folder, const std::string& name, TFileStamp& stamp, TContentDigest& digest,
                    int& error) {
    TFileHandle in;
    if (!in.OpenRegularInFolder(folder, name)) {
        error = in.LastError();
        return false;
    }
    TFileStamp before, after;
    if (!in.Stat(before)) {
        error = errno;
        return false;
    }
    TContentHasher hasher;
    std::vector<uint8_t> buffer(64 * 1024);
    for (int64_t got; (got = in.Read(buffer.data(), static_cast<int64_t>(buffer.size()))) != 0;) {
        if (got < 0) {
            error = in.LastError();
            return false;
        }
        hasher.Update(buffer.data(), static_cast<size_t>(got));
    }
    if (!in.Stat(after) || after != before) {
        error = EAGAIN;
        return false;
    }
    stamp = before;
    digest = hasher.Final();
    return true;
}

TCopyResult MoveFileInto(const TFolderHandle& from, const std::string& fromName, const TFolderHandle& folder,
                         const std::string& name, bool numbered, const TMoveStepHook& step) {
    int counter = -1;
    const TEntryExists held = [&folder](const std::string& n) { return folder.HasEntry(n); };
    const std::function<std::string()> next = [&]() -> std::string {
        if (!numbered) return counter++ < 0 && !held(name) ? name : std::string();
        return FreeName(name, counter, held);
    };
    std::string candidate = next();
    if (candidate.empty()) return {name, TCopyOutcome::NameTaken, EEXIST, {}, {}};
    // The file itself moves, never a link to it.
    TFileStamp source;
    if (!from.Stat(fromName, source)) return Failure(candidate, errno);
    if (!source.Regular) return Failure(candidate, 0, "Not a regular file");
    for (;;) {
        const int error = RenameNoReplace(from.Fd(), fromName, folder.Fd(), candidate);
        if (error == EEXIST) {
            std::string following = next();
            if (following.empty()) return {candidate, TCopyOutcome::NameTaken, EEXIST, {}, {}};
            candidate = std::move(following);
            continue;
        }
        if (error == EXDEV) break;
        if (error != 0) return Failure(candidate, error);
        // The new name is kept after a crash before the old one is missed.
        folder.Sync();
        from.Sync();
        TCopyResult result{candidate, TCopyOutcome::Done, 0, {}, {}};
        TakeStamp(folder, result);
        return result;
    }
    return MoveAcross(from, fromName, source, folder, candidate, next, step);
}

TCopyResult MoveFileInto(const std::string& source, const TFolderHandle& folder, const std::string& name,
                         const TMoveStepHook& step) {
    const size_t slash = source.rfind('/');
    const std::string sourceName = slash == std::string::npos ? source : source.substr(slash + 1);
    TFolderHandle from;
    if (!from.Open(slash == std::string::npos ? std::string(".") : source.substr(0, slash + 1)))
        return Failure(FreeNameOf(name, folder), from.LastError());
    return MoveFileInto(from, sourceName, folder, name, true, step);
}

std::string EntryFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NumberedName(const std::string& name, int counter) {
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string number = std::to_string(counter);
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    return base + number + extension;
}

TCopyResult CopyFileBlocks(const std::string& source, const TFolderHandle& folder, const std::string& name,
                           const TEntryExists& exists) {
    const TEntryExists held = exists ? exists : [&folder](const std::string& n) { return folder.HasEntry(n); };
    int counter = -1;
    const std::function<std::string()> next = [&] { return FreeName(name, counter, held); };
    const std::string candidate = next();

    // The source is opened first, so that a source that cannot be read costs nothing.
    TFileHandle in;
    if (!in.OpenRegularForReading(source))
        return Failure(candidate, in.LastError(), in.NotRegular() ? "Not a regular file" : "");
    // Until it is whole the copy has no name: a failure or a killed program leaves nothing behind.
    TFileHandle out;
    if (!out.CreateUnnamed(folder)) return Failure(candidate, out.LastError());
    int error = 0;
    // The digest of what was written is what undo later knows the copy by.
    TContentHasher hasher;
    if (!CopyBlocks(in, out, error, &hasher)) return Failure(candidate, error);
    // Naming and closing leave the size and the time as the last write set them.
    TFileStamp stamp;
    if (!out.Stat(stamp)) return Failure(candidate, errno);
    bool closing = false;
    TCopyResult result = NameAndClose(out, folder, candidate, next, closing);
    result.Stamp = stamp;
    result.Digest = hasher.Final();
    return result;
}

bool CanCreateFiles(const TFolderHandle& folder, int& error) {
    // Dropped unnamed when it goes out of scope.
    TFileHandle probe;
    if (probe.CreateUnnamed(folder)) return true;
    error = probe.LastError();
    return false;
}

TCopyOutcome CopyFileBlocks(const std::string& source, const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    TFolderHandle folder;
    if (!folder.Open(slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1)))
        return TCopyOutcome::Failed;
    TFileHandle in;
    if (!in.OpenRegularForReading(source)) return TCopyOutcome::Failed;
    if (folder.HasEntry(name)) return TCopyOutcome::NameTaken;
    TFileHandle out;
    if (!out.CreateUnnamed(folder)) return TCopyOutcome::Failed;
    int error = 0;
    if (!CopyBlocks(in, out, error)) return TCopyOutcome::Failed;
    bool closing = false;
    return NameAndClose(out, folder, name, [] { return std::string(); }, closing).Outcome;
}

std::string LogText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = Utf8SequenceLength(bytes.substr(i));
        if (length == 0) {
            text += Escaped(static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        // A backslash that would read as the start of an escape is escaped itself.
        if (bytes[i] == '\\' && i + 3 < bytes.size() && bytes[i + 1] == 'x' && IsHexDigit(bytes[i + 2]) &&
            IsHexDigit(bytes[i + 3])) {
            text += Escaped('\\');
        } else {
            text.append(bytes.substr(i, length));
        }
        i += length;
    }
    return text;
}

std::string CopyLogLine(const std::string& source, const std::string& folder, const std::string& name) {
    std::string target = " --> ";  // (GCC 12 warns falsely on " --> " + ...)
    target += LogText(folder + name);
    return CsvField(LogText(source)) + ";" + CsvField(target);
}

std::string CopyLogFailureLine(const std::string& source, const std::string& message) {
    std::string failure = " ";
    failure += LogText(message);
    return CsvField(LogText(source)) + ";" + CsvField(failure);
}

std::string CopyLogHeldLine(const std::string& source, const std::string& folder, const std::string& holder) {
    std::string held = " Már megvan: ";
    held += LogText(folder + holder);
    return CsvField(LogText(source)) + ";" + CsvField(held);
}

std::string CopyLogUndoLine(const std::string& source, const std::string& folder, const std::string& name) {
    std::string undone = " Visszavonva, törölve: ";
    undone += LogText(folder + name);
    return CsvField(LogText(source)) + ";" + CsvField(undone);
}

std::string CopyLogMoveBackLine(const std::string& source, const std::string& folder, const std::string& name) {
    std::string back = " Visszavonva, visszahelyezve innen: ";
    back += LogText(folder + name);
    return CsvField(LogText(source)) + ";" + CsvField(back);
}

std::string CopyLogCreditLine() {
    return "Tobrenix - A Tobrenix fejlesztői - fejlesztok@tobrenix.example ; Verzió:1.0.0.0 ";
}

std::string MakeLogFileName(const TLocalDateTime& now) {
    char name[64];
    std::snprintf(name, sizeof name, "%d%02d%02d_%02d%02d%02d_log.csv", now.Year, now.Month, now.Day, now.Hour,
                  now.Minute, now.Second);
    return name;
}

namespace {

[[noreturn]] void CannotCreate(const std::string& path, int error) {
    throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(error));
}

[[noreturn]] void CannotWrite(const std::string& path, int error) {
    throw EWriteError("Cannot write file \"" + path + "\". " + SystemErrorText(error));
}

// Writes text whole into out, a file of folder that has no name yet, and takes its stamp.
void WriteWhole(TFileHandle& out, const std::string& text, const std::string& path, TFileStamp& stamp) {
    const auto size = static_cast<int64_t>(text.size());
    if (out.Write(text.data(), size) != size) CannotWrite(path, out.LastError() != 0 ? out.LastError() : ENOSPC);
    if (!out.Stat(stamp)) CannotWrite(path, errno);
}

// Names out, written whole, under the first name of base's free names (base itself, then its
// numbered forms) that no entry holds, and closes it. Returns the name.
std::string PublishLog(TFileHandle& out, const TFolderHandle& folder, const std::string& folderPath,
                       const std::string& base) {
    int counter = -1;
    const TEntryExists held = [&folder](const std::string& n) { return folder.HasEntry(n); };
    const std::function<std::string()> next = [&] { return FreeName(base, counter, held); };
    bool closing = false;
    const TCopyResult log = NameAndClose(out, folder, next(), next, closing);
    if (log.Outcome != TCopyOutcome::Done) {
        if (closing) CannotWrite(folderPath + log.Name, log.Error);
        CannotCreate(folderPath + log.Name, log.Error);
    }
    return log.Name;
}

// A new log under base or its first free numbered name, written whole before it is named, as a
// copy is: a log that cannot be completed leaves nothing.
std::string WriteNewLog(const TFolderHandle& folder, const std::string& folderPath, const std::string& text,
                        const std::string& base, TFileStamp& stamp) {
    const std::string path = folderPath + FreeNameOf(base, folder);
    TFileHandle out;
    if (!out.CreateUnnamed(folder)) CannotCreate(path, out.LastError());
    WriteWhole(out, text, path, stamp);
    return PublishLog(out, folder, folderPath, base);
}

}  // namespace

std::string WriteCopyLog(const TFolderHandle& folder, const std::string& folderPath, const TStringList& lines,
                         const TLocalDateTime& now) {
    TFileStamp stamp;
    return WriteNewLog(folder, folderPath, lines.Text(), MakeLogFileName(now), stamp);
}

bool IsCopyLogText(const std::string& text) {
    const std::string close = ";\r\n" + CopyLogCreditLine() + "\r\n";
    if (!text.ends_with("\r\n")) return false;
    return text.starts_with(close) || text.find("\r\n" + close) != std::string::npos;
}

namespace {

// Whether the process still runs (and so may be in the middle of a rewrite of its own).
bool ProcessRuns(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

int RemoveLeftoverLogs(const TFolderHandle& folder) {
    // Logs are small; a larger file of the name is none of ours.
    constexpr int64_t kLargestLog = 64 << 20;
    std::vector<std::string> names;
    if (!folder.Names(names)) return 0;
    int removed = 0;
    for (const std::string& name : names) {
        const int pid = LeftoverProcess(name, {".tmp", ".part"});
        if (pid == 0 || (pid != ::getpid() && ProcessRuns(pid))) continue;
        TFileStamp stamp;
        if (!folder.Stat(name, stamp) || !stamp.Regular || stamp.Size > kLargestLog) continue;
        TFileHandle in;
        if (!in.OpenRegularInFolder(folder, name)) continue;
        std::string text(static_cast<size_t>(stamp.Size) + 1, '\0');
        const int64_t got = in.Read(text.data(), static_cast<int64_t>(text.size()));
        if (got != stamp.Size) continue;
        text.resize(static_cast<size_t>(got));
        // Only when it is still the file read.
        TFileStamp now;
        if (IsCopyLogText(text) && folder.Stat(name, now) && now == stamp && folder.RemoveFile(name)) ++removed;
    }
    return removed;
}

std::string CopyLogLeftoverLine(const std::string& source, const std::string& copy) {
    std::string left = " ";
    left += kLogLeftoverSource;
    left += " ";
    left += LogText(copy);
    return CsvField(LogText(source)) + ";" + CsvField(left);
}

std::vector<TLeftoverMove> TakeLeftoverMoves(const TFolderHandle& folder, const std::string& folderPath) {
    constexpr int64_t kLargestRecord = 64 * 1024;
    std::vector<TLeftoverMove> left;
    std::vector<std::string> names;
    if (!folder.Names(names)) return left;
    for (const std::string& name : names) {
        const int pid = LeftoverProcess(name, {".move"});
        if (pid == 0 || (pid != ::getpid() && ProcessRuns(pid))) continue;
        TFileStamp stamp;
        if (!folder.Stat(name, stamp) || !stamp.Regular || stamp.Size > kLargestRecord) continue;
        TFileHandle in;
        if (!in.OpenRegularInFolder(folder, name)) continue;
        std::string text(static_cast<size_t>(stamp.Size) + 1, '\0');
        const int64_t got = in.Read(text.data(), static_cast<int64_t>(text.size()));
        if (got != stamp.Size || got == 0 || text[static_cast<size_t>(got) - 1] != '\0') continue;
        std::vector<std::string> fields;
        for (size_t at = 0; at < static_cast<size_t>(got);) {
            const size_t end = text.find('\0', at);
            fields.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        if (fields.size() != 4 || fields[0] != kMoveRecordTag || !fields[1].starts_with('/') || fields[2].empty() ||
            fields[2].find('/') != std::string::npos || fields[3].size() != 64 ||
            !std::all_of(fields[3].begin(), fields[3].end(), IsHexDigit))
            continue;
        // Only when it is still the record read.
        TFileStamp now;
        if (!folder.Stat(name, now) || now != stamp) continue;
        struct stat source {};
        TFileStamp copyStamp;
        TContentDigest copyDigest {};
        int error = 0;
        if (::lstat(fields[1].c_str(), &source) == 0 && S_ISREG(source.st_mode) &&
            StampAndDigest(folder, fields[2], copyStamp, copyDigest, error) && DigestHex(copyDigest) == fields[3])
            left.push_back({fields[1], folderPath + fields[2]});
        folder.RemoveFile(name);
    }
    return left;
}

TCopyLog::TCopyLog(std::shared_ptr<const TFolderHandle> folder, std::string folderPath)
    : folder_(std::move(folder)), folderPath_(std::move(folderPath)) {}

void TCopyLog::AddCopy(const std::string& source, const std::string& name, const std::string& folderPath) {
    const std::string& folder = folderPath.empty() ? folderPath_ : folderPath;
    copies_.emplace_back(Lines.Count(), folder + name);
    Lines.Add(CopyLogLine(source, folder, name));
}

std::vector<std::string> TCopyLog::CopiesNotOnDisk() const {
    std::vector<std::string> paths;
    for (const auto& [line, path] : copies_)
        if (line >= linesOnDisk_) paths.push_back(path);
    return paths;
}

std::string TCopyLog::Text() const {
    TStringList all = Lines;
    all.Add(";");
    all.Add(CopyLogCreditLine());
    if (!Note.empty()) all.Add(Note);
    all.AddStrings(Tail);
    return all.Text();
}

bool TCopyLog::StillOwnVersion() const {
    // A file put under the name after the log was removed may have its inode number and even
    // its time, not its bytes.
    TFileStamp now;
    if (!folder_->Stat(name_, now) || now != written_) return false;
    TFileHandle in;
    if (!in.OpenRegularInFolder(*folder_, name_)) return false;
    std::string text(writtenText_.size() + 1, '\0');
    const int64_t got = in.Read(text.data(), static_cast<int64_t>(text.size()));
    return got == static_cast<int64_t>(writtenText_.size()) && text.compare(0, writtenText_.size(), writtenText_) == 0;
}

void TCopyLog::Write(const std::function<TLocalDateTime()>& clock) {
    const int lines = Lines.Count();
    if (!tried_) {
        tried_ = true;
        // Named after the time of its first events, also when that write fails and a later one
        // succeeds.
        base_ = MakeLogFileName(clock());
        RemoveLeftoverLogs(*folder_);
        for (TLeftoverMove& move : TakeLeftoverMoves(*folder_, folderPath_)) {
            Tail.Add(CopyLogLeftoverLine(move.Source, move.Copy));
            Leftovers.push_back(std::move(move));
        }
    }
    std::string text = Text();
    try {
        WriteVersion(text);
    } catch (const Exception& e) {
        lastFailure_ = e.Message;
        throw;
    }
    lastFailure_.clear();
    linesOnDisk_ = lines;
    writtenText_ = std::move(text);
}

void TCopyLog::WriteVersion(const std::string& text) {
    if (name_.empty()) {
        name_ = WriteNewLog(*folder_, folderPath_, text, base_, written_);
        return;
    }
    // Whole in a temporary file first: until the rename, the log on disk is the version before.
    const std::string path = folderPath_ + name_;
    TFileHandle out;
    if (!out.CreateUnnamed(*folder_)) CannotCreate(path, out.LastError());
    TFileStamp stamp;
    WriteWhole(out, text, path, stamp);
    if (!out.NameTemporarily()) CannotCreate(path, out.LastError());
    if (BeforeRename) BeforeRename();
    if (!StillOwnVersion()) {
        // Removed, changed or replaced by someone: it is not replaced, the log takes a free name.
        name_ = PublishLog(out, *folder_, folderPath_, base_);
    } else {
        if (!out.PublishOver(name_)) CannotCreate(path, out.LastError());
        if (!out.Close()) CannotWrite(path, out.LastError());
    }
    written_ = stamp;
}

bool SameBytes(TFileHandle& a, TFileHandle& b) {
    constexpr int64_t kBlock = 64 * 1024;
    std::vector<uint8_t> x(kBlock), y(kBlock);
    for (;;) {
        const int64_t gotA = a.Read(x.data(), kBlock);
        const int64_t gotB = b.Read(y.data(), kBlock);
        if (gotA < 0 || gotB < 0 || gotA != gotB) return false;
        if (gotA == 0) return true;
        if (!std::equal(x.begin(), x.begin() + gotA, y.begin())) return false;
    }
}

std::string CopySelection(const TStringList& selected, const TFolderHandle& folder, const std::string& folderPath,
                          const std::function<TLocalDateTime()>& clock,
                          const std::function<void(int index)>& afterEachCopy) {
    // The caller keeps the folder open for the command.
    TCopyLog log(std::shared_ptr<const TFolderHandle>(&folder, [](const TFolderHandle*) {}), folderPath);
    TCopiesMade made;
    CopyInto(selected, log, {}, clock, made, afterEachCopy);
    return log.Name();
}

void CopyInto(const TStringList& selected, TCopyLog& log, const TCopyOptions& options,
              const std::function<TLocalDateTime()>& clock, TCopiesMade& made,
              const std::function<void(int index)>& afterEachCopy) {
    const TFolderHandle& folder = log.Folder();
    const std::string& folderPath = log.FolderPath();
    // Copies into a folder that was removed went with it: none of them may count as done.
    const auto checkFolder = [&folder] {
        if (!folder.StillExists()) throw ETargetFolderGone(kTargetFolderGone);
    };
    // A folder nothing can be created in is refused before anything is copied; a log could not
    // be written there either.
    int refused = 0;
    if (selected.Count() > 0 && !CanCreateFiles(folder, refused)) {
        checkFolder();
        const std::string name = FreeNameOf(EntryFileName(selected[0]), folder);
        const std::string reason = SystemErrorText(refused);
        const std::string verb = options.Move ? "Nem lehet áthelyezni a " : "Nem lehet átmásolni a ";
        throw ECopyFailed(LogText(verb + name + " filet. " + reason), LogText(name), reason, "", options.Move);
    }
    if (options.Move) log.Note = kLogMovedNote;
    const int linesBefore = log.Lines.Count();
    THeldFiles once;
    THeldFiles& held = options.Held ? *options.Held : once;
    for (int i = 0; i < selected.Count(); ++i) {
        const std::string& source = selected[i];
        checkFolder();
        if (options.SkipHeld) {
            const std::optional<std::string> holder = held.Find(source, folder, options.WhileLooking, options.WhileLookingEveryMs);
            if (!holder) {
                // Cancelled: this file is neither copied nor logged; the ones before it are.
                std::string logFailure;
                if (log.Lines.Count() > linesBefore) {
                    try {
                        log.Write(clock);
                    } catch (const Exception& e) {
                        logFailure = e.Message;
                    }
                }
                throw ECopyStopped(LogText(EntryFileName(source)), logFailure);
            }
            if (!holder->empty()) {
                log.Lines.Add(CopyLogHeldLine(source, folderPath, *holder));
                made.Held.push_back({source, *holder});
                if (afterEachCopy) afterEachCopy(i);
                continue;
            }
        }
        const TCopyResult copy = options.Move ? MoveFileInto(source, folder, EntryFileName(source), options.MoveStep)
                                              : CopyFileBlocks(source, folder, EntryFileName(source));
        if (copy.Outcome != TCopyOutcome::Done) {
            checkFolder();
            std::string failure = (options.Move ? "Nem lehet áthelyezni a " : "Nem lehet átmásolni a ") + copy.Name + " filet";
            if (!copy.Reason.empty()) {
                failure += ". ";
                failure += copy.Reason;
            }
            // The copies made so far stay, so the log records them, and what ended the command.
            log.Tail.Add(CopyLogFailureLine(source, failure));
            // A name that is no UTF-8 is shown as the log shows it.
            const std::string message = LogText(failure);
            try {
                log.Write(clock);
            } catch (const Exception& e) {
                throw ECopyFailed(ErrorReportText(message) + "\n" + e.Message, LogText(copy.Name), copy.Reason, e.Message,
                                  options.Move);
            }
            throw ECopyFailed(message, LogText(copy.Name), copy.Reason, "", options.Move);
        }
        log.AddCopy(source, copy.Name);
        made.Copies.push_back({source, copy.Name, copy.Stamp, copy.Digest, options.Move});
        if (afterEachCopy) afterEachCopy(i);
    }
    checkFolder();
    try {
        log.Write(clock);
    } catch (const Exception&) {
        checkFolder();
        throw;
    }
}

}  // namespace tbx
