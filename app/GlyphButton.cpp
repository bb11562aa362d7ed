/*
 * Builds the mask that rounds a button's corners and paints the three button glyphs in code.
 * RoundRectRegion assembles the region from one-pixel-high strips, each pulled in at both ends by
 * as much as the corner ellipse cuts into that row. RoundCorners sets that region as the widget
 * mask, and hitButton then refuses presses that fall outside it. Each glyph starts from a
 * transparent 32 x 32 pixmap and is painted with QPainter, so later strokes cover earlier ones.
 */
#include "app/GlyphButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace tbx {

QRegion RoundRectRegion(const QRect& rect, int ellipseWidth, int ellipseHeight) {
    const double rx = ellipseWidth / 2.0;
    const double ry = ellipseHeight / 2.0;
    QRegion region;
    for (int row = 0; row < rect.height(); ++row) {
        // Distance of the pixel centre from the nearer corner ellipses' centre line.
        const double y = row + 0.5;
        double dy = 0;
        if (y < ry)
            dy = ry - y;
        else if (y > rect.height() - ry)
            dy = y - (rect.height() - ry);
        int inset = 0;
        if (dy > 0) {
            // dy is always below ry here, so std::max only stops rounding from handing sqrt a
            // negative value. An ellipseHeight of 0 or 1 never reaches this line.
            const double dx = rx * std::sqrt(std::max(0.0, 1.0 - (dy * dy) / (ry * ry)));
            // First column whose centre lies inside: x + 0.5 >= rx - dx.
            inset = static_cast<int>(std::ceil(rx - dx - 0.5));
        }
        // When the two insets meet or cross, as in a rect narrower than the ellipse, the row is
        // left out of the region.
        const int width = rect.width() - 2 * inset;
        if (width > 0) region += QRect(rect.left() + inset, rect.top() + row, width, 1);
    }
    return region;
}

TGlyphButton::TGlyphButton(const QPixmap& glyph, QWidget* parent) : QPushButton(parent) {
    setIcon(QIcon(glyph));
    setIconSize(QSize(32, 32));
}

void TGlyphButton::RoundCorners(int ellipseWidth, int ellipseHeight) {
    // The mask is taken from the size the button has now.
    setMask(RoundRectRegion(QRect(QPoint(0, 0), size()), ellipseWidth, ellipseHeight));
    update();
}

// Only CR LF pairs are turned into '\n'; a lone CR passes through unchanged.
void TGlyphButton::SetCaption(const QString& caption) {
    QString text = caption;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setText(text);
}

bool TGlyphButton::hitButton(const QPoint& pos) const {
    // An empty mask means none was set, and then QPushButton's own test decides alone.
    if (!mask().isEmpty() && !mask().contains(pos)) return false;
    return QPushButton::hitButton(pos);
}

namespace {

// Transparent, so anything a glyph does not paint lets the button show through.
QPixmap BlankGlyph() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

// The glass circle centred at (13, 13) with radius 9 reaches to 22, past the handle's start at
// (20, 20). The highlight arc runs from 100 to 170 degrees, given in sixteenths of a degree, which
// puts it in the glass's upper left.
QPixmap MagnifierGlyph() {
    QPixmap pixmap = BlankGlyph();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Handle first, so the rim covers its end.
    p.setPen(QPen(QColor(110, 60, 20), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 20), QPointF(28.5, 28.5));
    p.setPen(QPen(QColor(60, 30, 10), 1.2));
    p.drawLine(QPointF(21, 23), QPointF(27, 29));
    QRadialGradient glass(QPointF(10, 10), 12);
    glass.setColorAt(0, QColor(235, 250, 255));
    glass.setColorAt(1, QColor(120, 190, 230));
    p.setBrush(glass);
    p.setPen(QPen(QColor(70, 70, 80), 3));
    p.drawEllipse(QPointF(13, 13), 9, 9);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(7.5, 7.5, 11, 11), 100 * 16, 70 * 16);
    return pixmap;
}

QPixmap MonitorGlyph() {
    QPixmap pixmap = BlankGlyph();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Stand.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 95));
    p.drawRect(QRectF(13, 22, 6, 5));
    p.drawRoundedRect(QRectF(7, 26.5, 18, 3.5), 1.5, 1.5);
    // Case.
    QLinearGradient body(0, 2, 0, 24);
    body.setColorAt(0, QColor(200, 200, 205));
    body.setColorAt(1, QColor(130, 130, 140));
    p.setBrush(body);
    p.setPen(QPen(QColor(50, 50, 55), 1));
    p.drawRoundedRect(QRectF(1.5, 2.5, 29, 21), 2.5, 2.5);
    // Screen with colour bands.
    static const QColor bands[] = {QColor(230, 30, 30), QColor(250, 160, 20), QColor(240, 230, 30),
                                   QColor(40, 190, 60), QColor(30, 200, 220), QColor(40, 70, 220),
                                   QColor(200, 40, 200)};
    const QRect screen(5, 6, 22, 14);
    // Antialiasing is turned off so the band edges fall on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    const int count = static_cast<int>(std::size(bands));
    for (int i = 0; i < count; ++i) {
        // Integer division spreads the 22 pixels over 7 bands with no gaps. The first six bands
        // get 3 pixels each (left edges 5, 8, 11, 14, 17, 20), and the last one gets 4 (23 to 27).
        const int left = screen.left() + screen.width() * i / count;
        const int right = screen.left() + screen.width() * (i + 1) / count;
        p.fillRect(QRect(left, screen.top(), right - left, screen.height()), bands[i]);
    }
    p.setPen(QColor(30, 30, 30));
    p.setBrush(Qt::NoBrush);
    // Growing the rect up and left by one makes the 1-pixel outline enclose the bands instead of
    // covering their first row and column.
    p.drawRect(screen.adjusted(-1, -1, 0, 0));
    return pixmap;
}

QPixmap RunningFloppyGlyph() {
    QPixmap pixmap = BlankGlyph();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Speed lines behind the disk.
    p.setPen(QPen(QColor(120, 120, 130), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1, 9), QPointF(7, 9));
    p.drawLine(QPointF(0, 15), QPointF(7, 15));
    p.drawLine(QPointF(2, 21), QPointF(7, 21));
    // Legs in mid-stride.
    p.setPen(QPen(QColor(20, 20, 20), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 26), QPointF(11, 30.5));
    p.drawLine(QPointF(11, 30.5), QPointF(9, 30.5));
    p.drawLine(QPointF(23, 26), QPointF(26, 30.5));
    p.drawLine(QPointF(26, 30.5), QPointF(28.5, 30.5));
    // Disk body, leaning forward a little, with the write-protect corner cut.
    p.save();
    p.translate(19, 14);
    p.rotate(8);
    p.translate(-11, -12);
    QPainterPath body;
    body.moveTo(0, 0);
    body.lineTo(19, 0);
    body.lineTo(22, 3);
    body.lineTo(22, 23);
    body.lineTo(0, 23);
    body.closeSubpath();
    p.setPen(QPen(QColor(10, 20, 60), 1));
    p.setBrush(QColor(30, 60, 150));
    p.drawPath(body);
    // Metal shutter with its window.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 205, 215));
    p.drawRect(QRectF(5, 0.5, 12, 8));
    p.setBrush(QColor(60, 60, 70));
    p.drawRect(QRectF(12, 2, 3, 5));
    // Label.
    p.setBrush(QColor(250, 250, 245));
    p.drawRect(QRectF(3, 12, 16, 10.5));
    p.setPen(QPen(QColor(180, 60, 60), 1));
    p.drawLine(QPointF(5, 15), QPointF(17, 15));
    p.setPen(QPen(QColor(150, 150, 160), 1));
    p.drawLine(QPointF(5, 18), QPointF(17, 18));
    p.restore();
    return pixmap;
}

}  // namespace tbx
