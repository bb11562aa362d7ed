// Every file of the shared GIF suites: loads or fails cleanly, decodes the same on both decoder
// paths, and, where giflib also reads a file as well-formed, gives giflib's frames and pixels.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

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
    if (!fs::exists(root)) return files;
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
    gifdecoder::ForceReferencePath = true;
    Outcome o = LoadAll(bytes);
    gifdecoder::ForceReferencePath = false;
    return o;
}

}  // namespace

TEST(Conformance, FrameCountsOfTheSuites) {
    if (!fs::exists(TestDataDir())) GTEST_SKIP() << "no test data";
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
    if (files.empty()) GTEST_SKIP() << "no test data";
    int compared = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const Bytes bytes = ReadFile(path);
        const Outcome fast = LoadAll(bytes);
        EXPECT_EQ(fast, LoadAllReferencePath(bytes)) << "decoder paths differ";

        GiflibMemorySource source {&bytes};
        GifFileType* gif = GiflibOpenMemory(source);
        if (!gif) continue;
        int err = 0;
        const bool wellFormed = DGifSlurp(gif) == GIF_OK;
        if (wellFormed && fast.error.empty()) {
            Recorder r;
            Load(r, bytes);
            std::vector<const TGIFSubImage*> images;
            for (int i = 0; i < r.image.Frames->Count(); ++i)
                if (r.image.Frames->Item(i)->PixelDataSize > 0) images.push_back(r.image.Frames->Item(i));
            std::vector<const SavedImage*> theirs;
            for (int i = 0; i < gif->ImageCount; ++i)
                if (gif->SavedImages[i].ImageDesc.Width > 0 && gif->SavedImages[i].ImageDesc.Height > 0)
                    theirs.push_back(&gif->SavedImages[i]);
            EXPECT_EQ(images.size(), theirs.size());
            for (size_t i = 0; i < std::min(images.size(), theirs.size()); ++i) {
                const GifImageDesc& d = theirs[i]->ImageDesc;
                EXPECT_EQ(images[i]->FrameLeft(), d.Left) << "frame " << i;
                EXPECT_EQ(images[i]->FrameTop(), d.Top) << "frame " << i;
                ASSERT_EQ(images[i]->FrameWidth(), d.Width) << "frame " << i;
                ASSERT_EQ(images[i]->FrameHeight(), d.Height) << "frame " << i;
                const Bytes ours(images[i]->PixelData.get(), images[i]->PixelData.get() + images[i]->PixelDataSize);
                const Bytes raster(theirs[i]->RasterBits, theirs[i]->RasterBits + size_t(d.Width) * d.Height);
                EXPECT_TRUE(ours == raster) << "pixels of frame " << i;
            }
            ++compared;
        }
        DGifCloseFile(gif, &err);
    }
    EXPECT_GT(compared, 40);
}

// Every prefix of a small file, and a spread of prefixes of a large one, loads or fails with an
// exception; the sanitizer builds turn any stray access into a failure.
TEST(Conformance, TruncationSweep) {
    const auto files = SuiteFiles();
    if (files.empty()) GTEST_SKIP() << "no test data";
    size_t prefixes = 0;
    for (const auto& path : files) {
        const Bytes bytes = ReadFile(path);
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
            ++prefixes;
        }
    }
    EXPECT_GT(prefixes, 50000u);
}
