// Date, time and number texts of delimited import and export: values written
// and read in the date format, time format and decimal character chosen for the
// import or export.
//
// The readers are lenient and driven by the format's order only: a date format
// gives the order of its day, month and year groups (letters D, M, Y in either
// case) and its separator (its first other character; blanks are ignored); a time
// format gives the order of its hour, minute, second and millisecond groups (H,
// M, S, Z), its separator, and 12-hour reading when it holds an A or P followed
// by M. A two-digit year falls within the century window around the current year
// (50 years before it to 49 after). Writers produce texts that read back with
// the same formats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"
#include "storage/lib/format_settings.h"

namespace vovida {

// For a Date, Time or Timestamp field type: reads the zero-terminated text in
// buffer and replaces it with the stored value; false (with the stored value of
// 1899-12-30 00:00) when it does not read. Other types: true, buffer unchanged.
// The buffer holds at least 256 bytes. Never raises.
bool ParseImportDateTime(std::uint8_t* buffer, std::uint8_t fieldType,
                         std::string_view dateFormat, std::string_view timeFormat);
// For a Date, Time or Timestamp field type: replaces the stored value in buffer
// with its zero-terminated text (Timestamp: date, one blank, time); false with
// an empty text when it cannot be written. Other types: true, buffer unchanged.
bool FormatExportDateTime(std::uint8_t* buffer, std::uint8_t fieldType,
                          std::string_view dateFormat, std::string_view timeFormat);
// The same with settings from ExportFormatSettings, made once for many values: a
// copy of the process-wide settings costs more than the text of one date.
bool FormatExportDateTime(std::uint8_t* buffer, std::uint8_t fieldType,
                          std::string_view dateFormat, std::string_view timeFormat,
                          const TFormatSettings& settings);
// The settings the writers use: the process-wide ones, under which "/" and ":" in
// a format are written as they stand and the indicators are "AM" and "PM", so that
// the text reads back.
TFormatSettings ExportFormatSettings();
// For a Float or BCD field type: reads the zero-terminated text with the decimal
// character and stores the Float, or the BCD with the scale; false (with 0.0 or
// a BCD zero with the scale) when it does not read. Other types: true, buffer
// unchanged. Never raises.
bool ParseImportNumber(std::uint8_t* buffer, std::uint8_t fieldType, std::uint8_t scale,
                       char decimalChar);
// For a Float or BCD field type: replaces the stored value with its text using
// the decimal character; false with an empty text when it cannot be written.
bool FormatExportNumber(std::uint8_t* buffer, std::uint8_t fieldType, char decimalChar);

// Readers; each raises EConvertError naming the whole text.
TDateTime ParseImportDate(std::string_view text, std::string_view dateFormat);  // "'%s' is not a valid date"
TDateTime ParseImportTime(std::string_view text, std::string_view timeFormat);  // "'%s' is not a valid time"
// Splits at the first blank; "'%s' is not a valid date and time" when it cannot
// be split, otherwise the date's or the time's own error.
TDateTime ParseImportTimestamp(std::string_view text, std::string_view dateFormat,
                               std::string_view timeFormat);
// The decimal character is replaced by the regional decimal separator and the
// text read with the regional rules; "'%s' is not a valid floating point value".
double ParseImportFloat(std::string_view text, char decimalChar);
Currency ParseImportCurrency(std::string_view text, char decimalChar);

// Writers: the general float form (15 significant digits) and the general
// currency form, with the decimal character in place of the regional separator.
std::string FormatExportFloat(char decimalChar, double value);
std::string FormatExportCurrency(char decimalChar, Currency value);

}  // namespace vovida
