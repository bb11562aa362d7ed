// The GIF object model: creation, clearing, destruction, lists, colour tables, frame geometry,
// copies, warnings, and the engine's start and end.

#include "gif/GIFImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tbx {

uint16_t DefaultPaintOptions = 0x068F;
uint8_t DefaultReductionMethod = 6;
uint32_t DefaultReductionBitDepth = 8;
uint8_t DefaultDitherKind = 0;
uint8_t DefaultEncoderKind = 0;
uint8_t DefaultPainterPriority = 3;
int32_t DefaultSpeedPercent = 100;
bool PaletteDisplay = false;
bool AutoDitherActive = false;
bool BuildBitmapsWhileLoading = false;
uint16_t GifClipboardFormat = 0;

void RaiseGifError(const std::string& message) { throw GIFException(message); }

void CheckPictureSize(int width, int height) {
    if (uint64_t(width) * uint64_t(height) > kMaxPicturePixels)
        RaiseGifError("Image too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

void CheckScreenSize(int width, int height) {
    if (uint64_t(width) * uint64_t(height) > kMaxScreenPixels)
        RaiseGifError("Image too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

TGIFEngineHooks& GIFEngineHooks() {
    static TGIFEngineHooks hooks;
    return hooks;
}

void RaiseGdiError() {
    const int error = errno;
    std::string text = error ? SystemErrorText(error) : std::string();
    if (text.size() > 256) text.resize(256);
    throw EOutOfResources(text.empty() ? msg::OutOfResources : text);
}

void RaiseMissingLayer(const char* layer) {
    throw EAbstractError(std::string("The GIF ") + layer + " layer is not installed");
}

namespace {

std::unique_ptr<TGraphic> CreateGIFImage() { return std::make_unique<TGIFImage>(); }

void ReportTo(TGIFImage* image, TPersistent* sender, int severity, const std::string& message) {
    if (image) image->ReportWarning(sender, severity, message);
}

}  // namespace

const TGraphicClass TGIFImage::GraphicClass = {"TGIFImage", &CreateGIFImage};

void GifEngineStartup(int displayBitsPerPixel) {
    RegisterFileFormat("GIF", "GIF Image", &TGIFImage::GraphicClass);
    GifClipboardFormat = RegisterClipboardFormat("GIF Image");
    RegisterClipboardFormatClass(GifClipboardFormat, &TGIFImage::GraphicClass);
    PaletteDisplay = displayBitsPerPixel > 0 && displayBitsPerPixel <= 8;
    AutoDitherActive = PaletteDisplay;
}

void DestroyExtensionRegistries();

void GifEngineShutdown() {
    DestroyExtensionRegistries();
    UnregisterGraphicClass(&TGIFImage::GraphicClass);
}

// ---- unit-level helpers ----

int IndexBitsFor(int colorCount) {
    if (colorCount <= 0) return 0;
    int n = 1;
    while ((1 << n) < colorCount) ++n;
    return n;
}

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

// ---- TGIFItem ----

void TGIFItem::ReportWarning(int severity, const std::string& message) { ReportTo(OwnerImage, this, severity, message); }
void TGIFItem::SaveToStream(TStream&) { RaiseAbstractError(); }
void TGIFItem::LoadFromStream(TStream&) { RaiseAbstractError(); }

void TGIFItem::SaveToPath(const std::string& path) {
    TFileStream file(path, fmCreate);
    SaveToStream(file);
}

void TGIFItem::LoadFromPath(const std::string& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

// ---- colour tables ----

void TGIFColorMap::CopyFrom(TPersistent* source) {
    auto* src = dynamic_cast<TGIFColorMap*>(source);
    if (!src) {
        TPersistent::CopyFrom(source);
        return;
    }
    if (src == this) return;
    Clear();
    AllocatedEntries = src->AllocatedEntries;
    EntryCount = src->EntryCount;
    Sorted = src->Sorted;
    entries_.assign(static_cast<size_t>(AllocatedEntries), TGIFColor {});
    std::copy_n(src->entries_.begin(), EntryCount, entries_.begin());
    TableChanged();
}

void TGIFColorMap::Clear() {
    entries_.clear();
    entries_.shrink_to_fit();
    EntryCount = 0;
    AllocatedEntries = 0;
    Sorted = false;
}

void TGIFColorMap::Reserve(int count) {
    if (count < AllocatedEntries) return;
    AllocatedEntries = count <= 16 ? 16 : std::min(256, (count + 31) / 32 * 32);
    entries_.resize(static_cast<size_t>(AllocatedEntries));
}

void TGIFColorMap::ReadTable(TStream& stream, int count) {
    Clear();
    Reserve(count);
    ReadExact(stream, entries_.data(), int64_t(count) * 3);
    EntryCount = count;
}

void TGIFColorMap::WriteTable(TStream& stream, int paddedCount) const {
    if (EntryCount <= 0) return;
    const int padded = std::max(1 << IndexBits(), paddedCount);
    std::vector<uint8_t> bytes(static_cast<size_t>(padded) * 3, 0);
    std::memcpy(bytes.data(), entries_.data(), static_cast<size_t>(EntryCount) * 3);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

TColor TGIFColorMap::ColorAt(int index) {
    if (index < 0 || index >= EntryCount) {
        ReportWarning(1, msg::BadColorIndex);
        if (EntryCount == 0) RaiseGifError(msg::ColorTableEmpty);
        index = 0;
    }
    const TGIFColor& c = entries_[static_cast<size_t>(index)];
    return RGBColor(c.Red, c.Green, c.Blue);
}

TPaletteHandle TGIFColorMap::MakeGdiPalette() const {
    if (EntryCount == 0) return nullptr;
    auto pal = std::make_unique<TPalette>();
    pal->Entries.resize(static_cast<size_t>(EntryCount));
    for (int i = 0; i < EntryCount; ++i) {
        const TGIFColor& c = entries_[static_cast<size_t>(i)];
        pal->Entries[static_cast<size_t>(i)] = {c.Red, c.Green, c.Blue, 4};  // no-collapse flag
    }
    return pal;
}

int TGIFColorMap::Add(TColor color) {
    if (EntryCount >= 256) RaiseGifError(msg::ColorTableOverflow);
    Reserve(EntryCount + 1);
    entries_[static_cast<size_t>(EntryCount)] = {static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
                                                 static_cast<uint8_t>((color >> 16) & 0xFF)};
    ++EntryCount;
    TableChanged();
    return EntryCount - 1;
}

int TGIFColorMap::IndexOf(TColor color) const {
    for (int i = 0; i < EntryCount; ++i) {
        const TGIFColor& c = entries_[static_cast<size_t>(i)];
        if (RGBColor(c.Red, c.Green, c.Blue) == (color & 0xFFFFFF)) return i;
    }
    return -1;
}

int TGIFColorMap::AddUnique(TColor color) {
    const int i = IndexOf(color);
    return i >= 0 ? i : Add(color);
}

void TGIFColorMap::Delete(int index) {
    if (index < 0 || index >= EntryCount) RaiseGifError(msg::BadColorIndex);
    entries_.erase(entries_.begin() + index);
    entries_.push_back(TGIFColor {});
    --EntryCount;
    TableChanged();
}

TGIFGlobalColorMap::~TGIFGlobalColorMap() {
    Clear();
    TableChanged();
}

void TGIFGlobalColorMap::ReportWarning(int severity, const std::string& message) {
    if (OwnerHeader) ReportTo(OwnerHeader->OwnerImage, this, severity, message);
}

void TGIFGlobalColorMap::TableChanged() {
    if (OwnerHeader && OwnerHeader->OwnerImage) OwnerHeader->OwnerImage->ReplacePalette(nullptr);
}

TGIFLocalColorMap::~TGIFLocalColorMap() {
    Clear();
    TableChanged();
}

void TGIFLocalColorMap::ReportWarning(int severity, const std::string& message) {
    if (OwnerFrame) ReportTo(OwnerFrame->OwnerImage, this, severity, message);
}

void TGIFLocalColorMap::TableChanged() {
    if (OwnerFrame) OwnerFrame->ReplaceFramePalette(nullptr);
}

// ---- TGIFHeader ----

TGIFHeader::TGIFHeader(TGIFImage* owner) : TGIFItem(owner) {
    ColorTable = std::make_unique<TGIFGlobalColorMap>(this);
    Clear();
}

TGIFHeader::~TGIFHeader() { ColorTable.reset(); }

void TGIFHeader::Clear() {
    ColorTable->Clear();
    ScreenDescriptor.fill(0);
}

uint8_t TGIFHeader::FormatVersion() const { return (ColorTable->Sorted || PixelAspectRatio() != 0) ? 2 : 1; }

void TGIFHeader::RecomputeScreenFlags() {
    int flags = 0;
    if (ColorTable->EntryCount > 0) flags |= 0x80;
    if (ColorTable->Sorted) flags |= 0x08;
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

// ---- lists ----

TGIFList::~TGIFList() { Clear(); }

void TGIFList::ReportWarning(int severity, const std::string& message) { ReportTo(OwnerImage, this, severity, message); }

void TGIFList::SaveToStream(TStream& stream) {
    for (TGIFItem* item : ItemList) item->SaveToStream(stream);
}

TGIFItem* TGIFList::ItemAt(int index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return ItemList[static_cast<size_t>(index)];
}

int TGIFList::Add(TGIFItem* item) {
    ItemList.push_back(item);
    return Count() - 1;
}

int TGIFList::Remove(TGIFItem* item) {
    const int index = IndexOf(item);
    if (index >= 0) ItemList.erase(ItemList.begin() + index);
    return index;
}

void TGIFList::Delete(int index) {
    TGIFItem* item = ItemAt(index);
    ItemList.erase(ItemList.begin() + index);
    delete item;
}

void TGIFList::Clear() {
    // Every item is out of the list before it is destroyed, first to last, so its own attempt
    // to leave the list finds nothing.
    std::vector<TGIFItem*> items;
    items.swap(ItemList);
    for (TGIFItem* item : items) delete item;
}

int TGIFList::IndexOf(const TGIFItem* item) const {
    // Items leave their lists mostly from the end (the newest frame, the last extension).
    for (int i = Count() - 1; i >= 0; --i)
        if (ItemList[static_cast<size_t>(i)] == item) return i;
    return -1;
}

TGIFSubImage* TGIFImageList::Item(int index) const { return static_cast<TGIFSubImage*>(ItemAt(index)); }
TGIFExtension* TGIFExtensionList::Item(int index) const { return static_cast<TGIFExtension*>(ItemAt(index)); }

// ---- TGIFSubImage ----

void TGIFSubImage::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

TGIFSubImage::PixelBuffer TGIFSubImage::NewPixelBuffer(size_t size, bool zeroed) {
    void* p = zeroed ? std::calloc(size + kPixelSlack, 1) : std::malloc(size + kPixelSlack);
    if (!p) throw EOutOfMemory("Out of memory for " + std::to_string(size) + " pixels");
    return PixelBuffer(static_cast<uint8_t*>(p), FreeDeleter {});
}

TGIFSubImage::TGIFSubImage(TGIFImage* owner) : TGIFItem(owner) {
    ColorTable = std::make_unique<TGIFLocalColorMap>(this);
    Descriptor[0] = 0x2C;
    Extensions = std::make_unique<TGIFExtensionList>(owner);
}

TGIFSubImage::~TGIFSubImage() {
    if (OwnerImage && OwnerImage->Frames) OwnerImage->Frames->Remove(this);
    Clear();
    Extensions.reset();
    ColorTable.reset();
    PaletteHandle.reset();
}

void TGIFSubImage::Clear() {
    Extensions->Clear();
    ColorTable->Clear();
    FreePixels();
    SetFrameHeight(0);
    SetFrameWidth(0);
    HasTransparency = false;
    GraphicControl = nullptr;
    DropFrameBitmap();
    DropMask();
}

bool TGIFSubImage::IsEmpty() const { return !(PixelData && PixelDataSize != 0 && FrameHeight() != 0 && FrameWidth() != 0); }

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
    const uint64_t n = uint64_t(FrameWidth()) * FrameHeight();
    CheckPictureSize(FrameWidth(), FrameHeight());
    if (n > 0) PixelData = NewPixelBuffer(n, true);
    PixelDataSize = static_cast<uint32_t>(n);
}

void TGIFSubImage::EnsurePixels() {
    if (!PixelData) AllocatePixels();
    if (PixelDataSize == 0) RaiseGifError(msg::ImageEmpty);
}

void TGIFSubImage::FreePixels() {
    PixelData.reset();
    PixelDataSize = 0;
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
    if (warned) ReportWarning(1, msg::ImageExceedsScreen);
}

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
    if (src->IsEmpty()) return;
    Descriptor = src->Descriptor;
    HasTransparency = src->HasTransparency;
    PixelData = src->PixelData;
    PixelDataSize = src->PixelDataSize;
    ColorTable->CopyFrom(src->ColorTable.get());
    TMemoryStream extensions;
    src->Extensions->SaveToStream(extensions);
    extensions.SetPosition(0);
    Extensions->LoadFromStream(extensions, this);
    if (TBitmap* bitmap = src->CurrentFrameBitmap()) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(*bitmap);
        std::lock_guard<std::recursive_mutex> guard(RenderMutex());
        FrameBitmap = std::move(copy);
    }
}

void TGIFSubImage::CopyTo(TPersistent* target) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(target)) {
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
        SetImageFlags(ImageFlags() & 0x58);
    } else {
        uint8_t flags = 0x80;
        if (ColorTable->Sorted) flags |= 0x20;
        flags |= static_cast<uint8_t>(ColorTable->ColorResolution() & 7);
        SetImageFlags(flags);
    }
}

// ---- TGIFTrailer ----

void TGIFTrailer::LoadFromStream(TStream& stream) {
    uint8_t b = 0;
    if (stream.Read(&b, 1) == 1 && b != 0x3B) ReportWarning(1, msg::BadTrailer);
}

void TGIFTrailer::SaveToStream(TStream& stream) { stream.WriteByte(0x3B); }

// ---- TGIFImage ----

TGIFImage::TGIFImage()
    : PaintOptions(DefaultPaintOptions),
      ReductionMethod(DefaultReductionMethod),
      ReductionBitDepth(DefaultReductionBitDepth),
      DitherKind(DefaultDitherKind),
      EncoderKind(DefaultEncoderKind),
      PainterPriority(DefaultPainterPriority),
      SpeedPercent(DefaultSpeedPercent) {
    Frames = std::make_unique<TGIFImageList>(this);
    Header = std::make_unique<TGIFHeader>(this);
    ActivePainters = std::make_shared<TThreadList<TGIFPainter>>();
    Clear();
}

TGIFImage::~TGIFImage() {
    *alive_ = false;
    // A picture that is going away reports to nobody: its listeners may already be gone.
    WarningHandler = nullptr;
    OnProgress = nullptr;
    OnChange = nullptr;
    HaltAllPainters();
    // Painters exist only where the display layer made them.
    if (ActivePainters->Count() > 0) RequireHook(GIFEngineHooks().DetachAllPainters, "display")(*this);
    Clear();
    ActivePainters.reset();
    Frames.reset();
    Header.reset();
}

void TGIFImage::Clear() {
    HaltAllPainters();
    DropPictureBitmap();
    Frames->Clear();
    Header->ColorTable->Clear();
    Header->SetLogicalScreenHeight(0);
    Header->SetLogicalScreenWidth(0);
    Header->RecomputeScreenFlags();
    ReplacePalette(nullptr);
}

void TGIFImage::HaltAllPainters() {
    // Painters exist only where the display layer made them; without any there is nothing to
    // stop, and the model works without that layer.
    if (ActivePainters->Count() > 0) RequireHook(GIFEngineHooks().HaltAllPainters, "display")(*this);
    DropPictureBitmap();
}

uint8_t TGIFImage::FormatVersion() const {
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

void TGIFImage::ReportWarning(TPersistent* sender, int severity, const std::string& message) {
    if (WarningHandler) WarningHandler(sender, severity, message);
}

void TGIFImage::DrawOn(TCanvas& canvas, const TRect& rect) { RequireHook(GIFEngineHooks().DrawOn, "display")(*this, canvas, rect); }
void TGIFImage::CopyFrom(TPersistent* source) { RequireHook(GIFEngineHooks().CopyFrom, "display")(*this, source); }
void TGIFImage::CopyTo(TPersistent* target) { RequireHook(GIFEngineHooks().CopyTo, "display")(*this, target); }
void TGIFImage::SaveToStream(TStream& stream) { RequireHook(GIFEngineHooks().SaveImage, "writer")(*this, stream); }
void TGIFHeader::SaveToStream(TStream& stream) { RequireHook(GIFEngineHooks().SaveHeader, "writer")(*this, stream); }
void TGIFSubImage::SaveToStream(TStream& stream) { RequireHook(GIFEngineHooks().SaveSubImage, "writer")(*this, stream); }

}  // namespace tbx

namespace tbx {

void TGIFImageList::SaveToStream(TStream& stream) {
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        Item(i)->SaveToStream(stream);
        // Rounded like MulDiv(i + 1, 100, count).
        const int percent = static_cast<int>((int64_t(i + 1) * 100 + count / 2) / count);
        if (OwnerImage) OwnerImage->ReportProgress(this, TProgressStage::psRunning, percent, false, {}, msg::Saving);
    }
}

}  // namespace tbx
