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

class TfrmGLBalancesFilter;

// What GL Totals and GL Budget share: the list of yearly amount rows in the
// run-time grid (account, name and year kept in view), the View menu's Sort by
// with the bold title of the sort column, Find with the account picker, and
// the grid's keys: Enter runs GridEnter, a printable character starts Find.
class TYearAmountWindow : public TInquiryWindow {
    Q_OBJECT
public:
    struct TDesign {
        const char* Name;
        const char* Caption;
        std::vector<std::string> Lines;  // the statement
        const char* OrderByAccount;
        const char* OrderByName;
        const char* AmountPrefix;        // the grid's period columns: "Period" or "Amount"
        std::function<TDisplayMode()> Mode;
    };
    explicit TYearAmountWindow(TDesign design);
    ~TYearAmountWindow() override;

    TVOVIDAQuery& Query() const override { return *qryGLAccnt; }
    void FormShow() override;
    // Find; firstKey 0 for the command, else the character typed in the grid.
    void mnuFindClick(char32_t firstKey = 0);
    void mnuSortAccountNoClick() { Sort(false); }
    void mnuSortNameClick() { Sort(true); }
    void mnuRefreshClick() { RefreshList(); }
    void DBGrid1TitleClick(TColumn& column);
    void DBGrid1KeyPress(char32_t& key);

    TVOVIDAQuery* qryGLAccnt = nullptr;
    TDataSource* dsGLAccnt = nullptr;
    TmyDBGrid* DBGrid1 = nullptr;
    QAction* mnuSortAccountNo = nullptr;
    QAction* mnuSortName = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuSortBy = nullptr;

    // The other year amount window, with its filter dialog, for a jump.
    struct TJumpTarget {
        const char* Right;    // the user's right, with the caption of the refusal
        const char* Caption;
        TYearAmountWindow* (*Find)();
        TYearAmountWindow* (*Make)();
        TfrmGLBalancesFilter* (*FindFilter)();
        TfrmGLBalancesFilter& (*MakeFilter)();
    };
    // Opens the target window on this row's account: its filter dialog reset
    // (or made), then given this window's filter criteria when it holds any,
    // in the order type, year, account, sub-accounts; its condition line
    // follows them (empty otherwise). Shown, on the account or its first row.
    void JumpTo(const TJumpTarget& target);
    // Opens GL History on this row's account; withYear: the row's year is
    // preset in the History filter.
    void JumpToHistory(bool withYear);

protected:
    // Enter or a double-click in the grid.
    virtual void GridEnter() = 0;
    // The Records menu's "&Find..." (Ctrl+F).
    void AddFindItem(QMenu* records);
    // The View menu with "&Filter..." and "&Sort by".
    void AddViewMenu();
    // The grid over the rest of the client area, its pop-up menu items, the list opened.
    void MakeGrid(const std::vector<std::pair<const char*, std::function<void()>>>& popup);

private:
    void Sort(bool byName);
    TDesign design_;
};

class TfrmGLBalances : public TYearAmountWindow {
    Q_OBJECT
public:
    TfrmGLBalances();
    static TfrmGLBalances* Find();

    TDisplayMode DisplayMode() const { return mode_; }

    void mnuPrintClick();
    void mnuExportClick();
    void SetDisplayMode(TDisplayMode mode);
    void mnuHistoryClick();
    void mnuBudgetClick();

    QAction* mnuDataAuto = nullptr;
    QAction* mnuDataBalance = nullptr;
    QAction* mnuDataNetChange = nullptr;

protected:
    TInquiryFilter& FilterDialog() const override;
    TInquiryFilter* ExistingFilterDialog() const override;
    void GridEnter() override { mnuHistoryClick(); }

private:
    TDisplayMode mode_ = TDisplayMode::Auto;
};

// Registers GL Totals, GL History and GL Budget with the main window's commands and the
// ledger's account jumps.
void RegisterBalancesWindows();

}  // namespace ostrel
