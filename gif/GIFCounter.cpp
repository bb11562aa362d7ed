// The frame-counting load: the reader's own load with each frame's image data walked instead of
// decoded, and a file read through a fixed buffer instead of whole.
//
// What a frame's image data can do to the outcome of a load, and what finding it takes:
// - "Image too large" (one frame, or the load's budget) needs nothing of the data: the reader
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
// So every code is taken, in the decoder's order and through the same bit reader, and every
// string's length is known. While the table is sound (each code at most the free code, a root
// after each clear) every entry's prefix is an older slot, no circle is possible and a string's
// length is its prefix's plus one: one table load per code. From the first code a sound table
// cannot express to the next clear the prefix chain is walked as the reference path walks it.

#include "gif/GIFCounter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gif/GIFFileReader.h"
#include "gif/GIFImage.h"
#include "gif/GIFReader.h"
#include "gif/GIFSubBlocks.h"

namespace tbx {

namespace {

constexpr int kTableSize = 4096;
constexpr int kStackSize = 8192;  // the decoder's string stack: a longer walk ends the data
// The length of the clear and end codes and of slots not yet defined: larger than any frame,
// so that a run of codes meeting one of them fails the fill check and is taken code by code.
constexpr uint32_t kNoString = 0x80000000u;

struct WalkState {
    WalkState() { std::fill(std::begin(lengthOf), std::end(lengthOf), kNoString); }
    // Bytes 0 and 1 carry the last two bytes of the previous sub-block; the tail lets a run of
    // codes be read with 8-byte loads.
    uint8_t buf[258 + 16] = {};
    int16_t prefixOf[kTableSize] = {};
    uint32_t lengthOf[kTableSize];  // string lengths while the table is sound
    int dirtyEnd = 0;               // slots at or above it are 0 in prefixOf and kNoString in lengthOf
    bool inUse = false;
};

thread_local std::unique_ptr<WalkState> tlWalkState;

class WalkLease {
public:
    WalkLease() {
        if (!tlWalkState) tlWalkState = std::make_unique<WalkState>();
        if (tlWalkState->inUse) {
            own_ = std::make_unique<WalkState>();
            st_ = own_.get();
        } else {
            st_ = tlWalkState.get();
        }
        st_->inUse = true;
    }
    ~WalkLease() { st_->inUse = false; }
    WalkState& operator*() { return *st_; }

private:
    std::unique_ptr<WalkState> own_;
    WalkState* st_;
};

class Walker {
public:
    Walker(TGIFSubImage& frame, TStream& stream, WalkState& st) : frame_(frame), s_(stream), st_(st) {}
    void Run();

private:
    enum class Status { Continue, Full, Stopped, Unsound };

    int TakeCode(int n);
    void SkipToTerminator();
    void Warn(const char* message) { frame_.ReportWarning(1, message); }
    void ResetTable();
    bool Push(int& pushes);
    int ExpandGiven(int code, int& length);
    Status AfterClear();
    Status SoundLoop();
    template <int CW>
    Status SoundWidth();
    Status UnsoundStep();
    Status Place(int length);
    void FinalRequest();

    TGIFSubImage& frame_;
    TStream& s_;
    WalkState& st_;

    // the decoder's bit reader
    int bufferFill_ = 2, bitPos_ = 0, bitEnd_ = 0;
    bool terminatorSeen_ = false, clearPending_ = true, cutOff_ = false;
    // the decoder's table
    int m_ = 0, clear_ = 0, eoi_ = 0;
    int codeWidth_ = 0, widthLimit_ = 0, freeCode_ = 0, priorCode_ = 0;
    // placing
    uint64_t left_ = 0;      // pixels still to place
    int leftover_ = 0;       // indices of the last string that did not fit: the final request pops one
    int prevLength_ = 0;     // length of the string placed last, while the table is sound
};

// ---- the decoder's bit reader, read for read ----

int Walker::TakeCode(int n) {
    if (clearPending_) {
        clearPending_ = false;
        return clear_;
    }
    if (cutOff_) return -1;
    if (bitPos_ + n >= bitEnd_) {
        if (terminatorSeen_) {
            if (bitPos_ >= bitEnd_) Warn(msg::BitBufferUnderrun);
            return -1;
        }
        do {
            st_.buf[0] = st_.buf[bufferFill_ - 2];
            st_.buf[1] = st_.buf[bufferFill_ - 1];
            uint8_t length = 0;
            if (s_.Read(&length, 1) != 1) return -1;
            int64_t l = length;
            if (l == 0) {
                terminatorSeen_ = true;
            } else {
                const int64_t remain = s_.Size() - s_.Position();
                if (remain < l) {
                    Warn(msg::PrematureEnd);
                    l = std::max<int64_t>(remain, 0);
                }
                if (l > 0) ReadExact(s_, st_.buf + 2, l);
            }
            bufferFill_ = static_cast<int>(l) + 2;
            bitPos_ = bitPos_ - bitEnd_ + 16;
            bitEnd_ = bufferFill_ * 8;
        } while (bitPos_ + n > bitEnd_ && !terminatorSeen_);
        if (bitPos_ + n > bitEnd_) {
            Warn(msg::BitBufferUnderrun);
            return -1;
        }
    }
    uint32_t v;
    std::memcpy(&v, st_.buf + (bitPos_ >> 3), 4);
    const int code = static_cast<int>((v >> (bitPos_ & 7)) & ((1u << n) - 1));
    bitPos_ += n;
    return code;
}

void Walker::SkipToTerminator() {
    uint8_t length = 0;
    while (s_.Read(&length, 1) == 1 && length != 0) s_.Seek(length, TSeekOrigin::soCurrent);
    terminatorSeen_ = true;
}

// ---- the table, as the reference path keeps it ----

void Walker::ResetTable() {
    if (st_.dirtyEnd > clear_ + 2) {
        std::memset(st_.prefixOf + clear_ + 2, 0, sizeof(int16_t) * static_cast<size_t>(st_.dirtyEnd - clear_ - 2));
        std::fill(st_.lengthOf + clear_ + 2, st_.lengthOf + st_.dirtyEnd, kNoString);
    }
    st_.dirtyEnd = clear_ + 2;
    codeWidth_ = m_ + 1;
    widthLimit_ = 2 * clear_;
    freeCode_ = clear_ + 2;
}

bool Walker::Push(int& pushes) {
    if (pushes >= kStackSize) {
        cutOff_ = true;
        return false;
    }
    ++pushes;
    return true;
}

// The reference path's expansion of a code other than the clear code: the value it hands out
// first (-1 when the data end, -2 at the end code) and the string's length.
int Walker::ExpandGiven(int code, int& length) {
    length = 0;
    if (code == eoi_) {
        if (!terminatorSeen_) SkipToTerminator();
        return -2;
    }
    const int incoming = code;
    int pushes = 0;
    if (code >= freeCode_) {
        if (!Push(pushes)) return -1;
        code = priorCode_;
    }
    while (code >= clear_) {
        if (!Push(pushes)) return -1;
        if (st_.prefixOf[code] == code) {
            leftover_ = pushes;  // the decoder's stack still holds them: its final request pops one
            RaiseGifError(msg::CircularTableEntry);
        }
        code = st_.prefixOf[code];
    }
    if (!Push(pushes)) return -1;
    if (freeCode_ <= 4095) {
        st_.prefixOf[freeCode_] = static_cast<int16_t>(priorCode_);
        ++freeCode_;
        st_.dirtyEnd = std::max(st_.dirtyEnd, freeCode_);
        if (freeCode_ >= widthLimit_ && widthLimit_ <= 4095) {
            widthLimit_ *= 2;
            ++codeWidth_;
        }
    }
    priorCode_ = incoming;
    length = pushes;
    return code;
}

// ---- placing ----

Walker::Status Walker::Place(int length) {
    if (uint64_t(length) >= left_) {
        leftover_ = static_cast<int>(uint64_t(length) - left_);
        left_ = 0;
        return Status::Full;
    }
    left_ -= uint64_t(length);
    return Status::Continue;
}

// A clear code: reset, then the first code, which stands for itself whatever it is.
Walker::Status Walker::AfterClear() {
    ResetTable();
    int c;
    do {
        c = TakeCode(codeWidth_);
    } while (c == clear_);
    priorCode_ = c;
    if (c == eoi_) {
        if (!terminatorSeen_) SkipToTerminator();
        return Status::Stopped;
    }
    if (c < 0) return Status::Stopped;
    prevLength_ = 1;
    const Status s = Place(1);
    if (s != Status::Continue) return s;
    return c < clear_ ? Status::Continue : Status::Unsound;
}

// One code with the reference path's walk through the prefix chain.
Walker::Status Walker::UnsoundStep() {
    const int code = TakeCode(codeWidth_);
    if (code < 0) return Status::Stopped;
    if (code == clear_) return AfterClear();
    int length = 0;
    if (ExpandGiven(code, length) < 0) return Status::Stopped;
    const Status s = Place(length);
    return s == Status::Continue ? Status::Unsound : s;
}

// Codes while the table is sound: one length lookup each, for every code width its own loop.
Walker::Status Walker::SoundLoop() {
    for (;;) {
        Status s;
        switch (codeWidth_) {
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
    WalkState& st = st_;
    int bitPos = bitPos_, bitEnd = bitEnd_;
    int freeCode = freeCode_;
    const int widenAt = widthLimit_ <= 4095 ? widthLimit_ : kTableSize + 1;
    const int lastBlockStart = std::min(widenAt, kTableSize) - 8;
    int priorCode = priorCode_;
    uint32_t prevLength = static_cast<uint32_t>(prevLength_);
    uint64_t left = left_;
    const uint8_t* const buf = st.buf;
    uint32_t* const lengthOf = st.lengthOf;
    int16_t* const prefixOf = st.prefixOf;

    auto save = [&] {
        bitPos_ = bitPos;
        bitEnd_ = bitEnd;
        freeCode_ = freeCode;
        priorCode_ = priorCode;
        prevLength_ = static_cast<int>(prevLength);
        left_ = left;
        st.dirtyEnd = std::max(st.dirtyEnd, freeCode);
    };
    auto widen = [&] {
        widthLimit_ <<= 1;
        ++codeWidth_;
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
                    prefixOf[fc] = static_cast<int16_t>(prior);
                    lengthOf[fc] = length + 1;
                    ++fc;
                    length = lengthOf[code];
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
                for (int i = freeCode; i < fc; ++i) {
                    prefixOf[i] = 0;
                    lengthOf[i] = kNoString;
                }
            } else if (freeCode == kTableSize) {
                // A full table makes no entries.
                uint64_t total = 0;
                int code = 0;
                auto step = [&](uint64_t bits) __attribute__((always_inline)) {
                    code = static_cast<int>(bits & kMask);
                    total += lengthOf[code];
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
                    prevLength = lengthOf[code];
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
            code = TakeCode(CW);
            bitPos = bitPos_;
            bitEnd = bitEnd_;
            if (code < 0) return Status::Stopped;
        }
        uint32_t length;
        if (code < freeCode) [[likely]] {
            length = lengthOf[code];
            if (length == kNoString) [[unlikely]] {
                save();
                if (code == clear_) return AfterClear();
                if (!terminatorSeen_) SkipToTerminator();  // the end code
                return Status::Stopped;
            }
        } else if (code == freeCode) {
            length = prevLength + 1;
        } else {
            // A code beyond the table: the reference path's walk takes it from here.
            save();
            int walked = 0;
            if (ExpandGiven(code, walked) < 0) return Status::Stopped;
            const Status s = Place(walked);
            return s == Status::Continue ? Status::Unsound : s;
        }
        bool widened = false;
        if (freeCode <= 4095) [[likely]] {
            lengthOf[freeCode] = prevLength + 1;
            prefixOf[freeCode] = static_cast<int16_t>(priorCode);
            if (++freeCode >= widenAt) [[unlikely]] {
                widen();
                widened = true;
            }
        }
        priorCode = code;
        prevLength = length;
        if (length >= left) [[unlikely]] {
            leftover_ = static_cast<int>(length - left);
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

// ---- driver, step for step with DecodeImageData ----

void Walker::Run() {
    TGIFSubImage& f = frame_;
    const int width = f.ImageWidth(), height = f.ImageHeight();
    f.FreePixels();
    CheckPictureSize(width, height);
    left_ = uint64_t(width) * uint64_t(height);

    uint8_t minCodeSize = 0;
    if (s_.Read(&minCodeSize, 1) != 1) return;
    m_ = std::min<int>(minCodeSize, 8);
    clear_ = 1 << m_;
    eoi_ = clear_ + 1;
    codeWidth_ = m_ + 1;
    widthLimit_ = 2 * clear_;
    freeCode_ = clear_ + 2;
    if (st_.dirtyEnd > clear_) {
        std::memset(st_.prefixOf + clear_, 0, sizeof(int16_t) * static_cast<size_t>(st_.dirtyEnd - clear_));
        std::fill(st_.lengthOf + clear_, st_.lengthOf + st_.dirtyEnd, kNoString);
    }
    st_.dirtyEnd = clear_;
    for (int r = 0; r < clear_; ++r) st_.lengthOf[r] = 1;
    st_.lengthOf[clear_] = st_.lengthOf[eoi_] = kNoString;

    try {
        if (left_ > 0) {
            TakeCode(codeWidth_);  // the clear code that starts every frame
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
    if (leftover_ > 0) return;
    const int code = TakeCode(codeWidth_);
    if (code < 0) return;
    if (code == clear_) {
        ResetTable();
        do {
            priorCode_ = TakeCode(codeWidth_);
        } while (priorCode_ == clear_);
        if (priorCode_ == eoi_ && !terminatorSeen_) SkipToTerminator();
        return;
    }
    int length = 0;
    ExpandGiven(code, length);
}

}  // namespace

void WalkImageData(TGIFSubImage& frame, TStream& stream) {
    WalkLease lease;
    Walker(frame, stream, *lease).Run();
}

void LoadFramesOnlyFromStream(TGIFImage& image, TStream& stream) { LoadGIF(image, stream, TImageDataMode::Walk); }

void LoadFramesOnlyFromPath(TGIFImage& image, const std::string& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    // The checks read their bytes through the buffer, whose first fill then serves the load.
    TBufferedFileReader reader(file, file.Size());
    CheckFileBeforeReading(image, reader);
    LoadGIF(image, reader, TImageDataMode::Walk);
}

}  // namespace tbx
