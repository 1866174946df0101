/*
 * Turns a finished TChartDescription into a window with a chart and menus for switching between
 * line, bar and pie views, labels, zoom and printing. ShowSalesChart creates the series, files
 * them in slots by kind, sets the menu states and only then shows the window, because FormShow
 * reads those states and records the opening size. The view handlers switch series on and off
 * instead of rebuilding them. Printing compares the current height with the recorded one to choose
 * a print resolution. Each window is independent and frees itself when closed.
 */
#include "charts/sales_chart_form.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <stdexcept>

#include "charts/chart_description.h"
#include "platform/application.h"
#include "platform/chart_panel.h"

namespace ostrel {

// The rows fall from the largest ratio to the smallest and the first one reached wins, so their
// order must be kept. A ratio of 1.25 misses 1.3, meets 1.2 and gives -69; an unchanged window, at
// 1.0, gives -100; anything from 2.43 up gives 16.
int PrintResolutionOfRatio(double Ratio) {
    struct TRow {
        double AtLeast;
        int Resolution;
    };
    static constexpr TRow kRows[] = {
        {2.43, 16},  {2.4, 14},   {2.3, 11},   {2.2, 8},    {2.1, 4},    {2.0, 0},    {1.9, -5},
        {1.8, -11},  {1.7, -18},  {1.6, -26},  {1.5, -34},  {1.4, -43},  {1.3, -55},  {1.2, -69},
        {1.1, -84},  {1.0, -100}, {0.9, -120}, {0.8, -140}, {0.7, -170}, {0.6, -220}, {0.5, -300},
        {0.4, -380}, {0.3, -490}, {0.2, -700}, {0.1, -1000}, {0.05, -2000}, {0, -5000}};
    for (const TRow& row : kRows)
        if (Ratio >= row.AtLeast) return row.Resolution;
    // The last row takes every ratio from 0 up, so only a negative ratio or a NaN, which fails
    // each comparison, gets this far.
    return -5000;
}

namespace {

QString ChartText(const std::string& text) { return QString::fromStdString(text); }

QStringList ChartLines(const std::vector<std::string>& lines) {
    QStringList result;
    for (const std::string& line : lines) result << ChartText(line);
    return result;
}

QColor ChartColour(const TChartColour& colour) { return QColor(colour.Red, colour.Green, colour.Blue); }

// The label font items and the zoom items follow their parent menu's state.
void SetMenuEnabled(QMenu* menu, bool enabled) {
    // Disabling the submenu's entry alone would not be enough: the items are also added to the
    // window itself, so their shortcuts would still work with the submenu greyed out.
    menu->menuAction()->setEnabled(enabled);
    for (QAction* item : menu->actions()) item->setEnabled(enabled);
}

}  // namespace

TfrmSalesChart::TfrmSalesChart(const QString& name) : TForm(name) {
    setWindowTitle(QStringLiteral("Sales Chart"));
    SetPosition(TFormPosition::ScreenCenter);
    CreateMenus();
    auto* layout = new QVBoxLayout(Client());
    layout->setContentsMargins(0, 0, 0, 0);
    Chart1 = new TChart(Client());
    layout->addWidget(Chart1);
    Chart1->SetTitle({QStringLiteral("TChart")});
    // This series stays empty. ShowSalesChart clears and deactivates it, and ShowAxisView knows it
    // by its name and never switches it on.
    Series1 = new TCustomChartSeries(TSeriesKind::Line, QStringLiteral("Series1"), this);
    Series1->SetSeriesColor(Qt::red);
    Series1->SetMarksVisible(false);
    Chart1->AddSeries(Series1);
    // The designed outer size of 1058 x 454 less the borders and the caption.
    SetClientSize(Scaled(1042), Scaled(396));
}

TfrmSalesChart::~TfrmSalesChart() = default;

void TfrmSalesChart::CreateMenus() {
    QMenuBar* bar = MenuBar();
    auto item = [this](QMenu* menu, const char* name, const QString& caption, void (TfrmSalesChart::*handler)(),
                       const QKeySequence& shortcut = {}) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(shortcut);
        // Adding the action to the window as well as to the menu lets its shortcut work while the
        // menu is closed.
        addAction(action);
        connect(action, &QAction::triggered, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
        return action;
    };
    auto submenu = [](QMenu* parent, const char* name, const QString& caption) {
        QMenu* menu = parent->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        // Menu and menu action carry the same name, so the submenu can be found through either.
        menu->menuAction()->setObjectName(QLatin1String(name));
        return menu;
    };
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    mnuPrint = item(file, "mnuPrint", QStringLiteral("&Print"), &TfrmSalesChart::mnuPrintClick);

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    mnuChartType = submenu(view, "mnuChartType", QStringLiteral("Chart &Type"));
    mnuLine = item(mnuChartType, "mnuLine", QStringLiteral("&Line"), &TfrmSalesChart::mnuLineClick);
    mnuBar = item(mnuChartType, "mnuBar", QStringLiteral("&Bar"), &TfrmSalesChart::mnuBarClick);
    mnuPie = item(mnuChartType, "mnuPie", QStringLiteral("&Pie"), &TfrmSalesChart::mnuPieClick);
    MakeRadioGroup(this, {mnuLine, mnuBar, mnuPie}, mnuLine);

    mnuLegend = item(view, "mnuLegend", QStringLiteral("Le&gend"), &TfrmSalesChart::mnuLegendClick);
    mnuLabels = item(view, "mnuLabels", QStringLiteral("&Labels"), &TfrmSalesChart::mnuLabelsClick);
    for (QAction* a : {mnuLegend, mnuLabels}) {
        a->setCheckable(true);
        // setChecked does not emit triggered, so no handler runs here. That matters because the
        // menus are created before Chart1, which the handlers use.
        a->setChecked(true);
    }
    mnuLabelFont = submenu(view, "mnuLabelFont", QStringLiteral("Label font size"));
    mnuLabelFont7 = item(mnuLabelFont, "mnuLabelFont7", QStringLiteral("7"), &TfrmSalesChart::mnuLabelFont7Click,
                         QKeySequence(Qt::Key_F7));
    mnuLabelFont8 = item(mnuLabelFont, "mnuLabelFont8", QStringLiteral("8"), &TfrmSalesChart::mnuLabelFont8Click,
                         QKeySequence(Qt::Key_F8));
    mnuLabelFont9 = item(mnuLabelFont, "mnuLabelFont9", QStringLiteral("9"), &TfrmSalesChart::mnuLabelFont9Click,
                         QKeySequence(Qt::Key_F9));
    MakeRadioGroup(this, {mnuLabelFont7, mnuLabelFont8, mnuLabelFont9}, mnuLabelFont8);

    mnuZoom = submenu(view, "mnuZoom", QStringLiteral("Zoom"));
    mnuZoomIn = item(mnuZoom, "mnuZoomIn", QStringLiteral("Zoom &In"), &TfrmSalesChart::mnuZoomInClick,
                     QKeySequence(Qt::CTRL | Qt::Key_I));
    mnuZoomOut = item(mnuZoom, "mnuZoomOut", QStringLiteral("Zoom &Out"), &TfrmSalesChart::mnuZoomOutClick,
                      QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuZoomReset = item(mnuZoom, "mnuZoomReset", QStringLiteral("&Reset"), &TfrmSalesChart::mnuZoomResetClick,
                        QKeySequence(Qt::CTRL | Qt::Key_R));
    mnuRightMouseDrag = item(view, "mnuRightMouseDrag", QStringLiteral("Allow Drag with Right-Mouse"),
                             &TfrmSalesChart::mnuRightMouseDragClick);
    mnuRightMouseDrag->setCheckable(true);
    mnuRightMouseDrag->setChecked(true);
}

// The font submenu takes its state from mnuLabels, so the caller must have set that item before
// showing the window. The size stored here is the base against which mnuPrintClick measures later
// resizing.
void TfrmSalesChart::FormShow() {
    const bool labels = mnuLabels->isEnabled();
    SetMenuEnabled(mnuLabelFont, labels);
    InitialClientHeight = Client()->height();
    InitialClientWidth = Client()->width();
}

// The window is freed once closed, so a pointer from ShowSalesChart must not be used after that.
void TfrmSalesChart::FormClose(TCloseAction& action) { action = caFree; }

// The line view has zoom but no labels, the bar view has both, and the pie view has labels but no
// zoom. Dragging goes with zoom, and the label font sizes go with the labels.
void TfrmSalesChart::EnableViewItems(bool zoom, bool labels) {
    SetMenuEnabled(mnuZoom, zoom);
    mnuRightMouseDrag->setEnabled(zoom);
    mnuLabels->setEnabled(labels);
    SetMenuEnabled(mnuLabelFont, labels);
}

void TfrmSalesChart::mnuLineClick() { ShowAxisView(mnuLine, false); }
void TfrmSalesChart::mnuBarClick() { ShowAxisView(mnuBar, true); }

// The switch covers all series of a kind that are attached to the chart, not just the first slot,
// so charts with several lines or bars change over as a whole. The pie is switched off in both
// axis views.
void TfrmSalesChart::ShowAxisView(QAction* item, bool bars) {
    item->setChecked(true);
    for (TCustomChartSeries* s : Chart1->SeriesList()) {
        if (s->Kind() == TSeriesKind::Bar) s->SetActive(bars);
    }
    if (PieSeries) PieSeries->SetActive(false);
    for (TCustomChartSeries* s : Chart1->SeriesList()) {
        if (s->Kind() == TSeriesKind::Line && s->objectName() != QLatin1String("Series1")) s->SetActive(!bars);
    }
    EnableViewItems(true, bars);
    Chart1->SetAllowZoom(false);
    Chart1->SetAllowPanning(mnuRightMouseDrag->isChecked());
}

void TfrmSalesChart::mnuPieClick() {
    mnuPie->setChecked(true);
    // A chart may have been described without bars, lines or a pie, so each slot is tested before
    // it is used.
    if (BarSeries[0]) BarSeries[0]->SetActive(false);
    if (PieSeries) PieSeries->SetActive(true);
    if (LineSeries[0]) LineSeries[0]->SetActive(false);
    EnableViewItems(false, true);
}

// Qt toggles a checkable action before it emits triggered, so isChecked already gives the new
// state.
void TfrmSalesChart::mnuLegendClick() { Chart1->SetLegendVisible(mnuLegend->isChecked()); }

void TfrmSalesChart::mnuLabelsClick() {
    const bool visible = mnuLabels->isChecked();
    if (PieSeries) PieSeries->SetMarksVisible(visible);
    if (BarSeries[0]) BarSeries[0]->SetMarksVisible(visible);
}

// The size goes to the bar and pie marks whether or not their series is showing, so it still holds
// after a change of view.
void TfrmSalesChart::SetLabelFont(QAction* item, int points) {
    item->setChecked(true);
    if (BarSeries[0]) BarSeries[0]->SetMarksFontSize(points);
    if (PieSeries) PieSeries->SetMarksFontSize(points);
}

void TfrmSalesChart::mnuZoomInClick() { Chart1->ZoomPercent(110); }
void TfrmSalesChart::mnuZoomOutClick() { Chart1->ZoomPercent(90); }
void TfrmSalesChart::mnuZoomResetClick() { Chart1->UndoZoom(); }

void TfrmSalesChart::mnuRightMouseDragClick() { Chart1->SetAllowPanning(mnuRightMouseDrag->isChecked()); }

void TfrmSalesChart::mnuPrintClick() {
    // A window opened 400 high and stretched to 500 gives 1.25. The cast is needed because
    // dividing the integers would give 1. Without a recorded height the ratio counts as 1.0, an
    // unresized window.
    const double ratio =
        InitialClientHeight > 0 ? static_cast<double>(Client()->height()) / InitialClientHeight : 1.0;
    Chart1->SetPrintResolution(PrintResolutionOfRatio(ratio));
    PrintDialog1.PageRangeEnabled = false;
    if (!ReportDialogs().ExecutePrintDialog(PrintDialog1, this)) return;
    // A legend longer than the chart's page holds goes on over further pages.
    ReportDialogs().PrintPage(PrintDialog1, windowTitle(), QPageLayout::Landscape,
                              [this](QPainter& painter, const QRect& page) {
                                  // The function stays empty when the painter's device has no
                                  // pages of its own.
                                  std::function<void()> newPage;
                                  if (auto* paged = dynamic_cast<QPagedPaintDevice*>(painter.device())) {
                                      newPage = [paged] {
                                          // A page that cannot be started ends the printing with
                                          // an exception; otherwise the rest would be drawn over
                                          // the current page.
                                          if (!paged->newPage()) throw std::runtime_error("Printing failed");
                                      };
                                  }
                                  // The chart keeps 100 units clear on each side, so a page
                                  // rectangle of 3000 x 2000 leaves 2800 x 1800 for it.
                                  Chart1->PrintPartial(painter, page.adjusted(100, 100, -100, -100), newPage);
                              });
}

TfrmSalesChart* ShowSalesChart(const TChartDescription& Chart) {
    QString name = QStringLiteral("frmSalesChart");
    // The first window gets the plain name and later ones the first free number: _1, then _2.
    // Names of closed windows become free again.
    for (int i = 1; Application().FindForm(name); ++i) name = QStringLiteral("frmSalesChart_%1").arg(i);
    // Until it is shown, the window belongs to this pointer, so an exception while it is being
    // filled destroys it together with the series made so far.
    auto window = std::make_unique<TfrmSalesChart>(name);
    TfrmSalesChart& w = *window;
    w.setWindowTitle(ChartText(Chart.Caption));
    w.Chart1->SetTitle(ChartLines(Chart.Title));
    w.Chart1->SetFoot(ChartLines(Chart.Foot));
    w.Chart1->SetLeftAxisAutomatic(false);
    w.Chart1->SetLeftAxisRange(Chart.Minimum, Chart.Maximum);
    w.Chart1->SetBottomAxisLabels(Chart.BottomAxisLabels);
    w.Series1->Clear();
    w.Series1->SetActive(false);
    int made = 0;
    for (const TChartSeries& s : Chart.Series) {
        const TSeriesKind kind = s.Kind == TChartSeriesKind::Line  ? TSeriesKind::Line
                                 : s.Kind == TChartSeriesKind::Bar ? TSeriesKind::Bar
                                                                   : TSeriesKind::Pie;
        // Numbering starts at Series2, so no described series takes the name Series1, which
        // ShowAxisView leaves out. The window is the parent, which also covers series that are
        // never attached to the chart.
        auto* series = new TCustomChartSeries(kind, QStringLiteral("Series%1").arg(2 + made++), &w);
        if (s.Colour) series->SetSeriesColor(ChartColour(*s.Colour));
        series->SetTitle(ChartText(s.Title));
        series->SetActive(s.Active);
        // A font size or pen width of 0 means not given, and the series keeps its own default.
        if (s.ValueLabelFontSize > 0) series->SetMarksFontSize(s.ValueLabelFontSize);
        if (s.PenWidth > 0) series->SetPenWidth(s.PenWidth);
        for (const TChartPoint& p : s.Points) series->Add(p.Value, ChartText(p.Label));
        // at() checks the slot and throws std::out_of_range for one outside the array; a negative
        // slot becomes a huge index and is caught too. There is a single pie slot, so a later pie
        // would take the place of an earlier one.
        if (kind == TSeriesKind::Line) w.LineSeries.at(static_cast<std::size_t>(s.Slot)) = series;
        else if (kind == TSeriesKind::Bar) w.BarSeries.at(static_cast<std::size_t>(s.Slot)) = series;
        else w.PieSeries = series;
        // A series that is not attached stays out of SeriesList, so ShowAxisView's loops pass it
        // by and only its slot still leads to it.
        if (s.Attached) w.Chart1->AddSeries(series);
    }
    // Checking an item here runs no handler, so the active states given by the description stand
    // as they are.
    if (Chart.BarChecked) w.mnuBar->setChecked(true);
    else w.mnuLine->setChecked(Chart.LineChecked);
    w.mnuLine->setEnabled(Chart.LineEnabled);
    w.mnuPie->setEnabled(Chart.PieEnabled);
    // This has to precede Show, as FormShow copies the state to the font size submenu.
    w.mnuLabels->setEnabled(Chart.LabelsEnabled);
    w.Chart1->SetAllowZoom(Chart.AllowZoom);
    // From here on the window is no longer owned by this function: closing it frees it through
    // FormClose.
    window.release()->Show();
    // Unlike setChecked, trigger runs mnuBarClick, which switches the series and the menu items
    // over to bars. It is left out when the bar item is already checked.
    if (Chart.OpeningView == TChartView::Bar && !Chart.BarChecked) w.mnuBar->trigger();
    return &w;
}

}  // namespace ostrel
