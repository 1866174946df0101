// The chart window (TfrmSalesChart, "frmSalesChart"): one finished chart of
// the general ledger, shown modelessly; it switches between line, bar and pie
// views, hides the legend or the value labels, sets the labels' font size,
// zooms, pans with the right mouse button and prints. Any number may be open;
// each frees itself, with its series, when it is closed. It never reads the
// database: a chart build hands it a chart description (ShowSalesChart).
#pragma once

#include <array>

#include "platform/form_base.h"
#include "platform/preview_form.h"

class QAction;
class QMenu;

namespace ostrel {

class TChart;
class TCustomChartSeries;
struct TChartDescription;

// The print resolution of a window whose client height is Ratio times the one
// it was shown at: the first row of the table whose bound Ratio reaches, from
// 16 at 2.43 and above down to -100 at 1.0 and -5000 below 0.05.
int PrintResolutionOfRatio(double Ratio);

class TfrmSalesChart : public TForm {
    Q_OBJECT
public:
    explicit TfrmSalesChart(const QString& name = QStringLiteral("frmSalesChart"));
    ~TfrmSalesChart() override;

    TChart* Chart1 = nullptr;
    TCustomChartSeries* Series1 = nullptr;  // designed line series, never shown
    TPrintDialogOptions PrintDialog1;
    QAction* mnuPrint = nullptr;
    QMenu* mnuChartType = nullptr;
    QAction* mnuLine = nullptr;
    QAction* mnuBar = nullptr;
    QAction* mnuPie = nullptr;
    QAction* mnuLegend = nullptr;
    QAction* mnuLabels = nullptr;
    QMenu* mnuLabelFont = nullptr;
    QAction* mnuLabelFont7 = nullptr;
    QAction* mnuLabelFont8 = nullptr;
    QAction* mnuLabelFont9 = nullptr;
    QMenu* mnuZoom = nullptr;
    QAction* mnuZoomIn = nullptr;
    QAction* mnuZoomOut = nullptr;
    QAction* mnuZoomReset = nullptr;
    QAction* mnuRightMouseDrag = nullptr;

    int InitialClientHeight = 0;
    int InitialClientWidth = 0;
    std::array<TCustomChartSeries*, 10> LineSeries{};  // filled from slot 0
    TCustomChartSeries* PieSeries = nullptr;
    std::array<TCustomChartSeries*, 10> BarSeries{};   // filled from slot 0

    void mnuPrintClick();
    void mnuLineClick();
    void mnuBarClick();
    void mnuPieClick();
    void mnuLegendClick();
    void mnuLabelsClick();
    void mnuLabelFont7Click() { SetLabelFont(mnuLabelFont7, 7); }
    void mnuLabelFont8Click() { SetLabelFont(mnuLabelFont8, 8); }
    void mnuLabelFont9Click() { SetLabelFont(mnuLabelFont9, 9); }
    void mnuZoomInClick();
    void mnuZoomOutClick();
    void mnuZoomResetClick();
    void mnuRightMouseDragClick();

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;

private:
    void CreateMenus();
    void SetLabelFont(QAction* item, int points);
    // The Line or Bar view: its series drawn, the others and the pie not.
    void ShowAxisView(QAction* item, bool bars);
    // Zoom and drag enabled (Line, Bar) or not (Pie); Labels and its font
    // items enabled or not.
    void EnableViewItems(bool zoom, bool labels);
};

// A new chart window made, filled from Chart and shown; a chart of one
// position then opens in Bar, as a click on mnuBar. Returns the window, which
// frees itself when closed.
TfrmSalesChart* ShowSalesChart(const TChartDescription& Chart);

}  // namespace ostrel
