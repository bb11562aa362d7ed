/*
 * Shows a translucent plain-text note across the top of its parent for DurationMs. Show sizes the
 * label to the parent's width less 4 pixels on each side, then restarts a single-shot timer whose
 * timeout hides it.
 */
#include "app/Notice.h"

#include <QTimer>

namespace tbx {

TNotice::TNotice(QWidget* area) : QLabel(area), timer_(new QTimer(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
    // White on nearly black whatever the viewing area's colour is, well above 4.5 : 1.
    setStyleSheet(QStringLiteral("QLabel { background-color: rgba(0, 0, 0, 215); color: white; padding: 4px; }"));
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void TNotice::Show(const QString& text) {
    setText(text);
    const int width = parentWidget()->width() - 8;
    setFixedWidth(width);
    setFixedHeight(heightForWidth(width));
    move(4, 4);
    raise();
    show();
    // Restarting the timer gives a note that replaces another its full duration.
    timer_->start(DurationMs);
}

}  // namespace tbx
