/*
 * Answers questions about the report range and words it for people and for SQL. Zero means "not
 * entered" throughout, so each bound is tested before it is used. The SQL conditions narrow by
 * year alone; cutting the first and last year down to their periods is left to the period test.
 */
#include "charts/chart_range.h"

namespace ostrel {

namespace {

std::string Num(std::int32_t n) { return std::to_string(n); }

}  // namespace

bool TChartRange::Includes(std::int32_t Year, std::int32_t Period) const {
    // Consecutive periods get consecutive numbers across a year's end: 12/2023 is 24288 and 1/2024
    // is 24289.
    const std::int64_t number = std::int64_t{Year} * 12 + Period;
    if (ReportYear != 0 && number < std::int64_t{ReportYear} * 12 + PeriodFrom()) return false;
    if (ReportYearTo != 0 && number > std::int64_t{ReportYearTo} * 12 + PeriodTo()) return false;
    return true;
}

bool TChartRange::IncludesYear(std::int32_t Year) const {
    return (ReportYear == 0 || Year >= ReportYear) && (ReportYearTo == 0 || Year <= ReportYearTo);
}

std::string RangeFootLine(const TChartRange& Range) {
    const std::int32_t y1 = Range.ReportYear, p1 = Range.ReportPeriod;
    const std::int32_t y2 = Range.ReportYearTo, p2 = Range.ReportPeriodTo;
    if (y1 >= 1 && y2 < 1) return p1 < 1 ? "From: " + Num(y1) : "From: " + Num(p1) + "/" + Num(y1);
    if (y2 >= 1 && y1 < 1) return p2 < 1 ? "To: " + Num(y2) : "To: " + Num(p2) + "/" + Num(y2);
    if (y1 < 1) return {};
    // The order of these tests counts: once the case of two zero periods is gone, equal periods in
    // the same year must be a real period, so the next line cannot print "0/2023".
    if (y1 == y2 && p1 == 0 && p2 == 0) return Num(y1);
    if (y1 == y2 && p1 == p2) return Num(p1) + "/" + Num(y1);
    if (p1 >= 1 && p2 >= 1) return Num(p1) + "/" + Num(y1) + " - " + Num(p2) + "/" + Num(y2);
    if (p1 >= 1) return Num(p1) + "/" + Num(y1) + " - " + Num(y2);
    if (p2 == 0) return Num(y1) + " - " + Num(y2);
    return Num(y1) + " - " + Num(p2) + "/" + Num(y2);
}

std::string YearRangeCondition(const TChartRange& Range, std::string_view Column) {
    // Each text starts with " AND", so it can only follow a condition already on the line.
    const std::string column(Column);
    if (Range.ReportYear >= 1 && Range.ReportYearTo >= 1)
        return " AND (" + column + " BETWEEN " + Num(Range.ReportYear) + " AND " + Num(Range.ReportYearTo) + ")";
    if (Range.ReportYear >= 1) return " AND (" + column + " >= " + Num(Range.ReportYear) + ")";
    if (Range.ReportYearTo >= 1) return " AND (" + column + " <= " + Num(Range.ReportYearTo) + ")";
    return {};
}

std::string SubAccountCondition(int Level, std::int32_t Key) {
    return " AND (SubAccount" + Num(Level) + "ID = " + Num(Key) + ")";
}

std::int64_t WholeUnits(vovida::Currency x) {
    const std::int64_t scale = vovida::Currency::kScale;
    std::int64_t units = x.Value / scale;  // toward zero
    // The remainder carries the sign of x, which gives the direction to round in. For -13.50,
    // units is -13 and the remainder is exactly half; -13 is odd, so the result is -14. Testing
    // for != 0 matters, since -13 % 2 is -1.
    const std::int64_t rest = x.Value % scale;
    const std::int64_t twice = 2 * (rest < 0 ? -rest : rest);
    const std::int64_t away = rest < 0 ? -1 : 1;
    if (twice > scale || (twice == scale && units % 2 != 0)) units += away;
    return units;
}

}  // namespace ostrel
