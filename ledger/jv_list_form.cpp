/*
 * Builds and runs the journal voucher list: a read-only grid over the JV table, with a menu bar, a
 * button strip and a context menu that lead to the same handlers. The table, its data source and
 * the linked lines table belong to one component, and the table's current record is what Edit,
 * Delete, Copy and Print JV act on. Commands pass through a guarded call, so a handler may refuse
 * by throwing. Sorting switches the table's index and then brings menu checks and bold titles into
 * line with it. Deleting is split between the command, which commits or rolls back, and the
 * table's before-delete hook, which checks the voucher, starts the transaction and removes the
 * lines. Closing hides the window, so the next opening refreshes it and clears its filter.
 */
#include "ledger/jv_list_form.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <optional>

#include "ledger/copy_recurring_form.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/jv_copy.h"
#include "ledger/jv_filter_form.h"
#include "ledger/jv_find_form.h"
#include "ledger/jv_form.h"
#include "ledger/jv_post_form.h"
#include "ledger/jv_posting.h"
#include "ledger/jv_reports.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_voucher.h"
#include "platform/application.h"
#include "platform/data_source.h"
#include "platform/long_texts.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/work_progress.h"
#include "platform/help_service.h"
#include "platform/string_list.h"
#include "platform/typed_fields.h"
#include "shell/command_rights.h"
#include "shell/command_windows.h"
#include "shell/company_session.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/database_error.h"
#include "storage/lib/format_settings.h"

namespace ostrel {

namespace {

constexpr int kHelpContext = 320;

// Widths are design pixels, scaled when the grid is built. WidestText has two special values that
// must not be mixed up: null asks for the widest date, while "" adds no text demand beyond the
// small margin, leaving the width to Width and the title.
struct TDesignedColumn {
    const char* Field;
    const char* Title;
    int Width;
    TAlignment TitleAlignment;
    int Alignment;  // a TAlignment, or -1 for the field's own
    const char* WidestText;  // what the column must show whole; null: a date
};
// The field names are matched as text again in Sort and DBGrid1TitleClick, so a renamed field must
// change there too. Period has to stay first, because the constructor makes the title of column 0
// bold for the opening order.
constexpr TDesignedColumn kColumns[] = {
    {"Periodppyyyy", "Period", 51, taLeftJustify, taLeftJustify, "12/2024"},
    {"JVNumber", "JV no.", 47, taLeftJustify, taLeftJustify, "10000000"},
    {"SourceType", "Source", 45, taLeftJustify, -1, "AP Pmt"},
    {"TransDate", "Date", 74, taLeftJustify, -1, nullptr},
    {"TransDescription", "Description", 340, taLeftJustify, -1, ""},
    {"JVAmount", "Amount", 82, taCenter, -1, "(9,999,999.00)"},
    {"Recurring", "Recurring", 55, taCenter, taCenter, ""},
    {"Posted", "Posted", 41, taCenter, -1, ""},
};

QString JVText(const TVOVIDATable& table) {
    return QString::number(table.FieldByName("JVNumber")->AsInteger());
}

// Resets the filter dialog when there is one; its errors don't matter here.
void ResetFilterDialog() {
    if (TfrmJVsFilter* filter = TfrmJVsFilter::Find()) {
        try {
            filter->btnResetClick();
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

// The comparison is exact and case-sensitive. "AP" with "Chq" gives "AP Pmt", while "GL" with an
// empty type gives "GL " with the blank still at its end.
std::string JVSourceType(const std::string& source, const std::string& transType) {
    if (source == "AP" && transType == "Chq") return "AP Pmt";
    return source + " " + transType;
}

// The period isn't padded: 3 and 2024 give "3/2024". Compared as text, "10/2024" would come before
// "3/2024", so this text is for showing and not for ordering.
std::string JVPeriodText(int period, int year) { return std::to_string(period) + "/" + std::to_string(year); }

// The name must be the one the constructor passes to TForm. The cast yields null both for no form
// and for a form of another class.
TfrmJVs* TfrmJVs::Find() { return qobject_cast<TfrmJVs*>(Application().FindForm(QStringLiteral("frmJVs"))); }

// The order of the steps matters: fields before the table opens, the table before the menus and
// grid that use it, and the strip and columns before the window size, which is worked out from
// both.
TfrmJVs::TfrmJVs() : TForm(QStringLiteral("frmJVs")), data_(std::make_unique<TComponent>(nullptr)) {
    SetHelpContext(kHelpContext);
    setWindowTitle(QStringLiteral("Journal Vouchers"));
    SetKeyPreview(true);

    // The opening index has to agree with three other places: the initial value of order_, the two
    // menu checks set below and the bold title of column 0. Sort isn't called here to bring them
    // together.
    tblJV = NewAccountTable(data_.get(), "tblJV", "JV.DAT", "PeriodJVNumberDESC", false,
                            {"JVID", "GLYear", "GLPeriod", "JVNumber", "Source", "TransType", "TransDate",
                             "TransDescription", "JVAmount", "Posted", "AutoReverse", "Recurring"});
    // Periodppyyyy and SourceType aren't in the field list above; they come from this call. It
    // must run before the lines below look up Periodppyyyy and before the table opens.
    AddJVCalcFields(data_.get(), *tblJV);
    tblJV->OnCalcFields = [](TDataSet* d) { CalcJVFields(*d, true); };
    static_cast<TDateTimeField*>(tblJV->FieldByName("TransDate"))->SetDisplayFormat(LedgerDateFormat());
    // The part after the semicolon is for negative amounts: 1234.5 shows as 1,234.50 and -1234.5
    // as (1,234.50). The last # shows a third decimal when there is one.
    static_cast<TNumericField*>(tblJV->FieldByName("JVAmount"))->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
    for (const char* flag : {"Posted", "Recurring"}) {
        static_cast<TBooleanField*>(tblJV->FieldByName(flag))->SetDisplayValues("Yes;No");
    }
    // Deleting through tblJV runs this hook first, and an exception from it stops the delete. The
    // hook also starts a transaction that it doesn't end, so a new caller of tblJV->Delete must
    // commit or roll back as mnuDeleteClick does.
    tblJV->BeforeDelete = [this](TDataSet*) { tblJVBeforeDelete(); };
    tblJV->OnEditError = EditError;
    tblJV->FieldByName("JVAmount")->SetAlignment(taRightJustify);
    for (const char* centred : {"Source", "TransType", "Posted"}) tblJV->FieldByName(centred)->SetAlignment(taCenter);
    tblJV->FieldByName("Recurring")->SetAlignment(taCenter);
    tblJV->FieldByName("Periodppyyyy")->SetAlignment(taRightJustify);
    dsJV = new TDataSource(data_.get());
    dsJV->SetName("dsJV");
    dsJV->SetDataSet(tblJV);
    tblJVDet = NewAccountTable(data_.get(), "tblJVDet", "JVDet.DAT", "", false,
                               {"JVID", "Seq", "GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID",
                                "GLAmount", "LineDescription"});
    // The index starts with JVID, the field that links the lines to the voucher, so the table
    // holds just the lines of the current voucher, in Seq order. It stays closed here; the first
    // delete opens it.
    tblJVDet->SetIndexFieldNames("JVID;Seq");
    tblJVDet->SetMasterSource(dsJV);
    tblJVDet->SetMasterFields("JVID");
    tblJVDet->FieldByName("JVID")->SetRequired(true);
    qryJVUnpost = NewCompanyQuery(data_.get(), "qryJVUnpost");
    tblJV->Open();

    // The returned lambda holds this and handler by value, because it is called long after the
    // constructor's locals are gone. The inner lambda can capture by reference, as it is used
    // during the call.
    auto run = [this](void (TfrmJVs::*handler)()) {
        return [this, handler] { RunGuarded([&] { (this->*handler)(); }); };
    };
    auto item = [&](QMenu* menu, const char* caption, void (TfrmJVs::*handler)()) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        connect(action, &QAction::triggered, this, run(handler));
        return action;
    };
    QMenuBar* bar = MenuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    item(file, "&Print List...", &TfrmJVs::mnuPrintClick);
    item(file, "Print Selected &JV...", &TfrmJVs::mnuPrintJVClick);
    file->addSeparator();
    connect(file->addAction(QStringLiteral("E&xit")), &QAction::triggered, this, [this] { RunGuarded([this] { Close(); }); });
    QMenu* records = bar->addMenu(QStringLiteral("&Records"));
    item(records, "&New", &TfrmJVs::mnuNewClick);
    item(records, "&Edit", &TfrmJVs::mnuEditClick);
    item(records, "&Delete", &TfrmJVs::mnuDeleteClick);
    item(records, "&Copy", &TfrmJVs::mnuCopyClick);
    item(records, "Copy &Recurring JVs...", &TfrmJVs::mnuCopyRecurringClick);
    records->addSeparator();
    item(records, "&Find...", &TfrmJVs::btnFindClick)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    records->addSeparator();
    item(records, "&Post...", &TfrmJVs::mnuPostClick);
    item(records, "&Unpost Selected JV", &TfrmJVs::mnuUnpostClick);
    item(records, "Unpost &All JVs", &TfrmJVs::mnuUnpostAllClick);
    mnuView = bar->addMenu(QStringLiteral("&View"));
    mnuFilter = mnuView->addAction(QStringLiteral("&Filter..."));
    mnuFilter->setCheckable(true);
    connect(mnuFilter, &QAction::triggered, this, [this](bool) {
        // Qt flips a checkable action before it sends triggered. The check is put back to the
        // table's real state first, so that cancelling the filter dialog doesn't leave a false
        // mark.
        mnuFilter->setChecked(tblJV->Filtered());
        RunGuarded([this] { mnuFilterClick(); });
    });
    mnuSortBy = mnuView->addMenu(QStringLiteral("&Sort by"));
    QMenu* period = mnuSortBy->addMenu(QStringLiteral("&Period /JV no."));
    mnuSortPeriod = period->menuAction();
    QMenu* date = mnuSortBy->addMenu(QStringLiteral("D&ate /JV no."));
    mnuSortDate = date->menuAction();
    auto sortItem = [&](QMenu* menu, const char* caption, TJVsOrder order) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setCheckable(true);
        // Choosing the order already in use makes Qt clear its check; Sort sets the checks of all
        // the orders again, so the mark comes back.
        connect(action, &QAction::triggered, this, [this, order] { RunGuarded([&] { Sort(order); }); });
        return action;
    };
    mnuSortPeriodAscending = sortItem(period, "&Ascending", TJVsOrder::PeriodAscending);
    mnuSortPeriodDescending = sortItem(period, "&Descending", TJVsOrder::PeriodDescending);
    mnuSortDateAscending = sortItem(date, "&Ascending", TJVsOrder::DateAscending);
    mnuSortDateDescending = sortItem(date, "&Descending", TJVsOrder::DateDescending);
    mnuSortJVno = sortItem(mnuSortBy, "&JV no.", TJVsOrder::JVNumber);
    mnuSortDescription = sortItem(mnuSortBy, "&Description", TJVsOrder::Description);
    for (QAction* a : {mnuSortPeriod, mnuSortDate}) a->setCheckable(true);
    // The submenu's own entry is checked as well as the order inside it, so the closed submenu
    // shows that the order in use is one of its two.
    mnuSortPeriod->setChecked(true);
    mnuSortPeriodDescending->setChecked(true);
    mnuView->addSeparator();
    item(mnuView, "&History", &TfrmJVs::mnuHistoryClick);
    item(mnuView, "&Refresh", &TfrmJVs::mnuRefreshClick)->setShortcut(Qt::Key_F5);
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    connect(help->addAction(QStringLiteral("JVs &Help")), &QAction::triggered, this,
            [] { ShowHelpContext(kHelpContext); });

    Panel1 = new QWidget(Client());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->installEventFilter(this);
    int left = Scaled(2);
    // Places each button one pixel after the one before, by moving left along. At a scale of 1, a
    // caption 30 pixels wide needs 44, so the minimum of 56 holds, and the next button starts at 2
    // + 56 + 1 = 59.
    auto speed = [&](const char* caption, const char* name, void (TfrmJVs::*handler)()) {
        auto* button = new QToolButton(Panel1);
        button->setObjectName(QLatin1String(name));
        button->setText(QLatin1String(caption));
        const int width = std::max(Scaled(56), button->fontMetrics().horizontalAdvance(button->text()) + Scaled(14));
        button->setGeometry(left, Scaled(2), width, Scaled(24));
        // A click on the strip leaves the keyboard focus where it was, so the arrow keys go on
        // working in the grid.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, run(handler));
        left += width + 1;
        return button;
    };
    speed("New", "btnNew", &TfrmJVs::mnuNewClick);
    speed("Edit", "btnEdit", &TfrmJVs::mnuEditClick);
    speed("Delete", "btnDelete", &TfrmJVs::mnuDeleteClick);
    speed("Copy", "btnCopy", &TfrmJVs::mnuCopyClick);
    speed("Recurring", "btnRecurring", &TfrmJVs::mnuCopyRecurringClick);
    speed("Filter", "btnFilter", &TfrmJVs::mnuFilterClick);
    // The filter-off mark sits on the Filter button's top right corner.
    imgFilterOff = new QLabel(QStringLiteral("\u2715"), Panel1);
    imgFilterOff->setObjectName(QStringLiteral("imgFilterOff"));
    imgFilterOff->setToolTip(QStringLiteral("Filter off"));
    imgFilterOff->setAlignment(Qt::AlignCenter);
    imgFilterOff->setStyleSheet(QStringLiteral("color: red; background: white; border: 1px solid gray;"));
    // The position is counted back from left, which at this point is just past the Filter button.
    // The mark must therefore be placed before the Find button moves left on.
    imgFilterOff->setGeometry(left - Scaled(13), Scaled(2), Scaled(11), Scaled(11));
    imgFilterOff->installEventFilter(this);
    imgFilterOff->hide();
    speed("Find", "btnFind", &TfrmJVs::btnFindClick);
    speed("Print", "btnPrint", &TfrmJVs::mnuPrintJVClick);
    speed("History", "btnHistory", &TfrmJVs::mnuHistoryClick);
    imgFilterOff->raise();

    DBGrid1 = new TDBGrid(Client());
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetOptions({dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                         dgAlwaysShowSelection});
    // Starts with one pixel per column and a fixed allowance, then grows by the width of each
    // column in the loop. At a scale of 1 the start is 8 + 16 + 5 = 29.
    DesignedClientWidth = static_cast<int>(std::size(kColumns)) + static_cast<int>(std::lround(16 * ScreenScale)) + 5;
    QFont boldFont = DBGrid1->font();
    boldFont.setBold(true);
    const QFontMetrics boldTitles(boldFont);
    for (const TDesignedColumn& c : kColumns) {
        TColumn& column = DBGrid1->AddColumn(c.Field);
        column.SetTitle({c.Title, c.TitleAlignment, false});
        // A title must fit bold, since it is bold while its column gives the order.
        const int titleWidth = boldTitles.horizontalAdvance(QLatin1String(c.Title)) + Scaled(8);
        // A date column holds the longest date of the regional formats.
        const QString widest = c.WidestText ? QString::fromLatin1(c.WidestText)
                                            : WidestDateText(DBGrid1->fontMetrics(), LedgerDateFormat());
        const int textWidth = DBGrid1->fontMetrics().horizontalAdvance(widest) + Scaled(8);
        // The column takes the largest of three needs: scaled design width, bold title and widest
        // text. At a scale of 1.5 the Period column's 51 becomes 76.5, rounded to 77, and a wider
        // title or text would still win.
        column.SetWidth(std::max({static_cast<int>(std::lround(c.Width * ScreenScale)), titleWidth, textWidth}));
        // With -1 no alignment is set on the column, so the one given to the field above stays in
        // force.
        if (c.Alignment >= 0) column.SetAlignment(static_cast<TAlignment>(c.Alignment));
        DesignedClientWidth += column.Width();
    }
    DBGrid1->Column(0).SetTitle({"Period", taLeftJustify, true});
    DBGrid1->SetDataSource(dsJV);
    DBGrid1->OnDblClick = run(&TfrmJVs::mnuEditClick);
    DBGrid1->OnKeyPress = [this](char32_t& key) {
        if (key == U'\r') {
            // Clearing the key marks it as used, so the grid doesn't also act on Enter.
            key = 0;
            RunGuarded([this] { mnuEditClick(); });
        }
    };
    DBGrid1->OnTitleClick = [this](TColumn& column) { DBGrid1TitleClick(column); };
    // With this policy Qt builds the context menu from the grid's own actions, in the order they
    // are added below. A null handler makes a separator.
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto popup = [&](const char* caption, void (TfrmJVs::*handler)()) {
        auto* action = new QAction(QLatin1String(caption), DBGrid1);
        if (handler) connect(action, &QAction::triggered, this, run(handler));
        else action->setSeparator(true);
        DBGrid1->addAction(action);
    };
    popup("New", &TfrmJVs::mnuNewClick);
    popup("Edit", &TfrmJVs::mnuEditClick);
    popup("Delete", &TfrmJVs::mnuDeleteClick);
    popup("Copy", &TfrmJVs::mnuCopyClick);
    popup("", nullptr);
    popup("Unpost", &TfrmJVs::mnuUnpostClick);
    popup("Print...", &TfrmJVs::mnuPrintJVClick);

    const int panelHeight = Scaled(28);
    const int gridHeight = Scaled(200);
    // On a narrow set of columns the button strip may be the wider part; the window must then be
    // wide enough for its last button, which ends just before left.
    DesignedClientWidth = std::max(DesignedClientWidth, left + 4);
    SetClientSize(DesignedClientWidth, panelHeight + gridHeight);
    Panel1->setGeometry(0, 0, DesignedClientWidth, panelHeight);
    DBGrid1->setGeometry(0, panelHeight, DesignedClientWidth, gridHeight);
    // The list opens directly under the main window, or at the top of the screen when there is no
    // main window.
    MoveFrameTo(QPoint(0, frmOstrel ? frmOstrel->frameGeometry().height() : 0));
}

// The grid is a child widget and outlives the members, since Qt deletes it in the base destructor.
// It must let go of dsJV before data_ frees the data source and the tables, or it would keep a
// pointer to a freed object.
TfrmJVs::~TfrmJVs() {
    DBGrid1->SetDataSource(nullptr);
    data_.reset();
}

// The tests run from left to right, so the field is read only from an open table that has records.
// A record without a JVID doesn't count as a voucher.
bool TfrmJVs::HasVoucher() const {
    return tblJV->Active() && !tblJV->IsEmpty() && !tblJV->FieldByName("JVID")->IsNull();
}

// Goes by the menu check and not by the table, so whoever switches the filter must set mnuFilter
// before calling this.
void TfrmJVs::ShowFilterState() {
    setWindowTitle(mnuFilter->isChecked() ? QStringLiteral("Journal Vouchers (Filtered)")
                                          : QStringLiteral("Journal Vouchers"));
    imgFilterOff->setVisible(mnuFilter->isChecked());
}

void TfrmJVs::FormShow() {
    // Zero means the window hasn't been shown yet. The first showing sizes the grid to exactly 13
    // rows: with rows of 19 pixels and a line of 1, that is 260, so a grid area of 200 makes the
    // window grow by 60. Later showings keep the size the user chose.
    if (DesignedClientHeight == 0) {
        const int rows = 13 * (DBGrid1->DefaultRowHeight() + DBGrid1->GridLineWidth());
        const int gridClient = DBGrid1->contentsRect().height();
        SetClientSize(Client()->width(), Client()->height() + rows - gridClient);
        DBGrid1->resize(DBGrid1->width(), Client()->height() - Panel1->height());
        DesignedClientHeight = Client()->height();
        DesignedClientWidth = Client()->width();
    }
    if (tblJV->Active()) tblJV->First();
    ShowFilterState();
}

// Returns to the size recorded at the first showing; until FormShow has run, the recorded height
// is 0.
void TfrmJVs::Panel1DblClick() { SetClientSize(DesignedClientWidth, DesignedClientHeight); }

// Hiding keeps the object and its open table, and the next opening uses them again. caNone cancels
// the close.
void TfrmJVs::FormClose(TCloseAction& action) { action = RemindToPost() ? caHide : caNone; }

bool TfrmJVs::RemindToPost() {
    // Nothing can be posted in a company that can't be written.
    if (!CompanyWritable()) return true;
    // Nobody is asked to post who may not post now: the list closes after a
    // login was cancelled, or the right was taken away since it opened.
    if (!CompanySession().AllowedAsStored(kJVsRight.Name)) return true;
    // The dialog is made before it is known whether it is needed, because it does the counting.
    // With nothing unposted it is deleted without being shown.
    auto* dialog = new TfrmJVsPost();
    if (dialog->UnpostedJVCount == 0) {
        delete dialog;
        return true;
    }
    // Only mrAbort keeps the list open. Posting, or leaving the dialog with another result, lets
    // it close.
    return ShowOver(*dialog) != mrAbort;
}

int TfrmJVs::ShowOver(TForm& dialog) {
    PlaceOver(dialog, *this);
    return dialog.ShowModal();
}

// ---------------------------------------------------------------------------
// Orders

void TfrmJVs::Sort(TJVsOrder order) {
    THourGlass wait;
    // Remembered for DBGrid1TitleClick, which uses it to choose between descending and ascending
    // at the next click.
    order_ = order;
    const bool period = order == TJVsOrder::PeriodAscending || order == TJVsOrder::PeriodDescending;
    const bool date = order == TJVsOrder::DateAscending || order == TJVsOrder::DateDescending;
    mnuSortPeriod->setChecked(period);
    mnuSortDate->setChecked(date);
    mnuSortJVno->setChecked(order == TJVsOrder::JVNumber);
    mnuSortDescription->setChecked(order == TJVsOrder::Description);
    mnuSortPeriodAscending->setChecked(order == TJVsOrder::PeriodAscending);
    mnuSortPeriodDescending->setChecked(order == TJVsOrder::PeriodDescending);
    mnuSortDateAscending->setChecked(order == TJVsOrder::DateAscending);
    mnuSortDateDescending->setChecked(order == TJVsOrder::DateDescending);
    // The names are looked up by the enum's value, so they must stand in the order of TJVsOrder:
    // DateAscending is 2 and picks "DateJVNumber". A new order needs an entry at the same place in
    // both.
    static const char* const kIndexes[] = {"PeriodJVNumber", "PeriodJVNumberDESC", "DateJVNumber",
                                           "DateJVNumberDESC", "JVNumber", "Description_PeriodJVNumberDESC"};
    tblJV->SetIndexName(kIndexes[static_cast<int>(order)]);
    tblJV->First();
    // Both directions of an order share a column, so period or date is enough to pick the title;
    // what is left after JVNumber is Description.
    const char* bold = period ? "Periodppyyyy" : date ? "TransDate" : order == TJVsOrder::JVNumber ? "JVNumber"
                                                                                                : "TransDescription";
    for (int i = 0; i < DBGrid1->ColumnCount(); ++i) {
        TColumn& column = DBGrid1->Column(i);
        const std::string& field = column.FieldName();
        // Only the four columns that can give the order have their title rewritten; the others
        // keep theirs as built.
        if (field != "Periodppyyyy" && field != "TransDate" && field != "JVNumber" && field != "TransDescription") {
            continue;
        }
        TColumn::TTitle title = column.Title();
        title.Bold = field == bold;
        column.SetTitle(title);
    }
}

// The Period and Date titles start with descending and turn on the next click: from JV no. order,
// a click on Period gives PeriodDescending and a second one PeriodAscending. JV no. and
// Description have one direction, so clicking them again sorts the same way.
void TfrmJVs::DBGrid1TitleClick(TColumn& column) {
    const std::string& field = column.FieldName();
    auto later = [this](TJVsOrder order) {
        // The sort waits until the grid has finished handling the click, since it changes the
        // titles and moves the table under the grid. With this as the context, Qt drops the call
        // if the list is destroyed first.
        QTimer::singleShot(0, this, [this, order] { RunGuarded([&] { Sort(order); }); });
    };
    if (field == "Periodppyyyy") {
        later(order_ == TJVsOrder::PeriodDescending ? TJVsOrder::PeriodAscending : TJVsOrder::PeriodDescending);
    } else if (field == "JVNumber") {
        later(TJVsOrder::JVNumber);
    } else if (field == "TransDate") {
        later(order_ == TJVsOrder::DateDescending ? TJVsOrder::DateAscending : TJVsOrder::DateDescending);
    } else if (field == "TransDescription") {
        later(TJVsOrder::Description);
    } else if (field == "SourceType" || field == "Recurring" || field == "Posted") {
        RunGuarded([this] { mnuFilterClick(); });
    } else {
        // Of the columns in kColumns only JVAmount gets here. It has no index order, so the click
        // offers the orders that exist.
        OpenSortByMenu(*MenuBar(), *mnuView, *mnuSortBy);
    }
}

void TfrmJVs::mnuRefreshClick() {
    THourGlass wait;
    tblJV->Refresh();
}

// ---------------------------------------------------------------------------
// Records

void TfrmJVs::mnuNewClick() {
    RequireAccess(kJVsRight);
    THourGlass wait;
    TfrmJV::Start([](TfrmJV& entry) { entry.NewVoucher(); });
}

void TfrmJVs::mnuEditClick() {
    RequireAccess(kJVsRight);
    // On an empty list, Edit, a double click and Enter all start a new voucher.
    if (!HasVoucher()) return mnuNewClick();
    THourGlass wait;
    // The id and title are taken before the refresh, because afterwards the current record may be
    // another voucher if this one is gone. The check below goes by the id for the same reason.
    const std::int32_t jvid = tblJV->FieldByName("JVID")->AsInteger();
    const std::string title = RecordTitle(tblJV);
    // The list reads the voucher again, as the entry window does: another copy
    // of the program may have posted, changed or deleted it since.
    if (!frmOstrel->VOVIDASession1->StrictChangeDetection()) tblJV->Refresh();
    if (!JournalVoucherStored(jvid)) {
        VoucherDeletedElsewhere(title);
        return;
    }
    TfrmJV::Start([jvid](TfrmJV& entry) { entry.OpenVoucher(jvid); });
}

void TfrmJVs::ShowSavedVoucher(std::int32_t jvid) {
    if (tblJV->Filtered()) tblJV->Refresh();
    // The result isn't checked: a voucher that the filter leaves out can't be found, and that is
    // no error.
    tblJV->Locate("JVID", Variant(jvid), {});
}

void TfrmJVs::mnuDeleteClick() {
    RequireAccess(kJVsRight);
    if (!HasVoucher()) return;
    TVOVIDADatabase* database = frmOstrel->VOVIDADatabase1;
    // tblJVBeforeDelete sets this once the transaction runs. If the user declines or a check
    // refuses, the flag is still false, so the handler below has nothing to roll back and only
    // passes the exception on.
    deleting_ = false;
    try {
        tblJV->Delete();
        // The commit stands inside the try, so a commit that fails is rolled back like a failed
        // delete.
        if (deleting_) database->Commit(true);
    } catch (...) {
        if (deleting_) {
            // Cleared before the rollback, so the flag doesn't stay set if the rollback itself
            // throws. After it both tables are read again, because lines removed in the
            // transaction are back in the database.
            deleting_ = false;
            database->Rollback();
            if (tblJV->State() != dsBrowse) tblJV->Cancel();
            tblJV->Refresh();
            if (tblJVDet->Active()) tblJVDet->Refresh();
        }
        throw;
    }
    deleting_ = false;
    // The lines table may never have been opened if no delete got that far, hence the test.
    if (tblJVDet->Active()) tblJVDet->FlushBuffers();
    if (tblJV->Active()) tblJV->FlushBuffers();
}

void TfrmJVs::tblJVBeforeDelete() {
    const QString number = JVText(*tblJV);
    if (MessageDlg(QStringLiteral("Delete JV '") + number + QStringLiteral("'?"), TMsgDlgType::mtConfirmation,
                   mbOK | mbCancel) != mrOk) {
        // Abort throws a silent exception: it leaves the hook and stops the delete, with no
        // further message to the user.
        Abort();
    }
    if (tblJV->FieldByName("Source")->AsString() != "GL") {
        throw vovida::EDatabaseError(
            (QStringLiteral("Unable to delete JV '") + number + QStringLiteral("'...\nIts source is not GL"))
                .toStdString());
    }
    // Edit takes the record lock and reads the record as it stands now.
    tblJV->Edit();
    // Read after Edit, so a voucher that another copy of the program has posted since the list was
    // loaded is still refused.
    if (tblJV->FieldByName("Posted")->AsBoolean()) {
        // The edit ends before the message appears, so the record isn't kept locked while the user
        // reads it.
        tblJV->Cancel();
        MessageDlg(QStringLiteral("Unable to delete JV '") + number +
                       QStringLiteral("' until unposted. Posted JVs cannot be deleted...\n\nTo delete you need to "
                                      "first unpost the JV using the button at the top right on the \"Edit\" "
                                      "screen\n(not available for JVs from a prior closed year, but you can "
                                      "re-open the year)."),
                   TMsgDlgType::mtInformation, mbOK);
        Abort();
    }
    repaint();
    // The lines and the header go together or not at all.
    try {
        StartCompanyTransaction({"JV", "JVDet"});
        // Set only after the transaction has started. If starting it throws, mnuDeleteClick must
        // not roll back a transaction that was never begun.
        deleting_ = true;
        if (!tblJVDet->Active()) tblJVDet->Open();
        if (!frmOstrel->VOVIDASession1->StrictChangeDetection()) tblJVDet->Refresh();
        // A voucher of many lines shows its progress; Cancel rolls the
        // transaction back, the voucher whole.
        TfrmWorkProgress progress(QStringLiteral("Delete JV"), QStringLiteral("Deleting JV '") + number + "'...",
                                  TWorkProgress::Cancellable);
        // The master link limits the count to this voucher's lines, so a voucher of 40 lines gives
        // a range of 40.
        progress.Work().SetRange(tblJVDet->RecordCount());
        tblJVDet->First();
        // There is no call to move on: deleting a line makes the next one current, and the loop
        // ends when the voucher has none left.
        while (!tblJVDet->IsEmpty()) {
            progress.Work().Step();
            tblJVDet->Delete();
        }
        progress.Work().EndCancel();
        // Ends the edit that held the record. Nothing in the header was changed, and the header
        // itself is removed by the Delete that called this hook, once it returns.
        tblJV->Cancel();
    } catch (...) {
        // Ends only the edit; the rollback is left to mnuDeleteClick, which gets the exception.
        // The state is tested because the edit may already have ended.
        if (tblJV->State() != dsBrowse) tblJV->Cancel();
        throw;
    }
}

void TfrmJVs::mnuCopyClick() {
    RequireAccess(kJVsRight);
    if (!HasVoucher()) return;
    if (tblJV->FieldByName("Source")->AsString() != "GL") {
        throw vovida::EDatabaseError(
            (QStringLiteral("Unable to copy JV '") + JVText(*tblJV) + QStringLiteral("'...\nIts source is not GL"))
                .toStdString());
    }
    const std::int32_t jvid = tblJV->FieldByName("JVID")->AsInteger();
    // Taken while the voucher is still current, for the message shown if it turns out to be
    // deleted.
    const std::string title = RecordTitle(tblJV);
    std::optional<TStoredVoucher> source;
    {
        THourGlass wait;
        // The voucher and its lines as one stored state: never part of a
        // delete or a save another copy of the program is making.
        source = ReadStoredVoucher(jvid);
    }
    // Empty when the voucher is no longer stored. The hourglass has gone by now, as its block
    // ended before any window opens.
    if (!source) {
        VoucherDeletedElsewhere(title);
        return;
    }
    OpenVoucherCopy(*source);
}

void TfrmJVs::VoucherDeletedElsewhere(const std::string& title) {
    MessageDlg(RecordDeletedMessage(title), TMsgDlgType::mtWarning, mbOK);
    // The list shows the vouchers as stored now.
    tblJV->Refresh();
}

// ---------------------------------------------------------------------------
// Commands of other windows

void TfrmJVs::mnuPrintClick() {
    // Comes first, so that no report is built when there is nothing to print it on.
    RefuseWithoutPrinter();
    std::unique_ptr<TrptJVs> report;
    {
        THourGlass wait;
        report = std::make_unique<TrptJVs>(*this);
    }
    PreviewAndFree(std::move(report));
}

void TfrmJVs::mnuPrintJVClick() {
    if (!HasVoucher()) return;
    RefuseWithoutPrinter();
    const std::string title = RecordTitle(tblJV);
    std::unique_ptr<TrptJV> report;
    {
        THourGlass wait;
        report = std::make_unique<TrptJV>(tblJV->FieldByName("JVID")->AsInteger(),
                                          tblJV->FieldByName("JVNumber")->AsInteger());
    }
    // The report looks the voucher up by its id while it is being built, so a deletion by another
    // copy of the program shows up here, before any preview.
    if (!report->VoucherStored) {
        VoucherDeletedElsewhere(title);
        return;
    }
    PreviewAndFree(std::move(report));
}

// Unposts nothing itself: it tells the user that a single voucher is unposted from the Edit
// screen.
void TfrmJVs::mnuUnpostClick() {
    MessageBox(QStringLiteral("Posted JVs (except those from prior years, but you can re-open the year) can be "
                              "unposted from the \u201CEdit\u201D screen if they need to be edited or deleted."),
               Application().Title(), mbOK, TMsgIcon::Information);
}

void TfrmJVs::mnuUnpostAllClick() {
    RequireAccess(kJVsRight);
    // The list is read again only when the call reports true, so that the Posted column shows the
    // new state.
    if (UnpostAllJournalVouchers()) mnuRefreshClick();
}

void TfrmJVs::mnuPostClick() {
    RequireAccess(kJVsRight);
    RequireWritableCompany();
    // The pointer is declared outside the block so that the hourglass covers building and placing
    // the dialog but is gone while the dialog waits for the user.
    TfrmJVsPost* dialog = nullptr;
    {
        THourGlass wait;
        dialog = new TfrmJVsPost();
        PlaceOver(*dialog, *this);
    }
    if (dialog->ShowModal() == mrOk) mnuRefreshClick();
}

// The same dialog instance serves each time, so its settings outlast one use. That is why
// ResetFilterDialog has to clear it wherever the list drops its filter.
void TfrmJVs::mnuFilterClick() { ShowOver(TfrmJVsFilter::Instance()); }

void TfrmJVs::btnFindClick() { ShowOver(TfrmJVsFind::Instance()); }

void TfrmJVs::mnuCopyRecurringClick() {
    RequireAccess(kJVsRight);
    TfrmCopyRecurringJVs* dialog = nullptr;
    {
        THourGlass wait;
        dialog = &TfrmCopyRecurringJVs::Instance();
        PlaceOver(*dialog, *this);
    }
    if (dialog->ShowModal() == mrOk) {
        mnuRefreshClick();
        // After a refresh the table may stand anywhere, so the list goes back to the top of the
        // current order.
        tblJV->First();
    }
}

void TfrmJVs::mnuHistoryClick() {
    if (!Allowed(kGLHistoryRight)) return;
    // No account: GL History opens unfiltered.
    THourGlass wait;
    RunAccountJump(QStringLiteral("TfrmGLHistory"), TAccountJump{});
}

void TfrmJVs::imgFilterOffClick() {
    // Errors in the reset are swallowed, so the table's filter still goes off below even if the
    // dialog can't be cleared.
    ResetFilterDialog();
    mnuFilter->setChecked(false);
    tblJV->SetFiltered(false);
    setWindowTitle(QStringLiteral("Journal Vouchers"));
    imgFilterOff->hide();
}

bool TfrmJVs::eventFilter(QObject* watched, QEvent* event) {
    // Events arrive here from the two widgets the constructor installed the filter on: a double
    // click on the strip restores the size and a click on the mark switches the filter off.
    // Whatever isn't handled goes on to TForm.
    if (ListStripEvent(watched, event, Panel1, imgFilterOff, [this] { Panel1DblClick(); },
                       [this] { imgFilterOffClick(); })) {
        return true;
    }
    return TForm::eventFilter(watched, event);
}

void RegisterJVsWindow() {
    // The first function makes the window; the second prepares it, and its flag tells a list that
    // was kept hidden from a new one.
    RegisterCommandWindow(QStringLiteral("TfrmJVs"), {[] { return new TfrmJVs(); },
                                                     [](TForm& window, bool existed) {
                                                         auto& list = static_cast<TfrmJVs&>(window);
                                                         if (existed) {
                                                             try {
                                                                 // The hidden list kept its table open, so its
                                                                 // records may be out of date; a new list has just
                                                                 // read them. A failed refresh doesn't prevent the
                                                                 // window from opening.
                                                                 list.tblJV->Refresh();
                                                             } catch (const std::exception&) {
                                                             }
                                                         }
                                                         ResetFilterDialog();
                                                         // The check and the table's filter are cleared
                                                         // together, because ShowFilterState sets the title
                                                         // and the mark from the check alone.
                                                         list.mnuFilter->setChecked(false);
                                                         list.tblJV->SetFiltered(false);
                                                     }});
}

}  // namespace ostrel
