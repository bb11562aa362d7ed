// The reader over byte-built files: one table of fixtures, each with what the load must give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "gif/GIFFileReader.h"
#include "gif/TestSupport.h"

using namespace tbx;
using namespace gifbytes;

namespace {

using Strings = std::vector<std::string>;

// One fixture. An empty error means the load must succeed. warnings lists the recorded warnings in
// order, frames is the expected frame count, and check, when set, inspects the loaded picture
// further.
struct Case {
    const char* name;
    Bytes bytes;
    std::string error;  // "" for success, else "Class: message"
    Strings warnings;
    int frames;
    std::function<void(TGIFImage&)> check = nullptr;
};

Bytes OnePixel() { return ImageData(2, {4, 1, 5}); }

// The prefix most fixtures extend: signature, a w × h screen with flags 0x81 and a 4-entry global
// colour table.
Builder Start(int w = 1, int h = 1) {
    Builder g;
    g.Header().Screen(w, h, 0x81).Table(4);
    return g;
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    // A lower-case signature is accepted.
    c.push_back({"lower-case signature", Builder().Header("gif89a").Screen(1, 1).Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b, "", {}, 1});
    // Among these offsets, a signature at the start or exactly four bytes in loads, while three or
    // five bytes in fails with the signature error.
    c.push_back({"signature four bytes in", Builder().Raw({1, 2, 3, 4}).Header().Screen(1, 1).Trailer().b, "", {}, 0});
    c.push_back({"signature three bytes in", Builder().Raw({1, 2, 3}).Header().Screen(1, 1).Trailer().b,
                 "GIFException: Érvénytelen GIF signature", {}, 0});
    c.push_back({"signature five bytes in", Builder().Raw({1, 2, 3, 4, 5}).Header().Screen(1, 1).Trailer().b,
                 "GIFException: Érvénytelen GIF signature", {}, 0});
    // Unrecognised version text still loads, and the picture reports version 1.
    c.push_back({"odd version text", Builder().Header("GIF12x").Screen(1, 1).Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b, "", {}, 1,
                 [](TGIFImage& i) { EXPECT_EQ(i.FormatVersion(), 1); }});
    c.push_back({"header and table only", Start(7, 5).b, "", {}, 0, [](TGIFImage& i) {
                     EXPECT_EQ(i.PictureWidth(), 7);
                     EXPECT_EQ(i.PictureHeight(), 5);
                     EXPECT_EQ(i.Header->ColorTable->EntryCount, 4);
                 }});
    // Zero bytes between blocks and after the image are skipped without any warning.
    c.push_back({"zero bytes between blocks", Start().Raw({0, 0}).Image(0, 0, 1, 1, 0, OnePixel()).Raw({0, 0, 0}).Trailer().b, "", {}, 1});
    // An extension after the last image opens a third frame that holds the comment but no image.
    c.push_back({"comment after last image", Start().Image(0, 0, 1, 1, 0, OnePixel()).Image(0, 0, 1, 1, 0, OnePixel()).Comment({"hi"}).Trailer().b,
                 "", {}, 3, [](TGIFImage& i) {
                     EXPECT_TRUE(i.Frames->Item(2)->IsEmpty());
                     EXPECT_EQ(i.Frames->Item(2)->Extensions->Count(), 1);
                 }});
    // A zero byte where an extension introducer was expected records a warning. The graphic
    // control stays with a first frame that has no image, and the image becomes a second frame
    // without a graphic control.
    c.push_back({"zero byte after graphic control", Start().GraphicControl(0, 5, 0).Raw({0}).Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b, "",
                 {"Invalid extension introducer"}, 2, [](TGIFImage& i) {
                     EXPECT_NE(i.Frames->Item(0)->GraphicControl, nullptr);
                     EXPECT_TRUE(i.Frames->Item(0)->IsEmpty());
                     EXPECT_EQ(i.Frames->Item(1)->GraphicControl, nullptr);
                 }});
    c.push_back({"transparency flag", Start().GraphicControl(1, 0, 3).Image(0, 0, 1, 1, 0, OnePixel()).GraphicControl(0, 0, 3).Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b,
                 "", {}, 2, [](TGIFImage& i) {
                     EXPECT_TRUE(i.Frames->Item(0)->HasTransparency);
                     EXPECT_FALSE(i.Frames->Item(1)->HasTransparency);
                     EXPECT_EQ(i.Frames->Item(1)->GraphicControl->TransparentColorIndex(), 3);
                 }});
    // A descriptor width of 0 makes the frame take the whole 100 × 80 screen, height included,
    // which records one warning.
    c.push_back({"zero-width descriptor takes the screen", Start(100, 80).Image(0, 0, 0, 5, 0, ImageData(2, {4, 5})).Trailer().b, "",
                 {"Image exceeds Logical Screen size"}, 1, [](TGIFImage& i) {
                     EXPECT_EQ(i.Frames->Item(0)->FrameWidth(), 100);
                     EXPECT_EQ(i.Frames->Item(0)->FrameHeight(), 80);
                 }});
    // While reading, a frame at 50 with width 100 widens the 120-wide screen to 150 without the
    // warnings that the setters record.
    c.push_back({"screen grows to hold frames", Start(120, 10).Image(50, 0, 100, 1, 0, ImageData(2, {4, 5})).Trailer().b, "", {}, 1,
                 [](TGIFImage& i) { EXPECT_EQ(i.PictureWidth(), 150); }});
    // 65000 + 1000 = 66000 does not fit in 16 bits, so the screen width stops at 65535.
    c.push_back({"screen grows at most to 65535", Start(10, 10).Image(65000, 0, 1000, 1, 0, ImageData(2, {4, 5})).Trailer().b, "", {}, 1,
                 [](TGIFImage& i) { EXPECT_EQ(i.PictureWidth(), 65535); }});
    // A label without a class is kept with its sub-blocks, in front of the image it belongs to.
    c.push_back({"unknown extension label", Start().Raw({0x21, 0x2A, 2, 'h', 'i', 1, 0, 0}).GraphicControl(1, 7, 2).Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b,
                 "", {}, 1, [](TGIFImage& i) {
                     const TGIFSubImage& f = *i.Frames->Item(0);
                     ASSERT_EQ(f.Extensions->Count(), 2);
                     auto* e = dynamic_cast<TGIFUnknownExtension*>(f.Extensions->Item(0));
                     ASSERT_NE(e, nullptr);
                     EXPECT_EQ(e->ExtensionLabel(), 0x2A);
                     ASSERT_EQ(e->DataBlocks.size(), 2u);
                     EXPECT_EQ(Bytes(e->DataBlocks[0]->BlockBytes.begin(), e->DataBlocks[0]->BlockBytes.end()), (Bytes{'h', 'i'}));
                     EXPECT_EQ(Bytes(e->DataBlocks[1]->BlockBytes.begin(), e->DataBlocks[1]->BlockBytes.end()), Bytes{0});
                     ASSERT_NE(f.GraphicControl, nullptr);
                     EXPECT_EQ(f.GraphicControl->DelayTime(), 7);
                     EXPECT_TRUE(f.HasTransparency);
                     EXPECT_FALSE(f.IsEmpty());
                 }});
    // A label followed only by a terminator keeps an unknown extension with no data blocks, and
    // that extension alone makes a frame.
    c.push_back({"unknown extension without data", Start().Raw({0x21, 0x02, 0}).Trailer().b, "", {}, 1, [](TGIFImage& i) {
                     auto* e = dynamic_cast<TGIFUnknownExtension*>(i.Frames->Item(0)->Extensions->Item(0));
                     ASSERT_NE(e, nullptr);
                     EXPECT_EQ(e->ExtensionLabel(), 0x02);
                     EXPECT_TRUE(e->DataBlocks.empty());
                 }});
    // Bytes that look like other blocks are the extension's data.
    c.push_back({"unknown extension holding block bytes", Start().Raw({0x21, 0x00, 3, 0x2C, 0x3B, 0x21, 0}).Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b,
                 "", {}, 1, [](TGIFImage& i) {
                     EXPECT_EQ(i.Frames->Item(0)->Extensions->Count(), 1);
                     EXPECT_FALSE(i.Frames->Item(0)->IsEmpty());
                 }});
    // Data ending inside a declared sub-block fails the whole load.
    c.push_back({"unknown extension cut inside a sub-block", Start().Raw({0x21, 0x2A, 5, 1, 2}).b, "GIFException: Premature end of data", {}, 0});
    // A missing terminator at the very end of the data is accepted without a warning.
    c.push_back({"unknown extension without terminator at the end", Start().Raw({0x21, 0x2A, 1, 9}).b, "", {}, 1});
    // Data ending before the label, before the application block size, or inside a 10-byte
    // application block all fail with the same message.
    c.push_back({"label missing at the end", Start().Raw({0x21}).b, "GIFException: Unknown extension type", {}, 0});
    c.push_back({"application block size missing at the end", Start().Raw({0x21, 0xFF}).b, "GIFException: Unknown extension type", {}, 0});
    c.push_back({"application block of size 10 cut short", Start().Raw({0x21, 0xFF, 10, 'A', 'B'}).b, "GIFException: Unknown extension type", {}, 0});
    // Application block size 9 is rejected. Size 10 is accepted, and size 12 with the NETSCAPE
    // identifier fails with EAbstractError.
    c.push_back({"application block size 9", Start().Raw({0x21, 0xFF, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}).Trailer().b,
                 "GIFException: Unsupported Application Extension block size", {}, 0});
    c.push_back({"application block size 10", Start().Raw({0x21, 0xFF, 10}).Str("ABCDEFGHIJ").Raw({2, 7, 8, 0}).Trailer().b, "", {}, 1,
                 [](TGIFImage& i) {
                     auto* e = dynamic_cast<TGIFUnknownAppExtension*>(i.Frames->Item(0)->Extensions->Item(0));
                     ASSERT_NE(e, nullptr);
                     // With a 10-byte block, the identifier's eleventh byte stays 0.
                     EXPECT_EQ(e->AppIdent[10], 0);
                     EXPECT_EQ(e->AppIdent[9], 'J');
                 }});
    // An identifier with no registered class keeps each sub-block, the second one here being the
    // single byte 3.
    c.push_back({"unregistered application keeps its blocks", Start().Raw({0x21, 0xFF, 11}).Str("XMP DataXMP").Raw({2, 1, 2, 1, 3, 0}).Trailer().b, "", {}, 1,
                 [](TGIFImage& i) {
                     auto* e = dynamic_cast<TGIFUnknownAppExtension*>(i.Frames->Item(0)->Extensions->Item(0));
                     ASSERT_NE(e, nullptr);
                     ASSERT_EQ(e->DataBlocks.size(), 2u);
                     EXPECT_EQ(Bytes(e->DataBlocks[1]->BlockBytes.begin(), e->DataBlocks[1]->BlockBytes.end()), Bytes{3});
                 }});
    c.push_back({"application block size 12", Start().Raw({0x21, 0xFF, 12}).Str("NETSCAPE2.0x").Raw({3, 1, 0, 0, 0}).Trailer().b,
                 "EAbstractError: Abstract error", {}, 0});
    c.push_back({"loop count zero", Start().Loop(0).Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b, "", {}, 1});
    // A 2-byte sub-block is too short for the NETSCAPE loop data and fails the load.
    c.push_back({"loop sub-block too short", Start().Raw({0x21, 0xFF, 11}).Str("NETSCAPE2.0").Raw({2, 1, 5, 0}).Trailer().b,
                 "GIFException: Hibás GIF data", {}, 0});
    c.push_back({"loop identifiers 9 and 3", Start().Raw({0x21, 0xFF, 11}).Str("NETSCAPE2.0").Raw({3, 9, 7, 0, 3, 3, 9, 9, 0}).Trailer().b, "", {}, 1,
                 [](TGIFImage& i) {
                     auto* e = dynamic_cast<TGIFAppExtNSLoop*>(i.Frames->Item(0)->Extensions->Item(0));
                     ASSERT_NE(e, nullptr);
                     // The loop count 7 is taken from the first sub-block, although neither
                     // sub-block starts with identifier 1.
                     EXPECT_EQ(e->LoopCount, 7);
                 }});
    // ANIMEXTS1.0 is read by the same loop class as NETSCAPE2.0.
    c.push_back({"animexts", Start().Loop(3, "ANIMEXTS1.0").Trailer().b, "", {}, 1, [](TGIFImage& i) {
                     auto* e = dynamic_cast<TGIFAppExtNSLoop*>(i.Frames->Item(0)->Extensions->Item(0));
                     ASSERT_NE(e, nullptr);
                     EXPECT_EQ(e->AppIdentifier() + e->AppAuthCode(), "ANIMEXTS1.0");
                     EXPECT_EQ(e->LoopCount, 3);
                 }});
    c.push_back({"comment lines", Start().Raw({0x21, 0xFE, 5, 'a', 'b', 0, 'c', 'd', 1, 'x', 2, 'y', 'z', 0}).Trailer().b, "", {}, 1,
                 [](TGIFImage& i) {
                     auto* e = dynamic_cast<TGIFCommentExtension*>(i.Frames->Item(0)->Extensions->Item(0));
                     ASSERT_NE(e, nullptr);
                     // Each sub-block becomes one line, and a line stops at its first zero byte,
                     // so "cd" after the zero is dropped.
                     EXPECT_EQ(e->CommentLines.Items(), (Strings{"ab", "x", "yz"}));
                 }});
    // A graphic control cut off at the end of data only records a warning, and its frame is kept.
    c.push_back({"short graphic control", Start().Raw({0x21, 0xF9, 4, 1}).b, "", {"Premature end of data"}, 1});
    // Byte 0x99 starts no known block: it records a warning, ends the block loop, and the missing
    // trailer records a second warning, while the frame read earlier is kept.
    c.push_back({"unknown block type", Start().Image(0, 0, 1, 1, 0, OnePixel()).Raw({0x99, 0x3B}).b, "",
                 {"Ismeretlen GIF block típus", "Hibás Image trailer"}, 1});
    // Zero bytes between blocks are skipped up to a run of 1 MiB; one more ends the block loop
    // there, as a byte of unknown block type does, keeping the frames read before it.
    {
        const Bytes mib(size_t(1) << 20, 0), more(size_t(1) << 20 | 1, 0), half(size_t(1) << 19, 0);
        // Each gap here is exactly 1 MiB of zeros; the run is counted per gap, so both images
        // load.
        c.push_back({"a megabyte of zeros between blocks", Start().Image(0, 0, 1, 1, 0, OnePixel()).Raw(mib).Image(0, 0, 1, 1, 0, OnePixel()).Raw(mib).Trailer().b,
                     "", {}, 2});
        // One zero more than 1 MiB ends the block loop before the second image, leaving one frame.
        c.push_back({"more than a megabyte of zeros", Start().Image(0, 0, 1, 1, 0, OnePixel()).Raw(more).Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b, "",
                     {"Too many stray bytes: more than 1048576 that begin no block", "Hibás Image trailer"}, 1});
        c.push_back({"header and more than a megabyte of zeros", Start().Raw(more).b, "",
                     {"Too many stray bytes: more than 1048576 that begin no block", "Hibás Image trailer"}, 0});
        // The run is counted from the last block: zeros that make a frame without an image and
        // those after it are one run.
        c.push_back({"runs counted apart", Start().Raw(half).Image(0, 0, 1, 1, 0, OnePixel()).Raw(half).Raw(half).Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b,
                     "", {}, 2});
        // The comment, 1 MiB of zeros and one more zero make a run of 1 MiB + 1. The first zero
        // records the introducer warning and leaves a frame holding only the comment.
        Bytes afterComment = Start().Comment({"x"}).Raw(mib).b;
        afterComment.push_back(0);
        c.push_back({"zeros after a frame without an image", afterComment, "",
                     {"Invalid extension introducer", "Too many stray bytes: more than 1048576 that begin no block", "Hibás Image trailer"}, 1});
    }
    // Data ending inside the global table, or inside an image descriptor, fails the load with no
    // frames.
    c.push_back({"cut inside global table", Builder().Header().Screen(1, 1, 0x81).Raw({1, 2, 3}).b, "GIFException: Premature end of data", {}, 0});
    c.push_back({"cut inside descriptor", Start().Raw({0x2C, 0, 0}).b, "GIFException: Premature end of data", {}, 0});
    // The failed frame is destroyed; clearing it checks its old size against the screen once more.
    c.push_back({"frame above the pixel bound", Start(1, 1).Image(0, 0, 65535, 65535, 0, OnePixel()).Trailer().b,
                 "GIFException: Image too large: 65535 x 65535 pixels",
                 {"Image width too small for contained frames", "Image exceeds Logical Screen size"}, 0});
    // A large logical screen costs nothing until something screen-sized is drawn.
    c.push_back({"screen above the pixel bound", Start(65535, 65535).Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b, "", {}, 1});
    // Each frame has only 65535 pixels, so both load, and together they grow the screen to 65535 ×
    // 65535.
    c.push_back({"frames grow the screen above the bound", Start(1, 1).Image(0, 0, 65535, 1, 0, ImageData(2, {4, 5})).Image(0, 0, 1, 65535, 0, ImageData(2, {4, 5})).Trailer().b,
                 "", {}, 2, [](TGIFImage& i) {
                     EXPECT_EQ(i.PictureWidth(), 65535);
                     EXPECT_EQ(i.PictureHeight(), 65535);
                 }});
    return c;
}

}  // namespace

TEST(Reader, Fixtures) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Recorder r;
        // end starts at -1 so that an unset end value cannot pass the check that the position
        // returns to 0 after an error.
        int64_t end = -1;
        const std::string error = Load(r, c.bytes, &end);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(r.warnings, c.warnings);
        EXPECT_EQ(r.image.Frames->Count(), c.frames);
        if (!c.error.empty()) {
            EXPECT_EQ(end, 0) << "stream put back where the GIF began";
        }
        if (c.check) c.check(r.image);
    }
}

TEST(Reader, NothingReadPastTheTrailer) {
    // After the trailer come bytes that would record warnings if parsed. The end position and the
    // empty warnings show that the reader stops at the trailer.
    Bytes bytes = Start().Image(0, 0, 1, 1, 0, OnePixel()).Trailer().b;
    const auto trailerEnd = static_cast<int64_t>(bytes.size());
    bytes.insert(bytes.end(), {0x99, 0x21, 0x02, 0xFF});
    Recorder r;
    int64_t end = 0;
    EXPECT_EQ(Load(r, bytes, &end), "");
    EXPECT_EQ(end, trailerEnd);
    EXPECT_TRUE(r.warnings.empty());
}

TEST(Reader, LegalExtremeSizesLoad) {
    for (auto [w, h] : {std::pair{65535, 1}, {1, 65535}, {4000, 3000}}) {
        Recorder r;
        // Every pixel is 1, so the last pixel of each frame, at index w × h − 1, must read back as
        // 1.
        const Bytes pixels(static_cast<size_t>(w) * h, 1);
        EXPECT_EQ(Load(r, Start(w, h).SimpleImage(w, h, pixels).Trailer().b), "");
        ASSERT_EQ(r.image.Frames->Count(), 1);
        EXPECT_EQ(r.image.Frames->Item(0)->PixelDataSize, static_cast<uint32_t>(w * h));
        EXPECT_EQ(r.image.Frames->Item(0)->PixelData[size_t(w) * h - 1], 1);
    }
}

TEST(Reader, ProgressAndPositionAfterFailureInStreamMiddle) {
    // A GIF that starts in the middle of a stream is put back at its own start on failure.
    Bytes bytes {9, 9, 9};
    // A one-pixel screen with flags 0x81 declares a global table, but only one byte of it follows,
    // so the load fails inside the table.
    const Bytes broken = Builder().Header().Screen(1, 1, 0x81).Raw({1}).b;
    bytes.insert(bytes.end(), broken.begin(), broken.end());
    TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(3);
    TGIFImage image;
    std::vector<std::pair<int, int>> progress;
    image.OnProgress = [&](TPersistent*, TProgressStage stage, int percent, bool, const TRect&, const std::string& m) {
        EXPECT_EQ(m, "Loading...");
        progress.emplace_back(static_cast<int>(stage), percent);
    };
    EXPECT_THROW(image.LoadFromStream(s), GIFException);
    EXPECT_EQ(s.Position(), 3);
    // The progress handler reports stage 0 at 0% and then stage 2 at 0%, and nothing else before
    // the failure.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}}));
}

namespace {

// Bytes shown to the reader in windows of at most `window` bytes (none at 0), so that every
// piece it takes from the window also meets the window's end, and the stream alone.
class TNarrowWindowStream final : public TStream {
public:
    // Wraps a bytes stream and passes reads, writes, seeks and size through unchanged.
    TNarrowWindowStream(const Bytes& bytes, int64_t window) : bytes_(bytes.data(), static_cast<int64_t>(bytes.size())), window_(window) {}
    int64_t Read(void* buffer, int64_t count) override { return bytes_.Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override { return bytes_.Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return bytes_.Seek(offset, origin); }
    int64_t Size() override { return bytes_.Size(); }
    // Window caps the view at window_ bytes and returns null when nothing remains visible, so a
    // window of 0 hides the view entirely.
    const uint8_t* Window(int64_t& available) override {
        const uint8_t* w = bytes_.Window(available);
        available = std::min(available, window_);
        return available > 0 ? w : nullptr;
    }

private:
    TBytesStream bytes_;
    int64_t window_;
};

// What a load gives, down to the pixels and every extension's bytes.
std::string LoadThrough(TStream& s) {
    Recorder r;
    std::string out;
    try {
        r.image.LoadFromStream(s);
    } catch (const std::exception& e) {
        out = ExceptionClassName(e) + ": " + e.what();
    }
    out += " end " + std::to_string(s.Position());
    for (const auto& w : r.warnings) out += " [" + w + "]";
    for (int i = 0; i < r.image.Frames->Count(); ++i) {
        TGIFSubImage* f = r.image.Frames->Item(i);
        out += "\nframe " + std::string(f->Descriptor.begin(), f->Descriptor.end()) + " t" + std::to_string(f->HasTransparency) +
               " c" + std::to_string(f->ColorTable->EntryCount) +
               std::string(reinterpret_cast<const char*>(f->ColorTable->Entries()), size_t(f->ColorTable->EntryCount) * 3) + " p" +
               (f->PixelData ? std::string(reinterpret_cast<const char*>(f->PixelData.get()), f->PixelDataSize) : "-");
        TMemoryStream extensions;
        f->Extensions->SaveToStream(extensions);
        out += " e" + std::to_string(f->Extensions->Count()) + std::string(reinterpret_cast<const char*>(extensions.Memory()), size_t(extensions.Size()));
        if (f->GraphicControl) out += " g" + std::to_string(f->Extensions->IndexOf(f->GraphicControl));
    }
    return out;
}

}  // namespace

// The reader takes block bytes and sub-blocks from the stream's window where it holds them and
// reads them where it does not: both give the same picture, warnings and end, wherever the
// window ends, on the suites' small files, all their prefixes and byte-built files.
TEST(Reader, TheStreamsWindowChangesNothing) {
    std::vector<Bytes> inputs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(TestDataDir())) {
        if (!e.is_regular_file() || e.file_size() > 3000) continue;
        std::ifstream in(e.path(), std::ios::binary);
        const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The cut advances by 1 + cut / 64: every length up to 64, then gradually wider steps, and
        // the full file is included.
        for (size_t cut = 0; cut <= b.size(); cut += 1 + cut / 64) inputs.emplace_back(b.begin(), b.begin() + static_cast<long>(cut));
    }
    for (const Case& c : Cases()) inputs.push_back(c.bytes);
    // The inputs must exceed 2000, so the test data directory has to supply enough small files.
    ASSERT_GT(inputs.size(), 2000u);
    for (const Bytes& b : inputs) {
        TBytesStream whole(b.data(), static_cast<int64_t>(b.size()));
        const std::string expected = LoadThrough(whole);
        // Windows of 0 to 3 bytes end inside block headers and sub-block lengths, 8 and 9 end
        // inside descriptors, and 40 holds whole small blocks.
        for (int64_t window : {0, 1, 2, 3, 8, 9, 40}) {
            TNarrowWindowStream narrow(b, window);
            ASSERT_EQ(LoadThrough(narrow), expected) << "window " << window << ", " << b.size() << " bytes";
        }
    }
}

// Peek and Skip take no call where a stream keeps its bytes in view (the bytes stream and the
// file reader): random steps through them give the positions, bytes and windows that a memory
// stream, which has no view, gives through Window and Seek. The file reader's buffer ends and
// refills inside the data.
TEST(Reader, PeekAndSkipMoveAsSeekAndWindowDo) {
    // A fixed seed makes the random walk the same on every run.
    std::mt19937 rng(7);
    Bytes data(TBufferedFileReader::kChunk * 2 + 1000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const auto size = static_cast<int64_t>(data.size());
    TMemoryStream reference, file;
    reference.WriteBuffer(data.data(), size);
    file.WriteBuffer(data.data(), size);
    reference.SetPosition(0);
    file.SetPosition(0);
    TBytesStream bytes(data.data(), size);
    TBufferedFileReader reader(file, size);
    TStream* const streams[] = {&bytes, &reader};
    for (int step = 0; step < 20000; ++step) {
        const int op = static_cast<int>(rng() % 5);
        // n runs from -200 to 399, so skips go both backward and forward.
        const int64_t n = static_cast<int64_t>(rng() % 600) - 200;
        if (op == 0) {
            reference.Seek(n, TSeekOrigin::soCurrent);
            for (TStream* s : streams) s->Skip(n);
        } else if (op == 1) {
            uint8_t a[400], b[400];
            // count stays below 400, the size of both buffers.
            const int64_t count = std::abs(n) % 400;
            const int64_t got = reference.Read(a, count);
            for (TStream* s : streams) {
                ASSERT_EQ(s->Read(b, count), got) << "step " << step;
                ASSERT_EQ(std::memcmp(a, b, static_cast<size_t>(got)), 0) << "step " << step;
            }
        } else if (op == 2) {
            // Target positions reach up to 99 bytes past the end, so reads, skips and peeks beyond
            // the data are compared as well.
            const int64_t to = static_cast<int64_t>(rng() % static_cast<uint64_t>(size + 100));
            reference.SetPosition(to);
            for (TStream* s : streams) s->SetPosition(to);
        } else if (op == 3) {
            for (TStream* s : streams) ASSERT_EQ(s->Position(), reference.Position()) << "step " << step;
        } else {
            const int64_t pos = reference.Position();
            for (TStream* s : streams) {
                int64_t available = 0;
                // The file reader's view may stop short of the end at its buffer edge; it is
                // checked only against the data it shows.
                const uint8_t* w = s->Peek(available);
                // A view shows what the stream holds; what it shows are the data's bytes.
                ASSERT_LE(available, std::max<int64_t>(0, size - pos)) << "step " << step;
                if (w) {
                    ASSERT_EQ(std::memcmp(w, data.data() + pos, static_cast<size_t>(available)), 0) << "step " << step;
                }
            }
            int64_t available = 0;
            // The bytes stream holds all its data, so its view covers every byte from the position
            // to the end, and none past the end.
            bytes.Peek(available);
            ASSERT_EQ(available, std::max<int64_t>(0, size - pos)) << "step " << step;
        }
    }
}
