// Drawing pictures: the masked copy against a plain per-pixel rule, frame placement and scaling,
// tiling, the still and presenting paths of DrawOn, the picture bitmap, copying pictures, and the
// entry point table.

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "gif/TestSupport.h"
#include "gif/display/GIFDisplay.h"

using namespace tbx;
using namespace gifbytes;

namespace {

uint32_t Px(int r, int g, int b) { return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

Bytes FrameAt(int left, int top, int width, int height, uint8_t index) {
    const Bytes pixels(static_cast<size_t>(width * height), index);
    return Builder().Image(left, top, width, height, 0, ImageData(2, LiteralCodes(2, pixels))).b;
}

// A surface filled with one colour.
struct Surface {
    TBitmap bitmap;
    TCanvas canvas;
    Surface(int w, int h, TColor color, TPoint origin = {}) : bitmap(w, h, TPixelFormat::pf32bit), canvas(bitmap, TSurfaceKind::skMemory, origin) {
        canvas.Brush.Color = color;
        canvas.FillRect(canvas.ClipRect());
    }
    uint32_t At(int x, int y) const { return canvas.PixelAt(x, y); }
};

}  // namespace

// Inside the destination, a pixel whose mask bit is 1 keeps its colour and every other one takes
// the source's, the source and the mask stretched alike; outside it nothing changes.
TEST(Draw, MaskedStretchCopyMatchesThePerPixelRule) {
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        const int sw = 1 + static_cast<int>(random() % 23), sh = 1 + static_cast<int>(random() % 9);
        const bool indexed = round % 3 != 0;
        TBitmap source(sw, sh, indexed ? TPixelFormat::pf8bit : TPixelFormat::pf32bit);
        TPalette palette;
        for (int i = 0; i < 256; ++i) palette.Entries.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), 3, 0});
        source.SetPalette(&palette);
        std::vector<uint8_t> maskBits(static_cast<size_t>((sw + 15) / 16 * 2 * sh), 0);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                if (indexed)
                    source.Row(y)[x] = static_cast<uint8_t>(random());
                else
                    source.Row32(y)[x] = 0xFF000000u | (random() & 0xFFFFFF);
                if (random() % 3 == 0) maskBits[static_cast<size_t>(y * ((sw + 15) / 16 * 2) + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        auto mask = TBitmap::CreateMonochrome(sw, sh, maskBits.data(), (sw + 15) / 16 * 2);
        const bool same = round % 2 == 0;
        const int dw = same ? sw : 1 + static_cast<int>(random() % 30), dh = same ? sh : 1 + static_cast<int>(random() % 12);
        const int dx = static_cast<int>(random() % 9) - 4, dy = static_cast<int>(random() % 5) - 2;
        Surface d(24, 12, RGBColor(1, 2, 3), {-3, -1});
        Surface before(24, 12, RGBColor(1, 2, 3), {-3, -1});
        MaskedStretchCopy(d.canvas, dx, dy, dw, dh, source, 0, 0, sw, sh, *mask, 0, 0);
        for (int y = -1; y < 11; ++y)
            for (int x = -3; x < 21; ++x) {
                uint32_t expected = before.At(x, y);
                if (x >= dx && x < dx + dw && y >= dy && y < dy + dh) {
                    const int sx = (x - dx) * sw / dw, sy = (y - dy) * sh / dh;
                    if (!mask->Bit(sx, sy)) expected = indexed ? source.ColorLookup()[source.Row(sy)[sx]] : source.Row32(sy)[sx];
                }
                ASSERT_EQ(d.At(x, y), expected) << "round " << round << " at " << x << "," << y;
            }
    }
    // An empty destination or source, or a destination wholly outside the clip, changes nothing.
    TBitmap source(2, 2, TPixelFormat::pf32bit);
    source.Canvas().Brush.Color = RGBColor(200, 0, 0);
    source.Canvas().FillRect(source.Canvas().ClipRect());
    const std::vector<uint8_t> noMask(4, 0);
    auto mask = TBitmap::CreateMonochrome(2, 2, noMask.data(), 2);
    struct Area {
        int dx, dy, dw, dh, sw, sh;
    };
    for (const Area& a : {Area {0, 0, 0, 2, 2, 2}, Area {0, 0, 2, -1, 2, 2}, Area {0, 0, 2, 2, 0, 2}, Area {0, 0, 2, 2, 2, 0},
                          Area {30, 0, 2, 2, 2, 2}, Area {0, -9, 2, 2, 2, 2}}) {
        Surface d(4, 4, RGBColor(1, 2, 3));
        MaskedStretchCopy(d.canvas, a.dx, a.dy, a.dw, a.dh, source, 0, 0, a.sw, a.sh, *mask, 0, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_EQ(d.At(x, y), Px(1, 2, 3)) << a.dx << "," << a.dy << " at " << x << "," << y;
    }
}

TEST(Draw, FrameRectScalesFromTheFarEdge) {
    Recorder r;
    ASSERT_EQ(Load(r, Builder().Header().Screen(100, 80, 0x81).Table(4).Raw(FrameAt(10, 20, 30, 40, 1)).Trailer().b), "");
    EXPECT_EQ(MapFrameRect(*r.image.Frames->Item(0), {5, 5, 205, 165}), (TRect {25, 45, 85, 125}));
    Surface s(210, 170, clWhite);
    r.image.DrawOn(s.canvas, {5, 5, 205, 165});
    for (int y = 0; y < 170; ++y)
        for (int x = 0; x < 210; ++x) {
            const bool inside = x >= 25 && x < 85 && y >= 45 && y < 125;
            ASSERT_EQ(s.At(x, y), inside ? Px(1, 2, 3) : Px(255, 255, 255)) << x << "," << y;
        }
}

TEST(Draw, TilesRepeatThePictureAtItsOwnSize) {
    Recorder r;
    // A 10 x 10 picture whose frame covers its left half, transparent index 2 in the middle.
    Bytes pixels(50, 1);
    pixels[22] = 2;
    ASSERT_EQ(Load(r, Builder().Header().Screen(10, 10, 0x81).Table(4).GraphicControl(1, 0, 2)
                          .Image(0, 0, 5, 10, 0, ImageData(2, LiteralCodes(2, pixels))).Trailer().b), "");
    r.image.PaintOptions |= PaintTile;
    Surface s(32, 32, clWhite);
    r.image.DrawOn(s.canvas, {0, 0, 30, 30});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool frame = x < 30 && y < 30 && x % 10 < 5;
            const bool hole = x % 10 == 2 && y % 10 == 4;
            ASSERT_EQ(s.At(x, y), frame && !hole ? Px(1, 2, 3) : Px(255, 255, 255)) << x << "," << y;
        }
}

TEST(Draw, StillPicturesAreDrawnAtOnceWithoutAPictureBitmap) {
    {
        TGIFImage empty;
        Surface s(2, 2, clWhite);
        empty.DrawOn(s.canvas, {0, 0, 2, 2});  // no frames: nothing
        EXPECT_EQ(s.At(0, 0), Px(255, 255, 255));
    }
    // Three frames with animation off: frame 0 alone, at its place, transparent over the canvas.
    Recorder r;
    ASSERT_EQ(Load(r, Builder().Header().Screen(4, 1, 0x81).Table(4).GraphicControl(1, 0, 0)
                          .Raw(FrameAt(1, 0, 2, 1, 0)).Raw(FrameAt(0, 0, 4, 1, 2)).Raw(FrameAt(0, 0, 4, 1, 3)).Trailer().b), "");
    r.image.SetAnimated(false);
    Surface s(4, 1, RGBColor(9, 9, 9));
    r.image.DrawOn(s.canvas, {0, 0, 4, 1});
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s.At(x, 0), Px(9, 9, 9)) << x;  // frame 0 is all transparent
    r.image.PaintOptions &= static_cast<uint16_t>(~PaintTransparent);
    r.image.DrawOn(s.canvas, {0, 0, 4, 1});
    EXPECT_EQ(s.At(0, 0), Px(9, 9, 9));
    EXPECT_EQ(s.At(1, 0), Px(0, 0, 0));  // opaque: index 0's colour
    EXPECT_EQ(Presentation(r.image).PictureBitmap, nullptr);

    // An animated picture's existing bitmap is presented as it stands.
    r.image.PaintOptions |= PaintAnimate;
    TBitmap* picture = Presentation(r.image).CreatePictureBitmap();
    picture->Canvas().Brush.Color = RGBColor(7, 7, 7);
    picture->Canvas().FillRect({0, 0, 4, 1});
    r.image.DrawOn(s.canvas, {0, 0, 4, 1});
    EXPECT_EQ(s.At(3, 0), Px(7, 7, 7));
}

TEST(Draw, CopyMakesAnIndependentCopyAndKeepsWhatIsTheDestinationsOwn) {
    Recorder source;
    ASSERT_EQ(Load(source, Builder().Header().Screen(3, 1, 0x81).Table(4).Loop(5).GraphicControl(1, 7, 2)
                               .Raw(FrameAt(0, 0, 1, 1, 1)).Raw(FrameAt(1, 0, 1, 1, 2)).Raw(FrameAt(2, 0, 1, 1, 3)).Trailer().b), "");
    source.image.PaintOptions = 0x0123;
    source.image.Frames->Item(0)->EnsureFrameBitmap();
    std::vector<int> progress;
    source.image.OnProgress = [&](TPersistent*, TProgressStage stage, int percent, bool, const TRect&, const std::string& m) {
        if (m == "Copying...") progress.push_back(static_cast<int>(stage) * 1000 + percent);
    };

    TGIFImage copy;
    Presentation(copy).SpeedPercent = 50;
    copy.WarningHandler = [](TPersistent*, int, const std::string&) {};
    copy.CopyFrom(&copy);  // itself: nothing
    copy.CopyFrom(&source.image);
    EXPECT_EQ(progress, (std::vector<int> {0, 1033, 1067, 1100, 2100}));
    EXPECT_EQ(copy.Frames->Count(), 3);
    EXPECT_EQ(copy.PaintOptions, 0x0123);
    EXPECT_EQ(Presentation(copy).SpeedPercent, 50);
    EXPECT_FALSE(copy.WarningHandler);
    EXPECT_FALSE(copy.OnProgress);
    EXPECT_EQ(copy.Header->ScreenDescriptor, source.image.Header->ScreenDescriptor);
    TGIFSubImage* first = copy.Frames->Item(0);
    ASSERT_EQ(first->Extensions->Count(), 2);
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(first->Extensions->Item(0));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->LoopCount, 5);
    EXPECT_NE(first->GraphicControl, source.image.Frames->Item(0)->GraphicControl);
    EXPECT_EQ(first->GraphicControl->DelayTime(), 7);
    EXPECT_TRUE(first->HasTransparency);
    // The source's built bitmap comes along as a copy; the others are built on use.
    ASSERT_NE(first->Bitmaps.FrameBitmap, nullptr);
    EXPECT_NE(first->Bitmaps.FrameBitmap, source.image.Frames->Item(0)->Bitmaps.FrameBitmap);
    EXPECT_EQ(copy.Frames->Item(1)->Bitmaps.FrameBitmap, nullptr);
    // Pixels are shared until one side writes into them.
    TGIFSubImage* last = copy.Frames->Item(2);
    EXPECT_EQ(last->PixelData.get(), source.image.Frames->Item(2)->PixelData.get());
    last->RowAt(0)[0] = 0;
    EXPECT_EQ(last->PixelAt(0, 0), 0);
    EXPECT_EQ(source.image.Frames->Item(2)->PixelAt(0, 0), 3);

    TBitmap other;
    try {
        copy.CopyFrom(&other);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TBitmap to a TGIFImage");
    }
    EXPECT_TRUE(copy.IsEmpty());
    copy.CopyFrom(&source.image);
    copy.CopyFrom(nullptr);
    EXPECT_TRUE(copy.IsEmpty());
    TGIFImage target;
    EXPECT_THROW(copy.CopyTo(&target), EConvertError);
}

TEST(Presentation, StartsWithThePaintersDefaults) {
    TGIFImage image;
    EXPECT_EQ(FindPresentation(image), nullptr);
    const TGIFPresentation& p = Presentation(image);
    EXPECT_EQ(FindPresentation(image), &p);
    EXPECT_EQ(p.PaintBackground, clNone);
    EXPECT_EQ(p.FixedFrameIndex, -1);
    EXPECT_EQ(p.SpeedPercent, 100);
    EXPECT_EQ(p.PainterPriority, 3);
    EXPECT_EQ(p.CurrentPainter, nullptr);
}

TEST(Presentation, PictureBitmapIsTheFirstFrameOnTheLogicalScreen) {
    {
        Recorder r;
        ASSERT_EQ(Load(r, TinyGif(2, 3, 2)), "");
        TBitmap* picture = Presentation(r.image).EnsurePictureBitmap();
        ASSERT_EQ(picture->PixelFormat(), TPixelFormat::pf8bit);  // a copy of the frame's bitmap
        EXPECT_NE(picture, r.image.Frames->Item(0)->Bitmaps.FrameBitmap.get());
        EXPECT_EQ(std::vector<uint8_t>(picture->Row(1), picture->Row(1) + 3), (std::vector<uint8_t> {0, 0, 0}));
        TBitmap copy;
        r.image.CopyTo(&copy);
        EXPECT_EQ(copy.Width(), 3);
    }
    {
        Recorder r;
        ASSERT_EQ(Load(r, Builder().Header().Screen(20, 20, 0x81).Table(4).Raw(FrameAt(5, 5, 10, 10, 2)).Trailer().b), "");
        int changes = 0;
        r.image.OnChange = [&](TGraphic&) { ++changes; };
        TBitmap* picture = Presentation(r.image).EnsurePictureBitmap();
        ASSERT_EQ(picture->PixelFormat(), TPixelFormat::pf32bit);
        ASSERT_EQ(picture->Width(), 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
                ASSERT_EQ(picture->Row32(y)[x], inside ? Px(2, 4, 6) : 0u) << x << "," << y;
            }
        EXPECT_GT(changes, 0);  // drawing on the picture bitmap is a change of the picture
    }
    {
        // A logical screen above the bound loads, but its screen-sized bitmap is refused.
        Recorder r;
        ASSERT_EQ(Load(r, Builder().Header().Screen(65535, 65535, 0x81).Table(4).Raw(FrameAt(0, 0, 1, 1, 1)).Raw(FrameAt(1, 0, 1, 1, 2)).Trailer().b), "");
        EXPECT_EQ(r.image.Frames->Count(), 2);
        try {
            Presentation(r.image).CreatePictureBitmap();
            FAIL();
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Image too large: 65535 x 65535 pixels");
        }
    }
}

// The layers install their entry points before the engine starts; afterwards the table changes
// only for a test's own scope, and comes back however that scope ends.
// A frame without a table of its own takes the picture's colours (here the global table's), also
// once the picture bitmap was made as a copy of a first frame with colours of its own: the picture
// bitmap's palette is no source of colours for frames.
TEST(Presentation, APictureBitmapLendsNoColoursToFrames) {
    Builder g;
    g.Header().Screen(2, 1, 0x81).Raw({10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40});
    g.Raw({0x2C}).U16(0).U16(0).U16(2).U16(1).Raw({0x81, 200, 0, 0, 0, 200, 0, 0, 0, 200, 9, 9, 9});
    g.Raw(ImageData(2, LiteralCodes(2, {0, 1})));
    g.Image(0, 0, 2, 1, 0, ImageData(2, LiteralCodes(2, {2, 3})));
    Recorder r;
    ASSERT_EQ(Load(r, g.Trailer().b), "");
    TBitmap copy;
    r.image.CopyTo(&copy);
    ASSERT_NE(Presentation(r.image).PictureBitmap, nullptr);
    EXPECT_EQ(copy.ColorLookup()[2], Px(0, 0, 200));  // the first frame's own colours
    const TBitmap* second = r.image.Frames->Item(1)->EnsureFrameBitmap();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->ColorLookup()[2], Px(30, 30, 30));
    EXPECT_EQ(second->ColorLookup()[3], Px(40, 40, 40));
}

TEST(Draw, TheEntryPointTableIsReadOnlyOnceTheEngineRuns) {
    const auto drawOn = GIFEngineHooks().DrawOn;
    ASSERT_NE(drawOn, nullptr);
    EXPECT_THROW(InstallGIFDisplay(), Exception);
    EXPECT_EQ(GIFEngineHooks().DrawOn, drawOn);
    try {
        const TGIFEngineHooksOverride none {TGIFEngineHooks {}};
        EXPECT_EQ(GIFEngineHooks().DrawOn, nullptr);
        throw std::runtime_error("a failing test");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(GIFEngineHooks().DrawOn, drawOn);
}

TEST(Draw, AnOperationOfAMissingLayerFailsNamingIt) {
    const TGIFEngineHooksOverride noLayers {TGIFEngineHooks {}};
    TGIFImage image;
    TBitmap bitmap(1, 1, TPixelFormat::pf32bit);
    try {
        image.DrawOn(bitmap.Canvas(), {0, 0, 1, 1});
        FAIL();
    } catch (const EAbstractError& e) {
        EXPECT_STREQ(e.what(), "The GIF display layer is not installed");
    }
    TMemoryStream s;
    try {
        image.SaveToStream(s);
        FAIL();
    } catch (const EAbstractError& e) {
        EXPECT_STREQ(e.what(), "The GIF writer layer is not installed");
    }
}
