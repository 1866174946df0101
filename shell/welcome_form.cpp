/*
 * Builds the first-run dialog in code and carries out the choice made in it. The constructor lays
 * out two radio buttons and wires OK to a handler, while Cancel merely carries a modal result. The
 * handler leaves the real work to the main window and sets mrOk only once that work has succeeded,
 * so a refused or abandoned step leaves the choice open for another try.
 */
#include "shell/welcome_form.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "platform/application.h"
#include "shell/ostrel_form.h"
#include "shell/program_identity.h"
#include "shell/settings_file.h"
#include "shell/shell_windows.h"

namespace ostrel {

TfrmWelcome::TfrmWelcome(TfrmOstrel& mainWindow)
    : TForm(QStringLiteral("frmWelcome")), main_(mainWindow) {
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    setWindowTitle(QStringLiteral("Welcome to ") + Application().Title());
    SetFixedClientSize(Scaled(313), Scaled(214));
    AddProgramIdentity(Client(), Application().Title());

    auto* group = new QGroupBox(Client());
    group->setObjectName(QStringLiteral("GroupBox1"));
    // The radio buttons below are placed relative to this box, not the window. Its right edge, 12
    // + 289 = 301, is also that of Cancel, 226 + 75.
    group->setGeometry(Scaled(12), Scaled(76), Scaled(289), Scaled(86));
    radioSample = new QRadioButton(QStringLiteral("Let's look at a sample company first"), group);
    radioSample->setObjectName(QStringLiteral("radioSample"));
    radioSample->setGeometry(Scaled(16), Scaled(20), Scaled(260), Scaled(22));
    // Both buttons share one parent, so Qt unchecks one when the other is checked; testing a
    // single button is enough to know the choice.
    radioSample->setChecked(true);
    radioMyCompany = new QRadioButton(QStringLiteral("Set up my own company"), group);
    radioMyCompany->setObjectName(QStringLiteral("radioMyCompany"));
    radioMyCompany->setGeometry(Scaled(16), Scaled(50), Scaled(260), Scaled(22));

    btnOK = new QPushButton(QStringLiteral("OK"), Client());
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(Scaled(144), Scaled(177), Scaled(75), Scaled(25));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), Client());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(Scaled(226), Scaled(177), Scaled(75), Scaled(25));
    // OK gets no fixed modal result as Cancel does, because its work can fail and the window must
    // then stay.
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    SetButtonModalResult(btnCancel, mrCancel);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
}

void TfrmWelcome::btnOKClick() {
    const QString sample = QLatin1String(kSampleDataName);
    QString folder = CompanyFolder(sample);
    bool sampleExists = FolderHoldsDatabase(folder);
    if (radioMyCompany->isChecked()) {
        // An own company can be set up only once the sample's folder holds a database.
        if (sampleExists) {
            if (main_.ShowModalWindow(QStringLiteral("TfrmCompanyDatabase")) == mrOk) {
                main_.BuildCompaniesMenu();
                SetModalResult(mrOk);
            }
        } else {
            MessageDlg(QStringLiteral(
                           "Please choose Sample Data before setting up your live data.\n\n"
                           "You can set up your own company next time or from the menu.\n"
                           "Then you can switch between your live data and sample data for "
                           "experimenting and learning."),
                       TMsgDlgType::mtInformation, mbOK);
            // Preselects the sample, so that pressing OK again takes the path the message asks
            // for.
            radioSample->setChecked(true);
        }
        return;
    }
    // The order of the tests matters: login is tried only after the company opened, and
    // PackRepairOnly is asked only when login returned false.
    if (sampleExists) {
        // A company whose users can't be trusted leaves Pack/Repair: the
        // window goes, so that the menu is within reach.
        if (main_.OpenCompany(sample, folder) && (main_.LoginUser() || main_.PackRepairOnly())) SetModalResult(mrOk);
    } else if (main_.ShowSampleCompanyDialog() == mrOk) {
        SetModalResult(mrOk);
    }
}

TForm* NewWelcomeWindow(TfrmOstrel& MainWindow) { return new TfrmWelcome(MainWindow); }

}  // namespace ostrel
