// gifdump: loads GIF files with the engine and prints what it made of them, one block of plain
// lines per file. With --indices DIR, also writes each frame's colour indices to
// DIR/<file name>.<frame>.idx. With --render DIR, plays each file once through the animation
// painter (not threaded, on a clock of its own, so nothing waits and every run is the same) onto
// a surface of the --background colour the size of the logical screen, and writes the surface
// after each painted frame as raw RGBA to DIR/<file name>.<n>.rgba; with --frames LIST, shows the
// listed frames in that order through stepping instead. A file that cannot be rendered (its
// screen beyond the bound on screen-sized bitmaps, or any other failure) gets a "render: error" line in its
// report and the next file is rendered. With --facts, prints each file's facts as the
// classification pass keeps them, one line per file; with --same, the groups of files that show
// the same pictures, one group per line; with --similar, the groups of files that show the same
// animation in other forms (resized, recoloured, re-encoded, re-timed), one group per line after
// its distance; with --index FILE, all three take what that index knows of
// unchanged files from it and keep what they read in it, and say on standard error how many
// look-ups it answered. With --contact-sheet OUT.ppm, writes the first frames of the files as one
// binary PPM instead, each fitted and centred in its cell (--cell, --columns, --background).
// Exits 1 when any file failed, 2 on a wrong command line.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Facts.h"
#include "app/Index.h"
#include "app/Similar.h"
#include "app/Sorter.h"
#include "gif/GIFCounter.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFCells.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFStepper.h"
#include "platform/Threads.h"

using namespace tbx;

namespace {

struct Options {
    std::string indexDir;
    std::string renderDir;
    TColor background = clBlack;
    // --frames: the frames --render shows, in this order, through stepping.
    std::vector<int> frames;
    bool stepping = false;
    // --facts, --same, --similar: one of the one-line reports instead of the blocks.
    bool facts = false;
    bool same = false;
    bool similar = false;
    // --threshold: the distance at which --similar still groups two files.
    std::optional<double> threshold;
    // --index: the index those two use.
    std::string indexFile;
    // --contact-sheet: where the sheet goes, with its cells' side and columns.
    std::string contactSheet;
    int cell = kDefaultCellSide;
    int columns = 8;
    bool cellGiven = false;
    std::vector<std::string> files;
};

// Every option takes one value; a new one is one more row here. set stores the value and answers
// "" or what is wrong with it.
struct OptionSpec {
    const char* name;
    const char* value;
    std::string help;
    std::function<std::string(Options&, const std::string&)> set;
};

const OptionSpec kOptions[] = {
    {"--indices", "DIR", "also write each frame's colour indices to DIR/<file name>.<frame>.idx",
     [](Options& o, const std::string& v) {
         o.indexDir = v;
         return std::string();
     }},
    {"--threshold", "N",
     "with --similar: group files whose distance is at most N (0 to 128, default " +
         std::to_string(int(kDefaultSimilarThreshold)) + ")",
     [](Options& o, const std::string& v) {
         char* end = nullptr;
         const double n = std::strtod(v.c_str(), &end);
         if (v.empty() || end != v.c_str() + v.size() || !(n >= 0 && n <= 128))
             return std::string("not a number from 0 to 128");
         o.threshold = n;
         return std::string();
     }},
    {"--index", "FILE",
     "with --facts, --same or --similar: what the index FILE (made when missing) knows of unchanged files is taken from it, and "
     "what is read is kept in it",
     [](Options& o, const std::string& v) {
         o.indexFile = v;
         return std::string();
     }},
    {"--render", "DIR", "play each file once through the painter and write the picture after each frame to DIR/<file name>.<n>.rgba",
     [](Options& o, const std::string& v) {
         o.renderDir = v;
         return std::string();
     }},
    {"--contact-sheet", "OUT.ppm",
     "write the first frames of the files as one binary PPM instead of the report: each fitted into its cell as the "
     "viewing area fits pictures (reduced by averaging, enlarged by whole multiples) and centred over the background, "
     "the cells left to right and top to bottom in the order given; a file that cannot be read leaves its cell in "
     "the background colour",
     [](Options& o, const std::string& v) {
         if (v.empty()) return std::string("an empty file name");
         o.contactSheet = v;
         return std::string();
     }},
    {"--cell", "N", "with --contact-sheet: cells of N x N pixels, 1 to 4096 (default 128)",
     [](Options& o, const std::string& v) {
         if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos || std::stoi(v) < 1 ||
             std::stoi(v) > 4096)
             return std::string("not a whole number from 1 to 4096");
         o.cell = std::stoi(v);
         o.cellGiven = true;
         return std::string();
     }},
    {"--columns", "C", "with --contact-sheet: C cells to a row, 1 to 1000 (default 8; fewer when there are fewer files)",
     [](Options& o, const std::string& v) {
         if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos || std::stoi(v) < 1 ||
             std::stoi(v) > 1000)
             return std::string("not a whole number from 1 to 1000");
         o.columns = std::stoi(v);
         o.cellGiven = true;
         return std::string();
     }},
    {"--background", "RRGGBB",
     "the colour --render plays onto and --contact-sheet lays the pictures over (hexadecimal red, green, blue; "
     "default 000000)",
     [](Options& o, const std::string& v) {
         if (v.size() != 6 || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
             return std::string("not six hexadecimal digits");
         const unsigned long rgb = std::stoul(v, nullptr, 16);
         o.background = RGBColor(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
         return std::string();
     }},
    {"--frames", "LIST",
     "with --render: show the frames of the comma-separated LIST (for example 3,2,1,0,5,4) in that order, each as "
     "playing one pass from the start shows it, and write the picture after each to DIR/<file name>.<i>.rgba, i "
     "counting the listed frames from 0",
     [](Options& o, const std::string& v) {
         o.frames.clear();
         o.stepping = true;
         size_t at = 0;
         while (at <= v.size()) {
             const size_t comma = std::min(v.find(',', at), v.size());
             const std::string number = v.substr(at, comma - at);
             if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
                 return std::string("not a comma-separated list of frame numbers");
             o.frames.push_back(std::stoi(number));
             at = comma + 1;
         }
         return std::string();
     }},
};

void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: gifdump [OPTION]... FILE...\n"
                     "Loads each GIF file with the engine and prints what it made of it.\n\n");
    for (const OptionSpec& o : kOptions) std::fprintf(to, "  %s %s\n      %s\n", o.name, o.value, o.help.c_str());
    std::fprintf(to, "  --facts\n      print each file's facts instead, one line per file: frames, logical screen, one "
                     "pass in milliseconds as the painter plays it and at the file's own pace, loop count, size in bytes\n"
                     "  --same\n      print instead the groups of files that show the same pictures (screen, frames, "
                     "composed pixels, delays), one group per line, the names separated by tabs\n"
                     "  --similar\n      print instead the groups of files that show the same animation in other forms "
                     "(resized, recoloured, re-encoded, cropped a little, re-timed), one group per line: the group's "
                     "distance, then the names, separated by tabs\n");
    std::fprintf(to, "  --help\n      print this text\n"
                     "  --\n      end of options: every argument after it is a file\n\n"
                     "Exit status: 0 when every file loaded, 1 when any failed, 2 on a wrong command line.\n");
}

// Parses the command line into o; returns -1 to go on, or the exit status.
int ParseCommandLine(int argc, char** argv, Options& o) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--facts" || arg == "--same" || arg == "--similar") {
            (arg == "--facts" ? o.facts : arg == "--same" ? o.same : o.similar) = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : kOptions)
            if (arg == candidate.name) spec = &candidate;
        if (!spec) {
            std::fprintf(stderr, "gifdump: unknown option '%s' (gifdump --help lists the options)\n", arg.c_str());
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "gifdump: %s needs a value: %s %s\n", spec->name, spec->name, spec->value);
            return 2;
        }
        if (const std::string wrong = spec->set(o, argv[++i]); !wrong.empty()) {
            std::fprintf(stderr, "gifdump: %s %s: %s\n", spec->name, argv[i], wrong.c_str());
            return 2;
        }
    }
    if (o.files.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    if (int(o.facts) + int(o.same) + int(o.similar) > 1) {
        std::fprintf(stderr, "gifdump: --facts, --same and --similar are three reports; ask for one\n");
        return 2;
    }
    if (!o.indexFile.empty() && !o.facts && !o.same && !o.similar) {
        std::fprintf(stderr, "gifdump: --index works with --facts, --same and --similar\n");
        return 2;
    }
    if (o.threshold && !o.similar) {
        std::fprintf(stderr, "gifdump: --threshold works with --similar\n");
        return 2;
    }
    if (o.cellGiven && o.contactSheet.empty()) {
        std::fprintf(stderr, "gifdump: --cell and --columns need --contact-sheet OUT.ppm\n");
        return 2;
    }
    if (!o.contactSheet.empty() && (o.facts || o.same || o.similar || o.threshold || !o.renderDir.empty() || !o.indexDir.empty() || !o.indexFile.empty())) {
        std::fprintf(stderr, "gifdump: --contact-sheet is a report of its own; it takes --cell, --columns and --background\n");
        return 2;
    }
    if (o.stepping && o.renderDir.empty()) {
        std::fprintf(stderr, "gifdump: --frames needs --render DIR\n");
        return 2;
    }
    return -1;
}

bool WriteRgba(const std::string& out, const TBitmap& bitmap) {
    // Row by row: a copy of the whole surface would be one more screen-sized buffer.
    FILE* fp = std::fopen(out.c_str(), "wb");
    bool written = fp != nullptr;
    std::vector<uint8_t> row(size_t(bitmap.Width()) * 4);
    for (int y = 0; written && y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const uint32_t p = bitmap.Row32(y)[x];
            uint8_t* d = &row[size_t(x) * 4];
            d[0] = uint8_t(p >> 16), d[1] = uint8_t(p >> 8), d[2] = uint8_t(p), d[3] = 255;
        }
        written = std::fwrite(row.data(), 1, row.size(), fp) == row.size();
    }
    if (fp && std::fclose(fp) != 0) written = false;
    if (!written) std::fprintf(stderr, "gifdump: cannot write %s\n", out.c_str());
    return written;
}

// The surface a file is rendered on: the logical screen in the background colour. The screen is
// held to the bound on screen-sized bitmaps, as every screen-sized thing the display makes.
std::unique_ptr<TBitmap> MakeSurface(const TGIFImage& image, TColor background) {
    CheckScreenSize(image.PictureWidth(), image.PictureHeight());
    auto surface = std::make_unique<TBitmap>(image.PictureWidth(), image.PictureHeight(), TPixelFormat::pf32bit);
    TCanvas& canvas = surface->Canvas();
    canvas.Brush.Color = background;
    canvas.FillRect(canvas.ClipRect());
    return surface;
}

// Shows the listed frames in their order through the stepper.
bool RenderSteps(const std::string& base, TGIFImage& image, const Options& o) {
    for (const int k : o.frames)
        if (k >= image.Frames->Count())
            throw GIFException("no frame " + std::to_string(k) + " (it has " + std::to_string(image.Frames->Count()) + ")");
    const std::unique_ptr<TBitmap> surface = MakeSurface(image, o.background);
    TCanvas& canvas = surface->Canvas();
    const uint16_t options = static_cast<uint16_t>((DefaultPaintOptions | PaintAnimate) & ~(PaintThreaded | PaintRepeat));
    TGIFFrameStepper stepper(image, canvas, canvas.ClipRect(), options, ResolveBackground(image, clNone));
    bool ok = true;
    for (size_t i = 0; i < o.frames.size(); ++i) {
        stepper.Show(o.frames[i]);
        ok = WriteRgba(base + "." + std::to_string(i) + ".rgba", *surface) && ok;
    }
    return ok;
}

// Plays the loaded picture once; false when a frame could not be written. Throws what keeps the
// file from being rendered.
bool Play(const std::string& base, TGIFImage& image, const Options& o) {
    const std::unique_ptr<TBitmap> surface = MakeSurface(image, o.background);
    TCanvas& canvas = surface->Canvas();
    uint32_t now = 0;
    PainterTiming() = {[&now] { return now; }, [&now](int ms) { now += static_cast<uint32_t>(ms); }};
    struct ClockBack {
        ~ClockBack() { PainterTiming() = {}; }
    } clockBack;
    bool ok = true;
    int painted = 0;
    Presentation(image).FrameDoneHandler = [&](TGIFPainter* painter) {
        ok = WriteRgba(base + "." + std::to_string(painted++) + ".rgba", painter->TargetCanvas->Bitmap()) && ok;
    };
    image.PaintOptions = static_cast<uint16_t>((DefaultPaintOptions | PaintAnimate) & ~(PaintThreaded | PaintRepeat));
    image.DrawOn(canvas, canvas.ClipRect());
    // A still picture is drawn at once, without a painter.
    if (painted == 0) ok = WriteRgba(base + ".0.rgba", *surface) && ok;
    return ok;
}

// Renders the loaded picture; a failure is one line of the file's report.
bool Render(const std::string& path, TGIFImage& image, const Options& o) {
    if (image.IsEmpty()) return true;
    const size_t slash = path.rfind('/');
    const std::string base = o.renderDir + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
    try {
        return o.stepping ? RenderSteps(base, image, o) : Play(base, image, o);
    } catch (const std::exception& e) {
        std::printf("render: error %s: %s\n", ExceptionClassName(e).c_str(), e.what());
        return false;
    }
}

// Prints the report of one file; false when the file could not be loaded or its indices not written.
bool Dump(const std::string& path, const Options& options) {
    const std::string& indexDir = options.indexDir;
    bool ok = true;
    TGIFImage image;
    std::vector<std::string> warnings;
    image.WarningHandler = [&](TPersistent*, int, const std::string& message) { warnings.push_back(message); };
    std::string result = "ok";
    try {
        image.LoadFromPath(path);
    } catch (const std::exception& e) {
        result = "error " + ExceptionClassName(e) + ": " + e.what();
        ok = false;
    }

    std::printf("file: %s\n", path.c_str());
    std::printf("result: %s\n", result.c_str());
    std::printf("screen: %d %d\n", image.PictureWidth(), image.PictureHeight());
    std::printf("frames: %d\n", image.Frames->Count());
    const TGIFAppExtNSLoop* loop = nullptr;
    for (int i = 0; i < image.Frames->Count(); ++i) {
        TGIFSubImage* f = image.Frames->Item(i);
        const TGIFGraphicControlExtension* gc = f->GraphicControl;
        std::string transparent = f->HasTransparency && gc ? std::to_string(gc->TransparentColorIndex()) : "-";
        std::string delay = gc ? std::to_string(gc->DelayTime()) : "-";
        std::string disposal = gc ? std::to_string(gc->DisposalMethod()) : "-";
        std::printf("frame %d: left %d top %d width %d height %d interlaced %d transparent %s delay %s disposal %s empty %d\n",
                    i, f->FrameLeft(), f->FrameTop(), f->FrameWidth(), f->FrameHeight(), f->IsInterlaced() ? 1 : 0,
                    transparent.c_str(), delay.c_str(), disposal.c_str(), f->IsEmpty() ? 1 : 0);
        for (int e = 0; e < f->Extensions->Count() && !loop; ++e)
            loop = dynamic_cast<const TGIFAppExtNSLoop*>(f->Extensions->Item(e));
        if (!indexDir.empty() && f->PixelData) {
            const size_t slash = path.rfind('/');
            const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
            const std::string out = indexDir + "/" + base + "." + std::to_string(i) + ".idx";
            FILE* fp = std::fopen(out.c_str(), "wb");
            bool written = fp && std::fwrite(f->PixelData.get(), 1, f->PixelDataSize, fp) == f->PixelDataSize;
            if (fp && std::fclose(fp) != 0) written = false;
            if (!written) {
                std::fprintf(stderr, "gifdump: cannot write %s\n", out.c_str());
                ok = false;
            }
        }
    }
    if (loop)
        std::printf("loop: %u\n", loop->LoopCount);
    else
        std::printf("loop: none\n");
    for (const auto& w : warnings) std::printf("warning: %s\n", w.c_str());
    if (!options.renderDir.empty() && result == "ok") ok = Render(path, image, options) && ok;
    return ok;
}

// One line per file: what the classification pass keeps of it, from the index when it knows the
// file as it is.
bool PrintFacts(const std::string& path, TIndex* index, int64_t readSince) {
    std::optional<TFrameCount> count;
    if (index)
        if (const std::optional<TFileVersion> now = FileVersionOf(path)) count = index->Count(path, *now);
    if (!count) {
        TGIFImage image;
        count = CountFrames(image, path);
        if (index) index->KeepCount(path, *count, readSince);
    }
    try {
        if (count->Failure) std::rethrow_exception(count->Failure);
        const TFileFacts& f = count->Facts;
        const std::string loop = f.LoopCount < 0 ? "none" : std::to_string(f.LoopCount);
        // duration as the painter plays it (12 ms a delay unit), file-duration at the file's own pace.
        std::printf("%s: frames %d screen %dx%d duration %lld ms file-duration %lld ms loop %s size %lld\n", path.c_str(),
                    f.Frames, f.Width, f.Height, static_cast<long long>(f.PassMs), static_cast<long long>(f.FilePassMs()),
                    loop.c_str(), static_cast<long long>(f.FileSize));
        return true;
    } catch (const std::exception& e) {
        std::printf("%s: error %s: %s\n", path.c_str(), ExceptionClassName(e).c_str(), e.what());
        return false;
    }
}

// The groups of files that show the same, through the window's own command.
bool PrintSame(const std::vector<std::string>& files, TIndex* index) {
    TFingerprintCache cache;
    cache.Index = index;
    const auto prints = Fingerprints(files, cache, DefaultPassWorkers(), nullptr);
    bool ok = true;
    for (size_t i = 0; i < files.size(); ++i)
        if (!(*prints)[i]) {
            std::fprintf(stderr, "gifdump: %s: cannot be shown, so it is the same as no other file\n", files[i].c_str());
            ok = false;
        }
    for (const std::vector<int>& group : SameGroups(*prints)) {
        for (size_t k = 0; k < group.size(); ++k)
            std::printf("%s%s", k ? "\t" : "", files[size_t(group[k])].c_str());
        std::printf("\n");
    }
    return ok;
}

// The groups of files that show the same animation in other forms, through the sorter core.
bool PrintSimilar(const std::vector<std::string>& files, TIndex* index, double threshold) {
    const auto signatures = Signatures(files, index, DefaultPassWorkers(), nullptr);
    bool ok = true;
    for (size_t i = 0; i < files.size(); ++i)
        if (!(*signatures)[i]) {
            std::fprintf(stderr, "gifdump: %s: cannot be shown, so it is like no other file\n", files[i].c_str());
            ok = false;
        }
    TSimilarSearch search;
    search.Threshold = threshold;
    for (const TSimilarGroup& group : SimilarGroups(*signatures, search)) {
        std::printf("%.2f", group.Distance);
        for (const int member : group.Members) std::printf("\t%s", files[size_t(member)].c_str());
        std::printf("\n");
    }
    return ok;
}

// The first frames of the files in one binary PPM; a file that cannot be read is named on
// standard error and leaves its cell in the background colour.
bool WriteContactSheet(const Options& o) {
    TContactSheetOptions sheetOptions;
    sheetOptions.Side = o.cell;
    sheetOptions.Columns = o.columns;
    sheetOptions.Background = o.background;
    std::vector<std::pair<int, std::string>> failed;
    std::unique_ptr<TBitmap> sheet;
    try {
        sheet = ContactSheet(o.files, sheetOptions, &failed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gifdump: --contact-sheet: %s\n", e.what());
        return false;
    }
    for (const auto& [index, message] : failed)
        std::fprintf(stderr, "gifdump: %s: cannot be read: %s\n", o.files[size_t(index)].c_str(), message.c_str());
    FILE* fp = std::fopen(o.contactSheet.c_str(), "wb");
    bool written = fp && std::fprintf(fp, "P6\n%d %d\n255\n", sheet->Width(), sheet->Height()) > 0;
    std::vector<uint8_t> row(size_t(sheet->Width()) * 3);
    for (int y = 0; written && y < sheet->Height(); ++y) {
        const uint32_t* p = sheet->Row32(y);
        for (int x = 0; x < sheet->Width(); ++x) {
            row[size_t(x) * 3] = uint8_t(p[x] >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(p[x] >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(p[x]);
        }
        written = std::fwrite(row.data(), 1, row.size(), fp) == row.size();
    }
    if (fp && std::fclose(fp) != 0) written = false;
    if (!written) std::fprintf(stderr, "gifdump: cannot write %s\n", o.contactSheet.c_str());
    return written && failed.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = ParseCommandLine(argc, argv, options); status >= 0) return status;
    SetMainThread();
    InstallGIFDisplay();
    GifEngineStartup(24);
    bool allLoaded = true;
    std::unique_ptr<TIndex> index;
    const auto tellIndex = [&index] {
        if (index && index->TakeNews()) std::fprintf(stderr, "gifdump: %s\n", index->ProblemText().c_str());
    };
    if (!options.indexFile.empty()) {
        index = std::make_unique<TIndex>(options.indexFile);
        tellIndex();
    }
    if (!options.contactSheet.empty()) {
        allLoaded = WriteContactSheet(options);
    } else if (options.same) {
        allLoaded = PrintSame(options.files, index.get());
    } else if (options.similar) {
        allLoaded = PrintSimilar(options.files, index.get(), options.threshold.value_or(kDefaultSimilarThreshold));
    } else if (options.facts) {
        const int64_t readSince = WallClockNs();
        for (const std::string& file : options.files) allLoaded = PrintFacts(file, index.get(), readSince) && allLoaded;
    } else {
        for (size_t i = 0; i < options.files.size(); ++i) {
            if (i) std::printf("\n");
            allLoaded = Dump(options.files[i], options) && allLoaded;
        }
    }
    if (index) {
        index->Flush();
        tellIndex();
        std::fprintf(stderr, "gifdump: index: %d of %d look-ups answered\n", index->Found, index->LookedUp);
    }
    GifEngineShutdown();
    return allLoaded ? 0 : 1;
}
