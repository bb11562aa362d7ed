#pragma once
// Helpers shared by the benchmarks: timing, pictures for giflib's encoder to write, and giflib
// reading from memory.

#include <gif_lib.h>

#include "GiflibMemory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <time.h>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// The .gif files directly in dir, sorted by name.
inline std::vector<std::string> GifFiles(const std::filesystem::path& dir) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".gif") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Peak resident memory in KiB of this benchmark run again as "--peak ARGS" in a process of its
// own (which prints it); -1 when that failed. args are quoted by the caller.
inline long PeakOfChild(const std::string& args) {
    const std::string cmd = std::filesystem::read_symlink("/proc/self/exe").string() + " --peak " + args;
    long kib = -1;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%ld", &kib) != 1) kib = -1;
        pclose(p);
    }
    return kib;
}

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Median seconds of fn over repeated runs: at least 3, until about a quarter second is spent.
template <typename F>
double MedianSeconds(F&& fn, int maxRuns = 60) {
    std::vector<double> times;
    const double start = Now();
    while (static_cast<int>(times.size()) < maxRuns && (times.size() < 3 || Now() - start < 0.25)) {
        const double t0 = Now();
        fn();
        times.push_back(Now() - t0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The process's processor time (user and system), seconds.
inline double CpuNow() {
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Best processor time of fn over a few runs: on a shared machine other work stretches wall time
// and evicts caches, and the best run is the one least disturbed.
template <typename F>
double BestCpuSeconds(F&& fn, int runs = 5) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t0 = CpuNow();
        fn();
        best = std::min(best, CpuNow() - t0);
    }
    return best;
}

// giflib reading every file whole (DGifSlurp); the number with more than two frames.
template <typename Paths>
int GiflibAnimatedCount(const Paths& paths) {
    int animated = 0;
    for (const auto& p : paths) {
        int err = 0;
        GifFileType* gif = DGifOpenFileName(std::string(p).c_str(), &err);
        if (!gif) continue;
        if (DGifSlurp(gif) == GIF_OK) animated += gif->ImageCount > 2;
        DGifCloseFile(gif, &err);
    }
    return animated;
}

// A photo-like picture: smooth shading with fine noise, 256 grey-ish levels.
inline Bytes PhotoLike(int w, int h, unsigned seed, int phase = 0) {
    Bytes px(static_cast<size_t>(w) * h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = 128 + 55 * std::sin((x + phase) / 37.0) + 45 * std::cos(y / 23.0 + x / 91.0) +
                             20 * std::sin((x * y) / 5000.0);
            px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(static_cast<int>(v) + noise(rng), 0, 255));
        }
    return px;
}

inline int WriteToVector(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// A GIF file written by giflib's encoder: frames of w x h with a 256-entry global table.
inline Bytes GiflibGif(int w, int h, const std::vector<Bytes>& frames, bool interlaced = false) {
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &err);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i / 2),
                                               static_cast<GifByteType>((i * 7) & 255)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 8, 0, map);
    for (const Bytes& f : frames) {
        EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr);
        if (!interlaced) {
            for (int y = 0; y < h; ++y) EGifPutLine(gif, const_cast<GifPixelType*>(f.data()) + size_t(y) * w, w);
        } else {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < h; y += step[p]) EGifPutLine(gif, const_cast<GifPixelType*>(f.data()) + size_t(y) * w, w);
        }
    }
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

// giflib's full decode of bytes in memory; returns the image count, or -1 when it refuses.
inline int GiflibSlurp(const Bytes& bytes) {
    GiflibMemorySource source {&bytes};
    GifFileType* gif = GiflibOpenMemory(source);
    if (!gif) return -1;
    int err = 0;
    const int ok = DGifSlurp(gif);
    const int count = ok == GIF_OK ? gif->ImageCount : -1;
    DGifCloseFile(gif, &err);
    return count;
}

}  // namespace bench
