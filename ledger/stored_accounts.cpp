/*
 * Reads the chart of accounts, with the main account as level 0 and the sub-accounts as levels 1
 * to 3, and tells whether an account still exists, is suspended or is referred to elsewhere.
 * ChartQuery gives the levels one common row shape, which RecordOf turns into a record for a
 * single lookup or for the snapshot that TStoredAccounts keeps. kAccountReferences drives both
 * FirstAccountUse, which finds what still refers to an account, and NewAccountIdentifier, which
 * avoids identifiers still referred to. Choices held in open windows take part through the list
 * that TOpenAccountChoice enters and leaves.
 */
#include "ledger/stored_accounts.h"

#include <algorithm>
#include <memory>

#include "ledger/ledger_common.h"
#include "platform/field.h"
#include "platform/typed_fields.h"
#include "shell/ostrel_form.h"
#include "platform/variant.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

// level must be 0 to 3; it indexes the array unchecked.
const char* AccountTable(int level) {
    static const char* const tables[4] = {"GLAccnt", "GLAcSub1", "GLAcSub2", "GLAcSub3"};
    return tables[level];
}

// The identifier's column in the level's own table, where the three sub-account tables share one
// name. AccountKeyField gives the name with the level in it: for level 2 "SubAccountID" here,
// "SubAccount2ID" there.
const char* AccountIDField(int level) { return level == 0 ? "GLAccountID" : "SubAccountID"; }

std::string AccountKeyField(int level) {
    return level == 0 ? std::string("GLAccountID") : "SubAccount" + std::to_string(level) + "ID";
}

std::string AccountLevelName(int level) {
    return level == 0 ? std::string("GL Account") : "Subaccount " + std::to_string(level);
}

// Appends the four chart tables after the caller's own, without looking for duplicates: {"JV"}
// becomes JV, GLAccnt, GLAcSub1, GLAcSub2, GLAcSub3.
std::vector<std::string> WithChartTables(std::vector<std::string> tables) {
    for (int level = 0; level < 4; ++level) tables.emplace_back(AccountTable(level));
    return tables;
}

namespace {

// The statement that reads the records of a level (all, or the one of a
// condition): identifier, number, name, type, suspension.
std::unique_ptr<TVOVIDAQuery> ChartQuery(int level, const std::string& condition) {
    // Both forms give five columns in the same order, because RecordOf reads by position.
    // Sub-accounts have no type, so a constant 0 holds its place.
    const std::string columns = level == 0 ? "SELECT GLAccountID, GLAccount, AccountName, AccountType, Suspended"
                                           : "SELECT SubAccountID, SubAccount, SubAccountName, 0, Suspended";
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(
        nullptr, "qryStoredAccounts", {columns, std::string("FROM ") + AccountTable(level), condition}));
    // Handed over open on its first row; Eof at once means that no record matched.
    query->Open();
    return query;
}

// Nulls become 0, empty text or false, so a caller that must tell a null identifier from 0 has to
// look at the field itself.
TStoredAccount RecordOf(TVOVIDAQuery& query) {
    TStoredAccount record;
    TField* f[5];
    for (int i = 0; i < 5; ++i) f[i] = query.Fields()[i];
    record.ID = f[0]->IsNull() ? 0 : f[0]->AsInteger();
    record.Number = f[1]->IsNull() ? std::string() : f[1]->AsString();
    record.Name = f[2]->IsNull() ? std::string() : f[2]->AsString();
    record.AccountType = f[3]->IsNull() ? 0 : f[3]->AsInteger();
    record.Suspended = !f[4]->IsNull() && f[4]->AsBoolean();
    return record;
}

// A key without a value counts as 0, which the level checks below treat as no account.
std::int32_t IdOf(const Variant& key) { return key.IsClear() ? 0 : key.AsInteger(); }

}  // namespace

// Queries the table on each call, unlike TStoredAccounts, which answers from what it read when it
// was built.
std::optional<TStoredAccount> ReadStoredAccount(int level, std::int32_t id) {
    std::unique_ptr<TVOVIDAQuery> query =
        ChartQuery(level, "WHERE " + std::string(AccountIDField(level)) + " = " + std::to_string(id));
    if (query->Eof()) return std::nullopt;
    return RecordOf(*query);
}

// Empty means the choice still holds; otherwise the result is the message to show. An empty chosen
// or chosenName leaves out that comparison. With both given, a renamed account counts as gone even
// though its identifier and number are unchanged. The arguments are compared in the store's ANSI
// form and turned into UTF-8 only for the message.
std::string ChosenAccountGone(int level, std::int32_t id, const std::string& chosen, const std::string& chosenName) {
    const std::optional<TStoredAccount> stored = ReadStoredAccount(level, id);
    if (stored && (chosen.empty() || stored->Number == chosen) && (chosenName.empty() || stored->Name == chosenName)) {
        return {};
    }
    if (chosen.empty()) return AccountLevelName(level) + " no longer exists";
    return AccountLevelName(level) + " '" + vovida::AnsiToUtf8(chosen) + "'" +
           (chosenName.empty() ? std::string() : " (" + vovida::AnsiToUtf8(chosenName) + ")") + " no longer exists";
}

// Takes a snapshot with one query per level, so later checks cost no further reading but do not
// see later changes to the chart.
TStoredAccounts::TStoredAccounts() {
    for (int level = 0; level < 4; ++level) {
        for (std::unique_ptr<TVOVIDAQuery> query = ChartQuery(level, ""); !query->Eof(); query->Next()) {
            TStoredAccount record = RecordOf(*query);
            // Tested on the field, since RecordOf has already turned a null into 0 and the record
            // would be filed under that identifier.
            if (!query->Fields()[0]->IsNull()) records_[level][record.ID] = std::move(record);
        }
    }
}

// The pointer leads into this object's own map, so it must not be kept longer than the object.
// Null when the level has no such identifier.
const TStoredAccount* TStoredAccounts::Find(int level, std::int32_t id) const {
    const auto found = records_[level].find(id);
    return found == records_[level].end() ? nullptr : &found->second;
}

// Gives the first level whose key has no record, or -1. With keys 12, none, 7, none, where 12
// exists and 7 does not, the result is 2.
int TStoredAccounts::MissingLevel(const Variant (&key)[4]) const {
    for (int level = 0; level < 4; ++level) {
        const std::int32_t id = IdOf(key[level]);
        // Sub-accounts may be left out; the main account may not, so an empty key at level 0 is
        // looked up and normally reported as missing.
        if (id == 0 && level > 0) continue;
        if (!Find(level, id)) return level;
    }
    return -1;
}

// Gives the first level whose record no longer carries the number, or the name where one is given,
// that was chosen; -1 when none differs. If key 12 was chosen as "1000" and is now stored as
// "1010", the result is 0.
int TStoredAccounts::ChangedLevel(const Variant (&key)[4], const Variant (&chosen)[4],
                                  const Variant (&names)[4]) const {
    for (int level = 0; level < 4; ++level) {
        const std::int32_t id = IdOf(key[level]);
        // Nothing to compare without a key or a remembered number. An empty main account therefore
        // passes here, while MissingLevel reports it.
        if (id == 0 || chosen[level].IsClear()) continue;
        const TStoredAccount* stored = Find(level, id);
        if (!stored || stored->Number != chosen[level].AsString() ||
            (!names[level].IsClear() && stored->Name != names[level].AsString())) {
            return level;
        }
    }
    return -1;
}

int TStoredAccounts::SuspendedLevel(const Variant (&key)[4]) const {
    for (int level = 0; level < 4; ++level) {
        const TStoredAccount* stored = Find(level, IdOf(key[level]));
        // An account that is not found is not suspended; finding those is left to MissingLevel.
        if (stored && stored->Suspended) return level;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// The places that refer to accounts

namespace {

// Shared by the table below and the special case in FirstAccountUse, so both always mean the same
// table.
constexpr const char* kStatementRanges = "FStmtLAc";

}  // namespace

// Columns is indexed by level, and nullptr means the table does not refer to that level. A table
// with several sets of account columns has an entry for each set. The order decides which use is
// reported first. The message is Use, then " account" or " subaccount", then Detail: "Your Company
// uses this account (Default Sales GL Account)".
const std::vector<TAccountReference> kAccountReferences = {
    {"GLActual", {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}, "GL Totals data exists for this", ""},
    {"GLBudget", {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}, "Budget data exists for this", ""},
    {"GLHist", {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}, "GL History exists for this", ""},
    {"JVDet", {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}, "JV(s) exist for this", ""},
    {"APInvDet", {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}, "AP Invoice(s) exist for this", ""},
    {"ARInvPmt",
     {"WriteOffGLAccountID", "WriteOffSubAccount1ID", "WriteOffSubAccount2ID", "WriteOffSubAccount3ID"},
     "AR Payment(s) exist for this",
     ""},
    {"Item",
     {"InventoryGLAccountID", "InventorySubAccount1ID", "InventorySubAccount2ID", "InventorySubAccount3ID"},
     "Item(s) exist for this",
     ""},
    {"Item", {"COGSGLAccountID", "COGSSubAccount1ID", "COGSSubAccount2ID", "COGSSubAccount3ID"}, "Item(s) exist for this", ""},
    {"Item",
     {"SalesGLAccountID", "SalesSubAccount1ID", "SalesSubAccount2ID", "SalesSubAccount3ID"},
     "Item(s) exist for this",
     ""},
    {"Tax", {"TaxGLAccountID", nullptr, nullptr, nullptr}, "Tax(s) exist for this", ""},
    {"Currency", {"DfltWriteOffGLAccountID", nullptr, nullptr, nullptr}, "Currency(s) exist for this", ""},
    {"Currency", {"APGLAccountID", nullptr, nullptr, nullptr}, "Currency(s) exist for this", ""},
    {"Currency", {"GainLossExchangeGLAccntID", nullptr, nullptr, nullptr}, "Currency(s) exist for this", ""},
    {"Currency", {"APDiscGLAccountID", nullptr, nullptr, nullptr}, "Currency(s) exist for this", ""},
    {"Currency", {"ARGLAccountID", nullptr, nullptr, nullptr}, "Currency(s) exist for this", ""},
    {"Currency", {"ARDiscGLAccountID", nullptr, nullptr, nullptr}, "Currency(s) exist for this", ""},
    {"Bank", {"BankGLAccountID", nullptr, nullptr, nullptr}, "Bank(s) exist for this", ""},
    {"Company", {"DfltSalesGLAccountID", nullptr, nullptr, nullptr}, "Your Company uses this", " (Default Sales GL Account)"},
    {"Company",
     {"DfltCOGSGLAccountID", nullptr, nullptr, nullptr},
     "Your Company uses this",
     " (Default Cost of Goods Sold GL Account)"},
    {"Company",
     {"DfltInventoryGLAccountID", nullptr, nullptr, nullptr},
     "Your Company uses this",
     " (Default Inventory GL Account)"},
    {kStatementRanges, {nullptr, "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}, "A custom financial statement uses this", ""},
};

namespace {

// The GLActual rows whose Column holds Id, each with its opening balance and
// twelve amounts, open (a live cursor on the table, for deleting from).
std::unique_ptr<TVOVIDATable> GLActualRowsOf(const std::string& Column, std::int32_t Id) {
    std::unique_ptr<TVOVIDATable> rows(NewCompanyTable(nullptr, "tblGLActualUse", "GLActual.DAT"));
    rows->SetFilterText(Column + " = " + std::to_string(Id));
    rows->SetFiltered(true);
    rows->Open();
    return rows;
}

}  // namespace

// Adds the opening balance and the twelve amounts with their signs, so 100.00 and -100.00 give 0.
// A null figure is passed over; one that cannot be read as money gives nullopt, which the callers
// must keep apart from a sum of 0.
std::optional<vovida::Currency> GLActualRowSum(const TDataSet& Row) {
    // Each figure as the amount stored in it, summed in exact money: a sum
    // of doubles misses by more than a ten-thousandth from some ten figures on.
    vovida::Currency sum, figure;
    for (int n = 0; n <= 12; ++n) {
        const TField& field = *Row.FieldByName(n == 0 ? std::string("OpeningBal") : "Amount" + std::to_string(n));
        if (field.IsNull()) continue;
        if (!MoneyOfField(field, figure)) return std::nullopt;
        sum += figure;
    }
    return sum;
}

bool GLActualInUse(const std::string& Column, std::int32_t Id) {
    const std::unique_ptr<TVOVIDATable> rows = GLActualRowsOf(Column, Id);
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const std::optional<vovida::Currency> sum = GLActualRowSum(*rows);
        // A row whose sum cannot be told counts as use, so doubt keeps the account.
        if (!sum || sum->Value != 0) return true;
    }
    return false;
}

// The counterpart of GLActualInUse: it deletes just those rows that do not count as use there, and
// keeps a row whose sum cannot be told.
void RemoveZeroGLActual(const std::string& Column, std::int32_t Id) {
    const std::unique_ptr<TVOVIDATable> rows = GLActualRowsOf(Column, Id);
    rows->First();
    while (!rows->Eof()) {
        const std::optional<vovida::Currency> sum = GLActualRowSum(*rows);
        // Deleting brings the following row under the cursor, so Next is called only for a row
        // that stays; calling it after both would skip rows.
        if (sum && sum->Value == 0) rows->Delete();
        else rows->Next();
    }
}

namespace {

// The first value of the first row a statement gives; Null when none.
Variant FirstValue(std::vector<std::string> lines) {
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(nullptr, "qryAccountUse"));
    for (std::string& line : lines) query->SQL().Add(line);
    query->SetMaxRowCount(-1);
    query->Open();
    // A null value in the first row looks the same as no row. NewAccountIdentifier relies on this,
    // as max over an empty table gives one row holding null.
    return query->Eof() ? Variant::Null() : query->Fields()[0]->AsVariant();
}

// The title of the statement of the first range whose column holds id
// (empty for a statement without one); none when no range does.
std::optional<std::string> StatementUsing(const std::string& column, std::int32_t id) {
    // The range gives only the statement's identifier; its title takes a second query.
    const Variant stmt =
        FirstValue({"SELECT StmtID FROM " + std::string(kStatementRanges), "WHERE " + column + " = " + std::to_string(id),
                    "TOP 1"});
    if (stmt.IsClear()) return std::nullopt;
    const Variant title =
        FirstValue({"SELECT StmtTitle FROM FStmt", "WHERE StmtID = " + std::to_string(stmt.AsInteger())});
    // An empty title still means that the account is used, so callers have to test the optional
    // before the text.
    return title.IsClear() ? std::string() : title.AsString();
}

}  // namespace

// Goes through the places in table order and stops at the first use found; an empty result means
// there is none.
std::string FirstAccountUse(int level, std::int32_t id) {
    const std::string what = level == 0 ? " account" : " subaccount";
    for (const TAccountReference& place : kAccountReferences) {
        const char* column = place.Columns[level];
        if (!column) continue;
        const std::string condition = "WHERE " + std::string(column) + " = " + std::to_string(id);
        if (std::string(place.Table) == kStatementRanges) {
            // The refusal names the statement, which the user finds by its title.
            const std::optional<std::string> title = StatementUsing(column, id);
            if (!title) continue;
            // Without a title to name, the general wording of the table entry serves.
            if (title->empty()) return place.Use + what;
            return "The custom financial statement '" + vovida::AnsiToUtf8(*title) + "' uses this" + what;
        }
        // In GLActual a row alone is not a use, only one whose figures do not sum to 0. In the
        // other tables a single row holding the identifier is enough.
        const bool used = std::string(place.Table) == "GLActual"
                              ? GLActualInUse(column, id)
                              : !FirstValue({std::string("SELECT ") + column + " FROM " + place.Table, condition, "TOP 1"})
                                     .IsClear();
        if (used) return place.Use + what + place.Detail;
    }
    return {};
}

// One more than the highest identifier found in the level's own table, in the columns that refer
// to the level and in the open choices. A reference may outlast its account, and an identifier
// given again would attach those old rows to the new account. With 40 in the chart, 45 in JVDet
// and 43 in an open window, the result is 46.
std::int32_t NewAccountIdentifier(int level) {
    std::int32_t highest = HighestOpenChoice(level);
    auto take = [&highest](const std::string& table, const std::string& column) {
        const Variant value = FirstValue({"SELECT max(" + column + ") FROM " + table});
        // A table without a value leaves the highest as it is.
        if (!value.IsClear()) highest = std::max(highest, value.AsInteger());
    };
    take(AccountTable(level), AccountIDField(level));
    for (const TAccountReference& place : kAccountReferences) {
        if (place.Columns[level]) take(place.Table, place.Columns[level]);
    }
    return highest + 1;
}

// ---------------------------------------------------------------------------
// Open choices

namespace {

// Made on first use, so it is ready whenever the first choice registers. It holds addresses only;
// the functions belong to the TOpenAccountChoice objects.
std::vector<const std::function<std::int32_t(int)>*>& OpenChoices() {
    static std::vector<const std::function<std::int32_t(int)>*> choices;
    return choices;
}

}  // namespace

TOpenAccountChoice::TOpenAccountChoice(std::function<std::int32_t(int level)> highest) : highest_(std::move(highest)) {
    // The member's address is what is registered, so the object has to stay where it is until its
    // destructor takes the same address out again.
    OpenChoices().push_back(&highest_);
}

TOpenAccountChoice::~TOpenAccountChoice() {
    auto& choices = OpenChoices();
    choices.erase(std::remove(choices.begin(), choices.end(), &highest_), choices.end());
}

std::int32_t HighestOpenChoice(int level) {
    std::int32_t highest = 0;
    // The functions must not create or destroy a TOpenAccountChoice while they run, since that
    // would change the list being walked. With none registered the result is 0.
    for (const auto* choice : OpenChoices()) highest = std::max(highest, (*choice)(level));
    return highest;
}

}  // namespace ostrel
