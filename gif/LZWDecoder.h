#pragma once
// The LZW decoder of a frame's image data.

#include "platform/Streams.h"

namespace tbx {

class TGIFSubImage;

// Replaces the frame's PixelData with its decoded image data, read from the stream at the LZW
// minimum code size byte; pixels the data never reach hold the fill index (the transparent index
// of a transparent frame, else 0).
void DecodeLZWImageData(TGIFSubImage& frame, TStream& stream);

namespace gifdecoder {

// Decode every frame one index at a time through the prefix chain, never copying whole
// strings; tests compare the two paths.
extern bool ForceReferencePath;

}  // namespace gifdecoder

}  // namespace tbx
