/*
 * Narrows and orders file lists by the facts a classification pass kept, compares names in natural
 * order, and finds files that show the same picture. ShownEntries filters through TFactsFilter and
 * sorts stably by name, modification time or a numeric fact. Fingerprints gives every file a quick
 * fingerprint through TFingerprintCache and RunJobs, then a strong one only for files that share a
 * quick one. SameGroups and LaterCopies group files by the strong fingerprints alone. The cache
 * keeps entries per path and kind, checks them against the file's version, and can read from and
 * write to an index, which Fingerprints flushes however it ends.
 */
#include "app/Facts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <numeric>
#include <optional>
#include <thread>

#include "app/Index.h"
#include "platform/Classes.h"
#include "platform/FileSystem.h"

namespace tbx {

// An inactive filter passes even files without facts; an active one needs facts, and every set
// range must hold, while unset ranges hold any value.
bool TFactsFilter::Passes(const TFileFacts* facts) const {
    if (!Active()) return true;
    if (!facts) return false;
    return Frames.Holds(facts->Frames) && DurationMs.Holds(facts->FilePassMs()) && Width.Holds(facts->Width) &&
           Height.Holds(facts->Height) && FileSize.Holds(facts->FileSize);
}

namespace {

// The numeric key of the fact orderings; Search, Name and Modified are ordered elsewhere in
// ShownEntries and give 0 here.
int64_t OrderValue(const TFileFacts& f, TOrderKey key) {
    switch (key) {
        case TOrderKey::Frames: return f.Frames;
        case TOrderKey::Duration: return f.FilePassMs();
        case TOrderKey::FileSize: return f.FileSize;
        case TOrderKey::Area: return int64_t(f.Width) * int64_t(f.Height);
        case TOrderKey::Search:
        case TOrderKey::Name:
        case TOrderKey::Modified: break;
    }
    return 0;
}

// The next code point of a UTF-8 name, folded to lower case for ASCII and Latin-1 / Latin
// Extended-A; a byte that is no part of valid UTF-8 stands for itself.
uint32_t NextFolded(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint32_t c = byte(i);
    size_t length = 1;
    // A lead byte 0xC2 to 0xDF followed by a continuation byte decodes to a code point from 0x80
    // to 0x7FF; a lone or truncated lead byte falls to the branch below.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < s.size() && (byte(i + 1) & 0xC0) == 0x80) {
        c = ((c & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        length = 2;
    } else if (c >= 0x80) {
        // Other bytes (three- and four-byte characters, stray bytes) compare as bytes, above every
        // folded letter of the ranges below.
        c = 0x110000 + c;
    }
    i += length;
    if (c >= 'A' && c <= 'Z') return c + 32;
    // Latin-1 capitals 0xC0 to 0xDE move up 32 to their small forms; 0xD7 is left out.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    // In these ranges a capital sits at an even code point with its small form next to it: 0x100
    // becomes 0x101, and 0x101 stays.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    // Here capitals sit at odd code points: 0x139 becomes 0x13A, and 0x13A stays.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
}

std::string_view FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

}  // namespace

int NaturalCompare(std::string_view a, std::string_view b) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Runs are compared as numbers only when both sides stand at a digit; a digit against a
        // letter compares as characters.
        if (digit(a[i]) && digit(b[j])) {
            // Numbers: without their leading zeros, the longer is larger, else digit by digit.
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            // Leading zeros are skipped but the last digit is kept, so "00" counts as "0". For
            // example, "a007" against "a10" compares a 1-digit run with a 2-digit run and gives
            // -1, and "a01" equals "a1".
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            if (const int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const uint32_t x = NextFolded(a, i), y = NextFolded(b, j);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter comes first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::vector<std::string> ShownEntries(const std::vector<std::string>& list, const TFactsTable& facts,
                                      const TFactsFilter& filter, const TListOrder& order) {
    struct TRow {
        const std::string* Name;
        const TFileFacts* Facts;
    };
    std::vector<TRow> rows;
    rows.reserve(list.size());
    for (const std::string& name : list) {
        const auto it = facts.find(name);
        const TFileFacts* f = it == facts.end() ? nullptr : &it->second;
        if (filter.Passes(f)) rows.push_back({&name, f});
    }
    if (order.Key == TOrderKey::Name)
        std::stable_sort(rows.begin(), rows.end(), [&](const TRow& a, const TRow& b) {
            // Only the part after the last '/' is compared, so folders do not affect the order by
            // name.
            const int c = NaturalCompare(FileNameOf(*a.Name), FileNameOf(*b.Name));
            return order.Descending ? c > 0 : c < 0;
        });
    else if (order.Key == TOrderKey::Modified) {
        // Read once for the ordering; a file that cannot be looked at comes last.
        std::vector<std::pair<TRow, std::optional<int64_t>>> timed;
        timed.reserve(rows.size());
        for (const TRow& r : rows) {
            const std::optional<TFileVersion> version = FileVersionOf(*r.Name);
            timed.push_back({r, version ? std::optional<int64_t>(version->ModifiedNs) : std::nullopt});
        }
        std::stable_sort(timed.begin(), timed.end(), [&](const auto& a, const auto& b) {
            // Files without a time go last in both directions; two such files compare equal and
            // keep list order.
            if (!a.second || !b.second) return a.second && !b.second;
            return order.Descending ? *a.second > *b.second : *a.second < *b.second;
        });
        for (size_t k = 0; k < rows.size(); ++k) rows[k] = timed[k].first;
    } else if (order.Active())
        std::stable_sort(rows.begin(), rows.end(), [&](const TRow& a, const TRow& b) {
            // A row without facts goes last whatever the direction.
            if (!a.Facts || !b.Facts) return a.Facts && !b.Facts;
            const int64_t x = OrderValue(*a.Facts, order.Key), y = OrderValue(*b.Facts, order.Key);
            return order.Descending ? x > y : x < y;
        });
    // With the Search key no branch sorted, so the passing entries keep list order.
    std::vector<std::string> shown;
    shown.reserve(rows.size());
    for (const TRow& r : rows) shown.push_back(*r.Name);
    return shown;
}

// ---- the same pictures ----

bool TFingerprintCache::Known(const std::string& path, bool strong) {
    // Quick and strong fingerprints live in separate maps, so a file may be known in one kind
    // only.
    auto& entries = strong ? strong_ : quick_;
    const std::optional<TFileVersion> now = FileVersionOf(path);
    if (!now) return false;
    const auto it = entries.find(path);
    if (it != entries.end() && it->second.Stamp == now) return true;
    // Learnt by an earlier run, of the file as it is now.
    if (Index) {
        if (const std::optional<TPictureFingerprint> print = Index->Fingerprint(path, *now, strong)) {
            // Copied from the index into the map, with ReadSinceNs 0, so later calls find it
            // without asking the index again.
            entries[path] = TEntry {now, print, 0};
            return true;
        }
    }
    return false;
}

TFingerprintCache::TEntry TFingerprintCache::Compute(const std::string& path, bool strong) {
    TEntry e;
    // Taken before the first look at the file, so it is never later than the read.
    e.ReadSinceNs = WallClockNs();
    const std::optional<TFileVersion> before = FileVersionOf(path);
    e.Fingerprint = FileFingerprint(path, strong);
    const std::optional<TFileVersion> after = FileVersionOf(path);
    // Stamped only when the version is the same before and after the read; a file that changed
    // meanwhile gets a fingerprint but no Stamp, and Keep will not cache it.
    if (before && after && *before == *after) e.Stamp = before;
    return e;
}

void TFingerprintCache::Keep(const std::string& path, const TEntry& entry, bool strong) {
    auto& entries = strong ? strong_ : quick_;
    // Without a stamp the entry is dropped, so a later Get reads the file again.
    if (!entry.Stamp) {
        entries.erase(path);
        return;
    }
    entries[path] = entry;
    // A file that does not load may yet be one that could not be opened: only fingerprints go in.
    if (Index && entry.Fingerprint) Index->KeepFingerprint(path, *entry.Stamp, *entry.Fingerprint, entry.ReadSinceNs);
}

std::optional<TPictureFingerprint> TFingerprintCache::Get(const std::string& path, bool strong) {
    if (Known(path, strong)) return (strong ? strong_ : quick_)[path].Fingerprint;
    const TEntry e = Compute(path, strong);
    Keep(path, e, strong);
    return e.Fingerprint;
}

bool RunJobs(size_t count, int workers, const std::function<void(size_t)>& job, const std::function<bool(int)>& progress) {
    std::atomic<size_t> next {0};
    std::atomic<int> done {0};
    std::atomic<bool> stop {false};
    // Each worker takes the next index until none are left or stop is set; a job that has been
    // taken runs to its end.
    const auto work = [&] {
        for (;;) {
            if (stop) return;
            const size_t k = next++;
            if (k >= count) return;
            job(k);
            ++done;
        }
    };
    std::vector<std::thread> threads;
    // Never more threads than jobs, and none for negative workers; for example, 8 workers and 3
    // jobs give 3 threads.
    const int wanted = std::min<int>(std::max(0, workers), static_cast<int>(count));
    for (int i = 0; i < wanted; ++i) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            // A thread that cannot be made ends the making; the threads already made share all
            // jobs through next.
            break;
        }
    }
    bool stopped = false;
    if (threads.empty()) {
        for (size_t k = 0; k < count; ++k) {
            if (progress && !progress(done)) return false;
            job(k);
            ++done;
        }
        return true;
    }
    // The calling thread only polls, every 20 ms when progress must be asked and every 1 ms
    // otherwise, until all jobs are done or progress says stop.
    while (done < static_cast<int>(count)) {
        if (progress && !progress(done)) {
            stopped = true;
            stop = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(progress ? 20 : 1));
    }
    for (std::thread& t : threads) t.join();
    return !stopped;
}

std::optional<std::vector<std::optional<TPictureFingerprint>>> Fingerprints(
    const std::vector<std::string>& names, TFingerprintCache& cache, int workers,
    const std::function<bool(int done, int total)>& progress) {
    const size_t n = names.size();
    // What was kept goes into the index when the work ends, however it ends.
    const ScopeExit written([&cache] {
        if (cache.Index) cache.Index->Flush();
    });
    int base = 0, total = static_cast<int>(n);
    // Progress counts across both passes, with base holding what earlier steps finished. With 10
    // names of which 4 are cached, the first pass reports 4 + done of 10.
    const std::function<bool(int)> step = [&](int done) { return !progress || progress(base + done, total); };
    // One kind of fingerprint for the files at indices: those the cache holds, the rest computed
    // on the workers and kept, also when the work is stopped.
    const auto compute = [&](const std::vector<size_t>& indices, bool strong, std::vector<std::optional<TPictureFingerprint>>& out) {
        std::vector<size_t> todo;
        for (const size_t i : indices) {
            if (cache.Known(names[i], strong))
                out[i] = cache.Get(names[i], strong);
            else
                todo.push_back(i);
        }
        base += static_cast<int>(indices.size() - todo.size());
        std::vector<TFingerprintCache::TEntry> computed(todo.size());
        // Kept as char rather than bool, so workers writing different elements never share
        // storage; ready tells which jobs ended before a stop.
        std::vector<char> ready(todo.size(), 0);
        const bool finished = RunJobs(todo.size(), workers, [&](size_t k) {
            computed[k] = TFingerprintCache::Compute(names[todo[k]], strong);
            ready[k] = 1;
        }, step);
        for (size_t k = 0; k < todo.size(); ++k)
            if (ready[k]) {
                cache.Keep(names[todo[k]], computed[k], strong);
                out[todo[k]] = computed[k].Fingerprint;
            }
        base += static_cast<int>(todo.size());
        return finished;
    };

    std::vector<size_t> all(n);
    std::iota(all.begin(), all.end(), size_t(0));
    std::vector<std::optional<TPictureFingerprint>> quick(n);
    if (!compute(all, false, quick)) return std::nullopt;
    // Only files that share their quick fingerprint can show the same as another.
    std::map<TPictureFingerprint, std::vector<size_t>> byQuick;
    for (size_t i = 0; i < n; ++i)
        if (quick[i]) byQuick[*quick[i]].push_back(i);
    std::vector<size_t> candidates;
    for (const auto& [print, members] : byQuick)
        if (members.size() > 1) candidates.insert(candidates.end(), members.begin(), members.end());
    std::sort(candidates.begin(), candidates.end());
    // The strong pass adds its files to the total: with 10 names and 3 candidates, progress runs
    // to 13.
    total += static_cast<int>(candidates.size());
    std::vector<std::optional<TPictureFingerprint>> result = quick;
    // Candidates lose their quick fingerprint first, so one whose strong read fails ends with
    // none, and SameGroups sees only strong ones.
    for (const size_t i : candidates) result[i].reset();
    if (!compute(candidates, true, result)) return std::nullopt;
    if (progress) progress(total, total);
    return result;
}

std::vector<std::vector<int>> SameGroups(const std::vector<std::optional<TPictureFingerprint>>& fingerprints) {
    std::map<TPictureFingerprint, std::vector<int>> byPrint;
    for (size_t i = 0; i < fingerprints.size(); ++i)
        if (fingerprints[i] && fingerprints[i]->Strong) byPrint[*fingerprints[i]].push_back(static_cast<int>(i));
    std::vector<std::vector<int>> groups;
    for (auto& [print, members] : byPrint)
        if (members.size() > 1) groups.push_back(std::move(members));
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

std::vector<int> LaterCopies(const std::vector<std::optional<TPictureFingerprint>>& fingerprints) {
    std::vector<int> later;
    // The first of each group is the one kept; the rest are the copies.
    for (const auto& group : SameGroups(fingerprints)) later.insert(later.end(), group.begin() + 1, group.end());
    std::sort(later.begin(), later.end());
    return later;
}

}  // namespace tbx
