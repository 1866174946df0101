// TfrmYearEnd ("Year-End"): carries the balances of the company's fiscal year
// forward as the next year's opening balances, after checking that nothing of
// the year is left unposted and that there is one retained-earnings account.
#pragma once

#include "platform/form_base.h"

class QLabel;
class QProgressBar;

namespace ostrel {

class TfrmYearEnd : public TForm {
    Q_OBJECT
public:
    TfrmYearEnd();

    void btnOKClick();

    QLabel* lblProcess = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

protected:
    void FormClose(TCloseAction& action) override { action = caFree; }
};

// Registers TfrmYearEnd for the company window's Year-End command, and the
// close for good that the company window runs at Yes (RegisterYearEndClose).
void RegisterYearEndWindow();

}  // namespace ostrel
