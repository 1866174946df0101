// TfrmWelcome: offered by the main window's first showing when no company is
// set up yet; the user looks at the sample company or sets up an own one.
// Cancel ends the program. Frees itself when it closes.
#pragma once

#include "platform/form_base.h"

class QPushButton;
class QRadioButton;

namespace ostrel {

class TfrmOstrel;

class TfrmWelcome : public TForm {
    Q_OBJECT
public:
    explicit TfrmWelcome(TfrmOstrel& mainWindow);

    // OK: opens or creates the sample company, or sets up an own company; the
    // window stays open when that doesn't happen.
    void btnOKClick();

    QRadioButton* radioSample = nullptr;
    QRadioButton* radioMyCompany = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void FormClose(TCloseAction& action) override { action = caFree; }

private:
    TfrmOstrel& main_;  // the main window that opens companies
};

}  // namespace ostrel
