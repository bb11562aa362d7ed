// The LZW core: the code reader, the string table and the reference path's expansion, which
// the decoder and the counting walk share (gif/LZWCore.h).

#include "gif/LZWCore.h"

#include <algorithm>

namespace tbx::lzw {

namespace {

// The roots' strings: each index stands for itself. The tail lets 32-byte copies read on.
constexpr auto MakeRootBytes() {
    struct Bytes {
        uint8_t b[256 + 32];
    } a {};
    for (int i = 0; i < 256; ++i) a.b[i] = static_cast<uint8_t>(i);
    return a;
}
constexpr auto kRoots = MakeRootBytes();

thread_local std::unique_ptr<State> tlState;

}  // namespace

State::State() {
    std::fill(std::begin(slot), std::end(slot), kPristine);
    std::fill(std::begin(src), std::end(src), nullptr);
}

State::Lease::Lease() {
    if (!tlState) tlState = std::make_unique<State>();
    if (tlState->inUse) {
        own_ = std::make_unique<State>();
        st_ = own_.get();
    } else {
        st_ = tlState.get();
    }
    st_->inUse = true;
}

State::Lease::~Lease() { st_->inUse = false; }

// ---- reader ----

// A sub-block of l bytes into the buffer from memory that holds `room` bytes from `bytes` on.
void Core::CopySubBlock(const uint8_t* bytes, int64_t l, int64_t room) {
    if (room >= ((l + 15) & ~int64_t(15))) {
        // In 16-byte pieces (buf has the room): a copy of variable length costs a tiny frame
        // more than its codes.
        for (int64_t i = 0; i < l; i += 16) {
            uint8_t piece[16];
            std::memcpy(piece, bytes + i, 16);
            std::memcpy(buf + 2 + i, piece, 16);
        }
    } else {
        std::memcpy(buf + 2, bytes, static_cast<size_t>(l));
    }
}

bool Core::Begin() {
    uint8_t minCodeSize = 0;
    int64_t available = 0;
    const uint8_t* window = s_.Peek(available);
    if (window && available >= 2 && window[1] >= 2 && available - 2 >= window[1]) {
        // The first sub-block is taken with the byte before it, as the first code would take it:
        // of two bytes or more it holds that code, and the first code reads no further either.
        minCodeSize = window[0];
        const int64_t l = window[1];
        CopySubBlock(window + 2, l, available - 2);
        s_.Skip(l + 2);
        bufferFill = static_cast<int>(l) + 2;
        bitPos = 16;
        bitEnd = bufferFill * 8;
    } else if (s_.Read(&minCodeSize, 1) != 1) {
        return false;
    }
    m = std::min<int>(minCodeSize, 8);
    clear = 1 << m;
    eoi = clear + 1;
    codeWidth = m + 1;
    widthLimit = 2 * clear;
    freeCode = clear + 2;
    // Everything above the roots starts empty (when lazy, the clear and end slots at once and
    // the rest when healed); the roots stay from frame to frame while the minimum code size does.
    State& st = st_;
    const int from = lazy ? clear : std::min(clear, st.rootsFor);
    const int to = lazy ? clear + 2 : st.dirtyEnd;
    if (to > from) std::fill(st.slot + from, st.slot + to, kPristine);
    if (st.rootsFor != clear) {
        for (int r = 0; r < clear; ++r) {
            st.slot[r] = {1, 0, static_cast<int16_t>(r)};
            st.src[r] = kRoots.b + r;
        }
        st.rootsFor = clear;
    }
    st.dirtyEnd = lazy ? std::max(st.dirtyEnd, clear + 2) : clear;
    return true;
}

int Core::TakeCodeRefilling(int n) {
    if (clearPending) {
        clearPending = false;
        return clear;
    }
    if (cutOff) return -1;
    if (bitPos + n >= bitEnd) {
        if (terminatorSeen) {
            if (bitPos >= bitEnd) Warn(msg::BitBufferUnderrun);
            return -1;
        }
        do {
            buf[0] = buf[bufferFill - 2];
            buf[1] = buf[bufferFill - 1];
            int64_t available = 0;
            const uint8_t* window = s_.Peek(available);
            int64_t l = 0;
            if (window && available > window[0]) {
                // The length byte and its whole sub-block stand in the stream's window.
                l = window[0];
                if (l == 0)
                    terminatorSeen = true;
                else
                    CopySubBlock(window + 1, l, available - 1);
                s_.Skip(l + 1);
            } else {
                uint8_t length = 0;
                if (s_.Read(&length, 1) != 1) return -1;
                l = length;
                if (l == 0) {
                    terminatorSeen = true;
                } else {
                    const int64_t remain = s_.Size() - s_.Position();
                    if (remain < l) {
                        Warn(msg::PrematureEnd);
                        l = std::max<int64_t>(remain, 0);
                    }
                    if (l > 0) ReadExact(s_, buf + 2, l);
                }
            }
            bufferFill = static_cast<int>(l) + 2;
            bitPos = bitPos - bitEnd + 16;
            bitEnd = bufferFill * 8;
        } while (bitPos + n > bitEnd && !terminatorSeen);
        if (bitPos + n > bitEnd) {
            Warn(msg::BitBufferUnderrun);
            return -1;
        }
    }
    uint32_t v;
    std::memcpy(&v, buf + (bitPos >> 3), 4);
    const int code = static_cast<int>((v >> (bitPos & 7)) & ((1u << n) - 1));
    bitPos += n;
    return code;
}

void Core::SkipToTerminator() {
    uint8_t length = 0;
    while (ReadBytes(s_, &length, 1) == 1 && length != 0) s_.Skip(length);
    terminatorSeen = true;
}

// ---- table ----

void Core::ResetTable() {
    State& st = st_;
    // Slots are written only at the free code, so everything above the first free code that
    // ever held a value lies below dirtyEnd.
    if (!lazy) {
        if (st.dirtyEnd > clear + 2) std::fill(st.slot + clear + 2, st.slot + st.dirtyEnd, kPristine);
        st.dirtyEnd = clear + 2;
    }
    codeWidth = m + 1;
    widthLimit = 2 * clear;
    freeCode = clear + 2;
    sp = 0;
}

void Core::Heal() {
    State& st = st_;
    if (st.dirtyEnd > freeCode) std::fill(st.slot + freeCode, st.slot + st.dirtyEnd, kPristine);
    st.dirtyEnd = std::max(freeCode, clear + 2);
    lazy = false;
}

int Core::ClearAndFirst() {
    ResetTable();
    do {
        stringHead = priorCode = TakeCode(codeWidth);
    } while (priorCode == clear);
    if (priorCode == eoi) {
        if (!terminatorSeen) SkipToTerminator();
        return -2;
    }
    return priorCode;
}

template <bool Values>
int Core::Expand(int code, int& length) {
    State& st = st_;
    length = 0;
    if (code == eoi) {
        if (!terminatorSeen) SkipToTerminator();
        return -2;
    }
    // With Values the indices go onto the stack; otherwise only their number counts.
    int n = Values ? sp : 0;
    const int start = n;
    auto push = [&](int v) {
        if (n >= kStackSize) {
            cutOff = true;
            if (Values) sp = 0;
            return false;
        }
        if (Values) st.stack[n] = static_cast<int16_t>(v);
        ++n;
        return true;
    };
    const int incoming = code;
    if (code >= freeCode) {
        if (!push(stringHead)) return -1;
        code = priorCode;
    }
    while (code >= clear) {
        if (!push(st.slot[code].suffix)) return -1;
        if (st.slot[code].prefix == code) {
            // The decoder's stack still holds what was pushed: its final request pops one.
            sp = n;
            length = n - start;
            RaiseGifError(msg::CircularTableEntry);
        }
        code = st.slot[code].prefix;
    }
    stringHead = st.slot[code].suffix;
    if (!push(stringHead)) return -1;
    if (freeCode < kTableSize) {
        SetSlot(st.slot[freeCode], kNoString, priorCode, stringHead);
        ++freeCode;
        st.dirtyEnd = std::max(st.dirtyEnd, freeCode);
        if (freeCode >= widthLimit && widthLimit < kTableSize) {
            widthLimit *= 2;
            ++codeWidth;
        }
    }
    priorCode = incoming;
    length = n - start;
    if (Values) {
        sp = n;
        return Pop();
    }
    return stringHead;
}

template int Core::Expand<true>(int, int&);
template int Core::Expand<false>(int, int&);

int Core::ExpandCode() {
    const int code = TakeCode(codeWidth);
    if (code < 0) return code;
    if (code == clear) return ClearAndFirst();
    if (code == eoi) {  // as Expand takes it; most frames end so
        if (!terminatorSeen) SkipToTerminator();
        return -2;
    }
    int length = 0;
    return Expand<true>(code, length);
}

}  // namespace tbx::lzw
