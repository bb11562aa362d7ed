#pragma once
// A push button with a 32 x 32 glyph left of its caption, whose corners can be rounded off.

#include <QPixmap>
#include <QPushButton>
#include <QRegion>

namespace tbx {

// The pixels of rect inside a rectangle with rounded corners, the corners being quarters of an
// ellipse ellipseWidth wide and ellipseHeight high: a pixel belongs when its centre does.
QRegion RoundRectRegion(const QRect& rect, int ellipseWidth, int ellipseHeight);

class TGlyphButton : public QPushButton {
    Q_OBJECT
public:
    TGlyphButton(const QPixmap& glyph, QWidget* parent);

    // Cuts the corners off, for drawing and for clicks. Called once; the region does not follow
    // later changes of size.
    void RoundCorners(int ellipseWidth, int ellipseHeight);
    // The caption; a CR LF pair breaks the line.
    void SetCaption(const QString& caption);

protected:
    // A masked child widget still gets the mouse events that are sent to it directly; a press in
    // a cut-off corner must not count.
    bool hitButton(const QPoint& pos) const override;
};

// The glyphs, drawn here rather than loaded.
QPixmap MagnifierGlyph();
QPixmap MonitorGlyph();
QPixmap RunningFloppyGlyph();

}  // namespace tbx
