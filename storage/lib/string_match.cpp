#include "storage/lib/string_match.h"

#include <cstddef>
#include <cstdint>

#include "storage/lib/ansi_text.h"
#include "storage/lib/locale_compare.h"

namespace vovida {

namespace {

constexpr int kNone = -1;

struct WildcardSyntax {
    int AnyRun;   // the character that matches any run
    int OneChar;  // the character that matches one character, or kNone
    int Escape;   // the escape character, or kNone
};

// One matcher for names and file masks. It keeps one back-track point, the last
// any-run wildcard met and the name position it started at; a later wildcard
// replaces it, because whatever an earlier one could still absorb the later one
// can too. Each back-track moves the name position on, so the work is at most
// name length times pattern length. When the name is used up, acceptRest
// decides whether the rest of the pattern matches the empty remainder.
template <typename Same, typename AcceptRest>
bool MatchWildcards(std::string_view name, std::string_view pattern, WildcardSyntax syntax,
                    Same same, AcceptRest acceptRest) {
    constexpr std::size_t kNoStar = std::string_view::npos;
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starP = kNoStar;  // position of the last any-run wildcard
    std::size_t starN = 0;        // name position where it started absorbing
    for (;;) {
        if (n == name.size()) {
            if (acceptRest(pattern.substr(p))) return true;
        } else if (p < pattern.size()) {
            const int pc = static_cast<std::uint8_t>(pattern[p]);
            if (pc == syntax.Escape && p + 1 < pattern.size()) {
                if (same(pattern[p + 1], name[n])) {
                    p += 2;
                    ++n;
                    continue;
                }
            } else if (pc == syntax.AnyRun) {
                starP = p++;
                starN = n;
                continue;
            } else if (pc == syntax.OneChar) {
                ++p;
                ++n;
                continue;
            } else if (same(pattern[p], name[n])) {
                ++p;
                ++n;
                continue;
            }
        }
        // No match here: let the last any-run wildcard absorb one more character.
        if (starP == kNoStar || starN >= name.size()) return false;
        n = ++starN;
        p = starP + 1;
    }
}

}  // namespace

bool MatchLike(TLocaleID locale, const char* value, const char* pattern, char escape) {
    if (!value) value = "";
    if (!pattern) pattern = "";
    const TLocaleCharOrder* order =
        locale == kAnsiStandardLocale ? nullptr : GetLocaleCharOrder(locale, kLocaleStringFlags);
    auto same = [&](char v, char p) {
        if (locale == kAnsiStandardLocale) return v == p;
        return order != nullptr && order->Compare(v, p) == 0;
    };
    // True when the pattern from q on is nothing but "%" wildcards (or empty).
    auto onlyPercents = [&](const char* q) {
        for (; *q; ++q)
            if (*q != '%' || *q == escape) return false;
        return true;
    };

    const char* v = value;
    const char* p = pattern;
    const char* backP = nullptr;  // the last "%" met, or none
    const char* backV = nullptr;  // the value position when it was met
    for (;;) {
        if (p[0] == '%' && p[1] == 0 && escape != '%') return true;
        if (*v == 0) {
            if (onlyPercents(p)) return true;
        } else {
            bool literal = false;
            if (escape != 0 && *p == escape) {
                ++p;
                literal = true;
            }
            if (!literal && *p == '%') {
                backP = p++;
                backV = v;
                continue;
            }
            if (!literal && *p == '_') {
                ++p;
                ++v;
                continue;
            }
            if (*p != 0 && same(*v, *p)) {
                ++p;
                ++v;
                continue;
            }
        }
        // Mismatch: give the last "%" one more character of the value, if any.
        if (!backP || *backV == 0) return false;
        p = backP;
        v = backV + 1;
        backP = nullptr;
    }
}

bool MatchWildcard(std::string_view name, std::string_view pattern, bool sqlMode,
                   std::string_view escape, bool caseSensitive) {
    const WildcardSyntax syntax{sqlMode ? '%' : '*', sqlMode ? '_' : kNone,
                                escape.empty() ? kNone : static_cast<std::uint8_t>(escape[0])};
    const TLocaleCharOrder* order =
        GetLocaleCharOrder(kLocaleUserDefault, caseSensitive ? 0 : kNormIgnoreCase);
    auto same = [&](char p, char c) { return order ? order->Compare(p, c) == 0 : p == c; };
    auto acceptRest = [&](std::string_view rest) {
        return rest.empty() || (rest.size() == 1 && static_cast<std::uint8_t>(rest[0]) ==
                                                        static_cast<std::uint8_t>(syntax.AnyRun));
    };
    return MatchWildcards(name, pattern, syntax, same, acceptRest);
}

bool MatchFileMask(std::string_view name, std::string_view mask) {
    auto same = [](char p, char c) {
        return AnsiUpperChar(static_cast<std::uint8_t>(p)) ==
               AnsiUpperChar(static_cast<std::uint8_t>(c));
    };
    auto acceptRest = [](std::string_view rest) {
        std::size_t m = 0;
        while (m < rest.size() && rest[m] == '*') ++m;
        rest.remove_prefix(m);
        return rest.empty() || rest == ".*";  // "*.*" also takes names without a dot
    };
    return MatchWildcards(name, mask, WildcardSyntax{'*', '?', kNone}, same, acceptRest);
}

void AdvanceChar(TLocaleID, const char*& p) {
    if (*p) ++p;
}

int CompareCharsAt(TLocaleID locale, const char* a, const char* b) {
    return CompareLocaleChars(locale, *a, *b);
}

int CompareCharPair(TLocaleID locale, char a, char b) {
    return CompareLocaleChars(locale, a, b);
}

int CompareWildcardChars(char a, char b, bool caseSensitive) {
    const TLocaleCharOrder* order =
        GetLocaleCharOrder(kLocaleUserDefault, caseSensitive ? 0 : kNormIgnoreCase);
    if (order) return order->Compare(a, b);
    const auto x = static_cast<std::uint8_t>(a);
    const auto y = static_cast<std::uint8_t>(b);
    return (x > y) - (x < y);
}

}  // namespace vovida
