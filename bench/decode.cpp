// Decode benchmark: a full load (every frame decoded) by the engine beside Wuffs and giflib
// (DGifSlurp) on the same bytes in memory, over the public suites and generated pictures: large
// stills, a long animation, a photo-like 640 x 480 animation of 100 frames in which every pixel
// changes and every frame has its own colour table, and a corpus of small files (stills and
// animations of tiny frames, interlaced and not). Then the classification pass's work (the
// frame-counting load) over a folder of 1000 GIFs, and the peak memory of loading the largest
// file.
//
// Times are the best processor time of a few runs (each run repeated until it takes about a
// millisecond). What the decoders produce is compared first: the frame count and, where the
// frame lies on the logical screen, its pixels.
//
//   bench/run decode            prints per file and the ratios
//   bench_decode --peak FILE    (used by the benchmark itself) loads FILE and prints peak RSS
//   bench_decode --once ours|count|wuffs|giflib FILE [N]   one decode (or N, into the same picture as the
//                               benchmark does), for callgrind and perf
//   bench_decode --write DIR    writes the generated pictures into DIR
//   bench_decode --small        only the small files, the worst against Wuffs listed
//   bench_decode --against-wuffs FILE...   ours against Wuffs on the files

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "BenchSupport.h"
#include "WuffsGif.h"
#include "gif/GIFCounter.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/writer/GIFWriter.h"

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

// ---- the three decoders ----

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

// Wuffs's frames, or -1 when it fails before the first frame.
int WuffsLoad(const Bytes& bytes) {
    const BenchWuffsResult r = BenchWuffsDecode(bytes.data(), bytes.size(), nullptr, nullptr);
    return r.frames == 0 && r.error ? -1 : r.frames;
}

// ---- what the decoders produce ----

// Frames with an image in our model (a frame of extensions alone is none to the others).
std::vector<const tbx::TGIFSubImage*> OurImages(const tbx::TGIFImage& image) {
    std::vector<const tbx::TGIFSubImage*> images;
    for (int i = 0; i < image.Frames->Count(); ++i)
        if (image.Frames->Item(i)->PixelDataSize > 0) images.push_back(image.Frames->Item(i));
    return images;
}

struct Comparison {
    int ours = -1, wuffs = -1;   // images
    int pixelFrames = 0;         // frames whose pixels were compared
    int pixelDiffs = 0;          // ... and differ
};

// Our images against Wuffs's frames: the count, and the pixels of every frame that lies on
// the logical screen, read off Wuffs's canvas right after the frame.
Comparison Compare(const Bytes& bytes) {
    Comparison c;
    tbx::TGIFImage image;
    if (OurLoad(image, bytes) < 0) return c;
    const auto images = OurImages(image);
    c.ours = static_cast<int>(images.size());
    struct Ctx {
        const std::vector<const tbx::TGIFSubImage*>* images;
        Comparison* c;
    } ctx {&images, &c};
    auto onFrame = [](void* p, int index, const uint8_t* canvas, int width, int height, int x0, int y0, int x1, int y1) {
        auto& k = *static_cast<Ctx*>(p);
        if (index >= static_cast<int>(k.images->size())) return;
        const tbx::TGIFSubImage& f = *(*k.images)[static_cast<size_t>(index)];
        if (f.FrameLeft() != x0 || f.FrameTop() != y0 || f.FrameLeft() + f.FrameWidth() != x1 ||
            f.FrameTop() + f.FrameHeight() != y1 || x1 > width || y1 > height)
            return;
        ++k.c->pixelFrames;
        for (int y = y0; y < y1; ++y)
            if (std::memcmp(canvas + size_t(y) * width + x0, f.PixelData.get() + size_t(y - y0) * f.FrameWidth(),
                            static_cast<size_t>(x1 - x0)) != 0) {
                ++k.c->pixelDiffs;
                return;
            }
    };
    const BenchWuffsResult r = BenchWuffsDecode(bytes.data(), bytes.size(), onFrame, &ctx);
    c.wuffs = r.frames == 0 && r.error ? -1 : r.frames;
    return c;
}

std::string Describe(const Comparison& c) {
    if (c.ours < 0 || c.wuffs < 0) return "";
    std::string s;
    if (c.ours != c.wuffs) s += " frames " + std::to_string(c.ours) + "/" + std::to_string(c.wuffs);
    if (c.pixelDiffs) s += " pixels differ in " + std::to_string(c.pixelDiffs) + " of " + std::to_string(c.pixelFrames);
    return s;
}

// ---- timing ----

// Best processor time of one call of fn: calls are repeated in batches of about a millisecond
// (`floor` seconds), and the best batch of `runs` counts.
template <typename F>
double BestPerCall(F&& fn, int runs = 5, double floor = 1e-3) {
    int reps = 1;
    for (;;) {
        const double t0 = CpuNow();
        for (int i = 0; i < reps; ++i) fn();
        const double t = CpuNow() - t0;
        if (t >= floor || reps >= (1 << 20)) break;
        reps = t <= 0 ? reps * 16 : std::max(reps + 1, static_cast<int>(reps * floor * 1.2 / t));
    }
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const double t0 = CpuNow();
        for (int i = 0; i < reps; ++i) fn();
        best = std::min(best, (CpuNow() - t0) / reps);
    }
    return best;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---- generated pictures ----

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A photo-like colour picture to film: smooth shading, a few soft shapes and fine texture.
struct Scene {
    static constexpr int kSize = 1024;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(kSize) * kSize * 3);
    Scene() {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double u = x / 1024.0, v = y / 1024.0;
                const double blob = std::exp(-((u - 0.4) * (u - 0.4) + (v - 0.55) * (v - 0.55)) * 18);
                const double texture = std::sin(x / 3.1) * std::sin(y / 4.3) * 14 + std::sin((x + 2 * y) / 9.0) * 10;
                double r = 90 + 120 * u + 60 * blob + texture;
                double g = 60 + 100 * v + 80 * std::sin(u * 7 + v * 3) * 0.5 + texture;
                double b = 140 - 80 * u * v + 90 * blob + 30 * std::cos(v * 11) - texture * 0.5;
                uint8_t* p = &rgb[(size_t(y) * kSize + x) * 3];
                p[0] = static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
                p[1] = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
                p[2] = static_cast<uint8_t>(std::clamp(b, 0.0, 255.0));
            }
    }
};

// Frame t of the scene turned and zoomed about its middle, with grain, so that every pixel
// changes from frame to frame.
std::vector<uint8_t> Film(const Scene& scene, int w, int h, int t) {
    std::vector<uint8_t> out(size_t(w) * h * 3);
    const double angle = t * 0.031, zoom = 0.8 + 0.35 * std::sin(t * 0.07);
    const double c = std::cos(angle) / zoom, s = std::sin(angle) / zoom;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x - w / 2.0, dy = y - h / 2.0;
            const int u = (static_cast<int>(512 + c * dx - s * dy) % Scene::kSize + Scene::kSize) % Scene::kSize;
            const int v = (static_cast<int>(512 + s * dx + c * dy) % Scene::kSize + Scene::kSize) % Scene::kSize;
            const uint8_t* p = &scene.rgb[(size_t(v) * Scene::kSize + u) * 3];
            const uint32_t grain = Hash(static_cast<uint32_t>((t * 480 + y) * 640 + x));
            // Grain of +-28 a channel: about 6 bits a pixel after compression, as quantised photos take.
            for (int k = 0; k < 3; ++k)
                out[(size_t(y) * w + x) * 3 + k] =
                    static_cast<uint8_t>(std::clamp(p[k] + static_cast<int>((grain >> (8 * k)) & 255) * 57 / 256 - 28, 0, 255));
        }
    return out;
}

// Quantises a frame to a table of its own: levels of red, green and blue spread over the frame's
// range of each channel, with error diffusion.
void Quantise(const std::vector<uint8_t>& rgb, int w, int h, const int (&levels)[3], std::vector<uint8_t>& indices,
              std::vector<tbx::TColor>& table) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (size_t i = 0; i < rgb.size(); ++i) {
        lo[i % 3] = std::min<int>(lo[i % 3], rgb[i]);
        hi[i % 3] = std::max<int>(hi[i % 3], rgb[i]);
    }
    auto level = [&](int k, int q) { return lo[k] + (hi[k] - lo[k]) * q / (levels[k] - 1); };
    table.clear();
    for (int r = 0; r < levels[0]; ++r)
        for (int g = 0; g < levels[1]; ++g)
            for (int b = 0; b < levels[2]; ++b) table.push_back(tbx::RGBColor(level(0, r), level(1, g), level(2, b)));
    indices.assign(size_t(w) * h, 0);
    std::vector<int> err(size_t(w + 2) * 3 * 2, 0);
    for (int y = 0; y < h; ++y) {
        int* cur = &err[size_t(y & 1) * (w + 2) * 3];
        int* next = &err[size_t((y + 1) & 1) * (w + 2) * 3];
        std::fill(next, next + (w + 2) * 3, 0);
        for (int x = 0; x < w; ++x) {
            int q[3];
            for (int k = 0; k < 3; ++k) {
                const int want = std::clamp(rgb[(size_t(y) * w + x) * 3 + k] + cur[(x + 1) * 3 + k] / 16, 0, 255);
                const int span = std::max(1, hi[k] - lo[k]);
                q[k] = std::clamp(((want - lo[k]) * (levels[k] - 1) + span / 2) / span, 0, levels[k] - 1);
                const int e = want - level(k, q[k]);
                cur[(x + 2) * 3 + k] += e * 7;
                next[x * 3 + k] += e * 3;
                next[(x + 1) * 3 + k] += e * 5;
                next[(x + 2) * 3 + k] += e;
            }
            indices[size_t(y) * w + x] = static_cast<uint8_t>((q[0] * levels[1] + q[1]) * levels[2] + q[2]);
        }
    }
}

Bytes Save(tbx::TGIFImage& image) {
    tbx::TMemoryStream out;
    image.SaveToStream(out);
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

// The photo-like animation: 640 x 480, 100 frames, each quantised with a local table of 256
// colours (8 x 8 x 4) or 64 (4 x 4 x 4).
Bytes PhotoAnimation(bool colors64) {
    const int levels[3] = {colors64 ? 4 : 8, colors64 ? 4 : 8, 4};
    const Scene scene;
    constexpr int w = 640, h = 480;
    tbx::TGIFImage image;
    image.Header->ColorTable->Add(tbx::RGBColor(0, 0, 0));
    image.Header->ColorTable->Add(tbx::RGBColor(255, 255, 255));
    std::vector<uint8_t> indices;
    std::vector<tbx::TColor> table;
    for (int t = 0; t < 100; ++t) {
        auto* frame = new tbx::TGIFSubImage(&image);
        image.Frames->Add(frame);
        auto* gce = new tbx::TGIFGraphicControlExtension(frame);
        gce->SetDelayTime(4);
        frame->Extensions->Add(gce);
        if (t == 0) frame->Extensions->Add(new tbx::TGIFAppExtNSLoop(frame));
        frame->SetFrameWidth(w);
        frame->SetFrameHeight(h);
        Quantise(Film(scene, w, h, t), w, h, levels, indices, table);
        for (tbx::TColor c : table) frame->ColorTable->Add(c);
        std::copy(indices.begin(), indices.end(), frame->PixelData.get());
    }
    return Save(image);
}

// Flat shapes on a plain ground, as icons and drawn pictures are.
void DrawFlat(uint8_t* px, int w, int h, int colors, std::mt19937& rng) {
    std::fill(px, px + size_t(w) * h, static_cast<uint8_t>(rng() % colors));
    const int shapes = 1 + static_cast<int>(rng() % 5);
    for (int s = 0; s < shapes; ++s) {
        const int cx = static_cast<int>(rng() % w), cy = static_cast<int>(rng() % h);
        const int r = 1 + static_cast<int>(rng() % std::max(2, std::min(w, h) / 2));
        const auto c = static_cast<uint8_t>(rng() % colors);
        for (int y = std::max(0, cy - r); y < std::min(h, cy + r); ++y)
            for (int x = std::max(0, cx - r); x < std::min(w, cx + r); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) px[size_t(y) * w + x] = c;
    }
}

// Shading with noise: short strings.
void DrawPhoto(uint8_t* px, int w, int h, int colors, std::mt19937& rng) {
    const int phase = static_cast<int>(rng() % 100);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = 0.5 + 0.3 * std::sin((x + phase) / 7.0) + 0.15 * std::cos(y / 5.0) + (rng() % 100) / 1000.0;
            px[size_t(y) * w + x] = static_cast<uint8_t>(std::clamp(static_cast<int>(v * colors), 0, colors - 1));
        }
}

// One small file: a still or an animation of tiny frames, interlaced or not, a few kB.
Bytes SmallFile(std::mt19937& rng, bool interlaced, bool animated) {
    tbx::TGIFImage image;
    const int sw = 8 + static_cast<int>(rng() % 89), sh = 8 + static_cast<int>(rng() % 89);
    const int bits = 1 + static_cast<int>(rng() % 8);
    const int colors = 1 << bits;
    for (int i = 0; i < colors; ++i) image.Header->ColorTable->Add(tbx::RGBColor(i * 37 & 255, i * 11 & 255, 255 - i));
    const bool photo = rng() % 3 == 0;
    const int frames = animated ? 3 + static_cast<int>(rng() % 30) : 1;
    for (int f = 0; f < frames; ++f) {
        auto* frame = new tbx::TGIFSubImage(&image);
        image.Frames->Add(frame);
        if (animated) {
            auto* gce = new tbx::TGIFGraphicControlExtension(frame);
            gce->SetDelayTime(5);
            if (rng() % 3 == 0) {
                gce->SetTransparentColorFlag(true);
                gce->SetTransparentColorIndex(0);
                frame->HasTransparency = true;
            }
            frame->Extensions->Add(gce);
            if (f == 0) frame->Extensions->Add(new tbx::TGIFAppExtNSLoop(frame));
        }
        int w = sw, h = sh;
        if (animated && f > 0) {
            w = 1 + static_cast<int>(rng() % sw);
            h = 1 + static_cast<int>(rng() % sh);
            frame->SetFrameLeft(static_cast<int>(rng() % (sw - w + 1)));
            frame->SetFrameTop(static_cast<int>(rng() % (sh - h + 1)));
        }
        frame->SetFrameWidth(w);
        frame->SetFrameHeight(h);
        // Local tables are written without the interlace flag, so interlaced frames keep the global one.
        if (!interlaced && animated && rng() % 4 == 0)
            for (int i = 0; i < colors; ++i) frame->ColorTable->Add(tbx::RGBColor(255 - i, i * 5 & 255, i * 3 & 255));
        if (interlaced) frame->SetImageFlags(0x40);
        (photo ? DrawPhoto : DrawFlat)(frame->PixelData.get(), w, h, colors, rng);
    }
    return Save(image);
}

std::vector<Bytes> SmallCorpus() {
    std::mt19937 rng(4242);
    std::vector<Bytes> files;
    for (int i = 0; i < 1200; ++i) files.push_back(SmallFile(rng, i % 3 == 0, i % 2 == 0));
    return files;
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

// The files that came out slowest against Wuffs, timed again: the largest of 1200 quick ratios
// is mostly the noise of one of them. Each is timed in 31 pairs of runs of about a millisecond,
// ours and Wuffs's one right after the other so that both meet the same machine, and the
// median of the pairs' ratios counts. Slowest first.
std::vector<std::pair<double, size_t>> RetimeWorst(tbx::TGIFImage& image, const std::vector<Bytes>& files,
                                                   std::vector<std::pair<double, size_t>> ratios) {
    std::sort(ratios.rbegin(), ratios.rend());
    if (ratios.size() > 20) ratios.resize(20);
    for (auto& [ratio, i] : ratios) {
        const Bytes& b = files[i];
        auto ours = [&] { OurLoad(image, b); };
        auto wuffs = [&] { WuffsLoad(b); };
        // Repetitions for about a millisecond of each.
        int reps = 1;
        for (double t = 0; t < 1e-3 && reps < (1 << 20); reps *= 2) {
            const double t0 = CpuNow();
            for (int k = 0; k < reps; ++k) ours();
            t = CpuNow() - t0;
        }
        std::vector<double> pairs;
        for (int round = 0; round < 31; ++round) {
            double t0 = CpuNow();
            for (int k = 0; k < reps; ++k) ours();
            const double to = CpuNow() - t0;
            t0 = CpuNow();
            for (int k = 0; k < reps; ++k) wuffs();
            pairs.push_back(to / (CpuNow() - t0));
        }
        ratio = Median(pairs);
    }
    std::sort(ratios.rbegin(), ratios.rend());
    return ratios;
}

struct Input {
    std::string name;
    Bytes bytes;
    bool suite;
};

}  // namespace

int main(int argc, char** argv) {
    // As the program does: frame buffers come from the heap and go back to it, instead of fresh
    // zero pages mapped (and faulted in) for every large frame.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Every frame decoded by the load, as a picture that fits its frame cache is: the decoder's
    // time, not the walk of frames past the cache.
    tbx::TGIFFrameCache::BudgetOverride = SIZE_MAX;
    if (argc == 3 && std::string(argv[1]) == "--peak") return PeakMode(argv[2]);
    // One decode of FILE, for instruction counts under callgrind.
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--once") {
        tbx::GifEngineStartup(24);
        const Bytes bytes = ReadFile(argv[3]);
        const std::string who = argv[2];
        const int times = argc == 5 ? std::atoi(argv[4]) : 1;
        int frames = 0;
        tbx::TGIFImage image;
        for (int i = 0; i < times; ++i)
            if (who == "count") {
                tbx::TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
                tbx::LoadFramesOnlyFromStream(image, s);
                frames = image.Frames->Count();
            } else {
                frames = who == "giflib" ? GiflibSlurp(bytes) : who == "wuffs" ? WuffsLoad(bytes) : OurLoad(image, bytes);
            }
        std::printf("%d frames\n", frames);
        return 0;
    }
    tbx::InstallGIFWriter();
    tbx::GifEngineStartup(24);
    // Ours against Wuffs on the given files, each timed as the slowest small files are.
    if (argc >= 3 && std::string(argv[1]) == "--against-wuffs") {
        std::vector<Bytes> files;
        std::vector<std::pair<double, size_t>> ratios;
        for (int a = 2; a < argc; ++a) {
            files.push_back(ReadFile(argv[a]));
            ratios.push_back({0, files.size() - 1});
        }
        tbx::TGIFImage image;
        for (const auto& [ratio, i] : RetimeWorst(image, files, ratios)) std::printf("%s: vs-wuffs %.3f\n", argv[i + 2], ratio);
        return 0;
    }

    // Inputs: the public suites, large stills, a long animation, the photo-like animation.
    std::vector<Input> inputs;
    const fs::path data = TOBRENIX_TESTDATA_DIR;
    if (fs::exists(data)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(data))
            if (e.is_regular_file() && e.path().extension() == ".gif") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) inputs.push_back({fs::relative(f, data).string(), ReadFile(f), true});
    }
    std::printf("generating large stills, a 300-frame animation, the photo-like animation and 1200 small files...\n");
    inputs.push_back({"generated/still-4000x3000.gif", GiflibGif(4000, 3000, {PhotoLike(4000, 3000, 1)}), false});
    {
        std::vector<Bytes> frames;
        for (int i = 0; i < 300; ++i) frames.push_back(PhotoLike(400, 300, 100 + i, i * 3));
        inputs.push_back({"generated/animation-300x400x300.gif", GiflibGif(400, 300, frames), false});
    }
    inputs.push_back({"generated/still-interlaced-2000x1500.gif", GiflibGif(2000, 1500, {PhotoLike(2000, 1500, 2)}, true), false});
    inputs.push_back({"generated/still-2000x1500.gif", GiflibGif(2000, 1500, {PhotoLike(2000, 1500, 2)}, false), false});
    const std::string photoName = "generated/photo-animation-640x480x100.gif";
    inputs.push_back({photoName, PhotoAnimation(false), false});
    const std::string photo64Name = "generated/photo-animation-64-colors-640x480x100.gif";
    inputs.push_back({photo64Name, PhotoAnimation(true), false});
    const std::vector<Bytes> small = SmallCorpus();

    if (argc == 3 && std::string(argv[1]) == "--write") {
        const fs::path dir = argv[2];
        fs::create_directories(dir / "small");
        for (const auto& in : inputs)
            if (!in.suite) WriteFile(dir / fs::path(in.name).filename(), in.bytes);
        for (size_t i = 0; i < small.size(); ++i) WriteFile(dir / "small" / ("small" + std::to_string(i) + ".gif"), small[i]);
        return 0;
    }

    // Only the small files, the worst ones listed: for work on the decoder's per-frame costs.
    if (argc == 2 && std::string(argv[1]) == "--small") {
        tbx::TGIFImage image;
        std::vector<std::pair<double, size_t>> ratios;
        double sumOurs = 0, sumWuffs = 0;
        for (size_t i = 0; i < small.size(); ++i) {
            const double to = BestPerCall([&] { OurLoad(image, small[i]); }, 7, 2e-4);
            const double tw = BestPerCall([&] { WuffsLoad(small[i]); }, 7, 2e-4);
            sumOurs += to;
            sumWuffs += tw;
            ratios.push_back({to / tw, i});
        }
        std::sort(ratios.rbegin(), ratios.rend());
        const auto worst = RetimeWorst(image, small, ratios);
        for (size_t k = 0; k < worst.size(); ++k) {
            const size_t i = worst[k].second;
            OurLoad(image, small[i]);
            std::printf("small%zu: %zu bytes, %d frames, vs-wuffs %.3f\n", i, small[i].size(), image.Frames->Count(), worst[k].first);
        }
        std::printf("vs-wuffs small files: %.3f overall, worst file %.3f\n", sumOurs / sumWuffs, worst.front().first);
        return 0;
    }

    std::printf("\n%-58s %9s %9s %9s %9s %8s %8s\n", "file", "bytes", "ours ms", "wuffs ms", "giflib ms", "vs-wuffs", "vs-giflib");
    std::vector<double> giflibRatios, largeSuiteRatios;
    double photoRatio = 0, photoBits = 0, photo64Ratio = 0, photo64Bits = 0;
    int checkedFrames = 0, differing = 0;
    tbx::TGIFImage image;
    for (const auto& in : inputs) {
        const auto& [name, bytes, suite] = in;
        const int ours = OurLoad(image, bytes);
        const int theirs = GiflibSlurp(bytes);
        const int wuffs = WuffsLoad(bytes);
        if (ours < 0 || theirs < 0 || wuffs < 0) {
            std::printf("%-58s %9zu   skipped (refused by%s%s%s)\n", name.c_str(), bytes.size(), ours < 0 ? " the engine" : "",
                        wuffs < 0 ? " wuffs" : "", theirs < 0 ? " giflib" : "");
            continue;
        }
        const Comparison cmp = Compare(bytes);
        checkedFrames += cmp.pixelFrames;
        const std::string notes = Describe(cmp);
        differing += !notes.empty();
        const double t1 = BestPerCall([&] { OurLoad(image, bytes); });
        const double tw = BestPerCall([&] { WuffsLoad(bytes); });
        const double t2 = BestPerCall([&] { GiflibSlurp(bytes); });
        giflibRatios.push_back(t1 / t2);
        if (suite && bytes.size() >= 100000) largeSuiteRatios.push_back(t1 / tw);
        std::printf("%-58s %9zu %9.3f %9.3f %9.3f %8.3f %8.3f%s\n", name.c_str(), bytes.size(), t1 * 1e3, tw * 1e3, t2 * 1e3,
                    t1 / tw, t1 / t2, notes.c_str());
        if (name == photoName || name == photo64Name) {
            uint64_t pixels = 0;
            for (int i = 0; i < image.Frames->Count(); ++i) pixels += image.Frames->Item(i)->PixelDataSize;
            (name == photoName ? photoRatio : photo64Ratio) = t1 / tw;
            (name == photoName ? photoBits : photo64Bits) = 8.0 * double(bytes.size()) / double(pixels);
        }
    }

    std::printf("\noutput against Wuffs's: %d frames' pixels compared; %d files differ (noted above)\n", checkedFrames, differing);

    // The small files: each timed alone.
    std::vector<double> tOurs(small.size()), tWuffs(small.size()), tGiflib(small.size());
    int refused = 0, differ = 0, smallChecked = 0;
    uint64_t smallBytes = 0;
    for (size_t i = 0; i < small.size(); ++i) {
        const Bytes& b = small[i];
        smallBytes += b.size();
        const Comparison c = Compare(b);
        smallChecked += c.pixelFrames;
        if (c.ours < 0 || c.wuffs < 0 || GiflibSlurp(b) < 0) ++refused;
        if (!Describe(c).empty()) {
            if (++differ <= 3) std::printf("small file %zu:%s\n", i, Describe(c).c_str());
        }
        tOurs[i] = BestPerCall([&] { OurLoad(image, b); }, 7, 2e-4);
        tWuffs[i] = BestPerCall([&] { WuffsLoad(b); }, 7, 2e-4);
        tGiflib[i] = BestPerCall([&] { GiflibSlurp(b); }, 7, 2e-4);
    }
    double sumOurs = 0, sumWuffs = 0, sumGiflib = 0, screened = 0;
    std::vector<std::pair<double, size_t>> ratios;
    for (size_t i = 0; i < small.size(); ++i) {
        sumOurs += tOurs[i];
        sumWuffs += tWuffs[i];
        sumGiflib += tGiflib[i];
        ratios.push_back({tOurs[i] / tWuffs[i], i});
        screened = std::max(screened, tOurs[i] / tWuffs[i]);
    }
    const auto retimed = RetimeWorst(image, small, ratios);
    const double worst = retimed.front().first;
    const size_t worstAt = retimed.front().second;
    const double n = double(small.size());
    std::printf("\nsmall files: %zu, %.1f kB on average%s\n", small.size(), double(smallBytes) / n / 1e3,
                refused ? (", " + std::to_string(refused) + " refused by a decoder").c_str() : "");
    std::printf("  output against Wuffs's: %d frames' pixels compared; %d files differ\n", smallChecked, differ);
    std::printf("  ours %.0f files/s, wuffs %.0f files/s, giflib %.0f files/s\n", n / sumOurs, n / sumWuffs, n / sumGiflib);
    std::printf("  worst file (%zu, %zu bytes), of the 20 slowest in the first timing timed again: %.3f (%.3f in the first)\n",
                worstAt, small[worstAt].size(), worst, screened);

    std::printf("\ndecode-vs-giflib: %.3f   (median over all files, our time / giflib's)\n", Median(giflibRatios));
    std::printf("vs-wuffs median, suite files >= 100 kB (%zu): %.3f   (our time / Wuffs's)\n", largeSuiteRatios.size(),
                Median(largeSuiteRatios));
    std::printf("vs-wuffs photo-like animation, 256-colour tables (%.2f bits a pixel): %.3f\n", photoBits, photoRatio);
    std::printf("vs-wuffs photo-like animation, 64-colour tables (%.2f bits a pixel): %.3f\n", photo64Bits, photo64Ratio);
    std::printf("vs-wuffs small files: %.3f overall, worst file %.3f\n", sumOurs / sumWuffs, worst);

    // The classification pass's work per file over a folder of 1000 GIFs.
    const fs::path work = fs::temp_directory_path() / ("tobrenix-bench-decode-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path folder = work / "classify";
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
    const double tc1 = BestCpuSeconds(ours, 5);
    const double tc2 = BestCpuSeconds(theirs, 3);
    std::printf("\nclassification of 1000 files: ours %.0f files/s, giflib %.0f files/s\n", 1000 / tc1, 1000 / tc2);
    std::printf("count-vs-giflib: %.2f   (one thread, the counting load alone; bench/run classify measures the command's pass)\n", tc2 / tc1);

    // Peak memory of loading the largest file, in a fresh process.
    const Input* largest = &inputs.front();
    for (const auto& in : inputs)
        if (in.bytes.size() > largest->bytes.size()) largest = &in;
    WriteFile(work / "largest.gif", largest->bytes);
    if (FILE* p = popen((fs::read_symlink("/proc/self/exe").string() + " --peak " + (work / "largest.gif").string()).c_str(), "r")) {
        long before = 0, after = 0;
        unsigned long long pixels = 0;
        if (std::fscanf(p, "%ld %ld %llu", &before, &after, &pixels) == 3) {
            const double used = (after - before) / 1024.0;
            const double bound = (largest->bytes.size() + 1.1 * pixels) / 1048576.0 + 16;
            std::printf("\npeak memory loading %s (%zu bytes, %llu pixels): %.1f MiB above start, bound %.1f MiB\n",
                        largest->name.c_str(), largest->bytes.size(), pixels, used, bound);
        }
        pclose(p);
    }
    fs::remove_all(work);
    tbx::GifEngineShutdown();
    return 0;
}
