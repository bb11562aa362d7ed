// Composing an animation frame by frame: the buffers, the disposal table and the background.

#include "gif/display/GIFComposer.h"

#include <algorithm>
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
    reach_ = ReachOf(image, width, height, (PaintOptions & PaintTile) != 0);
    const TRect whole = ReachWhole();
    if (snapshot) {
        BackgroundSnapshot = std::make_unique<TBitmap>(whole.Right, whole.Bottom, TPixelFormat::pf32bit);
        BackgroundSnapshot->Canvas().CopyMode = cmSrcCopy;
        BackgroundSnapshot->Canvas().CopyRect(whole, target, ReachOnTarget());
    }
    if (compose) {
        ComposeBuffer = std::make_unique<TBitmap>(whole.Right, whole.Bottom, TPixelFormat::pf32bit);
        TCanvas& c = ComposeBuffer->Canvas();
        c.CopyMode = cmSrcCopy;
        c.Brush = {ResolvedBackground, TBrushStyle::bsSolid};
        c.CopyRect(whole, target, ReachOnTarget());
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

TRect TGIFFrameComposer::ReachOf(const TGIFImage& image, int width, int height, bool tiled) {
    const TRect whole {0, 0, width, height};
    if (tiled) return whole;
    TRect reach {width, height, 0, 0};
    for (int i = 0; i < image.Frames->Count(); ++i) {
        const TRect r = MapFrameRect(*image.Frames->Item(i), whole);
        if (r.Width() <= 0 || r.Height() <= 0) continue;
        reach = {std::min(reach.Left, r.Left), std::min(reach.Top, r.Top), std::max(reach.Right, r.Right),
                 std::max(reach.Bottom, r.Bottom)};
    }
    reach = {std::max(reach.Left, 0), std::max(reach.Top, 0), std::min(reach.Right, width), std::min(reach.Bottom, height)};
    // Nothing to reach: a buffer of one pixel at most stands for it.
    if (reach.Width() <= 0 || reach.Height() <= 0) return {0, 0, std::min(width, 1), std::min(height, 1)};
    return reach;
}

TRect TGIFFrameComposer::ReachOnTarget() const {
    return {TargetRect.Left + reach_.Left, TargetRect.Top + reach_.Top, TargetRect.Left + reach_.Right,
            TargetRect.Top + reach_.Bottom};
}

TRect TGIFFrameComposer::ReachWhole() const { return {0, 0, reach_.Width(), reach_.Height()}; }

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
    const size_t one = size_t(reach_.Width()) * size_t(reach_.Height()) * 4;
    return ComposeBuffer && (disposes_ || (PaintOptions & PaintDirect)) ? 2 * one : one;
}

void TGIFFrameComposer::SaveState(TComposedState& state) {
    state.Shown = CopyOf(*TargetCanvas, ReachOnTarget());
    // While the target shows ComposeBuffer, the buffer's own pixels are stale and not needed.
    state.Compose = ComposeBuffer && !targetIsCompose_ ? CopyOf(ComposeBuffer->Canvas(), {0, 0, ComposeBuffer->Width(), ComposeBuffer->Height()})
                                                       : nullptr;
}

void TGIFFrameComposer::RestoreState(const TComposedState& state) {
    const TRect whole = ReachWhole();
    TargetCanvas->CopyMode = cmSrcCopy;
    TargetCanvas->CopyRect(ReachOnTarget(), state.Shown->Canvas(), whole);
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
    if (!BackgroundSnapshot && !start_) start_ = CopyOf(*TargetCanvas, ReachOnTarget());
}

void TGIFFrameComposer::RestoreStart() {
    TBitmap* start = BackgroundSnapshot ? BackgroundSnapshot.get() : start_.get();
    if (!start) return;
    const TRect whole = ReachWhole();
    TargetCanvas->CopyMode = cmSrcCopy;
    TargetCanvas->CopyRect(ReachOnTarget(), start->Canvas(), whole);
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
    const TRect whole = ReachWhole();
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
        ComposeBuffer->Canvas().CopyRect(whole, *TargetCanvas, ReachOnTarget());
        targetIsCompose_ = false;
    }
    // Where the frame is drawn, and whether the result is copied to the target. The compose
    // buffer covers what frames reach: the picture's rectangle lies at -reach_ on it.
    TCanvas* canvas = nullptr;
    TRect area {-reach_.Left, -reach_.Top, TargetRect.Width() - reach_.Left, TargetRect.Height() - reach_.Top};
    bool copy = false, fromCompose = false;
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
                // The target shows the previous frame, which ComposeBuffer has disposed of: the
                // target takes the buffer, and the frame goes on top there, the buffer untouched.
                canvas = TargetCanvas;
                area = TargetRect;
                fromCompose = true;
            }
            break;
        default:  // 4 to 7: nothing is drawn
            break;
    }
    // Palettes do not change pixels on this platform's true-colour surfaces: nothing to select.
    if (clearFirst) RestoreFrameArea(frame, ComposeBuffer->Canvas(), -reach_.Left, -reach_.Top);
    if (fromCompose) {
        TargetCanvas->CopyMode = cmSrcCopy;
        TargetCanvas->CopyRect(ReachOnTarget(), ComposeBuffer->Canvas(), whole);
    }
    if (canvas) ShowFrame(frame, *canvas, area, transparent, tiled, colours);
    if (copy) {
        TargetCanvas->CopyMode = cmSrcCopy;
        TargetCanvas->CopyRect(ReachOnTarget(), *canvas, whole);
    }
    if (frameDisposal == RestoreBackground) RestoreFrameArea(frame, ComposeBuffer->Canvas(), -reach_.Left, -reach_.Top);
    // After a plain copy the target shows ComposeBuffer again.
    targetIsCompose_ = simple && !(PaintOptions & PaintDirect);
}

void TGIFFrameComposer::RestoreFrameArea(TGIFSubImage& frame, TCanvas& canvas, int dx, int dy) {
    const int width = TargetRect.Width(), height = TargetRect.Height();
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
            const TRect from {r.Left - reach_.Left, r.Top - reach_.Top, r.Right - reach_.Left, r.Bottom - reach_.Top};
            canvas.CopyRect(at, BackgroundSnapshot->Canvas(), from);
        } else {
            const TBrush brush = canvas.Brush;
            canvas.Brush = {ResolvedBackground, TBrushStyle::bsSolid};
            canvas.FillRect(at);
            canvas.Brush = brush;
        }
    }
}

}  // namespace tbx
