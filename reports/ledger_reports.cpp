/*
 * Builds and fills three printed ledger reports on a shared page layout: account detail with its
 * history lines, a summary of four figures per account key, and a trial balance of actual against
 * budget. The base constructor lays out title, footer and an empty summary band; each derived
 * constructor then adds its column header and a line band whose callback is stored, not run. Load
 * reads the query into plain figures and sets the line band's item count, and during printing the
 * callback uses the item index to find its figures. So periods, years and query parameters must be
 * set before Load, and Load must finish before pages are generated. The query and tables belong to
 * one owner object, which outlives the layout.
 */
#include "reports/ledger_reports.h"

#include <array>
#include <functional>
#include <cctype>

#include "companydb/lookups_module.h"
#include "ledger/ledger_common.h"
#include "platform/component.h"
#include "platform/field.h"
#include "platform/report_layout.h"
#include "platform/screen_text.h"
#include "platform/variant.h"
#include "platform/work_progress.h"
#include "shell/company_record.h"
#include "shell/ostrel_form.h"
#include "storage/components/dataset_read_period.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/date_time.h"
#include "storage/lib/format_settings.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

using vovida::Currency;

namespace {

// The section after the semicolon is for negative amounts, so -1234.5 prints as 1,234.50CR where
// 1234.5 prints as 1,234.50.
constexpr const char* kBalanceFormat = "#,###,##0.00#;#,###,##0.00#CR";
// Negative amounts print in parentheses here, -1234.5 as (1,234.50), so the two formats must not
// be swapped between movement and balance columns.
constexpr const char* kDebitCreditFormat = "#,###,##0.00#;(#,###,##0.00#)";
constexpr double kWidth = 523;  // fits the printable width of A4 and Letter

const TReportFont kBold{QStringLiteral("Arial"), 8, true};
const TReportFont kPlain{QStringLiteral("Arial"), 8, false};

// A column of a layout: its left edge, width and alignment.
struct TColumn {
    double Left, Width;
    // Columns are right-aligned unless told otherwise, so amount columns give two numbers and text
    // columns add false.
    bool Right = true;
};

// One label serves many printed lines, so an absent value must clear the caption or the figure of
// an earlier line would stay. A value of zero is not absent and still prints as an amount.
void SetMoney(TQRLabel* label, const std::optional<Currency>& value, const char* format) {
    if (value) {
        label->SetAmount(*value, format);
    } else {
        label->SetCaption(QString());
    }
}


// The rows of the open query, in its order.
std::vector<TLedgerKeyRow> ReadRows(TVOVIDAQuery& query) {
    // The query must be open before this is called. First rewinds it, so a repeated read gives the
    // full set again, and a query without rows gives an empty vector.
    std::vector<TLedgerKeyRow> rows;
    const TLedgerKeyFields fields(query);
    for (query.First(); !query.Eof(); query.Next()) rows.push_back(ReadLedgerKeyRow(fields));
    return rows;
}

// The name and number of the vendor or customer of an AP or AR history line.
std::optional<std::pair<std::string, std::string>> PartyOf(const TDataSet& hist, const std::string& source) {
    // Other sources have no party, and without the lookup module there is nothing to search; both
    // leave the history line with its own description.
    if (!dmLookUps || (source != "AP" && source != "AR")) return std::nullopt;
    const bool vendor = source == "AP";
    TVOVIDATable* table = vendor ? dmLookUps->tblVendor : dmLookUps->tblCustomer;
    const TField* id = hist.FieldByName(vendor ? "VendorID" : "CustomerID");
    // hist must stand on the line in question, since the id is read from its current record. A
    // null id means the line names no party.
    if (!table || id->IsNull()) return std::nullopt;
    if (!table->Active()) table->Open();
    // Two result fields separated by a semicolon make the lookup return an array in that order:
    // element 0 is the name and element 1 the number, which also fixes the order of the returned
    // pair.
    const Variant found = table->Lookup(vendor ? "VendorID" : "CustomerID", Variant(id->AsInteger()),
                                        vendor ? "VendorName;VendorNo" : "CustomerName;CustomerNo");
    // An id without a matching record ends here, so a missing vendor or customer does not stop the
    // report.
    if (found.IsNull() || !found.IsArray()) return std::nullopt;
    return std::make_pair(found.Element(0).AsString(), found.Element(1).AsString());
}


// The columns of a report of one line per account key with four amounts.
struct TAmountColumns {
    TColumn Account, Name;
    // Left empty, no type label is created and the third text of a line is ignored.
    std::optional<TColumn> Type;
    // In printing order from left to right; the amounts callback writes its four labels in this
    // same order.
    std::array<TColumn, 4> Amounts;
};

// Places the lines of such a report in band (one per item) and its "Report
// Totals:" line in totals. texts gives a line's account, name and type;
// amounts writes a line's figures (index -1: the totals) into four labels.
void AddFourAmountLines(TQuickReport& report, TQRChildBand& band, TQRChildBand& totals, const TAmountColumns& c,
                        std::function<std::array<std::string, 3>(int)> texts,
                        std::function<void(TQRLabel* const*, int)> amounts) {
    // The report's font is set just before the labels meant to have it are added, so moving a
    // label past one of these assignments changes its typeface.
    report.Font = kPlain;
    // The account number prints whole on its line (in a smaller size when it
    // must): a code broken over lines reads as two; the name wraps.
    TQRLabel* lblAccount = band.AddLabel(QString(), c.Account.Left, 0, c.Account.Width);
    TQRLabel* lblName = band.AddLabel(QString(), c.Name.Left, 0, c.Name.Width);
    lblName->WordWrap = lblName->AutoStretch = true;
    TQRLabel* lblType = c.Type ? band.AddLabel(QString(), c.Type->Left, 0, c.Type->Width) : nullptr;
    std::array<TQRLabel*, 4> lblAmount;
    for (int i = 0; i < 4; ++i) {
        lblAmount[i] = band.AddLabel(QString(), c.Amounts[i].Left, 0, c.Amounts[i].Width, Qt::AlignRight);
    }
    // The callback runs during printing, long after this function has returned. It therefore
    // captures by value: the label pointers, the label array and both functions are copied.
    // Capturing by reference would leave it with dead locals.
    band.BeforePrint = [=](TQRBand& b, bool&) {
        const int index = static_cast<TQRChildBand&>(b).ItemIndex;
        const std::array<std::string, 3> text = texts(index);
        lblAccount->SetCaption(ScreenText(text[0]));
        lblName->SetCaption(ScreenText(text[1]));
        if (lblType) lblType->SetCaption(ScreenText(text[2]));
        amounts(lblAmount.data(), index);
    };

    // A band prints once per item, so a single empty item gives exactly one totals line, even when
    // the report has no account lines.
    totals.Items = QStringList{QString()};
    report.Font = kBold;
    totals.AddLabel(QStringLiteral("Report Totals:"), c.Name.Left, 5);
    report.Font = kPlain;
    std::array<TQRLabel*, 4> lblTotal;
    for (int i = 0; i < 4; ++i) {
        // The rule starts 10 in from the column's left edge and ends at its right edge: a column
        // at 265 with width 62 gets a rule from 275 to 327, over the right-aligned total.
        totals.AddRule(c.Amounts[i].Left + 10, 2, c.Amounts[i].Width - 10, 1);
        lblTotal[i] = totals.AddLabel(QString(), c.Amounts[i].Left, 5, c.Amounts[i].Width, Qt::AlignRight);
    }
    // The index -1 can't collide with a line, as those count from 0; the amounts callback must
    // test for it before indexing.
    totals.BeforePrint = [=](TQRBand&, bool&) { amounts(lblTotal.data(), -1); };
}

}  // namespace

// ---------------------------------------------------------------------------

TLedgerReport::TLedgerReport(const char* title, std::initializer_list<std::string> sql)
    : data_(std::make_unique<TComponent>(nullptr)), report_(std::make_unique<TQuickReport>()) {
    TQuickReport& report = *report_;
    report.ReportTitle = QLatin1String(title);
    report.PrintIfEmpty = true;
    // Without a main window the layout keeps its own default paper size.
    if (frmOstrel && frmOstrel->PaperIsA4) report.PaperSize = TQRPaperSize::A4;
    // The query is owned by data_, and the raw pointer stays valid as long as this report. An
    // empty sql list is allowed: the trial balance adds its statement afterwards.
    qryGLAccnt = NewCompanyQuery(data_.get(), "qryGLAccnt", sql);
    qryGLAccnt->SetMaxRowCount(-1);

    TQRBand& band = report.Band(TQRBandType::rbTitle);
    band.Height = 62;
    report.Font = TReportFont{QStringLiteral("Arial"), 14, true};
    band.AddSysData(TQRSysDataType::qrsReportTitle, QString(), 0, 0, kWidth, Qt::AlignHCenter);
    report.Font = TReportFont{QStringLiteral("Arial"), 9, true};
    lblCompanyName = band.AddLabel(QString(), 0, 19, kWidth, Qt::AlignHCenter);
    report.Font = kPlain;
    // This label and the next start blank; they are public members so that the code which chooses
    // the period and sub-accounts can write the captions.
    lblPeriod = band.AddLabel(QString(), 0, 33, kWidth, Qt::AlignHCenter);
    lblSubaccounts = band.AddLabel(QString(), 0, 45, kWidth, Qt::AlignHCenter);
    // Without a stored company record the name line stays blank and the report still prints.
    if (const TVOVIDATable* company = StoredCompanyRecord()) {
        lblCompanyName->SetCaption(ScreenText(company->FieldByName("CompanyName")->AsString()));
    }

    TQRBand& footer = report.Band(TQRBandType::rbPageFooter);
    footer.Height = 20;
    footer.AddRule(0, 2, kWidth, 1);
    footer.AddSysData(TQRSysDataType::qrsDateTime, QStringLiteral("Printed at "), 0, 6);
    // Starting at 523 - 100 = 423 with a width of 100, the page number ends flush with the right
    // edge.
    footer.AddSysData(TQRSysDataType::qrsPageNumber, QStringLiteral("Page "), kWidth - 100, 6, 100, Qt::AlignRight);

    // The lines hang below an empty summary band, which prints once after the
    // column header of the first page.
    TQRBand& summary = report.Band(TQRBandType::rbSummary);
    summary.Height = 0;
}

TLedgerReport::~TLedgerReport() {
    // The layout goes first, because its callbacks reach into this object's figures and its life
    // must not extend past the query and tables that data_ owns.
    report_.reset();
    data_.reset();
}

TQRChildBand& TLedgerReport::AddLineBand(double height, bool totals) {
    // Bands are added to the summary's children in call order, and each Load sets its line count
    // on the first child. A report must therefore add its line band before its totals band.
    TQRChildBand* band = report_->AddChildBand(report_->Band(TQRBandType::rbSummary),
                                               totals ? TQRBandType::rbSummary : TQRBandType::rbChild);
    band->Height = height;
    return *band;
}

void TLedgerReport::AddHeaderRules(double top) {
    TQRBand& header = report_->Band(TQRBandType::rbColumnHeader);
    // Two rules frame the column titles, one at 1 and one at top. The header ends 3 below the
    // second: top 28 gives a height of 31.
    header.AddRule(0, 1, kWidth, 1.5);
    header.AddRule(0, top, kWidth, 1.5);
    header.Height = top + 3;
}

std::shared_ptr<TReportPages> TLedgerReport::Prepare() {
    // Load runs on every call and starts its figures afresh, but it reopens the query only if that
    // is closed. A changed parameter or statement needs the query closed first.
    Load();
    return report_->Prepare();
}

void TLedgerReport::PreviewAndFree(std::unique_ptr<TLedgerReport> report) {
    {
        // Reading a year of a large ledger takes a while: its progress shows.
        TfrmWorkProgress progress(report->report_->ReportTitle, QStringLiteral("Reading the accounts..."));
        // loading_ points into the local progress window, so it may be used only while this block
        // runs.
        report->loading_ = &progress.Work();
        // Declared after the window and so destroyed before it: loading_ is null again before the
        // window goes, also when Load throws. The reference to report holds because ownership
        // moves only after the block.
        vovida::TScopeCleanup done([&report] { report->loading_ = nullptr; });
        report->Load();
    }
    // The reference is taken before the move, since report is empty afterwards. The layout is then
    // handed the object that owns it, which keeps both alive while the preview is open.
    TQuickReport& layout = report->QuickReport();
    layout.PreviewAndFree(std::move(report));
}

// ---------------------------------------------------------------------------
// General ledger

TrptGeneralLedger::TrptGeneralLedger()
    : TLedgerReport("General Ledger",
                    {"SELECT a.*,", "g.GLAccount, g.AccountName, g.AccountType,",
                     "s1.SubAccount as SubAccount1, s1.SubAccountName as SubAccount1Name,",
                     "s2.SubAccount as SubAccount2, s2.SubAccountName as SubAccount2Name,",
                     "s3.SubAccount as SubAccount3, s3.SubAccountName as SubAccount3Name", "FROM GLActual a",
                     "LEFT OUTER JOIN GLAccnt g on a.GLAccountID = g.GLAccountID",
                     "LEFT OUTER JOIN GLAcSub1 s1 on a.SubAccount1ID = s1.SubAccountID",
                     "LEFT OUTER JOIN GLAcSub2 s2 on a.SubAccount2ID = s2.SubAccountID",
                     "LEFT OUTER JOIN GLAcSub3 s3 on a.SubAccount3ID = s3.SubAccountID",
                     "WHERE a.GLYear=:SelectedGLYear", "ORDER BY g.GLAccount, s1.SubAccount, s2.SubAccount, s3.SubAccount"}) {
    // Owned by data_ like the query, so it is not deleted by hand.
    tblGLHist = new TVOVIDATable(data_.get());
    tblGLHist->SetName("tblGLHist");
    tblGLHist->SetSessionName("mySession");
    tblGLHist->SetDatabaseName("myDatabase");
    tblGLHist->SetTableName("GLHist.DAT");
    // Load gives its range values in the order account, three sub-accounts, year, period. The
    // range depends on an index with those leading fields, so the index name and the range calls
    // must change together.
    tblGLHist->SetIndexName("GLAccountIDPeriodDateJV");
    tblGLHist->SetReadOnly(true);
    // Both tables are opened ahead of the many lookups by PartyOf, which opens one itself if it
    // finds it closed.
    if (dmLookUps) {
        for (TVOVIDATable* t : {dmLookUps->tblVendor, dmLookUps->tblCustomer}) {
            if (t && !t->Active()) t->Open();
        }
    }

    // The columns fill the printable width exactly: the balance column ends at 449 + 74 = 523.
    // Widening one means taking the space from another.
    const TColumn date{0, 56, false}, jv{58, 34, false}, description{96, 205, false}, debit{303, 70},
        credit{376, 70}, balance{449, 74};
    TQuickReport& report = *report_;
    report.Font = kBold;
    TQRBand& header = report.Band(TQRBandType::rbColumnHeader);
    // The account title has a row of its own above the others, matching the lines below, where an
    // account's heading stands above its entries.
    header.AddLabel(QStringLiteral("Account"), 0, 5);
    const std::pair<const char*, TColumn> titles[] = {{"Date", date},   {"JV no.", jv},     {"Description", description},
                                                      {"Debit", debit}, {"Credit", credit}, {"Balance", balance}};
    for (const auto& [text, c] : titles) {
        header.AddLabel(QLatin1String(text), c.Left, 16, c.Width, c.Right ? Qt::AlignRight : Qt::AlignLeft);
    }
    AddHeaderRules(28);

    report.Font = kPlain;
    // This one band prints three kinds of line: heading, entry and totals. Labels for all three
    // lie on top of each other, and the callback switches on those that belong to the current
    // line.
    TQRChildBand& band = AddLineBand(11);
    report.Font = kBold;
    // An account with sub-accounts on every level has a long number, which
    // prints whole on its line, and a long name, which wraps.
    TQRLabel* account = band.AddLabel(QString(), 0, 2, 130);
    // The name ends at 132 + 210 = 342, just short of the opening balance caption at 345 on the
    // same line.
    TQRLabel* name = band.AddLabel(QString(), 132, 2, 210);
    name->WordWrap = name->AutoStretch = true;
    TQRLabel* totalsCaption = band.AddLabel(QStringLiteral("Period Totals:"), description.Left, 2, 120);
    report.Font = kPlain;
    TQRLabel* openingCaption = band.AddLabel(QStringLiteral("Opening Balance:"), 345, 2, 100, Qt::AlignRight);
    TQRLabel* lblDate = band.AddLabel(QString(), date.Left, 0, date.Width);
    TQRLabel* lblJV = band.AddLabel(QString(), jv.Left, 0, jv.Width);
    TQRLabel* lblDescription = band.AddLabel(QString(), description.Left, 0, description.Width);
    lblDescription->WordWrap = true;
    lblDescription->AutoStretch = true;
    TQRLabel* lblDebit = band.AddLabel(QString(), debit.Left, 0, debit.Width, Qt::AlignRight);
    TQRLabel* lblCredit = band.AddLabel(QString(), credit.Left, 0, credit.Width, Qt::AlignRight);
    TQRLabel* lblBalance = band.AddLabel(QString(), balance.Left, 0, balance.Width, Qt::AlignRight);
    TQRShape* ruleDebit = band.AddRule(debit.Left + 10, 1, debit.Width - 10, 0.5);
    TQRShape* ruleCredit = band.AddRule(credit.Left + 10, 1, credit.Width - 10, 0.5);
    // The date order follows the first letter of the short date setting: M/d/yyyy gives Mar 5,
    // 2024, while dd/MM/yyyy, a year-first setting or an empty one gives 05 Mar 2024. It is read
    // once, when the report is constructed.
    const std::string dateFormat =
        !vovida::FormatSettings().ShortDateFormat.empty() && std::toupper(vovida::FormatSettings().ShortDateFormat[0]) == 'M'
            ? "mmm d, yyyy"
            : "dd mmm yyyy";
    // Every switch, position and height is set again on each call, because the band still carries
    // the state of the line printed before. The item index leads to a print line, and that to its
    // account.
    band.BeforePrint = [=, this](TQRBand& b, bool&) {
        const TPrintLine& line = lines_[static_cast<TQRChildBand&>(b).ItemIndex];
        const TLedgerAccount& a = accounts_[line.Account];
        const bool head = line.Entry < 0;
        const bool totals = line.Entry == static_cast<int>(a.Entries.size());
        const bool entry = !head && !totals;
        for (TQRItem* item : std::initializer_list<TQRItem*>{account, name, openingCaption}) item->Enabled = head;
        for (TQRItem* item : std::initializer_list<TQRItem*>{totalsCaption, ruleDebit, ruleCredit}) item->Enabled = totals;
        for (TQRItem* item : std::initializer_list<TQRItem*>{lblDate, lblJV, lblDescription}) item->Enabled = entry;
        lblDebit->Enabled = lblCredit->Enabled = !head;
        // The amounts are shared by several kinds of line, so they move: on a totals line they
        // drop to 3 to clear the rule drawn at 1, on a heading they align with its text at 2.
        lblDebit->Top = lblCredit->Top = lblBalance->Top = totals ? 3 : head ? 2 : 0;
        lblBalance->Enabled = !totals;
        b.Height = head ? 15 : totals ? 20 : 11;
        // An account's heading goes to the next page with its first line, and
        // its totals line with its last line.
        b.KeepWithNext = head && !a.Entries.empty();
        b.KeepWithPrevious = totals;
        if (head) {
            account->SetCaption(ScreenText(a.GLAccountwSubs));
            name->SetCaption(ScreenText(a.AccountNamewSubs));
            lblBalance->SetAmount(a.Opening, kBalanceFormat);
        } else if (totals) {
            lblDebit->SetAmount(a.TotalDebits, kDebitCreditFormat);
            lblCredit->SetAmount(a.TotalCredits, kDebitCreditFormat);
        } else {
            const TLedgerEntry& e = a.Entries[line.Entry];
            lblDate->SetCaption(ScreenText(vovida::FormatDateTime(dateFormat, e.TransDate)));
            lblJV->SetCaption(QString::number(e.JVNumber));
            lblDescription->SetCaption(ScreenText(e.Description));
            // An absent debit or credit leaves its column blank instead of printing a zero.
            SetMoney(lblDebit, e.Debit, kDebitCreditFormat);
            SetMoney(lblCredit, e.Credit, kDebitCreditFormat);
            lblBalance->SetAmount(e.Balance, kBalanceFormat);
        }
    };
}

void TrptGeneralLedger::Load() {
    // Both lists are cleared together, as the print lines hold indexes into the accounts.
    accounts_.clear();
    lines_.clear();
    if (!qryGLAccnt->Active()) qryGLAccnt->Open();
    if (!tblGLHist->Active()) tblGLHist->Open();
    // A ReportPeriodTo below 1, such as the default 0, means a single period. With year 2024,
    // period 3 and no end period, the range runs from 2024/3 to 2024/3, and ReportYearTo is
    // ignored.
    const int yearTo = ReportPeriodTo >= 1 ? ReportYearTo : ReportYear;
    const int periodTo = ReportPeriodTo >= 1 ? ReportPeriodTo : ReportPeriod;
    // An absent sub-account goes into the range as Null, not as 0, which would be a different key.
    auto id = [](const std::optional<int>& v) { return v ? Variant(*v) : Variant::Null(); };
    const TField* transDate = tblGLHist->FieldByName("TransDate");
    const TField* jvNumber = tblGLHist->FieldByName("JVNumber");
    const TField* sourceField = tblGLHist->FieldByName("Source");
    const TField* description = tblGLHist->FieldByName("TransDescription");
    const TField* amount = tblGLHist->FieldByName("Amount");
    // All keys are read before any history, which gives the progress bar its total and leaves the
    // query out of the inner loop.
    const std::vector<TLedgerKeyRow> rows = ReadRows(*qryGLAccnt);
    if (loading_) loading_->SetRange(static_cast<int>(rows.size()));
    for (const TLedgerKeyRow& row : rows) {
        if (loading_) loading_->Step();
        TLedgerAccount account{row.GLAccountwSubs, row.AccountNamewSubs, OpeningBalanceAt(row, ReportPeriod), {}, {}, {}};
        const Variant key[4] = {Variant(row.GLAccountID), id(row.SubAccountID[0]), id(row.SubAccountID[1]),
                                id(row.SubAccountID[2])};
        // The key's lines under one read period of GLHist.
        TDataSetReadPeriod period(*tblGLHist);
        // The key is the same at both ends and only year and period differ. As the year comes
        // before the period, a range may cross a year end: 2023/11 to 2024/2 takes in 2023/11,
        // 2023/12, 2024/1 and 2024/2.
        tblGLHist->SetRange({key[0], key[1], key[2], key[3], Variant(ReportYear), Variant(ReportPeriod)},
                            {key[0], key[1], key[2], key[3], Variant(yearTo), Variant(periodTo)});
        for (tblGLHist->First(); !tblGLHist->Eof(); tblGLHist->Next()) {
            TLedgerEntry e;
            e.TransDate = transDate->AsDateTime();
            e.JVNumber = jvNumber->AsInteger();
            const std::string source = sourceField->AsString();
            // The cut to 100 comes after the party's details have been worked in, so those count
            // towards the limit too.
            e.Description =
                TransDescriptionPlus(description->AsString(), source, PartyOf(*tblGLHist, source)).substr(0, 100);
            // A null amount counts as zero, and the line still appears.
            e.Amount = amount->IsNull() ? Currency{} : amount->AsCurrency();
            account.Entries.push_back(std::move(e));
        }
        // The loop above sets only date, number, description and amount. The debits, credits,
        // running balances and totals that are printed come from this step, which needs the
        // entries complete and in order.
        RunLedgerAccount(account);
        // The index the account will have once it is added at the end of this pass.
        const int n = static_cast<int>(accounts_.size());
        // The entry number encodes the kind of line. An account with three entries gives -1, 0, 1,
        // 2, 3: its heading, the entries and the totals. One without entries gives only -1.
        lines_.push_back({n, -1});
        for (int i = 0; i < static_cast<int>(account.Entries.size()); ++i) lines_.push_back({n, i});
        // No totals line for an account without lines in the range.
        if (!account.Entries.empty()) lines_.push_back({n, static_cast<int>(account.Entries.size())});
        // The move empties account, so it has to follow the last use of its entries above.
        accounts_.push_back(std::move(account));
    }
    // The range of the last key would otherwise stay on the table after loading.
    tblGLHist->CancelRange();
    // Only the number of items matters, not their text: the callback uses the index to look up
    // lines_.
    report_->Band(TQRBandType::rbSummary).Children.front()->Items = QStringList(static_cast<int>(lines_.size()), QString());
}

// ---------------------------------------------------------------------------
// General ledger summary

TrptGeneralLedgerSummary::TrptGeneralLedgerSummary()
    : TLedgerReport(
          "General Ledger Summary",
          {"SELECT a.GLAccountID, a.SubAccount1ID, a.SubAccount2ID, a.SubAccount3ID, a.GLYear, a.OpeningBal, a.Amount1, "
           "a.Amount2, a.Amount3, a.Amount4, a.Amount5, a.Amount6, a.Amount7, a.Amount8, a.Amount9, a.Amount10, "
           "a.Amount11, a.Amount12,", "h.Amount AS HistAmount,", "g.GLAccount, g.AccountName, g.AccountType,",
           "s1.SubAccount as SubAccount1, s1.SubAccountName as SubAccount1Name,",
           "s2.SubAccount as SubAccount2, s2.SubAccountName as SubAccount2Name,",
           "s3.SubAccount as SubAccount3, s3.SubAccountName as SubAccount3Name", "FROM GLActual a",
           "LEFT OUTER JOIN GLAccnt g ON a.GLAccountID = g.GLAccountID",
           "LEFT OUTER JOIN GLAcSub1 s1 ON a.SubAccount1ID = s1.SubAccountID",
           "LEFT OUTER JOIN GLAcSub2 s2 ON a.SubAccount2ID = s2.SubAccountID",
           "LEFT OUTER JOIN GLAcSub3 s3 ON a.SubAccount3ID = s3.SubAccountID",
           "LEFT OUTER JOIN GLHist h ON a.GLAccountID = h.GLAccountID AND a.SubAccount1ID = h.SubAccount1ID AND "
           "a.SubAccount2ID = h.SubAccount2ID AND a.SubAccount3ID = h.SubAccount3ID AND (h.GLYear *100 + h.GLPeriod "
           "BETWEEN (:GLYear *100 + :GLPeriod) AND (:GLYearTo *100 + :GLPeriodTo))",
           "WHERE a.GLYear=:SelectedGLYear",
           "ORDER BY g.GLAccount, s1.SubAccount, s2.SubAccount, s3.SubAccount, a.GLAccountID, a.SubAccount1ID, "
           "a.SubAccount2ID, a.SubAccount3ID"}) {
    const TColumn account{0, 110, false}, name{112, 150, false}, opening{265, 62}, debits{330, 62}, credits{395, 62},
        closing{460, 63};
    TQuickReport& report = *report_;
    report.Font = kBold;
    TQRBand& header = report.Band(TQRBandType::rbColumnHeader);
    const std::pair<const char*, TColumn> titles[] = {{"Account no.", account}, {"Name", name},     {"Opening", opening},
                                                      {"Debits", debits},       {"Credits", credits}, {"Closing", closing}};
    for (const auto& [text, c] : titles) {
        header.AddLabel(QLatin1String(text), c.Left, 5, c.Width, c.Right ? Qt::AlignRight : Qt::AlignLeft);
    }
    AddHeaderRules(17);

    // Created in a statement of its own, so that it is the first child before the totals band is
    // made within the call below.
    TQRChildBand& band = AddLineBand(11);
    AddFourAmountLines(
        report, band, AddLineBand(18, true), {account, name, std::nullopt, {opening, debits, credits, closing}},
        [this](int i) { return std::array<std::string, 3>{summary_.Lines[i].GLAccountwSubs, summary_.Lines[i].AccountNamewSubs, ""}; },
        [this](TQRLabel* const* labels, int i) {
            // The index must be tested before Lines is touched, since -1 stands for the totals.
            // The callback reads summary_ at print time, so it sees what the latest Load stored.
            const TSummaryLine& line = i < 0 ? summary_.Totals : summary_.Lines[i];
            labels[0]->SetAmount(line.Opening, kBalanceFormat);
            labels[1]->SetAmount(line.Debits, kDebitCreditFormat);
            labels[2]->SetAmount(line.Credits, kDebitCreditFormat);
            labels[3]->SetAmount(line.Closing, kBalanceFormat);
        });
}

void TrptGeneralLedgerSummary::Load() {
    // Lines and totals are built up by adding, so a second run without this reset would count each
    // key twice.
    summary_ = {};
    if (!qryGLAccnt->Active()) qryGLAccnt->Open();
    const TLedgerKeyFields fields(*qryGLAccnt);
    // Null for a key without history in the range: the period test is part of the outer join and
    // not of the WHERE clause, so such keys keep their row. The test compares year * 100 + period,
    // for example 202311 to 202402.
    const TField* amount = qryGLAccnt->FieldByName("HistAmount");
    // A key's row comes once for each of its history lines in the range (once
    // without an amount when it has none), next to each other: its debits and
    // credits are added here, each line read as the amount stored in it, where
    // the engine's SUM would add them through doubles.
    std::optional<TLedgerKeyRow> key;
    TDebitsCredits moves;
    for (qryGLAccnt->First(); !qryGLAccnt->Eof(); qryGLAccnt->Next()) {
        // A change of key closes the one before it. This relies on the rows of a key being
        // adjacent, which is why the query's order ends with the ids: two keys with equal account
        // numbers would otherwise mix their rows.
        if (!key || !HoldsKey(fields, *key)) {
            // Must come before key and moves are replaced. For rows A 100, A -30, B null, the B
            // row closes A with both amounts.
            if (key) AddSummaryLine(summary_, *key, ReportPeriod, moves);
            key = ReadLedgerKeyRow(fields);
            moves = {};
        }
        if (!amount->IsNull()) moves.Add(amount->AsCurrency());
    }
    // No later row closes the last key, so it is added here. In the example above this adds B
    // without movements; a query without rows adds nothing.
    if (key) AddSummaryLine(summary_, *key, ReportPeriod, moves);
    report_->Band(TQRBandType::rbSummary).Children.front()->Items =
        QStringList(static_cast<int>(summary_.Lines.size()), QString());
}

// ---------------------------------------------------------------------------
// Trial balance

namespace {

std::vector<std::string> TrialBalanceHalf(const char* alias, const char* table, const char* year) {
    const std::string a(alias);
    // The alias decides the opening: "a" starts the statement and another alias continues it with
    // UNION. Both tables are selected with all their columns, so a UNION needs those to match in
    // number and kind.
    return {std::string(a == "a" ? "SELECT " : "UNION SELECT ") + a + ".*,",
            "g.GLAccount, g.AccountName, g.AccountType,",
            "s1.SubAccount as SubAccount1, s1.SubAccountName as SubAccount1Name,",
            "s2.SubAccount as SubAccount2, s2.SubAccountName as SubAccount2Name,",
            "s3.SubAccount as SubAccount3, s3.SubAccountName as SubAccount3Name",
            std::string("FROM ") + table + " " + a,
            "LEFT OUTER JOIN GLAccnt g on " + a + ".GLAccountID = g.GLAccountID",
            "LEFT OUTER JOIN GLAcSub1 s1 on " + a + ".SubAccount1ID = s1.SubAccountID",
            "LEFT OUTER JOIN GLAcSub2 s2 on " + a + ".SubAccount2ID = s2.SubAccountID",
            "LEFT OUTER JOIN GLAcSub3 s3 on " + a + ".SubAccount3ID = s3.SubAccountID",
            "WHERE " + a + ".GLYear=:" + year};
}

}  // namespace

TrptTrialBalance::TrptTrialBalance() : TLedgerReport("Trial Balance", {}) {
    // The half with alias "a" must come first, because only that one begins with a plain SELECT.
    // Each half has its own year parameter, and both need a value before the query opens.
    for (const auto& half : {TrialBalanceHalf("a", "GLActual", "SelectedGLYear1"),
                             TrialBalanceHalf("b", "GLBudget", "SelectedGLYear2")}) {
        for (const std::string& line : half) qryGLAccnt->SQL().Add(line);
    }
    // Added once, after both halves, so that it sorts the combined rows and not one half.
    qryGLAccnt->SQL().Add("ORDER BY g.GLAccount, s1.SubAccount, s2.SubAccount, s3.SubAccount");

    const TColumn account{0, 100, false}, name{102, 112, false}, type{216, 44, false};
    const TColumn amounts[4] = {{262, 64}, {328, 64}, {394, 64}, {459, 64}};
    TQuickReport& report = *report_;
    report.Font = kBold;
    TQRBand& header = report.Band(TQRBandType::rbColumnHeader);
    // Each heading spans its pair of columns: the actual ones run from 262 to 328 + 64 = 392, a
    // width of 130, and the budget ones from 394 to 523, a width of 129.
    header.AddLabel(QStringLiteral("----------- Actual -----------"), amounts[0].Left, 4, 130, Qt::AlignHCenter);
    header.AddLabel(QStringLiteral("---------- Budget -----------"), amounts[2].Left, 4, 129, Qt::AlignHCenter);
    const std::pair<const char*, TColumn> titles[] = {{"Account no.", account}, {"Name", name},      {"Type", type},
                                                      {"Change", amounts[0]},   {"Balance", amounts[1]},
                                                      {"Change", amounts[2]},   {"Balance", amounts[3]}};
    for (const auto& [text, c] : titles) {
        header.AddLabel(QLatin1String(text), c.Left, 16, c.Width, c.Right ? Qt::AlignRight : Qt::AlignLeft);
    }
    AddHeaderRules(28);

    // As in the summary report, the line band has to exist before the totals band, because Load
    // fills the first child.
    TQRChildBand& band = AddLineBand(11);
    AddFourAmountLines(
        report, band, AddLineBand(18, true), {account, name, type, {amounts[0], amounts[1], amounts[2], amounts[3]}},
        [this](int i) {
            const TTrialBalanceLine& line = balances_.Lines[i];
            return std::array<std::string, 3>{line.GLAccountwSubs, line.AccountNamewSubs, line.AccountTypeName};
        },
        [this](TQRLabel* const* labels, int i) {
            const TTrialBalanceLine& line = i < 0 ? balances_.Totals : balances_.Lines[i];
            // The order must match the columns and their titles. All four use the balance format,
            // so a negative change also prints with CR.
            const Currency values[4] = {line.ActualChange, line.ActualBalance, line.BudgetChange, line.BudgetBalance};
            for (int k = 0; k < 4; ++k) labels[k]->SetAmount(values[k], kBalanceFormat);
        });
}

void TrptTrialBalance::Load() {
    if (!qryGLAccnt->Active()) qryGLAccnt->Open();
    // The result is replaced whole, so no reset is needed first. The end period is passed as it
    // stands, including 0 when none was chosen.
    balances_ = BuildTrialBalance(ReadRows(*qryGLAccnt), ReportPeriod, ReportPeriodTo);
    // Without lines the list is empty and the line band prints nothing, while the totals band
    // keeps its own single item.
    report_->Band(TQRBandType::rbSummary).Children.front()->Items =
        QStringList(static_cast<int>(balances_.Lines.size()), QString());
}

}  // namespace ostrel
