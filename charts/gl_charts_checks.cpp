/*
 * Reads the typed periods and years and checks that together they form a usable range. The readers
 * give 0 for an empty text and no value for a number they reject, so a typed 0 is not mistaken for
 * "not entered". The range check then works on those values and may fill in the end year itself.
 */
#include "charts/gl_charts_checks.h"

#include "platform/number_format.h"
#include "storage/lib/number_text.h"

namespace ostrel {

namespace {

// The edit's whole number; a text that is none is refused, naming the edit.
std::int32_t EditValue(const std::string& Text, const std::string& Label) {
    std::int32_t value = 0;
    if (!vovida::TryStrToInt(Text, value)) RefuseTypedText(Text, "integer value", Label);
    return value;
}

}  // namespace

std::optional<std::int32_t> ReadPeriodText(const std::string& Text, const std::string& Label) {
    if (Text.empty()) return 0;
    const std::int32_t value = EditValue(Text, Label);
    if (value >= 1 && value <= 12) return value;
    return std::nullopt;
}

std::optional<std::int32_t> ReadYearText(const std::string& Text, const std::string& Label) {
    if (Text.empty()) return 0;
    const int year = YearOfTwoDigits(EditValue(Text, Label));
    if (year != 0) return year;
    return std::nullopt;
}

TRangeCheck CheckReportRange(TChartRange& Range) {
    TRangeCheck check;
    if (Range.ReportPeriod >= 1 && Range.ReportYear == 0) {
        check.Fault = TRangeFault::YearMissing;
        return check;
    }
    if (Range.ReportPeriodTo >= 1 && Range.ReportYearTo == 0) {
        // This changes the caller's range. With no from-year there is only 0 to copy, so the same
        // test is repeated below to report the missing year.
        Range.ReportYearTo = Range.ReportYear;
        check.YearToCopied = true;
    }
    if (Range.ReportPeriodTo >= 1 && Range.ReportYearTo == 0) {
        check.Fault = TRangeFault::YearToMissing;
        return check;
    }
    // Year x 100 + period orders the two ends, with absent periods taken as 1 and 12: 9/2023 to
    // 6/2023 compares 202306 with 202309 and is refused, while 9/2023 to plain 2023 gives 202312
    // and passes.
    if (Range.ReportYearTo >= 1 &&
        Range.ReportYearTo * 100 + Range.PeriodTo() < Range.ReportYear * 100 + Range.PeriodFrom()) {
        check.Fault = TRangeFault::ToBeforeFrom;
    }
    return check;
}

const char* RangeFaultMessage(TRangeFault Fault) {
    switch (Fault) {
        case TRangeFault::YearMissing: return "Year must be entered if Period entered";
        case TRangeFault::YearToMissing: return "Year To must be entered if Period To entered";
        case TRangeFault::ToBeforeFrom: return "Period To must not be before Period From";
        case TRangeFault::None: break;
    }
    return "";
}

}  // namespace ostrel
