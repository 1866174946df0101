// The calculation of a financial statement's lines, without a window: for one
// line at a time, the four sets of line totals summed from the GLActual and
// GLBudget rows of the report year and the year before, reached through the
// GLAccount index of GLAccnt and the GLAccountIDYear index of the amount
// tables; and, when asked, the same amounts per account key (account detail).
//
// A detail line adds its ranges (FStmtLAc, in AccountFrom order); a total line
// adds the ranges of every detail line linked to it (FStmtLTo, index
// StmtIDTotalLineSeq) with the ledger's sign, and then the total's own sign
// rule applies. Ranges and links may be read from another database (the
// in-memory standard statements): point tblFStmtLAc and tblFStmtLTo there
// before the first line.
//
// An account's amount rows are read from its table once and kept, since the
// totals read again what their detail lines read: every line first looks for
// other users' changes to the amount tables (TVOVIDADataSet::LookForChanges),
// and a change drops what was kept of that table. So does a new sub-account
// filter, a new report year and Close.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/variant.h"
#include "reports/statement_model.h"

namespace ostrel {

class TComponent;
class TField;
class TVOVIDATable;

// One account key met by the ranges of a detail line, with its amounts.
struct TAccountDetailRecord {
    std::string Key;                         // "<id>Sub1<id>Sub2<id>Sub3<id>", Null as empty
    int GLAccountID = 0;                     // 0: not in use
    Variant SubAccount1ID, SubAccount2ID, SubAccount3ID;  // Null when the row has none
    TStatementAmounts Amounts;               // with the ledger's sign
    std::string GLAccount, AccountName;
    std::string SubAccount[3], SubAccountName[3];
};

class TStatementCalculator {
public:
    // Read-only tables on "mySession": ranges and links on "myDatabase" until
    // pointed elsewhere; the account and amount tables of the company.
    TStatementCalculator();
    ~TStatementCalculator();
    TStatementCalculator(const TStatementCalculator&) = delete;
    TStatementCalculator& operator=(const TStatementCalculator&) = delete;

    int ReportYear = 0;
    std::string ColumnFormat;                // decides the sign rule and whether budgets are read
    bool ShowAccountDetail = false;

    // Restricts every amount row to these sub-accounts (0: that level free);
    // sets the filter of the amount tables.
    void SetSubAccountFilter(int sub1, int sub2, int sub3);
    // The filter text of SetSubAccountFilter; empty when all are 0.
    static std::string SubAccountFilterText(int sub1, int sub2, int sub3);

    // Calculates line seq of statement stmtID, of type lineType: the line
    // totals after its sign rule and, for a detail line with ShowAccountDetail,
    // its account keys. A heading or an unknown type gets zero totals.
    void CalculateLine(int stmtID, int seq, const std::string& lineType);

    const TStatementAmounts& LineTotals() const { return totals_; }
    // The account keys of the last detail line, in the order first met, with
    // the ledger's sign (the caller applies the line's sign rule).
    std::span<const TAccountDetailRecord> AccountDetail() const { return {detail_.data(), std::size_t(detailCount_)}; }

    // Opens what is closed; the report calls it when it is created.
    void Open();
    void Close();

    TVOVIDATable* tblFStmtLAc = nullptr;     // primary index: StmtID, Seq, AccountFrom
    TVOVIDATable* tblFStmtLTo = nullptr;     // index StmtIDTotalLineSeq
    TVOVIDATable* tblGLAccnt = nullptr;      // index GLAccount
    TVOVIDATable* tblGLActual = nullptr;     // index GLAccountIDYear
    TVOVIDATable* tblGLBudget = nullptr;     // index GLAccountIDYear; opened for budget formats
    TVOVIDATable* tblGLAcSub[3] = {};        // sub-account codes and names of account rows

private:
    // The fields an amount table's rows are read by, looked up once per line.
    struct TAmountFields {
        const TField* GLYear = nullptr;
        const TField* SubAccountID[3] = {};
        const TField* Amounts[13] = {};  // OpeningBal, Amount1..12
    };
    static TAmountFields LookUpAmountFields(const TVOVIDATable& amounts);
    // An amount row as read: its year, sub-account levels (empty: Null) and amounts.
    struct TAmountRow {
        int GLYear = 0;
        std::optional<int> SubAccountID[3];
        TYearAmounts Amounts{};
    };
    // The amount rows of one amount table, per account, for the report year and
    // the year before under the sub-account filter, as read while the table's
    // change counters were Stamp (empty: nothing is kept, Scratch holds the
    // account last read).
    struct TAmountRowCache {
        std::optional<std::uint64_t> Stamp;
        int ReportYear = 0;
        std::unordered_map<int, std::vector<TAmountRow>> Accounts;
        std::vector<TAmountRow> Scratch;
    };
    // Keeps cache's rows only while table's change counters and the report year stay the same.
    void CheckAmountRows(TVOVIDATable& table, TAmountRowCache& cache);
    // The rows of account accountID: kept ones, or read through the table's range.
    const std::vector<TAmountRow>& AccountRows(TVOVIDATable& table, const TAmountFields& fields,
                                               TAmountRowCache& cache, int accountID);
    // An account of a line's range: its id and, for the account detail, its code and name.
    struct TAccountRow {
        int GLAccountID = 0;
        std::string GLAccount, AccountName;
    };

    // Adds the ranges of line seq (FStmtLAc, in AccountFrom order) into the line
    // totals; detailLine: seq is the line calculated, not a detail line under a total.
    void GetLineAmounts(int stmtID, int seq, bool detailLine);
    // Adds the amount rows of the accounts from accountFrom to accountTo (empty:
    // accountFrom alone) under the range's sub-accounts (0: any): actuals, then
    // budgets for a budget format.
    void GetAndAddRangeTotals(const std::string& accountFrom, const std::string& accountTo, const int subs[3],
                              bool detailLine);
    void AddAmountRows(const std::vector<TAmountRow>& rows, const TAccountRow& account, bool budget,
                       const int subs[3], bool detailLine);
    void AddToAccountDetail(const TAccountRow& accountRow, TAmountSet set, const TAmountRow& row);

    std::unique_ptr<TComponent> owner_;
    std::string subFilter_;
    TStatementAmounts totals_;
    std::vector<TAccountDetailRecord> detail_;  // grows by 20; records past detailCount_ unused
    int detailCount_ = 0;
    // Valid during CalculateLine: the fields of the open tables.
    TAmountFields actualFields_, budgetFields_;
    TAmountRowCache actualRows_, budgetRows_;
    const TField* accountID_ = nullptr;  // GLAccnt's GLAccountID
    bool amountRowsChecked_ = false;     // the kept amount rows were checked for this line
};

}  // namespace ostrel
