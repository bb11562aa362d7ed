// Frames on demand: the picture's frame cache and the pixels that read through it.

#include "gif/GIFFramePixels.h"

#include <algorithm>
#include <string>

#include "gif/GIFLimits.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace tbx {

// One frame's pixels on demand, shared by the frame and its copies. Decoded, it is listed in
// the cache from the most recently used to the least; everything but Source is under the
// cache's lock.
struct TOnDemandPixels {
    // Shared ownership keeps the cache alive for as long as any frame's pixels point at it, so the
    // destructor below can still lock its mutex after the picture is gone.
    std::shared_ptr<TGIFFrameCache> Cache;
    TGIFFrameSource Source;
    // Width times height, set once by SetOnDemand; Link adds it to held_ and Unlink subtracts it,
    // so it must stay fixed while the object is listed.
    size_t Bytes = 0;
    TPixelBuffer Decoded;
    TOnDemandPixels* Newer = nullptr;
    TOnDemandPixels* Older = nullptr;
    bool Listed = false;

    // Unlinking under the lock keeps the cache's list from pointing at freed memory once the last
    // frame sharing these pixels lets go.
    ~TOnDemandPixels() {
        std::lock_guard<std::mutex> guard(Cache->m_);
        if (Listed) Cache->Unlink(*this);
    }

    // The decoded pixels, decoding them first; under the cache's lock.
    const TPixelBuffer& Pixels() {
        TGIFFrameCache& cache = *Cache;
        // Already decoded: only moved to the newest end, unless it is there already.
        if (Decoded) {
            if (cache.newest_ != this) {
                cache.Unlink(*this);
                cache.Link(*this);
            }
            return Decoded;
        }
        // Decoding may throw EOutOfMemory; it then happens before Link, so nothing is listed or
        // counted.
        Decoded = DecodeFrameSource(Source);
        ++cache.decodes_;
        cache.Link(*this);
        // Trim never drops this object: it is newest, and dropping stops once only kKeepRecent (2)
        // are listed.
        cache.Trim();
        return Decoded;
    }
};

size_t TGIFFrameCache::BudgetFor(uint64_t screenPixels) {
    if (BudgetOverride) return BudgetOverride;
    // Screen pixels are capped at kMaxScreenPixels before the multiply; e.g. 4000x3000 gives
    // 12,000,000 * 8 = 96,000,000 bytes, within the range, while 1000x1000 gives 8,000,000, raised
    // to 16 MiB.
    const uint64_t screens = std::min(screenPixels, kMaxScreenPixels) * kScreensInBudget;
    return std::clamp<size_t>(static_cast<size_t>(screens), kMinBudgetBytes, kMaxBudgetBytes);
}

size_t TGIFFrameCache::HeldBytes() const {
    std::lock_guard<std::mutex> guard(m_);
    return held_;
}

uint64_t TGIFFrameCache::Decodes() const {
    std::lock_guard<std::mutex> guard(m_);
    return decodes_;
}

void TGIFFrameCache::Link(TOnDemandPixels& p) {
    p.Older = newest_;
    p.Newer = nullptr;
    if (newest_) newest_->Newer = &p;
    newest_ = &p;
    if (!oldest_) oldest_ = &p;
    p.Listed = true;
    held_ += p.Bytes;
    ++listed_;
}

void TGIFFrameCache::Unlink(TOnDemandPixels& p) {
    (p.Newer ? p.Newer->Older : newest_) = p.Older;
    (p.Older ? p.Older->Newer : oldest_) = p.Newer;
    p.Newer = p.Older = nullptr;
    p.Listed = false;
    held_ -= p.Bytes;
    --listed_;
}

void TGIFFrameCache::Trim() {
    // Example: budget 16 MiB, three 10 MiB frames listed: held 30 MiB, so the oldest goes; then 20
    // MiB with two listed, and dropping stops although still over budget.
    while (held_ > budget_ && listed_ > kKeepRecent) {
        TOnDemandPixels& last = *oldest_;
        Unlink(last);
        // Whoever holds them (a drawing in progress) keeps them until done.
        last.Decoded.reset();
    }
}

TPixelBuffer DecodeFrameSource(const TGIFFrameSource& source) {
    const lzw::TFrameShape& shape = source.Shape;
    const size_t total = size_t(shape.Width) * size_t(shape.Height);
    TPixelBuffer pixels;
    try {
        pixels = TPixelBuffer::Make(total + lzw::kOutputSlack, false);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory for " + std::to_string(total) + " pixels");
    }
    TBytesStream data(source.Bytes->Data.get() + source.Offset, static_cast<int64_t>(source.Length));
    // The empty warning sink keeps the load's warnings from being reported a second time.
    lzw::DecodeImageData(data, shape, pixels.get(), {});
    return pixels;
}

uint8_t* TFramePixels::get() const {
    if (!onDemand_) return own_.get();
    std::lock_guard<std::mutex> guard(onDemand_->Cache->m_);
    // The pointer is returned after the lock is released; it stays valid only until Trim drops
    // these pixels.
    return onDemand_->Pixels().get();
}

TPixelBuffer TFramePixels::Hold() const {
    if (!onDemand_) return own_;
    std::lock_guard<std::mutex> guard(onDemand_->Cache->m_);
    // A copy of the shared buffer reference, so the pixels outlive any later Trim.
    return onDemand_->Pixels();
}

long TFramePixels::use_count() const noexcept { return onDemand_ ? onDemand_.use_count() : own_.use_count(); }

bool TFramePixels::Resident() const {
    if (!onDemand_) return static_cast<bool>(own_);
    std::lock_guard<std::mutex> guard(onDemand_->Cache->m_);
    return static_cast<bool>(onDemand_->Decoded);
}

void TFramePixels::SetOnDemand(const std::shared_ptr<TGIFFrameCache>& cache, TGIFFrameSource source) {
    auto p = std::make_shared<TOnDemandPixels>();
    p->Cache = cache;
    p->Bytes = size_t(source.Shape.Width) * size_t(source.Shape.Height);
    p->Source = std::move(source);
    // The frame's own buffer is released; get() now reads through the cache.
    own_.reset();
    onDemand_ = std::move(p);
}

}  // namespace tbx
