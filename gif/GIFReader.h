#pragma once
// The lenient GIF reader: the header, the block loop, frames with their extension runs, and the
// trailer. The model's reading operations (LoadFromStream of the picture, the header, the frame
// list, a frame and an extension list; the picture's LoadFromPath) are these functions. A load
// checks what each piece would cost before it makes it (gif/GIFLimits.h) and fails with
// GIFException; a failed load puts the stream back where the GIF began and lets its frames go.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFFramePixels.h"
#include "gif/GIFLimits.h"
#include "platform/Streams.h"

namespace tbx {

class TGIFExtensionList;
class TGIFHeader;
class TGIFImage;
class TGIFImageList;
class TGIFSubImage;
class TGIFTrailer;

// What a load does with each frame's image data: decode it into PixelData (frames on demand
// past the frame cache's budget, below), or only walk it as the decoder reads it (the
// frame-counting load, gif/GIFCounter.h), leaving the frame without pixels.
enum class TImageDataMode { Decode, Walk };

// A frame a decoding load walked: where its image data lie in the load's stream, and its shape.
struct TGIFLoadedFrame {
    TGIFSubImage* Frame = nullptr;
    int64_t Start = 0;
    int64_t End = 0;
    lzw::TFrameShape Shape;
};

// What one running load carries; the picture points to it while the load runs.
//
// A decoding load decodes frames while their indices fit the frame cache's budget (a picture
// that fits is held as before, every frame with a buffer of its own); past it the frames are
// walked, and at the end their pixels go on demand, decoded from the file's bytes into a frame
// cache that holds what the decoded frames left of the budget.
struct TGIFLoadContext {
    TImageDataMode ImageData = TImageDataMode::Decode;
    TGIFLoadCounts Counts;
    // Where a load from a file gets the file's bytes kept from the first frame it walks on (the
    // stream's position 0 being the file's first byte); a load from another stream copies them.
    std::function<std::shared_ptr<const TGIFFileBytes>()> KeepBytes;
    std::shared_ptr<const TGIFFileBytes> Bytes;
    // The budget of the frame cache, the indices decoded so far, whether a frame was walked.
    size_t Budget = 0;
    size_t DecodedBytes = 0;
    bool Walked = false;
    // Only the frames up to the first with pixels are decoded; the rest are walked and go on
    // demand, whatever the budget (a cell's first frame: the picture whole, one frame decoded).
    bool FirstShownOnly = false;
    std::vector<TGIFLoadedFrame> Loaded;
    // The block loop ends after the first frame with image data (LoadFirstFrameFromPath).
    bool FirstFrameOnly = false;
};

// Zero bytes where a block may start are skipped; a run of more than this many ends the block
// loop with the warning "Too many stray bytes: more than 1048576 that begin no block", as a byte
// of unknown block type ends it. No GIF writer pads with a megabyte; a file preallocated and never
// finished does.
inline constexpr int64_t kMaxStrayBytes = int64_t(1) << 20;

// Replaces the picture's content with the GIF read from stream, or fails.
void LoadGIF(TGIFImage& image, TStream& stream, TImageDataMode mode);
// The same from a file whose bytes the picture keeps for its frames on demand (keepBytes keeps
// them from the file's start on, as TBufferedFileReader::Keep).
void LoadGIF(TGIFImage& image, TStream& stream, TImageDataMode mode,
             std::function<std::shared_ptr<const TGIFFileBytes>()> keepBytes);
// Opens the file for reading (writes denied), checks it (CheckFileBeforeReading) and loads it,
// reading the file as the reader goes through one buffer (gif/GIFFileReader.h); once frames go
// on demand the bytes are kept from the file's start on, and the picture holds them.
void LoadGIFFromPath(TGIFImage& image, const std::string& path);
// The picture's first frame as a full load of the file shows it, read alone: the header and the
// blocks up to and including the first frame with image data, read and decoded as a full load
// reads them, then the reading stops (no trailer). For showing a long file's first frame at once
// while its full load runs; the frame count, the screen and the warnings are those of the part
// read, not of the file.
void LoadFirstFrameFromPath(TGIFImage& image, const std::string& path);
// The same picture as the full load, with only the frames up to the first with pixels decoded:
// the later frames are walked (read, checked and warned about as the full load does) and decoded
// on demand. The picture's frames, screen and facts are those of the full load.
void LoadFirstShownFromPath(TGIFImage& image, const std::string& path);
// What a load from a file checks before it reads the file, on the file's first bytes alone: the
// signature, as the header's reading would fail on it, then the size ("File too large: N
// bytes"). Returns the size and leaves the file at its start. A file that fails them fails as a
// load of it fails: the picture is cleared, with a load's progress notifications.
int64_t CheckFileBeforeReading(TGIFImage& image, TStream& file);

// The pieces.
void ReadGIFHeader(TGIFHeader& header, TStream& stream);
void ReadFrames(TGIFImageList& frames, TStream& stream, TGIFImage* parent);
void ReadFrame(TGIFSubImage& frame, TStream& stream);
void ReadExtensionRun(TGIFExtensionList& extensions, TStream& stream, TGIFSubImage* parent);
void ReadTrailer(TGIFTrailer& trailer, TStream& stream);

}  // namespace tbx
