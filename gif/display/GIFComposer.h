#pragma once
// What an animation shows after each of its frames, composed without threads or clocks: the
// compose buffer that holds the animation's state, each frame's disposal method, and the
// background that disposed areas return to. The painter drives it forward, one frame after
// another, with its timing. Outside the frames' reach (the box round every frame's rectangle)
// nothing is ever painted, so the buffers, the saved states and the start cover that box alone:
// a large screen with small frames costs what the frames cover.

#include <cstdint>
#include <memory>

#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Graphics.h"

namespace tbx {

class TFrameColours;

// The colour disposed areas take when the picture is not drawn transparently: paintBackground
// when it is a colour, else the picture's background colour when it has a global table, else the
// system's window colour.
TColor ResolveBackground(TGIFImage& image, TColor paintBackground);

// The last disposal method among the frame's graphic controls (DoNotDispose without one).
uint8_t FrameDisposalOf(const TGIFSubImage& frame);

// What a composer needs to go on from where it stands: what the target shows, and the compose
// buffer when the target shows something else (after a frame that disposes, or on a canvas others
// paint on).
struct TComposedState {
    std::unique_ptr<TBitmap> Shown;
    std::unique_ptr<TBitmap> Compose;
    size_t Bytes() const;
};

class TGIFFrameComposer {
public:
    // Prepares for playing image into rect of target with options: the buffers the picture's
    // disposal methods call for, each starting as a copy of what target shows in rect. Fails
    // with "Image too large" when rect is larger than a screen-sized bitmap may be.
    TGIFFrameComposer(TGIFImage& image, TCanvas& target, const TRect& rect, uint16_t options, TColor background);
    TGIFFrameComposer(const TGIFFrameComposer&) = delete;
    TGIFFrameComposer& operator=(const TGIFFrameComposer&) = delete;

    // Whether some frame disposes (or each pass clears): frames are then composed through
    // ComposeBuffer; otherwise they simply accumulate on the target.
    bool Composes() const { return ComposeBuffer != nullptr; }
    // Draws the frame at index on the target as the animation shows it, disposing of it as
    // frameDisposal says; previousDisposal is that of the frame drawn before it (DoNotDispose at
    // the start). colours, when given, are the frame's colours made ahead (see TFrameColours).
    void PaintFrame(int index, uint8_t frameDisposal, uint8_t previousDisposal, TFrameColours* colours = nullptr);

    // Keeps what the composer needs to go on from here, and goes back to such a state. The target
    // raises its change notice when it is put back.
    void SaveState(TComposedState& state);
    void RestoreState(const TComposedState& state);
    // Goes back to what the target showed when the composer was made, nothing painted. Keeps a
    // copy of it only where BackgroundSnapshot does not already hold it (KeepStart).
    void KeepStart();
    void RestoreStart();
    // The bytes of one saved state, of the kind this composer keeps most (the target, and the
    // compose buffer when frames dispose).
    size_t StateBytes() const;

    TGIFImage& Image;
    TCanvas* const TargetCanvas;
    const TRect TargetRect;
    const uint16_t PaintOptions;
    const TColor ResolvedBackground;
    // Both cover Reach() of the target rectangle, at its top left.
    std::unique_ptr<TBitmap> ComposeBuffer;
    std::unique_ptr<TBitmap> BackgroundSnapshot;
    // The box round every frame's rectangle as drawn into the target rectangle, relative to it
    // (the whole rectangle when frames are tiled).
    const TRect& Reach() const { return reach_; }
    static TRect ReachOf(const TGIFImage& image, int width, int height, bool tiled);

private:
    void PaintPlain(int index, TFrameColours* colours);
    void PaintWithDisposal(int index, uint8_t frameDisposal, uint8_t previousDisposal, TFrameColours* colours);
    // Returns the frame's area to the background, in ComposeBuffer's coordinates moved by (dx, dy)
    // on canvas.
    void RestoreFrameArea(TGIFSubImage& frame, TCanvas& canvas, int dx, int dy);

    TRect ReachOnTarget() const;
    TRect ReachWhole() const;

    TRect reach_;
    // The target shows exactly what ComposeBuffer would hold (see PaintWithDisposal).
    bool targetIsCompose_ = false;
    // The frame each pass's clearing belongs to: the first with pixels.
    int firstShown_ = 0;
    // What the target showed at the start, when BackgroundSnapshot does not hold it.
    std::unique_ptr<TBitmap> start_;
    bool disposes_ = false;
};

}  // namespace tbx
