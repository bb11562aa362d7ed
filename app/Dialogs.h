#pragma once
// Every message box and the colour dialog of the window go through one service, so that tests
// can answer them and see what was asked.

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/Facts.h"

class QWidget;

namespace tbx {

// Caption of information notes and error reports, and the application's name.
inline constexpr char kApplicationTitle[] = "Tobrenix";

class TDialogService {
public:
    enum class TAnswer { Yes, No, Dismissed };

    virtual ~TDialogService() = default;
    // A yes/no question; Dismissed when the box was closed without choosing.
    virtual TAnswer Confirm(const QString& question) = 0;
    virtual void Information(const QString& text) = 0;
    // The default error report; text already carries its final full stop.
    virtual void ErrorReport(const QString& text) = 0;
    // The chosen colour, or nothing when the dialog was cancelled.
    virtual std::optional<QColor> ChooseColor(const QColor& initial) = 0;
    // An information note with a list the user can scroll (names, say); by default the list
    // follows the text, one item a line.
    virtual void InformationList(const QString& text, const QStringList& items) {
        Information(items.isEmpty() ? text : text + QLatin1Char('\n') + items.join(QLatin1Char('\n')));
    }
    // The filter of the lists, edited from current; nothing when the dialog was cancelled.
    virtual std::optional<TFactsFilter> EditFilter(const TFactsFilter& current) { return current; }
};

// Modal Qt boxes with the program's own wording.
class TQtDialogService final : public TDialogService {
public:
    explicit TQtDialogService(QWidget* parent) : parent_(parent) {}
    TAnswer Confirm(const QString& question) override;
    void Information(const QString& text) override;
    void ErrorReport(const QString& text) override;
    std::optional<QColor> ChooseColor(const QColor& initial) override;
    void InformationList(const QString& text, const QStringList& items) override;
    std::optional<TFactsFilter> EditFilter(const TFactsFilter& current) override;

private:
    QWidget* parent_;
};

}  // namespace tbx
