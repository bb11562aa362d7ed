// Drawing benchmark: building a 640 x 480 frame's bitmap and mask and drawing it 1:1 through the
// mask onto a 32-bit surface, beside a memcpy of that surface.
//
//   bench/run draw

#include <cstring>

#include "BenchSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"

using namespace bench;

int main() {
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);
    constexpr int kWidth = 640, kHeight = 480;

    // A photo-like frame with a global table of 256 colours; one level in 20 is transparent.
    tbx::TGIFImage image;
    image.Header->SetLogicalScreenWidth(kWidth);
    image.Header->SetLogicalScreenHeight(kHeight);
    // The table maps index i to RGB(i, 255 - i/2, 7i mod 256); index 10, for example, gives (10,
    // 250, 70).
    for (int i = 0; i < 256; ++i) image.Header->ColorTable->Add(tbx::RGBColor(i, 255 - i / 2, (i * 7) & 255));
    auto* frame = new tbx::TGIFSubImage(&image);
    image.Frames->Add(frame);
    frame->SetFrameWidth(kWidth);
    frame->SetFrameHeight(kHeight);
    const Bytes pixels = PhotoLike(kWidth, kHeight, 5);
    // This copies pixels.size() bytes, so the frame's pixel buffer, sized by the two setters
    // above, must hold at least that many.
    std::memcpy(frame->PixelData.get(), pixels.data(), pixels.size());
    auto* control = new tbx::TGIFGraphicControlExtension(frame);
    frame->Extensions->Add(control);
    control->SetTransparentColorFlag(true);
    // The transparent index is the value of the middle pixel, so at least one pixel is
    // transparent.
    control->SetTransparentColorIndex(pixels[pixels.size() / 2]);
    size_t transparent = 0;
    // This counts every pixel equal to that value, the middle one included, so the percentage
    // printed below is never zero.
    for (uint8_t p : pixels) transparent += p == pixels[pixels.size() / 2];

    tbx::TBitmap surface(kWidth, kHeight, tbx::TPixelFormat::pf32bit);
    tbx::TBitmap copy(kWidth, kHeight, tbx::TPixelFormat::pf32bit);
    tbx::TCanvas canvas(surface);
    const tbx::TRect all {0, 0, kWidth, kHeight};
    // Dropping the bitmap and mask before MaskAvailable means every timed call starts from a frame
    // that holds neither.
    auto build = [&] {
        frame->DropFrameBitmap();
        frame->DropMask();
        frame->MaskAvailable();
    };
    auto draw = [&] { tbx::ShowFrame(*frame, canvas, all, true, false); };
    // One build before the timings means draw is first timed against a frame that already has its
    // bitmap and mask.
    build();
    const double tBuild = MedianSeconds(build, 400);
    const double tDraw = MedianSeconds(draw, 400);
    const double tBoth = MedianSeconds([&] { build(); draw(); }, 400);
    // The copy below moves one block from Row(0), so it counts on the rows lying one after
    // another; at 4 bytes a pixel that is at least 2560 × 480 = 1 228 800 bytes.
    const size_t bytes = size_t(surface.RowBytes()) * kHeight;
    const double tCopy = MedianSeconds([&] { std::memcpy(copy.Row(0), surface.Row(0), bytes); }, 2000);
    std::printf("640 x 480 frame, %.1f %% transparent pixels\n", 100.0 * transparent / pixels.size());
    std::printf("bitmap and mask %.3f ms, masked 1:1 draw %.3f ms, both %.3f ms; memcpy of the surface %.3f ms\n",
                tBuild * 1e3, tDraw * 1e3, tBoth * 1e3, tCopy * 1e3);
    // The ratio uses the build-and-draw time, not the draw alone.
    std::printf("draw-vs-memcpy: %.2f\n", tBoth / tCopy);
    tbx::GifEngineShutdown();
    return 0;
}
