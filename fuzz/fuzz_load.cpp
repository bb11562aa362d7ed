// Fuzz target: any bytes through the GIF reader. A load either succeeds or fails with the
// engine's exceptions; the stream is left where the GIF began after a failure.

#include <cstdint>
#include <cstdlib>

#include "gif/GIFImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tbx::TBytesStream stream(data, static_cast<int64_t>(size));
    tbx::TGIFImage image;
    size_t warnings = 0;
    image.WarningHandler = [&](tbx::TPersistent*, int, const std::string&) { ++warnings; };
    try {
        image.LoadFromStream(stream);
        // Touch what a viewer would read.
        uint64_t sum = 0;
        for (int i = 0; i < image.Frames->Count(); ++i) {
            const tbx::TGIFSubImage* f = image.Frames->Item(i);
            if (f->PixelDataSize) sum += f->PixelData[f->PixelDataSize - 1];
        }
        (void)sum;
    } catch (const tbx::GIFException&) {
        if (stream.Position() != 0) std::abort();
    } catch (const tbx::EAbstractError&) {
        if (stream.Position() != 0) std::abort();
    }
    return 0;
}
