// Viewing benchmark: one whole viewing step as a click on a list entry runs it (load into a
// fresh picture, switch animation on, copy into the viewer's picture, the first paint onto a
// surface of the viewing area's colour), beside the load alone; for a 640 x 480 still and for
// the largest animation of the public suites.
//
//   bench/run view

#include <filesystem>
#include <fstream>

#include "BenchSupport.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// Medians, over the same runs, of the load alone and of the whole step that begins with it, so
// both see the same state of the allocator.
struct Times {
    double view, load;
};

Times ViewStep(const std::string& path, tbx::TGIFImage& viewer) {
    std::vector<double> views, loads;
    const double start = Now();
    while (views.size() < 5 || (Now() - start < 1.0 && views.size() < 200)) {
        const double t0 = Now();
        tbx::TGIFImage fresh;
        fresh.LoadFromPath(path);
        const double t1 = Now();
        fresh.SetAnimated(true);
        fresh.ChangeTransparent(true);
        viewer.CopyFrom(&fresh);
        tbx::TBitmap surface(viewer.PictureWidth(), viewer.PictureHeight(), tbx::TPixelFormat::pf32bit);
        tbx::TCanvas canvas(surface, tbx::TSurfaceKind::skDisplay);
        canvas.Brush.Color = tbx::RGBColor(0, 0, 102);
        canvas.FillRect(canvas.ClipRect());
        viewer.DrawOn(canvas, {0, 0, viewer.PictureWidth(), viewer.PictureHeight()});
        const double t2 = Now();
        loads.push_back(t1 - t0);
        views.push_back(t2 - t0);
    }
    std::sort(views.begin(), views.end());
    std::sort(loads.begin(), loads.end());
    return {views[views.size() / 2], loads[loads.size() / 2]};
}

}  // namespace

int main() {
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);
    const fs::path still = fs::temp_directory_path() / "tobrenix-bench-view-640x480.gif";
    {
        const Bytes bytes = GiflibGif(640, 480, {PhotoLike(640, 480, 3)});
        std::ofstream(still, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const fs::path animation = fs::path(TOBRENIX_TESTDATA_DIR) / "image-rs-gif" / "samples" / "sample_big.gif";
    std::printf("%-40s %10s %10s %8s\n", "file", "view ms", "load ms", "ratio");
    double worst = 0;
    tbx::TGIFImage viewer;
    for (const fs::path& p : {still, animation}) {
        if (!fs::exists(p)) continue;
        const auto [tView, tLoad] = ViewStep(p.string(), viewer);
        worst = std::max(worst, tView / tLoad);
        std::printf("%-40s %10.3f %10.3f %8.3f\n", p.filename().c_str(), tView * 1e3, tLoad * 1e3, tView / tLoad);
    }
    std::printf("view-vs-load: %.3f\n", worst);
    fs::remove(still);
    tbx::GifEngineShutdown();
    return 0;
}
