// Copying a GIF picture from another picture (deeply, frame by frame) and into a bitmap; and the
// display layer's entry into the model's hook table.

#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"

namespace tbx {

namespace {

void ReportCopying(TGIFImage& image, TProgressStage stage, int percent) {
    image.ReportProgress(&image, stage, percent, false, {}, msg::Copying);
}

// Appends a frame as a copy does: the holder repaints after every frame, and the first repaint
// after the copy starts a new painter.
void AppendFrame(TGIFImage& image, std::unique_ptr<TGIFSubImage> frame) {
    image.Frames->Add(frame.release());
    if (TGIFPresentation* presentation = FindPresentation(image)) presentation->DropPictureBitmap();
    image.NotifyChanged(&image);
}

// The settings painters take, as the source has them (the defaults when it was never drawn).
void CopyPaintSettings(TGIFImage& image, TGIFImage& source) {
    const TGIFPresentation* from = FindPresentation(source);
    if (!from && !FindPresentation(image)) return;
    TGIFPresentation& to = Presentation(image);
    if (!from) {
        to.PainterPriority = DefaultPainterPriority;
        to.PaintBackground = clNone;
        to.FixedFrameIndex = -1;
        to.PaintStartHandler = to.FramePaintHandler = to.FrameDoneHandler = to.LoopHandler = to.PaintEndHandler = nullptr;
        return;
    }
    to.PainterPriority = from->PainterPriority;
    to.PaintBackground = from->PaintBackground;
    to.FixedFrameIndex = from->FixedFrameIndex;
    to.PaintStartHandler = from->PaintStartHandler;
    to.FramePaintHandler = from->FramePaintHandler;
    to.FrameDoneHandler = from->FrameDoneHandler;
    to.LoopHandler = from->LoopHandler;
    to.PaintEndHandler = from->PaintEndHandler;
}

void CopyFromPicture(TGIFImage& image, TGIFImage& source) {
    // Clearing stops every painter of this picture and waits for them.
    image.Clear();
    image.OnProgress = source.OnProgress;
    image.WarningHandler = source.WarningHandler;
    try {
        ReportCopying(image, TProgressStage::psStarting, 0);
        image.Header->CopyFrom(source.Header.get());
        {
            std::lock_guard<std::recursive_mutex> guard(image.Render.RenderLock);
            image.PaintOptions = source.PaintOptions;
        }
        image.ReductionMethod = source.ReductionMethod;
        image.DitherKind = source.DitherKind;
        image.WarningHandler = source.WarningHandler;
        CopyPaintSettings(image, source);
        const int count = source.Frames->Count();
        for (int i = 0; i < count; ++i) {
            auto frame = std::make_unique<TGIFSubImage>(&image);
            frame->CopyFrom(source.Frames->Item(i));
            AppendFrame(image, std::move(frame));
            ReportCopying(image, TProgressStage::psRunning, MulDiv(i + 1, 100, count));
        }
        image.FitScreenToFrames();
    } catch (...) {
        try {
            ReportCopying(image, TProgressStage::psEnding, 0);
        } catch (...) {
            // The copy's own failure is the one to pass on.
        }
        image.OnProgress = nullptr;
        image.WarningHandler = nullptr;
        throw;
    }
    try {
        ReportCopying(image, TProgressStage::psEnding, 100);
    } catch (...) {
        image.OnProgress = nullptr;
        image.WarningHandler = nullptr;
        throw;
    }
    image.OnProgress = nullptr;
    image.WarningHandler = nullptr;
}

}  // namespace

void CopyPictureFrom(TGIFImage& image, TPersistent* source) {
    if (source == &image) return;
    if (!source) {
        image.Clear();
        return;
    }
    if (auto* picture = dynamic_cast<TGIFImage*>(source)) {
        CopyFromPicture(image, *picture);
        return;
    }
    // Any other kind of picture goes into a frame of its own; a frame cannot take it here, so the
    // source is asked to copy itself into the picture.
    image.Clear();
    auto frame = std::make_unique<TGIFSubImage>(&image);
    try {
        frame->CopyFrom(source);
    } catch (const EConvertError&) {
        frame.reset();
        source->CopyTo(&image);
        return;
    }
    AppendFrame(image, std::move(frame));
}

void CopyPictureTo(TGIFImage& image, TPersistent* target) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(target)) {
        if (TBitmap* own = image.IsEmpty() ? nullptr : Presentation(image).EnsurePictureBitmap())
            bitmap->Assign(*own);
        else
            bitmap->SetSize(0, 0);
        return;
    }
    RaiseCannotAssign(&image, target);
}

void InstallGIFDisplay() {
    TGIFEngineHooks hooks;
    hooks.DrawOn = &DrawOn;
    hooks.CopyFrom = &CopyPictureFrom;
    hooks.CopyTo = &CopyPictureTo;
    InstallGIFEngineHooks(hooks);
}

}  // namespace tbx
