// BLAKE2b as RFC 7693 describes it.

#include "platform/Hash.h"

#include <cstring>

namespace tbx {

namespace {

constexpr uint64_t kIV[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
                             0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

constexpr uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

inline uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline uint64_t LoadLE64(const uint8_t* p) {
    uint64_t v = 0;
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

TBlake2b::TBlake2b(size_t digestBytes) : digestBytes_(digestBytes < 1 ? 1 : digestBytes > 64 ? 64 : digestBytes) {
    std::memcpy(h_, kIV, sizeof h_);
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
    v[12] ^= counter_[0];
    v[13] ^= counter_[1];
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
    counter_[0] += filled_;
    if (counter_[0] < filled_) ++counter_[1];
    std::memset(block_ + filled_, 0, sizeof block_ - filled_);
    Compress(true);
    std::array<uint8_t, 64> out {};
    for (size_t i = 0; i < digestBytes_; ++i) out[i] = static_cast<uint8_t>(h_[i / 8] >> (8 * (i % 8)));
    return out;
}

}  // namespace tbx

namespace tbx {

namespace {

constexpr uint64_t kP1 = 0x9E3779B185EBCA87ULL, kP2 = 0xC2B2AE3D27D4EB4FULL, kP3 = 0x165667B19E3779F9ULL,
                   kP4 = 0x85EBCA77C2B2AE63ULL, kP5 = 0x27D4EB2F165667C5ULL;

inline uint64_t Rotl(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

inline uint64_t Round(uint64_t acc, uint64_t input) { return Rotl(acc + input * kP2, 31) * kP1; }

inline uint64_t Avalanche(uint64_t h) {
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

}  // namespace

TQuickHash128::TQuickHash128(uint64_t seed) {
    lanes_[0] = seed + kP1 + kP2;
    lanes_[1] = seed + kP2;
    lanes_[2] = seed;
    lanes_[3] = seed - kP1;
}

void TQuickHash128::Block(const uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        uint64_t v;
        std::memcpy(&v, p + 8 * i, 8);
        lanes_[i] = Round(lanes_[i], v);
    }
}

void TQuickHash128::Update(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    total_ += bytes;
    if (filled_ > 0) {
        const size_t n = bytes < sizeof buffer_ - filled_ ? bytes : sizeof buffer_ - filled_;
        std::memcpy(buffer_ + filled_, p, n);
        filled_ += n;
        p += n;
        bytes -= n;
        if (filled_ < sizeof buffer_) return;
        Block(buffer_);
        filled_ = 0;
    }
    for (; bytes >= 32; p += 32, bytes -= 32) Block(p);
    std::memcpy(buffer_, p, bytes);
    filled_ = bytes;
}

std::array<uint8_t, 16> TQuickHash128::Final() {
    // The tail goes in zero-padded; the length tells padding from zeros.
    if (filled_ > 0) {
        std::memset(buffer_ + filled_, 0, sizeof buffer_ - filled_);
        Block(buffer_);
    }
    const uint64_t a = Avalanche(Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18) + total_ * kP5);
    const uint64_t b = Avalanche((lanes_[0] * kP4) ^ Rotl(lanes_[1] * kP3, 17) ^ Rotl(lanes_[2] * kP5, 29) ^
                                 Rotl(lanes_[3] * kP1, 41) ^ (total_ + kP2));
    std::array<uint8_t, 16> out {};
    std::memcpy(out.data(), &a, 8);
    std::memcpy(out.data() + 8, &b, 8);
    return out;
}

}  // namespace tbx
