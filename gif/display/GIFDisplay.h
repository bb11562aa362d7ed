#pragma once
// Drawing and copying GIF pictures: the picture's drawing entry, how one frame is placed, scaled,
// tiled and masked onto a canvas, and copying pictures. The model's DrawOn, CopyFrom and CopyTo
// reach these through the engine's entry point table; InstallGIFDisplay() adds them to it at
// start-up, before GifEngineStartup. What the layer keeps for a picture on show (its bitmap and its
// painters) is the picture's presentation (gif/display/GIFPresentation.h).
//
// The operations of the model's classes that live in this layer are free functions taking the
// picture or frame as their first argument.

#include <cstdint>
#include <memory>

#include "gif/GIFImage.h"
#include "gif/display/GIFPresentation.h"

namespace tbx {

void InstallGIFDisplay();

// ---- drawing (DrawOn of TGIFImage) ----

void DrawOn(TGIFImage& image, TCanvas& canvas, const TRect& rect);

// ---- one frame ----

// The first frame that has pixels (frame 0 when none has): what a still picture shows and where a
// pass begins to show something. A frame without pixels is skipped wherever frames are shown.
int FirstFrameWithPixels(const TGIFImage& image);

// A frame's pixels in the colours of its bitmap, made ahead (a painter makes them on its own
// thread before its wait), so that drawing the frame copies them instead of looking every index
// up on the main thread. They stand in for the bitmap only while it is the very one they were
// made from and nothing of the picture's bitmaps or palettes was dropped since.
class TFrameColours {
public:
    // Colours the frame's pixels as its bitmap, already built, shows them. False, and nothing to
    // stand in, when the frame has no bitmap yet, one that is dithered, or is too large to keep a
    // second time in 32 bits; also when memory for them runs out (the lookup is done as before).
    bool Prepare(TGIFSubImage& frame);
    // What to draw the frame with in place of bitmap, its current bitmap: the colours made for
    // it, or none when they are missing or stale.
    const TBitmap* For(TGIFSubImage& frame, const TBitmap* bitmap) const;
    // Draws the colours over the whole of canvas by exchanging pixels with its bitmap, when that
    // is Target, rect is its whole area and the colours are its size; they are then used up
    // (they hold what the canvas showed). False, and nothing done, otherwise.
    bool SwapInto(TCanvas& canvas, const TRect& rect);

    // A bitmap nobody else holds the pixels of (a painter's picture bitmap), which a frame
    // covering it whole and opaque may take the colours' pixels over from: none, or set for the
    // one paint step.
    TBitmap* Target = nullptr;

    // Frames larger than this are looked up when drawn (32 MiB of colours).
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 23;

private:
    const TGIFSubImage* frame_ = nullptr;
    const TBitmap* madeFrom_ = nullptr;
    uint64_t drops_ = 0;
    std::unique_ptr<TBitmap> pixels_;
};

// Where the frame lands when the whole logical screen is scaled into rect.
TRect MapFrameRect(const TGIFSubImage& frame, const TRect& rect);
// Draws the frame where it belongs within rect, the area of the whole picture; with the colours
// made ahead for it when they are given and still valid.
void ShowFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool transparent, bool tiled,
               TFrameColours* colours = nullptr);
// Copies the frame's bitmap into rect (or, tiled, into every tile of the picture's size within
// rect), through its mask when transparent.
void BlitFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool transparent, bool tiled,
               TFrameColours* colours = nullptr);

// Inside the destination rectangle (dx, dy, dw, dh) of destination, every pixel whose mask pixel
// is 1 keeps its colour and every other pixel takes the source's; the source area (sx, sy, sw, sh)
// and the mask (from mx, my) are stretched to the destination size with the canvas's mapping.
// source is 8-bit or 32-bit, mask 1-bit. Always true.
bool MaskedStretchCopy(TCanvas& destination, int dx, int dy, int dw, int dh, const TBitmap& source, int sx, int sy,
                       int sw, int sh, const TBitmap& mask, int mx, int my);

// ---- copying (CopyFrom and CopyTo of TGIFImage) ----

void CopyPictureFrom(TGIFImage& image, TPersistent* source);
void CopyPictureTo(TGIFImage& image, TPersistent* target);

}  // namespace tbx
