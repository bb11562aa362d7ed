// Stepping and scrubbing: any frame on demand, in any order, equals what playing one pass forward
// from the start shows at that frame, pixel for pixel; the snapshots stay within their budget;
// and a painter that is paused, stepped and let go takes up where stepping left the picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "gif/TestSupport.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFStepper.h"

using namespace tbx;
using namespace gifbytes;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBackground = 0xFF0C2238;
constexpr uint16_t kOnePass = 0x068F & ~(PaintRepeat | PaintThreaded);

uint64_t Hash(const TBitmap& b) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < b.Height(); ++y) {
        const uint32_t* row = b.Row32(y);
        for (int x = 0; x < b.Width(); ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

std::unique_ptr<TBitmap> Background(const TGIFImage& image) {
    auto surface = std::make_unique<TBitmap>(image.PictureWidth(), image.PictureHeight(), TPixelFormat::pf32bit);
    surface->Canvas().Brush.Color = PixelToColor(kBackground);
    surface->Canvas().FillRect(surface->Canvas().ClipRect());
    return surface;
}

// One pass played forward through the painter (not threaded, on a clock of its own): the picture
// after every frame, by frame index; a frame without pixels shows what the frame before it left.
std::vector<uint64_t> PlayedForward(TGIFImage& image, uint16_t options) {
    uint32_t now = 0;
    PainterTiming() = {[&now] { return now; }, [&now](int ms) { now += static_cast<uint32_t>(ms); }};
    const std::unique_ptr<TBitmap> surface = Background(image);
    const uint64_t start = Hash(*surface);
    std::vector<uint64_t> after(static_cast<size_t>(image.Frames->Count()), 0);
    std::vector<bool> painted(after.size(), false);
    Presentation(image).FrameDoneHandler = [&](TGIFPainter* p) {
        after[static_cast<size_t>(p->CurrentFrame.load())] = Hash(p->TargetCanvas->Bitmap());
        painted[static_cast<size_t>(p->CurrentFrame.load())] = true;
    };
    image.PaintOptions = options;
    image.DrawOn(surface->Canvas(), surface->Canvas().ClipRect());
    Presentation(image).FrameDoneHandler = nullptr;
    PainterTiming() = {};
    uint64_t last = start;
    for (size_t k = 0; k < after.size(); ++k) {
        if (painted[k])
            last = after[k];
        else
            after[k] = last;
    }
    return after;
}

}  // namespace

// Every animation of the test data: the frames shown one after another in a shuffled order, and
// then in runs of steps forward and back (round the ends), against playing forward.
TEST(Stepper, AnyOrderOfStepsOverEveryTestDataAnimationEqualsPlayingForward) {
    const fs::path data = TestDataDir();
    ASSERT_TRUE(fs::exists(data)) << "no test data in " << data;
    std::mt19937 random(20240611);
    int animations = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.path().extension() != ".gif") continue;
        TGIFImage image;
        try {
            image.LoadFromPath(entry.path().string());
        } catch (const std::exception&) {
            continue;
        }
        if (image.Frames->Count() < 2 || int64_t(image.PictureWidth()) * image.PictureHeight() > (1 << 20)) continue;
        SCOPED_TRACE(entry.path().string());
        std::vector<uint64_t> forward;
        try {
            forward = PlayedForward(image, kOnePass);
        } catch (const std::exception&) {
            continue;  // a picture that cannot be played (no colours at all) has nothing to step
        }
        ++animations;
        const std::unique_ptr<TBitmap> surface = Background(image);
        TGIFFrameStepper stepper(image, surface->Canvas(), surface->Canvas().ClipRect(), kOnePass,
                                 ResolveBackground(image, clNone));
        const int count = image.Frames->Count();
        std::vector<int> order(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) order[size_t(k)] = k;
        std::shuffle(order.begin(), order.end(), random);
        int mismatches = 0;
        auto check = [&](const char* how) {
            const int k = stepper.Position();
            if (k >= 0 && Hash(*surface) != forward[size_t(k)] && ++mismatches <= 3) ADD_FAILURE() << how << " frame " << k;
        };
        for (int k : order) {
            stepper.Show(k);
            ASSERT_EQ(stepper.Position(), k);
            check("shown");
        }
        for (int run = 0; run < 6; ++run) {
            const int direction = run % 2 ? -1 : 1;
            const int steps = 1 + static_cast<int>(random() % static_cast<unsigned>(count + 2));
            for (int i = 0; i < steps; ++i) {
                stepper.Show(direction > 0 ? stepper.NextFrame() : stepper.PreviousFrame());
                check(direction > 0 ? "stepped forward to" : "stepped back to");
            }
        }
        EXPECT_LE(stepper.SnapshotBytes(), stepper.BudgetBytes());
        stepper.Show(-1);
        EXPECT_EQ(Hash(*surface), Hash(*Background(image)));
    }
    EXPECT_GE(animations, 20);
}

TEST(Stepper, StepsGoRoundTheEndsAndSkipFramesWithoutPixels) {
    // Frames: red, (no pixels), green at x = 1, blue at x = 2.
    Builder g;
    g.Header().Screen(3, 1, 0x81).Raw({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});
    g.GraphicControl(1 << 2, 0, 0).SimpleImage(1, 1, {0});
    g.GraphicControl(1 << 2, 0, 0).Raw({0x00});
    g.GraphicControl(1 << 2, 0, 0).Image(1, 0, 1, 1, 0, ImageData(2, LiteralCodes(2, {1})));
    g.GraphicControl(1 << 2, 0, 0).Image(2, 0, 1, 1, 0, ImageData(2, LiteralCodes(2, {2})));
    Recorder r;
    ASSERT_EQ(Load(r, g.Trailer().b), "");
    ASSERT_EQ(r.image.Frames->Count(), 4);
    const std::unique_ptr<TBitmap> surface = Background(r.image);
    TGIFFrameStepper stepper(r.image, surface->Canvas(), surface->Canvas().ClipRect(), kOnePass, ResolveBackground(r.image, clNone));
    std::vector<int> forward, back;
    for (int i = 0; i < 5; ++i) {
        stepper.Show(stepper.NextFrame());
        forward.push_back(stepper.Position());
    }
    EXPECT_EQ(forward, (std::vector<int> {0, 2, 3, 0, 2}));
    for (int i = 0; i < 4; ++i) {
        stepper.Show(stepper.PreviousFrame());
        back.push_back(stepper.Position());
    }
    EXPECT_EQ(back, (std::vector<int> {0, 3, 2, 0}));
    // The frame without pixels, shown from the slider, is what the frame before it left.
    stepper.Show(1);
    EXPECT_EQ(stepper.LastPainted(), 0);
    EXPECT_EQ(surface->Row32(0)[0], 0xFFFF0000u);
    EXPECT_EQ(surface->Row32(0)[1], kBackground);
    EXPECT_EQ(stepper.PreviousFrame(), 3);  // before frame 0 (what is on show) comes the last
}
