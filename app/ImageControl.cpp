/*
 * Provides two widgets. TScrollBox is a scroll area whose client widget is kept large enough to
 * fill the viewport and to reach the lower-right corner of every visible child. TImageControl
 * shows a TPicture: its size comes from the picture's size and the zoom, and it paints into an
 * offscreen TBitmap that is then drawn onto the widget. The picture's OnChange callback runs
 * PictureChanged, which resizes the control, repaints it and emits Changed. A failed draw is
 * remembered, so later repaints only fill the background until the picture changes.
 */
#include "app/ImageControl.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>

#include "gif/GIFImage.h"
#include "platform/Canvas.h"
#include "platform/Streams.h"

namespace tbx {

// TColor holds red in the low byte, then green, then blue, which is how it is unpacked here. For
// example, 0xFF0000 gives blue 255.
QColor ToQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

TColor FromQColor(const QColor& color) { return RGBColor(color.red(), color.green(), color.blue()); }

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // Not resizable, so the client's size is set only by UpdateRange and not by the viewport.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* client = new QWidget;
    client->setAutoFillBackground(true);
    client->installEventFilter(this);
    setWidget(client);
    UpdateRange();
}

TColor TScrollBox::Color() const { return FromQColor(Client()->palette().color(QPalette::Window)); }

void TScrollBox::SetColor(TColor color) {
    for (QWidget* w : {static_cast<QWidget*>(viewport()), Client()}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, ToQColor(color));
        w->setPalette(pal);
    }
    Client()->update();
}

void TScrollBox::ScrollToOrigin() {
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

bool TScrollBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Client()) {
        if (event->type() == QEvent::ChildAdded) {
            // Each new child gets this filter too, so its moves, resizes, shows and hides reach
            // the else branch below.
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                child->installEventFilter(this);
        }
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) UpdateRange();
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
               event->type() == QEvent::Hide) {
        UpdateRange();
    }
    // Events are passed on to the base class, so the filter never swallows them.
    return QScrollArea::eventFilter(watched, event);
}

void TScrollBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    UpdateRange();
}

void TScrollBox::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch is 120. A wheel event with less than a notch of delta gives 0 steps and is
        // dropped, yet it is still accepted, so it does not scroll either.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0) emit ZoomWheel(steps);
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

void TScrollBox::UpdateRange() {
    QWidget* client = Client();
    if (!client) return;
    int right = 0, bottom = 0;
    for (QObject* o : client->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (!child || child->isHidden()) continue;
        right = std::max(right, child->x() + child->width());
        bottom = std::max(bottom, child->y() + child->height());
    }
    // Example: with a 400 x 300 viewport and a child at (10, 20) sized 500 x 100, the client
    // becomes 510 x 300.
    const QSize wanted(std::max(right, viewport()->width()), std::max(bottom, viewport()->height()));
    if (client->size() != wanted) client->resize(wanted);
}

TImageControl::TImageControl(QWidget* parent) : QWidget(parent) {
    picture_.OnChange = [this](TPicture&) { PictureChanged(); };
    picture_.SetGraphic(std::make_unique<TGIFImage>());
}

// Clearing the callback stops a notice raised while picture_ is torn down after this body from
// reaching this widget.
TImageControl::~TImageControl() { picture_.OnChange = nullptr; }

void TImageControl::LoadStoredPicture(const uint8_t* data, size_t size) {
    TGraphic* graphic = picture_.Graphic();
    // A graphic that is missing or empty data leaves the picture as it was.
    if (!graphic || size == 0) return;
    TBytesStream stream(data, static_cast<int64_t>(size));
    graphic->ReadStoredData(stream);
    PictureChanged();
}

void TImageControl::PictureChanged() {
    // Painter threads may build frames while this runs on the main thread; a change they cause
    // is handled when the event loop gets to it.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { PictureChanged(); }, Qt::QueuedConnection);
        return;
    }
    TGraphic* graphic = picture_.Graphic();
    // Clearing the failure gives the changed picture a fresh attempt at drawing.
    drawFailed_ = false;
    if (graphic) graphic->PaletteChanged = false;
    if (AutoSize && picture_.Width() > 0 && picture_.Height() > 0) resize(ShownSize(picture_.Width(), picture_.Height()));
    // Raises another change notice when the flag flips; the second round finds it set.
    if (Transparent && graphic) graphic->ChangeTransparent(true);
    update();
    emit Changed();
}

QSize TImageControl::ShownSize(int w, int h) const {
    int shownW = w, shownH = h;
    // The qualifier reaches the free function rather than this member. The scale comes from the
    // zoom and FitArea.
    tbx::ShownSize(w, h, ScaleOf(zoom_, w, h, FitArea.width(), FitArea.height()), shownW, shownH);
    return {shownW, shownH};
}

void TImageControl::SetZoom(const TZoom& zoom) {
    zoom_ = zoom;
    if (picture_.Width() > 0 && picture_.Height() > 0) resize(ShownSize(picture_.Width(), picture_.Height()));
    update();
}

void TImageControl::paintEvent(QPaintEvent* event) {
    const QRect area = event->rect() & rect();
    if (area.isEmpty()) return;
    // The bitmap is reallocated only when the size of the repainted area changes.
    if (!surface_ || surface_->Width() != area.width() || surface_->Height() != area.height())
        surface_ = std::make_unique<TBitmap>(area.width(), area.height(), TPixelFormat::pf32bit);
    // What shows around and through the picture is the colour of the box the control sits in.
    const TColor background = FromQColor(palette().color(QPalette::Window));
    // The canvas is offset by the area's origin, so drawing uses widget coordinates while writing
    // into a bitmap only as big as the area.
    TCanvas canvas(*surface_, TSurfaceKind::skDisplay, {area.x(), area.y()});
    canvas.Backdrop = background;
    canvas.Brush.Color = background;
    TGraphic* graphic = picture_.Graphic();
    // The background is filled when nothing will be drawn, or when the graphic leaves some pixels
    // unpainted.
    if (!graphic || drawFailed_ || !graphic->PaintsEveryPixel()) canvas.FillRect(canvas.ClipRect());
    if (graphic && !drawFailed_) {
        try {
            // Reduced pictures are averaged, enlarged ones repeat their pixels (DrawOn).
            if (auto* gif = dynamic_cast<TGIFImage*>(graphic))
                DrawScaled(*gif, canvas, {0, 0, width(), height()}, background, natural_);
            else
                graphic->DrawOn(canvas, {0, 0, width(), height()});
        } catch (const std::exception& e) {
            // Reported once, outside the repaint: a box opened from within a repaint would
            // repaint what is under it and fail again.
            drawFailed_ = true;
            if (OnDrawError) {
                const std::string message = e.what();
                // The message is captured by value because the exception is gone by the time the
                // queued call runs.
                QMetaObject::invokeMethod(this, [this, message] { OnDrawError(message); }, Qt::QueuedConnection);
            }
        }
    }
    // The QImage reads the bitmap's rows in place, as 32-bit pixels with the bitmap's row stride.
    const QImage image(surface_->Row(0), area.width(), area.height(), surface_->RowBytes(), QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(area.topLeft(), image);
}

}  // namespace tbx
