// The dialogs that edit one record of the chart of accounts, opened by the
// chart of accounts window's New and Edit; each is modeless and frees itself
// when closed:
//  - TfrmGLAccount ("Account", component "frmGLAccount"): one GL account;
//  - TfrmGLAccountSub ("Subaccount", component "frmGLAccountSub"): one
//    sub-account of GLAcSub1, GLAcSub2 or GLAcSub3.
// A new record's identifier is the table's highest plus one when it is posted.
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
    TVOVIDAQuery* qryLastID = nullptr;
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

    TVOVIDATable* tblGLAcSub = nullptr;  // the chart window sets its table name and opens it
    TDataSource* dsGLAcSub = nullptr;
    TVOVIDAQuery* qryLastID = nullptr;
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
    std::unique_ptr<TComponent> data_;
};

// The next identifier of a table: its highest plus one, 1 when empty.
std::int32_t NextIdentifier(TVOVIDAQuery& lastId);
// The identifier of a new account (level 0) or sub-account of level 1 to 3:
// NextIdentifier of lastId, but above every identifier of that level that
// voucher lines, posted history or amount rows still refer to. Such a
// reference outlives its account only when the account was deleted while a
// voucher on it was being saved or posted; a new account must not take over
// its lines.
std::int32_t NewAccountIdentifier(TVOVIDAQuery& lastId, int level);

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
