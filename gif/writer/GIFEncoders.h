#pragma once
// The two image-data encoders and what they share: set-up, packing codes into bytes, the walk
// over a frame's pixels in GIF row order and the writer that packs bytes into data sub-blocks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Streams.h"

namespace tbx {

// A stream that refuses everything; subclasses open up what they serve.
class TGIFStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
};

// Packs the bytes written to it into data sub-blocks of 255 bytes on the target stream.
class TGIFWriter : public TGIFStream {
public:
    explicit TGIFWriter(TStream& target) : target_(target) {}
    TGIFWriter(const TGIFWriter&) = delete;
    TGIFWriter& operator=(const TGIFWriter&) = delete;
    // Writes what is still buffered as a last, shorter sub-block. A failure here is dropped:
    // the writer only dies this way while another failure is already on its way.
    ~TGIFWriter() override;

    // Same as putting the bytes one at a time.
    int64_t Write(const void* buffer, int64_t count) override;
    void PutByte(uint8_t b) {
        Buffer[BufferFill++] = b;
        if (BufferFill == 256) FlushSubBlock();
    }
    // Writes the buffered bytes as one sub-block, length byte first.
    void FlushSubBlock();
    // Writes the last, shorter sub-block, if any bytes are left.
    void Close() {
        if (BufferFill > 1) FlushSubBlock();
    }

    // Byte 0 is the length of the sub-block being filled.
    uint8_t Buffer[256] = {};
    int BufferFill = 1;

private:
    TStream& target_;
};

// (prefix code, pixel) to code, open addressing over a fixed number of slots. A slot holds
// key * 4096 + code with key = prefix * 256 + pixel; all ones means empty.
class THashTable {
public:
    static constexpr uint32_t kSlots = 8009;
    static constexpr uint32_t kEmptyKey = 0xFFFFF;

    THashTable() { ClearTable(); }
    void ClearTable();
    void InsertCode(uint32_t key, uint32_t code);
    int FindCode(uint32_t key) const;

    // The slot sequence of a key: a multiplicative hash spread over the slots, then the
    // following slots in turn. Which slots are tried decides only speed, never which keys are
    // found, so the encoder's output does not depend on it. This one keeps the first slot cheap
    // to compute and a collision's next slot in the same cache line, which takes about 40% off
    // the encoder's time against a modulo hash with scattered steps.
    struct Probe {
        explicit Probe(uint32_t key) : slot(static_cast<uint32_t>((uint64_t(key * 0x9E3779B1u) * kSlots) >> 32)) {}
        void Next() { slot = slot + 1 == kSlots ? 0 : slot + 1; }
        uint32_t slot;
    };

    uint32_t Slots[kSlots];
};

// The shared part of both encoders. One object encodes one frame.
class TGIFEncoder {
public:
    virtual ~TGIFEncoder() = default;

    // Writes the image data of one frame: the minimum code size, the codes in data
    // sub-blocks, the terminator. Pixels are rows top to bottom, width bytes each.
    void EncodeImageData(TStream& stream, int bitsPerPixel, int colorCount, const uint8_t* pixels, bool interlaced,
                         int height, int width);

    // Receives the encoder's warnings (severity, message).
    std::function<void(int, const std::string&)> WarningHandler;

protected:
    virtual void EmitCode(int code);
    virtual void EmitClear();
    virtual void EncodePixels() = 0;

    // Moves Cursor to the next pixel in GIF order; false when none is left.
    bool AdvancePixel() {
        if (--RowPixelsLeft > 0) {
            ++Cursor;
            return true;
        }
        return NextRow();
    }
    // The current row is used up: picks the next one by the interlace passes.
    bool NextRow();
    // For loops that walk whole rows: [cur, end) becomes the next row in GIF order once the
    // current one is used up; false at the end of the frame.
    bool NextRowSpan(const uint8_t*& cur, const uint8_t*& end) {
        Cursor = end - 1;
        RowPixelsLeft = 1;
        if (!AdvancePixel()) return false;
        cur = Cursor;
        end = Cursor + RowPixelsLeft;
        return true;
    }
    // The code packing of EmitCode, without the call.
    void PackCode(int code) {
        BitBucket = BitsHeld == 0 ? static_cast<uint32_t>(code)
                                  : (static_cast<uint32_t>(code) << BitsHeld) | (BitBucket & ((1u << BitsHeld) - 1));
        BitsHeld += CodeWidth;
        while (BitsHeld > 7) {
            SubBlockWriter->PutByte(static_cast<uint8_t>(BitBucket));
            BitBucket >>= 8;
            BitsHeld -= 8;
        }
        if (code == EndCode && BitsHeld > 0) {
            // The last byte, padded with zero bits.
            SubBlockWriter->PutByte(static_cast<uint8_t>(BitBucket));
            BitBucket = 0;
            BitsHeld = 0;
        }
    }
    [[noreturn]] static void RaiseColorNotInTable();
    void ReportWarning(int severity, const std::string& message) {
        if (WarningHandler) WarningHandler(severity, message);
    }

    int ColorLimit = 0;
    uint8_t MinCodeSize = 0;
    uint8_t StartCodeWidth = 0;
    int CodeWidth = 0;
    uint16_t CodeLimit = 0;
    uint16_t ClearCode = 0, EndCode = 0, FirstFreeCode = 0;
    uint32_t BitBucket = 0;
    int BitsHeld = 0;
    uint32_t RowPixelsLeft = 0;
    int CurrentRow = 0;
    int PassIndex = 0;
    const uint8_t* Cursor = nullptr;
    bool JustCleared = false;

    const uint8_t* Pixels = nullptr;
    int Width = 0, Height = 0;
    bool Interlaced = false;
    std::unique_ptr<TGIFWriter> SubBlockWriter;
};

// Ordinary LZW with a hash table in place of a string table.
class TLZWEncoder : public TGIFEncoder {
protected:
    void EmitCode(int code) override;
    void EmitClear() override;
    void EncodePixels() override;

    uint16_t NextFreeCode = 0;
    uint16_t PendingPrefix = 0;
    std::unique_ptr<THashTable> CodeTable;

private:
    static constexpr uint32_t kStageBytes = 4096;
    void SetCodeLimit() { CodeLimit = static_cast<uint16_t>(CodeWidth == 12 ? 4096 : (1 << CodeWidth) - 1); }
};

// Emits only codes whose meaning follows from how every decoder grows its table, so that the
// decoder reads runs of equal pixels; keeps no table of its own.
class TRLEEncoder : public TGIFEncoder {
protected:
    void EmitClear() override;
    void EncodePixels() override;

    void EmitPlain(int code);
    void FlushRun(int64_t count);
    void FlushAfterClear(int64_t count);
    void FlushWithRunTable(int64_t count);
    // Codes a run of count pixels costs when it starts right after a clear.
    static int64_t RunCodeCost(int64_t count, int64_t budget);
    void RestoreClearLimit() {
        ClearAt = ClearAtInit;
        if (CodesSinceClear >= ClearAt) EmitClear();
    }

    int RunPixel = -1;
    int CodesSinceClear = 0;
    int WidthStepAt = 0, WidthStepInit = 0;
    int ClearAt = 0, ClearAtInit = 0;
    int RunCodeBudget = 0;
    int RunTableColor = -1;
    int TableMaxRun = 0;
};

}  // namespace tbx
