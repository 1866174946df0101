// Statements of every kind and the model each gives: kind, flags, clause lists,
// names, options and the parameters in text order.

#include <gtest/gtest.h>

#include <string>

#include "storage/lib/path_names.h"
#include "storage/sql/tests/sql_test_support.h"
#include "storage/sql/tests/statement_describer.h"

namespace {

using sqltest::SqlTest;

// Pairs a statement with the textual model its parsing must give. The tables below go through
// CheckTable, which parses each text and has DescribeQuery write the resulting query, nested
// queries included, as one line for comparison. The later tests read the query directly, for what
// the line does not show: positions, statement texts, the owners of parameters and the database of
// a table. The numbers in a model, such as agg1 or op2, are written as the describer prints them.
struct TStatementCase {
    const char* Text;
    const char* Model;  // DescribeQuery of the top query
};

class ParseStatementsTest : public SqlTest {
  protected:
    // The second argument is the test database's own folder, without trailing backslashes. The
    // expected models can therefore stay free of the folder's path: a table there is written
    // "1:t", while one in another database carries its name, as in "1:FStmtLin@Memory".
    std::string Model(const std::string& Text) {
        auto statement = Parse(Text);
        return sqltest::DescribeQuery(statement->GetQuery(),
                                      vovida::RemoveTrailingBackslashes(database->GetDirectoryPath()));
    }
    // The count is passed separately because an array handed over as a pointer loses its size.
    // Mismatches do not end the loop, so one run shows all the models of a table that differ.
    void CheckTable(const TStatementCase* Cases, std::size_t Count) {
        for (std::size_t i = 0; i < Count; ++i) {
            SCOPED_TRACE(Cases[i].Text);
            EXPECT_EQ(Model(Cases[i].Text), Cases[i].Model);
        }
    }
};

// Clauses at the end of a set operation are shared out by position. In "... EXCEPT ALL SELECT a
// FROM w TOP 5 ORDER BY 1 TOP 3" the TOP before ORDER BY stays with the last SELECT, while ORDER
// BY and the TOP after it go to the first query, which stands for the whole. The partners form one
// flat list in text order, each with its operator: op1 for UNION, op2 for UNION ALL, op3 for
// INTERSECT DISTINCT, op6 for EXCEPT ALL.
TEST_F(ParseStatementsTest, Select) {
    // Words are taken by place. Right after a table name, FULL and JOINOPTIMIZECOSTS become its
    // correlation name, so "a FULL JOIN b" is an inner join, kind 1, of "a AS FULL"; after
    // NOJOINOPTIMIZE, JOINOPTIMIZECOSTS is the option. A sub query of IN without ORDER BY gets one
    // on its first column, marked OrderByAdded; its own ORDER BY is kept. An aggregate inside a
    // larger expression, as in 1 + SUM(b) * 2, is also listed under aggs, while a plain SUM(x) is
    // only a column with agg1.
    const TStatementCase cases[] = {
        {"SELECT * FROM t", "SELECT; flags=[SelectAll]; from=[1:t]; cols=[* {col *}]"},
        // Nothing after the semicolon is read, not even an unterminated string.
        {"SELECT * FROM t; 'rest", "SELECT; flags=[SelectAll]; from=[1:t]; cols=[* {col *}]"},
        {"select ALL DISTINCT a, t.b FROM t x",
         "SELECT; flags=[Distinct]; from=[1:t AS x]; cols=[a {col a as a}, t.b {col t.b as b}]"},
        {"SELECT a FROM t WHERE a > 1",
         "SELECT; flags=[Where]; from=[1:t]; cols=[a {col a as a}]; where=a > 1"},
        {"SELECT a FROM t JOINOPTIMIZECOSTS",
         "SELECT; from=[1:t AS JOINOPTIMIZECOSTS]; cols=[a {col a as a}]"},
        {"SELECT SUM(x) AS total FROM t",
         "SELECT; from=[1:t]; cols=[SUM(x) AS total {col x agg1 as total}]"},
        {"SELECT COUNT(*), AVG(a + 1) avg1, STDDEV(b), RUNSUM(c) FROM t",
         "SELECT; flags=[Computed, Avg, StdDev, RunSum]; from=[1:t]; cols=[COUNT(*) {col * agg8}, "
         "AVG(a + 1) avg1 {expr agg5 as avg1}, STDDEV(b) {col b agg6}, RUNSUM(c) {col c agg2}]"},
        {"SELECT 1 + SUM(b) * 2 FROM t",
         "SELECT; flags=[Computed, AggregateInExpression]; from=[1:t]; cols=[1 + SUM(b) * 2 "
         "{expr hasagg}]; aggs=[SUM(b) {col b agg1}]"},
        {"SELECT a, [Total Change] FROM t",
         "SELECT; from=[1:t]; cols=[a {col a as a}, [Total Change] {col Total Change as Total "
         "Change}]"},
        {"SELECT a.*, b.x FROM a LEFT OUTER JOIN b ON a.x = b.x",
         "SELECT; flags=[SeveralTables]; from=[1:a, 2:b]; joins=[2 b ON a.x = b.x]; cols=[a.* {col "
         "a.*}, b.x {col b.x as x}]"},
        {"SELECT * FROM a FULL JOIN b ON a.x = b.x",
         "SELECT; flags=[SelectAll, SeveralTables]; from=[1:a AS FULL, 2:b]; joins=[1 b ON a.x = "
         "b.x]; cols=[* {col *}]"},
        {"SELECT * FROM ((a INNER JOIN b ON a.x = b.x) RIGHT JOIN c ON c.y = b.y)",
         "SELECT; flags=[SelectAll, SeveralTables]; from=[1:a, 2:b, 3:c]; joins=[1 b ON a.x = b.x, "
         "3 c ON c.y = b.y]; cols=[* {col *}]"},
        {"SELECT a FROM t, u EXCLUSIVE WHERE t.a = u.a",
         "SELECT; flags=[SeveralTables, Where]; from=[1:t, 2:u EXCLUSIVE]; cols=[a {col a as a}]; "
         "where=t.a = u.a"},
        {"SELECT a, COUNT(*) FROM t GROUP BY a, 2 HAVING COUNT(*) > 1 ORDER BY 2 DESC, t.a NOCASE "
         "TOP 10",
         "SELECT; flags=[Grouped, Having, OrderBy, OrderByNoCase]; top=10; from=[1:t]; cols=[a {col "
         "a as a}, COUNT(*) {col * agg8}]; group=[a, 2 #2]; having=COUNT(*) > 1; order=[2 DESC desc "
         "#2, t.a]"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u)",
         "SELECT; flags=[Where]; from=[1:t]; cols=[a {col a as a}]; where=a IN SELECT b FROM u; "
         "subs=[kind2 {SELECT; flags=[OrderBy, OrderByAdded]; from=[1:u]; cols=[b {col b as b}]; "
         "order=[1 #1]}]"},
        {"SELECT a FROM t WHERE a NOT IN (SELECT b FROM u ORDER BY b DESC)",
         "SELECT; flags=[Where]; from=[1:t]; cols=[a {col a as a}]; where=a NOT IN SELECT b FROM u "
         "ORDER BY b DESC; subs=[kind2 {SELECT; flags=[OrderBy]; from=[1:u]; cols=[b {col b as "
         "b}]; order=[b DESC desc]}]"},
        {"SELECT a FROM t UNION SELECT a FROM u ORDER BY 1",
         "SELECT; flags=[OrderBy]; from=[1:t]; cols=[a {col a as a}]; order=[1 #1]; partners=[op1 "
         "{SELECT; from=[1:u]; cols=[a {col a as a}]}]"},
        {"(SELECT a FROM t) UNION ALL (SELECT a FROM u) INTERSECT DISTINCT SELECT a FROM v EXCEPT "
         "ALL SELECT a FROM w TOP 5 ORDER BY 1 TOP 3",
         "SELECT; flags=[Parenthesised, OrderBy]; top=3; from=[1:t]; cols=[a {col a as a}]; "
         "order=[1 #1]; partners=[op2 {SELECT; flags=[Parenthesised]; from=[1:u]; cols=[a {col a "
         "as a}]}, op3 {SELECT; from=[1:v]; cols=[a {col a as a}]}, op6 {SELECT; top=5; from=[1:w]; "
         "cols=[a {col a as a}]}]"},
        {"SELECT @@IDENTITY", "SELECT; flags=[Identity]"},
        {"SELECT * INTO \"\\MEMORY\\Work\" FROM t WHERE 1=2",
         "SELECT; flags=[SelectAll, Where]; target=\\MEMORY\\Work; from=[1:t]; cols=[* {col *}]; "
         "where=1 = 2"},
        {"SELECT a FROM t LOCALE \"ANSI Standard\" ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
         "SELECT; flags=[NoJoinOptimize, JoinOptimizeCosts, Encrypted, EncryptedGiven, LocaleGiven]; "
         "locale=0; password=pw; from=[1:t]; cols=[a {col a as a}]"},
        {"SELECT a FROM t ENCRYPTED WITH ''",
         "SELECT; flags=[EncryptedGiven]; password=; from=[1:t]; cols=[a {col a as a}]"},
    };
    // std::size works here because cases is still an array; inside CheckTable only a pointer is
    // left.
    CheckTable(cases, std::size(cases));
}

// In a definition, "t1/31 s10" is type, subtype and size, so CHAR and VARCHAR share type 1 and
// differ in the subtype. NUMERIC keeps only its scale: NUMERIC(10,2) gives "s0.2", and the 10
// leaves no trace. UNIQUE on a column adds a key named after that column, whereas a primary key is
// written "-" even when CONSTRAINT names it. Strings joined by || are folded while parsing: 'abc'
// || 'd' gives "include=abcd".
TEST_F(ParseStatementsTest, TableDefinitionsAndMaintenance) {
    // ALTER TABLE lists its column changes under defs and its key changes under keys, each list in
    // text order, even if the text mixes them. REDEFINE shows "->b2" only when a new name is
    // written before the type. Primary is accepted as an index name, and DROP INDEX with only a
    // table leaves the index out. In "delimiter=;;" the first semicolon is the value and the
    // second separates the parts of the model.
    const TStatementCase cases[] = {
        {"CREATE TABLE t (a INTEGER, b VARCHAR(20) NOT NULL DEFAULT 'x', PRIMARY KEY (a) COMPRESS "
         "FULL DESCRIPTION 'T')",
         "CREATE TABLE; target=t; defs=[a t6/0 s0, b t1/0 s20 notnull "
         "default=x]; keys=[- compress3 (a)]; description=T"},
        {"CREATE TABLE IF NOT EXISTS t (a INTEGER UNIQUE, d NUMERIC(10,2) DEFAULT -5, e DATE "
         "DEFAULT CURRENT_DATE, f CHAR(3) DESCRIPTION 'F' NULLABLE MIN 'A' MAXIMUM 'Z' "
         "CHARCASE UPPER, g BLOB COMPRESS 6 INDEX PAGE SIZE 8192)",
         "CREATE TABLE; flags=[IfNotExists]; target=t; defs=[a t6/0 s0, d t8/0 s0.2 default=-5, e "
         "t2/0 s0 default=CURRENT_DATE, f t1/31 s3 nullable min=A max=Z desc=F case2, g t3/0 s0 "
         "compress6]; keys=[a unique (a)]; pagesize=8192"},
        {"CREATE TABLE t (a int, b money, c char(10), d NUMERIC(12,4), CONSTRAINT pk UNIQUE NOCASE "
         "PRIMARY KEY (c DESC, a) TEXT INDEX (c) STOP WORDS 'a an' SPACE CHARS ' -' INCLUDE CHARS "
         "'abc' || 'd' DESCRIPTION 'x' INDEX PAGE SIZE 1024 BLOB BLOCK SIZE 1024 LOCALE CODE 0 "
         "ENCRYPTED WITH 'secret' USER MAJOR VERSION 2 USER MINOR VERSION 3 LAST AUTOINC 100)",
         "CREATE TABLE; flags=[Encrypted, EncryptedGiven, LocaleGiven, TableOptionsChanged]; "
         "target=t; locale=0; password=secret; defs=[a t6/0 s0, b t7/21 s0, c "
         "t1/31 s10, d t8/0 s0.4]; keys=[- unique nocase (c desc, a)]; text=- (c); stop=[a an]; "
         "space= -; include=abcd; description=x; pagesize=1024; blocksize=1024; version=2.3; "
         "lastautoinc=100"},
        // A table option that starts with a listed word may follow a comma.
        {"CREATE TABLE t (a INTEGER, DESCRIPTION 'd')",
         "CREATE TABLE; target=t; defs=[a t6/0 s0]; description=d"},
        {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 8192)",
         "CREATE TABLE; target=t; defs=[a t6/0 s0]; pagesize=8192"},
        {"ALTER TABLE t ADD COLUMN c INTEGER AT 2, REDEFINE b b2 CHAR(10), DROP COLUMN IF EXISTS d",
         "ALTER TABLE; target=t; defs=[c ADD t6/0 s0 at2, b REDEFINE ->b2 t1/31 s10, d DROP "
         "ifexists]"},
        {"ALTER TABLE IF EXISTS t ADD IF NOT EXISTS c INTEGER NOT NULL, REDEFINE b VARCHAR(5) "
         "DEFAULT 'q', ADD PRIMARY KEY (c), DROP CONSTRAINT k PRIMARY KEY, DESCRIPTION 'x' NOBACKUP",
         "ALTER TABLE; flags=[IfExists, NoBackup]; target=t; defs=[c ADD t6/0 s0 "
         "notnull ifnotexists, b REDEFINE t1/0 s5 default=q]; keys=[- ADD (c), - DROP ()]; "
         "description=x"},
        {"ALTER TABLE t DESCRIPTION 'x' NOBACKUP",
         "ALTER TABLE; flags=[NoBackup]; target=t; description=x"},
        {"CREATE UNIQUE NOCASE INDEX i ON t (a DESC, b) COMPRESS DUPBYTE",
         "CREATE INDEX; flags=[IndexUnique, IndexNoCase]; target=t; keys=[i unique nocase compress1 "
         "(a desc, b)]"},
        {"CREATE NOCASE INDEX IF NOT EXISTS i ON t (a)",
         "CREATE INDEX; flags=[IndexNoCase, IfNotExists]; target=t; keys=[i nocase (a)]"},
        {"CREATE INDEX Primary ON \"\\Memory\\FStmtLin\" (a, b)",
         "CREATE INDEX; target=\\Memory\\FStmtLin; keys=[Primary (a, b)]"},
        {"DROP TABLE IF EXISTS t", "DROP TABLE; flags=[IfExists]; target=t"},
        {"EMPTY TABLE t", "EMPTY TABLE; target=t"},
        {"VERIFY TABLE Memory\\t", "VERIFY TABLE; target=Memory\\t"},
        {"UPGRADE TABLE t", "UPGRADE TABLE; target=t"},
        {"REPAIR TABLE t FORCEINDEXREBUILD", "REPAIR TABLE; flags=[ForceIndexRebuild]; target=t"},
        {"OPTIMIZE TABLE t ON i NOBACKUP", "OPTIMIZE TABLE; flags=[NoBackup]; target=t; index=i"},
        {"RENAME TABLE IF EXISTS t TO u", "RENAME TABLE; flags=[IfExists]; target=t; new=u"},
        {"DROP INDEX t.i", "DROP INDEX; target=t; index=i"},
        {"DROP INDEX t", "DROP INDEX; target=t"},
        {"EXPORT TABLE t EXCLUSIVE TO \"/tmp/out file.txt\" DELIMITER ';' WITH HEADERS COLUMNS (a, "
         "b) DATE 'dd.mm.yyyy' TIME 'hh:mm' DECIMAL ','",
         "EXPORT TABLE; flags=[Exclusive, WithHeaders]; target=t; file=/tmp/out file.txt; "
         "delimiter=;; columns=[a, b]; date=dd.mm.yyyy; time=hh:mm; decimal=,"},
        {"IMPORT TABLE t FROM [in.txt]", "IMPORT TABLE; target=t; file=in.txt"},
    };
    CheckTable(cases, std::size(cases));
}

// A parenthesis after the table of an INSERT can open a column list or the SELECT itself, and both
// forms are covered. Without a list, fields is "*", the same as for a written "(*)". COMMIT
// INTERVAL after INSERT ... SELECT belongs to the INSERT: interval=100 stands in the outer model,
// not in the sub query. The WORK of ROLLBACK and COMMIT leaves no trace.
TEST_F(ParseStatementsTest, DataChangesAndTransactions) {
    // The updated table repeated in FROM is not entered twice: "UPDATE t AS x ... FROM t x, u"
    // gives two sources, not three, and an EXCLUSIVE written there applies to the first. Values
    // pair with fields by position. The model ending in "IS NULL " needs its last space, since the
    // comparison is exact.
    const TStatementCase cases[] = {
        {"INSERT INTO t VALUES (1, 2)",
         "INSERT; from=[1:t]; fields=[*]; values=[1, 2]"},
        {"INSERT INTO t (a, b) SELECT x, y FROM u",
         "INSERT; from=[1:t]; fields=[a, b]; subs=[kind1 {SELECT; from=[1:u]; cols=[x {col x as "
         "x}, y {col y as y}]}]"},
        {"INSERT INTO t SELECT * FROM u COMMIT INTERVAL 100",
         "INSERT; from=[1:t]; fields=[*]; interval=100; subs=[kind1 {SELECT; flags=[SelectAll]; "
         "from=[1:u]; cols=[* {col *}]}]"},
        {"INSERT INTO t (SELECT * FROM u)",
         "INSERT; from=[1:t]; fields=[*]; subs=[kind1 {SELECT; flags=[SelectAll]; from=[1:u]; "
         "cols=[* {col *}]}]"},
        {"INSERT INTO t x EXCLUSIVE (a) VALUES (null) COMMIT FLUSH",
         "INSERT; flags=[Flush]; from=[1:t AS x EXCLUSIVE]; fields=[a]; values=[null]"},
        {"INSERT INTO t (*) VALUES (?)", "INSERT; from=[1:t]; fields=[*]; values=[?]"},
        {"UPDATE t SET a = ?, b = b + 1 WHERE c = ?",
         "UPDATE; flags=[Where]; from=[1:t]; where=c = ?; fields=[a, b]; values=[?, b + 1]"},
        {"UPDATE t AS x SET x.a = u.b FROM t x, u WHERE x.k = u.k COMMIT INTERVAL 5 FLUSH "
         "NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
         "UPDATE; flags=[SeveralTables, Where, NoJoinOptimize, JoinOptimizeCosts, Flush]; from=[1:t "
         "AS x, 2:u]; where=x.k = u.k; fields=[x.a]; values=[u.b]; interval=5"},
        {"UPDATE t SET a = 1 FROM t EXCLUSIVE LEFT JOIN u ON t.k = u.k",
         "UPDATE; flags=[SeveralTables]; from=[1:t EXCLUSIVE, 2:u]; joins=[2 u ON t.k = u.k]; "
         "fields=[a]; values=[1]"},
        {"DELETE FROM t WHERE a = 1", "DELETE; flags=[Where]; from=[1:t]; where=a = 1"},
        {"DELETE FROM t x LEFT OUTER JOIN u ON x.k = u.k, v WHERE u.k IS NULL COMMIT FLUSH",
         "DELETE; flags=[SeveralTables, Where, Flush]; from=[1:t AS x, 2:u, 3:v]; joins=[2 u ON x.k "
         "= u.k]; where=u.k IS NULL "},
        {"START TRANSACTION", "START TRANSACTION"},
        {"START TRANSACTION WITH a, \"\\Memory\\b\"", "START TRANSACTION; with=[a, \\Memory\\b]"},
        {"ROLLBACK WORK", "ROLLBACK"},
        {"COMMIT WORK FLUSH", "COMMIT; flags=[Flush]"},
        {"commit;", "COMMIT"},
    };
    CheckTable(cases, std::size(cases));
}

// The statements of the program's windows, reports and sample data, in the form
// the query component hands over (named parameters turned into "?").
TEST_F(ParseStatementsTest, ProgramStatements) {
    // These longer texts combine what the tables above try singly. Comments and line breaks vanish
    // from the model, while names, literals and keywords keep their spelling, so 'It''s' stays
    // doubled. COALESCE(Amount1,0) and SUM(IF(...)) are expressions and set Computed;
    // max(GLAccountID), an aggregate of a bare column, does not. A path is split for a source
    // table, as in FStmtLin@Memory, but the target of CREATE TABLE or DROP TABLE keeps it as
    // written, down to the case of "\memory".
    const TStatementCase cases[] = {
        {"SELECT GLAccountID, H.*, COALESCE(Amount1,0) AS Amt FROM GLActual H\r\n"
         "/* comment */\r\n\r\nWHERE 1=1\r\n  AND GLYear BETWEEN ? AND ? and Posted = true",
         "SELECT; flags=[Where, Computed]; from=[1:GLActual AS H]; cols=[GLAccountID {col "
         "GLAccountID as GLAccountID}, H.* {col H.*}, COALESCE(Amount1,0) AS Amt {expr as Amt}]; "
         "where=1 = 1 AND GLYear BETWEEN ? AND ? and Posted = true"},
        {"SELECT a.GLAccountID, SUM(IF(b.GLYear = 2024 THEN b.Amount1 ELSE null)) as Total FROM GLAccnt "
         "a LEFT OUTER JOIN GLActual b ON a.GLAccountID = b.GLAccountID AND a.GLYear * 12 + 3 "
         "BETWEEN ? AND ? GROUP BY GLAccountID ORDER BY Total DESC top 1500000",
         "SELECT; flags=[SeveralTables, Grouped, OrderBy, Computed]; top=1500000; from=[1:GLAccnt "
         "AS a, 2:GLActual AS b]; joins=[2 b ON a.GLAccountID = b.GLAccountID AND a.GLYear * 12 + "
         "3 BETWEEN ? AND ?]; cols=[a.GLAccountID {col a.GLAccountID as GLAccountID}, "
         "SUM(IF(b.GLYear = 2024 THEN b.Amount1 ELSE null)) as Total {expr agg1 as Total}]; "
         "group=[GLAccountID]; order=[Total DESC desc]"},
        {"SELECT max(GLAccountID) FROM GLAccnt WHERE JVID NOT IN (SELECT JVID FROM JVHead WHERE "
         "Posted = false) AND Descr = 'It''s' AND Rate >= 0.0000001 AND Dt <= '2024-01-31'",
         "SELECT; flags=[Where]; from=[1:GLAccnt]; cols=[max(GLAccountID) {col GLAccountID agg4}]; "
         "where=JVID NOT IN SELECT JVID FROM JVHead WHERE Posted = false AND Descr = 'It''s' AND "
         "Rate >= 0.0000001 AND Dt <= '2024-01-31'; subs=[kind2 {SELECT; flags=[Where, OrderBy, "
         "OrderByAdded]; from=[1:JVHead]; cols=[JVID {col JVID as JVID}]; where=Posted = false; "
         "order=[1 #1]}]"},
        {"SELECT GLYear, SUM(Amount1) FROM GLActual GROUP BY GLYear UNION SELECT GLYear, "
         "SUM(Amount1) FROM GLBudget GROUP BY GLYear ORDER BY 1",
         "SELECT; flags=[Grouped, OrderBy]; from=[1:GLActual]; cols=[GLYear {col GLYear as "
         "GLYear}, SUM(Amount1) {col Amount1 agg1}]; group=[GLYear]; order=[1 #1]; partners=[op1 "
         "{SELECT; flags=[Grouped]; from=[1:GLBudget]; cols=[GLYear {col GLYear as GLYear}, "
         "SUM(Amount1) {col Amount1 agg1}]; group=[GLYear]}]"},
        {"INSERT INTO \"\\Memory\\FStmtLin\" (LineNo, Descr) SELECT 1, Descr FROM Stmt",
         "INSERT; from=[1:FStmtLin@Memory]; fields=[LineNo, Descr]; subs=[kind1 {SELECT; "
         "flags=[Computed]; from=[1:Stmt]; cols=[1 {expr}, Descr {col Descr as Descr}]}]"},
        {"INSERT INTO GLAccnt (GLAccountID, AccountName, Rate) VALUES (NULL, 'Cash', 1)",
         "INSERT; from=[1:GLAccnt]; fields=[GLAccountID, AccountName, Rate]; values=[NULL, 'Cash', "
         "1]"},
        {"CREATE TABLE \"\\Memory\\GLActBud\" (GLYear int, Amt money, Name CHAR(40), Rate "
         "NUMERIC(10,2))",
         "CREATE TABLE; target=\\Memory\\GLActBud; defs=[GLYear t6/0 s0, Amt t7/21 s0, Name t1/31 "
         "s40, Rate t8/0 s0.2]"},
        {"DROP TABLE IF EXISTS \"\\memory\\GLActBud\"",
         "DROP TABLE; flags=[IfExists]; target=\\memory\\GLActBud"},
    };
    CheckTable(cases, std::size(cases));
}

TEST_F(ParseStatementsTest, ParametersInTextOrderAcrossNestedQueries) {
    // The last parameter belongs to the outer query but follows those of the nested ones. A list
    // gathered query by query would put it third, so this text tells text order from query order.
    auto statement = Parse(
        "SELECT a FROM t JOIN u ON t.k = ? WHERE a = ? AND b IN (SELECT c FROM v WHERE d = ? AND e "
        "IN (SELECT f FROM w WHERE g = ?)) AND h = ?");
    // Elements 2 and 3 are read below, so a wrong count must end the test here.
    ASSERT_EQ(statement->GetParameterCount(), 5);
    const auto& parameters = statement->GetParameters();
    std::vector<std::int32_t> columns;
    for (const vovida::TExpToken* p : parameters) columns.push_back(p->Column);
    // The columns are those of the five "?" in the joined text. The first one follows "SELECT a
    // FROM t JOIN u ON t.k = ", which has 32 characters, and so stands at 33.
    EXPECT_EQ(columns, (std::vector<std::int32_t>{33, 45, 83, 121, 133}));
    // The parameters of the nested queries belong to those queries.
    EXPECT_EQ(parameters[2]->Query, statement->GetQuery().SubQueries[0].get());
    EXPECT_EQ(parameters[3]->Query, statement->GetQuery().SubQueries[0]->SubQueries[0].get());
}

TEST_F(ParseStatementsTest, StatementTextsAndContextOfNestedStatements) {
    // The blanks in front, the semicolon and the text after it are there to be left out of the
    // statement texts. The text of the first query covers the whole UNION, while a sub query's
    // leaves out its parentheses and a partner's starts at its own SELECT.
    auto statement = Parse(
        "  SELECT a FROM t WHERE a IN (SELECT b FROM u) UNION SELECT c FROM v ;  trailing",
        nullptr, 3, 7);
    const vovida::TDataQuery& query = statement->GetQuery();
    EXPECT_EQ(query.StatementText,
              "SELECT a FROM t WHERE a IN (SELECT b FROM u) UNION SELECT c FROM v");
    EXPECT_EQ(query.SubQueries[0]->StatementText, "SELECT b FROM u");
    EXPECT_EQ(query.SetPartners[0]->StatementText, "SELECT c FROM v");
    // Positions count from the given starting line and column.
    EXPECT_EQ(query.SourceTables[0]->Line, 3);
    // 16 characters stand before the t: two blanks and the 14 of "SELECT a FROM ". With a starting
    // column of 7 that gives 23.
    EXPECT_EQ(query.SourceTables[0]->Column, 7 + 16);
}

// The handle's settings are made before Parse, and the SELECT's query shows them afterwards. An
// untouched handle gives no live request and a limit of 0, which differs from the -1 set in the
// second part.
TEST_F(ParseStatementsTest, SelectTakesLiveRequestAndRowLimitFromTheHandle) {
    vovida::TQueryStatement select(*database);
    select.Parse("SELECT a FROM t", 1, 1, false);
    EXPECT_FALSE(select.GetQuery().LiveRequested);
    EXPECT_EQ(select.GetQuery().MaxRows, 0);  // never set on the handle

    vovida::TQueryStatement live(*database);
    live.RequestLive = true;
    live.SetMaxRowCount(-1);
    live.Parse("SELECT a FROM t", 1, 1, false);
    EXPECT_TRUE(live.GetQuery().LiveRequested);
    EXPECT_EQ(live.GetQuery().MaxRows, -1);

    // Other statements do not take over these settings. The handle has a limit of 10 and no live
    // request, yet the DELETE's query holds -1 and true.
    vovida::TQueryStatement other(*database);
    other.SetMaxRowCount(10);
    other.Parse("DELETE FROM t", 1, 1, false);
    EXPECT_EQ(other.GetStatementKind(), vovida::kStatementDelete);
    EXPECT_TRUE(other.GetQuery().LiveRequested);
    EXPECT_EQ(other.GetQuery().MaxRows, -1);
}

TEST_F(ParseStatementsTest, TableNamesSplitIntoDatabaseAndTable) {
    struct TNameCase {
        const char* Name;
        const char* Database;  // "" for the statement's database
        const char* Table;
    };
    // A name without a folder belongs to the database the statement runs in, here the fixture's
    // folder.
    const std::string folder = dir.path();
    // The last separator divides database from table, and slashes and backslashes count alike:
    // \var\data\\Orders becomes /var/data and Orders, the doubled backslash counting as one.
    // Memory in any of the spellings tried becomes "Memory". The extension .dat is dropped in
    // either case, but .txt stays part of the table name. A table right under the root keeps "/"
    // as its database, and a relative folder such as sub stays relative.
    const TNameCase cases[] = {
        {"Orders", "", "Orders"},
        {"Orders.DAT", "", "Orders"},
        {"\\Memory\\Work", "Memory", "Work"},
        {"\\MEMORY\\Work", "Memory", "Work"},
        {"memory/Work.dat", "Memory", "Work"},
        {"/var/data/Orders.dat", "/var/data", "Orders"},
        {"\\var\\data\\\\Orders", "/var/data", "Orders"},
        {"/Orders", "/", "Orders"},
        {"sub/Orders.txt", "sub", "Orders.txt"},
    };
    for (const TNameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The double quotes make the whole path one name, so its slashes and dots are not read as
        // separate tokens.
        auto statement = Parse(std::string("DELETE FROM \"") + c.Name + "\"");
        // The reference points into the statement, which lives for one round of the loop.
        const vovida::TSourceTable& table = *statement->GetQuery().SourceTables[0];
        // An empty Database in the case stands for the folder, whose path is known only at run
        // time and cannot be written in the table.
        EXPECT_EQ(table.DatabaseName, *c.Database ? std::string(c.Database) : folder);
        EXPECT_EQ(table.TableName, c.Table);
        // Without a correlation name of its own, a table goes by its bare name, free of folder and
        // .dat.
        EXPECT_EQ(table.CorrelationName, c.Table);
    }
    // A plain name in the in-memory database stays there.
    auto statement = Parse("DELETE FROM Work", &MemoryDatabase());
    EXPECT_EQ(statement->GetQuery().SourceTables[0]->DatabaseName, "Memory");
}

}  // namespace
