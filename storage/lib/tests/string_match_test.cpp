/*
 * Checks the LIKE, name wildcard and file mask matchers with tables of chosen cases, and the first
 * two also against simple reference matchers on 20,000 random pairs of short texts. The references
 * favour plain definitions over speed: a table of prefixes for LIKE, direct recursion for name
 * wildcards. Small alphabets make matches, wildcards and escapes frequent, and fixed seeds let a
 * failure be repeated. Long texts with many runs check that a failing search still ends quickly.
 */
#include "storage/lib/string_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vovida;

namespace {

// LIKE by the textbook definition, as a table of which pattern prefix matches
// which value prefix. A lone escape at the end matches nothing.
bool ReferenceLike(const std::string& value, const std::string& pattern, char escape) {
    struct Token {
        char c;
        int kind;  // 0 literal, 1 any run, 2 one character, 3 never
    };
    // Escapes are resolved first, so that the table below advances by whole tokens. With escape
    // '!', the pattern "a!%" becomes two literals, a and %.
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (escape && c == escape) {
            if (i + 1 < pattern.size()) {
                tokens.push_back({pattern[++i], 0});
            } else {
                // Kind 3 leaves its table row entirely false, and no later row can become true
                // again, so the whole pattern fails.
                tokens.push_back({0, 3});
            }
        } else if (c == '%') {
            tokens.push_back({c, 1});
        } else if (c == '_') {
            tokens.push_back({c, 2});
        } else {
            tokens.push_back({c, 0});
        }
    }
    const std::size_t n = value.size(), m = tokens.size();
    // ok[j][i] tells whether the first j tokens match the first i characters of the value. Row 0
    // is true only for the empty prefix.
    std::vector<std::vector<bool>> ok(m + 1, std::vector<bool>(n + 1, false));
    ok[0][0] = true;
    for (std::size_t j = 1; j <= m; ++j) {
        const Token& t = tokens[j - 1];
        for (std::size_t i = 0; i <= n; ++i) {
            if (t.kind == 1) {
                // The run is either empty, which takes the cell of the previous token, or takes
                // one more character, which extends the cell to its left. That cell must be ready,
                // so i goes upwards. For "ab" and "a%", ok[1][1] makes ok[2][1] true, and that
                // makes ok[2][2] true.
                ok[j][i] = ok[j - 1][i] || (i > 0 && ok[j][i - 1]);
            } else if (i > 0 && t.kind != 3) {
                // Other tokens use up exactly one character, so they can't match the empty prefix
                // and column 0 stays false.
                ok[j][i] = ok[j - 1][i - 1] && (t.kind == 2 || t.c == value[i - 1]);
            }
        }
    }
    return ok[m][n];
}

// The name wildcard matcher written as its recursive definition.
bool ReferenceWildcard(const std::string& name, const std::string& pattern, bool sqlMode,
                       char escape) {
    const char anyRun = sqlMode ? '%' : '*';
    // This must come before the test for an empty name, since a single run is the one non-empty
    // pattern that an empty name matches. "a" therefore fails against "a**", where "**" is left
    // over, while "ab" passes: one star is dropped and the other takes the b.
    if (pattern.size() == 1 && pattern[0] == anyRun) return true;
    if (name.empty()) return pattern.empty();
    if (pattern.empty()) return false;
    // An escape as the last character doesn't qualify here and is compared below as a plain
    // character, unlike in ReferenceLike.
    if (escape && pattern[0] == escape && pattern.size() >= 2)
        return pattern[1] == name[0] &&
               ReferenceWildcard(name.substr(1), pattern.substr(2), sqlMode, escape);
    // The run either ends here or swallows one character and stays. The number of paths grows
    // quickly, which is bearable only because the random names have at most six characters.
    if (pattern[0] == anyRun)
        return ReferenceWildcard(name, pattern.substr(1), sqlMode, escape) ||
               ReferenceWildcard(name.substr(1), pattern, sqlMode, escape);
    if (sqlMode && pattern[0] == '_')
        return ReferenceWildcard(name.substr(1), pattern.substr(1), sqlMode, escape);
    return pattern[0] == name[0] &&
           ReferenceWildcard(name.substr(1), pattern.substr(1), sqlMode, escape);
}

// Lengths from 0 to maxLength are possible, so empty texts occur too. The alphabet must not be
// empty, or size() - 1 would wrap around.
std::string RandomText(std::mt19937& rng, const std::string& alphabet, int maxLength) {
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s;
    for (int i = length(rng); i > 0; --i) s += alphabet[pick(rng)];
    return s;
}

}  // namespace

TEST(MatchLike, Cases) {
    struct Case {
        const char* value;
        const char* pattern;
        char escape;
        bool expected;
    } cases[] = {
        {"abc", "a%", 0, true},
        {"abc", "%c", 0, true},
        {"abc", "a_c", 0, true},
        {"abc", "a\\%c", '\\', false},
        {"a%c", "a\\%c", '\\', true},
        {"a_c", "a\\_c", '\\', true},
        {"abc", "a\\_c", '\\', false},
        {"a\\c", "a\\\\c", '\\', true},
        {"", "%", 0, true},
        {"", "_", 0, false},
        {"", "", 0, true},
        {"a", "", 0, false},
        {"aXbXc", "%X%c", 0, true},
        {"ABC", "abc", 0, false},
        {"ab", "%x", 0, false},
        {"x", "x%%", 0, true},
        {"", "%%", 0, true},
        {"abc", "abc\\", '\\', false},  // a trailing escape matches nothing
        {"abc\\", "abc\\", '\\', false},
        {"abc\\", "abc\\", 0, true},  // without an escape it is a plain character
        {"caf\xE9", "caf_", 0, true},
        {"\xE9t\xE9", "%t%", 0, true},
        {"caf\xE9", "cafe", 0, false},  // locale 0 compares bytes
        {"100%", "100!%", '!', true},
        {"mississippi", "%iss%pi", 0, true},
        {"mississippi", "%iss%ppx", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchLike(0, c.value, c.pattern, c.escape), c.expected)
            << "'" << c.value << "' LIKE '" << c.pattern << "'";
    }
    // Null gives the same results here as the empty text does in the table: it matches "%" as a
    // value and fails against "a" as a pattern.
    EXPECT_TRUE(MatchLike(0, nullptr, "%", 0));
    EXPECT_FALSE(MatchLike(0, "a", nullptr, 0));
}

TEST(MatchLike, UnderAWindowsLocale) {
    EXPECT_TRUE(MatchLike(0x0409, "caf\xE9", "cafe", 0));  // accents ignored
    // Wildcards work as before: _ takes the a, the plain e matches the accented one, and % takes
    // the s.
    EXPECT_TRUE(MatchLike(0x0409, "Caf\xE9s", "C_fe%", 0));
    EXPECT_FALSE(MatchLike(0x0409, "Cafe", "cafe", 0));  // case is not
    EXPECT_FALSE(MatchLike(0x1234, "a", "a", 0));        // unknown locale matches nothing
}

TEST(MatchLike, AgreesWithTheTextbookDefinition) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        const std::string value = RandomText(rng, "ab%_!", 7);
        // '!' is in the alphabet because each pair is tried twice: once with '!' as a plain
        // character and once as the escape.
        const std::string pattern = RandomText(rng, "ab%_!", 6);
        for (char escape : {'\0', '!'}) {
            ASSERT_EQ(MatchLike(0, value.c_str(), pattern.c_str(), escape),
                      ReferenceLike(value, pattern, escape))
                << "'" << value << "' LIKE '" << pattern << "' escape " << int(escape);
        }
    }
}

TEST(MatchLike, LongTextsDontHang) {
    // No b exists, so the first pattern must fail, and trying every way to spread its letters over
    // 255 positions would practically never end.
    const std::string value(255, 'a');
    EXPECT_FALSE(MatchLike(0, value.c_str(), "%a%a%a%a%a%a%a%a%b", 0));
    EXPECT_TRUE(MatchLike(0, value.c_str(), "%a%a%a%a%a%a%a%a%", 0));
}

TEST(MatchWildcard, Cases) {
    // Outside SQL mode only * is a wildcard, while % and _ are plain characters; in SQL mode it is
    // the other way round. "*.*" needs a real dot here. Ignoring case also covers accented
    // letters, but an accented letter still differs from its plain form.
    struct Case {
        const char* name;
        const char* pattern;
        bool sqlMode;
        const char* escape;
        bool caseSensitive;
        bool expected;
    } cases[] = {
        {"table.dat", "*.dat", false, "", false, true},
        {"table.dat", "%.dat", false, "", false, false},
        {"TABLE.DAT", "*.dat", false, "", false, true},
        {"TABLE.DAT", "*.dat", false, "", true, false},
        {"", "*", false, "", false, true},
        {"", "", false, "", false, true},
        {"", "a", false, "", false, false},
        {"a", "a**", false, "", false, false},
        {"a", "a*", false, "", false, true},
        {"ab", "a**", false, "", false, true},
        {"table.dat", "*.*", false, "", false, true},
        {"table", "*.*", false, "", false, false},
        {"table.dat", "%.dat", true, "", false, true},
        {"t", "_", true, "", false, true},
        {"ab", "_", true, "", false, false},
        {"a*", "a*", true, "", false, true},
        {"abc", "a*", true, "", false, false},
        {"a_", "a_", false, "", false, true},
        {"a*b", "a\\*b", false, "\\", false, true},
        {"axb", "a\\*b", false, "\\", false, false},
        {"a\\", "a\\", false, "\\", false, true},  // a trailing escape is a plain character
        {"caf\xC9", "CAF\xE9", false, "", false, true},
        {"caf\xC9", "cafe", false, "", false, false},  // accents count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchWildcard(c.name, c.pattern, c.sqlMode, c.escape, c.caseSensitive),
                  c.expected)
            << "'" << c.name << "' '" << c.pattern << "' sql " << c.sqlMode;
    }
}

TEST(MatchWildcard, AgreesWithItsRecursiveDefinition) {
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        const std::string name = RandomText(rng, "ab", 6);
        // The pattern alphabet holds the wildcards of both modes, so one pattern can mean two
        // things: "a_" matches "ab" only in SQL mode.
        const std::string pattern = RandomText(rng, "ab*%_\\", 6);
        for (bool sqlMode : {false, true}) {
            for (const char* escape : {"", "\\"}) {
                // Case sensitivity is on because the reference compares bytes. For the empty
                // escape text, escape[0] is the zero character, which the reference takes as no
                // escape.
                ASSERT_EQ(MatchWildcard(name, pattern, sqlMode, escape, true),
                          ReferenceWildcard(name, pattern, sqlMode, escape[0]))
                    << "'" << name << "' '" << pattern << "' sql " << sqlMode << " escape '"
                    << escape << "'";
            }
        }
    }
}

TEST(MatchWildcard, BacktrackingIsBounded) {
    const std::string name(255, 'a');
    EXPECT_FALSE(MatchWildcard(name, "*a*a*a*a*a*a*a*a*b", false, "", false));
    EXPECT_FALSE(MatchWildcard(name, "%a%a%a%a%a%a%a%a%b", true, "", false));
    EXPECT_TRUE(MatchWildcard(name, "*a*a*a*a*a*a*a*a*", false, "", false));
}

TEST(MatchFileMask, Cases) {
    // File masks are looser than name wildcards: "*.*" accepts a name without a dot, and "a**"
    // accepts "a". A question mark needs exactly one character, so "ac" fails against "a?c".
    struct Case {
        const char* name;
        const char* mask;
        bool expected;
    } cases[] = {
        {"Company.DAT", "*.dat", true},
        {"company", "*.*", true},
        {"a.b", "*.*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"a", "a**", true},
        {"", "*", true},
        {"abc", "", false},
        {"x.idx", "*.dat", false},
        {"GL\xC9", "gl\xE9", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFileMask(c.name, c.mask), c.expected) << c.name << " " << c.mask;
}
