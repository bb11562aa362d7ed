/*
 * Provides the checks the writer tests run on encoder output. WalkCodeStream replays an LZW code
 * stream's table growth and counts pixels without decoding them. DecodeWithEngine runs the
 * library's own frame decoder on the same data. WrapInFile puts one frame's image data into a
 * minimal file that DecodeWithGiflib can read. Save and ExtensionBytes capture written bytes, and
 * three generators build pixel frames. The helpers share no state, and each call stands alone.
 */
#include "WriterSupport.h"

#include <algorithm>
#include <cstring>

#include "GiflibMemory.h"

namespace writertest {

CodeStreamReport WalkCodeStream(const Bytes& data, uint64_t expectedPixels) {
    CodeStreamReport r;
    // fail stores the message and returns the report as it stands, so the counts reached before
    // the failure come back with the error.
    auto fail = [&](std::string message) {
        r.error = std::move(message);
        return r;
    };
    // Byte 0 is the minimum code size, and only 2 to 8 are accepted.
    if (data.empty()) return fail("no minimum code size");
    const int m = data[0];
    if (m < 2 || m > 8) return fail("minimum code size " + std::to_string(m));

    // The first pass joins the sub-blocks into one code buffer. Each sub-block starts with its
    // length byte, and a zero length ends the data.
    Bytes codes;
    std::vector<int> blocks;
    size_t pos = 1;
    for (;;) {
        if (pos >= data.size()) return fail("no terminator");
        const int n = data[pos++];
        if (n == 0) break;
        if (pos + n > data.size()) return fail("sub-block runs past the end");
        codes.insert(codes.end(), data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n));
        blocks.push_back(n);
        pos += static_cast<size_t>(n);
    }
    // Nothing may follow the zero-length terminator, and every block but the last must be full.
    // For example, sizes 255, 255, 17 pass, while 255, 100, 17 fails at sub-block 1.
    if (pos != data.size()) return fail("bytes after the terminator");
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        if (blocks[i] != 255) return fail("sub-block " + std::to_string(i) + " of " + std::to_string(blocks[i]) + " bytes");

    // This is a decoder's table state. With m = 2, clear is 4, end is 5, codes start 3 bits wide
    // and the first free code is 6. length starts at 1 for every code, which is right for the
    // roots, and each new entry overwrites its slot when defined.
    const int clear = 1 << m, end = clear + 1;
    int width = m + 1, next = clear + 2, prev = -1;
    bool cleared = false;
    std::vector<uint32_t> length(4096, 1);
    uint64_t bitPos = 0;
    const uint64_t bitCount = uint64_t(codes.size()) * 8;
    for (;;) {
        // Codes are read least significant bit first, across byte boundaries. For example, bytes
        // 0x44 0x0A with m = 2 give 4, 0, 1, 5: clear, two pixels, end. The walk stops at bit 12,
        // which leaves four zero padding bits.
        if (bitPos + uint64_t(width) > bitCount) return fail("codes end without the end code");
        int code = 0;
        for (int i = 0; i < width; ++i, ++bitPos)
            code |= ((codes[bitPos / 8] >> (bitPos % 8)) & 1) << i;
        if (code == clear) {
            // A clear resets the width and the next free code. nextAtClear records where the table
            // stood, but only for clears that follow an earlier one.
            if (cleared) r.nextAtClear.push_back(next);
            ++r.clears;
            cleared = true;
            width = m + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end) break;
        if (!cleared) return fail("code before the first clear");
        r.maxCode = std::max(r.maxCode, code);
        // The first code after a clear adds no table entry, because there is no previous string to
        // extend.
        if (prev < 0) {
            if (code > clear) return fail("first code after a clear is not a pixel");
            r.pixels += 1;
            prev = code;
            continue;
        }
        if (code > next) return fail("code " + std::to_string(code) + " not yet defined (next " + std::to_string(next) + ")");
        // Defining an entry at 4095 or beyond is refused, so the walk demands a clear before the
        // table reaches that point.
        if (next > 4094) return fail("string table full without a clear");
        // length[next] is set before length[code] is read. This lets code == next, which the check
        // above allows, count as prev's length plus one.
        length[static_cast<size_t>(next)] = length[static_cast<size_t>(prev)] + 1;
        r.pixels += length[static_cast<size_t>(code)];
        ++next;
        // The width grows when next reaches 2^width, capped at 12 bits. With m = 2, defining 6
        // leaves width 3, but defining 7 makes next 8, so the following code is read with 4 bits.
        if (next == (1 << width) && width < 12) ++width;
        prev = code;
    }
    // The end code must finish in the buffer's last byte, and the unused high bits of that byte
    // must be zero.
    if ((bitPos + 7) / 8 != codes.size()) return fail("bytes after the end code");
    for (uint64_t b = bitPos; b < bitCount; ++b)
        if ((codes[b / 8] >> (b % 8)) & 1) return fail("padding bits after the end code are not zero");
    // The pixel total is checked last, so structural errors are reported ahead of a count
    // mismatch.
    if (r.pixels != expectedPixels)
        return fail("codes give " + std::to_string(r.pixels) + " pixels, not " + std::to_string(expectedPixels));
    return r;
}

// Builds a one-frame image with only the descriptor's size and interlace flag filled, then runs
// the frame's decoder on the raw image data. Warnings are gathered through a handler that captures
// d by reference; the handler is used only while image lives inside this function.
Decoded DecodeWithEngine(const Bytes& imageData, int width, int height, bool interlaced) {
    Decoded d;
    tbx::TGIFImage image;
    image.WarningHandler = [&d](tbx::TPersistent*, int, const std::string& m) { d.warnings.push_back(m); };
    auto* frame = new tbx::TGIFSubImage(&image);
    image.Frames->Add(frame);
    // Descriptor bytes 5–6 and 7–8 hold width and height, little-endian, as in the GIF image
    // descriptor.
    tbx::PutLE16(&frame->Descriptor[5], static_cast<uint16_t>(width));
    tbx::PutLE16(&frame->Descriptor[7], static_cast<uint16_t>(height));
    frame->SetImageFlags(interlaced ? 0x40 : 0);
    tbx::TBytesStream s(imageData.data(), static_cast<int64_t>(imageData.size()));
    frame->DecodeImageData(s);
    if (frame->PixelData) d.pixels.assign(frame->PixelData.get(), frame->PixelData.get() + frame->PixelDataSize);
    // This is true only when the decoder's stream position ends exactly at the end of the data
    // given.
    d.consumedAll = s.Position() == static_cast<int64_t>(imageData.size());
    return d;
}

// A bitsPerPixel below 1 is raised to 1 because the size field stores bits - 1. For example, bits
// 2 gives packed byte 0x81 and 12 zero bytes of table.
Bytes WrapInFile(const Bytes& imageData, int width, int height, int bitsPerPixel, bool interlaced) {
    const int bits = std::max(bitsPerPixel, 1);
    Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
    auto le16 = [&f](int v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    le16(width);
    le16(height);
    f.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));  // global table of 2^bits entries
    f.push_back(0);                                        // background index
    f.push_back(0);                                        // aspect ratio
    f.insert(f.end(), size_t(3) << bits, 0);
    // Next come the image separator and a descriptor at 0,0 of the screen's size with no local
    // table. The encoder's bytes follow unchanged, then the trailer.
    f.push_back(0x2C);
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    f.push_back(interlaced ? 0x40 : 0);
    f.insert(f.end(), imageData.begin(), imageData.end());
    f.push_back(0x3B);
    return f;
}

// Opens the file through the memory reader, reads every image with DGifSlurp, and copies each
// raster of Width × Height bytes. An open failure reports DGifOpen's code, and a read failure
// reports gif->Error. The handle is closed after both a successful and a failed read.
GiflibResult DecodeWithGiflib(const Bytes& file) {
    GiflibResult r;
    GiflibMemorySource src {&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, &GiflibReadFromMemory, &error);
    if (!gif) {
        r.error = GifErrorString(error);
        return r;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        r.error = GifErrorString(gif->Error);
    } else {
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& img = gif->SavedImages[i];
            const size_t n = size_t(img.ImageDesc.Width) * size_t(img.ImageDesc.Height);
            r.images.emplace_back(img.RasterBits, img.RasterBits + n);
        }
    }
    DGifCloseFile(gif, &error);
    return r;
}

Bytes Save(tbx::TGIFImage& image) {
    tbx::TMemoryStream s;
    image.SaveToStream(s);
    return StreamBytes(s);
}

// Each extension is saved to its own stream, so the result keeps extension boundaries and order
// for comparison.
std::vector<Bytes> ExtensionBytes(tbx::TGIFSubImage& frame) {
    std::vector<Bytes> out;
    for (int i = 0; i < frame.Extensions->Count(); ++i) {
        tbx::TMemoryStream s;
        frame.Extensions->Item(i)->SaveToStream(s);
        out.push_back(StreamBytes(s));
    }
    return out;
}

// Every index from 0 to 2^bits - 1 is equally likely, and colorCount is set to 2^bits to match.
Frame RandomPixels(std::mt19937& rng, int width, int height, int bits, bool interlaced) {
    Frame f {width, height, bits, 1 << bits, interlaced, {}};
    std::uniform_int_distribution<int> pixel(0, (1 << bits) - 1);
    f.pixels.resize(size_t(width) * size_t(height));
    for (uint8_t& p : f.pixels) p = static_cast<uint8_t>(pixel(rng));
    return f;
}

// Draws `colors` palette indices, which may repeat, then fills the frame with runs. Per 100 draws,
// 35 give length 1, 20 give 2–4, 30 give 5–300, and 15 give 300 up to maxRun (or exactly 300 when
// maxRun is smaller). Neighbouring runs can pick the same index, so actual runs can be longer.
// colors must be at least 1, because pick's range is built from palette.size() - 1.
Frame RandomRuns(std::mt19937& rng, int width, int height, int bits, int colors, int maxRun, bool interlaced) {
    Frame f {width, height, bits, 1 << bits, interlaced, {}};
    std::uniform_int_distribution<int> pixel(0, (1 << bits) - 1);
    std::vector<uint8_t> palette;
    for (int i = 0; i < colors; ++i) palette.push_back(static_cast<uint8_t>(pixel(rng)));
    std::uniform_int_distribution<size_t> pick(0, palette.size() - 1);
    std::uniform_int_distribution<int> kind(0, 99);
    const size_t total = size_t(width) * size_t(height);
    while (f.pixels.size() < total) {
        const int k = kind(rng);
        int run;
        if (k < 35)
            run = 1;
        else if (k < 55)
            run = std::uniform_int_distribution<int>(2, 4)(rng);
        else if (k < 85)
            run = std::uniform_int_distribution<int>(5, 300)(rng);
        else
            run = std::uniform_int_distribution<int>(300, std::max(300, maxRun))(rng);
        // The last run is cut to what remains, so the frame holds exactly width × height pixels.
        const size_t n = std::min(total - f.pixels.size(), static_cast<size_t>(run));
        f.pixels.insert(f.pixels.end(), n, palette[pick(rng)]);
    }
    return f;
}

// The frame is never interlaced, and every pixel is color.
Frame SingleColor(int width, int height, int bits, uint8_t color) {
    Frame f {width, height, bits, 1 << bits, false, {}};
    f.pixels.assign(size_t(width) * size_t(height), color);
    return f;
}

}  // namespace writertest
