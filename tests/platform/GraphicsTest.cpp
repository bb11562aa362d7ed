// Colours, MulDiv, bitmaps loaded from BMP images, and the canvas's fills, copies and stretches.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

using namespace tbx;

namespace {

// Appends v as four little-endian bytes, as BMP headers store them.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A BMP image: bits per pixel, width, signed height (negative: top-down), colour table entries
// as (r, g, b), and the rows as they stand in the file, each already padded.
std::vector<uint8_t> Bmp(int bits, int width, int height, const std::vector<std::array<uint8_t, 3>>& colors,
                         const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> b = {'B', 'M'};
    // Pixel data starts after the 14-byte file header, the 40-byte info header and four bytes per
    // colour entry; two colours give an offset of 62.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(colors.size()) * 4;
    // Total file size.
    Put32(b, offset + static_cast<uint32_t>(rows.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(width));
    // A negative height is stored as its two's complement, which marks a top-down image.
    Put32(b, static_cast<uint32_t>(height));
    Put16(b, 1);
    Put16(b, static_cast<uint32_t>(bits));
    Put32(b, 0);  // uncompressed
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    // Number of colour table entries; the test below expects the loaded palette to have exactly
    // this many.
    Put32(b, static_cast<uint32_t>(colors.size()));
    Put32(b, 0);
    // Entries are stored as blue, green, red and a reserved zero.
    for (const auto& c : colors) b.insert(b.end(), {c[2], c[1], c[0], 0});
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

void LoadBmp(TBitmap& bitmap, const std::vector<uint8_t>& bytes) {
    TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    bitmap.LoadFromStream(s);
}

// An opaque 32-bit pixel: alpha 0xFF, then red, green and blue from the high byte down.
uint32_t Px(int r, int g, int b) { return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

}  // namespace

TEST(Graphics, MulDivRoundsHalvesAwayFromZeroAndFailsWithMinusOne) {
    // Examples: 1*1/2 = 0.5 rounds to 1 and 5*1/-2 = -2.5 to -3. A zero divisor gives -1, as does
    // 65535*65535 = 4294836225, which exceeds INT32_MAX. INT32_MAX*2/2 shows the product is not
    // cut to 32 bits before the division.
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {10, 200, 100, 20}, {1, 1, 2, 1},     {3, 1, 2, 2},          {-1, 1, 2, -1},        {-3, 1, 2, -2},
        {1, -3, 2, -2},     {5, 1, -2, -3},   {-5, 1, -2, 3},        {7, 3, 0, -1},         {2, 1, 3, 1},
        {1, 1, 3, 0},       {65535, 65535, 1, -1}, {INT32_MAX, 2, 2, INT32_MAX}, {0, 5, 7, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

TEST(Graphics, SystemColoursResolveThroughTheTable) {
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
    EXPECT_EQ(ColorToRGB(RGBColor(1, 2, 3)), RGBColor(1, 2, 3));
    EXPECT_EQ(ColorToPixel(RGBColor(1, 2, 3)), Px(1, 2, 3));
    EXPECT_EQ(PixelToColor(Px(1, 2, 3)), RGBColor(1, 2, 3));
}

TEST(Graphics, BitmapsLoadFromBmpImages) {
    // 8 bits, 3 x 2, bottom-up: the file's first row is the bitmap's last.
    TBitmap indexed;
    // Each 3-byte row is padded to 4. The file rows {1,0,1} and {0,1,5} are bottom-up, so Row(0)
    // is {0,1,5}. Index 5 lies past the two colours and looks up as black.
    LoadBmp(indexed, Bmp(8, 3, 2, {{10, 20, 30}, {40, 50, 60}}, {1, 0, 1, 0, 0, 1, 5, 0}));
    ASSERT_EQ(indexed.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(indexed.Width(), 3);
    EXPECT_EQ(indexed.Height(), 2);
    EXPECT_EQ(std::vector<uint8_t>(indexed.Row(0), indexed.Row(0) + 3), (std::vector<uint8_t> {0, 1, 5}));
    EXPECT_EQ(std::vector<uint8_t>(indexed.Row(1), indexed.Row(1) + 3), (std::vector<uint8_t> {1, 0, 1}));
    ASSERT_NE(indexed.Palette(), nullptr);
    ASSERT_EQ(indexed.Palette()->Entries.size(), 2u);
    EXPECT_EQ(indexed.Palette()->Entries[1], (TPaletteEntry {40, 50, 60, 0}));
    EXPECT_EQ(indexed.ColorLookup()[1], Px(40, 50, 60));
    EXPECT_EQ(indexed.ColorLookup()[5], Px(0, 0, 0));  // past the palette: black

    // 24 bits, top-down, become 32-bit pixels.
    TBitmap wide;
    // One 24-bit pixel per row plus one pad byte, stored blue, green, red, so 1, 2, 3 gives Px(3,
    // 2, 1). The negative height keeps the file's first row as Row(0).
    LoadBmp(wide, Bmp(24, 1, -2, {}, {1, 2, 3, 0, 4, 5, 6, 0}));
    ASSERT_EQ(wide.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(wide.Row32(0)[0], Px(3, 2, 1));
    EXPECT_EQ(wide.Row32(1)[0], Px(6, 5, 4));

    TBitmap broken;
    EXPECT_THROW(LoadBmp(broken, {'B', 'M', 0}), EInvalidGraphic);
    // 3 x 2 at 8 bits needs 8 bytes of rows, but only 2 are given.
    EXPECT_THROW(LoadBmp(broken, Bmp(8, 3, 2, {}, {1, 2})), EInvalidGraphic);  // rows cut short
    // Row 2 lies past a height of 2.
    EXPECT_THROW(indexed.ScanLine(2), EInvalidGraphicOperation);
}

TEST(Graphics, CanvasFillsAndCopiesInLogicalCoordinatesClippedToItsSurface) {
    // A surface that holds the part (10, 20)-(14, 23) of a larger area.
    TBitmap surface(4, 3, TPixelFormat::pf32bit);
    // With origin {10, 20}, logical (x, y) lies at surface (x - 10, y - 20).
    TCanvas canvas(surface, TSurfaceKind::skDisplay, {10, 20});
    EXPECT_EQ(canvas.ClipRect(), (TRect {10, 20, 14, 23}));
    int changes = 0;
    canvas.OnChange = [&] { ++changes; };
    canvas.Brush.Color = RGBColor(1, 2, 3);
    // Clipped to (10, 20)-(12, 23), this fills surface columns 0 and 1 of all three rows and
    // raises OnChange once.
    canvas.FillRect({0, 0, 12, 100});
    EXPECT_EQ(surface.Row32(2)[1], Px(1, 2, 3));
    EXPECT_EQ(surface.Row32(2)[2], 0u);  // outside the filled part, as allocated
    EXPECT_EQ(changes, 1);

    // Reading outside a surface gives its backdrop.
    TBitmap other(2, 2, TPixelFormat::pf32bit);
    TCanvas source(other);
    other.Row32(0)[0] = Px(9, 9, 9);
    other.Row32(1)[1] = Px(8, 8, 8);
    source.Backdrop = RGBColor(7, 7, 7);
    // Both rectangles are 3 x 3, so surface (0, 0) takes source (-1, -1), which lies outside and
    // gives the source's backdrop. Surface (1, 1) takes source (0, 0), and (2, 2) takes source (1,
    // 1).
    canvas.CopyRect({10, 20, 13, 23}, source, {-1, -1, 2, 2});
    EXPECT_EQ(surface.Row32(0)[0], Px(7, 7, 7));
    EXPECT_EQ(surface.Row32(1)[1], Px(9, 9, 9));
    EXPECT_EQ(surface.Row32(2)[2], Px(8, 8, 8));
    // Logical (0, 0) lies left of and above this canvas's surface, so it reads the canvas's own
    // backdrop.
    EXPECT_EQ(canvas.PixelAt(0, 0), ColorToPixel(canvas.Backdrop));
}

// Drawing a bitmap stretched gives, at every destination pixel, the source pixel of the classic
// integer mapping; a 1:1 copy is exact. Checked against a plain per-pixel loop.
TEST(Graphics, StretchDrawTakesTheNearestPixelOfTheClassicMapping) {
    // A fixed seed makes the 40 rounds the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const int sw = 1 + static_cast<int>(random() % 9), sh = 1 + static_cast<int>(random() % 9);
        TBitmap source(sw, sh, TPixelFormat::pf8bit);
        TPalette palette;
        for (int i = 0; i < 256; ++i)
            palette.Entries.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 0});
        source.SetPalette(&palette);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) source.Row(y)[x] = static_cast<uint8_t>(random());
        // Every fourth round draws at the source's own size, checking the exact 1:1 copy.
        const bool same = round % 4 == 0;
        const int dw = same ? sw : 1 + static_cast<int>(random() % 20), dh = same ? sh : 1 + static_cast<int>(random() % 20);
        const int left = static_cast<int>(random() % 7) - 3, top = static_cast<int>(random() % 7) - 3;
        TBitmap target(12, 12, TPixelFormat::pf32bit);
        // Logical -2..9 in each direction covers the target, and offsets of -3..3 put some
        // drawings partly outside it.
        TCanvas canvas(target, TSurfaceKind::skMemory, {-2, -2});
        canvas.StretchDraw({left, top, left + dw, top + dh}, source);
        for (int y = -2; y < 10; ++y)
            for (int x = -2; x < 10; ++x) {
                uint32_t expected = 0;
                if (x >= left && x < left + dw && y >= top && y < top + dh) {
                    // Example: with sw 3 and dw 7, x - left = 4 takes source column 4 * 3 / 7 = 1.
                    // Pixels outside the drawn rectangle stay 0.
                    const int sx = (x - left) * sw / dw, sy = (y - top) * sh / dh;
                    expected = source.ColorLookup()[source.Row(sy)[sx]];
                }
                ASSERT_EQ(canvas.PixelAt(x, y), expected) << round << ": " << x << "," << y;
            }
        // The same through a 32-bit copy of the source.
        TBitmap wide;
        wide.Assign(source);
        wide.SetPixelFormat(TPixelFormat::pf32bit);
        TBitmap target2(12, 12, TPixelFormat::pf32bit);
        TCanvas canvas2(target2, TSurfaceKind::skMemory, {-2, -2});
        canvas2.StretchDraw({left, top, left + dw, top + dh}, wide);
        // Stretching the 32-bit copy must give the same bytes as stretching the indexed source.
        ASSERT_EQ(std::memcmp(target.Row(0), target2.Row(0), static_cast<size_t>(target.RowBytes()) * 12), 0);
    }
}
