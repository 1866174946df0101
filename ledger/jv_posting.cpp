#include "ledger/jv_posting.h"

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/form_base.h"
#include "platform/string_list.h"
#include "platform/variant.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"

namespace ostrel {
namespace {

constexpr const char* kGLActualKey = "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear";

// A voucher of the run, read once while both locks are held.
struct TPostVoucher {
    int JVID = 0;
    Variant JVNumber, GLYear, GLPeriod, Source, TransType, TransDate, TransDescription;
    Variant Ids[7];  // VendorID ... AdjustmentID
    bool AutoReverse = false;
};
constexpr const char* kHeaderIds[7] = {"VendorID",   "APInvoiceID", "ChequeID",    "CustomerID",
                                        "ARInvoiceID", "PaymentID",  "AdjustmentID"};

struct TPostLine {
    Variant Key[4];  // GLAccountID, SubAccount1ID ... SubAccount3ID
    Currency Amount;
    Variant AmountStored;
    std::string LineDescription;
};

// The open journal voucher entry window of this program, or null.
TForm* OpenEntryWindow() {
    for (TForm* form : Application().Forms()) {
        const QString name = form->Name();
        if (name.compare(QStringLiteral("frmJV"), Qt::CaseInsensitive) == 0 ||
            name.left(6).compare(QStringLiteral("frmJV_"), Qt::CaseInsensitive) == 0) {
            return form;
        }
    }
    return nullptr;
}

// Takes table's lock, asking Retry/Cancel while it is refused; Cancel lets the
// lock error rise.
void LockWithRetry(TVOVIDATable& table, const QString& prompt) {
    for (;;) {
        try {
            table.LockTable();
            return;
        } catch (const vovida::EDatabaseError&) {
            if (MessageDlg(prompt, TMsgDlgType::mtError, mbRetry | mbCancel) != mrRetry) throw;
        }
    }
}

std::string VoucherName(const TPostVoucher& jv) {
    return "JV " + jv.JVNumber.AsString() + " of period " + jv.GLPeriod.AsString() + "/" + jv.GLYear.AsString();
}

// Adds amount to period of the GLActual row of key and year, inserting the row
// when there is none. The sum is exact in ten-thousandths.
void AddToPeriod(TVOVIDATable& actual, const Variant (&key)[4], int year, int period, Currency amount) {
    const Variant keyValues = VarArrayOf({key[0], key[1], key[2], key[3], Variant(year)});
    TField* field = nullptr;
    if (actual.Locate(kGLActualKey, keyValues, {})) {
        actual.Edit();
        field = actual.FieldByName("Amount" + std::to_string(period));
        Currency stored;
        if (!field->IsNull()) Currency::FromDouble(field->AsFloat(), stored);
        field->SetAsCurrency(stored + amount);
    } else {
        actual.Append();
        for (int i = 0; i < 4; ++i) {
            actual.FieldByName(i == 0 ? std::string("GLAccountID") : "SubAccount" + std::to_string(i) + "ID")
                ->SetAsVariant(key[i]);
        }
        actual.FieldByName("GLYear")->SetAsInteger(year);
        actual.FieldByName("ActualBudget")->SetAsString("A");
        actual.FieldByName("Amount" + std::to_string(period))->SetAsCurrency(amount);
    }
    actual.Post();
}

void AppendHistory(TVOVIDATable& hist, const TPostVoucher& jv, const TPostLine& line, bool reversal) {
    hist.Append();
    hist.FieldByName("GLAccountID")->SetAsVariant(line.Key[0]);
    for (int i = 1; i <= 3; ++i) hist.FieldByName("SubAccount" + std::to_string(i) + "ID")->SetAsVariant(line.Key[i]);
    int year = jv.GLYear.AsInteger();
    int period = jv.GLPeriod.AsInteger();
    if (reversal) {
        if (period >= 12) {
            period = 1;
            ++year;
        } else {
            ++period;
        }
    }
    hist.FieldByName("GLYear")->SetAsInteger(year);
    hist.FieldByName("GLPeriod")->SetAsInteger(period);
    hist.FieldByName("Source")->SetAsVariant(jv.Source);
    if (reversal) hist.FieldByName("TransType")->SetAsString("JVR");
    else hist.FieldByName("TransType")->SetAsVariant(jv.TransType);
    hist.FieldByName("JVNumber")->SetAsVariant(jv.JVNumber);
    hist.FieldByName("TransDate")->SetAsVariant(jv.TransDate);
    if (reversal) hist.FieldByName("Amount")->SetAsCurrency(-line.Amount);
    else hist.FieldByName("Amount")->SetAsVariant(line.AmountStored);
    std::string description = jv.TransDescription.IsNull() ? std::string() : jv.TransDescription.AsString();
    if (!line.LineDescription.empty()) description += " " + line.LineDescription;
    if (description.size() > 60) description.resize(60);
    hist.FieldByName("TransDescription")->SetAsString(description);
    for (int i = 0; i < 7; ++i) {
        hist.FieldByName(kHeaderIds[i])->SetAsInteger(jv.Ids[i].IsNull() || jv.Ids[i].IsEmpty() ? 0 : jv.Ids[i].AsInteger());
    }
    hist.FieldByName("JVID")->SetAsInteger(jv.JVID);
    hist.FieldByName("Reconciled")->SetAsBoolean(false);
    hist.FieldByName("Reconciling")->SetAsBoolean(false);
    hist.Post();
}

std::vector<TPostVoucher> ReadUnposted() {
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(nullptr, "qryJV", {"SELECT * FROM JV", "WHERE Posted = false"}));
    query->Open();
    std::vector<TPostVoucher> vouchers;
    for (; !query->Eof(); query->Next()) {
        TPostVoucher jv;
        jv.JVID = query->FieldByName("JVID")->AsInteger();
        jv.JVNumber = query->FieldByName("JVNumber")->AsVariant();
        jv.GLYear = query->FieldByName("GLYear")->AsVariant();
        jv.GLPeriod = query->FieldByName("GLPeriod")->AsVariant();
        jv.Source = query->FieldByName("Source")->AsVariant();
        jv.TransType = query->FieldByName("TransType")->AsVariant();
        jv.TransDate = query->FieldByName("TransDate")->AsVariant();
        jv.TransDescription = query->FieldByName("TransDescription")->AsVariant();
        for (int i = 0; i < 7; ++i) jv.Ids[i] = query->FieldByName(kHeaderIds[i])->AsVariant();
        jv.AutoReverse = !query->FieldByName("AutoReverse")->IsNull() && query->FieldByName("AutoReverse")->AsBoolean();
        vouchers.push_back(std::move(jv));
    }
    return vouchers;
}

std::vector<TPostLine> ReadLines(int jvid) {
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(
        nullptr, "qryJVDet", {"SELECT * FROM JVDet", "WHERE JVID = " + std::to_string(jvid), "ORDER BY Seq"}));
    query->Open();
    std::vector<TPostLine> lines;
    for (; !query->Eof(); query->Next()) {
        TPostLine line;
        line.Key[0] = query->FieldByName("GLAccountID")->AsVariant();
        for (int i = 1; i <= 3; ++i) line.Key[i] = query->FieldByName("SubAccount" + std::to_string(i) + "ID")->AsVariant();
        TField* amount = query->FieldByName("GLAmount");
        line.AmountStored = amount->AsVariant();
        if (!amount->IsNull()) Currency::FromDouble(amount->AsFloat(), line.Amount);
        TField* description = query->FieldByName("LineDescription");
        if (!description->IsNull()) line.LineDescription = description->AsString();
        lines.push_back(std::move(line));
    }
    return lines;
}

void PostVoucher(TVOVIDATable& jvTable, TVOVIDATable& hist, TVOVIDATable& actual, const TPostVoucher& jv) {
    const int year = jv.GLYear.IsNull() ? 0 : jv.GLYear.AsInteger();
    const int period = jv.GLPeriod.IsNull() ? 0 : jv.GLPeriod.AsInteger();
    // A period outside 1 to 12 would give history without amounts: refuse the run.
    if (period < 1 || period > 12) {
        throw vovida::EDatabaseError(VoucherName(jv) + " has a period outside 1 to 12 and cannot be posted.");
    }
    if (!jvTable.Locate("JVID", Variant(jv.JVID), {})) {
        throw vovida::EDatabaseError(VoucherName(jv) + " has been deleted by another user.");
    }
    jvTable.Edit();
    jvTable.FieldByName("Posted")->SetAsBoolean(true);
    jvTable.Post();
    const std::vector<TPostLine> lines = ReadLines(jv.JVID);
    for (const TPostLine& line : lines) {
        AppendHistory(hist, jv, line, false);
        if (jv.AutoReverse) AppendHistory(hist, jv, line, true);
    }
    for (const TPostLine& line : lines) {
        AddToPeriod(actual, line.Key, year, period, line.Amount);
        if (jv.AutoReverse) {
            if (period == 12) AddToPeriod(actual, line.Key, year + 1, 1, -line.Amount);
            else AddToPeriod(actual, line.Key, year, period + 1, -line.Amount);
        }
    }
}

}  // namespace

TModalResult PostJournalVouchers(const std::function<void(int)>& afterVoucher) {
    if (ReadUnposted().empty()) return mrCancel;
    if (TForm* window = OpenEntryWindow()) {
        if (window->isMinimized()) window->showNormal();
        MessageDlg(QStringLiteral("Please close the 'New/Edit Journal Voucher' window before posting."),
                   TMsgDlgType::mtInformation, mbOK);
        return mrAbort;
    }
    std::unique_ptr<TVOVIDATable> jvTable(NewCompanyTable(nullptr, "tblJV", "Jv.DAT"));
    std::unique_ptr<TVOVIDATable> actual(NewCompanyTable(nullptr, "tblGLActual", "GLActual.DAT"));
    std::unique_ptr<TVOVIDATable> hist(NewCompanyTable(nullptr, "tblGLHist", "GLHist.DAT"));
    jvTable->OnEditError = EditError;
    jvTable->Open();
    LockWithRetry(*jvTable,
                  QStringLiteral("Unable to lock JVs table... this table is being updated by another process "
                                 "(such as New/Edit)."));
    try {
        actual->Open();
        LockWithRetry(*actual, QStringLiteral("Unable to lock GL Actual table... this table is being updated by "
                                              "another job."));
    } catch (...) {
        jvTable->UnlockTable();
        jvTable->Close();
        throw;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto finish = [&] {
        for (TVOVIDATable* table : {hist.get(), actual.get(), jvTable.get()}) {
            if (table->Active()) table->FlushBuffers();
        }
        jvTable->UnlockTable();
        jvTable->Close();
        actual->UnlockTable();
        actual->Close();
        hist->Close();
        QApplication::restoreOverrideCursor();
    };
    try {
        const std::vector<TPostVoucher> vouchers = ReadUnposted();
        TVOVIDADatabase* database = frmOstrel->VOVIDADatabase1;
        TStringList tables;
        tables.Add("JV");
        tables.Add("GLActual");
        tables.Add("GLHist");
        database->StartTransaction(&tables);
        try {
            hist->Open();
            for (const TPostVoucher& jv : vouchers) {
                PostVoucher(*jvTable, *hist, *actual, jv);
                if (afterVoucher) afterVoucher(jv.JVID);
            }
            database->Commit(true);
        } catch (...) {
            database->Rollback();
            throw;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return mrOk;
}

}  // namespace ostrel
