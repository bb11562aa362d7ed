// The frame-counting load's driver: the reader's own load with each frame's image data walked
// instead of decoded (WalkImageData, gif/LZWWalker.cpp), and a file read through a fixed buffer
// (gif/GIFFileReader.h).

#include "gif/GIFCounter.h"

#include "gif/GIFFileReader.h"
#include "gif/GIFImage.h"
#include "gif/GIFReader.h"

namespace tbx {

void LoadFramesOnlyFromStream(TGIFImage& image, TStream& stream) { LoadGIF(image, stream, TImageDataMode::Walk); }

void LoadFramesOnlyFromPath(TGIFImage& image, const std::string& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    // The checks read their bytes through the buffer, whose first fill then serves the load.
    TBufferedFileReader reader(file, file.Size());
    CheckFileBeforeReading(image, reader);
    LoadGIF(image, reader, TImageDataMode::Walk);
}

}  // namespace tbx
