#pragma once
// The copy command as far as it needs no window: the file name of a list entry, numbered names,
// byte copies that never replace or half-write a file, the lines of the copy log, its name and
// the writing of it.

#include <functional>
#include <string>

#include "platform/Classes.h"
#include "platform/FileSystem.h"

namespace tbx {

// The file name of an entry: the part after its last '/'.
std::string EntryFileName(const std::string& path);

// The numbered form of a name: base, counter with at least four digits, extension; the extension
// runs from the last full stop on ("" without one). ("a.gif", 1) gives "a0001.gif".
std::string NumberedName(const std::string& name, int counter);

enum class TCopyOutcome {
    Done,       // the target holds a complete copy
    NameTaken,  // a file of the target's name exists (it appeared after the name was chosen)
    Failed,     // nothing was left at the target
};

// The block size of CopyFileBlocks: one buffer of this size carries every byte.
inline constexpr int kCopyBlockSize = 4096;

// Copies the bytes of a regular file to a new file at target, in blocks of kCopyBlockSize. The
// target is created only once the source is open, never replaces anything, and is removed again
// when any read, write or the closing fails (a full disk included).
TCopyOutcome CopyFileBlocks(const std::string& source, const std::string& target);

// The name a copy or a log takes in folder (which ends in '/'): name itself when no file holds
// it, otherwise the first numbered name (counter from 0) that no file holds. Folders are no clash.
// attempt creates the file under a candidate; when it answers NameTaken (a file appeared in the
// meantime) the next numbered name is tried. Returns the last name tried and the outcome.
struct TNamedOutcome {
    std::string Name;
    TCopyOutcome Outcome;
};
TNamedOutcome UnderFreeName(const std::string& folder, const std::string& name,
                            const std::function<TCopyOutcome(const std::string& path)>& attempt,
                            const std::function<bool(const std::string& path)>& fileExists = FileExists);

// Copies source into folder (ending in '/') under a free name; returns the name taken. A failure
// raises Exception "Nem lehet átmásolni a " + name + " filet".
std::string CopyIntoFolder(const std::string& source, const std::string& folder,
                           const std::function<bool(const std::string& path)>& fileExists = FileExists);

// One line of the log: source, "; --> ", target folder, copy name. A field holding a semicolon,
// a double quote or a line break is quoted as CSV quotes it, so the line still splits into the
// source and " --> " + target.
std::string CopyLogLine(const std::string& source, const std::string& folder, const std::string& name);

// The program's credit line that ends the log.
std::string CopyLogCreditLine();

// The log's file name for a local date and time: 20240305_090703_log.csv.
std::string MakeLogFileName(const TLocalDateTime& now);

// Writes the lines, each followed by CR LF, into folder (ending in '/') under MakeLogFileName(now)
// or, when a file holds that name, its first free numbered name: an earlier log is never
// replaced. A log that cannot be written completely is removed and the failure raised
// (EFCreateError, EWriteError). Returns the log's file name.
std::string WriteCopyLog(const std::string& folder, const TStringList& lines, const TLocalDateTime& now);

}  // namespace tbx
