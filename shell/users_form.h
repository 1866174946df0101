// The windows that keep the company's users and their rights (the rows of
// "Users.DAT" that the login and the access checks read):
//  - TfrmUsers ("Security", component name "frmUsers"): the list of users over
//    the main window's Users table, with New, Edit, Delete and Refresh; it
//    closes only while security leaves a user with the Security right;
//  - TfrmUser ("frmUser"): one user's name, password (masked) and the rights
//    this program checks, on a table component of its own. Several may be open.
// Both are modeless and free themselves when closed.
#pragma once

#include <memory>

#include "platform/form_base.h"

class QAction;

namespace ostrel {

class TComponent;
class TDataSet;
class TDataSource;
class TDBCheckBox;
class TDBEdit;
class TDBGrid;
class TPageControl;
class TVOVIDATable;

// The rights that the General page's All and None set (four of them are not
// shown), and the GL page's.
extern const char* const kGeneralRights[9];
extern const char* const kGLRights[6];

class TfrmUsers : public TForm {
    Q_OBJECT
public:
    TfrmUsers();
    ~TfrmUsers() override;

    void mnuNewClick();
    void mnuEditClick();
    void mnuDeleteClick();
    void mnuRefreshClick();
    void mnuExitClick() { Close(); }
    void mnuSecurityHelpClick();
    void Panel1DblClick();

    TDataSource* dsUsers = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    QWidget* Panel1 = nullptr;

protected:
    void FormShow() override;
    void FormCloseQuery(bool& canClose) override;
    void FormClose(TCloseAction& action) override { action = caFree; }

private:
    // The user name of the grid's current row; empty for none.
    std::string CurrentUserName() const;

    std::unique_ptr<TComponent> data_;  // owns dsUsers
    bool shownBefore_ = false;          // FormShow ran once
    QSize designedClient_;              // restored by a double-click on Panel1
};

class TfrmUser : public TForm {
    Q_OBJECT
public:
    TfrmUser();
    ~TfrmUser() override;

    void tblUsersNewRecord(TDataSet* DataSet);
    // Refuses, with the message of the Security window's close, a save that
    // would leave users but none of them with the Security right.
    void tblUsersBeforePost(TDataSet* DataSet);
    void dsUserDataChange();
    void dsUserUpdateData();
    // Saves (a duplicate name raises "User already exists" with the name box
    // focused), selects the user in the list and closes.
    void btnOKClick();
    void btnCancelClick();
    void btnGeneralAllClick() { SetRights(kGeneralRights, true); }
    void btnGeneralNoneClick() { SetRights(kGeneralRights, false); }
    void btnGLAllClick() { SetRights(kGLRights, true); }
    void btnGLNoneClick() { SetRights(kGLRights, false); }
    void Panel2DblClick();

    TVOVIDATable* tblUsers = nullptr;
    TDataSource* dsUser = nullptr;
    TPageControl* PageControl1 = nullptr;
    TDBEdit* editUserName = nullptr;
    TDBEdit* editPassword = nullptr;  // masked; the password is never logged
    QWidget* Panel2 = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;

private:
    template <std::size_t N>
    void SetRights(const char* const (&rights)[N], bool value);
    // Posts a record being edited or inserted and brings it to disk.
    void SaveRecord();
    // The box's field refuses, unless the box is left for Cancel, what it
    // can't keep as typed: a text longer than it holds ("<caption> must not
    // be longer than 30 characters", TField::SetText); a character
    // outside Western European text, which would be kept as "?"; and a
    // password of blanks only, which would be kept as none.
    void RefuseTextTheFieldCantKeep(TDBEdit* box, const char* caption);

    std::unique_ptr<TComponent> data_;  // owns tblUsers and dsUser
    QSize designedClient_;              // restored by a double-click on Panel2
};

}  // namespace ostrel
