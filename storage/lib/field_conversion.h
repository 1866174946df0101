// Conversion of a stored field value of one engine type into another (casts,
// inserts and updates from expressions of another type, restructuring, import
// and export, the expression evaluator), and the reading of canonical date and
// time constants into stored values.
//
// Value buffers hold stored values as records do (little-endian integers and
// doubles, zero-terminated text, 34-byte BCD) and belong to the caller. A buffer
// given to these functions holds at least kValueBufferMinSize bytes and at least
// the larger of the two field sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/lib/date_time.h"

namespace vovida {

constexpr std::size_t kValueBufferMinSize = 256;

// Converts the source value in buffer to the destination type in place; true
// when converted. Text results are written in full (at most 255 characters and
// a terminator) whatever the destination size; the caller copies destSize bytes
// and terminates a String field itself. A value that does not convert, or that
// does not fit the destination (Integer 70000 into a SmallInt, a float beyond
// the Integer range, a negative number into a Word), gives false with the
// destination zeroed (a date, time or timestamp text that does not read gives
// the value of 1899-12-30 00:00). Source and destination of the same type, and
// sources without a stored form, are left as they are. The source scale is not
// used. Never raises.
bool ConvertFieldValue(std::uint8_t sourceType, std::uint16_t sourceSize, std::uint8_t sourceScale,
                       std::uint8_t destType, std::uint16_t destSize, std::uint8_t destScale,
                       std::uint8_t* buffer);

// For a Date, Time or Timestamp field type: reads the zero-terminated canonical
// text in buffer and replaces it with the stored value; false when it does not
// read, with the stored value of 1899-12-30 00:00. Other types: true, buffer
// unchanged. Never raises.
bool ParseTemporalConstant(std::uint8_t* buffer, std::uint8_t fieldType);

// Writes the stored value of a split date-time for a Date (its day number), Time
// (its milliseconds) or Timestamp (day x 86,400,000 + milliseconds) field type.
void StoreTimeStampValue(std::uint8_t fieldType, const TTimeStamp& ts, std::uint8_t* buffer);

// Writes the stored value of date-time 0 (1899-12-30 00:00) for a Date (day
// 693594), Time (0) or Timestamp (693594 x 86,400,000) field type.
void StoreDateTimeZero(std::uint8_t fieldType, std::uint8_t* buffer);

// The text at the start of a value buffer: up to its terminator, at most size
// bytes.
std::string ValueBufferText(const std::uint8_t* buffer, std::size_t size);

// 0 stays 0, every other Boolean value becomes 1.
inline std::uint16_t NormalizeBoolean(std::uint16_t value) { return value != 0 ? 1 : 0; }

}  // namespace vovida
