#pragma once
// The files that show the same animation in other forms (resized, recoloured, re-encoded, cropped
// a little, re-timed): their signatures, from the index where it knows the unchanged file, and
// the groups of files whose signatures are close, found without comparing every pair.
// No window here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gif/display/GIFSignature.h"

namespace tbx {

class TIndex;

// What the index keeps signatures as (its table of what later work learnt).
inline constexpr const char* kSignatureKind = "signature-1";

// The signatures of names: from the index for files it knows as they are now, else computed on
// workers (0: on the calling thread) and kept in it. progress(done, total) runs on the calling
// thread now and then and answers whether to go on; nothing when it stopped the work (what was
// computed is still kept). Files that do not load get no signature.
std::optional<std::vector<std::optional<TAnimationSignature>>> Signatures(
    const std::vector<std::string>& names, TIndex* index, int workers,
    const std::function<bool(int done, int total)>& progress);

struct TSimilarGroup {
    // Indices into the signatures, in list order.
    std::vector<int> Members;
    // The largest distance of the pairs that joined the group.
    double Distance = 0;
    bool operator==(const TSimilarGroup&) const = default;
};

struct TSimilarSearch {
    // Pairs at most this far apart are joined (and through them, their groups).
    double Threshold = kDefaultSimilarThreshold;
    // Counted by the search: the exact distances it computed.
    int64_t Compared = 0;
};

// The groups of two or more signatures joined by pairs within the threshold, ordered by their
// first member. Only candidates are compared exactly: pairs of the same kind (still or
// animation), screens' aspect ratios within 3 %, and the hashes of the frames on show at the
// pass's start, middle and end close for at least two of the three (found through their
// 16-bit quarters: pairs that share none in any of the three are never looked at).
std::vector<TSimilarGroup> SimilarGroups(const std::vector<std::optional<TAnimationSignature>>& signatures,
                                         TSimilarSearch& search);

// The same grouping comparing every pair (to check what the candidates miss).
std::vector<TSimilarGroup> SimilarGroupsOfAllPairs(const std::vector<std::optional<TAnimationSignature>>& signatures,
                                                   TSimilarSearch& search);

}  // namespace tbx
