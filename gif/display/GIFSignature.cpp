// The signature: the frame composer plays one pass onto a canvas covering what the frames reach,
// as the fingerprint does, and a 32 x 32 grid of the whole screen's grey and chroma sums follows
// it: after each frame only the pixels that changed move their cells' sums, so the cost is that
// of the areas the frames touch, however large the screen. Where nothing is drawn the screen
// counts as mid grey.

#include "gif/display/GIFSignature.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "gif/GIFLimits.h"
#include "gif/display/GIFComposer.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFPlayback.h"
#include "gif/display/GIFReach.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

namespace tbx {

namespace {

constexpr int kGrid = 32;
// The DCT hash: the 8 x 8 lowest frequencies; a coefficient this close above the median (in grey
// levels) is taken as not above it, so a flat frame gives no bits from dithering's noise.
constexpr int kLow = 8;
constexpr double kFlat = 0.5;
// The colour hash: 4 x 4 areas, each chroma channel in three steps (below -kChroma, between,
// above kChroma) written as two bits, so steps further apart differ in more bits.
constexpr int kAreas = 4;
constexpr int kChroma = 24;

struct TYcc {
    int Y, Cb, Cr;
};

// Grey and chroma of a composed pixel; a pixel nothing was drawn on is mid grey.
inline TYcc Ycc(uint32_t p) {
    if ((p >> 24) == 0) return {128, 0, 0};
    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    const int y = (77 * r + 150 * g + 29 * b) >> 8;
    return {y, b - y, r - y};
}

struct TCosines {
    double c[kLow][kGrid];
    TCosines() {
        for (int u = 0; u < kLow; ++u)
            for (int x = 0; x < kGrid; ++x) c[u][x] = std::cos((2 * x + 1) * u * std::numbers::pi / (2 * kGrid));
    }
};
const TCosines& Cosines() {
    static const TCosines cosines;
    return cosines;
}

// Sums of the screen's grey and chroma over a grid of up to 32 x 32 cells (fewer on a screen
// narrower or lower than that), fed by the canvas's changes.
class TScreenGrid {
public:
    TScreenGrid(int width, int height, const TRect& reach)
        : gx_(std::min(kGrid, width)), gy_(std::min(kGrid, height)) {
        std::vector<int64_t> columns(size_t(gx_), 0), rows(size_t(gy_), 0);
        for (int x = 0; x < width; ++x) ++columns[size_t(int64_t(x) * gx_ / width)];
        for (int y = 0; y < height; ++y) ++rows[size_t(int64_t(y) * gy_ / height)];
        const size_t cells = size_t(gx_) * size_t(gy_);
        count_.resize(cells);
        y_.resize(cells);
        cb_.assign(cells, 0);
        cr_.assign(cells, 0);
        for (int j = 0; j < gy_; ++j)
            for (int i = 0; i < gx_; ++i) {
                const size_t c = size_t(j) * size_t(gx_) + size_t(i);
                count_[c] = columns[size_t(i)] * rows[size_t(j)];
                y_[c] = count_[c] * 128;
            }
        for (int x = reach.Left; x < reach.Right; ++x) column_.push_back(int(int64_t(x) * gx_ / width));
        for (int y = reach.Top; y < reach.Bottom; ++y) row_.push_back(int(int64_t(y) * gy_ / height) * gx_);
    }

    // The pixel at (x, y) of the reach went from was to now.
    void Change(int x, int y, uint32_t was, uint32_t now) {
        const TYcc a = Ycc(was), b = Ycc(now);
        const size_t c = size_t(row_[size_t(y)] + column_[size_t(x)]);
        y_[c] += b.Y - a.Y;
        cb_[c] += b.Cb - a.Cb;
        cr_[c] += b.Cr - a.Cr;
    }

    void Hash(TSignatureFrame& frame) const {
        double grey[kGrid][kGrid], cb[kGrid][kGrid], cr[kGrid][kGrid];
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                const size_t c = size_t(j * gy_ / kGrid) * size_t(gx_) + size_t(i * gx_ / kGrid);
                const double n = double(std::max<int64_t>(count_[c], 1));
                grey[j][i] = double(y_[c]) / n;
                cb[j][i] = double(cb_[c]) / n;
                cr[j][i] = double(cr_[c]) / n;
            }
        // The lowest frequencies of the grey's DCT, rows first.
        const TCosines& cos = Cosines();
        double rows[kGrid][kLow];
        for (int y = 0; y < kGrid; ++y)
            for (int u = 0; u < kLow; ++u) {
                double s = 0;
                for (int x = 0; x < kGrid; ++x) s += grey[y][x] * cos.c[u][x];
                rows[y][u] = s;
            }
        double coefficients[kLow * kLow];
        for (int v = 0; v < kLow; ++v)
            for (int u = 0; u < kLow; ++u) {
                double s = 0;
                for (int y = 0; y < kGrid; ++y) s += rows[y][u] * cos.c[v][y];
                coefficients[v * kLow + u] = s / (kGrid * kGrid);
            }
        // The constant term says only how bright the frame is; its bit stays 0.
        double ac[kLow * kLow - 1];
        std::copy(coefficients + 1, coefficients + kLow * kLow, ac);
        std::nth_element(ac, ac + (kLow * kLow - 1) / 2, ac + kLow * kLow - 1);
        const double median = ac[(kLow * kLow - 1) / 2];
        uint64_t shape = 0;
        for (int k = 1; k < kLow * kLow; ++k)
            if (coefficients[k] > median + kFlat) shape |= uint64_t(1) << k;
        uint64_t colour = 0;
        const int side = kGrid / kAreas;
        int bit = 0;
        for (int a = 0; a < kAreas; ++a)
            for (int b = 0; b < kAreas; ++b) {
                double sb = 0, sr = 0;
                for (int j = a * side; j < (a + 1) * side; ++j)
                    for (int i = b * side; i < (b + 1) * side; ++i) sb += cb[j][i], sr += cr[j][i];
                for (const double v : {sb / (side * side), sr / (side * side)}) {
                    if (v > -kChroma) colour |= uint64_t(1) << bit;
                    if (v > kChroma) colour |= uint64_t(1) << (bit + 1);
                    bit += 2;
                }
            }
        frame.Shape = shape;
        frame.Colour = colour;
    }

private:
    int gx_, gy_;
    std::vector<int> column_, row_;
    std::vector<int64_t> count_, y_, cb_, cr_;
};

}  // namespace

TAnimationSignature PictureSignature(TGIFImage& image) {
    TAnimationSignature signature;
    const int width = image.PictureWidth(), height = image.PictureHeight();
    const int count = image.Frames->Count();
    const TAnimationFacts facts = AnimationFacts(image);
    signature.Width = width;
    signature.Height = height;
    signature.PassMs = facts.PassMs;
    if (width <= 0 || height <= 0 || facts.ShownFrames == 0) return signature;
    CheckScreenSize(width, height);

    // As the fingerprint composes: a canvas over what the frames reach only, starting without
    // any colour, one pass without clearing at its start.
    const TRect reach = ReachOfFrames(image, width, height);
    const int cw = reach.Width(), ch = reach.Height();
    TScreenGrid grid(width, height, cw > 0 && ch > 0 ? reach : TRect {0, 0, 0, 0});
    std::unique_ptr<TGIFImage> cropped;
    if (cw > 0 && ch > 0 && (cw < width || ch < height)) cropped = CroppedPicture(image, reach);
    TGIFImage& shown = cropped ? *cropped : image;
    std::unique_ptr<TBitmap> canvas;
    std::unique_ptr<TGIFFrameComposer> composer;
    // What the canvas showed before the frame, needed only when another frame follows.
    std::unique_ptr<uint32_t[], decltype(&std::free)> before(nullptr, &std::free);
    std::vector<uint32_t> none;
    if (cw > 0 && ch > 0) {
        canvas = std::make_unique<TBitmap>(cw, ch, TPixelFormat::pf32bit);
        none.assign(size_t(cw), 0);
        if (facts.ShownFrames > 1) {
            before.reset(static_cast<uint32_t*>(std::malloc(size_t(cw) * size_t(ch) * 4)));
            if (!before) throw EOutOfMemory("Out of memory for the signature's canvas");
        }
        const auto paint = static_cast<uint16_t>(((DefaultPaintOptions | PaintAnimate | PaintTransparent) &
                                                  ~(PaintThreaded | PaintRepeat | PaintTile | PaintClearEachPass)));
        composer = std::make_unique<TGIFFrameComposer>(shown, canvas->Canvas(), canvas->Canvas().ClipRect(), paint,
                                                       ResolveBackground(shown, clNone));
    }
    uint8_t lastDisposal = DoNotDispose;
    TRect lastRect {0, 0, 0, 0};
    bool first = true;
    TSignatureFrame hashed;
    for (int i = 0; i < count; ++i) {
        TGIFSubImage& frame = *shown.Frames->Item(i);
        if (frame.IsEmpty()) continue;
        bool changed = first;
        if (composer) {
            const uint8_t disposal = FrameDisposalOf(frame);
            composer->PaintFrame(i, disposal, lastDisposal);
            lastDisposal = disposal;
            frame.DropFrameBitmap();
            frame.DropMask();
            // Only the frame's area and the one before it (which it disposes of) can change.
            const TRect rect = ClippedFrameRect(frame, cw, ch);
            const TRect area = first ? TRect {0, 0, cw, ch} : Union(rect, lastRect);
            lastRect = rect;
            for (int y = area.Top; y < area.Bottom; ++y) {
                const uint32_t* now = canvas->Row32(y);
                uint32_t* copy = before ? before.get() + size_t(y) * size_t(cw) : nullptr;
                const uint32_t* old = first ? none.data() : copy;
                const size_t span = size_t(area.Right - area.Left);
                if (std::memcmp(now + area.Left, old + area.Left, span * 4) == 0) {
                    if (first && copy) std::memcpy(copy, now, size_t(cw) * 4);
                    continue;
                }
                for (int x = area.Left; x < area.Right; ++x)
                    if (now[x] != old[x]) {
                        grid.Change(x, y, old[x], now[x]);
                        changed = true;
                    }
                if (copy) std::memcpy(copy + area.Left, now + area.Left, span * 4);
                if (first && copy) std::memcpy(copy, now, size_t(cw) * 4);
            }
        }
        first = false;
        if (changed) grid.Hash(hashed);
        hashed.StartMs = facts.FrameStartMs[size_t(i)];
        signature.Frames.push_back(hashed);
    }
    return signature;
}

std::optional<TAnimationSignature> FileSignature(const std::string& path) {
    try {
        TGIFImage image;
        image.LoadFromPath(path);
        return PictureSignature(image);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int FrameDistance(const TSignatureFrame& a, const TSignatureFrame& b) {
    return std::popcount(a.Shape ^ b.Shape) + std::popcount(a.Colour ^ b.Colour);
}

double SignatureDistance(const TAnimationSignature& a, const TAnimationSignature& b) {
    if (a.Frames.empty() || b.Frames.empty() || a.Still() != b.Still()) return kUnlike;
    if (a.Still()) return FrameDistance(a.Frames[0], b.Frames[0]);
    const bool aShorter = a.PassMs <= b.PassMs;
    const TAnimationSignature& s = aShorter ? a : b;
    const TAnimationSignature& l = aShorter ? b : a;
    // Passes within a tenth of each other, or apart by at most a delay unit a frame (every delay
    // one unit longer), are one pass re-timed: the longer is scaled onto the shorter. Others play
    // side by side as they are, the shorter starting again at its end, so what the longer shows
    // beyond the shorter's end is compared too.
    const int64_t frames = int64_t(std::max(s.Frames.size(), l.Frames.size()));
    const bool scaled = (l.PassMs - s.PassMs) * 10 < l.PassMs || l.PassMs - s.PassMs <= frames * DelayUnitMs;
    const int64_t span = scaled ? s.PassMs : l.PassMs;
    const int64_t step = std::max<int64_t>(kSignatureStepMs, (span + kMaxSignatureMoments - 1) / kMaxSignatureMoments);
    const int64_t moments = std::max<int64_t>(1, (span + step - 1) / step);
    // The frame on show at t: the last one starting at or before it.
    const auto shownAt = [](const TAnimationSignature& g, int64_t t, size_t& at) {
        if (at > 0 && g.Frames[at].StartMs > t) at = 0;  // the shorter started again
        while (at + 1 < g.Frames.size() && g.Frames[at + 1].StartMs <= t) ++at;
        return g.Frames[at];
    };
    size_t atS = 0, atL = 0;
    int64_t sum = 0;
    for (int64_t k = 0; k < moments; ++k) {
        const int64_t t = k * step;
        const int64_t ts = scaled || s.PassMs <= 0 ? t : t % s.PassMs;
        const int64_t tl = scaled && s.PassMs > 0 ? t * l.PassMs / s.PassMs : t;
        sum += FrameDistance(shownAt(s, ts, atS), shownAt(l, tl, atL));
    }
    return double(sum) / double(moments);
}

namespace {

void Put(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

uint64_t Get(const uint8_t*& p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    p += bytes;
    return v;
}

constexpr size_t kHeadBytes = 4 + 4 + 8 + 4;
constexpr size_t kFrameBytes = 8 + 8 + 8;

}  // namespace

std::string SignatureBytes(const TAnimationSignature& signature) {
    std::string out;
    out.reserve(kHeadBytes + signature.Frames.size() * kFrameBytes);
    Put(out, uint32_t(signature.Width), 4);
    Put(out, uint32_t(signature.Height), 4);
    Put(out, uint64_t(signature.PassMs), 8);
    Put(out, uint32_t(signature.Frames.size()), 4);
    for (const TSignatureFrame& f : signature.Frames) {
        Put(out, uint64_t(f.StartMs), 8);
        Put(out, f.Shape, 8);
        Put(out, f.Colour, 8);
    }
    return out;
}

std::optional<TAnimationSignature> SignatureFromBytes(const void* data, size_t size) {
    if (!data || size < kHeadBytes) return std::nullopt;
    const auto* p = static_cast<const uint8_t*>(data);
    TAnimationSignature s;
    s.Width = int(Get(p, 4));
    s.Height = int(Get(p, 4));
    s.PassMs = int64_t(Get(p, 8));
    const uint64_t frames = Get(p, 4);
    if (s.Width < 0 || s.Height < 0 || s.PassMs < 0 || (size - kHeadBytes) / kFrameBytes != frames ||
        (size - kHeadBytes) % kFrameBytes != 0)
        return std::nullopt;
    s.Frames.resize(size_t(frames));
    int64_t last = 0;
    for (TSignatureFrame& f : s.Frames) {
        f.StartMs = int64_t(Get(p, 8));
        f.Shape = Get(p, 8);
        f.Colour = Get(p, 8);
        // Start times never go back and stay within the pass.
        if (f.StartMs < last || f.StartMs > s.PassMs) return std::nullopt;
        last = f.StartMs;
    }
    return s;
}

}  // namespace tbx
