#include "balances/import_gl_budget_form.h"

#include <QLabel>
#include <QProgressBar>

#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/message_service.h"
#include "platform/string_list.h"
#include "platform/variant.h"
#include "shell/ostrel_form.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/number_text.h"

namespace ostrel {

namespace {

const char* const kMemoryTable = "\"\\Memory\\GLBudgetImport\"";
const char* const kColumns[24] = {"GLAccount",  "Sub1",     "Sub2",     "Sub3",    "AccountName", "Sub1Name",
                                  "Sub2Name",   "Sub3Name", "AccountType", "GLYear", "OpeningBal",  "Period1",
                                  "Period2",    "Period3",  "Period4",  "Period5",  "Period6",     "Period7",
                                  "Period8",    "Period9",  "Period10", "Period11", "Period12",    "Total Change"};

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
    const QString file = CheckFileAndStart();
    THourGlass wait;
    // Whatever happens from here, the rows written stay and the dialog closes
    // with OK, so that the budget list re-reads them.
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
    std::string create = std::string("CREATE TABLE ") + kMemoryTable +
                         " (GLAccount CHAR(10), Sub1 CHAR(5), Sub2 CHAR(5), Sub3 CHAR(5), AccountName CHAR(50), "
                         "Sub1Name CHAR(12), Sub2Name CHAR(12), Sub3Name CHAR(12), AccountType CHAR(9), GLYear CHAR(4), "
                         "OpeningBal CHAR(30)";
    for (int n = 1; n <= 12; ++n) create += ", Period" + std::to_string(n) + " CHAR(30)";
    ExecCompanySQL(create + ", [Total Change] CHAR(30))");
    TStringList fields;
    for (const char* f : kColumns) fields.Add(f);
    tblGLBudgetImport->ImportTable(vovida::Utf8ToAnsi(file.toStdString()), ',', false, &fields, "yyyy-mm-dd",
                                   "hh:mm:ss.zzz ampm", '.');
    StatusPanel2->setText(QStringLiteral("Importing to database"));
    ProgressBar1->setValue(0);
    repaint();
    ImportRows();
    tblGLBudgetImport->Close();
    DropMemoryTable();
}

void TfrmImportGLBudget::ImportRows() {
    tblGLBudgetImport->Open();
    tblGLBudgetImport->First();
    tblGLBudget->Open();
    ProgressBar1->setRange(0, std::max(1, tblGLBudgetImport->RecordCount()));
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
    for (; !tblGLBudgetImport->Eof(); tblGLBudgetImport->Next()) {
        auto text = [&](const char* name) { return tblGLBudgetImport->FieldByName(name)->AsString(); };
        const std::string account = text("GLAccount");
        ProgressBar1->setValue(ProgressBar1->value() + 1);
        if (account.empty() || account == "GLAccount") continue;
        const std::string about = "Account no. " + Quoted(account);
        Variant key[4];
        key[0] = lookup(*qryGLAccnt, "GLAccount", account);
        if (key[0].IsNull()) {
            if (!Continue(about + " not found. Not imported.")) return;
            continue;
        }
        // A sub-account code that names nothing is asked about like an
        // account: taking the row without that level would overwrite the
        // account's own budget.
        bool subFound = true;
        for (int level = 1; level <= 3 && subFound; ++level) {
            const std::string code = text(("Sub" + std::to_string(level)).c_str());
            if (code.empty()) continue;
            key[level] = lookup(*qrySub[level - 1], "SubAccount", code);
            if (key[level].IsNull()) {
                subFound = false;
                if (!Continue(about + " subaccount " + std::to_string(level) + " " + Quoted(code) +
                              " not found. Not imported.")) {
                    return;
                }
            }
        }
        if (!subFound) continue;
        const std::string yearText = text("GLYear");
        if (yearText.empty()) {
            if (!Continue(about + " budget year missing. Not imported.")) return;
            continue;
        }
        // Years are whole four-digit years: "25" is not taken as the year 25.
        std::int32_t year = 0;
        if (!vovida::TryStrToInt(yearText, year) || year < 1900) {
            if (!Continue(about + " budget year " + Quoted(yearText) + " invalid. Not imported.")) return;
            continue;
        }
        std::array<std::optional<Currency>, 13> amounts;
        for (int i = 0; i < 13; ++i) {
            const std::string amount = text(i == 0 ? "OpeningBal" : ("Period" + std::to_string(i)).c_str());
            if (amount.empty()) continue;
            Currency value;
            if (!vovida::TryTextToCurr(amount, value, '.')) {
                vovida::RaiseConversionError("'%s' is not a valid floating point value", amount);
            }
            amounts[i] = value;
        }
        try {
            if (LocateGLActual(*tblGLBudget, key, year)) {
                tblGLBudget->Edit();
            } else {
                tblGLBudget->Append();
                tblGLBudget->FieldByName("GLAccountID")->SetAsVariant(key[0]);
                for (int level = 1; level <= 3; ++level) {
                    tblGLBudget->FieldByName("SubAccount" + std::to_string(level) + "ID")->SetAsVariant(key[level]);
                }
                tblGLBudget->FieldByName("GLYear")->SetAsInteger(year);
                tblGLBudget->FieldByName("ActualBudget")->SetAsString("B");
            }
            for (int i = 0; i < 13; ++i) {
                TField* field = tblGLBudget->FieldByName(i == 0 ? std::string("OpeningBal") : "Amount" + std::to_string(i));
                if (amounts[i]) field->SetAsCurrency(*amounts[i]);
                else field->Clear();
            }
            tblGLBudget->Post();
        } catch (const vovida::EVOVIDAEngineError& error) {
            std::string ids;
            const char* names[4] = {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"};
            for (int i = 0; i < 4; ++i) ids += std::string(i ? " " : "") + names[i] + " " + Quoted(key[i].AsString());
            const bool more = Continue(ids + " GLYear " + Quoted(std::to_string(year)) + " was not imported.\n" +
                                       error.what());
            if (tblGLBudget->State() != dsBrowse) tblGLBudget->Cancel();
            if (!more) return;
        }
    }
}

}  // namespace ostrel
