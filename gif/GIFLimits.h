#pragma once
// What one load may cost. A few bytes can declare gigabytes of pixels or millions of objects;
// these limits (and the frame cache's budget, gif/GIFFramePixels.h) keep one load's memory within
// its file's bytes and a fixed amount whatever the file holds. docs/engine.md gives
// the reasons for each value.

#include <cstdint>

namespace tbx {

// No GIF made for viewing comes near this many pixels in one frame; a declared size above it is
// damaged or hostile data. One frame of this size already takes 128 MiB of indices. The reader
// bounds every frame with it.
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 27;
// The logical screen is bounded where something screen-sized is made, so a large screen with
// small frames still loads and is counted. Those bitmaps hold 4 bytes a pixel, and an animation
// on show has four of them (the picture bitmap and the painter's three buffers): at this bound
// 128 MiB each. 8192 x 4096 passes; pictures made for viewing are far smaller.
inline constexpr uint64_t kMaxScreenPixels = uint64_t(1) << 25;
// Frames, extension blocks and kept data sub-blocks (text and comment lines, data blocks of
// unregistered application extensions) of one load: objects that cost far more than the bytes
// that make them.
inline constexpr int kMaxLoadFrames = 1 << 16;
inline constexpr int kMaxLoadExtensions = 1 << 17;
inline constexpr int kMaxLoadSubBlocks = 1 << 16;
// LoadFromPath reads no file larger than this.
inline constexpr int64_t kMaxFileBytes = int64_t(1) << 30;

// The failures below, out of line: the checks are made for every frame and extension, and
// files of many tiny frames pay for each call.
namespace limits {
[[noreturn]] void PictureTooLarge(int width, int height);
[[noreturn]] void TooManyFrames();
[[noreturn]] void TooManyExtensions();
[[noreturn]] void TooManySubBlocks();
}  // namespace limits

// Fail with "Image too large: W x H pixels" when width x height passes kMaxPicturePixels, or
// kMaxScreenPixels.
inline void CheckPictureSize(int width, int height) {
    if (uint64_t(width) * uint64_t(height) > kMaxPicturePixels) [[unlikely]]
        limits::PictureTooLarge(width, height);
}
inline void CheckScreenSize(int width, int height) {
    if (uint64_t(width) * uint64_t(height) > kMaxScreenPixels) [[unlikely]]
        limits::PictureTooLarge(width, height);
}

// What one load has made so far. A load holds no more indices than its frame cache's budget
// (gif/GIFFramePixels.h), so pixels are not counted: only objects that cost far more than the
// bytes that make them.
struct TGIFLoadCounts {
    int Extensions = 0;
    int SubBlocks = 0;
};
// Each adds one thing to the counts of a load (none: no load is running) or fails with
// GIFException, before the thing is made, when the load would pass its limit: "Too many frames:
// more than 65536", "Too many extension blocks: more than 131072", "Too many data sub-blocks: more than
// 65536".
inline void CheckLoadFrameCount(int framesSoFar) {
    if (framesSoFar >= kMaxLoadFrames) [[unlikely]]
        limits::TooManyFrames();
}
inline void ChargeLoadExtension(TGIFLoadCounts* counts) {
    if (!counts) return;
    if (counts->Extensions >= kMaxLoadExtensions) [[unlikely]]
        limits::TooManyExtensions();
    ++counts->Extensions;
}
inline void ChargeLoadSubBlock(TGIFLoadCounts* counts) {
    if (!counts) return;
    if (counts->SubBlocks >= kMaxLoadSubBlocks) [[unlikely]]
        limits::TooManySubBlocks();
    ++counts->SubBlocks;
}

}  // namespace tbx
