#include "ledger/year_end_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "companydb/gl_figures.h"
#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/number_format.h"
#include "platform/variant.h"
#include "platform/work_progress.h"
#include "shell/command_rights.h"
#include "shell/command_windows.h"
#include "shell/company_form.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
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
    // A company record lost to damage names no year to close.
    if (const std::string lost = LostCompanyRecordRefusal(); !lost.empty()) refuse(lost);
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
    std::vector<TClosingRow> rows;
    for (; !query->Eof(); query->Next()) {
        TClosingRow row;
        row.Key.Account = query->FieldByName("GLAccountID")->AsInteger();
        for (int i = 1; i <= 3; ++i) {
            TField* sub = query->FieldByName("SubAccount" + std::to_string(i) + "ID");
            if (!sub->IsNull()) row.Key.Sub[static_cast<std::size_t>(i - 1)] = sub->AsInteger();
        }
        TField* actualBudget = query->FieldByName("ActualBudget");
        if (!actualBudget->IsNull()) row.ActualBudget = actualBudget->AsString();
        TField* type = query->FieldByName("AccountType");
        row.AccountType = type->IsNull() ? 0 : type->AsInteger();
        TField* retainedFlag = query->FieldByName("RetainedEarnings");
        row.RetainedEarnings = !retainedFlag->IsNull() && retainedFlag->AsBoolean();
        row.Closing = MoneyOrZero(query->FieldByName("OpeningBal"));
        for (int p = 1; p <= 12; ++p) row.Closing += MoneyOrZero(query->FieldByName("Amount" + std::to_string(p)));
        rows.push_back(std::move(row));
    }
    query->Close();
    if (rows.empty()) return;
    THourGlass wait;
    if (progress.Start) progress.Start(static_cast<int>(rows.size()));
    auto setOpening = [&](const TCarriedOpening& carried) {
        Variant key[4] = {Variant(carried.Key.Account), Variant::Null(), Variant::Null(), Variant::Null()};
        for (std::size_t i = 0; i < 3; ++i)
            if (carried.Key.Sub[i]) key[i + 1] = Variant(*carried.Key.Sub[i]);
        if (LocateGLActual(*actual, key, year + 1)) {
            actual->Edit();
        } else {
            if (!carried.Always && carried.Opening.Value == 0) return;
            actual->Append();
            actual->FieldByName("GLAccountID")->SetAsVariant(key[0]);
            for (int i = 1; i <= 3; ++i) actual->FieldByName("SubAccount" + std::to_string(i) + "ID")->SetAsVariant(key[i]);
            actual->FieldByName("GLYear")->SetAsInteger(year + 1);
            actual->FieldByName("ActualBudget")->SetAsString(carried.ActualBudget);
        }
        actual->FieldByName("OpeningBal")->SetAsCurrency(carried.Opening);
        actual->Post();
    };
    const std::vector<TCarriedOpening> carried = CarriedOpenings(rows, retainedIds[0]);
    for (std::size_t i = 0; i < carried.size(); ++i) {
        setOpening(carried[i]);
        if (progress.Step && i < rows.size()) progress.Step();
    }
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
    // GL Totals and the company record are written under Your Company.
    TWritesUnder writes{kYourCompanyRight};
    writes.Ask();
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
    RequireAccess(kYourCompanyRight);
    RequireWritableCompany();
    const int year = frmOstrel->tblCompany->FieldByName("FiscalYear")->AsInteger();
    // Figures that disagree with history are carried forward only once the
    // bookkeeper has seen which and said so.
    if (const std::string disagreement = FiguresDisagreementText(year); !disagreement.empty()) {
        if (MessageBox(QString::fromStdString(vovida::AnsiToUtf8(disagreement)) +
                           QStringLiteral("\n\nThe year-end carries the GL Totals' figures forward. Close the year on "
                                          "these figures anyway?"),
                       Application().Title(), mbYes | mbNo, TMsgIcon::Exclamation, mrNo) != mrYes) {
            SetModalResult(mrCancel);
            return;
        }
    }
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
