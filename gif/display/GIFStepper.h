#pragma once
// Any frame of an animation on demand, as playing one pass forward from the start shows it: the
// frame composer of a picture on show, with the painter driving it forward in its own order and
// stepping or scrubbing asking for frames in any order. Going back starts from a stored snapshot
// of the composed state, kept every few frames within a memory budget, so a step back costs
// about as much as one or two steps forward. No threads, no clocks: everything here runs on the
// main thread, and the painter thread only reads the position and the generation.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/display/GIFComposer.h"

namespace tbx {

class TGIFFrameStepper {
public:
    // Snapshots take at most this many times the bytes of the picture's pixels (one byte a pixel
    // of every frame), and never more than kSnapshotCapBytes whatever the frame count.
    static constexpr double kSnapshotBudgetPerPixelByte = 1.5;
    static constexpr size_t kSnapshotCapBytes = size_t(128) << 20;

    // A composer for playing image into rect of target, with nothing painted yet: what the
    // target shows there now is the start of every pass played from the start.
    TGIFFrameStepper(TGIFImage& image, TCanvas& target, const TRect& rect, uint16_t options, TColor background);
    TGIFFrameStepper(const TGIFFrameStepper&) = delete;
    TGIFFrameStepper& operator=(const TGIFFrameStepper&) = delete;

    TGIFFrameComposer& Composer() { return composer_; }

    // ---- playing ----
    // The painter's paint step: frame index over whatever the target shows, in the painter's
    // order (passes come round, handlers may jump), with the frame's colours made ahead when given.
    void PaintFrame(int index, uint8_t frameDisposal, uint8_t previousDisposal, TFrameColours* colours = nullptr);

    // ---- stepping ----
    // Shows what playing one pass from the start shows after frame index: every frame from 0 to
    // index composed in order, frames without pixels skipped. -1 is the start, nothing painted.
    void Show(int index);
    // The frame with pixels after (before) the one on show, round the ends; -1 when no frame has
    // pixels.
    int NextFrame() const;
    int PreviousFrame() const;

    // The frame on show: the last one painted or shown; -1 before any.
    int Position() const { return position_.load(); }
    // The last frame with pixels painted up to Position, and its disposal: the delay and the
    // disposal a player goes on with. -1 and DoNotDispose before any.
    int LastPainted() const { return lastPainted_.load(); }
    uint8_t LastDisposal() const { return lastDisposal_.load(); }
    // Changes with every Show: a player that painted before it takes up from Position.
    uint64_t Generation() const { return generation_.load(); }
    // Whether the target shows what one pass played from the start shows at Position.
    bool FromStart() const { return fromStart_; }

    // Snapshots are kept after every Interval()-th frame, made as stepping first passes them.
    int Interval() const { return interval_; }
    size_t BudgetBytes() const { return budget_; }
    size_t SnapshotBytes() const { return snapshotBytes_; }

private:
    struct TSnapshot {
        TComposedState State;
        int LastPainted = -1;
        uint8_t LastDisposal = DoNotDispose;
    };
    // Composes frames from + 1 to index over the state at from (which must be from the start),
    // keeping the snapshots it passes that are still missing.
    void ComposeForward(int from, int index);
    void Paint(int index);
    void DropFrameBitmap(int index);
    void SetPosition(int position, int lastPainted, uint8_t lastDisposal);

    TGIFFrameComposer composer_;
    std::vector<bool> empty_;
    std::vector<uint8_t> disposal_;
    int interval_ = 1;
    size_t budget_ = 0;
    size_t snapshotBytes_ = 0;
    // snapshots_[j]: the state after frame (j + 1) * interval_ - 1.
    std::vector<std::unique_ptr<TSnapshot>> snapshots_;
    std::atomic<int> position_ {-1};
    std::atomic<int> lastPainted_ {-1};
    std::atomic<uint8_t> lastDisposal_ {DoNotDispose};
    std::atomic<uint64_t> generation_ {0};
    bool fromStart_ = true;
};

}  // namespace tbx
