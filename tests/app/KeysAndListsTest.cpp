// What a user meets sorting from the keyboard: undo of a slot copy shows the file again, the slot
// keys and undo work from the viewing area, a key that cannot act says why, a filter that hides the
// file on show moves on to the first entry, and every new content of the list starts at its top.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>

#include "AppTestSupport.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ImageControl.h"
#include "app/ListBox.h"
#include "app/Notice.h"
#include "app/KeyTexts.h"
#include "app/Playback.h"
#include "app/Startup.h"
#include "app/Settings.h"
#include "app/Unit1.h"

using namespace tbx;
using apptest::FolderNames;
using apptest::TinyGif;
using apptest::TRecordingDialogs;
using apptest::TTempFolder;
using TAnswer = TDialogService::TAnswer;

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The window after a search of a folder of files with 1, 2, 3 ... frames (the frame count tells
// which one is shown), the target folder chosen in Cel.
class KeysTest : public ::testing::Test {
protected:
    TRecordingDialogs* dialogs = new TRecordingDialogs;
    std::unique_ptr<TForm1> form;
    TTempFolder source, target;
    std::vector<std::string> files;

    void Make(int count) {
        for (int i = 0; i < count; ++i) {
            // f000.gif, f001.gif, ...: the names sort as the files were made.
            const std::string number = std::to_string(1000 + i).substr(1);
            files.push_back(source.Write("f" + number + ".gif", TinyGif(i + 1)));
        }
        form = std::make_unique<TForm1>(std::unique_ptr<TDialogService>(dialogs));
        form->LocalClock = [] { return TLocalDateTime {2024, 3, 5, 9, 7, 3, 0}; };
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ASSERT_TRUE(form->Forras->SelectPath(source.Path()));
        form->btnKeres->click();
        ASSERT_EQ(form->AllFiles.Items(), files);
        ASSERT_TRUE(form->Cel->SelectPath(target.Path()));
    }
    void ClickRow(int row) {
        const QRect r = form->ListBoxKepek->visualRect(form->ListBoxKepek->Model()->index(row));
        QTest::mouseClick(form->ListBoxKepek->viewport(), Qt::LeftButton, {}, r.center());
    }
    void Key(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(to, static_cast<Qt::Key>(key), modifiers);
    }
    QString Shown() const { return form->lblFrameNum->text(); }
    QString Note() const { return form->Notice->isVisible() ? form->Notice->text() : QString(); }
    void Filter(std::optional<int64_t> minFrames, std::optional<int64_t> maxFrames) {
        TFactsFilter f;
        f.Frames = {minFrames, maxFrames};
        dialogs->Filters.push_back(f);
        form->actFilter->trigger();
    }
};

TEST_F(KeysTest, UndoOfASlotCopyShowsTheFileTakenBack) {
    Make(3);
    form->ListBoxKepek->setFocus();
    Key(form->ListBoxKepek, Qt::Key_1, Qt::ControlModifier);
    ClickRow(0);
    Key(form->ListBoxKepek, Qt::Key_1);
    ASSERT_EQ(FolderNames(target.Path()).size(), 2u);  // the copy and the slot log
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(Shown(), "2");
    Key(form->ListBoxKepek, Qt::Key_Z, Qt::ControlModifier);
    // The copy is gone, and the file it was made from is selected and on show again.
    EXPECT_EQ(FolderNames(target.Path()).size(), 1u);
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    EXPECT_EQ(Shown(), "1");
    EXPECT_EQ(form->SavedIndexAll, 0);
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(KeysTest, SlotKeysAndUndoWorkFromTheViewingAreaAndNoKeyIsSilent) {
    Make(3);
    ClickRow(0);
    // A click on the picture gives the viewing area the focus.
    QTest::mouseClick(form->Kep, Qt::LeftButton, {}, QPoint(0, 0));
    ASSERT_TRUE(form->ScrollBoxKep->hasFocus() || form->ScrollBoxKep->isAncestorOf(QApplication::focusWidget()));
    QWidget* area = QApplication::focusWidget();
    Key(area, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(form->Sorting.SlotFolder(2), target.Path());
    Key(area, Qt::Key_2);
    EXPECT_EQ(FolderNames(target.Path()).size(), 2u);
    EXPECT_EQ(Shown(), "2");
    Key(area, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(FolderNames(target.Path()).size(), 1u);
    EXPECT_EQ(Shown(), "1");

    // Keys that cannot act say why in the note over the viewing area.
    struct Row {
        const char* name;
        std::function<void()> press;
        const char* said;
    };
    const auto inArea = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        area->setFocus();
        Key(area, key, modifiers);
    };
    const auto inList = [&](int key) {
        form->ListBoxKepek->setFocus();
        Key(form->ListBoxKepek, key);
    };
    const Row rows[] = {
        {"P on a picture that is no animation", [&] { inArea(Qt::Key_P); }, "A kép nem animált: nincs mit megállítani vagy léptetni."},
        {"a step on it", [&] { inArea(Qt::Key_Period); }, "A kép nem animált: nincs mit megállítani vagy léptetni."},
        {"Del in Összes", [&] { inList(Qt::Key_Delete); }, "Del: csak a Válogatott listából lehet törölni."},
        {"faster at the fastest",
         [&] {
             for (int i = 0; i < 6; ++i) inArea(Qt::Key_BracketRight);
         },
         "Ez a legnagyobb sebesség (4×)."},
        {"slower at the slowest",
         [&] {
             for (int i = 0; i < 8; ++i) inArea(Qt::Key_BracketLeft);
         },
         "Ez a legkisebb sebesség (0,25×)."},
        {"Space in Válogatott",
         [&] {
             inList(Qt::Key_Space);
             form->RBSort->click();
             ClickRow(0);
             inList(Qt::Key_Space);
         },
         "Szóköz: a válogatáshoz az Összes vagy az Animált listából lehet hozzáadni."},
        {"a slot key with no entry selected",
         [&] {
             form->RBAni->click();
             inArea(Qt::Key_2);
         },
         "Nincs kiválasztott file."},
        {"Space with no entry selected", [&] { inList(Qt::Key_Space); }, "Nincs kiválasztott file."},
        {"undo with nothing to undo", [&] { inArea(Qt::Key_Z, Qt::ControlModifier); }, "Nincs mit visszavonni."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        form->Notice->hide();
        row.press();
        EXPECT_EQ(Note(), U(row.said));
    }
    EXPECT_TRUE(dialogs->Informations.empty());
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(KeysTest, AFilterThatHidesTheFileOnShowShowsTheFirstEntryOrNothing) {
    Make(4);
    ClickRow(1);
    ASSERT_EQ(Shown(), "2");
    // Files of 3 and more frames: the file on show leaves, the first entry takes its place.
    Filter(3, std::nullopt);
    EXPECT_EQ(form->ListBoxKepek->Count(), 2);
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    EXPECT_EQ(form->SavedIndexAll, 0);
    EXPECT_EQ(Shown(), "3");
    // A filter the file on show passes keeps it.
    ClickRow(1);
    Filter(4, std::nullopt);
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 0);
    EXPECT_EQ(Shown(), "4");
    // Nothing passes: nothing is on show.
    Filter(10, std::nullopt);
    EXPECT_EQ(form->ListBoxKepek->Count(), 0);
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), -1);
    for (QLabel* number : {form->lblWidhtNum, form->lblHeightNum, form->lblFrameNum, form->lblSizeNum}) EXPECT_EQ(number->text(), "0");
    EXPECT_EQ(form->Kep->Picture().Width(), 0);
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(KeysTest, EveryNewContentOfTheListStartsAtItsTop) {
    Make(120);
    QScrollBar* bar = form->ListBoxKepek->verticalScrollBar();
    const auto scrollDown = [&] {
        bar->setValue(bar->maximum());
        ASSERT_GT(bar->value(), 0);
    };
    // A new search.
    scrollDown();
    form->btnKeres->click();
    EXPECT_EQ(bar->value(), 0);
    // A filter, and the filter cleared.
    scrollDown();
    Filter(2, std::nullopt);
    EXPECT_EQ(bar->value(), 0);
    scrollDown();
    form->actClearFilter->trigger();
    EXPECT_EQ(bar->value(), 0);
    // Another list, and back: a remembered position still shows its entry.
    ClickRow(3);
    scrollDown();
    form->RBAni->click();
    EXPECT_EQ(bar->value(), 0);
    form->RBOssz->click();
    EXPECT_EQ(form->ListBoxKepek->ItemIndex(), 3);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(dialogs->Errors.empty());
}

// The keys in one place: each line of the key table is a menu item with its key (the list's or
// the viewing area's), a line of `tobrenix --help`, and a row of the README's table.
TEST(KeyTable, TheMenusTheHelpAndTheReadmeListTheSameKeysWithTheSameWords) {
    TForm1 form {std::make_unique<TRecordingDialogs>()};
    // Every item of both menus as "text<TAB>keys", submenus by their title and their items' keys.
    QStringList items;
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            if (QMenu* sub = a->menu()) {
                QStringList keys;
                for (QAction* s : sub->actions()) keys << s->shortcut().toString();
                items << sub->title() + QLatin1Char('\t') + keys.first() + QStringLiteral(" ... ") + keys.last();
                continue;
            }
            QStringList keys;
            for (const QKeySequence& k : a->shortcuts()) keys << k.toString();
            items << (keys.isEmpty() ? a->text() : a->text() + QLatin1Char('\t') + keys.join(QStringLiteral(", ")));
        }
    };
    collect(form.ListMenu);
    collect(form.Playback->Menu);
    const std::string readme = apptest::ReadBytes(TOBRENIX_README_FILE);
    const QString help = ParseCommandLine({QStringLiteral("tobrenix"), QStringLiteral("--help")}).Output;
    for (const texts::TKeyLine& line : texts::kKeyLines) {
        const QString keys = line.Keys ? QString::fromUtf8(line.Keys) : QString::fromUtf8(texts::kKeySpace);
        const QString text = QString::fromUtf8(line.Text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(items.contains(text + QLatin1Char('\t') + keys)) << items.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(help.contains(QStringLiteral("  ") + keys.leftJustified(20) + text + QLatin1Char('\n'))) << help.toStdString();
        const std::string row = "| `" + keys.toStdString() + "` | " + text.toStdString() + " |";
        EXPECT_NE(readme.find(row), std::string::npos) << row;
    }
}

TEST_F(KeysTest, ClearingTheListOnShowAsksAndEmptiesOnlyThatList) {
    Make(3);
    ClickRow(0);
    form->ListBoxKepek->setFocus();
    Key(form->ListBoxKepek, Qt::Key_Space);
    ClickRow(2);
    ASSERT_EQ(form->SelectedFiles.Count(), 1);
    ASSERT_EQ(form->AnimatedFiles.Count(), 1);
    // No, and the box closed, change nothing.
    for (const std::optional<TAnswer> answer : {std::optional<TAnswer>(TAnswer::No), std::optional<TAnswer>()}) {
        if (answer) dialogs->Answers.push_back(*answer);
        form->actClearList->trigger();
        EXPECT_EQ(form->AllFiles.Count(), 3);
        EXPECT_EQ(form->ListBoxKepek->Count(), 3);
        EXPECT_EQ(Shown(), "3");
    }
    dialogs->Answers.push_back(TAnswer::Yes);
    form->actClearList->trigger();
    EXPECT_EQ(dialogs->Questions.back(), U("Biztosan üríted a(z) Összes listát ?"));
    EXPECT_EQ(form->AllFiles.Count(), 0);
    EXPECT_EQ(form->ListBoxKepek->Count(), 0);
    EXPECT_EQ(form->SavedIndexAll, -1);
    EXPECT_EQ(form->lblBeol->text(), "0");
    EXPECT_EQ(Shown(), "0");
    // The other lists stay.
    EXPECT_EQ(form->AnimatedFiles.Count(), 1);
    EXPECT_EQ(form->lblKi->text(), "1");
    EXPECT_EQ(form->SelectedFiles.Count(), 1);
    form->RBSort->click();
    EXPECT_EQ(form->ListBoxKepek->Count(), 1);
    dialogs->Answers.push_back(TAnswer::Yes);
    form->actClearList->trigger();
    EXPECT_EQ(dialogs->Questions.back(), U("Biztosan üríted a(z) Válogatott listát ?"));
    EXPECT_EQ(form->SelectedFiles.Count(), 0);
    EXPECT_EQ(form->lblVal->text(), "0");
    EXPECT_EQ(form->AnimatedFiles.Count(), 1);
    EXPECT_EQ(dialogs->Questions.size(), 4u);
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST(NaturalOrder, DigitsAsNumbersLettersWithoutCase) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } rows[] = {
        {"a2.gif", "a10.gif", -1},   {"a10.gif", "a2.gif", 1},     {"A2.gif", "a10.gif", -1},
        {"abc.gif", "ABC.gif", 0},   {"a02.gif", "a2.gif", 0},     {"a2b.gif", "a2a.gif", 1},
        {"x9", "x10y", -1},          {"x", "x1", -1},              {"\xc5\x90z.gif", "\xc5\x91" "a.gif", 1},
        {"\xc3\x81.gif", "\xc3\xa1.gif", 0}, {"99999999999999999999", "100000000000000000000", -1},
        {"b", "\xc3\xa1", -1},
    };
    for (const auto& row : rows) EXPECT_EQ(NaturalCompare(row.a, row.b), row.expected) << row.a << " " << row.b;
}

TEST_F(KeysTest, TheListIsOrderedByNameOrModificationTimeEitherWay) {
    // Files named so that byte order, letter case and numbers disagree; written in this order.
    const char* const names[] = {"pic10.gif", "Pic9.gif", "pic1.gif", "apple.gif"};
    int64_t second = 1700000000;
    // Modified: apple oldest, then pic1, pic10, Pic9.
    const int64_t when[] = {second + 20, second + 30, second + 10, second};
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string path = source.Write(names[i], TinyGif(2));
        const timespec times[2] = {{when[i], 0}, {when[i], 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    form = std::make_unique<TForm1>(std::unique_ptr<TDialogService>(dialogs));
    form->show();
    ASSERT_TRUE(form->Forras->SelectPath(source.Path()));
    form->btnKeres->click();
    const auto shown = [&] {
        std::string order;
        for (const std::string& path : form->ListBoxKepek->Model()->Items()) order += std::filesystem::path(path).stem().string() + " ";
        return order;
    };
    ASSERT_EQ(form->ListBoxKepek->Count(), 4);
    form->actOrder[static_cast<int>(TOrderKey::Name)]->trigger();
    EXPECT_EQ(shown(), "apple pic1 Pic9 pic10 ");
    form->actDescending->trigger();
    EXPECT_EQ(shown(), "pic10 Pic9 pic1 apple ");
    form->actOrder[static_cast<int>(TOrderKey::Modified)]->trigger();
    EXPECT_EQ(shown(), "Pic9 pic10 pic1 apple ");
    form->actAscending->trigger();
    EXPECT_EQ(shown(), "apple pic1 pic10 Pic9 ");
    EXPECT_TRUE(form->lblView->text().contains(U("módosítás ideje szerint, növekvő"))) << form->lblView->text().toStdString();
    // A file gone since the search comes last.
    std::filesystem::remove(source.Path() + "/apple.gif");
    form->actDescending->trigger();
    EXPECT_EQ(shown(), "Pic9 pic10 pic1 apple ");
    form->actAscending->trigger();
    EXPECT_EQ(shown(), "pic1 pic10 Pic9 apple ");
    EXPECT_TRUE(dialogs->Errors.empty());
}

// Fit or natural size, the speed, the list shown and the window's size come back at the next
// start; values not of their kind are passed over; without settings the start is as ever.
TEST(RememberedView, FitSpeedListAndSizeComeBack) {
    TTempFolder folder;
    const QString file = QString::fromStdString(folder.Path() + "/settings.ini");
    const QRect opening = TForm1(std::make_unique<TRecordingDialogs>()).Kep->geometry();
    {
        TRecordingDialogs* d = new TRecordingDialogs;
        TForm1 form(std::unique_ptr<TDialogService>(d), std::make_unique<TSettings>(file));
        EXPECT_FALSE(form.Playback->Fitted());
        EXPECT_EQ(form.Playback->SpeedPercent(), 100);
        form.Playback->Fit->trigger();
        form.Playback->Faster->trigger();
        form.RBAni->setEnabled(true);
        form.RBAni->click();
        form.resize(700, 500);
        d->Answers = {TAnswer::Yes};
        EXPECT_TRUE(form.close());
    }
    for (const char* key : {"Fit=true", "Speed=150", "List=Anim", "Size=@Size(700 500)"})
        EXPECT_NE(apptest::ReadBytes(file.toStdString()).find(key), std::string::npos) << key;
    {
        TForm1 again(std::make_unique<TRecordingDialogs>(), std::make_unique<TSettings>(file));
        EXPECT_TRUE(again.Playback->Fitted());
        EXPECT_EQ(again.Playback->SpeedPercent(), 150);
        EXPECT_EQ(again.ListMode, "Anim");
        EXPECT_TRUE(again.RBAni->isChecked());
        EXPECT_EQ(again.size(), QSize(700, 500));
        // The opening picture keeps its place and size.
        EXPECT_EQ(again.Kep->geometry(), opening);
    }
    // Not of their kind: as if never set.
    {
        QSettings raw(file, QSettings::IniFormat);
        raw.setValue("View/Fit", "yes");
        raw.setValue("View/Speed", 37);
        raw.setValue("View/List", "Mind");
        raw.setValue("Window/Size", QSize(5, 5));
    }
    TForm1 odd(std::make_unique<TRecordingDialogs>(), std::make_unique<TSettings>(file));
    EXPECT_FALSE(odd.Playback->Fitted());
    EXPECT_EQ(odd.Playback->SpeedPercent(), 100);
    EXPECT_EQ(odd.ListMode, "Sima");
    EXPECT_EQ(odd.size(), QSize(830, 661));
    TForm1 plain(std::make_unique<TRecordingDialogs>());
    EXPECT_FALSE(plain.Playback->Fitted());
    EXPECT_EQ(plain.Playback->SpeedPercent(), 100);
    EXPECT_EQ(plain.ListMode, "Sima");
    EXPECT_TRUE(plain.RBOssz->isChecked());
    EXPECT_EQ(plain.size(), QSize(830, 661));
}

}  // namespace
