// The query component: scripts of several statements with their rows affected
// and the first statement's parameters restored, OnQueryError answering continue,
// retry and abort, the rollback of a transaction the script started, SELECT
// results as datasets, parameters from a master record, and Execute on a database.

#include <gtest/gtest.h>

#include <string>

#include "storage/components/query_component.h"
#include "storage/components/tests/table_test_support.h"

namespace {

using namespace ostrel;
using componenttest::EngineCodeOf;
using componenttest::ErrorOf;
using componenttest::TableTest;

// Runs SQL text against three records that SetUp writes through a table component and then closes.
// The tests set parameters or handlers on a query, execute it, and check the stored rows through
// Count, which runs a second query. Script tests depend on statement order, because a later
// statement works on what earlier ones left behind. The records are shared within one test, so a
// later block sees the changes of the blocks before it.
class QueryTest : public TableTest {
  protected:
    void SetUp() override {
        TableTest::SetUp();
        CreateItems();
        TVOVIDATable& t = Table();
        t.Open();
        // Accounts 10, 20 and 20 give the expected counts: a condition on account 20 meets two
        // records, one on account 10 meets one.
        AddItems(t, {{1, "Rent", 100, 10, 1}, {2, "Wages", 250, 20, 1}, {3, "Fuel", 40, 20, 2}});
        t.Close();
    }
    int Count(const std::string& Where) {
        // Where is pasted into the SQL as it stands, so callers quote text values themselves. The
        // alias N gives the count a field name to read it by.
        TVOVIDAQuery& q = Query("SELECT COUNT(*) AS N FROM Items WHERE " + Where);
        q.Open();
        const int n = q.FieldByName("N")->AsInteger();
        q.Close();
        return n;
    }
    void Execute(const std::string& SQL) { database->Execute(SQL); }
};

TEST_F(QueryTest, AScriptRunsEveryStatementAndEndsOnTheFirstOnesParameters) {
    // With a = 7 the first UPDATE changes IDs 2 and 3, the second changes ID 1 and the DELETE
    // removes ID 3. RowsAffected sums the script: 2 + 1 + 1 = 4.
    TVOVIDAQuery& q = Query("UPDATE Items SET Amount = :a WHERE Account = 20;\n"
                            "UPDATE Items SET Name = 'x' WHERE ID = 1;\n"
                            "DELETE FROM Items WHERE ID = 3");
    // The count is 1 before anything runs, because the parameter list describes the first
    // statement and not the whole script.
    ASSERT_EQ(q.Params().Count(), 1);
    q.ParamByName("a")->SetAsInteger(7);
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 4);
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.Prepared()) << "an UPDATE leaves the query closed and unprepared";
    ASSERT_EQ(q.Params().Count(), 1) << "the first statement's parameters again";
    EXPECT_EQ(q.ParamByName("a")->AsInteger(), 7);
    // Both records of account 20 were set to 7, but ID 3 was deleted afterwards, so one remains.
    EXPECT_EQ(Count("Amount = 7"), 1);
    EXPECT_EQ(Count("ID = 3"), 0);
}

TEST_F(QueryTest, QueryErrorsContinueRetryOrAbort) {
    // ID 2 is already stored, so the middle statement breaks the primary key while the statements
    // around it can succeed.
    const std::string script =
        "UPDATE Items SET Amount = 1 WHERE ID = 1;\nINSERT INTO Items (ID) VALUES (2);\nUPDATE Items SET Amount = 3 WHERE ID = 3";
    {
        TVOVIDAQuery& q = Query(script);
        int errors = 0;
        q.OnQueryError = [&](TObject*, const std::exception&, TAbortAction& Action) {
            ++errors;
            // Action is the handler's answer, passed back by reference; aaContinue skips the
            // failed statement and goes on with the next.
            Action = aaContinue;
        };
        q.ExecSQL();
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(Count("Amount = 3"), 1) << "the statement after the failing one ran";
    }
    {
        TVOVIDAQuery& q = Query("INSERT INTO Items (ID, Amount) VALUES (4, 0)");
        int tries = 0;
        q.OnQueryError = [&](TObject*, const std::exception&, TAbortAction& Action) {
            ++tries;
            Action = aaRetry;
        };
        // BeforeExecute runs ahead of every try. On the first call tries is still 0 and the
        // blocking record stays; after the failure it is 1, and the record is deleted so that the
        // retry can succeed.
        q.BeforeExecute = [&](TObject*) {
            // The second try finds the key free.
            if (tries == 1) Execute("DELETE FROM Items WHERE ID = 4");
        };
        // This blocker has no Amount, so the later condition Amount = 0 can be met only by the
        // record the query itself inserted.
        Execute("INSERT INTO Items (ID) VALUES (4)");
        q.ExecSQL();
        EXPECT_EQ(tries, 1);
        EXPECT_EQ(Count("ID = 4 AND Amount = 0"), 1);
    }
    {
        TVOVIDAQuery& q = Query(script);
        q.OnQueryError = [&](TObject*, const std::exception&, TAbortAction& Action) { Action = aaAbort; };
        bool aborted = false;
        try {
            // Abort surfaces as EAbort instead of the engine's key error, so it is caught by its
            // own type here.
            q.ExecSQL();
        } catch (const vovida::EAbort&) {
            aborted = true;
        }
        EXPECT_TRUE(aborted);
    }
}

TEST_F(QueryTest, AFailingScriptRollsBackTheTransactionItStarted) {
    // The UPDATE succeeds on three records before the INSERT repeats ID 1. No OnQueryError handler
    // is set, so the engine error reaches the caller and COMMIT is not reached.
    TVOVIDAQuery& q = Query("START TRANSACTION;\nUPDATE Items SET Amount = 0;\nINSERT INTO Items (ID) VALUES (1);\nCOMMIT");
    EXPECT_EQ(EngineCodeOf([&] { q.ExecSQL(); }), vovida::VOVIDA_KEYVIOL);
    EXPECT_FALSE(database->InTransaction());
    EXPECT_EQ(Count("Amount = 0"), 0) << "the update was rolled back";
}

TEST_F(QueryTest, ASelectIsADatasetAndFollowsItsMaster) {
    TVOVIDAQuery& accounts = Query("SELECT DISTINCT Account FROM Items ORDER BY Account");
    accounts.ExecSQL();
    EXPECT_TRUE(accounts.Active()) << "ExecSQL of a SELECT leaves it open";
    EXPECT_EQ(accounts.RecordCount(), 2);
    TDataSource master(nullptr);
    master.SetDataSet(&accounts);
    TVOVIDAQuery& lines = Query("SELECT ID FROM Items WHERE Account = :Account ORDER BY ID");
    // The parameter :Account is named after the master's field and takes its value from there; no
    // test code assigns it. Account 10 gives one line, account 20 gives two.
    lines.SetDataSource(&master);
    lines.Open();
    EXPECT_EQ(lines.RecordCount(), 1);
    accounts.Next();
    EXPECT_EQ(lines.RecordCount(), 2) << "a new master record runs the query again";
    EXPECT_EQ(lines.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(ErrorOf([&] { Query("").Open(); }), "No SQL statement available");
    // An UPDATE yields no result set, so Open has no cursor to stand on and fails. ExecSQL is the
    // call for such statements.
    EXPECT_EQ(ErrorOf([&] { Query("UPDATE Items SET Amount = 1").Open(); }), "Error creating table handle");
}

TEST_F(QueryTest, ExecuteOnADatabase) {
    TVOVIDAParams params;
    // AddParam keeps ownership in the collection; the returned pointer is used just to name and
    // fill the entry. The name is given without the colon that the SQL puts before it.
    TVOVIDAParam* p = params.AddParam();
    p->SetName("n");
    p->SetAsString("Renamed");
    EXPECT_EQ(database->Execute("UPDATE Items SET Name = :n WHERE Account = 20", &params), 2);
    EXPECT_EQ(Count("Name = 'Renamed'"), 2);
}

}  // namespace

namespace {

// An INSERT … SELECT whose select list holds a constant besides the columns,
// with a parameter in its WHERE: the usual way of copying lines to a new header.
TEST_F(QueryTest, AnInsertSelectTakesConstantsBesideAParameter) {
    // IDs 2 and 3 are copied as 102 and 103. Adding 100 keeps the new keys clear of the existing
    // ones, and the constant 99 marks the copies for the check below.
    TVOVIDAQuery& copy = Query("INSERT INTO Items (ID, Name, Amount, Account, Sub) "
                               "SELECT 100 + ID, Name, Amount, 99, Sub FROM Items WHERE Account = :from");
    copy.ParamByName("from")->SetAsInteger(20);
    copy.ExecSQL();
    EXPECT_EQ(copy.RowsAffected(), 2);
    EXPECT_EQ(Count("Account = 99 AND ID > 100"), 2);
}

}  // namespace
