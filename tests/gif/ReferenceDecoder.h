#pragma once
// A cross-check of the decoder's fast path: a transcription of the engine's own reference path
// (one code expanded onto a stack, one index handed out at a time) in plain test code, which must
// give the same pixels, warnings and final stream position. It shares the engine's reading of the
// rules, so it is no independent oracle: giflib and the hand-derived cases are.

#include <cstdint>
#include <string>
#include <vector>

namespace gifbytes {

struct DecodeResult {
    std::vector<uint8_t> pixels;
    std::vector<std::string> warnings;
    int64_t endPosition = 0;
    std::string error;  // message of a failure, "" when none
    bool operator==(const DecodeResult&) const = default;
};

// Decodes the image data that starts at data[0] (the minimum code size byte) for a frame of
// width x height; fill is the index unreached pixels keep.
DecodeResult ReferenceDecode(const std::vector<uint8_t>& data, int width, int height, bool interlaced, int fill);
// The same through the engine (TGIFSubImage::DecodeImageData).
DecodeResult EngineDecode(const std::vector<uint8_t>& data, int width, int height, bool interlaced, int fill);

}  // namespace gifbytes
