/*
 * Builds the text of each load-limit failure and throws it through RaiseGifError; each count is
 * printed from the constant its check compares against, so the message follows any change of
 * limit.
 */
#include "gif/GIFLimits.h"

#include <string>

#include "gif/GIFMessages.h"

namespace tbx::limits {

void PictureTooLarge(int width, int height) {
    RaiseGifError("Image too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

void TooManyFrames() { RaiseGifError("Too many frames: more than " + std::to_string(kMaxLoadFrames)); }

void TooManyExtensions() { RaiseGifError("Too many extension blocks: more than " + std::to_string(kMaxLoadExtensions)); }

void TooManySubBlocks() { RaiseGifError("Too many data sub-blocks: more than " + std::to_string(kMaxLoadSubBlocks)); }

}  // namespace tbx::limits
