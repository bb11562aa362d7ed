#pragma once
// The picture base: persistent objects, colours, rectangles, palettes, the graphic class that
// picture kinds derive from, the picture holder, and the registries of picture classes by file
// extension and by clipboard format.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tbx {

class TStream;
class TCanvas;

// Base of objects that can copy themselves into each other.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual const char* ClassName() const { return "TPersistent"; }
    // Copies this object into target; by default fails with the cannot-assign error.
    virtual void CopyTo(TPersistent* target);
    // Copies source into this object; by default asks the source to copy itself here.
    virtual void CopyFrom(TPersistent* source);
};

// "Cannot assign a SOURCE to a TARGET" (EConvertError).
[[noreturn]] void RaiseCannotAssign(const TPersistent* source, const TPersistent* dest);

// 0x00BBGGRR: red in bits 0 to 7, green 8 to 15, blue 16 to 23. A value with the top byte 0xFF
// names a system colour by its index in the low byte.
using TColor = int32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor RGBColor(int r, int g, int b) { return r | (g << 8) | (b << 16); }
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;
// A system colour resolved through the system colour table; other values lose their top byte.
TColor ColorToRGB(TColor color);

// a * b / c with a 64-bit product, rounded to the nearest integer (halves away from zero);
// -1 when c is 0 or the result does not fit 32 bits.
int MulDiv(int a, int b, int c);

struct TPoint {
    int X = 0, Y = 0;
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect&) const = default;
};

// A palette: entries of red, green, blue and flags.
struct TPaletteEntry {
    uint8_t Red = 0, Green = 0, Blue = 0, Flags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};
struct TPalette {
    std::vector<TPaletteEntry> Entries;
};
using TPaletteHandle = std::unique_ptr<TPalette>;

enum class TProgressStage { psStarting = 0, psRunning = 1, psEnding = 2 };

using TProgressEvent = std::function<void(TPersistent* sender, TProgressStage stage, int percent, bool redraw,
                                          const TRect& rect, const std::string& message)>;

// Base of every kind of picture.
class TGraphic : public TPersistent {
public:
    const char* ClassName() const override { return "TGraphic"; }

    // Marks the picture modified and tells its holder.
    virtual void NotifyChanged(TPersistent* sender);
    virtual void DrawOn(TCanvas& canvas, const TRect& rect) = 0;
    virtual bool SameAs(const TGraphic* other) const { return other == this; }
    virtual bool IsEmpty() const = 0;
    virtual int PictureHeight() const = 0;
    virtual int PictureWidth() const = 0;
    virtual const TPalette* QueryPalette() { return nullptr; }
    virtual bool IsTransparent() const { return transparent_; }
    // Whether DrawOn sets every pixel of its rectangle as things stand, so that what lies under
    // it need not be painted first.
    virtual bool PaintsEveryPixel() const { return false; }
    virtual void ReadStoredData(TStream& stream);
    virtual void WriteStoredData(TStream& stream);
    virtual void SetPictureHeight(int height);
    virtual void SetPictureWidth(int width);
    virtual void ReplacePalette(TPaletteHandle palette);
    virtual void ChangeTransparent(bool transparent);
    virtual void LoadFromPath(const std::string& path);
    virtual void SaveToPath(const std::string& path);
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;

    // Forwards a progress notification to whoever listens.
    void ReportProgress(TPersistent* sender, TProgressStage stage, int percent, bool redraw, const TRect& rect,
                        const std::string& message);

    bool Modified = false;
    bool PaletteChanged = false;
    std::function<void(TGraphic&)> OnChange;  // the holder's listener
    TProgressEvent OnProgress;

protected:
    bool transparent_ = false;
};

// Descriptor of a picture class: what the registries store.
struct TGraphicClass {
    const char* Name;
    std::unique_ptr<TGraphic> (*Create)();
};

// Registers cls for files with the extension (without the full stop; compared without regard
// to case). A later registration of the same extension wins.
void RegisterFileFormat(const std::string& extension, const std::string& description, const TGraphicClass* cls);
// Withdraws every registration of cls, by extension and by clipboard format.
void UnregisterGraphicClass(const TGraphicClass* cls);
const TGraphicClass* GraphicClassForExtension(const std::string& extension);
std::string GraphicDescriptionForExtension(const std::string& extension);

// Clipboard formats: registering a name gives its number (the same name, the same number).
uint16_t RegisterClipboardFormat(const std::string& name);
void RegisterClipboardFormatClass(uint16_t format, const TGraphicClass* cls);
const TGraphicClass* GraphicClassForClipboardFormat(uint16_t format);

// Holds one picture of any registered kind and passes its changes on.
class TPicture : public TPersistent {
public:
    TPicture() = default;
    ~TPicture() override;
    const char* ClassName() const override { return "TPicture"; }

    TGraphic* Graphic() const { return graphic_.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    // Loads a file with the class registered for its extension.
    void LoadFromPath(const std::string& path);
    int Width() const { return graphic_ ? graphic_->PictureWidth() : 0; }
    int Height() const { return graphic_ ? graphic_->PictureHeight() : 0; }

    std::function<void(TPicture&)> OnChange;

private:
    void Changed();
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace tbx
