#pragma once
// What an animation shows over time, small enough to keep for every file and to compare many
// pairs: for each frame a pass shows, when it comes in the pass and two 64-bit perceptual hashes
// of the composed screen (over a fixed grey where nothing is drawn): its shapes (a DCT hash of
// the screen reduced to 32 x 32 grey) and its colours (coarse chroma of 4 x 4 areas). Two
// files of the same animation resized, recoloured, re-encoded, cropped a little or re-timed
// have close signatures; the exact fingerprint (GIFFingerprint) is the one for the same pictures.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

namespace tbx {

struct TSignatureFrame {
    // When the frame comes, in milliseconds from the pass's start, as the painter waits.
    int64_t StartMs = 0;
    uint64_t Shape = 0;
    uint64_t Colour = 0;
    bool operator==(const TSignatureFrame&) const = default;
};

struct TAnimationSignature {
    // The logical screen.
    int Width = 0;
    int Height = 0;
    // One pass, in milliseconds.
    int64_t PassMs = 0;
    // The frames with pixels, in pass order; none for a picture that shows nothing.
    std::vector<TSignatureFrame> Frames;

    bool Still() const { return Frames.size() == 1; }
    // Width over height; 0 without a screen.
    double Aspect() const { return Width > 0 && Height > 0 ? double(Width) / double(Height) : 0; }
    bool operator==(const TAnimationSignature&) const = default;
};

// The signature of a fully loaded picture; composing it builds (and drops) the frames' bitmaps.
// Fails as drawing the picture fails (a logical screen above the pixel bound, for example).
TAnimationSignature PictureSignature(TGIFImage& image);

// Loads the file and signs it; nothing when it does not load or cannot be composed.
std::optional<TAnimationSignature> FileSignature(const std::string& path);

// Differing bits of two frames' hashes (shape and colour): 0 to 128.
int FrameDistance(const TSignatureFrame& a, const TSignatureFrame& b);

// What SignatureDistance gives two signatures that can never be alike: a still and an
// animation, or a picture that shows nothing.
inline constexpr double kUnlike = std::numeric_limits<double>::infinity();

// How far apart two signatures are, following time: the frames on show at the same moments of
// both passes (every 50 ms; the longer scaled onto the shorter when the two differ by less than a
// tenth or by at most a delay unit a frame, else over the longer pass with the shorter looping),
// the mean of the moments' frame distances. Two stills: their frames'
// distance. Symmetric; 0 for equal signatures.
double SignatureDistance(const TAnimationSignature& a, const TAnimationSignature& b);

// Moments compared a pass at most; a longer pass is sampled more sparsely.
inline constexpr int kMaxSignatureMoments = 4096;
inline constexpr int kSignatureStepMs = 50;

// The distance at or below which two files are taken for the same animation (see docs/engine.md).
inline constexpr double kDefaultSimilarThreshold = 8;

// The signature as bytes, to keep (little-endian, fixed layout), and back; nothing for bytes
// that are not one.
std::string SignatureBytes(const TAnimationSignature& signature);
std::optional<TAnimationSignature> SignatureFromBytes(const void* data, size_t size);

}  // namespace tbx
