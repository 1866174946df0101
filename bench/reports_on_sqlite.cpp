/*
 * Copies the ledger and statement tables of the open company into SQLite and produces the reports
 * from there, as rows or figure lines that can be set against the program's. MakeLiteCompany has
 * to run first, since the reports read its tables. Rows and Ledger run the program's SQL,
 * translated by ForSqlite, and Ledger hands the rows to the program's own figure functions.
 * Statement goes another way: it writes the statement's lines to temporary tables and sums each
 * line with TLineCalculator. The report passed in must already hold its SQL, parameters and column
 * format.
 */
#include "bench/reports_on_sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bench/report_bench_company.h"
#include "companydb/company_schema.h"
#include "ledger/ledger_common.h"
#include "platform/field.h"
#include "reports/ledger_report_figures.h"
#include "reports/statement_model.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/data_cursor.h"
#include "storage/lib/currency.h"

namespace ledgerbench {

using namespace ostrel;
using vovida::Currency;

namespace {

std::string SqliteType(TFieldType type) {
    if (IsTextField(type)) return "TEXT";
    switch (type) {
        // Money and dates are stored as floating point; MoneyAt turns money back into a Currency
        // on reading.
        case ftFloat: case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime: return "REAL";
        default: return "INTEGER";
    }
}

std::vector<std::string> SplitFields(const std::string& fields) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= fields.size()) {
        // Without a further semicolon the end is the text's length, and start then passes it and
        // ends the loop. Empty pieces are dropped: "A;;B" gives A and B, and an empty text gives
        // no names.
        const std::size_t end = std::min(fields.find(';', start), fields.size());
        if (end > start) names.push_back(fields.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

void CreateLiteTable(TSqliteBenchDatabase& db, const TCompanyTable& table) {
    std::string columns;
    for (const TCompanyField& field : table.Fields) {
        if (!columns.empty()) columns += ", ";
        // In SQLite an INTEGER PRIMARY KEY column is the rowid itself, so the program's key values
        // become the row order.
        columns += std::string(field.Name) + " " +
                   (field.Type == ftAutoInc ? std::string("INTEGER PRIMARY KEY") : SqliteType(field.Type));
    }
    db.Execute("CREATE TABLE " + std::string(table.Name) + " (" + columns + ")");
}

void CreateLiteIndexes(TSqliteBenchDatabase& db, const TCompanyTable& table) {
    int n = 0;
    for (const TCompanyIndex& index : table.Indexes) {
        const std::vector<std::string> fields = SplitFields(index.Fields);
        // The rowid already serves an index on the auto-increment key alone, so a second one would
        // only cost space.
        if (fields.size() == 1 && table.Fields[0].Type == ftAutoInc && fields[0] == table.Fields[0].Name) continue;
        const std::vector<std::string> descending = SplitFields(index.DescFields);
        std::string list;
        for (const std::string& f : fields) {
            if (!list.empty()) list += ", ";
            list += f;
            if (index.Options.Contains(ixCaseInsensitive)) list += " COLLATE NOCASE";
            // A list of descending fields decides field by field; without one, the index's
            // descending option applies to all its fields.
            const bool desc = descending.empty() ? index.Options.Contains(ixDescending)
                                                 : std::find(descending.begin(), descending.end(), f) != descending.end();
            if (desc) list += " DESC";
        }
        // These two tables get plain indexes even where the schema has a unique or primary one, so
        // SQLite neither enforces uniqueness there nor plans with it.
        const bool amounts = std::string(table.Name) == "GLActual" || std::string(table.Name) == "GLBudget";
        const bool unique = (index.Options.Contains(ixUnique) || index.Options.Contains(ixPrimary)) && !amounts;
        db.Execute(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + table.Name + "_" +
                   std::to_string(++n) + " ON " + table.Name + " (" + list + ")");
    }
}

// The record number of each of a table's rows, in its primary index's order.
std::vector<std::int64_t> RecordNumbersInKeyOrder(const TVOVIDATable& Source, const char* Name) {
    vovida::TDataCursor cursor(*Source.Database()->EngineDirectory());
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    cursor.SwitchIndex(0);
    // The record's contents are not used; the buffer is there because reading is what moves the
    // cursor on.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.GetRecordBufferSize()));
    std::vector<std::int64_t> numbers;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) numbers.push_back(cursor.GetPhysicalRecordNumber());
    return numbers;
}

// Copies the rows of a company table from the program into the SQLite table. A
// table without an auto-increment key (whose value SQLite keeps its rows by) gets
// each row's record number as its rowid, so that SQLite's rows lie in the order
// the program stored them (the order of posting), as the program's own do, and
// both sides read them alike.
void CopyTable(TSqliteBenchDatabase& db, const TCompanyTable& table) {
    std::unique_ptr<TVOVIDATable> source(NewCompanyTable(nullptr, "tblCopy", (std::string(table.Name) + ".DAT").c_str()));
    // The copy only reads the company's table.
    source->SetReadOnly(true);
    source->Open();
    // Only the first field is looked at, so an auto-increment key must be the table's first field
    // to be found.
    const bool storedOrder = table.Fields[0].Type != ftAutoInc;
    // The n-th number is given to the n-th row read below. This holds only while the table is
    // walked in the same order as the cursor, that of the primary index.
    const std::vector<std::int64_t> recordNumbers =
        storedOrder ? RecordNumbersInKeyOrder(*source, table.Name) : std::vector<std::int64_t>{};
    // For fields A and B this gives "rowid, A, B" with three marks in stored order, else "A, B"
    // with two.
    std::string columns = storedOrder ? "rowid" : "";
    std::string marks = storedOrder ? "?" : "";
    for (const TCompanyField& f : table.Fields) {
        columns += std::string(columns.empty() ? "" : ", ") + f.Name;
        marks += marks.empty() ? "?" : ", ?";
    }
    TStatement insert(db.Get(),
                      ("INSERT INTO " + std::string(table.Name) + " (" + columns + ") VALUES (" + marks + ")").c_str());
    std::vector<TField*> fields;
    // Looked up once, in the order of the insert's columns, so that the row loop needs no search
    // by name.
    for (const TCompanyField& f : table.Fields) fields.push_back(source->FieldByName(f.Name));
    std::size_t row = 0;
    for (source->First(); !source->Eof(); source->Next(), ++row) {
        sqlite3_stmt* s = insert.Get();
        if (storedOrder) {
            // Catches more rows than numbers; the check after the loop catches fewer. Either would
            // mean that the pairing of rows and numbers is wrong.
            if (row >= recordNumbers.size()) throw std::runtime_error(std::string(table.Name) + " grew while it was copied");
            sqlite3_bind_int64(s, 1, recordNumbers[row]);
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // SQLite counts parameters from 1, and a rowid takes the first place: field 0 goes to
            // parameter 2 with it, to 1 without.
            const int n = static_cast<int>(i) + (storedOrder ? 2 : 1);
            TField* f = fields[i];
            const TFieldType type = table.Fields[i].Type;
            // Tested before the type, so that a null stays a null and does not become 0 or an
            // empty text.
            if (f->IsNull()) {
                sqlite3_bind_null(s, n);
            } else if (IsTextField(type)) {
                const std::string text = f->AsString();
                // SQLITE_TRANSIENT makes SQLite take its own copy, which it needs because the
                // string is gone before the insert runs.
                sqlite3_bind_text(s, n, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            } else if (SqliteType(type) == "REAL") {
                sqlite3_bind_double(s, n, type == ftDate || type == ftDateTime ? f->AsDateTime() : f->AsFloat());
            } else if (type == ftBoolean) {
                sqlite3_bind_int(s, n, f->AsBoolean() ? 1 : 0);
            } else {
                sqlite3_bind_int64(s, n, f->AsInteger());
            }
        }
        insert.Step();
        // A statement must be reset before it can be bound again. No value is left over from the
        // row before, as every parameter is bound for each row.
        insert.Reset();
    }
    if (storedOrder && row != recordNumbers.size())
        throw std::runtime_error(std::string(table.Name) + " changed while it was copied");
    source->Close();
}

// The tables to create, fill and index. Each name must be in the company schema, because
// MakeLiteCompany dereferences what FindCompanyTable returns.
const char* const kLiteTables[] = {"GLAccnt", "GLAcSub1", "GLAcSub2", "GLAcSub3", "GLActual",
                                   "GLBudget", "GLHist",   "FStmtLin", "FStmtLAc", "FStmtLTo"};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to, bool required) {
    std::size_t at = text.find(from);
    // A required text that is missing stops the run, so a change in the program's SQL cannot pass
    // untranslated and give other rows.
    if (at == std::string::npos && required) {
        throw std::runtime_error("the report's SQL no longer holds \"" + from + "\": the translation for SQLite needs a look");
    }
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again.
    for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

// The engine's IF (c THEN x ELSE y) as SQLite's CASE WHEN c THEN x ELSE y END.
std::string CaseForIf(std::string text) {
    // The search resumes at the same place after a replacement, so an IF nested inside the one
    // just rewritten is found next. The outer IF is always done before the inner.
    for (std::size_t at = text.find("IF ("); at != std::string::npos; at = text.find("IF (", at)) {
        int depth = 0;
        // This is the opening parenthesis itself, so the depth is 1 after the first step and
        // returns to 0 at its partner.
        std::size_t close = at + 3;
        for (; close < text.size(); ++close) {
            if (text[close] == '(') ++depth;
            if (text[close] == ')' && --depth == 0) break;
        }
        if (close >= text.size()) throw std::runtime_error("an IF without its closing parenthesis");
        // For "IF (a THEN b)" at 0 the closing parenthesis is at 12, and the 8 characters from 4
        // on are "a THEN b".
        const std::string inner = text.substr(at + 4, close - at - 4);
        text.replace(at, close - at + 1, "CASE WHEN " + inner + " END");
    }
    return text;
}

// Binds the report query's parameters by their names.
void BindParams(sqlite3_stmt* s, const std::map<std::string, Variant>& params) {
    for (int i = 1; i <= sqlite3_bind_parameter_count(s); ++i) {
        const char* name = sqlite3_bind_parameter_name(s, i);
        // SQLite gives the name with its leading colon, while the map's keys have none. A
        // parameter without a name has no value here and is refused.
        const auto found = name ? params.find(name + 1) : params.end();
        if (found == params.end()) throw std::runtime_error(std::string("no value for parameter ") + (name ? name : "?"));
        const Variant& v = found->second;
        if (v.IsClear()) {
            sqlite3_bind_null(s, i);
        } else if (v.IsString()) {
            const std::string text = v.AsString();
            sqlite3_bind_text(s, i, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
            const double d = v.AsDouble();
            // Whole numbers are bound as integers: 2025.0 goes in as 2025, 0.5 stays floating
            // point.
            if (d == static_cast<double>(static_cast<std::int64_t>(d))) sqlite3_bind_int64(s, i, static_cast<std::int64_t>(d));
            else sqlite3_bind_double(s, i, d);
        }
    }
}

TQueryRows ReadLiteRows(TStatement& statement) {
    TQueryRows result;
    sqlite3_stmt* s = statement.Get();
    // The columns are known once the statement is prepared, so they are filled even when no row
    // follows.
    for (int i = 0; i < sqlite3_column_count(s); ++i) result.Columns.push_back(sqlite3_column_name(s, i));
    while (statement.Step()) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            switch (sqlite3_column_type(s, i)) {
                case SQLITE_NULL: row.push_back("NULL"); break;
                case SQLITE_TEXT: row.push_back(TextValue(reinterpret_cast<const char*>(sqlite3_column_text(s, i)))); break;
                // Integers and floating point values take the same path, so a 3 reads "30000"
                // whichever way SQLite holds it.
                default: row.push_back(NumberText(sqlite3_column_double(s, i)));
            }
        }
        result.Rows.push_back(std::move(row));
    }
    return result;
}

// A null gives an empty text here; callers that must tell the two apart test the column's type
// first.
std::string Text(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : std::string();
}
Currency MoneyAt(sqlite3_stmt* s, int i) {
    Currency c;
    // An index of -1, for a column the query does not have, counts as zero just as a null does.
    if (i >= 0 && sqlite3_column_type(s, i) != SQLITE_NULL) Currency::FromDouble(sqlite3_column_double(s, i), c);
    return c;
}


// The columns ReadLedgerKeyRow reads, by name.
struct TColumns {
    // Finds the positions once for a statement instead of for every row. A column that is absent
    // gets -1, which KeyRow allows for the budget mark, the account type and the amounts; the key,
    // code and name columns must be there.
    explicit TColumns(sqlite3_stmt* s) {
        std::vector<std::string> names;
        for (int i = 0; i < sqlite3_column_count(s); ++i) names.push_back(sqlite3_column_name(s, i));
        GLAccountID = ColumnOf(names, "GLAccountID");
        GLAccount = ColumnOf(names, "GLAccount");
        AccountName = ColumnOf(names, "AccountName");
        ActualBudget = ColumnOf(names, "ActualBudget");
        AccountType = ColumnOf(names, "AccountType");
        OpeningBal = ColumnOf(names, "OpeningBal");
        HistAmount = ColumnOf(names, "HistAmount");
        for (int l = 0; l < 3; ++l) {
            const std::string n = std::to_string(l + 1);
            SubID[l] = ColumnOf(names, "SubAccount" + n + "ID");
            Sub[l] = ColumnOf(names, "SubAccount" + n);
            SubName[l] = ColumnOf(names, "SubAccount" + n + "Name");
        }
        for (int k = 0; k < 12; ++k) Amount[k] = ColumnOf(names, "Amount" + std::to_string(k + 1));
    }
    int GLAccountID, GLAccount, AccountName, ActualBudget, AccountType, OpeningBal, HistAmount;
    int SubID[3], Sub[3], SubName[3], Amount[12];
};


// ReadLedgerKeyRow, for a SQLite row.
TLedgerKeyRow KeyRow(sqlite3_stmt* s, const TColumns& c) {
    auto text = [s](int i) -> std::optional<std::string> {
        if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
        return Text(s, i);
    };
    TLedgerKeyRow row;
    row.GLAccountID = sqlite3_column_int(s, c.GLAccountID);
    std::array<std::optional<std::string>, 3> subs, names;
    for (int l = 0; l < 3; ++l) {
        // A null level stays unset and not 0: Ledger compares these IDs to tell keys apart, and
        // LedgerAccounts binds them back as nulls.
        if (sqlite3_column_type(s, c.SubID[l]) != SQLITE_NULL) row.SubAccountID[l] = sqlite3_column_int(s, c.SubID[l]);
        subs[l] = text(c.Sub[l]);
        names[l] = text(c.SubName[l]);
    }
    // The texts are cut to fixed lengths, as Display does with its 28, so long names compare equal
    // on both sides.
    row.GLAccountwSubs = GLAccountwSubs(text(c.GLAccount).value_or(""), subs).substr(0, 28);
    row.AccountNamewSubs = AccountNamewSubs(text(c.AccountName).value_or(""), names).substr(0, 89);
    if (c.ActualBudget >= 0) row.ActualBudget = text(c.ActualBudget).value_or("");
    if (c.AccountType >= 0 && sqlite3_column_type(s, c.AccountType) != SQLITE_NULL) {
        row.AccountType = sqlite3_column_int(s, c.AccountType);
    }
    row.OpeningBal = MoneyAt(s, c.OpeningBal);
    for (int k = 0; k < 12; ++k) row.Amount[k] = MoneyAt(s, c.Amount[k]);
    return row;
}


// TrptGeneralLedger's reading of each key's history lines in its range of
// GLAccountIDPeriodDateJV (ties in the index's order of record numbers).
std::vector<TLedgerAccount> LedgerAccounts(sqlite3* db, const TReport& r, const std::vector<TLedgerKeyRow>& rows) {
    // IS is needed for the sub-accounts, because in SQL a null is never equal to a null and keys
    // without sub-accounts would find no lines. Year and period are compared as a pair, so periods
    // 3 to 5 run from (2025, 3) to (2025, 5).
    TStatement hist(db,
                    "SELECT TransDate, JVNumber, Source, TransDescription, Amount FROM GLHist WHERE GLAccountID = ? "
                    "AND SubAccount1ID IS ? AND SubAccount2ID IS ? AND SubAccount3ID IS ? AND (GLYear, GLPeriod) "
                    "BETWEEN (?, ?) AND (?, ?) ORDER BY GLYear, GLPeriod, TransDate, JVNumber, GLHistID");
    // An end period of 0 means that the report covers its one period only.
    const int periodTo = r.PeriodTo >= 1 ? r.PeriodTo : r.Period;
    std::vector<TLedgerAccount> accounts;
    for (const TLedgerKeyRow& row : rows) {
        // The balance before the first period comes from the key's row; the history read below
        // covers only the report's own periods.
        TLedgerAccount account{row.GLAccountwSubs, row.AccountNamewSubs, OpeningBalanceAt(row, r.Period), {}, {}, {}};
        sqlite3_stmt* s = hist.Get();
        sqlite3_bind_int(s, 1, row.GLAccountID);
        for (int l = 0; l < 3; ++l) {
            if (row.SubAccountID[l]) sqlite3_bind_int(s, 2 + l, *row.SubAccountID[l]);
            else sqlite3_bind_null(s, 2 + l);
        }
        sqlite3_bind_int(s, 5, kYear);
        sqlite3_bind_int(s, 6, r.Period);
        sqlite3_bind_int(s, 7, kYear);
        sqlite3_bind_int(s, 8, periodTo);
        while (hist.Step()) {
            TLedgerEntry e;
            e.TransDate = sqlite3_column_double(s, 0);
            e.JVNumber = sqlite3_column_int(s, 1);
            // Posted vouchers only: no AP or AR line, so no vendor or customer to look up.
            e.Description = TransDescriptionPlus(Text(s, 3), Text(s, 2), std::nullopt).substr(0, 100);
            e.Amount = MoneyAt(s, 4);
            account.Entries.push_back(std::move(e));
        }
        // Ends this key's reading, so that the next key can be bound to the same statement.
        hist.Reset();
        // The entries have only their amounts so far. This call comes after the last one because
        // the running figures depend on all of them in order.
        RunLedgerAccount(account);
        accounts.push_back(std::move(account));
    }
    return accounts;
}


// TStatementGenerator's rows, from the chart in GLAccount order.
void WriteStatement(sqlite3* db, bool balanceSheet) {
    struct TChart {
        std::string Code, Name;
        int Type;
    };
    std::vector<TChart> chart;
    {
        // Read into memory in full, as the chart is walked several times below, once for each
        // account type.
        TStatement q(db, "SELECT GLAccount, AccountName, AccountType FROM GLAccnt ORDER BY GLAccount");
        while (q.Step()) chart.push_back({Text(q.Get(), 0), Text(q.Get(), 1), sqlite3_column_int(q.Get(), 2)});
    }
    const int n = static_cast<int>(chart.size());
    TStatement line(db, "INSERT INTO temp.FStmtLin (StmtID, Seq, LineNo, LineHeading, LineType) VALUES (1, ?, ?, ?, ?)");
    TStatement range(db, "INSERT INTO temp.FStmtLAc (StmtID, Seq, AccountFrom) VALUES (1, ?, ?)");
    TStatement link(db, "INSERT INTO temp.FStmtLTo (StmtID, Seq, TotalLineSeq) VALUES (1, ?, ?)");
    // Seq identifies a line and LineNo gives its printed place. Details and headings take Seq from
    // 1 up and stay within n + 8, so the totals from n + 100 never meet them: with 1000 accounts
    // they are 1100 to 1103.
    int nextSeq = 1, nextLineNo = 1;
    auto append = [&](int seq, const std::string& heading, const char* type) {
        sqlite3_bind_int(line.Get(), 1, seq);
        sqlite3_bind_int(line.Get(), 2, nextLineNo++);
        if (heading.empty()) sqlite3_bind_null(line.Get(), 3);
        else sqlite3_bind_text(line.Get(), 3, heading.c_str(), -1, SQLITE_TRANSIENT);
        // SQLITE_STATIC suffices, as the types passed in are string literals.
        sqlite3_bind_text(line.Get(), 4, type, -1, SQLITE_STATIC);
        line.Step();
        line.Reset();
    };
    auto addLine = [&](const std::string& heading, const char* type) {
        const int seq = nextSeq++;
        append(seq, heading, type);
        return seq;
    };
    auto addRange = [&](int seq, const std::string& code) {
        // AccountTo and the sub-accounts stay null, which LineAmounts reads as this one account
        // without a filter.
        sqlite3_bind_int(range.Get(), 1, seq);
        sqlite3_bind_text(range.Get(), 2, code.c_str(), -1, SQLITE_TRANSIENT);
        range.Step();
        range.Reset();
    };
    auto addLink = [&](int seq, int total) {
        sqlite3_bind_int(link.Get(), 1, seq);
        sqlite3_bind_int(link.Get(), 2, total);
        link.Step();
        link.Reset();
    };
    // Gives each account of the type its own line and links it to the totals. The total lines may
    // be written later, since a link holds only their Seq.
    auto details = [&](int type, const char* lineType, std::initializer_list<int> totals) {
        for (const TChart& a : chart) {
            if (a.Type != type) continue;
            const int seq = addLine(a.Name, lineType);
            addRange(seq, a.Code);
            for (int total : totals) addLink(seq, total);
        }
    };
    if (!balanceSheet) {
        addLine("Revenue", "Heading");
        // Net Income is linked to the details themselves and not to the two totals: a total line
        // sums the account ranges of its linked lines, and totals have no ranges.
        details(3, "Detail Revenue", {n + 100, n + 102});
        append(n + 100, "Total Revenue", "Total Revenue");
        addLine("", "Heading");
        addLine("Expenses", "Heading");
        details(4, "Detail", {n + 101, n + 102});
        append(n + 101, "Total Expenses", "Total");
        addLine("", "Heading");
        append(n + 102, "Net Income", "Total Revenue");
        return;
    }
    addLine("ASSETS", "Heading");
    details(1, "Detail", {n + 100});
    append(n + 100, "Total Assets", "Total");
    addLine("", "Heading");
    addLine("", "Heading");
    addLine("LIABILITIES & EQUITY", "Heading");
    addLine("Liabilities", "Heading");
    details(2, "Detail Li Eq", {n + 101, n + 103});
    append(n + 101, "Total Liabilities", "Total Li Eq");
    addLine("", "Heading");
    addLine("Equity", "Heading");
    // One line with a range for each revenue and expense account, because the current year's
    // income is not yet closed to equity. It counts towards equity and towards the grand total.
    const int earnings = addLine("Retained Earnings Current Year", "Detail Li Eq");
    for (const TChart& a : chart) {
        if (a.Type == 3 || a.Type == 4) addRange(earnings, a.Code);
    }
    addLink(earnings, n + 102);
    addLink(earnings, n + 103);
    details(5, "Detail Li Eq", {n + 102, n + 103});
    append(n + 102, "Total Equity", "Total Li Eq");
    append(n + 103, "Total Liabilities & Equity", "Total Li Eq");
}


// TStatementCalculator's line totals (no budgets, no sub-account filter).
class TLineCalculator {
public:
    // The four statements are prepared once and then bound anew for each line, so preparing is not
    // repeated with every line.
    TLineCalculator(sqlite3* db, std::string format)
        : format_(std::move(format)),
          ranges_(db, "SELECT AccountFrom, AccountTo, SubAccount1ID, SubAccount2ID, SubAccount3ID FROM temp.FStmtLAc "
                      "WHERE StmtID = 1 AND Seq = ?"),
          links_(db, "SELECT Seq FROM temp.FStmtLTo WHERE StmtID = 1 AND TotalLineSeq = ?"),
          accounts_(db, "SELECT GLAccountID FROM GLAccnt WHERE GLAccount BETWEEN ? AND ? ORDER BY GLAccount"),
          amounts_(db, "SELECT SubAccount1ID, SubAccount2ID, SubAccount3ID, GLYear, OpeningBal, Amount1, Amount2, "
                       "Amount3, Amount4, Amount5, Amount6, Amount7, Amount8, Amount9, Amount10, Amount11, Amount12 "
                       "FROM GLActual WHERE GLAccountID = ? AND GLYear BETWEEN ? AND ?") {}

    TStatementAmounts Line(int seq, const std::string& type) {
        // LineAmounts only adds, so the sums must start from zero for each line. A heading returns
        // these zeros before any sign rule.
        totals_.Clear();
        if (type == "Heading") return totals_;
        if (IsDetailLineType(type)) {
            LineAmounts(seq);
        } else if (IsTotalLineType(type)) {
            std::vector<int> details;
            sqlite3_bind_int(links_.Get(), 1, seq);
            while (links_.Step()) details.push_back(sqlite3_column_int(links_.Get(), 0));
            links_.Reset();
            // The linked lines add up in the same totals, without their own sign rules.
            for (int detail : details) LineAmounts(detail);
        }
        // Applied once, after the summing, by the type of the printed line and not by those of its
        // details.
        ApplySignRule(type, format_, totals_);
        return totals_;
    }

private:
    void LineAmounts(int seq) {
        struct TRange {
            std::string From, To;
            int Subs[3];
        };
        std::vector<TRange> ranges;
        sqlite3_stmt* s = ranges_.Get();
        sqlite3_bind_int(s, 1, seq);
        while (ranges_.Step()) {
            ranges.push_back({Text(s, 0), Text(s, 1), {sqlite3_column_int(s, 2), sqlite3_column_int(s, 3), sqlite3_column_int(s, 4)}});
        }
        ranges_.Reset();
        for (TRange& r : ranges) {
            // An empty end makes the range a single account, which is how WriteStatement writes
            // them.
            if (r.To.empty()) r.To = r.From;
            std::vector<int> ids;
            sqlite3_bind_text(accounts_.Get(), 1, r.From.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(accounts_.Get(), 2, r.To.c_str(), -1, SQLITE_TRANSIENT);
            while (accounts_.Step()) ids.push_back(sqlite3_column_int(accounts_.Get(), 0));
            accounts_.Reset();
            // Each account code has become an ID by now, as GLActual is keyed by the ID.
            for (int id : ids) AddAmountRows(id, r.Subs);
        }
    }
    void AddAmountRows(int account, const int subs[3]) {
        sqlite3_stmt* s = amounts_.Get();
        sqlite3_bind_int(s, 1, account);
        // Last year's rows are read as well, and the year in each row decides which set of sums it
        // joins.
        sqlite3_bind_int(s, 2, kYear - 1);
        sqlite3_bind_int(s, 3, kYear);
        while (amounts_.Step()) {
            bool skip = false;
            for (int l = 0; l < 3; ++l) {
                // 0 means no filter on the level. A null reads as 0 from SQLite, so ranges without
                // sub-accounts take in every row of the account.
                if (subs[l] > 0 && subs[l] != sqlite3_column_int(s, l)) skip = true;
            }
            if (skip) continue;
            TYearAmounts row{};
            // Place 0 is the opening balance and 1 to 12 are the periods, read from columns 4 to
            // 16.
            for (int k = 0; k <= 12; ++k) row[k] = MoneyAt(s, 4 + k);
            totals_.Add(sqlite3_column_int(s, 3) == kYear ? asActualThisYear : asActualLastYear, row);
        }
        amounts_.Reset();
    }

    std::string format_;
    TStatement ranges_, links_, accounts_, amounts_;
    TStatementAmounts totals_;
};

}  // namespace

void MakeLiteCompany(TSqliteBenchDatabase& db) {
    // The steps are ordered for bulk loading: the rows go in within one transaction, without a
    // commit for each, and the indexes are built over full tables. ANALYZE comes last because its
    // statistics describe the rows and indexes that exist when it runs.
    for (const char* name : kLiteTables) CreateLiteTable(db, *FindCompanyTable(name));
    db.Execute("BEGIN");
    for (const char* name : kLiteTables) CopyTable(db, *FindCompanyTable(name));
    db.Execute("COMMIT");
    for (const char* name : kLiteTables) CreateLiteIndexes(db, *FindCompanyTable(name));
    db.Execute("ANALYZE");
}

std::string ForSqlite(const std::string& engineSql, bool summary) {
    std::string text = CaseForIf(engineSql);
    if (summary) {
        for (const char* n : {"1", "2", "3"}) {
            const std::string column = std::string("SubAccount") + n + "ID";
            // With "=" a key whose sub-account is null would not join to its history; IS matches
            // null to null. Only the summary's SQL holds this join, so only there is the text
            // required.
            ReplaceAll(text, "a." + column + " = h." + column, "a." + column + " IS h." + column, true);
        }
    }
    return text;
}

TQueryRows TLiteReports::Rows(const TReport& r) {
    // The statement is prepared anew for each run, so preparing is part of what a caller times.
    TStatement statement(db_.Get(), ForSqlite(r.Sql, r.Kind == TKind::Summary).c_str());
    BindParams(statement.Get(), r.Params);
    return ReadLiteRows(statement);
}

TFigureLines TLiteReports::Ledger(const TReport& r) {
    TStatement statement(db_.Get(), ForSqlite(r.Sql, r.Kind == TKind::Summary).c_str());
    BindParams(statement.Get(), r.Params);
    TColumns c(statement.Get());
    std::vector<TLedgerKeyRow> rows;
    // The summary's statement gives a key's row once for each of its history
    // lines (TrptGeneralLedgerSummary::Load).
    TLedgerSummary summary;
    TDebitsCredits moves;
    while (statement.Step()) {
        TLedgerKeyRow row = KeyRow(statement.Get(), c);
        // A summary row with the same key as the row before it only adds its amount. This relies
        // on the query giving all rows of a key one after another.
        if (r.Kind == TKind::Summary && !rows.empty() && rows.back().GLAccountID == row.GLAccountID &&
            rows.back().SubAccountID == row.SubAccountID) {
            moves.Add(MoneyAt(statement.Get(), c.HistAmount));
            continue;
        }
        // A key is complete only when the next one begins, so its line is added here, and the last
        // key's after the loop. Rows A 50, A -20, B 10 give A both its amounts here and B its 10
        // at the end.
        if (r.Kind == TKind::Summary && !rows.empty()) AddSummaryLine(summary, rows.back(), r.Period, moves);
        rows.push_back(std::move(row));
        moves = {};
        // The row that opens a key carries its first history amount too. A null amount, for a key
        // without history, adds zero.
        if (r.Kind == TKind::Summary) moves.Add(MoneyAt(statement.Get(), c.HistAmount));
    }
    if (r.Kind == TKind::Summary) {
        if (!rows.empty()) AddSummaryLine(summary, rows.back(), r.Period, moves);
        return SummaryLines(summary);
    }
    // The trial balance and the ledger keep each row as it came, without joining rows of the same
    // key.
    if (r.Kind == TKind::TrialBalance) return TrialBalanceLines(BuildTrialBalance(rows, r.Period, r.PeriodTo));
    return LedgerLines(LedgerAccounts(db_.Get(), r, rows));
}

TFigureLines TLiteReports::Statement(const TReport& r) {
    const bool balanceSheet = r.Kind == TKind::BalanceSheet;
    // The statement tables in the temporary schema, as the program makes them in memory.
    for (const char* t : {"FStmtLin", "FStmtLAc", "FStmtLTo"}) {
        // Clears what a run that ended early may have left in the connection's temporary schema.
        db_.Execute(std::string("DROP TABLE IF EXISTS temp.") + t);
        // The condition is never true, so only the columns are taken over, without rows or
        // constraints.
        db_.Execute(std::string("CREATE TEMP TABLE ") + t + " AS SELECT * FROM main." + t + " WHERE 1=2");
    }
    // These two serve the lookups of TLineCalculator: ranges by line, and linked lines by their
    // total.
    db_.Execute("CREATE INDEX temp.FStmtLAcPrimary ON FStmtLAc (StmtID, Seq)");
    db_.Execute("CREATE INDEX temp.StmtIDTotalLineSeq ON FStmtLTo (StmtID, TotalLineSeq)");
    db_.Execute("BEGIN");
    WriteStatement(db_.Get(), balanceSheet);
    db_.Execute("COMMIT");

    const TStatementLayout layout = PrepareStatementLayout(r.ColumnFormat, kYear, r.Period, r.PeriodTo);
    TFigureLines result;
    {
        // The block ends both readers before the tables are dropped, because SQLite refuses to
        // drop a table while a statement is still reading.
        TStatement lines(db_.Get(),
                         "SELECT Seq, LineNo, LineHeading, LineType FROM temp.FStmtLin WHERE StmtID = 1 ORDER BY LineNo");
        TLineCalculator calc(db_.Get(), r.ColumnFormat);
        while (lines.Step()) {
            sqlite3_stmt* s = lines.Get();
            const int seq = sqlite3_column_int(s, 0);
            const std::string type = Text(s, 3);
            const TStatementAmounts totals = calc.Line(seq, type);
            // The amounts cover whole years; the layout's periods pick from them what each column
            // shows.
            result.push_back(StatementLine(sqlite3_column_int(s, 1), seq, type, Text(s, 2), layout,
                                           ComputeFigures(totals, r.ColumnFormat, layout.PeriodFrom, layout.PeriodTo)));
        }
    }
    for (const char* t : {"FStmtLin", "FStmtLAc", "FStmtLTo"}) db_.Execute(std::string("DROP TABLE temp.") + t);
    return result;
}

void TLiteReports::Plan(const std::string& sql) {
    // The SQL must already be in SQLite's form, as nothing is translated here. The query itself is
    // not run, and its plan goes to stderr, apart from results on stdout.
    TStatement plan(db_.Get(), ("EXPLAIN QUERY PLAN " + sql).c_str());
    while (plan.Step()) std::fprintf(stderr, "  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(plan.Get(), 3)));
}

}  // namespace ledgerbench
