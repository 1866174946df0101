// TfrmCompanyDatabase (component name "frmCompanyDatabase"): registers a
// company under a name in [Companies] and ties it to its database, a folder for
// a local session or a server database name for a remote one. Its caption
// tells the mode: "Add New Company" (the default: creates the database when the
// folder holds none, opens it, runs the New Company Wizard on an empty company
// table), "Edit Company" (renames a shortcut or points it at another existing
// database) and "Create Sample Data". Modal; mrOK when a company was
// registered, mrCancel otherwise. Frees itself when it closes.
#pragma once

#include <QString>
#include <functional>

#include "platform/form_base.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

// The main window's services that the dialog calls; tests wrap them to record
// the calls.
struct TCompanyShellCalls {
    std::function<bool(const QString& name, const QString& database)> OpenCompany;
    std::function<bool()> LoginUser;
    std::function<void(bool enabled)> EnableCompanyCommands;
    std::function<void()> CloseCompanyForms;
};
// The services of the main window frmOstrel.
TCompanyShellCalls MainWindowCalls();

// Registers the dialog under "TfrmCompanyDatabase" for the main window's
// commands, the Welcome window and the company list organizer.
void RegisterCompanyDatabaseWindow();

class TfrmCompanyDatabase : public TForm {
    Q_OBJECT
public:
    TfrmCompanyDatabase();

    // Validates, registers, then creates and opens the company as the mode asks.
    void btnOKClick();
    void btnBrowseClick();

    TCompanyShellCalls Shell;  // MainWindowCalls() unless a test replaces them

    QLabel* Label1 = nullptr;
    QLineEdit* editCompanyName = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* editDatabase = nullptr;
    QPushButton* btnBrowse = nullptr;
    QLabel* lblSampleDataCountry = nullptr;
    QComboBox* cboSampleDataCountry = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override { action = caFree; }

private:
    // The checks of OK, in order; each refusal focuses its box and rises. False
    // when the dialog ends or stays open without a refusal (both boxes empty,
    // No to the shortcut question).
    bool Validate(const QString& name, const QString& database);
    // Refuses a name that the settings file can't keep as a key as typed.
    void RefuseNameTheSettingsCantHold(const QString& name);
    // Creates the tables of a new company and opens it (Add New Company).
    void AddNewCompany(const QString& name, const QString& database, class TNewCompanyTables& tables,
                       const std::function<void()>& created);
    // Creates and fills the sample company when its database doesn't exist.
    void CreateSampleCompany(const QString& database, TNewCompanyTables& tables,
                             const std::function<void()>& created);
    // Opens the company and logs the user in; the company commands follow the
    // outcome. False when either fails.
    bool OpenAndLogin(const QString& name, const QString& database);
    // Closes the open company when the session is active.
    void CloseOpenCompany();
    // The organizer's list follows the registration of name.
    void UpdateOrganizer(const QString& name, bool removeSelected);
    bool Remote() const;
    void SetButtonsEnabled(bool enabled);
    [[noreturn]] void Refuse(QLineEdit* box, const QString& message);
};

}  // namespace ostrel
