#pragma once
// A canvas draws onto a 32-bit bitmap: rectangle fills with its brush, copies from other
// canvases and stretched drawing of bitmaps. Coordinates are logical: the bitmap's pixel (0, 0)
// stands at Origin, so a bitmap that holds only part of a larger area (the part of a window being
// repainted) can be drawn on in the area's coordinates; the clip rectangle is the bitmap's area.
// Stretching is nearest-neighbour with the classic integer mapping (destination offset i takes
// source offset i * source size / destination size), so a 1:1 copy is exact.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Graphics.h"

namespace tbx {

// Copy modes; only the plain source copy is drawn.
inline constexpr uint32_t cmSrcCopy = 0x00CC0020;

enum class TBrushStyle { bsSolid, bsClear };
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

// What a canvas draws on, as a device context would tell it: a display surface, a memory
// surface, or one that is gone. Whoever keeps the handle can still ask after the canvas died.
enum class TSurfaceKind { skMemory, skDisplay, skReleased };
struct TSurface {
    std::atomic<TSurfaceKind> Kind;
    explicit TSurface(TSurfaceKind kind) : Kind(kind) {}
};
using TSurfaceHandle = std::shared_ptr<TSurface>;

// For every destination offset 0 to count - 1 along one axis, the source offset it takes.
void StretchMap(std::vector<int>& map, int destSize, int sourceSize);

class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap, TSurfaceKind kind = TSurfaceKind::skMemory, TPoint origin = {});
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBitmap& Bitmap() { return bitmap_; }
    const TBitmap& Bitmap() const { return bitmap_; }
    TPoint Origin() const { return origin_; }
    // The area the canvas can draw on: its bitmap, in logical coordinates.
    TRect ClipRect() const;
    const TSurfaceHandle& Handle() const { return surface_; }

    uint32_t CopyMode = cmSrcCopy;
    TBrush Brush;
    // What reading outside the surface gives: the colour that would be there (the background a
    // partial surface was filled from).
    TColor Backdrop = clBlack;

    void FillRect(const TRect& rect);
    // Copies src of source into dest of this canvas, stretching when the sizes differ.
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);
    // Draws the whole bitmap (8-bit, 32-bit or 1-bit) stretched into dest.
    void StretchDraw(const TRect& dest, const TBitmap& bitmap);
    void Draw(int x, int y, const TBitmap& bitmap) {
        StretchDraw({x, y, x + bitmap.Width(), y + bitmap.Height()}, bitmap);
    }

    // The 32-bit pixel at a logical position (Backdrop outside the surface).
    uint32_t PixelAt(int x, int y) const;

    // Runs after every drawing operation; also raised by code that draws on the bitmap directly.
    std::function<void()> OnChange;
    void Changed();

private:
    TBitmap& bitmap_;
    TPoint origin_;
    TSurfaceHandle surface_;
};

}  // namespace tbx
