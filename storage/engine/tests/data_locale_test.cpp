/*
 * Checks the engine's locale list, the collation tables and format settings it hands out per
 * locale ID, and the scoped switch of the process-wide format settings. The list has to be loaded
 * first, because a collation table for an ID that is not listed falls back to the identity order
 * of ID 0. Format settings treat the two cases differently: ID 0 has fixed ANSI values, while an
 * unknown ID gets US-style ones. The switch holds the engine's format lock for its whole scope and
 * puts the previous settings back when it ends, also by an exception.
 */
#include "storage/engine/data_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>

#include "storage/engine/data_engine.h"

using namespace vovida;

namespace {

// GoogleTest builds a new fixture for each test, so a test may reload or free the list without
// disturbing the next one.
class DataLocaleTest : public ::testing::Test {
  protected:
    DataLocaleTest() { engine.LoadLocales(); }
    TDataEngine engine;

    // A collation table holds bytes in sorted order, so a byte's position is its rank. The cast
    // matters where char is signed: '\xE9' would be -23 and match no entry. A byte that is absent
    // yields the table's size.
    int IndexOf(const TCollationTable& table, char c) {
        return static_cast<int>(
            std::find(table.begin(), table.end(), static_cast<std::uint8_t>(c)) - table.begin());
    }
};

TEST_F(DataLocaleTest, ListStartsWithAnsiStandardThenSortsByName) {
    ASSERT_GT(engine.Locales.size(), 100u);
    const TDataLocale& first = *engine.Locales.front();
    EXPECT_EQ(first.LocaleID, 0u);
    EXPECT_EQ(first.LocaleName, "ANSI Standard");
    EXPECT_EQ(first.LocaleAbbreviation, "ANSI");
    EXPECT_EQ(first.Engine, &engine);
    EXPECT_EQ(engine.GetLocaleIDByName("ansi standard"), 0u);

    std::set<TLocaleID> ids;
    for (std::size_t i = 0; i < engine.Locales.size(); ++i) {
        EXPECT_TRUE(ids.insert(engine.Locales[i]->LocaleID).second);
        // Entry 0 is pinned to the front whatever its name, so the first pair compared is entries
        // 1 and 2.
        if (i >= 2) {
            EXPECT_LE(CompareLocaleNames(*engine.Locales[i - 1], *engine.Locales[i]), 0)
                << engine.Locales[i]->LocaleName;
        }
    }
    // Every locale of the table once, German standard also with its phone-book sort.
    std::size_t rows = 0;
    // Adds 1 for each row that is not an alternate sort. The 2 added below stand for "ANSI
    // Standard" and the German phone-book entry.
    for (const TWindowsLocale& row : WindowsLocales()) rows += !row.AlternateSort;
    EXPECT_EQ(engine.Locales.size(), rows + 2);
    // 66567 is 0x10407: German's 0x0407 with a sort number of 1 above the low 16 bits.
    EXPECT_TRUE(ids.count(66567));
    EXPECT_EQ(engine.GetLocaleIDByName("German (German Phone Book)"), 66567u);
    EXPECT_EQ(engine.GetLocaleIDByName("GERMAN (GERMANY)"), 0x0407u);
    EXPECT_TRUE(engine.LocaleNameExists("english (united states)"));
    EXPECT_FALSE(engine.LocaleNameExists("Klingon"));
    // An unknown name gives 0, which is also the ID of "ANSI Standard"; only LocaleNameExists
    // tells the two apart.
    EXPECT_EQ(engine.GetLocaleIDByName("Klingon"), 0u);

    engine.LoadLocales();  // loading again replaces the list
    EXPECT_EQ(engine.Locales.size(), rows + 2);
    engine.FreeLocales();
    EXPECT_TRUE(engine.Locales.empty());
}

TEST_F(DataLocaleTest, SupportedLocales) {
    EXPECT_TRUE(engine.IsLocaleSupported(0));
    EXPECT_TRUE(engine.IsLocaleSupported(0x0409));
    EXPECT_TRUE(engine.IsLocaleSupported(66567));
    EXPECT_FALSE(engine.IsLocaleSupported(0x1234));
    EXPECT_FALSE(engine.IsLocaleSupported(kLocaleUserDefault));
}

TEST_F(DataLocaleTest, CollationTables) {
    const TCollationTable& ansi = engine.GetCollationTable(0);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(ansi[c], c);
    // Compares addresses: the fallback is the very same table, not an equal copy.
    EXPECT_EQ(&engine.GetCollationTable(0x1234), &ansi);  // not listed: "ANSI Standard"'s

    const TCollationTable& german = engine.GetCollationTable(0x0407);
    EXPECT_EQ(&engine.GetCollationTable(0x0407), &german);  // built once
    for (int c = 0; c <= 30; ++c) EXPECT_EQ(german[c], c);
    TCollationTable sorted = german;
    std::sort(sorted.begin(), sorted.end());
    for (int c = 0; c < 256; ++c) ASSERT_EQ(sorted[c], c);  // a permutation
    EXPECT_LT(IndexOf(german, '9'), IndexOf(german, 'a'));
    EXPECT_LT(IndexOf(german, 'a'), IndexOf(german, 'b'));
    EXPECT_LT(IndexOf(german, '\xE9'), IndexOf(german, 'f'));  // é sorts with e
    EXPECT_NE(german, ansi);

    // Two threads asking at once get the same table.
    TDataEngine* e = &engine;
    // Each thread writes its own element and both are read after the joins, so the test itself has
    // no data race. 0x040C was not requested earlier here, so the first request comes from the
    // threads.
    const TCollationTable* seen[2] = {};
    std::thread a([&] { seen[0] = &e->GetCollationTable(0x040C); });
    std::thread b([&] { seen[1] = &e->GetCollationTable(0x040C); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
}

// Uses no fixture, so LoadLocales is not called and even 0x0409 counts as unlisted.
TEST(DataLocaleWithoutList, CollationIsTheIdentity) {
    TDataEngine engine;
    const TCollationTable& table = engine.GetCollationTable(0x0409);
    EXPECT_EQ(table[200], 200);
}

TEST_F(DataLocaleTest, FormatSettingsOfLocales) {
    // One object serves every call, so each must overwrite what the previous locale left: the
    // unknown ID has to replace Czech "h:mm" with "h:mm AMPM".
    TLocaleFormatSettings s;
    engine.GetLocaleFormatSettings(0, s);
    EXPECT_EQ(s.CurrencyString, "");
    EXPECT_EQ(s.ThousandSeparator, ',');
    EXPECT_EQ(s.DecimalSeparator, '.');
    EXPECT_EQ(s.CurrencyDecimals, 2);
    EXPECT_EQ(s.DateSeparator, '-');
    EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
    EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(s.LongMonthNames[0], "January");
    EXPECT_EQ(s.ShortDayNames[0], "Sun");

    engine.GetLocaleFormatSettings(0x0409, s);
    EXPECT_EQ(s.CurrencyString, "$");
    EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
    EXPECT_EQ(s.LongDayNames[0], "Sunday");
    EXPECT_EQ(s.LongDayNames[1], "Monday");

    engine.GetLocaleFormatSettings(0x0407, s);
    EXPECT_EQ(s.DecimalSeparator, ',');
    EXPECT_EQ(s.ThousandSeparator, '.');
    EXPECT_EQ(s.DateSeparator, '.');
    EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(s.LongDayNames[0], "Sonntag");
    // Index 2 is March, counting from 0. The name is in a single-byte code page, with \xE4 for the
    // umlaut.
    EXPECT_EQ(s.LongMonthNames[2], "M\xE4rz");

    // A 24-hour clock without a leading zero.
    engine.GetLocaleFormatSettings(0x0405, s);
    EXPECT_EQ(s.ShortTimeFormat, "h:mm");
    EXPECT_EQ(s.LongTimeFormat, "h:mm:ss");

    // A locale nobody knows gets Windows' fallbacks throughout.
    engine.GetLocaleFormatSettings(0x1234, s);
    const TLocaleFormatSettings fallback;
    EXPECT_EQ(s.CurrencyString, "$");
    EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(s.LongDateFormat, "dddd, MMMM dd, yyyy");
    EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(s.LongMonthNames, fallback.LongMonthNames);
    EXPECT_EQ(s.ShortDayNames, fallback.ShortDayNames);
}

TEST_F(DataLocaleTest, SwitchingTheProcessSettingsRestoresThem) {
    TLocaleFormatSettings before;
    engine.SaveFormatSettings(before);
    {
        TLocaleFormatSwitch toGerman(engine, 0x0407);
        EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
        // The format lock is held meanwhile.
        bool otherGotLock = true;
        // The attempt needs a second thread, since a try_lock by the owner would succeed on a
        // recursive mutex and is undefined on a plain one.
        std::thread other([&] {
            otherGotLock = engine.FormatLock.try_lock();
            if (otherGotLock) engine.FormatLock.unlock();
        });
        other.join();
        EXPECT_FALSE(otherGotLock);
    }
    EXPECT_EQ(FormatSettings().DecimalSeparator, before.DecimalSeparator);
    EXPECT_EQ(FormatSettings().ShortDateFormat, before.ShortDateFormat);

    // Unwinding destroys the switch before the catch block runs, so the settings are already back
    // when they are checked.
    try {
        TLocaleFormatSwitch toAnsi(engine, 0);
        EXPECT_EQ(FormatSettings().ShortDateFormat, "yyyy-mm-dd");
        throw std::runtime_error("conversion failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(FormatSettings().ShortDateFormat, before.ShortDateFormat);
    EXPECT_TRUE(engine.FormatLock.try_lock());
    engine.FormatLock.unlock();
}

}  // namespace
