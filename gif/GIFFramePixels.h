#pragma once
// A frame's pixels as the model's readers see them (TGIFSubImage::PixelData): a buffer of the
// frame's own, or indices decoded on demand from the file's bytes into the frame cache of the
// picture (and of its copies), which keeps them within a budget and drops the least recently
// used. Either way get() gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "gif/GIFPixelBuffer.h"
#include "gif/LZWDecoder.h"

namespace tbx {

// The bytes of a file as read, held once for every frame decoded from them.
struct TGIFFileBytes {
    std::unique_ptr<uint8_t[]> Data;
    size_t Size = 0;
};

// Where a frame's image data lie (from the minimum code size byte to where the load's reading of
// them ended) and what they decode into.
struct TGIFFrameSource {
    std::shared_ptr<const TGIFFileBytes> Bytes;
    size_t Offset = 0;
    size_t Length = 0;
    lzw::TFrameShape Shape;
};

struct TOnDemandPixels;

// The decoded indices of a picture's frames on demand. Budget: eight logical screens of indices,
// at least 16 MiB and at most 128 MiB. Beyond it the least recently used frames are dropped, except the
// kKeepRecent used last, so a frame larger than the budget can still be read.
class TGIFFrameCache {
public:
    static constexpr size_t kMinBudgetBytes = size_t(16) << 20;
    static constexpr size_t kMaxBudgetBytes = size_t(128) << 20;
    static constexpr int kScreensInBudget = 8;
    static constexpr int kKeepRecent = 2;
    // The budget for a logical screen of that many pixels.
    static size_t BudgetFor(uint64_t screenPixels);
    // Tests and fuzz targets put every frame on demand with a budget of their own (0: as above).
    static inline size_t BudgetOverride = 0;

    explicit TGIFFrameCache(size_t budgetBytes) : budget_(budgetBytes) {}
    TGIFFrameCache(const TGIFFrameCache&) = delete;
    TGIFFrameCache& operator=(const TGIFFrameCache&) = delete;

    size_t BudgetBytes() const { return budget_; }
    // Indices held now, and how many frames were decoded on demand so far.
    size_t HeldBytes() const;
    uint64_t Decodes() const;

private:
    friend struct TOnDemandPixels;
    friend class TFramePixels;
    void Link(TOnDemandPixels& p);    // as the most recently used; under m_
    void Unlink(TOnDemandPixels& p);  // under m_
    void Trim();                      // under m_

    mutable std::mutex m_;
    size_t budget_;
    size_t held_ = 0;
    int listed_ = 0;
    uint64_t decodes_ = 0;
    TOnDemandPixels* newest_ = nullptr;
    TOnDemandPixels* oldest_ = nullptr;
};

// What PixelData holds. Reads as the plain buffer it replaces: get(), [], a test for pixels;
// a pointer from get() stays valid until two other frames of the picture have been decoded, so
// code that keeps pixels longer (another thread, a bitmap being built) holds them with Hold().
class TFramePixels {
public:
    TFramePixels() = default;
    TFramePixels(std::nullptr_t) {}
    TFramePixels(TPixelBuffer own) : own_(std::move(own)) {}
    // A buffer of the frame's own: nothing on demand any more.
    TFramePixels& operator=(TPixelBuffer own) noexcept {
        own_ = std::move(own);
        onDemand_.reset();
        return *this;
    }

    // The pixels, decoded first when they are on demand and not held (throws EOutOfMemory then).
    uint8_t* get() const;
    uint8_t& operator[](size_t i) const { return get()[i]; }
    // A reference that keeps the pixels whatever the cache drops.
    TPixelBuffer Hold() const;
    operator TPixelBuffer() const { return Hold(); }

    // Whether the frame has pixels (on demand counts, decoded or not).
    explicit operator bool() const noexcept { return own_ || onDemand_; }
    friend bool operator==(const TFramePixels& p, std::nullptr_t) noexcept { return !p; }
    // Holders of the frame's own buffer; for pixels on demand, the frames that share them.
    long use_count() const noexcept;
    void reset() noexcept {
        own_.reset();
        onDemand_.reset();
    }

    // Pixels decoded on demand from source into cache.
    void SetOnDemand(const std::shared_ptr<TGIFFrameCache>& cache, TGIFFrameSource source);
    bool OnDemand() const noexcept { return onDemand_ != nullptr; }
    // Whether the indices are in memory now (a frame's own buffer always is).
    bool Resident() const;

private:
    TPixelBuffer own_;
    std::shared_ptr<TOnDemandPixels> onDemand_;
};

// Decodes a frame's image data as the load read them, into a new buffer of size + slack; the
// warnings were reported when the load read them, so they are not again.
TPixelBuffer DecodeFrameSource(const TGIFFrameSource& source);

}  // namespace tbx
