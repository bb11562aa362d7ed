#pragma once
// Thumbnails the desktop shares: the freedesktop thumbnail cache ($XDG_CACHE_HOME/thumbnails,
// ~/.cache/thumbnails when unset), where a file's thumbnail is a PNG named by the MD5 of the
// file's URI in normal (at most 128 x 128) or large (at most 256 x 256), holding Thumb::URI and
// Thumb::MTime. A thumbnail is valid only while those name the file and its modification time
// (and Thumb::Size, when present, its size), whichever program wrote it. Ours show a picture's
// first frame as the window shows it, transparent where it is; they are written under a
// temporary name and renamed, so no half file ever has the real name. A file the reader rejects
// gets a mark in fail/tobrenix-1.0/ instead, and is not tried again until it changes.
//
// Safe on any thread (each call reads and writes files of its own); for the overview's cells.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tbx {

class TGIFImage;

enum class TThumbnailSize { Normal = 128, Large = 256 };

struct TThumbnail {
    int Width = 0;
    int Height = 0;
    // Rows from the top, red, green, blue, alpha a pixel (not premultiplied).
    std::vector<uint8_t> Rgba;
    bool operator==(const TThumbnail&) const = default;
};

// The file's URI as the desktop writes it (file://, the path's bytes with all but letters,
// digits and !$&'()*+,-./:=@_~ written %XX); empty for a path that is not absolute.
std::string FileUri(const std::string& path);
// The MD5 of the URI in lower-case hexadecimal, and ".png".
std::string ThumbnailName(const std::string& uri);

// The picture's first frame with pixels as it is shown, transparent where it is, reduced to fit
// into side x side (never enlarged). Fails as drawing the picture fails.
TThumbnail FirstFrameThumbnail(TGIFImage& image, int side);

// Writes the PNG with the text chunks (key, value); false when it cannot be written.
bool WritePng(const std::string& path, const TThumbnail& thumbnail,
              const std::vector<std::pair<std::string, std::string>>& texts);
// Reads a PNG of any kind as 8-bit RGBA, with its text chunks.
std::optional<TThumbnail> ReadPng(const std::string& path, std::vector<std::pair<std::string, std::string>>* texts = nullptr);

class TThumbnailCache {
public:
    static std::string DefaultFolder();
    explicit TThumbnailCache(std::string folder = DefaultFolder());
    const std::string& Folder() const { return folder_; }

    // Where the thumbnail of the file (an absolute path) lies, and its failure mark.
    std::string PathOf(const std::string& file, TThumbnailSize size) const;
    std::string FailPathOf(const std::string& file) const;

    // A valid thumbnail of the file as it is now, ours or another program's.
    std::optional<TThumbnail> Find(const std::string& file, TThumbnailSize size) const;
    // Whether this program's reader rejected the file as it is now.
    bool Failed(const std::string& file) const;

    enum class TMade { Made, Rejected, Unreadable, NotKept };
    // Makes the thumbnail from the file's first frame and writes it (Made; NotKept when it could
    // not be written, the thumbnail still given). Rejected: the reader rejected the bytes and the
    // failure mark is written. Unreadable: the file could not be opened or read; nothing is
    // written. Files inside the cache itself get no thumbnail (Unreadable).
    TMade Make(const std::string& file, TThumbnailSize size, TThumbnail* made = nullptr) const;
    // Find, else Make unless the file failed before.
    std::optional<TThumbnail> Get(const std::string& file, TThumbnailSize size) const;

private:
    bool Valid(const std::vector<std::pair<std::string, std::string>>& texts, const std::string& file) const;
    bool Publish(const std::string& path, const TThumbnail& thumbnail, const std::string& file) const;
    std::string folder_;
};

}  // namespace tbx
