#include "balances/gl_budget_form.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <memory>

#include "balances/balances_report.h"
#include "balances/copy_budget_form.h"
#include "balances/gl_balances_form.h"
#include "balances/gl_budget_account_form.h"
#include "balances/gl_history_form.h"
#include "balances/import_gl_budget_form.h"
#include "ledger/gl_accounts_form.h"
#include "platform/application.h"
#include "platform/data_source.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/message_service.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"

namespace ostrel {

const char* const kBudgetOrderByAccount = "ORDER BY g.GLAccount, s1.SubAccount, s2.SubAccount, s3.SubAccount, b.GLYear";
const char* const kBudgetOrderByName =
    "ORDER BY g.AccountName, s1.SubAccountName, s2.SubAccountName, s3.SubAccountName, b.GLYear";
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

TfrmGLBudgetFilter& TfrmGLBudgetFilter::Instance() {
    if (TfrmGLBudgetFilter* found = Find()) return *found;
    return *new TfrmGLBudgetFilter();
}

// ---------------------------------------------------------------------------

TfrmGLBudget::TfrmGLBudget() : TInquiryWindow(QStringLiteral("frmGLBudget"), QStringLiteral("GL Budget")) {
    qryGLAccnt = NewCompanyQuery(data_.get(), "qryGLAccnt");
    for (const std::string& line : GLBudgetLines()) qryGLAccnt->SQL().Add(line);
    qryGLAccnt->SetMaxRowCount(-1);
    // The stored amounts are shown as they are: net changes.
    AddGLBalancesFields(data_.get(), qryGLAccnt, true, [] { return TDisplayMode::NetChange; });
    // The rest of the budget key, for Edit and Delete.
    for (const char* name : {"SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}) {
        AddQueryField(data_.get(), qryGLAccnt, qryGLAccnt->Name(), ftInteger, name);
    }
    dsGLAccnt = new TDataSource(data_.get());
    dsGLAccnt->SetName("dsGLAccnt");
    dsGLAccnt->SetDataSet(qryGLAccnt);

    auto run = [this](auto handler) { return [this, handler] { RunGuarded([&] { (this->*handler)(); }); }; };
    auto item = [&](QMenu* menu, const char* caption, auto handler) {
        QAction* action = menu->addAction(QLatin1String(caption));
        connect(action, &QAction::triggered, this, run(handler));
        return action;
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
    QAction* find = records->addAction(QStringLiteral("&Find..."));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find, &QAction::triggered, this, [this] { RunGuarded([this] { mnuFindClick(); }); });
    mnuView = bar->addMenu(QStringLiteral("&View"));
    AddFilterItem(mnuView);
    mnuSortBy = mnuView->addMenu(QStringLiteral("&Sort by"));
    mnuSortAccountNo = item(mnuSortBy, "&Account no.", &TfrmGLBudget::mnuSortAccountNoClick);
    mnuSortName = item(mnuSortBy, "&Name", &TfrmGLBudget::mnuSortNameClick);
    auto* sortGroup = new QActionGroup(this);
    for (QAction* a : {mnuSortAccountNo, mnuSortName}) {
        a->setCheckable(true);
        sortGroup->addAction(a);
    }
    mnuSortAccountNo->setChecked(true);
    mnuView->addSeparator();
    item(mnuView, "&Totals", &TfrmGLBudget::mnuTotalsClick);
    item(mnuView, "&History", &TfrmGLBudget::mnuHistoryClick);
    AddRefreshAndHelp(mnuView, "GL Budget &Help", kHelpContext, [this] { mnuRefreshClick(); });

    MakePanel();
    // The panel starts with the Filter button; the record buttons go before it.
    PanelLeft = 2;
    AddPanelButton("New", "btnNew", [this] { mnuNewClick(); });
    AddPanelButton("Edit", "btnEdit", [this] { mnuEditClick(); });
    AddPanelButton("Delete", "btnDelete", [this] { mnuDeleteClick(); });
    AddPanelButton("Copy", "btnCopy", [this] { mnuCopyClick(); });
    for (QWidget* moved : {Panel1->findChild<QWidget*>(QStringLiteral("btnFilter")), static_cast<QWidget*>(imgFilterOff)}) {
        moved->move(moved->x() + Scaled(PanelLeft - 2), moved->y());
    }
    PanelLeft += 49 + 14;
    AddPanelButton("Find", "btnFind", [this] { mnuFindClick(); });
    AddPanelButton("Totals", "btnTotals", [this] { mnuTotalsClick(); });
    AddPanelButton("History", "btnHistory", [this] { mnuHistoryClick(); });

    DesignedClientWidth = 0;
    DBGrid1 = NewYearAmountGrid(Client(), dsGLAccnt, "Amount", DesignedClientWidth);
    DBGrid1->OnDblClick = run(&TfrmGLBudget::mnuEditClick);
    DBGrid1->OnKeyPress = [this](char32_t& key) { DBGrid1KeyPress(key); };
    DBGrid1->OnTitleClick = [this](TColumn& column) { DBGrid1TitleClick(column); };
    auto popup = [&](const char* caption, auto handler) {
        auto* action = new QAction(QLatin1String(caption), DBGrid1);
        connect(action, &QAction::triggered, this, run(handler));
        DBGrid1->addAction(action);
    };
    popup("New", &TfrmGLBudget::mnuNewClick);
    popup("Edit", &TfrmGLBudget::mnuEditClick);
    popup("Delete", &TfrmGLBudget::mnuDeleteClick);
    auto* separator = new QAction(DBGrid1);
    separator->setSeparator(true);
    DBGrid1->addAction(separator);
    popup("Totals", &TfrmGLBudget::mnuTotalsClick);
    popup("History", &TfrmGLBudget::mnuHistoryClick);

    const QScreen* screen = QGuiApplication::primaryScreen();
    LayoutPanelAndGrid(DBGrid1, std::min(DesignedClientWidth, screen ? screen->size().width() : DesignedClientWidth));
    qryGLAccnt->Open();
}

TfrmGLBudget::~TfrmGLBudget() {
    DBGrid1->SetDataSource(nullptr);
    data_.reset();
}

TfrmGLBudget* TfrmGLBudget::Find() {
    return qobject_cast<TfrmGLBudget*>(Application().FindForm(QStringLiteral("frmGLBudget")));
}

void TfrmGLBudget::FormShow() {
    SizeOnFirstShow(*DBGrid1, Client()->width() == DesignedClientWidth && ScreenScale == 1.0 ? 12 : 11);
    if (qryGLAccnt->Active()) qryGLAccnt->First();
    ShowFilterState();
}

TInquiryFilter& TfrmGLBudget::FilterDialog() const { return TfrmGLBudgetFilter::Instance(); }
TInquiryFilter* TfrmGLBudget::ExistingFilterDialog() const { return TfrmGLBudgetFilter::Find(); }

void TfrmGLBudget::Sort(bool byName) {
    THourGlass wait;
    (byName ? mnuSortName : mnuSortAccountNo)->setChecked(true);
    ReplaceLine(kInquiryOrderLine, byName ? kBudgetOrderByName : kBudgetOrderByAccount);
    MarkSortColumn(*DBGrid1, byName);
}

void TfrmGLBudget::mnuSortAccountNoClick() { Sort(false); }
void TfrmGLBudget::mnuSortNameClick() { Sort(true); }

void TfrmGLBudget::DBGrid1TitleClick(TColumn& column) {
    if (column.FieldName() == "GLAccountwSubs") {
        QTimer::singleShot(0, this, [this] { RunGuarded([this] { mnuSortAccountNoClick(); }); });
    } else if (column.FieldName() == "AccountNamewSubs") {
        QTimer::singleShot(0, this, [this] { RunGuarded([this] { mnuSortNameClick(); }); });
    } else {
        OpenSortByMenu(*MenuBar(), *mnuView, *mnuSortBy);
    }
}

void TfrmGLBudget::DBGrid1KeyPress(char32_t& key) {
    if (key == U'\r') {
        key = 0;
        RunGuarded([this] { mnuEditClick(); });
    } else if (key > 27) {
        const char32_t typed = key;
        key = 0;
        RunGuarded([this, typed] { mnuFindClick(typed); });
    }
}

void TfrmGLBudget::mnuFindClick(char32_t firstKey) {
    TfrmGLBudgetFilter* filter = TfrmGLBudgetFilter::Find();
    FindAccountInList(*this, *qryGLAccnt, filter && mnuFilter->isChecked() ? filter->cboAccountType->currentIndex() : -1,
                      firstKey);
}

void TfrmGLBudget::mnuNewClick() {
    THourGlass wait;
    auto* form = new TfrmGLBudgetAccount();
    form->tblGLBudget->Append();
    form->Show();
}

void TfrmGLBudget::mnuEditClick() {
    if (qryGLAccnt->IsEmpty() || qryGLAccnt->FieldByName("GLAccountID")->IsNull()) return;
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
    if (qryGLAccnt->IsEmpty() || qryGLAccnt->FieldByName("GLYear")->IsNull()) return;
    std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblGLBudget", "GLBudget.DAT"));
    table->OnDeleteError = EditError;
    table->Open();
    if (table->Locate(kBudgetKey, BudgetKeyOf(*qryGLAccnt), {})) {
        const QString question = QStringLiteral("Delete %1 budget for '%2: %3'?")
                                     .arg(QString::number(qryGLAccnt->FieldByName("GLYear")->AsInteger()),
                                          ScreenText(qryGLAccnt->FieldByName("GLAccountwSubs")->AsString()),
                                          ScreenText(qryGLAccnt->FieldByName("AccountNamewSubs")->AsString()));
        if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbOK | mbCancel) != mrOk) return;
        repaint();
        table->Delete();
        table->FlushBuffers();
    }
    RefreshList();
    if (!qryGLAccnt->IsEmpty() && qryGLAccnt->FieldByName("GLAccountID")->IsNull()) qryGLAccnt->First();
}

void TfrmGLBudget::mnuCopyClick() {
    TfrmCopyBudget& dialog = TfrmCopyBudget::Instance();
    PlaceOver(dialog, *this);
    if (dialog.ShowModal() == mrOk) RefreshList();
}

void TfrmGLBudget::mnuImportClick() {
    if (!frmOstrel->HasAccess(QStringLiteral("Import"), QStringLiteral("Import"))) return;
    auto* dialog = new TfrmImportGLBudget();
    if (dialog->ShowModal() == mrOk) RefreshList();
}

void TfrmGLBudget::mnuTotalsClick() {
    if (!frmOstrel->HasAccess(QStringLiteral("GLBalances"), QStringLiteral("GL Totals"))) return;
    THourGlass wait;
    TfrmGLBalances* totals = TfrmGLBalances::Find();
    const bool existed = totals != nullptr;
    if (!totals) totals = new TfrmGLBalances();
    TfrmGLBalancesFilter* filter = TfrmGLBalancesFilter::Find();
    if (filter) ResetFilter(filter);
    else filter = &TfrmGLBalancesFilter::Instance();
    std::optional<std::int32_t> account;
    if (!qryGLAccnt->IsEmpty()) account = qryGLAccnt->FieldByName("GLAccountID")->AsInteger();
    OpenYearAmountWindow(*totals, existed, *filter, TfrmGLBudgetFilter::Find(), account);
}

void TfrmGLBudget::mnuHistoryClick() {
    if (!frmOstrel->HasAccess(QStringLiteral("GLHistory"), QStringLiteral("GL History"))) return;
    if (qryGLAccnt->IsEmpty()) return;
    TAccountJump jump;
    jump.ID = qryGLAccnt->FieldByName("GLAccountID")->AsInteger();
    jump.GLAccount = qryGLAccnt->FieldByName("GLAccount")->AsString();
    jump.AccountName = qryGLAccnt->FieldByName("AccountName")->AsString();
    jump.ConditionLine = JumpConditionLine("H.", "H.", 0, jump.ID);
    TfrmGLHistory::OpenForAccount(jump, std::nullopt);
}

void TfrmGLBudget::mnuExportClick() {
    ExportRows(QStringLiteral("GLBudget"), GLBalancesCsvHeader(), GLBalancesCsvRow);
}

void TfrmGLBudget::mnuPrintClick() {
    CheckPrinter();
    std::unique_ptr<TrptGLBudget> report;
    {
        THourGlass wait;
        report = std::make_unique<TrptGLBudget>(*qryGLAccnt);
    }
    TrptGLBudget::PreviewAndFree(std::move(report));
}

}  // namespace ostrel
