#pragma once
// Builds GIF bytes for tests: blocks, sub-blocks and LZW codes, so that each fixture can say
// byte by byte what it holds.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace gifbytes {

using Bytes = std::vector<uint8_t>;

// Packs codes least significant bit first, each as wide as a decoder expects it at that point
// (widening as the decoder's table grows, back to minCodeSize + 1 after a clear code).
Bytes PackCodes(int minCodeSize, const std::vector<int>& codes, int* bitCount = nullptr);
// Data sub-blocks of at most chunk bytes, then the zero terminator (unless terminate is false).
Bytes SubBlocks(const Bytes& data, int chunk = 255, bool terminate = true);
// Minimum code size byte, packed codes in sub-blocks, terminator.
Bytes ImageData(int minCodeSize, const std::vector<int>& codes, int chunk = 255);
// Codes for pixels without any compression: clear, one code per pixel, end code.
std::vector<int> LiteralCodes(int minCodeSize, const Bytes& pixels);

struct Builder {
    Bytes b;
    Builder& Raw(std::initializer_list<int> bytes);
    Builder& Raw(const Bytes& bytes);
    Builder& Str(const std::string& s);
    Builder& U16(int v);
    Builder& Header(const char* signature = "GIF89a") { return Str(signature); }
    // Logical screen: width, height, flags, background index, aspect ratio.
    Builder& Screen(int width, int height, int flags = 0, int background = 0, int aspect = 0);
    // A colour table of n entries: entry i is (i, 2i, 3i) modulo 256.
    Builder& Table(int n);
    Builder& GraphicControl(int flags, int delay, int transparentIndex);
    Builder& Comment(const std::vector<std::string>& subBlocks);
    Builder& Loop(int count, const char* ident = "NETSCAPE2.0");
    // Image descriptor and image data (caller gives the data, e.g. from ImageData).
    Builder& Image(int left, int top, int width, int height, int flags, const Bytes& data);
    // A w x h frame of literal-coded pixels with a 2-colour-or-more global table expected.
    Builder& SimpleImage(int width, int height, const Bytes& pixels, int minCodeSize = 2, int flags = 0);
    Builder& Trailer() { return Raw({0x3B}); }
};

// A complete small GIF: header, screen with a 4-colour global table, n frames of w x h.
Bytes TinyGif(int frames, int width = 1, int height = 1);

}  // namespace gifbytes
