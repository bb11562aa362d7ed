#pragma once
// Bitmaps of the platform: pixel formats 1-bit (masks), 8-bit indexed with a palette, and 32-bit.

#include "platform/Graphics.h"

namespace tbx {

class TBitmap : public TPersistent {
public:
    const char* ClassName() const override { return "TBitmap"; }
};

}  // namespace tbx
