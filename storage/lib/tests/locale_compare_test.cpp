/*
 * Checks text comparison, single-character comparison, case mapping and language-ID arithmetic per
 * locale, and the sorted string list that relies on such comparisons. Texts are single-byte
 * Windows-1252, so accented letters appear as escapes such as \xE9. The locale table is tested
 * first, because the later tests look locales up by ID. Comparison results are signs from -1 to 1,
 * with -2 set apart for an unknown locale. The list tests then add, search and sort entries, and
 * expect the same order whatever the order of adding.
 */
#include "storage/lib/locale_compare.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/lib/locale_string_list.h"
#include "storage/lib/windows_locales.h"

using namespace vovida;

namespace {

constexpr TLocaleID kEnglishUS = 0x0409;
constexpr TLocaleID kGerman = 0x0407;
// The low word is the German language ID 0x0407 and the high word, 1, picks the alternate sort.
// MakeDWord(0x0407, 1) further down builds the same number.
constexpr TLocaleID kGermanPhoneBook = 0x10407;
constexpr TLocaleID kSwedish = 0x041D;
constexpr TLocaleID kTurkish = 0x041F;

}  // namespace

TEST(WindowsLocales, TableIsOrderedAndEveryRowHasACollation) {
    // Starting from 0 with a strict less-than rules out a row with ID 0 and two rows with the same
    // ID, as well as rows out of order.
    TLocaleID previous = 0;
    for (const TWindowsLocale& row : WindowsLocales()) {
        EXPECT_LT(previous, row.LocaleID) << std::hex << row.LocaleID;
        previous = row.LocaleID;
        // The lookup must return the table's own row, not a copy, so addresses are compared. That
        // is why the loop takes each row by reference.
        EXPECT_EQ(FindWindowsLocale(row.LocaleID), &row);
        EXPECT_TRUE(IsLocaleInstalled(row.LocaleID)) << row.IcuName;
    }
    EXPECT_EQ(FindWindowsLocale(0x1234), nullptr);
    EXPECT_FALSE(IsLocaleInstalled(0));
    EXPECT_FALSE(IsLocaleInstalled(0x1234));
    // The user-default value stands for another locale and has no row itself. It has to go through
    // ResolveLocaleID, which leaves a real ID such as 0x0409 as it is.
    EXPECT_FALSE(IsLocaleInstalled(kLocaleUserDefault));
    ASSERT_NE(FindWindowsLocale(GetUserDefaultLocaleID()), nullptr);
    EXPECT_EQ(ResolveLocaleID(kLocaleUserDefault), GetUserDefaultLocaleID());
    EXPECT_EQ(ResolveLocaleID(kEnglishUS), kEnglishUS);
    EXPECT_TRUE(FindWindowsLocale(kGermanPhoneBook)->AlternateSort);
}

TEST(LocaleCompare, TableText) {
    struct Case {
        TLocaleID locale;
        const char* a;
        const char* b;
        // The number of characters compared, where 0 means the whole texts. "abcx" and "abcy" are
        // equal at length 3 and differ at length 4.
        std::int32_t length;
        bool ignoreCase;
        int expected;
    } cases[] = {
        // Locale 0: bytes, upper-cased by the Windows-1252 table when case is ignored.
        {0, "abc", "ABC", 0, true, 0},
        {0, "abc", "abd", 0, true, -1},
        {0, "ab", "abc", 0, true, -1},
        {0, "\xE9", "z", 0, true, 1},
        {0, "\xE9t\xE9", "\xC9T\xC9", 0, true, 0},
        {0, "ABC", "abc", 0, false, -1},
        {0, "abcx", "abcy", 3, false, 0},
        {0, "abcx", "abcy", 4, false, -1},
        {0, "", "", 0, false, 0},
        {0, "", "a", 0, true, -1},
        {0, "\xFF", "\x9F", 0, true, 0},  // ÿ and Ÿ
        // A Windows locale: accents ignored, case as asked, punctuation in place.
        {kEnglishUS, "cafe", "caf\xE9", 0, false, 0},
        {kEnglishUS, "abc", "ABC", 0, false, -1},
        {kEnglishUS, "abc", "ABC", 0, true, 0},
        {kEnglishUS, "apple", "Banana", 0, false, -1},
        {kEnglishUS, "co-op", "coop", 0, true, -1},
        {kEnglishUS, "it's", "its", 0, true, -1},
        {kEnglishUS, "ab", "abc", 0, true, -1},
        {kEnglishUS, "abcx", "ABCY", 3, true, 0},
        {kEnglishUS, "", "", 0, true, 0},
        // Locales differ: Swedish puts ä after z, German doesn't.
        {kSwedish, "\xE4", "z", 0, true, 1},
        {kGerman, "\xE4", "z", 0, true, -1},
        // The phone-book sort reads ü as ue.
        {kGermanPhoneBook, "M\xFCller", "Mueller", 0, true, 0},
        {kGerman, "M\xFCller", "Mueller", 0, true, 1},
    };
    for (const Case& c : cases) {
        // The char pointer overload comes first, then the std::string one, and both must give the
        // same sign for the same row.
        EXPECT_EQ(CompareLocaleStrings(c.locale, c.a, c.b, c.length, c.ignoreCase), c.expected)
            << std::hex << c.locale << " '" << c.a << "' '" << c.b << "'";
        EXPECT_EQ(CompareLocaleStrings(c.locale, std::string(c.a), std::string(c.b), c.length,
                                       c.ignoreCase),
                  c.expected);
        // Swapping the texts must flip the sign. A row expecting -2 can't go in this table, since
        // its negation would be 2; unknown locales are tested separately.
        EXPECT_EQ(CompareLocaleStrings(c.locale, c.b, c.a, c.length, c.ignoreCase), -c.expected);
    }
}

TEST(LocaleCompare, BadInputGivesDefinedResults) {
    // A length beyond the terminator stops at the terminator (ASan checks the reads).
    const char a[] = "ab";
    const char b[] = "ab";
    EXPECT_EQ(CompareLocaleStrings(0, a, b, 255, false), 0);
    EXPECT_EQ(CompareLocaleStrings(kEnglishUS, a, b, 255, true), 0);
    // A null text counts as empty: it equals "" here and sorts before "a" in the next check.
    EXPECT_EQ(CompareLocaleStrings(0, nullptr, "", 0, false), 0);
    EXPECT_EQ(CompareLocaleStrings(kEnglishUS, nullptr, "a", 0, true), -1);
    // Long texts go through the heap buffer.
    const std::string longA(1000, 'a');
    EXPECT_EQ(CompareLocaleStrings(kEnglishUS, longA, longA + "b", 0, true), -1);
    // Every byte value, under a locale and under locale 0.
    std::string all;
    // Starts at 1 because a zero byte would end a C text. The 255 bytes include values with no
    // character in Windows-1252, which must still compare equal to themselves.
    for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(CompareLocaleStrings(kEnglishUS, all, all, 0, false), 0);
    EXPECT_EQ(CompareLocaleStrings(0, all, all, 0, true), 0);
    // An unknown locale answers -2.
    EXPECT_EQ(CompareLocaleStrings(0x1234, "a", "b", 0, false), -2);
    // The character form reports an unknown locale with the same -2, which can't be mistaken for
    // an ordering.
    EXPECT_EQ(CompareLocaleChars(0x1234, 'a', 'b'), -2);
}

TEST(LocaleCompare, Characters) {
    // Under locale 0 the byte values decide: 'a' is 0x61 and 'A' is 0x41, so the result is 1. The
    // English locale puts the small letter first and gives -1 for the same pair.
    EXPECT_EQ(CompareLocaleChars(0, 'a', 'A'), 1);
    // Bytes must be compared as unsigned. 0xE9 is 233 and lies above 'z' at 122, but as a signed
    // char it would be -23 and sort below.
    EXPECT_EQ(CompareLocaleChars(0, '\xE9', 'z'), 1);
    EXPECT_EQ(CompareLocaleChars(kEnglishUS, 'e', '\xE9'), 0);
    EXPECT_EQ(CompareLocaleChars(kEnglishUS, 'a', 'A'), -1);
    // The accent is ignored under this locale, so é takes the place of e and comes before z, the
    // opposite of the locale 0 result.
    EXPECT_EQ(CompareLocaleChars(kEnglishUS, '\xE9', 'z'), -1);
    // The character order agrees with the text comparison for every pair.
    for (std::uint32_t flags : {kLocaleStringFlags, 0u, kNormIgnoreCase}) {
        const TLocaleCharOrder* order = GetLocaleCharOrder(kEnglishUS, flags);
        ASSERT_NE(order, nullptr);
        // Steps of 3 and 5 take 85 by 51 values, that is 4335 pairs for each set of flags, which
        // spreads over the byte range without running all 65025 pairs.
        for (int a = 1; a < 256; a += 3) {
            for (int b = 1; b < 256; b += 5) {
                // Named variables are needed because the one-character views below point at them.
                // The length is given explicitly, as a lone char has no terminator.
                const char ca = static_cast<char>(a), cb = static_cast<char>(b);
                EXPECT_EQ(order->Compare(ca, cb),
                          CompareLocaleStringsEx(kEnglishUS, flags, std::string_view(&ca, 1),
                                                 std::string_view(&cb, 1)))
                    << flags << " " << a << " " << b;
            }
        }
    }
    EXPECT_EQ(GetLocaleCharOrder(0x1234, 0), nullptr);
}

// Comparison of names ignores case but keeps accents and punctuation significant. "Café" and
// "CAFE" are therefore two names here, although the English locale treats é and e as equal.
TEST(LocaleCompare, Names) {
    EXPECT_EQ(CompareTextShort("Customers", "CUSTOMERS"), 0);
    EXPECT_NE(CompareTextShort("Caf\xE9", "CAFE"), 0);
    EXPECT_NE(CompareTextShort("co-op", "coop"), 0);
    EXPECT_EQ(CompareTextShort("", ""), 0);
    EXPECT_EQ(CompareTextShort("a", "B"), -1);
}

// Mapping works in place and byte for byte, so a text keeps its length. ß therefore stays one byte
// instead of becoming SS, and ÿ (0xFF) goes to Ÿ at 0x9F, not to a byte 0x20 lower as most
// accented letters do.
TEST(LocaleCompare, CaseMapping) {
    struct Case {
        TLocaleID locale;
        const char* text;
        const char* upper;
        const char* lower;
    } cases[] = {
        {0, "abc\xE9\xFF\x9A 1", "ABC\xC9\x9F\x8A 1", "abc\xE9\xFF\x9A 1"},
        {0, "", "", ""},
        {kEnglishUS,
         "Stra\xDF"
         "e \xE0 la",
         "STRA\xDF"
         "E \xC0 LA",
         "stra\xDF"
         "e \xE0 la"},
        {kEnglishUS, "\xB5m", "\xB5M", "\xB5m"},  // µ has no Windows-1252 capital
        {kTurkish, "Ii", "II", "ii"},             // dotted and dotless I aren't in the code page
        {0x1234, "abc", "abc", "abc"},            // unknown locale: unchanged
    };
    for (const Case& c : cases) {
        std::string upper = c.text, lower = c.text;
        // Given a bare pointer, the function can rely only on the terminator for the end and has
        // no room to grow the text. For the empty row it sees the terminator at once.
        LocaleUpperCase(c.locale, upper.data());
        LocaleLowerCase(c.locale, lower.data());
        EXPECT_EQ(upper, c.upper) << std::hex << c.locale;
        EXPECT_EQ(lower, c.lower) << std::hex << c.locale;
        std::string s = c.text;
        LocaleUpperCase(c.locale, s);
        EXPECT_EQ(s, c.upper);
    }
    // There is no result to check: the test passes when the call returns. The cast selects the
    // pointer overload.
    LocaleUpperCase(kEnglishUS, static_cast<char*>(nullptr));
}

// A language ID keeps the primary language in its low 10 bits and the sublanguage above them.
// 0x0C0A splits into 0x0A and 0x0C0A >> 10 = 3; the other way, 1 << 10 | 9 gives 0x0409.
TEST(LocaleCompare, LanguageIds) {
    EXPECT_EQ(MakeLangID(9, 1), 0x0409);
    EXPECT_EQ(GetPrimaryLangID(0x0409), 9);
    EXPECT_EQ(GetSubLangID(0x0409), 1);
    EXPECT_EQ(GetPrimaryLangID(0x0C0A), 0x0A);
    EXPECT_EQ(GetSubLangID(0x0C0A), 3);
    EXPECT_EQ(MakeDWord(0x0407, 1), 0x10407u);
    EXPECT_EQ(CompareSign(-5), -1);
    EXPECT_EQ(CompareSign(0), 0);
    EXPECT_EQ(CompareSign(7), 1);
}

// ---------------------------------------------------------------------------
// TLocaleStringList

namespace {

// Copies the texts out in list order, so that a whole list can be compared with one EXPECT_EQ.
std::vector<std::string> Entries(const TLocaleStringList& list) {
    std::vector<std::string> r;
    for (std::int32_t i = 0; i < list.GetCount(); ++i) r.push_back(list.Get(i));
    return r;
}

}  // namespace

TEST(LocaleStringList, AddKeepsOrderAndIgnoresDuplicates) {
    TLocaleStringList list;
    EXPECT_EQ(list.Add("Apple"), 0);
    // A duplicate, here differing in case, returns the position of the entry already there. The
    // first spelling "Apple" stays, and the object 7 is dropped, so GetObject(0) is still 0 below.
    EXPECT_EQ(list.AddObject("apple", 7), 0);
    EXPECT_EQ(list.Add("Banana"), 1);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"Apple", "Banana"}));
    EXPECT_EQ(list.GetObject(0), 0);
    EXPECT_EQ(list.IndexOf("BANANA"), 1);
    EXPECT_EQ(list.IndexOf("Cherry"), -1);
    list.PutObject(1, 42);
    TLocaleStringList copy;
    // Assign carries the objects along with the texts, which the 42 set just before shows.
    copy.Assign(list);
    EXPECT_EQ(Entries(copy), Entries(list));
    EXPECT_EQ(copy.GetObject(1), 42);
    list.Delete(0);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"Banana"}));
}

TEST(LocaleStringList, TextsInAnyOrderGiveTheSameSortedList) {
    // Pins that texts added in sorted order (which go after the last entry at once)
    // end where a search would put them, duplicates of the last one included.
    const std::vector<std::string> words = {"a", "AN", "and", "co-op", "coop", "\xC9clair", "Eden", "the", "THIS"};
    // With the English locale É sorts with E, so the words above arrive already in order. Sorting
    // by byte values puts 0xC9 after the plain letters, so there "Eden" has to go in front of it.
    for (TLocaleID locale : {kAnsiStandardLocale, kEnglishUS}) {
        TLocaleStringList forward, backward, shuffled;
        for (auto* list : {&forward, &backward, &shuffled}) list->SetLocaleID(locale);
        for (const std::string& s : words) forward.Add(s);
        for (auto it = words.rbegin(); it != words.rend(); ++it) backward.Add(*it);
        // Stepping by 4 through 9 words visits indexes 0, 4, 8, 3, 7, 2, 6, 1, 5, each once. This
        // holds only while the number of words is odd; with 10 words the odd indexes would be left
        // out.
        for (std::size_t i = 0; i < words.size(); ++i) shuffled.Add(words[(i * 4) % words.size()]);
        EXPECT_EQ(Entries(forward), Entries(backward)) << locale;
        EXPECT_EQ(Entries(forward), Entries(shuffled)) << locale;
        // Each entry once more, in list order: nothing is added, and each gives its place.
        const std::vector<std::string> entries = Entries(forward);
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(forward.AddObject(entries[i], 5), static_cast<std::int32_t>(i)) << entries[i];
        EXPECT_EQ(Entries(forward), entries);
        // One word belongs at the end and the other near the start. Adding them in opposite orders
        // to the two lists must still give equal results.
        forward.Add("zebra");
        forward.Add("Ape");
        backward.Add("Ape");
        backward.Add("zebra");
        EXPECT_EQ(Entries(forward), Entries(backward)) << locale;
    }
}

TEST(LocaleStringList, FindWithWildcards) {
    TLocaleStringList list;
    // The wildcard sits in the stored entry, and the text passed to the search is plain. An entry
    // without a wildcard has to match the whole text, so "index" doesn't match "indexes".
    list.Add("data*");
    list.Add("index");
    std::int32_t index = -1;
    EXPECT_TRUE(list.FindWithWildcards("Database", index));
    EXPECT_EQ(index, 0);
    // "dat" is too short: the pattern needs all of "data" before the star.
    EXPECT_FALSE(list.FindWithWildcards("dat", index));
    EXPECT_TRUE(list.FindWithWildcards("INDEX", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.FindWithWildcards("indexes", index));
}

TEST(LocaleStringList, FindPrefixGivesTheFirstMatchAtOrAfterTheStart) {
    TLocaleStringList list;
    list.SetLocaleID(kEnglishUS);
    // Already in sorted order, so the positions run from "abc" at 0 to "dog" at 5. The expected
    // indexes below refer to these.
    for (const char* s : {"abc", "cat", "catalog", "category", "cattle", "dog"}) list.Add(s);
    struct Case {
        const char* text;
        std::int32_t start, n;
        bool found;
        std::int32_t index;
    } cases[] = {
        {"abcdef", 0, 3, true, 0},   {"abcdef", 1, 3, false, 1},  // start past the match: the
                                                                  // insertion point at the start
        {"cat", 0, 3, true, 1},      {"CAT", 2, 3, true, 2},     {"cat", 5, 3, false, 5},
        {"category", 0, 0, true, 3},  // n = 0 compares whole texts
        {"ca", 0, 3, false, 1},       // a text shorter than n compares by its own end
        {"zzz", 0, 3, false, 6},     {"cat", 99, 3, false, 6},  // a start beyond the end
    };
    for (const Case& c : cases) {
        // The index goes in as the first position to consider and comes out as the match or,
        // without one, the insertion point. "cat" from 5 gives 5, because "dog" there already
        // sorts after it, and a start of 99 comes back as 6, the count.
        std::int32_t index = c.start;
        EXPECT_EQ(list.FindPrefix(c.text, index, c.n), c.found) << c.text << " " << c.start;
        EXPECT_EQ(index, c.index) << c.text << " " << c.start;
    }
}

TEST(LocaleStringList, SortFollowsTheLocale) {
    TLocaleStringList list;
    for (const char* s : {"Zebra", "apple", "\xC4pfel"}) list.Add(s);
    // Before a locale is set, case is ignored but Ä sorts by its byte 0xC4, which lies above every
    // plain letter.
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"apple", "Zebra", "\xC4pfel"}));
    list.SetLocaleID(kEnglishUS);
    // In the English order Ä counts as A, so "Äpfel" and "apple" agree in their first two letters
    // and the third decides: f comes before p.
    list.Sort();
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"\xC4pfel", "apple", "Zebra"}));
    EXPECT_EQ(CompareLocaleListItems(list, 0, 1), -1);
    // Needs no starting value, since Find uses it for output, unlike the in-and-out index of
    // FindPrefix.
    std::int32_t index;
    EXPECT_TRUE(list.Find("APPLE", index));
    EXPECT_EQ(index, 1);
}

TEST(LocaleStringList, SameLists) {
    TLocaleStringList a, b, c;
    for (const char* s : {"one", "two"}) a.Add(s);
    for (const char* s : {"ONE", "Two"}) b.Add(s);
    c.Add("one");
    // Two null lists are the same, while a null list and an existing one differ. Entries are
    // matched without regard to case, and lists of 2 and 1 entries differ.
    EXPECT_TRUE(SameLocaleStringLists(0, nullptr, nullptr));
    EXPECT_FALSE(SameLocaleStringLists(0, &a, nullptr));
    EXPECT_FALSE(SameLocaleStringLists(0, nullptr, &a));
    EXPECT_TRUE(SameLocaleStringLists(0, &a, &b));
    EXPECT_TRUE(SameLocaleStringLists(kEnglishUS, &a, &b));
    EXPECT_FALSE(SameLocaleStringLists(0, &a, &c));
}
