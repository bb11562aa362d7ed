#include "gif/GIFFileReader.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

namespace tbx {

namespace {

thread_local std::unique_ptr<std::vector<uint8_t>> tlBuffer;
thread_local bool tlBufferInUse = false;

}  // namespace

TBufferedFileReader::TBufferedFileReader(TStream& file, int64_t size) : file_(file), size_(size) {
    if (tlBufferInUse) {
        own_.resize(kChunk);
        buf_ = own_.data();
        return;
    }
    if (!tlBuffer) tlBuffer = std::make_unique<std::vector<uint8_t>>(kChunk);
    buf_ = tlBuffer->data();
    leased_ = true;
    tlBufferInUse = true;
}

TBufferedFileReader::~TBufferedFileReader() {
    if (leased_) tlBufferInUse = false;
}

int64_t TBufferedFileReader::Read(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    // The reader's reads are small and almost always within the buffer.
    if (count > 0 && pos_ >= bufStart_ && pos_ + count <= bufStart_ + bufLen_) [[likely]] {
        std::memcpy(out, buf_ + (pos_ - bufStart_), static_cast<size_t>(count));
        pos_ += count;
        return count;
    }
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

int64_t TBufferedFileReader::Write(const void*, int64_t) { throw EWriteError("Stream write error"); }

int64_t TBufferedFileReader::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : size_;
    pos_ = std::max<int64_t>(0, base + offset);
    return pos_;
}

void TBufferedFileReader::Fill() {
    if (filePos_ != pos_) file_.SetPosition(pos_);
    const int64_t want = std::min(kChunk, size_ - pos_);
    const int64_t got = file_.Read(buf_, want);
    bufStart_ = pos_;
    bufLen_ = got;
    filePos_ = pos_ + got;
    // A file that shrank since it was opened ends where its bytes end.
    if (got < want) size_ = pos_ + got;
}

}  // namespace tbx
