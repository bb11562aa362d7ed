#pragma once
// A second LZW decoder written straight from the format's rules, one index at a time, for
// checking the engine's decoder: same pixels, same warnings, same final stream position.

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
