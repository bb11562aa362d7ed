#pragma once
// Constants and little-endian fields of the GIF87a/GIF89a format itself: what starts a block, the
// labels of the extensions, the disposal methods of a graphic control.

#include <cstdint>

namespace tbx {

// The byte that starts each block of the stream after the header.
inline constexpr uint8_t kExtensionIntroducer = 0x21;
inline constexpr uint8_t kImageSeparator = 0x2C;
inline constexpr uint8_t kTrailerByte = 0x3B;

// Extension labels.
inline constexpr uint8_t kPlainTextLabel = 0x01;
inline constexpr uint8_t kGraphicControlLabel = 0xF9;
inline constexpr uint8_t kCommentLabel = 0xFE;
inline constexpr uint8_t kApplicationLabel = 0xFF;

// Disposal methods of the graphic control extension (values 4 to 7 are reserved).
enum : uint8_t {
    DisposeUnspecified = 0,
    DoNotDispose = 1,
    RestoreBackground = 2,
    RestorePrevious = 3,
};

// The fixed records are kept as read; their fields are little-endian.
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t GetLE32(const uint8_t* p) { return GetLE16(p) | (uint32_t(GetLE16(p + 2)) << 16); }
inline void PutLE32(uint8_t* p, uint32_t v) {
    PutLE16(p, static_cast<uint16_t>(v));
    PutLE16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace tbx
