// The fingerprint: the frame composer plays one pass onto a canvas that starts without any
// colour, and the hash takes in, after each frame with pixels, the frame's delay and the part of
// the canvas that changed (each changed row's span and pixels). The canvas sequence is the same
// exactly when these differences are, so only the changed areas need hashing, and the canvas
// need only cover what the frames reach.

#include "gif/display/GIFFingerprint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gif/GIFLimits.h"
#include "gif/display/GIFComposer.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFPlayback.h"
#include "gif/display/GIFReach.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Hash.h"

namespace tbx {

namespace {

template <typename THash>
void Compose(TGIFImage& image, const TFingerprintOptions& options, THash& hash) {
    const int width = image.PictureWidth(), height = image.PictureHeight();
    const int count = image.Frames->Count();
    const TAnimationFacts facts = AnimationFacts(image);
    for (const int32_t v : {int32_t(width), int32_t(height), int32_t(count), int32_t(facts.Passes)}) hash.UpdateValue(v);

    int shownFrames = 0;
    for (int i = 0; i < count; ++i) shownFrames += image.Frames->Item(i)->IsEmpty() ? 0 : 1;
    const bool composing = width > 0 && height > 0 && shownFrames > 0;
    if (composing) CheckScreenSize(width, height);
    // The canvas covers only what the frames reach: the rest of the screen shows no colour
    // throughout, changes nowhere and adds nothing to the hash. Rows and columns are hashed
    // where they stand on the screen.
    const TRect reach = !composing            ? TRect {0, 0, 0, 0}
                        : options.WholeScreen ? TRect {0, 0, width, height}
                                              : ReachOfFrames(image, width, height);
    const int cw = reach.Width(), ch = reach.Height();
    std::unique_ptr<TGIFImage> cropped;
    if (cw > 0 && ch > 0 && (cw < width || ch < height)) cropped = CroppedPicture(image, reach);
    TGIFImage& shown = cropped ? *cropped : image;

    std::unique_ptr<TBitmap> canvas;
    std::unique_ptr<TGIFFrameComposer> composer;
    // What the canvas showed before the frame: no colour at all before the first, then a copy
    // of the canvas, needed only when another frame with pixels follows.
    std::unique_ptr<uint32_t[], decltype(&std::free)> before(nullptr, &std::free);
    std::vector<uint32_t> none;
    if (cw > 0 && ch > 0) {
        // No colour at all (the bitmap starts zeroed): every colour drawn is opaque, so a
        // transparent pixel never equals a drawn one, whatever background it would show.
        canvas = std::make_unique<TBitmap>(cw, ch, TPixelFormat::pf32bit);
        none.assign(size_t(cw), 0);
        if (shownFrames > 1) {
            before.reset(static_cast<uint32_t*>(std::malloc(size_t(cw) * size_t(ch) * 4)));
            if (!before) throw EOutOfMemory("Out of memory for the fingerprint's canvas");
        }
        // One pass: clearing at its start would bring back the canvas it starts on, so it is left
        // out, and a file whose frames do not dispose needs no compose buffers (nor their copies).
        const auto paint = static_cast<uint16_t>(((DefaultPaintOptions | PaintAnimate | PaintTransparent) &
                                                  ~(PaintThreaded | PaintRepeat | PaintTile | PaintClearEachPass)));
        composer = std::make_unique<TGIFFrameComposer>(shown, canvas->Canvas(), canvas->Canvas().ClipRect(), paint,
                                                       ResolveBackground(shown, clNone));
    }
    uint8_t lastDisposal = DoNotDispose;
    TRect lastRect {0, 0, 0, 0};
    bool first = true;
    for (int i = 0; i < count; ++i) {
        TGIFSubImage& frame = *shown.Frames->Item(i);
        const int32_t isShown = frame.IsEmpty() ? 0 : 1;
        hash.UpdateValue(isShown);
        if (!isShown || !composing) continue;
        if (!composer) {
            // Every frame lies off the screen: it changes nothing.
            hash.UpdateValue(int32_t(FrameDelayUnits(frame)));
            hash.UpdateValue(int32_t(-1));
            continue;
        }
        const uint8_t disposal = FrameDisposalOf(frame);
        composer->PaintFrame(i, disposal, lastDisposal);
        lastDisposal = disposal;
        // Drawn once: its bitmap and mask are not kept (memory stays that of one frame's).
        frame.DropFrameBitmap();
        frame.DropMask();
        hash.UpdateValue(int32_t(FrameDelayUnits(frame)));

        // A frame changes its own area and, disposing of the one before, that one's; the first
        // may clear the whole pass.
        const TRect rect = ClippedFrameRect(frame, cw, ch);
        const TRect area = options.WholeCanvas || first ? TRect {0, 0, cw, ch} : Union(rect, lastRect);
        const bool fromNone = first;
        first = false;
        lastRect = rect;
        // Every row that changed, with the span from its first to its last changed pixel and
        // those pixels; a span depends on the two canvases alone, not on how the frame was cut.
        // Each row is hashed and copied while it is at hand; after the first frame the copy
        // takes whole rows, the first time anything is written there.
        for (int y = area.Top; y < area.Bottom; ++y) {
            const uint32_t* now = canvas->Row32(y);
            uint32_t* copy = before ? before.get() + size_t(y) * size_t(cw) : nullptr;
            const uint32_t* old = fromNone ? none.data() : copy;
            if (fromNone && copy) std::memcpy(copy, now, size_t(cw) * 4);
            if (std::memcmp(now + area.Left, old + area.Left, size_t(area.Right - area.Left) * 4) == 0) continue;
            int x0 = area.Left;
            while (now[x0] == old[x0]) ++x0;
            int x1 = area.Right - 1;
            while (now[x1] == old[x1]) --x1;
            const int32_t span[3] = {y + reach.Top, x0 + reach.Left, x1 + 1 + reach.Left};
            hash.Update(span, sizeof span);
            hash.Update(now + x0, size_t(x1 + 1 - x0) * 4);
            if (!fromNone) std::memcpy(copy + x0, now + x0, size_t(x1 + 1 - x0) * 4);
        }
        hash.UpdateValue(int32_t(-1));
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
