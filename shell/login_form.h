// The database login dialog ("Database Login"): the database's name, a user
// name and a password (masked), OK and Cancel. The focus starts in the password
// box, or in the user-name box when no name is given. Shown modally by the main
// window's login; freed by its caller.
#pragma once

#include "platform/form_base.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class TfrmDatabaseLogin : public TForm {
    Q_OBJECT
public:
    TfrmDatabaseLogin(const QString& databaseName, const QString& userName);

    QLabel* lblDatabaseName = nullptr;
    QLineEdit* editUserName = nullptr;
    QLineEdit* editPassword = nullptr;  // shown as "*"; never logged
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void FormShow() override;
};

}  // namespace ostrel
