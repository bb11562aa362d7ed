// The image-data encoders: LZW with a hash table, and the run-length encoder that never needs a
// table because it only emits codes whose strings it can predict.

#include "gif/writer/GIFEncoders.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gif/GIFImage.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"

namespace tbx {

namespace {

constexpr const char* kInvalidStreamOperation = "Invalid stream operation";

}  // namespace

// ---- streams ----

int64_t TGIFStream::Read(void*, int64_t) { throw Exception(kInvalidStreamOperation); }
int64_t TGIFStream::Write(const void*, int64_t) { throw Exception(kInvalidStreamOperation); }
int64_t TGIFStream::Seek(int64_t, TSeekOrigin) { throw Exception(kInvalidStreamOperation); }

TGIFWriter::~TGIFWriter() {
    try {
        Close();
    } catch (...) {
    }
}

int64_t TGIFWriter::Write(const void* buffer, int64_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, 256 - BufferFill);
        std::memcpy(Buffer + BufferFill, bytes, static_cast<size_t>(n));
        BufferFill += static_cast<int>(n);
        bytes += n;
        left -= n;
        if (BufferFill == 256) FlushSubBlock();
    }
    return count < 0 ? 0 : count;
}

void TGIFWriter::FlushSubBlock() {
    const int fill = BufferFill;
    Buffer[0] = static_cast<uint8_t>(fill - 1);
    // Empty first: a failing stream must not see the same bytes again from the destructor.
    BufferFill = 1;
    target_.WriteBuffer(Buffer, fill);
}

// ---- hash table ----

void THashTable::ClearTable() { std::memset(Slots, 0xFF, sizeof Slots); }

void THashTable::InsertCode(uint32_t key, uint32_t code) {
    Probe probe(key);
    while ((Slots[probe.slot] >> 12) != kEmptyKey) probe.Next();
    Slots[probe.slot] = (key << 12) | (code & 0xFFF);
}

int THashTable::FindCode(uint32_t key) const {
    for (Probe probe(key);; probe.Next()) {
        const uint32_t slot = Slots[probe.slot];
        if ((slot >> 12) == key) return static_cast<int>(slot & 0xFFF);
        if ((slot >> 12) == kEmptyKey) return -1;
    }
}

// ---- shared part ----

void TGIFEncoder::RaiseColorNotInTable() { RaiseGifError(msg::ColorNotInTable); }

void TGIFEncoder::EncodeImageData(TStream& stream, int bitsPerPixel, int colorCount, const uint8_t* pixels,
                                  bool interlaced, int height, int width) {
    ColorLimit = colorCount;
    Pixels = pixels;
    Width = width;
    Height = height;
    Interlaced = interlaced;
    MinCodeSize = static_cast<uint8_t>(bitsPerPixel < 2 ? 2 : bitsPerPixel);
    stream.WriteByte(MinCodeSize);

    StartCodeWidth = static_cast<uint8_t>(MinCodeSize + 1);
    CodeWidth = StartCodeWidth;
    CodeLimit = static_cast<uint16_t>((1 << CodeWidth) - 1);
    ClearCode = static_cast<uint16_t>(1 << MinCodeSize);
    EndCode = static_cast<uint16_t>(ClearCode + 1);
    FirstFreeCode = static_cast<uint16_t>(ClearCode + 2);
    BitBucket = 0;
    BitsHeld = 0;
    const bool hasPixels = pixels && width > 0 && height > 0;
    RowPixelsLeft = !hasPixels ? 0 : interlaced ? uint32_t(width) : uint32_t(width) * uint32_t(height);
    CurrentRow = 0;
    PassIndex = 0;
    Cursor = pixels;
    JustCleared = false;

    // On failure the writer's destructor still writes the buffered bytes; no terminator then.
    SubBlockWriter = std::make_unique<TGIFWriter>(stream);
    ScopeExit dropWriter([this] { SubBlockWriter.reset(); });
    if (hasPixels) EncodePixels();
    EmitCode(EndCode);
    SubBlockWriter->Close();
    stream.WriteByte(0);
}

void TGIFEncoder::EmitCode(int code) { PackCode(code); }

void TGIFEncoder::EmitClear() {
    JustCleared = true;
    EmitCode(ClearCode);
}

bool TGIFEncoder::NextRow() {
    if (!Interlaced) return false;
    static constexpr int kStep[4] = {8, 8, 4, 2};
    static constexpr int kStart[4] = {0, 4, 2, 1};
    RowPixelsLeft = static_cast<uint32_t>(Width);
    CurrentRow += kStep[PassIndex];
    // A pass that starts below the frame is skipped, so frames of 1 to 4 rows give every row.
    while (CurrentRow >= Height && PassIndex < 3) {
        ++PassIndex;
        CurrentRow = kStart[PassIndex];
    }
    if (CurrentRow >= Height) return false;
    Cursor = Pixels + size_t(CurrentRow) * size_t(Width);
    return true;
}

// ---- LZW ----

void TLZWEncoder::EmitCode(int code) {
    PackCode(code);
    if (JustCleared) {
        CodeWidth = StartCodeWidth;
        SetCodeLimit();
        JustCleared = false;
    } else if (NextFreeCode > CodeLimit) {
        // The decoder, one entry behind, reads the code just emitted last at the old width.
        ++CodeWidth;
        SetCodeLimit();
    }
}

void TLZWEncoder::EmitClear() {
    TGIFEncoder::EmitClear();
    CodeTable->ClearTable();
    NextFreeCode = FirstFreeCode;
}

void TLZWEncoder::EncodePixels() {
    CodeTable = std::make_unique<THashTable>();
    ScopeExit dropTable([this] { CodeTable.reset(); });
    EmitClear();

    uint32_t prefix = *Cursor;
    if (int(prefix) >= ColorLimit) RaiseColorNotInTable();

    // The loop below is EmitCode, EmitClear, FindCode and InsertCode of the plain algorithm,
    // inlined with the state in locals. Codes are packed into a staging area that goes to the
    // sub-block writer in bulk; the bytes are the same as packing one code at a time into the
    // writer.
    uint32_t* const slots = CodeTable->Slots;
    TGIFWriter& out = *SubBlockWriter;
    uint8_t stage[kStageBytes + 8];
    uint32_t staged = 0;
    uint32_t bucket = BitBucket & ((1u << BitsHeld) - 1);
    uint32_t held = static_cast<uint32_t>(BitsHeld);
    uint32_t width = static_cast<uint32_t>(CodeWidth);
    uint32_t limit = CodeLimit;
    uint32_t nextFree = NextFreeCode;
    const uint32_t startWidth = StartCodeWidth;
    const uint32_t clearCode = ClearCode;
    const uint32_t firstFree = FirstFreeCode;
    const bool checkColors = ColorLimit < 256;
    const uint32_t colorLimit = static_cast<uint32_t>(ColorLimit < 0 ? 0 : ColorLimit);
    // Below this, a new code needs neither a wider code nor a clear.
    uint32_t plainBelow = std::min(limit + 1, 4095u);

    // Without a branch on how many bytes a code completes: all bits held are stored, and the
    // staging position moves on by the whole bytes among them.
    auto pack = [&](uint32_t code) {
        bucket |= code << held;
        held += width;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(stage + staged, &bucket, 4);
        } else {
            for (int i = 0; i < 4; ++i) stage[staged + i] = static_cast<uint8_t>(bucket >> (8 * i));
        }
        staged += held >> 3;
        bucket >>= held & ~7u;
        held &= 7;
        if (staged >= kStageBytes) {
            out.Write(stage, staged);
            staged = 0;
        }
    };
    // The whole bytes to the writer and the rest back into the members, as EmitCode leaves them.
    auto store = [&] {
        out.Write(stage, staged);
        staged = 0;
        BitBucket = static_cast<uint32_t>(bucket);
        BitsHeld = static_cast<int>(held);
        CodeWidth = static_cast<int>(width);
        CodeLimit = static_cast<uint16_t>(limit);
        NextFreeCode = static_cast<uint16_t>(nextFree);
    };

    const uint8_t* cur = Cursor + 1;
    const uint8_t* end = Cursor + RowPixelsLeft;
    for (;;) {
        if (cur == end && !NextRowSpan(cur, end)) break;
        const uint32_t pixel = *cur++;
        if (checkColors && pixel >= colorLimit) {
            store();
            RaiseColorNotInTable();
        }
        const uint32_t key = (prefix << 8) | pixel;
        THashTable::Probe probe(key);
        uint32_t slot = slots[probe.slot];
        // One branch for "the walk ends here", mostly taken; whether it ended on the key is
        // the branch that depends on the pixels.
        while (((slot >> 12) == key) + ((slot >> 12) == THashTable::kEmptyKey) == 0) {
            probe.Next();
            slot = slots[probe.slot];
        }
        if ((slot >> 12) == key) {
            prefix = slot & 0xFFF;
            continue;
        }
        pack(prefix);
        prefix = pixel;
        if (nextFree < plainBelow) {
            slots[probe.slot] = (key << 12) | nextFree;
            ++nextFree;
            continue;
        }
        if (nextFree > limit) {
            // The decoder, one entry behind, reads the code just emitted last at the old width.
            ++width;
            limit = width == 12 ? 4096 : (1u << width) - 1;
        }
        if (nextFree >= 4095) {
            // Table full: start again; code 4095 is never assigned.
            pack(clearCode);
            width = startWidth;
            limit = (1u << width) - 1;
            CodeTable->ClearTable();
            nextFree = firstFree;
        } else {
            slots[probe.slot] = (key << 12) | nextFree;
            ++nextFree;
        }
        plainBelow = std::min(limit + 1, 4095u);
    }
    store();
    PendingPrefix = static_cast<uint16_t>(prefix);
    EmitCode(PendingPrefix);
}

// ---- run-length ----

void TRLEEncoder::EmitPlain(int code) {
    JustCleared = false;
    PackCode(code);
    ++CodesSinceClear;
    if (CodesSinceClear == WidthStepAt) {
        WidthStepAt += 1 << CodeWidth;
        ++CodeWidth;
    }
    if (CodesSinceClear >= ClearAt) EmitClear();
}

void TRLEEncoder::EmitClear() {
    WidthStepAt = WidthStepInit;
    ClearAt = ClearAtInit;
    CodesSinceClear = 0;
    TableMaxRun = 0;
    TGIFEncoder::EmitClear();
    CodeWidth = StartCodeWidth;
}

int64_t TRLEEncoder::RunCodeCost(int64_t count, int64_t budget) {
    const int64_t triangle = budget * (budget + 1) / 2;
    int64_t cost = (count / triangle) * budget;
    const int64_t rest = count % triangle;
    if (rest > 0) {
        // Smallest n with n (n + 1) >= 2 rest; the square root is only a starting point.
        const int64_t twice = 2 * rest;
        auto n = static_cast<int64_t>(std::sqrt(static_cast<double>(twice)));
        while (n > 0 && n * (n + 1) >= twice) --n;
        while (n * (n + 1) < twice) ++n;
        cost += n;
    }
    return cost;
}

void TRLEEncoder::EncodePixels() {
    WidthStepInit = ClearCode - 1;
    ClearAtInit = MinCodeSize > 3 ? ClearCode - 2 : 9;
    RunCodeBudget = 4095 - FirstFreeCode;
    EmitClear();

    RunPixel = -1;
    int64_t runLength = 0;
    const bool checkColors = ColorLimit < 256;
    // Whole rows at a time; AdvancePixel only steps from one row to the next.
    const uint8_t* cur = Cursor;
    const uint8_t* end = Cursor + RowPixelsLeft;
    for (;;) {
        const int pixel = *cur++;
        if (checkColors && pixel >= ColorLimit) RaiseColorNotInTable();
        if (pixel == RunPixel) {
            ++runLength;
        } else {
            if (runLength > 0) FlushRun(runLength);
            RunPixel = pixel;
            runLength = 1;
        }
        if (cur == end && !NextRowSpan(cur, end)) break;
    }
    FlushRun(runLength);
}

void TRLEEncoder::FlushRun(int64_t count) {
    if (count == 1) {
        EmitPlain(RunPixel);
    } else if (JustCleared) {
        FlushAfterClear(count);
    } else if (TableMaxRun > 1 && RunTableColor == RunPixel) {
        FlushWithRunTable(count);
    } else if (RunCodeCost(count, RunCodeBudget) + 1 < count) {
        EmitClear();
        FlushAfterClear(count);
    } else {
        for (int64_t i = 0; i < count; ++i) EmitPlain(RunPixel);
    }
}

void TRLEEncoder::FlushAfterClear(int64_t count) {
    ClearAt = RunCodeBudget;
    RunTableColor = RunPixel;
    int64_t n = 1;
    while (count > 0) {
        if (n == 1) {
            TableMaxRun = 1;
            EmitPlain(RunPixel);
            count -= 1;
        } else if (count < n) {
            // The decoder's next entry is the run one longer than the longest so far.
            ++TableMaxRun;
            EmitPlain(count == 1 ? RunPixel : static_cast<int>(FirstFreeCode + count - 2));
            break;
        } else {
            TableMaxRun = static_cast<int>(n);
            EmitPlain(static_cast<int>(FirstFreeCode + n - 2));
            count -= n;
        }
        n = CodesSinceClear == 0 ? 1 : n + 1;
    }
    RestoreClearLimit();
}

void TRLEEncoder::FlushWithRunTable(int64_t count) {
    int64_t repeats = count / TableMaxRun;
    int64_t rest = count % TableMaxRun;
    int64_t extra = rest > 0 ? 1 : 0;
    if (CodesSinceClear + repeats + extra > RunCodeBudget) {
        repeats = RunCodeBudget - CodesSinceClear;
        rest = count - TableMaxRun * repeats;
        extra = RunCodeCost(rest, RunCodeBudget) + 1;
    }
    if (RunCodeCost(count, RunCodeBudget) + 1 < repeats + extra) {
        EmitClear();
        FlushAfterClear(count);
        return;
    }
    ClearAt = RunCodeBudget;
    const int longest = FirstFreeCode + TableMaxRun - 2;
    for (int64_t i = 0; i < repeats; ++i) EmitPlain(longest);
    if (rest > 0) {
        if (JustCleared)
            FlushAfterClear(rest);
        else
            EmitPlain(rest == 1 ? RunPixel : static_cast<int>(FirstFreeCode + rest - 2));
    }
    RestoreClearLimit();
}

}  // namespace tbx
