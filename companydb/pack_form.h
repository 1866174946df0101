// The Pack/Repair Tables dialog TfrmPack ("frmPack"): repairs and then compacts
// and re-indexes the 54 tables of the open company one after the other, with a
// progress bar, once it has proved that no one else has the company open and no
// other window of the program is showing. Frees itself when closed.
#pragma once

#include <array>

#include "platform/form_base.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ostrel {

class TVOVIDATable;

// The company tables in the order the pack works on them.
extern const std::array<const char*, 54> kPackOrder;

class TfrmPack : public TForm {
    Q_OBJECT
public:
    TfrmPack();

    QLabel* lblHeading = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TVOVIDATable* Table1 = nullptr;  // the table of the current step

    // The whole pack (the OK button's handler); its refusals and the first
    // failing table rise. The Company table is open again afterwards.
    void btnOKClick();
    // One step: repairs the closed table without forcing an index rebuild,
    // optimizes it keeping the old files as backups, advances the progress bar.
    void PackTable(TVOVIDATable& Table);

protected:
    void FormClose(TCloseAction& action) override;
};

}  // namespace ostrel
