// The LZW decoder of a frame's image data: the pixel output of the LZW core (gif/LZWCore.h).
//
// Two paths share the core's state. The reference path takes one code at a time, expands it
// onto the stack through the prefix chain and hands the indices out one by one, exactly as the
// format's decoders always have. The fast path, used while the string table is sound, keeps
// for every table entry where its string already stands in the output and copies it from there
// in whole words. Both keep the same table and take codes through the same reader, so pixels,
// warnings and the final stream position are the same whichever path ran; the fast path hands
// over to the reference path for the rest of the frame as soon as the data does something a
// sound table cannot express.
//
// Pixels are written in the order they are decoded. An interlaced frame's rows are then put in
// their places in one pass, so strings never stand scattered across rows.

#include <algorithm>
#include <vector>

#include "gif/LZWCore.h"
#include "gif/LZWDecoder.h"

namespace tbx::lzw {

bool ForceReferencePath = false;

namespace {

using lzw::kNoString;
using lzw::kTableSize;

// Copies len bytes forward: 32 at once, then in 16-byte steps. It may read up to 31 bytes past
// src + len and write up to 31 past dst + len; callers leave that room. src + len <= dst in
// output order, and every step loads before it stores, so a byte that an earlier step wrote
// is only ever read where it is not needed.
typedef uint8_t Bytes16 __attribute__((vector_size(16), aligned(1)));

inline void CopyRun(uint8_t* dst, const uint8_t* src, uint32_t len) {
    Bytes16 a, b;
    std::memcpy(&a, src, 16);
    std::memcpy(&b, src + 16, 16);
    std::memcpy(dst, &a, 16);
    std::memcpy(dst + 16, &b, 16);  // most strings end here
    for (uint32_t i = 32; i < len; i += 16) {
        std::memcpy(&a, src + i, 16);
        std::memcpy(dst + i, &a, 16);
    }
}

// Interlaced rows arrive in pass order: rows 0, 8, 16, ... then 4, 12, ... then 2, 6, ...
// then 1, 3, 5, ... The place in that order of row y:
int PassIndex(int y, int height) {
    const int n1 = (height + 7) / 8, n2 = (height + 3) / 8, n3 = (height + 1) / 4;
    if (y % 8 == 0) return y / 8;
    if (y % 8 == 4) return n1 + y / 8;
    if (y % 4 == 2) return n1 + n2 + y / 4;
    return n1 + n2 + n3 + y / 2;
}

// Moves the rows of a frame written in pass order to their places: a small frame through a
// copy in `scratch` (kScratch bytes), a larger one by following each cycle of the permutation
// with one row (or a slice of one) held aside.
constexpr size_t kScratch = sizeof(lzw::State::stack);

void Deinterlace(uint8_t* px, int width, int height, uint8_t* scratch) {
    if (height < 3 || width == 0) return;
    const size_t w = static_cast<size_t>(width);
    if (w * size_t(height) <= kScratch) {
        std::memcpy(scratch, px, w * size_t(height));
        for (int y = 0; y < height; ++y) std::memcpy(px + size_t(y) * w, scratch + size_t(PassIndex(y, height)) * w, w);
        return;
    }
    constexpr int kSlice = 4096;
    uint8_t held[kSlice];
    std::vector<bool> done(static_cast<size_t>(height));
    for (int x0 = 0; x0 < width; x0 += kSlice) {
        const size_t n = static_cast<size_t>(std::min(kSlice, width - x0));
        std::fill(done.begin(), done.end(), false);
        auto row = [&](int y) { return px + size_t(y) * size_t(width) + size_t(x0); };
        for (int start = 0; start < height; ++start) {
            if (done[static_cast<size_t>(start)]) continue;
            done[static_cast<size_t>(start)] = true;
            int from = PassIndex(start, height);
            if (from == start) continue;
            std::memcpy(held, row(start), n);
            int y = start;
            while (from != start) {
                std::memcpy(row(y), row(from), n);
                y = from;
                done[static_cast<size_t>(y)] = true;
                from = PassIndex(y, height);
            }
            std::memcpy(row(y), held, n);
        }
    }
}

class Decoder {
public:
    Decoder(TStream& stream, const TFrameShape& shape, const TWarnings& warnings, lzw::State& st)
        : c_(stream, shape, warnings, st), st_(st) {}
    void Run(uint8_t* out);

private:
    enum class Status { Continue, TableFull, Full, Stopped, AnomalyValue, AnomalyCode };

    int NextIndex() { return c_.sp > 0 ? c_.Pop() : c_.ExpandCode(); }
    void PlaceSlowly();
    template <bool Full>
    __attribute__((noinline)) Status FastLoop();
    Status FastPath();
    void SetSuffixes();
    void WriteExact(const uint8_t* src, uint32_t len);

    lzw::Core c_;
    lzw::State& st_;

    uint8_t* out_ = nullptr;
    uint8_t* end_ = nullptr;   // one past the frame's last pixel
    uint8_t* dst_ = nullptr;   // the next pixel
    uint32_t prevLen_ = 0;     // the string placed last ends at dst_
    uint32_t leftover_ = 0;    // indices of the last string that did not fit into the frame
    bool slow_ = false;
    int anomaly_ = 0;
};

void Decoder::PlaceSlowly() {
    while (dst_ < end_) {
        const int v = NextIndex();
        if (v < 0) return;
        *dst_++ = static_cast<uint8_t>(v);
    }
}

// The last string of the frame: as much of it as fits. The copy spills into the frame's slack
// at most; src is earlier output, a root or the scratch copy, with room to read on.
void Decoder::WriteExact(const uint8_t* src, uint32_t len) {
    const uint32_t n = std::min<uint32_t>(len, static_cast<uint32_t>(end_ - dst_));
    CopyRun(dst_, src, n);
    dst_ += n;
    leftover_ = len - n;
}

// Codes while the table is sound, until the frame is full or something happens that the fast
// path leaves to others. With a full table (Full) codes make no entries; the table fills or is
// cleared by returning TableFull or Continue, and the caller comes back with the other loop.
template <bool Full>
Decoder::Status Decoder::FastLoop() {
    lzw::Core& c = c_;
    // The hot state lives in a few locals: stores through byte pointers would otherwise force
    // the compiler to reload it after every string, and every register counts in this loop.
    int cw = c.codeWidth, freeCode = c.freeCode, widthLimit = c.widthLimit;
    int priorCode = c.priorCode;
    // Codes come from a 64-bit store of the buffer's next bits (nbits of them counted, all
    // data), filled up to eight bytes at a time; the buffer's tail leaves room for the load. A
    // code is taken here while more bits are counted than it needs; the core's reader takes it
    // otherwise, and reads on exactly where it would have.
    const uint8_t* in;
    const uint8_t* inEnd;
    uint64_t bits;
    int nbits;
    auto fill = [&]() __attribute__((always_inline)) {
        uint64_t v;
        std::memcpy(&v, in, 8);
        bits |= v << nbits;
        const int step = std::min<int>((63 - nbits) >> 3, static_cast<int>(inEnd - in));
        in += step;
        nbits += 8 * step;
    };
    auto startBits = [&]() __attribute__((always_inline)) {
        in = c.buf + (c.bitPos >> 3);
        inEnd = c.buf + (c.bitEnd >> 3);
        bits = 0;
        nbits = 0;
        fill();
        bits >>= c.bitPos & 7;
        nbits -= c.bitPos & 7;
    };
    startBits();
    // One base register for the slots and the strings' places.
    lzw::State* const S = &st_;
    uint32_t mask = (1u << cw) - 1;
    uint8_t* dst = dst_;
    uint8_t* const end = end_;
    uint32_t prevLen = prevLen_;
    // The free code at which codes next grow wider, or the table is full.
    int widenAt = std::min(widthLimit, kTableSize);

    auto save = [&]() __attribute__((always_inline)) {
        c.bitPos = static_cast<int>(in - c.buf) * 8 - nbits;
        c.codeWidth = cw;
        c.freeCode = freeCode;
        c.widthLimit = widthLimit;
        c.priorCode = priorCode;
        c.stringHead = dst[-static_cast<int>(prevLen)];  // the first index of the string placed last
        st_.dirtyEnd = std::max(st_.dirtyEnd, freeCode);
        dst_ = dst;
        prevLen_ = prevLen;
    };
    auto load = [&]() __attribute__((always_inline)) {
        startBits();
        cw = c.codeWidth;
        freeCode = c.freeCode;
        widthLimit = c.widthLimit;
        widenAt = std::min(widthLimit, kTableSize);
        mask = (1u << cw) - 1;
        priorCode = c.priorCode;
        dst = dst_;
        prevLen = prevLen_;
    };
    // The entry the current code makes: the previous string and the current one's first
    // index. Its last index is left for SetSuffixes. False when the table has just filled up.
    auto addEntry = [&](const uint8_t* prevPtr) __attribute__((always_inline)) {
        lzw::Slot& slot = S->slot[freeCode];
        slot.length = prevLen + 1;
        slot.prefix = static_cast<int16_t>(priorCode);
        S->src[freeCode] = prevPtr;
        if (++freeCode >= widenAt) [[unlikely]] {
            if (widthLimit == kTableSize) return false;
            widthLimit <<= 1;
            widenAt = std::min(widthLimit, kTableSize);
            ++cw;
            mask = (1u << cw) - 1;
        }
        return true;
    };

    for (;;) {
        int code;
        if (nbits <= cw) [[unlikely]]
            fill();
        if (nbits > cw) [[likely]] {
            code = static_cast<int>(bits & mask);
            bits >>= cw;
            nbits -= cw;
        } else {
            save();
            code = c.TakeCode(cw);
            load();
            if (code < 0) return Status::Stopped;
        }

        const uint8_t* const prevPtr = dst - prevLen;
        const size_t room = static_cast<size_t>(end - dst);
        const uint8_t* src;
        uint32_t len;
        bool filled = false;
        if (code < freeCode) [[likely]] {
            len = S->slot[code].length;
            // The clear and end codes' length, kNoString, never fits.
            if (len < room) [[likely]] {
                src = S->src[code];
                if (!Full) filled = !addEntry(prevPtr);
                priorCode = code;
                // The copy may spill past the string, into the frame's slack at most.
                CopyRun(dst, src, len);
                dst += len;
                prevLen = len;
                if (Full || !filled) [[likely]]
                    continue;
                save();
                return Status::TableFull;
            }
            if (len == kNoString) [[unlikely]] {
                save();
                if (code == c.clear) {
                    const int first = c.ClearAndFirst();
                    if (first < 0) return Status::Stopped;
                    if (first >= c.clear) {
                        anomaly_ = first;
                        return Status::AnomalyValue;
                    }
                    *dst_++ = static_cast<uint8_t>(first);
                    prevLen_ = 1;
                    if (dst_ == end_) return Status::Full;
                    if (Full) return Status::Continue;
                    load();
                    continue;
                }
                if (!c.terminatorSeen) c.SkipToTerminator();  // the end code
                return Status::Stopped;
            }
            src = S->src[code];
            if (!Full) addEntry(prevPtr);
            priorCode = code;
        } else if (!Full && code == freeCode) {
            // The string just being defined: the previous string and its own first index.
            len = prevLen + 1;
            filled = !addEntry(prevPtr);
            priorCode = code;
            if (len < room) [[likely]] {
                CopyRun(dst, prevPtr, prevLen);
                dst[prevLen] = prevPtr[0];
                dst += len;
                prevLen = len;
                if (!filled) [[likely]]
                    continue;
                save();
                return Status::TableFull;
            }
            uint8_t* scratch = reinterpret_cast<uint8_t*>(st_.stack);
            std::memmove(scratch, prevPtr, prevLen);
            scratch[prevLen] = prevPtr[0];
            src = scratch;
        } else {
            // A code beyond the table: the reference path takes it from here.
            save();
            anomaly_ = code;
            return Status::AnomalyCode;
        }
        // The string reaches the end of the frame: place what fits.
        save();
        WriteExact(src, len);
        return Status::Full;
    }
}

// The fast path leaves the last index of the entries it makes unset (it reads strings where they
// stand); the reference path reads them, so they are set when it takes over. Only the final
// request's expansion, whose indices are dropped, may otherwise read them.
void Decoder::SetSuffixes() {
    for (int k = c_.clear + 2; k < c_.freeCode; ++k) st_.slot[k].suffix = st_.src[k][st_.slot[k].length - 1];
}

// The fast path from a code after the first, until something ends it.
Decoder::Status Decoder::FastPath() {
    for (;;) {
        const Status s = c_.freeCode == kTableSize ? FastLoop<true>() : FastLoop<false>();
        if (s != Status::Continue && s != Status::TableFull) return s;
    }
}

void Decoder::Run(uint8_t* out) {
    const TFrameShape& f = c_.shape_;
    const int width = f.Width, height = f.Height;
    const uint64_t total = uint64_t(width) * uint64_t(height);
    out_ = dst_ = total > 0 ? out : nullptr;
    end_ = out_ + total;

    const uint8_t fill = f.Fill;
    // Pixels the data never reach are filled at the end (not before), which saves a pass over
    // large frames; the final request comes after that, since it may still fail.
    auto complete = [&] {
        if (dst_ < end_) std::memset(dst_, fill, static_cast<size_t>(end_ - dst_));
        // The stack serves as scratch: what it still holds is only popped and dropped after this.
        if (f.Interlaced && out_) Deinterlace(out_, width, height, reinterpret_cast<uint8_t*>(st_.stack));
    };
    c_.lazy = !ForceReferencePath;
    if (!c_.Begin()) {
        complete();
        return;
    }
    // One more index is always asked for after the frame is placed: for sound data that reads
    // the end code and skips the rest of the sub-block chain.
    auto finalRequest = [&] {
        if (slow_)
            NextIndex();
        else if (leftover_ == 0)
            c_.ExpandCode();
    };

    try {
        if (dst_ < end_) {
            if (ForceReferencePath) {
                slow_ = true;
                PlaceSlowly();
            } else {
                c_.TakeCode(c_.codeWidth);  // the clear code that starts every frame
                const int first = c_.ClearAndFirst();
                Status s = Status::Stopped;
                if (first >= c_.clear) {
                    anomaly_ = first;
                    s = Status::AnomalyValue;
                } else if (first >= 0) {
                    *dst_++ = static_cast<uint8_t>(first);
                    prevLen_ = 1;
                    s = dst_ == end_ ? Status::Full : FastPath();
                }
                c_.Heal();
                if (s == Status::AnomalyValue || s == Status::AnomalyCode) SetSuffixes();
                if (s == Status::AnomalyValue) {
                    slow_ = true;
                    *dst_++ = static_cast<uint8_t>(anomaly_);
                    PlaceSlowly();
                } else if (s == Status::AnomalyCode) {
                    slow_ = true;
                    int length = 0;
                    const int v = c_.Expand<true>(anomaly_, length);
                    if (v >= 0) {
                        *dst_++ = static_cast<uint8_t>(v);
                        PlaceSlowly();
                    }
                }
            }
        }
    } catch (...) {
        if (c_.lazy) c_.Heal();
        complete();
        finalRequest();
        throw;
    }
    complete();
    finalRequest();
}

}  // namespace

void DecodeImageData(TStream& stream, const TFrameShape& shape, uint8_t* out, const TWarnings& warnings) {
    lzw::State::Lease lease;
    Decoder(stream, shape, warnings, *lease).Run(out);
}

}  // namespace tbx::lzw
