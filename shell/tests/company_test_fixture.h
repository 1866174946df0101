// The shell's tests over real company databases: the main window with short
// lock waits, and company folders made by CreateAllTables with the rows a test
// needs (the tables made once per build and copied for each company).
#pragma once

#include <filesystem>
#include <QLineEdit>
#include <functional>

#include "companydb/company_database.h"
#include "platform/field.h"
#include "shell/command_rights.h"
#include "shell/login_form.h"
#include "shell/tests/shell_test_fixture.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "tests/support/company_template.h"

namespace ostrel {

class CompanyTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        main = Application().CreateForm(frmOstrel, QStringList{QStringLiteral("OstrelGL")});
        main->VOVIDASession1->SetLockRetryCount(1);
        main->VOVIDASession1->SetLockWaitTime(5);
    }

    // A new company database in the folder Name, its company row (when
    // Version isn't null) and the users given.
    struct TUser {
        const char* Name;
        const char* Password;
        bool Security = false;
        bool GLAccounts = false;
    };
    QString MakeCompany(const std::string& name, const char* companyName = "Acme Ltd",
                        const char* version = "2024.0", std::initializer_list<TUser> users = {}) {
        // A company being made: no right is asked.
        const TWritesUnder made = TWritesUnder::Program();
        std::string folder = home_.file(name);
        CreateTables(folder);
        if (version) {
            TVOVIDATable& company = *main->tblCompany;
            company.Open();
            company.Append();
            company.FieldByName("CompanyNo")->SetAsInteger(1);
            company.FieldByName("CompanyName")->SetAsString(companyName);
            company.FieldByName("FiscalYear")->SetAsInteger(2024);
            company.FieldByName("ApplicationVersion")->SetAsString(version);
            company.Post();
        }
        for (const TUser& user : users) AddUser(user);
        CloseSession();
        return QString::fromStdString(folder);
    }
    // A new company database of empty tables in Folder, as CreateAllTables
    // makes it, with "myDatabase" on it.
    void CreateTables(const std::string& folder) {
        testsupport::CopyTemplate("company-tables", folder, [&](const std::string& made) {
            main->VOVIDADatabase1->SetDirectory(made);
            CreateAllTables();
            CloseSession();
        });
        main->VOVIDADatabase1->SetDirectory(folder);
    }
    void AddUser(const TUser& user) {
        TVOVIDATable& users = *main->tblUsers;
        if (!users.Active()) users.Open();
        users.Append();
        users.FieldByName("UserName")->SetAsString(user.Name);
        users.FieldByName("Password")->SetAsString(user.Password);
        users.FieldByName("Security")->SetAsBoolean(user.Security);
        users.FieldByName("GLAccounts")->SetAsBoolean(user.GLAccounts);
        users.Post();
    }
    // Appends Count rows to a company table through one open table
    // component; Fill sets the fields of row i. The test's own rows: no
    // right is asked.
    template <class Fill>
    void Append(const char* file, int count, Fill fill) {
        const TWritesUnder fixture = TWritesUnder::Program();
        TVOVIDATable table(nullptr);
        table.SetSessionName("mySession");
        table.SetDatabaseName("myDatabase");
        table.SetTableName(file);
        table.Open();
        for (int i = 0; i < count; ++i) {
            table.Append();
            fill(table, i);
            table.Post();
        }
        table.FlushBuffers();
        table.Close();
    }
    void CloseSession() {
        if (main->VOVIDASession1->GetDatabaseCount() > 0) main->VOVIDASession1->GetDatabase(0)->CloseDataSets();
        main->VOVIDASession1->Close();
    }

    TfrmOstrel* main = nullptr;
};

// A login dialog step: types the name and password and presses OK (or Cancel).
inline std::function<void(TForm&)> Login(const QString& name, const QString& password, bool ok = true) {
    return [=](TForm& form) {
        auto& login = dynamic_cast<TfrmDatabaseLogin&>(form);
        EXPECT_EQ(login.editPassword->echoMode(), QLineEdit::Password);
        login.editUserName->setText(name);
        login.editPassword->setText(password);
        form.SetModalResult(ok ? mrOk : mrCancel);
    };
}

}  // namespace ostrel
