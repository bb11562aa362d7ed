// Extensions whose label has no class of its own: kept by both loads, drawn as nothing (the same
// picture without them plays the same frames, also after a copy as the viewer makes), and written
// back byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "gif/GIFCounter.h"
#include "gif/TestSupport.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"

using namespace tbx;
using namespace gifbytes;

namespace {

// The extension blocks without a class that Animation puts in, in file order.
const Bytes kHello {0x21, 0x2A, 5, 'H', 'e', 'l', 'l', 'o', 5, 'W', 'o', 'r', 'l', 'd', 0};
const Bytes kStray {0x21, 0x99, 3, 0x2C, 0x3B, 0x21, 0};
const Bytes kEmpty {0x21, 0x02, 0};
const Bytes kTrailing {0x21, 0x00, 2, 0, 0xFF, 0};

Bytes Block(int left, int top, int width, int height, uint8_t first, uint8_t second) {
    Bytes pixels;
    for (int i = 0; i < width * height; ++i) pixels.push_back(i % 3 ? first : second);
    return Builder().Image(left, top, width, height, 0, ImageData(2, LiteralCodes(2, pixels))).b;
}

// Three frames that restore the background, keep what was there and restore the previous state,
// one of them with a transparent index; with the unknown extensions among their blocks or not.
Bytes Animation(bool unknown) {
    auto ifUnknown = [unknown](const Bytes& b) { return unknown ? b : Bytes {}; };
    Builder g;
    g.Header().Screen(6, 5, 0x81).Table(4);
    g.Raw(ifUnknown(kHello)).Loop(1).GraphicControl(RestoreBackground << 2, 10, 0).Raw(Block(0, 0, 3, 3, 1, 2));
    g.GraphicControl(DoNotDispose << 2 | 1, 10, 1).Raw(ifUnknown(kStray)).Raw(Block(2, 1, 4, 3, 1, 3));
    g.Raw(ifUnknown(kEmpty)).GraphicControl(RestorePrevious << 2, 10, 0).Raw(Block(1, 2, 5, 3, 2, 3));
    g.Raw(ifUnknown(kTrailing));
    return g.Trailer().b;
}

void LoadBytes(TGIFImage& image, const Bytes& bytes) {
    TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    image.LoadFromStream(s);
}

// Label and data of each unknown extension of the picture, in order, as written.
std::vector<Bytes> UnknownExtensions(TGIFImage& image) {
    std::vector<Bytes> found;
    for (int i = 0; i < image.Frames->Count(); ++i) {
        TGIFExtensionList& list = *image.Frames->Item(i)->Extensions;
        for (int e = 0; e < list.Count(); ++e)
            if (auto* unknown = dynamic_cast<TGIFUnknownExtension*>(list.Item(e))) {
                TMemoryStream out;
                unknown->SaveToStream(out);
                found.emplace_back(out.Memory(), out.Memory() + out.Size());
            }
    }
    return found;
}

using Frames = std::vector<std::vector<uint32_t>>;

// Plays the picture once through the drawing entry, without a thread and on a clock of the
// test's own, onto a surface of one colour; the surface after each frame.
Frames Play(TGIFImage& image) {
    uint32_t now = 0;
    PainterTiming() = {[&now] { return now; }, [&now](int ms) { now += static_cast<uint32_t>(ms); }};
    Frames shown;
    TBitmap surface(image.PictureWidth(), image.PictureHeight(), TPixelFormat::pf32bit);
    Presentation(image).FrameDoneHandler = [&](TGIFPainter* painter) {
        const TBitmap& b = painter->TargetCanvas->Bitmap();
        std::vector<uint32_t> pixels;
        for (int y = 0; y < b.Height(); ++y) pixels.insert(pixels.end(), b.Row32(y), b.Row32(y) + b.Width());
        shown.push_back(pixels);
    };
    image.ApplyPaintOptions(static_cast<uint16_t>((DefaultPaintOptions | PaintAnimate) & ~(PaintThreaded | PaintRepeat)));
    surface.Canvas().Brush.Color = RGBColor(10, 200, 30);
    surface.Canvas().FillRect(surface.Canvas().ClipRect());
    image.DrawOn(surface.Canvas(), surface.Canvas().ClipRect());
    PainterTiming() = {};
    return shown;
}

}  // namespace

TEST(UnknownExtension, BothLoadsKeepItWhereItStood) {
    const Bytes bytes = Animation(true);
    Recorder full, counted;
    LoadBytes(full.image, bytes);
    TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    LoadFramesOnlyFromStream(counted.image, s);
    for (TGIFImage* image : {&full.image, &counted.image}) {
        // Three images and the trailing extension as a frame of its own, as a trailing comment makes.
        ASSERT_EQ(image->Frames->Count(), 4);
        EXPECT_EQ(UnknownExtensions(*image), (std::vector<Bytes> {kHello, kStray, kEmpty, kTrailing}));
        EXPECT_EQ(image->Frames->Item(0)->Extensions->Count(), 3);  // unknown, loop, graphic control
        EXPECT_EQ(image->Frames->Item(1)->GraphicControl->TransparentColorIndex(), 1);
        EXPECT_TRUE(image->Frames->Item(1)->HasTransparency);
        EXPECT_TRUE(image->Frames->Item(3)->IsEmpty());
    }
    EXPECT_TRUE(full.warnings.empty());
    EXPECT_EQ(counted.warnings, full.warnings);

    // The suite's file with the label 0x2A in front of its one image.
    Recorder suite;
    const std::string path = TestDataDir() + "/image-rs-gif/regression/issue-209-extension-block-type.gif";
    suite.image.LoadFromPath(path);
    ASSERT_EQ(suite.image.Frames->Count(), 1);
    EXPECT_EQ(UnknownExtensions(suite.image), (std::vector<Bytes> {kHello}));
    EXPECT_EQ(suite.image.Frames->Item(0)->PixelDataSize, 1u);
    LoadFramesOnlyFromPath(suite.image, path);
    EXPECT_EQ(suite.image.Frames->Count(), 1);
}

TEST(UnknownExtension, DrawnAsNothingAlsoAfterTheViewersCopy) {
    TGIFImage with, without;
    LoadBytes(with, Animation(true));
    LoadBytes(without, Animation(false));
    const Frames expected = Play(without);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_NE(expected[0], expected[1]);
    EXPECT_NE(expected[1], expected[2]);
    EXPECT_EQ(Play(with), expected);

    // The viewer copies a fresh picture into the one on show, animation on; the copy keeps the
    // unknown extensions of the frames with images and plays the same frames.
    TGIFImage shown;
    LoadBytes(shown, TinyGif(2));
    TGIFImage fresh;
    LoadBytes(fresh, Animation(true));
    fresh.SetAnimated(true);
    shown.CopyFrom(&fresh);
    EXPECT_EQ(UnknownExtensions(shown), (std::vector<Bytes> {kHello, kStray, kEmpty}));
    EXPECT_EQ(Play(shown), expected);
}

TEST(UnknownExtension, WrittenBackAsItCame) {
    TGIFImage image;
    LoadBytes(image, Animation(true));
    TMemoryStream saved;
    image.SaveToStream(saved);
    const Bytes written(saved.Memory(), saved.Memory() + saved.Size());
    // Each block stands in the written file byte for byte, in the order of the original.
    auto at = written.begin();
    for (const Bytes& block : {kHello, kStray, kEmpty, kTrailing}) {
        at = std::search(at, written.end(), block.begin(), block.end());
        ASSERT_NE(at, written.end()) << "block with label " << int(block[1]) << " not written back in order";
        at += static_cast<long>(block.size());
    }
    // Read back, it is the same picture with the same extensions; written again, the same bytes.
    TGIFImage again;
    LoadBytes(again, written);
    EXPECT_EQ(again.Frames->Count(), image.Frames->Count());
    EXPECT_EQ(UnknownExtensions(again), UnknownExtensions(image));
    TMemoryStream savedAgain;
    again.SaveToStream(savedAgain);
    EXPECT_EQ(Bytes(savedAgain.Memory(), savedAgain.Memory() + savedAgain.Size()), written);
}

TEST(UnknownExtension, DirectUseChecksTheLeadIn) {
    const struct {
        Bytes bytes;
        std::string error;
    } rows[] = {
        {{0x21, 0x2A, 1, 7, 0}, ""},
        {{0x2C, 0x2A, 0}, "Invalid extension introducer"},
        // A label that has a class of its own would read back as that class.
        {{0x21, 0xFE, 0}, "Internal error: Extension Instance does not match Extension Label"},
        {{0x21, 0xF9, 4, 0, 0, 0, 0, 0}, "Internal error: Extension Instance does not match Extension Label"},
    };
    for (const auto& row : rows) {
        TGIFUnknownExtension extension(nullptr);
        TBytesStream s(row.bytes.data(), static_cast<int64_t>(row.bytes.size()));
        std::string error;
        try {
            extension.LoadFromStream(s);
        } catch (const GIFException& e) {
            error = e.what();
        }
        EXPECT_EQ(error, row.error);
        if (row.error.empty()) {
            TMemoryStream out;
            extension.SaveToStream(out);
            EXPECT_EQ(Bytes(out.Memory(), out.Memory() + out.Size()), row.bytes);
        }
    }
}
