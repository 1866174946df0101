#include "storage/lib/ansi_text.h"
#include "storage/lib/utf8_reading.h"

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

// How a file without a byte-order mark is read: UTF-8 only when every byte
// is well-formed UTF-8 and one sequence has several bytes, whole or fed in
// pieces that cut a sequence anywhere.
TEST(AnsiText, Utf8ReadingOfAnUnmarkedFile) {
    struct Case {
        const char* What;
        std::string Text;
        bool Utf8;
    } cases[] = {
        {"accented Latin", "Caf\xC3\xA9 Cr\xC3\xA8me", true},
        {"Cyrillic", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", true},
        {"accent apart", "Donne\xCC\x81" "es", true},
        {"euro and a four-byte sign", "\xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"ASCII alone", "plain,text\r\n", false},
        {"empty", "", false},
        {"Windows-1252", "Caf\xE9", false},
        {"UTF-8 then Windows-1252", "Caf\xC3\xA9 Cr\xE8me", false},
        {"cut at the end", "Caf\xC3\xA9 \xE2\x82", false},
        {"overlong", "\xC0\xAF \xC3\xA9", false},
        {"surrogate", "\xED\xA0\x80 \xC3\xA9", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"stray continuation", "\x80\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(TUtf8Reading::IsUtf8Text(c.Text), c.Utf8);
        for (std::size_t cut = 1; cut < c.Text.size(); ++cut) {
            TUtf8Reading reading;
            reading.Feed(std::string_view(c.Text).substr(0, cut));
            reading.Feed(std::string_view(c.Text).substr(cut));
            EXPECT_EQ(reading.Utf8(), c.Utf8) << "cut after byte " << cut;
        }
    }
}
