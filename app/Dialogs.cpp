/*
 * The Qt side of the dialog service: each method builds a modal box parented to parent_, runs it
 * with exec() while holding a TArrowWhileBusy, and turns what the user did into a return value.
 * Confirm uses TQuestionBox so Escape means "no" while closing means no answer. EditFilter shows
 * one row per filter range and converts between stored and shown units through BoundText and
 * BoundValue, which must stay inverses of each other.
 */
#include "app/Dialogs.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cmath>

#include "app/BusyCursor.h"

namespace tbx {
namespace {

// A yes/no question: Escape answers "Nem" as the key does in the message boxes the window was
// designed with, while the box's close button still closes it without an answer.
class TQuestionBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // Set by Confirm; while it is null, Escape falls through to QMessageBox's own handling.
    QAbstractButton* NoButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Clicking the button, rather than just closing, makes clickedButton() report it, so
        // Confirm returns No.
        if (NoButton && event->matches(QKeySequence::Cancel)) {
            NoButton->click();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// The context matches the one the QT_TRANSLATE_NOOP marks below are registered under, so their
// translations are found.
QString Tr(const char* text) { return QCoreApplication::translate("TFilterDialog", text); }

// A bound as the dialog shows it: empty for none; scale turns the stored unit into the shown one.
QString BoundText(const std::optional<int64_t>& v, double scale) {
    // No bound shows an empty field, which BoundValue reads back as no bound.
    if (!v) return {};
    if (scale == 1) return QString::number(*v);
    // Shown with a decimal comma and up to 12 significant digits, e.g. 1536 bytes at scale 1024
    // gives "1,5".
    return QString::number(static_cast<double>(*v) / scale, 'g', 12).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The inverse of BoundText: "1,5" at scale 1000 gives 1500. Empty, unparsable, infinite or
// negative text gives no bound.
std::optional<int64_t> BoundValue(const QString& text, double scale) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) return std::nullopt;
    // Clamping below the int64 maximum of about 9.22e18 keeps llround in range for huge input.
    return static_cast<int64_t>(std::llround(std::min(v * scale, 9.0e18)));
}

}  // namespace

void TQtDialogService::InformationList(const QString& text, const QStringList& items) {
    const TArrowWhileBusy arrow;
    QDialog box(parent_);
    box.setWindowTitle(QString::fromUtf8(kApplicationTitle));
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(text, &box);
    label->setWordWrap(true);
    layout->addWidget(label);
    // The list is left out for no items, so the box is then just the text and OK.
    if (!items.isEmpty()) {
        auto* list = new QPlainTextEdit(items.join(QLatin1Char('\n')), &box);
        list->setReadOnly(true);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        list->setMinimumSize(520, 220);
        layout->addWidget(list);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.exec();
}

std::optional<TFactsFilter> TQtDialogService::EditFilter(const TFactsFilter& current) {
    const TArrowWhileBusy arrow;
    QDialog box(parent_);
    box.setWindowTitle(Tr(QT_TRANSLATE_NOOP("TFilterDialog", "Szűrő")));
    auto* grid = new QGridLayout(&box);
    grid->addWidget(new QLabel(Tr(QT_TRANSLATE_NOOP("TFilterDialog", "legalább")), &box), 0, 1);
    grid->addWidget(new QLabel(Tr(QT_TRANSLATE_NOOP("TFilterDialog", "legfeljebb")), &box), 0, 2);
    struct TRow {
        const char* label;
        // A pointer to member lets one loop build, clear and read back every range alike.
        TRange TFactsFilter::*range;
        double scale;  // stored units per shown unit
        QLineEdit* min = nullptr;
        QLineEdit* max = nullptr;
    };
    // Scales: duration is stored in ms but shown in seconds, file size stored in bytes but shown
    // in kB.
    TRow rows[] = {{QT_TRANSLATE_NOOP("TFilterDialog", "Képek száma:"), &TFactsFilter::Frames, 1},
                   {QT_TRANSLATE_NOOP("TFilterDialog", "Időtartam (mp, a file saját tempója):"), &TFactsFilter::DurationMs, 1000},
                   {QT_TRANSLATE_NOOP("TFilterDialog", "Szélesség:"), &TFactsFilter::Width, 1},
                   {QT_TRANSLATE_NOOP("TFilterDialog", "Magasság:"), &TFactsFilter::Height, 1},
                   {QT_TRANSLATE_NOOP("TFilterDialog", "Fileméret (kB):"), &TFactsFilter::FileSize, 1024}};
    // Up to 12 digits, optionally a full stop or comma and up to 3 decimals; there is no sign, so
    // negatives cannot be typed.
    const QRegularExpression number(QStringLiteral("[0-9]{0,12}([.,][0-9]{0,3})?"));
    int r = 1;
    for (TRow& row : rows) {
        grid->addWidget(new QLabel(Tr(row.label), &box), r, 0);
        row.min = new QLineEdit(BoundText((current.*row.range).Min, row.scale), &box);
        row.max = new QLineEdit(BoundText((current.*row.range).Max, row.scale), &box);
        // Each validator is parented to its edit, so it goes when the edit does.
        for (QLineEdit* edit : {row.min, row.max}) edit->setValidator(new QRegularExpressionValidator(number, edit));
        grid->addWidget(row.min, r, 1);
        grid->addWidget(row.max, r, 2);
        ++r;
    }
    auto* buttons = new QDialogButtonBox(&box);
    buttons->addButton(Tr(QT_TRANSLATE_NOOP("TFilterDialog", "Rendben")), QDialogButtonBox::AcceptRole);
    buttons->addButton(Tr(QT_TRANSLATE_NOOP("TFilterDialog", "Mégse")), QDialogButtonBox::RejectRole);
    QPushButton* clear = buttons->addButton(Tr(QT_TRANSLATE_NOOP("TFilterDialog", "Mezők törlése")), QDialogButtonBox::ResetRole);
    // Capturing rows by reference works because exec() returns before EditFilter does, and no
    // click can arrive after that.
    QObject::connect(clear, &QPushButton::clicked, &box, [&rows] {
        for (TRow& row : rows) {
            row.min->clear();
            row.max->clear();
        }
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    grid->addWidget(buttons, r, 0, 1, 3);
    // Cancel, Escape or the close button all mean the caller keeps its current filter.
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    // Built afresh: each bound comes only from its field, so a cleared field removes that bound.
    TFactsFilter filter;
    for (const TRow& row : rows) {
        (filter.*row.range).Min = BoundValue(row.min->text(), row.scale);
        (filter.*row.range).Max = BoundValue(row.max->text(), row.scale);
    }
    return filter;
}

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
    // Enter answers yes.
    box.setDefaultButton(yes);
    box.exec();
    if (box.clickedButton() == yes) return TAnswer::Yes;
    if (box.clickedButton() == no) return TAnswer::No;
    // Reached when the box was closed through its title bar without choosing.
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
    // QColorDialog returns an invalid colour when cancelled, which becomes no choice.
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}

}  // namespace tbx
