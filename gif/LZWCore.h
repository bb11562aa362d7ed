#pragma once
// The LZW core of a frame's image data, shared by the decoder (DecodeImageData, pixels) and the
// counting walk (WalkImageData, string lengths only): one code reader (sub-block refill, bit
// buffer, terminator and under-run), one string table with its length bookkeeping, and the
// reference path's expansion through the prefix chain. Both outputs read the stream at the
// same moments through the same code, so they give the same warnings and failures and leave
// the stream at the same place. Their hot loops (the decoder's string copies, the walk's runs
// of eight codes) are their own, on this state; whatever they cannot take goes through the
// functions here.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "gif/GIFMessages.h"
#include "gif/GIFSubBlocks.h"
#include "gif/LZWDecoder.h"

namespace tbx::lzw {

constexpr int kTableSize = 4096;
// The reference path's string stack: no string of a sound table is longer than 4096, so only a
// table whose prefixes run in a circle reaches this, and the data end there.
constexpr int kStackSize = 8192;
// The length of the clear and end codes and of slots not made yet: larger than any frame, so a
// sum of lengths that meets one of them is larger than what is left of any frame.
constexpr uint32_t kNoString = 0x80000000u;

// One slot of the string table. The length holds while the table is sound (every code at most
// the free code, a root after every clear); the reference path leaves kNoString.
struct Slot {
    uint32_t length;
    int16_t prefix;  // the code of the string this one extends
    int16_t suffix;  // the last index of the string (for roots, the root itself)
};
inline constexpr Slot kPristine {kNoString, 0, 0};

// A slot written with one 8-byte store: the hot loops write one for every code.
inline void SetSlot(Slot& s, uint32_t length, int prefix, int suffix) {
    static_assert(sizeof(Slot) == 8 && std::endian::native == std::endian::little);
    const uint64_t v = uint64_t(length) | uint64_t(uint16_t(prefix)) << 32 | uint64_t(uint16_t(suffix)) << 48;
    std::memcpy(&s, &v, 8);
}

// The big part of the state: one per thread, reused from frame to frame (State::Lease).
struct State {
    State();
    Slot slot[kTableSize];
    // The decoder's: where each string of a sound table stands (in the output, or among the
    // roots). Slots of roots are set with the roots.
    const uint8_t* src[kTableSize];
    int16_t stack[kStackSize];
    // Slots at or above it (and the clear and end slots) are kPristine; while the decoder's
    // fast path runs (Core::lazy), so far only those at or above it.
    int dirtyEnd = 0;
    int rootsFor = 0;   // the clear code the roots below it were set up for
    bool inUse = false;

    // The thread's state, or one of its own for a nested use (from a warning handler).
    class Lease {
    public:
        Lease();
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        State& operator*() { return *st_; }

    private:
        std::unique_ptr<State> own_;
        State* st_;
    };
};

class Core {
public:
    Core(TStream& stream, const TFrameShape& shape, const TWarnings& warnings, State& st)
        : shape_(shape), warnings_(warnings), s_(stream), st_(st) {}

    // Reads the minimum code size and sets the reader and the table up; false when the byte
    // cannot be read (nothing else is read then).
    bool Begin();

    // The next n-bit code, -1 when no more can be had. The clear code first of all. Inline for
    // a code that lies in the buffer: tiny frames take most of theirs this way.
    int TakeCode(int n) {
        if (clearPending || cutOff || bitPos + n >= bitEnd) [[unlikely]]
            return TakeCodeRefilling(n);
        uint32_t v;
        std::memcpy(&v, buf + (bitPos >> 3), 4);
        const int code = static_cast<int>((v >> (bitPos & 7)) & ((1u << n) - 1));
        bitPos += n;
        return code;
    }
    void SkipToTerminator();

    // A clear code was taken: resets the table and takes codes until one is no clear code.
    // Returns that code (which stands for itself whatever it is), -1 when the data ran out, or
    // -2 for the end code, whose sub-block chain has then been skipped.
    int ClearAndFirst();
    // The reference path's expansion of a code other than the clear code, with its table
    // entry. Values: the string's indices are pushed onto the stack (its first index on top)
    // and the first is popped and returned; otherwise only counted, and the first returned.
    // `length` is the number of indices. Returns -1 when the data end (also when the stack
    // overflows) and -2 at the end code. Raises "Circular decoder table entry", leaving in sp
    // the number of indices pushed (or counted) by then.
    template <bool Values>
    int Expand(int code, int& length);
    // Reads a code and expands it (with Values): the decoder's reference path.
    int ExpandCode();
    int Pop() { return st_.stack[--sp]; }
    // Lazy: clear codes leave the slots above the free code as they were (the decoder's fast
    // path never reads them); Heal makes them empty again before anything else may.
    void Heal();

    void Warn(const char* message) { warnings_(message); }

    // reader: bytes 0 and 1 carry the last two bytes of the previous sub-block, data from byte 2
    // on; the tail lets runs of codes be read with 8-byte loads. Left unset: no code takes a bit
    // past bitEnd, and clearing it took a tiny frame as long as a few of its codes.
    uint8_t buf[258 + 16];
    int bufferFill = 2, bitPos = 0, bitEnd = 0;
    bool terminatorSeen = false, clearPending = true;
    bool cutOff = false;  // a looping table ended the data
    bool lazy = false;    // see Heal

    // table
    int m = 0, clear = 0, eoi = 0;
    int codeWidth = 0, widthLimit = 0, freeCode = 0;
    int priorCode = 0, stringHead = 0;
    int sp = 0;  // the stack's fill (counting: the indices a circular expansion left pending)

    const TFrameShape& shape_;
    const TWarnings& warnings_;
    TStream& s_;
    State& st_;

private:
    int TakeCodeRefilling(int n);
    void CopySubBlock(const uint8_t* bytes, int64_t l, int64_t room);
    void ResetTable();
};

}  // namespace tbx::lzw
