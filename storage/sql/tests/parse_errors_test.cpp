// Faulty statements and the exact 11949 error each raises: message, line and column.

#include <gtest/gtest.h>

#include <string>

#include "storage/sql/tests/sql_test_support.h"

namespace {

using sqltest::SqlTest;

// Pairs a faulty statement with the error that parsing it must raise. The tests group such pairs
// by kind of statement and hand them to CheckTable, which runs the texts through ParseError and
// compares code, message, line and column. Positions count from 1, and a fault at the end of the
// text lies one past its last character: "SELECT a" has 8 characters and reports column 9.
// Messages are compared whole, so a changed word or space in the parser's wording fails here.
struct TErrorCase {
    std::string Text;
    std::string Detail;  // the message, " in " and the context included
    std::int32_t Line;
    std::int32_t Column;
};

class ParseErrorsTest : public SqlTest {
  protected:
    // StartLine and StartColumn say where the first character of a text is taken to stand, so the
    // positions in Cases must already include them. With the defaults of 1, a column is the
    // character's offset in its line plus one.
    void CheckTable(const std::vector<TErrorCase>& Cases, std::int32_t StartLine = 1,
                    std::int32_t StartColumn = 1) {
        for (const TErrorCase& c : Cases) {
            SCOPED_TRACE(c.Text);
            const auto error = ParseError(c.Text, StartLine, StartColumn);
            // The error is dereferenced below, so a text that parses must stop here. The assertion
            // leaves CheckTable alone: the remaining cases of the table are skipped, but the
            // calling test goes on. A wrong code, message or position lets the loop continue.
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->Code, vovida::VOVIDA_SQLPARSE);
            EXPECT_EQ(error->Detail, c.Detail);
            EXPECT_EQ(error->Line, c.Line);
            EXPECT_EQ(error->Column, c.Column);
        }
    }
};

// The words stand in the order the parser prints them. The type is std::string so that "Missing "
// + kStatementWords concatenates; adding two character pointers would not compile.
const std::string kStatementWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

// A message reads "Missing ..." when the text ends too early and "Expected ... but instead found
// ..." when another token stands there. The context before "SQL statement" stays empty until the
// head is known, then names it, as in CREATE UNIQUE. A quoted "SELECT" counts as a name, not as
// the keyword, and is quoted back with its quotes.
TEST_F(ParseErrorsTest, StatementHeads) {
    CheckTable({
        {"", "Missing " + kStatementWords + " in SQL statement", 1, 1},
        {"  FOO x", "Expected " + kStatementWords + " but instead found FOO in SQL statement", 1, 3},
        {"CREATE VIEW v", "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
        {"DROP VIEW v", "Expected TABLE or INDEX but instead found VIEW in SQL statement", 1, 6},
        {"ALTER t", "Expected TABLE but instead found t in SQL statement", 1, 7},
        {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement", 1, 7},
        {"(INSERT", "Expected SELECT but instead found INSERT in SQL statement", 1, 2},
        {"\"SELECT\" a FROM t", "Expected " + kStatementWords + " but instead found \"SELECT\" in SQL statement", 1, 1},
        {"CREATE UNIQUE x", "Expected INDEX but instead found x in CREATE UNIQUE SQL statement", 1, 15},
        // The context keeps the head's spacing as written.
        {"CREATE  TABLE t (a CHAR)", "Expected ( but instead found ) in CREATE  TABLE SQL statement", 1, 24},
    });
}

// Some errors point at the start of a construct, not at the token that breaks the rule. "SELECT a
// + SUM(b)" reports column 8, where the expression begins. "FROM t, T" shows that names are
// compared without regard to case: the message spells the second name, T, but column 15 is that of
// the first table, t. The messages "Invalid expression X found  in" hold two spaces before "in",
// which the comparison needs.
TEST_F(ParseErrorsTest, Select) {
    // Several cases depend on the place of a word. Parameters pass in WHERE but not in ORDER BY or
    // HAVING, so the reported "?" is the second one, at column 38. INTO is refused inside a sub
    // query, and UNION after ORDER BY. FULL is no join word: after an ON condition it is an
    // invalid part of the expression. TOP 3000000000 exceeds 2147483647, the largest signed 32-bit
    // number, and so is not taken as an Integer.
    CheckTable({
        {"SELECT a", "Missing FROM in SELECT SQL statement", 1, 9},
        {"SELECT a FROM", "Missing table name in SELECT SQL statement", 1, 14},
        {"(SELECT a FROM t", "Missing ) in SELECT SQL statement", 1, 17},
        {"SELECT a FROM t ORDER BY a UNION SELECT a FROM u",
         "Expected end of statement but instead found UNION in SELECT SQL statement", 1, 28},
        {"SELECT a FROM t UNION DELETE FROM u",
         "Expected SELECT but instead found DELETE in SELECT SQL statement", 1, 23},
        {"SELECT a + SUM(b) FROM t",
         "Invalid use of non-aggregated column in expression in SELECT SQL statement", 1, 8},
        {"SELECT SUM(MAX(b)) FROM t", "Invalid nesting of aggregate functions in SELECT SQL statement", 1, 8},
        {"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)",
         "Invalid expression INTO found  in SELECT SQL statement", 1, 38},
        {"SELECT * FROM a JOIN b ON a.x = b.x FULL JOIN c ON 1=1",
         "Invalid expression FULL found  in SELECT SQL statement", 1, 37},
        {"SELECT * FROM (a JOIN b ON a.x = b.x", "Missing ) in SELECT SQL statement", 1, 37},
        {"SELECT a FROM t, T", "Duplicate table or table correlation name T in SELECT SQL statement", 1, 15},
        {"SELECT a FROM t x, u JOIN v x ON 1=1",
         "Duplicate table or table correlation name x in SELECT SQL statement", 1, 15},
        {"SELECT a FROM t TOP x", "Expected Integer but instead found x in SELECT SQL statement", 1, 21},
        {"SELECT a FROM t TOP 3000000000", "Expected Integer but instead found 3000000000 in SELECT SQL statement", 1, 21},
        {"SELECT a FROM t LOCALE CODE 99999", "Expected locale code but instead found 99999 in SELECT SQL statement", 1, 29},
        {"SELECT a FROM t LOCALE Klingon", "Expected locale constant but instead found Klingon in SELECT SQL statement", 1, 24},
        {"SELECT a FROM t ENCRYPTED 'x'", "Expected WITH but instead found 'x' in SELECT SQL statement", 1, 27},
        {"SELECT a FROM t ENCRYPTED WITH x", "Expected String but instead found x in SELECT SQL statement", 1, 32},
        {"SELECT a FROM t GROUP a", "Expected BY but instead found a in SELECT SQL statement", 1, 23},
        {"SELECT a FROM t ORDER BY (a + 1)",
         "Expected column name, or constant value but instead found + in SELECT SQL statement", 1, 29},
        {"SELECT a AS 5 FROM t", "Expected column name but instead found 5 in SELECT SQL statement", 1, 13},
        {"SELECT @x", "Expected @ but instead found x in SELECT SQL statement", 1, 9},
        {"SELECT @@ID", "Expected IDENTITY but instead found ID in SELECT SQL statement", 1, 10},
        {"SELECT a FROM t AS 'x'", "Expected table correlation name but instead found 'x' in SELECT SQL statement", 1, 20},
        {"SELECT a FROM t JOIN u", "Missing ON in SELECT SQL statement", 1, 23},
        {"SELECT a FROM t INNER u", "Expected JOIN but instead found u in SELECT SQL statement", 1, 23},
        {"SELECT a FROM t WHERE", "Missing expression in SELECT SQL statement", 1, 22},
        {"SELECT a FROM t WHERE a = ? ORDER BY ?", "Invalid expression ? found  in SELECT SQL statement", 1, 38},
        {"SELECT a FROM t WHERE a = 1 HAVING ? > 1", "Invalid expression ? found  in SELECT SQL statement", 1, 36},
    });
}

// The FROM clause of an UPDATE must begin with the updated table. A different correlation name
// there is refused, but leaving it out is accepted: "UPDATE t y ... FROM t" fails only later, at
// the comma. In "UPDATE t a = 1" the word a is read as a correlation name, so the missing SET is
// noticed at the "=" in column 12.
TEST_F(ParseErrorsTest, DataChanges) {
    // COMMIT as a clause needs INTERVAL or FLUSH after it and refuses WORK, while the COMMIT
    // statement takes WORK, though only before FLUSH. Sub queries are refused in the values of
    // SET, and VALUES refuses a qualified name at its dot.
    CheckTable({
        {"INSERT t VALUES (1)", "Expected INTO but instead found t in INSERT SQL statement", 1, 8},
        {"INSERT INTO t VALUES (u.a)", "Invalid expression . found  in INSERT SQL statement", 1, 24},
        {"INSERT INTO t (a) 5", "Expected VALUES or SELECT but instead found 5 in INSERT SQL statement", 1, 19},
        {"INSERT INTO t (a 5", "Expected ) but instead found 5 in INSERT SQL statement", 1, 18},
        {"INSERT INTO t (1) VALUES (1)", "Expected column name but instead found 1 in INSERT SQL statement", 1, 16},
        // The nested SELECT leaves its context behind.
        {"INSERT INTO t (SELECT * FROM u", "Missing ) in SELECT SQL statement", 1, 31},
        {"INSERT INTO t SELECT * FROM u COMMIT", "Missing INTERVAL and/or FLUSH in SELECT SQL statement", 1, 37},
        {"UPDATE t a = 1", "Expected SET but instead found = in UPDATE SQL statement", 1, 12},
        {"UPDATE t SET a 1", "Expected = but instead found 1 in UPDATE SQL statement", 1, 16},
        {"UPDATE t SET a = b IN (SELECT c FROM u)",
         "Invalid expression SELECT found  in UPDATE SQL statement", 1, 24},
        {"UPDATE t SET a = 1 FROM u WHERE a = 1",
         "Expected UPDATE table name but instead found u WHERE in UPDATE SQL statement", 1, 25},
        {"UPDATE t SET a = 1 FROM t AS x",
         "Expected UPDATE table correlation name but instead found x in UPDATE SQL statement", 1, 30},
        {"UPDATE t y SET a = 1 FROM t WHERE 1=1, u",
         "Expected end of statement but instead found , in UPDATE SQL statement", 1, 38},
        {"DELETE t", "Expected FROM but instead found t in DELETE SQL statement", 1, 8},
        {"DELETE FROM a, a", "Duplicate table or table correlation name a in DELETE SQL statement", 1, 13},
        {"DELETE FROM t COMMIT", "Missing INTERVAL and/or FLUSH in DELETE SQL statement", 1, 21},
        {"DELETE FROM t COMMIT INTERVAL", "Missing Integer in DELETE SQL statement", 1, 30},
        {"DELETE FROM t COMMIT WORK", "Expected INTERVAL and/or FLUSH but instead found WORK in DELETE SQL statement", 1, 22},
        {"START TRANSACTION WITH", "Missing table name in START TRANSACTION SQL statement", 1, 23},
        {"ROLLBACK now", "Expected end of statement but instead found now in ROLLBACK SQL statement", 1, 10},
        {"COMMIT FLUSH WORK", "Expected end of statement but instead found WORK in COMMIT SQL statement", 1, 14},
    });
}

// After a comma in CREATE TABLE, INDEX is read as a column name, so the error falls on PAGE, where
// a data type should stand. CHAR(0) is reported at the column's name, 17, not at the length.
// Numbers out of range are refused like wrong tokens: COMPRESS 300 gives "Expected Integer". File
// names must be names, bare or in double quotes; a string in single quotes is refused. "DROP INDEX
// t." needs an index name once the dot is written.
TEST_F(ParseErrorsTest, TableStatements) {
    CheckTable({
        {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
         "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement", 1, 34},
        {"CREATE TABLE t (a)", "Expected SQL data type but instead found ) in CREATE TABLE SQL statement", 1, 18},
        {"CREATE TABLE t (a INTEGER CHARCASE MIXED)",
         "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement", 1, 36},
        {"CREATE TABLE t (a INTEGER DEFAULT x)",
         "Expected default expression but instead found x in CREATE TABLE SQL statement", 1, 35},
        {"CREATE TABLE t (a INTEGER NOT 5)", "Expected NULL but instead found 5 in CREATE TABLE SQL statement", 1, 31},
        {"CREATE TABLE t (a INTEGER USER VERSION 1)",
         "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement", 1, 32},
        {"CREATE TABLE t (a INTEGER, PRIMARY (a))", "Expected KEY but instead found ( in CREATE TABLE SQL statement", 1, 36},
        {"CREATE TABLE t (a INTEGER COMPRESS 300)", "Expected Integer but instead found 300 in CREATE TABLE SQL statement", 1, 36},
        {"CREATE TABLE t (a CHAR(0))",
         "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement", 1, 17},
        {"CREATE TABLE IF EXISTS t (a INTEGER)", "Expected NOT but instead found EXISTS in CREATE TABLE SQL statement", 1, 17},
        {"CREATE INDEX i ON t (a) COMPRESS SOME",
         "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE INDEX SQL statement", 1, 34},
        {"CREATE INDEX 'i' ON t (a)", "Expected index name but instead found 'i' in CREATE INDEX SQL statement", 1, 14},
        {"CREATE INDEX i t (a)", "Expected ON but instead found t in CREATE INDEX SQL statement", 1, 16},
        {"ALTER TABLE t REDEFINE b 5", "Expected column name but instead found 5 in ALTER TABLE SQL statement", 1, 26},
        {"ALTER TABLE t ADD c", "Missing SQL data type in ALTER TABLE SQL statement", 1, 20},
        {"ALTER TABLE t ADD c INTEGER AT x", "Expected Integer but instead found x in ALTER TABLE SQL statement", 1, 32},
        {"EXPORT TABLE t TO '/tmp/x'", "Expected file name but instead found '/tmp/x' in EXPORT TABLE SQL statement", 1, 19},
        {"EXPORT TABLE t FROM x", "Expected TO but instead found FROM in EXPORT TABLE SQL statement", 1, 16},
        {"EXPORT TABLE t TO x COLUMNS (a, 'b')", "Expected column name but instead found 'b' in EXPORT TABLE SQL statement", 1, 33},
        {"EXPORT TABLE t TO x DELIMITER a", "Expected NULL, String expression but instead found a in EXPORT TABLE SQL statement", 1, 31},
        {"IMPORT TABLE t FROM x DATE 5", "Expected date format string but instead found 5 in IMPORT TABLE SQL statement", 1, 28},
        {"IMPORT TABLE t FROM x WITH 5", "Expected HEADERS but instead found 5 in IMPORT TABLE SQL statement", 1, 28},
        {"DROP INDEX t.", "Missing index name in DROP INDEX SQL statement", 1, 14},
        {"RENAME TABLE t u", "Expected TO but instead found u in RENAME TABLE SQL statement", 1, 16},
        {"OPTIMIZE TABLE t ON", "Missing index name in OPTIMIZE TABLE SQL statement", 1, 20},
        {"DROP TABLE IF t", "Expected EXISTS but instead found t in DROP TABLE SQL statement", 1, 15},
        {"EMPTY TABLE t u", "Expected end of statement but instead found u in EMPTY TABLE SQL statement", 1, 15},
    });
}

TEST_F(ParseErrorsTest, PositionsCountFromTheStartingLineAndColumn) {
    CheckTable(
        {
            {"FOO", "Expected " + kStatementWords + " but instead found FOO in SQL statement", 10, 5},
            {"SELECT a\r\n  FROM t\r\n  WHERE a =", "Missing expression in SELECT SQL statement", 12, 12},
            {"SELECT a\n/* a\ncomment */ FROM t x, u x", "Duplicate table or table correlation name x in SELECT SQL statement", 12, 17},
        },
        10, 5);
}

// Names, file names and passwords longer than a short string are refused at their
// token instead of being cut into another name.
TEST_F(ParseErrorsTest, OverlongNamesAreRefused) {
    const std::string longName(256, 'x');
    // Two parts of 200 characters each fit the limit, but joined by a backslash they make 401,
    // which shows that the limit holds for the name as written, folder included.
    const std::string longPart(200, 'y');
    CheckTable({
        {"DELETE FROM " + longName, "Table name longer than 255 characters in DELETE SQL statement", 1, 13},
        {"DELETE FROM " + longPart + "\\" + longPart,
         "Table name longer than 255 characters in DELETE SQL statement", 1, 13},
        {"EXPORT TABLE t TO \"" + longName + "\"", "File name longer than 255 characters in EXPORT TABLE SQL statement", 1, 19},
        {"SELECT a FROM t ENCRYPTED WITH '" + longName + "'",
         "Password longer than 255 characters in SELECT SQL statement", 1, 32},
    });
    // The limit itself is allowed: 255 characters parse, 256 do not.
    EXPECT_FALSE(ParseError("DELETE FROM " + std::string(255, 'x')).has_value());
}

TEST_F(ParseErrorsTest, SubQueriesNestTooDeeplyAtSomePoint) {
    std::string text = "SELECT a FROM t WHERE a";
    // 100 levels go well past the limit, and the loop after the next line closes as many
    // parentheses, so that depth is the only fault in the text.
    for (int i = 0; i < 100; ++i) text += " IN (SELECT a FROM t WHERE a";
    text += " = 1";
    for (int i = 0; i < 100; ++i) text += ")";
    const auto error = ParseError(text);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Detail, "Expression nested too deeply at SELECT in SELECT SQL statement");
    // The opening text has 23 characters and each level adds 28, of which " IN (" takes the first
    // 5. The first nested SELECT thus stands at 24 + 5 = 29, and the one after 64 more levels at
    // 24 + 1792 + 5 = 1821. So 64 nested queries are accepted and the 65th is refused; a changed
    // limit means a changed factor here.
    EXPECT_EQ(error->Column, 24 + 28 * 64 + 5);
}

}  // namespace
