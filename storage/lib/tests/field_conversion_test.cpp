/*
 * Checks how a raw field value is turned in place from one column type into another. The
 * conversion tests fill a Buffer with the little-endian source value, call Convert, and read the
 * same bytes back as the destination type. The result overwrites the source, so the buffer is
 * filled anew for each conversion. Where the tests look at a refused conversion, the destination
 * must hold a defined value: zero, or 1899-12-30 for text that is no date. The last test covers
 * the parsing of date and time constants, which works in the same kind of buffer.
 */
#include "storage/lib/field_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/number_text.h"
#include "storage/lib/tests/value_test_support.h"

using namespace vovida;

namespace {

// A value buffer of the minimum size, filled with a marker byte so that
// untouched and zeroed bytes can be told apart.
struct Buffer {
    std::uint8_t bytes[kValueBufferMinSize];
    Buffer() { std::memset(bytes, 0xCC, sizeof bytes); }

    // The extra byte copies the terminator, which marks the end of the source text. What follows
    // it keeps the marker value.
    static Buffer Text(const std::string& s) {
        Buffer b;
        std::memcpy(b.bytes, s.c_str(), s.size() + 1);
        return b;
    }
    // The cast to unsigned keeps the bits, so -1 is stored as 0xFFFF. The wider signed forms work
    // alike.
    static Buffer I16(std::int16_t v) { Buffer b; PutLE16(b.bytes, static_cast<std::uint16_t>(v)); return b; }
    static Buffer U16(std::uint16_t v) { Buffer b; PutLE16(b.bytes, v); return b; }
    static Buffer I32(std::int32_t v) { Buffer b; PutLE32(b.bytes, static_cast<std::uint32_t>(v)); return b; }
    static Buffer I64(std::int64_t v) { Buffer b; PutLE64(b.bytes, static_cast<std::uint64_t>(v)); return b; }
    static Buffer F64(double v) { Buffer b; PutLEDouble(b.bytes, v); return b; }
    // The text is read with a point whatever regional settings a test has chosen. The value is
    // rounded to the given places as it is stored.
    static Buffer Bcd(const char* text, int places) {
        Buffer b;
        Currency c;
        EXPECT_TRUE(TryTextToCurr(text, c, '.'));
        TBcd bcd;
        EXPECT_TRUE(CurrencyToBcdValue(places, bcd, c));
        StoreBcd(bcd, b.bytes);
        return b;
    }

    // Reads up to the first zero byte, so a result that lacked its terminator would run on into
    // the marker bytes.
    std::string text() const { return reinterpret_cast<const char*>(bytes); }
    std::int16_t i16() const { return static_cast<std::int16_t>(GetLE16(bytes)); }
    std::uint16_t u16() const { return GetLE16(bytes); }
    std::int32_t i32() const { return static_cast<std::int32_t>(GetLE32(bytes)); }
    std::int64_t i64() const { return static_cast<std::int64_t>(GetLE64(bytes)); }
    double f64() const { return GetLEDouble(bytes); }
    // The value in ten-thousandths, so a stored 1.5 gives 15000.
    std::int64_t currency() const { return BcdValueToCurrency(LoadBcd(bytes)).Value; }
    // Byte 1 holds the sign in its top bit and the places in the low six, which the mask keeps.
    int bcdPlaces() const { return bytes[1] & 0x3F; }
    // True only if all of the first n bytes were cleared; bytes still holding the marker make it
    // false.
    bool zero(std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            if (bytes[i] != 0) return false;
        }
        return true;
    }
};

// Size of a value of the type in a record: its fixed size, 21 for the strings of
// these tests, 8 for the other types.
std::uint16_t SizeOf(std::uint8_t type) {
    // Room for 20 characters and the terminator.
    if (type == kTypeString) return 21;
    const std::uint32_t fixed = FixedTypeValueSize(type);
    return static_cast<std::uint16_t>(fixed != 0 ? fixed : 8);
}

// Supplies the record sizes of both types, so tests that need other sizes call ConvertFieldValue
// directly. The scale is the number of places a BCD result is stored with.
bool Convert(Buffer& b, std::uint8_t from, std::uint8_t to, std::uint8_t scale = 2) {
    return ConvertFieldValue(from, SizeOf(from), 0, to, SizeOf(to), scale, b.bytes);
}

// Gives the day number a stored date holds, for example 738885 for 2023-12-31.
std::int32_t Day(int y, int m, int d) {
    std::int32_t n = 0;
    EXPECT_TRUE(TryEncodeDayNumber(y, m, d, n));
    return n;
}

}  // namespace

// Numbers are checked against the range of the destination and refused when they don't fit, never
// reduced to their low bits. The value is compared for refused texts too, which have to leave
// zero.
TEST(ConvertFieldValue, StringSources) {
    struct Case {
        const char* text;
        std::uint8_t to;
        bool ok;
        double value;  // the stored value read back as a number
    } cases[] = {
        {"42", kTypeInteger, true, 42},
        {"-7", kTypeSmallInt, true, -7},
        {"65535", kTypeWord, true, 65535},
        {"70000", kTypeSmallInt, false, 0},   // does not fit: not converted
        {"-1", kTypeWord, false, 0},
        {"abc", kTypeInteger, false, 0},
        {"9000000000", kTypeInteger, false, 0},
        {"9000000000", kTypeLargeInt, true, 9000000000.0},
        {"1.5", kTypeFloat, true, 1.5},
        {"1,5", kTypeFloat, false, 0},
        {"true", kTypeBoolean, true, 1},
        {"False", kTypeBoolean, true, 0},
        {"yes", kTypeBoolean, false, 0},
    };
    for (const Case& c : cases) {
        Buffer b = Buffer::Text(c.text);
        EXPECT_EQ(Convert(b, kTypeString, c.to), c.ok) << c.text;
        double got = 0;
        // The value is read with exactly the destination's width, because the bytes behind it may
        // still hold the old text or the marker.
        switch (c.to) {
            case kTypeSmallInt: got = b.i16(); break;
            case kTypeWord:
            // A true read from text is stored as 1, unlike one made from a number, which is
            // 0xFFFF.
            case kTypeBoolean: got = b.u16(); break;
            case kTypeInteger: got = b.i32(); break;
            case kTypeLargeInt: got = static_cast<double>(b.i64()); break;
            default: got = b.f64(); break;
        }
        EXPECT_EQ(got, c.value) << c.text;
    }
}

TEST(ConvertFieldValue, StringToCalendarTypes) {
    Buffer b = Buffer::Text("2023-12-31");
    ASSERT_TRUE(Convert(b, kTypeString, kTypeDate));
    EXPECT_EQ(b.i32(), Day(2023, 12, 31));
    b = Buffer::Text("10:30:15.5");
    ASSERT_TRUE(Convert(b, kTypeString, kTypeTime));
    // The digit after the point counts milliseconds, so the result ends in 005 and not in 500.
    EXPECT_EQ(b.i32(), 37815005);
    b = Buffer::Text("2023-12-31 12:00");
    ASSERT_TRUE(Convert(b, kTypeString, kTypeTimestamp));
    // The day number is multiplied as a double, since the product, about 6.4e13, is far beyond 32
    // bits.
    EXPECT_EQ(b.f64(), Day(2023, 12, 31) * 86400000.0 + 43200000.0);

    // A text that does not read stores 1899-12-30 00:00.
    b = Buffer::Text("abc");
    EXPECT_FALSE(Convert(b, kTypeString, kTypeDate));
    EXPECT_EQ(b.i32(), 693594);
    b = Buffer::Text("25:00");
    EXPECT_FALSE(Convert(b, kTypeString, kTypeTime));
    // A stored time has no date, so only the midnight of the fallback value remains, which is 0.
    EXPECT_EQ(b.i32(), 0);
    b = Buffer::Text("2023-02-30 10:00");
    EXPECT_FALSE(Convert(b, kTypeString, kTypeTimestamp));
    // The time 10:00 would read, but the impossible date spoils the whole text and the time is not
    // kept.
    EXPECT_EQ(b.f64(), 693594.0 * 86400000.0);
}

TEST(ConvertFieldValue, StringCutAndBytes) {
    Buffer b = Buffer::Text("abcdefghijklmnopqrst");  // 20 characters, size 21
    ASSERT_TRUE(ConvertFieldValue(kTypeString, 21, 0, kTypeString, 11, 0, b.bytes));
    // A size of 11 leaves ten characters, since the terminator is counted in the size.
    EXPECT_EQ(b.text(), "abcdefghij");

    b = Buffer::Text("ab");
    ASSERT_TRUE(ConvertFieldValue(kTypeString, 6, 0, kTypeBytes, 8, 0, b.bytes));
    const std::uint8_t expected[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
    // The rest of the destination must be cleared behind the two characters, with no marker bytes
    // left over.
    EXPECT_EQ(std::memcmp(b.bytes, expected, 8), 0);

    // Little-endian storage puts the bytes in memory as 'A', 'B', 'C', 'D'. In a string of size 3
    // the third gives way to the terminator.
    b = Buffer::I32(0x44434241);
    ASSERT_TRUE(ConvertFieldValue(kTypeBytes, 4, 0, kTypeString, 3, 0, b.bytes));
    EXPECT_EQ(b.text(), "AB");  // byte at destination size - 1 zeroed
    b = Buffer::I32(1);
    EXPECT_FALSE(ConvertFieldValue(kTypeVarBytes, 4, 0, kTypeBlob, 4, 0, b.bytes));
    // Bytes can become a string but not a blob, and the refused destination is cleared.
    EXPECT_TRUE(b.zero(4));
}

// The source's own signedness decides how it is widened, and only then is it compared with the
// range of the destination.
TEST(ConvertFieldValue, IntegerSources) {
    struct Case {
        Buffer source;
        std::uint8_t from, to;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {Buffer::I32(70000), kTypeInteger, kTypeSmallInt, false, 0},  // not 4464: does not fit
        {Buffer::I32(-32768), kTypeInteger, kTypeSmallInt, true, -32768},
        {Buffer::I32(-1), kTypeInteger, kTypeWord, false, 0},
        {Buffer::I16(-1), kTypeSmallInt, kTypeLargeInt, true, -1},     // sign-extended
        {Buffer::U16(65535), kTypeWord, kTypeInteger, true, 65535},    // zero-extended
        {Buffer::U16(40000), kTypeWord, kTypeSmallInt, false, 0},
        {Buffer::I64(1LL << 40), kTypeLargeInt, kTypeInteger, false, 0},
        {Buffer::I64(-5), kTypeLargeInt, kTypeInteger, true, -5},
        {Buffer::I32(5), kTypeInteger, kTypeBoolean, true, 0xFFFF},
        {Buffer::I32(0), kTypeInteger, kTypeBoolean, true, 0},
    };
    // The loop variable is not const because the conversion writes its result into the case's own
    // buffer.
    for (Case& c : cases) {
        EXPECT_EQ(Convert(c.source, c.from, c.to), c.ok) << c.value;
        std::int64_t got = 0;
        // Word and Boolean are read unsigned, so that 0xFFFF compares as 65535 and not as -1.
        switch (c.to) {
            case kTypeSmallInt: got = c.source.i16(); break;
            case kTypeWord:
            case kTypeBoolean: got = c.source.u16(); break;
            case kTypeInteger: got = c.source.i32(); break;
            default: got = c.source.i64(); break;
        }
        EXPECT_EQ(got, c.value);
    }

    Buffer b = Buffer::I32(-123);
    ASSERT_TRUE(Convert(b, kTypeInteger, kTypeString));
    EXPECT_EQ(b.text(), "-123");
    b = Buffer::I64(9007199254740993LL);
    ASSERT_TRUE(Convert(b, kTypeLargeInt, kTypeFloat));
    // The source is 2 to the 53rd plus 1, which a double can't hold. It lies midway between two
    // doubles and goes to the even one, one lower.
    EXPECT_EQ(b.f64(), 9007199254740992.0);  // nearest float
    b = Buffer::I32(12);
    ASSERT_TRUE(Convert(b, kTypeInteger, kTypeBcd, 2));
    // Twelve whole units are 120000 ten-thousandths; the two stored places don't change the value.
    EXPECT_EQ(b.currency(), 120000);
    EXPECT_EQ(b.bcdPlaces(), 2);
    b = Buffer::I64(1000000000000000LL);  // beyond the currency range
    // A BCD value is made by way of Currency, whose largest whole part is 922337203685477, so this
    // number is refused although 32 digits could hold it.
    EXPECT_FALSE(Convert(b, kTypeLargeInt, kTypeBcd));
    // The 34 bytes are the precision, the sign and places, and 32 bytes of digits.
    EXPECT_TRUE(b.zero(34));
}

// For the integer types the fraction is cut off before the range is checked, so -0.5 fits a Word
// but -1.5 does not. Boolean looks at the value itself, so 0.1 counts as true although it would
// truncate to 0.
TEST(ConvertFieldValue, FloatSources) {
    struct Case {
        double value;
        std::uint8_t to;
        bool ok;
        std::int64_t stored;
    } cases[] = {
        {-2.7, kTypeInteger, true, -2},
        {2.9, kTypeSmallInt, true, 2},
        {3e9, kTypeInteger, false, 0},      // beyond Integer: not converted
        {-0.5, kTypeWord, true, 0},          // truncates to 0, which fits
        {-1.5, kTypeWord, false, 0},
        {1e19, kTypeLargeInt, false, 0},     // beyond 64 bits
        {NAN, kTypeInteger, false, 0},
        {0.0, kTypeBoolean, true, 0},
        {0.1, kTypeBoolean, true, 0xFFFF},
    };
    for (const Case& c : cases) {
        Buffer b = Buffer::F64(c.value);
        EXPECT_EQ(Convert(b, kTypeFloat, c.to), c.ok) << c.value;
        // Reads the width and sign of the destination; what is left over, Word and Boolean, is
        // read unsigned.
        const std::int64_t got = c.to == kTypeSmallInt ? b.i16()
                                 : c.to == kTypeInteger ? b.i32()
                                 : c.to == kTypeLargeInt ? b.i64()
                                                         : b.u16();
        EXPECT_EQ(got, c.stored) << c.value;
    }
    FormatSettingsScope scope;
    // From here on the region has a decimal comma, so the float text below can only keep its point
    // by ignoring the region.
    FormatSettingsScope::UseCommaDecimals();
    Buffer b = Buffer::F64(1.5);
    ASSERT_TRUE(Convert(b, kTypeFloat, kTypeString));
    EXPECT_EQ(b.text(), "1.5");  // canonical whatever the region
    b = Buffer::F64(2.00005);
    ASSERT_TRUE(Convert(b, kTypeFloat, kTypeBcd, 4));
    EXPECT_EQ(b.currency(), 20000);  // ties to even at four decimals
    b = Buffer::F64(1e300);
    // The number is a valid double but far beyond what a currency can hold.
    EXPECT_FALSE(Convert(b, kTypeFloat, kTypeBcd));
    EXPECT_TRUE(b.zero(34));
}

TEST(ConvertFieldValue, BcdSources) {
    FormatSettingsScope scope;
    // This conversion comes before the switch to commas, and the same value is converted again
    // after it to show the difference.
    Buffer b = Buffer::Bcd("1.5", 2);
    ASSERT_TRUE(Convert(b, kTypeBcd, kTypeString));
    EXPECT_EQ(b.text(), "1.5");
    FormatSettingsScope::UseCommaDecimals();
    b = Buffer::Bcd("1.5", 2);
    ASSERT_TRUE(Convert(b, kTypeBcd, kTypeString));
    EXPECT_EQ(b.text(), "1,5");  // BCD text keeps the regional separator
    // Reading text into BCD follows the region as writing does, so the comma is accepted.
    b = Buffer::Text("2,25");
    ASSERT_TRUE(Convert(b, kTypeString, kTypeBcd, 2));
    EXPECT_EQ(b.currency(), 22500);

    b = Buffer::Bcd("-7.9", 2);
    ASSERT_TRUE(Convert(b, kTypeBcd, kTypeInteger));
    // The fraction is cut off toward zero; rounding would give -8.
    EXPECT_EQ(b.i32(), -7);
    b = Buffer::Bcd("100000", 0);
    // 100000 is a valid BCD value but above 32767, so it is refused and zero is stored.
    EXPECT_FALSE(Convert(b, kTypeBcd, kTypeSmallInt));
    EXPECT_EQ(b.i16(), 0);
    b = Buffer::Bcd("0.25", 2);
    ASSERT_TRUE(Convert(b, kTypeBcd, kTypeFloat));
    // A quarter is exact in binary, which allows a comparison without tolerance.
    EXPECT_EQ(b.f64(), 0.25);
    b = Buffer::Bcd("0", 2);
    ASSERT_TRUE(Convert(b, kTypeBcd, kTypeBoolean));
    EXPECT_EQ(b.u16(), 0);

    // The bytes are set by hand because Buffer::Bcd only makes valid values. Byte 0 is the
    // precision, byte 1 the sign and places, and the digits begin at byte 2.
    Buffer damaged;
    damaged.bytes[0] = 2;
    damaged.bytes[1] = 0;
    damaged.bytes[2] = 0xAB;  // digits 10 and 11
    EXPECT_FALSE(Convert(damaged, kTypeBcd, kTypeFloat));
    EXPECT_TRUE(damaged.zero(8));
}

TEST(ConvertFieldValue, CalendarSources) {
    Buffer b = Buffer::I32(Day(2023, 12, 31));
    ASSERT_TRUE(Convert(b, kTypeDate, kTypeString));
    EXPECT_EQ(b.text(), "2023-12-31");
    b = Buffer::I32(Day(2023, 12, 31));
    ASSERT_TRUE(Convert(b, kTypeDate, kTypeTimestamp));
    EXPECT_EQ(b.f64(), Day(2023, 12, 31) * 86400000.0);
    // Day numbers start at 1, so 0 lies before the calendar and can't be written as a date.
    b = Buffer::I32(0);  // not a date
    EXPECT_FALSE(Convert(b, kTypeDate, kTypeString));

    // A time has no day of its own, so the timestamp takes today's. The expected value therefore
    // has to be computed from the clock and can't be a constant.
    b = Buffer::I32(8 * 3600000);
    ASSERT_TRUE(Convert(b, kTypeTime, kTypeTimestamp));
    std::int32_t today = 0;
    ASSERT_TRUE(TryDateTimeToStoredDate(Today(), today));
    EXPECT_EQ(b.f64(), today * 86400000.0 + 8 * 3600000.0);
    b = Buffer::I32(37815005);
    ASSERT_TRUE(Convert(b, kTypeTime, kTypeString));
    EXPECT_EQ(b.text(), "10:30:15.005");

    // One timestamp serves as source three times: as text it shows both parts, as a date it keeps
    // the day number, and as a time it keeps the remaining 37815005 milliseconds.
    const double stamp = Day(2023, 12, 31) * 86400000.0 + 37815005;
    b = Buffer::F64(stamp);
    ASSERT_TRUE(Convert(b, kTypeTimestamp, kTypeString));
    EXPECT_EQ(b.text(), "2023-12-31 10:30:15.005");
    b = Buffer::F64(stamp);
    ASSERT_TRUE(Convert(b, kTypeTimestamp, kTypeDate));
    EXPECT_EQ(b.i32(), Day(2023, 12, 31));
    b = Buffer::F64(stamp);
    ASSERT_TRUE(Convert(b, kTypeTimestamp, kTypeTime));
    EXPECT_EQ(b.i32(), 37815005);
    b = Buffer::F64(NAN);
    // NaN has no day, so it must be refused before it is turned into an integer.
    EXPECT_FALSE(Convert(b, kTypeTimestamp, kTypeDate));
    EXPECT_TRUE(b.zero(4));
}

// A known source type with a destination it can't reach fails and clears the destination. A source
// type that has no conversions at all succeeds and leaves the bytes alone.
TEST(ConvertFieldValue, UnsupportedPairsAndPassThrough) {
    const std::pair<std::uint8_t, std::uint8_t> refused[] = {
        {kTypeDate, kTypeInteger}, {kTypeTime, kTypeDate}, {kTypeInteger, kTypeBlob},
        {kTypeFloat, kTypeDate},   {kTypeBoolean, kTypeTime}, {kTypeDate, kTypeBoolean}};
    for (const auto& [from, to] : refused) {
        Buffer b = Buffer::I32(Day(2023, 1, 1));
        EXPECT_FALSE(Convert(b, from, to)) << int(from) << "->" << int(to);
        // The number of bytes checked is the destination's size, not that of the four-byte source.
        EXPECT_TRUE(b.zero(SizeOf(to))) << int(from) << "->" << int(to);
    }
    for (std::uint8_t from : {kTypeBlob, kTypeUnknown, std::uint8_t(13)}) {
        Buffer b = Buffer::I32(77);
        EXPECT_TRUE(Convert(b, from, kTypeInteger));
        EXPECT_EQ(b.i32(), 77);
    }
    // Equal types need no conversion, so the call succeeds and the value stays as it was.
    Buffer b = Buffer::I32(77);
    EXPECT_TRUE(Convert(b, kTypeInteger, kTypeInteger));
    EXPECT_EQ(b.i32(), 77);
    // Booleans read from numbers are 0xFFFF; NormalizeBoolean makes them 1.
    EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
    EXPECT_EQ(NormalizeBoolean(0), 0);
    // A value that is already 1 stays 1, so normalizing twice does no harm.
    EXPECT_EQ(NormalizeBoolean(1), 1);
}

// The text is replaced in its own buffer by the stored form of the type, as in a field conversion
// from a string.
TEST(ParseTemporalConstant, CanonicalTexts) {
    Buffer b = Buffer::Text("2023-12-31");
    ASSERT_TRUE(ParseTemporalConstant(b.bytes, kTypeDate));
    EXPECT_EQ(b.i32(), Day(2023, 12, 31));
    b = Buffer::Text("12:05 AM");
    ASSERT_TRUE(ParseTemporalConstant(b.bytes, kTypeTime));
    // 12:05 AM is five minutes after midnight, which makes 300000 milliseconds.
    EXPECT_EQ(b.i32(), 5 * 60000);
    b = Buffer::Text("bad");
    EXPECT_FALSE(ParseTemporalConstant(b.bytes, kTypeTimestamp));
    // As with field conversion, a text that can't be read still leaves 1899-12-30 00:00 as the
    // stored value.
    EXPECT_EQ(b.f64(), 693594.0 * 86400000.0);
    b = Buffer::Text("bad");
    // A type that is neither date nor time is not parsed: the call reports success and the text
    // stays in the buffer.
    EXPECT_TRUE(ParseTemporalConstant(b.bytes, kTypeInteger));
    EXPECT_EQ(b.text(), "bad");
    // A text without a terminator in the buffer is refused, not overrun.
    std::memset(b.bytes, '1', sizeof b.bytes);
    EXPECT_FALSE(ParseTemporalConstant(b.bytes, kTypeDate));
}
