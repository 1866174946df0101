/*
 * Compares and changes the case of Windows-1252 text by the rules of a locale. Most locales go
 * through ICU, while kAnsiStandardLocale takes separate paths that work on byte values alone. What
 * ICU supplies is kept per row of the locale table: collators, character orders and case tables
 * are each built once, on first use, and afterwards only read. CompareLocaleStringsEx is the
 * centre: the other string compares call it, and character orders come from sorting single
 * characters with it. A locale without a row or a usable collator makes it return -2, which is not
 * an ordering.
 */
#include "storage/lib/locale_compare.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "storage/lib/ansi_text.h"

namespace vovida {

namespace {

// Collators are kept per locale for the four combinations of the two
// significance flags (string sort); word sort is built on them.
constexpr int kCollatorKinds = 4;
// Character orders are kept for every combination of the three flags.
constexpr int kOrderKinds = 8;

// Gives an index from 0 to 3. The string sort flag is left out because both sorts use the same
// collator and differ only in the text handed to it.
int CollatorKind(std::uint32_t flags) {
    return ((flags & kNormIgnoreCase) ? 1 : 0) | ((flags & kNormIgnoreNonSpace) ? 2 : 0);
}

// Adds the sort choice as bit 2, giving 0 to 7: ignoring case under string sort is 1 + 4 = 5.
int OrderKind(std::uint32_t flags) {
    return CollatorKind(flags) | ((flags & kSortStringSort) ? 4 : 0);
}

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// One byte maps to one byte, so changing case never changes a text's length and can be done in
// place.
struct CaseTables {
    std::array<std::uint8_t, 256> Upper;
    std::array<std::uint8_t, 256> Lower;
};

// What the engine has built for one row of the locale table.
struct LocaleRuntime {
    // Each flag guards the pointer of the same index. A once_flag can't be copied or moved, so
    // these objects must stay where they were allocated.
    std::once_flag CollatorOnce[kCollatorKinds];
    std::unique_ptr<UCollator, CollatorCloser> Collators[kCollatorKinds];
    std::once_flag OrderOnce[kOrderKinds];
    std::unique_ptr<TLocaleCharOrder> Orders[kOrderKinds];
    std::once_flag CaseOnce;
    std::unique_ptr<CaseTables> Cases;
};

// Identifiers that resolve to the same row share one runtime. The array is made once with an entry
// for each row, and a locale without a row gives nullptr.
LocaleRuntime* Runtime(TLocaleID locale) {
    static const std::unique_ptr<LocaleRuntime[]> runtimes(
        new LocaleRuntime[WindowsLocales().size()]);
    const std::ptrdiff_t index = WindowsLocaleIndex(ResolveLocaleID(locale));
    return index < 0 ? nullptr : &runtimes[static_cast<std::size_t>(index)];
}

const char* IcuName(TLocaleID locale) {
    const TWindowsLocale* row = FindWindowsLocale(ResolveLocaleID(locale));
    return row ? row->IcuName : nullptr;
}

// Kinds 0 to 3 become tertiary, secondary, primary with case level, and primary strength. Returns
// nullptr on failure; otherwise the caller owns the collator.
UCollator* OpenCollator(const char* icuName, int kind) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open(icuName, &status);
    // ICU reports a fallback to other locale data as a warning, which U_FAILURE lets through, so
    // such a collator is still used.
    if (U_FAILURE(status)) return nullptr;
    const bool ignoreCase = kind & 1;
    const bool ignoreNonSpace = kind & 2;
    UColAttributeValue strength;
    UColAttributeValue caseLevel = UCOL_OFF;
    if (ignoreNonSpace) {
        strength = UCOL_PRIMARY;
        if (!ignoreCase) caseLevel = UCOL_ON;  // case still counts, accents don't
    } else {
        strength = ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY;
    }
    // ICU calls do nothing once status holds a failure, so the single check after the three calls
    // catches an error in any of them.
    ucol_setAttribute(c, UCOL_STRENGTH, strength, &status);
    ucol_setAttribute(c, UCOL_CASE_LEVEL, caseLevel, &status);
    // Spaces and punctuation then count like other characters, whatever the locale's own default
    // is. Word sort drops its two characters itself, in Utf16Text.
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
        ucol_close(c);
        return nullptr;
    }
    return c;
}

const UCollator* GetCollator(TLocaleID locale, int kind) {
    LocaleRuntime* rt = Runtime(locale);
    if (!rt) return nullptr;
    const char* name = IcuName(locale);
    // A failed open also counts as done: the pointer stays null, and later calls return null
    // without trying again.
    std::call_once(rt->CollatorOnce[kind],
                   [&] { rt->Collators[kind].reset(OpenCollator(name, kind)); });
    return rt->Collators[kind].get();
}

// Whether c is left out of a word sort's first compare.
bool IsHyphenOrApostrophe(char c) {
    return c == '-' || c == '\'';
}

// Windows-1252 text as UTF-16, on the stack for the lengths names and keys have;
// with WordSortPass, without its hyphens and apostrophes.
class Utf16Text {
  public:
    Utf16Text(std::string_view s, bool WordSortPass) {
        UChar* out = stack_;
        // Each byte becomes at most one UTF-16 unit, so the byte count is enough room even when
        // characters are dropped.
        if (s.size() > std::size(stack_)) {
            heap_.resize(s.size());
            out = heap_.data();
        }
        std::int32_t n = 0;
        for (const char c : s)
            if (!WordSortPass || !IsHyphenOrApostrophe(c))
                out[n++] = AnsiCharToUnicode(static_cast<std::uint8_t>(c));
        data_ = out;
        length_ = n;
    }
    // data_ may point into the object's own stack_, so a copy would be left pointing into the
    // source.
    Utf16Text(const Utf16Text&) = delete;
    Utf16Text& operator=(const Utf16Text&) = delete;

    const UChar* data() const { return data_; }
    std::int32_t length() const { return length_; }

  private:
    UChar stack_[256];         // the text when it fits
    std::vector<UChar> heap_;  // the text when it doesn't
    const UChar* data_;        // stack_ or heap_
    std::int32_t length_;      // in UTF-16 units
};

// The collator's order of a and b; with WordSortPass, of both without their
// hyphens and apostrophes.
int Collate(const UCollator* c, std::string_view a, std::string_view b, bool WordSortPass = false) {
    const Utf16Text ua(a, WordSortPass);
    const Utf16Text ub(b, WordSortPass);
    // The lengths are passed explicitly because the UTF-16 text has no terminator; a zero
    // character inside it is therefore part of the compare.
    switch (ucol_strcoll(c, ua.data(), ua.length(), ub.data(), ub.length())) {
        case UCOL_LESS:
            return -1;
        case UCOL_GREATER:
            return 1;
        default:
            return 0;
    }
}

// Orders by unsigned byte value, so characters from 128 up come after ASCII. When one text is the
// beginning of the other, the shorter comes first: "ab" before "abc".
int CompareAnsiBytes(std::string_view a, std::string_view b, bool ignoreCase) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t x = static_cast<std::uint8_t>(a[i]);
        std::uint8_t y = static_cast<std::uint8_t>(b[i]);
        if (ignoreCase) {
            x = AnsiUpperChar(x);
            y = AnsiUpperChar(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return CompareSign(static_cast<std::int64_t>(a.size()) - static_cast<std::int64_t>(b.size()));
}

// The text's length up to its terminator, but not beyond limit when limit > 0.
std::size_t BoundedLength(const char* s, std::int32_t limit) {
    if (!s) return 0;
    // With a limit the text may lack a terminator, provided limit bytes can be read; without one
    // it must be terminated.
    if (limit > 0) return ::strnlen(s, static_cast<std::size_t>(limit));
    return std::strlen(s);
}

std::uint32_t TableFlags(bool ignoreCase) {
    return kLocaleStringFlags | (ignoreCase ? kNormIgnoreCase : 0);
}

// Runs inside the once guard of its order, so it must not ask for that same order. The compare it
// uses needs only the collator's guard, which is a different one.
TLocaleCharOrder* BuildCharOrder(TLocaleID locale, std::uint32_t flags) {
    auto order = std::make_unique<TLocaleCharOrder>();
    std::array<std::uint8_t, 255> chars;
    // Fills in 1 to 255. Character 0 is not sorted; it gets rank 0 below, ahead of all others,
    // whose ranks start at 1.
    std::iota(chars.begin(), chars.end(), std::uint8_t{1});
    auto compare = [&](std::uint8_t a, std::uint8_t b) {
        const char ca = static_cast<char>(a);
        const char cb = static_cast<char>(b);
        return CompareLocaleStringsEx(locale, flags, std::string_view(&ca, 1),
                                      std::string_view(&cb, 1));
    };
    std::stable_sort(chars.begin(), chars.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return compare(a, b) < 0; });
    order->Rank[0] = 0;
    std::uint16_t rank = 1;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // The rank rises only where neighbours differ, so characters that compare equal share one:
        // if a and A are equal and b follows, they might get 5, 5 and 6.
        if (i > 0 && compare(chars[i - 1], chars[i]) != 0) ++rank;
        order->Rank[chars[i]] = rank;
    }
    return order.release();
}

// Mirrors CompareAnsiBytes for single characters: the rank is the byte itself or, ignoring case,
// its upper-case byte, so 'a' and 'A' both rank 65.
const TLocaleCharOrder& AnsiCharOrder(bool ignoreCase) {
    static const TLocaleCharOrder* const orders = [] {
        static TLocaleCharOrder built[2];
        for (int c = 0; c < 256; ++c) {
            built[0].Rank[c] = static_cast<std::uint16_t>(c);
            built[1].Rank[c] = AnsiUpperChar(static_cast<std::uint8_t>(c));
        }
        return built;
    }();
    return orders[ignoreCase ? 1 : 0];
}

const CaseTables* GetCaseTables(TLocaleID locale) {
    LocaleRuntime* rt = Runtime(locale);
    if (!rt) return nullptr;
    const char* name = IcuName(locale);
    std::call_once(rt->CaseOnce, [&] {
        auto tables = std::make_unique<CaseTables>();
        for (int c = 0; c < 256; ++c) {
            const auto byte = static_cast<std::uint8_t>(c);
            const UChar src = AnsiCharToUnicode(byte);
            UChar dst[4];
            std::uint8_t mapped;
            UErrorCode status = U_ZERO_ERROR;
            // Only a result of one character that exists in Windows-1252 is taken. The sharp s
            // becomes "SS" (n is 2), and a Turkish i becomes U+0130, which the code page lacks;
            // both fall back to AnsiUpperChar.
            std::int32_t n = u_strToUpper(dst, 4, &src, 1, name, &status);
            tables->Upper[c] = U_SUCCESS(status) && n == 1 && UnicodeToAnsiChar(dst[0], mapped)
                                   ? mapped
                                   : AnsiUpperChar(byte);
            // Reset because a failure left from the upper-case call would make ICU skip this one.
            status = U_ZERO_ERROR;
            n = u_strToLower(dst, 4, &src, 1, name, &status);
            tables->Lower[c] = U_SUCCESS(status) && n == 1 && UnicodeToAnsiChar(dst[0], mapped)
                                   ? mapped
                                   : AnsiLowerChar(byte);
        }
        rt->Cases = std::move(tables);
    });
    return rt->Cases.get();
}

// The ansi function serves only kAnsiStandardLocale; for other locales upper picks the table. Text
// in a locale without a row stays as it was.
template <typename Map>
void MapCase(TLocaleID locale, char* text, std::size_t length, bool upper, Map ansi) {
    if (!text) return;
    if (locale == kAnsiStandardLocale) {
        for (std::size_t i = 0; i < length; ++i)
            text[i] = static_cast<char>(ansi(static_cast<std::uint8_t>(text[i])));
        return;
    }
    const CaseTables* tables = GetCaseTables(locale);
    if (!tables) return;
    const auto& table = upper ? tables->Upper : tables->Lower;
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(table[static_cast<std::uint8_t>(text[i])]);
}

}  // namespace

// Under word sort "co-op" comes after "coat", because the first pass compares "coop" with "coat";
// under string sort the hyphen counts at once and puts it before.
int CompareLocaleStringsEx(TLocaleID locale, std::uint32_t flags, std::string_view text1,
                           std::string_view text2) {
    if (locale == kAnsiStandardLocale)
        return CompareAnsiBytes(text1, text2, flags & kNormIgnoreCase);
    const UCollator* c = GetCollator(locale, CollatorKind(flags));
    // Tested ahead of equality, so even identical texts give -2 here. A caller that checks only
    // for a negative result would take this for "less".
    if (!c) return -2;
    // The same bytes are the same text under every collation.
    if (text1 == text2) return 0;
    if (flags & kSortStringSort) return Collate(c, text1, text2);
    // Texts equal without their hyphens and apostrophes are ordered with them; when
    // neither has one, the first compare was that one already.
    const int r = Collate(c, text1, text2, true);
    if (r != 0 || (std::none_of(text1.begin(), text1.end(), IsHyphenOrApostrophe) &&
                   std::none_of(text2.begin(), text2.end(), IsHyphenOrApostrophe)))
        return r;
    return Collate(c, text1, text2);
}

// A null text compares as an empty one. A length of zero or less means the whole text up to its
// terminator.
int CompareLocaleStrings(TLocaleID locale, const char* text1, const char* text2,
                         std::int32_t length, bool ignoreCase) {
    const std::string_view a(text1 ? text1 : "", BoundedLength(text1, length));
    const std::string_view b(text2 ? text2 : "", BoundedLength(text2, length));
    return CompareLocaleStringsEx(locale, TableFlags(ignoreCase), a, b);
}

// Unlike the pointer form, this one does not stop at a zero character. A length beyond the end of
// a text simply leaves it whole.
int CompareLocaleStrings(TLocaleID locale, std::string_view text1, std::string_view text2,
                         std::int32_t length, bool ignoreCase) {
    if (length > 0) {
        text1 = text1.substr(0, static_cast<std::size_t>(length));
        text2 = text2.substr(0, static_cast<std::size_t>(length));
    }
    return CompareLocaleStringsEx(locale, TableFlags(ignoreCase), text1, text2);
}

// The result belongs to the tables kept here and stays valid for later use; callers must not free
// it.
const TLocaleCharOrder* GetLocaleCharOrder(TLocaleID locale, std::uint32_t flags) {
    if (locale == kAnsiStandardLocale) return &AnsiCharOrder(flags & kNormIgnoreCase);
    LocaleRuntime* rt = Runtime(locale);
    // The collator has to exist before the order is built: without it every compare would return
    // -2, which is no consistent order to sort by.
    if (!rt || !GetCollator(locale, CollatorKind(flags))) return nullptr;
    const int kind = OrderKind(flags);
    std::call_once(rt->OrderOnce[kind],
                   [&] { rt->Orders[kind].reset(BuildCharOrder(locale, flags)); });
    return rt->Orders[kind].get();
}

int CompareLocaleChars(TLocaleID locale, char c1, char c2) {
    if (locale == kAnsiStandardLocale) {
        const auto a = static_cast<std::uint8_t>(c1);
        const auto b = static_cast<std::uint8_t>(c2);
        return (a > b) - (a < b);
    }
    // After the first call for a locale, comparing two characters is a lookup of their ranks with
    // no further collation.
    const TLocaleCharOrder* order = GetLocaleCharOrder(locale, kLocaleStringFlags);
    return order ? order->Compare(c1, c2) : -2;
}

// Passes no string sort flag, so hyphens and apostrophes matter only between texts that are
// otherwise equal.
int CompareTextShort(std::string_view s1, std::string_view s2) {
    return CompareSign(CompareLocaleStringsEx(kLocaleUserDefault, kNormIgnoreCase, s1, s2));
}

void LocaleUpperCase(TLocaleID locale, char* text) {
    MapCase(locale, text, text ? std::strlen(text) : 0, true, AnsiUpperChar);
}

void LocaleLowerCase(TLocaleID locale, char* text) {
    MapCase(locale, text, text ? std::strlen(text) : 0, false, AnsiLowerChar);
}

// Works on the string's full size, so characters after an embedded zero are changed too, which the
// pointer form would not reach.
void LocaleUpperCase(TLocaleID locale, std::string& text) {
    MapCase(locale, text.data(), text.size(), true, AnsiUpperChar);
}

void LocaleLowerCase(TLocaleID locale, std::string& text) {
    MapCase(locale, text.data(), text.size(), false, AnsiLowerChar);
}

// The id must itself be in the locale table, as it is looked up here without being resolved. The
// collator opened as a test is kept for later compares.
bool IsLocaleInstalled(TLocaleID id) {
    if (!FindWindowsLocale(id)) return false;
    return GetCollator(id, 0) != nullptr;
}

}  // namespace vovida
