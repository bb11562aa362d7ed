#pragma once
// Long animations made in a moment, for the tests and benchmarks of frames on demand: a screen of
// full frames, each an 8-bit LZW stream of its own made by the small encoder below (independent of
// the engine's writer), with a delay of 4 and no disposal. Only a few distinct frames are encoded;
// the file cycles through them, shifted so that no two neighbours are the same.

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace longgif {

using Bytes = std::vector<uint8_t>;

// Frame k's index at (x, y): diagonal bands that move with k, with a speck every few pixels, so
// that LZW finds strings of some length but not of the whole row.
inline uint8_t IndexAt(int k, int x, int y) {
    const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(k) * 97u;
    if ((h >> 19) == 0) return static_cast<uint8_t>(h);
    return static_cast<uint8_t>((x / 40 + (y / 24) * 3 + 5 * k) & 63);
}

inline Bytes FramePixels(int k, int width, int height) {
    Bytes px(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) px[size_t(y) * size_t(width) + size_t(x)] = IndexAt(k, x, y);
    return px;
}

// LZW with a minimum code size of 8: a table of 4096 entries, a clear code when it is full, codes
// in sub-blocks of 255 bytes, then the terminator.
inline Bytes EncodeLzw(const Bytes& px) {
    constexpr int kClear = 256, kEnd = 257;
    std::vector<int16_t> next(size_t(4096) * 256, -1);
    Bytes packed;
    uint32_t acc = 0;
    int bits = 0, width = 9, freeCode = kEnd + 1;
    auto put = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    put(kClear);
    int prefix = px.empty() ? -1 : px[0];
    for (size_t i = 1; i < px.size(); ++i) {
        int16_t& slot = next[size_t(prefix) * 256 + px[i]];
        if (slot >= 0) {
            prefix = slot;
            continue;
        }
        put(prefix);
        if (freeCode < 4096) {
            slot = static_cast<int16_t>(freeCode++);
            if (freeCode > (1 << width) && width < 12) ++width;
        } else {
            put(kClear);
            std::fill(next.begin(), next.end(), int16_t(-1));
            width = 9;
            freeCode = kEnd + 1;
        }
        prefix = px[i];
    }
    if (prefix >= 0) put(prefix);
    put(kEnd);
    if (bits > 0) packed.push_back(static_cast<uint8_t>(acc));
    Bytes data {8};
    for (size_t i = 0; i < packed.size(); i += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - i);
        data.push_back(static_cast<uint8_t>(n));
        data.insert(data.end(), packed.begin() + static_cast<long>(i), packed.begin() + static_cast<long>(i + n));
    }
    data.push_back(0);
    return data;
}

inline constexpr int kDistinctFrames = 7;

// Which of the distinct frames frame i shows.
inline int PatternOf(int i) { return (i * 3) % kDistinctFrames; }

inline void Put16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A looping animation of `frames` full frames of width x height.
inline Bytes Make(int width, int height, int frames) {
    std::vector<Bytes> data;
    for (int k = 0; k < kDistinctFrames; ++k) data.push_back(EncodeLzw(FramePixels(k, width, height)));
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, width);
    Put16(b, height);
    b.insert(b.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    const char* loop = "NETSCAPE2.0";
    b.insert(b.end(), {0x21, 0xFF, 11});
    b.insert(b.end(), loop, loop + 11);
    b.insert(b.end(), {3, 1, 0, 0, 0});
    for (int i = 0; i < frames; ++i) {
        b.insert(b.end(), {0x21, 0xF9, 4, 1 << 2, 4, 0, 0, 0});
        b.push_back(0x2C);
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, width);
        Put16(b, height);
        b.push_back(0);
        const Bytes& d = data[size_t(PatternOf(i))];
        b.insert(b.end(), d.begin(), d.end());
    }
    b.push_back(0x3B);
    return b;
}

}  // namespace longgif
