// The sample company's two custom financial statements: an income statement
// (StmtID 0) and a balance sheet (StmtID 1), their lines, account ranges and
// the links from detail lines to the totals that add them up.
#include <algorithm>
#include <sstream>

#include "sampledata/sample_writers.h"

namespace ostrel {

namespace {

// A line as it prints. Ranges: "From-To" or a single account, separated by
// ";", in the order they are written. Totals: the Seq of each total line the
// line adds to, ascending.
struct TSampleStmtLine {
    // Matches an ID written by AddSampleFStmtRows; a Seq is unique only within its statement.
    int StmtID;
    // Position on the printed statement, with gaps allowed: statement 1 goes from 1 to 3. No other
    // line refers to it.
    int LineNo;
    // Identifies the line within its statement and ties the three line tables together. It doesn't
    // follow print order: "  Auto Supplies" prints at LineNo 9 but has Seq 20.
    int Seq;
    // Leading spaces are part of the stored text and indent the line.
    const char* Heading;  // null for a blank line
    const char* Type;
    // Filled for the Detail types only; headings and totals leave it empty and so get no account
    // rows.
    const char* Ranges;
    // Names every total directly, because total lines carry no Totals of their own. Gross Sales
    // lists 6, 19 and 27, not just Net Sales (6). Renumbering a total's Seq means changing each
    // string that names it.
    const char* Totals;
};

// Written in print order for reading; the writers sort again by Seq. Income Tax adds to 27 alone,
// which keeps it out of Income Before Tax (19).
constexpr TSampleStmtLine kLines[] = {
    {0, 2, 7, "Sales", "Heading", "", ""},
    {0, 3, 4, "  Gross Sales", "Detail Revenue", "4000-4999", "6 19 27"},
    {0, 4, 5, "  Less: Cost of Goods Sold", "Detail Revenue", "5000", "6 19 27"},
    {0, 5, 6, "Net Sales", "Total Revenue", "", ""},
    {0, 6, 2, nullptr, "Heading", "", ""},
    {0, 7, 3, "Operating Expenses", "Heading", "", ""},
    {0, 8, 10, "  Advertising", "Detail", "5126", "17 19 27"},
    {0, 9, 20, "  Auto Supplies", "Detail", "5110", "17 19 27"},
    {0, 10, 13, "  Depreciation", "Detail", "7121-7122", "17 19 27"},
    {0, 11, 25, "  Freight", "Detail", "5128", "17 19 27"},
    {0, 12, 14, "  Gain/Loss Foreign Exchange", "Detail", "9020-9021", "17 19 27"},
    {0, 13, 9, "  Management & Administration", "Detail", "5115;5118-5124;9025", "17 19 27"},
    {0, 14, 16, "  Salary", "Detail", "3111;8000", "17 19 27"},
    {0, 15, 21, "  Meals & Entertainment", "Detail", "5116", "17 19 27"},
    {0, 16, 15, "  Misc Income and Expense", "Detail", "7820", "17 19 27"},
    {0, 17, 8, "  Office Expenses", "Detail", "5111-5114;5125", "17 19 27"},
    {0, 18, 24, "  Purchase Discounts", "Detail", "9030-9032", "17 19 27"},
    {0, 19, 11, "  Rent on Building", "Detail", "6000", "17 19 27"},
    {0, 20, 23, "  Small Tools", "Detail", "5127", "17 19 27"},
    {0, 21, 22, "  Travelling", "Detail", "5117", "17 19 27"},
    {0, 22, 12, "  Utilities", "Detail", "6002-6005", "17 19 27"},
    {0, 23, 17, "Total Operating Expenses", "Total", "", ""},
    {0, 24, 18, nullptr, "Heading", "", ""},
    {0, 25, 19, "Income Before Tax", "Total Revenue", "", ""},
    {0, 26, 26, "  Income Tax", "Detail", "9075", "27"},
    {0, 27, 27, "Net Income", "Total Revenue", "", ""},

    {1, 1, 12, "ASSETS", "Heading", "", ""},
    {1, 3, 1, "Current Assets", "Heading", "", ""},
    {1, 4, 2, "  Banks", "Detail", "1005-1007", "5 11"},
    {1, 5, 3, "  Accounts Receivable", "Detail", "1110-1140", "5 11"},
    {1, 6, 26, "  Sales Tax Receivable", "Detail", "1195", "5 11"},
    {1, 7, 4, "  Inventory", "Detail", "1200-1210", "5 11"},
    {1, 8, 5, "Total Current Assets", "Total", "", ""},
    {1, 9, 6, nullptr, "Heading", "", ""},
    {1, 10, 7, "Fixed Assets", "Detail", "1721-1722", "9 11"},
    {1, 11, 8, "  Less: Accum Depreciation", "Detail", "1821-1822", "9 11"},
    {1, 13, 9, "Total Fixed Assets", "Total", "", ""},
    {1, 14, 11, "Total Assets", "Total", "", ""},
    {1, 15, 14, nullptr, "Heading", "", ""},
    {1, 16, 16, nullptr, "Heading", "", ""},
    {1, 17, 15, "LIABILITIES & EQUITY", "Heading", "", ""},
    {1, 18, 17, "Liabilities", "Heading", "", ""},
    {1, 19, 18, "  Accounts Payable", "Detail Li Eq", "2110-2140", "20 24"},
    {1, 20, 27, "  Sales Tax Payable", "Detail Li Eq", "2040-2042", "20 24"},
    {1, 21, 19, "  Income Tax Payable", "Detail Li Eq", "2050", "20 24"},
    {1, 22, 25, "  Revenue Collected in Advance", "Detail Li Eq", "2001", "20 24"},
    {1, 23, 28, "  Credit Cards", "Detail Li Eq", "2210", "20 24"},
    {1, 24, 20, "Total Liabilities", "Total Li Eq", "", ""},
    {1, 25, 21, nullptr, "Heading", "", ""},
    {1, 26, 22, "Total Equity", "Detail Li Eq", "3110-9999", "24"},
    {1, 27, 24, "Total Liabilities & Equity", "Total Li Eq", "", ""},
};

// The lines in the order their rows are written: statement, then Seq.
std::vector<const TSampleStmtLine*> LinesBySeq() {
    // The pointers stay valid after the return because kLines has static storage.
    std::vector<const TSampleStmtLine*> lines;
    for (const TSampleStmtLine& l : kLines) lines.push_back(&l);
    std::sort(lines.begin(), lines.end(), [](const TSampleStmtLine* a, const TSampleStmtLine* b) {
        // No two lines share both StmtID and Seq, so the unstable sort still gives one fixed
        // order. Statement 0 starts with the blank line of Seq 2, not with "Sales" (Seq 7).
        return a->StmtID != b->StmtID ? a->StmtID < b->StmtID : a->Seq < b->Seq;
    });
    return lines;
}

// Empty text gives no parts, so the callers' loops write nothing for a line without ranges or
// totals.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        // Drops the empty parts that a leading or doubled separator would produce.
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

// The context is ignored here and in the other statement writers, so the rows are the same for
// every country and date.
void AddSampleFStmtRows(const TSampleContext&) {
    TSampleTable table("FStmt");
    table.Append({0, "Income Statement", "Net Change: Compare budget"});
    table.Append({1, "Balance Sheet", "Balance: Compare year"});
}

void AddSampleFStmtCtlRows(const TSampleContext&) {
    TSampleTable table("FStmtCtl");
    table.Append({3});
}

// Writes one row per range: "5115;5118-5124;9025" becomes three rows under the same StmtID and
// Seq, in the order written.
void AddSampleFStmtLAcRows(const TSampleContext&) {
    TSampleTable table("FStmtLAc");
    for (const TSampleStmtLine* l : LinesBySeq()) {
        for (const std::string& range : Split(l->Ranges, ';')) {
            const std::size_t dash = range.find('-');
            // A single account such as "5000" has no dash and gets a Null end. Without the test,
            // npos + 1 would wrap to 0 and repeat the account as its own end.
            const Variant to = dash == std::string::npos ? Null() : Variant(range.substr(dash + 1));
            // With no dash, substr(0, npos) returns the whole text, so the same call serves both
            // forms.
            table.Append({l->StmtID, l->Seq, range.substr(0, dash), to, Null(), Null(), Null()});
        }
    }
}

void AddSampleFStmtLinRows(const TSampleContext&) {
    TSampleTable table("FStmtLin");
    for (const TSampleStmtLine* l : LinesBySeq()) {
        // Every line gets a row, headings and blank lines included. Seq goes before LineNo here,
        // the reverse of their order in the struct.
        table.Append({l->StmtID, l->Seq, l->LineNo, Text(l->Heading), l->Type});
    }
}

// Writes one row per pair of line and total: Gross Sales (Seq 4) gives 4 to 6, 4 to 19 and 4 to
// 27.
void AddSampleFStmtLToRows(const TSampleContext&) {
    TSampleTable table("FStmtLTo");
    for (const TSampleStmtLine* l : LinesBySeq()) {
        for (const std::string& total : Split(l->Totals, ' ')) {
            // stoi throws on a part that doesn't start with a number, so such a typo in Totals
            // stops the writer.
            table.Append({l->StmtID, l->Seq, std::stoi(total), Null()});
        }
    }
}

}  // namespace ostrel
