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
        view_.data = buf_;
        return;
    }
    if (!tlBuffer) tlBuffer = std::make_unique<std::vector<uint8_t>>(kChunk);
    buf_ = tlBuffer->data();
    view_.data = buf_;
    leased_ = true;
    tlBufferInUse = true;
}

TBufferedFileReader::~TBufferedFileReader() {
    if (leased_) tlBufferInUse = false;
}

int64_t TBufferedFileReader::Read(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    // The reader's reads are small and almost always within the buffer.
    if (count > 0 && view_.pos >= view_.origin && view_.pos + count <= view_.origin + view_.size) [[likely]] {
        std::memcpy(out, buf_ + (view_.pos - view_.origin), static_cast<size_t>(count));
        view_.pos += count;
        return count;
    }
    int64_t done = 0;
    while (done < count && view_.pos < size_) {
        if (view_.pos < view_.origin || view_.pos >= view_.origin + view_.size) Fill();
        if (view_.pos >= size_) break;
        const int64_t n = std::min(count - done, view_.origin + view_.size - view_.pos);
        std::memcpy(out + done, buf_ + (view_.pos - view_.origin), static_cast<size_t>(n));
        done += n;
        view_.pos += n;
    }
    return done;
}

int64_t TBufferedFileReader::Write(const void*, int64_t) { throw EWriteError("Stream write error"); }

int64_t TBufferedFileReader::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? view_.pos : size_;
    view_.pos = std::max<int64_t>(0, base + offset);
    return view_.pos;
}

void TBufferedFileReader::Fill() {
    if (filePos_ != view_.pos) file_.SetPosition(view_.pos);
    const int64_t want = std::min(kChunk, size_ - view_.pos);
    const int64_t got = file_.Read(buf_, want);
    view_.origin = view_.pos;
    view_.size = got;
    filePos_ = view_.pos + got;
    // A file that shrank since it was opened ends where its bytes end.
    if (got < want) size_ = view_.pos + got;
}

TKeptFileReader::TKeptFileReader(TStream& file, int64_t size)
    : file_(file), size_(size), bytes_(std::make_shared<TGIFFileBytes>()) {
    bytes_->Data.reset(new uint8_t[static_cast<size_t>(std::max<int64_t>(size, 1))]);
    view_.data = bytes_->Data.get();
    file_.SetPosition(0);
}

void TKeptFileReader::FillTo(int64_t end) {
    end = std::min(end, size_);
    while (view_.size < end) {
        const int64_t want = std::min(TBufferedFileReader::kChunk, size_ - view_.size);
        const int64_t got = file_.Read(bytes_->Data.get() + view_.size, want);
        view_.size += std::max<int64_t>(got, 0);
        bytes_->Size = static_cast<size_t>(view_.size);
        // A file that shrank since it was opened ends where its bytes end.
        if (got < want) {
            size_ = view_.size;
            break;
        }
    }
}

int64_t TKeptFileReader::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (view_.pos + count > view_.size) FillTo(view_.pos + std::max(count, TBufferedFileReader::kChunk));
    const int64_t n = std::clamp<int64_t>(view_.size - view_.pos, 0, count);
    if (n > 0) std::memcpy(buffer, bytes_->Data.get() + view_.pos, static_cast<size_t>(n));
    view_.pos += n;
    return n;
}

int64_t TKeptFileReader::Write(const void*, int64_t) { throw EWriteError("Stream write error"); }

int64_t TKeptFileReader::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? view_.pos : size_;
    view_.pos = std::max<int64_t>(0, base + offset);
    return view_.pos;
}

}  // namespace tbx
