/*
 * Sets up the application for a benchmark without a user, and fills a company database with
 * generated vouchers. TProgramBench starts Qt and creates the main form, whose database the
 * writing functions use, so it must exist before MakeProgramCompany is called. That function then
 * creates the tables, the accounts the lines refer to, and the vouchers themselves. Message boxes
 * are answered in code, so a run does not stop to wait for a click.
 */
#include "bench/program_vouchers.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "companydb/company_database.h"
#include "companydb/company_schema.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/form_base.h"
#include "platform/string_list.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/currency.h"

namespace ledgerbench {

using namespace ostrel;

// Answers with the request's cancel button, so a question nobody can see is declined, and its text
// goes to stderr, apart from the results.
TModalResult TPrintedMessages::Show(const TMessageRequest& request) {
    std::fprintf(stderr, "message: %s\n", request.text.toStdString().c_str());
    return request.cancelButton;
}

// A form shown modally is ended at once as cancelled; nobody is there to close it.
void TPrintedMessages::WaitForModalResult(TForm& form) { form.SetModalResult(mrCancel); }

// OK is preferred to Yes. A request offering neither is printed and cancelled by the base class.
TModalResult TAgreeingMessages::Show(const TMessageRequest& request) {
    if (request.buttons & mbOK) return mrOk;
    if (request.buttons & mbYes) return mrYes;
    return TPrintedMessages::Show(request);
}

// Writes the vouchers in one transaction over JV and JVDet, with Posted false so that posting
// picks them up. The main form's database must already point at a company with its tables created.
void WriteProgramVouchers(const std::vector<TProgramVoucher>& vouchers) {
    TVOVIDADatabase& database = *frmOstrel->VOVIDADatabase1;
    std::unique_ptr<TVOVIDATable> jv(NewCompanyTable(nullptr, "tblJV", "JV.DAT"));
    std::unique_ptr<TVOVIDATable> lines(NewCompanyTable(nullptr, "tblJVDet", "JVDet.DAT"));
    jv->Open();
    lines->Open();
    TStringList tables;
    tables.Add("JV");
    tables.Add("JVDet");
    database.StartTransaction(&tables);
    for (const TProgramVoucher& v : vouchers) {
        jv->Append();
        jv->FieldByName("JVID")->SetAsInteger(v.JVID);
        jv->FieldByName("JVNumber")->SetAsInteger(v.JVNumber);
        jv->FieldByName("GLYear")->SetAsInteger(v.Year);
        jv->FieldByName("GLPeriod")->SetAsInteger(v.Period);
        jv->FieldByName("TransDate")->SetAsDateTime(v.Day);
        jv->FieldByName("Source")->SetAsString("GL");
        jv->FieldByName("TransType")->SetAsString("JV");
        jv->FieldByName("TransDescription")->SetAsString(v.Description);
        jv->FieldByName("Posted")->SetAsBoolean(false);
        jv->FieldByName("AutoReverse")->SetAsBoolean(v.AutoReverse);
        jv->Post();
        int seq = 0;
        for (const TProgramLine& line : v.Lines) {
            lines->Append();
            lines->FieldByName("JVID")->SetAsInteger(v.JVID);
            lines->FieldByName("Seq")->SetAsInteger(++seq);
            lines->FieldByName("GLAccountID")->SetAsInteger(line.Account);
            for (int i = 0; i < 3; ++i) {
                // A sub-account of 0 is not written, so the field is left as Append set it. Index
                // 0 goes to SubAccount1ID.
                if (line.Sub[i]) lines->FieldByName("SubAccount" + std::to_string(i + 1) + "ID")->SetAsInteger(line.Sub[i]);
            }
            // The amount is already in ten-thousandths, so it is taken raw: 15000 means 1.5000.
            lines->FieldByName("GLAmount")->SetAsCurrency(vovida::Currency::FromRaw(line.Amount));
            if (!line.Description.empty()) lines->FieldByName("LineDescription")->SetAsString(line.Description);
            lines->Post();
        }
    }
    database.Commit(true);
}

// The accounts and sub-accounts the vouchers' lines use, each named after its
// identifier: posting refuses a line whose account does not exist.
void WriteProgramChart(const std::vector<TProgramVoucher>& vouchers) {
    // Index 0 collects accounts and 1 to 3 the sub-account levels. The sets drop repeats, so each
    // identifier is appended once however many lines use it.
    std::set<int> used[4];
    for (const TProgramVoucher& v : vouchers) {
        for (const TProgramLine& line : v.Lines) {
            used[0].insert(line.Account);
            for (int i = 0; i < 3; ++i) {
                if (line.Sub[i]) used[i + 1].insert(line.Sub[i]);
            }
        }
    }
    for (int level = 0; level < 4; ++level) {
        const std::string file = level == 0 ? "GLAccnt.DAT" : "GLAcSub" + std::to_string(level) + ".DAT";
        std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblChart", file.c_str()));
        table->Open();
        for (int id : used[level]) {
            table->Append();
            if (level == 0) {
                table->FieldByName("GLAccountID")->SetAsInteger(id);
                table->FieldByName("GLAccount")->SetAsString(std::to_string(id));
                table->FieldByName("AccountName")->SetAsString("Account " + std::to_string(id));
                table->FieldByName("AccountType")->SetAsInteger(1);
            } else {
                table->FieldByName("SubAccountID")->SetAsInteger(id);
                table->FieldByName("SubAccount")->SetAsString(std::to_string(id));
                table->FieldByName("SubAccountName")->SetAsString("Sub " + std::to_string(id));
            }
            table->Post();
        }
        table->FlushBuffers();
    }
}

// The order matters: the directory must be set before CreateAllTables makes the tables there, and
// both writers need those tables.
void MakeProgramCompany(const std::string& folder, const std::vector<TProgramVoucher>& vouchers) {
    std::filesystem::create_directories(folder);
    frmOstrel->VOVIDADatabase1->SetDirectory(folder);
    CreateAllTables();
    WriteProgramChart(vouchers);
    WriteProgramVouchers(vouchers);
}

TProgramBench::TProgramBench(int& argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // These must be set before QApplication is constructed. They send settings, data and cache
    // files to the temporary folder, replacing any values the user has.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::setenv(name, Home.path().c_str(), 1);
    App = std::make_unique<QApplication>(argc, argv);
    Application().Initialize();
    Application().SetTitle(QStringLiteral("Ostrel General Ledger"));
    // Installed before the main form is created, so that messages during its creation are answered
    // too.
    PreviousMessages = SetMessageService(&Messages);
    Application().CreateForm(frmOstrel, QStringList{QStringLiteral("OstrelGL")});
}

// Closes the session while the main form that owns it still exists, then destroys the forms and
// shuts down the engine. The previous message service comes back last, so messages during shutdown
// are still answered, and before the Messages member is destroyed.
TProgramBench::~TProgramBench() {
    frmOstrel->VOVIDASession1->Close();
    Application().DestroyForms();
    ShutdownEngineComponent();
    SetMessageService(PreviousMessages);
}

}  // namespace ledgerbench
