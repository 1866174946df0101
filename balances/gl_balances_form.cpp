/*
 * Shows yearly account amounts in a grid, one row per account, sub-account combination and year,
 * and links that window to the budget and history windows. TYearAmountWindow holds the shared
 * part: it builds the query from a design, adds calculated fields, lays out the grid and replaces
 * single lines of the statement to filter or sort. TfrmGLBalances adds menus, the display mode,
 * export and printing. The jumps prepare the other window's filter and statement first, show it,
 * and only then look for the account. RegisterBalancesWindows makes the windows reachable from the
 * main window and the chart of accounts.
 */
#include "balances/gl_balances_form.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "balances/balances_report.h"
#include "balances/gl_balances_filter.h"
#include "balances/gl_budget_form.h"
#include "balances/gl_history_filter.h"
#include "balances/gl_history_form.h"
#include "ledger/gl_account_search.h"
#include "ledger/gl_accounts_form.h"
#include "platform/application.h"
#include "platform/data_source.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/typed_fields.h"
#include "shell/command_rights.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "storage/components/query_component.h"
#include "storage/lib/database_error.h"

namespace ostrel {

// The year comes last, so the years of one account and sub-account combination follow each other
// in ascending order.
const char* const kBalancesOrderByAccount =
    "ORDER BY g.GLAccount, s1.SubAccount, s2.SubAccount, s3.SubAccount, a.GLYear";
const char* const kBalancesOrderByName =
    "ORDER BY g.AccountName, s1.SubAccountName, s2.SubAccountName, s3.SubAccountName, a.GLYear";

namespace {

constexpr int kHelpContext = 340;
// The part after the semicolon is for negative amounts, which show CR in place of a minus sign:
// -1234.5 appears as 1,234.50CR.
constexpr const char* kMoneyFormat = "#,###,##0.00#;#,###,##0.00#CR";

// A null field and title mark a period column, whose name and heading MakeGrid derives from its
// position. A null sample means the width is fitted without an example value.
struct TDesignedColumn {
    const char* Field;
    const char* Title;
    int Width;
    bool Centred;
    const char* Sample;  // a widest usual value
};

}  // namespace

std::vector<std::string> GLBalancesLines() {
    return {"SELECT g.GLAccountID, g.GLAccount, g.AccountName, g.AccountType,",
            "a.*,",
            "s1.SubAccount as SubAccount1, s1.SubAccountName as SubAccount1Name,",
            "s2.SubAccount as SubAccount2, s2.SubAccountName as SubAccount2Name,",
            "s3.SubAccount as SubAccount3, s3.SubAccountName as SubAccount3Name",
            "FROM GLAccnt g",
            "LEFT OUTER JOIN GLActual a on g.GLAccountID = a.GLAccountID",
            "LEFT OUTER JOIN GLAcSub1 s1 on a.SubAccount1ID = s1.SubAccountID",
            "LEFT OUTER JOIN GLAcSub2 s2 on a.SubAccount2ID = s2.SubAccountID",
            "LEFT OUTER JOIN GLAcSub3 s3 on a.SubAccount3ID = s3.SubAccountID",
            "WHERE 1=1",
            kBalancesOrderByAccount};
}

void AddGLBalancesFields(TComponent* owner, TVOVIDAQuery* query, bool withTotal,
                         std::function<TDisplayMode()> mode) {
    // Besides the stored columns this creates calculated ones, which have no place in the
    // statement and are filled by OnCalcFields. The mode arrives as a function, so each
    // calculation asks for the current mode and a change needs no new fields.
    const std::string prefix = query->Name();
    auto money = [&](const char* name, bool calculated) {
        auto* f = static_cast<TNumericField*>(AddQueryField(owner, query, prefix, ftCurrency, name, 0, calculated));
        f->SetDisplayFormat(kMoneyFormat);
        return f;
    };
    AddQueryField(owner, query, prefix, ftInteger, "GLAccountID");
    AddQueryField(owner, query, prefix, ftSmallint, "GLYear");
    money("OpeningBal", false);
    // The stored amounts get fields although the Totals grid shows the calculated periods: the
    // export reads them directly.
    for (int n = 1; n <= 12; ++n) money(("Amount" + std::to_string(n)).c_str(), false);
    for (int n = 1; n <= 12; ++n) {
        TField* f = money(("Period" + std::to_string(n)).c_str(), true);
        f->SetDisplayLabel("Period " + std::to_string(n));
        f->SetDisplayWidth(12);
    }
    AddQueryField(owner, query, prefix, ftString, "GLAccount", 10)->SetRequired(true);
    AddQueryField(owner, query, prefix, ftString, "AccountName", 50)->SetRequired(true);
    AddQueryField(owner, query, prefix, ftSmallint, "AccountType");
    for (const char* name : {"SubAccount1", "SubAccount2", "SubAccount3"}) {
        AddQueryField(owner, query, prefix, ftString, name, 5);
    }
    for (const char* name : {"SubAccount1Name", "SubAccount2Name", "SubAccount3Name"}) {
        AddQueryField(owner, query, prefix, ftString, name, 12);
    }
    AddQueryField(owner, query, prefix, ftString, "GLAccountwSubs", 28, true);
    AddQueryField(owner, query, prefix, ftString, "AccountNamewSubs", 89, true);
    if (withTotal) money("AmountTot", true);
    // Runs for each row. Accounts without a type are treated as type 0. A figure or total that has
    // no value is not assigned, so its cell stays blank instead of showing a zero.
    query->OnCalcFields = [withTotal, mode = std::move(mode)](TDataSet* d) {
        CalcAccountDisplay(*d);
        const TYearAmounts row = YearAmountsOf(*d);
        const TField* type = d->FieldByName("AccountType");
        const TPeriodFigures figures = PeriodFigures(mode(), type->IsNull() ? 0 : type->AsInteger(), row);
        for (int n = 0; n < 12; ++n) {
            // The figures count from 0 and the fields from 1, so figures[0] goes to Period1.
            TField* period = d->FieldByName("Period" + std::to_string(n + 1));
            if (figures[n]) period->SetAsCurrency(*figures[n]);
        }
        if (withTotal) {
            if (const auto total = TotalChange(row)) d->FieldByName("AmountTot")->SetAsCurrency(*total);
        }
    };
}

std::string GLBalancesCsvHeader() {
    // Names 24 columns: eleven here, twelve periods and the total. GLBalancesCsvRow must write its
    // values in the same order.
    std::string header = "GLAccount,Sub1,Sub2,Sub3,AccountName,Sub1Name,Sub2Name,Sub3Name,AccountType,GLYear,OpeningBal";
    for (int n = 1; n <= 12; ++n) header += ",Period" + std::to_string(n);
    return header + ",Total Change";
}

std::string GLBalancesCsvRow(const TDataSet& row) {
    auto text = [&](const char* name) { return CsvQuote(row.FieldByName(name)->AsString()); };
    // Both name lists follow the header: account and sub-account numbers first, then their names.
    std::string line = text("GLAccount");
    for (const char* name : {"SubAccount1", "SubAccount2", "SubAccount3", "AccountName", "SubAccount1Name",
                             "SubAccount2Name", "SubAccount3Name"}) {
        line += "," + text(name);
    }
    const TField* type = row.FieldByName("AccountType");
    line += std::string(",") + AccountTypeName(type->IsNull() ? 0 : type->AsInteger());
    line += "," + CsvNumber(row.FieldByName("GLYear"));
    line += "," + CsvNumber(row.FieldByName("OpeningBal"));
    // The period columns are filled from the stored amounts and not from the calculated Period
    // fields, so an export is the same in every display mode.
    for (int n = 1; n <= 12; ++n) line += "," + CsvNumber(row.FieldByName("Amount" + std::to_string(n)));
    // This field exists only on a query whose fields were added with the total, as
    // TYearAmountWindow does.
    return line + "," + CsvNumber(row.FieldByName("AmountTot"));
}

// ---------------------------------------------------------------------------

TYearAmountWindow::TYearAmountWindow(TDesign design)
    : TInquiryWindow(QLatin1String(design.Name), QLatin1String(design.Caption)), design_(std::move(design)) {
    // The query and its data source belong to data_, apart from the controls, so the destructor
    // can choose when they go. The query is only prepared here; MakeGrid opens it.
    qryGLAccnt = NewCompanyQuery(data_.get(), "qryGLAccnt");
    for (const std::string& line : design_.Lines) qryGLAccnt->SQL().Add(line);
    qryGLAccnt->SetMaxRowCount(-1);
    // The fields are added while the query is still closed, so the calculated ones are in place
    // for the first row read.
    AddGLBalancesFields(data_.get(), qryGLAccnt, true, design_.Mode);
    dsGLAccnt = new TDataSource(data_.get());
    dsGLAccnt->SetName("dsGLAccnt");
    dsGLAccnt->SetDataSet(qryGLAccnt);
}

TYearAmountWindow::~TYearAmountWindow() {
    // The grid is a child control and outlives this destructor's body, whereas data_ is released
    // in it. Detaching the grid first keeps it from holding a data source that is gone. It is null
    // if MakeGrid was never called.
    if (DBGrid1) DBGrid1->SetDataSource(nullptr);
    data_.reset();
}

void TYearAmountWindow::AddFindItem(QMenu* records) {
    QAction* find = records->addAction(QStringLiteral("&Find..."));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find, &QAction::triggered, this, [this] { RunGuarded([this] { mnuFindClick(); }); });
}

void TYearAmountWindow::AddViewMenu() {
    mnuView = MenuBar()->addMenu(QStringLiteral("&View"));
    AddFilterItem(mnuView);
    mnuSortBy = mnuView->addMenu(QStringLiteral("&Sort by"));
    mnuSortAccountNo = mnuSortBy->addAction(QStringLiteral("&Account no."));
    mnuSortName = mnuSortBy->addAction(QStringLiteral("&Name"));
    // Starts on the account number, the order GLBalancesLines puts into its statement.
    MakeRadioGroup(this, {mnuSortAccountNo, mnuSortName}, mnuSortAccountNo);
    connect(mnuSortAccountNo, &QAction::triggered, this, [this] { RunGuarded([this] { mnuSortAccountNoClick(); }); });
    connect(mnuSortName, &QAction::triggered, this, [this] { RunGuarded([this] { mnuSortNameClick(); }); });
}

void TYearAmountWindow::MakeGrid(const std::vector<std::pair<const char*, std::function<void()>>>& popup) {
    // The panel must exist by now, as the grid is laid out with it. Each popup entry pairs a
    // caption with an action; a null caption makes a separator.
    DBGrid1 = new TmyDBGrid(Client());
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetOptions({dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection});
    std::vector<TDesignedColumn> designed = {{"GLAccountwSubs", "Account no.", 122, false, nullptr},
                                             {"AccountNamewSubs", "Name", 331, false, nullptr},
                                             {"GLYear", "Year", 30, true, "2024"},
                                             {"OpeningBal", "Opening Balance", 93, true, "999,999.99CR"}};
    // The four fixed columns take indexes 0 to 3, so the periods occupy 4 to 15 and the total 16.
    // The arithmetic with i - 3 below depends on this: index 4 is period 1 and index 15 is period
    // 12.
    for (int n = 1; n <= 12; ++n) designed.push_back({nullptr, nullptr, 78, true, "999,999.99CR"});
    designed.push_back({"AmountTot", "Total Change", 82, true, "999,999.99CR"});
    // Starts with one pixel for each of the 17 columns plus a fixed part, 39 in all at scale 1,
    // and grows by each fitted width in the loop.
    DesignedClientWidth = static_cast<int>(designed.size()) + static_cast<int>(std::lround(ScreenScale * 16)) + 6;
    DBGrid1->BeginColumnUpdate();
    DBGrid1->AddColumn("GLAccountwSubs").SetWidth(0);  // the spacer that keeps the frozen columns in view
    for (std::size_t i = 0; i < designed.size(); ++i) {
        const TDesignedColumn& c = designed[i];
        // The field comes from the design's prefix, so another window can show different amounts,
        // while the heading is Period and the number in each case.
        const std::string field = c.Field ? c.Field : design_.AmountPrefix + std::to_string(i - 3);
        TColumn& column = DBGrid1->AddColumn(field);
        const std::string title = c.Title ? c.Title : "Period " + std::to_string(i - 3);
        // The first column starts out bold because the list starts sorted by account number; Sort
        // moves the mark later.
        column.SetTitle({title, c.Centred ? taCenter : taLeftJustify, i == 0});
        const int width = FittedColumnWidth(DBGrid1->font(), c.Width, title, QString::fromLatin1(c.Sample));
        column.SetWidth(width);
        DesignedClientWidth += width;
    }
    DBGrid1->EndColumnUpdate();
    DBGrid1->SetDataSource(dsGLAccnt);
    DBGrid1->OnDblClick = [this] { RunGuarded([this] { GridEnter(); }); };
    DBGrid1->OnKeyPress = [this](char32_t& key) { DBGrid1KeyPress(key); };
    DBGrid1->OnTitleClick = [this](TColumn& column) { DBGrid1TitleClick(column); };
    DBGrid1->OnCellBackground = [](int dataCol, TColumn&, bool selected, QColor& color) {
        // The spacer is column 0, so 1 to 3 are account number, name and year. A selected row
        // keeps its selection colour.
        if (dataCol >= 1 && dataCol <= 3 && !selected) color = QColor(0xE3, 0xE3, 0xE3);  // the system colour of 3-D light edges
    };
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const auto& [caption, action] : popup) {
        auto* item = new QAction(DBGrid1);
        if (caption) {
            item->setText(QLatin1String(caption));
            // The action is copied into the handler, because the list passed in may be gone by the
            // time the item is chosen.
            connect(item, &QAction::triggered, this, [action = action] { RunGuarded(action); });
        } else {
            item->setSeparator(true);
        }
        DBGrid1->addAction(item);
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The width is limited to the screen, if there is one. FormShow compares the actual width with
    // the designed one to choose between 12 and 11 rows.
    LayoutPanelAndGrid(DBGrid1, std::min(DesignedClientWidth, screen ? screen->size().width() : DesignedClientWidth));
    // Opened last, when the columns and the calculation of their fields are ready.
    qryGLAccnt->Open();
}

void TYearAmountWindow::FormShow() {
    // Twelve rows when the window has its designed width at the designed scale.
    SizeOnFirstShow(*DBGrid1, Client()->width() == DesignedClientWidth && ScreenScale == 1.0 ? 12 : 11);
    // Each showing goes back to the first row, including those that filters and jumps bring about
    // through CallFormShow. Code that wants another row must therefore locate it afterwards.
    if (qryGLAccnt->Active()) qryGLAccnt->First();
    ShowFilterState();
}

void TYearAmountWindow::Sort(bool byName) {
    THourGlass wait;
    (byName ? mnuSortName : mnuSortAccountNo)->setChecked(true);
    ReplaceLine(kInquiryOrderLine, byName ? design_.OrderByName : design_.OrderByAccount);
    // Starts at 1 to pass over the spacer, which carries the same field name as the account column
    // and would otherwise be marked too.
    for (int i = 1; i < DBGrid1->ColumnCount(); ++i) {
        TColumn& column = DBGrid1->Column(i);
        if (column.FieldName() != "GLAccountwSubs" && column.FieldName() != "AccountNamewSubs") continue;
        TColumn::TTitle title = column.Title();
        // One comparison serves both columns: the name column is bold when sorting by name, the
        // account column when not.
        title.Bold = (column.FieldName() == "AccountNamewSubs") == byName;
        column.SetTitle(title);
    }
}

void TYearAmountWindow::mnuFindClick(char32_t firstKey) {
    const TInquiryFilter* filter = ExistingFilterDialog();
    // Of the filter only the account type narrows the search, and only while the filter is
    // switched on. Otherwise -1 gives an empty condition and the picker offers every type.
    FindAccountWithPicker(
        *this, *qryGLAccnt,
        BalancesTypeCondition(filter && mnuFilter->isChecked() ? filter->cboAccountType->currentIndex() : -1),
        firstKey);
}

void TYearAmountWindow::DBGrid1KeyPress(char32_t& key) {
    if (key == U'\r') {
        key = 0;
        RunGuarded([this] { GridEnter(); });
    } else if (key > 27) {
        // The character is saved before key is cleared; clearing it marks the keystroke as used,
        // and the search would otherwise receive 0.
        const char32_t typed = key;
        key = 0;
        RunGuarded([this, typed] { mnuFindClick(typed); });
    }
}

void TYearAmountWindow::DBGrid1TitleClick(TColumn& column) {
    if (column.FieldName() == "GLAccountwSubs") {
        // The sort waits until control is back in the event loop, because it changes the column
        // titles and the query while the grid is still handling the click on a title.
        QTimer::singleShot(0, this, [this] { RunGuarded([this] { mnuSortAccountNoClick(); }); });
    } else if (column.FieldName() == "AccountNamewSubs") {
        QTimer::singleShot(0, this, [this] { RunGuarded([this] { mnuSortNameClick(); }); });
    } else {
        // The other columns have no order of their own, so a click there opens the menu with the
        // two that exist.
        OpenSortByMenu(*MenuBar(), *mnuView, *mnuSortBy);
    }
}

void TYearAmountWindow::JumpTo(const TJumpTarget& target) {
    // Access is checked before the target window or its filter is created, so a refusal leaves no
    // trace.
    if (!frmOstrel->HasAccess(QLatin1String(target.Right), QLatin1String(target.Caption))) return;
    THourGlass wait;
    TYearAmountWindow* window = target.Find();
    // Noted before the window is made, since only one that was there already may need its showing
    // repeated below.
    const bool existed = window != nullptr;
    if (!window) window = target.Make();
    TfrmGLBalancesFilter* filter = target.FindFilter();
    if (filter) ResetFilter(filter);
    else filter = &target.MakeFilter();
    std::string line;
    // The cast gives null when this window's filter has never been opened or is of another kind;
    // the target is then shown unfiltered.
    const auto* from = qobject_cast<const TfrmGLBalancesFilter*>(ExistingFilterDialog());
    if (from && BalancesFilterInForce(from->Settings())) {
        filter->CopyFrom(*from);
        // The line is composed from the target's own filter after the copy, so what its dialog
        // shows and what its query uses agree.
        line = BalancesConditionLine(filter->Settings());
    }
    window->mnuFilter->setChecked(!line.empty());
    // Replaced on each jump, even by an empty line, which clears a condition left from earlier
    // use.
    window->ReplaceLine(kInquiryConditionLine, line);
    if (window->isMinimized()) window->showNormal();
    if (existed && window->isVisible()) window->CallFormShow();
    window->Show();
    // Comes after the showing, which moves to the first row. The account may be missing from the
    // target, for instance when it lies outside the filter, and the first row is then used.
    const bool onAccount = !qryGLAccnt->IsEmpty() &&
                           window->qryGLAccnt->Locate("GLAccountID", qryGLAccnt->FieldByName("GLAccountID")->AsVariant(), {});
    if (!onAccount) window->qryGLAccnt->First();
}

void TYearAmountWindow::JumpToHistory(bool withYear) {
    if (!Allowed(kGLHistoryRight)) return;
    if (qryGLAccnt->IsEmpty()) return;
    TAccountJump jump;
    jump.ID = qryGLAccnt->FieldByName("GLAccountID")->AsInteger();
    jump.GLAccount = qryGLAccnt->FieldByName("GLAccount")->AsString();
    jump.AccountName = qryGLAccnt->FieldByName("AccountName")->AsString();
    jump.ConditionLine = JumpConditionLine("H.", "H.", 0, jump.ID);
    const TField* year = qryGLAccnt->FieldByName("GLYear");
    // An account without amounts has a null year. The history then opens without one, just as when
    // the caller asks for no year.
    TfrmGLHistory::OpenForAccount(jump, withYear && !year->IsNull() ? std::optional<int>(year->AsInteger()) : std::nullopt);
}

// ---------------------------------------------------------------------------

TfrmGLBalances::TfrmGLBalances()
    : TYearAmountWindow({"frmGLBalances", "GL Totals", GLBalancesLines(), kBalancesOrderByAccount, kBalancesOrderByName,
                         "Period", [this] { return mode_; }}) {
    // Turns a handler of this class into a callback for a menu item. The display-mode lambda
    // handed to the base class reads mode_, which is not yet constructed at that point; it is
    // first needed when rows are calculated, which MakeGrid brings about at the end of this body.
    auto run = [this](auto handler) { return [this, handler] { RunGuarded([&] { (this->*handler)(); }); }; };
    QMenuBar* bar = MenuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    connect(file->addAction(QStringLiteral("&Print...")), &QAction::triggered, this, run(&TfrmGLBalances::mnuPrintClick));
    connect(file->addAction(QStringLiteral("&Export...")), &QAction::triggered, this,
            run(&TfrmGLBalances::mnuExportClick));
    file->addSeparator();
    connect(file->addAction(QStringLiteral("E&xit")), &QAction::triggered, this, [this] { RunGuarded([this] { Close(); }); });
    AddFindItem(bar->addMenu(QStringLiteral("&Records")));
    AddViewMenu();
    QMenu* data = mnuView->addMenu(QStringLiteral("&Data"));
    mnuDataAuto = data->addAction(QStringLiteral("&Auto (Balance or Net Change)"));
    mnuDataBalance = data->addAction(QStringLiteral("&Balance"));
    mnuDataNetChange = data->addAction(QStringLiteral("&Net Change"));
    // The group makes the three items exclusive, so checking one unchecks the others.
    auto* dataGroup = new QActionGroup(this);
    for (auto [item, mode] : {std::pair{mnuDataAuto, TDisplayMode::Auto}, std::pair{mnuDataBalance, TDisplayMode::Balance},
                              std::pair{mnuDataNetChange, TDisplayMode::NetChange}}) {
        item->setCheckable(true);
        dataGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, mode] { RunGuarded([&] { SetDisplayMode(mode); }); });
    }
    // Checking an item from code does not emit triggered, so the list is not refreshed here,
    // before the grid and its data exist.
    mnuDataAuto->setChecked(true);
    mnuView->addSeparator();
    connect(mnuView->addAction(QStringLiteral("&History")), &QAction::triggered, this,
            run(&TfrmGLBalances::mnuHistoryClick));
    connect(mnuView->addAction(QStringLiteral("&Budget")), &QAction::triggered, this,
            run(&TfrmGLBalances::mnuBudgetClick));
    AddRefreshAndHelp(mnuView, "GL Totals &Help", kHelpContext, [this] { mnuRefreshClick(); });

    // The panel and its buttons come before the grid, which is laid out with them and opens the
    // query.
    MakePanel();
    AddPanelButton("Find", "btnFind", [this] { mnuFindClick(); });
    AddPanelButton("History", "btnHistory", [this] { mnuHistoryClick(); });
    AddPanelButton("Budget", "btnBudget", [this] { mnuBudgetClick(); });
    MakeGrid({{"History", [this] { mnuHistoryClick(); }}, {"Budget", [this] { mnuBudgetClick(); }}});
}

TfrmGLBalances* TfrmGLBalances::Find() {
    return qobject_cast<TfrmGLBalances*>(Application().FindForm(QStringLiteral("frmGLBalances")));
}

void TfrmGLBalances::SetDisplayMode(TDisplayMode mode) {
    // Stored before the refresh, because the recalculated period fields ask for the mode. The
    // check mark is set here as well, so that calls not coming from the menu also show.
    mode_ = mode;
    (mode == TDisplayMode::Auto ? mnuDataAuto : mode == TDisplayMode::Balance ? mnuDataBalance : mnuDataNetChange)
        ->setChecked(true);
    RefreshList();
}

TInquiryFilter& TfrmGLBalances::FilterDialog() const { return TfrmGLBalancesFilter::Instance(); }
TInquiryFilter* TfrmGLBalances::ExistingFilterDialog() const { return TfrmGLBalancesFilter::Find(); }

void TfrmGLBalances::mnuHistoryClick() { JumpToHistory(true); }

void TfrmGLBalances::mnuBudgetClick() {
    // Passing functions instead of objects delays making the budget window until JumpTo has
    // checked access. The written return types convert the budget classes to the base types JumpTo
    // works with.
    JumpTo({"GLBudget", "GL Budget", []() -> TYearAmountWindow* { return TfrmGLBudget::Find(); },
            []() -> TYearAmountWindow* { return new TfrmGLBudget(); },
            []() -> TfrmGLBalancesFilter* { return TfrmGLBudgetFilter::Find(); },
            []() -> TfrmGLBalancesFilter& { return TfrmGLBudgetFilter::Instance(); }});
}

void TfrmGLBalances::mnuExportClick() {
    ExportRows(QStringLiteral("GLTotals"), GLBalancesCsvHeader(), GLBalancesCsvRow);
}

void TfrmGLBalances::mnuPrintClick() {
    // Checked first, so the report is not built when it could not be shown.
    RefuseWithoutPrinter();
    std::unique_ptr<TrptGLBalances> report;
    {
        // The inner block ends the hourglass once the report is built, before the preview opens.
        // The report is then handed over, and this method no longer owns it.
        THourGlass wait;
        report = std::make_unique<TrptGLBalances>(*this);
    }
    TrptGLBalances::PreviewAndFree(std::move(report));
}

// ---------------------------------------------------------------------------

namespace {

// The chart of accounts' jump to GL Totals or GL Budget: the window's filter
// preset on the account or the sub-account, the condition line as the jump
// gives it.
template <class Window, class Filter>
void JumpToYearAmounts(const TAccountJump& jump) {
    // Unlike TYearAmountWindow::JumpTo, the condition comes ready-made with the jump; the filter
    // is set only so that its dialog shows the matching choice.
    THourGlass wait;
    Window* window = Window::Find();
    const bool existed = window != nullptr;
    if (!window) window = new Window();
    Filter* filter = Filter::Find();
    if (filter) ResetFilter(filter);
    else filter = &Filter::Instance();
    if (jump.ID) {
        // Level 0 stands for the account itself and other levels for a sub-account of that level.
        // Without an ID the filter stays reset.
        if (jump.Level == 0) filter->SetAccount(*jump.ID, jump.GLAccount, jump.AccountName);
        else filter->SetSubAccountID(jump.Level, *jump.ID);
    }
    window->mnuFilter->setChecked(!jump.ConditionLine.empty());
    window->ReplaceLine(kInquiryConditionLine, jump.ConditionLine);
    if (window->isMinimized()) window->showNormal();
    if (existed && window->isVisible()) window->CallFormShow();
    window->Show();
    // Only a jump to an account has a row to look for. As in the other jump, this follows the
    // showing, which moves to the first row.
    if (jump.Level == 0 && jump.ID && !window->qryGLAccnt->Locate("GLAccountID", Variant(*jump.ID), {})) {
        window->qryGLAccnt->First();
    }
}

// The main window's command: the window unfiltered, its filter reset.
template <class Filter>
void OpenUnfiltered(TForm& form, bool) {
    // The cast relies on the registration below, which pairs this function only with windows
    // derived from TInquiryWindow.
    auto& window = static_cast<TInquiryWindow&>(form);
    ResetFilter(Filter::Find());
    window.mnuFilter->setChecked(false);
    window.ReplaceLine(kInquiryConditionLine, std::string());
}

}  // namespace

// The names are the keys by which other code asks for a window, so they must match the callers'
// text. Each command gets a function that makes the window and one that prepares it for opening.
void RegisterBalancesWindows() {
    RegisterCommandWindow(QStringLiteral("TfrmGLBalances"),
                          {[] { return new TfrmGLBalances(); }, OpenUnfiltered<TfrmGLBalancesFilter>});
    RegisterCommandWindow(QStringLiteral("TfrmGLBudget"),
                          {[] { return new TfrmGLBudget(); }, OpenUnfiltered<TfrmGLBudgetFilter>});
    RegisterCommandWindow(QStringLiteral("TfrmGLHistory"),
                          {[] { return new TfrmGLHistory(); },
                           [](TForm& form, bool) {
                               auto& window = static_cast<TfrmGLHistory&>(form);
                               ResetFilter(TfrmGLHistoryFilter::Find());
                               window.mnuFilter->setChecked(false);
                               // The command opens the history unfiltered and sorted by descending
                               // period. If that order is already set, only the condition is
                               // replaced. Otherwise the condition goes into the closed query and
                               // the sort command follows, so the statement has both changes
                               // before it is used again.
                               if (window.mnuSortPeriodDescending->isChecked()) {
                                   window.ReplaceLine(kInquiryConditionLine, std::string());
                               } else {
                                   window.Query().Close();
                                   window.Query().SQL().Put(kInquiryConditionLine, std::string());
                                   window.mnuSortPeriodDescendingClick();
                               }
                           }});
    // Totals and budget share one template because their windows and filters offer the same
    // members. The history has its own way of opening and is given no year, as the chart has none
    // to pass.
    RegisterAccountJump(QStringLiteral("TfrmGLBalances"), JumpToYearAmounts<TfrmGLBalances, TfrmGLBalancesFilter>);
    RegisterAccountJump(QStringLiteral("TfrmGLBudget"), JumpToYearAmounts<TfrmGLBudget, TfrmGLBudgetFilter>);
    RegisterAccountJump(QStringLiteral("TfrmGLHistory"),
                        [](const TAccountJump& jump) { TfrmGLHistory::OpenForAccount(jump, std::nullopt); });
}

}  // namespace ostrel
