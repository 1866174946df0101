/*
 * Adds the accounts of a comma-separated file to the GLAccnt table in two phases. btnOKClick
 * checks the rights and the file name, rebuilds a memory table and has ImportTextFile fill it;
 * ImportRows then walks that table, collects the rows that pass in a list and posts the list in
 * one transaction. Both phases move the same progress bar, first by percent and then by row. The
 * memory table has one fixed name and is opened exclusively, so it must be closed before it is
 * dropped.
 */
#include "ledger/import_gl_accounts_form.h"

#include <QLabel>
#include <QProgressBar>

#include <set>

#include "ledger/gl_account_form.h"
#include "ledger/gl_accounts_filter.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/string_list.h"
#include "platform/variant.h"
#include "shell/command_rights.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

namespace {

// Names the same table that tblGLAccountImport opens as GLAccountImport in database "memory"; the
// two must change together.
const char* const kMemoryTable = "\"\\Memory\\GLAccountImport\"";

// Runs before the import as well as after it, since an import that throws skips the closing drop
// and can leave its table behind. An access error is taken to mean that another import still holds
// the table.
void DropMemoryTable() {
    try {
        ExecCompanySQL(std::string("DROP TABLE IF EXISTS ") + kMemoryTable);
    } catch (const vovida::EVOVIDAEngineError& error) {
        if (error.ErrorCode != vovida::VOVIDA_OSEACCES) throw;
        throw vovida::EDatabaseError("Import GL Accounts is already running.\nMultiple instances are not allowed");
    }
}

// Asks whether to go on without a row: the row's line, then its problem.
bool Continue(const std::string& problem) {
    const QString text = ScreenText(problem) + QStringLiteral("\n\nContinue importing GL accounts?");
    return MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
}

std::string AboutAccount(const std::string& account, const std::string& name) {
    return "Account '" + account + ": " + name + "'";
}

// An account of the file that passed every check.
struct TImportedAccount {
    // Stays 0 when the rows could not be matched to file lines; messages then carry no line
    // prefix.
    std::int32_t line = 0;
    std::string account;
    std::string name;
    int type = 0;
};

}  // namespace

// The type is the code's position in kCodes counted from 1, so the order of that list must not
// change. "eq " loses its blank, becomes "EQ", matches at index 4 and gives 5; a blank code
// matches nothing and gives 0.
int ImportAccountType(const std::string& code) {
    std::string upper = code;
    while (!upper.empty() && upper.back() == ' ') upper.pop_back();
    // The cast keeps characters above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kCodes[] = {"A", "L", "R", "E", "EQ"};
    for (int i = 0; i < 5; ++i) {
        if (upper == kCodes[i]) return i + 1;
    }
    return 0;
}

TfrmImportGLAccounts::TfrmImportGLAccounts()
    : TImportFileDialog(QStringLiteral("frmImportGLAccounts"), QStringLiteral("Import GL Accounts")),
      data_(std::make_unique<TComponent>(nullptr)) {
    tblGLAccnt = NewAccountTable(data_.get(), "tblGLAccnt", "GLAccnt", "", false,
                                 {"GLAccountID", "GLAccount", "AccountName", "AccountType", "RetainedEarnings",
                                  "Suspended"});
    tblGLAccnt->SetTableName("GLAccnt");
    tblGLAccountImport = new TVOVIDATable(data_.get());
    tblGLAccountImport->SetName("tblGLAccountImport");
    tblGLAccountImport->SetSessionName("mySession");
    tblGLAccountImport->SetDatabaseName("memory");
    tblGLAccountImport->SetTableName("GLAccountImport");
    tblGLAccountImport->SetExclusive(true);
    tblGLAccountImport->OnImportProgress = [this](TObject*, std::uint16_t percent) {
        ProgressBar1->setValue(percent);
    };

}

// Frees the tables while the base dialog still exists, since the progress handler writes to its
// ProgressBar1.
TfrmImportGLAccounts::~TfrmImportGLAccounts() { data_.reset(); }

void TfrmImportGLAccounts::btnOKClick() {
    // A refusal here or in CheckFileAndStart leaves the dialog open with its buttons enabled,
    // because finish does not exist yet. After that the buttons stay disabled and finish closes
    // the dialog on every way out.
    RequireAccess(kImportRight);
    RequireAccess(kGLAccountsRight);
    RequireWritableCompany();
    const QString file = CheckFileAndStart();
    THourGlass wait;
    // Whatever happens from here, the accounts posted stay and the dialog
    // closes with OK, so that the chart re-reads its list.
    struct TFinish {
        TfrmImportGLAccounts& dialog;
        ~TFinish() {
            // This destructor may run while an import's exception is passing through; a second one
            // escaping would end the program, so a failed flush is dropped.
            try {
                if (dialog.tblGLAccnt->Active()) dialog.tblGLAccnt->FlushBuffers();
            } catch (const std::exception&) {
            }
            dialog.SetModalResult(mrOk);
        }
    } finish{*this};

    DropMemoryTable();
    // Text columns wider than the fields, so that a value too long for its
    // field is refused instead of cut into another value.
    const std::string width = "CHAR(" + std::to_string(kImportTextWidth) + ")";
    ExecCompanySQL(std::string("CREATE TABLE ") + kMemoryTable + " (GLAccount " + width + ", AccountName " + width +
                   ", AccountType " + width + ")");
    ImportTextFile(*tblGLAccountImport, file, {"GLAccount", "AccountName", "AccountType"});
    StatusPanel2->setText(QStringLiteral("Importing to database"));
    ProgressBar1->setValue(0);
    repaint();
    ImportRows(file);
    tblGLAccountImport->Close();
    DropMemoryTable();
}

void TfrmImportGLAccounts::ImportRows(const QString& file) {
    tblGLAccountImport->Open();
    tblGLAccountImport->First();
    tblGLAccnt->Open();
    const int rows = tblGLAccountImport->RecordCount();
    const std::vector<std::int32_t> lines = ImportRowLines(file, rows);
    // One step for each row checked and one for each account posted: 40 rows with 35 taken end at
    // 75 of 80. The minimum of 1 matters for an empty file, as Qt shows a 0 to 0 range as a busy
    // bar.
    ProgressBar1->setRange(0, std::max(1, 2 * rows));
    // Every row is checked before any is written: a No leaves the chart as it
    // was.
    std::vector<TImportedAccount> taken;
    // Both sets hold what was taken from this file so far, which Locate can't find because nothing
    // is posted until all rows are checked.
    std::set<std::string> numbers;
    std::set<std::string> names;  // in capitals: names differ in more than letter case
    for (int row = 0; !tblGLAccountImport->Eof(); tblGLAccountImport->Next(), ++row) {
        const std::int32_t line = lines.empty() ? 0 : lines[static_cast<std::size_t>(row)];
        std::string account = tblGLAccountImport->FieldByName("GLAccount")->AsString();
        std::string name = tblGLAccountImport->FieldByName("AccountName")->AsString();
        ProgressBar1->setValue(ProgressBar1->value() + 1);
        const std::string at = ImportLinePrefix(line);
        std::string problem;
        const int type = ImportAccountType(tblGLAccountImport->FieldByName("AccountType")->AsString());
        // The first failing check names the problem, and later checks use the text as
        // FitImportText left it: "1000-20-01  " is cut to its ten characters and goes on,
        // "1000-20-011" is refused.
        if (account.empty()) {
            problem = "Account no. missing. Not imported.";
        } else if (!FitImportText(account, 10)) {
            problem = TooLongText("Account no.", account, 10) + " Not imported.";
        } else if (name.empty()) {
            problem = "Account no. '" + account + "' account name missing. Not imported.";
        } else if (!FitImportText(name, 50)) {
            problem = TooLongText("Account name", name, 50) + " Not imported.";
        } else if (type == 0) {
            problem = AboutAccount(account, name) +
                      " type invalid. Not imported.\nAccount Type must be A (Asset), L (Liability), R (Revenue), "
                      "E (Expense), or EQ (Equity).";
        } else if (numbers.count(account) || names.count(vovida::AnsiUpperCase(name)) ||
                   tblGLAccnt->Locate("GLAccount", Variant(account), {}) ||
                   tblGLAccnt->Locate("AccountName", Variant(name), {loCaseInsensitive})) {
            problem = AboutAccount(account, name) +
                      " was not imported because account no. and/or name already exists.";
        }
        if (!problem.empty()) {
            if (!Continue(at + problem)) return;
            // A skipped row enters neither set, so a later row with the same number or name can
            // still be taken.
            continue;
        }
        numbers.insert(account);
        names.insert(vovida::AnsiUpperCase(name));
        taken.push_back({line, account, name, type});
    }
    if (taken.empty()) return;
    // The accounts are written under both rights, asked again now.
    TWritesUnder writes{kImportRight, kGLAccountsRight};
    writes.Ask();
    // All the accounts go in one transaction: a failure leaves none of them.
    // The next identifier is read inside it, where no other copy can add an
    // account before these are written.
    const TImportedAccount* current = nullptr;
    try {
        InCompanyTransaction({"GLAccnt"}, [&] {
            // If a step between Append and Post throws, this discards the half-filled record
            // before the exception leaves the transaction's body; after a Post the table is
            // browsing and nothing happens.
            vovida::TScopeCleanup cancel([&] {
                if (tblGLAccnt->State() != dsBrowse) tblGLAccnt->Cancel();
            });
            // Read once and counted up here: if it returns 57, three accounts get 57, 58 and 59 in
            // file order.
            std::int32_t nextId = NewAccountIdentifier(0);
            for (const TImportedAccount& row : taken) {
                // Set before the row is touched, so that a key violation can be reported with this
                // row's line. The pointer stays valid because taken no longer changes.
                current = &row;
                tblGLAccnt->Append();
                tblGLAccnt->FieldByName("GLAccountID")->SetAsInteger(nextId++);
                tblGLAccnt->FieldByName("GLAccount")->SetAsString(row.account);
                tblGLAccnt->FieldByName("AccountName")->SetAsString(row.name);
                tblGLAccnt->FieldByName("AccountType")->SetAsInteger(row.type);
                tblGLAccnt->FieldByName("RetainedEarnings")->SetAsBoolean(false);
                tblGLAccnt->FieldByName("Suspended")->SetAsBoolean(false);
                tblGLAccnt->Post();
                ProgressBar1->setValue(ProgressBar1->value() + 1);
            }
            current = nullptr;  // a failing commit is no row's
        });
    } catch (const vovida::EVOVIDAEngineError& error) {
        // Another user may have added the same number or name meanwhile.
        if (error.ErrorCode != vovida::VOVIDA_KEYVIOL || current == nullptr) throw;
        throw vovida::EDatabaseError(ImportLinePrefix(current->line) + AboutAccount(current->account, current->name) +
                                     " was not imported because account no. and/or name already exists.\n\n"
                                     "Nothing was imported.");
    }
}

}  // namespace ostrel
