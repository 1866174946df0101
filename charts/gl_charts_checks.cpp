#include "charts/gl_charts_checks.h"

#include "storage/lib/number_text.h"

namespace ostrel {

namespace {

// The edit's value; a text that is no whole number becomes "0" first.
std::int32_t EditValue(std::string& Text) {
    std::int32_t value = 0;
    if (!vovida::TryStrToInt(Text, value)) {
        Text = "0";
        value = 0;
    }
    return value;
}

}  // namespace

std::optional<std::int32_t> ReadPeriodText(std::string& Text) {
    if (Text.empty()) return 0;
    const std::int32_t value = EditValue(Text);
    if (value >= 1 && value <= 12) return value;
    return std::nullopt;
}

std::optional<std::int32_t> ReadYearText(std::string& Text) {
    if (Text.empty()) return 0;
    const std::int32_t value = EditValue(Text);
    if (value >= 0 && value <= 99) return value >= 50 ? 1900 + value : 2000 + value;
    return std::nullopt;
}

TRangeCheck CheckReportRange(TChartRange& Range) {
    TRangeCheck check;
    if (Range.ReportPeriod >= 1 && Range.ReportYear == 0) {
        check.Fault = TRangeFault::YearMissing;
        return check;
    }
    if (Range.ReportPeriodTo >= 1 && Range.ReportYearTo == 0) {
        Range.ReportYearTo = Range.ReportYear;
        check.YearToCopied = true;
    }
    if (Range.ReportPeriodTo >= 1 && Range.ReportYearTo == 0) {
        check.Fault = TRangeFault::YearToMissing;
        return check;
    }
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
