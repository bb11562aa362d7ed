// The LZW decoder of a frame's image data.
//
// Two paths share one decoder state. The reference path takes one code at a time, expands it
// onto a stack through the prefix chain and hands the indices out one by one, exactly as the
// format's decoders always have. The fast path, used while the string table is sound, keeps
// for every table entry where its string already stands in the output and copies it from there
// in whole words. Both keep the prefix and suffix tables, take codes through the same bit reader
// and read the stream at the same moments, so pixels, warnings and the final stream position
// are the same whichever path ran; the fast path hands over to the reference path for the rest
// of the frame as soon as the data does something a sound table cannot express.

#include <algorithm>
#include <array>
#include <cstring>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubBlocks.h"
#include "gif/LZWDecoder.h"

namespace tbx {

bool gifdecoder::ForceReferencePath = false;

namespace {

constexpr int kTableSize = 4096;
constexpr int kStackSize = 8192;
constexpr uint16_t kScattered = 0x8000;  // entry's string is not contiguous in memory

// Where a string of the table stands (in the output, or among the roots), how long it is, and
// the code it extends. A length of 0 marks the clear and end codes.
struct Entry {
    const uint8_t* src;
    uint16_t len;
    uint16_t prefix;
};

// The roots' strings: each index stands for itself. The tail lets 16-byte copies read on.
constexpr auto kRootBytes = [] {
    std::array<uint8_t, 256 + 16> a {};
    for (int i = 0; i < 256; ++i) a[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return a;
}();

struct DecoderState {
    // Bytes 0 and 1 carry the last two bytes of the previous sub-block; data from byte 2 on.
    // The tail lets a code be read with one 4-byte load.
    uint8_t buf[258 + 6] = {};
    int bufferFill = 2;
    int bitPos = 0;
    int bitEnd = 0;
    bool terminatorSeen = false;
    bool clearPending = true;
    bool cutOff = false;  // a looping table ended the data

    int m = 0, clear = 0, eoi = 0;
    int codeWidth = 0, widthLimit = 0, freeCode = 0;
    int priorCode = 0, stringHead = 0;
    int dirtyEnd = 0;  // slots at or above this are zero in both tables
    int sp = 0;

    int32_t prefixOf[kTableSize] = {};
    int32_t suffixOf[kTableSize] = {};
    int32_t stack[kStackSize];
    Entry ent[kTableSize];
    uint8_t scratch[kTableSize + 16];
    bool inUse = false;
};

// One state per thread, reused from frame to frame; a nested decode (from a warning handler)
// gets a state of its own.
thread_local std::unique_ptr<DecoderState> tlState;

class StateLease {
public:
    StateLease() {
        if (!tlState) tlState = std::make_unique<DecoderState>();
        if (tlState->inUse) {
            own_ = std::make_unique<DecoderState>();
            st_ = own_.get();
        } else {
            st_ = tlState.get();
        }
        st_->inUse = true;
    }
    ~StateLease() { st_->inUse = false; }
    DecoderState& operator*() { return *st_; }

private:
    std::unique_ptr<DecoderState> own_;
    DecoderState* st_;
};

// Copies len bytes forward in 16-byte steps. It may read past src + len and write up to 15
// bytes past dst + len; callers leave that room. src + len <= dst in output order, so a byte
// that an earlier step wrote is only ever read where it is not needed.
inline void Copy16(uint8_t* dst, const uint8_t* src) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + 8, &b, 8);
}

inline void CopyRun(uint8_t* dst, const uint8_t* src, int len) {
    Copy16(dst, src);  // most strings end here
    for (int i = 16; i < len; i += 16) Copy16(dst + i, src + i);
}

class Decoder {
public:
    Decoder(TGIFSubImage& frame, TStream& stream, DecoderState& st) : frame_(frame), s_(stream), st_(st) {}
    void Run();

private:
    enum class Status { Continue, Full, Stopped, AnomalyValue, AnomalyCode };

    // bit reader
    int TakeCode(int n);
    void SkipToTerminator();
    void Warn(const char* message) { frame_.ReportWarning(1, message); }

    // reference path
    int ExpandCode();
    int ExpandGiven(int code);
    int NextIndex() { return st_.sp > 0 ? st_.stack[--st_.sp] : ExpandCode(); }
    bool Push(int v);
    void ResetTable();

    // fast path
    template <bool Interlaced>
    __attribute__((noinline)) Status FastLoop();
    Status FastClear();
    int ExpandScattered(int code, uint8_t* out);
    void SyncTables();
    void WriteExact(const uint8_t* src, int len);

    // output cursor
    void NextRow();
    void Place(int v) {
        row_[col_++] = static_cast<uint8_t>(v);
        if (col_ == rowLen_) NextRow();
    }
    void FillUnreached(uint8_t fill);

    TGIFSubImage& frame_;
    TStream& s_;
    DecoderState& st_;

    uint8_t* base_ = nullptr;
    int width_ = 0, height_ = 0;
    bool interlaced_ = false;
    uint8_t* row_ = nullptr;
    int col_ = 0, rowLen_ = 0, rowsLeft_ = 0;
    int r_ = 0, pass_ = 0, step_ = 8;
    bool full_ = false;

    // the string placed last, for the entry the next code makes
    const uint8_t* prevPtr_ = nullptr;
    int prevLen_ = 0;
    bool prevFast_ = true;  // placed whole inside one row, with its successor right after it
    int leftover_ = 0;      // indices of the last string that did not fit into the frame
    bool slow_ = false;
    int anomaly_ = 0;
};

// ---- bit reader ----

int Decoder::TakeCode(int n) {
    DecoderState& st = st_;
    if (st.clearPending) {
        st.clearPending = false;
        return st.clear;
    }
    if (st.cutOff) return -1;
    if (st.bitPos + n >= st.bitEnd) {
        if (st.terminatorSeen) {
            if (st.bitPos >= st.bitEnd) Warn(msg::BitBufferUnderrun);
            return -1;
        }
        do {
            st.buf[0] = st.buf[st.bufferFill - 2];
            st.buf[1] = st.buf[st.bufferFill - 1];
            uint8_t length = 0;
            if (s_.Read(&length, 1) != 1) return -1;
            int64_t l = length;
            if (l == 0) {
                st.terminatorSeen = true;
            } else {
                const int64_t remain = s_.Size() - s_.Position();
                if (remain < l) {
                    Warn(msg::PrematureEnd);
                    l = std::max<int64_t>(remain, 0);
                }
                if (l > 0) ReadExact(s_, st.buf + 2, l);
            }
            st.bufferFill = static_cast<int>(l) + 2;
            st.bitPos = st.bitPos - st.bitEnd + 16;
            st.bitEnd = st.bufferFill * 8;
        } while (st.bitPos + n > st.bitEnd && !st.terminatorSeen);
        if (st.bitPos + n > st.bitEnd) {
            Warn(msg::BitBufferUnderrun);
            return -1;
        }
    }
    uint32_t v;
    std::memcpy(&v, st.buf + (st.bitPos >> 3), 4);
    const int code = static_cast<int>((v >> (st.bitPos & 7)) & ((1u << n) - 1));
    st.bitPos += n;
    return code;
}

void Decoder::SkipToTerminator() {
    uint8_t length = 0;
    while (s_.Read(&length, 1) == 1 && length != 0) s_.Seek(length, TSeekOrigin::soCurrent);
    st_.terminatorSeen = true;
}

// ---- reference path ----

void Decoder::ResetTable() {
    DecoderState& st = st_;
    // Slots are written only at the free code, so everything above the first free code that
    // ever held a value lies below dirtyEnd.
    if (st.dirtyEnd > st.clear) {
        std::memset(st.prefixOf + st.clear, 0, sizeof(int32_t) * static_cast<size_t>(st.dirtyEnd - st.clear));
        std::memset(st.suffixOf + st.clear, 0, sizeof(int32_t) * static_cast<size_t>(st.dirtyEnd - st.clear));
    }
    st.dirtyEnd = st.clear + 2;
    st.codeWidth = st.m + 1;
    st.widthLimit = 2 * st.clear;
    st.freeCode = st.clear + 2;
    st.sp = 0;
}

bool Decoder::Push(int v) {
    if (st_.sp >= kStackSize) {
        // Only a table whose prefixes run in a circle grows a string this long: the data end
        // here, as if the terminator were missing.
        st_.cutOff = true;
        st_.sp = 0;
        return false;
    }
    st_.stack[st_.sp++] = v;
    return true;
}

int Decoder::ExpandCode() {
    const int code = TakeCode(st_.codeWidth);
    if (code < 0) return code;
    return ExpandGiven(code);
}

int Decoder::ExpandGiven(int code) {
    DecoderState& st = st_;
    if (code == st.clear) {
        ResetTable();
        do {
            st.stringHead = st.priorCode = TakeCode(st.codeWidth);
        } while (st.priorCode == st.clear);
        if (st.priorCode == st.eoi) {
            if (!st.terminatorSeen) SkipToTerminator();
            return -2;
        }
        return st.priorCode;
    }
    if (code == st.eoi) {
        if (!st.terminatorSeen) SkipToTerminator();
        return -2;
    }
    const int incoming = code;
    if (code >= st.freeCode) {
        if (!Push(st.stringHead)) return -1;
        code = st.priorCode;
    }
    while (code >= st.clear) {
        if (!Push(st.suffixOf[code])) return -1;
        if (st.prefixOf[code] == code) RaiseGifError(msg::CircularTableEntry);
        code = st.prefixOf[code];
    }
    st.stringHead = st.suffixOf[code];
    if (!Push(st.stringHead)) return -1;
    if (st.freeCode <= 4095) {
        st.prefixOf[st.freeCode] = st.priorCode;
        st.suffixOf[st.freeCode] = st.stringHead;
        ++st.freeCode;
        st.dirtyEnd = std::max(st.dirtyEnd, st.freeCode);
        if (st.freeCode >= st.widthLimit && st.widthLimit <= 4095) {
            st.widthLimit *= 2;
            ++st.codeWidth;
        }
    }
    st.priorCode = incoming;
    return st.stack[--st.sp];
}

// ---- output cursor ----

void Decoder::NextRow() {
    if (rowsLeft_ == 0) {
        full_ = true;
        return;
    }
    --rowsLeft_;
    if (interlaced_) {
        r_ += step_;
        while (r_ >= height_) {
            if (pass_ > 0) step_ /= 2;
            ++pass_;
            r_ = step_ / 2;
        }
        row_ = base_ + size_t(r_) * size_t(width_);
    }
    col_ = 0;
}

void Decoder::FillUnreached(uint8_t fill) {
    if (full_ || !base_) return;
    std::memset(row_ + col_, fill, static_cast<size_t>(rowLen_ - col_));
    for (;;) {
        NextRow();
        if (full_) break;
        std::memset(row_, fill, static_cast<size_t>(rowLen_));
    }
}

// ---- fast path ----

// Places a string index by index across rows; the string ends up scattered or cut off.
void Decoder::WriteExact(const uint8_t* src, int len) {
    prevPtr_ = row_ + col_;
    prevFast_ = false;
    while (len > 0 && !full_) {
        const int n = std::min(rowLen_ - col_, len);
        std::memmove(row_ + col_, src, static_cast<size_t>(n));
        src += n;
        len -= n;
        col_ += n;
        if (col_ == rowLen_) NextRow();
    }
    leftover_ = len;
}

// A sound entry's string, rebuilt from the prefix chain (for strings that stand scattered).
int Decoder::ExpandScattered(int code, uint8_t* out) {
    DecoderState& st = st_;
    int len = st.ent[code].len & ~kScattered;
    int i = len;
    while (code >= st.clear && i > 1) {
        out[--i] = static_cast<uint8_t>(st.suffixOf[code]);
        code = st.prefixOf[code];
    }
    out[0] = static_cast<uint8_t>(code);
    return len;
}

// A clear code: reset, then the first code, which stands for itself.
Decoder::Status Decoder::FastClear() {
    DecoderState& st = st_;
    ResetTable();
    int c;
    do {
        c = TakeCode(st.codeWidth);
    } while (c == st.clear);
    st.stringHead = st.priorCode = c;
    if (c == st.eoi) {
        if (!st.terminatorSeen) SkipToTerminator();
        return Status::Stopped;
    }
    if (c < 0) return Status::Stopped;
    if (c >= st.clear) {
        anomaly_ = c;
        return Status::AnomalyValue;
    }
    prevPtr_ = row_ + col_;
    prevLen_ = 1;
    Place(c);
    prevFast_ = col_ != 0 && !full_;
    return full_ ? Status::Full : Status::Continue;
}

template <bool Interlaced>
Decoder::Status Decoder::FastLoop() {
    DecoderState& st = st_;
    // The hot state lives in a few locals: stores through byte pointers would otherwise force
    // the compiler to reload it after every string, and every register counts in this loop.
    int bitPos = st.bitPos, bitEnd = st.bitEnd;
    int cw = st.codeWidth, freeCode = st.freeCode, widthLimit = st.widthLimit;
    int priorCode = st.priorCode;
    const uint8_t* const buf = st.buf;
    Entry* const ent = st.ent;
    uint8_t* dst = row_ + col_;
    uint8_t* dstEnd = row_ + rowLen_;
    int prevLen = prevLen_;  // the string placed last ends at dst
    // Only an interlaced frame places strings apart (across its rows).
    bool prevFast = Interlaced ? prevFast_ : true;
    // The free code at which codes next grow wider; never once they are 12 bits wide.
    int widenAt = widthLimit <= 4095 ? widthLimit : kTableSize + 1;

    auto save = [&]() __attribute__((always_inline)) {
        st.bitPos = bitPos;
        st.bitEnd = bitEnd;
        st.codeWidth = cw;
        st.freeCode = freeCode;
        st.widthLimit = widthLimit;
        st.priorCode = priorCode;
        col_ = static_cast<int>(dst - row_);
        if (prevFast) prevPtr_ = dst - prevLen;
        st.stringHead = *prevPtr_;  // the first index of the string placed last
        if (Interlaced) st.dirtyEnd = std::max(st.dirtyEnd, freeCode);
        prevLen_ = prevLen;
        prevFast_ = prevFast;
    };
    auto load = [&]() __attribute__((always_inline)) {
        bitPos = st.bitPos;
        bitEnd = st.bitEnd;
        cw = st.codeWidth;
        freeCode = st.freeCode;
        widthLimit = st.widthLimit;
        widenAt = widthLimit <= 4095 ? widthLimit : kTableSize + 1;
        priorCode = st.priorCode;
        dst = row_ + col_;
        dstEnd = row_ + rowLen_;
        prevLen = prevLen_;
        prevFast = Interlaced ? prevFast_ : true;
    };
    // The entry the current code makes: the previous string and the current one's first index.
    auto addEntry = [&](const uint8_t* prevPtr, int first) __attribute__((always_inline)) {
        if (freeCode <= 4095) [[likely]] {
            ent[freeCode] = {prevPtr, static_cast<uint16_t>((prevLen + 1) | (prevFast ? 0 : kScattered)),
                             static_cast<uint16_t>(priorCode)};
            if (Interlaced) {
                // Scattered strings are rebuilt through the prefix chain.
                st.prefixOf[freeCode] = priorCode;
                st.suffixOf[freeCode] = first;
            }
            if (++freeCode >= widenAt) [[unlikely]] {
                widthLimit <<= 1;
                widenAt = widthLimit <= 4095 ? widthLimit : kTableSize + 1;
                ++cw;
            }
        }
    };

    for (;;) {
        int code;
        if (bitPos + cw < bitEnd) [[likely]] {
            uint32_t v;
            std::memcpy(&v, buf + (bitPos >> 3), 4);
            code = static_cast<int>((v >> (bitPos & 7)) & ((1u << cw) - 1));
            bitPos += cw;
        } else {
            save();
            code = TakeCode(cw);
            load();
            if (code < 0) return Status::Stopped;
        }

        // Where the previous string stands: right behind dst, unless it was placed scattered.
        const uint8_t* const prevPtr = Interlaced && !prevFast ? prevPtr_ : dst - prevLen;
        const uint8_t* src;
        int len;
        if (code < freeCode) [[likely]] {
            const Entry e = ent[code];
            len = e.len;
            src = e.src;
            if (len == 0) [[unlikely]] {
                save();
                if (code == st.clear) {
                    const Status s = FastClear();
                    if (s != Status::Continue) return s;
                    load();
                    continue;
                }
                if (!st.terminatorSeen) SkipToTerminator();  // the end code
                return Status::Stopped;
            }
            if (Interlaced && (len & kScattered)) {
                len = ExpandScattered(code, st.scratch);
                src = st.scratch;
            }
            addEntry(prevPtr, src[0]);
            priorCode = code;
            if (dst + len < dstEnd) [[likely]] {
                // A 16-byte copy may spill past the string: into the frame's slack, but never
                // past the end of an interlaced row.
                if (!Interlaced || dst + len + 15 <= dstEnd)
                    CopyRun(dst, src, len);
                else
                    std::memmove(dst, src, static_cast<size_t>(len));
                dst += len;
                prevLen = len;
                prevFast = true;
                continue;
            }
        } else if (code == freeCode) {
            // The string just being defined: the previous string and its own first index.
            len = prevLen + 1;
            if (Interlaced && !prevFast) {
                ExpandScattered(priorCode, st.scratch);
                st.scratch[prevLen] = st.scratch[0];
                src = st.scratch;
            } else if (dst + len < dstEnd && (!Interlaced || dst + len + 15 <= dstEnd)) {
                addEntry(prevPtr, prevPtr[0]);
                priorCode = code;
                CopyRun(dst, prevPtr, prevLen);
                dst[prevLen] = prevPtr[0];
                dst += len;
                prevLen = len;
                prevFast = true;
                continue;
            } else {
                std::memmove(st.scratch, prevPtr, static_cast<size_t>(prevLen));
                st.scratch[prevLen] = prevPtr[0];
                src = st.scratch;
            }
            addEntry(prevPtr, src[0]);
            priorCode = code;
            if (dst + len < dstEnd) {
                std::memmove(dst, src, static_cast<size_t>(len));
                dst += len;
                prevLen = len;
                prevFast = true;
                continue;
            }
        } else {
            // A code beyond the table: the reference path takes it from here.
            save();
            anomaly_ = code;
            return Status::AnomalyCode;
        }
        // The string reaches the end of a row or of the frame: place it exactly.
        save();
        prevLen_ = len;
        WriteExact(src, len);
        if (full_) return Status::Full;
        load();
    }
}

// The fast path of a frame that is not interlaced keeps its table in the entries alone; the
// reference path needs the prefix and suffix tables, which the entries still tell.
void Decoder::SyncTables() {
    DecoderState& st = st_;
    for (int k = st.clear + 2; k < st.freeCode; ++k) {
        const Entry& e = st.ent[k];
        st.prefixOf[k] = e.prefix;
        st.suffixOf[k] = e.src[e.len - 1];
    }
    st.dirtyEnd = std::max(st.dirtyEnd, st.freeCode);
}

// ---- driver ----

void Decoder::Run() {
    TGIFSubImage& f = frame_;
    DecoderState& st = st_;

    width_ = f.ImageWidth();
    height_ = f.ImageHeight();
    interlaced_ = f.IsInterlaced();
    const uint64_t total = uint64_t(width_) * uint64_t(height_);

    // The buffer is replaced even when the data turn out to be unreadable.
    f.FreePixels();
    CheckPictureSize(width_, height_);
    if (total > 0) f.PixelData = TGIFSubImage::NewPixelBuffer(total, false);
    f.PixelDataSize = static_cast<uint32_t>(total);
    base_ = f.PixelData.get();

    const uint8_t fill = (f.HasTransparency && f.GraphicControl) ? f.GraphicControl->TransparentColorIndex() : 0;
    row_ = base_;
    col_ = 0;
    rowLen_ = interlaced_ ? width_ : static_cast<int>(total);
    rowsLeft_ = interlaced_ ? height_ - 1 : 0;
    full_ = total == 0;
    prevPtr_ = base_;

    uint8_t minCodeSize = 0;
    if (s_.Read(&minCodeSize, 1) != 1) {
        FillUnreached(fill);
        return;
    }
    st.m = std::min<int>(minCodeSize, 8);
    st.clear = 1 << st.m;
    st.eoi = st.clear + 1;
    st.codeWidth = st.m + 1;
    st.widthLimit = 2 * st.clear;
    st.freeCode = st.clear + 2;
    st.priorCode = 0;
    st.stringHead = 0;
    st.sp = 0;
    st.bufferFill = 2;
    st.bitPos = 0;
    st.bitEnd = 0;
    st.terminatorSeen = false;
    st.clearPending = true;
    st.cutOff = false;
    // Roots stand for themselves; everything above them starts empty.
    for (int s = 0; s < st.clear; ++s) {
        st.suffixOf[s] = s;
        st.prefixOf[s] = 0;
    }
    if (st.dirtyEnd > st.clear) {
        std::memset(st.prefixOf + st.clear, 0, sizeof(int32_t) * static_cast<size_t>(st.dirtyEnd - st.clear));
        std::memset(st.suffixOf + st.clear, 0, sizeof(int32_t) * static_cast<size_t>(st.dirtyEnd - st.clear));
    }
    st.dirtyEnd = st.clear;
    for (int r = 0; r < st.clear; ++r) st.ent[r] = {kRootBytes.data() + r, 1, 0};
    st.ent[st.clear] = st.ent[st.clear + 1] = {kRootBytes.data(), 0, 0};

    auto placeSlowly = [&] {
        while (!full_) {
            const int v = NextIndex();
            if (v < 0) return;
            Place(v);
        }
    };
    // One more index is always asked for after the frame is placed: for sound data that reads
    // the end code and skips the rest of the sub-block chain.
    auto finalRequest = [&] {
        if (slow_)
            NextIndex();
        else if (leftover_ == 0)
            ExpandCode();
    };

    try {
        if (!full_) {
            if (gifdecoder::ForceReferencePath) {
                slow_ = true;
                placeSlowly();
            } else {
                TakeCode(st.codeWidth);  // the clear code that starts every frame
                Status s = FastClear();
                if (s == Status::Continue) s = interlaced_ ? FastLoop<true>() : FastLoop<false>();
                if (!interlaced_) SyncTables();
                if (s == Status::AnomalyValue) {
                    slow_ = true;
                    Place(anomaly_);
                    placeSlowly();
                } else if (s == Status::AnomalyCode) {
                    slow_ = true;
                    const int v = ExpandGiven(anomaly_);
                    if (v >= 0) {
                        Place(v);
                        placeSlowly();
                    }
                }
            }
        }
    } catch (...) {
        if (!slow_ && !interlaced_) SyncTables();
        FillUnreached(fill);
        finalRequest();
        throw;
    }
    // The final request places nothing and may still fail, so the frame is completed first.
    FillUnreached(fill);
    finalRequest();
}

}  // namespace

void DecodeLZWImageData(TGIFSubImage& frame, TStream& stream) {
    StateLease lease;
    Decoder(frame, stream, *lease).Run();
}

}  // namespace tbx
