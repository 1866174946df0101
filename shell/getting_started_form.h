// TfrmGettingStarted (component name "frmGettingStarted", caption "New Company
// Wizard"): fills a new company database with its company record and a starter
// chart of 46 accounts. Shown when a company was opened whose company table is
// empty; the caller may put a name into the new record first. Frees itself
// when it closes; mrOK after Finish, mrCancel otherwise.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "platform/form_base.h"

class QLabel;
class QPushButton;

namespace ostrel {

class TComponent;
class TDataSet;
class TDataSource;
class TDBEdit;
class TVOVIDADatabase;
class TVOVIDATable;

// One account of the starter chart.
struct TStarterAccount {
    int ID;             // GLAccountID, fixed
    const char* Code;   // GLAccount
    const char* Name;   // AccountName
    int AccountType;    // 1 Asset, 2 Liability, 3 Revenue, 4 Expense, 5 Equity
};
// The 46 accounts in the order they are inserted; only 3110 is the retained
// earnings account.
std::span<const TStarterAccount> StarterAccounts();

// A refused company page: the field whose box gets the focus and the message.
struct TCompanyPageError {
    const char* Field;
    const char* Message;
};
// The company page's checks, in order: a name, a fiscal year from 1990 to 2050,
// a year-end month from 1 to 12 when one is entered.
std::optional<TCompanyPageError> CheckCompanyPage(TDataSet& company);

// Inserts the starter accounts into accounts and posts the company record being
// inserted, in one transaction of database over both tables. On a failure
// nothing of them stays written, the company record is back in insert mode with
// its values, and the error rises.
void WriteNewCompany(TVOVIDADatabase& database, TVOVIDATable& company, TVOVIDATable& accounts);

class TfrmGettingStarted : public TForm {
    Q_OBJECT
public:
    TfrmGettingStarted();
    ~TfrmGettingStarted() override;

    // Next (or Finish on the finish page).
    void btnNextClick();
    void btnBackClick();

    TVOVIDATable* tblCompany = nullptr;
    TVOVIDATable* tblGLAccnt = nullptr;
    TDataSource* dsCompany = nullptr;
    QWidget* PanelCompany = nullptr;
    QWidget* PanelFinish = nullptr;
    QLabel* lblFinish = nullptr;
    TDBEdit* editCompanyName = nullptr;
    TDBEdit* editFiscalYear = nullptr;
    TDBEdit* editYearEndMonth = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override { action = caFree; }

private:
    void CreateControls();
    void ShowCompanyPage();
    void Finish();

    std::unique_ptr<TComponent> data_;  // owns the tables and the data source
};

}  // namespace ostrel
