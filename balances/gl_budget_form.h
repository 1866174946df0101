// TfrmGLBudget ("GL Budget", component "frmGLBudget"): one row per GLBudget
// row (account key and fiscal year) with its opening balance, twelve period
// amounts and total change, and one row for each account without a budget.
// Budget rows are entered in TfrmGLBudgetAccount, built in TfrmCopyBudget,
// imported with TfrmImportGLBudget; the list is filtered (line 10), sorted
// (line 11), searched, exported, printed, and jumps to GL Totals and GL
// History. One instance, hidden on close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "balances/balances_common.h"
#include "balances/gl_balances_filter.h"

class QMenu;

namespace ostrel {

class TColumn;
class TDataSource;
class TmyDBGrid;
class TVOVIDAQuery;

// The statement of GL Budget, line by line (10: condition, 11: order).
std::vector<std::string> GLBudgetLines();
extern const char* const kBudgetOrderByAccount;
extern const char* const kBudgetOrderByName;
// The five fields that find a budget row (Null sub-accounts matching Null).
extern const char* const kBudgetKey;

// "GL Budget Filter": the Totals filter dialog acting on the GL Budget window.
class TfrmGLBudgetFilter : public TfrmGLBalancesFilter {
    Q_OBJECT
public:
    TfrmGLBudgetFilter();
    static TfrmGLBudgetFilter* Find();
    static TfrmGLBudgetFilter& Instance();
};

class TfrmGLBudget : public TInquiryWindow {
    Q_OBJECT
public:
    TfrmGLBudget();
    ~TfrmGLBudget() override;
    static TfrmGLBudget* Find();

    TVOVIDAQuery& Query() const override { return *qryGLAccnt; }

    void FormShow() override;
    void mnuPrintClick();
    void mnuExportClick();
    void mnuImportClick();
    void mnuNewClick();
    void mnuEditClick();
    void mnuDeleteClick();
    void mnuCopyClick();
    // Find; firstKey 0 for the command, else the character typed in the grid.
    void mnuFindClick(char32_t firstKey = 0);
    void mnuSortAccountNoClick();
    void mnuSortNameClick();
    void mnuTotalsClick();
    void mnuHistoryClick();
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

protected:
    TInquiryFilter& FilterDialog() const override;
    TInquiryFilter* ExistingFilterDialog() const override;

private:
    void Sort(bool byName);
};

}  // namespace ostrel
