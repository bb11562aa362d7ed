/*
 * Reads exact byte counts, single bytes and runs of length-prefixed sub-blocks as lines, and
 * writes lines back as sub-blocks followed by one zero terminator.
 */
#include "gif/GIFSubBlocks.h"

#include <algorithm>
#include <string>

#include "gif/GIFMessages.h"

namespace tbx {

void ReadExact(TStream& stream, void* buffer, int64_t count) {
    // A count of zero or less reads nothing and never fails.
    if (count > 0 && ReadBytes(stream, buffer, count) != count) RaiseGifError(msg::PrematureEnd);
}

uint8_t ReadOneByte(TStream& stream) {
    uint8_t b = 0;
    // A missing byte reads as 0, the same as a real zero byte.
    return ReadBytes(stream, &b, 1) == 1 ? b : 0;
}

void ReadSubBlockLines(TStream& stream, TStringList& lines, TGIFLoadCounts* counts) {
    lines.Clear();
    uint8_t length = 0;
    char buffer[255];
    // The end of the stream stops the run quietly, like a zero length byte.
    while (ReadBytes(stream, &length, 1) == 1 && length != 0) {
        ChargeLoadSubBlock(counts);
        ReadExact(stream, buffer, length);
        // Anything after a zero byte within one sub-block is dropped.
        const char* zero = std::find(buffer, buffer + length, '\0');
        lines.Add(std::string(static_cast<const char*>(buffer), zero));
    }
}

void WriteSubBlockLines(TStream& stream, const TStringList& lines) {
    for (const std::string& line : lines) {
        size_t done = 0;
        while (done < line.size()) {
            // A 300-byte line goes out as a 255-byte block, then a 45-byte one; an empty line
            // writes nothing.
            const auto n = static_cast<uint8_t>(std::min<size_t>(255, line.size() - done));
            stream.WriteByte(n);
            stream.WriteBuffer(line.data() + done, n);
            done += n;
        }
    }
    stream.WriteByte(0);
}

}  // namespace tbx
