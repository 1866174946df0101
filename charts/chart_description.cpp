/*
 * Fills in a chart description in three stages. A set-up function lays out the series, the
 * position and filler calls append points to them, and the closing step finishes the axis, the
 * line pens and the opening view. The calls share a running axis range and point count, which the
 * closing step reads. Set-up must come first, because points go into series already present;
 * closing comes last and once, because it enlarges the maximum.
 */
#include "charts/chart_description.h"

#include <algorithm>
#include <cassert>

namespace ostrel {

namespace {

// A template so that the const and non-const lookups share one search. The pointer leads into the
// Series vector, so adding or clearing series invalidates it.
template <class Chart>
auto* FindSeries(Chart& C, TChartSeriesKind Kind, int Slot) {
    auto it = std::find_if(C.Series.begin(), C.Series.end(),
                           [&](const TChartSeries& s) { return s.Kind == Kind && s.Slot == Slot; });
    return it == C.Series.end() ? nullptr : &*it;
}

TChartSeries MakeSeries(TChartSeriesKind Kind, int Slot, std::optional<TChartColour> Colour,
                        std::string Title, bool Active, bool Attached, int FontSize) {
    TChartSeries s;
    s.Kind = Kind;
    s.Slot = Slot;
    s.Colour = Colour;
    s.Title = std::move(Title);
    s.Active = Active;
    s.Attached = Attached;
    s.ValueLabelFontSize = FontSize;
    return s;
}

// Line and bar pairs, one per title and colour, lines attached first; the pie
// made but not attached and not offered.
void SetUpPairs(TChartDescription& Chart, const std::vector<std::pair<const char*, TChartColour>>& Pairs) {
    Chart.Series.clear();
    for (std::size_t k = 0; k < Pairs.size(); ++k)
        Chart.Series.push_back(MakeSeries(TChartSeriesKind::Line, static_cast<int>(k), Pairs[k].second,
                                          Pairs[k].first, true, true, 0));
    for (std::size_t k = 0; k < Pairs.size(); ++k)
        Chart.Series.push_back(MakeSeries(TChartSeriesKind::Bar, static_cast<int>(k), Pairs[k].second,
                                          Pairs[k].first, false, true, 7));
    Chart.Series.push_back(MakeSeries(TChartSeriesKind::Pie, 0, std::nullopt, "", false, false, 0));
    Chart.LineChecked = true;
    Chart.PieEnabled = false;
}

}  // namespace

TChartSeries* TChartDescription::LineSeries(int Slot) { return FindSeries(*this, TChartSeriesKind::Line, Slot); }
TChartSeries* TChartDescription::BarSeries(int Slot) { return FindSeries(*this, TChartSeriesKind::Bar, Slot); }
TChartSeries* TChartDescription::PieSeries() { return FindSeries(*this, TChartSeriesKind::Pie, 0); }
const TChartSeries* TChartDescription::LineSeries(int Slot) const {
    return FindSeries(*this, TChartSeriesKind::Line, Slot);
}
const TChartSeries* TChartDescription::BarSeries(int Slot) const {
    return FindSeries(*this, TChartSeriesKind::Bar, Slot);
}
const TChartSeries* TChartDescription::PieSeries() const { return FindSeries(*this, TChartSeriesKind::Pie, 0); }

void TChartDescription::AddPosition(const std::string& Label, const std::vector<double>& Values) {
    for (std::size_t k = 0; k < Values.size(); ++k) {
        const int slot = static_cast<int>(k);
        TChartSeries* line = LineSeries(slot);
        TChartSeries* bar = BarSeries(slot);
        // Values may not hold more entries than there are slots. With asserts compiled out, a
        // missing series would be a null dereference just below.
        assert(line && bar);
        line->Points.push_back({Values[k], Label});
        bar->Points.push_back({Values[k], Label});
    }
    if (TChartSeries* pie = PieSeries(); pie && pie->Attached && !Values.empty())
        pie->Points.push_back({Values[0], Label});
    ++PointCount;
    for (double v : Values) {
        // Both ends start from the default 0, so zero stays on the axis: values 120 and 100 give 0
        // to 120.
        if (v > Maximum) Maximum = v;
        if (v < Minimum) Minimum = v;
    }
}

void TChartDescription::AddFiller(const std::string& Label) {
    // The zero point keeps these series as long as the position count, so a gap shows as zero and
    // later labels stay in step.
    for (TChartSeries& s : Series)
        if (s.Kind != TChartSeriesKind::Pie || s.Attached) s.Points.push_back({0, Label});
    ++PointCount;
    Filler = true;
}

void TChartDescription::Close() {
    // The order matters, as the minimum is derived from the enlarged maximum: 1000 becomes 1100,
    // and with a filler a zero minimum becomes -5.5. A negative minimum is left as it is.
    Maximum = Maximum * 1.1;
    if (Minimum == 0 && Filler) Minimum = -0.005 * Maximum;
    for (TChartSeries& s : Series)
        if (s.Kind == TChartSeriesKind::Line) s.PenWidth = 2;
    // Fillers count too, so one row beside one filler still opens as lines.
    if (PointCount == 1) OpeningView = TChartView::Bar;
}

void SetUpSingleSeries(TChartDescription& Chart, TChartColour Colour) {
    // Points, count and axis range are not reset, and PieEnabled keeps its default of true, so
    // this expects a fresh description.
    Chart.Series.clear();
    Chart.Series.push_back(MakeSeries(TChartSeriesKind::Line, 0, Colour, "", true, true, 0));
    Chart.Series.push_back(MakeSeries(TChartSeriesKind::Pie, 0, std::nullopt, "", false, true, 8));
    Chart.Series.push_back(MakeSeries(TChartSeriesKind::Bar, 0, Colour, "", false, true, 8));
    Chart.LineChecked = true;
}

void SetUpBudgetSeries(TChartDescription& Chart) {
    SetUpPairs(Chart, {{"Budget", kChartAqua}, {"Actual", kChartGreen}});
}

void SetUpRevenueExpensesSeries(TChartDescription& Chart) {
    SetUpPairs(Chart, {{"Revenue", kChartBlue}, {"Expenses", kChartRed}, {"Income", kChartGreen}});
}

}  // namespace ostrel
