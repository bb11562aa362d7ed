// The window among the desktop's programs: the command line, the remembered settings and folders
// dropped on the folder trees and their edit boxes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <optional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "AppTestSupport.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ImageControl.h"
#include "app/ListBox.h"
#include "app/Notice.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/Unit1.h"

using namespace tbx;
using apptest::TRecordingDialogs;
using apptest::TTempFolder;
using TAnswer = TDialogService::TAnswer;

namespace {

// The place the window takes when no usable position is remembered; ExpectStartState compares
// pos() with it, and the settings test expects it still in the file after a refused close.
const QPoint kStartPosition(192, 107);

// fromStdString reads the bytes as UTF-8; expected texts are built the same way as the window's,
// so paths compare equal even when their bytes are no valid UTF-8.
QString Q(const std::string& bytes) { return QString::fromStdString(bytes); }

// The item's row lies wholly inside the tree's visible part.
bool ShownInView(TFolderTree* tree, QTreeWidgetItem* item) {
    // visualItemRect is given in viewport coordinates, so it is checked against the viewport's own
    // rectangle; contains needs the whole row inside, so a half-shown row fails.
    return tree->viewport()->rect().contains(tree->visualItemRect(item));
}

// The window as it starts without settings and without a folder.
void ExpectStartState(TForm1& form) {
    // Both the source and the target tree start on the computer item, and that item's path is the
    // constant name rather than a folder.
    for (TFolderTree* tree : {form.Forras, form.Cel}) {
        EXPECT_TRUE(tree->ComputerItem()->isSelected());
        EXPECT_EQ(tree->SelectedFolderPath(), TFolderTree::kComputerName);
    }
    EXPECT_EQ(form.edForras->text(), QString());
    EXPECT_EQ(form.edCel->text(), QString());
    EXPECT_FALSE(form.ChekSubDir->isChecked());
    EXPECT_EQ(form.ScrollBoxKep->Color(), RGBColor(0, 0, 102));
    EXPECT_EQ(form.dlgColor.Color, RGBColor(0, 0, 102));
    EXPECT_EQ(form.pos(), kStartPosition);
    // Every slot from 1 to kSlotCount is empty; the slot number is streamed so a failure names the
    // slot.
    for (int slot = 1; slot <= kSlotCount; ++slot) EXPECT_EQ(form.Sorting.SlotFolder(slot), "") << slot;
    EXPECT_FALSE(form.actSkipHeld->isChecked());
    EXPECT_FALSE(form.actSpaceMovesOn->isChecked());
}

// ParseCommandLine takes the whole argument list with the program name first, as the system gives
// it; Parse puts that name in front so each row lists only the user's arguments.
TCommandLine Parse(const QStringList& arguments) { return ParseCommandLine(QStringList{QStringLiteral("tobrenix")} + arguments); }

TEST(CommandLine, FolderSettingsHelpVersionAndMistakes) {
    // One row per command line. A missing exitStatus means the window opens; 0 is help or version;
    // 2 is a mistake. An empty output matches any text, so those rows rely on the later check that
    // nothing was printed.
    struct Row {
        const char* name;
        QStringList arguments;
        std::optional<QString> folder;
        QString settings;
        std::optional<int> exitStatus;
        const char* output;  // part of what is printed
    };
    const Row rows[] = {
        {"nothing", {}, std::nullopt, {}, std::nullopt, ""},
        {"a folder", {"/srv/képek"}, QStringLiteral("/srv/képek"), {}, std::nullopt, ""},
        {"settings and a folder", {"--settings", "/tmp/s.ini", "pics"}, QStringLiteral("pics"), "/tmp/s.ini", std::nullopt, ""},
        {"settings after the folder", {"pics", "--settings=s.ini"}, QStringLiteral("pics"), "s.ini", std::nullopt, ""},
        {"an option's look after --", {"--", "--help"}, QStringLiteral("--help"), {}, std::nullopt, ""},
        {"help", {"--help"}, std::nullopt, {}, 0, "--settings <file>"},
        {"short help", {"-h", "pics"}, std::nullopt, {}, 0, "[könyvtár]"},
        {"version", {"--version"}, std::nullopt, {}, 0, "Tobrenix 1.0.0\n"},
        {"two folders", {"a", "b"}, std::nullopt, {}, 2, "Legfeljebb egy könyvtár adható meg."},
        {"unknown option", {"--frob"}, std::nullopt, {}, 2, "frob"},
        {"settings without a file", {"--settings"}, std::nullopt, {}, 2, "settings"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TCommandLine parsed = Parse(row.arguments);
        EXPECT_EQ(parsed.ExitStatus, row.exitStatus);
        EXPECT_TRUE(parsed.Output.contains(QString::fromUtf8(row.output))) << parsed.Output.toStdString();
        // Rows that end the program have no folder or settings file to check, so the loop moves on
        // after the text checks.
        if (row.exitStatus) {
            // The usage comes with the help and after a mistake, in the window's language only.
            EXPECT_EQ(parsed.Output.contains(QString::fromUtf8("Használat:")), row.arguments.front() != QStringLiteral("--version"));
            // None of these English texts may appear, whether in the help or in a mistake's
            // message.
            for (const char* english : {"Usage:", "Options:", "Arguments:", "Displays", "Unknown option", "Missing value"})
                EXPECT_FALSE(parsed.Output.contains(QLatin1String(english))) << english << " in " << parsed.Output.toStdString();
            continue;
        }
        // A command line that opens the window prints nothing at all.
        EXPECT_TRUE(parsed.Output.isEmpty());
        EXPECT_EQ(parsed.Folder, row.folder);
        EXPECT_EQ(parsed.SettingsFile, row.settings);
    }
}

class StartTest : public ::testing::Test {
protected:
    TTempFolder folder;
    // The boxes of the window Start made last.
    TRecordingDialogs* dialogs = nullptr;

    // A command line that would print and exit is a mistake in the test itself, hence the check.
    // The window takes ownership of the recorder, and the raw pointer kept in dialogs is replaced
    // on each call, so after a second Start it reads the newer window's boxes.
    std::unique_ptr<TForm1> Start(const QStringList& arguments) {
        const TCommandLine commandLine = Parse(arguments);
        EXPECT_FALSE(commandLine.ExitStatus);
        dialogs = new TRecordingDialogs;
        return StartWindow(commandLine, std::unique_ptr<TDialogService>(dialogs));
    }
};

TEST_F(StartTest, AFolderOnTheCommandLineIsChosenInTheSourceTree) {
    // The chosen folder holds one subfolder and one GIF; only the subfolder becomes a tree item,
    // which is why childCount is expected to be 1.
    const std::string deep = folder.MakeFolder("a/b/deep");
    folder.MakeFolder("a/b/deep/inside");
    folder.Write("a/b/deep/x.gif", apptest::TinyGif(3));
    // The working folder is saved so that it can be restored right after each start, before any
    // check can end the test early.
    const QString cwd = QDir::currentPath();
    struct Row {
        const char* name;
        QString argument;
        const char* workingFolder;  // relative to the temporary folder; nullptr: unchanged
    };
    // Three spellings of one folder: absolute; with "./", "b/../b" and a trailing slash; and
    // "b/deep" read against the working folder "a", giving ".../a/b/deep".
    const Row rows[] = {
        {"absolute", Q(deep), nullptr},
        {"with a trailing slash and dots", Q(folder.Path() + "/a/./b/../b/deep/"), nullptr},
        {"relative to the working folder", QStringLiteral("b/deep"), "a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.workingFolder) {
            ASSERT_TRUE(QDir::setCurrent(Q(folder.Path() + "/" + row.workingFolder)));
        }
        const std::unique_ptr<TForm1> form = Start({row.argument});
        QDir::setCurrent(cwd);
        // Lets the shown window lay itself out, so that the tree's scrolling to the chosen item
        // can be seen.
        QApplication::processEvents();

        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->Forras->SelectedFolderPath(), deep);
        EXPECT_EQ(form->edForras->text(), Q(deep));
        QTreeWidgetItem* item = form->Forras->currentItem();
        EXPECT_TRUE(item->isExpanded());
        EXPECT_EQ(item->childCount(), 1);
        // Far below the first rows of the tree: shown only because the tree scrolled to it.
        EXPECT_TRUE(ShownInView(form->Forras, item));
        // A positive scroll value proves the tree moved; without it the item could merely lie near
        // the top.
        EXPECT_GT(form->Forras->verticalScrollBar()->value(), 0);
        // Nothing else changes: no search has started, the target tree is untouched.
        EXPECT_EQ(form->ListBoxKepek->Count(), 0);
        EXPECT_EQ(form->AllFiles.Count(), 0);
        EXPECT_EQ(form->Cel->SelectedFolderPath(), TFolderTree::kComputerName);
        EXPECT_TRUE(dialogs->Informations.empty());
        EXPECT_TRUE(dialogs->Errors.empty());
    }
}

// "Open with" on a GIF file: the program starts in its folder, searched, with the file selected
// and on show; a file the search does not find is said so.
TEST_F(StartTest, AFileOnTheCommandLineIsSearchedInItsFolderSelectedAndShown) {
    // Three GIFs and a text file. Only the GIFs are listed, so the count is 3, and b.gif, made
    // with TinyGif(3), shows "3" in the frame label.
    const std::string pics = folder.MakeFolder("pics");
    folder.Write("pics/a.gif", apptest::TinyGif(1));
    const std::string b = folder.Write("pics/b.gif", apptest::TinyGif(3));
    folder.Write("pics/c.gif", apptest::TinyGif(2));
    const std::string text = folder.Write("pics/notes.txt", {'x'});
    const QString cwd = QDir::currentPath();
    // "pics/b.gif" is a relative path, so it is resolved against the temporary folder made current
    // here.
    ASSERT_TRUE(QDir::setCurrent(Q(folder.Path())));
    const std::unique_ptr<TForm1> form = Start({QStringLiteral("pics/b.gif")});
    QDir::setCurrent(cwd);
    // The selection appears only after the search of the folder has run, so the test keeps the
    // event loop turning until an item is chosen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ListBoxKepek->ItemIndex() >= 0; }));
    EXPECT_EQ(form->ListBoxKepek->Count(), 3);
    // b.gif is the second of the three listed files, so both the list and SavedIndexAll hold index
    // 1.
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(form->Forras->SelectedFolderPath(), pics);
    EXPECT_EQ(form->ListBoxKepek->Item(1), b);
    EXPECT_EQ(form->lblFrameNum->text(), "3");
    EXPECT_EQ(form->SavedIndexAll, 1);
    EXPECT_TRUE(dialogs->Informations.empty());
    EXPECT_TRUE(dialogs->Errors.empty());

    // A second window started with the text file, which lies in the same folder; dialogs now
    // records this window's boxes, so the message is checked there and no list item is selected.
    const std::unique_ptr<TForm1> other = Start({Q(text)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->Informations.empty(); }));
    EXPECT_EQ(dialogs->Informations.front(), QString::fromUtf8("A keresés nem találta ezt a filet:\n") + Q(text));
    EXPECT_EQ(other->Forras->SelectedFolderPath(), pics);
    EXPECT_EQ(other->ListBoxKepek->ItemIndex(), -1);
}

TEST_F(StartTest, APathThatCannotBeChosenIsReportedOnceAndTheWindowStartsAsWithout) {
    // A link to nothing: neither a folder nor a file (a GIF file starts in its folder).
    const std::string file = folder.Path() + "/pic.gif";
    // A link whose target does not exist; symlink returns 0 on success.
    ASSERT_EQ(symlink((folder.Path() + "/gone.gif").c_str(), file.c_str()), 0);
    // The folder exists, but the tree does not show names starting with a dot, so it cannot be
    // chosen.
    folder.MakeFolder(".hidden");
    struct Row {
        const char* name;
        QString argument;
        QString message;
    };
    const Row rows[] = {
        {"missing", Q(folder.Path() + "/gone"), QString::fromUtf8("Nincs ilyen könyvtár:\n") + Q(folder.Path() + "/gone")},
        {"a dangling link", Q(file), QString::fromUtf8("Nincs ilyen könyvtár:\n") + Q(file)},
        {"empty", QString(), QString::fromUtf8("Nincs ilyen könyvtár:\n")},
        {"a folder the tree does not show", Q(folder.Path() + "/.hidden"),
         QString::fromUtf8("A könyvtár nem választható ki:\n") + Q(folder.Path() + "/.hidden")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // "--" makes the empty argument and every path count as a folder, even one that looks like
        // an option.
        const std::unique_ptr<TForm1> form = Start({QStringLiteral("--"), row.argument});
        // Not before the window is up and the event loop runs.
        EXPECT_TRUE(dialogs->Informations.empty());
        EXPECT_TRUE(form->isVisible());
        QApplication::processEvents();
        QApplication::processEvents();
        // After the event loop has run, the vector holds exactly the one message, so a path that
        // cannot be chosen is never reported twice.
        EXPECT_EQ(dialogs->Informations, std::vector<QString>{row.message});
        EXPECT_TRUE(dialogs->Errors.empty());
        ExpectStartState(*form);
    }
}

TEST_F(StartTest, WithoutSettingsOrFolderTheWindowStartsAsAlwaysAndWritesNothingUntilItCloses) {
    // The test run points this variable at a per-test file, so a check that it is set keeps the
    // test from touching the user's own settings.
    const QString file = qEnvironmentVariable(kSettingsVariable);
    ASSERT_FALSE(file.isEmpty());
    const std::unique_ptr<TForm1> form = Start({});
    QApplication::processEvents();
    ExpectStartState(*form);
    EXPECT_TRUE(dialogs->Informations.empty());
    // Starting writes no settings file; it appears only when the window closes.
    EXPECT_FALSE(QFile::exists(file));
    // Closing asks a question first; the queued Yes lets the window close.
    dialogs->Answers = {TAnswer::Yes};
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(StartTest, TheCommandLineFolderWinsOverTheRememberedOne) {
    const std::string remembered = folder.MakeFolder("remembered");
    const std::string given = folder.MakeFolder("given");
    const QString file = Q(folder.Path() + "/s.ini");
    struct Row {
        const char* name;
        QString argument;
        std::string chosen;
        // How many information boxes the start shows: one when the given path is no folder and the
        // remembered folder is used instead.
        size_t messages;
    };
    const Row rows[] = {
        {"a folder", Q(given), given, 0},
        {"a path that is no folder", Q(folder.Path() + "/gone"), remembered, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each start remembers the folder chosen, so the file is set again first.
        TSettings(file).SetSourceFolder(remembered);
        const std::unique_ptr<TForm1> form = Start({QStringLiteral("--settings"), file, row.argument});
        QApplication::processEvents();
        // For the path that is gone, the remembered folder wins after all.
        EXPECT_EQ(form->Forras->SelectedFolderPath(), row.chosen);
        EXPECT_EQ(form->edForras->text(), Q(row.chosen));
        EXPECT_EQ(dialogs->Informations.size(), row.messages);
    }
}

// ---- settings ----

TEST(Settings, TheFileIsTheOneNamedOrTheUsersOwn) {
    TTempFolder folder;
    // The per-test value is saved and put back at the end; EXPECT never returns early, so the
    // restoring line is always reached.
    const QByteArray perTest = qgetenv(kSettingsVariable);
    const std::string named = folder.Path() + "/named.ini";

    qputenv(kSettingsVariable, named.c_str());
    EXPECT_EQ(TSettings().FileName(), Q(named));
    // The command line's file before the variable's.
    EXPECT_EQ(TSettings(Q(folder.Path() + "/given.ini")).FileName(), Q(folder.Path() + "/given.ini"));
    // Unset or empty: the user's own, under the organisation and application names.
    qputenv(kSettingsVariable, "");
    const QString own = TSettings().FileName();
    qunsetenv(kSettingsVariable);
    EXPECT_EQ(TSettings().FileName(), own);
    qputenv(kSettingsVariable, perTest);
    // The test run's stand-in for the user's configuration folder.
    EXPECT_EQ(own, qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Tobrenix/Tobrenix.conf"));
}

TEST(Settings, TheWindowRemembersFoldersOptionColourAndPosition) {
    TTempFolder folder;
    const std::string source = folder.MakeFolder("source/inner");
    const std::string target = folder.MakeFolder("target");
    // A name that is no valid UTF-8 comes back as the same bytes.
    const std::string latin1 = folder.MakeFolder("K\xe9pek");
    const QString file = Q(folder.Path() + "/settings.ini");
    const QColor chosen(200, 10, 30);
    const QPoint moved(40, 30);
    {
        TRecordingDialogs* d = new TRecordingDialogs;
        TForm1 form(std::unique_ptr<TDialogService>(d), std::make_unique<TSettings>(file));
        ExpectStartState(form);
        ASSERT_TRUE(form.Forras->SelectPath(source));
        // Written soon after a change, without waiting for the window to close.
        QApplication::processEvents();
        // Only a substring is looked for, because the file's other keys and their order are not
        // the point here.
        EXPECT_NE(apptest::ReadBytes(file.toStdString()).find("Source=" + source), std::string::npos);

        ASSERT_TRUE(form.Cel->SelectPath(latin1));
        form.ChekSubDir->setChecked(true);
        // The recorder answers the colour dialog with the queued colour, which the background
        // button then uses.
        d->Colors = {chosen};
        form.btnHatter->click();
        form.move(moved);
        // Answered no: the window stays, and its position is not written yet.
        d->Answers = {TAnswer::No, TAnswer::Yes};
        EXPECT_FALSE(form.close());
        EXPECT_EQ(TSettings(file).Position(), kStartPosition);
        EXPECT_TRUE(form.close());
        EXPECT_EQ(d->Questions.size(), 2u);
    }
    const std::string written = apptest::ReadBytes(file.toStdString());
    // The colour (200, 10, 30) is written in hex as c8 0a 1e, and a QPoint value is written by
    // QSettings as "@Point(x y)".
    for (const char* key : {"Source=", "Target=", "Subfolders=true", "Background=#c80a1e", "Position=@Point(40 30)"})
        EXPECT_NE(written.find(key), std::string::npos) << key << " in\n" << written;

    TRecordingDialogs* d = new TRecordingDialogs;
    // A new window built from the same file must come back exactly as the first one was left.
    TForm1 again(std::unique_ptr<TDialogService>(d), std::make_unique<TSettings>(file));
    EXPECT_EQ(again.Forras->SelectedFolderPath(), source);
    EXPECT_EQ(again.edForras->text(), Q(source));
    EXPECT_EQ(again.Cel->SelectedFolderPath(), latin1);
    EXPECT_EQ(again.edCel->text(), Q(latin1));
    EXPECT_TRUE(again.Forras->currentItem()->isExpanded());
    EXPECT_TRUE(again.ChekSubDir->isChecked());
    EXPECT_EQ(again.ScrollBoxKep->Color(), FromQColor(chosen));
    EXPECT_EQ(again.pos(), moved);
    // The colour dialog starts from the remembered colour.
    again.btnHatter->click();
    // The recorder notes which colour each colour dialog started from.
    EXPECT_EQ(d->ColorStarts, std::vector<QColor>{chosen});
    // On screen, the remembered folders are scrolled into view.
    again.show();
    QApplication::processEvents();
    EXPECT_TRUE(ShownInView(again.Forras, again.Forras->currentItem()));
    EXPECT_TRUE(ShownInView(again.Cel, again.Cel->currentItem()));
    EXPECT_TRUE(d->Informations.empty());
    EXPECT_TRUE(d->Errors.empty());
}

// Every row writes unusable values; each time the window must start as if there were no settings
// and show no box.
TEST(Settings, WhatCannotBeUsedIsPassedOverQuietly) {
    TTempFolder folder;
    const std::string file = folder.Write("not-a-folder", {'x'});
    const std::string hidden = folder.MakeFolder(".hidden");
    const std::string ini = folder.Path() + "/settings.ini";
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"folders gone, a file, a hidden folder; a position off every screen",
         "[Folders]\nSource=" + folder.Path() + "/gone\nTarget=" + file + "\n[Window]\nPosition=@Point(5000 5000)\n"},
        {"not a path; half the caption past the screen's left edge", "[Folders]\nSource=relative/name\nTarget=" + hidden +
                                                                         "\n[Window]\nPosition=@Point(-800 10)\n"},
        {"values of the wrong kind", "[Search]\nSubfolders=banana\n[View]\nBackground=red\n[Window]\nPosition=12\n"},
        {"a colour in another form", "[View]\nBackground=#ff112233\n[Window]\nPosition=@Point(40 -100)\n"},
        {"not an INI file at all", std::string("\x00\xff[[[=\n", 7)},
        // Positions whose window rectangle would overflow, or that lie past any desktop.
        {"a position at the end of the numbers", "[Window]\nPosition=@Point(2147483000 2147483000)\n"},
        {"a position at the start of the numbers", "[Window]\nPosition=@Point(-2147483648 -2147483648)\n"},
        {"a position past every desktop", "[Window]\nPosition=@Point(2000000 100)\n"},
        {"a position of another kind", "[Window]\nPosition=@Rect(0 0 800 600)\n"},
        {"a position as bytes", "[Window]\nPosition=@ByteArray(\\0\\0\\0\\x1)\n"},
        {"slots that are no folder paths",
         "[Slots]\n1=relative/name\n2=/a/../b\n3=/a//b\n4=/a/./b\n5=/a/\n6=@ByteArray(/a\\0b)\n7=" + std::string(5000, 'x') +
             "\n8=/" + std::string(300, 'n') + "\n9=/a, /b\n"},
        {"booleans that are none", "[Search]\nSubfolders=1\n[Copy]\nSkipHeld=yes\n[Selection]\nSpaceMovesOn=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0\\x1)\n"},
        {"huge strings", "[Folders]\nSource=/" + std::string(200000, 'a') + "\nTarget=" + std::string(100000, '/') +
                             "\n[View]\nBackground=#" + std::string(100000, 'f') + "\n"},
        {"binary junk in variants",
         std::string("[Window]\nPosition=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1\\xff\\xff\\xff\\xff)\n[View]\nBackground=@Variant(") +
             std::string(64, '\xfe') + ")\n[Slots]\n1=@Variant(\\0\\0\\0\\n\\xff\\xff\\xff\\xfe)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // Binary mode and truncation write the row's bytes exactly, zero bytes included, and
            // replace what the row before wrote.
            std::ofstream out(ini, std::ios::binary | std::ios::trunc);
            out << row.text;
        }
        TRecordingDialogs* d = new TRecordingDialogs;
        TForm1 form(std::unique_ptr<TDialogService>(d), std::make_unique<TSettings>(Q(ini)));
        ExpectStartState(form);
        EXPECT_TRUE(d->Informations.empty());
        EXPECT_TRUE(d->Errors.empty());
    }
}

TEST(Settings, ASaveThatFailsIsToldOnceInTheNoteOrWhenTheWindowCloses) {
    TTempFolder folder;
    // The note's text counts only while the note is shown, so a hidden note reads as empty.
    const auto note = [](TForm1& form) { return form.Notice->isVisible() ? form.Notice->text() : QString(); };
    const QString failed = QString::fromUtf8("A beállítások nem menthetők ide:\n%1");

    // A folder in the file's place: the first change says so in the note, later ones do not.
    {
        // A folder with the settings file's name stands in its place, so no write can succeed.
        const QString file = Q(folder.MakeFolder("in-the-way.ini"));
        TRecordingDialogs* d = new TRecordingDialogs;
        TForm1 form(std::unique_ptr<TDialogService>(d), std::make_unique<TSettings>(file));
        form.show();
        form.ChekSubDir->setChecked(true);
        EXPECT_EQ(note(form), failed.arg(file));
        // Hiding the note and changing again shows that the failure is told only once, not at
        // every change.
        form.Notice->hide();
        form.ChekSubDir->setChecked(false);
        EXPECT_EQ(note(form), QString());
        d->Answers = {TAnswer::Yes};
        EXPECT_TRUE(form.close());
        EXPECT_TRUE(d->Informations.empty());
        EXPECT_TRUE(d->Errors.empty());
    }
    // A folder that cannot be written (a read-only file system for root, whom permission bits
    // do not stop).
    {
        // Permission bits do not stop root, so as root a small read-only file system is mounted
        // instead; if the mount fails, this part is skipped.
        const bool root = ::geteuid() == 0;
        std::optional<apptest::TSmallFileSystem> readOnly;
        if (root) readOnly.emplace(folder.Path() + "/readonly", 64 * 1024, true);
        if (!root || readOnly->Mounted()) {
            const std::string locked = root ? readOnly->Path() : folder.MakeFolder("locked");
            // Mode 0555 takes away the write permission for the folder's contents, so creating the
            // settings file fails.
            if (!root) ::chmod(locked.c_str(), 0555);
            const QString file = Q(locked + "/settings.ini");
            TForm1 form(std::make_unique<TRecordingDialogs>(), std::make_unique<TSettings>(file));
            form.show();
            form.ChekSubDir->setChecked(true);
            EXPECT_EQ(note(form), failed.arg(file));
            // Write permission is given back once the note has been checked.
            if (!root) ::chmod(locked.c_str(), 0755);
        }
    }
    // Written well during the run, but no longer when the window closes: told in a box, since the
    // note goes with the window.
    {
        const std::string path = folder.Path() + "/late.ini";
        TRecordingDialogs* d = new TRecordingDialogs;
        TForm1 form(std::unique_ptr<TDialogService>(d), std::make_unique<TSettings>(Q(path)));
        form.show();
        form.ChekSubDir->setChecked(true);
        EXPECT_EQ(note(form), QString());
        // The file was written without trouble; a folder now takes its place, so only the write at
        // closing fails.
        ASSERT_TRUE(std::filesystem::remove(path));
        std::filesystem::create_directory(path);
        d->Answers = {TAnswer::Yes};
        EXPECT_TRUE(form.close());
        // By then the window is closing and the note goes with it, so the failure comes as an
        // information box.
        EXPECT_EQ(d->Informations, std::vector<QString>{failed.arg(Q(path))});
    }
}

// ---- drag and drop ----

// Drags data over the window along path (window coordinates) and drops it at its end, sending
// each event to the control under the point as the platform does; Qt takes it to the control that
// accepts drops. Answers whether the drag was taken in on entering, whether the last move allowed
// a drop there, and whether the drop was taken, with the action the window chose.
struct TDropResult {
    bool entered = false;
    bool droppable = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

TDropResult DragAndDrop(TForm1& form, const std::vector<QPoint>& path, QMimeData& data,
                        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
    // childAt gives the deepest control under the point, or none over the window's own area; the
    // event then goes to the window, with the point turned into that control's coordinates.
    const auto under = [&form](const QPoint& pos) {
        QWidget* w = form.childAt(pos);
        return std::make_pair(w ? w : &form, (w ? w : &form)->mapFrom(&form, pos));
    };
    TDropResult result;
    auto [widget, local] = under(path.front());
    QDragEnterEvent enter(local, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    result.entered = enter.isAccepted();
    // A drag not taken in on entering gets no move events, just as from the platform.
    if (!result.entered) return result;
    // The first point is moved over as well, and only the last move decides whether a drop is
    // allowed.
    for (const QPoint& pos : path) {
        std::tie(widget, local) = under(pos);
        QDragMoveEvent move(local, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        result.droppable = move.isAccepted();
    }
    // The platform drops only where the last move allowed it.
    if (!result.droppable) return result;
    QDropEvent drop(QPointF(local), actions, &data, Qt::LeftButton, Qt::NoModifier);
    // The event is marked ignored before it is sent, so isAccepted is true only if the window's
    // handler accepts the drop.
    drop.ignore();
    QApplication::sendEvent(widget, &drop);
    result.dropped = drop.isAccepted();
    // The action is whatever the handler set while taking the drop.
    result.action = drop.dropAction();
    return result;
}

// A drag that enters, moves and drops at a single point.
TDropResult DragAndDrop(TForm1& form, const QPoint& pos, QMimeData& data,
                        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
    return DragAndDrop(form, std::vector<QPoint>{pos}, data, actions);
}

// The caller owns the returned data; the tests hold it in a unique_ptr.
QMimeData* Urls(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// fromLocalFile makes a file URL without a host, the only kind a drop accepts.
QUrl Url(const std::string& path) { return QUrl::fromLocalFile(Q(path)); }

TEST(Drop, OneFolderDroppedOnATreeOrItsBoxChoosesItThere) {
    TTempFolder folder;
    const std::string pictures = folder.MakeFolder("pictures");
    folder.MakeFolder("pictures/old");
    TRecordingDialogs* d = new TRecordingDialogs;
    TForm1 form{std::unique_ptr<TDialogService>(d)};
    form.show();
    QApplication::processEvents();

    struct Row {
        const char* name;
        QWidget* onto;
        TFolderTree* tree;
        QLineEdit* edit;
    };
    // The two trees and their two edit boxes; a drop on a box chooses the folder in that box's
    // tree.
    const Row rows[] = {
        {"Forras", form.Forras, form.Forras, form.edForras},
        {"edForras", form.edForras, form.Forras, form.edForras},
        {"Cel", form.Cel, form.Cel, form.edCel},
        {"edCel", form.edCel, form.Cel, form.edCel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (TFolderTree* tree : {form.Forras, form.Cel}) {
            // Each row starts from the computer item with the first top item collapsed, so the row
            // must expand and choose the folder by itself.
            tree->setCurrentItem(tree->ComputerItem());
            tree->collapseItem(tree->ComputerItem()->child(0));
        }
        form.edForras->clear();
        form.edCel->clear();

        // Coming in over the list, across the buttons, onto the control.
        std::unique_ptr<QMimeData> data(Urls({QUrl::fromLocalFile(Q(pictures + "/"))}));
        // The path crosses controls that do not take folders before it reaches the target; the
        // drag must stay alive across them.
        const TDropResult result = DragAndDrop(
            form, {form.ListBoxKepek->geometry().center(), form.btnKeres->geometry().center(), row.onto->geometry().center()},
            *data);
        EXPECT_TRUE(result.entered);
        EXPECT_TRUE(result.dropped);
        // Taken as a copy: the source must not remove what it offered.
        EXPECT_EQ(result.action, Qt::CopyAction);
        EXPECT_EQ(row.tree->SelectedFolderPath(), pictures);
        EXPECT_TRUE(row.tree->currentItem()->isExpanded());
        EXPECT_TRUE(ShownInView(row.tree, row.tree->currentItem()));
        EXPECT_EQ(row.edit->text(), Q(pictures));
        // The other tree keeps what it had.
        TFolderTree* other = row.tree == form.Forras ? form.Cel : form.Forras;
        EXPECT_EQ(other->SelectedFolderPath(), TFolderTree::kComputerName);
        // The other tree's edit box stays empty as well.
        EXPECT_EQ((row.edit == form.edForras ? form.edCel : form.edForras)->text(), QString());
    }
    // The edit boxes look and behave as before: disabled, read-only.
    EXPECT_FALSE(form.edForras->isEnabled());
    EXPECT_TRUE(form.edCel->isReadOnly());
    EXPECT_TRUE(d->Informations.empty());
    EXPECT_TRUE(d->Errors.empty());
}

TEST(Drop, FilesSeveralItemsAndOtherPlacesAreRefusedWithoutAWord) {
    TTempFolder folder;
    const std::string one = folder.MakeFolder("one");
    const std::string two = folder.MakeFolder("two");
    const std::string hidden = folder.MakeFolder(".hidden");
    const std::string file = folder.Write("a.gif", apptest::TinyGif(1));
    TRecordingDialogs* d = new TRecordingDialogs;
    TForm1 form{std::unique_ptr<TDialogService>(d)};
    form.show();
    QApplication::processEvents();

    // Data with only text and no URLs.
    const auto text = [] {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("/tmp"));
        return data;
    };
    struct Row {
        const char* name;
        QMimeData* data;
        QWidget* onto;
        Qt::DropActions actions;
        bool entered;    // a folder is taken in; where it may be dropped is for each move to say
        bool droppable;  // the folder may be dropped there, but the tree cannot choose it
    };
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // "entered" is false where the data itself is refused and true for a single shown folder;
    // "droppable" is true only over a tree, yet the hidden folder is never dropped.
    const Row rows[] = {
        {"a file", Urls({Url(file)}), form.Forras, all, false, false},
        {"a file on the edit box", Urls({Url(file)}), form.edCel, all, false, false},
        {"two folders", Urls({Url(one), Url(two)}), form.Forras, all, false, false},
        {"a folder and a file", Urls({Url(one), Url(file)}), form.edForras, all, false, false},
        {"a folder that is gone", Urls({Url(folder.Path() + "/gone")}), form.Cel, all, false, false},
        {"a remote folder", Urls({QUrl(QStringLiteral("sftp://host/srv/pictures"))}), form.Cel, all, false, false},
        {"a folder on another host", Urls({QUrl(QStringLiteral("file://otherhost") + Q(one))}), form.Cel, all, false, false},
        {"no URL, only text", text(), form.Forras, all, false, false},
        {"a folder offered only for moving", Urls({Url(one)}), form.Forras, Qt::MoveAction, false, false},
        {"a folder on the list", Urls({Url(one)}), form.ListBoxKepek, all, true, false},
        {"a folder on the viewing area", Urls({Url(one)}), form.ScrollBoxKep, all, true, false},
        {"a folder on the search button", Urls({Url(one)}), form.btnKeres, all, true, false},
        {"a folder on the source label", Urls({Url(one)}), form.lblForrasDir, all, true, false},
        {"a folder the tree does not show", Urls({Url(hidden)}), form.Forras, all, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's data was made with new in the table; here it gets an owner.
        std::unique_ptr<QMimeData> data(row.data);
        // Over a tree first, then to the place of the row.
        const TDropResult result =
            DragAndDrop(form, {form.Forras->geometry().center(), row.onto->geometry().center()}, *data, row.actions);
        EXPECT_EQ(result.entered, row.entered);
        EXPECT_EQ(result.droppable, row.droppable);
        EXPECT_FALSE(result.dropped);
        // No refused drop changes either tree, either box or any other start value.
        ExpectStartState(form);
    }
    EXPECT_TRUE(d->Informations.empty());
    EXPECT_TRUE(d->Errors.empty());
}

TEST(Drop, ADroppedFolderIsRememberedWithSettings) {
    TTempFolder folder;
    const std::string target = folder.MakeFolder("target");
    const QString file = Q(folder.Path() + "/settings.ini");
    {
        // The window is gone when the block ends, before the file is read back.
        TForm1 form(std::make_unique<TRecordingDialogs>(), std::make_unique<TSettings>(file));
        form.show();
        std::unique_ptr<QMimeData> data(Urls({Url(target)}));
        ASSERT_TRUE(DragAndDrop(form, form.edCel->geometry().center(), *data).dropped);
    }
    // The folder is written under the target key, because it was dropped on the target's box.
    EXPECT_EQ(TSettings(file).TargetFolder(), target);
}

TEST(FolderPaths, CleanedAsTheTreeNamesThem) {
    // Empty and separator-only parts and "." are removed, ".." takes away the part before it and
    // stays at the root, a relative path stays relative, and bytes that are no valid UTF-8 are
    // kept.
    const std::pair<const char*, const char*> rows[] = {
        {"/", "/"},         {"//", "/"},        {"/a/b/", "/a/b"},    {"/a//b/./c", "/a/b/c"},
        {"/a/b/../c", "/a/c"}, {"/..", "/"},    {"/a/..", "/"},       {"a/./b/", "a/b"},
        {"", ""},           {"/K\xe9pek/", "/K\xe9pek"},
    };
    // The input is streamed so a failure names it.
    for (const auto& [in, out] : rows) EXPECT_EQ(CleanFolderPath(in), out) << in;
}

}  // namespace
