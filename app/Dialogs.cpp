#include "app/Dialogs.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tbx {

TDialogService::TAnswer TQtDialogService::Confirm(const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Megerősítés"), question, QMessageBox::NoButton, parent_);
    QPushButton* yes = box.addButton(QStringLiteral("&Igen"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Nem"), QMessageBox::NoRole);
    // Without an escape button of its own the box would take "Nem" for Escape and the close box;
    // an invisible one keeps "closed without choosing" apart from "no".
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
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, parent_);
    box.exec();
}

void TQtDialogService::ErrorReport(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, parent_);
    box.exec();
}

std::optional<QColor> TQtDialogService::ChooseColor(const QColor& initial) {
    const QColor chosen = QColorDialog::getColor(initial, parent_);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}

}  // namespace tbx
