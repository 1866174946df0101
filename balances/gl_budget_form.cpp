/*
 * Lists GL accounts with their budget rows and starts the work on them. Menu, panel and grid
 * entries lead to the same click handlers, which act on the current row of qryGLAccnt. New and
 * Edit hand a row to an entry form and return at once, Delete works on the GLBudget table itself,
 * and Copy and Import run a dialog that refreshes the list when it ends with OK. The handlers that
 * can change budgets check the budget right before anything else. Find, edit and delete of a row
 * rest on a five-field key, since the list itself is a join.
 */
#include "balances/gl_budget_form.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <memory>

#include "balances/balances_report.h"
#include "balances/copy_budget_form.h"
#include "balances/gl_balances_form.h"
#include "balances/gl_budget_account_form.h"
#include "balances/gl_history_form.h"
#include "balances/import_gl_budget_form.h"
#include "ledger/gl_accounts_form.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/message_service.h"
#include "shell/command_rights.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"

namespace ostrel {

// The by-account clause is also the last line of GLBudgetLines and goes to the base constructor as
// well, so both places must keep using this one constant.
const char* const kBudgetOrderByAccount = "ORDER BY g.GLAccount, s1.SubAccount, s2.SubAccount, s3.SubAccount, b.GLYear";
const char* const kBudgetOrderByName =
    "ORDER BY g.AccountName, s1.SubAccountName, s2.SubAccountName, s3.SubAccountName, b.GLYear";
// The field order here must match the order of the values in BudgetKeyOf, because Locate pairs
// them by position.
const char* const kBudgetKey = "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear";

namespace {

constexpr int kHelpContext = 330;

// The budget key of the list's current row.
Variant BudgetKeyOf(const TDataSet& row) {
    auto value = [&](const char* name) { return row.FieldByName(name)->AsVariant(); };
    return VarArrayOf({value("GLAccountID"), value("SubAccount1ID"), value("SubAccount2ID"), value("SubAccount3ID"),
                       value("GLYear")});
}

}  // namespace

// The outer joins start from the accounts, so an account with budgets for two years gives two
// rows, and one without a budget still gives one row, with GLYear null. Edit and Delete test for
// that null. WHERE 1=1 lets further conditions be added as plain AND lines.
std::vector<std::string> GLBudgetLines() {
    return {"SELECT g.GLAccountID, g.GLAccount, g.AccountName, g.AccountType,",
            "b.*,",
            "s1.SubAccount as SubAccount1, s1.SubAccountName as SubAccount1Name,",
            "s2.SubAccount as SubAccount2, s2.SubAccountName as SubAccount2Name,",
            "s3.SubAccount as SubAccount3, s3.SubAccountName as SubAccount3Name",
            "FROM GLAccnt g",
            "LEFT OUTER JOIN GLBudget b on g.GLAccountID = b.GLAccountID",
            "LEFT OUTER JOIN GLAcSub1 s1 on b.SubAccount1ID = s1.SubAccountID",
            "LEFT OUTER JOIN GLAcSub2 s2 on b.SubAccount2ID = s2.SubAccountID",
            "LEFT OUTER JOIN GLAcSub3 s3 on b.SubAccount3ID = s3.SubAccountID",
            "WHERE 1=1",
            kBudgetOrderByAccount};
}

// ---------------------------------------------------------------------------

TfrmGLBudgetFilter::TfrmGLBudgetFilter()
    : TfrmGLBalancesFilter(QStringLiteral("frmGLBudgetFilter"), QStringLiteral("GL Budget Filter"),
                           QStringLiteral("frmGLBudget")) {}

TfrmGLBudgetFilter* TfrmGLBudgetFilter::Find() {
    return qobject_cast<TfrmGLBudgetFilter*>(Application().FindForm(QStringLiteral("frmGLBudgetFilter")));
}

// Finds the dialog again by the name its constructor passes on, so the name in Find and the one in
// the constructor must stay equal.
TfrmGLBudgetFilter& TfrmGLBudgetFilter::Instance() {
    if (TfrmGLBudgetFilter* found = Find()) return *found;
    return *new TfrmGLBudgetFilter();
}

// ---------------------------------------------------------------------------

TfrmGLBudget::TfrmGLBudget()
    : TYearAmountWindow({"frmGLBudget", "GL Budget", GLBudgetLines(), kBudgetOrderByAccount, kBudgetOrderByName,
                         "Amount", [] { return TDisplayMode::NetChange; }}) {
    // The rest of the budget key, for Edit and Delete.
    for (const char* name : {"SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}) {
        AddQueryField(data_.get(), qryGLAccnt, qryGLAccnt->Name(), ftInteger, name);
    }
    // The slot outlives this constructor, so it holds its own copy of the handler; the reference
    // captures of item are fine because item is called only while the constructor runs.
    auto run = [this](auto handler) { return [this, handler] { RunGuarded([&] { (this->*handler)(); }); }; };
    auto item = [&](QMenu* menu, const char* caption, auto handler) {
        connect(menu->addAction(QLatin1String(caption)), &QAction::triggered, this, run(handler));
    };
    QMenuBar* bar = MenuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    item(file, "&Print...", &TfrmGLBudget::mnuPrintClick);
    item(file, "&Export...", &TfrmGLBudget::mnuExportClick);
    item(file, "&Import...", &TfrmGLBudget::mnuImportClick);
    file->addSeparator();
    connect(file->addAction(QStringLiteral("E&xit")), &QAction::triggered, this, [this] { RunGuarded([this] { Close(); }); });
    QMenu* records = bar->addMenu(QStringLiteral("&Records"));
    item(records, "&New", &TfrmGLBudget::mnuNewClick);
    item(records, "&Edit", &TfrmGLBudget::mnuEditClick);
    item(records, "&Delete", &TfrmGLBudget::mnuDeleteClick);
    records->addSeparator();
    item(records, "&Copy or Change Budget...", &TfrmGLBudget::mnuCopyClick);
    AddFindItem(records);
    AddViewMenu();
    mnuView->addSeparator();
    item(mnuView, "&Totals", &TfrmGLBudget::mnuTotalsClick);
    item(mnuView, "&History", &TfrmGLBudget::mnuHistoryClick);
    AddRefreshAndHelp(mnuView, "GL Budget &Help", kHelpContext, [this] { mnuRefreshClick(); });

    MakePanel();
    // The panel starts with the Filter button; the record buttons go before it.
    PanelLeft = 2;
    // PanelLeft counts unscaled units from 2, so after these four buttons PanelLeft - 2 is the
    // width they took. If it stands at 202, the Filter button and its image move right by
    // Scaled(200). MakePanel must have run before, as the loop uses both widgets without a null
    // test.
    AddPanelButton("New", "btnNew", [this] { mnuNewClick(); });
    AddPanelButton("Edit", "btnEdit", [this] { mnuEditClick(); });
    AddPanelButton("Delete", "btnDelete", [this] { mnuDeleteClick(); });
    AddPanelButton("Copy", "btnCopy", [this] { mnuCopyClick(); });
    for (QWidget* moved : {Panel1->findChild<QWidget*>(QStringLiteral("btnFilter")), static_cast<QWidget*>(imgFilterOff)}) {
        moved->move(moved->x() + Scaled(PanelLeft - 2), moved->y());
    }
    // PanelLeft was set back to 2 and so counts only the four new buttons; these 63 units step
    // over the moved Filter button before Find is placed.
    PanelLeft += 49 + 14;
    AddPanelButton("Find", "btnFind", [this] { mnuFindClick(); });
    AddPanelButton("Totals", "btnTotals", [this] { mnuTotalsClick(); });
    AddPanelButton("History", "btnHistory", [this] { mnuHistoryClick(); });
    MakeGrid({{"New", [this] { mnuNewClick(); }},
              {"Edit", [this] { mnuEditClick(); }},
              {"Delete", [this] { mnuDeleteClick(); }},
              {nullptr, {}},
              {"Totals", [this] { mnuTotalsClick(); }},
              {"History", [this] { mnuHistoryClick(); }}});
}

TfrmGLBudget* TfrmGLBudget::Find() {
    return qobject_cast<TfrmGLBudget*>(Application().FindForm(QStringLiteral("frmGLBudget")));
}

// This one makes the dialog when there is none, while ExistingFilterDialog gives null then, so a
// caller can look without creating it.
TInquiryFilter& TfrmGLBudget::FilterDialog() const { return TfrmGLBudgetFilter::Instance(); }
TInquiryFilter* TfrmGLBudget::ExistingFilterDialog() const { return TfrmGLBudgetFilter::Find(); }

void TfrmGLBudget::mnuNewClick() {
    RequireAccess(kGLBudgetRight);
    THourGlass wait;
    auto* form = new TfrmGLBudgetAccount();
    // The table is put on a new record before the form shows, so that the form opens on it. Show
    // does not wait for the entry, so the list cannot be refreshed here.
    form->tblGLBudget->Append();
    form->Show();
}

void TfrmGLBudget::mnuEditClick() {
    RequireAccess(kGLBudgetRight);
    if (qryGLAccnt->IsEmpty() || qryGLAccnt->FieldByName("GLAccountID")->IsNull()) return;
    // An account without a budget has no row to locate, so Edit turns into New; the account is not
    // carried over to the new record.
    if (qryGLAccnt->FieldByName("GLYear")->IsNull()) {
        mnuNewClick();
        return;
    }
    THourGlass wait;
    auto* form = new TfrmGLBudgetAccount();
    form->tblGLBudget->Locate(kBudgetKey, BudgetKeyOf(*qryGLAccnt), {});
    form->Show();
}

void TfrmGLBudget::mnuDeleteClick() {
    RequireAccess(kGLBudgetRight);
    if (qryGLAccnt->IsEmpty() || qryGLAccnt->FieldByName("GLYear")->IsNull()) return;
    // The table has no owner, so the unique_ptr frees it on each way out, the Cancel return
    // included.
    std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblGLBudget", "GLBudget.DAT"));
    table->OnDeleteError = EditError;
    table->Open();
    // If the row has gone since the list was read, no question is asked and the list is just
    // refreshed.
    if (table->Locate(kBudgetKey, BudgetKeyOf(*qryGLAccnt), {})) {
        const QString question = QStringLiteral("Delete %1 budget for '%2: %3'?")
                                     .arg(QString::number(qryGLAccnt->FieldByName("GLYear")->AsInteger()),
                                          ScreenText(qryGLAccnt->FieldByName("GLAccountwSubs")->AsString()),
                                          ScreenText(qryGLAccnt->FieldByName("AccountNamewSubs")->AsString()));
        if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbOK | mbCancel) != mrOk) return;
        // Draws the window at once, so the place the question covered is not left stale while the
        // delete runs.
        repaint();
        table->Delete();
        table->FlushBuffers();
    }
    RefreshList();
    // After the refresh the current row may have no account, and Edit would do nothing on it, so
    // the list goes to its first row.
    if (!qryGLAccnt->IsEmpty() && qryGLAccnt->FieldByName("GLAccountID")->IsNull()) qryGLAccnt->First();
}

void TfrmGLBudget::mnuCopyClick() {
    RequireAccess(kGLBudgetRight);
    TfrmCopyBudget& dialog = TfrmCopyBudget::Instance();
    PlaceOver(dialog, *this);
    if (dialog.ShowModal() == mrOk) RefreshList();
}

void TfrmGLBudget::mnuImportClick() {
    RequireAccess(kGLBudgetRight);
    // Import needs its own right on top of the budget right.
    if (!Allowed(kImportRight)) return;
    auto* dialog = new TfrmImportGLBudget();
    if (dialog->ShowModal() == mrOk) RefreshList();
}

void TfrmGLBudget::mnuTotalsClick() {
    // Functions are passed rather than windows, so nothing is created by this call itself: the
    // Find ones may return null, the others supply a window or filter.
    JumpTo({"GLBalances", "GL Totals", []() -> TYearAmountWindow* { return TfrmGLBalances::Find(); },
            []() -> TYearAmountWindow* { return new TfrmGLBalances(); },
            []() -> TfrmGLBalancesFilter* { return TfrmGLBalancesFilter::Find(); },
            []() -> TfrmGLBalancesFilter& { return TfrmGLBalancesFilter::Instance(); }});
}

void TfrmGLBudget::mnuHistoryClick() { JumpToHistory(false); }

void TfrmGLBudget::mnuExportClick() {
    // The header and the row writer must keep the same columns in the same order.
    ExportRows(QStringLiteral("GLBudget"), GLBalancesCsvHeader(), GLBalancesCsvRow);
}

void TfrmGLBudget::mnuPrintClick() {
    // Checked first, so no report is built when there is no printer.
    RefuseWithoutPrinter();
    std::unique_ptr<TrptGLBudget> report;
    {
        // The inner block ends the hourglass before the preview opens; the report then passes to
        // PreviewAndFree, and the pointer here is empty.
        THourGlass wait;
        report = std::make_unique<TrptGLBudget>(*qryGLAccnt);
    }
    TrptGLBudget::PreviewAndFree(std::move(report));
}

}  // namespace ostrel
