// The Backup dialog TfrmBackup ("frmBackup"), which copies every file of the
// open company's database folder into a backup folder (by default one per
// weekday under the folder's "backup"), and the Backup Options dialog
// TfrmBackupOptions ("frmBackupOptions"), which edits the company's choice of
// a backup when the program closes (BackupOnExit: 1 always, 2 never, 3 ask).
// Both free themselves when closed.
#pragma once

#include "platform/form_base.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class TDBRadioGroup;

class TfrmBackup : public TForm {
    Q_OBJECT
public:
    TfrmBackup();

    QLabel* Label2 = nullptr;
    QLineEdit* editBackupTo = nullptr;
    QPushButton* btnBrowse = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;

    // Checks the folder, proves exclusive use and copies; the dialog closes with
    // OK only when every file was copied. Refusals rise with their message.
    void btnOKClick();
    void btnBrowseClick();

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;

private:
    [[noreturn]] void Refuse(const char* message);
};

class TfrmBackupOptions : public TForm {
    Q_OBJECT
public:
    TfrmBackupOptions();

    TDBRadioGroup* radioBackupOnExit = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;

    void btnOKClick();
    void btnCancelClick();

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;
};

}  // namespace ostrel
