// Loads one file in a process of its own and reports the outcome and what the load cost, so that
// tests can measure the peak memory of one load:
//   tobrenix_load_probe [--count | --play] PATH
// loads PATH fully (LoadFromPath), or with --count as the classification pass does
// (LoadFramesOnlyFromPath); with --play, then shows every frame in turn on a surface of the
// logical screen as one pass plays it, then steps back through the last frames and to the first
// (gif/display/GIFStepper.h). It prints four lines: the outcome ("N frames" or "Class: message");
// the resident memory in KiB before the load and the peak after it; the bytes the load read from
// files; the warnings, each followed by " | ".

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "gif/GIFCounter.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFComposer.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFStepper.h"

namespace {

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKiB() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Bytes this process has read through read calls so far.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool count = argc == 3 && std::strcmp(argv[1], "--count") == 0;
    const bool play = argc == 3 && std::strcmp(argv[1], "--play") == 0;
    if (argc != 2 && !count && !play) {
        std::fprintf(stderr, "usage: %s [--count | --play] PATH\n", argv[0]);
        return 2;
    }
    const char* path = argv[argc - 1];
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);
    std::string outcome, warnings;
    const long before = ResidentKiB();
    const long long readBefore = BytesRead();
    long long readByLoad = 0;
    {
        tbx::TGIFImage image;
        image.WarningHandler = [&](tbx::TPersistent*, int, const std::string& m) { warnings += m + " | "; };
        try {
            if (count)
                tbx::LoadFramesOnlyFromPath(image, path);
            else
                image.LoadFromPath(path);
            outcome = std::to_string(image.Frames->Count()) + " frames";
            if (play) {
                tbx::TBitmap surface(image.PictureWidth(), image.PictureHeight(), tbx::TPixelFormat::pf32bit);
                const uint16_t options = static_cast<uint16_t>((tbx::DefaultPaintOptions | tbx::PaintAnimate) &
                                                               ~(tbx::PaintThreaded | tbx::PaintRepeat));
                tbx::TGIFFrameStepper stepper(image, surface.Canvas(), surface.Canvas().ClipRect(), options,
                                              tbx::ResolveBackground(image, tbx::clNone));
                const int frames = image.Frames->Count();
                for (int i = 0; i < frames; ++i) stepper.PaintFrame(i, tbx::FrameDisposalOf(*image.Frames->Item(i)),
                                                                    stepper.LastDisposal());
                for (int i = frames - 1; i >= std::max(frames - 4, 0); --i) stepper.Show(i);
                stepper.Show(0);
            }
        } catch (const std::exception& e) {
            outcome = tbx::ExceptionClassName(e) + ": " + e.what();
        }
        // Read before /proc/self/io is opened again, which reads it too.
        readByLoad = BytesRead() - readBefore;
        image.WarningHandler = nullptr;
    }
    std::printf("%s\n%ld %ld\n%lld\n%s\n", outcome.c_str(), before, PeakKiB(), readByLoad, warnings.c_str());
    tbx::GifEngineShutdown();
    return 0;
}
