// The writer of a whole picture: header with the padded global table, each frame's extensions,
// descriptor, padded local table and image data, then the trailer.

#include "gif/writer/GIFWriter.h"

#include <array>
#include <memory>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/writer/GIFEncoders.h"

namespace tbx {

namespace {

void SaveImage(TGIFImage& image, TStream& stream) {
    image.ReportProgress(&image, TProgressStage::psStarting, 0, false, {}, msg::Saving);
    try {
        image.Header->SaveToStream(stream);
        image.Frames->SaveToStream(stream);
        TGIFTrailer trailer(&image);
        trailer.SaveToStream(stream);
    } catch (...) {
        image.ReportProgress(&image, TProgressStage::psEnding, 0, true, {}, msg::Saving);
        throw;
    }
    image.ReportProgress(&image, TProgressStage::psEnding, 100, true, {}, msg::Saving);
}

// The size field follows the widest table of the whole picture, which a frame's local table
// may set; the entries are padded with zero entries to exactly the size announced there, so a
// reader finds the first frame right behind them.
void WriteGlobalTable(TGIFHeader& header, TStream& stream) {
    header.ColorTable->WriteTable(stream, 1 << ((header.ScreenFlags() & 7) + 1));
}

void SaveHeader(TGIFHeader& header, TStream& stream) {
    const uint8_t version = header.OwnerImage ? header.OwnerImage->FormatVersion() : 0;
    if (version == 0) RaiseGifError(msg::UnsupportedVersion);
    header.RecomputeScreenFlags();
    stream.WriteBuffer(version == 1 ? "GIF87a" : "GIF89a", 6);
    stream.WriteBuffer(header.ScreenDescriptor.data(), 7);
    if (header.ScreenFlags() & 0x80) WriteGlobalTable(header, stream);
}

void SaveSubImage(TGIFSubImage& frame, TStream& stream) {
    frame.Extensions->SaveToStream(stream);
    if (frame.IsEmpty()) return;
    frame.PrepareImageFlags();
    // The separator is always 0x2C: a frame read leniently may hold any byte there, which strict
    // readers refuse. Nothing reads the stored byte back.
    std::array<uint8_t, 10> descriptor = frame.Descriptor;
    descriptor[0] = 0x2C;
    stream.WriteBuffer(descriptor.data(), descriptor.size());
    frame.ColorTable->WriteTable(stream);

    int bitsPerPixel;
    int colorCount;
    if (frame.ColorTable->EntryCount == 0) {
        // Without a local table any index the widest table of the picture can hold is taken.
        bitsPerPixel = frame.OwnerImage ? frame.OwnerImage->IndexBits() : 0;
        colorCount = 1 << bitsPerPixel;
    } else {
        bitsPerPixel = frame.ColorTable->IndexBits();
        colorCount = frame.ColorTable->EntryCount;
    }
    TGIFImage* image = frame.OwnerImage;
    std::unique_ptr<TGIFEncoder> encoder;
    if (image && image->EncoderKind == 1)
        encoder = std::make_unique<TRLEEncoder>();
    else
        encoder = std::make_unique<TLZWEncoder>();
    encoder->WarningHandler = [&frame](int severity, const std::string& message) {
        frame.ReportWarning(severity, message);
    };
    // Held while encoding: pixels on demand stay whatever the frame cache drops meanwhile.
    const TPixelBuffer pixels = frame.PixelData.Hold();
    encoder->EncodeImageData(stream, bitsPerPixel, colorCount, pixels.get(), frame.IsInterlaced(),
                             frame.FrameHeight(), frame.FrameWidth());
}

}  // namespace

void InstallGIFWriter() {
    TGIFEngineHooks hooks;
    hooks.SaveImage = &SaveImage;
    hooks.SaveHeader = &SaveHeader;
    hooks.SaveSubImage = &SaveSubImage;
    InstallGIFEngineHooks(hooks);
}

}  // namespace tbx
