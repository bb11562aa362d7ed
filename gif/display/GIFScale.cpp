// Zoom steps and drawing reduced by averaging.

#include "gif/display/GIFScale.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gif/display/GIFDisplay.h"

namespace tbx {

// ---- zoom ----

TViewScale FitScale(int w, int h, int areaW, int areaH) {
    if (w <= 0 || h <= 0 || areaW <= 0 || areaH <= 0) return {1, 1};
    if (w <= areaW && h <= areaH) return {std::max(1, std::min(areaW / w, areaH / h)), 1};
    // The side that limits fills the area exactly.
    if (int64_t(areaW) * h <= int64_t(areaH) * w) return {areaW, w};
    return {areaH, h};
}

TViewScale ScaleOf(const TZoom& zoom, int w, int h, int areaW, int areaH) {
    switch (zoom.Mode) {
        case TZoomMode::Fit: return FitScale(w, h, areaW, areaH);
        case TZoomMode::Fixed: return zoom.Fixed;
        case TZoomMode::Natural: break;
    }
    return {1, 1};
}

void ShownSize(int w, int h, const TViewScale& scale, int& shownW, int& shownH) {
    shownW = static_cast<int>(std::clamp<int64_t>(int64_t(w) * scale.Num / scale.Den, 1, kMaxShownSide));
    shownH = static_cast<int>(std::clamp<int64_t>(int64_t(h) * scale.Num / scale.Den, 1, kMaxShownSide));
    if (w <= 0) shownW = 0;
    if (h <= 0) shownH = 0;
}

namespace {

// Compares a / b with c / d.
int64_t Compare(const TViewScale& a, const TViewScale& b) { return int64_t(a.Num) * b.Den - int64_t(b.Num) * a.Den; }

bool Fits(int w, int h, const TViewScale& s) {
    return int64_t(std::max(w, h)) * s.Num / s.Den <= kMaxShownSide;
}

TZoom FixedZoom(const TViewScale& s) {
    if (s == TViewScale {1, 1}) return {};
    return {TZoomMode::Fixed, s};
}

}  // namespace

TZoom ZoomIn(const TZoom& zoom, int w, int h, int areaW, int areaH) {
    const TViewScale now = ScaleOf(zoom, w, h, areaW, areaH);
    for (const TViewScale& s : kZoomSteps)
        if (Compare(s, now) > 0) return Fits(w, h, s) ? FixedZoom(s) : zoom;
    return zoom;
}

TZoom ZoomOut(const TZoom& zoom, int w, int h, int areaW, int areaH) {
    const TViewScale now = ScaleOf(zoom, w, h, areaW, areaH);
    for (size_t i = std::size(kZoomSteps); i-- > 0;)
        if (Compare(kZoomSteps[i], now) < 0) return FixedZoom(kZoomSteps[i]);
    return zoom;
}

// ---- reducing ----

namespace {

// Source offsets [first[i], first[i + 1]) make destination offset i: every source pixel in exactly
// one, none empty.
void Spans(std::vector<int>& first, int dest, int source) {
    first.resize(size_t(dest) + 1);
    for (int i = 0; i <= dest; ++i) first[size_t(i)] = static_cast<int>(int64_t(i) * source / dest);
    for (int i = 1; i <= dest; ++i) first[size_t(i)] = std::max(first[size_t(i)], std::min(first[size_t(i - 1)] + 1, source));
}

// A colour spread into three lanes of 21 bits (blue, green, red from the low end), so that one
// addition sums all three; a lane holds the sum of kLanePixels pixels at most.
constexpr int kLaneBits = 21;
constexpr uint64_t kLaneMask = (uint64_t(1) << kLaneBits) - 1;
constexpr int kLanePixels = int(kLaneMask / 255);

inline uint64_t Lanes(uint32_t p) {
    return uint64_t(p & 0xFF) | (uint64_t(p & 0xFF00) << (kLaneBits - 8)) | (uint64_t(p & 0xFF0000) << (2 * kLaneBits - 16));
}

// The reduction over rows that rowAt(y) gives and lanes(row, x) reads, spread into lanes. Only
// the destination pixels within the canvas are made. With stableRows, a row that rowAt gave
// stays valid while others are asked for.
template <bool stableRows, typename RowAt, typename LanesAt>
void Reduce(RowAt rowAt, LanesAt lanes, int sw, int sh, TCanvas& canvas, const TRect& rect) {
    const int dw = rect.Width(), dh = rect.Height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    const TRect clip = canvas.ClipRect();
    const int x0 = std::max(rect.Left, clip.Left) - rect.Left, x1 = std::min(rect.Right, clip.Right) - rect.Left;
    const int y0 = std::max(rect.Top, clip.Top) - rect.Top, y1 = std::min(rect.Bottom, clip.Bottom) - rect.Top;
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<int> xs, ys;
    Spans(xs, dw, sw);
    Spans(ys, dh, sh);
    const size_t n = size_t(x1 - x0);
    const TPoint origin = canvas.Origin();
    TBitmap& target = canvas.Bitmap();
    const int* const first = xs.data() + x0;
    auto put = [](uint32_t* d, uint64_t b, uint64_t g, uint64_t r, uint64_t count) {
        const uint64_t half = count / 2;
        *d = 0xFF000000u | static_cast<uint32_t>((r + half) / count) << 16 | static_cast<uint32_t>((g + half) / count) << 8 |
             static_cast<uint32_t>((b + half) / count);
    };
    int spanX = 0, spanY = 0;
    for (size_t i = 0; i < n; ++i) spanX = std::max(spanX, first[i + 1] - first[i]);
    for (int y = y0; y < y1; ++y) spanY = std::max(spanY, ys[size_t(y) + 1] - ys[size_t(y)]);
    if (stableRows && int64_t(spanX) * spanY <= kLanePixels) {
        // Every shown pixel's sum fits the lanes, and the rows stay where they are: each shown
        // pixel is summed whole, its rows side by side, in one register.
        using Row = decltype(rowAt(0));
        std::vector<Row> rows(static_cast<size_t>(spanY));
        for (int y = y0; y < y1; ++y) {
            const int sy0 = ys[size_t(y)], sy1 = ys[size_t(y) + 1];
            const int count = sy1 - sy0;
            for (int k = 0; k < count; ++k) rows[size_t(k)] = rowAt(sy0 + k);
            uint32_t* d = target.Row32(rect.Top + y - origin.Y) + (rect.Left + x0 - origin.X);
            for (size_t i = 0; i < n; ++i) {
                const int from = first[i], to = first[i + 1];
                uint64_t sum = 0;
                for (int k = 0; k < count; ++k) {
                    const Row row = rows[size_t(k)];
                    for (int x = from; x < to; ++x) sum += lanes(row, x);
                }
                put(d + i, sum & kLaneMask, (sum >> kLaneBits) & kLaneMask, sum >> (2 * kLaneBits),
                    uint64_t(count) * uint64_t(to - from));
            }
        }
        canvas.Changed();
        return;
    }
    std::vector<uint64_t> sums(3 * n);
    for (int y = y0; y < y1; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const int sy0 = ys[size_t(y)], sy1 = ys[size_t(y) + 1];
        for (int sy = sy0; sy < sy1; ++sy) {
            const auto row = rowAt(sy);
            uint64_t* sum = sums.data();
            for (size_t i = 0; i < n; ++i, sum += 3) {
                const int to = first[i + 1];
                for (int x = first[i]; x < to;) {
                    const int end = std::min(to, x + kLanePixels);
                    uint64_t s = 0;
                    for (; x < end; ++x) s += lanes(row, x);
                    sum[0] += s & kLaneMask;
                    sum[1] += (s >> kLaneBits) & kLaneMask;
                    sum[2] += s >> (2 * kLaneBits);
                }
            }
        }
        uint32_t* d = target.Row32(rect.Top + y - origin.Y) + (rect.Left + x0 - origin.X);
        const uint64_t rows = uint64_t(sy1 - sy0);
        const uint64_t* sum = sums.data();
        for (size_t i = 0; i < n; ++i, sum += 3) put(d + i, sum[0], sum[1], sum[2], rows * uint64_t(first[i + 1] - first[i]));
    }
    canvas.Changed();
}

bool Smaller(const TGIFImage& image, const TRect& rect) {
    return rect.Width() < image.PictureWidth() || rect.Height() < image.PictureHeight();
}

}  // namespace

void ReduceInto(const TBitmap& source, TCanvas& canvas, const TRect& rect) {
    Reduce<true>([&](int y) { return source.Row32(y); }, [](const uint32_t* row, int x) { return Lanes(row[x]); }, source.Width(),
           source.Height(), canvas, rect);
}

void DrawScaled(TGIFImage& image, TCanvas& canvas, const TRect& rect, TColor background, std::unique_ptr<TBitmap>& natural) {
    const int pw = image.PictureWidth(), ph = image.PictureHeight();
    const uint16_t options = image.PaintOptions;
    if (image.Frames->Count() == 0 || pw <= 0 || ph <= 0 || !Smaller(image, rect) || (options & (PaintTile | PaintDirect))) {
        image.DrawOn(canvas, rect);
        return;
    }
    // Reducing reads every pixel of the screen, and an animation's surface is as large: held to
    // the budget the picture's own bitmap keeps.
    CheckScreenSize(pw, ph);
    const uint32_t backdrop = ColorToPixel(background);
    const int count = image.Frames->Count();
    if (count == 1 || !(options & PaintAnimate)) {
        // A still: its frame at its place over the background, row by row, without a bitmap of
        // the whole picture.
        const int fixed = FindPresentation(image) ? FindPresentation(image)->FixedFrameIndex : -1;
        TGIFSubImage& frame = *image.Frames->Item(fixed >= 0 && fixed < count ? fixed : FirstFrameWithPixels(image));
        const bool masked = (options & PaintTransparent) && frame.HasTransparency && frame.MaskAvailable();
        TBitmap* bitmap = frame.EnsureFrameBitmap();
        TBitmap* mask = nullptr;
        if (masked) {
            std::lock_guard<std::recursive_mutex> guard(frame.RenderMutex());
            mask = frame.Bitmaps.MaskHandle.get();
        }
        const int fl = frame.FrameLeft(), ft = frame.FrameTop();
        const int fw = bitmap ? std::min(bitmap->Width(), pw - fl) : 0, fh = bitmap ? std::min(bitmap->Height(), ph - ft) : 0;
        const bool indexed = bitmap && bitmap->PixelFormat() == TPixelFormat::pf8bit;
        const uint32_t* lut = indexed ? bitmap->ColorLookup() : nullptr;
        if (indexed && !mask && fl == 0 && ft == 0 && fw == pw && fh == ph) {
            // The frame covers the picture: its indices are read through its colours, spread.
            uint64_t spread[256];
            for (int i = 0; i < 256; ++i) spread[i] = Lanes(lut[i]);
            Reduce<true>([&](int y) { return static_cast<const uint8_t*>(bitmap->Row(y)); },
                   [&spread](const uint8_t* row, int x) { return spread[row[x]]; }, pw, ph, canvas, rect);
            return;
        }
        std::vector<uint32_t> line(static_cast<size_t>(pw));
        auto rowAt = [&](int y) {
            std::fill(line.begin(), line.end(), backdrop);
            const int fy = y - ft;
            if (bitmap && fy >= 0 && fy < fh && fw > 0 && fl >= 0) {
                const uint8_t* maskRow = mask && fy < mask->Height() ? mask->Row(fy) : nullptr;
                for (int x = 0; x < fw; ++x) {
                    if (maskRow && x < mask->Width() && ((maskRow[x >> 3] >> (7 - (x & 7))) & 1)) continue;
                    line[size_t(fl + x)] = indexed ? lut[bitmap->Row(fy)[x]] : bitmap->Row32(fy)[x];
                }
            }
            return static_cast<const uint32_t*>(line.data());
        };
        Reduce<false>(rowAt, [](const uint32_t* row, int x) { return Lanes(row[x]); }, pw, ph, canvas, rect);
        return;
    }
    // An animation: what DrawOn presents is the picture's bitmap; the first call starts the
    // painter on a surface of the picture's size over the background.
    TGIFPresentation& presentation = Presentation(image);
    if (!presentation.PictureBitmap) {
        if (!natural || natural->Width() != pw || natural->Height() != ph)
            natural = std::make_unique<TBitmap>(pw, ph, TPixelFormat::pf32bit);
        TCanvas& c = natural->Canvas();
        c.Brush.Color = background;
        c.FillRect(c.ClipRect());
        image.DrawOn(c, c.ClipRect());
    }
    const TBitmap* source = presentation.PictureBitmap.get();
    if (!source) source = natural.get();
    if (source && source->PixelFormat() == TPixelFormat::pf32bit) ReduceInto(*source, canvas, rect);
}

}  // namespace tbx
