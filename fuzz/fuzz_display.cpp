// Fuzz target: the display chain as the viewer drives it. The input is loaded as a GIF, copied
// into the picture on show as the viewer copies a fresh picture (CopyFrom, animation on), and
// played once through the frame composer without threads onto a bitmap: each frame with its
// disposal method, the pass ending at the first frame without an image, as the painter plays it.
// The copy must keep every frame and its extensions; drawing may fail only with GIFException (a
// frame without colours, say); any other exception or a sanitizer report is a finding.
//
// An input of odd length is loaded with a frame cache of one byte: every frame is then decoded
// late, on demand, as a long animation's are.
//
// The first byte chooses the paint options, the background and where the picture is drawn. A GIF
// begins with "G" (its own size at the bitmap's origin, transparent, clearing each pass, drawn
// directly) or "g" (the same inside a larger bitmap); "GIF" may also stand 4 bytes in, so any
// first byte still leaves a GIF.
//
// Bounded: the picture's screen is checked against kMaxScreenPixels as the picture bitmap is; the
// target is drawn scaled down to at most kFuzzTargetPixels, and the pass stops before the frames
// it plays pass kFuzzFramePixels (the frame bitmaps of a long picture would cost
// seconds and gigabytes per input). Run with -rss_limit_mb=2048 (fuzz/CMakeLists.txt).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFComposer.h"
#include "gif/display/GIFDisplay.h"
#include "platform/Threads.h"

namespace {

using namespace tbx;

constexpr uint64_t kFuzzTargetPixels = uint64_t(1) << 20;
constexpr uint64_t kFuzzFramePixels = uint64_t(1) << 22;

// The picture the viewer shows before the first file: a 2 x 2 still.
const uint8_t kFirstPicture[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                 0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 2, 0x84, 0x51, 0, 0x3B};

void Start() {
    static const bool started = [] {
        SetMainThread();
        InstallGIFDisplay();
        GifEngineStartup(24);
        return true;
    }();
    (void)started;
}

struct Placement {
    TRect rect;
    int width, height;  // of the bitmap
};

// Where the picture is drawn: bits 5 and 6 of the options byte.
Placement Place(int pictureWidth, int pictureHeight, int mode) {
    int w = pictureWidth, h = pictureHeight, dx = 0, dy = 0, extraX = 0, extraY = 0;
    switch (mode) {
        case 0: w = std::max(1, w / 2), h = std::max(1, h / 2); break;     // scaled down
        case 1: w += w / 2 + 1, h += h / 2 + 1; break;                   // scaled up
        case 2: break;                                                   // its own size
        default: dx = 3, dy = 2, extraX = 5, extraY = 4; break;          // inside a larger bitmap
    }
    const double pixels = double(w) * double(h);
    if (pixels > double(kFuzzTargetPixels)) {
        const double scale = std::sqrt(double(kFuzzTargetPixels) / pixels);
        w = std::max(1, int(w * scale));
        h = std::max(1, int(h * scale));
    }
    return {{dx, dy, dx + w, dy + h}, w + extraX, h + extraY};
}

void Abort(const char* what) {
    std::fprintf(stderr, "fuzz_display: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    const uint8_t pick = size > 0 ? data[0] : 0;
    TBytesStream stream(data, static_cast<int64_t>(size));
    TGIFImage loaded;
    loaded.WarningHandler = [](TPersistent*, int, const std::string&) {};
    TGIFFrameCache::BudgetOverride = size % 2 == 1 ? 1 : 0;
    try {
        loaded.LoadFromStream(stream);
    } catch (const GIFException&) {
        TGIFFrameCache::BudgetOverride = 0;
        return 0;
    } catch (const EAbstractError&) {
        TGIFFrameCache::BudgetOverride = 0;
        return 0;
    }
    TGIFFrameCache::BudgetOverride = 0;
    loaded.WarningHandler = nullptr;
    loaded.SetAnimated(true);
    loaded.ChangeTransparent(true);

    // The picture on show takes a copy of the fresh one.
    TGIFImage shown;
    TBytesStream first(kFirstPicture, sizeof kFirstPicture);
    shown.LoadFromStream(first);
    shown.CopyFrom(&loaded);
    const int count = loaded.Frames->Count();
    if (shown.Frames->Count() != count) Abort("the copy has another frame count");
    for (int i = 0; i < count; ++i) {
        TGIFSubImage& from = *loaded.Frames->Item(i);
        TGIFSubImage& to = *shown.Frames->Item(i);
        if (from.IsEmpty() != to.IsEmpty()) Abort("a frame of the copy is empty where the original is not, or the reverse");
        if (from.IsEmpty()) continue;
        if (from.Extensions->Count() != to.Extensions->Count()) Abort("a frame of the copy has another extension count");
        if (from.HasTransparency != to.HasTransparency || (from.GraphicControl == nullptr) != (to.GraphicControl == nullptr))
            Abort("a frame of the copy has other transparency or graphic control");
        if (from.PixelDataSize != to.PixelDataSize ||
            !std::equal(from.PixelData.get(), from.PixelData.get() + from.PixelDataSize, to.PixelData.get()))
            Abort("a frame of the copy has other pixels");
    }
    if (shown.PictureWidth() != loaded.PictureWidth() || shown.PictureHeight() != loaded.PictureHeight())
        Abort("the copy has another screen size");

    const uint16_t options = static_cast<uint16_t>(PaintAnimate | (pick & 1 ? PaintTransparent : 0) |
                                                   (pick & 2 ? PaintClearEachPass : 0) | (pick & 4 ? PaintDirect : 0) |
                                                   (pick & 8 ? PaintTile : 0) | (pick & 0x80 ? PaintDither : 0));
    const TColor background = pick & 0x10 ? clNone : RGBColor(pick * 37 & 0xFF, pick * 11 & 0xFF, pick * 3 & 0xFF);
    try {
        shown.ApplyPaintOptions(options);
        if (shown.IsEmpty() || shown.PictureWidth() == 0 || shown.PictureHeight() == 0) return 0;
        // The picture bitmap the viewer plays into is screen-sized.
        CheckScreenSize(shown.PictureWidth(), shown.PictureHeight());
        const Placement at = Place(shown.PictureWidth(), shown.PictureHeight(), (pick >> 5) & 3);
        TBitmap target(at.width, at.height, TPixelFormat::pf32bit);
        TCanvas& canvas = target.Canvas();
        canvas.Brush.Color = RGBColor(pick, 255 - pick, 90);
        canvas.FillRect(canvas.ClipRect());
        TGIFFrameComposer composer(shown, canvas, at.rect, options, ResolveBackground(shown, background));
        uint64_t played = 0;
        uint8_t previous = DoNotDispose;
        for (int i = 0; i < count; ++i) {
            TGIFSubImage& frame = *shown.Frames->Item(i);
            if (frame.IsEmpty()) break;  // a frame without pixels ends the pass
            played += frame.PixelDataSize;
            if (played > kFuzzFramePixels) break;
            const uint8_t disposal = FrameDisposalOf(frame);
            composer.PaintFrame(i, disposal, previous);
            previous = disposal;
        }
    } catch (const GIFException&) {
        // Drawing refused the picture, as the viewer's drawing would.
    }
    return 0;
}
