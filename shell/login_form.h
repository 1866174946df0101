// The database login dialog ("Database Login"): the database's name (a long
// folder path elided in the middle, whole in its tooltip), a user name and a
// password (masked), OK and Cancel. The focus starts in the password box, or
// in the user-name box when no name is given. Shown modally by the main
// window's login; freed by its caller.
//
// OK asks CheckLogin, when set, while the dialog is still on screen: a refused
// login is told over the dialog (CheckLogin's message), and the dialog stays
// with the name typed and an empty password box for the next try.
#pragma once

#include <functional>

#include "platform/elided_label.h"
#include "platform/form_base.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class TfrmDatabaseLogin : public TForm {
    Q_OBJECT
public:
    TfrmDatabaseLogin(const QString& databaseName, const QString& userName);

    // Called on OK with the typed user name and password; false keeps the
    // dialog open for another try.
    std::function<bool(const QString& userName, const QString& password)> CheckLogin;

    TElidedLabel* lblDatabaseName = nullptr;
    QLineEdit* editUserName = nullptr;
    QLineEdit* editPassword = nullptr;  // shown as "*"; never logged
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void FormShow() override;
    void FormCloseQuery(bool& canClose) override;
};

}  // namespace ostrel
