/*
 * Checks the formatting data given out for each locale: names, currency, number, date and time
 * settings, and month and day names. The first test walks the whole locale table for completeness
 * and uniqueness, and the second pins exact values for a few locales. Texts are expected in
 * Windows-1252 and patterns in Windows notation, so characters outside that code page show up as
 * their nearest replacement.
 */
#include "storage/lib/locale_info.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace vovida;

namespace {

TEST(LocaleInfo, EveryRowHasAWindowsNameAndAbbreviation) {
    std::set<std::string> names, abbreviations;
    for (const TWindowsLocale& row : WindowsLocales()) {
        const TLocaleInfo* info = GetLocaleInfo(row.LocaleID);
        // Stops the test here, because the checks below dereference the pointer.
        ASSERT_NE(info, nullptr) << std::hex << row.LocaleID;
        EXPECT_EQ(info->AbbrevLanguageName.size(), 3u) << row.LanguageName;
        // insert reports false in second when the name is already in the set, so two locales
        // sharing a name fail here. Abbreviations are checked the same way.
        EXPECT_TRUE(names.insert(info->LanguageName).second) << row.LanguageName;
        EXPECT_TRUE(abbreviations.insert(info->AbbrevLanguageName).second) << row.Abbreviation;
        // Every locale has the values the engine's format settings need.
        EXPECT_FALSE(info->DecimalSeparator.empty()) << row.LanguageName;
        EXPECT_FALSE(info->ShortDateFormat.empty()) << row.LanguageName;
        EXPECT_TRUE(info->CurrencyFormat.has_value()) << row.LanguageName;
        EXPECT_TRUE(info->NegCurrFormat.has_value()) << row.LanguageName;
        EXPECT_TRUE(info->Time24Hour.has_value()) << row.LanguageName;
        // Index 11 is December and index 6 below is Sunday, the last places of their arrays, so a
        // list cut short is noticed.
        EXPECT_FALSE(info->MonthNames[11].empty()) << row.LanguageName;
        EXPECT_FALSE(info->AbbrevDayNames[6].empty()) << row.LanguageName;
    }
    EXPECT_EQ(GetLocaleInfo(0), nullptr);
    EXPECT_EQ(GetLocaleInfo(0x1234), nullptr);
    // Compares the pointers, not the contents: both calls must return the same object.
    EXPECT_EQ(GetLocaleInfo(0x0409), GetLocaleInfo(0x0409));  // worked out once
}

TEST(LocaleInfo, FormatsInWindowsConventions) {
    const TLocaleInfo& us = *GetLocaleInfo(0x0409);
    EXPECT_EQ(us.LanguageName, "English (United States)");
    EXPECT_EQ(us.AbbrevLanguageName, "ENU");
    EXPECT_EQ(us.CurrencySymbol, "$");
    // These number settings are optionals. An empty one is unequal to any plain value, so a
    // missing setting fails here as well as a wrong one.
    EXPECT_EQ(us.CurrencyFormat, 0);  // $1.1
    EXPECT_EQ(us.NegCurrFormat, 1);   // -$1.1
    EXPECT_EQ(us.ThousandSeparator, ",");
    EXPECT_EQ(us.DecimalSeparator, ".");
    EXPECT_EQ(us.CurrencyDigits, 2);
    EXPECT_EQ(us.DateSeparator, "/");
    EXPECT_EQ(us.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(us.LongDateFormat, "dddd, MMMM d, yyyy");
    EXPECT_EQ(us.TimeSeparator, ":");
    EXPECT_EQ(us.AMDesignator, "AM");
    EXPECT_EQ(us.PMDesignator, "PM");
    // 0 means hours without a leading zero, in line with the single-letter day and month of the US
    // short date. German has 1 here and 24-hour time.
    EXPECT_EQ(us.TimeLeadingZero, 0);
    EXPECT_EQ(us.Time24Hour, 0);
    EXPECT_EQ(us.MonthNames[0], "January");
    EXPECT_EQ(us.AbbrevMonthNames[11], "Dec");
    EXPECT_EQ(us.DayNames[0], "Monday");  // Windows numbers day names from Monday
    EXPECT_EQ(us.AbbrevDayNames[6], "Sun");

    const TLocaleInfo& de = *GetLocaleInfo(0x0407);
    EXPECT_EQ(de.LanguageName, "German (Germany)");
    EXPECT_EQ(de.CurrencySymbol, "\x80");  // the euro sign of Windows-1252
    EXPECT_EQ(de.CurrencyFormat, 3);       // 1,1 EUR with a space
    EXPECT_EQ(de.NegCurrFormat, 8);        // -1,1 EUR with a space
    EXPECT_EQ(de.ThousandSeparator, ".");
    EXPECT_EQ(de.DecimalSeparator, ",");
    EXPECT_EQ(de.ShortDateFormat, "dd.MM.yyyy");
    EXPECT_EQ(de.DateSeparator, ".");
    EXPECT_EQ(de.Time24Hour, 1);
    EXPECT_EQ(de.TimeLeadingZero, 1);
    // One byte for ä, as Windows-1252 has it; UTF-8 would take two.
    EXPECT_EQ(de.MonthNames[2], "M\xE4rz");

    const TLocaleInfo& nl = *GetLocaleInfo(0x0413);
    EXPECT_EQ(nl.CurrencyFormat, 2);  // EUR 1,1
    EXPECT_EQ(nl.NegCurrFormat, 12);  // EUR -1,1

    // Windows-1252 has no narrow no-break space, so the ordinary one at 0xA0 is expected in its
    // place.
    EXPECT_EQ(GetLocaleInfo(0x040C)->ThousandSeparator, "\xA0");  // narrow no-break space
    EXPECT_EQ(GetLocaleInfo(0x0411)->CurrencySymbol, "\xA5");     // fullwidth yen
    EXPECT_EQ(GetLocaleInfo(0x0411)->CurrencyDigits, 0);
    // Arabic keeps Western digits and drops the bidi marks of its patterns.
    const TLocaleInfo& ar = *GetLocaleInfo(0x0401);
    // The separators are plain single characters. A bidi mark left in a pattern would make these
    // comparisons fail.
    EXPECT_EQ(ar.DecimalSeparator, ".");
    EXPECT_EQ(ar.DateSeparator, "/");
    EXPECT_EQ(ar.ShortDateFormat, "d/M/yyyy");
    // The phone-book sort formats as German does.
    EXPECT_EQ(GetLocaleInfo(0x10407)->LanguageName, "German (German Phone Book)");
    // The alternate sort changes the name but not the date pattern, which equals that of 0x0407
    // above.
    EXPECT_EQ(GetLocaleInfo(0x10407)->ShortDateFormat, "dd.MM.yyyy");
}

}  // namespace
