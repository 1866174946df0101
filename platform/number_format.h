// Numbers shown through format strings of sections and placeholders, as the
// windows' display formats use them ("#,###,##0.00#;(#,###,##0.00#)").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/lib/currency.h"

#include "storage/lib/currency.h"
#include "storage/lib/format_settings.h"

namespace ostrel {

// Formats a number by a class-library format string of up to three sections
// separated by ";": positive; negative; zero. Without a negative section a
// negative number is written by the first section with a leading "-"; a number
// that rounds to zero uses the zero section when there is one.
// In a section: "0" is a digit always written, "#" a digit written when
// significant, "." the decimal separator (written only when decimals follow),
// "," (anywhere) groups thousands, '...' and "..." are literal text and every
// other character is copied. Halves round away from zero on the number's
// seventeen significant digits. Scientific notation is not supported. An empty
// format writes the number in general form. Texts are Windows-1252, as the
// settings' are.
std::string FormatFloat(const std::string& format, double value,
                        const vovida::TFormatSettings& settings = vovida::FormatSettings());

// The number FormatFloat shows for value, as a decimal number's text: rounded
// as it rounds it for the section it picks, written with "-" for a negative,
// "." before the decimals, no grouping and no trailing zeros ("-8977.2", "0");
// an empty format gives the general form with "." (FloatToStr). Empty for a
// value that is not finite.
std::string FormatFloatDecimal(const std::string& format, double value);

// FormatFloat and FormatFloatDecimal of an amount of the currency type, from
// its exact digits: no digit beyond its four decimals shows, however large it
// is (a double of thirteen figures holds only two or three of them). An
// empty format writes all its decimals that are not zero.
std::string FormatCurr(const std::string& format, vovida::Currency value,
                       const vovida::TFormatSettings& settings = vovida::FormatSettings());
std::string FormatCurrDecimal(const std::string& format, vovida::Currency value);
// An amount named in a message or a line of a report's text, by FormatCurr in
// the regional format: thousands grouped, two decimals, and the third and
// fourth where it holds them ("1,234.50", "-0.0125"). Windows-1252.
std::string MoneyText(vovida::Currency value);

// The amount a money value held as a double stands for, rounded to four
// decimals (ties to even). Up to some fifty billion that is the double
// rounded; a larger double can't hold four decimals, and stands for the
// shortest decimal that reads back as it, rounded: the amount stored in it
// when it has at most fifteen digits, or two decimals and less than seventy
// trillion. False (and 0) for a value that isn't finite or lies outside the
// currency range.
bool MoneyFromDouble(double value, vovida::Currency& money);
// The double nearest to an amount, as a money field stores it (for one of
// some nine hundred billion and more, Currency::ToDouble can miss it).
double MoneyToDouble(vovida::Currency value);

// Reads a number as the user typed it (Windows-1252 text): in the regional
// format of settings (its decimal separator; its thousands separator, or a
// blank where that is a blank of any kind, only between groups of three
// digits), or in the C format ("." before the decimals, "," between groups of
// three digits): "1000.00" and "2.5" under a locale whose decimal separator is
// a comma are what they show, while "1,5" there is one and a half. Blanks
// around it, a leading sign, and the exponent form without groups ("1.5E3")
// are taken. False for a text that is neither (an empty one among them), for
// a text that the two formats read as two different numbers ("1,000" there:
// one, or a thousand), which is never guessed (RefuseTwoReadings), and for a
// value beyond the double range.
bool ReadTypedNumber(std::string_view text, double& value,
                     const vovida::TFormatSettings& settings = vovida::FormatSettings());
// The same read exactly as a decimal, rounded to four decimals half to even;
// false beyond the currency range.
bool ReadTypedCurrency(std::string_view text, vovida::Currency& value,
                       const vovida::TFormatSettings& settings = vovida::FormatSettings());
// Refuses a typed number that the regional format and the C format read as
// two different numbers (Windows-1252 text), naming its box by label:
// raises EConvertError "'1,000' in Period 8 reads as 1 or as 1 000...", a
// line break, and how to type it so that it has one. Does nothing for a text
// with one reading or none.
void RefuseTwoReadings(std::string_view text, const std::string& label,
                       const vovida::TFormatSettings& settings = vovida::FormatSettings());

// Refuses a text typed into a box that is not one of the box's values, naming
// the box by its label: raises EConvertError "'2o26' is not a valid " + what +
// " for 'Year'" (what: "integer value", "date", "floating point value").
[[noreturn]] void RefuseTypedText(std::string_view text, const char* what, const std::string& label);

// The year meant by a whole number typed into a year box that takes two
// digits: 0 to 49 are 2000 to 2049 and 50 to 99 are 1950 to 1999; a year of
// those typed with its four digits, as the box shows it after it is left,
// is itself. 0 for any other number.
int YearOfTwoDigits(int typed);

// The year a text typed into a year box stands for, the blanks around it
// dropped: one or two digits by the two-digit rule (YearOfTwoDigits: "26" is
// 2026, "50" is 1950), four digits the year as typed. None for a text that is
// no whole number of one, two or four digits ("2x", "2o26", "-5", empty, and
// "202", a year half typed): the box refuses it, naming itself, never reads
// it as some other year.
std::optional<int> ReadTypedYear(std::string_view text);
// The refusal of a whole number typed into a year box that takes two digits
// (or the four of a year from 1950 to 2049, as the box shows it once left)
// and is no year of it (YearOfTwoDigits gives 0), naming the box by its
// label: label + " invalid...", "Enter year as 2 digits, or 4 from 1950 to
// 2049.", "Example: for 2017 enter 17", lineBreak between the lines.
std::string TwoDigitYearRefusal(const std::string& label, char lineBreak = '\n');

// What a text typed into a year box that is no year of the box is refused as
// (RefuseTypedText): "year" for a whole number ("202", "2051"), "integer
// value" for any other text ("2o26").
const char* TypedYearKind(std::string_view text);

}  // namespace ostrel
