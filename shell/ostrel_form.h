// The program's main window TfrmOstrel (component name "frmOstrel"): a small
// fixed-size toolbar window at the top-left corner of the screen with the menus
// from which every feature window opens, and the shared state of the run that
// every other window reads.
#pragma once

#include <QPointer>
#include <QStringList>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/form_base.h"
#include "shell/company_session.h"
#include "shell/session_settings.h"
#include "storage/lib/format_settings.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QToolButton;

namespace vovida {
class EVOVIDAEngineError;
}

namespace ostrel {

class TfrmOstrel;
class TComponent;
class TDataSet;
class TDataSource;
class TDBText;
class TVOVIDADatabase;
class TVOVIDASession;
class TVOVIDATable;

// Shared state of the run (one value each).
extern QString SettingsFolder;     // folder of the settings file
extern QString DataRootFolder;     // folder that holds the sample company
extern QString CurrentDatabase;    // the open company's folder (or server database name)
extern double ScreenScale;         // the screen's pixels per inch / 96
extern std::array<int, 5> PopupOffsets;  // corrections for popups placed under a control
extern bool SampleDataOpen;        // the open company is the sample company
extern QString SampleDataCountry;  // the user's country name ("unknown" when not set)

// The main window's single instance.
extern QPointer<TfrmOstrel> frmOstrel;

// What the company database part of the program does for the main window when
// a company table won't open because it is damaged; it sets these at start (a
// program without that part leaves them empty and nothing is mended).
struct TCompanyTableRepairs {
    // Makes the table's damaged or missing index file anew from its records,
    // and an empty BLOB file in place of a damaged one no record refers to, as
    // Pack/Repair does, keeping the damaged originals as backup files: one
    // sentence per file made anew, none when none needed it. Raises when it
    // can't. Never drops a record.
    std::function<std::vector<std::string>(const std::string& Table)> MendFiles;
    // Pack/Repair of the one table: what it did, as its report tells it.
    // Raises with the reason and the advice when the table can't be repaired.
    std::function<QString(const std::string& Table)> RepairTable;
    // Why the open dataset Table, on the company table Name, is not that
    // table's: fields other than the company schema's, as another table's
    // files put in its place have; empty when they are the schema's.
    std::function<std::string(TDataSet& Table, const std::string& Name)> DefinitionsDamage;
    // The copy of the Users table that the last Pack/Repair kept as its backup
    // files, when it is sound and a user in it may use Security: what it is
    // and holds, for the question that offers it; empty when there is none.
    std::function<QString()> KeptUsersCopy;
    // Puts that copy in the Users table's place (nobody else may have the
    // company open), the table's own files kept as its backup files; what was
    // done. Raises with the reason when it can't.
    std::function<QString()> RestoreKeptUsers;
};
extern TCompanyTableRepairs CompanyTableRepairs;

// Why the open company's table File ("Users.DAT", "Company.DAT") can't be
// trusted for a login or a fiscal year, checked as Pack/Repair checks it: its
// files are another table's (CompanyTableRepairs.DefinitionsDamage; not
// looked at without Definitions), a record's bytes don't match its checksum
// or its status byte is damaged, or the records a statement reads (every slot
// not marked deleted) are not those the index holds or not as many as the
// header counts; empty when every record is sound. Reads through a cursor of
// its own; raises what the table's open raises.
std::string TableTrustDamage(const char* File, bool Definitions = true);

// The text of a Company table whose record was lost to damage: the name the
// row made in its place carries until Your Company is saved again with the
// company's own details (its Fiscal Year is Null until then).
inline constexpr const char* kLostCompanyName = "Data lost: please re-enter";

// Why posting and the year-end can't run on the open company's record: it was
// lost to damage and not yet entered again (no row, or one without a Fiscal
// Year); empty when they can. Reads the record as stored.
std::string LostCompanyRecordRefusal();

// The process-wide short date format made usable for typing dates: "MMM" loses
// one "M" and "ddd" one "d" (first occurrence each), and a date separator other
// than "/", "-" and "." becomes "/" with the format "MM/dd/yyyy", "dd/MM/yyyy"
// or "yyyy/MM/dd" by the format's first letter.
void NormaliseDateFormat(vovida::TFormatSettings& settings);

// Where the toolbar buttons go, in the order Accounts, JVs, Budget, Totals,
// History, Charts, Reports, and the client width that results.
struct TToolbarLayout {
    std::array<int, 7> lefts{};
    std::array<int, 7> widths{};
    int clientWidth = 0;
};
// With text, each button's designed width times the scale; without, 26 times
// the scale; all rounded half to even, starting 4 times the scale from the left.
TToolbarLayout ComputeToolbarLayout(double screenScale, bool withText);

// The captions of the company items of File > Companies for the [Companies]
// names: sorted without regard to case by the user's locale, at most five, then
// "&More..." when there are six or more.
QStringList CompanyMenuCaptions(QStringList names);
// Sorts company names as the menus and lists show them.
void SortCompanyNames(QStringList& names);
// The [Companies] name of the open company among companies (name, folder):
// the name it was opened by when the list holds it, else the first name whose
// folder is the open folder (compared as paths, without regard to case);
// empty when none is.
QString OpenCompanyEntry(const std::vector<std::pair<QString, QString>>& companies, const QString& openedName,
                         const QString& openFolder);
// True when the folder holds a company database (its file "company.DAT",
// found without regard to case).
bool FolderHoldsDatabase(const QString& folder);
// The user's log-on name, at most 30 characters; empty when it can't be read.
QString GetWindowsUserName();
// A table component named name, owned by owner, on the file ("Users.DAT") of
// the open company ("mySession", "myDatabase").
TVOVIDATable* NewCompanyTable(TComponent* owner, const char* name, const char* file);
// The close of a record window: a record neither edited nor inserted closes;
// one inserted or edited but unchanged (no field written, no box holding
// text typed) is cancelled; otherwise asks "Do you want to save
// changes?": Yes runs save, No cancels the record, Cancel keeps the window
// (action caNone). Restores a minimised window before asking.
void CloseRecordWindow(TForm& window, TDataSet& table, const std::function<void()>& save, TCloseAction& action);

class TfrmOstrel : public TForm {
    Q_OBJECT
public:
    // arguments: the command line; the first argument after the program names
    // the company database to open instead of the one recorded at the last exit.
    explicit TfrmOstrel(const QStringList& arguments = {});
    ~TfrmOstrel() override;

    // Shared values read by other windows.
    // The logged-in user, as the company session knows it (empty while
    // nobody is); the session changes it.
    const QString& CurrentUserName;
    bool PaperIsA4 = false;    // the default printer's paper is A4
    bool IsWindows10 = false;  // always false here

    const TSessionSettings& SessionSettings() const { return session_; }
    const TEngineTuning& EngineTuning() const { return engineTuning_; }

    // The session "mySession" and the database "myDatabase" on it, to which
    // every table and query of the program binds.
    TVOVIDASession* VOVIDASession1 = nullptr;
    TVOVIDADatabase* VOVIDADatabase1 = nullptr;
    // The open company's table "Company.DAT" (one row; EditError handles its
    // conflicts) and its users "Users.DAT", on "mySession" and "myDatabase".
    TVOVIDATable* tblCompany = nullptr;
    TDataSource* dsCompany = nullptr;
    TVOVIDATable* tblUsers = nullptr;

    // Rebuilds the company list of File > Companies from the settings file; the
    // open company's item is ticked ("&More..." when the open company is one
    // of those behind it).
    void BuildCompaniesMenu();
    // Lays out the toolbar for the Toolbar Text option and sets the width.
    void ArrangeToolbar();
    // Enables or disables the commands that need an open company; they are
    // enabled only once a user is logged in to the open company (or it has no
    // users). While the Users table can't be read, Pack/Repair alone stays
    // enabled. Enabling them on a company whose record was lost says so and
    // opens Your Company to enter it again.
    void EnableCompanyCommands(bool enabled);
    // Refuses a company change while a report preview is open: shows why and
    // raises the silent abort.
    void CheckNoPreviewOpen();
    // The access check of a command; caption may be empty. Reads the user's
    // rights as stored now (the rights door's HasAccess, command_rights.h).
    bool HasAccess(const QString& right, const QString& caption);
    // The check of a command that needs a login but has no right of its own
    // (the rights door's HasLogin).
    bool HasLogin(const QString& caption);
    // Opens a company by folder (or server database name); name may be empty.
    // Closes the open company's windows first (their refusal rises); says why
    // when it fails. A damaged company table is repaired. False when no
    // company was opened, and for a company table of another data version,
    // which stays open.
    bool OpenCompany(const QString& name, const QString& folder);
    // Closes every window of the open company (those that select companies,
    // the calendar popup and report previews stay), then the session. Raises
    // "All forms must be closed before changing to another company" when a
    // window refuses to close; the session then stays open.
    void CloseCompanyForms();
    // Logs a user in when the open company has users: asks for a name and
    // password until they match a Users row exactly (letter case counts; the
    // trailing blanks, which the table does not keep, don't count) or the
    // user cancels. Cancel returns false and leaves no user logged in. A Users
    // table that can't be read is mended where Pack/Repair would make its
    // index anew; one still unreadable, or with a row whose bytes fail their
    // checksum, or files that aren't the table's, returns false, having said
    // why, and leaves the company open for Pack/Repair alone (the login is
    // asked again once Pack/Repair has run). Users none of whom may use
    // Security are told before the dialog.
    bool LoginUser();
    // The login a refusal offers, once users have come to a company opened
    // without any or a login was cancelled: a user let in gets the company's
    // commands; a login cancelled leaves the copy as one whose login was
    // cancelled at the company's open: the company's windows closed (each
    // asks about its unsaved changes first; one that stays open offers the
    // login at its next write) and its commands disabled, until the company
    // is opened again from File > Companies.
    void LogInToOpenCompany();
    // True while the open company's Users table can't be trusted: nobody is
    // logged in and Pack/Repair alone is available.
    bool PackRepairOnly() const { return CompanySession().PackRepairOnly(); }
    // True when the Users table is empty or some user has the Security right;
    // otherwise shows "Exit not allowed yet..." and returns false.
    bool SecurityAdminExists();
    // The same for the Users table as a change would leave it: without the
    // row of the user named replaced (as stored) and, when added is given,
    // with a row whose Security right is added. True when no user would be
    // left. Reads the table afresh. The refusal names what it refuses: the
    // save of a user (added given) or the delete of replaced.
    bool SecurityAdminRemains(const std::optional<std::string>& replaced, std::optional<bool> added);
    // The Users table's before-delete handler: refuses a delete that would
    // leave users but none with the Security right (SecurityAdminRemains),
    // then asks; any answer but OK aborts.
    void tblUsersBeforeDelete(TDataSet* DataSet);

    // Command handlers (menus, toolbar, labels).
    void mnuAccountsClick();
    void mnuJVsClick();
    void mnuBudgetClick();
    void mnuGLTotalsClick();
    void mnuGLHistoryClick();
    void mnuGLChartsClick();
    void mnuGLReportsClick();
    void btnReportsClick();
    void mnuYourCompanyClick();
    void mnuPackRepairClick();
    void mnuImportClick();
    void mnuSecurityClick();
    void mnuBackupOptionsClick();
    void mnuBackupClick();
    void mnuPurgeOldDataClick();
    void mnuSettingsClick();
    void mnuNewCompanyClick();
    void mnuOrganizeCompaniesClick();
    void mnuExitClick();
    void mnuCompanyNameClick();
    void mnuToolbarTextClick();
    void mnuConfirmExitClick();
    void mnuHideDesktopIconswhenactiveClick();
    void mnuHelpTopicsClick();
    void mnuTechnicalSupportClick();
    void mnuSupportSendEmailClick();
    void mnuCustomizationSendEmailClick();
    void mnuFeedbackSendEmailClick();
    void mnuHomeClick();
    void mnuApplicationHomeClick();
    void mnuDownloadClick();
    void mnuCustomizationClick();
    void mnuContactClick();
    void mnuSourceCodeClick();
    void mnuAboutClick();
    void txtCompanyNameClick();
    // A company item of File > Companies.
    void mnuSelectCompany(QAction* item);
    // Opens a company by its [Companies] name (company list, Select Company).
    void OpenCompanyByName(const QString& name);
    // The sample-company dialog; its modal result (mrNone while that dialog is
    // not part of the program).
    int ShowSampleCompanyDialog();
    // Creates the registered dialog of the class name and shows it modally;
    // mrNone when no such dialog is registered.
    int ShowModalWindow(const QString& className);

protected:
    void FormShow() override;
    void FormCloseQuery(bool& canClose) override;
    void FormClose(TCloseAction& action) override;

private:
    void FormCreate(const QStringList& arguments);
    void FirstShow();
    void CreateMenus();
    void CreateToolbar();
    QAction* AddItem(QMenu* menu, const char* name, const QString& caption, int helpContext,
                     void (TfrmOstrel::*handler)());
    void SetCompanyNameShown(bool shown);
    // Ticks the open company's item of File > Companies, and no other.
    void MarkOpenCompany();
    void PlaceAndSize();
    // Closes every other visible window but the company-selection ones, then
    // releases them; raises `refusal` when one stays open (none: those that
    // stay open stay).
    void CloseOtherForms(const char* refusal);
    void ShowSharedWindow(const QString& className, const QString& name, bool withResets);
    void ShowWindowFoundOrCreated(const QString& className, const QString& name);
    void OpenWebPage(const QString& address);
    void SendEmail(const QString& subjectStart);
    void RunBackupOnExit();
    // The open company's name; empty optional while it is null or no company
    // table is open.
    std::optional<QString> CompanyName() const;
    // True while the open company's table has no row.
    bool CompanyTableEmpty() const;
    // Reads the company record again, as another copy of the program may
    // have changed it (the company's name, the backup choice).
    void ReadCompanyAgain();

    // OpenCompany once the open company's windows are closed.
    bool OpenCompanyFolder(const QString& name, const QString& folder);
    // Makes "mySession", "myDatabase" and the company and users tables.
    void CreateDataComponents();
    // Opens the Users table when it is closed.
    void OpenUsers();
    // After a repair or Pack/Repair lost the company record: one message that
    // says so, a row standing in for it (kLostCompanyName, no Fiscal Year) when
    // the table has none, and the company window, which the Your Company
    // command opens, to enter it again.
    void ReenterLostCompany();
    // With "myDatabase" set to the company's folder (or server database), which
    // it opens: a company that can't be written is said so; false, having said
    // why and closed the database, when it holds changes a program that stopped
    // left unfinished, which can't be put back there.
    bool TellCompanyNotWritable(const QString& where, const QString& folder);
    // Opens the company table; a damaged one is mended or repaired (told
    // first), a lost record noted for ReenterLostCompany. False when it can't
    // be opened, having said why (where names the company).
    bool OpenCompanyTable(const QString& where);
    // Repairs the closed company table as Pack/Repair does and opens it,
    // telling what the repair did; false when it can't, having said why.
    bool RepairCompanyTableNow(const QString& where);
    // Opens the Users table for the login, mending its files when it is
    // damaged; false (and Pack/Repair alone) when it still can't be read or a
    // row fails its check (TableTrustDamage), having said so and offered the
    // way back (OfferUsersRestore).
    bool OpenUsersForLogin();
    // Says told, then what brings the users back: the copy of the Users table
    // Pack/Repair kept, when it is sound with a user who may use Security,
    // offered (Yes puts it in place: true), or else, after lastResort (the
    // start of a sentence), which files to restore from the company's last
    // backup.
    bool OfferUsersRestore(const QString& told, const QString& lastResort);
    // When the company has users and none of them may use Security (the ones
    // who could were lost to damage), says so with OfferUsersRestore; true
    // when the Users table was put back.
    bool TellNoSecurityUser();
    // After Pack/Repair: a lost company record is entered again, and a login
    // the damaged Users table kept from being asked is asked now.
    void AfterPackRepair();
    // Hands session_ to "mySession" and engineTuning_ to the engine component;
    // runs before any session opens.
    void ApplySessionSettings();

    std::unique_ptr<TComponent> dataComponents_;  // owns VOVIDASession1 and VOVIDADatabase1
    TSessionSettings session_;   // the session's settings for the run
    TEngineTuning engineTuning_; // the engine's tuning for the run
    bool firstShowScheduled_ = false;  // FormShow ran once
    QObject* wheelFilter_ = nullptr;  // turns wheel notches into Up and Down keys
    std::vector<QPointer<QAction>> CompanyMenuItems;  // the items BuildCompaniesMenu added
    bool companyRecordLost_ = false;  // its record was lost: to be entered again
    QString lostCompanyReport_;       // what the repair that lost it told
    QString openedCompanyName_;   // the [Companies] name it was opened by; may be empty

    // Components.
    QFrame* Bevel1 = nullptr;
    QWidget* panelToolbar = nullptr;
    QWidget* panelCompanyName = nullptr;
    TDBText* txtCompanyName = nullptr;  // the open company's name
    QLabel* lblNewCompany = nullptr;
    std::array<QToolButton*, 7> toolbarButtons_{};  // btnAccounts .. btnReports
    QMenu* mnuFile = nullptr;
    QMenu* mnuGL = nullptr;
    QMenu* mnuGeneral = nullptr;
    QMenu* mnuBackupMenu = nullptr;
    QMenu* mnuCompanies = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuHelp = nullptr;
    QMenu* mnuWeb = nullptr;
    QAction* mnuSettings = nullptr;
    QAction* mnuCompanyName = nullptr;
    QAction* mnuToolbarText = nullptr;
    QAction* mnuConfirmExit = nullptr;
    QAction* mnuHideDesktopIconswhenactive = nullptr;
    QAction* mnuHelpTopics = nullptr;
    QAction* mnuAbout = nullptr;
};

// Whether Error is the engine's word for a table file it can't read as the
// table's: damage Pack/Repair may mend (ostrel_form.cpp lists the words). The
// one list for the open of a company, the advice a window gives and
// Pack/Repair's report.
bool IsTableDamage(const vovida::EVOVIDAEngineError& Error);
bool IsTableDamage(const std::exception& Error);

}  // namespace ostrel
