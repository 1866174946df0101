// The company database dialog: its checks, adding a company on a new folder and
// on a folder that holds a database, editing through the company list
// organizer, the sample company's paths, and taking everything back when the
// database can't be made.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "companydb/backup_form.h"
#include "companydb/company_database_form.h"
#include "companydb/company_registration.h"
#include "companydb/company_schema.h"
#include "companydb/tests/folder_files.h"
#include "shell/command_windows.h"
#include "shell/getting_started_form.h"
#include "shell/organize_companies_form.h"
#include "shell/tests/company_test_fixture.h"
#include "storage/lib/database_error.h"
#include "storage/lib/os_layer.h"
#include "tests/support/file_faults.h"

namespace ostrel {
namespace {

class CompanyDatabaseTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        RegisterCompanyDatabaseWindow();
    }
    void TearDown() override {
        SetSampleDataWriter({});
        UnregisterCommandWindow("TfrmCompanyDatabase");
        CompanyTest::TearDown();
    }
    QString Path(const std::string& name) { return QString::fromStdString(home_.file(name)); }
    // The table files (".dat" in any case) in a folder.
    int TableFiles(const QString& folder) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString())) {
            std::string ext = entry.path().extension().string();
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            count += ext == ".dat";
        }
        return count;
    }
    // A dialog shown without its modal loop, in a mode, with its boxes filled
    // after its FormShow.
    TfrmCompanyDatabase* ShowDialog(const QString& mode, const QString& name, const QString& database) {
        auto* dialog = new TfrmCompanyDatabase();
        dialog->setWindowTitle(mode);
        if (name == "Sample Data") LockSampleCompanyName(dialog->editCompanyName);
        dialog->editCompanyName->setText(name);
        dialog->Show();
        QApplication::setActiveWindow(dialog);
        dialog->editDatabase->setText(database);
        return dialog;
    }
    // Opens the organizer through its command; step acts on it, then it closes.
    int RunOrganizer(std::function<void(TfrmOrganizeCompanies&)> step) {
        script_.OnModal([step](TForm& form) {
            step(static_cast<TfrmOrganizeCompanies&>(form));
            static_cast<TfrmOrganizeCompanies&>(form).btnClose->click();
        });
        return main->ShowModalWindow("TfrmOrganizeCompanies");
    }
    // The next modal window is the company database dialog: fills it, clicks OK.
    void ScriptDialog(const QString& name, const QString& database) {
        script_.OnModal([name, database](TForm& form) {
            auto& d = static_cast<TfrmCompanyDatabase&>(form);
            if (!d.editCompanyName->isReadOnly()) d.editCompanyName->setText(name);
            d.editDatabase->setText(database);
            d.btnOK->click();
            if (d.ModalResult() == mrNone) d.btnCancel->click();
        });
    }
    bool CommandsEnabled() { return main->findChild<QToolButton*>("btnAccounts")->isEnabled(); }
};

TEST_F(CompanyDatabaseTest, TheChecksInOrderWithTheirMessageAndFocus) {
    const QString db = MakeCompany("db");
    std::filesystem::create_directories(home_.file("empty"));
    WriteIni("[Companies]\nBeta=/b\n");
    const QString add = "Add New Company", edit = "Edit Company";
    const QString moved =
        "\n\nThis option will not move or create a database, but it can be used to update a company shortcut "
        "after a database has been moved.";
    struct Case {
        QString mode, name, database, message, focused;
    };
    const Case cases[] = {
        {add, "", Path("x1"), "Company Name must be entered.", "editCompanyName"},
        {add, "A&B", "", "Company Name must not contain character '&'.", "editCompanyName"},
        {add, "sample DATA", Path("x1"), "Company Name 'Sample Data' is reserved for system generated sample data.",
         "editCompanyName"},
        {add, "Gamma", "", "Database Folder must be entered.", "editDatabase"},
        {add, "Gamma", "/ab", "Database Folder invalid.", "editDatabase"},
        // Kept as "??????", the name would be another folder.
        {add, "Gamma", Path("Данные"), "Database Folder: the folder 'Данные' must contain only letters, digits and signs of Western European languages: other characters can't be kept.", "editDatabase"},
        // The new company's record would keep "??? ???????".
        {add, "ООО Ромашка", Path("x3"), "Company Name must contain only letters, digits and signs of Western European languages: other characters can't be kept.", "editCompanyName"},
        {edit, "Gamma", Path("missing"),
         "The specified folder does not exist. The folder must exist and contain an existing database." + moved,
         "editDatabase"},
        {edit, "Gamma", Path("empty"), "The specified folder does not contain an existing database." + moved,
         "editDatabase"},
        {add, "beta", Path("x2"), "Company Name 'beta' already exists.", "editCompanyName"},
        {edit, "Beta", db, "Company Name 'Beta' already exists.", "editCompanyName"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.mode + "/" + c.name + "/" + c.database).toStdString());
        TfrmCompanyDatabase* dialog = ShowDialog(c.mode, c.name, c.database);
        script_.Answer(mrOk);
        dialog->btnOK->click();
        EXPECT_EQ(script_.Texts().back(), c.message);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focused);
        EXPECT_EQ(dialog->ModalResult(), mrNone);
        dialog->Close();
        Application().ProcessMessages();
    }
    EXPECT_EQ(Ini().ReadSection("Companies"), std::vector<std::string>({"Beta"}));
    EXPECT_FALSE(std::filesystem::exists(Path("Данные").toStdString()));
    EXPECT_FALSE(std::filesystem::exists(Path("??????").toStdString()));

    // Both boxes empty: closes as cancelled, without a message.
    const size_t shown = script_.Messages().size();
    TfrmCompanyDatabase* dialog = ShowDialog(add, "", "");
    dialog->btnOK->click();
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
    EXPECT_EQ(script_.Messages().size(), shown);
}

TEST_F(CompanyDatabaseTest, ANewCompanyProposesTheFirstFreeDataFolder) {
    for (const char* name : {"Data1", "data2", "Data3", "Data4"}) {
        std::filesystem::create_directories(DataRootFolder.toStdString() + "/" + name);
    }
    auto* dialog = new TfrmCompanyDatabase();
    dialog->Show();
    EXPECT_EQ(dialog->editDatabase->text(), DataRootFolder + "/Data5");
    EXPECT_EQ(dialog->Label2->text(), "Database Folder:");
    EXPECT_TRUE(dialog->btnBrowse->isVisible());
    EXPECT_FALSE(dialog->cboSampleDataCountry->isVisible());
}

TEST_F(CompanyDatabaseTest, AddingOnANewFolderCreatesOpensAndRunsTheWizard) {
    const QString folder = Path("new/acme");
    ScriptDialog("Acme Ltd", folder);
    script_.OnModal([](TForm& form) {
        auto& w = static_cast<TfrmGettingStarted&>(form);
        EXPECT_EQ(w.tblCompany->FieldByName("CompanyName")->AsUtf8(), "Acme Ltd");
        w.btnNext->click();
        w.btnNext->click();
    });
    EXPECT_EQ(main->ShowModalWindow("TfrmCompanyDatabase"), mrOk);  // no help installed: no message

    EXPECT_EQ(Ini().ReadString("Companies", "Acme Ltd", ""), folder.toStdString());
    EXPECT_EQ(TableFiles(folder), static_cast<int>(CompanyTables().size()));
    EXPECT_EQ(CurrentDatabase, folder);
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_EQ(main->tblCompany->RecordCount(), 1);
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsUtf8(), "Acme Ltd");
    TComponent owner(nullptr);
    TVOVIDATable* accounts = NewCompanyTable(&owner, "tblGLAccnt", "GLAccnt.DAT");
    accounts->Open();
    EXPECT_EQ(accounts->RecordCount(), 46);
}

TEST_F(CompanyDatabaseTest, AddingOnAFolderThatHoldsADatabaseAsksFirst) {
    const QString folder = MakeCompany("shared", "Shared Ltd");
    // "company.DAT" is found whatever the case of the file's name.
    std::filesystem::rename(vovida::ResolveFileName(folder.toStdString() + "/company.dat"),
                            folder.toStdString() + "/COMPANY.DAT");
    const QString question =
        "The specified folder already contains a database. Create a company shortcut to it?\n\nThis would be "
        "expected if setting up multiple workstations to access a shared database on a network.";

    const std::vector<std::string> before = Ini().ReadSection("Companies");
    TfrmCompanyDatabase* dialog = ShowDialog("Add New Company", "Shared", folder);
    script_.Answer(mrNo);
    dialog->btnOK->click();
    EXPECT_EQ(script_.Texts().back(), question);
    EXPECT_EQ(dialog->ModalResult(), mrNone);
    EXPECT_EQ(Ini().ReadSection("Companies"), before);
    dialog->Close();
    Application().ProcessMessages();

    // Yes: registered and opened; its tables stay as they are and its company
    // row means no wizard.
    ScriptDialog("Shared", folder);
    script_.Answer(mrYes);
    EXPECT_EQ(main->ShowModalWindow("TfrmCompanyDatabase"), mrOk);
    EXPECT_EQ(script_.Texts().back(), question);
    EXPECT_EQ(Ini().ReadString("Companies", "Shared", ""), folder.toStdString());
    EXPECT_EQ(CurrentDatabase, folder);
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsUtf8(), "Shared Ltd");
    EXPECT_TRUE(CommandsEnabled());
}

// Pins a company copied from another system into a folder whose name the
// disk spells decomposed (an "e" and a combining accent): opening it by either
// spelling said "The specified directory does not exist.", New Company made an
// empty second folder of the composed spelling beside it without asking, and
// Backup couldn't read the company there. Every check goes by the disk's
// spelling.
TEST_F(CompanyDatabaseTest, ACompanyInAFolderTheDiskSpellsDecomposedIsFoundAndNeverMadeTwice) {
    const std::string decomposed = "Re\xCC\x81union De\xCC\x81" "compose\xCC\x81" "e";
    std::filesystem::rename(MakeCompany("made", "R\xE9union Ltd").toStdString(), home_.file(decomposed));
    const QString composed = Path("R\xC3\xA9union D\xC3\xA9\x63ompos\xC3\xA9" "e");
    const QString asOnDisk = Path(decomposed);
    ASSERT_NE(composed, asOnDisk);
    auto entries = [&] {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home_.file(""))) ++count;
        return count;
    };
    const int before = entries();

    for (const QString& typed : {composed, asOnDisk}) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_TRUE(main->OpenCompany(QString(), typed)) << (script_.Texts().empty() ? "" : script_.Texts().back().toStdString());
        EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsUtf8(), "R\xC3\xA9union Ltd");
    }
    main->tblCompany->Close();
    CloseSession();

    // New Company on the composed spelling asks about the database there.
    TfrmCompanyDatabase* dialog = ShowDialog("Add New Company", "R\xC3\xA9union", composed);
    script_.Answer(mrNo);
    dialog->btnOK->click();
    ASSERT_FALSE(script_.Texts().empty());
    EXPECT_TRUE(script_.Texts().back().startsWith("The specified folder already contains a database."))
        << script_.Texts().back().toStdString();
    dialog->Close();
    Application().ProcessMessages();
    EXPECT_EQ(entries(), before);

    // Backup into it from another company reads the company record there.
    EXPECT_TRUE(BackupIntoOtherCompanyQuestion(composed, Path("other"), "Other Ltd")
                    .contains("holds the database of the company 'R\xC3\xA9union Ltd'"))
        << BackupIntoOtherCompanyQuestion(composed, Path("other"), "Other Ltd").toStdString();
    EXPECT_EQ(entries(), before);
}

TEST_F(CompanyDatabaseTest, EditRenamesAndRepointsButNotOntoAnotherCompany) {
    const QString first = MakeCompany("first"), moved = MakeCompany("moved");
    WriteIni("[Companies]\nAcme=" + first.toStdString() + "\nBeta=/b\n");
    int result = RunOrganizer([&](TfrmOrganizeCompanies& f) {
        ASSERT_EQ(f.SelectedName(), "Acme");
        ScriptDialog("Beta", moved);  // refused: the dialog stays and is cancelled
        script_.Answer(mrOk);
        f.btnEdit->click();
        EXPECT_EQ(script_.Texts().back(), "Company Name 'Beta' already exists.");
        EXPECT_FALSE(f.CompaniesChanged);

        ScriptDialog("Acme Two", moved);
        f.btnEdit->click();
        EXPECT_TRUE(f.CompaniesChanged);
        EXPECT_EQ(f.lboCompanies->count(), 2);
        EXPECT_EQ(f.SelectedName(), "Acme Two");
        EXPECT_EQ(f.editCompany->selectedText(), "Acme Two");
    });
    EXPECT_EQ(result, mrYes);
    EXPECT_EQ(Ini().ReadSection("Companies"), std::vector<std::string>({"Beta", "Acme Two"}));
    EXPECT_EQ(Ini().ReadString("Companies", "Acme Two", ""), moved.toStdString());
    EXPECT_EQ(Ini().ReadString("Companies", "Beta", ""), "/b");
    EXPECT_TRUE(CurrentDatabase.isEmpty());  // an edit opens nothing
}

// Pins the unchecked sample opening: the sample company is opened and its
// result tested, and LoginUser runs after a successful open.
TEST_F(CompanyDatabaseTest, TheSamplePathsLogInAfterASuccessfulOpen) {
    struct Case {
        QString mode;
        bool opens, logsIn;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"Create Sample Data", true, true, {"Open", "Login", "Enable 1", "Write"}},
        {"Edit Company", true, true, {}},  // a folder holding a database: registered only
        {"Create Sample Data", false, true, {"Open", "Enable 0"}},
        {"Create Sample Data", true, false, {"Open", "Login", "Enable 0"}},
    };
    const QString existing = MakeCompany("existing");
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toStdString() + " " + std::to_string(run));
        std::vector<std::string> calls;
        SetSampleDataWriter([&] { calls.push_back("Write"); });
        const QString folder = c.mode == "Edit Company" ? existing : Path("sample" + std::to_string(run++));
        TfrmCompanyDatabase* dialog = ShowDialog(c.mode, "Sample Data", folder);
        TCompanyShellCalls real = dialog->Shell;
        dialog->Shell.OpenCompany = [&, real](const QString& name, const QString& database) {
            calls.push_back("Open");
            return c.opens && real.OpenCompany(name, database);
        };
        dialog->Shell.LoginUser = [&, real] {
            calls.push_back("Login");
            return c.logsIn && real.LoginUser();
        };
        dialog->Shell.EnableCompanyCommands = [&, real](bool enabled) {
            calls.push_back(enabled ? "Enable 1" : "Enable 0");
            real.EnableCompanyCommands(enabled);
        };
        dialog->btnOK->click();
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(dialog->ModalResult(), mrOk);
        EXPECT_EQ(TableFiles(folder), static_cast<int>(CompanyTables().size()));
        EXPECT_EQ(Ini().ReadString("Companies", "Sample Data", ""), folder.toStdString());
        dialog->Close();
        Application().ProcessMessages();
    }
}

// Pins the half-made company: a failure while the tables are created takes
// back the shortcut and the tables this OK made, and nothing else.
TEST_F(CompanyDatabaseTest, AFailedCreationLeavesNoShortcutAndNoTables) {
    WriteIni("[Companies]\nBeta=/b\n");
    const QString folder = Path("blocked");
    std::filesystem::create_directories(folder.toStdString());
    home_.write("blocked/notes.txt", "kept");
    int result = RunOrganizer([&](TfrmOrganizeCompanies& f) {
        // A disk that stops taking writes part-way through the tables.
        testsupport::FileFaults full(folder.toStdString(), testsupport::FileFaults::Action::Fail, 40);
        ScriptDialog("Gamma", folder);
        script_.Answer(mrOk);
        f.btnNew->click();
        EXPECT_TRUE(full.Failed());
        EXPECT_FALSE(f.CompaniesChanged);
        EXPECT_EQ(f.lboCompanies->count(), 1);
        EXPECT_EQ(f.SelectedName(), "Beta");
    });
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(Ini().ReadSection("Companies"), std::vector<std::string>({"Beta"}));
    EXPECT_EQ(TableFiles(folder), 0);
    EXPECT_TRUE(std::filesystem::exists(home_.file("blocked/notes.txt")));
    EXPECT_FALSE(CommandsEnabled());

    // The sample writer failing: the sample company's earlier entry comes back.
    const QString sample = Path("sampledata");
    WriteIni("[Companies]\nSample Data=" + sample.toStdString() + "\n");
    SetSampleDataWriter([] { throw vovida::EDatabaseError("Disk full"); });
    TfrmCompanyDatabase* dialog = ShowDialog("Create Sample Data", "Sample Data", sample);
    script_.Answer(mrOk);
    dialog->btnOK->click();
    EXPECT_EQ(script_.Texts().back(), "Disk full.");
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
    EXPECT_EQ(Ini().ReadString("Companies", "Sample Data", ""), sample.toStdString());
    EXPECT_EQ(Ini().ReadSection("Companies").size(), 1u);
    EXPECT_EQ(TableFiles(sample), 0);
    EXPECT_FALSE(main->VOVIDASession1->GetActive());
    EXPECT_FALSE(CommandsEnabled());
}

// Pins the lost shortcut: a new name that the settings file refused failed
// after the old name's key was deleted, and the company was gone from the
// list. The dialog now refuses each such name with its own message, and the
// shortcut's write itself puts the old key back when the file refuses it.
TEST_F(CompanyDatabaseTest, ANameTheSettingsFileRefusesKeepsTheOldShortcut) {
    const QString first = MakeCompany("first");
    WriteIni("[Companies]\nAcme=" + first.toStdString() + "\nBeta=/b\n");
    const std::string before = Ini().ReadString("Companies", "Acme", "");
    struct Case {
        QString name;
        QString refusal;
        bool fileRefuses;  // false: the file would keep it with its outer blanks dropped
    };
    const Case cases[] = {
        {"Restored Co = Branch [North]; 1234567890", "Company Name must not contain character '='.", true},
        {"[North] Restored Co", "Company Name must not begin with character '['.", true},
        {";Restored Co", "Company Name must not begin with character ';'.", true},
        {"Restored\nCo", "Company Name must not contain a line break.", true},
        {"Restored Co\r", "Company Name must not contain a line break.", false},
        {" Restored Co", "Company Name must not begin or end with a blank.", false},
        {"Restored Co ", "Company Name must not begin or end with a blank.", false},
        {"Restored Co\t", "Company Name must not begin or end with a blank.", false},
        {"   ", "Company Name must be entered.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        int result = RunOrganizer([&](TfrmOrganizeCompanies& f) {
            ASSERT_EQ(f.SelectedName(), "Acme");
            ScriptDialog(c.name, first);
            script_.Answer(mrOk);
            f.btnEdit->click();
            EXPECT_EQ(script_.Texts().back(), c.refusal);
            EXPECT_FALSE(f.CompaniesChanged);
            EXPECT_EQ(f.lboCompanies->count(), 2);
        });
        EXPECT_EQ(result, mrNo);
        EXPECT_EQ(Ini().ReadSection("Companies"), std::vector<std::string>({"Acme", "Beta"}));
        EXPECT_EQ(Ini().ReadString("Companies", "Acme", ""), before);
    }
    // The same names reaching the settings file: each write is refused with the
    // section as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (!c.fileRefuses) continue;
        EXPECT_THROW(TCompanyShortcut(c.name, first, "Acme"), EIniFileException);
        EXPECT_EQ(Ini().ReadSection("Companies"), std::vector<std::string>({"Acme", "Beta"}));
        EXPECT_EQ(Ini().ReadString("Companies", "Acme", ""), before);
    }
    // Brackets and a semicolon inside the name are kept.
    RunOrganizer([&](TfrmOrganizeCompanies& f) {
        ScriptDialog("Restored Co Branch [North]; 1234567890", first);
        f.btnEdit->click();
        EXPECT_TRUE(f.CompaniesChanged);
    });
    EXPECT_EQ(Ini().ReadString("Companies", "Restored Co Branch [North]; 1234567890", ""), before);
    EXPECT_EQ(Ini().ReadSection("Companies"),
              std::vector<std::string>({"Beta", "Restored Co Branch [North]; 1234567890"}));
}

// Pins the engine message and the closed company of New Company on a folder
// that lost its Company table: the folder is named for what it is, nothing in
// it changes, and the company that was open stays open.
TEST_F(CompanyDatabaseTest, ANewCompanyOnAFolderWithoutItsCompanyTable) {
    const QString open = MakeCompany("open", "Open Ltd"), lost = MakeCompany("lost", "Lost Ltd");
    for (const auto& entry : std::filesystem::directory_iterator(lost.toStdString())) {
        if (vovida::AnsiSameText(entry.path().stem().string(), "company")) std::filesystem::remove(entry.path());
    }
    WriteIni("[Companies]\nOpen Ltd=" + open.toStdString() + "\n");
    ASSERT_TRUE(main->OpenCompany("Open Ltd", open));
    ASSERT_TRUE(main->LoginUser());
    main->EnableCompanyCommands(true);
    const auto files = companytest::FolderFiles(lost.toStdString());
    for (const char* mode : {"Add New Company", "Create Sample Data"}) {
        SCOPED_TRACE(mode);
        TfrmCompanyDatabase* dialog =
            ShowDialog(mode, mode == QString("Add New Company") ? "Lost Again" : "Sample Data", lost);
        script_.Answer(mrOk);
        dialog->btnOK->click();
        EXPECT_EQ(script_.Texts().back(),
                  "The specified folder holds the tables of a company database, but not its Company table "
                  "(company.DAT), so it can't be opened or used for a new company.\n\nRestore the database's files "
                  "from a backup (Backup keeps its copies in the folder's \"backup\" folder), or choose an empty "
                  "folder for the new company.");
        EXPECT_EQ(QApplication::focusWidget(), dialog->editDatabase);
        EXPECT_EQ(dialog->ModalResult(), mrNone);
        dialog->Close();
        Application().ProcessMessages();
        EXPECT_EQ(CurrentDatabase, open);
        EXPECT_TRUE(main->tblCompany->Active());
        EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Open Ltd");
        EXPECT_TRUE(CommandsEnabled());
        EXPECT_EQ(Ini().ReadSection("Companies"), std::vector<std::string>({"Open Ltd"}));
    }
    main->tblCompany->Close();
    CloseSession();
    EXPECT_EQ(testsupport::FilesDifference(companytest::FolderFiles(lost.toStdString()), files), "");
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The company database dialog, the organizer and the New Company Wizard saved
// as images in OSTREL_SCREENSHOT_DIR when that variable is set (for looking at
// them; run under Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(CompanyDatabaseTest, ScreenshotsOfTheWindows) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    auto save = [&](QWidget* w, const char* name) {
        w->show();
        Application().ProcessMessages();
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
        w->hide();
    };
    save(ShowDialog("Add New Company", "Acme Ltd", Path("acme")), "company_database_add");
    SampleDataCountry = "Canada";
    save(ShowDialog("Create Sample Data", "Sample Data", DataRootFolder + "/Data"), "company_database_sample");
    WriteIni("[Companies]\nSample Data=/s\nAcme Ltd=/a\nBeta Traders=/b\n");
    save(new TfrmOrganizeCompanies(), "organize_companies");
    ASSERT_TRUE(main->OpenCompany(QString(), MakeCompany("wizard", "", nullptr)));
    auto* wizard = new TfrmGettingStarted();
    wizard->tblCompany->FieldByName("CompanyName")->SetAsString("Acme Ltd");
    save(wizard, "wizard_company");
    wizard->show();
    wizard->btnNext->click();
    save(wizard, "wizard_finish");
}

}  // namespace
}  // namespace ostrel
