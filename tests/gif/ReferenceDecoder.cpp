/*
 * Decodes GIF image data (the minimum code size byte, then sub-blocks of LZW codes) in two ways
 * whose DecodeResult values the tests compare. ReferenceDecode drives Ref, which reads bytes at
 * pos_, unpacks codes from a small bit buffer refilled one sub-block at a time, expands each code
 * onto a stack and hands out one colour index per call. Both decoders write into pixels prefilled
 * with fill, collect warnings and record where reading stopped. EngineDecode builds a one-frame
 * picture with the same size, interlace flag and fill, and lets the engine decode the same bytes.
 */
#include "gif/ReferenceDecoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"

namespace gifbytes {
namespace {

// The one failure ReferenceDecode catches and turns into DecodeResult::error; any other exception
// leaves it.
struct RefError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Holds the whole decoding state. ReferenceDecode sets m, clear, codeWidth, widthLimit and
// freeCode before the first NextIndex, and reads pos_ afterwards. It keeps references to the data
// and the result, so it must not outlive either.
class Ref {
public:
    Ref(const std::vector<uint8_t>& d, DecodeResult& r) : d_(d), r_(r) {}

    // Returns the next byte as 0..255, or -1 once pos_ has reached the end; pos_ advances only on
    // success.
    int ReadByte() { return pos_ < static_cast<int64_t>(d_.size()) ? d_[static_cast<size_t>(pos_++)] : -1; }

    // Returns the next n-bit code, least significant bit first, or -1 when no more can be had. The
    // first call returns clear without reading, so the table is set up before the first real code.
    int TakeCode(int n) {
        if (clearPending) {
            clearPending = false;
            return clear;
        }
        if (cutOff) return -1;
        // Refills when the code would reach the end of the loaded bits; once the zero-length
        // terminator has been read, no sub-block follows.
        if (bitPos + n >= bitEnd) {
            if (terminatorSeen) {
                if (bitPos >= bitEnd) r_.warnings.push_back("Decoder bit buffer under-run");
                return -1;
            }
            do {
                // The last two loaded bytes move to buf[0..1], so a code that straddles two
                // sub-blocks is still read whole.
                buf[0] = buf[bufferFill - 2];
                buf[1] = buf[bufferFill - 1];
                const int len = ReadByte();
                if (len < 0) return -1;
                int64_t l = len;
                if (l == 0) {
                    terminatorSeen = true;
                } else {
                    const int64_t remain = static_cast<int64_t>(d_.size()) - pos_;
                    // A sub-block longer than the remaining data is cut to what is there, with a
                    // warning.
                    if (remain < l) {
                        r_.warnings.push_back("Premature end of data");
                        l = remain;
                    }
                    for (int64_t i = 0; i < l; ++i) buf[2 + i] = static_cast<uint8_t>(ReadByte());
                }
                bufferFill = static_cast<int>(l) + 2;
                // Example: at the first refill, bitPos 0 and bitEnd 0 give bitPos 16, the first
                // bit after the two carried bytes, and a 5-byte block makes bitEnd (5 + 2) * 8 =
                // 56.
                bitPos = bitPos - bitEnd + 16;
                bitEnd = bufferFill * 8;
            } while (bitPos + n > bitEnd && !terminatorSeen);
            if (bitPos + n > bitEnd) {
                r_.warnings.push_back("Decoder bit buffer under-run");
                return -1;
            }
        }
        int code = 0;
        for (int i = 0; i < n; ++i) {
            const int bit = bitPos + i;
            code |= ((buf[bit / 8] >> (bit % 8)) & 1) << i;
        }
        bitPos += n;
        return code;
    }

    // Reads past the remaining sub-blocks up to the zero-length terminator or the end of data.
    void SkipChain() {
        for (;;) {
            const int len = ReadByte();
            if (len <= 0) break;
            pos_ += len;
        }
        terminatorSeen = true;
    }

    // Caps the pending stack at 8192 entries. On overflow it empties the stack and sets cutOff,
    // after which TakeCode returns -1 for good and decoding stops.
    bool Push(int v) {
        if (stack.size() >= 8192) {
            cutOff = true;
            stack.clear();
            return false;
        }
        stack.push_back(v);
        return true;
    }

    // Reads one code and returns the first index of its string, leaving the rest on stack for
    // NextIndex; -1 means the codes ran out or were cut off, -2 means the end code. Strings are
    // pushed last index first, so the top of the stack is the string's first index.
    int ExpandCode() {
        int code = TakeCode(codeWidth);
        if (code < 0) return code;
        // A clear code resets the table to the single-index roots, restores the starting width and
        // skips any further clears. The first code after it is returned as it stands and becomes
        // priorCode with no new entry.
        if (code == clear) {
            for (int s = 0; s < 4096; ++s) {
                suffixOf[s] = s < clear ? s : 0;
                prefixOf[s] = 0;
            }
            codeWidth = m + 1;
            widthLimit = 2 * clear;
            freeCode = clear + 2;
            stack.clear();
            do {
                stringHead = priorCode = TakeCode(codeWidth);
            } while (priorCode == clear);
            if (priorCode == clear + 1) {
                if (!terminatorSeen) SkipChain();
                return -2;
            }
            return priorCode;
        }
        if (code == clear + 1) {
            if (!terminatorSeen) SkipChain();
            return -2;
        }
        const int incoming = code;
        // A code not yet in the table stands for priorCode's string followed by that string's
        // first index, stringHead. Pushing stringHead first puts it last in the output.
        if (code >= freeCode) {
            if (!Push(stringHead)) return -1;
            code = priorCode;
        }
        // Walks the prefix chain down to a root below clear, pushing each suffix.
        while (code >= clear) {
            if (!Push(suffixOf[code])) return -1;
            if (prefixOf[code] == code) throw RefError("Circular decoder table entry");
            code = prefixOf[code];
        }
        stringHead = suffixOf[code];
        if (!Push(stringHead)) return -1;
        // The new entry is priorCode's string plus the first index of this one; the table stops
        // growing at 4096 entries.
        if (freeCode <= 4095) {
            prefixOf[freeCode] = priorCode;
            suffixOf[freeCode] = stringHead;
            ++freeCode;
            // Example: with m 8 the width goes 9, 10, 11, 12 as freeCode reaches 512, 1024 and
            // 2048. The limit then stands at 4096 and no longer changes.
            if (freeCode >= widthLimit && widthLimit <= 4095) {
                widthLimit *= 2;
                ++codeWidth;
            }
        }
        priorCode = incoming;
        const int v = stack.back();
        stack.pop_back();
        return v;
    }

    int NextIndex() {
        // Indices left from the last expanded string are handed out before another code is read.
        if (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            return v;
        }
        return ExpandCode();
    }

    const std::vector<uint8_t>& d_;
    DecodeResult& r_;
    int64_t pos_ = 0;
    // Two carried bytes plus at most 255 bytes of one sub-block.
    uint8_t buf[260] = {};
    int bufferFill = 2, bitPos = 0, bitEnd = 0;
    bool terminatorSeen = false, clearPending = true, cutOff = false;
    int m = 0, clear = 0, codeWidth = 0, widthLimit = 0, freeCode = 0, priorCode = 0, stringHead = 0;
    int prefixOf[4096] = {}, suffixOf[4096] = {};
    std::vector<int> stack;
};

}  // namespace

DecodeResult ReferenceDecode(const std::vector<uint8_t>& data, int width, int height, bool interlaced, int fill) {
    DecodeResult r;
    r.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), static_cast<uint8_t>(fill));
    Ref d(data, r);
    const int first = d.ReadByte();
    // Empty data leaves every pixel at fill and endPosition 0.
    if (first < 0) {
        r.endPosition = d.pos_;
        return r;
    }
    // A minimum code size above 8 is read as 8. Example: m 2 gives clear 4, end code 5, 3-bit
    // codes and the first new entry at 6.
    d.m = std::min(first, 8);
    d.clear = 1 << d.m;
    d.codeWidth = d.m + 1;
    d.widthLimit = 2 * d.clear;
    d.freeCode = d.clear + 2;
    try {
        try {
            if (!interlaced) {
                for (size_t i = 0; i < r.pixels.size(); ++i) {
                    const int v = d.NextIndex();
                    if (v < 0) break;
                    r.pixels[i] = static_cast<uint8_t>(v);
                }
            } else {
                // Interlaced rows come in four passes: every 8th row from 0, every 8th from 4,
                // every 4th from 2, every 2nd from 1. The while loop steps past passes with no
                // rows; for a 2-row frame, rows 8, 4 and 2 are skipped, leaving rows 0 and 1.
                int row = 0, pass = 0, step = 8;
                bool stop = false;
                for (int n = 0; n < height && !stop; ++n) {
                    for (int x = 0; x < width; ++x) {
                        const int v = d.NextIndex();
                        if (v < 0) {
                            stop = true;
                            break;
                        }
                        r.pixels[static_cast<size_t>(row) * width + x] = static_cast<uint8_t>(v);
                    }
                    if (stop) break;
                    row += step;
                    while (row >= height) {
                        if (pass > 0) step /= 2;
                        ++pass;
                        row = step / 2;
                    }
                }
            }
        } catch (...) {
            // On a RefError as on a normal end, one more index is asked for before the exception
            // is rethrown. With the stack empty this reads the next code and, if it is the end
            // code, skips the rest of the chain before endPosition is taken.
            d.NextIndex();
            throw;
        }
        d.NextIndex();
    } catch (const RefError& e) {
        r.error = e.what();
    }
    r.endPosition = d.pos_;
    return r;
}

DecodeResult EngineDecode(const std::vector<uint8_t>& data, int width, int height, bool interlaced, int fill) {
    DecodeResult r;
    tbx::TGIFImage image;
    // Warnings reach r through the picture's handler, which captures r by reference.
    image.WarningHandler = [&](tbx::TPersistent*, int, const std::string& m) { r.warnings.push_back(m); };
    auto* frame = new tbx::TGIFSubImage(&image);
    image.Frames->Add(frame);
    // Width and height go little-endian into descriptor bytes 5 and 7; 0x40 in byte 9 is the
    // interlace flag.
    tbx::PutLE16(&frame->Descriptor[5], static_cast<uint16_t>(width));
    tbx::PutLE16(&frame->Descriptor[7], static_cast<uint16_t>(height));
    frame->Descriptor[9] = interlaced ? 0x40 : 0;
    // fill becomes the frame's transparent index through a graphic control extension; with fill 0,
    // no extension is added.
    if (fill != 0) {
        auto* gc = new tbx::TGIFGraphicControlExtension(frame);
        frame->Extensions->Add(gc);
        gc->ControlBlock[4] = static_cast<uint8_t>(fill);
        gc->SetTransparentColorFlag(true);
    }
    tbx::TBytesStream s(data.data(), static_cast<int64_t>(data.size()));
    try {
        frame->DecodeImageData(s);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    // The frame's pixel data and the stream position are returned whether or not decoding threw.
    r.pixels.assign(frame->PixelData.get(), frame->PixelData.get() + frame->PixelDataSize);
    r.endPosition = s.Position();
    return r;
}

}  // namespace gifbytes
