// Every file of the public GIF suites: loads or fails cleanly, decodes the same on both decoder
// paths, and agrees with giflib on whether it can be read, on every image's place and pixels, on
// the graphic control data and on the loop count, except for the files named as intended
// differences. Every prefix of the files yields frames that hold the full file's pixels up to
// where the data stopped.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "GiflibMemory.h"
#include "gif/LZWDecoder.h"
#include "gif/TestSupport.h"

using namespace tbx;
using namespace gifbytes;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> SuiteFiles() {
    std::vector<fs::path> files;
    const fs::path root = TestDataDir();
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".gif" || ext == ".ico")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Outcome {
    std::string error;
    std::vector<std::string> warnings;
    std::vector<Bytes> pixels;
    int frames = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome LoadAll(const Bytes& bytes) {
    Recorder r;
    Outcome o;
    o.error = Load(r, bytes);
    o.warnings = r.warnings;
    o.frames = r.image.Frames->Count();
    for (int i = 0; i < o.frames; ++i) {
        const TGIFSubImage* f = r.image.Frames->Item(i);
        o.pixels.emplace_back(f->PixelData.get(), f->PixelData.get() + f->PixelDataSize);
    }
    return o;
}

Outcome LoadAllReferencePath(const Bytes& bytes) {
    lzw::ForceReferencePath = true;
    Outcome o = LoadAll(bytes);
    lzw::ForceReferencePath = false;
    return o;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : "; ") + item;
    return out;
}

// giflib's graphic control data of image i, in its own terms; GIF_ERROR when it finds none.
struct Control {
    bool present = false;
    int delay = 0, disposal = 0, transparent = NO_TRANSPARENT_COLOR;
    bool operator==(const Control&) const = default;
};

std::string Describe(const Control& c) {
    if (!c.present) return "none";
    return "delay " + std::to_string(c.delay) + " disposal " + std::to_string(c.disposal) + " transparent " +
           std::to_string(c.transparent);
}

// The loop count of the first looping application block, with giflib's block list: the
// application block holds the identifier, the data sub-blocks follow it as continuation blocks.
int GiflibLoopCount(const GifFileType* gif) {
    std::vector<const ExtensionBlock*> blocks;
    for (int i = 0; i < gif->ImageCount; ++i)
        for (int e = 0; e < gif->SavedImages[i].ExtensionBlockCount; ++e) blocks.push_back(&gif->SavedImages[i].ExtensionBlocks[e]);
    for (int e = 0; e < gif->ExtensionBlockCount; ++e) blocks.push_back(&gif->ExtensionBlocks[e]);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const ExtensionBlock* b = blocks[i];
        if (b->Function != APPLICATION_EXT_FUNC_CODE || b->ByteCount != 11) continue;
        const std::string ident(reinterpret_cast<const char*>(b->Bytes), 11);
        if (ident != "NETSCAPE2.0" && ident != "ANIMEXTS1.0") continue;
        int loop = 0;  // present without a loop sub-block: our model holds 0 then
        for (size_t k = i + 1; k < blocks.size() && blocks[k]->Function == CONTINUE_EXT_FUNC_CODE; ++k)
            if (blocks[k]->ByteCount >= 3 && (blocks[k]->Bytes[0] & 7) == 1) loop = blocks[k]->Bytes[1] | blocks[k]->Bytes[2] << 8;
        return loop;
    }
    return -1;
}

// Where our reader and giflib disagree on a file: whether it can be read, the images (position,
// size, pixels), each image's graphic control data and the loop count. Empty when they agree;
// also when both refuse the file.
std::vector<std::string> DifferencesFromGiflib(const Bytes& bytes) {
    std::vector<std::string> diffs;
    Recorder r;
    const std::string ours = Load(r, bytes);
    GiflibMemorySource source {&bytes};
    GifFileType* gif = GiflibOpenMemory(source);
    const bool theirs = gif && DGifSlurp(gif) == GIF_OK;
    if (!ours.empty() || !theirs) {
        if (!ours.empty() && theirs) diffs.push_back("we refuse it (" + ours + "), giflib reads it");
        if (ours.empty() && !theirs) {
            const char* why = gif ? GifErrorString(gif->Error) : "its header";
            diffs.push_back(std::string("giflib refuses it") + (why ? std::string(" (") + why + ")" : "") + ", we read it");
        }
        if (gif) {
            int err = 0;
            DGifCloseFile(gif, &err);
        }
        return diffs;
    }
    std::vector<const TGIFSubImage*> images;
    for (int i = 0; i < r.image.Frames->Count(); ++i)
        if (r.image.Frames->Item(i)->PixelDataSize > 0) images.push_back(r.image.Frames->Item(i));
    std::vector<int> theirImages;
    for (int i = 0; i < gif->ImageCount; ++i)
        if (gif->SavedImages[i].ImageDesc.Width > 0 && gif->SavedImages[i].ImageDesc.Height > 0) theirImages.push_back(i);
    if (images.size() != theirImages.size())
        diffs.push_back(std::to_string(images.size()) + " images, giflib " + std::to_string(theirImages.size()));
    for (size_t i = 0; i < std::min(images.size(), theirImages.size()); ++i) {
        const std::string at = "image " + std::to_string(i) + ": ";
        const TGIFSubImage& f = *images[i];
        const SavedImage& s = gif->SavedImages[theirImages[i]];
        const GifImageDesc& d = s.ImageDesc;
        if (f.FrameLeft() != d.Left || f.FrameTop() != d.Top || f.FrameWidth() != d.Width || f.FrameHeight() != d.Height) {
            diffs.push_back(at + "placed differently");
            continue;
        }
        if (!std::equal(f.PixelData.get(), f.PixelData.get() + f.PixelDataSize, s.RasterBits)) diffs.push_back(at + "pixels");
        Control mine, theirControl;
        if (const TGIFGraphicControlExtension* gc = f.GraphicControl) {
            mine = {true, gc->DelayTime(), gc->DisposalMethod(), f.HasTransparency ? gc->TransparentColorIndex() : NO_TRANSPARENT_COLOR};
        }
        GraphicsControlBlock gcb;
        if (DGifSavedExtensionToGCB(gif, theirImages[i], &gcb) == GIF_OK)
            theirControl = {true, gcb.DelayTime, gcb.DisposalMode, gcb.TransparentColor};
        if (!(mine == theirControl)) diffs.push_back(at + "graphic control " + Describe(mine) + ", giflib " + Describe(theirControl));
    }
    int loop = -1;
    for (int i = 0; i < r.image.Frames->Count() && loop < 0; ++i) {
        const TGIFExtensionList& list = *r.image.Frames->Item(i)->Extensions;
        for (int e = 0; e < list.Count() && loop < 0; ++e)
            if (const auto* ns = dynamic_cast<const TGIFAppExtNSLoop*>(list.Item(e))) loop = ns->LoopCount;
    }
    if (loop != GiflibLoopCount(gif))
        diffs.push_back("loop count " + std::to_string(loop) + ", giflib " + std::to_string(GiflibLoopCount(gif)));
    int err = 0;
    DGifCloseFile(gif, &err);
    return diffs;
}

// Files on which our reader and giflib are meant to differ, and why. Any other difference fails.
const std::map<std::string, const char*> kIntendedDifferences = {
    // Image data that end early leave the fill index in the rest of the frame; giflib refuses.
    {"image-rs-gif/crashtest/issue-96-small-codesize-2.gif", "image data cut short, read leniently"},
    {"wuffs/artificial-gif/pixel-data-none.gif", "no image data, read leniently"},
    {"wuffs/artificial-gif/pixel-data-not-enough.gif", "image data end early, read leniently"},
    {"wuffs/hippopotamus.interlaced.truncated.gif", "file cut inside the image data, read leniently"},
    // A frame of width or height 0 takes the logical screen's size; giflib refuses it.
    {"image-rs-gif/crashtest/issue-96-small-codesize.gif", "0 x 0 frame takes the screen's size"},
    {"wuffs/artificial-gif/zero-width-frame.gif", "0 x 0 frame takes the screen's size"},
    // A file without any image is an empty picture; giflib asks for at least one image.
    {"wuffs/artificial-gif/no-frames.gif", "no image at all"},
};

}  // namespace

TEST(Conformance, FrameCountsOfTheSuites) {
    ASSERT_TRUE(fs::exists(TestDataDir())) << "no test data in " << TestDataDir();
    // Frames are image descriptors plus runs of extensions that no image follows.
    const std::map<std::string, int> expected = {
        {"giflib/pic/fire.gif", 34},           {"giflib/pic/welcome2.gif", 7},
        {"wuffs/muybridge.gif", 15},           {"wuffs/gifplayer-muybridge.gif", 380},
        {"wuffs/animated-red-blue.gif", 4},    {"wuffs/artificial-gif/multiple-loop-counts.gif", 5},
        {"wuffs/artificial-gif/no-frames.gif", 0}, {"image-rs-gif/samples/sample_big.gif", 259},
        {"image-rs-gif/samples/moon_impact.gif", 14}, {"peterdn-gif-test-suite/gifs/animated_loop.gif", 4},
        {"generated/disposal-5.gif", 3},       {"wuffs/harvesters.gif", 1},
    };
    for (const auto& [name, frames] : expected) {
        Recorder r;
        EXPECT_EQ(Load(r, ReadFile(fs::path(TestDataDir()) / name)), "") << name;
        EXPECT_EQ(r.image.Frames->Count(), frames) << name;
    }
}

TEST(Conformance, EveryFileAgainstGiflibAndBothDecoderPaths) {
    const auto files = SuiteFiles();
    ASSERT_FALSE(files.empty()) << "no test data in " << TestDataDir();
    std::set<std::string> unlisted;
    for (const auto& [name, why] : kIntendedDifferences) unlisted.insert(name);
    int compared = 0;
    for (const auto& path : files) {
        const std::string name = fs::relative(path, TestDataDir()).string();
        SCOPED_TRACE(name);
        const Bytes bytes = ReadFile(path);
        EXPECT_EQ(LoadAll(bytes), LoadAllReferencePath(bytes)) << "decoder paths differ";

        const std::vector<std::string> differences = DifferencesFromGiflib(bytes);
        const auto listed = kIntendedDifferences.find(name);
        if (listed == kIntendedDifferences.end()) {
            EXPECT_TRUE(differences.empty()) << "differs from giflib: " << Joined(differences);
            ++compared;
        } else {
            unlisted.erase(name);
            EXPECT_FALSE(differences.empty()) << "listed as differing (" << listed->second
                                              << "), but now agrees with giflib: take it off the list";
        }
    }
    EXPECT_TRUE(unlisted.empty()) << "listed but not in the suites: " << *unlisted.begin();
    std::printf("[          ] %d files agree with giflib, %zu differ as listed\n", compared, kIntendedDifferences.size());
}

namespace {

// ---- the truncation sweep's oracle ----

// One image of a file as the format lays it out, found by walking the blocks: its descriptor
// (without the separator) and where its image data start.
struct ImageLayout {
    Bytes descriptor;  // left, top, width, height, flags: 9 bytes
    size_t data = 0;   // offset of the minimum code size byte
    size_t end = 0;    // offset just after the terminator
    int64_t placed = 0;  // pixels the decoder places from the whole of the data
};

// The images of a well-formed block structure; false when the walk meets anything else
// (then the reader's leniency decides, and the sweep only checks the weaker rule).
bool WalkBlocks(const Bytes& b, std::vector<ImageLayout>& images) {
    auto skipSubBlocks = [&](size_t& p) {
        while (p < b.size() && b[p] != 0) p += 1 + b[p];
        ++p;
    };
    if (b.size() < 13) return false;
    size_t p = 13;
    if (b[10] & 0x80) p += size_t(3) << ((b[10] & 7) + 1);
    while (p < b.size()) {
        if (b[p] == 0x3B) return true;
        if (b[p] == 0) {
            ++p;
        } else if (b[p] == 0x21) {
            p += 2;
            skipSubBlocks(p);
        } else if (b[p] == 0x2C) {
            if (p + 10 > b.size()) return false;
            ImageLayout image {Bytes(b.begin() + static_cast<long>(p) + 1, b.begin() + static_cast<long>(p) + 10), 0};
            const uint8_t flags = b[p + 9];
            p += 10;
            if (flags & 0x80) p += size_t(3) << ((flags & 7) + 1);
            image.data = p;
            ++p;
            skipSubBlocks(p);
            image.end = p;
            images.push_back(std::move(image));
        } else {
            return false;
        }
    }
    return true;
}

// How many pixels of an image the decoder has placed when the file is cut after `cut` bytes, or
// -1 when the image data are not sound LZW. Pixels come in code order, each code giving its
// whole string. The decoder holds one sub-block at a time and refills before taking a code that
// reaches or passes the end of what it holds; a refill reads the next length byte and as much
// of that sub-block as arrived. So a code whose last bit is the last bit that arrived is taken
// when its own refill brought that sub-block in, or when a further length byte arrived, but not
// when an earlier code brought the sub-block in and nothing followed it.
int64_t PixelsPlacedBefore(const Bytes& b, size_t data, size_t cut, uint64_t pixelCount) {
    if (cut <= data) return 0;
    if (b[data] > 8) return -1;
    Bytes bits;                     // the data bytes that arrived, sub-blocks joined
    std::vector<uint64_t> blockEnds;  // where each sub-block that arrived ends, in bits
    bool lengthByteAfter = false;   // a length byte (or the terminator) arrived behind them
    for (size_t p = data + 1; p < cut;) {
        const size_t n = b[p];
        if (n == 0 || p + 1 == cut) {
            lengthByteAfter = true;
            break;
        }
        const size_t end = std::min(p + 1 + n, cut);
        bits.insert(bits.end(), b.begin() + static_cast<long>(p) + 1, b.begin() + static_cast<long>(end));
        blockEnds.push_back(uint64_t(bits.size()) * 8);
        p += 1 + n;
    }

    const int m = b[data];
    const int clear = 1 << m, end = clear + 1;
    int width = m + 1, limit = 2 * clear, next = clear + 2, prior = -1;
    std::vector<uint32_t> length(4096, 1);
    uint64_t pos = 0, held = 0, placed = 0;
    size_t blocksRead = 0;
    for (;;) {
        if (placed >= pixelCount) return static_cast<int64_t>(pixelCount);
        const uint64_t codeEnd = pos + width;
        if (codeEnd >= held) {
            do {
                if (blocksRead < blockEnds.size())
                    held = blockEnds[blocksRead++];
                else if (lengthByteAfter)
                    lengthByteAfter = false;  // read, but it brings no bits
                else
                    return static_cast<int64_t>(placed);
            } while (codeEnd > held);
        }
        int code = 0;
        for (int i = 0; i < width; ++i) code |= ((bits[(pos + i) / 8] >> ((pos + i) % 8)) & 1) << i;
        pos = codeEnd;
        if (code == clear) {
            width = m + 1, limit = 2 * clear, next = clear + 2, prior = -1;
            continue;
        }
        if (code == end) return static_cast<int64_t>(placed);
        if (prior < 0) {  // the first code after a clear is a colour index
            if (code > clear) return -1;
            prior = code;
            ++placed;
            continue;
        }
        if (code > next || (code == next && next > 4095)) return -1;
        const uint32_t string = code == next ? length[prior] + 1 : code < clear ? 1 : length[code];
        if (next <= 4095) {
            length[next++] = length[prior] + 1;
            if (next >= limit && limit <= 4095) limit *= 2, ++width;
        }
        prior = code;
        placed += string;
    }
}

// The positions of a frame's pixels in the order the decoder places them: rows top down, or
// for an interlaced frame the rows of the four passes of the format.
std::vector<uint32_t> PlacementOrder(int width, int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int r = 0; r < height; ++r) rows.push_back(r);
    } else {
        const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int r = starts[pass]; r < height; r += steps[pass]) rows.push_back(r);
    }
    std::vector<uint32_t> order;
    for (int r : rows)
        for (int x = 0; x < width; ++x) order.push_back(static_cast<uint32_t>(r * width + x));
    return order;
}

struct SweepFile {
    Recorder full;
    bool strict = false;  // image data offsets known: the number of pixels placed is checked exactly
    std::vector<ImageLayout> layout;
    std::vector<std::vector<uint32_t>> order;  // per frame
};

// The frames a prefix yields against the full file's: each frame that holds pixels has the full
// frame's descriptor, the full frame's pixels in placement order up to where its data stopped,
// and the fill index after that. "" when all is well.
std::string CheckPrefixFrames(const SweepFile& f, const Bytes& bytes, size_t cut, const TGIFImage& prefix) {
    const TGIFImageList& full = *f.full.image.Frames;
    if (prefix.Frames->Count() > full.Count()) return "more frames than the full file";
    size_t image = 0;
    for (int i = 0; i < prefix.Frames->Count(); ++i) {
        const TGIFSubImage& got = *prefix.Frames->Item(i);
        const TGIFSubImage& want = *full.Item(i);
        if (got.IsEmpty()) continue;
        const std::string at = "frame " + std::to_string(i) + ": ";
        if (got.Descriptor != want.Descriptor || got.PixelDataSize != want.PixelDataSize) return at + "descriptor";
        const uint8_t fill = want.HasTransparency && want.GraphicControl ? want.GraphicControl->TransparentColorIndex() : 0;
        const std::vector<uint32_t>& order = f.order[static_cast<size_t>(i)];
        int64_t placed = -1;
        if (f.strict) {
            const ImageLayout& layout = f.layout[image++];
            placed = cut >= layout.end ? layout.placed : PixelsPlacedBefore(bytes, layout.data, cut, order.size());
        }
        if (placed < 0) {  // not sound LZW: only the shape of the rule
            placed = 0;
            while (placed < static_cast<int64_t>(order.size()) && got.PixelData[order[placed]] == want.PixelData[order[placed]]) ++placed;
        }
        if (placed == static_cast<int64_t>(order.size())) {
            if (std::memcmp(got.PixelData.get(), want.PixelData.get(), order.size()) != 0) return at + "pixels of the whole frame";
            continue;
        }
        for (size_t k = 0; k < order.size(); ++k) {
            const uint8_t expected = static_cast<int64_t>(k) < placed ? want.PixelData[order[k]] : fill;
            if (got.PixelData[order[k]] != expected)
                return at + std::to_string(placed) + " pixels placed, but pixel " + std::to_string(k) + " in placement order is " +
                       std::to_string(got.PixelData[order[k]]) + ", not " + std::to_string(expected);
        }
    }
    return "";
}

}  // namespace

// Every prefix of a small file, and a spread of prefixes of a large one, loads or fails with an
// exception and rewinds; every frame it yields matches the full file's up to where the data
// stopped, and holds the fill index after that. The sanitizer builds turn any stray access into
// a failure.
TEST(Conformance, TruncationSweep) {
    const auto files = SuiteFiles();
    ASSERT_FALSE(files.empty()) << "no test data in " << TestDataDir();
    size_t prefixes = 0, strictFiles = 0, checkedFiles = 0;
    for (const auto& path : files) {
        const Bytes bytes = ReadFile(path);
        SweepFile f;
        const bool fullLoads = Load(f.full, bytes).empty();
        if (fullLoads) {
            ++checkedFiles;
            const TGIFImageList& frames = *f.full.image.Frames;
            for (int i = 0; i < frames.Count(); ++i) {
                const TGIFSubImage& frame = *frames.Item(i);
                f.order.push_back(frame.IsEmpty() ? std::vector<uint32_t>()
                                                  : PlacementOrder(frame.FrameWidth(), frame.FrameHeight(), frame.IsInterlaced()));
            }
            // The walk must find exactly the images the reader found, with the same descriptors.
            f.strict = WalkBlocks(bytes, f.layout);
            size_t image = 0;
            for (int i = 0; i < frames.Count() && f.strict; ++i) {
                const TGIFSubImage& frame = *frames.Item(i);
                if (frame.IsEmpty()) continue;
                f.strict = image < f.layout.size() &&
                           std::equal(frame.Descriptor.begin() + 1, frame.Descriptor.end(), f.layout[image].descriptor.begin());
                if (f.strict) f.layout[image].placed = PixelsPlacedBefore(bytes, f.layout[image].data, bytes.size(), frame.PixelDataSize);
                ++image;
            }
            f.strict = f.strict && image == f.layout.size();
            strictFiles += f.strict;
        }
        std::vector<size_t> cuts;
        const size_t n = bytes.size();
        if (n <= 6000) {
            for (size_t k = 0; k < n; ++k) cuts.push_back(k);
        } else {
            for (size_t k = 0; k < 1500; ++k) cuts.push_back(k);
            for (size_t k = n - 200; k < n; ++k) cuts.push_back(k);
            const size_t step = std::max<size_t>(1, n / 150);
            for (size_t k = 1500; k < n - 200; k += step) cuts.push_back(k + (k * 7919) % step);
        }
        for (size_t cut : cuts) {
            Recorder r;
            const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            int64_t end = -1;
            const std::string error = Load(r, prefix, &end);
            if (!error.empty()) {
                ASSERT_TRUE(error.rfind("GIFException", 0) == 0 || error.rfind("EAbstractError", 0) == 0)
                    << path << " cut at " << cut << ": " << error;
                ASSERT_EQ(end, 0);
            }
            if (fullLoads) {
                const std::string wrong = CheckPrefixFrames(f, bytes, cut, r.image);
                ASSERT_EQ(wrong, "") << path << " cut at " << cut;
            }
            ++prefixes;
        }
    }
    EXPECT_GT(prefixes, 50000u);
    std::printf("[          ] %zu prefixes; frames of %zu files checked, %zu of them with the exact pixel count\n", prefixes,
                checkedFiles, strictFiles);
}
