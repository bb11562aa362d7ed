/*
 * Holds a GIF colour table as RGB triples in entries_. The first EntryCount are in use, and the
 * rest, up to AllocatedEntries, are spare slots; Reserve, Clear, CopyFrom and Delete keep
 * entries_.size() equal to AllocatedEntries. ReadTable and WriteTable move the triples to and from
 * a stream at three bytes each. Add, Delete and CopyFrom end with TableChanged, which the global
 * and local subclasses pass to the owning image or frame, and warnings go the same way to the
 * owning image.
 */
#include "gif/GIFColorMap.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFSubBlocks.h"

namespace tbx {

// Smallest n of at least 1 with 2^n >= colorCount: 1 or 2 colours give 1, 5 give 3, 256 give 8.
int IndexBitsFor(int colorCount) {
    if (colorCount <= 0) return 0;
    int n = 1;
    while ((1 << n) < colorCount) ++n;
    return n;
}

void TGIFColorMap::CopyFrom(TPersistent* source) {
    auto* src = dynamic_cast<TGIFColorMap*>(source);
    if (!src) {
        TPersistent::CopyFrom(source);
        return;
    }
    // Copying onto itself would Clear the source before reading it.
    if (src == this) return;
    Clear();
    AllocatedEntries = src->AllocatedEntries;
    EntryCount = src->EntryCount;
    Sorted = src->Sorted;
    entries_.assign(static_cast<size_t>(AllocatedEntries), TGIFColor {});
    std::copy_n(src->entries_.begin(), EntryCount, entries_.begin());
    // Clear does not notify, so the copy ends with a single TableChanged.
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
    // Up to 16 entries get 16 slots; larger counts round up to a multiple of 32, capped at 256: 17
    // gives 32, 100 gives 128, 300 gives 256.
    AllocatedEntries = count <= 16 ? 16 : std::min(256, (count + 31) / 32 * 32);
    entries_.resize(static_cast<size_t>(AllocatedEntries));
}

void TGIFColorMap::ReadTable(TStream& stream, int count) {
    Clear();
    Reserve(count);
    // Reads count triples straight into the vector, relying on TGIFColor being three bytes in Red,
    // Green, Blue order; unlike Add, no TableChanged follows.
    ReadExact(stream, entries_.data(), int64_t(count) * 3);
    EntryCount = count;
}

void TGIFColorMap::WriteTable(TStream& stream, int paddedCount) const {
    if (EntryCount <= 0) return;
    // With 5 entries IndexBits is 3, so 8 triples (24 bytes) are written, the last 3 of them zero;
    // a paddedCount of 16 writes 16 instead.
    const int padded = std::max(1 << IndexBits(), paddedCount);
    std::vector<uint8_t> bytes(static_cast<size_t>(padded) * 3, 0);
    std::memcpy(bytes.data(), entries_.data(), static_cast<size_t>(EntryCount) * 3);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

TColor TGIFColorMap::ColorAt(int index) {
    // An index outside the table warns and falls back to entry 0; an empty table has no entry 0,
    // so it raises instead.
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
    // TColor holds red in the low byte, green in the next, and blue in bits 16 to 23.
    entries_[static_cast<size_t>(EntryCount)] = {static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
                                                 static_cast<uint8_t>((color >> 16) & 0xFF)};
    ++EntryCount;
    TableChanged();
    return EntryCount - 1;
}

int TGIFColorMap::IndexOf(TColor color) const {
    for (int i = 0; i < EntryCount; ++i) {
        const TGIFColor& c = entries_[static_cast<size_t>(i)];
        // The top byte of color is masked off so only RGB is compared; the first match wins.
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
    // Entries after index move down by one and a zero entry is appended, so the vector keeps
    // AllocatedEntries slots.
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
    if (OwnerHeader && OwnerHeader->OwnerImage) OwnerHeader->OwnerImage->ReportWarning(this, severity, message);
}

void TGIFGlobalColorMap::TableChanged() {
    if (OwnerHeader && OwnerHeader->OwnerImage) OwnerHeader->OwnerImage->ReplacePalette(nullptr);
}

TGIFLocalColorMap::~TGIFLocalColorMap() {
    // A frame that lets its table go first (as it does when it goes itself) hears nothing.
    if (!OwnerFrame) return;
    Clear();
    TableChanged();
}

void TGIFLocalColorMap::ReportWarning(int severity, const std::string& message) {
    if (OwnerFrame && OwnerFrame->OwnerImage) OwnerFrame->OwnerImage->ReportWarning(this, severity, message);
}

void TGIFLocalColorMap::TableChanged() {
    if (OwnerFrame) OwnerFrame->ReplaceFramePalette(nullptr);
}

}  // namespace tbx
