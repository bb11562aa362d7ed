// The frame composer's disposal table and clear-each-pass, checked pixel by pixel after each frame;
// the animation painter's pass counts, delays, notifications, stopping, and pictures destroyed or
// copied over while they play. Painters that are not threaded run on a clock of the test's own, so nothing
// waits and every run is the same.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "gif/TestSupport.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFPlayback.h"
#include "gif/display/GIFPresentation.h"
#include "gif/display/GIFStepper.h"
#include "platform/Threads.h"

using namespace tbx;
using namespace gifbytes;

namespace {

constexpr uint32_t kBackground = 0xFF0C2238;  // the surface the animation starts on
constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, Y = 0xFFFFFF00;

// A clock that moves only when the painter sleeps.
struct FakeClock {
    uint32_t now = 5000;
    std::vector<int> sleeps;
    FakeClock() {
        PainterTiming() = {[this] { return now; }, [this](int ms) {
                               now += static_cast<uint32_t>(ms);
                               sleeps.push_back(ms);
                           }};
    }
    ~FakeClock() { PainterTiming() = {}; }
};

// Screen w x 1 with a global table of red, green, blue, yellow.
Builder Screen(int width) {
    Builder g;
    g.Header().Screen(width, 1, 0x81).Raw({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});
    return g;
}

// A frame of one row at x with the given indices, after a graphic control with its disposal
// (and transparent index 3 when transparent).
Builder Frame(Builder g, int x, const Bytes& pixels, int disposal, bool transparent = false, int delay = 0) {
    g.GraphicControl((disposal << 2) | (transparent ? 1 : 0), delay, 3);
    g.Image(x, 0, static_cast<int>(pixels.size()), 1, 0, ImageData(2, LiteralCodes(2, pixels)));
    return g;
}

struct Played {
    std::vector<std::vector<uint32_t>> frames;  // the target after each frame
    std::vector<int> painted;                   // CurrentFrame at each paint notification
    std::vector<uint32_t> at;                   // the painters' clock at each paint notification
    int loops = 0, ends = 0;
};

// Plays the picture without a thread onto a surface of the background colour.
Played Play(TGIFImage& image, uint16_t options) {
    Played p;
    Presentation(image).FramePaintHandler = [&](TGIFPainter* s) {
        p.painted.push_back(s->CurrentFrame);
        if (PainterTiming().Clock) p.at.push_back(PainterTiming().Clock());
    };
    Presentation(image).FrameDoneHandler = [&](TGIFPainter* s) {
        const TBitmap& b = s->TargetCanvas->Bitmap();
        p.frames.emplace_back(b.Row32(0), b.Row32(0) + b.Width());
    };
    Presentation(image).LoopHandler = [&](TGIFPainter*) { ++p.loops; };
    Presentation(image).PaintEndHandler = [&](TGIFPainter* s) {
        ++p.ends;
        EXPECT_EQ(s->CurrentFrame, -1);
    };
    image.PaintOptions = static_cast<uint16_t>(options & ~PaintThreaded);
    TBitmap surface(image.PictureWidth(), image.PictureHeight(), TPixelFormat::pf32bit);
    surface.Canvas().Brush.Color = PixelToColor(kBackground);
    surface.Canvas().FillRect(surface.Canvas().ClipRect());
    image.DrawOn(surface.Canvas(), surface.Canvas().ClipRect());
    return p;
}

constexpr uint16_t kDefault = 0x068F;
constexpr uint16_t kOnePass = kDefault & ~PaintRepeat;
using Row = std::vector<uint32_t>;

// Composes the frames in the given order onto a surface of the background colour, as a painter
// does, without one: the target after each frame.
std::vector<Row> Compose(TGIFImage& image, uint16_t options, const std::vector<int>& order) {
    TBitmap surface(image.PictureWidth(), image.PictureHeight(), TPixelFormat::pf32bit);
    surface.Canvas().Brush.Color = PixelToColor(kBackground);
    surface.Canvas().FillRect(surface.Canvas().ClipRect());
    TGIFFrameComposer composer(image, surface.Canvas(), surface.Canvas().ClipRect(), options, ResolveBackground(image, clNone));
    std::vector<Row> frames;
    uint8_t previous = DoNotDispose;
    for (const int i : order) {
        const uint8_t disposal = FrameDisposalOf(*image.Frames->Item(i));
        composer.PaintFrame(i, disposal, previous);
        previous = disposal;
        frames.emplace_back(surface.Row32(0), surface.Row32(0) + surface.Width());
    }
    return frames;
}

}  // namespace

namespace {

// Runs the main thread's steps until done() or the time is up; false when it timed out.
template <typename F>
bool PumpUntil(F done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!CheckSynchronize()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

// The disposal table and clear-each-pass, on the frame composer alone: no painter, no clock.
TEST(Composer, DisposalMethodsAndClearEachPass) {
    struct Case {
        const char* name;
        Bytes gif;
        uint16_t options;
        std::vector<Row> expected;  // the target after each frame
    };
    const uint16_t noClear = kOnePass & ~PaintClearEachPass;
    const Case cases[] = {
        {"do not dispose: frames accumulate",
         Frame(Frame(Screen(3), 0, {0, 0, 0}, 1), 1, {1}, 1).Trailer().b, kOnePass, {{R, R, R}, {R, G, R}}},
        {"unspecified keeps the frame as do not dispose does",
         Frame(Frame(Screen(3), 0, {0, 0, 0}, 0), 2, {2}, 0).Trailer().b, noClear, {{R, R, R}, {R, R, B}}},
        {"restore background: shown for its delay, then its area is the background again",
         Frame(Frame(Screen(3), 0, {0, 0, 0}, 2), 1, {1}, 1).Trailer().b, kOnePass, {{R, R, R}, {kBackground, G, kBackground}}},
        {"restore background without transparency fills with the picture's background colour",
         Frame(Frame(Screen(3), 0, {0, 0, 0}, 2), 1, {1}, 1).Trailer().b, kOnePass & ~PaintTransparent, {{R, R, R}, {R, G, R}}},
        {"restore previous after do not dispose: drawn on the target, gone with the next frame",
         Frame(Frame(Frame(Screen(3), 0, {0, 0, 0}, 1), 0, {2}, 3), 2, {1}, 1).Trailer().b, kOnePass, {{R, R, R}, {B, R, R}, {R, R, G}}},
        {"restore previous after restore background: composed on a scratch copy",
         Frame(Frame(Frame(Screen(3), 0, {0, 0}, 2), 1, {2}, 3), 2, {1}, 1).Trailer().b, kOnePass,
         {{R, R, kBackground}, {kBackground, B, kBackground}, {kBackground, kBackground, G}}},
        {"frames that reach part of the screen: composed in the box round them, the rest untouched",
         Frame(Frame(Frame(Screen(5), 1, {0, 0}, 2), 2, {2}, 3), 3, {1}, 1).Trailer().b, kOnePass,
         {{kBackground, R, R, kBackground, kBackground}, {kBackground, kBackground, B, kBackground, kBackground},
          {kBackground, kBackground, kBackground, G, kBackground}}},
        {"the same on a target others paint on",
         Frame(Frame(Frame(Screen(5), 1, {0, 0}, 2), 2, {2}, 3), 3, {1}, 1).Trailer().b,
         static_cast<uint16_t>(kOnePass | PaintDirect),
         {{kBackground, R, R, kBackground, kBackground}, {kBackground, kBackground, B, kBackground, kBackground},
          {kBackground, kBackground, kBackground, G, kBackground}}},
        {"disposal 5 is not drawn; the state before it stays",
         Frame(Frame(Frame(Screen(2), 0, {0, 0}, 1), 0, {1, 1}, 5), 1, {2}, 1).Trailer().b, kOnePass, {{R, R}, {R, R}, {R, B}}},
        {"a background disposal only a later graphic control of the frame gives: no snapshot was taken, so its area "
         "takes the picture's background colour",
         [] {
             Builder g = Screen(3);
             g.GraphicControl(3 << 2, 0, 3).GraphicControl(2 << 2, 0, 3);
             g.Image(0, 0, 3, 1, 0, ImageData(2, LiteralCodes(2, {1, 1, 1})));
             return Frame(g, 1, {2}, 1).Trailer().b;
         }(),
         noClear, {{G, G, G}, {R, B, R}}},
        {"transparent pixels let what is under them through",
         Frame(Frame(Screen(3), 0, {0, 0, 0}, 1), 0, {3, 1, 3}, 1, true).Trailer().b, kOnePass, {{R, R, R}, {R, G, R}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        ASSERT_EQ(Load(r, c.gif), "");
        std::vector<int> order(static_cast<size_t>(r.image.Frames->Count()));
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        EXPECT_EQ(Compose(r.image, c.options, order), c.expected);
    }

    // Clear each pass: at the start of every pass, the first frame included, frame 0's area goes
    // back to the background before frame 0 is drawn. Two passes, frame 0 half transparent.
    const Builder g = Frame(Frame(Screen(3).Loop(2), 0, {3, 0}, 1, true), 0, {1, 1, 1}, 1);
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "clear each pass" : "no clearing");
        Recorder r;
        Builder complete = g;
        ASSERT_EQ(Load(r, complete.Trailer().b), "");
        const uint16_t options = clear ? kDefault : static_cast<uint16_t>(kDefault & ~PaintClearEachPass);
        const std::vector<Row> expected = {{kBackground, R, kBackground}, {G, G, G}, {clear ? kBackground : G, R, G}, {G, G, G}};
        EXPECT_EQ(Compose(r.image, options, {0, 1, 0, 1}), expected);
    }
}

// The painter plays through the composer: two passes of a picture that disposes, with the loop
// notification between them and the end notification after them.
TEST(Painter, PlaysEveryPassThroughTheComposer) {
    FakeClock clock;
    Recorder r;
    Builder complete = Frame(Frame(Screen(3).Loop(2), 0, {3, 0}, 1, true), 0, {1, 1, 1}, 1);
    ASSERT_EQ(Load(r, complete.Trailer().b), "");
    const Played p = Play(r.image, kDefault);
    EXPECT_EQ(p.frames, Compose(r.image, kDefault, {0, 1, 0, 1}));
    EXPECT_EQ(p.painted, (std::vector<int> {0, 1, 0, 1}));
    EXPECT_EQ(p.loops, 1);
    EXPECT_EQ(p.ends, 1);
}

TEST(Painter, PassesFollowTheFirstLoopingExtension) {
    struct Case {
        const char* name;
        Bytes gif;
        uint16_t options;
        std::vector<int> painted;
    };
    auto two = [](Builder g) { return Frame(Frame(g, 0, {0}, 1), 0, {1}, 1).Trailer().b; };
    Builder loopOnFrame2 = Frame(Frame(Screen(1), 0, {0}, 1), 0, {1}, 1).Loop(2);
    loopOnFrame2 = Frame(loopOnFrame2, 0, {2}, 1);
    loopOnFrame2.Trailer();
    const Case cases[] = {
        {"no looping extension: one pass", two(Screen(1)), kDefault, {0, 1}},
        {"LoopCount 3: three passes", two(Screen(1).Loop(3)), kDefault, {0, 1, 0, 1, 0, 1}},
        {"LoopCount 0 without a thread: one pass", two(Screen(1).Loop(0)), kDefault, {0, 1}},
        {"repeat switched off: one pass", two(Screen(1).Loop(3)), kOnePass, {0, 1}},
        {"animation off: the first frame only", two(Screen(1).Loop(3)), kDefault & ~PaintAnimate, {0}},
        {"later passes start at the frame with the extension", loopOnFrame2.b, kDefault, {0, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Recorder r;
        ASSERT_EQ(Load(r, c.gif), "");
        if (!(c.options & PaintAnimate)) {
            // DrawOn draws such a picture still; the painter is asked for directly.
            TBitmap surface(1, 1, TPixelFormat::pf32bit);
            std::vector<int> painted;
            Presentation(r.image).FramePaintHandler = [&](TGIFPainter* s) { painted.push_back(s->CurrentFrame); };
            CreatePainter(r.image, nullptr, surface.Canvas(), static_cast<uint16_t>(c.options & ~PaintThreaded), {0, 0, 1, 1});
            EXPECT_EQ(painted, c.painted);
            continue;
        }
        EXPECT_EQ(Play(r.image, c.options).painted, c.painted);
    }
}

// A graphic control followed by a stray zero byte ends a frame before its image: the frame has
// no pixels. Such frames are skipped (no wait, no paint, the disposal before them stays in force)
// instead of ending the pass and hiding every frame after them.
Builder EmptyFrame(Builder g, int disposal, int delay = 0) {
    g.GraphicControl(disposal << 2, delay, 0).Raw({0x00});
    return g;
}

TEST(Painter, AFrameWithoutPixelsIsSkipped) {
    struct Case {
        const char* name;
        Bytes gif;
        int frameCount;
        std::vector<int> painted;
        std::vector<Row> expected;  // the target after each painted frame
        int loops;
    };
    const uint32_t o = kBackground;
    const Case cases[] = {
        {"an empty first frame, the picture's only image after it",
         Frame(EmptyFrame(Screen(2), 1, 50), 0, {0, 1}, 1).Trailer().b, 2, {1}, {{R, G}}, 0},
        {"the looping extension of an empty first frame counts; each pass clears at its first shown frame",
         Frame(Frame(EmptyFrame(Screen(2).Loop(2), 1, 50), 0, {0, 1}, 1), 1, {2}, 1).Trailer().b, 3, {1, 2, 1, 2},
         {{R, G}, {R, B}, {R, G}, {R, B}}, 1},
        {"the disposal before an empty frame stays: restore-previous after restore-background",
         Frame(EmptyFrame(Frame(Screen(2), 0, {0, 0}, 2), 1), 1, {2}, 3).Trailer().b, 3, {0, 2}, {{R, R}, {o, B}}, 0},
        {"an empty frame in the middle of the pass",
         Frame(EmptyFrame(Frame(Screen(2), 0, {0, 0}, 1), 1), 1, {1}, 1).Trailer().b, 3, {0, 2}, {{R, R}, {R, G}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Recorder r;
        ASSERT_EQ(Load(r, c.gif), "");
        ASSERT_EQ(r.image.Frames->Count(), c.frameCount);
        const Played p = Play(r.image, kDefault);
        EXPECT_EQ(p.painted, c.painted);
        EXPECT_EQ(p.frames, c.expected);
        EXPECT_EQ(p.loops, c.loops);
        EXPECT_EQ(p.ends, 1);
        // The first frame painted waits one unit (not threaded), whatever the skipped frame asked.
        ASSERT_FALSE(p.at.empty());
        EXPECT_EQ(p.at[0], 5000u + 12u);
    }

    // Drawn still, such a picture shows its first frame with pixels.
    Recorder r;
    ASSERT_EQ(Load(r, Frame(EmptyFrame(Screen(2), 1), 0, {0, 1}, 1).Trailer().b), "");
    r.image.SetAnimated(false);
    TBitmap surface(2, 1, TPixelFormat::pf32bit);
    surface.Canvas().Brush.Color = PixelToColor(kBackground);
    surface.Canvas().FillRect(surface.Canvas().ClipRect());
    r.image.DrawOn(surface.Canvas(), surface.Canvas().ClipRect());
    EXPECT_EQ(Row(surface.Row32(0), surface.Row32(0) + 2), (Row {R, G}));
}

TEST(Painter, APassOfFramesWithoutPixelsOnlyEndsTheRun) {
    // Repeating forever, yet nothing to show: the run ends instead of coming round without a wait.
    FakeClock clock;
    Recorder r;
    ASSERT_EQ(Load(r, EmptyFrame(EmptyFrame(Screen(1).Loop(0), 1), 1).Trailer().b), "");
    ASSERT_EQ(r.image.Frames->Count(), 2);
    const Played p = Play(r.image, kDefault | PaintRepeatForever);
    EXPECT_TRUE(p.painted.empty());
    EXPECT_EQ(p.ends, 1);
}

TEST(Painter, DelaysInTwelveMillisecondUnitsLessHalfThePaintingTime) {
    FakeClock clock;
    Builder g = Screen(1);
    for (int delay : {0, 1, 2, 3, 50, 2000}) g = Frame(g, 0, {1}, 1, false, delay);
    g = Frame(g, 0, {2}, 1);
    g.Trailer();
    Recorder r;
    ASSERT_EQ(Load(r, g.b), "");
    // The time at each frame's paint notification; 8 ms of painting after the frame with delay 50.
    std::vector<uint32_t> at;
    Presentation(r.image).FrameDoneHandler = [&](TGIFPainter* s) {
        if (s->CurrentFrame == 4) clock.now += 8;
    };
    Presentation(r.image).FramePaintHandler = [&](TGIFPainter*) { at.push_back(clock.now); };
    r.image.PaintOptions = static_cast<uint16_t>(kOnePass & ~PaintThreaded);
    TBitmap surface(1, 1, TPixelFormat::pf32bit);
    r.image.DrawOn(surface.Canvas(), {0, 0, 1, 1});
    ASSERT_EQ(at.size(), 7u);
    // Without a thread the first frame waits one unit; delay 2000 is capped at 1000 units.
    const std::vector<uint32_t> waited = {at[0] - 5000, at[1] - at[0], at[2] - at[1], at[3] - at[2],
                                          at[4] - at[3], at[5] - at[4] - 8, at[6] - at[5]};
    EXPECT_EQ(waited, (std::vector<uint32_t> {12, 120, 36, 36, 36, 600 - 4, 12000}));
    for (int slice : clock.sleeps) EXPECT_LE(slice, 100);
}

// The file's own pace: the same delay rules with 10 ms a unit instead of 12, at 1x; a table of
// delays (-1: no graphic control) against the waits after them, with the option off and on.
TEST(Painter, TheFilesOwnPaceCountsTenMillisecondsAUnitByTheSameRules) {
    const int delays[] = {0, 1, 2, 3, 7, 50, 65535, -1};
    // Not threaded, so 65535 is capped at 1000 units; threaded (the facts) it is not.
    const std::vector<uint32_t> painter = {120, 36, 36, 36, 84, 600, 12000, 120};
    const std::vector<uint32_t> own = {100, 30, 30, 30, 70, 500, 10000, 100};
    Builder g = Screen(1);
    for (int delay : delays) {
        if (delay >= 0)
            g = Frame(g, 0, {1}, 1, false, delay);
        else
            g.Image(0, 0, 1, 1, 0, ImageData(2, LiteralCodes(2, {2})));
    }
    g = Frame(g, 0, {0}, 1);
    g.Trailer();
    for (const bool ownPace : {false, true}) {
        SCOPED_TRACE(ownPace ? "own pace" : "painter's pace");
        FakeClock clock;
        Recorder r;
        ASSERT_EQ(Load(r, g.b), "");
        if (ownPace) Presentation(r.image).SetUnitMs(FileDelayUnitMs);
        std::vector<uint32_t> at;
        Presentation(r.image).FramePaintHandler = [&](TGIFPainter*) { at.push_back(clock.now); };
        r.image.PaintOptions = static_cast<uint16_t>(kOnePass & ~PaintThreaded);
        TBitmap surface(1, 1, TPixelFormat::pf32bit);
        r.image.DrawOn(surface.Canvas(), {0, 0, 1, 1});
        ASSERT_EQ(at.size(), std::size(delays) + 1);
        EXPECT_EQ(at[0] - 5000, ownPace ? 10u : 12u);  // the one unit before the first frame
        std::vector<uint32_t> waited;
        for (size_t i = 1; i < at.size(); ++i) waited.push_back(at[i] - at[i - 1]);
        EXPECT_EQ(waited, ownPace ? own : painter);

        // The facts count as a threaded painter waits: no cap.
        const TAnimationFacts facts = AnimationFacts(r.image, false, ownPace ? FileDelayUnitMs : DelayUnitMs);
        EXPECT_EQ(facts.LongestDelayMs, ownPace ? 655350 : 786420);
        EXPECT_EQ(facts.ShortestDelayMs, ownPace ? 30 : 36);
        EXPECT_EQ(facts.PassMs, ownPace ? 100 + 30 * 3 + 70 + 500 + 655350 + 100 + 100 : 120 + 36 * 3 + 84 + 600 + 786420 + 120 + 120);
    }
}

TEST(Painter, AFrameDoneHandlerDecidesTheNextFrame) {
    FakeClock clock;
    Recorder r;
    ASSERT_EQ(Load(r, Frame(Frame(Frame(Screen(1), 0, {0}, 1), 0, {1}, 1), 0, {2}, 1).Trailer().b), "");
    std::vector<int> painted;
    bool jumped = false;
    Presentation(r.image).FramePaintHandler = [&](TGIFPainter* s) { painted.push_back(s->CurrentFrame); };
    Presentation(r.image).FrameDoneHandler = [&](TGIFPainter* s) {
        if (s->CurrentFrame == 1 && !jumped) {
            jumped = true;
            s->CurrentFrame = 0;
        }
    };
    r.image.PaintOptions = static_cast<uint16_t>(kOnePass & ~PaintThreaded);
    TBitmap surface(1, 1, TPixelFormat::pf32bit);
    r.image.DrawOn(surface.Canvas(), {0, 0, 1, 1});
    EXPECT_EQ(painted, (std::vector<int> {0, 1, 0, 1, 2}));
}

TEST(Painter, AFailedRunIsRaisedAgainOnTheCallerWithoutTheEndNotification) {
    FakeClock clock;
    Recorder r;
    ASSERT_EQ(Load(r, Frame(Frame(Screen(1), 0, {0}, 1), 0, {1}, 1).Trailer().b), "");
    int ends = 0;
    Presentation(r.image).PaintEndHandler = [&](TGIFPainter*) { ++ends; };
    Presentation(r.image).FrameDoneHandler = [](TGIFPainter* s) {
        if (s->CurrentFrame == 1) throw EConvertError("handler failed");
    };
    r.image.PaintOptions = static_cast<uint16_t>(kOnePass & ~PaintThreaded);
    TBitmap surface(1, 1, TPixelFormat::pf32bit);
    try {
        r.image.DrawOn(surface.Canvas(), {0, 0, 1, 1});
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "handler failed");
    }
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(Presentation(r.image).ActivePainters->Count(), 0);
    EXPECT_FALSE(Presentation(r.image).DrawInProgress);
}

// ---- threaded painters (real time) ----


TEST(ThreadedPainter, PaintsTheFirstFrameAtOnceAndPlaysOnThroughTheMainThread) {
    Recorder r;
    // Three frames of 3 units (36 ms) each, endless.
    Builder g = Frame(Frame(Frame(Screen(1).Loop(0), 0, {0}, 1, false, 3), 0, {1}, 1, false, 3), 0, {2}, 1, false, 3);
    g.Trailer();
    ASSERT_EQ(Load(r, g.b), "");
    std::vector<int> painted;
    std::atomic<int> loops {0};
    Presentation(r.image).FrameDoneHandler = [&](TGIFPainter* s) {
        EXPECT_TRUE(IsMainThread());
        painted.push_back(s->CurrentFrame);
    };
    Presentation(r.image).LoopHandler = [&](TGIFPainter*) { ++loops; };
    TBitmap surface(1, 1, TPixelFormat::pf32bit);
    r.image.DrawOn(surface.Canvas(), {0, 0, 1, 1});
    // DrawOn returned with the first frame painted.
    ASSERT_NE(Presentation(r.image).CurrentPainter, nullptr);
    EXPECT_TRUE(Presentation(r.image).CurrentPainter->HasPainted);
    EXPECT_EQ(surface.Row32(0)[0], R);
    ASSERT_TRUE(PumpUntil([&] { return loops >= 2; }));
    EXPECT_EQ(std::vector<int>(painted.begin(), painted.begin() + 6), (std::vector<int> {0, 1, 2, 0, 1, 2}));
    Presentation(r.image).HaltAllPainters();
    EXPECT_EQ(Presentation(r.image).CurrentPainter, nullptr);
    EXPECT_EQ(Presentation(r.image).ActivePainters->Count(), 0);
}

TEST(ThreadedPainter, AStopRequestEndsALongWaitAtOnce) {
    Recorder r;
    // The first frame stays for 1000 units, 12 seconds.
    ASSERT_EQ(Load(r, Frame(Frame(Screen(1), 0, {0}, 1, false, 1000), 0, {1}, 1).Trailer().b), "");
    int ends = 0, done = 0;
    Presentation(r.image).PaintEndHandler = [&](TGIFPainter*) { ++ends; };
    Presentation(r.image).FrameDoneHandler = [&](TGIFPainter*) { ++done; };
    TBitmap surface(1, 1, TPixelFormat::pf32bit);
    r.image.DrawOn(surface.Canvas(), {0, 0, 1, 1});
    ASSERT_TRUE(PumpUntil([&] { return done == 1; }));
    TGIFPainter* painter = Presentation(r.image).CurrentPainter;
    ASSERT_NE(painter, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well into the wait
    const auto start = std::chrono::steady_clock::now();
    painter->RequestStop();
    ASSERT_TRUE(PumpUntil([&] { return Presentation(r.image).CurrentPainter == nullptr; }, 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(done, 1);  // no further frame
    EXPECT_EQ(ends, 0);  // notifications are skipped once a stop was asked for
    EXPECT_EQ(Presentation(r.image).ActivePainters->Count(), 0);
}

TEST(ThreadedPainter, PicturesDestroyedOrCopiedOverWhilePlayingStopTheirPainters) {
    Builder g = Frame(Frame(Screen(2).Loop(0), 0, {0, 1}, 2, false, 3), 1, {2}, 3, false, 3);
    g.Trailer();
    TBitmap surface(2, 1, TPixelFormat::pf32bit);
    for (int round = 0; round < 20; ++round) {
        auto r = std::make_unique<Recorder>();
        ASSERT_EQ(Load(*r, g.b), "");
        r->image.DrawOn(surface.Canvas(), {0, 0, 2, 1});
        // Let it play a little, a different amount each round.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(round * 7);
        PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
        if (round % 2) {
            Recorder other;
            ASSERT_EQ(Load(other, TinyGif(3, 2, 1)), "");
            r->image.CopyFrom(&other.image);
            EXPECT_EQ(Presentation(r->image).CurrentPainter, nullptr);
            EXPECT_EQ(Presentation(r->image).ActivePainters->Count(), 0);
            EXPECT_EQ(Presentation(r->image).PictureBitmap, nullptr);
        }
        r.reset();
    }
    EXPECT_TRUE(WaitForAllThreads(5000));
}

TEST(Painter, APictureDestroyedWhileItsUnthreadedPainterWaitsIsLeftAlone) {
    FakeClock clock;
    auto r = std::make_unique<Recorder>();
    ASSERT_EQ(Load(*r, Frame(Frame(Frame(Screen(1), 0, {0}, 2), 0, {1}, 1, false, 50), 0, {2}, 1).Trailer().b), "");
    r->image.PaintOptions = static_cast<uint16_t>(kOnePass & ~PaintThreaded);
    int pumps = 0;
    // A message dispatched during the wait destroys the picture.
    SetMessagePump([&] {
        if (++pumps == 2) r.reset();
        return true;
    });
    TBitmap surface(1, 1, TPixelFormat::pf32bit);
    TGIFImage& image = r->image;
    image.DrawOn(surface.Canvas(), {0, 0, 1, 1});
    SetMessagePump(nullptr);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(pumps, 2);
}

TEST(Painter, CheckingTheSurfaceStopsAPainterThatPaintsIntoMemory) {
    FakeClock clock;
    const Bytes gif = Frame(Frame(Screen(1), 0, {0}, 1), 0, {1}, 1).Trailer().b;
    for (const bool display : {false, true}) {
        SCOPED_TRACE(display ? "display surface, painted directly" : "the picture's own bitmap, a memory surface");
        Recorder r;
        ASSERT_EQ(Load(r, gif), "");
        int painted = 0;
        Presentation(r.image).FrameDoneHandler = [&](TGIFPainter*) { ++painted; };
        r.image.PaintOptions = static_cast<uint16_t>((kOnePass | PaintCheckSurface | (display ? PaintDirect : 0)) & ~PaintThreaded);
        TBitmap surface(1, 1, TPixelFormat::pf32bit);
        TCanvas canvas(surface, display ? TSurfaceKind::skDisplay : TSurfaceKind::skMemory);
        r.image.DrawOn(canvas, {0, 0, 1, 1});
        EXPECT_EQ(painted, display ? 2 : 0);
        EXPECT_EQ(surface.Row32(0)[0], display ? G : 0u);
    }
}

TEST(Painter, AQuitRequestEndsAPainterThatIsNotThreaded) {
    FakeClock clock;
    Recorder r;
    // Endless in principle: the first frame stays 1000 units, and a quit comes during that wait.
    ASSERT_EQ(Load(r, Frame(Frame(Screen(1), 0, {0}, 1, false, 1000), 0, {1}, 1).Trailer().b), "");
    int pumps = 0, painted = 0;
    SetMessagePump([&] { return ++pumps < 3; });
    Presentation(r.image).FrameDoneHandler = [&](TGIFPainter*) { ++painted; };
    r.image.PaintOptions = static_cast<uint16_t>(kOnePass & ~PaintThreaded);
    TBitmap surface(1, 1, TPixelFormat::pf32bit);
    r.image.DrawOn(surface.Canvas(), {0, 0, 1, 1});
    SetMessagePump(nullptr);
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(painted, 1);  // the second frame never came
}

TEST(Painter, DisposalOntoAnOffsetScaledRectangleOfACanvasPaintedDirectly) {
    // Painting straight onto a canvas (no picture bitmap) into a rectangle at (5, 5), twice the
    // picture's size: the table is followed literally there. Frame 0 (red, disposal 2) gives
    // way to the background under frame 1 (green at x = 1).
    FakeClock clock;
    Recorder r;
    ASSERT_EQ(Load(r, Frame(Frame(Screen(3), 0, {0, 0, 0}, 2), 1, {1}, 1).Trailer().b), "");
    std::vector<Row> seen;
    TBitmap surface(12, 8, TPixelFormat::pf32bit);
    TCanvas canvas(surface, TSurfaceKind::skDisplay);
    canvas.Brush.Color = PixelToColor(kBackground);
    canvas.FillRect(canvas.ClipRect());
    Presentation(r.image).FrameDoneHandler = [&](TGIFPainter*) { seen.emplace_back(surface.Row32(6), surface.Row32(6) + 12); };
    r.image.PaintOptions = static_cast<uint16_t>((kOnePass | PaintDirect) & ~PaintThreaded);
    r.image.DrawOn(canvas, {5, 5, 11, 7});
    const uint32_t o = kBackground;
    EXPECT_EQ(seen, (std::vector<Row> {{o, o, o, o, o, R, R, R, R, R, R, o}, {o, o, o, o, o, o, o, G, G, o, o, o}}));
}

TEST(Painter, AStartThatFailsLeavesNothingBehind) {
    // The painter's background colour is asked of a table too short for its index, and the
    // warning handler turns the warning into a failure: the start fails after the picture bitmap
    // was made.
    Recorder r;
    Builder g;
    g.Header().Screen(1, 1, 0x80, 5).Raw({255, 0, 0, 0, 255, 0});
    ASSERT_EQ(Load(r, Frame(Frame(g, 0, {0}, 1), 0, {1}, 1).Trailer().b), "");
    r.image.WarningHandler = [](TPersistent*, int, const std::string& m) { throw EConvertError(m); };
    TBitmap surface(1, 1, TPixelFormat::pf32bit);
    EXPECT_THROW(r.image.DrawOn(surface.Canvas(), {0, 0, 1, 1}), EConvertError);
    EXPECT_EQ(Presentation(r.image).PictureBitmap, nullptr);
    EXPECT_EQ(Presentation(r.image).CurrentPainter, nullptr);
    EXPECT_EQ(Presentation(r.image).ActivePainters->Count(), 0);
    EXPECT_FALSE(r.image.PaintsEveryPixel());
}

// The main thread drops caches and palettes over and over while painter threads build frame
// bitmaps of the same picture; under ThreadSanitizer this checks the render lock's rule.
TEST(ThreadedPainter, CachesDroppedWhileThePainterBuildsFrames) {
    Builder g = Screen(64).Loop(0);
    for (int i = 0; i < 6; ++i) g = Frame(g, 0, Bytes(64, static_cast<uint8_t>(i % 4)), i % 2 ? 1 : 2, false, 3);
    g.Trailer();
    Recorder r;
    ASSERT_EQ(Load(r, g.b), "");
    int progress = 0;
    r.image.OnProgress = [&](TPersistent*, TProgressStage, int, bool, const TRect&, const std::string&) {
        EXPECT_TRUE(IsMainThread());
        ++progress;
    };
    TBitmap surface(64, 1, TPixelFormat::pf32bit);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        r.image.DrawOn(surface.Canvas(), {0, 0, 64, 1});
        PumpUntil([&] { return false; }, 5 + round % 20);
        switch (round % 3) {
            case 0: r.image.ApplyPaintOptions(static_cast<uint16_t>(r.image.PaintOptions ^ PaintDither)); break;
            case 1: r.image.Frames->Item(round % 6)->ReplaceFramePalette(ColorCubePalette()); break;
            default: r.image.DropRenderCache(); break;
        }
    }
    Presentation(r.image).HaltAllPainters();
    EXPECT_EQ(Presentation(r.image).ActivePainters->Count(), 0);
    EXPECT_GT(progress, 0);  // builds on the main thread still report
}

// A threaded painter colours each frame on its own thread before the wait; a palette the frame is
// given after that (here by the frame paint notification, just before the paint step) wins.
TEST(ThreadedPainter, ColoursMadeAheadGiveWayToAFramePaletteReplacedMeanwhile) {
    Recorder r;
    ASSERT_EQ(Load(r, Frame(Frame(Screen(2), 0, {0, 0}, 1, false, 3), 0, {1, 2}, 1, false, 3).Trailer().b), "");
    std::vector<Row> shown;
    bool ended = false;
    Presentation(r.image).FramePaintHandler = [&](TGIFPainter* p) {
        if (p->CurrentFrame == 1) r.image.Frames->Item(1)->ReplaceFramePalette(ColorCubePalette());
    };
    Presentation(r.image).FrameDoneHandler = [&](TGIFPainter* p) {
        const TBitmap& b = p->TargetCanvas->Bitmap();
        shown.emplace_back(b.Row32(0), b.Row32(0) + b.Width());
    };
    Presentation(r.image).PaintEndHandler = [&](TGIFPainter*) { ended = true; };
    r.image.PaintOptions = kOnePass;
    TBitmap surface(2, 1, TPixelFormat::pf32bit);
    r.image.DrawOn(surface.Canvas(), {0, 0, 2, 1});
    ASSERT_TRUE(PumpUntil([&] { return ended; }));
    // The cube's entries 1 and 2 are blue 51 and 102, where the file's table has green and blue.
    EXPECT_EQ(shown, (std::vector<Row> {{R, R}, {0xFF000033, 0xFF000066}}));
}

// Frames that cover the picture whole and opaque hand their colours to the picture bitmap instead
// of being copied into it, and get back what it showed as the buffer for the next frame's colours;
// a partial frame between them is copied as before. Pass after pass, the picture shows each
// frame as it is.
TEST(ThreadedPainter, FramesCoveringThePictureShowTheirOwnColoursPassAfterPass) {
    Recorder r;
    Builder g = Screen(3).Loop(0);
    g = Frame(g, 0, {0, 1, 2}, 1, false, 3);
    g = Frame(g, 0, {1, 2, 0}, 1, false, 3);
    g = Frame(g, 1, {3}, 1, false, 3);
    g = Frame(g, 0, {2, 0, 1}, 1, false, 3);
    ASSERT_EQ(Load(r, g.Trailer().b), "");
    std::vector<Row> shown;
    Presentation(r.image).FrameDoneHandler = [&](TGIFPainter* p) {
        const TBitmap& b = p->TargetCanvas->Bitmap();
        shown.emplace_back(b.Row32(0), b.Row32(0) + b.Width());
    };
    TBitmap surface(3, 1, TPixelFormat::pf32bit);
    r.image.DrawOn(surface.Canvas(), {0, 0, 3, 1});
    ASSERT_TRUE(PumpUntil([&] { return shown.size() >= 12; }));
    Presentation(r.image).HaltAllPainters();
    const std::vector<Row> pass = {{R, G, B}, {G, B, R}, {G, Y, R}, {B, R, G}};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(shown[i], pass[i % 4]) << "frame " << i;
}

// ---- speed, pause and steps while a painter plays ----

namespace {

// Frames of one pixel in a row of three: red everywhere, then green at x = 1, blue at x = 2 and
// yellow at x = 0, each with the given delay; disposal 1.
Bytes FourFrames(int delay, bool endless = false) {
    Builder g = Screen(3);
    if (endless) g.Loop(0);
    g = Frame(g, 0, {0, 0, 0}, 1, false, delay);
    g = Frame(g, 1, {1}, 1, false, delay);
    g = Frame(g, 2, {2}, 1, false, delay);
    g = Frame(g, 0, {3}, 1, false, delay);
    return g.Trailer().b;
}

}  // namespace

TEST(Painter, TheSpeedScalesTheDelaysAndANewSpeedRescalesAWaitInProgress) {
    FakeClock clock;
    Recorder r;
    ASSERT_EQ(Load(r, FourFrames(50)), "");  // 600 ms a frame at the file's pace
    TGIFPresentation& presentation = Presentation(r.image);
    presentation.SetSpeedPercent(200);
    bool changed = false;
    std::vector<uint32_t> at;
    presentation.FramePaintHandler = [&](TGIFPainter*) { at.push_back(clock.now); };
    // 100 ms into the wait before frame 2 the speed drops to half: 200 ms were left at double
    // speed, 800 at half.
    PainterTiming().Sleep = [&](int ms) {
        clock.now += static_cast<uint32_t>(ms);
        if (at.size() == 2 && !changed && clock.now >= at[1] + 100) {
            changed = true;
            presentation.SetSpeedPercent(50);
        }
    };
    r.image.PaintOptions = static_cast<uint16_t>(kOnePass & ~PaintThreaded);
    TBitmap surface(3, 1, TPixelFormat::pf32bit);
    r.image.DrawOn(surface.Canvas(), {0, 0, 3, 1});
    ASSERT_EQ(at.size(), 4u);
    EXPECT_EQ(at[0] - 5000, 6u);      // the first frame's one unit, at double speed
    EXPECT_EQ(at[1] - at[0], 300u);   // 600 ms at double speed
    EXPECT_EQ(at[2] - at[1], 900u);   // 100 at double speed, the other 200 stretched to 800
    EXPECT_EQ(at[3] - at[2], 1200u);  // at half speed
    EXPECT_EQ(presentation.SpeedPercent, 50);
}

TEST(Painter, APausedPainterHoldsAndTakesUpWhereAStepLeftThePicture) {
    FakeClock clock;
    Recorder r;
    ASSERT_EQ(Load(r, FourFrames(5)), "");  // 60 ms a frame
    TGIFPresentation& presentation = Presentation(r.image);
    std::vector<int> painted;
    std::vector<uint32_t> at;
    std::vector<Row> shown;
    TBitmap* target = nullptr;
    presentation.FramePaintHandler = [&](TGIFPainter* p) {
        painted.push_back(p->CurrentFrame);
        at.push_back(clock.now);
    };
    presentation.FrameDoneHandler = [&](TGIFPainter* p) {
        target = &p->TargetCanvas->Bitmap();
        shown.emplace_back(target->Row32(0), target->Row32(0) + 3);
        // After frame 2, a step back to frame 0: the painter pauses.
        if (p->CurrentFrame == 2 && painted.size() == 3) {
            ASSERT_TRUE(presentation.StepTo(0));
            shown.emplace_back(target->Row32(0), target->Row32(0) + 3);
        }
    };
    uint32_t pausedSince = 0, resumedAt = 0;
    PainterTiming().Sleep = [&](int ms) {
        clock.now += static_cast<uint32_t>(ms);
        if (!presentation.Paused) return;
        if (!pausedSince) pausedSince = clock.now;
        if (clock.now - pausedSince >= 1000) {
            resumedAt = clock.now;
            presentation.SetPaused(false);
        }
    };
    r.image.PaintOptions = static_cast<uint16_t>(kOnePass & ~PaintThreaded);
    TBitmap surface(3, 1, TPixelFormat::pf32bit);
    surface.Canvas().Brush.Color = PixelToColor(kBackground);
    surface.Canvas().FillRect(surface.Canvas().ClipRect());
    r.image.DrawOn(surface.Canvas(), {0, 0, 3, 1});
    // Nothing was painted while paused; then the frame after the step, after the stepped frame's delay.
    EXPECT_EQ(painted, (std::vector<int> {0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(shown, (std::vector<Row> {{R, R, R}, {R, G, R}, {R, G, B}, {R, R, R}, {R, G, R}, {R, G, B}, {Y, G, B}}));
    ASSERT_NE(resumedAt, 0u);
    EXPECT_EQ(at[3], resumedAt + 60);
}

TEST(ThreadedPainter, APausedPainterSleepsWithoutWakingUpAndGoesOnWhenLetGo) {
    // The painters' clock counts how often a painter looks at it: every wait does.
    std::atomic<int> looks {0};
    PainterTiming() = {[&] {
                           ++looks;
                           return MillisecondClock();
                       },
                       nullptr};
    Recorder r;
    ASSERT_EQ(Load(r, FourFrames(3, true)), "");  // 36 ms a frame, endless
    std::atomic<int> done {0};
    Presentation(r.image).FrameDoneHandler = [&](TGIFPainter*) { ++done; };
    TBitmap surface(3, 1, TPixelFormat::pf32bit);
    r.image.DrawOn(surface.Canvas(), {0, 0, 3, 1});
    ASSERT_TRUE(PumpUntil([&] { return done >= 3; }));
    Presentation(r.image).SetPaused(true);
    // A paint already on its way is left out; then the painter sleeps.
    PumpUntil([] { return false; }, 100);
    const int looksPaused = looks, donePaused = done;
    PumpUntil([] { return false; }, 400);
    EXPECT_EQ(looks, looksPaused);  // no wake-ups: the clock is not even read
    EXPECT_EQ(done, donePaused);
    Presentation(r.image).SetPaused(false);
    ASSERT_TRUE(PumpUntil([&] { return done >= donePaused + 3; }, 2000));
    Presentation(r.image).HaltAllPainters();
    PainterTiming() = {};
}

TEST(ThreadedPainter, AStepWhilePlayingPausesAndThePainterGoesOnFromTheSteppedFrame) {
    Recorder r;
    ASSERT_EQ(Load(r, FourFrames(3, true)), "");
    std::vector<int> done;
    Presentation(r.image).FrameDoneHandler = [&](TGIFPainter* p) { done.push_back(p->CurrentFrame); };
    TBitmap surface(3, 1, TPixelFormat::pf32bit);
    r.image.DrawOn(surface.Canvas(), {0, 0, 3, 1});
    ASSERT_TRUE(PumpUntil([&] { return done.size() >= 5; }));
    TGIFPresentation& presentation = Presentation(r.image);
    ASSERT_TRUE(presentation.StepTo(1));
    const TBitmap& picture = *presentation.PictureBitmap;
    EXPECT_EQ(Row(picture.Row32(0), picture.Row32(0) + 3), (Row {R, G, R}));
    const size_t before = done.size();
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(done.size(), before);
    EXPECT_EQ(Row(picture.Row32(0), picture.Row32(0) + 3), (Row {R, G, R}));
    presentation.SetPaused(false);
    ASSERT_TRUE(PumpUntil([&] { return done.size() >= before + 3; }, 2000));
    EXPECT_EQ(std::vector<int>(done.begin() + static_cast<long>(before), done.begin() + static_cast<long>(before) + 3),
              (std::vector<int> {2, 3, 0}));
    presentation.HaltAllPainters();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// An 8192 x 4096 screen with 1 x 1 frames that dispose to the background: rendering it, played
// as gifdump --render plays it (a surface of the screen, the painter's picture bitmap) and
// stepped, makes no more than two screen-sized buffers. Measured in a child process, as its
// peak over what it held when it began.
TEST(Painter, ALargeScreenWithTinyFramesRendersInTwoScreens) {
    constexpr int kWidth = 8192, kHeight = 4096;
    const long screenKiB = long(kWidth) * kHeight * 4 / 1024;
    for (const int frames : {1, 2}) {
        SCOPED_TRACE(frames);
        Builder b;
        b.Header().Screen(kWidth, kHeight, 0x81).Table(4).Loop(0);
        for (int k = 0; k < frames; ++k)
            b.GraphicControl(2 << 2 | 1, 10, 0).Image(100 + k, 200, 1, 1, 0, ImageData(2, {4, 1, 5}));
        const Bytes bytes = b.Trailer().b;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        if (child == 0) {
            long grown = -1;
            {
                Recorder r;
                if (Load(r, bytes).empty()) {
                    rusage u {};
                    getrusage(RUSAGE_SELF, &u);
                    const long before = u.ru_maxrss;
                    {
                        TBitmap surface(kWidth, kHeight, TPixelFormat::pf32bit);
                        surface.Canvas().Brush.Color = clBlack;
                        surface.Canvas().FillRect(surface.Canvas().ClipRect());
                        FakeClock clock;
                        r.image.PaintOptions = static_cast<uint16_t>(kOnePass & ~PaintThreaded);
                        r.image.DrawOn(surface.Canvas(), surface.Canvas().ClipRect());
                    }
                    {
                        TBitmap surface(kWidth, kHeight, TPixelFormat::pf32bit);
                        surface.Canvas().Brush.Color = clBlack;
                        surface.Canvas().FillRect(surface.Canvas().ClipRect());
                        TGIFFrameStepper stepper(r.image, surface.Canvas(), surface.Canvas().ClipRect(),
                                                 static_cast<uint16_t>(kOnePass & ~PaintThreaded), ResolveBackground(r.image, clNone));
                        stepper.Show(frames - 1);
                        stepper.Show(0);
                        stepper.Show(-1);
                    }
                    getrusage(RUSAGE_SELF, &u);
                    grown = u.ru_maxrss - before;
                }
            }
            (void)!write(fds[1], &grown, sizeof grown);
            _exit(0);
        }
        close(fds[1]);
        long grownKiB = -2;
        (void)!read(fds[0], &grownKiB, sizeof grownKiB);
        close(fds[0]);
        waitpid(child, nullptr, 0);
        std::printf("  rendering %d frame(s) on an 8192 x 4096 screen: %.1f MiB (a screen is %.1f MiB)\n", frames,
                    grownKiB / 1024.0, screenKiB / 1024.0);
        EXPECT_GE(grownKiB, 0);
        EXPECT_LT(grownKiB, 2 * screenKiB + 16 * 1024);
    }
}
#endif
