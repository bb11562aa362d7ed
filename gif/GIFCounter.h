#pragma once
// The frame-counting load: a picture read as the reader reads it, every block, check and
// failure the same, except that each frame's image data are walked instead of decoded. The
// picture ends up with the frames (and extensions) a full load gives, but without pixels, so
// its frame count, or the failure, equals that of LoadFromPath / LoadFromStream on every input,
// at a cost near that of reading the file and with memory that does not grow with frame size.
// The classification pass uses it; a picture loaded this way is for counting, not drawing.

#include <cstdint>
#include <string>

#include "gif/GIFImage.h"

namespace tbx {

// As TGIFImage::LoadFromPath (the same opening, the same checks before reading), reading the
// file through a fixed buffer instead of whole. Returns the file's size as opened.
int64_t LoadFramesOnlyFromPath(TGIFImage& image, const std::string& path);
// As TGIFImage::LoadFromStream.
void LoadFramesOnlyFromStream(TGIFImage& image, TStream& stream);

}  // namespace tbx
