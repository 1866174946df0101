// TfrmGLBalances ("GL Totals", component "frmGLBalances"): one row per account,
// sub-account combination and fiscal year of GLActual, with the opening
// balance, twelve period figures (running balances or net changes) and the
// year's total change. Every account is listed, one without yearly rows once
// with blank figures. Filtered (Part of its statement at line 10), sorted
// (line 11), searched with the account picker, exported to CSV, printed; a row
// jumps to the account's posted history. One instance, hidden on close.
#pragma once

#include <memory>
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
// The CSV header and one row of the Totals export.
std::string GLBalancesCsvHeader();
std::string GLBalancesCsvRow(const TDataSet& row);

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

// Registers GL Totals and GL History with the main window's commands and the
// ledger's account jumps.
void RegisterBalancesWindows();

}  // namespace ostrel
