/*
 * Pins down the results of the string helpers at their edges: 1-based positions with 0 for not
 * found, counts beyond the text, empty separators and search texts, and zero-terminated buffers
 * changed in place. Most tests compare with literal results. The character classes are checked
 * over all 256 byte values, and the scrambler by running it twice.
 */
#include "storage/lib/string_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/lib/locale_string_list.h"

using namespace vovida;

TEST(StringFunctions, Substrings) {
    EXPECT_EQ(LeftSubstring("abcdef", 2), "ab");
    EXPECT_EQ(LeftSubstring("abc", 10), "abc");
    EXPECT_EQ(LeftSubstring("abc", -1), "");
    EXPECT_EQ(RightSubstring("abcdef", 2), "ef");
    EXPECT_EQ(RightSubstring("abc", 10), "abc");
    EXPECT_EQ(MidSubstring("abcdef", 2, 3), "bcd");
    // A start of 0 acts as 1 and still yields both characters.
    EXPECT_EQ(MidSubstring("abcdef", 0, 2), "ab");
    // Position 7 lies just past the six characters, so nothing is left to take.
    EXPECT_EQ(MidSubstring("abcdef", 7, 2), "");
    EXPECT_EQ(MidSubstring("abcdef", 5, 10), "ef");
    EXPECT_EQ(FirstPos("b", "abcb"), 2);
    EXPECT_EQ(LastPos("b", "abcb"), 4);
    EXPECT_EQ(FirstPos("x", "abc"), 0);
    EXPECT_EQ(LastPos("", "abc"), 0);
    EXPECT_EQ(PadLeft("7", 3, '0'), "007");
    // A text longer than the width comes back whole; padding doesn't cut it to 3.
    EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
    EXPECT_EQ(RepeatString("ab", 3), "ababab");
    EXPECT_EQ(RepeatString("ab", 0), "");
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
}

TEST(StringFunctions, Splitting) {
    std::string s = "one,two";
    // The piece and its separator are removed from s, so repeated calls walk through the text.
    // With no separator left, the whole rest is the piece and s ends up empty.
    EXPECT_EQ(SplitFirstPiece(s, ","), "one");
    EXPECT_EQ(s, "two");
    EXPECT_EQ(SplitFirstPiece(s, ","), "two");
    EXPECT_EQ(s, "");

    // A trailing separator adds no empty piece, so "a,b," gives two, but a leading or doubled one
    // does. An empty text gives no pieces, and an empty separator leaves the text whole.
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,", ",", {"a", "b"}},  {"a,,b", ",", {"a", "", "b"}},
        {",a", ",", {"", "a"}},     {"", ",", {}},
        {"a::b", "::", {"a", "b"}}, {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        // The old entry must vanish, even for the empty text, which expects an empty list.
        std::vector<std::string> list{"stale"};
        SplitStringToList(c.text, c.separator, list);
        EXPECT_EQ(list, c.pieces) << c.text;
    }
    TLocaleStringList words;
    SplitStringToList("THE A the AN", " ", words);
    // THE and the count as one word, so four words leave three, and A comes first although it was
    // second in the text.
    EXPECT_EQ(words.GetCount(), 3);
    EXPECT_EQ(words.Get(0), "A");
}

TEST(StringFunctions, UndoubleQuotes) {
    EXPECT_EQ(UndoubleQuotes('\'', "it''s"), "it's");
    EXPECT_EQ(UndoubleQuotes('\'', "''''"), "''");
    // One pair collapses and the odd quote stays, so three quotes become two.
    EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''");
    EXPECT_EQ(UndoubleQuotes('\'', "a\"\"b"), "a\"\"b");
    EXPECT_EQ(UndoubleQuotes('"', "a\"\"b''"), "a\"b''");
    // With a backquote, doubled quotes of both other kinds collapse; the double quote above left
    // the single ones alone.
    EXPECT_EQ(UndoubleQuotes('`', "a\"\"b''"), "a\"b'");
    EXPECT_EQ(UndoubleQuotes('\'', ""), "");
}

TEST(StringFunctions, ZeroTerminated) {
    char buffer[64];
    std::strcpy(buffer, "xxabcxx");
    StrTrimChar(buffer, 'x');
    EXPECT_STREQ(buffer, "abc");
    std::strcpy(buffer, "  ab  ");
    StrTrimCharLeft(buffer, ' ');
    EXPECT_STREQ(buffer, "ab  ");
    StrTrimCharRight(buffer, ' ');
    EXPECT_STREQ(buffer, "ab");
    std::strcpy(buffer, "xxx");
    StrTrimChar(buffer, 'x');
    EXPECT_STREQ(buffer, "");

    char out[64];
    StrLeft("abcdef", 3, out);
    EXPECT_STREQ(out, "abc");
    StrLeft("ab", 5, out);
    EXPECT_STREQ(out, "ab");
    StrRight("abcdef", 2, out);
    EXPECT_STREQ(out, "ef");
    StrRight("ab", 5, out);
    EXPECT_STREQ(out, "ab");
    StrRepeat("ab", 3, out);
    EXPECT_STREQ(out, "ababab");
    // A count of 0 still writes one copy here, whereas RepeatString gives an empty text.
    StrRepeat("ab", 0, out);
    EXPECT_STREQ(out, "ab");

    EXPECT_EQ(StrPosition("cd", "abcd"), 3);
    EXPECT_EQ(StrPosition("", "abcd"), 0);
    EXPECT_EQ(StrPosition("x", ""), 0);
    // Matches don't overlap: five letters hold two pairs, and the last one is left over.
    EXPECT_EQ(StrOccurs("aa", "aaaaa"), 2);
    EXPECT_EQ(StrOccurs("", "abc"), 0);

    struct Case {
        const char* search;
        const char* replace;
        const char* text;
        const char* expected;
    } cases[] = {
        {"aa", "b", "aaaaa", "bba"}, {"a", "xyz", "banana", "bxyznxyznxyz"},
        {"na", "", "banana", "ba"},  {"", "x", "abc", "abc"},
        {"a", "a", "aaa", "aaa"},    {"q", "x", "", ""},
    };
    for (const Case& c : cases) {
        // The buffer has room for exactly the announced length and the terminator, so
        // StrReplacedLength must agree with StrReplaceAll. For "aaaaa" with "aa" replaced by "b",
        // the result "bba" needs 3 + 1 bytes.
        std::vector<char> dest(
            static_cast<std::size_t>(StrReplacedLength(c.search, c.replace, c.text)) + 1, '#');
        EXPECT_EQ(StrReplacedLength(c.search, c.replace, c.text),
                  static_cast<std::int64_t>(std::strlen(c.expected)));
        StrReplaceAll(c.search, c.replace, c.text, dest.data());
        EXPECT_STREQ(dest.data(), c.expected);
    }
}

TEST(StringFunctions, CharacterClasses) {
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const bool letter = (i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z');
        // Bytes 128 to 254 may start a name, but 255 may not.
        EXPECT_EQ(IsNameStartChar(c), letter || i == '_' || (i >= 128 && i <= 254)) << i;
        EXPECT_EQ(IsDigitChar(c), i >= '0' && i <= '9') << i;
        EXPECT_EQ(IsNameChar(c), IsNameStartChar(c) || IsDigitChar(c)) << i;
        EXPECT_EQ(IsNameExtraChar(c), i == '!' || i == '$' || i == '@') << i;
    }
    std::string separators;
    for (int i = 0; i < 256; ++i)
        if (IsWordSeparatorChar(static_cast<char>(i))) separators += static_cast<char>(i);
    EXPECT_EQ(separators, "*+,-./:;<=>\\`");
}

TEST(StringFunctions, CharacterSets) {
    // The explicit length of 6 keeps the zero byte and the last letter, which a plain literal
    // would lose.
    const TCharSet set = StringToCharSet(std::string("cab\xFF\0a", 6));
    EXPECT_TRUE(set.Contains('a'));
    EXPECT_TRUE(set.Contains('\0'));
    EXPECT_FALSE(set.Contains('d'));
    // Code n is bit n % 8 of byte n / 8. Code 97 is thus bit 1 of byte 12, and a, b and c together
    // give 2 + 4 + 8 = 0x0E.
    EXPECT_EQ(set.Bits[0], 1);                   // code 0
    EXPECT_EQ(set.Bits[12], 0x0E);               // a, b, c are codes 97-99
    EXPECT_EQ(set.Bits[31], 0x80);               // code 255
    EXPECT_EQ(CharSetToString(set), "abc\xFF");  // code 0 is left out
    EXPECT_TRUE(TCharSet{}.IsEmpty());
    EXPECT_EQ(StringToCharSet(CharSetToString(set)), StringToCharSet("abc\xFF"));
}

TEST(StringFunctions, Scrambler) {
    std::string data = "Field definitions of an older table";
    const std::string original = data;
    ScrambleBuffer(data.data(), static_cast<std::uint32_t>(data.size()), 0x5A, 0xC3);
    EXPECT_NE(data, original);
    // The first byte is XOR-ed with both key bytes, the second with 0x5B and 0xC2.
    EXPECT_EQ(static_cast<std::uint8_t>(data[0]),
              static_cast<std::uint8_t>(original[0] ^ 0x5A ^ 0xC3));
    EXPECT_EQ(static_cast<std::uint8_t>(data[1]),
              static_cast<std::uint8_t>(original[1] ^ 0x5B ^ 0xC2));
    // XOR with the same key sequence undoes itself, so a second pass with the same starting keys
    // restores the text.
    ScrambleBuffer(data.data(), static_cast<std::uint32_t>(data.size()), 0x5A, 0xC3);
    EXPECT_EQ(data, original);

    // Both calls must leave the block alone. The low 16 bits of 65536 are zero, so it counts as an
    // empty length; otherwise the call would run far past these 300 bytes.
    std::string block(300, 'x');
    ScrambleBuffer(block.data(), 0, 1, 2);
    ScrambleBuffer(block.data(), 65536, 1, 2);  // only the low 16 bits are tested
    EXPECT_EQ(block, std::string(300, 'x'));
}

TEST(StringFunctions, CopyListItems) {
    std::vector<int> source;
    source.reserve(40);
    source = {1, 2, 3};
    source.reserve(40);
    std::vector<int> dest{9};
    CopyListItems(source, dest);
    EXPECT_EQ(dest, source);
    // The copy takes over the reserved room as well, not just space for three items.
    EXPECT_GE(dest.capacity(), source.capacity());
}
