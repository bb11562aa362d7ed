// Cells: gifdump's contact sheet against giflib's composed first frames fitted by the viewing
// area's rules (written here from the rules, not from the code); the first-frame load against
// the full load; players and their scheduler on a clock of the test's own; the store's budget;
// the workers' order and a broken file.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "gif/GIFReader.h"
#include "gif/TestSupport.h"
#include "gif/display/GIFCells.h"
#include "gif/display/GIFDisplay.h"

using namespace tbx;
using namespace gifbytes;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> SuiteFiles() {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(TestDataDir()))
        if (e.is_regular_file() && e.path().extension() == ".gif") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// giflib's first frame with pixels composed on the logical screen over background: the screen
// grown to every image's reach, the image's own table or else the global one, an index past the
// table black, the transparent index showing the background. Nothing when giflib cannot read the
// file, or it has what these rules leave open (an image of no size, no colour table at all).
std::optional<Rgb> GiflibFirstFrame(const std::string& path, uint32_t background) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return std::nullopt;
    std::optional<Rgb> out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        Rgb rgb;
        rgb.width = gif->SWidth;
        rgb.height = gif->SHeight;
        bool plain = true;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
            plain = plain && d.Width > 0 && d.Height > 0;
            rgb.width = std::max(rgb.width, std::min(d.Left + d.Width, 65535));
            rgb.height = std::max(rgb.height, std::min(d.Top + d.Height, 65535));
        }
        const SavedImage& image = gif->SavedImages[0];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        if (plain && map && int64_t(rgb.width) * rgb.height <= (int64_t(1) << 22)) {
            GraphicsControlBlock gcb {};
            gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            DGifSavedExtensionToGCB(gif, 0, &gcb);
            rgb.pixels.assign(size_t(rgb.width) * size_t(rgb.height), background);
            const GifImageDesc& d = image.ImageDesc;
            for (int y = 0; y < d.Height; ++y)
                for (int x = 0; x < d.Width; ++x) {
                    const int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                    if (index == gcb.TransparentColor) continue;
                    uint32_t c = 0;
                    if (index < map->ColorCount) {
                        const GifColorType& e = map->Colors[index];
                        c = uint32_t(e.Red) << 16 | uint32_t(e.Green) << 8 | e.Blue;
                    }
                    rgb.pixels[size_t(d.Top + y) * size_t(rgb.width) + size_t(d.Left + x)] = c;
                }
            out = std::move(rgb);
        }
    }
    DGifCloseFile(gif, &error);
    return out;
}

// The viewing area's fit rules into a side x side cell, centred over background: a picture that
// fits is enlarged by the largest whole multiple that fits (each pixel repeated), a larger one
// reduced so that its longer side fills the cell, each shown pixel the rounded average of the
// whole source pixels it covers (source pixels i * source / shown up to (i + 1) * source / shown).
Rgb FitIntoCell(const Rgb& picture, int side, uint32_t background) {
    Rgb cell;
    cell.width = cell.height = side;
    cell.pixels.assign(size_t(side) * size_t(side), background);
    const int w = picture.width, h = picture.height;
    int sw, sh;
    if (w <= side && h <= side) {
        const int k = std::min(side / w, side / h);
        sw = w * k;
        sh = h * k;
    } else if (w >= h) {
        sw = side;
        sh = std::max(1, int(int64_t(h) * side / w));
    } else {
        sh = side;
        sw = std::max(1, int(int64_t(w) * side / h));
    }
    const int left = (side - sw) / 2, top = (side - sh) / 2;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            const int x0 = int(int64_t(x) * w / sw), x1 = std::max(x0 + 1, int(int64_t(x + 1) * w / sw));
            const int y0 = int(int64_t(y) * h / sh), y1 = std::max(y0 + 1, int(int64_t(y + 1) * h / sh));
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint32_t p = picture.At(sx, sy);
                    r += p >> 16, g += (p >> 8) & 0xFF, b += p & 0xFF, ++n;
                }
            cell.pixels[size_t(top + y) * size_t(side) + size_t(left + x)] =
                uint32_t((r + n / 2) / n) << 16 | uint32_t((g + n / 2) / n) << 8 | uint32_t((b + n / 2) / n);
        }
    return cell;
}

std::optional<Rgb> ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P6" || max != 255 || w <= 0 || h <= 0) return std::nullopt;
    Rgb rgb;
    rgb.width = w;
    rgb.height = h;
    std::vector<unsigned char> bytes(size_t(w) * size_t(h) * 3);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return std::nullopt;
    for (size_t i = 0; i < bytes.size(); i += 3) rgb.pixels.push_back(uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
    return rgb;
}

fs::path TempDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

// Every suite file in one sheet, at a cell size that reduces most and at one that enlarges the
// small ones; files the engine cannot read leave their cells in the background colour.
TEST(Cells, ContactSheetCellsAreGiflibsFirstFramesFitted) {
    const std::vector<std::string> files = SuiteFiles();
    ASSERT_GT(files.size(), 50u);
    const fs::path dir = TempDir("tobrenix-contact-sheet");
    const uint32_t background = 0x0C2238;
    const int columns = 7;
    for (const int side : {40, 150}) {
        SCOPED_TRACE(side);
        const std::string out = (dir / ("sheet" + std::to_string(side) + ".ppm")).string();
        std::string command = std::string(TOBRENIX_GIFDUMP) + " --contact-sheet " + out + " --cell " + std::to_string(side) +
                              " --columns " + std::to_string(columns) + " --background 0C2238";
        for (const std::string& f : files) command += " '" + f + "'";
        command += " 2>" + (dir / "errors.txt").string();
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        const std::optional<Rgb> sheet = ReadPpm(out);
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->width, columns * side);
        ASSERT_EQ(sheet->height, int((files.size() + columns - 1) / columns) * side);
        int compared = 0, unread = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i]);
            const int cx = int(i % columns) * side, cy = int(i / columns) * side;
            bool readable = true;
            try {
                TGIFImage image;
                image.LoadFromPath(files[i]);
                readable = image.Frames->Count() > 0;
            } catch (const std::exception&) {
                readable = false;
            }
            std::optional<Rgb> expected;
            if (!readable) {
                ++unread;
                expected = Rgb {side, side, std::vector<uint32_t>(size_t(side) * size_t(side), background)};
            } else if (const std::optional<Rgb> first = GiflibFirstFrame(files[i], background)) {
                expected = FitIntoCell(*first, side, background);
                ++compared;
            }
            if (!expected) continue;
            int differing = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (sheet->At(cx + x, cy + y) != expected->At(x, y) && ++differing <= 2)
                        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << sheet->At(cx + x, cy + y)
                                      << " != " << expected->At(x, y);
            EXPECT_EQ(differing, 0);
        }
        EXPECT_GT(compared, 60);
        EXPECT_GT(unread, 0);
        // Unreadable files fail the run.
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    fs::remove_all(dir);
}

// The first-frame load holds the picture the full load holds: the same frames, screen and
// pixels (the later frames decoded on demand), and the cell's first frame is the same.
TEST(Cells, FirstFrameLoadIsTheFullLoad) {
    int loaded = 0;
    for (const std::string& path : SuiteFiles()) {
        SCOPED_TRACE(path);
        TGIFImage full, first;
        std::string fullError, firstError;
        try {
            full.LoadFromPath(path);
        } catch (const std::exception& e) {
            fullError = e.what();
        }
        try {
            LoadFirstShownFromPath(first, path);
        } catch (const std::exception& e) {
            firstError = e.what();
        }
        ASSERT_EQ(fullError, firstError);
        if (!fullError.empty()) continue;
        ++loaded;
        ASSERT_EQ(full.Frames->Count(), first.Frames->Count());
        EXPECT_EQ(full.PictureWidth(), first.PictureWidth());
        EXPECT_EQ(full.PictureHeight(), first.PictureHeight());
        for (int i = 0; i < full.Frames->Count(); ++i) {
            const TGIFSubImage& a = *full.Frames->Item(i);
            const TGIFSubImage& b = *first.Frames->Item(i);
            ASSERT_EQ(a.PixelDataSize, b.PixelDataSize) << i;
            ASSERT_EQ(bool(a.PixelData), bool(b.PixelData)) << i;
            if (a.PixelData) {
                EXPECT_EQ(std::memcmp(a.PixelData.get(), b.PixelData.get(), a.PixelDataSize), 0) << i;
            }
        }
    }
    EXPECT_GT(loaded, 60);
}

TEST(Cells, OnlyTheFirstFrameIsDecodedAndThePassMatchesTheFullPicture) {
    Builder g;
    g.Header().Screen(4, 4, 0x81).Table(4).Loop(0);
    for (int f = 0; f < 5; ++f) g.GraphicControl(0, f + 1, 0).SimpleImage(4, 4, Bytes(16, uint8_t(f % 4)));
    const fs::path dir = TempDir("tobrenix-cells-first");
    const fs::path path = dir / "five.gif";
    g.Trailer();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(g.b.data()), std::streamsize(g.b.size()));
    TGIFImage first;
    LoadFirstShownFromPath(first, path.string());
    ASSERT_EQ(first.Frames->Count(), 5);
    EXPECT_FALSE(first.Frames->Item(0)->PixelData.OnDemand());
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(first.Frames->Item(i)->PixelData.OnDemand()) << i;

    TCellOptions options;
    options.Side = 8;
    const auto one = ReadCellFrames(path.string(), options, false);
    const auto pass = ReadCellFrames(path.string(), options, true);
    ASSERT_EQ(one->Frames.size(), 1u);
    EXPECT_FALSE(one->Whole);
    ASSERT_EQ(pass->Frames.size(), 5u);
    EXPECT_TRUE(pass->Whole);
    EXPECT_EQ(pass->Passes, 0);
    EXPECT_EQ(one->Place, (TCellPlace {0, 0, 8, 8}));
    for (int i = 0; i < 5; ++i) {
        // Delays 1 and 2 count as the minimum 3 units of 12 ms.
        EXPECT_EQ(pass->Frames[size_t(i)].DelayMs, std::max(i + 1, 3) * 12) << i;
        // Table entry i is (i, 2i, 3i): the frame's colour fills the 8 x 8 cell.
        const int c = i % 4;
        EXPECT_EQ(pass->Frames[size_t(i)].Pixels->Row32(7)[7], 0xFF000000u | uint32_t(c) << 16 | uint32_t(2 * c) << 8 | uint32_t(3 * c));
    }
    EXPECT_EQ(std::memcmp(one->Frames[0].Pixels->Row32(0), pass->Frames[0].Pixels->Row32(0), 8 * 4), 0);
    fs::remove_all(dir);
}

// ---- playing ----

namespace {

// A cell's pass of frames with the delays given (1 x 1 pixels).
std::shared_ptr<const TCellFrames> Pass(const std::vector<int>& delays, int passes = 0, bool whole = true) {
    auto cell = std::make_shared<TCellFrames>();
    cell->Side = 1;
    cell->Place = {0, 0, 1, 1};
    for (const int d : delays) {
        TCellFrame f;
        f.Pixels = std::make_unique<TBitmap>(1, 1, TPixelFormat::pf32bit);
        f.DelayMs = d;
        cell->Frames.push_back(std::move(f));
        cell->PassMs += d;
    }
    cell->ShownFrames = int(delays.size());
    cell->Whole = whole;
    cell->Passes = passes;
    return cell;
}

}  // namespace

TEST(Cells, PlayerKeepsThePaceAndCountsPasses) {
    struct Case {
        const char* name;
        std::vector<int> delays;
        int passes;
        // (time, frame on show after advancing to it, whether it changed)
        std::vector<std::tuple<int64_t, int, bool>> steps;
        bool playingAtEnd;
    };
    const Case cases[] = {
        {"on time", {100, 50, 200}, 0, {{99, 0, false}, {100, 1, true}, {150, 2, true}, {349, 2, false}, {350, 0, true}}, true},
        // A late timer shows the frame due then; the next keeps the pass's pace (due at 350).
        {"late", {100, 50, 200}, 0, {{160, 2, true}, {349, 2, false}, {350, 0, true}, {450, 1, true}}, true},
        // More than a pass behind: the count starts again from the late time.
        {"far behind", {100, 50, 200}, 0, {{1000, 1, true}, {1049, 1, false}, {1050, 2, true}}, true},
        // Two passes: the last frame stays after the second.
        {"two passes", {10, 10}, 2, {{10, 1, true}, {20, 0, true}, {30, 1, true}, {40, 1, false}, {1000, 1, false}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCellPlayer player(Pass(c.delays, c.passes), 0);
        EXPECT_EQ(player.Frame(), 0);
        EXPECT_TRUE(player.Playing());
        for (const auto& [at, frame, changed] : c.steps) {
            SCOPED_TRACE(at);
            EXPECT_EQ(player.Advance(at), changed);
            EXPECT_EQ(player.Frame(), frame);
        }
        EXPECT_EQ(player.Playing(), c.playingAtEnd);
    }
    // A first frame alone, or a still, does not play.
    EXPECT_FALSE(TCellPlayer(Pass({100, 100}, 0, false), 0).Playing());
    EXPECT_FALSE(TCellPlayer(Pass({100}), 0).Playing());
}

TEST(Cells, SchedulerWakesForTheNextDueFrameAndTellsWhatChanged) {
    TCellScheduler scheduler;
    std::vector<TCellScheduler::TKey> changed;
    EXPECT_EQ(scheduler.Advance(0, changed), std::nullopt);
    // Many cells at different paces, one still.
    for (TCellScheduler::TKey k = 0; k < 100; ++k) scheduler.Play(k, Pass({int(20 + k), int(20 + k)}), 0);
    scheduler.Play(1000, Pass({50}), 0);
    EXPECT_EQ(scheduler.NextWake(), 20);
    EXPECT_EQ(scheduler.Advance(19, changed), 20);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(scheduler.Advance(25, changed), 26);
    EXPECT_EQ(changed, (std::vector<TCellScheduler::TKey> {0, 1, 2, 3, 4, 5}));
    // Cell 0 came round at 40, cells 6 to 19 changed once each.
    changed.clear();
    EXPECT_EQ(scheduler.Advance(40, changed), 41);
    std::sort(changed.begin(), changed.end());
    std::vector<TCellScheduler::TKey> want {0};
    for (TCellScheduler::TKey k = 6; k <= 20; ++k) want.push_back(k);
    EXPECT_EQ(changed, want);
    EXPECT_EQ(scheduler.Find(0)->Frame(), 0);
    EXPECT_EQ(scheduler.Find(20)->Frame(), 1);

    // Replaced and removed cells wake nobody any more.
    scheduler.Clear();
    scheduler.Play(7, Pass({30, 30}), 100);
    scheduler.Play(7, Pass({500, 500}), 100);
    scheduler.Play(8, Pass({10, 10}), 100);
    scheduler.Remove(8);
    EXPECT_EQ(scheduler.NextWake(), 600);
    changed.clear();
    EXPECT_EQ(scheduler.Advance(599, changed), 600);
    EXPECT_TRUE(changed.empty());
    // A cell that ends its passes leaves the schedule.
    scheduler.Clear();
    scheduler.Play(1, Pass({10, 10}, 1), 0);
    EXPECT_EQ(scheduler.Advance(10, changed), 20);
    EXPECT_EQ(scheduler.Advance(20, changed), std::nullopt);
    EXPECT_EQ(scheduler.Find(1)->Frame(), 1);
}

// ---- keeping ----

TEST(Cells, StoreDropsTheLeastRecentlySeenBeyondItsBudget) {
    const size_t one = Pass({10, 10})->Bytes();
    TCellStore store(3 * one);
    for (const char* name : {"a", "b", "c"}) store.Put(name, Pass({10, 10}));
    EXPECT_EQ(store.Count(), 3u);
    EXPECT_EQ(store.HeldBytes(), 3 * one);
    // a is seen again, so b is the least recently seen when d comes.
    EXPECT_TRUE(store.Find("a"));
    store.Put("d", Pass({10, 10}));
    EXPECT_TRUE(store.Find("a"));
    EXPECT_FALSE(store.Find("b"));
    EXPECT_TRUE(store.Find("c"));
    EXPECT_TRUE(store.Find("d"));
    store.Seen("c");
    store.Put("e", Pass({10, 10}));
    EXPECT_FALSE(store.Find("a"));  // seen before c and d
    EXPECT_LE(store.HeldBytes(), store.Budget());
    // Replacing an entry counts its new size only; one larger than the budget is not kept.
    store.Put("c", Pass(std::vector<int>(16, 10)));
    EXPECT_LE(store.HeldBytes(), store.Budget());
    EXPECT_FALSE(store.Find("c"));
    store.Clear();
    EXPECT_EQ(store.HeldBytes(), 0u);
}

// ---- the workers ----

TEST(Cells, WorkersMakeFirstFramesNearestFirstThenPassesAndReportABrokenFile) {
    const fs::path dir = TempDir("tobrenix-cells-workers");
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        Builder g;
        g.Header().Screen(2, 2, 0x81).Table(4).Loop(0);
        for (int f = 0; f < 3; ++f) g.GraphicControl(0, 5, 0).SimpleImage(2, 2, Bytes(4, uint8_t((f + i) % 4)));
        g.Trailer();
        paths.push_back((dir / ("a" + std::to_string(i) + ".gif")).string());
        std::ofstream(paths.back(), std::ios::binary).write(reinterpret_cast<const char*>(g.b.data()), std::streamsize(g.b.size()));
    }
    const std::string broken = (dir / "broken.gif").string();
    std::ofstream(broken, std::ios::binary) << "PNG or something, no GIF at all";
    const std::string missing = (dir / "missing.gif").string();

    TCellOptions options;
    options.Side = 4;
    TCellWorkers workers(options, 1);
    // The first cell's first frame is held up until the others are asked for.
    std::mutex m;
    std::condition_variable cv;
    bool asked = false, first = true;
    workers.SetReadyHook([&] {
        std::unique_lock lock(m);
        if (first) cv.wait(lock, [&] { return asked; });
        first = false;
    });
    workers.Request(paths[0], 0, true);
    workers.Request(paths[1], 5, true);
    workers.Request(paths[2], 1, true);
    workers.Request(broken, 2, true);
    workers.Request(missing, 3, false);
    {
        const std::lock_guard lock(m);
        asked = true;
    }
    cv.notify_all();
    workers.WaitIdle();
    std::vector<std::pair<std::string, bool>> order;  // path, whole
    for (const TCellReady& r : workers.TakeReady()) {
        SCOPED_TRACE(r.Path);
        if (r.Path == broken || r.Path == missing) {
            EXPECT_FALSE(r.Frames);
            EXPECT_FALSE(r.Error.empty());
            order.emplace_back(r.Path, false);
            continue;
        }
        ASSERT_TRUE(r.Frames);
        EXPECT_TRUE(r.Error.empty());
        EXPECT_EQ(r.Frames->Frames.size(), r.Frames->Whole ? 3u : 1u);
        order.emplace_back(r.Path, r.Frames->Whole);
    }
    const std::vector<std::pair<std::string, bool>> want {
        {paths[0], false}, {paths[2], false}, {broken, false}, {missing, false}, {paths[1], false},
        {paths[0], true},  {paths[2], true},  {paths[1], true}};
    EXPECT_EQ(order, want);

    // Kept: asking again is answered from the store, without reading the file.
    fs::remove(paths[2]);
    workers.Request(paths[2], 0, true);
    const std::vector<TCellReady> again = workers.TakeReady();
    ASSERT_EQ(again.size(), 1u);
    ASSERT_TRUE(again[0].Frames);
    EXPECT_TRUE(again[0].Frames->Whole);
    fs::remove_all(dir);
}

// Many cells on two workers while the caller asks, cancels and takes: run under ThreadSanitizer.
TEST(Cells, WorkersUnderLoad) {
    const std::vector<std::string> files = SuiteFiles();
    TCellOptions options;
    options.Side = 32;
    TCellWorkers workers(options, 2, 4 << 20);
    size_t made = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        workers.Request(files[i], int(i % 17), i % 3 == 0);
        if (i % 5 == 0) workers.Cancel(files[i / 2]);
        for (const TCellReady& r : workers.TakeReady()) made += r.Frames ? 1 : 0;
    }
    workers.WaitIdle();
    for (const TCellReady& r : workers.TakeReady()) made += r.Frames ? 1 : 0;
    EXPECT_GT(made, files.size() / 2);
    EXPECT_LE(workers.Store().HeldBytes(), workers.Store().Budget());
}
