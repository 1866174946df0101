/*
 * Drives the main window, its menus and toolbar and a few dialogs of the shell from start to exit,
 * with no person at the keyboard. A typical test writes the settings, creates the window, queues
 * replies on script_, runs a command and then reads back the recorded messages, the settings and
 * the opened URLs. That order matters: settings have to be written before Create, and replies
 * queued before the call that brings up a dialog. TfrmFake stands in for windows that commands
 * open or that have to be closed at exit. The toolbar layout, company menu and date format
 * functions are tested with plain values and no window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWheelEvent>
#include <functional>

#include "platform/current_printer.h"
#include "shell/command_windows.h"
#include "shell/win10_titlebar_msg_form.h"
#include "shell/tests/shell_test_fixture.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "shell/window_services.h"
#include "tests/support/no_printer.h"

namespace ostrel {
namespace {

// Shortcuts for finding the main window's menus and actions by object name. findChild returns null
// for an unknown name and the tests use the result unchecked, so renaming an action in the window
// crashes the tests that ask for it instead of failing an expectation.
class MainWindowTest : public ShellTest {
protected:
    // The first argument takes the place of the program's name, as in argv. A second one is the
    // database folder, which CommandLineDatabaseReplacesTheRecordedOneAndIsRecordedAtExit passes.
    TfrmOstrel* Create(QStringList arguments = {QStringLiteral("OstrelGL")}) {
        return Application().CreateForm(frmOstrel, arguments);
    }
    // Shows the main window and lets its first showing run.
    void ShowFirst(TfrmOstrel* main) {
        main->show();
        // Dialogs of the first showing come up before this returns, so callers queue their replies
        // on script_ beforehand.
        Application().ProcessMessages();
    }
    static QMenu* Menu(TfrmOstrel* main, const char* name) {
        return main->findChild<QMenu*>(QLatin1String(name));
    }
    static QAction* Item(TfrmOstrel* main, const char* name) {
        return main->findChild<QAction*>(QLatin1String(name));
    }
    static QStringList CompanyItems(TfrmOstrel* main) {
        QStringList captions;
        const QList<QAction*> items = Menu(main, "mnuCompanies")->actions();
        // The first three entries are the fixed part of the menu and are skipped; companies start
        // at index 3. A menu with only the sample company therefore has 4 actions, and one with
        // five companies has 8. Adding a fixed entry means changing this index.
        for (int i = 3; i < items.size(); ++i) captions << items[i]->text();
        return captions;
    }
};

// A window of a later folder, as the main window's commands open it.
class TfrmFake : public TForm {
public:
    // The name is what tells one fake from another: the tests choose the names of the real
    // windows, and code under test finds or judges a window by it.
    explicit TfrmFake(const QString& name) : TForm(name) { SetClientSize(100, 50); }
    // Counts the runs of FormShow, so that a test can tell a window shown again from one merely
    // left visible.
    int shows = 0;
    // While this is set the window turns down every close query, as one with unsaved changes
    // would.
    bool refuseClose = false;

protected:
    void FormShow() override { ++shows; }
    void FormCloseQuery(bool& canClose) override { canClose = !refuseClose; }
};

TEST_F(MainWindowTest, FirstRunWritesTheSampleEntryAndShowsWelcome) {
    TfrmOstrel* main = Create();
    // The three kinds of files have separate roots: settings under config, company data under data
    // and the session's private files under cache, each ending in the program's name and version.
    EXPECT_EQ(SettingsFolder.toStdString(), home_.file("config/Ostrel/2024.0"));
    EXPECT_EQ(DataRootFolder.toStdString(), home_.file("data/Ostrel/2024.0"));
    EXPECT_EQ(main->SessionSettings().privateDirectory.toStdString(), home_.file("cache/Ostrel/2024.0/Priv"));
    // "mySession" and "myDatabase" exist with the run's settings; nothing is open yet.
    ASSERT_NE(main->VOVIDASession1, nullptr);
    EXPECT_EQ(main->VOVIDASession1->SessionName(), "mySession");
    EXPECT_EQ(main->VOVIDASession1->SessionType(), stLocal);
    EXPECT_EQ(main->VOVIDASession1->PrivateDir(), home_.file("cache/Ostrel/2024.0/Priv"));
    EXPECT_FALSE(main->VOVIDASession1->GetActive());
    EXPECT_EQ(main->VOVIDADatabase1->DatabaseName(), "myDatabase");
    EXPECT_EQ(main->VOVIDADatabase1->Session(), main->VOVIDASession1);
    EXPECT_EQ(GetEngineComponent()->MaxTableIndexBufferSize(), 196608);
    EXPECT_FALSE(GetEngineComponent()->FilterRecordCounts);
    EXPECT_TRUE(GetEngineComponent()->CreateTempTablesInDatabase());
    // Create alone writes this entry; the window hasn't been shown yet and no company folder has
    // been made.
    EXPECT_EQ(Ini().ReadString("Companies", "Sample Data", ""), home_.file("data/Ostrel/2024.0/Data"));
    EXPECT_EQ(Menu(main, "mnuCompanies")->actions().size(), 4);
    EXPECT_EQ(main->windowTitle(), "Ostrel General Ledger");
    EXPECT_EQ(Item(main, "mnuHelpTopics")->text(), "Ostrel General Ledger &Help");
    EXPECT_EQ(Item(main, "mnuAbout")->text(), "&About Ostrel General Ledger");

    // The queue is used up in order. The mrOk answers the message that the first callback's click
    // on btnOK raises, so it is consumed while that callback is still running. The two later
    // callbacks work on the same welcome dialog, which stays open as long as its result is mrNone.
    script_
        .OnModal([](TForm& welcome) {
            EXPECT_EQ(welcome.objectName(), "frmWelcome");
            EXPECT_EQ(welcome.windowTitle(), "Welcome to Ostrel General Ledger");
            // Setting up an own company before the sample company exists.
            welcome.findChild<QRadioButton*>("radioMyCompany")->setChecked(true);
            welcome.findChild<QPushButton*>("btnOK")->click();
            // The refusal also moves the choice back to the sample company, so the next click on
            // btnOK takes the sample path.
            EXPECT_TRUE(welcome.findChild<QRadioButton*>("radioSample")->isChecked());
            EXPECT_EQ(welcome.ModalResult(), mrNone);
        })
        .Answer(mrOk)
        .OnModal([](TForm& welcome) {
            // The sample company can't be made while its dialog is missing.
            welcome.findChild<QPushButton*>("btnOK")->click();
            EXPECT_EQ(welcome.ModalResult(), mrNone);
        })
        .OnModal([](TForm& welcome) { welcome.findChild<QPushButton*>("btnCancel")->click(); });
    ShowFirst(main);
    // One message in all: the second click on btnOK, with no sample-company dialog registered,
    // adds none.
    ASSERT_EQ(script_.Messages().size(), 1u);
    EXPECT_TRUE(script_.Messages()[0].text.startsWith("Please choose Sample Data before setting up your live data.\n\n"));
    EXPECT_EQ(script_.Messages()[0].caption, "Information");
    // Cancel ends the program without recording a database.
    EXPECT_TRUE(Application().Terminated());
    EXPECT_FALSE(Ini().ValueExists("General", "Database"));
}

TEST_F(MainWindowTest, WelcomeHandsTheSampleCompanyToTheCompanyDatabaseDialog) {
    // The company database dialog's boxes, as that dialog has them.
    RegisterCommandWindow("TfrmCompanyDatabase", {[] {
                              // The registered pair is a factory and a reset callback, left empty
                              // here. The welcome path fills the two boxes by their object names,
                              // so these have to match. Client() becomes their parent and deletes
                              // them with the dialog.
                              auto* dialog = new TfrmFake("frmCompanyDatabase");
                              (new QLineEdit(dialog->Client()))->setObjectName("editCompanyName");
                              (new QLineEdit(dialog->Client()))->setObjectName("editDatabase");
                              return dialog;
                          },
                          {}});
    TfrmOstrel* main = Create();
    // The welcome dialog is accepted with its initial choice, the sample company. That opens the
    // registered fake, which the second callback receives.
    script_.OnModal([](TForm& welcome) { welcome.findChild<QPushButton*>("btnOK")->click(); })
        .OnModal([this](TForm& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Create Sample Data");
            auto* name = dialog.findChild<QLineEdit*>("editCompanyName");
            EXPECT_EQ(name->text(), "Sample Data");
            // The name is fixed for the sample company: it can't be edited, and with NoFocus
            // neither Tab nor a click reaches the box.
            EXPECT_TRUE(name->isReadOnly());
            EXPECT_EQ(name->focusPolicy(), Qt::NoFocus);
            // The proposed folder is the one that the first run writes under "Sample Data" in the
            // settings.
            EXPECT_EQ(dialog.findChild<QLineEdit*>("editDatabase")->text().toStdString(),
                      home_.file("data/Ostrel/2024.0/Data"));
            // Accepting the fake makes no database. The test needs only the accepted result, after
            // which the program has to keep running.
            dialog.SetModalResult(mrOk);
        });
    ShowFirst(main);
    EXPECT_FALSE(Application().Terminated());
    // As on a Windows version without it, the desktop-icon option is hidden.
    EXPECT_FALSE(Item(main, "mnuHideDesktopIconswhenactive")->isVisible());
    // Taken out again so that a later test doesn't find the fake; the first-run test depends on
    // this dialog being missing.
    UnregisterCommandWindow("TfrmCompanyDatabase");
}

TEST_F(MainWindowTest, CommandLineDatabaseReplacesTheRecordedOneAndIsRecordedAtExit) {
    WriteIni("[General]\nDatabase=/recorded\n[Companies]\nSample Data=/s\nAcme=/a\n");
    // This folder is never made, so the path takes part in two checks: it has to win over
    // /recorded, and opening it has to fail.
    std::string given = home_.file("given");
    TfrmOstrel* main = Create({"OstrelGL", QString::fromStdString(given)});
    // The argument has already won when Create returns, before the window is shown and opening is
    // tried.
    EXPECT_EQ(CurrentDatabase.toStdString(), given);

    script_.Answer(mrOk);
    ShowFirst(main);
    ASSERT_EQ(script_.Texts().size(), 1u);
    EXPECT_EQ(script_.Texts()[0].toStdString(),
              "Error opening database '" + given + "'...\nThe specified directory does not exist.");
    EXPECT_EQ(script_.Messages()[0].caption, "Ostrel General Ledger");
    EXPECT_EQ(script_.Messages()[0].icon, TMsgIcon::Stop);
    // The company commands are off; Settings stays on.
    EXPECT_FALSE(Menu(main, "mnuGL")->menuAction()->isEnabled());
    EXPECT_FALSE(Item(main, "mnuYourCompany")->isEnabled());
    EXPECT_FALSE(Menu(main, "mnuBackupMenu")->menuAction()->isEnabled());
    EXPECT_TRUE(Item(main, "mnuSettings")->isEnabled());
    EXPECT_FALSE(main->findChild<QToolButton*>("btnAccounts")->isEnabled());

    main->Close();
    EXPECT_TRUE(Application().Terminated());
    // The folder is recorded although it could not be opened, and it replaces /recorded.
    EXPECT_EQ(Ini().ReadString("General", "Database", ""), given);

    // The second kind of failure: the folder exists but has no company.dat, so the message speaks
    // of a missing database instead of a missing directory. The company is named here because
    // OpenCompany is given a name, whereas the message at the start names only the database. The
    // main window can still be used after Close, which doesn't delete it.
    std::string folder = MakeDatabaseFolder("nodb");
    std::filesystem::remove(folder + "/company.dat");
    script_.Answer(mrOk);
    EXPECT_FALSE(main->OpenCompany("Acme", QString::fromStdString(folder)));
    EXPECT_EQ(script_.Texts().back().toStdString(),
              "Error opening company 'Acme', database '" + folder +
                  "'...\nThe specified directory does not contain a database.");
}

TEST_F(MainWindowTest, ConfirmExitAnsweredNoKeepsOnlyTheMainWindow) {
    WriteIni("[General]\nViewConfirmExit=1\nDatabase=/somewhere\n[Companies]\nSample Data=/s\nAcme=/a\n");
    TfrmOstrel* main = Create();
    EXPECT_TRUE(Item(main, "mnuConfirmExit")->isChecked());
    // A QPointer turns null when its object is deleted, so the checks below can tell a released
    // window from one that is only hidden.
    QPointer<TfrmFake> accounts = new TfrmFake("frmGLAccounts");
    QPointer<TfrmFake> calendar = new TfrmFake("frmCalendar");
    accounts->Show();
    calendar->Show();

    // The answer No keeps the program running but doesn't spare the other windows: both are
    // expected to be closed afterwards.
    script_.Answer(mrNo);
    main->Close();
    EXPECT_EQ(script_.Messages().back().text, "Close application?");
    EXPECT_EQ(script_.Messages().back().caption, "Confirm");
    EXPECT_FALSE(Application().Terminated());
    // A closed window may be released only once the message loop runs, so the pointers are checked
    // after this call.
    Application().ProcessMessages();
    EXPECT_FALSE(accounts);   // closed and released
    EXPECT_TRUE(calendar);    // closed but kept for the whole run
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(Ini().ReadString("General", "Database", ""), "/somewhere");

    // A window that refuses to close stops the exit.
    QPointer<TfrmFake> busy = new TfrmFake("frmJVs");
    busy->refuseClose = true;
    busy->Show();
    // This single reply is for the message about unsaved changes. The other windows are closed
    // before the exit question is asked, so a refusal ends the command and "Close application?"
    // doesn't come up.
    script_.Answer(mrOk);
    RunGuarded([&] { main->Close(); });
    EXPECT_EQ(script_.Messages().back().text, "All unsaved changes must be resolved before closing Ostrel.");
    EXPECT_FALSE(Application().Terminated());
    EXPECT_TRUE(busy && busy->isVisible());

    // With the refusal gone the same command gets as far as the question, and Yes ends the
    // program.
    busy->refuseClose = false;
    script_.Answer(mrYes);
    main->Close();
    EXPECT_TRUE(Application().Terminated());
}

TEST_F(MainWindowTest, SizeFollowsTheScreenScaleAndTheViewOptions) {
    WriteIni("[General]\nToolbarText=0\n");
    // The resolution has to be set before Create, because the window takes its size from the scale
    // while it is built. Here the scale is 120 / 96 = 1.25.
    Application().SetPixelsPerInch(120);
    TfrmOstrel* main = Create();
    EXPECT_DOUBLE_EQ(ScreenScale, 1.25);
    // The width is that of the layout without captions at 1.25. Of the height of 57, the last 27
    // belong to the company name panel: hiding it below leaves 28 + 2 = 30.
    EXPECT_EQ(main->Client()->size(), QSize(280, 28 + 2 + 27));
    EXPECT_EQ(main->pos(), QPoint(0, 0));

    Item(main, "mnuCompanyName")->trigger();
    EXPECT_EQ(main->Client()->height(), 30);
    // The default passed is the opposite of the expected value, so a key that was never written
    // fails the check too.
    EXPECT_FALSE(Ini().ReadBool("General", "ViewCompanyName", true));
    // The main window hasn't been shown, so isVisible would be false whatever the option says.
    // isVisibleTo asks whether the panel would show once its parent does.
    EXPECT_FALSE(main->findChild<QWidget*>("panelCompanyName")->isVisibleTo(main));

    Item(main, "mnuToolbarText")->trigger();
    TToolbarLayout layout = ComputeToolbarLayout(1.25, true);
    EXPECT_EQ(main->Client()->width(), layout.clientWidth);
    // QRect::right() is left + width - 1, hence the + 1. A button at 4 with a width of 102 has
    // right() 105 and ends at 106.
    EXPECT_EQ(main->findChild<QToolButton*>("btnReports")->geometry().right() + 1, layout.lefts[6] + layout.widths[6]);
    EXPECT_EQ(main->findChild<QToolButton*>("btnJVs")->text(), "JVs");
    EXPECT_TRUE(Ini().ReadBool("General", "ToolbarText", false));
}

TEST(ToolbarLayout, WidthsAndPlaces) {
    TToolbarLayout at96 = ComputeToolbarLayout(1.0, true);
    EXPECT_EQ(at96.lefts[0], 4);
    EXPECT_EQ(at96.lefts[6] + at96.widths[6], 616);
    // The last button ends at 616, and a margin of 4, equal to the one on the left, makes 620.
    EXPECT_EQ(at96.clientWidth, 620);
    EXPECT_EQ(ComputeToolbarLayout(1.0, false).clientWidth, 224);
    TToolbarLayout at144 = ComputeToolbarLayout(1.5, true);
    // Sizes grow with the scale from those at 1.0: 102 * 1.5 = 153 for the first width and 4 * 1.5
    // = 6 for its place.
    EXPECT_EQ(at144.widths[0], 153);
    EXPECT_EQ(at144.lefts[0], 6);
    TToolbarLayout at120 = ComputeToolbarLayout(1.25, false);
    // This is the case that pins the rounding rule. Rounding halves up would give 33 here, while
    // 127.5 below becomes 128 under either rule.
    EXPECT_EQ(at120.widths[0], 32);  // 32.5 rounds to even
    EXPECT_EQ(at120.lefts[0], 5);
    EXPECT_EQ(at120.clientWidth, 280);
    EXPECT_EQ(ComputeToolbarLayout(1.25, true).widths[0], 128);  // 127.5 rounds to even
}

TEST_F(MainWindowTest, AtNinetySixPixelsPerInchTheClientIs620By52) {
    TfrmOstrel* main = Create();
    // No view options are written, so this is the default view. The width of 620 is that of the
    // layout with captions; without them it would be 224.
    EXPECT_EQ(main->Client()->size(), QSize(620, 52));
    EXPECT_EQ(main->findChild<QToolButton*>("btnAccounts")->geometry(), QRect(4, 0, 102, 28));
}

TEST_F(MainWindowTest, CompaniesSubmenuIsBuiltFromTheSettings) {
    // Seven companies in mixed case and order. Sorted without regard to case, "Sample Data" and
    // "zeta" come sixth and seventh, so both give way to "&More...".
    WriteIni("[Companies]\nSample Data=/s\nzeta=/z\nAcme=/a\nbeta=/b\nDelta=/d\nalpha=/al\nGamma=/g\n");
    TfrmOstrel* main = Create();
    EXPECT_EQ(CompanyItems(main), (QStringList{"Acme", "alpha", "beta", "Delta", "Gamma", "&More..."}));

    TIniFile ini = Ini();
    // Removing two of the seven leaves exactly five, the largest number listed without "&More...".
    // The keys are deleted behind the window's back, so the rebuilt menu shows that
    // BuildCompaniesMenu reads the settings again.
    for (const char* name : {"zeta", "alpha"}) ini.DeleteKey("Companies", name);
    main->BuildCompaniesMenu();
    EXPECT_EQ(CompanyItems(main), (QStringList{"Acme", "beta", "Delta", "Gamma", "Sample Data"}));
    // Three fixed entries and five companies.
    EXPECT_EQ(Menu(main, "mnuCompanies")->actions().size(), 8);

    // A deleted sample entry comes back at the next start.
    ini.DeleteKey("Companies", "Sample Data");
    // Deleting the window and creating another within the same test stands for a restart of the
    // program. Create is what puts the entry back.
    delete main;
    main = Create();
    EXPECT_TRUE(Ini().ValueExists("Companies", "Sample Data"));
}

TEST(CompanyMenu, TheOpenCompanysEntryByNameThenByFolder) {
    // "Acme" and "Acme copy" share a folder, written with and without a final slash, so the folder
    // alone can't tell them apart and the opened name has to decide. "Empty" has no folder, to
    // check that an empty folder matches nothing.
    const std::vector<std::pair<QString, QString>> companies = {
        {"Sample Data", "/data/Sample"}, {"Acme", "/home/ann/acme/"}, {"Acme copy", "/home/ann/acme"},
        {"Old", "C:\\Books\\old"}, {"Empty", ""}};
    // A matching name wins even if the folder differs, as with /elsewhere. Without one, folders
    // are compared after tidying: in /home/ann/./x/../acme// the dot goes, x/.. cancels out and
    // the final slashes drop, which leaves /home/ann/acme. Case and the kind of slash don't count
    // either. With no match the result is an empty string.
    const struct {
        const char* Opened;
        const char* Folder;
        const char* Entry;
    } cases[] = {
        {"Acme copy", "/home/ann/acme", "Acme copy"},   // by the name it was opened under
        {"acme", "/elsewhere", "Acme"},                  // names without regard to case
        {"", "/home/ann/acme", "Acme"},                  // the first entry of the folder
        {"", "/home/ann/./x/../acme//", "Acme"},
        {"", "/DATA/sample", "Sample Data"},
        {"", "C:/Books/old", "Old"},
        {"Gone", "/home/ann/other", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenCompanyEntry(companies, c.Opened, c.Folder), c.Entry) << c.Opened << " " << c.Folder;
    }
}

TEST(CompanyMenu, CaptionsListFiveAndThenMore) {
    // Upper and lower case mix in the result. An order by character code would put "B" and "D"
    // before "a".
    EXPECT_EQ(CompanyMenuCaptions({"e", "D", "c", "B", "a"}), (QStringList{"a", "B", "c", "D", "e"}));
    // The limit applies after sorting: "f" is given first but sorts last, so it is the one left
    // out.
    EXPECT_EQ(CompanyMenuCaptions({"f", "e", "D", "c", "B", "a"}),
              (QStringList{"a", "B", "c", "D", "e", "&More..."}));
    // With no companies there is no "&More..." either.
    EXPECT_TRUE(CompanyMenuCaptions({}).isEmpty());
}

TEST(DateFormat, NormalisedForTyping) {
    // In these rows a space or comma as separator becomes '/', while '-', '/' and '.' stay. Month
    // and day names shrink to two letters: MMM and MMMM to MM, ddd to dd. A single d or a yy is
    // widened only in the rows whose separator changes: "MM,dd,yy" gives "MM/dd/yyyy", but
    // "dd-MMM-yy" keeps its yy and "M/d/yyyy" stays as it is.
    struct Case {
        const char* format;
        char separator;
        const char* expectedFormat;
        char expectedSeparator;
    } cases[] = {
        {"dd-MMM-yy", '-', "dd-MM-yy", '-'},
        {"yyyy MM dd", ' ', "yyyy/MM/dd", '/'},
        {"d MMMM yyyy", ' ', "dd/MM/yyyy", '/'},
        {"M/d/yyyy", '/', "M/d/yyyy", '/'},
        {"dd.MM.yyyy", '.', "dd.MM.yyyy", '.'},
        {"ddd dd/MM/yyyy", '/', "dd dd/MM/yyyy", '/'},
        {"MM,dd,yy", ',', "MM/dd/yyyy", '/'},
    };
    for (const Case& c : cases) {
        vovida::TFormatSettings fs;
        fs.ShortDateFormat = c.format;
        fs.DateSeparator = c.separator;
        // Changes both fields in place, so each case starts from a fresh fs.
        NormaliseDateFormat(fs);
        EXPECT_EQ(fs.ShortDateFormat, c.expectedFormat) << c.format;
        EXPECT_EQ(fs.DateSeparator, c.expectedSeparator) << c.format;
    }
}

TEST_F(MainWindowTest, ARemoteServerMakesTheSessionRemote) {
    WriteIni("[General]\nRemoteHost=ledger-server\nRemoteAddress=10.0.0.5\n");
    TfrmOstrel* main = Create();
    EXPECT_TRUE(main->SessionSettings().remote);
    EXPECT_EQ(main->SessionSettings().remoteAddress, "10.0.0.5");
    // When the settings give both a host and an address, the address is used and the host is left
    // empty. The second half of the test gives only a host, which is then kept.
    EXPECT_TRUE(main->SessionSettings().remoteHost.isEmpty());
    // The settings name no user or password in this half, so built-in ones are expected.
    EXPECT_EQ(main->SessionSettings().remoteUser, "Admin");
    EXPECT_EQ(main->SessionSettings().remotePassword, "Qvtelmo");
    EXPECT_EQ(main->VOVIDASession1->SessionType(), stRemote);
    EXPECT_EQ(main->VOVIDASession1->RemoteAddress(), "10.0.0.5");
    EXPECT_EQ(main->VOVIDASession1->RemoteUser(), "Admin");
    EXPECT_EQ(main->VOVIDASession1->RemotePingInterval(), 60);
    EXPECT_FALSE(Menu(main, "mnuBackupMenu")->menuAction()->isEnabled());
    // The first window has to go before the settings are rewritten; they are read anew when the
    // next one is created.
    delete main;

    WriteIni("[General]\nRemoteHost=ledger-server\nRemoteUser=clerk\nRemotePassword=s3cret\n");
    main = Create();
    EXPECT_EQ(main->SessionSettings().remoteHost, "ledger-server");
    EXPECT_EQ(main->SessionSettings().remoteUser, "clerk");
    EXPECT_EQ(main->SessionSettings().remotePassword, "s3cret");
    // In a remote session the sample item goes straight to opening: no folder
    // test, no sample-company dialog; the server can't be reached here.
    const QList<QAction*> items = Menu(main, "mnuCompanies")->actions();
    // The item is found by the company name in its data, so neither its place in the menu nor its
    // caption matters. The list is held in a const copy, which keeps begin, end and the result in
    // one container.
    auto sample = std::find_if(items.begin(), items.end(),
                               [](QAction* a) { return a->data().toString() == "Sample Data"; });
    ASSERT_NE(sample, items.end());
    script_.Answer(mrOk);
    (*sample)->trigger();
    ASSERT_EQ(script_.Messages().size(), 1u);
    const QString text = script_.Texts()[0];
    EXPECT_TRUE(text.startsWith("Error opening company 'Sample Data', database '")) << text.toStdString();
    // Both messages of the local folder tests contain the word "directory", so its absence shows
    // that those tests were skipped.
    EXPECT_FALSE(text.contains("directory"));
    // The password from the settings must not turn up in an error that the user sees.
    EXPECT_FALSE(text.contains("s3cret"));
    EXPECT_EQ(script_.Messages()[0].icon, TMsgIcon::Stop);
    EXPECT_FALSE(Menu(main, "mnuGL")->menuAction()->isEnabled());
}

TEST_F(MainWindowTest, WheelNotchesMoveListsByOneRow) {
    TfrmOstrel* main = Create();
    // The list is in a window other than the main one, so the wheel rule is shown to hold beyond
    // the main window's own widgets.
    auto* window = new TfrmFake("frmList");
    auto* list = new QListWidget(window->Client());
    list->addItems({"one", "two", "three"});
    window->Show();
    QApplication::setActiveWindow(window);
    list->setFocus();
    // Starting on the middle of three rows leaves room to move up.
    list->setCurrentRow(1);
    // Qt reports one wheel notch as an angle of 120, positive when turned away from the user. One
    // notch up therefore moves from row 1 to row 0.
    QWheelEvent up(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event goes to the viewport, the child widget that receives the mouse and wheel input of
    // a Qt scroll area.
    QApplication::sendEvent(list->viewport(), &up);
    EXPECT_EQ(list->currentRow(), 0);
    // -240 is two notches down in one event, so the list moves two rows, from 0 to 2.
    QWheelEvent down(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -240), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &down);
    EXPECT_EQ(list->currentRow(), 2);
    (void)main;
}

TEST_F(MainWindowTest, HelpWebAndEmailCommands) {
    TfrmOstrel* main = Create();
    main->mnuSupportSendEmailClick();
    ASSERT_EQ(opened_.size(), 1u);
    // The fully encoded form is compared because the spaces of the subject have to reach the mail
    // program as %20.
    EXPECT_EQ(opened_[0].toString(QUrl::FullyEncoded),
              "mailto:support@corvanesoftware.com?subject=Support%20for%20Ostrel%20General%20Ledger%202024.0");
    // From here the opener reports failure, as on a computer with no mail program. The command
    // then shows the address and subject as text, so that the user can write the mail by hand.
    openerWorks_ = false;
    script_.Answer(mrOk);
    main->mnuFeedbackSendEmailClick();
    EXPECT_EQ(script_.Texts().back(),
              "No compatible email program found...\n\nPlease send an email to support@corvanesoftware.com\n"
              "Subject: Feedback for Ostrel General Ledger 2024.0");
    openerWorks_ = true;
    main->mnuDownloadClick();
    EXPECT_EQ(opened_.back().toString(QUrl::FullyEncoded),
              "https://www.corvanesoftware.com/ostrel-gl/download/?gl2024.0");

    // One reply for each of the two calls below: No must open nothing, and Yes opens the settings
    // file as a local file URL.
    script_.Answer(mrNo).Answer(mrYes);
    size_t before = opened_.size();
    main->mnuSettingsClick();
    EXPECT_EQ(opened_.size(), before);
    main->mnuSettingsClick();
    EXPECT_EQ(opened_.back(), QUrl::fromLocalFile(QString::fromStdString(IniPath())));
    const auto& question = script_.Messages().back();
    EXPECT_EQ(question.text.toStdString(), "Location of settings is:\n" + IniPath() +
                                               "\n\nChanging settings can cause problems.\nDo you want to proceed?");
    // No is the default, so pressing Enter without reading doesn't open the settings.
    EXPECT_EQ(question.defaultButton, mrNo);
    EXPECT_EQ(question.icon, TMsgIcon::Exclamation);
}

// Pins the fault where Settings › Yes and the web items said nothing when no
// program opens the settings file or the page: each says so.
TEST_F(MainWindowTest, SettingsAndWebPagesThatNothingOpensSaySo) {
    TfrmOstrel* main = Create();
    openerWorks_ = false;
    // Each row pairs a command with the target its message has to name: the native path of the
    // settings file or the address of the page. The lambdas hold main by reference and run while
    // it is alive.
    const struct {
        std::function<void()> command;
        std::string target;
    } cases[] = {
        {[&] { main->mnuSettingsClick(); }, QDir::toNativeSeparators(QString::fromStdString(IniPath())).toStdString()},
        {[&] { main->mnuHomeClick(); }, "https://www.corvanesoftware.com/?gl2024.0"},
        {[&] { main->mnuApplicationHomeClick(); }, "https://www.corvanesoftware.com/ostrel-gl/?gl2024.0"},
        {[&] { main->mnuDownloadClick(); }, "https://www.corvanesoftware.com/ostrel-gl/download/?gl2024.0"},
        {[&] { main->mnuCustomizationClick(); }, "https://www.corvanesoftware.com/customization/?gl2024.0"},
        {[&] { main->mnuContactClick(); }, "https://www.corvanesoftware.com/contact/?gl2024.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // rfind with position 0 can match only at the very start, so it gives 0 for the web
        // addresses and npos for the settings path.
        const bool settings = c.target.rfind("https:", 0) != 0;
        // This reply has to come before the mrOk, since the question is asked before opening is
        // tried.
        if (settings) script_.Answer(mrYes);  // the settings' question
        script_.Answer(mrOk);
        // Messages pile up over the whole loop, so each command is measured against the count
        // before it: two more for the settings, the question and the notice, and one for a web
        // page.
        const std::size_t before = script_.Messages().size();
        c.command();
        ASSERT_EQ(script_.Messages().size(), before + (settings ? 2 : 1));
        EXPECT_EQ(script_.Texts().back().toStdString(), "No program was found to open " + c.target + ".");
        EXPECT_EQ(script_.Messages().back().caption, "Information");
    }
}

TEST_F(MainWindowTest, APreviewWindowStopsACompanyChange) {
    TfrmOstrel* main = Create();
    // The window is never shown; that it exists is enough to stop the change.
    new TfrmFake("frmPreview3");
    script_.Answer(mrOk);
    // After its message the command ends with an abort instead of a plain return. RunGuarded keeps
    // that abort from ending the test.
    RunGuarded([&] { main->mnuNewCompanyClick(); });
    EXPECT_EQ(script_.Texts().back(), "Please close any report preview windows before changing to another company.");
    EXPECT_EQ(script_.Messages().size(), 1u);  // the silent abort shows nothing more
}

TEST_F(MainWindowTest, SharedWindowsAreFoundResetRestoredAndRefreshed) {
    TfrmOstrel* main = Create();
    main->mnuGLTotalsClick();  // not part of the program yet: nothing happens
    EXPECT_EQ(Application().FindForm("frmGLBalances"), nullptr);

    std::vector<bool> resets;
    // The second callback runs at each opening and is told whether the window existed already. It
    // writes to the local resets, so it has to be unregistered before this test returns.
    RegisterCommandWindow("TfrmGLBalances", {[] { return new TfrmFake("frmGLBalances"); },
                                             [&](TForm&, bool existed) { resets.push_back(existed); }});
    main->mnuGLTotalsClick();
    auto* totals = static_cast<TfrmFake*>(Application().FindForm("frmGLBalances"));
    ASSERT_NE(totals, nullptr);
    EXPECT_TRUE(totals->isVisible());
    EXPECT_EQ(totals->shows, 1);
    // Minimising first lets the second call prove two things: that it finds this same window and
    // that it restores it.
    totals->showMinimized();
    main->mnuGLTotalsClick();
    EXPECT_FALSE(totals->isMinimized());
    EXPECT_EQ(totals->shows, 2);  // shown again to refresh
    // False for the window just made, then true for the one found again.
    EXPECT_EQ(resets, (std::vector<bool>{false, true}));
    // The main window and one fake, so the second call made no other window.
    EXPECT_EQ(Application().Forms().size(), 2u);
    UnregisterCommandWindow("TfrmGLBalances");
}

TEST_F(MainWindowTest, AboutShowsTheProgramAndClosesWithEnter) {
    TfrmOstrel* main = Create();
    script_.OnModal([](TForm& about) {
        EXPECT_EQ(about.windowTitle(), "About Ostrel General Ledger");
        EXPECT_EQ(about.findChild<QLabel*>("lblProductName")->text(), "Ostrel General Ledger");
        EXPECT_EQ(about.findChild<QLabel*>("lblVersion")->text(), "Version 2024.0");
        EXPECT_EQ(about.findChild<QLabel*>("lblCompanyName")->text(), "Corvane Software");
        // The dialog is made active first, so that the key press reaches it as it would from the
        // keyboard.
        QApplication::setActiveWindow(&about);
        testsupport::PressKey(&about, Qt::Key_Return);
    });
    main->mnuAboutClick();
    Application().ProcessMessages();
    EXPECT_EQ(Application().FindForm("frmAbout"), nullptr);  // freed on close
}

// Without a print server every preview, PDF and spreadsheet export asked
// whether a printer was installed and ended on No: Qt's PDF output counts as the
// current printer, so the question comes only where nothing can print.
TEST_F(MainWindowTest, PrinterInstalledAsksOnlyWhereNothingCanPrint) {
    Create();
    {
        // The two functions give the name of the current printer and whether PDF output is there.
        // Either one is enough: the first case has no name but PDF output, the second a name and
        // no PDF output.
        TPrinterSystem previous = SetPrinterSystem({[] { return QString(); }, [] { return true; }});
        EXPECT_TRUE(PrinterInstalled());  // the PDF output
        SetPrinterSystem({[] { return QStringLiteral("Office"); }, [] { return false; }});
        EXPECT_TRUE(PrinterInstalled());
        // Put back by hand, so nothing between the two settings may leave the block early, as a
        // failed ASSERT would.
        SetPrinterSystem(previous);
    }
    EXPECT_TRUE(script_.Messages().empty());
    // Where something can print, the answer comes without a question and nothing is recorded.
    EXPECT_FALSE(Ini().ValueExists("General", "PrinterInstalled"));

    testsupport::NoPrinter none;
    // Two replies for three calls: the first is answered No, the second Yes, and the third has to
    // do without a question.
    script_.Answer(mrNo).Answer(mrYes);
    EXPECT_FALSE(PrinterInstalled());
    ASSERT_EQ(script_.Messages().size(), 1u);
    const auto& question = script_.Messages()[0];
    EXPECT_EQ(question.text, "No printer driver was detected. Do you have a printer installed?");
    EXPECT_EQ(question.caption, "Ostrel General Ledger");
    EXPECT_EQ(question.defaultButton, mrNo);
    // No leaves nothing behind that counts as an answer, so the next call asks again.
    EXPECT_FALSE(Ini().ReadBool("General", "PrinterInstalled", false));
    EXPECT_TRUE(PrinterInstalled());  // Yes is remembered
    EXPECT_TRUE(Ini().ReadBool("General", "PrinterInstalled", false));
    EXPECT_TRUE(PrinterInstalled());
    EXPECT_EQ(script_.Messages().size(), 2u);  // and never asked again
}

// The title-bar notice: its text and check box; OK records "Don't show this
// message again" only when it is checked, and the close box records nothing.
TEST_F(MainWindowTest, TitlebarNoticeRecordsDontShowOnlyThroughOk) {
    Create();
    // The window frees itself once closed, so callers get a QPointer that turns null instead of a
    // pointer left dangling.
    auto notice = [] {
        auto* window = new TfrmWin10TitlebarMsg();
        window->Show();
        return QPointer<TfrmWin10TitlebarMsg>(window);
    };
    QPointer<TfrmWin10TitlebarMsg> first = notice();
    EXPECT_EQ(first->windowTitle(), "Title bar color");
    EXPECT_EQ(first->Client()->size(), QSize(480, 253));
    EXPECT_EQ(first->lblMessage->text(),
              "Ostrel General Ledger is clearer on Windows 10 if title bars have color.\n\n"
              "To set Windows 10 for this:\n\n"
              "Click Start, then Settings.\n"
              "Click Personalization, then Colors.\n"
              "Turn on the setting for  \"Show color on title bar.\"\n"
              "Check \"Automatically pick an accent color from my background.\" Or uncheck and pick a color.");
    EXPECT_TRUE(first->lblMessage->wordWrap());
    EXPECT_EQ(first->chkWin10TitlebarMsgDontShow->text(), "Don't show this message again");
    EXPECT_FALSE(first->chkWin10TitlebarMsgDontShow->isChecked());
    // The box is checked on purpose: even then, closing the window any way but through OK must
    // record nothing.
    first->chkWin10TitlebarMsgDontShow->setChecked(true);
    first->Close();  // the close box
    Application().ProcessMessages();
    EXPECT_FALSE(first);
    EXPECT_FALSE(Ini().ValueExists("General", "Win10TitlebarMsg"));

    QPointer<TfrmWin10TitlebarMsg> second = notice();
    QApplication::setActiveWindow(second);
    // With the focus on btnOK, Return presses that button and so takes the same path as a click.
    second->btnOK->setFocus();
    testsupport::PressKey(second, Qt::Key_Return);  // OK, unchecked
    Application().ProcessMessages();
    EXPECT_FALSE(second);
    // OK with the box unchecked writes no key at all, not even one that says to go on showing the
    // notice.
    EXPECT_FALSE(Ini().ValueExists("General", "Win10TitlebarMsg"));

    QPointer<TfrmWin10TitlebarMsg> third = notice();
    third->chkWin10TitlebarMsgDontShow->setChecked(true);
    third->btnOK->click();
    Application().ProcessMessages();
    EXPECT_FALSE(third);
    EXPECT_TRUE(Ini().ValueExists("General", "Win10TitlebarMsg"));
    // The checked box is stored as false, not true. Passing true as the default makes sure that
    // the false comes from the settings.
    EXPECT_FALSE(Ini().ReadBool("General", "Win10TitlebarMsg", true));
}

}  // namespace
}  // namespace ostrel
