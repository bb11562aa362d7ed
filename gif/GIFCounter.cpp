// The frame-counting load's driver: the reader's own load with each frame's image data walked
// instead of decoded (WalkImageData, gif/LZWWalker.cpp), and a file read through a fixed buffer
// (gif/GIFFileReader.h).

#include "gif/GIFCounter.h"

#include "gif/GIFFileReader.h"
#include "gif/GIFImage.h"
#include "gif/GIFReader.h"

namespace tbx {

void LoadFramesOnlyFromStream(TGIFImage& image, TStream& stream) { LoadGIF(image, stream, TImageDataMode::Walk); }

int64_t LoadFramesOnlyFromPath(TGIFImage& image, const std::string& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    const int64_t size = file.Size();
    // The checks read their bytes through the buffer, whose first fill then serves the load.
    TBufferedFileReader reader(file, size);
    CheckFileBeforeReading(image, reader);
    LoadGIF(image, reader, TImageDataMode::Walk);
    return size;
}

}  // namespace tbx
