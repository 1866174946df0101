/*
 * Writes the rows of a standard statement from the chart of accounts. A build reads the whole
 * chart, then a TRowWriter appends lines, ranges and links in printing order and hands back the
 * next free numbers. Total lines get their Seq from the number of accounts, so detail lines can be
 * linked to a total that is not written yet. A build only appends, so existing rows of the
 * statement have to be removed first with ClearStatementLines.
 */
#include "reports/statement_generator.h"

#include <memory>
#include <vector>

#include "platform/component.h"
#include "platform/field.h"
#include "platform/variant.h"
#include "storage/components/table_component.h"

namespace ostrel {

namespace {

// The builders take Type 1 as assets, 2 as liabilities, 3 as revenue, 4 as expenses and 5 as
// equity.
struct TChartAccount {
    std::string Code, Name;
    int Type = 0;
};

std::unique_ptr<TVOVIDATable> NewTable(const std::string& database, const std::string& file) {
    auto table = std::make_unique<TVOVIDATable>(nullptr);
    table->SetSessionName("mySession");
    table->SetDatabaseName(database);
    table->SetTableName(file);
    return table;
}

// The chart in GLAccount order.
std::vector<TChartAccount> ReadChart() {
    std::unique_ptr<TVOVIDATable> accounts = NewTable("myDatabase", "GLAccnt.DAT");
    accounts->SetIndexName("GLAccount");
    accounts->SetReadOnly(true);
    accounts->Open();
    accounts->Refresh();
    std::vector<TChartAccount> chart;
    for (accounts->First(); !accounts->Eof(); accounts->Next()) {
        // A Null type becomes 0, which no section asks for: the account gets no line but still
        // counts in the N of the total numbers.
        chart.push_back({accounts->FieldByName("GLAccount")->AsString(), accounts->FieldByName("AccountName")->AsString(),
                         accounts->FieldByName("AccountType")->IsNull() ? 0
                                                                        : accounts->FieldByName("AccountType")->AsInteger()});
    }
    return chart;
}

// Writes one statement's rows through three open tables.
class TRowWriter {
public:
    TRowWriter(const TStatementTarget& target, int stmtID)
        : lines_(NewTable(target.DatabaseName, target.LinesTable)),
          ranges_(NewTable(target.DatabaseName, target.RangesTable)),
          links_(NewTable(target.DatabaseName, target.LinksTable)),
          stmtID_(stmtID) {
        // Exclusive decides how a table is opened, so it is set before Open.
        for (TVOVIDATable* t : {lines_.get(), ranges_.get(), links_.get()}) t->SetExclusive(target.Exclusive);
        lines_->Open();
        ranges_->Open();
        links_->Open();
    }
    ~TRowWriter() {
        for (TVOVIDATable* t : {lines_.get(), ranges_.get(), links_.get()}) {
            if (t->Active()) t->FlushBuffers();
        }
    }

    // A heading or detail line with the next numbers; returns its Seq.
    int Line(const std::string& heading, const char* type) {
        // Only headings and details use up NextSeq. NextLineNo advances in Append for totals as
        // well, so LineNo gives the printing order where Seq does not.
        const int seq = numbers.NextSeq++;
        Append(seq, heading, type);
        return seq;
    }
    // A total line with a fixed Seq and the next LineNo.
    void Total(int seq, const std::string& heading, const char* type) { Append(seq, heading, type); }
    // AccountTo and the sub-accounts are not set. The calculator reads an empty end as this one
    // account and a missing sub-account as any.
    void Range(int seq, const std::string& account) {
        ranges_->Append();
        ranges_->FieldByName("StmtID")->SetAsInteger(stmtID_);
        ranges_->FieldByName("Seq")->SetAsInteger(seq);
        ranges_->FieldByName("AccountFrom")->SetAsString(account);
        ranges_->Post();
    }
    void Link(int seq, int totalSeq) {
        links_->Append();
        links_->FieldByName("StmtID")->SetAsInteger(stmtID_);
        links_->FieldByName("Seq")->SetAsInteger(seq);
        links_->FieldByName("TotalLineSeq")->SetAsInteger(totalSeq);
        links_->Post();
    }
    // One detail line per account of the type, with its range and links.
    void Details(const std::vector<TChartAccount>& chart, int type, const char* lineType,
                 std::initializer_list<int> totals) {
        for (const TChartAccount& a : chart) {
            if (a.Type != type) continue;
            const int seq = Line(a.Name, lineType);
            Range(seq, a.Code);
            for (int total : totals) Link(seq, total);
        }
    }

    TStatementNumbers numbers;

private:
    void Append(int seq, const std::string& heading, const char* type) {
        lines_->Append();
        lines_->FieldByName("StmtID")->SetAsInteger(stmtID_);
        lines_->FieldByName("Seq")->SetAsInteger(seq);
        lines_->FieldByName("LineNo")->SetAsInteger(numbers.NextLineNo++);
        // An empty heading leaves the field unset; the builders use such headings as blank lines
        // between sections.
        if (!heading.empty()) lines_->FieldByName("LineHeading")->SetAsString(heading);
        lines_->FieldByName("LineType")->SetAsString(type);
        lines_->Post();
    }

    std::unique_ptr<TVOVIDATable> lines_, ranges_, links_;
    int stmtID_;
};

}  // namespace

void AutoCreateTitleAndFormat(bool incomeStatement, std::string& title, std::string& columnFormat) {
    if (incomeStatement) {
        if (!title.starts_with("Income") && !title.starts_with("Profit")) title = "Income Statement";
        if (!columnFormat.starts_with("Net Change")) columnFormat = "Net Change: Simple";
    } else {
        if (!title.starts_with("Balance")) title = "Balance Sheet";
        if (!columnFormat.starts_with("Balance")) columnFormat = "Balance: Simple";
    }
}

TStatementGenerator::TStatementGenerator(TStatementTarget target, int stmtID)
    : target_(std::move(target)), stmtID_(stmtID) {}

void TStatementGenerator::ClearStatementLines() {
    // The lines go last, so a failure on the way leaves no range or link without its line.
    for (const std::string* file : {&target_.RangesTable, &target_.LinksTable, &target_.LinesTable}) {
        std::unique_ptr<TVOVIDATable> table = NewTable(target_.DatabaseName, *file);
        // The filter confines the loop below to this statement: it deletes until the filtered
        // table is empty, and other statements' rows stay.
        table->SetFilterText("StmtID = " + std::to_string(stmtID_));
        table->SetFiltered(true);
        table->Open();
        table->First();
        while (!table->IsEmpty()) table->Delete();
        table->FlushBuffers();
    }
}

TStatementNumbers TStatementGenerator::BuildIncomeStatement() {
    const std::vector<TChartAccount> chart = ReadChart();
    const int n = static_cast<int>(chart.size());
    // With 50 accounts the totals are 150, 151 and 152. Four headings and at most 50 details end
    // at 54, so the two number series can't meet.
    TRowWriter w(target_, stmtID_);
    w.Line("Revenue", "Heading");
    w.Details(chart, 3, "Detail Revenue", {n + 100, n + 102});
    w.Total(n + 100, "Total Revenue", "Total Revenue");
    w.Line("", "Heading");
    w.Line("Expenses", "Heading");
    w.Details(chart, 4, "Detail", {n + 101, n + 102});
    w.Total(n + 101, "Total Expenses", "Total");
    w.Line("", "Heading");
    // Every revenue and expense account links here. In ledger sign, revenue of -1000 and expenses
    // of 600 add up to -400, which the "Total Revenue" sign rule turns into a net income of 400
    // under a "Net Change" format.
    w.Total(n + 102, "Net Income", "Total Revenue");
    w.numbers.NextSeq = n + 103;
    return w.numbers;
}

TStatementNumbers TStatementGenerator::BuildBalanceSheet() {
    const std::vector<TChartAccount> chart = ReadChart();
    const int n = static_cast<int>(chart.size());
    TRowWriter w(target_, stmtID_);
    w.Line("ASSETS", "Heading");
    w.Details(chart, 1, "Detail", {n + 100});
    w.Total(n + 100, "Total Assets", "Total");
    w.Line("", "Heading");
    w.Line("", "Heading");
    w.Line("LIABILITIES & EQUITY", "Heading");
    w.Line("Liabilities", "Heading");
    w.Details(chart, 2, "Detail Li Eq", {n + 101, n + 103});
    w.Total(n + 101, "Total Liabilities", "Total Li Eq");
    w.Line("", "Heading");
    w.Line("Equity", "Heading");
    // One line carries the year's result into equity: it gets a range for each revenue and expense
    // account in place of a line for each. Its own Seq is needed for those ranges and for the
    // links to both totals.
    const int earnings = w.Line("Retained Earnings Current Year", "Detail Li Eq");
    for (const TChartAccount& a : chart) {
        if (a.Type == 3 || a.Type == 4) w.Range(earnings, a.Code);
    }
    w.Link(earnings, n + 102);
    w.Link(earnings, n + 103);
    w.Details(chart, 5, "Detail Li Eq", {n + 102, n + 103});
    w.Total(n + 102, "Total Equity", "Total Li Eq");
    // Adds the detail lines of liabilities and equity directly, through their second link; totals
    // are not built from other totals.
    w.Total(n + 103, "Total Liabilities & Equity", "Total Li Eq");
    w.numbers.NextSeq = n + 104;
    return w.numbers;
}

}  // namespace ostrel
