#pragma once
// The GIF writer: the model's saving operations (picture, header, frames) as GIF87a or GIF89a.

namespace tbx {

// Plugs the writer into the model's saving operations. Call once at start, before
// GifEngineStartup; until then saving fails as an abstract operation.
void InstallGIFWriter();

}  // namespace tbx
