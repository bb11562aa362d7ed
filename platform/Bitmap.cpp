#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace tbx {

namespace {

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

uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

TBitmap::TBitmap(int width, int height, TPixelFormat format) {
    format_ = format;
    SetSize(width, height);
}

TBitmap::~TBitmap() = default;

void TBitmap::Allocate(int width, int height, TPixelFormat format, bool zeroed) {
    if (width < 0 || height < 0) throw EInvalidGraphicOperation("Invalid bitmap size");
    const int rowBytes = PaddedRowBytes(width, BitsOf(format));
    const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    std::unique_ptr<uint8_t[], FreeDeleter> bits;
    if (size > 0) {
        void* p = zeroed ? std::calloc(size, 1) : std::malloc(size);
        if (!p) throw EOutOfMemory("Out of memory for a " + std::to_string(width) + " x " + std::to_string(height) + " bitmap");
        bits.reset(static_cast<uint8_t*>(p));
    }
    bits_ = std::move(bits);
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    format_ = format;
    if (format_ == TPixelFormat::pf8bit)
        RebuildLookup();
    else
        lookup_.reset();
}

void TBitmap::SetSize(int width, int height) { Allocate(width, height, format_, true); }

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
            for (int x = 0; x < width_; ++x) d[x] = Bit(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    bits_ = std::move(wide.bits_);
    rowBytes_ = wide.rowBytes_;
    format_ = TPixelFormat::pf32bit;
    lookup_.reset();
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
    if (&source == this) return;
    Allocate(source.width_, source.height_, source.format_, false);
    if (bits_) std::memcpy(bits_.get(), source.bits_.get(), static_cast<size_t>(rowBytes_) * static_cast<size_t>(height_));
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
    const int n = std::min(rowBytes, mask->rowBytes_);
    for (int y = 0; y < height; ++y) std::memcpy(mask->Row(y), bits + static_cast<size_t>(y) * static_cast<size_t>(rowBytes), static_cast<size_t>(n));
    return mask;
}

void TBitmap::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t head[54];
    if (stream.Read(head, sizeof head) != static_cast<int64_t>(sizeof head)) RaiseInvalidBitmap();
    if (head[0] != 'B' || head[1] != 'M') RaiseInvalidBitmap();
    const uint32_t pixelOffset = LE32(head + 10);
    const uint32_t infoSize = LE32(head + 14);
    const auto width = static_cast<int32_t>(LE32(head + 18));
    const auto rawHeight = static_cast<int32_t>(LE32(head + 22));
    const uint16_t planes = LE16(head + 26);
    const uint16_t bits = LE16(head + 28);
    const uint32_t compression = LE32(head + 30);
    uint32_t colorsUsed = LE32(head + 46);
    if (infoSize < 40 || planes != 1 || compression != 0) RaiseInvalidBitmap();
    if (bits != 1 && bits != 8 && bits != 24 && bits != 32) RaiseInvalidBitmap();
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > 0xFFFF * 16) RaiseInvalidBitmap();
    const bool bottomUp = rawHeight > 0;
    const int height = bottomUp ? rawHeight : -rawHeight;
    if (height > 0xFFFF * 16) RaiseInvalidBitmap();

    TPaletteHandle palette;
    if (bits <= 8) {
        const uint32_t maxColors = 1u << bits;
        if (colorsUsed == 0 || colorsUsed > maxColors) colorsUsed = maxColors;
        stream.SetPosition(start + 14 + infoSize);
        std::vector<uint8_t> table(static_cast<size_t>(colorsUsed) * 4);
        if (stream.Read(table.data(), static_cast<int64_t>(table.size())) != static_cast<int64_t>(table.size()))
            RaiseInvalidBitmap();
        palette = std::make_unique<TPalette>();
        palette->Entries.resize(colorsUsed);
        for (uint32_t i = 0; i < colorsUsed; ++i)
            palette->Entries[i] = {table[i * 4 + 2], table[i * 4 + 1], table[i * 4], 0};
    }

    const TPixelFormat format = bits == 8 ? TPixelFormat::pf8bit : bits == 1 ? TPixelFormat::pf1bit : TPixelFormat::pf32bit;
    TBitmap loaded;
    loaded.palette_ = std::move(palette);
    loaded.Allocate(width, height, format, false);
    const int fileRowBytes = PaddedRowBytes(width, bits);
    stream.SetPosition(start + pixelOffset);
    std::vector<uint8_t> packed;
    if (bits == 24 || bits == 32) packed.resize(static_cast<size_t>(fileRowBytes));
    for (int i = 0; i < height; ++i) {
        const int y = bottomUp ? height - 1 - i : i;
        if (bits == 8 || bits == 1) {
            if (stream.Read(loaded.Row(y), fileRowBytes) != fileRowBytes) RaiseInvalidBitmap();
            continue;
        }
        if (stream.Read(packed.data(), fileRowBytes) != fileRowBytes) RaiseInvalidBitmap();
        uint32_t* d = loaded.Row32(y);
        const int step = bits / 8;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = packed.data() + static_cast<size_t>(x) * static_cast<size_t>(step);
            d[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
    }
    bits_ = std::move(loaded.bits_);
    width_ = loaded.width_;
    height_ = loaded.height_;
    rowBytes_ = loaded.rowBytes_;
    format_ = loaded.format_;
    palette_ = std::move(loaded.palette_);
    lookup_ = std::move(loaded.lookup_);
    Changed();
}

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
