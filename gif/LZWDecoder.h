#pragma once
// The LZW decoder of a frame's image data and the counting walk of the same data. Both take the
// stream at the minimum code size byte, the frame's shape and where to report what they meet;
// they know nothing of the model that holds the frame (the model's frame asks for its pixels
// through DecodeImageData, the load walks through WalkImageData).

#include <cstddef>
#include <cstdint>

#include "platform/Streams.h"

namespace tbx::lzw {

// What the image data fill.
struct TFrameShape {
    int Width = 0;
    int Height = 0;
    bool Interlaced = false;
    // The index of pixels the data never reach (the transparent index of a transparent frame).
    uint8_t Fill = 0;
};

// Where the warnings of the data go (none: they are dropped). Failures are raised as GIFException.
struct TWarnings {
    void (*Sink)(void* context, const char* message) = nullptr;
    void* Context = nullptr;
    void operator()(const char* message) const {
        if (Sink) Sink(Context, message);
    }
};

// Bytes the decoder may write past the last pixel (it copies in whole words).
inline constexpr size_t kOutputSlack = 32;

// Decodes the frame's image data into out (Width x Height indices and kOutputSlack bytes of room
// behind them); pixels the data never reach hold the fill index. The stream is left where the
// data end for the block loop that reads on.
void DecodeImageData(TStream& stream, const TFrameShape& shape, uint8_t* out, const TWarnings& warnings);

// Reads the same bytes at the same moments as DecodeImageData (the same warnings, the same
// failures, the stream left at the same place) without producing pixels.
void WalkImageData(TStream& stream, const TFrameShape& shape, const TWarnings& warnings);

// Decode every frame one index at a time through the prefix chain, never copying whole
// strings; tests compare the two paths.
extern bool ForceReferencePath;

}  // namespace tbx::lzw
