/*
 * Runs one dialog for three jobs: adding a company, editing a company's shortcut, and creating the
 * sample company. The window title tells them apart. OK first passes Validate, which mostly
 * refuses by throwing, then makes the shortcut and goes on to the job, which for a new database
 * points the main window's database component at the folder or remote database, makes the tables
 * and opens the company. A callback marks the moment from which the result is kept: a failure
 * before it undoes the shortcut and the tables, a later one does not.
 */
#include "companydb/company_database_form.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "companydb/company_database.h"
#include "companydb/company_registration.h"
#include "companydb/company_schema.h"
#include "platform/box_leaving.h"
#include "platform/application.h"
#include "platform/disk_path.h"
#include "platform/kept_text.h"
#include "shell/command_windows.h"
#include "shell/getting_started_form.h"
#include "shell/organize_companies_form.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

// The characters the company record's name holds.
int CompanyNameLength() {
    for (const TCompanyField& field : FindCompanyTable("Company")->Fields) {
        if (std::string_view(field.Name) == "CompanyName") return field.Size;
    }
    return 0;
}

// These titles are also the dialog's modes: FormShow, Validate and btnOKClick compare
// windowTitle() with them, so a changed title changes what OK does.
const QString kAddNewCompany = QStringLiteral("Add New Company");
const QString kEditCompany = QStringLiteral("Edit Company");
const QString kCreateSampleData = QStringLiteral("Create Sample Data");
const QString kMovedNote = QStringLiteral(
    "\n\nThis option will not move or create a database, but it can be used to update a company shortcut after a "
    "database has been moved.");
// The last entry doubles as the fallback: FormShow selects it for a country that is not in the
// list, so "Other" has to stay last.
constexpr const char* kCountries[] = {"Australia",     "Canada",         "New Zealand", "South Africa",
                                      "United States", "United Kingdom", "Other"};

std::string Ansi(const QString& s) { return vovida::Utf8ToAnsi(s.toStdString()); }

}  // namespace

TCompanyShellCalls MainWindowCalls() {
    return {
        [](const QString& name, const QString& database) { return frmOstrel->OpenCompany(name, database); },
        [] { return frmOstrel->LoginUser(); },
        [](bool enabled) { frmOstrel->EnableCompanyCommands(enabled); },
        [] { frmOstrel->CloseCompanyForms(); },
    };
}

void RegisterCompanyDatabaseWindow() {
    RegisterCommandWindow(QStringLiteral("TfrmCompanyDatabase"), {[] { return new TfrmCompanyDatabase(); }, {}});
}

TfrmCompanyDatabase::TfrmCompanyDatabase() : TForm(QStringLiteral("frmCompanyDatabase")), Shell(MainWindowCalls()) {
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    setWindowTitle(kAddNewCompany);
    SetFixedClientSize(Scaled(480), Scaled(146));
    auto label = [&](const QString& caption, const char* name, int top) {
        auto* text = new QLabel(caption, Client());
        text->setObjectName(QLatin1String(name));
        text->setGeometry(Scaled(12), Scaled(top), Scaled(104), Scaled(21));
        return text;
    };
    auto edit = [&](const char* name, int top, int width) {
        auto* box = new QLineEdit(Client());
        box->setObjectName(QLatin1String(name));
        box->setGeometry(Scaled(118), Scaled(top), Scaled(width), Scaled(21));
        return box;
    };
    Label1 = label(QStringLiteral("Company Name:"), "Label1", 14);
    editCompanyName = edit("editCompanyName", 14, 270);
    // One character past the company record's name: a name typed too long is
    // refused (Validate), never cut unseen.
    editCompanyName->setMaxLength(CompanyNameLength() + 1);
    Label2 = label(QStringLiteral("Database Folder:"), "Label2", 44);
    editDatabase = edit("editDatabase", 44, 270);
    btnBrowse = new QPushButton(QStringLiteral("&Browse..."), Client());
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setGeometry(Scaled(394), Scaled(42), Scaled(75), Scaled(25));
    lblSampleDataCountry = label(QStringLiteral("Country:"), "lblSampleDataCountry", 74);
    cboSampleDataCountry = new QComboBox(Client());
    cboSampleDataCountry->setObjectName(QStringLiteral("cboSampleDataCountry"));
    cboSampleDataCountry->setGeometry(Scaled(118), Scaled(74), Scaled(150), Scaled(21));
    for (const char* country : kCountries) cboSampleDataCountry->addItem(QLatin1String(country));
    btnOK = new QPushButton(QStringLiteral("OK"), Client());
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(Scaled(314), Scaled(110), Scaled(75), Scaled(25));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), Client());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(Scaled(394), Scaled(110), Scaled(75), Scaled(25));
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    SetButtonModalResult(btnCancel, mrCancel);
    // btnOKClick raises its refusals as exceptions, and Qt doesn't support one leaving a slot, so
    // the clicks go through RunGuarded. Cancel has no handler here: its modal result alone ends
    // the dialog.
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnBrowseClick(); }); });
}

bool TfrmCompanyDatabase::Remote() const { return frmOstrel && frmOstrel->SessionSettings().remote; }

void TfrmCompanyDatabase::SetButtonsEnabled(bool enabled) {
    btnOK->setEnabled(enabled);
    btnCancel->setEnabled(enabled);
}

// Does not return, and the checks that follow a call rely on that: RefuseNameTheSettingsCantHold
// takes the first character of a name that Validate has already found not empty. btnOKClick sets
// mrOk after Validate, so a refusal comes before it.
void TfrmCompanyDatabase::Refuse(QLineEdit* box, const QString& message) {
    KeepRefusedBox(*box);
    throw vovida::EDatabaseError(message.toStdString());
}

// Reads the title and the name box as they stand when the dialog is shown, so whoever opens it for
// a job other than adding has to set them before that.
void TfrmCompanyDatabase::FormShow() {
    const bool remote = Remote();
    btnBrowse->setVisible(!remote);
    btnBrowse->setEnabled(!remote);
    Label2->setText(remote ? QStringLiteral("Database Name:") : QStringLiteral("Database Folder:"));
    if (!remote && windowTitle() == kAddNewCompany) {
        QString proposed = ProposeDataFolder(DataRootFolder);
        if (!proposed.isEmpty()) {
            editDatabase->setText(proposed);
            editDatabase->setCursorPosition(0);  // the path shows from its start
        }
    }
    const bool sample = editCompanyName->text() == QLatin1String(kSampleDataName);
    lblSampleDataCountry->setVisible(sample);
    cboSampleDataCountry->setVisible(sample);
    if (sample) {
        // findText gives -1 for an unknown country; with the seven entries the index then becomes
        // 7 - 1 = 6, which is "Other".
        int index = cboSampleDataCountry->findText(SampleDataCountry);
        cboSampleDataCountry->setCurrentIndex(index >= 0 ? index : cboSampleDataCountry->count() - 1);
    }
}

void TfrmCompanyDatabase::btnBrowseClick() {
    QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select a folder"),
                                                       DiskPath(editDatabase->text()));
    if (!folder.isEmpty()) editDatabase->setText(folder);
    editDatabase->setFocus();
}

// The name is a key of the settings file's [Companies] section, which holds no
// "=" in a key, reads a line that begins with "[" or ";" as a section or a
// comment, keeps no line break and drops the blanks around a key.
void TfrmCompanyDatabase::RefuseNameTheSettingsCantHold(const QString& name) {
    if (name.contains(QLatin1Char('='))) {
        Refuse(editCompanyName, QStringLiteral("Company Name must not contain character '='."));
    }
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n'))) {
        Refuse(editCompanyName, QStringLiteral("Company Name must not contain a line break."));
    }
    // front() and back() need at least one character; Validate calls this after it has refused
    // empty and all-blank names. Spaces inside a name are fine: "Acme Ltd" passes, "Acme " is
    // refused.
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    if (blank(name.front()) || blank(name.back())) {
        Refuse(editCompanyName, QStringLiteral("Company Name must not begin or end with a blank."));
    }
    for (QChar first : {QLatin1Char('['), QLatin1Char(';')}) {
        if (name.front() == first) {
            Refuse(editCompanyName, QStringLiteral("Company Name must not begin with character '") + first +
                                        QStringLiteral("'."));
        }
    }
}

// The checks run from the text alone to those that reach outside: the server, for which the open
// company is closed, or the folder, which may be created here. False is returned in two cases,
// both boxes empty and a declined question; the other rejections throw.
bool TfrmCompanyDatabase::Validate(const QString& name, const QString& database) {
    const QString mode = windowTitle();
    const bool remote = Remote();
    if (name == QLatin1String(kSampleDataName)) SampleDataCountry = cboSampleDataCountry->currentText();
    // OK on two empty boxes works as Cancel. With one of them filled, the checks below name the
    // one that is missing.
    if (name.isEmpty() && database.isEmpty()) {
        SetModalResult(mrCancel);
        return false;
    }
    if (name.trimmed().isEmpty()) Refuse(editCompanyName, QStringLiteral("Company Name must be entered"));
    if (name.size() > CompanyNameLength()) {
        Refuse(editCompanyName,
               QStringLiteral("Company Name must not be longer than %1 characters").arg(CompanyNameLength()));
    }
    if (name.contains(QLatin1Char('&'))) {
        Refuse(editCompanyName, QStringLiteral("Company Name must not contain character '&'."));
    }
    RefuseNameTheSettingsCantHold(name);
    // Letter case is ignored, so a typed "sample data" is refused as well. With a read-only box
    // the user can't have typed the name, so it is let through.
    if (name.compare(QLatin1String(kSampleDataName), Qt::CaseInsensitive) == 0 && !editCompanyName->isReadOnly()) {
        Refuse(editCompanyName, QStringLiteral("Company Name 'Sample Data' is reserved for system generated sample data"));
    }
    if (database.isEmpty()) {
        Refuse(editDatabase, remote ? QStringLiteral("Database Name must be entered")
                                    : QStringLiteral("Database Folder must be entered"));
    }
    // Four characters is the shortest folder accepted: a bare drive such as "C:/" has three and is
    // refused, while "C:/a" passes.
    if (!remote && database.size() < 4) Refuse(editDatabase, QStringLiteral("Database Folder invalid"));
    // A folder or database name kept with "?" would name another database.
    if (!KeptExactly(database)) {
        Refuse(editDatabase, QString::fromStdString(remote ? UnkeptTextMessage("Database Name")
                                                           : UnkeptFolderMessage("Database Folder", database)));
    }
    // A new company's name becomes its company record's name, which the engine
    // keeps in Windows-1252; a shortcut to an existing database is a name of
    // the settings file alone.
    if (mode == kAddNewCompany && (remote || !FolderHoldsDatabase(database)) && !KeptExactly(name)) {
        Refuse(editCompanyName, QString::fromStdString(UnkeptTextMessage("Company Name")));
    }
    if (remote) {
        // The server check uses the main window's session: the company closes first.
        CloseOpenCompany();
        // The commands stay off when the check below refuses or fails; OpenAndLogin turns them on
        // again once a company is open and its user logged in.
        Shell.EnableCompanyCommands(false);
        if (!DatabaseExistsOnServer(*frmOstrel->VOVIDASession1, Ansi(database),
                                    ServerAdminLogin(frmOstrel->SessionSettings()))) {
            Refuse(editDatabase, QStringLiteral("The specified database does not exist on the server.\n\n"
                                                "The database name must previously have been added via the Server "
                                                "Administration Utility."));
        }
    } else if (mode == kEditCompany) {
        if (!DiskFolderExists(database)) {
            Refuse(editDatabase,
                   QStringLiteral("The specified folder does not exist. The folder must exist and contain an existing "
                                  "database.") +
                       kMovedNote);
        }
        if (!FolderHoldsDatabase(database)) {
            Refuse(editDatabase, QStringLiteral("The specified folder does not contain an existing database.") + kMovedNote);
        }
    } else if (DiskFolderExists(database)) {
        // Creating the tables there would fail on the first one that exists,
        // after the open company was closed.
        if (!FolderHoldsDatabase(database) && FolderHoldsCompanyTables(database)) {
            Refuse(editDatabase,
                   QStringLiteral("The specified folder holds the tables of a company database, but not its Company "
                                  "table (company.DAT), so it can't be opened or used for a new company.\n\n"
                                  "Restore the database's files from a backup (Backup keeps its copies in the "
                                  "folder's \"backup\" folder), or choose an empty folder for the new company."));
        }
        // By now the folder either has its Company table, and a yes makes a shortcut to the data
        // already there, or it holds no company tables and passes without a question.
        if (FolderHoldsDatabase(database) &&
            MessageDlg(QStringLiteral("The specified folder already contains a database. Create a company shortcut "
                                      "to it?\n\nThis would be expected if setting up multiple workstations to access "
                                      "a shared database on a network."),
                       TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) {
            return false;
        }
    } else if (!QDir().mkpath(DiskPath(database))) {
        Refuse(editDatabase, QStringLiteral("Unable to create folder '") + database + QStringLiteral("'"));
    }
    // A name another shortcut uses is refused; the sample company's own entry
    // and an edited company keeping its name are rewritten.
    const QString stored = CompanyFolder(name);
    bool taken = !stored.isEmpty() && name != QLatin1String(kSampleDataName);
    if (taken && mode == kEditCompany) {
        QString oldName;
        if (auto* organizer = qobject_cast<TfrmOrganizeCompanies*>(Application().FindForm("frmOrganizeCompanies"))) {
            oldName = organizer->SelectedName();
        }
        // An edit may change the letter case: with "Acme" selected, "ACME" compares equal and
        // isn't taken. Without the organizer window oldName stays empty, so a name that is already
        // stored counts as taken.
        taken = name.compare(oldName, Qt::CaseInsensitive) != 0;
    }
    if (taken) {
        Refuse(editCompanyName, QStringLiteral("Company Name '") + name + QStringLiteral("' already exists"));
    }
    return true;
}

// An active session is the sign of an open company here; with an inactive one the call does
// nothing.
void TfrmCompanyDatabase::CloseOpenCompany() {
    if (frmOstrel->VOVIDASession1->GetActive()) Shell.CloseCompanyForms();
}

// The login is asked after a successful open alone. A false result is an answer and not an error:
// the callers finish normally, with the company commands off.
bool TfrmCompanyDatabase::OpenAndLogin(const QString& name, const QString& database) {
    if (!Shell.OpenCompany(name, database) || !Shell.LoginUser()) {
        Shell.EnableCompanyCommands(false);
        return false;
    }
    Shell.EnableCompanyCommands(true);
    return true;
}

// An existing database is kept as it is and just opened; tables are made where the Company table
// is missing. CreateCompanyTable writes wherever myDatabase points, so the open company is closed
// and the new location set before Create runs.
void TfrmCompanyDatabase::AddNewCompany(const QString& name, const QString& database, TNewCompanyTables& tables,
                                        const std::function<void()>& created) {
    SetButtonsEnabled(false);
    TVOVIDADatabase& myDatabase = *frmOstrel->VOVIDADatabase1;
    if (Remote()) {
        CloseOpenCompany();
        myDatabase.SetRemoteDatabase(Ansi(database));
        if (!frmOstrel->tblCompany->Exists()) tables.Create();
    } else if (!FolderHoldsDatabase(database)) {
        CloseOpenCompany();
        myDatabase.SetDirectory(Ansi(database));
        tables.Create();
    }
    // From here the tables and the shortcut stay, even if the opening, the login or the wizard
    // fails: the callback tells btnOKClick not to undo them.
    created();
    // The wizard is for a company without a record. A failed open or login, or a database that
    // already has its record, ends the work here.
    if (!OpenAndLogin(name, database) || !frmOstrel->tblCompany->IsEmpty()) return;
    TfrmGettingStarted* wizard;
    {
        THourGlass wait;
        wizard = new TfrmGettingStarted();
        // A name kept with "?" is no name to propose.
        if (KeptExactly(name)) wizard->tblCompany->FieldByName("CompanyName")->SetAsString(Ansi(name));
    }
    hide();
    wizard->ShowModal();
}

// Unlike AddNewCompany, this runs the callback after the sample data is written, so a failure
// halfway through the filling drops the tables again. A database that already has its Company
// table isn't filled a second time: it is registered, and on a server also opened.
void TfrmCompanyDatabase::CreateSampleCompany(const QString& database, TNewCompanyTables& tables,
                                              const std::function<void()>& created) {
    const QString sample = QLatin1String(kSampleDataName);
    TVOVIDADatabase& myDatabase = *frmOstrel->VOVIDADatabase1;
    if (Remote()) {
        CloseOpenCompany();
        myDatabase.SetRemoteDatabase(Ansi(database));
        if (frmOstrel->tblCompany->Exists()) {
            created();
            OpenAndLogin(sample, database);
            return;
        }
        SetButtonsEnabled(false);
    } else {
        if (FolderHoldsDatabase(database)) {
            created();
            return;
        }
        SetButtonsEnabled(false);
        CloseOpenCompany();
        myDatabase.SetDirectory(Ansi(database));
    }
    tables.Create();
    // The writer fills the tables of the company just opened; a company that
    // doesn't open stays registered and empty.
    if (OpenAndLogin(sample, database)) CreateSampleData();
    created();
}

void TfrmCompanyDatabase::UpdateOrganizer(const QString& name, bool removeSelected) {
    if (auto* organizer = qobject_cast<TfrmOrganizeCompanies*>(Application().FindForm("frmOrganizeCompanies"))) {
        organizer->CompanyRegistered(name, removeSelected);
    }
}

void TfrmCompanyDatabase::btnOKClick() {
    const QString mode = windowTitle();
    const QString name = editCompanyName->text();
    const QString database = editDatabase->text();
    if (!Validate(name, database)) return;

    QString oldName;
    if (mode == kEditCompany) {
        if (auto* organizer = qobject_cast<TfrmOrganizeCompanies*>(Application().FindForm("frmOrganizeCompanies"))) {
            oldName = organizer->SelectedName();
        }
    }
    // Made after Validate has accepted the name, and outside the try so that the handler can take
    // it back. oldName is empty except for an edit with the organizer window open.
    TCompanyShortcut shortcut(name, database, oldName);
    // Set before the work, and turned into mrCancel by the handler when the work is undone. A
    // failure after the callback rises with mrOk kept.
    SetModalResult(mrOk);

    // Until the database is made (and, for the sample company, filled), a
    // failure takes back the shortcut and the tables this OK made.
    bool done = false;
    TNewCompanyTables tables;
    auto created = [&] {
        done = true;
        UpdateOrganizer(name, mode != kAddNewCompany);
    };
    try {
        if (mode == kAddNewCompany) {
            AddNewCompany(name, database, tables, created);
        } else if (name == QLatin1String(kSampleDataName)) {
            // An edit of the sample company also comes here. Its local folder has passed Validate
            // as holding a database, so CreateSampleCompany just registers it and makes no tables.
            CreateSampleCompany(database, tables, created);
        } else {
            // Editing another company's shortcut makes no tables and opens no company, so the work
            // is done at once.
            created();
        }
    } catch (...) {
        if (done) throw;
        // The company is closed before its tables are dropped, and the shortcut goes last. The
        // inner handlers keep an error of the closing from replacing the one being handled, so the
        // throw at the end raises the failure that started the undoing.
        try {
            if (frmOstrel->VOVIDASession1->GetActive()) Shell.CloseCompanyForms();
            Shell.EnableCompanyCommands(false);
        } catch (const std::exception&) {
            // The tables of a company still open are left as they are.
        }
        tables.Drop();
        try {
            frmOstrel->VOVIDASession1->Close();
        } catch (const std::exception&) {
            // Closing what the drop opened; nothing of the company is open.
        }
        shortcut.Undo();
        SetModalResult(mrCancel);
        throw;
    }
}

}  // namespace ostrel
