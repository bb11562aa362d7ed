/*
 * Draws into a 32-bit bitmap through logical coordinates. Each operation clips its target to
 * ClipRect, which is the bitmap's area shifted by the origin. It turns a logical point into a
 * bitmap pixel by subtracting the origin, and it ends by calling Changed so OnChange listeners
 * learn of the drawing. FillRect writes brush pixels, CopyRect copies or stretches another
 * canvas's area, and StretchDraw converts 8-bit, 32-bit or 1-bit bitmaps. Stretching uses
 * StretchMap tables that give each destination offset its source offset, and reads outside a
 * source canvas yield that canvas's Backdrop. The surface handle made at construction can outlive
 * the canvas, which marks it released on destruction.
 */
#include "platform/Canvas.h"

#include <algorithm>
#include <cstring>

namespace tbx {

namespace {

// Overlap of two rectangles, taking the larger left and top and the smaller right and bottom;
// rectangles that do not meet give an empty or inverted result.
TRect Intersect(const TRect& a, const TRect& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

}  // namespace

// The product is taken in 64 bits so i * sourceSize cannot overflow int. For example, destSize 4
// with sourceSize 2 gives 0,0,1,1, and destSize 2 with sourceSize 4 gives 0,2. A negative destSize
// leaves the map empty.
void StretchMap(std::vector<int>& map, int destSize, int sourceSize) {
    map.resize(static_cast<size_t>(std::max(destSize, 0)));
    for (int i = 0; i < destSize; ++i) map[static_cast<size_t>(i)] = static_cast<int>(int64_t(i) * sourceSize / destSize);
}

TCanvas::TCanvas(TBitmap& bitmap, TSurfaceKind kind, TPoint origin)
    : bitmap_(bitmap), origin_(origin), surface_(std::make_shared<TSurface>(kind)) {}

// Holders of Handle() keep the TSurface alive and can see from it that the canvas is gone.
TCanvas::~TCanvas() { surface_->Kind = TSurfaceKind::skReleased; }

TRect TCanvas::ClipRect() const {
    return {origin_.X, origin_.Y, origin_.X + bitmap_.Width(), origin_.Y + bitmap_.Height()};
}

void TCanvas::Changed() {
    if (OnChange) OnChange();
}

uint32_t TCanvas::PixelAt(int x, int y) const {
    const int bx = x - origin_.X, by = y - origin_.Y;
    // Points off the bitmap read as Backdrop, so a stretched copy from a partial surface sees the
    // background rather than indexing out of range.
    if (bx < 0 || by < 0 || bx >= bitmap_.Width() || by >= bitmap_.Height()) return ColorToPixel(Backdrop);
    return bitmap_.Row32(by)[bx];
}

void TCanvas::FillRect(const TRect& rect) {
    // A clear brush draws nothing but still raises Changed.
    if (Brush.Style == TBrushStyle::bsSolid) {
        const TRect r = Intersect(rect, ClipRect());
        const uint32_t pixel = ColorToPixel(Brush.Color);
        for (int y = r.Top; y < r.Bottom; ++y) {
            uint32_t* d = bitmap_.Row32(y - origin_.Y) + (r.Left - origin_.X);
            std::fill(d, d + r.Width(), pixel);
        }
    }
    Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
    const int dw = dest.Width(), dh = dest.Height(), sw = src.Width(), sh = src.Height();
    // Empty or inverted rectangles draw nothing, but Changed fires as on every other path.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) {
        Changed();
        return;
    }
    // Reading and writing the same pixels: copy the source area aside first.
    std::unique_ptr<TBitmap> aside;
    TCanvas* from = &source;
    TRect from_rect = src;
    std::unique_ptr<TCanvas> asideCanvas;
    // The aside copy is read through PixelAt, so source points off the shared bitmap are stored as
    // the source's Backdrop. Later reads then go to the aside bitmap at 0,0.
    if (&source.bitmap_ == &bitmap_) {
        aside = std::make_unique<TBitmap>(sw, sh, TPixelFormat::pf32bit);
        for (int y = 0; y < sh; ++y) {
            uint32_t* d = aside->Row32(y);
            for (int x = 0; x < sw; ++x) d[x] = source.PixelAt(src.Left + x, src.Top + y);
        }
        asideCanvas = std::make_unique<TCanvas>(*aside);
        from = asideCanvas.get();
        from_rect = {0, 0, sw, sh};
    }

    const TRect r = Intersect(dest, ClipRect());
    if (!r.IsEmpty()) {
        const TRect fromClip = from->ClipRect();
        if (sw == dw && sh == dh) {
            // 1:1: whole runs of each row that lie on the source surface are block moves.
            const int dx = from_rect.Left - dest.Left, dy = from_rect.Top - dest.Top;
            const uint32_t backdrop = ColorToPixel(from->Backdrop);
            for (int y = r.Top; y < r.Bottom; ++y) {
                uint32_t* d = bitmap_.Row32(y - origin_.Y) + (r.Left - origin_.X);
                const int sy = y + dy;
                int x = r.Left;
                // Rows wholly above or below the source surface are all backdrop.
                if (sy < fromClip.Top || sy >= fromClip.Bottom) {
                    std::fill(d, d + r.Width(), backdrop);
                    continue;
                }
                const uint32_t* srow = from->bitmap_.Row32(sy - fromClip.Top);
                // The span inLeft..inRight covers destination columns whose source column lies in
                // fromClip, clamped into r. For example, r 0..10, fromClip 5..20 and dx 0 give
                // 5..10: five backdrop pixels, then five copied, then none.
                const int inLeft = std::clamp(fromClip.Left - dx, r.Left, r.Right);
                const int inRight = std::clamp(fromClip.Right - dx, inLeft, r.Right);
                std::fill(d, d + (inLeft - x), backdrop);
                d += inLeft - x;
                // Logical source x inLeft + dx minus fromClip.Left is the column in the source
                // bitmap; each pixel is 4 bytes.
                std::memcpy(d, srow + (inLeft + dx - fromClip.Left), static_cast<size_t>(inRight - inLeft) * 4);
                d += inRight - inLeft;
                std::fill(d, d + (r.Right - inRight), backdrop);
            }
        } else {
            // The maps run from dest.Left and dest.Top, not from r, so a clipped destination
            // samples the same source pixels as an unclipped one. Each sample goes through
            // PixelAt, so points off the source give its Backdrop.
            std::vector<int> xmap, ymap;
            StretchMap(xmap, dw, sw);
            StretchMap(ymap, dh, sh);
            for (int y = r.Top; y < r.Bottom; ++y) {
                // The row pointer stays at bitmap column 0, and each x is shifted by the origin
                // when written.
                uint32_t* d = bitmap_.Row32(y - origin_.Y);
                const int sy = from_rect.Top + ymap[static_cast<size_t>(y - dest.Top)];
                for (int x = r.Left; x < r.Right; ++x)
                    d[x - origin_.X] = from->PixelAt(from_rect.Left + xmap[static_cast<size_t>(x - dest.Left)], sy);
            }
        }
    }
    Changed();
}

namespace {

// Expands n 8-bit palette indices into 32-bit pixels through the table; __restrict lets the
// compiler assume the three arrays do not overlap.
void LookUp(uint32_t* __restrict d, const uint8_t* __restrict s, const uint32_t* __restrict lut, int n) {
    for (int i = 0; i < n; ++i) d[i] = lut[s[i]];
}

}  // namespace

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& bitmap) {
    const int dw = dest.Width(), dh = dest.Height(), sw = bitmap.Width(), sh = bitmap.Height();
    const TRect r = Intersect(dest, ClipRect());
    // Unscaled indexed pixels, the way frames are mostly drawn: no maps to build.
    if (dw == sw && dh == sh && sw > 0 && sh > 0 && !r.IsEmpty() && bitmap.PixelFormat() == TPixelFormat::pf8bit) {
        // With no scaling, the source row and column are simply the destination's offsets within
        // dest.
        const uint32_t* lut = bitmap.ColorLookup();
        for (int y = r.Top; y < r.Bottom; ++y)
            LookUp(bitmap_.Row32(y - origin_.Y) + (r.Left - origin_.X), bitmap.Row(y - dest.Top) + (r.Left - dest.Left), lut,
                   r.Width());
    } else if (dw > 0 && dh > 0 && sw > 0 && sh > 0 && !r.IsEmpty()) {
        // x0 skips to the first clipped column, so xs[i] is the source column for destination
        // column r.Left + i.
        std::vector<int> xmap, ymap;
        StretchMap(xmap, dw, sw);
        StretchMap(ymap, dh, sh);
        // Equal widths make the x map the identity (i * s / s == i), so 8-bit and 32-bit rows are
        // read straight from x0, even when the heights differ.
        const bool oneToOne = dw == sw;
        const int x0 = r.Left - dest.Left;
        const int n = r.Width();
        for (int y = r.Top; y < r.Bottom; ++y) {
            uint32_t* d = bitmap_.Row32(y - origin_.Y) + (r.Left - origin_.X);
            // Map values lie in 0..sh-1, so the source row is always inside the bitmap.
            const int sy = ymap[static_cast<size_t>(y - dest.Top)];
            const int* xs = xmap.data() + x0;
            switch (bitmap.PixelFormat()) {
                case TPixelFormat::pf8bit: {
                    const uint8_t* s = bitmap.Row(sy);
                    const uint32_t* lut = bitmap.ColorLookup();
                    if (oneToOne) {
                        s += x0;
                        for (int i = 0; i < n; ++i) d[i] = lut[s[i]];
                    } else {
                        for (int i = 0; i < n; ++i) d[i] = lut[s[xs[i]]];
                    }
                    break;
                }
                case TPixelFormat::pf32bit: {
                    const uint32_t* s = bitmap.Row32(sy);
                    if (oneToOne)
                        std::memcpy(d, s + x0, static_cast<size_t>(n) * 4);
                    else
                        for (int i = 0; i < n; ++i) d[i] = s[xs[i]];
                    break;
                }
                case TPixelFormat::pf1bit:
                    // The 1-bit case always reads through the x map, even when the widths are
                    // equal.
                    for (int i = 0; i < n; ++i) d[i] = bitmap.Bit(xs[i], sy) ? 0xFFFFFFFFu : 0xFF000000u;
                    break;
            }
        }
    }
    Changed();
}

}  // namespace tbx
