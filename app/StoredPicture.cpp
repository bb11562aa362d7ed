/*
 * Returns the built-in opening picture's bytes as one read-only span.
 */
#include "app/StoredPicture.h"

#include "app/BuiltinPicture.h"

namespace tbx {

std::span<const uint8_t> StoredKepPicture() { return {BuiltinPictureData(), BuiltinPictureSize()}; }

}  // namespace tbx
