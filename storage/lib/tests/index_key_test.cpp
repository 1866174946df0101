/*
 * Checks that field values turn into keys whose bytes, compared as unsigned numbers from the first
 * on, order as the values do. Encode and ExpectOrderKept test the single encoders; the later tests
 * go through ConvertFieldValueToKey, which writes the key into a slot behind a null-flag byte.
 * From there keys are turned back into values with IndexKeyToFieldValue, or read as one integer
 * with IndexKeyValueBits and, straight from the stored value, FieldValueKeyBits. The last test
 * covers the byte routines for comparing, counting and clearing.
 */
#include "storage/lib/index_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

using namespace vovida;

namespace {

using Key = std::vector<std::uint8_t>;

// The size must be the number of bytes the encoder writes, because the encoder gets only a pointer
// and would run past a shorter key. Callers spell out the type, as in std::int32_t{-1}, so that T
// is the type meant.
template <typename T, typename Encoder>
Key Encode(T value, std::size_t size, Encoder encoder) {
    Key key(size);
    encoder(value, key.data());
    return key;
}

// Only the length of the first key is passed on, so both keys must be equally long.
int CompareKeys(const Key& a, const Key& b) {
    return CompareBytes(a.data(), b.data(), static_cast<std::uint16_t>(a.size()), false);
}

// Checks over every pair of values that the keys order as the values do.
template <typename T, typename Encoder, typename Less>
void ExpectOrderKept(const std::vector<T>& values, std::size_t size, Encoder encoder, Less less) {
    // Each pair is tried in both orders, and each value against itself. When neither value is
    // less, the keys must compare equal, which is what forces one key for -0.0 and +0.0. A failing
    // ASSERT leaves only this helper, so the calling test goes on with its next type.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Key ki = Encode(values[i], size, encoder);
        for (std::size_t j = 0; j < values.size(); ++j) {
            const Key kj = Encode(values[j], size, encoder);
            const int expected = less(values[i], values[j]) ? -1 : (less(values[j], values[i]) ? 1 : 0);
            ASSERT_EQ(CompareKeys(ki, kj), expected) << i << " " << j;
        }
    }
}

template <typename T>
std::vector<T> RandomIntegers(std::mt19937_64& rng, std::vector<T> values) {
    for (int i = 0; i < 150; ++i) {
        // For 64-bit integers the shift spreads the values over all magnitudes: a shift of 60
        // leaves a number from -8 to 7. Without it nearly all of them would be huge. Narrower
        // types keep just the low bits of the shifted number.
        const int shift = static_cast<int>(rng() % (sizeof(T) * 8));
        values.push_back(static_cast<T>(static_cast<std::int64_t>(rng()) >> shift));
    }
    return values;
}

// Doubles in a total order where every NaN is below every number and -0.0
// equals +0.0.
bool FloatKeyLess(double a, double b) {
    // Plain < is false both ways for a NaN, which would make it equal to every number. Here a NaN
    // is less than any number, and two NaNs are equal.
    if (std::isnan(a)) return !std::isnan(b);
    if (std::isnan(b)) return false;
    return a < b;
}

}  // namespace

TEST(IndexKey, ExampleEncodings) {
    // Signed integers are written most significant byte first with the sign bit flipped, so that
    // negatives come first: -1 is FFFFFFFF and becomes 7FFFFFFF, 0 becomes 80000000. The minimum
    // is written as a subtraction because the literal 2147483648 does not fit an int.
    EXPECT_EQ(Encode(std::int32_t{-2147483647 - 1}, 4, IntegerToIndexKey), (Key{0, 0, 0, 0}));
    EXPECT_EQ(Encode(std::int32_t{-1}, 4, IntegerToIndexKey), (Key{0x7F, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Encode(std::int32_t{0}, 4, IntegerToIndexKey), (Key{0x80, 0, 0, 0}));
    EXPECT_EQ(Encode(std::int32_t{1}, 4, IntegerToIndexKey), (Key{0x80, 0, 0, 1}));
    EXPECT_EQ(Encode(std::int16_t{-2}, 2, SmallIntToIndexKey), (Key{0x7F, 0xFE}));
    // An unsigned word has no sign bit to flip; only its byte order changes.
    EXPECT_EQ(Encode(std::uint16_t{0x1234}, 2, WordToIndexKey), (Key{0x12, 0x34}));
    EXPECT_EQ(Encode(std::int64_t{1}, 8, LargeIntToIndexKey), (Key{0x80, 0, 0, 0, 0, 0, 0, 1}));
    // A positive double has just its sign bit flipped, so 3FF0... becomes BFF0.... A negative one
    // has all its bits inverted, so BFF0... becomes 400FFF..., because a larger magnitude must
    // give a smaller key.
    EXPECT_EQ(Encode(1.0, 8, FloatToIndexKey), (Key{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Encode(-1.0, 8, FloatToIndexKey),
              (Key{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Negative zero needs care: inverting its bits would give 7FFF..., one below the key of +0.0,
    // although the two values are equal.
    EXPECT_EQ(Encode(0.0, 8, FloatToIndexKey), Encode(-0.0, 8, FloatToIndexKey));
    EXPECT_EQ(Encode(0.0, 8, FloatToIndexKey), (Key{0x80, 0, 0, 0, 0, 0, 0, 0}));
    // Every NaN, whatever its sign and payload, takes one key below -infinity.
    const double nans[] = {std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN(),
                           std::bit_cast<double>(0x7FF0000000000001ull)};
    // The key of -infinity is 000FFF..., the inverse of FFF0..., so 0007FF... sorts below it. One
    // shared key also lets any NaN be found by any other.
    for (double nan : nans) {
        EXPECT_EQ(Encode(nan, 8, FloatToIndexKey),
                  (Key{0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
    // Currency is keyed by its raw 64-bit integer, without going through a double.
    EXPECT_EQ(Encode(Currency::FromRaw(-1), 8, CurrencyToIndexKey),
              Encode(std::int64_t{-1}, 8, LargeIntToIndexKey));
}

TEST(IndexKey, ByteOrderIsValueOrder) {
    // The fixed seed makes every run use the same values, so a failing pair can be found again by
    // its two indexes.
    std::mt19937_64 rng(7);
    ExpectOrderKept(RandomIntegers<std::int32_t>(rng, {0, 1, -1, INT32_MIN, INT32_MAX}), 4,
                    IntegerToIndexKey, std::less<>());
    ExpectOrderKept(RandomIntegers<std::int16_t>(rng, {0, 1, -1, INT16_MIN, INT16_MAX}), 2,
                    SmallIntToIndexKey, std::less<>());
    ExpectOrderKept(RandomIntegers<std::uint16_t>(rng, {0, 1, 65535}), 2, WordToIndexKey,
                    std::less<>());
    ExpectOrderKept(RandomIntegers<std::int64_t>(rng, {0, 1, -1, INT64_MIN, INT64_MAX}), 8,
                    LargeIntToIndexKey, std::less<>());

    // The smallest, largest and infinite values of both signs stand at the edges where the
    // exponent or the sign changes; both zeros and both NaN signs are there for the ties.
    std::vector<double> doubles = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   std::numeric_limits<double>::min(),
                                   -std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max(),
                                   INFINITY,
                                   -INFINITY,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   -std::numeric_limits<double>::quiet_NaN()};
    // Random bit patterns are mostly very large or very small numbers, so ordinary values are
    // drawn separately.
    std::uniform_real_distribution<double> uniform(-1e6, 1e6);
    for (int i = 0; i < 100; ++i) doubles.push_back(uniform(rng));
    for (int i = 0; i < 100; ++i) {
        const double d = std::bit_cast<double>(rng());  // any bit pattern, NaNs included
        doubles.push_back(d);
    }
    ExpectOrderKept(doubles, 8, FloatToIndexKey, FloatKeyLess);
}

TEST(IndexKey, FieldValuesIntoSlots) {
    std::uint8_t value[40] = {};
    std::uint8_t slot[40];
    // The key starts at the second byte of the slot, after the null flag.
    auto slotBytes = [&](std::size_t n) { return Key(slot + 1, slot + 1 + n); };

    PutLE32(value, static_cast<std::uint32_t>(-5));
    // Dates and times are stored as 32-bit integers, so they share the integer encoding.
    for (std::uint8_t type : {kTypeDate, kTypeInteger, kTypeTime}) {
        ConvertFieldValueToKey(type, 4, value, slot, false, 0);
        EXPECT_EQ(slotBytes(4), Encode(std::int32_t{-5}, 4, IntegerToIndexKey));
    }
    // The same two bytes give different keys by type. As a small int they are -2, and flipping the
    // sign bit gives 7FFE; as a word they are 65534 and stay FFFE. A Boolean is keyed like a word.
    PutLE16(value, 0xFFFE);
    ConvertFieldValueToKey(kTypeSmallInt, 2, value, slot, false, 0);
    EXPECT_EQ(slotBytes(2), (Key{0x7F, 0xFE}));
    ConvertFieldValueToKey(kTypeWord, 2, value, slot, false, 0);
    EXPECT_EQ(slotBytes(2), (Key{0xFF, 0xFE}));
    ConvertFieldValueToKey(kTypeBoolean, 2, value, slot, false, 0);
    EXPECT_EQ(slotBytes(2), (Key{0xFF, 0xFE}));
    // A timestamp is stored as a double and takes the float encoding.
    PutLEDouble(value, -1.0);
    ConvertFieldValueToKey(kTypeTimestamp, 8, value, slot, false, 0);
    EXPECT_EQ(slotBytes(8), Encode(-1.0, 8, FloatToIndexKey));
    PutLE64(value, 42);
    ConvertFieldValueToKey(kTypeLargeInt, 8, value, slot, false, 0);
    EXPECT_EQ(slotBytes(8), Encode(std::int64_t{42}, 8, LargeIntToIndexKey));

    TBcd bcd;
    // A BCD value is keyed as a currency amount: -1.5 is -15000 ten-thousandths, encoded like a
    // 64-bit integer. The key therefore takes 8 bytes although the field has 34.
    ASSERT_TRUE(CurrencyToBcdValue(2, bcd, Currency::FromRaw(-15000)));
    StoreBcd(bcd, value);
    EXPECT_EQ(IndexKeyValueSize(kTypeBcd, 34), 8);
    ConvertFieldValueToKey(kTypeBcd, 34, value, slot, false, 0);
    EXPECT_EQ(slotBytes(8), Encode(std::int64_t{-15000}, 8, LargeIntToIndexKey));

    // Raw bytes are copied as they are, since their own order is already the key order.
    const std::uint8_t raw[5] = {9, 8, 7, 6, 5};
    std::memcpy(value, raw, 5);
    ConvertFieldValueToKey(kTypeBytes, 5, value, slot, false, 0);
    EXPECT_EQ(slotBytes(5), Key(raw, raw + 5));
}

TEST(IndexKey, WholeValuesComeBackFromTheirSlots) {
    // Each type's extremes and values around zero: the stored bytes come back as
    // they went in; types whose key loses or reshapes the value give none back.
    struct TCase {
        std::uint8_t Type;
        std::uint16_t Size;
        std::vector<std::int64_t> Values;
    };
    const TCase cases[] = {
        {kTypeInteger, 4, {0, 1, -1, 2147483647, -2147483647 - 1, 20250101}},
        {kTypeDate, 4, {0, 739000, -5}},
        {kTypeTime, 4, {0, 86399999}},
        {kTypeSmallInt, 2, {0, 1, -1, 32767, -32768, 2025}},
        {kTypeWord, 2, {0, 1, 65535}},
        {kTypeLargeInt, 8, {0, -1, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}},
    };
    for (const TCase& c : cases) {
        for (std::int64_t v : c.Values) {
            SCOPED_TRACE(std::to_string(c.Type) + " " + std::to_string(v));
            std::uint8_t value[8] = {};
            std::uint8_t slot[9] = {};
            std::uint8_t back[8] = {};
            // Little-endian storage lets one 64-bit write serve all the widths: the low bytes come
            // first, so -5 starts with FB FF FF FF, which is also the 4-byte form. The comparison
            // below looks only at the first Size bytes.
            PutLE64(value, static_cast<std::uint64_t>(v));
            ConvertFieldValueToKey(c.Type, c.Size, value, slot, false, 0);
            ASSERT_TRUE(IndexKeyToFieldValue(c.Type, slot, back));
            EXPECT_EQ(Key(back, back + c.Size), Key(value, value + c.Size));
        }
    }
    std::uint8_t slot[40] = {};
    // The marked bytes show whether a refused type has still written something. Boolean is refused
    // too, although its key is built like that of a word, which can be read back.
    std::uint8_t back[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint8_t type : {kTypeString, kTypeFloat, kTypeTimestamp, kTypeBcd, kTypeBoolean, kTypeBytes}) {
        EXPECT_FALSE(IndexKeyToFieldValue(type, slot, back)) << int{type};
        EXPECT_EQ(back[0], 1) << "left untouched";
    }
}

TEST(IndexKey, NumberKeysAsOneInteger) {
    // A stored value's key as one integer is its slot's bytes read most significant
    // first, for every type whose key is a number; other types give none.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        std::uint8_t Type;
        // Negative values pass through the unsigned type of their own width, so the bytes above
        // that width stay zero.
        std::uint64_t Stored;
    };
    const TCase cases[] = {
        {kTypeInteger, static_cast<std::uint32_t>(-7)}, {kTypeInteger, 2147483647u}, {kTypeDate, 739000},
        {kTypeTime, 86399999}, {kTypeSmallInt, static_cast<std::uint16_t>(-2)}, {kTypeSmallInt, 32767},
        {kTypeWord, 65535}, {kTypeBoolean, 1},
        {kTypeLargeInt, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min())},
        {kTypeLargeInt, 5}, {kTypeFloat, std::bit_cast<std::uint64_t>(-0.0)},
        {kTypeFloat, std::bit_cast<std::uint64_t>(0.0)}, {kTypeFloat, std::bit_cast<std::uint64_t>(-2.5)},
        {kTypeFloat, std::bit_cast<std::uint64_t>(1e-300)}, {kTypeFloat, std::bit_cast<std::uint64_t>(nan)},
        {kTypeFloat, std::bit_cast<std::uint64_t>(-nan)},
        {kTypeTimestamp, std::bit_cast<std::uint64_t>(-std::numeric_limits<double>::infinity())},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Type) + " " + std::to_string(c.Stored));
        std::uint8_t value[8] = {};
        // The flag byte is set to 1 so that a reader starting one byte too early would give a
        // different number.
        std::uint8_t slot[9] = {1};
        PutLE64(value, c.Stored);
        // The field size is passed as 0 because the key size of these types follows from the type
        // alone.
        ConvertFieldValueToKey(c.Type, IndexKeyValueSize(c.Type, 0), value, slot, false, 0);
        std::uint64_t bits = 0;
        ASSERT_TRUE(FieldValueKeyBits(c.Type, value, bits));
        EXPECT_EQ(bits, IndexKeyValueBits(c.Type, slot));
        std::uint64_t fromSlot = 0;
        // Builds the number from the slot, highest byte first. For the small int -2 the slot holds
        // 7F FE, which gives 7FFE or 32766; shorter keys thus end up in the low bits.
        for (int i = 0; i < IndexKeyValueSize(c.Type, 0); ++i) fromSlot = fromSlot << 8 | slot[1 + i];
        EXPECT_EQ(bits, fromSlot);
    }
    std::uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A refused type must return false and leave the caller's variable as it was.
    std::uint64_t bits = 9;
    for (std::uint8_t type : {kTypeString, kTypeBcd, kTypeBytes}) {
        EXPECT_FALSE(FieldValueKeyBits(type, value, bits)) << int{type};
        EXPECT_EQ(bits, 9u) << "left untouched";
    }
}

TEST(IndexKey, StringSlots) {
    std::uint8_t value[8];
    std::uint8_t slot[9];
    // The bytes after the terminator are filled with garbage because they must not reach the key:
    // two fields with the same text would otherwise get different keys. The slot is expected to
    // hold zeros there.
    std::memset(value, 0xEE, sizeof value);
    std::memcpy(value, "ab\xE9", 4);  // "abé" and garbage after the terminator
    std::memset(slot, 0xCC, sizeof slot);
    ConvertFieldValueToKey(kTypeString, 8, value, slot, false, 0);
    EXPECT_EQ(slot[0], 0xCC);  // the null-flag byte is the caller's
    EXPECT_EQ(Key(slot + 1, slot + 9), (Key{'a', 'b', 0xE9, 0, 0, 0, 0, 0}));

    // The flag asks for a key without regard to case, and the text is upper-cased in the slot: E9
    // becomes C9, so accented letters are covered as well.
    ConvertFieldValueToKey(kTypeString, 8, value, slot, true, 0);
    EXPECT_EQ(Key(slot + 1, slot + 9), (Key{'A', 'B', 0xC9, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::memcmp(value, "ab\xE9", 4), 0);  // the value itself is not changed

    // A Windows locale cases linguistically; keys of texts that differ only in
    // case are equal.
    std::uint8_t other[8] = {};
    std::memcpy(value, "Ab\xE9", 4);
    // Holds the text of value with the case of each letter swapped, so both keys must come out as
    // upper case.
    const std::uint8_t upper[] = {'a', 'B', 0xC9, 0};
    std::memcpy(other, upper, 4);
    std::uint8_t otherSlot[9];
    constexpr std::uint32_t kEnglishUS = 1033;
    ConvertFieldValueToKey(kTypeString, 8, value, slot, true, kEnglishUS);
    ConvertFieldValueToKey(kTypeString, 8, other, otherSlot, true, kEnglishUS);
    EXPECT_EQ(Key(slot + 1, slot + 9), (Key{'A', 'B', 0xC9, 0, 0, 0, 0, 0}));
    EXPECT_EQ(CompareBytes(slot + 1, otherSlot + 1, 8, false), 0);

    // A text filling the whole field (no terminator) is cased and kept whole.
    std::memcpy(value, "abcdefgh", 8);
    ConvertFieldValueToKey(kTypeString, 8, value, slot, true, 0);
    EXPECT_EQ(Key(slot + 1, slot + 9), Key(reinterpret_cast<const std::uint8_t*>("ABCDEFGH"),
                                           reinterpret_cast<const std::uint8_t*>("ABCDEFGH") + 8));
}

TEST(IndexKey, ByteRoutines) {
    const std::uint8_t a[] = {1, 2, 3, 0x80};
    const std::uint8_t b[] = {1, 2, 3, 0x7F};
    EXPECT_EQ(CompareBytes(a, b, 0, false), 0);
    EXPECT_EQ(CompareBytes(a, b, 3, false), 0);
    // The last argument turns the order round: the same pair gives 1 here and -1 with true.
    EXPECT_EQ(CompareBytes(a, b, 4, false), 1);  // unsigned: 0x80 > 0x7F
    EXPECT_EQ(CompareBytes(b, a, 4, false), -1);
    EXPECT_EQ(CompareBytes(a, b, 4, true), -1);
    // A null first key gives 1 whatever the direction, so the flag does not reverse this result.
    EXPECT_EQ(CompareBytes(nullptr, b, 4, false), 1);
    EXPECT_EQ(CompareBytes(nullptr, b, 4, true), 1);

    std::vector<std::uint8_t> k1(300, 7), k2(300, 7);
    // The count stops at 254 even though all 300 bytes are equal. Below that limit it is the index
    // of the first difference, or the length given if there is none.
    EXPECT_EQ(CountEqualPrefix(k1.data(), k2.data(), 300), 254);
    EXPECT_EQ(CountEqualPrefix(k1.data(), k2.data(), 10), 10);
    k2[5] = 8;
    EXPECT_EQ(CountEqualPrefix(k1.data(), k2.data(), 300), 5);
    EXPECT_EQ(CountEqualPrefix(k1.data(), k2.data(), 0), 0);

    std::vector<std::uint8_t> zeros(300, 0);
    zeros[0] = 1;
    // The pointer names the last byte and the count runs backwards from it. There are 299 zeros
    // here, but this count stops at 254 too.
    EXPECT_EQ(CountTrailingZeroBytes(&zeros.back(), 300), 254);
    EXPECT_EQ(CountTrailingZeroBytes(&zeros.back(), 299), 254);
    EXPECT_EQ(CountTrailingZeroBytes(&zeros[3], 4), 3);  // stops at the non-zero first byte
    // With a length of 2 only bytes 3 and 2 are looked at, so the non-zero first byte is never
    // reached.
    EXPECT_EQ(CountTrailingZeroBytes(&zeros[3], 2), 2);

    std::uint8_t buffer[300];
    // The filler shows where the clearing ends: 255 bytes cover the indexes 0 to 254, and the next
    // one must still hold AA.
    std::memset(buffer, 0xAA, sizeof buffer);
    ZeroBytes(buffer, 255);
    EXPECT_EQ(buffer[254], 0);
    EXPECT_EQ(buffer[255], 0xAA);
}
