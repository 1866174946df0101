#include "platform/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// |value| rounded half away from zero to `decimals` places, as integer digits
// (no leading zeros, empty for zero) and exactly `decimals` fraction digits.
void RoundDigits(double value, int decimals, std::string& intDigits, std::string& fracDigits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.16e", std::fabs(value));
    std::string digits;
    const char* p = buffer;
    for (; *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') digits += *p;
    }
    int exponent = std::atoi(p + 1);
    // digits d0 d1 ... stand for d0.d1d2... x 10^exponent; the integer part has
    // exponent + 1 of them.
    int pointAt = exponent + 1;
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

std::string FormatFloat(const std::string& format, double value, const vovida::TFormatSettings& settings) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (format.empty()) return vovida::FloatToStr(value, settings.DecimalSeparator);
    std::vector<std::string> sections = SplitSections(format);
    auto present = [&](std::size_t i) { return i < sections.size() && !sections[i].empty(); };

    std::size_t index = value < 0 && present(1) ? 1 : 0;
    SectionShape shape = Shape(sections[index]);
    std::string intDigits, fracDigits;
    RoundDigits(value, shape.decimals, intDigits, fracDigits);
    if (AllZero(intDigits, fracDigits)) {
        std::size_t zeroIndex = present(2) ? 2 : 0;
        SectionShape zeroShape = Shape(sections[zeroIndex]);
        RoundDigits(0.0, zeroShape.decimals, intDigits, fracDigits);
        return WriteSection(sections[zeroIndex], zeroShape, intDigits, fracDigits, false, settings);
    }
    bool minus = value < 0 && index == 0;
    return WriteSection(sections[index], shape, intDigits, fracDigits, minus, settings);
}

std::string FormatFloatDecimal(const std::string& format, double value) {
    if (!std::isfinite(value)) return {};
    if (format.empty()) return vovida::FloatToStr(value, '.');
    const std::vector<std::string> sections = SplitSections(format);
    const bool negativeSection = value < 0 && sections.size() > 1 && !sections[1].empty();
    std::string intDigits, fracDigits;
    RoundDigits(value, Shape(sections[negativeSection ? 1 : 0]).decimals, intDigits, fracDigits);
    if (AllZero(intDigits, fracDigits)) return "0";
    while (!fracDigits.empty() && fracDigits.back() == '0') fracDigits.pop_back();
    return (value < 0 ? "-" : "") + (intDigits.empty() ? std::string("0") : intDigits) +
           (fracDigits.empty() ? std::string() : "." + fracDigits);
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

// The typed number's plain text: the regional format first, then C's.
bool TypedNumberText(std::string_view text, const vovida::TFormatSettings& settings, std::string& plain) {
    return PlainNumberText(text, settings.DecimalSeparator, settings.ThousandSeparator, plain) ||
           PlainNumberText(text, '.', ',', plain);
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

}  // namespace ostrel
