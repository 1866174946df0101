// Fault pinned: a right taken away, the user deleted, or the company's first
// user added in another copy of the program held only at the main window's
// commands and at the commands given a check by hand: a window opened before
// went on writing under the right (Records > Post... > OK posted every
// voucher, the Security window made users with every right, AutoCreate
// rewrote a stored statement, the designer's rows were written), and a copy
// opened while the company had no users kept every right. Every write asks the
// right as stored at that moment; refused, it says so and writes nothing.
#include <QPointer>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "balances/copy_budget_form.h"
#include "balances/gl_budget_account_form.h"
#include "balances/gl_budget_form.h"
#include "balances/import_gl_budget_form.h"
#include "companydb/backup_form.h"
#include "companydb/company_schema.h"
#include "companydb/import_form.h"
#include "companydb/lookups_module.h"
#include "companydb/pack_form.h"
#include "companydb/tests/folder_files.h"
#include "ledger/copy_recurring_form.h"
#include "ledger/gl_account_form.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/import_gl_accounts_form.h"
#include "ledger/jv_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/jv_post_form.h"
#include "ledger/purge_form.h"
#include "ledger/year_end_form.h"
#include "platform/field.h"
#include "platform/message_service.h"
#include "reports/financial_stmt_form.h"
#include "reports/gl_reports_form.h"
#include "reports/statement_generator.h"
#include "shell/command_rights.h"
#include "shell/company_form.h"
#include "shell/tests/company_test_fixture.h"
#include "shell/users_form.h"
#include "storage/components/query_component.h"
#include "storage/lib/ansi_text.h"
#include "tests/support/child_process.h"
#include "tests/support/other_copy.h"

namespace ostrel {
namespace {

// The rights the other copy takes away, by the step that takes each (its
// index + 1); kDelete deletes clerk, kRestore makes admin and clerk users with
// every right again, kNoUsers deletes every user, kAddBoss adds the user boss
// (every right).
const std::vector<std::string> kRights = {"JVs",         "GLAccounts", "GLBudget", "Security", "YourCompany",
                                          "Purge",       "PackRepair", "Import",   "GLReports"};
constexpr int kDelete = 50;
constexpr int kRestore = 60;
constexpr int kNoUsers = 70;
constexpr int kAddBoss = 80;
constexpr int kEnd = 100;

void GiveEveryRight(TDataSet& user) {
    for (const std::string& right : kRights) user.FieldByName(right)->SetAsBoolean(true);
}

// Every stored user gets every right, as the company is set up before a test.
void GiveEveryUserEveryRight() {
    std::unique_ptr<TVOVIDATable> users(NewCompanyTable(nullptr, "tblEveryRight", "Users.DAT"));
    users->Open();
    for (users->First(); !users->Eof(); users->Next()) {
        users->Edit();
        GiveEveryRight(*users);
        users->Post();
    }
}

class RightsInOpenWindowsTest : public CompanyTest {
protected:
    // The company Name of the users admin and clerk, each with every right,
    // with "myDatabase" on it.
    void MakeSecuredCompany(const std::string& name) {
        folder_ = MakeCompany(name, "Acme Ltd", "2024.0", {{"admin", "pa", true, true}, {"clerk", "pc", true, true}});
        main->VOVIDADatabase1->SetDirectory(folder_.toStdString());
        GiveEveryUserEveryRight();
    }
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
    // The chart (1110 Cash, 4100 Sales) and voucher 1, unposted, balanced and
    // dated within its period, so that a refusal is what stops its posting.
    void Ledger() {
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
            vovida::TDateTime date = 0;
            vovida::TryEncodeDate(2024, 3, 15, date);
            t.FieldByName("TransDate")->SetAsDateTime(date);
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
    }
    // The stored balance sheet (statement 1) the designer edits.
    void BalanceSheet() {
        Row("FStmt.DAT", [](TVOVIDATable& t) {
            t.FieldByName("StmtID")->SetAsInteger(1);
            t.FieldByName("StmtTitle")->SetAsString("Balance Sheet");
            t.FieldByName("ColumnFormat")->SetAsString("Balance: Simple");
        });
        TStatementGenerator({}, 1).BuildBalanceSheet();
        Row("FStmtCtl.DAT", [](TVOVIDATable& t) { t.FieldByName("NextStmtID")->SetAsInteger(2); });
    }
    // Every row of a company table as stored, each its fields' texts.
    std::vector<std::string> RowsOf(const char* file) {
        std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblRowsOf", file));
        table->SetReadOnly(true);
        table->Open();
        std::vector<std::string> rows;
        for (table->First(); !table->Eof(); table->Next()) {
            std::string row;
            for (TField* field : table->Fields()) row += (field->IsNull() ? "<null>" : field->AsString()) + "|";
            rows.push_back(row);
        }
        return rows;
    }
    // Whether the main window's company commands are enabled.
    bool CommandsEnabled() { return main->findChild<QToolButton*>("btnJVs")->isEnabled(); }
    // Starts the other copy on the company.
    void StartOther() {
        other_ = std::make_unique<testsupport::ChildProcess>(testsupport::StartOtherCopy(
            "RightsInOpenWindowsTest.DISABLED_RightsChangingCopy", folder_.toStdString(), toOther_, toHere_));
    }
    // Has the other copy make the step and waits for it.
    void InOther(int step) {
        toOther_.Post(static_cast<char>(step));
        ASSERT_EQ(toHere_.Wait(), step);
    }
    int EndOther() {
        toOther_.Post(kEnd);
        return other_->Join();
    }
    // Opens the company in this copy and lets the script's login in.
    void OpenAndLogIn() {
        ASSERT_TRUE(main->OpenCompany(QString(), folder_));
        ASSERT_TRUE(main->LoginUser());
        main->EnableCompanyCommands(true);
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    }
    // A value read from the company as stored now.
    Variant Stored(const std::string& select) {
        std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(nullptr, "qryStored", {select}));
        query->Open();
        return query->IsEmpty() ? Variant() : query->Fields()[0]->AsVariant();
    }

    void TearDown() override {
        Application().DestroyForms();
        Application().ProcessMessages();
        lookUps_.reset();
        CompanyTest::TearDown();
    }

    QString folder_;
    std::unique_ptr<TdmLookUps> lookUps_;  // the lookup data module the windows read
    testsupport::Channel toOther_, toHere_;
    std::unique_ptr<testsupport::ChildProcess> other_;
};

// One command of a window: how the window is made and made ready (as the user
// would have it before the right goes), the questions the command asks before
// it writes, and the command.
struct TCommand {
    const char* Name;
    const char* Right;    // the step's right (kRights), empty for a command that needs only a login
    const char* Caption;  // as the refusal names it
    std::function<TForm*()> Open;
    std::function<void(TForm&)> Run;
    std::function<void(testsupport::ScriptedMessages&)> Questions = {};  // answered before the refusal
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
template <class W>
std::function<void(TForm&)> Do(std::function<void(W&)> command) {
    return [command](TForm& form) { command(static_cast<W&>(form)); };
}

// The designer on the stored balance sheet, on its line Heading.
std::function<TForm*()> Designer(std::function<void(TfrmFinancialStmt&)> ready = {}, const char* line = "Cash") {
    return Make<TfrmFinancialStmt>([ready, line](TfrmFinancialStmt& f) {
        f.EditStatement(1);
        f.tblFStmtLin->Locate("LineHeading", Variant(line), {});
        if (ready) ready(f);
    });
}

// Gives up what the window has in edit.
void CancelEdits(TForm& window) {
    std::vector<TVOVIDATable*> tables;
    if (auto* f = qobject_cast<TfrmFinancialStmt*>(&window))
        tables = {f->tblFStmtLin, f->tblFStmtLAc, f->tblFStmtLTo, f->tblFStmt};
    if (auto* c = qobject_cast<TfrmCompany*>(&window)) tables = {c->tblCompany};
    if (auto* jv = qobject_cast<TfrmJV*>(&window)) tables = {jv->tblJV};
    for (TVOVIDATable* table : tables)
        if (table->Active() && table->State() != dsBrowse) table->Cancel();
}

// The three ways a right goes from under an open window.
enum class TLoss { RightTakenAway, UserDeleted, UsersAddedToACompanyOpenedWithout };

const char* LossName(TLoss loss) {
    switch (loss) {
        case TLoss::RightTakenAway: return "right taken away";
        case TLoss::UserDeleted: return "clerk deleted";
        case TLoss::UsersAddedToACompanyOpenedWithout: return "users added to a company opened without";
    }
    return "";
}

TEST_F(RightsInOpenWindowsTest, ARightTakenAwayOrTheUserDeletedInAnotherCopyHoldsInAnOpenWindow) {
    MakeSecuredCompany("rights");
    Ledger();
    // The stored balance sheet the designer edits, and a budget.
    BalanceSheet();
    Row("GLBudget.DAT", [](TVOVIDATable& t) {
        t.FieldByName("GLAccountID")->SetAsInteger(1);
        t.FieldByName("GLYear")->SetAsInteger(2024);
        t.FieldByName("ActualBudget")->SetAsString("B");
        t.FieldByName("Amount1")->SetAsFloat(100.0);
    });
    CloseSession();

    StartOther();
    script_.OnModal(Login("clerk", "pc"));
    OpenAndLogIn();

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
        {"Copy Recurring OK", "JVs", "JVs", Make<TfrmCopyRecurringJVs>(), Click(&TfrmCopyRecurringJVs::btnOKClick)},
        {"JV save", "JVs", "JVs", Make<TfrmJV>([](TfrmJV& jv) {
             jv.OpenVoucher(1);
             jv.tblJV->Edit();
             jv.tblJV->FieldByName("TransDescription")->SetAsString("Cash sale, changed");
         }),
         Click(&TfrmJV::btnOKClick)},
        {"JV Unpost", "JVs", "JVs", Make<TfrmJV>([](TfrmJV& jv) { jv.OpenVoucher(1); }),
         Click(&TfrmJV::btnUnpostClick)},
        {"Accounts New", "GLAccounts", "GL Accounts", Make<TfrmGLAccounts>(), Click(&TfrmGLAccounts::mnuNewClick)},
        {"Accounts Edit", "GLAccounts", "GL Accounts", Make<TfrmGLAccounts>(), Click(&TfrmGLAccounts::mnuEditClick)},
        {"Accounts Delete", "GLAccounts", "GL Accounts", Make<TfrmGLAccounts>(),
         Click(&TfrmGLAccounts::mnuDeleteClick)},
        {"Account save", "GLAccounts", "GL Accounts", Make<TfrmGLAccount>([](TfrmGLAccount& a) {
             a.tblGLAccnt->Insert();
             a.tblGLAccnt->FieldByName("GLAccount")->SetAsString("1200");
             a.tblGLAccnt->FieldByName("AccountName")->SetAsString("Bank");
             a.tblGLAccnt->FieldByName("AccountType")->SetAsInteger(1);
         }),
         Click(&TfrmGLAccount::btnOKClick)},
        {"Subaccount save", "GLAccounts", "GL Accounts", Make<TfrmGLAccountSub>([](TfrmGLAccountSub& s) {
             s.OpenLevel(1);
             s.tblGLAcSub->Insert();
             s.tblGLAcSub->FieldByName("SubAccount")->SetAsString("N");
             s.tblGLAcSub->FieldByName("SubAccountName")->SetAsString("North");
         }),
         Click(&TfrmGLAccountSub::btnOKClick)},
        {"Accounts Import OK", "Import", "Import", Make<TfrmImportGLAccounts>(),
         Click(&TfrmImportGLAccounts::btnOKClick)},
        {"Budget New", "GLBudget", "GL Budget", Make<TfrmGLBudget>(), Click(&TfrmGLBudget::mnuNewClick)},
        {"Budget Copy", "GLBudget", "GL Budget", Make<TfrmGLBudget>(), Click(&TfrmGLBudget::mnuCopyClick)},
        {"Budget Import", "GLBudget", "GL Budget", Make<TfrmGLBudget>(), Click(&TfrmGLBudget::mnuImportClick)},
        {"Budget Delete", "GLBudget", "GL Budget", Make<TfrmGLBudget>(), Click(&TfrmGLBudget::mnuDeleteClick)},
        {"Budget save", "GLBudget", "GL Budget", Make<TfrmGLBudgetAccount>([](TfrmGLBudgetAccount& b) {
             b.tblGLBudget->Append();
             b.tblGLBudget->FieldByName("Amount2")->SetAsFloat(50.0);
         }),
         Click(&TfrmGLBudgetAccount::btnOKClick)},
        {"Copy Budget OK", "GLBudget", "GL Budget", Make<TfrmCopyBudget>(), Click(&TfrmCopyBudget::btnOKClick)},
        {"Budget Import OK", "Import", "Import", Make<TfrmImportGLBudget>(), Click(&TfrmImportGLBudget::btnOKClick)},
        {"Security New", "Security", "Security", Make<TfrmUsers>(), Click(&TfrmUsers::mnuNewClick)},
        {"Security Edit", "Security", "Security", Make<TfrmUsers>(), Click(&TfrmUsers::mnuEditClick)},
        {"Security Delete", "Security", "Security", Make<TfrmUsers>([](TfrmUsers&) {
             frmOstrel->tblUsers->Locate("UserName", Variant("admin"), {});
         }),
         Click(&TfrmUsers::mnuDeleteClick)},
        {"Your Company OK", "YourCompany", "Your Company", Make<TfrmCompany>([](TfrmCompany& c) {
             c.tblCompany->Edit();
             c.tblCompany->FieldByName("CompanyName")->SetAsString("Acme Ltd, changed");
         }),
         Click(&TfrmCompany::btnOKClick)},
        {"Your Company Year-End", "YourCompany", "Your Company", Make<TfrmCompany>(),
         Click(&TfrmCompany::btnYearEndClick)},
        {"Year-End OK", "YourCompany", "Your Company", Make<TfrmYearEnd>(), Click(&TfrmYearEnd::btnOKClick)},
        {"Backup Options OK", "", "Backup Options", Make<TfrmBackupOptions>([](TfrmBackupOptions&) {
             frmOstrel->tblCompany->Edit();
             frmOstrel->tblCompany->FieldByName("BackupOnExit")->SetAsInteger(2);
         }),
         Click(&TfrmBackupOptions::btnOKClick)},
        {"Purge OK", "Purge", "Purge Old Data", Make<TfrmPurge>(), Click(&TfrmPurge::btnOKClick)},
        {"Pack/Repair OK", "PackRepair", "Pack/Repair", Make<TfrmPack>(), Click(&TfrmPack::btnOKClick)},
        {"Import OK", "Import", "Import", Make<TfrmImport>(), Click(&TfrmImport::btnOKClick)},
        {"Backup OK", "", "Backup", Make<TfrmBackup>(), Click(&TfrmBackup::btnOKClick)},
        {"Statement New", "GLReports", "GL Reports", Make<TfrmGLReports>(), Click(&TfrmGLReports::btnNewClick)},
        {"Statement Delete", "GLReports", "GL Reports", Make<TfrmGLReports>(),
         Click(&TfrmGLReports::btnDeleteClick)},
        // The designer writes each row as it is left: the door at the write
        // is all that asks.
        {"Designer line save", "GLReports", "GL Reports", Designer([](TfrmFinancialStmt& f) {
             f.tblFStmtLin->Edit();
             f.tblFStmtLin->FieldByName("LineHeading")->SetAsString("Cash at bank");
         }),
         Do<TfrmFinancialStmt>([](TfrmFinancialStmt& f) { f.tblFStmtLin->Post(); })},
        {"Designer line delete", "GLReports", "GL Reports", Designer(),
         Click(&TfrmFinancialStmt::btnDeleteLineClick)},
        {"Designer line move", "GLReports", "GL Reports", Designer(), Click(&TfrmFinancialStmt::btnMoveDownClick)},
        {"Designer range save", "GLReports", "GL Reports", Designer([](TfrmFinancialStmt& f) {
             f.tblFStmtLAc->Edit();
             f.tblFStmtLAc->FieldByName("AccountTo")->SetAsString("1110");
         }),
         Do<TfrmFinancialStmt>([](TfrmFinancialStmt& f) { f.tblFStmtLAc->Post(); })},
        {"Designer range delete", "GLReports", "GL Reports", Designer(),
         Click(&TfrmFinancialStmt::mnuDeleteAccountClick)},
        {"Designer total save", "GLReports", "GL Reports", Designer([](TfrmFinancialStmt& f) {
             f.mnuNewTotalClick();
             f.tblFStmtLTo->FieldByName("TotalLineSeq")->SetAsInteger(105);  // Total Liabilities & Equity
         }),
         Do<TfrmFinancialStmt>([](TfrmFinancialStmt& f) { f.tblFStmtLTo->Post(); })},
        {"Designer total delete", "GLReports", "GL Reports", Designer(),
         Click(&TfrmFinancialStmt::mnuDeleteTotalClick)},
        {"Designer OK", "GLReports", "GL Reports", Designer([](TfrmFinancialStmt& f) {
             f.tblFStmt->Edit();
             f.tblFStmt->FieldByName("StmtTitle")->SetAsString("Balance Sheet 2024");
         }),
         Click(&TfrmFinancialStmt::btnOKClick)},
        {"Designer AutoCreate", "GLReports", "GL Reports", Designer(), Click(&TfrmFinancialStmt::btnAutoCreateClick),
         [](testsupport::ScriptedMessages& script) {
             script.OnModal([](TForm& form) {
                 auto& dialog = static_cast<TfrmFinancialStmtAuto&>(form);
                 dialog.optIncomeStmt->setChecked(true);
                 dialog.SetModalResult(mrOk);
             });
             script.Answer(mrOk);  // "AutoCreate will replace previous statement lines."
         }},
    };
    for (const TCommand& command : commands) {
        for (const TLoss loss : {TLoss::RightTakenAway, TLoss::UserDeleted, TLoss::UsersAddedToACompanyOpenedWithout}) {
            if (!*command.Right && loss == TLoss::RightTakenAway) continue;  // no right of its own to take away
            SCOPED_TRACE(std::string(command.Name) + ", " + LossName(loss));
            const bool usersAdded = loss == TLoss::UsersAddedToACompanyOpenedWithout;
            if (usersAdded) {
                // As a copy that opened the company while it had no users.
                InOther(kNoUsers);
                ASSERT_TRUE(main->LoginUser());
                ASSERT_TRUE(main->CurrentUserName.isEmpty());
            }
            QPointer<TForm> window = command.Open();
            Application().ProcessMessages();
            const std::size_t windows = Application().Forms().size();
            int step = loss == TLoss::UserDeleted ? kDelete : usersAdded ? kRestore : 0;
            for (std::size_t i = 0; step == 0 && i < kRights.size(); ++i)
                if (kRights[i] == command.Right) step = static_cast<int>(i) + 1;
            ASSERT_NE(step, 0);
            InOther(step);
            const auto before = Files();
            const std::size_t shown = script_.Texts().size();
            if (command.Questions) command.Questions(script_);
            // Asked to log in, the user says No here.
            script_.Answer(usersAdded ? mrNo : mrOk);
            RunGuarded([&] { command.Run(*window); });
            Application().ProcessMessages();
            const std::vector<QString> texts = script_.Texts();
            EXPECT_GT(texts.size(), shown) << "nothing was said";
            // The answer to a refusal that didn't come is taken here, so that
            // the rows after it still run.
            if (texts.size() == shown)
                MessageBox(QStringLiteral("(nothing said)"), QString(), mbOK, TMsgIcon::Information);
            if (texts.size() > shown)
                EXPECT_EQ(texts.back(), usersAdded ? QStringLiteral("No one is logged in to this company, which has users "
                                                                "now: %1 is available once a user has logged in.\n\n"
                                                                "Log in now?")
                                                     .arg(command.Caption)
                                               : QStringLiteral("clerk is not allowed access to %1.").arg(command.Caption));
            EXPECT_EQ(testsupport::FilesDifference(Files(), before), "") << "the company's files were written";
            // No window opened for the command.
            EXPECT_EQ(Application().Forms().size(), windows);
            if (window) {
                // A window deleted while its record is in edit would keep
                // the record locked.
                CancelEdits(*window);
                delete window;
            }
            if (frmOstrel->tblCompany->State() != dsBrowse) frmOstrel->tblCompany->Cancel();
            InOther(kRestore);
            if (usersAdded) {
                script_.OnModal(Login("clerk", "pc"));
                ASSERT_TRUE(main->LoginUser());
            }
        }
    }
    EXPECT_EQ(EndOther(), 0);
}

// The right each table of the company is written under by a window that
// edits it without naming a right of its own, written out here apart from the
// program's map (TableRight), with the caption a refusal names; none for a
// table only commands that name their rights write (the imports, Pack/Repair)
// and for the other programs' tables.
struct TKeptUnder {
    const char* Right;    // the column; empty for none
    const char* Caption;
};
const std::map<std::string, TKeptUnder> kKeptUnder = {
    {"APCheq", {"", ""}},   {"APChqCtl", {"", ""}}, {"APInv", {"", ""}},    {"APInvChq", {"", ""}},
    {"APInvCtl", {"", ""}}, {"APInvDet", {"", ""}}, {"ARInv", {"", ""}},    {"ARInvCtl", {"", ""}},
    {"ARInvDet", {"", ""}}, {"ARInvPmt", {"", ""}}, {"ARPmt", {"", ""}},    {"ARPmtCtl", {"", ""}},
    {"Bank", {"", ""}},     {"CBalance", {"", ""}}, {"CContact", {"", ""}}, {"Currency", {"", ""}},
    {"CustCtl", {"", ""}},  {"Customer", {"", ""}}, {"CusType", {"", ""}},  {"IAdjDet", {"", ""}},
    {"IAdjust", {"", ""}},  {"IBalance", {"", ""}}, {"IHist", {"", ""}},    {"IRecDet", {"", ""}},
    {"IReceipt", {"", ""}}, {"Item", {"", ""}},     {"ItemCtl", {"", ""}},  {"ItemType", {"", ""}},
    {"Salesman", {"", ""}}, {"Tax", {"", ""}},      {"VBalance", {"", ""}}, {"VContact", {"", ""}},
    {"VendCtl", {"", ""}},  {"Vendor", {"", ""}},   {"VendType", {"", ""}}, {"Warehse", {"", ""}},
    {"Company", {"YourCompany", "Your Company"}},
    {"Logo", {"YourCompany", "Your Company"}},
    {"Users", {"Security", "Security"}},
    {"GLAccnt", {"GLAccounts", "GL Accounts"}},
    {"GLAcSub1", {"GLAccounts", "GL Accounts"}},
    {"GLAcSub2", {"GLAccounts", "GL Accounts"}},
    {"GLAcSub3", {"GLAccounts", "GL Accounts"}},
    {"JV", {"JVs", "JVs"}},
    {"JVDet", {"JVs", "JVs"}},
    {"JVCtl", {"JVs", "JVs"}},
    {"GLActual", {"JVs", "JVs"}},
    {"GLHist", {"JVs", "JVs"}},
    {"GLBudget", {"GLBudget", "GL Budget"}},
    {"FStmt", {"GLReports", "GL Reports"}},
    {"FStmtCtl", {"GLReports", "GL Reports"}},
    {"FStmtLin", {"GLReports", "GL Reports"}},
    {"FStmtLAc", {"GLReports", "GL Reports"}},
    {"FStmtLTo", {"GLReports", "GL Reports"}},
};

// Fault pinned: a command added without its right went on writing, and the
// test of the map took what it expected from the map itself, so a table given
// another table's right passed. Every table of the company is listed above
// with its right; each is written once by a command that names no right, as a
// new command that forgot its right would: a table kept under a right is
// refused without it, any other table always.
TEST_F(RightsInOpenWindowsTest, AWriteByACommandThatNamesNoRightIsAskedItsTablesRight) {
    std::set<std::string> listed;
    for (const auto& [name, kept] : kKeptUnder) listed.insert(name);
    std::set<std::string> tables;
    for (const TCompanyTable& table : CompanyTables()) tables.insert(table.Name);
    ASSERT_EQ(listed, tables) << "every table of the company is listed with its right";
    for (const auto& [name, kept] : kKeptUnder) {
        const TRight* right = TableRight(name);
        EXPECT_EQ(right ? std::string(right->Name) : std::string(), kept.Right) << name;
        EXPECT_EQ(right ? std::string(right->Caption) : std::string(), kept.Caption) << name;
        // As the door names a table: in any letter case.
        EXPECT_EQ(TableRight(vovida::AnsiUpperCase(name)), right) << name;
    }

    MakeSecuredCompany("tables");
    CloseSession();
    StartOther();
    script_.OnModal(Login("clerk", "pc"));
    OpenAndLogIn();
    for (const TCompanyTable& table : CompanyTables()) {
        SCOPED_TRACE(table.Name);
        const TKeptUnder& kept = kKeptUnder.at(table.Name);
        const bool right = *kept.Right != '\0';
        int step = 0;
        for (std::size_t i = 0; right && i < kRights.size(); ++i)
            if (kRights[i] == kept.Right) step = static_cast<int>(i) + 1;
        if (right) {
            ASSERT_NE(step, 0) << "a table kept under a right no command of this program checks";
            InOther(step);
        }
        const auto before = Files();
        if (right) script_.Answer(mrOk);
        std::unique_ptr<TVOVIDATable> written(
            NewCompanyTable(nullptr, "tblWritten", (std::string(table.Name) + ".DAT").c_str()));
        written->Open();
        std::string refusal;
        try {
            written->Append();
            // A value in each field that must have one, so that the write is
            // what is refused.
            for (TField* field : written->Fields()) {
                if (!field->Required() || field->DataType() == ftAutoInc) continue;
                switch (field->DataType()) {
                    case ftString: field->SetAsString("X"); break;
                    case ftBoolean: field->SetAsBoolean(false); break;
                    case ftDate:
                    case ftTime:
                    case ftDateTime: field->SetAsDateTime(45000); break;
                    case ftFloat:
                    case ftCurrency: field->SetAsFloat(7); break;
                    default: field->SetAsInteger(7); break;
                }
            }
            written->Post();
        } catch (const vovida::EAbort&) {
            refusal = script_.Texts().empty() ? std::string() : script_.Texts().back().toStdString();
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        if (written->State() != dsBrowse) written->Cancel();
        written->Close();
        // By a statement too.
        if (right) script_.Answer(mrOk);
        std::string statementRefusal;
        try {
            std::unique_ptr<TVOVIDAQuery> remove(
                NewCompanyQuery(nullptr, "qryWritten", {std::string("DELETE FROM ") + table.Name}));
            remove->ExecSQL();
        } catch (const vovida::EAbort&) {
            statementRefusal = script_.Texts().back().toStdString();
        } catch (const std::exception& e) {
            statementRefusal = e.what();
        }
        EXPECT_EQ(testsupport::FilesDifference(Files(), before), "") << "the company's files were written";
        if (right) {
            const std::string told = std::string("clerk is not allowed access to ") + kept.Caption + ".";
            EXPECT_EQ(refusal, told);
            EXPECT_EQ(statementRefusal, told);
            InOther(kRestore);
        } else {
            const std::string fault = std::string("The table '") + table.Name +
                                      "' of this company was about to be written by a command that names no right "
                                      "it writes under; nothing was written.";
            EXPECT_EQ(refusal, fault);
            EXPECT_EQ(statementRefusal, fault);
        }
    }
    EXPECT_EQ(EndOther(), 0);
}

// Fault pinned: a copy that opened the company while it had no users kept
// every right after another copy added the first user: its Security window
// made users with every right and its open Journal Vouchers window posted.
// Now it is refused and asked to log in, and once logged in the command goes
// through; without the user added (the control) the same commands write.
TEST_F(RightsInOpenWindowsTest, ACopyOpenedWithoutUsersIsAskedToLogInOnceAnotherCopyAddsOne) {
    for (const bool usersAdded : {false, true}) {
        SCOPED_TRACE(usersAdded ? "boss added" : "no user added");
        folder_ = MakeCompany(usersAdded ? "added" : "control");
        main->VOVIDADatabase1->SetDirectory(folder_.toStdString());
        Ledger();
        CloseSession();
        StartOther();
        OpenAndLogIn();  // no users: no login
        QPointer<TfrmUsers> security = new TfrmUsers();
        QPointer<TfrmUser> mallory = new TfrmUser();
        mallory->tblUsers->Insert();
        mallory->tblUsers->FieldByName("UserName")->SetAsString("mallory");
        mallory->btnGeneralAllClick();
        mallory->btnGLAllClick();
        QPointer<TfrmJVsPost> post = new TfrmJVsPost();
        if (usersAdded) InOther(kAddBoss);
        const auto before = Files();
        const std::size_t forms = Application().Forms().size();
        if (usersAdded) {
            for (int i = 0; i < 3; ++i) script_.Answer(mrNo);  // "Log in now?"
        }
        // The posting first: the control's save of mallory gives the company
        // its first user.
        RunGuarded([&] { post->btnOKClick(); });
        RunGuarded([&] { security->mnuNewClick(); });
        RunGuarded([&] { mallory->btnOKClick(); });
        Application().ProcessMessages();
        if (usersAdded) {
            const QString asked = QStringLiteral("No one is logged in to this company, which has users now: %1 is "
                                                 "available once a user has logged in.\n\nLog in now?");
            EXPECT_EQ(script_.Texts(),
                      (std::vector<QString>{asked.arg("JVs"), asked.arg("Security"), asked.arg("Security")}));
            EXPECT_EQ(Application().Forms().size(), forms);
            EXPECT_EQ(testsupport::FilesDifference(Files(), before), "") << "the company's files were written";
            EXPECT_TRUE(Stored("SELECT UserName FROM Users WHERE UserName = 'mallory'").IsEmpty());
            EXPECT_FALSE(Stored("SELECT Posted FROM JV WHERE JVID = 1").AsBoolean());
            // Yes logs in once the command has ended; the command may then be
            // tried again.
            script_.Answer(mrYes);
            script_.OnModal(Login("boss", "pb"));
            RunGuarded([&] { post->btnOKClick(); });
            Application().ProcessMessages();
            EXPECT_EQ(main->CurrentUserName, QStringLiteral("boss"));
            EXPECT_FALSE(Stored("SELECT Posted FROM JV WHERE JVID = 1").AsBoolean());
            RunGuarded([&] { post->btnOKClick(); });
        } else {
            EXPECT_EQ(script_.Texts(), std::vector<QString>{});
            EXPECT_NE(Application().FindForm("frmUser"), nullptr);  // the new user's window
            EXPECT_EQ(Stored("SELECT UserName FROM Users WHERE UserName = 'mallory'").AsString(), "mallory");
        }
        EXPECT_TRUE(Stored("SELECT Posted FROM JV WHERE JVID = 1").AsBoolean());
        for (TForm* form : std::vector<TForm*>(Application().Forms()))
            if (form != main) delete form;
        Application().ProcessMessages();
        lookUps_.reset();
        EXPECT_EQ(EndOther(), 0);
        main->CloseCompanyForms();
    }
}

// Fault pinned (by reading): the designer's Cancel puts back the rows it wrote
// while it held the statement; with its right taken away meanwhile in another
// copy, a Cancel whose undo asked that right would be refused and leave the
// statement half made. The undo is the program's own: the rows go back as
// they were, and nothing is said; the same with the right kept.
TEST_F(RightsInOpenWindowsTest, TheDesignersCancelPutsItsRowsBackAfterItsRightIsTakenAway) {
    MakeSecuredCompany("designer");
    Ledger();
    BalanceSheet();
    CloseSession();
    StartOther();
    script_.OnModal(Login("clerk", "pc"));
    OpenAndLogIn();
    const char* const tables[] = {"FStmt.DAT", "FStmtLin.DAT", "FStmtLAc.DAT", "FStmtLTo.DAT"};
    std::map<std::string, std::vector<std::string>> before;
    for (const char* table : tables) before[table] = RowsOf(table);
    for (const bool takenAway : {true, false}) {
        SCOPED_TRACE(takenAway ? "right taken away" : "right kept");
        QPointer<TForm> window = Designer()();
        auto& designer = static_cast<TfrmFinancialStmt&>(*window);
        // Rows written as they are left: a line's heading, a range's end.
        designer.tblFStmtLin->Edit();
        designer.tblFStmtLin->FieldByName("LineHeading")->SetAsString("Cash at bank");
        designer.tblFStmtLin->Post();
        designer.tblFStmtLAc->Edit();
        designer.tblFStmtLAc->FieldByName("AccountTo")->SetAsString("1110");
        designer.tblFStmtLAc->Post();
        ASSERT_NE(RowsOf("FStmtLin.DAT"), before["FStmtLin.DAT"]);
        if (takenAway) InOther(static_cast<int>(std::find(kRights.begin(), kRights.end(), "GLReports") - kRights.begin()) + 1);
        const std::size_t shown = script_.Texts().size();
        RunGuarded([&] { designer.btnCancelClick(); });
        Application().ProcessMessages();
        EXPECT_EQ(script_.Texts().size(), shown) << script_.Texts().back().toStdString();
        for (const char* table : tables) EXPECT_EQ(RowsOf(table), before[table]) << table;
        EXPECT_TRUE(!window || !window->isVisible());
        delete window;
        if (takenAway) InOther(kRestore);
    }
    EXPECT_EQ(EndOther(), 0);
}

// Fault pinned: a copy opened while the company had no users, asked to log in
// once another copy added one, and cancelling that login, disabled every
// company command but left its windows open, where the next command said
// " is not allowed access to JVs." (no name), and no login was offered again.
// A login cancelled leaves the copy as a login cancelled at the company's open
// does: the company's windows closed and its commands disabled, until the
// company is opened again with its login. A window that keeps its unsaved
// changes stays, and its save offers the login again. No refusal names an
// empty user.
TEST_F(RightsInOpenWindowsTest, TheLoginOfferedToACopyOpenedWithoutUsersFollowsTheAnswer) {
    enum class TAnswer { No, LogIn, Cancel, CancelKeepingChanges };
    struct TCase {
        const char* What;
        TAnswer Answer;
    };
    const TCase cases[] = {{"No", TAnswer::No},
                           {"Yes, and boss logs in", TAnswer::LogIn},
                           {"Yes, then Cancel", TAnswer::Cancel},
                           {"Yes, then Cancel, a window keeping its changes", TAnswer::CancelKeepingChanges}};
    const QString asked = QStringLiteral("No one is logged in to this company, which has users now: JVs is available "
                                         "once a user has logged in.\n\nLog in now?");
    int made = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        folder_ = MakeCompany("login" + std::to_string(made++));
        main->VOVIDADatabase1->SetDirectory(folder_.toStdString());
        Ledger();
        CloseSession();
        StartOther();
        OpenAndLogIn();  // no users: no login
        QPointer<TfrmJVs> list = new TfrmJVs();
        list->Show();
        QPointer<TfrmCompany> company;
        if (c.Answer == TAnswer::CancelKeepingChanges) {
            company = new TfrmCompany();
            company->Show();
            company->tblCompany->Edit();
            company->tblCompany->FieldByName("CompanyName")->SetAsString("Acme Ltd, changed");
        }
        InOther(kAddBoss);
        const auto before = Files();
        const std::size_t shown = script_.Texts().size();
        script_.Answer(c.Answer == TAnswer::No ? mrNo : mrYes);
        if (c.Answer == TAnswer::LogIn) {
            script_.OnModal(Login("boss", "pb"));
        } else if (c.Answer != TAnswer::No) {
            script_.OnModal(Login("", "", false));
        }
        // "Do you want to save changes?": Cancel keeps the window.
        if (c.Answer == TAnswer::CancelKeepingChanges) script_.Answer(mrCancel);
        RunGuarded([&] { list->mnuNewClick(); });
        Application().ProcessMessages();
        const std::vector<QString> all = script_.Texts();
        const std::vector<QString> texts(all.begin() + static_cast<std::ptrdiff_t>(shown), all.end());
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), asked);
        EXPECT_EQ(Application().FindForm("frmJV"), nullptr);  // New wrote nothing and opened nothing
        EXPECT_EQ(testsupport::FilesDifference(Files(), before), "") << "the company's files were written";
        switch (c.Answer) {
            case TAnswer::No:
                // Nothing changes: the list stays, and its New asks again.
                EXPECT_EQ(texts.size(), 1u);
                EXPECT_TRUE(list && list->isVisible());
                EXPECT_TRUE(CommandsEnabled());
                script_.Answer(mrNo);
                RunGuarded([&] { list->mnuNewClick(); });
                EXPECT_EQ(script_.Texts().back(), asked);
                break;
            case TAnswer::LogIn:
                // Logged in, the command may be tried again.
                EXPECT_EQ(texts.size(), 1u);
                EXPECT_EQ(main->CurrentUserName, QStringLiteral("boss"));
                EXPECT_TRUE(list && list->isVisible());
                EXPECT_TRUE(CommandsEnabled());
                RunGuarded([&] { list->mnuNewClick(); });
                EXPECT_NE(Application().FindForm("frmJV"), nullptr);
                break;
            case TAnswer::Cancel:
            case TAnswer::CancelKeepingChanges:
                // Nobody is logged in: nothing of the company stays open, and
                // its commands are disabled.
                EXPECT_TRUE(main->CurrentUserName.isEmpty());
                EXPECT_TRUE(!list || !list->isVisible());
                EXPECT_FALSE(CommandsEnabled());
                if (c.Answer == TAnswer::Cancel) {
                    EXPECT_EQ(texts.size(), 1u);
                    break;
                }
                EXPECT_EQ(texts, (std::vector<QString>{asked, QStringLiteral("Do you want to save changes?")}));
                ASSERT_TRUE(company && company->isVisible());
                // Its save offers the login again.
                script_.Answer(mrNo);
                RunGuarded([&] { company->btnOKClick(); });
                EXPECT_EQ(script_.Texts().back(),
                          QStringLiteral("No one is logged in to this company: Your Company is available once a "
                                         "user has logged in.\n\nLog in now?"));
                EXPECT_EQ(testsupport::FilesDifference(Files(), before), "") << "the company's files were written";
                company->tblCompany->Cancel();
                break;
        }
        for (const QString& text : script_.Texts()) EXPECT_FALSE(text.startsWith(QLatin1Char(' '))) << text.toStdString();
        if (c.Answer == TAnswer::Cancel) {
            // The company opened again asks the login, and boss gets its commands.
            script_.OnModal(Login("boss", "pb"));
            ASSERT_TRUE(main->OpenCompany(QString(), folder_));
            EXPECT_TRUE(main->LoginUser());
            main->EnableCompanyCommands(true);
            EXPECT_TRUE(CommandsEnabled());
        }
        for (TForm* form : std::vector<TForm*>(Application().Forms()))
            if (form != main) {
                if (auto* record = qobject_cast<TfrmJV*>(form)) CancelEdits(*record);
                delete form;
            }
        Application().ProcessMessages();
        lookUps_.reset();
        EXPECT_EQ(EndOther(), 0);
        main->CloseCompanyForms();
    }
}

// The other copy for the tests above: each step it is sent changes the
// users as stored, and it answers with the step.
TEST_F(RightsInOpenWindowsTest, DISABLED_RightsChangingCopy) {
    std::string folder;
    int fds[4];
    ASSERT_TRUE(testsupport::HandedOtherCopy(folder, fds));
    testsupport::Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    main->VOVIDADatabase1->SetDirectory(folder);
    for (int step = toOther.Wait(); step >= 0 && step < kEnd; step = toOther.Wait()) {
        std::unique_ptr<TVOVIDATable> users(NewCompanyTable(nullptr, "tblClerk", "Users.DAT"));
        users->Open();
        auto user = [&](const char* name, const char* password) {
            if (users->Locate("UserName", Variant(name), {})) {
                users->Edit();
            } else {
                users->Append();
                users->FieldByName("UserName")->SetAsString(name);
            }
            users->FieldByName("Password")->SetAsString(password);
            GiveEveryRight(*users);
            users->Post();
        };
        const bool found = users->Locate("UserName", Variant("clerk"), {});
        if (step == kDelete) {
            if (found) users->Delete();
        } else if (step == kRestore) {
            user("admin", "pa");
            user("clerk", "pc");
        } else if (step == kNoUsers) {
            users->First();
            while (!users->IsEmpty()) users->Delete();
        } else if (step == kAddBoss) {
            user("boss", "pb");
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
