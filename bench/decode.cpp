// Decode benchmark: a full load (every frame decoded) by the engine beside giflib's DGifSlurp on
// the same bytes in memory, over the public suites, a large photo-like still and a long
// animation; then the classification pass's work (the frame-counting load) over a folder of 1000
// GIFs; then the peak memory of loading the largest file. bench/run classify measures the pass
// in more detail.
//
//   bench/run decode            prints per file and the ratios
//   bench_decode --peak FILE    (used by the benchmark itself) loads FILE and prints peak RSS
//   bench_decode --once ours|giflib FILE    one decode, for instruction counts under callgrind

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "BenchSupport.h"
#include "gif/GIFCounter.h"
#include "gif/GIFImage.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    Bytes b(fs::file_size(p));
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
}

void WriteFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Loads bytes fully; returns the frame count, or -1 when the engine refuses them.
int OurLoad(tbx::TGIFImage& image, const Bytes& bytes) {
    tbx::TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    try {
        image.LoadFromStream(s);
    } catch (const std::exception&) {
        return -1;
    }
    return image.Frames->Count();
}

long MaxRssKiB() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int PeakMode(const char* path) {
    tbx::GifEngineStartup(24);
    const long before = MaxRssKiB();
    {
        tbx::TGIFImage image;
        image.LoadFromPath(path);
        uint64_t pixels = 0;
        for (int i = 0; i < image.Frames->Count(); ++i) pixels += image.Frames->Item(i)->PixelDataSize;
        std::printf("%ld %ld %llu\n", before, MaxRssKiB(), static_cast<unsigned long long>(pixels));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--peak") return PeakMode(argv[2]);
    // One decode of FILE by the engine or by giflib, for instruction counts under callgrind.
    if (argc == 4 && std::string(argv[1]) == "--once") {
        const Bytes bytes = ReadFile(argv[3]);
        tbx::TGIFImage image;
        const int frames = std::string(argv[2]) == "giflib" ? GiflibSlurp(bytes) : OurLoad(image, bytes);
        std::printf("%d frames\n", frames);
        return 0;
    }
    tbx::GifEngineStartup(24);

    const fs::path work = fs::temp_directory_path() / "tobrenix-bench-decode";
    fs::create_directories(work);

    // Inputs: the public suites, a large still, and a long animation.
    std::vector<std::pair<std::string, Bytes>> inputs;
    const fs::path data = TOBRENIX_TESTDATA_DIR;
    if (fs::exists(data)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(data))
            if (e.is_regular_file() && e.path().extension() == ".gif") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) inputs.emplace_back(fs::relative(f, data).string(), ReadFile(f));
    }
    std::printf("generating a 4000 x 3000 still and a 300-frame animation...\n");
    inputs.emplace_back("generated/still-4000x3000.gif", GiflibGif(4000, 3000, {PhotoLike(4000, 3000, 1)}));
    {
        std::vector<Bytes> frames;
        for (int i = 0; i < 300; ++i) frames.push_back(PhotoLike(400, 300, 100 + i, i * 3));
        inputs.emplace_back("generated/animation-300x400x300.gif", GiflibGif(400, 300, frames));
    }
    inputs.emplace_back("generated/still-interlaced-2000x1500.gif", GiflibGif(2000, 1500, {PhotoLike(2000, 1500, 2)}, true));
    inputs.emplace_back("generated/still-2000x1500.gif", GiflibGif(2000, 1500, {PhotoLike(2000, 1500, 2)}, false));

    if (std::getenv("TOBRENIX_BENCH_KEEP"))
        for (const auto& [name, bytes] : inputs)
            if (name.rfind("generated/", 0) == 0 && bytes.size() > 1000000) WriteFile(work / fs::path(name).filename(), bytes);
    std::printf("\n%-60s %10s %10s %12s %8s\n", "file", "bytes", "ours ms", "giflib ms", "ratio");
    std::vector<double> ratios;
    double oursPixelsPerSec = 0, theirsPixelsPerSec = 0;
    tbx::TGIFImage image;
    for (const auto& [name, bytes] : inputs) {
        const int ours = OurLoad(image, bytes);
        const int theirs = GiflibSlurp(bytes);
        if (ours < 0 || theirs < 0) {
            std::printf("%-60s %10zu   skipped (%s)\n", name.c_str(), bytes.size(),
                        ours < 0 && theirs < 0 ? "both refuse" : ours < 0 ? "engine refuses" : "giflib refuses");
            continue;
        }
        uint64_t pixels = 0;
        for (int i = 0; i < image.Frames->Count(); ++i) pixels += image.Frames->Item(i)->PixelDataSize;
        const double t1 = MedianSeconds([&] { OurLoad(image, bytes); });
        const double t2 = MedianSeconds([&] { GiflibSlurp(bytes); });
        ratios.push_back(t1 / t2);
        std::printf("%-60s %10zu %10.3f %12.3f %8.3f\n", name.c_str(), bytes.size(), t1 * 1e3, t2 * 1e3, t1 / t2);
        if (name.rfind("generated/still-4000", 0) == 0) {
            oursPixelsPerSec = pixels / t1;
            theirsPixelsPerSec = pixels / t2;
        }
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("\nphoto-like still: ours %.0f Mpixel/s, giflib %.0f Mpixel/s\n", oursPixelsPerSec / 1e6, theirsPixelsPerSec / 1e6);
    std::printf("decode-vs-giflib: %.3f\n", ratios[ratios.size() / 2]);

    // The classification pass's work per file over a folder of 1000 GIFs.
    const fs::path folder = work / "classify";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::mt19937 rng(99);
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) {
        const int w = 64 + static_cast<int>(rng() % 257), h = 64 + static_cast<int>(rng() % 193);
        const int frames = 1 + static_cast<int>(rng() % 6);
        std::vector<Bytes> px;
        for (int f = 0; f < frames; ++f) px.push_back(PhotoLike(w, h, rng(), f * 5));
        const fs::path p = folder / ("file" + std::to_string(i) + ".gif");
        WriteFile(p, GiflibGif(w, h, px));
        paths.push_back(p.string());
    }
    auto ours = [&] {
        tbx::TGIFImage pass;
        int animated = 0;
        for (const auto& p : paths) {
            tbx::LoadFramesOnlyFromPath(pass, p);
            animated += pass.Frames->Count() > 2;
        }
        return animated;
    };
    auto theirs = [&] { return GiflibAnimatedCount(paths); };
    if (ours() != theirs()) std::printf("warning: the two passes disagree on the animated count\n");
    const double tc1 = MedianSeconds(ours, 5);
    const double tc2 = MedianSeconds(theirs, 5);
    std::printf("\nclassification of 1000 files: ours %.0f files/s, giflib %.0f files/s\n", 1000 / tc1, 1000 / tc2);
    std::printf("classify-vs-giflib: %.2f\n", (1000 / tc1) / (1000 / tc2));

    // Peak memory of loading the largest file, in a fresh process.
    std::string largest;
    size_t largestSize = 0;
    for (const auto& [name, bytes] : inputs)
        if (bytes.size() > largestSize) {
            largestSize = bytes.size();
            largest = name;
        }
    for (const auto& [name, bytes] : inputs)
        if (name == largest) WriteFile(work / "largest.gif", bytes);
    const std::string cmd = "/proc/self/exe --peak " + (work / "largest.gif").string();
    if (FILE* p = popen((fs::read_symlink("/proc/self/exe").string() + " --peak " + (work / "largest.gif").string()).c_str(), "r")) {
        long before = 0, after = 0;
        unsigned long long pixels = 0;
        if (std::fscanf(p, "%ld %ld %llu", &before, &after, &pixels) == 3) {
            const double used = (after - before) / 1024.0;
            const double bound = (largestSize + 1.1 * pixels) / 1048576.0 + 16;
            std::printf("\npeak memory loading %s (%zu bytes, %llu pixels): %.1f MiB above start, bound %.1f MiB\n",
                        largest.c_str(), largestSize, pixels, used, bound);
        }
        pclose(p);
    }
    if (!std::getenv("TOBRENIX_BENCH_KEEP")) fs::remove_all(work);
    tbx::GifEngineShutdown();
    return 0;
}
