// The copy of the selection without a window: names, byte copies and their failures, the log.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "CsvReader.h"
#include "app/CopyFiles.h"
#include "platform/Exceptions.h"

using namespace tbx;
namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary folder, removed with its content.
struct TFolder {
    fs::path root;
    explicit TFolder(const std::string& tag) {
        root = fs::temp_directory_path() / ("tobrenix-copy-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TFolder() { fs::remove_all(root); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root / name, std::ios::binary) << bytes;
        return (root / name).string();
    }
    std::string Dir() const { return root.string() + "/"; }
};

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that differ from block to block, so a repeated or skipped block shows.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return s;
}

}  // namespace

TEST(CopyNames, NumberedNamesAndEntryNames) {
    const struct {
        const char* name;
        int counter;
        const char* numbered;
    } rows[] = {
        {"a.gif", 0, "a0000.gif"},         {"a.gif", 1, "a0001.gif"},
        {"a.gif", 9999, "a9999.gif"},      {"a.gif", 10000, "a10000.gif"},
        {"readme", 0, "readme0000"},       {"a.b.gif", 3, "a.b0003.gif"},
        {".hidden", 0, "0000.hidden"},     {"ends.", 0, "ends0000."},
        {"20240305_090703_log.csv", 0, "20240305_090703_log0000.csv"},
    };
    for (const auto& row : rows) EXPECT_EQ(NumberedName(row.name, row.counter), row.numbered) << row.name;

    // The name is the part after the last '/'; a colon is an ordinary character here.
    EXPECT_EQ(EntryFileName("/a/b/c.gif"), "c.gif");
    EXPECT_EQ(EntryFileName("//c.gif"), "c.gif");
    EXPECT_EQ(EntryFileName("/a/x:y.gif"), "x:y.gif");
    EXPECT_EQ(EntryFileName("plain.gif"), "plain.gif");
}

TEST(CopyNames, LogFileNameFromTheLocalTime) {
    const struct {
        TLocalDateTime now;
        const char* name;
    } rows[] = {
        {{2024, 3, 5, 9, 7, 3, 999}, "20240305_090703_log.csv"},  // milliseconds play no part
        {{2024, 12, 31, 23, 59, 59, 0}, "20241231_235959_log.csv"},
        {{2025, 1, 1, 0, 0, 0, 0}, "20250101_000000_log.csv"},
        {{987, 6, 7, 8, 9, 10, 0}, "9870607_080910_log.csv"},      // the year as it is, no padding
        {{12345, 10, 11, 12, 13, 14, 0}, "123451011_121314_log.csv"},
    };
    for (const auto& row : rows) EXPECT_EQ(MakeLogFileName(row.now), row.name);
}

TEST(CopyFileBlocks, CopiesEveryByteAroundTheBlockSize) {
    TFolder from("from"), to("to");
    for (const size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{3 * 4096 + 5}}) {
        SCOPED_TRACE(size);
        std::string name = std::to_string(size);  // (GCC 12 warns falsely on "f" + to_string(size))
        name += ".gif";
        const std::string source = from.Write(name, Pattern(size));
        EXPECT_EQ(CopyFileBlocks(source, to.Dir() + name), TCopyOutcome::Done);
        EXPECT_EQ(Bytes(to.Dir() + name), Pattern(size));
    }
}

TEST(CopyFileBlocks, ReplacesNothingAndLeavesNothingBehindOnFailure) {
    TFolder from("from"), to("to");
    const std::string source = from.Write("s.gif", "GIF89a source");
    fs::create_directory(from.root / "folder.gif");
    ASSERT_EQ(::mkfifo((from.root / "pipe.gif").c_str(), 0600), 0);
    const std::string existing = to.Write("taken.gif", "earlier");
    fs::create_directory(to.root / "dir.gif");
    fs::create_symlink(to.root / "nowhere" / "target.gif", to.root / "dangling.gif");

    const struct {
        const char* name;
        std::string source, target;
        TCopyOutcome outcome;
    } rows[] = {
        {"missing source", from.Dir() + "none.gif", to.Dir() + "n1.gif", TCopyOutcome::Failed},
        {"folder as source", from.Dir() + "folder.gif", to.Dir() + "n2.gif", TCopyOutcome::Failed},
        // Fails at once instead of waiting for a writer.
        {"named pipe as source", from.Dir() + "pipe.gif", to.Dir() + "n3.gif", TCopyOutcome::Failed},
        {"a file holds the name", source, existing, TCopyOutcome::NameTaken},
        {"a dangling link holds the name", source, to.Dir() + "dangling.gif", TCopyOutcome::NameTaken},
        {"a folder holds the name", source, to.Dir() + "dir.gif", TCopyOutcome::Failed},
        {"no such target folder", source, to.Dir() + "missing/n4.gif", TCopyOutcome::Failed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CopyFileBlocks(row.source, row.target), row.outcome);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    // Nothing new in the target folder, nothing replaced, nothing written through the link.
    EXPECT_EQ(Bytes(existing), "earlier");
    EXPECT_FALSE(fs::exists(to.root / "nowhere"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(to.root)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dangling.gif", "dir.gif", "taken.gif"}));
}

TEST(CopyIntoFolder, TakesTheFirstNameNoFileHolds) {
    TFolder from("from"), to("to");
    const std::string a = from.Write("a.gif", "new a");
    const std::string readme = from.Write("readme", "new readme");
    const std::string clash = from.Write("clash.gif", "new clash");
    to.Write("a.gif", "old a");
    to.Write("a0000.gif", "old a0000");
    to.Write("readme", "old readme");
    fs::create_directory(to.root / "b.gif");  // a folder is no clash, so the copy fails

    EXPECT_EQ(CopyIntoFolder(a, to.Dir()), "a0001.gif");
    EXPECT_EQ(CopyIntoFolder(readme, to.Dir()), "readme0000");
    EXPECT_EQ(Bytes(to.Dir() + "a0001.gif"), "new a");
    EXPECT_EQ(Bytes(to.Dir() + "a.gif"), "old a");
    EXPECT_EQ(Bytes(to.Dir() + "a0000.gif"), "old a0000");
    EXPECT_EQ(Bytes(to.Dir() + "readme0000"), "new readme");

    const std::string b = from.Write("b.gif", "new b");
    try {
        CopyIntoFolder(b, to.Dir());
        ADD_FAILURE() << "a folder of the name must make the copy fail";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Nem lehet átmásolni a b.gif filet");
    }

    // A file that appears after the name was found free is not replaced: the next name is taken.
    to.Write("clash.gif", "appeared meanwhile");
    const auto looksFree = [](const std::string& path) { return EntryFileName(path) != "clash.gif" && FileExists(path); };
    EXPECT_EQ(CopyIntoFolder(clash, to.Dir(), looksFree), "clash0000.gif");
    EXPECT_EQ(Bytes(to.Dir() + "clash.gif"), "appeared meanwhile");
    EXPECT_EQ(Bytes(to.Dir() + "clash0000.gif"), "new clash");
}

TEST(CopyLog, LinesReadBackWithSemicolonsAsSeparators) {
    const std::string folder = "/target/";
    // Plain names keep the line exactly as it always was.
    EXPECT_EQ(CopyLogLine("/src/a.gif", folder, "a0001.gif"), "/src/a.gif; --> /target/a0001.gif");
    EXPECT_EQ(CopyLogLine("/src/a.gif", "//", "a.gif"), "/src/a.gif; --> //a.gif");

    const struct {
        const char* name;
        std::string source;
        std::string copy;
    } rows[] = {
        {"semicolon in the name", "/src/x;y.gif", "x;y.gif"},
        {"double quote in the name", "/src/say \"hi\".gif", "say \"hi\".gif"},
        {"line break in the name", "/src/two\nlines.gif", "two\nlines.gif"},
        {"semicolon in the folder only", "/s;rc/a.gif", "a.gif"},
        {"plain", "/src/plain.gif", "plain.gif"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto fields = apptest::ReadCsvRecord(CopyLogLine(row.source, folder, row.copy), ';');
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(*fields, (std::vector<std::string>{row.source, " --> " + folder + row.copy}));
    }
    EXPECT_EQ(CopyLogLine("/src/x;y.gif", folder, "x;y.gif"), "\"/src/x;y.gif\";\" --> /target/x;y.gif\"");
    EXPECT_EQ(CopyLogCreditLine().substr(0, 11), "Tobrenix - ");
    EXPECT_TRUE(CopyLogCreditLine().ends_with(" ; Verzió:1.0.0.0 "));
}

TEST(CopyLog, NeverReplacesAnEarlierLog) {
    TFolder to("log");
    const TLocalDateTime now{2024, 3, 5, 9, 7, 3, 0};
    TStringList lines;
    lines.Add("first");
    EXPECT_EQ(WriteCopyLog(to.Dir(), lines, now), "20240305_090703_log.csv");
    lines.Add("second");
    EXPECT_EQ(WriteCopyLog(to.Dir(), lines, now), "20240305_090703_log0000.csv");
    EXPECT_EQ(WriteCopyLog(to.Dir(), lines, now), "20240305_090703_log0001.csv");
    EXPECT_EQ(Bytes(to.Dir() + "20240305_090703_log.csv"), "first\r\n");
    EXPECT_EQ(Bytes(to.Dir() + "20240305_090703_log0001.csv"), "first\r\nsecond\r\n");

    // A folder that holds the log's name is no clash, so writing fails as creating does.
    fs::create_directory(to.root / "20250101_000000_log.csv");
    EXPECT_THROW(WriteCopyLog(to.Dir(), lines, {2025, 1, 1, 0, 0, 0, 0}), EFCreateError);
    EXPECT_THROW(WriteCopyLog(to.Dir() + "missing/", lines, now), EFCreateError);
}
