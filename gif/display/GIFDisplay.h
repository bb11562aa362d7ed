#pragma once
// Drawing and copying GIF pictures: the picture's drawing entry, how one frame is placed, scaled,
// tiled and masked onto a canvas, and copying pictures. The model's DrawOn, CopyFrom and CopyTo
// reach these through the engine's entry point table; InstallGIFDisplay() adds them to it at
// start-up, before GifEngineStartup. What the layer keeps for a picture on show (its bitmap and its
// painters) is the picture's presentation (gif/display/GIFPresentation.h).
//
// The operations of the model's classes that live in this layer are free functions taking the
// picture or frame as their first argument.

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

// Where the frame lands when the whole logical screen is scaled into rect.
TRect MapFrameRect(const TGIFSubImage& frame, const TRect& rect);
// Draws the frame where it belongs within rect, the area of the whole picture.
void ShowFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool transparent, bool tiled);
// Copies the frame's bitmap into rect (or, tiled, into every tile of the picture's size within
// rect), through its mask when transparent.
void BlitFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool transparent, bool tiled);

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
