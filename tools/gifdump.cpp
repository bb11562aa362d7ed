// gifdump: loads GIF files with the engine and prints what it made of them, one block of plain
// lines per file. With --indices DIR, also writes each frame's colour indices to
// DIR/<file name>.<frame>.idx.

#include <cstdio>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

using namespace tbx;

namespace {

void Dump(const std::string& path, const std::string& indexDir) {
    TGIFImage image;
    std::vector<std::string> warnings;
    image.WarningHandler = [&](TPersistent*, int, const std::string& message) { warnings.push_back(message); };
    std::string result = "ok";
    try {
        image.LoadFromPath(path);
    } catch (const std::exception& e) {
        result = "error " + ExceptionClassName(e) + ": " + e.what();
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
            if (FILE* fp = std::fopen(out.c_str(), "wb")) {
                std::fwrite(f->PixelData.get(), 1, f->PixelDataSize, fp);
                std::fclose(fp);
            }
        }
    }
    if (loop)
        std::printf("loop: %u\n", loop->LoopCount);
    else
        std::printf("loop: none\n");
    for (const auto& w : warnings) std::printf("warning: %s\n", w.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string indexDir;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--indices" && i + 1 < argc)
            indexDir = argv[++i];
        else
            files.push_back(arg);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: gifdump [--indices DIR] FILE...\n");
        return 2;
    }
    GifEngineStartup(24);
    for (size_t i = 0; i < files.size(); ++i) {
        if (i) std::printf("\n");
        Dump(files[i], indexDir);
    }
    GifEngineShutdown();
    return 0;
}
