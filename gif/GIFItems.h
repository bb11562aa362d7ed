#pragma once
// The pieces of the picture's object tree: an item that reads and writes itself and reports to
// its picture, and the lists that own items (the frame list, a frame's extension list).

#include <cstdint>
#include <string>
#include <vector>

#include "gif/GIFPool.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace tbx {

class TGIFExtension;
class TGIFItem;
class TGIFImage;
class TGIFSubImage;

// The items of a list: the first two in place (a frame has one or two extensions as a rule, and
// files of many tiny frames pay for every allocation), more in a block from the pool.
class TGIFItemVector {
public:
    TGIFItemVector() = default;
    TGIFItemVector(TGIFItemVector&& other) noexcept { TakeFrom(other); }
    TGIFItemVector& operator=(TGIFItemVector&& other) noexcept {
        if (this != &other) {
            FreeBlock();
            TakeFrom(other);
        }
        return *this;
    }
    ~TGIFItemVector() { FreeBlock(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    TGIFItem* operator[](size_t i) const { return data_[i]; }
    TGIFItem* const* begin() const { return data_; }
    TGIFItem* const* end() const { return data_ + size_; }
    void push_back(TGIFItem* item) {
        if (size_ == capacity_) Grow();
        data_[size_++] = item;
    }
    void erase(size_t index);
    // Empties the vector; the block stays for what comes next.
    void clear() { size_ = 0; }

private:
    static constexpr size_t kInPlace = 2;
    void Grow();
    void FreeBlock() noexcept;
    void TakeFrom(TGIFItemVector& other) noexcept;

    TGIFItem* inPlace_[kInPlace] {};
    TGIFItem** data_ = inPlace_;
    size_t size_ = 0;
    size_t capacity_ = kInPlace;
};

class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGIFImage* owner) : OwnerImage(owner) {}
    TBX_GIF_POOLED
    const char* ClassName() const override { return "TGIFItem"; }

    virtual uint8_t FormatVersion() const { return 1; }
    virtual void ReportWarning(int severity, const std::string& message);
    virtual void SaveToStream(TStream& stream);
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToPath(const std::string& path);
    virtual void LoadFromPath(const std::string& path);

    TGIFImage* OwnerImage;
};

class TGIFList : public TPersistent {
public:
    explicit TGIFList(TGIFImage* owner) : OwnerImage(owner) {}
    TBX_GIF_POOLED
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

    TGIFItemVector ItemList;  // owned
    TGIFImage* OwnerImage;

protected:
    // Clear, with the items' destructor called as T's.
    template <typename T>
    void ClearAs();
};

class TGIFImageList : public TGIFList {
public:
    using TGIFList::TGIFList;
    const char* ClassName() const override { return "TGIFImageList"; }
    TGIFSubImage* Item(int index) const;
    // As TGIFList::Clear; the frames' destructor is called without a virtual call.
    void Clear();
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

}  // namespace tbx
