/*
 * Compares the general ledger's yearly totals per account (GLActual.DAT) with the sums of its
 * history rows (GLHist.DAT), rebuilds totals from history where history can support it, and words
 * the findings as lines of text. ReadFigures loads both tables into maps by account key and year
 * and Compare sorts out the differences; checking, messages and mending start from those two.
 * Mending writes period amounts first and opening balances after them, because a year's openings
 * derive from the closings of the year before. Other passes sum each year for a trial balance,
 * match posted voucher lines to history rows, and list accounts that are used but gone from the
 * chart.
 */
#include "companydb/gl_figures.h"

#include <algorithm>
#include <memory>
#include <tuple>

#include "companydb/company_database.h"
#include "companydb/lost_history.h"
#include "platform/field.h"
#include "platform/number_format.h"
#include "platform/variant.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/table_component.h"

namespace ostrel {

namespace {

using vovida::Currency;

// The order matters: LocateRow passes its values in this same order, account, three sub-accounts,
// then year.
constexpr const char* kActualKeyFields = "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear";

// A company table of the open company, open for reading (ReadOnly) or writing,
// filtered on Filter when it isn't empty; closed and freed with the pointer.
struct TOpenTable {
    std::unique_ptr<TVOVIDATable> Table;
    TOpenTable(const char* File, bool ReadOnly, const std::string& Filter = std::string())
        : Table(NewCompanyTable(nullptr, "tblGLFigures", File)) {
        // ReadOnly and the filter are set before Open, so the table opens with both already in
        // force.
        Table->SetReadOnly(ReadOnly);
        if (!Filter.empty()) {
            Table->SetFilterText(Filter);
            Table->SetFiltered(true);
        }
        Table->Open();
    }
    ~TOpenTable() {
        // An exception leaving a destructor would end the program, so a failing Close is swallowed
        // here. If Open throws in the constructor this destructor doesn't run, and the unique_ptr
        // alone frees the table.
        try {
            Table->Close();
        } catch (const std::exception&) {
        }
    }
    TVOVIDATable* operator->() const { return Table.get(); }
    TField* Field(const char* Name) const { return Table->FieldByName(Name); }
};

// The account key of the current record of Table.
struct TKeyFields {
    // Borrowed from the table, so a TKeyFields must not outlive the TOpenTable it was made from.
    // The fields follow the cursor: one TKeyFields made before a loop gives each record's key in
    // turn.
    TField* Fields[4];
    explicit TKeyFields(const TOpenTable& Table)
        : Fields{Table.Field("GLAccountID"), Table.Field("SubAccount1ID"), Table.Field("SubAccount2ID"),
                 Table.Field("SubAccount3ID")} {}
    // A Null account reads as 0, while a Null sub-account stays unset in the key. LocateRow and
    // SetKey keep that difference by turning an unset sub-account back into Null.
    TAccountKey Read() const {
        TAccountKey key;
        key.Account = Fields[0]->IsNull() ? 0 : Fields[0]->AsInteger();
        for (int i = 0; i < 3; ++i)
            if (!Fields[i + 1]->IsNull()) key.Sub[static_cast<std::size_t>(i)] = Fields[i + 1]->AsInteger();
        return key;
    }
};

// The amount a money field holds: the double read as the amount stored in it,
// as posting reads it before it adds a line.
Currency Money(TField* Field) {
    Currency value;
    // A Null field leaves the amount as constructed, which the sums and comparisons here count as
    // 0.
    if (!Field->IsNull()) MoneyFromDouble(Field->AsFloat(), value);
    return value;
}

// What a money field reads back after Value is stored in it: Value itself, but
// for an amount of more figures than a double holds.
Currency AsStored(Currency Value) {
    // Goes to a double and back, the same trip a stored amount makes. Compare needs this because a
    // history sum is added up exactly, while the total beside it has been through a field.
    Currency stored;
    MoneyFromDouble(MoneyToDouble(Value), stored);
    return stored;
}

std::string AmountField(int Period) { return "Amount" + std::to_string(Period); }

// A GLActual row as the checks read it.
struct TTotalsRow {
    std::string ActualBudget;
    std::array<Currency, 12> Amount{};
};

using TKeyYear = std::pair<TAccountKey, int>;

// The figures of both tables in memory, under the same key so that they can be set side by side. A
// key absent from Totals or History means no row was read for it, which is not the same as twelve
// zeros: Compare and MendFiguresFromHistory both act on the difference. History and HistoryRows
// gain their keys together.
struct TFigures {
    std::map<TKeyYear, TTotalsRow> Totals;
    std::map<TKeyYear, std::array<Currency, 12>> History;
    std::map<TKeyYear, std::array<bool, 12>> HistoryRows;  // periods with a row of the key
    std::set<std::pair<int, int>> Covered;  // (year, period) history holds a row of
};

// Reads every year when Year is 0, otherwise only the rows of that year through a table filter.
// Totals are taken as they stand, one row per key and year, while history rows are added up by
// period.
TFigures ReadFigures(int Year) {
    TFigures figures;
    const std::string filter = Year != 0 ? "GLYear = " + std::to_string(Year) : std::string();
    {
        TOpenTable actual("GLActual.DAT", true, filter);
        const TKeyFields key(actual);
        TField* year = actual.Field("GLYear");
        TField* kind = actual.Field("ActualBudget");
        TField* amounts[12];
        for (int p = 1; p <= 12; ++p) amounts[p - 1] = actual.Field(AmountField(p).c_str());
        for (actual->First(); !actual->Eof(); actual->Next()) {
            TTotalsRow& row = figures.Totals[{key.Read(), year->IsNull() ? 0 : year->AsInteger()}];
            row.ActualBudget = kind->IsNull() ? std::string() : kind->AsString();
            for (int p = 0; p < 12; ++p) row.Amount[static_cast<std::size_t>(p)] = Money(amounts[p]);
        }
    }
    TOpenTable history("GLHist.DAT", true, filter);
    const TKeyFields key(history);
    TField* year = history.Field("GLYear");
    TField* period = history.Field("GLPeriod");
    TField* amount = history.Field("Amount");
    for (history->First(); !history->Eof(); history->Next()) {
        // Rows without a year or period, or with a period outside 1 to 12, count for nothing. The
        // range check must come before the sums, since p - 1 indexes an array of twelve.
        if (year->IsNull() || period->IsNull()) continue;
        const int y = year->AsInteger(), p = period->AsInteger();
        if (p < 1 || p > 12) continue;
        const TKeyYear keyYear{key.Read(), y};
        figures.History[keyYear][static_cast<std::size_t>(p - 1)] += Money(amount);
        // Kept apart from the sum because the sum can't show it: rows of 100 and -100 in period 3
        // add up to 0, yet the period was posted to, and mending stores 0 there instead of Null.
        figures.HistoryRows[keyYear][static_cast<std::size_t>(p - 1)] = true;
        figures.Covered.insert({y, p});
    }
    return figures;
}

// Sorts each key, year and period into agreeing, disagreeing or uncovered, and lists the rows not
// marked "A". It works on the maps alone and opens no table, so MendFiguresFromHistory can keep
// the same figures for its rebuild.
TFiguresCheck Compare(const TFigures& Figures) {
    TFiguresCheck check;
    // The union of both sides, so that a total without history and history without a total are
    // each looked at. Being a set, it also puts the disagreements in order of account, year and
    // period.
    std::set<TKeyYear> keys;
    for (const auto& [keyYear, row] : Figures.Totals) {
        keys.insert(keyYear);
        if (row.ActualBudget != "A") check.NotActual.push_back(keyYear);
    }
    for (const auto& entry : Figures.History) keys.insert(entry.first);
    // Stands in for a side that has no row, so a missing total compares as twelve zeros.
    static const std::array<Currency, 12> kNone{};
    for (const TKeyYear& keyYear : keys) {
        const auto totals = Figures.Totals.find(keyYear);
        const auto history = Figures.History.find(keyYear);
        const std::array<Currency, 12>& t = totals == Figures.Totals.end() ? kNone : totals->second.Amount;
        const std::array<Currency, 12>& h = history == Figures.History.end() ? kNone : history->second;
        // History of the key in the year: an account whose figures came with
        // no history at all (an import of an older release) can't be checked.
        const bool kept = history != Figures.History.end();
        for (int p = 1; p <= 12; ++p) {
            const auto i = static_cast<std::size_t>(p - 1);
            // A period is compared when this key has history in the year and some account has
            // history in the period. Say history has rows in periods 1 and 2 of 2021, and this key
            // only in period 1. A total of 100 in period 2 is then a disagreement, 100 against 0.
            // A total of 100 in period 3 goes to Uncovered instead, as nothing there can confirm
            // or deny it.
            if (kept && Figures.Covered.count({keyYear.second, p})) {
                // Agreeing is holding the history's sum as a period amount can hold it.
                if (t[i] != AsStored(h[i])) check.Disagreements.push_back({keyYear.first, keyYear.second, p, t[i], h[i]});
            } else if (t[i].Value != 0) {
                check.Uncovered.insert({keyYear.second, p});
            }
        }
    }
    return check;
}

// The chart of accounts' numbers and names, and the sub-accounts' numbers, read once.
class TAccountNames {
public:
    // Copies all the names into maps, and each table is closed once it has been read. Building one
    // costs a pass over four tables, so functions that name many accounts make one and pass it
    // along.
    TAccountNames() {
        TOpenTable accounts("GLAccnt.DAT", true);
        TField* id = accounts.Field("GLAccountID");
        TField* number = accounts.Field("GLAccount");
        TField* name = accounts.Field("AccountName");
        for (accounts->First(); !accounts->Eof(); accounts->Next())
            if (!id->IsNull()) accounts_[id->AsInteger()] = {number->AsString(), name->AsString()};
        const char* subs[3] = {"GLAcSub1.DAT", "GLAcSub2.DAT", "GLAcSub3.DAT"};
        for (int level = 0; level < 3; ++level) {
            TOpenTable table(subs[level], true);
            TField* subID = table.Field("SubAccountID");
            TField* code = table.Field("SubAccount");
            for (table->First(); !table->Eof(); table->Next())
                if (!subID->IsNull()) subs_[level][subID->AsInteger()] = code->AsString();
        }
    }
    bool Has(std::int32_t Account) const { return accounts_.count(Account) != 0; }
    // Joins the account number, the set sub-account codes and the name: account 4000 named Sales
    // with a first sub-account 10 gives "4000-10 Sales". An account gone from the chart is named
    // by its identifier instead, so a line about it can still be written.
    std::string Name(const TAccountKey& Key) const {
        const auto account = accounts_.find(Key.Account);
        std::string number = account == accounts_.end() ? "GLAccountID " + std::to_string(Key.Account)
                                                        : account->second.first;
        for (int level = 0; level < 3; ++level) {
            const auto& sub = Key.Sub[static_cast<std::size_t>(level)];
            if (sub) number += "-" + SubCode(level + 1, *sub);
        }
        if (account == accounts_.end()) return "the account with " + number + " (no longer in the chart of accounts)";
        return number + " " + account->second.second;
    }
    // A sub-account's code at Level (1 to 3), or its identifier when the
    // level's table no longer holds it.
    std::string SubCode(int Level, std::int32_t ID) const {
        const auto& subs = subs_[Level - 1];
        const auto code = subs.find(ID);
        return code == subs.end() ? "SubAccount" + std::to_string(Level) + "ID " + std::to_string(ID) : code->second;
    }

private:
    std::map<std::int32_t, std::pair<std::string, std::string>> accounts_;
    std::map<std::int32_t, std::string> subs_[3];
};

// Gathers the periods of one account and year into a single line. Limit therefore counts accounts
// with their years, not periods.
std::vector<std::string> DisagreementLines(const TFiguresCheck& Check, const TAccountNames& Names,
                                           std::size_t Limit) {
    std::vector<std::string> lines;
    std::map<TKeyYear, std::string> grouped;
    for (const TFigureDisagreement& d : Check.Disagreements) {
        std::string& text = grouped[{d.Key, d.Year}];
        text += (text.empty() ? " period " : "; period ") + std::to_string(d.Period) + " GL Totals " +
                MoneyText(d.Totals) + ", GL History " + MoneyText(d.History);
    }
    std::size_t shown = 0;
    for (const auto& [keyYear, text] : grouped) {
        // The entry after the last one allowed becomes the closing count: with a Limit of 10 and
        // 12 groups, ten lines are written and the eleventh reads "... and 2 more accounts and
        // years."
        if (shown++ == Limit) {
            lines.push_back("... and " + std::to_string(grouped.size() - Limit) + " more accounts and years.");
            break;
        }
        lines.push_back(Names.Name(keyYear.first) + ", " + std::to_string(keyYear.second) + ":" + text);
    }
    return lines;
}

// Where the GL Totals row of Key and Year is, on Actual (open, primary index).
bool LocateRow(TVOVIDATable& Actual, const TAccountKey& Key, int Year) {
    // An unset sub-account is looked up as Null, matching how SetKey stores it. Looking for 0
    // instead would ask for a different key.
    auto sub = [&](std::size_t i) { return Key.Sub[i] ? Variant(*Key.Sub[i]) : Variant::Null(); };
    return Actual.Locate(kActualKeyFields, VarArrayOf({Variant(Key.Account), sub(0), sub(1), sub(2), Variant(Year)}),
                         {});
}

// Fills in the key of a row that is already being appended; both callers call Append first and
// Post afterwards. Sub-accounts the key doesn't have are cleared to Null, so that LocateRow finds
// the row again by the same key.
void SetKey(TVOVIDATable& Actual, const TAccountKey& Key, int Year, const std::string& ActualBudget) {
    Actual.FieldByName("GLAccountID")->SetAsInteger(Key.Account);
    for (int i = 0; i < 3; ++i) {
        TField* field = Actual.FieldByName("SubAccount" + std::to_string(i + 1) + "ID");
        if (Key.Sub[static_cast<std::size_t>(i)]) field->SetAsInteger(*Key.Sub[static_cast<std::size_t>(i)]);
        else field->Clear();
    }
    Actual.FieldByName("GLYear")->SetAsInteger(Year);
    Actual.FieldByName("ActualBudget")->SetAsString(ActualBudget);
}

// The year's rows with their accounts' types, as the year-end reads them (rows
// whose account is gone are not carried).
std::vector<TClosingRow> ClosingRows(TVOVIDATable& Actual, int Year,
                                     const std::map<std::int32_t, std::pair<int, bool>>& Types) {
    std::vector<TClosingRow> rows;
    TField* key[4] = {Actual.FieldByName("GLAccountID"), Actual.FieldByName("SubAccount1ID"),
                      Actual.FieldByName("SubAccount2ID"), Actual.FieldByName("SubAccount3ID")};
    for (Actual.First(); !Actual.Eof(); Actual.Next()) {
        if (Actual.FieldByName("GLYear")->AsInteger() != Year) continue;
        TClosingRow row;
        row.Key.Account = key[0]->AsInteger();
        for (int i = 0; i < 3; ++i)
            if (!key[i + 1]->IsNull()) row.Key.Sub[static_cast<std::size_t>(i)] = key[i + 1]->AsInteger();
        const auto type = Types.find(row.Key.Account);
        if (type == Types.end()) continue;
        row.AccountType = type->second.first;
        row.RetainedEarnings = type->second.second;
        row.ActualBudget = Actual.FieldByName("ActualBudget")->AsString();
        // The closing balance is the opening balance plus the twelve period amounts: an opening of
        // 500 with 20 in period 1 and -70 in period 2 closes at 450. Null fields add nothing.
        row.Closing = Money(Actual.FieldByName("OpeningBal"));
        for (int p = 1; p <= 12; ++p) row.Closing += Money(Actual.FieldByName(AmountField(p)));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Lists each year by itself in the order of the set, as in "2020, 2021, 2022"; years that follow
// one another are not joined into a range.
std::string YearRuns(const std::set<int>& Years) {
    std::string text;
    for (const int year : Years) text += (text.empty() ? "" : ", ") + std::to_string(year);
    return text;
}

}  // namespace

std::string ThousandsText(std::int64_t Value) {
    // The minus sign is taken off in unsigned arithmetic because the lowest 64-bit value has no
    // positive counterpart, and negating it as a signed number would overflow.
    const std::string digits = std::to_string(Value < 0 ? 0u - static_cast<std::uint64_t>(Value)
                                                        : static_cast<std::uint64_t>(Value));
    std::string text = Value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three. For -1234567
        // that is before the second digit (6 left) and the fifth (3 left), giving "-1,234,567";
        // the test on i keeps one from leading a number such as 123.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// Year 0 checks every year, as ReadFigures then reads without a filter. Nothing is written.
TFiguresCheck CheckFigures(int Year) { return Compare(ReadFigures(Year)); }

// Reads the account tables for this one call; code that already holds a TAccountNames uses the
// overload that takes it.
std::vector<std::string> DisagreementLines(const TFiguresCheck& Check, std::size_t Limit) {
    return DisagreementLines(Check, TAccountNames(), Limit);
}

// Reads the four account tables anew on each call, so naming many keys in a loop is better done
// with one TAccountNames.
std::string AccountKeyName(const TAccountKey& Key) { return TAccountNames().Name(Key); }

TValueNamer AccountValueNamer() {
    // Shared so that copies of the returned function use one set of names, which lives as long as
    // any copy does. The names are those at the time of this call; later changes to the chart
    // don't show.
    auto names = std::make_shared<const TAccountNames>();
    return [names](const std::string& Field, const std::string& Value) -> std::string {
        const bool null = Value == "<null>";
        int level = 0;
        // Recognizes SubAccount1ID to SubAccount3ID by their shape: 10 letters, a digit at index
        // 10, then "ID", 13 characters in all. Any other character at index 10 gives a level
        // outside 1 to 3 and falls through to the plain wording.
        if (Field.size() == 13 && Field.rfind("SubAccount", 0) == 0 && Field.compare(11, 2, "ID") == 0)
            level = Field[10] - '0';
        try {
            if (Field == "GLAccountID" && !null) {
                TAccountKey key;
                key.Account = std::stoi(Value);
                return "account " + names->Name(key);
            }
            // A Null sub-account returns an empty string, as there is nothing to name, whereas a
            // Null GLAccountID falls through and is written out as field and value.
            if (level >= 1 && level <= 3) return null ? std::string() : "sub-account " + names->SubCode(level, std::stoi(Value));
        } catch (const std::exception&) {
            // Not a number: named as it stands.
        }
        return Field + " " + Value;
    };
}

std::string FiguresDisagreementText(int Year) {
    const TFiguresCheck check = CheckFigures(Year);
    // GL History an earlier repair found short: GL Totals can't be checked
    // against it there, and Pack/Repair won't make them anew from it.
    const TLostHistory known = KnownLostHistory();
    // Narrows the known losses to this year, so that losses of other years don't hold up a year
    // whose own figures agree.
    TLostHistory inYear;
    for (const TLostHistoryRow& row : known.Rows)
        if (row.Year == Year) inYear.Rows.push_back(row);
    // Unnamed losses aren't matched to a year here, so they count only when this year's figures
    // disagree and they might be the cause.
    if (!check.Agree()) inYear.Unnamed = known.Unnamed;
    // An empty result means there is nothing to tell about the year.
    if (check.Agree() && inYear.Empty()) return {};
    const TAccountNames names;
    std::string text;
    if (!check.Agree()) {
        text = "GL Totals of " + std::to_string(Year) + " disagree with GL History:";
        for (const std::string& line : DisagreementLines(check, names, 10)) text += "\n" + line;
        for (const auto& [key, year] : check.NotActual)
            text += "\n" + names.Name(key) + ", " + std::to_string(year) + ": not a row of actual figures";
    }
    // The advice at the end depends on what is known to be lost. Losses that concern this year
    // call for posting the vouchers again; with no known losses at all, Pack/Repair can rebuild
    // the totals; with losses only elsewhere, the text explains why Pack/Repair will leave the
    // totals alone.
    if (!inYear.Empty()) {
        text += std::string(text.empty() ? "" : "\n\n") + "GL History of " + std::to_string(Year) +
                " is short of rows a Pack/Repair found lost, so GL Totals can't be checked against it:";
        for (const std::string& line : LostHistoryText(inYear, 10)) text += "\n" + line;
        text += "\n\nPost those vouchers again (unpost, then post) to make GL History whole.";
    } else if (known.Empty()) {
        text += "\n\nRun File > General > Pack/Repair, which makes GL Totals anew from GL History.";
    } else {
        text += "\n\nGL History lost rows that a Pack/Repair named, so Pack/Repair leaves GL Totals as they are "
                "until those vouchers are posted again.";
    }
    return text;
}

// Works out the openings one year's closings carry into the next. Closings of types 3 and 4, and
// of type 5 accounts flagged as retained earnings, open at 0 and are gathered into one extra entry
// for RetainedID. For example, closings of -500 (type 3), 300 (type 4) and -1000 (flagged type 5)
// give three openings of 0 and a last one of -1200. Other accounts open with their own closing.
std::vector<TCarriedOpening> CarriedOpenings(const std::vector<TClosingRow>& Rows, std::int32_t RetainedID) {
    std::vector<TCarriedOpening> openings;
    // Without rows there is nothing to carry, not even a retained earnings entry, so a year whose
    // predecessor holds no figures shows no changes in CheckOpenings.
    if (Rows.empty()) return openings;
    Currency retained, income;
    for (const TClosingRow& row : Rows) {
        Currency opening = row.Closing;
        if (row.AccountType == 3 || row.AccountType == 4) {
            income += row.Closing;
            opening = Currency{};
        } else if (row.AccountType == 5 && row.RetainedEarnings) {
            retained += row.Closing;
            opening = Currency{};
        }
        openings.push_back({row.Key, row.ActualBudget, opening, false});
    }
    TAccountKey key;
    key.Account = RetainedID;
    // Always is true on this entry alone: its row is wanted even when the total is 0. It comes
    // last, which OpeningsLeft relies on to let the total replace the 0 written for the same
    // account earlier. Its key has no sub-accounts.
    openings.push_back({key, Rows.back().ActualBudget, retained + income, true});
    return openings;
}

namespace {

// The accounts' types and Retained Earnings flags, by GLAccountID, and the
// retained earnings accounts.
struct TAccountTypes {
    // The type and flag are read once for all years, since CheckOpenings calls ClosingRows for
    // each year it checks. RetainedIDs holds every flagged type 5 account, so the caller can
    // insist on there being exactly one.
    std::map<std::int32_t, std::pair<int, bool>> Types;
    std::vector<std::int32_t> RetainedIDs;
    TAccountTypes() {
        TOpenTable accounts("GLAccnt.DAT", true);
        for (accounts->First(); !accounts->Eof(); accounts->Next()) {
            TField* type = accounts.Field("AccountType");
            TField* flag = accounts.Field("RetainedEarnings");
            const int t = type->IsNull() ? 0 : type->AsInteger();
            const bool re = !flag->IsNull() && flag->AsBoolean();
            Types[accounts.Field("GLAccountID")->AsInteger()] = {t, re};
            if (t == 5 && re) RetainedIDs.push_back(accounts.Field("GLAccountID")->AsInteger());
        }
    }
};

// What the year-end leaves after it has written Carried in turn: one opening
// per key, the last written (the retained earnings account's own row is set
// to 0 with the year's other equity rows, then to the total carried into it),
// its row made when any of the writes would make it.
std::vector<TCarriedOpening> OpeningsLeft(const std::vector<TCarriedOpening>& Carried) {
    std::vector<TCarriedOpening> left;
    // Holds positions rather than pointers, because left may move its elements as it grows. With
    // carried entries of 0 and then 800 for the retained earnings account, the second finds the
    // first's position and the result is one entry of 800 with Always set.
    std::map<TAccountKey, std::size_t> at;
    for (const TCarriedOpening& opening : Carried) {
        const auto [entry, added] = at.emplace(opening.Key, left.size());
        if (added) {
            left.push_back(opening);
            continue;
        }
        TCarriedOpening& kept = left[entry->second];
        // A row the earlier write made keeps the kind it was made with.
        if (!kept.Always && kept.Opening.Value == 0) kept.ActualBudget = opening.ActualBudget;
        kept.Opening = opening.Opening;
        kept.Always = kept.Always || opening.Always;
    }
    return left;
}

// Each year the year-end carried forward into (one whose rows hold opening
// balances), its openings against the closings of the year before by the
// year-end's rule, on Actual (open for writing, in the caller's transaction).
// Where they differ and the year before can be vouched for (not in Untrusted),
// the openings are carried forward again; otherwise each is named and the
// year joins Untrusted. The report lines.
std::vector<std::string> CheckOpenings(TVOVIDATable& Actual, std::set<int>& Untrusted, const TAccountNames& Names) {
    std::vector<std::string> lines;
    // An ordered set, so the years are handled from the earliest on. Openings rewritten for 2021
    // are then part of 2021's closings when 2022 is checked, and a year added to Untrusted is seen
    // by the year after it.
    std::set<int> carriedInto;
    for (Actual.First(); !Actual.Eof(); Actual.Next())
        if (!Actual.FieldByName("OpeningBal")->IsNull()) carriedInto.insert(Actual.FieldByName("GLYear")->AsInteger());
    if (carriedInto.empty()) return lines;
    const TAccountTypes accounts;
    // With no retained earnings account, or several, there is no single account to carry the total
    // into, so the openings are reported as unchecked and none is touched.
    if (accounts.RetainedIDs.size() != 1) {
        lines.push_back("The opening balances of " + YearRuns(carriedInto) +
                        " were not checked against the year before: there must be one retained earnings account.");
        return lines;
    }
    for (const int year : carriedInto) {
        const int before = year - 1;
        struct TChange {
            TCarriedOpening Opening;
            std::optional<Currency> Stored;  // none: no row
        };
        // All differences are gathered before any is written, so the report can name them and the
        // decision to write or leave is made once for the whole year. The list of openings is
        // complete before the loop starts, so moving the cursor with LocateRow doesn't disturb it.
        std::vector<TChange> changes;
        for (const TCarriedOpening& opening :
             OpeningsLeft(CarriedOpenings(ClosingRows(Actual, before, accounts.Types), accounts.RetainedIDs[0]))) {
            if (LocateRow(Actual, opening.Key, year)) {
                // A Null opening reads as 0, as every figure does.
                const Currency stored = Money(Actual.FieldByName("OpeningBal"));
                if (stored != opening.Opening) changes.push_back({opening, stored});
            } else if (opening.Always || opening.Opening.Value != 0) {
                // A missing row counts as a difference only where the year-end would have made
                // one: for the retained earnings total, or for an opening other than 0.
                changes.push_back({opening, std::nullopt});
            }
        }
        if (changes.empty()) continue;
        const bool vouched = !Untrusted.count(before);
        std::string named;
        std::size_t shown = 0;
        for (const TChange& change : changes) {
            if (shown++ == 10) {
                named += "; and " + std::to_string(changes.size() - 10) + " more";
                break;
            }
            const std::string stored = change.Stored ? MoneyText(*change.Stored) : "0.00 (no row)";
            named += (named.empty() ? "" : "; ") + Names.Name(change.Opening.Key) +
                     (vouched ? " was " + stored + ", now " + MoneyText(change.Opening.Opening)
                              : " " + stored + " where " + std::to_string(before) + " carries " +
                                    MoneyText(change.Opening.Opening));
        }
        if (!vouched) {
            // The mark passes the doubt on: openings left unverified in this year make its
            // closings unfit to carry into the next one. A year whose openings match gets no mark,
            // even when the year before has one.
            Untrusted.insert(year);
            lines.push_back("The opening balances of " + std::to_string(year) + " don't match the closing balances of " +
                            std::to_string(before) + ", whose GL Totals lost rows that GL History can't make anew, so "
                            "they were left as they are: " + named + ".");
            continue;
        }
        for (const TChange& change : changes) {
            if (change.Stored) {
                // The cursor has moved on since the difference was found, so the row must be
                // located again before Edit, or another row would be changed.
                LocateRow(Actual, change.Opening.Key, year);
                Actual.Edit();
            } else {
                Actual.Append();
                SetKey(Actual, change.Opening.Key, year, change.Opening.ActualBudget);
            }
            Actual.FieldByName("OpeningBal")->SetAsCurrency(change.Opening.Opening);
            Actual.Post();
        }
        lines.push_back("The opening balances of " + std::to_string(year) + " were carried forward again from " +
                        std::to_string(before) + ": " + named + ".");
    }
    return lines;
}

}  // namespace

// Checks all years, rebuilds the totals history can support, then checks the opening balances, and
// returns the lines that report it. HistoryWhole false means history lost rows itself, so no
// period amounts are rewritten from it. ActualLostRows makes the years whose lost totals can't be
// rebuilt count as untrusted when openings are carried.
std::vector<std::string> MendFiguresFromHistory(bool HistoryWhole, bool ActualLostRows) {
    std::vector<std::string> lines;
    const TFigures figures = ReadFigures(0);
    const TFiguresCheck check = Compare(figures);
    const TAccountNames names;
    std::set<int> uncoveredYears;
    for (const auto& [year, period] : check.Uncovered) uncoveredYears.insert(year);
    if (!uncoveredYears.empty()) {
        // Where GL History lost rows, a key's only rows may be among them.
        lines.push_back("GL Totals of " + YearRuns(uncoveredYears) +
                        " can't be checked: GL History holds nothing for some of their periods (" +
                        (HistoryWhole ? "" : "GL History lost rows, or ") +
                        "history not kept, as after an import from a previous release).");
    }
    auto covered = [&figures](int year) {
        // Looks for the first covered period at or after period 1 of the year and asks whether it
        // is still in that year. With (2021, 4) and (2022, 1) covered, 2021 finds (2021, 4) and is
        // covered; 2020 finds the same entry and is not.
        const auto at = figures.Covered.lower_bound({year, 1});
        return at != figures.Covered.end() && at->first == year;
    };
    for (const auto& [key, year] : check.NotActual) {
        if (!covered(year)) {
            lines.push_back("GL Totals of " + names.Name(key) + ", " + std::to_string(year) +
                            " is not a row of actual figures and GL History can't make it anew: restore the "
                            "company from its last backup.");
        }
    }
    // The years whose GL Totals can't be vouched for: rows this repair lost
    // that GL History can't make anew, where it is short or holds nothing.
    std::set<int> untrusted;
    // Without lost totals rows the set starts empty. With them, a year having totals is doubted if
    // history is short as a whole or holds nothing for some period in which that year has figures.
    if (ActualLostRows) {
        for (const auto& entry : figures.Totals) {
            if (!HistoryWhole || uncoveredYears.count(entry.first.second)) untrusted.insert(entry.first.second);
        }
    }
    // Keys and years history holds rows of and GL Totals no row (their periods
    // summing to 0, so nothing disagrees): posting had made the row.
    std::set<TKeyYear> missing;
    // Compare can't show these: history rows of 50 and -50 in one period and no totals row compare
    // as 0 against 0. They are found by key instead, and a row is made for each.
    for (const auto& entry : figures.History)
        if (!figures.Totals.count(entry.first)) missing.insert(entry.first);
    const bool disagree = !check.Agree() || !missing.empty();
    const std::vector<std::string> named = DisagreementLines(check, names, 20);
    // A short history can't overrule the totals, as the difference may come from the lost rows
    // themselves. The differences are only reported then.
    if (disagree && !HistoryWhole) {
        lines.push_back("GL Totals and GL History disagree; GL History lost rows too, so the GL Totals were left "
                        "as they are:");
        lines.insert(lines.end(), named.begin(), named.end());
    }
    const bool remake = disagree && HistoryWhole;
    // The rows to make anew: each key and year with a disagreement, and each
    // row not marked actual in a year history covers.
    std::set<TKeyYear> redo = missing;
    for (const TFigureDisagreement& d : check.Disagreements) redo.insert({d.Key, d.Year});
    // Rows not marked "A" in years without history are left out of the rebuild, since nothing
    // could replace what would be cleared; they were reported above instead.
    for (const TKeyYear& keyYear : check.NotActual)
        if (covered(keyYear.second)) redo.insert(keyYear);
    int leftOut = 0;  // rows not of actual figures that history holds nothing of
    std::vector<std::string> openings;
    // Rebuilding the totals and carrying the openings share one transaction and one open table. It
    // runs even when no totals are to be rebuilt, because the openings are checked either way.
    InCompanyTransaction({"GLActual"}, [&] {
        TOpenTable actual("GLActual.DAT", false);
        static const std::array<Currency, 12> kNone{};
        const std::set<TKeyYear> notActual(check.NotActual.begin(), check.NotActual.end());
        // When nothing is to be rebuilt the loop gets an empty set. Otherwise every row is found
        // by key, not by walking the table, so adding and deleting rows on the way is harmless to
        // the iteration.
        for (const TKeyYear& keyYear : remake ? redo : std::set<TKeyYear>{}) {
            const auto history = figures.History.find(keyYear);
            const std::array<Currency, 12>& h = history == figures.History.end() ? kNone : history->second;
            // A row not of actual figures keeps none of them: history makes it
            // anew, or it goes when history holds nothing of its key.
            const bool replaced = notActual.count(keyYear) != 0;
            const bool found = LocateRow(*actual.Table, keyYear.first, keyYear.second);
            // The row isn't one of actual figures and history has nothing to put in its place, so
            // it is deleted and counted for the report. Rows marked "A" don't get here, as a
            // disagreement or a missing row implies history of the key.
            if (replaced && history == figures.History.end()) {
                if (found) actual->Delete();
                ++leftOut;
                continue;
            }
            if (found) {
                actual->Edit();
                actual.Field("ActualBudget")->SetAsString("A");
            } else {
                actual->Append();
                SetKey(*actual.Table, keyYear.first, keyYear.second, "A");
            }
            // The old opening belonged to figures of another kind. CheckOpenings reads the cleared
            // field as 0 and writes it again if the year before carries an amount, provided some
            // row of the year still holds an opening and the year before is trusted.
            if (replaced) actual.Field("OpeningBal")->Clear();
            static const std::array<bool, 12> kNoRows{};
            const auto rows = figures.HistoryRows.find(keyYear);
            const std::array<bool, 12>& present = rows == figures.HistoryRows.end() ? kNoRows : rows->second;
            // Posting stores the sum of a period it posted to (0 when its
            // lines cancel), and leaves a period it never posted to Null.
            for (int p = 1; p <= 12; ++p) {
                const auto i = static_cast<std::size_t>(p - 1);
                TField* field = actual.Field(AmountField(p).c_str());
                // History holds no row at all of this period, so it can't say what the amount
                // should be. An actual row keeps its amount, while a replaced row loses it as a
                // figure of the wrong kind.
                if (!figures.Covered.count({keyYear.second, p})) {
                    if (replaced) field->Clear();
                } else if (present[i]) {
                    // Period 3 with rows of 100 and -100 is stored as 0 here. A covered period
                    // without rows of this key goes to the next branch, where an amount already in
                    // an actual row becomes 0 and a Null stays Null.
                    field->SetAsCurrency(h[i]);
                } else if (!field->IsNull()) {
                    if (replaced) field->Clear();
                    else field->SetAsCurrency(Currency{});
                }
            }
            actual->Post();
        }
        // With the years' figures mended, the openings each carried forward.
        openings = CheckOpenings(*actual.Table, untrusted, names);
    });
    if (remake) {
        lines.push_back("GL Totals disagreed with GL History and were made anew from it (as posting writes them):");
        lines.insert(lines.end(), named.begin(), named.end());
        if (!check.NotActual.empty())
            lines.push_back(std::to_string(check.NotActual.size()) +
                            " rows of GL Totals were not rows of actual figures: they were made anew from GL History" +
                            (leftOut > 0 ? ", and " + std::to_string(leftOut) + " of them, of which GL History holds "
                                                                                      "nothing, left out."
                                         : "."));
    }
    lines.insert(lines.end(), openings.begin(), openings.end());
    return lines;
}

// The openings and each period must come to exactly 0 by themselves. A period 3 that is 5 over and
// a period 4 that is 5 under don't cancel out.
bool TYearBalance::Balanced() const {
    return Openings.Value == 0 &&
           std::all_of(Periods.begin(), Periods.end(), [](const Currency& sum) { return sum.Value == 0; });
}

// Adds up every totals row by year, across all accounts and whatever the row's ActualBudget mark.
// The map returns the years in ascending order, and rows with a Null year are gathered under year
// 0.
std::vector<TYearBalance> YearBalances() {
    std::map<int, TYearBalance> years;
    TOpenTable actual("GLActual.DAT", true);
    TField* year = actual.Field("GLYear");
    TField* opening = actual.Field("OpeningBal");
    TField* amounts[12];
    for (int p = 1; p <= 12; ++p) amounts[p - 1] = actual.Field(AmountField(p).c_str());
    for (actual->First(); !actual->Eof(); actual->Next()) {
        const int y = year->IsNull() ? 0 : year->AsInteger();
        TYearBalance& balance = years[y];
        balance.Year = y;
        balance.Openings += Money(opening);
        for (int p = 0; p < 12; ++p) balance.Periods[static_cast<std::size_t>(p)] += Money(amounts[p]);
    }
    std::vector<TYearBalance> balances;
    for (const auto& entry : years) balances.push_back(entry.second);
    return balances;
}

// Words the result as one line. Only years out of balance are described, each with just the sums
// that aren't 0; when all balance, the years are listed so the reader sees what was covered.
std::string TrialBalanceCheckLine(const std::vector<TYearBalance>& Years) {
    std::set<int> all;
    std::string off;
    for (const TYearBalance& year : Years) {
        all.insert(year.Year);
        if (year.Balanced()) continue;
        std::string sums;
        if (year.Openings.Value != 0) sums = "the opening balances sum to " + MoneyText(year.Openings);
        for (int p = 1; p <= 12; ++p) {
            const Currency& sum = year.Periods[static_cast<std::size_t>(p - 1)];
            if (sum.Value != 0)
                sums += (sums.empty() ? "" : ", ") + std::string("period ") + std::to_string(p) + " sums to " + MoneyText(sum);
        }
        off += (off.empty() ? "" : "; ") + std::to_string(year.Year) + ": " + sums;
    }
    if (all.empty()) return "Trial balance check: GL Totals hold no figures.";
    if (off.empty())
        return "Trial balance check: the opening balances and each period of every year (" + YearRuns(all) +
               ") sum to 0.00.";
    return "Trial balance check: not every year is in balance; " + off + ".";
}

namespace {

// The posted vouchers by JVID: number and period.
struct TPostedVoucher {
    std::string Number;
    int Year = 0, Period = 0;
    bool AutoReverse = false;
};

// Vouchers whose Posted field is Null or false are left out, so finding a JVID here is itself the
// test for being posted.
std::map<std::int32_t, TPostedVoucher> PostedVouchers() {
    std::map<std::int32_t, TPostedVoucher> vouchers;
    TOpenTable jv("JV.DAT", true);
    for (jv->First(); !jv->Eof(); jv->Next()) {
        TField* posted = jv.Field("Posted");
        if (posted->IsNull() || !posted->AsBoolean()) continue;
        TPostedVoucher& v = vouchers[jv.Field("JVID")->AsInteger()];
        v.Number = jv.Field("JVNumber")->AsString();
        v.Year = jv.Field("GLYear")->AsInteger();
        v.Period = jv.Field("GLPeriod")->AsInteger();
        TField* reverse = jv.Field("AutoReverse");
        v.AutoReverse = !reverse->IsNull() && reverse->AsBoolean();
    }
    return vouchers;
}

}  // namespace

// Works out the history rows the posted voucher lines call for, strikes out each one that history
// holds, and returns what remains, in the order of TLostHistoryRow. History rows that no posted
// line calls for are passed over, not reported.
std::vector<TLostHistoryRow> MissingHistoryRows() {
    const std::map<std::int32_t, TPostedVoucher> vouchers = PostedVouchers();
    // What each posted line's history must hold.
    std::multiset<TLostHistoryRow> expected;
    {
        TOpenTable lines("JVDet.DAT", true);
        const TKeyFields key(lines);
        for (lines->First(); !lines->Eof(); lines->Next()) {
            const std::int32_t jvid = lines.Field("JVID")->AsInteger();
            const auto voucher = vouchers.find(jvid);
            if (voucher == vouchers.end()) continue;
            const TPostedVoucher& v = voucher->second;
            const Currency amount = Money(lines.Field("GLAmount"));
            expected.insert({jvid, key.Read(), v.Year, v.Period, amount});
            if (v.AutoReverse) {
                // The reversal belongs to the next period with the sign turned: 250 in period 12
                // of 2021 also calls for -250 in period 1 of 2022, and 250 in period 5 calls for
                // -250 in period 6 of the same year.
                const bool last = v.Period >= 12;
                expected.insert({jvid, key.Read(), last ? v.Year + 1 : v.Year, last ? 1 : v.Period + 1, -amount});
            }
        }
    }
    {
        TOpenTable history("GLHist.DAT", true);
        const TKeyFields key(history);
        for (history->First(); !history->Eof(); history->Next()) {
            TField* jvid = history.Field("JVID");
            if (jvid->IsNull()) continue;
            const auto at = expected.find({jvid->AsInteger(), key.Read(), history.Field("GLYear")->AsInteger(),
                                           history.Field("GLPeriod")->AsInteger(), Money(history.Field("Amount"))});
            // Erases by iterator, so one history row settles one expected row. Erasing by value
            // would remove all equal ones: with two lines of 50 and a single history row, the lost
            // one would go unnoticed.
            if (at != expected.end()) expected.erase(at);
        }
    }
    return {expected.begin(), expected.end()};
}

std::vector<std::string> LostHistoryRowLines(const std::vector<TLostHistoryRow>& Rows, std::size_t Limit) {
    std::vector<std::string> lines;
    // Returns before any table is read when there is nothing to word.
    if (Rows.empty()) return lines;
    const std::map<std::int32_t, TPostedVoucher> vouchers = PostedVouchers();
    const TAccountNames names;
    std::size_t shown = 0;
    for (const TLostHistoryRow& row : Rows) {
        if (shown++ == Limit) {
            lines.push_back("... and " + std::to_string(Rows.size() - Limit) + " more GL History rows lost.");
            break;
        }
        const auto voucher = vouchers.find(row.JVID);
        // A voucher that isn't among the posted ones now is named by its JVID. The period given
        // with a voucher number is the voucher's own, which can differ from the period of the lost
        // row when that row is an automatic reversal.
        const std::string named = voucher == vouchers.end()
                                      ? "The voucher with JVID " + std::to_string(row.JVID)
                                      : "JV " + voucher->second.Number + " of period " +
                                            std::to_string(voucher->second.Period) + "/" +
                                            std::to_string(voucher->second.Year);
        lines.push_back(named + ", " + names.Name(row.Key) + ", " + MoneyText(row.Amount) + " in " +
                        std::to_string(row.Period) + "/" + std::to_string(row.Year) + ": its GL History row was lost.");
    }
    return lines;
}

std::vector<std::string> LostHistoryLines(std::size_t Limit) { return LostHistoryRowLines(MissingHistoryRows(), Limit); }

// Collects where each account missing from the chart is still used, from voucher lines, history,
// totals and budget, and writes one line per account. An entry in uses is made only on such a
// find, so each line has at least one use to tell. Rows with a Null account are passed over.
std::vector<std::string> LostAccountLines() {
    const TAccountNames names;
    struct TUse {
        std::set<std::string> Vouchers;      // "JV 1001"
        std::int64_t HistoryRows = 0;
        std::set<int> HistoryYears;
        std::set<std::string> Descriptions;  // of its history rows
        std::set<int> TotalsYears, BudgetYears;
    };
    std::map<std::int32_t, TUse> uses;
    // Takes in all vouchers, posted or not, unlike PostedVouchers, because an unposted voucher
    // with a line on a missing account matters here as well.
    std::map<std::int32_t, std::string> voucherNumbers;
    {
        TOpenTable jv("JV.DAT", true);
        for (jv->First(); !jv->Eof(); jv->Next())
            voucherNumbers[jv.Field("JVID")->AsInteger()] = jv.Field("JVNumber")->AsString();
    }
    {
        TOpenTable lines("JVDet.DAT", true);
        for (lines->First(); !lines->Eof(); lines->Next()) {
            TField* id = lines.Field("GLAccountID");
            if (id->IsNull() || names.Has(id->AsInteger())) continue;
            const auto number = voucherNumbers.find(lines.Field("JVID")->AsInteger());
            uses[id->AsInteger()].Vouchers.insert(number == voucherNumbers.end() ? "JVID " + lines.Field("JVID")->AsString()
                                                                                 : "JV " + number->second);
        }
    }
    {
        TOpenTable history("GLHist.DAT", true);
        for (history->First(); !history->Eof(); history->Next()) {
            TField* id = history.Field("GLAccountID");
            if (id->IsNull() || names.Has(id->AsInteger())) continue;
            TUse& use = uses[id->AsInteger()];
            ++use.HistoryRows;
            use.HistoryYears.insert(history.Field("GLYear")->AsInteger());
            // At most three different descriptions are kept per account, as a hint at what it was.
            // An empty one takes up a place but isn't printed.
            if (use.Descriptions.size() < 3) use.Descriptions.insert(history.Field("TransDescription")->AsString());
        }
    }
    // One loop serves both tables, as they are read alike; the flag decides whether a row's year
    // goes to the budget years or the totals years.
    for (const auto& [file, budget] : {std::pair{"GLActual.DAT", false}, std::pair{"GLBudget.DAT", true}}) {
        TOpenTable table(file, true);
        for (table->First(); !table->Eof(); table->Next()) {
            TField* id = table.Field("GLAccountID");
            if (id->IsNull() || names.Has(id->AsInteger())) continue;
            (budget ? uses[id->AsInteger()].BudgetYears : uses[id->AsInteger()].TotalsYears)
                .insert(table.Field("GLYear")->AsInteger());
        }
    }
    std::vector<std::string> lines;
    for (const auto& [id, use] : uses) {
        std::string told;
        if (use.HistoryRows > 0) {
            told += "GL History holds " + std::to_string(use.HistoryRows) + (use.HistoryRows == 1 ? " row" : " rows") +
                    " of it (" + YearRuns(use.HistoryYears);
            for (const std::string& text : use.Descriptions)
                if (!text.empty()) told += "; \"" + text + "\"";
            told += ")";
        }
        if (!use.Vouchers.empty()) {
            std::string list;
            std::size_t n = 0;
            // The set holds each voucher once, however many lines it has on the account, and in
            // order of text, so "JV 1000" comes before "JV 999". After ten the rest are only
            // counted.
            for (const std::string& v : use.Vouchers) {
                if (n++ == 10) {
                    list += " and " + std::to_string(use.Vouchers.size() - 10) + " more";
                    break;
                }
                list += (list.empty() ? "" : ", ") + v;
            }
            told += (told.empty() ? "" : "; ") + list + (use.Vouchers.size() == 1 ? " has lines" : " have lines") +
                    " on it";
        }
        if (!use.TotalsYears.empty()) told += (told.empty() ? "" : "; ") + std::string("GL Totals of ") + YearRuns(use.TotalsYears);
        if (!use.BudgetYears.empty()) told += (told.empty() ? "" : "; ") + std::string("GL Budget of ") + YearRuns(use.BudgetYears);
        lines.push_back("The account with GLAccountID " + std::to_string(id) +
                        " is no longer in the chart of accounts: " + told +
                        ". Posting refuses vouchers on it; restore the company from its last backup to get it back.");
    }
    return lines;
}

}  // namespace ostrel
