#pragma once
// What the frames of a picture reach on its logical screen, and the picture cut to that: whatever
// only looks at what a pass composes (the fingerprint, the signature) composes no more than that.

#include <memory>

#include "gif/GIFImage.h"
#include "platform/Canvas.h"

namespace tbx {

// A frame's rectangle on the logical screen, clipped to it.
TRect ClippedFrameRect(const TGIFSubImage& frame, int width, int height);

// The smallest rectangle holding both (an empty one holds nothing).
TRect Union(const TRect& a, const TRect& b);

// Where frames with pixels can change the canvas: the union of their rectangles on the screen.
// Nothing the composer does reaches beyond it (frames draw in their rectangles, disposal restores
// them to the canvas's start), so outside it the canvas shows no colour from start to end.
TRect ReachOfFrames(TGIFImage& image, int width, int height);

// The picture as it shows within area of its screen, moved to the origin: a screen of the area's
// size, the frames moved by as much and sharing their pixels with image's.
std::unique_ptr<TGIFImage> CroppedPicture(TGIFImage& image, const TRect& area);

}  // namespace tbx
