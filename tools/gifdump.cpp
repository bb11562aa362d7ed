// gifdump: loads GIF files with the engine and prints what it made of them, one block of plain
// lines per file. With --indices DIR, also writes each frame's colour indices to
// DIR/<file name>.<frame>.idx. Exits 1 when any file failed, 2 on a wrong command line.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

using namespace tbx;

namespace {

struct Options {
    std::string indexDir;
    std::vector<std::string> files;
};

// Every option takes one value; a new one is one more row here. set stores the value and answers
// "" or what is wrong with it.
struct OptionSpec {
    const char* name;
    const char* value;
    const char* help;
    std::function<std::string(Options&, const std::string&)> set;
};

const OptionSpec kOptions[] = {
    {"--indices", "DIR", "also write each frame's colour indices to DIR/<file name>.<frame>.idx",
     [](Options& o, const std::string& v) {
         o.indexDir = v;
         return std::string();
     }},
};

void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: gifdump [OPTION]... FILE...\n"
                     "Loads each GIF file with the engine and prints what it made of it.\n\n");
    for (const OptionSpec& o : kOptions) std::fprintf(to, "  %s %s\n      %s\n", o.name, o.value, o.help);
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
    return -1;
}

// Prints the report of one file; false when the file could not be loaded or its indices not written.
bool Dump(const std::string& path, const std::string& indexDir) {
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
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = ParseCommandLine(argc, argv, options); status >= 0) return status;
    GifEngineStartup(24);
    bool allLoaded = true;
    for (size_t i = 0; i < options.files.size(); ++i) {
        if (i) std::printf("\n");
        allLoaded = Dump(options.files[i], options.indexDir) && allLoaded;
    }
    GifEngineShutdown();
    return allLoaded ? 0 : 1;
}
