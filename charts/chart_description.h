// What a chart build hands to the chart window: caption, title and foot lines,
// the series with their points, the left axis range, the state of the view
// menu and the view the window opens in. Nothing in it needs a window; the
// chart window draws it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

enum class TChartSeriesKind { Line, Bar, Pie };
enum class TChartView { Line, Bar };

struct TChartColour {
    std::uint8_t Red = 0, Green = 0, Blue = 0;
    friend bool operator==(const TChartColour&, const TChartColour&) = default;
};
inline constexpr TChartColour kChartGreen{0, 128, 0};
inline constexpr TChartColour kChartAqua{0, 255, 255};
inline constexpr TChartColour kChartBlue{0, 0, 255};
inline constexpr TChartColour kChartRed{255, 0, 0};

// A point: its value and label, drawn in the series' colour (a pie slice in
// its own).
struct TChartPoint {
    double Value = 0;
    std::string Label;
    friend bool operator==(const TChartPoint&, const TChartPoint&) = default;
};

// One series of the chart window: a slot of `LineSeries` or `BarSeries`, or
// the `PieSeries`.
struct TChartSeries {
    TChartSeriesKind Kind = TChartSeriesKind::Line;
    int Slot = 0;                          // index in LineSeries or BarSeries; 0 for the pie
    std::string Title;                     // legend title; empty when none is set
    std::optional<TChartColour> Colour;    // none: the chart's automatic colours
    bool Active = false;                   // shown when the window opens
    bool Attached = false;                 // on Chart1 (a budget chart's pie is not)
    int ValueLabelFontSize = 0;            // 0: as designed
    int PenWidth = 0;                      // lines: 0 as designed
    std::vector<TChartPoint> Points;
};

struct TChartDescription {
    std::string Caption = "GL Chart";
    std::vector<std::string> Title;        // the chart's title, then an empty line
    std::vector<std::string> Foot;
    // Chart1's LeftAxis, automatic scaling off.
    double Minimum = 0;
    double Maximum = 0;
    bool BottomAxisLabels = true;
    bool AllowZoom = false;
    // The attached series in the order they are attached, then the series made
    // but not attached.
    std::vector<TChartSeries> Series;
    // The window's view menu.
    bool LineChecked = false;              // mnuLine
    bool BarChecked = false;               // mnuBar
    bool LineEnabled = true;
    bool PieEnabled = true;
    bool LabelsEnabled = false;            // mnuLabels
    // The view the window opens in; Bar when the build clicks mnuBar after showing
    // a one-position chart, and for Top Expenses.
    TChartView OpeningView = TChartView::Line;
    int PointCount = 0;                    // positions added (Top Expenses counts none)
    bool Filler = false;                   // a filler position was added

    // The series in a slot; null when the build made none there.
    TChartSeries* LineSeries(int Slot);
    TChartSeries* BarSeries(int Slot);
    TChartSeries* PieSeries();
    const TChartSeries* LineSeries(int Slot) const;
    const TChartSeries* BarSeries(int Slot) const;
    const TChartSeries* PieSeries() const;

    // Adds a position labelled Label: Values[k] to line series k and bar series
    // k, and Values[0] also to an attached pie; counts one point; then widens the
    // axis to each value in turn (a value above Maximum becomes it, then one
    // below Minimum becomes it).
    void AddPosition(const std::string& Label, const std::vector<double>& Values);
    // Adds a filler position: 0 to every line and bar series and an attached
    // pie; counts one point and sets Filler; the axis stays.
    void AddFiller(const std::string& Label);
    // The closing steps of every chart but Top Expenses: Maximum x 1.1; when
    // Minimum is then 0 and a filler was added, Minimum := -0.005 x Maximum; pen
    // width 2 on every line series; a chart of one position opens in Bar.
    void Close();
};

// The series sets of the charts, with the menu state each sets up. A single
// series of Colour: line (active), pie, bar, all attached, Pie offered.
void SetUpSingleSeries(TChartDescription& Chart, TChartColour Colour);
// The "Budget" (aqua) and "Actual" (green) line and bar pairs; the pie made but
// not attached, Pie not offered.
void SetUpBudgetSeries(TChartDescription& Chart);
// "Revenue" (blue), "Expenses" (red) and "Income" (green) as lines and bars;
// the pie made but not attached, Pie not offered.
void SetUpRevenueExpensesSeries(TChartDescription& Chart);

}  // namespace ostrel
