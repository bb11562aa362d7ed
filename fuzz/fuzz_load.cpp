// Fuzz target: any bytes through the GIF reader. A load either succeeds within the limits of one
// load or fails with the engine's exceptions; the stream is left where the GIF began after a
// failure. The low bit of the last byte chooses the decoder's path (clear: the reference path),
// so both are fuzzed; a GIF's last byte is its trailer, which only decides a warning.
//
// Every load that succeeds is made again with a frame cache of one byte, so that every frame is
// walked by the load and decoded late, on demand: its pixels and the warnings must be the same.
//
// Run with -rss_limit_mb=512 and ASAN_OPTIONS=quarantine_size_mb=32 (fuzz/CMakeLists.txt): a load
// beyond the frame cache's budget is then a finding even where the check below would not see it.

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/LZWDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tbx::lzw::ForceReferencePath = size > 0 && (data[size - 1] & 1) == 0;
    tbx::TBytesStream stream(data, static_cast<int64_t>(size));
    tbx::TGIFImage image;
    std::vector<std::string> warnings;
    image.WarningHandler = [&](tbx::TPersistent*, int, const std::string& m) { warnings.push_back(m); };
    try {
        image.LoadFromStream(stream);
        // Touch what a viewer would read; what stays decoded is held to the cache's budget.
        uint64_t sum = 0, resident = 0, largest = 0;
        for (int i = 0; i < image.Frames->Count(); ++i) {
            const tbx::TGIFSubImage* f = image.Frames->Item(i);
            if (f->PixelDataSize) sum += f->PixelData[f->PixelDataSize - 1];
            largest = std::max<uint64_t>(largest, f->PixelDataSize);
        }
        for (int i = 0; i < image.Frames->Count(); ++i)
            if (image.Frames->Item(i)->PixelData.Resident()) resident += image.Frames->Item(i)->PixelDataSize;
        const uint64_t budget = tbx::TGIFFrameCache::BudgetFor(uint64_t(image.PictureWidth()) * uint64_t(image.PictureHeight()));
        if (resident > budget + tbx::TGIFFrameCache::kKeepRecent * largest || image.Frames->Count() > tbx::kMaxLoadFrames)
            std::abort();
        (void)sum;
        // Every frame late: the same frames, pixels and warnings.
        tbx::TBytesStream again(data, static_cast<int64_t>(size));
        tbx::TGIFImage late;
        std::vector<std::string> lateWarnings;
        late.WarningHandler = [&](tbx::TPersistent*, int, const std::string& m) { lateWarnings.push_back(m); };
        tbx::TGIFFrameCache::BudgetOverride = 1;
        try {
            late.LoadFromStream(again);
        } catch (...) {
            std::abort();
        }
        tbx::TGIFFrameCache::BudgetOverride = 0;
        if (lateWarnings != warnings || late.Frames->Count() != image.Frames->Count() || again.Position() != stream.Position())
            std::abort();
        for (int i = 0; i < image.Frames->Count(); ++i) {
            const tbx::TGIFSubImage& a = *image.Frames->Item(i);
            const tbx::TGIFSubImage& b = *late.Frames->Item(i);
            if (a.PixelDataSize != b.PixelDataSize || bool(a.PixelData) != bool(b.PixelData)) std::abort();
            if (a.PixelDataSize && std::memcmp(a.PixelData.Hold().get(), b.PixelData.Hold().get(), a.PixelDataSize) != 0)
                std::abort();
        }
    } catch (const tbx::GIFException&) {
        if (stream.Position() != 0 || image.Frames->Count() != 0) std::abort();
    } catch (const tbx::EAbstractError&) {
        if (stream.Position() != 0 || image.Frames->Count() != 0) std::abort();
    }
    return 0;
}
