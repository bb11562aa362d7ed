#include "gif/GIFFileReader.h"

#include <sys/mman.h>
#include <unistd.h>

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
    if (kept_) {
        FillTo(view_.pos + kChunk);
        return;
    }
    if (filePos_ != view_.pos) file_.SetPosition(view_.pos);
    const int64_t want = std::min(kChunk, size_ - view_.pos);
    const int64_t got = file_.Read(buf_, want);
    view_.origin = view_.pos;
    view_.size = got;
    filePos_ = view_.pos + got;
    // A file that shrank since it was opened ends where its bytes end.
    if (got < want) size_ = view_.pos + got;
}

namespace {

// Makes the pages of [p, p + n) before the file is read into them, in one call rather than a
// fault a page (faults cost microseconds each on virtual machines). Pages it cannot make are
// faulted in as usual.
void Prefault(uint8_t* p, int64_t n) {
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(n)) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace

std::shared_ptr<const TGIFFileBytes> TBufferedFileReader::Keep() {
    if (kept_) return kept_;
    kept_ = std::make_shared<TGIFFileBytes>();
    kept_->Data.reset(new uint8_t[static_cast<size_t>(std::max<int64_t>(size_, 1))]);
    buf_ = kept_->Data.get();
    view_.data = buf_;
    view_.origin = 0;
    view_.size = 0;
    filePos_ = -1;
    FillTo(view_.pos);
    return kept_;
}

void TBufferedFileReader::FillTo(int64_t end) {
    end = std::min(end, size_);
    if (filePos_ != view_.size) file_.SetPosition(view_.size);
    while (view_.size < end) {
        const int64_t want = std::min(kChunk, size_ - view_.size);
        Prefault(buf_ + view_.size, want);
        const int64_t got = std::max<int64_t>(file_.Read(buf_ + view_.size, want), 0);
        view_.size += got;
        kept_->Size = static_cast<size_t>(view_.size);
        // A file that shrank since it was opened ends where its bytes end.
        if (got < want) {
            size_ = view_.size;
            break;
        }
    }
    filePos_ = view_.size;
}

}  // namespace tbx
