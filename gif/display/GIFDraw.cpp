// Drawing a GIF picture: the drawing entry, placement and scaling of a frame, tiling, and the
// masked copy behind transparent frames.

#include <algorithm>
#include <cstring>
#include <vector>

#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFStepper.h"

namespace tbx {

namespace {

TRect Intersect(const TRect& a, const TRect& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// Presents the picture's bitmap into rect: stretched, or tiled at the picture's own size.
void PresentPictureBitmap(TGIFImage& image, TCanvas& canvas, const TRect& rect, const TBitmap& bitmap) {
    if (!(image.PaintOptions & PaintTile)) {
        canvas.StretchDraw(rect, bitmap);
        return;
    }
    const int pw = image.PictureWidth(), ph = image.PictureHeight();
    if (pw <= 0 || ph <= 0) return;  // nothing to repeat
    for (int x = rect.Left; x < rect.Right; x += pw)
        for (int y = rect.Top; y < rect.Bottom; y += ph) canvas.StretchDraw({x, y, x + pw, y + ph}, bitmap);
}

// Indexed pixels from..to (multiples of 8) through whole mask bytes; returns where it stopped.
int MaskedRun8(uint32_t* __restrict d, const uint8_t* __restrict s, const uint8_t* __restrict mask,
               const uint32_t* __restrict lut, int from, int to) {
    int i = from;
    for (; i + 8 <= to; i += 8) {
        const unsigned bits = mask[i >> 3];
        if (bits == 0) {
            for (int k = 0; k < 8; ++k) d[i + k] = lut[s[i + k]];
        } else if (bits != 0xFF) {
            for (int k = 0; k < 8; ++k)
                if (!(bits & (0x80u >> k))) d[i + k] = lut[s[i + k]];
        }
    }
    return i;
}

// The same for 32-bit pixels.
int MaskedRun32(uint32_t* __restrict d, const uint32_t* __restrict s, const uint8_t* __restrict mask, int from, int to) {
    int i = from;
    for (; i + 8 <= to; i += 8) {
        const unsigned bits = mask[i >> 3];
        if (bits == 0) {
            std::memcpy(d + i, s + i, 8 * sizeof(uint32_t));
        } else if (bits != 0xFF) {
            for (int k = 0; k < 8; ++k)
                if (!(bits & (0x80u >> k))) d[i + k] = s[i + k];
        }
    }
    return i;
}

}  // namespace

bool TFrameColours::Prepare(TGIFSubImage& frame) {
    frame_ = nullptr;
    uint32_t lut[256];
    TGIFSubImage::PixelBuffer pixels;
    int width = 0, height = 0;
    {
        // The bitmap stays in place while the lock is held (only the main thread drops, under it);
        // its colours and the frame's pixels, which a bitmap that is not dithered holds as they
        // are, are taken under it and coloured without it.
        std::lock_guard<std::recursive_mutex> guard(frame.RenderMutex());
        const TBitmap* bitmap = frame.Bitmaps.FrameBitmap.get();
        if (!bitmap || frame.Bitmaps.FrameBitmapDithered || bitmap->PixelFormat() != TPixelFormat::pf8bit ||
            !bitmap->ColorLookup())
            return false;
        width = bitmap->Width();
        height = bitmap->Height();
        if (uint64_t(width) * uint64_t(height) > kMaxPixels || uint64_t(width) * uint64_t(height) > frame.PixelDataSize ||
            width != frame.FrameWidth() || !frame.PixelData)
            return false;
        std::memcpy(lut, bitmap->ColorLookup(), sizeof lut);
        pixels = frame.PixelData;
        madeFrom_ = bitmap;
        drops_ = frame.Bitmaps.BitmapDrops();
    }
    try {
        if (!pixels_ || pixels_->Width() != width || pixels_->Height() != height) {
            pixels_.reset();
            pixels_ = std::make_unique<TBitmap>(width, height, TPixelFormat::pf32bit);
        }
    } catch (const std::exception&) {
        pixels_.reset();  // drawn by lookup instead
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = pixels.get() + size_t(y) * size_t(width);
        uint32_t* d = pixels_->Row32(y);
        for (int x = 0; x < width; ++x) d[x] = lut[s[x]];
    }
    frame_ = &frame;
    return true;
}

const TBitmap* TFrameColours::For(TGIFSubImage& frame, const TBitmap* bitmap) const {
    if (frame_ != &frame || !bitmap || bitmap != madeFrom_) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(frame.RenderMutex());
    if (frame.Bitmaps.FrameBitmap.get() != bitmap || frame.Bitmaps.BitmapDrops() != drops_) return nullptr;
    return pixels_.get();
}

bool TFrameColours::SwapInto(TCanvas& canvas, const TRect& rect) {
    TBitmap& target = canvas.Bitmap();
    if (!pixels_ || &target != Target || canvas.Origin().X != 0 || canvas.Origin().Y != 0 ||
        !(rect == TRect {0, 0, target.Width(), target.Height()}) || !target.SwapPixels(*pixels_))
        return false;
    frame_ = nullptr;
    canvas.Changed();
    return true;
}

int FirstFrameWithPixels(const TGIFImage& image) {
    for (int i = 0; i < image.Frames->Count(); ++i)
        if (!image.Frames->Item(i)->IsEmpty()) return i;
    return 0;
}

TRect MapFrameRect(const TGIFSubImage& frame, const TRect& rect) {
    const int w = rect.Width(), h = rect.Height();
    const int pw = frame.OwnerImage ? frame.OwnerImage->PictureWidth() : 0;
    const int ph = frame.OwnerImage ? frame.OwnerImage->PictureHeight() : 0;
    // The far edges are scaled from the frame's far edge, not as the near edge plus a scaled size.
    return {rect.Left + MulDiv(frame.FrameLeft(), w, pw), rect.Top + MulDiv(frame.FrameTop(), h, ph),
            rect.Left + MulDiv(frame.FrameLeft() + frame.FrameWidth(), w, pw),
            rect.Top + MulDiv(frame.FrameTop() + frame.FrameHeight(), h, ph)};
}

void ShowFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool transparent, bool tiled,
               TFrameColours* colours) {
    if (tiled)
        BlitFrame(frame, canvas, rect, transparent, true, colours);
    else
        BlitFrame(frame, canvas, MapFrameRect(frame, rect), transparent, false, colours);
}

bool MaskedStretchCopy(TCanvas& destination, int dx, int dy, int dw, int dh, const TBitmap& source, int sx, int sy,
                       int sw, int sh, const TBitmap& mask, int mx, int my) {
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return true;
    const TRect clip = Intersect({dx, dy, dx + dw, dy + dh}, destination.ClipRect());
    if (clip.IsEmpty()) return true;
    std::vector<int> xmap, ymap;
    StretchMap(xmap, dw, sw);
    StretchMap(ymap, dh, sh);
    const bool indexed = source.PixelFormat() == TPixelFormat::pf8bit;
    const uint32_t* lut = source.ColorLookup();
    const TPoint origin = destination.Origin();
    TBitmap& target = destination.Bitmap();
    const int x0 = clip.Left - dx, x1 = clip.Right - dx;
    // Offsets into the source whose pixels exist in both the source and the mask.
    const int sourceLimit = std::min(source.Width() - sx, mask.Width() - mx);
    for (int y = clip.Top; y < clip.Bottom; ++y) {
        const int j = ymap[static_cast<size_t>(y - dy)];
        if (sy + j >= source.Height() || my + j >= mask.Height()) continue;
        uint32_t* d = target.Row32(y - origin.Y) + (dx - origin.X);
        const uint8_t* maskRow = mask.Row(my + j);
        const uint8_t* s8 = source.Row(sy + j) + (indexed ? sx : 0);
        const uint32_t* s32 = indexed ? nullptr : source.Row32(sy + j) + sx;
        auto copyPixel = [&](int i, int k) {
            if (k >= sourceLimit) return;
            const int m = mx + k;
            if ((maskRow[m >> 3] >> (7 - (m & 7))) & 1) return;  // transparent: keep
            d[i] = indexed ? lut[s8[k]] : s32[k];
        };
        if (sw != dw || mx % 8 != 0) {
            for (int i = x0; i < x1; ++i) copyPixel(i, xmap[static_cast<size_t>(i)]);
            continue;
        }
        // 1:1 across: the mask goes byte by byte where whole bytes lie inside the run.
        int i = x0;
        while (i < x1 && (i % 8) != 0) copyPixel(i, i), ++i;
        const int whole = std::min(x1, sourceLimit) & ~7;
        if (indexed)
            i = MaskedRun8(d, s8, maskRow + (mx >> 3), lut, i, whole);
        else
            i = MaskedRun32(d, s32, maskRow + (mx >> 3), i, whole);
        for (; i + 8 <= whole; i += 8) {
            const uint8_t bits = maskRow[(mx + i) >> 3];
            if (bits == 0xFF) continue;
            for (int k = 0; k < 8; ++k) copyPixel(i + k, i + k);
        }
        for (; i < x1; ++i) copyPixel(i, i);
    }
    return true;
}

void BlitFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool transparent, bool tiled,
               TFrameColours* colours) {
    TGIFImage* image = frame.OwnerImage;
    const int pw = image ? image->PictureWidth() : 0, ph = image ? image->PictureHeight() : 0;
    // Tiles step by the picture's size; a picture without one has nothing to repeat.
    if (tiled && (pw <= 0 || ph <= 0)) return;
    // What the slots hold is taken under the render lock (not held while anything is built);
    // only this thread drops it.
    const bool masked = transparent && frame.HasTransparency && frame.MaskAvailable();
    const TBitmap* bitmap = frame.EnsureFrameBitmap();
    TBitmap* mask = nullptr;
    if (masked) {
        std::lock_guard<std::recursive_mutex> guard(frame.RenderMutex());
        mask = frame.Bitmaps.MaskHandle.get();
    }
    if (!bitmap) return;  // a frame without pixels draws nothing
    // The same colours, looked up ahead: the copies below read them instead of the indices.
    const TBitmap* coloured = colours ? colours->For(frame, bitmap) : nullptr;
    if (coloured) bitmap = coloured;
    const int fw = frame.FrameWidth(), fh = frame.FrameHeight();
    if (mask) {
        if (!tiled) {
            MaskedStretchCopy(canvas, rect.Left, rect.Top, rect.Width(), rect.Height(), *bitmap, 0, 0, fw, fh, *mask, 0, 0);
        } else {
            for (int left = rect.Left + frame.FrameLeft(); left < rect.Right; left += pw)
                for (int top = rect.Top + frame.FrameTop(); top < rect.Bottom; top += ph)
                    MaskedStretchCopy(canvas, left, top, fw, fh, *bitmap, 0, 0, fw, fh, *mask, 0, 0);
        }
        // The masked copy writes the pixels behind the canvas's back.
        canvas.Changed();
        return;
    }
    if (!tiled) {
        // An opaque frame over the whole picture bitmap: its colours become the bitmap's pixels.
        if (coloured && colours->SwapInto(canvas, rect)) return;
        canvas.StretchDraw(rect, *bitmap);
        return;
    }
    for (int left = rect.Left + frame.FrameLeft(); left < rect.Right; left += pw)
        for (int top = rect.Top + frame.FrameTop(); top < rect.Bottom; top += ph)
            canvas.StretchDraw({left, top, left + fw, top + fh}, *bitmap);
}

void DrawOn(TGIFImage& image, TCanvas& canvas, const TRect& rect) {
    if (image.Frames->Count() == 0) return;
    TGIFPresentation& presentation = Presentation(image);
    if (presentation.DrawInProgress) return;
    // A painter that is not threaded pumps messages, which may destroy the picture: nothing of it
    // is touched after that, and its painter list lives as long as this call holds its lock.
    const std::shared_ptr<const bool> alive = image.LifeToken();
    const std::shared_ptr<TThreadList<TGIFPainter>> painters = presentation.ActivePainters;
    presentation.DrawInProgress = true;
    struct Done {
        TGIFPresentation& presentation;
        const std::shared_ptr<const bool>& alive;
        ~Done() {
            if (*alive) presentation.DrawInProgress = false;
        }
    } done {presentation, alive};

    const uint16_t options = image.PaintOptions;
    const bool transparent = (options & PaintTransparent) != 0;
    const bool tiled = (options & PaintTile) != 0;
    const bool direct = (options & PaintDirect) != 0;
    const int count = image.Frames->Count();
    if (count == 1 || !(options & PaintAnimate)) {
        const int fixed = presentation.FixedFrameIndex;
        TGIFSubImage* frame = image.Frames->Item(fixed >= 0 && fixed < count ? fixed : FirstFrameWithPixels(image));
        ShowFrame(*frame, canvas, rect, transparent, tiled);
        return;
    }
    if (!direct && presentation.PictureBitmap) {
        // A running or finished animation: its latest state, and no new painter.
        PresentPictureBitmap(image, canvas, rect, *presentation.PictureBitmap);
        return;
    }

    auto locked = painters->LockList();
    TGIFPainter* current = presentation.CurrentPainter;
    if (current && current->TargetCanvas == &canvas && current->TargetRect == rect) return;
    presentation.HaltCurrentPainter();
    try {
        TCanvas* target = &canvas;
        TRect targetRect = rect;
        std::shared_ptr<TGIFFrameStepper> stepper;
        if (!direct) {
            // The animation starts on a copy of what the destination shows under the rectangle.
            TBitmap* bitmap = presentation.CreatePictureBitmap();
            targetRect = {0, 0, image.PictureWidth(), image.PictureHeight()};
            bitmap->Canvas().CopyRect(targetRect, canvas, rect);
            target = &bitmap->Canvas();
            // What is composed there stays with the bitmap for stepping, after the painter too.
            presentation.Stepper = std::make_shared<TGIFFrameStepper>(image, *target, targetRect, options,
                                                                      ResolveBackground(image, presentation.PaintBackground));
            stepper = presentation.Stepper;
        }
        CreatePainter(image, &presentation.CurrentPainter, *target, options, targetRect, std::move(stepper));
        if (!*alive || !presentation.CurrentPainter) return;
        presentation.CurrentPainter->StartPainter();
    } catch (...) {
        // Nothing of a start that failed stays: a painter that never ran, and the bitmap made for
        // it, which would otherwise be presented from now on.
        if (*alive) {
            if (TGIFPainter* unstarted = presentation.CurrentPainter; unstarted && unstarted->Suspended()) {
                unstarted->DetachPainter();
                delete unstarted;
            }
            presentation.DropPictureBitmap();
        }
        throw;
    }
    if (direct) return;
    // The painter's first paint step comes to the main thread; run it here.
    for (TGIFPainter* p = presentation.CurrentPainter; p && !p->Terminated() && !p->HasPainted; p = presentation.CurrentPainter)
        if (!CheckSynchronize()) SleepMs(0);
    TBitmap* bitmap = presentation.EnsurePictureBitmap();
    if (bitmap) PresentPictureBitmap(image, canvas, rect, *bitmap);
}

}  // namespace tbx
