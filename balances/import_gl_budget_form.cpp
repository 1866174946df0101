#include "balances/import_gl_budget_form.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/message_service.h"
#include "platform/string_list.h"
#include "platform/variant.h"
#include "shell/command_rights.h"
#include "shell/lock_conflicts.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/number_text.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

namespace {

const char* const kMemoryTable = "\"\\Memory\\GLBudgetImport\"";
const char* const kColumns[24] = {"GLAccount",  "Sub1",     "Sub2",     "Sub3",    "AccountName", "Sub1Name",
                                  "Sub2Name",   "Sub3Name", "AccountType", "GLYear", "OpeningBal",  "Period1",
                                  "Period2",    "Period3",  "Period4",  "Period5",  "Period6",     "Period7",
                                  "Period8",    "Period9",  "Period10", "Period11", "Period12",    "Total Change"};
// The first of the columns a budget row carries: the year, then its figures.
constexpr std::ptrdiff_t kYearColumn = 9;

void DropMemoryTable() {
    try {
        ExecCompanySQL(std::string("DROP TABLE IF EXISTS ") + kMemoryTable);
    } catch (const vovida::EVOVIDAEngineError& error) {
        if (error.ErrorCode != vovida::VOVIDA_OSEACCES) throw;
        throw vovida::EDatabaseError("Import Budget is already running.\nMultiple instances are not allowed");
    }
}

bool Continue(const std::string& problem) {
    return MessageDlg(ScreenText(problem) + QStringLiteral("\n\nContinue importing budget?"),
                      TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TfrmImportGLBudget::TfrmImportGLBudget()
    : TImportFileDialog(QStringLiteral("frmImportGLBudget"), QStringLiteral("Import Budget")),
      data_(std::make_unique<TComponent>(nullptr)) {
    tblGLBudget = NewCompanyTable(data_.get(), "tblGLBudget", "GLBudget.DAT");
    tblGLBudgetImport = new TVOVIDATable(data_.get());
    tblGLBudgetImport->SetName("tblGLBudgetImport");
    tblGLBudgetImport->SetSessionName("mySession");
    tblGLBudgetImport->SetDatabaseName("memory");
    tblGLBudgetImport->SetTableName("GLBudgetImport");
    tblGLBudgetImport->SetExclusive(true);
    tblGLBudgetImport->OnImportProgress = [this](TObject*, std::uint16_t percent) { ProgressBar1->setValue(percent); };
}

TfrmImportGLBudget::~TfrmImportGLBudget() { data_.reset(); }

void TfrmImportGLBudget::btnOKClick() {
    RequireAccess(kImportRight);
    RequireAccess(kGLBudgetRight);
    RequireWritableCompany();
    const QString file = CheckFileAndStart();
    THourGlass wait;
    // Whatever happens from here, the dialog closes with OK, so that the
    // budget list reads the budgets again (a failure has written nothing).
    struct TFinish {
        TfrmImportGLBudget& dialog;
        ~TFinish() {
            try {
                if (dialog.tblGLBudget->Active()) dialog.tblGLBudget->FlushBuffers();
            } catch (const std::exception&) {
            }
            dialog.SetModalResult(mrOk);
        }
    } finish{*this};

    DropMemoryTable();
    // Text columns wider than the fields, so that a value too long for its
    // field is refused with its line instead of cut into another value.
    std::string create = std::string("CREATE TABLE ") + kMemoryTable + " (";
    const std::string width = " CHAR(" + std::to_string(kImportTextWidth) + ")";
    for (const char* column : kColumns) {
        create += (column == kColumns[0] ? "" : ", ") + std::string(column[0] == 'T' ? "[Total Change]" : column) + width;
    }
    ExecCompanySQL(create + ")");
    ImportTextFile(*tblGLBudgetImport, file,
                   {"GLAccount", "Sub1", "Sub2", "Sub3", "AccountName", "Sub1Name", "Sub2Name", "Sub3Name",
                    "AccountType", "GLYear", "OpeningBal", "Period1", "Period2", "Period3", "Period4", "Period5",
                    "Period6", "Period7", "Period8", "Period9", "Period10", "Period11", "Period12", "Total Change"});
    StatusPanel2->setText(QStringLiteral("Importing to database"));
    ProgressBar1->setValue(0);
    repaint();
    ImportRows(file);
    tblGLBudgetImport->Close();
    DropMemoryTable();
}

namespace {

// A row of the file that passed every check: its key and its amounts.
struct TBudgetRow {
    std::int32_t line = 0;
    std::string account;  // the account with its sub-account codes, as typed
    Variant key[4];
    std::string numbers[4];  // the account and sub-account numbers the key was found by
    std::int32_t year = 0;
    std::array<std::optional<Currency>, 13> amounts;
};

// Budget amounts keep four decimals, as the budget export writes them, and
// as many digits as a money field holds.
constexpr int kAmountDecimals = 4;
constexpr int kAmountDigits = 19;

// A budget's key (the identifiers, 0 for no sub-account, and the year).
std::array<std::int32_t, 5> KeyOf(const TBudgetRow& row) {
    std::array<std::int32_t, 5> key{};
    for (int i = 0; i < 4; ++i) key[static_cast<std::size_t>(i)] = row.key[i].IsNull() ? 0 : row.key[i].AsInteger();
    key[4] = row.year;
    return key;
}

}  // namespace

void TfrmImportGLBudget::ImportRows(const QString& file) {
    tblGLBudgetImport->Open();
    tblGLBudgetImport->First();
    tblGLBudget->Open();
    const int rows = tblGLBudgetImport->RecordCount();
    const std::vector<std::int32_t> lines = ImportRowLines(file, rows);
    ProgressBar1->setRange(0, std::max(1, 2 * rows));
    std::unique_ptr<TVOVIDAQuery> qryGLAccnt(
        NewCompanyQuery(nullptr, "qryGLAccnt", {"SELECT GLAccountID FROM GLAccnt", "WHERE GLAccount = :GLAccount"}));
    std::unique_ptr<TVOVIDAQuery> qrySub[3];
    for (int level = 1; level <= 3; ++level) {
        qrySub[level - 1].reset(NewCompanyQuery(nullptr, "qryGLAccntSub" + std::to_string(level),
                                                {"SELECT SubAccountID FROM GLAcSub" + std::to_string(level),
                                                 "WHERE SubAccount = :SubAccount"}));
    }
    // The first column of a lookup for a text, or Null when nothing matches.
    auto lookup = [](TVOVIDAQuery& query, const char* param, const std::string& text) {
        query.Close();
        query.ParamByName(param)->SetAsString(text);
        query.Open();
        return query.IsEmpty() ? Variant::Null() : query.Fields()[0]->AsVariant();
    };
    // Every row is checked before any is written: a No leaves the budget as
    // it was.
    std::vector<TBudgetRow> taken;
    std::map<std::array<std::int32_t, 5>, std::int32_t> firstLines;  // each key taken, and its line
    for (int row = 0; !tblGLBudgetImport->Eof(); tblGLBudgetImport->Next(), ++row) {
        auto text = [&](const std::string& name) { return tblGLBudgetImport->FieldByName(name)->AsString(); };
        TBudgetRow item;
        item.line = lines.empty() ? 0 : lines[static_cast<std::size_t>(row)];
        std::string account = text("GLAccount");
        ProgressBar1->setValue(ProgressBar1->value() + 1);
        if (account == "GLAccount") continue;  // the export's header line
        const std::string at = ImportLinePrefix(item.line);
        // The question about a row; false when the user stops.
        auto ask = [&](const std::string& problem) { return Continue(at + problem); };
        if (account.empty()) {
            if (!ask("Account no. missing. Not imported.")) return;
            continue;
        }
        // A row with neither a year nor a figure carries no budget: the
        // budget's own export writes one for each account without a budget.
        if (std::all_of(kColumns + kYearColumn, std::end(kColumns),
                        [&](const char* column) { return text(column).empty(); })) {
            continue;
        }
        if (!FitImportText(account, 10)) {
            if (!ask(TooLongText("Account no.", account, 10) + " Not imported.")) return;
            continue;
        }
        const std::string about = "Account no. " + Quoted(account);
        item.key[0] = lookup(*qryGLAccnt, "GLAccount", account);
        item.numbers[0] = account;
        if (item.key[0].IsNull()) {
            if (!ask(about + " not found. Not imported.")) return;
            continue;
        }
        // A sub-account code that names nothing is asked about like an
        // account: taking the row without that level would overwrite the
        // account's own budget.
        std::string problem;
        std::array<std::optional<std::string>, 3> codes;
        for (int level = 1; level <= 3 && problem.empty(); ++level) {
            std::string code = text("Sub" + std::to_string(level));
            if (!FitImportText(code, 5)) {
                problem = about + " subaccount " + std::to_string(level) + " " + Quoted(code) +
                          " is longer than 5 characters. Not imported.";
                break;
            }
            if (code.empty()) continue;
            codes[static_cast<std::size_t>(level - 1)] = code;
            item.numbers[level] = code;
            item.key[level] = lookup(*qrySub[level - 1], "SubAccount", code);
            if (item.key[level].IsNull()) {
                problem = about + " subaccount " + std::to_string(level) + " " + Quoted(code) +
                          " not found. Not imported.";
            }
        }
        const std::string yearText = text("GLYear");
        if (problem.empty() && yearText.empty()) problem = about + " budget year missing. Not imported.";
        // Years are whole four-digit years: "25" is not taken as the year 25.
        if (problem.empty() && (!vovida::TryStrToInt(yearText, item.year) || item.year < 1900 || item.year > 9999)) {
            problem = about + " budget year " + Quoted(yearText) + " invalid. Not imported.";
        }
        for (int i = 0; i < 13 && problem.empty(); ++i) {
            const std::string name = i == 0 ? std::string("OpeningBal") : "Period" + std::to_string(i);
            const std::string amount = text(name);
            if (amount.empty()) continue;
            Currency value;
            if (!ImportAmount(amount, kAmountDecimals, kAmountDigits, value)) {
                problem = about + " " + name + " amount " + Quoted(amount) + " invalid. Not imported.";
            } else {
                item.amounts[static_cast<std::size_t>(i)] = value;
            }
        }
        item.account = GLAccountwSubs(account, codes);
        // A key the file gave already: the first row stands.
        const auto first = problem.empty() ? firstLines.find(KeyOf(item)) : firstLines.end();
        if (first != firstLines.end()) {
            problem = "Account no. " + Quoted(item.account) + " budget year " + Quoted(yearText) + " is " +
                      (first->second > 0 ? "on line " + std::to_string(first->second) + " already"
                                         : "in the file twice") +
                      ". Not imported.";
        }
        if (!problem.empty()) {
            if (!ask(problem)) return;
            continue;
        }
        firstLines.emplace(KeyOf(item), item.line);
        taken.push_back(std::move(item));
    }
    if (taken.empty()) return;
    // The budgets are written under both rights, asked again now.
    TWritesUnder writes{kImportRight, kGLBudgetRight};
    writes.Ask();
    // All the rows go in one transaction: a failure leaves none of them.
    const TBudgetRow* current = nullptr;
    try {
        // The accounts were found before the transaction (the questions come
        // first); each is read again inside it, which holds the chart's
        // tables, so that no row goes onto an account another copy deleted
        // or gave the same identifier to meanwhile.
        InCompanyTransaction(WithChartTables({"GLBudget"}), [&] {
            vovida::TScopeCleanup cancel([&] {
                if (tblGLBudget->State() != dsBrowse) tblGLBudget->Cancel();
            });
            for (const TBudgetRow& item : taken) {
                current = &item;
                for (int level = 0; level < 4; ++level) {
                    if (item.key[level].IsClear()) continue;
                    const std::string gone = ChosenAccountGone(level, item.key[level].AsInteger(), item.numbers[level]);
                    if (!gone.empty()) throw vovida::EDatabaseError(gone + ".");
                }
                if (LocateGLActual(*tblGLBudget, item.key, item.year)) {
                    tblGLBudget->Edit();
                } else {
                    tblGLBudget->Append();
                    tblGLBudget->FieldByName("GLAccountID")->SetAsVariant(item.key[0]);
                    for (int level = 1; level <= 3; ++level) {
                        tblGLBudget->FieldByName("SubAccount" + std::to_string(level) + "ID")
                            ->SetAsVariant(item.key[level]);
                    }
                    tblGLBudget->FieldByName("GLYear")->SetAsInteger(item.year);
                    tblGLBudget->FieldByName("ActualBudget")->SetAsString("B");
                }
                for (int i = 0; i < 13; ++i) {
                    TField* field =
                        tblGLBudget->FieldByName(i == 0 ? std::string("OpeningBal") : "Amount" + std::to_string(i));
                    if (item.amounts[static_cast<std::size_t>(i)]) field->SetAsCurrency(*item.amounts[static_cast<std::size_t>(i)]);
                    else field->Clear();
                }
                tblGLBudget->Post();
                ProgressBar1->setValue(ProgressBar1->value() + 1);
            }
            current = nullptr;  // a failing commit is no row's
        });
    } catch (const std::exception& error) {
        if (current == nullptr) throw;
        throw vovida::EDatabaseError(ImportLinePrefix(current->line) + "Account no. " + Quoted(current->account) +
                                     " budget year " + Quoted(std::to_string(current->year)) +
                                     " was not imported.\n" + PlainErrorMessage(error) + "\n\nNothing was imported.");
    }
}

}  // namespace ostrel
