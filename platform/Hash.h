#pragma once
// A strong hash over byte streams: BLAKE2b (RFC 7693), unkeyed, with a digest of 1 to 64 bytes.
// Written here so that the program links no hashing library.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tbx {

class TBlake2b {
public:
    explicit TBlake2b(size_t digestBytes = 32);
    void Update(const void* data, size_t bytes);
    template <typename T>
    void UpdateValue(const T& value) {
        Update(&value, sizeof value);
    }
    // The digest, in its first DigestBytes() bytes; the hash takes no more input after it.
    std::array<uint8_t, 64> Final();
    size_t DigestBytes() const { return digestBytes_; }

private:
    void Compress(bool last);

    uint64_t h_[8];
    uint64_t counter_[2] = {0, 0};
    uint8_t block_[128];
    size_t filled_ = 0;
    size_t digestBytes_;
};

}  // namespace tbx

namespace tbx {

// A quick 128-bit hash for telling large inputs apart, many times faster than TBlake2b and with
// no strength against inputs made to collide: equal digests only say that inputs may be equal.
// Four lanes each take 16 bytes a step through a 64x64->128-bit multiply of the lane's state;
// a lane forgets its past only where 8 bytes equal its key, which holds no pixel (alpha 0 or
// 0xFF) and no small count.
class TQuickHash128 {
public:
    explicit TQuickHash128(uint64_t seed = 0);
    void Update(const void* data, size_t bytes);
    template <typename T>
    void UpdateValue(const T& value) {
        Update(&value, sizeof value);
    }
    std::array<uint8_t, 16> Final();

private:
    void Block(const uint8_t* p);

    uint64_t lanes_[4];
    uint64_t total_ = 0;
    uint8_t buffer_[64];
    size_t filled_ = 0;
};

}  // namespace tbx
