#include "ledger/year_end_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/number_format.h"
#include "platform/variant.h"
#include "platform/work_progress.h"
#include "shell/command_windows.h"
#include "shell/company_form.h"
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
    if (!field->IsNull()) MoneyFromDouble(field->AsFloat(), value);
    return value;
}

// A refusal of the year-end: nothing is written, and the dialog closes with
// Cancel once the message has been shown.
class EYearEndRefused : public vovida::EDatabaseError {
public:
    explicit EYearEndRefused(const std::string& reason) : EDatabaseError("Unable to run year-end...\n" + reason) {}
};

// What a run shows as it goes: the dialog's label and progress bar (empty
// functions show nothing).
struct TYearEndProgress {
    std::function<void(const QString&)> Stage;
    std::function<void(int rows)> Start;
    std::function<void()> Step;
};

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

namespace {

// Runs body on GLActual, open with its table lock held (asking Retry/Cancel
// while another job holds it); false when the prompt was cancelled.
bool WithGLActualLocked(const std::function<void(TVOVIDATable&)>& body) {
    std::unique_ptr<TVOVIDATable> actual(NewCompanyTable(nullptr, "tblGLActual", "GLActual.DAT"));
    actual->OnEditError = EditError;
    actual->Open();
    try {
        LockWithRetry(*actual, kGLActualLockPrompt);
    } catch (const vovida::EAbort&) {
        return false;  // cancelled: nothing is done, and nothing is said
    }
    // The lock goes (and the table closes) however body ends.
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
    body(*actual);
    return true;
}

// The checks and the carry-forward of year on actual (GLActual, its table lock
// held), inside the caller's transaction: a refusal raises EYearEndRefused
// before anything is written.
void CarryForward(TVOVIDATable* actual, int year, const TYearEndProgress& progress) {
    auto refuse = [](const std::string& reason) { throw EYearEndRefused(reason); };
    auto stage = [&progress](const char* text) {
        if (progress.Stage) progress.Stage(QString::fromLatin1(text));
    };
    // The year this copy read may have been closed by another copy of the
    // program since: closing it again here would carry a year forward twice,
    // and the company window would then move the fiscal year past one never
    // carried forward. The year is checked as stored, under the lock.
    if (const int stored = StoredFiscalYear(); stored != year) {
        frmOstrel->tblCompany->Refresh();
        refuse("The fiscal year has been changed to " + std::to_string(stored) + " by another user");
    }
    stage("Checking data...");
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
    stage("GL: Carry forward balances, etc.");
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
    if (rows.empty()) return;
    THourGlass wait;
    if (progress.Start) progress.Start(static_cast<int>(rows.size()));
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
        if (progress.Step) progress.Step();
    }
    const Variant retainedKey[4] = {Variant(retainedIds[0]), Variant::Null(), Variant::Null(), Variant::Null()};
    setOpening(retainedKey, rows.back().ActualBudget, retainedSum + income, true);
}

// The year-end of year on actual in one transaction over JV, GLActual,
// Company and GLAccnt: the checks, the carry-forward, then close when given.
// The transaction's hold on JV keeps other copies of the program from saving a
// voucher between the check and the end (posting and unposting need the lock
// on GLActual), its hold on Company from changing the company record, its hold
// on GLAccnt from changing an account's type or Retained Earnings flag
// between the check of the one retained earnings account and the carry-forward.
void RunYearEnd(TVOVIDATable& actual, int year, const TYearEndProgress& progress,
                const std::function<void()>& close) {
    InCompanyTransaction({"JV", "GLActual", "Company", "GLAccnt"}, [&] {
        CarryForward(&actual, year, progress);
        if (close) close();
    });
}

// The progress of a run on work, with its texts in label.
TYearEndProgress ShownProgress(TWorkProgress& work, QLabel* label) {
    return {[&work, label](const QString& text) {
                label->setText(text);
                label->repaint();
                work.Breathe();
            },
            [&work](int rows) { work.SetRange(rows); },
            [&work] { work.Step(); }};
}

}  // namespace

void TfrmYearEnd::btnOKClick() {
    const int year = frmOstrel->tblCompany->FieldByName("FiscalYear")->AsInteger();
    // The windows stay painted; the run goes to its end.
    TWorkProgress work(*this, ProgressBar1, btnCancel, TWorkProgress::NoCancel);
    const TYearEndProgress progress = ShownProgress(work, lblProcess);
    // A cancelled lock prompt leaves the dialog open for another try.
    const bool ran = WithGLActualLocked([&](TVOVIDATable& actual) {
        try {
            RunYearEnd(actual, year, progress, {});
        } catch (const EYearEndRefused&) {
            SetModalResult(mrCancel);
            throw;
        }
    });
    if (ran) SetModalResult(mrOk);
}

void RegisterYearEndWindow() {
    RegisterCommandWindow(QStringLiteral("TfrmYearEnd"), {[] { return new TfrmYearEnd(); }, {}});
    // The close for good that the company window runs when the user says Yes:
    // the carry-forward again, from what is posted by then, with the company
    // record's roll-forward in its transaction.
    RegisterYearEndClose([](int year, const std::function<void()>& rollForward) {
        return WithGLActualLocked([&](TVOVIDATable& actual) {
            THourGlass wait;
            TfrmWorkProgress shown(QStringLiteral("Year-End"), QString());
            RunYearEnd(actual, year, ShownProgress(shown.Work(), shown.lblText), rollForward);
        });
    });
}

}  // namespace ostrel
