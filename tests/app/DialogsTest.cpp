// The real message boxes: captions, icons, buttons and what each way of leaving them answers.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "AppTestSupport.h"
#include "app/Dialogs.h"

using namespace tbx;
using TAnswer = TDialogService::TAnswer;
using apptest::ButtonWithText;
using apptest::TBoxSeen;
using apptest::WhenBoxShows;

namespace {

// Each row names a way of leaving the confirmation box, the action that does it once the box
// shows, and the answer Confirm must return for it.
TEST(QtDialogs, ConfirmationAnswersYesNoOrDismissed) {
    struct Row {
        const char* how;
        std::function<void(QMessageBox&)> act;
        TAnswer answer;
    };
    const Row rows[] = {
        {"Igen", [](QMessageBox& b) { ButtonWithText(b, "&Igen")->click(); }, TAnswer::Yes},
        {"Nem", [](QMessageBox& b) { ButtonWithText(b, "&Nem")->click(); }, TAnswer::No},
        // As in the message boxes the window was designed with, Escape answers no; only the
        // box's own close button leaves the question unanswered.
        {"Escape", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, TAnswer::No},
        {"close box", [](QMessageBox& b) { b.close(); }, TAnswer::Dismissed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        // A new service and a new record for each row, so nothing seen in one row can satisfy the
        // next row's checks.
        TQtDialogService dialogs(nullptr);
        TBoxSeen seen;
        // The action is set up before Confirm is called, because Confirm only returns its answer
        // once the box has been left.
        WhenBoxShows(seen, row.act);
        // The question's leading and trailing spaces must reach the box unchanged, and the
        // caption, icon and button texts are the same whichever way the box is left.
        EXPECT_EQ(dialogs.Confirm(QString::fromUtf8(" Egész biztosan kilépsz ? ")), row.answer);
        EXPECT_EQ(seen.title, QString::fromUtf8("Megerősítés"));
        EXPECT_EQ(seen.text, QString::fromUtf8(" Egész biztosan kilépsz ? "));
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(seen.buttons, (QStringList{"&Igen", "&Nem"}));
    }
}

// Both kinds of box carry the program's title and a single OK button; they differ only in the
// icon.
TEST(QtDialogs, InformationAndErrorReportCarryTheProgramTitle) {
    struct Row {
        const char* name;
        std::function<void(TDialogService&)> show;
        QMessageBox::Icon icon;
    };
    const Row rows[] = {
        {"information", [](TDialogService& d) { d.Information(QString::fromUtf8("Másolás kész !")); },
         QMessageBox::NoIcon},
        {"error report", [](TDialogService& d) { d.ErrorReport(QString::fromUtf8("Másolás kész !")); },
         QMessageBox::Critical},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TQtDialogService dialogs(nullptr);
        TBoxSeen seen;
        // The first button is the only one, so clicking it answers the box.
        WhenBoxShows(seen, [](QMessageBox& b) { b.buttons().first()->click(); });
        row.show(dialogs);
        EXPECT_EQ(seen.title, QStringLiteral("Tobrenix"));
        EXPECT_EQ(seen.text, QString::fromUtf8("Másolás kész !"));
        EXPECT_EQ(seen.icon, row.icon);
        EXPECT_EQ(seen.buttons, QStringList{"OK"});
    }
}

// A wait cursor set while the window is busy must give way to the arrow inside each box, then come
// back afterwards.
TEST(QtDialogs, BoxesShowTheArrowWhileTheWindowIsBusy) {
    TQtDialogService dialogs(nullptr);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    TBoxSeen information, question;
    WhenBoxShows(information, [](QMessageBox& b) { b.buttons().first()->click(); });
    dialogs.Information(QString::fromUtf8("Másolás kész !"));
    WhenBoxShows(question, [](QMessageBox& b) { ButtonWithText(b, "&Nem")->click(); });
    dialogs.Confirm(QString::fromUtf8(" Egész biztosan kilépsz ? "));
    EXPECT_EQ(information.cursor, Qt::ArrowCursor);
    EXPECT_EQ(question.cursor, Qt::ArrowCursor);
    // Both boxes have returned and one wait cursor is still in place, so each box removed any
    // cursor it set; a single restore then leaves none.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Without a busy window the boxes leave the cursor alone.
    TBoxSeen plain;
    WhenBoxShows(plain, [](QMessageBox& b) { b.buttons().first()->click(); });
    dialogs.Information(QString::fromUtf8("Másolás kész !"));
    // No cursor was recorded while the box showed, so without a wait cursor the box sets none of
    // its own.
    EXPECT_EQ(plain.cursor, std::nullopt);
}

}  // namespace
