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
class TGIFImage;
class TGIFSubImage;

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

    using TItemVector = std::vector<TGIFItem*, gifpool::Allocator<TGIFItem*>>;
    TItemVector ItemList;  // owned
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

}  // namespace tbx
