// The animation painter, and stopping the painters of a picture.

#include "gif/display/GIFPainter.h"

#include <vector>

#include "gif/display/GIFDisplay.h"
#include "platform/Application.h"

namespace tbx {

TPainterTiming& PainterTiming() {
    static TPainterTiming timing;
    return timing;
}

namespace {

bool HasDisposal(uint8_t set, uint8_t method) { return (set >> method) & 1; }

}  // namespace

// ---- creation and end ----

TGIFPainter::TGIFPainter(TGIFImage& image, TCanvas& canvas, const TRect& rect, uint16_t options)
    : TThread(true),
      SourceImage(&image),
      TargetCanvas(&canvas),
      TargetRect(rect),
      PaintOptions(options),
      SpeedPercent(image.SpeedPercent),
      imageAlive_(image.LifeToken()) {
    FreeOnTerminate = Threaded();
    OnTerminate = [this](TThread*) {
        DetachPainter();
        // Nobody waits for a threaded painter: the error that ended it goes to the program's
        // default error report, here on the main thread.
        if (PendingError) ShowDefaultErrorReport(*PendingError);
    };
    if (Threaded() && (PaintOptions & PaintAnimate) && image.Frames->Count() > 1 && SpeedPercent >= 0)
        WakeEvent = std::make_unique<TEvent>();

    if (image.PaintBackground != clNone)
        ResolvedBackground = ColorToRGB(image.PaintBackground);
    else if (image.Header->ColorTable->EntryCount > 0)
        ResolvedBackground = image.BackgroundColor();
    else
        ResolvedBackground = ColorToRGB(clWindow);

    // The disposal methods in use decide which buffers are needed.
    uint8_t disposals = 0;
    if (PaintOptions & PaintClearEachPass) disposals |= 1 << RestoreBackground;
    for (int i = 0; i < image.Frames->Count(); ++i)
        if (const TGIFGraphicControlExtension* control = image.Frames->Item(i)->GraphicControl)
            disposals |= static_cast<uint8_t>(1 << control->DisposalMethod());
    const bool snapshot = HasDisposal(disposals, RestoreBackground) && (PaintOptions & PaintTransparent);
    const bool compose = HasDisposal(disposals, RestoreBackground) || HasDisposal(disposals, RestorePrevious);
    const int width = rect.Width(), height = rect.Height();
    if (snapshot || compose) CheckScreenSize(width, height);
    const TRect whole {0, 0, width, height};
    if (snapshot) {
        BackgroundSnapshot = std::make_unique<TBitmap>(width, height, TPixelFormat::pf32bit);
        BackgroundSnapshot->Canvas().CopyMode = cmSrcCopy;
        BackgroundSnapshot->Canvas().CopyRect(whole, canvas, rect);
    }
    if (compose) {
        for (std::unique_ptr<TBitmap>* buffer : {&ComposeBuffer, &ScratchBuffer}) {
            *buffer = std::make_unique<TBitmap>(width, height, TPixelFormat::pf32bit);
            TCanvas& c = (*buffer)->Canvas();
            c.CopyMode = cmSrcCopy;
            c.Brush = {ResolvedBackground, TBrushStyle::bsSolid};
        }
        ComposeBuffer->Canvas().CopyRect(whole, canvas, rect);
    }
    targetIsCompose_ = compose && !(PaintOptions & PaintDirect);
}

TGIFPainter::~TGIFPainter() {
    if (!detached_) DetachPainter();
}

void TGIFPainter::DetachPainter() {
    if (detached_) return;
    detached_ = true;
    if (SourceImage) {
        // The list outlives this call even should the picture go meanwhile.
        std::shared_ptr<TThreadList<TGIFPainter>> list = SourceImage->ActivePainters;
        {
            auto locked = list->LockList();
            if (ReferenceSlot && *ReferenceSlot == this) *ReferenceSlot = nullptr;
        }
        list->Remove(this);
        SourceImage = nullptr;
    }
    ComposeBuffer.reset();
    ScratchBuffer.reset();
    BackgroundSnapshot.reset();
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
        while ((passesLeft != 0 || (PaintOptions & PaintRepeatForever)) && !Terminated()) {
            CurrentFrame = passStartFrame;
            if (HasPainted) FireNotification(LoopHandler);
            // The terminate flag is asked before the picture: a picture destroyed from within a
            // run that is not threaded sets it first.
            while (!Terminated() && CurrentFrame < SourceImage->Frames->Count()) {
                if (Frame().IsEmpty()) break;  // a frame without pixels ends the pass
                if (pendingDelay_ > 0)
                    WaitBeforeFrame(Frame());
                else
                    SleepMs(0);
                if (Terminated()) break;
                place_ = "frame notification";
                FireNotification(FramePaintHandler);
                if (Terminated()) break;

                TGIFSubImage& frame = Frame();
                FrameDisposal = DoNotDispose;
                for (int i = 0; i < frame.Extensions->Count(); ++i) {
                    TGIFExtension* extension = frame.Extensions->Item(i);
                    if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension)) {
                        if (!loopCountTaken) {
                            loopCountTaken = true;
                            passesLeft = loop->LoopCount;
                            if ((loop->LoopCount == 0 || (PaintOptions & PaintRepeatForever)) && Threaded()) passesLeft = -1;
                            passStartFrame = CurrentFrame;
                        }
                    } else if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
                        FrameDisposal = control->DisposalMethod();  // the last one counts
                    }
                }
                place_ = "paint";
                RunOnMainThread(ComposeBuffer ? &TGIFPainter::PaintWithDisposal : &TGIFPainter::PaintPlain);
                PreviousDisposal = FrameDisposal;
                if (Terminated()) break;

                pendingDelay_ = DefaultFrameDelay;
                if (frame.GraphicControl && frame.GraphicControl->DelayTime() != 0) {
                    pendingDelay_ = frame.GraphicControl->DelayTime();
                    if (pendingDelay_ < MinimumFrameDelay) pendingDelay_ = MinimumFrameDelay;
                    if (pendingDelay_ > SynchronousDelayCap && !Threaded()) pendingDelay_ = SynchronousDelayCap;
                }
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

void TGIFPainter::WaitBeforeFrame(TGIFSubImage& frame) {
    // The frame's bitmap is built before the time is taken, on the painter thread when threaded.
    place_ = "frame bitmap";
    frame.EnsureFrameBitmap();
    place_ = "wait";
    const uint32_t now = Now();
    int wait;
    if (SpeedPercent > 0) {
        // Half of the time spent since the previous wait ended comes off this one.
        const int64_t spent = int64_t(uint32_t(now - markTime_)) - lastWaitMs_;
        const int h = static_cast<int>(spent / 2);
        wait = MulDiv(pendingDelay_ * DelayUnitMs - h, 100, SpeedPercent);
        lastWaitMs_ = wait;
    } else {
        wait = Threaded() ? -1 : SynchronousDelayCap * DelayUnitMs;
    }
    markTime_ = now;
    if (Threaded()) {
        if ((wait > 0 || SpeedPercent == 0) && WakeEvent) {
            if (WakeEvent->WaitFor(wait) != TWaitResult::wrTimeout) {
                lastWaitMs_ = 0;
                markTime_ = Now();
            }
        }
        return;
    }
    // Not threaded: sleep in slices and let the thread's messages through between them.
    const TPainterTiming& timing = PainterTiming();
    if (wait <= 0) wait = 1;
    uint32_t t = Now();
    while (wait > 0 && !Terminated()) {
        const int slice = wait >= 100 ? 100 : wait;
        if (timing.Sleep)
            timing.Sleep(slice);
        else
            SleepMs(slice);
        const uint32_t after = Now();
        wait -= static_cast<int>(after - t);
        t = after;
        // A quit request stays in force for the program's loop and ends the painter.
        if (!Terminated() && !PumpMessages()) Terminate();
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

// ---- paint steps (main thread) ----

void TGIFPainter::PaintPlain() {
    ShowFrame(Frame(), *TargetCanvas, TargetRect, (PaintOptions & PaintTransparent) != 0, (PaintOptions & PaintTile) != 0);
    HasPainted = true;
}

void TGIFPainter::PaintWithDisposal() {
    if ((PaintOptions & PaintCheckSurface) && (!CapturedSurface || CapturedSurface->Kind != TSurfaceKind::skDisplay)) {
        Terminate();
        return;
    }
    const bool clearFirst = (PaintOptions & PaintClearEachPass) && CurrentFrame == 0;
    const TRect whole {0, 0, ComposeBuffer->Width(), ComposeBuffer->Height()};
    // While the target shows exactly what ComposeBuffer would hold, a frame that is simply laid
    // on top (disposal 0 or 1) is drawn on the target itself: the pixels are those of drawing it on
    // ComposeBuffer and copying that over, without the copy of the whole area. The picture's
    // own bitmap is the target then, so nothing else draws on it. ComposeBuffer is brought up to
    // date from the target before a frame that needs it.
    const bool simple = FrameDisposal == DisposeUnspecified || FrameDisposal == DoNotDispose;
    if (simple && targetIsCompose_) {
        if (clearFirst) RestoreFrameArea(*TargetCanvas, TargetRect.Left, TargetRect.Top);
        ShowFrame(Frame(), *TargetCanvas, TargetRect, (PaintOptions & PaintTransparent) != 0, (PaintOptions & PaintTile) != 0);
        HasPainted = true;
        return;
    }
    if (targetIsCompose_) {
        ComposeBuffer->Canvas().CopyRect(whole, *TargetCanvas, TargetRect);
        targetIsCompose_ = false;
    }
    // Where the frame is drawn, and whether the result is copied to the target.
    TCanvas* canvas = nullptr;
    TRect area = whole;
    bool copy = false, fromScratch = false;
    switch (FrameDisposal) {
        case DisposeUnspecified:
        case DoNotDispose:
        case RestoreBackground:
            canvas = &ComposeBuffer->Canvas();
            copy = true;
            break;
        case RestorePrevious:
            if (PreviousDisposal == DisposeUnspecified || PreviousDisposal == DoNotDispose) {
                canvas = TargetCanvas;
                area = TargetRect;
            } else if (PreviousDisposal == RestoreBackground || PreviousDisposal == RestorePrevious) {
                canvas = &ScratchBuffer->Canvas();
                copy = true;
                fromScratch = true;
            }
            break;
        default:  // 4 to 7: nothing is drawn
            break;
    }
    // Palettes do not change pixels on this platform's true-colour surfaces: nothing to select.
    if (clearFirst) RestoreFrameArea(ComposeBuffer->Canvas(), 0, 0);
    if (fromScratch) ScratchBuffer->Canvas().CopyRect(whole, ComposeBuffer->Canvas(), whole);
    if (canvas) ShowFrame(Frame(), *canvas, area, (PaintOptions & PaintTransparent) != 0, (PaintOptions & PaintTile) != 0);
    if (copy) {
        TargetCanvas->CopyMode = cmSrcCopy;
        TargetCanvas->CopyRect(TargetRect, *canvas, whole);
    }
    if (FrameDisposal == RestoreBackground) RestoreFrameArea(ComposeBuffer->Canvas(), 0, 0);
    // After a plain copy the target shows ComposeBuffer again.
    targetIsCompose_ = simple && !(PaintOptions & PaintDirect);
    HasPainted = true;
}

void TGIFPainter::RestoreFrameArea(TCanvas& canvas, int dx, int dy) {
    TGIFSubImage& frame = Frame();
    const int width = ComposeBuffer->Width(), height = ComposeBuffer->Height();
    std::vector<TRect> areas;
    if (!(PaintOptions & PaintTile)) {
        areas.push_back(MapFrameRect(frame, {0, 0, width, height}));
    } else {
        const int pw = SourceImage->PictureWidth(), ph = SourceImage->PictureHeight();
        if (pw > 0 && ph > 0)
            for (int x = frame.FrameLeft(); x < width; x += pw)
                for (int y = frame.FrameTop(); y < height; y += ph)
                    areas.push_back({x, y, x + frame.FrameWidth(), y + frame.FrameHeight()});
    }
    for (const TRect& r : areas) {
        const TRect at {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
        // Without a snapshot (a background disposal that only the run sees) the area is
        // filled with the background colour.
        if ((PaintOptions & PaintTransparent) && BackgroundSnapshot) {
            canvas.CopyRect(at, BackgroundSnapshot->Canvas(), r);
        } else {
            const TBrush brush = canvas.Brush;
            canvas.Brush = {ResolvedBackground, TBrushStyle::bsSolid};
            canvas.FillRect(at);
            canvas.Brush = brush;
        }
    }
}

// ---- creating painters and stopping them ----

TGIFPainter* CreatePainter(TGIFImage& image, TGIFPainter** slot, TCanvas& canvas, uint16_t options, const TRect& rect) {
    if (image.IsEmpty() || rect.IsEmpty()) {
        if (slot) *slot = nullptr;
        return nullptr;
    }
    // A painter whose buffers cannot be made is released here; its thread never ran.
    auto painter = std::make_unique<TGIFPainter>(image, canvas, rect, options);
    painter->ReferenceSlot = slot;
    if (slot) *slot = painter.get();
    image.ActivePainters->Add(painter.get());
    painter->PaintStartHandler = image.PaintStartHandler;
    painter->FramePaintHandler = image.FramePaintHandler;
    painter->FrameDoneHandler = image.FrameDoneHandler;
    painter->LoopHandler = image.LoopHandler;
    painter->PaintEndHandler = image.PaintEndHandler;
    if (painter->Threaded()) {
        painter->SetPriority(static_cast<TThreadPriority>(image.PainterPriority));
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

void HaltCurrentPainter(TGIFImage& image) {
    const std::shared_ptr<TThreadList<TGIFPainter>> list = image.ActivePainters;
    for (;;) {
        {
            auto locked = list->LockList();
            TGIFPainter* painter = image.CurrentPainter;
            if (!painter) break;
            painter->RequestStop();
            if (!painter->Threaded()) break;
        }
        // The painter leaves in its termination step, which runs here on the main thread.
        if (IsMainThread())
            while (CheckSynchronize()) {
            }
        SleepMs(0);
    }
    image.DropPictureBitmap();
}

void HaltAllPainters(TGIFImage& image) {
    const std::shared_ptr<TThreadList<TGIFPainter>> list = image.ActivePainters;
    try {
        for (;;) {
            {
                auto locked = list->LockList();
                std::vector<TGIFPainter*>& painters = locked.List();
                size_t threaded = painters.size();
                if (threaded == 0) break;
                for (size_t i = painters.size(); i-- > 0;) {
                    if (!painters[i]->Threaded()) --threaded;
                    painters[i]->RequestStop();
                }
                // Painters that are not threaded run below this call; they end on their own.
                if (threaded == 0) break;
            }
            if (IsMainThread())
                while (CheckSynchronize()) {
                }
            SleepMs(0);
        }
    } catch (...) {
        image.DropPictureBitmap();
        throw;
    }
    image.DropPictureBitmap();
}

void DetachAllPainters(TGIFImage& image) {
    auto locked = image.ActivePainters->LockList();
    std::vector<TGIFPainter*>& painters = locked.List();
    for (size_t i = painters.size(); i-- > 0;) painters[i]->SourceImage = nullptr;
}

}  // namespace tbx
