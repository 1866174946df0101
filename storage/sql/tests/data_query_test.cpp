// The parsed statement model: initial values, kind names and rights, ownership of
// cursors and nested queries, and what a failed prepare leaves behind.

#include <gtest/gtest.h>

#include <string>

#include "storage/engine/data_cursor.h"
#include "storage/expr/expression_parser.h"
#include "storage/sql/tests/sql_test_support.h"

namespace {

using sqltest::SqlTest;
using vovida::TDataQuery;
using vovida::TQueryStatement;

using DataQueryTest = SqlTest;

// Pins the defaults that a query holds before any text is parsed; a changed default in the model
// has to be changed here too.
TEST_F(DataQueryTest, FreshQueryHasTheInitialValues) {
    TQueryStatement statement(*database);
    const TDataQuery& q = statement.GetQuery();
    EXPECT_EQ(q.StatementKind, 0);
    EXPECT_EQ(q.ParentQuery, nullptr);
    EXPECT_EQ(q.MaxRows, -1);
    EXPECT_EQ(q.TopCount, -1);
    EXPECT_EQ(q.IndexPageSize, 4096);
    EXPECT_EQ(q.BlobBlockSize, 512);
    EXPECT_EQ(q.UserMajorVersion, 1);
    EXPECT_EQ(q.UserMinorVersion, 0);
    EXPECT_EQ(q.LastAutoInc, -1);
    EXPECT_EQ(q.DateFormat, "yyyy-mm-dd");
    EXPECT_EQ(q.TimeFormat, "hh:mm:ss.zzz ampm");
    EXPECT_EQ(q.DecimalSeparator, '.');
    EXPECT_EQ(q.Delimiter, '\0');
    EXPECT_TRUE(q.SpaceChars.IsEmpty());
    EXPECT_TRUE(q.IncludeChars.IsEmpty());
    // An unset optional is a state of its own here, distinct from a list that is present but
    // empty.
    EXPECT_FALSE(q.ColumnNames.has_value());
    EXPECT_FALSE(q.TransactionTables.has_value());
    EXPECT_FALSE(q.LiveRequested);
    EXPECT_EQ(q.Locale, 0u);
    // The statement's row limit starts at 0 while the query's MaxRows starts at -1, so neither can
    // stand in for the other.
    EXPECT_EQ(statement.GetMaxRowCount(), 0);
    EXPECT_EQ(statement.GetParameterCount(), 0);
}

TEST_F(DataQueryTest, KindNamesAndRights) {
    struct TKindCase {
        std::uint8_t Kind;
        const char* Name;
        std::int32_t Right;
    };
    // Kinds 0 and 23 lie just outside the known range 1 to 22 and give UNKNOWN. A right of -1 does
    // not mark an unknown kind by itself: the three transaction statements have it too. Several
    // kinds share a right, as DELETE and EMPTY TABLE share 3.
    const TKindCase cases[] = {
        {1, "SELECT", 0},          {2, "INSERT", 1},         {3, "UPDATE", 2},
        {4, "DELETE", 3},          {5, "CREATE TABLE", 4},   {6, "ALTER TABLE", 5},
        {7, "EMPTY TABLE", 3},     {8, "OPTIMIZE TABLE", 8}, {9, "EXPORT TABLE", 0},
        {10, "IMPORT TABLE", 1},   {11, "VERIFY TABLE", 8},  {12, "REPAIR TABLE", 8},
        {13, "UPGRADE TABLE", 8},  {14, "DROP TABLE", 6},    {15, "RENAME TABLE", 7},
        {16, "CREATE INDEX", 4},   {17, "DROP INDEX", 6},    {18, "START TRANSACTION", -1},
        {19, "ROLLBACK", -1},      {20, "COMMIT", -1},       {21, "BACKUP", 9},
        {22, "RESTORE", 10},       {0, "UNKNOWN", -1},       {23, "UNKNOWN", -1},
    };
    for (const TKindCase& c : cases) {
        // The cast makes a failure print the kind as a number; a std::uint8_t would be streamed as
        // a character.
        EXPECT_EQ(vovida::StatementKindToText(c.Kind), c.Name) << int(c.Kind);
        EXPECT_EQ(vovida::StatementKindRight(c.Kind), c.Right) << int(c.Kind);
    }
}

// A prepare that fails frees the trees it built: the parameter list must not keep
// nodes of them, and nothing of the failed statement may stay in the query.
TEST_F(DataQueryTest, FailedPrepareLeavesNoParametersAndAnEmptyQuery) {
    TQueryStatement statement(*database);
    // The error sits at the very end of the text, after both ? markers, one of them inside the
    // nested SELECT, so there are parameters and a sub-query to clean up when the parse throws.
    EXPECT_THROW(statement.Parse("SELECT a FROM t WHERE a = ? AND b IN (SELECT c FROM u WHERE "
                                 "d = ?) ORDER BY x y",
                                 1, 1, false),
                 vovida::EVOVIDAEngineError);
    EXPECT_EQ(statement.GetParameterCount(), 0);
    EXPECT_TRUE(statement.GetParameters().empty());
    EXPECT_EQ(statement.GetQuery().StatementKind, 0);
    EXPECT_TRUE(statement.GetQuery().SourceTables.empty());
    // The parser must point at the outer query again, not at the nested one it had entered.
    EXPECT_EQ(statement.GetParser().CurrentQuery, &statement.GetQuery());
    // The handle can take another text.
    statement.Parse("UPDATE t SET a = ?", 1, 1, false);
    // A count of 3 would mean that the two markers of the failed text were carried over.
    EXPECT_EQ(statement.GetParameterCount(), 1);
    EXPECT_EQ(statement.GetQuery().SourceTables.size(), 1u);
}

TEST_F(DataQueryTest, HandlesRegisterWithTheirDatabase) {
    auto statement = Parse("SELECT a FROM t");
    // ASSERT rather than EXPECT, because the next line indexes the first element.
    ASSERT_EQ(database->GetQueryStatements().size(), 1u);
    EXPECT_EQ(database->GetQueryStatements()[0], statement.get());
    statement.reset();
    EXPECT_TRUE(database->GetQueryStatements().empty());
}

// A result cursor borrowed from the first source table is freed once, by the table.
TEST_F(DataQueryTest, BorrowedResultCursorIsFreedOnceByItsSourceTable) {
    auto statement = Parse("SELECT * FROM t");
    TDataQuery& query = statement->GetQuery();
    auto* cursor = new vovida::TDataCursor(*database);
    query.SourceTables[0]->Cursor = cursor;
    query.ResultCursor = cursor;
    // Table and query now hold the same pointer. This flag tells the query that the cursor is not
    // its own to free; without it both owners would delete it.
    query.BorrowedCursor = true;
    ASSERT_EQ(database->GetCursors().size(), 1u);
    statement.reset();
    EXPECT_TRUE(database->GetCursors().empty());
    EXPECT_FALSE(vovida::TSafeObject::IsValid(cursor));
}

// Counterpart of the borrowed case: three distinct cursors and BorrowedCursor left unset, so the
// query frees its ResultCursor itself and each source table frees its own.
TEST_F(DataQueryTest, OwnedResultCursorAndSourceCursorsAreEachFreed) {
    auto statement = Parse("SELECT a FROM t, u");
    TDataQuery& query = statement->GetQuery();
    query.SourceTables[0]->Cursor = new vovida::TDataCursor(*database);
    query.SourceTables[1]->Cursor = new vovida::TDataCursor(*database);
    query.ResultCursor = new vovida::TDataCursor(*database);
    ASSERT_EQ(database->GetCursors().size(), 3u);
    statement.reset();
    EXPECT_TRUE(database->GetCursors().empty());
}

// A database that goes first frees the handles still registered with it; their
// cursors went with the database before them and are not freed again.
TEST_F(DataQueryTest, DatabaseFreesItsHandlesAndTheirCursorsOnce) {
    auto statement = std::make_unique<TQueryStatement>(*database);
    statement->Parse("SELECT a FROM t", 1, 1, false);
    statement->GetQuery().SourceTables[0]->Cursor = new vovida::TDataCursor(*database);
    // Ownership is given up before the database closes, since closing deletes the handle and the
    // unique_ptr would otherwise delete it a second time.
    TQueryStatement* handle = statement.release();
    session->CloseDatabase(database, false);
    // The fixture's pointer would dangle after the close, so it is cleared.
    database = nullptr;
    EXPECT_FALSE(vovida::TSafeObject::IsValid(handle));
}

TEST_F(DataQueryTest, FunctionTablesAreNamedAndOwnedByTheQuery) {
    auto statement = Parse("SELECT a FROM t");
    // The path is split at its backslashes: Memory becomes the database name and Counter the table
    // name. The returned pointer is only a view; the entry in FunctionTables owns the table.
    vovida::TExpressionSourceTable* table =
        statement->GetQuery().AddFunctionSourceTable("\\Memory\\Counter");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetTableName(), "Counter");
    ASSERT_EQ(statement->GetQuery().FunctionTables.size(), 1u);
    EXPECT_EQ(statement->GetQuery().FunctionTables[0]->DatabaseName, "Memory");
}

TEST_F(DataQueryTest, CorrelationNamesFollowTheTableNameUntilOneIsGiven) {
    auto statement = Parse("SELECT a FROM t");
    vovida::TSourceTable& table = *statement->GetQuery().SourceTables[0];
    EXPECT_EQ(table.CorrelationName, "t");
    table.SetCorrelationName("x");
    // The path is taken apart: the folder "other" becomes the database name, and "u" remains as
    // the table name without its extension. The correlation name was set explicitly before, so it
    // stays "x" instead of following to "u".
    table.SetTableName("other/u.dat");
    EXPECT_EQ(table.TableName, "u");
    EXPECT_EQ(table.DatabaseName, "other");
    EXPECT_EQ(table.CorrelationName, "x");
}

}  // namespace
