/*
 * Turns stored little-endian field values into key bytes that sort correctly under a plain byte
 * compare, and turns some of them back. Signed and float values first become one unsigned integer
 * whose order is the value's order, and PutBE then writes it most significant byte first. The slot
 * writer and FieldValueKeyBits share that integer step, so comparing integers and comparing slots
 * give the same order. Slot functions leave the first byte to the caller and work from the second.
 * The compare and counting functions at the end see only bytes, not field types.
 */
#include "storage/lib/index_key.h"

#include <bit>
#include <cstring>
#include <string>

#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"

namespace vovida {

namespace {

// The first byte takes the highest of the requested bytes: 0x80000005 in 4 bytes is written as 80
// 00 00 05. Bits above bytes * 8 are dropped.
void PutBE(std::uint64_t v, int bytes, std::uint8_t* dest) {
    for (int i = 0; i < bytes; ++i) dest[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

std::uint64_t GetBE(const std::uint8_t* source, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | source[i];
    return v;
}

// The keys of the number types as one integer each: the bytes a key slot holds,
// read most significant first.
std::uint64_t IntegerKeyBits(std::int32_t value) { return static_cast<std::uint32_t>(value) ^ 0x80000000u; }
// The result must stay within 16 bits, or it would differ from what IndexKeyValueBits reads back
// from a two-byte slot: -1 gives 0x7FFF and 1 gives 0x8001.
std::uint64_t SmallIntKeyBits(std::int16_t value) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(value) ^ 0x8000u);
}
std::uint64_t LargeIntKeyBits(std::int64_t value) { return static_cast<std::uint64_t>(value) ^ 0x8000000000000000ull; }

// A float's key as one integer.
std::uint64_t FloatKeyBits(double value) {
    // Every NaN is keyed as the negative quiet NaN, whose inverted bytes lie
    // below those of -infinity.
    constexpr std::uint64_t kNaNBits = 0xFFF8000000000000ull;
    // Only a NaN differs from itself. Folding all NaNs into one pattern makes them equal as keys,
    // whatever their sign or payload.
    const std::uint64_t bits = value != value ? kNaNBits : std::bit_cast<std::uint64_t>(value);
    // Larger magnitudes must sort lower among negatives, hence the inversion: -2.0 (C000...)
    // becomes 3FFF... and -1.0 (BFF0...) becomes 400F..., both below 1.0 at BFF0.... Since -0.0 is
    // not below zero, it takes the other branch and gets the key of +0.0.
    return value != value || value < 0 ? ~bits : bits | 0x8000000000000000ull;
}

}  // namespace

// The flag byte at slot[0] is skipped without being looked at, so the caller has to deal with null
// fields itself.
bool IndexKeyToFieldValue(std::uint8_t fieldType, const std::uint8_t* slot, std::uint8_t* value) {
    const std::uint8_t* source = slot + 1;
    switch (fieldType) {
        case kTypeDate:
        case kTypeInteger:
        case kTypeTime:
            PutLE32(value, static_cast<std::uint32_t>(GetBE(source, 4)) ^ 0x80000000u);
            return true;
        case kTypeWord:
            PutLE16(value, static_cast<std::uint16_t>(GetBE(source, 2)));
            return true;
        case kTypeSmallInt:
            // Flipping the sign bit again undoes the encoding: key bytes 7F FF give 0xFFFF, the
            // stored form of -1.
            PutLE16(value, static_cast<std::uint16_t>(GetBE(source, 2) ^ 0x8000u));
            return true;
        case kTypeLargeInt:
            PutLE64(value, GetBE(source, 8) ^ 0x8000000000000000ull);
            return true;
        // A float can't be restored, as -0.0 and all NaNs lose their own bit patterns in the key.
        default:
            return false;
    }
}

void IntegerToIndexKey(std::int32_t value, std::uint8_t* dest) { PutBE(IntegerKeyBits(value), 4, dest); }

void SmallIntToIndexKey(std::int16_t value, std::uint8_t* dest) { PutBE(SmallIntKeyBits(value), 2, dest); }

void WordToIndexKey(std::uint16_t value, std::uint8_t* dest) { PutBE(value, 2, dest); }

void LargeIntToIndexKey(std::int64_t value, std::uint8_t* dest) { PutBE(LargeIntKeyBits(value), 8, dest); }

void CurrencyToIndexKey(Currency value, std::uint8_t* dest) { LargeIntToIndexKey(value.Value, dest); }

void FloatToIndexKey(double value, std::uint8_t* dest) { PutBE(FloatKeyBits(value), 8, dest); }

// The types and their encodings here must stay in step with ConvertFieldValueToKey. BCD is refused
// although its slot also holds an 8-byte integer.
bool FieldValueKeyBits(std::uint8_t fieldType, const std::uint8_t* value, std::uint64_t& bits) {
    switch (fieldType) {
        case kTypeDate:
        case kTypeInteger:
        case kTypeTime:
            bits = IntegerKeyBits(static_cast<std::int32_t>(GetLE32(value)));
            return true;
        case kTypeBoolean:
        case kTypeWord:
            bits = GetLE16(value);
            return true;
        case kTypeSmallInt:
            bits = SmallIntKeyBits(static_cast<std::int16_t>(GetLE16(value)));
            return true;
        case kTypeFloat:
        case kTypeTimestamp:
            bits = FloatKeyBits(GetLEDouble(value));
            return true;
        case kTypeLargeInt:
            bits = LargeIntKeyBits(static_cast<std::int64_t>(GetLE64(value)));
            return true;
        default:
            return false;
    }
}

// Probes with a zero value instead of keeping a second list of types. Eight bytes cover the widest
// read FieldValueKeyBits makes.
bool KeyIsNumber(std::uint8_t fieldType) {
    const std::uint8_t zero[8] = {};
    std::uint64_t bits = 0;
    return FieldValueKeyBits(fieldType, zero, bits);
}

std::uint64_t IndexKeyValueBits(std::uint8_t fieldType, const std::uint8_t* slot) {
    // The stored size of 0 matters only for types without a fixed size; for those no byte is read
    // and the result is 0.
    return GetBE(slot + 1, IndexKeyValueSize(fieldType, 0));
}

std::uint16_t IndexKeyValueSize(std::uint8_t fieldType, std::uint16_t storedSize) {
    switch (fieldType) {
        case kTypeDate:
        case kTypeInteger:
        case kTypeTime: return 4;
        case kTypeBoolean:
        case kTypeWord:
        case kTypeSmallInt: return 2;
        case kTypeFloat:
        case kTypeTimestamp:
        case kTypeBcd:
        case kTypeLargeInt: return 8;
        default: return storedSize;
    }
}

void ConvertFieldValueToKey(std::uint8_t fieldType, std::uint16_t storedSize,
                            const std::uint8_t* value, std::uint8_t* slot, bool caseInsensitive,
                            std::uint32_t locale) {
    std::uint8_t* dest = slot + 1;
    switch (fieldType) {
        case kTypeString: {
            // The search stops at storedSize, so a text that fills its field needs no terminator.
            const void* end = std::memchr(value, 0, storedSize);
            const std::size_t length =
                end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - value)
                    : storedSize;
            std::memcpy(dest, value, length);
            // Without the fill, bytes left in the slot would make equal texts compare as
            // different.
            std::memset(dest + length, 0, storedSize - length);
            // Upper-case the copy, never the caller's value. A text that fills
            // the whole slot has no terminator there; case it in a terminated copy.
            if (caseInsensitive && length > 0) {
                // This overload finds the end by the terminator, which the zero fill has just
                // supplied.
                if (length < storedSize) {
                    LocaleUpperCase(locale, reinterpret_cast<char*>(dest));
                } else {
                    std::string text(reinterpret_cast<const char*>(dest), length);
                    LocaleUpperCase(locale, text.data());
                    std::memcpy(dest, text.data(), length);
                }
            }
            break;
        }
        case kTypeDate:
        case kTypeInteger:
        case kTypeTime:
            IntegerToIndexKey(static_cast<std::int32_t>(GetLE32(value)), dest);
            break;
        case kTypeBoolean:
        case kTypeWord:
            WordToIndexKey(GetLE16(value), dest);
            break;
        case kTypeSmallInt:
            SmallIntToIndexKey(static_cast<std::int16_t>(GetLE16(value)), dest);
            break;
        case kTypeFloat:
        case kTypeTimestamp:
            FloatToIndexKey(GetLEDouble(value), dest);
            break;
        case kTypeBcd:
            CurrencyToIndexKey(BcdValueToCurrency(LoadBcd(value)), dest);
            break;
        case kTypeLargeInt:
            LargeIntToIndexKey(static_cast<std::int64_t>(GetLE64(value)), dest);
            break;
        default:
            // Copies storedSize bytes as they stand, so these fields sort by their raw unsigned
            // bytes, and the value must hold that many.
            std::memcpy(dest, value, storedSize);
            break;
    }
}

int CompareBytes(const std::uint8_t* left, const std::uint8_t* right, std::uint16_t count,
                 bool descending) {
    // Tested before count, so an absent left gives 1 even for an empty compare. There is no such
    // test for right.
    if (left == nullptr) return 1;
    if (count == 0) return 0;
    const int compared = std::memcmp(left, right, count);
    if (compared == 0) return 0;
    // memcmp promises only a sign, so the result is brought to -1 or 1 before it may be reversed.
    const int result = compared < 0 ? -1 : 1;
    return descending ? -result : result;
}

// With 300 equal bytes the answer is 254; a count of zero or less gives 0 without reading
// anything.
int CountEqualPrefix(const std::uint8_t* a, const std::uint8_t* b, int count) {
    const int limit = count < 254 ? count : 254;
    int n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Reads downwards from lastByte: for 41 42 00 00 with count 4 the answer is 2. The area must reach
// back at least as far as the smaller of count and 254 bytes.
int CountTrailingZeroBytes(const std::uint8_t* lastByte, int count) {
    const int limit = count < 254 ? count : 254;
    int n = 0;
    while (n < limit && *(lastByte - n) == 0) ++n;
    return n;
}

void ZeroBytes(std::uint8_t* buffer, std::uint8_t count) { std::memset(buffer, 0, count); }

}  // namespace vovida
