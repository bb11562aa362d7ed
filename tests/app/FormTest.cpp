// The main window's start state, its closing question, the background colour, the rounded
// buttons, the folder trees and the list switch.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

#include "AppTestSupport.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ImageControl.h"
#include "app/ListBox.h"
#include "app/Unit1.h"
#include "gif/GIFImage.h"

using namespace tbx;
using apptest::TRecordingDialogs;
using TAnswer = TDialogService::TAnswer;

namespace {

// Checks the main window's start layout and looks, its commands and its two folder trees against
// fixed expectations. Each form gets a TRecordingDialogs, which it owns, so tests can queue
// answers and read back what the dialogs were asked. Most tests are table driven and loop over
// rows under SCOPED_TRACE, so a failure names its row. kDarkBlue is the window's start background
// and also the colour dialog's first start colour.
const QColor kDarkBlue(0, 0, 102);

class FormTest : public ::testing::Test {
protected:
    // Owned by form through the unique_ptr. It is declared first because members initialise in
    // declaration order, so the pointer exists when form is built.
    TRecordingDialogs* dialogs = new TRecordingDialogs;
    TForm1 form{std::unique_ptr<TDialogService>(dialogs)};

    // An ASSERT inside a void helper returns only from the helper, so a window that never becomes
    // active fails the test while the caller carries on.
    void ShowActive() {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    void ClickRow(int row) {
        const QRect r = form.ListBoxKepek->visualRect(form.ListBoxKepek->Model()->index(row));
        QTest::mouseClick(form.ListBoxKepek->viewport(), Qt::LeftButton, {}, r.center());
    }
};

// Covers the three widget kinds whose text the table compares. Any other kind gives an empty
// string, which is why the rows for those kinds carry nullptr and skip the comparison.
QString TextOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

TEST_F(FormTest, StartsWithEveryControlInPlace) {
    struct Row {
        const char* name;
        QWidget* widget;
        QRect geometry;
        const char* text;  // nullptr: no text to compare
        bool enabled;
    };
    // Geometries are relative to each widget's parent, so Kep's 144, 112 lies inside the scroll
    // box's client, as checked after the loop.
    const Row rows[] = {
        {"lblForrasDir", form.lblForrasDir, {8, 0, 401, 16}, "Forrás könyvtár", true},
        {"lblCelDir", form.lblCelDir, {416, 0, 401, 16}, "Cél könyvtár", true},
        {"edForras", form.edForras, {8, 16, 401, 21}, "", false},
        {"edCel", form.edCel, {416, 16, 401, 21}, "", false},
        {"Forras", form.Forras, {8, 40, 401, 97}, nullptr, true},
        {"Cel", form.Cel, {416, 40, 401, 97}, nullptr, true},
        {"ListBoxKepek", form.ListBoxKepek, {8, 152, 401, 433}, nullptr, true},
        {"btnKeres", form.btnKeres, {416, 151, 129, 42}, "Keres", true},
        {"btnHatter", form.btnHatter, {552, 151, 129, 74}, "Háttérszín", true},
        {"btnKezd", form.btnKezd, {688, 151, 129, 74}, "Start\nmásolás", true},
        {"ChekSubDir", form.ChekSubDir, {416, 206, 129, 17}, "Alkönyvtárakban is", true},
        {"ScrollBoxKep", form.ScrollBoxKep, {416, 236, 401, 349}, nullptr, true},
        {"Kep", form.Kep, {144, 112, 132, 114}, nullptr, true},
        {"lblWidth", form.lblWidth, {416, 600, 78, 16}, "Szélesség:", true},
        {"lblWidhtNum", form.lblWidhtNum, {504, 600, 81, 16}, "0", true},
        {"lblHeight", form.lblHeight, {416, 622, 78, 16}, "Magasság:", true},
        {"lblHeightNum", form.lblHeightNum, {504, 622, 81, 16}, "0", true},
        {"lblFrames", form.lblFrames, {648, 600, 49, 16}, "Képek:", true},
        {"lblFrameNum", form.lblFrameNum, {736, 600, 81, 16}, "0", true},
        {"lblSize", form.lblSize, {648, 622, 44, 16}, "Méret:", true},
        {"lblSizeNum", form.lblSizeNum, {736, 622, 81, 16}, "0", true},
        {"GroupBox1", form.GroupBox1, {8, 592, 401, 41}, nullptr, true},
        {"RBOssz", form.RBOssz, {16, 16, 113, 17}, "Összes", false},
        {"RBAni", form.RBAni, {152, 16, 113, 17}, "Animált", false},
        {"RBSort", form.RBSort, {280, 16, 113, 17}, "Válogatott", false},
        {"lblBeol", form.lblBeol, {8, 640, 113, 16}, "0", true},
        {"lblKi", form.lblKi, {144, 638, 113, 16}, "0", true},
        {"lblVal", form.lblVal, {288, 638, 113, 16}, "0", true},
    };
    for (const Row& row : rows) {
        // Names the row in any failure message from this iteration.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.widget->geometry(), row.geometry);
        if (row.text) {
            EXPECT_EQ(TextOf(row.widget), QString::fromUtf8(row.text));
        }
        EXPECT_EQ(row.widget->isEnabled(), row.enabled);
    }
    EXPECT_EQ(form.Kep->parentWidget(), form.ScrollBoxKep->Client());
    EXPECT_TRUE(form.RBOssz->isChecked());
    EXPECT_FALSE(form.RBAni->isChecked() || form.RBSort->isChecked() || form.ChekSubDir->isChecked());
    EXPECT_EQ(form.ListBoxKepek->Count(), 0);
    EXPECT_EQ(form.ListBoxKepek->toolTip(), QString::fromUtf8(" Szóköz -> Hozzáadás a válogatott listához "));

    EXPECT_EQ(form.windowTitle(),
              QString::fromUtf8("Tobrenix - A Tobrenix fejlesztői, 2026. december - https://tobrenix.example"));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form.size(), QSize(830, 661));

    EXPECT_EQ(form.ListMode, "Sima");
    // -1 marks that no position has been saved yet for any of the three lists.
    EXPECT_EQ(form.SavedIndexAll, -1);
    EXPECT_EQ(form.SavedIndexAnimated, -1);
    EXPECT_EQ(form.SavedIndexSelected, -1);
    EXPECT_EQ(form.AllFiles.Count() + form.AnimatedFiles.Count() + form.SelectedFiles.Count(), 0);
}

TEST_F(FormTest, FontsAndColoursFollowTheControlKinds) {
    struct Row {
        const char* name;
        QWidget* widget;
        int pixelSize;
        bool bold;
    };
    const Row rows[] = {
        {"window", &form, 11, false},          {"edForras", form.edForras, 11, false},
        {"Forras", form.Forras, 11, false},    {"lblForrasDir", form.lblForrasDir, 13, true},
        {"lblBeol", form.lblBeol, 13, true},   {"ListBoxKepek", form.ListBoxKepek, 11, true},
        {"btnKezd", form.btnKezd, 11, true},   {"ChekSubDir", form.ChekSubDir, 11, true},
        {"RBAni", form.RBAni, 11, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // pixelSize reads -1 for a font set in points, so these checks also require the fonts to
        // be set in pixels.
        EXPECT_EQ(row.widget->font().pixelSize(), row.pixelSize);
        EXPECT_EQ(row.widget->font().bold(), row.bold);
        // QFontInfo reports the family actually matched, so this check fails on a system where
        // that font is not installed.
        EXPECT_EQ(QFontInfo(row.widget->font()).family(), QStringLiteral("Liberation Sans"));
    }

    const QColor aqua(0, 255, 255);
    EXPECT_EQ(form.palette().color(QPalette::Window), kDarkBlue);
    EXPECT_EQ(form.lblSizeNum->palette().color(QPalette::WindowText), aqua);
    EXPECT_EQ(form.ChekSubDir->palette().color(QPalette::WindowText), aqua);
    // This one reads the Active group, and the other colour checks read the current group.
    EXPECT_EQ(form.RBSort->palette().color(QPalette::Active, QPalette::WindowText), aqua);
    EXPECT_EQ(form.ListBoxKepek->palette().color(QPalette::Base), kDarkBlue);
    EXPECT_EQ(form.ListBoxKepek->palette().color(QPalette::Text), QColor(Qt::white));
    // The scroll box keeps its own colour type, so it is compared with RGBColor rather than
    // QColor.
    EXPECT_EQ(form.ScrollBoxKep->Color(), RGBColor(0, 0, 102));
    EXPECT_EQ(form.ScrollBoxKep->frameShape(), QFrame::NoFrame);
    // The trees keep the system's window colour.
    EXPECT_EQ(form.Forras->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));

    // The lambda is called at once to build a one-entry list in place.
    form.ListBoxKepek->AppendStrings([] {
        TStringList one;
        one.Add("/x/a.gif");
        return one;
    }());
    // A row is 13 pixels high, two more than the list's 11-pixel font.
    EXPECT_EQ(form.ListBoxKepek->sizeHintForRow(0), 13);
}

TEST_F(FormTest, TabKeyFollowsTheTabOrder) {
    // Disabled controls (the edit boxes, the radio buttons at start) are skipped by Tab, so
    // the chain itself is compared, not the focus travel.
    const std::vector<QWidget*> expected = {form.btnKezd,   form.Forras,     form.Cel,          form.edForras,
                                            form.edCel,     form.ListBoxKepek, form.btnKeres,   form.ChekSubDir,
                                            form.ScrollBoxKep, form.btnHatter, form.RBOssz,     form.RBAni,
                                            form.RBSort};
    // Walks the circular focus chain from btnKezd and keeps only the listed widgets, in the order
    // met. The size check stops the walk once all of them are found, and the start check stops it
    // when the chain comes back round while some are still missing.
    std::vector<QWidget*> chain;
    QWidget* w = form.btnKezd;
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != form.btnKezd && chain.size() < expected.size());
    EXPECT_EQ(chain, expected);
    // A click gives the viewing area the focus (for the playing keys); Tab passes it by.
    EXPECT_EQ(form.ScrollBoxKep->focusPolicy(), Qt::ClickFocus);
}

TEST_F(FormTest, EveryCloseAttemptAsksAndTheAnswerDecides) {
    struct Row {
        TAnswer answer;
        bool closes;
    };
    // Both Yes and Dismissed close the window, and only No keeps it open.
    const Row rows[] = {{TAnswer::No, false}, {TAnswer::Yes, true}, {TAnswer::Dismissed, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.answer));
        // Shown again each round, because a closing answer hid the window in the previous round.
        form.show();
        dialogs->Questions.clear();
        // One queued answer for the one question that each close attempt must ask.
        dialogs->Answers = {row.answer};
        EXPECT_EQ(form.close(), row.closes);
        EXPECT_EQ(form.isVisible(), !row.closes);
        ASSERT_EQ(dialogs->Questions.size(), 1u);
        EXPECT_EQ(dialogs->Questions[0], QString::fromUtf8(" Egész biztosan kilépsz ? "));
    }
}

// Builds a fresh form for each row instead of using the fixture, so each row starts from the dark
// blue background.
TEST(Form, BackgroundColourDialog) {
    apptest::TTempFolder folder;
    const std::string still = folder.Write("still.gif", apptest::TinyGif(1));
    struct Row {
        const char* name;
        std::optional<QColor> answer;
        bool listHasEntry;
    };
    const Row rows[] = {
        {"confirmed, empty list", QColor(200, 10, 30), false},
        {"cancelled, empty list", std::nullopt, false},
        {"confirmed, list with an entry", QColor(10, 200, 30), true},
        {"cancelled, list with an entry", std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TRecordingDialogs* d = new TRecordingDialogs;
        TForm1 f{std::unique_ptr<TDialogService>(d)};
        if (row.listHasEntry) {
            TStringList names;
            names.Add(still);
            f.ListBoxKepek->AppendStrings(names);
            f.ListBoxKepek->SetItemIndex(0);
        }
        // Only one answer is queued for the two clicks.
        d->Colors = {row.answer};
        f.btnHatter->click();
        f.btnHatter->click();  // cancelled: shows what the dialog starts with next time

        ASSERT_EQ(d->ColorStarts.size(), 2u);
        EXPECT_EQ(d->ColorStarts[0], kDarkBlue);
        // Example: a confirmed 200, 10, 30 becomes both the second start colour and the scroll box
        // colour, while a cancel leaves both at dark blue.
        const QColor expected = row.answer.value_or(kDarkBlue);
        EXPECT_EQ(d->ColorStarts[1], expected);
        EXPECT_EQ(f.ScrollBoxKep->Color(), FromQColor(expected));
        EXPECT_TRUE(d->Errors.empty());
        // The viewing step runs only when the list has entries; it moves the picture to the corner.
        EXPECT_EQ(f.Kep->pos(), row.listHasEntry ? QPoint(0, 0) : QPoint(144, 112));
        // The viewing step also saves the list's position, which is 0 for the single entry.
        EXPECT_EQ(f.SavedIndexAll, row.listHasEntry ? 0 : -1);
    }
}

TEST(GlyphButton, CutOffCornersTakeNoClicks) {
    TGlyphButton button(MagnifierGlyph(), nullptr);
    button.resize(129, 42);
    button.RoundCorners(15, 15);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    struct Row {
        QPoint at;
        bool clicks;
    };
    // QTest takes (0, 0) for "the centre", so the very corner is probed one row lower.
    const Row rows[] = {
        {{0, 1}, false},   {{1, 1}, false},   {{127, 1}, false}, {{1, 40}, false}, {{127, 40}, false},
        {{4, 0}, false},   {{5, 0}, true},    {{64, 21}, true},  {{0, 21}, true},  {{128, 21}, true},
        {{2, 2}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.at.x() << "," << row.at.y());
        clicks.clear();
        QTest::mouseClick(&button, Qt::LeftButton, {}, row.at);
        // A click outside the mask must not emit clicked, and a click inside emits it exactly
        // once.
        EXPECT_EQ(clicks.count(), row.clicks ? 1 : 0);
    }
}

TEST_F(FormTest, CommandButtonsAreRoundedOnceAtStart) {
    for (TGlyphButton* b : {form.btnKeres, form.btnHatter, form.btnKezd}) {
        SCOPED_TRACE(b->text().toStdString());
        // The mask spans the whole button but leaves out its top-left and bottom-right pixels,
        // which shows the corners were cut at the button's final size.
        EXPECT_EQ(b->mask().boundingRect(), QRect(QPoint(0, 0), b->size()));
        EXPECT_FALSE(b->mask().contains(QPoint(0, 0)));
        EXPECT_FALSE(b->mask().contains(QPoint(b->width() - 1, b->height() - 1)));
        EXPECT_EQ(b->iconSize(), QSize(32, 32));
        EXPECT_FALSE(b->icon().isNull());
    }
}

TEST_F(FormTest, FolderTreesAnswerPathsAndMirrorThemOnClickAndExit) {
    apptest::TTempFolder folder;
    folder.MakeFolder("visible/inner");
    folder.MakeFolder(".hidden");
    ShowActive();

    struct Row {
        const char* name;
        TFolderTree* tree;
        QLineEdit* edit;
        QWidget* elsewhere;
    };
    const Row rows[] = {{"Forras", form.Forras, form.edForras, form.Cel},
                        {"Cel", form.Cel, form.edCel, form.Forras}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TFolderTree* tree = row.tree;
        // The computer is selected and open; its answer is a name, not a folder.
        EXPECT_TRUE(tree->ComputerItem()->isSelected());
        EXPECT_TRUE(tree->ComputerItem()->isExpanded());
        EXPECT_EQ(tree->SelectedFolderPath(), TFolderTree::kComputerName);
        EXPECT_NE(tree->SelectedFolderPath().front(), '/');
        EXPECT_EQ(tree->ComputerItem()->child(0)->text(0), QStringLiteral("/"));

        // Hidden folders are not offered, so selecting one fails while a visible one succeeds.
        EXPECT_FALSE(tree->SelectPath(folder.Path() + "/.hidden"));
        ASSERT_TRUE(tree->SelectPath(folder.Path() + "/visible"));
        EXPECT_EQ(tree->SelectedFolderPath(), folder.Path() + "/visible");

        // A click mirrors the folder clicked on; the root answers with its slash.
        tree->setFocus();
        QTreeWidgetItem* root = tree->ComputerItem()->child(0);
        // Scrolls the root into view first, so that its rectangle lies inside the viewport when
        // the click lands.
        tree->scrollToItem(root);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(root).center());
        EXPECT_EQ(tree->SelectedFolderPath(), "/");
        EXPECT_EQ(row.edit->text(), QStringLiteral("/"));

        // A selection by code shows only when the focus leaves the tree.
        ASSERT_TRUE(tree->SelectPath(folder.Path() + "/visible/inner"));
        EXPECT_EQ(row.edit->text(), QStringLiteral("/"));
        row.elsewhere->setFocus();
        EXPECT_EQ(row.edit->text(), QString::fromStdString(folder.Path() + "/visible/inner"));

        // A click with Ctrl on the selected folder keeps it selected.
        const QRect r = tree->visualItemRect(tree->currentItem());
        // In a Qt item view a Ctrl-click can toggle a selection off, but here the folder must stay
        // selected.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
        EXPECT_EQ(tree->SelectedFolderPath(), folder.Path() + "/visible/inner");

        tree->clearSelection();
        // With nothing selected, the tree answers with an empty path rather than the computer's
        // name.
        EXPECT_EQ(tree->SelectedFolderPath(), "");
    }
}

TEST_F(FormTest, ClosingAFolderAboveTheSelectionSelectsIt) {
    apptest::TTempFolder folder;
    folder.Write("visible/v.gif", apptest::NotAGif());
    folder.Write("visible/inner/i.gif", apptest::NotAGif());
    folder.MakeFolder("other/deep");
    ShowActive();

    struct Row {
        const char* name;
        TFolderTree* tree;
        QLineEdit* edit;
    };
    const Row rows[] = {{"Forras", form.Forras, form.edForras}, {"Cel", form.Cel, form.edCel}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TFolderTree* tree = row.tree;
        // Each SelectPath makes currentItem the item for that path, which is how other and visible
        // are captured.
        ASSERT_TRUE(tree->SelectPath(folder.Path() + "/other"));
        QTreeWidgetItem* other = tree->currentItem();
        ASSERT_TRUE(tree->SelectPath(folder.Path() + "/visible"));
        QTreeWidgetItem* visible = tree->currentItem();
        ASSERT_TRUE(tree->SelectPath(folder.Path() + "/visible/inner"));
        tree->expandItem(other);
        // A marker text that shows whether a collapse rewrites the edit box.
        row.edit->setText(QStringLiteral("unchanged"));

        // Closing a folder beside the selection leaves it where it is.
        tree->collapseItem(other);
        EXPECT_EQ(tree->SelectedFolderPath(), folder.Path() + "/visible/inner");
        EXPECT_EQ(row.edit->text(), QStringLiteral("unchanged"));

        // Closing one above it selects the closed folder, and the edit box says so at once.
        tree->collapseItem(visible);
        EXPECT_TRUE(visible->isSelected());
        EXPECT_EQ(tree->SelectedFolderPath(), folder.Path() + "/visible");
        EXPECT_EQ(row.edit->text(), QString::fromStdString(folder.Path() + "/visible"));

        // The same with the mouse on a folder's expander.
        ASSERT_TRUE(tree->SelectPath(folder.Path() + "/visible/inner"));
        row.edit->setText(QStringLiteral("unchanged"));
        const QRect r = tree->visualItemRect(visible);
        // The expander sits in the indentation to the left of the item's rectangle, so a click
        // half an indentation to the left hits it.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() - tree->indentation() / 2, r.center().y()));
        EXPECT_FALSE(visible->isExpanded());
        EXPECT_EQ(tree->SelectedFolderPath(), folder.Path() + "/visible");
        EXPECT_EQ(row.edit->text(), QString::fromStdString(folder.Path() + "/visible"));

        // Up to the computer itself.
        tree->collapseItem(tree->ComputerItem());
        EXPECT_EQ(tree->SelectedFolderPath(), TFolderTree::kComputerName);
        EXPECT_EQ(row.edit->text(), QString::fromUtf8(TFolderTree::kComputerName));
        // Reopened so the second row starts with the computer expanded.
        tree->expandItem(tree->ComputerItem());
    }

    // What looks selected is what the search takes.
    ASSERT_TRUE(form.Forras->SelectPath(folder.Path() + "/visible/inner"));
    // Collapsing inner's parent selects visible, and the search must take visible, not the inner
    // folder chosen by SelectPath. With ChekSubDir unchecked, the search finds v.gif but not
    // inner/i.gif.
    form.Forras->collapseItem(form.Forras->currentItem()->parent());
    form.btnKeres->click();
    EXPECT_EQ(form.AllFiles.Items(), std::vector<std::string>{folder.Path() + "/visible/v.gif"});
}

// Contrast of two colours as the accessibility guidelines define it, from 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b) {
    // Each channel is linearised from 0..255 before it is weighted, and green weighs the most.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](int channel) {
            const double v = channel / 255.0;
            // Low values take the linear part of the curve and higher ones the power law, so 0
            // gives 0 and 255 gives 1.
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance over the darker, each plus 0.05: white on black gives 1.05 / 0.05 =
    // 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(FormTest, DisabledFolderBoxesAreReadable) {
    form.show();
    for (QLineEdit* edit : {form.edForras, form.edCel}) {
        SCOPED_TRACE(edit == form.edForras ? "edForras" : "edCel");
        ASSERT_FALSE(edit->isEnabled());
        edit->setText(QStringLiteral("/home/user/Képek/mind"));
        const QImage drawn = edit->grab().toImage();
        // Background right of the text; the text's darkest pixel inside the frame.
        const QColor background = drawn.pixelColor(drawn.width() - 6, drawn.height() / 2);
        // Starts at the background, so if no text pixel is darker the ratio is 1 and the check
        // fails.
        QColor darkest = background;
        // Searches the left half inside a 3-pixel margin, where the text begins, keeping clear of
        // the frame.
        for (int y = 3; y < drawn.height() - 3; ++y)
            for (int x = 3; x < drawn.width() / 2; ++x)
                if (drawn.pixelColor(x, y).lightness() < darkest.lightness()) darkest = drawn.pixelColor(x, y);
        const QColor text = edit->palette().color(QPalette::Disabled, QPalette::Text);
        EXPECT_GE(ContrastRatio(text, background), 4.5) << text.name().toStdString() << " on "
                                                         << background.name().toStdString();
        EXPECT_GE(ContrastRatio(darkest, background), 4.5) << darkest.name().toStdString();
        // Still grey, so it reads as display only.
        EXPECT_EQ(text.red(), text.green());
        EXPECT_EQ(text.green(), text.blue());
        // A value above zero rules out plain black.
        EXPECT_GT(text.red(), 0);
    }
}

TEST_F(FormTest, ViewingAreaScrollsOnlyWhenThePictureIsLarger) {
    form.show();
    QScrollBar* across = form.ScrollBoxKep->horizontalScrollBar();
    QScrollBar* down = form.ScrollBoxKep->verticalScrollBar();
    // A maximum of 0 means there is nothing to scroll, because the start picture fits the area.
    EXPECT_EQ(across->maximum(), 0);
    EXPECT_EQ(down->maximum(), 0);

    // The opening animation keeps sizing the control to itself while it plays.
    form.Kep->AutoSize = false;
    form.Kep->setGeometry(0, 0, 500, 400);
    // Lets the layout and the scroll bars react to the new size before they are read.
    QApplication::processEvents();
    EXPECT_GT(across->maximum(), 0);
    EXPECT_GT(down->maximum(), 0);
    // The client grows with the picture, and that growth is what gives the bars their range.
    EXPECT_GE(form.ScrollBoxKep->Client()->width(), 500);

    // Shrinking back below the area's size removes both ranges again.
    form.Kep->setGeometry(0, 0, 100, 100);
    QApplication::processEvents();
    EXPECT_EQ(across->maximum(), 0);
    EXPECT_EQ(down->maximum(), 0);
}

TEST_F(FormTest, StoredPictureSizesTheImageAndMakesItTransparent) {
    // The control opens with the program's own animation: 132 x 114, seven frames, endless.
    auto* picture = dynamic_cast<TGIFImage*>(form.Kep->Picture().Graphic());
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->IsTransparent());
    EXPECT_EQ(picture->PictureWidth(), 132);
    EXPECT_EQ(picture->PictureHeight(), 114);
    EXPECT_EQ(picture->Frames->Count(), 7);
    EXPECT_EQ(form.Kep->size(), QSize(132, 114));
    // Another stored GIF of 1 x 1 takes the control to its size.
    const std::vector<uint8_t> gif = apptest::TinyGif(3);
    form.Kep->LoadStoredPicture(gif.data(), gif.size());
    EXPECT_EQ(form.Kep->size(), QSize(1, 1));
    // The position stays at the start place, 144, 112, and only the size follows the picture.
    EXPECT_EQ(form.Kep->pos(), QPoint(144, 112));
    EXPECT_TRUE(form.Kep->Picture().Graphic()->IsTransparent());
    const std::vector<uint8_t> broken = apptest::NotAGif();
    // Bytes that are not a GIF make the load throw GIFException.
    EXPECT_THROW(form.Kep->LoadStoredPicture(broken.data(), broken.size()), GIFException);
}

}  // namespace
