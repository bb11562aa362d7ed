// Stepping benchmark: frames shown on demand through the stepper, and a large still drawn fitted.
//
//   bench/run step
//
// 1. step-back-vs-forward: the processor time of a step back (the frame before the one on show)
//    beside a step forward, over sweeps through every frame, once the snapshots are made; on the
//    largest animation of the test data (sample_big.gif, 259 frames of 1000 x 175) and on a
//    100-frame 640 x 480 animation. The worst single step back is printed beside it.
// 2. snapshot-memory-vs-load: the bytes of the snapshots beside the bytes of the loaded picture's
//    pixels (one byte a pixel of every frame).
// 3. fit-vs-memcpy: a 4000 x 3000 still drawn fitted into the viewing area (401 x 349), averaging
//    the covered pixels, beside a memcpy of its 32-bit pixels.
// 4. scrub-worst-vs-frame: the slowest of random jumps to any frame (a slider dragged) beside a
//    frame of a 60 Hz screen.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "BenchSupport.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFScale.h"
#include "gif/display/GIFStepper.h"
#include "platform/Threads.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr uint16_t kViewerOptions = 0x068F & ~0x0001;  // the viewer's options, without a thread

fs::path WriteTemp(const std::string& name, const Bytes& bytes) {
    const fs::path p = fs::temp_directory_path() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

size_t PixelBytes(const tbx::TGIFImage& image) {
    size_t bytes = 0;
    for (int i = 0; i < image.Frames->Count(); ++i) bytes += image.Frames->Item(i)->PixelDataSize;
    return bytes;
}

void Steps(const std::string& name, const fs::path& file) {
    tbx::TGIFImage image;
    image.LoadFromPath(file.string());
    const int count = image.Frames->Count();
    tbx::TBitmap surface(image.PictureWidth(), image.PictureHeight(), tbx::TPixelFormat::pf32bit);
    surface.Canvas().Brush.Color = tbx::RGBColor(0, 0, 102);
    surface.Canvas().FillRect(surface.Canvas().ClipRect());
    tbx::TGIFFrameStepper stepper(image, surface.Canvas(), surface.Canvas().ClipRect(), kViewerOptions,
                                  tbx::ResolveBackground(image, tbx::clNone));
    // The first frame asked for composes the pass up to it once and keeps the snapshots.
    double t0 = CpuNow();
    stepper.Show(count - 1);
    const double firstBack = CpuNow() - t0;
    for (int k = count - 2; k >= 0; --k) stepper.Show(k);

    const double forward = BestCpuSeconds([&] {
        stepper.Show(0);
        for (int k = 1; k < count; ++k) stepper.Show(k);
    }) / (count - 1);
    double worst = 0;
    const double back = BestCpuSeconds([&] {
        stepper.Show(count - 1);
        for (int k = count - 2; k >= 0; --k) {
            const double s = CpuNow();
            stepper.Show(k);
            worst = std::max(worst, CpuNow() - s);
        }
    }) / (count - 1);
    // Random jumps, as a dragged slider makes them.
    std::mt19937 random(5);
    double scrubWorst = 0;
    for (int i = 0; i < 400; ++i) {
        const int k = static_cast<int>(random() % static_cast<unsigned>(count));
        const double s = CpuNow();
        stepper.Show(k);
        scrubWorst = std::max(scrubWorst, CpuNow() - s);
    }
    const size_t load = PixelBytes(image);
    std::printf("%s: %d frames of %d x %d; a snapshot every %d frames\n", name.c_str(), count, image.PictureWidth(),
                image.PictureHeight(), stepper.Interval());
    std::printf("  step forward %.3f ms, step back %.3f ms (worst %.3f ms); the first jump to the last frame, making the snapshots, %.1f ms\n",
                forward * 1e3, back * 1e3, worst * 1e3, firstBack * 1e3);
    std::printf("  step-back-vs-forward: %.2f (worst single step back %.2f)\n", back / forward, worst / forward);
    std::printf("  snapshots %.1f MiB, loaded pixels %.1f MiB\n", stepper.SnapshotBytes() / 1048576.0, load / 1048576.0);
    std::printf("  snapshot-memory-vs-load: %.2f\n", static_cast<double>(stepper.SnapshotBytes()) / static_cast<double>(load));
    std::printf("  scrub: slowest of 400 random jumps %.3f ms; scrub-worst-vs-frame (16.7 ms): %.2f\n", scrubWorst * 1e3,
                scrubWorst / (1.0 / 60));
}

}  // namespace

int main() {
    tbx::SetMainThread();
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);

    // 1, 2, 4.
    Steps("sample_big.gif", fs::path(TOBRENIX_TESTDATA_DIR) / "image-rs-gif" / "samples" / "sample_big.gif");
    {
        std::vector<Bytes> frames;
        for (int i = 0; i < 100; ++i) frames.push_back(PhotoLike(640, 480, 10 + static_cast<unsigned>(i), i * 5));
        const fs::path file = WriteTemp("tobrenix-bench-step-640x480.gif", GiflibGif(640, 480, frames));
        Steps("640 x 480 x 100", file);
        fs::remove(file);
    }

    // 3.
    {
        const fs::path file = WriteTemp("tobrenix-bench-step-4000x3000.gif", GiflibGif(4000, 3000, {PhotoLike(4000, 3000, 3)}));
        tbx::TGIFImage image;
        image.LoadFromPath(file.string());
        fs::remove(file);
        int w = 0, h = 0;
        tbx::ShownSize(4000, 3000, tbx::FitScale(4000, 3000, 401, 349), w, h);
        tbx::TBitmap area(401, 349, tbx::TPixelFormat::pf32bit);
        std::unique_ptr<tbx::TBitmap> scratch;
        double t0 = CpuNow();
        tbx::DrawScaled(image, area.Canvas(), {0, 0, w, h}, tbx::RGBColor(0, 0, 102), scratch);
        const double first = CpuNow() - t0;
        const double fit = BestCpuSeconds([&] { tbx::DrawScaled(image, area.Canvas(), {0, 0, w, h}, tbx::RGBColor(0, 0, 102), scratch); });
        std::vector<uint32_t> a(size_t(4000) * 3000, 0x12345678u), b(a.size());
        const double copy = BestCpuSeconds([&] { std::memcpy(b.data(), a.data(), a.size() * 4); });
        std::printf("4000 x 3000 still fitted to %d x %d: %.2f ms (the first, building the frame's bitmap, %.2f ms); memcpy of its 32-bit pixels %.2f ms\n",
                    w, h, fit * 1e3, first * 1e3, copy * 1e3);
        std::printf("fit-vs-memcpy: %.2f\n", fit / copy);
    }
    tbx::GifEngineShutdown();
    return 0;
}
