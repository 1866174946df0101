// Single-byte Windows-1252 text, the form in which the storage engine keeps every
// name, path and string value, and its conversion to and from UTF-8 at the
// boundaries where text meets the operating system or the windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vovida {

// Upper- and lower-case of one Windows-1252 byte, by the fixed table Windows uses
// for that code page (letters a-z, the accented Latin-1 letters, š, œ, ž, ÿ).
// Bytes without a case are returned unchanged. Never depends on the C locale.
std::uint8_t AnsiUpperChar(std::uint8_t c);
std::uint8_t AnsiLowerChar(std::uint8_t c);

// Whole-string forms of the two functions above.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// Case-insensitive equality of two Windows-1252 texts (by the table above).
bool AnsiSameText(std::string_view a, std::string_view b);

// The Unicode character of one Windows-1252 byte. Every byte has one; the five
// bytes the code page leaves undefined map to the C1 controls of the same number.
char16_t AnsiCharToUnicode(std::uint8_t c);

// The Windows-1252 byte of a Unicode character; false when the code page lacks it.
bool UnicodeToAnsiChar(char32_t cp, std::uint8_t& c);

// Converts Windows-1252 bytes to UTF-8. Every byte has a mapping.
std::string AnsiToUtf8(std::string_view ansi);

// The text without its leading and trailing blanks (" " only).
std::string_view TrimBlanks(std::string_view s);

// The text in Unicode's composed form (NFC): a letter followed by a combining
// accent becomes the one accented letter ("e" and U+0301 become "é"), as text
// and file names written on other systems may spell it. Malformed UTF-8 is
// returned as it stands.
std::string ComposedUtf8(std::string_view utf8);

// Converts UTF-8, first brought to its composed form, to Windows-1252; a
// character the code page lacks, or a malformed UTF-8 sequence, becomes "?".
std::string Utf8ToAnsi(std::string_view utf8);

// Whether the bytes are well-formed UTF-8.
bool WellFormedUtf8(std::string_view utf8);

// The same conversion, telling whether it kept the text whole: false when a
// character the code page lacks, or a malformed sequence, became "?".
bool Utf8ToAnsiExactly(std::string_view utf8, std::string& ansi);

}  // namespace vovida
