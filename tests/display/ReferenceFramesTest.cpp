// First frames of the shared suites drawn still onto a surface of a known colour, against the
// suites' own composed frames (PNG and .nie files made by other programs) laid over that colour.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gif/TestSupport.h"
#include "gif/display/GIFDisplay.h"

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

}  // namespace

TEST(ReferenceFrames, FirstFramesMatchTheSuitesComposedFrames) {
    const fs::path data = TestDataDir();
    if (!fs::exists(data)) GTEST_SKIP() << "no shared test data";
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
