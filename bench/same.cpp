// Same-pictures benchmark: fingerprinting every file of a folder (a full load, the composed
// canvas after every frame and its hash) beside the full load alone of the same warm files, on
// one thread, then the command's workers; and the peak memory of fingerprinting a quarter, half
// and all of the folder, each in a process of its own.
//
//   bench/run same [DIR]       makes a folder of its own with giflib's encoder if DIR is not given
//   bench_same --peak N DIR    (used by the benchmark) fingerprints the first N files, prints peak RSS in KiB

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "BenchSupport.h"
#include "app/Facts.h"
#include "app/Sorter.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFFingerprint.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr const char* kMarker = ".complete-same-v2";

void MakeFolder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::mt19937 rng(77);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    struct Spec {
        int w, h, frames;
    };
    std::vector<Spec> specs;
    for (int i = 0; i < 150; ++i) specs.push_back({pick(32, 600), pick(32, 450), 1});
    for (int i = 0; i < 140; ++i) specs.push_back({pick(100, 320), pick(80, 240), pick(3, 30)});
    for (int i = 0; i < 10; ++i) specs.push_back({400, 300, 60});
    // Large files spread through the folder, so that any part of it holds some.
    std::shuffle(specs.begin(), specs.end(), rng);
    for (size_t i = 0; i < specs.size(); ++i) {
        const Spec& s = specs[i];
        std::vector<Bytes> frames;
        for (int f = 0; f < s.frames; ++f) frames.push_back(PhotoLike(s.w, s.h, static_cast<unsigned>(i * 31 + 1), f * 3));
        // Every tenth file has an interlaced twin: the same pictures in other bytes.
        const Bytes gif = GiflibGif(s.w, s.h, frames);
        char name[40];
        std::snprintf(name, sizeof name, "gif%04zu.gif", i);
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
        if (i % 10 == 0) {
            const Bytes twin = GiflibGif(s.w, s.h, frames, true);
            std::snprintf(name, sizeof name, "gif%04zu-twin.gif", i);
            std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(twin.data()), std::streamsize(twin.size()));
        }
    }
    std::ofstream(dir / kMarker) << "made by bench_same\n";
}

std::vector<std::string> Files(const fs::path& dir) { return GifFiles(dir); }

int LoadAll(const std::vector<std::string>& files) {
    int loaded = 0;
    for (const auto& f : files) {
        try {
            tbx::TGIFImage image;
            image.LoadFromPath(f);
            ++loaded;
        } catch (const std::exception&) {
        }
    }
    return loaded;
}

int PrintAll(const std::vector<std::string>& files, bool strong) {
    int printed = 0;
    for (const auto& f : files) printed += tbx::FileFingerprint(f, strong).has_value();
    return printed;
}

long PeakOf(size_t count, const fs::path& dir) { return PeakOfChild(std::to_string(count) + " '" + dir.string() + "'"); }

}  // namespace

int main(int argc, char** argv) {
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);
    if (argc == 4 && std::string(argv[1]) == "--peak") {
        std::vector<std::string> files = Files(argv[3]);
        files.resize(std::min(files.size(), static_cast<size_t>(std::stoul(argv[2]))));
        tbx::TFingerprintCache cache;
        tbx::Fingerprints(files, cache, tbx::DefaultPassWorkers(), nullptr);
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        std::printf("%ld\n", u.ru_maxrss);
        return 0;
    }
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tobrenix-bench-same";
    if (argc <= 1 && !fs::exists(dir / kMarker)) {
        std::printf("making %s with giflib's encoder...\n", dir.c_str());
        MakeFolder(dir);
    }
    const auto files = Files(dir);
    uint64_t bytes = 0;
    for (const auto& f : files) bytes += fs::file_size(f);
    std::printf("%zu files, %.1f MB\n", files.size(), double(bytes) / 1e6);

    LoadAll(files);  // warm the page cache
    const double tLoad = BestCpuSeconds([&] { LoadAll(files); }, 3);
    const double tPrint = BestCpuSeconds([&] { PrintAll(files, false); }, 3);
    const double tStrong = BestCpuSeconds([&] { PrintAll(files, true); }, 3);
    const double n = double(files.size());
    std::printf("\none thread (best processor time of whole passes):\n");
    std::printf("  full load (decode)   %8.1f files/s  %8.3f ms a file\n", n / tLoad, tLoad / n * 1e3);
    std::printf("  quick fingerprint    %8.1f files/s  %8.3f ms a file   (every file)\n", n / tPrint, tPrint / n * 1e3);
    std::printf("  strong fingerprint   %8.1f files/s  %8.3f ms a file   (files sharing a quick one)\n", n / tStrong, tStrong / n * 1e3);
    std::printf("same-vs-decode: %.2f   (quick fingerprinting's time / decoding's time; target at most 1.3)\n", tPrint / tLoad);
    std::printf("strong-vs-decode: %.2f\n", tStrong / tLoad);

    size_t groups = 0;
    const int workers = tbx::DefaultPassWorkers();
    std::vector<std::optional<tbx::TPictureFingerprint>> last;
    const double wall = MedianSeconds(
        [&] {
            tbx::TFingerprintCache cache;
            last = *tbx::Fingerprints(files, cache, workers, nullptr);
            groups = tbx::SameGroups(last).size();
        },
        3);
    const auto strong = std::count_if(last.begin(), last.end(), [](const auto& p) { return p && p->Strong; });
    std::printf("\nthe command's workers (%d): %.1f files/s wall, %zu groups of the same pictures, %ld files fingerprinted strongly\n",
                workers, n / wall, groups, static_cast<long>(strong));

    std::printf("\npeak memory of fingerprinting (resident, whole process):\n");
    for (const size_t part : {files.size() / 4, files.size() / 2, files.size()})
        std::printf("  %5zu files  %7.1f MiB\n", part, PeakOf(part, dir) / 1024.0);
    tbx::GifEngineShutdown();
    return 0;
}
