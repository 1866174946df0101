// Index keys: the byte-comparable form of every field type, the byte counts by
// which index pages compress keys, and the unsigned byte comparison that orders
// them.
//
// Every encoder writes most significant byte first, so that comparing two
// encoded values of one type as unsigned bytes orders them as the values:
// signed integers have their sign bit flipped; a float not below zero has its
// sign bit set and a negative one has all its bits inverted; NaN sorts below
// every number.
//
// Key slot: each field of an index takes one slot: one byte written by the
// caller (the field's null flag), then the encoded value, as many bytes as the
// field's stored size (8 for BCD, which is kept as its currency value).
#pragma once

#include <cstdint>

#include "storage/lib/currency.h"

namespace vovida {

void IntegerToIndexKey(std::int32_t value, std::uint8_t* dest);    // 4 bytes
void SmallIntToIndexKey(std::int16_t value, std::uint8_t* dest);   // 2 bytes
void WordToIndexKey(std::uint16_t value, std::uint8_t* dest);      // 2 bytes, unchanged
void LargeIntToIndexKey(std::int64_t value, std::uint8_t* dest);   // 8 bytes
void CurrencyToIndexKey(Currency value, std::uint8_t* dest);       // 8 bytes, as LargeInt
// 8 bytes. +0.0 and -0.0 give the same key; every NaN gives the one key
// 00 07 FF FF FF FF FF FF, below that of -infinity.
void FloatToIndexKey(double value, std::uint8_t* dest);

// The bytes a value of the field type takes in a key slot after its null flag;
// storedSize is the field's size (used for String, Bytes, VarBytes and codes
// without a fixed form).
std::uint16_t IndexKeyValueSize(std::uint8_t fieldType, std::uint16_t storedSize);

// Writes the stored field value (little-endian, as records hold it) into the key
// slot, starting one byte after slot. A String is copied up to its terminator and
// zero-filled to storedSize; with caseInsensitive it is upper-cased with the
// locale in the slot (the value is left as it is). The slot must hold
// 1 + IndexKeyValueSize bytes.
void ConvertFieldValueToKey(std::uint8_t fieldType, std::uint16_t storedSize,
                            const std::uint8_t* value, std::uint8_t* slot, bool caseInsensitive,
                            std::uint32_t locale);

// The key of a stored value (little-endian, as records hold it) of a type whose
// key is a number (Date, Time, Boolean, Word, SmallInt, Integer, LargeInt, Float,
// Timestamp) as one integer, its key bytes read most significant first: two values
// order as their keys do. False for any other type, bits untouched.
bool FieldValueKeyBits(std::uint8_t fieldType, const std::uint8_t* value, std::uint64_t& bits);
// Whether FieldValueKeyBits gives the keys of fieldType.
bool KeyIsNumber(std::uint8_t fieldType);
// The value bytes of such a type's key slot (after the null flag at slot) as one
// integer, as FieldValueKeyBits gives it.
std::uint64_t IndexKeyValueBits(std::uint8_t fieldType, const std::uint8_t* slot);

// The reverse of ConvertFieldValueToKey for the types whose key keeps the whole
// value (Date, Time, SmallInt, Integer, Word, LargeInt): writes the stored value
// (little-endian, as records hold it) of the key slot at slot into value and
// answers true; false for any other type, value untouched.
bool IndexKeyToFieldValue(std::uint8_t fieldType, const std::uint8_t* slot, std::uint8_t* value);

// Compares count bytes as unsigned values: 0 when all are equal, otherwise the
// sign of left's differing byte minus right's, reversed when descending. An
// absent left (nullptr) gives 1 whatever descending says.
int CompareBytes(const std::uint8_t* left, const std::uint8_t* right, std::uint16_t count,
                 bool descending);
// The number of leading bytes a and b share, at most count and at most 254.
int CountEqualPrefix(const std::uint8_t* a, const std::uint8_t* b, int count);
// The number of zero bytes counted backwards from lastByte (the last byte of
// the area), at most count and at most 254.
int CountTrailingZeroBytes(const std::uint8_t* lastByte, int count);
// Fills count bytes with zero.
void ZeroBytes(std::uint8_t* buffer, std::uint8_t count);

}  // namespace vovida
