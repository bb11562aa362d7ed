// The fingerprint: the frame composer plays one pass onto a canvas that starts without any
// colour, and the hash takes in, after each frame with pixels, the part of the canvas that
// changed (its bounding box and pixels) and the frame's delay. The canvas sequence is the same
// exactly when these differences are, so only the changed areas need hashing.

#include "gif/display/GIFFingerprint.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gif/GIFLimits.h"
#include "gif/display/GIFComposer.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFPlayback.h"
#include "platform/Bitmap.h"
#include "platform/Hash.h"

namespace tbx {

namespace {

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

template <typename THash>
void Compose(TGIFImage& image, const TFingerprintOptions& options, THash& hash) {
    const int width = image.PictureWidth(), height = image.PictureHeight();
    const int count = image.Frames->Count();
    const TAnimationFacts facts = AnimationFacts(image);
    for (const int32_t v : {int32_t(width), int32_t(height), int32_t(count), int32_t(facts.Passes)}) hash.UpdateValue(v);

    std::unique_ptr<TBitmap> canvas;
    std::unique_ptr<TGIFFrameComposer> composer;
    std::vector<uint32_t> before;
    if (width > 0 && height > 0 && facts.ShownFrames > 0) {
        CheckScreenSize(width, height);
        canvas = std::make_unique<TBitmap>(width, height, TPixelFormat::pf32bit);
        // No colour at all: every colour drawn is opaque, so a transparent pixel never equals a
        // drawn one, whatever background it would show.
        for (int y = 0; y < height; ++y) std::memset(canvas->Row32(y), 0, size_t(width) * 4);
        before.assign(size_t(width) * size_t(height), 0);
        const auto paint = static_cast<uint16_t>(((DefaultPaintOptions | PaintAnimate | PaintTransparent) &
                                                  ~(PaintThreaded | PaintRepeat | PaintTile)));
        composer = std::make_unique<TGIFFrameComposer>(image, canvas->Canvas(), canvas->Canvas().ClipRect(), paint,
                                                       ResolveBackground(image, clNone));
    }
    uint8_t lastDisposal = DoNotDispose;
    TRect lastRect {0, 0, 0, 0};
    bool first = true;
    for (int i = 0; i < count; ++i) {
        TGIFSubImage& frame = *image.Frames->Item(i);
        const uint8_t shown = frame.IsEmpty() ? 0 : 1;
        hash.UpdateValue(shown);
        if (!shown || !composer) continue;
        const uint8_t disposal = FrameDisposalOf(frame);
        composer->PaintFrame(i, disposal, lastDisposal);
        lastDisposal = disposal;
        // Drawn once: its bitmap and mask are not kept (memory stays that of one frame's).
        frame.DropFrameBitmap();
        frame.DropMask();
        hash.UpdateValue(int32_t(FrameDelayUnits(frame)));

        // A frame changes its own area and, disposing of the one before, that one's; the first
        // may clear the whole pass.
        const TRect rect = ClippedFrameRect(frame, width, height);
        const TRect area = options.WholeCanvas || first ? TRect {0, 0, width, height} : Union(rect, lastRect);
        first = false;
        lastRect = rect;
        int left = area.Right, right = area.Left, top = area.Bottom, bottom = area.Top;
        for (int y = area.Top; y < area.Bottom; ++y) {
            const uint32_t* now = canvas->Row32(y);
            const uint32_t* old = before.data() + size_t(y) * size_t(width);
            int x0 = area.Left;
            while (x0 < area.Right && now[x0] == old[x0]) ++x0;
            if (x0 == area.Right) continue;
            int x1 = area.Right - 1;
            while (now[x1] == old[x1]) --x1;
            left = std::min(left, x0);
            right = std::max(right, x1 + 1);
            top = std::min(top, y);
            bottom = y + 1;
        }
        if (left >= right) {
            hash.UpdateValue(int32_t(-1));
            continue;
        }
        for (const int32_t v : {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)}) hash.UpdateValue(v);
        // Outside the box nothing changed, so the box alone brings the copy up to date.
        for (int y = top; y < bottom; ++y) {
            hash.Update(canvas->Row32(y) + left, size_t(right - left) * 4);
            std::memcpy(before.data() + size_t(y) * size_t(width) + left, canvas->Row32(y) + left, size_t(right - left) * 4);
        }
    }
}

}  // namespace

TPictureFingerprint PictureFingerprint(TGIFImage& image, const TFingerprintOptions& options) {
    TPictureFingerprint result;
    result.Strong = options.Strong;
    if (options.Strong) {
        TBlake2b hash(32);
        Compose(image, options, hash);
        const auto digest = hash.Final();
        std::copy_n(digest.begin(), result.Hash.size(), result.Hash.begin());
    } else {
        TQuickHash128 hash;
        Compose(image, options, hash);
        const auto digest = hash.Final();
        std::copy(digest.begin(), digest.end(), result.Hash.begin());
    }
    return result;
}

std::optional<TPictureFingerprint> FileFingerprint(const std::string& path, bool strong) {
    try {
        TGIFImage image;
        image.LoadFromPath(path);
        TFingerprintOptions options;
        options.Strong = strong;
        return PictureFingerprint(image, options);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tbx
