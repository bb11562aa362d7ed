// Classification benchmark: the search command's pass (ClassifyAnimated, the frame-counting
// load) over a folder of 1 000 GIF files of mixed sizes, beside three comparators on the same
// warm files: giflib decoding every file (DGifSlurp), reading the whole bytes of every file, and
// the full load (TGIFImage::LoadFromPath); the command's pass with its workers beside the pass on
// one thread and giflib, in wall time; then the peak memory of each pass in a process of its own.
//
//   bench/run classify [DIR]     makes the folder with the project's writer if DIR lacks it
//   bench_classify --peak count|load DIR    (used by the benchmark) one pass, prints peak RSS in KiB

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "BenchSupport.h"
#include "ClassifyFolder.h"
#include "app/Sorter.h"
#include "gif/GIFCounter.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/writer/GIFWriter.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

std::vector<std::string> Files(const fs::path& dir) { return GifFiles(dir); }

// ---- the passes ----

int CountPass(const std::vector<std::string>& files) {
    tbx::TStringList found, animated;
    for (const auto& f : files) found.Add(f);
    tbx::ClassifyAnimated(found, animated, nullptr);
    return animated.Count();
}

// The command's pass as the window runs it: a worker a core counting ahead, the main thread
// taking the outcomes in order and keeping each file's facts.
int WorkersPass(const std::vector<std::string>& files) {
    tbx::TStringList found, animated;
    for (const auto& f : files) found.Add(f);
    std::vector<tbx::TFileFacts> facts(files.size());
    tbx::TPassOptions options;
    options.Workers = tbx::DefaultPassWorkers();
    options.Pump = [] { return true; };
    options.Facts = [&](int i, const tbx::TFileFacts& f) { facts[size_t(i)] = f; };
    tbx::ClassifyAnimated(found, animated, options);
    return animated.Count();
}

// The window's pass on the calling thread: the same counting load, with each file's facts kept.
int FactsPass(const std::vector<std::string>& files) {
    tbx::TStringList found, animated;
    for (const auto& f : files) found.Add(f);
    std::vector<tbx::TFileFacts> facts(files.size());
    tbx::TPassOptions options;
    options.Facts = [&](int i, const tbx::TFileFacts& f) { facts[size_t(i)] = f; };
    tbx::ClassifyAnimated(found, animated, options);
    return animated.Count();
}

// Best wall time of fn over a few runs.
template <typename F>
double BestWallSeconds(F&& fn, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t0 = Now();
        fn();
        best = std::min(best, Now() - t0);
    }
    return best;
}

int LoadPass(const std::vector<std::string>& files) {
    tbx::TGIFImage image;
    int animated = 0;
    for (const auto& f : files) {
        try {
            image.LoadFromPath(f);
            animated += image.Frames->Count() > 2;
        } catch (const tbx::GIFException&) {
        }
    }
    return animated;
}


// The whole bytes of every file, into one buffer kept from file to file.
uint64_t ReadPass(const std::vector<std::string>& files) {
    static std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    for (const auto& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<uint64_t>(n);
        ::close(fd);
    }
    return total;
}

// The whole bytes of every file as the full load reads them: a block of exactly the file's size.
uint64_t ReadWholePass(const std::vector<std::string>& files) {
    uint64_t total = 0;
    for (const auto& f : files) {
        tbx::TMemoryStream data;
        data.LoadFromFile(f);
        total += static_cast<uint64_t>(data.Size());
    }
    return total;
}

long PeakOf(const std::string& mode, const fs::path& dir) { return PeakOfChild(mode + " '" + dir.string() + "'"); }

}  // namespace

int main(int argc, char** argv) {
    tbx::InstallGIFWriter();
    tbx::GifEngineStartup(24);
    if (argc == 4 && std::string(argv[1]) == "--peak") {
        const auto files = Files(argv[3]);
        std::string(argv[2]) == "count" ? CountPass(files) : LoadPass(files);
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        std::printf("%ld\n", u.ru_maxrss);
        return 0;
    }
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tobrenix-bench-classify";
    if (!fs::exists(dir / kMarker)) {
        std::printf("making %s with the project's writer...\n", dir.c_str());
        MakeFolder(dir);
    }
    const auto files = Files(dir);
    uint64_t bytes = 0, largestFrame = 0;
    // Files whose image data take under a third of a byte a pixel (drawn pictures, long runs)
    // and the rest (photo-like, fine noise): the pass costs a code, giflib a pixel.
    std::vector<std::string> compact, dense;
    {
        tbx::TGIFImage image;
        for (const auto& f : files) {
            const uint64_t size = fs::file_size(f);
            bytes += size;
            tbx::LoadFramesOnlyFromPath(image, f);
            uint64_t pixels = 0;
            for (int i = 0; i < image.Frames->Count(); ++i) {
                const uint64_t n = uint64_t(image.Frames->Item(i)->FrameWidth()) * image.Frames->Item(i)->FrameHeight();
                largestFrame = std::max(largestFrame, n);
                pixels += n;
            }
            (3 * size < pixels ? compact : dense).push_back(f);
        }
    }
    std::printf("%zu files, %.1f MB, largest frame %.1f Mpixel\n", files.size(), double(bytes) / 1e6, double(largestFrame) / 1e6);

    // Warm the page cache, and check that the passes agree.
    ReadPass(files);
    const int counted = CountPass(files), loaded = LoadPass(files), giflib = GiflibAnimatedCount(files);
    std::printf("animated: count %d, full load %d, giflib %d%s\n", counted, loaded, giflib,
                counted == loaded && loaded == giflib ? "" : "  !! the passes disagree");

    const double tRead = BestCpuSeconds([&] { ReadPass(files); }, 7);
    const double tReadWhole = BestCpuSeconds([&] { ReadWholePass(files); }, 7);
    const double tCount = BestCpuSeconds([&] { CountPass(files); }, 7);
    const double tFacts = BestCpuSeconds([&] { FactsPass(files); }, 7);
    const double tLoad = BestCpuSeconds([&] { LoadPass(files); }, 3);
    const double tGiflib = BestCpuSeconds([&] { GiflibAnimatedCount(files); }, 3);
    const double n = double(files.size());
    std::printf("\nper file (best processor time of whole passes over the folder):\n");
    std::printf("  read the bytes    %8.3f ms   (one buffer kept from file to file)\n", tRead / n * 1e3);
    std::printf("  read whole files  %8.3f ms   (a block of each file's size, as the full load reads)\n", tReadWhole / n * 1e3);
    std::printf("  classify (count)  %8.3f ms\n", tCount / n * 1e3);
    std::printf("  classify + facts  %8.3f ms   (the window's pass on one thread, keeping every file's facts)\n", tFacts / n * 1e3);
    std::printf("  full load         %8.3f ms\n", tLoad / n * 1e3);
    std::printf("  giflib DGifSlurp  %8.3f ms\n", tGiflib / n * 1e3);
    std::printf("\ncount-vs-giflib: %.2f   (giflib's time / the counting pass's time, one thread, processor time)\n", tGiflib / tCount);
    std::printf("classify-vs-read: %.2f   (the pass's time / reading the bytes into one buffer)\n", tCount / tRead);
    std::printf("classify-vs-read-whole: %.2f   (the pass's time / reading each file into a block of its size)\n", tCount / tReadWhole);
    std::printf("facts-vs-count: %.2f   (the pass keeping the facts / the count alone)\n", tFacts / tCount);
    std::printf("count-vs-load: %.2f   (the full load's time / the count's time)\n", tLoad / tCount);
    // The pass as the user gets it, on every core, against giflib on one (it has no threads of its
    // own): wall times, the two taken in turn so that both see the same machine.
    const int withWorkers = WorkersPass(files);
    double wOne = 1e30, wWorkers = 1e30, wGiflib = 1e30;
    for (int run = 0; run < 3; ++run) {
        wOne = std::min(wOne, BestWallSeconds([&] { CountPass(files); }, 1));
        wWorkers = std::min(wWorkers, BestWallSeconds([&] { WorkersPass(files); }, 1));
        wGiflib = std::min(wGiflib, BestWallSeconds([&] { GiflibAnimatedCount(files); }, 1));
    }
    std::printf("\nthe command's pass, %d workers on %u processors (best wall time)%s:\n", tbx::DefaultPassWorkers(),
                std::thread::hardware_concurrency(), withWorkers == counted ? "" : "  !! the passes disagree");
    std::printf("  one thread        %8.3f ms\n", wOne / n * 1e3);
    std::printf("  with workers      %8.3f ms\n", wWorkers / n * 1e3);
    std::printf("  giflib DGifSlurp  %8.3f ms\n", wGiflib / n * 1e3);
    std::printf("classify-vs-giflib: %.2f   (giflib's time / the pass with workers' time; target >= 15)\n", wGiflib / wWorkers);
    std::printf("threads-speedup: %.2f   (the pass on one thread / with workers; target >= 1.7 on 2 cores)\n", wOne / wWorkers);
    std::printf("\nby kind of file (one thread, processor time):\n");
    for (const auto& [name, part] : {std::pair{"under 1/3 byte a pixel", &compact}, std::pair{"the rest", &dense}}) {
        if (part->empty()) continue;
        const double c = BestCpuSeconds([&] { CountPass(*part); }, 5), g = BestCpuSeconds([&] { GiflibAnimatedCount(*part); }, 3),
                     r = BestCpuSeconds([&] { ReadPass(*part); }, 5);
        std::printf("  %4zu files %-24s count-vs-giflib %.2f, count-vs-read %.2f\n", part->size(), name, g / c, c / r);
    }

    // Peak memory of each pass, each in a process of its own; the small files alone show that the
    // counting pass does not grow with the size of a frame.
    const fs::path small = fs::temp_directory_path() / "tobrenix-bench-classify-small";
    fs::remove_all(small);
    fs::create_directories(small);
    for (const auto& f : files)
        if (fs::file_size(f) < 20000) fs::create_symlink(f, small / fs::path(f).filename());
    std::printf("\npeak memory of the pass (resident, whole process):\n");
    std::printf("  counting, all files          %7.1f MiB\n", PeakOf("count", dir) / 1024.0);
    std::printf("  counting, files under 20 KB  %7.1f MiB\n", PeakOf("count", small) / 1024.0);
    std::printf("  full load, all files         %7.1f MiB\n", PeakOf("load", dir) / 1024.0);
    fs::remove_all(small);
    tbx::GifEngineShutdown();
    return 0;
}
