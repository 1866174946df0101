#include "platform/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/number_text.h"

namespace ostrel {

namespace {

// The sections of a format string (quoted text kept whole).
std::vector<std::string> SplitSections(const std::string& format) {
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : format) {
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';' && sections.size() < 3) {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

// What a section asks of the digits.
struct SectionShape {
    int intPlaceholders = 0;  // "0" and "#" before the decimal point
    int minIntDigits = 0;     // from the first "0" before the point to the point
    int decimals = 0;         // placeholders after the point
    int minDecimals = 0;      // up to and including the last "0" after the point
    bool thousands = false;   // a "," appears
    bool anyDigits = false;   // the section has digit placeholders at all
};

// Calls each(c, quoted) for every character of a section but the quote marks.
template <class F>
void ScanSection(const std::string& section, F each) {
    char quote = 0;
    for (char c : section) {
        if (quote != 0) {
            if (c == quote) quote = 0;
            else each(c, true);
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else {
            each(c, false);
        }
    }
}

SectionShape Shape(const std::string& section) {
    SectionShape shape;
    bool afterPoint = false;
    int firstZero = -1;
    ScanSection(section, [&](char c, bool quoted) {
        if (quoted) return;
        switch (c) {
            case '0':
            case '#':
                shape.anyDigits = true;
                if (afterPoint) {
                    ++shape.decimals;
                    if (c == '0') shape.minDecimals = shape.decimals;
                } else {
                    if (c == '0' && firstZero < 0) firstZero = shape.intPlaceholders;
                    ++shape.intPlaceholders;
                }
                break;
            case '.':
                afterPoint = true;
                break;
            case ',':
                shape.thousands = true;
                break;
            default:
                break;
        }
    });
    if (firstZero >= 0) shape.minIntDigits = shape.intPlaceholders - firstZero;
    return shape;
}

// A number's digits without sign: Digits stand for 0.d0d1d2... x 10^PointAt,
// that is the first PointAt of them are the integer part (leading zeros,
// or zeros put in front when PointAt is 0 or less, are dropped later).
struct TDigits {
    std::string Digits;
    int PointAt = 0;
};

// |value|'s seventeen significant digits.
TDigits DigitsOf(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.16e", std::fabs(value));
    TDigits d;
    const char* p = buffer;
    for (; *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') d.Digits += *p;
    }
    // d0.d1d2... x 10^exponent: the integer part has exponent + 1 digits.
    d.PointAt = std::atoi(p + 1) + 1;
    return d;
}

// |value|'s digits exactly, its four decimals last.
TDigits DigitsOf(vovida::Currency value) {
    const std::uint64_t units = value.Value < 0 ? 0u - static_cast<std::uint64_t>(value.Value)
                                                : static_cast<std::uint64_t>(value.Value);
    TDigits d{std::to_string(units), 0};
    if (d.Digits.size() < 5) d.Digits.insert(0, 5 - d.Digits.size(), '0');
    d.PointAt = static_cast<int>(d.Digits.size()) - 4;
    return d;
}

// The digits rounded half away from zero to `decimals` places, as integer
// digits (no leading zeros, empty for zero) and exactly `decimals` fraction
// digits.
void RoundDigits(TDigits number, int decimals, std::string& intDigits, std::string& fracDigits) {
    std::string& digits = number.Digits;
    int pointAt = number.PointAt;
    int keep = pointAt + decimals;
    if (keep < 0) {
        digits.clear();
        pointAt = 0;
    } else if (keep < static_cast<int>(digits.size())) {
        bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits.insert(digits.begin(), '1');
                ++pointAt;
            }
        }
    }
    // Place the point: pad on either side as needed.
    if (pointAt < 0) {
        digits.insert(0, static_cast<std::size_t>(-pointAt), '0');
        pointAt = 0;
    }
    while (static_cast<int>(digits.size()) < pointAt + decimals) digits += '0';
    intDigits = digits.substr(0, pointAt);
    fracDigits = digits.substr(pointAt, decimals);
    std::size_t nonZero = intDigits.find_first_not_of('0');
    intDigits = nonZero == std::string::npos ? std::string() : intDigits.substr(nonZero);
}

bool AllZero(const std::string& intDigits, const std::string& fracDigits) {
    return intDigits.empty() && fracDigits.find_first_not_of('0') == std::string::npos;
}

std::string WriteSection(const std::string& section, const SectionShape& shape,
                         std::string intDigits, std::string fracDigits, bool minus,
                         const vovida::TFormatSettings& settings) {
    std::string out = minus ? "-" : "";
    if (static_cast<int>(intDigits.size()) < shape.minIntDigits) {
        intDigits = std::string(shape.minIntDigits - intDigits.size(), '0') + intDigits;
    }
    while (static_cast<int>(fracDigits.size()) > shape.minDecimals && fracDigits.back() == '0') {
        fracDigits.pop_back();
    }
    const int n = static_cast<int>(intDigits.size());
    auto emitDigit = [&](int j) {
        out += intDigits[j];
        int after = n - 1 - j;
        if (shape.thousands && after > 0 && after % 3 == 0) out += settings.ThousandSeparator;
    };
    int intIndex = 0, fracIndex = 0;
    bool afterPoint = false;
    ScanSection(section, [&](char c, bool quoted) {
        if (quoted) {
            out += c;
            return;
        }
        switch (c) {
            case '0':
            case '#':
                if (afterPoint) {
                    if (fracIndex < static_cast<int>(fracDigits.size())) out += fracDigits[fracIndex];
                    ++fracIndex;
                } else {
                    int j = n - shape.intPlaceholders + intIndex;
                    if (intIndex == 0) {
                        for (int k = 0; k < j; ++k) emitDigit(k);
                    }
                    if (j >= 0) emitDigit(j);
                    ++intIndex;
                }
                break;
            case '.':
                if (afterPoint || !shape.anyDigits) {
                    out += c;
                    break;
                }
                afterPoint = true;
                if (shape.intPlaceholders == 0 && shape.anyDigits) {
                    for (int k = 0; k < n; ++k) emitDigit(k);
                }
                if (!fracDigits.empty()) out += settings.DecimalSeparator;
                break;
            case ',':
                break;
            default:
                out += c;
                break;
        }
    });
    return out;
}

}  // namespace

namespace {

// FormatFloat of a number given by its digits and sign.
std::string FormatDigits(const std::string& format, const TDigits& digits, bool negative,
                         const vovida::TFormatSettings& settings) {
    std::vector<std::string> sections = SplitSections(format);
    auto present = [&](std::size_t i) { return i < sections.size() && !sections[i].empty(); };

    std::size_t index = negative && present(1) ? 1 : 0;
    SectionShape shape = Shape(sections[index]);
    std::string intDigits, fracDigits;
    RoundDigits(digits, shape.decimals, intDigits, fracDigits);
    if (AllZero(intDigits, fracDigits)) {
        std::size_t zeroIndex = present(2) ? 2 : 0;
        SectionShape zeroShape = Shape(sections[zeroIndex]);
        RoundDigits(TDigits{}, zeroShape.decimals, intDigits, fracDigits);
        return WriteSection(sections[zeroIndex], zeroShape, intDigits, fracDigits, false, settings);
    }
    bool minus = negative && index == 0;
    return WriteSection(sections[index], shape, intDigits, fracDigits, minus, settings);
}

// FormatFloatDecimal of a number given by its digits and sign.
std::string DecimalOfDigits(const std::string& format, const TDigits& digits, bool negative) {
    const std::vector<std::string> sections = SplitSections(format);
    const bool negativeSection = negative && sections.size() > 1 && !sections[1].empty();
    std::string intDigits, fracDigits;
    RoundDigits(digits, Shape(sections[negativeSection ? 1 : 0]).decimals, intDigits, fracDigits);
    if (AllZero(intDigits, fracDigits)) return "0";
    while (!fracDigits.empty() && fracDigits.back() == '0') fracDigits.pop_back();
    return (negative ? "-" : "") + (intDigits.empty() ? std::string("0") : intDigits) +
           (fracDigits.empty() ? std::string() : "." + fracDigits);
}

// The text of value as Currency's four decimals, without trailing zeros ("-12.5").
std::string PlainDecimal(vovida::Currency value) {
    const TDigits d = DigitsOf(value);
    std::string intDigits = d.Digits.substr(0, static_cast<std::size_t>(d.PointAt));
    std::string fracDigits = d.Digits.substr(static_cast<std::size_t>(d.PointAt));
    while (!fracDigits.empty() && fracDigits.back() == '0') fracDigits.pop_back();
    const std::size_t nonZero = intDigits.find_first_not_of('0');
    intDigits = nonZero == std::string::npos ? std::string("0") : intDigits.substr(nonZero);
    const bool zero = intDigits == "0" && fracDigits.empty();
    return (value.Value < 0 && !zero ? "-" : "") + intDigits + (fracDigits.empty() ? std::string() : "." + fracDigits);
}

}  // namespace

std::string FormatFloat(const std::string& format, double value, const vovida::TFormatSettings& settings) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (format.empty()) return vovida::FloatToStr(value, settings.DecimalSeparator);
    return FormatDigits(format, DigitsOf(value), value < 0, settings);
}

std::string FormatFloatDecimal(const std::string& format, double value) {
    if (!std::isfinite(value)) return {};
    if (format.empty()) return vovida::FloatToStr(value, '.');
    return DecimalOfDigits(format, DigitsOf(value), value < 0);
}

std::string FormatCurr(const std::string& format, vovida::Currency value, const vovida::TFormatSettings& settings) {
    if (format.empty()) {
        std::string text = PlainDecimal(value);
        if (const std::size_t point = text.find('.'); point != std::string::npos) text[point] = settings.DecimalSeparator;
        return text;
    }
    return FormatDigits(format, DigitsOf(value), value.Value < 0, settings);
}

std::string FormatCurrDecimal(const std::string& format, vovida::Currency value) {
    if (format.empty()) return PlainDecimal(value);
    return DecimalOfDigits(format, DigitsOf(value), value.Value < 0);
}

std::string MoneyText(vovida::Currency value) { return FormatCurr("#,##0.00##", value); }

double MoneyToDouble(vovida::Currency value) {
    // Up to 2^53 ten-thousandths the count is exact as a double and one
    // division rounds it; beyond, the count itself would round first.
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (value.Value > -kExact && value.Value < kExact) return static_cast<double>(value.Value) / vovida::Currency::kScale;
    const std::string text = PlainDecimal(value);
    double d = 0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return d;
}

bool MoneyFromDouble(double value, vovida::Currency& money) {
    // Below this the double holds its value to a hundredth of a ten-thousandth
    // and more: rounding it to four decimals gives the amount.
    constexpr double kExactBelow = 9007199254740992.0 / vovida::Currency::kScale / 16;  // 2^53 / 10^4 / 16
    if (!std::isfinite(value)) {
        money = vovida::Currency{};
        return false;
    }
    if (std::fabs(value) < kExactBelow) return vovida::Currency::FromDouble(value, money);
    // A larger amount doesn't hold all four decimals: it stands for the
    // shortest decimal that reads back as it, rounded to four decimals (half
    // to even), so 12 x 999,999,999,999.99 held as a double is ...999.88 and
    // not the double's ...999.8808.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed);
    if (written.ec != std::errc()) return false;
    const std::string digits(text, written.ptr);
    const std::size_t point = digits.find('.');
    const std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    if (whole.size() > 15) {
        money = vovida::Currency{};
        return false;
    }
    fraction.resize(std::max<std::size_t>(fraction.size(), 5), '0');
    unsigned __int128 units = 0;
    for (char c : whole + fraction.substr(0, 4)) units = units * 10 + static_cast<unsigned>(c - '0');
    // Half to even on the dropped digits.
    const char next = fraction[4];
    const bool beyondHalf = fraction.find_first_not_of('0', 5) != std::string::npos;
    if (next > '5' || (next == '5' && (beyondHalf || units % 2 == 1))) ++units;
    if (units > static_cast<unsigned __int128>(INT64_MAX)) {
        money = vovida::Currency{};
        return false;
    }
    const auto signedUnits = static_cast<std::int64_t>(units);
    money = vovida::Currency::FromRaw(value < 0 ? -signedUnits : signedUnits);
    return true;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\xA0' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text of a typed number in the form the number readers take ("-1234.5",
// "1.5E3"): decimal separator decimal, thousands between groups of three
// digits of the whole part (a blank of any kind standing for a blank
// separator). False when the text doesn't follow that format.
bool PlainNumberText(std::string_view text, char decimal, char thousands, std::string& plain) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    plain.clear();
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        if (text.front() == '-') plain += '-';
        text.remove_prefix(1);
    }
    const bool blankGroups = IsBlank(thousands);
    auto isThousands = [&](char c) { return c != decimal && (blankGroups ? IsBlank(c) : c == thousands); };
    // The whole part: digits, grouped by threes when grouped at all.
    std::size_t i = 0;
    int digits = 0;        // of the whole part
    int run = 0;           // digits since the last separator
    bool grouped = false;  // a thousands separator came
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            plain += c;
            ++digits;
            ++run;
        } else if (isThousands(c)) {
            if (run == 0 || (grouped ? run != 3 : run > 3)) return false;
            grouped = true;
            run = 0;
        } else {
            break;
        }
    }
    if (grouped && run != 3) return false;
    int decimals = 0;
    if (i < text.size() && text[i] == decimal) {
        plain += '.';
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            plain += text[i];
            ++decimals;
        }
    }
    if (digits + decimals == 0) return false;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e') && !grouped) {
        plain += 'E';
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) plain += text[i++];
        const std::size_t first = i;
        for (; i < text.size() && IsDigit(text[i]); ++i) plain += text[i];
        if (i == first) return false;
    }
    return i == text.size();
}

// The plain texts of a typed number in the regional format and in C's; either
// is empty when that format can't read the text.
struct TTypedReadings {
    std::string Regional, C;
};
TTypedReadings TypedReadings(std::string_view text, const vovida::TFormatSettings& settings) {
    TTypedReadings readings;
    if (!PlainNumberText(text, settings.DecimalSeparator, settings.ThousandSeparator, readings.Regional)) {
        readings.Regional.clear();
    }
    if (!PlainNumberText(text, '.', ',', readings.C)) readings.C.clear();
    return readings;
}

// Whether both formats read the text and as different numbers, given back.
bool TwoReadings(const TTypedReadings& readings, double& regional, double& c) {
    return !readings.Regional.empty() && !readings.C.empty() &&
           vovida::TryTextToFloat(readings.Regional, regional, '.') && vovida::TryTextToFloat(readings.C, c, '.') &&
           regional != c;
}

// The typed number's plain text: the one reading of the regional format and
// C's; false for none, or for two different ones.
bool TypedNumberText(std::string_view text, const vovida::TFormatSettings& settings, std::string& plain) {
    const TTypedReadings readings = TypedReadings(text, settings);
    double regional = 0, c = 0;
    if (TwoReadings(readings, regional, c)) return false;
    plain = readings.Regional.empty() ? readings.C : readings.Regional;
    return !plain.empty();
}

}  // namespace

bool ReadTypedNumber(std::string_view text, double& value, const vovida::TFormatSettings& settings) {
    std::string plain;
    return TypedNumberText(text, settings, plain) && vovida::TryTextToFloat(plain, value, '.') && std::isfinite(value);
}

bool ReadTypedCurrency(std::string_view text, vovida::Currency& value, const vovida::TFormatSettings& settings) {
    std::string plain;
    return TypedNumberText(text, settings, plain) && vovida::TryTextToCurr(plain, value, '.');
}

void RefuseTwoReadings(std::string_view text, const std::string& label, const vovida::TFormatSettings& settings) {
    double regional = 0, c = 0;
    if (!TwoReadings(TypedReadings(text, settings), regional, c)) return;
    // Both shown as the region writes numbers, so the difference shows.
    const char* const shown = "#,##0.####";
    throw vovida::EConvertError("'" + vovida::AnsiToUtf8(text) + "' in " + label + " reads as " +
                                vovida::AnsiToUtf8(FormatFloat(shown, regional, settings)) + " or as " +
                                vovida::AnsiToUtf8(FormatFloat(shown, c, settings)) +
                                "...\nType it without a thousands separator");
}

void RefuseTypedText(std::string_view text, const char* what, const std::string& label) {
    throw vovida::EConvertError("'" + vovida::AnsiToUtf8(text) + "' is not a valid " + what + " for '" + label + "'");
}

int YearOfTwoDigits(int typed) {
    if (typed >= 0 && typed <= 99) return typed > 49 ? 1900 + typed : 2000 + typed;
    if (typed >= 1950 && typed <= 2049) return typed;
    return 0;
}

std::string TwoDigitYearRefusal(const std::string& label, char lineBreak) {
    return label + " invalid..." + lineBreak + "Enter year as 2 digits, or 4 from 1950 to 2049." + lineBreak +
           "Example: for 2017 enter 17";
}

const char* TypedYearKind(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const bool whole = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return whole ? "year" : "integer value";
}

std::optional<int> ReadTypedYear(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Three digits are a year half typed, never the year 202.
    if (text.empty() || text.size() == 3 || text.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return text.size() == 4 ? value : YearOfTwoDigits(value);
}

}  // namespace ostrel
