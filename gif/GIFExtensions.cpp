// Extension blocks: graphic control, plain text, comment and application extensions and those
// whose label has no class, their reading and writing, and the two registries that map labels
// and identifiers to classes.

#include "gif/GIFExtensions.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "gif/GIFImage.h"
#include "gif/GIFSubBlocks.h"

namespace tbx {

// ---- registries ----

namespace {

// Guards building and destroying both registries; look-ups after the build go through the atomic
// pointers instead.
std::mutex gRegistryMutex;
std::unique_ptr<TExtensionList> gExtensionRegistry;
std::unique_ptr<TAppExtensionList> gAppExtensionRegistry;
// The registries once built, for the look-up of every extension without the lock.
std::atomic<TExtensionList*> gExtensionRegistryBuilt {nullptr};
std::atomic<TAppExtensionList*> gAppExtensionRegistryBuilt {nullptr};

// Copies exactly id.size() bytes from text, so text must hold at least that many; the identifiers
// used here have 11 characters.
TGIFAppIdent Ident(const char* text) {
    TGIFAppIdent id {};
    std::memcpy(id.data(), text, id.size());
    return id;
}

template <typename T>
TGIFExtension* CreateExtension(TGIFSubImage* frame) {
    return new T(frame);
}

// Data sub-blocks kept as they were read, each charged to the running load.
void ReadDataBlocks(TStream& stream, std::vector<std::unique_ptr<TGIFBlock>>& blocks, TGIFLoadCounts* counts) {
    // A chain is a length byte followed by that many bytes, ended by a zero length. The end of the
    // stream before a length byte also ends it quietly, while a block cut short fails in
    // ReadExact.
    blocks.clear();
    uint8_t length = 0;
    while (ReadBytes(stream, &length, 1) == 1 && length != 0) {
        ChargeLoadSubBlock(counts);
        auto block = std::make_unique<TGIFBlock>(length);
        ReadExact(stream, block->BlockBytes.data(), length);
        blocks.push_back(std::move(block));
    }
}

// Each block goes out with its length in front and the chain closes with a zero byte, so blocks
// kept by ReadDataBlocks are written back as read.
void WriteDataBlocks(TStream& stream, const std::vector<std::unique_ptr<TGIFBlock>>& blocks) {
    for (const auto& block : blocks) {
        stream.WriteByte(block->BlockLength);
        stream.WriteBuffer(block->BlockBytes.data(), block->BlockLength);
    }
    stream.WriteByte(0);
}

}  // namespace

// Registration appends and look-up searches from the end, so a later class for the same label
// takes the place of a built-in one.
void TExtensionList::RegisterExtension(uint8_t label, const TGIFExtensionClass* cls) { entries_.push_back({cls, label}); }

const TGIFExtensionClass* TExtensionList::FindByLabel(uint8_t label) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->label == label) return it->cls;
    return nullptr;
}

void TAppExtensionList::RegisterExtension(const TGIFAppIdent& ident, const TGIFExtensionClass* cls) {
    entries_.push_back({cls, ident});
}

const TGIFExtensionClass* TAppExtensionList::FindByIdent(const TGIFAppIdent& ident) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->ident == ident) return it->cls;
    return nullptr;
}

TExtensionList& ExtensionRegistry() {
    // The first call locks, fills the list and publishes it; later calls read the published
    // pointer without taking the lock.
    if (TExtensionList* built = gExtensionRegistryBuilt.load(std::memory_order_acquire)) return *built;
    std::lock_guard<std::mutex> g(gRegistryMutex);
    if (!gExtensionRegistry) {
        gExtensionRegistry = std::make_unique<TExtensionList>();
        gExtensionRegistry->RegisterExtension(kPlainTextLabel, &TGIFTextExtension::Class);
        gExtensionRegistry->RegisterExtension(kGraphicControlLabel, &TGIFGraphicControlExtension::Class);
        gExtensionRegistry->RegisterExtension(kCommentLabel, &TGIFCommentExtension::Class);
        gExtensionRegistry->RegisterExtension(kApplicationLabel, &TGIFApplicationExtension::Class);
        // Published with release order only after all four labels are registered, so a reader that
        // finds the pointer sees the whole list.
        gExtensionRegistryBuilt.store(gExtensionRegistry.get(), std::memory_order_release);
    }
    return *gExtensionRegistry;
}

TAppExtensionList& AppExtensionRegistry() {
    if (TAppExtensionList* built = gAppExtensionRegistryBuilt.load(std::memory_order_acquire)) return *built;
    std::lock_guard<std::mutex> g(gRegistryMutex);
    if (!gAppExtensionRegistry) {
        gAppExtensionRegistry = std::make_unique<TAppExtensionList>();
        gAppExtensionRegistry->RegisterExtension(Ident("NETSCAPE2.0"), &TGIFAppExtNSLoop::Class);
        gAppExtensionRegistry->RegisterExtension(Ident("ANIMEXTS1.0"), &TGIFAppExtNSLoop::Class);
        gAppExtensionRegistryBuilt.store(gAppExtensionRegistry.get(), std::memory_order_release);
    }
    return *gAppExtensionRegistry;
}

bool ExtensionRegistriesExist() {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    return gExtensionRegistry || gAppExtensionRegistry;
}

void DestroyExtensionRegistries() {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    // The published pointers are cleared before the lists are freed, so the next look-up takes the
    // lock and builds the registries again.
    gExtensionRegistryBuilt.store(nullptr, std::memory_order_release);
    gAppExtensionRegistryBuilt.store(nullptr, std::memory_order_release);
    gExtensionRegistry.reset();
    gAppExtensionRegistry.reset();
}

// ---- class references ----

const TGIFExtensionClass TGIFGraphicControlExtension::Class = {
    "TGIFGraphicControlExtension", &CreateExtension<TGIFGraphicControlExtension>, &TGIFExtension::RefineSelf};
const TGIFExtensionClass TGIFTextExtension::Class = {"TGIFTextExtension", &CreateExtension<TGIFTextExtension>,
                                                     &TGIFExtension::RefineSelf};
const TGIFExtensionClass TGIFCommentExtension::Class = {"TGIFCommentExtension", &CreateExtension<TGIFCommentExtension>,
                                                        &TGIFExtension::RefineSelf};
const TGIFExtensionClass TGIFApplicationExtension::Class = {
    "TGIFApplicationExtension", &CreateExtension<TGIFApplicationExtension>, &TGIFApplicationExtension::RefineApp};
const TGIFExtensionClass TGIFUnknownAppExtension::Class = {
    "TGIFUnknownAppExtension", &CreateExtension<TGIFUnknownAppExtension>, &TGIFApplicationExtension::RefineApp};
const TGIFExtensionClass TGIFUnknownExtension::Class = {"TGIFUnknownExtension", &CreateExtension<TGIFUnknownExtension>,
                                                        &TGIFExtension::RefineSelf};
const TGIFExtensionClass TGIFAppExtNSLoop::Class = {"TGIFAppExtNSLoop", &CreateExtension<TGIFAppExtNSLoop>,
                                                    &TGIFApplicationExtension::RefineApp};

// Returning the class it was given ends the refinement loop in LookUpExtensionClass.
const TGIFExtensionClass* TGIFExtension::RefineSelf(const TGIFExtensionClass* self, TStream&) { return self; }

// Reads the label byte at the current position and returns null when there is none; the position
// is restored afterwards, so the chosen class then reads the whole block itself.
const TGIFExtensionClass* TGIFExtension::LookUpExtensionClass(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t label = 0;
    if (ReadBytes(stream, &label, 1) != 1) return nullptr;
    const TGIFExtensionClass* cls = ExtensionRegistry().FindByLabel(label);
    // The format lets a decoder skip an extension it does not know; it is kept, not refused.
    if (!cls) cls = &TGIFUnknownExtension::Class;
    // Each class may refine itself from the bytes that follow; the loop stops when a class returns
    // itself, or ends with null when a refinement finds the stream cut short. An application label
    // with size 11 and identifier NETSCAPE2.0 refines to the loop class, which keeps itself when
    // the next byte is neither 10 nor 11.
    while (cls) {
        const TGIFExtensionClass* refined = cls->RefineClass(stream);
        if (refined == cls) break;
        cls = refined;
    }
    // Refinements leave the stream wherever they stopped reading; this puts it back at the label.
    stream.SetPosition(start);
    return cls;
}

// A 10-byte identifier is never looked up and becomes the unknown application class. An 11-byte
// one is looked up, with the unknown class as fallback. Any other size restores the position and
// keeps the class given, and a short read returns null.
const TGIFExtensionClass* TGIFApplicationExtension::RefineApp(const TGIFExtensionClass* self, TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t size = 0;
    if (ReadBytes(stream, &size, 1) != 1) return nullptr;
    if (size == 10) {
        uint8_t ident[10];
        if (ReadBytes(stream, ident, 10) < 10) return nullptr;
        return &TGIFUnknownAppExtension::Class;
    }
    if (size == 11) {
        TGIFAppIdent ident {};
        if (ReadBytes(stream, ident.data(), 11) == 11) {
            const TGIFExtensionClass* cls = AppExtensionRegistry().FindByIdent(ident);
            return cls ? cls : &TGIFUnknownAppExtension::Class;
        }
    }
    stream.SetPosition(start);
    return self;
}

// ---- TGIFExtension ----

TGIFExtension::TGIFExtension(TGIFSubImage* frame) : TGIFItem(frame ? frame->OwnerImage : nullptr), OwnerFrame(frame) {}

// Removes itself from the owning frame's extension list.
TGIFExtension::~TGIFExtension() {
    if (OwnerFrame) OwnerFrame->Extensions->Remove(this);
}

void TGIFExtension::SaveToStream(TStream& stream) {
    // Writes the introducer and label; subclasses append their body after calling this.
    const uint8_t lead[2] = {kExtensionIntroducer, ExtensionLabel()};
    stream.WriteBuffer(lead, 2);
}

void TGIFExtension::LoadFromStream(TStream& stream) {
    uint8_t lead[2];
    ReadExact(stream, lead, 2);
    // Both lead bytes are checked before any subclass reads its body.
    if (lead[0] != kExtensionIntroducer) RaiseGifError(msg::InvalidExtensionIntroducer);
    if (lead[1] != ExtensionLabel()) RaiseGifError(msg::ExtensionLabelMismatch);
}

// ---- graphic control ----

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
    // Only the first graphic control made for a frame becomes its GraphicControl; later ones do
    // not replace it.
    if (frame && !frame->GraphicControl) frame->GraphicControl = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (OwnerFrame) {
        // The frame's transparency is cleared only if this block has the transparency flag set.
        if (TransparentColorFlag()) OwnerFrame->HasTransparency = false;
        if (OwnerFrame->GraphicControl == this) OwnerFrame->GraphicControl = nullptr;
    }
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
    int64_t available = 0;
    // When the stream's buffer already shows all 8 bytes (introducer, label and the six block
    // bytes), they are copied at once and skipped. Otherwise the block goes through the base
    // class's checks and a separate read.
    const uint8_t* window = stream.Peek(available);
    if (window && available >= 8 && window[0] == kExtensionIntroducer && window[1] == kGraphicControlLabel) {
        TakeBlock(window);
        stream.Skip(8);
        return;
    }
    TGIFExtension::LoadFromStream(stream);
    // A block cut short warns instead of failing, and the frame's transparency is then left
    // unchanged.
    if (ReadBytes(stream, ControlBlock.data(), 6) < 6) {
        ReportWarning(1, msg::PrematureEnd);
    } else if (TransparentColorFlag() && OwnerFrame) {
        OwnerFrame->HasTransparency = true;
    }
}

void TGIFGraphicControlExtension::TakeBlock(const uint8_t* bytes) {
    // Skips the introducer and label; the six bytes after them are the block.
    std::memcpy(ControlBlock.data(), bytes + 2, 6);
    if (TransparentColorFlag() && OwnerFrame) OwnerFrame->HasTransparency = true;
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    stream.WriteBuffer(ControlBlock.data(), 6);
}

void TGIFGraphicControlExtension::SetDisposalMethod(uint8_t value) {
    // Disposal lives in bits 2 to 4 of byte 1. Value 2 on a byte of 0x01 gives (0x01 & ~0x1C) |
    // 0x08 = 0x09, and values above 7 keep only their low three bits.
    ControlBlock[1] = static_cast<uint8_t>((ControlBlock[1] & ~0x1C) | ((value & 7) << 2));
}

void TGIFGraphicControlExtension::SetTransparentColorFlag(bool value) {
    // Bit 0 of byte 1 is the transparency flag, mirrored into the frame's HasTransparency.
    ControlBlock[1] = static_cast<uint8_t>(value ? (ControlBlock[1] | 1) : (ControlBlock[1] & ~1));
    if (OwnerFrame) OwnerFrame->HasTransparency = value;
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(int value) {
    // An index past the frame's effective table warns and becomes 0: with 16 entries, 20 is stored
    // as 0. Without an owner, or with an empty table, any value is taken, cut to a byte.
    const int count = OwnerFrame ? OwnerFrame->EffectiveColorTable()->EntryCount : 0;
    if (value >= count && count > 0) {
        ReportWarning(1, msg::BadColorIndex);
        value = 0;
    }
    ControlBlock[4] = static_cast<uint8_t>(value);
}

// ---- plain text ----

TGIFTextExtension::TGIFTextExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}

void TGIFTextExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    // Thirteen fixed bytes, then the text as sub-block lines charged to the running load.
    ReadExact(stream, TextBlock.data(), 13);
    ReadSubBlockLines(stream, TextLines, OwnerImage ? OwnerImage->LoadCounts() : nullptr);
}

void TGIFTextExtension::SaveToStream(TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    stream.WriteBuffer(TextBlock.data(), 13);
    WriteSubBlockLines(stream, TextLines);
}

// ---- comment ----

TGIFCommentExtension::TGIFCommentExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    ReadSubBlockLines(stream, CommentLines, OwnerImage ? OwnerImage->LoadCounts() : nullptr);
}

void TGIFCommentExtension::SaveToStream(TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    WriteSubBlockLines(stream, CommentLines);
}

// ---- application ----

TGIFApplicationExtension::TGIFApplicationExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}

void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    // A 10-byte identifier is read and its eleventh byte zeroed, sizes below 10 fail, and 11 or
    // more read 11 bytes and skip the rest. Saving always writes 11 bytes, so a 10-byte identifier
    // goes back out with a zero eleventh byte.
    const uint8_t size = ReadOneByte(stream);
    if (size == 10) {
        ReadExact(stream, AppIdent.data(), 10);
        AppIdent[10] = 0;
    } else if (size < 11) {
        RaiseGifError(msg::UnsupportedAppBlockSize);
    } else {
        ReadExact(stream, AppIdent.data(), 11);
        if (size > 11) stream.Skip(size - 11);
    }
    ReadAppData(stream);
}

void TGIFApplicationExtension::SaveToStream(TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    stream.WriteByte(11);
    stream.WriteBuffer(AppIdent.data(), 11);
    WriteAppData(stream);
}

// The base class carries no data of its own; subclasses supply both directions.
void TGIFApplicationExtension::WriteAppData(TStream&) { RaiseAbstractError(); }
void TGIFApplicationExtension::ReadAppData(TStream&) { RaiseAbstractError(); }

TGIFUnknownAppExtension::TGIFUnknownAppExtension(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {}

void TGIFUnknownAppExtension::ReadAppData(TStream& stream) {
    ReadDataBlocks(stream, DataBlocks, OwnerImage ? OwnerImage->LoadCounts() : nullptr);
}

void TGIFUnknownAppExtension::WriteAppData(TStream& stream) { WriteDataBlocks(stream, DataBlocks); }

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
    AppIdent = Ident("NETSCAPE2.0");
}

void TGIFAppExtNSLoop::ReadAppData(TStream& stream) {
    // Each sub-block starts with an id byte: low bits 1 carry a 16-bit little-endian loop count,
    // low bits 2 a 32-bit buffer size, and any remaining bytes are skipped. The block 03 01 00 00
    // gives length 3, id 1, LoopCount 0 and nothing left to skip.
    int length = ReadOneByte(stream);
    while (length != 0) {
        const int id = ReadOneByte(stream);
        int rest = length - 1;
        if ((id & 7) == 1) {
            // A sub-block too short for its id fails rather than reading into the next one.
            if (rest < 2) RaiseGifError(msg::BadGifData);
            uint8_t b[2];
            ReadExact(stream, b, 2);
            LoopCount = GetLE16(b);
            rest -= 2;
        } else if ((id & 7) == 2) {
            if (rest < 4) RaiseGifError(msg::BadGifData);
            uint8_t b[4];
            ReadExact(stream, b, 4);
            StreamBufferBytes = GetLE32(b);
            rest -= 4;
        }
        if (rest > 0) stream.Skip(rest);
        length = ReadOneByte(stream);
    }
}

void TGIFAppExtNSLoop::WriteAppData(TStream& stream) {
    // The loop sub-block is always written; the buffer sub-block only when its size is nonzero.
    const uint8_t loop[4] = {3, 1, static_cast<uint8_t>(LoopCount), static_cast<uint8_t>(LoopCount >> 8)};
    stream.WriteBuffer(loop, 4);
    if (StreamBufferBytes != 0) {
        uint8_t buffer[6] = {5, 2, 0, 0, 0, 0};
        PutLE32(buffer + 2, StreamBufferBytes);
        stream.WriteBuffer(buffer, 6);
    }
    stream.WriteByte(0);
}

// ---- extensions without a class of their own ----

TGIFUnknownExtension::TGIFUnknownExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}

// Skips the base class's check, since the label is not known in advance; a label that has a
// registered class is refused, because that class reads it.
void TGIFUnknownExtension::LoadFromStream(TStream& stream) {
    uint8_t lead[2];
    ReadExact(stream, lead, 2);
    if (lead[0] != kExtensionIntroducer) RaiseGifError(msg::InvalidExtensionIntroducer);
    if (ExtensionRegistry().FindByLabel(lead[1])) RaiseGifError(msg::ExtensionLabelMismatch);
    Label = lead[1];
    ReadDataBlocks(stream, DataBlocks, OwnerImage ? OwnerImage->LoadCounts() : nullptr);
}

void TGIFUnknownExtension::SaveToStream(TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    WriteDataBlocks(stream, DataBlocks);
}

}  // namespace tbx
