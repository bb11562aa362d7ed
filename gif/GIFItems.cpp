/*
 * Keeps list items in TGIFItemVector, which uses two in-place slots first and then pool blocks
 * that double as they fill, and builds the owning lists on top of it. Items and lists pass
 * warnings to their picture only when they have one. The base item's stream methods raise an
 * abstract error, so each item kind must supply its own. Lists own their items: Delete and Clear
 * destroy them, while Remove only detaches one. Frame and extension lists hand loading to the
 * reader functions, and the frame list saves each frame in turn and reports progress.
 */
#include "gif/GIFItems.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFReader.h"

namespace tbx {

// ---- item vectors ----

void TGIFItemVector::erase(size_t index) {
    // Shifts the later pointers down one slot; index must be below size_.
    std::memmove(data_ + index, data_ + index + 1, (size_ - index - 1) * sizeof(TGIFItem*));
    --size_;
}

void TGIFItemVector::Grow() {
    // Example: the first growth leaves the two in-place slots for a block of 8, then 16, then 32.
    const size_t capacity = std::max<size_t>(8, capacity_ * 2);
    auto** data = static_cast<TGIFItem**>(gifpool::Allocate(capacity * sizeof(TGIFItem*)));
    std::memcpy(data, data_, size_ * sizeof(TGIFItem*));
    // The old pool block goes back before data_ points at the new one; the in-place array is never
    // released.
    FreeBlock();
    data_ = data;
    capacity_ = capacity;
}

void TGIFItemVector::FreeBlock() noexcept {
    // The size given back is capacity_ pointers, the same count Grow asked the pool for.
    if (data_ != inPlace_) gifpool::Release(data_, capacity_ * sizeof(TGIFItem*));
    data_ = inPlace_;
    capacity_ = kInPlace;
}

void TGIFItemVector::TakeFrom(TGIFItemVector& other) noexcept {
    // In-place items can't change owner by pointer, so they are copied; a pool block instead
    // changes owner, and other falls back to its own in-place slots.
    if (other.data_ == other.inPlace_) {
        std::copy(std::begin(other.inPlace_), std::end(other.inPlace_), inPlace_);
        data_ = inPlace_;
        capacity_ = kInPlace;
    } else {
        data_ = other.data_;
        capacity_ = other.capacity_;
        other.data_ = other.inPlace_;
        other.capacity_ = kInPlace;
    }
    size_ = other.size_;
    other.size_ = 0;
}

// ---- TGIFItem ----

void TGIFItem::ReportWarning(int severity, const std::string& message) {
    if (OwnerImage) OwnerImage->ReportWarning(this, severity, message);
}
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

// ---- lists ----

TGIFList::~TGIFList() { Clear(); }

void TGIFList::ReportWarning(int severity, const std::string& message) {
    if (OwnerImage) OwnerImage->ReportWarning(this, severity, message);
}

void TGIFList::SaveToStream(TStream& stream) {
    for (TGIFItem* item : ItemList) item->SaveToStream(stream);
}

TGIFItem* TGIFList::ItemAt(int index) const {
    // The subclasses' Item casts this result without a type check.
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return ItemList[static_cast<size_t>(index)];
}

int TGIFList::Add(TGIFItem* item) {
    ItemList.push_back(item);
    return Count() - 1;
}

int TGIFList::Remove(TGIFItem* item) {
    const int index = IndexOf(item);
    // When the item is absent, nothing changes and -1 comes back.
    if (index >= 0) ItemList.erase(static_cast<size_t>(index));
    return index;
}

void TGIFList::Delete(int index) {
    // ItemAt checks the index first, so a bad index raises before anything leaves the list; the
    // item is out of the list before it is destroyed, as in ClearAs.
    TGIFItem* item = ItemAt(index);
    ItemList.erase(static_cast<size_t>(index));
    delete item;
}

template <typename T>
void TGIFList::ClearAs() {
    if (ItemList.empty()) return;
    // Every item is out of the list before it is destroyed, first to last, so its own attempt
    // to leave the list finds nothing.
    TGIFItemVector items = std::move(ItemList);
    for (TGIFItem* item : items) delete static_cast<T*>(item);
    // The list keeps its room for the next load, unless an item's destructor refilled it.
    items.clear();
    if (ItemList.empty()) ItemList = std::move(items);
}

void TGIFList::Clear() { ClearAs<TGIFItem>(); }

int TGIFList::IndexOf(const TGIFItem* item) const {
    // Items leave their lists mostly from the end (the newest frame, the last extension).
    for (int i = Count() - 1; i >= 0; --i)
        if (ItemList[static_cast<size_t>(i)] == item) return i;
    return -1;
}

TGIFSubImage* TGIFImageList::Item(int index) const { return static_cast<TGIFSubImage*>(ItemAt(index)); }

void TGIFImageList::Clear() { ClearAs<TGIFSubImage>(); }

void TGIFImageList::SaveToStream(TStream& stream) {
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        Item(i)->SaveToStream(stream);
        // Rounded like MulDiv(i + 1, 100, count).
        const int percent = static_cast<int>((int64_t(i + 1) * 100 + count / 2) / count);
        // One report is sent per frame written, and none when the list has no owner picture.
        if (OwnerImage) OwnerImage->ReportProgress(this, TProgressStage::psRunning, percent, false, {}, msg::Saving);
    }
}

void TGIFImageList::LoadFromStream(TStream& stream, TGIFImage* parent) { ReadFrames(*this, stream, parent); }

TGIFExtension* TGIFExtensionList::Item(int index) const { return static_cast<TGIFExtension*>(ItemAt(index)); }

void TGIFExtensionList::LoadFromStream(TStream& stream, TGIFSubImage* parent) { ReadExtensionRun(*this, stream, parent); }

}  // namespace tbx
