#pragma once
// Colour tables: the global table of the header and the local table of a frame, their entries,
// reading and writing them, and the platform palette made from one.

#include <cstdint>
#include <string>
#include <vector>

#include "gif/GIFPool.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace tbx {

class TGIFHeader;
class TGIFSubImage;

// Index bits a table of colorCount entries needs (0 for none).
int IndexBitsFor(int colorCount);

struct TGIFColor {
    uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const TGIFColor&) const = default;
};

class TGIFColorMap : public TPersistent {
public:
    TGIFColorMap() = default;
    TBX_GIF_POOLED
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

}  // namespace tbx
