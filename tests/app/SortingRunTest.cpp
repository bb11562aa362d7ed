// Target slots, their logs, undo and the files a target holds already, without a window.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "CsvReader.h"
#include "app/CopyFiles.h"
#include "app/Slots.h"
#include "app/Undo.h"
#include "platform/Exceptions.h"

using namespace tbx;
namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary folder, removed with its content.
struct TFolder {
    fs::path root;
    explicit TFolder(const std::string& tag) {
        root = fs::temp_directory_path() / ("tobrenix-slots-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TFolder() { fs::remove_all(root); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root / name, std::ios::binary) << bytes;
        return (root / name).string();
    }
    std::string Path() const { return root.string(); }
    std::string Dir() const { return root.string() + "/"; }
    std::string Sub(const std::string& name) const {
        fs::create_directories(root / name);
        return (root / name).string();
    }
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

std::string Log(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A clock that moves on a second at every reading, so a log named at a later write would show.
struct TTickingClock {
    int second = 0;
    std::function<TLocalDateTime()> Clock() {
        return [this] { return TLocalDateTime{2024, 3, 5, 9, 7, second++, 0}; };
    }
};
const TLocalDateTime kFirst{2024, 3, 5, 9, 7, 0, 0};
const std::string kSlotLog = MakeLogFileName(kFirst);

// What a log on disk says, read as a spreadsheet would: the copies it lists (source, target path)
// and whether it is whole (every line two fields, then ";" and the credit line, nothing after).
struct TParsedLog {
    bool whole = false;
    std::vector<std::pair<std::string, std::string>> copies;
    std::vector<std::string> undone;
};

TParsedLog ParseLog(const std::string& text) {
    TParsedLog parsed;
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") return parsed;
    const std::vector<std::string> lines = Lines(text);
    const auto end = std::find(lines.begin(), lines.end(), ";");
    if (end == lines.end() || end + 2 != lines.end() || *(end + 1) != CopyLogCreditLine()) return parsed;
    for (auto line = lines.begin(); line != end; ++line) {
        const auto fields = apptest::ReadCsvRecord(*line, ';');
        if (!fields || fields->size() != 2) return parsed;
        const std::string& second = (*fields)[1];
        if (second.rfind(" --> ", 0) == 0)
            parsed.copies.emplace_back((*fields)[0], second.substr(5));
        else if (second.rfind(" Visszavonva, törölve: ", 0) == 0)
            parsed.undone.push_back(second.substr(std::string(" Visszavonva, törölve: ").size()));
        else
            return parsed;
    }
    parsed.whole = true;
    return parsed;
}

std::shared_ptr<TFolderHandle> Open(const std::string& path) {
    auto folder = std::make_shared<TFolderHandle>();
    if (!folder->Open(path)) throw std::runtime_error("cannot open " + path);
    return folder;
}

TStringList List(const std::vector<std::string>& items) {
    TStringList list;
    for (const std::string& item : items) list.Add(item);
    return list;
}

// ---- slot copies and their log ----

TEST(SlotCopy, TheSameNameBytesAndLogLineAsTheCopyCommandGivenThatOneFile) {
    TFolder from("from"), viaCommand("command"), viaSlot("slot");
    // Each row: a source, and what both target folders hold before it is copied.
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> present;
    } rows[] = {
        {"a free name", "free.gif", {}},
        {"a clash and a numbered clash", "a.gif", {"a.gif", "a0000.gif"}},
        {"no extension", "readme", {"readme"}},
        {"a semicolon and quotes", "x;\"y\".gif", {}},
        {"a name that is no UTF-8", "caf\xE9.gif", {"caf\xE9.gif"}},
        {"the same name again", "free.gif", {}},
    };
    TSortingRun run;
    run.SetSlotFolder(4, viaSlot.Path());
    TTickingClock slotClock;
    std::vector<std::string> slotLines;
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string source = from.Write(row.file, "bytes of " + row.file + std::string(5000, 'x'));
        for (const std::string& name : row.present) {
            viaCommand.Write(name, "earlier");
            viaSlot.Write(name, "earlier");
        }
        // The copy command's log of that one file: its copy line, ";", the credit line.
        TFolderHandle commandFolder;
        ASSERT_TRUE(commandFolder.Open(viaCommand.Dir()));
        const TLocalDateTime at{2030, 1, 1, 0, 0, round++, 0};
        const std::string commandLog = CopySelection(List({source}), commandFolder, viaCommand.Dir(), [&] { return at; });
        const std::vector<std::string> commandLines = Lines(Bytes(viaCommand.Dir() + commandLog));
        ASSERT_EQ(commandLines.size(), 3u);

        const TSlotCopyResult slot = run.CopyToSlot(4, source, slotClock.Clock());
        EXPECT_EQ(slot.State, TSlotCopyResult::TState::Copied);
        EXPECT_EQ(slot.Folder, viaSlot.Dir());
        EXPECT_TRUE(slot.LogFailure.empty());
        EXPECT_EQ(Bytes(viaSlot.Dir() + slot.Name), Bytes(source));
        EXPECT_EQ(Bytes(viaCommand.Dir() + slot.Name), Bytes(source));
        // The line names the other folder; with that exchanged it is the command's line.
        slotLines.push_back(CopyLogLine(source, viaSlot.Dir(), slot.Name));
        EXPECT_EQ(CopyLogLine(source, viaCommand.Dir(), slot.Name), commandLines[0]);

        // One log for the run, named at its first copy; on disk after each copy, whole, listing
        // exactly the copies so far.
        std::vector<std::string> expected = slotLines;
        expected.push_back(";");
        expected.push_back(CopyLogCreditLine());
        EXPECT_EQ(Bytes(viaSlot.Dir() + kSlotLog), Log(expected));
        const TParsedLog parsed = ParseLog(Bytes(viaSlot.Dir() + kSlotLog));
        ASSERT_TRUE(parsed.whole);
        ASSERT_EQ(parsed.copies.size(), slotLines.size());
        EXPECT_EQ(parsed.copies.back(), std::make_pair(LogText(source), LogText(viaSlot.Dir() + slot.Name)));
        // Only the log is new besides the copies: no temporary file stays behind.
        const std::vector<std::string> names = Names(viaSlot.root);
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }), 0);
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with("_log.csv"); }), 1);
    }
}

TEST(SlotCopy, SlotsWithoutAFolderOrWhoseFolderIsGoneCopyNothing) {
    TFolder from("from"), parent("parent");
    const std::string source = from.Write("a.gif", "a");
    const std::string file = parent.Write("plain-file", "x");
    const std::string gone = parent.Sub("gone");
    fs::remove(gone);
    TSortingRun run;
    run.SetSlotFolder(2, gone);
    run.SetSlotFolder(3, file);
    run.SetSlotFolder(5, "Számítógép");  // what the tree answers for the computer
    const struct {
        int slot;
        TSlotCopyResult::TState state;
    } rows[] = {
        {1, TSlotCopyResult::TState::NoFolder},
        {5, TSlotCopyResult::TState::NoFolder},
        {2, TSlotCopyResult::TState::FolderGone},
        {3, TSlotCopyResult::TState::FolderGone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.slot);
        EXPECT_EQ(run.CopyToSlot(row.slot, source, [] { return kFirst; }).State, row.state);
    }
    EXPECT_FALSE(run.CanUndo());
    EXPECT_EQ(Names(parent.root), std::vector<std::string>{"plain-file"});
    EXPECT_THROW(run.SetSlotFolder(0, parent.Path()), std::out_of_range);
    EXPECT_THROW(run.SetSlotFolder(10, parent.Path()), std::out_of_range);

    // A folder made anew at the path is another folder: it gets a log of its own.
    fs::create_directory(gone);
    EXPECT_EQ(run.CopyToSlot(2, source, [] { return kFirst; }).State, TSlotCopyResult::TState::Copied);
    fs::remove_all(gone);
    fs::create_directory(gone);
    EXPECT_EQ(run.CopyToSlot(2, source, [] { return kFirst; }).Name, "a.gif");
    EXPECT_EQ(Bytes(gone + "/" + kSlotLog), Log({CopyLogLine(source, gone + "/", "a.gif"), ";", CopyLogCreditLine()}));
}

TEST(SlotCopy, AFailingCopyRaisesTheCommandsErrorAndTheLogRecordsIt) {
    TFolder from("from"), to("to");
    const std::string good = from.Write("good.gif", "good");
    const std::string missing = from.Dir() + "missing.gif";
    TSortingRun run;
    run.SetSlotFolder(1, to.Path());
    run.CopyToSlot(1, good, [] { return kFirst; });
    const std::string failure = "Nem lehet átmásolni a missing.gif filet. " + SystemErrorText(ENOENT);
    try {
        run.CopyToSlot(1, missing, [] { return kFirst; });
        ADD_FAILURE() << "the copy must fail";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, failure);
    }
    // The failure follows the credit line, as in the command's log; later copies go on above it.
    const std::string again = from.Write("again.gif", "again");
    run.CopyToSlot(1, again, [] { return kFirst; });
    EXPECT_EQ(Bytes(to.Dir() + kSlotLog), Log({CopyLogLine(good, to.Dir(), "good.gif"), CopyLogLine(again, to.Dir(), "again.gif"),
                                               ";", CopyLogCreditLine(), CopyLogFailureLine(missing, failure)}));
    EXPECT_EQ(Names(to.root), (std::vector<std::string>{kSlotLog, "again.gif", "good.gif"}));
}

TEST(SlotLog, AFailureBetweenTheTemporaryLogAndTheRenameLeavesThePreviousLog) {
    TFolder from("from"), to("to");
    std::vector<std::string> sources;
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"}) sources.push_back(from.Write(name, name));
    TSortingRun run;
    run.SetSlotFolder(7, to.Path());
    int writes = 0;
    run.BeforeLogRename = [&] {
        if (++writes == 2) throw EWriteError("injected");
    };
    run.CopyToSlot(7, sources[0], [] { return kFirst; });
    run.CopyToSlot(7, sources[1], [] { return kFirst; });
    const std::string afterTwo = Bytes(to.Dir() + kSlotLog);
    // The third copy's log fails before its rename: the copy stands, the failure is told, and
    // the log on disk is the whole previous version, with no temporary file beside it.
    const TSlotCopyResult third = run.CopyToSlot(7, sources[2], [] { return kFirst; });
    EXPECT_EQ(third.State, TSlotCopyResult::TState::Copied);
    EXPECT_EQ(third.LogFailure, "injected");
    EXPECT_EQ(Bytes(to.Dir() + "c.gif"), "c.gif");
    EXPECT_EQ(Bytes(to.Dir() + kSlotLog), afterTwo);
    EXPECT_EQ(ParseLog(afterTwo).copies.size(), 2u);
    EXPECT_EQ(Names(to.root), (std::vector<std::string>{kSlotLog, "a.gif", "b.gif", "c.gif"}));
    // The next write lists every copy, the one whose log failed included.
    run.CopyToSlot(7, sources[3], [] { return kFirst; });
    std::vector<std::string> lines;
    for (const std::string& s : sources) lines.push_back(CopyLogLine(s, to.Dir(), fs::path(s).filename().string()));
    lines.push_back(";");
    lines.push_back(CopyLogCreditLine());
    EXPECT_EQ(Bytes(to.Dir() + kSlotLog), Log(lines));
    // The copy whose log failed is taken back like any other.
    ASSERT_TRUE(run.CanUndo());
    run.Undo([] { return kFirst; });
    run.Undo([] { return kFirst; });
    EXPECT_FALSE(fs::exists(to.Dir() + "c.gif"));
}

TEST(SlotLog, OnlyItsOwnEarlierVersionIsEverReplaced) {
    TFolder from("from"), to("to");
    const std::string a = from.Write("a.gif", "a"), b = from.Write("b.gif", "b"), c = from.Write("c.gif", "c");
    TSortingRun run;
    run.SetSlotFolder(1, to.Path());
    run.CopyToSlot(1, a, [] { return kFirst; });
    // Someone puts another file under the log's name: it stays, and the log takes a free name.
    fs::remove(to.Dir() + kSlotLog);
    to.Write(kSlotLog, "someone else's");
    run.CopyToSlot(1, b, [] { return kFirst; });
    const std::string numbered = NumberedName(kSlotLog, 0);
    EXPECT_EQ(Bytes(to.Dir() + kSlotLog), "someone else's");
    EXPECT_EQ(ParseLog(Bytes(to.Dir() + numbered)).copies.size(), 2u);
    // Removed by someone: written anew, under the first free name.
    fs::remove(to.Dir() + numbered);
    run.CopyToSlot(1, c, [] { return kFirst; });
    EXPECT_EQ(Bytes(to.Dir() + numbered), Log({CopyLogLine(a, to.Dir(), "a.gif"), CopyLogLine(b, to.Dir(), "b.gif"),
                                               CopyLogLine(c, to.Dir(), "c.gif"), ";", CopyLogCreditLine()}));
    EXPECT_EQ(Names(to.root), (std::vector<std::string>{kSlotLog, numbered, "a.gif", "b.gif", "c.gif"}));
}

TEST(SlotLog, OnlyLeftoversOfOurOwnRewritesAreRemoved) {
    TFolder to("leftovers");
    // A process that has ended, and one that runs (this one's parent).
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended), live = std::to_string(::getppid());
    const std::string log = Log({"/a.gif; --> /t/a.gif", ";", CopyLogCreditLine()});
    const struct {
        std::string name, bytes;
        bool removed;
    } rows[] = {
        {".tobrenix-" + dead + "-1f.tmp", log, true},
        {".tobrenix-" + dead + "-2a3b.part", Log({";", CopyLogCreditLine()}), true},
        {".tobrenix-" + dead + "-3.part", "GIF89a a copy cut short", false},
        {".tobrenix-" + dead + "-4.tmp", log + "edited", false},
        {".tobrenix-" + live + "-5.tmp", log, false},
        {".tobrenix-x-6.tmp", log, false},
        {".tobrenix-" + dead + "-7.csv", log, false},
        {"notes.tmp", log, false},
    };
    for (const auto& row : rows) to.Write(row.name, row.bytes);
    // A link to a log and a folder under names of the pattern stay too.
    fs::create_symlink(to.root / ("." + rows[0].name), to.root / (".tobrenix-" + dead + "-8.tmp"));
    to.Write("." + rows[0].name, log);
    fs::create_directory(to.root / (".tobrenix-" + dead + "-9.tmp"));

    std::vector<std::string> kept = {"." + rows[0].name, ".tobrenix-" + dead + "-8.tmp", ".tobrenix-" + dead + "-9.tmp"};
    for (const auto& row : rows)
        if (!row.removed) kept.push_back(row.name);
    TFolderHandle folder;
    ASSERT_TRUE(folder.Open(to.Dir()));
    EXPECT_EQ(RemoveLeftoverLogs(folder), 2);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(to.root), kept);
}

TEST(SlotLog, ALogBehindIsWrittenAgainAtTheNextCopyAtUndoAndWhenAsked) {
    TFolder from("from"), to("to"), other("other");
    std::vector<std::string> s;
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif", "e.gif", "f.gif"}) s.push_back(from.Write(name, name));
    TSortingRun run;
    run.SetSlotFolder(1, to.Path());
    run.SetSlotFolder(2, other.Path());
    bool failing = false;
    // A rewrite that does not fit: a copy stands, its log on disk stays the version before.
    run.BeforeLogRename = [&] {
        if (failing) throw EWriteError("No space left on device");
    };
    const auto clock = [] { return kFirst; };
    const auto lines = [](const std::vector<std::string>& copies) {
        std::vector<std::string> all = copies;
        all.push_back(";");
        all.push_back(CopyLogCreditLine());
        return Log(all);
    };
    const auto behind = [&run] {
        std::vector<std::string> copies;
        for (const TLogBehind& log : run.LogsBehind()) {
            EXPECT_TRUE(log.Path.ends_with("/" + kSlotLog)) << log.Path;
            EXPECT_EQ(log.Failure, "No space left on device");
            copies.insert(copies.end(), log.Copies.begin(), log.Copies.end());
        }
        return copies;
    };
    run.CopyToSlot(1, s[0], clock);
    failing = true;
    EXPECT_EQ(run.CopyToSlot(1, s[1], clock).LogFailure, "No space left on device");
    EXPECT_EQ(behind(), std::vector<std::string>{to.Dir() + "b.gif"});
    EXPECT_EQ(Bytes(to.Dir() + kSlotLog), lines({CopyLogLine(s[0], to.Dir(), "a.gif")}));

    // A copy into another folder writes its own log, and tries the one behind first: it still
    // fails, and says so.
    const TSlotCopyResult elsewhere = run.CopyToSlot(2, s[2], clock);
    EXPECT_EQ(elsewhere.State, TSlotCopyResult::TState::Copied);
    EXPECT_EQ(elsewhere.LogFailure, "No space left on device");
    EXPECT_EQ(Bytes(other.Dir() + kSlotLog), lines({CopyLogLine(s[2], other.Dir(), "c.gif")}));
    EXPECT_EQ(behind(), std::vector<std::string>{to.Dir() + "b.gif"});

    // Room again: the next copy completes it first.
    failing = false;
    EXPECT_EQ(run.CopyToSlot(2, s[3], clock).LogFailure, "");
    EXPECT_TRUE(behind().empty());
    EXPECT_EQ(Bytes(to.Dir() + kSlotLog), lines({CopyLogLine(s[0], to.Dir(), "a.gif"), CopyLogLine(s[1], to.Dir(), "b.gif")}));

    // Both behind, then undo of the last copy completes its own log and the other one.
    failing = true;
    run.CopyToSlot(1, s[4], clock);
    run.CopyToSlot(2, s[5], clock);
    EXPECT_EQ(behind(), (std::vector<std::string>{to.Dir() + "e.gif", other.Dir() + "f.gif"}));
    failing = false;
    const TUndoResult undone = run.Undo(clock);
    EXPECT_EQ(undone.Count(TUndoneState::Removed), 1);
    EXPECT_EQ(undone.LogFailure, "");
    EXPECT_TRUE(behind().empty());
    EXPECT_EQ(ParseLog(Bytes(to.Dir() + kSlotLog)).copies.size(), 3u);
    EXPECT_EQ(ParseLog(Bytes(other.Dir() + kSlotLog)).undone, std::vector<std::string>{other.Dir() + "f.gif"});

    // And when asked (the window asks when it closes).
    failing = true;
    run.CopyToSlot(2, s[0], clock);
    EXPECT_EQ(behind(), std::vector<std::string>{other.Dir() + "a.gif"});
    EXPECT_EQ(run.RetryLogs(clock), "No space left on device");
    failing = false;
    EXPECT_EQ(run.RetryLogs(clock), "");
    EXPECT_TRUE(behind().empty());
    const TParsedLog parsed = ParseLog(Bytes(other.Dir() + kSlotLog));
    ASSERT_TRUE(parsed.whole);
    EXPECT_EQ(parsed.copies.size(), 4u);
    EXPECT_EQ(parsed.copies.back(), std::make_pair(s[0], other.Dir() + "a.gif"));
}

// Slot copies in a child process that a test may stop at any moment.
class TChildSlots {
public:
    TChildSlots(const std::vector<std::string>& sources, const std::string& folder, int killAtWrite) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        TSortingRun run;
        run.SetSlotFolder(1, folder);
        int writes = 0;
        run.BeforeLogRename = [&] {
            if (++writes == killAtWrite) ::raise(SIGKILL);
        };
        try {
            for (const std::string& source : sources) run.CopyToSlot(1, source, [] { return kFirst; });
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ~TChildSlots() { Kill(); }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }
    int Wait() {
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

// The log a killed program left is one of its whole versions: it parses, and it lists every copy
// on disk but at most the last one made (killed between the copy and its log), each with its
// source's bytes; a hidden temporary name may stay, never a half log.
void ExpectWholeLogOfTheCopies(const TFolder& to, const std::vector<std::string>& sources) {
    const TParsedLog parsed = ParseLog(Bytes(to.Dir() + kSlotLog));
    ASSERT_TRUE(parsed.whole) << Bytes(to.Dir() + kSlotLog);
    std::vector<std::string> copies;
    for (const std::string& name : Names(to.root))
        if (name[0] != '.' && name != kSlotLog) copies.push_back(name);
    ASSERT_LE(parsed.copies.size(), copies.size());
    EXPECT_LE(copies.size() - parsed.copies.size(), 1u);
    for (size_t i = 0; i < parsed.copies.size(); ++i) {
        EXPECT_EQ(parsed.copies[i].first, sources[i]);
        EXPECT_EQ(parsed.copies[i].second, to.Dir() + fs::path(sources[i]).filename().string());
        EXPECT_EQ(Bytes(parsed.copies[i].second), Bytes(sources[i]));
    }
}

TEST(SlotLog, AKilledProgramNeverLeavesAHalfWrittenLog) {
    TFolder from("from");
    std::vector<std::string> sources;
    for (int i = 0; i < 200; ++i) {
        std::string name = std::to_string(100 + i);  // (GCC 12 warns falsely on "f" + to_string(i))
        name += ".gif";
        sources.push_back(from.Write(name, std::string(3000 + i, static_cast<char>('a' + i % 26))));
    }

    // Killed right before a rename: the log on disk is the version before, whole.
    {
        TFolder to("killed-at-rename");
        TChildSlots child(sources, to.Path(), 5);
        EXPECT_TRUE(WIFSIGNALED(child.Wait()));
        const TParsedLog parsed = ParseLog(Bytes(to.Dir() + kSlotLog));
        ASSERT_TRUE(parsed.whole);
        // The first write names the log, the next four rename over it; the fifth rename never came.
        EXPECT_EQ(parsed.copies.size(), 5u);
        ExpectWholeLogOfTheCopies(to, sources);
        // The rewrite's hidden temporary file stays behind, until a run writes a log there again.
        const auto hidden = [&to] {
            std::vector<std::string> names;
            for (const std::string& name : Names(to.root))
                if (name.starts_with(".tobrenix-")) names.push_back(name);
            return names;
        };
        ASSERT_EQ(hidden().size(), 1u);
        EXPECT_TRUE(IsCopyLogText(Bytes(to.Dir() + hidden()[0])));
        TSortingRun next;
        next.SetSlotFolder(1, to.Path());
        next.CopyToSlot(1, sources[199], [] { return kFirst; });
        EXPECT_TRUE(hidden().empty());
        EXPECT_TRUE(ParseLog(Bytes(to.Dir() + NumberedName(kSlotLog, 0))).whole);
    }
    // Killed at random moments, most of them while the copies go on.
    std::mt19937 random(20240305);
    int cutShort = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        TFolder to("killed-" + std::to_string(round));
        TChildSlots child(sources, to.Path(), -1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Once the log exists, a little while later.
        while (!fs::exists(to.Dir() + kSlotLog) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        child.Kill();
        if (!fs::exists(to.Dir() + kSlotLog)) continue;
        ExpectWholeLogOfTheCopies(to, sources);
        cutShort += ParseLog(Bytes(to.Dir() + kSlotLog)).copies.size() < sources.size() ? 1 : 0;
    }
    EXPECT_GT(cutShort, 0);
}

// ---- undo ----

// Sets a file's bytes and then its modification time back, so only its bytes tell.
void RewriteKeepingTheTime(const std::string& path, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out << bytes;
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(Undo, DecidesFromTheCopyAloneWhateverBecameOfItsSource) {
    TFolder from("from"), to("to"), moved("moved");
    // What happens between the command and the undo: to the source (first group), or to the copy.
    const std::vector<std::pair<std::string, TUndoneState>> expected = {
        {"same.gif", TUndoneState::Removed},
        {"renamed.gif", TUndoneState::Removed},      // the source moved to another folder
        {"removed.gif", TUndoneState::Removed},      // the source removed
        {"replaced.gif", TUndoneState::Removed},     // another file under the source's name
        {"rewritten.gif", TUndoneState::Removed},    // the source's bytes changed, not its time
        {"touched.gif", TUndoneState::Removed},      // the copy's time changed, not its bytes
        {"bytes.gif", TUndoneState::Changed},        // the copy's bytes, same size and time
        {"grown.gif", TUndoneState::Changed},        // the copy grew
        {"taken.gif", TUndoneState::Replaced},       // the same bytes in another file under its name
        {"folder.gif", TUndoneState::Replaced},      // a folder in its place
        {"gone.gif", TUndoneState::Gone},            // the copy removed
    };
    std::vector<std::string> sources;
    for (const auto& [name, state] : expected) sources.push_back(from.Write(name, "content of " + name));
    const TStringList selection = List(sources);
    TSortingRun run;
    run.CopyCommand(selection, Open(to.Dir()), to.Dir(), [] { return kFirst; });
    const std::string log = MakeLogFileName(kFirst);
    const std::string written = Bytes(to.Dir() + log);

    fs::rename(from.root / "renamed.gif", moved.root / "renamed.gif");
    fs::remove(from.root / "removed.gif");
    fs::remove(from.root / "replaced.gif");
    from.Write("replaced.gif", "another picture");
    RewriteKeepingTheTime(sources[4], "CONTENT");
    const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (to.Dir() + "touched.gif").c_str(), later, 0), 0);
    RewriteKeepingTheTime(to.Dir() + "bytes.gif", "CONTENT");
    {
        std::ofstream(to.Dir() + "grown.gif", std::ios::binary | std::ios::app) << "+";
    }
    // Made while the copy still exists, so it cannot take the copy's inode number.
    to.Write("taken.new", "content of taken.gif");
    fs::rename(to.root / "taken.new", to.root / "taken.gif");
    fs::remove(to.root / "folder.gif");
    fs::create_directory(to.root / "folder.gif");
    fs::remove(to.root / "gone.gif");

    const TUndoResult undone = run.Undo([] { return TLocalDateTime{2030, 1, 1, 0, 0, 0, 0}; });
    ASSERT_EQ(undone.Copies.size(), expected.size());
    std::vector<std::string> removed, kept;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(undone.Copies[i].Name, expected[i].first);
        EXPECT_EQ(undone.Copies[i].State, expected[i].second) << expected[i].first;
        EXPECT_EQ(undone.Copies[i].Reason, "") << expected[i].first;
        (expected[i].second == TUndoneState::Removed ? removed : kept).push_back(expected[i].first);
    }
    EXPECT_EQ(undone.FolderPath, to.Dir());
    ASSERT_TRUE(undone.SelectionBefore.has_value());
    EXPECT_EQ(undone.SelectionBefore->Items(), selection.Items());
    EXPECT_TRUE(undone.LogFailure.empty());
    kept.erase(std::find(kept.begin(), kept.end(), "gone.gif"));
    kept.push_back(log);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(to.root), kept);

    // The command's own log, kept under its name, with a line for each copy removed.
    std::vector<std::string> lines = Lines(written);
    std::vector<std::string> undoneLines, undonePaths;
    for (size_t i = 0; i < removed.size(); ++i) {
        undoneLines.push_back(CopyLogUndoLine(sources[i], to.Dir(), removed[i]));
        undonePaths.push_back(to.Dir() + removed[i]);
    }
    lines.insert(lines.end() - 2, undoneLines.begin(), undoneLines.end());
    EXPECT_EQ(Bytes(to.Dir() + log), Log(lines));
    EXPECT_EQ(ParseLog(Bytes(to.Dir() + log)).undone, undonePaths);
    EXPECT_FALSE(run.CanUndo());
    EXPECT_FALSE(run.Undo([] { return kFirst; }).SelectionBefore.has_value());
}

TEST(Undo, GoesBackCommandByCommand) {
    TFolder from("from"), first("first"), slots("slots"), second("second");
    const std::string a = from.Write("a.gif", "a"), b = from.Write("b.gif", "b"), c = from.Write("c.gif", "c");
    TSortingRun run;
    run.SetSlotFolder(1, slots.Path());
    TTickingClock clock;
    run.CopyCommand(List({a, b}), Open(first.Dir()), first.Dir(), clock.Clock());
    run.CopyToSlot(1, a, clock.Clock());
    run.CopyToSlot(1, b, clock.Clock());
    run.CopyCommand(List({c, a}), Open(second.Dir()), second.Dir(), clock.Clock());
    // The same source again into the slot folder: a numbered copy, undone on its own.
    run.CopyToSlot(1, a, clock.Clock());
    const std::string slotLog = MakeLogFileName({2024, 3, 5, 9, 7, 1, 0});
    const std::string slotLines = Bytes(slots.Dir() + slotLog);

    struct Step {
        std::vector<std::string> first, slots, second;  // the copies left after the step
        bool selection;
    };
    const Step steps[] = {
        {{"a.gif", "b.gif"}, {"a.gif", "b.gif"}, {"a.gif", "c.gif"}, false},
        {{"a.gif", "b.gif"}, {"a.gif", "b.gif"}, {}, true},
        {{"a.gif", "b.gif"}, {"a.gif"}, {}, false},
        {{"a.gif", "b.gif"}, {}, {}, false},
        {{}, {}, {}, true},
    };
    const auto copies = [](const TFolder& folder) {
        std::vector<std::string> names;
        for (const std::string& name : Names(folder.root))
            if (!name.ends_with(".csv")) names.push_back(name);
        return names;
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(run.CanUndo());
        const TUndoResult undone = run.Undo(clock.Clock());
        EXPECT_EQ(undone.SelectionBefore.has_value(), step.selection);
        EXPECT_EQ(copies(first), step.first);
        EXPECT_EQ(copies(slots), step.slots);
        EXPECT_EQ(copies(second), step.second);
    }
    EXPECT_FALSE(run.CanUndo());
    // The slot folder's one log: its copies, then a line for each undo, newest first.
    EXPECT_EQ(Names(slots.root), std::vector<std::string>{slotLog});
    std::vector<std::string> lines = Lines(slotLines);
    lines.insert(lines.end() - 2, {CopyLogUndoLine(a, slots.Dir(), "a0000.gif"), CopyLogUndoLine(b, slots.Dir(), "b.gif"),
                                   CopyLogUndoLine(a, slots.Dir(), "a.gif")});
    EXPECT_EQ(Bytes(slots.Dir() + slotLog), Log(lines));
}

TEST(Undo, ALogThatCannotBeWrittenIsToldAndTheRemovalStands) {
    TFolder from("from"), to("to");
    const std::string b = from.Write("b.gif", "b");
    TSortingRun run;
    // Every rename of a log fails; the first write of a log is no rename.
    run.BeforeLogRename = [] { throw EWriteError("injected"); };
    run.SetSlotFolder(1, to.Path());
    run.CopyToSlot(1, b, [] { return kFirst; });
    const std::string before = Bytes(to.Dir() + kSlotLog);
    const TUndoResult undone = run.Undo([] { return kFirst; });
    EXPECT_EQ(undone.Count(TUndoneState::Removed), 1);
    EXPECT_EQ(undone.LogFailure, "injected");
    EXPECT_FALSE(fs::exists(to.Dir() + "b.gif"));
    EXPECT_EQ(Bytes(to.Dir() + kSlotLog), before);
    EXPECT_EQ(Names(to.root), std::vector<std::string>{kSlotLog});
}

TEST(Undo, AFailedCommandsCopiesCanBeTakenBack) {
    TFolder from("from"), to("to");
    const std::string a = from.Write("a.gif", "a");
    const std::string missing = from.Dir() + "missing.gif";
    TSortingRun run;
    const TStringList selection = List({a, missing});
    EXPECT_THROW(run.CopyCommand(selection, Open(to.Dir()), to.Dir(), [] { return kFirst; }), Exception);
    ASSERT_TRUE(run.CanUndo());
    const TUndoResult undone = run.Undo([] { return kFirst; });
    EXPECT_EQ(undone.Count(TUndoneState::Removed), 1);
    EXPECT_EQ(Names(to.root), std::vector<std::string>{kSlotLog});
    const std::vector<std::string> lines = Lines(Bytes(to.Dir() + kSlotLog));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], CopyLogUndoLine(a, to.Dir(), "a.gif"));

    // A command that failed before any copy leaves nothing to take back.
    TSortingRun other;
    EXPECT_THROW(other.CopyCommand(List({missing}), Open(to.Dir()), to.Dir(), [] { return kFirst; }), Exception);
    EXPECT_FALSE(other.CanUndo());
}

// ---- files the target holds already ----

TEST(SkipHeld, TheSameBytesUnderAnyNameAreFoundAndNothingElse) {
    TFolder from("from"), to("to"), elsewhere("elsewhere");
    const std::string cat = std::string(9000, 'c') + "cat";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> present;  // name, bytes
        std::string holder;
    } rows[] = {
        {"nothing there", {}, ""},
        {"the same bytes under another name", {{"old name.gif", cat}}, "old name.gif"},
        {"the same size, other bytes", {{"cat.gif", std::string(9000, 'c') + "dog"}}, ""},
        {"the same start, longer", {{"cat.gif", cat + "!"}}, ""},
        {"a hidden file holds it", {{".hidden", cat}}, ".hidden"},
        {"the first by name of two", {{"z.gif", cat}, {"b.gif", cat}, {"a.gif", "other"}}, "b.gif"},
    };
    const std::string source = from.Write("cat.gif", cat);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& e : fs::directory_iterator(to.root)) fs::remove(e.path());
        for (const auto& [name, bytes] : row.present) to.Write(name, bytes);
        TFolderHandle folder;
        ASSERT_TRUE(folder.Open(to.Dir()));
        EXPECT_EQ(FindHeldCopy(source, folder), row.holder);
    }
    // A link to a file with the bytes is no file of the folder; a folder of the name is none either.
    for (const auto& e : fs::directory_iterator(to.root)) fs::remove(e.path());
    fs::create_symlink(elsewhere.Write("same.gif", cat), to.root / "link.gif");
    fs::create_directory(to.root / "cat.gif");
    TFolderHandle folder;
    ASSERT_TRUE(folder.Open(to.Dir()));
    EXPECT_EQ(FindHeldCopy(source, folder), "");
    // The source itself, in its own folder; a source that cannot be read.
    TFolderHandle own;
    ASSERT_TRUE(own.Open(from.Dir()));
    EXPECT_EQ(FindHeldCopy(source, own), "cat.gif");
    EXPECT_EQ(FindHeldCopy(from.Dir() + "none.gif", own), "");
}

TEST(SkipHeld, TheCommandAndTheSlotsLogWhichFileHoldsIt) {
    TFolder from("from"), to("to"), other("other");
    const std::string cat = from.Write("cat.gif", "meow");
    const std::string twin = other.Write("cat.gif", "meow");  // the same bytes, another folder
    const std::string dog = from.Write("dog.gif", "woof");
    to.Write("kitty.gif", "meow");
    to.Write("doggy.gif", "WOOF");  // same size, other bytes

    // Off, as by default: copied beside the file that holds the same bytes, as always.
    {
        TSortingRun run;
        run.CopyCommand(List({cat}), Open(to.Dir()), to.Dir(), [] { return kFirst; });
        EXPECT_EQ(Bytes(to.Dir() + "cat.gif"), "meow");
        fs::remove(to.Dir() + "cat.gif");
        fs::remove(to.Dir() + kSlotLog);
    }
    TSortingRun run;
    run.Options.SkipHeld = true;
    const TLocalDateTime at{2030, 1, 1, 0, 0, 0, 0};
    run.CopyCommand(List({cat, dog, twin}), Open(to.Dir()), to.Dir(), [&] { return at; });
    EXPECT_EQ(Bytes(to.Dir() + MakeLogFileName(at)),
              Log({CopyLogHeldLine(cat, to.Dir(), "kitty.gif"), CopyLogLine(dog, to.Dir(), "dog.gif"),
                   CopyLogHeldLine(twin, to.Dir(), "kitty.gif"), ";", CopyLogCreditLine()}));
    EXPECT_EQ(CopyLogHeldLine(cat, to.Dir(), "kitty.gif"), cat + "; Már megvan: " + to.Dir() + "kitty.gif");

    // A slot copy of a file held: nothing copied, nothing to take back; the log says so.
    run.SetSlotFolder(9, to.Path());
    const TSlotCopyResult held = run.CopyToSlot(9, dog, [] { return kFirst; });
    EXPECT_EQ(held.State, TSlotCopyResult::TState::Held);
    EXPECT_EQ(held.Name, "dog.gif");
    EXPECT_EQ(Bytes(to.Dir() + kSlotLog), Log({CopyLogHeldLine(dog, to.Dir(), "dog.gif"), ";", CopyLogCreditLine()}));
    EXPECT_EQ(Names(to.root), (std::vector<std::string>{kSlotLog, MakeLogFileName(at), "dog.gif", "doggy.gif", "kitty.gif"}));
    // Undo takes back the command (its one copy), not the held slot copy.
    const TUndoResult undone = run.Undo([] { return kFirst; });
    EXPECT_EQ(undone.Copies.size(), 1u);
    EXPECT_FALSE(fs::exists(to.Dir() + "dog.gif"));
    EXPECT_FALSE(run.CanUndo());
}

TEST(SkipHeld, WhatAFolderHoldsIsReadOnceAndAgainOnlyWhenAFileChanges) {
    TFolder from("from"), to("to");
    // Forty files of one size that differ at their start, two that share the source's first
    // 64 KiB and differ at the end, and files of other sizes that are never read.
    constexpr size_t kSize = 100 * 1024;
    const auto picture = [](char start, char end) {
        std::string bytes(kSize, 'p');
        bytes[0] = start;
        bytes[kSize - 1] = end;
        return bytes;
    };
    for (int i = 0; i < 40; ++i) {
        std::string name = std::to_string(100 + i);  // (GCC 12 warns falsely on "f" + to_string(i))
        name += ".gif";
        to.Write(name, picture(static_cast<char>('A' + i), 'z'));
    }
    to.Write("late1.gif", picture('s', 'x'));
    to.Write("late2.gif", picture('s', 'y'));
    to.Write("small.gif", "small");
    const std::string source = from.Write("source.gif", picture('s', 'z'));
    const std::string other = from.Write("other.gif", picture('o', 'z'));
    TFolderHandle folder;
    ASSERT_TRUE(folder.Open(to.Dir()));
    THeldFiles held;

    // The first look reads the start of every file of the size once, and the two that start
    // like the source whole.
    EXPECT_EQ(held.Find(source, folder), "");
    const int64_t head = 64 * 1024;
    EXPECT_EQ(held.BytesRead(), 43 * head + 3 * int64_t(kSize));
    // Another source of the size: only its own start is read.
    int64_t before = held.BytesRead();
    EXPECT_EQ(held.Find(other, folder), "");
    EXPECT_EQ(held.BytesRead() - before, head);
    // Again for the first source: nothing at all.
    before = held.BytesRead();
    EXPECT_EQ(held.Find(source, folder), "");
    EXPECT_EQ(held.BytesRead(), before);

    // A file changed since is read again, and found when it holds the bytes now (confirmed byte
    // for byte); a new file is read; a file gone is forgotten.
    {
        std::ofstream out(to.Dir() + "late2.gif", std::ios::binary | std::ios::trunc);
        out << picture('s', 'z');
    }
    const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (to.Dir() + "late2.gif").c_str(), later, 0), 0);
    to.Write("new.gif", picture('n', 'z'));
    fs::remove(to.Dir() + "103.gif");
    before = held.BytesRead();
    EXPECT_EQ(held.Find(source, folder), "late2.gif");
    EXPECT_EQ(held.BytesRead() - before, head + int64_t(kSize) + 2 * int64_t(kSize));
    before = held.BytesRead();
    EXPECT_EQ(held.Find(other, folder), "");
    EXPECT_EQ(held.BytesRead() - before, head);
    // The same answer as a look that keeps nothing.
    EXPECT_EQ(FindHeldCopy(source, folder), "late2.gif");
}

TEST(SkipHeld, ALookOnAWorkerKeepsThePumpRunningAndCanBeCancelled) {
    TFolder from("from"), to("to");
    // Two large files that differ only in their last byte: the look reads both to the end.
    std::string bytes(24 << 20, 'g');
    const std::string source = from.Write("big.gif", bytes);
    bytes.back() = 'h';
    to.Write("almost.gif", bytes);
    TFolderHandle folder;
    ASSERT_TRUE(folder.Open(to.Dir()));

    // Carried through: the pump runs while the worker reads, with the progress so far.
    THeldFiles held;
    std::vector<THeldLookProgress> seen;
    const std::optional<std::string> found = held.Find(source, folder, [&](const THeldLookProgress& p) {
        seen.push_back(p);
        return true;
    }, 1);
    EXPECT_EQ(found, std::optional<std::string>(""));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().Candidates, 1);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].BytesRead, seen[i - 1].BytesRead);

    // Cancelled: no answer, and a copy with the option copies and logs nothing.
    EXPECT_EQ(THeldFiles().Find(source, folder, [](const THeldLookProgress&) { return false; }, 1), std::nullopt);
    TSortingRun run;
    run.Options.SkipHeld = true;
    run.Options.WhileLookingEveryMs = 1;
    // Cancelled once reading has begun (the small file's look reads nothing: it has no twin).
    run.WhileLooking = [](const THeldLookProgress& p) { return p.BytesRead == 0; };
    run.SetSlotFolder(1, to.Path());
    try {
        run.CopyToSlot(1, source, [] { return kFirst; });
        ADD_FAILURE() << "not cancelled";
    } catch (const ECopyStopped& stopped) {
        EXPECT_EQ(stopped.Name, "big.gif");
        EXPECT_EQ(stopped.LogFailure, "");
    }
    EXPECT_EQ(Names(to.root), std::vector<std::string>{"almost.gif"});
    EXPECT_FALSE(run.CanUndo());
    // The copy command: the copies before the cancelled one stay, and are logged.
    const std::string small = from.Write("small.gif", "small");
    try {
        run.CopyCommand(List({small, source}), Open(to.Dir()), to.Dir(), [] { return kFirst; });
        ADD_FAILURE() << "not cancelled";
    } catch (const ECopyStopped& stopped) {
        EXPECT_EQ(stopped.Name, "big.gif");
    }
    EXPECT_EQ(Names(to.root), (std::vector<std::string>{kSlotLog, "almost.gif", "small.gif"}));
    EXPECT_EQ(Bytes(to.Dir() + kSlotLog), Log({CopyLogLine(small, to.Dir(), "small.gif"), ";", CopyLogCreditLine()}));
    EXPECT_TRUE(run.CanUndo());
}

}  // namespace
