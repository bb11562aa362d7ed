#include "app/BuiltinPicture.h"

namespace tbx {

namespace {

// The bytes of resources/builtin.gif, written out as a list at build time.
const unsigned char kBuiltinPicture[] = {
#include "BuiltinPictureBytes.inc"
};

}  // namespace

const unsigned char* BuiltinPictureData() { return kBuiltinPicture; }
size_t BuiltinPictureSize() { return sizeof kBuiltinPicture; }

}  // namespace tbx
