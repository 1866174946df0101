/*
 * Examines a stored statement in three independent ways that share no state and can run in any
 * order. The structure check walks the lines and turns each finding into a problem with its
 * question text ready to show. The coverage check counts, for each account of the chart, the
 * ranges that contain it, and sorts the accounts into lists by that count and their type. The last
 * check looks up the sub-accounts that ranges are limited to and stops at the first one not found.
 */
#include "reports/statement_validation.h"

#include <memory>

#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "platform/field.h"
#include "platform/params.h"
#include "platform/string_list.h"
#include "platform/variant.h"
#include "reports/statement_model.h"
#include "storage/components/query_component.h"

namespace ostrel {

namespace {

constexpr const char* kFixIt = "\r\rFix it now? (Yes/No or Cancel validation).";

// Each string is one line of the SQL text, which lets a caller replace a line by its index later.
// The returned pointer owns the query.
std::unique_ptr<TVOVIDAQuery> Query(std::initializer_list<std::string> lines) {
    return std::unique_ptr<TVOVIDAQuery>(NewCompanyQuery(nullptr, "", lines));
}

// Table and field names cannot be query parameters, so they are joined into the text and must come
// from literals in the code. In FStmtLTo the field sets the direction: Seq counts the totals a
// detail line feeds, TotalLineSeq the details a total receives.
int CountRows(const char* table, const char* seqField, int stmtID, int seq) {
    std::unique_ptr<TVOVIDAQuery> q = Query({std::string("SELECT COUNT(*) FROM ") + table,
                                             std::string("WHERE StmtID=:StmtID AND ") + seqField + "=:Seq"});
    q->ParamByName("StmtID")->SetAsInteger(stmtID);
    q->ParamByName("Seq")->SetAsInteger(seq);
    q->Open();
    return q->Fields()[0]->AsInteger();
}

}  // namespace

std::string StructureQuestionText(TStructureQuestion question, const std::string& heading, const std::string& lineType,
                                  const std::string& expectedType, const std::string& exampleHeading,
                                  const std::string& exampleType) {
    // A, B and C use the heading alone; D also needs both types and an example line.
    switch (question) {
        case TStructureQuestion::A:
            return "Detail line '" + heading + "'" + " has no accounts linked to it..." + "\r\r" +
                   "Either fix the line Type or select account/s (via the Detail Line Properties)." + kFixIt;
        case TStructureQuestion::B:
            return "Detail line '" + heading + "'" + " has no total lines linked to it..." + "\r\r" +
                   "Either fix the line Type or select total line/s (via the Detail Line Properties)." + kFixIt;
        case TStructureQuestion::C:
            return "Total line '" + heading + "'" + " has no detail lines linked to it..." + "\r\r" +
                   "Either fix the line Type or edit the detail lines that should link to this total (via the Detail "
                   "Line Properties)." +
                   kFixIt;
        case TStructureQuestion::D:
            return "Total line '" + heading + "'" + " " + lineType + "\r" +
                   "has at least one detail line that is not type " + expectedType + "\r" + "Example: " + "'" +
                   exampleHeading + "'" + " " + exampleType + "\r\r" +
                   "Ignore (Click No) if this is intentional (such as a total of two account types). Net Income "
                   "could have Detail Revenue and Detail (expenses)." +
                   "\r\r" +
                   "Otherwise either fix the total line Type or edit the detail line to fix the detail line Type "
                   "(via the Detail Line Properties)." +
                   kFixIt;
    }
    return {};
}

std::vector<TStructureProblem> FindStructureProblems(int stmtID) {
    std::vector<TStructureProblem> problems;
    std::unique_ptr<TVOVIDAQuery> lines =
        Query({"SELECT Seq, LineNo, LineHeading, LineType FROM FStmtLin", "WHERE StmtID=:StmtID", "ORDER BY LineNo"});
    lines->ParamByName("StmtID")->SetAsInteger(stmtID);
    lines->Open();
    // One query serves all the total lines. It asks for a single linked line of an unexpected
    // type, since the question shows just one example.
    std::unique_ptr<TVOVIDAQuery> qryValidateTot2 =
        Query({"SELECT L.LineHeading, L.LineType", "FROM FStmtLTo T",
               "INNER JOIN FStmtLin L ON L.StmtID = T.StmtID AND L.Seq = T.Seq",
               "WHERE StmtID=:StmtID AND TotalLineSeq=:Seq", "AND LineType <> :LineType", "TOP 1", ""});
    for (lines->First(); !lines->Eof(); lines->Next()) {
        const int seq = lines->FieldByName("Seq")->AsInteger();
        const int lineNo = lines->FieldByName("LineNo")->IsNull() ? 0 : lines->FieldByName("LineNo")->AsInteger();
        const std::string heading = lines->FieldByName("LineHeading")->AsString();
        const std::string type = lines->FieldByName("LineType")->AsString();
        auto add = [&](TStructureQuestion q, std::string text) { problems.push_back({q, seq, lineNo, std::move(text)}); };
        if (IsDetailLineType(type)) {
            if (CountRows("FStmtLAc", "Seq", stmtID, seq) == 0) add(TStructureQuestion::A, StructureQuestionText(TStructureQuestion::A, heading));
            if (CountRows("FStmtLTo", "Seq", stmtID, seq) == 0) add(TStructureQuestion::B, StructureQuestionText(TStructureQuestion::B, heading));
        } else if (IsTotalLineType(type)) {
            // A total without links gets C but not D as well, because the query below then has no
            // linked line to find.
            if (CountRows("FStmtLTo", "TotalLineSeq", stmtID, seq) == 0) {
                add(TStructureQuestion::C, StructureQuestionText(TStructureQuestion::C, heading));
            }
            const std::string expected = MatchingDetailType(type);
            qryValidateTot2->Close();
            // Index 5 is the TOP 1 line of the query, so adding or removing a line above it means
            // changing this number. For a "Total Revenue" line headed "Net Income" the text
            // excludes both "Detail Revenue" and "Detail", so a linked "Detail Li Eq" line is
            // still reported. Other totals put the plain line back, as an earlier round may have
            // left the exception there. The parameters are set again after each change of the
            // text.
            qryValidateTot2->SQL().Put(5, type == "Total Revenue" && (heading == "Income Before Tax" || heading == "Net Income")
                                              ? "AND LineType <> 'Detail' TOP 1"
                                              : "Top 1");
            qryValidateTot2->ParamByName("StmtID")->SetAsInteger(stmtID);
            qryValidateTot2->ParamByName("Seq")->SetAsInteger(seq);
            qryValidateTot2->ParamByName("LineType")->SetAsString(expected);
            qryValidateTot2->Open();
            if (!qryValidateTot2->IsEmpty()) {
                add(TStructureQuestion::D,
                    StructureQuestionText(TStructureQuestion::D, heading, type, expected,
                                          qryValidateTot2->FieldByName("LineHeading")->AsString(),
                                          qryValidateTot2->FieldByName("LineType")->AsString()));
            }
        }
    }
    return problems;
}

// Codes are text, not numbers: "15" lies between "1000" and "1999", because the second character
// decides both comparisons, and "100" comes before "1000".
int CompareAccountCodes(const std::string& a, const std::string& b) {
    const int c = a.compare(b);  // std::char_traits<char>::compare orders as unsigned char
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TCoverageResult CheckAccountCoverage(int stmtID) {
    TCoverageResult result;
    std::unique_ptr<TVOVIDAQuery> qryFStmt = Query({"SELECT *", "FROM FStmt", "WHERE StmtID = :StmtID"});
    qryFStmt->ParamByName("StmtID")->SetAsInteger(stmtID);
    qryFStmt->Open();
    result.StmtTitle = qryFStmt->FieldByName("StmtTitle")->AsString();
    // Any format that does not begin with "Net Change" is judged as a balance sheet.
    result.IncomeStatement = qryFStmt->FieldByName("ColumnFormat")->AsString().starts_with("Net Change");

    struct TRange {
        std::string From, To;
    };
    std::vector<TRange> ranges;
    // Only ranges of lines the statement has: a range left behind by a line
    // that is gone prints nowhere and counts for nothing.
    std::unique_ptr<TVOVIDAQuery> qryFStmtLAc =
        Query({"SELECT A.Seq, A.AccountFrom, A.AccountTo", "FROM FStmtLAc A",
               "INNER JOIN FStmtLin L ON L.StmtID = A.StmtID AND L.Seq = A.Seq", "WHERE A.StmtID = :StmtID",
               "ORDER BY A.Seq"});
    qryFStmtLAc->ParamByName("StmtID")->SetAsInteger(stmtID);
    qryFStmtLAc->Open();
    for (qryFStmtLAc->First(); !qryFStmtLAc->Eof(); qryFStmtLAc->Next()) {
        ranges.push_back({qryFStmtLAc->FieldByName("AccountFrom")->AsString(), qryFStmtLAc->FieldByName("AccountTo")->AsString()});
    }

    std::unique_ptr<TVOVIDAQuery> qryGLAccnt =
        Query({"SELECT GLAccount, AccountName, AccountType", "FROM GLAccnt", "ORDER BY GLAccount"});
    qryGLAccnt->Open();
    for (qryGLAccnt->First(); !qryGLAccnt->Eof(); qryGLAccnt->Next()) {
        const std::string code = qryGLAccnt->FieldByName("GLAccount")->AsString();
        const TField* typeField = qryGLAccnt->FieldByName("AccountType");
        // A Null type becomes 0, which belongs to neither group tested below. On an income
        // statement such an account can be listed only under MoreThanOnce.
        const int type = typeField->IsNull() ? 0 : typeField->AsInteger();
        int count = 0;
        for (const TRange& r : ranges) {
            // Without an end code the range is the single account From; otherwise both ends belong
            // to it. With the ranges 4000 to 4999 and 4500 alone, account 4500 counts 2. A range
            // whose end sorts before its start contains nothing.
            const bool in = r.To.empty() ? CompareAccountCodes(code, r.From) == 0
                                         : CompareAccountCodes(code, r.From) >= 0 && CompareAccountCodes(code, r.To) <= 0;
            if (in) ++count;
        }
        const TCoverageAccount account{code, qryGLAccnt->FieldByName("AccountName")->AsString(), AccountTypeName(type)};
        const bool incomeType = type == 3 || type == 4;
        if (count >= 2) result.MoreThanOnce.push_back(account);
        // This is tested apart from the count above, so on an income statement an account of type
        // 1 found in two ranges goes into both lists.
        if (count >= 1 && result.IncomeStatement && (type == 1 || type == 2 || type == 5)) {
            result.AccountType.push_back(account);
        }
        // An income statement is expected to cover types 3 and 4 only, so other uncovered accounts
        // are passed over; a balance sheet lists each uncovered account, whatever its type.
        if (count == 0 && (!result.IncomeStatement || incomeType)) result.Missing.push_back(account);
    }
    result.AllClear = result.Missing.empty() && result.MoreThanOnce.empty() && result.AccountType.empty();
    return result;
}

std::string MissingRangeSubAccount(int stmtID) {
    const TStoredAccounts chart;
    std::unique_ptr<TVOVIDAQuery> ranges =
        Query({"SELECT L.LineHeading, R.AccountFrom, R.SubAccount1ID, R.SubAccount2ID, R.SubAccount3ID, L.LineNo",
               "FROM FStmtLAc R", "INNER JOIN FStmtLin L ON (L.StmtID = R.StmtID) AND (L.Seq = R.Seq)",
               "WHERE R.StmtID=:StmtID", "ORDER BY LineNo, AccountFrom"});
    ranges->ParamByName("StmtID")->SetAsInteger(stmtID);
    ranges->Open();
    for (; !ranges->Eof(); ranges->Next()) {
        for (int level = 1; level <= 3; ++level) {
            // Fields are read by position: the sub-account IDs are columns 2 to 4 of the SELECT,
            // counted from 0, so level 1 reads column 2 and level 3 column 4. Reordering the
            // SELECT list would break this and the message below.
            const TField* id = ranges->Fields()[static_cast<std::size_t>(level + 1)];
            // Null and 0 both mean that the range is not limited at this level, so neither is
            // looked up.
            if (id->IsNull() || id->AsInteger() == 0 || chart.Find(level, id->AsInteger())) continue;
            return "Line '" + ranges->Fields()[0]->AsUtf8() + "' (accounts from " + ranges->Fields()[1]->AsUtf8() +
                   ") is limited to " + AccountLevelName(level) +
                   ", which no longer exists...\rIt may have been deleted. Choose the subaccount of the range again in "
                   "the statement, or clear it.";
        }
    }
    return {};
}

}  // namespace ostrel
