// Animation benchmark: a threaded painter plays through a main thread that runs its steps the
// way the window's loop does (woken when a step is queued).
//
//   bench/run animate                 timing error, main-thread cost, peak memory
//   bench_animate --peak load|play    (used by the benchmark itself) prints peak RSS in KiB
//
// 1. A 100-frame animation with delays 2, 5 and 10: for every frame, how far the interval between
//    its paint and the previous frame's paint lies from the previous frame's delay in 12 ms units
//    (2 counts as the minimum of 3: 36, 60 and 120 ms); median and 99th percentile.
// 2. A 640 x 480 animation: the main thread's processor time per painted frame (the paint step
//    and the repaint that presents the picture bitmap, as the viewer does) beside a memcpy of the
//    32-bit surface, timed the same way; and beside the same memcpy run as a main-thread step
//    every 36 ms, where the caches are as cold as they are for the frames.
// 3. Peak memory while playing a 100-frame 640 x 480 animation, beside loading it.

#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "BenchSupport.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "platform/Threads.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// The calling thread's processor time: what the main thread spends, whatever else runs.
double ThreadSeconds() {
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The main loop's stand-in: sleeps until a step is queued, then runs the steps.
class MainLoop {
public:
    MainLoop() {
        tbx::SetMainThreadWakeUp([this] {
            std::lock_guard<std::mutex> g(m_);
            woken_ = true;
            cv_.notify_one();
        });
    }
    ~MainLoop() { tbx::SetMainThreadWakeUp(nullptr); }
    // Runs steps until done() or the time is up; busy is the main thread's time in steps.
    template <typename F>
    void RunUntil(F done, double seconds, double* busy = nullptr) {
        const double end = Now() + seconds;
        while (!done() && Now() < end) {
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return woken_; });
                woken_ = false;
            }
            const double t0 = ThreadSeconds();
            const bool ran = tbx::CheckSynchronize();
            if (ran && busy) *busy += ThreadSeconds() - t0;
        }
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// An animation of frames w x h with the delays given in turn, one pass, with a graphic control
// (disposal 1) before each frame.
Bytes Animation(int w, int h, int frames, const std::vector<int>& delays) {
    std::vector<Bytes> pixels;
    for (int i = 0; i < frames; ++i) pixels.push_back(PhotoLike(w, h, 10 + i, i * 5));
    Bytes gif = GiflibGif(w, h, pixels);
    // Put a graphic control extension in front of every image descriptor giflib wrote.
    Bytes out;
    size_t i = 13 + 256 * 3;
    out.insert(out.end(), gif.begin(), gif.begin() + static_cast<long>(i));
    int frame = 0;
    while (i < gif.size()) {
        if (gif[i] == 0x2C) {
            const int delay = delays[static_cast<size_t>(frame++) % delays.size()];
            const uint8_t control[] = {0x21, 0xF9, 4, 1 << 2, static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8), 0, 0};
            out.insert(out.end(), std::begin(control), std::end(control));
            // Descriptor (10 bytes), minimum code size, sub-blocks to the terminator.
            size_t j = i + 10 + 1;
            while (gif[j] != 0) j += gif[j] + 1;
            out.insert(out.end(), gif.begin() + static_cast<long>(i), gif.begin() + static_cast<long>(j + 1));
            i = j + 1;
        } else {
            out.insert(out.end(), gif.begin() + static_cast<long>(i), gif.end());
            break;
        }
    }
    return out;
}

fs::path WriteTemp(const std::string& name, const Bytes& bytes) {
    const fs::path p = fs::temp_directory_path() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

long MaxRssKiB() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Plays the file in the viewer's way: a picture, a 32-bit surface repainted after every change.
void Play(const fs::path& path, MainLoop& loop, double seconds, double* busy, int* paints, double* repaintTime) {
    tbx::TGIFImage image;
    image.LoadFromPath(path.string());
    image.PaintOptions = static_cast<uint16_t>(image.PaintOptions & ~tbx::PaintRepeat);
    tbx::TBitmap surface(image.PictureWidth(), image.PictureHeight(), tbx::TPixelFormat::pf32bit);
    tbx::TCanvas canvas(surface, tbx::TSurfaceKind::skDisplay);
    bool ended = false, changed = false;
    Presentation(image).PaintEndHandler = [&](tbx::TGIFPainter*) { ended = true; };
    image.OnChange = [&](tbx::TGraphic&) { changed = true; };
    const tbx::TRect all {0, 0, image.PictureWidth(), image.PictureHeight()};
    bool first = true;
    auto repaint = [&] {
        const double t0 = ThreadSeconds();
        // As the viewer repaints: the background first unless the picture covers it.
        canvas.Brush.Color = tbx::RGBColor(0, 0, 102);
        if (!image.PaintsEveryPixel()) canvas.FillRect(all);
        image.DrawOn(canvas, all);
        // The first repaint starts the painter; the figure is about the frames after it.
        if (repaintTime && !first) *repaintTime += ThreadSeconds() - t0;
        if (paints && !first) ++*paints;
        first = false;
        changed = false;
    };
    repaint();
    loop.RunUntil(
        [&] {
            if (changed) repaint();
            return ended;
        },
        seconds, busy);
}

int PeakMode(const std::string& what, const char* path) {
    tbx::SetMainThread();
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);
    MainLoop loop;
    if (what == "load") {
        tbx::TGIFImage image;
        image.LoadFromPath(path);
    } else {
        tbx::PainterTiming() = {};
        Play(path, loop, 60, nullptr, nullptr, nullptr);
    }
    std::printf("%ld\n", MaxRssKiB());
    return 0;
}

long PeakOf(const char* self, const std::string& what, const fs::path& file) {
    const std::string command = std::string(self) + " --peak " + what + " " + file.string();
    FILE* p = popen(command.c_str(), "r");
    long kib = -1;
    if (p && std::fscanf(p, "%ld", &kib) != 1) kib = -1;
    if (p) pclose(p);
    return kib;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--peak") return PeakMode(argv[2], argv[3]);
    tbx::SetMainThread();
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);
    MainLoop loop;

    // 1. Timing.
    {
        const std::vector<int> delays = {2, 5, 10};
        const fs::path file = WriteTemp("tobrenix-bench-animate-timing.gif", Animation(64, 48, 100, delays));
        tbx::TGIFImage image;
        image.LoadFromPath(file.string());
        image.PaintOptions = static_cast<uint16_t>(image.PaintOptions & ~tbx::PaintRepeat);
        std::vector<double> paintedAt;
        bool ended = false;
        Presentation(image).FrameDoneHandler = [&](tbx::TGIFPainter*) { paintedAt.push_back(Now()); };
        Presentation(image).PaintEndHandler = [&](tbx::TGIFPainter*) { ended = true; };
        tbx::TBitmap surface(64, 48, tbx::TPixelFormat::pf32bit);
        tbx::TCanvas canvas(surface, tbx::TSurfaceKind::skDisplay);
        image.DrawOn(canvas, {0, 0, 64, 48});
        loop.RunUntil([&] { return ended; }, 30);
        std::vector<double> errors;
        for (size_t i = 1; i < paintedAt.size(); ++i) {
            // The delay the painter is to keep: DelayTime below the minimum counts as the minimum.
            const int delay = std::max(delays[(i - 1) % delays.size()], tbx::MinimumFrameDelay);
            const double expected = delay * tbx::DelayUnitMs * 1e-3;
            errors.push_back(std::abs((paintedAt[i] - paintedAt[i - 1]) - expected) * 1e3);
        }
        if (std::getenv("TOBRENIX_BENCH_VERBOSE"))
            for (size_t i = 0; i < errors.size(); ++i)
                if (errors[i] > 4) std::printf("frame %zu: off by %.2f ms\n", i + 1, errors[i]);
        std::sort(errors.begin(), errors.end());
        std::printf("%zu frames painted; intervals against the previous frame's delay\n", paintedAt.size());
        std::printf("timing-error-ms: median %.2f p99 %.2f\n", errors[errors.size() / 2],
                    errors[std::min(errors.size() - 1, errors.size() * 99 / 100)]);
        fs::remove(file);
    }

    // 2. Main-thread cost per frame of a 640 x 480 animation.
    const fs::path big = WriteTemp("tobrenix-bench-animate-640x480.gif", Animation(640, 480, 100, {2}));
    {
        double busy = 0, repaintTime = 0;
        int paints = 0;
        Play(big, loop, 60, &busy, &paints, &repaintTime);
        const double perFrame = (busy + repaintTime) / paints;
        tbx::TBitmap a(640, 480, tbx::TPixelFormat::pf32bit), b(640, 480, tbx::TPixelFormat::pf32bit);
        std::vector<double> copies;
        for (int i = 0; i < 2000; ++i) {
            const double t0 = ThreadSeconds();
            std::memcpy(b.Row(0), a.Row(0), size_t(a.RowBytes()) * 480);
            copies.push_back(ThreadSeconds() - t0);
        }
        std::sort(copies.begin(), copies.end());
        const double copy = copies[copies.size() / 2];
        std::printf("640 x 480: %d repaints; main thread %.3f ms per frame (steps %.3f, repaints %.3f); memcpy of the surface %.3f ms\n",
                    paints, perFrame * 1e3, busy / paints * 1e3, repaintTime / paints * 1e3, copy * 1e3);
        std::printf("main-thread-vs-memcpy: %.2f\n", perFrame / copy);

        // The same memcpy as a main-thread step handed over every 36 ms, as the frames above
        // were: the caches are then as cold for it as for the paint steps.
        double stepBusy = 0;
        std::atomic<bool> done {false};
        std::thread feeder([&] {
            for (int i = 0; i < 100; ++i) {
                tbx::Synchronize([&] { std::memcpy(b.Row(0), a.Row(0), size_t(a.RowBytes()) * 480); });
                std::this_thread::sleep_for(std::chrono::milliseconds(36));
            }
            done = true;
        });
        loop.RunUntil([&] { return done.load(); }, 60, &stepBusy);
        feeder.join();
        std::printf("memcpy of the surface as a step every 36 ms: %.3f ms; main-thread-vs-memcpy-step: %.2f\n",
                    stepBusy / 100 * 1e3, perFrame / (stepBusy / 100));
    }

    // 3. Peak memory.
    {
        const long load = PeakOf(argv[0], "load", big);
        const long play = PeakOf(argv[0], "play", big);
        std::printf("peak memory: load %ld KiB, play %ld KiB\n", load, play);
        std::printf("play-vs-load-memory: %.2f\n", static_cast<double>(play) / static_cast<double>(load));
    }
    if (!std::getenv("TOBRENIX_BENCH_KEEP")) fs::remove(big);
    tbx::GifEngineShutdown();
    return 0;
}
