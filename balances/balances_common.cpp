/*
 * Turns yearly amount rows into the figures shown and exported, writes comma-separated files, and
 * drives the windows that list query rows. A window's controls are built in order: MakePanel
 * first, then further panel buttons, then LayoutPanelAndGrid, and SizeOnFirstShow once the grid
 * exists. Filtering goes through ReplaceLine, which rewrites one numbered line of the statement
 * and reopens the query. The check on mnuFilter is the shared filter state, from which
 * ShowFilterState derives the caption and the image. ExportRows walks the same query and sends its
 * lines through TCsvFile, whose errors arrive as exceptions.
 */
#include "balances/balances_common.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QSaveFile>
#include <cmath>

#include "balances/inquiry_filter.h"
#include "platform/application.h"
#include "platform/dataset.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/help_service.h"
#include "platform/message_service.h"
#include "platform/number_format.h"
#include "platform/screen_text.h"
#include "platform/preview_form.h"
#include "platform/typed_fields.h"
#include "platform/work_progress.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

// The text 5" pipe becomes "5"" pipe", so a comma or quote inside the text cannot end the field
// early.
std::string CsvQuote(const std::string& text) {
    if (text.empty()) return {};
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Balance has no case of its own but comes from the default, which mirrors the fallback in
// DisplayModeOfWord; a word written here therefore reads back as the same mode.
const char* DisplayModeWord(TDisplayMode mode) {
    switch (mode) {
        case TDisplayMode::Auto: return "Auto";
        case TDisplayMode::NetChange: return "NetChange";
        default: return "Balance";
    }
}

TDisplayMode DisplayModeOfWord(const std::string& word) {
    if (word == "Auto") return TDisplayMode::Auto;
    if (word == "NetChange") return TDisplayMode::NetChange;
    return TDisplayMode::Balance;
}

TPeriodFigures PeriodFigures(TDisplayMode mode, int accountType, const TYearAmounts& row) {
    TPeriodFigures figures;
    const bool netChange =
        mode == TDisplayMode::NetChange || (mode == TDisplayMode::Auto && (accountType == 3 || accountType == 4));
    // The amounts are already the figures wanted, so they go out unchanged, with Null still Null
    // and the opening balance left out.
    if (netChange) return row.Amount;
    // Balances in the currency type: a balance back at zero is exactly zero.
    Currency running = row.OpeningBal.value_or(Currency{});
    // Opening 100 with amounts -100, Null and 50 gives 0, blank and 50: period 1 shows its zero
    // because it has an amount, period 2 has neither amount nor balance. With opening 100 and a
    // Null first amount, period 1 shows 100.
    for (int n = 0; n < 12; ++n) {
        running += row.Amount[n].value_or(Currency{});
        if (row.Amount[n] || running.Value != 0) figures[n] = running;
    }
    return figures;
}

// The total stays Null until the first amount that is not Null, so 50 and -50 give 0 while twelve
// Nulls give Null.
std::optional<Currency> TotalChange(const TYearAmounts& row) {
    std::optional<Currency> total;
    for (const auto& amount : row.Amount) {
        if (amount) total = total.value_or(Currency{}) + *amount;
    }
    return total;
}

TYearAmounts YearAmountsOf(const TDataSet& data) {
    // Null is tested before the value is read, because PeriodFigures and TotalChange treat a
    // missing amount differently from a zero one.
    auto money = [&](const std::string& name) -> std::optional<Currency> {
        const TField* f = data.FieldByName(name);
        if (f->IsNull()) return std::nullopt;
        return f->AsCurrency();
    };
    TYearAmounts row;
    row.OpeningBal = money("OpeningBal");
    // Field names count from 1 and the array from 0, so Amount[0] holds Amount1 and Amount[11]
    // holds Amount12.
    for (int n = 0; n < 12; ++n) row.Amount[n] = money("Amount" + std::to_string(n + 1));
    return row;
}

std::string CsvNumber(const TField* field) {
    if (field->IsNull()) return {};
    // Types with decimals go through the canonical currency text; the rest are read as whole
    // numbers, so the field passed must be numeric.
    switch (field->DataType()) {
        case ftFloat: case ftCurrency: case ftBCD: return vovida::FormatCanonicalCurrency(field->AsCurrency());
        default: return std::to_string(field->AsLargeInt());
    }
}

TCsvFile::TCsvFile(const QString& path) : file_(path), path_(path) {
    // The file is opened without text mode, so the CR LF added by Write reaches the disk
    // untranslated on each platform.
    if (!file_.open(QIODevice::WriteOnly)) Fail();
}

void TCsvFile::Write(const std::string& line) {
    // A short write counts as a failure too, hence the comparison with the full length instead of
    // a test for a negative result.
    if (file_.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()) ||
        file_.write("\r\n", 2) != 2) {
        Fail();
    }
}

void TCsvFile::Commit() {
    if (!file_.commit()) Fail();
}

void TCsvFile::Fail() {
    // The reason is read before cancelWriting, so that cancelling cannot alter the text reported.
    // The cancel also keeps a later commit from putting a partial file in place.
    const QString reason = file_.errorString();
    file_.cancelWriting();
    throw vovida::EDatabaseError((QStringLiteral("Unable to write '") + path_ + QStringLiteral("': ") + reason).toStdString());
}

QString AskCsvFileName(const QString& fileName, QWidget* parent) {
    TSaveDialogOptions options;
    options.DefaultExt = QStringLiteral("csv");
    options.FileName = fileName;
    options.Filter = QStringLiteral("CSV (Comma delimited) (*.csv)|*.csv");
    options.OverwritePrompt = true;
    options.NoReadOnlyReturn = true;
    // ExportRows takes the empty path as a cancel and stops before it touches the query.
    if (!ReportDialogs().ExecuteSaveDialog(options, parent)) return {};
    return options.FileName;
}

int FittedColumnWidth(const QFont& font, int designed, const std::string& title, const QString& sample) {
    QFont bold = font;
    bold.setBold(true);
    const int padding = TForm::Scaled(10);
    // Padding is added to the measured texts but not to the designed width. A designed 50 at scale
    // 1.25 is 62.5, which nearbyint rounds to the even 62; a title needing 70 with its padding
    // then makes the column 70.
    int width = static_cast<int>(std::nearbyint(designed * ScreenScale));
    width = std::max(width, QFontMetrics(bold).horizontalAdvance(QString::fromStdString(title)) + padding);
    if (!sample.isEmpty()) width = std::max(width, QFontMetrics(font).horizontalAdvance(sample) + padding);
    return width;
}

TField* AddQueryField(TComponent* owner, TDataSet* data, const std::string& prefix, TFieldType type,
                      const char* name, int size, bool calculated) {
    TField* field = DefaultFieldClass(type)(owner);
    // Size, kind and names are settled before the field joins the dataset. A size of 0 leaves the
    // field class's own default, and the prefix goes into the component name only, not into the
    // field name used for lookups.
    if (size) field->SetSize(size);
    if (calculated) field->SetFieldKind(fkCalculated);
    field->SetName(prefix + name);
    field->SetFieldName(name);
    field->SetDataSet(data);
    return field;
}

// ---------------------------------------------------------------------------

TInquiryWindow::TInquiryWindow(const QString& name, const QString& caption)
    : TForm(name), data_(std::make_unique<TComponent>(nullptr)), caption_(caption) {
    setWindowTitle(caption);
    SetPosition(TFormPosition::ScreenCenter);
}

TInquiryWindow::~TInquiryWindow() = default;

// Missing lines are filled with empty ones, so with 10 lines and index 12 three are added before
// the text is put in. If Open raises, the new text is already in the statement.
void TInquiryWindow::ReplaceLine(int index, const std::string& text) {
    TVOVIDAQuery& query = Query();
    query.Close();
    while (query.SQL().Count() <= index) query.SQL().Add(std::string());
    query.SQL().Put(index, text);
    query.Open();
}

void TInquiryWindow::RefreshList() {
    THourGlass wait;
    TVOVIDAQuery& query = Query();
    // A place is kept only for an open list with rows; otherwise the bookmark is empty and the
    // list is simply opened.
    TBookmark place = query.Active() && !query.IsEmpty() ? query.GetBookmark() : TBookmark();
    query.Close();
    query.Open();
    if (!place.empty()) {
        try {
            query.GotoBookmark(place);
        } catch (const std::exception&) {
            // The row is gone: the list stays on its first row.
        }
    }
    query.FreeBookmark(place);
}

void TInquiryWindow::ShowFilterState() {
    // Callers must set the menu check before calling this, as nothing here looks at the statement
    // itself.
    const bool filtered = mnuFilter->isChecked();
    setWindowTitle(filtered ? caption_ + QStringLiteral(" (Filtered)") : caption_);
    imgFilterOff->setVisible(filtered);
}

QString RowsCutText(const TRowsCut& cut) {
    auto count = [](std::int64_t n) {
        return ScreenText(FormatFloat("#,##0", static_cast<double>(n)));
    };
    return QStringLiteral("the first ") + count(cut.Shown) + QStringLiteral(" of ") + count(cut.Total) +
           QStringLiteral(" lines (Max rows)");
}

void TInquiryWindow::ExportRows(const QString& fileName, const std::string& header,
                                const std::function<std::string(const TDataSet&)>& row) {
    const QString path = AskCsvFileName(fileName, this);
    if (path.isEmpty()) return;
    TVOVIDAQuery& query = Query();
    // The bookmark is taken before the loop moves the query; an empty list has no row to return
    // to.
    TBookmark place = query.IsEmpty() ? TBookmark() : query.GetBookmark();
    THourGlass wait;
    query.DisableControls();
    // Both the normal and the failing path end here. A failed GotoBookmark is swallowed so that it
    // neither hides the error being passed on nor skips EnableControls, which must match the
    // DisableControls above.
    auto restore = [&] {
        if (!place.empty()) {
            try {
                query.GotoBookmark(place);
            } catch (const std::exception&) {
            }
        }
        query.FreeBookmark(place);
        query.EnableControls();
    };
    try {
        // Written as the rows are read, its progress shown; the file is put
        // in place only when complete, so Cancel leaves none.
        TfrmWorkProgress progress(windowTitle(), QStringLiteral("Writing ") + QFileInfo(path).fileName(),
                                  TWorkProgress::Cancellable);
        progress.Work().SetRange(query.RecordCount());
        TCsvFile file(path);
        file.Write(header);
        // An exception from reading, formatting, writing or stepping leaves the try block before
        // Commit. The progress window and the file are then destroyed before restore runs, and
        // QSaveFile drops its temporary file.
        for (query.First(); !query.Eof(); query.Next()) {
            file.Write(row(query));
            progress.Work().Step();
        }
        file.Commit();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // This comes after the rows are restored and the file is in place, so the message appears over
    // a working list.
    if (const std::optional<TRowsCut> cut = RowsCut()) {
        MessageDlg(QStringLiteral("Exported ") + RowsCutText(*cut) + QStringLiteral("."), TMsgDlgType::mtInformation,
                   mbOK);
    }
}

void TInquiryWindow::mnuFilterClick() {
    TInquiryFilter& filter = FilterDialog();
    PlaceOver(filter, *this);
    filter.ShowModal();
}

void TInquiryWindow::imgFilterOffClick() {
    // The existing dialog is used, so that none is created merely to be reset. The condition line
    // is then emptied, not removed, which keeps the order and row-limit lines at their numbers.
    // The check is cleared before ShowFilterState reads it.
    ResetFilter(ExistingFilterDialog());
    mnuFilter->setChecked(false);
    ReplaceLine(kInquiryConditionLine, std::string());
    ShowFilterState();
}

void TInquiryWindow::AddFilterItem(QMenu* view) {
    mnuFilter = view->addAction(QStringLiteral("&Filter..."));
    mnuFilter->setCheckable(true);
    connect(mnuFilter, &QAction::triggered, this, [this](bool checked) {
        // Qt has already toggled the item when triggered arrives, so this undoes the toggle.
        // setChecked does not emit triggered, so the handler does not call itself.
        mnuFilter->setChecked(!checked);  // the check shows the list's state, not the click
        RunGuarded([this] { mnuFilterClick(); });
    });
}

void TInquiryWindow::AddRefreshAndHelp(QMenu* view, const char* helpCaption, int helpContext,
                                       std::function<void()> refresh) {
    SetHelpContext(helpContext);
    view->addSeparator();
    QAction* item = view->addAction(QStringLiteral("&Refresh"));
    item->setShortcut(Qt::Key_F5);
    connect(item, &QAction::triggered, this, [refresh] { RunGuarded(refresh); });
    QMenu* help = MenuBar()->addMenu(QStringLiteral("&Help"));
    connect(help->addAction(QLatin1String(helpCaption)), &QAction::triggered, this,
            [helpContext] { ShowHelpContext(helpContext); });
}

void TInquiryWindow::MakePanel() {
    Panel1 = new QWidget(Client());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(Scaled(28));
    // The panel and the label have no click signals used here; their mouse events reach the window
    // through eventFilter.
    Panel1->installEventFilter(this);
    AddPanelButton("Filter", "btnFilter", [this] { mnuFilterClick(); });
    imgFilterOff = new QLabel(QStringLiteral("\u2715"), Panel1);
    imgFilterOff->setObjectName(QStringLiteral("imgFilterOff"));
    imgFilterOff->setToolTip(QStringLiteral("Filter off"));
    imgFilterOff->setAlignment(Qt::AlignCenter);
    imgFilterOff->setGeometry(Scaled(PanelLeft), Scaled(2), Scaled(12), Scaled(12));
    imgFilterOff->installEventFilter(this);
    imgFilterOff->hide();
    // The image keeps its space while hidden. Starting at 2, the Filter button moves the position
    // to 51, the image sits there, and the next button starts at 65.
    PanelLeft += 14;
}

void TInquiryWindow::AddPanelButton(const char* caption, const char* name, std::function<void()> action) {
    auto* button = new QToolButton(Panel1);
    button->setObjectName(QLatin1String(name));
    button->setText(QLatin1String(caption));
    button->setGeometry(Scaled(PanelLeft), Scaled(2), Scaled(48), Scaled(24));
    // Without focus on click, the keyboard stays with the grid.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [action] { RunGuarded(action); });
    PanelLeft += 49;
}

void TInquiryWindow::LayoutPanelAndGrid(QWidget* grid, int width) {
    auto* layout = new QVBoxLayout(Client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(grid, 1);
    // The 28 matches the panel height set in MakePanel; the 200 is a provisional grid height until
    // SizeOnFirstShow replaces it.
    SetClientSize(width, Scaled(28) + Scaled(200));
}

void TInquiryWindow::SizeOnFirstShow(const TDBGrid& grid, int rows) {
    // A height of 0 means not sized yet, so later calls keep the size the user has chosen.
    if (DesignedClientHeight != 0) return;
    // Ten rows of height 17 with a 1 pixel line take 180, to which the panel, a horizontal scroll
    // bar and both frame edges are added. The designed size is read back after setting it, so it
    // records what the window really got.
    const int height = Panel1->height() + rows * (grid.DefaultRowHeight() + grid.GridLineWidth()) +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * grid.frameWidth();
    SetClientSize(Client()->width(), height);
    DesignedClientHeight = Client()->height();
    DesignedClientWidth = Client()->width();
}

bool TInquiryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::MouseButtonDblClick) {
        // Double-clicking the panel restores the designed size; before the first show there is
        // none, and the event is only consumed.
        if (DesignedClientHeight > 0) SetClientSize(DesignedClientWidth, DesignedClientHeight);
        return true;
    }
    if (watched == imgFilterOff && event->type() == QEvent::MouseButtonRelease) {
        RunGuarded([this] { imgFilterOffClick(); });
        return true;
    }
    return TForm::eventFilter(watched, event);
}

}  // namespace ostrel
