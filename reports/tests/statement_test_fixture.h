// The statement tests: a company (ledger fixture) with helpers that write
// statements, lines, ranges, links and yearly amount rows straight into its
// tables.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ledger/tests/ledger_test_fixture.h"
#include "platform/field.h"
#include "storage/components/query_component.h"

namespace ostrel {

// The Add helpers pass their values on without checking whether lines, ranges and links fit
// together, so a test can build a faulty statement on purpose.
class StatementTest : public LedgerTest {
protected:
    // The rows of a statement on the company, each as its fields followed by "|".
    std::vector<std::string> Select(const std::string& select) {
        // The query has no owner and lives on the stack; the rows are copied out as text before it
        // goes away on return.
        TVOVIDAQuery q(nullptr);
        q.SetSessionName("mySession");
        q.SetDatabaseName("myDatabase");
        q.SQL().Add(select);
        q.Open();
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            // An empty field still adds its bar, so a row without a heading reads "3|4||Heading|"
            // and columns can't run together.
            for (int i = 0; i < q.FieldCount(); ++i) row += q.Fields()[i]->AsString() + "|";
            rows.push_back(row);
        }
        return rows;
    }
    void AddStatement(int stmtID, const char* title, const char* format) {
        AddRow("FStmt.DAT", {{"StmtID", Variant(stmtID)}, {"StmtTitle", Variant(title)}, {"ColumnFormat", Variant(format)}});
    }
    void AddLine(int stmtID, int seq, int lineNo, const char* heading, const char* type) {
        // Ranges and links refer to a line by Seq, while LineNo is its place on the statement. An
        // empty heading is stored as Null; its first character is read, so it must not be nullptr.
        AddRow("FStmtLin.DAT", {{"StmtID", Variant(stmtID)}, {"Seq", Variant(seq)}, {"LineNo", Variant(lineNo)},
                                {"LineHeading", heading[0] ? Variant(heading) : Variant::Null()},
                                {"LineType", Variant(type)}});
    }
    void AddRange(int stmtID, int seq, const char* from, const char* to = "", int sub1 = 0, int sub2 = 0, int sub3 = 0) {
        auto id = [](int v) { return v ? Variant(v) : Variant::Null(); };
        // An empty end code is stored as Null, which makes the range a single account. Sub-account
        // ids of 0 become Null as well.
        AddRow("FStmtLAc.DAT", {{"StmtID", Variant(stmtID)}, {"Seq", Variant(seq)}, {"AccountFrom", Variant(from)},
                                {"AccountTo", to[0] ? Variant(to) : Variant::Null()}, {"SubAccount1ID", id(sub1)},
                                {"SubAccount2ID", id(sub2)}, {"SubAccount3ID", id(sub3)}});
    }
    // Both numbers are Seq values within the same statement: first the detail line, then the total
    // it adds into. A line that feeds two totals needs two calls.
    void AddLink(int stmtID, int seq, int totalSeq) {
        AddRow("FStmtLTo.DAT", {{"StmtID", Variant(stmtID)}, {"Seq", Variant(seq)}, {"TotalLineSeq", Variant(totalSeq)}});
    }
    // A yearly amount row of GLActual or GLBudget; sub-account 0 is Null.
    void AddAmounts(const char* table, int account, int sub1, int sub2, int sub3, int year,
                    const std::array<double, 13>& amounts) {
        auto id = [](int v) { return v ? Variant(v) : Variant::Null(); };
        // The index into amounts matches the number in the field name, with the opening balance at
        // 0. The table is recognised by the start of its name, so "GLBudget.DAT" gives B too; any
        // other name gives A.
        AddRow(table, {{"GLAccountID", Variant(account)}, {"SubAccount1ID", id(sub1)}, {"SubAccount2ID", id(sub2)},
                       {"SubAccount3ID", id(sub3)}, {"GLYear", Variant(year)},
                       {"ActualBudget", Variant(std::string(table).starts_with("GLBudget") ? "B" : "A")},
                       {"OpeningBal", Variant(amounts[0])}, {"Amount1", Variant(amounts[1])},
                       {"Amount2", Variant(amounts[2])}, {"Amount3", Variant(amounts[3])},
                       {"Amount4", Variant(amounts[4])}, {"Amount5", Variant(amounts[5])},
                       {"Amount6", Variant(amounts[6])}, {"Amount7", Variant(amounts[7])},
                       {"Amount8", Variant(amounts[8])}, {"Amount9", Variant(amounts[9])},
                       {"Amount10", Variant(amounts[10])}, {"Amount11", Variant(amounts[11])},
                       {"Amount12", Variant(amounts[12])}});
    }
};

}  // namespace ostrel
