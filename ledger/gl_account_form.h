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

}  // namespace ostrel
