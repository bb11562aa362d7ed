// Moving instead of copying, and the trash, without a window: renames and moves across file
// systems, clashes, a program killed at every step of a move, a full target, and undo of both.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/CopyFiles.h"
#include "app/Slots.h"
#include "app/Undo.h"
#include "platform/Exceptions.h"

using namespace tbx;
namespace fs = std::filesystem;

namespace {

// A fresh folder under root (the temporary folder by default), removed with its content.
struct TFolder {
    fs::path root;
    explicit TFolder(const std::string& tag, const fs::path& under = fs::temp_directory_path()) {
        root = under / ("tobrenix-move-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root / name, std::ios::binary) << bytes;
        return (root / name).string();
    }
    std::string Dir() const { return root.string() + "/"; }
};

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

uint64_t Device(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

uint64_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A folder on another file system than the temporary folder, when this machine has one that
// can be written without root: /dev/shm. Empty when there is none.
fs::path OtherFileSystem() {
    const fs::path shm = "/dev/shm";
    if (!fs::is_directory(shm) || Device(shm) == Device(fs::temp_directory_path()) || ::access(shm.c_str(), W_OK) != 0) return {};
    return shm;
}

std::string Picture(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

const TLocalDateTime kAt{2024, 3, 5, 9, 7, 3, 0};
const auto kClock = [] { return kAt; };

std::shared_ptr<TFolderHandle> Open(const std::string& path) {
    auto folder = std::make_shared<TFolderHandle>();
    if (!folder->Open(path)) throw std::runtime_error("cannot open " + path);
    return folder;
}

}  // namespace

// ---- the move itself ----

TEST(MoveFile, WithinAndAcrossFileSystemsTheFileLeavesItsPlaceWholeUnderAFreeName) {
    const fs::path other = OtherFileSystem();
    const struct {
        const char* name;
        bool across;
    } places[] = {{"the same file system", false}, {"another file system", true}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        if (place.across && other.empty()) {
            std::cout << "[ SKIPPED  ] no second file system writable without root (/dev/shm)\n";
            continue;
        }
        TFolder from("from"), to("to", place.across ? other : fs::temp_directory_path());
        // Each row: the file moved, what the target holds before, the name the file takes.
        const struct {
            std::string file;
            std::vector<std::string> present;
            std::string expected;
        } rows[] = {
            {"free.gif", {}, "free.gif"},
            {"a.gif", {"a.gif", "a0000.gif"}, "a0001.gif"},
            {"readme", {"readme"}, "readme0000"},
            {"big.gif", {}, "big.gif"},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.file);
            const std::string bytes = Picture(row.file == "big.gif" ? 3 * kCopyBlockSize + 17 : 900, row.file[0]);
            const std::string source = from.Write(row.file, bytes);
            const uint64_t inode = Inode(source);
            for (const std::string& name : row.present) to.Write(name, "earlier " + name);
            TFolderHandle folder;
            ASSERT_TRUE(folder.Open(to.Dir()));
            const TCopyResult moved = MoveFileInto(source, folder, row.file);
            ASSERT_EQ(moved.Outcome, TCopyOutcome::Done) << moved.Reason;
            EXPECT_EQ(moved.Name, row.expected);
            EXPECT_FALSE(fs::exists(source));
            EXPECT_EQ(Bytes(to.Dir() + moved.Name), bytes);
            // A rename keeps the file itself; across file systems it is a new one.
            EXPECT_EQ(Inode(to.Dir() + moved.Name) == inode, !place.across);
            for (const std::string& name : row.present) EXPECT_EQ(Bytes(to.Dir() + name), "earlier " + name);
            // Undo knows it by what it is there.
            EXPECT_EQ(moved.Stamp.Size, static_cast<int64_t>(bytes.size()));
            TContentHasher hasher;
            hasher.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            EXPECT_EQ(moved.Digest, hasher.Final());
        }
        // Nothing hidden stays behind in either folder.
        for (const fs::path& f : {from.root, to.root})
            for (const std::string& n : Names(f)) EXPECT_NE(n[0], '.') << n;
    }
}

TEST(MoveFile, ALinkIsNotMovedAndNothingChanges) {
    TFolder from("from"), to("to");
    const std::string target = from.Write("real.gif", "bytes");
    fs::create_symlink(target, from.root / "link.gif");
    TFolderHandle folder;
    ASSERT_TRUE(folder.Open(to.Dir()));
    const TCopyResult moved = MoveFileInto(from.Dir() + "link.gif", folder, "link.gif");
    EXPECT_EQ(moved.Outcome, TCopyOutcome::Failed);
    EXPECT_EQ(moved.Reason, "Not a regular file");
    EXPECT_TRUE(fs::is_symlink(from.root / "link.gif"));
    EXPECT_TRUE(Names(to.root).empty());
}

// A program killed at each step of a move across file systems: afterwards the bytes are there
// at least once, whole, and nothing under a real name holds less.
TEST(MoveFile, AProgramKilledAtAnyStepAcrossFileSystemsLosesNothing) {
    const fs::path other = OtherFileSystem();
    if (other.empty()) GTEST_SKIP() << "no second file system writable without root (/dev/shm)";
    const TMoveStep steps[] = {TMoveStep::Copied, TMoveStep::Synced, TMoveStep::Named, TMoveStep::Compared,
                               TMoveStep::SourceRemoved};
    const std::string bytes = Picture(5 * kCopyBlockSize + 3, 'k');
    for (const TMoveStep step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        TFolder from("from"), to("to", other);
        const std::string source = from.Write("a.gif", bytes);
        to.Write("a.gif", "taken");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TFolderHandle folder;
            if (!folder.Open(to.Dir())) ::_exit(2);
            MoveFileInto(source, folder, "a.gif", [step](TMoveStep reached) {
                if (reached == step) ::raise(SIGKILL);
            });
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const bool sourceWhole = fs::exists(source) && Bytes(source) == bytes;
        EXPECT_TRUE(!fs::exists(source) || sourceWhole) << "the source is never touched but to remove it";
        std::vector<std::string> names = Names(to.root);
        names.erase(std::remove(names.begin(), names.end(), "a.gif"), names.end());
        EXPECT_EQ(Bytes(to.Dir() + "a.gif"), "taken");
        // At most the one copy, and only whole; hidden temporaries are no names.
        bool copyWhole = false;
        for (const std::string& name : names) {
            if (name[0] == '.') continue;
            EXPECT_EQ(name, "a0000.gif");
            EXPECT_EQ(Bytes(to.Dir() + name), bytes);
            copyWhole = Bytes(to.Dir() + name) == bytes;
        }
        EXPECT_TRUE(sourceWhole || copyWhole);
        // Before the copy is named only the source holds the bytes; once it is removed, only the copy.
        if (step == TMoveStep::Copied || step == TMoveStep::Synced) {
            EXPECT_TRUE(sourceWhole && !copyWhole);
        }
        if (step == TMoveStep::SourceRemoved) {
            EXPECT_TRUE(!fs::exists(source) && copyWhole);
        }
    }
}

// A move killed between naming its copy and removing its source leaves both: the next log written
// into that folder says so, once, and the source stays. The hidden record of a move killed before
// its copy was named, or after its source went, is removed without a word; a file of our name
// pattern that holds no record of ours is not touched.
TEST(MoveFile, ASourceLeftBesideItsCopyByAKilledMoveIsSaidByTheNextLogThere) {
    const fs::path other = OtherFileSystem();
    if (other.empty()) GTEST_SKIP() << "no second file system writable without root (/dev/shm)";
    const struct {
        TMoveStep step;
        bool said;
    } rows[] = {{TMoveStep::Synced, false}, {TMoveStep::Named, true}, {TMoveStep::Compared, true},
                {TMoveStep::SourceRemoved, false}};
    const std::string bytes = Picture(3 * kCopyBlockSize + 5, 'l');
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.step));
        TFolder from("from"), to("to", other);
        const std::string source = from.Write("a.gif", bytes);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TFolderHandle folder;
            if (!folder.Open(to.Dir())) ::_exit(2);
            MoveFileInto(source, folder, "a.gif", [&row](TMoveStep reached) {
                if (reached == row.step) ::raise(SIGKILL);
            });
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        std::vector<std::string> records;
        for (const std::string& n : Names(to.root))
            if (n.ends_with(".move")) records.push_back(n);
        ASSERT_EQ(records.size(), 1u) << "the killed move's record";
        // Of a process gone too, in our pattern, but not a record.
        const std::string foreign = ".tobrenix-" + std::to_string(child) + "-ff.move";
        to.Write(foreign, std::string("tobrenix-move\0only a source\0", 28));

        TSortingRun run;
        run.Options.Move = true;
        for (const char* name : {"b.gif", "c.gif"}) {
            SCOPED_TRACE(name);
            TStringList one;
            one.Add(from.Write(name, name));
            const TLocalDateTime at{2024, 3, 5, 9, 7, name[0] == 'b' ? 3 : 4, 0};
            run.CopyCommand(one, Open(to.Dir()), to.Dir(), [&at] { return at; });
            const std::vector<TLeftoverMove> left = run.TakeLeftoverMoves();
            const std::string log = Bytes(to.Dir() + MakeLogFileName(at));
            const std::string line = CopyLogLeftoverLine(fs::canonical(from.root).string() + "/a.gif", to.Dir() + "a.gif");
            // Only the first log there says it.
            if (row.said && name[0] == 'b') {
                ASSERT_EQ(left.size(), 1u);
                EXPECT_EQ(left[0].Source, fs::canonical(from.root).string() + "/a.gif");
                EXPECT_EQ(left[0].Copy, to.Dir() + "a.gif");
                EXPECT_NE(log.find(";\r\n" + CopyLogCreditLine() + "\r\n" + kLogMovedNote + "\r\n" + line + "\r\n"),
                          std::string::npos)
                    << log;
            } else {
                EXPECT_TRUE(left.empty());
                EXPECT_EQ(log.find(kLogLeftoverSource), std::string::npos) << log;
            }
            EXPECT_TRUE(IsCopyLogText(log));
        }
        // Never removed for the user; the record is gone, the foreign file stays as it was.
        EXPECT_EQ(fs::exists(source), row.step != TMoveStep::SourceRemoved);
        if (fs::exists(source)) {
            EXPECT_EQ(Bytes(source), bytes);
        }
        EXPECT_FALSE(fs::exists(to.root / records[0]));
        EXPECT_EQ(Bytes(to.Dir() + foreign), std::string("tobrenix-move\0only a source\0", 28));
    }
}

// A target file system that fills up while a file is moved onto it: the source stays as it was,
// the copy goes, and the reason is in the message and in the log. The small file system is a
// tmpfs mounted in a mount namespace of a child process.
TEST(MoveFile, AFullTargetLeavesTheSourceAndSaysWhy) {
    TFolder from("from"), mountPoint("mount");
    const std::string bytes = Picture(256 * 1024, 'f');
    const std::string source = from.Write("big.gif", bytes);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As root a mount namespace of our own; otherwise in a user namespace, where allowed.
        if (::unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        if (::mount("tobrenix-full", mountPoint.root.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(77);
        const std::string target = mountPoint.Dir();
        int failures = 0;
        try {
            TCopyLog log(Open(target), target);
            TCopyOptions options;
            options.Move = true;
            TCopiesMade made;
            TStringList one;
            one.Add(source);
            CopyInto(one, log, options, kClock, made);
            failures |= 1;  // it did not fail
        } catch (const ECopyFailed& e) {
            if (e.Message != "Nem lehet áthelyezni a big.gif filet. " + SystemErrorText(ENOSPC)) failures |= 2;
            if (!e.Move || e.Reason != SystemErrorText(ENOSPC)) failures |= 4;
        }
        if (Bytes(source) != bytes) failures |= 8;
        const std::string log = Bytes(target + MakeLogFileName(kAt));
        if (log.find(SystemErrorText(ENOSPC)) == std::string::npos || log.find(kLogMovedNote) == std::string::npos) failures |= 16;
        if (fs::exists(target + "big.gif")) failures |= 32;
        ::umount(mountPoint.root.c_str());
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no small file system can be mounted here (no mount namespace)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 no failure, 2 message, 4 reason, 8 source, 16 log, 32 partial copy";
    EXPECT_EQ(Bytes(source), bytes);
}

// ---- moves of the run, and undo ----

TEST(MoveUndo, TheCommandAndTheSlotsMoveAndUndoPutsBackWhatIsUnchanged) {
    const fs::path other = OtherFileSystem();
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "across file systems" : "one file system");
        if (across && other.empty()) {
            std::cout << "[ SKIPPED  ] no second file system writable without root (/dev/shm)\n";
            continue;
        }
        TFolder from("from"), to("to", across ? other : fs::temp_directory_path());
        const std::string a = from.Write("a.gif", Picture(5000, 'a'));
        const std::string b = from.Write("b.gif", Picture(7000, 'b'));
        const std::string c = from.Write("c.gif", Picture(100, 'c'));
        const std::string aBytes = Bytes(a), bBytes = Bytes(b), cBytes = Bytes(c);
        TSortingRun run;
        run.Options.Move = true;
        run.SetSlotFolder(1, to.root.string());
        TStringList selected;
        selected.Add(a);
        selected.Add(b);
        run.CopyCommand(selected, Open(to.Dir()), to.Dir(), kClock);
        const TSlotCopyResult slot = run.CopyToSlot(1, c, kClock);
        EXPECT_TRUE(slot.Moved);
        EXPECT_EQ(run.UndoCount(), 2);
        for (const std::string& gone : {a, b, c}) EXPECT_FALSE(fs::exists(gone));
        // The command's log: its lines as a copy's, then ";", the credit line and the note.
        std::vector<std::string> logs;
        for (const std::string& n : Names(to.root))
            if (n.find("_log") != std::string::npos) logs.push_back(n);
        ASSERT_EQ(logs.size(), 2u);
        const std::string commandLog = Bytes(to.Dir() + logs[0]);
        EXPECT_EQ(commandLog, CopyLogLine(a, to.Dir(), "a.gif") + "\r\n" + CopyLogLine(b, to.Dir(), "b.gif") + "\r\n;\r\n" +
                                  CopyLogCreditLine() + "\r\n" + kLogMovedNote + "\r\n");
        EXPECT_TRUE(IsCopyLogText(commandLog));

        // The slot's move: c comes back; then the command: a is changed and stays, and b's
        // place has been taken by a new file, which is not replaced.
        TUndoResult undone = run.Undo(kClock);
        ASSERT_EQ(undone.Copies.size(), 1u);
        EXPECT_EQ(undone.Copies[0].State, TUndoneState::MovedBack);
        EXPECT_EQ(Bytes(c), cBytes);
        EXPECT_FALSE(fs::exists(to.Dir() + "c.gif"));
        std::ofstream(to.Dir() + "a.gif", std::ios::app) << "changed";
        from.Write("b.gif", "a new file of that name");
        undone = run.Undo(kClock);
        ASSERT_EQ(undone.Copies.size(), 2u);
        EXPECT_EQ(undone.Copies[0].State, TUndoneState::Changed);
        EXPECT_EQ(undone.Copies[1].State, TUndoneState::PlaceTaken);
        EXPECT_FALSE(fs::exists(a));
        EXPECT_EQ(Bytes(to.Dir() + "a.gif"), aBytes + "changed");
        EXPECT_EQ(Bytes(b), "a new file of that name");
        EXPECT_EQ(Bytes(to.Dir() + "b.gif"), bBytes);
        EXPECT_FALSE(run.CanUndo());

        // The slot's log tells the move taken back.
        const std::string slotLog = Bytes(to.Dir() + logs[1]);
        EXPECT_NE(slotLog.find(CopyLogMoveBackLine(c, to.Dir(), "c.gif")), std::string::npos) << slotLog;
    }
}

TEST(MoveUndo, CopiesAndMovesIntoOneSlotFolderKeepSeparateLogs) {
    TFolder from("from"), to("to");
    const std::string a = from.Write("a.gif", "a"), b = from.Write("b.gif", "b");
    TSortingRun run;
    run.SetSlotFolder(1, to.root.string());
    run.CopyToSlot(1, a, kClock);
    run.Options.Move = true;
    run.CopyToSlot(1, b, [] { return TLocalDateTime{2024, 3, 5, 9, 7, 4, 0}; });
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    const std::string copies = Bytes(to.Dir() + "20240305_090703_log.csv");
    const std::string moves = Bytes(to.Dir() + "20240305_090704_log.csv");
    EXPECT_EQ(copies.find(kLogMovedNote), std::string::npos);
    EXPECT_NE(moves.find(kLogMovedNote), std::string::npos);
    EXPECT_NE(moves.find(CopyLogLine(b, to.Dir(), "b.gif")), std::string::npos);
}

// ---- the trash ----

// A stand-in for the desktop's trash, as the freedesktop trash keeps it: the file renamed into
// Trash/files, a note of its place in Trash/info.
struct TFakeTrash {
    fs::path trash;
    bool Put(const std::string& path, std::string& trashed, std::string& reason) {
        fs::create_directories(trash / "files");
        fs::create_directories(trash / "info");
        const std::string name = fs::path(path).filename().string();
        std::error_code error;
        fs::rename(path, trash / "files" / name, error);
        if (error) {
            reason = error.message();
            return false;
        }
        std::ofstream(trash / "info" / (name + ".trashinfo")) << "[Trash Info]\nPath=" << path << "\n";
        trashed = (trash / "files" / name).string();
        return true;
    }
};

TEST(Trash, IsLoggedInTheDataFolderAndUndoPutsTheFileBackUnlessItsPlaceIsTaken) {
    TFolder from("from"), data("data");
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string saved = before ? before : "";
    ::setenv("XDG_DATA_HOME", data.root.c_str(), 1);
    TFakeTrash fake{data.root / "Trash"};
    const TTrasher trasher = [&](const std::string& p, std::string& t, std::string& r) { return fake.Put(p, t, r); };
    const std::string a = from.Write("a.gif", Picture(3000, 'a'));
    const std::string b = from.Write("b.gif", Picture(3000, 'b'));
    const std::string aBytes = Bytes(a);
    TSortingRun run;
    const TTrashResult first = run.Trash(a, trasher, kClock);
    const TTrashResult second = run.Trash(b, trasher, kClock);
    ASSERT_TRUE(first.Trashed && second.Trashed);
    EXPECT_TRUE(first.LogFailure.empty()) << first.LogFailure;
    const std::string files = (fake.trash / "files").string() + "/";
    EXPECT_EQ(TrashLogFolder(), data.Dir() + "Tobrenix/");
    EXPECT_EQ(Bytes(data.Dir() + "Tobrenix/" + MakeLogFileName(kAt)),
              CopyLogLine(a, files, "a.gif") + "\r\n" + CopyLogLine(b, files, "b.gif") + "\r\n;\r\n" + CopyLogCreditLine() +
                  "\r\n" + kLogTrashedNote + "\r\n");

    // b's place is taken meanwhile: it stays in the trash. a comes back, with its note gone.
    from.Write("b.gif", "new");
    TUndoResult undone = run.Undo(kClock);
    ASSERT_EQ(undone.Copies.size(), 1u);
    EXPECT_TRUE(undone.Trash);
    EXPECT_EQ(undone.Copies[0].State, TUndoneState::PlaceTaken);
    EXPECT_EQ(Bytes(b), "new");
    EXPECT_TRUE(fs::exists(files + "b.gif"));
    undone = run.Undo(kClock);
    ASSERT_EQ(undone.Copies.size(), 1u);
    EXPECT_EQ(undone.Copies[0].State, TUndoneState::MovedBack);
    EXPECT_EQ(Bytes(a), aBytes);
    EXPECT_FALSE(fs::exists(files + "a.gif"));
    EXPECT_FALSE(fs::exists(fake.trash / "info" / "a.gif.trashinfo"));
    EXPECT_TRUE(fs::exists(fake.trash / "info" / "b.gif.trashinfo"));
    EXPECT_NE(Bytes(data.Dir() + "Tobrenix/" + MakeLogFileName(kAt)).find(CopyLogMoveBackLine(a, files, "a.gif")),
              std::string::npos);

    // A file changed in the trash is not taken for the one put there.
    const std::string c = from.Write("c.gif", "c");
    ASSERT_TRUE(run.Trash(c, trasher, kClock).Trashed);
    std::ofstream(files + "c.gif", std::ios::app) << "changed";
    undone = run.Undo(kClock);
    EXPECT_EQ(undone.Copies[0].State, TUndoneState::Changed);
    EXPECT_FALSE(fs::exists(c));

    // A trash that refuses: nothing is recorded.
    const TTrashResult refused =
        run.Trash(from.Dir() + "none.gif", [](const std::string&, std::string&, std::string& r) {
            r = "refused";
            return false;
        }, kClock);
    EXPECT_FALSE(refused.Trashed);
    EXPECT_EQ(refused.Reason, "refused");
    EXPECT_FALSE(run.CanUndo());
    if (before)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}
