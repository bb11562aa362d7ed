/*
 * Computes animation signatures for a list of files and groups the files whose signatures lie
 * within a threshold of each other. Signatures takes a stored signature from the index for each
 * file it knows in its current version, computes the rest on workers, and writes new ones back.
 * SimilarGroups reduces each usable signature to an aspect bucket and three frame hashes, and
 * finds candidate pairs through a table of the hashes' 16-bit quarters; it computes exact
 * distances only for those pairs. SimilarGroupsOfAllPairs compares every comparable pair instead.
 * Both hand the joined pairs to GroupsOf, which merges them with a union-find.
 */
#include "app/Similar.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "app/Facts.h"
#include "app/Index.h"
#include "platform/Classes.h"
#include "platform/FileSystem.h"

namespace tbx {

std::optional<std::vector<std::optional<TAnimationSignature>>> Signatures(
    const std::vector<std::string>& names, TIndex* index, int workers,
    const std::function<bool(int done, int total)>& progress) {
    const size_t n = names.size();
    std::vector<std::optional<TAnimationSignature>> result(n);
    std::vector<size_t> todo;
    // All index reads happen inside one BeginLookUps/EndLookUps bracket, before any worker starts.
    if (index) index->BeginLookUps();
    for (size_t i = 0; i < n; ++i) {
        // A stored signature counts only when the file's version now matches the stored one and
        // its bytes decode; a failed decode leaves result[i] empty, and the file falls through to
        // be computed.
        if (index)
            if (const std::optional<TFileVersion> now = FileVersionOf(names[i]))
                if (const std::optional<std::string> kept = index->Learnt(names[i], *now, kSignatureKind))
                    if ((result[i] = SignatureFromBytes(kept->data(), kept->size()))) continue;
        todo.push_back(i);
    }
    if (index) index->EndLookUps();
    struct TComputed {
        // The file as it was while it was read, when it stood still.
        std::optional<TFileVersion> Stamp;
        std::optional<TAnimationSignature> Signature;
        int64_t ReadSinceNs = 0;
    };
    std::vector<TComputed> computed(todo.size());
    // This is char rather than bool, so jobs on different workers write separate bytes; entries
    // left at 0 belong to jobs that never ran because progress stopped the run.
    std::vector<char> ready(todo.size(), 0);
    // Progress starts from the files the index already supplied: with 10 names and 4 found in the
    // index, the first report is progress(4 + done, 10).
    const int known = static_cast<int>(n - todo.size()), total = static_cast<int>(n);
    const bool finished = RunJobs(
        todo.size(), workers,
        [&](size_t k) {
            TComputed& c = computed[k];
            // The time is taken before the file is read and passed to KeepLearnt with the
            // signature.
            c.ReadSinceNs = WallClockNs();
            const std::optional<TFileVersion> before = FileVersionOf(names[todo[k]]);
            c.Signature = FileSignature(names[todo[k]]);
            const std::optional<TFileVersion> after = FileVersionOf(names[todo[k]]);
            // The stamp is kept only when the version is the same before and after the read, so a
            // file that changed mid-read still gets its signature returned but never stored.
            if (before && after && *before == *after) c.Stamp = before;
            ready[k] = 1;
        },
        [&](int done) { return !progress || progress(known + done, total); });
    // Results of finished jobs are placed and kept even when the run was stopped.
    for (size_t k = 0; k < todo.size(); ++k) {
        if (!ready[k]) continue;
        result[todo[k]] = computed[k].Signature;
        // Only signatures go in: a file that does not load may yet be one that could not be opened.
        if (index && computed[k].Stamp && computed[k].Signature)
            index->KeepLearnt(names[todo[k]], *computed[k].Stamp, kSignatureKind, SignatureBytes(*computed[k].Signature),
                              computed[k].ReadSinceNs);
    }
    if (index) index->Flush();
    // A stopped run returns nothing, but the index has already been flushed with what was
    // computed.
    if (!finished) return std::nullopt;
    if (progress) progress(total, total);
    return result;
}

namespace {

// Screens whose aspect ratios differ by more than this never show the same animation.
const double kAspectSpan = std::log(1.03);
// Key frames' shape hashes further apart than this do not make a candidate.
constexpr int kKeyRadius = 16;

// The shape hash of the frame on show at t.
uint64_t ShapeAt(const TAnimationSignature& s, int64_t t) {
    // upper_bound finds the first frame that starts after t, and the one before it is on show.
    // With starts at 0, 100 and 250, t = 150 gives the frame at 100. A t before the first start
    // gives the first frame. Frames must not be empty.
    const auto after = std::upper_bound(s.Frames.begin(), s.Frames.end(), t,
                                        [](int64_t at, const TSignatureFrame& f) { return at < f.StartMs; });
    return after == s.Frames.begin() ? s.Frames.front().Shape : std::prev(after)->Shape;
}

// A signature reduced to what the candidate search needs; Index points back into the signatures
// vector.
struct TKeyed {
    int Index = 0;
    bool Still = false;
    double LogAspect = 0;
    int64_t Bucket = 0;
    // At the pass's start, middle and end.
    uint64_t Keys[3] {};
};

class TUnion {
public:
    // Each element starts as its own set.
    explicit TUnion(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), size_t(0)); }
    // Path halving: each step links a node to its grandparent, which shortens later searches.
    size_t Find(size_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }
    // The smaller root becomes the parent, so each set's root is its smallest index.
    void Join(size_t a, size_t b) {
        a = Find(a), b = Find(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<size_t> parent_;
};

struct TJoin {
    int A, B;
    double Distance;
};

// Only indices named by some join become members, so unjoined signatures form no group. Because i
// rises, groups are created in order of their first members.
std::vector<TSimilarGroup> GroupsOf(size_t n, const std::vector<TJoin>& joins) {
    TUnion sets(n);
    for (const TJoin& j : joins) sets.Join(size_t(j.A), size_t(j.B));
    std::unordered_map<size_t, size_t> groupOf;
    std::vector<TSimilarGroup> groups;
    std::vector<char> inGroup(n, 0);
    for (const TJoin& j : joins) inGroup[size_t(j.A)] = inGroup[size_t(j.B)] = 1;
    for (size_t i = 0; i < n; ++i) {
        if (!inGroup[i]) continue;
        const size_t root = sets.Find(i);
        const auto [it, made] = groupOf.emplace(root, groups.size());
        if (made) groups.emplace_back();
        groups[it->second].Members.push_back(int(i));
    }
    for (const TJoin& j : joins) {
        // The root is always in groupOf, because A, being named in a join, was added to a group
        // above.
        TSimilarGroup& g = groups[groupOf[sets.Find(size_t(j.A))]];
        g.Distance = std::max(g.Distance, j.Distance);
    }
    // Made in order of their first members already.
    return groups;
}

// Signatures that are missing, have no frames or have no positive aspect are skipped. Key times
// for PassMs = 1000 are 0, 500 and 999; the last is clamped to 0 for an empty pass.
std::vector<TKeyed> Keyed(const std::vector<std::optional<TAnimationSignature>>& signatures) {
    std::vector<TKeyed> keyed;
    for (size_t i = 0; i < signatures.size(); ++i) {
        const auto& s = signatures[i];
        if (!s || s->Frames.empty() || s->Aspect() <= 0) continue;
        TKeyed k;
        k.Index = int(i);
        k.Still = s->Still();
        k.LogAspect = std::log(s->Aspect());
        // kAspectSpan is about 0.0296, so a 16:9 aspect (log about 0.575) falls in bucket 19.
        // Aspects within the span differ by at most one bucket.
        k.Bucket = int64_t(std::floor(k.LogAspect / kAspectSpan));
        k.Keys[0] = ShapeAt(*s, 0);
        k.Keys[1] = ShapeAt(*s, s->PassMs / 2);
        k.Keys[2] = ShapeAt(*s, std::max<int64_t>(0, s->PassMs - 1));
        keyed.push_back(k);
    }
    return keyed;
}

// Only a still and a still, or an animation and an animation, within the 3 % aspect span get
// compared.
bool Comparable(const TKeyed& a, const TKeyed& b) {
    return a.Still == b.Still && std::abs(a.LogAspect - b.LogAspect) <= kAspectSpan;
}

}  // namespace

std::vector<TSimilarGroup> SimilarGroups(const std::vector<std::optional<TAnimationSignature>>& signatures,
                                         TSimilarSearch& search) {
    const std::vector<TKeyed> keyed = Keyed(signatures);
    // Multi-index hashing: each key's four 16-bit quarters, by kind, key, quarter and aspect
    // bucket. Two keys within kKeyRadius often share a quarter exactly; pairs sharing none in
    // any key are not candidates.
    const auto slot = [](const TKeyed& k, int key, int quarter, int64_t bucket) {
        // Chunk in bits 0–15, key and quarter (0–11) in bits 16–19, kind in bit 21, bucket from
        // bit 22 up.
        const uint64_t chunk = (k.Keys[key] >> (16 * quarter)) & 0xFFFF;
        return (uint64_t(bucket) << 22) ^ (uint64_t(k.Still) << 21) ^ (uint64_t(key * 4 + quarter) << 16) ^ chunk;
    };
    std::unordered_map<uint64_t, std::vector<int>> table;
    std::unordered_set<uint64_t> seen;
    std::vector<TJoin> joins;
    // An entry goes into the table only after its own search, so each pair is met with j earlier
    // than i.
    for (size_t i = 0; i < keyed.size(); ++i) {
        const TKeyed& a = keyed[i];
        for (int key = 0; key < 3; ++key)
            for (int quarter = 0; quarter < 4; ++quarter)
                for (int64_t bucket = a.Bucket - 1; bucket <= a.Bucket + 1; ++bucket) {
                    const auto found = table.find(slot(a, key, quarter, bucket));
                    if (found == table.end()) continue;
                    for (const int j : found->second) {
                        // The same pair can turn up through several slots; the seen set lets it
                        // through once.
                        if (!seen.insert(uint64_t(j) * keyed.size() + i).second) continue;
                        const TKeyed& b = keyed[size_t(j)];
                        if (!Comparable(a, b)) continue;
                        int close = 0;
                        // This counts the keys within the Hamming radius; at least two of the
                        // three must be close.
                        for (int k = 0; k < 3; ++k) close += std::popcount(a.Keys[k] ^ b.Keys[k]) <= kKeyRadius;
                        if (close < 2) continue;
                        ++search.Compared;
                        // The earlier signature comes first, both here and in the join, matching
                        // the order used by SimilarGroupsOfAllPairs.
                        const double d = SignatureDistance(*signatures[size_t(b.Index)], *signatures[size_t(a.Index)]);
                        if (d <= search.Threshold) joins.push_back({b.Index, a.Index, d});
                    }
                }
        // Each entry is filed under its own bucket only, so the neighbouring buckets must be
        // searched from the other side, which the bucket loop above does.
        for (int key = 0; key < 3; ++key)
            for (int quarter = 0; quarter < 4; ++quarter) {
                std::vector<int>& members = table[slot(a, key, quarter, a.Bucket)];
                // A key whose quarters repeat (a flat frame's) lists it once per slot.
                if (members.empty() || members.back() != int(i)) members.push_back(int(i));
            }
    }
    return GroupsOf(signatures.size(), joins);
}

// Compared counts every comparable pair here, which gives a baseline for the candidate search.
std::vector<TSimilarGroup> SimilarGroupsOfAllPairs(const std::vector<std::optional<TAnimationSignature>>& signatures,
                                                   TSimilarSearch& search) {
    const std::vector<TKeyed> keyed = Keyed(signatures);
    std::vector<TJoin> joins;
    for (size_t i = 0; i < keyed.size(); ++i)
        for (size_t j = i + 1; j < keyed.size(); ++j) {
            if (!Comparable(keyed[i], keyed[j])) continue;
            ++search.Compared;
            const double d = SignatureDistance(*signatures[size_t(keyed[i].Index)], *signatures[size_t(keyed[j].Index)]);
            if (d <= search.Threshold) joins.push_back({keyed[i].Index, keyed[j].Index, d});
        }
    return GroupsOf(signatures.size(), joins);
}

}  // namespace tbx
