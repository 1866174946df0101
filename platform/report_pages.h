// The pages a report layout generates: display lists, not images. Each page
// holds texts (with their font and rectangle) and lines, in points (1/72 inch)
// from the paper's top-left corner. The layout fills the store page by page;
// the preview window shows it, prints it and writes it to PDF and spreadsheet
// files. Layout and window share the store (std::shared_ptr), so it lives while
// either holds it.
#pragma once

#include <QFont>
#include <QLineF>
#include <QObject>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "storage/lib/currency.h"

class QPainter;

namespace ostrel {

// The kinds of band of a report layout (report_layout.h); every item on a page
// remembers the band that printed it, so exports can leave out page footers and
// repeated column headers.
enum class TQRBandType {
    rbTitle,         // once, at the top of the first page
    rbColumnHeader,  // at the top of every page, below the title on page 1
    rbGroupHeader,   // when a group's key changes
    rbDetail,        // once per record of the report's dataset
    rbSubDetail,     // once per record of a second dataset, ranged per master row
    rbChild,         // once per item of a list, after its parent band
    rbGroupFooter,   // closes a group or a sub-detail
    rbSummary,       // once, after the last record
    rbPageFooter,    // at the bottom of every page
};

// A font as the layouts name it. The family is mapped to a metric-compatible
// font that the setup installs (ReportFontFamily), so pages break alike on
// every machine. Texts are measured once, by the layout, on one fixed
// resolution; every device draws them with those measures (DrawReportPage).
struct TReportFont {
    QString Name = QStringLiteral("Arial");  // the family the layout names
    double Size = 8;                          // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
};

// The installed family drawn for a named one: "Arial" (and "Helvetica", "MS Sans
// Serif") as "Liberation Sans", "Times New Roman" as "Liberation Serif",
// "Courier New" as "Liberation Mono"; any other name as itself.
QString ReportFontFamily(const QString& name);
// The Qt font of a report font at its size in points, for measuring and for
// devices whose points are the page's points.
QFont ReportQFont(const TReportFont& font);
// Width in points of a single line of text in the font.
double ReportTextWidth(const TReportFont& font, const QString& text);
// Height in points of one line of the font.
double ReportLineHeight(const TReportFont& font);
// The lines of text, each of its own lines (a memo's) wrapped to width points:
// at blanks where a line can break at one, and inside a word wider than the
// width where its line is full, so no line is wider than width (unless a
// single character is); one line, the whole text, when it fits.
QStringList ReportWrappedLines(const TReportFont& font, const QString& text, double width);
// The longest start of text, cut between characters, that is at most width
// points wide, without the blanks it ends with; the whole text when it fits.
QString ReportFittingStart(const TReportFont& font, const QString& text, double width);
// Height in points that text needs when wrapped to width points (ReportWrappedLines).
double ReportWrappedHeight(const TReportFont& font, const QString& text, double width);

struct TPageText {
    QString Text;                      // the whole text (exports)
    QStringList Lines;                 // as printed: Text broken by the layout (a wrapped
                                       // text, or one too wide for its item at the
                                       // smallest size), or one line: Text, or the start
                                       // of it that the item's width holds (a text wider
                                       // than an item that cuts). A wrapped text that
                                       // goes on over pages prints some of its lines on
                                       // each, and Text is the part of it they print.
    TReportFont Font;
    QRectF Rect;                       // the item's rectangle, points; line i's top is
                                       // Rect.top() + i * ReportLineHeight(Font)
    Qt::Alignment Alignment = Qt::AlignLeft;  // horizontal alignment of each line in Rect
    bool WordWrap = false;             // Lines were broken within Rect's width
    QRectF Extent;                     // where the printed lines' glyphs lie: the widest
                                       // line placed by the alignment, the lines' height
    TQRBandType Band = TQRBandType::rbDetail;
    bool IsNumber = false;             // an amount: Number holds its value
    double Number = 0;
    std::string NumberFormat;          // the display format that wrote Text
    bool IsMoney = false;              // an amount of the currency type: Money holds it
    vovida::Currency Money;            // exactly (Number only as near as a double comes)
};

struct TPageLine {
    QLineF Line;                       // points
    double Width = 1;                  // pen width, points
    TQRBandType Band = TQRBandType::rbDetail;
};

struct TReportPage {
    std::vector<TPageText> Texts;
    std::vector<TPageLine> Lines;
};

// Draws a page on a painter whose device unit is pixelsPerPoint device pixels
// per point, from the paper's corner at the painter's origin. Each text line
// is drawn where the layout put it, with the glyph advances the layout
// measured, so the screen at any zoom, the printer and a PDF file show the
// same lines at the same places.
void DrawReportPage(QPainter& painter, const TReportPage& page, double pixelsPerPoint);

class TReportPages : public QObject {
    Q_OBJECT
public:
    // psCancelled and psFailed: generation stopped before the end (asked to,
    // or by an error); the pages made so far are not the report.
    enum TState { psEmpty, psGenerating, psFinished, psCancelled, psFailed };

    TReportPages() = default;
    TReportPages(const TReportPages&) = delete;
    TReportPages& operator=(const TReportPages&) = delete;

    // What the layout tells the store when it starts.
    QString Title;                     // the report title (file names of exports)
    QPageSize PageSize = QPageSize(QPageSize::Letter);
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    QMarginsF Margins;                 // printable area's distance from the edges, points
    std::vector<double> Columns;       // left edges of the layout's spreadsheet columns, points

    // How the pages print: the chosen printer, the page range and the copies.
    struct TPrinterSettings {
        int PrinterIndex = -1;         // in the list of printers; -1 the default
        QString PrinterName;           // empty: the default printer
        QString OutputFileName;        // a PDF file in place of a printer; empty: the printer
        int FirstPage = 1;
        int LastPage = 0;              // 0: the last page
        int Copies = 1;
    } PrinterSettings;

    // Paper size in points, turned by the orientation.
    QSizeF PaperSize() const;
    // The paper less the margins.
    QRectF PrintableArea() const { return QRectF(QPointF(0, 0), PaperSize()).marginsRemoved(Margins); }

    int PageCount() const { return static_cast<int>(pages_.size()); }
    // Page n, 1 to PageCount().
    const TReportPage& Page(int n) const { return pages_.at(static_cast<std::size_t>(n - 1)); }

    TState State() const { return state_; }
    // True while the layout is still making pages.
    bool Generating() const { return state_ == psGenerating; }
    // True when every page of the report is made.
    bool Complete() const { return state_ == psFinished; }
    // Asks generation to stop. True when it stopped (the pages so far stay);
    // false when it can't stop now: it is in the middle of a step (a band's
    // event is running) or it isn't generating.
    bool Cancel();

    // For the layout: generation begins, a page is done, a step runs, the end,
    // or an error that stops it.
    void BeginGeneration();
    void AddPage(TReportPage page);
    void SetInStep(bool inStep) { inStep_ = inStep; }
    void FinishGeneration();
    void FailGeneration();

signals:
    // Page n is ready.
    void PageAvailable(int n);
    // Generation ended (finished, cancelled or failed).
    void GenerationEnded();

private:
    std::vector<TReportPage> pages_;
    TState state_ = psEmpty;
    bool inStep_ = false;              // a generation step is running
};

}  // namespace ostrel
