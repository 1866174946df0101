/*
 * Shows ledger history lines in a read-only grid and lets the user sort, limit, print and export
 * them and open or copy the voucher behind a line. The window works by replacing numbered lines of
 * one SQL statement: the filter dialog writes the condition, the sort commands the order, and the
 * Max rows box the TOP limit, after which the query is opened again. Because of that, the order of
 * the statement's lines is a contract shared with the filter and with RowsCut. Other windows enter
 * through OpenForAccount, which reuses an existing window and brings the filter dialog into line
 * with the condition it sets.
 */
#include "balances/gl_history_form.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <cmath>

#include "balances/balances_report.h"
#include "balances/gl_history_filter.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/jv_copy.h"
#include "ledger/jv_form.h"
#include "ledger/stored_voucher.h"
#include "platform/application.h"
#include "platform/data_source.h"
#include "platform/db_error.h"
#include "platform/long_texts.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/typed_fields.h"
#include "shell/command_rights.h"
#include "shell/ostrel_form.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/date_time.h"
#include "storage/lib/format_settings.h"
#include "storage/lib/database_error.h"

namespace ostrel {

// Indexed by the item chosen in cboTop, so both lists must keep the same order and length. RowsCut
// reads the number back from behind "TOP ", which fixes the spelling of these texts.
const std::array<const char*, 6> kHistoryTopLines = {"TOP 100",    "TOP 1000",    "TOP 10000",
                                                     "TOP 100000", "TOP 1000000", "TOP 1500000"};

namespace {

constexpr int kHelpContext = 350;

// The ORDER BY line of a sort, and the field of the grid column whose title goes bold while that
// sort is in force.
struct TSortCommand {
    const char* OrderLine;
    const char* BoldField;
};
// Indexed by THistorySort, so the rows must follow the order of that enum. GLHistID at the end of
// a line settles ties, which keeps rows of equal date and voucher in a fixed order. Sorting uses
// stored columns, while the bold field may be a calculated one, such as SourceType for Source and
// TransType.
constexpr TSortCommand kSorts[hsCount] = {
    {"ORDER BY GLYear, GLPeriod, TransDate, JVNumber, GLHistID", "Periodppyyyy"},
    {"ORDER BY GLYear DESC, GLPeriod DESC, TransDate DESC, JVNumber DESC, GLHistID DESC", "Periodppyyyy"},
    {"ORDER BY TransDate, JVNumber, GLHistID", "TransDate"},
    {"ORDER BY TransDate DESC, JVNumber DESC, GLHistID DESC", "TransDate"},
    {"ORDER BY JVNumber, TransDate, GLHistID", "JVNumber"},
    {"ORDER BY JVNumber DESC, TransDate DESC, GLHistID", "JVNumber"},
    {"ORDER BY Source, TransType, TransDate, JVNumber, GLHistID", "SourceType"},
    {"ORDER BY TransDescription, TransDate, JVNumber, GLHistID", "TransDescription"},
    {"ORDER BY Amount, TransDate, JVNumber, GLHistID", "Amount"},
    {"ORDER BY Amount DESC, TransDate, JVNumber, GLHistID", "Amount"},
    {"ORDER BY GLAccount", "GLAccountwSubs"},
    {"ORDER BY AccountName", "AccountNamewSubs"},
};

// Decides both how the date field is formatted and how wide its column is made; the two must agree
// or dates could be cut off.
bool MonthFirst() {
    const std::string& format = vovida::FormatSettings().ShortDateFormat;
    return !format.empty() && (format[0] == 'M' || format[0] == 'm');
}

std::int32_t IntOrZero(const TField* f) { return f->IsNull() ? 0 : f->AsInteger(); }

// "JV 'n' not found...", for a voucher deleted or purged since it was posted.
void VoucherNotFound(const TField* number) {
    MessageDlg(QStringLiteral("JV '") + QString::fromStdString(number->AsString()) +
                   QStringLiteral("' not found...\nIt may have been deleted or purged."),
               TMsgDlgType::mtInformation, mbOK);
}

}  // namespace

const char* HistoryOrderLine(THistorySort sort) { return kSorts[sort].OrderLine; }

std::vector<std::string> GLHistoryLines() {
    return {"SELECT H.*,",
            "G.GLAccount, G.AccountName, G.AccountType,",
            "S1.SubAccount AS SubAccount1, S1.SubAccountName AS SubAccount1Name,",
            "S2.SubAccount AS SubAccount2, S2.SubAccountName AS SubAccount2Name,",
            "S3.SubAccount AS SubAccount3, S3.SubAccountName AS SubAccount3Name",
            "FROM GLHist H",
            "LEFT OUTER JOIN GLAccnt G ON G.GlAccountID = H.GLAccountID",
            "LEFT OUTER JOIN GLAcSub1 S1 ON S1.SubAccountID = H.SubAccount1ID",
            "LEFT OUTER JOIN GLAcSub2 S2 ON S2.SubAccountID = H.SubAccount2ID",
            "LEFT OUTER JOIN GLAcSub3 S3 ON S3.SubAccountID = H.SubAccount3ID",
            "",
            kSorts[hsPeriodDescending].OrderLine,
            ""};
}

// "GL" and "JVR" give "GL JVR"; only the pair "AP" and "Chq" is shown under another name, "AP
// Pmt". Grid and export both use this text, while the stored fields stay as they are.
std::string HistorySourceType(const std::string& source, const std::string& transType) {
    const std::string text = source + " " + transType;
    return text == "AP Chq" ? "AP Pmt" : text;
}

// A JVR line stands one period after the voucher it belongs to, so the search has to step back:
// period 5 of 2024 gives period 4, and period 1 of 2024 gives period 12 of 2023. Other types keep
// their own year and period.
std::pair<int, int> VoucherPeriodOfLine(int year, int period, const std::string& transType) {
    if (transType != "JVR") return {year, period};
    return period <= 1 ? std::pair{year - 1, 12} : std::pair{year, period - 1};
}

// Field names are built on the query's name, so the query must be named before this call. The
// fields marked as calculated are not in the SQL; OnCalcFields fills them for each row.
void AddGLHistoryFields(TComponent* owner, TVOVIDAQuery* query) {
    const std::string prefix = query->Name();
    auto add = [&](TFieldType type, const char* name, int size = 0, bool calculated = false) {
        return AddQueryField(owner, query, prefix, type, name, size, calculated);
    };
    for (const char* name : {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}) add(ftInteger, name);
    add(ftSmallint, "GLYear");
    add(ftSmallint, "GLPeriod");
    add(ftString, "Source", 2);
    add(ftString, "TransType", 3);
    add(ftInteger, "JVNumber");
    static_cast<TDateTimeField*>(add(ftDate, "TransDate"))->SetDisplayFormat(MonthFirst() ? "mmm d, yyyy" : "dd mmm yyyy");
    // The second part of the format is for negative amounts, which show CR in place of a minus
    // sign: -1234.5 reads "1,234.50CR".
    static_cast<TNumericField*>(add(ftCurrency, "Amount"))->SetDisplayFormat("#,###,##0.00# ;#,###,##0.00#CR ");
    add(ftString, "TransDescription", 60);
    for (const char* name : {"VendorID", "APInvoiceID", "ChequeID", "CustomerID", "ARInvoiceID", "PaymentID",
                             "AdjustmentID", "JVID"}) {
        add(ftInteger, name);
    }
    add(ftString, "GLAccount", 10);
    add(ftString, "AccountName", 50);
    for (const char* name : {"SubAccount1", "SubAccount2", "SubAccount3"}) add(ftString, name, 5);
    for (const char* name : {"SubAccount1Name", "SubAccount2Name", "SubAccount3Name"}) add(ftString, name, 12);
    // The sizes follow from the parts: 10 + 3 x 5 leaves three characters for separators in 28,
    // and 50 + 3 x 12 leaves three in 89. "12/2024" needs 7, and a source of 2, a space and a type
    // of 3 need 6. Widening a part means widening these too.
    add(ftString, "GLAccountwSubs", 28, true);
    add(ftString, "AccountNamewSubs", 89, true);
    add(ftString, "Periodppyyyy", 7, true);
    add(ftString, "SourceType", 6, true);
    // A Null year or period shows as 0 here, so the calculation never fails on an incomplete row.
    query->OnCalcFields = [](TDataSet* d) {
        CalcAccountDisplay(*d);
        d->FieldByName("Periodppyyyy")
            ->SetAsString(std::to_string(IntOrZero(d->FieldByName("GLPeriod"))) + "/" +
                          std::to_string(IntOrZero(d->FieldByName("GLYear"))));
        d->FieldByName("SourceType")
            ->SetAsString(HistorySourceType(d->FieldByName("Source")->AsString(), d->FieldByName("TransType")->AsString()));
    };
}

// These names must stay in the same order as the values GLHistoryCsvRow writes; a column added to
// one has to be added to the other.
std::string GLHistoryCsvHeader() {
    return "GLAccount,Sub1,Sub2,Sub3,AccountName,Sub1Name,Sub2Name,Sub3Name,GLYear,Period,Source,JV no.,Date,Amount,"
           "Description";
}

// Texts go through CsvQuote and numbers through CsvNumber. A Null date still gets its comma, so
// the amount and description after it stay in their columns.
std::string GLHistoryCsvRow(const TDataSet& row) {
    auto text = [&](const char* name) { return CsvQuote(row.FieldByName(name)->AsString()); };
    std::string line = text("GLAccount");
    for (const char* name : {"SubAccount1", "SubAccount2", "SubAccount3", "AccountName", "SubAccount1Name",
                             "SubAccount2Name", "SubAccount3Name"}) {
        line += "," + text(name);
    }
    line += "," + CsvNumber(row.FieldByName("GLYear")) + "," + CsvNumber(row.FieldByName("GLPeriod"));
    line += "," + text("SourceType") + "," + CsvNumber(row.FieldByName("JVNumber"));
    const TField* date = row.FieldByName("TransDate");
    // The short date format, its year whole: the file is read later, elsewhere.
    line += "," + (date->IsNull() ? std::string()
                                  : vovida::FormatDateTime("ddddd", date->AsDateTime(), WithFourDigitYears()));
    line += "," + CsvNumber(row.FieldByName("Amount"));
    return line + "," + text("TransDescription");
}

// ---------------------------------------------------------------------------

TfrmGLHistory::TfrmGLHistory() : TInquiryWindow(QStringLiteral("frmGLHistory"), QStringLiteral("GL History")) {
    qryGLHist = NewCompanyQuery(data_.get(), "qryGLHist");
    // The statement must be complete before the fields are added and the grid is attached. The
    // query is opened only at the very end of the constructor, when the row limit and the columns
    // are in place.
    for (const std::string& line : GLHistoryLines()) qryGLHist->SQL().Add(line);
    qryGLHist->SetMaxRowCount(-1);
    AddGLHistoryFields(data_.get(), qryGLHist);
    dsGLHist = new TDataSource(data_.get());
    dsGLHist->SetName("dsGLHist");
    dsGLHist->SetDataSet(qryGLHist);

    // Wraps a member function for a menu signal, so that it runs inside RunGuarded. The handler is
    // copied into the lambda because the signal fires long after the constructor has returned.
    auto run = [this](auto handler) { return [this, handler] { RunGuarded([&] { (this->*handler)(); }); }; };
    QMenuBar* bar = MenuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    connect(file->addAction(QStringLiteral("&Print...")), &QAction::triggered, this, run(&TfrmGLHistory::mnuPrintClick));
    connect(file->addAction(QStringLiteral("&Export...")), &QAction::triggered, this,
            run(&TfrmGLHistory::mnuExportClick));
    connect(file->addAction(QStringLiteral("&Copy JV")), &QAction::triggered, this,
            run(&TfrmGLHistory::mnuCopyJVClick));
    file->addSeparator();
    connect(file->addAction(QStringLiteral("E&xit")), &QAction::triggered, this, [this] { RunGuarded([this] { Close(); }); });
    mnuView = bar->addMenu(QStringLiteral("&View"));
    AddFilterItem(mnuView);
    mnuSortBy = mnuView->addMenu(QStringLiteral("&Sort by"));
    auto* groups = new QActionGroup(this);
    auto leaf = [&](QMenu* menu, const char* caption, THistorySort sort) {
        QAction* a = menu->addAction(QLatin1String(caption));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, sort] { RunGuarded([&] { mnuSortClick(sort); }); });
        mnuSort[sort] = a;
        return a;
    };
    // Only the submenu's own action joins the exclusive group. The Ascending and Descending items
    // inside are outside it, so CheckSortItems has to clear and set them itself.
    auto twoWay = [&](const char* caption, THistorySort ascending, THistorySort descending) {
        QMenu* sub = mnuSortBy->addMenu(QLatin1String(caption));
        sub->menuAction()->setCheckable(true);
        groups->addAction(sub->menuAction());
        leaf(sub, "&Ascending", ascending);
        leaf(sub, "&Descending", descending);
    };
    auto single = [&](const char* caption, THistorySort sort) { groups->addAction(leaf(mnuSortBy, caption, sort)); };
    twoWay("&Period", hsPeriodAscending, hsPeriodDescending);
    twoWay("&Date", hsDateAscending, hsDateDescending);
    twoWay("&JV no.", hsJVNoAscending, hsJVNoDescending);
    single("&Source", hsSource);
    single("D&escription", hsDescription);
    twoWay("A&mount", hsAmountAscending, hsAmountDescending);
    single("&Account no.", hsAccountNo);
    single("Account &Name", hsAccountName);
    mnuSortPeriodDescending = mnuSort[hsPeriodDescending];
    // Must name the sort that GLHistoryLines starts with, since this only sets the check marks and
    // does not touch the statement.
    CheckSortItems(hsPeriodDescending);
    QAction* source = mnuView->addAction(QStringLiteral("&Source"));
    source->setVisible(false);
    mnuView->addSeparator();
    connect(mnuView->addAction(QStringLiteral("&JV")), &QAction::triggered, this, run(&TfrmGLHistory::mnuJVClick));
    AddRefreshAndHelp(mnuView, "GL History &Help", kHelpContext, [this] { mnuRefreshClick(); });

    MakePanel();
    AddPanelButton("Copy", "btnCopy", [this] { mnuCopyJVClick(); });
    AddPanelButton("JV", "btnJV", [this] { mnuJVClick(); });
    const int left = PanelLeft;
    auto* maxRows = new QLabel(QStringLiteral("Max rows:"), Panel1);
    maxRows->setGeometry(Scaled(left + 8), Scaled(6), Scaled(64), Scaled(17));
    cboTop = new QComboBox(Panel1);
    cboTop->setObjectName(QStringLiteral("cboTop"));
    cboTop->addItems({QStringLiteral("100"), QStringLiteral("1,000"), QStringLiteral("10,000"), QStringLiteral("100,000"),
                      QStringLiteral("1,000,000"), QStringLiteral("1,500,000")});
    cboTop->setCurrentIndex(0);
    cboTop->setGeometry(Scaled(left + 74), Scaled(3), FitWidth(*cboTop, Scaled(90)), Scaled(22));
    connect(cboTop, &QComboBox::activated, this, run(&TfrmGLHistory::cboTopChange));
    // Puts in the limit that belongs to the first item of the box before the first Open, so the
    // window starts with at most 100 rows.
    qryGLHist->SQL().Put(kHistoryTopLine, kHistoryTopLines[0]);

    DBGrid1 = new TDBGrid(Client());
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetOptions({dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection});
    struct TDesigned {
        const char* Field;
        const char* Title;
        int Width;
        TAlignment TitleAlignment;
        const char* Sample = nullptr;  // a widest usual value; none for the date
    };
    // The starting value is the space beside the columns, of which only the 16 grows with the
    // screen scale: 8 + 16 + 5 = 29 at scale 1, and 8 + 24 + 5 = 37 at 1.5. The loop then adds
    // each fitted column width.
    DesignedClientWidth = 8 + static_cast<int>(std::lround(ScreenScale * 16)) + 5;
    for (const TDesigned& c :
         {TDesigned{"Periodppyyyy", "Period", 47, taLeftJustify, "12/2024"},
          TDesigned{"TransDate", "Date", 74, taLeftJustify},
          TDesigned{"JVNumber", "JV no.", 47, taLeftJustify, "10000000"}, TDesigned{"SourceType", "Source", 45, taLeftJustify},
          TDesigned{"TransDescription", "Description", 340, taLeftJustify},
          TDesigned{"Amount", "Amount", 90, taCenter, "999,999.99CR "}, TDesigned{"GLAccountwSubs", "Account no.", 122, taLeftJustify},
          TDesigned{"AccountNamewSubs", "Name", 360, taLeftJustify}}) {
        TColumn& column = DBGrid1->AddColumn(c.Field);
        // The period title starts out bold because the list starts sorted by period; later sorts
        // move the bold in mnuSortClick.
        column.SetTitle({c.Title, c.TitleAlignment, std::string(c.Field) == "Periodppyyyy"});
        if (std::string(c.Field) == "JVNumber") column.SetAlignment(taLeftJustify);
        // The date column holds the longest date of the regional formats.
        const char* dateFormat = MonthFirst() ? "mmm d, yyyy" : "dd mmm yyyy";
        const QString sample = std::string(c.Field) == "TransDate" ? WidestDateText(DBGrid1->fontMetrics(), dateFormat)
                                                                   : QString::fromLatin1(c.Sample);
        const int width = FittedColumnWidth(DBGrid1->font(), c.Width, c.Title, sample);
        column.SetWidth(width);
        DesignedClientWidth += width;
    }
    DBGrid1->SetDataSource(dsGLHist);
    DBGrid1->OnDblClick = [this] { RunGuarded([this] { mnuJVClick(); }); };
    DBGrid1->OnKeyPress = [](char32_t& key) {
        if (key == U'\r') key = 0;
    };
    DBGrid1->OnTitleClick = [this](TColumn& column) { DBGrid1TitleClick(column); };
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (auto [caption, action] : {std::pair<const char*, std::function<void()>>{"JV", [this] { mnuJVClick(); }},
                                   std::pair<const char*, std::function<void()>>{"Copy JV", [this] { mnuCopyJVClick(); }}}) {
        auto* item = new QAction(QLatin1String(caption), DBGrid1);
        connect(item, &QAction::triggered, this, [action] { RunGuarded(action); });
        DBGrid1->addAction(item);
    }

    // The width is complete only after the column loop, so the layout has to come after it.
    LayoutPanelAndGrid(DBGrid1, DesignedClientWidth);
    qryGLHist->Open();
}

TfrmGLHistory::~TfrmGLHistory() {
    // The grid is a child widget and outlives this destructor's body, so it must let go of the
    // data source before data_ frees the source and the query.
    DBGrid1->SetDataSource(nullptr);
    data_.reset();
}

TfrmGLHistory* TfrmGLHistory::Find() {
    return qobject_cast<TfrmGLHistory*>(Application().FindForm(QStringLiteral("frmGLHistory")));
}

// The condition arrives ready made in jump.ConditionLine; the dialog is only set to show the same
// account and year. An existing dialog is reset first so that no earlier choice remains, while a
// new one starts out empty. The caller must pass a year that agrees with its condition line, as
// nothing here compares them.
TfrmGLHistory* TfrmGLHistory::OpenForAccount(const TAccountJump& jump, std::optional<int> year) {
    THourGlass wait;
    TfrmGLHistory* window = Find();
    const bool existed = window != nullptr;
    if (!window) window = new TfrmGLHistory();
    TfrmGLHistoryFilter* filter = TfrmGLHistoryFilter::Find();
    if (filter) ResetFilter(filter);
    else filter = &TfrmGLHistoryFilter::Instance();
    if (jump.ID) {
        // Level 0 means the main account; other levels are passed on as the sub-account level.
        if (jump.Level == 0) filter->SetAccount(*jump.ID, jump.GLAccount, jump.AccountName);
        else filter->SetSubAccountID(jump.Level, *jump.ID);
    }
    if (year) filter->PresetYear(*year);
    window->mnuFilter->setChecked(!jump.ConditionLine.empty());
    window->ReplaceLine(kInquiryConditionLine, jump.ConditionLine);
    if (window->isMinimized()) window->showNormal();
    // A window already on the screen gets FormShow called directly, which moves the list to its
    // first row and updates the filter display.
    if (existed && window->isVisible()) window->CallFormShow();
    window->Show();
    return window;
}

void TfrmGLHistory::FormShow() {
    DBGrid1->setFocus();
    SizeOnFirstShow(*DBGrid1, 12);
    if (qryGLHist->Active()) qryGLHist->First();
    ShowFilterState();
}

// The check marks, the order line and the bold title change together here, so a new way of sorting
// should go through this method. A column title is a copy, which is why it is written back after
// the change.
void TfrmGLHistory::mnuSortClick(THistorySort sort) {
    THourGlass wait;
    CheckSortItems(sort);
    ReplaceLine(kInquiryOrderLine, kSorts[sort].OrderLine);
    for (int i = 0; i < DBGrid1->ColumnCount(); ++i) {
        TColumn& column = DBGrid1->Column(i);
        TColumn::TTitle title = column.Title();
        title.Bold = column.FieldName() == kSorts[sort].BoldField;
        column.SetTitle(title);
    }
}

void TfrmGLHistory::CheckSortItems(THistorySort sort) {
    for (QAction* a : mnuSort) a->setChecked(false);
    mnuSort[sort]->setChecked(true);
    for (QAction* group : mnuSortBy->actions()) {
        // An entry is marked if it is the chosen item itself, as with Source, or if its submenu
        // contains it, as Period does for both of its directions. Setting the marks from code does
        // not emit triggered, so no second sort starts.
        const bool holds = group == mnuSort[sort] || (group->menu() && group->menu()->actions().contains(mnuSort[sort]));
        if (group->isCheckable()) group->setChecked(holds);
    }
}

void TfrmGLHistory::DBGrid1TitleClick(TColumn& column) {
    const std::string& field = column.FieldName();
    auto checked = [&](THistorySort s) { return mnuSort[s]->isChecked(); };
    THistorySort sort;
    // Period and date sort descending on the first click and change to ascending on the next; JV
    // no. and amount start ascending. The other columns have one direction, and account name is
    // the fallback for a field not listed.
    if (field == "Periodppyyyy") sort = checked(hsPeriodDescending) ? hsPeriodAscending : hsPeriodDescending;
    else if (field == "TransDate") sort = checked(hsDateDescending) ? hsDateAscending : hsDateDescending;
    else if (field == "JVNumber") sort = checked(hsJVNoAscending) ? hsJVNoDescending : hsJVNoAscending;
    else if (field == "Amount") sort = checked(hsAmountAscending) ? hsAmountDescending : hsAmountAscending;
    else if (field == "SourceType") sort = hsSource;
    else if (field == "TransDescription") sort = hsDescription;
    else if (field == "GLAccountwSubs") sort = hsAccountNo;
    else sort = hsAccountName;
    // Sorting rewrites the titles and the statement under the grid, so it waits until the grid has
    // finished handling the click. Only the sort value is captured, not the column reference.
    QTimer::singleShot(0, this, [this, sort] { RunGuarded([&] { mnuSortClick(sort); }); });
}

void TfrmGLHistory::cboTopChange() {
    THourGlass wait;
    qryGLHist->DisableControls();
    const int item = cboTop->currentIndex();
    try {
        qryGLHist->Close();
        // With no item chosen the limit line becomes empty, and RowsCut then reports nothing as
        // cut. If closing or changing the statement fails, the handler below reopens the list and
        // enables the controls before passing the error on.
        qryGLHist->SQL().Put(kHistoryTopLine, item >= 0 ? kHistoryTopLines[item] : "");
    } catch (...) {
        qryGLHist->Open();
        qryGLHist->EnableControls();
        throw;
    }
    qryGLHist->Open();
    qryGLHist->EnableControls();
}

// This one creates the dialog when there is none; ExistingFilterDialog below may return null, so a
// caller that only wants to look does not create a window.
TInquiryFilter& TfrmGLHistory::FilterDialog() const { return TfrmGLHistoryFilter::Instance(); }
TInquiryFilter* TfrmGLHistory::ExistingFilterDialog() const { return TfrmGLHistoryFilter::Find(); }

void TfrmGLHistory::mnuRefreshClick() {
    repaint();
    RefreshList();
}

// Returns null for an empty list, a line without a voucher number, a missing right or a voucher
// that is gone. The search runs inside the start of the voucher window, and Abort gives that
// window up when nothing is found.
TfrmJV* TfrmGLHistory::mnuJVClick() {
    if (!qryGLHist->Active() || qryGLHist->IsEmpty()) return nullptr;
    const TField* number = qryGLHist->FieldByName("JVNumber");
    if (number->IsNull() || !Allowed(kJVsRight)) return nullptr;
    THourGlass wait;
    bool found = false;
    try {
        // A window that finds no voucher, or fails to open it, is freed.
        return TfrmJV::Start([&](TfrmJV& jv) {
            const TField* jvid = qryGLHist->FieldByName("JVID");
            if (!jvid->IsNull()) {
                found = jv.tblJV->Locate("JVID", Variant(jvid->AsInteger()), {});
            } else {
                // Without a JVID the voucher is sought by year, period and number. A JVR line of
                // period 1 of 2024 with number 57 therefore looks for voucher 57 in period 12 of
                // 2023.
                const auto [year, period] = VoucherPeriodOfLine(IntOrZero(qryGLHist->FieldByName("GLYear")),
                                                                IntOrZero(qryGLHist->FieldByName("GLPeriod")),
                                                                qryGLHist->FieldByName("TransType")->AsString());
                found = jv.tblJV->Locate(
                    "GLYear;GLPeriod;JVNumber",
                    Variant::Array({Variant(year), Variant(period), Variant(number->AsInteger())}), {});
            }
            if (!found) Abort();
            jv.OpenVoucher(jv.tblJV->FieldByName("JVID")->AsInteger());
        });
    } catch (const vovida::EAbort&) {
        // EAbort has two origins. With found false it comes from the failed search and leads to
        // the message below; with found true the voucher was there and opening it was aborted, so
        // the exception goes on.
        if (found) throw;
    }
    VoucherNotFound(number);
    return nullptr;
}

TfrmJV* TfrmGLHistory::mnuCopyJVClick() {
    if (!qryGLHist->Active() || qryGLHist->IsEmpty()) return nullptr;
    const TField* number = qryGLHist->FieldByName("JVNumber");
    if (number->IsNull() || !Allowed(kJVsRight)) return nullptr;
    // Only vouchers entered in the ledger itself can be copied. Other sources raise an error with
    // a message instead of returning null as the checks above do.
    if (qryGLHist->FieldByName("Source")->AsString() != "GL") {
        throw vovida::EDatabaseError("Unable to copy JV '" + number->AsString() + "'...\nIts source is not GL");
    }
    // The voucher is read in a block of its own so that the hourglass is gone before a message or
    // the copy's window appears. A Null JVID is looked up as 0.
    std::optional<TStoredVoucher> source;
    {
        THourGlass wait;
        // The header fields come from the source voucher's own row (the
        // history row's description is the voucher's and the line's joined
        // and cut to 60), read whole with its lines.
        source = ReadStoredVoucher(IntOrZero(qryGLHist->FieldByName("JVID")));
    }
    if (!source) {
        VoucherNotFound(number);
        return nullptr;
    }
    return OpenVoucherCopy(*source);
}

// Tells whether the TOP limit hides rows, with the shown and the total number. With TOP 100 and 99
// rows shown, nothing can be cut and no count is run. With 100 shown and 2350 counted, the result
// is 100 and 2350; with exactly 100 counted, it is empty.
std::optional<TRowsCut> TfrmGLHistory::RowsCut() const {
    if (!qryGLHist->Active() || qryGLHist->SQL().Count() <= kHistoryTopLine) return std::nullopt;
    const std::string top = qryGLHist->SQL()[kHistoryTopLine];
    if (top.rfind("TOP ", 0) != 0) return std::nullopt;
    const std::int64_t limit = std::stoll(top.substr(4));
    const std::int64_t shown = qryGLHist->RecordCount();
    if (shown < limit) return std::nullopt;
    // The joins stay: a condition may name the account or a sub-account.
    TComponent owner(nullptr);
    TVOVIDAQuery* count = NewCompanyQuery(&owner, "qryGLHistCount", {"SELECT COUNT(*) AS LineCount"});
    // Copies the lines from FROM to the condition and leaves out order and limit, so the count
    // covers all matching rows. The parameters must be copied too, because the condition may
    // contain the date placeholders.
    for (int i = 5; i <= kInquiryConditionLine; ++i) count->SQL().Add(qryGLHist->SQL()[i]);
    count->SetParams(qryGLHist->Params());
    count->Open();
    const std::int64_t total = count->FieldByName("LineCount")->AsInteger();
    count->Close();
    if (total <= shown) return std::nullopt;
    return TRowsCut{shown, total};
}

void TfrmGLHistory::mnuExportClick() {
    ExportRows(QStringLiteral("GLHistory"), GLHistoryCsvHeader(), GLHistoryCsvRow);
}

void TfrmGLHistory::mnuPrintClick() {
    // The printer check comes before the report is built, so a refusal costs no work. The
    // hourglass ends with the inner block, before the preview opens, and the preview takes over
    // ownership of the report.
    RefuseWithoutPrinter();
    std::unique_ptr<TrptGLHistory> report;
    {
        THourGlass wait;
        report = std::make_unique<TrptGLHistory>(*this);
    }
    TrptGLHistory::PreviewAndFree(std::move(report));
}

}  // namespace ostrel
