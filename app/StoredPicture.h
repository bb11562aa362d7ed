#pragma once
// The picture the viewing control holds when the window opens, kept as the bytes of a GIF file.

#include <cstdint>
#include <span>

namespace tbx {

// The program's own opening animation (see BuiltinPicture.h).
std::span<const uint8_t> StoredKepPicture();

}  // namespace tbx
