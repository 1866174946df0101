// Two processes on one table through the table component: a record the other
// process has locked can't be edited (10258), a record it changed can't be edited
// from the old copy (8708), an exclusive open fails while the other has the table
// open (11013), and a post there is seen here after Refresh. Each process has its
// own engine, as two copies of the program have.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "storage/components/tests/table_test_support.h"
#include "tests/support/child_process.h"

namespace {

using namespace ostrel;
using componenttest::EngineCodeOf;
using componenttest::TableTest;
using testsupport::Channel;
using testsupport::ChildProcess;

class TwoProcessTableTest : public TableTest {
  protected:
    // Items with two records, and this process's engine shut down: nothing of it
    // may pass to the other process.
    void CreateTwoItemsAndShutDown() {
        CreateItems();
        TVOVIDATable& setup = Table();
        setup.Open();
        AddItems(setup, {{1, "rent", 100, 10, 1}, {2, "wages", 250, 20, 1}});
        CloseComponents();
        ShutdownEngineComponent();
    }

    // The other process: opens Items, then runs its steps one by one, each after
    // a signal from this process; each step answers with its own number.
    static int Other(TwoProcessTableTest& Test, Channel& Go, Channel& Done) {
        Test.OpenComponents();
        TVOVIDATable& items = Test.Table();
        items.Open();
        if (!items.Locate("ID", 1, {})) return 1;
        items.Edit();  // holds the record lock
        Done.Post(1);
        if (Go.Wait() != 1) return 2;
        items.FieldByName("Amount")->SetAsInteger(111);
        items.Post();
        Done.Post(2);
        if (Go.Wait() != 2) return 3;
        items.AppendRecord({9, "from the other process", 1, 10, 1});
        items.FlushBuffers();
        Done.Post(3);
        if (Go.Wait() != 3) return 4;
        Test.CloseComponents();
        ShutdownEngineComponent();
        return 0;
    }
};

TEST_F(TwoProcessTableTest, LocksChangesExclusivityAndRefresh) {
    CreateTwoItemsAndShutDown();

    Channel go, done;
    ChildProcess other([&] { return Other(*this, go, done); });
    ASSERT_EQ(done.Wait(), 1);
    OpenComponents();
    TVOVIDATable& items = Table();
    items.Open();
    ASSERT_TRUE(items.Locate("ID", 1, {}));
    EXPECT_EQ(EngineCodeOf([&] { items.Edit(); }), vovida::VOVIDA_RECLOCKFAILED);
    EXPECT_EQ(items.State(), dsBrowse);

    go.Post(1);
    ASSERT_EQ(done.Wait(), 2);
    EXPECT_EQ(EngineCodeOf([&] { items.Edit(); }), vovida::VOVIDA_KEYORRECDELETED);
    EXPECT_EQ(items.State(), dsBrowse);
    items.Refresh();
    EXPECT_EQ(items.FieldByName("Amount")->AsInteger(), 111);

    TVOVIDATable& exclusive = Table();
    exclusive.SetExclusive(true);
    EXPECT_EQ(EngineCodeOf([&] { exclusive.Open(); }), vovida::VOVIDA_OSEACCES);

    go.Post(2);
    ASSERT_EQ(done.Wait(), 3);
    EXPECT_EQ(items.RecordCount(), 2);
    items.Refresh();
    EXPECT_EQ(items.RecordCount(), 3);
    EXPECT_TRUE(items.Locate("ID", 9, {}));
    go.Post(3);
    EXPECT_EQ(other.Join(), 0);
}

// LookForChanges gives the same number while the table stays as it was, and
// another one after each change the other process makes: a changed value
// outside every index, a new record, a deleted record.
TEST_F(TwoProcessTableTest, LookForChangesSeesEachChangeOfTheOtherProcess) {
    CreateTwoItemsAndShutDown();

    const std::vector<std::function<void(TVOVIDATable&)>> changes = {
        [](TVOVIDATable& t) {
            t.Locate("ID", 1, {});
            t.Edit();
            t.FieldByName("Amount")->SetAsInteger(111);
            t.Post();
        },
        [](TVOVIDATable& t) { t.AppendRecord({9, "from the other process", 1, 10, 1}); },
        [](TVOVIDATable& t) {
            t.Locate("ID", 2, {});
            t.Delete();
        },
    };
    Channel go, done;
    ChildProcess other([&] {
        OpenComponents();
        TVOVIDATable& items = Table();
        items.Open();
        for (int step = 1; step <= static_cast<int>(changes.size()); ++step) {
            if (go.Wait() != step) return step;
            changes[step - 1](items);
            items.FlushBuffers();
            done.Post(step);
        }
        CloseComponents();
        ShutdownEngineComponent();
        return 0;
    });
    OpenComponents();
    TVOVIDATable& items = Table();
    items.Open();
    std::optional<std::uint64_t> before = items.LookForChanges();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(items.LookForChanges(), before);
    for (int step = 1; step <= static_cast<int>(changes.size()); ++step) {
        go.Post(step);
        ASSERT_EQ(done.Wait(), step);
        const std::optional<std::uint64_t> after = items.LookForChanges();
        EXPECT_NE(after, before) << "change " << step;
        EXPECT_EQ(items.LookForChanges(), after) << "change " << step;
        before = after;
    }
    EXPECT_EQ(other.Join(), 0);
}

}  // namespace
