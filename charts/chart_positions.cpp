/*
 * Turns the ascending fiscal years of a result into axis positions in a single pass. Both
 * functions remember the next year still due, put fillers in front of a row that skips ahead,
 * place the row itself, and then run fillers out to the entered end. Without an entered start
 * there is nothing to fill before the first row, and without an entered end nothing after the
 * last.
 */
#include "charts/chart_positions.h"

#include <cassert>

namespace ostrel {

std::string TPeriodPosition::Label() const { return std::to_string(Period) + "/" + std::to_string(Year); }

// For 11/2022 to 2/2024 with one row for 2023, the result is fillers 11/2022 and 12/2022, twelve
// positions from row 0, then fillers 1/2024 and 2/2024.
std::vector<TPeriodPosition> PeriodPositions(const TChartRange& Range,
                                             std::span<const std::int32_t> RowYears) {
    std::vector<TPeriodPosition> positions;
    const std::int32_t yearTo = Range.ReportYearTo;
    // The expected year (0 while none is known) and the next period to fill.
    std::int32_t expected = Range.ReportYear >= 1 ? Range.ReportYear : 0;
    std::int32_t next = Range.ReportYear >= 1 ? Range.PeriodFrom() : 1;
    for (std::size_t row = 0; row < RowYears.size(); ++row) {
        const std::int32_t year = RowYears[row];
        // Years must strictly ascend, so several rows of one year have to be merged before the
        // call.
        assert(row == 0 || RowYears[row - 1] < year);
        if (expected >= 1) {
            for (; year > expected; ++expected, next = 1) {
                if (yearTo >= 1 && yearTo < expected) continue;  // no filler past the end
                const std::int32_t last = expected == yearTo ? Range.PeriodTo() : 12;
                for (std::int32_t period = next; period <= last; ++period)
                    positions.push_back({expected, period, -1});
            }
        }
        for (std::int32_t period = 1; period <= 12; ++period)
            if (Range.Includes(year, period)) positions.push_back({year, period, static_cast<int>(row)});
        expected = year + 1;
        next = 1;
    }
    if (yearTo >= 1 && expected >= 1) {
        // Rows leave next at 1, so the entered from-period is put back when the walk stands at
        // ReportYear.
        next = expected == Range.ReportYear ? Range.PeriodFrom() : 1;
        // Year x 12 + period puts both ends on one running month scale; 64 bits keep the product
        // from overflowing.
        while (std::int64_t{yearTo} * 12 + Range.PeriodTo() >= std::int64_t{expected} * 12 + next) {
            positions.push_back({expected, next, -1});
            if (++next > 12) {
                ++expected;
                next = 1;
            }
        }
    }
    return positions;
}

std::vector<TYearPosition> YearPositions(const TChartRange& Range, std::span<const std::int32_t> RowYears) {
    std::vector<TYearPosition> positions;
    const std::int32_t yearTo = Range.ReportYearTo;
    // The next fiscal year that still needs a position; 0 while none is known.
    std::int32_t counter = Range.ReportYear >= 1 ? Range.ReportYear : 0;
    for (std::size_t row = 0; row < RowYears.size(); ++row) {
        const std::int32_t year = RowYears[row];
        assert(row == 0 || RowYears[row - 1] < year);
        if (counter != 0)
            for (; year > counter && !(yearTo >= 1 && yearTo < counter); ++counter)
                positions.push_back({counter, -1});
        // A row outside the entered years gets no position, yet the counter still moves past it.
        if (Range.IncludesYear(year)) positions.push_back({year, static_cast<int>(row)});
        counter = year + 1;
    }
    if (yearTo >= 1 && counter != 0)
        for (; counter <= yearTo; ++counter) positions.push_back({counter, -1});
    return positions;
}

}  // namespace ostrel
