// Moving instead of copying and the trash through the window: the option and its question, the
// entries that leave the lists and come back with undo, Shift+Del and its question.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "app/CopyFiles.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ImageControl.h"
#include "app/ListBox.h"
#include "app/Notice.h"
#include "app/Settings.h"
#include "app/Unit1.h"

using namespace tbx;
using apptest::FolderNames;
using apptest::ReadBytes;
using apptest::TinyGif;
using apptest::TRecordingDialogs;
using apptest::TTempFolder;
using TAnswer = TDialogService::TAnswer;
namespace fs = std::filesystem;

namespace {

// Drives the window through keys, clicks and actions to check moving instead of copying. The
// option turns on only after a yes to its question. A slot key or the copy command then moves the
// chosen files, drops them from the lists and writes a log, and Ctrl+Z puts them back unless a
// file has changed or its place is taken. Shift+Del sends the file on show to a trash inside a
// temporary home. MoveTest's SetUp searches a source folder and binds slot 1 to a subfolder, and
// each test fills the dialog answer queue before the action that asks.
const TLocalDateTime kNow{2024, 3, 5, 9, 7, 3, 0};
// The log name the form derives from the fixed clock in kNow, so changing one means changing the
// other.
const std::string kLogName = "20240305_090703_log.csv";

// Shorthands for expected text: Q turns paths into QString, U reads the UTF-8 literals with
// accented letters, and AsString lets generated GIF bytes be compared with a file read back as a
// string.
QString Q(const std::string& bytes) { return QString::fromStdString(bytes); }
QString U(const char* text) { return QString::fromUtf8(text); }
std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The window with found files of 1, 2 and 3 frames (the frame count on show tells which one is
// shown; the third is the one animated file), a target folder in Cel and a slot folder. The
// user's data folder and home are temporary, so the trash used is one of the test's.
class MoveTest : public ::testing::Test {
protected:
    // HOME and XDG_DATA_HOME are pointed into this folder, so the trash and the data-folder log
    // land where the test can read them.
    TTempFolder home;
    // Read before SetUp overwrites them and put back in TearDown, so later tests see the
    // environment unchanged.
    QByteArray savedData = qgetenv("XDG_DATA_HOME"), savedHome = qgetenv("HOME");
    // Ownership passes to the form in SetUp; this raw pointer reads the recorded questions, errors
    // and answers, and stays valid only while form lives.
    TRecordingDialogs* dialogs = new TRecordingDialogs;
    std::unique_ptr<TForm1> form;
    TTempFolder source, target;
    std::string cats;
    // The three source paths in search order; entry i has i + 1 frames.
    std::vector<std::string> files;

    void SetUp() override {
        // Set before the form is built, so the form never sees the real folders.
        qputenv("HOME", home.Path().c_str());
        qputenv("XDG_DATA_HOME", (home.Path() + "/data").c_str());
        form = std::make_unique<TForm1>(std::unique_ptr<TDialogService>(dialogs), nullptr);
        // The form takes its time from here, which makes the log file name kLogName.
        form->LocalClock = [] { return kNow; };
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        int frames = 0;
        // ++frames gives a.gif 1 frame, b.gif 2 and c.gif 3; only c.gif ends up in AnimatedFiles,
        // as the assert below checks.
        for (const char* name : {"a.gif", "b.gif", "c.gif"}) files.push_back(source.Write(name, TinyGif(++frames)));
        cats = target.MakeFolder("cats");
        ASSERT_TRUE(form->Forras->SelectPath(source.Path()));
        form->btnKeres->click();
        ASSERT_EQ(form->AllFiles.Items(), files);
        ASSERT_EQ(form->AnimatedFiles.Items(), std::vector<std::string>{files[2]});
        // Ctrl+1 with Cel on cats binds slot 1 to cats; Cel is then set to the target root, so the
        // copy command goes there while slot 1 still goes to cats.
        ASSERT_TRUE(form->Cel->SelectPath(cats));
        form->ListBoxKepek->setFocus();
        Key(Qt::Key_1, Qt::ControlModifier);
        ASSERT_TRUE(form->Cel->SelectPath(target.Path()));
        // Key clicks go to the list box by default, so it needs the focus back.
        form->ListBoxKepek->setFocus();
    }
    void TearDown() override {
        // The form, and the dialogs it owns, go before the environment is restored.
        form.reset();
        qputenv("XDG_DATA_HOME", savedData);
        qputenv("HOME", savedHome);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* to = nullptr) {
        QTest::keyClick(to ? to : form->ListBoxKepek, static_cast<Qt::Key>(key), modifiers);
    }
    // Clicks the centre of the row's rectangle in the viewport; the row must be visible for the
    // click to land on it.
    void ClickRow(int row) {
        const QRect r = form->ListBoxKepek->visualRect(form->ListBoxKepek->Model()->index(row));
        QTest::mouseClick(form->ListBoxKepek->viewport(), Qt::LeftButton, {}, r.center());
    }
    void SwitchMoveOn() {
        // The yes is queued before the trigger because the option asks first; the assert stops the
        // test if the answer was not taken.
        dialogs->Answers = {TAnswer::Yes};
        form->actMove->trigger();
        ASSERT_TRUE(form->Sorting.Options.Move);
        // Later key clicks must reach the list again.
        form->ListBoxKepek->setFocus();
    }
    // Frame count of the file on show: 1, 2 or 3 tells a.gif, b.gif or c.gif.
    QString Shown() const { return form->lblFrameNum->text(); }
    // Where a trashed file is expected inside the temporary home.
    std::string Trashed(const std::string& name) const { return home.Path() + "/data/Trash/files/" + name; }
};

TEST_F(MoveTest, TheOptionIsOffUntilTheUserSaysYesToItsQuestion) {
    EXPECT_TRUE(form->actMove->isCheckable());
    EXPECT_FALSE(form->actMove->isChecked());
    EXPECT_EQ(form->actMove->text(), U("Áthelyezés másolás helyett"));
    EXPECT_TRUE(form->ListMenu->actions().contains(form->actMove));
    // Both a No and a dismissed dialog leave the option off, which records two questions.
    for (const TAnswer answer : {TAnswer::No, TAnswer::Dismissed}) {
        dialogs->Answers = {answer};
        form->actMove->trigger();
        EXPECT_FALSE(form->actMove->isChecked());
        EXPECT_FALSE(form->Sorting.Options.Move);
    }
    ASSERT_EQ(dialogs->Questions.size(), 2u);
    EXPECT_TRUE(dialogs->Questions[0].startsWith(U("Ezentúl a másolás és a célhelyek áthelyezik a fileokat")));
    // Off: the slot copies.
    ClickRow(0);
    Key(Qt::Key_1);
    EXPECT_TRUE(fs::exists(files[0]));
    SwitchMoveOn();
    // Switching off asks nothing.
    form->actMove->trigger();
    EXPECT_FALSE(form->Sorting.Options.Move);
    EXPECT_EQ(dialogs->Questions.size(), 3u);
}

TEST_F(MoveTest, ASlotMovesTheFileWhichLeavesTheListsAndUndoPutsItBack) {
    SwitchMoveOn();
    // c.gif, the animated one, is in all three lists.
    ClickRow(2);
    Key(Qt::Key_Space);
    ClickRow(0);
    Key(Qt::Key_Space);
    ClickRow(2);
    Key(Qt::Key_1);
    // Slot 1 is cats, so c.gif leaves the source for that folder.
    EXPECT_FALSE(fs::exists(files[2]));
    EXPECT_EQ(ReadBytes(cats + "/c.gif"), AsString(TinyGif(3)));
    EXPECT_EQ(form->Notice->text(), U("1. célhely → ") + Q(cats + "/") + U("\nc.gif (áthelyezve)"));
    EXPECT_EQ(form->AllFiles.Items(), (std::vector<std::string>{files[0], files[1]}));
    EXPECT_TRUE(form->AnimatedFiles.Items().empty());
    EXPECT_EQ(form->SelectedFiles.Items(), std::vector<std::string>{files[0]});
    // The three counters follow the lists after the move: 2, 0 and 1.
    EXPECT_EQ(form->lblBeol->text(), QStringLiteral("2"));
    EXPECT_EQ(form->lblKi->text(), QStringLiteral("0"));
    EXPECT_EQ(form->lblVal->text(), QStringLiteral("1"));
    // The last entry went: the new last one is shown.
    EXPECT_EQ(form->ListBoxKepek->Count(), 2);
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(Shown(), QStringLiteral("2"));
    const std::string log = ReadBytes(cats + "/" + kLogName);
    // One line per moved file, a ";" line, the credit line and the moved note, each ended by CRLF.
    EXPECT_EQ(log, CopyLogLine(files[2], cats + "/", "c.gif") + "\r\n;\r\n" + CopyLogCreditLine() + "\r\n" + kLogMovedNote + "\r\n");

    // A move in the middle: the entry after it takes its row and is shown.
    ClickRow(0);
    // a.gif is row 0 and also in the selection; moving it empties the selection and b.gif, with 2
    // frames, takes row 0.
    Key(Qt::Key_1);
    EXPECT_EQ(form->AllFiles.Items(), std::vector<std::string>{files[1]});
    EXPECT_TRUE(form->SelectedFiles.Items().empty());
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    EXPECT_EQ(Shown(), QStringLiteral("2"));

    // Undo: each file back in its place and in its lists where it stood, selected and shown.
    Key(Qt::Key_Z, Qt::ControlModifier);
    // Undo takes the latest move first, so a.gif comes back before c.gif.
    EXPECT_EQ(form->Notice->text(), U("Visszavonva, 1 file visszahelyezve innen:\n") + Q(cats + "/"));
    EXPECT_EQ(ReadBytes(files[0]), AsString(TinyGif(1)));
    EXPECT_EQ(form->AllFiles.Items(), (std::vector<std::string>{files[0], files[1]}));
    EXPECT_EQ(form->SelectedFiles.Items(), std::vector<std::string>{files[0]});
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    EXPECT_EQ(Shown(), QStringLiteral("1"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ReadBytes(files[2]), AsString(TinyGif(3)));
    EXPECT_FALSE(fs::exists(cats + "/c.gif"));
    EXPECT_EQ(form->AllFiles.Items(), files);
    EXPECT_EQ(form->AnimatedFiles.Items(), std::vector<std::string>{files[2]});
    // c.gif regains its place before a.gif in the selection, the order they were added in.
    EXPECT_EQ(form->SelectedFiles.Items(), (std::vector<std::string>{files[2], files[0]}));
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 2);
    EXPECT_EQ(Shown(), QStringLiteral("3"));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(MoveTest, TheCopyCommandMovesTheSelectionAndUndoRefusesAChangedFile) {
    SwitchMoveOn();
    ClickRow(0);
    Key(Qt::Key_Space);
    ClickRow(1);
    Key(Qt::Key_Space);
    form->btnKezd->click();
    EXPECT_EQ(dialogs->Informations.back(), U("Áthelyezés kész !"));
    // The target holds the log and both moved files beside the slot folder.
    EXPECT_EQ(FolderNames(target.Path()), (std::vector<std::string>{kLogName, "a.gif", "b.gif", "cats"}));
    EXPECT_EQ(FolderNames(source.Path()), std::vector<std::string>{"c.gif"});
    EXPECT_EQ(form->AllFiles.Items(), std::vector<std::string>{files[2]});
    EXPECT_EQ(form->SelectedFiles.Count(), 0);
    const std::string folder = target.Path() + "/";
    EXPECT_EQ(ReadBytes(folder + kLogName), CopyLogLine(files[0], folder, "a.gif") + "\r\n" +
                                                CopyLogLine(files[1], folder, "b.gif") + "\r\n;\r\n" + CopyLogCreditLine() +
                                                "\r\n" + kLogMovedNote + "\r\n");

    // b.gif changed since: it stays; a.gif goes back, into the lists and the selection.
    std::ofstream(folder + "b.gif", std::ios::app) << "changed";
    form->ListBoxKepek->setFocus();
    // Only a.gif goes back to disk and to AllFiles; the selection gets both paths back, while
    // b.gif stays in the target with its change.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dialogs->Informations.back(), U("Visszavonva, 1 file visszahelyezve (") + Q(folder) +
                                                U(").\n\nNem került vissza, mert az áthelyezés óta megváltozott:\nb.gif"));
    EXPECT_EQ(ReadBytes(files[0]), AsString(TinyGif(1)));
    EXPECT_FALSE(fs::exists(files[1]));
    EXPECT_EQ(form->AllFiles.Items(), (std::vector<std::string>{files[0], files[2]}));
    EXPECT_EQ(form->SelectedFiles.Items(), (std::vector<std::string>{files[0], files[1]}));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(MoveTest, AMoveThatFailsSaysSoInItsOwnWords) {
    SwitchMoveOn();
    ClickRow(1);
    // The file is removed after it is chosen, so the move fails at the file system; the error ends
    // with the system's text for ENOENT and the entry stays.
    fs::remove(files[1]);
    form->ListBoxKepek->setFocus();
    Key(Qt::Key_1);
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    EXPECT_EQ(dialogs->Errors[0].toStdString(), "Nem lehet áthelyezni a b.gif filet. " + SystemErrorText(ENOENT) + ".");
    EXPECT_EQ(form->AllFiles.Count(), 3);
}

TEST_F(MoveTest, ShiftDelPutsTheFileOnShowInTheTrashAfterAQuestionAndUndoTakesItBack) {
    EXPECT_EQ(form->actTrash->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    ClickRow(1);
    // No: nothing happens.
    dialogs->Answers = {TAnswer::No};
    Key(Qt::Key_Delete, Qt::ShiftModifier);
    // The question names the full path of the file on show.
    ASSERT_EQ(dialogs->Questions.size(), 1u);
    EXPECT_EQ(dialogs->Questions[0], U("Biztosan a kukába dobod a kijelölt filet ?\n") + Q(files[1]));
    EXPECT_TRUE(fs::exists(files[1]));
    EXPECT_EQ(form->AllFiles.Count(), 3);

    dialogs->Answers = {TAnswer::Yes};
    Key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_FALSE(fs::exists(files[1]));
    EXPECT_EQ(ReadBytes(Trashed("b.gif")), AsString(TinyGif(2)));
    // b.gif leaves AllFiles, so c.gif moves up to row 1.
    EXPECT_EQ(form->AllFiles.Items(), (std::vector<std::string>{files[0], files[2]}));
    EXPECT_EQ(form->Notice->text(), U("A kukába került:\n") + Q(files[1]));
    // The next file is on show.
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(Shown(), QStringLiteral("3"));
    // The run's log of the trash, in the data folder.
    const std::string trashFolder = home.Path() + "/data/Trash/files/";
    // With no target folder involved, the log goes to the data folder and names the trash folder
    // as destination, followed by the trashed note.
    EXPECT_EQ(ReadBytes(home.Path() + "/data/Tobrenix/" + kLogName),
              CopyLogLine(files[1], trashFolder, "b.gif") + "\r\n;\r\n" + CopyLogCreditLine() + "\r\n" + kLogTrashedNote + "\r\n");

    // From the viewing area, in "Animált": c.gif goes too.
    form->RBAni->click();
    ASSERT_EQ(form->ListBoxKepek->ItemIndex(), -1);
    ClickRow(0);
    form->ScrollBoxKep->setFocus();
    dialogs->Answers = {TAnswer::Yes};
    Key(Qt::Key_Delete, Qt::ShiftModifier, form->ScrollBoxKep);
    EXPECT_FALSE(fs::exists(files[2]));
    EXPECT_TRUE(form->AnimatedFiles.Items().empty());
    EXPECT_EQ(form->AllFiles.Items(), std::vector<std::string>{files[0]});

    // Undo, one by one; a file of that name that has appeared meanwhile is not replaced.
    std::ofstream(files[2]) << "a new c.gif";
    form->ListBoxKepek->setFocus();
    // Undo starts with the latest trash, c.gif: a file now in its place blocks it, so 0 files
    // return, it stays in the trash and the animated list stays empty.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ReadBytes(files[2]), "a new c.gif");
    EXPECT_TRUE(fs::exists(Trashed("c.gif")));
    EXPECT_EQ(dialogs->Informations.back(), U("Visszavonva, 0 file visszahelyezve (") + Q(trashFolder) +
                                                U(").\n\nNem került vissza, mert a helyén már egy másik file van:\nc.gif"));
    EXPECT_TRUE(form->AnimatedFiles.Items().empty());
    // The next undo brings b.gif back and removes its trash info file too.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->Notice->text(), U("Visszavonva, 1 file visszakerült a kukából."));
    EXPECT_EQ(ReadBytes(files[1]), AsString(TinyGif(2)));
    EXPECT_FALSE(fs::exists(Trashed("b.gif")));
    EXPECT_FALSE(fs::exists(home.Path() + "/data/Trash/info/b.gif.trashinfo"));
    EXPECT_EQ(form->AllFiles.Items(), (std::vector<std::string>{files[0], files[1]}));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(MoveTest, InTheSelectionShiftDelIsDel) {
    ClickRow(0);
    Key(Qt::Key_Space);
    form->RBSort->click();
    ClickRow(0);
    dialogs->Answers = {TAnswer::Yes};
    // In the selection list Shift+Del asks the delete question and only removes the entry: the
    // file stays, and no trash folder is made.
    Key(Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_EQ(dialogs->Questions.size(), 1u);
    EXPECT_EQ(dialogs->Questions[0], U("Biztosan törlöd a kijelölt filet ?"));
    EXPECT_TRUE(form->SelectedFiles.Items().empty());
    EXPECT_TRUE(fs::exists(files[0]));
    EXPECT_EQ(form->AllFiles.Count(), 3);
    EXPECT_FALSE(fs::exists(home.Path() + "/data/Trash"));
}

TEST(MoveSettings, TheOptionSurvivesARestart) {
    TTempFolder folder;
    const QString file = Q(folder.Path() + "/settings.ini");
    {
        auto* d = new TRecordingDialogs;
        TForm1 form(std::unique_ptr<TDialogService>(d), std::make_unique<TSettings>(file));
        d->Answers = {TAnswer::Yes};
        form.actMove->trigger();
        // Pending events are handled before a second TSettings reads the same file.
        QApplication::processEvents();
        EXPECT_EQ(TSettings(file).MoveInsteadOfCopy(), true);
    }
    // A new form on the same file starts with the option checked and Move on.
    TForm1 again(std::make_unique<TRecordingDialogs>(), std::make_unique<TSettings>(file));
    EXPECT_TRUE(again.actMove->isChecked());
    EXPECT_TRUE(again.Sorting.Options.Move);
    // A start without settings starts with copies.
    TForm1 fresh(std::make_unique<TRecordingDialogs>(), nullptr);
    EXPECT_FALSE(fresh.Sorting.Options.Move);
}

}  // namespace
