/*
 * Lays out a fixed-size login dialog and lets the caller's CheckLogin decide whether OK may close
 * it. The constructor measures the font first, because the width of the boxes sets the width of
 * the window and the place of the buttons. On OK, FormCloseQuery passes both typed texts to
 * CheckLogin; a refusal cancels the close and uses FormShow again to place the focus.
 */
#include "shell/login_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "platform/long_texts.h"

namespace ostrel {

TfrmDatabaseLogin::TfrmDatabaseLogin(const QString& databaseName, const QString& userName)
    : TForm(QStringLiteral("frmDatabaseLogin")) {
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    setWindowTitle(QStringLiteral("Database Login"));

    editUserName = new QLineEdit(userName, Client());
    editUserName->setObjectName(QStringLiteral("editUserName"));
    editUserName->setMaxLength(31);
    // The boxes hold a user name of thirty of the widest capital whole, with
    // the cursor after it (a name in the Users table has at most 30
    // characters), and at least their designed width.
    editUserName->resize(Scaled(212), Scaled(21));
    const int thirtyCapitals = editUserName->fontMetrics().horizontalAdvance(QString(30, QLatin1Char('W')));
    const int cursor = editUserName->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, editUserName);
    // The box's width less its text width is what frame and margins take, which is why the box is
    // resized before this. If a 212 pixel box leaves 204 for text and the capitals need 330 with a
    // cursor of 1, the result is 330 + 1 + 8 + 1 = 340.
    const int boxWidth = std::max(
        Scaled(212), thirtyCapitals + cursor + editUserName->width() - BoxTextWidth(*editUserName) + 1);
    // 108 is the 96 to the left of the boxes plus a right margin of 12.
    const int width = Scaled(108) + boxWidth;
    SetFixedClientSize(width, Scaled(132));

    auto label = [this](const QString& caption, int top) {
        auto* text = new QLabel(caption, Client());
        text->setGeometry(Scaled(12), top, Scaled(80), Scaled(21));
        return text;
    };
    label(QStringLiteral("Database:"), Scaled(12));
    lblDatabaseName = new TElidedLabel(databaseName, Client());
    lblDatabaseName->setObjectName(QStringLiteral("lblDatabaseName"));
    lblDatabaseName->setGeometry(Scaled(96), Scaled(12), boxWidth, Scaled(21));

    label(QStringLiteral("&User Name:"), Scaled(42))->setBuddy(editUserName);
    editUserName->setGeometry(Scaled(96), Scaled(42), boxWidth, Scaled(21));
    // Qt's default tab order follows creation, so making this box after the user name and before
    // the buttons sets the order in which Tab visits them.
    label(QStringLiteral("&Password:"), Scaled(68))->setBuddy(editPassword = new QLineEdit(Client()));
    editPassword->setObjectName(QStringLiteral("editPassword"));
    editPassword->setMaxLength(31);
    editPassword->setEchoMode(QLineEdit::Password);
    editPassword->setGeometry(Scaled(96), Scaled(68), boxWidth, Scaled(21));

    btnOK = new QPushButton(QStringLiteral("OK"), Client());
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // Placed from the right edge so the buttons follow a widened window. At scale 1 and width 320,
    // OK covers 152 to 227 and Cancel 233 to 308.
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
    // Cancelling never runs the check, and without a CheckLogin OK closes the dialog unchecked.
    if (ModalResult() != mrOk || !CheckLogin) return;
    if (CheckLogin(editUserName->text(), editPassword->text())) return;
    canClose = false;
    // Only the password is cleared; the name stays, so FormShow then puts the focus in the empty
    // password box, or in the name box if no name was typed.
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
