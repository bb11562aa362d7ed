#pragma once
// What the program has learnt of files, kept between runs: an SQLite database (WAL mode) in the
// user's cache folder, one row per path. A row holds the file's stamp (device, inode, size,
// modification and change times) and what was read from its bytes: the counting load's frame
// count and facts or the reader's failure, and the fingerprints. The file is the truth: a row
// counts only while the file's stamp is the row's, so nothing learnt is ever used for a file that
// has changed.
//
// The index is never in the way: a file that is locked, damaged, on a read-only or full file
// system or from a newer version leaves it unusable (Problem says why) and everything is read as
// without it; a damaged one is renamed aside and begun anew. No call throws. Writes are kept and
// written a batch at a time, one transaction each, so a killed program loses at most the last
// batch. Two programs can use one index at once. One object serves one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Sorter.h"
#include "gif/display/GIFFingerprint.h"
#include "platform/FileSystem.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tbx {

// The wall clock in nanoseconds, as file times are kept: a read that began after it is stamped.
int64_t WallClockNs();

// Why the index cannot be used.
enum class TIndexProblem {
    None,
    Locked,    // another program holds it
    ReadOnly,  // the folder or the file system cannot be written
    Full,      // the file system is full
    Newer,     // written by a newer version, whose layout this one does not know
    Damaged,   // it could not be set aside (a damaged one that was set aside and begun anew is usable)
    Failed,    // anything else; Detail says what
};

class TIndex {
public:
    // $XDG_CACHE_HOME/Tobrenix/index.sqlite, or ~/.cache/Tobrenix/index.sqlite when that is unset
    // or no absolute path.
    static std::string DefaultFile();

    // Opens the index at file, making it and its folder when they are missing.
    explicit TIndex(std::string file);
    ~TIndex();
    TIndex(const TIndex&) = delete;
    TIndex& operator=(const TIndex&) = delete;

    const std::string& File() const { return file_; }
    bool Usable() const { return db_ != nullptr; }
    TIndexProblem Problem() const { return problem_; }
    // The system's or SQLite's words for what went wrong, when there are any.
    const std::string& Detail() const { return detail_; }
    // A damaged index was found, renamed aside and begun anew.
    bool WasSetAside() const { return setAside_; }
    // Whether something happened to tell the user since the last call: the index became unusable
    // or a damaged one was set aside.
    bool TakeNews() { return std::exchange(news_, false); }
    // "Index unavailable: REASON; reading every file" in English, for tools (the window words it
    // in the user's language), when the index is unusable or was set aside; else empty.
    std::string ProblemText() const;

    // The counting load's outcome for the file, when the index holds it for the file as stamped
    // (now): its frame count and facts, or the reader's failure raised again as its own class
    // with its message. Stamp is now.
    std::optional<TFrameCount> Count(const std::string& path, const TFileVersion& now);
    // Keeps the outcome of reading the file (count.Stamp is the file as read). Only what the
    // reader learnt from the bytes is kept: a count, or the reader's rejection (GIFException,
    // EAbstractError), never a file that could not be opened or read. readSinceNs is a wall-clock
    // time (nanoseconds) before the read began; see SettleNs.
    void KeepCount(const std::string& path, const TFrameCount& count, int64_t readSinceNs);

    // The fingerprint of the kind asked for, when the index holds it for the file as stamped.
    std::optional<TPictureFingerprint> Fingerprint(const std::string& path, const TFileVersion& now, bool strong);
    void KeepFingerprint(const std::string& path, const TFileVersion& stamp, const TPictureFingerprint& fingerprint,
                         int64_t readSinceNs);

    // What later work learnt of the file under kind (a name with a version in it), when the index
    // holds it for the file as stamped (now).
    std::optional<std::string> Learnt(const std::string& path, const TFileVersion& now, const std::string& kind);
    void KeepLearnt(const std::string& path, const TFileVersion& stamp, const std::string& kind, std::string value,
                    int64_t readSinceNs);

    // Look-ups between these two read one snapshot in one transaction, much cheaper than one
    // each; writing or emptying the index ends it. Not held while others may wait (events).
    void BeginLookUps();
    void EndLookUps();

    // Writes what is kept now, in one transaction (it happens by itself every BatchSize files).
    void Flush();
    // Empties the index: everything is read again.
    void Clear();

    // Rows kept but not yet written at most.
    size_t BatchSize = 256;
    // What was read of a file whose stamp changed less than this before the read began is not
    // kept: a change within one tick of the file system's clock leaves the stamp as it was, and
    // would go unseen.
    int64_t SettleNs = 2'000'000'000;
    // Look-ups answered from the index, and all look-ups, since it was opened.
    int Found = 0;
    int LookedUp = 0;

    // Schema version this program writes and reads (PRAGMA user_version); a file with a higher
    // one is left alone.
    static constexpr int kSchemaVersion = 1;

private:
    struct TPending;
    void Open();
    // Opens and prepares the file; SQLite's result code, or kNewer.
    int TryOpen();
    void Close();
    bool Prepare();
    // Unusable from now on, for the reason rc and errno give.
    void Fail(int rc, int systemError);
    // Renames a damaged file (and its log) aside; false when that failed.
    bool SetAside();
    bool IntegrityOk();
    // A row's stamp and generation answer for the file as it is now.
    bool Matches(sqlite3_stmt* row, const TFileVersion& now) const;
    // Steps the look-up to the file's row when its stamp answers; the caller resets it.
    bool Select(const std::string& path, const TFileVersion& now);
    // A failure while in use: a damaged file is set aside and begun anew, anything else leaves
    // the index unusable.
    void Broken(int rc);
    bool Settled(const TFileVersion& stamp, int64_t readSinceNs) const;
    void Keep(TPending pending);
    bool Exec(const char* sql);

    std::string file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* stampOf_ = nullptr;
    sqlite3_stmt* replace_ = nullptr;
    sqlite3_stmt* setCount_ = nullptr;
    sqlite3_stmt* setQuick_ = nullptr;
    sqlite3_stmt* setStrong_ = nullptr;
    sqlite3_stmt* forget_ = nullptr;
    sqlite3_stmt* learnt_ = nullptr;
    sqlite3_stmt* setLearnt_ = nullptr;
    TIndexProblem problem_ = TIndexProblem::None;
    std::string detail_;
    bool setAside_ = false;
    bool news_ = false;
    bool reading_ = false;
    std::vector<TPending> pending_;
};

}  // namespace tbx
