#pragma once
// Small crafted GIF files that would make a load cost gigabytes or millions of objects without
// the limits of one load, each with the outcome the load must give. Header-only, so the window
// tests can write the same files into a folder.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <vector>

namespace crafted {

using Bytes = std::vector<uint8_t>;

struct File {
    std::string name;
    Bytes bytes;
    std::string outcome;  // "N frames" or "Class: message"
};

inline void Put16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Signature and a logical screen without a global table.
inline Bytes Screen(int width, int height) {
    Bytes b {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, width);
    Put16(b, height);
    b.insert(b.end(), {0, 0, 0});
    return b;
}

// An image descriptor of width x height whose image data are only the minimum code size and the
// terminator: 12 bytes that make a whole frame of fill pixels.
inline void FrameWithoutData(Bytes& b, int width, int height) {
    b.push_back(0x2C);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, width);
    Put16(b, height);
    b.insert(b.end(), {0, 2, 0});
}

// LZW codes with minimum code size 8 that decode to exactly `pixels` indices, each code as long
// as the table allows: after a clear, index 0 and then always the code being defined, so the
// strings grow by one index per code (1, 2, 3, ... up to 3839 per table). Packed least
// significant bit first as a decoder reads them, in sub-blocks of 255 bytes.
inline Bytes MaximalExpansionData(uint64_t pixels) {
    std::vector<int> codes;
    uint64_t left = pixels;
    while (left > 0) {
        codes.push_back(256);
        codes.push_back(0);
        --left;
        uint64_t length = 2;
        for (int next = 258; next < 4096 && left >= length; ++next, ++length) {
            codes.push_back(next);
            left -= length;
        }
        if (left < length) {
            // The rest as single indices in a fresh table.
            codes.push_back(256);
            for (; left > 0; --left) codes.push_back(0);
        }
    }
    codes.push_back(257);
    Bytes packed;
    uint32_t acc = 0;
    int bits = 0, width = 9, freeCode = 258;
    bool first = true;
    for (int code : codes) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
        if (code == 256) {
            width = 9;
            freeCode = 258;
            first = true;
        } else if (code != 257) {
            if (!first && freeCode <= 4095 && ++freeCode >= (1 << width) && width < 12) ++width;
            first = false;
        }
    }
    if (bits > 0) packed.push_back(static_cast<uint8_t>(acc));
    Bytes b {8};
    for (size_t i = 0; i < packed.size(); i += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - i);
        b.push_back(static_cast<uint8_t>(n));
        b.insert(b.end(), packed.begin() + static_cast<long>(i), packed.begin() + static_cast<long>(i + n));
    }
    b.push_back(0);
    return b;
}

inline std::vector<File> Files() {
    std::vector<File> files;
    {
        // 30 frames of 11585 x 11585, each just below the single-frame bound: 4 GB if every frame
        // were held; the frames past the frame cache's budget wait to be decoded on demand.
        Bytes b = Screen(16, 16);
        for (int i = 0; i < 30; ++i) FrameWithoutData(b, 11585, 11585);
        b.push_back(0x3B);
        files.push_back({"frames-without-data.gif", b, "30 frames"});
    }
    {
        // Frames declared 0 x 0 take the logical screen's size.
        Bytes b = Screen(11585, 11585);
        for (int i = 0; i < 30; ++i) FrameWithoutData(b, 0, 0);
        b.push_back(0x3B);
        files.push_back({"zero-size-frames.gif", b, "30 frames"});
    }
    {
        // Four frames of 8192 x 8192 are the frame cache's whole budget for this screen, exactly.
        Bytes b = Screen(8192, 8192);
        for (int i = 0; i < 4; ++i) FrameWithoutData(b, 8192, 8192);
        b.push_back(0x3B);
        files.push_back({"whole-budget.gif", b, "4 frames"});
    }
    {
        // The same frames with data that expand as far as LZW allows, one frame more: walked.
        const Bytes data = MaximalExpansionData(uint64_t(8192) * 8192);
        Bytes b = Screen(8192, 8192);
        for (int i = 0; i < 5; ++i) {
            b.insert(b.end(), {0x2C, 0, 0, 0, 0, 0, 0x20, 0, 0x20, 0});
            b.insert(b.end(), data.begin(), data.end());
        }
        b.push_back(0x3B);
        files.push_back({"maximal-expansion.gif", b, "5 frames"});
    }
    {
        // 200 000 one-byte data sub-blocks of an unregistered application extension.
        Bytes b = Screen(1, 1);
        b.insert(b.end(), {0x21, 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P'});
        for (int i = 0; i < 200000; ++i) b.insert(b.end(), {1, 0x41});
        b.insert(b.end(), {0, 0x3B});
        files.push_back({"one-byte-app-sub-blocks.gif", b, "GIFException: Too many data sub-blocks: more than 65536"});
    }
    {
        // One comment of 200 000 one-byte lines.
        Bytes b = Screen(1, 1);
        b.insert(b.end(), {0x21, 0xFE});
        for (int i = 0; i < 200000; ++i) b.insert(b.end(), {1, 0x41});
        b.insert(b.end(), {0, 0x3B});
        files.push_back({"one-byte-comment-lines.gif", b, "GIFException: Too many data sub-blocks: more than 65536"});
    }
    {
        // 4 bytes a frame: an empty comment and a zero byte make a frame without an image.
        Bytes b = Screen(1, 1);
        for (int i = 0; i < 1000000; ++i) b.insert(b.end(), {0x21, 0xFE, 0, 0});
        b.push_back(0x3B);
        files.push_back({"comment-only-frames.gif", b, "GIFException: Too many frames: more than 65536"});
    }
    {
        Bytes b = Screen(1, 1);
        for (int i = 0; i < 65536; ++i) b.insert(b.end(), {0x21, 0xFE, 0, 0});
        b.push_back(0x3B);
        files.push_back({"most-comment-only-frames.gif", b, "65536 frames"});
    }
    {
        // 3 bytes an extension, all in front of one image.
        Bytes b = Screen(1, 1);
        for (int i = 0; i < 1000000; ++i) b.insert(b.end(), {0x21, 0xFE, 0});
        FrameWithoutData(b, 1, 1);
        b.push_back(0x3B);
        files.push_back({"extensions-of-one-frame.gif", b, "GIFException: Too many extension blocks: more than 131072"});
    }
    return files;
}

// Files too large to build in memory, made sparse on disk.
struct SparseFile {
    std::string name;
    Bytes head;
    int64_t size;
    std::string outcome;
};

inline std::vector<SparseFile> SparseFiles() {
    Bytes gif = Screen(1, 1);
    FrameWithoutData(gif, 1, 1);
    const int64_t size = int64_t(4) << 30;
    return {
        {"sparse-zeros.gif", {}, size, "GIFException: Érvénytelen GIF signature"},
        {"sparse-gif.gif", gif, size, "GIFException: File too large: 4294967296 bytes"},
        // A download preallocated and never written: a header, then zeros up to the largest file
        // a load reads. The reading ends a megabyte into the zeros.
        {"header-then-zeros.gif", Screen(1, 1), int64_t(1) << 30, "0 frames"},
    };
}

// Writes the head and extends the file to its size without writing the rest.
inline bool WriteSparse(const std::string& path, const SparseFile& f) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = f.head.empty() || ::write(fd, f.head.data(), f.head.size()) == static_cast<ssize_t>(f.head.size());
    ok = ok && ::ftruncate(fd, f.size) == 0;
    ::close(fd);
    return ok;
}

}  // namespace crafted
