// The fingerprint at the cost of what the frames cover: pictures whose frames cover a small part
// of their screen give the fingerprint of composing the whole screen, and a file of some 65 bytes with an
// 8192 x 4096 screen and one 1 x 1 frame fingerprints in a few megabytes.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gif/TestSupport.h"
#include "gif/display/GIFFingerprint.h"

using namespace tbx;
using namespace gifbytes;
namespace fs = std::filesystem;

namespace {

// A frame of w x h at (left, top) with a graphic control of that disposal and transparent index 0.
void Frame(Builder& b, int left, int top, int w, int h, int disposal, int seed) {
    Bytes px(size_t(w) * size_t(h));
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 7 + size_t(seed) + 1) % 4);  // index 0 is transparent
    b.GraphicControl(disposal << 2 | 1, 3 + seed, 0);
    b.Image(left, top, w, h, 0, ImageData(2, LiteralCodes(2, px)));
}

Bytes Picture(int sw, int sh, const std::vector<std::array<int, 5>>& frames) {
    Builder b;
    b.Header().Screen(sw, sh, 0x81).Table(4).Loop(0);
    int seed = 0;
    for (const auto& f : frames) Frame(b, f[0], f[1], f[2], f[3], f[4], seed++);
    return b.Trailer().b;
}

}  // namespace

TEST(Fingerprint, WhatTheFramesReachGivesTheWholeScreensFingerprint) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"one pixel on a large screen", Picture(300, 200, {{100, 50, 1, 1, 1}})},
        {"frames in two corners, restored to the background", Picture(300, 200, {{0, 0, 5, 4, 2}, {290, 190, 10, 10, 2}, {3, 2, 4, 4, 1}})},
        {"overlapping frames restoring the previous", Picture(300, 200, {{40, 40, 20, 10, 1}, {45, 42, 20, 10, 3}, {50, 44, 6, 6, 3}, {41, 41, 3, 3, 1}})},
        {"a frame reaching past the screen", Picture(300, 200, {{60, 60, 8, 8, 1}, {290, 195, 20, 10, 2}})},
        {"a frame beside the screen and one on it", Picture(300, 200, {{400, 10, 8, 8, 1}, {70, 80, 3, 5, 1}})},
        {"every frame beside the screen", Picture(300, 200, {{400, 10, 8, 8, 1}, {10, 300, 3, 5, 2}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        ASSERT_EQ(Load(r, c.bytes), "");
        for (const bool strong : {true, false}) {
            const TPictureFingerprint reach = PictureFingerprint(r.image, {.Strong = strong});
            EXPECT_EQ(reach, PictureFingerprint(r.image, {.Strong = strong, .WholeScreen = true}));
            EXPECT_EQ(reach, PictureFingerprint(r.image, {.WholeCanvas = true, .Strong = strong, .WholeScreen = true}));
        }
    }
    // Where a frame stands on the screen still counts.
    Recorder a, b;
    ASSERT_EQ(Load(a, Picture(300, 200, {{100, 50, 1, 1, 1}})), "");
    ASSERT_EQ(Load(b, Picture(300, 200, {{101, 50, 1, 1, 1}})), "");
    EXPECT_NE(PictureFingerprint(a.image), PictureFingerprint(b.image));
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(Fingerprint, ALargeScreenWithOnePixelCostsAFewMegabytes) {
    Builder b;
    b.Header().Screen(8192, 4096, 0x81).Table(4).Loop(0).GraphicControl(2 << 2 | 1, 10, 0);
    b.Image(100, 200, 1, 1, 0, ImageData(2, {4, 1, 5}));
    const Bytes bytes = b.Trailer().b;
    const fs::path path = fs::temp_directory_path() / ("tobrenix-fingerprint-" + std::to_string(::getpid()) + ".gif");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The child's own growth: its peak over what it held when it began.
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        const long before = u.ru_maxrss;
        const bool made = FileFingerprint(path.string()).has_value();
        getrusage(RUSAGE_SELF, &u);
        const long grown = made ? u.ru_maxrss - before : -1;
        (void)!write(fds[1], &grown, sizeof grown);
        _exit(0);
    }
    close(fds[1]);
    long grownKiB = -2;
    (void)!read(fds[0], &grownKiB, sizeof grownKiB);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    fs::remove(path);
    std::printf("  fingerprint of the 65-byte file: %.1f MiB\n", grownKiB / 1024.0);
    EXPECT_GE(grownKiB, 0);
    EXPECT_LT(grownKiB, 16 * 1024);
}
#endif
