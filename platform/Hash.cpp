// BLAKE2b as RFC 7693 describes it.

#include "platform/Hash.h"

#include <cstring>

namespace tbx {

namespace {

constexpr uint64_t kIV[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
                             0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// Gives the message word order for each of the twelve rounds; rows 10 and 11 repeat rows 0 and 1.
constexpr uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// n must lie between 1 and 63 (the callers use 32, 24, 16 and 63); a shift by 64 would be
// undefined.
inline uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline uint64_t LoadLE64(const uint8_t* p) {
    uint64_t v = 0;
    // Builds from the highest byte down, so the value is read little-endian whatever the host's
    // byte order.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline void G(uint64_t* v, int a, int b, int c, int d, uint64_t x, uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = Rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = Rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = Rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = Rotr(v[b] ^ v[c], 63);
}

}  // namespace

// Clamps the digest length, e.g. 0 becomes 1 and 100 becomes 64.
TBlake2b::TBlake2b(size_t digestBytes) : digestBytes_(digestBytes < 1 ? 1 : digestBytes > 64 ? 64 : digestBytes) {
    std::memcpy(h_, kIV, sizeof h_);
    // Folds in the parameter block of an unkeyed hash: the digest length in the low byte, key
    // length 0, fanout 1 and depth 1.
    h_[0] ^= 0x01010000ULL ^ digestBytes_;
}

void TBlake2b::Compress(bool last) {
    uint64_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = LoadLE64(block_ + 8 * i);
    uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = h_[i];
        v[i + 8] = kIV[i];
    }
    // counter_ is a 128-bit byte count, low word first, taken up to the end of this block.
    v[12] ^= counter_[0];
    v[13] ^= counter_[1];
    // Inverting word 14 marks the final block.
    if (last) v[14] = ~v[14];
    for (const auto& s : kSigma) {
        G(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        G(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        G(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        G(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        G(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        G(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        G(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        G(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
}

void TBlake2b::Update(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        // A full block is compressed only once more input follows: the last one is flagged.
        if (filled_ == sizeof block_) {
            // Adds 128 with a carry into the high word: a wrap leaves the low word below the
            // amount added.
            counter_[0] += sizeof block_;
            if (counter_[0] < sizeof block_) ++counter_[1];
            Compress(false);
            filled_ = 0;
        }
        const size_t n = bytes < sizeof block_ - filled_ ? bytes : sizeof block_ - filled_;
        std::memcpy(block_ + filled_, p, n);
        filled_ += n;
        p += n;
        bytes -= n;
    }
}

std::array<uint8_t, 64> TBlake2b::Final() {
    // With no input, a single zero block with count 0 is compressed as the last one.
    counter_[0] += filled_;
    if (counter_[0] < filled_) ++counter_[1];
    std::memset(block_ + filled_, 0, sizeof block_ - filled_);
    Compress(true);
    std::array<uint8_t, 64> out {};
    // Takes the state bytes little-endian, truncated to digestBytes_; the rest of the array stays
    // zero.
    for (size_t i = 0; i < digestBytes_; ++i) out[i] = static_cast<uint8_t>(h_[i / 8] >> (8 * (i % 8)));
    return out;
}

}  // namespace tbx

namespace tbx {

namespace {

constexpr uint64_t kK[8] = {0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL, 0x589965cc75374cc3ULL,
                            0x1d8e4e27c47d124fULL, 0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL};

// The 128-bit product of a and b folded to 64 bits.
inline uint64_t Mix(uint64_t a, uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace

TQuickHash128::TQuickHash128(uint64_t seed) {
    // Every seed gives a distinct starting state in each lane.
    for (int i = 0; i < 4; ++i) lanes_[i] = seed ^ kK[i];
}

// Each lane takes 16 bytes a block through one wide multiply that also takes the lane's state,
// so the order of the blocks counts; four lanes keep the multiplier busy.
void TQuickHash128::Block(const uint8_t* p) {
    // Reads 64 bytes, 16 per lane.
    for (int i = 0; i < 4; ++i) lanes_[i] = Mix(Load64(p + 16 * i) ^ lanes_[i], Load64(p + 16 * i + 8) ^ kK[4 + i]);
}

void TQuickHash128::Update(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Counts every byte, padding excluded, for Final.
    total_ += bytes;
    if (filled_ > 0) {
        const size_t n = bytes < sizeof buffer_ - filled_ ? bytes : sizeof buffer_ - filled_;
        std::memcpy(buffer_ + filled_, p, n);
        filled_ += n;
        p += n;
        bytes -= n;
        // Still short of a block: keep the bytes and wait.
        if (filled_ < sizeof buffer_) return;
        Block(buffer_);
        filled_ = 0;
    }
    if (bytes >= sizeof buffer_) {
        // The lanes stay in registers: the input may not be taken to alias them.
        uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
        for (; bytes >= sizeof buffer_; p += sizeof buffer_, bytes -= sizeof buffer_) {
            a = Mix(Load64(p) ^ a, Load64(p + 8) ^ kK[4]);
            b = Mix(Load64(p + 16) ^ b, Load64(p + 24) ^ kK[5]);
            c = Mix(Load64(p + 32) ^ c, Load64(p + 40) ^ kK[6]);
            d = Mix(Load64(p + 48) ^ d, Load64(p + 56) ^ kK[7]);
        }
        lanes_[0] = a;
        lanes_[1] = b;
        lanes_[2] = c;
        lanes_[3] = d;
    }
    // Here filled_ is always 0, either from the start or reset above, so the remainder goes to the
    // buffer's front.
    std::memcpy(buffer_, p, bytes);
    filled_ = bytes;
}

std::array<uint8_t, 16> TQuickHash128::Final() {
    // The tail goes in zero-padded; the length tells padding from zeros.
    if (filled_ > 0) {
        std::memset(buffer_ + filled_, 0, sizeof buffer_ - filled_);
        Block(buffer_);
    }
    // total_ enters both halves, so "abc" and "abc" followed by a zero byte, which pad to the same
    // block, still hash differently.
    const uint64_t a = Mix(Mix(lanes_[0] ^ kK[5], lanes_[1] ^ kK[6]) ^ total_, Mix(lanes_[2] ^ kK[7], lanes_[3] ^ kK[4]));
    const uint64_t b = Mix(Mix(lanes_[3] ^ kK[1], lanes_[0] ^ kK[2]) ^ (total_ * kK[0]), Mix(lanes_[1] ^ kK[3], lanes_[2] ^ kK[6]) ^ a);
    std::array<uint8_t, 16> out {};
    // The words are stored in host byte order, a first and b second.
    std::memcpy(out.data(), &a, 8);
    std::memcpy(out.data() + 8, &b, 8);
    return out;
}

}  // namespace tbx
