#include "app/Dialogs.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "app/BusyCursor.h"

namespace tbx {
namespace {

// A yes/no question: Escape answers "Nem" as the key does in the message boxes the window was
// designed with, while the box's close button still closes it without an answer.
class TQuestionBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    QAbstractButton* NoButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (NoButton && event->matches(QKeySequence::Cancel)) {
            NoButton->click();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

}  // namespace

TDialogService::TAnswer TQtDialogService::Confirm(const QString& question) {
    const TArrowWhileBusy arrow;
    TQuestionBox box(QMessageBox::Question, QCoreApplication::translate("tbx::TQtDialogService", "Megerősítés"), question,
                     QMessageBox::NoButton, parent_);
    QPushButton* yes = box.addButton(QCoreApplication::translate("tbx::TQtDialogService", "&Igen"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QCoreApplication::translate("tbx::TQtDialogService", "&Nem"), QMessageBox::NoRole);
    box.NoButton = no;
    // The close button counts as the escape button; an invisible one of its own keeps
    // "closed without choosing" apart from "no".
    QAbstractButton* dismiss = box.addButton(QMessageBox::Cancel);
    dismiss->hide();
    box.setEscapeButton(dismiss);
    box.setDefaultButton(yes);
    box.exec();
    if (box.clickedButton() == yes) return TAnswer::Yes;
    if (box.clickedButton() == no) return TAnswer::No;
    return TAnswer::Dismissed;
}

void TQtDialogService::Information(const QString& text) {
    const TArrowWhileBusy arrow;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, parent_);
    box.exec();
}

void TQtDialogService::ErrorReport(const QString& text) {
    const TArrowWhileBusy arrow;
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, parent_);
    box.exec();
}

std::optional<QColor> TQtDialogService::ChooseColor(const QColor& initial) {
    const TArrowWhileBusy arrow;
    const QColor chosen = QColorDialog::getColor(initial, parent_);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}

}  // namespace tbx
