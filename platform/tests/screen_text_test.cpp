// Engine text for the windows: Windows-1252 bytes become their own Unicode
// characters, and a South African locale's amounts, grouped with a no-break
// space (the single byte 0xA0 in the engine's text), show that space.
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include "platform/application.h"
#include "platform/form_base.h"
#include "platform/number_format.h"
#include "platform/screen_text.h"
#include "tests/support/regional_formats.h"

namespace ostrel {
namespace {

const QChar kNoBreakSpace(0x00A0);

TEST(ScreenText, EveryWindows1252ByteIsItsOwnCharacter) {
    EXPECT_EQ(ScreenText("1\xA0" "003,13"), QStringLiteral("1") + kNoBreakSpace + QStringLiteral("003,13"));
    EXPECT_EQ(ScreenText("\x80 5"), QString(QChar(0x20AC)) + QStringLiteral(" 5"));
    EXPECT_EQ(ScreenText("d\xE9" "c."), QStringLiteral("d") + QChar(0xE9) + QStringLiteral("c."));
    EXPECT_EQ(ScreenText(""), QString());
    EXPECT_EQ(ScreenChar('\xA0'), kNoBreakSpace);
    EXPECT_EQ(ScreenChar('/'), QChar(u'/'));
}

TEST(ScreenText, SouthAfricanAmountsKeepTheirNoBreakSpace) {
    testsupport::RegionalFormats region(testsupport::SouthAfrica());
    EXPECT_EQ(vovida::FormatSettings().ThousandSeparator, '\xA0');
    EXPECT_EQ(vovida::FormatSettings().DecimalSeparator, ',');
    struct Case {
        const char* format;
        double value;
        const char* shown;  // "_" for the no-break space
    };
    const Case cases[] = {
        {"#,###,##0.00#;(#,###,##0.00#)", 1003.13, "1_003,13"},
        {"#,###,##0.00#;(#,###,##0.00#)", -1003.13, "(1_003,13)"},
        {"#,###,##0.00#;#,###,##0.00#CR", -1003.13, "1_003,13CR"},
        {"#,###,##0.00#", 100000000, "100_000_000,00"},
        {"#,##0.###", 1234567.5, "1_234_567,5"},
        {"0.00#", 1000, "1000,00"},
    };
    for (const Case& c : cases) {
        const QString shown = ScreenText(FormatFloat(c.format, c.value));
        EXPECT_EQ(shown, QString::fromLatin1(c.shown).replace(QLatin1Char('_'), kNoBreakSpace)) << c.format;
        EXPECT_FALSE(shown.contains(QChar(0xFFFD))) << c.format;
    }
}

}  // namespace
}  // namespace ostrel
