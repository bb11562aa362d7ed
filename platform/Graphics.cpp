#include "platform/Graphics.h"

#include <algorithm>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace tbx {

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

// ---- TGraphic ----

void TGraphic::NotifyChanged(TPersistent*) {
    Modified = true;
    if (OnChange) OnChange(*this);
}

void TGraphic::ReadStoredData(TStream& stream) { LoadFromStream(stream); }
void TGraphic::WriteStoredData(TStream& stream) { SaveToStream(stream); }
void TGraphic::SetPictureHeight(int) { RaiseAbstractError(); }
void TGraphic::SetPictureWidth(int) { RaiseAbstractError(); }
void TGraphic::ReplacePalette(TPaletteHandle) {}

void TGraphic::ChangeTransparent(bool transparent) {
    if (transparent_ != transparent) {
        transparent_ = transparent;
        NotifyChanged(this);
    }
}

void TGraphic::LoadFromPath(const std::string& path) {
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
    static Registry r;
    return r;
}

constexpr uint16_t kFirstClipboardFormat = 0xC000;

}  // namespace

void RegisterFileFormat(const std::string& extension, const std::string& description, const TGraphicClass* cls) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.files.push_back({extension, description, cls});
}

void UnregisterGraphicClass(const TGraphicClass* cls) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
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
    if (graphic_) graphic_->OnChange = nullptr;
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    if (graphic_) graphic_->OnChange = nullptr;
    graphic_ = std::move(graphic);
    if (graphic_) graphic_->OnChange = [this](TGraphic&) { Changed(); };
    Changed();
}

void TPicture::LoadFromPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    std::string ext;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = path.substr(dot + 1);
    const TGraphicClass* cls = GraphicClassForExtension(ext);
    if (!cls) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
    std::unique_ptr<TGraphic> graphic = cls->Create();
    graphic->LoadFromPath(path);
    SetGraphic(std::move(graphic));
}

void TPicture::Changed() {
    if (OnChange) OnChange(*this);
}

}  // namespace tbx
