// The copy of the selection without a window: names, byte copies and their failures, the log.

#include <gtest/gtest.h>

#include <dirent.h>
#include <iconv.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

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
        // The process id keeps two test binaries running at once apart, and the tag keeps the
        // folders of one test apart; both folders share the temporary folder.
        root = fs::temp_directory_path() / ("tobrenix-copy-" + tag + "-" + std::to_string(::getpid()));
        // Anything left under the same name by an earlier run that was stopped before its
        // destructor ran is cleared, so the test starts from an empty folder.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    // Everything under the root goes, including copies, temporary names and logs that the code
    // under test or a killed child left there.
    ~TFolder() { fs::remove_all(root); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the file is whole before its path is returned.
        std::ofstream(root / name, std::ios::binary) << bytes;
        return (root / name).string();
    }
    // The trailing slash matters because the code under test and the tests build paths by
    // appending a bare name to this string.
    std::string Dir() const { return root.string() + "/"; }
};

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that differ from block to block, so a repeated or skipped block shows.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    // The i / 4096 term shifts each 4096-byte block by one, so a repeated block does not match:
    // byte 0 is 0, while byte 4096 is (28672 + 1) & 0xFF = 1.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return s;
}

// Sorted, so comparisons do not depend on the order the directory yields entries in; hidden
// entries are listed too.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fixed clock makes the log's name known in advance; kLogName is what MakeLogFileName gives for
// it, as the first row of LogFileNameFromTheLocalTime shows.
const TLocalDateTime kNow{2024, 3, 5, 9, 7, 3, 0};
const char kLogName[] = "20240305_090703_log.csv";

// Every line, the last one included, ends with CR LF, as the written log is expected to.
std::string Log(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Whether the bytes are UTF-8 as the C library's converter reads it (an oracle of its own).
bool ValidUtf8(const std::string& text) {
    // Each input byte yields at most one 4-byte UTF-32 code point, so the output buffer below is
    // always large enough. A converter that cannot be opened counts as invalid, so the test fails
    // instead of passing unchecked.
    const iconv_t cd = ::iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    std::string out(text.size() * 4 + 4, '\0');
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    // iconv returns -1 on an invalid or a cut sequence; inLeft == 0 also requires that every input
    // byte was consumed.
    const size_t r = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
    ::iconv_close(cd);
    return r != static_cast<size_t>(-1) && inLeft == 0;
}

// The log's escapes read back as the format describes them: \xNN is the byte NN, every other
// character stands for itself.
std::string ReadLogText(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs four characters, and i + 3 < size checks that they are there: "a\xE9"
        // has size 5, and at i = 1 the check is 4 < 5, so the escape is read.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            // Two hex digits in base 16 give 0..255, which fits one byte.
            bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            // Three here plus the loop's increment skip the four characters of the escape.
            i += 3;
        } else {
            // A backslash not followed by x and two hex digits stays a plain character, as does
            // every other byte.
            bytes += text[i];
        }
    }
    return bytes;
}

// The command run in a child process, which may be stopped or limited without touching the tests.
// The child writes the command's failure message (or "done") to a pipe; Finish returns it.
class TChildCopy {
public:
    // The child runs prepare (for example, limits) before the command, so the limits touch only
    // the child and never the test process.
    TChildCopy(const TStringList& selection, const std::string& folder, const std::function<void()>& prepare = {}) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            if (prepare) prepare();
            std::string result = "done";
            try {
                TFolderHandle target;
                // Exit code 3 when the folder cannot be opened; nothing is written then, so Finish
                // returns an empty string.
                if (!target.Open(folder)) ::_exit(3);
                CopySelection(selection, target, folder, [] { return kNow; });
            } catch (const Exception& e) {
                result = e.Message;
            }
            // _exit ends the child without running destructors or atexit handlers inherited from
            // the test process. The exit status is 4 if the message was not written whole.
            const ssize_t written = ::write(fds[1], result.data(), result.size());
            ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 4);
        }
        ::close(fds[1]);
        readFd_ = fds[0];
    }
    ~TChildCopy() {
        // A child still running when the test ends, for example after a failed assertion, is
        // killed and reaped.
        if (pid_ > 0) Kill();
        if (readFd_ >= 0) ::close(readFd_);
    }
    pid_t Pid() const { return pid_; }
    // Does not block: WNOHANG makes waitpid return 0 while the child runs. Once the child is
    // reaped, pid_ becomes -1, so the destructor and Finish skip it.
    bool Finished() {
        int status = 0;
        if (pid_ <= 0) return true;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }
    // SIGKILL gives the command no chance to clean up; the blocking waitpid reaps the child so no
    // zombie remains.
    void Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Blocks until the child closes the pipe by exiting, then reaps it; the text is whatever the
    // child wrote, or an empty string.
    std::string Finish() {
        std::string text;
        char buffer[512];
        // The loop ends on end of file (0) or on an error (-1).
        for (ssize_t n; (n = ::read(readFd_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return text;
    }

private:
    // pid_ and readFd_ are -1 when there is no child or no pipe.
    pid_t pid_ = -1;
    int readFd_ = -1;
};

}  // namespace

// The counter goes before the last dot, padded to four digits and wider past 9999. A name that
// starts with its only dot is all extension, so the number comes first; a name without a dot gets
// the number at the end.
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
    // Streaming row.name labels a failing row.
    for (const auto& row : rows) EXPECT_EQ(NumberedName(row.name, row.counter), row.numbered) << row.name;

    // The name is the part after the last '/'; a colon is an ordinary character here.
    EXPECT_EQ(EntryFileName("/a/b/c.gif"), "c.gif");
    // Only the part after the last slash counts, so a doubled slash leaves just the file name.
    EXPECT_EQ(EntryFileName("//c.gif"), "c.gif");
    EXPECT_EQ(EntryFileName("/a/x:y.gif"), "x:y.gif");
    EXPECT_EQ(EntryFileName("plain.gif"), "plain.gif");
}

// The year is written unpadded, while every other field is two digits.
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

// Sizes around 4096 bytes: empty, one byte, one short of a block, exactly one block, one past it,
// and three blocks plus five.
TEST(CopyFileBlocks, CopiesEveryByteAroundTheBlockSize) {
    TFolder from("from"), to("to");
    for (const size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{3 * 4096 + 5}}) {
        SCOPED_TRACE(size);
        // The name is built in two steps.
        std::string name = std::to_string(size);  // (GCC 12 warns falsely on "f" + to_string(size))
        name += ".gif";
        const std::string source = from.Write(name, Pattern(size));
        // The two-path overload returns only a TCopyOutcome.
        EXPECT_EQ(CopyFileBlocks(source, to.Dir() + name), TCopyOutcome::Done);
        // Comparing against Pattern catches a block that was skipped, doubled or put in the wrong
        // order.
        EXPECT_EQ(Bytes(to.Dir() + name), Pattern(size));
    }
}

// Sources that are not regular files, and target names already held by a file, a folder or a
// dangling link, must each fail without touching the target folder.
TEST(CopyFileBlocks, ReplacesNothingAndLeavesNothingBehindOnFailure) {
    TFolder from("from"), to("to");
    const std::string source = from.Write("s.gif", "GIF89a source");
    fs::create_directory(from.root / "folder.gif");
    // A FIFO with no writer would make a blocking open for reading wait, which is why each row is
    // timed below.
    ASSERT_EQ(::mkfifo((from.root / "pipe.gif").c_str(), 0600), 0);
    const std::string existing = to.Write("taken.gif", "earlier");
    fs::create_directory(to.root / "dir.gif");
    // The link points into a folder that does not exist; had the copy followed the link, that
    // folder or file would have appeared, which the check below rules out.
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
        {"a folder holds the name", source, to.Dir() + "dir.gif", TCopyOutcome::NameTaken},
        {"no such target folder", source, to.Dir() + "missing/n4.gif", TCopyOutcome::Failed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto start = std::chrono::steady_clock::now();
        // Each row must return within five seconds.
        EXPECT_EQ(CopyFileBlocks(row.source, row.target), row.outcome);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    // Nothing new in the target folder, nothing replaced, nothing written through the link.
    EXPECT_EQ(Bytes(existing), "earlier");
    EXPECT_FALSE(fs::exists(to.root / "nowhere"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(to.root)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the three entries made above remain: no new name and no leftover temporary file.
    EXPECT_EQ(names, (std::vector<std::string>{"dangling.gif", "dir.gif", "taken.gif"}));
}

// The folder-handle overload searches for a free name and returns a TCopyResult holding the
// outcome, the name taken and the error.
TEST(CopyFileBlocks, TakesTheFirstNameNoEntryHolds) {
    TFolder from("from"), to("to");
    const std::string a = from.Write("a.gif", "new a");
    const std::string readme = from.Write("readme", "new readme");
    const std::string b = from.Write("b.gif", "new b");
    const std::string c = from.Write("c.gif", "new c");
    const std::string clash = from.Write("clash.gif", "new clash");
    to.Write("a.gif", "old a");
    to.Write("a0000.gif", "old a0000");
    to.Write("readme", "old readme");
    // A folder, or a dangling link, of the name is a clash like a file.
    fs::create_directory(to.root / "b.gif");
    fs::create_symlink(to.root / "nowhere.gif", to.root / "c.gif");
    // One handle serves every copy below.
    TFolderHandle folder;
    ASSERT_TRUE(folder.Open(to.Dir()));

    // a.gif and a0000.gif are both taken, so the copy lands at a0001.gif. readme has no extension,
    // so it becomes readme0000. The folder b.gif and the dangling link c.gif push their copies to
    // b0000.gif and c0000.gif.
    const struct {
        std::string source;
        const char* taken;
        const char* bytes;
    } rows[] = {
        {a, "a0001.gif", "new a"},
        {readme, "readme0000", "new readme"},
        {b, "b0000.gif", "new b"},
        {c, "c0000.gif", "new c"},
    };
    for (const auto& row : rows) {
        // EntryFileName supplies the wanted name from the source path.
        const TCopyResult copy = CopyFileBlocks(row.source, folder, EntryFileName(row.source));
        EXPECT_EQ(copy.Outcome, TCopyOutcome::Done);
        EXPECT_EQ(copy.Name, row.taken);
        EXPECT_EQ(Bytes(to.Dir() + row.taken), row.bytes);
    }
    EXPECT_EQ(Bytes(to.Dir() + "a.gif"), "old a");
    EXPECT_EQ(Bytes(to.Dir() + "a0000.gif"), "old a0000");
    // The link's target was never created, so the copy did not write through the link.
    EXPECT_FALSE(fs::exists(to.root / "nowhere.gif"));

    // A file that appears after the name was found free is not replaced: the next name is taken.
    to.Write("clash.gif", "appeared meanwhile");
    // The probe answers as HasEntry does, except that it hides clash.gif, so the name search
    // believes that name is free. Creating the file must then still refuse the existing entry and
    // move on to clash0000.gif.
    const auto looksFree = [&](const std::string& name) { return name != "clash.gif" && folder.HasEntry(name); };
    const TCopyResult late = CopyFileBlocks(clash, folder, "clash.gif", looksFree);
    EXPECT_EQ(late.Outcome, TCopyOutcome::Done);
    EXPECT_EQ(late.Name, "clash0000.gif");
    EXPECT_EQ(Bytes(to.Dir() + "clash.gif"), "appeared meanwhile");
    EXPECT_EQ(Bytes(to.Dir() + "clash0000.gif"), "new clash");

    // A failure names the name the copy was to take, with the system's reason.
    const TCopyResult missing = CopyFileBlocks(from.Dir() + "none.gif", folder, "a.gif");
    EXPECT_EQ(missing.Outcome, TCopyOutcome::Failed);
    EXPECT_EQ(missing.Name, "a0002.gif");
    EXPECT_EQ(missing.Error, ENOENT);
    // a0002.gif is absent: the failed copy left nothing behind.
    EXPECT_EQ(Names(to.root), (std::vector<std::string>{"a.gif", "a0000.gif", "a0001.gif", "b.gif", "b0000.gif", "c.gif",
                                                        "c0000.gif", "clash.gif", "clash0000.gif", "readme",
                                                        "readme0000"}));
}

// A log line is the source path, then "; --> ", then the folder and the copy's name joined as
// given.
TEST(CopyLog, LinesReadBackWithSemicolonsAsSeparators) {
    const std::string folder = "/target/";
    // Plain names keep the line exactly as it always was.
    EXPECT_EQ(CopyLogLine("/src/a.gif", folder, "a0001.gif"), "/src/a.gif; --> /target/a0001.gif");
    // The folder is not normalised: "//" stays doubled.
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
        // Read as CSV with ';' as the separator, each line must give back exactly two fields,
        // whatever the names contain.
        const auto fields = apptest::ReadCsvRecord(CopyLogLine(row.source, folder, row.copy), ';');
        ASSERT_TRUE(fields.has_value());
        // The second field keeps its leading space.
        EXPECT_EQ(*fields, (std::vector<std::string>{row.source, " --> " + folder + row.copy}));
    }
    // When a field needs quoting, both fields are quoted, and the separator is a bare ';' without
    // the following space.
    EXPECT_EQ(CopyLogLine("/src/x;y.gif", folder, "x;y.gif"), "\"/src/x;y.gif\";\" --> /target/x;y.gif\"");
    // Only the credit line's fixed start and end are checked.
    EXPECT_EQ(CopyLogCreditLine().substr(0, 11), "Tobrenix - ");
    EXPECT_TRUE(CopyLogCreditLine().ends_with(" ; Verzió:1.0.0.0 "));
}

TEST(CopyLog, NamesThatAreNoUtf8StayRecoverable) {
    // Bytes that are not valid UTF-8 become \xNN with upper-case digits. A backslash that would
    // read as the start of such an escape is itself escaped, so "\xE9.gif" reads back as one
    // escaped byte followed by "xE9.gif". A backslash before anything else stays as it is.
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } rows[] = {
        {"valid UTF-8 as it is", "/képek/árvíztűrő.gif", "/képek/árvíztűrő.gif"},
        {"a Latin-1 byte", "/p/caf\xE9.gif", "/p/caf\\xE9.gif"},
        {"a lone continuation byte", "\x80x", "\\x80x"},
        {"a cut sequence at the end", "a\xE2\x82", "a\\xE2\\x82"},
        {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"the largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"a backslash alone", "a\\b.gif", "a\\b.gif"},
        {"two backslashes", "a\\\\b", "a\\\\b"},
        {"a backslash before x without two hex digits", "\\xg1\\x1", "\\xg1\\x1"},
        {"a name that reads like an escape", "\\xE9.gif", "\\x5CxE9.gif"},
        {"lower-case hex digits too", "\\xab", "\\x5Cxab"},
        {"a backslash before an escaped byte", "\\\xE9", "\\\\xE9"},
        {"NUL and controls are UTF-8", std::string("a\0\t", 3), std::string("a\0\t", 3)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row checks three things: the exact text, that the text is UTF-8, and that
        // ReadLogText restores the bytes.
        EXPECT_EQ(LogText(row.bytes), row.text);
        EXPECT_TRUE(ValidUtf8(row.text));
        EXPECT_EQ(ReadLogText(row.text), row.bytes);
    }

    // Random names: always valid UTF-8, always read back to their bytes.
    std::mt19937 random(20240305);
    for (int round = 0; round < 2000; ++round) {
        // Names are 0 to 23 bytes long.
        std::string bytes(random() % 24, '\0');
        for (char& c : bytes) {
            const unsigned pick = random() % 8;
            // Three in eight picks are a backslash, an x or a hex digit, so escape-like runs turn
            // up often; the other five picks are any byte.
            c = static_cast<char>(pick == 0 ? '\\' : pick == 1 ? 'x' : pick == 2 ? "0aF"[random() % 3] : random() % 256);
        }
        const std::string text = LogText(bytes);
        // ASSERT stops at the first bad round instead of reporting thousands.
        ASSERT_TRUE(ValidUtf8(text)) << text;
        ASSERT_EQ(ReadLogText(text), bytes) << text;
    }

    // In a log line the source and the target are written so; a valid name keeps its bytes.
    EXPECT_EQ(CopyLogLine("/src/caf\xE9.gif", "/target/", "caf\xE9.gif"),
              "/src/caf\\xE9.gif; --> /target/caf\\xE9.gif");
    EXPECT_EQ(CopyLogLine("/src/kép.gif", "/cél/", "kép0000.gif"), "/src/kép.gif; --> /cél/kép0000.gif");
}

// The log takes its name by the same numbering as copies; each call writes all lines given so far,
// each ending in CR LF.
TEST(CopyLog, NeverReplacesAnEarlierLog) {
    TFolder to("log");
    TFolderHandle folder;
    ASSERT_TRUE(folder.Open(to.Dir()));
    TStringList lines;
    lines.Add("first");
    EXPECT_EQ(WriteCopyLog(folder, to.Dir(), lines, kNow), "20240305_090703_log.csv");
    lines.Add("second");
    EXPECT_EQ(WriteCopyLog(folder, to.Dir(), lines, kNow), "20240305_090703_log0000.csv");
    EXPECT_EQ(WriteCopyLog(folder, to.Dir(), lines, kNow), "20240305_090703_log0001.csv");
    // The first log still holds only its own line.
    EXPECT_EQ(Bytes(to.Dir() + "20240305_090703_log.csv"), "first\r\n");
    EXPECT_EQ(Bytes(to.Dir() + "20240305_090703_log0001.csv"), "first\r\nsecond\r\n");

    // A folder that holds the log's name is a clash like a file.
    fs::create_directory(to.root / "20250101_000000_log.csv");
    // The time's own name is held by a folder, so the log takes the 0000 name.
    EXPECT_EQ(WriteCopyLog(folder, to.Dir(), lines, {2025, 1, 1, 0, 0, 0, 0}), "20250101_000000_log0000.csv");
    EXPECT_EQ(Bytes(to.Dir() + "20250101_000000_log0000.csv"), "first\r\nsecond\r\n");

    // A folder removed since it was opened takes nothing.
    TFolder gone("gone");
    TFolderHandle goneFolder;
    ASSERT_TRUE(goneFolder.Open(gone.Dir()));
    // Once the folder is gone, StillExists tells the opened handle apart from the folder that
    // still exists, and writing the log throws EFCreateError.
    fs::remove_all(gone.root);
    EXPECT_FALSE(goneFolder.StillExists());
    EXPECT_TRUE(folder.StillExists());
    EXPECT_THROW(WriteCopyLog(goneFolder, gone.Dir(), lines, kNow), EFCreateError);
}

// The command's loop: each case below is a fault the command must survive with every copy on disk
// recorded and nothing half-written under a real name.

TEST(CopySelection, AWriteThatFailsPartWayEndsTheCommandWithItsLog) {
    // The selection order is small1, small2, large, small3, so the failure comes third and small3
    // is never reached.
    TFolder from("from"), to("to");
    const std::string small1 = from.Write("small1.gif", Pattern(10 * 1024));
    const std::string small2 = from.Write("small2.gif", Pattern(20 * 1024 + 3));
    const std::string large = from.Write("large.gif", Pattern(200 * 1024));
    const std::string small3 = from.Write("small3.gif", Pattern(100));
    TStringList selection;
    for (const std::string& s : {small1, small2, large, small3}) selection.Add(s);

    // A file-size limit of 64 KiB: the large file's writes fail part-way (EFBIG).
    TChildCopy child(selection, to.Dir(), [] {
        ::signal(SIGXFSZ, SIG_IGN);
        // RLIMIT_FSIZE limits each file separately: 10 KiB and 20 KiB fit, 200 KiB does not.
        // Ignoring SIGXFSZ makes the write return EFBIG instead of killing the child.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    // Blocks until the child has exited.
    const std::string message = child.Finish();

    const std::string failure = "Nem lehet átmásolni a large.gif filet. " + SystemErrorText(EFBIG);
    EXPECT_EQ(message, failure);
    // Neither large.gif nor small3.gif is present: the command stops at the failure, and the
    // part-written copy leaves no name.
    EXPECT_EQ(Names(to.root), (std::vector<std::string>{kLogName, "small1.gif", "small2.gif"}));
    EXPECT_EQ(Bytes(to.Dir() + "small1.gif"), Pattern(10 * 1024));
    EXPECT_EQ(Bytes(to.Dir() + "small2.gif"), Pattern(20 * 1024 + 3));
    // The successful lines come first, then a line holding only ";", the credit line, and last the
    // failed source with the message.
    EXPECT_EQ(Bytes(to.Dir() + kLogName), Log({small1 + "; --> " + to.Dir() + "small1.gif",
                                               small2 + "; --> " + to.Dir() + "small2.gif",
                                               ";",
                                               CopyLogCreditLine(),
                                               large + "; " + failure}));
}

TEST(CopySelection, AProgramKilledPartWayLeavesNoPartialFile) {
    TFolder from("from"), to("to");
    // Twelve copies of 24 MiB take long enough for the loop below to see one being written.
    constexpr size_t kSize = 24 * 1024 * 1024;
    const std::string source = from.Write("big.gif", Pattern(kSize));
    TStringList selection;
    // The same source twice over gives numbered names from the second copy on.
    for (int i = 0; i < 12; ++i) selection.Add(source);

    // Killed once one copy is whole and the next one is being written.
    TChildCopy child(selection, to.Dir());
    bool caught = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!caught && !child.Finished() && std::chrono::steady_clock::now() < deadline) {
        bool oneWhole = false;
        // With the error_code overload, a vanished file makes file_size return an error value
        // instead of throwing, and that value never equals kSize.
        std::error_code gone;  // a temporary name may vanish under the look
        for (const auto& e : fs::directory_iterator(to.root))
            if (e.path().filename().string()[0] != '.' && fs::file_size(e.path(), gone) == kSize) oneWhole = true;
        if (!oneWhole) continue;
        // The child's open descriptors are listed under /proc.
        const std::string fds = "/proc/" + std::to_string(child.Pid()) + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir) continue;
        while (const dirent* e = ::readdir(dir)) {
            struct stat st {};
            // stat follows the descriptor's link to the open file itself; "." and ".." are
            // skipped.
            if (e->d_name[0] == '.' || ::stat((fds + "/" + e->d_name).c_str(), &st) != 0) continue;
            char link[4096] = {};
            const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), link, sizeof link - 1);
            const std::string target = n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
            // Any file the child holds open in the target folder is the copy being written.
            const bool pending = target.rfind(to.Dir(), 0) == 0 && S_ISREG(st.st_mode);
            // A regular file that is open, non-empty and shorter than kSize is a copy caught
            // part-way.
            if (pending && st.st_size > 0 && static_cast<size_t>(st.st_size) < kSize) caught = true;
        }
        ::closedir(dir);
    }
    ASSERT_TRUE(caught) << "the copy was not caught part-way";
    // The kill lands while that copy is being written.
    child.Kill();

    // Every name in the folder holds a whole copy; no log was written.
    const std::string expected = Pattern(kSize);
    int whole = 0;
    for (const std::string& name : Names(to.root)) {
        SCOPED_TRACE(name);
        // A hidden name is allowed only with this prefix.
        if (name[0] == '.') {
            // Only where the file system has no unnamed files: the hidden temporary name.
            EXPECT_EQ(name.rfind(".tobrenix-", 0), 0u);
            continue;
        }
        EXPECT_EQ(fs::file_size(to.root / name), kSize);
        // The bytes are compared with == so that a failure does not print 24 MiB.
        EXPECT_TRUE(Bytes(to.Dir() + name) == expected);
        ++whole;
    }
    // At least one copy finished, which the loop waited for.
    EXPECT_GE(whole, 1);
    // The log is written only when the command ends, so a kill leaves none.
    EXPECT_FALSE(fs::exists(to.root / kLogName));
}

TEST(CopySelection, AFolderRenamedOrRemovedBetweenCopies) {
    TFolder from("from"), parent("parent");
    TStringList selection;
    for (const char* name : {"a.gif", "b.gif", "c.gif"}) selection.Add(from.Write(name, name));
    const fs::path path = parent.root / "target";
    const std::string folderPath = path.string() + "/";

    // Renamed after the first copy and a new folder made under its path: every copy and the log
    // go on into the folder the command opened.
    {
        fs::create_directory(path);
        TFolderHandle folder;
        ASSERT_TRUE(folder.Open(folderPath));
        // The last argument is called with the index of each copy just made.
        const std::string log = CopySelection(selection, folder, folderPath, [] { return kNow; }, [&](int index) {
            if (index == 0) {
                // After the rename, the handle still refers to the moved folder, while the path
                // now names a new, empty one.
                fs::rename(path, parent.root / "renamed");
                fs::create_directory(path);
            }
        });
        EXPECT_EQ(log, kLogName);
        EXPECT_TRUE(Names(path).empty());
        EXPECT_EQ(Names(parent.root / "renamed"), (std::vector<std::string>{kLogName, "a.gif", "b.gif", "c.gif"}));
        // The log names the folder by the path the command began with.
        EXPECT_EQ(Bytes((parent.root / "renamed" / kLogName).string()),
                  Log({selection[0] + "; --> " + folderPath + "a.gif", selection[1] + "; --> " + folderPath + "b.gif",
                       selection[2] + "; --> " + folderPath + "c.gif", ";", CopyLogCreditLine()}));
        // Clears the path for the rows below.
        fs::remove_all(path);
    }

    // Removed (and perhaps made anew) after a copy, the last one included: the command ends with
    // the message, and no log claims copies that went with the folder.
    const struct {
        const char* name;
        int after;
        bool madeAnew;
    } rows[] = {
        {"removed after the first copy", 0, false},
        {"removed after the last copy", 2, false},
        {"replaced after the first copy", 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directory(path);
        TFolderHandle folder;
        ASSERT_TRUE(folder.Open(folderPath));
        int copies = 0;
        try {
            CopySelection(selection, folder, folderPath, [] { return kNow; }, [&](int index) {
                ++copies;
                // Only the copy numbered row.after removes the folder.
                if (index != row.after) return;
                fs::remove_all(path);
                if (row.madeAnew) fs::create_directory(path);
            });
            // The command returned, which it must not do once the folder is gone.
            ADD_FAILURE() << "the command must fail";
        } catch (const Exception& e) {
            // The message is compared against kTargetFolderGone by its characters.
            EXPECT_STREQ(e.what(), kTargetFolderGone);
        }
        // No copy follows the one after which the folder went, so the callback ran after + 1
        // times.
        EXPECT_EQ(copies, row.after + 1);
        EXPECT_EQ(fs::exists(path), row.madeAnew);
        if (row.madeAnew) {
            // A folder made anew under the path receives neither copies nor a log.
            EXPECT_TRUE(Names(path).empty());
        }
        fs::remove_all(path);
    }
}

TEST(CopySelection, TheLogOfANameThatIsNoUtf8) {
    TFolder from("from"), to("to");
    const std::string latin1 = from.Write("caf\xE9.gif", "latin-1");
    // This name holds a backslash, an x and two hex digits as plain characters.
    const std::string lookalike = from.Write("x\\xE9.gif", "a name with a backslash");
    const std::string plain = from.Write("kép.gif", "utf-8");
    TStringList selection;
    for (const std::string& s : {latin1, lookalike, plain}) selection.Add(s);
    TFolderHandle folder;
    ASSERT_TRUE(folder.Open(to.Dir()));
    CopySelection(selection, folder, to.Dir(), [] { return kNow; });

    // The copies keep the names' bytes.
    EXPECT_EQ(Names(to.root), (std::vector<std::string>{kLogName, "caf\xE9.gif", "kép.gif", "x\\xE9.gif"}));
    EXPECT_EQ(Bytes(to.Dir() + "caf\xE9.gif"), "latin-1");
    const std::string log = Bytes(to.Dir() + kLogName);
    const std::string src = from.Dir(), dst = to.Dir();
    // Each escaped name appears on both sides of its line.
    EXPECT_EQ(log, Log({src + "caf\\xE9.gif; --> " + dst + "caf\\xE9.gif",
                        src + "x\\x5CxE9.gif; --> " + dst + "x\\x5CxE9.gif",
                        src + "kép.gif; --> " + dst + "kép.gif",
                        ";",
                        CopyLogCreditLine()}));
    // The whole log, with its two escaped names, is valid UTF-8.
    EXPECT_TRUE(ValidUtf8(log));
}
