/*
 * Builds the notice about coloured title bars and stores the wish not to see it again. The
 * constructor fills the label from the free text function and wires OK to the handler, which
 * writes the setting if asked to and then closes the window.
 */
#include "shell/win10_titlebar_msg_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "platform/application.h"
#include "shell/settings_file.h"

namespace ostrel {

// The title is the subject of the first sentence, so the literal starts with a blank: "Ledger"
// gives "Ledger is clearer on Windows 10...".
QString Win10TitlebarMessage(const QString& title) {
    return title + QStringLiteral(
                       " is clearer on Windows 10 if title bars have color.\n\n"
                       "To set Windows 10 for this:\n\n"
                       "Click Start, then Settings.\n"
                       "Click Personalization, then Colors.\n"
                       "Turn on the setting for  \"Show color on title bar.\"\n"
                       "Check \"Automatically pick an accent color from my background.\" Or uncheck and pick a color.");
}

TfrmWin10TitlebarMsg::TfrmWin10TitlebarMsg() : TForm(QStringLiteral("frmWin10TitlebarMsg")) {
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    setWindowTitle(QStringLiteral("Title bar color"));
    SetFixedClientSize(Scaled(480), Scaled(253));

    lblMessage = new QLabel(Client());
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    // The last paragraph is far wider than the label; without wrapping it would be cut off.
    lblMessage->setWordWrap(true);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMessage->setGeometry(Scaled(16), Scaled(24), Scaled(449), Scaled(145));
    lblMessage->setText(Win10TitlebarMessage(Application().Title()));

    chkWin10TitlebarMsgDontShow = new QCheckBox(QStringLiteral("Don't show this message again"), Client());
    chkWin10TitlebarMsgDontShow->setObjectName(QStringLiteral("chkWin10TitlebarMsgDontShow"));
    chkWin10TitlebarMsgDontShow->setGeometry(Scaled(16), Scaled(180), Scaled(300), Scaled(21));

    btnOK = new QPushButton(QStringLiteral("OK"), Client());
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(Scaled(389), Scaled(216), Scaled(75), Scaled(25));
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    SetDefaultButton(btnOK);
}

void TfrmWin10TitlebarMsg::btnOKClick() {
    // The stored value is the reverse of the box: checked writes false. Unchecked writes nothing,
    // so a value already stored is kept.
    if (chkWin10TitlebarMsgDontShow->isChecked()) {
        SettingsFile().WriteBool(kGeneralSection, "Win10TitlebarMsg", false);
    }
    // Closing comes last because FormClose answers caFree: the check box must be read while the
    // window still exists.
    Close();
}

}  // namespace ostrel
