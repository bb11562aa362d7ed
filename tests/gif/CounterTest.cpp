// The frame-counting load against the full load: the same frame count or the same failure, the
// same warnings and the same final stream position, on every file of the public suites, every
// prefix of the small ones, thousands of damaged streams and the crafted files of the load
// limits; and through files, where the counting load reads through its buffer.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "gif/CraftedFiles.h"
#include "gif/GIFCounter.h"
#include "gif/LZWDecoder.h"
#include "gif/TestSupport.h"

using namespace tbx;
using namespace gifbytes;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::string error;  // "Class: message", "" on success
    int frames = 0;
    std::vector<std::string> warnings;
    int64_t end = 0;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "{" << (o.error.empty() ? "ok" : o.error) << ", " << o.frames << " frames, end " << o.end << ", warnings:";
    for (const auto& w : o.warnings) os << " [" << w << "]";
    return os << "}";
}

template <typename LoadFn>
Outcome RunLoad(LoadFn&& load) {
    Outcome o;
    Recorder r;
    try {
        load(r.image);
    } catch (const std::exception& e) {
        o.error = ExceptionClassName(e) + ": " + e.what();
    }
    o.frames = r.image.Frames->Count();
    o.warnings = r.warnings;
    return o;
}

Outcome Full(const Bytes& bytes) {
    TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    Outcome o = RunLoad([&](TGIFImage& image) { image.LoadFromStream(s); });
    o.end = s.Position();
    return o;
}

Outcome Counted(const Bytes& bytes) {
    TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    Outcome o = RunLoad([&](TGIFImage& image) { LoadFramesOnlyFromStream(image, s); });
    o.end = s.Position();
    return o;
}

// Both loads, on both decoder paths for the full one.
void ExpectSame(const Bytes& bytes, const std::string& what) {
    const Outcome counted = Counted(bytes);
    const Outcome full = Full(bytes);
    ASSERT_EQ(counted, full) << what;
    lzw::ForceReferencePath = true;
    const Outcome reference = Full(bytes);
    lzw::ForceReferencePath = false;
    ASSERT_EQ(counted, reference) << what << " (reference path)";
}

std::vector<fs::path> SuiteFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(TestDataDir()))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Counter, EveryFileAndEveryPrefixOfTheSmallOnes) {
    const auto files = SuiteFiles();
    ASSERT_FALSE(files.empty()) << "no test data in " << TestDataDir();
    size_t prefixes = 0;
    for (const auto& path : files) {
        const Bytes bytes = ReadFile(path);
        ExpectSame(bytes, path.string());
        if (bytes.size() > 6000) continue;
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            const Outcome counted = Counted(prefix);
            const Outcome full = Full(prefix);
            ASSERT_EQ(counted, full) << path << " cut at " << cut;
            ++prefixes;
        }
    }
    EXPECT_GT(prefixes, 20000u);
}

// Mutations of the small suite files: bit flips, bytes set to block and code values, cuts,
// repeated and removed runs; and GIFs whose image data are random, mostly sound LZW codes.
TEST(Counter, DamagedStreams) {
    std::mt19937 rng(20240611);
    auto rnd = [&](size_t n) { return static_cast<size_t>(rng() % static_cast<uint32_t>(std::max<size_t>(n, 1))); };
    std::vector<Bytes> bases;
    for (const auto& path : SuiteFiles()) {
        Bytes b = ReadFile(path);
        if (b.size() <= 20000) bases.push_back(std::move(b));
    }
    const uint8_t interesting[] = {0x00, 0x01, 0x0A, 0x0B, 0x21, 0x2C, 0x3B, 0xF9, 0xFE, 0xFF, 0x80, 0x40};
    int streams = 0;
    for (int i = 0; i < 3000 && !bases.empty(); ++i) {
        Bytes b = bases[rnd(bases.size())];
        const int edits = 1 + static_cast<int>(rnd(4));
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const size_t at = rnd(b.size());
            switch (rnd(5)) {
                case 0: b[at] ^= static_cast<uint8_t>(1u << rnd(8)); break;
                case 1: b[at] = interesting[rnd(sizeof interesting)]; break;
                case 2: b.resize(at); break;
                case 3: {
                    const size_t n = std::min(rnd(64) + 1, b.size() - at);
                    b.insert(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                    break;
                }
                default: b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(b.size(), at + rnd(32) + 1)));
            }
        }
        ExpectSame(b, "mutation " + std::to_string(i));
        ++streams;
    }
    // Frames of random sizes whose codes stray now and then: codes beyond the table, extra clears
    // and end codes, first codes after a clear that are no root, cut chains.
    for (int i = 0; i < 3000; ++i) {
        Builder g;
        g.Header().Screen(1 + static_cast<int>(rnd(40)), 1 + static_cast<int>(rnd(40)), 0x81).Table(4);
        const int frames = 1 + static_cast<int>(rnd(3));
        for (int f = 0; f < frames; ++f) {
            const int m = static_cast<int>(rnd(10));
            const int mm = std::min(m, 8);
            const int clear = 1 << mm;
            std::vector<int> codes {clear};
            const int count = rnd(4) == 0 ? static_cast<int>(rnd(3000)) : static_cast<int>(rnd(300));
            for (int k = 0; k < count; ++k) {
                const size_t kind = rnd(100);
                if (kind < 2)
                    codes.push_back(static_cast<int>(rnd(4096)));
                else if (kind < 3)
                    codes.push_back(clear);
                else if (kind < 4 && rnd(4) == 0)
                    codes.push_back(clear + 1);
                else if (kind < 30 && k > 0)
                    codes.push_back(clear + 2 + static_cast<int>(rnd(k < 50 ? 1 + k / 2 : 60)));
                else
                    codes.push_back(static_cast<int>(rnd(std::max(1, clear))));
            }
            if (rnd(3)) codes.push_back(clear + 1);
            Bytes data = ImageData(m, codes, 1 + static_cast<int>(rnd(255)));
            if (rnd(5) == 0 && data.size() > 2) data.resize(1 + rnd(data.size() - 1));
            if (rnd(5) == 0) data[rnd(data.size())] ^= static_cast<uint8_t>(1u << rnd(8));
            const int w = static_cast<int>(rnd(30)), h = static_cast<int>(rnd(30));
            if (rnd(3) == 0) g.GraphicControl(static_cast<int>(rnd(2)), 0, static_cast<int>(rnd(4)));
            g.Image(0, 0, w, h, rnd(4) == 0 ? 0x40 : 0, data);
        }
        if (rnd(2)) g.Trailer();
        ExpectSame(g.b, "generated " + std::to_string(i));
        ++streams;
    }
    EXPECT_GE(streams, 5000);
}

namespace {

// An application extension whose data sub-blocks read as identifiers: looking its class up
// refines it 24 000 times and then goes back over 280 KB to the label, more than the counting
// load's buffer holds.
Bytes RefinementChain() {
    Bytes b = crafted::Screen(1, 1);
    const std::string unknown = "XYZ DataXYZ", loop = "NETSCAPE2.0", other = "ABCDEFGHIJK";
    b.insert(b.end(), {0x21, 0xFF, 11});
    b.insert(b.end(), unknown.begin(), unknown.end());
    for (int i = 0; i < 12000; ++i) {
        b.push_back(11);
        b.insert(b.end(), loop.begin(), loop.end());
        b.push_back(11);
        b.insert(b.end(), other.begin(), other.end());
    }
    b.insert(b.end(), {0, 0x3B});
    return b;
}

}  // namespace

TEST(Counter, CraftedFilesAndLongLookBacks) {
    for (const crafted::File& f : crafted::Files()) {
        SCOPED_TRACE(f.name);
        ExpectSame(f.bytes, f.name);
    }
    const Bytes chain = RefinementChain();
    ASSERT_GT(chain.size(), 280000u);
    ExpectSame(chain, "refinement chain");
    EXPECT_EQ(Counted(chain).frames, 1);
}

TEST(Counter, ThroughFiles) {
    const fs::path dir = fs::temp_directory_path() / ("tobrenix-counter-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto fromPath = [](const fs::path& p, bool count) {
        return RunLoad([&](TGIFImage& image) {
            if (count)
                LoadFramesOnlyFromPath(image, p.string());
            else
                image.LoadFromPath(p.string());
        });
    };
    std::vector<fs::path> paths = SuiteFiles();
    for (const crafted::File& f : crafted::Files()) {
        const fs::path p = dir / f.name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        paths.push_back(p);
    }
    for (const crafted::SparseFile& f : crafted::SparseFiles()) {
        ASSERT_TRUE(crafted::WriteSparse((dir / f.name).string(), f));
        paths.push_back(dir / f.name);
    }
    const Bytes chain = RefinementChain();
    std::ofstream(dir / "chain.gif", std::ios::binary).write(reinterpret_cast<const char*>(chain.data()), static_cast<std::streamsize>(chain.size()));
    paths.push_back(dir / "chain.gif");
    paths.push_back(dir / "missing.gif");
    paths.push_back(dir);  // a folder
    for (const auto& p : paths) {
        SCOPED_TRACE(p.string());
        const Outcome counted = fromPath(p, true);
        EXPECT_EQ(counted, fromPath(p, false));
    }
    EXPECT_EQ(fromPath(dir / "missing.gif", true).error.rfind("EFOpenError", 0), 0u);
    fs::remove_all(dir);
}

TEST(Counter, FramesOfACountedPictureHaveNoPixels) {
    Recorder r;
    const Bytes gif = TinyGif(3, 40, 30);
    TBytesStream s(gif.data(), static_cast<int64_t>(gif.size()));
    LoadFramesOnlyFromStream(r.image, s);
    ASSERT_EQ(r.image.Frames->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.image.Frames->Item(i)->FrameWidth(), 40);
        EXPECT_EQ(r.image.Frames->Item(i)->PixelData, nullptr);
    }
    // The same picture loads fully afterwards.
    EXPECT_EQ(Load(r, gif), "");
    EXPECT_NE(r.image.Frames->Item(2)->PixelData, nullptr);
}

// Frames on demand: every test file (from memory and from its path) and every prefix of the small
// ones loaded with a frame cache of one byte, so that every frame is walked by the load and
// decoded late, gives what the load that decodes every frame gives: the outcome, the warnings,
// the stream's end, and each frame's pixels.
namespace {

struct Frames {
    Outcome outcome;
    std::vector<std::string> pixels;  // each frame's, "-" for none
    bool onDemand = false;
    bool operator==(const Frames& o) const { return outcome == o.outcome && pixels == o.pixels; }
};

template <typename LoadFn>
Frames LoadFrames(LoadFn&& load, size_t budget) {
    Frames f;
    Recorder r;
    TGIFFrameCache::BudgetOverride = budget;
    try {
        f.outcome.end = load(r.image);
    } catch (const std::exception& e) {
        f.outcome.error = ExceptionClassName(e) + ": " + e.what();
    }
    TGIFFrameCache::BudgetOverride = 0;
    f.outcome.frames = r.image.Frames->Count();
    for (int i = 0; i < r.image.Frames->Count(); ++i) {
        const TGIFSubImage& frame = *r.image.Frames->Item(i);
        f.onDemand = f.onDemand || frame.PixelData.OnDemand();
        f.pixels.push_back(frame.PixelData ? std::string(reinterpret_cast<const char*>(frame.PixelData.get()), frame.PixelDataSize) : "-");
    }
    f.outcome.warnings = r.warnings;
    return f;
}

Frames FromBytes(const Bytes& bytes, size_t budget) {
    return LoadFrames(
        [&](TGIFImage& image) {
            TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
            try {
                image.LoadFromStream(s);
            } catch (...) {
                if (s.Position() != 0) throw std::logic_error("a failed load left the stream elsewhere");
                throw;
            }
            return s.Position();
        },
        budget);
}

}  // namespace

TEST(OnDemand, EveryTestFileGivesTheSameFrames) {
    size_t late = 0, prefixes = 0;
    for (const auto& path : SuiteFiles()) {
        const Bytes bytes = ReadFile(path);
        const Frames all = FromBytes(bytes, SIZE_MAX);
        const Frames onDemand = FromBytes(bytes, 1);
        ASSERT_EQ(onDemand, all) << path;
        late += onDemand.onDemand ? 1 : 0;
        const Frames fromPath = LoadFrames([&](TGIFImage& image) { image.LoadFromPath(path.string()); return int64_t(0); }, 1);
        ASSERT_EQ(fromPath.pixels, all.pixels) << path << " from its path";
        ASSERT_EQ(fromPath.outcome.warnings, all.outcome.warnings) << path << " from its path";
        if (bytes.size() > 3000) continue;
        for (size_t cut = 0; cut < bytes.size(); cut += 3) {
            const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            ASSERT_EQ(FromBytes(prefix, 1), FromBytes(prefix, SIZE_MAX)) << path << " cut at " << cut;
            ++prefixes;
        }
    }
    EXPECT_GT(late, 50u);
    EXPECT_GT(prefixes, 3000u);
}
