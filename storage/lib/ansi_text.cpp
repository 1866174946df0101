/*
 * Folds case in, compares and converts single-byte Windows-1252 text. Case work goes byte by byte
 * through AnsiUpperChar and AnsiLowerChar, so lengths never change. Conversion to UTF-8 maps each
 * byte through AnsiCharToUnicode; the way back takes a shortcut for pure ASCII, otherwise composes
 * the text with ICU, decodes it and looks each character up with UnicodeToAnsiChar. The functions
 * share no mutable state, only the constant table for 0x80-0x9F, which serves both directions.
 */
#include "storage/lib/ansi_text.h"

#include <array>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace vovida {

namespace {

// Unicode code points of the bytes 0x80-0x9F. The five bytes the code page leaves
// undefined map to the C1 control with the same number, as Windows does, so that
// every byte survives a round trip through UTF-8.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Stops at three bytes, which is enough because the caller passes char16_t values from
// AnsiCharToUnicode, at most 0x2122. For example 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

char16_t AnsiCharToUnicode(std::uint8_t c) {
    // Outside this range the byte and its code point have the same number.
    if (c >= 0x80 && c <= 0x9F) return kHighControls[c - 0x80];
    return c;
}

// Code points 0x80-0x9F skip the direct case and must be found in the table: U+0081 gives byte
// 0x81, but U+0080 is not there and gives false. On false, c is left unset.
bool UnicodeToAnsiChar(char32_t cp, std::uint8_t& c) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        c = static_cast<std::uint8_t>(cp);
        return true;
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == cp) {
            c = static_cast<std::uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::uint8_t AnsiUpperChar(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    // These pairs don't lie 0x20 apart. ÿ must be caught before the range test below, which would
    // turn 0xFF into 0xDF, ß.
    switch (c) {
        case 0x9A: return 0x8A;  // š
        case 0x9C: return 0x8C;  // œ
        case 0x9E: return 0x8E;  // ž
        case 0xFF: return 0x9F;  // ÿ
        default: break;
    }
    // ÷ is left out because subtracting 0x20 would make it ×.
    if (c >= 0xE0 && c != 0xF7) return c - 0x20;  // à..þ except ÷
    return c;
}

std::uint8_t AnsiLowerChar(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    switch (c) {
        case 0x8A: return 0x9A;
        case 0x8C: return 0x9C;
        case 0x8E: return 0x9E;
        case 0x9F: return 0xFF;
        default: break;
    }
    // The range ends at 0xDE so that ß (0xDF) stays as it is; adding 0x20 would make it ÿ.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // À..Þ except ×
    return c;
}

std::string AnsiUpperCase(std::string_view s) {
    std::string r(s);
    // The cast to an unsigned byte matters where char is signed: 0xE9 would otherwise be negative.
    for (char& c : r) c = static_cast<char>(AnsiUpperChar(static_cast<std::uint8_t>(c)));
    return r;
}

std::string AnsiLowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(AnsiLowerChar(static_cast<std::uint8_t>(c)));
    return r;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so texts of different length can't match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AnsiUpperChar(static_cast<std::uint8_t>(a[i])) !=
            AnsiUpperChar(static_cast<std::uint8_t>(b[i])))
            return false;
    }
    return true;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    // A lower bound only: a byte from 0x80 up takes two or three bytes in UTF-8.
    out.reserve(ansi.size());
    for (char c : ansi) AppendUtf8(out, AnsiCharToUnicode(static_cast<std::uint8_t>(c)));
    return out;
}

namespace {

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<std::uint8_t>(c) >= 0x80) return false;
    return true;
}

// Converts composed UTF-8 to Windows-1252, "?" for what the code page lacks;
// false when any "?" was put in.
bool ConvertToAnsi(std::string_view utf8, std::string& out) {
    out.clear();
    out.reserve(utf8.size());
    bool exact = true;
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const auto b0 = static_cast<std::uint8_t>(utf8[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        // The lead byte's high bits give the number of continuation bytes, its low bits the top of
        // the code point. E2 82 AC has two to follow and starts with cp = 2, ending at 0x20AC,
        // which is byte 0x80.
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2;
            cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3;
            cp = b0 & 0x07;
        } else {
            out += '?';
            exact = false;
            ++i;
            continue;
        }
        // The last continuation byte must lie inside the text; a sequence cut off at the end fails
        // here before anything past it is read.
        bool ok = i + static_cast<std::size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            const auto b = static_cast<std::uint8_t>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok) {
            out += '?';
            exact = false;
            // Skips the lead byte alone, so the next byte is judged afresh: C3 41 becomes "?A" and
            // the A is kept.
            ++i;
            continue;
        }
        std::uint8_t c;
        if (UnicodeToAnsiChar(cp, c)) {
            out += static_cast<char>(c);
        } else {
            out += '?';
            exact = false;
        }
        // A decoded character is skipped whole, so one that the code page lacks leaves a single
        // "?".
        i += static_cast<std::size_t>(extra) + 1;
    }
    return exact;
}

}  // namespace

bool WellFormedUtf8(std::string_view utf8) {
    if (IsAscii(utf8)) return true;
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    // With no destination ICU only measures, so good text ends in a buffer overflow status, which
    // counts as success here; malformed text gives a different error.
    u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

std::string ComposedUtf8(std::string_view utf8) {
    // Malformed UTF-8 stays as it is: its bytes become "?" one by one.
    if (IsAscii(utf8) || !WellFormedUtf8(utf8)) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    if (nfc->isNormalized(text, status) && U_SUCCESS(status)) return std::string(utf8);
    // Reset because ICU calls do nothing when they are handed a status that already holds a
    // failure.
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    Utf8ToAnsiExactly(utf8, out);
    return out;
}

bool Utf8ToAnsiExactly(std::string_view utf8, std::string& ansi) {
    // ASCII has the same bytes in both encodings and composing doesn't change it.
    if (IsAscii(utf8)) {
        ansi.assign(utf8);
        return true;
    }
    // Composing comes first because the code page has no combining accents: "e" and U+0301 would
    // otherwise give "e?" instead of the byte 0xE9.
    return ConvertToAnsi(ComposedUtf8(utf8), ansi);
}

// The result points into the caller's characters and is valid only as long as they are. Text of
// blanks alone gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace vovida
