// Overview benchmark: cells of many pictures at once, over the classification benchmark's folder
// of 1 000 GIF files (made with the project's writer when missing), warm in the page cache.
//
//   bench/run overview [DIR] [SECONDS]
//
// 1. first-screen-vs-decode: the first 48 cells filled with first frames (read, composed and
//    fitted into 128 x 128 by the cell workers, two of them), in wall time, beside decoding those
//    48 files' first frames on one thread (the engine's first-frame load).
// 2. cells-per-second-vs-giflib: first frames made and fitted per second over the whole folder
//    by two workers, beside giflib decoding the same first frames on one thread.
// 3. grid-play-cpu-vs-one: the process's processor time while 48 cells of 640 x 480 animations
//    play on one timer (after one pass, their fitted frames made), each changed cell drawn into
//    a grid surface, beside one of them played at its natural size through the painter and shown
//    as the viewer shows it; SECONDS each (default 10). The files ask for 25 frames a second
//    (delay 4); the painter's delay rules, which both follow, play them at 48 ms a frame.

#include <gif_lib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "BenchSupport.h"
#include "ClassifyFolder.h"
#include "gif/GIFImage.h"
#include "gif/GIFReader.h"
#include "gif/display/GIFCells.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFPlayback.h"
#include "platform/Threads.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int kScreenCells = 48;
constexpr int kWorkers = 2;

// The first frames of the files through the cell workers; the cells made.
int FillCells(tbx::TCellWorkers& workers, const std::vector<std::string>& files) {
    workers.Store().Clear();
    for (size_t i = 0; i < files.size(); ++i) workers.Request(files[i], int(i), false);
    workers.WaitIdle();
    int made = 0;
    for (const tbx::TCellReady& r : workers.TakeReady()) made += r.Frames ? 1 : 0;
    return made;
}

// The engine's first-frame load of every file on this thread.
int DecodeFirstFrames(const std::vector<std::string>& files) {
    int decoded = 0;
    for (const auto& f : files) {
        try {
            tbx::TGIFImage image;
            tbx::LoadFirstShownFromPath(image, f);
            decoded += image.Frames->Count() > 0;
        } catch (const std::exception&) {
        }
    }
    return decoded;
}

// giflib decoding the first image of every file, row by row.
int GiflibFirstFrames(const std::vector<std::string>& files) {
    int decoded = 0;
    std::vector<GifPixelType> line;
    for (const auto& f : files) {
        int err = 0;
        GifFileType* gif = DGifOpenFileName(f.c_str(), &err);
        if (!gif) continue;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        bool done = false;
        while (!done && DGifGetRecordType(gif, &type) == GIF_OK) {
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif) != GIF_OK) break;
                const int w = gif->Image.Width, h = gif->Image.Height;
                line.resize(size_t(std::max(w, 1)));
                bool ok = true;
                for (int y = 0; y < h && ok; ++y) ok = DGifGetLine(gif, line.data(), w) == GIF_OK;
                decoded += ok;
                done = true;
            } else if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* ext = nullptr;
                if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
                while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
                }
            } else {
                break;
            }
        }
        DGifCloseFile(gif, &err);
    }
    return decoded;
}

// Best wall time of fn over a few runs.
template <typename F>
double BestWallSeconds(F&& fn, int runs = 5) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t0 = Now();
        fn();
        best = std::min(best, Now() - t0);
    }
    return best;
}

// ---- playing ----

// A 640 x 480 animation of photo-like frames, each after a graphic control with delay 4
// (hundredths) and disposal 1, looping without end.
Bytes Animation(int frames, int phase) {
    std::vector<Bytes> pixels;
    for (int i = 0; i < frames; ++i) pixels.push_back(PhotoLike(640, 480, unsigned(10 + i + phase * 100), i * 5 + phase * 7));
    const Bytes gif = GiflibGif(640, 480, pixels);
    Bytes out;
    size_t i = 13 + 256 * 3;
    out.insert(out.end(), gif.begin(), gif.begin() + long(i));
    const uint8_t loop[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    out.insert(out.end(), std::begin(loop), std::end(loop));
    while (i < gif.size()) {
        if (gif[i] == 0x2C) {
            const uint8_t control[] = {0x21, 0xF9, 4, 1 << 2, 4, 0, 0, 0};
            out.insert(out.end(), std::begin(control), std::end(control));
            size_t j = i + 10 + 1;
            while (gif[j] != 0) j += gif[j] + 1;
            out.insert(out.end(), gif.begin() + long(i), gif.begin() + long(j + 1));
            i = j + 1;
        } else {
            out.insert(out.end(), gif.begin() + long(i), gif.end());
            break;
        }
    }
    return out;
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
    template <typename F>
    void RunFor(double seconds, F afterSteps) {
        const double end = Now() + seconds;
        while (Now() < end) {
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return woken_; });
                woken_ = false;
            }
            tbx::CheckSynchronize();
            afterSteps();
        }
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// One of the animations at its natural size: a threaded painter, the viewer's repaint after
// every change. Returns the processor time of the measured seconds, after one pass.
double PlayOne(const fs::path& file, double seconds, int* paints) {
    MainLoop loop;
    tbx::TGIFImage image;
    image.LoadFromPath(file.string());
    tbx::TBitmap surface(640, 480, tbx::TPixelFormat::pf32bit);
    tbx::TCanvas canvas(surface, tbx::TSurfaceKind::skDisplay);
    bool changed = false;
    image.OnChange = [&](tbx::TGraphic&) { changed = true; };
    const tbx::TRect all {0, 0, 640, 480};
    int painted = 0;
    auto repaint = [&] {
        canvas.Brush.Color = tbx::RGBColor(0, 0, 102);
        if (!image.PaintsEveryPixel()) canvas.FillRect(all);
        image.DrawOn(canvas, all);
        changed = false;
        ++painted;
    };
    repaint();
    const double pass = double(tbx::AnimationFacts(image).PassMs) * 1e-3;
    loop.RunFor(pass, [&] {
        if (changed) repaint();
    });
    painted = 0;
    const double t0 = CpuNow();
    loop.RunFor(seconds, [&] {
        if (changed) repaint();
    });
    const double cpu = CpuNow() - t0;
    *paints = painted;
    Presentation(image).HaltAllPainters();
    return cpu;
}

// 48 cells on one timer, each changed cell drawn into a grid surface of 8 x 6 cells.
double PlayGrid(const std::vector<std::shared_ptr<const tbx::TCellFrames>>& cells, double seconds, int* draws) {
    const int side = tbx::kDefaultCellSide;
    tbx::TBitmap grid(8 * side, 6 * side, tbx::TPixelFormat::pf32bit);
    tbx::TCanvas& canvas = grid.Canvas();
    tbx::TCellScheduler scheduler;
    auto ms = [] { return int64_t(Now() * 1e3); };
    const double t0 = CpuNow();
    const int64_t start = ms();
    for (size_t i = 0; i < cells.size(); ++i) {
        scheduler.Play(i, cells[i], start);
        tbx::DrawCell(canvas, int(i % 8) * side, int(i / 8) * side, side, cells[i].get(), 0, tbx::clBlack);
    }
    std::vector<tbx::TCellScheduler::TKey> changed;
    int drawn = 0;
    for (int64_t now = start; now - start < int64_t(seconds * 1e3); now = ms()) {
        changed.clear();
        const std::optional<int64_t> wake = scheduler.Advance(now, changed);
        for (const auto key : changed) {
            const tbx::TCellPlayer* player = scheduler.Find(key);
            tbx::DrawCell(canvas, int(key % 8) * side, int(key / 8) * side, side, player->Frames().get(), player->Frame(), tbx::clBlack);
            ++drawn;
        }
        if (!wake) break;
        const int64_t wait = *wake - ms();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    *draws = drawn;
    return CpuNow() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    tbx::SetMainThread();
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tobrenix-bench-classify";
    const double seconds = argc > 2 ? std::stod(argv[2]) : 10.0;
    EnsureClassifyFolder(dir);
    const std::vector<std::string> files = GifFiles(dir);
    const std::vector<std::string> screen(files.begin(), files.begin() + std::min<size_t>(kScreenCells, files.size()));
    std::printf("%zu files in %s; cells of %d x %d, %d workers\n", files.size(), dir.c_str(), tbx::kDefaultCellSide,
                tbx::kDefaultCellSide, kWorkers);

    tbx::TCellOptions options;
    tbx::TCellWorkers workers(options, kWorkers);
    // Warm: the page cache, and the workers' first runs.
    DecodeFirstFrames(files);
    FillCells(workers, files);

    // 1.
    int made = 0;
    const double tScreen = BestWallSeconds([&] { made = FillCells(workers, screen); });
    const double tDecode = BestWallSeconds([&] { DecodeFirstFrames(screen); });
    std::printf("\nfirst screen: %d cells in %.1f ms; their first frames decoded on one thread %.1f ms\n", made, tScreen * 1e3,
                tDecode * 1e3);
    std::printf("first-screen-vs-decode: %.2f   (target at most 0.7 on two cores)\n", tScreen / tDecode);

    // 2.
    int cells = 0, theirs = 0;
    const double tAll = BestWallSeconds([&] { cells = FillCells(workers, files); }, 3);
    const double tGiflib = BestWallSeconds([&] { theirs = GiflibFirstFrames(files); }, 3);
    std::printf("\nwhole folder: %d cells in %.0f ms (%.0f a second); giflib %d first frames in %.0f ms (%.0f a second)\n", cells,
                tAll * 1e3, cells / tAll, theirs, tGiflib * 1e3, theirs / tGiflib);
    std::printf("cells-per-second-vs-giflib: %.2f   (target at least 4)\n", (cells / tAll) / (theirs / tGiflib));

    // 3.
    std::vector<fs::path> animations;
    for (int k = 0; k < 6; ++k) {
        const fs::path p = fs::temp_directory_path() / ("tobrenix-bench-overview-" + std::to_string(k) + ".gif");
        const Bytes bytes = Animation(25, k);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        animations.push_back(p);
    }
    // One pass of each cell made, each cell its own frames (as 48 files would have).
    std::vector<std::shared_ptr<const tbx::TCellFrames>> grid;
    for (int i = 0; i < kScreenCells; ++i) grid.push_back(tbx::ReadCellFrames(animations[size_t(i) % animations.size()].string(), options, true));
    size_t bytes = 0;
    for (const auto& c : grid) bytes += c->Bytes();
    int draws = 0, paints = 0;
    const double cpuGrid = PlayGrid(grid, seconds, &draws);
    const double cpuOne = PlayOne(animations[0], seconds, &paints);
    std::printf("\n48 cells of 640 x 480 (%d frames each, %.1f MiB fitted): %d cell draws in %.0f s, %.3f s of processor time\n",
                int(grid[0]->Frames.size()), double(bytes) / (1 << 20), draws, seconds, cpuGrid);
    std::printf("one at its natural size through the painter: %d repaints, %.3f s of processor time\n", paints, cpuOne);
    std::printf("grid-play-cpu-vs-one: %.2f   (target at most 1.0)\n", cpuGrid / cpuOne);
    for (const fs::path& p : animations) fs::remove(p);
    tbx::GifEngineShutdown();
    return 0;
}
