/*
 * Makes, finds and stores PNG thumbnails of the first frame of GIF files in a cache folder. Each
 * thumbnail is named by the MD5 of its file's URI and kept under a folder for its size. Get tries
 * Find first, then the fail mark, then Make. Make loads the GIF, scales its first frame to RGBA,
 * and Publish writes it with the source's URI, modification second and size as text chunks. Valid
 * checks those chunks against the file as it is now, so a thumbnail or fail mark made for an
 * earlier state is ignored.
 */
#include "app/Thumbnails.h"

#include <errno.h>
#include <nettle/md5.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "gif/GIFEngine.h"
#include "gif/GIFImage.h"
#include "gif/GIFLimits.h"
#include "gif/GIFMessages.h"
#include "gif/display/GIFComposer.h"
#include "gif/display/GIFStepper.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

namespace tbx {
namespace {

// Where this program marks the files its reader rejected.
constexpr char kFailFolder[] = "fail/tobrenix-1.0";
// Thumbnails larger than this on a side are no thumbnails of ours to read.
constexpr png_uint_32 kLargestRead = 4096;

// Large maps to "large"; every other size maps to "normal".
const char* SizeFolder(TThumbnailSize size) { return size == TThumbnailSize::Large ? "large" : "normal"; }

// Returns the part before the last '/', so "/a/b/c.png" gives "/a/b". A name with no '/' comes
// back whole.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Missing parent folders are created first, by recursion, each with mode 0700. An existing
// non-folder, or a stat error other than ENOENT, fails. EEXIST is accepted in case another process
// created the folder in the meantime.
bool MakeFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno != ENOENT || folder.find('/') == std::string::npos) return false;
    return MakeFolders(FolderOf(folder)) && (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
}

// The libpng calls of one write; false on libpng's failure. Nothing is changed after setjmp.
bool WritePngTo(FILE* fp, const TThumbnail& t, png_text* texts, int textCount, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng jumps back here on any error during the write, and both structs are freed before
    // returning false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    // The header says 8 bits per channel, RGBA and no interlacing, which matches the
    // 4-bytes-a-pixel rows of Rgba.
    png_set_IHDR(png, info, static_cast<png_uint_32>(t.Width), static_cast<png_uint_32>(t.Height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The libpng calls of one read into *t and *texts; false on any failure.
bool ReadPngFrom(FILE* fp, TThumbnail* t, std::vector<std::pair<std::string, std::string>>* texts) {
    // Same pattern as the write: if a struct cannot be allocated, or libpng jumps back on an
    // error, the result is false and nothing leaks.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, fp);
    png_read_info(png, info);
    // Size is checked from the header before any buffer is sized. png_error jumps to the setjmp
    // branch, so a PNG larger than 4096 on a side yields false.
    if (png_get_image_width(png, info) > kLargestRead || png_get_image_height(png, info) > kLargestRead)
        png_error(png, "too large");
    // Whatever kind the writer chose: 8-bit red, green, blue, alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // A filler byte of 0xFF is added only when the image has no alpha channel, so such images come
    // out fully opaque.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // With interlace handling on, png_read_image fills the rows fully de-interlaced.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    t->Width = static_cast<int>(png_get_image_width(png, info));
    t->Height = static_cast<int>(png_get_image_height(png, info));
    // This checks that the transforms really produced 4 bytes a pixel before rows are pointed into
    // the buffer.
    if (png_get_rowbytes(png, info) != size_t(t->Width) * 4) png_error(png, "not RGBA");
    t->Rgba.assign(size_t(t->Width) * size_t(t->Height) * 4, 0);
    std::vector<png_bytep> rows(size_t(t->Height));
    for (int y = 0; y < t->Height; ++y) rows[size_t(y)] = t->Rgba.data() + size_t(y) * size_t(t->Width) * 4;
    png_read_image(png, rows.data());
    png_read_end(png, info);
    png_textp text = nullptr;
    int count = 0;
    // Text chunks are copied as pairs. A null text becomes an empty value, and nothing is
    // collected when texts is null.
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count && texts; ++i)
        texts->emplace_back(text[i].key, std::string(text[i].text ? text[i].text : "", text[i].text_length));
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The picture after its first frame with pixels on a surface of one colour.
std::unique_ptr<TBitmap> FirstFrameOn(TGIFImage& image, TColor ground) {
    // The surface has the picture's full size and is filled with ground before any frame is drawn
    // on it.
    auto surface = std::make_unique<TBitmap>(image.PictureWidth(), image.PictureHeight(), TPixelFormat::pf32bit);
    TCanvas& canvas = surface->Canvas();
    canvas.Brush.Color = ground;
    canvas.FillRect(canvas.ClipRect());
    int first = 0;
    while (first < image.Frames->Count() && image.Frames->Item(first)->IsEmpty()) ++first;
    if (first < image.Frames->Count()) {
        // Animation and transparency are switched on; threaded and repeating painting are switched
        // off.
        const uint16_t options = static_cast<uint16_t>((DefaultPaintOptions | PaintAnimate | PaintTransparent) & ~(PaintThreaded | PaintRepeat));
        TGIFFrameStepper stepper(image, canvas, canvas.ClipRect(), options, ResolveBackground(image, clNone));
        stepper.Show(first);
    }
    return surface;
}

}  // namespace

std::string FileUri(const std::string& path) {
    if (path.empty() || path.front() != '/') return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        // The c < 0x80 test keeps bytes that a locale might count as letters in escaped form.
        if (std::isalnum(c) && c < 0x80)
            uri += static_cast<char>(c);
        else if (std::strchr("!$&'()*+,-./:=@_~", c) && c != 0)
            uri += static_cast<char>(c);
        else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// Returns the MD5 of the URI's bytes as 32 lowercase hex digits followed by ".png".
std::string ThumbnailName(const std::string& uri) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, uri.size(), reinterpret_cast<const uint8_t*>(uri.data()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string name;
    for (const uint8_t b : digest) {
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name + ".png";
}

TThumbnail FirstFrameThumbnail(TGIFImage& image, int side) {
    const int w = image.PictureWidth(), h = image.PictureHeight();
    CheckScreenSize(w, h);
    // Drawn on black and on white: a pixel that differs lets the ground through.
    const std::unique_ptr<TBitmap> black = FirstFrameOn(image, clBlack), white = FirstFrameOn(image, clWhite);
    // The scale never goes above 1, so small pictures keep their size. For 400×200 with side 128,
    // scale is 0.32, giving 128×64. max(1, …) avoids division by zero.
    const double scale = std::min(1.0, std::min(double(side) / std::max(1, w), double(side) / std::max(1, h)));
    TThumbnail t;
    t.Width = std::max(1, static_cast<int>(w * scale + 0.5));
    t.Height = std::max(1, static_cast<int>(h * scale + 0.5));
    t.Rgba.resize(size_t(t.Width) * size_t(t.Height) * 4);
    // A picture with no size gives a 1×1 thumbnail of zeros, which is transparent.
    if (w == 0 || h == 0) return t;
    // Each pixel the average of the pixels it covers, by their opacity.
    for (int y = 0; y < t.Height; ++y) {
        // Source rows y0 to y1 are the ones this row covers, at least one. With h 200 and height
        // 64, row 0 covers rows 0 to 2. The int64 product cannot overflow.
        const int y0 = int(int64_t(y) * h / t.Height), y1 = std::max(y0 + 1, int(int64_t(y + 1) * h / t.Height));
        for (int x = 0; x < t.Width; ++x) {
            const int x0 = int(int64_t(x) * w / t.Width), x1 = std::max(x0 + 1, int(int64_t(x + 1) * w / t.Width));
            uint64_t r = 0, g = 0, b = 0, opaque = 0, all = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const uint32_t* onBlack = black->Row32(sy);
                const uint32_t* onWhite = white->Row32(sy);
                for (int sx = x0; sx < x1; ++sx) {
                    ++all;
                    if (onBlack[sx] != onWhite[sx]) continue;
                    ++opaque;
                    r += (onBlack[sx] >> 16) & 0xFF;
                    g += (onBlack[sx] >> 8) & 0xFF;
                    b += onBlack[sx] & 0xFF;
                }
            }
            uint8_t* p = &t.Rgba[(size_t(y) * size_t(t.Width) + size_t(x)) * 4];
            // The colour is the rounded mean of the opaque pixels only. If none are opaque, it
            // stays at the zero the buffer was given.
            if (opaque) {
                p[0] = uint8_t((r + opaque / 2) / opaque);
                p[1] = uint8_t((g + opaque / 2) / opaque);
                p[2] = uint8_t((b + opaque / 2) / opaque);
            }
            // Alpha is the rounded share of opaque pixels. For example, 6 opaque of 9 gives (1530
            // + 4) / 9 = 170.
            p[3] = uint8_t((opaque * 255 + all / 2) / all);
        }
    }
    return t;
}

// An empty thumbnail, or one whose buffer does not match its size, is refused before any file is
// opened.
bool WritePng(const std::string& path, const TThumbnail& thumbnail, const std::vector<std::pair<std::string, std::string>>& texts) {
    if (thumbnail.Width <= 0 || thumbnail.Height <= 0 || thumbnail.Rgba.size() != size_t(thumbnail.Width) * size_t(thumbnail.Height) * 4)
        return false;
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        // The chunks point into the strings of texts, which stay alive until WritePngTo returns.
        chunks[i].key = const_cast<char*>(texts[i].first.c_str());
        chunks[i].text = const_cast<char*>(texts[i].second.c_str());
        chunks[i].text_length = texts[i].second.size();
    }
    std::vector<png_bytep> rows(size_t(thumbnail.Height));
    for (int y = 0; y < thumbnail.Height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(thumbnail.Rgba.data()) + size_t(y) * size_t(thumbnail.Width) * 4;
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    bool ok = WritePngTo(fp, thumbnail, chunks.data(), static_cast<int>(chunks.size()), rows.data());
    // An fclose failure also counts as failure, since buffered data may not have reached the file.
    if (std::fclose(fp) != 0) ok = false;
    return ok;
}

std::optional<TThumbnail> ReadPng(const std::string& path, std::vector<std::pair<std::string, std::string>>* texts) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return std::nullopt;
    TThumbnail t;
    const bool ok = ReadPngFrom(fp, &t, texts);
    std::fclose(fp);
    if (!ok) return std::nullopt;
    return t;
}

std::string TThumbnailCache::DefaultFolder() {
    // XDG_CACHE_HOME is used only when it is absolute; otherwise the home folder's .cache is used.
    const char* cache = ::getenv("XDG_CACHE_HOME");
    return (cache && cache[0] == '/' ? std::string(cache) : HomeFolder() + "/.cache") + "/thumbnails";
}

TThumbnailCache::TThumbnailCache(std::string folder) : folder_(std::move(folder)) {}

std::string TThumbnailCache::PathOf(const std::string& file, TThumbnailSize size) const {
    return folder_ + "/" + SizeFolder(size) + "/" + ThumbnailName(FileUri(file));
}

// Fail marks do not depend on size: one mark covers both sizes.
std::string TThumbnailCache::FailPathOf(const std::string& file) const {
    return folder_ + "/" + kFailFolder + "/" + ThumbnailName(FileUri(file));
}

// The file must exist, and both URI and MTime must be present and match it. Size is optional, but
// if present it must match. The numbers must parse in full, MTime compares whole seconds, and
// other keys are ignored.
bool TThumbnailCache::Valid(const std::vector<std::pair<std::string, std::string>>& texts, const std::string& file) const {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    bool uri = false, mtime = false;
    for (const auto& [key, value] : texts) {
        char* end = nullptr;
        if (key == "Thumb::URI") {
            uri = value == FileUri(file);
        } else if (key == "Thumb::MTime") {
            const long long seconds = std::strtoll(value.c_str(), &end, 10);
            mtime = !value.empty() && *end == '\0' && seconds == static_cast<long long>(st.st_mtim.tv_sec);
        } else if (key == "Thumb::Size") {
            const long long bytes = std::strtoll(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || bytes != static_cast<long long>(st.st_size)) return false;
        }
    }
    return uri && mtime;
}

std::optional<TThumbnail> TThumbnailCache::Find(const std::string& file, TThumbnailSize size) const {
    if (FileUri(file).empty()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> texts;
    std::optional<TThumbnail> t = ReadPng(PathOf(file, size), &texts);
    if (!t || !Valid(texts, file)) return std::nullopt;
    return t;
}

bool TThumbnailCache::Failed(const std::string& file) const {
    std::vector<std::pair<std::string, std::string>> texts;
    return !FileUri(file).empty() && ReadPng(FailPathOf(file), &texts) && Valid(texts, file);
}

// The source is examined first, so the stamps describe it at the moment of writing. If the stat
// fails, nothing is written.
bool TThumbnailCache::Publish(const std::string& path, const TThumbnail& thumbnail, const std::string& file) const {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    const std::string folder = FolderOf(path);
    if (!MakeFolders(folder)) return false;
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"Thumb::URI", FileUri(file)},
        {"Thumb::MTime", std::to_string(static_cast<long long>(st.st_mtim.tv_sec))},
        {"Thumb::Size", std::to_string(static_cast<long long>(st.st_size))},
        {"Thumb::Mimetype", "image/gif"},
        {"Software", "Tobrenix"},
    };
    // Whole under a name of its own (only the user may read it), then under the real name.
    std::string temporary = path + ".tobrenix-XXXXXX";
    // mkstemp only reserves a unique name. WritePng opens it again with "wb", and rename then
    // replaces the real name in one step, so a reader never sees half a PNG.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    ::close(fd);
    if (!WritePng(temporary, thumbnail, texts) || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

TThumbnailCache::TMade TThumbnailCache::Make(const std::string& file, TThumbnailSize size, TThumbnail* made) const {
    // The cache's own files get none, as the desktop's programs do.
    if (FileUri(file).empty() || file.rfind(folder_ + "/", 0) == 0) return TMade::Unreadable;
    const std::optional<TFileVersion> before = FileVersionOf(file);
    TThumbnail t;
    bool rejected = false;
    try {
        TGIFImage image;
        image.LoadFromPath(file);
        // The size's numeric value is used as the thumbnail's side in pixels.
        t = FirstFrameThumbnail(image, static_cast<int>(size));
    } catch (const GIFException&) {
        rejected = true;
    } catch (const EAbstractError&) {
        rejected = true;
    } catch (...) {
        return TMade::Unreadable;
    }
    // Only what was read from the file as it is now is kept.
    if (!before || FileVersionOf(file) != before) return TMade::Unreadable;
    if (rejected) {
        TThumbnail mark;
        mark.Width = mark.Height = 1;
        mark.Rgba.assign(4, 0);
        // Publishing the 1×1 transparent mark can fail; in that case the file is retried on the
        // next Get.
        Publish(FailPathOf(file), mark, file);
        return TMade::Rejected;
    }
    // The picture reaches the caller before Publish, so it is handed over even when it cannot be
    // kept.
    if (made) *made = t;
    return Publish(PathOf(file, size), t, file) ? TMade::Made : TMade::NotKept;
}

// A valid thumbnail comes first, then the fail mark, then a fresh make. A result of NotKept still
// returns the picture that was made.
std::optional<TThumbnail> TThumbnailCache::Get(const std::string& file, TThumbnailSize size) const {
    if (std::optional<TThumbnail> found = Find(file, size)) return found;
    if (Failed(file)) return std::nullopt;
    TThumbnail t;
    const TMade made = Make(file, size, &t);
    if (made == TMade::Made || made == TMade::NotKept) return t;
    return std::nullopt;
}

}  // namespace tbx
