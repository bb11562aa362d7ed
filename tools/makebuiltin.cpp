// makebuiltin: draws the program's own opening animation and writes it as a GIF file.
//
//   makebuiltin OUT.gif
//
// A film strip holding seven bars sorted by height; a golden highlight walks from the shortest
// bar to the tallest, one bar per frame, and starts again. 132 x 114 pixels, seven frames,
// looping forever. The first frame covers the whole picture, the others only the bars.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/writer/GIFWriter.h"

using namespace tbx;

namespace {

constexpr int kWidth = 132;
constexpr int kHeight = 114;
constexpr int kBars = 7;
constexpr int kBarWidth = 12;
constexpr int kBarGap = 4;
constexpr int kBarsLeft = (kWidth - (kBars * kBarWidth + (kBars - 1) * kBarGap)) / 2;
constexpr int kBaseline = 95;       // last row of the bars
constexpr int kStripHeight = 12;    // each of the two sprocket bands
constexpr uint16_t kDelay = 15;     // hundredths of a second per frame

// Colour indices of the global table.
enum : uint8_t {
    Backdrop,
    BackdropLine,
    Strip,
    StripEdge,
    Hole,
    HoleShade,
    Base,
    Glow,
    Marker,
    MarkerLight,
    Teal0,  // Teal0..Teal0+5: a bar's shading, dark to light
    Gold0 = Teal0 + 6,  // the same for the highlighted bar
    ColorCount = Gold0 + 6,
};

const TColor kColors[ColorCount] = {
    RGBColor(27, 31, 42),    RGBColor(35, 40, 54),    RGBColor(14, 16, 22),    RGBColor(46, 52, 69),
    RGBColor(217, 222, 232), RGBColor(138, 147, 166), RGBColor(90, 100, 120),  RGBColor(58, 50, 32),
    RGBColor(255, 176, 0),   RGBColor(255, 236, 170), RGBColor(24, 86, 96),    RGBColor(31, 111, 120),
    RGBColor(44, 140, 146),  RGBColor(68, 172, 172),  RGBColor(104, 204, 198), RGBColor(156, 232, 224),
    RGBColor(122, 78, 0),    RGBColor(170, 112, 0),   RGBColor(214, 150, 10),  RGBColor(245, 186, 40),
    RGBColor(255, 214, 100), RGBColor(255, 240, 180),
};

using Canvas = std::vector<uint8_t>;

void Fill(Canvas& c, int left, int top, int right, int bottom, uint8_t color) {
    for (int y = std::max(top, 0); y < std::min(bottom, kHeight); ++y)
        for (int x = std::max(left, 0); x < std::min(right, kWidth); ++x) c[size_t(y) * kWidth + x] = color;
}

void Put(Canvas& c, int x, int y, uint8_t color) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) c[size_t(y) * kWidth + x] = color;
}

int BarLeft(int i) { return kBarsLeft + i * (kBarWidth + kBarGap); }
int BarHeight(int i) { return 14 + i * 9; }

// A sprocket hole: a small rectangle with cut corners and a shaded lower edge.
void DrawHole(Canvas& c, int left, int top) {
    Fill(c, left, top, left + 7, top + 5, Hole);
    for (int x : {left, left + 6})
        for (int y : {top, top + 4}) Put(c, x, y, Strip);
    Fill(c, left + 1, top + 4, left + 6, top + 5, HoleShade);
}

void DrawStrip(Canvas& c) {
    for (int band : {0, kHeight - kStripHeight}) {
        Fill(c, 0, band, kWidth, band + kStripHeight, Strip);
        for (int x = 3; x + 7 <= kWidth; x += 12) DrawHole(c, x, band + 4 - (band == 0 ? 1 : 0));
    }
    Fill(c, 0, kStripHeight, kWidth, kStripHeight + 1, StripEdge);
    Fill(c, 0, kHeight - kStripHeight - 1, kWidth, kHeight - kStripHeight, StripEdge);
}

void DrawBackdrop(Canvas& c) {
    Fill(c, 0, kStripHeight + 1, kWidth, kHeight - kStripHeight - 1, Backdrop);
    for (int y = kBaseline - 10; y > kStripHeight + 2; y -= 10) Fill(c, 4, y, kWidth - 4, y + 1, BackdropLine);
    Fill(c, 4, kBaseline + 1, kWidth - 4, kBaseline + 2, Base);
}

// A bar lit from the upper left: shades across its width, a lighter rounded top.
void DrawBar(Canvas& c, int i, bool highlighted) {
    const uint8_t ramp = highlighted ? Gold0 : Teal0;
    const int left = BarLeft(i);
    const int top = kBaseline + 1 - BarHeight(i);
    if (highlighted) {
        // A dim glow around the bar.
        Fill(c, left - 2, top - 2, left + kBarWidth + 2, kBaseline + 1, Glow);
    }
    for (int x = 0; x < kBarWidth; ++x) {
        // Brightest a third of the way across, darker towards both edges.
        const double d = std::abs(x - kBarWidth / 3.0) / (kBarWidth * 2.0 / 3.0);
        const int shade = std::clamp(static_cast<int>(std::lround(4.4 - 4.4 * d)), 0, 4);
        for (int y = top; y <= kBaseline; ++y) Put(c, left + x, y, static_cast<uint8_t>(ramp + shade));
        Put(c, left + x, top, static_cast<uint8_t>(ramp + std::min(shade + 1, 5)));
    }
    Put(c, left, top, Backdrop);
    Put(c, left + kBarWidth - 1, top, Backdrop);
    if (highlighted) {
        Put(c, left, top, Glow);
        Put(c, left + kBarWidth - 1, top, Glow);
        // A marker above the bar, pointing down at it.
        const int cx = left + kBarWidth / 2;
        for (int row = 0; row < 4; ++row)
            for (int dx = -(3 - row); dx < 3 - row; ++dx) Put(c, cx + dx, top - 8 + row, row == 0 ? MarkerLight : Marker);
    }
}

Canvas DrawFrame(int highlighted) {
    Canvas c(size_t(kWidth) * kHeight, Backdrop);
    DrawStrip(c);
    DrawBackdrop(c);
    for (int i = 0; i < kBars; ++i) DrawBar(c, i, i == highlighted);
    return c;
}

void AddFrame(TGIFImage& image, const Canvas& canvas, int left, int top, int right, int bottom, bool first) {
    auto* frame = new TGIFSubImage(&image);
    image.Frames->Add(frame);
    if (first) {
        auto* loop = new TGIFAppExtNSLoop(frame);
        loop->LoopCount = 0;  // forever
        frame->Extensions->Add(loop);
    }
    auto* control = new TGIFGraphicControlExtension(frame);
    frame->Extensions->Add(control);
    control->SetDelayTime(kDelay);
    control->SetDisposalMethod(1);  // leave the frame in place; the next one paints over it
    frame->SetFrameLeft(left);
    frame->SetFrameTop(top);
    frame->SetFrameWidth(right - left);
    frame->SetFrameHeight(bottom - top);
    for (int y = top; y < bottom; ++y)
        std::copy_n(&canvas[size_t(y) * kWidth + left], right - left, frame->PixelData.get() + size_t(y - top) * (right - left));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makebuiltin OUT.gif\n");
        return 2;
    }
    try {
        InstallGIFWriter();
        TGIFImage image;
        image.Header->SetLogicalScreenWidth(kWidth);
        image.Header->SetLogicalScreenHeight(kHeight);
        for (TColor color : kColors) image.Header->ColorTable->Add(color);
        image.Header->SetBackgroundColorIndex(Backdrop);
        for (int i = 0; i < kBars; ++i) {
            const Canvas canvas = DrawFrame(i);
            if (i == 0)
                AddFrame(image, canvas, 0, 0, kWidth, kHeight, true);
            else  // only the bars change between frames
                AddFrame(image, canvas, 4, kStripHeight + 1, kWidth - 4, kBaseline + 1, false);
        }
        image.SaveToPath(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "makebuiltin: %s\n", e.what());
        return 1;
    }
    return 0;
}
