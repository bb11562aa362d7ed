#pragma once
// What a viewer tells and offers about an animation on show, without a window: the facts of the
// loaded picture (its pass, loops, delays as the painter waits them, transparency, interlacing)
// and the speeds it can be played at.

#include <cstdint>
#include <vector>

#include "gif/GIFImage.h"

namespace tbx {

// The speeds offered, in percent of the file's own pace.
inline constexpr int32_t kSpeedSteps[] = {25, 50, 100, 150, 200, 400};
// The next speed up (down) from percent; percent itself at the ends.
int32_t FasterSpeed(int32_t percent);
int32_t SlowerSpeed(int32_t percent);

struct TAnimationFacts {
    int Frames = 0;
    // Frames with pixels: those a pass shows.
    int ShownFrames = 0;
    // One pass as the painter waits it at 1x, in milliseconds, at the unit asked for.
    int64_t PassMs = 0;
    // Passes the painter plays: 0 for without end.
    int Passes = 1;
    // The shortest and longest wait after a frame with pixels, in milliseconds.
    int ShortestDelayMs = 0;
    int LongestDelayMs = 0;
    // Frames shown per second over a pass.
    double FramesPerSecond = 0;
    bool Transparency = false;
    bool Interlaced = false;
    // When each frame comes within a pass, in milliseconds from the pass's start (a frame
    // without pixels comes with the next one).
    std::vector<int64_t> FrameStartMs;
};

// The facts of the loaded picture, read from its model (the file is not read again), with the
// delay rules of a threaded painter: unitMs a unit (DelayUnitMs, the painter's; FileDelayUnitMs,
// the file's own pace), DefaultFrameDelay for none or 0, at least MinimumFrameDelay. counted:
// the picture comes from the frame-counting load, which leaves every frame without pixels; a
// frame then counts as shown when a full load would give it pixels (a width and a height).
TAnimationFacts AnimationFacts(const TGIFImage& image, bool counted = false, int unitMs = 12);

// What a list entry knows of its file after the classification pass: the counting load's
// picture and the file's size.
struct TFileFacts {
    int Frames = 0;
    // The logical screen as the engine holds it (grown to every frame's reach), the size the
    // window shows and the painter plays at.
    int Width = 0;
    int Height = 0;
    // One pass as the painter plays it, in milliseconds.
    int64_t PassMs = 0;
    // One pass at the file's own pace: the same delay units, 10 ms each.
    int64_t FilePassMs() const { return PassMs / 12 * 10; }
    // The loop extension's count (0: without end), -1 when the file has none.
    int LoopCount = -1;
    int64_t FileSize = 0;
    bool operator==(const TFileFacts&) const = default;
};

TFileFacts FileFactsOf(const TGIFImage& image, int64_t fileSize, bool counted);

}  // namespace tbx
