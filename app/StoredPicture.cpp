#include "app/StoredPicture.h"

namespace tbx {

std::span<const uint8_t> StoredKepPicture() { return {}; }

}  // namespace tbx
