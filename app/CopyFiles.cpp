#include "app/CopyFiles.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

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
    return {name, TCopyOutcome::Failed, error, std::move(reason)};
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

// Every byte of in, in blocks, to out; false with the error number when a read or write failed.
bool CopyBlocks(TFileHandle& in, TFileHandle& out, int& error) {
    std::array<uint8_t, kCopyBlockSize> buffer;
    for (;;) {
        const int64_t got = in.Read(buffer.data(), kCopyBlockSize);
        if (got < 0) {
            error = in.LastError();
            return false;
        }
        if (got == 0) return true;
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
                return {candidate, TCopyOutcome::Done, 0, {}};
            case TCreateResult::Exists: {
                std::string following = next();
                if (following.empty()) return {candidate, TCopyOutcome::NameTaken, EEXIST, {}};
                candidate = std::move(following);
                break;
            }
            case TCreateResult::Failed: return Failure(candidate, out.LastError());
        }
    }
}

}  // namespace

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
    if (!CopyBlocks(in, out, error)) return Failure(candidate, error);
    bool closing = false;
    return NameAndClose(out, folder, candidate, next, closing);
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

std::string CopyLogCreditLine() {
    return "Tobrenix - A Tobrenix fejlesztői - fejlesztok@tobrenix.example ; Verzió:1.0.0.0 ";
}

std::string MakeLogFileName(const TLocalDateTime& now) {
    char name[64];
    std::snprintf(name, sizeof name, "%d%02d%02d_%02d%02d%02d_log.csv", now.Year, now.Month, now.Day, now.Hour,
                  now.Minute, now.Second);
    return name;
}

std::string WriteCopyLog(const TFolderHandle& folder, const std::string& folderPath, const TStringList& lines,
                         const TLocalDateTime& now) {
    const std::string text = lines.Text();
    const auto size = static_cast<int64_t>(text.size());
    const std::string name = MakeLogFileName(now);
    int counter = -1;
    const TEntryExists held = [&folder](const std::string& n) { return folder.HasEntry(n); };
    const std::function<std::string()> next = [&] { return FreeName(name, counter, held); };
    const std::string candidate = next();

    // Written whole before it is named, as a copy is: a log that cannot be completed leaves nothing.
    TFileHandle out;
    if (!out.CreateUnnamed(folder))
        throw EFCreateError("Cannot create file \"" + folderPath + candidate + "\". " + SystemErrorText(out.LastError()));
    if (out.Write(text.data(), size) != size) {
        const int error = out.LastError() != 0 ? out.LastError() : ENOSPC;
        throw EWriteError("Cannot write file \"" + folderPath + candidate + "\". " + SystemErrorText(error));
    }
    bool closing = false;
    const TCopyResult log = NameAndClose(out, folder, candidate, next, closing);
    if (log.Outcome != TCopyOutcome::Done) {
        const std::string path = folderPath + log.Name;
        if (closing) throw EWriteError("Cannot write file \"" + path + "\". " + SystemErrorText(log.Error));
        throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(log.Error));
    }
    return log.Name;
}

std::string CopySelection(const TStringList& selected, const TFolderHandle& folder, const std::string& folderPath,
                          const std::function<TLocalDateTime()>& clock,
                          const std::function<void(int index)>& afterEachCopy) {
    // Copies into a folder that was removed went with it: none of them may count as done.
    const auto checkFolder = [&folder] {
        if (!folder.StillExists()) throw Exception(kTargetFolderGone);
    };
    TStringList log;
    for (int i = 0; i < selected.Count(); ++i) {
        const std::string& source = selected[i];
        checkFolder();
        const TCopyResult copy = CopyFileBlocks(source, folder, EntryFileName(source));
        if (copy.Outcome != TCopyOutcome::Done) {
            checkFolder();
            std::string failure = "Nem lehet átmásolni a " + copy.Name + " filet";
            if (!copy.Reason.empty()) {
                failure += ". ";
                failure += copy.Reason;
            }
            // The copies made so far stay, so the log records them, and what ended the command.
            log.Add(";");
            log.Add(CopyLogCreditLine());
            log.Add(CopyLogFailureLine(source, failure));
            // A name that is no UTF-8 is shown as the log shows it.
            const std::string message = LogText(failure);
            try {
                WriteCopyLog(folder, folderPath, log, clock());
            } catch (const Exception& e) {
                throw Exception(ErrorReportText(message) + "\n" + e.Message);
            }
            throw Exception(message);
        }
        log.Add(CopyLogLine(source, folderPath, copy.Name));
        if (afterEachCopy) afterEachCopy(i);
    }
    log.Add(";");
    log.Add(CopyLogCreditLine());
    checkFolder();
    try {
        return WriteCopyLog(folder, folderPath, log, clock());
    } catch (const Exception&) {
        checkFolder();
        throw;
    }
}

}  // namespace tbx
