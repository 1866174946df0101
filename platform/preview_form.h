// The report preview window (TfrmPreview): pages through the pages a report
// layout generates, zooms, prints a page range in copies and exports to PDF
// and to a spreadsheet (.xlsx). One window per preview, shown modelessly and
// named "frmPreview", "frmPreview_1", ...; it frees itself when closed (its
// close box or Esc); closing it while its report is still generating cancels
// the generation instead, and the window then says that the report is
// incomplete and offers no print or export of it. It opens with its page
// focused, and its tool buttons never take the focus, so that the wheel and
// the arrow keys scroll the page.
//
// Print and save dialogs, the print job itself and opening an exported file go
// through one replaceable service (TReportDialogs), which tests answer.
#pragma once

#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <functional>
#include <memory>

#include "platform/form_base.h"
#include "platform/report_export.h"
#include "platform/report_pages.h"

class QFrame;
class QPainter;
class QPrinter;
class QLabel;
class QSpinBox;
class QToolButton;

namespace ostrel {

class TQuickReport;

// The print dialog's settings, filled before it shows and read after OK.
struct TPrintDialogOptions {
    bool PageRangeEnabled = true;  // the only option offered
    bool AllPages = true;          // range "all" (false: from-to)
    int FromPage = 1;
    int ToPage = 1;
    int MinPage = 1;
    int MaxPage = 1;
    int Copies = 1;
    bool Collate = false;
    int PrinterIndex = -1;         // chosen printer in the list of printers; -1 default
    QString PrinterName;           // chosen printer; empty for the default
    QString OutputFileName;        // the PDF file chosen in place of a printer; empty for a printer
};

// The save dialog's settings.
struct TSaveDialogOptions {
    QString Title;
    QString DefaultExt;            // without the dot
    QString Filter;                // "Description (*.ext)|*.ext"
    QString FileName;              // proposed, then chosen (full path)
    bool OverwritePrompt = true;   // asks before replacing a file
    bool NoReadOnlyReturn = true;  // refuses a read-only file
};

// The seam of the preview's dialogs and jobs.
class TReportDialogs {
public:
    virtual ~TReportDialogs() = default;
    // Shows the print dialog; true on OK with options updated.
    virtual bool ExecutePrintDialog(TPrintDialogOptions& options, QWidget* parent) = 0;
    // Shows the save dialog; true on OK with options.FileName the chosen path.
    virtual bool ExecuteSaveDialog(TSaveDialogOptions& options, QWidget* parent) = 0;
    // Prints pages once, by pages.PrinterSettings; raises when it fails.
    virtual void PrintPages(const TReportPages& pages) = 0;
    // Opens a finished export in the desktop's program for it; false when no
    // program opens it.
    virtual bool OpenFile(const QString& path) = 0;
    // Prints one page as one job named title where the print dialog's options
    // send it (a printer, the default one when none is named, or a PDF file),
    // turned to orientation; draw paints it, given the page's whole rectangle
    // in device pixels. Raises when the printer can't be used or the drawing
    // fails; the job is then aborted.
    virtual void PrintPage(const TPrintDialogOptions& destination, const QString& title,
                           QPageLayout::Orientation orientation,
                           const std::function<void(QPainter&, const QRect&)>& draw);
};

// The body of PrintPage on a printer already chosen (its output may be a PDF
// file).
void PrintPageOn(QPrinter& printer, const QString& title, QPageLayout::Orientation orientation,
                 const std::function<void(QPainter&, const QRect&)>& draw);

// The service in use: the Qt dialogs unless one was installed.
TReportDialogs& ReportDialogs();
// Installs a service (null: back to the Qt dialogs); returns the one replaced.
TReportDialogs* SetReportDialogs(TReportDialogs* dialogs);

// The preview control: shows one page of a store at a zoom (percent).
class TQRPreview : public QScrollArea {
    Q_OBJECT
public:
    explicit TQRPreview(QWidget* parent);
    void SetPages(std::shared_ptr<TReportPages> pages);
    const std::shared_ptr<TReportPages>& Pages() const { return pages_; }
    int PageNumber() const { return pageNumber_; }
    void SetPageNumber(int n);
    int Zoom() const { return zoom_; }
    void SetZoom(int percent);

signals:
    // Page n has been generated.
    void PageAvailable(int n);
    // The pages are all made (or their making was cancelled).
    void GenerationEnded();

private:
    void Resize();
    std::shared_ptr<TReportPages> pages_;
    QWidget* sheet_ = nullptr;        // the page drawn at the zoom
    int pageNumber_ = 1;
    int zoom_ = 100;
};

// Where the window goes: its size by orientation (900 x 1250 portrait,
// 1150 x 900 landscape) times the screen scale, then fitted to the work area's
// bottom edge and the screen's width, or centred.
QRect PreviewPlacement(QPageLayout::Orientation orientation, double screenScale, QSize screen,
                       int workAreaBottom);
// The file name an export proposes: the title with each of " * / : < > ? \ |
// replaced by a blank.
QString PreviewFileName(const QString& title);

class TfrmPreview : public TForm {
    Q_OBJECT
public:
    explicit TfrmPreview(const QString& name);
    ~TfrmPreview() override;

    TQRPreview* QRPreview1;
    QFrame* panelPreview;
    QToolButton* btnFirst;
    QToolButton* btnPrev;
    QLabel* panelPageNumber;
    QLabel* lblGenerating;               // shown while the pages are being made, and
                                         // when their making stopped short of the end
    QToolButton* btnNext;
    QToolButton* btnLast;
    QLabel* Label1;
    QSpinBox* SpinEdit1;
    QToolButton* btnPrint;
    QToolButton* btnExcel;
    QToolButton* btnPDF;
    TPrintDialogOptions PrintDialog1;
    TSaveDialogOptions SaveDialog1;
    QPointer<TQuickReport> QuickReport;  // the report previewed

    // Runs once, when the window has closed (or is freed without closing).
    void SetAfterPreview(std::function<void()> afterPreview) { afterPreview_ = std::move(afterPreview); }

    void ShowPageNumber();
    void btnFirstClick();
    void btnPrevClick();
    void btnNextClick();
    void btnLastClick();
    void SpinEdit1Change();
    void QRPreview1PageAvailable(int pageNumber);
    void btnPrintClick();
    void btnPDFClick();
    void btnExcelClick();

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;
    // Esc closes the preview.
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void Export(const QString& title, const QString& ext, const QString& filter,
                void (*write)(const TReportPages&, const QString&, const TExportProgress&));
    // Shows whether the pages are still being made or stopped short of the
    // end: the label, and print and exports only once they are all there.
    void ShowGenerating();
    void RunAfterPreview();
    int workAreaBottom_ = 0;              // the work area's bottom edge at creation
    std::function<void()> afterPreview_;  // see SetAfterPreview
};

// The most recently created preview window.
extern QPointer<TfrmPreview> frmPreview;

// The hand-over from a layout: a new preview window named after the ones open,
// given the pages and the layout, shown modelessly; afterPreview runs when it
// has closed.
TfrmPreview* ShowReportPreview(TQuickReport& report, std::shared_ptr<TReportPages> pages,
                               std::function<void()> afterPreview);

}  // namespace ostrel
