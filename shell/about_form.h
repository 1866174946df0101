// TfrmAbout: Help > About; modal, frees itself when it closes.
#pragma once

#include "platform/form_base.h"

class QPushButton;

namespace ostrel {

class TfrmAbout : public TForm {
    Q_OBJECT
public:
    TfrmAbout();

    QPushButton* btnOK = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override { action = caFree; }
};

}  // namespace ostrel
