// Composing an animation frame by frame: the buffers, the disposal table and the background.

#include "gif/display/GIFComposer.h"

#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/display/GIFDisplay.h"

namespace tbx {

namespace {

bool HasDisposal(uint8_t set, uint8_t method) { return (set >> method) & 1; }

}  // namespace

TColor ResolveBackground(TGIFImage& image, TColor paintBackground) {
    if (paintBackground != clNone) return ColorToRGB(paintBackground);
    if (image.Header->ColorTable->EntryCount > 0) return image.BackgroundColor();
    return ColorToRGB(clWindow);
}

uint8_t FrameDisposalOf(const TGIFSubImage& frame) {
    uint8_t disposal = DoNotDispose;
    for (int i = 0; i < frame.Extensions->Count(); ++i)
        if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(frame.Extensions->Item(i)))
            disposal = control->DisposalMethod();  // the last one counts
    return disposal;
}

TGIFFrameComposer::TGIFFrameComposer(TGIFImage& image, TCanvas& target, const TRect& rect, uint16_t options,
                                     TColor background)
    : Image(image), TargetCanvas(&target), TargetRect(rect), PaintOptions(options), ResolvedBackground(background) {
    // The disposal methods in use decide which buffers are needed; the first graphic control of
    // each frame is asked here.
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
        BackgroundSnapshot->Canvas().CopyRect(whole, target, rect);
    }
    if (compose) {
        for (std::unique_ptr<TBitmap>* buffer : {&ComposeBuffer, &ScratchBuffer}) {
            *buffer = std::make_unique<TBitmap>(width, height, TPixelFormat::pf32bit);
            TCanvas& c = (*buffer)->Canvas();
            c.CopyMode = cmSrcCopy;
            c.Brush = {ResolvedBackground, TBrushStyle::bsSolid};
        }
        ComposeBuffer->Canvas().CopyRect(whole, target, rect);
    }
    targetIsCompose_ = compose && !(PaintOptions & PaintDirect);
    firstShown_ = FirstFrameWithPixels(image);
    // Whether a frame leaves the compose buffer other than the target shows it (clearing each
    // pass does not: it restores what both show).
    uint8_t frameDisposals = 0;
    for (int i = 0; i < image.Frames->Count(); ++i)
        if (const TGIFGraphicControlExtension* control = image.Frames->Item(i)->GraphicControl)
            frameDisposals |= static_cast<uint8_t>(1 << control->DisposalMethod());
    disposes_ = (frameDisposals & ~((1 << DisposeUnspecified) | (1 << DoNotDispose))) != 0;
}

// ---- states ----

namespace {

std::unique_ptr<TBitmap> CopyOf(TCanvas& canvas, const TRect& rect) {
    auto bitmap = std::make_unique<TBitmap>(rect.Width(), rect.Height(), TPixelFormat::pf32bit);
    bitmap->Canvas().CopyRect({0, 0, rect.Width(), rect.Height()}, canvas, rect);
    return bitmap;
}

}  // namespace

size_t TComposedState::Bytes() const {
    size_t bytes = 0;
    for (const TBitmap* b : {Shown.get(), Compose.get()})
        if (b) bytes += size_t(b->RowBytes()) * size_t(b->Height());
    return bytes;
}

size_t TGIFFrameComposer::StateBytes() const {
    const size_t one = size_t(TargetRect.Width()) * size_t(TargetRect.Height()) * 4;
    return ComposeBuffer && (disposes_ || (PaintOptions & PaintDirect)) ? 2 * one : one;
}

void TGIFFrameComposer::SaveState(TComposedState& state) {
    state.Shown = CopyOf(*TargetCanvas, TargetRect);
    // While the target shows ComposeBuffer, the buffer's own pixels are stale and not needed.
    state.Compose = ComposeBuffer && !targetIsCompose_ ? CopyOf(ComposeBuffer->Canvas(), {0, 0, ComposeBuffer->Width(), ComposeBuffer->Height()})
                                                       : nullptr;
}

void TGIFFrameComposer::RestoreState(const TComposedState& state) {
    const TRect whole {0, 0, TargetRect.Width(), TargetRect.Height()};
    TargetCanvas->CopyMode = cmSrcCopy;
    TargetCanvas->CopyRect(TargetRect, state.Shown->Canvas(), whole);
    if (!ComposeBuffer) return;
    if (state.Compose) {
        ComposeBuffer->Canvas().CopyRect(whole, state.Compose->Canvas(), whole);
        targetIsCompose_ = false;
    } else if (PaintOptions & PaintDirect) {
        ComposeBuffer->Canvas().CopyRect(whole, state.Shown->Canvas(), whole);
    } else {
        targetIsCompose_ = true;
    }
}

void TGIFFrameComposer::KeepStart() {
    if (!BackgroundSnapshot && !start_) start_ = CopyOf(*TargetCanvas, TargetRect);
}

void TGIFFrameComposer::RestoreStart() {
    TBitmap* start = BackgroundSnapshot ? BackgroundSnapshot.get() : start_.get();
    if (!start) return;
    const TRect whole {0, 0, TargetRect.Width(), TargetRect.Height()};
    TargetCanvas->CopyMode = cmSrcCopy;
    TargetCanvas->CopyRect(TargetRect, start->Canvas(), whole);
    if (!ComposeBuffer) return;
    if (PaintOptions & PaintDirect)
        ComposeBuffer->Canvas().CopyRect(whole, start->Canvas(), whole);
    else
        targetIsCompose_ = true;
}

void TGIFFrameComposer::PaintFrame(int index, uint8_t frameDisposal, uint8_t previousDisposal,
                                   TFrameColours* colours) {
    if (ComposeBuffer)
        PaintWithDisposal(index, frameDisposal, previousDisposal, colours);
    else
        PaintPlain(index, colours);
}

void TGIFFrameComposer::PaintPlain(int index, TFrameColours* colours) {
    ShowFrame(*Image.Frames->Item(index), *TargetCanvas, TargetRect, (PaintOptions & PaintTransparent) != 0,
              (PaintOptions & PaintTile) != 0, colours);
}

void TGIFFrameComposer::PaintWithDisposal(int index, uint8_t frameDisposal, uint8_t previousDisposal,
                                          TFrameColours* colours) {
    TGIFSubImage& frame = *Image.Frames->Item(index);
    const bool transparent = (PaintOptions & PaintTransparent) != 0, tiled = (PaintOptions & PaintTile) != 0;
    // A pass begins to show something at its first frame with pixels; frames before it are
    // skipped.
    const bool clearFirst = (PaintOptions & PaintClearEachPass) && index == firstShown_;
    const TRect whole {0, 0, ComposeBuffer->Width(), ComposeBuffer->Height()};
    // While the target shows exactly what ComposeBuffer would hold, a frame that is simply laid
    // on top (disposal 0 or 1) is drawn on the target itself: the pixels are those of drawing it on
    // ComposeBuffer and copying that over, without the copy of the whole area. The picture's
    // own bitmap is the target then, so nothing else draws on it. ComposeBuffer is brought up to
    // date from the target before a frame that needs it.
    const bool simple = frameDisposal == DisposeUnspecified || frameDisposal == DoNotDispose;
    if (simple && targetIsCompose_) {
        if (clearFirst) RestoreFrameArea(frame, *TargetCanvas, TargetRect.Left, TargetRect.Top);
        ShowFrame(frame, *TargetCanvas, TargetRect, transparent, tiled, colours);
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
    switch (frameDisposal) {
        case DisposeUnspecified:
        case DoNotDispose:
        case RestoreBackground:
            canvas = &ComposeBuffer->Canvas();
            copy = true;
            break;
        case RestorePrevious:
            if (previousDisposal == DisposeUnspecified || previousDisposal == DoNotDispose) {
                canvas = TargetCanvas;
                area = TargetRect;
            } else if (previousDisposal == RestoreBackground || previousDisposal == RestorePrevious) {
                canvas = &ScratchBuffer->Canvas();
                copy = true;
                fromScratch = true;
            }
            break;
        default:  // 4 to 7: nothing is drawn
            break;
    }
    // Palettes do not change pixels on this platform's true-colour surfaces: nothing to select.
    if (clearFirst) RestoreFrameArea(frame, ComposeBuffer->Canvas(), 0, 0);
    if (fromScratch) ScratchBuffer->Canvas().CopyRect(whole, ComposeBuffer->Canvas(), whole);
    if (canvas) ShowFrame(frame, *canvas, area, transparent, tiled, colours);
    if (copy) {
        TargetCanvas->CopyMode = cmSrcCopy;
        TargetCanvas->CopyRect(TargetRect, *canvas, whole);
    }
    if (frameDisposal == RestoreBackground) RestoreFrameArea(frame, ComposeBuffer->Canvas(), 0, 0);
    // After a plain copy the target shows ComposeBuffer again.
    targetIsCompose_ = simple && !(PaintOptions & PaintDirect);
}

void TGIFFrameComposer::RestoreFrameArea(TGIFSubImage& frame, TCanvas& canvas, int dx, int dy) {
    const int width = ComposeBuffer->Width(), height = ComposeBuffer->Height();
    std::vector<TRect> areas;
    if (!(PaintOptions & PaintTile)) {
        areas.push_back(MapFrameRect(frame, {0, 0, width, height}));
    } else {
        const int pw = Image.PictureWidth(), ph = Image.PictureHeight();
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

}  // namespace tbx
