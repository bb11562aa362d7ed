#include "app/CopyFiles.h"

#include <array>
#include <cstdint>
#include <cstdio>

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

TCopyOutcome CopyFileBlocks(const std::string& source, const std::string& target) {
    // The source is opened first, so that a source that cannot be read leaves no empty target.
    TFileHandle in;
    if (!in.OpenRegularForReading(source)) return TCopyOutcome::Failed;
    TFileHandle out;
    switch (out.CreateNew(target)) {
        case TCreateResult::Created: break;
        // Only a file is a clash; a folder of that name makes the copy fail.
        case TCreateResult::Exists: return FileExists(target) ? TCopyOutcome::NameTaken : TCopyOutcome::Failed;
        case TCreateResult::Failed: return TCopyOutcome::Failed;
    }

    std::array<uint8_t, kCopyBlockSize> buffer;
    bool complete = true;
    for (;;) {
        const int64_t got = in.Read(buffer.data(), kCopyBlockSize);
        if (got < 0) {
            complete = false;
            break;
        }
        if (got == 0) break;
        // A short write is a full disk: the copy is incomplete, not done.
        if (out.Write(buffer.data(), got) != got) {
            complete = false;
            break;
        }
    }
    if (!out.Close()) complete = false;
    if (!complete) {
        // No truncated file stays under a real name.
        DeleteFile(target);
        return TCopyOutcome::Failed;
    }
    return TCopyOutcome::Done;
}

TNamedOutcome UnderFreeName(const std::string& folder, const std::string& name,
                            const std::function<TCopyOutcome(const std::string& path)>& attempt,
                            const std::function<bool(const std::string& path)>& fileExists) {
    std::string candidate = name;
    for (int counter = 0;; ++counter) {
        if (!fileExists(folder + candidate)) {
            const TCopyOutcome outcome = attempt(folder + candidate);
            if (outcome != TCopyOutcome::NameTaken) return {candidate, outcome};
        }
        candidate = NumberedName(name, counter);
    }
}

std::string CopyIntoFolder(const std::string& source, const std::string& folder,
                           const std::function<bool(const std::string& path)>& fileExists) {
    const TNamedOutcome copied = UnderFreeName(
        folder, EntryFileName(source), [&](const std::string& target) { return CopyFileBlocks(source, target); },
        fileExists);
    if (copied.Outcome != TCopyOutcome::Done) throw Exception("Nem lehet átmásolni a " + copied.Name + " filet");
    return copied.Name;
}

std::string CopyLogLine(const std::string& source, const std::string& folder, const std::string& name) {
    return CsvField(source) + ";" + CsvField(" --> " + folder + name);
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

std::string WriteCopyLog(const std::string& folder, const TStringList& lines, const TLocalDateTime& now) {
    const std::string text = lines.Text();
    const auto size = static_cast<int64_t>(text.size());
    int error = 0;
    bool writeFailed = false;
    const TNamedOutcome log = UnderFreeName(folder, MakeLogFileName(now), [&](const std::string& path) {
        TFileHandle out;
        switch (out.CreateNew(path)) {
            case TCreateResult::Created: break;
            case TCreateResult::Exists:
                if (FileExists(path)) return TCopyOutcome::NameTaken;
                error = out.LastError();
                return TCopyOutcome::Failed;
            case TCreateResult::Failed: error = out.LastError(); return TCopyOutcome::Failed;
        }
        bool complete = out.Write(text.data(), size) == size;
        if (!complete) error = out.LastError();
        if (!out.Close() && complete) {
            complete = false;
            error = out.LastError();
        }
        if (!complete) {
            DeleteFile(path);
            writeFailed = true;
            return TCopyOutcome::Failed;
        }
        return TCopyOutcome::Done;
    });
    if (log.Outcome != TCopyOutcome::Done) {
        const std::string path = folder + log.Name;
        if (writeFailed) throw EWriteError("Cannot write file \"" + path + "\". " + SystemErrorText(error));
        throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(error));
    }
    return log.Name;
}

}  // namespace tbx
