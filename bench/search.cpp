// Search benchmark: the recursive GIF search over a tree of 200 000 files in 20 000 folders
// (5 % of them .gif) beside `find DIR -iname '*.gif'` on the same warm tree.
//
//   bench/run search [DIR]    builds the tree in DIR (default: a temporary folder) if needed

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "app/Search.h"

namespace fs = std::filesystem;

namespace {

void BuildTree(const fs::path& root) {
    // 20 000 folders: 20 top folders, each with 10 subfolders, each with 100 leaves below
    // (20 + 200 + 19 780 leaves), about 10 files per folder.
    std::mt19937 rng(5);
    int folders = 0, files = 0;
    std::vector<fs::path> all;
    for (int a = 0; a < 20; ++a) {
        const fs::path pa = root / ("top" + std::to_string(a));
        all.push_back(pa);
        for (int b = 0; b < 10; ++b) {
            const fs::path pb = pa / ("mid" + std::to_string(b));
            all.push_back(pb);
            for (int c = 0; c < 99; ++c) all.push_back(pb / ("leaf" + std::to_string(c)));
        }
    }
    while (static_cast<int>(all.size()) < 20000) all.push_back(root / ("extra" + std::to_string(all.size())));
    for (const auto& d : all) {
        fs::create_directories(d);
        ++folders;
        for (int k = 0; k < 10; ++k) {
            const bool gif = rng() % 20 == 0;
            const std::string name = "pic" + std::to_string(k) + (gif ? (rng() % 2 ? ".gif" : ".GIF") : ".jpg");
            const int fd = ::open((d / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd >= 0) ::close(fd);
            ++files;
        }
    }
    std::printf("built %d folders, %d files\n", folders, files);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tobrenix-bench-search";
    if (!fs::exists(root / ".complete")) {
        fs::remove_all(root);
        BuildTree(root);
        std::FILE* f = std::fopen((root / ".complete").c_str(), "w");
        if (f) std::fclose(f);
    }
    // Warm the tree once for both.
    const std::string findCmd = "find '" + root.string() + "' -iname '*.gif' > /dev/null";
    if (std::system(findCmd.c_str()) != 0) return 1;
    tbx::TStringList warm;
    tbx::SearchWithSubfolders(warm, root.string(), "*.gif");

    const double ours = bench::MedianSeconds([&] {
        tbx::TStringList list;
        tbx::SearchWithSubfolders(list, root.string(), "*.gif");
    }, 7);
    const double theirs = bench::MedianSeconds([&] {
        if (std::system(findCmd.c_str()) != 0) std::abort();
    }, 7);
    std::printf("found %d GIF files\n", warm.Count());
    std::printf("SearchWithSubfolders: %.1f ms\nfind -iname '*.gif': %.1f ms\n", ours * 1e3, theirs * 1e3);
    std::printf("search-vs-find: %.2f\n", ours / theirs);
    return 0;
}
