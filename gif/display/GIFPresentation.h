#pragma once
// What the display layer keeps for one picture while the picture is drawn: the picture bitmap an
// animation is presented from, the painters playing the picture and their lifetimes, and the
// settings a painter takes when it is made. The picture owns it (TGIFImage::Attachment) and tells
// it before its frames are replaced, when its colours or options change and when it goes away.

#include <cstdint>
#include <functional>
#include <memory>

#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace tbx {

class TGIFPainter;
class TGIFFrameStepper;
using TGIFPainterNotify = std::function<void(TGIFPainter* sender)>;

class TGIFPresentation final : public TGIFImageAttachment {
public:
    explicit TGIFPresentation(TGIFImage& image);
    // Stops every painter, waits for the threaded ones, and cuts loose those still listed.
    ~TGIFPresentation() override;
    TGIFPresentation(const TGIFPresentation&) = delete;
    TGIFPresentation& operator=(const TGIFPresentation&) = delete;

    // ---- what the picture tells ----
    void ContentReplacing() override { HaltAllPainters(); }
    void RenderingStale() override { DropPictureBitmap(); }
    void PaletteReplaced(const TPalette* palette) override;
    // An animation on show is presented from its bitmap, stretched over the whole rectangle.
    bool PaintsEveryPixel() const override;

    // ---- the picture bitmap ----
    // PictureBitmap, made when missing: a copy of the first frame's bitmap (the first with pixels)
    // when that frame covers the logical screen, else that frame drawn at its place on a bitmap of the screen's
    // size. None when the picture has no frames.
    TBitmap* EnsurePictureBitmap();
    // PictureBitmap, made when missing with the picture's palette and size and nothing drawn.
    TBitmap* CreatePictureBitmap();
    // Asks CurrentPainter to stop (without waiting), then drops PictureBitmap.
    void DropPictureBitmap();

    // ---- playing the animation on show ----
    // Pausing holds the current painter at its next wait; letting go lets it go on, or, when it
    // has ended, starts a painter that takes up where the stepper stands (from the start when
    // that is the last frame). Painters made while paused paint their first frame and then wait.
    void SetPaused(bool paused);
    // The speed painters take (100 is the pace of UnitMs); the current painter takes it at once.
    void SetSpeedPercent(int32_t percent);
    // The milliseconds of a delay unit painters take: DelayUnitMs, the painter's own, or
    // FileDelayUnitMs, the file's own pace; the current painter takes it from its next wait on.
    void SetUnitMs(int32_t ms);
    // Shows what playing one pass from the start shows after frame index, and pauses. False when
    // there is nothing to step (no animation has been drawn since the picture changed).
    bool StepTo(int index);

    // ---- painters ----
    // Stops the painter that the picture's own drawing started and waits until it let go.
    void HaltCurrentPainter();
    // Stops every painter of the picture and waits for the threaded ones.
    void HaltAllPainters();

    TGIFImage& Image;
    std::unique_ptr<TBitmap> PictureBitmap;
    // The composer of the animation in PictureBitmap, shared with the painter that plays it, with
    // its position and snapshots for stepping; made and dropped with PictureBitmap.
    std::shared_ptr<TGIFFrameStepper> Stepper;
    // Shared so that a drawing call that holds its lock keeps it alive should the picture be
    // destroyed from within that call (a painter that is not threaded pumps messages).
    std::shared_ptr<TThreadList<TGIFPainter>> ActivePainters;
    TGIFPainter* CurrentPainter = nullptr;
    bool DrawInProgress = false;
    // What painters take at their creation, and the frame a still drawing shows.
    uint8_t PainterPriority;
    int32_t SpeedPercent;
    int32_t UnitMs;
    bool Paused = false;
    int32_t FixedFrameIndex = -1;
    TColor PaintBackground = clNone;
    TGIFPainterNotify PaintStartHandler, FramePaintHandler, FrameDoneHandler, LoopHandler, PaintEndHandler;

private:
    // Cuts the painters still listed loose from a picture that is going away.
    void DetachAllPainters();
};

// The picture's presentation, made on first use.
TGIFPresentation& Presentation(TGIFImage& image);
// The picture's presentation, or none when it was never drawn or set up for drawing.
TGIFPresentation* FindPresentation(const TGIFImage& image);

}  // namespace tbx
