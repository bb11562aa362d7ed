// Runs a fuzz target once over files and folders named on the command line, without the
// fuzzing engine: the regression replay of the seed corpus. A name that does not exist, or a
// replay of no input at all, fails: a moved corpus must not pass as a clean replay.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    size_t count = 0;
    auto run = [&](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++count;
    };
    bool missing = false;
    for (int i = 1; i < argc; ++i) {
        const fs::path p(argv[i]);
        if (fs::is_directory(p)) {
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file()) run(e.path());
        } else if (fs::exists(p)) {
            run(p);
        } else {
            std::fprintf(stderr, "no such file or folder: %s\n", argv[i]);
            missing = true;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    if (count == 0) std::fprintf(stderr, "nothing was replayed\n");
    return missing || count == 0 ? 1 : 0;
}
