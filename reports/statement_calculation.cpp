/*
 * Sums a statement line from the ledger tables. CalculateLine clears the previous result, opens
 * the tables and turns the line into account ranges (a total first into its linked detail lines),
 * the ranges into accounts and the accounts into amount rows, taken from a cache or read from the
 * table. Rows that match the range's sub-accounts are added to the totals and, if asked, to the
 * account detail. The sign rule comes last and touches the totals alone, so everything added
 * before it is in ledger sign. ReportYear and ColumnFormat must be set before a line is
 * calculated, and each walk moves the shared tables' range and current record.
 */
#include "reports/statement_calculation.h"

#include <optional>

#include "platform/component.h"
#include "platform/field.h"
#include "storage/components/dataset_read_period.h"
#include "storage/components/table_component.h"

namespace ostrel {

using vovida::Currency;

namespace {

// The table belongs to owner, so callers hold a bare pointer. An empty index name leaves the
// default order, which the (StmtID, Seq) range on FStmtLAc depends on.
TVOVIDATable* NewReadTable(TComponent* owner, const char* name, const char* file, const char* index) {
    auto* table = new TVOVIDATable(owner);
    table->SetName(name);
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(file);
    if (*index != '\0') table->SetIndexName(index);
    table->SetReadOnly(true);
    return table;
}

// A Null sub-account becomes 0, the value that leaves its level unrestricted in AddAmountRows.
int IdOrZero(const TField* field) { return field->IsNull() ? 0 : field->AsInteger(); }

}  // namespace

// Nothing is opened here, so the ranges and links tables can still be pointed at another database
// before the first Open.
TStatementCalculator::TStatementCalculator() : owner_(std::make_unique<TComponent>(nullptr)) {
    TComponent* o = owner_.get();
    tblFStmtLAc = NewReadTable(o, "tblFStmtLAc", "FStmtLAc.DAT", "");
    tblFStmtLTo = NewReadTable(o, "tblFStmtLTo", "FStmtLTo.DAT", "StmtIDTotalLineSeq");
    tblGLAccnt = NewReadTable(o, "tblGLAccnt", "GLAccnt.DAT", "GLAccount");
    tblGLActual = NewReadTable(o, "tblGLActual", "GLActual.DAT", "GLAccountIDYear");
    tblGLBudget = NewReadTable(o, "tblGLBudget", "GLBudget.DAT", "GLAccountIDYear");
    tblGLAcSub[0] = NewReadTable(o, "tblGLAcSub1", "GLAcSub1.DAT", "");
    tblGLAcSub[1] = NewReadTable(o, "tblGLAcSub2", "GLAcSub2.DAT", "");
    tblGLAcSub[2] = NewReadTable(o, "tblGLAcSub3", "GLAcSub3.DAT", "");
}

// Defined here and not in the header, where TComponent is only declared: unique_ptr needs the
// complete type to delete owner_.
TStatementCalculator::~TStatementCalculator() = default;

void TStatementCalculator::Open() {
    for (TVOVIDATable* t : {tblFStmtLAc, tblFStmtLTo, tblGLAccnt, tblGLActual}) {
        if (!t->Active()) t->Open();
    }
    // CalculateLine calls Open for every line that is not a heading, so a change of ColumnFormat
    // to a budget format opens the budgets with the next such line. Once open, the table stays
    // open until Close.
    if (IsBudgetFormat(ColumnFormat) && !tblGLBudget->Active()) tblGLBudget->Open();
}

void TStatementCalculator::Close() {
    // Kept rows must not outlive the open tables whose change counters vouch for them.
    for (TAmountRowCache* cache : {&actualRows_, &budgetRows_}) *cache = {};
    for (TVOVIDATable* t : {tblFStmtLAc, tblFStmtLTo, tblGLAccnt, tblGLActual, tblGLBudget, tblGLAcSub[0],
                            tblGLAcSub[1], tblGLAcSub[2]}) {
        t->Close();
    }
}

std::string TStatementCalculator::SubAccountFilterText(int sub1, int sub2, int sub3) {
    std::string text;
    const int subs[3] = {sub1, sub2, sub3};
    // Levels at 0 or below add no condition: (4, 0, 7) gives "(SubAccount1ID = 4) AND
    // (SubAccount3ID = 7)".
    for (int level = 0; level < 3; ++level) {
        if (subs[level] <= 0) continue;
        if (!text.empty()) text += " AND ";
        text += "(SubAccount" + std::to_string(level + 1) + "ID = " + std::to_string(subs[level]) + ")";
    }
    return text;
}

void TStatementCalculator::SetSubAccountFilter(int sub1, int sub2, int sub3) {
    subFilter_ = SubAccountFilterText(sub1, sub2, sub3);
    for (TVOVIDATable* t : {tblGLActual, tblGLBudget}) {
        t->SetFilterText(subFilter_);
        t->SetFiltered(!subFilter_.empty());
    }
    // The kept rows were read under the old filter, and neither the stamp nor the report year
    // would show that it has changed.
    for (TAmountRowCache* cache : {&actualRows_, &budgetRows_}) *cache = {};
}

void TStatementCalculator::CalculateLine(int stmtID, int seq, const std::string& lineType) {
    if (ShowAccountDetail) {
        // Records are reused from line to line and AddToAccountDetail adds onto their amounts, so
        // those with an account ID are blanked before the count returns to 0. The vector keeps its
        // size.
        for (int i = 0; i < detailCount_; ++i) {
            if (detail_[i].GLAccountID != 0) detail_[i] = TAccountDetailRecord{};
        }
        detailCount_ = 0;
    }
    totals_.Clear();
    // A heading leaves with zero totals before any table is opened or read.
    if (lineType == "Heading") return;
    Open();
    actualFields_ = LookUpAmountFields(*tblGLActual);
    if (tblGLBudget->Active()) budgetFields_ = LookUpAmountFields(*tblGLBudget);
    accountID_ = tblGLAccnt->FieldByName("GLAccountID");
    const bool detailLine = IsDetailLineType(lineType);
    if (detailLine || IsTotalLineType(lineType)) {
        // One read period per table for the whole line: the engine gives the
        // locks back at bounded intervals, and they end with the line.
        TDataSetReadPeriod accounts(*tblGLAccnt);
        TDataSetReadPeriod actuals(*tblGLActual);
        // The budget table may be closed, and then it gets no read period. All periods end with
        // this block, before the sign rule is applied.
        std::optional<TDataSetReadPeriod> budgets;
        if (tblGLBudget->Active()) budgets.emplace(*tblGLBudget);
        // Makes the first range that finds accounts check both caches again; later ranges of the
        // same line then work from rows checked once.
        amountRowsChecked_ = false;
        if (detailLine) {
            GetLineAmounts(stmtID, seq, true);
        } else {
            // The totals' links, read first: a list keeps the walk independent of
            // the range reads below.
            std::vector<int> details;
            const TField* linkSeq = tblFStmtLTo->FieldByName("Seq");
            tblFStmtLTo->SetRange({Variant(stmtID), Variant(seq)}, {Variant(stmtID), Variant(seq)});
            for (tblFStmtLTo->First(); !tblFStmtLTo->Eof(); tblFStmtLTo->Next()) details.push_back(linkSeq->AsInteger());
            // The linked lines' own sign rules are not applied, so revenue and expenses can be
            // added in ledger sign. Passing false keeps their accounts out of the account detail.
            for (int detailSeq : details) GetLineAmounts(stmtID, detailSeq, false);
        }
    }
    // Each walk sets its range before it goes to its first record, so the last
    // walk's range stays on until the next line's replaces it or Close ends it:
    // cancelling it would seek each table's current record again for nothing.
    ApplySignRule(lineType, ColumnFormat, totals_);
}

void TStatementCalculator::GetLineAmounts(int stmtID, int seq, bool detailLine) {
    // The line's ranges are read first: a list keeps the walk independent of
    // the account and amount reads below.
    struct TRange {
        std::string From, To;
        int Subs[3];
    };
    std::vector<TRange> ranges;
    const TField* from = tblFStmtLAc->FieldByName("AccountFrom");
    const TField* to = tblFStmtLAc->FieldByName("AccountTo");
    const TField* subs[3] = {tblFStmtLAc->FieldByName("SubAccount1ID"), tblFStmtLAc->FieldByName("SubAccount2ID"),
                             tblFStmtLAc->FieldByName("SubAccount3ID")};
    // The range fixes the first two key fields only, so it covers every AccountFrom of the line.
    tblFStmtLAc->SetRange({Variant(stmtID), Variant(seq)}, {Variant(stmtID), Variant(seq)});
    for (tblFStmtLAc->First(); !tblFStmtLAc->Eof(); tblFStmtLAc->Next()) {
        ranges.push_back({from->AsString(), to->AsString(), {IdOrZero(subs[0]), IdOrZero(subs[1]), IdOrZero(subs[2])}});
    }
    for (const TRange& range : ranges) GetAndAddRangeTotals(range.From, range.To, range.Subs, detailLine);
}

void TStatementCalculator::GetAndAddRangeTotals(const std::string& accountFrom, const std::string& accountTo,
                                                const int subs[3], bool detailLine) {
    // The range's accounts, in GLAccnt's GLAccount order, before their amount rows.
    const bool names = ShowAccountDetail && detailLine;
    const TField* glAccount = names ? tblGLAccnt->FieldByName("GLAccount") : nullptr;
    const TField* accountName = names ? tblGLAccnt->FieldByName("AccountName") : nullptr;
    std::vector<TAccountRow> accounts;
    // An empty end means a single account; as an upper bound it would not reach accountFrom.
    tblGLAccnt->SetRange({Variant(accountFrom)}, {Variant(accountTo.empty() ? accountFrom : accountTo)});
    for (tblGLAccnt->First(); !tblGLAccnt->Eof(); tblGLAccnt->Next()) {
        accounts.push_back({accountID_->AsInteger(), names ? glAccount->AsString() : std::string(),
                            names ? accountName->AsString() : std::string()});
    }
    if (accounts.empty()) return;
    const bool budgetFormat = IsBudgetFormat(ColumnFormat);
    if (!amountRowsChecked_) {
        CheckAmountRows(*tblGLActual, actualRows_);
        if (budgetFormat) CheckAmountRows(*tblGLBudget, budgetRows_);
        amountRowsChecked_ = true;
    }
    // All actuals of the range go before its budgets, so in the account detail a key found only in
    // the budgets comes after the range's keys that have actuals.
    for (const TAccountRow& account : accounts) {
        AddAmountRows(AccountRows(*tblGLActual, actualFields_, actualRows_, account.GLAccountID), account, false,
                      subs, detailLine);
    }
    if (budgetFormat) {
        for (const TAccountRow& account : accounts) {
            AddAmountRows(AccountRows(*tblGLBudget, budgetFields_, budgetRows_, account.GLAccountID), account, true,
                          subs, detailLine);
        }
    }
}

TStatementCalculator::TAmountFields TStatementCalculator::LookUpAmountFields(const TVOVIDATable& amounts) {
    TAmountFields f;
    f.GLYear = amounts.FieldByName("GLYear");
    for (int level = 0; level < 3; ++level) f.SubAccountID[level] = amounts.FieldByName("SubAccount" + std::to_string(level + 1) + "ID");
    // Slot 0 is the opening balance and slots 1 to 12 are the periods, so a period number is its
    // own index and a balance is the sum from 0.
    f.Amounts[0] = amounts.FieldByName("OpeningBal");
    for (int i = 1; i <= 12; ++i) f.Amounts[i] = amounts.FieldByName("Amount" + std::to_string(i));
    return f;
}

void TStatementCalculator::CheckAmountRows(TVOVIDATable& table, TAmountRowCache& cache) {
    const std::optional<std::uint64_t> stamp = table.LookForChanges();
    // An empty stamp means changes can't be detected. Going from a stamp to none also differs and
    // clears the map, and AccountRows adds nothing to it while there is no stamp, so two empty
    // stamps in a row never leave old rows behind.
    if (stamp != cache.Stamp || cache.ReportYear != ReportYear) cache.Accounts.clear();
    cache.Stamp = stamp;
    cache.ReportYear = ReportYear;
}

// The reference points into the map or at Scratch. Without a stamp the next call overwrites
// Scratch, so the rows must be used up before another account is asked for.
const std::vector<TStatementCalculator::TAmountRow>& TStatementCalculator::AccountRows(TVOVIDATable& table,
                                                                                      const TAmountFields& fields,
                                                                                      TAmountRowCache& cache,
                                                                                      int accountID) {
    if (cache.Stamp) {
        if (const auto kept = cache.Accounts.find(accountID); kept != cache.Accounts.end()) return kept->second;
    }
    std::vector<TAmountRow> rows;
    // The index is by account and year, so report year 2005 reads the rows of 2004 and 2005 in one
    // range.
    table.SetRange({Variant(accountID), Variant(ReportYear - 1)}, {Variant(accountID), Variant(ReportYear)});
    for (table.First(); !table.Eof(); table.Next()) {
        TAmountRow& row = rows.emplace_back();
        row.GLYear = fields.GLYear->AsInteger();
        for (int level = 0; level < 3; ++level) {
            // Null stays empty and is not turned into 0, because the account detail keeps the two
            // apart in its key.
            if (!fields.SubAccountID[level]->IsNull()) row.SubAccountID[level] = fields.SubAccountID[level]->AsInteger();
        }
        for (int i = 0; i <= 12; ++i) row.Amounts[i] = fields.Amounts[i]->AsCurrency();
    }
    if (!cache.Stamp) {
        cache.Scratch = std::move(rows);
        return cache.Scratch;
    }
    // An account without rows is kept too, as an empty list, which saves reading its range again.
    return cache.Accounts.emplace(accountID, std::move(rows)).first->second;
}

void TStatementCalculator::AddAmountRows(const std::vector<TAmountRow>& rows, const TAccountRow& account, bool budget,
                                         const int subs[3], bool detailLine) {
    for (const TAmountRow& row : rows) {
        bool skip = false;
        for (int level = 0; level < 3 && !skip; ++level) {
            // A range level of 0 accepts any row. A level above 0 needs the same ID, and a row
            // with Null there counts as 0 and is left out.
            skip = subs[level] > 0 && subs[level] != row.SubAccountID[level].value_or(0);
        }
        if (skip) continue;
        // The rows hold only the report year and the year before, so a row that is not this year's
        // is last year's.
        const bool thisYear = row.GLYear == ReportYear;
        const TAmountSet set = budget ? (thisYear ? asBudgetThisYear : asBudgetLastYear)
                                      : (thisYear ? asActualThisYear : asActualLastYear);
        totals_.Add(set, row.Amounts);
        if (ShowAccountDetail && detailLine) AddToAccountDetail(account, set, row);
    }
}

void TStatementCalculator::AddToAccountDetail(const TAccountRow& accountRow, TAmountSet set, const TAmountRow& row) {
    auto keyPart = [](const std::optional<int>& id) { return id ? std::to_string(*id) : std::string(); };
    const std::optional<int>* subs = row.SubAccountID;
    // The labels keep the IDs apart: account 12 with sub-accounts 5, Null and 3 gives
    // "12Sub15Sub2Sub33". Actual and budget rows with the same key meet in one record.
    const std::string key = std::to_string(accountRow.GLAccountID) + "Sub1" + keyPart(subs[0]) + "Sub2" +
                            keyPart(subs[1]) + "Sub3" + keyPart(subs[2]);
    int index = 0;
    while (index < detailCount_ && detail_[index].Key != key) ++index;
    if (index == detailCount_) {
        // The first key makes room for 20 records and the 21st for 40. Resizing can move the
        // records, so the reference below is taken afterwards.
        if (index >= static_cast<int>(detail_.size())) detail_.resize(detail_.size() + 20);
        ++detailCount_;
        TAccountDetailRecord& r = detail_[index];
        r.Key = key;
        r.GLAccountID = accountRow.GLAccountID;
        Variant* ids[3] = {&r.SubAccount1ID, &r.SubAccount2ID, &r.SubAccount3ID};
        r.GLAccount = accountRow.GLAccount;
        r.AccountName = accountRow.AccountName;
        for (int level = 0; level < 3; ++level) {
            *ids[level] = subs[level] ? Variant(*subs[level]) : Variant::Null();
            if (!subs[level]) continue;
            TVOVIDATable& table = *tblGLAcSub[level];
            // Open leaves the sub-account tables out; each is opened when a row first needs a name
            // from it. An ID that is not found leaves code and name empty.
            if (!table.Active()) table.Open();
            if (table.Locate("SubAccountID", Variant(*subs[level]), {})) {
                r.SubAccount[level] = table.FieldByName("SubAccount")->AsString();
                r.SubAccountName[level] = table.FieldByName("SubAccountName")->AsString();
            }
        }
    }
    detail_[index].Amounts.Add(set, row.Amounts);
}

}  // namespace ostrel
