// Held-files benchmark ("skip files the target already holds"): a target folder with 10 000 files
// of the source's size, none holding its bytes. Each key of the slots or the copy command looks
// the folder over for the source's bytes. The way without a record compares every file of the
// size with the source byte for byte at every key (the comparator); the run's record of what the
// folder holds (THeldFiles) reads each file's start once at the first key, and at a second key,
// with another source of the size, reads only that source's start.
//
//   bench/run held [FILES [BYTES]]   10 000 files of 32 KiB by default, in a folder of its own

#include <filesystem>
#include <fstream>

#include "BenchSupport.h"
#include "app/CopyFiles.h"
#include "app/HeldFiles.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// Every regular file of the size compared with the source from its start, until the first
// difference, at every look: nothing is kept from one look to the next.
std::string ByteForByte(const std::string& source, const tbx::TFolderHandle& folder) {
    tbx::TFileHandle in;
    tbx::TFileStamp own;
    if (!in.OpenRegularForReading(source) || !in.Stat(own)) return {};
    std::vector<std::string> names;
    if (!folder.Names(names)) return {};
    for (const std::string& name : names) {
        tbx::TFileStamp stamp;
        if (!folder.Stat(name, stamp) || !stamp.Regular || stamp.Size != own.Size) continue;
        if (stamp.Device == own.Device && stamp.Inode == own.Inode) return name;
        tbx::TFileHandle candidate, again;
        if (!candidate.OpenRegularInFolder(folder, name)) continue;
        if (!again.OpenRegularForReading(source)) return {};
        if (tbx::SameBytes(again, candidate)) return name;
    }
    return {};
}

void WriteFile(const fs::path& path, std::mt19937& rng, size_t bytes) {
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    std::ofstream(path, std::ios::binary) << data;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const size_t bytes = argc > 2 ? static_cast<size_t>(std::atoll(argv[2])) : 32 * 1024;
    const fs::path dir = fs::temp_directory_path() / "tobrenix-bench-held";
    fs::remove_all(dir);
    fs::create_directories(dir / "target");
    std::mt19937 rng(2024);
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "held%05d.gif", i);
        WriteFile(dir / "target" / name, rng, bytes);
    }
    const std::string first = (dir / "first.gif").string(), second = (dir / "second.gif").string();
    WriteFile(first, rng, bytes);
    WriteFile(second, rng, bytes);
    tbx::TFolderHandle folder;
    if (!folder.Open((dir / "target").string())) return 1;
    std::printf("%d files of %zu bytes in the target, none holding the source's bytes; warm page cache\n", files, bytes);

    // Warm both ways up to the same page cache.
    ByteForByte(first, folder);
    const double t0 = Now();
    ByteForByte(first, folder);
    const double plain = Now() - t0;

    tbx::THeldFiles held;
    const double t1 = Now();
    held.Find(first, folder);
    const double firstKey = Now() - t1;
    const int64_t readFirst = held.BytesRead();
    const double t2 = Now();
    held.Find(second, folder);
    const double secondKey = Now() - t2;
    const int64_t readSecond = held.BytesRead() - readFirst;

    std::printf("byte for byte at every key: %8.1f ms a key\n", plain * 1000);
    std::printf("the run's record, first key:  %8.1f ms (%.2fx), %.1f MB read\n", firstKey * 1000, firstKey / plain,
                static_cast<double>(readFirst) / 1e6);
    std::printf("the run's record, second key: %8.1f ms (%.3fx), %.1f MB read\n", secondKey * 1000, secondKey / plain,
                static_cast<double>(readSecond) / 1e6);
    fs::remove_all(dir);
    return 0;
}
