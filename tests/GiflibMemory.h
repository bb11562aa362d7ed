#pragma once
// giflib (the comparator and test oracle) reading GIF bytes held in memory.

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

struct GiflibMemorySource {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

inline int GiflibReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
    auto* src = static_cast<GiflibMemorySource*>(gif->UserData);
    const size_t k = std::min(static_cast<size_t>(n), src->bytes->size() - src->pos);
    std::memcpy(out, src->bytes->data() + src->pos, k);
    src->pos += k;
    return static_cast<int>(k);
}

// Opens the source for giflib's decoder; nullptr when giflib refuses the header.
inline GifFileType* GiflibOpenMemory(GiflibMemorySource& src) {
    int error = 0;
    return DGifOpen(&src, &GiflibReadFromMemory, &error);
}
