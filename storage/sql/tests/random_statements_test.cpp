// Generated statements against SQLite. Each seed makes two to five small tables
// (T1..T5: whole numbers, texts with case, blanks and accents, some under the
// English locale, money, dates, Booleans and memos; NULLs and repeated keys) and a
// list of random statements over them: joins of two to five tables in the WHERE
// clause and with INNER, LEFT OUTER and RIGHT OUTER JOIN ... ON at any place,
// conditions that read any earlier table (in another branch of the joins too),
// constants, AND, OR, NOT, ranges and
// BETWEEN, GROUP BY with every aggregate and HAVING, IN and NOT IN (SELECT ...),
// DISTINCT, ORDER BY and TOP; and data changes: INSERT ... SELECT (memos, into
// another table and the same one), UPDATE (also ... FROM with joins) and DELETE
// (also over several tables and with ON joins).
//
// Every statement runs once without and once with the seed's secondary indexes;
// each SELECT as written and with NOJOINOPTIMIZE, each under one of the small
// budget stages of sql_result_rows.h chosen at random. After a data change every
// table is read whole and compared with SQLite's, the rows affected are compared,
// and the engine's own verification runs over the changed table; then the table
// is made afresh (SQLite rolls back) so that the next statement sees known rows.
//
// A statement that the dialect refuses (engine error 11949) is counted by its
// reason. Any other error, a crash, a disagreement, a verification finding fails:
// the report names the seed and prints the tables and the statement, then the
// smallest case found by dropping rows, indexes, conditions, tables and columns
// while the fault stays, as a script.
//
// Environment: OSTREL_SQL_RANDOM_SEEDS (number of seeds, default 16, of which the
// sanitizer build plays every other, the half turning with the sample seed of
// tests/support/sampling.h, unless the number is given or OSTREL_CRASH_FULL=1),
// OSTREL_SQL_RANDOM_SEED (first seed, default 1), OSTREL_SQL_RANDOM_STATEMENTS
// (statements per seed, default 50), OSTREL_SQL_RANDOM_JOBS (worker processes,
// default 2; 1 runs in the test's own process), OSTREL_SQL_RANDOM_FAILURES_PER_SEED
// (failures reported per seed before the seed stops, default 1),
// OSTREL_SQL_RANDOM_VERBOSE (1: every statement's text as it runs, on stderr),
// OSTREL_SQL_RANDOM_LOCALE_PERCENT (the share of tables under the English locale,
// default 30), OSTREL_SQL_RANDOM_CHANGES (the share of data changes among the
// statements in percent, default 38; 0 plays SELECTs only, which keeps a hunt on
// joins going where data changes fail first), OSTREL_SQL_RANDOM_SHRINK (trials of
// smaller cases per failure, default 400; 0 reports failures as found).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"
#include "storage/sql/query_statement.h"
#include "storage/sql/tests/sql_result_rows.h"
#include "storage/sql/tests/sql_test_support.h"
#include "tests/support/sampling.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vovida;
using sqltest::TRows;

// ---------------------------------------------------------------------------
// The dialect's rules as SQLite is told them. Every translation below follows
// these, and only these:
// - Comparisons are two-valued. For numbers, money, dates and Booleans a NULL
//   equals a NULL (= is written IS, <> IS NOT); exactly one NULL makes = false
//   and <> true; <, > with any NULL are false; <=, >= with two NULLs are true and
//   with one false. Booleans compare as truth values, by = and <> only.
// - A NULL text compares as the empty text, below every other text: texts are
//   written IFNULL(x, ''). The empty text constant '' is NULL, and an empty
//   text stored is NULL.
// - NOT, AND and OR see only true or false (so NOT is two-valued as well).
// - BETWEEN a AND b is x >= a AND x <= b under the rules above.
// - x IN (SELECT c ...) holds when some row's c equals x by the = above (a NULL
//   matches a NULL): written EXISTS (SELECT 1 ... AND c = x).
// - Texts compare under the statement's locale, that of its first table (of the
//   target for UPDATE and DELETE, of the sub-query's own first table inside a
//   sub-query): without a locale by their bytes, under English (United States)
//   by letters, accents ignored, case significant with lower case first, blanks
//   before letters (the collation LOC below). MIN, MAX, GROUP BY and ORDER BY of
//   texts follow the same locale; where it makes texts equal that differ in their
//   accents, the engine may show either of them, so those columns are compared
//   with their accents dropped.
// - A text is stored without its trailing blanks (but compared with them).
// - AVG of whole numbers divides as whole numbers (truncating); SUM and AVG of
//   nothing but NULLs are NULL; COUNT is never NULL; STDDEV is the sample
//   standard deviation (0 for one value).
// - TOP n keeps the first n rows (of the ORDER BY order when there is one).
// - Joins nest as the dialect builds them: a table joined by ON hangs under its
//   owner, the latest-written table that a comparison of two columns in the ON
//   names (other than the joined table). A table joined by INNER JOIN under a
//   table that a LEFT OUTER JOIN brought in belongs to that outer join's group:
//   A LEFT JOIN B ON ... JOIN C ON ...B... is A LEFT JOIN (B JOIN C). A table that
//   stands on no row supplies no values to the joins under it (their rows are
//   NULL). A RIGHT OUTER JOIN makes its table the root: everything before it is
//   that table's LEFT OUTER group. A table after a comma stands outside every
//   group (a cross join). An ON may read a table of another branch written
//   before its own: its row there, NULL where its group stands on no row.
//   LEFT OUTER groups whose conditions read each other's tables (or a table of
//   the group they hang under, which reads theirs) have no order to be stepped
//   in: the statement is refused. WHERE is tested on the joined rows.
// - UPDATE and DELETE change their first table. With several tables, UPDATE
//   counts every joined row that qualifies as one row affected; DELETE deletes
//   (and counts) each target row once.
// ---------------------------------------------------------------------------

enum TType { kInt, kText, kMoney, kDate, kBool, kMemo };

bool IsTextual(TType Type) { return Type == kText || Type == kMemo; }
bool Comparable(TType A, TType B) {
    if (A == B) return A != kMemo;
    return (A == kInt && B == kMoney) || (A == kMoney && B == kInt);
}

struct TColumn {
    std::string Name;
    TType Type;
};

// A value in its canonical text: digits, money with its decimals, yyyy-mm-dd,
// 1 or 0, or the text's bytes.
struct TValue {
    bool Null = true;
    std::string Text;
};

struct TTable {
    std::string Name;
    bool Locale = false;
    bool Dense = false;  // whole numbers mostly 1 (the world's tables all alike)
    std::vector<TColumn> Columns;
    std::vector<std::vector<TValue>> Rows;
    std::vector<std::vector<std::pair<int, bool>>> Indexes;  // columns, descending
};

using TWorld = std::vector<TTable>;

std::int64_t EnvNumber(const char* Name, std::int64_t Default) {
    const char* text = std::getenv(Name);
    return text && *text ? std::atoll(text) : Default;
}
// Texts under the English locale: letters by their base letter (accents dropped),
// then case, lower case first; blanks before digits before letters.
void FoldChar(unsigned char c, int& Primary, int& Upper, char& Base) {
    static const char* const accented =  // Windows-1252 from 0xC0
        "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    Base = static_cast<char>(c);
    if (c >= 0xC0) Base = accented[c - 0xC0];
    Upper = (Base >= 'A' && Base <= 'Z') ? 1 : 0;
    const char lower = Upper ? static_cast<char>(Base - 'A' + 'a') : Base;
    if (lower >= 'a' && lower <= 'z')
        Primary = 1000 + (lower - 'a');
    else if (lower >= '0' && lower <= '9')
        Primary = 500 + (lower - '0');
    else if (lower == ' ')
        Primary = 1;
    else
        Primary = 10 + static_cast<unsigned char>(lower);
}

int CompareLocaleText(const unsigned char* A, int LengthA, const unsigned char* B, int LengthB) {
    int caseOrder = 0;
    for (int i = 0;; ++i) {
        if (i == LengthA || i == LengthB) {
            if (LengthA != LengthB) return LengthA < LengthB ? -1 : 1;
            return caseOrder;
        }
        int pa, ua, pb, ub;
        char ba, bb;
        FoldChar(A[i], pa, ua, ba);
        FoldChar(B[i], pb, ub, bb);
        if (pa != pb) return pa < pb ? -1 : 1;
        if (caseOrder == 0 && ua != ub) caseOrder = ua < ub ? -1 : 1;
    }
}

int LiteLocaleCollation(void*, int LengthA, const void* A, int LengthB, const void* B) {
    return CompareLocaleText(static_cast<const unsigned char*>(A), LengthA, static_cast<const unsigned char*>(B),
                             LengthB);
}

// The text without its accents: equal for texts the locale takes as equal.
std::string Unaccented(const std::string& Text) {
    std::string out;
    for (const char c : Text) {
        int p, u;
        char base;
        FoldChar(static_cast<unsigned char>(c), p, u, base);
        out += base;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Statements.

struct TSelect;
struct TExpr;
using PExpr = std::shared_ptr<TExpr>;

enum TAggregate { kNoAggregate, kCountStar, kCount, kSum, kMin, kMax, kAvg, kStdDev };

// A column of a source table (by its place in FROM; Sub: the sub-query's one
// table "s"), an aggregate over one, or a constant.
struct TOperand {
    bool Constant = false;
    TValue Value;
    int Source = 0;
    int Column = 0;
    bool Sub = false;
    TAggregate Aggregate = kNoAggregate;
    TType Type = kInt;
};

// Column Column of the Source-th table of a FROM list.
TOperand ColumnOperand(int Source, int Column, TType Type) {
    TOperand o;
    o.Source = Source;
    o.Column = Column;
    o.Type = Type;
    return o;
}

struct TExpr {
    enum TKind { kCompare, kAnd, kOr, kNot, kIsNull, kNotNull, kBetween, kIn, kNotIn } Kind = kCompare;
    std::string Op;
    TOperand Left, Right, High;
    PExpr A, B;
    // IN (SELECT s.column FROM table s [WHERE ...]): the world table, its column
    // and the sub-query's condition.
    int SubTable = 0;
    int SubColumn = 0;
    PExpr SubWhere;
    bool SubDistinct = false;
};

struct TSource {
    int Table = 0;
    int Kind = 0;  // 0 first or after a comma, 1 INNER, 2 LEFT OUTER, 3 RIGHT OUTER
    PExpr On;
};

struct TItem {
    TOperand Value;
};

struct TSelect {
    std::vector<TSource> From;
    std::vector<TItem> Items;
    PExpr Where;
    bool Grouped = false;    // GROUP BY every plain item
    PExpr Having;
    bool Distinct = false;
    std::vector<std::pair<int, bool>> OrderBy;  // item (0-based), descending
    int Top = -1;
};

struct TStatement {
    enum TKind { kSelect, kInsert, kUpdate, kDelete } Kind = kSelect;
    TSelect Query;   // SELECT; the SELECT of INSERT; FROM and WHERE of UPDATE and DELETE
    int Target = 0;  // INSERT: the world table written
    bool InsertAll = false;  // INSERT INTO t SELECT * FROM u (same columns)
    std::vector<int> InsertColumns;
    std::vector<std::pair<int, TOperand>> Set;  // UPDATE: target column, value
    bool ExpectRefusal = false;  // a RIGHT OUTER JOIN that would move a data change's target
};

// ---------------------------------------------------------------------------
// Rendering.

std::string Quote(const std::string& Text) {
    std::string out = "'";
    for (const char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string EngineConstant(const TValue& Value, TType Type) {
    if (Value.Null) return Type == kText ? "''" : "NULL";
    switch (Type) {
        case kText:
        case kMemo:
        case kDate: return Quote(Value.Text);
        case kBool: return Value.Text == "1" ? "TRUE" : "FALSE";
        default: return Value.Text;
    }
}

std::string LiteConstant(const TValue& Value, TType Type) {
    if (Value.Null) return "NULL";
    switch (Type) {
        case kText:
        case kMemo:
        case kDate: return Quote(Value.Text);
        default: return Value.Text;
    }
}

const char* AggregateName(TAggregate Aggregate) {
    switch (Aggregate) {
        case kCountStar:
        case kCount: return "COUNT";
        case kSum: return "SUM";
        case kMin: return "MIN";
        case kMax: return "MAX";
        case kAvg: return "AVG";
        case kStdDev: return "STDDEV";
        default: return "";
    }
}

// The type an operand yields.
TType ResultType(const TOperand& Operand) {
    switch (Operand.Aggregate) {
        case kCountStar:
        case kCount: return kInt;
        case kStdDev: return kMoney;
        default: return Operand.Type;
    }
}

struct TRender {
    const TWorld& World;
    const std::vector<TSource>* From = nullptr;
    bool LocaleText = false;     // the statement compares texts under the locale
    bool SubLocaleText = false;  // ... and its sub-query (set while rendering one)

    std::string TableOf(const TOperand& Operand) const {
        return Operand.Sub ? std::string("s") : World[static_cast<std::size_t>((*From)[Operand.Source].Table)].Name;
    }
    std::string ColumnText(const TOperand& Operand) const {
        const TTable& table = World[static_cast<std::size_t>(
            Operand.Sub ? SubTableOf(Operand) : (*From)[Operand.Source].Table)];
        return TableOf(Operand) + "." + table.Columns[static_cast<std::size_t>(Operand.Column)].Name;
    }
    int subTable = 0;
    int SubTableOf(const TOperand&) const { return subTable; }

    std::string Engine(const TOperand& Operand) const {
        if (Operand.Constant) return EngineConstant(Operand.Value, Operand.Type);
        if (Operand.Aggregate == kCountStar) return "COUNT(*)";
        if (Operand.Aggregate != kNoAggregate)
            return std::string(AggregateName(Operand.Aggregate)) + "(" + ColumnText(Operand) + ")";
        return ColumnText(Operand);
    }
    std::string Collation(bool Sub) const { return (Sub ? SubLocaleText : LocaleText) ? "LOC" : "BINARY"; }
    std::string Lite(const TOperand& Operand) const {
        if (Operand.Constant) return LiteConstant(Operand.Value, Operand.Type);
        const std::string column = Operand.Aggregate == kCountStar ? "" : ColumnText(Operand);
        switch (Operand.Aggregate) {
            case kCountStar: return "COUNT(*)";
            case kCount: return "COUNT(" + column + ")";
            case kSum: return "SUM(" + column + ")";
            case kStdDev: return "STDDEV(" + column + ")";
            case kAvg: return Operand.Type == kInt ? "(SUM(" + column + ") / COUNT(" + column + "))"
                                                   : "AVG(" + column + ")";
            case kMin:
            case kMax:
                return std::string(AggregateName(Operand.Aggregate)) + "(" + column +
                       (Operand.Type == kText ? " COLLATE " + Collation(false) : std::string()) + ")";
            default: return column;
        }
    }

    std::string EngineExpr(const PExpr& E) const {
        switch (E->Kind) {
            case TExpr::kCompare: return Engine(E->Left) + " " + E->Op + " " + Engine(E->Right);
            case TExpr::kAnd: return "(" + EngineExpr(E->A) + " AND " + EngineExpr(E->B) + ")";
            case TExpr::kOr: return "(" + EngineExpr(E->A) + " OR " + EngineExpr(E->B) + ")";
            case TExpr::kNot: return "NOT (" + EngineExpr(E->A) + ")";
            case TExpr::kIsNull: return Engine(E->Left) + " IS NULL";
            case TExpr::kNotNull: return Engine(E->Left) + " IS NOT NULL";
            case TExpr::kBetween:
                return Engine(E->Left) + " BETWEEN " + Engine(E->Right) + " AND " + Engine(E->High);
            case TExpr::kIn:
            case TExpr::kNotIn: {
                TRender sub = *this;
                sub.subTable = E->SubTable;
                const TTable& table = World[static_cast<std::size_t>(E->SubTable)];
                std::string text = Engine(E->Left) + (E->Kind == TExpr::kNotIn ? " NOT IN " : " IN ") + "(SELECT " +
                                   (E->SubDistinct ? "DISTINCT " : "") + "s." +
                                   table.Columns[static_cast<std::size_t>(E->SubColumn)].Name + " FROM " +
                                   table.Name + " s";
                if (E->SubWhere) text += " WHERE " + sub.EngineExpr(E->SubWhere);
                return text + ")";
            }
        }
        return "";
    }

    // A comparison under the rules written at the top of this file.
    std::string LiteCompare(const std::string& Op, const TOperand& L, const TOperand& R, bool Sub) const {
        const std::string l = Lite(L), r = Lite(R);
        if (IsTextual(ResultType(L)) || IsTextual(ResultType(R)))
            return "(IFNULL(" + l + ", '') COLLATE " + Collation(Sub) + " " + Op + " IFNULL(" + r + ", ''))";
        if (Op == "=") return "(" + l + " IS " + r + ")";
        if (Op == "<>") return "(" + l + " IS NOT " + r + ")";
        if (Op == "<" || Op == ">") return "COALESCE(" + l + " " + Op + " " + r + ", 0)";
        return "COALESCE(" + l + " " + Op + " " + r + ", " + l + " IS NULL AND " + r + " IS NULL)";
    }
    std::string LiteExpr(const PExpr& E, bool Sub = false) const {
        switch (E->Kind) {
            case TExpr::kCompare: return LiteCompare(E->Op, E->Left, E->Right, Sub);
            case TExpr::kAnd: return "(" + LiteExpr(E->A, Sub) + " AND " + LiteExpr(E->B, Sub) + ")";
            case TExpr::kOr: return "(" + LiteExpr(E->A, Sub) + " OR " + LiteExpr(E->B, Sub) + ")";
            case TExpr::kNot: return "(NOT " + LiteExpr(E->A, Sub) + ")";
            case TExpr::kIsNull: return "(" + Lite(E->Left) + " IS NULL)";
            case TExpr::kNotNull: return "(" + Lite(E->Left) + " IS NOT NULL)";
            case TExpr::kBetween:
                return "(" + LiteCompare(">=", E->Left, E->Right, Sub) + " AND " +
                       LiteCompare("<=", E->Left, E->High, Sub) + ")";
            case TExpr::kIn:
            case TExpr::kNotIn: {
                TRender sub = *this;
                sub.subTable = E->SubTable;
                sub.SubLocaleText = World[static_cast<std::size_t>(E->SubTable)].Locale;
                TOperand column;
                column.Sub = true;
                column.Column = E->SubColumn;
                column.Type = World[static_cast<std::size_t>(E->SubTable)].Columns[static_cast<std::size_t>(E->SubColumn)].Type;
                std::string text = std::string(E->Kind == TExpr::kNotIn ? "(NOT " : "(") + "EXISTS (SELECT 1 FROM " +
                                   World[static_cast<std::size_t>(E->SubTable)].Name + " s WHERE ";
                if (E->SubWhere) text += sub.LiteExpr(E->SubWhere, true) + " AND ";
                // The membership compares under the outer statement's locale.
                TRender outer = sub;
                outer.SubLocaleText = LocaleText;
                return text + outer.LiteCompare("=", column, E->Left, true) + "))";
            }
        }
        return "";
    }
};

// The nesting the dialect gives a FROM list: groups of tables joined by inner
// joins; a LEFT OUTER group hangs under a table (Attach) of its parent group.
struct TGroup {
    std::vector<int> Members;  // sources
    int Parent = -1;
    int Attach = -1;
    std::vector<PExpr> Conditions;
};

struct TJoinTree {
    std::vector<TGroup> Groups;
    std::vector<int> GroupOf;  // per source
    std::vector<int> Top;      // groups that stand outside every other, in order
    bool Valid = true;
    bool ReadsElsewhere = false;  // an ON reads a table off its owner's line
    // No order of the tables steps every group as one piece after what it reads
    // (LEFT OUTER groups whose conditions read each other's tables): the dialect
    // refuses the statement.
    bool Circular = false;
    // SQLite's FROM (OrderGroups): the LEFT OUTER groups written after the
    // groups outside every other, in order, and per group those written inside
    // it; Flat false when no order exists (SQLite can't be told the statement,
    // though the engine answers it).
    std::vector<int> Order;
    std::vector<std::vector<int>> Inside;
    bool Flat = true;
};

// The set of sources an expression reads (outside sub-queries).
void ReadsOf(const PExpr& E, std::set<int>& Out) {
    if (!E) return;
    if (E->Kind == TExpr::kAnd || E->Kind == TExpr::kOr || E->Kind == TExpr::kNot) {
        ReadsOf(E->A, Out);
        ReadsOf(E->B, Out);
        return;
    }
    // Left always; Right in a comparison and a BETWEEN; High only in a BETWEEN.
    for (const TOperand* o : {&E->Left, &E->Right, &E->High})
        if (!o->Constant && !o->Sub && o->Aggregate != kCountStar &&
            (o == &E->Left || (o == &E->Right && E->Kind == TExpr::kCompare) || E->Kind == TExpr::kBetween))
            Out.insert(o->Source);
}

bool IsColumn(const TOperand& O) { return !O.Constant && O.Aggregate == kNoAggregate; }

// The owner of the ON condition of source T: the latest-written table that a
// comparison of two columns names first (other than T); -1 when none.
int JoinOwner(const PExpr& E, int T) {
    switch (E->Kind) {
        case TExpr::kAnd:
        case TExpr::kOr: return std::max(JoinOwner(E->A, T), JoinOwner(E->B, T));
        case TExpr::kCompare:
            if (IsColumn(E->Left) && IsColumn(E->Right)) {
                if (E->Left.Source != T) return E->Left.Source;
                if (E->Right.Source != T) return E->Right.Source;
            }
            return -1;
        case TExpr::kBetween: return IsColumn(E->Left) && E->Left.Source != T ? E->Left.Source : -1;
        default: return -1;
    }
}

// The sources that stand on a row whenever a table hanging under Owner is
// stepped: its group, the groups above it, and the groups outside every other
// written before them.
std::set<int> StandingWith(const TJoinTree& Tree, int Owner) {
    std::set<int> out;
    int g = Tree.GroupOf[static_cast<std::size_t>(Owner)];
    int top = g;
    for (; g >= 0; g = Tree.Groups[static_cast<std::size_t>(g)].Parent) {
        top = g;
        for (const int m : Tree.Groups[static_cast<std::size_t>(g)].Members) out.insert(m);
    }
    for (const int t : Tree.Top) {
        if (t == top) break;
        for (const int m : Tree.Groups[static_cast<std::size_t>(t)].Members) out.insert(m);
    }
    return out;
}

// Adds source T (From[T]) to Tree. False when the join is not one the generator
// writes. An ON may read any table written before its own: one off the owner's
// line (in another group's branch) gives its value there, NULL when that group
// stands on no row.
bool AddToTree(TJoinTree& Tree, const std::vector<TSource>& From, int T) {
    const TSource& source = From[static_cast<std::size_t>(T)];
    Tree.GroupOf.push_back(-1);
    auto newGroup = [&](int Member) {
        Tree.Groups.push_back(TGroup{{Member}, -1, -1, {}});
        Tree.GroupOf[static_cast<std::size_t>(Member)] = static_cast<int>(Tree.Groups.size()) - 1;
        return static_cast<int>(Tree.Groups.size()) - 1;
    };
    if (source.Kind == 0) {
        Tree.Top.push_back(newGroup(T));
        return true;
    }
    const int owner = JoinOwner(source.On, T);
    if (owner < 0 || owner >= T) return false;
    std::set<int> reads;
    ReadsOf(source.On, reads);
    std::set<int> standing = StandingWith(Tree, owner);
    standing.insert(T);
    for (const int r : reads) {
        if (r > T) return false;
        if (!standing.count(r)) Tree.ReadsElsewhere = true;
    }
    const int ownerGroup = Tree.GroupOf[static_cast<std::size_t>(owner)];
    if (source.Kind == 1) {
        Tree.Groups[static_cast<std::size_t>(ownerGroup)].Members.push_back(T);
        Tree.Groups[static_cast<std::size_t>(ownerGroup)].Conditions.push_back(source.On);
        Tree.GroupOf[static_cast<std::size_t>(T)] = ownerGroup;
    } else if (source.Kind == 2) {
        const int g = newGroup(T);
        Tree.Groups[static_cast<std::size_t>(g)].Parent = ownerGroup;
        Tree.Groups[static_cast<std::size_t>(g)].Attach = owner;
        Tree.Groups[static_cast<std::size_t>(g)].Conditions.push_back(source.On);
    } else {
        // Only over a FROM list without commas, from the group outside every other.
        if (Tree.Top.size() != 1 || Tree.Top[0] != ownerGroup) return false;
        for (const int r : reads)
            if (r != T && Tree.GroupOf[static_cast<std::size_t>(r)] != ownerGroup) return false;
        const int g = newGroup(T);
        TGroup& old = Tree.Groups[static_cast<std::size_t>(ownerGroup)];
        old.Parent = g;
        old.Attach = T;
        old.Conditions.push_back(source.On);
        Tree.Top[0] = g;
    }
    return true;
}

// How SQLite is told the LEFT OUTER groups: a group G whose conditions read only
// tables of G and of the groups written inside it is written inside the group it
// hangs under ("(A CROSS JOIN B LEFT JOIN G ON ...)"), so that one's conditions
// may read G's tables; the others follow the groups outside every other, each
// after the groups it hangs under and reads. Flat false when no such order
// exists.
void OrderGroups(TJoinTree& Tree) {
    const std::size_t n = Tree.Groups.size();
    auto outer = [&](int G) { return G >= 0 && Tree.Groups[static_cast<std::size_t>(G)].Parent >= 0; };
    Tree.Inside.assign(n, {});
    std::vector<std::set<int>> tables(n), reads(n);  // of G with what is written inside it
    std::function<void(int)> unit = [&](int G) {
        const TGroup& group = Tree.Groups[static_cast<std::size_t>(G)];
        std::set<int>& own = tables[static_cast<std::size_t>(G)];
        own.insert(group.Members.begin(), group.Members.end());
        for (const PExpr& e : group.Conditions) ReadsOf(e, reads[static_cast<std::size_t>(G)]);
        std::vector<int> children;
        for (std::size_t c = 0; c < n; ++c)
            if (Tree.Groups[c].Parent == G) {
                unit(static_cast<int>(c));
                children.push_back(static_cast<int>(c));
            }
        if (!outer(G)) return;
        for (bool grew = true; grew;) {
            grew = false;
            for (const int c : children) {
                const std::size_t k = static_cast<std::size_t>(c);
                if (std::find(Tree.Inside[static_cast<std::size_t>(G)].begin(), Tree.Inside[static_cast<std::size_t>(G)].end(),
                              c) != Tree.Inside[static_cast<std::size_t>(G)].end())
                    continue;
                const bool fits = std::all_of(reads[k].begin(), reads[k].end(),
                                              [&](int r) { return own.count(r) || tables[k].count(r); });
                if (!fits) continue;
                Tree.Inside[static_cast<std::size_t>(G)].push_back(c);
                own.insert(tables[k].begin(), tables[k].end());
                reads[static_cast<std::size_t>(G)].insert(reads[k].begin(), reads[k].end());
                grew = true;
            }
        }
    };
    for (const int top : Tree.Top) unit(top);
    // The group whose unit (written as one piece) holds table T.
    std::vector<int> unitOf(Tree.GroupOf.size(), -1);
    std::vector<bool> inside(n, false);
    for (std::size_t g = 0; g < n; ++g)
        for (const int c : Tree.Inside[g]) inside[static_cast<std::size_t>(c)] = true;
    for (std::size_t t = 0; t < unitOf.size(); ++t) {
        int g = Tree.GroupOf[t];
        while (inside[static_cast<std::size_t>(g)]) g = Tree.Groups[static_cast<std::size_t>(g)].Parent;
        unitOf[t] = g;
    }
    std::vector<std::set<int>> needs(n);
    for (std::size_t g = 0; g < n; ++g) {
        if (!outer(static_cast<int>(g)) || inside[g]) continue;
        const int parent = Tree.Groups[g].Parent;
        if (outer(parent)) needs[g].insert(unitOf[static_cast<std::size_t>(Tree.Groups[g].Attach)]);
        for (const int r : reads[g]) {
            const int of = unitOf[static_cast<std::size_t>(r)];
            if (of != static_cast<int>(g) && outer(of)) needs[g].insert(of);
        }
    }
    std::vector<bool> placed(n, false);
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t g = 0; g < n; ++g) {
            if (placed[g] || !outer(static_cast<int>(g)) || inside[g]) continue;
            bool ready = true;
            for (const int need : needs[g]) ready &= placed[static_cast<std::size_t>(need)];
            if (!ready) continue;
            placed[g] = true;
            Tree.Order.push_back(static_cast<int>(g));
            progress = true;
            break;
        }
    }
    for (std::size_t g = 0; g < n; ++g)
        if (outer(static_cast<int>(g)) && !inside[g] && !placed[g]) Tree.Flat = false;
}

// Whether some order of the Sources tables (the first one first) steps every
// LEFT OUTER group G as one piece: a stretch of the order from its first member
// that holds its members and, of the tables of G and the groups under it, those
// G's conditions read and the whole stretch of every group starting inside; only
// such tables lie in it; and every other table G's conditions read comes before
// it. The conditions of the groups outside every other are tested on the joined
// rows, so their tables go anywhere.
bool Steppable(const TJoinTree& Tree, int Sources) {
    const std::size_t n = Tree.Groups.size();
    std::vector<std::set<int>> block(n), reads(n);  // tables of G and the groups under it; what G reads
    std::vector<bool> outer(n);
    for (std::size_t g = 0; g < n; ++g) {
        outer[g] = Tree.Groups[g].Parent >= 0;
        for (const PExpr& e : Tree.Groups[g].Conditions) ReadsOf(e, reads[g]);
        for (int h = static_cast<int>(g); h >= 0; h = Tree.Groups[static_cast<std::size_t>(h)].Parent)
            for (const int m : Tree.Groups[g].Members) block[static_cast<std::size_t>(h)].insert(m);
    }
    const int root = Tree.Groups[static_cast<std::size_t>(Tree.Top[0])].Members[0];
    std::vector<int> order;
    for (int t = 0; t < Sources; ++t)
        if (t != root) order.push_back(t);
    do {
        std::vector<int> pos(static_cast<std::size_t>(Sources));
        pos[static_cast<std::size_t>(root)] = 0;
        for (std::size_t k = 0; k < order.size(); ++k) pos[static_cast<std::size_t>(order[k])] = static_cast<int>(k) + 1;
        std::vector<int> from(n, Sources), to(n, -1);
        for (std::size_t g = 0; g < n; ++g)
            for (const int m : Tree.Groups[g].Members) {
                from[g] = std::min(from[g], pos[static_cast<std::size_t>(m)]);
                to[g] = std::max(to[g], pos[static_cast<std::size_t>(m)]);
            }
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t g = 0; g < n; ++g) {
                if (!outer[g]) continue;
                int end = to[g];
                for (const int r : reads[g])
                    if (block[g].count(r)) end = std::max(end, pos[static_cast<std::size_t>(r)]);
                for (std::size_t h = 0; h < n; ++h)
                    if (outer[h] && h != g && from[h] >= from[g] && from[h] <= end) end = std::max(end, to[h]);
                if (end != to[g]) {
                    to[g] = end;
                    grew = true;
                }
            }
        }
        bool fits = true;
        for (std::size_t g = 0; g < n && fits; ++g) {
            if (!outer[g]) continue;
            for (int t = 0; t < Sources && fits; ++t) {
                const int at = pos[static_cast<std::size_t>(t)];
                if (at >= from[g] && at <= to[g] && !block[g].count(t)) fits = false;
            }
            for (const int r : reads[g])
                if (!block[g].count(r) && pos[static_cast<std::size_t>(r)] >= from[g]) fits = false;
        }
        if (fits) return true;
    } while (std::next_permutation(order.begin(), order.end()));
    return false;
}

TJoinTree BuildTree(const std::vector<TSource>& From) {
    TJoinTree tree;
    for (std::size_t t = 0; t < From.size(); ++t)
        if (!AddToTree(tree, From, static_cast<int>(t))) tree.Valid = false;
    if (tree.Valid) {
        OrderGroups(tree);
        tree.Circular = !Steppable(tree, static_cast<int>(From.size()));
    }
    return tree;
}

std::string And(const std::vector<std::string>& Parts) {
    std::string out;
    for (const std::string& p : Parts) out += (out.empty() ? "" : " AND ") + p;
    return out;
}

// SQLite's FROM and the conditions its WHERE must add: the groups outside every
// other crossed, then the LEFT OUTER groups as OrderGroups orders them (a group
// hanging under another has a row only where that one has).
std::string LiteFrom(const TRender& R, const TJoinTree& Tree, std::vector<std::string>& Where) {
    const std::vector<TSource>& from = *R.From;
    auto name = [&](int Source) { return R.World[static_cast<std::size_t>(from[static_cast<std::size_t>(Source)].Table)].Name; };
    std::function<std::string(int)> members = [&](int G) {
        const TGroup& group = Tree.Groups[static_cast<std::size_t>(G)];
        std::string text;
        for (const int m : group.Members) text += (text.empty() ? "" : " CROSS JOIN ") + name(m);
        for (const int c : Tree.Inside[static_cast<std::size_t>(G)]) {
            std::vector<std::string> on;
            for (const PExpr& e : Tree.Groups[static_cast<std::size_t>(c)].Conditions) on.push_back(R.LiteExpr(e));
            text += " LEFT JOIN " + members(c) + " ON " + And(on);
        }
        return group.Members.size() > 1 || !Tree.Inside[static_cast<std::size_t>(G)].empty() ? "(" + text + ")" : text;
    };
    std::string text;
    for (const int top : Tree.Top) {
        const TGroup& group = Tree.Groups[static_cast<std::size_t>(top)];
        if (!text.empty()) text += " CROSS JOIN ";
        std::string list;
        for (const int m : group.Members) list += (list.empty() ? "" : " CROSS JOIN ") + name(m);
        text += list;
        for (const PExpr& e : group.Conditions) Where.push_back(R.LiteExpr(e));
    }
    for (const int g : Tree.Order) {
        const TGroup& child = Tree.Groups[static_cast<std::size_t>(g)];
        std::vector<std::string> on;
        for (const PExpr& e : child.Conditions) on.push_back(R.LiteExpr(e));
        // Every table's id holds a value: a NULL id marks the row a LEFT OUTER
        // group supplies when it has none.
        if (Tree.Groups[static_cast<std::size_t>(child.Parent)].Parent >= 0)
            on.push_back(name(child.Attach) + ".id IS NOT NULL");
        text += " LEFT JOIN " + members(g) + " ON " + And(on);
    }
    return text;
}

std::string EngineFrom(const TRender& R) {
    std::string text;
    for (std::size_t i = 0; i < R.From->size(); ++i) {
        const TSource& s = (*R.From)[i];
        const std::string& name = R.World[static_cast<std::size_t>(s.Table)].Name;
        static const char* const kinds[] = {", ", " INNER JOIN ", " LEFT OUTER JOIN ", " RIGHT OUTER JOIN "};
        if (i == 0)
            text = name;
        else
            text += kinds[s.Kind] + name + (s.Kind ? " ON " + R.EngineExpr(s.On) : std::string());
    }
    return text;
}

bool StatementLocale(const TWorld& World, const TStatement& S) {
    return !S.Query.From.empty() && World[static_cast<std::size_t>(S.Query.From[0].Table)].Locale;
}

// The engine's text of a SELECT (Tail before TOP: NOJOINOPTIMIZE goes last).
std::string EngineSelect(const TWorld& World, const TSelect& Q, bool NoJoinOptimize) {
    TRender r{World, &Q.From};
    std::string text = std::string("SELECT ") + (Q.Distinct ? "DISTINCT " : "");
    for (std::size_t i = 0; i < Q.Items.size(); ++i) text += (i ? ", " : "") + r.Engine(Q.Items[i].Value);
    text += " FROM " + EngineFrom(r);
    if (Q.Where) text += " WHERE " + r.EngineExpr(Q.Where);
    if (Q.Grouped) {
        std::string by;
        for (std::size_t i = 0; i < Q.Items.size(); ++i)
            if (Q.Items[i].Value.Aggregate == kNoAggregate) by += (by.empty() ? "" : ", ") + std::to_string(i + 1);
        if (!by.empty()) text += " GROUP BY " + by;
    }
    if (Q.Having) text += " HAVING " + r.EngineExpr(Q.Having);
    if (!Q.OrderBy.empty()) {
        text += " ORDER BY ";
        for (std::size_t i = 0; i < Q.OrderBy.size(); ++i)
            text += (i ? ", " : "") + std::to_string(Q.OrderBy[i].first + 1) + (Q.OrderBy[i].second ? " DESC" : "");
    }
    if (Q.Top >= 0) text += " TOP " + std::to_string(Q.Top);
    if (NoJoinOptimize) text += " NOJOINOPTIMIZE";
    return text;
}

// SQLite's text of a SELECT, without its TOP (the comparison takes the first rows).
std::string LiteSelect(const TWorld& World, const TSelect& Q, bool LocaleText, bool* Valid = nullptr) {
    TRender r{World, &Q.From, LocaleText};
    const TJoinTree tree = BuildTree(Q.From);
    if (Valid) *Valid = tree.Valid && tree.Flat;
    std::string text = std::string("SELECT ") + (Q.Distinct ? "DISTINCT " : "");
    for (std::size_t i = 0; i < Q.Items.size(); ++i) text += (i ? ", " : "") + r.Lite(Q.Items[i].Value);
    std::vector<std::string> where;
    text += " FROM " + LiteFrom(r, tree, where);
    if (Q.Where) where.push_back(r.LiteExpr(Q.Where));
    if (!where.empty()) text += " WHERE " + And(where);
    if (Q.Grouped) {
        std::string by;
        for (const TItem& item : Q.Items)
            if (item.Value.Aggregate == kNoAggregate)
                by += (by.empty() ? "" : ", ") + r.Lite(item.Value) +
                      (item.Value.Type == kText ? " COLLATE " + r.Collation(false) : std::string());
        if (!by.empty()) text += " GROUP BY " + by;
    }
    if (Q.Having) text += " HAVING " + r.LiteExpr(Q.Having);
    if (!Q.OrderBy.empty()) {
        text += " ORDER BY ";
        for (std::size_t i = 0; i < Q.OrderBy.size(); ++i) {
            const TOperand& o = Q.Items[static_cast<std::size_t>(Q.OrderBy[i].first)].Value;
            text += (i ? ", " : "") + std::to_string(Q.OrderBy[i].first + 1) +
                    (ResultType(o) == kText ? " COLLATE " + r.Collation(false) : std::string()) +
                    (Q.OrderBy[i].second ? " DESC" : "");
        }
    }
    return text;
}

std::string EngineStatement(const TWorld& World, const TStatement& S, bool NoJoinOptimize) {
    const TSelect& q = S.Query;
    TRender r{World, &q.From};
    switch (S.Kind) {
        case TStatement::kSelect: return EngineSelect(World, q, NoJoinOptimize);
        case TStatement::kInsert: {
            const TTable& target = World[static_cast<std::size_t>(S.Target)];
            if (S.InsertAll) return "INSERT INTO " + target.Name + " SELECT * FROM " + EngineFrom(r) +
                                    (q.Where ? " WHERE " + r.EngineExpr(q.Where) : std::string());
            std::string columns;
            for (const int c : S.InsertColumns)
                columns += (columns.empty() ? "" : ", ") + target.Columns[static_cast<std::size_t>(c)].Name;
            return "INSERT INTO " + target.Name + " (" + columns + ") " + EngineSelect(World, q, NoJoinOptimize);
        }
        case TStatement::kUpdate: {
            const TTable& target = World[static_cast<std::size_t>(q.From[0].Table)];
            std::string text = "UPDATE " + target.Name + " SET ";
            for (std::size_t i = 0; i < S.Set.size(); ++i)
                text += (i ? ", " : "") + target.Columns[static_cast<std::size_t>(S.Set[i].first)].Name + " = " +
                        r.Engine(S.Set[i].second);
            if (q.From.size() > 1) text += " FROM " + EngineFrom(r);
            if (q.Where) text += " WHERE " + r.EngineExpr(q.Where);
            return text + (NoJoinOptimize ? " NOJOINOPTIMIZE" : "");
        }
        case TStatement::kDelete: {
            std::string text = "DELETE FROM " + EngineFrom(r);
            if (q.Where) text += " WHERE " + r.EngineExpr(q.Where);
            return text + (NoJoinOptimize ? " NOJOINOPTIMIZE" : "");
        }
    }
    return "";
}

// SQLite's statements for a data change: the change itself and, for an UPDATE
// over several tables, the count of its joined rows (its rows affected).
struct TLiteChange {
    std::string Change;
    std::string Count;
};

TLiteChange LiteStatement(const TWorld& World, const TStatement& S) {
    const TSelect& q = S.Query;
    const bool locale = StatementLocale(World, S);
    TRender r{World, &q.From, locale};
    TLiteChange out;
    if (S.Kind == TStatement::kInsert) {
        const TTable& target = World[static_cast<std::size_t>(S.Target)];
        std::string columns;
        for (const int c : S.InsertColumns)
            columns += (columns.empty() ? "" : ", ") + target.Columns[static_cast<std::size_t>(c)].Name;
        out.Change = "INSERT INTO " + target.Name + " (" + columns + ") " + LiteSelect(World, q, locale);
        return out;
    }
    const TJoinTree tree = BuildTree(q.From);
    std::vector<std::string> where;
    const std::string from = LiteFrom(r, tree, where);
    if (q.Where) where.push_back(r.LiteExpr(q.Where));
    const std::string target = World[static_cast<std::size_t>(q.From[0].Table)].Name;
    const std::string rows =
        "SELECT " + target + ".rowid FROM " + from + (where.empty() ? "" : " WHERE " + And(where));
    if (S.Kind == TStatement::kDelete) {
        out.Change = "DELETE FROM " + target + " WHERE rowid IN (" + rows + ")";
        return out;
    }
    // SET values read the target's own columns, which the target's SQLite table
    // names without a qualifier.
    std::string set;
    for (const auto& [column, value] : S.Set) {
        TOperand stored = value;
        while (stored.Constant && stored.Type == kText && !stored.Value.Null && !stored.Value.Text.empty() &&
               stored.Value.Text.back() == ' ')
            stored.Value.Text.pop_back();
        std::string v = r.Lite(stored);
        const std::string prefix = target + ".";
        for (std::size_t at = v.find(prefix); at != std::string::npos; at = v.find(prefix)) v.erase(at, prefix.size());
        set += (set.empty() ? "" : ", ") +
               World[static_cast<std::size_t>(q.From[0].Table)].Columns[static_cast<std::size_t>(column)].Name + " = " + v;
    }
    out.Change = "UPDATE " + target + " SET " + set + " WHERE rowid IN (" + rows + ")";
    if (q.From.size() > 1) out.Count = "SELECT COUNT(*) FROM " + from + (where.empty() ? "" : " WHERE " + And(where));
    return out;
}

// ---------------------------------------------------------------------------
// Generation.

class TRandom {
  public:
    explicit TRandom(std::uint64_t Seed) : engine_(Seed) {}
    int Below(int N) { return N <= 1 ? 0 : static_cast<int>(engine_() % static_cast<std::uint64_t>(N)); }
    bool Chance(int Percent) { return Below(100) < Percent; }
    template <class T>
    const T& Of(const std::vector<T>& Values) { return Values[static_cast<std::size_t>(Below(static_cast<int>(Values.size())))]; }

  private:
    std::mt19937_64 engine_;
};

const std::vector<std::string> kTexts = {"a", "A", "b", "B", "ab", "a b", "Ab", "\xe9t\xe9", "ete", "\xc9te", "z", "b ", "ba"};
const std::vector<std::string> kMoneyValues = {"0", "1.25", "-2.5", "3.75", "10", "2.5"};
const std::vector<std::string> kDates = {"2024-01-31", "2024-02-29", "2024-03-01", "2023-12-31", "1999-06-15"};
const std::vector<std::string> kMemos = {"x", "memo", "A longer memo text", std::string(700, 'q'), "\xe9t\xe9 memo"};

// A random value of Type; Dense: whole numbers mostly 1 and seldom NULL, so that
// most rows of a join match each other.
TValue RandomValue(TRandom& R, TType Type, bool Constant = false, bool Dense = false) {
    TValue v;
    if (R.Chance(Constant ? 8 : Dense ? 4 : 18)) return v;
    v.Null = false;
    switch (Type) {
        case kInt: v.Text = std::to_string(Dense ? (R.Chance(70) ? 1 : R.Below(3)) : R.Below(6) - 1); break;
        case kText: v.Text = Constant && R.Chance(15) ? std::string("c") : R.Of(kTexts); break;
        case kMoney: v.Text = R.Of(kMoneyValues); break;
        case kDate: v.Text = R.Of(kDates); break;
        case kBool: v.Text = R.Chance(50) ? "1" : "0"; break;
        case kMemo: v.Text = R.Of(kMemos); break;
    }
    return v;
}

// Two to five tables; each takes one of two column shapes, so that some share
// their columns (INSERT ... SELECT *).
TWorld MakeWorld(std::uint64_t Seed) {
    TRandom r(Seed * 7919 + 17);
    std::vector<std::vector<TColumn>> shapes;
    for (int s = 0; s < 2; ++s) {
        std::vector<TColumn> columns = {{"id", kInt}, {"a", kInt}, {"b", kInt}, {"s", kText}};
        const std::vector<TColumn> optional = {{"t", kText}, {"m", kMoney}, {"d", kDate}, {"g", kBool}, {"n", kMemo}};
        for (const TColumn& c : optional)
            if (r.Chance(55)) columns.push_back(c);
        shapes.push_back(columns);
    }
    TWorld world;
    const bool dense = r.Chance(50);
    const int tables = 2 + r.Below(4);
    for (int t = 0; t < tables; ++t) {
        TTable table;
        table.Name = "T" + std::to_string(t + 1);
        table.Locale = r.Chance(static_cast<int>(EnvNumber("OSTREL_SQL_RANDOM_LOCALE_PERCENT", 30)));
        table.Dense = dense;
        table.Columns = shapes[static_cast<std::size_t>(r.Below(2))];
        const int rows = r.Chance(8) ? 0 : 1 + r.Below(7);
        for (int i = 0; i < rows; ++i) {
            std::vector<TValue> row;
            for (const TColumn& c : table.Columns) {
                TValue v = RandomValue(r, c.Type, false, dense);
                // A text is stored without its trailing blanks.
                while (c.Type == kText && !v.Null && !v.Text.empty() && v.Text.back() == ' ') v.Text.pop_back();
                if (c.Name == "id") v = TValue{false, std::to_string(1 + r.Below(6))};
                row.push_back(v);
            }
            table.Rows.push_back(row);
        }
        const int indexes = r.Below(3);
        for (int i = 0; i < indexes; ++i) {
            std::vector<std::pair<int, bool>> index;
            const int columns = 1 + r.Below(2);
            for (int k = 0; k < columns; ++k) {
                const int c = r.Below(static_cast<int>(table.Columns.size()));
                if (table.Columns[static_cast<std::size_t>(c)].Type == kMemo) continue;
                bool seen = false;
                for (const auto& e : index) seen |= e.first == c;
                if (!seen) index.push_back({c, r.Chance(25)});
            }
            if (!index.empty()) table.Indexes.push_back(index);
        }
        world.push_back(table);
    }
    return world;
}

class TGenerator {
  public:
    TGenerator(const TWorld& World, std::uint64_t Seed) : world_(World), r_(Seed) {}

    TStatement Make() {
        TStatement s;
        // The default share of data changes is 38 in 100: 12 INSERT, 13 UPDATE and
        // 13 DELETE. Another share keeps the three in that proportion.
        static const int changes =
            static_cast<int>(std::clamp<std::int64_t>(EnvNumber("OSTREL_SQL_RANDOM_CHANGES", 38), 0, 100));
        const int draw = r_.Below(100);
        const int kind = draw < 100 - changes ? 0 : 62 + (draw - (100 - changes)) * 38 / changes;
        if (kind < 62) {
            s.Kind = TStatement::kSelect;
            s.Query = Select(false);
        } else if (kind < 74) {
            s.Kind = TStatement::kInsert;
            Insert(s);
        } else if (kind < 87) {
            s.Kind = TStatement::kUpdate;
            Update(s);
        } else {
            s.Kind = TStatement::kDelete;
            s.Query.From = From(true, s.ExpectRefusal);
            changed_ = s.Query.From[0].Table;
            s.Query.Where = Where(s.Query.From, true);
        }
        return s;
    }

  private:
    const TTable& Table(const std::vector<TSource>& From, int Source) const {
        return world_[static_cast<std::size_t>(From[static_cast<std::size_t>(Source)].Table)];
    }

    TOperand Column(const std::vector<TSource>& From, int Source, bool AllowMemo = false) {
        const TTable& t = Table(From, Source);
        for (;;) {
            const int c = r_.Below(static_cast<int>(t.Columns.size()));
            if (!AllowMemo && t.Columns[static_cast<std::size_t>(c)].Type == kMemo) continue;
            return ColumnOperand(Source, c, t.Columns[static_cast<std::size_t>(c)].Type);
        }
    }
    // A column of Source comparable with Type; none: Found false.
    TOperand ColumnLike(const std::vector<TSource>& From, int Source, TType Type, bool& Found) {
        const TTable& t = Table(From, Source);
        std::vector<int> fits;
        for (std::size_t c = 0; c < t.Columns.size(); ++c)
            if (Comparable(t.Columns[c].Type, Type)) fits.push_back(static_cast<int>(c));
        Found = !fits.empty();
        if (!Found) return TOperand{};
        const int c = r_.Of(fits);
        return ColumnOperand(Source, c, t.Columns[static_cast<std::size_t>(c)].Type);
    }
    // A constant of Type; of the types other than texts never NULL.
    TOperand Constant(TType Type) {
        TOperand o;
        o.Constant = true;
        o.Type = Type;
        do o.Value = RandomValue(r_, Type, true, world_[0].Dense);
        while (o.Value.Null && Type != kText);
        return o;
    }
    std::string Op(TType Type) {
        if (Type == kBool) return r_.Chance(70) ? "=" : "<>";
        static const std::vector<std::string> ops = {"=", "=", "=", "<>", "<", ">", "<=", ">="};
        return r_.Of(ops);
    }

    // A comparison of a column of one of Sources with a constant, a NULL test or a
    // BETWEEN.
    PExpr SingleAtom(const std::vector<TSource>& From, const std::vector<int>& Sources) {
        auto e = std::make_shared<TExpr>();
        e->Left = Column(From, r_.Of(Sources));
        const int k = r_.Below(100);
        if (k < 12) {
            e->Kind = r_.Chance(50) ? TExpr::kIsNull : TExpr::kNotNull;
        } else if (k < 24 && e->Left.Type != kBool) {
            e->Kind = TExpr::kBetween;
            e->Right = Constant(e->Left.Type);
            e->High = Constant(e->Left.Type);
        } else {
            e->Op = Op(e->Left.Type);
            e->Right = Constant(e->Left.Type);
            if (r_.Chance(15)) std::swap(e->Left, e->Right);
        }
        return e;
    }
    // A comparison of two columns of A and B (a join comparison when they differ).
    PExpr PairAtom(const std::vector<TSource>& From, int A, int B, bool Equal) {
        for (int tries = 0; tries < 8; ++tries) {
            auto e = std::make_shared<TExpr>();
            e->Left = Column(From, A);
            bool found = false;
            e->Right = ColumnLike(From, B, e->Left.Type, found);
            if (!found) continue;
            e->Op = Equal ? "=" : Op(e->Left.Type);
            return e;
        }
        return nullptr;
    }
    PExpr Combine(PExpr A, PExpr B, bool Or) {
        if (!A) return B;
        if (!B) return A;
        auto e = std::make_shared<TExpr>();
        e->Kind = Or ? TExpr::kOr : TExpr::kAnd;
        e->A = A;
        e->B = B;
        return e;
    }
    PExpr Not(PExpr A) {
        auto e = std::make_shared<TExpr>();
        e->Kind = TExpr::kNot;
        e->A = A;
        return e;
    }
    // x [NOT] IN (SELECT s.c FROM Tk s [WHERE ...]) for a column of Sources.
    PExpr InAtom(const std::vector<TSource>& From, const std::vector<int>& Sources, bool Locale) {
        auto e = std::make_shared<TExpr>();
        e->Kind = r_.Chance(55) ? TExpr::kIn : TExpr::kNotIn;
        for (int tries = 0; tries < 10; ++tries) {
            e->Left = Column(From, r_.Of(Sources));
            if (e->Left.Type == kBool) continue;
            e->SubTable = r_.Below(static_cast<int>(world_.size()));
            if (e->SubTable == changed_) continue;
            const TTable& sub = world_[static_cast<std::size_t>(e->SubTable)];
            // Texts only against a sub-query under the same locale.
            if (e->Left.Type == kText && sub.Locale != Locale) continue;
            std::vector<int> fits;
            for (std::size_t c = 0; c < sub.Columns.size(); ++c)
                if (sub.Columns[c].Type == e->Left.Type ||
                    (Comparable(sub.Columns[c].Type, e->Left.Type) && e->Left.Type != kText))
                    fits.push_back(static_cast<int>(c));
            if (fits.empty()) continue;
            e->SubColumn = r_.Of(fits);
            e->SubDistinct = r_.Chance(20);
            if (r_.Chance(60)) {
                std::vector<TSource> subFrom = {TSource{e->SubTable, 0, nullptr}};
                PExpr w = SingleAtom(subFrom, {0});
                std::function<void(PExpr&)> mark = [&](PExpr& x) {
                    if (!x) return;
                    x->Left.Sub = x->Right.Sub = x->High.Sub = true;
                    mark(x->A);
                    mark(x->B);
                };
                mark(w);
                e->SubWhere = w;
            }
            return e;
        }
        return SingleAtom(From, Sources);
    }

    // A random condition over Sources: atoms under AND, OR and NOT.
    PExpr Condition(const std::vector<TSource>& From, const std::vector<int>& Sources, int Depth, bool AllowIn,
                    bool Locale) {
        const int k = r_.Below(100);
        if (Depth > 0 && k < 25) return Combine(Condition(From, Sources, Depth - 1, AllowIn, Locale),
                                                Condition(From, Sources, Depth - 1, AllowIn, Locale), r_.Chance(45));
        if (Depth > 0 && k < 33) return Not(Condition(From, Sources, Depth - 1, AllowIn, Locale));
        if (AllowIn && k < 45) return InAtom(From, Sources, Locale);
        if (Sources.size() > 1 && k < 65) {
            const int a = r_.Of(Sources), b = r_.Of(Sources);
            if (PExpr e = PairAtom(From, a, b, false)) return e;
        }
        return SingleAtom(From, Sources);
    }

    // A FROM list of one to five tables: the WHERE form, the ON form, or both.
    std::vector<TSource> From(bool DataChange, bool& ExpectRefusal) {
        const int most = std::min<int>(5, static_cast<int>(world_.size()));
        const int count = r_.Chance(20) ? 1 : 2 + r_.Below(most - 1);
        std::vector<int> tables(world_.size());
        for (std::size_t i = 0; i < tables.size(); ++i) tables[i] = static_cast<int>(i);
        std::shuffle(tables.begin(), tables.end(), std::mt19937(static_cast<unsigned>(r_.Below(1 << 30))));
        const int style = r_.Below(3);  // 0 WHERE form, 1 ON form, 2 mixed
        const bool inner = r_.Chance(40);  // ON joins all INNER
        // Mostly LEFT OUTER joins: groups in several branches, whose conditions
        // read each other's tables.
        const bool outer = !inner && r_.Chance(30);
        std::vector<TSource> from = {TSource{tables[0], 0, nullptr}};
        TJoinTree tree;
        AddToTree(tree, from, 0);
        bool commas = false;
        for (int i = 1; i < std::min<int>(count, static_cast<int>(tables.size())); ++i) {
            TSource source{tables[static_cast<std::size_t>(i)], 0, nullptr};
            const bool on = style == 1 || (style == 2 && r_.Chance(50));
            from.push_back(source);
            if (!on) {
                commas = true;
                AddToTree(tree, from, i);
                continue;
            }
            bool placed = false;
            for (int tries = 0; tries < 6 && !placed; ++tries) {
                const int kind = inner || r_.Chance(outer ? 25 : 55) ? 1 : r_.Chance(outer ? 85 : 67) ? 2 : 3;
                if (kind == 3 && commas) continue;
                const int owner = r_.Below(i);
                std::vector<int> standing;
                TJoinTree trial = tree;
                for (const int s : StandingWith(trial, owner))
                    if (kind != 3 || trial.GroupOf[static_cast<std::size_t>(s)] == trial.GroupOf[static_cast<std::size_t>(owner)])
                        standing.push_back(s);
                // The joined table against its owner, or (now and then) two tables that
                // stand, the joined table left out.
                PExpr on = r_.Chance(12) ? PairAtom(from, owner, r_.Of(standing), r_.Chance(60))
                                         : PairAtom(from, i, owner, r_.Chance(75));
                if (!on) continue;
                if (r_.Chance(50)) std::swap(on->Left, on->Right);
                // More conditions: on the joined table, on the tables that stand, and
                // between them. Tables written after the owner stand too, but the
                // owner's line steps some of them only after this join (a later join
                // of an ancestor): conditions that read them come often, as single
                // columns or against the owner, which keep the owner.
                std::vector<int> later;
                for (const int s : standing)
                    if (s > owner && s != i) later.push_back(s);
                // Tables off the owner's line: in another group's branch, which may
                // stand on no row and whose own joins may read this one's tables.
                // Read alone, against the owner (which stays the owner) or against
                // the joined table (the latest-written table it names owns it).
                std::vector<int> elsewhere;
                if (kind != 3)
                    for (int s = 0; s < i; ++s)
                        if (std::find(standing.begin(), standing.end(), s) == standing.end()) elsewhere.push_back(s);
                const int extra = r_.Below(3) + (elsewhere.empty() ? 0 : r_.Below(3));
                for (int x = 0; x < extra; ++x) {
                    PExpr more;
                    const int k = r_.Below(100);
                    if (!elsewhere.empty() && r_.Chance(60)) {
                        const int t = r_.Of(elsewhere);
                        const int form = r_.Below(4);
                        more = form == 0   ? SingleAtom(from, {t})
                               : form == 1 ? Combine(SingleAtom(from, {i}), SingleAtom(from, {t}), true)
                               : form == 2 ? PairAtom(from, owner, t, r_.Chance(50))
                                           : PairAtom(from, i, t, r_.Chance(60));
                    } else if (!later.empty() && r_.Chance(30)) {
                        const int t = r_.Of(later);
                        const int form = r_.Below(3);
                        more = form == 0   ? SingleAtom(from, {t})
                               : form == 1 ? Combine(SingleAtom(from, {i}), SingleAtom(from, {t}), true)
                                           : PairAtom(from, owner, t, r_.Chance(50));
                    } else if (k < 30) {
                        more = SingleAtom(from, {i});
                    } else if (k < 40) {
                        more = SingleAtom(from, standing);
                    } else if (k < 68) {
                        more = PairAtom(from, i, r_.Of(standing), r_.Chance(50));
                    } else if (k < 78) {
                        more = PairAtom(from, r_.Of(standing), r_.Of(standing), r_.Chance(50));
                    } else if (k < 92) {
                        more = Combine(SingleAtom(from, {i}), SingleAtom(from, standing), true);
                    } else {
                        more = Combine(SingleAtom(from, {i}), PairAtom(from, r_.Of(standing), i, false), true);
                    }
                    if (more && r_.Chance(10) && more->Kind == TExpr::kCompare && !IsColumn(more->Right))
                        more = Not(more);
                    if (more) on = Combine(on, more, false);
                }
                from.back().Kind = kind;
                from.back().On = on;
                trial = tree;
                if (AddToTree(trial, from, i)) {
                    tree = trial;
                    placed = true;
                    if (kind == 3 && DataChange) ExpectRefusal = true;
                }
            }
            if (!placed) {
                from.back().Kind = 0;
                from.back().On = nullptr;
                commas = true;
                AddToTree(tree, from, i);
            }
        }
        return from;
    }

    // A WHERE clause: join comparisons linking most tables, and random conditions.
    PExpr Where(const std::vector<TSource>& From, bool AllowIn) {
        std::vector<int> all;
        for (std::size_t i = 0; i < From.size(); ++i) all.push_back(static_cast<int>(i));
        const bool locale = world_[static_cast<std::size_t>(From[0].Table)].Locale;
        PExpr where;
        // Join comparisons in any shape: a chain, a star, a circle, a table left
        // out; most of them equalities.
        std::vector<int> commas;
        for (std::size_t i = 0; i < From.size(); ++i)
            if (i == 0 || From[i].Kind == 0) commas.push_back(static_cast<int>(i));
        if (commas.size() > 1) {
            const int links = static_cast<int>(commas.size()) - 1 + r_.Below(3) - 1;
            for (int l = 0; l < links; ++l) {
                const int a = r_.Of(commas), b = r_.Of(commas);
                if (a == b) continue;
                PExpr link = PairAtom(From, a, b, r_.Chance(80));
                where = Combine(where, link, false);
            }
        }
        if (r_.Chance(70)) where = Combine(where, Condition(From, all, 2, AllowIn, locale), r_.Chance(15));
        return where;
    }

    TSelect Select(bool ForInsert) {
        TSelect q;
        bool refusal = false;
        q.From = From(false, refusal);
        q.Where = Where(q.From, !ForInsert || r_.Chance(50));
        if (ForInsert) return q;
        std::vector<int> all;
        for (std::size_t i = 0; i < q.From.size(); ++i) all.push_back(static_cast<int>(i));
        const bool locale = world_[static_cast<std::size_t>(q.From[0].Table)].Locale;
        (void)locale;
        if (r_.Chance(28)) {
            // Grouped: some plain columns, then aggregates.
            q.Grouped = true;
            const int plain = r_.Chance(20) ? 0 : 1 + r_.Below(2);
            for (int i = 0; i < plain; ++i) q.Items.push_back({Column(q.From, r_.Of(all))});
            const int aggregates = 1 + r_.Below(3);
            for (int i = 0; i < aggregates; ++i) {
                TOperand o = Column(q.From, r_.Of(all));
                static const TAggregate kinds[] = {kCountStar, kCount, kSum, kMin, kMax, kAvg, kStdDev};
                o.Aggregate = kinds[r_.Below(7)];
                if ((o.Aggregate == kSum || o.Aggregate == kAvg || o.Aggregate == kStdDev) && o.Type != kInt &&
                    o.Type != kMoney)
                    o.Aggregate = kCount;
                if ((o.Aggregate == kMin || o.Aggregate == kMax) && o.Type == kBool) o.Aggregate = kCount;
                q.Items.push_back({o});
            }
            if (plain > 0 && r_.Chance(35)) {
                const TOperand& h = q.Items[static_cast<std::size_t>(plain + r_.Below(aggregates))].Value;
                auto e = std::make_shared<TExpr>();
                e->Left = h;
                e->Op = Op(ResultType(h));
                e->Right = Constant(ResultType(h));
                q.Having = e;
            }
            if (plain == 0) q.Grouped = false;  // aggregates over the whole join: one row
        } else {
            const int items = 1 + r_.Below(4);
            for (int i = 0; i < items; ++i) q.Items.push_back({Column(q.From, r_.Of(all), true)});
            // Every table's id, so that the rows tell which rows joined.
            if (r_.Chance(50))
                for (const int s : all) q.Items.push_back({ColumnOperand(s, 0, kInt)});
            bool memo = false;
            for (const TItem& item : q.Items) memo |= item.Value.Type == kMemo;
            q.Distinct = !memo && r_.Chance(15);
        }
        bool memo = false;
        for (const TItem& item : q.Items) memo |= item.Value.Type == kMemo;
        if (!memo && r_.Chance(30)) {
            const int keys = 1 + r_.Below(2);
            for (int k = 0; k < keys; ++k) {
                const int item = r_.Below(static_cast<int>(q.Items.size()));
                bool seen = false;
                for (const auto& o : q.OrderBy) seen |= o.first == item;
                if (!seen) q.OrderBy.push_back({item, r_.Chance(30)});
            }
        }
        // TOP over aggregates without GROUP BY is not written: the engine's TOP
        // there limits the rows it aggregates, not the one row of the result.
        bool onlyAggregates = !q.Grouped;
        for (const TItem& item : q.Items) onlyAggregates &= item.Value.Aggregate != kNoAggregate;
        if (!onlyAggregates && r_.Chance(12)) q.Top = r_.Below(4);
        return q;
    }

    void Insert(TStatement& S) {
        S.Query = Select(true);
        S.Target = r_.Chance(30) ? S.Query.From[0].Table : r_.Below(static_cast<int>(world_.size()));
        const TTable& target = world_[static_cast<std::size_t>(S.Target)];
        const TTable& first = world_[static_cast<std::size_t>(S.Query.From[0].Table)];
        bool sameColumns = target.Columns.size() == first.Columns.size();
        for (std::size_t c = 0; sameColumns && c < target.Columns.size(); ++c)
            sameColumns = target.Columns[c].Name == first.Columns[c].Name;
        if (sameColumns && S.Query.From.size() == 1 && r_.Chance(40)) {
            S.InsertAll = true;
            for (std::size_t c = 0; c < target.Columns.size(); ++c) {
                S.InsertColumns.push_back(static_cast<int>(c));
                S.Query.Items.push_back({ColumnOperand(0, static_cast<int>(c), target.Columns[c].Type)});
            }
            return;
        }
        // Each target column (id always) from a column of like type of the FROM tables.
        for (std::size_t c = 0; c < target.Columns.size(); ++c) {
            if (c > 0 && r_.Chance(30)) continue;
            const TType type = target.Columns[c].Type;
            std::vector<TOperand> fits;
            for (std::size_t s = 0; s < S.Query.From.size(); ++s) {
                const TTable& t = world_[static_cast<std::size_t>(S.Query.From[s].Table)];
                for (std::size_t k = 0; k < t.Columns.size(); ++k) {
                    const TType from = t.Columns[k].Type;
                    if (from == type || (type == kMoney && from == kInt) || (type == kMemo && from == kText))
                        fits.push_back(ColumnOperand(static_cast<int>(s), static_cast<int>(k), from));
                }
            }
            if (fits.empty()) continue;
            S.InsertColumns.push_back(static_cast<int>(c));
            S.Query.Items.push_back({r_.Of(fits)});
        }
        S.Query.Distinct = r_.Chance(15);
        for (const TItem& item : S.Query.Items) S.Query.Distinct &= item.Value.Type != kMemo;
    }

    void Update(TStatement& S) {
        const bool joined = r_.Chance(55);
        if (joined) {
            do {
                S.ExpectRefusal = false;
                S.Query.From = From(true, S.ExpectRefusal);
            } while (S.Query.From.size() < 2 && r_.Chance(80));
        } else {
            S.Query.From = {TSource{r_.Below(static_cast<int>(world_.size())), 0, nullptr}};
        }
        changed_ = S.Query.From[0].Table;
        S.Query.Where = r_.Chance(80) ? Where(S.Query.From, true) : nullptr;
        // The target's columns that nothing else reads: a joined row that updates a
        // target row again then writes the same values.
        std::set<int> read;
        const int target = S.Query.From[0].Table;
        std::function<void(const PExpr&)> collect = [&](const PExpr& e) {
            if (!e) return;
            for (const TOperand* o : {&e->Left, &e->Right, &e->High})
                if (!o->Constant && !o->Sub && o->Source == 0) read.insert(o->Column);
            if ((e->Kind == TExpr::kIn || e->Kind == TExpr::kNotIn) && e->SubTable == target) read.insert(-1);
            collect(e->A);
            collect(e->B);
            collect(e->SubWhere);
        };
        collect(S.Query.Where);
        for (const TSource& s : S.Query.From) collect(s.On);
        const TTable& t = world_[static_cast<std::size_t>(target)];
        if (read.count(-1)) {  // a sub-query reads the target: every column is read
            for (std::size_t c = 0; c < t.Columns.size(); ++c) read.insert(static_cast<int>(c));
        }
        std::vector<int> free;
        for (std::size_t c = 0; c < t.Columns.size(); ++c)
            if (!read.count(static_cast<int>(c))) free.push_back(static_cast<int>(c));
        std::shuffle(free.begin(), free.end(), std::mt19937(static_cast<unsigned>(r_.Below(1 << 30))));
        const std::size_t sets = std::min<std::size_t>(free.size(), 1 + static_cast<std::size_t>(r_.Below(2)));
        std::set<int> written(free.begin(), free.begin() + static_cast<std::ptrdiff_t>(sets));
        for (std::size_t i = 0; i < sets; ++i) {
            const int c = free[i];
            const TType type = t.Columns[static_cast<std::size_t>(c)].Type;
            TOperand value = Constant(type);
            if (type == kMemo) value.Value = TValue{false, r_.Of(kMemos)};
            // Or another column of the target that is not written.
            if (type != kMemo && r_.Chance(35)) {
                std::vector<int> fits;
                for (std::size_t k = 0; k < t.Columns.size(); ++k)
                    if (!written.count(static_cast<int>(k)) &&
                        (t.Columns[k].Type == type || (type == kMoney && t.Columns[k].Type == kInt)))
                        fits.push_back(static_cast<int>(k));
                if (!fits.empty()) {
                    const int k = r_.Of(fits);
                    value = ColumnOperand(0, k, t.Columns[static_cast<std::size_t>(k)].Type);
                }
            }
            S.Set.push_back({c, value});
        }
        if (S.Set.empty()) {
            // Every column is read: a constant into id for one table; over a join,
            // id into itself, so that a target row met again still qualifies alike.
            TOperand value = Constant(kInt);
            if (S.Query.From.size() > 1) value = ColumnOperand(0, 0, kInt);
            S.Set.push_back({0, value});
        }
    }

    const TWorld& world_;
    TRandom r_;
    // The table an UPDATE or DELETE changes: its sub-queries read other tables. A
    // sub-query that the engine reads live sees the statement's own changes as
    // they are made, and one it reads canned does not; which it is depends on the
    // indexes, so neither is written.
    int changed_ = -1;
};

// ---------------------------------------------------------------------------
// Running.

// Counters of a run, added up over seeds and workers.
struct TCounts {
    std::map<std::string, std::int64_t> Kinds;     // statements by kind
    std::map<std::string, std::int64_t> Refusals;  // by reason
    std::int64_t Statements = 0;
    std::int64_t StageRuns = 0;
    std::int64_t Seeds = 0;
    std::vector<std::string> Failures;

    void Add(const TCounts& O) {
        for (const auto& [k, v] : O.Kinds) Kinds[k] += v;
        for (const auto& [k, v] : O.Refusals) Refusals[k] += v;
        Statements += O.Statements;
        StageRuns += O.StageRuns;
        Seeds += O.Seeds;
        Failures.insert(Failures.end(), O.Failures.begin(), O.Failures.end());
    }
    std::string Serialize() const {
        std::ostringstream out;
        out << "N " << Statements << " " << StageRuns << " " << Seeds << "\n";
        for (const auto& [k, v] : Kinds) out << "K " << v << " " << k.size() << " " << k << "\n";
        for (const auto& [k, v] : Refusals) out << "R " << v << " " << k.size() << " " << k << "\n";
        for (const std::string& f : Failures) out << "F 0 " << f.size() << " " << f << "\n";
        return out.str();
    }
    void Deserialize(const std::string& Text) {
        std::size_t at = 0;
        while (at < Text.size()) {
            const char tag = Text[at];
            at += 2;
            if (tag == 'N') {
                std::int64_t s, r, n;
                std::istringstream in(Text.substr(at, Text.find('\n', at) - at));
                in >> s >> r >> n;
                Statements += s;
                StageRuns += r;
                Seeds += n;
                at = Text.find('\n', at) + 1;
                continue;
            }
            std::size_t end = Text.find(' ', at);
            const std::int64_t value = std::stoll(Text.substr(at, end - at));
            at = end + 1;
            end = Text.find(' ', at);
            const std::size_t length = std::stoul(Text.substr(at, end - at));
            at = end + 1;
            const std::string key = Text.substr(at, length);
            at += length + 1;
            if (tag == 'K') Kinds[key] += value;
            if (tag == 'R') Refusals[key] += value;
            if (tag == 'F') Failures.push_back(key);
        }
    }
};


// A refusal's reason: the message without names and positions.
std::string Reason(const EVOVIDAEngineError& E) {
    std::string text = std::to_string(E.ErrorCode) + " " + E.what();
    static const std::vector<std::pair<std::string, std::string>> cuts = {
        {" at line ", ""}, {" in SELECT SQL", ""}, {" in UPDATE SQL", ""}, {" in DELETE SQL", ""}, {" in INSERT SQL", ""}};
    for (const auto& [from, to] : cuts) {
        const std::size_t at = text.find(from);
        if (at != std::string::npos) text = text.substr(0, at);
    }
    for (std::size_t at = 0; (at = text.find('T', at)) != std::string::npos; ++at)
        if (at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9' &&
            (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))) &&
            (at + 2 >= text.size() || !std::isalnum(static_cast<unsigned char>(text[at + 2]))))
            text[at + 1] = 'n';
    return text;
}

// One run of a statement: how it is run and what it gave.
struct TVariant {
    bool Indexed = false;
    bool NoJoinOptimize = false;
    int Stage = 0;
};

std::string VariantText(const TVariant& V) {
    return std::string(V.Indexed ? "with the tables' indexes" : "without indexes") +
           (V.NoJoinOptimize ? ", NOJOINOPTIMIZE" : "") + ", " + sqltest::BudgetStages()[static_cast<std::size_t>(V.Stage)].Name;
}

// A database of a world's tables on the engine and in SQLite.
class TBench {
  public:
    TBench(TDataEngine& Engine, TDataSession& Session, const std::string& Name)
        : engine_(Engine), session_(Session) {
        database_ = session_.OpenDatabase(Name, dir_.path(), false, false, false);
        sqlite3_open(":memory:", &lite_);
        sqlite3_create_collation(lite_, "LOC", SQLITE_UTF8, nullptr, LiteLocaleCollation);
        sqltest::AddLiteStdDev(lite_);
    }
    ~TBench() {
        sqlite3_close(lite_);
        session_.CloseDatabase(database_, false);
    }
    TBench(const TBench&) = delete;
    TBench& operator=(const TBench&) = delete;

    TRows Run(const std::string& Text, std::int32_t* Affected = nullptr) {
        TQueryStatement statement(*database_);
        statement.SetMaxRowCount(-1);
        statement.Prepare(Text, 1, 1);
        TDataCursor* cursor = nullptr;
        std::string plan;
        statement.Execute(cursor, {}, nullptr, false, plan);
        if (Affected) *Affected = statement.GetRowsAffected();
        if (!cursor) return {};
        return sqltest::ReadRows(*cursor, statement.GetQuery().WrittenColumnCount());
    }
    bool LiteExec(const std::string& Text, std::string* Error = nullptr) {
        char* error = nullptr;
        const bool ok = sqlite3_exec(lite_, Text.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
        if (Error) *Error = error ? error : "";
        sqlite3_free(error);
        return ok;
    }
    TRows Lite(const std::string& Text, std::string* Error) { return sqltest::LiteRows(lite_, Text, Error); }
    std::int64_t LiteChanges() { return sqlite3_changes(lite_); }

    // The engine's statements that make Table (with its indexes when Indexed).
    static std::vector<std::string> EngineScript(const TTable& Table, bool Indexed) {
        static const char* const types[] = {"INTEGER", "VARCHAR(10)", "MONEY", "DATE", "BOOLEAN", "MEMO"};
        std::string columns;
        for (const TColumn& c : Table.Columns)
            columns += (columns.empty() ? "" : ", ") + c.Name + " " + types[c.Type];
        std::vector<std::string> script = {"CREATE TABLE " + Table.Name + " (" + columns +
                                           (Table.Locale ? " LOCALE \"English (United States)\"" : "") + ")"};
        for (const auto& row : Table.Rows) {
            std::string values;
            for (std::size_t c = 0; c < row.size(); ++c)
                values += (c ? ", " : "") + EngineConstant(row[c], Table.Columns[c].Type);
            script.push_back("INSERT INTO " + Table.Name + " VALUES (" + values + ")");
        }
        if (Indexed)
            for (std::size_t i = 0; i < Table.Indexes.size(); ++i) {
                std::string keys;
                for (const auto& [c, descending] : Table.Indexes[i])
                    keys += (keys.empty() ? "" : ", ") + Table.Columns[static_cast<std::size_t>(c)].Name +
                            (descending ? " DESC" : "");
                script.push_back("CREATE INDEX X" + std::to_string(i + 1) + " ON " + Table.Name + " (" + keys + ")");
            }
        return script;
    }
    void MakeTable(const TTable& Table, bool Indexed) {
        for (const std::string& s : EngineScript(Table, Indexed)) Run(s);
    }
    void MakeLiteTable(const TTable& Table) {
        static const char* const types[] = {"INTEGER", "TEXT", "REAL", "TEXT", "INTEGER", "TEXT"};
        std::string columns;
        for (const TColumn& c : Table.Columns) columns += (columns.empty() ? "" : ", ") + c.Name + " " + types[c.Type];
        LiteExec("CREATE TABLE " + Table.Name + " (" + columns + ")");
        for (const auto& row : Table.Rows) {
            std::string values;
            for (std::size_t c = 0; c < row.size(); ++c)
                values += (c ? ", " : "") + LiteConstant(row[c], Table.Columns[c].Type);
            LiteExec("INSERT INTO " + Table.Name + " VALUES (" + values + ")");
        }
    }
    void Make(const TWorld& World, bool Indexed) {
        for (const TTable& t : World) {
            MakeTable(t, Indexed);
            MakeLiteTable(t);
        }
    }
    void Remake(const TTable& Table, bool Indexed) {
        Run("DROP TABLE " + Table.Name);
        MakeTable(Table, Indexed);
    }
    void AddIndexes(const TWorld& World) {
        for (const TTable& t : World) {
            const std::vector<std::string> script = EngineScript(t, true);
            for (std::size_t i = 1 + t.Rows.size(); i < script.size(); ++i) Run(script[i]);
        }
    }

    // The engine's verification of Table: its findings, empty when sound.
    std::string Verify(const std::string& Table) {
        TDataCursor cursor(*database_);
        cursor.SetTableName(Table);
        cursor.Exclusive = true;
        std::string log;
        cursor.SetLogEvent([&](const std::string& Line) { log += Line + "\n"; });
        try {
            return cursor.RepairTable(true, false, false, true, false) ? std::string() : log.empty() ? "refused" : log;
        } catch (const std::exception& e) {
            return log + "raised " + e.what();
        }
    }

    TDataEngine& engine_;

  private:
    TDataSession& session_;
    testsupport::TempDir dir_;
    TDataDirectory* database_ = nullptr;
    sqlite3* lite_ = nullptr;
};

// Columns whose texts compare with their accents dropped, and the row forms.
struct TShape {
    std::vector<bool> Loose;
};

TShape ShapeOf(const TWorld& World, const TSelect& Q, bool Locale) {
    TShape shape;
    for (const TItem& item : Q.Items) {
        const bool text = ResultType(item.Value) == kText;
        const bool representative = item.Value.Aggregate == kMin || item.Value.Aggregate == kMax || Q.Grouped;
        shape.Loose.push_back(Locale && text && representative);
    }
    (void)World;
    return shape;
}

TRows Loosened(TRows Rows, const TShape& Shape) {
    for (auto& row : Rows)
        for (std::size_t c = 0; c < row.size() && c < Shape.Loose.size(); ++c)
            if (Shape.Loose[c] && row[c] != "NULL") row[c] = Unaccented(row[c]);
    return Rows;
}

std::string RowsText(const TRows& Rows, std::size_t Limit = 12) {
    std::string text;
    for (std::size_t i = 0; i < Rows.size() && i < Limit; ++i) {
        std::string line;
        for (const std::string& v : Rows[i]) line += (line.empty() ? "" : ",") + (v.size() > 24 ? v.substr(0, 21) + "..." : v);
        text += (text.empty() ? "[" : " [") + line + "]";
    }
    if (Rows.size() > Limit) text += " ... (" + std::to_string(Rows.size()) + " rows)";
    return text.empty() ? "(no row)" : text;
}

// Whether the engine's rows of a SELECT are SQLite's under the rules: as
// multisets, the ORDER BY keys in SQLite's order, the first TOP rows.
std::string CompareSelect(const TSelect& Q, const TShape& Shape, bool Locale, TRows Engine, TRows Lite) {
    Engine = Loosened(Engine, Shape);
    Lite = Loosened(Lite, Shape);
    auto keys = [&](const TRows& Rows) {
        TRows out;
        for (const auto& row : Rows) {
            std::vector<std::string> key;
            for (const auto& [item, descending] : Q.OrderBy) {
                std::string v = row[static_cast<std::size_t>(item)];
                if (Locale && ResultType(Q.Items[static_cast<std::size_t>(item)].Value) == kText && v != "NULL")
                    v = Unaccented(v);
                key.push_back(v);
            }
            out.push_back(key);
        }
        return out;
    };
    const std::size_t expected = Q.Top >= 0 ? std::min<std::size_t>(Lite.size(), static_cast<std::size_t>(Q.Top)) : Lite.size();
    if (Engine.size() != expected)
        return "the engine gave " + std::to_string(Engine.size()) + " rows, SQLite " + std::to_string(expected);
    if (!Q.OrderBy.empty()) {
        TRows e = keys(Engine), l = keys(Lite);
        l.resize(expected);
        if (e != l) return "the ORDER BY keys differ";
    }
    TRows sortedEngine = Engine, sortedLite = Lite;
    std::sort(sortedEngine.begin(), sortedEngine.end());
    std::sort(sortedLite.begin(), sortedLite.end());
    if (Q.Top < 0 || expected == Lite.size()) return sortedEngine == sortedLite ? "" : "the rows differ";
    // Some of SQLite's rows: each of the engine's rows must be one of them.
    if (!std::includes(sortedLite.begin(), sortedLite.end(), sortedEngine.begin(), sortedEngine.end()))
        return "the engine's TOP rows are not rows of the whole result";
    return "";
}

// What one run of a statement gave: a fault (Failure), a refusal, or agreement.
struct TOutcome {
    std::string Failure;
    std::string Refusal;
    bool Untranslatable = false;
    std::string Why;  // SQLite's message for a statement it could not run
};

// Runs Statement on Bench (whose tables hold World, indexed or not) as Variant
// says; for a data change also compares the tables after it, verifies the target
// and puts the tables back as they were.
TOutcome RunStatement(TBench& Bench, const TWorld& World, const TStatement& S, const TVariant& V) {
    TOutcome out;
    const std::string text = EngineStatement(World, S, V.NoJoinOptimize);
    const bool locale = StatementLocale(World, S);
    TRows rows;
    std::int32_t affected = 0;
    bool failedToRun = false;
    const TJoinTree tree = BuildTree(S.Query.From);
    const bool circular = tree.Circular;
    {
        sqltest::TBudgetScope budgets(Bench.engine_, sqltest::BudgetStages()[static_cast<std::size_t>(V.Stage)]);
        try {
            rows = Bench.Run(text, &affected);
        } catch (const EVOVIDAEngineError& e) {
            if (e.ErrorCode == 11949) {  // refused before anything was changed
                out.Refusal = Reason(e);
                // The generator writes every ON after its owner and reading tables
                // written before its own: only groups that read each other are
                // refused for their JOIN clause.
                if (!circular && out.Refusal.find(" in JOIN clause expression is invalid") != std::string::npos) {
                    out.Failure = "refused a JOIN clause whose groups can be stepped in order: " + out.Refusal;
                    out.Refusal.clear();
                }
                return out;
            }
            out.Failure = "raised " + std::to_string(e.ErrorCode) + ": " + e.what();
            failedToRun = true;
        } catch (const std::exception& e) {
            out.Failure = std::string("raised ") + e.what();
            failedToRun = true;
        }
    }
    if (S.ExpectRefusal && !failedToRun) {
        out.Failure = "ran a data change whose RIGHT OUTER JOIN moves its target (the dialect refuses it)";
        failedToRun = true;
    }
    if (circular && !failedToRun) {
        out.Failure = "ran a statement whose LEFT OUTER groups read each other's tables (the dialect refuses it)";
        failedToRun = true;
    }
    std::string error;
    if (S.Kind == TStatement::kSelect) {
        if (failedToRun) return out;
        bool valid = true;
        const std::string lite = LiteSelect(World, S.Query, locale, &valid);
        TRows expected = Bench.Lite(lite, &error);
        if (!error.empty() || !valid) {
            out.Untranslatable = true;
            out.Why = valid ? error + ": " + lite : "a join the generator does not write";
            return out;
        }
        const std::string differs = CompareSelect(S.Query, ShapeOf(World, S.Query, locale), locale, rows, expected);
        if (!differs.empty())
            out.Failure = differs + ":\n  engine: " + RowsText(rows) + "\n  SQLite: " + RowsText(expected);
        return out;
    }
    // A data change: SQLite's in a savepoint that is rolled back.
    const TLiteChange change = LiteStatement(World, S);
    Bench.LiteExec("SAVEPOINT change");
    std::int64_t expectedAffected = 0;
    bool translated = tree.Valid && tree.Flat;
    if (!translated) error = "a join the generator does not write";
    if (translated && !change.Count.empty()) {
        const TRows count = Bench.Lite(change.Count, &error);
        translated = error.empty() && !count.empty();
        if (translated) expectedAffected = std::stoll(count[0][0]);
    }
    if (translated) {
        translated = Bench.LiteExec(change.Change, &error);
        if (change.Count.empty()) expectedAffected = Bench.LiteChanges();
    }
    std::vector<const TTable*> remake;
    if (!translated) {
        out.Untranslatable = true;
        out.Why = error + ": " + change.Change;
        if (!failedToRun) out.Failure.clear();
    } else {
        std::string found = out.Failure;
        if (!failedToRun && affected != expectedAffected)
            found += "rows affected: the engine " + std::to_string(affected) + ", SQLite " +
                     std::to_string(expectedAffected) + "\n";
        for (const TTable& t : World) {
            const bool target = &t == &World[static_cast<std::size_t>(S.Kind == TStatement::kInsert ? S.Target : S.Query.From[0].Table)];
            TRows engineRows;
            std::string readError;
            try {
                engineRows = Bench.Run("SELECT * FROM " + t.Name);
            } catch (const std::exception& e) {
                readError = e.what();
            }
            TRows liteRows = Bench.Lite("SELECT * FROM " + t.Name, &error);
            std::sort(engineRows.begin(), engineRows.end());
            std::sort(liteRows.begin(), liteRows.end());
            bool differs = !readError.empty() || engineRows != liteRows;
            if (!readError.empty()) found += "reading " + t.Name + " raised " + readError + "\n";
            else if (differs)
                found += t.Name + " afterwards:\n  engine: " + RowsText(engineRows) + "\n  SQLite: " + RowsText(liteRows) + "\n";
            if (target || differs) {
                const std::string findings = Bench.Verify(t.Name);
                if (!findings.empty()) found += "the engine's verification of " + t.Name + ": " + findings;
                remake.push_back(&t);
            }
        }
        out.Failure = found;
    }
    Bench.LiteExec("ROLLBACK TO change");
    Bench.LiteExec("RELEASE change");
    if (!translated) remake.push_back(&World[static_cast<std::size_t>(S.Kind == TStatement::kInsert ? S.Target : S.Query.From[0].Table)]);
    for (const TTable* t : remake) Bench.Remake(*t, V.Indexed);
    return out;
}

// The kinds a statement counts under in the summary.
std::vector<std::string> KindsOf(const TStatement& S) {
    std::vector<std::string> kinds;
    const TSelect& q = S.Query;
    bool in = false, on = false, left = false, right = false, comma = false;
    std::function<void(const PExpr&)> walk = [&](const PExpr& e) {
        if (!e) return;
        in |= e->Kind == TExpr::kIn || e->Kind == TExpr::kNotIn;
        walk(e->A);
        walk(e->B);
    };
    walk(q.Where);
    const TJoinTree tree = BuildTree(q.From);
    for (std::size_t i = 1; i < q.From.size(); ++i) {
        on |= q.From[i].Kind != 0;
        left |= q.From[i].Kind == 2;
        right |= q.From[i].Kind == 3;
        comma |= q.From[i].Kind == 0;
    }
    const std::string tables = std::to_string(q.From.size()) + " table" + (q.From.size() > 1 ? "s" : "");
    switch (S.Kind) {
        case TStatement::kSelect: {
            kinds.push_back("SELECT of " + tables);
            bool aggregates = false;
            for (const TItem& item : q.Items) aggregates |= item.Value.Aggregate != kNoAggregate;
            if (q.Grouped) kinds.push_back("SELECT ... GROUP BY");
            else if (aggregates) kinds.push_back("SELECT of aggregates without GROUP BY");
            if (q.Having) kinds.push_back("SELECT ... HAVING");
            if (q.Distinct) kinds.push_back("SELECT DISTINCT");
            if (!q.OrderBy.empty()) kinds.push_back("SELECT ... ORDER BY");
            if (q.Top >= 0) kinds.push_back("SELECT ... TOP");
            break;
        }
        case TStatement::kInsert:
            kinds.push_back(S.Target == q.From[0].Table ? "INSERT ... SELECT into its own table" : "INSERT ... SELECT");
            for (const TItem& item : q.Items)
                if (item.Value.Type == kMemo) {
                    kinds.push_back("INSERT ... SELECT of a memo");
                    break;
                }
            if (S.InsertAll) kinds.push_back("INSERT ... SELECT *");
            break;
        case TStatement::kUpdate:
            kinds.push_back(q.From.size() > 1 ? "UPDATE ... FROM several tables" : "UPDATE of one table");
            break;
        case TStatement::kDelete:
            kinds.push_back(q.From.size() > 1 ? "DELETE over several tables" : "DELETE of one table");
            break;
    }
    if (in) kinds.push_back("with IN / NOT IN (SELECT ...)");
    if (on) kinds.push_back("with JOIN ... ON");
    if (comma && q.From.size() > 1) kinds.push_back("with tables joined in the WHERE clause");
    if (left) kinds.push_back("with LEFT OUTER JOIN");
    if (right) kinds.push_back("with RIGHT OUTER JOIN");
    if (tree.ReadsElsewhere) kinds.push_back("with an ON that reads a table off its owner's line");
    if (tree.Circular) kinds.push_back("with LEFT OUTER groups that read each other");
    return kinds;
}

// A failing case: the world, the statement and the run that failed.
struct TCase {
    TWorld World;
    TStatement Statement;
    TVariant Variant;
};

std::string Script(const TCase& C) {
    std::string text;
    for (const TTable& t : C.World)
        for (const std::string& s : TBench::EngineScript(t, C.Variant.Indexed)) text += "  " + s + "\n";
    text += "  " + EngineStatement(C.World, C.Statement, C.Variant.NoJoinOptimize) + "\n";
    text += "  -- run " + VariantText(C.Variant) + "\n";
    const bool locale = StatementLocale(C.World, C.Statement);
    if (C.Statement.Kind == TStatement::kSelect)
        text += "  -- SQLite: " + LiteSelect(C.World, C.Statement.Query, locale) + "\n";
    else
        text += "  -- SQLite: " + LiteStatement(C.World, C.Statement).Change + "\n";
    return text;
}

// A statement that runs longer than this in a child process ends it (SIGALRM),
// and counts as a failure.
constexpr unsigned kStatementSeconds = 60;

// How a child process ended by a signal.
std::string Death(int Status) {
    if (WTERMSIG(Status) == SIGALRM)
        return "ran longer than " + std::to_string(kStatementSeconds) + " s (ended by SIGALRM)";
    return "crashed (signal " + std::to_string(WTERMSIG(Status)) + ")";
}

// Runs Case on fresh tables in a child process: its failure, "" when it agrees
// or is refused.
std::string CaseFailure(TDataEngine& Engine, TDataSession& Session, const TCase& C) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(kStatementSeconds);
        std::string failure;
        {
            TBench bench(Engine, Session, "Shrink");
            bench.Make(C.World, C.Variant.Indexed);
            const TOutcome o = RunStatement(bench, C.World, C.Statement, C.Variant);
            failure = o.Untranslatable ? "" : o.Failure;
        }
        if (write(fds[1], failure.data(), failure.size()) < 0) _exit(3);
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string failure;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return Death(status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "ended with status " + std::to_string(WEXITSTATUS(status));
    return failure;
}

// The smallest form of Case that still fails: rows, indexes, tables, conditions,
// items and clauses dropped one at a time while the failure stays.
// The kind of a failure, which a smaller case must keep: a crash or a run past
// the time limit, an error by its code, damage the verification or a read finds,
// or other rows.
std::string FailureKind(const std::string& Failure) {
    if (Failure.empty()) return "";
    if (Failure.find("crashed") != std::string::npos || Failure.find("SIGALRM") != std::string::npos) return "crash";
    if (Failure.find("verification") != std::string::npos || Failure.find("# 8963") != std::string::npos)
        return "damage";
    if (Failure.rfind("raised ", 0) == 0) return Failure.substr(0, 12);
    return "rows";
}

TCase Shrink(TDataEngine& Engine, TDataSession& Session, TCase C, const std::string& Kind,
             int Budget = static_cast<int>(EnvNumber("OSTREL_SQL_RANDOM_SHRINK", 400))) {
    auto fails = [&](const TCase& Candidate) {
        if (Budget-- <= 0) return false;
        return FailureKind(CaseFailure(Engine, Session, Candidate)) == Kind;
    };
    // Every way to make an expression smaller: a side of AND and OR, the operand
    // of NOT, and no condition at all (nullptr).
    std::function<std::vector<PExpr>(const PExpr&)> smaller = [&](const PExpr& E) {
        std::vector<PExpr> out;
        if (!E) return out;
        if (E->Kind == TExpr::kAnd || E->Kind == TExpr::kOr) {
            out.push_back(E->A);
            out.push_back(E->B);
            for (const PExpr& a : smaller(E->A)) {
                if (!a) continue;
                auto copy = std::make_shared<TExpr>(*E);
                copy->A = a;
                out.push_back(copy);
            }
            for (const PExpr& b : smaller(E->B)) {
                if (!b) continue;
                auto copy = std::make_shared<TExpr>(*E);
                copy->B = b;
                out.push_back(copy);
            }
        } else if (E->Kind == TExpr::kNot) {
            out.push_back(E->A);
        } else if ((E->Kind == TExpr::kIn || E->Kind == TExpr::kNotIn) && E->SubWhere) {
            auto copy = std::make_shared<TExpr>(*E);
            copy->SubWhere = nullptr;
            out.push_back(copy);
        }
        return out;
    };
    for (bool progress = true; progress && Budget > 0;) {
        progress = false;
        auto attempt = [&](const TCase& Candidate) {
            if (!fails(Candidate)) return false;
            C = Candidate;
            progress = true;
            return true;
        };
        // Rows.
        for (std::size_t t = 0; t < C.World.size(); ++t)
            for (std::size_t r = 0; r < C.World[t].Rows.size();) {
                TCase c = C;
                c.World[t].Rows.erase(c.World[t].Rows.begin() + static_cast<std::ptrdiff_t>(r));
                if (!attempt(c)) ++r;
            }
        // Indexes, and the run without them.
        for (std::size_t t = 0; t < C.World.size(); ++t)
            for (std::size_t i = 0; i < C.World[t].Indexes.size();) {
                TCase c = C;
                c.World[t].Indexes.erase(c.World[t].Indexes.begin() + static_cast<std::ptrdiff_t>(i));
                if (!attempt(c)) ++i;
            }
        if (C.Variant.Indexed) {
            TCase c = C;
            c.Variant.Indexed = false;
            attempt(c);
        }
        if (C.Variant.Stage) {
            TCase c = C;
            c.Variant.Stage = 0;
            attempt(c);
        }
        // Conditions.
        TSelect& q = C.Statement.Query;
        for (const PExpr& e : smaller(q.Where)) {
            TCase c = C;
            c.Statement.Query.Where = e;
            if (attempt(c)) break;
        }
        if (q.Where) {
            TCase c = C;
            c.Statement.Query.Where = nullptr;
            attempt(c);
        }
        for (std::size_t s = 1; s < C.Statement.Query.From.size(); ++s)
            for (const PExpr& e : smaller(C.Statement.Query.From[s].On)) {
                if (!e) continue;
                TCase c = C;
                c.Statement.Query.From[s].On = e;
                if (attempt(c)) break;
            }
        // The last table of the FROM list, when nothing else reads it.
        if (C.Statement.Query.From.size() > 1 && C.Statement.Kind != TStatement::kInsert) {
            TCase c = C;
            const int last = static_cast<int>(c.Statement.Query.From.size()) - 1;
            std::set<int> reads;
            ReadsOf(c.Statement.Query.Where, reads);
            for (std::size_t s = 1; s + 1 < c.Statement.Query.From.size(); ++s) ReadsOf(c.Statement.Query.From[s].On, reads);
            bool used = reads.count(last) > 0;
            for (const TItem& item : c.Statement.Query.Items) used |= !item.Value.Constant && item.Value.Aggregate != kCountStar && item.Value.Source == last;
            if (c.Statement.Query.Having) {
                std::set<int> h;
                ReadsOf(c.Statement.Query.Having, h);
                used |= h.count(last) > 0;
            }
            if (!used) {
                c.Statement.Query.From.pop_back();
                attempt(c);
            }
        }
        // Items, clauses.
        if (C.Statement.Kind == TStatement::kSelect) {
            for (std::size_t i = 0; i < C.Statement.Query.Items.size() && C.Statement.Query.Items.size() > 1;) {
                TCase c = C;
                TSelect& cq = c.Statement.Query;
                cq.Items.erase(cq.Items.begin() + static_cast<std::ptrdiff_t>(i));
                std::vector<std::pair<int, bool>> order;
                for (const auto& [item, d] : cq.OrderBy)
                    if (item != static_cast<int>(i)) order.push_back({item > static_cast<int>(i) ? item - 1 : item, d});
                cq.OrderBy = order;
                if (cq.Having) {
                    bool kept = false;
                    for (const TItem& it : cq.Items)
                        kept |= it.Value.Aggregate == cq.Having->Left.Aggregate && it.Value.Source == cq.Having->Left.Source &&
                                it.Value.Column == cq.Having->Left.Column;
                    if (!kept) cq.Having = nullptr;
                }
                if (!attempt(c)) ++i;
            }
            for (int clause = 0; clause < 4; ++clause) {
                TCase c = C;
                TSelect& cq = c.Statement.Query;
                if (clause == 0 && cq.Having) cq.Having = nullptr;
                else if (clause == 1 && cq.Distinct) cq.Distinct = false;
                else if (clause == 2 && !cq.OrderBy.empty()) cq.OrderBy.clear();
                else if (clause == 3 && cq.Top >= 0) cq.Top = -1;
                else continue;
                attempt(c);
            }
        }
        if (C.Variant.NoJoinOptimize) {
            TCase c = C;
            c.Variant.NoJoinOptimize = false;
            attempt(c);
        }
        // Tables the statement does not name.
        std::set<int> named;
        for (const TSource& s : C.Statement.Query.From) named.insert(s.Table);
        if (C.Statement.Kind == TStatement::kInsert) named.insert(C.Statement.Target);
        std::function<void(const PExpr&)> subs = [&](const PExpr& e) {
            if (!e) return;
            if (e->Kind == TExpr::kIn || e->Kind == TExpr::kNotIn) named.insert(e->SubTable);
            subs(e->A);
            subs(e->B);
        };
        subs(C.Statement.Query.Where);
        for (std::size_t t = C.World.size(); t-- > 0;) {
            if (named.count(static_cast<int>(t)) || t + 1 != C.World.size()) continue;
            TCase c = C;
            c.World.pop_back();
            attempt(c);
        }
    }
    return C;
}

// Runs seeds First, First + Step, ... below End on a fresh database each; the
// counts and the reports of the failures found.
TCounts RunSeeds(TDataEngine& Engine, TDataSession& Session, std::int64_t First, std::int64_t End, std::int64_t Step,
                 const std::string& ProgressFile) {
    TCounts counts;
    const std::int64_t statements = EnvNumber("OSTREL_SQL_RANDOM_STATEMENTS", 50);
    const std::int64_t failuresPerSeed = EnvNumber("OSTREL_SQL_RANDOM_FAILURES_PER_SEED", 1);
    const bool verbose = EnvNumber("OSTREL_SQL_RANDOM_VERBOSE", 0) != 0;
    for (std::int64_t seed = First; seed < End; seed += Step) {
        const TWorld world = MakeWorld(static_cast<std::uint64_t>(seed));
        std::vector<TStatement> list;
        for (std::int64_t k = 0; k < statements; ++k)
            list.push_back(TGenerator(world, static_cast<std::uint64_t>(seed) * 1000003ULL + static_cast<std::uint64_t>(k)).Make());
        std::int64_t failures = 0;
        TBench bench(Engine, Session, "Seed" + std::to_string(seed));
        bench.Make(world, false);
        for (int phase = 0; phase < 2 && failures < failuresPerSeed; ++phase) {
            if (phase == 1) bench.AddIndexes(world);
            for (std::size_t k = 0; k < list.size() && failures < failuresPerSeed; ++k) {
                const TStatement& s = list[k];
                if (phase == 0) {
                    ++counts.Statements;
                    for (const std::string& kind : KindsOf(s)) ++counts.Kinds[kind];
                }
                TRandom pick(static_cast<std::uint64_t>(seed) * 31 + static_cast<std::uint64_t>(k) * 7 +
                             static_cast<std::uint64_t>(phase));
                std::vector<TVariant> variants;
                const int stage = pick.Below(static_cast<int>(sqltest::BudgetStages().size()));
                if (s.Kind == TStatement::kSelect || s.Kind == TStatement::kInsert) {
                    variants.push_back({phase == 1, false, stage});
                    variants.push_back({phase == 1, true, pick.Below(static_cast<int>(sqltest::BudgetStages().size()))});
                } else {
                    variants.push_back({phase == 1, pick.Chance(50), stage});
                }
                for (const TVariant& v : variants) {
                    if (!ProgressFile.empty()) {
                        std::ofstream progress(ProgressFile, std::ios::trunc);
                        progress << seed << " " << k << " " << v.Indexed << " " << v.NoJoinOptimize << " " << v.Stage << "\n";
                    }
                    if (verbose)
                        std::fprintf(stderr, "seed %lld #%zu: %s\n", static_cast<long long>(seed), k,
                                     EngineStatement(world, s, v.NoJoinOptimize).c_str());
                    ++counts.StageRuns;
                    if (!ProgressFile.empty()) alarm(kStatementSeconds);
                    const TOutcome o = RunStatement(bench, world, s, v);
                    if (!ProgressFile.empty()) alarm(0);
                    if (!o.Refusal.empty()) {
                        if (phase == 0 && !v.NoJoinOptimize) ++counts.Refusals[o.Refusal];
                        break;
                    }
                    if (o.Untranslatable) {
                        if (phase == 0) ++counts.Kinds["(not written for SQLite)"];
                        if (verbose) std::fprintf(stderr, "  not written for SQLite: %s\n", o.Why.c_str());
                        break;
                    }
                    if (o.Failure.empty()) continue;
                    ++failures;
                    TCase c{world, s, v};
                    std::string report = "seed " + std::to_string(seed) + ", statement " + std::to_string(k) + ", " +
                                         VariantText(v) + ": " + o.Failure + "\nTables and statement:\n" + Script(c);
                    const TCase small = Shrink(Engine, Session, c, FailureKind(o.Failure));
                    report += "Smallest case found (" + CaseFailure(Engine, Session, small) + "):\n" + Script(small);
                    counts.Failures.push_back(report);
                    break;
                }
            }
        }
        ++counts.Seeds;
    }
    return counts;
}

class RandomStatementsTest : public sqltest::SqlTest {};

TEST_F(RandomStatementsTest, AgreeWithSQLite) {
    const std::int64_t first = EnvNumber("OSTREL_SQL_RANDOM_SEED", 1);
    const std::int64_t seeds = EnvNumber("OSTREL_SQL_RANDOM_SEEDS", 16);
    const std::int64_t jobs = std::max<std::int64_t>(1, EnvNumber("OSTREL_SQL_RANDOM_JOBS", 2));
    // The seeds played: under the sanitizers, where a seed costs several
    // seconds, the default seeds one in two, from the part the sample seed
    // turns to, so that two runs in a row play them all; every seed given by
    // number, in the optimised build, and with OSTREL_CRASH_FULL=1.
    const bool given = std::getenv("OSTREL_SQL_RANDOM_SEEDS") != nullptr;
    const std::int64_t stride = OSTREL_SANITIZED_BUILD && !given && !testsupport::FullCrashRun() ? 2 : 1;
    const std::int64_t from = first + (stride > 1 ? testsupport::SamplePartOf(testsupport::SampleSeed(), stride) : 0);
    const std::int64_t played = from < first + seeds ? (first + seeds - from + stride - 1) / stride : 0;
    const std::int64_t step = stride * jobs;  // between the seeds of one worker
    testsupport::TempDir privateDir;
    session->SetPrivateDir(privateDir.path());
    const auto started = std::chrono::steady_clock::now();
    TCounts total;
    if (jobs == 1) {
        total = RunSeeds(engine, *session, from, first + seeds, stride, "");
    } else {
        // Each worker takes every jobs-th seed in a process of its own, with its own
        // databases and private folder, and writes its counts back through a pipe; a
        // worker that dies is reported with the statement it was running, and the
        // seeds after that one go to a new worker.
        struct TWorker {
            pid_t Pid = 0;
            int Pipe = -1;
            std::int64_t From = 0;
            std::string Progress;
            std::string Output;
        };
        testsupport::TempDir workDir;
        std::vector<TWorker> workers;
        auto start = [&](std::int64_t From, std::size_t Slot) {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            TWorker w;
            w.From = From;
            w.Progress = workDir.file("progress" + std::to_string(Slot));
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                std::string text;
                {
                    testsupport::TempDir own;
                    session->SetPrivateDir(own.path());
                    text = RunSeeds(engine, *session, From, first + seeds, step, w.Progress).Serialize();
                }
                for (std::size_t at = 0; at < text.size();) {
                    const ssize_t n = write(fds[1], text.data() + at, text.size() - at);
                    if (n <= 0) _exit(3);
                    at += static_cast<std::size_t>(n);
                }
                close(fds[1]);
                _exit(0);
            }
            close(fds[1]);
            w.Pid = pid;
            w.Pipe = fds[0];
            if (Slot < workers.size()) workers[Slot] = w;
            else workers.push_back(w);
        };
        for (std::int64_t j = 0; j < jobs && j < played; ++j) start(from + j * stride, static_cast<std::size_t>(j));
        // Read every worker's pipe as it fills, so that none waits on its write.
        for (;;) {
            std::vector<pollfd> polled;
            std::vector<std::size_t> slots;
            for (std::size_t slot = 0; slot < workers.size(); ++slot)
                if (workers[slot].Pipe >= 0) {
                    polled.push_back(pollfd{workers[slot].Pipe, POLLIN, 0});
                    slots.push_back(slot);
                }
            if (polled.empty()) break;
            if (poll(polled.data(), polled.size(), -1) < 0) continue;
            for (std::size_t p = 0; p < polled.size(); ++p) {
                if (!polled[p].revents) continue;
                const std::size_t slot = slots[p];
                TWorker& w = workers[slot];
                char buffer[65536];
                const ssize_t n = read(w.Pipe, buffer, sizeof buffer);
                if (n > 0) {
                    w.Output.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                close(w.Pipe);
                w.Pipe = -1;
                int status = 0;
                waitpid(w.Pid, &status, 0);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                    total.Deserialize(w.Output);
                    continue;
                }
                // The worker died: its statement, shrunk, and the seeds after it.
                std::ifstream progress(w.Progress);
                long long seed = -1;
                std::size_t k = 0;
                TVariant v;
                progress >> seed >> k >> v.Indexed >> v.NoJoinOptimize >> v.Stage;
                std::string report = "a worker " + (WIFSIGNALED(status) ? Death(status)
                                                                        : "ended with status " + std::to_string(WEXITSTATUS(status)));
                if (seed >= 0) {
                    const TWorld world = MakeWorld(static_cast<std::uint64_t>(seed));
                    const TStatement s = TGenerator(world, static_cast<std::uint64_t>(seed) * 1000003ULL + k).Make();
                    TCase c{world, s, v};
                    report += " at seed " + std::to_string(seed) + ", statement " + std::to_string(k) + ", " +
                              VariantText(v) + "\nTables and statement:\n" + Script(c);
                    const TCase small = Shrink(engine, *session, c, "crash");
                    report += "Smallest case found (" + CaseFailure(engine, *session, small) + "):\n" + Script(small);
                }
                total.Failures.push_back(report);
                total.Seeds += 1;
                if (seed >= 0 && seed + step < first + seeds) start(seed + step, slot);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ostringstream summary;
    summary << "Generated statements against SQLite: seeds " << first << ".." << first + seeds - 1 << " ("
            << total.Seeds << " run"
            << (stride > 1 ? ", one in " + std::to_string(stride) + " from " + std::to_string(from) + ", " +
                                 testsupport::SampleNote()
                           : std::string())
            << "), " << total.Statements << " statements, " << total.StageRuns << " runs, "
            << static_cast<long long>(seconds) << " s, " << jobs << " worker(s)\n  By kind:\n";
    for (const auto& [kind, n] : total.Kinds) summary << "    " << n << "  " << kind << "\n";
    summary << "  Refused by the dialect:\n";
    for (const auto& [reason, n] : total.Refusals) summary << "    " << n << "  " << reason << "\n";
    if (total.Refusals.empty()) summary << "    none\n";
    summary << "  Failures: " << total.Failures.size() << "\n";
    std::printf("%s", summary.str().c_str());
    for (const std::string& f : total.Failures) ADD_FAILURE() << f << (stride > 1 ? "\n" + testsupport::SampleNote() : "");
    EXPECT_EQ(testsupport::SampledShareFault(total.Seeds, played), "");
}

}  // namespace
