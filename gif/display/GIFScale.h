#pragma once
// Showing a picture larger or smaller than its own size: the zoom the viewer offers (its own size,
// fitted into an area, or a step of a fixed list), and drawing reduced. Reducing averages the
// picture's pixels that each shown pixel covers, so photos stay smooth; enlarging is by whole
// multiples with nearest neighbour (DrawOn's stretching), so pixel art stays crisp.

#include <cstdint>
#include <memory>

#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"

namespace tbx {

// Shown size = own size * Num / Den (rounded down, at least 1).
struct TViewScale {
    int Num = 1, Den = 1;
    bool operator==(const TViewScale&) const = default;
    bool Reduces() const { return Num < Den; }
};

enum class TZoomMode { Natural, Fit, Fixed };

struct TZoom {
    TZoomMode Mode = TZoomMode::Natural;
    TViewScale Fixed;  // the scale of TZoomMode::Fixed
};

// The fixed steps of + and -: reductions, the own size, and whole multiples.
inline constexpr TViewScale kZoomSteps[] = {{1, 16}, {1, 12}, {1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {2, 3},
                                            {1, 1},  {2, 1},  {3, 1}, {4, 1}, {6, 1}, {8, 1}, {12, 1}, {16, 1}};
// No side is shown larger than this.
inline constexpr int kMaxShownSide = 32767;

// The largest scale that shows a w x h picture within an area of areaW x areaH with its aspect
// ratio: a whole multiple when it is smaller than the area (1 when it does not fit twice), else
// the exact reduction that makes its limiting side fill the area.
TViewScale FitScale(int w, int h, int areaW, int areaH);
TViewScale ScaleOf(const TZoom& zoom, int w, int h, int areaW, int areaH);
// The shown size of a w x h picture at scale.
void ShownSize(int w, int h, const TViewScale& scale, int& shownW, int& shownH);
// The next step up (down) from what zoom shows now; the zoom itself when there is none.
TZoom ZoomIn(const TZoom& zoom, int w, int h, int areaW, int areaH);
TZoom ZoomOut(const TZoom& zoom, int w, int h, int areaW, int areaH);

// Draws the picture into rect of canvas as DrawOn does, at rect's size: by DrawOn itself when
// rect is not smaller than the picture; otherwise every pixel of rect within the canvas is the
// average of the picture's pixels it covers, where the picture is what DrawOn would show at its
// own size over background (an animation is played as DrawOn plays it, into the picture's
// bitmap). natural is a bitmap the call may keep for the next one.
void DrawScaled(TGIFImage& image, TCanvas& canvas, const TRect& rect, TColor background, std::unique_ptr<TBitmap>& natural);

// The averaging reduction alone: source rows of sw x sh 32-bit pixels into rect of canvas.
void ReduceInto(const TBitmap& source, TCanvas& canvas, const TRect& rect);

}  // namespace tbx
