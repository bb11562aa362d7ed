// Long animations with frames on demand: files of 900 frames of 640 x 480 and of 600 full frames
// of 1920 x 1080, made here (tests/gif/LongAnimation.h), are counted as animated, load, draw their
// first frame, step to their last and back, and read back the same indices after the writer
// wrote them; a sample of their frames equals giflib's reading of the same bytes; playing and
// stepping through the larger one in a process of its own stays within the frame cache's and the
// stepper's budgets and the file's bytes.

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "GiflibMemory.h"
#include "gif/GIFCounter.h"
#include "gif/GIFLimits.h"
#include "gif/LongAnimation.h"
#include "gif/TestSupport.h"
#include "gif/display/GIFComposer.h"
#include "gif/display/GIFStepper.h"

using namespace tbx;
namespace fs = std::filesystem;

namespace {

struct LongCase {
    int width, height, frames;
};
const LongCase kCases[] = {{640, 480, 900}, {1920, 1080, 600}};

fs::path WriteTemp(const std::string& name, const longgif::Bytes& bytes) {
    const fs::path p = fs::temp_directory_path() / ("tobrenix-long-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::vector<int> Sample(int frames) { return {0, 1, 2, 7, frames / 3, frames / 2, frames - 2, frames - 1}; }

// giflib's indices of the sampled frames, read frame by frame (the others' data skipped undecoded).
std::map<int, longgif::Bytes> GiflibFrames(const longgif::Bytes& bytes, const std::set<int>& wanted) {
    std::map<int, longgif::Bytes> out;
    const std::vector<uint8_t> held(bytes.begin(), bytes.end());
    GiflibMemorySource src {&held};
    GifFileType* gif = GiflibOpenMemory(src);
    if (!gif) return out;
    GifRecordType type;
    int index = 0;
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
            while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
        const int w = gif->Image.Width, h = gif->Image.Height;
        if (wanted.count(index)) {
            longgif::Bytes px(size_t(w) * size_t(h));
            for (int y = 0; y < h; ++y)
                if (DGifGetLine(gif, px.data() + size_t(y) * size_t(w), w) != GIF_OK) break;
            out[index] = std::move(px);
        } else {
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) break;
            while (block && DGifGetCodeNext(gif, &block) == GIF_OK) {
            }
        }
        ++index;
    }
    int error = 0;
    DGifCloseFile(gif, &error);
    return out;
}

uint32_t ColourOf(uint8_t index) { return 0xFF000000u | uint32_t(index) << 16 | uint32_t(255 - index) << 8 | uint8_t(index * 7); }

// Whether the surface shows frame k's pattern, on a grid of points.
bool Shows(const TBitmap& surface, int pattern) {
    for (int y = 0; y < surface.Height(); y += 37)
        for (int x = 0; x < surface.Width(); x += 41)
            if (surface.Row32(y)[x] != ColourOf(longgif::IndexAt(pattern, x, y))) return false;
    return true;
}

}  // namespace

TEST(LongAnimation, CountsLoadsDrawsStepsAndWritesBack) {
    for (const LongCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.frames));
        const longgif::Bytes bytes = longgif::Make(c.width, c.height, c.frames);
        const fs::path path = WriteTemp("long.gif", bytes);

        TGIFImage counted;
        LoadFramesOnlyFromPath(counted, path.string());
        EXPECT_EQ(counted.Frames->Count(), c.frames);

        TGIFImage image;
        image.LoadFromPath(path.string());
        fs::remove(path);
        ASSERT_EQ(image.Frames->Count(), c.frames);
        // More indices than the frame cache holds: the frames are on demand.
        EXPECT_TRUE(image.Frames->Item(c.frames - 1)->PixelData.OnDemand());

        // giflib's indices, and the same frame decoded again after the cache let it go.
        const std::vector<int> sample = Sample(c.frames);
        const auto theirs = GiflibFrames(bytes, std::set<int>(sample.begin(), sample.end()));
        ASSERT_EQ(theirs.size(), std::set<int>(sample.begin(), sample.end()).size());
        for (const int i : sample) {
            const TGIFSubImage& f = *image.Frames->Item(i);
            ASSERT_EQ(f.PixelDataSize, theirs.at(i).size()) << i;
            EXPECT_EQ(std::memcmp(f.PixelData.get(), theirs.at(i).data(), f.PixelDataSize), 0) << "frame " << i;
        }
        for (const int i : sample)
            EXPECT_EQ(std::memcmp(image.Frames->Item(i)->PixelData.Hold().get(), theirs.at(i).data(), theirs.at(i).size()), 0)
                << "frame " << i << " again";

        // The first frame drawn, the last one stepped to, and back.
        TBitmap surface(image.PictureWidth(), image.PictureHeight(), TPixelFormat::pf32bit);
        const uint16_t options = static_cast<uint16_t>((DefaultPaintOptions | PaintAnimate) & ~(PaintThreaded | PaintRepeat));
        TGIFFrameStepper stepper(image, surface.Canvas(), surface.Canvas().ClipRect(), options, ResolveBackground(image, clNone));
        stepper.Show(0);
        EXPECT_TRUE(Shows(surface, longgif::PatternOf(0)));
        stepper.Show(c.frames - 1);
        EXPECT_TRUE(Shows(surface, longgif::PatternOf(c.frames - 1)));
        stepper.Show(c.frames - 2);
        EXPECT_TRUE(Shows(surface, longgif::PatternOf(c.frames - 2)));
        stepper.Show(0);
        EXPECT_TRUE(Shows(surface, longgif::PatternOf(0)));

        // Written and read back: the same indices.
        TMemoryStream written;
        image.SaveToStream(written);
        written.SetPosition(0);
        TGIFImage back;
        back.LoadFromStream(written);
        ASSERT_EQ(back.Frames->Count(), c.frames);
        for (const int i : sample)
            EXPECT_EQ(std::memcmp(back.Frames->Item(i)->PixelData.get(), theirs.at(i).data(), theirs.at(i).size()), 0)
                << "frame " << i << " written";
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Loading, playing one pass and stepping back through the 1920 x 1080 file in a process of its
// own: its peak stays within the frame cache's budget, the stepper's snapshots, six screen-sized
// bitmaps (the surface, the start kept for stepping, and the four a picture on show may have) and
// the file's bytes.
TEST(LongAnimation, PlaysAndStepsWithinItsBudgets) {
    const LongCase c = kCases[1];
    const longgif::Bytes bytes = longgif::Make(c.width, c.height, c.frames);
    const fs::path path = WriteTemp("play.gif", bytes);
    FILE* pipe = popen((std::string(TOBRENIX_LOAD_PROBE) + " --play '" + path.string() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    const std::string outcome = std::fgets(line, sizeof line, pipe) ? line : "";
    long before = 0, peak = 0;
    const bool figures = std::fgets(line, sizeof line, pipe) && std::sscanf(line, "%ld %ld", &before, &peak) == 2;
    pclose(pipe);
    fs::remove(path);
    EXPECT_EQ(outcome, std::to_string(c.frames) + " frames\n");
    ASSERT_TRUE(figures);
    const uint64_t screen = uint64_t(c.width) * uint64_t(c.height);
    const uint64_t budget = TGIFFrameCache::BudgetFor(screen) + TGIFFrameStepper::kSnapshotCapBytes + 6 * 4 * screen + bytes.size();
    std::printf("  peak %.1f MiB above start; budgets and file %.1f MiB\n", (peak - before) / 1024.0, budget / 1048576.0);
    EXPECT_LE(uint64_t(peak - before) * 1024, budget);
}
#endif
