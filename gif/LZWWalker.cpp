// The counting walk of a frame's image data (WalkImageData): the length output of the LZW core
// (gif/LZWCore.h), for the frame-counting load and the frames a load walks past its frame cache.
//
// What a frame's image data can do to the outcome of a load, and what finding it takes:
// - "Image too large" (one frame) needs nothing of the data: the reader
//   checks the descriptor before the decoder runs, in both loads.
// - A missing minimum code size, a cut sub-block chain or a missing terminator need only the
//   sub-block lengths; "Premature end of data" from a sub-block the stream cannot deliver
//   (ReadExact) needs them too, and cannot happen on streams that report their size truly.
// - "Circular decoder table entry" needs the code stream walked with the decoder's table: it
//   is raised when a code's expansion meets a slot whose prefix is the slot itself, including
//   the one code read after the frame is full or after an early end code.
// - Where the decoder stops reading needs the code stream walked with every string's length:
//   a frame that is full before its data end, or a table whose prefixes run in a longer circle,
//   leaves the stream inside the sub-block chain, and the block loop then reads the rest of the
//   chain as blocks, which decides the frame count and the failures after it.
// So every code is taken, through the decoder's own reader and table, and every string's
// length is known. While the table is sound (each code at most the free code, a root after
// each clear) every entry's prefix is an older slot, no circle is possible and a string's
// length is its prefix's plus one: one table load per code. From the first code a sound table
// cannot express to the next clear the core's reference expansion walks the prefix chain.

#include <algorithm>

#include "gif/LZWCore.h"
#include "gif/LZWDecoder.h"

namespace tbx::lzw {

namespace {

using lzw::kNoString;
using lzw::kPristine;
using lzw::kTableSize;

class Walker {
public:
    Walker(TStream& stream, const TFrameShape& shape, const TWarnings& warnings, lzw::State& st)
        : c_(stream, shape, warnings, st), st_(st) {}
    void Run();

private:
    enum class Status { Continue, Full, Stopped, Unsound };

    Status AfterClear();
    Status SoundLoop();
    template <int CW>
    Status SoundWidth();
    Status UnsoundStep();
    Status Place(uint32_t length);
    void FinalRequest();

    lzw::Core c_;
    lzw::State& st_;
    uint64_t left_ = 0;       // pixels still to place
    uint32_t leftover_ = 0;   // indices of the last string that did not fit: the final request pops one
    uint32_t prevLength_ = 0; // length of the string placed last, while the table is sound
};

Walker::Status Walker::Place(uint32_t length) {
    if (uint64_t(length) >= left_) {
        leftover_ = static_cast<uint32_t>(uint64_t(length) - left_);
        left_ = 0;
        return Status::Full;
    }
    left_ -= length;
    return Status::Continue;
}

// A clear code: reset, then the first code, which stands for itself whatever it is.
Walker::Status Walker::AfterClear() {
    const int c = c_.ClearAndFirst();
    if (c < 0) return Status::Stopped;
    prevLength_ = 1;
    const Status s = Place(1);
    if (s != Status::Continue) return s;
    return c < c_.clear ? Status::Continue : Status::Unsound;
}

// One code with the reference path's walk through the prefix chain.
Walker::Status Walker::UnsoundStep() {
    const int code = c_.TakeCode(c_.codeWidth);
    if (code < 0) return Status::Stopped;
    if (code == c_.clear) return AfterClear();
    int length = 0;
    if (c_.Expand<false>(code, length) < 0) return Status::Stopped;
    const Status s = Place(static_cast<uint32_t>(length));
    return s == Status::Continue ? Status::Unsound : s;
}

// Codes while the table is sound: one length lookup each, for every code width its own loop.
Walker::Status Walker::SoundLoop() {
    for (;;) {
        Status s;
        switch (c_.codeWidth) {
            case 1: s = SoundWidth<1>(); break;
            case 2: s = SoundWidth<2>(); break;
            case 3: s = SoundWidth<3>(); break;
            case 4: s = SoundWidth<4>(); break;
            case 5: s = SoundWidth<5>(); break;
            case 6: s = SoundWidth<6>(); break;
            case 7: s = SoundWidth<7>(); break;
            case 8: s = SoundWidth<8>(); break;
            case 9: s = SoundWidth<9>(); break;
            case 10: s = SoundWidth<10>(); break;
            case 11: s = SoundWidth<11>(); break;
            default: s = SoundWidth<12>(); break;
        }
        if (s != Status::Continue) return s;
    }
}

// Codes of one width. Runs of eight codes are taken on the assumption that nothing happens in
// them (no clear or end code, no code beyond the table, the frame not filled, the width
// unchanged); when the run's total says otherwise, its table writes are undone and its codes
// are taken one by one. Returns Continue when the width changes.
template <int CW>
Walker::Status Walker::SoundWidth() {
    constexpr uint32_t kMask = (1u << CW) - 1;
    lzw::Core& c = c_;
    int bitPos = c.bitPos, bitEnd = c.bitEnd;
    int freeCode = c.freeCode;
    const int widenAt = c.widthLimit < kTableSize ? c.widthLimit : kTableSize + 1;
    const int lastBlockStart = std::min(widenAt, kTableSize) - 8;
    int priorCode = c.priorCode;
    uint32_t prevLength = prevLength_;
    uint64_t left = left_;
    const uint8_t* const buf = c.buf;
    lzw::Slot* const slot = st_.slot;

    auto save = [&] {
        c.bitPos = bitPos;
        c.bitEnd = bitEnd;
        c.freeCode = freeCode;
        c.priorCode = priorCode;
        prevLength_ = prevLength;
        left_ = left;
        st_.dirtyEnd = std::max(st_.dirtyEnd, freeCode);
    };
    auto widen = [&] {
        c.widthLimit <<= 1;
        ++c.codeWidth;
    };

    for (;;) {
        if (bitPos + 8 * CW < bitEnd) {
            // Eight codes from two 8-byte loads.
            uint64_t w0, w1;
            std::memcpy(&w0, buf + (bitPos >> 3), 8);
            const int half = bitPos + 4 * CW;
            std::memcpy(&w1, buf + (half >> 3), 8);
            w0 >>= bitPos & 7;
            w1 >>= half & 7;
            if (freeCode <= lastBlockStart) {
                // Each code makes the next entry, the previous string and one more index, which
                // is written before the code's length is read: a code naming the entry being
                // made finds it, a slot not yet made reads kNoString.
                uint64_t total = 0;
                uint32_t length = prevLength;
                int prior = priorCode;
                int fc = freeCode;
                auto step = [&](uint64_t bits) __attribute__((always_inline)) {
                    const int code = static_cast<int>(bits & kMask);
                    lzw::SetSlot(slot[fc], length + 1, prior, 0);
                    ++fc;
                    length = slot[code].length;
                    total += length;
                    prior = code;
                };
                step(w0);
                step(w0 >> CW);
                step(w0 >> (2 * CW));
                step(w0 >> (3 * CW));
                step(w1);
                step(w1 >> CW);
                step(w1 >> (2 * CW));
                step(w1 >> (3 * CW));
                if (total < left) [[likely]] {
                    left -= total;
                    prevLength = length;
                    priorCode = prior;
                    bitPos += 8 * CW;
                    freeCode = fc;
                    if (freeCode >= widenAt) {
                        widen();
                        save();
                        return Status::Continue;
                    }
                    continue;
                }
                std::fill(slot + freeCode, slot + fc, kPristine);
            } else if (freeCode == kTableSize) {
                // A full table makes no entries.
                uint64_t total = 0;
                int code = 0;
                auto step = [&](uint64_t bits) __attribute__((always_inline)) {
                    code = static_cast<int>(bits & kMask);
                    total += slot[code].length;
                };
                step(w0);
                step(w0 >> CW);
                step(w0 >> (2 * CW));
                step(w0 >> (3 * CW));
                step(w1);
                step(w1 >> CW);
                step(w1 >> (2 * CW));
                step(w1 >> (3 * CW));
                if (total < left) [[likely]] {
                    left -= total;
                    prevLength = slot[code].length;
                    priorCode = code;
                    bitPos += 8 * CW;
                    continue;
                }
            }
        }

        // One code.
        int code;
        if (bitPos + CW < bitEnd) [[likely]] {
            uint32_t v;
            std::memcpy(&v, buf + (bitPos >> 3), 4);
            code = static_cast<int>((v >> (bitPos & 7)) & kMask);
            bitPos += CW;
        } else {
            save();
            code = c.TakeCode(CW);
            bitPos = c.bitPos;
            bitEnd = c.bitEnd;
            if (code < 0) return Status::Stopped;
        }
        uint32_t length;
        if (code < freeCode) [[likely]] {
            length = slot[code].length;
            if (length == kNoString) [[unlikely]] {
                save();
                if (code == c.clear) return AfterClear();
                if (!c.terminatorSeen) c.SkipToTerminator();  // the end code
                return Status::Stopped;
            }
        } else if (code == freeCode) {
            length = prevLength + 1;
        } else {
            // A code beyond the table: the reference path's walk takes it from here. Its string
            // may start with the first index of the string placed last, which a count does not
            // know; nothing the walk decides depends on it.
            save();
            int walked = 0;
            if (c.Expand<false>(code, walked) < 0) return Status::Stopped;
            const Status s = Place(static_cast<uint32_t>(walked));
            return s == Status::Continue ? Status::Unsound : s;
        }
        bool widened = false;
        if (freeCode < kTableSize) [[likely]] {
            lzw::SetSlot(slot[freeCode], prevLength + 1, priorCode, 0);
            if (++freeCode >= widenAt) [[unlikely]] {
                widen();
                widened = true;
            }
        }
        priorCode = code;
        prevLength = length;
        if (length >= left) [[unlikely]] {
            leftover_ = static_cast<uint32_t>(length - left);
            left = 0;
            save();
            return Status::Full;
        }
        left -= length;
        if (widened) {
            save();
            return Status::Continue;
        }
    }
}

// Step for step with the decoder's Run.
void Walker::Run() {
    left_ = uint64_t(c_.shape_.Width) * uint64_t(c_.shape_.Height);
    if (!c_.Begin()) return;
    try {
        if (left_ > 0) {
            c_.TakeCode(c_.codeWidth);  // the clear code that starts every frame
            Status s = AfterClear();
            for (;;) {
                if (s == Status::Continue) s = SoundLoop();
                if (s == Status::Unsound) s = UnsoundStep();
                if (s == Status::Full || s == Status::Stopped) break;
            }
        }
    } catch (...) {
        FinalRequest();
        throw;
    }
    FinalRequest();
}

// The one request the decoder makes after the frame, however placing ended: the rest of a string
// that did not fit is still on its stack, otherwise one more code is read and expanded.
void Walker::FinalRequest() {
    if (leftover_ > 0 || c_.sp > 0) return;
    const int code = c_.TakeCode(c_.codeWidth);
    if (code < 0) return;
    if (code == c_.clear) {
        c_.ClearAndFirst();
        return;
    }
    int length = 0;
    c_.Expand<false>(code, length);
}

}  // namespace

void WalkImageData(TStream& stream, const TFrameShape& shape, const TWarnings& warnings) {
    lzw::State::Lease lease;
    Walker(stream, shape, warnings, *lease).Run();
}

}  // namespace tbx::lzw
