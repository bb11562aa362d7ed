#pragma once
// A short note over the viewing area that goes away by itself: what a key has just done.

#include <QLabel>

class QTimer;

namespace tbx {

class TNotice final : public QLabel {
    Q_OBJECT
public:
    // Lies over the top edge of area, which it is a child of; lets the mouse through to it.
    explicit TNotice(QWidget* area);

    // Shows text at once, replacing a note still on show, for DurationMs.
    void Show(const QString& text);
    int DurationMs = 2500;

private:
    QTimer* timer_;
};

}  // namespace tbx
