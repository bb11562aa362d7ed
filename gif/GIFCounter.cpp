// The frame-counting load's driver: the reader's own load with each frame's image data walked
// instead of decoded (WalkImageData, gif/LZWWalker.cpp), and a file read through a fixed buffer
// instead of whole.

#include "gif/GIFCounter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tbx {

namespace {

// ---- reading a file through a fixed buffer ----

// A read-only stream over the first `size` bytes of a file, read in large pieces into one
// buffer that the thread keeps from file to file. Moving back is cheap within the buffer.
class TBufferedFileReader final : public TStream {
public:
    TBufferedFileReader(TStream& file, int64_t size) : file_(file), size_(size) {
        if (!tlBuffer) tlBuffer = std::make_unique<std::vector<uint8_t>>(kChunk);
        if (tlBufferInUse) {
            own_.resize(kChunk);
            buf_ = own_.data();
        } else {
            buf_ = tlBuffer->data();
            leased_ = true;
            tlBufferInUse = true;
        }
    }
    ~TBufferedFileReader() override {
        if (leased_) tlBufferInUse = false;
    }
    TBufferedFileReader(const TBufferedFileReader&) = delete;
    TBufferedFileReader& operator=(const TBufferedFileReader&) = delete;

    int64_t Read(void* buffer, int64_t count) override {
        auto* out = static_cast<uint8_t*>(buffer);
        int64_t done = 0;
        while (done < count && pos_ < size_) {
            if (pos_ < bufStart_ || pos_ >= bufStart_ + bufLen_) Fill();
            if (pos_ >= size_) break;
            const int64_t n = std::min(count - done, bufStart_ + bufLen_ - pos_);
            std::memcpy(out + done, buf_ + (pos_ - bufStart_), static_cast<size_t>(n));
            done += n;
            pos_ += n;
        }
        return done;
    }
    int64_t Write(const void*, int64_t) override { throw EWriteError("Stream write error"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : size_;
        pos_ = std::max<int64_t>(0, base + offset);
        return pos_;
    }
    int64_t Size() override { return size_; }

private:
    static constexpr size_t kChunk = 256 * 1024;
    void Fill() {
        if (filePos_ != pos_) file_.SetPosition(pos_);
        const int64_t want = std::min<int64_t>(static_cast<int64_t>(kChunk), size_ - pos_);
        const int64_t got = file_.Read(buf_, want);
        bufStart_ = pos_;
        bufLen_ = got;
        filePos_ = pos_ + got;
        // A file that shrank since it was opened ends where its bytes end.
        if (got < want) size_ = pos_ + got;
    }

    static thread_local std::unique_ptr<std::vector<uint8_t>> tlBuffer;
    static thread_local bool tlBufferInUse;

    TStream& file_;
    int64_t size_;
    int64_t pos_ = 0, bufStart_ = 0, bufLen_ = 0, filePos_ = 0;
    uint8_t* buf_ = nullptr;
    bool leased_ = false;
    std::vector<uint8_t> own_;
};

thread_local std::unique_ptr<std::vector<uint8_t>> TBufferedFileReader::tlBuffer;
thread_local bool TBufferedFileReader::tlBufferInUse = false;

}  // namespace

void LoadFramesOnlyFromStream(TGIFImage& image, TStream& stream) { LoadGIF(image, stream, true); }

void LoadFramesOnlyFromPath(TGIFImage& image, const std::string& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    // The checks read their bytes through the buffer, whose first fill then serves the load.
    TBufferedFileReader reader(file, file.Size());
    CheckFileBeforeReading(image, reader);
    LoadGIF(image, reader, true);
}

}  // namespace tbx
