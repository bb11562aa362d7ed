// Long animations with frames on demand: a 1920 x 1080 file of 600 full frames, made here
// (tests/gif/LongAnimation.h), played and shown the way the viewer does.
//
//   bench/run long                     the figures below
//   bench_long --peak FILE             (used by the benchmark itself) loads FILE, plays one pass,
//                                      prints the peak resident memory in KiB
//
// long-peak-vs-file: peak memory to load and play one pass (a painter on its own clock, as
//   gifdump --render plays), over the file's bytes and four screens of 32-bit pixels.
// long-first-frame-vs-decode: from the start of the load to the first frame on the surface as
//   the viewer shows a large file (its first frame read alone and drawn, while the whole file loads
//   on a worker), over loading a file of that one frame alone. Beside it, for the record: the whole
//   load, and the first frame a threaded painter puts on the surface after it (the viewer's next
//   step, on the worker's picture).

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "BenchSupport.h"
#include "gif/GIFImage.h"
#include "gif/GIFReader.h"
#include "gif/LongAnimation.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "platform/Threads.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 600;

long MaxRssKiB() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Loads and plays one pass through a painter that is not threaded, on a clock of its own.
int PeakMode(const char* path) {
    tbx::SetMainThread();
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);
    {
        tbx::TGIFImage image;
        image.LoadFromPath(path);
        tbx::TBitmap surface(image.PictureWidth(), image.PictureHeight(), tbx::TPixelFormat::pf32bit);
        uint32_t now = 0;
        tbx::PainterTiming() = {[&now] { return now; }, [&now](int ms) { now += static_cast<uint32_t>(ms); }};
        int painted = 0;
        Presentation(image).FrameDoneHandler = [&](tbx::TGIFPainter*) { ++painted; };
        image.PaintOptions = static_cast<uint16_t>((tbx::DefaultPaintOptions | tbx::PaintAnimate) &
                                                   ~(tbx::PaintThreaded | tbx::PaintRepeat));
        image.DrawOn(surface.Canvas(), surface.Canvas().ClipRect());
        tbx::PainterTiming() = {};
        if (painted != image.Frames->Count()) std::fprintf(stderr, "painted %d of %d frames\n", painted, image.Frames->Count());
    }
    std::printf("%ld\n", MaxRssKiB());
    return 0;
}

fs::path WriteTemp(const std::string& name, const Bytes& bytes) {
    const fs::path p = fs::temp_directory_path() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--peak") return PeakMode(argv[2]);
    tbx::SetMainThread();
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);

    std::printf("making a %d x %d animation of %d full frames...\n", kWidth, kHeight, kFrames);
    const Bytes bytes = longgif::Make(kWidth, kHeight, kFrames);
    const fs::path file = WriteTemp("tobrenix-bench-long.gif", bytes);
    const Bytes one = longgif::Make(kWidth, kHeight, 1);
    std::printf("  %zu bytes (%.0f kB a frame)\n\n", bytes.size(), bytes.size() / 1000.0 / kFrames);

    // The first frame on the surface, as the viewer gets it: the first frame read alone and drawn.
    // Then the whole load and a threaded painter's first frame, as the viewer goes on.
    // The surface is the window's viewing control, there before the load (made and touched once).
    std::vector<double> first, alone, loads, played;
    tbx::TBitmap view(kWidth, kHeight, tbx::TPixelFormat::pf32bit);
    view.Canvas().FillRect(view.Canvas().ClipRect());
    for (int run = 0; run < 7; ++run) {
        double t0 = Now();
        {
            tbx::TGIFImage image;
            tbx::LoadFirstFrameFromPath(image, file.string());
            image.DrawOn(view.Canvas(), {0, 0, image.PictureWidth(), image.PictureHeight()});
            first.push_back(Now() - t0);
        }
        t0 = Now();
        {
            tbx::TGIFImage image;
            image.LoadFromPath(file.string());
            loads.push_back(Now() - t0);
            tbx::TBitmap surface(image.PictureWidth(), image.PictureHeight(), tbx::TPixelFormat::pf32bit);
            image.DrawOn(surface.Canvas(), surface.Canvas().ClipRect());
            played.push_back(Now() - t0);
        }
        t0 = Now();
        {
            tbx::TGIFImage image;
            tbx::TBytesStream s(one.data(), static_cast<int64_t>(one.size()));
            image.LoadFromStream(s);
        }
        alone.push_back(Now() - t0);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("first frame on the surface %.2f ms; one frame alone %.2f ms\n", median(first) * 1e3, median(alone) * 1e3);
    std::printf("  (whole load %.1f ms; a threaded painter's first frame after it %.1f ms)\n", median(loads) * 1e3,
                median(played) * 1e3);
    std::printf("long-first-frame-vs-decode: %.2f   (target <= 3)\n\n", median(first) / median(alone));

    const long peak = PeakOfChild("'" + file.string() + "'");
    const double screens = 4.0 * 4.0 * kWidth * kHeight;
    std::printf("peak memory loading and playing one pass: %.1f MiB; the file %.1f MiB, four screens %.1f MiB\n",
                peak / 1024.0, bytes.size() / 1048576.0, screens / 1048576.0);
    std::printf("long-peak-vs-file: %.2f   (target <= 1.5)\n", peak * 1024.0 / (static_cast<double>(bytes.size()) + screens));
    fs::remove(file);
    return 0;
}
