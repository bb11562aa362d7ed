// The limits of one load: crafted files that would cost gigabytes or millions of objects end
// with a clean GIFException or a clean load, each in a process of its own whose peak memory is
// measured; a failed load lets its frames go at once; zeros after the data end the reading.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gif/CraftedFiles.h"
#include "gif/GIFFileReader.h"
#include "gif/GIFReader.h"
#include "gif/TestSupport.h"

using namespace tbx;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() : path_(fs::temp_directory_path() / ("tobrenix-limits-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

struct Probe {
    std::string outcome;
    long beforeKiB = 0, peakKiB = 0;
    long long bytesRead = -1;
    std::string warnings;  // each followed by " | "
};

// The load in a fresh process, so that its peak memory is its own; count: the counting load.
Probe RunProbe(const fs::path& file, bool count = false) {
    Probe p;
    const std::string cmd = std::string(TOBRENIX_LOAD_PROBE) + (count ? " --count" : "") + " '" + file.string() + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return p;
    auto line = [pipe] {
        char text[512] = {};
        std::string s = std::fgets(text, sizeof text, pipe) ? text : "";
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    };
    p.outcome = line();
    if (std::sscanf(line().c_str(), "%ld %ld", &p.beforeKiB, &p.peakKiB) != 2) p.outcome += " (no memory figures)";
    if (std::sscanf(line().c_str(), "%lld", &p.bytesRead) != 1) p.outcome += " (no read figure)";
    p.warnings = line();
    pclose(pipe);
    return p;
}

void WriteFile(const fs::path& p, const crafted::Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasured = false;  // the sanitizer's shadow memory and quarantine change the figures
#else
constexpr bool kMeasured = true;
#endif

void ExpectWithinMemory(const std::string& name, const Probe& p, int64_t fileSize) {
    const long usedKiB = p.peakKiB - p.beforeKiB;
    std::printf("  %-32s %12lld bytes  peak %7.1f MiB above start (%7.1f MiB in all)  %s\n", name.c_str(),
                static_cast<long long>(fileSize), usedKiB / 1024.0, p.peakKiB / 1024.0, p.outcome.c_str());
    if (!kMeasured) return;
    // Sparse files count with what the reader looks at of them, not with their declared size.
    const int64_t counted = std::min<int64_t>(fileSize, kMaxFileBytes);
    EXPECT_LE(int64_t(usedKiB) * 1024, (int64_t(320) << 20) + 8 * counted) << name;
}

}  // namespace

TEST(Limits, CraftedFilesEndCleanlyWithinTheirMemory) {
    TempDir dir;
    for (const crafted::File& f : crafted::Files()) {
        SCOPED_TRACE(f.name);
        WriteFile(dir / f.name, f.bytes);
        const Probe p = RunProbe(dir / f.name);
        EXPECT_EQ(p.outcome, f.outcome);
        ExpectWithinMemory(f.name, p, static_cast<int64_t>(f.bytes.size()));
        fs::remove(dir / f.name);
    }
    for (const crafted::SparseFile& f : crafted::SparseFiles()) {
        SCOPED_TRACE(f.name);
        if (!crafted::WriteSparse(dir / f.name, f)) {
            ADD_FAILURE() << "cannot make a sparse file of " << f.size << " bytes";
            continue;
        }
        const Probe p = RunProbe(dir / f.name);
        EXPECT_EQ(p.outcome, f.outcome);
        ExpectWithinMemory(f.name, p, f.size);
        fs::remove(dir / f.name);
    }
}

// A header and then zeros up to the largest file a load reads (what a download preallocated and
// never finished looks like): both loads stop a megabyte into the zeros with a warning, having
// read little more than that, in little memory. Read whole and skipped byte by byte, the file
// took 1 GB and 9 s.
TEST(Limits, ZerosAfterTheDataEndTheReading) {
    TempDir dir;
    const crafted::SparseFile f {"header-then-zeros.gif", crafted::Screen(1, 1), kMaxFileBytes, "0 frames"};
    ASSERT_TRUE(crafted::WriteSparse(dir / f.name, f));
    for (const bool count : {false, true}) {
        SCOPED_TRACE(count ? "counting load" : "full load");
        const Probe p = RunProbe(dir / f.name, count);
        EXPECT_EQ(p.outcome, "0 frames");
        EXPECT_EQ(p.warnings, "Too many stray bytes: more than 1048576 that begin no block | Hibás Image trailer | ");
        EXPECT_GT(p.bytesRead, kMaxStrayBytes);
        EXPECT_LE(p.bytesRead, kMaxStrayBytes + 2 * TBufferedFileReader::kChunk);
        std::printf("  %s: read %lld bytes, peak %.1f MiB above start\n", count ? "counting" : "full", p.bytesRead,
                    (p.peakKiB - p.beforeKiB) / 1024.0);
        if (kMeasured) {
            EXPECT_LE(p.peakKiB - p.beforeKiB, 8 * 1024);
        }
    }
}

TEST(Limits, AFailedLoadLetsItsFramesGo) {
    // Two good frames, then a frame whose extension cannot be read.
    gifbytes::Builder g;
    g.Header().Screen(2, 2, 0x81).Table(4).SimpleImage(2, 2, {1, 2, 3, 0}).SimpleImage(2, 2, {0, 1, 2, 3}).Raw({0x21, 0xFF, 9});
    gifbytes::Recorder r;
    EXPECT_EQ(gifbytes::Load(r, g.b), "GIFException: Unsupported Application Extension block size");
    EXPECT_EQ(r.image.Frames->Count(), 0);
    EXPECT_EQ(r.image.Loading, nullptr);
    // The picture loads again afterwards.
    EXPECT_EQ(gifbytes::Load(r, gifbytes::TinyGif(3)), "");
    EXPECT_EQ(r.image.Frames->Count(), 3);
}

TEST(Limits, LoadFromPathChecksTheFileBeforeReadingIt) {
    TempDir dir;
    const struct {
        const char* name;
        crafted::Bytes bytes;
        std::string error;
    } rows[] = {
        {"empty.gif", {}, "GIFException: Premature end of data"},
        {"short.gif", {'G', 'I', 'F', '8', '9'}, "GIFException: Premature end of data"},
        {"no-signature.gif", crafted::Bytes(64, 'x'), "GIFException: Érvénytelen GIF signature"},
        {"late-signature.gif", {1, 2, 3, 4, 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(dir / row.name, row.bytes);
        // A picture that held frames is cleared by a failing load, as a failing stream load clears it.
        TGIFImage image;
        gifbytes::Bytes tiny = gifbytes::TinyGif(2);
        TBytesStream s(tiny.data(), static_cast<int64_t>(tiny.size()));
        image.LoadFromStream(s);
        std::vector<int> stages;
        image.OnProgress = [&](TPersistent*, TProgressStage stage, int, bool, const TRect&, const std::string&) {
            stages.push_back(static_cast<int>(stage));
        };
        std::string error;
        try {
            image.LoadFromPath((dir / row.name).string());
        } catch (const std::exception& e) {
            error = ExceptionClassName(e) + ": " + e.what();
        }
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(image.Frames->Count(), 0);
        EXPECT_EQ(stages, (std::vector<int>{0, 2}));
    }
}
