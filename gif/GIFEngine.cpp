/*
 * Defines the unit-wide defaults, starts and stops the engine, and keeps the table of hooks into
 * the layers above the model. Layers add their entries through InstallGIFEngineHooks while
 * gEngineStarted is false. GifEngineStartup registers the picture class and clipboard format and
 * then sets that flag, and GifEngineShutdown clears it after destroying the extension registries.
 */
#include "gif/GIFEngine.h"

#include <string>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "platform/Exceptions.h"

namespace tbx {

uint16_t DefaultPaintOptions = 0x068F;
uint8_t DefaultReductionMethod = 6;
uint32_t DefaultReductionBitDepth = 8;
uint8_t DefaultDitherKind = 0;
uint8_t DefaultEncoderKind = 0;
uint8_t DefaultPainterPriority = 3;
int32_t DefaultSpeedPercent = 100;
bool PaletteDisplay = false;
bool AutoDitherActive = false;
bool BuildBitmapsWhileLoading = false;
uint16_t GifClipboardFormat = 0;

namespace {

TGIFEngineHooks gHooks;
bool gEngineStarted = false;

}  // namespace

void GifEngineStartup(int displayBitsPerPixel) {
    RegisterFileFormat("GIF", "GIF Image", &TGIFImage::GraphicClass);
    GifClipboardFormat = RegisterClipboardFormat("GIF Image");
    RegisterClipboardFormatClass(GifClipboardFormat, &TGIFImage::GraphicClass);
    // Only 1 to 8 bits per pixel counts as a palette display; 0 or a negative value does not.
    PaletteDisplay = displayBitsPerPixel > 0 && displayBitsPerPixel <= 8;
    AutoDitherActive = PaletteDisplay;
    gEngineStarted = true;
}

void GifEngineShutdown() {
    DestroyExtensionRegistries();
    UnregisterGraphicClass(&TGIFImage::GraphicClass);
    gEngineStarted = false;
}

const TGIFEngineHooks& GIFEngineHooks() { return gHooks; }

void InstallGIFEngineHooks(const TGIFEngineHooks& entries) {
    if (gEngineStarted) throw Exception("The GIF engine's layers are installed before it starts");
    // An entry a layer leaves null keeps whatever an earlier layer installed.
    auto take = [](auto& slot, auto entry) {
        if (entry) slot = entry;
    };
    take(gHooks.SaveImage, entries.SaveImage);
    take(gHooks.SaveHeader, entries.SaveHeader);
    take(gHooks.SaveSubImage, entries.SaveSubImage);
    take(gHooks.DrawOn, entries.DrawOn);
    take(gHooks.CopyFrom, entries.CopyFrom);
    take(gHooks.CopyTo, entries.CopyTo);
}

// Copies the current table before replacing it, and does not check gEngineStarted.
TGIFEngineHooksOverride::TGIFEngineHooksOverride(const TGIFEngineHooks& replacement) : saved_(gHooks) {
    gHooks = replacement;
}

TGIFEngineHooksOverride::~TGIFEngineHooksOverride() { gHooks = saved_; }

void RaiseGifError(const std::string& message) { throw GIFException(message); }

void RaiseMissingLayer(const char* layer) {
    throw EAbstractError(std::string("The GIF ") + layer + " layer is not installed");
}

}  // namespace tbx
