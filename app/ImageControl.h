#pragma once
// The viewing area: a borderless scroll box whose scroll range follows its children, and the
// image control inside it that shows a picture of the engine.

#include <QScrollArea>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gif/display/GIFScale.h"
#include "platform/Bitmap.h"
#include "platform/Graphics.h"

namespace tbx {

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

class TScrollBox final : public QScrollArea {
    Q_OBJECT
public:
    explicit TScrollBox(QWidget* parent);

    // Parent of the controls inside the box; its coordinates are the box's client coordinates.
    QWidget* Client() const { return widget(); }
    TColor Color() const;
    void SetColor(TColor color);
    void ScrollToOrigin();

signals:
    // The mouse wheel turned with Ctrl held: steps up (positive) or down.
    void ZoomWheel(int steps);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The scrolled area reaches to the right and bottom edges of the farthest child, and never
    // shrinks below the visible part.
    void UpdateRange();
};

// Shows a picture of the engine. A repaint fills a 32-bit surface as large as the part being
// repainted with the colour of the box the control sits in, lets the picture draw itself onto it
// in the control's coordinates, and shows the surface through a QImage over its pixels. So the
// memory a repaint takes follows what is on screen, not the picture's size.
class TImageControl final : public QWidget {
    Q_OBJECT
public:
    explicit TImageControl(QWidget* parent);
    // The picture going away tells nobody: its listeners may be going too.
    ~TImageControl() override;

    TPicture& Picture() { return picture_; }
    // Reads a GIF held in memory (the window's stored picture) into the picture.
    void LoadStoredPicture(const uint8_t* data, size_t size);

    // Size follows the picture whenever it changes.
    bool AutoSize = true;
    // Pictures are drawn with their transparent pixels letting the background through.
    bool Transparent = true;
    // A picture that cannot draw itself is reported here, once until its content changes, after
    // the repaint that found it.
    std::function<void(const std::string& message)> OnDrawError;

    // How large the picture is shown: its own size (the default), fitted into FitArea, or a
    // fixed step. The zoom stays when the picture changes.
    const TZoom& Zoom() const { return zoom_; }
    void SetZoom(const TZoom& zoom);
    // The zoom the next picture shown takes; the one on show keeps its size.
    void TakeZoom(const TZoom& zoom) { zoom_ = zoom; }
    QSize FitArea;
    // The size a picture of w x h is shown at with the zoom in force.
    QSize ShownSize(int w, int h) const;

signals:
    // The picture changed (a new content, or an animation's next frame).
    void Changed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PictureChanged();

    TPicture picture_;
    std::unique_ptr<TBitmap> surface_;
    // The picture at its own size, kept between repaints when drawing reduced needs it.
    std::unique_ptr<TBitmap> natural_;
    bool drawFailed_ = false;
    TZoom zoom_;
};

}  // namespace tbx
