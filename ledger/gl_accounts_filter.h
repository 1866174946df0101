// The chart of accounts' companions:
//  - TfrmGLAccountsFilter ("GL Accounts Filter", "frmGLAccountsFilter"): the
//    account list by type and by the suspended flag; one instance, hidden on
//    close; Cancel restores the choice it had when shown;
//  - TrptGLAccounts: the printed list of the accounts (following the chart's
//    index and filter) or of one sub-account level.
#pragma once

#include <memory>
#include <string>

#include "platform/form_base.h"

class QComboBox;
class QRadioButton;

namespace ostrel {

class TComponent;
class TQuickReport;
class TReportPages;
class TVOVIDATable;
class TfrmGLAccounts;

// The filter text of a type index (-1 none) and the suspended choice
// (1 "Yes", 0 "No", -1 "All"); empty when nothing is chosen.
std::string AccountsFilterText(int typeIndex, int suspended);

class TfrmGLAccountsFilter : public TForm {
    Q_OBJECT
public:
    TfrmGLAccountsFilter();
    static TfrmGLAccountsFilter& Instance();
    // The dialog when it exists, else null.
    static TfrmGLAccountsFilter* Find();

    void btnOKClick();
    void btnCancelClick();
    void btnResetClick();

    QComboBox* cboAccountType = nullptr;
    QRadioButton* optSuspendedYes = nullptr;
    QRadioButton* optSuspendedNo = nullptr;
    QRadioButton* optSuspendedAll = nullptr;

protected:
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    int savedType_ = -1;
    bool savedYes_ = false;
    bool savedNo_ = false;
};

class TrptGLAccounts {
public:
    // Sets the list up from the chart window: its index, filter text and switch
    // for the accounts, its own sub-account table for a sub-account level.
    explicit TrptGLAccounts(TfrmGLAccounts& chart);
    ~TrptGLAccounts();

    TQuickReport& QuickReport() { return *report_; }
    std::shared_ptr<TReportPages> Prepare();
    // Shows the preview; the report frees itself when the preview closes.
    static void PreviewAndFree(std::unique_ptr<TrptGLAccounts> report);

    TVOVIDATable* tblGLAccnt = nullptr;

private:
    std::unique_ptr<TComponent> data_;
    std::unique_ptr<TQuickReport> report_;
};

}  // namespace ostrel
