// What the balance, history and budget windows share: the numbered lines of
// their statements, the account display texts, the period figures of a yearly
// amount row, the quoting and writing of their comma-separated exports, and the
// base of the inquiry windows (a query whose condition, order and row-limit
// lines other windows replace by number, a Filter menu item, the filter-off
// image and the designed size).
#pragma once

#include <QSaveFile>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ledger/ledger_common.h"
#include "platform/db_types.h"
#include "platform/form_base.h"
#include "storage/lib/currency.h"

class QAction;
class QMenu;
class QFont;
class QLabel;

namespace ostrel {

class TComponent;
class TDataSet;
class TDBGrid;
class TInquiryFilter;
class TField;
class TVOVIDAQuery;
using vovida::Currency;

// Lines of the inquiry statements replaced by number: the condition line is
// kInquiryConditionLine (ledger_common.h); the order line follows it, and GL
// History's row limit ("TOP n" or empty) follows the order.
constexpr int kInquiryOrderLine = 11;
constexpr int kHistoryTopLine = 12;

// One text field of the comma-separated exports: every double quote doubled,
// then a non-empty text enclosed in double quotes; an empty text stays empty.
std::string CsvQuote(const std::string& text);

// What the period columns of GL Totals and GL Budget show.
enum class TDisplayMode { Auto, Balance, NetChange };
// "Auto", "Balance", "NetChange"; and back (anything else reads as Balance).
const char* DisplayModeWord(TDisplayMode mode);
TDisplayMode DisplayModeOfWord(const std::string& word);

// A yearly amount row: the opening balance and twelve net changes, Null as nullopt.
struct TYearAmounts {
    std::optional<Currency> OpeningBal;
    std::array<std::optional<Currency>, 12> Amount;
};
using TPeriodFigures = std::array<std::optional<Currency>, 12>;
// The twelve figures shown: net changes (Null kept) for Net Change, and for
// Auto on Revenue (3) and Expense (4) accounts; otherwise running balances
// from the opening balance (Null as 0), a period whose amount is Null and whose
// balance is exactly zero being blank.
TPeriodFigures PeriodFigures(TDisplayMode mode, int accountType, const TYearAmounts& row);
// The sum of the twelve amounts (Null as 0) without the opening balance; Null
// when all twelve are Null.
std::optional<Currency> TotalChange(const TYearAmounts& row);
// The row's amounts from the fields OpeningBal and Amount1..Amount12.
TYearAmounts YearAmountsOf(const TDataSet& data);

// Plain number text of the exports: "." as the decimal point whatever the
// regional settings, no grouping, a leading minus, up to four decimals; empty
// for Null.
std::string CsvNumber(const TField* field);

// A file of lines, each ended by CR LF, written as they come through a
// temporary file put in place only by Commit, so a failure or a cancel on the
// way leaves the old file as it was; raises a message naming the file when
// writing fails.
class TCsvFile {
public:
    explicit TCsvFile(const QString& path);
    void Write(const std::string& line);
    // Puts the file in place.
    void Commit();

private:
    [[noreturn]] void Fail();
    QSaveFile file_;
    QString path_;
};
// The save dialog of an export: default extension "csv", the file name given,
// filter "CSV (Comma delimited) (*.csv)|*.csv"; the chosen path, empty when
// cancelled.
QString AskCsvFileName(const QString& fileName, QWidget* parent);

// A grid column's width: the designed width times the screen scale, widened
// where the grid's font needs more for the title in bold or for sample text.
int FittedColumnWidth(const QFont& font, int designed, const std::string& title, const QString& sample);

// A field of a window's query, of the given type, size and kind.
TField* AddQueryField(TComponent* owner, TDataSet* data, const std::string& prefix, TFieldType type, const char* name,
                      int size = 0, bool calculated = false);

// The rows a list's row limit leaves out: Shown of Total rows.
struct TRowsCut {
    std::int64_t Shown = 0;
    std::int64_t Total = 0;
};
// "the first 100 of 283 lines (Max rows)".
QString RowsCutText(const TRowsCut& cut);

// The base of GL Totals, GL History and GL Budget.
class TInquiryWindow : public TForm {
    Q_OBJECT
public:
    TInquiryWindow(const QString& name, const QString& caption);
    ~TInquiryWindow() override;

    // The statement whose lines other windows replace.
    virtual TVOVIDAQuery& Query() const = 0;
    // Closes the query, puts text into line index and opens it again.
    void ReplaceLine(int index, const std::string& text);
    // Reopens the query and returns to the current row when it is still there.
    void RefreshList();
    // Shows whether the list is filtered: caption and filter-off image.
    void ShowFilterState();
    // The rows the list's row limit leaves out, counted by one query over the
    // same condition; none while the list holds fewer rows than its limit,
    // and for a list without a limit.
    virtual std::optional<TRowsCut> RowsCut() const { return std::nullopt; }
    // Walks every row of the list into lines after header, written as they
    // come to a file chosen in the save dialog, its progress shown (Cancel
    // leaves no file); the list returns to its row, with its controls back
    // on, whether or not writing succeeded. A list cut by its row limit says
    // so in a message once the file is written.
    void ExportRows(const QString& fileName, const std::string& header,
                    const std::function<std::string(const TDataSet&)>& row);

    QAction* mnuFilter = nullptr;   // checked: the list is filtered
    QLabel* imgFilterOff = nullptr; // shown while filtered
    QWidget* Panel1 = nullptr;      // the button panel
    int DesignedClientHeight = 0;   // 0 until the first show
    int DesignedClientWidth = 0;

    // The filter dialog placed over the window, modal.
    void mnuFilterClick();
    // The filter-off image: the dialog reset, the list unfiltered.
    void imgFilterOffClick();

protected:
    // The window's filter dialog, made on first use; and the one made, or null.
    virtual TInquiryFilter& FilterDialog() const = 0;
    virtual TInquiryFilter* ExistingFilterDialog() const = 0;
    // The View menu's "&Filter..." item (checked: filtered), which runs mnuFilterClick.
    void AddFilterItem(QMenu* view);
    // Refresh (F5) at the end of the View menu and the Help menu with its one
    // item, which opens the window's help context (F1 too).
    void AddRefreshAndHelp(QMenu* view, const char* helpCaption, int helpContext, std::function<void()> refresh);
    // The button panel with its Filter button and the filter-off image beside it.
    void MakePanel();
    // A speed button on the panel, after the ones made before.
    void AddPanelButton(const char* caption, const char* name, std::function<void()> action);
    // The panel above grid, which takes the rest of the client area.
    void LayoutPanelAndGrid(QWidget* grid, int width);
    // On the first show: rows grid lines (title included) tall; the size is the designed one.
    void SizeOnFirstShow(const TDBGrid& grid, int rows);
    int PanelLeft = 2;  // where the next panel control goes (designed pixels)
    void FormClose(TCloseAction& action) override { action = caHide; }
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<TComponent> data_;  // the window's components
    QString caption_;                   // caption without " (Filtered)"
};

}  // namespace ostrel
