// The files' facts from the classification pass (against the full load and giflib's reading of
// the public suites), the filter and order over a generated folder, the hash, and the same
// pictures: re-encodings of one animation are one group, a file with one pixel or one delay
// changed is not.

#include <gtest/gtest.h>

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>

#include "TempDir.h"
#include "app/Facts.h"
#include "app/Similar.h"
#include "app/Sorter.h"
#include "gif/GIFCounter.h"
#include "gif/GIFImage.h"
#include "gif/GifBytes.h"
#include "gif/display/GIFFingerprint.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFPlayback.h"
#include "platform/Hash.h"

using namespace tbx;
using namespace gifbytes;
namespace fs = std::filesystem;

namespace {

using sortertest::TTempDir;

std::vector<std::string> TestFiles() {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(TOBRENIX_TESTDATA_DIR))
        if (e.is_regular_file() && e.path().extension() == ".gif") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// ---- the hash ----

TEST(HashTest, Blake2bGivesTheKnownDigestsHoweverTheInputIsCut) {
    Bytes long1000(1000);
    for (size_t i = 0; i < long1000.size(); ++i) long1000[i] = static_cast<uint8_t>(i * 7 + 3);
    const Bytes abc = {'a', 'b', 'c'};
    const struct {
        Bytes input;
        size_t digest;
        const char* hex;
    } cases[] = {
        {{}, 32, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
        {abc, 32, "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
        {abc, 64, "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
        {long1000, 32, "d62b6c768ce1afc8367e0498ab2f8e3f7c178c35b1429f14c4604b545d200f52"},
        {Bytes(long1000.begin(), long1000.begin() + 256), 64,
         "91019c558584980249ca43eceed27e19f1c3c24161b93eed1eee2a6a774f60bf8a81b43750870bee1698feac9c5336ae4d5c842e7ead159bf3916387e8ded9ae"},
    };
    for (const auto& c : cases)
        for (const size_t piece : {size_t(1), size_t(127), size_t(128), size_t(129), size_t(4096)}) {
            TBlake2b hash(c.digest);
            for (size_t at = 0; at < c.input.size(); at += piece)
                hash.Update(c.input.data() + at, std::min(piece, c.input.size() - at));
            const auto digest = hash.Final();
            EXPECT_EQ(Hex(digest.data(), c.digest), c.hex) << c.input.size() << " bytes in pieces of " << piece;
        }
}

TEST(HashTest, TheQuickHashIsTheSameHoweverTheInputIsCutAndChangesWithAnyBit) {
    Bytes input(1000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 13 + 5);
    const auto digest = [](const Bytes& bytes, size_t piece) {
        TQuickHash128 hash;
        for (size_t at = 0; at < bytes.size(); at += piece) hash.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
        return hash.Final();
    };
    const auto whole = digest(input, input.size());
    for (const size_t piece : {size_t(1), size_t(7), size_t(63), size_t(64), size_t(65)}) EXPECT_EQ(digest(input, piece), whole);
    for (const size_t at : {size_t(0), size_t(500), size_t(999)}) {
        Bytes changed = input;
        changed[at] ^= 0x10;
        EXPECT_NE(digest(changed, 64), whole) << at;
    }
    // Zeros at the end are input, not padding.
    Bytes longer = input;
    longer.push_back(0);
    EXPECT_NE(digest(longer, 64), whole);
}

// ---- facts ----

// The loop count of giflib's reading: the first NETSCAPE2.0 block's count, -1 for none.
int GiflibLoop(const GifFileType* gif) {
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
                const ExtensionBlock& data = image.ExtensionBlocks[e + 1];
                if (data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount >= 3 && data.Bytes[0] == 1)
                    return data.Bytes[1] | (data.Bytes[2] << 8);
            }
        }
    }
    return -1;
}

TEST(FactsTest, ThePassFactsAreTheFullLoadsAndGiflibsOnEveryTestFile) {
    int comparedWithGiflib = 0;
    for (const std::string& path : TestFiles()) {
        SCOPED_TRACE(path);
        TGIFImage counted, full;
        std::optional<TFileFacts> fromPass, fromFull;
        try {
            const int64_t size = LoadFramesOnlyFromPath(counted, path);
            fromPass = FileFactsOf(counted, size, true);
        } catch (const std::exception&) {
        }
        try {
            full.LoadFromPath(path);
            fromFull = FileFactsOf(full, static_cast<int64_t>(fs::file_size(path)), false);
        } catch (const std::exception&) {
        }
        ASSERT_EQ(fromPass, fromFull);
        if (!fromPass) continue;

        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        if (!gif) continue;
        if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == fromPass->Frames) {
            ++comparedWithGiflib;
            // The logical screen as the engine holds it, which the window shows: grown to
            // every frame's reach (a frame without a width or height takes the screen so far).
            int width = gif->SWidth, height = gif->SHeight;
            for (int i = 0; i < gif->ImageCount; ++i) {
                const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
                const bool sized = d.Width != 0 && d.Height != 0;
                width = std::max(width, std::min(d.Left + (sized ? d.Width : width), 65535));
                height = std::max(height, std::min(d.Top + (sized ? d.Height : height), 65535));
            }
            EXPECT_EQ(fromPass->Width, width);
            EXPECT_EQ(fromPass->Height, height);
            EXPECT_EQ(fromPass->LoopCount, GiflibLoop(gif));
            EXPECT_EQ(fromPass->FileSize, static_cast<int64_t>(fs::file_size(path)));
            // One pass: 12 ms a unit, 10 units for none or 0, at least 3, over the frames with
            // pixels (a frame without a width or a height takes the logical screen's).
            // The file's own pace: the same units, 10 ms each (hundredths of a second).
            int64_t ms = 0, ownMs = 0;
            for (int i = 0; i < gif->ImageCount; ++i) {
                const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
                const bool sized = d.Width != 0 && d.Height != 0;
                if (!(sized || (gif->SWidth != 0 && gif->SHeight != 0))) continue;
                GraphicsControlBlock gcb {};
                int units = 10;
                if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK && gcb.DelayTime != 0) units = std::max(gcb.DelayTime, 3);
                ms += units * 12;
                ownMs += units * 10;
            }
            EXPECT_EQ(fromPass->PassMs, ms);
            EXPECT_EQ(fromPass->FilePassMs(), ownMs);
            EXPECT_EQ(AnimationFacts(full, false, FileDelayUnitMs).PassMs, ownMs);
        }
        DGifCloseFile(gif, &error);
    }
    EXPECT_GT(comparedWithGiflib, 40);
}

// ---- filter and order over a generated folder ----

// A GIF of w x h with frames frames, each delayed by delay hundredths, padded with a comment
// to about extra more bytes.
Bytes Sample(int w, int h, int frames, int delay, int extra = 0) {
    Builder g;
    g.Header().Screen(w, h, 0x81).Table(4);
    if (frames > 1) g.Loop(0);
    if (extra > 0) g.Comment({std::string(size_t(std::min(extra, 255)), 'x')});
    for (int f = 0; f < frames; ++f) {
        g.GraphicControl(0, delay, 0);
        g.SimpleImage(w, h, Bytes(size_t(w * h), static_cast<uint8_t>(f % 4)));
    }
    g.Trailer();
    return g.b;
}

TEST(FactsTest, FiltersAndOrdersTheFilesOfAPassByTheirFacts) {
    TTempDir dir;
    // name: width, height, frames, delay (hundredths; 0 plays as 10 units)
    const struct {
        const char* name;
        int w, h, frames, delay, extra;
    } files[] = {
        {"a.gif", 10, 10, 1, 0, 0},   {"b.gif", 20, 5, 3, 5, 100}, {"c.gif", 5, 20, 3, 0, 0},
        {"d.gif", 40, 40, 12, 2, 0},  {"e.gif", 10, 10, 5, 20, 200}, {"f.gif", 1, 1, 2, 100, 0},
    };
    TStringList found;
    for (const auto& f : files) found.Add(dir.Write(f.name, Sample(f.w, f.h, f.frames, f.delay, f.extra)));
    found.Add(dir.Write("broken.gif", Bytes {'n', 'o'}));
    TStringList animated;
    TFactsTable facts;
    TPassOptions pass;
    pass.Workers = 2;
    pass.Facts = [&](int i, const TFileFacts& f) { facts[found[i]] = f; };
    ClassifyAnimated(found, animated, pass);
    ASSERT_EQ(facts.size(), 6u);
    // a 120 ms; b 3 x 60; c 3 x 120; d 12 x 36 (2 is raised to 3 units); e 5 x 240; f 2 x 1200.
    const std::map<std::string, int64_t> passMs = {{"a", 120}, {"b", 180}, {"c", 360}, {"d", 432}, {"e", 1200}, {"f", 2400}};
    for (const auto& [name, ms] : passMs) EXPECT_EQ(facts[found[name[0] - 'a']].PassMs, ms) << name;

    const auto names = [&](const std::vector<std::string>& shown) {
        std::string s;
        for (const std::string& p : shown) s += fs::path(p).stem().string();
        return s;
    };
    const std::optional<int64_t> none;
    // The filter with the ranges given, the others open.
    const auto with = [](std::initializer_list<std::pair<TRange TFactsFilter::*, TRange>> ranges) {
        TFactsFilter f;
        for (const auto& [member, range] : ranges) f.*member = range;
        return f;
    };
    const auto range = [](std::optional<int64_t> lo, std::optional<int64_t> hi) { return TRange {lo, hi}; };
    using F = TFactsFilter;
    const auto size = [&](const char* name) { return facts[found[name[0] - 'a']].FileSize; };
    const struct {
        TFactsFilter filter;
        TListOrder order;
        const char* expected;
    } cases[] = {
        {{}, {}, "abcdefbroken"},
        // Boundaries hold on both sides.
        {with({{&F::Frames, range(3, 5)}}), {}, "bce"},
        {with({{&F::Frames, range(3, none)}}), {}, "bcde"},
        // The duration is the file's own pace (10 ms a unit): b 150, c 300, d 360 ms.
        {with({{&F::DurationMs, range(150, 360)}}), {}, "bcd"},
        {with({{&F::DurationMs, range(180, 432)}}), {}, "cd"},
        {with({{&F::Width, range(none, 10)}}), {}, "acef"},
        {with({{&F::Width, range(10, 10)}, {&F::Height, range(10, 10)}}), {}, "ae"},
        {with({{&F::FileSize, range(size("e"), size("e"))}}), {}, "e"},
        {with({{&F::FileSize, range(size("e") + 1, size("e") - 1)}}), {}, ""},
        // An empty range and a filter that leaves nothing.
        {with({{&F::Frames, range(5, 3)}}), {}, ""},
        {with({{&F::Frames, range(100, none)}}), {}, ""},
        // Orders are stable, and files without facts come last.
        {{}, {TOrderKey::Frames, false}, "afbcedbroken"},
        {{}, {TOrderKey::Frames, true}, "debcfabroken"},
        {{}, {TOrderKey::Duration, true}, "fedcbabroken"},
        {{}, {TOrderKey::Area, false}, "fabcedbroken"},
        {{}, {TOrderKey::Area, true}, "dabcefbroken"},
        {with({{&F::Frames, range(2, 5)}}), {TOrderKey::Duration, false}, "bcef"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(ShownEntries(found.Items(), facts, c.filter, c.order)), c.expected)
            << "order " << static_cast<int>(c.order.Key) << (c.order.Descending ? " descending" : "");
    // By size: every file's bytes, ties in search order.
    std::vector<std::string> bySize = found.Items();
    bySize.pop_back();
    std::stable_sort(bySize.begin(), bySize.end(), [&](const auto& x, const auto& y) { return facts[x].FileSize < facts[y].FileSize; });
    bySize.push_back(found[6]);
    EXPECT_EQ(ShownEntries(found.Items(), facts, {}, {TOrderKey::FileSize, false}), bySize);
}

// ---- the same pictures ----

// Two 4 x 4 frames over a 4-colour palette, both partly transparent (the first over the empty
// screen), the second disposed to the background: one animation written in several ways.
struct TAnimation {
    std::vector<std::array<uint8_t, 3>> palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    std::vector<Bytes> frames = {{0, 1, 2, 3, 1, 1, 2, 2, 3, 3, 0, 0, 1, 2, 3, 0}, {2, 2, 2, 2, 2, 3, 3, 2, 2, 3, 3, 2, 2, 2, 2, 2}};
    std::vector<int> delays = {10, 25};
    bool firstTransparent = true;  // colour 3 of the first frame
};

struct TEncoding {
    std::vector<int> order = {0, 1, 2, 3};  // new table position of each colour
    int minCodeSize = 2;
    int chunk = 255;
    bool interlaced = false;
    bool clearInside = false;  // other codes: a clear code in the middle of the data
    bool cropSecond = false;   // the second frame only over the 2 x 2 it shows, not the screen
};

std::vector<int> InterlacedRows(int height) {
    std::vector<int> rows;
    for (const auto& [start, step] : {std::pair {0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < height; y += step) rows.push_back(y);
    return rows;
}

Bytes Encode(const TAnimation& a, const TEncoding& e) {
    Builder g;
    g.Header().Screen(4, 4, 0x81);
    std::vector<std::array<uint8_t, 3>> table(4);
    for (int i = 0; i < 4; ++i) table[size_t(e.order[size_t(i)])] = a.palette[size_t(i)];
    for (const auto& c : table) g.Raw({c[0], c[1], c[2]});
    g.Loop(0);
    for (size_t f = 0; f < a.frames.size(); ++f) {
        // Colour 3 of the first frame and colour 2 of the second are transparent.
        const int transparent = f == 1 ? e.order[2] : e.order[3];
        const int flags = f == 1 ? (2 << 2) | 1 : a.firstTransparent ? 1 : 0;
        g.GraphicControl(flags, a.delays[f], transparent);
        const bool crop = f == 1 && e.cropSecond;
        const int left = crop ? 1 : 0, size = crop ? 2 : 4;
        Bytes pixels(size_t(size * size));
        const std::vector<int> rows = e.interlaced ? InterlacedRows(size) : crop ? std::vector<int> {0, 1} : std::vector<int> {0, 1, 2, 3};
        for (int r = 0; r < size; ++r)
            for (int x = 0; x < size; ++x)
                pixels[size_t(r * size + x)] = static_cast<uint8_t>(e.order[a.frames[f][size_t((left + rows[size_t(r)]) * 4 + left + x)]]);
        std::vector<int> codes = LiteralCodes(e.minCodeSize, pixels);
        if (e.clearInside) codes.insert(codes.begin() + 8, 1 << e.minCodeSize);
        g.Image(left, left, size, size, e.interlaced ? 0x40 : 0, ImageData(e.minCodeSize, codes, e.chunk));
    }
    g.Trailer();
    return g.b;
}

TEST(SamePicturesTest, ReEncodingsAreOneGroupAndAnyChangedPixelOrDelayIsNot) {
    TTempDir dir;
    const TAnimation base;
    TAnimation pixel = base;
    pixel.frames[1][5] = 1;  // an opaque pixel of the second frame
    TAnimation transparentShown = base;
    transparentShown.firstTransparent = false;  // blue where the screen showed through
    TAnimation delay = base;
    delay.delays[1] = 26;
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"base.gif", Encode(base, {})},
        {"pixel.gif", Encode(pixel, {})},
        {"table.gif", Encode(base, {.order = {3, 0, 2, 1}})},
        {"codesize.gif", Encode(base, {.minCodeSize = 5})},
        {"split.gif", Encode(base, {.chunk = 3})},
        {"delay.gif", Encode(delay, {})},
        {"interlaced.gif", Encode(base, {.interlaced = true})},
        {"codes.gif", Encode(base, {.clearInside = true})},
        {"seen-through.gif", Encode(transparentShown, {})},
        {"broken.gif", Bytes {'G', 'I', 'F'}},
        {"copy under another name.gif", Encode(base, {})},
        // What changed is told by the canvases alone, however large the frame that changed it.
        {"cropped.gif", Encode(base, {.cropSecond = true})},
    };
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(dir.Write(name, bytes));
    for (const int workers : {0, 2}) {
        TFingerprintCache cache;
        const auto prints = Fingerprints(names, cache, workers, nullptr);
        ASSERT_TRUE(prints);
        EXPECT_FALSE((*prints)[9]) << "a file that does not load has no fingerprint";
        EXPECT_EQ(SameGroups(*prints), (std::vector<std::vector<int>> {{0, 2, 3, 4, 6, 7, 10, 11}}));
        EXPECT_EQ(LaterCopies(*prints), (std::vector<int> {2, 3, 4, 6, 7, 10, 11}));
        // Kept for the run: asked again, the cache answers; the strong fingerprint only where
        // another file shares the quick one.
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_TRUE(cache.Known(names[i], false)) << names[i];
            EXPECT_EQ(cache.Known(names[i], true), (std::set<size_t> {0, 2, 3, 4, 6, 7, 10, 11}).count(i) == 1) << names[i];
        }
    }
    // What they show over time is the same too: the twins' signatures are at distance 0.
    const auto signatures = Signatures(names, nullptr, 0, nullptr);
    ASSERT_TRUE(signatures && (*signatures)[0]);
    for (const size_t twin : {2, 3, 4, 6, 7, 10, 11})
        EXPECT_EQ(SignatureDistance(*(*signatures)[0], *(*signatures)[twin]), 0) << names[twin];
}

TEST(SamePicturesTest, AStoppedRunGivesNothingAndKeepsWhatItComputed) {
    TTempDir dir;
    std::vector<std::string> names;
    const Bytes bytes = Encode(TAnimation(), {});
    for (const char* name : {"f0.gif", "f1.gif", "f2.gif", "f3.gif", "f4.gif", "f5.gif"}) names.push_back(dir.Write(name, bytes));
    TFingerprintCache cache;
    int calls = 0;
    EXPECT_FALSE(Fingerprints(names, cache, 0, [&](int, int) { return ++calls < 3; }));
    const auto later = Fingerprints(names, cache, 0, nullptr);
    ASSERT_TRUE(later);
    EXPECT_EQ(LaterCopies(*later).size(), 5u);
}

// Only the areas a frame and the frame before it touch are compared, on a canvas that covers only
// what the frames reach; on every test file the fingerprint is that of comparing the whole canvas
// of the whole screen.
TEST(SamePicturesTest, TheChangedAreasGiveTheWholeCanvassFingerprint) {
    int compared = 0;
    for (const std::string& path : TestFiles()) {
        TGIFImage image;
        try {
            image.LoadFromPath(path);
            if (int64_t(image.PictureWidth()) * image.PictureHeight() > 4000000) continue;
            const TPictureFingerprint quick = PictureFingerprint(image);
            EXPECT_EQ(quick, PictureFingerprint(image, {.WholeCanvas = true})) << path;
            EXPECT_EQ(quick, PictureFingerprint(image, {.WholeScreen = true})) << path << " (the whole screen)";
            ++compared;
        } catch (const std::exception&) {
        }
    }
    EXPECT_GT(compared, 50);
}

}  // namespace
