// What statements do besides returning rows: parameters, INSERT ... SELECT, the
// commit interval of a data-changing statement under an abort and a failure, the
// plan text of the WHERE and join sections, and the table statements with the
// callbacks they hand to the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/field_definition.h"
#include "storage/lib/field_types.h"
#include "storage/sql/tests/sql_test_support.h"

namespace {

using namespace vovida;

// What the handle's callbacks saw.
struct TSeen {
    int Progress = 0;
    int Stepped = 0;
    int DataLost = 0;
    int Log = 0;
    int QueryProgress = 0;
    int AbortAtPercent = 1000;  // the query progress callback stops the statement here
};

class StatementEffectsTest : public sqltest::SqlTest {
  protected:
    StatementEffectsTest() { session->SetPrivateDir(privateDir.path()); }

    // Prepares and runs Text on a handle with every callback set; the rows
    // affected, or -1 when the statement raised (Error then holds the message).
    std::int32_t Run(const std::string& Text, TSeen* Seen = nullptr, std::string* Plan = nullptr,
                     std::string* Error = nullptr, const std::vector<TFieldDefinition>& Params = {},
                     const std::uint8_t* Record = nullptr) {
        TSeen ignored;
        TSeen& seen = Seen ? *Seen : ignored;
        TQueryStatement statement(*database);
        statement.SetMaxRowCount(-1);
        statement.SetQueryProgressCallback(&seen, [](void* C, std::uint16_t Percent, bool& Abort) {
            auto& s = *static_cast<TSeen*>(C);
            ++s.QueryProgress;
            if (Percent >= s.AbortAtPercent) Abort = true;
        });
        statement.SetProgressCallback(&seen, [](void* C, std::uint16_t) { ++static_cast<TSeen*>(C)->Progress; });
        statement.SetSteppedProgressCallback(
            &seen, [](void* C, const std::string&, std::uint16_t) { ++static_cast<TSeen*>(C)->Stepped; });
        statement.SetDataLostCallback(&seen, [](void* C, std::uint8_t, const std::string&, bool& Continue, bool&) {
            ++static_cast<TSeen*>(C)->DataLost;
            Continue = true;
        });
        statement.SetLogCallback(&seen, [](void* C, const std::string&) { ++static_cast<TSeen*>(C)->Log; });
        TDataCursor* cursor = nullptr;
        std::string plan;
        try {
            statement.Prepare(Text, 1, 1);
            statement.Execute(cursor, Params, Record, Plan != nullptr, plan);
        } catch (const EVOVIDAEngineError& e) {
            if (!Error) throw;
            *Error = e.what();
            return -1;
        }
        if (Plan) *Plan = plan;
        return statement.GetRowsAffected();
    }
    // The first column (Integer or LargeInt) of the first row of a SELECT; -1 for NULL.
    std::int32_t Number(const std::string& Text) {
        TQueryStatement statement(*database);
        statement.SetMaxRowCount(-1);
        statement.Prepare(Text, 1, 1);
        TDataCursor* cursor = nullptr;
        std::string plan;
        statement.Execute(cursor, {}, nullptr, false, plan);
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        cursor->SetToBegin();
        if (cursor->GetNextRecord(record.data()) != 0) return -1;
        bool isNull = false;
        std::uint8_t value[16] = {};
        const TCursorFieldDef& field = cursor->GetFieldDefByPosition(1);
        cursor->ReadFieldValueByDef(field, record.data(), isNull, value);
        if (isNull) return -1;
        if (field.FieldType == kTypeLargeInt) {
            std::int64_t wide = 0;
            std::memcpy(&wide, value, 8);
            return static_cast<std::int32_t>(wide);
        }
        std::int32_t narrow = 0;
        std::memcpy(&narrow, value, 4);
        return narrow;
    }
    void MakeTable(int Rows) {
        Run("CREATE TABLE T (ID INTEGER, Code INTEGER, V INTEGER, PRIMARY KEY (ID))");
        Run("CREATE UNIQUE INDEX ByCode ON T (Code)");
        for (int i = 1; i <= Rows; ++i)
            Run("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ", " +
                std::to_string(i % 3) + ")");
    }

    testsupport::TempDir privateDir;
};

TEST_F(StatementEffectsTest, ParametersAreTakenAtEachExecution) {
    MakeTable(12);
    TQueryStatement statement(*database);
    statement.SetMaxRowCount(-1);
    statement.Prepare("SELECT COUNT(*) FROM T WHERE V = ? AND ID > 2", 1, 1);
    TFieldDefinition param;
    param.FieldType = kTypeInteger;
    param.PhysicalSize = 4;
    param.NullFlagOffset = 0;
    for (const auto& [value, expected] : std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 3}, {0, 4}, {2, 3}}) {
        std::uint8_t record[5] = {1};
        std::memcpy(record + 1, &value, 4);
        TDataCursor* cursor = nullptr;
        std::string plan;
        statement.Execute(cursor, {param}, record, false, plan);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        cursor->SetToBegin();
        ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
        bool isNull = false;
        std::int32_t count = 0;
        cursor->ReadFieldValueByDef(cursor->GetFieldDefByPosition(1), row.data(), isNull, &count);
        EXPECT_EQ(count, expected) << "V = " << value;
    }
    // A parameter in INSERT VALUES; a NULL parameter is NULL.
    TFieldDefinition second = param;
    second.NullFlagOffset = 5;
    std::uint8_t record[10] = {1, 0, 0, 0, 0, 0};
    const std::int32_t id = 50;
    std::memcpy(record + 1, &id, 4);
    EXPECT_EQ(Run("INSERT INTO T (ID, V) VALUES (?, ?)", nullptr, nullptr, nullptr, {param, second}, record), 1);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM T WHERE ID = 50 AND V IS NULL"), 1);
}

TEST_F(StatementEffectsTest, InsertSelectCopiesRowsInItsOwnTransaction) {
    MakeTable(10);
    Run("CREATE TABLE U (ID INTEGER, V INTEGER)");
    EXPECT_EQ(Run("INSERT INTO U (ID, V) SELECT ID, V * 2 FROM T WHERE V = 1"), 4);
    EXPECT_EQ(Number("SELECT SUM(V) FROM U"), 8);
    // From the target itself: the rows are read before any is written.
    EXPECT_EQ(Run("INSERT INTO U SELECT ID + 100, V FROM U"), 4);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM U"), 8);
    // A duplicate key half way rolls back to the last commit.
    std::string error;
    Run("INSERT INTO T (ID, Code) VALUES (207, 207)");
    EXPECT_EQ(Run("INSERT INTO T (ID, Code) SELECT ID + 100, ID + 100 FROM U COMMIT INTERVAL 5", nullptr, nullptr,
                  &error),
              -1);
    EXPECT_NE(error.find("9729"), std::string::npos) << error;
    EXPECT_EQ(Number("SELECT COUNT(*) FROM T"), 10 + 1 + 5);
}

TEST_F(StatementEffectsTest, CommitIntervalKeepsWhatWasCommittedOnAbortAndFailure) {
    MakeTable(20);
    // Progress reports every 5 %: stopping at 50 % leaves nine rows done, of which
    // the intermediate commits every four kept eight.
    TSeen seen;
    seen.AbortAtPercent = 50;
    EXPECT_EQ(Run("UPDATE T SET V = 7 COMMIT INTERVAL 4", &seen), 8);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM T WHERE V = 7"), 8);
    seen.AbortAtPercent = 1000;
    EXPECT_EQ(Run("DELETE FROM T WHERE V = 7 COMMIT INTERVAL 3", &seen), 8);
    EXPECT_GT(seen.QueryProgress, 0);
    // IDs 9 to 20 are left and Code 112 is taken: the fourth update fails, two
    // were committed.
    Run("INSERT INTO T VALUES (99, 112, 0)");
    std::string error;
    EXPECT_EQ(Run("UPDATE T SET Code = Code + 100 WHERE ID < 99 COMMIT INTERVAL 2", nullptr, nullptr, &error), -1);
    EXPECT_NE(error.find("9729"), std::string::npos) << error;
    EXPECT_EQ(Number("SELECT COUNT(*) FROM T WHERE Code > 100 AND ID < 99"), 2);
    // Nothing is left open: a new transaction can start.
    Run("START TRANSACTION");
    // Inside the caller's transaction every row counts at once and nothing is
    // rolled back here.
    EXPECT_EQ(Run("UPDATE T SET V = 5 WHERE ID < 99"), 12);
    Run("ROLLBACK");
    EXPECT_EQ(Number("SELECT COUNT(*) FROM T WHERE V = 5"), 0);
}

TEST_F(StatementEffectsTest, PlanNamesTheWhereAndJoinSections) {
    MakeTable(10);
    Run("CREATE TABLE A (Code INTEGER, Name VARCHAR(10))");
    Run("CREATE INDEX ByCode ON A (Code)");
    std::string plan;
    Run("SELECT t.ID, a.Name FROM T t INNER JOIN A a ON t.Code = a.Code WHERE t.V = 1 AND a.Name = 'x'", nullptr,
        &plan);
    // Conditions that no index serves are set after the join order is chosen.
    for (const char* expected : {
             "\r\nWHERE Clause Execution\r\n----------------------\r\n\r\nJoin Ordering\r\n",
             "\r\nThe driver table is the T table (t)\r\n\r\nThe T table (t) is joined to the A table (a) "
             "with the INNER JOIN expression:\r\n\r\nt.Code = a.Code\r\n",
             "\r\nOptimized Join Ordering\r\n-----------------------\r\n\r\nThe driver table is the A "
             "table (a)\r\n",
             "\r\nThe expression:\r\n\r\nt.V = 1\r\n\r\nis UN-OPTIMIZED, covers 10 rows or index keys, "
             "costs 400 bytes, and will be \r\napplied to the T table (t) before any joins\r\n",
             "\r\nJoin Execution\r\n--------------\r\n\r\nCosts ARE NOT being taken into account when "
             "executing this join\r\n",
         })
        EXPECT_NE(plan.find(expected), std::string::npos) << expected << "\n---\n" << plan;
    // A line passes 80 columns only by the break character that ends it, or when
    // it has no place to break.
    std::size_t start = 0;
    while (start < plan.size()) {
        std::size_t end = plan.find("\r\n", start);
        if (end == std::string::npos) end = plan.size();
        const std::string line = plan.substr(start, end - start);
        if (line.size() > 81) {
            EXPECT_EQ(line.substr(0, 80).find_first_of(" ,-"), std::string::npos) << line;
        }
        start = end + 2;
    }
    // A password after ENCRYPTED WITH stays out of the plan.
    Run("SELECT ID FROM T ENCRYPTED WITH 'hush'", nullptr, &plan);
    EXPECT_EQ(plan.find("hush"), std::string::npos) << plan;
    EXPECT_NE(plan.find("ENCRYPTED WITH '****'"), std::string::npos) << plan;
}

struct TTableCase {
    std::string Text;
    std::int32_t Affected;   // -2: not checked
    bool Progress, Stepped, Log, DataLost;
};

TEST_F(StatementEffectsTest, TableStatementsRunWithTheirCallbacks) {
    MakeTable(30);
    Run("UPDATE T SET V = 1 WHERE ID < 4");
    const std::string file = "\"" + dir.path() + "/t.txt\"";
    const std::vector<TTableCase> cases = {
        {"CREATE TABLE IF NOT EXISTS T (X INTEGER)", -2, false, false, false, false},
        // V repeats: the data-loss question is asked, and going on drops the
        // records whose keys repeat, leaving one per V.
        {"CREATE UNIQUE INDEX ByV ON T (V)", -2, true, false, false, true},
        {"OPTIMIZE TABLE T", -2, true, false, false, false},
        {"EXPORT TABLE T TO " + file + " WITH HEADERS", 3, true, false, false, false},
        {"EMPTY TABLE T", 3, false, false, false, false},
        {"IMPORT TABLE T FROM " + file + " WITH HEADERS", 3, true, false, false, false},
        {"VERIFY TABLE T", -2, false, true, true, false},
        {"REPAIR TABLE T", -2, false, true, true, false},
        {"RENAME TABLE T TO T2", -2, false, false, false, false},
        {"DROP INDEX T2.PRIMARY", -2, false, false, false, false},
        {"DROP INDEX IF EXISTS T2.PRIMARY", -2, false, false, false, false},
        {"DROP TABLE IF EXISTS T", -2, false, false, false, false},
        {"DROP TABLE T2", -2, false, false, false, false},
    };
    for (const TTableCase& c : cases) {
        TSeen seen;
        std::string error;
        const std::int32_t affected = Run(c.Text, &seen, nullptr, &error);
        ASSERT_NE(affected, -1) << c.Text << ": " << error;
        if (c.Affected != -2) {
            EXPECT_EQ(affected, c.Affected) << c.Text;
        }
        EXPECT_EQ(seen.Progress > 0, c.Progress) << c.Text;
        EXPECT_EQ(seen.Stepped > 0, c.Stepped) << c.Text;
        EXPECT_EQ(seen.Log > 0, c.Log) << c.Text;
        EXPECT_EQ(seen.DataLost > 0, c.DataLost) << c.Text;
    }
    EXPECT_FALSE(database->TableExists("T2", false, false));
}

}  // namespace
