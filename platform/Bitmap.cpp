/*
 * Bitmap storage is one malloc block reached through a pointer to row 0 and a signed row step, so
 * bottom-up BMP rows can be used where they lie. Both loaders parse the BMP headers into a layout,
 * fill a temporary bitmap and move it into this one with TakeOver, so a failed load leaves the
 * bitmap as it was. An 8-bit bitmap keeps a 256-entry table of 32-bit pixels, rebuilt from the
 * palette whenever the storage or palette is replaced. Asking for the canvas forces 32-bit format.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace tbx {

namespace {

// The return after the switch covers values outside the three enumerators.
int BitsOf(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf8bit: return 8;
        case TPixelFormat::pf32bit: return 32;
    }
    return 32;
}

// Rows padded to whole 32-bit words, as device-independent bitmaps have them.
int PaddedRowBytes(int width, int bits) { return static_cast<int>((int64_t(width) * bits + 31) / 32 * 4); }

[[noreturn]] void RaiseInvalidBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

// The top byte is widened to uint32_t first, so shifting it by 24 cannot overflow a signed int.
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// What the file header and info header of a BMP image say.
struct BmpLayout {
    // Offset of the pixel rows from the start of the file header.
    uint32_t pixelOffset;
    uint32_t infoSize;
    int width;
    int height;
    bool bottomUp;
    int bits;
    uint32_t colors;  // entries of the colour table (bits <= 8)
    // Bytes per row in the file, padded to whole 32-bit words.
    int fileRowBytes;
};

// Reads the 14-byte file header and the start of the info header, so head must hold at least 54
// bytes; width sits at offset 18, signed height at 22, colours used at 46.
BmpLayout ParseBmpHead(const uint8_t* head) {
    BmpLayout l {};
    if (head[0] != 'B' || head[1] != 'M') RaiseInvalidBitmap();
    l.pixelOffset = LE32(head + 10);
    l.infoSize = LE32(head + 14);
    const auto width = static_cast<int32_t>(LE32(head + 18));
    const auto rawHeight = static_cast<int32_t>(LE32(head + 22));
    const uint16_t planes = LE16(head + 26);
    l.bits = LE16(head + 28);
    const uint32_t compression = LE32(head + 30);
    l.colors = LE32(head + 46);
    if (l.infoSize < 40 || planes != 1 || compression != 0) RaiseInvalidBitmap();
    if (l.bits != 1 && l.bits != 8 && l.bits != 24 && l.bits != 32) RaiseInvalidBitmap();
    // Sizes past what a GIF frame can have are damage.
    if (width <= 0 || width > 0xFFFF || rawHeight == 0 || rawHeight < -0xFFFF || rawHeight > 0xFFFF) RaiseInvalidBitmap();
    l.width = width;
    // A positive height means rows are stored bottom-up; a negative one means top-down, and its
    // magnitude is the height.
    l.bottomUp = rawHeight > 0;
    l.height = l.bottomUp ? rawHeight : -rawHeight;
    if (l.bits <= 8) {
        const uint32_t maxColors = 1u << l.bits;
        // Zero, or more than the bits allow, means a full table: an 8-bit file giving 0 gets 256
        // entries.
        if (l.colors == 0 || l.colors > maxColors) l.colors = maxColors;
    } else {
        l.colors = 0;
    }
    l.fileRowBytes = PaddedRowBytes(l.width, l.bits);
    return l;
}

// File entries are four bytes, blue, green, red, reserved; table must hold colors * 4 bytes.
TPaletteHandle PaletteFromTable(const uint8_t* table, uint32_t colors) {
    auto palette = std::make_unique<TPalette>();
    palette->Entries.resize(colors);
    for (uint32_t i = 0; i < colors; ++i) palette->Entries[i] = {table[i * 4 + 2], table[i * 4 + 1], table[i * 4], 0};
    return palette;
}

// One row of a 24- or 32-bit file as 32-bit pixels.
void WidenRow(const uint8_t* packed, int width, int bits, uint32_t* d) {
    // Pixels are 3 or 4 bytes, blue first; a 32-bit file's fourth byte is ignored and alpha is
    // always 0xFF.
    const int step = bits / 8;
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = packed + static_cast<size_t>(x) * static_cast<size_t>(step);
        d[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
}

TPixelFormat FormatOf(int bits) {
    return bits == 8 ? TPixelFormat::pf8bit : bits == 1 ? TPixelFormat::pf1bit : TPixelFormat::pf32bit;
}

}  // namespace

// The format is set first because SetSize allocates in the current format.
TBitmap::TBitmap(int width, int height, TPixelFormat format) {
    format_ = format;
    SetSize(width, height);
}

TBitmap::~TBitmap() = default;

void TBitmap::Allocate(int width, int height, TPixelFormat format, bool zeroed) {
    if (width < 0 || height < 0) throw EInvalidGraphicOperation("Invalid bitmap size");
    // Rows are padded to whole words: width 10 at 1 bit gives 4 bytes, width 3 at 32 bits gives
    // 12.
    const int rowBytes = PaddedRowBytes(width, BitsOf(format));
    const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    Block bits;
    // A zero size leaves the storage null; both checks throw before any member changes, so a
    // failure leaves the bitmap untouched.
    if (size > 0) {
        void* p = zeroed ? std::calloc(size, 1) : std::malloc(size);
        if (!p) throw EOutOfMemory("Out of memory for a " + std::to_string(width) + " x " + std::to_string(height) + " bitmap");
        bits.reset(static_cast<uint8_t*>(p));
    }
    bits_ = std::move(bits);
    top_ = bits_.get();
    step_ = rowBytes;
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    format_ = format;
    if (format_ == TPixelFormat::pf8bit)
        RebuildLookup();
    else
        lookup_.reset();
}

// Row step and row-0 pointer are taken along, so borrowed bottom-up storage keeps its orientation;
// canvas_ and OnChange stay as they are.
void TBitmap::TakeOver(TBitmap& other) {
    bits_ = std::move(other.bits_);
    top_ = other.top_;
    step_ = other.step_;
    width_ = other.width_;
    height_ = other.height_;
    rowBytes_ = other.rowBytes_;
    format_ = other.format_;
    palette_ = std::move(other.palette_);
    lookup_ = std::move(other.lookup_);
}

// Only storage, row-0 pointer and step are exchanged, so palettes and lookups stay with their
// bitmaps.
bool TBitmap::SwapPixels(TBitmap& other) {
    if (other.width_ != width_ || other.height_ != height_ || other.format_ != format_ || other.rowBytes_ != rowBytes_)
        return false;
    std::swap(bits_, other.bits_);
    std::swap(top_, other.top_);
    std::swap(step_, other.step_);
    return true;
}

void TBitmap::SetSize(int width, int height) { Allocate(width, height, format_, true); }

// Indices past the palette, or all of them without a palette, map to opaque black.
void TBitmap::RebuildLookup() {
    if (!lookup_) lookup_ = std::make_unique<uint32_t[]>(256);
    const size_t n = palette_ ? std::min<size_t>(256, palette_->Entries.size()) : 0;
    for (size_t i = 0; i < 256; ++i) {
        if (i < n) {
            const TPaletteEntry& e = palette_->Entries[i];
            lookup_[i] = 0xFF000000u | (uint32_t(e.Red) << 16) | (uint32_t(e.Green) << 8) | e.Blue;
        } else {
            lookup_[i] = 0xFF000000u;
        }
    }
}

void TBitmap::SetPalette(const TPalette* palette) {
    palette_ = palette ? std::make_unique<TPalette>(*palette) : nullptr;
    if (format_ == TPixelFormat::pf8bit) RebuildLookup();
}

// Only widening to 32 bits is done: a new bitmap is filled and taken over, keeping the palette.
void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == format_) return;
    if (format != TPixelFormat::pf32bit) throw EInvalidGraphicOperation("Unsupported pixel format change");
    TBitmap wide(width_, height_, TPixelFormat::pf32bit);
    for (int y = 0; y < height_; ++y) {
        uint32_t* d = wide.Row32(y);
        const uint8_t* s = Row(y);
        if (format_ == TPixelFormat::pf8bit) {
            const uint32_t* lut = lookup_.get();
            for (int x = 0; x < width_; ++x) d[x] = lut[s[x]];
        } else {
            // A set bit becomes white, a clear bit black.
            for (int x = 0; x < width_; ++x) d[x] = Bit(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    wide.palette_ = std::move(palette_);
    TakeOver(wide);
}

uint8_t* TBitmap::ScanLine(int y) {
    if (y < 0 || y >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
    return Row(y);
}

const uint8_t* TBitmap::ScanLine(int y) const {
    if (y < 0 || y >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
    return Row(y);
}

void TBitmap::Assign(const TBitmap& source) {
    // Without this guard Allocate would free the source's rows before they are copied.
    if (&source == this) return;
    Allocate(source.width_, source.height_, source.format_, false);
    for (int y = 0; y < height_; ++y) std::memcpy(Row(y), source.Row(y), static_cast<size_t>(rowBytes_));
    // The palette is set after Allocate so the lookup is rebuilt from the copied palette.
    SetPalette(source.palette_.get());
    Changed();
}

void TBitmap::CopyFrom(TPersistent* source) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        Assign(*bitmap);
        return;
    }
    TPersistent::CopyFrom(source);
}

std::unique_ptr<TBitmap> TBitmap::CreateMonochrome(int width, int height, const uint8_t* bits, int rowBytes) {
    auto mask = std::make_unique<TBitmap>(width, height, TPixelFormat::pf1bit);
    // Copies the shorter of the two row lengths; bytes past a short source row stay zero.
    const int n = std::min(rowBytes, mask->rowBytes_);
    for (int y = 0; y < height; ++y) std::memcpy(mask->Row(y), bits + static_cast<size_t>(y) * static_cast<size_t>(rowBytes), static_cast<size_t>(n));
    return mask;
}

void TBitmap::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t head[54];
    if (stream.Read(head, sizeof head) != static_cast<int64_t>(sizeof head)) RaiseInvalidBitmap();
    const BmpLayout l = ParseBmpHead(head);

    TBitmap loaded;
    if (l.bits <= 8) {
        std::vector<uint8_t> table(static_cast<size_t>(l.colors) * 4);
        // The colour table follows the info header; every position is relative to where the stream
        // stood.
        stream.SetPosition(start + 14 + l.infoSize);
        if (stream.Read(table.data(), static_cast<int64_t>(table.size())) != static_cast<int64_t>(table.size())) RaiseInvalidBitmap();
        // Set before Allocate, so the lookup built there already uses this palette.
        loaded.palette_ = PaletteFromTable(table.data(), l.colors);
    }
    loaded.Allocate(l.width, l.height, FormatOf(l.bits), false);
    stream.SetPosition(start + l.pixelOffset);
    std::vector<uint8_t> packed;
    if (l.bits > 8) packed.resize(static_cast<size_t>(l.fileRowBytes));
    for (int i = 0; i < l.height; ++i) {
        const int y = l.bottomUp ? l.height - 1 - i : i;
        if (l.bits <= 8) {
            // File rows and storage rows share the same padding, so 1- and 8-bit rows are read
            // straight in; y flips bottom-up files.
            if (stream.Read(loaded.Row(y), l.fileRowBytes) != l.fileRowBytes) RaiseInvalidBitmap();
            continue;
        }
        if (stream.Read(packed.data(), l.fileRowBytes) != l.fileRowBytes) RaiseInvalidBitmap();
        WidenRow(packed.data(), l.width, l.bits, loaded.Row32(y));
    }
    TakeOver(loaded);
    Changed();
}

void TBitmap::LoadFromBmp(TBmpBlock image) {
    if (!image.Data || image.Size < 54) RaiseInvalidBitmap();
    const uint8_t* data = image.Data.get();
    const BmpLayout l = ParseBmpHead(data);
    // Sizes are computed in size_t so large headers cannot overflow int.
    const size_t tableEnd = 14 + size_t(l.infoSize) + size_t(l.colors) * 4;
    const size_t rowsSize = size_t(l.fileRowBytes) * size_t(l.height);
    // pixelOffset is checked against Size before the subtraction, so the unsigned difference
    // cannot wrap.
    if (tableEnd > image.Size || l.pixelOffset < tableEnd || l.pixelOffset > image.Size || image.Size - l.pixelOffset < rowsSize)
        RaiseInvalidBitmap();

    TBitmap loaded;
    if (l.bits <= 8) loaded.palette_ = PaletteFromTable(data + 14 + l.infoSize, l.colors);
    if (l.bits <= 8) {
        // The rows stay where they are: the block becomes the bitmap's storage.
        loaded.width_ = l.width;
        loaded.height_ = l.height;
        loaded.rowBytes_ = l.fileRowBytes;
        loaded.format_ = FormatOf(l.bits);
        uint8_t* rows = image.Data.get() + l.pixelOffset;
        loaded.step_ = l.bottomUp ? -static_cast<ptrdiff_t>(l.fileRowBytes) : l.fileRowBytes;
        // For bottom-up rows, row 0 is the last file row and the step is negative: height 3 with
        // 4-byte rows gives top_ = rows + 8, step -4, Row(2) = rows.
        loaded.top_ = l.bottomUp ? rows + static_cast<ptrdiff_t>(l.height - 1) * l.fileRowBytes : rows;
        // The block moves only after rows was taken from it; it then frees with the bitmap.
        loaded.bits_ = std::move(image.Data);
        if (loaded.format_ == TPixelFormat::pf8bit) loaded.RebuildLookup();
    } else {
        loaded.Allocate(l.width, l.height, TPixelFormat::pf32bit, false);
        for (int i = 0; i < l.height; ++i)
            WidenRow(data + l.pixelOffset + size_t(i) * size_t(l.fileRowBytes), l.width, l.bits,
                     loaded.Row32(l.bottomUp ? l.height - 1 - i : i));
    }
    TakeOver(loaded);
    Changed();
}

// The canvas is made once; its changes are forwarded to Changed.
TCanvas& TBitmap::Canvas() {
    if (format_ != TPixelFormat::pf32bit) SetPixelFormat(TPixelFormat::pf32bit);
    if (!canvas_) {
        canvas_ = std::make_unique<TCanvas>(*this);
        canvas_->OnChange = [this] { Changed(); };
    }
    return *canvas_;
}

void TBitmap::Changed() {
    if (OnChange) OnChange(*this);
}

}  // namespace tbx
