#pragma once
// The extension blocks of a frame (graphic control, plain text, comment and application
// extensions, and those whose label has no class) and the two registries that map labels and
// application identifiers to classes.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFFormat.h"
#include "gif/GIFItems.h"
#include "gif/GIFPool.h"
#include "platform/Classes.h"
#include "platform/Streams.h"

namespace tbx {

class TGIFExtension;
class TGIFSubImage;

// ---- extensions ----

// Class reference of an extension class.
struct TGIFExtensionClass {
    const char* Name;
    TGIFExtension* (*Create)(TGIFSubImage* frame);
    // Returns the class the stream's content calls for; called on this class.
    const TGIFExtensionClass* (*Refine)(const TGIFExtensionClass* self, TStream& stream);
    const TGIFExtensionClass* RefineClass(TStream& stream) const { return Refine(this, stream); }
};

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    ~TGIFExtension() override;
    const char* ClassName() const override { return "TGIFExtension"; }

    uint8_t FormatVersion() const override { return 2; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    virtual uint8_t ExtensionLabel() const = 0;

    // The class to use for the extension whose label is the next byte; the stream is given
    // back at the label. A label without a registered class gives TGIFUnknownExtension; none
    // when the data end before the label, or an application block cannot be classed.
    static const TGIFExtensionClass* LookUpExtensionClass(TStream& stream);
    static const TGIFExtensionClass* RefineSelf(const TGIFExtensionClass* self, TStream& stream);

    TGIFSubImage* OwnerFrame;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    const char* ClassName() const override { return "TGIFGraphicControlExtension"; }
    static const TGIFExtensionClass Class;

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    // The block from its eight bytes in memory (introducer and label first); the caller moves
    // the stream past them.
    void TakeBlock(const uint8_t* bytes);
    uint8_t ExtensionLabel() const override { return kGraphicControlLabel; }

    uint8_t ControlFlags() const { return ControlBlock[1]; }
    uint8_t DisposalMethod() const { return (ControlBlock[1] >> 2) & 7; }
    void SetDisposalMethod(uint8_t value);
    uint16_t DelayTime() const { return GetLE16(&ControlBlock[2]); }
    void SetDelayTime(uint16_t value) { PutLE16(&ControlBlock[2], value); }
    bool TransparentColorFlag() const { return (ControlBlock[1] & 1) != 0; }
    void SetTransparentColorFlag(bool value);
    uint8_t TransparentColorIndex() const { return ControlBlock[4]; }
    void SetTransparentColorIndex(int value);
    bool UserInputFlag() const { return (ControlBlock[1] & 2) != 0; }

    // ControlBlockSize, ControlFlags, DelayTime (16-bit), TransparentColorIndex, ControlTerminator.
    std::array<uint8_t, 6> ControlBlock {4, 0, 0, 0, 0, 0};
};

class TGIFTextExtension : public TGIFExtension {
public:
    explicit TGIFTextExtension(TGIFSubImage* frame);
    const char* ClassName() const override { return "TGIFTextExtension"; }
    static const TGIFExtensionClass Class;

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    uint8_t ExtensionLabel() const override { return kPlainTextLabel; }

    // TextBlockSize, GridLeft, GridTop, GridWidth, GridHeight (16-bit each), CharCellWidth,
    // CharCellHeight, TextForegroundIndex, TextBackgroundIndex.
    std::array<uint8_t, 13> TextBlock {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    TStringList TextLines;
};

class TGIFCommentExtension : public TGIFExtension {
public:
    explicit TGIFCommentExtension(TGIFSubImage* frame);
    const char* ClassName() const override { return "TGIFCommentExtension"; }
    static const TGIFExtensionClass Class;

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    uint8_t ExtensionLabel() const override { return kCommentLabel; }

    TStringList CommentLines;
};

using TGIFAppIdent = std::array<uint8_t, 11>;

class TGIFApplicationExtension : public TGIFExtension {
public:
    explicit TGIFApplicationExtension(TGIFSubImage* frame);
    const char* ClassName() const override { return "TGIFApplicationExtension"; }
    static const TGIFExtensionClass Class;

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    uint8_t ExtensionLabel() const override { return kApplicationLabel; }
    // This class has no data of its own to read or write: both fail as abstract operations.
    virtual void WriteAppData(TStream& stream);
    virtual void ReadAppData(TStream& stream);
    static const TGIFExtensionClass* RefineApp(const TGIFExtensionClass* self, TStream& stream);

    std::string AppIdentifier() const { return std::string(AppIdent.begin(), AppIdent.begin() + 8); }
    std::string AppAuthCode() const { return std::string(AppIdent.begin() + 8, AppIdent.end()); }

    TGIFAppIdent AppIdent {};
};

// One data sub-block kept as it was read.
// A data sub-block kept as read. Blocks and their bytes come from the pool: an application
// block can hold hundreds of tiny sub-blocks (XMP data's "magic trailer" is 257 of them).
class TGIFBlock final {
public:
    explicit TGIFBlock(uint8_t length) : BlockLength(length), BlockBytes(length, 0) {}
    static void* operator new(size_t size) { return gifpool::Allocate(size); }
    static void operator delete(void* p, size_t size) noexcept { gifpool::Release(p, size); }
    uint8_t BlockLength;
    std::vector<uint8_t, gifpool::Allocator<uint8_t>> BlockBytes;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    explicit TGIFUnknownAppExtension(TGIFSubImage* frame);
    const char* ClassName() const override { return "TGIFUnknownAppExtension"; }
    static const TGIFExtensionClass Class;

    void WriteAppData(TStream& stream) override;
    void ReadAppData(TStream& stream) override;

    std::vector<std::unique_ptr<TGIFBlock>> DataBlocks;
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    const char* ClassName() const override { return "TGIFAppExtNSLoop"; }
    static const TGIFExtensionClass Class;

    void WriteAppData(TStream& stream) override;
    void ReadAppData(TStream& stream) override;

    uint16_t LoopCount = 0;
    uint32_t StreamBufferBytes = 0;
};

// An extension whose label has no class of its own (the format lets decoders skip such
// blocks): kept with its label and its data sub-blocks as read, drawn as nothing and written back
// as it came.
class TGIFUnknownExtension : public TGIFExtension {
public:
    explicit TGIFUnknownExtension(TGIFSubImage* frame);
    const char* ClassName() const override { return "TGIFUnknownExtension"; }
    static const TGIFExtensionClass Class;

    void SaveToStream(TStream& stream) override;
    // Takes the label that follows the introducer as its own; a label that has a registered
    // class fails with the label mismatch, so that what it writes reads back as one of its kind.
    void LoadFromStream(TStream& stream) override;
    uint8_t ExtensionLabel() const override { return Label; }

    uint8_t Label = 0;
    std::vector<std::unique_ptr<TGIFBlock>> DataBlocks;
};

// ---- registries ----

class TExtensionList {
public:
    void RegisterExtension(uint8_t label, const TGIFExtensionClass* cls);
    const TGIFExtensionClass* FindByLabel(uint8_t label) const;

private:
    struct Entry {
        const TGIFExtensionClass* cls;
        uint8_t label;
    };
    std::vector<Entry> entries_;
};

class TAppExtensionList {
public:
    void RegisterExtension(const TGIFAppIdent& ident, const TGIFExtensionClass* cls);
    const TGIFExtensionClass* FindByIdent(const TGIFAppIdent& ident) const;

private:
    struct Entry {
        const TGIFExtensionClass* cls;
        TGIFAppIdent ident;
    };
    std::vector<Entry> entries_;
};

// Built on first use with the fixed entries; destroyed at the engine's end.
TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();
bool ExtensionRegistriesExist();
void DestroyExtensionRegistries();

}  // namespace tbx
