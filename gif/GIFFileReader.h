#pragma once
// Reading a file as the reader goes, in large pieces: the counting load through one buffer, so
// that it never holds the whole file; the full load into a block it keeps, the bytes as read,
// which frames on demand are decoded from.

#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFFramePixels.h"
#include "platform/Streams.h"

namespace tbx {

// A read-only stream over the first `size` bytes of file, read in pieces of 256 KiB into one
// buffer that the thread keeps from file to file (a second reader on the same thread at the same
// time gets a buffer of its own). Moving back is cheap within the buffer; further back, or
// forward past it, the file is read again from there. A file that turns out shorter than `size`
// ends where its bytes end.
class TBufferedFileReader final : public TStream {
public:
    TBufferedFileReader(TStream& file, int64_t size);
    ~TBufferedFileReader() override;
    TBufferedFileReader(const TBufferedFileReader&) = delete;
    TBufferedFileReader& operator=(const TBufferedFileReader&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    const uint8_t* Window(int64_t& available) override { return Peek(available); }

    // From now on the bytes are kept: read again from the file's start into one block of the
    // file's size (pages never read take no memory), which then grows as the reader goes. Its
    // Size is what was read so far. The full load keeps them once its frames go on demand.
    std::shared_ptr<const TGIFFileBytes> Keep();

    static constexpr int64_t kChunk = 256 * 1024;

private:
    void Fill();
    // Kept: reads on into the block until end bytes are held or the file ends.
    void FillTo(int64_t end);

    TStream& file_;
    int64_t size_;
    // The position and the buffered bytes are the stream's view: view_.pos, and the buffer
    // holds view_.size bytes from view_.origin on.
    int64_t filePos_ = 0;
    uint8_t* buf_ = nullptr;
    bool leased_ = false;
    std::vector<uint8_t> own_;
    std::shared_ptr<TGIFFileBytes> kept_;
};

}  // namespace tbx
