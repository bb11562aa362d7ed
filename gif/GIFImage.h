#pragma once
// The GIF picture and the tree of objects it owns: header with the logical screen and global
// colour table, the frame list, frames with their local colour tables, extension blocks and
// decoded pixels; the unit's start and end. The extension classes are in GIFExtensions.h, which
// this header brings in, so users of the model include this one header.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace tbx {

// The engine's one exception class; Clone and Raise keep it a GIFException.
TBX_EXCEPTION_CLASS(GIFException, EInvalidGraphic)

[[noreturn]] void RaiseGifError(const std::string& message);

class TGIFImage;
class TGIFHeader;
class TGIFSubImage;
class TGIFExtension;
class TGIFGraphicControlExtension;
class TGIFPainter;

// ---- messages ----

namespace msg {
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* BadColorIndex = "Hibás color index";
inline constexpr const char* ImageEmpty = "Image is empty";
inline constexpr const char* PrematureEnd = "Premature end of data";
inline constexpr const char* BadSignature = "Érvénytelen GIF signature";
inline constexpr const char* UnknownBlockType = "Ismeretlen GIF block típus";
inline constexpr const char* InvalidExtensionIntroducer = "Invalid extension introducer";
inline constexpr const char* UnknownExtensionType = "Unknown extension type";
inline constexpr const char* UnsupportedAppBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* BadGifData = "Hibás GIF data";
inline constexpr const char* ExtensionLabelMismatch = "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* ImageExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* WidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* HeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* BadTrailer = "Hibás Image trailer";
inline constexpr const char* BitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* CircularTableEntry = "Circular decoder table entry";
inline constexpr const char* UnsupportedVersion = "Nem támogatott GIF verzió";
inline constexpr const char* ColorNotInTable = "Color not in color table";
inline constexpr const char* OutOfResources = "Elfogytak a rendszer erőforrásai";
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* InvalidImageDimensions = "Invalid image dimensions";
inline constexpr const char* NoDib = "Image has no DIB";
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* DibAllocationFailed = "Failed to allocate memory for GIF DIB";
inline constexpr const char* InvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* Loading = "Loading...";
inline constexpr const char* Rendering = "Rendering...";
inline constexpr const char* Copying = "Copying...";
inline constexpr const char* Saving = "Saving...";
}  // namespace msg

// ---- what one load may cost ----
// A few bytes can declare gigabytes of pixels or millions of objects; these limits keep one load
// within about 320 MiB whatever the file holds. docs/engine.md gives the reasons for each value.

// No GIF made for viewing comes near this many pixels in one frame; a declared size above it is
// damaged or hostile data. One frame of this size already takes 128 MiB of indices. The reader
// bounds every frame with it.
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 27;
// The logical screen is bounded where something screen-sized is made, so a large screen with
// small frames still loads and is counted. Those bitmaps hold 4 bytes a pixel, and an animation
// on show has four of them (the picture bitmap and the painter's three buffers): at this bound
// 128 MiB each. 8192 x 4096 passes; pictures made for viewing are far smaller.
inline constexpr uint64_t kMaxScreenPixels = uint64_t(1) << 25;
// Fails with "Image too large: W x H pixels" when width x height passes kMaxScreenPixels.
void CheckScreenSize(int width, int height);
// Pixels over all frames of one load (256 MiB of indices), frames without image data included.
inline constexpr uint64_t kMaxLoadPixels = uint64_t(1) << 28;
// Frames, extension blocks and kept data sub-blocks (text and comment lines, data blocks of
// unregistered application extensions) of one load: objects that cost far more than the bytes
// that make them.
inline constexpr int kMaxLoadFrames = 1 << 16;
inline constexpr int kMaxLoadExtensions = 1 << 17;
inline constexpr int kMaxLoadSubBlocks = 1 << 16;
// LoadFromPath reads no file larger than this.
inline constexpr int64_t kMaxFileBytes = int64_t(1) << 30;
// Fails with "Image too large: W x H pixels" when width x height passes kMaxPicturePixels.
void CheckPictureSize(int width, int height);
// What one load has made so far; the picture points to it while LoadFromStream runs.
struct TGIFLoadCounts {
    uint64_t Pixels = 0;
    int Extensions = 0;
    int SubBlocks = 0;
    bool FramesOnly = false;  // the frame-counting load (gif/GIFCounter.h): no pixels are made
};
// Each adds one thing to the counts of a load (none: no load is running) or fails with
// GIFException, before the thing is made, when the load would pass its limit: "Image too large:
// N pixels in M frames" (M: the frames so far with this one), "Too many frames: more than
// 65536", "Too many extension blocks: more than 131072", "Too many data sub-blocks: more than
// 65536".
void ChargeLoadPixels(TGIFLoadCounts* counts, int width, int height, int frames);
void CheckLoadFrameCount(int framesSoFar);
void ChargeLoadExtension(TGIFLoadCounts* counts);
void ChargeLoadSubBlock(TGIFLoadCounts* counts);
// What LoadFromPath checks before it reads a file whole, on the file's first bytes alone: the
// signature, as the header's reading would fail on it, then the size ("File too large: N
// bytes"). Returns the size and leaves the file at its start. A file that fails them fails as a
// load of it fails: the picture is cleared, with a load's progress notifications.
int64_t CheckFileBeforeReading(TGIFImage& image, TStream& file);

// ---- little-endian fields of the fixed records ----

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t GetLE32(const uint8_t* p) { return GetLE16(p) | (uint32_t(GetLE16(p + 2)) << 16); }
inline void PutLE32(uint8_t* p, uint32_t v) {
    PutLE16(p, static_cast<uint16_t>(v));
    PutLE16(p + 2, static_cast<uint16_t>(v >> 16));
}

// ---- unit-wide values ----

using TGIFWarningHandler = std::function<void(TPersistent* sender, int severity, const std::string& message)>;
using TGIFPainterNotify = std::function<void(TGIFPainter* sender)>;

extern uint16_t DefaultPaintOptions;
extern uint8_t DefaultReductionMethod;
extern uint32_t DefaultReductionBitDepth;
extern uint8_t DefaultDitherKind;
extern uint8_t DefaultEncoderKind;
extern uint8_t DefaultPainterPriority;
extern int32_t DefaultSpeedPercent;
extern bool PaletteDisplay;
extern bool AutoDitherActive;
extern bool BuildBitmapsWhileLoading;
extern uint16_t GifClipboardFormat;

// Start of the engine: registers the picture class for "GIF" and the clipboard format, and
// records whether the display shows at most 8 bits per pixel (the window hands that in).
void GifEngineStartup(int displayBitsPerPixel);
// End of the engine: destroys the extension registries and withdraws the picture class.
void GifEngineShutdown();

// Parts of the engine that live in layers above the model plug in here, so that the model
// builds and links without them: the writer (InstallGIFWriter) and the display layer
// (InstallGIFDisplay), each filled once at engine start-up. An operation whose layer is not
// installed fails with EAbstractError naming that layer; nothing is skipped silently.
struct TGIFEngineHooks {
    // The writer: the model's saving operations.
    void (*SaveImage)(TGIFImage& image, TStream& stream) = nullptr;
    void (*SaveHeader)(TGIFHeader& header, TStream& stream) = nullptr;
    void (*SaveSubImage)(TGIFSubImage& frame, TStream& stream) = nullptr;
    // The display layer: drawing, copying and the painters.
    void (*DrawOn)(TGIFImage& image, TCanvas& canvas, const TRect& rect) = nullptr;
    void (*CopyFrom)(TGIFImage& image, TPersistent* source) = nullptr;
    void (*CopyTo)(TGIFImage& image, TPersistent* target) = nullptr;
    void (*ShowFrame)(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool transparent, bool tiled) = nullptr;
    // Stop every painter of the picture and wait for the threaded ones.
    void (*HaltAllPainters)(TGIFImage& image) = nullptr;
    // Cut the painters still listed loose from a picture that is being destroyed.
    void (*DetachAllPainters)(TGIFImage& image) = nullptr;
    // Ask one painter to stop, without waiting.
    void (*RequestStop)(TGIFPainter& painter) = nullptr;
};
TGIFEngineHooks& GIFEngineHooks();
// Fails with EAbstractError: "The GIF <layer> layer is not installed".
[[noreturn]] void RaiseMissingLayer(const char* layer);
// The hook itself, or the failure above when it is empty.
template <typename F>
F RequireHook(F hook, const char* layer) {
    if (!hook) RaiseMissingLayer(layer);
    return hook;
}

// ---- unit-level helpers ----

// Reads exactly count bytes or fails with "Premature end of data".
void ReadExact(TStream& stream, void* buffer, int64_t count);
// The next byte, or 0 when none is left.
uint8_t ReadOneByte(TStream& stream);
// Data sub-blocks as lines, each cut at its first zero byte; each line is charged to counts.
void ReadSubBlockLines(TStream& stream, TStringList& lines, TGIFLoadCounts* counts = nullptr);
// Lines as data sub-blocks of at most 255 bytes, then a zero terminator.
void WriteSubBlockLines(TStream& stream, const TStringList& lines);
int IndexBitsFor(int colorCount);
int RowStride(int width, int bitsPerPixel, int alignmentBits);
TPaletteHandle ColorCubePalette();
// A non-zero value unchanged; for zero, fails with EOutOfResources carrying the system's text
// for the last error, or "Elfogytak a rendszer erőforrásai" when there is none.
void RaiseGdiError();
template <typename T>
T CheckGdiResult(T value) {
    if (!value) RaiseGdiError();
    return value;
}

// ---- items ----

class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGIFImage* owner) : OwnerImage(owner) {}
    const char* ClassName() const override { return "TGIFItem"; }

    virtual uint8_t FormatVersion() const { return 1; }
    virtual void ReportWarning(int severity, const std::string& message);
    virtual void SaveToStream(TStream& stream);
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToPath(const std::string& path);
    virtual void LoadFromPath(const std::string& path);

    TGIFImage* OwnerImage;
};

// ---- colour tables ----

struct TGIFColor {
    uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const TGIFColor&) const = default;
};

class TGIFColorMap : public TPersistent {
public:
    TGIFColorMap() = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;
    const char* ClassName() const override { return "TGIFColorMap"; }

    void CopyFrom(TPersistent* source) override;
    virtual void ReportWarning(int severity, const std::string& message) = 0;
    virtual void TableChanged() = 0;

    void Clear();
    void Reserve(int count);
    void ReadTable(TStream& stream, int count);
    // Writes the entries padded with zero entries to 2^IndexBits, or to paddedCount if larger.
    void WriteTable(TStream& stream, int paddedCount = 0) const;
    TColor ColorAt(int index);
    int IndexBits() const { return IndexBitsFor(EntryCount); }
    int ColorResolution() const { return IndexBits() - 1; }
    TPaletteHandle MakeGdiPalette() const;
    // Table editing for importers.
    int Add(TColor color);
    int AddUnique(TColor color);
    int IndexOf(TColor color) const;
    void Delete(int index);

    const TGIFColor* Entries() const { return entries_.data(); }
    TGIFColor* Entries() { return entries_.data(); }
    int EntryCount = 0;
    int AllocatedEntries = 0;
    bool Sorted = false;

protected:
    std::vector<TGIFColor> entries_;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* owner) : OwnerHeader(owner) {}
    ~TGIFGlobalColorMap() override;
    const char* ClassName() const override { return "TGIFGlobalColorMap"; }
    void ReportWarning(int severity, const std::string& message) override;
    void TableChanged() override;
    TGIFHeader* OwnerHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* owner) : OwnerFrame(owner) {}
    ~TGIFLocalColorMap() override;
    const char* ClassName() const override { return "TGIFLocalColorMap"; }
    void ReportWarning(int severity, const std::string& message) override;
    void TableChanged() override;
    TGIFSubImage* OwnerFrame;
};

// ---- header ----

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* owner);
    ~TGIFHeader() override;
    const char* ClassName() const override { return "TGIFHeader"; }

    void CopyFrom(TPersistent* source) override;
    uint8_t FormatVersion() const override;
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    void Clear();
    void RecomputeScreenFlags();
    TColor BackgroundColor();
    int IndexBits() const { return ColorTable->IndexBits(); }
    int ColorResolution() const { return ColorTable->ColorResolution(); }

    uint16_t LogicalScreenWidth() const { return GetLE16(&ScreenDescriptor[0]); }
    uint16_t LogicalScreenHeight() const { return GetLE16(&ScreenDescriptor[2]); }
    uint8_t ScreenFlags() const { return ScreenDescriptor[4]; }
    uint8_t BackgroundColorIndex() const { return ScreenDescriptor[5]; }
    uint8_t PixelAspectRatio() const { return ScreenDescriptor[6]; }
    void SetLogicalScreenWidth(uint16_t v) { PutLE16(&ScreenDescriptor[0], v); }
    void SetLogicalScreenHeight(uint16_t v) { PutLE16(&ScreenDescriptor[2], v); }
    void SetScreenFlags(uint8_t v) { ScreenDescriptor[4] = v; }
    void SetBackgroundColorIndex(uint8_t v) { ScreenDescriptor[5] = v; }
    void SetPixelAspectRatio(uint8_t v) { ScreenDescriptor[6] = v; }

    std::array<uint8_t, 7> ScreenDescriptor {};
    std::unique_ptr<TGIFGlobalColorMap> ColorTable;
};

// ---- lists ----

class TGIFList : public TPersistent {
public:
    explicit TGIFList(TGIFImage* owner) : OwnerImage(owner) {}
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;
    ~TGIFList() override;
    const char* ClassName() const override { return "TGIFList"; }

    virtual void ReportWarning(int severity, const std::string& message);
    virtual void SaveToStream(TStream& stream);

    int Count() const { return static_cast<int>(ItemList.size()); }
    TGIFItem* ItemAt(int index) const;
    // Appends and takes ownership; returns the new index.
    int Add(TGIFItem* item);
    // Takes the item out without destroying it; returns its former index or -1.
    int Remove(TGIFItem* item);
    // Takes the item out, then destroys it.
    void Delete(int index);
    void Clear();
    int IndexOf(const TGIFItem* item) const;

    std::vector<TGIFItem*> ItemList;  // owned
    TGIFImage* OwnerImage;
};

class TGIFImageList : public TGIFList {
public:
    using TGIFList::TGIFList;
    const char* ClassName() const override { return "TGIFImageList"; }
    TGIFSubImage* Item(int index) const;
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream, TGIFImage* parent);
};

class TGIFExtensionList : public TGIFList {
public:
    using TGIFList::TGIFList;
    const char* ClassName() const override { return "TGIFExtensionList"; }
    TGIFExtension* Item(int index) const;
    void LoadFromStream(TStream& stream, TGIFSubImage* parent);
};

// ---- frame ----

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* owner);
    ~TGIFSubImage() override;
    const char* ClassName() const override { return "TGIFSubImage"; }

    void CopyTo(TPersistent* target) override;
    void CopyFrom(TPersistent* source) override;
    uint8_t FormatVersion() const override;
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    void Clear();
    bool IsEmpty() const;
    TGIFColorMap* EffectiveColorTable();
    bool IsInterlaced() const { return (ImageFlags() & 0x40) != 0; }
    TRect BoundsRect() const;
    void AllocatePixels();
    void EnsurePixels();
    void FreePixels();
    int IndexBits() const { return ColorTable->IndexBits(); }
    int ColorResolution() const { return ColorTable->ColorResolution(); }
    // Replaces PixelData with the frame's decoded image data, read from the stream at its
    // LZW minimum code size byte.
    void DecodeImageData(TStream& stream);
    // Sets ImageFlags for writing: the local table's flags, or the interlace and reserved bits.
    void PrepareImageFlags();

    uint8_t ImageSeparator() const { return Descriptor[0]; }
    uint16_t ImageLeft() const { return GetLE16(&Descriptor[1]); }
    uint16_t ImageTop() const { return GetLE16(&Descriptor[3]); }
    uint16_t ImageWidth() const { return GetLE16(&Descriptor[5]); }
    uint16_t ImageHeight() const { return GetLE16(&Descriptor[7]); }
    uint8_t ImageFlags() const { return Descriptor[9]; }
    void SetImageFlags(uint8_t v) { Descriptor[9] = v; }

    int FrameLeft() const { return ImageLeft(); }
    int FrameTop() const { return ImageTop(); }
    int FrameWidth() const { return ImageWidth(); }
    int FrameHeight() const { return ImageHeight(); }
    void SetFrameLeft(int v);
    void SetFrameTop(int v);
    void SetFrameWidth(int v);
    void SetFrameHeight(int v);

    // ---- frame bitmap, mask and palette (built on first request, dropped on change) ----
    // FrameBitmap, built first when missing; none for an empty frame.
    TBitmap* EnsureFrameBitmap();
    // Whether the frame has a transparency mask, building it first when it is still pending.
    bool MaskAvailable();
    void DropFrameBitmap();
    void DropMask();
    const TPalette* FramePalette();
    void ReplaceFramePalette(TPaletteHandle palette);
    // FrameBitmap as it stands, without building it.
    TBitmap* CurrentFrameBitmap() const;
    // The lock that guards this frame's caches: the owner picture's RenderLock.
    std::recursive_mutex& RenderMutex() const;
    // Colour index of a pixel, and the start of a row of PixelData.
    uint8_t PixelAt(int x, int y);
    uint8_t* RowAt(int y);

    // Buffer with a few bytes of slack behind the last pixel, so the decoder may copy in
    // whole words; PixelDataSize counts the pixels only. A copy of a frame shares its source's
    // buffer; RowAt, the one way to write into the pixels of a frame that was not just given a
    // new buffer, gives the frame a buffer of its own first. So copies stay independent and
    // cost no pixel copy.
    struct FreeDeleter {
        void operator()(uint8_t* p) const;
    };
    using PixelBuffer = std::shared_ptr<uint8_t[]>;
    static constexpr size_t kPixelSlack = 32;
    static PixelBuffer NewPixelBuffer(size_t size, bool zeroed);

    // The caches below are guarded by the owner picture's RenderLock (see TGIFImage).
    std::unique_ptr<TBitmap> FrameBitmap;
    std::unique_ptr<TBitmap> MaskHandle;
    bool MaskPending = true;
    TPaletteHandle PaletteHandle;
    PixelBuffer PixelData;
    uint32_t PixelDataSize = 0;
    std::unique_ptr<TGIFLocalColorMap> ColorTable;
    std::array<uint8_t, 10> Descriptor {};
    std::unique_ptr<TGIFExtensionList> Extensions;
    bool HasTransparency = false;
    TGIFGraphicControlExtension* GraphicControl = nullptr;

private:
    void CheckScreenFits();
    struct BuildPlan;
    // listener: the picture that hears of the build's progress, or none.
    std::unique_ptr<TBitmap> BuildBitmap(const BuildPlan& plan, TGIFImage* listener, std::unique_ptr<TBitmap>& mask);
    // Counted up by every drop of a bitmap or palette, and of a mask (under the render lock).
    uint64_t& BitmapGeneration() const;
    uint64_t& MaskGeneration() const;
};

// ---- trailer ----

class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    const char* ClassName() const override { return "TGIFTrailer"; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

// ---- the picture ----

// Bits of PaintOptions.
enum : uint16_t {
    PaintThreaded = 1 << 0,
    PaintTransparent = 1 << 1,
    PaintAnimate = 1 << 2,
    PaintRepeat = 1 << 3,
    PaintRepeatForever = 1 << 4,
    PaintCheckSurface = 1 << 5,
    PaintDirect = 1 << 6,
    PaintClearEachPass = 1 << 7,
    PaintTile = 1 << 8,
    PaintDither = 1 << 9,
    PaintDitherIfPalette = 1 << 10,
};

class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    const char* ClassName() const override { return "TGIFImage"; }
    static const TGraphicClass GraphicClass;

    // TGraphic
    void CopyTo(TPersistent* target) override;
    void CopyFrom(TPersistent* source) override;
    void DrawOn(TCanvas& canvas, const TRect& rect) override;
    bool IsEmpty() const override { return Frames->Count() == 0; }
    bool PaintsEveryPixel() const override;
    int PictureHeight() const override { return Header->LogicalScreenHeight(); }
    int PictureWidth() const override { return Header->LogicalScreenWidth(); }
    const TPalette* QueryPalette() override;
    void ReplacePalette(TPaletteHandle palette) override;
    void LoadFromPath(const std::string& path) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    virtual void ReportWarning(TPersistent* sender, int severity, const std::string& message);

    void Clear();
    uint8_t FormatVersion() const;
    int ColorResolution() const;
    int IndexBits() const;
    TColor BackgroundColor() { return Header->BackgroundColor(); }
    void FitScreenToFrames();
    void HaltAllPainters();
    // ---- the picture bitmap, palettes and options (built on first request, dropped on change) ----
    TBitmap* EnsurePictureBitmap();
    TBitmap* CreatePictureBitmap();
    void DropPictureBitmap();
    bool ShouldDither() const;
    void ApplyPaintOptions(uint16_t options);
    void SetAnimated(bool animated);
    void DropRenderCache();

    // Frame bitmaps are built on painter threads while the main thread draws the same picture.
    // RenderLock guards every render cache slot and flag: FrameBitmap, MaskHandle, MaskPending
    // and PaletteHandle of every frame, the picture's PaletteHandle and PictureBitmap slots,
    // PaintOptions (written under it), BuildingPalette and PaletteChanged. A painter thread only
    // ever fills an empty slot (it builds frame bitmaps and masks); only the main thread drops or
    // replaces cached objects, so the main thread may draw with what a locked call returned after
    // releasing the lock. A build holds the lock only to read the caches and to put its result in
    // place, never while it converts pixels or waits for anything, so the main thread is never
    // held up by a build on a painter thread. The lock is re-entrant: a build asks for palettes,
    // which take it again.
    mutable std::recursive_mutex RenderLock;
    // Counted up by every drop of a frame bitmap or palette, and of a mask: a frame bitmap built
    // without the lock is put in place only if nothing it was built from was dropped meanwhile.
    uint64_t BitmapGeneration = 0;
    uint64_t MaskGeneration = 0;
    // False once the picture's destructor has begun: code below a message pump that may destroy
    // the picture asks it before it touches the picture again.
    std::shared_ptr<const bool> LifeToken() const { return alive_; }
    bool DrawInProgress = false;
    bool BuildingPalette = false;
    std::unique_ptr<TGIFImageList> Frames;
    std::unique_ptr<TGIFHeader> Header;
    TPaletteHandle PaletteHandle;
    // Shared so that a drawing call that holds its lock keeps it alive should the picture be
    // destroyed from within that call (a painter that is not threaded pumps messages).
    std::shared_ptr<TThreadList<TGIFPainter>> ActivePainters;
    uint16_t PaintOptions;
    uint8_t ReductionMethod;
    uint32_t ReductionBitDepth;
    uint8_t DitherKind;
    uint8_t EncoderKind;
    TGIFWarningHandler WarningHandler;
    std::unique_ptr<TBitmap> PictureBitmap;
    TGIFPainter* CurrentPainter = nullptr;
    uint8_t PainterPriority;
    int32_t SpeedPercent;
    int32_t FixedFrameIndex = -1;
    TColor PaintBackground = clNone;
    TGIFPainterNotify PaintStartHandler, FramePaintHandler, FrameDoneHandler, LoopHandler, PaintEndHandler;
    // Set while LoadFromStream runs: what the load has made so far.
    TGIFLoadCounts* LoadCounts = nullptr;

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tbx

#include "gif/GIFExtensions.h"
