// The animation painter: passes, delays, notifications and stopping; what each frame shows is the
// frame composer's.

#include "gif/display/GIFPainter.h"

#include "gif/GIFExtensions.h"
#include "gif/display/GIFDisplay.h"
#include "platform/Application.h"

namespace tbx {

TPainterTiming& PainterTiming() {
    static TPainterTiming timing;
    return timing;
}

// ---- creation and end ----

int FrameDelayUnits(const TGIFSubImage& frame, bool threaded) {
    int delay = DefaultFrameDelay;
    if (frame.GraphicControl && frame.GraphicControl->DelayTime() != 0) {
        delay = frame.GraphicControl->DelayTime();
        if (delay < MinimumFrameDelay) delay = MinimumFrameDelay;
        if (delay > SynchronousDelayCap && !threaded) delay = SynchronousDelayCap;
    }
    return delay;
}

TGIFPainter::TGIFPainter(TGIFImage& image, TGIFPresentation& presentation, TCanvas& canvas, const TRect& rect,
                         uint16_t options, std::shared_ptr<TGIFFrameStepper> stepper)
    : TThread(true),
      SourceImage(&image),
      TargetCanvas(&canvas),
      TargetRect(rect),
      PaintOptions(options),
      SpeedPercent(presentation.SpeedPercent),
      UnitMs(presentation.UnitMs),
      imageAlive_(image.LifeToken()),
      painters_(presentation.ActivePainters) {
    FreeOnTerminate = Threaded();
    OnTerminate = [this](TThread*) {
        DetachPainter();
        // Nobody waits for a threaded painter: the error that ended it goes to the program's
        // default error report, here on the main thread.
        if (PendingError) ShowDefaultErrorReport(*PendingError);
    };
    if (Threaded() && (PaintOptions & PaintAnimate) && image.Frames->Count() > 1 && SpeedPercent >= 0)
        WakeEvent = std::make_unique<TEvent>();
    Paused = presentation.Paused;
    Stepper = stepper ? std::move(stepper)
                      : std::make_shared<TGIFFrameStepper>(image, canvas, rect, options,
                                                           ResolveBackground(image, presentation.PaintBackground));
}

TGIFPainter::~TGIFPainter() {
    if (!detached_) DetachPainter();
}

void TGIFPainter::DetachPainter() {
    if (detached_) return;
    detached_ = true;
    if (SourceImage) {
        // The list outlives this call even should the picture go meanwhile.
        const std::shared_ptr<TThreadList<TGIFPainter>> list = painters_;
        {
            auto locked = list->LockList();
            if (ReferenceSlot && *ReferenceSlot == this) *ReferenceSlot = nullptr;
        }
        list->Remove(this);
        SourceImage = nullptr;
    }
    Stepper.reset();
    WakeEvent.reset();
}

void TGIFPainter::StartPainter() {
    if (Threaded()) Start();
}

void TGIFPainter::RequestStop() {
    Terminate();
    if (!Threaded()) return;
    if (WakeEvent) WakeEvent->Set();
    SetPriority(tpNormal);
    // A painter that never started runs now, straight to its end.
    if (Suspended()) Start();
}

void TGIFPainter::SetPaused(bool paused) {
    Paused = paused;
    if (WakeEvent) WakeEvent->Set();
}

void TGIFPainter::SetSpeedPercent(int32_t percent) {
    SpeedPercent = percent;
    if (WakeEvent) WakeEvent->Set();
}

void TGIFPainter::RunToEnd(TGIFPainter* p) {
    std::unique_ptr<TGIFPainter> painter(p);
    painter->Run();
    painter->DetachPainter();
    std::unique_ptr<Exception> error = std::move(painter->PendingError);
    painter.reset();
    if (error) error->Raise();
}

void TGIFPainter::Execute() {
    try {
        Run();
    } catch (const std::exception& e) {
        // Failures outside the platform's error family end the run too, and are kept the same way.
        Terminate();
        PendingError = std::make_unique<Exception>(e.what());
        PendingErrorPlace = place_;
    }
}

// ---- the run ----

uint32_t TGIFPainter::Now() const {
    const TPainterTiming& timing = PainterTiming();
    return timing.Clock ? timing.Clock() : MillisecondClock();
}

TGIFSubImage& TGIFPainter::Frame() const { return *SourceImage->Frames->Item(CurrentFrame); }

void TGIFPainter::Run() {
    try {
        place_ = "start";
        if (PaintOptions & PaintCheckSurface) CapturedSurface = TargetCanvas->Handle();
        CurrentFrame = 0;
        FireNotification(PaintStartHandler);
        HasPainted = false;

        int passesLeft = 1;
        int passStartFrame = 0;
        bool loopCountTaken = false;
        pendingDelay_ = Threaded() ? 0 : 1;
        PreviousDisposal = DoNotDispose;
        markTime_ = Now();
        lastWaitMs_ = 0;
        seenGeneration_ = Stepper->Generation();
        // A run on a stepper that has frames on show (a paused animation let go after its painter
        // ended) takes up from there.
        bool takeUp = Stepper->Position() >= 0;
        while ((passesLeft != 0 || (PaintOptions & PaintRepeatForever)) && !Terminated()) {
            CurrentFrame = passStartFrame;
            if (takeUp) {
                TakeUp(passesLeft, passStartFrame, loopCountTaken);
                takeUp = false;
            }
            if (HasPainted) FireNotification(LoopHandler);
            bool paintedInPass = false;
            // The terminate flag is asked before the picture: a picture destroyed from within a
            // run that is not threaded sets it first.
            while (!Terminated() && CurrentFrame < SourceImage->Frames->Count()) {
                if (Frame().IsEmpty()) {
                    // A frame without pixels (a stray byte after a graphic control ends a frame
                    // early) is skipped, as browsers do, instead of ending the pass and hiding
                    // the frames after it: no wait, no paint, no notification, and the disposal
                    // of the frame before it stays in force. A looping extension it carries
                    // still counts.
                    TakeLoopCount(Frame(), passesLeft, passStartFrame, loopCountTaken);
                    ++CurrentFrame;
                    continue;
                }
                if (Paused && HasPainted) WaitWhilePaused();
                if (Terminated()) break;
                if (Moved()) {
                    TakeUp(passesLeft, passStartFrame, loopCountTaken);
                    continue;
                }
                if (pendingDelay_ > 0) {
                    WaitBeforeFrame(Frame());
                } else {
                    // No wait: a bitmap still missing is built in the paint step, as before.
                    if (Threaded()) colours_.Prepare(Frame());
                    SleepMs(0);
                }
                if (Terminated()) break;
                if (Moved()) {
                    TakeUp(passesLeft, passStartFrame, loopCountTaken);
                    continue;
                }
                place_ = "frame notification";
                FireNotification(FramePaintHandler);
                if (Terminated()) break;

                TGIFSubImage& frame = Frame();
                TakeLoopCount(frame, passesLeft, passStartFrame, loopCountTaken);
                FrameDisposal = FrameDisposalOf(frame);  // the last graphic control counts
                place_ = "paint";
                paintLeftOut_ = false;
                RunOnMainThread(&TGIFPainter::PaintFrame);
                if (Terminated()) break;
                if (Moved()) {
                    TakeUp(passesLeft, passStartFrame, loopCountTaken);
                    continue;
                }
                if (paintLeftOut_) {
                    // Paused on the way: this frame comes right after the pause.
                    pendingDelay_ = 0;
                    continue;
                }
                PreviousDisposal = FrameDisposal;
                paintedInPass = true;

                pendingDelay_ = FrameDelayUnits(frame, Threaded());
                const int32_t remembered = CurrentFrame;
                place_ = "frame done notification";
                FireNotification(FrameDoneHandler);
                if (Terminated()) break;
                // A handler that moved CurrentFrame decides the next frame.
                if (CurrentFrame == remembered) ++CurrentFrame;
                if (!(PaintOptions & PaintAnimate)) break;
            }
            if (passesLeft > 0) --passesLeft;
            if (!(PaintOptions & PaintAnimate) || !(PaintOptions & PaintRepeat)) break;
            // A pass of frames without pixels only would come round again without a wait.
            if (!paintedInPass) break;
        }
        CurrentFrame = -1;
        place_ = "end notification";
        FireNotification(PaintEndHandler);
    } catch (const Exception& e) {
        Terminate();
        PendingError = e.Clone();
        PendingErrorPlace = place_;
    }
}

void TGIFPainter::TakeLoopCount(TGIFSubImage& frame, int& passesLeft, int& passStartFrame, bool& loopCountTaken) {
    if (loopCountTaken) return;
    for (int i = 0; i < frame.Extensions->Count(); ++i)
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(frame.Extensions->Item(i))) {
            loopCountTaken = true;
            passesLeft = loop->LoopCount;
            if ((loop->LoopCount == 0 || (PaintOptions & PaintRepeatForever)) && Threaded()) passesLeft = -1;
            passStartFrame = CurrentFrame;
            return;
        }
}

void TGIFPainter::TakeUp(int& passesLeft, int& passStartFrame, bool& loopCountTaken) {
    seenGeneration_ = Stepper->Generation();
    const int position = Stepper->Position();
    const int last = Stepper->LastPainted();
    const int count = SourceImage->Frames->Count();
    for (int i = 0; i <= position && i < count && !loopCountTaken; ++i) {
        CurrentFrame = i;
        TakeLoopCount(*SourceImage->Frames->Item(i), passesLeft, passStartFrame, loopCountTaken);
    }
    CurrentFrame = position + 1;
    PreviousDisposal = Stepper->LastDisposal();
    pendingDelay_ = last >= 0 && last < count ? FrameDelayUnits(*SourceImage->Frames->Item(last), Threaded()) : 0;
    markTime_ = Now();
    lastWaitMs_ = 0;
}

void TGIFPainter::WaitWhilePaused() {
    place_ = "pause";
    while (Paused && !Terminated()) {
        if (Threaded() && WakeEvent) {
            WakeEvent->WaitFor(-1);  // no time limit: nothing wakes a paused painter but its holder
            continue;
        }
        // Not threaded (or never to wait at all): the thread's messages keep flowing.
        const TPainterTiming& timing = PainterTiming();
        if (timing.Sleep)
            timing.Sleep(100);
        else
            SleepMs(100);
        if (!Threaded() && !Terminated() && !PumpMessages()) Terminate();
    }
    lastWaitMs_ = 0;
    markTime_ = Now();
}

void TGIFPainter::WaitBeforeFrame(TGIFSubImage& frame) {
    // The frame's bitmap is built before the time is taken, on the painter thread when threaded.
    place_ = "frame bitmap";
    frame.EnsureFrameBitmap();
    // Its colours too, so the paint step on the main thread is a copy.
    if (Threaded()) colours_.Prepare(frame);
    place_ = "wait";
    const uint32_t now = Now();
    int32_t speed = SpeedPercent;
    const int unit = UnitMs;
    int wait;
    if (speed > 0) {
        // Half of the time spent since the previous wait ended comes off this one.
        const int64_t spent = int64_t(uint32_t(now - markTime_)) - lastWaitMs_;
        const int h = static_cast<int>(spent / 2);
        wait = MulDiv(pendingDelay_ * unit - h, 100, speed);
        lastWaitMs_ = wait;
    } else {
        wait = Threaded() ? -1 : SynchronousDelayCap * unit;
    }
    markTime_ = now;
    // What is left of the wait is rescaled when the speed changes, and held while paused.
    bool disturbed = false;
    auto rescale = [this, unit, &speed, &wait, &disturbed] {
        const int32_t now = SpeedPercent;
        if (now == speed || now <= 0) return;
        disturbed = true;
        // From no speed at all the whole delay is still to come.
        wait = speed > 0 ? (wait > 0 ? MulDiv(wait, speed, now) : wait) : MulDiv(pendingDelay_ * unit, 100, now);
        speed = now;
    };
    if (Threaded()) {
        if (!(wait > 0 || speed == 0) || !WakeEvent) return;
        bool woken = false;
        for (;;) {
            if (Paused) {
                WakeEvent->WaitFor(-1);
                woken = true;
                if (Terminated() || Moved()) break;
                continue;
            }
            rescale();
            if (wait <= 0 && speed != 0) break;
            const uint32_t start = Now();
            if (WakeEvent->WaitFor(speed == 0 ? -1 : wait) == TWaitResult::wrTimeout) break;
            // A stop request, a pause, a new speed or a step.
            woken = true;
            if (Terminated() || Moved()) break;
            if (speed != 0) wait -= static_cast<int>(Now() - start);
        }
        if (woken || disturbed) {
            lastWaitMs_ = 0;
            markTime_ = Now();
        }
        return;
    }
    // Not threaded: sleep in slices and let the thread's messages through between them.
    const TPainterTiming& timing = PainterTiming();
    if (wait <= 0) wait = 1;
    uint32_t t = Now();
    while (wait > 0 && !Terminated()) {
        rescale();
        const int slice = wait >= 100 ? 100 : wait;
        if (timing.Sleep)
            timing.Sleep(slice);
        else
            SleepMs(slice);
        const uint32_t after = Now();
        // Time spent paused is not time waited.
        if (Paused)
            disturbed = true;
        else
            wait -= static_cast<int>(after - t);
        t = after;
        // A quit request stays in force for the program's loop and ends the painter.
        if (!Terminated() && !PumpMessages()) Terminate();
        if (Moved()) break;
    }
    // The wait was not the one computed: the next one starts counting from here, as after a
    // wait that was woken.
    if (disturbed) {
        lastWaitMs_ = 0;
        markTime_ = Now();
    }
}

void TGIFPainter::RunOnMainThread(void (TGIFPainter::*step)()) {
    if (Terminated()) return;
    if (!Threaded()) {
        (this->*step)();
        return;
    }
    // Asked again on the main thread: a stop requested after the step was handed over, and the
    // drop of the target that follows it, must win over the step.
    Synchronize([this, step] {
        if (!Terminated()) (this->*step)();
    });
}

void TGIFPainter::FireNotification(TGIFPainterNotify& handler) {
    if (!handler) return;
    DeliveredHandler = handler;
    try {
        RunOnMainThread(&TGIFPainter::DeliverNotification);
    } catch (...) {
        DeliveredHandler = nullptr;
        throw;
    }
    DeliveredHandler = nullptr;
}

void TGIFPainter::DeliverNotification() {
    if (DeliveredHandler) DeliveredHandler(this);
}

// ---- paint step (main thread) ----

void TGIFPainter::PaintFrame() {
    // A step on the main thread moved the stepper after this paint was handed over, or a pause
    // came first: the paint is left out, and the painter thread takes up from there.
    if (Moved() || (Paused && HasPainted)) {
        paintLeftOut_ = true;
        return;
    }
    if (Stepper->Composer().Composes() && (PaintOptions & PaintCheckSurface) &&
        (!CapturedSurface || CapturedSurface->Kind != TSurfaceKind::skDisplay)) {
        Terminate();
        return;
    }
    // The picture bitmap is the presentation's alone: a frame covering it may hand it its pixels.
    const TGIFPresentation* presentation = FindPresentation(*SourceImage);
    TBitmap* own = presentation ? presentation->PictureBitmap.get() : nullptr;
    colours_.Target = own && &TargetCanvas->Bitmap() == own ? own : nullptr;
    Stepper->PaintFrame(CurrentFrame, FrameDisposal, PreviousDisposal, Threaded() ? &colours_ : nullptr);
    colours_.Target = nullptr;
    HasPainted = true;
}

// ---- creating painters ----

TGIFPainter* CreatePainter(TGIFImage& image, TGIFPainter** slot, TCanvas& canvas, uint16_t options, const TRect& rect,
                           std::shared_ptr<TGIFFrameStepper> stepper) {
    if (image.IsEmpty() || rect.IsEmpty()) {
        if (slot) *slot = nullptr;
        return nullptr;
    }
    TGIFPresentation& presentation = Presentation(image);
    // A painter whose buffers cannot be made is released here; its thread never ran.
    auto painter = std::make_unique<TGIFPainter>(image, presentation, canvas, rect, options, std::move(stepper));
    painter->ReferenceSlot = slot;
    if (slot) *slot = painter.get();
    presentation.ActivePainters->Add(painter.get());
    painter->PaintStartHandler = presentation.PaintStartHandler;
    painter->FramePaintHandler = presentation.FramePaintHandler;
    painter->FrameDoneHandler = presentation.FrameDoneHandler;
    painter->LoopHandler = presentation.LoopHandler;
    painter->PaintEndHandler = presentation.PaintEndHandler;
    if (painter->Threaded()) {
        painter->SetPriority(static_cast<TThreadPriority>(presentation.PainterPriority));
        return painter.release();
    }
    const std::shared_ptr<const bool> alive = image.LifeToken();
    try {
        TGIFPainter::RunToEnd(painter.release());
    } catch (...) {
        if (*alive && slot) *slot = nullptr;
        throw;
    }
    if (*alive && slot) *slot = nullptr;
    return nullptr;
}

}  // namespace tbx
