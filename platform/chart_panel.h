// The chart component of the windows (TChart), drawn with Qt Charts: a white
// panel with title lines above the plot, foot lines below it and a legend at
// its right; line, bar and pie series made at run time and attached to it.
//
// What Qt Charts lacks is made up here:
//  - several title and foot lines (drawn by the panel around the plot);
//  - bars side by side at one label: every active bar series is one set of a
//    single Qt bar series (separate Qt bar series would overlap);
//  - value labels visible and sized per bar set;
//  - one category axis along the bottom for lines and bars alike, so a line
//    point stands over the middle of its bars;
//  - a value axis whose manual range survives zooming, panning and the reset;
//  - the pie in a plot of its own, without axes, shown while a pie is active;
//  - panning with the right mouse button, on or off; zoom by percent about the
//    plot's centre, and undo of every zoom and pan;
//  - printing into a rectangle at a print resolution (PrintCanvasScale).
// The Qt objects are rebuilt from the series whenever the chart needs them
// after a change; the series hold the values.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QChart;
class QPainter;

namespace ostrel {

class TChart;

enum class TSeriesKind { Line, Bar, Pie };

// A series of a chart: its points (value and label), colour, legend title,
// whether it is drawn (active) and its value labels ("marks"). Owned by the
// window that made it (its QObject parent); it leaves its chart when freed.
class TCustomChartSeries : public QObject {
    Q_OBJECT
public:
    // name: the component name ("Series1"); owner: the window.
    TCustomChartSeries(TSeriesKind kind, const QString& name, QObject* owner);
    ~TCustomChartSeries() override;
    TCustomChartSeries(const TCustomChartSeries&) = delete;
    TCustomChartSeries& operator=(const TCustomChartSeries&) = delete;

    TSeriesKind Kind() const { return kind_; }
    // The chart it is attached to, or null.
    TChart* ParentChart() const { return chart_; }

    bool Active() const { return active_; }
    void SetActive(bool active);
    // Invalid: the chart's automatic colour (a pie gives each slice its own).
    QColor SeriesColor() const { return colour_; }
    void SetSeriesColor(const QColor& colour);
    QString Title() const { return title_; }
    void SetTitle(const QString& title);
    // Value labels: lines hide them at first, bars and pies show them; 8 points.
    bool MarksVisible() const { return marksVisible_; }
    void SetMarksVisible(bool visible);
    int MarksFontSize() const { return marksFontSize_; }
    void SetMarksFontSize(int points);
    // Lines: the pen's width in pixels (1 at first).
    int PenWidth() const { return penWidth_; }
    void SetPenWidth(int width);

    void Clear();
    void Add(double value, const QString& label);
    int Count() const { return static_cast<int>(values_.size()); }
    double Value(int index) const { return values_.at(static_cast<std::size_t>(index)); }
    const QString& Label(int index) const { return labels_.at(static_cast<std::size_t>(index)); }

private:
    friend class TChart;
    void Changed();

    TSeriesKind kind_;
    QPointer<TChart> chart_;      // attached to, or null
    bool active_ = true;
    QColor colour_;               // invalid: automatic
    QString title_;               // legend title
    bool marksVisible_;           // value labels shown
    int marksFontSize_ = 8;       // points
    int penWidth_ = 1;            // lines
    std::vector<double> values_;
    std::vector<QString> labels_;
};

// The factor by which a chart printed at print resolution `resolution` is
// drawn larger than it stands on the screen before it is scaled onto the page:
// (100 - resolution) / 200, so -100 keeps the screen's proportions, 0 draws
// it at half its size on the screen (its texts and lines twice as large on
// paper) and the factor falls steadily as the resolution rises. Never below
// 0.05.
double PrintCanvasScale(int resolution);

// How the labels of the bottom axis stand when the chart is laid out for a
// page: the pixel size of their font, whether they are turned to read upwards
// (each then hangs below its position), every how many-th label is drawn
// (1: all of them, 2: every second, ...) and the height they take below the
// axis. Every label drawn is whole.
struct TAxisLabelLayout {
    int PixelSize = 0;   // of the labels' font
    bool Turned = false; // drawn reading upwards
    int Step = 1;        // every Step-th label, from the first
    double Height = 0;   // below the axis
};

// The layout of labels on positions SlotWidth apart: side by side at the
// font's size when the widest fits its slot; else side by side at a smaller
// size down to three quarters of it; else turned, from the font's size down
// to that size; else turned and smaller still, down to SmallestPixels when
// that is smaller (on a page: the smallest size that prints readably); else
// turned at the smallest size and thinned to every second (third, ...) label,
// so the labels drawn fit their slots.
TAxisLabelLayout LayOutAxisLabels(const QStringList& labels, const QFont& font, double SlotWidth,
                                  int SmallestPixels = 0);

// A bar's value label: its text, the x of the bar's middle and the y of its
// end (away from its base), whether the bar rises from its base, the series
// of the bar (0, 1, ...: the labels of a position, one per series, lie side by
// side in series order), the bar's value, the y of its base, its width and
// its colour.
struct TValueLabel {
    QString Text;
    double Centre = 0;
    double End = 0;
    bool Rises = true;
    int Series = 0;
    double Value = 0;
    double Base = 0;
    double Width = 0;
    QColor Fill = Qt::white;
};

// Value labels laid out for a page. Each label takes the first of these
// places that lies within area and is clear of every label placed before it
// and of every other bar: beyond its bar's end side by side, beyond it turned
// to read upwards, inside the bar from its end turned, inside it side by side,
// moved inside the plot where its bar runs past the plot's edge; where none
// is, the first of them clear of every other label, over the edge of a
// neighbouring bar.
// The labels are placed largest value first, so a label is left out only
// where larger ones (or the area's edges) take every place it has; the font
// is the largest size, from the labels' own down to SmallestPixels (or three
// quarters of their size), at which all are placed clear of other bars, else
// the size at which the most are placed (the most clear of other bars among
// them). NotShown counts the labels left out.
struct TValueLabelPlaces {
    QFont Font;
    struct TBox {
        QString Text;
        QRectF Box;
        bool Turned = false;  // reads upwards from the box's foot
        bool Inside = false;  // within its bar
        QColor Pen = Qt::black;  // black, or white within a dark bar
        bool OverBar = false;    // crosses the edge of a neighbouring bar
        bool Moved = false;      // moved on past figures or bars in its way
    };
    std::vector<TBox> Boxes;
    int NotShown = 0;
};
TValueLabelPlaces PlaceValueLabels(const std::vector<TValueLabel>& labels, const QFont& font, double SlotWidth,
                                   const QRectF& area, int SmallestPixels = 0);
// How far the labels would reach above area's top (0 when none does) were
// there room above it: the room to give them above the plot.
double ValueLabelRoomNeeded(const std::vector<TValueLabel>& labels, const QFont& font, double SlotWidth,
                            const QRectF& area, int SmallestPixels = 0);
// "1 value not shown", "3 values not shown".
QString ValuesNotShownText(int count);

// A pie slice's name: its text, its value and the angle of its middle in
// degrees (0 at twelve o'clock, clockwise).
struct TPieLabel {
    QString Text;
    double Value = 0;
    double Angle = 0;
};
// A name placed beside the pie: which label, its font and lines, and its box.
struct TPlacedPieLabel {
    std::size_t Index = 0;
    QFont Font;
    QStringList Lines;
    QRectF Box;
};
// The pie for a page and its names beside it: the pie's size (of the shorter
// side of area, as QPieSeries takes it) and radius, the length of the arm from
// a slice to its name, and the names placed, in columns left and right of the
// pie, each wrapped at blanks (a word wider than its column where its line is
// full), near its slice's height, none over another, all whole within area;
// the largest pie that leaves them room at their size, or smaller down to
// three quarters of it, or to SmallestPixels when that is smaller. Where the
// room holds not all the names, the smallest slices go unnamed.
struct TPieLabelPlaces {
    double PieSize = 0.7;
    double Radius = 0;
    double Arm = 0;
    std::vector<TPlacedPieLabel> Labels;
};
TPieLabelPlaces PlacePieLabels(const std::vector<TPieLabel>& labels, const QFont& font, const QRectF& area,
                               int SmallestPixels = 0);
// An arm of a printed pie: from the slice whose middle is at Angle degrees to
// its name's end (the point beside the name's box).
struct TPieArm {
    double Angle = 0;
    QPointF End;
};
// The arms' paths: each out from the pie's edge by arm, then straight to its
// end when that keeps clear of the pie; else out sideways to a run beside the
// pie on its name's side (over the pie's top or foot first for a name on the
// other side), along it and in to its end, the runs of one side apart from
// one another between the pie and the elbows. No part of any arm crosses the
// pie.
std::vector<QPolygonF> PieLabelArms(const QPointF& centre, double radius, double arm, const std::vector<TPieArm>& arms);

// An entry of a chart's legend: its colour, its value (empty for a series of
// several points) and its text.
struct TLegendEntry {
    QColor Colour;
    QString Value;
    QString Text;
};

// A caption line broken at blanks into lines no wider than width; a word
// wider than width on its own makes the font smaller (into *font) until it
// fits. An empty text stays one empty line.
QStringList WrapCaptionLine(const QString& text, QFont* font, double width);

class TChart : public QWidget {
    Q_OBJECT
public:
    explicit TChart(QWidget* parent, const QString& name = QStringLiteral("Chart1"));
    ~TChart() override;

    // Title lines (centred above the plot) and foot lines (centred below).
    const QStringList& Title() const { return title_; }
    void SetTitle(const QStringList& lines);
    const QStringList& Foot() const { return foot_; }
    void SetFoot(const QStringList& lines);
    // Fonts of the title, the foot, the legend and the axis labels (pixel sizes).
    void SetFonts(const QFont& title, const QFont& foot, const QFont& legend);

    bool LegendVisible() const { return legendVisible_; }
    void SetLegendVisible(bool visible);

    // The left (value) axis: automatic (fitted to the active values) or the
    // manual range Minimum to Maximum.
    bool LeftAxisAutomatic() const { return automatic_; }
    void SetLeftAxisAutomatic(bool automatic);
    double LeftAxisMinimum() const { return minimum_; }
    double LeftAxisMaximum() const { return maximum_; }
    void SetLeftAxisRange(double minimum, double maximum);
    // The labels of the bottom axis shown or not.
    void SetBottomAxisLabels(bool visible);

    // Attaches a series (last in the list); a series already attached elsewhere
    // leaves that chart.
    void AddSeries(TCustomChartSeries* series);
    void RemoveSeries(TCustomChartSeries* series);
    const std::vector<TCustomChartSeries*>& SeriesList() const { return series_; }

    // Zooming with the left mouse button (a rectangle) allowed or not.
    bool AllowZoom() const { return allowZoom_; }
    void SetAllowZoom(bool allow);
    // Panning in both directions with the right mouse button allowed or not.
    bool AllowPanning() const { return allowPanning_; }
    void SetAllowPanning(bool allow);
    // Zooms the lines and bars to percent of the view (above 100 enlarges),
    // about the plot's centre.
    void ZoomPercent(double percent);
    // Moves the view by a drag of (dx, dy) pixels, as the right mouse does.
    void Pan(double dx, double dy);
    // Undoes every zoom and pan: the whole bottom axis and the left axis' range.
    void UndoZoom();

    int PrintResolution() const { return printResolution_; }
    void SetPrintResolution(int resolution) { printResolution_ = resolution; }
    // Draws the whole chart into target (device pixels of painter's device),
    // laid out on a canvas PrintCanvasScale(PrintResolution()) times its size
    // on the screen with target's proportions, then scaled onto target. Title
    // and foot lines wrap within the canvas; the bottom axis' labels and the
    // bars' value labels are laid out for the canvas by LayOutAxisLabels, and
    // the pie's slice names beside it by PlacePieLabels, so each label drawn
    // is whole, none over another or an axis; texts grow smaller where they
    // must, down to the smallest size that prints readably on target. Every
    // entry of the legend is printed: its texts go on over further lines, in
    // a smaller size or more columns where the page needs it; where the page
    // holds not all of them, the rest follow on further pages when newPage is
    // given (it starts the next page of the painter's device, into the same
    // target), and otherwise the legend says how many it leaves out.
    void PrintPartial(QPainter& painter, const QRect& target, const std::function<void()>& newPage = {});

    // For reading back: the Qt chart of the lines and bars and the one of the
    // pie (built now when a change is pending), which of them is showing, and
    // the value range the left axis shows now.
    QChart* AxisChart();
    QChart* PieChart();
    bool ShowingPie();
    // Whether bars show their value labels: drawn by the chart itself, on the
    // screen as on a page, placed by PlaceValueLabels.
    bool BarValueLabelsShown() const { return barLabels_; }
    double VisibleMinimum();
    double VisibleMaximum();
    // The texts of the legend's entries: all of them, however many the
    // legend on the screen holds.
    QStringList LegendTexts();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class TPlotView;
    friend class TCustomChartSeries;
    void SeriesChanged();
    void FrameChanged();
    // Builds the Qt series from the series when a change is pending.
    void EnsureBuilt();
    void Build();
    void BuildPie();
    std::vector<TLegendEntry> LegendEntries() const;
    // How DrawFrame lays out the legend on a page: the smallest size of its
    // texts, and whether entries the page can't hold follow on another page.
    struct TPageLegend {
        int SmallestPixels = 0;
        bool Continues = false;
    };
    // Draws title, foot and legend in area; returns the plot's rectangle.
    // Title and foot lines wider than area wrap (WrapCaptionLine). On the
    // screen (page null) the legend's texts end in "..." where they are too
    // wide; on a page they go on over further lines. Where the legend can't
    // hold every entry, its last line says how many follow or are left out;
    // *held (when given) receives how many it holds, *pixels the size of its
    // texts.
    QRect DrawFrame(QPainter* painter, const QRect& area, const TPageLegend* page = nullptr,
                    std::size_t* held = nullptr, int* pixels = nullptr) const;
    // Draws a page that goes on with the legend from entry first: the title
    // lines, then the entries in as many columns as the page holds, at
    // pixels. Returns the entries drawn.
    std::size_t DrawLegendPage(QPainter& painter, const QRect& area, std::size_t first, int pixels) const;
    // Draws the title lines centred from area's top, wrapped within its
    // width; returns the y below them.
    double DrawTitle(QPainter* painter, const QRectF& area) const;
    // Renders the lines and bars into plot on the print canvas with the bottom
    // axis' labels and the bars' value labels laid out for plot's size and
    // drawn by the painter.
    void RenderAxisPlotForPage(QPainter& painter, const QRect& plot, int smallestPixels);
    // Renders the pie into plot on the print canvas, sized to leave room for
    // the slices' names, which the painter draws beside it.
    void RenderPieForPage(QPainter& painter, const QRect& plot, int smallestPixels);
    // The bars' value labels as the axis chart stands now, the room between
    // two bars' middles (*slot) and the labels' font (*font).
    std::vector<TValueLabel> BarValueLabels(double* slot, QFont* font) const;
    // Draws the bars' value labels on the screen's plot (scene coordinates).
    void DrawScreenValueLabels(QPainter& painter) const;
    void PlaceViews();
    void ApplyValueRange();
    TCustomChartSeries* ActivePie() const;

    QStringList title_, foot_;
    QFont titleFont_, footFont_, legendFont_;
    bool legendVisible_ = true;
    bool automatic_ = true;
    double minimum_ = 0, maximum_ = 0;
    bool bottomLabels_ = true;
    bool barLabels_ = false;  // the bars' value labels show
    bool allowZoom_ = true;
    bool allowPanning_ = true;
    int printResolution_ = 0;
    std::vector<TCustomChartSeries*> series_;  // attached, in order
    QStringList categories_;                   // the bottom axis' labels
    bool dirty_ = true;                        // the Qt objects are out of date
    bool buildPosted_ = false;                 // a build is queued
    TPlotView* axisView_ = nullptr;            // lines and bars
    TPlotView* pieView_ = nullptr;             // the pie
};

}  // namespace ostrel
