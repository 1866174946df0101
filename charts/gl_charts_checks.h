// The checks of the GL Charts wizard that need no window: how its period and
// year edits are read, and the checks of the report range made before a chart
// is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "charts/chart_range.h"

namespace ostrel {

// A period edit's text: empty gives 0; a text that is no whole number is first
// replaced by "0"; 1 to 12 give themselves; anything else (0 among them) gives
// nothing, the period message's case.
std::optional<std::int32_t> ReadPeriodText(std::string& Text);

// A year edit's text, typed as two digits: empty gives 0; a text that is no
// whole number is first replaced by "0"; 50 to 99 give 1950 to 1999 and 0 to
// 49 give 2000 to 2049; a negative number or one of three or more digits gives
// nothing, the two-digit message's case.
std::optional<std::int32_t> ReadYearText(std::string& Text);

enum class TRangeFault {
    None,
    YearMissing,    // a period without its year: focus editGLYear
    YearToMissing,  // a to-period without any year: focus editGLYearTo
    ToBeforeFrom,   // the end before the start: focus editGLPeriodTo
};

// The range checks, in order, on the validated report variables: a period
// needs its year; a to-period without a to-year takes the from-year (then
// YearToCopied is set); the end, when its year is entered, must not be before
// the start (Year x 100 + period, PeriodFrom and PeriodTo standing in for
// periods not entered).
struct TRangeCheck {
    TRangeFault Fault = TRangeFault::None;
    bool YearToCopied = false;
};
TRangeCheck CheckReportRange(TChartRange& Range);

// The message of a fault; empty for None.
const char* RangeFaultMessage(TRangeFault Fault);

}  // namespace ostrel
