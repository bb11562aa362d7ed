#pragma once
// The copy command as far as it needs no window: the file name of a list entry, numbered names,
// byte copies that get their names only when whole and never replace anything, the lines of the
// copy log, its name and the writing of it, and the command's loop over the selection.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/HeldFiles.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

namespace tbx {

// The file name of an entry: the part after its last '/'.
std::string EntryFileName(const std::string& path);

// The numbered form of a name: base, counter with at least four digits, extension; the extension
// runs from the last full stop on ("" without one). ("a.gif", 1) gives "a0001.gif".
std::string NumberedName(const std::string& name, int counter);

enum class TCopyOutcome {
    Done,       // the target holds a complete copy
    NameTaken,  // an entry of the target's name exists
    Failed,     // nothing was left at the target
};

// The block size of CopyFileBlocks: one buffer of this size carries every byte.
inline constexpr int kCopyBlockSize = 4096;

// What copying one file came to: the name the copy took or, on a failure, the name it was to take,
// the system's error number of a failure and its reason in words ("Not a regular file" for a pipe,
// device or socket), and for a copy made, its stamp just after its last byte was written and the
// digest of the bytes written.
struct TCopyResult {
    std::string Name;
    TCopyOutcome Outcome = TCopyOutcome::Failed;
    int Error = 0;
    std::string Reason;
    TFileStamp Stamp;
    TContentDigest Digest {};
};

// Whether an entry of the target folder holds a name; by default the folder is asked.
using TEntryExists = std::function<bool(const std::string& name)>;

// Copies the bytes of a regular file into folder, in blocks of kCopyBlockSize, into a file that
// has no name until every byte is written. Then the file takes name, or when any entry holds it
// (a folder and a dangling link too), the first numbered name (counter from 0) that no entry holds;
// a name taken between the look and the naming moves on to the next one. Nothing is replaced,
// and a failure, or a program killed part-way, leaves nothing under a real name.
TCopyResult CopyFileBlocks(const std::string& source, const TFolderHandle& folder, const std::string& name,
                           const TEntryExists& exists = {});

// The same for one target path, without numbered names: NameTaken when an entry holds it.
TCopyOutcome CopyFileBlocks(const std::string& source, const std::string& target);

// The steps of a move across file systems, each reached once the one before is done (a test
// stops the program at each).
enum class TMoveStep {
    Copied,         // every byte is in the unnamed copy
    Synced,         // the copy's bytes are durable
    Named,          // the copy has its name, durably
    Compared,       // the copy holds the source's bytes
    SourceRemoved,  // the source is gone
};
using TMoveStepHook = std::function<void(TMoveStep step)>;

// Moves the regular file fromName of from (a link is refused, as "Not a regular file") into
// folder, under name or, when numbered and an entry holds it, its first free numbered name as
// CopyFileBlocks chooses them; without numbered, a name taken gives NameTaken. Within one file
// system the file is renamed, never replacing anything (a rename that refuses to, or a second
// name and then the first one removed). Across file systems the bytes are copied by the copy's
// path into an unnamed file, made durable, named, compared with the source, and only then the
// source is removed. At no moment is the file in neither place: a failure, or a program killed
// at any point, leaves the source, or a whole copy (and maybe the source beside it). Stamp and
// Digest are those of the file as it then is in folder.
TCopyResult MoveFileInto(const TFolderHandle& from, const std::string& fromName, const TFolderHandle& folder,
                         const std::string& name, bool numbered = true, const TMoveStepHook& step = {});
// The same for a source path, with numbered names.
TCopyResult MoveFileInto(const std::string& source, const TFolderHandle& folder, const std::string& name,
                         const TMoveStepHook& step = {});

// The stamp and digest of the regular file name in folder, read whole; false (with the system's
// error number) when it cannot be read or changed while it was read.
bool StampAndDigest(const TFolderHandle& folder, const std::string& name, TFileStamp& stamp, TContentDigest& digest,
                    int& error);

// Whether this process can create files in folder: a file is made there and dropped at once, so
// permissions, a read-only file system and the like answer as they would for a copy. error is
// the system's error number when it cannot.
bool CanCreateFiles(const TFolderHandle& folder, int& error);

// The text of a name or path as the log holds it: valid UTF-8 as it is, every byte that is no
// part of valid UTF-8 as \xNN (two upper-case hex digits), and a backslash that the name itself
// follows with x and two hex digits as \x5C, so that every \xNN of the log stands for one byte.
std::string LogText(std::string_view bytes);

// One line of the log: source, "; --> ", target folder, copy name, as LogText. A field holding a
// semicolon, a double quote or a line break is quoted as CSV quotes it, so the line still splits
// into the source and " --> " + target.
std::string CopyLogLine(const std::string& source, const std::string& folder, const std::string& name);

// The line that ends the log of a command that failed on source: the source, then "; " and the
// failure's message, split and quoted as the copy lines are.
std::string CopyLogFailureLine(const std::string& source, const std::string& message);

// The line of a file not copied because the target folder holds its bytes already, in holder:
// the source, then "; Már megvan: " and the holder's path.
std::string CopyLogHeldLine(const std::string& source, const std::string& folder, const std::string& holder);

// The line of a copy taken back: the source, then "; Visszavonva, törölve: " and the copy's path.
std::string CopyLogUndoLine(const std::string& source, const std::string& folder, const std::string& name);

// The line of a file moved back to its place by undo: the source, then "; Visszavonva,
// visszahelyezve innen: " and the path it had been moved to.
std::string CopyLogMoveBackLine(const std::string& source, const std::string& folder, const std::string& name);

// The line after the credit line of a log whose files were moved, and of the log of files put
// in the trash.
inline constexpr const char* kLogMovedNote = "A fileok áthelyezve, nem másolva: a forrásuk már nincs meg.";
inline constexpr const char* kLogTrashedNote = "A fileok a kukába kerültek.";

// A move across file systems killed after its copy was named and before its source was removed:
// the source, left beside the whole copy, and the copy's path.
struct TLeftoverMove {
    std::string Source;
    std::string Copy;
};
inline constexpr const char* kLogLeftoverSource = "A forrás megmaradt a másolat mellett (egy megszakadt áthelyezés után):";

// The line of such a source: the source, then "; ", kLogLeftoverSource, " " and the copy's path.
std::string CopyLogLeftoverLine(const std::string& source, const std::string& copy);

// A move across file systems leaves a hidden record (.tobrenix-<pid>-<n>.move) in the target
// folder from before its copy is named until its source is removed. This takes the records that
// processes no longer running left in folder (only regular files whose content is such a record):
// each one whose source still exists beside its whole copy is returned, and every one taken is
// removed. The sources themselves are never touched.
std::vector<TLeftoverMove> TakeLeftoverMoves(const TFolderHandle& folder, const std::string& folderPath);

// The program's credit line that ends the log.
std::string CopyLogCreditLine();

// The log's file name for a local date and time: 20240305_090703_log.csv.
std::string MakeLogFileName(const TLocalDateTime& now);

// Writes the lines, each followed by CR LF, into folder (whose path, ending in '/', the messages
// name) under MakeLogFileName(now) or, when an entry holds that, its first free numbered name: an
// earlier log is never replaced. The log gets its name only when written whole; a failure raises
// EFCreateError or EWriteError and leaves nothing. Returns the log's file name.
std::string WriteCopyLog(const TFolderHandle& folder, const std::string& folderPath, const TStringList& lines,
                         const TLocalDateTime& now);

// Whether text is one of the copy logs this program writes: lines ending in CR LF, with the line
// ";" and the credit line among them.
bool IsCopyLogText(const std::string& text);

// Removes the hidden temporary files of log rewrites (.tobrenix-<pid>-<n>.tmp, or .part where the
// file system has no unnamed files) that a program killed while rewriting left in folder: only
// regular files whose content is one of our logs, and none of a process still running.
// Returns how many were removed.
int RemoveLeftoverLogs(const TFolderHandle& folder);

// A copy log that is written whole whenever it changes. Its lines are the events in order (copies,
// files held already, copies taken back), then ";" and the credit line, then the failures. The
// first write names it as WriteCopyLog names a log (never replacing anything); every later write
// goes to a temporary file in the same folder, whole, which is then renamed over the version
// written before. So the log on disk is always one complete version. When the log's name no
// longer holds the version written last (someone removed or replaced it), the new version takes a
// free name again instead: nothing but the log's own earlier version is ever replaced.
//
// A write that fails leaves the log behind its lines until a later write succeeds: Behind() tells,
// and CopiesNotOnDisk() names the copies the version on disk lacks. The log's first write also
// removes what killed rewrites left in its folder (RemoveLeftoverLogs), and takes the records of
// killed moves there (TakeLeftoverMoves): the sources they left get a line after the credit
// line, and wait in Leftovers for the window to tell them.
class TCopyLog {
public:
    // folder stays open as long as the log lives; folderPath (ending in '/') is how the lines and
    // the messages name it.
    TCopyLog(std::shared_ptr<const TFolderHandle> folder, std::string folderPath);

    const TFolderHandle& Folder() const { return *folder_; }
    const std::string& FolderPath() const { return folderPath_; }
    // The log's file name; "" until it was first written.
    const std::string& Name() const { return name_; }
    // The log's path: its folder and name, or until it was first written the name it will take
    // unless that is taken by then.
    std::string Path() const { return folderPath_ + (name_.empty() ? base_ : name_); }
    // The whole text as it is written.
    std::string Text() const;
    // Writes the log, named after clock() the first time it is tried. A failure raises
    // EFCreateError or EWriteError and leaves the version written before.
    void Write(const std::function<TLocalDateTime()>& clock);

    // Adds the line of a copy of source made under name in the log's folder (or in folderPath,
    // ending in '/', when given: a file put in the trash).
    void AddCopy(const std::string& source, const std::string& name, const std::string& folderPath = {});
    // A write was tried, and the version on disk lacks events (copies, files held, copies taken
    // back) the log holds now. A log of no events that could not be written is not behind.
    bool Behind() const { return tried_ && Lines.Count() > linesOnDisk_; }
    // The paths of the copies the version on disk lacks, in order.
    std::vector<std::string> CopiesNotOnDisk() const;
    // The message of the last write when it failed; "" after a write that succeeded.
    const std::string& LastFailure() const { return lastFailure_; }

    TStringList Lines;  // the events, in order
    std::string Note;   // when set, the line right after the credit line (kLogMovedNote)
    TStringList Tail;   // after the credit line (and the note): the failures
    std::vector<TLeftoverMove> Leftovers;  // the sources killed moves left, found by the first write
    // Runs between writing the temporary file and renaming it over the log (a test stops there).
    std::function<void()> BeforeRename;

private:
    // Whether the log's name still holds the version written last, unchanged.
    bool StillOwnVersion() const;
    void WriteVersion(const std::string& text);

    std::shared_ptr<const TFolderHandle> folder_;
    std::string folderPath_;
    std::string base_;  // the name of the first write's time, which free names are numbered from
    std::string name_;
    TFileStamp written_;
    std::string writtenText_;
    bool tried_ = false;
    int linesOnDisk_ = 0;  // Lines the version on disk holds
    std::vector<std::pair<int, std::string>> copies_;  // the line of each copy, and its path
    std::string lastFailure_;
};

// What the copy command and the slots may be asked to do besides copying.
struct TCopyOptions {
    // A file whose bytes the target folder holds already, in a regular file under any name, is
    // not copied again; the log says which file holds it.
    bool SkipHeld = false;
    // The files are moved instead of copied (MoveFileInto); the log says so after its credit
    // line. A file held already is not moved: it stays where it is.
    bool Move = false;
    // A move across file systems calls this at each of its steps (a test stops there).
    TMoveStepHook MoveStep;
    // What the run knows the target folders hold (none: each look reads the folder afresh), and
    // what the calling thread does while a look runs on a worker (none: it runs on the caller).
    // The pump answering false cancels the copy (ECopyStopped).
    THeldFiles* Held = nullptr;
    THeldFiles::TPump WhileLooking;
    int WhileLookingEveryMs = 100;
};

// A copy made: the source as the selection held it, the name the copy took, the copy's stamp
// just after it was written and the digest of its bytes. Moved: the file was moved there, and
// its source is gone.
struct TCopyMade {
    std::string Source;
    std::string Name;
    TFileStamp Stamp;
    TContentDigest Digest {};
    bool Moved = false;
};

// A file not copied because the target held its bytes: the source and the holder's name.
struct THeldFile {
    std::string Source;
    std::string Holder;
};

// What a command did, as far as it came.
struct TCopiesMade {
    std::vector<TCopyMade> Copies;
    std::vector<THeldFile> Held;
};

// Whether a and b, both open from their start, hold the same bytes; both are read to the end or
// to the first difference.
bool SameBytes(TFileHandle& a, TFileHandle& b);

// The message of a target folder removed while the command ran.
inline constexpr const char* kTargetFolderGone = "A kimeneti könyvtárat törölték a másolás közben !";
TBX_EXCEPTION_CLASS(ETargetFolderGone, Exception)

// A copy of the command failed. The message is the log's wording (and the log's own failure on a
// second line when the log could not be written either); the parts let the window word it in the
// user's language while the log keeps its own.
class ECopyFailed : public Exception {
public:
    ECopyFailed(std::string message, std::string name, std::string reason, std::string logFailure, bool move = false)
        : Exception(std::move(message)), Name(std::move(name)), Reason(std::move(reason)), LogFailure(std::move(logFailure)),
          Move(move) {}
    const char* ClassName() const noexcept override { return "ECopyFailed"; }
    std::unique_ptr<Exception> Clone() const override { return std::make_unique<ECopyFailed>(*this); }
    [[noreturn]] void Raise() const override { throw *this; }

    std::string Name;        // the name the copy was to take, as the log writes it
    std::string Reason;      // the system's words, or "Not a regular file"; may be empty
    std::string LogFailure;  // "" when the log was written
    bool Move = false;       // a move failed ("Nem lehet áthelyezni a ...")
};

// A copy was cancelled while the target folder was looked at for a file holding its bytes: it was
// not made and not logged. What the command copied before it stays, and is logged.
class ECopyStopped : public Exception {
public:
    ECopyStopped(std::string name, std::string logFailure)
        : Exception("Copy stopped: " + name), Name(std::move(name)), LogFailure(std::move(logFailure)) {}
    const char* ClassName() const noexcept override { return "ECopyStopped"; }
    std::unique_ptr<Exception> Clone() const override { return std::make_unique<ECopyStopped>(*this); }
    [[noreturn]] void Raise() const override { throw *this; }

    std::string Name;        // the file name of the source not copied, as the log writes it
    std::string LogFailure;  // "" when the log of the copies before it was written
};

// The copy command's work, in the target folder opened once (folderPath is its path ending in
// '/', as the log names it): every entry of selected, in order, copied under a free name, then the
// log with a line per copy, ";" and the credit line, named after clock(). Returns the log's name.
//
// A folder this process cannot create files in is refused before the first copy: ECopyFailed for
// the first entry, with the system's reason, and nothing is written (no log either).
// A copy that fails ends the command: the log of the copies made before it is written, with a
// line naming the failing file and the reason at its end, and ECopyFailed "Nem lehet átmásolni a "
// + name + " filet. " + reason is raised (with the log's own failure on a second line when the log
// could not be written either). A folder removed while the command ran raises ETargetFolderGone
// with kTargetFolderGone.
// afterEachCopy, when set, runs after every copy with its position in selected.
std::string CopySelection(const TStringList& selected, const TFolderHandle& folder, const std::string& folderPath,
                          const std::function<TLocalDateTime()>& clock,
                          const std::function<void(int index)>& afterEachCopy = {});

// The same work into log's folder, adding to log: the lines of this command follow the log's
// earlier ones, and the failure line goes to its tail; the log is written at the end (or at the
// failure). With options.SkipHeld a file the folder holds already is logged instead of copied;
// a look cancelled by options.WhileLooking ends the command with ECopyStopped after the log of the
// copies before it is written. made receives every copy and every file held as the command goes,
// so a caller learns what a failed command did.
void CopyInto(const TStringList& selected, TCopyLog& log, const TCopyOptions& options,
              const std::function<TLocalDateTime()>& clock, TCopiesMade& made,
              const std::function<void(int index)>& afterEachCopy = {});

}  // namespace tbx
