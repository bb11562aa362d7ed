// Fuzz target: the frame-counting load against the full load on the same bytes. Both must give
// the same frame count or the same failure (class and message), the same warnings and the same
// final stream position; any difference aborts. The low bit of the last byte chooses the full
// load's decoder path, as in fuzz_load.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gif/GIFCounter.h"
#include "gif/LZWDecoder.h"

namespace {

struct Outcome {
    std::string error;
    int frames = 0;
    std::vector<std::string> warnings;
    int64_t end = 0;
    bool operator==(const Outcome&) const = default;
};

template <typename F>
Outcome Run(const uint8_t* data, size_t size, F&& load) {
    Outcome o;
    tbx::TBytesStream stream(data, static_cast<int64_t>(size));
    {
        tbx::TGIFImage image;
        image.WarningHandler = [&](tbx::TPersistent*, int, const std::string& m) { o.warnings.push_back(m); };
        try {
            load(image, stream);
        } catch (const std::exception& e) {
            o.error = tbx::ExceptionClassName(e) + ": " + e.what();
        }
        o.frames = image.Frames->Count();
        image.WarningHandler = nullptr;
    }
    o.end = stream.Position();
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tbx::lzw::ForceReferencePath = size > 0 && (data[size - 1] & 1) == 0;
    const Outcome full = Run(data, size, [](tbx::TGIFImage& image, tbx::TStream& s) { image.LoadFromStream(s); });
    const Outcome counted = Run(data, size, [](tbx::TGIFImage& image, tbx::TStream& s) { tbx::LoadFramesOnlyFromStream(image, s); });
    if (!(full == counted)) {
        std::fprintf(stderr, "full: %s, %d frames, end %lld, %zu warnings\ncounted: %s, %d frames, end %lld, %zu warnings\n",
                     full.error.c_str(), full.frames, static_cast<long long>(full.end), full.warnings.size(),
                     counted.error.c_str(), counted.frames, static_cast<long long>(counted.end), counted.warnings.size());
        std::abort();
    }
    return 0;
}
