// The chart of accounts as the store holds it, for every window that writes a
// reference to an account or sub-account by identifier, and the one list of
// the places that hold such references.
//
// An account key names its account (level 0, GLAccnt) and sub-accounts
// (levels 1 to 3, GLAcSub1 to GLAcSub3) by identifier. The rules that keep a
// reference naming what the user chose:
//  - an identifier is never given to a new account or sub-account while any
//    table, or an open window of this program, still holds it
//    (NewAccountIdentifier over kAccountReferences and the open choices);
//  - a delete is refused while a table still refers to the record
//    (FirstAccountUse, over the same list);
//  - a write that stores a reference reads the record as stored, by the number
//    the user chose, inside a transaction that also holds the chart's tables
//    (WithChartTables), so that no other copy of the program deletes,
//    renumbers or suspends it between the check and the write; and a delete
//    makes its check inside a transaction over the table it deletes from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/lib/currency.h"

namespace ostrel {

class TDataSet;
class Variant;

// The table of a level: "GLAccnt", "GLAcSub1", "GLAcSub2", "GLAcSub3".
const char* AccountTable(int level);
// The identifier column of a level's own table: "GLAccountID", "SubAccountID".
const char* AccountIDField(int level);
// The column of an account key that holds a level: "GLAccountID",
// "SubAccount1ID" to "SubAccount3ID".
std::string AccountKeyField(int level);
// How messages name a level: "GL Account", "Subaccount 1" to "Subaccount 3".
std::string AccountLevelName(int level);
// tables with the chart's four tables added: the table list of a transaction
// whose write stores references that it checks against the chart.
std::vector<std::string> WithChartTables(std::vector<std::string> tables);

// One account or sub-account as stored.
struct TStoredAccount {
    std::int32_t ID = 0;
    std::string Number;   // GLAccount or SubAccount, as stored (Windows-1252)
    std::string Name;     // AccountName or SubAccountName
    int AccountType = 0;  // 1 to 5 for an account; 0 for a sub-account or none set
    bool Suspended = false;
};

// The record of level with identifier id as the store holds it now; none
// when there is no such record.
std::optional<TStoredAccount> ReadStoredAccount(int level, std::int32_t id);

// Why the reference of level to id, chosen as the record numbered chosen and
// named chosenName (Windows-1252, as stored, as the list the user picked it
// from showed it), no longer names it: "GL Account '9600' no longer exists",
// "Subaccount 1 '10' (West) no longer exists" (the record is gone, or its
// identifier now belongs to another number or name), in UTF-8 as messages
// are; empty when it still does. An empty chosenName (a number typed or
// imported) is not compared; an empty chosen (the number is not known) only
// asks that the record exists, and the message then names the level alone.
// Reads the store.
std::string ChosenAccountGone(int level, std::int32_t id, const std::string& chosen,
                              const std::string& chosenName = std::string());

// The whole chart of accounts as the store holds it when made, by level and
// identifier: what a save or a posting checks its lines against in one read.
class TStoredAccounts {
public:
    TStoredAccounts();
    // The record of level with identifier id; null when there is none.
    const TStoredAccount* Find(int level, std::int32_t id) const;
    // The first level of key (GLAccountID, SubAccount1ID to SubAccount3ID)
    // whose record does not exist: 0 for the account (also when it is not
    // set), 1 to 3 for a sub-account; -1 when all exist. An unset sub-account
    // (Null or 0) needs none.
    int MissingLevel(const Variant (&key)[4]) const;
    // The first level whose stored record has another number or name than
    // the one the key was made with (chosen: GLAccount, then SubAccount of
    // levels 1 to 3; names: AccountName, then SubAccountName; an unset one
    // is not compared), or whose record is gone; -1 when every level is the
    // one chosen.
    int ChangedLevel(const Variant (&key)[4], const Variant (&chosen)[4], const Variant (&names)[4]) const;
    // The first level of key whose record is suspended; -1 when none is.
    int SuspendedLevel(const Variant (&key)[4]) const;

private:
    std::unordered_map<std::int32_t, TStoredAccount> records_[4];
};

// One place that refers to accounts or sub-accounts by identifier: a table
// and, by level, the column holding that level's identifier (null where the
// table refers to no record of that level). A delete of a record that such a
// place still refers to is refused with Use + " account" (or " subaccount") +
// Detail.
struct TAccountReference {
    const char* Table;
    const char* Columns[4];
    const char* Use;
    const char* Detail;
};
// Every place that refers to accounts or sub-accounts by identifier: amount
// rows, budgets, posted history, voucher lines (recurring vouchers among
// them), payables and receivables lines, items, taxes, currencies, banks,
// the company's defaults and the ranges of custom financial statements.
// GLActual rows whose amounts sum to exactly zero don't keep a record from being
// deleted (the delete removes them), but their identifiers are never given
// again either.
extern const std::vector<TAccountReference> kAccountReferences;

// The first place that refers to the record of level with identifier id, as
// a refusal's reason in UTF-8 ("JV(s) exist for this account", "The custom
// financial statement 'West only' uses this subaccount"); empty when none does. Reads
// the store; to be run inside the transaction of the delete.
std::string FirstAccountUse(int level, std::int32_t id);

// The identifier of a new account (level 0) or sub-account of level 1 to 3:
// above every identifier of that level that its own table, a place of
// kAccountReferences or an open choice of this program holds, so that no
// reference left to a deleted record comes to name the new one.
std::int32_t NewAccountIdentifier(int level);

// An account choice that an open window of this program holds without having
// stored it (a wizard's filter, a voucher's lines not yet saved, a budget
// being entered): while it lives, no new account or sub-account takes an
// identifier up to the highest one that highest(level) gives (0: none).
// Another copy of the program can't see it; the window then finds at its
// write that the identifier names another number (ChosenAccountGone).
class TOpenAccountChoice {
public:
    explicit TOpenAccountChoice(std::function<std::int32_t(int level)> highest);
    ~TOpenAccountChoice();
    TOpenAccountChoice(const TOpenAccountChoice&) = delete;
    TOpenAccountChoice& operator=(const TOpenAccountChoice&) = delete;

private:
    std::function<std::int32_t(int level)> highest_;
};
// The highest identifier of level that an open choice of this program holds;
// 0 when none does.
std::int32_t HighestOpenChoice(int level);

// A GLActual row's opening balance and twelve amounts (Null as 0), each read
// as the amount stored in it and summed exactly as money; none when a figure
// holds no amount of the currency range.
std::optional<vovida::Currency> GLActualRowSum(const TDataSet& Row);
// Whether a GLActual row whose Column ("GLAccountID", "SubAccount2ID") holds
// Id sums to other than 0, or holds a figure that is no amount: the record's
// GL Totals are in use.
bool GLActualInUse(const std::string& Column, std::int32_t Id);
// Removes the GLActual rows whose Column holds Id and that sum to exactly 0;
// to be run inside the transaction of the delete.
void RemoveZeroGLActual(const std::string& Column, std::int32_t Id);

}  // namespace ostrel
