// The company record's years entered with two digits: the fiscal year and the
// five period years show the full year, edit as its last two digits, and read
// 50 to 99 as 1950 to 1999 and 0 to 49 as 2000 to 2049.
#pragma once

#include <string>

namespace ostrel {

class TField;

// The year's text: in full for display, its third and fourth characters for
// editing (2017 edits as "17"); empty for Null.
std::string TwoDigitYearText(const TField& Year, bool DisplayText);

// Stores a typed two-digit year, or the four digits the box shows when not
// edited (YearOfTwoDigits): empty clears the field; a text that is no whole
// number raises the conversion error naming Label; any other number raises
// Label + " invalid..." / "Enter year as 2 digits." / "Example: for 2017 enter 17".
void SetTwoDigitYear(TField& Year, const std::string& Text, const std::string& Label);

// The refusal of a year-end month outside 1 to 12 ("Year-end Month must be
// between 1 and 12 (if entered)"), or null when it is empty or within.
const char* YearEndMonthError(const TField& Month);

}  // namespace ostrel
