// The real message boxes: captions, icons, buttons and what each way of leaving them answers.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/Dialogs.h"

using namespace tbx;
using TAnswer = TDialogService::TAnswer;

namespace {

struct TBoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;  // the visible ones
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
        {"Escape", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, TAnswer::Dismissed},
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

}  // namespace
