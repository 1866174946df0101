// The program's entry point: the splash, the application's title and help file,
// the main window, the calendar popup and the lookup data module, then the
// message loop. The program ends when the main window closes. The first
// command-line argument, when given, names the company database to open.
#include <QApplication>
#include <memory>

#include "companydb/lookups_module.h"
#include "platform/application.h"
#include "program/every_window.h"
#include "sampledata/sample_data.h"
#include "shell/calendar_form.h"
#include "shell/ostrel_form.h"
#include "shell/program_images.h"
#include "shell/splash_form.h"
#include "storage/components/engine_component.h"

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
    RegisterEveryWindow();
    RegisterSampleDataWriter();
    Application().SetTitle(QStringLiteral("Ostrel General Ledger"));
    Application().SetHelpFile(QStringLiteral("OstrelGL.chm"));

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
