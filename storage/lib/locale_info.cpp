/*
 * Turns ICU's locale data into Windows-style regional settings in Windows-1252 text. GetLocaleInfo
 * looks the id up in the locale table and, on the first request, has ReadLocaleInfo build the
 * record, which stays cached behind a mutex. The record takes its names from the table row; one
 * pass then fills the currency and number fields and another the date, time and name fields. ICU
 * patterns are translated while still UTF-16, because the pattern scanners look for code points
 * such as the currency sign and the bidi marks, and become bytes through ToAnsi at the end.
 */
#include "storage/lib/locale_info.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "storage/lib/ansi_text.h"

namespace vovida {

namespace {

// One code point as Windows-1252, or "" when the code page lacks it.
std::string CodePointToAnsi(UChar32 c) {
    std::string utf8;
    icu::UnicodeString(c).toUTF8String(utf8);
    const std::string ansi = Utf8ToAnsi(utf8);
    // A real question mark also comes back as "" here; ToAnsi still puts "?" out for it, since its
    // fallback ends in the same character.
    return ansi == "?" ? std::string() : ansi;
}

// A text as Windows-1252: no-break and thin spaces become the no-break space, bidi
// marks are dropped, a character the code page lacks becomes its compatibility form
// (NFKC) or "?".
std::string ToAnsi(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    // The normalizer is a shared instance that ICU owns, so it must not be deleted. If it can't be
    // loaded, the compatibility step is skipped and unmapped characters become "?".
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    std::string out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        // Advances by one or two UTF-16 units, so a surrogate pair is handled as one character and
        // yields one "?" at most when it has no compatibility form.
        i += U16_LENGTH(c);
        if (c == 0x00A0 || c == 0x202F || c == 0x2009) {
            out += '\xA0';
            continue;
        }
        if (c == 0x200E || c == 0x200F || c == 0x061C) continue;  // bidi marks
        std::string ansi = CodePointToAnsi(c);
        if (ansi.empty() && nfkc && U_SUCCESS(status)) {
            UErrorCode nstatus = U_ZERO_ERROR;
            const icu::UnicodeString compat = nfkc->normalize(icu::UnicodeString(c), nstatus);
            if (U_SUCCESS(nstatus) && compat != icu::UnicodeString(c)) {
                // A compatibility form can be several characters, each converted by itself: the
                // ligature U+FB01 becomes "fi". A letter such as U+021B, which NFKC leaves
                // unchanged, doesn't get here and ends as "?".
                for (int32_t j = 0; j < compat.length();) {
                    const UChar32 d = compat.char32At(j);
                    j += U16_LENGTH(d);
                    const std::string part = CodePointToAnsi(d);
                    ansi += part.empty() ? "?" : part;
                }
            }
        }
        out += ansi.empty() ? "?" : ansi;
    }
    return out;
}

// ICU reserves the ASCII letters for pattern fields; any other unquoted character is literal text.
bool IsPatternLetter(UChar32 c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An ICU date pattern in Windows form: every year field becomes "yyyy", stand-alone
// months and weekdays their format forms, eras "gg"; literals stay, quoted or not.
icu::UnicodeString WindowsDatePattern(const icu::UnicodeString& p) {
    // A run of one letter is one field, so its length picks the form: "d.M.yy" gives "d.M.yyyy",
    // and "EEEE, d. LLLL y" gives "dddd, d. MMMM yyyy".
    icu::UnicodeString out;
    for (int32_t i = 0; i < p.length();) {
        const UChar c = p.charAt(i);
        if (c == '\'') {  // a quoted literal, '' standing for one quote
            int32_t j = i + 1;
            while (j < p.length()) {
                if (p.charAt(j) == '\'') {
                    if (j + 1 < p.length() && p.charAt(j + 1) == '\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Copies the literal with both its quotes. For a quote that is never closed, j stops
            // at the pattern's length, and the min keeps the count within the text.
            out.append(p, i, std::min(j + 1, p.length()) - i);
            i = j + 1;
            continue;
        }
        if (!IsPatternLetter(c)) {
            out.append(c);
            ++i;
            continue;
        }
        int32_t run = 1;
        while (i + run < p.length() && p.charAt(i + run) == c) ++run;
        i += run;
        switch (c) {
            case 'y':
            case 'Y':
            case 'u':
            case 'U':
            case 'r':
                out.append(u"yyyy");
                break;
            case 'M':
            case 'L':
                // The count cuts the literal to the field's own length, at most four: "M" stays
                // "M", and a run of five becomes "MMMM".
                out.append(icu::UnicodeString(u"MMMM", std::min(run, 4)));
                break;
            case 'd':
                out.append(icu::UnicodeString(u"dd", std::min(run, 2)));
                break;
            case 'E':
            case 'c':
            case 'e':
                out.append(run >= 4 ? u"dddd" : u"ddd");
                break;
            case 'G':
                out.append(u"gg");
                break;
            default:
                // The field's letters are dropped, but literals around it have been or will be
                // copied as they stand.
                break;  // fields Windows date formats don't have
        }
    }
    return out;
}

// The first separator between two fields of a date or time pattern in Windows form.
std::string FirstSeparator(const icu::UnicodeString& pattern) {
    // Literals before the first field don't count, and spaces are passed over, so "d. M. yyyy"
    // gives "." and "H:mm" gives ":". A quoted literal met before any separator ends the search
    // with an empty result.
    bool seenField = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const UChar c = pattern.charAt(i);
        if (c == '\'') return {};
        if (c == 0x200E || c == 0x200F || c == 0x061C) continue;  // bidi marks
        if (IsPatternLetter(c)) {
            seenField = true;
        } else if (seenField && c != ' ' && c != 0x00A0) {
            return ToAnsi(icu::UnicodeString(c));
        }
    }
    return {};
}

// The sign and symbol placement of a currency pattern as a shape: '$' the symbol,
// 'n' the number, '-', '(', ')' and ' ' as they stand.
std::string CurrencyShape(const icu::UnicodeString& subpattern) {
    // Digits, "#", commas and points all map to 'n', and repeats of 'n', '$' and ' ' collapse, so
    // "¤#,##0.00" becomes "$n" and "#,##0.00 ¤" becomes "n $". Signs and parentheses are not
    // collapsed. Characters outside these groups, bidi marks among them, leave no trace in the
    // shape.
    std::string shape;
    for (int32_t i = 0; i < subpattern.length(); ++i) {
        const UChar c = subpattern.charAt(i);
        char s = 0;
        if (c == 0x00A4)
            s = '$';
        else if (c == '#' || c == '0' || c == ',' || c == '.' || (c >= '1' && c <= '9'))
            s = 'n';
        else if (c == '-' || c == 0x2212)
            s = '-';
        else if (c == '(' || c == ')')
            s = static_cast<char>(c);
        else if (c == ' ' || c == 0x00A0 || c == 0x202F)
            s = ' ';
        if (s && !(shape.size() && shape.back() == s && (s == '$' || s == 'n' || s == ' ')))
            shape += s;
    }
    return shape;
}

// The position in the table is the Windows code, so the order of the entries must not change. A
// shape that isn't listed gives an absent value rather than a nearby code.
std::optional<int> PositiveCurrencyCode(const std::string& shape) {
    static const char* kCodes[] = {"$n", "n$", "$ n", "n $"};
    for (int code = 0; code < 4; ++code)
        if (shape == kCodes[code]) return code;
    return std::nullopt;
}

// Works like PositiveCurrencyCode, with the sixteen negative codes: "-$n" is 1 and "-n $" is 8.
std::optional<int> NegativeCurrencyCode(const std::string& shape) {
    static const char* kCodes[] = {"($n)", "-$n",  "$-n",   "$n-",  "(n$)", "-n$",
                                   "n-$",  "n$-",  "-n $",  "-$ n", "n $-", "$ n-",
                                   "$ -n", "n- $", "($ n)", "(n $)"};
    for (int code = 0; code < 16; ++code)
        if (shape == kCodes[code]) return code;
    return std::nullopt;
}

void ReadNumberFormats(const icu::Locale& locale, TLocaleInfo& info) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_SUCCESS(status)) {
        info.CurrencySymbol = ToAnsi(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
        info.ThousandSeparator =
            ToAnsi(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
        info.DecimalSeparator =
            ToAnsi(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    }
    // Starts afresh because ICU calls do nothing when handed a failed status; without the reset,
    // missing symbols would also cost the currency format.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> currency(
        icu::NumberFormat::createCurrencyInstance(locale, status));
    if (U_FAILURE(status) || !currency) return;
    // The minimum is the number of decimals shown for a whole amount, set by the locale's
    // currency: 2 for the euro, 0 for the yen.
    info.CurrencyDigits = currency->getMinimumFractionDigits();
    const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(currency.get());
    if (!decimal) return;
    icu::UnicodeString pattern;
    decimal->toPattern(pattern);
    // An ICU pattern may hold a positive and a negative half, split by a semicolon. Without the
    // second half, the negative form is the positive one with a leading minus: "n $" gives "-n $",
    // code 8.
    const int32_t semicolon = pattern.indexOf(u';');
    const icu::UnicodeString positive =
        semicolon < 0 ? pattern : pattern.tempSubString(0, semicolon);
    const std::string shape = CurrencyShape(positive);
    info.CurrencyFormat = PositiveCurrencyCode(shape);
    info.NegCurrFormat = NegativeCurrencyCode(
        semicolon < 0 ? "-" + shape : CurrencyShape(pattern.tempSubString(semicolon + 1)));
}

void ReadDateFormats(const icu::Locale& locale, TLocaleInfo& info) {
    // Takes ownership of the format and deletes it, so it must be given a fresh one from a create
    // call. When ICU returned nullptr or another class of format, the pattern is empty, and the
    // fields derived from it stay empty or absent.
    const auto patternOf = [](icu::DateFormat* format) {
        icu::UnicodeString pattern;
        if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) simple->toPattern(pattern);
        delete format;
        return pattern;
    };
    const icu::UnicodeString shortDate = WindowsDatePattern(
        patternOf(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale)));
    const icu::UnicodeString longDate = WindowsDatePattern(
        patternOf(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale)));
    info.ShortDateFormat = ToAnsi(shortDate);
    info.LongDateFormat = ToAnsi(longDate);
    // Searches the translated pattern before its conversion to bytes, while bidi marks can still
    // be told apart and skipped.
    info.DateSeparator = FirstSeparator(shortDate);

    const icu::UnicodeString time =
        patternOf(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    info.TimeSeparator = FirstSeparator(time);
    for (int32_t i = 0; i < time.length(); ++i) {
        const UChar c = time.charAt(i);
        // The first hour letter decides both values: H and k belong to 24-hour clocks, h and K to
        // 12-hour ones. "HH:mm" gives 1 for both fields, "h:mm a" gives 0 for both. Without an
        // hour letter both remain absent.
        if (c == 'H' || c == 'h' || c == 'K' || c == 'k') {
            info.Time24Hour = c == 'H' || c == 'k' ? 1 : 0;
            info.TimeLeadingZero = i + 1 < time.length() && time.charAt(i + 1) == c ? 1 : 0;
            break;
        }
    }

    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) return;
    // Each getter below overwrites count with the size of the array it returns. The arrays belong
    // to symbols, so they are converted while it is alive.
    int32_t count = 0;
    const icu::UnicodeString* ampm = symbols.getAmPmStrings(count);
    if (count >= 2) {
        info.AMDesignator = ToAnsi(ampm[0]);
        info.PMDesignator = ToAnsi(ampm[1]);
    }
    using Symbols = icu::DateFormatSymbols;
    // The names as they stand alone (nominative), as Windows gives them.
    const icu::UnicodeString* months = symbols.getMonths(count, Symbols::STANDALONE, Symbols::WIDE);
    // Bounded on both sides: the record has room for twelve names, and ICU may report more or
    // fewer.
    for (int32_t m = 0; m < 12 && m < count; ++m) info.MonthNames[m] = ToAnsi(months[m]);
    months = symbols.getMonths(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
    for (int32_t m = 0; m < 12 && m < count; ++m) info.AbbrevMonthNames[m] = ToAnsi(months[m]);
    // ICU numbers weekdays from 1 = Sunday; Windows' day names start with Monday.
    const icu::UnicodeString* days = symbols.getWeekdays(count, Symbols::STANDALONE, Symbols::WIDE);
    // Entry 0 of ICU's array is unused, hence d + 1. The shift by six turns Sunday, d = 0, into
    // position 6 and Monday, d = 1, into position 0.
    for (int32_t d = 0; d < 7 && d + 1 < count; ++d)
        info.DayNames[(d + 6) % 7] = ToAnsi(days[d + 1]);
    days = symbols.getWeekdays(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
    for (int32_t d = 0; d < 7 && d + 1 < count; ++d)
        info.AbbrevDayNames[(d + 6) % 7] = ToAnsi(days[d + 1]);
}

std::unique_ptr<TLocaleInfo> ReadLocaleInfo(const TWindowsLocale& row) {
    auto info = std::make_unique<TLocaleInfo>();
    info->LanguageName = row.LanguageName;
    info->AbbrevLanguageName = row.Abbreviation;
    // Formats don't depend on the collation keyword of an alternate sort. The engine
    // stores Gregorian dates and Western digits, as Windows' formats have them.
    const std::string_view icuName(row.IcuName);
    // Cuts the name at "@" before adding the fixed keywords, so "de_DE@collation=phonebook"
    // becomes "de_DE@calendar=gregorian;numbers=latn". A name without "@" is kept whole, since
    // substr accepts npos as its length.
    const std::string name =
        std::string(icuName.substr(0, icuName.find('@'))) + "@calendar=gregorian;numbers=latn";
    const icu::Locale locale(name.c_str());
    ReadNumberFormats(locale, *info);
    ReadDateFormats(locale, *info);
    return info;
}

}  // namespace

const TLocaleInfo* GetLocaleInfo(TLocaleID id) {
    const TWindowsLocale* row = FindWindowsLocale(id);
    if (!row) return nullptr;
    static std::mutex lock;
    static std::map<TLocaleID, std::unique_ptr<TLocaleInfo>> known;
    // Held while the record is built too, so two threads asking for the same new locale don't both
    // build it; requests for other locales wait meanwhile.
    std::lock_guard<std::mutex> guard(lock);
    // Creates an empty slot for a new id. If building throws, the slot stays empty and the next
    // request tries again. The record lives on the heap and is not replaced once set, so the
    // returned pointer stays valid as the map grows and can be read without the lock.
    auto& slot = known[id];
    if (!slot) slot = ReadLocaleInfo(*row);
    return slot.get();
}

}  // namespace vovida
