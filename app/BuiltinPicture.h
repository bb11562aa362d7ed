#pragma once
// The program's own opening animation: the bytes of a GIF file compiled into the program
// (132 x 114 pixels, seven frames, looping forever). tools/makebuiltin draws it.

#include <cstddef>

namespace tbx {

const unsigned char* BuiltinPictureData();
size_t BuiltinPictureSize();

}  // namespace tbx
