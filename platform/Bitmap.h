#pragma once
// Bitmaps of the platform: 1 bit per pixel (masks), 8-bit indexed with a palette, and 32-bit.
// Rows are stored top-down, each padded to a multiple of 4 bytes. A 32-bit pixel is the word
// 0xFFRRGGBB, the layout Qt's RGB32 images use, so a surface can be shown without a copy.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/Graphics.h"

namespace tbx {

class TStream;

enum class TPixelFormat { pf1bit, pf8bit, pf32bit };

// The 32-bit pixel of a colour (system colours resolved).
inline uint32_t ColorToPixel(TColor color) {
    const uint32_t c = static_cast<uint32_t>(ColorToRGB(color));
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline TColor PixelToColor(uint32_t pixel) {
    return RGBColor(static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                    static_cast<int>(pixel & 0xFF));
}

// A BMP image in one block of memory from malloc, which a bitmap can take over whole.
struct TBmpBlock {
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], FreeDeleter> Data;
    size_t Size = 0;
};

class TBitmap : public TPersistent {
public:
    TBitmap() = default;
    TBitmap(int width, int height, TPixelFormat format);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    const char* ClassName() const override { return "TBitmap"; }

    // Takes over a copy of another bitmap: size, format, pixels and palette. Other sources fail as
    // the platform's default copy does.
    void CopyFrom(TPersistent* source) override;
    void Assign(const TBitmap& source);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    TPixelFormat PixelFormat() const { return format_; }
    // Bytes of one row.
    int RowBytes() const { return rowBytes_; }

    // Resizes; every pixel is 0 afterwards (black, index 0, or a clear mask bit). Rows are then
    // stored top-down, one after the other.
    void SetSize(int width, int height);
    // Changes the format; pixels keep their colours (indices become the palette's colours, bits
    // become black and white). Going down to 8 or 1 bits is not supported.
    void SetPixelFormat(TPixelFormat format);

    // Row y; fails with EInvalidGraphicOperation "Scan line index out of range" outside the rows.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;
    // Unchecked row access for drawing loops.
    uint8_t* Row(int y) { return top_ + static_cast<ptrdiff_t>(y) * step_; }
    const uint8_t* Row(int y) const { return top_ + static_cast<ptrdiff_t>(y) * step_; }
    uint32_t* Row32(int y) { return reinterpret_cast<uint32_t*>(Row(y)); }
    const uint32_t* Row32(int y) const { return reinterpret_cast<const uint32_t*>(Row(y)); }
    // The bit of pixel (x, y) of a 1-bit bitmap: the leftmost pixel is the most significant bit.
    bool Bit(int x, int y) const { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }

    // The palette the bitmap carries, or none. An 8-bit bitmap draws index i in the colour of
    // palette entry i; indices past the palette draw black.
    const TPalette* Palette() const { return palette_.get(); }
    void SetPalette(const TPalette* palette);
    // The 32-bit pixels of the 256 indices of an 8-bit bitmap.
    const uint32_t* ColorLookup() const { return lookup_.get(); }

    // Loads a Windows BMP image (1, 8, 24 or 32 bits per pixel, uncompressed, rows bottom-up or
    // top-down) from the stream's position. 8-bit images keep their indices and colour table,
    // 24- and 32-bit ones become 32-bit, 1-bit ones stay 1-bit.
    void LoadFromStream(TStream& stream);
    // The same from a whole image in memory; 1- and 8-bit rows are taken over where they stand,
    // without a copy.
    void LoadFromBmp(TBmpBlock image);
    // A 1-bit bitmap from packed rows of rowBytes bytes each, top row first.
    static std::unique_ptr<TBitmap> CreateMonochrome(int width, int height, const uint8_t* bits, int rowBytes);

    // Exchanges the pixels with those of other, a bitmap of the same size and format (palettes
    // stay); false, and nothing changed, when they differ. No pixel moves.
    bool SwapPixels(TBitmap& other);

    // The bitmap's own canvas (memory surface). A bitmap that is not 32-bit becomes 32-bit
    // first: drawing always works on colours.
    TCanvas& Canvas();
    bool HasCanvas() const { return canvas_ != nullptr; }

    // Runs after every change of the pixels through the bitmap's canvas or a load.
    std::function<void(TBitmap& sender)> OnChange;
    void Changed();

private:
    using Block = std::unique_ptr<uint8_t[], TBmpBlock::FreeDeleter>;
    void Allocate(int width, int height, TPixelFormat format, bool zeroed);
    // Takes over storage, size, format, palette and lookup of another bitmap.
    void TakeOver(TBitmap& other);
    void RebuildLookup();

    int width_ = 0;
    int height_ = 0;
    int rowBytes_ = 0;
    TPixelFormat format_ = TPixelFormat::pf32bit;
    Block bits_;
    uint8_t* top_ = nullptr;  // row 0
    ptrdiff_t step_ = 0;      // from one row to the next: negative for rows stored bottom-up
    TPaletteHandle palette_;
    std::unique_ptr<uint32_t[]> lookup_;  // 8-bit only
    std::unique_ptr<TCanvas> canvas_;
};

}  // namespace tbx
