// The index benchmark: the search command's classification pass (a worker a core counting ahead,
// a pump after every file, every file's facts kept) over 10 000 names, the classification
// benchmark's 1 000 files under ten names, warm in the page cache. Beside the same pass without
// the index, in one run: the first pass that fills the index, and a pass with the index full
// (each in a fresh index object, as a new run of the program opens it); then the index's bytes a
// file.
//
//   bench/run index [DIR]     DIR: the classification benchmark's folder (made when missing)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ClassifyFolder.h"
#include "app/Index.h"
#include "app/Sorter.h"
#include "gif/GIFEngine.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// The window's pass; with an index when one is given. The number of animated files.
int Pass(const tbx::TStringList& found, tbx::TIndex* index) {
    tbx::TStringList animated;
    std::vector<tbx::TFileFacts> facts(static_cast<size_t>(found.Count()));
    tbx::TPassOptions options;
    options.Workers = tbx::DefaultPassWorkers();
    options.Pump = [] { return true; };
    options.Facts = [&](int i, const tbx::TFileFacts& f) { facts[size_t(i)] = f; };
    options.Index = index;
    tbx::ClassifyAnimated(found, animated, options);
    return animated.Count();
}

// A run of the program: the index opened, the pass, the index closed.
int IndexedPass(const tbx::TStringList& found, const std::string& file, int* found_ = nullptr) {
    tbx::TIndex index(file);
    if (!index.Usable()) std::printf("  !! %s\n", index.ProblemText().c_str());
    const int animated = Pass(found, &index);
    if (found_) *found_ = index.Found;
    return animated;
}

void RemoveIndex(const std::string& file) {
    for (const char* end : {"", "-wal", "-shm"}) ::unlink((file + end).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    tbx::InstallGIFWriter();
    tbx::GifEngineStartup(24);
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tobrenix-bench-classify";
    EnsureClassifyFolder(dir);
    const std::vector<std::string> originals = GifFiles(dir);

    // Ten names for every file: links in ten folders, so the pages are cached once.
    const fs::path names = fs::temp_directory_path() / "tobrenix-bench-index";
    fs::remove_all(names);
    tbx::TStringList found;
    for (int copy = 0; copy < 10; ++copy) {
        const fs::path folder = names / std::to_string(copy);
        fs::create_directories(folder);
        for (const std::string& f : originals) {
            const fs::path link = folder / fs::path(f).filename();
            fs::create_symlink(f, link);
            found.Add(link.string());
        }
    }
    const std::string file = (names / "index.sqlite").string();
    std::printf("%d names of %zu files; %d workers\n", found.Count(), originals.size(), tbx::DefaultPassWorkers());

    // Warm the page cache; the three passes must agree.
    RemoveIndex(file);
    const int without = Pass(found, nullptr), filling = IndexedPass(found, file);
    int answered = 0;
    const int warm = IndexedPass(found, file, &answered);
    std::printf("animated: without the index %d, filling it %d, from it %d (%d of %d answered)%s\n", without, filling, warm,
                answered, found.Count(), without == filling && filling == warm ? "" : "  !! the passes disagree");

    // Best wall time of each, taken in turn so that all three see the same machine.
    double tWithout = 1e30, tCold = 1e30, tWarm = 1e30;
    uint64_t bytes = 0;
    for (int run = 0; run < 3; ++run) {
        double t0 = Now();
        Pass(found, nullptr);
        tWithout = std::min(tWithout, Now() - t0);
        RemoveIndex(file);
        t0 = Now();
        IndexedPass(found, file);
        tCold = std::min(tCold, Now() - t0);
        bytes = fs::file_size(file);
        t0 = Now();
        IndexedPass(found, file);
        tWarm = std::min(tWarm, Now() - t0);
    }
    const double n = found.Count();
    std::printf("\nper name (best wall time of whole passes):\n");
    std::printf("  without the index   %8.4f ms\n", tWithout / n * 1e3);
    std::printf("  filling the index   %8.4f ms\n", tCold / n * 1e3);
    std::printf("  from the index      %8.4f ms\n", tWarm / n * 1e3);
    std::printf("\nwarm-vs-cold: %.3f   (the pass with the index full / without it; target <= 0.05)\n", tWarm / tWithout);
    std::printf("cold-with-index-vs-without: %.3f   (the pass filling the index / without it; target <= 1.1)\n", tCold / tWithout);
    std::printf("index-bytes-per-file: %.0f   (the index file after the pass, %llu bytes, a name; target <= 300)\n",
                double(bytes) / n, static_cast<unsigned long long>(bytes));
    fs::remove_all(names);
    tbx::GifEngineShutdown();
    return 0;
}
