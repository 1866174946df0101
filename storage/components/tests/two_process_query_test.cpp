// End to end through the components, in two processes A (this one) and B (a
// child), each with its own engine, "mySession" and "myDatabase" on one folder:
// a post in A is seen by B's table and query; B's record lock stops A's Edit
// (10258) and B's change refuses A's stale copy (8708); a transaction of A over
// three tables is seen by B whole after Commit and not at all after Rollback; an
// import into a table shows in both processes' queries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/components/query_component.h"
#include "storage/components/tests/table_test_support.h"
#include "tests/support/child_process.h"

namespace {

using namespace ostrel;
using componenttest::EngineCodeOf;
using componenttest::TableTest;
using testsupport::Channel;
using testsupport::ChildProcess;

class TwoProcessQueryTest : public TableTest {
  protected:
    void CreateTables() {
        TVOVIDATable& accounts = Table("Accounts");
        accounts.FieldDefs().Add("Account", ftInteger, 0, true);
        accounts.FieldDefs().Add("Name", ftString, 30);
        accounts.IndexDefs().Add("", "Account", {ixPrimary, ixUnique});
        accounts.CreateTable();
        TVOVIDATable& lines = Table("Lines");
        lines.FieldDefs().Add("ID", ftInteger, 0, true);
        lines.FieldDefs().Add("Account", ftInteger);
        lines.FieldDefs().Add("Amount", ftInteger);
        lines.IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
        lines.IndexDefs().Add("ByAccount", "Account", {});
        lines.CreateTable();
        TVOVIDATable& log = Table("Log");
        log.FieldDefs().Add("ID", ftInteger, 0, true);
        log.FieldDefs().Add("Text", ftString, 40);
        log.IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
        log.CreateTable();
        accounts.Open();
        AddItems(accounts, {{10, "Cash"}, {20, "Bank"}});
        lines.Open();
        AddItems(lines, {{1, 10, 100}, {2, 20, 200}});
    }

    // Process B: each step after a signal, answered with the step's number.
    int Other(Channel& Go, Channel& Done) {
        OpenComponents();
        TVOVIDATable& lines = Table("Lines");
        lines.Open();
        // 1: A's post is seen by this table (after Refresh) and by a query.
        if (Go.Wait() != 1) return 101;
        lines.Refresh();
        if (!lines.Locate("ID", 1, {}) || lines.FieldByName("Amount")->AsInteger() != 150) return 1;
        if (Scalar("SELECT Amount FROM Lines WHERE ID = 1") != 150) return 2;
        // 2: hold the lock of line 2.
        if (!lines.Locate("ID", 2, {})) return 3;
        lines.Edit();
        Done.Post(2);
        // 3: change line 2.
        if (Go.Wait() != 3) return 103;
        lines.FieldByName("Amount")->SetAsInteger(222);
        lines.Post();
        Done.Post(3);
        // 4: A's committed transaction is seen whole.
        if (Go.Wait() != 4) return 104;
        if (Scalar("SELECT COUNT(*) FROM Accounts") != 3 || Scalar("SELECT COUNT(*) FROM Log") != 1 ||
            Scalar("SELECT Amount FROM Lines WHERE ID = 1") != 1)
            return 4;
        Done.Post(4);
        // 5: A's rolled-back transaction is not seen at all.
        if (Go.Wait() != 5) return 105;
        if (Scalar("SELECT COUNT(*) FROM Accounts") != 3 || Scalar("SELECT COUNT(*) FROM Log") != 1 ||
            Scalar("SELECT Amount FROM Lines WHERE ID = 1") != 1)
            return 5;
        Done.Post(5);
        // 6: the imported log lines.
        if (Go.Wait() != 6) return 106;
        if (Scalar("SELECT COUNT(*) FROM Log WHERE Text = 'imported'") != 2) return 6;
        Done.Post(6);
        queries.clear();
        CloseComponents();
        ShutdownEngineComponent();
        return 0;
    }
};

TEST_F(TwoProcessQueryTest, TwoProcessesShareTablesQueriesLocksAndTransactions) {
    CreateTables();
    CloseComponents();
    ShutdownEngineComponent();

    Channel go, done;
    ChildProcess other([&] { return Other(go, done); });
    OpenComponents();
    TVOVIDATable& accounts = Table("Accounts");
    accounts.Open();
    TDataSource master(nullptr);
    master.SetDataSet(&accounts);
    TVOVIDAQuery& detail = Query("SELECT ID, Amount FROM Lines WHERE Account = :Account ORDER BY ID");
    detail.SetDataSource(&master);
    detail.Open();
    ASSERT_EQ(detail.FieldByName("ID")->AsInteger(), 1) << "the query follows the first account";
    TVOVIDATable& lines = Table("Lines");
    lines.Open();
    ASSERT_TRUE(lines.Locate("ID", 1, {}));
    lines.Edit();
    lines.FieldByName("Amount")->SetAsInteger(150);
    lines.Post();
    accounts.Next();
    accounts.Prior();
    EXPECT_EQ(detail.FieldByName("Amount")->AsInteger(), 150);

    go.Post(1);
    ASSERT_EQ(done.Wait(), 2);
    ASSERT_TRUE(lines.Locate("ID", 2, {}));
    EXPECT_EQ(EngineCodeOf([&] { lines.Edit(); }), vovida::VOVIDA_RECLOCKFAILED);
    go.Post(3);
    ASSERT_EQ(done.Wait(), 3);
    EXPECT_EQ(EngineCodeOf([&] { lines.Edit(); }), vovida::VOVIDA_KEYORRECDELETED);
    EXPECT_EQ(lines.State(), dsBrowse);

    TStringList three;
    for (const char* name : {"Accounts", "Lines", "Log"}) three.Add(name);
    auto change = [&](int Account, int LogID) {
        accounts.AppendRecord({Account, "New"});
        TVOVIDATable& log = Table("Log");
        log.Open();
        log.AppendRecord({LogID, "entry"});
        database->Execute("UPDATE Lines SET Amount = " + std::to_string(Account / 30) + " WHERE ID = 1");
    };
    database->StartTransaction(&three);
    change(30, 1);
    database->Commit(true);
    go.Post(4);
    ASSERT_EQ(done.Wait(), 4);
    database->StartTransaction(&three);
    change(60, 2);
    database->Rollback();
    go.Post(5);
    ASSERT_EQ(done.Wait(), 5);

    dir.write("log.csv", "7,imported\r\n8,imported\r\n");
    TStringList fields;
    fields.Add("ID");
    fields.Add("Text");
    Table("Log").ImportTable(dir.file("log.csv"), ',', false, &fields, "", "", '.');
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Log WHERE Text = 'imported'"), 2);
    go.Post(6);
    ASSERT_EQ(done.Wait(), 6);
    EXPECT_EQ(other.Join(), 0);
}

}  // namespace
