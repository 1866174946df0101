/*
 * Implements string helpers in two styles: functions that take views and return new strings, and
 * functions that write zero-terminated text into memory the caller has sized. Signed counts mostly
 * pass through Count, which turns negatives into 0 before any unsigned arithmetic. Searches report
 * 1-based positions with 0 for no match, so an empty search text is caught before the library
 * search, which would report a match. Replacing takes two steps, StrReplacedLength to size the
 * destination and StrReplaceAll to fill it, and both must find the same matches. Character tests,
 * character sets and a reversible XOR scrambler complete the set.
 */
#include "storage/lib/string_functions.h"

#include <algorithm>
#include <cstring>

#include "storage/lib/locale_string_list.h"

namespace vovida {

namespace {

// Without the test a negative n would convert to a huge size and select the whole string.
std::size_t Count(std::int32_t n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

std::string ToShortString(std::string_view s) {
    return std::string(s.substr(0, kShortStringMax));
}

std::string LeftSubstring(std::string_view s, std::int32_t n) {
    return std::string(s.substr(0, Count(n)));
}

std::string RightSubstring(std::string_view s, std::int32_t n) {
    // Capped at the length so that the subtraction below can't wrap.
    const std::size_t k = std::min(Count(n), s.size());
    return std::string(s.substr(s.size() - k));
}

std::string MidSubstring(std::string_view s, std::int32_t start, std::int32_t n) {
    const std::size_t from = start > 1 ? static_cast<std::size_t>(start) - 1 : 0;
    // substr throws when its start lies beyond the end, so that case returns early. For "abcde",
    // start 3 and n 2 give from = 2 and the result "cd".
    if (from >= s.size()) return std::string();
    return std::string(s.substr(from, Count(n)));
}

std::int32_t FirstPos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    const std::size_t at = s.find(sub);
    return at == std::string_view::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

std::int32_t LastPos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    const std::size_t at = s.rfind(sub);
    return at == std::string_view::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

std::string PadLeft(std::string_view s, std::int32_t length, char c) {
    const std::size_t want = Count(length);
    // Text already long enough is returned uncut; the test also keeps the unsigned subtraction
    // below from wrapping.
    if (s.size() >= want) return std::string(s);
    return std::string(want - s.size(), c) + std::string(s);
}

std::string RepeatString(std::string_view s, std::int32_t n) {
    std::string r;
    r.reserve(s.size() * Count(n));
    for (std::size_t i = 0; i < Count(n); ++i) r += s;
    return r;
}

std::string SplitFirstPiece(std::string& s, std::string_view separator) {
    const std::size_t at = separator.empty() ? std::string::npos : s.find(separator);
    std::string piece;
    if (at == std::string::npos) {
        // The swap hands over the whole text and leaves s empty, which is what ends the loops in
        // SplitStringToList.
        piece.swap(s);
    } else {
        piece = s.substr(0, at);
        s.erase(0, at + separator.size());
    }
    return piece;
}

void SplitStringToList(std::string_view s, std::string_view separator,
                       std::vector<std::string>& list) {
    list.clear();
    // A working copy that shrinks with each piece. "a,,b," gives "a", "" and "b": after the last
    // separator nothing remains, so the loop stops. The list is cleared before this copy is made,
    // so s must not view text held in the list.
    std::string rest(s);
    while (!rest.empty()) list.push_back(SplitFirstPiece(rest, separator));
}

void SplitStringToList(std::string_view s, std::string_view separator, TLocaleStringList& list) {
    list.Clear();
    std::string rest(s);
    while (!rest.empty()) list.Add(SplitFirstPiece(rest, separator));
}

std::string RemoveLineBreaks(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n') r += c;
    return r;
}

std::string UndoubleQuotes(char quote, std::string_view s) {
    auto isPaired = [quote](char c) {
        if (quote == '\'' || quote == '"') return c == quote;
        return c == '\'' || c == '"';
    };
    // Built backwards: a pair found from the end keeps one of its characters.
    std::string r;
    r.reserve(s.size());
    std::size_t i = s.size();
    while (i > 0) {
        const char c = s[i - 1];
        r += c;
        // An odd run keeps its unpaired character: three quotes give two, one for the pair at the
        // end and one for the quote left over.
        if (i >= 2 && isPaired(c) && s[i - 2] == c) {
            i -= 2;
        } else {
            i -= 1;
        }
    }
    std::reverse(r.begin(), r.end());
    return r;
}

// ---------------------------------------------------------------------------
// Zero-terminated strings

void StrTrimChar(char* s, char c) {
    StrTrimCharLeft(s, c);
    StrTrimCharRight(s, c);
}

void StrTrimCharLeft(char* s, char c) {
    // A zero c would match the terminator and carry the scan past the end of the string.
    if (!s || c == 0) return;
    std::size_t lead = 0;
    while (s[lead] == c) ++lead;
    // The + 1 moves the terminator too; memmove is needed because the two ranges can overlap.
    if (lead) std::memmove(s, s + lead, std::strlen(s + lead) + 1);
}

void StrTrimCharRight(char* s, char c) {
    if (!s || c == 0) return;
    std::size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == c) --n;
    s[n] = 0;
}

void StrLeft(const char* s, std::int32_t n, char* dest) {
    // Reads at most n bytes, so s needs no terminator within them. As the copy is a memmove, dest
    // may be s itself.
    const std::size_t k = ::strnlen(s, Count(n));
    std::memmove(dest, s, k);
    dest[k] = 0;
}

void StrRight(const char* s, std::int32_t n, char* dest) {
    const std::size_t len = std::strlen(s);
    const std::size_t k = std::min(Count(n), len);
    std::memmove(dest, s + len - k, k);
    dest[k] = 0;
}

void StrRepeat(const char* s, std::int32_t n, char* dest) {
    const std::size_t len = std::strlen(s);
    // At least one copy is written even for n of 0 or less, unlike RepeatString, which then gives
    // an empty string.
    const std::size_t times = std::max<std::size_t>(Count(n), 1);
    for (std::size_t i = 0; i < times; ++i) std::memcpy(dest + i * len, s, len);
    dest[len * times] = 0;
}

std::int32_t StrPosition(const char* sub, const char* s) {
    return FirstPos(sub, s);
}

std::int32_t StrOccurs(const char* sub, const char* s) {
    const std::string_view needle(sub);
    const std::string_view hay(s);
    if (needle.empty()) return 0;
    std::int32_t count = 0;
    // Resuming after the whole match keeps matches from overlapping: "aa" occurs once in "aaa".
    for (std::size_t at = hay.find(needle, 0); at != std::string_view::npos;
         at = hay.find(needle, at + needle.size()))
        ++count;
    return count;
}

std::int64_t StrReplacedLength(const char* search, const char* replace, const char* s) {
    const auto len = static_cast<std::int64_t>(std::strlen(s));
    const std::string_view needle(search);
    if (needle.empty()) return len;
    // Replacing "X" by "yz" in "aXbX" gives 4 + 2 * (2 - 1) = 6. The arithmetic is signed and 64
    // bits wide, since a shorter replacement makes the difference negative and many matches can
    // make the product large.
    return len + static_cast<std::int64_t>(StrOccurs(search, s)) *
                     (static_cast<std::int64_t>(std::strlen(replace)) -
                      static_cast<std::int64_t>(needle.size()));
}

void StrReplaceAll(const char* search, const char* replace, const char* s, char* dest) {
    const std::string_view needle(search);
    const std::string_view with(replace);
    const std::string_view hay(s);
    // An empty search text would match at every position without moving from forward, so the loop
    // below would not end.
    if (needle.empty() || needle == with) {
        std::memmove(dest, s, hay.size() + 1);
        return;
    }
    char* out = dest;
    std::size_t from = 0;
    for (std::size_t at = hay.find(needle, 0); at != std::string_view::npos;
         at = hay.find(needle, from)) {
        // Copies the untouched text between the previous match and this one, then the replacement.
        // The search runs over s and not over the output, so replaced text isn't searched again.
        // dest must not overlap s or replace here, as memcpy requires.
        std::memcpy(out, hay.data() + from, at - from);
        out += at - from;
        std::memcpy(out, with.data(), with.size());
        out += with.size();
        from = at + needle.size();
    }
    std::memcpy(out, hay.data() + from, hay.size() - from);
    out[hay.size() - from] = 0;
}

// ---------------------------------------------------------------------------
// Character classes

bool IsNameStartChar(char c) {
    // char may be signed, which would make codes from 128 up negative and fail the range test;
    // code 255 stays excluded.
    const auto u = static_cast<std::uint8_t>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 128 && u <= 254);
}

bool IsDigitChar(char c) {
    return c >= '0' && c <= '9';
}

bool IsNameChar(char c) {
    return IsNameStartChar(c) || IsDigitChar(c);
}

bool IsNameExtraChar(char c) {
    return c == '!' || c == '$' || c == '@';
}

bool IsWordSeparatorChar(char c) {
    const auto u = static_cast<std::uint8_t>(c);
    return (u >= 42 && u <= 47) || (u >= 58 && u <= 62) || u == 92 || u == 96;
}

// ---------------------------------------------------------------------------
// Character sets

std::string CharSetToString(const TCharSet& set) {
    std::string r;
    // An int counter can reach 256 and end the loop, where an 8-bit one would wrap to 0. Going by
    // code also sorts: the set built from "banana" comes back as "abn".
    for (int c = 1; c < 256; ++c)
        if (set.Contains(static_cast<char>(c))) r += static_cast<char>(c);
    return r;
}

TCharSet StringToCharSet(std::string_view s) {
    TCharSet set;
    for (char c : s) set.Include(c);
    return set;
}

// ---------------------------------------------------------------------------
// Scrambler

void ScrambleBuffer(void* buffer, std::uint32_t count, std::uint8_t keyLow, std::uint8_t keyHigh) {
    if ((count & 0xFFFF) == 0) return;
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::uint8_t low = keyLow;
    std::uint8_t high = keyHigh;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The mask depends on the keys and the byte's index, not on the data, so a second pass
        // with the same keys cancels the first. Keys 1 and 2 give the masks 1^2 = 3, 2^1 = 3, 3^0
        // = 3, then 4^255 = 251. A buffer must be restored with the same starting point, because
        // each call begins again from the keys.
        p[i] = static_cast<std::uint8_t>(p[i] ^ low ^ high);
        ++low;
        --high;
    }
}

}  // namespace vovida
