// The two image-data encoders: exact bytes of small frames, and round trips of many generated
// frames through a strict walk of the code stream, our decoder and giflib.

#include <gtest/gtest.h>

#include "WriterSupport.h"

using namespace writertest;

namespace {

std::string FirstDifference(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "index " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    return "";
}

std::string Describe(Kind kind, const Frame& f) {
    return std::string(KindName(kind)) + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + " bits " +
           std::to_string(f.bitsPerPixel) + (f.interlaced ? " interlaced" : "");
}

// Encodes the frame and checks that every reader gets the pixels back exactly.
CodeStreamReport ExpectRoundTrip(Kind kind, const Frame& f) {
    SCOPED_TRACE(Describe(kind, f));
    const Bytes data = Encode(kind, f);
    const CodeStreamReport report = WalkCodeStream(data, uint64_t(f.width) * uint64_t(f.height));
    EXPECT_EQ(report.error, "");

    const Decoded ours = DecodeWithEngine(data, f.width, f.height, f.interlaced);
    EXPECT_EQ(FirstDifference(ours.pixels, f.pixels), "") << "our decoder";
    EXPECT_TRUE(ours.warnings.empty()) << ours.warnings.front();
    EXPECT_TRUE(ours.consumedAll);

    const GiflibResult theirs = DecodeWithGiflib(WrapInFile(data, f.width, f.height, f.bitsPerPixel, f.interlaced));
    EXPECT_EQ(theirs.error, "");
    if (theirs.images.size() == 1)
        EXPECT_EQ(FirstDifference(theirs.images[0], f.pixels), "") << "giflib";
    else
        ADD_FAILURE() << "giflib read " << theirs.images.size() << " images";
    return report;
}

constexpr Kind kKinds[] = {Kind::LZW, Kind::RLE};

}  // namespace

TEST(Encoders, SmallFramesGiveTheseExactBytes) {
    struct Case {
        const char* name;
        int bits, colors, width, height;
        bool interlaced;
        Bytes pixels, lzw, rle;
    };
    const Case cases[] = {
        // Minimum code size 2; one sub-block of 2 bytes: clear 4, pixel 0, end 5 at 3 bits each.
        {"1x1 pixel 0", 1, 2, 1, 1, false, {0}, {0x02, 0x02, 0x44, 0x01, 0x00}, {0x02, 0x02, 0x44, 0x01, 0x00}},
        // Clear, 1, the run 11 (code 6), 1 at 3 bits; the end code already at 4 bits.
        {"4x1 all 1", 1, 2, 4, 1, false, {1, 1, 1, 1}, {0x02, 0x02, 0x8C, 0x53, 0x00}, {0x02, 0x02, 0x8C, 0x53, 0x00}},
        // A table of one colour still asks for minimum code size 2.
        {"0 bits", 0, 1, 1, 1, false, {0}, {0x02, 0x02, 0x44, 0x01, 0x00}, {0x02, 0x02, 0x44, 0x01, 0x00}},
        // No pixels: only the end code, no clear.
        {"empty", 1, 2, 0, 0, false, {}, {0x02, 0x01, 0x05, 0x00}, {0x02, 0x01, 0x05, 0x00}},
        // Rows 0..3 holding 0..3, written in pass order 0, 2, 1, 3; the width grows after the
        // third code.
        {"1x4 interlaced", 2, 4, 1, 4, true, {0, 1, 2, 3}, {0x02, 0x03, 0x84, 0x32, 0x05, 0x00},
         {0x02, 0x03, 0x84, 0x32, 0x05, 0x00}},
        // LZW finds the pair 01 (code 6) twice; the run-length encoder writes every pixel.
        {"6x1 alternating", 1, 2, 6, 1, false, {0, 1, 0, 1, 0, 1}, {0x02, 0x03, 0x44, 0x6C, 0x05, 0x00},
         {0x02, 0x04, 0x44, 0x10, 0x10, 0x05, 0x00}},
        // The run-length encoder clears after 9 plain codes at this code size; the clear code
        // goes out at the width reached, 4 bits.
        {"12x1 alternating", 1, 2, 12, 1, false, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
         {0x02, 0x04, 0x44, 0x8C, 0xA7, 0x05, 0x00}, {0x02, 0x07, 0x44, 0x10, 0x10, 0x10, 0x40, 0x41, 0x0A, 0x00}},
        // Ten 1s as runs 1, 2, 3, 4 (codes 1, 6, 7, 8), a 0, then seven 1s from the decoder's
        // run table: the run of 4 (code 8) and the run of 3 (code 7).
        {"runs reusing the table", 1, 2, 18, 1, false, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},
         {0x02, 0x04, 0x8C, 0x8F, 0x80, 0x57, 0x00}, {0x02, 0x04, 0x8C, 0x8F, 0x80, 0x57, 0x00}},
        // Twelve 1s end with a shorter run (code 6) that still makes the run of 5 (code 9)
        // known, which the five 1s after the 0 then use.
        {"run table one longer", 1, 2, 18, 1, false, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1},
         {0x02, 0x04, 0x8C, 0x8F, 0x06, 0x59, 0x00}, {0x02, 0x04, 0x8C, 0x8F, 0x06, 0x59, 0x00}},
        // Five 1s after a 0 are worth a clear (3 codes from a fresh table instead of 5 plain).
        {"clear for a run", 1, 2, 6, 1, false, {0, 1, 1, 1, 1, 1}, {0x02, 0x03, 0x44, 0x7E, 0x05, 0x00},
         {0x02, 0x03, 0x04, 0x63, 0x17, 0x00}},
        // 15 different pixels at code size 4: the run-length encoder clears after 14 codes.
        {"4 bits, no repeats", 4, 16, 15, 1, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         {0x04, 0x0B, 0x10, 0x04, 0x31, 0x48, 0x31, 0x07, 0x25, 0xB5, 0x58, 0x73, 0x11, 0x00},
         {0x04, 0x0C, 0x10, 0x04, 0x31, 0x48, 0x31, 0x07, 0x25, 0xB5, 0x58, 0x83, 0x2E, 0x02, 0x00}},
    };
    for (const Case& c : cases) {
        const Frame f {c.width, c.height, c.bits, c.colors, c.interlaced, c.pixels};
        EXPECT_EQ(Encode(Kind::LZW, f), c.lzw) << c.name;
        EXPECT_EQ(Encode(Kind::RLE, f), c.rle) << c.name;
    }
}

TEST(Encoders, RandomPixelsOfEveryDepthComeBack) {
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> w(1, 97), h(1, 61), coin(0, 1);
    for (int bits = 1; bits <= 8; ++bits)
        for (int i = 0; i < 6; ++i) {
            const Frame f = RandomPixels(rng, w(rng), h(rng), bits, coin(rng) == 1);
            for (Kind kind : kKinds) ExpectRoundTrip(kind, f);
        }
}

TEST(Encoders, InterlacedFramesOfOneToTenRowsComeBack) {
    // Every row differs from every other, so a row written out of place shows.
    for (int height = 1; height <= 10; ++height)
        for (int width : {1, 3, 17}) {
            Frame f {width, height, 4, 16, true, {}};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) f.pixels.push_back(static_cast<uint8_t>((y + x) % 16));
            for (Kind kind : kKinds) ExpectRoundTrip(kind, f);
        }
}

TEST(Encoders, LongRunsComeBack) {
    std::mt19937 rng(777);
    for (int bits : {1, 2, 5, 8})
        for (int i = 0; i < 4; ++i) {
            const Frame f = RandomRuns(rng, 311, 97 + 40 * i, bits, i + 2, 20000, i % 2 == 1);
            for (Kind kind : kKinds) ExpectRoundTrip(kind, f);
        }
    for (const Frame& f : {SingleColor(5000, 1, 1, 1), SingleColor(300, 200, 8, 200), SingleColor(1, 7000, 3, 5)})
        for (Kind kind : kKinds) ExpectRoundTrip(kind, f);
}

TEST(Encoders, OneColourBeyondARunTableRestartsTheTable) {
    // 9 million pixels of one colour: more than one full run table of the decoder holds.
    for (int bits : {1, 8}) {
        const Frame f = SingleColor(3000, 3000, bits, 1);
        const CodeStreamReport rle = ExpectRoundTrip(Kind::RLE, f);
        EXPECT_GE(rle.clears, 2);
        // A run fills the decoder's table up to code 4093 before the encoder starts again.
        ASSERT_FALSE(rle.nextAtClear.empty());
        EXPECT_EQ(rle.nextAtClear.front(), 4094);
        EXPECT_LT(Encode(Kind::RLE, f).size(), 100000u) << "runs must go out as run codes";
        ExpectRoundTrip(Kind::LZW, f);
    }
}

TEST(Encoders, FramesThatFillTheTableSeveralTimes) {
    std::mt19937 rng(31337);
    for (int bits : {1, 2, 8}) {
        const Frame f = RandomPixels(rng, 400, bits == 8 ? 100 : 400, bits, bits == 2);
        const CodeStreamReport lzw = ExpectRoundTrip(Kind::LZW, f);
        ASSERT_GE(lzw.nextAtClear.size(), 2u) << "bits " << bits;
        // The clear comes exactly when the decoder's table holds codes up to 4094.
        for (int next : lzw.nextAtClear) EXPECT_EQ(next, 4095) << "bits " << bits;
        EXPECT_LE(lzw.maxCode, 4094);

        const CodeStreamReport rle = ExpectRoundTrip(Kind::RLE, f);
        EXPECT_GE(rle.clears, 3) << "bits " << bits;
    }
}

TEST(Encoders, PixelAtOrAboveTheColourCountFails) {
    struct Case {
        int colors;
        size_t badAt;
        uint8_t value;
    };
    // First pixel, a pixel deep inside a frame whose output has passed several sub-blocks.
    const Case cases[] = {{5, 0, 5}, {5, 9000, 5}, {2, 9000, 200}, {129, 5000, 129}};
    std::mt19937 rng(5);
    for (Kind kind : kKinds)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + " colours " + std::to_string(c.colors) + " at " +
                         std::to_string(c.badAt));
            Frame f = RandomPixels(rng, 100, 100, 8, false);
            for (uint8_t& p : f.pixels) p = static_cast<uint8_t>(p % c.colors);
            f.colorCount = c.colors;
            f.pixels[c.badAt] = c.value;
            tbx::TMemoryStream out;
            try {
                MakeEncoder(kind)->EncodeImageData(out, 8, c.colors, f.pixels.data(), false, f.height, f.width);
                ADD_FAILURE() << "no failure";
            } catch (const tbx::GIFException& e) {
                EXPECT_STREQ(e.what(), "Color not in color table");
            }
            // What was encoded stays, in whole sub-blocks; no terminator follows.
            const Bytes data = StreamBytes(out);
            ASSERT_GE(data.size(), 1u);
            EXPECT_EQ(data[0], 8);
            size_t pos = 1;
            while (pos < data.size()) {
                ASSERT_NE(data[pos], 0) << "terminator written at " << pos;
                pos += 1 + data[pos];
            }
            EXPECT_EQ(pos, data.size());
            EXPECT_GT(data.size(), c.badAt > 0 ? 255u : 1u);

            // The largest allowed index passes.
            f.pixels[c.badAt] = static_cast<uint8_t>(c.colors - 1);
            EXPECT_NO_THROW(Encode(kind, f));
        }
}

TEST(Encoders, SubBlockWriterRefusesReadingAndSeeking) {
    tbx::TMemoryStream target;
    tbx::TGIFWriter writer(target);
    uint8_t b = 0;
    for (auto op : {+[](tbx::TGIFWriter& w, uint8_t* p) { w.Read(p, 1); },
                    +[](tbx::TGIFWriter& w, uint8_t*) { w.Seek(0, tbx::TSeekOrigin::soBeginning); },
                    +[](tbx::TGIFWriter& w, uint8_t* p) { w.TGIFStream::Write(p, 1); }}) {
        try {
            op(writer, &b);
            ADD_FAILURE() << "no failure";
        } catch (const tbx::Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid stream operation");
            EXPECT_STREQ(e.ClassName(), "Exception");
        }
    }
}
