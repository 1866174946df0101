// Fault pinned: a right taken away, or the user deleted, in another copy of
// the program held only at the main window's commands: a window opened before
// went on writing under the right (Records > Post... > OK posted every
// voucher, the Security window made users with every right, Your Company
// closed the year). Every command inside a window that writes asks the right
// as stored at that command; refused, it says so and writes nothing.
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "balances/gl_budget_form.h"
#include "companydb/backup_form.h"
#include "companydb/import_form.h"
#include "companydb/lookups_module.h"
#include "companydb/pack_form.h"
#include "companydb/tests/folder_files.h"
#include "ledger/gl_account_form.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/jv_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/jv_post_form.h"
#include "ledger/purge_form.h"
#include "platform/field.h"
#include "reports/gl_reports_form.h"
#include "shell/company_form.h"
#include "shell/tests/company_test_fixture.h"
#include "shell/users_form.h"
#include "tests/support/child_process.h"
#include "tests/support/other_copy.h"

namespace ostrel {
namespace {

// The rights the other copy takes away, by the step that takes each (its
// index + 1); kDelete deletes clerk, kRestore gives clerk every right back.
const std::vector<std::string> kRights = {"JVs",         "GLAccounts", "GLBudget", "Security", "YourCompany",
                                          "Purge",       "PackRepair", "Import",   "GLReports"};
constexpr int kDelete = 50;
constexpr int kRestore = 60;
constexpr int kEnd = 100;

class RightsInOpenWindowsTest : public CompanyTest {
protected:
    // The company's files, but the lock file.
    std::map<std::string, std::string> Files() {
        std::map<std::string, std::string> files = companytest::FolderFiles(folder_.toStdString());
        files.erase("vovida.lck");
        return files;
    }
    // One row of a company table.
    template <class Fill>
    void Row(const char* file, Fill fill) {
        Append(file, 1, [&](TVOVIDATable& t, int) { fill(t); });
    }

    void TearDown() override {
        Application().DestroyForms();
        Application().ProcessMessages();
        lookUps_.reset();
        CompanyTest::TearDown();
    }

    QString folder_;
    std::unique_ptr<TdmLookUps> lookUps_;  // the lookup data module the windows read
};

void GiveEveryRight(TDataSet& user) {
    for (const std::string& right : kRights) user.FieldByName(right)->SetAsBoolean(true);
}

// One command of a window: how the window is made and made ready (as the user
// would have it before the right goes), and the command.
struct TCommand {
    const char* Name;
    const char* Right;    // the step's right (kRights), empty for a command that needs only a login
    const char* Caption;  // as the refusal names it
    std::function<TForm*()> Open;
    std::function<void(TForm&)> Run;
};

template <class W>
std::function<TForm*()> Make(std::function<void(W&)> ready = {}) {
    return [ready] {
        auto* window = new W();
        if (ready) ready(*window);
        return static_cast<TForm*>(window);
    };
}
template <class W>
std::function<void(TForm&)> Click(void (W::*command)()) {
    return [command](TForm& form) { (static_cast<W&>(form).*command)(); };
}

TEST_F(RightsInOpenWindowsTest, ARightTakenAwayOrTheUserDeletedInAnotherCopyHoldsInAnOpenWindow) {
    folder_ = MakeCompany("rights", "Acme Ltd", "2024.0", {{"admin", "pa", true, true}, {"clerk", "pc", true, true}});
    main->VOVIDADatabase1->SetDirectory(folder_.toStdString());
    {
        std::unique_ptr<TVOVIDATable> users(NewCompanyTable(nullptr, "tblEveryRight", "Users.DAT"));
        users->Open();
        for (users->First(); !users->Eof(); users->Next()) {
            users->Edit();
            GiveEveryRight(*users);
            users->Post();
        }
    }
    for (int i = 0; i < 2; ++i) {
        Row("GLAccnt.DAT", [i](TVOVIDATable& t) {
            t.FieldByName("GLAccountID")->SetAsInteger(1 + i);
            t.FieldByName("GLAccount")->SetAsString(i == 0 ? "1110" : "4100");
            t.FieldByName("AccountName")->SetAsString(i == 0 ? "Cash" : "Sales");
            t.FieldByName("AccountType")->SetAsInteger(i == 0 ? 1 : 3);
        });
    }
    Row("JV.DAT", [](TVOVIDATable& t) {
        t.FieldByName("JVID")->SetAsInteger(1);
        t.FieldByName("JVNumber")->SetAsInteger(1);
        t.FieldByName("GLYear")->SetAsInteger(2024);
        t.FieldByName("GLPeriod")->SetAsInteger(3);
        t.FieldByName("TransDescription")->SetAsString("Cash sale");
        t.FieldByName("Source")->SetAsString("GL");
        t.FieldByName("Posted")->SetAsBoolean(false);
    });
    for (int i = 0; i < 2; ++i) {
        Row("JVDet.DAT", [i](TVOVIDATable& t) {
            t.FieldByName("JVID")->SetAsInteger(1);
            t.FieldByName("Seq")->SetAsInteger(1 + i);
            t.FieldByName("GLAccountID")->SetAsInteger(1 + i);
            t.FieldByName("GLAmount")->SetAsFloat(i == 0 ? 100.0 : -100.0);
        });
    }
    CloseSession();

    testsupport::Channel toOther, toHere;
    testsupport::ChildProcess other(testsupport::StartOtherCopy(
        "RightsInOpenWindowsTest.DISABLED_RightsChangingCopy", folder_.toStdString(), toOther, toHere));
    auto inOther = [&](int step) {
        toOther.Post(static_cast<char>(step));
        ASSERT_EQ(toHere.Wait(), step);
    };
    script_.OnModal(Login("clerk", "pc"));
    ASSERT_TRUE(main->OpenCompany(QString(), folder_));
    ASSERT_TRUE(main->LoginUser());
    main->EnableCompanyCommands(true);
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);

    const std::vector<TCommand> commands = {
        {"User save", "Security", "Security", Make<TfrmUser>([](TfrmUser& user) {
             user.tblUsers->Insert();
             user.tblUsers->FieldByName("UserName")->SetAsString("newbie");
             GiveEveryRight(*user.tblUsers);
         }),
         Click(&TfrmUser::btnOKClick)},
        {"JVs New", "JVs", "JVs", Make<TfrmJVs>(), Click(&TfrmJVs::mnuNewClick)},
        {"JVs Edit", "JVs", "JVs", Make<TfrmJVs>(), Click(&TfrmJVs::mnuEditClick)},
        {"JVs Copy", "JVs", "JVs", Make<TfrmJVs>(), Click(&TfrmJVs::mnuCopyClick)},
        {"JVs Delete", "JVs", "JVs", Make<TfrmJVs>(), Click(&TfrmJVs::mnuDeleteClick)},
        {"JVs Copy Recurring", "JVs", "JVs", Make<TfrmJVs>(), Click(&TfrmJVs::mnuCopyRecurringClick)},
        {"JVs Post", "JVs", "JVs", Make<TfrmJVs>(), Click(&TfrmJVs::mnuPostClick)},
        {"JVs Unpost All", "JVs", "JVs", Make<TfrmJVs>(), Click(&TfrmJVs::mnuUnpostAllClick)},
        {"Post OK", "JVs", "JVs", Make<TfrmJVsPost>(), Click(&TfrmJVsPost::btnOKClick)},
        {"JV save", "JVs", "JVs", Make<TfrmJV>([](TfrmJV& jv) {
             jv.OpenVoucher(1);
             jv.tblJV->Edit();
             jv.tblJV->FieldByName("TransDescription")->SetAsString("Cash sale, changed");
         }),
         Click(&TfrmJV::btnOKClick)},
        {"Accounts New", "GLAccounts", "GL Accounts", Make<TfrmGLAccounts>(), Click(&TfrmGLAccounts::mnuNewClick)},
        {"Accounts Edit", "GLAccounts", "GL Accounts", Make<TfrmGLAccounts>(), Click(&TfrmGLAccounts::mnuEditClick)},
        {"Accounts Delete", "GLAccounts", "GL Accounts", Make<TfrmGLAccounts>(),
         Click(&TfrmGLAccounts::mnuDeleteClick)},
        {"Budget New", "GLBudget", "GL Budget", Make<TfrmGLBudget>(), Click(&TfrmGLBudget::mnuNewClick)},
        {"Budget Copy", "GLBudget", "GL Budget", Make<TfrmGLBudget>(), Click(&TfrmGLBudget::mnuCopyClick)},
        {"Budget Import", "GLBudget", "GL Budget", Make<TfrmGLBudget>(), Click(&TfrmGLBudget::mnuImportClick)},
        {"Security New", "Security", "Security", Make<TfrmUsers>(), Click(&TfrmUsers::mnuNewClick)},
        {"Security Edit", "Security", "Security", Make<TfrmUsers>(), Click(&TfrmUsers::mnuEditClick)},
        {"Security Delete", "Security", "Security", Make<TfrmUsers>([](TfrmUsers&) {
             frmOstrel->tblUsers->Locate("UserName", Variant("admin"), {});
         }),
         Click(&TfrmUsers::mnuDeleteClick)},
        {"Your Company Year-End", "YourCompany", "Your Company", Make<TfrmCompany>(),
         Click(&TfrmCompany::btnYearEndClick)},
        {"Purge OK", "Purge", "Purge Old Data", Make<TfrmPurge>(), Click(&TfrmPurge::btnOKClick)},
        {"Pack/Repair OK", "PackRepair", "Pack/Repair", Make<TfrmPack>(), Click(&TfrmPack::btnOKClick)},
        {"Import OK", "Import", "Import", Make<TfrmImport>(), Click(&TfrmImport::btnOKClick)},
        {"Backup OK", "", "Backup", Make<TfrmBackup>(), Click(&TfrmBackup::btnOKClick)},
        {"Statement New", "GLReports", "GL Reports", Make<TfrmGLReports>(), Click(&TfrmGLReports::btnNewClick)},
    };
    for (const TCommand& command : commands) {
        for (const bool deleted : {false, true}) {
            if (!*command.Right && !deleted) continue;  // no right of its own to take away
            SCOPED_TRACE(std::string(command.Name) + (deleted ? ", clerk deleted" : ", right taken away"));
            QPointer<TForm> window = command.Open();
            const std::size_t windows = Application().Forms().size();
            int step = deleted ? kDelete : 0;
            for (std::size_t i = 0; !deleted && i < kRights.size(); ++i)
                if (kRights[i] == command.Right) step = static_cast<int>(i) + 1;
            ASSERT_NE(step, 0);
            inOther(step);
            const auto before = Files();
            const std::size_t shown = script_.Texts().size();
            script_.Answer(mrOk);
            RunGuarded([&] { command.Run(*window); });
            const std::vector<QString> texts = script_.Texts();
            ASSERT_EQ(texts.size(), shown + 1);
            EXPECT_EQ(texts.back(), QStringLiteral("clerk is not allowed access to %1.").arg(command.Caption));
            EXPECT_EQ(testsupport::FilesDifference(Files(), before), "") << "the company's files were written";
            // No window opened for the command.
            EXPECT_EQ(Application().Forms().size(), windows);
            if (window) delete window;
            inOther(kRestore);
        }
    }
    toOther.Post(kEnd);
    EXPECT_EQ(other.Join(), 0);
}

// The other copy for the test above: each step it is sent changes clerk's
// row as stored, and it answers with the step.
TEST_F(RightsInOpenWindowsTest, DISABLED_RightsChangingCopy) {
    std::string folder;
    int fds[4];
    ASSERT_TRUE(testsupport::HandedOtherCopy(folder, fds));
    testsupport::Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    main->VOVIDADatabase1->SetDirectory(folder);
    for (int step = toOther.Wait(); step >= 0 && step < kEnd; step = toOther.Wait()) {
        std::unique_ptr<TVOVIDATable> users(NewCompanyTable(nullptr, "tblClerk", "Users.DAT"));
        users->Open();
        const bool found = users->Locate("UserName", Variant("clerk"), {});
        if (step == kDelete) {
            if (found) users->Delete();
        } else if (step == kRestore) {
            if (found) {
                users->Edit();
            } else {
                users->Append();
                users->FieldByName("UserName")->SetAsString("clerk");
            }
            users->FieldByName("Password")->SetAsString("pc");
            GiveEveryRight(*users);
            users->Post();
        } else if (found && step >= 1 && step <= static_cast<int>(kRights.size())) {
            users->Edit();
            users->FieldByName(kRights[static_cast<std::size_t>(step - 1)])->SetAsBoolean(false);
            users->Post();
        }
        users->FlushBuffers();
        users->Close();
        toHere.Post(static_cast<char>(step));
    }
    CloseSession();
}

}  // namespace
}  // namespace ostrel
