#pragma once
// Text helpers: comparison without regard to letter case, and wildcard masks.
// Names are UTF-8 byte strings; letters of the Latin, Greek and Cyrillic alphabets fold to lower
// case (so "ÁRVÍZTŰRŐ.GIF" and "árvíztűrő.gif" compare equal); bytes that are no valid UTF-8
// compare as they are.

#include <string>
#include <string_view>

namespace tbx {

// The lower-case form of a name, for comparisons only.
std::string FoldCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp, over the folded forms.
int CompareText(std::string_view a, std::string_view b);

// A wildcard mask: '*' any run of characters, '?' exactly one character; letter case is not
// distinguished. "*.*" and "*" match every name.
class TMask {
public:
    explicit TMask(std::string_view mask);
    bool Matches(std::string_view name) const;

private:
    enum class Kind { All, Suffix, General };
    Kind kind_;
    std::string folded_;  // folded mask (General) or folded suffix (Suffix)
};

inline bool MatchesMask(std::string_view name, std::string_view mask) { return TMask(mask).Matches(name); }

}  // namespace tbx
