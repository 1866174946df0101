// Values of the framework: dates and times against the engine's stored forms,
// BCD records, number texts and variants.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/bcd_value.h"
#include "platform/date_time_value.h"
#include "platform/db_error.h"
#include "platform/value_text.h"
#include "platform/variant.h"

using namespace ostrel;

TEST(DateTimeValue, DayNumbersAreProlepticOrdinals) {
    struct Case {
        int y, m, d;
        std::int32_t day;
    } cases[] = {{1, 1, 1, 1},           {1899, 12, 30, 693594}, {1970, 1, 1, 719163},
                 {2000, 2, 29, 730179},  {2024, 1, 1, 738886},   {9999, 12, 31, 3652059},
                 {1600, 3, 1, 584083}};
    for (const Case& c : cases) {
        std::int32_t day = 0;
        ASSERT_TRUE(TryDateToDayNumber(c.y, c.m, c.d, day)) << c.y;
        EXPECT_EQ(day, c.day) << c.y << "-" << c.m << "-" << c.d;
        int y = 0, m = 0, d = 0;
        ASSERT_TRUE(TryDayNumberToDate(c.day, y, m, d));
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
    std::int32_t day = 0;
    EXPECT_FALSE(TryDateToDayNumber(2023, 2, 29, day));
    EXPECT_FALSE(TryDateToDayNumber(0, 12, 31, day));
    EXPECT_FALSE(TryDateToDayNumber(10000, 1, 1, day));
    int y, m, d;
    EXPECT_FALSE(TryDayNumberToDate(0, y, m, d));
    EXPECT_FALSE(TryDayNumberToDate(3652060, y, m, d));
}

TEST(DateTimeValue, TimeStampsMatchTheEngineForm) {
    const TDateTime dt = EncodeDate(2024, 1, 1) + EncodeTime(13, 30, 0, 0);
    const TTimeStamp ts = DateTimeToTimeStamp(dt);
    EXPECT_EQ(ts.Date, 738886);
    EXPECT_EQ(ts.Time, 48600000);
    EXPECT_EQ(TimeStampToMSecs(ts), 63839799000000.0);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(MSecsToTimeStamp(63839799000000.0)), dt);
    // Before 1899-12-30 the fraction is still the time after midnight.
    const TTimeStamp early = DateTimeToTimeStamp(-1.25);
    EXPECT_EQ(early.Date, 693593);
    EXPECT_EQ(early.Time, 6 * 3600000);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(early), -1.25);
    // A time that rounds up to midnight belongs to the next day.
    const TTimeStamp carry = DateTimeToTimeStamp(45292.9999999999);
    EXPECT_EQ(carry.Date, 738887);
    EXPECT_EQ(carry.Time, 0);
}

TEST(DateTimeValue, TextsRoundTrip) {
    const TDateTime dt = EncodeDate(2024, 2, 29) + EncodeTime(7, 5, 9, 120);
    EXPECT_EQ(DateToText(dt), "2024-02-29");
    EXPECT_EQ(TimeToText(dt), "07:05:09.120");
    EXPECT_EQ(DateTimeToText(dt), "2024-02-29 07:05:09.120");
    EXPECT_EQ(DateTimeToText(EncodeDate(2024, 2, 29)), "2024-02-29");
    TDateTime back = 0;
    ASSERT_TRUE(TryTextToDateTime("2024-02-29 07:05:09.12", back));
    EXPECT_EQ(DateTimeToTimeStamp(back).Time, DateTimeToTimeStamp(dt).Time);
    ASSERT_TRUE(TryTextToDateTime(" 13:30 ", back));
    EXPECT_EQ(DateTimeToTimeStamp(back).Time, 48600000);
    for (const char* bad : {"", "2023-02-30", "2024-13-01", "24:00", "2024-01-01x", "12:60"}) {
        EXPECT_FALSE(TryTextToDateTime(bad, back)) << bad;
    }
}

TEST(BcdValue, RoundTripsAndLayout) {
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBcd(Currency::FromRaw(-1234567), 4, bcd));  // -123.4567
    EXPECT_EQ(bcd.Precision, 32);
    EXPECT_EQ(bcd.SignSpecialPlaces, 0x80 | 4);
    // 32 digits, right-aligned: ...00001234567 -> last bytes 0x12 0x34 0x56 0x7? (odd count)
    EXPECT_EQ(bcd.Fraction[12], 0x01);
    EXPECT_EQ(bcd.Fraction[13], 0x23);
    EXPECT_EQ(bcd.Fraction[14], 0x45);
    EXPECT_EQ(bcd.Fraction[15], 0x67);
    Currency back;
    ASSERT_TRUE(BcdToCurrency(bcd, back));
    EXPECT_EQ(back.Value, -1234567);

    struct Case {
        std::int64_t raw;
        int places;
        std::int64_t expected;  // after a round trip
    } cases[] = {{125000, 0, 120000},  // 12.5 -> 12 (half to even)
                 {135000, 0, 140000},  // 13.5 -> 14
                 {12345, 2, 12300},    // 1.2345 -> 1.23
                 {12355, 2, 12400},    // 1.2355 -> 1.24
                 {1, 8, 1},            // more places than currency keeps
                 {INT64_MAX, 4, INT64_MAX},
                 {INT64_MIN, 4, INT64_MIN},
                 {0, 4, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(CurrencyToBcd(Currency::FromRaw(c.raw), c.places, bcd)) << c.raw;
        ASSERT_TRUE(BcdToCurrency(bcd, back)) << c.raw;
        EXPECT_EQ(back.Value, c.expected) << c.raw << " places " << c.places;
    }
    EXPECT_FALSE(CurrencyToBcd(Currency::FromUnits(1), 32, bcd));  // no room for the 1
    TBcd empty;
    ASSERT_TRUE(BcdToCurrency(empty, back));
    EXPECT_EQ(back.Value, 0);
    TBcd bad;
    bad.Precision = 2;
    bad.Fraction[0] = 0xA1;  // not a digit
    EXPECT_FALSE(BcdToCurrency(bad, back));
    bad.Precision = 65;
    EXPECT_FALSE(BcdToCurrency(bad, back));
}

TEST(ValueText, NumbersAndCurrency) {
    EXPECT_EQ(FloatToStr(0.1), "0.1");
    EXPECT_EQ(FloatToStr(1234.5), "1234.5");
    EXPECT_EQ(FloatToStr(1e20), "1E20");
    EXPECT_EQ(FloatToStr(1e-5), "1E-5");
    EXPECT_EQ(CurrToStr(Currency::FromRaw(125000)), "12.5");
    EXPECT_EQ(CurrToStr(Currency::FromRaw(-1)), "-0.0001");
    EXPECT_EQ(CurrToStr(Currency::FromUnits(100)), "100");
    EXPECT_EQ(CurrToStr(Currency::FromRaw(INT64_MIN)), "-922337203685477.5808");
    Currency c;
    ASSERT_TRUE(TryStrToCurr("0.00005", c));
    EXPECT_EQ(c.Value, 0);  // half to even
    ASSERT_TRUE(TryStrToCurr("0.00015", c));
    EXPECT_EQ(c.Value, 2);
    ASSERT_TRUE(TryStrToCurr("-12.345678", c));
    EXPECT_EQ(c.Value, -123457);
    EXPECT_FALSE(TryStrToCurr("922337203685478", c));
    EXPECT_FALSE(TryStrToCurr("1.2.3", c));
    std::int32_t i = 0;
    EXPECT_TRUE(TryStrToInt(" -42 ", i));
    EXPECT_EQ(i, -42);
    EXPECT_FALSE(TryStrToInt("2147483648", i));
    EXPECT_FALSE(TryStrToInt("12a", i));
    double f = 0;
    EXPECT_TRUE(TryStrToFloat("1.5e3", f));
    EXPECT_EQ(f, 1500);
    EXPECT_FALSE(TryStrToFloat("1,5", f));
}

TEST(VariantValue, UnassignedAndNullDiffer) {
    const Variant unassigned;
    const Variant null = Null();
    EXPECT_TRUE(unassigned.IsEmpty());
    EXPECT_FALSE(unassigned.IsNull());
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(VarSameValue(unassigned, null));
    EXPECT_EQ(unassigned.AsInteger(), 0);
    EXPECT_EQ(unassigned.AsString(), "");
    EXPECT_THROW(null.AsInteger(), EVariantError);
    EXPECT_EQ(VarToStr(null), "");
    try {
        null.AsString();
        FAIL();
    } catch (const EVariantError& e) {
        EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (String)");
    }
}

TEST(VariantValue, TypesAndConversions) {
    EXPECT_EQ(Variant(short(5)).VarType(), varSmallint);
    EXPECT_EQ(Variant(5).VarType(), varInteger);
    EXPECT_EQ(Variant(5u).VarType(), varLongWord);
    EXPECT_EQ(Variant(5LL).VarType(), varInt64);
    EXPECT_EQ(Variant(2.5).VarType(), varDouble);
    EXPECT_EQ(Variant(2.5f).VarType(), varSingle);
    EXPECT_EQ(Variant(true).VarType(), varBoolean);
    EXPECT_EQ(Variant("x").VarType(), varString);
    EXPECT_EQ(Variant(std::u16string(u"x")).VarType(), varOleStr);
    EXPECT_EQ(Variant(Currency::FromRaw(1)).VarType(), varCurrency);
    EXPECT_EQ(Variant::FromDateTime(1.0).VarType(), varDate);
    EXPECT_EQ(Variant::FromByte(1).VarType(), varByte);
    EXPECT_EQ(Variant::FromShortInt(-1).VarType(), varShortInt);

    EXPECT_EQ(Variant(2.5).AsInteger(), 2);   // half to even
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    EXPECT_EQ(Variant("12").AsInteger(), 12);
    EXPECT_EQ(Variant("12.7").AsInteger(), 13);
    EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
    EXPECT_THROW(Variant(5000000000LL).AsInteger(), EVariantError);
    EXPECT_EQ(Variant(true).AsString(), "True");
    EXPECT_TRUE(Variant("true").AsBoolean());
    EXPECT_FALSE(Variant("0").AsBoolean());
    EXPECT_EQ(Variant(0.1).AsCurrency().Value, 1000);
    EXPECT_EQ(Variant("1.23456").AsCurrency().Value, 12346);
    EXPECT_EQ(Variant(Currency::FromRaw(12345)).AsString(), "1.2345");
    EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 1, 1)).AsString(), "2024-01-01");
    EXPECT_EQ(DateTimeToTimeStamp(Variant("2024-01-01 13:30").AsDateTime()).Date, 738886);
    EXPECT_EQ(Variant("caf\xE9").AsOleStr(), u"caf\u00e9");
    EXPECT_EQ(Variant(std::u16string(u"\u20ac\u4e2d")).AsString(), "\x80?");
}

TEST(VariantValue, Arrays) {
    Variant keys = VarArrayOf({1, "A", Null()});
    EXPECT_TRUE(keys.IsArray());
    EXPECT_EQ(keys.ArrayLength(), 3);
    EXPECT_EQ(keys.Element(1).AsString(), "A");
    EXPECT_TRUE(keys.Element(2).IsNull());
    EXPECT_THROW(keys.Element(3), EVariantError);
    keys.SetElement(0, 7);
    EXPECT_EQ(keys.Element(0).AsInteger(), 7);
    EXPECT_TRUE(VarSameValue(keys, VarArrayOf({7, "A", Null()})));
    EXPECT_FALSE(VarSameValue(keys, VarArrayOf({7, "a", Null()})));

    Variant bytes = Variant::ByteArray({1, 2, 3});
    EXPECT_TRUE(bytes.IsByteArray());
    EXPECT_EQ(bytes.ArrayLength(), 3);
    EXPECT_EQ(bytes.Element(2).AsInteger(), 3);
    EXPECT_THROW(bytes.SetElement(0, 300), EVariantError);
    EXPECT_THROW(bytes.AsString(), EVariantError);
}
