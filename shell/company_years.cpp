/*
 * Converts the company record's years between stored value and box text, and tests its year-end
 * month. Refusals of typed text are raised; a bad month is only returned as a message.
 */
#include "shell/company_years.h"

#include "platform/field.h"
#include "platform/number_format.h"
#include "storage/lib/database_error.h"

namespace ostrel {

std::string TwoDigitYearText(const TField& Year, bool DisplayText) {
    if (Year.IsNull()) return {};
    std::string text = std::to_string(Year.AsInteger());
    if (DisplayText) return text;
    // 2017 gives "17"; a stored year of one or two digits gives empty text.
    return text.size() > 2 ? text.substr(2, 2) : std::string();
}

const char* YearEndMonthError(const TField& Month) {
    if (Month.IsNull() || (Month.AsInteger() >= 1 && Month.AsInteger() <= 12)) return nullptr;
    return "Year-end Month must be between 1 and 12 (if entered)";
}

void SetTwoDigitYear(TField& Year, const std::string& Text, const std::string& Label) {
    if (Text.empty()) {
        Year.Clear();
        return;
    }
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(Text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // std::stol stops at the first character that is no digit, so "17x" uses 2 of 3 characters and
    // is refused; it skips leading blanks, hence the separate test for one.
    if (used == 0 || used != Text.size() || Text.front() == ' ') RefuseTypedText(Text, "integer value", Label);
    // Two digits, or the four the box shows once left.
    const int year = value < 0 || value > 9999 ? 0 : YearOfTwoDigits(static_cast<int>(value));
    if (year == 0) {
        throw vovida::EDatabaseError(TwoDigitYearRefusal(Label));
    }
    Year.SetAsInteger(year);
}

}  // namespace ostrel
