/*
 * Looks through a folder for a regular file whose bytes equal a source file's. Candidates are
 * narrowed in steps: equal size, then an equal quick hash of the first 64 KiB, then an equal quick
 * hash of every byte, and finally a byte-by-byte compare. Hashes are cached per folder (by device
 * and inode, then by name) and per source path. Each cached entry carries the stamp it was read
 * under and is reset when the stamp differs. Find either calls Look directly, or runs it on a
 * worker thread and calls the pump between waits; the atomic counters feed the pump, and a stop
 * flag makes Look return nullopt.
 */
#include "app/HeldFiles.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Classes.h"

namespace tbx {
namespace {

// Files of one size that differ mostly differ early: the start of each is hashed first, and the
// whole file only when the starts agree.
constexpr int64_t kHeadBytes = 64 * 1024;
constexpr int64_t kBlockBytes = 64 * 1024;

}  // namespace

TContentDigest TContentHasher::Final() {
    // The hasher was built for 32 bytes, and only the first digest.size() bytes of the 64-byte
    // array are copied.
    const std::array<uint8_t, 64> all = hash_.Final();
    TContentDigest digest;
    std::memcpy(digest.data(), all.data(), digest.size());
    return digest;
}

// The file must be open at its start. The stamp check ties the hashes to the stamp that is cached
// in known.
bool THeldFiles::Read(TFileHandle& file, TKnown& known, bool full, TCounters& counters, const std::atomic<bool>& stop) {
    if (known.Head && (!full || known.Full)) return true;
    TFileStamp before;
    if (!file.Stat(before) || before != known.Stamp) return false;
    TQuickHash128 head, whole;
    std::vector<uint8_t> buffer(static_cast<size_t>(kBlockBytes));
    int64_t done = 0;
    for (;;) {
        if (stop) return false;
        // For a 100 KiB file read in full, the reads ask for 64 KiB, 64 KiB, and then get 0.
        // Without full, want drops to 0 once 64 KiB are in.
        const int64_t want = full ? kBlockBytes : std::min(kBlockBytes, kHeadBytes - done);
        if (want <= 0) break;
        const int64_t got = file.Read(buffer.data(), want);
        if (got < 0) return false;
        if (got == 0) break;
        // Only bytes before kHeadBytes feed the head hash. For example, after a short first read
        // of 40 KiB, the next block adds only its first 24 KiB.
        if (done < kHeadBytes) head.Update(buffer.data(), static_cast<size_t>(std::min(got, kHeadBytes - done)));
        if (full) whole.Update(buffer.data(), static_cast<size_t>(got));
        done += got;
        counters.BytesRead += got;
    }
    // A file written to while it was read has no hash to keep.
    TFileStamp after;
    if (!file.Stat(after) || after != before) return false;
    // An existing Head is kept. It was read under the same stamp, so it matches the one just
    // computed.
    if (!known.Head) known.Head = head.Final();
    if (full) known.Full = whole.Final();
    return true;
}

// Returns true only when both files reach their end on the same read. BytesRead counts the bytes
// of both files.
bool THeldFiles::Same(TFileHandle& a, TFileHandle& b, TCounters& counters, const std::atomic<bool>& stop) {
    std::vector<uint8_t> x(static_cast<size_t>(kBlockBytes)), y(static_cast<size_t>(kBlockBytes));
    for (;;) {
        if (stop) return false;
        const int64_t gotA = a.Read(x.data(), kBlockBytes);
        const int64_t gotB = b.Read(y.data(), kBlockBytes);
        if (gotA < 0 || gotB < 0 || gotA != gotB) return false;
        if (gotA == 0) return true;
        counters.BytesRead += 2 * gotA;
        if (!std::equal(x.begin(), x.begin() + gotA, y.begin())) return false;
    }
}

std::optional<std::string> THeldFiles::Look(const std::string& source, const TFolderHandle& folder,
                                            TCounters& counters, const std::atomic<bool>& stop) {
    TFileStamp own;
    {
        TFileHandle in;
        if (!in.OpenRegularForReading(source) || !in.Stat(own)) return std::string();
    }
    std::vector<std::string> names;
    TFileStamp self;
    // Returns "" rather than nullopt: nullopt is kept for a look that was stopped.
    if (!folder.Names(names) || !folder.Stat(".", self)) return std::string();

    // operator[] starts an empty entry for a folder not seen before.
    std::map<std::string, TKnown>& held = folders_[{self.Device, self.Inode}];
    // What is known of names gone from the folder is forgotten.
    for (auto it = held.begin(); it != held.end();)
        it = std::binary_search(names.begin(), names.end(), it->first) ? std::next(it) : held.erase(it);
    std::vector<std::pair<std::string, TFileStamp>> candidates;
    for (const std::string& name : names) {
        TFileStamp stamp;
        if (folder.Stat(name, stamp) && stamp.Regular && stamp.Size == own.Size) candidates.emplace_back(name, stamp);
    }
    counters.Candidates = static_cast<int>(candidates.size());

    TKnown& mine = sources_[source];
    // Cached source hashes are dropped once the source's stamp differs from the one they were read
    // under.
    if (mine.Stamp != own) mine = TKnown {own, {}, {}};
    // Fills in what is missing of the source's hashes; false when it cannot be read as it was.
    const auto known = [](const TKnown& k, bool full) { return k.Head && (!full || k.Full); };
    // The source is read lazily, so a folder with no file of its size costs no read of the source
    // at all.
    const auto readSource = [&](bool full) {
        if (known(mine, full)) return true;
        TFileHandle in;
        return in.OpenRegularForReading(source) && Read(in, mine, full, counters, stop);
    };
    for (const auto& [name, stamp] : candidates) {
        if (stop) return std::nullopt;
        // The source itself, or another name of it.
        if (stamp.Device == own.Device && stamp.Inode == own.Inode) return name;
        TKnown& theirs = held[name];
        if (theirs.Stamp != stamp) theirs = TKnown {stamp, {}, {}};
        const auto readTheirs = [&](bool full) {
            if (known(theirs, full)) return true;
            TFileHandle in;
            return in.OpenRegularInFolder(folder, name) && Read(in, theirs, full, counters, stop);
        };
        // A failed read is a stop, which gives nullopt, or an unreadable source, which gives "".
        if (!readSource(false)) return stop ? std::nullopt : std::optional<std::string>(std::string());
        const bool sameStart = readTheirs(false) && theirs.Head == mine.Head;
        if (sameStart) {
            if (!readSource(true)) return stop ? std::nullopt : std::optional<std::string>(std::string());
            if (readTheirs(true) && theirs.Full == mine.Full) {
                // A quick hash only says the bytes may be equal.
                TFileHandle a, b;
                TFileStamp sa, sb;
                // Fresh handles are opened because Read has used up the earlier ones. The stamps
                // are checked again so the bytes compared are the versions that were hashed.
                if (a.OpenRegularForReading(source) && a.Stat(sa) && sa == mine.Stamp && b.OpenRegularInFolder(folder, name) &&
                    b.Stat(sb) && sb == theirs.Stamp && Same(a, b, counters, stop))
                    return name;
            }
        }
        if (stop) return std::nullopt;
        ++counters.Compared;
    }
    return std::string();
}

std::optional<std::string> THeldFiles::Find(const std::string& source, const TFolderHandle& folder, const TPump& pump,
                                            int sliceMs) {
    TCounters counters;
    std::atomic<bool> stop {false};
    // ScopeExit adds this look's bytes to the total on every exit, including a rethrown exception.
    const ScopeExit count([&] { bytesRead_ += counters.BytesRead; });
    if (!pump) return Look(source, folder, counters, stop);

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::optional<std::string> found;
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                found = Look(source, folder, counters, stop);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex);
                done = true;
            }
            ended.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the look runs here.
        return Look(source, folder, counters, stop);
    }
    bool cancelled = false;
    try {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                // std::max turns a sliceMs of zero or less into a 1 ms wait, so the loop cannot
                // spin.
                if (ended.wait_for(lock, std::chrono::milliseconds(std::max(1, sliceMs)), [&] { return done; })) break;
            }
            // After a cancel the pump is not called again; the loop only waits for the worker to
            // end.
            if (cancelled) continue;
            const THeldLookProgress progress {counters.Candidates, counters.Compared, counters.BytesRead};
            if (!pump(progress)) {
                cancelled = true;
                stop = true;
            }
        }
    } catch (...) {
        // The worker holds references to these locals, so it is stopped and joined before the
        // exception leaves.
        stop = true;
        worker.join();
        throw;
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
    // A cancelled look gives nothing, even if the worker had found a name.
    if (cancelled) return std::nullopt;
    return found;
}

std::string FindHeldCopy(const std::string& source, const TFolderHandle& folder) {
    // With no pump, nothing sets stop; value_or turns any nullopt into "".
    return THeldFiles().Find(source, folder).value_or(std::string());
}

}  // namespace tbx
