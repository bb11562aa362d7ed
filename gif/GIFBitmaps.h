#pragma once
// Frame bitmaps and masks: the writer of device-independent bitmaps that every frame bitmap goes
// through (a real BMP image in memory, handed to the platform bitmap in one piece), and the
// colour cube lookup and serpentine Floyd-Steinberg ditherer of the dithered build. The caches
// themselves are members of TGIFSubImage and TGIFImage (GIFImage.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFImage.h"

namespace tbx {

// Bytes of one mask row: rows padded to 16 bits.
inline int MaskRowBytes(int width) { return (width + 15) / 16 * 2; }

// Index into ColorCubePalette() that the transparent colour's pixels hold in a dithered frame:
// one more than the colour's own cube index when it lies on the cube (white gives 216, black 1).
uint8_t CubeFillIndex(const TGIFColor& color);

class TDIB {
public:
    TDIB(TBitmap* target, int bitsPerPixel) : TargetBitmap(target), DibFormat(bitsPerPixel) {}
    virtual ~TDIB() = default;
    virtual uint8_t* RowAddress(int row) = 0;

    TBitmap* TargetBitmap;  // not owned
    int DibFormat;          // bits per pixel: 8 or 24
};

// Builds a bottom-up BMP image in memory (info header, for 8 bits a 256-entry colour table from
// the palette, pixel rows) and lets the target bitmap load itself from it, in one piece.
class TDIBWriter : public TDIB {
public:
    // Fails with "Unsupported PixelFormat" for other than 8 or 24 bits per pixel and with
    // "Invalid image dimensions" for a width or height of 0.
    TDIBWriter(TBitmap* target, int bitsPerPixel, int width, int height, const TPalette* palette);
    ~TDIBWriter() override;
    TDIBWriter(const TDIBWriter&) = delete;
    TDIBWriter& operator=(const TDIBWriter&) = delete;

    // Start of row y (row 0 is the top row, stored last).
    uint8_t* RowAddress(int row) override;
    void EnsureDib();
    void AllocateDib();
    void ReleaseDib();
    // Writes the BMP image: file header, InfoBlock, PixelBlock.
    void WriteImage(TStream& stream);
    void HandOverToBitmap();

    // The info header with its colour table, and the pixel rows. Both lie in ImageBlock behind
    // the 14 bytes of the file header, so the finished image is handed over without a copy.
    uint8_t* InfoBlock = nullptr;
    uint8_t* PixelBlock = nullptr;
    TBmpBlock ImageBlock;
    int InfoBlockSize;
    int64_t PixelBlockSize = 0;
    const TPalette* SourcePalette;  // not owned
    int DibHeight;
    int DibWidth;
};

// Maps a colour to the colour cube entry 36 * r' + 6 * g' + b', where c' = (c + 3) div 51.
class TNetscapeColorLookup {
public:
    static uint8_t Lookup(int r, int g, int b) {
        return static_cast<uint8_t>(36 * ((r + 3) / 51) + 6 * ((g + 3) / 51) + (b + 3) / 51);
    }
};

// Floyd-Steinberg error diffusion onto the colour cube, walking the rows in serpentine order:
// the first row left to right from column 0, each next line in the other direction from that
// line's first column. The error of a pixel goes 7/16 to the next pixel of the row, and 3/16,
// 5/16 and 1/16 to the pixels behind, below and ahead of it on the next row.
class TFloydSteinbergDitherer {
public:
    explicit TFloydSteinbergDitherer(int width);

    int Direction() const { return direction_; }
    int Column() const { return column_; }
    int Width() const { return width_; }
    // The cube index for the colour plus the error diffused onto this column; diffuses the new
    // error and moves one column on.
    uint8_t ChooseIndex(int r, int g, int b);
    // Moves one column on without dithering.
    void Skip() { column_ += direction_; }
    void NextLine();

private:
    int* ErrorAt(std::vector<int>& row, int column, int channel) {
        return &row[static_cast<size_t>((column + 1) * 3 + channel)];
    }

    int width_;
    int direction_ = 1;
    int column_ = 0;
    // Errors times 16 for the current and the next row, one spare column on either side.
    std::vector<int> current_, next_;
};

}  // namespace tbx
