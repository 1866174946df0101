// How the yearly result rows of a chart become positions on its horizontal axis:
// one per fiscal period (the by-period charts) or one per fiscal year (the
// by-year charts), with filler positions for the periods and years without rows
// between rows and out to the entered ends of the range. Pure functions: the
// builds turn each position into points.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "charts/chart_range.h"

namespace ostrel {

// A position of a by-period chart: period Period of fiscal year Year, drawn
// from row Row of the result, or a filler (Row -1) drawn as zero.
struct TPeriodPosition {
    std::int32_t Year = 0;
    std::int32_t Period = 0;
    int Row = -1;  // index into the rows; -1 for a filler

    bool Filler() const { return Row < 0; }
    std::string Label() const;  // "3/2024"
    friend bool operator==(const TPeriodPosition&, const TPeriodPosition&) = default;
};

// The positions of the rows whose fiscal years are RowYears (ascending), in
// order. Before a row, the periods of the years missing since the last row (or
// since ReportYear at PeriodFrom when entered) are fillers, up to PeriodTo in
// ReportYearTo and none past it; a row's periods inside the range are drawn;
// after the last row the fillers run on to PeriodTo of ReportYearTo when that
// year is entered and a year is known (a row was read or ReportYear entered).
std::vector<TPeriodPosition> PeriodPositions(const TChartRange& Range,
                                             std::span<const std::int32_t> RowYears);

// A position of a by-year chart: fiscal year Year, drawn from row Row, or a
// filler (Row -1) drawn as zero.
struct TYearPosition {
    std::int32_t Year = 0;
    int Row = -1;  // index into the rows; -1 for a filler

    bool Filler() const { return Row < 0; }
    friend bool operator==(const TYearPosition&, const TYearPosition&) = default;
};

// The positions of the rows whose fiscal years are RowYears (ascending), in
// order: before a row, fillers for the years missing since the last row (or
// from ReportYear when entered), none past ReportYearTo; a row inside the
// entered years; after the last row, fillers up to ReportYearTo when that year
// is entered and a year is known. A row's value sums its periods that
// TChartRange::Includes, so only the first and last year can be partial.
std::vector<TYearPosition> YearPositions(const TChartRange& Range,
                                         std::span<const std::int32_t> RowYears);

}  // namespace ostrel
