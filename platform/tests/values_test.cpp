// Variants: Unassigned against Null, the typed values, conversions in the
// regional formats, and arrays; the short date format of the dates a file
// keeps.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/db_error.h"
#include "platform/typed_fields.h"
#include "platform/variant.h"
#include "storage/lib/date_time.h"

using namespace ostrel;

namespace {

// Checks with EXPECT_TRUE because gtest's ASSERT macros need a void function and this one returns
// the date. A failed encoding is therefore reported, but the calling test runs on.
TDateTime Date(int y, int m, int d) {
    TDateTime dt = 0;
    EXPECT_TRUE(vovida::TryEncodeDate(y, m, d, dt));
    return dt;
}

}  // namespace

TEST(VariantValue, UnassignedAndNullDiffer) {
    const Variant unassigned;
    const Variant null = Null();
    EXPECT_TRUE(unassigned.IsEmpty());
    EXPECT_FALSE(unassigned.IsNull());
    EXPECT_TRUE(null.IsNull());
    EXPECT_TRUE(null.IsClear());
    EXPECT_FALSE(VarSameValue(unassigned, null));
    // An unassigned value converts to the type's blank, 0 or "", while Null refuses conversion by
    // throwing. VarToStr is the call that turns Null into "".
    EXPECT_EQ(unassigned.AsInteger(), 0);
    EXPECT_EQ(unassigned.AsString(), "");
    EXPECT_THROW(null.AsInteger(), EVariantError);
    EXPECT_EQ(VarToStr(null), "");
    // EXPECT_THROW would check only the exception type; catching it here lets the message text be
    // compared too. FAIL is reached only when nothing is thrown.
    try {
        null.AsString();
        FAIL();
    } catch (const EConvertError& e) {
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
    // A plain 1.0 would be tagged varDouble, so a date has to come through its named factory.
    EXPECT_EQ(Variant::FromDateTime(1.0).VarType(), varDate);
    EXPECT_EQ(Variant::FromByte(1).VarType(), varByte);
    EXPECT_EQ(Variant::FromShortInt(-1).VarType(), varShortInt);
    EXPECT_TRUE(Variant(Currency::FromRaw(1)).IsNumeric());
    EXPECT_FALSE(Variant("1").IsNumeric());

    // The pair rules out other roundings: truncation would make 3.5 a 3, and rounding halves up
    // would make 2.5 a 3.
    EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // half to even
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    EXPECT_EQ(Variant("12").AsInteger(), 12);
    EXPECT_EQ(Variant("12.7").AsInteger(), 13);
    EXPECT_EQ(Variant(true).AsInteger(), 1);
    EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
    // 5000000000 is above the 32-bit limit of 2147483647, so the conversion throws instead of
    // wrapping.
    EXPECT_THROW(Variant(5000000000LL).AsInteger(), EVariantError);
    EXPECT_EQ(Variant(true).AsString(), "True");
    EXPECT_TRUE(Variant("true").AsBoolean());
    EXPECT_FALSE(Variant("0").AsBoolean());
    EXPECT_THROW(Variant("maybe").AsBoolean(), EVariantError);
    // Currency keeps a whole number of ten-thousandths: 0.1 is held as 1000, and "1.23456" is
    // 12345.6 units, rounded to 12346.
    EXPECT_EQ(Variant(0.1).AsCurrency().Value, 1000);
    EXPECT_EQ(Variant("1.23456").AsCurrency().Value, 12346);
    EXPECT_EQ(Variant(Currency::FromRaw(12345)).AsString(), "1.2345");
    EXPECT_EQ(Variant(0.1).AsString(), "0.1");
    EXPECT_EQ(Variant(5LL).AsDouble(), 5.0);
}

TEST(VariantValue, DatesInRegionalAndCanonicalText) {
    const TDateTime day = Date(2024, 1, 1);
    EXPECT_EQ(Variant::FromDateTime(day).AsString(), "1/1/2024");
    // 0.5625 of a day is 13.5 hours, hence 1:30 PM. The whole day above prints without a time.
    EXPECT_EQ(Variant::FromDateTime(day + 0.5625).AsString(), "1/1/2024 1:30:00 PM");
    EXPECT_DOUBLE_EQ(Variant("1/1/2024 1:30 PM").AsDateTime(), day + 0.5625);
    EXPECT_DOUBLE_EQ(Variant("2024-01-01 13:30").AsDateTime(), day + 0.5625);  // canonical too
    EXPECT_THROW(Variant("2023-02-30").AsDateTime(), EVariantError);
    // True converts to the integer 1, yet it is not accepted as day number 1.
    EXPECT_THROW(Variant(true).AsDateTime(), EVariantError);
}

// Fault pinned: an export wrote the short date format's two-digit year
// ("12/8/26") where the screen and the print show four. The dates a file or a
// page keeps widen every year of two digits or fewer, and only those.
TEST(DateTexts, FourDigitYearsOfTheShortDateFormat) {
    TDateTime time = 0;
    ASSERT_TRUE(vovida::TryEncodeTime(15, 4, 5, 0, time));
    const TDateTime v = Date(2026, 12, 8) + time;
    struct Case {
        const char* shortFormat;
        const char* widened;
        const char* date;  // ddddd
    } cases[] = {
        {"M/d/yy", "M/d/yyyy", "12/8/2026"},     {"dd/MM/yyyy", "dd/MM/yyyy", "08/12/2026"},
        {"y-MM-dd", "yyyy-MM-dd", "2026-12-08"}, {"d MMM yy", "d MMM yyyy", "8 Dec 2026"},
        {"dd.MM.'yy' yy", "dd.MM.'yy' yyyy", "08.12.yy 2026"},
    };
    for (const Case& c : cases) {
        // Fresh settings for each case keep one format from leaking into the next. In the last
        // case the quoted 'yy' is literal text, so it stays as it is while the unquoted yy after
        // it becomes yyyy.
        vovida::TFormatSettings settings;
        settings.ShortDateFormat = c.shortFormat;
        const vovida::TFormatSettings wide = WithFourDigitYears(settings);
        EXPECT_EQ(wide.ShortDateFormat, c.widened) << c.shortFormat;
        EXPECT_EQ(vovida::FormatDateTime("ddddd", v, wide), c.date) << c.shortFormat;
    }
    vovida::TFormatSettings us;
    us.ShortDateFormat = "M/d/yy";
    // The "c" format adds the time to the short date, so the widened year must show there as well:
    // 15:04:05 follows 12/8/2026 as 3:04:05 PM.
    EXPECT_EQ(vovida::FormatDateTime("c", v, WithFourDigitYears(us)), "12/8/2026 3:04:05 PM");
}

TEST(VariantValue, WideStrings) {
    EXPECT_EQ(Variant("caf\xE9").AsOleStr(), u"caf\u00e9");
    // The euro sign has a place in the single-byte code page, at 0x80; the Chinese character has
    // none and becomes a question mark.
    EXPECT_EQ(Variant(std::u16string(u"\u20ac\u4e2d")).AsString(), "\x80?");
    EXPECT_EQ(AnsiToUtf16("\x80"), u"\u20ac");
}

TEST(VariantValue, Arrays) {
    Variant keys = VarArrayOf({1, "A", Null()});
    EXPECT_TRUE(keys.IsArray());
    EXPECT_EQ(keys.ArrayLength(), 3);
    EXPECT_EQ(keys.Element(1).AsString(), "A");
    EXPECT_TRUE(keys.Element(2).IsNull());
    // Indexes start at 0, so with three elements 2 is the last valid one.
    EXPECT_THROW(keys.Element(3), EVariantError);
    keys.SetElement(0, 7);
    EXPECT_EQ(keys.Element(0).AsInteger(), 7);
    // Arrays compare element by element: two Nulls in the same place count as equal, and strings
    // differ by case, as the next check shows.
    EXPECT_TRUE(VarSameValue(keys, VarArrayOf({7, "A", Null()})));
    EXPECT_FALSE(VarSameValue(keys, VarArrayOf({7, "a", Null()})));

    Variant bytes = Variant::ByteArray({1, 2, 3});
    EXPECT_TRUE(bytes.IsByteArray());
    EXPECT_EQ(bytes.ArrayLength(), 3);
    EXPECT_EQ(bytes.Element(2).AsInteger(), 3);
    // An element must fit a byte, 0 to 255, so 300 is refused rather than cut to 44.
    EXPECT_THROW(bytes.SetElement(0, 300), EVariantError);
    EXPECT_THROW(bytes.AsString(), EVariantError);
}

TEST(VariantValue, RoundingAndBooleanTexts) {
    std::int64_t n = 0;
    EXPECT_TRUE(TryRoundToInt64(-2.5, n));
    EXPECT_EQ(n, -2);
    // 1e19 is beyond the 64-bit maximum of about 9.22e18, and NaN has no integer value; both are
    // reported by the result, not by an exception.
    EXPECT_FALSE(TryRoundToInt64(1e19, n));
    EXPECT_FALSE(TryRoundToInt64(std::nan(""), n));
    bool b = false;
    EXPECT_TRUE(TryStrToBool("TRUE", b));
    EXPECT_TRUE(b);
    // b is still true from the call before, so finding it false afterwards proves that this call
    // wrote it. Blanks around the text are ignored.
    EXPECT_TRUE(TryStrToBool(" 0 ", b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(TryStrToBool("yes", b));
}
