// The pure rules of the chart builds: the range foot line and filter texts,
// point rounding, the period and year position rules over their corner cases,
// and the closing steps of the axis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/chart_description.h"
#include "charts/chart_positions.h"
#include "charts/chart_range.h"

namespace {

using namespace ostrel;
using vovida::Currency;

// Arguments run period before year, from side first. A 0 stands for a part that is not set, so
// Range(0, 2023, 0, 0) has only a from-year. Positions and Includes() take the year first, which
// is easy to mix up here.
TChartRange Range(int P1, int Y1, int P2, int Y2) { return TChartRange{P1, Y1, P2, Y2}; }

// The foot line shows periods as given, while the SQL condition works on years alone: 4/2023 -
// 3/2024 still selects all of 2023 and 2024. The periods therefore have to be cut later, when
// positions are built. The foot line shrinks to a single value only if both ends are the same;
// 2023 to 6/2023 keeps both.
TEST(ChartRange, FootLinesAndYearConditions) {
    struct Case {
        TChartRange Range;
        const char* Foot;
        const char* Condition;
    };
    const std::vector<Case> cases = {
        {Range(0, 0, 0, 0), "", ""},
        {Range(0, 2023, 0, 0), "From: 2023", " AND (A.GLYear >= 2023)"},
        {Range(4, 2023, 0, 0), "From: 4/2023", " AND (A.GLYear >= 2023)"},
        {Range(0, 0, 0, 2024), "To: 2024", " AND (A.GLYear <= 2024)"},
        {Range(0, 0, 6, 2024), "To: 6/2024", " AND (A.GLYear <= 2024)"},
        {Range(0, 2023, 0, 2023), "2023", " AND (A.GLYear BETWEEN 2023 AND 2023)"},
        {Range(5, 2023, 5, 2023), "5/2023", " AND (A.GLYear BETWEEN 2023 AND 2023)"},
        {Range(4, 2023, 3, 2024), "4/2023 - 3/2024", " AND (A.GLYear BETWEEN 2023 AND 2024)"},
        {Range(4, 2023, 0, 2024), "4/2023 - 2024", " AND (A.GLYear BETWEEN 2023 AND 2024)"},
        {Range(0, 2023, 0, 2024), "2023 - 2024", " AND (A.GLYear BETWEEN 2023 AND 2024)"},
        {Range(0, 2023, 6, 2024), "2023 - 6/2024", " AND (A.GLYear BETWEEN 2023 AND 2024)"},
        {Range(0, 2023, 6, 2023), "2023 - 6/2023", " AND (A.GLYear BETWEEN 2023 AND 2023)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RangeFootLine(c.Range), c.Foot) << c.Foot;
        EXPECT_EQ(YearRangeCondition(c.Range, "A.GLYear"), c.Condition) << c.Foot;
    }
    // The column text is passed in by the caller, so the same condition works with or without a
    // table alias.
    EXPECT_EQ(YearRangeCondition(Range(0, 2023, 0, 2024), "GLYear"), " AND (GLYear BETWEEN 2023 AND 2024)");
    // Like the year conditions, this one brings its own leading " AND ", so it can only follow a
    // condition already in the statement.
    EXPECT_EQ(SubAccountCondition(3, 17), " AND (SubAccount3ID = 17)");
    // With a year but no period, the from side counts from period 1 and the to side up to period
    // 12, which makes whole years.
    EXPECT_EQ(Range(0, 2023, 0, 2024).PeriodFrom(), 1);
    EXPECT_EQ(Range(0, 2023, 0, 2024).PeriodTo(), 12);
}

// Raw values hold 10000 per unit. 125000 is 12.5 and goes to the even 12, 135000 is 13.5 and goes
// to 14. One raw step off the half decides normally: 125001 gives 13. Negative amounts mirror
// this, so -2345000 and -2335000 (-234.5 and -233.5) both give -234.
TEST(ChartRange, PointValuesRoundHalvesToEven) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {125000, 12},    {135000, 14},    {-125000, -12},  {-135000, -14},  {-2345000, -234},
        {-2335000, -234}, {25000, 2},     {-25000, -2},    {124999, 12},    {125001, 13},
        {-125001, -13},  {-124999, -12},  {4000, 0},       {-5000, 0},      {5000, 0},
        {15000, 2},      {-15000, -2},    {0, 0},
    };
    for (const auto& [raw, units] : cases) EXPECT_EQ(WholeUnits(Currency::FromRaw(raw)), units) << raw;
}

// Labels of the positions, fillers marked with "*".
std::vector<std::string> PeriodLabels(const TChartRange& R, std::vector<std::int32_t> Years) {
    std::vector<std::string> labels;
    // The star makes a filler differ from a drawn position with the same label, so a mix-up of the
    // two fails the comparison.
    for (const TPeriodPosition& p : PeriodPositions(R, Years)) labels.push_back(p.Label() + (p.Filler() ? "*" : ""));
    return labels;
}
std::vector<std::string> YearLabels(const TChartRange& R, std::vector<std::int32_t> Years) {
    std::vector<std::string> labels;
    for (const TYearPosition& p : YearPositions(R, Years))
        labels.push_back(std::to_string(p.Year) + (p.Filler() ? "*" : ""));
    return labels;
}
// The labels P/Y for the periods from P1/Y1 to P2/Y2, with Mark after each.
std::vector<std::string> Periods(int P1, int Y1, int P2, int Y2, const char* Mark = "") {
    std::vector<std::string> labels;
    // Counts periods on one running number, year * 12 + period - 1, so year ends need no special
    // case. From 11/2023 to 2/2024 n runs from 24286 to 24289 and gives 11/2023, 12/2023, 1/2024,
    // 2/2024.
    for (int n = Y1 * 12 + P1 - 1; n <= Y2 * 12 + P2 - 1; ++n)
        labels.push_back(std::to_string(n % 12 + 1) + "/" + std::to_string(n / 12) + Mark);
    return labels;
}
// Keeps the order of the parts; the expected lists are compared element by element, so parts must
// be given in time order.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts) {
    std::vector<std::string> all;
    for (const auto& part : Parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A case of a position rule: the range, the rows' years and the labels.
struct PositionCase {
    const char* Name;
    TChartRange Range;
    // The years that have rows, ascending and without repeats in the cases below. A position
    // refers to its row by the index in this list.
    std::vector<std::int32_t> Years;
    std::vector<std::string> Labels;
};

// A year with rows gives its periods as drawn positions, cut to the range; a missing year between
// gives fillers. Leading fill needs a from-year and trailing fill a to-year. Without rows, both
// years must be set, since one end alone gives nothing to count to.
TEST(ChartPositions, PeriodPointsFillGapsAndEnds) {
    const std::vector<PositionCase> cases = {
        {"no rows, no range", Range(0, 0, 0, 0), {}, {}},
        {"no rows, both years", Range(11, 2023, 2, 2024), {}, Periods(11, 2023, 2, 2024, "*")},
        {"no rows, only a from-year", Range(4, 2023, 0, 0), {}, {}},
        {"no rows, only a to-year", Range(0, 0, 6, 2024), {}, {}},
        {"a gap year, no range", Range(0, 0, 0, 0), {2022, 2024},
         Join({Periods(1, 2022, 12, 2022), Periods(1, 2023, 12, 2023, "*"), Periods(1, 2024, 12, 2024)})},
        {"leading fill from PeriodFrom", Range(4, 2023, 3, 2024), {2024},
         Join({Periods(4, 2023, 12, 2023, "*"), Periods(1, 2024, 3, 2024)})},
        {"a missing middle year starts at period 1", Range(4, 2023, 3, 2025), {2023, 2025},
         Join({Periods(4, 2023, 12, 2023), Periods(1, 2024, 12, 2024, "*"), Periods(1, 2025, 3, 2025)})},
        {"only a from-year: no trailing fill", Range(7, 2023, 0, 0), {2023, 2024},
         Periods(7, 2023, 12, 2024)},
        {"only a to-year: no leading fill, trailing fill", Range(0, 0, 6, 2024), {2022, 2023},
         Join({Periods(1, 2022, 12, 2023), Periods(1, 2024, 6, 2024, "*")})},
        {"one period", Range(5, 2024, 5, 2024), {2024}, {"5/2024"}},
        {"one period without rows", Range(5, 2024, 5, 2024), {}, {"5/2024*"}},
        {"to-year is the missing year", Range(0, 2022, 2, 2023), {2022},
         Join({Periods(1, 2022, 12, 2022), Periods(1, 2023, 2, 2023, "*")})},
        // Rows the statement would keep out: nothing is filled past the to-year.
        {"no filler past the to-year", Range(0, 2022, 3, 2022), {2022, 2025}, Periods(1, 2022, 3, 2022)},
    };
    for (const PositionCase& c : cases) EXPECT_EQ(PeriodLabels(c.Range, c.Years), c.Labels) << c.Name;

    // A drawn position names its row.
    const std::vector<TPeriodPosition> positions = PeriodPositions(Range(12, 2022, 1, 2024), std::vector{2022, 2024});
    // One period of 2022, twelve fillers for 2023 and one period of 2024. ASSERT stops the test
    // here on a wrong size, because front(), back() and [1] below need the elements to exist.
    ASSERT_EQ(positions.size(), 14u);
    // The third member is the index into the years passed in: 0 for 2022, 1 for 2024, and -1 for a
    // filler.
    EXPECT_EQ(positions.front(), (TPeriodPosition{2022, 12, 0}));
    EXPECT_EQ(positions.back(), (TPeriodPosition{2024, 1, 1}));
    EXPECT_EQ(positions[1], (TPeriodPosition{2023, 1, -1}));
}

// Here only the years of the range count. With 2022 to 2023 and rows in 2021, 2022 and 2025, the
// outer two are dropped and 2023, which has no row, becomes a filler.
TEST(ChartPositions, YearPositionsFillGapsAndEnds) {
    const std::vector<PositionCase> cases = {
        {"no rows, no range", Range(0, 0, 0, 0), {}, {}},
        {"no rows, both years", Range(0, 2022, 0, 2024), {}, {"2022*", "2023*", "2024*"}},
        {"no rows, one year", Range(0, 2024, 0, 2024), {}, {"2024*"}},
        {"no rows, only a from-year", Range(0, 2022, 0, 0), {}, {}},
        {"no rows, only a to-year", Range(0, 0, 0, 2024), {}, {}},
        {"gaps, no range", Range(0, 0, 0, 0), {2021, 2024}, {"2021", "2022*", "2023*", "2024"}},
        {"leading fill from the from-year", Range(0, 2020, 0, 0), {2022, 2023}, {"2020*", "2021*", "2022", "2023"}},
        {"trailing fill to the to-year", Range(0, 0, 0, 2025), {2022, 2023}, {"2022", "2023", "2024*", "2025*"}},
        {"only a to-year with a gap", Range(0, 0, 0, 2024), {2020, 2022},
         {"2020", "2021*", "2022", "2023*", "2024*"}},
        {"partial years are positions", Range(7, 2022, 6, 2023), {2022, 2023}, {"2022", "2023"}},
        {"rows outside the years add nothing", Range(0, 2022, 0, 2023), {2021, 2022, 2025}, {"2022", "2023*"}},
    };
    for (const PositionCase& c : cases) EXPECT_EQ(YearLabels(c.Range, c.Years), c.Labels) << c.Name;
}

TEST(ChartPositions, RangeIncludesPeriodsOfPartialYears) {
    const TChartRange r = Range(7, 2022, 6, 2023);
    EXPECT_FALSE(r.Includes(2022, 6));
    EXPECT_TRUE(r.Includes(2022, 7));
    EXPECT_TRUE(r.Includes(2023, 6));
    EXPECT_FALSE(r.Includes(2023, 7));
    EXPECT_TRUE(Range(0, 0, 0, 0).Includes(1999, 1));
    // The to-period limits only the to-year itself: period 12 of 2020 is inside a range ending
    // 6/2024, although 12 is greater than 6.
    EXPECT_TRUE(Range(0, 0, 6, 2024).Includes(2020, 12));
}

// The axis: positions widen it, fillers never do; the closing steps.
TEST(ChartDescription, AxisAndClosingSteps) {
    struct Case {
        const char* Name;
        std::vector<double> Values;  // NaN-free; a value of 1e9 stands for a filler
        double Minimum, Maximum;
        TChartView View;
    };
    const double filler = 1e9;
    const std::vector<Case> cases = {
        {"filler with a zero minimum", {10, filler, 20}, -0.005 * 22, 22, TChartView::Line},
        {"a loss keeps its minimum", {-5, filler, 20}, -5, 22, TChartView::Line},
        {"no filler keeps 0", {10, 20}, 0, 22, TChartView::Line},
        {"all losses", {-5, -7}, -7, 0, TChartView::Line},
        {"only fillers", {filler, filler}, 0, 0, TChartView::Line},
        {"one position opens in Bar", {4}, 0, 4.4, TChartView::Bar},
        {"one filler opens in Bar", {filler}, 0, 0, TChartView::Bar},
        {"nothing", {}, 0, 0, TChartView::Line},
    };
    for (const Case& c : cases) {
        TChartDescription chart;
        SetUpSingleSeries(chart, kChartGreen);
        for (double v : c.Values) {
            // Exact comparison of doubles works because the marker is copied unchanged into the
            // case; no real value in the table may equal it.
            if (v == filler) {
                chart.AddFiller("x");
            } else {
                chart.AddPosition("x", {v});
            }
        }
        // Must follow the last position, since the limits and the opening view depend on all
        // points.
        chart.Close();
        // The expected limits come from floating-point products, so a difference in the last bits
        // is allowed.
        EXPECT_DOUBLE_EQ(chart.Minimum, c.Minimum) << c.Name;
        EXPECT_DOUBLE_EQ(chart.Maximum, c.Maximum) << c.Name;
        EXPECT_EQ(chart.OpeningView, c.View) << c.Name;
        // Fillers count as points, and the pie receives an entry for them too, which keeps its
        // points in step with the positions.
        EXPECT_EQ(chart.PointCount, static_cast<int>(c.Values.size())) << c.Name;
        EXPECT_EQ(chart.PieSeries()->Points.size(), c.Values.size()) << c.Name;
        EXPECT_EQ(chart.LineSeries(0)->PenWidth, 2) << c.Name;
    }
    // A budget chart: the pie is not attached and gets nothing.
    TChartDescription chart;
    SetUpBudgetSeries(chart);
    // One value per series, in series order: -3 lands in BarSeries(1), checked below. The filler
    // then adds a 0 point under its own label there.
    chart.AddPosition("1/2024", {5, -3});
    chart.AddFiller("2/2024");
    EXPECT_TRUE(chart.PieSeries()->Points.empty());
    EXPECT_EQ(chart.BarSeries(1)->Points, (std::vector<TChartPoint>{{-3, "1/2024"}, {0, "2/2024"}}));
    // Both series share one axis, so the limits span 5 and -3. Close() has not been called here,
    // and the maximum is the plain 5 without the added tenth.
    EXPECT_EQ(chart.Minimum, -3);
    EXPECT_EQ(chart.Maximum, 5);
}

}  // namespace
