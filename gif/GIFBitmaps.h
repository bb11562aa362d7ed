#pragma once
// Frame bitmaps, masks and palettes: what a frame is drawn with, built on first request from its
// pixels and colours and dropped (never patched) when something they depend on changes; the
// picture's palette and the render lock that guards all of these; the writer of device-independent
// bitmaps that every frame bitmap goes through (a real BMP image in memory, handed to the platform
// bitmap in one piece), and the colour cube lookup and serpentine Floyd-Steinberg ditherer of the
// dithered build.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gif/GIFColorMap.h"
#include "platform/Bitmap.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace tbx {

class TGIFImage;
class TGIFSubImage;

// ---- the caches ----

// The bitmap, mask and palette of one frame. A threaded painter builds them on its own thread
// while the main thread draws the same picture: every slot is guarded by the picture's render
// lock (TGIFRenderCaches); a painter thread only ever fills an empty slot, only the main thread
// drops or replaces one.
class TGIFFrameBitmaps {
public:
    explicit TGIFFrameBitmaps(TGIFSubImage& frame) : frame_(frame) {}
    TGIFFrameBitmaps(const TGIFFrameBitmaps&) = delete;
    TGIFFrameBitmaps& operator=(const TGIFFrameBitmaps&) = delete;

    // FrameBitmap, built first when missing; none for an empty frame.
    TBitmap* EnsureFrameBitmap();
    // Whether the frame has a transparency mask, building it first when it is still pending.
    bool MaskAvailable();
    void DropFrameBitmap();
    void DropMask();
    // Both, under one hold of the lock.
    void DropFrameBitmapAndMask();
    const TPalette* FramePalette();
    void ReplaceFramePalette(TPaletteHandle palette);
    // FrameBitmap as it stands, without building it.
    TBitmap* CurrentFrameBitmap() const;
    // The lock that guards these slots: the owner picture's render lock.
    std::recursive_mutex& RenderMutex() const;
    // How many bitmaps and palettes of the picture were dropped so far (under the render lock): what
    // was made from FrameBitmap without the lock is still valid while this has not changed.
    uint64_t BitmapDrops() const;

    std::unique_ptr<TBitmap> FrameBitmap;
    // FrameBitmap holds the ditherer's indices rather than the frame's own.
    bool FrameBitmapDithered = false;
    std::unique_ptr<TBitmap> MaskHandle;
    bool MaskPending = true;
    TPaletteHandle PaletteHandle;

private:
    struct BuildPlan;
    // listener: the picture that hears of the build's progress, or none.
    std::unique_ptr<TBitmap> BuildBitmap(const BuildPlan& plan, TGIFImage* listener, std::unique_ptr<TBitmap>& mask);
    // Counted up by every drop of a bitmap or palette, and of a mask (under the render lock).
    uint64_t& BitmapGeneration() const;
    uint64_t& MaskGeneration() const;

    TGIFSubImage& frame_;
};

// What the frames of one picture are drawn with beyond their own caches: the picture's palette,
// the dithering decision, and the render lock with the drop counts that let a build made without
// the lock know whether it is still valid.
class TGIFRenderCaches {
public:
    explicit TGIFRenderCaches(TGIFImage& image) : image_(image) {}
    TGIFRenderCaches(const TGIFRenderCaches&) = delete;
    TGIFRenderCaches& operator=(const TGIFRenderCaches&) = delete;

    const TPalette* QueryPalette();
    // Puts palette in place; true when it differs from the one before (frame bitmaps being built
    // with the old colours are then stale).
    bool ReplacePalette(TPaletteHandle palette);
    bool ShouldDither() const;
    // Drops every frame's bitmap and palette.
    void DropFrameCaches();

    // Guards every slot above and in the frames' TGIFFrameBitmaps, the picture's PaintOptions
    // (written under it), BuildingPalette and PaletteChanged. A build holds it only to read the
    // caches and to put its result in place, never while it converts pixels or waits for
    // anything, so the main thread is never held up by a build on a painter thread. Re-entrant: a
    // build asks for palettes, which take it again.
    mutable std::recursive_mutex RenderLock;
    // Counted up by every drop of a frame bitmap or palette, and of a mask: a frame bitmap built
    // without the lock is put in place only if nothing it was built from was dropped meanwhile.
    uint64_t BitmapGeneration = 0;
    uint64_t MaskGeneration = 0;
    TPaletteHandle PaletteHandle;
    bool BuildingPalette = false;

private:
    TGIFImage& image_;
};

// ---- helpers ----

// Bytes of one row of width pixels at bitsPerPixel, padded to alignmentBits.
int RowStride(int width, int bitsPerPixel, int alignmentBits);
// The 216 colours 51 * (i, j, k) of the colour cube, index 36 i + 6 j + k.
TPaletteHandle ColorCubePalette();
// A non-zero value unchanged; for zero, fails with EOutOfResources carrying the system's text
// for the last error, or "Elfogytak a rendszer erőforrásai" when there is none.
void RaiseGdiError();
template <typename T>
T CheckGdiResult(T value) {
    if (!value) RaiseGdiError();
    return value;
}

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
