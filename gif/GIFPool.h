#pragma once
// A per-thread cache of the model's small blocks (frames, extensions, the arrays of longer item
// lists, the pixels of tiny frames). A file of many tiny frames makes and frees several
// objects a frame, all at once at the next load: more than the C library's own per-thread cache
// keeps, so each went through the heap's slow path. Blocks are sized in steps of 16 bytes up to
// 1 KiB; a freed block goes onto its thread's list for its size whichever thread made it, while
// the thread holds less than kMaxCachedBytes (the rest go back to the heap), and what a thread
// holds is given back when it ends. Under Address- and ThreadSanitizer every block goes to the
// heap, so that they see each block's whole life.

#include <cstddef>
#include <cstdint>
#include <new>

namespace tbx::gifpool {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kEnabled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kEnabled = false;
#else
inline constexpr bool kEnabled = true;
#endif
#else
inline constexpr bool kEnabled = true;
#endif

inline constexpr size_t kStep = 16;
inline constexpr size_t kClasses = 64;  // blocks up to 1 KiB
inline constexpr size_t kMaxCachedBytes = size_t(2) << 20;

struct Cache {
    void* head[kClasses];
    size_t bytes;  // held in all lists
    // Set once the thread's end is arranged to give the blocks back; false before the first
    // block and from the thread's end on (ended).
    bool live;
    bool ended;
};

inline constinit thread_local Cache tlCache {};

// The first block of a thread (arranges for the thread's end) and blocks the list has none of.
void* AllocateSlow(size_t size);

inline void* Allocate(size_t size) {
    if constexpr (kEnabled) {
        const size_t c = (size + kStep - 1) / kStep;
        if (c < kClasses) {
            Cache& cache = tlCache;
            if (void* p = cache.head[c]) {
                cache.head[c] = *static_cast<void**>(p);
                cache.bytes -= c * kStep;
                return p;
            }
        }
        return AllocateSlow(size);
    } else {
        return ::operator new(size);
    }
}

inline void Release(void* p, size_t size) noexcept {
    if (!p) return;
    if constexpr (kEnabled) {
        const size_t c = (size + kStep - 1) / kStep;
        Cache& cache = tlCache;
        if (c < kClasses && cache.live && cache.bytes + c * kStep <= kMaxCachedBytes) {
            *static_cast<void**>(p) = cache.head[c];
            cache.head[c] = p;
            cache.bytes += c * kStep;
            return;
        }
    }
    ::operator delete(p);
}

// An allocator over the cache, for the buffers of small vectors (kept data sub-blocks).
template <typename T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <typename U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { Release(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const Allocator<U>&) const noexcept { return true; }
};

}  // namespace tbx::gifpool

// Class-level operators that take the class's blocks from the cache; the size given to delete is
// the dynamic type's, as every class using it has a virtual destructor.
#define TBX_GIF_POOLED                                                                                  \
    static void* operator new(size_t size) { return ::tbx::gifpool::Allocate(size); }                  \
    static void operator delete(void* p, size_t size) noexcept { ::tbx::gifpool::Release(p, size); }
