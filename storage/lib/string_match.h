// Pattern matching of the engine's text: the LIKE test of filters and SQL, the
// wildcard matcher of names, and the file-mask matcher of folder listings. All
// three work on Windows-1252 bytes, never read past the end of either text and
// take time bounded by the product of the two lengths.
//
// Windows-1252 has no double-byte characters, so every character is one byte
// and a character step is always one byte.
#pragma once

#include <string_view>

#include "storage/lib/windows_locales.h"

namespace vovida {

// The LIKE test on zero-terminated texts: "%" matches any run of characters
// (also none), "_" exactly one character, and escape (0 for none) makes the
// pattern character after it literal. Characters compare with CompareCharsAt
// (the locale's comparison with case significant; bytes for locale 0); the
// matcher never folds case itself. A pattern that ends in a lone escape
// character matches nothing at that point. nullptr is an empty text.
bool MatchLike(TLocaleID locale, const char* value, const char* pattern, char escape);

// Wildcard test of a name (a short string) against a pattern. Outside SQL mode
// "*" matches any run and "%" and "_" are plain characters; in SQL mode "%"
// matches any run, "_" one character and "*" is plain. When escape is not
// empty, its first character makes the pattern character after it literal.
// Characters compare under the user's locale, exactly (caseSensitive) or
// without regard to case. A pattern that is exactly the any-run character
// matches any name, also an empty one; otherwise, once the name is used up,
// only an empty rest of the pattern or a rest of exactly one any-run character
// matches ("a" doesn't match "a**").
bool MatchWildcard(std::string_view name, std::string_view pattern, bool sqlMode,
                   std::string_view escape, bool caseSensitive);

// Windows file-mask test of a file name: "*" any run (also none), "?" one
// character, case ignored by the Windows-1252 table, and a mask ending in
// "*.*" also matches names without a dot. The operating-system layer lists
// folders with it.
bool MatchFileMask(std::string_view name, std::string_view mask);

// Moves a character pointer one character on; it stays on a terminator.
void AdvanceChar(TLocaleID locale, const char*& p);

// Compares the characters at a and b with CompareLocaleChars.
int CompareCharsAt(TLocaleID locale, const char* a, const char* b);

// CompareLocaleChars of two single characters.
int CompareCharPair(TLocaleID locale, char a, char b);

// Compares two characters under the user's locale, exactly or without regard
// to case: -1, 0 or 1.
int CompareWildcardChars(char a, char b, bool caseSensitive);

}  // namespace vovida
