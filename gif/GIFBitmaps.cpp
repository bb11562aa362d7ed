// Frame bitmaps, transparency masks and palettes, the picture's palette, the device-independent
// bitmap writer and the ditherer.

#include "gif/GIFBitmaps.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/Threads.h"

namespace tbx {

namespace {

void ReportRendering(TGIFImage* image, TPersistent* sender, TProgressStage stage, int percent, bool redraw) {
    if (image) image->ReportProgress(sender, stage, percent, redraw, {}, msg::Rendering);
}

// Sets the mask bit of every pixel of the row whose index is t; says whether any was set.
bool MarkTransparent(const uint8_t* pixels, int width, uint8_t t, uint8_t* maskRow) {
    uint8_t any = 0;
    const int whole = width / 8;
    for (int i = 0; i < whole; ++i) {
        const uint8_t* p = pixels + 8 * i;
        const uint8_t bits = static_cast<uint8_t>(((p[0] == t) << 7) | ((p[1] == t) << 6) | ((p[2] == t) << 5) |
                                                  ((p[3] == t) << 4) | ((p[4] == t) << 3) | ((p[5] == t) << 2) |
                                                  ((p[6] == t) << 1) | (p[7] == t));
        maskRow[i] = bits;
        any |= bits;
    }
    for (int x = whole * 8; x < width; ++x)
        if (pixels[x] == t) {
            maskRow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            any = 1;
        }
    return any != 0;
}

}  // namespace

// ---- helpers ----

int RowStride(int width, int bitsPerPixel, int alignmentBits) {
    const int64_t bits = int64_t(width) * bitsPerPixel + alignmentBits - 1;
    return static_cast<int>((bits - bits % alignmentBits) / 8);
}

TPaletteHandle ColorCubePalette() {
    auto pal = std::make_unique<TPalette>();
    pal->Entries.resize(216);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
                pal->Entries[static_cast<size_t>(36 * i + 6 * j + k)] = {
                    static_cast<uint8_t>(51 * i), static_cast<uint8_t>(51 * j), static_cast<uint8_t>(51 * k), 0};
    return pal;
}

void RaiseGdiError() {
    const int error = errno;
    std::string text = error ? SystemErrorText(error) : std::string();
    if (text.size() > 256) text.resize(256);
    throw EOutOfResources(text.empty() ? msg::OutOfResources : text);
}

// ---- colour cube ----

uint8_t CubeFillIndex(const TGIFColor& c) {
    // B div 51 + round(6 G / 51) + round(36 R / 51) + 1; the roundings never meet a half.
    const int index = c.Blue / 51 + (12 * c.Green + 51) / 102 + (72 * c.Red + 51) / 102 + 1;
    return static_cast<uint8_t>(index & 0xFF);
}

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width)
    : width_(width), current_(static_cast<size_t>(width + 2) * 3, 0), next_(static_cast<size_t>(width + 2) * 3, 0) {}

uint8_t TFloydSteinbergDitherer::ChooseIndex(int r, int g, int b) {
    int want[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        const int e = *ErrorAt(current_, column_, c);
        want[c] = std::clamp(want[c] + (e >= 0 ? (e + 8) >> 4 : -((-e + 8) >> 4)), 0, 255);
    }
    const uint8_t index = TNetscapeColorLookup::Lookup(want[0], want[1], want[2]);
    const int actual[3] = {51 * (index / 36), 51 * ((index / 6) % 6), 51 * (index % 6)};
    const int ahead = column_ + direction_, behind = column_ - direction_;
    for (int c = 0; c < 3; ++c) {
        const int error = want[c] - actual[c];
        *ErrorAt(current_, ahead, c) += error * 7;
        *ErrorAt(next_, behind, c) += error * 3;
        *ErrorAt(next_, column_, c) += error * 5;
        *ErrorAt(next_, ahead, c) += error;
    }
    column_ += direction_;
    return index;
}

void TFloydSteinbergDitherer::NextLine() {
    std::swap(current_, next_);
    std::fill(next_.begin(), next_.end(), 0);
    direction_ = -direction_;
    column_ = direction_ > 0 ? 0 : width_ - 1;
}

// ---- TDIBWriter ----

TDIBWriter::TDIBWriter(TBitmap* target, int bitsPerPixel, int width, int height, const TPalette* palette)
    : TDIB(target, bitsPerPixel),
      InfoBlockSize(bitsPerPixel == 8 ? 1064 : 40),
      SourcePalette(palette),
      DibHeight(height),
      DibWidth(width) {
    if (bitsPerPixel != 8 && bitsPerPixel != 24) RaiseGifError(msg::UnsupportedPixelFormat);
    if (width == 0 || height == 0) RaiseGifError(msg::InvalidImageDimensions);
}

// The builds hand the bitmap over themselves when it is complete; a writer destroyed on a failed
// build only lets go of its blocks (the half-built bitmap is destroyed by the build anyway).
TDIBWriter::~TDIBWriter() { ReleaseDib(); }

void TDIBWriter::ReleaseDib() {
    ImageBlock.Data.reset();
    ImageBlock.Size = 0;
    InfoBlock = nullptr;
    PixelBlock = nullptr;
}

void TDIBWriter::EnsureDib() {
    if (!PixelBlock) AllocateDib();
}

void TDIBWriter::AllocateDib() {
    ReleaseDib();
    PixelBlockSize = int64_t(RowStride(DibWidth, DibFormat, 32)) * DibHeight;
    const size_t total = 14 + static_cast<size_t>(InfoBlockSize) + static_cast<size_t>(PixelBlockSize);
    // The rows are written in full by the builds; only the headers are cleared here.
    ImageBlock.Data.reset(static_cast<uint8_t*>(std::malloc(total)));
    if (!ImageBlock.Data) throw EOutOfMemory(msg::DibAllocationFailed);
    ImageBlock.Size = total;
    InfoBlock = ImageBlock.Data.get() + 14;
    PixelBlock = InfoBlock + InfoBlockSize;
    std::memset(ImageBlock.Data.get(), 0, 14 + static_cast<size_t>(InfoBlockSize));
    PutLE32(InfoBlock, 40);
    PutLE32(InfoBlock + 4, static_cast<uint32_t>(DibWidth));
    PutLE32(InfoBlock + 8, static_cast<uint32_t>(DibHeight));
    PutLE16(InfoBlock + 12, 1);
    PutLE16(InfoBlock + 14, static_cast<uint16_t>(DibFormat));
    if (DibFormat == 8) {
        const int n = SourcePalette ? static_cast<int>(std::min<size_t>(256, SourcePalette->Entries.size())) : 0;
        for (int i = 0; i < n; ++i) {
            const TPaletteEntry& e = SourcePalette->Entries[static_cast<size_t>(i)];
            uint8_t* q = InfoBlock + 40 + 4 * i;
            q[0] = e.Blue;
            q[1] = e.Green;
            q[2] = e.Red;
        }
        PutLE32(InfoBlock + 32, 256);
        PutLE32(InfoBlock + 36, static_cast<uint32_t>(n));
    }
}

uint8_t* TDIBWriter::RowAddress(int row) {
    EnsureDib();
    if (!PixelBlock) RaiseGifError(msg::NoDib);
    if (row < 0 || row >= DibHeight) throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    const int64_t stride = RowStride(DibWidth, DibFormat, 32);
    return PixelBlock + (DibHeight - 1 - row) * stride;
}

namespace {

// "BM", the size of the whole image, and where its pixel rows begin.
void FillFileHeader(TBmpBlock& image, int infoBlockSize) {
    uint8_t* fileHeader = image.Data.get();
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    PutLE32(fileHeader + 2, static_cast<uint32_t>(image.Size));
    PutLE32(fileHeader + 10, static_cast<uint32_t>(14 + infoBlockSize));
}

}  // namespace

void TDIBWriter::WriteImage(TStream& stream) {
    EnsureDib();
    FillFileHeader(ImageBlock, InfoBlockSize);
    stream.WriteBuffer(ImageBlock.Data.get(), static_cast<int64_t>(ImageBlock.Size));
}

void TDIBWriter::HandOverToBitmap() {
    if (!PixelBlock) return;
    FillFileHeader(ImageBlock, InfoBlockSize);
    InfoBlock = nullptr;
    PixelBlock = nullptr;
    TargetBitmap->LoadFromBmp(std::move(ImageBlock));
    ImageBlock.Size = 0;
}

// ---- frames ----

namespace {

// Frames are always made for a picture; one without is guarded on its own.
std::recursive_mutex gOrphanRenderLock;
uint64_t gOrphanBitmapGeneration = 0, gOrphanMaskGeneration = 0;

}  // namespace

std::recursive_mutex& TGIFFrameBitmaps::RenderMutex() const {
    return frame_.OwnerImage ? frame_.OwnerImage->Render.RenderLock : gOrphanRenderLock;
}

uint64_t& TGIFFrameBitmaps::BitmapGeneration() const {
    return frame_.OwnerImage ? frame_.OwnerImage->Render.BitmapGeneration : gOrphanBitmapGeneration;
}

uint64_t& TGIFFrameBitmaps::MaskGeneration() const {
    return frame_.OwnerImage ? frame_.OwnerImage->Render.MaskGeneration : gOrphanMaskGeneration;
}

uint64_t TGIFFrameBitmaps::BitmapDrops() const {
    std::lock_guard<std::recursive_mutex> guard(RenderMutex());
    return BitmapGeneration();
}

TBitmap* TGIFFrameBitmaps::CurrentFrameBitmap() const {
    std::lock_guard<std::recursive_mutex> guard(RenderMutex());
    return FrameBitmap.get();
}

void TGIFFrameBitmaps::DropFrameBitmap() {
    std::unique_ptr<TBitmap> dropped;
    std::lock_guard<std::recursive_mutex> guard(RenderMutex());
    dropped = std::move(FrameBitmap);
    ++BitmapGeneration();
}

void TGIFFrameBitmaps::DropMask() {
    std::lock_guard<std::recursive_mutex> guard(RenderMutex());
    MaskHandle.reset();
    MaskPending = true;
    ++MaskGeneration();
}

void TGIFFrameBitmaps::DropFrameBitmapAndMask() {
    std::unique_ptr<TBitmap> dropped, droppedMask;
    std::lock_guard<std::recursive_mutex> guard(RenderMutex());
    dropped = std::move(FrameBitmap);
    ++BitmapGeneration();
    droppedMask = std::move(MaskHandle);
    MaskPending = true;
    ++MaskGeneration();
}

const TPalette* TGIFFrameBitmaps::FramePalette() {
    std::lock_guard<std::recursive_mutex> guard(RenderMutex());
    TGIFImage* const image = frame_.OwnerImage;
    if (FrameBitmap && FrameBitmap->Palette()) return FrameBitmap->Palette();
    if (PaletteHandle) return PaletteHandle.get();
    if (image && image->ShouldDither()) {
        PaletteHandle = ColorCubePalette();
        return PaletteHandle.get();
    }
    if (frame_.ColorTable->EntryCount > 0) {
        PaletteHandle = frame_.ColorTable->MakeGdiPalette();
        return PaletteHandle.get();
    }
    return image ? image->QueryPalette() : nullptr;
}

void TGIFFrameBitmaps::ReplaceFramePalette(TPaletteHandle palette) {
    std::lock_guard<std::recursive_mutex> guard(RenderMutex());
    if (palette.get() == PaletteHandle.get()) return;
    PaletteHandle = std::move(palette);
    ++BitmapGeneration();  // a bitmap being built has the old colours
    if (FrameBitmap && FrameBitmap->Palette() != PaletteHandle.get()) {
        DropFrameBitmap();
        if (TGIFImage* image = frame_.OwnerImage) {
            image->PaletteChanged = true;
            image->NotifyChanged(&frame_);
        }
    }
}

// A build takes what it needs of the caches under the render lock (the palette, the mask
// decision, the colours), converts the pixels without the lock, and takes the lock again to put
// the result in place. So a painter thread building the next frame never holds up the main
// thread drawing the current one. A drop of the bitmap or the mask while the conversion ran (only
// the main thread drops) makes the result stale: it is then thrown away.
struct TGIFFrameBitmaps::BuildPlan {
    bool dither = false;
    TPalette palette;  // the writer's colour table
    bool buildMask = false;
    uint8_t transparent = 0;
    std::vector<TGIFColor> colors;  // dithered builds: the frame's effective colours
    uint64_t bitmapGeneration = 0, maskGeneration = 0;
};

TBitmap* TGIFFrameBitmaps::EnsureFrameBitmap() {
    std::recursive_mutex& lock = RenderMutex();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (FrameBitmap || frame_.IsEmpty()) return FrameBitmap.get();
    }
    TGIFImage* image = frame_.OwnerImage;
    // The picture's listeners belong to the main thread: a build on a painter thread reports no
    // progress, and leaves the change notice of a palette change to the main thread, which gave
    // one when it dropped the bitmap.
    TGIFImage* listener = IsMainThread() ? image : nullptr;
    auto paletteChanged = [&] {
        std::lock_guard<std::recursive_mutex> guard(lock);
        return listener && listener->PaletteChanged;
    };
    BuildPlan plan;
    bool planned = false;
    try {
        ReportRendering(listener, &frame_, TProgressStage::psStarting, 0, false);
        try {
            {
                std::lock_guard<std::recursive_mutex> guard(lock);
                if (!FrameBitmap) {
                    plan.dither = image && image->ShouldDither();
                    if (const TPalette* palette = FramePalette()) plan.palette = *palette;
                    if (plan.dither) {
                        const TGIFColorMap* table = frame_.EffectiveColorTable();
                        plan.colors.assign(table->Entries(), table->Entries() + table->EntryCount);
                    }
                    // The mask decision; a frame whose graphic control is gone has no
                    // transparent index to mask. MaskPending is cleared when the result is put
                    // in place (or the build fails), so a build running meanwhile elsewhere
                    // makes its own mask rather than none.
                    plan.buildMask = MaskPending && frame_.HasTransparency && frame_.GraphicControl;
                    plan.transparent = plan.buildMask ? frame_.GraphicControl->TransparentColorIndex() : 0;
                    plan.bitmapGeneration = BitmapGeneration();
                    plan.maskGeneration = MaskGeneration();
                    planned = true;
                }
            }
            if (planned) {
                std::unique_ptr<TBitmap> mask;
                std::unique_ptr<TBitmap> bitmap = BuildBitmap(plan, listener, mask);
                std::lock_guard<std::recursive_mutex> guard(lock);
                if (!FrameBitmap && BitmapGeneration() == plan.bitmapGeneration) {
                    FrameBitmap = std::move(bitmap);
                    FrameBitmapDithered = plan.dither;
                }
                if (MaskGeneration() == plan.maskGeneration && MaskPending) {
                    MaskPending = false;
                    if (plan.buildMask) MaskHandle = std::move(mask);
                }
            }
        } catch (...) {
            if (planned) {
                std::lock_guard<std::recursive_mutex> guard(lock);
                if (MaskGeneration() == plan.maskGeneration) MaskPending = false;
            }
            const bool changed = paletteChanged();
            ReportRendering(listener, &frame_, TProgressStage::psEnding, 0, changed);
            if (changed) listener->NotifyChanged(&frame_);
            throw;
        }
        const bool changed = paletteChanged();
        ReportRendering(listener, &frame_, TProgressStage::psEnding, 100, changed);
        if (changed) listener->NotifyChanged(&frame_);
    } catch (const EAbort&) {
        // A silent abort leaves the frame without a bitmap. Only listeners on the main thread
        // raise it, and only the main thread drops.
        DropFrameBitmap();
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    return FrameBitmap.get();
}

bool TGIFFrameBitmaps::MaskAvailable() {
    // The lock is not held while the bitmap is built: a build may call listeners.
    bool pending;
    {
        std::lock_guard<std::recursive_mutex> guard(RenderMutex());
        pending = MaskPending && frame_.HasTransparency;
        if (pending) DropFrameBitmap();
    }
    if (pending) EnsureFrameBitmap();
    std::lock_guard<std::recursive_mutex> guard(RenderMutex());
    return MaskHandle != nullptr;
}

// Both builds share the BMP image, the cleared row padding, progress every 32 rows and a mask
// made only when some pixel is transparent; they differ in how a row's indices are chosen.
std::unique_ptr<TBitmap> TGIFFrameBitmaps::BuildBitmap(const BuildPlan& plan, TGIFImage* listener,
                                                       std::unique_ptr<TBitmap>& mask) {
    auto bitmap = std::make_unique<TBitmap>();
    const int width = frame_.FrameWidth(), height = frame_.FrameHeight();
    // Held for the build: pixels on demand stay while the build reads them, whatever the frame
    // cache drops meanwhile.
    const TPixelBuffer pixels = frame_.PixelData.Hold();
    TDIBWriter writer(bitmap.get(), 8, width, height, &plan.palette);
    std::optional<TFloydSteinbergDitherer> ditherer;
    if (plan.dither) ditherer.emplace(width);
    // Indices without a table entry are dithered as black, the colour the plain build shows.
    auto colorOf = [&](int index) { return static_cast<size_t>(index) < plan.colors.size() ? plan.colors[static_cast<size_t>(index)] : TGIFColor {}; };
    const uint8_t fill = plan.dither && plan.buildMask ? CubeFillIndex(colorOf(plan.transparent)) : 0;
    const int maskRowBytes = MaskRowBytes(width);
    const int stride = RowStride(width, 8, 32);
    std::vector<uint8_t> maskBits;
    if (plan.buildMask) maskBits.assign(static_cast<size_t>(maskRowBytes) * static_cast<size_t>(height), 0);
    bool anyTransparent = false;
    for (int y = 0; y < height; ++y) {
        if (y % 32 == 0) ReportRendering(listener, &frame_, TProgressStage::psRunning, MulDiv(y, 100, height), false);
        const uint8_t* source = pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* row = writer.RowAddress(y);
        uint8_t* maskRow = plan.buildMask ? &maskBits[static_cast<size_t>(y) * static_cast<size_t>(maskRowBytes)] : nullptr;
        std::memset(row + width, 0, static_cast<size_t>(stride - width));
        if (!ditherer) {
            std::memcpy(row, source, static_cast<size_t>(width));
            if (maskRow && MarkTransparent(source, width, plan.transparent, maskRow)) anyTransparent = true;
            continue;
        }
        if (maskRow) std::memset(row, fill, static_cast<size_t>(width));
        for (int x = ditherer->Column(); x >= 0 && x < width; x = ditherer->Column()) {
            const uint8_t index = source[x];
            if (maskRow && index == plan.transparent) {
                maskRow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                anyTransparent = true;
                ditherer->Skip();
            } else {
                const TGIFColor c = colorOf(index);
                row[x] = ditherer->ChooseIndex(c.Red, c.Green, c.Blue);
            }
        }
        ditherer->NextLine();
    }
    if (anyTransparent) mask = TBitmap::CreateMonochrome(width, height, maskBits.data(), maskRowBytes);
    writer.HandOverToBitmap();
    return bitmap;
}

// ---- the picture ----

bool TGIFRenderCaches::ShouldDither() const {
    std::lock_guard<std::recursive_mutex> guard(RenderLock);
    const uint16_t options = image_.PaintOptions;
    if (!(options & PaintDither)) return false;
    if (!(options & PaintDitherIfPalette)) return true;
    return AutoDitherActive;
}

const TPalette* TGIFRenderCaches::QueryPalette() {
    std::lock_guard<std::recursive_mutex> guard(RenderLock);
    // Entered again only when the first frame has no table either and asks the picture back.
    if (BuildingPalette) RaiseGifError(msg::NoColorTable);
    BuildingPalette = true;
    ScopeExit done([this] { BuildingPalette = false; });
    if (PaletteHandle) return PaletteHandle.get();
    if (ShouldDither()) {
        PaletteHandle = ColorCubePalette();
        return PaletteHandle.get();
    }
    if (image_.Header->ColorTable->EntryCount > 0) {
        PaletteHandle = image_.Header->ColorTable->MakeGdiPalette();
        return PaletteHandle.get();
    }
    if (image_.Frames->Count() > 0) return image_.Frames->Item(0)->FramePalette();
    return nullptr;
}

bool TGIFRenderCaches::ReplacePalette(TPaletteHandle palette) {
    std::lock_guard<std::recursive_mutex> guard(RenderLock);
    if (palette.get() == PaletteHandle.get()) return false;
    PaletteHandle = std::move(palette);
    ++BitmapGeneration;  // frame bitmaps being built may have taken the picture's old colours
    return true;
}

void TGIFRenderCaches::DropFrameCaches() {
    for (int i = 0; i < image_.Frames->Count(); ++i) {
        TGIFSubImage* frame = image_.Frames->Item(i);
        frame->DropFrameBitmap();
        frame->ReplaceFramePalette(nullptr);
    }
}

}  // namespace tbx
