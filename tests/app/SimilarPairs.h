#pragma once
// Pairs of animations for the similar-animation checks and benchmark, made at run time from the
// suites' animations with gifsicle and ImageMagick: near copies (scaled, fewer colours, lossy,
// frames dropped, re-timed, cropped, re-saved) and pairs that only look alike in part (a shared
// first frame, the frames reversed, a palette swap, other animations over one background, a
// still of the animation).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/display/GIFPainter.h"

namespace similarpairs {

struct TPair {
    std::string A, B;
    // What was done to make B from A.
    std::string What;
    // Whether the two show the same animation.
    bool Alike = false;
};

struct TTools {
    std::string Gifsicle, Convert;
    // Why pairs cannot be made, when a tool is missing.
    std::string Missing;
};

inline std::string Executable(const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates)
        if (::access(c.c_str(), X_OK) == 0) return c;
    return {};
}

// ImageMagick's own convert from its package (another convert earlier on the path may be
// something else), gifsicle from the path.
inline TTools FindTools() {
    TTools t;
    std::vector<std::string> gifsicle = {"/usr/bin/gifsicle", "/usr/local/bin/gifsicle"};
    if (const char* path = std::getenv("PATH")) {
        std::string p = path;
        for (size_t at = 0; at <= p.size();) {
            const size_t colon = std::min(p.find(':', at), p.size());
            if (colon > at) gifsicle.push_back(p.substr(at, colon - at) + "/gifsicle");
            at = colon + 1;
        }
    }
    t.Gifsicle = Executable(gifsicle);
    t.Convert = Executable({"/usr/bin/convert", "/usr/bin/convert-im6.q16"});
    if (t.Gifsicle.empty()) t.Missing = "gifsicle (Debian package gifsicle) is not installed";
    else if (t.Convert.empty()) t.Missing = "ImageMagick's /usr/bin/convert (Debian package imagemagick) is not installed";
    return t;
}

inline std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The same file with red and blue swapped in every colour table: the same shapes in other
// colours, every other byte as it was. False when the bytes are not a GIF it can walk through.
inline bool SwapRedAndBlue(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto swapTable = [&b](size_t at, int flags) {
        if (!(flags & 0x80)) return at;
        const size_t entries = size_t(2) << (flags & 7);
        for (size_t i = 0; i < entries && at + 3 * i + 2 < b.size(); ++i) std::swap(b[at + 3 * i], b[at + 3 * i + 2]);
        return at + 3 * entries;
    };
    const auto skipSubBlocks = [&b](size_t at) {
        while (at < b.size() && b[at] != 0) at += size_t(b[at]) + 1;
        return at + 1;
    };
    if (b.size() < 13) return false;
    size_t at = swapTable(13, b[10]);
    while (at < b.size() && b[at] != 0x3B) {
        if (b[at] == 0x21 && at + 2 < b.size()) {
            at = skipSubBlocks(at + 2);
        } else if (b[at] == 0x2C && at + 10 < b.size()) {
            at = swapTable(at + 10, b[at + 9]);
            at = skipSubBlocks(at + 1);  // after the code size
        } else {
            return false;
        }
    }
    std::ofstream out(to, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(out);
}

// The suites' animations the pairs are made of: a few, small, of different kinds (flames, a
// photographed gallop, a rendered impact, scrolling text), colourful where a palette swap is made.
struct TBase {
    const char* Path;
    bool Colourful;
};
inline const TBase kBases[] = {
    {"giflib/pic/fire.gif", true},
    {"wuffs/muybridge.gif", false},
    {"image-rs-gif/samples/moon_impact.gif", false},
    {"giflib/pic/welcome2.gif", true},
};

// Makes the pairs in dir; "" or what failed.
inline std::string MakePairs(const std::string& dataDir, const std::string& dir, const TTools& tools, std::vector<TPair>& pairs) {
    namespace fs = std::filesystem;
    const std::string g = Quoted(tools.Gifsicle) + " --no-warnings", c = Quoted(tools.Convert);
    std::string failed;
    int n = 0;
    const auto run = [&](const std::string& command) {
        if (!failed.empty()) return false;
        if (std::system((command + " 2>/dev/null").c_str()) != 0) failed = command;
        return failed.empty();
    };
    const auto out = [&](const std::string& base, const std::string& what) {
        return dir + "/" + std::to_string(n++) + "-" + what + "-" + fs::path(base).filename().string();
    };
    // The background of the animations over one background: a still of the suites.
    const std::string background = dir + "/background.gif";
    constexpr int kBackground = 64;
    run(g + " --resize " + std::to_string(kBackground) + "x" + std::to_string(kBackground) + " " +
        Quoted(dataDir + "/wuffs/hippopotamus.regular.gif") + " -o " + Quoted(background));
    std::vector<std::string> overBackground;
    for (const TBase& b : kBases) {
        const std::string a = dataDir + "/" + b.Path;
        tbx::TGIFImage image;
        image.LoadFromPath(a);
        const int w = image.PictureWidth(), h = image.PictureHeight(), frames = image.Frames->Count();
        std::vector<int> delays;
        for (int i = 0; i < frames; ++i) delays.push_back(tbx::FrameDelayUnits(*image.Frames->Item(i)));
        const auto alike = [&](const std::string& what, const std::string& args) {
            const std::string o = out(a, what);
            if (run(args + " -o " + Quoted(o))) pairs.push_back({a, o, what, true});
        };
        const auto unlike = [&](const std::string& what, const std::string& made) { pairs.push_back({a, made, what, false}); };
        const std::string in = Quoted(a);
        alike("scaled-50", g + " --scale 0.5 " + in);
        alike("scaled-75", g + " --scale 0.75 " + in);
        alike("64-colours", g + " --colors 64 " + in);
        alike("64-colours-dithered", g + " --colors 64 --dither " + in);
        alike("16-colours", g + " --colors 16 " + in);
        alike("16-colours-dithered", g + " --colors 16 --dither " + in);
        alike("lossy", g + " -O3 --lossy=80 " + in);
        std::string dropped = g + " -U " + in, retimed = g + " " + in;
        for (int i = 0; i < frames; ++i) {
            // Each kept frame lasts as long as itself and the dropped one after it.
            const int both = delays[size_t(i)] + (i + 1 < frames ? delays[size_t(i) + 1] : delays[size_t(i)]);
            if (i % 2 == 0) dropped += " -d " + std::to_string(both) + " '#" + std::to_string(i) + "'";
            retimed += " -d " + std::to_string(delays[size_t(i)] + 1) + " '#" + std::to_string(i) + "'";
        }
        // A few frames a second apart, every other one dropped, are another slide show.
        if (frames >= 10) alike("every-other-frame", dropped);
        alike("delays-one-more", retimed);
        // 1 % off the longer side; a picture too small to lose so little is not cropped.
        if (std::max(w, h) >= 50) {
            const int cw = w >= h ? w - std::max(1, w / 100) : w, ch = w >= h ? h : h - std::max(1, h / 100);
            alike("cropped", g + " -U --crop 0,0+" + std::to_string(cw) + "x" + std::to_string(ch) + " " + in);
        }
        {
            const std::string o = out(a, "imagemagick");
            if (run(c + " " + in + " " + Quoted(o))) pairs.push_back({a, o, "imagemagick", true});
        }
        // Alike at first only: the first frame, then the rest upside down.
        {
            const std::string first = out(a, "first"), rest = out(a, "rest"), o = out(a, "first-then-other");
            if (run(g + " -U " + in + " '#0' -o " + Quoted(first)) &&
                run(g + " -U --rotate-180 " + in + " '#1-' -o " + Quoted(rest)) &&
                run(g + " " + Quoted(first) + " " + Quoted(rest) + " -o " + Quoted(o)))
                unlike("first-then-other", o);
        }
        {
            const std::string o = out(a, "reversed");
            if (run(g + " -U " + in + " '#" + std::to_string(frames - 1) + "-0' -o " + Quoted(o))) unlike("reversed", o);
        }
        if (b.Colourful) {
            const std::string o = out(a, "palette-swap");
            if (SwapRedAndBlue(a, o))
                unlike("palette-swap", o);
            else
                failed = "cannot swap the colour tables of " + a;
        }
        {
            const std::string o = out(a, "still");
            if (run(g + " -U " + in + " '#0' -o " + Quoted(o))) unlike("still", o);
        }
        // The background shown briefly, then the animation's frames over its middle.
        if (w <= kBackground && h <= kBackground) {
            const std::string o = out(a, "over-background");
            if (run(g + " -d 3 " + Quoted(background) + " --same-delay -U --position " + std::to_string((kBackground - w) / 2) + "," +
                    std::to_string((kBackground - h) / 2) + " " + in + " -o " + Quoted(o)))
                overBackground.push_back(o);
        }
    }
    for (size_t i = 0; i + 1 < overBackground.size(); ++i)
        pairs.push_back({overBackground[i], overBackground[i + 1], "over-one-background", false});
    return failed;
}

}  // namespace similarpairs
