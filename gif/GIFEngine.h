#pragma once
// The engine as a whole: its unit-wide default values, its start and end, and the table of entry
// points through which the model's operations reach the layers above it.

#include <cstdint>

namespace tbx {

class TCanvas;
class TGIFHeader;
class TGIFImage;
class TGIFSubImage;
class TPersistent;
class TStream;
struct TRect;

// ---- unit-wide values: copied into every new picture, or set once at start ----

extern uint16_t DefaultPaintOptions;
extern uint8_t DefaultReductionMethod;
extern uint32_t DefaultReductionBitDepth;
extern uint8_t DefaultDitherKind;
extern uint8_t DefaultEncoderKind;
extern uint8_t DefaultPainterPriority;
extern int32_t DefaultSpeedPercent;
extern bool PaletteDisplay;
extern bool AutoDitherActive;
extern bool BuildBitmapsWhileLoading;
extern uint16_t GifClipboardFormat;

// Start of the engine: registers the picture class for "GIF" and the clipboard format, and
// records whether the display shows at most 8 bits per pixel (the window hands that in). From
// here on the entry point table is read-only.
void GifEngineStartup(int displayBitsPerPixel);
// End of the engine: destroys the extension registries and withdraws the picture class.
void GifEngineShutdown();

// ---- entry points of the layers above the model ----

// The model's operations that live in layers above it, so that the model builds and links without
// them: the writer (InstallGIFWriter) and the display layer (InstallGIFDisplay). Calls through the
// table go down only, from an operation of the model to the layer that implements it. An
// operation whose layer is not installed fails with EAbstractError naming that layer.
struct TGIFEngineHooks {
    // The writer: the model's saving operations.
    void (*SaveImage)(TGIFImage& image, TStream& stream) = nullptr;
    void (*SaveHeader)(TGIFHeader& header, TStream& stream) = nullptr;
    void (*SaveSubImage)(TGIFSubImage& frame, TStream& stream) = nullptr;
    // The display layer: the picture's drawing entry and its copies.
    void (*DrawOn)(TGIFImage& image, TCanvas& canvas, const TRect& rect) = nullptr;
    void (*CopyFrom)(TGIFImage& image, TPersistent* source) = nullptr;
    void (*CopyTo)(TGIFImage& image, TPersistent* target) = nullptr;
};

// The table as the layers installed it.
const TGIFEngineHooks& GIFEngineHooks();
// Adds a layer's entries (those it sets) to the table. Only at start-up: once GifEngineStartup
// has run (and until GifEngineShutdown), it fails with Exception, so nothing changes the table
// while pictures use it.
void InstallGIFEngineHooks(const TGIFEngineHooks& entries);

// For tests that need another table: replaces the whole table while it lives and puts the
// previous one back however the scope ends.
class TGIFEngineHooksOverride {
public:
    explicit TGIFEngineHooksOverride(const TGIFEngineHooks& replacement);
    ~TGIFEngineHooksOverride();
    TGIFEngineHooksOverride(const TGIFEngineHooksOverride&) = delete;
    TGIFEngineHooksOverride& operator=(const TGIFEngineHooksOverride&) = delete;

private:
    const TGIFEngineHooks saved_;
};

// Fails with EAbstractError: "The GIF <layer> layer is not installed".
[[noreturn]] void RaiseMissingLayer(const char* layer);
// The hook itself, or the failure above when it is empty.
template <typename F>
F RequireHook(F hook, const char* layer) {
    if (!hook) RaiseMissingLayer(layer);
    return hook;
}

}  // namespace tbx
