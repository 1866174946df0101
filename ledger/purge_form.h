// TfrmPurge ("Purge old data"): deletes the posted vouchers of the years before
// a chosen one, with their lines; history and amounts stay.
#pragma once

#include "platform/form_base.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace ostrel {

class TUpDown;
class TValueBoxes;
class TWorkProgress;

class TfrmPurge : public TForm {
    Q_OBJECT
public:
    TfrmPurge();

    void btnOKClick();
    // Deletes the posted vouchers of the years before year and every line whose
    // voucher is gone, in one transaction; its progress goes to work when
    // given, else to the progress bar alone.
    void PurgeGLData(int year, TWorkProgress* work = nullptr);

    QComboBox* cboSystem = nullptr;
    TUpDown* UpDownYear = nullptr;
    QLineEdit* editYear = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusPanel2 = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override { action = caFree; }

private:
    // The whole number the year box shows (0 when empty); a text that is none
    // is refused, naming the box.
    int ReadYear();
    TValueBoxes* valueBoxes_ = nullptr;  // the year box
};

// Registers TfrmPurge for the main window's Purge command.
void RegisterPurgeWindow();

}  // namespace ostrel
