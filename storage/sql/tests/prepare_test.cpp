// Statements prepared against a small fixture of real tables: the exact 11949
// message, line and column of every refusal found before rows are read, the
// canned result tables read back through their cursor, where the parts of WHERE
// and ON conditions go, the join structure, and the definitions of CREATE TABLE,
// CREATE INDEX and ALTER TABLE.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/tests/table_file_support.h"
#include "storage/expr/expression_tree.h"
#include "storage/lib/field_types.h"
#include "storage/sql/tests/sql_test_support.h"

namespace {

using namespace vovida;
using enginetest::MakeField;

// The fixture builds Items, Orders and Stock as real tables in the test database, and each test
// prepares SQL text against them. Prepare hands back the statement so a test can read its query
// and result cursor, while PrepareError turns a refusal into a value that can be compared field by
// field. Both begin from fresh statement objects, so cases in a loop share only the tables, the
// session and its private directory. PrivateFiles then shows whether preparing left anything in
// that directory. Field numbers, index numbers and block sizes expected in the tests come from the
// table definitions in the constructor.
class PrepareTest : public sqltest::SqlTest {
  protected:
    // The session gets the temporary directory before any table is made, so PrivateFiles counts
    // entries in a directory that belongs to this fixture alone.
    PrepareTest() {
        session->SetPrivateDir(privateDir.path());
        // Items: ID (primary), Name (index ByName), Amount, Notes (memo), Code.
        CreateTable("Items",
                    {MakeField("ID", kTypeInteger), MakeField("Name", kTypeString, 20),
                     MakeField("Amount", kTypeFloat), MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
                     MakeField("Code", kTypeString, 10)},
                    {1}, {{"ByName", {2}}}, 1024);
        // Orders and Stock have no declared index, unlike Items. That difference carries several
        // cases: ADD PRIMARY KEY is accepted for Orders but refused for Items. The block size of
        // 512 against 1024 for Items also lets a result table show which source its own size was
        // taken from.
        CreateTable("Orders",
                    {MakeField("ID", kTypeInteger), MakeField("ItemID", kTypeInteger),
                     MakeField("Qty", kTypeInteger)},
                    {}, {}, 512);
        // Stock shares the ItemID column name with Orders and serves as the third table in join
        // cases.
        CreateTable("Stock", {MakeField("ItemID", kTypeInteger), MakeField("Place", kTypeString, 10)},
                    {}, {}, 512);
    }

    // Translates the short lists into a table definition and creates the table through a temporary
    // cursor. Primary and the Secondary lists hold one-based field numbers, so {2} for ByName
    // means the Name column of Items. Reordering the columns of a fixture table therefore changes
    // what its indexes cover as well as the numbers expected by the tests.
    void CreateTable(const std::string& Name, std::vector<TFieldDefinition> Fields,
                     std::vector<std::int16_t> Primary,
                     std::vector<std::pair<std::string, std::vector<std::int16_t>>> Secondary,
                     std::int32_t BlobBlockSize) {
        TTableDefinition definition;
        // Numbers follow list position starting at 1, overwriting whatever MakeField put there.
        // Orders gets ID 1, ItemID 2 and Qty 3, which the ALTER, INSERT and UPDATE tests rely on.
        for (std::size_t i = 0; i < Fields.size(); ++i)
            Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
        definition.Fields = std::move(Fields);
        definition.BlobBlockSize = BlobBlockSize;
        // With an empty list the definition's primary index is left untouched. The ALTER cases on
        // Orders then see a primary index whose single entry is -1, the number that also results
        // from naming RecordID in a key.
        if (!Primary.empty()) {
            TIndexDefinition primary;
            primary.Unique = true;
            for (std::size_t i = 0; i < Primary.size(); ++i) primary.FieldNumbers[i] = Primary[i];
            definition.PrimaryIndex = primary;
        }
        // Secondary indexes keep the order of the list, so ByName, the first for Items, is index
        // number 1 behind the primary at 0. They are not marked unique, as the primary is.
        for (const auto& [indexName, fields] : Secondary) {
            TIndexDefinition index;
            index.Name = indexName;
            for (std::size_t i = 0; i < fields.size(); ++i) index.FieldNumbers[i] = fields[i];
            definition.SecondaryIndexes.push_back(index);
        }
        TDataCursor cursor(*database);
        cursor.SetTableName(Name);
        // Exclusive access is requested on the cursor before it creates the table. The cursor is
        // local, so it is gone by the time a test prepares a statement on the new table.
        cursor.Exclusive = true;
        cursor.CreateTable(definition, {}, false);
    }

    // Errors are not caught here: a refusal leaves as an exception, which is what EXPECT_NO_THROW
    // checks and what fails a test that expected success. The caller owns the statement and must
    // keep it alive while using references to its query or cursor.
    std::unique_ptr<TQueryStatement> Prepare(const std::string& Text, bool Live = false) {
        auto statement = std::make_unique<TQueryStatement>(*database);
        // The request has to be set before Prepare, because the choice between a live and a canned
        // result is already made when Prepare returns.
        statement->RequestLive = Live;
        statement->Prepare(Text, 1, 1);
        return statement;
    }

    // Returns the code, message and position of an engine error, or an empty optional when the
    // text prepares without one. Only EVOVIDAEngineError is caught, so another kind of exception
    // still escapes and fails the test. Callers must check has_value before reading the result.
    std::optional<sqltest::TParseError> PrepareError(const std::string& Text) {
        TQueryStatement statement(*database);
        try {
            statement.Prepare(Text, 1, 1);
        } catch (const EVOVIDAEngineError& e) {
            return sqltest::TParseError{e.ErrorCode, e.Detail, e.Line, e.Column};
        }
        return std::nullopt;
    }

    // Counts the direct entries of the private directory, without descending into subdirectories.
    std::size_t PrivateFiles() const {
        std::size_t count = 0;
        // Only the number of entries matters; the cast to void keeps the unused loop variable from
        // raising a warning.
        for (const auto& entry : std::filesystem::directory_iterator(privateDir.path()))
            (void)entry, ++count;
        return count;
    }

    // As a member it exists before the constructor body runs, which passes its path to the
    // session.
    testsupport::TempDir privateDir;
};

// One refused statement with the position at which the error must be reported. The position is
// part of the contract being tested, so even an extra space in Text can shift Column.
struct TErrorCase {
    std::string Text;
    std::string Detail;  // message, " in " and the context
    std::int32_t Line;
    std::int32_t Column;
    // The rows below leave this at its default, so each of them expects the general SQL parse
    // error.
    std::uint16_t Code = VOVIDA_SQLPARSE;
};

// Runs every row through PrepareError and compares message, code and position exactly. The rows
// cover name resolution, select lists, set operations, joins and table definitions, because each
// of these is checked while preparing.
TEST_F(PrepareTest, RefusalsCarryTheirMessageLineAndColumn) {
    // Shared ending of the SELECT messages. Rows for other statements spell out their own ending,
    // since the message names the kind of statement.
    const std::string sel = " in SELECT SQL statement";
    // Builds 128 terms, one above the limit of 127. Each term with its separator takes four
    // characters and the list starts at column 31, so the first term over the limit stands at 31 +
    // 127 * 4 = 539.
    std::string manyOrder = "SELECT ID FROM Items ORDER BY ";
    for (int i = 0; i < 128; ++i) manyOrder += (i ? ", " : "") + std::string("ID");
    // Same count, but the separator is a bare comma, so a term takes three characters and the
    // 128th stands at 31 + 127 * 3 = 412.
    std::string manyGroup = "SELECT ID FROM Items GROUP BY ";
    for (int i = 0; i < 128; ++i) manyGroup += (i ? "," : "") + std::string("ID");
    // The reported position is not always the start of the faulty clause. HAVING without GROUP BY
    // points at the last token of the condition, the 1 at column 34. A repeated correlation name
    // points at the first table, Items at column 15, although the message names the second, A. A
    // wrong number of INSERT values points at the last listed column: Qty at 25, or ID at 21 when
    // it is the only one. In the three-table join, s is refused at column 51 because Stock is
    // joined only after that condition.
    const std::vector<TErrorCase> cases = {
        // validation and name resolution
        {"SELECT ID FROM Items HAVING ID > 1",
         "A GROUP BY clause must exist in order to use the HAVING clause" + sel, 1, 34},
        {"SELECT ID FROM Items ORDER BY 2", "Expected column number but instead found 2" + sel, 1, 31},
        {"SELECT ID FROM Items ORDER BY 0", "Expected column number but instead found 0" + sel, 1, 31},
        {"SELECT ID FROM Items ORDER BY Nope", "Expected column name but instead found Nope" + sel, 1, 31},
        {"SELECT Notes FROM Items ORDER BY 1", "Invalid ORDER BY BLOB column number" + sel, 1, 34},
        {"SELECT Notes FROM Items ORDER BY Notes", "Invalid ORDER BY BLOB column name" + sel, 1, 34},
        {"SELECT Notes FROM Items GROUP BY 1", "Invalid GROUP BY BLOB column number" + sel, 1, 34},
        {"SELECT Notes FROM Items GROUP BY Notes", "Invalid GROUP BY BLOB column name" + sel, 1, 34},
        {"SELECT DISTINCT ID, Notes FROM Items", "Invalid DISTINCT BLOB column" + sel, 1, 21},
        {"SELECT ID, SUM(Amount) FROM Items GROUP BY ID HAVING SUM(Qty) > 1",
         "Expected column name but instead found Qty" + sel, 1, 58},
        {"SELECT ID, SUM(Amount) FROM Items GROUP BY ID HAVING MAX(Amount) > 1",
         "Expression in HAVING clause not found in source columns" + sel, 1, 54},
        {manyOrder, "Maximum number of ORDER BY columns (127) exceeded" + sel, 1,
         static_cast<std::int32_t>(31 + 127 * 4)},
        {manyGroup, "Maximum number of GROUP BY columns (127) exceeded" + sel, 1,
         static_cast<std::int32_t>(31 + 127 * 3)},
        {"SELECT * FROM Items a, Orders A", "Duplicate table or table correlation name A" + sel, 1, 15},
        {"INSERT INTO Orders (ID, Qty) VALUES (1)",
         "The number of columns must match match the number of values in INSERT SQL statement", 1, 25},
        {"INSERT INTO Orders (ID) VALUES (1, 2)",
         "The number of columns must match match the number of values in INSERT SQL statement", 1, 21},
        {"UPDATE Orders SET Nope = 1", "Expected column name but instead found Nope in UPDATE SQL statement",
         1, 19},
        {"UPDATE Orders SET * = 1", "Expected column name but instead found * in UPDATE SQL statement", 1,
         19},
        {"UPDATE Orders o SET i.Name = 'x' FROM Orders o, Items i",
         "Only columns from the table being updated can be assigned a value in UPDATE SQL statement", 1,
         21},
        {"INSERT INTO Orders (ID) VALUES (Qty)",
         "Expected column name but instead found Qty in INSERT SQL statement", 1, 33},
        // select list
        {"SELECT * AS x FROM Items", "Invalid use of column correlation name x" + sel, 1, 13},
        {"SELECT i.* AS x FROM Items i", "Invalid use of column correlation name x" + sel, 1, 15},
        {"SELECT z.* FROM Items", "Expected column name but instead found z.*" + sel, 1, 8},
        {"SELECT NULL FROM Items", "Invalid column expression" + sel, 1, 8},
        {"SELECT ID, COUNT(*) FROM Items",
         "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing" + sel, 1, 12},
        {"SELECT ID, MAX(Qty) + 1 FROM Orders",
         "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing" + sel, 1, 12},
        {"SELECT ID FROM Items WHERE ID IN (SELECT ID, Qty FROM Orders)",
         "The number of columns in an IN sub-query cannot be more than 1" + sel, 1, 46},
        {"SELECT ID, Name FROM Items UNION SELECT ID FROM Orders",
         "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must "
         "match" + sel,
         1, 41},
        {"SELECT ID FROM Items UNION SELECT ID, Qty FROM Orders",
         "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must "
         "match" + sel,
         1, 39},
        {"SELECT Notes FROM Items UNION SELECT Notes FROM Items",
         "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries "
         "containing BLOB columns" + sel,
         1, 8},
        {"SELECT Notes FROM Items UNION ALL SELECT Name FROM Items",
         "Expected NULL, Memo, Graphic, or BLOB expression but instead found Name" + sel, 1, 42},
        // join structure
        {"SELECT * FROM Items i JOIN Orders o ON o.Qty = 1",
         "JOIN clause expression for table o is invalid" + sel, 1, 48},
        {"SELECT * FROM Items i JOIN Orders o ON o.ItemID = s.ItemID JOIN Stock s ON s.ItemID = i.ID",
         "Table correlation name s in JOIN clause expression is invalid" + sel, 1, 51},
        {"DELETE FROM Items i RIGHT OUTER JOIN Orders o ON o.ItemID = i.ID",
         "Orders table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement", 1, 38},
        // table definitions
        {"CREATE TABLE New (a INTEGER, PRIMARY KEY (b))",
         "Expected column name but instead found b in CREATE TABLE SQL statement", 1, 43},
        {"CREATE TABLE New (a INTEGER, TEXT INDEX (z))",
         "Expected column name but instead found z in CREATE TABLE SQL statement", 1, 42},
        {"CREATE INDEX ByZ ON Items (Z)",
         "Expected column name but instead found Z in CREATE INDEX SQL statement", 1, 28},
        {"ALTER TABLE Items ADD Name INTEGER",
         "Duplicate Name column not allowed in ALTER TABLE SQL statement", 1, 23},
        {"ALTER TABLE Items DROP Nope", "Expected column name but instead found Nope in ALTER TABLE SQL "
                                        "statement", 1, 24},
        {"ALTER TABLE Items REDEFINE Nope INTEGER",
         "Expected column name but instead found Nope in ALTER TABLE SQL statement", 1, 28},
        {"ALTER TABLE Items ADD PRIMARY KEY (Code)",
         "Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL statement",
         1, 23},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto error = PrepareError(c.Text);
        // Stops the test here when a statement was accepted, as the lines below read the optional.
        // The remaining rows are then not run, and the trace names the text that got through.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->Code, c.Code);
        EXPECT_EQ(error->Detail, c.Detail);
        EXPECT_EQ(error->Line, c.Line);
        EXPECT_EQ(error->Column, c.Column);
    }
    // Checked once after all rows: none of the refused statements may leave an entry behind in the
    // private directory.
    EXPECT_EQ(PrivateFiles(), 0u);
}

// Complements the refusals above with texts that sit right at the limits, and adds the limit on
// result columns, where wildcards count by the columns they expand to.
TEST_F(PrepareTest, ExactlyTheIndexLimitsAreAcceptedAndTheColumnLimitHolds) {
    std::string order = "SELECT ID FROM Items ORDER BY ";
    // 127 terms, one fewer than the refused list in the previous test, so a limit that is off by
    // one in either direction fails one of the two tests.
    for (int i = 0; i < 127; ++i) order += (i ? ", " : "") + std::string("ID");
    EXPECT_NO_THROW(Prepare(order));
    std::string group = "SELECT ID FROM Items GROUP BY ";
    for (int i = 0; i < 128; ++i) group += (i ? "," : "") + std::string("ID");
    // The same 128 GROUP BY terms are refused when they stand alone. In the canned results GROUP
    // BY without ORDER BY also supplies the primary index, with an entry of -1 after its columns;
    // once ORDER BY is present, the primary index comes from there.
    EXPECT_NO_THROW(Prepare(group + " ORDER BY ID"));
    // 3 x 341 + 1 = 1024 columns, and one more.
    std::string select = "SELECT ID";
    // Each Orders.* expands to the three columns of Orders, so 341 of them give 1023 columns
    // besides the leading ID.
    for (int i = 0; i < 341; ++i) select += ", Orders.*";
    // Qty is the 1025th column and the first one over the limit. Only the message is compared
    // here, not its position.
    const auto error = PrepareError(select + ", Qty FROM Orders");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Detail, "Maximum number of columns (1024) exceeded in SELECT SQL statement");
}

// Unqualified names bind to the first table that has them; names ignore case; GROUP
// BY accepts plain columns it does not group.
TEST_F(PrepareTest, NamesBindToTheFirstTableWithoutAmbiguityErrors) {
    // Both tables have an ID column. Orders comes first in FROM, so the unqualified id must belong
    // to o; listing Items first would change the expected table.
    auto statement = Prepare("select id, itemid from ORDERS o, items i where ID = 1");
    const TDataQuery& query = statement->GetQuery();
    EXPECT_EQ(query.ResultColumns[0]->SourceTable, query.FindSourceTable("o"));
    // The lookup ignores case, but the result column keeps the spelling used in the statement
    // rather than the ID of the table definition.
    EXPECT_EQ(query.ResultColumns[0]->ResultName, "id");
    // Qty is neither grouped nor aggregated in its second place in the list, and this is accepted.
    EXPECT_NO_THROW(Prepare("SELECT ItemID, Qty, SUM(Qty) FROM Orders GROUP BY ItemID"));
}

// Expected definition of one result field. Size is nonzero only for the string fields in the cases
// below.
struct TFieldCase {
    std::string Name;
    std::uint8_t Type;
    std::uint16_t Size;
    bool Hidden;
};

// Prepares statements that must produce a separate result table and checks its structure through
// the cursor: fields by position, the primary index, at most one secondary index and the block
// size. The cursor is already open after Prepare, so the table exists before the statement is
// executed.
TEST_F(PrepareTest, CannedResultTablesHaveTheirColumnsHiddenFieldsAndIndexes) {
    struct TCase {
        std::string Text;
        // Listed in position order with hidden fields included, since the cursor's field count is
        // compared with the length of this list.
        std::vector<TFieldCase> Fields;
        std::vector<std::int16_t> Primary;  // field numbers
        std::string Secondary;              // "GroupBy", "Distinct" or ""
        std::vector<std::int16_t> SecondaryFields;
        // Inherited from a source table in the cases below. Zero is a marker for a statement that
        // must be refused, and the other expectations of that row are then not looked at.
        std::int32_t BlobBlockSize;
    };
    // Seventy characters with a visible boundary: the expected field name is the sixty y's, so a
    // name that is too long loses its beginning, not its end.
    const std::string alias70 = std::string(10, 'x') + std::string(60, 'y');
    // Repeated names get a suffix, as in Name_1. Hidden helper fields follow the visible ones, and
    // the Sys__ names end in their own position: Sys__Avg__Count6 is the sixth field. A hidden Max
    // Of Qty appears because the select list holds only MAX(Qty) + 1. The primary index follows
    // ORDER BY first, so ORDER BY Qty gives {2, -1} even with GROUP BY ItemID, which otherwise
    // gives {1, -1}. Without either clause, the first row still starts with field 5, the column
    // made from the primary key of Items.
    const std::vector<TCase> cases = {
        {"SELECT Name, Name, RecordID, Amount + 1, ID AS " + alias70 + " FROM Items",
         {{"Name", kTypeString, 20, false},
          {"Name_1", kTypeString, 20, false},
          {"RecordID_1", kTypeInteger, 0, false},
          {"Expression", kTypeFloat, 0, false},
          {std::string(60, 'y'), kTypeInteger, 0, false}},
         {5, -1}, "", {}, 1024},
        {"SELECT SUM(Qty), SUM(Qty), COUNT(*), AVG(Qty), STDDEV(Qty) FROM Orders",
         {{"Sum Of Qty", kTypeLargeInt, 0, false},
          {"Sum Of Qty_1", kTypeLargeInt, 0, false},
          {"Count Of *", kTypeInteger, 0, false},
          {"Average Of Qty", kTypeLargeInt, 0, false},
          {"StdDev Of Qty", kTypeFloat, 0, false},
          {"Sys__Avg__Count6", kTypeInteger, 0, true},
          {"Sys__StdDev__Count7", kTypeInteger, 0, true},
          {"Sys__StdDev__Sum8", kTypeFloat, 0, true}},
         {-1}, "", {}, 512},
        {"SELECT ItemID, MAX(Qty) + 1 FROM Orders GROUP BY ItemID",
         {{"ItemID", kTypeInteger, 0, false},
          {"Expression", kTypeInteger, 0, false},
          {"Max Of Qty", kTypeInteger, 0, true}},
         {1, -1}, "GroupBy", {1}, 512},
        {"SELECT ItemID, Qty FROM Orders GROUP BY ItemID ORDER BY Qty DESC",
         {{"ItemID", kTypeInteger, 0, false}, {"Qty", kTypeInteger, 0, false}},
         {2, -1}, "GroupBy", {1}, 512},
        {"SELECT DISTINCT Name, Notes FROM Items WHERE ID > 1",
         {{"Name", kTypeString, 20, false}}, {-1}, "", {}, 0},
        {"SELECT DISTINCT o.Qty, s.Place FROM Orders o, Stock s",
         {{"Qty", kTypeInteger, 0, false}, {"Place", kTypeString, 10, false}},
         {-1}, "Distinct", {-2}, 512},
        {"SELECT ID FROM Items INTERSECT SELECT ID FROM Orders",
         {{"ID", kTypeInteger, 0, false}, {"Sys__Intersect__Mark2", kTypeBoolean, 0, true}},
         {1, -1}, "", {}, 1024},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        if (c.BlobBlockSize == 0) {  // a BLOB column under DISTINCT
            EXPECT_TRUE(PrepareError(c.Text).has_value());
            continue;
        }
        auto statement = Prepare(c.Text);
        // The default request is for a canned result, so even a simple one-table query must not
        // come back live.
        EXPECT_FALSE(statement->IsLiveResult());
        TDataCursor* cursor = statement->GetResultCursor();
        ASSERT_NE(cursor, nullptr);
        ASSERT_TRUE(cursor->IsOpen());
        EXPECT_EQ(cursor->GetDisplayName(), "query (" + cursor->GetTableName() + ")");
        EXPECT_EQ(&cursor->GetDirectory(), &cursor->GetDirectory());
        ASSERT_EQ(cursor->GetFieldCount(), static_cast<std::int32_t>(c.Fields.size()));
        for (std::size_t f = 0; f < c.Fields.size(); ++f) {
            // Positions are one-based while the expected list starts at zero, hence f + 1.
            const TCursorFieldDef& field = cursor->GetFieldDefByPosition(static_cast<std::int32_t>(f + 1));
            EXPECT_EQ(field.Name, c.Fields[f].Name) << f;
            EXPECT_EQ(field.FieldType, c.Fields[f].Type) << f << " " << field.Name;
            EXPECT_EQ(field.Size, c.Fields[f].Size) << f;
            EXPECT_EQ(field.Hidden, c.Fields[f].Hidden) << f;
        }
        // Index 0 is the primary and index 1 the first secondary. The length is asserted before
        // the entries are compared, so a missing or an additional entry cannot go unnoticed.
        const TIndexDefinition* primary = cursor->GetIndexDef(0);
        ASSERT_NE(primary, nullptr);
        ASSERT_EQ(primary->ListedFieldCount(), static_cast<std::int32_t>(c.Primary.size()));
        for (std::size_t f = 0; f < c.Primary.size(); ++f) EXPECT_EQ(primary->FieldNumbers[f], c.Primary[f]);
        if (c.Secondary.empty()) {
            EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
        } else {
            ASSERT_EQ(cursor->GetSecondaryIndexCount(), 1);
            const TIndexDefinition* secondary = cursor->GetIndexDef(1);
            EXPECT_EQ(secondary->Name, c.Secondary);
            ASSERT_EQ(secondary->ListedFieldCount(), static_cast<std::int32_t>(c.SecondaryFields.size()));
            for (std::size_t f = 0; f < c.SecondaryFields.size(); ++f)
                EXPECT_EQ(secondary->FieldNumbers[f], c.SecondaryFields[f]);
        }
        // Items brings 1024 and Orders 512. INTERSECT of Items with Orders expects 1024, the size
        // of the first query's table.
        EXPECT_EQ(cursor->GetBlobBlockSize(), c.BlobBlockSize);
        EXPECT_TRUE(cursor->GetDirectory().IsInMemory());
        EXPECT_EQ(PrivateFiles(), 0u) << "a canned result is a table of the in-memory database";
    }
    EXPECT_EQ(PrivateFiles(), 0u);
}

// A result column remembers the table, field number and database it was read from, and the ORDER
// BY options reappear on the primary index of the result table.
TEST_F(PrepareTest, ResultColumnsKeepTheirOriginAndDescendingOrder) {
    auto statement = Prepare("SELECT Name, Code FROM Items ORDER BY Name DESC, Code DESC NOCASE");
    TDataCursor& cursor = *statement->GetResultCursor();
    const TCursorFieldDef& name = cursor.GetFieldDefByPosition(1);
    EXPECT_EQ(name.OriginName, "Items.Name");
    // This is the field number in Items, where Name is second; in the result itself Name is the
    // first column.
    EXPECT_EQ(name.OriginFieldNumber, 2);
    EXPECT_EQ(name.OriginDatabase, database->GetDirectoryPath());
    const TIndexDefinition& primary = *cursor.GetIndexDef(0);
    EXPECT_TRUE(primary.Descending);
    // NOCASE is written once, after the last term, and is expected as a flag on the index as a
    // whole, while descending order is also recorded for each field.
    EXPECT_TRUE(primary.CaseInsensitive);
    EXPECT_TRUE(primary.DescendingFields[0] && primary.DescendingFields[1]);
    // ORDER BY has two terms, so the third slot must stay ascending.
    EXPECT_FALSE(primary.DescendingFields[2]);
}

// Asks for a live result each time and checks when it is granted. An unsuitable query is not an
// error: it prepares normally and reports a canned result instead.
TEST_F(PrepareTest, LiveResultsFollowCanBeLiveAndBorrowTheSourceCursor) {
    struct TCase {
        std::string Text;
        bool Live;
    };
    // The live cases read one table without DISTINCT, aggregates, TOP or INTO. A filter and a
    // calculated column are allowed. ORDER BY is live only where an index can supply the order:
    // Name has ByName, while Code has no index and gets a canned result.
    const std::vector<TCase> cases = {
        {"SELECT * FROM Items WHERE ID > 2", true},
        {"SELECT * FROM Items ORDER BY Name", true},
        {"SELECT * FROM Items ORDER BY Code", false},
        {"SELECT Name, Amount * 2 FROM Items", true},
        {"SELECT DISTINCT Name FROM Items", false},
        {"SELECT * FROM Items i, Orders o", false},
        {"SELECT COUNT(*) FROM Items", false},
        {"SELECT * FROM Items TOP 3", false},
        {"SELECT * INTO Copy FROM Items", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        auto statement = Prepare(c.Text, true);
        EXPECT_EQ(statement->IsLiveResult(), c.Live);
        EXPECT_EQ(statement->IsBorrowedCursor(), c.Live);
        if (c.Live) {
            const TDataQuery& query = statement->GetQuery();
            // No second cursor exists for a live result. The statement hands out the cursor of its
            // only source table, so changes made to it are changes to the query's source.
            EXPECT_EQ(statement->GetResultCursor(), query.SourceTables.front()->Cursor);
            EXPECT_TRUE(statement->GetResultCursor()->StatementResult);
        }
    }
    auto live = Prepare("SELECT Name AS N, Amount * 2 FROM Items ORDER BY Name", true);
    TDataCursor& cursor = *live->GetResultCursor();
    // The borrowed cursor shows only the two selected columns, under their result names, although
    // Items has five.
    EXPECT_EQ(cursor.GetFieldCount(), 2);
    EXPECT_EQ(cursor.GetFieldDefByPosition(1).Name, "N");
    EXPECT_TRUE(cursor.GetFieldDefByPosition(2).Calculated);
    // Index 1 is ByName, the one chosen to deliver the order by Name.
    EXPECT_EQ(live->GetQuery().OrderByIndex, 1);
    EXPECT_EQ(PrivateFiles(), 0u);
}

// The target table of SELECT INTO comes into being during Prepare, and preparing again with the
// same target replaces its structure.
TEST_F(PrepareTest, SelectIntoReplacesItsTargetWhenPrepared) {
    // The memory directory is used for the target, so the test can look the table up directly and
    // the private directory stays empty.
    TDataDirectory& memory = MemoryDatabase();
    {
        // The inner scope ends the first statement, and with it its result cursor, before the
        // second one prepares the same target. The table is checked without executing anything.
        auto first = Prepare("SELECT ID, Name INTO \"\\Memory\\Work\" FROM Items");
        EXPECT_TRUE(memory.TableExists("Work", false, false));
    }
    auto second = Prepare("SELECT Qty INTO \"\\Memory\\Work\" FROM Orders");
    TDataCursor& cursor = *second->GetResultCursor();
    EXPECT_EQ(&cursor.GetDirectory(), &memory);
    // A single field named Qty proves the replacement; the first version of Work had two, ID and
    // Name.
    ASSERT_EQ(cursor.GetFieldCount(), 1);
    EXPECT_EQ(cursor.GetFieldDefByPosition(1).Name, "Qty");
    EXPECT_EQ(PrivateFiles(), 0u);
}

// A lone COUNT(*), or a MIN or MAX of an indexed column, is marked as quick together with the
// index that answers it. A column without an index and a list of two aggregates are not.
TEST_F(PrepareTest, QuickAggregatesAndOrderByIndexes) {
    struct TCase {
        std::string Text;
        bool Quick;
        // 0 is the primary index and 1 is ByName. It is 0 as well when Quick is false, so the
        // number means something only together with that flag.
        std::uint8_t QuickIndex;
    };
    for (const TCase& c : std::vector<TCase>{{"SELECT COUNT(*) FROM Items", true, 0},
                                              {"SELECT MAX(Name) FROM Items", true, 1},
                                              {"SELECT MIN(ID) FROM Items", true, 0},
                                              {"SELECT MIN(Code) FROM Items", false, 0},
                                              {"SELECT COUNT(*), MAX(ID) FROM Items", false, 0}}) {
        SCOPED_TRACE(c.Text);
        auto statement = Prepare(c.Text);
        EXPECT_EQ(statement->GetQuery().QuickAggregate, c.Quick);
        EXPECT_EQ(statement->GetQuery().QuickAggregateIndex, c.QuickIndex);
    }
}

// Where each part of WHERE and ON goes: J join condition (owner>other), S scan
// condition, W what stays in WHERE, R the named table's row condition.
TEST_F(PrepareTest, ConditionsAreClassifiedIntoJoinsScanWhereAndRowConditions) {
    struct TCase {
        std::string Text;
        std::string Join;   // "owner>other: condition" of the first non-cartesian join, or ""
        std::string Scan;
        std::string Where;
        std::string Row;    // "table: condition"
    };
    // Equalities between columns of two tables become join conditions, with the owner's column
    // moved to the left; 5 < i.ID likewise turns into i.ID > 5. Two-table conditions under OR, or
    // with arithmetic, go to the scan, and one-table conditions stay in WHERE. An ON part such as
    // o.Qty = 2 moves to WHERE for an inner join but stays in the join for a left outer one, where
    // filtering afterwards would drop rows that have no match. The last two cases differ only in
    // which side of the comparison mixes both tables.
    const std::vector<TCase> cases = {
        {"SELECT * FROM Items i, Orders o WHERE i.ID = o.ItemID AND i.ID = 5",
         "i>o: i.ID = o.ItemID", "", "i.ID = 5", ""},
        {"SELECT * FROM Items i, Orders o WHERE o.ItemID = i.ID", "i>o: i.ID = o.ItemID", "", "", ""},
        {"SELECT * FROM Items i, Orders o WHERE i.ID = o.ItemID OR i.ID = 5", "",
         "i.ID = o.ItemID OR i.ID = 5", "", ""},
        {"SELECT * FROM Items i, Orders o WHERE i.ID = o.ItemID + 1", "", "i.ID = o.ItemID + 1", "", ""},
        {"SELECT * FROM Items i, Orders o WHERE NOT (i.ID = o.ItemID)", "", "NOT i.ID = o.ItemID", "",
         ""},
        {"SELECT * FROM Items i, Orders o WHERE NOT (i.ID = 3)", "", "", "NOT i.ID = 3", ""},
        {"SELECT * FROM Items i, Orders o WHERE 5 < i.ID", "", "", "i.ID > 5", ""},
        {"SELECT * FROM Items i LEFT OUTER JOIN Orders o ON o.ItemID = i.ID WHERE i.ID = o.Qty", 
         "i>o: i.ID = o.ItemID", "i.ID = o.Qty", "", ""},
        {"SELECT * FROM Items i INNER JOIN Orders o ON o.ItemID = i.ID AND o.Qty = 2",
         "i>o: i.ID = o.ItemID", "", "o.Qty = 2", ""},
        {"SELECT * FROM Items i LEFT OUTER JOIN Orders o ON o.ItemID = i.ID AND o.Qty = 2",
         "i>o: i.ID = o.ItemID AND o.Qty = 2", "", "", ""},
        {"SELECT * FROM Items i INNER JOIN Orders o ON o.ItemID = i.ID AND NOT (o.Qty = i.ID + 1)",
         "i>o: i.ID = o.ItemID", "NOT o.Qty = i.ID + 1", "", ""},
        {"SELECT * FROM Items i INNER JOIN Orders o ON o.ItemID = i.ID AND NOT (o.Qty + i.ID = 3)",
         "i>o: i.ID = o.ItemID", "", "", "o: NOT o.Qty + i.ID = 3"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        auto statement = Prepare(c.Text);
        const TDataQuery& query = statement->GetQuery();
        std::string join;
        std::string row;
        // Takes the first join that is not cartesian, in table order, and keeps the last row
        // condition found. That is enough here because no case expects more than one of either.
        for (const auto& table : query.SourceTables) {
            for (const auto& edge : table->Joins)
                if (join.empty() && edge->Kind != kJoinCartesian)
                    join = table->CorrelationName + ">" + edge->OtherTable->CorrelationName + ": " +
                           ExpressionToText(edge->Condition.get());
            if (table->RowCondition)
                row = table->CorrelationName + ": " + ExpressionToText(table->RowCondition.get());
        }
        EXPECT_EQ(join, c.Join);
        EXPECT_EQ(ExpressionToText(query.ScanCondition.get()), c.Scan);
        EXPECT_EQ(ExpressionToText(query.WhereCondition.get()), c.Where);
        EXPECT_EQ(row, c.Row);
    }
}

// A right outer join is turned round while preparing: Orders, which must keep all its rows, moves
// to the front and Items becomes the optional side of a left outer join.
TEST_F(PrepareTest, RightOuterJoinIsReRootedAsLeftOuterJoin) {
    auto statement =
        Prepare("SELECT * FROM Items i RIGHT OUTER JOIN Orders o ON o.ItemID = i.ID, Stock s");
    const TDataQuery& query = statement->GetQuery();
    ASSERT_EQ(query.SourceTables.size(), 3u);
    EXPECT_EQ(query.SourceTables[0]->CorrelationName, "o");
    EXPECT_EQ(query.SourceTables[1]->CorrelationName, "i");
    // Levels are one-based and follow the new order, so the unconnected Stock table still gets
    // level 3.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(query.SourceTables[k]->JoinLevel, k + 1);
    const TSourceTable& root = *query.SourceTables[0];
    ASSERT_FALSE(root.Joins.empty());
    const TJoin& outer = *root.Joins.front();
    EXPECT_EQ(outer.Kind, kJoinLeftOuter);
    EXPECT_EQ(outer.OtherTable->CorrelationName, "i");
    // The text is unchanged because o, now the owner, was already on the left.
    EXPECT_EQ(ExpressionToText(outer.Condition.get()), "o.ItemID = i.ID");
    // Confirms that the old right outer edge leading to i is gone and not just accompanied by the
    // new one.
    EXPECT_TRUE(query.FindJoinParent(kJoinRightOuter, *query.SourceTables[1]) == nullptr);
}

// Expected definitions after one ALTER TABLE. An empty Primary skips the check of the primary
// index.
struct TAlterCase {
    std::string Text;
    bool Changes;
    std::vector<std::pair<std::string, std::int16_t>> Fields;  // name, field number, in order
    std::vector<std::int16_t> Primary;
};

// Only the definitions held by the query are changed by Prepare. Every Orders case starts again
// from ID, ItemID and Qty, although earlier cases have added, moved or dropped columns.
TEST_F(PrepareTest, AlterTableMergesIntoACopyOfTheDefinitions) {
    // Position and field number are independent. REDEFINE Qty AT 1 moves Qty to the front but it
    // keeps number 3, and a new column gets 4 wherever it is placed. Dropping ItemID leaves a gap,
    // with 1 and 3 remaining. AT 9 lies past the end and simply appends. Replacing the key of
    // Items works when DROP and ADD stand in one statement, while ADD alone is refused in the
    // first test.
    const std::vector<TAlterCase> cases = {
        {"ALTER TABLE Orders ADD Note VARCHAR(10) AT 2", true,
         {{"ID", 1}, {"Note", 4}, {"ItemID", 2}, {"Qty", 3}}, {-1}},
        {"ALTER TABLE Orders ADD Note INTEGER AT 9", true,
         {{"ID", 1}, {"ItemID", 2}, {"Qty", 3}, {"Note", 4}}, {-1}},
        {"ALTER TABLE Orders REDEFINE Qty AT 1", true, {{"Qty", 3}, {"ID", 1}, {"ItemID", 2}}, {-1}},
        {"ALTER TABLE Orders REDEFINE Qty Amount FLOAT, DROP ItemID", true, {{"ID", 1}, {"Amount", 3}},
         {-1}},
        {"ALTER TABLE Orders ADD IF NOT EXISTS Qty INTEGER", false,
         {{"ID", 1}, {"ItemID", 2}, {"Qty", 3}}, {-1}},
        {"ALTER TABLE Orders DROP IF EXISTS Nope", false, {{"ID", 1}, {"ItemID", 2}, {"Qty", 3}}, {-1}},
        {"ALTER TABLE Orders ADD PRIMARY KEY (ID DESC, recordid)", true,
         {{"ID", 1}, {"ItemID", 2}, {"Qty", 3}}, {1, -1}},
        {"ALTER TABLE Items DROP PRIMARY KEY, ADD PRIMARY KEY (Code)", true,
         {{"ID", 1}, {"Name", 2}, {"Amount", 3}, {"Notes", 4}, {"Code", 5}}, {5}},
        {"ALTER TABLE Orders DESCRIPTION 'Orders of items'", true,
         {{"ID", 1}, {"ItemID", 2}, {"Qty", 3}}, {-1}},
        {"ALTER TABLE IF EXISTS Missing ADD a INTEGER", false, {}, {}},
    };
    for (const TAlterCase& c : cases) {
        SCOPED_TRACE(c.Text);
        auto statement = Prepare(c.Text);
        const TDataQuery& query = statement->GetQuery();
        // False means the statement is valid but has nothing to do, as with IF NOT EXISTS for a
        // column that is already there.
        EXPECT_EQ(query.TableChanges, c.Changes);
        ASSERT_EQ(query.BuiltFieldDefs.size(), c.Fields.size());
        for (std::size_t f = 0; f < c.Fields.size(); ++f) {
            EXPECT_EQ(query.BuiltFieldDefs[f]->Name, c.Fields[f].first);
            EXPECT_EQ(query.BuiltFieldDefs[f]->FieldNumber, c.Fields[f].second);
        }
        // The case of the missing table builds no definitions, so the loop must go on before the
        // first index definition is read.
        if (c.Primary.empty()) continue;
        const TIndexDefinition& primary = *query.BuiltIndexDefs[0];
        ASSERT_EQ(primary.ListedFieldCount(), static_cast<std::int32_t>(c.Primary.size()));
        for (std::size_t f = 0; f < c.Primary.size(); ++f) EXPECT_EQ(primary.FieldNumbers[f], c.Primary[f]);
    }
    // Items keeps its secondary index and its user-defined primary index.
    auto items = Prepare("ALTER TABLE Items ADD Extra INTEGER");
    // The count leaves out the primary index, so ByName is the one secondary index and sits at
    // position 1 of the list, behind the primary.
    EXPECT_EQ(items->GetQuery().BuiltSecondaryCount, 1);
    EXPECT_EQ(items->GetQuery().BuiltIndexDefs[1]->Name, "ByName");
    EXPECT_EQ(items->GetQuery().BuiltIndexDefs[0]->FieldNumbers[0], 1);
    EXPECT_EQ(items->GetQuery().Locale, 0u);
    EXPECT_EQ(items->GetQuery().BlobBlockSize, 1024);
}

// Checks that column options and key clauses reach the built definitions, again from Prepare
// alone.
TEST_F(PrepareTest, CreateTableAndIndexBuildTheirDefinitions) {
    auto create = Prepare(
        "CREATE TABLE New (a INTEGER, b VARCHAR(30) DESCRIPTION 'bee' NOT NULL, c DECIMAL(10,2), "
        "PRIMARY KEY (b DESC, RECORDID) COMPRESS FULL TEXT INDEX (b))");
    const TDataQuery& query = create->GetQuery();
    ASSERT_EQ(query.BuiltFieldDefs.size(), 3u);
    EXPECT_EQ(query.BuiltFieldDefs[1]->Size, 30);
    EXPECT_EQ(query.BuiltFieldDefs[1]->Description, "bee");
    EXPECT_TRUE(query.BuiltFieldDefs[1]->Required);
    EXPECT_EQ(query.BuiltFieldDefs[2]->Decimals, 2);
    const TIndexDefinition& primary = *query.BuiltIndexDefs[0];
    EXPECT_EQ(primary.FieldNumbers[0], 2);
    // RECORDID in a key is stored as -1 rather than as the number of a declared column.
    EXPECT_EQ(primary.FieldNumbers[1], -1);
    EXPECT_TRUE(primary.Descending && primary.DescendingFields[0]);
    // Must hold before the pointer is read in the next lines.
    ASSERT_TRUE(query.BuiltTextIndexDef);
    // The statement gives the text index no name, so this one is supplied while preparing.
    EXPECT_EQ(query.BuiltTextIndexDef->Name, "Sys Text");
    EXPECT_EQ(query.BuiltTextIndexDef->FieldNumbers[0], 2);
    EXPECT_EQ(create->GetTableName(), "New");

    auto plain = Prepare("CREATE TABLE Plain (a INTEGER)");
    // A table without a PRIMARY KEY clause still gets a primary index, on RecordID alone.
    EXPECT_EQ(plain->GetQuery().BuiltIndexDefs[0]->FieldNumbers[0], -1);

    auto index = Prepare("CREATE UNIQUE NOCASE INDEX ByCode ON Items (Code DESC, Name)");
    const TIndexDefinition& built = *index->GetQuery().BuiltIndexDefs[0];
    EXPECT_EQ(built.Name, "ByCode");
    // Only Code is marked DESC, yet the flag for the whole index is set; it tells that at least
    // one field is descending.
    EXPECT_TRUE(built.Unique && built.CaseInsensitive && built.Descending);
    // The numbers are those of the columns in Items, Code 5 and Name 2, listed in the order of the
    // index.
    EXPECT_EQ(built.FieldNumbers[0], 5);
    EXPECT_EQ(built.FieldNumbers[1], 2);
    // A cursor for the table exists after preparing CREATE INDEX, but it has not been opened.
    EXPECT_FALSE(index->GetResultCursor()->IsOpen());
}

// Target columns are resolved to field numbers during Prepare, whether they are listed, implied or
// assigned with SET.
TEST_F(PrepareTest, UpdateAndInsertBindTheirTargets) {
    auto insert = Prepare("INSERT INTO Orders VALUES (1, 2, 3)");
    const TDataQuery& query = insert->GetQuery();
    // Without a column list, INSERT targets all columns of the table in their defined order.
    ASSERT_EQ(query.UpdateFields.size(), 3u);
    EXPECT_EQ(query.UpdateFields[2]->ColumnName, "Qty");
    EXPECT_EQ(query.UpdateFields[2]->FieldNumber, 3);
    EXPECT_EQ(insert->GetTableName(), "Orders");

    auto select = Prepare("INSERT INTO Orders (ID, Qty) SELECT ID, ID FROM Items");
    // One value per target column is set up although the values come from a query and not from a
    // VALUES list.
    EXPECT_EQ(select->GetQuery().UpdateValues.size(), 2u);
    auto update = Prepare("UPDATE Orders SET Qty = Qty + 1 WHERE ID = 2");
    EXPECT_EQ(update->GetQuery().UpdateFields[0]->FieldNumber, 3);
    // The SELECT feeding the INSERT reads its one table live, even though no live result was
    // requested for the statement.
    EXPECT_TRUE(select->GetQuery().SubQueries.front()->LiveResult);
}

}  // namespace
