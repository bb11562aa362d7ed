// The GIF object model: the header, frames, the trailer and the picture; creation, clearing,
// destruction, frame geometry, copies and warnings. Each reading operation is the reader's
// (gif/GIFReader.cpp), each saving operation the writer's, reached through the engine's table.

#include "gif/GIFImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gif/GIFExtensions.h"
#include "gif/GIFReader.h"
#include "gif/GIFSubBlocks.h"
#include "gif/LZWDecoder.h"

namespace tbx {

namespace {

std::unique_ptr<TGraphic> CreateGIFImage() { return std::make_unique<TGIFImage>(); }

}  // namespace

// Class reference for the graphic registry: name and a factory making an empty TGIFImage.
const TGraphicClass TGIFImage::GraphicClass = {"TGIFImage", &CreateGIFImage};

// ---- TGIFHeader ----

TGIFHeader::TGIFHeader(TGIFImage* owner) : TGIFItem(owner) {
    // The table is made before Clear runs, because Clear reaches through it.
    ColorTable = std::make_unique<TGIFGlobalColorMap>(this);
    Clear();
}

TGIFHeader::~TGIFHeader() { ColorTable.reset(); }

void TGIFHeader::Clear() {
    ColorTable->Clear();
    ScreenDescriptor.fill(0);
}

// Version 2 (GIF89a) only when the global table is sorted or a pixel aspect ratio is set;
// otherwise 1 (GIF87a).
uint8_t TGIFHeader::FormatVersion() const { return (ColorTable->Sorted || PixelAspectRatio() != 0) ? 2 : 1; }

// Packs the screen descriptor's flags from the table and the picture. Example: 256 entries,
// unsorted, resolution 7, 8 index bits gives 0x80 | 0x70 | 0x07 = 0xF7.
void TGIFHeader::RecomputeScreenFlags() {
    int flags = 0;
    if (ColorTable->EntryCount > 0) flags |= 0x80;
    if (ColorTable->Sorted) flags |= 0x08;
    // With an owner the resolution and bit depth are the largest over header and frames; without
    // one, the header's own.
    const int resolution = OwnerImage ? OwnerImage->ColorResolution() : ColorResolution();
    const int bits = OwnerImage ? OwnerImage->IndexBits() : IndexBits();
    flags |= (resolution << 4) & 0x70;
    flags |= (bits - 1) & 0x07;
    SetScreenFlags(static_cast<uint8_t>(flags));
}

TColor TGIFHeader::BackgroundColor() { return ColorTable->ColorAt(BackgroundColorIndex()); }

void TGIFHeader::CopyFrom(TPersistent* source) {
    if (auto* src = dynamic_cast<TGIFHeader*>(source)) {
        if (src == this) return;
        ColorTable->CopyFrom(src->ColorTable.get());
        ScreenDescriptor = src->ScreenDescriptor;
    } else if (auto* table = dynamic_cast<TGIFColorMap*>(source)) {
        Clear();
        ColorTable->CopyFrom(table);
    } else {
        TGIFItem::CopyFrom(source);
    }
}

void TGIFHeader::LoadFromStream(TStream& stream) { ReadGIFHeader(*this, stream); }
// Saving is the writer's hook; RequireHook fails with "writer" when none is installed.
void TGIFHeader::SaveToStream(TStream& stream) { RequireHook(GIFEngineHooks().SaveHeader, "writer")(*this, stream); }

// ---- TGIFSubImage ----

TGIFSubImage::PixelBuffer TGIFSubImage::NewPixelBuffer(size_t size, bool zeroed) {
    // The pixels share one block with their reference count: one allocation a frame, and for
    // tiny frames one from the thread's cache of small blocks.
    try {
        // kPixelSlack bytes past the frame are allocated too; bad_alloc becomes EOutOfMemory with
        // the pixel count.
        return TPixelBuffer::Make(size + kPixelSlack, zeroed);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory for " + std::to_string(size) + " pixels");
    }
}

TGIFSubImage::TGIFSubImage(TGIFImage* owner) : TGIFItem(owner) { Descriptor[0] = kImageSeparator; }

TGIFSubImage::~TGIFSubImage() {
    // When every frame goes, the screen is reset after them: nothing to fit, drop or count, and
    // the picture's painters were stopped before.
    if (!OwnerImage || !OwnerImage->ClearingFrames()) {
        if (OwnerImage && OwnerImage->Frames) OwnerImage->Frames->Remove(this);
        Clear();
    }
    // Extensions reach into the frame as they go; the table's last change notice would only
    // let go of the frame's palette, which goes here.
    Extensions->Clear();
    ColorTable->OwnerFrame = nullptr;
    Bitmaps.PaletteHandle.reset();
}

void TGIFSubImage::Clear() {
    Extensions->Clear();
    ColorTable->Clear();
    FreePixels();
    // The sizes go to 0 as their setters take them there, the screen checked after each; the
    // caches are dropped once below rather than once more for each size.
    PutLE16(&Descriptor[7], 0);
    CheckScreenFits();
    PutLE16(&Descriptor[5], 0);
    CheckScreenFits();
    HasTransparency = false;
    GraphicControl = nullptr;
    Bitmaps.DropFrameBitmapAndMask();
}

// Empty unless pixels exist and the byte count, width and height are all nonzero; pixels on demand
// count as present.
bool TGIFSubImage::IsEmpty() const { return !(PixelData && PixelDataSize != 0 && FrameHeight() != 0 && FrameWidth() != 0); }

// The frame's own table, else the global one when it has entries; with neither, the frame's empty
// table.
TGIFColorMap* TGIFSubImage::EffectiveColorTable() {
    if (ColorTable->EntryCount > 0) return ColorTable.get();
    if (OwnerImage && OwnerImage->Header->ColorTable->EntryCount > 0) return OwnerImage->Header->ColorTable.get();
    return ColorTable.get();
}

TRect TGIFSubImage::BoundsRect() const {
    return {FrameLeft(), FrameTop(), FrameLeft() + FrameWidth(), FrameTop() + FrameHeight()};
}

void TGIFSubImage::AllocatePixels() {
    FreePixels();
    // Computed in 64 bits and checked by CheckPictureSize before allocating; a zero-area frame
    // gets no buffer and a size of 0.
    const uint64_t n = uint64_t(FrameWidth()) * FrameHeight();
    CheckPictureSize(FrameWidth(), FrameHeight());
    if (n > 0) PixelData = NewPixelBuffer(n, true);
    PixelDataSize = static_cast<uint32_t>(n);
}

void TGIFSubImage::EnsurePixels() {
    if (!PixelData) AllocatePixels();
    // A frame with a zero width or height fails here even after allocation.
    if (PixelDataSize == 0) RaiseGifError(msg::ImageEmpty);
}

void TGIFSubImage::FreePixels() {
    PixelData.reset();
    PixelDataSize = 0;
}

namespace {

uint8_t* PixelRow(TGIFSubImage& frame, int y) {
    // Out-of-range rows fail before any pixels are allocated.
    if (y < 0 || y > frame.FrameHeight() - 1) RaiseGifError(msg::InvalidPixelCoordinates);
    frame.EnsurePixels();
    return frame.PixelData.get() + static_cast<size_t>(y) * static_cast<size_t>(frame.FrameWidth());
}

}  // namespace

uint8_t TGIFSubImage::PixelAt(int x, int y) {
    if (x < 0 || x > FrameWidth() - 1) RaiseGifError(msg::InvalidPixelCoordinates);
    return PixelRow(*this, y)[x];
}

uint8_t* TGIFSubImage::RowAt(int y) {
    uint8_t* row = PixelRow(*this, y);
    // Copy on write: pixels on demand belong to the cache and shared buffers to copies, so the
    // frame first gets its own buffer and the row is recomputed into it.
    if (PixelData.OnDemand() || PixelData.use_count() > 1) {
        // Shared with a copy: this frame gets pixels of its own before anyone writes.
        PixelBuffer own = NewPixelBuffer(PixelDataSize, false);
        std::memcpy(own.get(), PixelData.Hold().get(), PixelDataSize);
        PixelData = std::move(own);
        row = PixelData.get() + static_cast<size_t>(y) * static_cast<size_t>(FrameWidth());
    }
    return row;
}

void TGIFSubImage::SetFrameLeft(int v) {
    PutLE16(&Descriptor[1], static_cast<uint16_t>(v));
    CheckScreenFits();
}

void TGIFSubImage::SetFrameTop(int v) {
    PutLE16(&Descriptor[3], static_cast<uint16_t>(v));
    CheckScreenFits();
}

void TGIFSubImage::SetFrameWidth(int v) {
    // Only a real change drops the bitmap and mask and reallocates (zeroed) pixels; the screen is
    // checked either way.
    if (v != FrameWidth()) {
        PutLE16(&Descriptor[5], static_cast<uint16_t>(v));
        DropFrameBitmap();
        DropMask();
        AllocatePixels();
    }
    CheckScreenFits();
}

void TGIFSubImage::SetFrameHeight(int v) {
    if (v != FrameHeight()) {
        PutLE16(&Descriptor[7], static_cast<uint16_t>(v));
        DropFrameBitmap();
        DropMask();
        AllocatePixels();
    }
    CheckScreenFits();
}

void TGIFSubImage::CheckScreenFits() {
    if (!OwnerImage) return;
    TGIFHeader& header = *OwnerImage->Header;
    bool warned = false;
    // The logical screen holds 16-bit sizes: a frame reaching further is clamped to 65535.
    const int right = FrameLeft() + FrameWidth();
    // A screen of width 0 grows silently; a set one that is too small warns. Example: left 100,
    // width 50, screen 120: right 150, warning, screen becomes 150.
    if (header.LogicalScreenWidth() < right) {
        if (header.LogicalScreenWidth() > 0) {
            ReportWarning(1, msg::WidthTooSmall);
            warned = true;
        }
        header.SetLogicalScreenWidth(static_cast<uint16_t>(std::min(right, 65535)));
    }
    const int bottom = FrameTop() + FrameHeight();
    if (header.LogicalScreenHeight() < bottom) {
        if (header.LogicalScreenHeight() > 0) {
            ReportWarning(1, msg::HeightTooSmall);
            warned = true;
        }
        header.SetLogicalScreenHeight(static_cast<uint16_t>(std::min(bottom, 65535)));
    }
    // One extra summary warning when either side had to grow.
    if (warned) ReportWarning(1, msg::ImageExceedsScreen);
}

// Any extension, or a sorted local table, needs GIF89a.
uint8_t TGIFSubImage::FormatVersion() const { return (ColorTable->Sorted || Extensions->Count() > 0) ? 2 : 1; }

void TGIFSubImage::CopyFrom(TPersistent* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    auto* src = dynamic_cast<TGIFSubImage*>(source);
    if (!src) {
        TGIFItem::CopyFrom(source);
        return;
    }
    Clear();
    // An empty source leaves this frame cleared.
    if (src->IsEmpty()) return;
    Descriptor = src->Descriptor;
    HasTransparency = src->HasTransparency;
    // Shares the source's pixels (or its on-demand entry); RowAt copies them before any write.
    PixelData = src->PixelData;
    PixelDataSize = src->PixelDataSize;
    ColorTable->CopyFrom(src->ColorTable.get());
    // Extensions are copied by writing the source's and reading them back with this frame as
    // owner.
    TMemoryStream extensions;
    src->Extensions->SaveToStream(extensions);
    extensions.SetPosition(0);
    Extensions->LoadFromStream(extensions, this);
    if (TBitmap* bitmap = src->CurrentFrameBitmap()) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(*bitmap);
        bool dithered;
        {
            // The source's lock is released before this frame's is taken, so the two are never
            // held together.
            std::lock_guard<std::recursive_mutex> guard(src->RenderMutex());
            dithered = src->Bitmaps.FrameBitmapDithered;
        }
        std::lock_guard<std::recursive_mutex> guard(RenderMutex());
        Bitmaps.FrameBitmap = std::move(copy);
        Bitmaps.FrameBitmapDithered = dithered;
    }
}

void TGIFSubImage::CopyTo(TPersistent* target) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(target)) {
        // A frame without a bitmap gives an empty target rather than leaving its old picture.
        if (TBitmap* own = EnsureFrameBitmap())
            bitmap->Assign(*own);
        else
            bitmap->SetSize(0, 0);
        return;
    }
    TGIFItem::CopyTo(target);
}

void TGIFSubImage::PrepareImageFlags() {
    if (ColorTable->EntryCount == 0) {
        // No local table: keeps only the interlace and reserved bits, clearing the table, sort and
        // size fields.
        SetImageFlags(ImageFlags() & 0x58);
    } else {
        uint8_t flags = 0x80;
        if (ColorTable->Sorted) flags |= 0x20;
        // The size field is taken from the table's ColorResolution, masked to three bits.
        flags |= static_cast<uint8_t>(ColorTable->ColorResolution() & 7);
        SetImageFlags(flags);
    }
}

void TGIFSubImage::LoadFromStream(TStream& stream) { ReadFrame(*this, stream); }
namespace {

void WarnOfFrame(void* frame, const char* message) { static_cast<TGIFSubImage*>(frame)->ReportWarning(1, message); }

}  // namespace

lzw::TFrameShape TGIFSubImage::DataShape() const {
    lzw::TFrameShape shape;
    shape.Width = ImageWidth();
    shape.Height = ImageHeight();
    shape.Interlaced = IsInterlaced();
    // Pixels the data do not reach take the transparent index when the frame is transparent under
    // a graphic control, else 0.
    shape.Fill = (HasTransparency && GraphicControl) ? GraphicControl->TransparentColorIndex() : 0;
    return shape;
}

void TGIFSubImage::DecodeImageData(TStream& stream) {
    const lzw::TFrameShape shape = DataShape();
    const uint64_t total = uint64_t(shape.Width) * uint64_t(shape.Height);
    // The buffer is replaced even when the data turn out to be unreadable.
    FreePixels();
    CheckPictureSize(shape.Width, shape.Height);
    if (total > 0) PixelData = NewPixelBuffer(total, false);
    PixelDataSize = static_cast<uint32_t>(total);
    // Warnings from the decoder reach this frame through WarnOfFrame with the frame as context.
    lzw::DecodeImageData(stream, shape, PixelData.get(), {&WarnOfFrame, this});
}

void TGIFSubImage::WalkImageData(TStream& stream) {
    const lzw::TFrameShape shape = DataShape();
    FreePixels();
    CheckPictureSize(shape.Width, shape.Height);
    // Checks and steps over the image data without keeping pixels; the frame is left with none.
    lzw::WalkImageData(stream, shape, {&WarnOfFrame, this});
}
void TGIFSubImage::SaveToStream(TStream& stream) { RequireHook(GIFEngineHooks().SaveSubImage, "writer")(*this, stream); }

// ---- TGIFTrailer ----

void TGIFTrailer::LoadFromStream(TStream& stream) { ReadTrailer(*this, stream); }
void TGIFTrailer::SaveToStream(TStream& stream) { stream.WriteByte(kTrailerByte); }

// ---- TGIFImage ----

TGIFImage::TGIFImage()
    : PaintOptions(DefaultPaintOptions),
      ReductionMethod(DefaultReductionMethod),
      ReductionBitDepth(DefaultReductionBitDepth),
      DitherKind(DefaultDitherKind),
      EncoderKind(DefaultEncoderKind) {
    // The frame list comes before the header; Clear below needs both.
    Frames = std::make_unique<TGIFImageList>(this);
    Header = std::make_unique<TGIFHeader>(this);
    Clear();
}

// Flag read elsewhere through a shared reference; it is set false before anything is torn down.
TGIFImage::~TGIFImage() {
    *alive_ = false;
    // A picture that is going away reports to nobody: its listeners may already be gone.
    WarningHandler = nullptr;
    OnProgress = nullptr;
    OnChange = nullptr;
    // What the layers above made for the picture goes first: its painters read the frames.
    Attachment.reset();
    Clear();
    Frames.reset();
    Header.reset();
}

void TGIFImage::Clear() {
    if (Attachment) Attachment->ContentReplacing();
    // Tells each frame's destructor to skip its own list removal and screen checks.
    clearingFrames_ = true;
    Frames->Clear();
    clearingFrames_ = false;
    Header->ColorTable->Clear();
    Header->SetLogicalScreenHeight(0);
    Header->SetLogicalScreenWidth(0);
    Header->RecomputeScreenFlags();
    ReplacePalette(nullptr);
}

uint8_t TGIFImage::FormatVersion() const {
    // A picture with no frames gives 0; the loop stops at the first frame that needs version 2.
    uint8_t version = 0;
    for (int i = 0; i < Frames->Count(); ++i) {
        version = std::max(version, Frames->Item(i)->FormatVersion());
        if (version >= 2) break;
    }
    return version;
}

int TGIFImage::ColorResolution() const {
    int r = Header->ColorResolution();
    for (int i = 0; i < Frames->Count(); ++i) r = std::max(r, Frames->Item(i)->ColorResolution());
    return r;
}

int TGIFImage::IndexBits() const {
    int r = Header->IndexBits();
    for (int i = 0; i < Frames->Count(); ++i) r = std::max(r, Frames->Item(i)->IndexBits());
    return r;
}

// Only grows the screen; it never shrinks to fit smaller frames.
void TGIFImage::FitScreenToFrames() {
    for (const TGIFItem* item : Frames->ItemList) {
        const auto* frame = static_cast<const TGIFSubImage*>(item);
        // The logical screen holds 16-bit sizes: a frame reaching further is clamped to 65535
        // rather than wrapping round to a small screen.
        const int right = std::min(frame->FrameLeft() + frame->FrameWidth(), 65535);
        const int bottom = std::min(frame->FrameTop() + frame->FrameHeight(), 65535);
        if (right > Header->LogicalScreenWidth()) Header->SetLogicalScreenWidth(static_cast<uint16_t>(right));
        if (bottom > Header->LogicalScreenHeight()) Header->SetLogicalScreenHeight(static_cast<uint16_t>(bottom));
    }
}

void TGIFImage::ReportWarning(TPersistent* sender, int severity, const std::string& message) {
    // Without a handler warnings are dropped.
    if (WarningHandler) WarningHandler(sender, severity, message);
}

// Counts exist only while a load is in progress.
TGIFLoadCounts* TGIFImage::LoadCounts() const { return Loading ? &Loading->Counts : nullptr; }

void TGIFImage::ReplacePalette(TPaletteHandle palette) {
    // The attachment hears of the change only when the render state reports that the palette
    // really changed.
    if (Render.ReplacePalette(std::move(palette)) && Attachment) Attachment->PaletteReplaced(Render.PaletteHandle.get());
}

void TGIFImage::ApplyPaintOptions(uint16_t options) {
    // Unchanged options do nothing, so no cache is dropped and no change notice sent.
    if (options == PaintOptions) return;
    if (Attachment) Attachment->RenderingStale();
    {
        // The options change under the render lock so a drawing in progress never reads them half
        // set.
        std::lock_guard<std::recursive_mutex> guard(Render.RenderLock);
        PaintOptions = options;
    }
    DropRenderCache();
    NotifyChanged(this);
}

void TGIFImage::SetAnimated(bool animated) {
    ApplyPaintOptions(animated ? static_cast<uint16_t>(PaintOptions | PaintAnimate)
                               : static_cast<uint16_t>(PaintOptions & ~PaintAnimate));
}

void TGIFImage::DropRenderCache() {
    if (Attachment) Attachment->RenderingStale();
    ReplacePalette(nullptr);
    Render.DropFrameCaches();
    // A single frame's own colours become the picture's: the frame draws the same, and the
    // picture's palette covers it.
    if (Header->ColorTable->EntryCount == 0 && Frames->Count() == 1) {
        TGIFSubImage* frame = Frames->Item(0);
        Header->ColorTable->CopyFrom(frame->ColorTable.get());
        frame->ColorTable->Clear();
    }
}

// Streams always decode every frame; loading from a path goes through LoadGIFFromPath instead.
void TGIFImage::LoadFromStream(TStream& stream) { LoadGIF(*this, stream, TImageDataMode::Decode); }
void TGIFImage::LoadFromPath(const std::string& path) { LoadGIFFromPath(*this, path); }
void TGIFImage::SaveToStream(TStream& stream) { RequireHook(GIFEngineHooks().SaveImage, "writer")(*this, stream); }
// Drawing and copying go through the display hook; without it RequireHook fails naming "display".
void TGIFImage::DrawOn(TCanvas& canvas, const TRect& rect) { RequireHook(GIFEngineHooks().DrawOn, "display")(*this, canvas, rect); }
void TGIFImage::CopyFrom(TPersistent* source) { RequireHook(GIFEngineHooks().CopyFrom, "display")(*this, source); }
void TGIFImage::CopyTo(TPersistent* target) { RequireHook(GIFEngineHooks().CopyTo, "display")(*this, target); }

}  // namespace tbx
