// Opening a company (folder tests, version refusal, repair of a damaged company
// table), the login and the access checks, and the shared conflict handler,
// over company databases made by CreateAllTables.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <fstream>

#include "platform/long_texts.h"
#include "shell/command_rights.h"
#include "shell/command_windows.h"
#include "shell/login_form.h"
#include "shell/tests/company_test_fixture.h"
#include "shell/users_form.h"
#include "shell/window_services.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/os_layer.h"
#include "tests/support/child_process.h"
#include "tests/support/other_copy.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

using OpenCompanyTest = CompanyTest;

TEST_F(OpenCompanyTest, FolderTestsVersionRefusalAndSampleName) {
    const QString missing = QString::fromStdString(home_.file("missing"));
    std::filesystem::create_directories(home_.file("empty"));
    const QString empty = QString::fromStdString(home_.file("empty"));
    const QString older = MakeCompany("older", "Acme Ltd", "2019.1");
    const QString sample = MakeCompany("sample", "Sample Data (Canada)");
    const QString plain = MakeCompany("plain");

    script_.Answer(mrOk).Answer(mrOk).Answer(mrOk);
    EXPECT_FALSE(main->OpenCompany("Acme", missing));
    EXPECT_FALSE(main->OpenCompany(QString(), empty));
    EXPECT_FALSE(main->OpenCompany(QString(), older));
    ASSERT_EQ(script_.Texts().size(), 3u);
    EXPECT_EQ(script_.Texts()[0], "Error opening company 'Acme', database '" + missing +
                                      "'...\nThe specified directory does not exist.");
    EXPECT_EQ(script_.Texts()[1],
              "Error opening database '" + empty + "'...\nThe specified directory does not contain a database.");
    EXPECT_EQ(script_.Texts()[2],
              "Database '" + older +
                  "' was created by a different version...\n\nProgram: 2024.0  Database: 2019.1\n\n"
                  "Data entered to a previous version must be imported so as to be compatible with the new "
                  "version.\nPlease see readme.txt for instructions.");
    for (const auto& shown : script_.Messages()) {
        EXPECT_EQ(shown.icon, TMsgIcon::Stop);
        EXPECT_EQ(shown.caption, "Ostrel General Ledger");
    }
    // The refused company stays open on its folder.
    EXPECT_TRUE(main->tblCompany->Active());
    EXPECT_EQ(CurrentDatabase, older);
    EXPECT_FALSE(SampleDataOpen);

    // The company file is found whatever the case of its name.
    EXPECT_TRUE(main->OpenCompany(QString(), sample));
    EXPECT_TRUE(SampleDataOpen);  // by the company's name
    EXPECT_TRUE(main->LoginUser());
    EXPECT_FALSE(SecurityActive);
    EXPECT_TRUE(main->OpenCompany("Acme", plain));
    EXPECT_FALSE(SampleDataOpen);
    EXPECT_TRUE(main->OpenCompany("Sample Data", plain));  // by the name it is opened under
    EXPECT_TRUE(SampleDataOpen);
}

// The main window showed no company name and File > Companies ticked no
// company, so it was easy to post into the wrong one.
TEST_F(OpenCompanyTest, TheOpenCompanyIsNamedAndTickedInTheCompanyList) {
    const QString acme = MakeCompany("acme", "Acme Ltd");
    const QString sample = MakeCompany("sample", "Sample Data");
    TIniFile ini = Ini();
    ini.WriteString("Companies", "Sample Data", sample.toStdString());
    ini.WriteString("Companies", "Acme", (acme + "/").toStdString());  // written by hand, with a trailing "/"
    main->BuildCompaniesMenu();
    auto* name = main->findChild<QLabel*>("txtCompanyName");
    ASSERT_NE(name, nullptr);
    auto ticked = [&] {
        QStringList names;
        for (QAction* item : main->findChild<QMenu*>("mnuCompanies")->actions()) {
            if (item->isChecked()) names << item->text();
        }
        return names;
    };
    EXPECT_EQ(ticked(), QStringList());
    EXPECT_EQ(name->text(), "");

    main->OpenCompanyByName("Acme");
    EXPECT_EQ(ticked(), QStringList{"Acme"});
    EXPECT_EQ(name->text(), "Acme Ltd");
    EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance("Acme Ltd"));

    // Opened by folder (the start-up path): the entry of that folder.
    ASSERT_TRUE(main->OpenCompany(QString(), sample));
    EXPECT_EQ(ticked(), QStringList{"Sample Data"});
    EXPECT_EQ(name->text(), "Sample Data");

    // A name changed in Your Company shows once the main window's table is refreshed.
    ASSERT_TRUE(main->OpenCompany(QString(), acme));
    TVOVIDATable& company = *main->tblCompany;
    company.Edit();
    company.FieldByName("CompanyName")->SetAsString("Acme Holdings Ltd");
    company.Post();
    EXPECT_EQ(name->text(), "Acme Holdings Ltd");
    EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance("Acme Holdings Ltd"));

    // Behind "More...": that item is ticked.
    for (const char* other : {"B1", "B2", "B3", "B4"}) ini.WriteString("Companies", other, "/nowhere");
    main->BuildCompaniesMenu();
    ASSERT_TRUE(main->OpenCompany("Sample Data", sample));
    EXPECT_EQ(ticked(), QStringList{"&More..."});

    // A company that fails to open: none is ticked or named.
    script_.Answer(mrOk);
    EXPECT_FALSE(main->OpenCompany("Acme", QString::fromStdString(home_.file("missing"))));
    EXPECT_EQ(ticked(), QStringList());
    EXPECT_EQ(name->text(), "");
}

// A company record lost to the repair at the open was re-entered as 1990 by
// typing into the company window, which said twice that the year "cannot be
// changed forward by typing here": the loss is told once, after the login, and
// the company window shows a record without a Fiscal Year to be entered.
TEST_F(OpenCompanyTest, ADamagedCompanyTableIsRepairedAndReEntered) {
    const QString folder = MakeCompany("damaged", "", nullptr);
    {
        // A wrong record length in the data file's header.
        std::string file = vovida::ResolveFileName(folder.toStdString() + "/company.dat");
        std::fstream data(file, std::ios::in | std::ios::out | std::ios::binary);
        data.seekp(45);
        data.put('\x07').put('\x00');
    }
    script_.Answer(mrOk);
    EXPECT_TRUE(main->OpenCompany("Acme", folder));
    ASSERT_GE(script_.Texts().size(), 1u);
    const QString text = script_.Texts()[0];
    EXPECT_TRUE(text.startsWith("Error opening company 'Acme', database '" + folder + "'...\n\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Header information corrupt")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n\nThe program will now attempt to repair it."));
    EXPECT_EQ(script_.Messages()[0].icon, TMsgIcon::Exclamation);
    // Nothing is written, and no window opens, before a user is logged in.
    EXPECT_TRUE(main->tblCompany->IsEmpty());
    EXPECT_TRUE(main->LoginUser());
    script_.Answer(mrOk);
    main->EnableCompanyCommands(true);
    ASSERT_EQ(script_.Texts().size(), 2u);
    EXPECT_TRUE(script_.Texts()[1].startsWith("The company record in the Company table was lost to damage"))
        << script_.Texts()[1].toStdString();
    // The company window shows the record to enter again.
    ASSERT_FALSE(main->tblCompany->IsEmpty());
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Data lost: please re-enter");
    EXPECT_TRUE(main->tblCompany->FieldByName("FiscalYear")->IsNull());
    EXPECT_EQ(main->tblCompany->FieldByName("ApplicationVersion")->AsString(), "2024.0");
    EXPECT_NE(Application().FindForm("frmCompany"), nullptr);
    EXPECT_FALSE(LostCompanyRecordRefusal().empty());
}

TEST_F(OpenCompanyTest, ChangingCompanyClosesItsWindowsButKeepsTheSparedOnes) {
    const QString first = MakeCompany("first");
    const QString second = MakeCompany("second", "Beta");
    ASSERT_TRUE(main->OpenCompany(QString(), first));
    auto* calendar = new TForm("frmCalendar");
    auto* selector = new TForm("frmSelectCompany");
    auto* busy = new TForm("frmJVs");
    QPointer<TForm> jvs = busy;
    for (TForm* form : {calendar, selector, busy}) form->Show();
    ASSERT_TRUE(main->OpenCompany(QString(), second));
    Application().ProcessMessages();
    EXPECT_FALSE(jvs);
    EXPECT_TRUE(selector->isVisible());
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Beta");
}

TEST_F(OpenCompanyTest, LoginMatchesNameAndPasswordExactly) {
    const QString folder =
        MakeCompany("secure", "Acme Ltd", "2024.0", {{"Ann", "Secret", true, true}, {"bob", "pw", false, false}});
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    struct Case {
        const char* name;
        const char* password;
        bool valid;
    };
    const Case cases[] = {{"ann", "Secret", false}, {"Ann", "secret", false}, {"Ann", " Secret", false},
                          {"", "", false},          {"Ann", "Secret", true}};
    for (const Case& c : cases) {
        script_.OnModal(Login(c.name, c.password));
        if (!c.valid) script_.Answer(mrOk);
    }
    EXPECT_TRUE(main->LoginUser());
    EXPECT_TRUE(SecurityActive);
    EXPECT_EQ(main->CurrentUserName, "Ann");
    EXPECT_EQ(script_.Messages().size(), 4u);
    EXPECT_EQ(script_.Texts()[0], "Invalid User Name or Password.");
    EXPECT_EQ(script_.Messages()[0].caption, "Ostrel General Ledger Security");
    EXPECT_TRUE(main->HasAccess("GLAccounts", "GL Accounts"));

    // bob has no rights; his refusals name the caption, or the right.
    script_.OnModal(Login("bob", "pw"));
    ASSERT_TRUE(main->LoginUser());
    script_.Answer(mrOk).Answer(mrOk);
    EXPECT_FALSE(main->HasAccess("GLAccounts", "GL Accounts"));
    EXPECT_FALSE(main->HasAccess("JVs", QString()));
    EXPECT_EQ(script_.Texts()[4], "bob is not allowed access to GL Accounts.");
    EXPECT_EQ(script_.Texts()[5], "bob is not allowed access to JVs.");

    // A cancelled login leaves nobody logged in, and nobody has any right
    // while security is on: a refusal names no empty user, it offers the
    // login.
    script_.OnModal(Login("Ann", "", false));
    EXPECT_FALSE(main->LoginUser());
    EXPECT_TRUE(main->CurrentUserName.isEmpty());
    script_.Answer(mrNo);
    EXPECT_FALSE(main->HasAccess("GLAccounts", "GL Accounts"));
    EXPECT_EQ(script_.Texts().back(), "No one is logged in to this company: GL Accounts is available once a user has "
                                      "logged in.\n\nLog in now?");
}

// Pins the fault where a user saved without a password could never log in
// (the company locked out when that user was its last with Security): the
// empty password logs that user in, and no other password does, nor does an
// empty one log in a user who has a password.
TEST_F(OpenCompanyTest, AUserSavedWithoutAPasswordLogsInWithAnEmptyOne) {
    const QString folder =
        MakeCompany("secure", "Acme Ltd", "2024.0", {{"Ann", "Secret", false, true}, {"boss", "", true, true}});
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    struct Case {
        const char* name;
        const char* password;
        bool valid;
    };
    const Case cases[] = {{"boss", " x", false}, {"boss", "Secret", false}, {"Ann", "", false},
                          {"Boss", "", false},  {"", "", false},           {"boss", "", true}};
    for (const Case& c : cases) {
        script_.OnModal(Login(c.name, c.password));
        if (!c.valid) script_.Answer(mrOk);
    }
    EXPECT_TRUE(main->LoginUser());
    EXPECT_EQ(main->CurrentUserName, "boss");
    ASSERT_TRUE(main->tblUsers->Locate("UserName", Variant(std::string("boss")), {}));
    EXPECT_TRUE(main->tblUsers->FieldByName("Password")->IsNull());
    ASSERT_EQ(script_.Texts().size(), 5u);
    for (const QString& text : script_.Texts()) EXPECT_EQ(text, "Invalid User Name or Password.");
    EXPECT_TRUE(main->HasAccess("Security", QString()));

    script_.OnModal(Login("Ann", "Secret"));
    EXPECT_TRUE(main->LoginUser());
    EXPECT_EQ(main->CurrentUserName, "Ann");
}

// Pins the fault where the wrong-password message opened over the main window
// with the login dialog gone: it opens over the dialog, which stays on screen
// with the name typed and an empty password box.
TEST_F(OpenCompanyTest, AWrongPasswordIsToldOverTheLoginDialog) {
    const QString folder = MakeCompany("secure", "Acme Ltd", "2024.0", {{"Ann", "Secret", true, true}});
    main->Show();
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    TForm* first = nullptr;
    script_.OnModal([&](TForm& form) {
        first = &form;
        Login("Ann", "wrong")(form);
    });
    script_.Answer(mrOk);
    script_.OnModal([&](TForm& form) {
        auto& login = dynamic_cast<TfrmDatabaseLogin&>(form);
        EXPECT_EQ(&form, first);
        EXPECT_TRUE(login.isVisible());
        EXPECT_EQ(login.editUserName->text(), "Ann");
        EXPECT_EQ(login.editPassword->text(), "");
        EXPECT_EQ(login.focusWidget(), login.editPassword);
        Login("Ann", "Secret")(form);
    });
    EXPECT_TRUE(main->LoginUser());
    ASSERT_EQ(script_.Messages().size(), 1u);
    EXPECT_EQ(script_.Texts()[0], "Invalid User Name or Password.");
    EXPECT_EQ(script_.Messages()[0].owner, "frmDatabaseLogin");
    EXPECT_TRUE(script_.Messages()[0].ownerShown);
}

// Pins the faults where the login box lost the last characters of a user name
// of thirty capitals, and then the first W of thirty W's as they were typed:
// such names show whole, from their start, and typed in they keep their
// first letter in view.
TEST_F(OpenCompanyTest, AUserNameOfThirtyCapitalsShowsWholeInTheLogin) {
    for (const QString& name : {QStringLiteral("MARGARET WORTHINGTON-FAIRBANKS"),
                                QStringLiteral("ACCOUNTS PAYABLE CLERK - NORTH"), QString(30, QLatin1Char('W'))}) {
        SCOPED_TRACE(name.toStdString());
        TfrmDatabaseLogin login(QString::fromStdString(home_.file("company")), name);
        login.Show();
        Application().ProcessMessages();
        EXPECT_EQ(login.focusWidget(), login.editPassword);
        EXPECT_EQ(login.editUserName->cursorPosition(), 0);
        EXPECT_TRUE(BoxTextFits(*login.editUserName));
        EXPECT_EQ(testsupport::ToolTipAt(login.editUserName, QPoint(5, 5)).toStdString(), std::string());
        // Typed in, with the cursor after the last letter.
        QLineEdit& box = *login.editUserName;
        box.clear();
        box.setFocus();
        for (const QChar c : name) testsupport::PressKey(&box, Qt::Key_A, Qt::NoModifier, QString(c));
        EXPECT_EQ(box.text(), name);
        EXPECT_EQ(box.cursorPosition(), name.size());
        EXPECT_TRUE(testsupport::BoxShowsItsStart(box));
        login.hide();
    }
}

TEST_F(OpenCompanyTest, SecurityAdminAndUserDeletion) {
    const QString folder = MakeCompany("admins", "Acme Ltd", "2024.0", {{"Ann", "a", false}, {"Bob", "b", false}});
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    script_.Answer(mrOk);
    EXPECT_FALSE(main->SecurityAdminExists());
    EXPECT_EQ(script_.Texts().back(),
              "Exit not allowed yet...\n\nIf security is active (one or more users specified), then at least one "
              "user must be allowed access to Security.");
    TVOVIDATable& users = *main->tblUsers;
    users.Open();
    users.First();
    // A delete that leaves users but none with the Security right is refused
    // before the question.
    script_.Answer(mrOk);
    EXPECT_THROW(users.Delete(), vovida::EAbort);
    EXPECT_TRUE(script_.Texts().back().startsWith("'Ann' can't be deleted..."));
    EXPECT_EQ(users.RecordCount(), 2);
    {
        // Given by another copy of the program, whose user may use Security.
        const TWritesUnder otherCopy = TWritesUnder::Program();
        users.Last();
        users.Edit();
        users.FieldByName("Security")->SetAsBoolean(true);
        users.Post();
    }
    CompanySession().LoggedInAs("Bob");  // who may use Security now
    users.First();
    script_.Answer(mrCancel).Answer(mrOk).Answer(mrOk);
    EXPECT_THROW(users.Delete(), vovida::EAbort);  // cancelled silently
    EXPECT_EQ(script_.Texts().back(), "Delete 'Ann'?");
    EXPECT_EQ(script_.Messages().back().type, TMsgDlgType::mtConfirmation);
    users.Delete();
    users.Delete();  // the last user: security goes off
    EXPECT_TRUE(users.IsEmpty());
    EXPECT_TRUE(main->SecurityAdminExists());
}

// The other copy of the program for the test below (started again on the
// company folder it was handed): for each step it is sent it changes clerk in
// the Security windows, as a user would, and answers with the step: 1 the
// password becomes "pw2", 2 GL Accounts is taken away, 3 clerk is deleted,
// 4 clerk is made again with "pw1" and GL Accounts; 0 changes nothing. 100
// ends it.
TEST_F(OpenCompanyTest, DISABLED_UsersChangingCopy) {
    std::string folder;
    int fds[4];
    ASSERT_TRUE(testsupport::HandedOtherCopy(folder, fds));
    testsupport::Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    ASSERT_TRUE(main->OpenCompany(QString(), QString::fromLocal8Bit(folder.c_str())));
    // As a user would: logged in as one who may use Security.
    script_.OnModal(Login("boss", "pw0"));
    ASSERT_TRUE(main->LoginUser());
    auto save = [](const std::function<void(TfrmUser&)>& change) {
        QPointer<TfrmUser> user = new TfrmUser();
        change(*user);
        user->Show();
        RunGuarded([&] { user->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_TRUE(user.isNull());
    };
    auto editClerk = [&](const std::function<void(TDataSet&)>& change) {
        save([&](TfrmUser& user) {
            ASSERT_TRUE(user.tblUsers->Locate("UserName", Variant("clerk"), {}));
            user.tblUsers->Edit();
            change(*user.tblUsers);
        });
    };
    for (int step = toOther.Wait(); step >= 0 && step < 100; step = toOther.Wait()) {
        if (step == 1) editClerk([](TDataSet& clerk) { clerk.FieldByName("Password")->SetAsString("pw2"); });
        if (step == 2) editClerk([](TDataSet& clerk) { clerk.FieldByName("GLAccounts")->SetAsBoolean(false); });
        if (step == 3) {
            QPointer<TfrmUsers> list = new TfrmUsers();
            list->Show();
            list->mnuRefreshClick();
            ASSERT_TRUE(main->tblUsers->Locate("UserName", Variant("clerk"), {}));
            script_.Answer(mrOk);
            RunGuarded([&] { list->mnuDeleteClick(); });
            delete list;
        }
        if (step == 4) {
            save([](TfrmUser& user) {
                user.tblUsers->Insert();
                user.tblUsers->FieldByName("UserName")->SetAsString("clerk");
                user.tblUsers->FieldByName("Password")->SetAsString("pw1");
                user.tblUsers->FieldByName("GLAccounts")->SetAsBoolean(true);
            });
        }
        toHere.Post(static_cast<char>(step));
    }
    EXPECT_EQ(script_.Texts(), (std::vector<QString>(2, QStringLiteral("Delete 'clerk'?"))));
}

// Fault pinned: a copy of the program waiting at its login checked the name
// and password against the Users table as it read it when the company was
// opened: a password changed in another copy meanwhile was refused and the
// old one let in, and a user deleted there logged in with the rights it had.
// Now the login, each access check and the commands that need a login read
// the user as stored at that moment, with a control where nothing changed.
TEST_F(OpenCompanyTest, TheLoginAndTheRightsAreTheUsersAsStoredNowInAnotherCopy) {
    const QString folder =
        MakeCompany("shared", "Acme Ltd", "2024.0", {{"boss", "pw0", true, true}, {"clerk", "pw1", false, true}});
    testsupport::Channel toOther, toHere;
    testsupport::ChildProcess other(testsupport::StartOtherCopy("OpenCompanyTest.DISABLED_UsersChangingCopy",
                                                                folder.toStdString(), toOther, toHere));
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    // The other copy changes clerk and has finished before the next command
    // here (meanwhile), or while this copy shows its login (atLogin).
    auto meanwhile = [&](int step) {
        toOther.Post(static_cast<char>(step));
        EXPECT_EQ(toHere.Wait(), step);
    };
    auto atLogin = [&](int step, const QString& name, const QString& password) {
        script_.OnModal([=, &meanwhile](TForm& form) {
            meanwhile(step);
            Login(name, password)(form);
        });
    };
    const QString invalid = QStringLiteral("Invalid User Name or Password.");

    // Nothing changed: clerk logs in and has GL Accounts, then loses it at
    // the next command.
    atLogin(0, "clerk", "pw1");
    ASSERT_TRUE(main->LoginUser());
    EXPECT_EQ(main->CurrentUserName, "clerk");
    EXPECT_TRUE(main->HasAccess("GLAccounts", "GL Accounts"));
    meanwhile(2);
    script_.Answer(mrOk);
    EXPECT_FALSE(main->HasAccess("GLAccounts", "GL Accounts"));
    EXPECT_EQ(script_.Texts().back(), "clerk is not allowed access to GL Accounts.");

    // The password changed at the login: the old one is refused, the new one
    // logs in.
    atLogin(1, "clerk", "pw1");
    script_.Answer(mrOk);
    script_.OnModal(Login("clerk", "pw2"));
    ASSERT_TRUE(main->LoginUser());
    EXPECT_EQ(script_.Texts().back(), invalid);
    EXPECT_EQ(main->CurrentUserName, "clerk");
    EXPECT_TRUE(main->HasLogin(QStringLiteral("Backup")));

    // Deleted while logged in: no command that needs a user runs.
    meanwhile(3);
    script_.Answer(mrOk).Answer(mrOk);
    EXPECT_FALSE(main->HasLogin(QStringLiteral("Backup")));
    EXPECT_FALSE(main->HasAccess("GLAccounts", "GL Accounts"));
    const std::vector<QString> texts = script_.Texts();
    EXPECT_EQ(std::vector<QString>(texts.end() - 2, texts.end()),
              (std::vector<QString>{"clerk is not allowed access to Backup.",
                                    "clerk is not allowed access to GL Accounts."}));

    // Made again, its right taken away at the login: in, without the right.
    meanwhile(4);
    atLogin(2, "clerk", "pw1");
    ASSERT_TRUE(main->LoginUser());
    script_.Answer(mrOk);
    EXPECT_FALSE(main->HasAccess("GLAccounts", "GL Accounts"));

    // Deleted at the login: refused; boss, unchanged, logs in.
    atLogin(3, "clerk", "pw1");
    script_.Answer(mrOk);
    script_.OnModal(Login("boss", "pw0"));
    ASSERT_TRUE(main->LoginUser());
    EXPECT_EQ(script_.Texts().back(), invalid);
    EXPECT_EQ(main->CurrentUserName, "boss");
    EXPECT_TRUE(main->HasAccess("GLAccounts", "GL Accounts"));

    toOther.Post(100);
    EXPECT_EQ(other.Join(), 0);
}

// The second session's table on the same company, for conflicts.
struct OtherSession {
    explicit OtherSession(const QString& folder) {
        session.SetSessionName("otherSession");
        session.SetLockRetryCount(1);
        session.SetLockWaitTime(5);
        database.SetSessionName("otherSession");
        database.SetDatabaseName("otherDatabase");
        database.SetDirectory(folder.toStdString());
        table.SetSessionName("otherSession");
        table.SetDatabaseName("otherDatabase");
        table.SetTableName("Company.DAT");
        table.SetName("tblOther");
        table.Open();
    }
    ~OtherSession() {
        table.Close();
        session.Close();
    }
    TVOVIDASession session{nullptr};
    TVOVIDADatabase database{nullptr};
    TVOVIDATable table{nullptr};
};

TEST_F(OpenCompanyTest, EditErrorRetriesALockedRecordAndRefreshesAChangedOne) {
    const QString folder = MakeCompany("conflicts");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    TVOVIDATable& company = *main->tblCompany;
    {
        OtherSession other(folder);
        other.table.Edit();  // holds the record lock
        // Yes tries again (still locked), No gives up quietly.
        script_.Answer(mrYes).Answer(mrNo);
        EXPECT_THROW(company.Edit(), vovida::EAbort);
        ASSERT_EQ(script_.Texts().size(), 2u);
        EXPECT_EQ(script_.Texts()[0],
                  "The company record you are trying to edit or delete is currently locked. Do you want to try "
                  "again?\n\nThis would happen if the record (JV, etc.) is currently being edited by another person "
                  "or process.");
        EXPECT_EQ(script_.Messages()[0].type, TMsgDlgType::mtWarning);
        EXPECT_EQ(script_.Messages()[0].buttons, mbYes | mbNo);
        EXPECT_EQ(company.State(), dsBrowse);

        other.table.FieldByName("CompanyName")->SetAsString("Changed Elsewhere");
        other.table.Post();
        other.table.FlushBuffers();
    }
    script_.Answer(mrOk);
    try {
        company.Edit();
        company.FieldByName("CompanyName")->SetAsString("Mine");
        company.Post();
    } catch (const vovida::EAbort&) {
    }
    EXPECT_EQ(script_.Texts().back(),
              "The company record you are trying to edit or delete has been changed or deleted since last "
              "retrieved.\nData will now be refreshed.");
    EXPECT_EQ(company.FieldByName("CompanyName")->AsString(), "Changed Elsewhere");
}

}  // namespace
}  // namespace ostrel
