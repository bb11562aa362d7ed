#pragma once
// What target folders hold, for "skip files the target already holds": the bytes of a file are
// looked for among the regular files of a folder, by size first, then by quick hashes of each file
// (of its start, then of all of it) that are read once and kept for the run; a file's hashes go
// when its identity, size or modification time change. Equal hashes are confirmed byte for byte.
// A look can run on a worker thread while the calling thread keeps the window alive.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Hash.h"

namespace tbx {

// A strong hash of a file's bytes (BLAKE2b, 32 bytes): equal digests mean equal bytes.
using TContentDigest = std::array<uint8_t, 32>;

class TContentHasher {
public:
    TContentHasher() : hash_(32) {}
    void Update(const void* data, size_t bytes) { hash_.Update(data, bytes); }
    TContentDigest Final();

private:
    TBlake2b hash_;
};

// How far a look has come: the files of the source's size in the folder, how many of them were
// compared, and the bytes read so far.
struct THeldLookProgress {
    int Candidates = 0;
    int Compared = 0;
    int64_t BytesRead = 0;
};

class THeldFiles {
public:
    // Runs on the calling thread while a look goes on; false cancels the look.
    using TPump = std::function<bool(const THeldLookProgress&)>;

    // The first name, by bytes, of a regular file of folder (no link) that holds the bytes of the
    // regular file source; "" when none does, or when source or the folder cannot be read.
    // Without a pump the look runs on the calling thread. With one it runs on a worker thread,
    // and the calling thread runs pump whenever sliceMs pass without an answer; when pump answers
    // false the worker stops at its next block and the look gives nothing. Not to be called from
    // two threads at once.
    std::optional<std::string> Find(const std::string& source, const TFolderHandle& folder, const TPump& pump = {},
                                    int sliceMs = 100);

    // The bytes of files the looks have read so far.
    int64_t BytesRead() const { return bytesRead_; }

private:
    // What is known of one file: as it was when read, and the hashes read from it.
    struct TKnown {
        TFileStamp Stamp;
        std::optional<std::array<uint8_t, 16>> Head;  // quick hash of the first kHeadBytes
        std::optional<std::array<uint8_t, 16>> Full;  // quick hash of every byte
    };
    struct TCounters {
        std::atomic<int> Candidates {0}, Compared {0};
        std::atomic<int64_t> BytesRead {0};
    };

    std::optional<std::string> Look(const std::string& source, const TFolderHandle& folder, TCounters& counters,
                                    const std::atomic<bool>& stop);
    // Reads what known lacks of the file open in file (the head, and the full hash when full);
    // false when the file changed while it was read or the look was stopped.
    static bool Read(TFileHandle& file, TKnown& known, bool full, TCounters& counters, const std::atomic<bool>& stop);
    // Whether the two files, open from their start, hold the same bytes.
    static bool Same(TFileHandle& a, TFileHandle& b, TCounters& counters, const std::atomic<bool>& stop);

    // By folder (device, inode), then name; only files of a size some source had are kept.
    std::map<std::pair<uint64_t, uint64_t>, std::map<std::string, TKnown>> folders_;
    std::map<std::string, TKnown> sources_;
    int64_t bytesRead_ = 0;
};

// A look of its own, with nothing kept: the name of a regular file of folder holding source's
// bytes, the first by name; "" when there is none or when source or the folder cannot be read.
std::string FindHeldCopy(const std::string& source, const TFolderHandle& folder);

}  // namespace tbx
