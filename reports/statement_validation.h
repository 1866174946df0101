// The two checks of a custom statement, without a window; neither changes data.
//  - Structure: per line in LineNo order, a detail line without ranges (A) or
//    without links (B), a total line without linked details (C) or with a
//    linked detail of another type than its own (D; a "Total Revenue" line
//    headed "Income Before Tax" or "Net Income" also takes "Detail" lines).
//  - Coverage: per account of the chart, how many of the statement's ranges
//    contain it, compared with what an income statement or a balance sheet
//    expects.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

enum class TStructureQuestion { A, B, C, D };

struct TStructureProblem {
    TStructureQuestion Question;
    int Seq = 0;          // the offending line
    int LineNo = 0;
    std::string Text;     // the question, with its carriage returns
};

// The problems of statement stmtID in line order (a line may have A and B).
std::vector<TStructureProblem> FindStructureProblems(int stmtID);

// The question texts.
std::string StructureQuestionText(TStructureQuestion question, const std::string& heading,
                                  const std::string& lineType = {}, const std::string& expectedType = {},
                                  const std::string& exampleHeading = {}, const std::string& exampleType = {});

// Account codes compared as plain text by character codes (bytes unsigned):
// the order of the GLAccount index, whose locale compares bytes.
int CompareAccountCodes(const std::string& a, const std::string& b);

struct TCoverageAccount {
    std::string Code, Name, TypeName;
};

struct TCoverageResult {
    std::string StmtTitle;
    bool IncomeStatement = false;
    std::vector<TCoverageAccount> Missing, MoreThanOnce, AccountType;
    bool AllClear = true;
};

// Checks statement stmtID against the chart of the company database.
TCoverageResult CheckAccountCoverage(int stmtID);

// The first range of statement stmtID (in line order) whose sub-account
// filter names a sub-account that no longer exists, as the message that says
// so (UTF-8); empty when none does. Such a range sums nothing, so neither a preview
// nor the designer may pass it over in silence.
std::string MissingRangeSubAccount(int stmtID);

}  // namespace ostrel
