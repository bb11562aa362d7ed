// Encode benchmark: the writer with its LZW encoder beside giflib's encoder on the same pixels,
// a large photo-like still and a long animation, whole files written to memory; then the
// run-length encoder on the same pictures.
//
//   bench/run encode            prints times and sizes, and the ratios ours/giflib's

#include <time.h>

#include <memory>

#include "BenchSupport.h"
#include "gif/GIFImage.h"
#include "gif/writer/GIFWriter.h"

using namespace bench;

namespace {

// Each entry of frames holds one frame's colour indices, width × height bytes.
struct Workload {
    const char* name;
    int width, height;
    std::vector<Bytes> frames;
};

// The same picture as giflib's: a 256-entry global table and full-screen frames.
std::unique_ptr<tbx::TGIFImage> Picture(const Workload& w) {
    auto image = std::make_unique<tbx::TGIFImage>();
    for (int i = 0; i < 256; ++i) image->Header->ColorTable->Add(tbx::RGBColor(i, 255 - i / 2, (i * 7) & 255));
    for (const Bytes& pixels : w.frames) {
        auto* frame = new tbx::TGIFSubImage(image.get());
        image->Frames->Add(frame);
        frame->SetFrameWidth(w.width);
        frame->SetFrameHeight(w.height);
        // The frame's pixel buffer, sized by the setters above, must hold at least pixels.size()
        // bytes.
        std::copy(pixels.begin(), pixels.end(), frame->PixelData.get());
    }
    return image;
}

Bytes Write(tbx::TGIFImage& image) {
    tbx::TMemoryStream out;
    image.SaveToStream(out);
    // The returned bytes are a copy of the memory stream's contents, which go when the stream
    // leaves scope.
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

struct Result {
    double seconds;
    size_t bytes;
};

Result Ours(tbx::TGIFImage& image) {
    Bytes out;
    const double t = BestCpuSeconds([&] { out = Write(image); });
    // The check uses the last timed output; a frame count that differs only prints a warning, and
    // the result is still returned.
    if (GiflibSlurp(out) != image.Frames->Count()) std::printf("  !! giflib does not read our output back\n");
    return {t, out.size()};
}

Result Theirs(const Workload& w) {
    Bytes out;
    // giflib encodes from the workload's raw frames, not from the image object, so both sides
    // start from the same pixels.
    const double t = BestCpuSeconds([&] { out = GiflibGif(w.width, w.height, w.frames); });
    return {t, out.size()};
}

void Print(const char* who, const Result& r, double pixels) {
    // The rate is pixels / seconds / 1e6; 12 000 000 pixels in 0.1 s gives 120 Mpixel/s.
    std::printf("  %-14s %9.1f ms  %10zu bytes  %7.1f Mpixel/s\n", who, r.seconds * 1e3, r.bytes, pixels / r.seconds / 1e6);
}

}  // namespace

int main() {
    tbx::InstallGIFWriter();

    std::vector<Workload> loads;
    loads.push_back({"still 4000x3000", 4000, 3000, {PhotoLike(4000, 3000, 1234)}});
    Workload anim {"animation 200 x 320x240", 320, 240, {}};
    // Each frame gets its own seed, 99 through 298, so no two frames are built from the same seed.
    for (int i = 0; i < 200; ++i) anim.frames.push_back(PhotoLike(320, 240, 99 + static_cast<unsigned>(i), i * 3));
    loads.push_back(std::move(anim));

    double oursTime = 0, theirTime = 0, oursBytes = 0, theirBytes = 0;
    double rleTime = 0, rleBytes = 0;
    for (const Workload& w : loads) {
        // The still gives 4000 × 3000 × 1 = 12 000 000 pixels; the animation gives 320 × 240 × 200
        // = 15 360 000.
        const double pixels = double(w.width) * w.height * double(w.frames.size());
        std::printf("%s\n", w.name);
        auto image = Picture(w);
        const Result ours = Ours(*image);
        const Result theirs = Theirs(w);
        // The image keeps this setting, so the LZW measurement has to come before it; the third
        // measurement then reuses the same image and pictures.
        image->EncoderKind = 1;
        const Result rle = Ours(*image);
        Print("ours LZW", ours, pixels);
        Print("giflib", theirs, pixels);
        Print("ours run-length", rle, pixels);
        std::printf("  time ours/giflib %.3f  size ours/giflib %.4f\n", ours.seconds / theirs.seconds,
                    double(ours.bytes) / double(theirs.bytes));
        // Times and sizes are summed over both workloads, so the closing ratios weight the larger
        // workload more than a mean of the per-workload ratios would.
        oursTime += ours.seconds;
        theirTime += theirs.seconds;
        oursBytes += double(ours.bytes);
        theirBytes += double(theirs.bytes);
        rleTime += rle.seconds;
        rleBytes += double(rle.bytes);
    }
    std::printf("run-length-vs-giflib time: %.3f\n", rleTime / theirTime);
    std::printf("run-length-vs-giflib size: %.3f\n", rleBytes / theirBytes);
    std::printf("encode-vs-giflib: %.3f\n", oursTime / theirTime);
    std::printf("size-vs-giflib: %.4f\n", oursBytes / theirBytes);
    return 0;
}
