// The search command's classification pass with workers counting ahead of it (a worker a core)
// against the same pass on one thread, over a folder of 1 200 GIF files of mixed sizes with a few
// large animations, warm in the page cache; then the peak memory of both passes for the folder
// and for a folder of four times as many names, each in a process of its own.
//
//   bench/run pass [DIR]     makes the folder (giflib's encoder) if DIR lacks it
//   bench_pass --peak threads|one|names DIR    (used by the benchmark) one pass (or only the list
//                                              of names), prints peak RSS in KiB

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/Sorter.h"
#include "gif/GIFEngine.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr const char* kMarker = ".complete-v1";

// Flat rectangles on a plain ground, as drawn pictures are: long runs.
Bytes Drawn(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes px(static_cast<size_t>(w) * h, static_cast<uint8_t>(rng() % 8));
    for (int r = 0; r < 6; ++r) {
        const int x0 = static_cast<int>(rng() % static_cast<unsigned>(w)), y0 = static_cast<int>(rng() % static_cast<unsigned>(h));
        const int x1 = std::min(w, x0 + 1 + static_cast<int>(rng() % static_cast<unsigned>(w)));
        const int y1 = std::min(h, y0 + 1 + static_cast<int>(rng() % static_cast<unsigned>(h)));
        const auto color = static_cast<uint8_t>(rng() % 64);
        for (int y = y0; y < y1; ++y) std::fill(px.begin() + y * w + x0, px.begin() + y * w + x1, color);
    }
    return px;
}

void MakeFolder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::mt19937 rng(1207);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    struct Spec {
        int w, h, frames;
        bool photo;
    };
    std::vector<Spec> specs;
    for (int i = 0; i < 700; ++i) specs.push_back({pick(16, 160), pick(16, 160), pick(1, 2), rng() % 4 == 0});   // icons
    for (int i = 0; i < 350; ++i) specs.push_back({pick(100, 300), pick(80, 240), pick(3, 20), rng() % 2 == 0}); // animations
    for (int i = 0; i < 140; ++i) specs.push_back({pick(400, 1000), pick(300, 800), 1, rng() % 2 == 0});     // pictures
    for (int i = 0; i < 10; ++i) specs.push_back({400, 300, pick(60, 120), true});                             // large animations
    std::shuffle(specs.begin(), specs.end(), rng);
    uint64_t bytes = 0;
    for (size_t i = 0; i < specs.size(); ++i) {
        const Spec& s = specs[i];
        std::vector<Bytes> frames;
        for (int f = 0; f < s.frames; ++f)
            frames.push_back(s.photo ? PhotoLike(s.w, s.h, static_cast<unsigned>(i * 31 + f), f * 3)
                                     : Drawn(s.w, s.h, static_cast<unsigned>(i * 31 + f)));
        const Bytes gif = GiflibGif(s.w, s.h, frames);
        char name[32];
        std::snprintf(name, sizeof name, "p%04zu.gif", i);
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
        bytes += gif.size();
        if (i % 200 == 199) std::printf("  %zu files, %.1f MB\n", i + 1, double(bytes) / 1e6);
    }
    std::ofstream(dir / kMarker) << "made by bench_pass\n";
}

tbx::TStringList Files(const fs::path& dir) {
    tbx::TStringList list;
    for (auto& f : GifFiles(dir)) list.Add(std::move(f));
    return list;
}

// The pass on one thread, as the command ran it before the workers.
int OnOneThread(const tbx::TStringList& found) {
    tbx::TStringList animated;
    tbx::ClassifyAnimated(found, animated, [] {});
    return animated.Count();
}

// The command's pass: a worker a core, a pump after every file as the window has.
int WithWorkers(const tbx::TStringList& found, int workers) {
    tbx::TStringList animated;
    tbx::TPassOptions options;
    options.Workers = workers;
    options.Pump = [] { return true; };
    tbx::ClassifyAnimated(found, animated, options);
    return animated.Count();
}

long PeakOf(const std::string& mode, const fs::path& dir) { return PeakOfChild(mode + " '" + dir.string() + "'"); }

}  // namespace

int main(int argc, char** argv) {
    tbx::GifEngineStartup(24);
    const int workers = tbx::DefaultPassWorkers();
    if (argc == 4 && std::string(argv[1]) == "--peak") {
        const tbx::TStringList files = Files(argv[3]);
        const std::string mode = argv[2];
        if (mode == "threads") WithWorkers(files, workers);
        if (mode == "one") OnOneThread(files);
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        std::printf("%ld\n", u.ru_maxrss);
        return 0;
    }
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tobrenix-bench-pass";
    if (!fs::exists(dir / kMarker)) {
        std::printf("making %s with giflib's encoder...\n", dir.c_str());
        MakeFolder(dir);
    }
    const tbx::TStringList files = Files(dir);
    uint64_t bytes = 0;
    for (const auto& f : files) bytes += fs::file_size(f);
    std::printf("%d files, %.1f MB; %d workers on %u processors\n", files.Count(), double(bytes) / 1e6, workers,
                std::thread::hardware_concurrency());

    // Warm the page cache, and check that the passes agree.
    const int one = OnOneThread(files), threaded = WithWorkers(files, workers);
    std::printf("animated: one thread %d, workers %d%s\n", one, threaded, one == threaded ? "" : "  !! the passes disagree");

    // Best wall time of each, the two taken in turn so that both see the same machine.
    double tOne = 1e30, tThreads = 1e30, cpuOne = 1e30, cpuThreads = 1e30;
    for (int run = 0; run < 5; ++run) {
        double t0 = Now(), c0 = CpuNow();
        OnOneThread(files);
        tOne = std::min(tOne, Now() - t0);
        cpuOne = std::min(cpuOne, CpuNow() - c0);
        t0 = Now(), c0 = CpuNow();
        WithWorkers(files, workers);
        tThreads = std::min(tThreads, Now() - t0);
        cpuThreads = std::min(cpuThreads, CpuNow() - c0);
    }
    const double n = files.Count();
    std::printf("\nper file (best wall time of whole passes over the folder):\n");
    std::printf("  one thread     %8.3f ms   (processor %.3f ms)\n", tOne / n * 1e3, cpuOne / n * 1e3);
    std::printf("  with workers   %8.3f ms   (processor %.3f ms, all threads)\n", tThreads / n * 1e3, cpuThreads / n * 1e3);
    std::printf("\nthreads-speedup: %.2f   (the pass on one thread's time / the pass with workers' time; target >= 1.7 on 2 cores)\n",
                tOne / tThreads);
    std::printf("threads-overhead: %.2f   (processor time with workers / on one thread)\n", cpuThreads / cpuOne);

    // The same files under four names each: four times the folder.
    const fs::path large = fs::temp_directory_path() / "tobrenix-bench-pass-x4";
    fs::remove_all(large);
    fs::create_directories(large);
    for (const auto& f : files)
        for (int copy = 0; copy < 4; ++copy)
            fs::create_symlink(f, large / (std::to_string(copy) + "-" + fs::path(f).filename().string()));
    const double peakThreads = PeakOf("threads", dir) / 1024.0, peakThreadsLarge = PeakOf("threads", large) / 1024.0;
    const double peakOne = PeakOf("one", dir) / 1024.0, peakOneLarge = PeakOf("one", large) / 1024.0;
    // The list of names grows with the folder whatever the pass does (the search holds it).
    const double names = PeakOf("names", dir) / 1024.0, namesLarge = PeakOf("names", large) / 1024.0;
    fs::remove_all(large);
    std::printf("\npeak memory (resident, whole process): the pass with workers, on one thread, the names alone\n");
    std::printf("  %6d names: %7.1f MiB, %7.1f MiB, %7.1f MiB\n", files.Count(), peakThreads, peakOne, names);
    std::printf("  %6d names: %7.1f MiB, %7.1f MiB, %7.1f MiB\n", 4 * files.Count(), peakThreadsLarge, peakOneLarge, namesLarge);
    std::printf("\npeak-growth: %.2f   (peak with workers, four times the names / the folder; 1.00 is flat)\n",
                peakThreadsLarge / peakThreads);
    std::printf("peak-growth-one-thread: %.2f   (the same on one thread)\n", peakOneLarge / peakOne);
    std::printf("pass-memory-growth: %.2f   (peak with workers less the names alone, four times the names / the folder)\n",
                (peakThreadsLarge - namesLarge) / (peakThreads - names));
    std::printf("peak-vs-one-thread: %.2f   (peak with workers / on one thread, the folder)\n", peakThreads / peakOne);
    tbx::GifEngineShutdown();
    return 0;
}
