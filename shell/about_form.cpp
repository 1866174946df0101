/*
 * Builds a small fixed-size dialog with the program's identity in a sunken panel and one OK button
 * below it, then gives that button the focus when the dialog is shown.
 */
#include "shell/about_form.h"

#include <QFrame>
#include <QPushButton>

#include "platform/application.h"
#include "shell/program_identity.h"

namespace ostrel {

TfrmAbout::TfrmAbout() : TForm(QStringLiteral("frmAbout")) {
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    setWindowTitle(QStringLiteral("About ") + Application().Title());
    const int width = Scaled(354), height = Scaled(213);
    SetFixedClientSize(width, height);

    auto* panel = new QFrame(Client());
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(Scaled(8), Scaled(8), width - 2 * Scaled(8), Scaled(162));
    AddProgramIdentity(panel, Application().Title());
    AddFootLine(panel);

    btnOK = new QPushButton(QStringLiteral("OK"), Client());
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry((width - Scaled(75)) / 2, Scaled(179), Scaled(75), Scaled(25));
    // One button serves as both default and cancel button, so Enter, Esc and a click end the
    // dialog the same way, with mrOk.
    SetButtonModalResult(btnOK, mrOk);
    SetDefaultButton(btnOK);
    SetCancelButton(btnOK);
}

void TfrmAbout::FormShow() { btnOK->setFocus(); }

}  // namespace ostrel
