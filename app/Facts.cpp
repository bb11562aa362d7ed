#include "app/Facts.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace tbx {

bool TFactsFilter::Passes(const TFileFacts* facts) const {
    if (!Active()) return true;
    if (!facts) return false;
    return Frames.Holds(facts->Frames) && DurationMs.Holds(facts->PassMs) && Width.Holds(facts->Width) &&
           Height.Holds(facts->Height) && FileSize.Holds(facts->FileSize);
}

namespace {

int64_t OrderValue(const TFileFacts& f, TOrderKey key) {
    switch (key) {
        case TOrderKey::Frames: return f.Frames;
        case TOrderKey::Duration: return f.PassMs;
        case TOrderKey::FileSize: return f.FileSize;
        case TOrderKey::Area: return int64_t(f.Width) * int64_t(f.Height);
        case TOrderKey::Search: break;
    }
    return 0;
}

}  // namespace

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
    if (order.Active())
        std::stable_sort(rows.begin(), rows.end(), [&](const TRow& a, const TRow& b) {
            if (!a.Facts || !b.Facts) return a.Facts && !b.Facts;
            const int64_t x = OrderValue(*a.Facts, order.Key), y = OrderValue(*b.Facts, order.Key);
            return order.Descending ? x > y : x < y;
        });
    std::vector<std::string> shown;
    shown.reserve(rows.size());
    for (const TRow& r : rows) shown.push_back(*r.Name);
    return shown;
}

// ---- the same pictures ----

std::optional<TFingerprintCache::TEntry> TFingerprintCache::Stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    TEntry e;
    e.Device = st.st_dev;
    e.Inode = st.st_ino;
    e.Size = st.st_size;
    e.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return e;
}

bool TFingerprintCache::Known(const std::string& path) {
    const auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    const std::optional<TEntry> now = Stamp(path);
    return now && now->Device == it->second.Device && now->Inode == it->second.Inode && now->Size == it->second.Size &&
           now->ModifiedNs == it->second.ModifiedNs;
}

TFingerprintCache::TEntry TFingerprintCache::Compute(const std::string& path) {
    const std::optional<TEntry> before = Stamp(path);
    TEntry e;
    e.Fingerprint = FileFingerprint(path);
    const std::optional<TEntry> after = Stamp(path);
    if (before && after && before->Device == after->Device && before->Inode == after->Inode &&
        before->Size == after->Size && before->ModifiedNs == after->ModifiedNs) {
        e.Device = after->Device;
        e.Inode = after->Inode;
        e.Size = after->Size;
        e.ModifiedNs = after->ModifiedNs;
        e.Stable = true;
    }
    return e;
}

void TFingerprintCache::Keep(const std::string& path, const TEntry& entry) {
    if (entry.Stable)
        entries_[path] = entry;
    else
        entries_.erase(path);
}

std::optional<TPictureFingerprint> TFingerprintCache::Get(const std::string& path) {
    if (Known(path)) return entries_[path].Fingerprint;
    const TEntry e = Compute(path);
    Keep(path, e);
    return e.Fingerprint;
}

std::optional<std::vector<std::optional<TPictureFingerprint>>> Fingerprints(
    const std::vector<std::string>& names, TFingerprintCache& cache, int workers,
    const std::function<bool(int done)>& progress) {
    const size_t n = names.size();
    std::vector<std::optional<TPictureFingerprint>> result(n);
    // What the cache answers is taken here; the rest is computed on the workers.
    std::vector<size_t> todo;
    for (size_t i = 0; i < n; ++i) {
        if (cache.Known(names[i]))
            result[i] = cache.Get(names[i]);
        else
            todo.push_back(i);
    }
    std::vector<TFingerprintCache::TEntry> computed(todo.size());
    std::vector<char> ready(todo.size(), 0);
    std::atomic<size_t> next {0};
    std::atomic<int> done {static_cast<int>(n - todo.size())};
    std::atomic<bool> stop {false};
    // Each worker writes only the slots it claimed; the cache is filled on this thread.
    const auto work = [&] {
        for (;;) {
            if (stop) return;
            const size_t k = next++;
            if (k >= todo.size()) return;
            computed[k] = TFingerprintCache::Compute(names[todo[k]]);
            ready[k] = 1;
            ++done;
        }
    };
    std::vector<std::thread> threads;
    const int wanted = std::min<int>(std::max(0, workers), static_cast<int>(todo.size()));
    for (int i = 0; i < wanted; ++i) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            break;
        }
    }
    bool stopped = false;
    if (threads.empty()) {
        for (size_t k = 0; k < todo.size(); ++k) {
            if (progress && !progress(done)) {
                stopped = true;
                break;
            }
            computed[k] = TFingerprintCache::Compute(names[todo[k]]);
            ready[k] = 1;
            ++done;
        }
    } else {
        while (done < static_cast<int>(n)) {
            if (progress && !progress(done)) {
                stopped = true;
                stop = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(progress ? 20 : 1));
        }
        for (std::thread& t : threads) t.join();
    }
    // Kept for the run, also when stopped: the next command over these files takes them from here.
    for (size_t k = 0; k < todo.size(); ++k)
        if (ready[k]) {
            cache.Keep(names[todo[k]], computed[k]);
            result[todo[k]] = computed[k].Fingerprint;
        }
    if (stopped) return std::nullopt;
    if (progress) progress(done);
    return result;
}

std::vector<std::vector<int>> SameGroups(const std::vector<std::optional<TPictureFingerprint>>& fingerprints) {
    std::map<TPictureFingerprint, std::vector<int>> byPrint;
    for (size_t i = 0; i < fingerprints.size(); ++i)
        if (fingerprints[i]) byPrint[*fingerprints[i]].push_back(static_cast<int>(i));
    std::vector<std::vector<int>> groups;
    for (auto& [print, members] : byPrint)
        if (members.size() > 1) groups.push_back(std::move(members));
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

std::vector<int> LaterCopies(const std::vector<std::optional<TPictureFingerprint>>& fingerprints) {
    std::vector<int> later;
    for (const auto& group : SameGroups(fingerprints)) later.insert(later.end(), group.begin() + 1, group.end());
    std::sort(later.begin(), later.end());
    return later;
}

}  // namespace tbx
