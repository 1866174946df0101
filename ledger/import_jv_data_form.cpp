#include "ledger/import_jv_data_form.h"

#include <QPointer>
#include <QLabel>
#include <QProgressBar>

#include "ledger/jv_form.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/string_list.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/number_text.h"
#include "storage/lib/scope_cleanup.h"
#include "platform/variant.h"
#include "platform/work_progress.h"

namespace ostrel {

namespace {

const char* const kMemoryTable = "\"\\Memory\\JVDataImport\"";

}  // namespace

TfrmImportJVData::TfrmImportJVData()
    : TImportFileDialog(QStringLiteral("frmImportJVData"), QStringLiteral("Import JV Data")),
      data_(std::make_unique<TComponent>(nullptr)) {
    tblJVDataImport = new TVOVIDATable(data_.get());
    tblJVDataImport->SetName("tblJVDataImport");
    tblJVDataImport->SetSessionName("mySession");
    tblJVDataImport->SetDatabaseName("memory");
    tblJVDataImport->SetTableName("JVDataImport");
    tblJVDataImport->SetExclusive(true);
    tblJVDataImport->OnImportProgress = [this](TObject*, std::uint16_t percent) { ProgressBar1->setValue(percent); };
}

TfrmImportJVData::~TfrmImportJVData() { data_.reset(); }

void TfrmImportJVData::btnOKClick() {
    const QString file = CheckFileAndStart();
    THourGlass wait;
    // The dialog closes with OK only when the whole file reached the memory
    // table; after a failure it stays, with its buttons back, and nothing of
    // the file goes into the voucher.
    bool imported = false;
    struct TFinish {
        TfrmImportJVData& dialog;
        const bool& imported;
        ~TFinish() {
            try {
                if (dialog.tblJVDataImport->Active()) dialog.tblJVDataImport->Close();
            } catch (const std::exception&) {
            }
            if (imported) {
                dialog.SetModalResult(mrOk);
                return;
            }
            dialog.btnOK->setEnabled(true);
            dialog.btnCancel->setEnabled(true);
            dialog.StatusPanel2->clear();
            dialog.ProgressBar1->setValue(0);
        }
    } finish{*this, imported};
    try {
        ExecCompanySQL(std::string("DROP TABLE IF EXISTS ") + kMemoryTable);
    } catch (const vovida::EVOVIDAEngineError& error) {
        if (error.ErrorCode != vovida::VOVIDA_OSEACCES) throw;
        throw vovida::EDatabaseError("Import JV Data is already running.\nMultiple instances are not allowed");
    }
    // Text columns wider than the fields, the amount too: each value is
    // checked on its row, which a bad value names by its line.
    std::string create = std::string("CREATE TABLE ") + kMemoryTable + " (";
    const std::string width = " CHAR(" + std::to_string(kImportTextWidth) + ")";
    for (const char* f : {"Account", "SubAccount1", "SubAccount2", "SubAccount3", "Amount"}) create += f + width + ", ";
    ExecCompanySQL(create + "LineDescription" + width + ")");
    ImportTextFile(*tblJVDataImport, file,
                   {"Account", "SubAccount1", "SubAccount2", "SubAccount3", "Amount", "LineDescription"});
    if (ImportedFile) *ImportedFile = file;
    imported = true;
}

void ImportJVLines(TfrmJV& window) {
    QString file;
    QPointer<TfrmImportJVData> dialog;
    {
        THourGlass wait;
        dialog = new TfrmImportJVData();
        dialog->ImportedFile = &file;
    }
    if (dialog->ShowModal() != mrOk) return;
    AppendImportedLines(window, file);
}

namespace {

// A row of the file that passed every check, as the line it becomes.
struct TImportedLine {
    std::int32_t line = 0;
    std::int32_t accountID = 0;
    std::int32_t subIDs[3] = {0, 0, 0};
    Currency amount;
    std::string description;
};

// A line's amount: at most two decimals and ten digits in all.
constexpr int kAmountDecimals = 2;
constexpr int kAmountDigits = 10;

// A message of the voucher's line checks without its last line when that
// tells the user to press Esc: after an import's refusal nothing is left to
// undo.
std::string WithoutUndoHint(std::string text) {
    const std::size_t last = text.find_last_of("\n\r");
    if (last != std::string::npos && text.find("press Esc to undo", last) != std::string::npos) {
        text.erase(last);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    }
    return text;
}

}  // namespace

void AppendImportedLines(TfrmJV& window, const QString& file) {
    THourGlass wait;
    // The rows are read in the memory table's own order, which is the
    // file's, so that each can be named by its line; the numbers are looked
    // up row by row. The memory table goes however the import ends (after
    // rows, which is closed first).
    vovida::TScopeCleanup drop([] {
        try {
            ExecCompanySQL(std::string("DROP TABLE IF EXISTS ") + kMemoryTable);
        } catch (const std::exception&) {
        }
    });
    TVOVIDATable rows(nullptr);
    rows.SetSessionName("MySession");
    rows.SetDatabaseName("memory");
    rows.SetTableName("JVDataImport");
    std::unique_ptr<TVOVIDAQuery> qryAccount(NewCompanyQuery(
        nullptr, "qryGLAccnt", {"SELECT GLAccountID, Suspended FROM GLAccnt", "WHERE GLAccount = :Number"}));
    std::unique_ptr<TVOVIDAQuery> qrySub[3];
    for (int level = 1; level <= 3; ++level) {
        qrySub[level - 1].reset(NewCompanyQuery(nullptr, "qryGLAcSub" + std::to_string(level),
                                                {"SELECT SubAccountID, Suspended FROM GLAcSub" + std::to_string(level),
                                                 "WHERE SubAccount = :Number"}));
    }
    // The identifier of a number, or 0 when it names nothing; suspended
    // tells whether its record is suspended (no new line may use it).
    bool suspended = false;
    auto lookup = [&suspended](TVOVIDAQuery& query, const std::string& number) {
        query.Close();
        query.ParamByName("Number")->SetAsString(number);
        query.Open();
        const std::int32_t id = query.IsEmpty() ? 0 : query.Fields()[0]->AsInteger();
        suspended = !query.IsEmpty() && !query.Fields()[1]->IsNull() && query.Fields()[1]->AsBoolean();
        query.Close();
        return id;
    };
    TDataSet& lines = *window.DBGrid1->DataSource()->DataSet();
    lines.DisableControls();
    struct TThaw {
        TDataSet& lines;
        ~TThaw() { lines.EnableControls(); }
    } thaw{lines};
    rows.Open();
    rows.First();
    const std::vector<std::int32_t> fileLines = ImportRowLines(file, rows.RecordCount());
    // A large file takes a while: its progress shows, over the voucher, and
    // Cancel leaves the voucher as it was.
    TfrmWorkProgress progress(QStringLiteral("Import JV Data"), QStringLiteral("Checking the lines..."),
                              TWorkProgress::Cancellable);
    TWorkProgress& work = progress.Work();
    work.SetRange(rows.RecordCount());
    // Every row is checked before a line is added: a No leaves the voucher
    // as it was.
    std::vector<TImportedLine> taken;
    int row = 0;
    for (; !rows.Eof(); rows.Next(), ++row, work.Step()) {
        TImportedLine item;
        item.line = fileLines.empty() ? 0 : fileLines[static_cast<std::size_t>(row)];
        const std::string at = ImportLinePrefix(item.line);
        std::string account = rows.FieldByName("Account")->AsString();
        bool go = true;
        auto ask = [&](const std::string& text) {
            lines.EnableControls();
            go = MessageBox(ScreenText(at + text + "\n\nDo you want to continue?"), Application().Title(),
                            mbYes | mbNo, TMsgIcon::Exclamation, mrNo) == mrYes;
            lines.DisableControls();
        };
        if (!FitImportText(account, 10)) {
            ask(TooLongText("Account", account, 10) + "\nThis line cannot be imported.");
        } else if ((item.accountID = lookup(*qryAccount, account)) == 0) {
            ask("Account '" + account + "' does not exist.\nData for this account cannot be imported.");
        } else if (suspended) {
            ask("Account '" + account + "' has been suspended.\nData for this account cannot be imported.");
        } else {
            bool bad = false;
            for (int k = 1; k <= 3 && !bad; ++k) {
                const std::string level = "SubAccount" + std::to_string(k);
                std::string number = rows.FieldByName(level)->AsString();
                if (!FitImportText(number, 5)) {
                    ask(TooLongText(level, number, 5) + "\nThis line cannot be imported.");
                    bad = true;
                } else if (!number.empty() && (item.subIDs[k - 1] = lookup(*qrySub[k - 1], number)) == 0) {
                    ask(level + " '" + number + "' does not exist.\nData for this " + level + " cannot be imported.");
                    bad = true;
                } else if (!number.empty() && suspended) {
                    ask(level + " '" + number + "' has been suspended.\nData for this " + level +
                        " cannot be imported.");
                    bad = true;
                }
            }
            if (!bad) {
                const std::string amount = rows.FieldByName("Amount")->AsString();
                item.description = rows.FieldByName("LineDescription")->AsString();
                if (amount.empty()) {
                    ask("Amount missing.\nThis line cannot be imported.");
                } else if (!ImportAmount(amount, kAmountDecimals, kAmountDigits, item.amount)) {
                    ask("Amount '" + amount + "' is not a valid amount.\nThis line cannot be imported.");
                } else if (!FitImportText(item.description, 30)) {
                    ask(TooLongText("Description", item.description, 30) + "\nThis line cannot be imported.");
                } else {
                    taken.push_back(item);
                    continue;
                }
            }
        }
        if (!go) return;
    }
    rows.Close();
    progress.SetText(QStringLiteral("Adding the lines..."));
    work.SetRange(static_cast<int>(taken.size()));
    // The lines go in together: when the voucher's line checks refuse one,
    // or Cancel stops the import, the lines added before it are taken out
    // again.
    std::vector<std::int32_t> added;
    const TImportedLine* current = nullptr;
    try {
        for (const TImportedLine& item : taken) {
            current = &item;
            window.AppendLine(item.accountID, item.subIDs, item.amount, item.description);
            added.push_back(lines.FieldByName("Seq")->AsInteger());
            work.Step();
        }
    } catch (const std::exception& error) {
        try {
            if (lines.State() != dsBrowse) lines.Cancel();
            for (std::int32_t seq : added) {
                if (lines.Locate("Seq", Variant(seq), {})) lines.Delete();
            }
            lines.First();
        } catch (const std::exception&) {
        }
        if (dynamic_cast<const vovida::EAbort*>(&error)) throw;
        throw vovida::EDatabaseError(ImportLinePrefix(current ? current->line : 0) + WithoutUndoHint(error.what()) +
                                     "\n\nNo lines were imported.");
    }
    window.DBGrid1->SetSelectedIndex(0);
    lines.First();
}

}  // namespace ostrel
