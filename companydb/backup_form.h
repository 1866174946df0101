// The Backup dialog TfrmBackup ("frmBackup"), which copies every file of the
// open company's database folder into a backup folder (by default one per
// weekday under the folder's "backup"), and the Backup Options dialog
// TfrmBackupOptions ("frmBackupOptions"), which edits the company's choice of
// a backup when the program closes (BackupOnExit: 1 always, 2 never, 3 ask).
// Both free themselves when closed.
#pragma once

#include <QString>

#include "platform/form_base.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class TDBRadioGroup;
class TFolderHold;

// The question Backup asks before it writes into Folder when Folder holds
// another company's database, which the copy would replace: a folder that a
// company shortcut names (one that doesn't name DatabaseFolder, the open
// company's), or one holding company tables that is not one of this
// company's own backups in DatabaseFolder's "backup" folder. A folder whose
// company record bears CompanyName, the open company's, is asked about as
// well, as a company of the same name. Names both companies. Empty for any
// other folder: a new or empty one, or this company's weekday folder.
QString BackupIntoOtherCompanyQuestion(const QString& Folder, const QString& DatabaseFolder,
                                       const QString& CompanyName);

// Asked before a backup writes over the company in the folder Target, whose
// files TargetFiles holds: a login there (the program's login window, the
// users as that company stores them), as a user with the Import right, the
// right that replaces a company's tables from files. True once such a user
// has logged in, or when that company has no users (or no Users table);
// false when the login is cancelled. A wrong name or password, or a user
// without the right, is told over the window, which stays for another try.
// Raises BackupFailedMessage when its users can't be read.
bool AskTargetLogin(const QString& Target, const TFolderHold& TargetFiles);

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

    // Checks the folder (asking before it replaces another company's
    // database), holds both companies (BackUpCompanyFolder), asks a login in
    // the other company (AskTargetLogin) and copies; the dialog closes with
    // OK only when every file was copied. Refusals rise with their message;
    // a login cancelled leaves the dialog open with nothing copied.
    void btnOKClick();
    void btnBrowseClick();

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;

private:
    [[noreturn]] void Refuse(const std::string& message);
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
