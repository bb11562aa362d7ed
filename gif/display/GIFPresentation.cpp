// The picture bitmap and the painters of a picture on show, and their lifetimes.

#include "gif/display/GIFPresentation.h"

#include <vector>

#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFStepper.h"
#include "platform/Threads.h"

namespace tbx {

// Makes the presentation on first call and stores it in the picture's Attachment, which owns it;
// the cast takes any attachment already present to be a presentation.
TGIFPresentation& Presentation(TGIFImage& image) {
    if (!image.Attachment) image.Attachment = std::make_unique<TGIFPresentation>(image);
    return static_cast<TGIFPresentation&>(*image.Attachment);
}

// Never creates one, so callers such as DrawScaled can read FixedFrameIndex without setting the
// picture up for drawing; null when Attachment is empty.
TGIFPresentation* FindPresentation(const TGIFImage& image) {
    return static_cast<TGIFPresentation*>(image.Attachment.get());
}

// Speed, unit and priority start from the defaults; painters copy them when made, and the setters
// below forward changes to the current painter.
TGIFPresentation::TGIFPresentation(TGIFImage& image)
    : Image(image),
      ActivePainters(std::make_shared<TThreadList<TGIFPainter>>()),
      PainterPriority(DefaultPainterPriority),
      SpeedPercent(DefaultSpeedPercent),
      UnitMs(DelayUnitMs) {}

TGIFPresentation::~TGIFPresentation() {
    HaltAllPainters();
    // Painters that are not threaded run below this call, in a pump that destroyed the picture.
    if (ActivePainters->Count() > 0) DetachAllPainters();
}

// A bitmap already built on this palette is kept; otherwise dropping it stops the current painter,
// and the next EnsurePictureBitmap rebuilds it with the new colours.
void TGIFPresentation::PaletteReplaced(const TPalette* palette) {
    if (!PictureBitmap || PictureBitmap->Palette() == palette) return;
    DropPictureBitmap();
    Image.PaletteChanged = true;
    Image.NotifyChanged(&Image);
}

// Example: a one-frame picture, or an animation drawn with PaintTile, gives false even with a
// bitmap present.
bool TGIFPresentation::PaintsEveryPixel() const {
    const uint16_t options = Image.PaintOptions;
    return PictureBitmap && Image.Frames->Count() > 1 && (options & PaintAnimate) && !(options & (PaintDirect | PaintTile));
}

namespace {

// The handler holds the picture by reference, so the bitmap must not outlive it; the presentation
// holding it is owned by that picture.
std::unique_ptr<TBitmap> NewPictureBitmap(TGIFImage& image) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->OnChange = [&image](TBitmap& sender) { image.NotifyChanged(&sender); };
    return bitmap;
}

}  // namespace

TBitmap* TGIFPresentation::EnsurePictureBitmap() {
    if (Image.Frames->Count() == 0) return nullptr;
    if (PictureBitmap) return PictureBitmap.get();
    std::unique_ptr<TBitmap> bitmap = NewPictureBitmap(Image);
    // The first frame with pixels, not frame 0, so leading empty frames do not leave the bitmap
    // blank.
    TGIFSubImage* first = Image.Frames->Item(FirstFrameWithPixels(Image));
    if (first->FrameWidth() == Image.PictureWidth() && first->FrameHeight() == Image.PictureHeight()) {
        // If the frame yields no bitmap, the picture bitmap stays empty but is still kept.
        if (TBitmap* frameBitmap = first->EnsureFrameBitmap()) bitmap->Assign(*frameBitmap);
    } else {
        CheckScreenSize(Image.PictureWidth(), Image.PictureHeight());
        bitmap->SetPalette(Image.QueryPalette());
        bitmap->SetSize(Image.PictureWidth(), Image.PictureHeight());
        TCanvas& canvas = bitmap->Canvas();
        ShowFrame(*first, canvas, canvas.ClipRect(), false, false);
    }
    // Stored only after drawing, so an exception above leaves PictureBitmap null and the next call
    // tries again.
    PictureBitmap = std::move(bitmap);
    return PictureBitmap.get();
}

// Unlike EnsurePictureBitmap, this works with no frames and draws nothing; the painter fills it.
TBitmap* TGIFPresentation::CreatePictureBitmap() {
    if (PictureBitmap) return PictureBitmap.get();
    // The screen-sized bitmaps are where a huge logical screen would cost memory.
    CheckScreenSize(Image.PictureWidth(), Image.PictureHeight());
    std::unique_ptr<TBitmap> bitmap = NewPictureBitmap(Image);
    bitmap->SetPalette(Image.QueryPalette());
    bitmap->SetSize(Image.PictureWidth(), Image.PictureHeight());
    PictureBitmap = std::move(bitmap);
    return PictureBitmap.get();
}

void TGIFPresentation::DropPictureBitmap() {
    if (CurrentPainter) CurrentPainter->RequestStop();
    // The stepper draws on the bitmap; a painter still holding it is stopping and paints no more.
    Stepper.reset();
    // PictureBitmap is null before the bitmap is destroyed at the end of this scope.
    std::unique_ptr<TBitmap> dropped = std::move(PictureBitmap);
}

void TGIFPresentation::SetPaused(bool paused) {
    Paused = paused;
    if (CurrentPainter) {
        CurrentPainter->SetPaused(paused);
        return;
    }
    // Nothing restarts on pausing, or when no animation has been drawn since the bitmap was
    // dropped.
    if (paused || !Stepper || !PictureBitmap) return;
    // The painter has ended: a new one goes on from the frame on show, or from the start after
    // the last frame.
    if (Stepper->NextFrame() <= Stepper->Position() || Stepper->Position() < 0) Stepper->Show(-1);
    const uint16_t options = Image.PaintOptions;
    // Stills, single frames and direct drawing get no painter; the stepper stays where Show left
    // it.
    if (!(options & PaintAnimate) || Image.Frames->Count() < 2 || (options & PaintDirect)) return;
    // The new painter covers the whole picture bitmap and shares Stepper, so it continues from the
    // stepper's position.
    CreatePainter(Image, &CurrentPainter, PictureBitmap->Canvas(), options, {0, 0, Image.PictureWidth(), Image.PictureHeight()},
                  Stepper);
    // CreatePainter may leave CurrentPainter null; then nothing starts.
    if (CurrentPainter) CurrentPainter->StartPainter();
}

void TGIFPresentation::SetSpeedPercent(int32_t percent) {
    SpeedPercent = percent;
    if (CurrentPainter) CurrentPainter->SetSpeedPercent(percent);
}

void TGIFPresentation::SetUnitMs(int32_t ms) {
    UnitMs = ms;
    if (CurrentPainter) CurrentPainter->SetUnitMs(ms);
}

bool TGIFPresentation::StepTo(int index) {
    if (!Stepper) return false;
    // Pausing first holds a running painter, so it does not move the stepper past the requested
    // frame.
    SetPaused(true);
    Stepper->Show(index);
    return true;
}

void TGIFPresentation::HaltCurrentPainter() {
    // The local copy keeps the list alive if pumping below destroys the presentation.
    const std::shared_ptr<TThreadList<TGIFPainter>> list = ActivePainters;
    for (;;) {
        {
            auto locked = list->LockList();
            TGIFPainter* painter = CurrentPainter;
            if (!painter) break;
            painter->RequestStop();
            // A painter that is not threaded runs below this call; it cannot end while this waits.
            if (!painter->Threaded()) break;
        }
        // The painter leaves in its termination step, which runs here on the main thread.
        if (IsMainThread())
            while (CheckSynchronize()) {
            }
        SleepMs(0);
    }
    // Runs once the threaded painter has gone, or straight away for one that is not threaded.
    DropPictureBitmap();
}

void TGIFPresentation::HaltAllPainters() {
    const std::shared_ptr<TThreadList<TGIFPainter>> list = ActivePainters;
    try {
        for (;;) {
            {
                auto locked = list->LockList();
                std::vector<TGIFPainter*>& painters = locked.List();
                // Counted down per unthreaded painter. Example: three listed, one unthreaded,
                // gives 2, so the loop pumps and retries.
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
        // The bitmap and stepper are dropped even when pumping throws, and then the error is
        // passed on.
        DropPictureBitmap();
        throw;
    }
    DropPictureBitmap();
}

void TGIFPresentation::DetachAllPainters() {
    auto locked = ActivePainters->LockList();
    std::vector<TGIFPainter*>& painters = locked.List();
    // Run under the list lock, this leaves every listed painter with no SourceImage, so none
    // reaches the picture as it goes away.
    for (size_t i = painters.size(); i-- > 0;) painters[i]->SourceImage = nullptr;
}

}  // namespace tbx
