// The checks of the GL Charts wizard that need no window: how its period and
// year edits are read, and the checks of the report range made before a chart
// is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "charts/chart_range.h"

namespace ostrel {

// A period edit's text: empty gives 0; 1 to 12 give themselves; any other
// whole number (0 among them) gives nothing, the period message's case. A text
// that is no whole number is refused, naming the edit by Label: it stays as
// typed, never read as 0.
std::optional<std::int32_t> ReadPeriodText(const std::string& Text, const std::string& Label);

// A year edit's text, typed as two digits: empty gives 0; 50 to 99 give 1950
// to 1999 and 0 to 49 give 2000 to 2049, as the four digits of such a year
// (shown once the edit is left) do; any other whole number gives nothing, the
// two-digit message's case. A text that is no whole number is refused as in
// ReadPeriodText.
std::optional<std::int32_t> ReadYearText(const std::string& Text, const std::string& Label);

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
