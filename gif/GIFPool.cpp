#include "gif/GIFPool.h"

namespace tbx::gifpool {

namespace {

// Gives the thread's blocks back when it ends; blocks freed after that go to the heap.
struct ThreadEnd {
    bool armed = false;
    ~ThreadEnd() {
        Cache& cache = tlCache;
        cache.live = false;
        cache.ended = true;
        for (size_t c = 0; c < kClasses; ++c) {
            while (void* p = cache.head[c]) {
                cache.head[c] = *static_cast<void**>(p);
                ::operator delete(p);
            }
        }
        cache.bytes = 0;
    }
};

thread_local ThreadEnd tlThreadEnd;

}  // namespace

void* AllocateSlow(size_t size) {
    const size_t c = (size + kStep - 1) / kStep;
    if (c >= kClasses) return ::operator new(size);
    Cache& cache = tlCache;
    if (!cache.live && !cache.ended) {
        // Using the thread's end object registers its destructor; once it has run, the thread
        // frees to the heap.
        tlThreadEnd.armed = true;
        cache.live = true;
    }
    return ::operator new((c == 0 ? 1 : c) * kStep);
}

}  // namespace tbx::gifpool
