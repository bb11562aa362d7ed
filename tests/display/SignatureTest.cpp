// The signature of what an animation shows over time: the same composed frames sign the same
// however they were cut into frames, a huge screen with a small frame costs what the frame
// covers, and the distance lines passes up in time, scaled when they differ by less than a tenth.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include "gif/TestSupport.h"
#include "gif/display/GIFSignature.h"

using namespace tbx;
using namespace gifbytes;
namespace fs = std::filesystem;

namespace {

// A 16 x 16 screen over black, white, red and blue; each frame (left, top, w, h, pixels).
struct TFrame {
    int left, top, w, h;
    Bytes pixels;
    int disposal = 1;
    int delay = 10;
};

Bytes Picture(const std::vector<TFrame>& frames, int sw = 16, int sh = 16) {
    Builder b;
    b.Header().Screen(sw, sh, 0x81).Raw({0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255}).Loop(0);
    for (const TFrame& f : frames) {
        b.GraphicControl(f.disposal << 2, f.delay, 0);
        b.Image(f.left, f.top, f.w, f.h, 0, ImageData(2, LiteralCodes(2, f.pixels)));
    }
    return b.Trailer().b;
}

// A screen-sized frame: a square of colour on white.
Bytes Square(int x0, int y0, int size, uint8_t colour) {
    Bytes px(256, 1);
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x) px[size_t(y * 16 + x)] = colour;
    return px;
}

TAnimationSignature Sign(const Bytes& bytes) {
    Recorder r;
    EXPECT_EQ(Load(r, bytes), "");
    return PictureSignature(r.image);
}

// A signature of frames with these shape hashes and delays (colour hashes 0).
TAnimationSignature Made(const std::vector<uint64_t>& shapes, const std::vector<int64_t>& delays) {
    TAnimationSignature s;
    s.Width = 100, s.Height = 100;
    for (size_t i = 0; i < shapes.size(); ++i) {
        s.Frames.push_back({s.PassMs, shapes[i], 0});
        s.PassMs += delays[i];
    }
    return s;
}

}  // namespace

TEST(Signature, TheSameComposedFramesSignTheSameHoweverTheyAreCut) {
    const Bytes full = Picture({{0, 0, 16, 16, Square(2, 2, 6, 2)}, {0, 0, 16, 16, Square(8, 8, 6, 3)}});
    // The second frame only where it changes the canvas: the first square goes back to white
    // (disposed to the background would be black), the second is drawn.
    Bytes changed(14 * 14, 1);
    for (int y = 6; y < 12; ++y)
        for (int x = 6; x < 12; ++x) changed[size_t(y * 14 + x)] = 3;
    const Bytes cut = Picture({{0, 0, 16, 16, Square(2, 2, 6, 2)}, {2, 2, 14, 14, changed}});
    const TAnimationSignature a = Sign(full), b = Sign(cut);
    ASSERT_EQ(a.Frames.size(), 2u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(SignatureDistance(a, b), 0);
    // The frames tell apart what they show: the square moved, and in another colour.
    EXPECT_GT(FrameDistance(a.Frames[0], a.Frames[1]), 8);
    EXPECT_EQ(a.Frames[1].StartMs, 10 * 12);
    EXPECT_EQ(a.PassMs, 2 * 10 * 12);
    // The same shapes in other colours differ in their colour hash.
    const TAnimationSignature recoloured = Sign(Picture({{0, 0, 16, 16, Square(2, 2, 6, 3)}, {0, 0, 16, 16, Square(8, 8, 6, 2)}}));
    EXPECT_GT(std::popcount(a.Frames[0].Colour ^ recoloured.Frames[0].Colour), 4);
}

TEST(Signature, DistanceFollowsTime) {
    const uint64_t h0 = 0, h1 = 0xFFFF, h2 = 0xFFFF0000, h3 = 0xFFFF00000000;
    const TAnimationSignature base = Made({h0, h1, h2, h3}, {100, 100, 100, 100});
    TAnimationSignature still = Made({h0}, {100});
    TAnimationSignature nothing = base;
    nothing.Frames.clear();
    const struct {
        const char* what;
        TAnimationSignature other;
        double distance;
    } cases[] = {
        {"the same", base, 0},
        {"every other frame dropped, delays doubled: half the moments show the frame before",
         Made({h0, h2}, {200, 200}), (16 * 2 + 32 * 2) / 8.0},
        {"all delays 5 % longer: scaled onto the shorter", Made({h0, h1, h2, h3}, {105, 105, 105, 105}), 0},
        {"the last frame longer by just under a tenth of the pass: scaled", Made({h0, h1, h2, h3}, {100, 100, 100, 144}), 0},
        {"twice as slow: side by side, the shorter again from its start",
         Made({h0, h1, h2, h3}, {200, 200, 200, 200}), (16 * 2 + 32 * 4 + 16 * 2 + 32 * 4) / 16.0},
        {"the same frames, then others as long again", Made({h0, h1, h2, h3, h3, h3, h3, h3}, std::vector<int64_t>(8, 100)),
         (16 * 2 + 32 * 2 + 32 * 2) / 16.0},
        {"a still and an animation", still, kUnlike},
        {"a picture that shows nothing", nothing, kUnlike},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(SignatureDistance(base, c.other), c.distance) << c.what;
        EXPECT_DOUBLE_EQ(SignatureDistance(c.other, base), c.distance) << c.what << " (the other way)";
    }
    // Two stills: their frames' distance.
    EXPECT_EQ(SignatureDistance(still, Made({h1}, {0})), 16);
}

TEST(Signature, KeptBytesGiveTheSignatureBackAndAnythingElseNothing) {
    const TAnimationSignature s = Sign(Picture({{0, 0, 16, 16, Square(2, 2, 6, 2)}, {4, 4, 4, 4, Bytes(16, 3), 2, 7}}));
    const std::string bytes = SignatureBytes(s);
    EXPECT_EQ(SignatureFromBytes(bytes.data(), bytes.size()), s);
    EXPECT_FALSE(SignatureFromBytes(bytes.data(), bytes.size() - 1));
    EXPECT_FALSE(SignatureFromBytes(bytes.data(), 3));
    EXPECT_FALSE(SignatureFromBytes(nullptr, 0));
    std::string backwards = bytes;
    backwards[20 + 24] = char(0xFF);  // the second frame starting after the pass's end
    EXPECT_FALSE(SignatureFromBytes(backwards.data(), backwards.size()));
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(Signature, ALargeScreenWithSmallFramesCostsWhatTheFramesCover) {
    Builder b;
    b.Header().Screen(8192, 4096, 0x81).Table(4).Loop(0);
    for (int i = 0; i < 3; ++i) {
        b.GraphicControl(2 << 2 | 1, 10, 0);
        b.Image(100 + i, 200, 1, 1, 0, ImageData(2, {4, 1, 5}));
    }
    const Bytes bytes = b.Trailer().b;
    const fs::path path = fs::temp_directory_path() / ("tobrenix-signature-" + std::to_string(::getpid()) + ".gif");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        const long before = u.ru_maxrss;
        const auto signature = FileSignature(path.string());
        getrusage(RUSAGE_SELF, &u);
        const long grown = signature && signature->Frames.size() == 3 ? u.ru_maxrss - before : -1;
        (void)!write(fds[1], &grown, sizeof grown);
        _exit(0);
    }
    close(fds[1]);
    long grownKiB = -2;
    (void)!read(fds[0], &grownKiB, sizeof grownKiB);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    fs::remove(path);
    EXPECT_GE(grownKiB, 0);
    EXPECT_LT(grownKiB, 16 * 1024);
}
#endif
