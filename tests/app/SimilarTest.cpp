// Near copies of the suites' animations, made here with gifsicle and ImageMagick, are grouped
// with their originals; animations alike only in part are not; and the candidates find the
// groups that comparing every pair finds, with fewer comparisons.

#include <gtest/gtest.h>

#include <map>

#include "SimilarPairs.h"
#include "TempDir.h"
#include "app/Similar.h"

using namespace tbx;

namespace {

TEST(SimilarTest, NearCopiesAreGroupedAndAnimationsAlikeOnlyInPartAreNot) {
    const similarpairs::TTools tools = similarpairs::FindTools();
    if (!tools.Missing.empty()) GTEST_SKIP() << "cannot make the pairs: " << tools.Missing;
    sortertest::TTempDir dir;
    std::vector<similarpairs::TPair> pairs;
    ASSERT_EQ(similarpairs::MakePairs(TOBRENIX_TESTDATA_DIR, dir.Path(), tools, pairs), "");
    std::vector<std::string> names;
    std::map<std::string, int> at;
    for (const auto& p : pairs)
        for (const std::string& name : {p.A, p.B})
            if (at.emplace(name, int(names.size())).second) names.push_back(name);
    const auto signatures = Signatures(names, nullptr, 2, nullptr);
    ASSERT_TRUE(signatures);
    for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE((*signatures)[i]) << names[i];

    int alike = 0;
    for (const auto& p : pairs) {
        const double d = SignatureDistance(*(*signatures)[size_t(at[p.A])], *(*signatures)[size_t(at[p.B])]);
        if (p.Alike) {
            ++alike;
            EXPECT_LE(d, kDefaultSimilarThreshold) << p.What << ": " << p.B;
        } else {
            EXPECT_GT(d, kDefaultSimilarThreshold) << p.What << ": " << p.B;
        }
    }
    EXPECT_GE(alike, 40);

    TSimilarSearch candidates, all;
    const std::vector<TSimilarGroup> groups = SimilarGroups(*signatures, candidates);
    EXPECT_EQ(groups, SimilarGroupsOfAllPairs(*signatures, all));
    // Here most files have near copies, so most pairs are candidates; still not all.
    EXPECT_LT(candidates.Compared, all.Compared);
    std::vector<int> groupOf(names.size(), -1);
    for (size_t g = 0; g < groups.size(); ++g)
        for (const int m : groups[g].Members) groupOf[size_t(m)] = int(g);
    for (const auto& p : pairs) {
        const int a = groupOf[size_t(at[p.A])], b = groupOf[size_t(at[p.B])];
        if (p.Alike)
            EXPECT_TRUE(a >= 0 && a == b) << p.What << ": " << p.B;
        else
            EXPECT_FALSE(a >= 0 && a == b) << p.What << ": " << p.B;
    }
}

}  // namespace
