// The index against passes without it: the same outcome over the public suites with damaged
// copies, after files changed in every way that keeps or moves their names, with a program killed
// while it writes and with two programs at once; what it keeps and what it never keeps; the same
// pictures from it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "TempDir.h"
#include "app/Facts.h"
#include "app/Index.h"
#include "app/Similar.h"
#include "app/Sorter.h"
#include "gif/GIFImage.h"
#include "gif/GifBytes.h"
#include "platform/Exceptions.h"

using namespace tbx;
namespace fs = std::filesystem;
using Bytes = gifbytes::Bytes;

namespace {

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// All a pass gives: the animated files, the facts handed out, the counts, how it ended.
struct TOutcome {
    std::vector<std::string> animated;
    std::vector<std::pair<int, TFileFacts>> facts;
    int files = 0, skipped = 0;
    // Names that could not be opened, with the reason; a failure that ended the pass.
    std::vector<std::pair<std::string, std::string>> unread;
    std::string failure;
    bool operator==(const TOutcome&) const = default;
};

void PrintTo(const TOutcome& o, std::ostream* out) {
    *out << o.files << " files, " << o.skipped << " skipped, " << o.animated.size() << " animated, " << o.unread.size() << " unread, failure '" << o.failure << "'";
}

TOutcome Pass(const std::vector<std::string>& names, TIndex* index, int workers = 2) {
    TStringList found, animated;
    for (const auto& n : names) found.Add(n);
    TOutcome o;
    TPassOptions options;
    options.Workers = workers;
    options.Index = index;
    options.Facts = [&](int i, const TFileFacts& f) { o.facts.emplace_back(i, f); };
    try {
        const TPassResult r = ClassifyAnimated(found, animated, options);
        o.files = r.Files;
        o.skipped = r.Skipped;
        for (const TUnreadFile& u : r.Unread) o.unread.emplace_back(u.Path, u.Reason);
    } catch (const std::exception& e) {
        o.failure = ExceptionClassName(e) + ": " + e.what();
    }
    o.animated = animated.Items();
    return o;
}

// An index at file for a test: what it reads is kept at once, though the files were just written.
std::unique_ptr<TIndex> OpenIndex(const std::string& file) {
    auto index = std::make_unique<TIndex>(file);
    EXPECT_TRUE(index->Usable()) << index->ProblemText();
    index->SettleNs = 0;
    return index;
}

int64_t Rows(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    int64_t rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM files", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        rows = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// Copies of the public suites' files, and damaged copies of the GIFs among them: cut short and
// with bytes flipped.
class IndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> originals;
        for (const auto& e : fs::recursive_directory_iterator(std::string(TOBRENIX_TESTDATA_DIR)))
            if (e.is_regular_file() && e.path().extension() == ".gif") originals.push_back(e.path().string());
        std::sort(originals.begin(), originals.end());
        std::mt19937 rng(5);
        int n = 0;
        for (const std::string& path : originals) {
            const Bytes bytes = ReadFile(path);
            const auto name = [&](const char* what) { return std::to_string(n++) + "-" + what + ".gif"; };
            names_.push_back(dir_.Write(name("whole"), bytes));
            if (bytes.size() < 16) continue;
            names_.push_back(dir_.Write(name("cut"), Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2))));
            Bytes damaged = bytes;
            for (int i = 0; i < 4; ++i) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            names_.push_back(dir_.Write(name("flipped"), damaged));
        }
        file_ = dir_.Path() + "/cache/index.sqlite";
    }

    sortertest::TTempDir dir_;
    std::vector<std::string> names_;
    std::string file_;
};

TEST_F(IndexTest, PassesFillingTheIndexAndTakingFromItEndAsPassesWithoutIt) {
    // The same name twice, and a name that cannot be opened, which the pass lists at its end.
    std::vector<std::string> names = names_;
    names.insert(names.begin() + 5, names[2]);
    names.push_back(dir_.Path() + "/vanished.gif");
    const TOutcome cold = Pass(names, nullptr);
    // Many files the reader rejects (no facts), many animated, and the name that cannot be opened.
    ASSERT_LT(cold.facts.size() + 30, names.size());
    ASSERT_GT(cold.animated.size(), 20u);
    ASSERT_FALSE(cold.unread.empty());
    for (const int workers : {0, 2}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        fs::remove_all(dir_.Path() + "/cache");
        {
            const auto index = OpenIndex(file_);
            EXPECT_EQ(Pass(names, index.get(), workers), cold);
            EXPECT_EQ(index->Found, 0);
        }
        const auto index = OpenIndex(file_);
        EXPECT_EQ(Pass(names, index.get(), workers), cold);
        // Every name the reader read (the one twice too) came from the index.
        EXPECT_EQ(index->Found, static_cast<int>(names.size()) - 1);
    }
}

TEST_F(IndexTest, AFileChangedInAnyWayIsReadAgain) {
    {
        const auto index = OpenIndex(file_);
        Pass(names_, index.get());
    }
    // Every change below gets a later time than what the index holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> names = names_;
    const auto mtime = [](const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mtim;
    };
    const auto setMtime = [](const std::string& path, const timespec& t) {
        const timespec times[2] = {{0, UTIME_OMIT}, t};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    // Other bytes of the same size, the time put back.
    {
        const timespec t = mtime(names[0]);
        Bytes bytes = ReadFile(names[3]);
        bytes.resize(ReadFile(names[0]).size());
        dir_.Write(fs::path(names[0]).filename().string(), bytes);
        setMtime(names[0], t);
    }
    // Another size.
    std::ofstream(names[6], std::ios::binary | std::ios::app) << "tail";
    // Another time only.
    setMtime(names[9], timespec {1000000, 0});
    // Replaced by another file of the same size and time: another inode.
    {
        const timespec t = mtime(names[12]);
        Bytes bytes = ReadFile(names[15]);
        bytes.resize(ReadFile(names[12]).size());
        const std::string other = dir_.Write("replacement.tmp", bytes);
        setMtime(other, t);
        fs::rename(other, names[12]);
    }
    // Removed: the name is listed among those that cannot be opened.
    fs::remove(names[30]);
    // Renamed: the new name is listed, the old one no longer is; one renamed onto another's name.
    fs::rename(names[18], names[18] + ".renamed.gif");
    names[18] += ".renamed.gif";
    fs::rename(names[21], names[24]);
    names.erase(names.begin() + 21);

    const TOutcome cold = Pass(names, nullptr);
    ASSERT_FALSE(cold.unread.empty());
    const auto index = OpenIndex(file_);
    EXPECT_EQ(Pass(names, index.get()), cold);
    // Every name was looked up, and only the six changed ones and the removed one not found.
    EXPECT_EQ(index->Found, static_cast<int>(names.size()) - 7);
}

TEST_F(IndexTest, OnlyTheReadersVerdictOnSettledBytesIsKept) {
    const std::string gif = names_[0];
    const std::string bad = dir_.Write("bad.gif", {'N', 'O', 'T'});
    TIndex index(file_);
    ASSERT_TRUE(index.Usable());
    TGIFImage image;
    const TFrameCount good = CountFrames(image, gif), rejected = CountFrames(image, bad);
    TFrameCount unopened = CountFrames(image, dir_.Path());
    ASSERT_TRUE(rejected.Failure && unopened.Failure);
    unopened.Stamp = FileVersionOf(dir_.Path());
    // Read a moment after they were written: a change in the same tick of the clock would not
    // show in their times, so nothing is kept.
    index.KeepCount(gif, good, WallClockNs());
    index.KeepCount(bad, rejected, WallClockNs());
    index.Flush();
    EXPECT_FALSE(index.Count(gif, *FileVersionOf(gif)));
    // Read long enough after: kept, the rejection as the reader's own class and message; a file
    // that could not be opened never.
    index.SettleNs = 0;
    index.KeepCount(gif, good, WallClockNs());
    index.KeepCount(bad, rejected, WallClockNs());
    index.KeepCount(dir_.Path(), unopened, WallClockNs());
    index.Flush();
    const std::optional<TFrameCount> kept = index.Count(gif, *FileVersionOf(gif));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Frames, good.Frames);
    EXPECT_EQ(kept->Facts, good.Facts);
    const std::optional<TFrameCount> keptBad = index.Count(bad, *FileVersionOf(bad));
    ASSERT_TRUE(keptBad && keptBad->Failure);
    try {
        std::rethrow_exception(keptBad->Failure);
    } catch (const GIFException& e) {
        try {
            std::rethrow_exception(rejected.Failure);
        } catch (const GIFException& original) {
            EXPECT_STREQ(e.what(), original.what());
        }
    }
    EXPECT_FALSE(index.Count(dir_.Path(), *FileVersionOf(dir_.Path())));
    // Another generation of the same file is not this one.
    TFileVersion other = *FileVersionOf(gif);
    other.ChangedNs += 1;
    EXPECT_FALSE(index.Count(gif, other));
}

TEST_F(IndexTest, AKilledProgramLosesAtMostTheBatchItWasWriting) {
    const TOutcome cold = Pass(names_, nullptr);
    std::mt19937 rng(3);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(dir_.Path() + "/cache");
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Keeps every file it reads, four a batch, and says how many rows are written.
            ::close(report[0]);
            TIndex index(file_);
            index.SettleNs = 0;
            index.BatchSize = 1000000;
            TGIFImage image;
            const int64_t since = WallClockNs();
            for (size_t i = 0; i < names_.size(); ++i) {
                index.KeepCount(names_[i], CountFrames(image, names_[i]), since);
                if (i % 4 == 3) {
                    index.Flush();
                    const uint32_t written = static_cast<uint32_t>(i + 1);
                    if (!index.Usable() || ::write(report[1], &written, sizeof written) != sizeof written) ::_exit(1);
                }
            }
            ::_exit(0);
        }
        ::close(report[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 200));
        ::kill(child, SIGKILL);
        uint32_t written = 0, last = 0;
        while (::read(report[0], &last, sizeof last) == sizeof last) written = last;
        ::close(report[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Whole, with every batch it said was written (it may have written one more).
        const auto index = OpenIndex(file_);
        EXPECT_FALSE(index->WasSetAside());
        EXPECT_GE(Rows(file_), static_cast<int64_t>(written));
        EXPECT_EQ(Pass(names_, index.get()), cold);
    }
}

TEST_F(IndexTest, TwoProgramsUseOneIndexAtOnce) {
    const TOutcome cold = Pass(names_, nullptr);
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Three passes, each filling or taking from the index the other one writes too.
            bool same = true;
            for (int pass = 0; pass < 3; ++pass) {
                TIndex index(file_);
                index.SettleNs = 0;
                index.BatchSize = 8;
                same = same && index.Usable() && Pass(names_, &index, 0) == cold && index.Usable();
            }
            ::_exit(same ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const auto index = OpenIndex(file_);
    EXPECT_EQ(Pass(names_, index.get()), cold);
    EXPECT_EQ(index->Found, static_cast<int>(names_.size()));
}

TEST_F(IndexTest, TheSamePicturesTakeFingerprintsFromTheIndex) {
    // Every file twice under another name, so that strong fingerprints are made too.
    std::vector<std::string> names = names_;
    for (size_t i = 0; i < 40; ++i) names.push_back(dir_.Write("twin-" + std::to_string(i) + ".gif", ReadFile(names_[i])));
    TFingerprintCache plain;
    const auto expected = Fingerprints(names, plain, 2, nullptr);
    ASSERT_TRUE(expected);
    ASSERT_GT(SameGroups(*expected).size(), 10u);
    int kept = 0;
    for (int run = 0; run < 2; ++run) {
        const auto index = OpenIndex(file_);
        TFingerprintCache cache;
        cache.Index = index.get();
        EXPECT_EQ(Fingerprints(names, cache, 2, nullptr), expected);
        if (run == 0) kept = index->LookedUp - index->Found;
        // The second run looks every one up and finds all it kept.
        if (run == 1) {
            const auto printed = std::count_if(expected->begin(), expected->end(), [](const auto& p) { return p.has_value(); });
            EXPECT_GE(index->Found, static_cast<int>(printed));
        }
    }
    EXPECT_GT(kept, 0);
    // Emptied: nothing is found.
    const auto index = OpenIndex(file_);
    index->Clear();
    TFingerprintCache cache;
    cache.Index = index.get();
    EXPECT_EQ(Fingerprints(names, cache, 0, nullptr), expected);
    EXPECT_EQ(index->Found, 0);
}

// Signatures of similar animations are kept among what later work learnt: taken from the index
// for files as they were, made again for a file that changed, and gone when the file's row is
// replaced by what another reading of it learnt.
TEST_F(IndexTest, SignaturesAreTakenFromTheIndexOnlyForUnchangedFiles) {
    const std::vector<std::string> names(names_.begin(), names_.begin() + std::min<size_t>(names_.size(), 60));
    const auto expected = Signatures(names, nullptr, 2, nullptr);
    ASSERT_TRUE(expected);
    const auto signed_ = std::count_if(expected->begin(), expected->end(), [](const auto& s) { return s.has_value(); });
    ASSERT_GT(signed_, 20);
    for (int run = 0; run < 2; ++run) {
        const auto index = OpenIndex(file_);
        EXPECT_EQ(Signatures(names, index.get(), 2, nullptr), expected);
        EXPECT_EQ(index->Found, run == 0 ? 0 : static_cast<int>(signed_));
    }
    // Another animation under the same name: its own signature, not the one kept.
    size_t changed = 0;
    while (changed < names.size() && !(*expected)[changed]) ++changed;
    ASSERT_LT(changed, names.size());
    const std::string other = dir_.Write("other.gif", gifbytes::TinyGif(3, 5, 4));
    fs::copy_file(other, names[changed], fs::copy_options::overwrite_existing);
    {
        const auto index = OpenIndex(file_);
        const auto again = Signatures(names, index.get(), 0, nullptr);
        ASSERT_TRUE(again);
        EXPECT_EQ((*again)[changed], FileSignature(other));
        EXPECT_EQ(index->Found, static_cast<int>(signed_) - 1);
    }
    // A count of the file kept under a newer stamp replaces its row: the signature goes with it.
    const auto index = OpenIndex(file_);
    TGIFImage image;
    TFrameCount count = CountFrames(image, names[changed]);
    ASSERT_TRUE(count.Stamp);
    count.Stamp->ModifiedNs += 1;
    index->KeepCount(names[changed], count, WallClockNs());
    index->Flush();
    const std::optional<TFileVersion> was = count.Stamp;
    EXPECT_FALSE(index->Learnt(names[changed], *was, kSignatureKind));
}

}  // namespace
