// Similar-animations benchmark, three figures from one run:
//   precision and recall of the signature's distance over the checks' pairs (near copies made with
//     gifsicle and ImageMagick from the suites' animations, and pairs alike only in part), beside
//     the same figures for a hash of the first frame alone;
//   signature-vs-decode: signing every file of a folder beside the full load alone of the same
//     warm files, on one thread;
//   search-10k-pairs: the exact comparisons the candidate search makes among 10 000 signatures
//     kept in an index, against all pairs, and its time beside the time of reading them back.
//
//   bench/run similar [DIR]    DIR: the folder to sign (made with giflib's encoder when not given)

#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include "BenchSupport.h"
#include "app/Index.h"
#include "app/Similar.h"
#include "app/SimilarPairs.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"
#include "platform/Streams.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr const char* kMarker = ".complete-similar-v1";

// Shaded pictures of their own for each file: a few waves of random direction and length that
// move a little each frame.
Bytes Waves(int w, int h, std::mt19937& rng, int frame, int waves = 3) {
    std::uniform_real_distribution<double> u(0, 1);
    struct Wave {
        double fx, fy, phase, amplitude, speed;
    };
    std::vector<Wave> ws;
    for (int i = 0; i < waves; ++i) {
        const double angle = u(rng) * 6.283, length = 6 + u(rng) * 40;
        ws.push_back({std::cos(angle) / length, std::sin(angle) / length, u(rng) * 6.283, 20 + u(rng) * 40, 0.2 + u(rng) * 0.5});
    }
    Bytes px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 128;
            for (const Wave& wv : ws) v += wv.amplitude * std::sin(x * wv.fx + y * wv.fy + wv.phase + frame * wv.speed);
            px[size_t(y) * size_t(w) + size_t(x)] = static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
        }
    return px;
}

Bytes Animation(int w, int h, unsigned seed, int frames) {
    std::vector<Bytes> fs_;
    for (int f = 0; f < frames; ++f) {
        std::mt19937 rng(seed);  // the same waves in every frame, moved by the frame
        fs_.push_back(Waves(w, h, rng, f));
    }
    return GiflibGif(w, h, fs_);
}

void MakeFolder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::mt19937 rng(91);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    for (int i = 0; i < 300; ++i) {
        const int frames = i < 150 ? 1 : i < 290 ? pick(3, 30) : 60;
        const int w = frames == 60 ? 400 : pick(32, 400), h = frames == 60 ? 300 : pick(32, 300);
        const Bytes gif = Animation(w, h, unsigned(i * 7919 + 1), frames);
        char name[40];
        std::snprintf(name, sizeof name, "gif%04d.gif", i);
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
    }
    std::ofstream(dir / kMarker) << "made by bench_similar\n";
}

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

int SignAll(const std::vector<std::string>& files) {
    int made = 0;
    for (const auto& f : files) made += tbx::FileSignature(f).has_value();
    return made;
}

void PrecisionAndRecall() {
    const similarpairs::TTools tools = similarpairs::FindTools();
    if (!tools.Missing.empty()) {
        std::printf("precision and recall: not measured: %s\n", tools.Missing.c_str());
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("tobrenix-bench-similar-pairs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<similarpairs::TPair> pairs;
    const std::string failed = similarpairs::MakePairs(TOBRENIX_TESTDATA_DIR, dir.string(), tools, pairs);
    if (!failed.empty()) std::printf("  !! could not make a pair: %s\n", failed.c_str());
    struct TCounts {
        int truePositive = 0, falsePositive = 0, falseNegative = 0;
        void Add(bool alike, bool found) {
            truePositive += alike && found;
            falsePositive += !alike && found;
            falseNegative += alike && !found;
        }
        double Precision() const { return truePositive + falsePositive ? double(truePositive) / (truePositive + falsePositive) : 1; }
        double Recall() const { return truePositive + falseNegative ? double(truePositive) / (truePositive + falseNegative) : 1; }
    } signature, firstFrame;
    // The first-frame method as duplicate finders apply it: a 64-bit DCT hash of the first
    // picture, alike within 10 bits.
    constexpr int kFirstFrameRadius = 10;
    int alike = 0;
    for (const auto& p : pairs) {
        const auto a = tbx::FileSignature(p.A), b = tbx::FileSignature(p.B);
        if (!a || !b || a->Frames.empty() || b->Frames.empty()) {
            std::printf("  !! %s: no signature\n", p.B.c_str());
            continue;
        }
        alike += p.Alike;
        const double d = tbx::SignatureDistance(*a, *b);
        signature.Add(p.Alike, d <= tbx::kDefaultSimilarThreshold);
        firstFrame.Add(p.Alike, std::popcount(a->Frames[0].Shape ^ b->Frames[0].Shape) <= kFirstFrameRadius);
        if (p.Alike != (d <= tbx::kDefaultSimilarThreshold))
            std::printf("  missed: %-22s distance %6.2f  %s\n", p.What.c_str(), d, fs::path(p.B).filename().c_str());
    }
    fs::remove_all(dir);
    std::printf("over %zu pairs (%d near copies, %zu alike only in part), threshold %.0f:\n", pairs.size(), alike,
                pairs.size() - size_t(alike), tbx::kDefaultSimilarThreshold);
    std::printf("  precision: %.3f   (first frame's hash: %.3f; target at least 0.99)\n", signature.Precision(), firstFrame.Precision());
    std::printf("  recall:    %.3f   (first frame's hash: %.3f; target at least 0.95)\n", signature.Recall(), firstFrame.Recall());
}

void SignatureVsDecode(const fs::path& dir) {
    const auto files = GifFiles(dir);
    uint64_t bytes = 0;
    for (const auto& f : files) bytes += fs::file_size(f);
    std::printf("\n%zu files, %.1f MB (%s)\n", files.size(), double(bytes) / 1e6, dir.c_str());
    LoadAll(files);  // warm the page cache
    const double tLoad = BestCpuSeconds([&] { LoadAll(files); }, 3);
    const double tSign = BestCpuSeconds([&] { SignAll(files); }, 3);
    const double n = double(files.size());
    std::printf("  full load (decode)  %8.3f ms a file\n", tLoad / n * 1e3);
    std::printf("  signature           %8.3f ms a file\n", tSign / n * 1e3);
    std::printf("signature-vs-decode: %.2f   (signing's time / decoding's time; target at most 1.5)\n", tSign / tLoad);
}

void Search10k() {
    constexpr int kFiles = 10000;
    // Screens of a few shapes, as collections have; every tenth file a near copy of the one
    // before it (its delays one unit longer).
    const int shapes[][2] = {{64, 48}, {64, 36}, {48, 48}, {36, 48}, {60, 48}};
    std::vector<tbx::TAnimationSignature> made;
    made.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        if (i % 10 == 9) {
            tbx::TAnimationSignature copy = made.back();
            for (size_t f = 0; f < copy.Frames.size(); ++f) copy.Frames[f].StartMs += int64_t(f) * 12;
            copy.PassMs += int64_t(copy.Frames.size()) * 12;
            made.push_back(copy);
            continue;
        }
        const auto& s = shapes[i % 5];
        const Bytes gif = Animation(s[0], s[1], unsigned(i + 1), 2 + i % 7);
        tbx::TBytesStream stream(gif.data(), int64_t(gif.size()));
        tbx::TGIFImage image;
        image.LoadFromStream(stream);
        made.push_back(tbx::PictureSignature(image));
    }
    const fs::path file = fs::temp_directory_path() / ("tobrenix-bench-similar-" + std::to_string(::getpid())) / "index.sqlite";
    std::vector<std::string> paths;
    std::vector<tbx::TFileVersion> stamps;
    {
        tbx::TIndex index(file.string());
        if (!index.Usable()) std::printf("  !! %s\n", index.ProblemText().c_str());
        for (int i = 0; i < kFiles; ++i) {
            paths.push_back("/collection/clip" + std::to_string(i) + ".gif");
            stamps.push_back({1, uint64_t(i + 1), 1000 + i, 1, 1});
            index.KeepLearnt(paths.back(), stamps.back(), tbx::kSignatureKind, tbx::SignatureBytes(made[size_t(i)]), tbx::WallClockNs());
        }
        index.Flush();
    }
    std::vector<std::optional<tbx::TAnimationSignature>> read(kFiles);
    const double tRead = MedianSeconds(
        [&] {
            tbx::TIndex index(file.string());
            index.BeginLookUps();
            for (int i = 0; i < kFiles; ++i)
                if (const auto bytes = index.Learnt(paths[size_t(i)], stamps[size_t(i)], tbx::kSignatureKind))
                    read[size_t(i)] = tbx::SignatureFromBytes(bytes->data(), bytes->size());
            index.EndLookUps();
        },
        3);
    fs::remove_all(file.parent_path());
    const auto kept = std::count_if(read.begin(), read.end(), [](const auto& s) { return s.has_value(); });
    tbx::TSimilarSearch search;
    size_t groups = 0;
    const double tSearch = MedianSeconds(
        [&] {
            search.Compared = 0;
            groups = tbx::SimilarGroups(read, search).size();
        },
        3);
    const double allPairs = double(kFiles) * (kFiles - 1) / 2;
    std::printf("\n%d signatures read back of %d kept, %zu groups (%d near copies made)\n", int(kept), kFiles, groups, kFiles / 10);
    std::printf("  exact comparisons: %lld of %.0f pairs\n", static_cast<long long>(search.Compared), allPairs);
    std::printf("search-10k-pairs: %.5f   (comparisons made / all pairs; target at most 0.01)\n", double(search.Compared) / allPairs);
    std::printf("  search %.1f ms   (reading the signatures from the index: %.1f ms)\n", tSearch * 1e3, tRead * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tobrenix-bench-similar";
    if (argc <= 1 && !fs::exists(dir / kMarker)) {
        std::printf("making %s with giflib's encoder...\n", dir.c_str());
        MakeFolder(dir);
    }
    PrecisionAndRecall();
    SignatureVsDecode(dir);
    Search10k();
    tbx::GifEngineShutdown();
    return 0;
}
