// The lenient GIF reader: header, block loop, frames, extension runs, trailer.

#include <algorithm>

#include "gif/GIFCounter.h"
#include "gif/GIFImage.h"

namespace tbx {

void ReadExact(TStream& stream, void* buffer, int64_t count) {
    if (count > 0 && stream.Read(buffer, count) != count) RaiseGifError(msg::PrematureEnd);
}

uint8_t ReadOneByte(TStream& stream) {
    uint8_t b = 0;
    return stream.Read(&b, 1) == 1 ? b : 0;
}

void ReadSubBlockLines(TStream& stream, TStringList& lines, TGIFLoadCounts* counts) {
    lines.Clear();
    uint8_t length = 0;
    char buffer[255];
    while (stream.Read(&length, 1) == 1 && length != 0) {
        ChargeLoadSubBlock(counts);
        ReadExact(stream, buffer, length);
        const char* zero = std::find(buffer, buffer + length, '\0');
        lines.Add(std::string(static_cast<const char*>(buffer), zero));
    }
}

void WriteSubBlockLines(TStream& stream, const TStringList& lines) {
    for (const std::string& line : lines) {
        size_t done = 0;
        while (done < line.size()) {
            const auto n = static_cast<uint8_t>(std::min<size_t>(255, line.size() - done));
            stream.WriteByte(n);
            stream.WriteBuffer(line.data() + done, n);
            done += n;
        }
    }
    stream.WriteByte(0);
}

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
        stream.Seek(4, TSeekOrigin::soCurrent);
        ReadExact(stream, signature, 6);
        if (!IsGifSignature(signature)) RaiseGifError(msg::BadSignature);
    }
}

}  // namespace

// ---- limits of one load ----

void ChargeLoadPixels(TGIFLoadCounts* counts, int width, int height, int frames) {
    if (!counts) return;
    const uint64_t total = counts->Pixels + uint64_t(width) * uint64_t(height);
    if (total > kMaxLoadPixels)
        RaiseGifError("Image too large: " + std::to_string(total) + " pixels in " + std::to_string(frames) + " frames");
    counts->Pixels = total;
}

void CheckLoadFrameCount(int framesSoFar) {
    if (framesSoFar >= kMaxLoadFrames) RaiseGifError("Too many frames: more than " + std::to_string(kMaxLoadFrames));
}

void ChargeLoadExtension(TGIFLoadCounts* counts) {
    if (!counts) return;
    if (counts->Extensions >= kMaxLoadExtensions)
        RaiseGifError("Too many extension blocks: more than " + std::to_string(kMaxLoadExtensions));
    ++counts->Extensions;
}

void ChargeLoadSubBlock(TGIFLoadCounts* counts) {
    if (!counts) return;
    if (counts->SubBlocks >= kMaxLoadSubBlocks)
        RaiseGifError("Too many data sub-blocks: more than " + std::to_string(kMaxLoadSubBlocks));
    ++counts->SubBlocks;
}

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

void TGIFHeader::LoadFromStream(TStream& stream) {
    ReadSignature(stream);
    ReadExact(stream, ScreenDescriptor.data(), 7);
    if (ScreenFlags() & 0x80)
        ColorTable->ReadTable(stream, 2 << (ScreenFlags() & 7));
    else
        ColorTable->Clear();
}

// ---- block loop ----

void TGIFImageList::LoadFromStream(TStream& stream, TGIFImage* parent) {
    for (;;) {
        uint8_t b = 0;
        do {
            if (stream.Read(&b, 1) != 1) return;
        } while (b == 0);
        stream.Seek(-1, TSeekOrigin::soCurrent);
        if (b == 0x3B) return;
        if (b != 0x21 && b != 0x2C) {
            ReportWarning(1, msg::UnknownBlockType);
            return;
        }
        CheckLoadFrameCount(Count());
        std::unique_ptr<TGIFSubImage> frame = std::make_unique<TGIFSubImage>(parent);
        frame->LoadFromStream(stream);
        Add(frame.release());
        const int64_t size = stream.Size();
        const int percent = size > 0 ? static_cast<int>((stream.Position() * 100 + size / 2) / size) : 0;
        if (parent)
            parent->ReportProgress(this, TProgressStage::psRunning, percent, BuildBitmapsWhileLoading, {}, msg::Loading);
    }
}

// ---- frame ----

void TGIFSubImage::LoadFromStream(TStream& stream) {
    Clear();
    Extensions->LoadFromStream(stream, this);
    uint8_t next = 0;
    if (stream.Read(&next, 1) != 1) return;
    stream.Seek(-1, TSeekOrigin::soCurrent);
    if (next == 0x3B || next == 0) return;

    ReadExact(stream, Descriptor.data(), 10);
    if (ImageWidth() == 0 || ImageHeight() == 0) {
        const auto height = static_cast<uint16_t>(OwnerImage ? OwnerImage->PictureHeight() : 0);
        const auto width = static_cast<uint16_t>(OwnerImage ? OwnerImage->PictureWidth() : 0);
        PutLE16(&Descriptor[7], height);
        PutLE16(&Descriptor[5], width);
        ReportWarning(1, msg::ImageExceedsScreen);
    }
    if (ImageFlags() & 0x80) ColorTable->ReadTable(stream, 2 << (ImageFlags() & 7));
    // The pixels are counted against the load's budget before the decoder allocates them,
    // whether or not image data follow.
    CheckPictureSize(ImageWidth(), ImageHeight());
    TGIFLoadCounts* const counts = OwnerImage ? OwnerImage->LoadCounts : nullptr;
    if (counts) ChargeLoadPixels(counts, ImageWidth(), ImageHeight(), OwnerImage->Frames->Count() + 1);
    if (counts && counts->FramesOnly) {
        WalkImageData(*this, stream);
        return;
    }
    DecodeImageData(stream);
    if (BuildBitmapsWhileLoading) EnsureFrameBitmap();
}

// ---- extension run ----

void TGIFExtensionList::LoadFromStream(TStream& stream, TGIFSubImage* parent) {
    uint8_t b = 0;
    if (stream.Read(&b, 1) != 1) return;
    while (b != 0x2C && b != 0x3B) {
        if (b != 0x21) {
            ReportWarning(1, msg::InvalidExtensionIntroducer);
            break;
        }
        const TGIFExtensionClass* cls = TGIFExtension::LookUpExtensionClass(stream);
        if (!cls) RaiseGifError(msg::UnknownExtensionType);
        ChargeLoadExtension(OwnerImage ? OwnerImage->LoadCounts : nullptr);
        stream.Seek(-1, TSeekOrigin::soCurrent);
        std::unique_ptr<TGIFExtension> extension(cls->Create(parent));
        extension->LoadFromStream(stream);
        Add(extension.release());
        if (stream.Read(&b, 1) != 1) return;
    }
    stream.Seek(-1, TSeekOrigin::soCurrent);
}

// ---- picture ----

void TGIFImage::FitScreenToFrames() {
    for (int i = 0; i < Frames->Count(); ++i) {
        const TGIFSubImage* frame = Frames->Item(i);
        // The logical screen holds 16-bit sizes: a frame reaching further is clamped to 65535
        // rather than wrapping round to a small screen.
        const int right = std::min(frame->FrameLeft() + frame->FrameWidth(), 65535);
        const int bottom = std::min(frame->FrameTop() + frame->FrameHeight(), 65535);
        if (right > Header->LogicalScreenWidth()) Header->SetLogicalScreenWidth(static_cast<uint16_t>(right));
        if (bottom > Header->LogicalScreenHeight()) Header->SetLogicalScreenHeight(static_cast<uint16_t>(bottom));
    }
}

void LoadGIF(TGIFImage& image, TStream& stream, bool framesOnly) {
    image.ReportProgress(&image, TProgressStage::psStarting, 0, false, {}, msg::Loading);
    TGIFLoadCounts counts;
    counts.FramesOnly = framesOnly;
    TGIFLoadCounts* const outer = image.LoadCounts;
    image.LoadCounts = &counts;
    try {
        image.Clear();
        const int64_t start = stream.Position();
        try {
            image.Header->LoadFromStream(stream);
            image.Frames->LoadFromStream(stream, &image);
            image.FitScreenToFrames();
            TGIFTrailer trailer(&image);
            trailer.LoadFromStream(stream);
        } catch (...) {
            stream.SetPosition(start);
            // A failed load lets its frames go at once rather than at the next load: they may
            // hold up to the whole pixel budget.
            image.Frames->Clear();
            throw;
        }
    } catch (...) {
        image.LoadCounts = outer;
        image.ReportProgress(&image, TProgressStage::psEnding, 0, true, {}, msg::Loading);
        throw;
    }
    image.LoadCounts = outer;
    image.ReportProgress(&image, TProgressStage::psEnding, 100, true, {}, msg::Loading);
}

void TGIFImage::LoadFromStream(TStream& stream) { LoadGIF(*this, stream, false); }

void TGIFImage::LoadFromPath(const std::string& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    // The signature and the size are looked at before the file is read: a large file that is no
    // GIF, or larger than any picture the reader could hold, costs only its first bytes.
    const int64_t size = CheckFileBeforeReading(*this, file);
    // One read of the whole file; parsing then works on memory.
    TMemoryStream data;
    data.SetSize(size);
    data.SetSize(file.Read(data.Memory(), size));
    LoadFromStream(data);
}

}  // namespace tbx
