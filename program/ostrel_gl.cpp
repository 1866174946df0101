// The program's entry point: the splash, the application's title and help file,
// the main window, the calendar popup and the lookup data module, then the
// message loop. The program ends when the main window closes. The first
// command-line argument, when given, names the company database to open.
#include <QApplication>
#include <memory>

#include "charts/gl_charts_form.h"
#include "companydb/company_database_form.h"
#include "companydb/lookups_module.h"
#include "companydb/maintenance_windows.h"
#include "platform/application.h"
#include "shell/calendar_form.h"
#include "shell/ostrel_form.h"
#include "shell/program_images.h"
#include "shell/splash_form.h"
#include "storage/components/engine_component.h"
#include "ledger/gl_accounts_form.h"
#include "reports/gl_reports_form.h"
#include "balances/gl_balances_form.h"
#include "sampledata/sample_data.h"

int main(int argc, char* argv[]) {
    using namespace ostrel;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrel General Ledger"));
    QApplication::setWindowIcon(ProgramIcon());

    frmSplash = new TfrmSplash();
    frmSplash->show();
    frmSplash->repaint();
    QApplication::processEvents();

    Application().Initialize();
    RegisterLedgerWindows();
    RegisterBalancesWindows();
    RegisterChartWindows();
    RegisterReportWindows();
    Application().SetTitle(QStringLiteral("Ostrel General Ledger"));
    Application().SetHelpFile(QStringLiteral("OstrelGL.chm"));

    RegisterCompanyDatabaseWindow();
    RegisterMaintenanceWindows();
    RegisterSampleDataWriter();
    Application().CreateForm(frmOstrel, QCoreApplication::arguments());
    Application().CreateForm(frmCalendar);
    // dmLookUps, kept for the whole run; freed before the windows made before it.
    auto lookUps = std::make_unique<TdmLookUps>(nullptr);

    int result = Application().Run();
    lookUps.reset();
    Application().DestroyForms();
    // Sessions closed and the engine stopped while everything they use still exists.
    ShutdownEngineComponent();
    return result;
}
