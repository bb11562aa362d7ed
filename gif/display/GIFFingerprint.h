#pragma once
// What a GIF file shows, as one strong hash: its logical screen, its frames, the passes the
// painter plays, and for every frame with pixels the canvas the painter composes after it and the
// delay it waits. Two files with the same fingerprint show the same pictures at the same pace,
// whatever their bytes (colour table order, code sizes, block layout, interlacing); two files
// that differ in one pixel or one delay do not share it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "gif/GIFImage.h"

namespace tbx {

struct TPictureFingerprint {
    std::array<uint8_t, 32> Hash {};
    // Strong: BLAKE2b-256, equal only for the same pictures. Quick: a 128-bit hash many times
    // faster, unequal for pictures that differ, equal ones to be confirmed by the strong hash.
    bool Strong = true;
    bool operator==(const TPictureFingerprint&) const = default;
    auto operator<=>(const TPictureFingerprint&) const = default;
};

struct TFingerprintOptions {
    // Compares the whole canvas after every frame instead of only the areas the frame and the
    // frame before it touch; the same fingerprint, slower (for checking that claim).
    bool WholeCanvas = false;
    bool Strong = true;
    // Composes on a canvas of the whole logical screen instead of one that covers what the frames
    // reach; the same fingerprint, at the cost of the screen (for checking that claim).
    bool WholeScreen = false;
};

// The fingerprint of a fully loaded picture; composing it builds the frames' bitmaps. Fails as
// drawing the picture fails (a logical screen above the pixel bound, for example).
TPictureFingerprint PictureFingerprint(TGIFImage& image, const TFingerprintOptions& options = {});

// Loads the file and fingerprints it; nothing when the file does not load or cannot be composed,
// since such a file can never be shown to be the same as another.
std::optional<TPictureFingerprint> FileFingerprint(const std::string& path, bool strong = true);

}  // namespace tbx
