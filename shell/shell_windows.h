// The shell's own windows that the main window opens, made through these
// functions so that the main window needs none of their classes: each of them
// uses the main window (shell/ostrel_form.h). Each function is defined in its
// window's own file and makes the window owned by the application.
#pragma once

class QLineEdit;

namespace ostrel {

class TForm;
class TfrmOstrel;

TForm* NewCompanyWindow();             // TfrmCompany, "Your Company" (company_form.cpp)
TForm* NewUsersWindow();               // TfrmUsers, "Security" (users_form.cpp)
TForm* NewOrganizeCompaniesWindow();   // TfrmOrganizeCompanies (organize_companies_form.cpp)
TForm* NewGettingStartedWindow();      // TfrmGettingStarted (getting_started_form.cpp)
// The dialogs of the main window's start and File > Companies > More...
TForm* NewWelcomeWindow(TfrmOstrel& MainWindow);        // TfrmWelcome (welcome_form.cpp)
TForm* NewSelectCompanyWindow(TfrmOstrel& MainWindow);  // TfrmSelectCompany (select_company_form.cpp)

// Makes the company-name box of the company database dialog read-only for the
// sample company: out of the tab order, in the inactive-border colour
// (organize_companies_form.cpp).
void LockSampleCompanyName(QLineEdit* edit);

}  // namespace ostrel
