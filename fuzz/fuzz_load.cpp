// Fuzz target: any bytes through the GIF reader. A load either succeeds within the limits of one
// load or fails with the engine's exceptions; the stream is left where the GIF began after a
// failure. The low bit of the last byte chooses the decoder's path (clear: the reference path),
// so both are fuzzed; a GIF's last byte is its trailer, which only decides a warning.
//
// Run with -rss_limit_mb=512 and ASAN_OPTIONS=quarantine_size_mb=32 (fuzz/CMakeLists.txt): a load
// beyond the pixel budget is then a finding even where the check below would not see it.

#include <cstdint>
#include <cstdlib>

#include "gif/GIFImage.h"
#include "gif/LZWDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tbx::gifdecoder::ForceReferencePath = size > 0 && (data[size - 1] & 1) == 0;
    tbx::TBytesStream stream(data, static_cast<int64_t>(size));
    tbx::TGIFImage image;
    size_t warnings = 0;
    image.WarningHandler = [&](tbx::TPersistent*, int, const std::string&) { ++warnings; };
    try {
        image.LoadFromStream(stream);
        // Touch what a viewer would read, and hold the load to its budget.
        uint64_t sum = 0, pixels = 0;
        for (int i = 0; i < image.Frames->Count(); ++i) {
            const tbx::TGIFSubImage* f = image.Frames->Item(i);
            if (f->PixelDataSize) sum += f->PixelData[f->PixelDataSize - 1];
            pixels += f->PixelDataSize;
        }
        if (pixels > tbx::kMaxLoadPixels || image.Frames->Count() > tbx::kMaxLoadFrames) std::abort();
        (void)sum;
    } catch (const tbx::GIFException&) {
        if (stream.Position() != 0 || image.Frames->Count() != 0) std::abort();
    } catch (const tbx::EAbstractError&) {
        if (stream.Position() != 0 || image.Frames->Count() != 0) std::abort();
    }
    return 0;
}
