// TfrmWin10TitlebarMsg ("Title bar color"): the notice that title bars are
// clearer in colour, with the steps to switch colour on, and "Don't show this
// message again", which OK records in the settings file (General.
// Win10TitlebarMsg). Modeless, frees itself when it closes; closing it by its
// close box leaves the setting as it was. Nothing here shows it: it is offered
// only on a desktop whose title bars can be coloured that way.
#pragma once

#include "platform/form_base.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace ostrel {

// The notice's text for the application's title.
QString Win10TitlebarMessage(const QString& title);

class TfrmWin10TitlebarMsg : public TForm {
    Q_OBJECT
public:
    TfrmWin10TitlebarMsg();

    // Records "Don't show this message again" when checked, then closes.
    void btnOKClick();

    QLabel* lblMessage = nullptr;
    QCheckBox* chkWin10TitlebarMsgDontShow = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void FormClose(TCloseAction& action) override { action = caFree; }
};

}  // namespace ostrel
