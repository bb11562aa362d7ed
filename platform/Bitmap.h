#pragma once
// The platform's bitmap. So far only a named object that frames and pictures can own; it holds
// no pixels and has no pixel format yet.

#include "platform/Graphics.h"

namespace tbx {

class TBitmap : public TPersistent {
public:
    const char* ClassName() const override { return "TBitmap"; }
};

}  // namespace tbx
