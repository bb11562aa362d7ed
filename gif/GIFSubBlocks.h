#pragma once
// Reading and writing the stream's small pieces: exact reads, single bytes, and runs of data
// sub-blocks kept as lines (the text and comment extensions).

#include <cstdint>
#include <cstring>

#include "gif/GIFLimits.h"
#include "platform/Classes.h"
#include "platform/Streams.h"

namespace tbx {

// Reads exactly count bytes or fails with "Premature end of data".
void ReadExact(TStream& stream, void* buffer, int64_t count);
// As stream.Read, from the stream's view when it holds all count bytes (no call then).
inline int64_t ReadBytes(TStream& stream, void* buffer, int64_t count) {
    int64_t available = 0;
    if (const uint8_t* window = stream.Peek(available); count > 0 && available >= count) {
        std::memcpy(buffer, window, static_cast<size_t>(count));
        stream.Skip(count);
        return count;
    }
    return stream.Read(buffer, count);
}
// The next byte, or 0 when none is left.
uint8_t ReadOneByte(TStream& stream);
// The next byte without moving, or -1 when none is left.
inline int PeekByte(TStream& stream) {
    int64_t available = 0;
    if (const uint8_t* w = stream.Peek(available)) return w[0];
    uint8_t b = 0;
    if (stream.Read(&b, 1) != 1) return -1;
    stream.Skip(-1);
    return b;
}
// Data sub-blocks as lines, each cut at its first zero byte; each line is charged to counts.
void ReadSubBlockLines(TStream& stream, TStringList& lines, TGIFLoadCounts* counts = nullptr);
// Lines as data sub-blocks of at most 255 bytes, then a zero terminator.
void WriteSubBlockLines(TStream& stream, const TStringList& lines);

}  // namespace tbx
