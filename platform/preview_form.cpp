/*
 * Shows a report's pages in a window and sends them to a printer, a PDF file or a spreadsheet.
 * Screen and printer share DrawReportPage and differ only in the scale they give it. The window
 * reaches the shared page set through its preview control, whose signals announce each arriving
 * page and the end of generation; printing and exporting wait for a complete set. Dialogs and
 * output go through ReportDialogs, which can be replaced. ShowReportPreview wires pages, report
 * and callback together before showing the window, and closing or destroying the window runs the
 * callback once.
 */
#include "platform/preview_form.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include "platform/application.h"
#include "platform/disk_path.h"
#include "platform/elided_label.h"
#include "platform/help_service.h"
#include "platform/report_export.h"
#include "platform/report_layout.h"
#include "platform/up_down.h"
#include "platform/work_progress.h"

namespace ostrel {

// Points at the window opened last and turns null by itself when that window is destroyed. Earlier
// previews may still be open.
QPointer<TfrmPreview> frmPreview;

// ---------------------------------------------------------------------------
// The Qt dialogs

namespace {

// Sends a printer's pages to the named printer (the default one when none is
// named), or to a PDF file when one is given.
void SetDestination(QPrinter& printer, const QString& printerName, const QString& outputFileName) {
    // The file takes precedence over a printer name. With neither, the printer stays as QPrinter
    // constructed it, on the default.
    if (!outputFileName.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(outputFileName);
    } else if (!printerName.isEmpty()) {
        printer.setPrinterName(printerName);
    }
}

// Tells the user that the report was saved where it was but nothing opened it.
void TellNotOpened(const QString& path) {
    MessageDlg(QStringLiteral("The report was saved to %1.\n\nNo program was found to open it.")
                   .arg(QDir::toNativeSeparators(path)),
               TMsgDlgType::mtInformation, mbOK);
}

// The save dialog, whose paths go through the disk's spelling (DiskPath): a
// path typed into it with a folder the disk spells otherwise (an accent as a
// character of its own) is the file in that folder, asked about when it is
// there, and a folder so typed is opened.
class TDiskSaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Runs when the user confirms. The typed path is replaced by the disk's spelling before the
    // base class accepts it, so its overwrite question concerns the file that will really be
    // written.
    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QString typed = files.first();
            QString disk = DiskPath(typed);
            // A folder's name typed alone comes with the default suffix added.
            const QString suffix = QLatin1Char('.') + defaultSuffix();
            // Typing the folder "Reports" with the suffix "pdf" arrives as "Reports.pdf". When
            // that has no other spelling on disk, the suffix is cut and the bare name is tried as
            // a folder, unless something exists under exactly that name.
            if (disk == typed && !defaultSuffix().isEmpty() && typed.endsWith(suffix, Qt::CaseInsensitive)) {
                const QString bare = typed.left(typed.size() - suffix.size());
                if (!QFileInfo::exists(bare) && DiskFolderExists(bare)) disk = DiskPath(bare);
            }
            // A folder is entered, not chosen: the name box is emptied and the return without the
            // base accept keeps the dialog open.
            if (disk != typed && QFileInfo(disk).isDir()) {
                setDirectory(disk);
                selectFile(QString());
                return;
            }
            if (disk != typed) selectFile(disk);
        }
        QFileDialog::accept();
    }
};

// The dialogs used as long as no others are installed by SetReportDialogs.
class TQtReportDialogs : public TReportDialogs {
public:
    // The options carry the starting values in and the choices out. They are written only after
    // the dialog is accepted, so a cancel leaves the caller's values as they were.
    bool ExecutePrintDialog(TPrintDialogOptions& options, QWidget* parent) override {
        QPrinter printer;
        if (!options.PrinterName.isEmpty()) printer.setPrinterName(options.PrinterName);
        printer.setCopyCount(options.Copies);
        printer.setCollateCopies(options.Collate);
        QPrintDialog dialog(&printer, parent);
        // Qt lists its PDF output among the printers only with PrintToFile, and
        // it is the printer where the system has none: it stays offered
        // whatever else the dialog offers.
        QAbstractPrintDialog::PrintDialogOptions offered = QAbstractPrintDialog::PrintToFile;
        if (options.PageRangeEnabled) offered |= QAbstractPrintDialog::PrintPageRange;
        dialog.setOptions(offered);
        dialog.setMinMax(options.MinPage, options.MaxPage);
        dialog.setFromTo(options.FromPage, options.ToPage);
        dialog.setPrintRange(options.AllPages ? QAbstractPrintDialog::AllPages : QAbstractPrintDialog::PageRange);
        if (dialog.exec() != QDialog::Accepted) return false;
        // Anything but an explicit page range counts as all pages. FromPage and ToPage then keep
        // what the caller put there, so the caller must have set them to the full range, as
        // btnPrintClick does.
        options.AllPages = printer.printRange() != QPrinter::PageRange;
        if (!options.AllPages) {
            options.FromPage = printer.fromPage();
            options.ToPage = printer.toPage();
        }
        options.Copies = printer.copyCount();
        options.Collate = printer.collateCopies();
        options.PrinterName = printer.printerName();
        // Qt's own PDF output is offered as a printer: the pages go to its file.
        options.OutputFileName =
            printer.outputFormat() == QPrinter::PdfFormat ? DiskPath(printer.outputFileName()) : QString();
        // The index is -1 when the chosen name isn't in the system's list of printers.
        options.PrinterIndex = static_cast<int>(QPrinterInfo::availablePrinterNames().indexOf(options.PrinterName));
        return true;
    }

    bool ExecuteSaveDialog(TSaveDialogOptions& options, QWidget* parent) override {
        QStringList filters;
        const QStringList parts = options.Filter.split(QLatin1Char('|'));
        // The filter comes as caption and pattern in turn, such as "PDF files (*.pdf)|*.pdf". Qt
        // reads the pattern from the parentheses of the caption, so only the parts at even
        // positions are kept.
        for (int i = 0; i < parts.size(); i += 2) filters << parts[i];
        // Repeats with a fresh dialog until the user picks a file that may be written, or cancels.
        for (;;) {
            TDiskSaveDialog dialog(parent, options.Title);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setNameFilters(filters);
            dialog.setDefaultSuffix(options.DefaultExt);
            // Qt's option is the negative of ours, hence the inversion.
            dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.OverwritePrompt);
            // The dialog opens in the folder the name holds, as the disk spells it.
            dialog.selectFile(options.FileName.contains(QLatin1Char('/')) ? DiskPath(options.FileName)
                                                                          : options.FileName);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
            // A desktop's own dialog, too, may hand back a path as typed.
            const QString chosen = DiskPath(dialog.selectedFiles().first());
            QFileInfo info(chosen);
            if (options.NoReadOnlyReturn && info.exists() && !info.isWritable()) {
                MessageDlg(chosen + QStringLiteral("\nThis file is set to read-only.\nTry again with a different file name."),
                           TMsgDlgType::mtWarning, mbOK);
                // The refused name is kept so that the next round opens in the same folder with
                // that name to edit.
                options.FileName = chosen;
                continue;
            }
            options.FileName = chosen;
            return true;
        }
    }

    void PrintPages(const TReportPages& pages) override {
        const auto& settings = pages.PrinterSettings;
        QPrinter printer(QPrinter::HighResolution);
        SetDestination(printer, settings.PrinterName, settings.OutputFileName);
        // Puts the origin at the paper's edge instead of the printable area's. This and the other
        // page settings come before the painter begins, so that they hold from the first page.
        printer.setFullPage(true);
        printer.setPageSize(pages.PageSize);
        printer.setPageOrientation(pages.Orientation);
        printer.setCopyCount(settings.Copies);
        printer.setDocName(pages.Title);
        const int first = std::max(1, settings.FirstPage);
        // A LastPage of 0 means up to the end, and a larger one than there are pages is cut. With
        // five pages, FirstPage 0 and LastPage 9 print pages 1 to 5.
        const int last = settings.LastPage > 0 ? std::min(settings.LastPage, pages.PageCount()) : pages.PageCount();
        QPainter painter;
        if (!painter.begin(&printer)) throw std::runtime_error("Printer selected is not valid");
        // A point is 1/72 inch, so a printer of 600 dots per inch gets 600 / 72, about 8.33 pixels
        // per point.
        const double pixelsPerPoint = printer.resolution() / 72.0;
        for (int n = first; n <= last; ++n) {
            // Beginning the painter has already opened the first sheet, so a new one is asked for
            // only from the second page on: pages 2 to 4 take two calls.
            if (n > first && !printer.newPage()) throw std::runtime_error("Printing failed");
            DrawReportPage(painter, pages.Page(n), pixelsPerPoint);
        }
        // Ending the painter completes the job, so a failure can still show up here after every
        // page was drawn.
        if (!painter.end()) throw std::runtime_error("Printing failed");
    }

    // xdg-open that finds nothing only after its moment tells the user then.
    bool OpenFile(const QString& path) override {
        // Failure can come in two ways: a false result at once, which Export reports itself, or
        // the callback later, when Export has already returned.
        return OpenUrl(QUrl::fromLocalFile(path), [path] { TellNotOpened(path); });
    }
};

// Null stands for the Qt dialogs. The pointer isn't owned: whoever installs an object must keep it
// alive until it is replaced.
TReportDialogs* installedDialogs = nullptr;

}  // namespace

void TReportDialogs::PrintPage(const TPrintDialogOptions& destination, const QString& title,
                               QPageLayout::Orientation orientation,
                               const std::function<void(QPainter&, const QRect&)>& draw) {
    // The printer lives only for this call; the drawing and the error handling are PrintPageOn's,
    // which also takes a printer set up by its caller.
    QPrinter printer(QPrinter::HighResolution);
    SetDestination(printer, destination.PrinterName, destination.OutputFileName);
    PrintPageOn(printer, title, orientation, draw);
}

void PrintPageOn(QPrinter& printer, const QString& title, QPageLayout::Orientation orientation,
                 const std::function<void(QPainter&, const QRect&)>& draw) {
    printer.setFullPage(true);
    printer.setPageOrientation(orientation);
    printer.setDocName(title);
    QPainter painter;
    if (!painter.begin(&printer)) throw std::runtime_error("Printer selected is not valid");
    try {
        // The callback gets the whole sheet in device pixels, margins included, to match the
        // full-page mode set above.
        draw(painter, printer.pageLayout().fullRectPixels(printer.resolution()));
    } catch (...) {
        // The job is aborted before the painter ends, because ending it normally would complete a
        // half-drawn page. The exception then goes on to the caller.
        printer.abort();
        painter.end();
        throw;
    }
    if (!painter.end()) throw std::runtime_error("Printing failed");
}

// The Qt dialogs are built on the first call, even when others are installed, and live until the
// program ends.
TReportDialogs& ReportDialogs() {
    static TQtReportDialogs qtDialogs;
    return installedDialogs ? *installedDialogs : qtDialogs;
}

// Returns what was installed before, so that a caller can put it back afterwards. Null brings back
// the Qt dialogs.
TReportDialogs* SetReportDialogs(TReportDialogs* dialogs) {
    TReportDialogs* previous = installedDialogs;
    installedDialogs = dialogs;
    return previous;
}

// ---------------------------------------------------------------------------
// The preview control

namespace {

// The page at the control's zoom.
class TPreviewSheet : public QWidget {
public:
    // The reference stays valid because the preview control owns the sheet and so outlives it.
    TPreviewSheet(TQRPreview& preview, QWidget* parent) : QWidget(parent), preview_(preview) {}

    // Device pixels... screen pixels per point at the zoom.
    double PixelsPerPoint() const { return preview_.Zoom() / 100.0 * logicalDpiY() / 72.0; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const auto& pages = preview_.Pages();
        // The page number may lie beyond the pages made so far. The sheet then stays blank white
        // until the page arrives and triggers a repaint.
        if (!pages || preview_.PageNumber() < 1 || preview_.PageNumber() > pages->PageCount()) return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        DrawReportPage(painter, pages->Page(preview_.PageNumber()), PixelsPerPoint());
    }

private:
    TQRPreview& preview_;
};

}  // namespace

TQRPreview::TQRPreview(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("QRPreview1"));
    setBackgroundRole(QPalette::Dark);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    sheet_ = new TPreviewSheet(*this, this);
    // The scroll area takes ownership of the sheet.
    setWidget(sheet_);
    // The sheet's size must follow paper and zoom; a resizable widget would be stretched to the
    // window instead.
    setWidgetResizable(false);
}

// Null is allowed and detaches the control from its pages, as the window's destructor does.
void TQRPreview::SetPages(std::shared_ptr<TReportPages> pages) {
    // The old set is shared and may live on elsewhere, so its signals are cut off, or they would
    // still reach this control.
    if (pages_) disconnect(pages_.get(), nullptr, this, nullptr);
    pages_ = std::move(pages);
    pageNumber_ = 1;
    if (pages_) {
        // Only the arrival of the page on view needs a repaint; the signal is passed on for every
        // page, since the window's page count changes each time.
        connect(pages_.get(), &TReportPages::PageAvailable, this, [this](int n) {
            if (n == pageNumber_) sheet_->update();
            emit PageAvailable(n);
        });
        connect(pages_.get(), &TReportPages::GenerationEnded, this, &TQRPreview::GenerationEnded);
    }
    Resize();
}

// Takes the number unchecked. The window's buttons keep it in range, and painting skips a number
// that has no page.
void TQRPreview::SetPageNumber(int n) {
    pageNumber_ = n;
    sheet_->update();
}

void TQRPreview::SetZoom(int percent) {
    zoom_ = percent;
    Resize();
}

void TQRPreview::Resize() {
    // Without pages the sheet takes the size of Letter paper, so that the window has something to
    // show.
    const QSizeF paper = pages_ ? pages_->PaperSize() : QPageSize(QPageSize::Letter).size(QPageSize::Point);
    // Letter is 612 by 792 points: at 100 percent on a screen of 96 dots per inch the scale is 96
    // / 72, which makes a sheet of 816 by 1056 pixels.
    const double scale = static_cast<TPreviewSheet*>(sheet_)->PixelsPerPoint();
    sheet_->resize(static_cast<int>(std::lround(paper.width() * scale)),
                   static_cast<int>(std::lround(paper.height() * scale)));
    sheet_->update();
}

// ---------------------------------------------------------------------------
// Placement and file names

QRect PreviewPlacement(QPageLayout::Orientation orientation, double screenScale, QSize screen,
                       int workAreaBottom) {
    // Starts from a designed size, tall for portrait and wide for landscape, and scales it before
    // fitting it to the screen. At a scale of 1.5 a portrait window wants 1350 by 1875.
    const bool landscape = orientation == QPageLayout::Landscape;
    int height = landscape ? 900 : 1250;
    int width = landscape ? 1150 : 900;
    if (screenScale != 1) {
        height = static_cast<int>(std::lround(height * screenScale));
        width = static_cast<int>(std::lround(width * screenScale));
    }
    int top;
    // Height is limited by the work area but centred on the whole screen. On 1920 by 1080 with a
    // work area ending at 1040, a portrait window of 1250 is cut to 1040 at top 0, while a
    // landscape one of 900 sits at (1080 - 900) / 2 = 90.
    if (workAreaBottom < height) {
        top = 0;
        height = workAreaBottom;
    } else {
        top = static_cast<int>(std::lround((screen.height() - height) / 2.0));
    }
    int left;
    // On the same screen the portrait width of 900 fits and gives a left edge of (1920 - 900) / 2
    // = 510.
    if (screen.width() < width) {
        left = 0;
        width = screen.width();
    } else {
        left = static_cast<int>(std::lround((screen.width() - width) / 2.0));
    }
    return QRect(left, top, width, height);
}

// Each character that Windows file names can't hold becomes one blank, so "Sales 1/2" turns into
// "Sales 1 2". A slash left in would make the save dialog take the title's first part for a
// folder.
QString PreviewFileName(const QString& title) {
    QString name = title;
    for (QChar& c : name) {
        if (QStringLiteral("\"*/:<>?\\|").contains(c)) c = QLatin1Char(' ');
    }
    return name;
}

// ---------------------------------------------------------------------------
// The window

namespace {

QToolButton* SpeedButton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& hint,
                         const QString& glyph) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    button->setText(glyph);
    button->setAutoRaise(true);
    // A speed button never takes the focus: the page keeps it, for the wheel
    // and the Up and Down keys.
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(button);
    return button;
}

}  // namespace

TfrmPreview::TfrmPreview(const QString& name) : TForm(name) {
    SetKeyPreview(true);
    SetClientSize(640, 480);
    auto* layout = new QVBoxLayout(Client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    panelPreview = new QFrame(Client());
    panelPreview->setObjectName(QStringLiteral("panelPreview"));
    panelPreview->setFixedHeight(28);
    panelPreview->setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(panelPreview);
    row->setContentsMargins(2, 0, 2, 0);
    btnFirst = SpeedButton(panelPreview, row, "btnFirst", QStringLiteral("First Page"), QStringLiteral("|<"));
    btnPrev = SpeedButton(panelPreview, row, "btnPrev", QStringLiteral("Previous Page"), QStringLiteral("<"));
    panelPageNumber = new QLabel(QStringLiteral("Page 1 of 1"), panelPreview);
    panelPageNumber->setObjectName(QStringLiteral("panelPageNumber"));
    panelPageNumber->setAlignment(Qt::AlignCenter);
    panelPageNumber->setMinimumWidth(110);
    row->addWidget(panelPageNumber);
    // Never wider than the strip leaves it: the window keeps its size.
    lblGenerating = new TElidedLabel(QStringLiteral("Generating pages..."), panelPreview);
    lblGenerating->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblGenerating->setObjectName(QStringLiteral("lblGenerating"));
    lblGenerating->hide();
    btnNext = SpeedButton(panelPreview, row, "btnNext", QStringLiteral("Next Page"), QStringLiteral(">"));
    btnLast = SpeedButton(panelPreview, row, "btnLast", QStringLiteral("Last Page"), QStringLiteral(">|"));
    Label1 = new QLabel(QStringLiteral("Zoom"), panelPreview);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(Label1);
    SpinEdit1 = new TSpinEdit(panelPreview, "Zoom");
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(20, 200);
    SpinEdit1->setSingleStep(10);
    // The signals are connected only at the end of the constructor, so this value triggers no zoom
    // change while the preview control doesn't exist yet.
    SpinEdit1->setValue(100);
    row->addWidget(SpinEdit1);
    btnPrint = SpeedButton(panelPreview, row, "btnPrint", QStringLiteral("Print"), QStringLiteral("Print"));
    btnExcel = SpeedButton(panelPreview, row, "btnExcel", QStringLiteral("Export to Excel"), QStringLiteral("Excel"));
    btnPDF = SpeedButton(panelPreview, row, "btnPDF", QStringLiteral("Export to PDF"), QStringLiteral("PDF"));
    row->addWidget(lblGenerating, 1);
    row->addStretch();
    layout->addWidget(panelPreview);

    QRPreview1 = new TQRPreview(Client());
    layout->addWidget(QRPreview1, 1);

    // The work area's bottom edge, read once.
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Stays at its initial value when there is no screen; FormShow uses the screen height
        // unless this is above zero.
        workAreaBottom_ = area.y() + area.height();
    }

    // Handlers can throw, as printing does on a bad printer, and Qt doesn't support exceptions
    // leaving a slot. RunGuarded therefore stands between the signal and the handler.
    connect(btnFirst, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnFirstClick(); }); });
    connect(btnPrev, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnPrevClick(); }); });
    connect(btnNext, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnNextClick(); }); });
    connect(btnLast, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnLastClick(); }); });
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { RunGuarded([this] { SpinEdit1Change(); }); });
    connect(QRPreview1, &TQRPreview::PageAvailable, this,
            [this](int n) { RunGuarded([this, n] { QRPreview1PageAvailable(n); }); });
    connect(QRPreview1, &TQRPreview::GenerationEnded, this, [this] { ShowGenerating(); });
    connect(btnPrint, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnPrintClick(); }); });
    connect(btnPDF, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnPDFClick(); }); });
    connect(btnExcel, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnExcelClick(); }); });
}

TfrmPreview::~TfrmPreview() {
    // Covers a window destroyed without going through FormClose; after a normal close the callback
    // is already gone and this does nothing.
    RunAfterPreview();
    // The pages go now, unless their report still holds them; what they
    // took goes back to the system.
    QRPreview1->SetPages(nullptr);
    // Comes after the pages are released, or their memory couldn't be among what is returned.
    ReturnFreedMemory();
}

void TfrmPreview::RunAfterPreview() {
    if (!afterPreview_) return;
    // The callback is taken out before it runs, so a second call, even one made from inside it,
    // finds nothing. The explicit reset is needed because a moved-from std::function isn't
    // guaranteed to be empty.
    std::function<void()> after = std::move(afterPreview_);
    afterPreview_ = nullptr;
    RunGuarded(after);
}

void TfrmPreview::ShowPageNumber() {
    // The count is that of the pages made so far, so the label grows while the report is being
    // generated.
    const int count = QRPreview1->Pages() ? QRPreview1->Pages()->PageCount() : 0;
    panelPageNumber->setText(QStringLiteral("Page %1 of %2").arg(QRPreview1->PageNumber()).arg(count));
}

// Translates the page set's state into the strip: the notice shows while generating and after a
// cancel or failure, and the output buttons work only once the set is finished.
void TfrmPreview::ShowGenerating() {
    const std::shared_ptr<TReportPages>& pages = QRPreview1->Pages();
    const TReportPages::TState state = pages ? pages->State() : TReportPages::psEmpty;
    // Printed or exported, the report is all its pages: not before they are
    // made, and never when their making stopped short of the end.
    if (state == TReportPages::psCancelled || state == TReportPages::psFailed) {
        lblGenerating->setText(state == TReportPages::psCancelled
                                   ? QStringLiteral("Incomplete report: its generation was cancelled")
                                   : QStringLiteral("Incomplete report: an error stopped its generation"));
        lblGenerating->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    }
    lblGenerating->setVisible(state == TReportPages::psGenerating || state == TReportPages::psCancelled ||
                              state == TReportPages::psFailed);
    for (QToolButton* button : {btnPrint, btnExcel, btnPDF}) button->setEnabled(state == TReportPages::psFinished);
    ShowPageNumber();
}

void TfrmPreview::FormShow() {
    SpinEdit1->setValue(100);
    QRPreview1->SetPageNumber(1);
    // The page has the focus, so that the wheel (each notch an Up or Down key
    // for the focused control) and the arrow keys scroll it from the start.
    QRPreview1->setFocus(Qt::OtherFocusReason);
    if (isMinimized()) showNormal();
    const QPageLayout::Orientation orientation =
        QRPreview1->Pages() ? QRPreview1->Pages()->Orientation : QPageLayout::Portrait;
    QSize screenSize(1024, 768);
    if (QScreen* screen = this->screen()) screenSize = screen->geometry().size();
    // The designed sizes are for 96 pixels per inch, so 144 gives a scale of 1.5.
    const QRect place = PreviewPlacement(orientation, Application().PixelsPerInch() / 96.0, screenSize,
                                         workAreaBottom_ > 0 ? workAreaBottom_ : screenSize.height());
    // The place is the outer edge: the frame's share comes off the size.
    resize(place.size() - (FrameSize() - size()));
    MoveFrameTo(place.topLeft());
    // Generation may have ended before the window was shown, so the state is read here and not
    // left to the signal alone.
    ShowGenerating();
}

void TfrmPreview::btnFirstClick() {
    QRPreview1->SetPageNumber(1);
    ShowPageNumber();
}

void TfrmPreview::btnPrevClick() {
    if (QRPreview1->PageNumber() > 1) QRPreview1->SetPageNumber(QRPreview1->PageNumber() - 1);
    ShowPageNumber();
}

// The count is read at each click, since more pages may have arrived. On the last one the click
// only refreshes the label.
void TfrmPreview::btnNextClick() {
    const int count = QRPreview1->Pages() ? QRPreview1->Pages()->PageCount() : 0;
    if (QRPreview1->PageNumber() < count) QRPreview1->SetPageNumber(QRPreview1->PageNumber() + 1);
    ShowPageNumber();
}

void TfrmPreview::btnLastClick() {
    const int count = QRPreview1->Pages() ? QRPreview1->Pages()->PageCount() : 0;
    // With no pages yet the number stays at 1, so the first page appears as soon as it is made.
    QRPreview1->SetPageNumber(std::max(1, count));
    ShowPageNumber();
}

void TfrmPreview::SpinEdit1Change() { QRPreview1->SetZoom(SpinEdit1->value()); }

void TfrmPreview::QRPreview1PageAvailable(int pageNumber) {
    ShowPageNumber();
    // Setting the same zoom again is done for its resize: the sheet is measured anew from the
    // pages' paper size now that there is a page to show.
    if (pageNumber == 1) QRPreview1->SetZoom(SpinEdit1->value());
}

void TfrmPreview::btnPrintClick() {
    const std::shared_ptr<TReportPages>& pages = QRPreview1->Pages();
    // Checks again what the disabled button already ensures, so the handler also holds when it is
    // called directly.
    if (!pages || !pages->Complete()) return;
    const int count = pages->PageCount();
    // Range and copies start afresh each time, while the printer name is left alone, so the dialog
    // opens on the printer chosen last.
    PrintDialog1.PageRangeEnabled = true;
    PrintDialog1.AllPages = true;
    PrintDialog1.FromPage = 1;
    PrintDialog1.MinPage = 1;
    PrintDialog1.ToPage = count;
    PrintDialog1.MaxPage = count;
    PrintDialog1.Copies = 1;
    // Collating makes a difference only from two pages on.
    PrintDialog1.Collate = count >= 2;
    if (!ReportDialogs().ExecutePrintDialog(PrintDialog1, this)) return;
    // The choices are stored in the page set, because PrintPages takes nothing else and reads its
    // destination and range from there.
    auto& settings = pages->PrinterSettings;
    settings.PrinterIndex = PrintDialog1.PrinterIndex;
    settings.PrinterName = PrintDialog1.PrinterName;
    settings.OutputFileName = PrintDialog1.OutputFileName;
    settings.FirstPage = PrintDialog1.FromPage;
    settings.LastPage = PrintDialog1.ToPage;
    settings.Copies = PrintDialog1.Copies;
    if (PrintDialog1.Copies > 1) {
        // One job per copy, so that every printer collates them.
        settings.Copies = 1;
        // Three copies become three jobs of one copy each. The loop counts by the dialog's number,
        // as the one in the settings has just been set to 1.
        for (int copy = 0; copy < PrintDialog1.Copies; ++copy) {
            ReportDialogs().PrintPages(*pages);
            // Between jobs the window is redrawn and pending events are handled, so it doesn't
            // look frozen during a long run.
            repaint();
            Application().ProcessMessages();
        }
    } else {
        ReportDialogs().PrintPages(*pages);
    }
}

// The common path of both exports: ask for a file, write it with progress, then open it. The
// callers differ only in texts and in the function that writes the format.
void TfrmPreview::Export(const QString& title, const QString& ext, const QString& filter,
                         void (*write)(const TReportPages&, const QString&, const TExportProgress&)) {
    // A copy of the shared pointer, not a reference: the dialogs run their own event loops, and
    // the pages must last until the writing is over.
    const std::shared_ptr<TReportPages> pages = QRPreview1->Pages();
    if (!pages || !pages->Complete()) return;
    SaveDialog1.Title = title;
    SaveDialog1.DefaultExt = ext;
    SaveDialog1.Filter = filter;
    // The report's title is used while there is a report, otherwise the one stored with the pages.
    SaveDialog1.FileName = PreviewFileName(QuickReport ? QuickReport->ReportTitle : pages->Title);
    SaveDialog1.OverwritePrompt = true;
    SaveDialog1.NoReadOnlyReturn = true;
    if (!ReportDialogs().ExecuteSaveDialog(SaveDialog1, this)) return;
    // Declared outside the block so that the hourglass is gone before a message waits for the
    // user.
    bool opened = false;
    {
        THourGlass hourGlass;
        {
            // The file is put in place only when complete: Cancel leaves none.
            TfrmWorkProgress progress(title, QStringLiteral("Writing ") + QFileInfo(SaveDialog1.FileName).fileName(),
                                      TWorkProgress::Cancellable);
            try {
                write(*pages, SaveDialog1.FileName, [&progress](int done, int total) { progress.Work().Show(done, total); });
            } catch (...) {
                // A failed export has used memory too, so it is given back before the exception
                // goes on. The file isn't opened then.
                ReturnFreedMemory();
                throw;
            }
        }
        ReturnFreedMemory();
        // Runs after the inner block, so the progress window has closed before another program
        // comes up.
        opened = ReportDialogs().OpenFile(SaveDialog1.FileName);
    }
    // Nothing on this machine opens the file: the user learns where it is.
    if (!opened) TellNotOpened(SaveDialog1.FileName);
}

void TfrmPreview::btnPDFClick() {
    Export(QStringLiteral("Export Report to PDF"), QStringLiteral("pdf"), QStringLiteral("PDF files (*.pdf)|*.pdf"),
           &ExportReportToPdf);
}

void TfrmPreview::btnExcelClick() {
    Export(QStringLiteral("Export Report to Excel"), QStringLiteral("xlsx"),
           QStringLiteral("Excel files (*.xlsx)|*.xlsx"), &ExportReportToXlsx);
}

// Only a plain Escape closes the window; with Shift or Ctrl it is left to the focused control.
// Setting the key to 0 marks it as used.
void TfrmPreview::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key != Qt::Key_Escape || shift != Qt::NoModifier) return;
    key = 0;
    Close();
}

void TfrmPreview::FormClose(TCloseAction& action) {
    const std::shared_ptr<TReportPages>& pages = QRPreview1->Pages();
    if (pages && pages->Generating()) {
        // While pages are still being made the window stays open whatever Cancel returns; its
        // result only picks the message. The user closes the window again once generation has
        // ended.
        action = caNone;
        if (pages->Cancel()) {
            MessageDlg(QStringLiteral("Report generation has been cancelled."), TMsgDlgType::mtInformation, mbOK);
        } else {
            MessageDlg(QStringLiteral("Preview cannot be closed while report is being generated."),
                       TMsgDlgType::mtInformation, mbOK);
        }
        return;
    }
    action = caFree;
    // The callback runs at the close itself and doesn't wait for the window to be destroyed.
    RunAfterPreview();
}

// ---------------------------------------------------------------------------
// The hand-over

TfrmPreview* ShowReportPreview(TQuickReport& report, std::shared_ptr<TReportPages> pages,
                               std::function<void()> afterPreview) {
    QString name = QStringLiteral("frmPreview");
    // Finds a free name, since several previews can be open. With "frmPreview" and "frmPreview_1"
    // taken, the loop stops at "frmPreview_2".
    for (int i = 1; Application().FindForm(name); ++i) name = QStringLiteral("frmPreview_%1").arg(i);
    // No owner is given; the window is freed when it closes, through caFree in FormClose.
    auto* form = new TfrmPreview(name);
    frmPreview = form;
    form->setWindowTitle(report.ReportTitle);
    // Pages must be set before Show, because FormShow takes the window's orientation and the state
    // of the buttons from them.
    form->QRPreview1->SetPages(std::move(pages));
    form->QuickReport = &report;
    form->SetAfterPreview(std::move(afterPreview));
    form->Show();
    return form;
}

}  // namespace ostrel
