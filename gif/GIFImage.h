#pragma once
// The GIF picture and the tree of objects it owns: the header with the logical screen and global
// colour table, the frame list, frames with their local colour tables, extension lists and
// pixels (their own, or decoded on demand: gif/GIFFramePixels.h). Reading is gif/GIFReader.h, the
// LZW decoder below the model gif/LZWDecoder.h, frame bitmaps and
// palettes gif/GIFBitmaps.h, the extension classes gif/GIFExtensions.h; the layers above (drawing
// and painting, writing) are reached through the table in gif/GIFEngine.h.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gif/GIFBitmaps.h"
#include "gif/GIFColorMap.h"
#include "gif/GIFEngine.h"
#include "gif/GIFFormat.h"
#include "gif/GIFItems.h"
#include "gif/GIFLimits.h"
#include "gif/GIFMessages.h"
#include "gif/GIFFramePixels.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace tbx {

class TGIFGraphicControlExtension;
struct TGIFLoadContext;

using TGIFWarningHandler = std::function<void(TPersistent* sender, int severity, const std::string& message)>;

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

// ---- frame ----

// A part held inside its frame rather than on its own in the heap (files of many tiny frames
// pay for every allocation), reached as through a pointer.
template <typename T>
class TFramePart {
public:
    template <typename... Args>
    explicit TFramePart(Args&&... args) : part_(std::forward<Args>(args)...) {}
    TFramePart(const TFramePart&) = delete;
    TFramePart& operator=(const TFramePart&) = delete;
    T* operator->() const { return &part_; }
    T& operator*() const { return part_; }
    T* get() const { return &part_; }

private:
    mutable T part_;
};

class TGIFSubImage final : public TGIFItem {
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
    // LZW minimum code size byte (gif/LZWDecoder.h); warnings go to the picture.
    void DecodeImageData(TStream& stream);
    // Reads the image data as DecodeImageData does, with the same warnings and failures, without
    // making pixels (PixelData stays empty).
    void WalkImageData(TStream& stream);
    // What the image data decode into as the frame stands: its size, interlacing and fill index.
    lzw::TFrameShape DataShape() const;
    // Sets ImageFlags for writing: the local table's flags, or the interlace and reserved bits.
    void PrepareImageFlags();
    // Colour index of a pixel, and the start of a row of PixelData.
    uint8_t PixelAt(int x, int y);
    uint8_t* RowAt(int y);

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

    // What the frame is drawn with (gif/GIFBitmaps.h); the frame's own names for it.
    TBitmap* EnsureFrameBitmap() { return Bitmaps.EnsureFrameBitmap(); }
    bool MaskAvailable() { return Bitmaps.MaskAvailable(); }
    void DropFrameBitmap() { Bitmaps.DropFrameBitmap(); }
    void DropMask() { Bitmaps.DropMask(); }
    const TPalette* FramePalette() { return Bitmaps.FramePalette(); }
    void ReplaceFramePalette(TPaletteHandle palette) { Bitmaps.ReplaceFramePalette(std::move(palette)); }
    TBitmap* CurrentFrameBitmap() const { return Bitmaps.CurrentFrameBitmap(); }
    std::recursive_mutex& RenderMutex() const { return Bitmaps.RenderMutex(); }

    // Buffer with a few bytes of slack behind the last pixel, so the decoder may copy in
    // whole words; PixelDataSize counts the pixels only. A copy of a frame shares its source's
    // buffer (or its pixels on demand); RowAt, the one way to write into the pixels of a frame
    // that was not just given a new buffer, gives the frame a buffer of its own first. So copies
    // stay independent and cost no pixel copy.
    using PixelBuffer = TPixelBuffer;
    static constexpr size_t kPixelSlack = lzw::kOutputSlack;
    static PixelBuffer NewPixelBuffer(size_t size, bool zeroed);

    TGIFFrameBitmaps Bitmaps {*this};
    TFramePixels PixelData;
    uint32_t PixelDataSize = 0;
    TFramePart<TGIFLocalColorMap> ColorTable {this};
    std::array<uint8_t, 10> Descriptor {};
    TFramePart<TGIFExtensionList> Extensions {OwnerImage};
    bool HasTransparency = false;
    TGIFGraphicControlExtension* GraphicControl = nullptr;

private:
    void CheckScreenFits();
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

// What a layer above the model keeps for one picture: the display layer's bitmap that an
// animation is presented from and the painters that play the picture. The picture owns it and
// tells it what is about to change, so that it lets go of what it made from the old state; the
// model itself never draws, and never starts or stops a painter.
class TGIFImageAttachment {
public:
    virtual ~TGIFImageAttachment() = default;
    // The frames are about to be cleared or replaced: nothing may read them afterwards.
    virtual void ContentReplacing() = 0;
    // What was made from the frames' bitmaps or the options is stale (the options changed, or
    // the render caches were dropped).
    virtual void RenderingStale() = 0;
    // The picture's palette is now palette.
    virtual void PaletteReplaced(const TPalette* palette) = 0;
    // Whether drawing the picture as things stand sets every pixel of its rectangle.
    virtual bool PaintsEveryPixel() const = 0;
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
    bool PaintsEveryPixel() const override { return Attachment && Attachment->PaintsEveryPixel(); }
    int PictureHeight() const override { return Header->LogicalScreenHeight(); }
    int PictureWidth() const override { return Header->LogicalScreenWidth(); }
    const TPalette* QueryPalette() override { return Render.QueryPalette(); }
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
    bool ShouldDither() const { return Render.ShouldDither(); }
    // Takes options as PaintOptions, dropping what was drawn with the old ones.
    void ApplyPaintOptions(uint16_t options);
    void SetAnimated(bool animated);
    // Drops every frame bitmap and palette and the picture's palette.
    void DropRenderCache();

    // What the load running on this picture carries (its counts and how it treats image data);
    // none outside a load.
    TGIFLoadContext* Loading = nullptr;
    // The counts of the running load, or none.
    TGIFLoadCounts* LoadCounts() const;
    // False once the picture's destructor has begun: code below a message pump that may destroy
    // the picture asks it before it touches the picture again.
    std::shared_ptr<const bool> LifeToken() const { return alive_; }
    // True while Clear destroys every frame: they then leave without telling the picture.
    bool ClearingFrames() const { return clearingFrames_; }

    std::unique_ptr<TGIFImageList> Frames;
    std::unique_ptr<TGIFHeader> Header;
    TGIFRenderCaches Render {*this};
    uint16_t PaintOptions;
    uint8_t ReductionMethod;
    uint32_t ReductionBitDepth;
    uint8_t DitherKind;
    uint8_t EncoderKind;
    TGIFWarningHandler WarningHandler;
    // Made and kept by the display layer while the picture is drawn (gif/display/).
    std::unique_ptr<TGIFImageAttachment> Attachment;

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool clearingFrames_ = false;
};

}  // namespace tbx
