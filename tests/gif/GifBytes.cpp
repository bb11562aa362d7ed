/*
 * Builds GIF byte sequences for tests. LiteralCodes turns pixels into one code per pixel between a
 * clear code and an end code. PackCodes packs those codes least significant bit first, and
 * SubBlocks splits the result into length-prefixed chunks. ImageData puts the minimum code size
 * byte in front. Builder appends blocks to its vector b and returns itself so calls chain, leaving
 * the block order to the caller, as TinyGif shows.
 */
#include "gif/GifBytes.h"

#include <algorithm>

namespace gifbytes {

Bytes PackCodes(int m, const std::vector<int>& codes, int* bitCount) {
    const int clear = 1 << m;
    const int eoi = clear + 1;
    // The width tracks the decoder's table. With m = 2, clear is 4, end is 5, freeCode starts at
    // 6, the limit is 8 and the width is 3. The first code after a clear adds no entry. The next
    // two codes take freeCode to 8, which widens codes to 4 bits with a limit of 16.
    int width = m + 1, limit = 2 * clear, freeCode = clear + 2;
    bool first = true;
    int bits = 0;
    Bytes out;
    uint32_t bucket = 0;
    int held = 0;
    for (int code : codes) {
        // The mask drops any bits above the current width, so a code too big for its width is
        // written cut short rather than widening the stream.
        bucket |= uint32_t(code & ((1 << width) - 1)) << held;
        held += width;
        bits += width;
        while (held >= 8) {
            out.push_back(static_cast<uint8_t>(bucket));
            bucket >>= 8;
            held -= 8;
        }
        if (code == clear) {
            width = m + 1;
            limit = 2 * clear;
            freeCode = clear + 2;
            first = true;
        } else if (code == eoi) {
        } else if (first) {
            first = false;
        } else if (freeCode <= 4095) {
            ++freeCode;
            // Once the limit reaches 4096 it stops doubling, so the width never passes 12 bits.
            if (freeCode >= limit && limit <= 4095) {
                limit *= 2;
                ++width;
            }
        }
    }
    // Pads the last partial byte with zero high bits; bitCount reports the bits before that
    // padding.
    if (held > 0) out.push_back(static_cast<uint8_t>(bucket));
    if (bitCount) *bitCount = bits;
    return out;
}

Bytes SubBlocks(const Bytes& data, int chunk, bool terminate) {
    Bytes out;
    for (size_t i = 0; i < data.size(); i += static_cast<size_t>(chunk)) {
        // With 300 bytes and a chunk of 255 this gives a block of 255 and then one of 45; empty
        // data gives only the terminator.
        const size_t n = std::min(data.size() - i, static_cast<size_t>(chunk));
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    if (terminate) out.push_back(0);
    return out;
}

Bytes ImageData(int m, const std::vector<int>& codes, int chunk) {
    Bytes out {static_cast<uint8_t>(m)};
    const Bytes blocks = SubBlocks(PackCodes(m, codes), chunk);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

std::vector<int> LiteralCodes(int m, const Bytes& pixels) {
    const int clear = 1 << m;
    std::vector<int> codes {clear};
    int sinceClear = 0;
    for (uint8_t p : pixels) {
        // Clear before the table fills, so the codes stay roots.
        if (sinceClear == 4000) {
            codes.push_back(clear);
            sinceClear = 0;
        }
        codes.push_back(p);
        ++sinceClear;
    }
    codes.push_back(clear + 1);
    return codes;
}

Builder& Builder::Raw(std::initializer_list<int> bytes) {
    for (int v : bytes) b.push_back(static_cast<uint8_t>(v));
    return *this;
}

Builder& Builder::Raw(const Bytes& bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
}

Builder& Builder::Str(const std::string& s) {
    // Byte by byte: GCC 12 at -O3 sees the inlined range insert into an empty vector as a write
    // past its new buffer (-Wstringop-overflow, a false positive) and stops Release builds.
    for (char c : s) b.push_back(static_cast<uint8_t>(c));
    return *this;
}

// Writes little-endian, so 300 becomes 0x2C, 0x01.
Builder& Builder::U16(int v) { return Raw({v & 0xFF, (v >> 8) & 0xFF}); }

Builder& Builder::Screen(int width, int height, int flags, int background, int aspect) {
    return U16(width).U16(height).Raw({flags, background, aspect});
}

Builder& Builder::Table(int n) {
    for (int i = 0; i < n; ++i) Raw({i & 0xFF, (2 * i) & 0xFF, (3 * i) & 0xFF});
    return *this;
}

Builder& Builder::GraphicControl(int flags, int delay, int transparentIndex) {
    // Writes the extension introducer, the label and block size 4, then flags, the two-byte delay,
    // the transparent index and the zero terminator.
    return Raw({0x21, 0xF9, 4, flags}).U16(delay).Raw({transparentIndex, 0});
}

Builder& Builder::Comment(const std::vector<std::string>& subBlocks) {
    Raw({0x21, 0xFE});
    for (const auto& s : subBlocks) {
        b.push_back(static_cast<uint8_t>(s.size()));
        Str(s);
    }
    return Raw({0});
}

Builder& Builder::Loop(int count, const char* ident) {
    // The block size of 11 is followed by ident without its terminating NUL, then a 3-byte
    // sub-block holding 1 and the loop count, then a terminator.
    return Raw({0x21, 0xFF, 11}).Str(ident).Raw({3, 1}).U16(count).Raw({0});
}

Builder& Builder::Image(int left, int top, int width, int height, int flags, const Bytes& data) {
    Raw({0x2C}).U16(left).U16(top).U16(width).U16(height).Raw({flags});
    return Raw(data);
}

Builder& Builder::SimpleImage(int width, int height, const Bytes& pixels, int m, int flags) {
    return Image(0, 0, width, height, flags, ImageData(m, LiteralCodes(m, pixels)));
}

Bytes TinyGif(int frames, int width, int height) {
    Builder g;
    // Flags 0x81 declare a global table with size field 1, meaning 4 entries, which matches
    // Table(4); frame i is filled with index i % 4.
    g.Header().Screen(width, height, 0x81).Table(4);
    for (int i = 0; i < frames; ++i) g.SimpleImage(width, height, Bytes(static_cast<size_t>(width * height), static_cast<uint8_t>(i % 4)));
    return g.Trailer().b;
}

}  // namespace gifbytes
