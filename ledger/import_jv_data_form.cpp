#include "ledger/import_jv_data_form.h"

#include <QPointer>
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

namespace ostrel {

namespace {

const char* const kMemoryTable = "\"\\Memory\\JVDataImport\"";

// Asks about a number that does not exist (what: "Account", "SubAccount1", ...;
// the data line names it as noun). Yes goes on with the next row; No (the
// default) ends the import.
bool ContinueWithout(const std::string& what, const std::string& noun, const std::string& number) {
    const QString text = QString::fromStdString(what) + QStringLiteral(" '") + ScreenText(number) +
                         QStringLiteral("'") + QStringLiteral(" does not exist.") + QStringLiteral("\n") +
                         QStringLiteral("Data for this ") + QString::fromStdString(noun) +
                         QStringLiteral(" cannot be imported.") + QStringLiteral("\n") + QStringLiteral("\n") +
                         QStringLiteral("Do you want to continue?");
    return MessageBox(text, Application().Title(), mbYes | mbNo, TMsgIcon::Exclamation, mrNo) == mrYes;
}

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
    // From here the dialog closes with OK whatever happens, and the rows that
    // reached the memory table are appended.
    struct TFinish {
        TfrmImportJVData& dialog;
        ~TFinish() {
            try {
                if (dialog.tblJVDataImport->Active()) dialog.tblJVDataImport->Close();
            } catch (const std::exception&) {
            }
            dialog.SetModalResult(mrOk);
        }
    } finish{*this};
    try {
        ExecCompanySQL(std::string("DROP TABLE IF EXISTS ") + kMemoryTable);
    } catch (const vovida::EVOVIDAEngineError& error) {
        if (error.ErrorCode != vovida::VOVIDA_OSEACCES) throw;
        throw vovida::EDatabaseError("Import JV Data is already running.\nMultiple instances are not allowed");
    }
    ExecCompanySQL(std::string("CREATE TABLE ") + kMemoryTable +
                   " (Account CHAR(10), SubAccount1 CHAR(5), SubAccount2 CHAR(5), SubAccount3 CHAR(5), "
                   "Amount NUMERIC(10,2), LineDescription CHAR(30))");
    TStringList fields;
    for (const char* f : {"Account", "SubAccount1", "SubAccount2", "SubAccount3", "Amount", "LineDescription"}) {
        fields.Add(f);
    }
    tblJVDataImport->ImportTable(vovida::Utf8ToAnsi(file.toStdString()), ',', false, &fields, "yyyy-mm-dd",
                                 "hh:mm:ss.zzz ampm", '.');
}

void ImportJVLines(TfrmJV& window) {
    QPointer<TfrmImportJVData> dialog;
    {
        THourGlass wait;
        dialog = new TfrmImportJVData();
    }
    if (dialog->ShowModal() != mrOk) return;
    AppendImportedLines(window);
}

void AppendImportedLines(TfrmJV& window) {
    THourGlass wait;
    TVOVIDAQuery query(nullptr);
    query.SetSessionName("MySession");
    query.SetDatabaseName("MyDatabase");
    for (const std::string& line :
         {std::string("SELECT I.*, G.GLAccountID, S1.SubAccountID AS SubAccount1ID, S2.SubAccountID AS "
                      "SubAccount2ID, S3.SubAccountID AS SubAccount3ID"),
          std::string("FROM ") + kMemoryTable + " I", std::string("LEFT OUTER JOIN GLAccnt G ON G.GLAccount = I.Account"),
          std::string("LEFT OUTER JOIN GLAcSub1 S1 ON S1.SubAccount = I.SubAccount1"),
          std::string("LEFT OUTER JOIN GLAcSub2 S2 ON S2.SubAccount = I.SubAccount2"),
          std::string("LEFT OUTER JOIN GLAcSub3 S3 ON S3.SubAccount = I.SubAccount3")}) {
        query.SQL().Add(line);
    }
    TDataSet& lines = *window.DBGrid1->DataSource()->DataSet();
    lines.DisableControls();
    struct TThaw {
        TDataSet& lines;
        ~TThaw() { lines.EnableControls(); }
    } thaw{lines};
    query.Open();
    for (; !query.Eof(); query.Next()) {
        if (query.FieldByName("GLAccountID")->IsNull()) {
            lines.EnableControls();
            const bool go = ContinueWithout("Account", "account", query.FieldByName("Account")->AsString());
            lines.DisableControls();
            if (!go) break;
            continue;
        }
        std::int32_t subIDs[3] = {0, 0, 0};
        bool skip = false, stop = false;
        for (int k = 1; k <= 3 && !skip; ++k) {
            const std::string level = "SubAccount" + std::to_string(k);
            TField* number = query.FieldByName(level);
            TField* id = query.FieldByName(level + "ID");
            if (!number->IsNull() && !number->AsString().empty() && id->IsNull()) {
                lines.EnableControls();
                stop = !ContinueWithout(level, level, number->AsString());
                lines.DisableControls();
                skip = true;
            } else if (!id->IsNull()) {
                subIDs[k - 1] = id->AsInteger();
            }
        }
        if (stop) break;
        if (skip) continue;
        TField* amount = query.FieldByName("Amount");
        window.AppendLine(query.FieldByName("GLAccountID")->AsInteger(), subIDs,
                          amount->IsNull() ? vovida::Currency{} : amount->AsCurrency(),
                          query.FieldByName("LineDescription")->AsString());
    }
    window.DBGrid1->SetSelectedIndex(0);
    lines.First();
    query.Close();
    ExecCompanySQL(std::string("DROP TABLE IF EXISTS ") + kMemoryTable);
}

}  // namespace ostrel
