#include "ledger/import_gl_accounts_form.h"

#include <QLabel>
#include <QProgressBar>

#include "ledger/gl_accounts_filter.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/string_list.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

const char* const kMemoryTable = "\"\\Memory\\GLAccountImport\"";

void DropMemoryTable() {
    try {
        ExecCompanySQL(std::string("DROP TABLE IF EXISTS ") + kMemoryTable);
    } catch (const vovida::EVOVIDAEngineError& error) {
        if (error.ErrorCode != vovida::VOVIDA_OSEACCES) throw;
        throw vovida::EDatabaseError("Import GL Accounts is already running.\nMultiple instances are not allowed");
    }
}

bool Continue(const std::string& account, const std::string& name, const QString& problem) {
    const QString text = QStringLiteral("Account '%1: %2'").arg(ScreenText(account), ScreenText(name)) + problem +
                         QStringLiteral("\n\nContinue importing GL accounts?");
    return MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
}

}  // namespace

int ImportAccountType(const std::string& code) {
    std::string upper = code;
    while (!upper.empty() && upper.back() == ' ') upper.pop_back();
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
    qryLastID = NewCompanyQuery(data_.get(), "qryLastID", {"SELECT max(GLAccountID) FROM GLAccnt"});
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

TfrmImportGLAccounts::~TfrmImportGLAccounts() { data_.reset(); }

void TfrmImportGLAccounts::btnOKClick() {
    const QString file = CheckFileAndStart();
    THourGlass wait;
    // Whatever happens from here, the accounts posted stay and the dialog
    // closes with OK, so that the chart re-reads its list.
    struct TFinish {
        TfrmImportGLAccounts& dialog;
        ~TFinish() {
            try {
                if (dialog.tblGLAccnt->Active()) dialog.tblGLAccnt->FlushBuffers();
            } catch (const std::exception&) {
            }
            dialog.SetModalResult(mrOk);
        }
    } finish{*this};

    DropMemoryTable();
    ExecCompanySQL(std::string("CREATE TABLE ") + kMemoryTable +
                   " (GLAccount CHAR(10), AccountName CHAR(50), AccountType CHAR(2))");
    TStringList fields;
    for (const char* f : {"GLAccount", "AccountName", "AccountType"}) fields.Add(f);
    tblGLAccountImport->ImportTable(vovida::Utf8ToAnsi(file.toStdString()), ',', false, &fields, "yyyy-mm-dd",
                                    "hh:mm:ss.zzz ampm", '.');
    StatusPanel2->setText(QStringLiteral("Importing to database"));
    ProgressBar1->setValue(0);
    repaint();
    ImportRows();
    tblGLAccountImport->Close();
    DropMemoryTable();
}

void TfrmImportGLAccounts::ImportRows() {
    tblGLAccountImport->Open();
    tblGLAccountImport->First();
    tblGLAccnt->Open();
    ProgressBar1->setRange(0, std::max(1, tblGLAccountImport->RecordCount()));
    std::int32_t nextId = 0;  // not yet known
    for (; !tblGLAccountImport->Eof(); tblGLAccountImport->Next()) {
        const std::string account = tblGLAccountImport->FieldByName("GLAccount")->AsString();
        const std::string name = tblGLAccountImport->FieldByName("AccountName")->AsString();
        ProgressBar1->setValue(ProgressBar1->value() + 1);
        if (account.empty() || name.empty()) continue;
        const int type = ImportAccountType(tblGLAccountImport->FieldByName("AccountType")->AsString());
        if (type == 0) {
            if (!Continue(account, name,
                          QStringLiteral(" type invalid. Not imported.\nAccount Type must be A (Asset), L (Liability), "
                                         "R (Revenue), E (Expense), or EQ (Equity)."))) {
                return;
            }
            continue;
        }
        if (nextId == 0) {
            qryLastID->Close();
            qryLastID->Open();
            TField* highest = qryLastID->Fields()[0];
            nextId = highest->IsNull() ? 1 : highest->AsInteger() + 1;
            qryLastID->Close();
        } else {
            ++nextId;
        }
        tblGLAccnt->Append();
        tblGLAccnt->FieldByName("GLAccountID")->SetAsInteger(nextId);
        tblGLAccnt->FieldByName("GLAccount")->SetAsString(account);
        tblGLAccnt->FieldByName("AccountName")->SetAsString(name);
        tblGLAccnt->FieldByName("AccountType")->SetAsInteger(type);
        tblGLAccnt->FieldByName("RetainedEarnings")->SetAsBoolean(false);
        tblGLAccnt->FieldByName("Suspended")->SetAsBoolean(false);
        try {
            tblGLAccnt->Post();
        } catch (const vovida::EVOVIDAEngineError& error) {
            if (error.ErrorCode != vovida::VOVIDA_KEYVIOL) throw;
            if (!Continue(account, name,
                          QStringLiteral(" was not imported because account no. and/or name already exists."))) {
                tblGLAccnt->Cancel();
                return;
            }
            tblGLAccnt->Cancel();
        }
    }
}

}  // namespace ostrel
