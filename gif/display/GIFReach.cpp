#include "gif/display/GIFReach.h"

#include <algorithm>

#include "gif/GIFFormat.h"
#include "platform/Streams.h"

namespace tbx {

// A frame's rectangle on the logical screen, clipped to it.
TRect ClippedFrameRect(const TGIFSubImage& frame, int width, int height) {
    return {std::clamp(frame.FrameLeft(), 0, width), std::clamp(frame.FrameTop(), 0, height),
            std::clamp(frame.FrameLeft() + frame.FrameWidth(), 0, width),
            std::clamp(frame.FrameTop() + frame.FrameHeight(), 0, height)};
}

TRect Union(const TRect& a, const TRect& b) {
    if (a.Right <= a.Left || a.Bottom <= a.Top) return b;
    if (b.Right <= b.Left || b.Bottom <= b.Top) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

// Where frames with pixels can change the canvas: the union of their rectangles on the screen.
// Nothing the composer does reaches beyond it (frames draw in their rectangles, disposal restores
// them to the canvas's start), so outside it the canvas shows no colour from start to end.
TRect ReachOfFrames(TGIFImage& image, int width, int height) {
    TRect reach {0, 0, 0, 0};
    for (int i = 0; i < image.Frames->Count(); ++i) {
        const TGIFSubImage& frame = *image.Frames->Item(i);
        if (!frame.IsEmpty()) reach = Union(reach, ClippedFrameRect(frame, width, height));
    }
    return reach;
}

// The picture as it shows within area of its screen, moved to the origin: a screen of the area's
// size, the frames moved by as much and sharing their pixels with image's.
std::unique_ptr<TGIFImage> CroppedPicture(TGIFImage& image, const TRect& area) {
    auto cropped = std::make_unique<TGIFImage>();
    cropped->Header->CopyFrom(image.Header.get());
    cropped->PaintOptions = image.PaintOptions;
    for (int i = 0; i < image.Frames->Count(); ++i) {
        auto frame = std::make_unique<TGIFSubImage>(cropped.get());
        TGIFSubImage& source = *image.Frames->Item(i);
        frame->CopyFrom(&source);
        if (source.IsEmpty()) {
            // A copy of a frame without pixels is empty; its graphic control still tells the
            // composer which buffers the picture needs.
            TMemoryStream extensions;
            source.Extensions->SaveToStream(extensions);
            extensions.SetPosition(0);
            frame->Extensions->LoadFromStream(extensions, frame.get());
        } else {
            // Set in the descriptor: the setters would fit the screen to the frame.
            PutLE16(&frame->Descriptor[1], static_cast<uint16_t>(std::max(source.FrameLeft() - area.Left, 0)));
            PutLE16(&frame->Descriptor[3], static_cast<uint16_t>(std::max(source.FrameTop() - area.Top, 0)));
        }
        cropped->Frames->Add(frame.release());
    }
    cropped->Header->SetLogicalScreenWidth(static_cast<uint16_t>(area.Width()));
    cropped->Header->SetLogicalScreenHeight(static_cast<uint16_t>(area.Height()));
    return cropped;
}

}  // namespace tbx
