/*
 * Shows the chart of accounts, or one of three sub-account tables, in a single grid and starts
 * everything that can be done to the current record. The grid stays bound to one data source, and
 * the combo box index, read through Level(), decides which table feeds it and which fields, index
 * and dialog are used. User actions enter through menus, buttons, grid events or the event filter
 * and run guarded. A delete goes from the question into a transaction, where the table's
 * before-delete handler checks for uses and may stop it by throwing. Jumps pass the current record
 * to handlers held in a map by class name, so the inquiry windows needn't be known here. The
 * filter menu's check mark must be set before the title and filter-off mark are updated from it.
 */
#include "ledger/gl_accounts_form.h"
#include "ledger/purge_form.h"
#include "ledger/year_end_form.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "ledger/gl_account_form.h"
#include "ledger/gl_account_search.h"
#include "ledger/gl_accounts_filter.h"
#include "ledger/import_gl_accounts_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "companydb/lookups_module.h"
#include "platform/application.h"
#include "platform/data_source.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/help_service.h"
#include "shell/command_rights.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

constexpr int kHelpContext = 310;

// The map is a local static, built on the first call, so a handler can be registered at any point
// of startup. Callers get a reference and change the one shared map.
QMap<QString, std::function<void(const TAccountJump&)>>& JumpHandlers() {
    static QMap<QString, std::function<void(const TAccountJump&)>> handlers;
    return handlers;
}

// None stands for "no current record": a closed table, an empty one or a null field. Callers rely
// on it to turn Edit into New, to skip a delete and to leave a jump without a condition.
std::optional<std::int32_t> IdOf(const TDataSet& table, const char* field) {
    if (!table.Active() || table.IsEmpty()) return std::nullopt;
    TField* f = table.FieldByName(field);
    if (f->IsNull()) return std::nullopt;
    return f->AsInteger();
}

// Asks "Delete 'number: name'?"; anything but OK aborts silently. Returns the
// quoted "'number: name'" that the refusals name.
QString ConfirmDelete(const std::string& number, const std::string& name) {
    // Number 1000 and name Cash give '1000: Cash'. Both texts go into one arg() call, so a "%1" or
    // "%2" inside an account name isn't taken for a placeholder.
    const QString what = QStringLiteral("'%1: %2'").arg(QString::fromStdString(number), QString::fromStdString(name));
    if (MessageDlg(QStringLiteral("Delete ") + what + QStringLiteral("?"), TMsgDlgType::mtConfirmation,
                   mbOK | mbCancel) != mrOk) {
        Abort();
    }
    return what;
}

// Thrown from within a before-delete handler, the exception leaves Delete() before the record is
// removed. The message reads "Unable to delete '1000: Cash'..." with the reason on the next line.
[[noreturn]] void RefuseDelete(const QString& what, const std::string& reason) {
    throw vovida::EDatabaseError((QStringLiteral("Unable to delete ") + what + QStringLiteral("...\n")).toStdString() +
                                 reason);
}

}  // namespace

// Prefix "G." at level 0 with ID 42 gives "WHERE (G.GLAccountID = 42)"; sub prefix "H." at level 2
// with ID 7 gives "WHERE (H.SubAccount2ID = 7)". The prefixes carry their own dot, so an empty one
// leaves the plain field name.
std::string JumpConditionLine(const std::string& accountPrefix, const std::string& subPrefix, int level,
                              std::optional<std::int32_t> id) {
    if (!id) return {};
    if (level == 0) return "WHERE (" + accountPrefix + "GLAccountID = " + std::to_string(*id) + ")";
    return "WHERE (" + subPrefix + "SubAccount" + std::to_string(level) + "ID = " + std::to_string(*id) + ")";
}

// Registering a class name again replaces its earlier handler.
void RegisterAccountJump(const QString& className, std::function<void(const TAccountJump&)> handler) {
    JumpHandlers()[className] = std::move(handler);
}

void UnregisterAccountJump(const QString& className) { JumpHandlers().remove(className); }

bool RunAccountJump(const QString& className, const TAccountJump& jump) {
    auto handler = JumpHandlers().find(className);
    if (handler == JumpHandlers().end()) return false;
    handler.value()(jump);
    return true;
}

// ---------------------------------------------------------------------------

TfrmGLAccounts::TfrmGLAccounts()
    : TForm(QStringLiteral("frmGLAccounts")), data_(std::make_unique<TComponent>(nullptr)) {
    SetHelpContext(kHelpContext);
    setWindowTitle(QStringLiteral("GL Accounts"));
    SetKeyPreview(true);

    // The account table is opened at the end of this block, while the sub-account table stays
    // closed until a level is chosen; cboSubaccountChange then sets its table name, so the one
    // given here is just a start value.
    tblGLAccnt = NewAccountTable(data_.get(), "tblGLAccnt", "GLAccnt.DAT", "GLAccount", false,
                                 {"GLAccountID", "GLAccount", "AccountName", "AccountType", "Suspended"}, true);
    tblGLAcSub = NewAccountTable(data_.get(), "tblGLAcSub", "GLAcSub1.DAT", "SubAccount", false,
                                 {"SubAccountID", "SubAccount", "SubAccountName", "Suspended"});
    for (TVOVIDATable* t : {tblGLAccnt, tblGLAcSub}) t->OnDeleteError = EditError;
    // These handlers run inside Delete(), and so inside the transaction that mnuDeleteClick opens.
    // An exception from them stops the delete.
    tblGLAccnt->BeforeDelete = [this](TDataSet*) { tblGLAccntBeforeDelete(); };
    tblGLAcSub->BeforeDelete = [this](TDataSet*) { tblGLAcSubBeforeDelete(); };
    dsGLAccnt = new TDataSource(data_.get());
    dsGLAccnt->SetName("dsGLAccnt");
    // The grid is tied to this data source for the window's life; changing the level swaps the
    // data set behind it and leaves the grid's binding alone.
    dsGLAccnt->SetDataSet(tblGLAccnt);
    tblGLAccnt->Open();

    // Turns a member handler into a callable that runs it through RunGuarded, so an exception such
    // as a refused delete passes there before it can reach Qt's signal code. The member pointer is
    // captured by value because the callable outlives the constructor.
    auto run = [this](void (TfrmGLAccounts::*handler)()) {
        return [this, handler] { RunGuarded([&] { (this->*handler)(); }); };
    };
    QMenuBar* bar = MenuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    connect(file->addAction(QStringLiteral("&Print...")), &QAction::triggered, this,
            run(&TfrmGLAccounts::mnuPrintClick));
    connect(file->addAction(QStringLiteral("E&xit")), &QAction::triggered, this, [this] { RunGuarded([this] { Close(); }); });
    QMenu* records = bar->addMenu(QStringLiteral("&Records"));
    connect(records->addAction(QStringLiteral("&New")), &QAction::triggered, this, run(&TfrmGLAccounts::mnuNewClick));
    connect(records->addAction(QStringLiteral("&Edit")), &QAction::triggered, this,
            run(&TfrmGLAccounts::mnuEditClick));
    connect(records->addAction(QStringLiteral("&Delete")), &QAction::triggered, this,
            run(&TfrmGLAccounts::mnuDeleteClick));
    records->addSeparator();
    QAction* find = records->addAction(QStringLiteral("&Find..."));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find, &QAction::triggered, this, run(&TfrmGLAccounts::mnuFindClick));
    connect(records->addAction(QStringLiteral("&Import...")), &QAction::triggered, this,
            run(&TfrmGLAccounts::mnuImportClick));
    mnuView = bar->addMenu(QStringLiteral("&View"));
    mnuFilter = mnuView->addAction(QStringLiteral("&Filter..."));
    mnuFilter->setCheckable(true);
    // Qt has already toggled the checkable action when triggered arrives. The mark is first put
    // back to the table's real filter state, so it stays right if the dialog is cancelled or a
    // sub-account level has no filter to offer.
    connect(mnuFilter, &QAction::triggered, this, [this](bool) {
        mnuFilter->setChecked(tblGLAccnt->Filtered() && Level() == 0);
        RunGuarded([this] { mnuFilterClick(); });
    });
    mnuSortBy = mnuView->addMenu(QStringLiteral("&Sort by"));
    mnuSortAccountNo = mnuSortBy->addAction(QStringLiteral("&Account no."));
    mnuSortName = mnuSortBy->addAction(QStringLiteral("&Name"));
    MakeRadioGroup(this, {mnuSortAccountNo, mnuSortName}, mnuSortAccountNo);
    connect(mnuSortAccountNo, &QAction::triggered, this, run(&TfrmGLAccounts::mnuSortAccountNoClick));
    connect(mnuSortName, &QAction::triggered, this, run(&TfrmGLAccounts::mnuSortNameClick));
    mnuView->addSeparator();
    connect(mnuView->addAction(QStringLiteral("&Totals")), &QAction::triggered, this,
            run(&TfrmGLAccounts::mnuTotalsClick));
    connect(mnuView->addAction(QStringLiteral("&History")), &QAction::triggered, this,
            run(&TfrmGLAccounts::mnuHistoryClick));
    connect(mnuView->addAction(QStringLiteral("&Budget")), &QAction::triggered, this,
            run(&TfrmGLAccounts::mnuBudgetClick));
    mnuView->addSeparator();
    QAction* refresh = mnuView->addAction(QStringLiteral("&Refresh"));
    refresh->setShortcut(Qt::Key_F5);
    connect(refresh, &QAction::triggered, this, run(&TfrmGLAccounts::mnuRefreshClick));
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    connect(help->addAction(QStringLiteral("GL Accounts &Help")), &QAction::triggered, this,
            [] { ShowHelpContext(kHelpContext); });

    Panel1 = new QWidget(Client());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Double clicks on the strip have no signal of their own; they come in through eventFilter.
    Panel1->installEventFilter(this);
    // Running x position in unscaled units. A button is 48 wide and advances it by 49, so New is
    // at 2, Edit at 51, Delete at 100 and Filter at 149; the filter-off mark follows at 198 and
    // Find at 212. Scaling is applied when the geometry is set, so it must not be applied to this
    // value as well.
    int left = 2;
    auto speed = [&](const QString& caption, const char* name, void (TfrmGLAccounts::*handler)()) {
        auto* button = new QToolButton(Panel1);
        button->setObjectName(QLatin1String(name));
        button->setText(caption);
        button->setGeometry(Scaled(left), Scaled(2), Scaled(48), Scaled(24));
        // Without focus of its own a clicked button leaves the keyboard in the grid, so typing to
        // find an account goes on working.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, run(handler));
        left += 49;
        return button;
    };
    speed(QStringLiteral("New"), "btnNew", &TfrmGLAccounts::mnuNewClick);
    speed(QStringLiteral("Edit"), "btnEdit", &TfrmGLAccounts::mnuEditClick);
    speed(QStringLiteral("Delete"), "btnDelete", &TfrmGLAccounts::mnuDeleteClick);
    speed(QStringLiteral("Filter"), "btnFilter", &TfrmGLAccounts::mnuFilterClick);
    imgFilterOff = new QLabel(QStringLiteral("\u2715"), Panel1);
    imgFilterOff->setObjectName(QStringLiteral("imgFilterOff"));
    imgFilterOff->setToolTip(QStringLiteral("Filter off"));
    imgFilterOff->setAlignment(Qt::AlignCenter);
    imgFilterOff->setGeometry(Scaled(left), Scaled(2), Scaled(12), Scaled(12));
    imgFilterOff->installEventFilter(this);
    imgFilterOff->hide();
    left += 14;
    speed(QStringLiteral("Find"), "btnFind", &TfrmGLAccounts::mnuFindClick);
    speed(QStringLiteral("Totals"), "btnTotals", &TfrmGLAccounts::mnuTotalsClick);
    speed(QStringLiteral("History"), "btnHistory", &TfrmGLAccounts::mnuHistoryClick);
    speed(QStringLiteral("Budget"), "btnBudget", &TfrmGLAccounts::mnuBudgetClick);
    cboSubaccount = new QComboBox(Panel1);
    cboSubaccount->setObjectName(QStringLiteral("cboSubaccount"));
    // The item index is the level: 0 the accounts, n the table GLAcSub followed by n. Reordering
    // these items would open the wrong tables.
    cboSubaccount->addItems({QStringLiteral("Main"), QStringLiteral("Subaccount 1"), QStringLiteral("Subaccount 2"),
                             QStringLiteral("Subaccount 3")});
    cboSubaccount->setGeometry(Scaled(left + 4), Scaled(3), FitWidth(*cboSubaccount, Scaled(92)), Scaled(22));
    // Qt sends activated for a choice by the user but not for setCurrentIndex, so code that sets
    // the index must call cboSubaccountChange itself, as OpenFrom does.
    connect(cboSubaccount, &QComboBox::activated, this, run(&TfrmGLAccounts::cboSubaccountChange));
    auto* subaccounts = new QToolButton(Panel1);
    subaccounts->setObjectName(QStringLiteral("btnSubaccounts"));
    subaccounts->hide();
    connect(subaccounts, &QToolButton::clicked, this, run(&TfrmGLAccounts::btnSubaccountsClick));

    DBGrid1 = new TDBGrid(Client());
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetOptions({dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                         dgAlwaysShowSelection});
    struct TDesigned {
        const char* Field;
        const char* Title;
        int Width;
    };
    // Three column lines, the scroll bar and the frame as designed, and the
    // indicator column, which is wider here than the design assumed.
    DesignedClientWidth = 3 + static_cast<int>(std::lround(ScreenScale * 16)) + 5 + Scaled(12);
    QFont boldFont = DBGrid1->font();
    boldFont.setBold(true);
    const QFontMetrics boldTitles(boldFont);
    // The order is relied on elsewhere: cboSubaccountChange addresses the columns by position, 0
    // the number, 1 the name and 2 the type.
    for (const TDesigned& c : {TDesigned{"GLAccount", "Account no.", 76}, TDesigned{"AccountName", "Name", 320},
                               TDesigned{"AccountTypeName", "Type", 92}}) {
        TColumn& column = DBGrid1->AddColumn(c.Field);
        column.SetTitle({c.Title, taLeftJustify, false});
        // A column is at least as wide as its title, which is bold while its column
        // is the sort order, so it must fit bold; the designed width is the least.
        const int titleWidth = boldTitles.horizontalAdvance(QString::fromUtf8(c.Title)) + Scaled(10);
        // At a screen scale of 1.5 the number column's 76 becomes 114; if its bold title needs
        // 120, the column gets 120.
        column.SetWidth(std::max(static_cast<int>(std::lround(c.Width * ScreenScale)), titleWidth));
        DesignedClientWidth += column.Width();
    }
    // The Name column takes up what the button strip needs beyond the columns.
    const int stripWidth = cboSubaccount->geometry().right() + 1 + Scaled(2);
    // With a strip of 560 and columns adding up to 530, the Name column grows by 30 and the client
    // width becomes 560, so the combo box at the end isn't cut off.
    if (stripWidth > DesignedClientWidth) {
        DBGrid1->Column(1).SetWidth(DBGrid1->Column(1).Width() + stripWidth - DesignedClientWidth);
        DesignedClientWidth = stripWidth;
    }
    // The last value makes the title bold, marking the number column as the starting sort order to
    // match the checked menu item.
    DBGrid1->Column(0).SetTitle({"Account no.", taLeftJustify, true});
    DBGrid1->SetDataSource(dsGLAccnt);
    DBGrid1->OnDblClick = run(&TfrmGLAccounts::mnuEditClick);
    DBGrid1->OnKeyPress = [this](char32_t& key) { DBGrid1KeyPress(key); };
    DBGrid1->OnTitleClick = [this](TColumn& column) { DBGrid1TitleClick(column); };
    // Under this policy Qt builds the right-click menu from the actions added to the grid below.
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (auto [caption, handler] :
         {std::pair{"New", &TfrmGLAccounts::mnuNewClick}, std::pair{"Edit", &TfrmGLAccounts::mnuEditClick},
          std::pair{"Delete", &TfrmGLAccounts::mnuDeleteClick}, std::pair{"Totals", &TfrmGLAccounts::mnuTotalsClick},
          std::pair{"History", &TfrmGLAccounts::mnuHistoryClick},
          std::pair{"Budget", &TfrmGLAccounts::mnuBudgetClick}}) {
        auto* item = new QAction(QLatin1String(caption), DBGrid1);
        connect(item, &QAction::triggered, this, run(handler));
        DBGrid1->addAction(item);
    }

    // The grid height is provisional; the first FormShow replaces it with one measured in rows.
    const int panelHeight = Scaled(28);
    const int gridHeight = Scaled(200);
    SetClientSize(DesignedClientWidth, panelHeight + gridHeight);
    Panel1->setGeometry(0, 0, DesignedClientWidth, panelHeight);
    DBGrid1->setGeometry(0, panelHeight, DesignedClientWidth, gridHeight);
    // Places the window to the right of the main window's width, at the top of the screen.
    if (frmOstrel) MoveFrameTo(QPoint(frmOstrel->frameGeometry().width(), 0));
}

TfrmGLAccounts::~TfrmGLAccounts() {
    // The grid is a child widget, destroyed later by the base class, while its data source belongs
    // to data_. It has to let go of the source before data_ is freed.
    DBGrid1->SetDataSource(nullptr);
    data_.reset();
}

// An existing window is either rebuilt at its old position or brought back to the main account
// list; without one a new window is made. The filter reset and the showing that follow are common
// to these paths.
TfrmGLAccounts* TfrmGLAccounts::OpenFrom(bool reopen, bool resetFilter) {
    if (!Allowed(kGLAccountsRight)) return nullptr;
    THourGlass wait;
    auto* window = qobject_cast<TfrmGLAccounts*>(Application().FindForm(QStringLiteral("frmGLAccounts")));
    if (window && reopen) {
        try {
            const QPoint place = window->pos();
            window->DetachCloseHandler();
            // FormClose merely hides the window, so close() doesn't free it and the delete below
            // is needed.
            window->close();
            delete window;
            window = new TfrmGLAccounts();
            window->MoveFrameTo(place);
        } catch (const std::exception&) {
            // Reopening in place is a courtesy; a window is still shown below.
        }
    } else if (window && window->cboSubaccount->currentIndex() != 0) {
        window->cboSubaccount->setCurrentIndex(0);
        window->cboSubaccountChange();
    }
    if (!window) window = new TfrmGLAccounts();
    if (resetFilter) {
        // The filter dialog keeps its own choice while hidden, so it is reset along with the list;
        // otherwise it would next show a choice that no longer applies. If that reset throws, the
        // lines below still clear the mark and the table's filter.
        if (TfrmGLAccountsFilter* filter = TfrmGLAccountsFilter::Find()) {
            try {
                filter->btnResetClick();
            } catch (const std::exception&) {
            }
        }
        window->mnuFilter->setChecked(false);
        window->tblGLAccnt->SetFiltered(false);
    }
    if (window->isMinimized()) window->showNormal();
    // Qt sends no new show event to a window that is already visible, so FormShow is called
    // directly to go back to the first record and bring the title up to date.
    if (window->isVisible()) window->FormShow();
    window->Show();
    return window;
}

// No selection, index -1, counts as the account list.
int TfrmGLAccounts::Level() const { return cboSubaccount->currentIndex() < 0 ? 0 : cboSubaccount->currentIndex(); }

// Goes by the menu's check mark and not by the table, so callers set the mark first.
void TfrmGLAccounts::ShowFilterState() {
    setWindowTitle(mnuFilter->isChecked() ? QStringLiteral("GL Accounts (Filtered)") : QStringLiteral("GL Accounts"));
    imgFilterOff->setVisible(mnuFilter->isChecked());
}

void TfrmGLAccounts::FormShow() {
    // Zero marks the first show, when the window is fitted to 12 rows. At scale 1 with a row
    // height of 20 and a line width of 1, rows is 252, the client height goes from 228 to 228 -
    // 200 + 252 + 4 = 284 and the grid gets 284 - 28 = 256. Later shows keep the size the user
    // gave the window.
    if (DesignedClientHeight == 0) {
        const int rows = 12 * (DBGrid1->GridLineWidth() + DBGrid1->DefaultRowHeight());
        SetClientSize(Client()->width(), Client()->height() - DBGrid1->height() + rows + Scaled(4));
        DBGrid1->resize(DBGrid1->width(), Client()->height() - Panel1->height());
        DesignedClientHeight = Client()->height();
        DesignedClientWidth = Client()->width();
    }
    DBGrid1->setFocus();
    if (TDataSet* shown = dsGLAccnt->DataSet(); shown && shown->Active()) shown->First();
    ShowFilterState();
}

void TfrmGLAccounts::cboSubaccountChange() {
    const int n = Level();
    if (n > 0) {
        // One table component serves the three levels, so it is closed, renamed and opened again:
        // level 2 opens GLAcSub2. The grid's fields are switched afterwards, once the new data set
        // is in place.
        tblGLAcSub->Close();
        tblGLAcSub->SetTableName("GLAcSub" + std::to_string(n));
        tblGLAcSub->Open();
        dsGLAccnt->SetDataSet(tblGLAcSub);
        DBGrid1->Column(0).SetFieldName("SubAccount");
        // The title is copied, changed and set back, so its alignment and bold state survive the
        // new caption.
        TColumn::TTitle title = DBGrid1->Column(0).Title();
        title.Caption = "Sub" + std::to_string(n) + " no.";
        DBGrid1->Column(0).SetTitle(title);
        DBGrid1->Column(1).SetFieldName("SubAccountName");
        // The sub-account tables are set up without a type field, so the column has nothing to
        // show at these levels.
        DBGrid1->Column(2).SetVisible(false);
        mnuFilter->setChecked(tblGLAcSub->Filtered());
    } else {
        dsGLAccnt->SetDataSet(tblGLAccnt);
        DBGrid1->Column(0).SetFieldName("GLAccount");
        TColumn::TTitle title = DBGrid1->Column(0).Title();
        title.Caption = "Account no.";
        DBGrid1->Column(0).SetTitle(title);
        DBGrid1->Column(1).SetFieldName("AccountName");
        DBGrid1->Column(2).SetVisible(true);
        mnuFilter->setChecked(tblGLAccnt->Filtered());
    }
    ShowFilterState();
    // The accounts and the sub-accounts have different index names, so the order chosen in the
    // menu must be applied anew to the table now shown.
    Sort(mnuSortName->isChecked());
    if (isVisible()) DBGrid1->setFocus();
}

// Sets the index of the table shown, returns to its first record and moves the bold title to the
// sorted column. It also checks the menu item, which matters when the sort came from a click on a
// title.
void TfrmGLAccounts::Sort(bool byName) {
    THourGlass wait;
    (byName ? mnuSortName : mnuSortAccountNo)->setChecked(true);
    TVOVIDATable* shown = Level() > 0 ? tblGLAcSub : tblGLAccnt;
    if (Level() > 0) shown->SetIndexName(byName ? "SubAccountName1" : "SubAccount");
    else shown->SetIndexName(byName ? "AccountName1" : "GLAccount");
    if (shown->Active()) shown->First();
    for (int i = 0; i < DBGrid1->ColumnCount(); ++i) {
        TColumn& column = DBGrid1->Column(i);
        const std::string& field = column.FieldName();
        const bool number = field == "GLAccount" || field == "SubAccount";
        const bool name = field == "AccountName" || field == "SubAccountName";
        if (!number && !name) continue;
        TColumn::TTitle title = column.Title();
        // Bold goes to the number column when byName is false (true != false) and to the name
        // column when it is true (false != true). The type column was skipped above and keeps its
        // title.
        title.Bold = number != byName;
        column.SetTitle(title);
    }
}

void TfrmGLAccounts::mnuSortAccountNoClick() { Sort(false); }
void TfrmGLAccounts::mnuSortNameClick() { Sort(true); }

void TfrmGLAccounts::DBGrid1TitleClick(TColumn& column) {
    const std::string& field = column.FieldName();
    if (field == "GLAccount" || field == "SubAccount") {
        // The zero timer lets the grid finish handling the click before Sort changes the column
        // titles.
        QTimer::singleShot(0, this, [this] { RunGuarded([this] { mnuSortAccountNoClick(); }); });
    } else if (field == "AccountName" || field == "SubAccountName") {
        QTimer::singleShot(0, this, [this] { RunGuarded([this] { mnuSortNameClick(); }); });
    } else {
        // The type column has no sort order here, so a click on it offers the menu of the two that
        // exist.
        OpenSortByMenu(*MenuBar(), *mnuView, *mnuSortBy);
    }
}

void TfrmGLAccounts::mnuRefreshClick() {
    THourGlass wait;
    (Level() > 0 ? tblGLAcSub : tblGLAccnt)->Refresh();
}

void TfrmGLAccounts::mnuNewClick() {
    RequireAccess(kGLAccountsRight);
    THourGlass wait;
    if (Level() > 0) {
        auto* dialog = new TfrmGLAccountSub();
        // The level must be opened before Insert, since it decides which sub-account table gets
        // the new record.
        dialog->OpenLevel(Level());
        dialog->tblGLAcSub->Insert();
        dialog->Show();
    } else {
        auto* dialog = new TfrmGLAccount();
        dialog->tblGLAccnt->Insert();
        dialog->Show();
    }
}

void TfrmGLAccounts::mnuEditClick() {
    RequireAccess(kGLAccountsRight);
    if (Level() > 0) {
        std::optional<std::int32_t> id = IdOf(*tblGLAcSub, "SubAccountID");
        // With no current record, Edit, a double click or Enter starts a new one instead.
        if (!id) return mnuNewClick();
        THourGlass wait;
        auto* dialog = new TfrmGLAccountSub();
        dialog->OpenLevel(Level());
        // Done before Locate, so the search runs on rows read again from the table.
        if (!frmOstrel->VOVIDASession1->StrictChangeDetection()) dialog->tblGLAcSub->Refresh();
        dialog->tblGLAcSub->Locate("SubAccountID", Variant(*id), {});
        dialog->Show();
    } else {
        std::optional<std::int32_t> id = IdOf(*tblGLAccnt, "GLAccountID");
        if (!id) return mnuNewClick();
        THourGlass wait;
        auto* dialog = new TfrmGLAccount();
        // The dialog has its own table, so it is placed on the record by ID and the cursor of the
        // list doesn't move.
        dialog->tblGLAccnt->Locate("GLAccountID", Variant(*id), {});
        dialog->Show();
    }
}

void TfrmGLAccounts::mnuDeleteClick() {
    RequireAccess(kGLAccountsRight);
    const int level = Level();
    TVOVIDATable* shown = level > 0 ? tblGLAcSub : tblGLAccnt;
    if (!IdOf(*shown, level > 0 ? "SubAccountID" : "GLAccountID")) return;
    // Kept in a member because the before-delete handlers get no text of their own and a refusal
    // has to name the record. On Cancel the call doesn't return, so nothing below runs.
    deleting_ = ConfirmDelete(shown->FieldByName(level > 0 ? "SubAccount" : "GLAccount")->AsUtf8(),
                              shown->FieldByName(level > 0 ? "SubAccountName" : "AccountName")->AsUtf8());
    // Paints at once where the question box stood, because the delete below keeps the event loop
    // from doing it.
    repaint();
    // The account and its rows of GL Totals that hold nothing go under GL
    // Accounts, asked again after the question.
    TWritesUnder writes{kGLAccountsRight};
    writes.Ask();
    // The usage check (the before-delete handlers), the clean-up of zero amount
    // rows and the delete run in one transaction over the record's table: a
    // window of another copy that stores a reference to the record holds that
    // table in its own transaction while it checks that the record exists,
    // so the check here can't miss a reference stored before the delete.
    InCompanyTransaction({AccountTable(level), "GLActual"}, [&] { shown->Delete(); });
    shown->FlushBuffers();
    // Reread after the transaction has ended, so the lookup lists drop the deleted account. The
    // module may not exist, hence the test.
    if (dmLookUps) dmLookUps->RereadAccounts();
}

// Reads the ID from the record about to go and looks for its first use; an empty text means there
// is none. The zero rows are removed only past that check, so a refused delete leaves them alone,
// and they go in the same transaction as the record.
void TfrmGLAccounts::CheckNoUse(int level, const char* idField) {
    const std::int32_t id = (level > 0 ? tblGLAcSub : tblGLAccnt)->FieldByName(idField)->AsInteger();
    const std::string use = FirstAccountUse(level, id);
    if (!use.empty()) RefuseDelete(deleting_, use);
    RemoveZeroGLActual(AccountKeyField(level), id);
}

void TfrmGLAccounts::tblGLAccntBeforeDelete() { CheckNoUse(0, "GLAccountID"); }

void TfrmGLAccounts::tblGLAcSubBeforeDelete() { CheckNoUse(Level(), "SubAccountID"); }

void TfrmGLAccounts::FindAccount(char32_t firstKey) {
    if (Level() > 0) {
        ShowMessage(QStringLiteral("\"Subaccounts Find\" may be added in a future version."));
        return;
    }
    // The filter text is passed only while the filter is on; one that is stored but switched off
    // counts as none.
    FindAccountWithPicker(*this, *tblGLAccnt, tblGLAccnt->Filtered() ? tblGLAccnt->Filter() : std::string(), firstKey);
}

// Setting key to 0 marks it as used, so the grid doesn't act on it too. Codes up to 27, such as
// Backspace (8), Tab (9) and Esc (27), are left to the grid, while typing "4" (52) opens the
// picker with that character. On a sub-account level typed characters stay with the grid, as there
// is no find for them.
void TfrmGLAccounts::DBGrid1KeyPress(char32_t& key) {
    if (key == U'\r') {
        key = 0;
        RunGuarded([this] { mnuEditClick(); });
    } else if (key > 27 && Level() == 0) {
        const char32_t typed = key;
        key = 0;
        RunGuarded([this, typed] { FindAccount(typed); });
    }
}

void TfrmGLAccounts::mnuFilterClick() {
    if (Level() > 0) {
        ShowMessage(QStringLiteral("\"Subaccounts Filter\" may be added in a future version."));
        return;
    }
    TfrmGLAccountsFilter& filter = TfrmGLAccountsFilter::Instance();
    PlaceOver(filter, *this);
    // The result isn't read here; a choice takes effect from within the dialog.
    filter.ShowModal();
}

// Clears the dialog's choice, the menu mark and the table's filter together, as these three must
// agree. A failure in the dialog doesn't keep the list from being unfiltered.
void TfrmGLAccounts::imgFilterOffClick() {
    if (TfrmGLAccountsFilter* filter = TfrmGLAccountsFilter::Find()) {
        try {
            filter->btnResetClick();
        } catch (const std::exception&) {
        }
    }
    mnuFilter->setChecked(false);
    tblGLAccnt->SetFiltered(false);
    setWindowTitle(QStringLiteral("GL Accounts"));
    imgFilterOff->hide();
}

void TfrmGLAccounts::btnSubaccountsClick() {
    ShowMessage(QStringLiteral("\"Customizable subaccount titles\" may be added in a future version."));
}

// Goes back to the size stored by the first FormShow.
void TfrmGLAccounts::Panel1DblClick() { SetClientSize(DesignedClientWidth, DesignedClientHeight); }

// The right is asked first, and a target without a handler ends the jump before any data is read.
// For a sub-account only the ID and the condition are filled; number and name stay empty. An empty
// list still jumps, with no ID and an empty condition.
void TfrmGLAccounts::Jump(const char* right, const char* caption, const QString& className,
                          const std::string& accountPrefix, const std::string& subPrefix) {
    if (!frmOstrel->HasAccess(QLatin1String(right), QLatin1String(caption))) return;
    if (!JumpHandlers().contains(className)) return;
    TAccountJump jump;
    jump.Level = Level();
    if (jump.Level == 0) {
        jump.ID = IdOf(*tblGLAccnt, "GLAccountID");
        if (jump.ID) {
            jump.GLAccount = tblGLAccnt->FieldByName("GLAccount")->AsString();
            jump.AccountName = tblGLAccnt->FieldByName("AccountName")->AsString();
        }
    } else {
        jump.ID = IdOf(*tblGLAcSub, "SubAccountID");
    }
    jump.ConditionLine = JumpConditionLine(accountPrefix, subPrefix, jump.Level, jump.ID);
    THourGlass wait;
    RunAccountJump(className, jump);
}

// The prefixes must match the table aliases in the target's statement. For level 2 and ID 7,
// Totals gets "WHERE (SubAccount2ID = 7)", while History gets "WHERE (H.SubAccount2ID = 7)".
void TfrmGLAccounts::mnuTotalsClick() { Jump("GLBalances", "GL Totals", QStringLiteral("TfrmGLBalances"), "G.", ""); }
void TfrmGLAccounts::mnuHistoryClick() { Jump("GLHistory", "GL History", QStringLiteral("TfrmGLHistory"), "H.", "H."); }
void TfrmGLAccounts::mnuBudgetClick() { Jump("GLBudget", "GL Budget", QStringLiteral("TfrmGLBudget"), "G.", ""); }

void TfrmGLAccounts::mnuPrintClick() {
    // Comes first, so no report is built when there is no printer.
    RefuseWithoutPrinter();
    std::unique_ptr<TrptGLAccounts> report;
    {
        // The inner block ends the hourglass before the preview opens.
        THourGlass wait;
        report = std::make_unique<TrptGLAccounts>(*this);
    }
    TrptGLAccounts::PreviewAndFree(std::move(report));
}

void TfrmGLAccounts::mnuImportClick() {
    if (!Allowed(kImportRight)) return;
    TfrmImportGLAccounts* dialog = nullptr;
    {
        THourGlass wait;
        dialog = new TfrmImportGLAccounts();
    }
    // The list and the lookups are reread only after OK; any other result leaves both as they
    // were.
    if (dialog->ShowModal() != mrOk) return;
    mnuRefreshClick();
    if (dmLookUps) dmLookUps->RereadAccounts();
}

bool TfrmGLAccounts::eventFilter(QObject* watched, QEvent* event) {
    // An event the strip has dealt with is reported as handled and goes no further; the rest go to
    // the base class.
    if (ListStripEvent(watched, event, Panel1, imgFilterOff, [this] { Panel1DblClick(); },
                       [this] { imgFilterOffClick(); })) {
        return true;
    }
    return TForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

void RegisterLedgerWindows() {
    RegisterYearEndWindow();
    RegisterPurgeWindow();
    RegisterJVsWindow();
    // The first function makes the window. The second takes an existing one, which the cast
    // requires to be of this class, and returns it to the unfiltered account list as OpenFrom
    // does.
    RegisterCommandWindow(QStringLiteral("TfrmGLAccounts"),
                          {[] { return new TfrmGLAccounts(); },
                           [](TForm& window, bool) {
                               auto& chart = static_cast<TfrmGLAccounts&>(window);
                               if (chart.cboSubaccount->currentIndex() != 0) {
                                   chart.cboSubaccount->setCurrentIndex(0);
                                   chart.cboSubaccountChange();
                               }
                               if (TfrmGLAccountsFilter* filter = TfrmGLAccountsFilter::Find()) {
                                   try {
                                       filter->btnResetClick();
                                   } catch (const std::exception&) {
                                   }
                               }
                               // The title and the filter-off mark aren't touched here; FormShow
                               // sets them from this check mark.
                               chart.mnuFilter->setChecked(false);
                               chart.tblGLAccnt->SetFiltered(false);
                           }});
}

}  // namespace ostrel
