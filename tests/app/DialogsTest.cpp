// The real message boxes: captions, icons, buttons and what each way of leaving them answers.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "app/Dialogs.h"

using namespace tbx;
using TAnswer = TDialogService::TAnswer;

namespace {

struct TBoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;  // the visible ones
    std::optional<Qt::CursorShape> cursor;  // the application's override cursor, if any
};

// Waits for the modal box, notes what it shows, then lets act close it.
void WhenBoxShows(TBoxSeen& seen, std::function<void(QMessageBox&)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            if (b->isVisible()) seen.buttons << b->text();
        if (const QCursor* c = QGuiApplication::overrideCursor()) seen.cursor = c->shape();
        act(*box);
    });
    timer->start();
}

QAbstractButton* ButtonWithText(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons())
        if (b->text() == text) return b;
    return nullptr;
}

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
        TQtDialogService dialogs(nullptr);
        TBoxSeen seen;
        WhenBoxShows(seen, row.act);
        EXPECT_EQ(dialogs.Confirm(QString::fromUtf8(" Egész biztosan kilépsz ? ")), row.answer);
        EXPECT_EQ(seen.title, QString::fromUtf8("Megerősítés"));
        EXPECT_EQ(seen.text, QString::fromUtf8(" Egész biztosan kilépsz ? "));
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(seen.buttons, (QStringList{"&Igen", "&Nem"}));
    }
}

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
        WhenBoxShows(seen, [](QMessageBox& b) { b.buttons().first()->click(); });
        row.show(dialogs);
        EXPECT_EQ(seen.title, QStringLiteral("Tobrenix"));
        EXPECT_EQ(seen.text, QString::fromUtf8("Másolás kész !"));
        EXPECT_EQ(seen.icon, row.icon);
        EXPECT_EQ(seen.buttons, QStringList{"OK"});
    }
}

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
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Without a busy window the boxes leave the cursor alone.
    TBoxSeen plain;
    WhenBoxShows(plain, [](QMessageBox& b) { b.buttons().first()->click(); });
    dialogs.Information(QString::fromUtf8("Másolás kész !"));
    EXPECT_EQ(plain.cursor, std::nullopt);
}

}  // namespace
