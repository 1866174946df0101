// Where statements are kept: the numbering of new statements, and copies of a
// statement's lines, ranges and links, taken before the designer's
// first change, and their restore. The restore replaces the statement's rows of
// each table copied, all of them in one transaction of the company database, so
// a failure part-way leaves the statement as it was before the restore.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/variant.h"

namespace ostrel {

struct TFStmtLinRecord {
    int StmtID = 0;
    int Seq = 0;
    Variant LineNo, LineHeading, LineType;
};
struct TFStmtLAcRecord {
    int StmtID = 0;
    int Seq = 0;
    Variant AccountFrom, AccountTo, SubAccount1ID, SubAccount2ID, SubAccount3ID;
};
struct TFStmtLToRecord {
    int StmtID = 0;
    int Seq = 0;
    int TotalLineSeq = 0;
};

using TFStmtLinRecords = std::vector<TFStmtLinRecord>;
using TFStmtLAcRecords = std::vector<TFStmtLAcRecord>;
using TFStmtLToRecords = std::vector<TFStmtLToRecord>;

// Issues the next statement number from FStmtCtl, opened exclusively for it
// and flushed and closed whatever happens; a holder elsewhere is waited for a
// moment, then refused in plain words (OpenExclusiveForAMoment) and nothing is
// taken. A missing row or a Null
// NextStmtID continues after the highest StmtID in FStmt (1 without any).
int IssueStatementID();

// Every row of the statement: lines in LineNo order, ranges and links in key order.
TFStmtLinRecords TakeLinesSnapshot(int stmtID);
TFStmtLAcRecords TakeRangesSnapshot(int stmtID);
TFStmtLToRecords TakeLinksSnapshot(int stmtID);

// Deletes the statement's rows of each table whose copy is given and appends
// the copy (links get new SeqEntered), in one transaction over FStmtLin,
// FStmtLAc and FStmtLTo; an error rolls everything back and rises.
void RestoreStatementSnapshots(int stmtID, const std::optional<TFStmtLinRecords>& lines,
                               const std::optional<TFStmtLAcRecords>& ranges,
                               const std::optional<TFStmtLToRecords>& links);

// Runs body inside a transaction over FStmtLin, FStmtLAc and FStmtLTo of the
// company database: committed (flushed) when it returns, rolled back when it
// raises.
void InStatementTransaction(const std::function<void()>& body);

}  // namespace ostrel
