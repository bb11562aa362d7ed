// Selecting in the list: whatever button, key or modifier changes the list's selected entry also
// shows it (picture, numbers, remembered position), or the selection stays where it was; once an
// entry is chosen, one stays selected. Space adds the entry on show.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>

#include "AppTestSupport.h"
#include "app/ListBox.h"
#include "app/Unit1.h"
#include "gif/GifBytes.h"

using namespace tbx;
using apptest::TRecordingDialogs;

namespace {

constexpr int kRows = 5;

class ListSelectionTest : public ::testing::Test {
public:
    TRecordingDialogs* dialogs = new TRecordingDialogs;
    TForm1 form {std::unique_ptr<TDialogService>(dialogs)};
    apptest::TTempFolder folder;

    void SetUp() override {
        // Entry i is a still of i + 1 pixels across, so the width label tells which one is on show;
        // the animated list holds two of them.
        for (int i = 0; i < kRows; ++i)
            form.AllFiles.Add(folder.Write(std::string("f").append(std::to_string(i)).append(".gif"), gifbytes::TinyGif(1, i + 1, 1)));
        form.AnimatedFiles.Add(form.AllFiles[3]);
        form.AnimatedFiles.Add(form.AllFiles[4]);
        form.ListBoxKepek->AppendStrings(form.AllFiles);
        for (QRadioButton* r : {form.RBOssz, form.RBAni, form.RBSort}) r->setEnabled(true);
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        form.ListBoxKepek->setFocus();
    }
    QWidget* Rows() { return form.ListBoxKepek->viewport(); }
    QPoint RowAt(int row) { return form.ListBoxKepek->visualRect(form.ListBoxKepek->Model()->index(row)).center(); }
    // Well below the last entry, inside the list.
    QPoint BelowTheLast() { return RowAt(kRows - 1) + QPoint(0, 60); }
    void Click(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at) {
        QTest::mouseClick(Rows(), button, modifiers, at);
    }
    void DoubleClick(Qt::MouseButton button, QPoint at) {
        QTest::mousePress(Rows(), button, {}, at);
        QTest::mouseRelease(Rows(), button, {}, at);
        QTest::mouseDClick(Rows(), button, {}, at);
    }
    // Press at from, move with the button held to to (then during, if given), release there.
    void Drag(Qt::MouseButton button, QPoint from, QPoint to, const std::function<void()>& during = nullptr) {
        QTest::mousePress(Rows(), button, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), Rows()->mapToGlobal(QPointF(to)), Qt::NoButton, button,
                         Qt::NoModifier);
        QApplication::sendEvent(Rows(), &move);
        if (during) during();
        QTest::mouseRelease(Rows(), button, {}, to);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(form.ListBoxKepek, key, modifiers); }
    // The width label names the entry on show: entry i is i + 1 wide.
    int RowOnShow() { return form.lblWidhtNum->text().toInt() - 1; }
};

TEST_F(ListSelectionTest, EveryChangeOfTheSelectedEntryShowsIt) {
    struct Row {
        const char* name;
        std::function<void(ListSelectionTest&)> act;
        int selected;  // the selected row afterwards, which is also on show and remembered
    };
    constexpr int kAnyRow = -2;  // whichever row the view chooses
    using T = ListSelectionTest;
    const Row rows[] = {
        {"left click on row 2", [](T& t) { t.Click(Qt::LeftButton, {}, t.RowAt(2)); }, 2},
        {"right click on row 2", [](T& t) { t.Click(Qt::RightButton, {}, t.RowAt(2)); }, 1},
        {"middle click on row 2", [](T& t) { t.Click(Qt::MiddleButton, {}, t.RowAt(2)); }, 1},
        {"right double click on row 3", [](T& t) { t.DoubleClick(Qt::RightButton, t.RowAt(3)); }, 1},
        {"left double click on row 3", [](T& t) { t.DoubleClick(Qt::LeftButton, t.RowAt(3)); }, 3},
        {"right drag from row 0 to row 3", [](T& t) { t.Drag(Qt::RightButton, t.RowAt(0), t.RowAt(3)); }, 1},
        {"middle drag from row 3 to row 0", [](T& t) { t.Drag(Qt::MiddleButton, t.RowAt(3), t.RowAt(0)); }, 1},
        {"left drag from row 0 to row 3", [](T& t) { t.Drag(Qt::LeftButton, t.RowAt(0), t.RowAt(3)); }, 3},
        {"Ctrl+click on the selected row", [](T& t) { t.Click(Qt::LeftButton, Qt::ControlModifier, t.RowAt(1)); }, 1},
        {"Ctrl+click on row 4", [](T& t) { t.Click(Qt::LeftButton, Qt::ControlModifier, t.RowAt(4)); }, 4},
        {"Shift+click on row 0", [](T& t) { t.Click(Qt::LeftButton, Qt::ShiftModifier, t.RowAt(0)); }, 0},
        {"Shift+click on the selected row", [](T& t) { t.Click(Qt::LeftButton, Qt::ShiftModifier, t.RowAt(1)); }, 1},
        {"Alt+right click on row 2", [](T& t) { t.Click(Qt::RightButton, Qt::AltModifier, t.RowAt(2)); }, 1},
        {"left click below the last entry", [](T& t) { t.Click(Qt::LeftButton, {}, t.BelowTheLast()); }, 1},
        {"Ctrl+click below the last entry", [](T& t) { t.Click(Qt::LeftButton, Qt::ControlModifier, t.BelowTheLast()); }, 1},
        {"right click below the last entry", [](T& t) { t.Click(Qt::RightButton, {}, t.BelowTheLast()); }, 1},
        {"left drag from below the last entry onto row 3",
         [](T& t) { t.Drag(Qt::LeftButton, t.BelowTheLast(), t.RowAt(3)); }, 3},
        {"left drag from row 1 to below the last entry",
         [](T& t) { t.Drag(Qt::LeftButton, t.RowAt(1), t.BelowTheLast()); }, 1},
        {"Down", [](T& t) { t.Key(Qt::Key_Down); }, 2},
        {"Ctrl+Down", [](T& t) { t.Key(Qt::Key_Down, Qt::ControlModifier); }, 2},
        {"Shift+Up", [](T& t) { t.Key(Qt::Key_Up, Qt::ShiftModifier); }, 0},
        {"End", [](T& t) { t.Key(Qt::Key_End); }, 4},
        {"Ctrl+Home", [](T& t) { t.Key(Qt::Key_Home, Qt::ControlModifier); }, 0},
        {"Page Down", [](T& t) { t.Key(Qt::Key_PageDown); }, 4},
        {"Ctrl+Space", [](T& t) { t.Key(Qt::Key_Space, Qt::ControlModifier); }, 1},
        {"Shift+Space", [](T& t) { t.Key(Qt::Key_Space, Qt::ShiftModifier); }, 1},
        {"Ctrl+Shift+Space", [](T& t) { t.Key(Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier); }, 1},
        {"Ctrl+A", [](T& t) { t.Key(Qt::Key_A, Qt::ControlModifier); }, 1},
        {"Escape", [](T& t) { t.Key(Qt::Key_Escape); }, 1},
        // The entries are full paths: the view's search by typed text finds one of them.
        {"typing //", [](T& t) { QTest::keyClicks(t.form.ListBoxKepek, QStringLiteral("//")); }, kAnyRow},
        {"Ctrl+Down then Space",
         [](T& t) {
             t.Key(Qt::Key_Down, Qt::ControlModifier);
             t.Key(Qt::Key_Space);
         },
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // From row 1 selected and on show.
        Click(Qt::LeftButton, {}, RowAt(1));
        ASSERT_EQ(form.ListBoxKepek->ItemIndex(), 1);
        ASSERT_EQ(RowOnShow(), 1);
        form.SelectedFiles.Clear();

        row.act(*this);
        const int selected = row.selected == kAnyRow ? form.ListBoxKepek->ItemIndex() : row.selected;
        ASSERT_GE(selected, 0);
        EXPECT_EQ(form.ListBoxKepek->ItemIndex(), selected);
        EXPECT_EQ(form.SavedIndexAll, selected);
        EXPECT_EQ(RowOnShow(), selected);
        // What looks selected is what is selected: the highlighted row is the current one.
        EXPECT_EQ(form.ListBoxKepek->currentIndex().row(), selected);
        // Space adds the entry on show, whatever came before it.
        Key(Qt::Key_Space);
        ASSERT_FALSE(form.SelectedFiles.Items().empty());
        EXPECT_EQ(form.SelectedFiles.Items().back(), form.AllFiles[selected]);
    }
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(ListSelectionTest, ShortcutsOfTheListItselfStillReachIt) {
    // Commands of the viewing keys are actions on the list box with widget shortcuts.
    QAction next(form.ListBoxKepek);
    next.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right));
    next.setShortcutContext(Qt::WidgetShortcut);
    form.ListBoxKepek->addAction(&next);
    int used = 0;
    QObject::connect(&next, &QAction::triggered, [&] { ++used; });
    Click(Qt::LeftButton, {}, RowAt(2));
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 2);
    EXPECT_EQ(RowOnShow(), 2);
}

TEST_F(ListSelectionTest, SpaceAddsTheEntryOnShowWhateverModifierIsHeld) {
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
                                                  Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier),
                                                  Qt::KeyboardModifiers(Qt::AltModifier)}) {
        SCOPED_TRACE(static_cast<int>(modifiers));
        form.SelectedFiles.Clear();
        Click(Qt::LeftButton, {}, RowAt(2));
        Key(Qt::Key_Space, modifiers);
        EXPECT_EQ(form.SelectedFiles.Items(), std::vector<std::string> {form.AllFiles[2]});
        EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 2);
        EXPECT_EQ(RowOnShow(), 2);
    }
    EXPECT_TRUE(dialogs->Informations.empty());
}

TEST_F(ListSelectionTest, ASwitchOfListsComesBackToTheEntryOnShow) {
    Click(Qt::LeftButton, {}, RowAt(0));
    Click(Qt::RightButton, {}, RowAt(2));
    Click(Qt::MiddleButton, {}, RowAt(3));
    Key(Qt::Key_Space);
    EXPECT_EQ(form.SelectedFiles.Items(), std::vector<std::string>{form.AllFiles[0]});

    form.RBAni->click();
    Click(Qt::LeftButton, {}, RowAt(1));
    EXPECT_EQ(RowOnShow(), 4);
    Click(Qt::LeftButton, Qt::ControlModifier, RowAt(1));  // the selected one: stays selected
    Click(Qt::LeftButton, {}, BelowTheLast());
    EXPECT_EQ(form.SavedIndexAnimated, 1);

    form.RBOssz->click();
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 0);
    EXPECT_EQ(RowOnShow(), 0);
    form.RBAni->click();
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(RowOnShow(), 4);

    // A list with nothing chosen yet: clicks below the entries and other buttons choose nothing.
    form.RBSort->click();
    ASSERT_EQ(form.ListBoxKepek->Count(), 1);
    Click(Qt::RightButton, {}, RowAt(0));
    Click(Qt::LeftButton, {}, BelowTheLast());
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), -1);
    EXPECT_EQ(form.SavedIndexSelected, -1);
    EXPECT_EQ(RowOnShow(), 4);  // the last file on show stays
    Click(Qt::LeftButton, {}, RowAt(0));
    EXPECT_EQ(form.SavedIndexSelected, 0);
    EXPECT_EQ(RowOnShow(), 0);
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(ListSelectionTest, WhateverPathOfTheViewMovesTheSelectionShowsItAndNoneClearsIt) {
    // The view's own selection changes, as its input handling (typed search, input methods,
    // auto-scroll while dragging) makes them, without a click of the list box's own.
    QItemSelectionModel* selection = form.ListBoxKepek->selectionModel();
    Click(Qt::LeftButton, {}, RowAt(1));
    selection->setCurrentIndex(form.ListBoxKepek->Model()->index(3), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(RowOnShow(), 3);
    EXPECT_EQ(form.SavedIndexAll, 3);
    for (const auto& clear : std::vector<std::function<void()>> {[&] { selection->clearSelection(); },
                                                                 [&] { selection->clear(); },
                                                                 [&] { selection->select(selection->currentIndex(), QItemSelectionModel::Deselect); }}) {
        clear();
        EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 3);
        EXPECT_EQ(RowOnShow(), 3);
        EXPECT_EQ(form.SavedIndexAll, 3);
    }
    // The window's own changes raise no click: the list switch shows the entry itself.
    form.ListBoxKepek->SetItemIndex(0);
    EXPECT_EQ(RowOnShow(), 3);
    form.ListBoxKepek->SetItemIndex(-1);
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), -1);
    EXPECT_TRUE(dialogs->Errors.empty());
}

}  // namespace
