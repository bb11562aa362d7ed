#pragma once
// Byte streams: a position over a sequence of bytes. Seeking past the end is allowed; reads there
// deliver nothing and a write there extends the stream.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace tbx {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many arrived (0 at or past the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes count bytes; returns how many were written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position and returns the new one.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize);
    // The bytes from the position on that the stream already holds in memory, without moving:
    // their start, and how many in available (0, and none, where it holds none or the stream is
    // read through Read alone). Readers of small pieces look at them there and Seek past them.
    virtual const uint8_t* Window(int64_t& available) {
        available = 0;
        return nullptr;
    }

    // As Window, and as Seek by count from soCurrent, without a call where the stream keeps its
    // bytes in view (see view_): readers of small pieces take many such steps.
    const uint8_t* Peek(int64_t& available) {
        if (view_.data) {
            const int64_t at = view_.pos - view_.origin;
            available = at >= 0 && at < view_.size ? view_.size - at : 0;
            return available > 0 ? view_.data + at : nullptr;
        }
        return Window(available);
    }
    void Skip(int64_t count) {
        if (view_.data)
            view_.pos = std::max<int64_t>(0, view_.pos + count);
        else
            Seek(count, TSeekOrigin::soCurrent);
    }

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

    // Exact forms: fail with EReadError / EWriteError when fewer bytes move.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteByte(uint8_t b) { WriteBuffer(&b, 1); }
    // Copies count bytes from source at its position (count 0: the whole source from its start).
    int64_t CopyFrom(TStream& source, int64_t count);

protected:
    // A stream that sets data keeps its position in pos, which any Seek from soCurrent moves as
    // Skip does (to no less than 0), and the stream's bytes [origin, origin + size) at data.
    struct TView {
        const uint8_t* data = nullptr;
        int64_t origin = 0, size = 0, pos = 0;
    };
    TView view_;
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;
    ~TMemoryStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    void SetSize(int64_t newSize) override;
    const uint8_t* Window(int64_t& available) override {
        available = pos_ < size_ ? size_ - pos_ : 0;
        return available > 0 ? data_ + pos_ : nullptr;
    }

    uint8_t* Memory() { return data_; }
    const uint8_t* Memory() const { return data_; }
    void Clear();
    // Replaces the contents with the whole file, read in one block of exactly its size.
    void LoadFromFile(const std::string& path);
    void LoadFromStream(TStream& source);
    void SaveToFile(const std::string& path);
    void SaveToStream(TStream& target);

private:
    void Reserve(int64_t capacity);
    uint8_t* data_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t pos_ = 0;
};

// A read-only stream over bytes somebody else owns; they must outlive it.
class TBytesStream final : public TStream {
public:
    TBytesStream(const void* data, int64_t size) {
        view_.data = static_cast<const uint8_t*>(data);
        view_.size = size;
    }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return view_.size; }
    const uint8_t* Window(int64_t& available) override {
        available = view_.pos < view_.size ? view_.size - view_.pos : 0;
        return available > 0 ? view_.data + view_.pos : nullptr;
    }
};

// File access modes.
enum : uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyWrite = 0x0020,
    fmCreate = 0xFF00,
};

// A stream over a file. fmCreate creates or replaces the file; fmShareDenyWrite refuses a file
// that another program holds an exclusive lock on, and keeps a shared lock while open.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& path, uint32_t mode);
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;
    int Handle() const { return fd_; }
    const std::string& FileName() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace tbx
