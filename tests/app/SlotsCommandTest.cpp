// Sorting with the keyboard through the window: target slots, undo, the options, the list's menu,
// the note over the viewing area and the marks of selected entries.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "AppTestSupport.h"
#include "CsvReader.h"
#include "app/CopyFiles.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ImageControl.h"
#include "app/ListBox.h"
#include "app/Notice.h"
#include "app/Settings.h"
#include "app/Sorter.h"
#include "app/Unit1.h"
#include "platform/Exceptions.h"

using namespace tbx;
using apptest::FolderNames;
using apptest::ReadBytes;
using apptest::TinyGif;
using apptest::TRecordingDialogs;
using apptest::TTempFolder;
using TAnswer = TDialogService::TAnswer;
namespace fs = std::filesystem;

namespace {

const TLocalDateTime kNow{2024, 3, 5, 9, 7, 3, 0};
const std::string kLogName = "20240305_090703_log.csv";

QString Q(const std::string& bytes) { return QString::fromStdString(bytes); }
QString U(const char* text) { return QString::fromUtf8(text); }
std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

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

// The window with three found files of 1, 2 and 3 frames (the frame count tells which one is
// shown), a target folder chosen in Cel, and two more folders for slots.
class SlotsTest : public ::testing::Test {
protected:
    TRecordingDialogs* dialogs = new TRecordingDialogs;
    std::unique_ptr<TForm1> owned;
    TForm1* form = nullptr;
    TTempFolder source, target;
    std::string cats, dogs;
    std::vector<std::string> files;

    void SetUp() override { Make(nullptr); }
    void Make(std::unique_ptr<TSettings> settings) {
        owned = std::make_unique<TForm1>(std::unique_ptr<TDialogService>(dialogs), std::move(settings));
        form = owned.get();
        form->LocalClock = [] { return kNow; };
        form->show();
        QApplication::setActiveWindow(form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        if (files.empty()) {
            int frames = 0;
            for (const char* name : {"a.gif", "b.gif", "c.gif"}) files.push_back(source.Write(name, TinyGif(++frames)));
            cats = target.MakeFolder("cats");
            dogs = target.MakeFolder("dogs");
        }
        ASSERT_TRUE(form->Forras->SelectPath(source.Path()));
        form->btnKeres->click();
        ASSERT_EQ(form->AllFiles.Items(), files);
        ASSERT_TRUE(form->Cel->SelectPath(target.Path()));
        form->ListBoxKepek->setFocus();
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(form->ListBoxKepek, static_cast<Qt::Key>(key), modifiers);
    }
    void ClickRow(int row) {
        const QRect r = form->ListBoxKepek->visualRect(form->ListBoxKepek->Model()->index(row));
        QTest::mouseClick(form->ListBoxKepek->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Ctrl+slot with folder chosen in Cel.
    void Store(int slot, const std::string& folder) {
        ASSERT_TRUE(form->Cel->SelectPath(folder));
        form->ListBoxKepek->setFocus();
        Key(Qt::Key_0 + slot, Qt::ControlModifier);
    }
    QString Shown() const { return form->lblFrameNum->text(); }
    QString Display(int row) const {
        return form->ListBoxKepek->Model()->data(form->ListBoxKepek->Model()->index(row), Qt::DisplayRole).toString();
    }
};

TEST_F(SlotsTest, UntilTheUserAsksTheWindowBehavesAsBefore) {
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        EXPECT_EQ(form->Sorting.SlotFolder(slot), "");
        EXPECT_EQ(form->actSlotCopy[slot - 1]->text(), U("&%1. célhely: (üres)").arg(slot));
    }
    EXPECT_FALSE(form->actSkipHeld->isChecked());
    EXPECT_FALSE(form->actSpaceMovesOn->isChecked());
    EXPECT_FALSE(form->Sorting.Options.SkipHeld);

    // Space adds and stays where it is.
    ClickRow(0);
    Key(Qt::Key_Space);
    EXPECT_EQ(form->SelectedFiles.Items(), std::vector<std::string>{files[0]});
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    // A slot without a folder says so, copies nothing and stays.
    Key(Qt::Key_3);
    EXPECT_EQ(dialogs->Informations, std::vector<QString>{U("A(z) 3. célhelyhez nincs könyvtár beállítva (Ctrl+3) !")});
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    // The copy command copies beside a file with the same bytes, under a numbered name.
    target.Write("a.gif", TinyGif(1));
    form->btnKezd->click();
    EXPECT_EQ(ReadBytes(target.Path() + "/a0000.gif"), AsString(TinyGif(1)));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(SlotsTest, KeysStoreSlotsCopyIntoThemAndMoveOn) {
    Store(1, cats);
    EXPECT_EQ(form->Sorting.SlotFolder(1), cats);
    EXPECT_TRUE(form->Notice->isVisible());
    EXPECT_EQ(form->Notice->text(), U("1. célhely: ") + Q(cats));
    EXPECT_EQ(form->actSlotStore[0]->text(), U("&1. célhely: ") + Q(cats));
    EXPECT_EQ(form->actSlotCopy[0]->text(), form->actSlotStore[0]->text());
    Store(2, dogs);

    ClickRow(0);
    Key(Qt::Key_1);
    EXPECT_EQ(FolderNames(cats), (std::vector<std::string>{kLogName, "a.gif"}));
    EXPECT_EQ(form->Notice->text(), U("1. célhely → ") + Q(cats + "/") + U("\na.gif"));
    // On to the next entry, which is shown.
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(Shown(), QStringLiteral("2"));
    Key(Qt::Key_2);
    EXPECT_EQ(FolderNames(dogs), (std::vector<std::string>{kLogName, "b.gif"}));
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 2);
    EXPECT_EQ(Shown(), QStringLiteral("3"));
    // The last entry stays; a second copy of it takes the numbered name.
    Key(Qt::Key_1);
    Key(Qt::Key_1);
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 2);
    EXPECT_EQ(form->Notice->text(), U("1. célhely → ") + Q(cats + "/") + U("\nc0000.gif"));
    const std::string folder = cats + "/";
    EXPECT_EQ(ReadBytes(folder + kLogName), Log({files[0] + "; --> " + folder + "a.gif", files[2] + "; --> " + folder + "c.gif",
                                                 files[2] + "; --> " + folder + "c0000.gif", ";", CopyLogCreditLine()}));
    EXPECT_EQ(ReadBytes(folder + "c0000.gif"), AsString(TinyGif(3)));
    // The selection is not touched by slots.
    EXPECT_EQ(form->SelectedFiles.Count(), 0);

    // A slot whose folder is gone says so and stays.
    fs::remove_all(dogs);
    ClickRow(0);
    Key(Qt::Key_2);
    EXPECT_EQ(dialogs->Informations, std::vector<QString>{U("A(z) 2. célhely könyvtára nincs meg:\n") + Q(dogs)});
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    // Ctrl and a digit with the computer chosen in Cel stores nothing.
    form->Cel->collapseItem(form->Cel->ComputerItem());
    form->ListBoxKepek->setFocus();
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(dialogs->Informations.back(), U("Nincs kimeneti könyvtár kiválasztva !"));
    EXPECT_EQ(form->Sorting.SlotFolder(1), cats);
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(SlotsTest, ASlotCopyThatFailsIsReportedAsTheCopyCommandReportsIt) {
    Store(1, cats);
    ClickRow(1);
    fs::remove(files[1]);
    form->ListBoxKepek->setFocus();
    Key(Qt::Key_1);
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    EXPECT_EQ(dialogs->Errors[0].toStdString(), "Nem lehet átmásolni a b.gif filet. " + SystemErrorText(ENOENT) + ".");
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(FolderNames(cats), std::vector<std::string>{kLogName});
}

TEST_F(SlotsTest, CtrlZTakesBackSlotCopiesAndCopyCommandsOneByOne) {
    // Two entries picked with Space and copied by the command into the target.
    ClickRow(0);
    Key(Qt::Key_Space);
    ClickRow(1);
    Key(Qt::Key_Space);
    form->btnKezd->click();
    EXPECT_EQ(FolderNames(target.Path()), (std::vector<std::string>{kLogName, "a.gif", "b.gif", "cats", "dogs"}));
    EXPECT_EQ(form->SelectedFiles.Count(), 0);
    // Then one slot copy, and Space on the third entry.
    Store(1, cats);
    ClickRow(2);
    Key(Qt::Key_1);
    Key(Qt::Key_Space);
    EXPECT_EQ(form->SelectedFiles.Items(), std::vector<std::string>{files[2]});

    form->ListBoxKepek->setFocus();
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(FolderNames(cats), std::vector<std::string>{kLogName});
    EXPECT_EQ(form->Notice->text(), U("Visszavonva, 1 másolat törölve:\n") + Q(cats + "/"));
    EXPECT_EQ(form->SelectedFiles.Items(), std::vector<std::string>{files[2]});

    // The command: its copies go, its selection comes back (with what was picked since), its log
    // stays with a line for each copy removed.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(FolderNames(target.Path()), (std::vector<std::string>{kLogName, "cats", "dogs"}));
    EXPECT_EQ(form->SelectedFiles.Items(), (std::vector<std::string>{files[0], files[1], files[2]}));
    EXPECT_EQ(form->lblVal->text(), QStringLiteral("3"));
    const std::string folder = target.Path() + "/";
    EXPECT_EQ(ReadBytes(folder + kLogName),
              Log({files[0] + "; --> " + folder + "a.gif", files[1] + "; --> " + folder + "b.gif",
                   CopyLogUndoLine(files[0], folder, "a.gif"), CopyLogUndoLine(files[1], folder, "b.gif"), ";",
                   CopyLogCreditLine()}));

    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->Notice->text(), U("Nincs mit visszavonni."));

    // A copy changed in between is kept and named.
    ClickRow(0);
    Key(Qt::Key_1);
    Key(Qt::Key_1);
    std::ofstream(cats + "/a.gif", std::ios::app) << "changed";
    form->ListBoxKepek->setFocus();
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(FolderNames(cats), (std::vector<std::string>{kLogName, "a.gif"}));
    EXPECT_EQ(dialogs->Informations.back(), U("Visszavonva, 0 másolat törölve (") + Q(cats + "/") +
                                                U(").\n\nMegmaradt, mert a másolás óta megváltozott:\na.gif"));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(SlotsTest, TheListsMenuHoldsTheSlotsUndoAndTheOptionsWithTheirKeys) {
    Store(3, cats);
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form->ListBoxKepek->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form->ListBoxKepek->viewport(), &event);
    ASSERT_TRUE(form->ListMenu->isVisible());
    const QList<QAction*> items = form->ListMenu->actions();
    // The slots' part of the menu, the trash, Space and Del, the options; emptying the list, the
    // filter, the order and the same pictures follow it after a separator, and emptying the index
    // after one more.
    ASSERT_EQ(items.size(), 20);
    EXPECT_TRUE(items[11]->isSeparator());
    EXPECT_EQ(items[12], form->actClearList);
    EXPECT_EQ(items[13], form->actFilter);
    EXPECT_TRUE(items[18]->isSeparator());
    EXPECT_EQ(items[19], form->actClearIndex);
    EXPECT_EQ(items[0]->text(), U("Célhely beállítása a Cél könyvtárra"));
    EXPECT_EQ(items[1]->text(), U("Másolás célhelyre"));
    const QList<QAction*> store = items[0]->menu()->actions();
    const QList<QAction*> copy = items[1]->menu()->actions();
    ASSERT_EQ(store.size(), kSlotCount);
    ASSERT_EQ(copy.size(), kSlotCount);
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        EXPECT_EQ(store[slot - 1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+%1").arg(slot)));
        EXPECT_EQ(copy[slot - 1]->shortcut(), QKeySequence(QString::number(slot)));
        // The list's keys and the viewing area's.
        EXPECT_EQ(copy[slot - 1]->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
    EXPECT_EQ(copy[2]->text(), U("&3. célhely: ") + Q(cats));
    EXPECT_EQ(items[2]->text(), U("Utolsó másolás visszavonása"));
    EXPECT_EQ(items[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(items[3]->text(), U("A file kukába dobása"));
    EXPECT_EQ(items[3]->shortcut(), QKeySequence(QStringLiteral("Shift+Del")));
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5]->text(), U("Hozzáadás a válogatott listához\tSzóköz"));
    EXPECT_EQ(items[6]->text(), U("Törlés a listából\tDel"));
    EXPECT_TRUE(items[7]->isSeparator());
    EXPECT_EQ(items[8]->text(), U("Ami már megvan a célban, kimarad"));
    EXPECT_EQ(items[9]->text(), U("Szóköz után a következő file"));
    EXPECT_EQ(items[10]->text(), U("Áthelyezés másolás helyett"));
    EXPECT_TRUE(items[8]->isCheckable() && items[9]->isCheckable() && items[10]->isCheckable());

    // Chosen from the menu: Space moves on, and a file the target holds is not copied again.
    items[9]->trigger();
    items[8]->trigger();
    form->ListMenu->close();
    EXPECT_TRUE(form->SpaceMovesOn);
    EXPECT_TRUE(form->Sorting.Options.SkipHeld);
    form->ListBoxKepek->setFocus();
    ClickRow(0);
    Key(Qt::Key_Space);
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(Shown(), QStringLiteral("2"));
    // Already listed: nothing added, and no move.
    ClickRow(0);
    Key(Qt::Key_Space);
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    EXPECT_EQ(form->SelectedFiles.Count(), 1);

    fs::copy_file(files[0], cats + "/kept under another name.gif");
    Key(Qt::Key_3);
    EXPECT_EQ(form->Notice->text(), U("3. célhely → ") + Q(cats + "/") + U("\nMár megvan: kept under another name.gif"));
    EXPECT_EQ(FolderNames(cats), (std::vector<std::string>{kLogName, "kept under another name.gif"}));
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 1);
    // The menu item runs as its key does.
    copy[2]->trigger();
    EXPECT_TRUE(fs::exists(cats + "/b.gif"));
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 2);
    EXPECT_TRUE(dialogs->Errors.empty());
}

// The contrast ratio of two colours as the web's accessibility guidelines define it.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(SlotsTest, EntriesOfTheSelectionAreMarkedInTheListsTheyAreChosenFrom) {
    const QColor gold = QColor::fromRgb(TListBoxModel::kMarkedColor);
    EXPECT_GE(Contrast(gold, QColor(0, 0, 102)), 4.5);
    ClickRow(2);
    Key(Qt::Key_Space);
    ClickRow(0);
    EXPECT_EQ(Display(2), U("✓ ") + Q(files[2]));
    EXPECT_EQ(Display(1), Q(files[1]));
    const QModelIndex marked = form->ListBoxKepek->Model()->index(2);
    EXPECT_EQ(form->ListBoxKepek->Model()->data(marked, Qt::ForegroundRole).value<QColor>(), gold);

    // On screen: gold text in the marked row, none in the others.
    const QImage shot = form->ListBoxKepek->viewport()->grab().toImage();
    const auto goldPixels = [&](int row) {
        const QRect r = form->ListBoxKepek->visualRect(form->ListBoxKepek->Model()->index(row));
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += c.red() > 200 && c.green() > 150 && c.blue() < 90 ? 1 : 0;
            }
        return n;
    };
    EXPECT_GT(goldPixels(2), 10);
    EXPECT_EQ(goldPixels(1), 0);

    // Not in the selection's own list, where every entry is selected.
    form->RBSort->click();
    EXPECT_EQ(Display(0), Q(files[2]));
    // The marks follow the selection: gone after the copy empties it.
    form->RBOssz->click();
    form->btnKezd->click();
    EXPECT_EQ(Display(2), Q(files[2]));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(SlotsTest, TheNoteLiesOverTheViewingAreaAndGoesAwayByItself) {
    form->Notice->DurationMs = 50;
    const QSize client = form->ScrollBoxKep->Client()->size();
    Store(1, cats);
    EXPECT_TRUE(form->Notice->isVisible());
    EXPECT_EQ(form->Notice->parentWidget(), form->ScrollBoxKep);
    EXPECT_TRUE(form->ScrollBoxKep->rect().contains(form->Notice->geometry()));
    // It does not widen what the viewing area scrolls over.
    EXPECT_EQ(form->ScrollBoxKep->Client()->size(), client);
    QTRY_VERIFY_WITH_TIMEOUT(!form->Notice->isVisible(), 2000);
}

TEST_F(SlotsTest, AFolderNothingCanBeCreatedInIsNamedWhenStoredAndRefusedWhenUsed) {
    // Permission bits do not stop root, so root gets a read-only file system of its own.
    const bool root = ::geteuid() == 0;
    std::optional<apptest::TSmallFileSystem> readOnly;
    if (root) {
        readOnly.emplace(target.Path() + "/readonly", 64 * 1024, true);
        if (!readOnly->Mounted()) GTEST_SKIP() << readOnly->WhyNot();
    }
    const std::string locked = root ? readOnly->Path() : target.MakeFolder("locked");
    if (!root) ::chmod(locked.c_str(), 0555);
    const QString reason = Q(SystemErrorText(root ? EROFS : EACCES));

    // Stored, as asked, with a word that it cannot be used.
    Store(4, locked);
    EXPECT_EQ(form->Sorting.SlotFolder(4), locked);
    EXPECT_EQ(dialogs->Informations, std::vector<QString>{U("4. célhely: %1\nEbbe a könyvtárba nem lehet filet írni: %2").arg(Q(locked), reason)});
    // A copy into it is refused before it starts; the list stays on the entry.
    ClickRow(0);
    Key(Qt::Key_4);
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    EXPECT_EQ(dialogs->Errors[0], U("Nem lehet átmásolni a a.gif filet. %1.").arg(reason));
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    EXPECT_TRUE(FolderNames(locked).empty());
    EXPECT_FALSE(form->Sorting.CanUndo());
    if (!root) ::chmod(locked.c_str(), 0755);
    // A folder that can be written is stored with the usual note and no box.
    Store(5, cats);
    EXPECT_EQ(dialogs->Informations.size(), 1u);
    EXPECT_EQ(form->Notice->text(), U("5. célhely: ") + Q(cats));
}

// Fills the file system of folder but for leave bytes, with a file of its own.
std::string Fill(const std::string& folder, int64_t leave) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return {};
    const int64_t free = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_bsize);
    const std::string filler = folder + "/.filler";
    std::ofstream(filler, std::ios::binary) << std::string(static_cast<size_t>(std::max<int64_t>(0, free - leave)), 'f');
    return filler;
}

TEST_F(SlotsTest, ALogWhoseRewriteDoesNotFitIsCompletedOnceThereIsRoom) {
    apptest::TSmallFileSystem disk(target.Path() + "/disk", 256 * 1024, false);
    if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
    const std::string folder = disk.Path() + "/";
    Store(1, disk.Path());
    Store(2, cats);
    const auto logged = [&] {
        std::vector<std::string> names;
        for (const auto& line : Lines(ReadBytes(folder + kLogName))) {
            const auto fields = apptest::ReadCsvRecord(line, ';');
            if (fields && fields->size() == 2 && (*fields)[1].starts_with(" --> ")) names.push_back((*fields)[1].substr(5 + folder.size()));
        }
        return names;
    };
    const auto lacking = [&](const std::vector<std::string>& names) {
        QString text = Q(ErrorReportText("Cannot write file \"" + folder + kLogName + "\". " + SystemErrorText(ENOSPC)));
        text += U("\nA napló (%1) nem sorolja fel ezeket a másolatokat:").arg(Q(folder + kLogName));
        for (const std::string& name : names) text += QLatin1Char('\n') + Q(folder + name);
        return text + QLatin1Char('.');
    };
    // One page left: the copy takes it, the log's new version finds none.
    const auto copyIntoFullDisk = [&](int row) {
        const std::string filler = Fill(disk.Path(), 4096);
        ClickRow(row);
        Key(Qt::Key_1);
        return filler;
    };

    ClickRow(0);
    Key(Qt::Key_1);
    EXPECT_EQ(logged(), std::vector<std::string>{"a.gif"});

    // The copy stands; the error names it as missing from the log, and so does the next copy
    // (elsewhere) while there is still no room.
    std::string filler = copyIntoFullDisk(1);
    EXPECT_EQ(ReadBytes(folder + "b.gif"), AsString(TinyGif(2)));
    EXPECT_EQ(logged(), std::vector<std::string>{"a.gif"});
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    EXPECT_EQ(dialogs->Errors[0], lacking({"b.gif"}));
    ClickRow(2);
    Key(Qt::Key_2);
    ASSERT_EQ(dialogs->Errors.size(), 2u);
    EXPECT_EQ(dialogs->Errors[1], lacking({"b.gif"}));
    // Room again: the next copy completes the log first, without a word.
    fs::remove(filler);
    ClickRow(2);
    Key(Qt::Key_2);
    EXPECT_EQ(logged(), (std::vector<std::string>{"a.gif", "b.gif"}));
    EXPECT_EQ(dialogs->Errors.size(), 2u);

    // Then undo does it.
    filler = copyIntoFullDisk(2);
    EXPECT_EQ(dialogs->Errors.back(), lacking({"c.gif"}));
    fs::remove(filler);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(logged(), (std::vector<std::string>{"a.gif", "b.gif", "c.gif"}));
    EXPECT_FALSE(fs::exists(folder + "c.gif"));
    EXPECT_EQ(dialogs->Errors.size(), 3u);

    // Closing the window: told while there is no room, complete once there is.
    filler = copyIntoFullDisk(2);
    EXPECT_EQ(dialogs->Errors.size(), 4u);
    dialogs->Answers = {TAnswer::Yes};
    QCloseEvent closing;
    QApplication::sendEvent(form, &closing);
    EXPECT_TRUE(closing.isAccepted());
    ASSERT_EQ(dialogs->Errors.size(), 5u);
    EXPECT_EQ(dialogs->Errors.back(), lacking({"c.gif"}));
    fs::remove(filler);
    dialogs->Answers = {TAnswer::Yes};
    EXPECT_TRUE(form->close());
    EXPECT_EQ(dialogs->Errors.size(), 5u);
    EXPECT_EQ(logged(), (std::vector<std::string>{"a.gif", "b.gif", "c.gif", "c.gif"}));
}

TEST_F(SlotsTest, ComparingWithTheTargetKeepsTheWindowAliveAndEscapeCancelsTheCopy) {
    // A picture of 1 GiB and a file of its size in the slot's folder that differs in its last
    // byte; sparse, so they cost no disk.
    constexpr off_t kSize = off_t(1) << 30;
    const auto sparse = [&](const std::string& path, char last) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        ASSERT_EQ(::pwrite(fd, &last, 1, kSize - 1), 1);
        ::close(fd);
    };
    sparse(files[0], 'a');
    sparse(dogs + "/almost.gif", 'b');
    Store(1, dogs);
    form->actSkipHeld->trigger();
    ASSERT_TRUE(form->Sorting.Options.SkipHeld);
    form->Sorting.Options.WhileLookingEveryMs = 5;
    // Chosen without showing it: the file is no picture now.
    form->ListBoxKepek->SetItemIndex(0);
    form->ListBoxKepek->setFocus();

    // While it compares, the window's events go on (the probe runs, the busy cursor and the
    // progress show); other keys are held back; then Escape.
    int passes = 0;
    bool busy = false;
    QString progress;
    QObject probe;
    std::function<void()> arm = [&] {
        QMetaObject::invokeMethod(
            &probe,
            [&] {
                if (form->Notice->isVisible() && form->Notice->text().startsWith(U("Összevetés"))) {
                    ++passes;
                    busy = busy || apptest::BusyCursorOn();
                    progress = form->Notice->text();
                    if (passes == 2) QTest::keyClick(form->ListBoxKepek, Qt::Key_Space);
                    if (passes == 3) {
                        QTest::keyClick(form->ListBoxKepek, Qt::Key_Escape);
                        return;
                    }
                }
                arm();
            },
            Qt::QueuedConnection);
    };
    arm();
    Key(Qt::Key_1);
    EXPECT_EQ(passes, 3);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(progress.contains(U(" / 1 file"))) << progress.toStdString();
    EXPECT_EQ(dialogs->Informations, std::vector<QString>{U("A másolás megszakítva, a.gif nem másolódott át !")});
    EXPECT_TRUE(dialogs->Errors.empty());
    // Nothing copied, nothing logged, nothing to take back; the list stays on the entry, and the
    // key pressed meanwhile did nothing.
    EXPECT_EQ(FolderNames(dogs), std::vector<std::string>{"almost.gif"});
    EXPECT_FALSE(form->Sorting.CanUndo());
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    EXPECT_TRUE(form->SelectedFiles.Items().empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(form->Notice->isVisible());
}

TEST(SlotSettings, SlotsAndOptionsSurviveARestart) {
    TTempFolder folder;
    const std::string cats = folder.MakeFolder("cats"), dogs = folder.MakeFolder("dogs");
    const QString file = Q(folder.Path() + "/settings.ini");
    {
        auto* d = new TRecordingDialogs;
        TForm1 form(std::unique_ptr<TDialogService>(d), std::make_unique<TSettings>(file));
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        for (const auto& [slot, path] : {std::pair{1, cats}, std::pair{9, dogs}}) {
            ASSERT_TRUE(form.Cel->SelectPath(path));
            form.ListBoxKepek->setFocus();
            QTest::keyClick(form.ListBoxKepek, static_cast<Qt::Key>(Qt::Key_0 + slot), Qt::ControlModifier);
        }
        form.actSkipHeld->trigger();
        // Written soon after a change, without waiting for the window to close.
        QApplication::processEvents();
        EXPECT_EQ(TSettings(file).SlotFolder(9), dogs);
        EXPECT_EQ(TSettings(file).SkipHeldCopies(), true);
        form.actSpaceMovesOn->trigger();
        d->Answers = {TAnswer::Yes};
        EXPECT_TRUE(form.close());
    }
    TForm1 again(std::make_unique<TRecordingDialogs>(), std::make_unique<TSettings>(file));
    EXPECT_EQ(again.Sorting.SlotFolder(1), cats);
    EXPECT_EQ(again.Sorting.SlotFolder(9), dogs);
    EXPECT_EQ(again.Sorting.SlotFolder(5), "");
    EXPECT_EQ(again.actSlotCopy[8]->text(), U("&9. célhely: ") + Q(dogs));
    EXPECT_TRUE(again.actSkipHeld->isChecked());
    EXPECT_TRUE(again.Sorting.Options.SkipHeld);
    EXPECT_TRUE(again.actSpaceMovesOn->isChecked());
    EXPECT_TRUE(again.SpaceMovesOn);
    // A slot whose folder is gone by the next start keeps it, and says so when it is used.
    fs::remove_all(dogs);
    TForm1 third(std::make_unique<TRecordingDialogs>(), std::make_unique<TSettings>(file));
    EXPECT_EQ(third.Sorting.SlotFolder(9), dogs);
}

}  // namespace
