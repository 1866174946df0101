// Locale-aware comparison and case mapping of the engine's Windows-1252 text,
// and the helpers that take Windows language ids apart.
//
// Locale 0 ("ANSI Standard") compares raw bytes as unsigned values and changes
// case by the fixed Windows-1252 table of ansi_text.h; it never asks ICU or the
// C library. Any other locale is a Windows locale id of windows_locales.h,
// compared by ICU collation of the matching ICU locale with the options that
// Windows' CompareString takes as flags:
//   kNormIgnoreCase      case is not significant;
//   kNormIgnoreNonSpace  accents and other non-spacing marks are not significant;
//   kSortStringSort      punctuation sorts as symbols, in place ("string sort").
//                        Without it ("word sort") hyphens and apostrophes are
//                        left out and only break ties between otherwise equal texts.
// A locale id the engine doesn't know makes a comparison answer -2, which
// callers treat as sorting before; the engine checks ids with IsLocaleInstalled
// before it uses them.
//
// Everything here may run on any thread: ICU collators are built once per
// locale and option set and only read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/lib/windows_locales.h"

namespace vovida {

constexpr std::uint32_t kNormIgnoreCase = 0x0001;
constexpr std::uint32_t kNormIgnoreNonSpace = 0x0002;
constexpr std::uint32_t kSortStringSort = 0x1000;

// What a table's text comparison uses: string sort, accents ignored.
constexpr std::uint32_t kLocaleStringFlags = kSortStringSort | kNormIgnoreNonSpace;

// Compares two texts under a locale with CompareString-style flags (above).
// -1, 0 or 1; -2 for an unknown locale. Locale 0 compares bytes, upper-cased by
// the Windows-1252 table when kNormIgnoreCase is given; it ignores other flags.
int CompareLocaleStringsEx(TLocaleID locale, std::uint32_t flags, std::string_view text1,
                           std::string_view text2);

// The comparison of table text: string sort with accents ignored, case ignored
// when asked. A length above 0 compares at most that many characters of each
// text; 0 compares the whole texts. Zero-terminated form: each text ends at its
// terminator or after length bytes, whichever comes first; nullptr is empty.
// A text that is a proper prefix of the other sorts first.
int CompareLocaleStrings(TLocaleID locale, const char* text1, const char* text2,
                         std::int32_t length, bool ignoreCase);
int CompareLocaleStrings(TLocaleID locale, std::string_view text1, std::string_view text2,
                         std::int32_t length, bool ignoreCase);

// Two single characters under a locale, case significant, accents ignored
// (bytes for locale 0). -1, 0 or 1; -2 for an unknown locale.
int CompareLocaleChars(TLocaleID locale, char c1, char c2);

// Two names (length-prefixed strings) under the user's default locale, case not
// significant, accents significant, word sort: -1, 0 or 1. The engine compares
// table, database, session, field and function names with it.
int CompareTextShort(std::string_view s1, std::string_view s2);

// The order of the 256 single characters under one locale and flag set: a
// comparison of two characters is the comparison of their ranks. Byte 0 ranks
// below every other character.
struct TLocaleCharOrder {
    std::array<std::uint16_t, 256> Rank;  // rank of each byte

    int Compare(char c1, char c2) const {
        const int a = Rank[static_cast<std::uint8_t>(c1)];
        const int b = Rank[static_cast<std::uint8_t>(c2)];
        return (a > b) - (a < b);
    }
};

// The character order of a locale and flags, built at the first request and
// kept for the life of the process; nullptr for an unknown locale.
const TLocaleCharOrder* GetLocaleCharOrder(TLocaleID locale, std::uint32_t flags);

// Upper- or lower-cases a zero-terminated text in place with the locale's
// linguistic casing (the Windows-1252 table for locale 0). A character whose
// linguistic counterpart Windows-1252 lacks (Turkish dotted capital I) is
// mapped by the Windows-1252 table instead, so the length never changes. An
// unknown locale leaves the text as it is. nullptr is allowed.
void LocaleUpperCase(TLocaleID locale, char* text);
void LocaleLowerCase(TLocaleID locale, char* text);
// The same for a whole string.
void LocaleUpperCase(TLocaleID locale, std::string& text);
void LocaleLowerCase(TLocaleID locale, std::string& text);

// -1 for a negative value, 0 for 0, 1 for a positive value.
constexpr int CompareSign(std::int64_t value) {
    return (value > 0) - (value < 0);
}

// high shifted left 16 bits, or-ed with low.
constexpr std::uint32_t MakeDWord(std::uint16_t low, std::uint16_t high) {
    return static_cast<std::uint32_t>(high) << 16 | low;
}

// A Windows language id: sublanguage shifted left 10 bits, or-ed with the
// primary language.
constexpr std::uint16_t MakeLangID(std::uint8_t primary, std::uint8_t sub) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(sub) << 10 | primary);
}
// Bits 0-9 of a language id.
constexpr std::uint16_t GetPrimaryLangID(std::uint16_t langID) {
    return langID & 0x3FF;
}
// Bits 10-15 of a language id.
constexpr std::uint16_t GetSubLangID(std::uint16_t langID) {
    return langID >> 10;
}

// True when the engine knows the locale id and ICU has a collation for it.
// False for 0 and for the pseudo ids of the user's and the system's locale.
bool IsLocaleInstalled(TLocaleID id);

}  // namespace vovida
