// The writer of whole pictures: layout, version, padded tables, flags, failures, progress, and
// write-read round trips of generated pictures and of every readable file of the public suites.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "WriterSupport.h"

using namespace writertest;
using tbx::TGIFImage;
using tbx::TGIFSubImage;

namespace {

// An empty fixture that only groups the tests under one name.
class WriterTest : public ::testing::Test {
protected:
};

// Entry i is (10 + i, 100 + i, 200 - i), so neighbouring entries differ and a table written out of
// order shows in byte comparisons. A count of 0 adds nothing.
void AddColors(tbx::TGIFColorMap& table, int count) {
    for (int i = 0; i < count; ++i) table.Add(tbx::RGBColor(10 + i, 100 + i, 200 - i));
}

// pixels is copied byte for byte once the size is set, so it should hold width × height indices.
// An empty vector leaves the frame's pixel data untouched. localColors entries go into the frame's
// own table, and interlaced sets flag 0x40.
TGIFSubImage* AddFrame(TGIFImage& image, int width, int height, const Bytes& pixels, int localColors = 0,
                       bool interlaced = false) {
    auto* frame = new TGIFSubImage(&image);
    image.Frames->Add(frame);
    frame->SetFrameWidth(width);
    frame->SetFrameHeight(height);
    if (!pixels.empty()) std::memcpy(frame->PixelData.get(), pixels.data(), pixels.size());
    AddColors(*frame->ColorTable, localColors);
    frame->SetImageFlags(interlaced ? 0x40 : 0);
    return frame;
}

void AddComment(TGIFSubImage& frame, const std::string& text) {
    auto* comment = new tbx::TGIFCommentExtension(&frame);
    comment->CommentLines.Add(text);
    frame.Extensions->Add(comment);
}

Bytes Ramp(size_t n, int modulo) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % static_cast<size_t>(modulo));
    return b;
}

// The handler captures this, so a Loaded must stay at the address where it was built. Here it is
// only declared in place and filled by Load.
struct Loaded {
    TGIFImage image;
    std::vector<std::string> warnings;
    Loaded() {
        image.WarningHandler = [this](tbx::TPersistent*, int, const std::string& m) { warnings.push_back(m); };
    }
};

// Reads the bytes through a memory stream and leaves any warnings in into.warnings. Exceptions
// from the reader pass through to the caller.
void Load(Loaded& into, const Bytes& bytes) {
    tbx::TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    into.image.LoadFromStream(s);
}

// A table's entries padded with zero entries to the size its size field announces.
Bytes PaddedTable(const tbx::TGIFColorMap& table) {
    // An empty table gives no bytes, so two absent tables compare equal. Otherwise, for example, 5
    // entries with IndexBits 3 give 24 bytes, the last 9 zero.
    if (table.EntryCount == 0) return {};
    Bytes b(size_t(3) << table.IndexBits(), 0);
    std::memcpy(b.data(), table.Entries(), size_t(table.EntryCount) * 3);
    return b;
}

// Describes one frame of the read-back picture: the saved bytes of its extensions, the source
// frame its pixels and descriptor must match, and whether a graphic control sets the transparent
// flag.
struct ExpectedFrame {
    std::vector<Bytes> extensions;
    TGIFSubImage* source = nullptr;  // none: a frame of extensions only
    bool hasTransparency = false;
};

// What reading the written picture back must give. A frame without pixels is written as its
// extensions alone, so they arrive with the next frame that has pixels; those left over at the
// end make a last frame of their own.
std::vector<ExpectedFrame> ExpectedFrames(TGIFImage& image) {
    // pending collects extensions and the transparency flag across frames until a frame with
    // pixels takes them. For example, frames [A with pixels, B empty with a comment] give A, then
    // a frame holding only B's comment and no source.
    std::vector<ExpectedFrame> frames;
    ExpectedFrame pending;
    for (int i = 0; i < image.Frames->Count(); ++i) {
        TGIFSubImage* f = image.Frames->Item(i);
        for (int e = 0; e < f->Extensions->Count(); ++e) {
            auto* gc = dynamic_cast<tbx::TGIFGraphicControlExtension*>(f->Extensions->Item(e));
            if (gc && gc->TransparentColorFlag()) pending.hasTransparency = true;
        }
        for (Bytes& b : ExtensionBytes(*f)) pending.extensions.push_back(std::move(b));
        if (f->IsEmpty()) continue;
        pending.source = f;
        frames.push_back(std::move(pending));
        pending = ExpectedFrame();
    }
    if (!pending.extensions.empty()) frames.push_back(std::move(pending));
    return frames;
}

// Writes the picture, reads it back with our reader and with giflib, and compares.
void ExpectRoundTrip(TGIFImage& image) {
    const Bytes written = Save(image);
    Loaded back;
    // ASSERT stops the check if the reader throws, since everything after it compares against
    // back.
    ASSERT_NO_THROW(Load(back, written));
    EXPECT_TRUE(back.warnings.empty()) << back.warnings.front();

    // The screen descriptor must come back byte for byte.
    EXPECT_EQ(back.image.Header->ScreenDescriptor, image.Header->ScreenDescriptor);
    // The global table comes back padded to the size the screen flags announce.
    Bytes global = PaddedTable(*image.Header->ColorTable);
    // With the table flag 0x80 set, the expected table is padded to 2^(size field + 1) entries.
    // For example, size field 2 gives 24 bytes.
    if (image.Header->ScreenFlags() & 0x80) global.resize(size_t(3) << ((image.Header->ScreenFlags() & 7) + 1), 0);
    EXPECT_EQ(PaddedTable(*back.image.Header->ColorTable), global);

    const std::vector<ExpectedFrame> expected = ExpectedFrames(image);
    // The frame counts must agree before frames are indexed by position.
    ASSERT_EQ(back.image.Frames->Count(), static_cast<int>(expected.size()));
    // withPixels keeps the source frames in file order for the giflib comparison below.
    std::vector<const TGIFSubImage*> withPixels;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        TGIFSubImage& got = *back.image.Frames->Item(static_cast<int>(i));
        const ExpectedFrame& want = expected[i];
        EXPECT_EQ(ExtensionBytes(got), want.extensions);
        EXPECT_EQ(got.HasTransparency, want.hasTransparency);
        if (!want.source) {
            EXPECT_TRUE(got.IsEmpty());
            continue;
        }
        withPixels.push_back(want.source);
        // The source descriptor is read after saving, so any flag the writer changed on the source
        // frame counts as expected.
        auto descriptor = want.source->Descriptor;
        descriptor[0] = 0x2C;  // whatever separator the source frame was read with
        EXPECT_EQ(got.Descriptor, descriptor);
        EXPECT_EQ(PaddedTable(*got.ColorTable), PaddedTable(*want.source->ColorTable));
        ASSERT_EQ(got.PixelDataSize, want.source->PixelDataSize);
        // The sizes are asserted equal first, so memcmp reads within both buffers.
        EXPECT_EQ(std::memcmp(got.PixelData.get(), want.source->PixelData.get(), got.PixelDataSize), 0);
    }

    // giflib refuses a file without any image.
    if (withPixels.empty()) return;
    // giflib reads the same written bytes independently, and its images must equal the source
    // pixels in order.
    const GiflibResult theirs = DecodeWithGiflib(written);
    EXPECT_EQ(theirs.error, "");
    ASSERT_EQ(theirs.images.size(), withPixels.size());
    // std::equal walks giflib's Width × Height bytes against the source frame's pixel buffer.
    for (size_t i = 0; i < withPixels.size(); ++i)
        EXPECT_TRUE(std::equal(theirs.images[i].begin(), theirs.images[i].end(), withPixels[i]->PixelData.get()))
            << "giflib, image " << i;
}

// Whether writing must fail: some frame holds an index its colour count does not allow.
bool HasIndexBeyondColourCount(TGIFImage& image) {
    // A frame with a local table may use only that table's entries. A frame without one may use
    // 2^IndexBits of the image, so, for example, a global table of 3 allows indices up to 3.
    // Frames without pixels are skipped, so max_element never sees an empty range.
    for (int i = 0; i < image.Frames->Count(); ++i) {
        TGIFSubImage* f = image.Frames->Item(i);
        if (f->IsEmpty()) continue;
        const int limit = f->ColorTable->EntryCount > 0 ? f->ColorTable->EntryCount : 1 << image.IndexBits();
        if (*std::max_element(f->PixelData.get(), f->PixelData.get() + f->PixelDataSize) >= limit) return true;
    }
    return false;
}

// Records one OnProgress call, so a test can check stage, percent, redraw, message and sender in
// order.
struct Progress {
    tbx::TPersistent* sender;
    tbx::TProgressStage stage;
    int percent;
    bool redraw;
    std::string message;
};

}  // namespace

// Builds the expected file by hand for each encoder kind, with 0 meaning LZW and 1 RLE. It holds
// version 87a, a 4 × 3 screen, the padded 4-entry global table, and a descriptor with no local
// table. The encoder's own output and the trailer follow.
TEST_F(WriterTest, WholeFileLayout) {
    TGIFImage image;
    AddColors(*image.Header->ColorTable, 4);
    const Bytes pixels = Ramp(12, 4);
    AddFrame(image, 4, 3, pixels);
    for (uint8_t kind : {0, 1}) {
        image.EncoderKind = kind;
        Bytes want = {'G', 'I', 'F', '8', '7', 'a', 4, 0, 3, 0,
                      0x91,  // global table, resolution 1, size field 1
                      0, 0};
        const Bytes table = PaddedTable(*image.Header->ColorTable);
        want.insert(want.end(), table.begin(), table.end());
        // Separator, left 0, top 0, width 4, height 3, flags 0.
        want.insert(want.end(), {0x2C, 0, 0, 0, 0, 4, 0, 3, 0, 0});
        const Bytes data = Encode(kind == 1 ? Kind::RLE : Kind::LZW, Frame {4, 3, 2, 4, false, pixels});
        want.insert(want.end(), data.begin(), data.end());
        want.push_back(0x3B);
        EXPECT_EQ(Save(image), want) << "encoder kind " << int(kind);
    }
    // The two encoders do differ on this frame, so the check above tells which one ran.
    EXPECT_NE(Encode(Kind::LZW, Frame {4, 3, 2, 4, false, pixels}), Encode(Kind::RLE, Frame {4, 3, 2, 4, false, pixels}));
}

// With no frames, SaveToStream throws before writing a byte. Progress still reports a start, then
// an ending at 0 percent with redraw set.
TEST_F(WriterTest, PictureWithoutFramesIsRefusedBeforeAnythingIsWritten) {
    TGIFImage image;
    AddColors(*image.Header->ColorTable, 2);
    std::vector<Progress> progress;
    image.OnProgress = [&](tbx::TPersistent* s, tbx::TProgressStage st, int p, bool r, const tbx::TRect&,
                           const std::string& m) { progress.push_back({s, st, p, r, m}); };
    tbx::TMemoryStream out;
    try {
        image.SaveToStream(out);
        ADD_FAILURE() << "no failure";
    } catch (const tbx::GIFException& e) {
        EXPECT_STREQ(e.what(), "Nem támogatott GIF verzió");
    }
    EXPECT_EQ(out.Size(), 0);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].stage, tbx::TProgressStage::psStarting);
    EXPECT_EQ(progress[1].stage, tbx::TProgressStage::psEnding);
    EXPECT_EQ(progress[1].percent, 0);
    EXPECT_TRUE(progress[1].redraw);
}

// Three frames give running percents of 100 × i / 3 rounded: 33, 67, 100. Start and end come from
// the image and running reports from its frame list. Only the ending asks for a redraw.
TEST_F(WriterTest, ProgressReportsEveryFrame) {
    TGIFImage image;
    for (int i = 0; i < 3; ++i) AddFrame(image, 2, 2, Bytes(4, 0));
    std::vector<Progress> progress;
    image.OnProgress = [&](tbx::TPersistent* s, tbx::TProgressStage st, int p, bool r, const tbx::TRect&,
                           const std::string& m) { progress.push_back({s, st, p, r, m}); };
    Save(image);
    const std::vector<std::pair<tbx::TProgressStage, int>> want = {{tbx::TProgressStage::psStarting, 0},
                                                                   {tbx::TProgressStage::psRunning, 33},
                                                                   {tbx::TProgressStage::psRunning, 67},
                                                                   {tbx::TProgressStage::psRunning, 100},
                                                                   {tbx::TProgressStage::psEnding, 100}};
    ASSERT_EQ(progress.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(progress[i].stage, want[i].first) << i;
        EXPECT_EQ(progress[i].percent, want[i].second) << i;
        EXPECT_EQ(progress[i].message, "Saving...");
        EXPECT_EQ(progress[i].redraw, i + 1 == want.size());
        EXPECT_EQ(progress[i].sender, i == 0 || i + 1 == want.size() ? static_cast<tbx::TPersistent*>(&image)
                                                                      : image.Frames.get());
    }
}

// Bytes 3 to 5 of the written file hold the version. 89a appears only when a frame uses a comment
// or a sorted local table.
TEST_F(WriterTest, VersionFollowsTheFramesOnly) {
    struct Case {
        const char* name;
        void (*change)(TGIFImage&);
        const char* version;
    };
    const Case cases[] = {
        {"plain", [](TGIFImage&) {}, "87a"},
        {"comment in the last frame", [](TGIFImage& i) { AddComment(*i.Frames->Item(1), "x"); }, "89a"},
        {"sorted local table", [](TGIFImage& i) { i.Frames->Item(1)->ColorTable->Sorted = true; }, "89a"},
        // The header's own version is not consulted.
        {"aspect ratio", [](TGIFImage& i) { i.Header->SetPixelAspectRatio(49); }, "87a"},
        {"sorted global table", [](TGIFImage& i) { i.Header->ColorTable->Sorted = true; }, "87a"},
    };
    for (const Case& c : cases) {
        TGIFImage image;
        AddColors(*image.Header->ColorTable, 4);
        AddFrame(image, 2, 2, Bytes(4, 1));
        AddFrame(image, 2, 2, Bytes(4, 1), 2);
        c.change(image);
        const Bytes written = Save(image);
        EXPECT_EQ(std::string(written.begin() + 3, written.begin() + 6), c.version) << c.name;
    }
}

// Five entries need 3 index bits, so 8 entries (24 bytes) are written: the 15 real bytes, then 9
// zero bytes. The separator sits at 13 + 24, where 13 is the 6-byte signature plus the 7-byte
// screen descriptor.
TEST_F(WriterTest, FiveEntryGlobalTableIsWrittenAsEight) {
    TGIFImage image;
    AddColors(*image.Header->ColorTable, 5);
    AddFrame(image, 3, 1, {0, 4, 7});  // 7: the padded table allows it
    const Bytes written = Save(image);
    EXPECT_EQ(written[10], 0xA2);  // table present, resolution 2, size field 2: 8 entries
    const Bytes table(written.begin() + 13, written.begin() + 13 + 24);
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 15), Bytes(reinterpret_cast<const uint8_t*>(image.Header->ColorTable->Entries()),
                                                                reinterpret_cast<const uint8_t*>(image.Header->ColorTable->Entries()) + 15));
    EXPECT_EQ(Bytes(table.begin() + 15, table.end()), Bytes(9, 0));
    EXPECT_EQ(written[13 + 24], 0x2C);
    ExpectRoundTrip(image);
}

// The frame with a local table is written without its interlace flag, and the source frame is
// updated too. Its flags become 0x82: local table present, size field 2 for 8 entries. The frame
// using the global table keeps 0x40. The round trip runs first, so these checks see the flags
// after saving.
TEST_F(WriterTest, FrameWithLocalTableIsWrittenNonInterlaced) {
    TGIFImage image;
    AddColors(*image.Header->ColorTable, 8);
    const Bytes pixels = Ramp(5 * 7, 7);
    TGIFSubImage* local = AddFrame(image, 5, 7, pixels, 8, true);
    TGIFSubImage* global = AddFrame(image, 5, 7, pixels, 0, true);
    ExpectRoundTrip(image);
    EXPECT_FALSE(local->IsInterlaced());
    EXPECT_EQ(local->ImageFlags(), 0x82);
    EXPECT_TRUE(global->IsInterlaced());
    EXPECT_EQ(global->ImageFlags(), 0x40);
}

// A failing case must throw the writer's message, end progress at 0, and leave partial output
// without the trailer. A passing case ends progress at 100.
TEST_F(WriterTest, ColourCountComesFromTheLocalTableOrThePaddedWidestTable) {
    struct Case {
        int global, local;
        uint8_t pixel;
        bool fails;
    };
    const Case cases[] = {
        {3, 0, 3, false},   // no local table: below 2^IndexBits = 4 is fine
        {3, 0, 4, true},
        {0, 3, 2, false},
        {0, 3, 3, true},    // local table of 3: its padding is not usable
        {2, 0, 200, false}, // another frame's table of 256 widens what a frame without one may use
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("global " + std::to_string(c.global) + " local " + std::to_string(c.local) + " pixel " +
                     std::to_string(c.pixel));
        TGIFImage image;
        AddColors(*image.Header->ColorTable, c.global);
        AddFrame(image, 2, 1, {0, c.pixel}, c.local);
        // Only the pixel-200 case adds this second frame, whose 256-entry local table widens the
        // image's index bits.
        if (c.pixel == 200) AddFrame(image, 1, 1, {0}, 256);
        std::vector<int> endings;
        image.OnProgress = [&](tbx::TPersistent*, tbx::TProgressStage st, int p, bool, const tbx::TRect&,
                               const std::string&) {
            if (st == tbx::TProgressStage::psEnding) endings.push_back(p);
        };
        tbx::TMemoryStream out;
        if (c.fails) {
            try {
                image.SaveToStream(out);
                ADD_FAILURE() << "no failure";
            } catch (const tbx::GIFException& e) {
                EXPECT_STREQ(e.what(), "Color not in color table");
            }
            EXPECT_EQ(endings, std::vector<int>({0}));
            const Bytes written = StreamBytes(out);
            ASSERT_FALSE(written.empty());
            EXPECT_NE(written.back(), 0x3B);
        } else {
            EXPECT_NO_THROW(image.SaveToStream(out));
            EXPECT_EQ(endings, std::vector<int>({100}));
        }
    }
}

// A trailing frame with no pixels is written as its comment alone: introducer 0x21 0xFE, a 7-byte
// sub-block, terminator 0, then the trailer.
TEST_F(WriterTest, FrameOfOnlyExtensionsIsWrittenAsTheExtensions) {
    TGIFImage image;
    AddColors(*image.Header->ColorTable, 2);
    AddFrame(image, 2, 2, {0, 1, 1, 0});
    auto* tail = new TGIFSubImage(&image);
    image.Frames->Add(tail);
    AddComment(*tail, "the end");
    const Bytes written = Save(image);
    const Bytes end = {0x21, 0xFE, 7, 't', 'h', 'e', ' ', 'e', 'n', 'd', 0, 0x3B};
    ASSERT_GE(written.size(), end.size());
    EXPECT_EQ(Bytes(written.end() - static_cast<long>(end.size()), written.end()), end);
    ExpectRoundTrip(image);
}

// After "Invalid extension introducer" the reader takes whatever byte follows as the frame's
// separator; written back, that byte would start a frame strict readers refuse.
TEST_F(WriterTest, EveryFrameIsWrittenWithTheImageSeparator) {
    // Here 0x99 follows the graphic control instead of 0x2C. The reader warns, takes 0x99 as the
    // frame's separator, and still reads the 2 × 1 frame.
    const Bytes file = {
        'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // 2 x 1 screen, global table of 2
        0, 0, 0, 255, 255, 255,                                 // black, white
        0x21, 0xF9, 4, 0, 10, 0, 0, 0,                          // graphic control: delay 10
        0x99, 0, 0, 0, 0, 2, 0, 1, 0, 0,                        // descriptor of a 2 x 1 frame, separator 0x99
        2, 2, 0x44, 0x0A, 0,                                    // codes 4 0 1 5 (clear, 0, 1, end)
        0x3B};
    Loaded read;
    ASSERT_NO_THROW(Load(read, file));
    ASSERT_EQ(read.warnings, std::vector<std::string>({"Invalid extension introducer"}));
    ASSERT_EQ(read.image.Frames->Count(), 1);
    ASSERT_EQ(read.image.Frames->Item(0)->ImageSeparator(), 0x99);

    // After saving, the byte after the graphic control must be 0x2C. giflib must then decode
    // pixels 0, 1, and our reader must load the file without warnings.
    const Bytes written = Save(read.image);
    const Bytes gc = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
    const auto at = std::search(written.begin(), written.end(), gc.begin(), gc.end());
    ASSERT_NE(at, written.end());
    EXPECT_EQ(*(at + static_cast<long>(gc.size())), 0x2C);
    const GiflibResult theirs = DecodeWithGiflib(written);
    EXPECT_EQ(theirs.error, "");
    EXPECT_EQ(theirs.images, std::vector<Bytes>({{0, 1}}));
    Loaded back;
    ASSERT_NO_THROW(Load(back, written));
    EXPECT_TRUE(back.warnings.empty());
}

// SaveToStream, WriteStoredData and SaveToPath must all produce the same bytes.
TEST_F(WriterTest, SaveToPathAndStoredDataWriteTheSameBytes) {
    TGIFImage image;
    AddColors(*image.Header->ColorTable, 16);
    AddFrame(image, 16, 16, Ramp(256, 16));
    const Bytes viaStream = Save(image);

    tbx::TMemoryStream stored;
    image.WriteStoredData(stored);
    EXPECT_EQ(StreamBytes(stored), viaStream);

    // The temporary name carries the process id, so concurrent runs do not share a file. The file
    // is removed before the comparison, so a mismatch leaves nothing behind.
    const std::string path = (std::filesystem::temp_directory_path() / ("tbx-writer-" + std::to_string(::getpid()) + ".gif")).string();
    image.SaveToPath(path);
    tbx::TMemoryStream file;
    file.LoadFromFile(path);
    std::filesystem::remove(path);
    EXPECT_EQ(StreamBytes(file), viaStream);
}

// The fixed seed makes the animations identical on every run. Each round uses a global table of
// 2^(round+2) entries. Odd frames carry local tables of 2^(8 - round) entries, and frame 3 is runs
// of three colours up to 900 long. Frames 2 and 4 are interlaced, and each frame sits 3 pixels
// further right.
TEST_F(WriterTest, GeneratedAnimationsComeBackWithBothEncoders) {
    std::mt19937 rng(4242);
    for (uint8_t kind : {0, 1})
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " round " + std::to_string(round));
            TGIFImage image;
            image.EncoderKind = kind;
            AddColors(*image.Header->ColorTable, 1 << (round + 2));
            const int globalBits = round + 2;
            for (int i = 0; i < 5; ++i) {
                const bool local = i % 2 == 1;
                const int bits = local ? 8 - round : globalBits;
                Frame f = i == 3 ? RandomRuns(rng, 40 + i, 30, bits, 3, 900, i == 2)
                                 : RandomPixels(rng, 40 + i, 30, bits, i == 2 || i == 4);
                TGIFSubImage* frame = AddFrame(image, f.width, f.height, f.pixels, local ? 1 << bits : 0, f.interlaced);
                frame->SetFrameLeft(i * 3);
                if (i == 0) {
                    auto* loop = new tbx::TGIFAppExtNSLoop(frame);
                    loop->LoopCount = 3;
                    frame->Extensions->Add(loop);
                }
                auto* gc = new tbx::TGIFGraphicControlExtension(frame);
                frame->Extensions->Add(gc);
                gc->SetDelayTime(static_cast<uint16_t>(10 + i));
                gc->SetDisposalMethod(static_cast<uint8_t>(i % 3));
                if (i == 1) {
                    // Index 3 fits frame 1's local table, which has at least 32 entries in every
                    // round.
                    gc->SetTransparentColorFlag(true);
                    gc->SetTransparentColorIndex(3);
                }
                // 600 bytes exceed one 255-byte sub-block, so the comment must be split across
                // several.
                if (i == 4) AddComment(*frame, std::string(600, 'c'));
            }
            ExpectRoundTrip(image);
        }
}

// Every readable file of the public suites, written with both encoders and read back.
TEST_F(WriterTest, SharedSuiteFilesComeBack) {
    namespace fs = std::filesystem;
    // A missing data directory fails the test instead of passing with nothing checked.
    const fs::path root = TOBRENIX_TESTDATA_DIR;
    ASSERT_TRUE(fs::is_directory(root)) << "no test data in " << root;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        // Extensions are compared case-insensitively, and sorting fixes the order of the files and
        // so of any failure output.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == ".gif") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    int written = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        for (uint8_t kind : {0, 1}) {
            TGIFImage image;
            try {
                image.LoadFromPath(file.string());
            } catch (const std::exception&) {
                // break skips both encoder kinds, since the file would fail to load the same way
                // again.
                break;  // the reader refuses it: nothing to write
            }
            image.EncoderKind = kind;
            // A picture without frames is skipped, since writing it throws.
            if (image.Frames->Count() == 0) continue;
            // Pictures with indices beyond their colour count must make the writer throw rather
            // than write them.
            if (HasIndexBeyondColourCount(image)) {
                tbx::TMemoryStream out;
                try {
                    image.SaveToStream(out);
                    ADD_FAILURE() << "wrote indices beyond the colour count";
                } catch (const tbx::GIFException& e) {
                    EXPECT_STREQ(e.what(), "Color not in color table");
                }
                continue;
            }
            ExpectRoundTrip(image);
            ++written;
        }
    }
    // At least one picture must make the round trip, so an empty or wholly unreadable data set
    // cannot pass silently.
    EXPECT_GT(written, 0);
    std::printf("[          ] %d pictures written and read back\n", written);
}
