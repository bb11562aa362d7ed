#pragma once
// The viewing area: a borderless scroll box whose scroll range follows its children, and the
// image control inside it that shows a picture of the engine.

#include <QScrollArea>
#include <QWidget>
#include <cstddef>
#include <cstdint>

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The scrolled area reaches to the right and bottom edges of the farthest child, and never
    // shrinks below the visible part.
    void UpdateRange();
};

class TImageControl final : public QWidget {
    Q_OBJECT
public:
    explicit TImageControl(QWidget* parent);

    TPicture& Picture() { return picture_; }
    // Reads a GIF held in memory (the window's stored picture) into the picture.
    void LoadStoredPicture(const uint8_t* data, size_t size);

    // Size follows the picture whenever it changes.
    bool AutoSize = true;
    // Pictures are drawn with their transparent pixels letting the background through.
    bool Transparent = true;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PictureChanged();

    TPicture picture_;
};

}  // namespace tbx
