// Frame bitmaps, masks and palettes: the BMP image a frame goes through, mask bits, the palette
// fallbacks, the dithered build, when caches are dropped, and pixel access.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "gif/GIFBitmaps.h"
#include "gif/TestSupport.h"

using namespace tbx;
using namespace gifbytes;

namespace {

// An image descriptor with a local table of 2^(bits) entries (i, 2i, 3i), and literal pixel data.
Bytes LocalImage(int left, int top, int width, int height, int tableBits, const Bytes& pixels, int minCodeSize = 3) {
    Builder g;
    g.Raw({0x2C}).U16(left).U16(top).U16(width).U16(height).Raw({0x80 | (tableBits - 1)}).Table(1 << tableBits);
    g.Raw(ImageData(minCodeSize, LiteralCodes(minCodeSize, pixels)));
    return g.b;
}

Bytes PlainImage(int left, int top, int width, int height, const Bytes& pixels, int minCodeSize = 3) {
    return Builder().Image(left, top, width, height, 0, ImageData(minCodeSize, LiteralCodes(minCodeSize, pixels))).b;
}

std::vector<uint8_t> RowOf(const TBitmap& b, int y, int n) { return {b.Row(y), b.Row(y) + n}; }

uint32_t Px(int r, int g, int b) { return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

}  // namespace

TEST(Bitmaps, DibWriterLaysOutABottomUpBmpImage) {
    TPalette palette;
    for (int i = 0; i < 4; ++i)
        palette.Entries.push_back({static_cast<uint8_t>(10 + i), static_cast<uint8_t>(20 + i), static_cast<uint8_t>(30 + i), 4});
    TBitmap target;
    TDIBWriter writer(&target, 8, 3, 2, &palette);
    std::memcpy(writer.RowAddress(0), "\x01\x02\x03\x00", 4);
    std::memcpy(writer.RowAddress(1), "\x04\x05\x06\x00", 4);
    TMemoryStream s;
    writer.WriteImage(s);
    const uint8_t* b = s.Memory();
    ASSERT_EQ(s.Size(), 14 + 1064 + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 2), "BM");
    EXPECT_EQ(GetLE32(b + 2), 1086u);   // file size
    EXPECT_EQ(GetLE32(b + 10), 1078u);  // pixel rows offset
    EXPECT_EQ(GetLE32(b + 14), 40u);
    EXPECT_EQ(GetLE32(b + 18), 3u);
    EXPECT_EQ(GetLE32(b + 22), 2u);  // positive: bottom-up
    EXPECT_EQ(GetLE16(b + 26), 1);
    EXPECT_EQ(GetLE16(b + 28), 8);
    EXPECT_EQ(GetLE32(b + 30), 0u);
    EXPECT_EQ(GetLE32(b + 46), 256u);  // colours used
    EXPECT_EQ(GetLE32(b + 50), 4u);    // important colours: the palette's entries
    EXPECT_EQ(std::vector<uint8_t>(b + 54, b + 62), (std::vector<uint8_t> {30, 20, 10, 0, 31, 21, 11, 0}));
    for (int i = 4 * 4; i < 1024; ++i) ASSERT_EQ(b[54 + i], 0) << i;
    // Row 0 of the frame is stored last.
    EXPECT_EQ(std::vector<uint8_t>(b + 1078, b + 1086), (std::vector<uint8_t> {4, 5, 6, 0, 1, 2, 3, 0}));

    EXPECT_THROW(writer.RowAddress(2), EInvalidGraphicOperation);
    struct Bad {
        int bits, width, height;
        const char* message;
    } bad[] = {{16, 1, 1, "Unsupported PixelFormat"}, {8, 0, 1, "Invalid image dimensions"}, {24, 1, 0, "Invalid image dimensions"}};
    for (const Bad& c : bad) {
        try {
            TDIBWriter w(&target, c.bits, c.width, c.height, nullptr);
            FAIL() << c.message;
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Frame bitmaps keep the frame's indices on the frame's palette; a transparent frame gets a mask
// with a bit per pixel of its transparent index, rows padded to 16 bits, leftmost pixel highest.
TEST(Bitmaps, FrameBitmapsAndMasks) {
    struct Case {
        const char* name;
        Bytes gif;
        std::vector<std::vector<uint8_t>> rows;  // the bitmap's indices, top row first
        int rowBytes;
        std::vector<uint8_t> mask;  // mask rows as bytes, all rows; empty: no mask
    };
    const Case cases[] = {
        // Index 7 has no entry in a table of 4: it draws black.
        {"local table of 4", Builder().Header().Screen(2, 1).Raw(LocalImage(0, 0, 2, 1, 2, {7, 1})).Trailer().b, {{7, 1}}, 4, {}},
        {"3 wide, rows of 4 bytes", Builder().Header().Screen(3, 2, 0x81).Table(4).Raw(PlainImage(0, 0, 3, 2, {1, 2, 3, 3, 2, 1})).Trailer().b,
         {{1, 2, 3}, {3, 2, 1}}, 4, {}},
        {"17 wide transparent", Builder().Header().Screen(17, 1, 0x81).Table(4).GraphicControl(1, 0, 2)
                                    .Raw(PlainImage(0, 0, 17, 1, {2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 2})).Trailer().b,
         {{2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 2}}, 20, {0x80, 0x40, 0x80, 0x00}},
        {"transparent index unused", Builder().Header().Screen(2, 1, 0x81).Table(4).GraphicControl(1, 0, 3).Raw(PlainImage(0, 0, 2, 1, {0, 1})).Trailer().b,
         {{0, 1}}, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        ASSERT_EQ(Load(r, c.gif), "");
        TGIFSubImage* frame = r.image.Frames->Item(0);
        TBitmap* bitmap = frame->EnsureFrameBitmap();
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(bitmap->PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(bitmap->RowBytes(), c.rowBytes);
        for (size_t y = 0; y < c.rows.size(); ++y) EXPECT_EQ(RowOf(*bitmap, static_cast<int>(y), static_cast<int>(c.rows[y].size())), c.rows[y]);
        const TGIFColorMap* table = frame->EffectiveColorTable();
        for (int i = 0; i < 256; ++i) {
            const TGIFColor e = i < table->EntryCount ? table->Entries()[i] : TGIFColor {};
            ASSERT_EQ(bitmap->ColorLookup()[i], Px(e.Red, e.Green, e.Blue)) << i;
        }
        EXPECT_EQ(frame->MaskAvailable(), !c.mask.empty());
        EXPECT_EQ(frame->EnsureFrameBitmap(), bitmap);  // asking again builds nothing
        if (!c.mask.empty()) {
            ASSERT_EQ(frame->Bitmaps.MaskHandle->PixelFormat(), TPixelFormat::pf1bit);
            EXPECT_EQ(std::vector<uint8_t>(frame->Bitmaps.MaskHandle->Row(0), frame->Bitmaps.MaskHandle->Row(0) + 4), c.mask);
        }
    }

    // Still flagged transparent after its graphic control went (two controls, the second
    // transparent, the first deleted): there is no transparent index to mask, so no mask.
    Recorder r;
    ASSERT_EQ(Load(r, Builder().Header().Screen(2, 1, 0x81).Table(4).GraphicControl(0, 0, 0).GraphicControl(1, 0, 1)
                         .Raw(PlainImage(0, 0, 2, 1, {0, 1})).Trailer().b), "");
    TGIFSubImage* frame = r.image.Frames->Item(0);
    ASSERT_TRUE(frame->HasTransparency);
    frame->Extensions->Delete(0);
    ASSERT_EQ(frame->GraphicControl, nullptr);
    ASSERT_TRUE(frame->HasTransparency);
    EXPECT_FALSE(frame->MaskAvailable());
    ASSERT_NE(frame->EnsureFrameBitmap(), nullptr);
    EXPECT_EQ(RowOf(*frame->EnsureFrameBitmap(), 0, 2), (std::vector<uint8_t> {0, 1}));
}

TEST(Bitmaps, PalettesFallBackToTheGlobalTableThenTheFirstFrame) {
    {
        // No local table: the global table's colours.
        Recorder r;
        ASSERT_EQ(Load(r, Builder().Header().Screen(1, 1, 0x81).Table(4).Raw(PlainImage(0, 0, 1, 1, {3})).Trailer().b), "");
        EXPECT_EQ(r.image.Frames->Item(0)->EnsureFrameBitmap()->ColorLookup()[3], Px(3, 6, 9));
    }
    {
        // No global table: a frame without a local one borrows the first frame's colours.
        Recorder r;
        ASSERT_EQ(Load(r, Builder().Header().Screen(2, 1).Raw(LocalImage(0, 0, 1, 1, 2, {1})).Raw(PlainImage(1, 0, 1, 1, {2})).Trailer().b), "");
        EXPECT_EQ(r.image.Frames->Item(1)->EnsureFrameBitmap()->ColorLookup()[2], Px(2, 4, 6));
    }
    {
        // No colour table anywhere.
        Recorder r;
        ASSERT_EQ(Load(r, Builder().Header().Screen(1, 1).Raw(PlainImage(0, 0, 1, 1, {0})).Trailer().b), "");
        TGIFSubImage* frame = r.image.Frames->Item(0);
        try {
            frame->EnsureFrameBitmap();
            FAIL();
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "No global or local color table defined");
        }
        EXPECT_EQ(frame->Bitmaps.FrameBitmap, nullptr);
        EXPECT_FALSE(r.image.Render.BuildingPalette);
    }
}

TEST(Bitmaps, DitheredBuildUsesTheColourCube) {
    EXPECT_EQ(CubeFillIndex({255, 255, 255}), 216);
    EXPECT_EQ(CubeFillIndex({0, 0, 0}), 1);
    EXPECT_EQ(CubeFillIndex({51, 102, 153}), 36 + 12 + 3 + 1);

    auto dithered = [](Recorder& r) {
        r.image.ApplyPaintOptions(static_cast<uint16_t>((r.image.PaintOptions | PaintDither) & ~PaintDitherIfPalette));
        return r.image.ShouldDither();
    };
    {
        // Colours on the cube come out exactly; transparent pixels hold the fill index.
        Builder g;
        g.Header().Screen(4, 1, 0x81).Raw({0, 0, 0, 51, 102, 153, 255, 255, 255, 0, 0, 0}).GraphicControl(1, 0, 2).Raw(PlainImage(0, 0, 4, 1, {0, 1, 2, 1}, 2));
        Recorder r;
        ASSERT_EQ(Load(r, g.Trailer().b), "");
        ASSERT_TRUE(dithered(r));
        TGIFSubImage* frame = r.image.Frames->Item(0);
        TBitmap* bitmap = frame->EnsureFrameBitmap();
        EXPECT_EQ(RowOf(*bitmap, 0, 4), (std::vector<uint8_t> {0, 51, 216, 51}));
        EXPECT_EQ(bitmap->Palette()->Entries.size(), 256u);
        EXPECT_EQ(bitmap->ColorLookup()[215], Px(255, 255, 255));
        EXPECT_EQ(bitmap->ColorLookup()[216], Px(0, 0, 0));
        ASSERT_TRUE(frame->MaskAvailable());
        EXPECT_EQ(frame->Bitmaps.MaskHandle->Row(0)[0], 0x20);
    }
    {
        // The error walks the rows in serpentine order: worked out by hand for a 2 x 2 frame of
        // red 26, the second row, taken right to left, rounds up at its left pixel.
        Builder g;
        g.Header().Screen(2, 2, 0x80).Raw({26, 0, 0, 0, 0, 0}).Raw(PlainImage(0, 0, 2, 2, {0, 0, 0, 0}, 2));
        Recorder r;
        ASSERT_EQ(Load(r, g.Trailer().b), "");
        ASSERT_TRUE(dithered(r));
        TBitmap* bitmap = r.image.Frames->Item(0)->EnsureFrameBitmap();
        EXPECT_EQ(RowOf(*bitmap, 0, 2), (std::vector<uint8_t> {0, 0}));
        EXPECT_EQ(RowOf(*bitmap, 1, 2), (std::vector<uint8_t> {36, 0}));
    }
    {
        // A flat colour off the cube averages out to itself.
        Builder g;
        g.Header().Screen(32, 32, 0x80).Raw({100, 180, 30, 0, 0, 0}).Raw(PlainImage(0, 0, 32, 32, Bytes(1024, 0), 2));
        Recorder r;
        ASSERT_EQ(Load(r, g.Trailer().b), "");
        ASSERT_TRUE(dithered(r));
        TBitmap* bitmap = r.image.Frames->Item(0)->EnsureFrameBitmap();
        double sum[3] = {};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint32_t p = bitmap->ColorLookup()[bitmap->Row(y)[x]];
                sum[0] += (p >> 16) & 0xFF;
                sum[1] += (p >> 8) & 0xFF;
                sum[2] += p & 0xFF;
            }
        EXPECT_NEAR(sum[0] / 1024, 100, 2);
        EXPECT_NEAR(sum[1] / 1024, 180, 2);
        EXPECT_NEAR(sum[2] / 1024, 30, 2);
    }
}

TEST(Bitmaps, CachesAreDroppedWhenWhatTheyDependOnChanges) {
    Recorder r;
    ASSERT_EQ(Load(r, Builder().Header().Screen(2, 1, 0x81).Table(4).GraphicControl(1, 0, 1).Raw(PlainImage(0, 0, 2, 1, {1, 0})).Trailer().b), "");
    TGIFSubImage* frame = r.image.Frames->Item(0);
    int changes = 0;
    r.image.OnChange = [&](TGraphic&) { ++changes; };
    ASSERT_TRUE(frame->MaskAvailable());

    // A new palette drops the bitmap, not the mask, and tells the holder.
    frame->ReplaceFramePalette(ColorCubePalette());
    EXPECT_EQ(frame->Bitmaps.FrameBitmap, nullptr);
    EXPECT_NE(frame->Bitmaps.MaskHandle, nullptr);
    EXPECT_TRUE(r.image.PaletteChanged);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(frame->EnsureFrameBitmap()->ColorLookup()[1], Px(0, 0, 51));  // built on the new palette

    // A size change drops both.
    frame->SetFrameWidth(1);
    EXPECT_EQ(frame->Bitmaps.FrameBitmap, nullptr);
    EXPECT_EQ(frame->Bitmaps.MaskHandle, nullptr);
    EXPECT_TRUE(frame->Bitmaps.MaskPending);

    // Option changes drop bitmaps and palettes; a single frame's own colours move to the picture.
    Recorder single;
    ASSERT_EQ(Load(single, Builder().Header().Screen(1, 1).Raw(LocalImage(0, 0, 1, 1, 2, {1})).Trailer().b), "");
    TGIFSubImage* only = single.image.Frames->Item(0);
    only->EnsureFrameBitmap();
    single.image.ApplyPaintOptions(single.image.PaintOptions);  // same value: nothing happens
    EXPECT_NE(only->Bitmaps.FrameBitmap, nullptr);
    single.image.ApplyPaintOptions(static_cast<uint16_t>(single.image.PaintOptions ^ PaintTile));
    EXPECT_EQ(only->Bitmaps.FrameBitmap, nullptr);
    EXPECT_EQ(only->ColorTable->EntryCount, 0);
    ASSERT_EQ(single.image.Header->ColorTable->EntryCount, 4);
    EXPECT_EQ(only->EnsureFrameBitmap()->ColorLookup()[1], Px(1, 2, 3));
}

TEST(Bitmaps, BuildReportsRenderingProgressEvery32Rows) {
    Recorder r;
    ASSERT_EQ(Load(r, Builder().Header().Screen(1, 64, 0x81).Table(4).Raw(PlainImage(0, 0, 1, 64, Bytes(64, 1))).Raw({0x21, 0xFE, 1, 'x', 0}).Trailer().b), "");
    std::vector<std::pair<int, int>> seen;
    r.image.OnProgress = [&](TPersistent*, TProgressStage stage, int percent, bool, const TRect&, const std::string& m) {
        EXPECT_EQ(m, "Rendering...");
        seen.push_back({static_cast<int>(stage), percent});
    };
    r.image.Frames->Item(0)->EnsureFrameBitmap();
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> {{0, 0}, {1, 0}, {1, 50}, {2, 100}}));
    seen.clear();
    EXPECT_EQ(r.image.Frames->Item(1)->EnsureFrameBitmap(), nullptr);  // the comment's frame has no pixels
    EXPECT_TRUE(seen.empty());
}

TEST(Bitmaps, PixelAccessChecksCoordinates) {
    Recorder r;
    ASSERT_EQ(Load(r, TinyGif(1, 3, 2)), "");
    TGIFSubImage* frame = r.image.Frames->Item(0);
    EXPECT_EQ(frame->PixelAt(2, 1), 0);
    EXPECT_EQ(frame->RowAt(1), frame->PixelData.get() + 3);
    for (auto [x, y] : {std::pair {3, 0}, {0, 2}, {-1, 0}, {0, -1}}) {
        try {
            frame->PixelAt(x, y);
            FAIL() << x << "," << y;
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Invalid pixel coordinates");
        }
    }
    TGIFSubImage empty(&r.image);
    PutLE16(&empty.Descriptor[7], 5);  // 0 x 5: rows exist, pixels do not
    EXPECT_THROW(empty.RowAt(0), GIFException);
    r.image.Frames->Remove(&empty);
}

TEST(Bitmaps, GdiResultCheckNamesTheFailure) {
    EXPECT_EQ(CheckGdiResult(5), 5);
    errno = 0;
    try {
        CheckGdiResult(0);
        FAIL();
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "Elfogytak a rendszer erőforrásai");
    }
    errno = ENOMEM;
    EXPECT_THROW(CheckGdiResult(static_cast<void*>(nullptr)), EOutOfResources);
}

TEST(Bitmaps, BitmapsCanBeBuiltWhileLoading) {
    BuildBitmapsWhileLoading = true;
    Recorder r;
    const std::string error = Load(r, TinyGif(2, 3, 2));
    BuildBitmapsWhileLoading = false;
    ASSERT_EQ(error, "");
    for (int i = 0; i < 2; ++i) EXPECT_NE(r.image.Frames->Item(i)->Bitmaps.FrameBitmap, nullptr) << i;
    Recorder later;
    ASSERT_EQ(Load(later, TinyGif(2, 3, 2)), "");
    EXPECT_EQ(later.image.Frames->Item(0)->Bitmaps.FrameBitmap, nullptr);  // by default, on first use
}
