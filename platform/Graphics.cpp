/*
 * Provides the shared parts of the picture layer. Copying between persistent objects is a two-step
 * dispatch that ends in the cannot-assign error unless some class overrides it. Colours are
 * resolved through a fixed table, and MulDiv scales integers with rounding. One process-wide
 * registry, guarded by a single mutex, maps file extensions and clipboard format numbers to
 * picture classes. TPicture::LoadFromPath uses that registry to pick a class, makes a graphic,
 * loads it, and only then installs it, hooking the graphic's OnChange so changes flow on to the
 * picture's listener.
 */
#include "platform/Graphics.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace tbx {

// With no source this fails naming the source "nil"; otherwise the source's CopyTo decides, so a
// pair that neither class handles ends in RaiseCannotAssign with both class names.
void TPersistent::CopyFrom(TPersistent* source) {
    if (source)
        source->CopyTo(this);
    else
        RaiseCannotAssign(nullptr, this);
}

void TPersistent::CopyTo(TPersistent* target) { RaiseCannotAssign(this, target); }

void RaiseCannotAssign(const TPersistent* source, const TPersistent* dest) {
    const std::string from = source ? source->ClassName() : "nil";
    const std::string to = dest ? dest->ClassName() : "nil";
    throw EConvertError("Cannot assign a " + from + " to a " + to);
}

// ---- colours ----

namespace {

// The classic default scheme, indexed by system colour number; written as 0xRRGGBB.
constexpr uint32_t kSystemColors[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,
};

}  // namespace

TColor ColorToRGB(TColor color) {
    // A top byte of 0xFF selects the table. Example: 0xFF00000D gives index 13, entry 0x0078D7,
    // which becomes RGBColor(0x00, 0x78, 0xD7) = 0xD77800. Low bytes from 31 to 255 give black.
    if ((static_cast<uint32_t>(color) & 0xFF000000u) == 0xFF000000u) {
        const uint32_t index = static_cast<uint32_t>(color) & 0xFF;
        const uint32_t rgb = index < std::size(kSystemColors) ? kSystemColors[index] : 0;
        return RGBColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    // Any other top byte is dropped, e.g. clNone 0x1FFFFFFF gives 0xFFFFFF.
    return color & 0xFFFFFF;
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const int64_t product = int64_t(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const uint64_t p = product < 0 ? uint64_t(-product) : uint64_t(product);
    const uint64_t d = c < 0 ? uint64_t(-int64_t(c)) : uint64_t(c);
    // Rounds on the magnitudes and restores the sign afterwards, so halves go away from zero:
    // MulDiv(5, 1, 2) gives (5 + 1) / 2 = 3, and MulDiv(-5, 1, 2) gives -3.
    const uint64_t q = (p + d / 2) / d;
    if (q > uint64_t(INT32_MAX)) return -1;
    return negative ? -static_cast<int>(q) : static_cast<int>(q);
}

// ---- TGraphic ----

void TGraphic::NotifyChanged(TPersistent*) {
    // Set before the listener runs, so the listener already sees the graphic as modified.
    Modified = true;
    if (OnChange) OnChange(*this);
}

void TGraphic::ReadStoredData(TStream& stream) { LoadFromStream(stream); }
void TGraphic::WriteStoredData(TStream& stream) { SaveToStream(stream); }
void TGraphic::SetPictureHeight(int) { RaiseAbstractError(); }
void TGraphic::SetPictureWidth(int) { RaiseAbstractError(); }
// The palette passed in is owned by the parameter and is freed on return.
void TGraphic::ReplacePalette(TPaletteHandle) {}

void TGraphic::ChangeTransparent(bool transparent) {
    // Listeners hear only of a real change of the flag.
    if (transparent_ != transparent) {
        transparent_ = transparent;
        NotifyChanged(this);
    }
}

void TGraphic::LoadFromPath(const std::string& path) {
    // The stream closes the file when it leaves scope, on an exception as well.
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TGraphic::SaveToPath(const std::string& path) {
    TFileStream file(path, fmCreate);
    SaveToStream(file);
}

void TGraphic::ReportProgress(TPersistent* sender, TProgressStage stage, int percent, bool redraw, const TRect& rect,
                              const std::string& message) {
    if (OnProgress) OnProgress(sender, stage, percent, redraw, rect, message);
}

// ---- registries ----

namespace {

struct FileFormat {
    std::string extension;
    std::string description;
    const TGraphicClass* cls;
};
struct ClipboardFormat {
    uint16_t format;
    const TGraphicClass* cls;
};

struct Registry {
    std::mutex mutex;
    std::vector<FileFormat> files;
    std::vector<ClipboardFormat> clips;
    std::vector<std::string> clipNames;
};

Registry& TheRegistry() {
    // A function-local static is built on first use, which is safe across threads and independent
    // of static initialisation order; its mutex guards all three lists.
    static Registry r;
    return r;
}

// The name at index i of clipNames has the number 0xC000 + i.
constexpr uint16_t kFirstClipboardFormat = 0xC000;

}  // namespace

void RegisterFileFormat(const std::string& extension, const std::string& description, const TGraphicClass* cls) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    // Entries are appended, so a duplicate extension is kept; lookups scan from the back, so the
    // latest wins and unregistering it exposes the earlier one again.
    r.files.push_back({extension, description, cls});
}

void UnregisterGraphicClass(const TGraphicClass* cls) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    // Clipboard names are kept, so numbers already handed out stay valid.
    std::erase_if(r.files, [cls](const FileFormat& f) { return f.cls == cls; });
    std::erase_if(r.clips, [cls](const ClipboardFormat& c) { return c.cls == cls; });
}

const TGraphicClass* GraphicClassForExtension(const std::string& extension) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    for (auto it = r.files.rbegin(); it != r.files.rend(); ++it)
        if (SameText(it->extension, extension)) return it->cls;
    return nullptr;
}

std::string GraphicDescriptionForExtension(const std::string& extension) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    for (auto it = r.files.rbegin(); it != r.files.rend(); ++it)
        if (SameText(it->extension, extension)) return it->description;
    return {};
}

uint16_t RegisterClipboardFormat(const std::string& name) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    for (size_t i = 0; i < r.clipNames.size(); ++i)
        if (SameText(r.clipNames[i], name)) return static_cast<uint16_t>(kFirstClipboardFormat + i);
    r.clipNames.push_back(name);
    return static_cast<uint16_t>(kFirstClipboardFormat + r.clipNames.size() - 1);
}

void RegisterClipboardFormatClass(uint16_t format, const TGraphicClass* cls) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.clips.push_back({format, cls});
}

const TGraphicClass* GraphicClassForClipboardFormat(uint16_t format) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    for (auto it = r.clips.rbegin(); it != r.clips.rend(); ++it)
        if (it->format == format) return it->cls;
    return nullptr;
}

// ---- TPicture ----

TPicture::~TPicture() {
    // The graphic's OnChange captures this picture, so it is cleared before the graphic can
    // outlive or notify a picture being destroyed.
    if (graphic_) graphic_->OnChange = nullptr;
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    // The old graphic is detached before it is released; Changed runs even when the new graphic is
    // null.
    if (graphic_) graphic_->OnChange = nullptr;
    graphic_ = std::move(graphic);
    if (graphic_) graphic_->OnChange = [this](TGraphic&) { Changed(); };
    Changed();
}

void TPicture::LoadFromPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    std::string ext;
    // Only a dot after the last slash counts: "a.d/img" gives "", "x.PNG" gives "PNG".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = path.substr(dot + 1);
    const TGraphicClass* cls = GraphicClassForExtension(ext);
    if (!cls) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
    std::unique_ptr<TGraphic> graphic = cls->Create();
    // The graphic is loaded before it is installed, so a load that throws leaves the current
    // graphic in place and frees the new one.
    graphic->LoadFromPath(path);
    SetGraphic(std::move(graphic));
}

void TPicture::Changed() {
    if (OnChange) OnChange(*this);
}

}  // namespace tbx
