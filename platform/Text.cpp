/*
 * Case-insensitive comparison folds both sides to lower case and compares bytes. ASCII text is
 * lowered byte by byte; other text is decoded as UTF-8, each code point folded through ranges for
 * Latin-1, Latin Extended-A, Greek and Cyrillic and re-encoded, with invalid bytes copied
 * unchanged. TMask folds its pattern once and chooses among matching everything, a plain suffix
 * after a leading star, and a backtracking scan in which '?' and '*' step over whole UTF-8
 * characters.
 */
#include "platform/Text.h"

#include <cstdint>

namespace tbx {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i, or returns -1 for a
// byte that starts no valid sequence (i then advances by one).
int32_t DecodeUtf8(std::string_view s, size_t& i) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    int32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return -1;
    }
    // A lead byte whose sequence would run past the end counts as one stray byte.
    if (i + len > s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // kMin is the smallest code point each length may carry, rejecting overlong forms: C0 80
    // decodes to 0, below 0x80, and gives -1; surrogates and values above 0x10FFFF fail too.
    static constexpr int32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += len;
    return cp;
}

void EncodeUtf8(int32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Capitals map by fixed offsets. In Latin Extended-A they are even in some runs and odd in others:
// 0x150 becomes 0x151, 0x139 becomes 0x13A, while 0x130, 0x131 and other unpaired points stay.
// Every result encodes in as many UTF-8 bytes as its input.
int32_t FoldCodePoint(int32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x178) return 0xFF;
        if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
            return (c % 2 == 0) ? c + 1 : c;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
        return c;
    }
    if (c >= 0x386 && c <= 0x3AB) {
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return c + 0x25;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 0x3F;
        if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 0x20;
        return c;
    }
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    return c;
}

bool IsAscii(std::string_view s) {
    for (char ch : s)
        if (static_cast<uint8_t>(ch) >= 0x80) return false;
    return true;
}

// Advances past one character (a code point, or a single stray byte).
size_t NextChar(std::string_view s, size_t i) {
    // DecodeUtf8 always advances at least one byte, so a stray byte counts as one character and
    // the scans below always progress.
    DecodeUtf8(s, i);
    return i;
}

// Only the last star is remembered: on a mismatch that star takes one more character from where it
// began and the mask resumes after it. Literals compare byte by byte, so a multibyte letter in the
// mask must match all its bytes.
bool MatchGeneral(std::string_view mask, std::string_view name) {
    size_t m = 0, n = 0;
    size_t starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starM = ++m;
            starN = n;
        } else if (m < mask.size() && mask[m] == '?') {
            ++m;
            n = NextChar(name, n);
        } else if (m < mask.size() && mask[m] == name[n]) {
            ++m;
            ++n;
        } else if (starM != std::string_view::npos) {
            m = starM;
            n = starN = NextChar(name, starN);
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // Trailing stars match nothing, so "abc*" matches "abc".
    return m == mask.size();
}

}  // namespace

std::string FoldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    if (IsAscii(text)) {
        for (char ch : text) out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
        return out;
    }
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        const int32_t cp = DecodeUtf8(text, i);
        // An invalid byte passes through unchanged; DecodeUtf8 has advanced past just that byte.
        if (cp < 0)
            out += text[start];
        else
            EncodeUtf8(FoldCodePoint(cp), out);
    }
    return out;
}

// The byte loop runs only for equal-length ASCII pairs; anything else compares the full folded
// forms.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() == b.size() && IsAscii(a) && IsAscii(b)) {
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x += 32;
            if (y >= 'A' && y <= 'Z') y += 32;
            if (x != y) return false;
        }
        return true;
    }
    return FoldCase(a) == FoldCase(b);
}

// Folded forms compare bytewise, which for UTF-8 follows code point order.
int CompareText(std::string_view a, std::string_view b) { return FoldCase(a).compare(FoldCase(b)); }

TMask::TMask(std::string_view mask) {
    const std::string folded = FoldCase(mask);
    if (folded == "*" || folded == "*.*") {
        kind_ = Kind::All;
        return;
    }
    // A single leading star and no other wildcard makes a suffix test: "*.GIF" keeps ".gif", while
    // "**" and "*a?" stay General.
    if (!folded.empty() && folded[0] == '*' && folded.find_first_of("*?", 1) == std::string::npos) {
        kind_ = Kind::Suffix;
        folded_ = folded.substr(1);
        return;
    }
    kind_ = Kind::General;
    folded_ = folded;
}

bool TMask::Matches(std::string_view name) const {
    switch (kind_) {
        case Kind::All:
            return true;
        case Kind::Suffix: {
            // Folding keeps the byte length, so a name shorter than the suffix cannot match.
            if (name.size() < folded_.size()) return false;
            if (IsAscii(name)) {
                const std::string_view tail = name.substr(name.size() - folded_.size());
                for (size_t i = 0; i < tail.size(); ++i) {
                    char c = tail[i];
                    if (c >= 'A' && c <= 'Z') c += 32;
                    if (c != folded_[i]) return false;
                }
                return true;
            }
            const std::string f = FoldCase(name);
            return f.size() >= folded_.size() && f.compare(f.size() - folded_.size(), folded_.size(), folded_) == 0;
        }
        case Kind::General:
            // The mask was folded once in the constructor; the name is folded on each call.
            return MatchGeneral(folded_, FoldCase(name));
    }
    return false;
}

}  // namespace tbx
