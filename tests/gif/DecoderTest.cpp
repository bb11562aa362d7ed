// The LZW decoder: hand-derived fixtures for the edge cases that matter, then both paths of the
// engine cross-checked against a transcription of its reference path on damaged data.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "gif/LZWDecoder.h"
#include "gif/ReferenceDecoder.h"
#include "gif/TestSupport.h"

using namespace tbx;
using namespace gifbytes;

namespace {

Bytes WithTail(Bytes data, std::initializer_list<uint8_t> tail) {
    data.insert(data.end(), tail);
    return data;
}

// Both the engine and the reference decoder must give exactly `expected` pixels.
DecodeResult Both(const Bytes& data, int w, int h, bool interlaced = false, int fill = 0) {
    const DecodeResult engine = EngineDecode(data, w, h, interlaced, fill);
    const DecodeResult reference = ReferenceDecode(data, w, h, interlaced, fill);
    EXPECT_EQ(engine.pixels, reference.pixels);
    EXPECT_EQ(engine.warnings, reference.warnings);
    EXPECT_EQ(engine.endPosition, reference.endPosition);
    EXPECT_EQ(engine.error, reference.error);
    return engine;
}

}  // namespace

TEST(Decoder, WellFormedStopsAfterTerminator) {
    const Bytes data = ImageData(2, {4, 0, 1, 2, 3, 5});
    const DecodeResult r = Both(WithTail(data, {0x3B}), 2, 2);
    EXPECT_EQ(r.pixels, (Bytes{0, 1, 2, 3}));
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.endPosition, static_cast<int64_t>(data.size()));
}

TEST(Decoder, EndCodeOnTheLastBitOfTheLastSubBlock) {
    // Find a pixel count whose codes fill whole bytes exactly.
    for (int n = 1; n < 40; ++n) {
        Bytes pixels;
        for (int i = 0; i < n; ++i) pixels.push_back(static_cast<uint8_t>(i % 4));
        int bits = 0;
        PackCodes(2, LiteralCodes(2, pixels), &bits);
        if (bits % 8) continue;
        const Bytes data = ImageData(2, LiteralCodes(2, pixels));
        const DecodeResult r = Both(WithTail(data, {0x21}), n, 1);
        EXPECT_EQ(r.pixels, pixels);
        EXPECT_TRUE(r.warnings.empty());
        EXPECT_EQ(r.endPosition, static_cast<int64_t>(data.size()));
        return;
    }
    FAIL() << "no aligned case found";
}

TEST(Decoder, CodeCases) {
    struct Case {
        const char* name;
        int m;
        std::vector<int> codes;
        int width;
        Bytes expected;
    };
    const Case cases[] = {
        {"clear runs merge", 2, {4, 4, 0, 4, 4, 4, 1, 5}, 2, {0, 1}},
        {"code equal to the free code", 2, {4, 1, 6, 5}, 3, {1, 1, 1}},
        {"entries built from entries", 2, {4, 1, 2, 6, 7, 5}, 6, {1, 2, 1, 2, 2, 1}},
        {"minimum code size 0", 0, {1, 0, 3, 2}, 3, {0, 0, 0}},
        {"minimum code size 1", 1, {2, 1, 0, 4, 3}, 4, {1, 0, 1, 0}},
        {"minimum code size 8", 8, {256, 200, 17, 258, 257}, 4, {200, 17, 200, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult r = Both(ImageData(c.m, c.codes), c.width, 1);
        EXPECT_EQ(r.pixels, c.expected);
        EXPECT_TRUE(r.warnings.empty());
    }
}

TEST(Decoder, MinimumCodeSizeAbove8IsRead8) {
    Bytes data = ImageData(8, {256, 1, 2, 3, 257});
    data[0] = 12;
    EXPECT_EQ(Both(data, 3, 1).pixels, (Bytes{1, 2, 3}));
}

TEST(Decoder, FullTableWithoutClearKeepsTwelveBitCodes) {
    std::mt19937 rng(7);
    Bytes pixels(6000);
    for (auto& p : pixels) p = static_cast<uint8_t>(rng() & 0xFF);
    std::vector<int> codes {256};
    codes.insert(codes.end(), pixels.begin(), pixels.end());
    codes.push_back(257);
    EXPECT_EQ(Both(ImageData(8, codes), 6000, 1).pixels, pixels);
    // One-byte sub-blocks: 12-bit codes spread over three of them.
    EXPECT_EQ(Both(ImageData(8, codes, 1), 6000, 1).pixels, pixels);
}

TEST(Decoder, InterlacedRowOrders) {
    const std::vector<std::vector<int>> orders = {
        {0}, {0, 1}, {0, 2, 1}, {0, 2, 1, 3}, {0, 4, 2, 1, 3}, {0, 4, 2, 1, 3, 5}, {0, 4, 2, 6, 1, 3, 5},
        {0, 4, 2, 6, 1, 3, 5, 7}, {0, 8, 4, 2, 6, 1, 3, 5, 7}, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}};
    for (int h = 1; h <= 10; ++h) {
        const auto& order = orders[static_cast<size_t>(h - 1)];
        Bytes sequence;  // the n-th row decoded holds the value n
        for (int n = 0; n < h; ++n) sequence.push_back(static_cast<uint8_t>(n));
        const DecodeResult r = Both(ImageData(4, LiteralCodes(4, sequence)), 1, h, true);
        for (int n = 0; n < h; ++n) EXPECT_EQ(r.pixels[static_cast<size_t>(order[static_cast<size_t>(n)])], n) << "height " << h;
    }
}

// Frames large enough that their rows are put in place one cycle at a time (and wider than the
// slice that moves at once), with rows of literals and with strings that run across rows.
TEST(Decoder, InterlacedLargeFrames) {
    const std::pair<int, int> sizes[] = {{130, 131}, {64, 300}, {4100, 5}, {5000, 11}, {1, 20000}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // The n-th row decoded holds n; rows come 0, 8, 16, ... then 4, 12, ... then 2, 6, ...
        // then 1, 3, 5, ...
        Bytes sequence;
        for (int n = 0; n < h; ++n) sequence.insert(sequence.end(), static_cast<size_t>(w), static_cast<uint8_t>(n * 7));
        const DecodeResult r = Both(ImageData(8, LiteralCodes(8, sequence)), w, h, true);
        int n = 0;
        for (const int start : {0, 4, 2, 1})
            for (int y = start; y < h; y += start == 0 ? 8 : start * 2, ++n)
                ASSERT_EQ(r.pixels[size_t(y) * size_t(w) + size_t(w) - 1], static_cast<uint8_t>(n * 7)) << "row " << y;
        // Strings of every length up to the table's, across rows.
        std::mt19937 rng(static_cast<unsigned>(w * 31 + h));
        std::vector<int> codes {256};
        for (int i = 0, free = 258; i < w * h / 3 && i < 40000; ++i) {
            if (free == 4096) {
                codes.push_back(256);
                free = 258;
            }
            codes.push_back(rng() % 3 == 0 || free == 258 ? static_cast<int>(rng() % 256) : 258 + static_cast<int>(rng() % static_cast<unsigned>(free - 258)));
            if (codes.back() != 256 && codes.size() > 2 && codes[codes.size() - 2] != 256) ++free;
        }
        codes.push_back(257);
        Both(ImageData(8, codes), w, h, true);
    }
}

TEST(Decoder, OnlyOneValuePastTheLastPixelIsTaken) {
    const Bytes data = ImageData(2, {4, 0, 1, 2, 3, 5});  // four pixels of data for two
    const DecodeResult r = Both(data, 2, 1);
    EXPECT_EQ(r.pixels, (Bytes{0, 1}));
    EXPECT_EQ(r.endPosition, static_cast<int64_t>(data.size()) - 1) << "the terminator is left for the block loop";
}

TEST(Decoder, UnreachedPixelsKeepTheFillIndex) {
    const Bytes data = ImageData(2, {4, 1, 2, 5});  // the end code after half the pixels
    const DecodeResult r = Both(data, 4, 1, false, 5);
    EXPECT_EQ(r.pixels, (Bytes{1, 2, 5, 5}));
    EXPECT_TRUE(r.warnings.empty());
    // The same data interlaced over two rows of two.
    EXPECT_EQ(Both(data, 2, 2, true, 5).pixels, (Bytes{1, 2, 5, 5}));
}

TEST(Decoder, TerminatorInsideACode) {
    // Eleven bits of codes: the third code is cut by the terminator.
    const Bytes data = ImageData(2, {4, 1, 2, 3});
    const DecodeResult r = Both(Bytes(data.begin(), data.end()), 8, 1, false, 7);
    EXPECT_EQ(r.warnings.back(), "Decoder bit buffer under-run");
}

TEST(Decoder, EarlyEndCodeSkipsTheChain) {
    Bytes data = ImageData(2, {4, 3, 5, 1, 1, 1}, 1);  // end code, then more sub-blocks
    const DecodeResult r = Both(WithTail(data, {0x3B}), 3, 1);
    EXPECT_EQ(r.pixels, (Bytes{3, 0, 0}));
    EXPECT_EQ(r.endPosition, static_cast<int64_t>(data.size()));
}

TEST(Decoder, SubBlockLongerThanTheData) {
    const Bytes data {2, 200, 0x44, 0x01};
    const DecodeResult r = Both(data, 2, 1);
    EXPECT_EQ(r.warnings.front(), "Premature end of data");
}

TEST(Decoder, MissingMinimumCodeSize) {
    const DecodeResult r = Both({}, 2, 2, false, 9);
    EXPECT_EQ(r.pixels, (Bytes{9, 9, 9, 9}));
    EXPECT_TRUE(r.warnings.empty());
}

TEST(Decoder, CircularTableEntry) {
    // The first code after the clear is the next free slot itself; the entry the following code
    // makes in that slot then names itself as its prefix.
    const DecodeResult r = Both(ImageData(2, {4, 6, 0, 6, 5}), 5, 1);
    EXPECT_EQ(r.error, "Circular decoder table entry");
    EXPECT_EQ(r.pixels, (Bytes{6, 0, 0, 0, 0}));
}

TEST(Decoder, IndicesAboveTheTableAreKept) {
    Recorder rec;
    const Bytes gif = Builder().Header().Screen(2, 1, 0x80).Table(2).SimpleImage(2, 1, {3, 200}, 8).Trailer().b;
    ASSERT_EQ(Load(rec, gif), "");
    EXPECT_EQ(rec.image.Frames->Item(0)->PixelData[1], 200);
}

// ---- the engine against the reference decoder on damaged data ----

TEST(Decoder, MatchesReferenceOnRandomDamage) {
    std::mt19937 rng(12345);
    auto rnd = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int iteration = 0; iteration < 6000; ++iteration) {
        const int m = rnd(10);
        const int mm = std::min(m, 8);
        const int w = rnd(24), h = rnd(24);
        const bool interlaced = rnd(2) == 1;
        const int fill = rnd(3) == 0 ? rnd(256) : 0;
        // Mostly sound codes, with strays: codes beyond the table, extra clears and end codes.
        std::vector<int> codes {1 << mm};
        const int count = rnd(4) == 0 ? rnd(6000) : rnd(600);
        const int colors = std::max(1, 1 << mm);
        for (int i = 0; i < count; ++i) {
            const int kind = rnd(100);
            if (kind < 2)
                codes.push_back(rnd(4096));
            else if (kind < 3)
                codes.push_back(1 << mm);
            else if (kind < 4 && rnd(4) == 0)
                codes.push_back((1 << mm) + 1);
            else if (kind < 30 && i > 0)
                codes.push_back((1 << mm) + 2 + rnd(i < 50 ? 1 + i / 2 : 60));
            else
                codes.push_back(rnd(colors));
        }
        if (rnd(3)) codes.push_back((1 << mm) + 1);
        Bytes data = ImageData(m, codes, 1 + rnd(255));
        if (rnd(4) == 0 && data.size() > 2) data.resize(static_cast<size_t>(1 + rnd(static_cast<int>(data.size()) - 1)));
        if (rnd(4) == 0)
            for (int k = rnd(4); k >= 0; --k) data[static_cast<size_t>(rnd(static_cast<int>(data.size())))] ^= static_cast<uint8_t>(1 << rnd(8));
        data.push_back(0x3B);
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        const DecodeResult reference = ReferenceDecode(data, w, h, interlaced, fill);
        for (bool forced : {false, true}) {
            lzw::ForceReferencePath = forced;
            const DecodeResult engine = EngineDecode(data, w, h, interlaced, fill);
            lzw::ForceReferencePath = false;
            ASSERT_EQ(engine.pixels, reference.pixels) << "forced " << forced;
            ASSERT_EQ(engine.warnings, reference.warnings) << "forced " << forced;
            ASSERT_EQ(engine.endPosition, reference.endPosition) << "forced " << forced;
            ASSERT_EQ(engine.error, reference.error) << "forced " << forced;
        }
    }
}

// The decoder below the model: bytes, a shape and an output, warnings through a plain function.
TEST(Decoder, TakesBytesAShapeAndAnOutputOnly) {
    struct Case {
        const char* name;
        Bytes data;
        lzw::TFrameShape shape;
        Bytes pixels;
        std::vector<std::string> warnings;
        int64_t end;  // where the stream is left
    };
    // Minimum code size 2: clear 4, end 5, the first free code 6.
    const Bytes sound = ImageData(2, {4, 1, 2, 6, 5});
    Bytes cut {2};
    const Bytes blocks = SubBlocks(PackCodes(2, {4, 1, 2, 6}), 255, true);
    cut.insert(cut.end(), blocks.begin(), blocks.end());
    const Case cases[] = {
        {"a string from the table", sound, {2, 2, false, 0}, {1, 2, 1, 2}, {}, int64_t(sound.size())},
        {"interlaced rows in their places", ImageData(2, {4, 0, 1, 2, 3, 5}), {1, 4, true, 0}, {0, 2, 1, 3}, {}, -1},
        // The four codes take 12 bits; the last byte's 4 padding bits are one more 4-bit code, 0.
        // Then the data are out: the last pixel takes the fill index, and the next code and the
        // one asked for after the frame both meet the end.
        {"data that end early: the fill index and warnings", cut, {3, 2, false, 3}, {1, 2, 1, 2, 0, 3},
         {"Decoder bit buffer under-run", "Decoder bit buffer under-run"}, int64_t(cut.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> warnings;
        const lzw::TWarnings sink {[](void* to, const char* m) { static_cast<std::vector<std::string>*>(to)->push_back(m); },
                                   &warnings};
        Bytes out(c.pixels.size() + lzw::kOutputSlack, 0xEE);
        TBytesStream s(c.data.data(), static_cast<int64_t>(c.data.size()));
        lzw::DecodeImageData(s, c.shape, out.data(), sink);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.pixels.size())), c.pixels);
        EXPECT_EQ(warnings, c.warnings);
        if (c.end >= 0) {
            EXPECT_EQ(s.Position(), c.end);
        }
        // The walk reads the same bytes and gives the same warnings, without an output.
        const std::vector<std::string> decoded = warnings;
        warnings.clear();
        TBytesStream w(c.data.data(), static_cast<int64_t>(c.data.size()));
        lzw::WalkImageData(w, c.shape, sink);
        EXPECT_EQ(warnings, decoded);
        EXPECT_EQ(w.Position(), s.Position());
    }
}
