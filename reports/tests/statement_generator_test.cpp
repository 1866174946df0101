// AutoCreate's rows on a small chart, and the checks that look at statements.
#include <gtest/gtest.h>

#include "reports/statement_generator.h"
#include "reports/statement_validation.h"
#include "reports/tests/statement_test_fixture.h"
#include "storage/components/query_component.h"

namespace ostrel {
namespace {

// SetUp gives the tests built on this class the same seven accounts. The last argument of
// AddAccount is the account type, and the coverage test below shows the names: 1 Asset, 2
// Liability, 3 Revenue, 4 Expense, 5 Equity. A change to this chart shifts the Seq values and
// account lists that the tests spell out.
class StatementGeneratorTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        // Seven accounts of every type: N = 7.
        AddAccount(1, "1000", "Cash", 1);
        AddAccount(2, "1100", "Bank", 1);
        AddAccount(3, "2000", "Payables", 2);
        AddAccount(4, "3000", "Capital", 5);
        AddAccount(5, "4000", "Sales", 3);
        AddAccount(6, "5000", "Rent", 4);
        AddAccount(7, "5100", "Wages", 4);
    }
    // "Seq|LineNo|heading|type|" in LineNo order.
    std::vector<std::string> Lines(int stmtID) {
        // Totals have Seq values from 107 up, so ordering by Seq would push them to the end;
        // LineNo gives their real place on the statement.
        return Select("SELECT Seq, LineNo, LineHeading, LineType FROM FStmtLin WHERE StmtID=" + std::to_string(stmtID) +
                      " ORDER BY LineNo");
    }
};

TEST_F(StatementGeneratorTest, IncomeStatementRowsNumbersAndLinks) {
    AddStatement(0, "Income", "Net Change: Simple");
    TStatementGenerator generator({}, 0);
    const TStatementNumbers next = generator.BuildIncomeStatement();
    // Totals are numbered apart from the other rows: headings and details take Seq 1 to 7, the
    // three totals 107 to 109, so 110 is next. LineNo runs through all ten rows without a gap, so
    // 11 is next.
    EXPECT_EQ(next.NextSeq, 110);
    EXPECT_EQ(next.NextLineNo, 11);
    EXPECT_EQ(Lines(0), (std::vector<std::string>{"1|1|Revenue|Heading|", "2|2|Sales|Detail Revenue|",
                                                  "107|3|Total Revenue|Total Revenue|", "3|4||Heading|",
                                                  "4|5|Expenses|Heading|", "5|6|Rent|Detail|", "6|7|Wages|Detail|",
                                                  "108|8|Total Expenses|Total|", "7|9||Heading|",
                                                  "109|10|Net Income|Total Revenue|"}));
    EXPECT_EQ(Select("SELECT Seq, AccountFrom FROM FStmtLAc WHERE StmtID=0 ORDER BY Seq"),
              (std::vector<std::string>{"2|4000|", "5|5000|", "6|5100|"}));
    // Each detail line is linked to its section's total and straight to Net Income (109), so three
    // details give six links. Totals are not linked to other totals.
    EXPECT_EQ(Select("SELECT Seq, TotalLineSeq FROM FStmtLTo WHERE StmtID=0 ORDER BY Seq, TotalLineSeq"),
              (std::vector<std::string>{"2|107|", "2|109|", "5|108|", "5|109|", "6|108|", "6|109|"}));
    EXPECT_TRUE(FindStructureProblems(0).empty());
    EXPECT_TRUE(CheckAccountCoverage(0).AllClear);
}

TEST_F(StatementGeneratorTest, BalanceSheetRowsPassBothChecks) {
    AddStatement(3, "Balance", "Balance: Compare year");
    TStatementGenerator generator({}, 3);
    // A balance sheet has four totals, 107 to 110, which leaves 111 as the next Seq.
    EXPECT_EQ(generator.BuildBalanceSheet().NextSeq, 111);
    const std::vector<std::string> lines = Lines(3);
    // Seq 1 to 12 and the four totals make 16 rows. ASSERT leaves the test on a mismatch, before
    // the fixed indexes below could read past the end.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[4], "4|5||Heading|");
    EXPECT_EQ(lines[11], "10|12|Equity|Heading|");
    EXPECT_EQ(lines[12], "11|13|Retained Earnings Current Year|Detail Li Eq|");
    EXPECT_EQ(lines.back(), "110|16|Total Liabilities & Equity|Total Li Eq|");
    // Retained Earnings is one line with three ranges, which bring in the revenue and expense
    // accounts. Without them those accounts would count as missing, since a balance sheet must
    // show every account.
    EXPECT_EQ(Select("SELECT Seq, AccountFrom FROM FStmtLAc WHERE StmtID=3 AND Seq=11 ORDER BY AccountFrom"),
              (std::vector<std::string>{"11|4000|", "11|5000|", "11|5100|"}));
    EXPECT_EQ(Select("SELECT Seq, TotalLineSeq FROM FStmtLTo WHERE StmtID=3 ORDER BY Seq, TotalLineSeq"),
              (std::vector<std::string>{"2|107|", "3|107|", "8|108|", "8|110|", "11|109|", "11|110|", "12|109|", "12|110|"}));
    EXPECT_TRUE(FindStructureProblems(3).empty());
    EXPECT_TRUE(CheckAccountCoverage(3).AllClear);
    // Building again after a clear gives the same rows.
    generator.ClearStatementLines();
    // Counts can't be negative, so a sum of 0 means that each of the three tables has lost the
    // statement's rows.
    EXPECT_EQ(Count("FStmtLin WHERE StmtID=3") + Count("FStmtLAc WHERE StmtID=3") + Count("FStmtLTo WHERE StmtID=3"), 0);
    // The same generator object builds again, so equal rows also show that its numbering starts
    // over instead of going on from 111.
    generator.BuildBalanceSheet();
    EXPECT_EQ(Lines(3), lines);
}

TEST_F(StatementGeneratorTest, WritesIntoInMemoryTablesItIsGiven) {
    for (const char* t : {"FStmtLin", "FStmtLAc", "FStmtLTo"}) {
        // Dropping first keeps tables left in memory by an earlier run out of this one.
        ExecCompanySQL(std::string("DROP TABLE IF EXISTS \"\\Memory\\") + t + "\"");
        // WHERE 1=2 matches no row, so only the column layout is copied and the counts below start
        // from zero.
        ExecCompanySQL(std::string("SELECT * INTO \"\\Memory\\") + t + "\" FROM " + t + " WHERE 1=2");
    }
    // The first argument names the database and the three tables to write to; the tests above pass
    // {} and get the company's own tables.
    TStatementGenerator generator({"Memory", "FStmtLin", "FStmtLAc", "FStmtLTo"}, 1);
    generator.BuildIncomeStatement();
    EXPECT_EQ(Count("\"\\Memory\\FStmtLin\" WHERE StmtID=1"), 10);
    EXPECT_EQ(Count("\"\\Memory\\FStmtLTo\""), 6);
    EXPECT_EQ(Count("FStmtLin"), 0);
    // The checks above are EXPECTs, which let the test go on after a failure, so the memory tables
    // are dropped in that case too.
    for (const char* t : {"FStmtLin", "FStmtLAc", "FStmtLTo"}) ExecCompanySQL(std::string("DROP TABLE \"\\Memory\\") + t + "\"");
}

// A text is kept when it begins rightly for the kind of statement and is replaced by a default
// otherwise. Case counts, as "income" is replaced, and so does position, as "Consolidated Balance"
// is replaced. Title and format are judged separately: the second case keeps its title and changes
// only the format.
TEST(AutoCreateTitleAndFormat, KeepsOrReplacesByTheStartOfTheTexts) {
    struct Case {
        bool Income;
        const char* Title;
        const char* Format;
        const char* WantTitle;
        const char* WantFormat;
    } cases[] = {
        {true, "Profit and Loss", "Net Change: Compare year", "Profit and Loss", "Net Change: Compare year"},
        {true, "Income", "Balance: Simple", "Income", "Net Change: Simple"},
        {true, "income", "Net Change: Simple", "Income Statement", "Net Change: Simple"},
        {false, "Income Statement", "Net Change: Simple", "Balance Sheet", "Balance: Simple"},
        {false, "Consolidated Balance", "Balance: Compare budget", "Balance Sheet", "Balance: Compare budget"},
    };
    for (const Case& c : cases) {
        // The function changes both strings in place, so each case works on copies.
        std::string title = c.Title, format = c.Format;
        AutoCreateTitleAndFormat(c.Income, title, format);
        EXPECT_EQ(title + "|" + format, std::string(c.WantTitle) + "|" + c.WantFormat) << c.Title;
    }
}

// Takes over the seven accounts. A class of its own gives these tests their own suite name, since
// googletest allows one fixture class per suite.
class StatementValidationTest : public StatementGeneratorTest {};

TEST_F(StatementValidationTest, StructureQuestionsNameTheLines) {
    AddStatement(5, "Income", "Net Change: Simple");
    AddLine(5, 1, 1, "Sales", "Detail Revenue");   // no ranges, no links: A and B
    AddLine(5, 2, 2, "Rent", "Detail");
    AddRange(5, 2, "5000");
    AddLine(5, 3, 3, "Empty total", "Total");      // C
    AddLine(5, 4, 4, "Net Income", "Total Revenue");
    AddLine(5, 5, 5, "Net Profit", "Total Revenue");  // D, with Rent as the example
    AddLink(5, 1, 4);
    AddLink(5, 2, 4);
    // Net Income (4) now has Sales and Rent, while Net Profit (5) has Rent alone. Only Net Profit
    // is expected as problem D, so a plain Detail line is accepted next to a Detail Revenue one.
    AddLink(5, 2, 5);
    const std::vector<TStructureProblem> problems = FindStructureProblems(5);
    // The indexes below count on this size and on the order Sales, Empty total, Net Profit.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].Text, "Detail line 'Sales' has no accounts linked to it...\r\rEither fix the line Type or "
                                "select account/s (via the Detail Line Properties).\r\rFix it now? (Yes/No or Cancel "
                                "validation).");
    EXPECT_EQ(problems[1].Question, TStructureQuestion::C);
    EXPECT_EQ(problems[1].Seq, 3);
    EXPECT_EQ(problems[2].Question, TStructureQuestion::D);
    EXPECT_EQ(problems[2].Seq, 5);
    EXPECT_NE(problems[2].Text.find("Total line 'Net Profit' Total Revenue\rhas at least one detail line that is not "
                                    "type Detail Revenue\rExample: 'Rent' Detail\r\r"),
              std::string::npos);
}

TEST_F(StatementValidationTest, CoverageListsMissingRepeatedAndMisplacedAccounts) {
    AddAccount(8, "4500", "Fees", 3);
    AddAccount(9, "4550", "Tips", 3);
    AddStatement(6, "Profit", "Net Change: Simple");
    AddLine(6, 1, 1, "All revenue", "Detail Revenue");
    AddRange(6, 1, "4000", "4999");
    // 4500 and 4550 already lie within 4000 to 4999, so this range repeats them.
    AddRange(6, 1, "4500", "4599", 2);  // sub-account filters don't matter
    // Without an end code the range is the single account 1000, an asset, which is out of place on
    // an income statement.
    AddRange(6, 1, "1000");
    TCoverageResult r = CheckAccountCoverage(6);
    auto codes = [](const std::vector<TCoverageAccount>& list) {
        std::string text;
        for (const TCoverageAccount& a : list) text += a.Code + "/" + a.TypeName + " ";
        return text;
    };
    EXPECT_TRUE(r.IncomeStatement);
    EXPECT_EQ(codes(r.MoreThanOnce), "4500/Revenue 4550/Revenue ");
    EXPECT_EQ(codes(r.AccountType), "1000/Asset ");
    // An income statement needs only the revenue and expense accounts, so 1100, 2000 and 3000 are
    // not called missing.
    EXPECT_EQ(codes(r.Missing), "5000/Expense 5100/Expense ");
    EXPECT_FALSE(r.AllClear);
    // As a balance sheet every account must appear.
    ExecCompanySQL("UPDATE FStmt SET ColumnFormat = 'Balance: Simple' WHERE StmtID = 6");
    // The column format decides the kind of statement: the title is still "Profit", yet the same
    // lines are now checked as a balance sheet.
    r = CheckAccountCoverage(6);
    EXPECT_EQ(codes(r.Missing), "1100/Asset 2000/Liability 3000/Equity 5000/Expense 5100/Expense ");
    EXPECT_EQ(codes(r.AccountType), "");
}

// Codes with letters: the coverage check's comparison and the GLAccount index
// the calculation walks put them in the same order.
TEST_F(StatementValidationTest, CodeComparisonAgreesWithTheAccountIndex) {
    // The literal with byte 0xE9 is split because a hex escape takes in every hex digit that
    // follows; written in one piece, the 1 would become part of the escape.
    const char* codes[] = {"A100", "a100", "B100", "b100", "10A", "10a", "\xe9" "1", "Z", "0999"};
    // Ids start at 20, clear of the 1 to 7 used in SetUp.
    int id = 20;
    for (const char* c : codes) AddAccount(id, c, ("Account " + std::to_string(id)).c_str(), 1), ++id;
    std::vector<std::string> byIndex;
    TVOVIDATable t(nullptr);
    t.SetSessionName("mySession");
    t.SetDatabaseName("myDatabase");
    t.SetTableName("GLAccnt.DAT");
    // The walk below follows this index, so byIndex holds the codes in the engine's own order,
    // SetUp's accounts included.
    t.SetIndexName("GLAccount");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) byIndex.push_back(t.FieldByName("GLAccount")->AsString());
    std::vector<std::string> sorted = byIndex;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return CompareAccountCodes(a, b) < 0;
    });
    EXPECT_EQ(byIndex, sorted);
}

}  // namespace
}  // namespace ostrel
