#pragma once
// A frame's pixel buffer: the pixels and their reference count in one block from the pool
// (gif/GIFPool.h). Copies of a frame share it, and a drawing in progress holds it, possibly on
// another thread, so the count is atomic; the last holder gives the block back. Unlike a
// shared_ptr it reaches its block without a virtual call: a file of many tiny frames makes and
// frees one a frame.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "gif/GIFPool.h"

namespace tbx {

class TPixelBuffer {
public:
    TPixelBuffer() = default;
    TPixelBuffer(std::nullptr_t) {}
    // size bytes, zeroed or left as they come; throws std::bad_alloc.
    static TPixelBuffer Make(size_t size, bool zeroed) {
        void* p = gifpool::Allocate(sizeof(Block) + size);
        TPixelBuffer b;
        b.block_ = new (p) Block {{1}, size};
        if (zeroed) std::memset(b.get(), 0, size);
        return b;
    }
    TPixelBuffer(const TPixelBuffer& other) noexcept : block_(other.block_) {
        if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    TPixelBuffer(TPixelBuffer&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    TPixelBuffer& operator=(TPixelBuffer other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~TPixelBuffer() { Release(); }

    void reset() noexcept {
        Release();
        block_ = nullptr;
    }
    uint8_t* get() const noexcept { return block_ ? reinterpret_cast<uint8_t*>(block_ + 1) : nullptr; }
    uint8_t& operator[](size_t i) const noexcept { return get()[i]; }
    long use_count() const noexcept { return block_ ? block_->refs.load(std::memory_order_relaxed) : 0; }
    explicit operator bool() const noexcept { return block_ != nullptr; }
    friend bool operator==(const TPixelBuffer& b, std::nullptr_t) noexcept { return !b.block_; }

private:
    // 16 bytes, so the pixels after it keep the block's alignment.
    struct alignas(16) Block {
        std::atomic<long> refs;
        size_t size;
    };
    void Release() noexcept {
        // The only holder sees a count of 1 and nobody can take another reference from it.
        if (block_ && (block_->refs.load(std::memory_order_acquire) == 1 ||
                       block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)) {
            const size_t bytes = sizeof(Block) + block_->size;
            block_->~Block();
            gifpool::Release(block_, bytes);
        }
    }

    Block* block_ = nullptr;
};

}  // namespace tbx
