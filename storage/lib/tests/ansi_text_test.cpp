#include "storage/lib/ansi_text.h"

#include <gtest/gtest.h>

using namespace vovida;

TEST(AnsiText, CaseTable) {
    struct Case {
        std::uint8_t lower, upper;
    } cases[] = {{'a', 'A'}, {'z', 'Z'}, {0xE9, 0xC9} /* é É */, {0x9A, 0x8A} /* š Š */,
                 {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F} /* ÿ Ÿ */, {0xFE, 0xDE}};
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiUpperChar(c.lower), c.upper) << int(c.lower);
        EXPECT_EQ(AnsiLowerChar(c.upper), c.lower) << int(c.upper);
    }
    for (std::uint8_t same : {std::uint8_t('1'), std::uint8_t(0xF7), std::uint8_t(0xD7),
                              std::uint8_t(0xDF), std::uint8_t(0xB5)}) {
        EXPECT_EQ(AnsiUpperChar(same), same);
        EXPECT_EQ(AnsiLowerChar(same), same);
    }
    EXPECT_TRUE(AnsiSameText("Company.DAT", "company.dat"));
    EXPECT_FALSE(AnsiSameText("Company.DAT", "company.da"));
}

TEST(AnsiText, Utf8RoundTripOfEveryByte) {
    std::string all;
    for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
    EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");        // €
    EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9"), "caf\xE9");       // café
    EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "?");            // a character the code page lacks
    EXPECT_EQ(Utf8ToAnsi("a\xC3"), "a?");                 // cut sequence
    EXPECT_EQ(Utf8ToAnsi("\xFF" "b"), "?b");              // malformed lead byte
}

// Pins an accent written as a character of its own ("e" and U+0301, as folder
// names made on other systems spell it) kept as "e?" and refused as a
// character Windows-1252 lacks: text is brought to its composed form first.
TEST(AnsiText, ComposedFormFirst) {
    struct Case {
        const char* utf8;
        const char* ansi;
        bool exact;
    };
    const Case cases[] = {
        {"Donne\xCC\x81" "es", "Donn\xE9" "es", true},       // decomposed é
        {"Donn\xC3\xA9" "es", "Donn\xE9" "es", true},        // composed é
        {"A\xCC\x8A" "ngstr\xC3\xB6m", "\xC5ngstr\xF6m", true},  // Å decomposed, ö composed
        {"caf\xC3\xA9 ?", "caf\xE9 ?", true},               // a "?" typed is kept
        {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "????", false},    // Cyrillic
        {"q\xCC\x81", "q?", false},                          // an accent no letter of the code page takes
        {"\xE2\x82\xAC 5", "\x80 5", true},                  // the euro sign
        {"a\xC3", "a?", false},                              // cut sequence
    };
    for (const Case& c : cases) {
        std::string ansi;
        EXPECT_EQ(Utf8ToAnsiExactly(c.utf8, ansi), c.exact) << c.utf8;
        EXPECT_EQ(ansi, c.ansi) << c.utf8;
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
    }
    EXPECT_EQ(ComposedUtf8("Donne\xCC\x81" "es"), "Donn\xC3\xA9" "es");
    EXPECT_EQ(ComposedUtf8("a\xC3"), "a\xC3");  // malformed: as it stands
    EXPECT_TRUE(WellFormedUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(WellFormedUtf8("caf\xE9"));
}
