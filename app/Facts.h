#pragma once
// What the lists can be narrowed to and ordered by, from the facts the classification pass keeps
// of every file, and the selection without the files that show the same as one before them.
// No window here: the window shows what these give.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gif/display/GIFFingerprint.h"
#include "gif/display/GIFPlayback.h"
#include "platform/FileSystem.h"

namespace tbx {

class TIndex;

// The facts of the files the pass read, by path (the last pass over a path counts).
using TFactsTable = std::unordered_map<std::string, TFileFacts>;

// A closed range; either end may be open.
struct TRange {
    std::optional<int64_t> Min, Max;
    bool Active() const { return Min || Max; }
    bool Holds(int64_t v) const { return (!Min || v >= *Min) && (!Max || v <= *Max); }
    bool operator==(const TRange&) const = default;
};

// Every range that is set must hold; a file without facts (the reader rejected it, or the pass
// did not reach it) passes no active filter.
struct TFactsFilter {
    TRange Frames;
    TRange DurationMs;  // one pass at the file's own pace (10 ms a delay unit)
    TRange Width, Height;
    TRange FileSize;    // bytes
    bool Active() const { return Frames.Active() || DurationMs.Active() || Width.Active() || Height.Active() || FileSize.Active(); }
    bool Passes(const TFileFacts* facts) const;
    bool operator==(const TFactsFilter&) const = default;
};

// Name: the file name (after the last '/') in natural order (digits as numbers, letters without
// regard to case); Modified: the file's modification time, read when the list is ordered.
enum class TOrderKey { Search, Frames, Duration, FileSize, Area, Name, Modified };
inline constexpr int kOrderKeyCount = 7;

// Natural order of two names: runs of digits compare as numbers (a2 before a10), everything else
// without regard to case (ASCII and the Latin letters of U+00C0 to U+017F); <0, 0 or >0.
int NaturalCompare(std::string_view a, std::string_view b);

struct TListOrder {
    TOrderKey Key = TOrderKey::Search;
    bool Descending = false;
    bool Active() const { return Key != TOrderKey::Search; }
    bool operator==(const TListOrder&) const = default;
};

// The entries of list that pass the filter, in the order asked for; equal entries, and entries
// without facts (which come last), keep the order of list. By name every entry has what it is
// ordered by; by modification time a file that cannot be looked at comes last.
std::vector<std::string> ShownEntries(const std::vector<std::string>& list, const TFactsTable& facts,
                                      const TFactsFilter& filter, const TListOrder& order);

// Runs job(0) ... job(count - 1) on workers (on the calling thread when there are none), calling
// progress(done) between; false when progress stopped it (jobs begun still end).
bool RunJobs(size_t count, int workers, const std::function<void(size_t)>& job, const std::function<bool(int)>& progress);

// ---- the same pictures ----

// Fingerprints computed once for the run, by path, quick and strong apart. A file is
// fingerprinted again only when it changed (device, inode, size, modification or change time).
// With an index, fingerprints of earlier runs are taken from it and new ones kept in it.
class TFingerprintCache {
public:
    // Used on the thread that uses the cache; Fingerprints writes what it kept when it ends.
    TIndex* Index = nullptr;

    // The fingerprint of the file as it is now, computed or from the cache; nothing for a file
    // that does not load.
    std::optional<TPictureFingerprint> Get(const std::string& path, bool strong = true);
    // Whether the cache holds the file's fingerprint of that kind (the file did not change since).
    bool Known(const std::string& path, bool strong = true);

    struct TEntry {
        // The file as it was while it was read, when it stood still.
        std::optional<TFileVersion> Stamp;
        std::optional<TPictureFingerprint> Fingerprint;
        // A wall-clock time before the read began (nanoseconds).
        int64_t ReadSinceNs = 0;
    };
    // Fingerprints the file, on any thread; Keep stores it (on the cache's thread).
    static TEntry Compute(const std::string& path, bool strong);
    void Keep(const std::string& path, const TEntry& entry, bool strong);

private:
    std::unordered_map<std::string, TEntry> quick_, strong_;
};

// The fingerprints of names, for telling which show the same: every file gets its quick
// fingerprint, and the files whose quick fingerprint another file shares get their strong one,
// which alone decides. On workers (0: on the calling thread); progress(done, total) runs on the
// calling thread now and then and answers whether to go on; nothing when it stopped the work.
// Files that do not load get no fingerprint.
std::optional<std::vector<std::optional<TPictureFingerprint>>> Fingerprints(
    const std::vector<std::string>& names, TFingerprintCache& cache, int workers,
    const std::function<bool(int done, int total)>& progress);

// The groups of indices whose strong fingerprints are equal, each in list order, groups ordered
// by their first member; files without a strong fingerprint belong to no group. Only groups of
// two or more.
std::vector<std::vector<int>> SameGroups(const std::vector<std::optional<TPictureFingerprint>>& fingerprints);

// The indices that show the same as an earlier index (every member of a group but its first).
std::vector<int> LaterCopies(const std::vector<std::optional<TPictureFingerprint>>& fingerprints);

}  // namespace tbx
