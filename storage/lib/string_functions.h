// The engine's text toolbox: substrings, splitting and quoting of strings, the
// zero-terminated string functions behind SQL and filter string functions,
// character classes of the tokenizers and the text index, 256-bit character
// sets, and the rolling-XOR scrambler of older table versions. Stateless.
//
// Counts follow the engine's strings: 1-based positions, a negative count
// counts as 0. Short strings (names, paths) hold at most 255 characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vovida {

class TLocaleStringList;

constexpr std::size_t kShortStringMax = 255;  // characters of a short string

// The text cut to kShortStringMax characters.
std::string ToShortString(std::string_view s);

// ---------------------------------------------------------------------------
// Strings

// The first n characters (the whole string when n is larger).
std::string LeftSubstring(std::string_view s, std::int32_t n);
// The last n characters (the whole string when n is larger).
std::string RightSubstring(std::string_view s, std::int32_t n);
// n characters from the 1-based start (a start below 1 counts as 1); empty when
// start lies beyond the end.
std::string MidSubstring(std::string_view s, std::int32_t start, std::int32_t n);
// 1-based position of the first occurrence of sub in s; 0 when absent or sub is empty.
std::int32_t FirstPos(std::string_view sub, std::string_view s);
// 1-based position of the last occurrence of sub in s; 0 when absent or sub is empty.
std::int32_t LastPos(std::string_view sub, std::string_view s);
// s with c put in front until it has length characters.
std::string PadLeft(std::string_view s, std::int32_t length, char c);
// s repeated n times; empty for n below 1.
std::string RepeatString(std::string_view s, std::int32_t n);
// Cuts off and returns the text before the first separator; s keeps the text
// after it. Without a separator the whole of s is returned and s becomes empty.
// An empty separator never matches.
std::string SplitFirstPiece(std::string& s, std::string_view separator);
// Clears the list and adds the pieces repeated SplitFirstPiece cuts off until
// the text is empty: two separators in a row give an empty piece, a trailing
// separator gives no empty last piece.
void SplitStringToList(std::string_view s, std::string_view separator,
                       std::vector<std::string>& list);
// The same into a locale string list (sorted, duplicates left out).
void SplitStringToList(std::string_view s, std::string_view separator, TLocaleStringList& list);
// s without carriage returns and line feeds.
std::string RemoveLineBreaks(std::string_view s);
// Scanning from the end, each pair of adjacent quote characters becomes one:
// pairs of single quotes for quote "'", pairs of double quotes for quote '"',
// both kinds for any other quote.
std::string UndoubleQuotes(char quote, std::string_view s);

// Makes dest a copy of source, with source's capacity.
template <typename T>
void CopyListItems(const std::vector<T>& source, std::vector<T>& dest) {
    if (&source == &dest) return;
    dest.clear();
    dest.reserve(source.capacity());
    dest.assign(source.begin(), source.end());
}

// ---------------------------------------------------------------------------
// Zero-terminated strings. Destinations are sized by the caller.

// Removes c from both ends in place (leading first, then trailing).
void StrTrimChar(char* s, char c);
// Removes leading c in place, moving the rest to the front.
void StrTrimCharLeft(char* s, char c);
// Removes trailing c in place.
void StrTrimCharRight(char* s, char c);
// Copies at most n leading characters and a terminator (dest: n + 1 bytes).
void StrLeft(const char* s, std::int32_t n, char* dest);
// Copies the last n characters (all of s when n is larger) and a terminator.
void StrRight(const char* s, std::int32_t n, char* dest);
// Writes s n times (at least once) and a terminator (dest: length * max(n, 1) + 1).
void StrRepeat(const char* s, std::int32_t n, char* dest);
// 1-based position of sub in s; 0 when absent or when sub is empty.
std::int32_t StrPosition(const char* sub, const char* s);
// The number of non-overlapping occurrences of sub, searched left to right; 0
// for an empty sub.
std::int32_t StrOccurs(const char* sub, const char* s);
// The length of s after StrReplaceAll (without the terminator).
std::int64_t StrReplacedLength(const char* search, const char* replace, const char* s);
// Copies s into dest with every non-overlapping occurrence of search, left to
// right, replaced by replace; a plain copy when search is empty or equals
// replace. dest needs StrReplacedLength + 1 bytes.
void StrReplaceAll(const char* search, const char* replace, const char* s, char* dest);

// ---------------------------------------------------------------------------
// Character classes

// "A"-"Z", "a"-"z", "_" and the codes 128-254.
bool IsNameStartChar(char c);
// "0"-"9".
bool IsDigitChar(char c);
// A name-start character or a digit.
bool IsNameChar(char c);
// "!", "$" and "@", accepted inside names after the first character.
bool IsNameExtraChar(char c);
// * + , - . / : ; < = > \ and the backquote: the text index's default separators.
bool IsWordSeparatorChar(char c);

// ---------------------------------------------------------------------------
// Character sets

// 256 bits: character c is bit c mod 8 of byte c div 8, as the engine stores
// and sends sets.
struct TCharSet {
    std::array<std::uint8_t, 32> Bits{};  // the members, one bit per code

    bool Contains(char c) const {
        const auto u = static_cast<std::uint8_t>(c);
        return (Bits[u >> 3] >> (u & 7)) & 1;
    }
    void Include(char c) {
        const auto u = static_cast<std::uint8_t>(c);
        Bits[u >> 3] = static_cast<std::uint8_t>(Bits[u >> 3] | 1u << (u & 7));
    }
    void Exclude(char c) {
        const auto u = static_cast<std::uint8_t>(c);
        Bits[u >> 3] = static_cast<std::uint8_t>(Bits[u >> 3] & ~(1u << (u & 7)));
    }
    bool IsEmpty() const {
        for (std::uint8_t b : Bits)
            if (b) return false;
        return true;
    }
    friend bool operator==(const TCharSet&, const TCharSet&) = default;
};

// The members 1-255 of a set in ascending order (code 0 is left out).
std::string CharSetToString(const TCharSet& set);
// The set of exactly the characters of s.
TCharSet StringToCharSet(std::string_view s);

// ---------------------------------------------------------------------------
// Scrambler

// Scrambles count bytes in place with a rolling 16-bit value that starts as
// keyHigh:keyLow: each byte is XOR-ed with both bytes of the value, then the
// low byte goes up by one and the high byte down by one (each wrapping). The
// same call restores the bytes. As older table versions have it, only the low
// 16 bits of count are tested for zero: 0 or a multiple of 65536 changes nothing.
void ScrambleBuffer(void* buffer, std::uint32_t count, std::uint8_t keyLow, std::uint8_t keyHigh);

}  // namespace vovida
