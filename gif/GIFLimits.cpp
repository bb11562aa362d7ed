#include "gif/GIFLimits.h"

#include <string>

#include "gif/GIFMessages.h"

namespace tbx {

void CheckPictureSize(int width, int height) {
    if (uint64_t(width) * uint64_t(height) > kMaxPicturePixels)
        RaiseGifError("Image too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

void CheckScreenSize(int width, int height) {
    if (uint64_t(width) * uint64_t(height) > kMaxScreenPixels)
        RaiseGifError("Image too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

void ChargeLoadPixels(TGIFLoadCounts* counts, int width, int height, int frames) {
    if (!counts) return;
    const uint64_t total = counts->Pixels + uint64_t(width) * uint64_t(height);
    if (total > kMaxLoadPixels)
        RaiseGifError("Image too large: " + std::to_string(total) + " pixels in " + std::to_string(frames) + " frames");
    counts->Pixels = total;
}

void CheckLoadFrameCount(int framesSoFar) {
    if (framesSoFar >= kMaxLoadFrames) RaiseGifError("Too many frames: more than " + std::to_string(kMaxLoadFrames));
}

void ChargeLoadExtension(TGIFLoadCounts* counts) {
    if (!counts) return;
    if (counts->Extensions >= kMaxLoadExtensions)
        RaiseGifError("Too many extension blocks: more than " + std::to_string(kMaxLoadExtensions));
    ++counts->Extensions;
}

void ChargeLoadSubBlock(TGIFLoadCounts* counts) {
    if (!counts) return;
    if (counts->SubBlocks >= kMaxLoadSubBlocks)
        RaiseGifError("Too many data sub-blocks: more than " + std::to_string(kMaxLoadSubBlocks));
    ++counts->SubBlocks;
}

}  // namespace tbx
