/*
 * Checks the case-insensitive text helpers: SameText and CompareText fold case across accented
 * UTF-8 letters, MatchesMask applies wildcard masks with the same folding, and TStringList finds
 * entries regardless of case while throwing EListError on a bad index.
 */
#include <gtest/gtest.h>

#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

using namespace tbx;

TEST(Text, CaseInsensitiveComparison) {
    EXPECT_TRUE(SameText("A.GIF", "a.gif"));
    EXPECT_TRUE(SameText("ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP.gif", "árvíztűrő tükörfúrógép.GIF"));
    EXPECT_FALSE(SameText("a.gif", "a.gi"));
    EXPECT_LT(CompareText("apple", "Banana"), 0);
    // Ő and ő are two-byte UTF-8 letters, so folding has to reach beyond the ASCII range for these
    // to compare equal.
    EXPECT_EQ(CompareText("Ő", "ő"), 0);
    // Bytes that are no UTF-8 compare as they are.
    EXPECT_FALSE(SameText(std::string("\xC1"), std::string("\xE1")));
}

TEST(Text, Masks) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.gif", "a.gif", true},      {"*.gif", "A.GIF", true},     {"*.gif", "x.gif.bak", false},
        {"*.gif", ".gif", true},       {"*.gif", "gif", false},      {"*.*", "README", true},
        {"*", "anything", true},       {"a?c.gif", "abc.GIF", true}, {"a?c.gif", "ac.gif", false},
        {"a?c.gif", "aőc.gif", true},  {"*b*.gif", "xbx.gif", true}, {"*.GIF", "Kép.gif", true},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.mask << " " << c.name;
}

TEST(StringList, IndexOfIgnoresCaseAndBoundsAreChecked) {
    TStringList list;
    list.Add("/a/B.gif");
    list.Add("/a/c.gif");
    EXPECT_EQ(list.IndexOf("/A/b.GIF"), 0);
    EXPECT_EQ(list.IndexOf("/a/d.gif"), -1);
    // Index 2 is one past the two entries.
    EXPECT_THROW(list[2], EListError);
    list.Delete(0);
    EXPECT_EQ(list[0], "/a/c.gif");
    // Text puts CR LF after each entry, so a single entry still ends with it.
    EXPECT_EQ(list.Text(), "/a/c.gif\r\n");
}
