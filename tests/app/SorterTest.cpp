// The classification pass with workers counting ahead, against the pass on one thread: the same
// lists, counts and messages over the public suites with damaged copies mixed in; stopping;
// files that change after a worker counted them; the bound on the files counted ahead.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "TempDir.h"
#include "app/Sorter.h"
#include "gif/GIFCounter.h"
#include "gif/GIFImage.h"
#include "gif/GifBytes.h"
#include "platform/Exceptions.h"

using namespace tbx;
namespace fs = std::filesystem;

namespace {

using Bytes = gifbytes::Bytes;

using sortertest::TTempDir;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the counting load gives for a file on the calling thread: "frames N" or "Class: message".
std::string Outcome(const std::exception_ptr& failure, int frames) {
    if (!failure) return "frames " + std::to_string(frames);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return ExceptionClassName(e) + ": " + e.what();
    }
}

std::string CountedHere(const std::string& path) {
    TGIFImage image;
    try {
        LoadFramesOnlyFromPath(image, path);
        return Outcome(nullptr, image.Frames->Count());
    } catch (...) {
        return Outcome(std::current_exception(), 0);
    }
}

TStringList ListOf(const std::vector<std::string>& names) {
    TStringList list;
    for (const auto& n : names) list.Add(n);
    return list;
}

// Every file of the public suites, and damaged copies of the GIFs among them: cut at a third, at
// half and one byte short, and with one, four and sixteen bytes flipped at random places.
class SorterPassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TTempDir;
        std::vector<std::string> originals;
        for (const auto& e : fs::recursive_directory_iterator(std::string(TOBRENIX_TESTDATA_DIR)))
            if (e.is_regular_file()) originals.push_back(e.path().string());
        std::sort(originals.begin(), originals.end());
        ASSERT_GT(originals.size(), 150u);
        std::mt19937 rng(7);
        int n = 0;
        names_ = new std::vector<std::string>;
        for (const std::string& path : originals) {
            names_->push_back(path);
            const Bytes bytes = ReadFile(path);
            if (fs::path(path).extension() != ".gif" || bytes.size() < 16) continue;
            const auto name = [&](const char* what) { return std::to_string(n++) + "-" + what + ".gif"; };
            for (size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 1})
                names_->push_back(dir_->Write(name("cut"), Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut))));
            for (int flips : {1, 4, 16}) {
                Bytes damaged = bytes;
                for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
                names_->push_back(dir_->Write(name("flipped"), damaged));
            }
        }
        // An application extension block longer than 11 bytes, which the reader cannot read.
        gifbytes::Builder app;
        app.Header().Screen(1, 1, 0x80).Raw({0, 0, 0, 255, 255, 255, 0x21, 0xFF, 12}).Str("ABCDEFGH1234").Raw({0});
        app.SimpleImage(1, 1, {0}).Trailer();
        names_->insert(names_->begin() + 7, dir_->Write("long-app-block.gif", app.b));
        fs::create_directory(dir_->Path() + "/folder.gif");
    }
    static void TearDownTestSuite() {
        delete names_;
        delete dir_;
    }
    static std::string Folder() { return dir_->Path() + "/folder.gif"; }
    static std::string Vanished() { return dir_->Path() + "/vanished.gif"; }

    static TTempDir* dir_;
    static std::vector<std::string>* names_;
};

TTempDir* SorterPassTest::dir_ = nullptr;
std::vector<std::string>* SorterPassTest::names_ = nullptr;

struct TWorkers {
    int workers, ahead;
};
const TWorkers kWorkerRows[] = {{1, 1}, {2, 3}, {4, 64}, {DefaultPassWorkers(), 0}};

TEST_F(SorterPassTest, WorkersGiveEveryFileTheCountOfTheLoadOnOneThread) {
    // Names that end the pass are counted too: the counter itself goes on past them.
    std::vector<std::string> names = *names_;
    names.insert(names.begin() + 40, Folder());
    names.insert(names.begin() + 90, Vanished());
    std::vector<std::string> expected;
    for (const std::string& n : names) expected.push_back(CountedHere(n));
    int rejected = 0, abstract = 0, animated = 0;
    for (const std::string& e : expected) {
        rejected += e.rfind("GIFException", 0) == 0;
        abstract += e.rfind("EAbstractError", 0) == 0;
        animated += e.rfind("frames ", 0) == 0 && std::stoi(e.substr(7)) > 2;
    }
    // The mix holds every kind of outcome.
    EXPECT_GT(rejected, 200);
    EXPECT_GE(abstract, 1);
    EXPECT_GT(animated, 30);
    EXPECT_GT(names.size(), 600u);

    const TStringList list = ListOf(names);
    for (const TWorkers& row : kWorkerRows) {
        SCOPED_TRACE(testing::Message() << row.workers << " workers, " << row.ahead << " ahead");
        TFrameCountAhead counts(list, row.workers, std::max(1, row.ahead));
        EXPECT_EQ(counts.Workers(), row.workers);
        for (size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(counts.Position(), static_cast<int>(i));
            const std::optional<TFrameCount> c = counts.Next(-1);
            ASSERT_TRUE(c.has_value());
            EXPECT_EQ(Outcome(c->Failure, c->Frames), expected[i]) << names[i];
        }
    }
    EXPECT_EQ(RunningPassWorkers(), 0);
}

TEST_F(SorterPassTest, ThePassWithWorkersEndsAsThePassOnOneThread) {
    struct Row {
        const char* name;
        std::vector<std::string> names;
    };
    std::vector<std::string> withFolder = *names_, withVanished = *names_, both = *names_;
    withFolder.insert(withFolder.begin() + 300, Folder());
    withVanished.insert(withVanished.begin() + 17, Vanished());
    both.push_back(Vanished());
    both.insert(both.begin() + 500, Folder());
    const Row rows[] = {{"every file", *names_}, {"a folder among the names", withFolder},
                        {"a vanished file among the names", withVanished}, {"both", both}, {"none", {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TStringList found = ListOf(row.names);
        // The pass on one thread, as it ran before the workers.
        TStringList expectedAnimated;
        expectedAnimated.Add("from an earlier search");
        int expectedFiles = 0;
        std::string expectedFailure;
        std::vector<TUnreadFile> expectedUnread;
        try {
            expectedUnread = ClassifyAnimated(found, expectedAnimated, [&] { ++expectedFiles; });
        } catch (const std::exception& e) {
            expectedFailure = ExceptionClassName(e) + ": " + e.what();
        }
        // Files that cannot be opened are no longer failures that end the pass.
        EXPECT_EQ(expectedFailure, "");
        EXPECT_EQ(expectedFiles, found.Count());
        int expectedSkipped = 0;
        for (int i = 0; i < expectedFiles; ++i) expectedSkipped += CountedHere(found[i]).rfind("frames", 0) != 0;
        expectedSkipped -= static_cast<int>(expectedUnread.size());

        for (const TWorkers& w : kWorkerRows) {
            SCOPED_TRACE(testing::Message() << w.workers << " workers, " << w.ahead << " ahead");
            TStringList animated;
            animated.Add("from an earlier search");
            int pumped = 0;
            TPassOptions options;
            options.Workers = w.workers;
            options.Ahead = w.ahead;
            options.Pump = [&] {
                ++pumped;
                return true;
            };
            options.WaitSliceMs = -1;  // wait for every count: one pump a file, as on one thread
            std::string failure;
            TPassResult result;
            try {
                result = ClassifyAnimated(found, animated, options);
            } catch (const std::exception& e) {
                failure = ExceptionClassName(e) + ": " + e.what();
            }
            EXPECT_EQ(animated.Items(), expectedAnimated.Items());
            EXPECT_EQ(failure, expectedFailure);
            EXPECT_EQ(pumped, expectedFiles);
            if (failure.empty()) {
                EXPECT_EQ(result.End, TPassEnd::Finished);
                EXPECT_EQ(result.Files, expectedFiles);
                EXPECT_EQ(result.Skipped, expectedSkipped);
                EXPECT_EQ(result.Unread, expectedUnread);
            }
            EXPECT_EQ(RunningPassWorkers(), 0);
        }
    }
}

TEST_F(SorterPassTest, APumpThatSaysStopEndsThePassAfterThatFile) {
    const TStringList found = ListOf(*names_);
    TStringList all;
    ClassifyAnimated(found, all, nullptr);
    for (int stopAfter : {1, 2, 37, 500}) {
        SCOPED_TRACE(stopAfter);
        TStringList animated;
        int pumped = 0;
        TPassOptions options;
        options.Workers = 2;
        options.Pump = [&] { return ++pumped < stopAfter; };
        const TPassResult result = ClassifyAnimated(found, animated, options);
        EXPECT_EQ(result.End, TPassEnd::Stopped);
        // Pumps while waiting count too; the files classified are a prefix of the pass's files.
        EXPECT_LE(result.Files, stopAfter);
        TStringList prefix;
        ClassifyAnimated(ListOf(std::vector<std::string>(names_->begin(), names_->begin() + result.Files)), prefix, nullptr);
        EXPECT_EQ(animated.Items(), prefix.Items());
        EXPECT_EQ(RunningPassWorkers(), 0);
    }
}

TEST(SorterPass, AFileChangedAfterAWorkerCountedItGetsTheCountOfItsNewContent) {
    TTempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back(dir.Write(std::string("f").append(std::to_string(i)).append(".gif"), gifbytes::TinyGif(3)));
    const TStringList found = ListOf(names);
    TStringList animated;
    int pumped = 0;
    TPassOptions options;
    options.Workers = 2;
    options.Ahead = 16;
    options.Pump = [&] {
        if (++pumped == 1) {
            // By now the workers have counted the files ahead as they were.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            dir.Write("f1.gif", gifbytes::TinyGif(1));             // rewritten: one frame
            dir.Write("f2.gif", Bytes {'G', 'I', 'F', '8', '9'});  // rewritten: broken
            dir.Write("f10.gif", gifbytes::TinyGif(2));
            fs::rename(names[10], names[3]);                       // another file under the name
            fs::remove(names[5]);                                  // gone: listed, and the pass goes on
        }
        return true;
    };
    const TPassResult result = ClassifyAnimated(found, animated, options);
    std::vector<std::string> expected;
    for (int i : {0, 4, 6, 7, 8, 9}) expected.push_back(names[size_t(i)]);
    expected.insert(expected.end(), names.begin() + 11, names.end());
    EXPECT_EQ(animated.Items(), expected);
    const std::string gone = SystemErrorText(ENOENT);
    EXPECT_EQ(result.Unread, (std::vector<TUnreadFile> {{names[5], gone}, {names[10], gone}}));
    EXPECT_EQ(result.Skipped, 1);
    EXPECT_EQ(pumped, 40);
    EXPECT_EQ(RunningPassWorkers(), 0);
}

TEST(SorterPass, WorkersCountNoFurtherAheadThanAllowed) {
    TTempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(dir.Write(std::string("f").append(std::to_string(i)).append(".gif"), gifbytes::TinyGif(3)));
    const TStringList found = ListOf(names);
    TFrameCountAhead counts(found, 2, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(counts.Claimed(), 5);
    for (int taken = 1; taken <= 10; ++taken) {
        ASSERT_TRUE(counts.Next(-1).has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(counts.Claimed(), taken + 5);
    }
    counts.Stop();
    EXPECT_EQ(RunningPassWorkers(), 0);
}

TEST(SorterPass, ThePumpRunsWhileTheNextCountIsAwaited) {
    // A first file whose count takes milliseconds: 3000 x 3000 pixels, one code each.
    TTempDir dir;
    gifbytes::Builder g;
    g.Header().Screen(3000, 3000, 0x81).Table(4).SimpleImage(3000, 3000, Bytes(size_t(3000) * 3000, 1)).Trailer();
    const TStringList found = ListOf({dir.Write("large.gif", g.b), dir.Write("small.gif", gifbytes::TinyGif(3))});
    TStringList animated;
    int pumped = 0;
    TPassOptions options;
    options.Workers = 1;
    options.WaitSliceMs = 1;
    options.Pump = [&] {
        ++pumped;
        return true;
    };
    const TPassResult result = ClassifyAnimated(found, animated, options);
    EXPECT_EQ(result.Files, 2);
    EXPECT_GT(pumped, 2);
    EXPECT_EQ(animated.Items(), std::vector<std::string> {found[1]});

    // Stopped while waiting: the file awaited is not classified.
    animated.Clear();
    options.Pump = [] { return false; };
    EXPECT_EQ(ClassifyAnimated(found, animated, options).Files, 0);
    EXPECT_EQ(RunningPassWorkers(), 0);
}

// Runs fn as a user who is not root, for whom permission bits count: here when the tests do not
// run as root, otherwise in a child process that has become "nobody"; fn's text comes back. None
// (with why) when the tests run as root and there is no such user to become.
std::optional<std::string> AsUserNotRoot(const std::function<std::string()>& fn, std::string& why) {
    if (::geteuid() != 0) return fn();
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) {
        why = "the tests run as root and there is no other user to read as";
        return std::nullopt;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    int out[2];
    if (::pipe(out) != 0) {
        why = "no pipe";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        const std::string text = fn();
        const bool written = ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(out[1]);
    std::string text;
    char block[4096];
    for (ssize_t n; (n = ::read(out[0], block, sizeof block)) > 0;) text.append(block, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "the child that reads as another user failed";
        return std::nullopt;
    }
    return text;
}

TEST(SorterPass, FilesThatCannotBeOpenedAreListedAndThePassGoesOn) {
    // A dangling link, a pipe, a file its user cannot read and a folder, all named *.gif, first,
    // among the others and last: the animated list is the one without them, and each is listed
    // once with the system's reason, in order, by the pass on one thread and with workers.
    TTempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    std::vector<std::string> good;
    int frames = 0;
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif", "e.gif", "f.gif"}) {
        good.push_back(dir.Write(name, gifbytes::TinyGif(1 + (frames++ % 4))));
        ::chmod(good.back().c_str(), 0644);
    }
    const std::string link = dir.Path() + "/dangling.gif", pipe = dir.Path() + "/pipe.gif";
    const std::string locked = dir.Write("locked.gif", gifbytes::TinyGif(3)), folder = dir.Path() + "/x.gif";
    ASSERT_EQ(::symlink("nowhere", link.c_str()), 0);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    fs::create_directory(folder);
    const std::vector<TUnreadFile> odd = {{link, SystemErrorText(ENOENT)},
                                          {pipe, "Not a regular file"},
                                          {locked, SystemErrorText(EACCES)},
                                          {folder, SystemErrorText(EISDIR)}};

    // What the passes give, as text: the animated files, then the files listed.
    const auto passes = [&](const std::vector<std::string>& names) {
        std::ostringstream text;
        TStringList animated;
        const std::vector<TUnreadFile> here = ClassifyAnimated(ListOf(names), animated, nullptr);
        for (const std::string& n : animated) text << "animated " << n << "\n";
        for (const TUnreadFile& f : here) text << "unread " << f.Path << ": " << f.Reason << "\n";
        TStringList withWorkers;
        TPassOptions options;
        options.Workers = 2;
        options.Pump = [] { return true; };
        const TPassResult result = ClassifyAnimated(ListOf(names), withWorkers, options);
        text << (withWorkers.Items() == animated.Items() && result.Unread == here && result.Files == int(names.size())
                     ? "workers agree\n"
                     : "workers differ\n");
        return text.str();
    };
    std::string why;
    const std::optional<std::string> plain = AsUserNotRoot([&] { return passes(good); }, why);
    if (!plain) GTEST_SKIP() << why;
    for (size_t at : {size_t(0), good.size() / 2, good.size()}) {
        SCOPED_TRACE(at);
        std::vector<std::string> names = good;
        std::vector<std::string> oddNames;
        for (const TUnreadFile& f : odd) oddNames.push_back(f.Path);
        names.insert(names.begin() + static_cast<long>(at), oddNames.begin(), oddNames.end());
        std::string expected = plain->substr(0, plain->find("workers"));
        for (const TUnreadFile& f : odd) expected += "unread " + f.Path + ": " + f.Reason + "\n";
        expected += "workers agree\n";
        EXPECT_EQ(AsUserNotRoot([&] { return passes(names); }, why).value_or(why), expected);
    }
    EXPECT_EQ(RunningPassWorkers(), 0);
}

}  // namespace
