#include "shell/login_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ostrel {

TfrmDatabaseLogin::TfrmDatabaseLogin(const QString& databaseName, const QString& userName)
    : TForm(QStringLiteral("frmDatabaseLogin")) {
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    setWindowTitle(QStringLiteral("Database Login"));
    // Wide enough for a user name of thirty characters or so.
    const int width = Scaled(320);
    SetFixedClientSize(width, Scaled(132));

    auto label = [this](const QString& caption, int top) {
        auto* text = new QLabel(caption, Client());
        text->setGeometry(Scaled(12), top, Scaled(80), Scaled(21));
        return text;
    };
    label(QStringLiteral("Database:"), Scaled(12));
    lblDatabaseName = new TElidedLabel(databaseName, Client());
    lblDatabaseName->setObjectName(QStringLiteral("lblDatabaseName"));
    lblDatabaseName->setGeometry(Scaled(96), Scaled(12), width - Scaled(108), Scaled(21));

    label(QStringLiteral("&User Name:"), Scaled(42))->setBuddy(editUserName = new QLineEdit(userName, Client()));
    editUserName->setObjectName(QStringLiteral("editUserName"));
    editUserName->setMaxLength(31);
    editUserName->setGeometry(Scaled(96), Scaled(42), width - Scaled(108), Scaled(21));
    label(QStringLiteral("&Password:"), Scaled(68))->setBuddy(editPassword = new QLineEdit(Client()));
    editPassword->setObjectName(QStringLiteral("editPassword"));
    editPassword->setMaxLength(31);
    editPassword->setEchoMode(QLineEdit::Password);
    editPassword->setGeometry(Scaled(96), Scaled(68), width - Scaled(108), Scaled(21));

    btnOK = new QPushButton(QStringLiteral("OK"), Client());
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(width - Scaled(168), Scaled(100), Scaled(75), Scaled(25));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), Client());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(width - Scaled(87), Scaled(100), Scaled(75), Scaled(25));
    SetButtonModalResult(btnOK, mrOk);
    SetButtonModalResult(btnCancel, mrCancel);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
}

void TfrmDatabaseLogin::FormCloseQuery(bool& canClose) {
    if (ModalResult() != mrOk || !CheckLogin) return;
    if (CheckLogin(editUserName->text(), editPassword->text())) return;
    canClose = false;
    editPassword->clear();
    FormShow();
}

void TfrmDatabaseLogin::FormShow() {
    if (editUserName->text().isEmpty()) {
        editUserName->setFocus();
    } else {
        editPassword->setFocus();
    }
}

}  // namespace ostrel
