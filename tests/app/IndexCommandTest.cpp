// The search command with the index: the same lists, counts and boxes as without it, whatever
// state the index is in; the one-line note when it cannot be used; the setting, --no-index and
// "Index törlése".

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QSettings>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "AppTestSupport.h"
#include "app/GlyphButton.h"
#include "app/Index.h"
#include "app/Notice.h"
#include "app/Startup.h"
#include "app/Unit1.h"

using namespace tbx;
using apptest::TinyGif;
using apptest::TRecordingDialogs;
using apptest::TSmallFileSystem;
using apptest::TTempFolder;
namespace fs = std::filesystem;

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// What the window shows and holds after a search.
struct TOutcome {
    // The two lists' entries in their order, then the texts of the two count labels.
    std::vector<std::string> all, animated;
    QString found, counted;
    // Copied into an ordered map, so two outcomes compare equal whatever order the form's Facts
    // iterates in.
    std::map<std::string, TFileFacts> facts;
    std::vector<QString> errors, informations;
    // The defaulted comparison takes every member, so one EXPECT_EQ against baseline_ checks the
    // lists, the labels, the facts and every box shown.
    bool operator==(const TOutcome&) const = default;
};

// Used by gtest to print an outcome in a failure message; only the sizes are printed.
void PrintTo(const TOutcome& o, std::ostream* out) {
    *out << o.all.size() << " found, " << o.animated.size() << " animated, " << o.facts.size() << " with facts, "
         << o.errors.size() << " errors";
}

class IndexCommandTest : public ::testing::Test {
protected:
    // Six files of different kinds and a folder with a .gif name, searched once with the index off
    // to give the outcome every later search must match.
    void SetUp() override {
        pics_ = folder_.MakeFolder("pics");
        folder_.Write("pics/a.gif", TinyGif(3));
        folder_.Write("pics/b.gif", TinyGif(1));
        folder_.Write("pics/c.gif", TinyGif(2));
        folder_.Write("pics/d.gif", apptest::NotAGif());
        folder_.Write("pics/e.gif", apptest::GifWithLongAppBlock());
        folder_.Write("pics/f.gif", TinyGif(5));
        // Listed by the search, and a file that cannot be opened: named in the note at the pass's end.
        folder_.MakeFolder("pics/z.gif");
        // Each test may point indexFile_ elsewhere before calling Search, which reads it anew each
        // time.
        indexFile_ = folder_.Path() + "/cache/Tobrenix/index.sqlite";
        baseline_ = Search(false);
        ASSERT_EQ(baseline_.animated.size(), 2u);
        ASSERT_EQ(baseline_.errors.size(), 0u);
        ASSERT_EQ(baseline_.informations.size(), 1u);
    }

    // A window searching pics, with or without the index at indexFile_.
    TOutcome Search(bool withIndex, QString* note = nullptr, int* answered = nullptr) {
        // The form takes ownership of dialogs; the raw pointer is read only while form is alive.
        auto* dialogs = new TRecordingDialogs;
        TForm1 form {std::unique_ptr<TDialogService>(dialogs)};
        form.ProgressIntervalMs = 0;
        form.IndexFile = indexFile_;
        // With the index off, CommandIndex() returns null, which the next line and the answered
        // value rely on.
        form.SetIndexEnabled(withIndex);
        // The files were written a moment ago: kept all the same.
        if (TIndex* index = form.CommandIndex()) index->SettleNs = 0;
        EXPECT_TRUE(form.ChooseFolder(form.Forras, pics_));
        form.btnKeres->click();
        TOutcome o {form.AllFiles.Items(), form.AnimatedFiles.Items(), form.lblBeol->text(), form.lblKi->text(),
                    {form.Facts.begin(), form.Facts.end()}, {dialogs->Errors.begin(), dialogs->Errors.end()},
                    {dialogs->Informations.begin(), dialogs->Informations.end()}};
        // A hidden notice counts as no note, so "no note" compares equal to an empty QString.
        if (note) *note = form.Notice->isHidden() ? QString() : form.Notice->text();
        // -1 marks a search without an index; otherwise the count of lookups the index answered.
        if (answered) *answered = form.CommandIndex() ? form.CommandIndex()->Found : -1;
        return o;
    }

    TTempFolder folder_;
    std::string pics_, indexFile_;
    TOutcome baseline_;
};

// Builds the expected one-line note with the reason put in place of %1.
QString Unavailable(const char* reason) {
    return U("Az index nem használható: %1; minden file beolvasásra kerül").arg(U(reason));
}

TEST_F(IndexCommandTest, TheSearchWithTheIndexEndsAsWithoutIt) {
    QString note;
    int answered = 0;
    // The index starts empty here, so this first search answers nothing from it, writes what it
    // reads, and leaves no note.
    EXPECT_EQ(Search(true, &note, &answered), baseline_);
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(note, QString());
    ASSERT_TRUE(fs::exists(indexFile_));
    // Every file the reader read (not the folder) comes from the index now.
    EXPECT_EQ(Search(true, &note, &answered), baseline_);
    // All six files a.gif to f.gif are answered from the index on the second search, the rejected
    // ones too; z.gif is a folder and is not among them.
    EXPECT_EQ(answered, 6);
    EXPECT_EQ(note, QString());
}

// The index made unusable in a way of its own before a search; the note it gives.
struct TFault {
    const char* name;
    std::function<bool(const std::string& file)> make;
    QString note;
};

TEST_F(IndexCommandTest, AnIndexThatCannotBeUsedGivesTheNoteAndTheSameOutcome) {
    const QString setAside = Unavailable("sérült volt, ezért félre lett téve, és új indult");
    // A fixed seed gives the same random bytes on every run.
    std::mt19937 rng(11);
    const auto write = [](const std::string& file, const std::string& bytes) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    };
    // A filled index to damage.
    const auto filled = [&](const std::string& file) {
        const std::string kept = indexFile_;
        indexFile_ = file;
        Search(true);
        indexFile_ = kept;
    };
    // Shared by the locking fault and the loop, so the loop can kill the child after its search.
    pid_t holder = -1;
    const TFault faults[] = {
        {"random bytes", [&](const std::string& f) {
             // 20000 random bytes, written where the index file should be.
             std::string bytes(20000, '\0');
             for (char& c : bytes) c = static_cast<char>(rng());
             write(f, bytes);
             return true;
         }, setAside},
        {"truncated", [&](const std::string& f) {
             filled(f);
             // Cuts a filled index to half its size.
             fs::resize_file(f, fs::file_size(f) / 2);
             return true;
         }, setAside},
        {"a folder in its place", [&](const std::string& f) {
             // A directory, with a directory inside it, at the index file's path.
             fs::create_directories(f + "/inside");
             return true;
         }, setAside},
        {"newer version", [&](const std::string& f) {
             filled(f);
             sqlite3* db = nullptr;
             sqlite3_open(f.c_str(), &db);
             const bool set = sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr) == SQLITE_OK;
             sqlite3_close(db);
             return set;
         }, Unavailable("a Tobrenix egy újabb változata készítette")},
        {"locked by another process", [&](const std::string& f) {
             filled(f);
             // The pipe lets the parent wait until the child holds its lock before it searches.
             int ready[2];
             if (::pipe(ready) != 0) return false;
             // The child keeps an exclusive lock with a write transaction left open, writes one
             // byte to say so, then sleeps until killed.
             holder = ::fork();
             if (holder == 0) {
                 // Holds the file for itself until it is killed.
                 sqlite3* db = nullptr;
                 sqlite3_open(f.c_str(), &db);
                 sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM learnt;", nullptr, nullptr, nullptr);
                 (void)!::write(ready[1], "x", 1);
                 for (;;) ::pause();
             }
             char c = 0;
             // Held only when the fork succeeded and the byte arrived; a failed fork leaves holder
             // at -1 and skips the read.
             const bool held = holder > 0 && ::read(ready[0], &c, 1) == 1;
             ::close(ready[0]);
             ::close(ready[1]);
             return held;
         }, Unavailable("egy másik program zárolja")},
    };
    for (const TFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Each fault gets a folder of its own named after it, so no damage carries over and the
        // newer file can be checked at the end.
        indexFile_ = folder_.Path() + "/" + fault.name + "/index.sqlite";
        ASSERT_TRUE(fault.make(indexFile_));
        QString note;
        EXPECT_EQ(Search(true, &note), baseline_);
        EXPECT_EQ(note, fault.note);
        // The lock holder is killed and reaped after its search, and holder reset so later faults
        // skip this.
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
            holder = -1;
        }
        // A set-aside index leaves a .damaged file beside the new one, and the new one answers all
        // six files at the next search.
        if (fault.note == setAside) {
            // Set aside under another name, and a new one begun that works.
            EXPECT_TRUE(fs::exists(indexFile_ + ".damaged"));
            int answered = 0;
            EXPECT_EQ(Search(true, &note, &answered), baseline_);
            EXPECT_EQ(answered, 6);
            EXPECT_EQ(note, QString());
        }
    }
    // The newer one was left as it was.
    sqlite3* db = nullptr;
    // The file marked by a newer version still has user_version 99: the search did not rewrite it.
    sqlite3_open((folder_.Path() + "/newer version/index.sqlite").c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 99);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(IndexCommandTest, AReadOnlyOrFullFileSystemGivesTheNoteAndTheSameOutcome) {
    {
        // A small read-only file system; where it cannot be mounted, its folder is made read-only
        // with permission bits instead.
        TSmallFileSystem readOnly(folder_.Path() + "/read-only", 1 << 20, true);
        if (readOnly.Mounted()) {
            indexFile_ = readOnly.Path() + "/Tobrenix/index.sqlite";
        } else {
            // Without root, permission bits stop the writing.
            ::chmod(readOnly.Path().c_str(), 0500);
            indexFile_ = readOnly.Path() + "/Tobrenix/index.sqlite";
        }
        QString note;
        EXPECT_EQ(Search(true, &note), baseline_);
        EXPECT_EQ(note, Unavailable("a mappája nem írható"));
        ::chmod(readOnly.Path().c_str(), 0755);
    }
    // A small writable file system, filled completely below; the rest of the test is skipped when
    // it cannot be mounted.
    TSmallFileSystem full(folder_.Path() + "/full", 256 << 10, false);
    if (!full.Mounted()) GTEST_SKIP() << full.WhyNot();
    {
        // Every block taken.
        std::ofstream filler(full.Path() + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes 4096-byte blocks until a write fails, which leaves no free space.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    indexFile_ = full.Path() + "/Tobrenix/index.sqlite";
    QString note;
    EXPECT_EQ(Search(true, &note), baseline_);
    EXPECT_EQ(note, Unavailable("megtelt a lemez"));
}

TEST_F(IndexCommandTest, TheSettingAndNoIndexKeepTheIndexOut) {
    // Removes the settings file first so each row starts clean, and writes Index/Enabled only when
    // the row gives a setting.
    const auto start = [&](bool noIndex, std::optional<bool> setting) {
        const std::string ini = folder_.Path() + "/settings.ini";
        fs::remove(ini);
        if (setting) QSettings(QString::fromStdString(ini), QSettings::IniFormat).setValue(QStringLiteral("Index/Enabled"), *setting);
        TCommandLine commandLine;
        commandLine.SettingsFile = QString::fromStdString(ini);
        commandLine.NoIndex = noIndex;
        std::unique_ptr<TForm1> form = StartWindow(commandLine, std::make_unique<TRecordingDialogs>());
        form->IndexFile = indexFile_;
        return form;
    };
    struct TRow {
        bool noIndex;
        std::optional<bool> setting;
        bool used;
    };
    // --no-index turns the index off whatever the setting; without --no-index only a false setting
    // does, and no setting means on.
    for (const TRow& row : {TRow {false, std::nullopt, true}, TRow {false, true, true}, TRow {false, false, false},
                            TRow {true, std::nullopt, false}, TRow {true, true, false}}) {
        SCOPED_TRACE(testing::Message() << "--no-index " << row.noIndex << ", setting " << (row.setting ? *row.setting : -1));
        // The cache folder is removed so that fs::exists below shows whether this row's search
        // made the index.
        fs::remove_all(folder_.Path() + "/cache");
        const std::unique_ptr<TForm1> form = start(row.noIndex, row.setting);
        ASSERT_TRUE(form->ChooseFolder(form->Forras, pics_));
        form->btnKeres->click();
        // The animated list is the same whether or not the index was used.
        EXPECT_EQ(form->AnimatedFiles.Items(), baseline_.animated);
        EXPECT_EQ(fs::exists(indexFile_), row.used);
        EXPECT_EQ(form->IndexEnabled(), row.used);
        EXPECT_EQ(form->actClearIndex->isEnabled(), row.used);
    }
}

TEST_F(IndexCommandTest, ClearingTheIndexEmptiesIt) {
    // The first search fills the index; the second shows all six files are answered from it.
    Search(true);
    int answered = 0;
    Search(true, nullptr, &answered);
    ASSERT_EQ(answered, 6);
    {
        // Another window clears the same index file, as the menu item does.
        TForm1 form {std::make_unique<TRecordingDialogs>()};
        form.IndexFile = indexFile_;
        form.actClearIndex->trigger();
        EXPECT_EQ(form.Notice->text(), U("Az index kiürítve."));
    }
    // After clearing, nothing is answered from the index, yet the outcome is unchanged.
    EXPECT_EQ(Search(true, nullptr, &answered), baseline_);
    EXPECT_EQ(answered, 0);
}

}  // namespace
