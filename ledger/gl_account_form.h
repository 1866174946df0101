// The dialogs that edit one record of the chart of accounts, opened by the
// chart of accounts window's New and Edit; each is modeless and frees itself
// when closed:
//  - TfrmGLAccount ("Account", component "frmGLAccount"): one GL account;
//  - TfrmGLAccountSub ("Subaccount", component "frmGLAccountSub"): one
//    sub-account of GLAcSub1, GLAcSub2 or GLAcSub3.
// A new record's identifier is the highest one that its table, a reference to
// its level or an open window holds, plus one, when it is posted
// (NewAccountIdentifier). The save runs in a transaction over the record's
// table (for an account also GLActual and GLHist, whose posted history the
// type change is checked against), so that no other copy of the program
// changes what the checks read before the record is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/form_base.h"

class QTabWidget;

namespace ostrel {

class TComponent;
class TDataSet;
class TDataSource;
class TDBCheckBox;
class TDBEdit;
class TDBMemo;
class TDBRadioGroup;
class TVOVIDAQuery;
class TVOVIDATable;

class TfrmGLAccount : public TForm {
    Q_OBJECT
public:
    TfrmGLAccount();
    ~TfrmGLAccount() override;

    void dsGLAccntDataChange();
    void dsGLAccntUpdateData();
    void tblGLAccntBeforePost();
    void tblGLAccntNewRecord();
    // Saves ("Account no. and Name must be unique" for a duplicate), puts the
    // chart of accounts on the record and closes.
    void btnOKClick();
    void btnCancelClick();
    void Panel2DblClick();

    TVOVIDATable* tblGLAccnt = nullptr;
    TDataSource* dsGLAccnt = nullptr;
    QTabWidget* PageControl1 = nullptr;
    TDBEdit* editGLAccount = nullptr;
    TDBEdit* editAccountName = nullptr;
    TDBCheckBox* chkSuspended = nullptr;
    TDBRadioGroup* radioAccountType = nullptr;
    TDBCheckBox* chkRetainedEarnings = nullptr;
    TDBMemo* memoNotes = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;
    std::string GLAccountAtShow;
    bool Cancelled = false;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;

private:
    void SaveRecord();
    void ShowStatementTip();
    std::unique_ptr<TComponent> data_;  // owns the table, source and query
};

class TfrmGLAccountSub : public TForm {
    Q_OBJECT
public:
    TfrmGLAccountSub();
    ~TfrmGLAccountSub() override;

    void dsGLAcSubDataChange();
    void dsGLAcSubUpdateData();
    void tblGLAcSubBeforePost();
    void btnOKClick();
    void btnCancelClick();
    void Panel2DblClick();

    // Opens the dialog's table on the sub-accounts of level 1 to 3
    // ("GLAcSub1" to "GLAcSub3"), as the chart window does before New or Edit.
    void OpenLevel(int level);
    int Level() const { return level_; }

    TVOVIDATable* tblGLAcSub = nullptr;  // opened by OpenLevel
    TDataSource* dsGLAcSub = nullptr;
    QTabWidget* PageControl1 = nullptr;
    TDBEdit* editSubAccount = nullptr;
    TDBEdit* editSubAccountName = nullptr;
    TDBCheckBox* chkSuspended = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;

private:
    void SaveRecord();
    int level_ = 1;  // the sub-account level of the table
    std::unique_ptr<TComponent> data_;
};

// Whether two account types lie on the same side of the books: the balance
// sheet (1 Asset, 2 Liability, 5 Equity) or the income statement (3 Revenue,
// 4 Expense).
bool SameSideOfTheBooks(int accountType, int otherType);
// Whether the account has posted history as the store holds it: a GL History
// row, or an amount row with an opening balance or a period amount that is
// not zero (history may be gone while its balances stay).
bool HasPostedHistory(std::int32_t accountID);
// Why the stored account accountID cannot take newType; empty when it can.
// An account with posted history keeps to its side of the books: across, its
// carried balance would leave the balance sheet without passing through the
// income statement (or the reverse), and the statements of closed years
// would no longer show what was closed.
std::string AccountTypeChangeRefusal(std::int32_t accountID, int newType);

}  // namespace ostrel
