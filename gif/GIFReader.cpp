#include "gif/GIFReader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "gif/GIFExtensions.h"
#include "gif/GIFFileReader.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubBlocks.h"

namespace tbx {

namespace {

bool IsGifSignature(const uint8_t* b) {
    auto upper = [](uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; };
    return upper(b[0]) == 'G' && upper(b[1]) == 'I' && upper(b[2]) == 'F';
}

// "GIF" at the start or 4 bytes further; reads at most 10 bytes.
void ReadSignature(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t signature[6];
    ReadExact(stream, signature, 6);
    if (!IsGifSignature(signature)) {
        stream.SetPosition(start);
        stream.Skip(4);
        ReadExact(stream, signature, 6);
        if (!IsGifSignature(signature)) RaiseGifError(msg::BadSignature);
    }
}

}  // namespace

int64_t CheckFileBeforeReading(TGIFImage& image, TStream& file) {
    int64_t size = 0;
    try {
        uint8_t head[10];
        file.SetPosition(0);
        const int64_t got = file.Read(head, sizeof head);
        TBytesStream start(head, got);
        ReadSignature(start);
        size = file.Size();
        if (size > kMaxFileBytes) RaiseGifError("File too large: " + std::to_string(size) + " bytes");
        file.SetPosition(0);
    } catch (const GIFException&) {
        image.ReportProgress(&image, TProgressStage::psStarting, 0, false, {}, msg::Loading);
        ScopeExit ended([&image] { image.ReportProgress(&image, TProgressStage::psEnding, 0, true, {}, msg::Loading); });
        image.Clear();
        throw;
    }
    return size;
}

// ---- header ----

void ReadGIFHeader(TGIFHeader& header, TStream& stream) {
    ReadSignature(stream);
    ReadExact(stream, header.ScreenDescriptor.data(), 7);
    if (header.ScreenFlags() & 0x80)
        header.ColorTable->ReadTable(stream, 2 << (header.ScreenFlags() & 7));
    else
        header.ColorTable->Clear();
}

// The counts of the load running on the picture, if any (as TGIFImage::LoadCounts, inline).
static TGIFLoadCounts* CountsOf(const TGIFImage* image) {
    return image && image->Loading ? &image->Loading->Counts : nullptr;
}

// ---- block loop ----

namespace {
// A frame's blocks, read into a frame that holds nothing yet.
void ReadIntoEmptyFrame(TGIFSubImage& frame, TStream& stream);
}  // namespace

void ReadFrames(TGIFImageList& frames, TStream& stream, TGIFImage* parent) {
    for (;;) {
        // Zero bytes between blocks are skipped, but a long run of them is no GIF data any more:
        // a file preallocated and never finished holds nothing but zeros after its last block.
        int64_t available = 0;
        const uint8_t* window = stream.Peek(available);
        uint8_t b = window ? window[0] : 0;
        if (b == 0) {
            int64_t stray = 0;
            do {
                if (stream.Read(&b, 1) != 1) return;
                if (b == 0 && ++stray > kMaxStrayBytes) {
                    stream.Skip(-1);
                    frames.ReportWarning(1, msg::TooManyStrayBytes);
                    return;
                }
            } while (b == 0);
            stream.Skip(-1);
        }
        if (b == kTrailerByte) return;
        if (b != kExtensionIntroducer && b != kImageSeparator) {
            frames.ReportWarning(1, msg::UnknownBlockType);
            return;
        }
        CheckLoadFrameCount(frames.Count());
        // A frame just made holds nothing that reading it would first have to clear.
        std::unique_ptr<TGIFSubImage> frame = std::make_unique<TGIFSubImage>(parent);
        ReadIntoEmptyFrame(*frame, stream);
        const bool image = frame->Descriptor[0] == kImageSeparator;
        frames.Add(frame.release());
        if (image && parent && parent->Loading && parent->Loading->FirstFrameOnly) return;
        // Only a listener hears of it: without one, files of many tiny frames pay nothing for it.
        if (parent && parent->OnProgress) {
            const int64_t size = stream.Size();
            const int percent = size > 0 ? static_cast<int>((stream.Position() * 100 + size / 2) / size) : 0;
            parent->ReportProgress(&frames, TProgressStage::psRunning, percent, BuildBitmapsWhileLoading, {}, msg::Loading);
        }
    }
}

// ---- frame ----

void ReadFrame(TGIFSubImage& frame, TStream& stream) {
    frame.Clear();
    ReadIntoEmptyFrame(frame, stream);
}

namespace {

void ReadIntoEmptyFrame(TGIFSubImage& frame, TStream& stream) {
    frame.Extensions->LoadFromStream(stream, &frame);
    int64_t available = 0;
    const uint8_t* window = stream.Peek(available);
    const int next = window ? window[0] : PeekByte(stream);
    if (next < 0 || next == kTrailerByte || next == 0) return;

    TGIFImage* const image = frame.OwnerImage;
    // The descriptor is stored so that each of its fields lies within one store (the sizes are
    // read back at once; a field across two stores stalls the read), and its fields are taken
    // from where they were read.
    const uint8_t* d = window;
    if (available >= 10) {
        frame.Descriptor[0] = d[0];
        std::memcpy(&frame.Descriptor[1], d + 1, 8);
        frame.Descriptor[9] = d[9];
        stream.Skip(10);
    } else {
        ReadExact(stream, frame.Descriptor.data(), 10);
        d = frame.Descriptor.data();
    }
    int width = GetLE16(d + 5), height = GetLE16(d + 7);
    const uint8_t flags = d[9];
    if (width == 0 || height == 0) {
        height = static_cast<uint16_t>(image ? image->PictureHeight() : 0);
        width = static_cast<uint16_t>(image ? image->PictureWidth() : 0);
        PutLE16(&frame.Descriptor[7], static_cast<uint16_t>(height));
        PutLE16(&frame.Descriptor[5], static_cast<uint16_t>(width));
        frame.ReportWarning(1, msg::ImageExceedsScreen);
    }
    if (flags & 0x80) frame.ColorTable->ReadTable(stream, 2 << (flags & 7));
    // One frame is bounded before the decoder allocates it, whether or not image data follow.
    CheckPictureSize(width, height);
    TGIFLoadContext* const load = image ? image->Loading : nullptr;
    if (!load) {
        frame.DecodeImageData(stream);
        if (BuildBitmapsWhileLoading) frame.EnsureFrameBitmap();
        return;
    }
    if (load->ImageData == TImageDataMode::Walk) {
        frame.WalkImageData(stream);
        return;
    }
    // Decoded while the frames so far fit the budget, as every frame of a picture that fits is;
    // past it walked (the same bytes read, the same warnings), its place in the stream noted for
    // its pixels on demand.
    const size_t bytes = size_t(width) * size_t(height);
    if (!load->Walked && load->DecodedBytes + bytes <= load->Budget && !(load->FirstShownOnly && load->DecodedBytes > 0))
        [[likely]] {
        frame.DecodeImageData(stream);
        load->DecodedBytes += bytes;
        if (BuildBitmapsWhileLoading) frame.EnsureFrameBitmap();
        return;
    }
    if (!load->Walked) {
        load->Walked = true;
        if (load->KeepBytes) load->Bytes = load->KeepBytes();
    }
    TGIFLoadedFrame walked {&frame, stream.Position(), 0, frame.DataShape()};
    frame.WalkImageData(stream);
    walked.End = stream.Position();
    load->Loaded.push_back(walked);
}

}  // namespace

// ---- extension run ----

void ReadExtensionRun(TGIFExtensionList& extensions, TStream& stream, TGIFSubImage* parent) {
    // The run is read from its bytes where the stream holds them, without moving back and forth.
    TGIFLoadCounts* const counts = CountsOf(extensions.OwnerImage);
    int64_t available = 0;
    const uint8_t* window = stream.Peek(available);
    int b = window ? window[0] : PeekByte(stream);
    while (b >= 0 && b != kImageSeparator && b != kTrailerByte) {
        if (b != kExtensionIntroducer) {
            extensions.ReportWarning(1, msg::InvalidExtensionIntroducer);
            break;
        }
        // A label whose class needs no look at the block's content is classed from the window;
        // the others (application blocks) by the content, past the introducer.
        const TGIFExtensionClass* cls = nullptr;
        if (window && available >= 2) {
            cls = ExtensionRegistry().FindByLabel(window[1]);
            if (!cls) cls = &TGIFUnknownExtension::Class;
            if (cls->Refine != &TGIFExtension::RefineSelf) cls = nullptr;
        }
        if (cls) {
            ChargeLoadExtension(counts);
        } else {
            stream.Skip(1);
            cls = TGIFExtension::LookUpExtensionClass(stream);
            if (!cls) RaiseGifError(msg::UnknownExtensionType);
            ChargeLoadExtension(counts);
            stream.Skip(-1);
        }
        if (cls == &TGIFGraphicControlExtension::Class && available >= 8) {
            // Nearly every frame has one: made and read in place.
            auto control = std::make_unique<TGIFGraphicControlExtension>(parent);
            control->TakeBlock(window);
            stream.Skip(8);
            extensions.Add(control.release());
        } else {
            std::unique_ptr<TGIFExtension> extension(cls->Create(parent));
            extension->LoadFromStream(stream);
            extensions.Add(extension.release());
        }
        window = stream.Peek(available);
        b = window ? window[0] : PeekByte(stream);
    }
}

// ---- trailer ----

void ReadTrailer(TGIFTrailer& trailer, TStream& stream) {
    uint8_t b = 0;
    if (ReadBytes(stream, &b, 1) == 1 && b != kTrailerByte) trailer.ReportWarning(1, msg::BadTrailer);
}

// ---- picture ----

namespace {

// After a decoding load that walked frames: their pixels go on demand, from the bytes the load
// read (the file's, or a copy of the stream's from the first walked frame to where the load
// ended), into a frame cache that holds what the frames the load decoded left of the budget.
void PutFramesOnDemand(TGIFLoadContext& load, TStream& stream) {
    std::shared_ptr<const TGIFFileBytes> bytes = load.Bytes;
    int64_t base = 0;
    if (!bytes) {
        const int64_t start = load.Loaded.front().Start, end = stream.Position();
        auto copy = std::make_shared<TGIFFileBytes>();
        copy->Size = static_cast<size_t>(end - start);
        copy->Data.reset(new uint8_t[std::max<size_t>(copy->Size, 1)]);
        stream.SetPosition(start);
        ReadExact(stream, copy->Data.get(), static_cast<int64_t>(copy->Size));
        stream.SetPosition(end);
        bytes = std::move(copy);
        base = start;
    }
    auto cache = std::make_shared<TGIFFrameCache>(load.Budget - std::min(load.DecodedBytes, load.Budget));
    for (const TGIFLoadedFrame& f : load.Loaded) {
        const uint64_t total = uint64_t(f.Shape.Width) * uint64_t(f.Shape.Height);
        if (total == 0) continue;  // no pixels to make, as decoding makes none
        f.Frame->PixelDataSize = static_cast<uint32_t>(total);
        TGIFFrameSource source;
        source.Bytes = bytes;
        source.Offset = static_cast<size_t>(f.Start - base);
        source.Length = static_cast<size_t>(f.End - f.Start);
        source.Shape = f.Shape;
        f.Frame->PixelData.SetOnDemand(cache, std::move(source));
    }
}

}  // namespace

void LoadGIF(TGIFImage& image, TStream& stream, TImageDataMode mode) { LoadGIF(image, stream, mode, nullptr); }

namespace {

void LoadGIF(TGIFImage& image, TStream& stream, TImageDataMode mode,
             std::function<std::shared_ptr<const TGIFFileBytes>()> keepBytes, bool firstFrameOnly,
             bool firstShownOnly) {
    image.ReportProgress(&image, TProgressStage::psStarting, 0, false, {}, msg::Loading);
    TGIFLoadContext load;
    load.ImageData = mode;
    load.FirstFrameOnly = firstFrameOnly;
    load.KeepBytes = std::move(keepBytes);
    load.FirstShownOnly = firstShownOnly;
    TGIFLoadContext* const outer = image.Loading;
    image.Loading = &load;
    try {
        image.Clear();
        const int64_t start = stream.Position();
        try {
            image.Header->LoadFromStream(stream);
            load.Budget = TGIFFrameCache::BudgetFor(uint64_t(image.Header->LogicalScreenWidth()) *
                                                    image.Header->LogicalScreenHeight());
            image.Frames->LoadFromStream(stream, &image);
            image.FitScreenToFrames();
            if (!load.FirstFrameOnly) {
                TGIFTrailer trailer(&image);
                trailer.LoadFromStream(stream);
            }
            if (load.Walked) PutFramesOnDemand(load, stream);
            load.Loaded.clear();
        } catch (...) {
            load.Loaded.clear();
            stream.SetPosition(start);
            // A failed load lets its frames go at once rather than at the next load: they may
            // hold up to the frame cache's whole budget.
            image.Frames->Clear();
            throw;
        }
    } catch (...) {
        image.Loading = outer;
        image.ReportProgress(&image, TProgressStage::psEnding, 0, true, {}, msg::Loading);
        throw;
    }
    image.Loading = outer;
    image.ReportProgress(&image, TProgressStage::psEnding, 100, true, {}, msg::Loading);
}

void LoadFromFile(TGIFImage& image, const std::string& path, bool firstFrameOnly, bool firstShownOnly) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    // The file is read as the reader goes, so a load that holds its frames keeps no more of it
    // than one buffer; the signature and the size are looked at first, through the buffer whose
    // first fill then serves the load. Once frames go on demand the bytes are kept.
    TBufferedFileReader reader(file, file.Size());
    CheckFileBeforeReading(image, reader);
    LoadGIF(image, reader, TImageDataMode::Decode, [&reader] { return reader.Keep(); }, firstFrameOnly, firstShownOnly);
}

}  // namespace

void LoadGIF(TGIFImage& image, TStream& stream, TImageDataMode mode,
             std::function<std::shared_ptr<const TGIFFileBytes>()> keepBytes) {
    LoadGIF(image, stream, mode, std::move(keepBytes), false, false);
}

void LoadGIFFromPath(TGIFImage& image, const std::string& path) { LoadFromFile(image, path, false, false); }

void LoadFirstFrameFromPath(TGIFImage& image, const std::string& path) { LoadFromFile(image, path, true, false); }

void LoadFirstShownFromPath(TGIFImage& image, const std::string& path) { LoadFromFile(image, path, false, true); }

}  // namespace tbx
