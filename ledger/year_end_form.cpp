#include "ledger/year_end_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/variant.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/currency.h"

namespace ostrel {
namespace {

struct TUnpostedCheck {
    const char* table;
    const char* what;
};
constexpr TUnpostedCheck kUnpostedChecks[] = {
    {"JV", "JVs"},           {"APInv", "AP invoices"}, {"APCheq", "AP payments"},
    {"ARInv", "AR invoices"}, {"ARPmt", "AR payments"}, {"IAdjust", "inventory adjustments"},
};

// An amount row of the year closed with what the carry-forward needs.
struct TYearRow {
    Variant Key[4];
    Variant ActualBudget;
    int AccountType = 0;
    bool RetainedEarnings = false;
    Currency ClosingBal;
};

Currency MoneyOrZero(TField* field) {
    Currency value;
    if (!field->IsNull()) Currency::FromDouble(field->AsFloat(), value);
    return value;
}

}  // namespace

TfrmYearEnd::TfrmYearEnd() : TForm(QStringLiteral("frmYearEnd")) {
    setWindowTitle(QStringLiteral("Year-End"));
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetFixedClientSize(Scaled(290), Scaled(120));
    lblProcess = new QLabel(QStringLiteral("GL: Carry forward balances, etc."), Client());
    lblProcess->setObjectName(QStringLiteral("lblProcess"));
    lblProcess->setAlignment(Qt::AlignCenter);
    lblProcess->setGeometry(Scaled(10), Scaled(14), Scaled(270), Scaled(17));
    ProgressBar1 = NewProgressBar(Client(), 10, Scaled(40), 270);
    btnOK = NewDialogButton(Client(), "OK", "btnOK", 60, 80);
    btnCancel = NewDialogButton(Client(), "Cancel", "btnCancel", 155, 80);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    SetButtonModalResult(btnCancel, mrCancel);
    connect(btnOK, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
}

void TfrmYearEnd::btnOKClick() {
    const int year = frmOstrel->tblCompany->FieldByName("FiscalYear")->AsInteger();
    std::unique_ptr<TVOVIDATable> actual(NewCompanyTable(nullptr, "tblGLActual", "GLActual.DAT"));
    actual->OnEditError = EditError;
    actual->Open();
    try {
        LockWithRetry(*actual, kGLActualLockPrompt);
    } catch (const vovida::EAbort&) {
        return;  // cancelled: the dialog stays open for another try
    }
    // The lock goes (and the table closes) however the click ends.
    struct TRelease {
        TVOVIDATable& table;
        ~TRelease() {
            try {
                table.FlushBuffers();
                table.UnlockTable();
                table.Close();
            } catch (const std::exception&) {
            }
        }
    } release{*actual};
    auto refuse = [this](const std::string& reason) {
        SetModalResult(mrCancel);
        throw vovida::EDatabaseError("Unable to run year-end...\n" + reason);
    };
    // The year this copy read may have been closed by another copy of the
    // program since: closing it again here would carry a year forward twice,
    // and the company window would then move the fiscal year past one never
    // carried forward. The year is checked as stored, under the lock.
    if (const int stored = StoredFiscalYear(); stored != year) {
        frmOstrel->tblCompany->Refresh();
        refuse("The fiscal year has been changed to " + std::to_string(stored) + " by another user");
    }
    lblProcess->setText(QStringLiteral("Checking data..."));
    lblProcess->repaint();
    const std::string y = std::to_string(year);
    for (const TUnpostedCheck& check : kUnpostedChecks) {
        std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(
            nullptr, "qryUnposted",
            {std::string("SELECT COUNT(*) FROM ") + check.table, "WHERE (Posted = false) and (GLYear=" + y + ")"}));
        query->Open();
        if (query->Fields()[0]->AsInteger() >= 1) {
            refuse(std::string("Unposted ") + check.what + " exist for year to be closed");
        }
    }
    std::unique_ptr<TVOVIDAQuery> retained(NewCompanyQuery(
        nullptr, "qryRetEarnings",
        {"SELECT GLAccountID FROM GLAccnt", "WHERE (AccountType = 5) AND (RetainedEarnings = True)"}));
    retained->Open();
    std::vector<int> retainedIds;
    for (; !retained->Eof(); retained->Next()) retainedIds.push_back(retained->Fields()[0]->AsInteger());
    if (retainedIds.empty()) {
        refuse("No retained earnings account found.\n\nPlease set up a GL Account of type \"Equity\" with "
               "\"Retained Earnings\" selected");
    }
    if (retainedIds.size() > 1) {
        refuse("Multiple retained earnings accounts found.\n\nThere must be only one GL Account of type \"Equity\" "
               "with \"Retained Earnings\" selected");
    }
    lblProcess->setText(QStringLiteral("GL: Carry forward balances, etc."));
    lblProcess->repaint();
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(
        nullptr, "qryGLActual",
        {"SELECT A.*, G.AccountType, G.RetainedEarnings FROM GLActual A",
         "INNER JOIN GLAccnt G ON A.GLAccountID = G.GLAccountID", "WHERE GLYear=" + y}));
    query->Open();
    std::vector<TYearRow> rows;
    for (; !query->Eof(); query->Next()) {
        TYearRow row;
        row.Key[0] = query->FieldByName("GLAccountID")->AsVariant();
        for (int i = 1; i <= 3; ++i) row.Key[i] = query->FieldByName("SubAccount" + std::to_string(i) + "ID")->AsVariant();
        row.ActualBudget = query->FieldByName("ActualBudget")->AsVariant();
        TField* type = query->FieldByName("AccountType");
        row.AccountType = type->IsNull() ? 0 : type->AsInteger();
        TField* retainedFlag = query->FieldByName("RetainedEarnings");
        row.RetainedEarnings = !retainedFlag->IsNull() && retainedFlag->AsBoolean();
        row.ClosingBal = MoneyOrZero(query->FieldByName("OpeningBal"));
        for (int p = 1; p <= 12; ++p) row.ClosingBal += MoneyOrZero(query->FieldByName("Amount" + std::to_string(p)));
        rows.push_back(std::move(row));
    }
    query->Close();
    if (rows.empty()) {
        SetModalResult(mrOk);
        return;
    }
    THourGlass wait;
    ProgressBar1->setRange(0, static_cast<int>(rows.size()));
    ProgressBar1->setValue(0);
    Currency retainedSum, income;
    auto setOpening = [&](const Variant (&key)[4], const Variant& actualBudget, Currency opening, bool always) {
        if (LocateGLActual(*actual, key, year + 1)) {
            actual->Edit();
        } else {
            if (!always && opening.Value == 0) return;
            actual->Append();
            actual->FieldByName("GLAccountID")->SetAsVariant(key[0]);
            for (int i = 1; i <= 3; ++i) actual->FieldByName("SubAccount" + std::to_string(i) + "ID")->SetAsVariant(key[i]);
            actual->FieldByName("GLYear")->SetAsInteger(year + 1);
            actual->FieldByName("ActualBudget")->SetAsVariant(actualBudget);
        }
        actual->FieldByName("OpeningBal")->SetAsCurrency(opening);
        actual->Post();
    };
    for (const TYearRow& row : rows) {
        Currency opening = row.ClosingBal;
        if (row.AccountType == 3 || row.AccountType == 4) {
            income += row.ClosingBal;
            opening = Currency{};
        } else if (row.AccountType == 5 && row.RetainedEarnings) {
            retainedSum += row.ClosingBal;
            opening = Currency{};
        }
        setOpening(row.Key, row.ActualBudget, opening, false);
        ProgressBar1->setValue(ProgressBar1->value() + 1);
    }
    const Variant retainedKey[4] = {Variant(retainedIds[0]), Variant::Null(), Variant::Null(), Variant::Null()};
    setOpening(retainedKey, rows.back().ActualBudget, retainedSum + income, true);
    SetModalResult(mrOk);
}

void RegisterYearEndWindow() {
    RegisterCommandWindow(QStringLiteral("TfrmYearEnd"), {[] { return new TfrmYearEnd(); }, {}});
}

}  // namespace ostrel
