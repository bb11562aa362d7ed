#pragma once
// Switches of the LZW decoder for tests.

namespace tbx::gifdecoder {

// Decode every frame one index at a time through the prefix chain, never copying whole
// strings; tests compare the two paths.
extern bool ForceReferencePath;

}  // namespace tbx::gifdecoder
