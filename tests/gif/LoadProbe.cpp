// Loads one file in a process of its own and reports the outcome and the process's memory, so
// that tests can measure the peak memory of one load:
//   tobrenix_load_probe PATH
// prints the outcome ("N frames" or "Class: message"), then the resident memory in KiB before
// the load and the peak after it.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "gif/GIFImage.h"

namespace {

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKiB() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    tbx::GifEngineStartup(24);
    std::string outcome;
    const long before = ResidentKiB();
    {
        tbx::TGIFImage image;
        try {
            image.LoadFromPath(argv[1]);
            outcome = std::to_string(image.Frames->Count()) + " frames";
        } catch (const std::exception& e) {
            outcome = tbx::ExceptionClassName(e) + ": " + e.what();
        }
    }
    std::printf("%s\n%ld %ld\n", outcome.c_str(), before, PeakKiB());
    tbx::GifEngineShutdown();
    return 0;
}
