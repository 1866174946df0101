// Numbers shown through format strings of sections and placeholders, as the
// windows' display formats use them ("#,###,##0.00#;(#,###,##0.00#)").
#pragma once

#include <string>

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

}  // namespace ostrel
