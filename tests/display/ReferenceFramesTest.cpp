// First frames of the public suites drawn still onto a surface of a known colour, against the
// suites' own composed frames (PNG and .nie files made by other programs) laid over that colour.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "gif/TestSupport.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFStepper.h"
#include "platform/Threads.h"

using namespace tbx;
using namespace gifbytes;
namespace fs = std::filesystem;

namespace {

// A reference frame: width x height pixels of red, green, blue, alpha.
struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

bool ReadPng(const std::string& path, Rgba& out) {
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// 16-byte header (magic, "\xFFbn4", width, height), then B, G, R, A per pixel.
bool ReadNie(const std::string& path, Rgba& out) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 16) return false;
    out.width = static_cast<int>(GetLE32(&b[8]));
    out.height = static_cast<int>(GetLE32(&b[12]));
    if (b.size() != 16 + size_t(out.width) * size_t(out.height) * 4) return false;
    out.pixels.resize(b.size() - 16);
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
        out.pixels[i] = b[16 + i + 2];
        out.pixels[i + 1] = b[16 + i + 1];
        out.pixels[i + 2] = b[16 + i];
        out.pixels[i + 3] = b[16 + i + 3];
    }
    return true;
}

// Pixels of the reference's area that differ from the reference laid over the background.
int Mismatches(const Rgba& expected, const TBitmap& shown, uint32_t background) {
    int mismatches = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const uint8_t* p = &expected.pixels[(size_t(y) * size_t(expected.width) + size_t(x)) * 4];
            // Frames of a GIF are opaque or fully transparent.
            EXPECT_TRUE(p[3] == 0 || p[3] == 255) << x << "," << y;
            const uint32_t want = p[3] == 0 ? background : 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            if (shown.Row32(y)[x] != want) ++mismatches;
        }
    return mismatches;
}

constexpr uint32_t kBackground = 0xFF000000u | (12u << 16) | (34u << 8) | 56u;

// prefix, k, suffix (built by appending: GCC 12 warns falsely on the chained form in Release).
std::string Numbered(std::string prefix, int k, const char* suffix) {
    prefix.append(std::to_string(k));
    prefix.append(suffix);
    return prefix;
}

}  // namespace

TEST(ReferenceFrames, FirstFramesMatchTheSuitesComposedFrames) {
    const fs::path data = TestDataDir();
    ASSERT_TRUE(fs::exists(data)) << "no test data in " << data;
    const std::string peterdn = (data / "peterdn-gif-test-suite" / "gifs").string();
    struct Case {
        std::string gif, reference;
    };
    std::vector<Case> cases;
    for (const auto& entry : fs::directory_iterator(peterdn)) {
        if (entry.path().extension() != ".gif") continue;
        const std::string stem = entry.path().stem().string();
        const fs::path still = fs::path(peterdn) / "frames" / (stem + ".png");
        cases.push_back({entry.path().string(), (fs::exists(still) ? still : fs::path(peterdn) / "frames" / (stem + "-0.png")).string()});
    }
    cases.push_back({(data / "wuffs" / "animated-red-blue.gif").string(), (data / "wuffs" / "animated-red-blue.000000.nie").string()});
    ASSERT_EQ(cases.size(), 14u);

    const uint32_t background = 0xFF000000u | (12u << 16) | (34u << 8) | 56u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gif);
        Rgba expected;
        ASSERT_TRUE(c.reference.ends_with(".png") ? ReadPng(c.reference, expected) : ReadNie(c.reference, expected)) << c.reference;
        TGIFImage image;
        image.LoadFromPath(c.gif);
        image.SetAnimated(false);
        // The reader grows the screen to hold every frame; the suites clip frames to the screen
        // the file declares. Only that area is compared.
        ASSERT_GE(image.PictureWidth(), expected.width);
        ASSERT_GE(image.PictureHeight(), expected.height);
        TBitmap surface(image.PictureWidth(), image.PictureHeight(), TPixelFormat::pf32bit);
        surface.Canvas().Brush.Color = PixelToColor(background);
        surface.Canvas().FillRect(surface.Canvas().ClipRect());
        image.DrawOn(surface.Canvas(), {0, 0, image.PictureWidth(), image.PictureHeight()});
        int mismatches = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x) {
                const uint8_t* p = &expected.pixels[(size_t(y) * size_t(expected.width) + size_t(x)) * 4];
                // Frames of a GIF are opaque or fully transparent.
                ASSERT_TRUE(p[3] == 0 || p[3] == 255) << x << "," << y;
                const uint32_t want = p[3] == 0 ? background : 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                if (surface.Row32(y)[x] != want && ++mismatches <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << surface.Row32(y)[x] << " != " << want;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

namespace {

// The animations of the suites that come with composed frames, and those frames in order.
struct Case {
    std::string gif;
    std::vector<std::string> frames;
};

std::vector<Case> SuiteAnimations() {
    const fs::path data = TestDataDir();
    std::vector<Case> cases;
    const fs::path peterdn = data / "peterdn-gif-test-suite" / "gifs";
    for (const auto& entry : fs::directory_iterator(peterdn)) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() != ".gif" || !fs::exists(peterdn / "frames" / (stem + "-0.png"))) continue;
        Case c {entry.path().string(), {}};
        for (int k = 0; fs::exists(peterdn / "frames" / Numbered(stem + "-", k, ".png")); ++k)
            c.frames.push_back((peterdn / "frames" / Numbered(stem + "-", k, ".png")).string());
        cases.push_back(c);
    }
    Case wuffs {(data / "wuffs" / "animated-red-blue.gif").string(), {}};
    for (int k = 0; k < 4; ++k) wuffs.frames.push_back((data / "wuffs" / Numbered("animated-red-blue.00000", k, ".nie")).string());
    cases.push_back(wuffs);
    return cases;
}

}  // namespace

// Every animation of the suites that comes with composed frames, played once through the painter
// onto the background colour: the picture after each frame against the suite's frame laid over
// that colour. Without a thread (on a clock of the test's own), and threaded at a speed that
// leaves no wait, where the painter thread colours each frame ahead of its paint step.
TEST(ReferenceFrames, AnimationsMatchTheSuitesComposedFrames) {
    ASSERT_TRUE(fs::exists(TestDataDir())) << "no test data in " << TestDataDir();
    const std::vector<Case> cases = SuiteAnimations();
    ASSERT_EQ(cases.size(), 12u);

    uint32_t now = 0;
    std::map<std::string, std::vector<int>> differing;  // file name: frames that differ
    for (const bool threaded : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gif + (threaded ? " threaded" : ""));
        if (threaded)
            PainterTiming() = {};
        else
            PainterTiming() = {[&now] { return now; }, [&now](int ms) { now += static_cast<uint32_t>(ms); }};
        TGIFImage image;
        image.LoadFromPath(c.gif);
        std::vector<std::unique_ptr<TBitmap>> shown;
        bool ended = false;
        Presentation(image).FrameDoneHandler = [&](TGIFPainter* painter) {
            shown.push_back(std::make_unique<TBitmap>());
            shown.back()->Assign(painter->TargetCanvas->Bitmap());
        };
        Presentation(image).PaintEndHandler = [&](TGIFPainter*) { ended = true; };
        if (threaded) Presentation(image).SpeedPercent = 1000000;
        image.PaintOptions = static_cast<uint16_t>(0x068F & ~(threaded ? PaintRepeat : PaintThreaded | PaintRepeat));
        TBitmap surface(image.PictureWidth(), image.PictureHeight(), TPixelFormat::pf32bit);
        surface.Canvas().Brush.Color = PixelToColor(kBackground);
        surface.Canvas().FillRect(surface.Canvas().ClipRect());
        image.DrawOn(surface.Canvas(), surface.Canvas().ClipRect());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (threaded && !ended && std::chrono::steady_clock::now() < until)
            if (!CheckSynchronize()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Presentation(image).HaltAllPainters();
        ASSERT_EQ(shown.size(), c.frames.size());
        for (size_t k = 0; k < c.frames.size(); ++k) {
            Rgba expected;
            ASSERT_TRUE(c.frames[k].ends_with(".png") ? ReadPng(c.frames[k], expected) : ReadNie(c.frames[k], expected));
            if (Mismatches(expected, *shown[k], kBackground) != 0)
                differing[fs::path(c.gif).filename().string() + (threaded ? " (threaded)" : "")].push_back(static_cast<int>(k));
        }
    }
    PainterTiming() = {};
    for (const auto& [name, frames] : differing) {
        std::string list;
        for (int k : frames) list += Numbered(" ", k, "");
        ADD_FAILURE() << name << " differs in frames" << list;
    }
}

// The same frames reached by stepping: each frame shown in a shuffled order, then every frame
// stepped back to from the end, against the suite's frame (frames without pixels are not counted
// by the suites, nor shown by the stepper's steps).
TEST(ReferenceFrames, StepsInAnyOrderMatchTheSuitesComposedFrames) {
    ASSERT_TRUE(fs::exists(TestDataDir())) << "no test data in " << TestDataDir();
    const std::vector<Case> cases = SuiteAnimations();
    ASSERT_EQ(cases.size(), 12u);
    std::mt19937 random(7);
    std::map<std::string, std::vector<int>> differing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gif);
        TGIFImage image;
        image.LoadFromPath(c.gif);
        std::vector<int> shownFrames;  // the k-th frame with pixels
        for (int i = 0; i < image.Frames->Count(); ++i)
            if (!image.Frames->Item(i)->IsEmpty()) shownFrames.push_back(i);
        ASSERT_EQ(shownFrames.size(), c.frames.size());
        TBitmap surface(image.PictureWidth(), image.PictureHeight(), TPixelFormat::pf32bit);
        surface.Canvas().Brush.Color = PixelToColor(kBackground);
        surface.Canvas().FillRect(surface.Canvas().ClipRect());
        const uint16_t options = static_cast<uint16_t>(0x068F & ~(PaintThreaded | PaintRepeat));
        TGIFFrameStepper stepper(image, surface.Canvas(), surface.Canvas().ClipRect(), options, ResolveBackground(image, clNone));
        std::vector<size_t> order(c.frames.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::shuffle(order.begin(), order.end(), random);
        for (size_t k = order.size(); k-- > 0;) order.push_back(k);
        for (const size_t k : order) {
            stepper.Show(shownFrames[k]);
            Rgba expected;
            ASSERT_TRUE(c.frames[k].ends_with(".png") ? ReadPng(c.frames[k], expected) : ReadNie(c.frames[k], expected));
            if (Mismatches(expected, surface, kBackground) != 0) differing[fs::path(c.gif).filename().string()].push_back(static_cast<int>(k));
        }
    }
    for (const auto& [name, frames] : differing) {
        std::string list;
        for (int k : frames) list += Numbered(" ", k, "");
        ADD_FAILURE() << name << " differs when stepped to frames" << list;
    }
}
