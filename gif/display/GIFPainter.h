#pragma once
// The animation painter: plays the frames of one picture into one rectangle of one canvas,
// waiting each frame's delay, applying each frame's disposal method, counting passes against the
// looping extension, and raising five optional notifications.
//
// Threaded (the default), the body runs on a thread of its own that only reads the picture,
// builds frame bitmaps and colours the next frame (TFrameColours), reads the clock and waits;
// every paint step and notification is handed to the main thread, which runs it while the painter
// thread waits. Not threaded, the whole run
// takes place inside the call that created the painter.
//
// How the races between painters and their picture are closed:
// - A paint step or notification that the painter thread handed to the main thread before a stop
//   request would still run after it. Every such step tests the terminate flag again when it runs
//   on the main thread. Stop requests and the drops of PictureBitmap that follow them also run on
//   the main thread, so no step ever draws into a dropped bitmap.
// - The picture's caches that a painter thread builds are guarded by the picture's render lock
//   (gif/GIFBitmaps.h): the painter thread only fills empty slots, only the main thread drops.
// - Clear, CopyFrom and the picture's destructor stop every painter (through the picture's
//   presentation, gif/display/GIFPresentation.h) and wait until each threaded one has detached,
//   which is after its body ended; the painter thread touches nothing of the picture after that.
//   The destructor then cuts loose the painters that are not threaded.
// - A painter that is not threaded and whose picture is destroyed from within its own run (by a
//   message its wait dispatched) finds its terminate flag set and its picture gone, and touches
//   the picture no more; DrawOn and CreatePainter ask the picture's life token before they do.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gif/GIFImage.h"
#include "gif/display/GIFComposer.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFStepper.h"
#include "gif/display/GIFPresentation.h"
#include "platform/Threads.h"

namespace tbx {

inline constexpr int DelayUnitMs = 12;
// The unit of the file's own pace: the hundredth of a second the file's delays count in.
inline constexpr int FileDelayUnitMs = 10;
inline constexpr int DefaultFrameDelay = 10;
inline constexpr int MinimumFrameDelay = 3;
inline constexpr int SynchronousDelayCap = 1000;

// The clock and the sleep of painters that are not threaded, and the clock of all painters. Tools
// and tests that must not wait the delays out put a clock of their own here.
struct TPainterTiming {
    std::function<uint32_t()> Clock;
    std::function<void(int ms)> Sleep;
};
TPainterTiming& PainterTiming();

class TGIFPainter : public TThread {
public:
    // A painter for image with the settings of its presentation; its thread is made suspended.
    // It composes through stepper when one is given (the presentation's, for the picture on show:
    // the run then takes up where the stepper stands), else through one of its own.
    TGIFPainter(TGIFImage& image, TGIFPresentation& presentation, TCanvas& canvas, const TRect& rect, uint16_t options,
                std::shared_ptr<TGIFFrameStepper> stepper = nullptr);
    ~TGIFPainter() override;

    void StartPainter();
    // Asks the painter to end: a pending wait between frames ends at once.
    void RequestStop();
    // Holds the painter at its next wait, where it sleeps without waking until it is let go or
    // stopped (a paint already on its way to the main thread is left out); false lets it go on.
    // The first frame of a run is painted all the same.
    void SetPaused(bool paused);
    // A new speed; a wait in progress goes on with what is left of it, scaled to the new speed.
    void SetSpeedPercent(int32_t percent);
    // Milliseconds a delay unit lasts from the next wait on (DelayUnitMs, or FileDelayUnitMs for
    // the file's own pace).
    void SetUnitMs(int32_t ms) { UnitMs = ms; }
    // Ends the painter's use of its picture: leaves the picture's painter list and empties the
    // slot that refers to it. Runs exactly once for every painter, on the main thread.
    void DetachPainter();
    // The run of a painter that is not threaded, followed by its end: the painter is destroyed
    // and the error of a failed run raised again on the caller.
    static void RunToEnd(TGIFPainter* painter);

    bool Threaded() const { return (PaintOptions & PaintThreaded) != 0; }

    TGIFImage* SourceImage;
    TCanvas* TargetCanvas;
    TRect TargetRect;
    const uint16_t PaintOptions;
    // Set on the main thread, read by the painter thread.
    std::atomic<int32_t> SpeedPercent;
    std::atomic<int32_t> UnitMs;
    std::atomic<bool> Paused {false};
    std::atomic<int32_t> CurrentFrame {-1};
    uint8_t FrameDisposal = DoNotDispose;
    uint8_t PreviousDisposal = DoNotDispose;
    // What the animation shows after each frame (the compose buffer, the scratch buffer and the
    // background snapshot, with the disposal table), and where stepping left it.
    std::shared_ptr<TGIFFrameStepper> Stepper;
    TSurfaceHandle CapturedSurface;
    std::atomic<bool> HasPainted {false};
    TGIFPainter** ReferenceSlot = nullptr;
    std::unique_ptr<TEvent> WakeEvent;
    // A copy of the error that ended the run, and where it was raised.
    std::unique_ptr<Exception> PendingError;
    std::string PendingErrorPlace;
    TGIFPainterNotify DeliveredHandler;
    TGIFPainterNotify PaintStartHandler, FramePaintHandler, FrameDoneHandler, LoopHandler, PaintEndHandler;

protected:
    void Execute() override;

private:
    void Run();
    void WaitBeforeFrame(TGIFSubImage& frame);
    // Sleeps while paused, until let go or stopped.
    void WaitWhilePaused();
    // Whether stepping moved the stepper since the painter last took up from it.
    bool Moved() const { return Stepper->Generation() != seenGeneration_; }
    // Goes on from where the stepper stands: the frame after its position next, after the delay
    // of the last frame it painted, with that frame's disposal; a looping extension it passed
    // counts.
    void TakeUp(int& passesLeft, int& passStartFrame, bool& loopCountTaken);
    // The first looping extension of the run, when frame carries it: the passes it asks for and
    // the frame later passes start at.
    void TakeLoopCount(TGIFSubImage& frame, int& passesLeft, int& passStartFrame, bool& loopCountTaken);
    void RunOnMainThread(void (TGIFPainter::*step)());
    void FireNotification(TGIFPainterNotify& handler);
    void DeliverNotification();
    // The paint step: the frame at CurrentFrame through the composer.
    void PaintFrame();
    TGIFSubImage& Frame() const;
    uint32_t Now() const;

    std::shared_ptr<const bool> imageAlive_;
    // The list the painter is registered in; it outlives the picture while anyone holds it.
    std::shared_ptr<TThreadList<TGIFPainter>> painters_;
    bool detached_ = false;
    const char* place_ = "";
    uint32_t markTime_ = 0;
    int lastWaitMs_ = 0;
    int pendingDelay_ = 0;
    uint64_t seenGeneration_ = 0;
    // The last paint step was left out (a pause or a step came first).
    bool paintLeftOut_ = false;
    // The next frame's colours, made on the painter thread before its wait; the paint step reads
    // them on the main thread while this thread waits for it, so they are never touched by both.
    TFrameColours colours_;
};

// Creates and registers a painter for the picture in its presentation. A threaded painter is
// returned not yet running and stored in slot; one that is not threaded runs to its end here, and
// none is returned.
TGIFPainter* CreatePainter(TGIFImage& image, TGIFPainter** slot, TCanvas& canvas, uint16_t options, const TRect& rect,
                           std::shared_ptr<TGIFFrameStepper> stepper = nullptr);

// The delay the painter waits after the frame, in units of DelayUnitMs: its graphic control's
// DelayTime, DefaultFrameDelay for none or 0, at least MinimumFrameDelay, and at most
// SynchronousDelayCap when the painter is not threaded.
int FrameDelayUnits(const TGIFSubImage& frame, bool threaded = true);

}  // namespace tbx
