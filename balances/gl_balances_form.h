// TfrmGLBalances ("GL Totals", component "frmGLBalances"): one row per account,
// sub-account combination and fiscal year of GLActual, with the opening
// balance, twelve period figures (running balances or net changes) and the
// year's total change. Every account is listed, one without yearly rows once
// with blank figures. Filtered (Part of its statement at line 10), sorted
// (line 11), searched with the account picker, exported to CSV, printed; a row
// jumps to the account's posted history. One instance, hidden on close.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "balances/balances_common.h"

class QMenu;

namespace ostrel {

class TColumn;
class TDataSource;
class TField;
class TmyDBGrid;
class TVOVIDAQuery;

// The statement of GL Totals, line by line (10: condition, 11: order).
std::vector<std::string> GLBalancesLines();
// The order lines of the two sorts.
extern const char* const kBalancesOrderByAccount;
extern const char* const kBalancesOrderByName;
// Adds the fields of the Totals statement to query (withTotal: AmountTot too)
// and computes its calculated fields by the display mode mode() gives.
void AddGLBalancesFields(TComponent* owner, TVOVIDAQuery* query, bool withTotal,
                         std::function<TDisplayMode()> mode);
// The CSV header and one row of the Totals export (and of the budget's, which
// has the same 24 columns).
std::string GLBalancesCsvHeader();
std::string GLBalancesCsvRow(const TDataSet& row);

class TDBGrid;
class TfrmGLBalancesFilter;
// The run-time grid of GL Totals and GL Budget: a zero-width spacer, then
// "Account no.", "Name", "Year", "Opening Balance", twelve period columns on
// the fields amountPrefix + 1 to 12 and "Total Change", the first title bold;
// adds the scaled column widths to designedWidth. Read-only, whole rows.
TmyDBGrid* NewYearAmountGrid(QWidget* parent, TDataSource* source, const char* amountPrefix, int& designedWidth);
// Makes the title of the sort column bold: the name column's when byName.
void MarkSortColumn(TDBGrid& grid, bool byName);
// The Find of both windows: the account picker placed over window, limited to
// the filter's type when typeIndex is not -1, by number for a digit typed and
// by name otherwise; the list goes to the account picked, or the command fails
// with "'name' not found in list".
void FindAccountInList(QWidget& window, TVOVIDAQuery& list, int typeIndex, char32_t firstKey);
// Opens window (GL Totals or GL Budget) from the other one: filter, the
// window's dialog (already reset), takes the criteria of from when it holds
// any, and the condition line follows them (empty otherwise); the window is
// shown and its list put on the account (first row when absent).
void OpenYearAmountWindow(TInquiryWindow& window, bool existed, TfrmGLBalancesFilter& filter,
                          const TfrmGLBalancesFilter* from, std::optional<std::int32_t> account);

class TfrmGLBalances : public TInquiryWindow {
    Q_OBJECT
public:
    TfrmGLBalances();
    ~TfrmGLBalances() override;
    static TfrmGLBalances* Find();

    TVOVIDAQuery& Query() const override { return *qryGLAccnt; }
    TDisplayMode DisplayMode() const { return mode_; }

    void FormShow() override;
    void mnuPrintClick();
    void mnuExportClick();
    // Find; firstKey 0 for the command, else the character typed in the grid.
    void mnuFindClick(char32_t firstKey = 0);
    void mnuSortAccountNoClick();
    void mnuSortNameClick();
    void SetDisplayMode(TDisplayMode mode);
    void mnuHistoryClick();
    void mnuBudgetClick();
    void mnuRefreshClick() { RefreshList(); }
    void DBGrid1TitleClick(TColumn& column);
    void DBGrid1KeyPress(char32_t& key);

    TVOVIDAQuery* qryGLAccnt = nullptr;
    TDataSource* dsGLAccnt = nullptr;
    TmyDBGrid* DBGrid1 = nullptr;
    QAction* mnuSortAccountNo = nullptr;
    QAction* mnuSortName = nullptr;
    QAction* mnuDataAuto = nullptr;
    QAction* mnuDataBalance = nullptr;
    QAction* mnuDataNetChange = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuSortBy = nullptr;

protected:
    TInquiryFilter& FilterDialog() const override;
    TInquiryFilter* ExistingFilterDialog() const override;

private:
    void Sort(bool byName);
    TDisplayMode mode_ = TDisplayMode::Auto;
};

// Registers GL Totals, GL History and GL Budget with the main window's commands and the
// ledger's account jumps.
void RegisterBalancesWindows();

}  // namespace ostrel
