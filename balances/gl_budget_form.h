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

#include "balances/gl_balances_filter.h"
#include "balances/gl_balances_form.h"

namespace ostrel {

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

class TfrmGLBudget : public TYearAmountWindow {
    Q_OBJECT
public:
    TfrmGLBudget();
    static TfrmGLBudget* Find();

    void mnuPrintClick();
    void mnuExportClick();
    void mnuImportClick();
    void mnuNewClick();
    void mnuEditClick();
    void mnuDeleteClick();
    void mnuCopyClick();
    void mnuTotalsClick();
    void mnuHistoryClick();

protected:
    TInquiryFilter& FilterDialog() const override;
    TInquiryFilter* ExistingFilterDialog() const override;
    void GridEnter() override { mnuEditClick(); }
};

}  // namespace ostrel
