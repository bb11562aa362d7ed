/*
 * TStream derives size queries, exact reads and writes, and copying from the Read, Write and Seek
 * that each stream supplies. The memory and bytes streams share two helpers that clamp reads to
 * the bytes held and clamp seeks at zero, but not at the end. TMemoryStream owns a realloc'd block
 * with separate size and capacity, and zero-fills any gap a write past the end leaves. TFileStream
 * wraps a POSIX descriptor: it opens without blocking, accepts only regular files, and loops its
 * reads and writes over partial transfers.
 */
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Exceptions.h"

namespace tbx {

// ---- TStream ----

int64_t TStream::Size() {
    // Measures by seeking to the end and back, so the position survives: at 10 in a 100-byte
    // stream it returns 100 and leaves the position at 10.
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // Count 0 rewinds the source and copies all of it; any other count copies from the source's
    // current position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer holds at most 64 KiB: copying 200000 bytes takes three chunks of 65536 and a last
    // one of 3392.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

// ---- block helpers shared by the memory streams ----

namespace {

// Copies min(count, size - pos) bytes and advances pos, returning 0 at or past the end; with size
// 10, pos 8 and count 5, two bytes arrive and pos becomes 10.
int64_t ReadBlock(const uint8_t* data, int64_t size, int64_t& pos, void* buffer, int64_t count) {
    if (count <= 0 || pos >= size) return 0;
    const int64_t n = std::min(count, size - pos);
    // Readers take many single bytes.
    if (n == 1)
        *static_cast<uint8_t*>(buffer) = data[pos];
    else
        std::memcpy(buffer, data + pos, static_cast<size_t>(n));
    pos += n;
    return n;
}

int64_t SeekBlock(int64_t size, int64_t& pos, int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = pos;
    if (origin == TSeekOrigin::soEnd) base = size;
    // Clamped at 0 but not at size, so a position past the end is kept; from pos 5, Seek(-8,
    // soCurrent) gives 0.
    pos = std::max<int64_t>(0, base + offset);
    return pos;
}

}  // namespace

// ---- TMemoryStream ----

TMemoryStream::~TMemoryStream() { std::free(data_); }

void TMemoryStream::Reserve(int64_t capacity) {
    // Only grows; on failure the old block and capacity stay as they were.
    if (capacity <= capacity_) return;
    void* p = std::realloc(data_, static_cast<size_t>(capacity));
    if (!p) throw EOutOfMemory("Out of memory while expanding memory stream");
    data_ = static_cast<uint8_t*>(p);
    capacity_ = capacity;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) { return ReadBlock(data_, size_, pos_, buffer, count); }

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = pos_ + count;
    // Grows by half plus 4096 unless more is needed: with capacity 10000 and a write ending at
    // 10500 the block becomes 19096 bytes.
    if (end > capacity_) Reserve(std::max(end, capacity_ + capacity_ / 2 + 4096));
    // After a Seek past the end, the gap from the old size to the position is zeroed so reads see
    // zeros there, not stale memory.
    if (pos_ > size_) std::memset(data_ + size_, 0, static_cast<size_t>(pos_ - size_));
    std::memcpy(data_ + pos_, buffer, static_cast<size_t>(count));
    pos_ = end;
    size_ = std::max(size_, end);
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) { return SeekBlock(size_, pos_, offset, origin); }

void TMemoryStream::SetSize(int64_t newSize) {
    // Negative sizes become 0; the block never shrinks, new bytes are zeroed, and a position
    // beyond the new size is pulled back to it.
    newSize = std::max<int64_t>(0, newSize);
    Reserve(newSize);
    if (newSize > size_) std::memset(data_ + size_, 0, static_cast<size_t>(newSize - size_));
    size_ = newSize;
    pos_ = std::min(pos_, size_);
}

void TMemoryStream::Clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t n = source.Size();
    Clear();
    Reserve(n);
    source.ReadBuffer(data_, n);
    size_ = n;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    Clear();
    // One block of exactly the file's size; a file that grows meanwhile is read to its new end.
    int64_t expected = file.Size();
    // At least one byte: an empty file then ends the loop on its first read instead of first
    // growing the block by 64 KiB.
    Reserve(std::max<int64_t>(expected, 1));
    for (;;) {
        // A full block grows by half, at least 64 KiB, and is read into again; a file that keeps
        // its measured size fills the block, so this growth and a read returning 0 end the loop.
        if (size_ == capacity_) Reserve(capacity_ + std::max<int64_t>(capacity_ / 2, 65536));
        const int64_t got = file.Read(data_ + size_, capacity_ - size_);
        if (got <= 0) break;
        size_ += got;
    }
}

void TMemoryStream::SaveToStream(TStream& target) { target.WriteBuffer(data_, size_); }

void TMemoryStream::SaveToFile(const std::string& path) {
    TFileStream file(path, fmCreate);
    SaveToStream(file);
}

// ---- TBytesStream ----

int64_t TBytesStream::Read(void* buffer, int64_t count) { return ReadBlock(view_.data, view_.size, view_.pos, buffer, count); }

int64_t TBytesStream::Write(const void*, int64_t) { throw EWriteError("Stream write error"); }

int64_t TBytesStream::Seek(int64_t offset, TSeekOrigin origin) { return SeekBlock(view_.size, view_.pos, offset, origin); }

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& path, uint32_t mode) : path_(path) {
    // fmCreate sets the whole high byte, so any mode with that byte full creates and its low bits
    // are ignored; mode 0666 is narrowed by the umask.
    if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(errno));
    } else {
        int flags = O_RDONLY;
        if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
        if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
        // Without blocking: a named pipe would otherwise wait for a writer. A terminal named like a
        // picture must not become the program's controlling terminal.
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        int err = errno;
        std::string reason;
        if (fd_ >= 0) {
            struct stat st {};
            // Opening a directory read-only succeeds, so it is reported here as EISDIR.
            if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
                err = EISDIR;
                ::close(fd_);
                fd_ = -1;
            } else if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
                // Pipes, devices and sockets are no files to read pictures from.
                reason = "Not a regular file";
                ::close(fd_);
                fd_ = -1;
            } else if ((mode & fmShareDenyWrite) && ::flock(fd_, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
                // Another program holds the file locked for writing. (File systems without
                // locks are read without one.)
                err = errno;
                ::close(fd_);
                fd_ = -1;
            }
        }
        // reason is set only for non-regular files; other failures report the saved system error.
        // Once open, O_NONBLOCK is cleared so later reads block as usual.
        if (fd_ < 0)
            throw EFOpenError("Cannot open file \"" + path + "\". " + (reason.empty() ? SystemErrorText(err) : reason));
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Repeats read until count bytes arrive or the file ends, at most 1 GiB per call, retrying EINTR;
// less than count comes back only at end of file.
int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t total = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (total < count) {
        const ssize_t n = ::read(fd_, p + total, static_cast<size_t>(std::min<int64_t>(count - total, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EReadError("Stream read error: " + SystemErrorText(errno));
        }
        if (n == 0) break;
        total += n;
    }
    return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t total = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (total < count) {
        const ssize_t n = ::write(fd_, p + total, static_cast<size_t>(std::min<int64_t>(count - total, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Any other error ends the loop with the bytes written so far, which WriteBuffer turns
            // into EWriteError.
            break;
        }
        if (n == 0) break;
        total += n;
    }
    return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t r = ::lseek(fd_, offset, whence);
    if (r < 0) throw EStreamError("Stream seek error: " + SystemErrorText(errno));
    return r;
}

int64_t TFileStream::Size() {
    struct stat st {};
    // Asks fstat instead of seeking, so unlike the base Size it never touches the position.
    if (::fstat(fd_, &st) != 0) throw EStreamError("Stream size error: " + SystemErrorText(errno));
    return st.st_size;
}

void TFileStream::SetSize(int64_t newSize) {
    if (::ftruncate(fd_, newSize) != 0) throw EStreamError("Stream size error: " + SystemErrorText(errno));
}

}  // namespace tbx
