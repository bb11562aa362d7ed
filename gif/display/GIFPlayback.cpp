// The facts of an animation and the speeds it is played at.

#include "gif/display/GIFPlayback.h"

#include <algorithm>
#include <iterator>

#include "gif/GIFExtensions.h"
#include "gif/display/GIFPainter.h"

namespace tbx {

// Walks the steps upward and returns the first one above percent, so a speed between steps lands
// on the next one (120 gives 150); at 400 or above, percent comes back unchanged.
int32_t FasterSpeed(int32_t percent) {
    for (const int32_t s : kSpeedSteps)
        if (s > percent) return s;
    return percent;
}

// Walks the steps downward (the test `i-- > 0` stops after index 0 without wrapping), so 120 gives
// 100; at 25 or below, percent comes back unchanged.
int32_t SlowerSpeed(int32_t percent) {
    for (size_t i = std::size(kSpeedSteps); i-- > 0;)
        if (kSpeedSteps[i] < percent) return kSpeedSteps[i];
    return percent;
}

TAnimationFacts AnimationFacts(const TGIFImage& image, bool counted, int unitMs) {
    TAnimationFacts facts;
    facts.Frames = image.Frames->Count();
    bool loopFound = false;
    int64_t at = 0;
    for (int i = 0; i < facts.Frames; ++i) {
        const TGIFSubImage& frame = *image.Frames->Item(i);
        // Every frame gets a start, but only a shown frame advances `at`, so a frame without
        // pixels shares its start with the next shown one.
        facts.FrameStartMs.push_back(at);
        facts.Transparency = facts.Transparency || frame.HasTransparency;
        facts.Interlaced = facts.Interlaced || (!frame.IsEmpty() && frame.IsInterlaced());
        for (int e = 0; e < frame.Extensions->Count() && !loopFound; ++e)
            if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(frame.Extensions->Item(e))) {
                loopFound = true;
                facts.Passes = loop->LoopCount;  // 0: without end
            }
        // A full load gives pixels to exactly the frames with a width and a height.
        const bool shown = counted ? frame.FrameWidth() != 0 && frame.FrameHeight() != 0 : !frame.IsEmpty();
        if (!shown) continue;
        // These are the threaded rules, with no cap: DelayTime 0 gives 10 units × 12 = 120 ms, and
        // DelayTime 2 is raised to 3 units, 36 ms.
        const int delay = FrameDelayUnits(frame) * unitMs;
        // The first shown frame sets the shortest outright; otherwise the starting 0 would stay
        // the minimum.
        facts.ShortestDelayMs = facts.ShownFrames ? std::min(facts.ShortestDelayMs, delay) : delay;
        facts.LongestDelayMs = std::max(facts.LongestDelayMs, delay);
        ++facts.ShownFrames;
        at += delay;
    }
    facts.PassMs = at;
    // For example, 4 shown frames over 480 ms give about 8.33 per second; with no shown frame, at
    // is 0 and so is the rate.
    facts.FramesPerSecond = at > 0 ? facts.ShownFrames * 1000.0 / static_cast<double>(at) : 0;
    return facts;
}

static_assert(DelayUnitMs == 12 && FileDelayUnitMs == 10, "TFileFacts::FilePassMs and AnimationFacts' default unit");

TFileFacts FileFactsOf(const TGIFImage& image, int64_t fileSize, bool counted) {
    const TAnimationFacts animation = AnimationFacts(image, counted);
    TFileFacts facts;
    facts.Frames = animation.Frames;
    facts.Width = image.PictureWidth();
    facts.Height = image.PictureHeight();
    facts.PassMs = animation.PassMs;
    facts.FileSize = fileSize;
    // The outer loop stops once a frame's extension has set LoopCount; with no extension it stays
    // -1.
    for (int i = 0; i < image.Frames->Count() && facts.LoopCount < 0; ++i) {
        const TGIFSubImage& frame = *image.Frames->Item(i);
        for (int e = 0; e < frame.Extensions->Count(); ++e)
            if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(frame.Extensions->Item(e))) {
                facts.LoopCount = loop->LoopCount;
                break;
            }
    }
    return facts;
}

}  // namespace tbx
