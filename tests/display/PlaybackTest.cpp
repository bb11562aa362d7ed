// What the viewer tells and offers without a window: the facts of an animation, the speeds, the
// zoom steps and fitting, and drawing reduced by averaging.

#include <gtest/gtest.h>

#include "gif/TestSupport.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPlayback.h"
#include "gif/display/GIFScale.h"

using namespace tbx;
using namespace gifbytes;

namespace {

constexpr uint32_t kBackground = 0xFF0C2238;

Builder Screen(int width, int height) {
    Builder g;
    g.Header().Screen(width, height, 0x81).Raw({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});
    return g;
}

}  // namespace

TEST(Playback, FactsComeFromTheLoadedPictureWithThePaintersDelayRules) {
    // Delays 0 (the default 10 units), 1 (the minimum 3), 50, a frame without pixels, then an
    // interlaced frame with a transparent index and delay 5. Units are 12 ms.
    Builder g = Screen(2, 2).Loop(3);
    g.GraphicControl(0, 0, 0).SimpleImage(2, 2, {0, 1, 2, 3});
    g.GraphicControl(0, 1, 0).SimpleImage(2, 2, {1, 1, 1, 1});
    g.GraphicControl(0, 50, 0).SimpleImage(2, 2, {2, 2, 2, 2});
    g.GraphicControl(0, 7, 0).Raw({0x00});
    g.GraphicControl(1, 5, 3).Image(0, 0, 2, 2, 0x40, ImageData(2, LiteralCodes(2, {3, 0, 3, 0})));
    Recorder r;
    ASSERT_EQ(Load(r, g.Trailer().b), "");
    const TAnimationFacts f = AnimationFacts(r.image);
    EXPECT_EQ(f.Frames, 5);
    EXPECT_EQ(f.ShownFrames, 4);
    EXPECT_EQ(f.PassMs, 120 + 36 + 600 + 60);
    EXPECT_EQ(f.Passes, 3);
    EXPECT_EQ(f.ShortestDelayMs, 36);
    EXPECT_EQ(f.LongestDelayMs, 600);
    EXPECT_NEAR(f.FramesPerSecond, 4 / 0.816, 1e-9);
    EXPECT_TRUE(f.Transparency);
    EXPECT_TRUE(f.Interlaced);
    EXPECT_EQ(f.FrameStartMs, (std::vector<int64_t> {0, 120, 156, 756, 756}));

    struct Case {
        const char* name;
        Builder g;
        int passes;
    };
    const Case cases[] = {{"no looping extension: one pass", Screen(1, 1), 1}, {"LoopCount 0: without end", Screen(1, 1).Loop(0), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b = c.g;
        b.SimpleImage(1, 1, {0}).SimpleImage(1, 1, {1});
        Recorder plain;
        ASSERT_EQ(Load(plain, b.Trailer().b), "");
        const TAnimationFacts p = AnimationFacts(plain.image);
        EXPECT_EQ(p.Passes, c.passes);
        EXPECT_FALSE(p.Transparency);
        EXPECT_FALSE(p.Interlaced);
        EXPECT_EQ(p.PassMs, 240);
    }
}

TEST(Playback, SpeedsStepThroughTheOfferedValuesAndStopAtTheEnds) {
    std::vector<int32_t> up {25}, down {400};
    while (FasterSpeed(up.back()) != up.back()) up.push_back(FasterSpeed(up.back()));
    while (SlowerSpeed(down.back()) != down.back()) down.push_back(SlowerSpeed(down.back()));
    EXPECT_EQ(up, (std::vector<int32_t> {25, 50, 100, 150, 200, 400}));
    EXPECT_EQ(down, (std::vector<int32_t> {400, 200, 150, 100, 50, 25}));
}

TEST(Zoom, FittingKeepsTheAspectRatioAndEnlargesByWholeMultiples) {
    struct Case {
        const char* name;
        int w, h;
        int shownW, shownH;
    };
    const Case cases[] = {
        {"a 4000 x 3000 photo is reduced to the area's width", 4000, 3000, 401, 300},
        {"a tall picture is reduced to the area's height", 1000, 4000, 87, 349},
        {"a 4 x 4 picture is enlarged 87 times", 4, 4, 348, 348},
        {"a 100 x 50 picture is enlarged 4 times (5 would not fit across)", 100, 50, 400, 200},
        {"a picture that does not fit twice stays at its size", 300, 300, 300, 300},
        {"a long strip", 65535, 1, 401, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TViewScale s = FitScale(c.w, c.h, 401, 349);
        int w = 0, h = 0;
        ShownSize(c.w, c.h, s, w, h);
        EXPECT_EQ(w, c.shownW);
        EXPECT_EQ(h, c.shownH);
        EXPECT_LE(w, 401);
        EXPECT_LE(h, 349);
        if (!s.Reduces()) {
            EXPECT_EQ(s.Den, 1);  // enlarging: whole multiples only
        }
    }
}

TEST(Zoom, StepsGoThroughTheListAndBackToTheNaturalSize) {
    TZoom zoom;  // natural
    std::vector<TViewScale> in, out;
    for (TZoom z = zoom; in.size() < 3;) {
        z = ZoomIn(z, 100, 100, 401, 349);
        in.push_back(ScaleOf(z, 100, 100, 401, 349));
    }
    EXPECT_EQ(in, (std::vector<TViewScale> {{2, 1}, {3, 1}, {4, 1}}));
    TZoom z = ZoomOut(zoom, 100, 100, 401, 349);
    EXPECT_EQ(ScaleOf(z, 100, 100, 401, 349), (TViewScale {2, 3}));
    z = ZoomIn(z, 100, 100, 401, 349);
    EXPECT_EQ(z.Mode, TZoomMode::Natural);  // one step back up is the own size again
    // From a fitted 4000 x 3000 photo (about 1/10) the steps are the neighbours in the list.
    const TZoom fit {TZoomMode::Fit, {}};
    EXPECT_EQ(ScaleOf(ZoomIn(fit, 4000, 3000, 401, 349), 4000, 3000, 401, 349), (TViewScale {1, 8}));
    EXPECT_EQ(ScaleOf(ZoomOut(fit, 4000, 3000, 401, 349), 4000, 3000, 401, 349), (TViewScale {1, 12}));
    // No side grows past the largest shown size.
    const TZoom big = ZoomIn(zoom, 20000, 10, 401, 349);
    EXPECT_EQ(big.Mode, TZoomMode::Natural);
}

TEST(Zoom, ReducingAveragesTheCoveredPixelsOfWhatDrawOnShows) {
    // A 40 x 30 still with a transparent index, over the background: each shown pixel of a 4 x 3
    // reduction is the rounded mean of a 10 x 10 block of what DrawOn shows at its own size.
    Bytes pixels;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) pixels.push_back(static_cast<uint8_t>((x * 7 + y * 3 + x * y) % 4));
    for (const bool transparent : {true, false}) {
    SCOPED_TRACE(transparent ? "transparent" : "opaque, read through its colours directly");
    Builder g = Screen(40, 30);
    g.GraphicControl(transparent ? 1 : 0, 0, 3).SimpleImage(40, 30, pixels);
    Recorder r;
    ASSERT_EQ(Load(r, g.Trailer().b), "");
    TBitmap natural(40, 30, TPixelFormat::pf32bit);
    natural.Canvas().Brush.Color = PixelToColor(kBackground);
    natural.Canvas().FillRect(natural.Canvas().ClipRect());
    r.image.DrawOn(natural.Canvas(), natural.Canvas().ClipRect());
    auto mean = [&](int X, int Y) {
        uint32_t sum[3] = {0, 0, 0};
        for (int y = Y * 10; y < Y * 10 + 10; ++y)
            for (int x = X * 10; x < X * 10 + 10; ++x)
                for (int c = 0; c < 3; ++c) sum[c] += (natural.Row32(y)[x] >> (8 * c)) & 0xFF;
        uint32_t p = 0xFF000000u;
        for (int c = 0; c < 3; ++c) p |= ((sum[c] + 50) / 100) << (8 * c);
        return p;
    };
    // Drawn into (5, 5, 9, 8) of a canvas that holds only the part from (6, 5) on, as a repaint of
    // part of a window does: the pixels outside the canvas are left alone.
    TBitmap part(10, 10, TPixelFormat::pf32bit);
    TCanvas canvas(part, TSurfaceKind::skDisplay, {6, 5});
    std::unique_ptr<TBitmap> scratch;
    DrawScaled(r.image, canvas, {5, 5, 9, 8}, PixelToColor(kBackground), scratch);
    for (int Y = 0; Y < 3; ++Y)
        for (int X = 1; X < 4; ++X) EXPECT_EQ(part.Row32(Y)[X - 1], mean(X, Y)) << X << "," << Y;
    EXPECT_EQ(part.Row32(0)[3], 0u);  // right of the rectangle
    // The same through the plain reduction of the picture drawn at its own size.
    TBitmap whole(4, 3, TPixelFormat::pf32bit);
    ReduceInto(natural, whole.Canvas(), {0, 0, 4, 3});
    for (int Y = 0; Y < 3; ++Y)
        for (int X = 0; X < 4; ++X) EXPECT_EQ(whole.Row32(Y)[X], mean(X, Y));
    }
}

TEST(Zoom, EnlargingByAWholeFactorRepeatsEachPixel) {
    Recorder r;
    ASSERT_EQ(Load(r, Screen(2, 2).SimpleImage(2, 2, {0, 1, 2, 3}).Trailer().b), "");
    TBitmap shown(6, 6, TPixelFormat::pf32bit);
    std::unique_ptr<TBitmap> scratch;
    DrawScaled(r.image, shown.Canvas(), {0, 0, 6, 6}, PixelToColor(kBackground), scratch);
    const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(shown.Row32(y)[x], colours[(y / 3) * 2 + x / 3]) << x << "," << y;
}
