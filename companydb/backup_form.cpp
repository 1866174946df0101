#include "companydb/backup_form.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "companydb/company_registration.h"
#include "companydb/maintenance_checks.h"
#include "platform/box_leaving.h"
#include "platform/application.h"
#include "platform/db_controls.h"
#include "platform/field.h"
#include "platform/help_service.h"
#include "platform/disk_path.h"
#include "platform/kept_text.h"
#include "platform/message_service.h"
#include "platform/screen_text.h"
#include "shell/command_rights.h"
#include "shell/company_hold.h"
#include "shell/login_form.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"
#include "shell/stored_users.h"
#include "shell/window_services.h"
#include "storage/components/engine_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

namespace {

constexpr int kBackupHelpContext = 472;

// The folder without trailing separators, "\\" read as "/".
QString BareFolder(QString folder) {
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

// The first company shortcut that names Folder and not DatabaseFolder.
QString ShortcutNaming(const QString& Folder, const QString& DatabaseFolder) {
    for (const auto& [name, value] : SettingsFile().ReadSectionValues(kCompaniesSection)) {
        const QString folder = QString::fromStdString(value);
        if (folder.isEmpty() || SameFolder(folder, DatabaseFolder)) continue;
        if (SameFolder(folder, Folder)) return QString::fromStdString(name);
    }
    return QString();
}

// The CompanyName of the company record in Folder's database: empty for an
// empty record, nothing when it can't be read. The company table is read from
// a copy of its files, so that nothing of the other company's folder is
// written (the engine would put its lock file there).
std::optional<QString> CompanyRecordName(const QString& Folder) {
    QTemporaryDir copy(EngineTempFolder() + QStringLiteral("/ostrel-XXXXXX"));
    if (!copy.isValid()) return std::nullopt;
    const QDir folder(DiskPath(Folder));
    for (const QString& file : folder.entryList(QDir::Files)) {
        if (!file.startsWith(QStringLiteral("company."), Qt::CaseInsensitive)) continue;
        if (!QFile::copy(folder.filePath(file), copy.filePath(file))) return std::nullopt;
    }
    TVOVIDATable table(nullptr);
    try {
        GetDefaultSession()->SetPrivateDir(frmOstrel->VOVIDASession1->PrivateDir());
        table.SetSessionName("Default");
        table.SetDatabaseName(vovida::Utf8ToAnsi(copy.path().toStdString()));
        table.SetTableName("Company.DAT");
        table.SetReadOnly(true);
        table.Open();
        QString name;
        if (!table.IsEmpty()) name = QString::fromStdString(table.FieldByName("CompanyName")->AsUtf8());
        table.Close();
        return name;
    } catch (const std::exception&) {
        try {
            table.Close();
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
}

// Whether Folder is one of the backups this company keeps in its own database
// folder's "backup" folder (a weekday's, or another the user made there), and
// not a copy the restore kept of the data it replaced: only a folder tells
// this company's copies from another company's.
bool IsOwnBackupFolder(const QString& Folder, const QString& DatabaseFolder) {
    const QString bare = BareFolder(Folder);
    const int slash = bare.lastIndexOf(QLatin1Char('/'));
    return slash > 0 && SameFolder(bare.left(slash), DatabaseFolder + QStringLiteral("/backup")) &&
           !IsBeforeImportFolderName(bare.mid(slash + 1));
}

// The open company's CompanyName; empty when it has none.
QString OpenCompanyName() {
    TVOVIDATable& company = *frmOstrel->tblCompany;
    if (!company.Active() || company.IsEmpty()) return QString();
    return QString::fromStdString(company.FieldByName("CompanyName")->AsUtf8());
}

}  // namespace

QString BackupIntoOtherCompanyQuestion(const QString& Folder, const QString& DatabaseFolder,
                                       const QString& CompanyName) {
    const QString company = CompanyName.isEmpty() ? QStringLiteral("this company")
                                                  : QStringLiteral("this company, '") + CompanyName + QStringLiteral("'");
    const QString replaces = QStringLiteral("\n\nA backup there replaces its files with those of ") + company +
                             QStringLiteral(": its data would be lost. Back up there anyway?");
    const QString folder = QStringLiteral("The folder '") + Folder + QStringLiteral("'");
    const QString shortcut = ShortcutNaming(Folder, DatabaseFolder);
    if (!shortcut.isEmpty()) {
        return folder + QStringLiteral(" is the database folder of the company '") + shortcut + QStringLiteral("'.") +
               replaces;
    }
    if (!FolderHoldsCompanyTables(Folder) || IsOwnBackupFolder(Folder, DatabaseFolder)) return QString();
    const std::optional<QString> name = CompanyRecordName(Folder);
    if (!name || name->isEmpty()) return folder + QStringLiteral(" holds a company database.") + replaces;
    // A name tells no company apart: two companies may bear one, and names
    // kept before Windows-1252 was checked may both read "??? ???????".
    if (*name == CompanyName) {
        return folder + QStringLiteral(" holds the database of a company of the same name, '") + *name +
               QStringLiteral("', which is not one of this company's own backups: it may be another company's.") +
               replaces;
    }
    return folder + QStringLiteral(" holds the database of the company '") + *name + QStringLiteral("'.") + replaces;
}

bool AskTargetLogin(const QString& Target, const TFolderHold& TargetFiles) {
    const QString unread = QStringLiteral("The users of the company there can't be read, so none of them can be "
                                          "asked to log in: nothing was copied.");
    // No Users table: no user to ask.
    if (!TargetFiles.Find("Users.dat")) return true;
    // Read from copies of its files as held: the table as it is at rest,
    // and nothing of that folder written for a question.
    QTemporaryDir copy(EngineTempFolder() + QStringLiteral("/ostrel-XXXXXX"));
    const std::string path = vovida::Utf8ToAnsi(copy.path().toStdString());
    if (!copy.isValid() || !TargetFiles.CopyOut({"Users.dat", "Users.idx", "Users.blb"}, path))
        throw EBackupFailed(BackupFailedMessage(Target, unread).toStdString());
    GetDefaultSession()->SetPrivateDir(frmOstrel->VOVIDASession1->PrivateDir());
    std::optional<TStoredUsers> users;
    // Nothing of the copy stays open once the question is answered.
    const vovida::TScopeCleanup close([&] {
        users.reset();
        GetDefaultSession()->Close();
    });
    try {
        users.emplace(path, "Default");
        if (users->Empty()) return true;
    } catch (const std::exception& error) {
        throw EBackupFailed(
            BackupFailedMessage(Target, unread + QStringLiteral("\n\n") + ScreenText(error.what())).toStdString());
    }
    const QString security = Application().Title() + QStringLiteral(" Security");
    TfrmDatabaseLogin login(Target, GetWindowsUserName());
    login.CheckLogin = [&](const QString& userName, const QString& password) {
        const std::optional<TStoredUser> user = users->Login(userName, password);
        if (!user) {
            MessageBox(QStringLiteral("Invalid User Name or Password."), security, mbOK, TMsgIcon::Stop);
            return false;
        }
        if (!users->HasRight(user->Name, kImportRight.Name)) {
            MessageBox(ScreenText(user->Name) + QStringLiteral(" is not allowed access to ") +
                           QLatin1String(kImportRight.Caption) +
                           QStringLiteral(", the right a backup needs to replace this company's data."),
                       security, mbOK, TMsgIcon::Stop);
            return false;
        }
        return true;
    };
    return login.ShowModal() == mrOk;
}

// ---------------------------------------------------------------------------
// Backup

TfrmBackup::TfrmBackup() : TForm(QStringLiteral("frmBackup")) {
    SetHelpContext(kBackupHelpContext);
    SetUpDialog(*this, QStringLiteral("Backup"));
    const int width = Scaled(400);
    SetFixedClientSize(width, Scaled(104));
    Label2 = new QLabel(QStringLiteral("Backup to folder:"), Client());
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(Scaled(12), Scaled(10), Scaled(200), Scaled(18));
    editBackupTo = new QLineEdit(Client());
    editBackupTo->setObjectName(QStringLiteral("editBackupTo"));
    editBackupTo->setGeometry(Scaled(12), Scaled(30), width - Scaled(112), Scaled(22));
    Label2->setBuddy(editBackupTo);
    btnBrowse = DialogButton(Client(), "btnBrowse", QStringLiteral("&Browse..."), width - Scaled(92), Scaled(29));
    btnBrowse->setAutoDefault(false);
    const int top = Scaled(68);
    btnOK = DialogButton(Client(), "btnOK", QStringLiteral("OK"), width - Scaled(255), top);
    btnCancel = DialogButton(Client(), "btnCancel", QStringLiteral("Cancel"), width - Scaled(172), top);
    btnHelp = DialogButton(Client(), "btnHelp", QStringLiteral("Help"), width - Scaled(89), top);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    SetButtonModalResult(btnCancel, mrCancel);
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnBrowseClick(); }); });
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(kBackupHelpContext); });
}

void TfrmBackup::FormShow() { editBackupTo->setText(WeekdayBackupFolder(CurrentDatabase)); }

void TfrmBackup::Refuse(const std::string& message) {
    KeepRefusedBox(*editBackupTo);
    throw vovida::EDatabaseError(message);
}

void TfrmBackup::btnOKClick() {
    RequireLogin(QStringLiteral("Backup"));
    QString folder = editBackupTo->text();
    if (folder.isEmpty()) Refuse("Backup to folder must be entered");
    if (folder.size() < 4) Refuse("Backup to folder invalid");
    if (folder.endsWith('/') || folder.endsWith('\\')) {
        folder.chop(1);
        editBackupTo->setText(folder);
    }
    // A folder name kept with "?" would be another folder.
    if (!KeptExactly(folder)) Refuse(UnkeptFolderMessage("Backup to folder", folder));
    // Also through a link or another spelling: a copy onto the database folder
    // would replace the very files it reads.
    if (SameFolder(folder, CurrentDatabase)) Refuse("Backup to folder must not be same as database folder");
    const QString question =
        BackupIntoOtherCompanyQuestion(folder, CurrentDatabase, OpenCompanyName());
    if (!question.isEmpty() &&
        MessageBox(question, Application().Title(), mbYes | mbNo, TMsgIcon::Exclamation, mrNo) != mrYes) {
        editBackupTo->setFocus();
        return;
    }
    CloseOtherWindows(*this, {"frmCalendar", "frmDialer"});
    // Both companies are held from the first file read to the last put in
    // place; writing over another company asks a login there first.
    const auto askTarget = [&](const TFolderHold& files) {
        // The login is typed under the ordinary cursor.
        QApplication::restoreOverrideCursor();
        const vovida::TScopeCleanup busy([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
        return AskTargetLogin(folder, files);
    };
    bool copied = false;
    try {
        frmOstrel->tblCompany->Close();
        CloseCompanyDataSets(true);
        THourGlass wait;
        TCopyProgressShown shown(windowTitle(), folder);
        copied = BackUpCompanyFolder(CurrentDatabase, folder,
                                     question.isEmpty() ? std::function<bool(const TFolderHold&)>() : askTarget,
                                     shown.Progress());
    } catch (...) {
        ReopenCompanyTable();
        KeepRefusedBox(*editBackupTo);
        throw;
    }
    ReopenCompanyTable();
    // The login there cancelled: nothing was copied, the dialog stays.
    if (!copied) {
        editBackupTo->setFocus();
        return;
    }
    SetModalResult(mrOk);
}

void TfrmBackup::btnBrowseClick() {
    QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select folder to backup to"),
                                                       DiskPath(editBackupTo->text()), QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty()) editBackupTo->setText(chosen);
    editBackupTo->setFocus();
}

void TfrmBackup::FormClose(TCloseAction& action) { action = caFree; }

// ---------------------------------------------------------------------------
// Backup Options

TfrmBackupOptions::TfrmBackupOptions() : TForm(QStringLiteral("frmBackupOptions")) {
    SetHelpContext(kBackupHelpContext);
    SetUpDialog(*this, QStringLiteral("Backup Options"));
    const int width = Scaled(272);
    radioBackupOnExit = new TDBRadioGroup(QStringLiteral("Backup on Exit"), Client());
    radioBackupOnExit->setObjectName(QStringLiteral("radioBackupOnExit"));
    radioBackupOnExit->SetItems({"Always", "Never", "Ask"});
    radioBackupOnExit->SetValues({"1", "2", "3"});
    // Three columns: the items side by side.
    delete radioBackupOnExit->layout();
    auto* columns = new QHBoxLayout(radioBackupOnExit);
    for (int i = 0; i < 3; ++i) columns->addWidget(radioBackupOnExit->Button(i));
    // The group is as tall as its choices need; what is below moves down with it.
    const int groupHeight = std::max(Scaled(52), radioBackupOnExit->minimumSizeHint().height());
    const int extra = groupHeight - Scaled(52);
    SetFixedClientSize(width, Scaled(108) + extra);
    radioBackupOnExit->setGeometry(Scaled(12), Scaled(8), width - Scaled(24), groupHeight);
    radioBackupOnExit->SetDataSource(frmOstrel->dsCompany);
    radioBackupOnExit->SetDataField("BackupOnExit");
    const int top = Scaled(72) + extra;
    btnOK = DialogButton(Client(), "btnOK", QStringLiteral("OK"), width - Scaled(255), top);
    btnCancel = DialogButton(Client(), "btnCancel", QStringLiteral("Cancel"), width - Scaled(172), top);
    btnHelp = DialogButton(Client(), "btnHelp", QStringLiteral("Help"), width - Scaled(89), top);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(kBackupHelpContext); });
}

void TfrmBackupOptions::FormShow() {
    TVOVIDATable& company = *frmOstrel->tblCompany;
    TField* choice = company.FieldByName("BackupOnExit");
    if (choice->IsNull()) {
        company.Edit();
        choice->SetAsInteger(3);
    }
}

void TfrmBackupOptions::btnOKClick() {
    // The backup choice of the company record is kept under a login alone.
    TWritesUnder writes = TWritesUnder::Login("Backup Options");
    writes.Ask();
    TVOVIDATable& company = *frmOstrel->tblCompany;
    if (company.State() == dsEdit || company.State() == dsInsert) {
        company.Post();
        company.FlushBuffers();
    }
    SetModalResult(mrOk);
}

void TfrmBackupOptions::btnCancelClick() {
    frmOstrel->tblCompany->Cancel();
    SetModalResult(mrCancel);
}

void TfrmBackupOptions::FormClose(TCloseAction& action) {
    TVOVIDATable& company = *frmOstrel->tblCompany;
    if (company.Active() && (company.State() == dsEdit || company.State() == dsInsert)) company.Cancel();
    action = caFree;
}

}  // namespace ostrel
