#pragma once
// Helpers of the writer tests: running one encoder, a strict walk over the code stream it
// wrote, decoding with our decoder and with giflib, and frames to encode.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/writer/GIFEncoders.h"
#include "gif/writer/GIFWriter.h"

namespace writertest {

using Bytes = std::vector<uint8_t>;

enum class Kind { LZW, RLE };
inline const char* KindName(Kind k) { return k == Kind::LZW ? "LZW" : "RLE"; }

// The encoders keep their working operations to themselves; tests only call EncodeImageData.
struct LZW : tbx::TLZWEncoder {};
struct RLE : tbx::TRLEEncoder {};

struct Frame {
    int width = 0, height = 0;
    int bitsPerPixel = 8;
    int colorCount = 256;
    bool interlaced = false;
    Bytes pixels;
};

inline std::unique_ptr<tbx::TGIFEncoder> MakeEncoder(Kind kind) {
    if (kind == Kind::LZW) return std::make_unique<LZW>();
    return std::make_unique<RLE>();
}

// The image data of one frame, as the encoder writes it.
inline Bytes Encode(Kind kind, const Frame& f) {
    tbx::TMemoryStream out;
    MakeEncoder(kind)->EncodeImageData(out, f.bitsPerPixel, f.colorCount, f.pixels.empty() ? nullptr : f.pixels.data(),
                                       f.interlaced, f.height, f.width);
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

inline Bytes StreamBytes(tbx::TMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

// What the strict walk found; error is empty when the stream is sound.
struct CodeStreamReport {
    std::string error;
    int clears = 0;
    // The decoder's next free code at every clear after the first.
    std::vector<int> nextAtClear;
    int maxCode = -1;
    uint64_t pixels = 0;
};

// Walks image data as a strict decoder would, without producing pixels: sub-blocks are whole
// (255 bytes) except the last, every code is one the decoder can know at that moment, the
// table never fills up (no code beyond 4094), the end code comes last with zero padding, and
// the strings add up to the expected number of pixels.
CodeStreamReport WalkCodeStream(const Bytes& data, uint64_t expectedPixels);

// Our decoder on image data of a frame of the given size: the pixels, its warnings, and
// whether it consumed exactly the bytes given.
struct Decoded {
    Bytes pixels;
    std::vector<std::string> warnings;
    bool consumedAll = false;
};
Decoded DecodeWithEngine(const Bytes& imageData, int width, int height, bool interlaced);

// A minimal GIF89a file around one frame's image data: screen of the frame's size, a global
// table of 2^bits zero entries, one image descriptor.
Bytes WrapInFile(const Bytes& imageData, int width, int height, int bitsPerPixel, bool interlaced);

// giflib's reading of a whole file: every image's pixels in natural row order, or an error.
struct GiflibResult {
    std::string error;
    std::vector<Bytes> images;
};
GiflibResult DecodeWithGiflib(const Bytes& file);

// Bytes of a picture as the writer saves it.
Bytes Save(tbx::TGIFImage& image);

// Saved bytes of every extension of a frame, in order.
std::vector<Bytes> ExtensionBytes(tbx::TGIFSubImage& frame);

// Frame generators, deterministic for a seed.
Frame RandomPixels(std::mt19937& rng, int width, int height, int bits, bool interlaced);
// Runs of few colours with lengths from 1 to maxRun, short and long mixed.
Frame RandomRuns(std::mt19937& rng, int width, int height, int bits, int colors, int maxRun, bool interlaced);
Frame SingleColor(int width, int height, int bits, uint8_t color);

}  // namespace writertest
