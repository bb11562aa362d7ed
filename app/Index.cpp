#include "app/Index.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "gif/GIFMessages.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"

namespace tbx {
namespace {

// "Tbx1" in the header's application id: the file is ours.
constexpr int kApplicationId = 0x54627831;
// Raised whenever the counting load, the facts or the fingerprints would give anything else for
// the same bytes: rows of another generation count as missing and are replaced.
constexpr int kReading = 1;
// How long a statement waits for another program's transaction before the index gives way.
constexpr int kBusyMs = 1000;
// TryOpen's answer for a file of a newer version.
constexpr int kNewer = -1;

// What a failed count was, as kept.
enum : int { kGIFException = 1, kAbstractError = 2 };

constexpr const char* kSchema =
    // One row per path, as the search found it (its bytes). A row whose stamp or generation is not
    // the file's counts as missing. frames (with the facts) or failure tells what the counting
    // load gave; neither: the file was not counted, only fingerprinted.
    "CREATE TABLE IF NOT EXISTS files ("
    " path BLOB PRIMARY KEY,"
    " device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,"
    " modified_ns INTEGER NOT NULL, changed_ns INTEGER NOT NULL,"
    " reading INTEGER NOT NULL,"
    " frames INTEGER, width INTEGER, height INTEGER, pass_ms INTEGER, loop_count INTEGER,"
    " failure INTEGER, message TEXT,"
    " quick BLOB, strong BLOB"
    ") WITHOUT ROWID;"
    // What later work learns of a file, by kind (a name of its own, with a version in it), without
    // a new layout; it goes whenever the file's row is replaced, so it never outlives the file.
    "CREATE TABLE IF NOT EXISTS learnt ("
    " path BLOB NOT NULL, kind TEXT NOT NULL, value BLOB,"
    " PRIMARY KEY (path, kind)"
    ") WITHOUT ROWID;";

std::string FolderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : file.substr(0, slash);
}

// Makes folder and the folders above it (only the user may look in, as a cache folder should be).
bool MakeFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    if (!MakeFolders(FolderOf(folder))) return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

void BindPath(sqlite3_stmt* s, int column, const std::string& path) {
    sqlite3_bind_blob(s, column, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
}

}  // namespace

// A row to write: the file's stamp with one thing learnt of it.
struct TIndex::TPending {
    enum class TKind { Count, Quick, Strong, Learnt } Kind = TKind::Count;
    std::string Path;
    TFileVersion Stamp;
    int Frames = 0;
    TFileFacts Facts;
    int Failure = 0;
    std::string Message;
    TPictureFingerprint Fingerprint;
    // Learnt: its kind and value.
    std::string LearntKind;
    std::string Value;
};

int64_t WallClockNs() {
    timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::string TIndex::DefaultFile() {
    const char* cache = ::getenv("XDG_CACHE_HOME");
    std::string folder = cache && cache[0] == '/' ? std::string(cache) : HomeFolder() + "/.cache";
    return folder + "/Tobrenix/index.sqlite";
}

TIndex::TIndex(std::string file) : file_(std::move(file)) { Open(); }

TIndex::~TIndex() {
    Flush();
    Close();
}

std::string TIndex::ProblemText() const {
    std::string reason;
    switch (problem_) {
        case TIndexProblem::None:
            if (!setAside_) return {};
            reason = "it was damaged, so it was set aside and a new one begun";
            break;
        case TIndexProblem::Locked: reason = "locked by another program"; break;
        case TIndexProblem::ReadOnly: reason = "its folder cannot be written"; break;
        case TIndexProblem::Full: reason = "the disk is full"; break;
        case TIndexProblem::Newer: reason = "made by a newer version of Tobrenix"; break;
        case TIndexProblem::Damaged: reason = "damaged"; break;
        case TIndexProblem::Failed: reason = detail_; break;
    }
    return "Index unavailable: " + reason + "; reading every file";
}

void TIndex::Open() {
    if (!MakeFolders(FolderOf(file_))) {
        Fail(SQLITE_CANTOPEN, errno);
        return;
    }
    // Something else in its place (a folder, say) is set aside as a damaged file is.
    struct stat st {};
    if (::lstat(file_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (!SetAside()) {
            Fail(SQLITE_CANTOPEN, errno);
            return;
        }
        setAside_ = true;
        news_ = true;
    }
    int rc = TryOpen();
    if (rc == SQLITE_OK) return;
    const int code = rc & 0xFF;
    const bool damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    if (!damaged && (rc == kNewer || code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_READONLY ||
                     code == SQLITE_FULL || code == SQLITE_CANTOPEN)) {
        Fail(rc, errno);
        return;
    }
    // It failed to open for another reason: SQLite's own check says whether the file is damaged.
    if (damaged || !IntegrityOk()) {
        if (!SetAside()) {
            Fail(SQLITE_CORRUPT, 0);
            return;
        }
        setAside_ = true;
        news_ = true;
        rc = TryOpen();
        if (rc == SQLITE_OK) return;
    }
    Fail(rc, errno);
}

int TIndex::TryOpen() {
    Close();
    int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    const auto failed = [this](int code) {
        if (db_) detail_ = sqlite3_errmsg(db_);
        Close();
        return code;
    };
    if (rc != SQLITE_OK) return failed(rc);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyMs);
    if (sqlite3_db_readonly(db_, "main") == 1) return failed(SQLITE_READONLY);
    // Before anything is written: space of removed rows can be given back (Clear).
    if ((rc = sqlite3_exec(db_, "PRAGMA auto_vacuum = INCREMENTAL", nullptr, nullptr, nullptr)) != SQLITE_OK) return failed(rc);
    {
        sqlite3_stmt* s = nullptr;
        rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode = WAL", -1, &s, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(s);
        const bool wal = rc == SQLITE_ROW && sqlite3_column_text(s, 0) &&
                         std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal") == 0;
        if (rc == SQLITE_ROW) rc = SQLITE_OK;
        sqlite3_finalize(s);
        if (rc != SQLITE_OK) return failed(rc);
        if (!wal) return failed(SQLITE_READONLY);
    }
    // The log is synced at checkpoints only: a killed program loses nothing committed, a power
    // cut at most the last transactions, and the file stays whole either way.
    if ((rc = sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr)) != SQLITE_OK) return failed(rc);
    const auto pragma = [this, &rc](const char* sql) {
        sqlite3_stmt* s = nullptr;
        int value = 0;
        rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            value = sqlite3_column_int(s, 0);
            rc = SQLITE_OK;
        }
        sqlite3_finalize(s);
        return value;
    };
    const int version = pragma("PRAGMA user_version");
    if (rc != SQLITE_OK) return failed(rc);
    const int application = pragma("PRAGMA application_id");
    if (rc != SQLITE_OK) return failed(rc);
    if (version > kSchemaVersion) return failed(kNewer);
    // Someone else's database under our name.
    if (application != 0 && application != kApplicationId) return failed(SQLITE_NOTADB);
    if (version < kSchemaVersion) {
        // New (or of an older layout, which is only a cache: begun anew). Two programs may get
        // here at once; the second finds the tables made.
        std::string make = "BEGIN IMMEDIATE;";
        if (version > 0) make += "DROP TABLE IF EXISTS files; DROP TABLE IF EXISTS learnt;";
        make += kSchema;
        make += "PRAGMA application_id = ";
        make += std::to_string(kApplicationId);
        make += "; PRAGMA user_version = ";
        make += std::to_string(kSchemaVersion);
        make += "; COMMIT;";
        if ((rc = sqlite3_exec(db_, make.c_str(), nullptr, nullptr, nullptr)) != SQLITE_OK) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return failed(rc);
        }
    }
    if (!Prepare()) return failed(sqlite3_extended_errcode(db_));
    detail_.clear();
    return SQLITE_OK;
}

bool TIndex::Prepare() {
    const std::pair<sqlite3_stmt**, const char*> statements[] = {
        {&select_,
         "SELECT device, inode, size, modified_ns, changed_ns, reading, frames, width, height, pass_ms, loop_count,"
         " failure, message, quick, strong FROM files WHERE path = ?1"},
        {&stampOf_, "SELECT device, inode, size, modified_ns, changed_ns, reading FROM files WHERE path = ?1"},
        {&replace_,
         "INSERT OR REPLACE INTO files (path, device, inode, size, modified_ns, changed_ns, reading)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
        {&setCount_,
         "UPDATE files SET frames = ?2, width = ?3, height = ?4, pass_ms = ?5, loop_count = ?6, failure = ?7, message = ?8"
         " WHERE path = ?1"},
        {&setQuick_, "UPDATE files SET quick = ?2 WHERE path = ?1"},
        {&setStrong_, "UPDATE files SET strong = ?2 WHERE path = ?1"},
        {&forget_, "DELETE FROM learnt WHERE path = ?1"},
        {&learnt_, "SELECT value FROM learnt WHERE path = ?1 AND kind = ?2"},
        {&setLearnt_, "INSERT OR REPLACE INTO learnt (path, kind, value) VALUES (?1, ?2, ?3)"},
    };
    for (const auto& [statement, sql] : statements)
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK) return false;
    return true;
}

void TIndex::Close() {
    reading_ = false;
    for (sqlite3_stmt** s : {&select_, &stampOf_, &replace_, &setCount_, &setQuick_, &setStrong_, &forget_, &learnt_, &setLearnt_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void TIndex::Fail(int rc, int systemError) {
    if (db_ && detail_.empty()) detail_ = sqlite3_errmsg(db_);
    Close();
    pending_.clear();
    news_ = true;
    const int code = rc & 0xFF;
    if (rc == kNewer) {
        problem_ = TIndexProblem::Newer;
    } else if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        problem_ = TIndexProblem::Locked;
    } else if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        problem_ = TIndexProblem::Damaged;
    } else if (code == SQLITE_READONLY || systemError == EROFS || systemError == EACCES || systemError == EPERM) {
        problem_ = TIndexProblem::ReadOnly;
    } else if (code == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT) {
        problem_ = TIndexProblem::Full;
    } else {
        // SQLite often says only "unable to open database file": the folder tells more.
        struct statvfs fs {};
        const std::string folder = FolderOf(file_);
        if (::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
            problem_ = TIndexProblem::ReadOnly;
        else if (::access(folder.c_str(), W_OK) != 0)
            problem_ = TIndexProblem::ReadOnly;
        else if (::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0)
            problem_ = TIndexProblem::Full;
        else
            problem_ = TIndexProblem::Failed;
    }
    if (detail_.empty()) detail_ = systemError ? SystemErrorText(systemError) : sqlite3_errstr(rc < 0 ? SQLITE_ERROR : rc);
}

bool TIndex::IntegrityOk() {
    sqlite3* db = nullptr;
    bool ok = true;
    if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyMs);
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &s, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(s, 0);
            ok = text && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0;
        } else {
            // A file the check cannot even read is damaged; one it cannot get at (locked) is not.
            const int code = rc & 0xFF;
            ok = !(code == SQLITE_CORRUPT || code == SQLITE_NOTADB);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return ok;
}

bool TIndex::SetAside() {
    // Never over anything: index.sqlite.damaged, then .damaged-1, -2, ...
    for (int n = 0; n < 100; ++n) {
        std::string aside = file_;
        aside += ".damaged";
        if (n > 0) {
            aside += '-';
            aside += std::to_string(n);
        }
        if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            // Its log goes with it: applied to a new file it would damage that one too.
            ::renameat2(AT_FDCWD, (file_ + "-wal").c_str(), AT_FDCWD, (aside + "-wal").c_str(), RENAME_NOREPLACE);
            ::unlink((file_ + "-wal").c_str());
            ::unlink((file_ + "-shm").c_str());
            return true;
        }
        if (errno == ENOENT) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool TIndex::Matches(sqlite3_stmt* row, const TFileVersion& now) const {
    return static_cast<uint64_t>(sqlite3_column_int64(row, 0)) == now.Device &&
           static_cast<uint64_t>(sqlite3_column_int64(row, 1)) == now.Inode && sqlite3_column_int64(row, 2) == now.Size &&
           sqlite3_column_int64(row, 3) == now.ModifiedNs && sqlite3_column_int64(row, 4) == now.ChangedNs &&
           sqlite3_column_int(row, 5) == kReading;
}

bool TIndex::Settled(const TFileVersion& stamp, int64_t readSinceNs) const {
    return stamp.ModifiedNs < readSinceNs - SettleNs && stamp.ChangedNs < readSinceNs - SettleNs;
}

bool TIndex::Select(const std::string& path, const TFileVersion& now) {
    if (!db_) return false;
    ++LookedUp;
    sqlite3_reset(select_);
    BindPath(select_, 1, path);
    const int rc = sqlite3_step(select_);
    if (rc == SQLITE_ROW && Matches(select_, now)) return true;
    sqlite3_reset(select_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Broken(rc);
    return false;
}

std::optional<TFrameCount> TIndex::Count(const std::string& path, const TFileVersion& now) {
    if (!Select(path, now)) return std::nullopt;
    // The statement lets go of its read of the file whatever is found.
    const ScopeExit done([this] { sqlite3_reset(select_); });
    TFrameCount count;
    count.Stamp = now;
    if (sqlite3_column_type(select_, 11) != SQLITE_NULL) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select_, 12));
        const std::string message = text ? text : "";
        switch (sqlite3_column_int(select_, 11)) {
            case kGIFException: count.Failure = std::make_exception_ptr(GIFException(message)); break;
            case kAbstractError: count.Failure = std::make_exception_ptr(EAbstractError(message)); break;
            default: return std::nullopt;
        }
    } else if (sqlite3_column_type(select_, 6) != SQLITE_NULL) {
        count.Frames = sqlite3_column_int(select_, 6);
        count.Facts.Frames = count.Frames;
        count.Facts.Width = sqlite3_column_int(select_, 7);
        count.Facts.Height = sqlite3_column_int(select_, 8);
        count.Facts.PassMs = sqlite3_column_int64(select_, 9);
        count.Facts.LoopCount = sqlite3_column_int(select_, 10);
        count.Facts.FileSize = now.Size;
    } else {
        return std::nullopt;
    }
    ++Found;
    return count;
}

std::optional<TPictureFingerprint> TIndex::Fingerprint(const std::string& path, const TFileVersion& now, bool strong) {
    if (!Select(path, now)) return std::nullopt;
    const ScopeExit done([this] { sqlite3_reset(select_); });
    const int column = strong ? 14 : 13;
    TPictureFingerprint print;
    if (sqlite3_column_bytes(select_, column) != static_cast<int>(print.Hash.size())) return std::nullopt;
    std::memcpy(print.Hash.data(), sqlite3_column_blob(select_, column), print.Hash.size());
    print.Strong = strong;
    ++Found;
    return print;
}

void TIndex::KeepCount(const std::string& path, const TFrameCount& count, int64_t readSinceNs) {
    if (!db_ || !count.Stamp || !Settled(*count.Stamp, readSinceNs)) return;
    TPending p;
    p.Kind = TPending::TKind::Count;
    p.Path = path;
    p.Stamp = *count.Stamp;
    if (count.Failure) {
        // Only the reader's own verdict on the bytes; its class exactly, not a kin of it.
        try {
            std::rethrow_exception(count.Failure);
        } catch (const Exception& e) {
            const std::string name = e.ClassName();
            if (name == "GIFException")
                p.Failure = kGIFException;
            else if (name == "EAbstractError")
                p.Failure = kAbstractError;
            else
                return;
            p.Message = e.Message;
        } catch (...) {
            return;
        }
    } else {
        // The facts' size is the file's: the load read it whole while the file stood still.
        if (count.Facts.FileSize != p.Stamp.Size || count.Facts.Frames != count.Frames) return;
        p.Frames = count.Frames;
        p.Facts = count.Facts;
    }
    Keep(std::move(p));
}

std::optional<std::string> TIndex::Learnt(const std::string& path, const TFileVersion& now, const std::string& kind) {
    if (!Select(path, now)) return std::nullopt;
    sqlite3_reset(select_);
    sqlite3_reset(learnt_);
    BindPath(learnt_, 1, path);
    sqlite3_bind_text(learnt_, 2, kind.data(), static_cast<int>(kind.size()), SQLITE_TRANSIENT);
    const ScopeExit done([this] { sqlite3_reset(learnt_); });
    const int rc = sqlite3_step(learnt_);
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) Broken(rc);
        return std::nullopt;
    }
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(learnt_, 0));
    std::string value(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(learnt_, 0)));
    ++Found;
    return value;
}

void TIndex::KeepLearnt(const std::string& path, const TFileVersion& stamp, const std::string& kind, std::string value,
                        int64_t readSinceNs) {
    if (!db_ || !Settled(stamp, readSinceNs)) return;
    TPending p;
    p.Kind = TPending::TKind::Learnt;
    p.Path = path;
    p.Stamp = stamp;
    p.LearntKind = kind;
    p.Value = std::move(value);
    Keep(std::move(p));
}

void TIndex::KeepFingerprint(const std::string& path, const TFileVersion& stamp, const TPictureFingerprint& fingerprint,
                             int64_t readSinceNs) {
    if (!db_ || !Settled(stamp, readSinceNs)) return;
    TPending p;
    p.Kind = fingerprint.Strong ? TPending::TKind::Strong : TPending::TKind::Quick;
    p.Path = path;
    p.Stamp = stamp;
    p.Fingerprint = fingerprint;
    Keep(std::move(p));
}

void TIndex::Keep(TPending pending) {
    pending_.push_back(std::move(pending));
    if (pending_.size() >= BatchSize) Flush();
}

bool TIndex::Exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    Broken(rc);
    return false;
}

void TIndex::Broken(int rc) {
    const int code = rc & 0xFF;
    if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) {
        Fail(rc, 0);
        return;
    }
    // Found damaged while in use: set aside and begun anew at once. What is kept meanwhile is
    // only a cache, so nothing is lost but time.
    Close();
    pending_.clear();
    if (!SetAside()) {
        Fail(rc, errno);
        return;
    }
    setAside_ = true;
    news_ = true;
    if (const int again = TryOpen(); again != SQLITE_OK) Fail(again, errno);
}

void TIndex::BeginLookUps() {
    if (db_ && !reading_ && Exec("BEGIN")) reading_ = true;
}

void TIndex::EndLookUps() {
    if (!reading_) return;
    reading_ = false;
    sqlite3_reset(select_);
    Exec("COMMIT");
}

void TIndex::Flush() {
    EndLookUps();
    if (!db_ || pending_.empty()) return;
    if (!Exec("BEGIN IMMEDIATE")) return;
    int rc = SQLITE_OK;
    const auto run = [&rc](sqlite3_stmt* s) {
        if (rc != SQLITE_OK) return;
        const int step = sqlite3_step(s);
        if (step != SQLITE_DONE && step != SQLITE_ROW) rc = step;
        sqlite3_reset(s);
    };
    for (const TPending& p : pending_) {
        // A row of another stamp is replaced whole, and what later work learnt of it goes too.
        sqlite3_reset(stampOf_);
        BindPath(stampOf_, 1, p.Path);
        const int found = sqlite3_step(stampOf_);
        if (found != SQLITE_ROW && found != SQLITE_DONE) {
            rc = found;
            break;
        }
        const bool same = found == SQLITE_ROW && Matches(stampOf_, p.Stamp);
        sqlite3_reset(stampOf_);
        if (!same) {
            BindPath(replace_, 1, p.Path);
            sqlite3_bind_int64(replace_, 2, static_cast<int64_t>(p.Stamp.Device));
            sqlite3_bind_int64(replace_, 3, static_cast<int64_t>(p.Stamp.Inode));
            sqlite3_bind_int64(replace_, 4, p.Stamp.Size);
            sqlite3_bind_int64(replace_, 5, p.Stamp.ModifiedNs);
            sqlite3_bind_int64(replace_, 6, p.Stamp.ChangedNs);
            sqlite3_bind_int(replace_, 7, kReading);
            run(replace_);
            BindPath(forget_, 1, p.Path);
            run(forget_);
        }
        switch (p.Kind) {
            case TPending::TKind::Count:
                BindPath(setCount_, 1, p.Path);
                if (p.Failure) {
                    for (int c = 2; c <= 6; ++c) sqlite3_bind_null(setCount_, c);
                    sqlite3_bind_int(setCount_, 7, p.Failure);
                    sqlite3_bind_text(setCount_, 8, p.Message.data(), static_cast<int>(p.Message.size()), SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_int(setCount_, 2, p.Frames);
                    sqlite3_bind_int(setCount_, 3, p.Facts.Width);
                    sqlite3_bind_int(setCount_, 4, p.Facts.Height);
                    sqlite3_bind_int64(setCount_, 5, p.Facts.PassMs);
                    sqlite3_bind_int(setCount_, 6, p.Facts.LoopCount);
                    sqlite3_bind_null(setCount_, 7);
                    sqlite3_bind_null(setCount_, 8);
                }
                run(setCount_);
                break;
            case TPending::TKind::Quick:
            case TPending::TKind::Strong: {
                sqlite3_stmt* s = p.Kind == TPending::TKind::Strong ? setStrong_ : setQuick_;
                BindPath(s, 1, p.Path);
                sqlite3_bind_blob(s, 2, p.Fingerprint.Hash.data(), static_cast<int>(p.Fingerprint.Hash.size()), SQLITE_TRANSIENT);
                run(s);
                break;
            }
            case TPending::TKind::Learnt:
                BindPath(setLearnt_, 1, p.Path);
                sqlite3_bind_text(setLearnt_, 2, p.LearntKind.data(), static_cast<int>(p.LearntKind.size()), SQLITE_TRANSIENT);
                sqlite3_bind_blob(setLearnt_, 3, p.Value.data(), static_cast<int>(p.Value.size()), SQLITE_TRANSIENT);
                run(setLearnt_);
                break;
        }
        if (rc != SQLITE_OK) break;
    }
    pending_.clear();
    if (rc != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        Broken(rc);
        return;
    }
    Exec("COMMIT");
}

void TIndex::Clear() {
    EndLookUps();
    pending_.clear();
    if (!db_) return;
    if (!Exec("BEGIN IMMEDIATE; DELETE FROM files; DELETE FROM learnt; COMMIT;")) return;
    // The space goes back to the file system; failing that, it is reused.
    sqlite3_exec(db_, "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr);
}

}  // namespace tbx
