#pragma once
// The picture the viewing control holds when the window opens, kept as the bytes of a GIF file.

#include <cstdint>
#include <span>

namespace tbx {

// Empty until the window has an opening animation of its own; the control then starts empty.
std::span<const uint8_t> StoredKepPicture();

}  // namespace tbx
