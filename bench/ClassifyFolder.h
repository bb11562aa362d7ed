/*
 * Makes the benchmark's folder of GIF files once and reuses it on later runs. EnsureClassifyFolder
 * returns at once when the marker file exists; otherwise MakeFolder empties the folder and builds
 * a fixed list of sizes and frame counts from a seeded generator. It then shuffles the list and
 * writes each entry through WriteGif, which fills a TGIFImage with Flat or PhotoLike pixels and
 * saves it with the project's writer. The marker is written last, so a run stopped halfway leaves
 * no marker and the folder is made again next time.
 */
#pragma once
// The classification benchmark's folder of 1 000 GIF files of mixed sizes (icons, animations,
// pictures, a few large stills and animations), written with the project's writer; the index
// benchmark reads it too.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/writer/GIFWriter.h"

namespace bench {

namespace fs = std::filesystem;

// Written only after the last file; a folder without a file of this name counts as incomplete and
// is rebuilt.
inline constexpr const char* kMarker = ".complete-v1";

// Flat shapes on a plain ground, as drawn pictures and screen captures are: long runs.
inline Bytes Flat(int w, int h, int frame, unsigned seed) {
    // The ground takes index 0 to 3 and shapes take 4 to 31, so every index fits the 32-entry
    // table WriteGif gives flat pictures.
    Bytes px(static_cast<size_t>(w) * h, static_cast<uint8_t>(seed % 4));
    std::mt19937 rng(seed);
    const int shapes = 3 + static_cast<int>(rng() % 6);
    for (int s = 0; s < shapes; ++s) {
        // The generator is seeded alike for every frame, so each frame draws the same shapes, each
        // shifted right by frame times its own step of 0 to 4 and wrapped by the % w below.
        const int cx = static_cast<int>(rng() % static_cast<unsigned>(w)) + frame * static_cast<int>(rng() % 5);
        const int cy = static_cast<int>(rng() % static_cast<unsigned>(h));
        // The radius runs from 4 up to 3 + max(5, min(w, h) / 3): for a 16 x 16 icon, min / 3 is
        // 5, so r is 4 to 8.
        const int r = 4 + static_cast<int>(rng() % static_cast<unsigned>(std::max(5, std::min(w, h) / 3)));
        const auto color = static_cast<uint8_t>(4 + rng() % 28);
        for (int y = std::max(0, cy - r); y < std::min(h, cy + r); ++y)
            for (int x = std::max(0, cx % w - r); x < std::min(w, cx % w + r); ++x)
                if ((x - cx % w) * (x - cx % w) + (y - cy) * (y - cy) < r * r) px[static_cast<size_t>(y) * w + x] = color;
    }
    return px;
}

struct Spec {
    int width, height, frames;
    bool photo;
};

inline Bytes WriteGif(const Spec& s, unsigned seed) {
    tbx::TGIFImage image;
    // 256 entries cover PhotoLike's values 0 to 255; flat pictures use indices up to 31.
    const int colors = s.photo ? 256 : 32;
    for (int i = 0; i < colors; ++i) image.Header->ColorTable->Add(tbx::RGBColor(i * 7 & 255, 255 - i, i * 3 & 255));
    for (int f = 0; f < s.frames; ++f) {
        auto* frame = new tbx::TGIFSubImage(&image);
        image.Frames->Add(frame);
        // Single-frame files get no extensions; each animation frame gets a delay of 4, and only
        // the first also carries the loop extension.
        if (s.frames > 1) {
            auto* gce = new tbx::TGIFGraphicControlExtension(frame);
            gce->SetDelayTime(4);
            frame->Extensions->Add(gce);
            if (f == 0) frame->Extensions->Add(new tbx::TGIFAppExtNSLoop(frame));
        }
        frame->SetFrameWidth(s.width);
        frame->SetFrameHeight(s.height);
        const Bytes px = s.photo ? PhotoLike(s.width, s.height, seed + static_cast<unsigned>(f), f * 4) : Flat(s.width, s.height, f, seed);
        std::copy(px.begin(), px.end(), frame->PixelData.get());
    }
    tbx::TMemoryStream out;
    image.SaveToStream(out);
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

inline void MakeFolder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A fixed seed gives the same list, and so the same files, on every machine and run.
    std::mt19937 rng(2024);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    std::vector<Spec> specs;
    // 560 + 300 + 130 + 2 + 8 make the 1 000 files; pick includes both ends.
    for (int i = 0; i < 560; ++i) specs.push_back({pick(16, 160), pick(16, 160), pick(1, 2), rng() % 3 == 0});   // icons, smileys
    for (int i = 0; i < 300; ++i) specs.push_back({pick(100, 400), pick(80, 300), pick(3, 40), rng() % 2 == 0}); // animations
    for (int i = 0; i < 130; ++i) specs.push_back({pick(400, 1400), pick(300, 1000), 1, rng() % 2 == 0});      // pictures
    for (int i = 0; i < 2; ++i) specs.push_back({4000, 3000, 1, true});                                        // large stills
    for (int i = 0; i < 8; ++i) specs.push_back({pick(320, 480), pick(240, 360), pick(80, 150), true});         // large animations
    // Shuffled so that the sorted file names do not group the files by kind.
    std::shuffle(specs.begin(), specs.end(), rng);
    uint64_t bytes = 0;
    for (size_t i = 0; i < specs.size(); ++i) {
        const Bytes gif = WriteGif(specs[i], static_cast<unsigned>(i * 7919));
        char name[32];
        std::snprintf(name, sizeof name, "gif%04zu.gif", i);
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
        bytes += gif.size();
        if (i % 100 == 99) std::printf("  %zu files, %.1f MB\n", i + 1, double(bytes) / 1e6);
    }
    std::ofstream(dir / kMarker) << "made by bench_classify\n";
}

// The folder, made when it is not complete.
inline void EnsureClassifyFolder(const fs::path& dir) {
    // Only the marker is checked, not the files themselves.
    if (fs::exists(dir / kMarker)) return;
    std::printf("making %s with the project's writer...\n", dir.c_str());
    MakeFolder(dir);
}

}  // namespace bench
