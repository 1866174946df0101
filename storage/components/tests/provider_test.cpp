// The provider operations of the table and query components on real tables, as
// a provider reading and updating through them would call them: changes applied
// through an update object's SQL or OnUpdateRecord, provider transactions and
// statements, the table's and the query's table, command, order, index, key and
// parameter answers; and the filter execution time the dataset sums.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/params.h"
#include "storage/components/tests/table_test_support.h"
#include "storage/components/update_object.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"

namespace {

using namespace ostrel;
using componenttest::ErrorOf;
using componenttest::TableTest;

Variant Null() { return Variant::Null(); }

// A provider's change record: one record whose fields each have an old and a
// new value. A field left out of New did not change: its NewValue is
// Unassigned, as a provider's change list has it.
class TChangeRecord : public TDataSet {
  public:
    TChangeRecord() : TDataSet(nullptr) {}
    ~TChangeRecord() override {
        Destroying();
        Close();
    }

    std::map<std::string, Variant> Old, New;

    Variant GetStateFieldValue(TDataSetState State, TField* Field) override {
        const std::string& name = Field->FieldName();
        const Variant old = Old.count(name) ? Old[name] : Null();
        const Variant now = New.count(name) ? New[name] : Variant();
        if (State == dsOldValue) return old;
        if (State == dsNewValue) return now;
        return now.IsEmpty() ? old : now;
    }
    void SetFieldData(TField*, const void*) override {}

  protected:
    TRecordBuffer AllocRecordBuffer() override { return new std::uint8_t[8]{}; }
    void FreeRecordBuffer(TRecordBuffer& Buffer) override {
        delete[] Buffer;
        Buffer = nullptr;
    }
    TGetResult GetRecord(TRecordBuffer, TGetMode, bool) override { return grEOF; }
    void InternalFirst() override {}
    void InternalLast() override {}
    void InternalInitFieldDefs() override {
        FieldDefs().Clear();
        FieldDefs().Add("ID", ftInteger);
        FieldDefs().Add("Name", ftString, 20);
        FieldDefs().Add("Amount", ftCurrency);
        FieldDefs().Add("Account", ftInteger);
    }
    void InternalOpen() override {
        open_ = true;
        FieldDefs().SetUpdated(false);
        FieldDefs().Update();
        if (DefaultFields()) CreateFields();
        BindFields(true);
    }
    void InternalClose() override {
        BindFields(false);
        if (DefaultFields()) DestroyFields();
        open_ = false;
    }
    bool IsCursorOpen() const override { return open_; }

  private:
    bool open_ = false;
};

class ProviderTest : public TableTest {
  protected:
    void SetUp() override {
        TableTest::SetUp();
        CreateItems();
        TVOVIDATable& t = Table();
        t.Open();
        AddItems(t, {{1, "Alpha", 10, 10, 1}, {2, "Beta", 20, 20, Null()}, {3, "Gamma", 30, 10, 2}});
        t.Close();
        update = std::make_unique<TVOVIDAUpdateSQL>(nullptr);
        update->ModifySQL().SetText("UPDATE Items SET Name = :Name, Amount = :Amount WHERE ID = :OLD_ID");
        update->InsertSQL().SetText("INSERT INTO Items (ID, Name, Amount, Account) VALUES (:ID, :Name, :Amount, :Account)");
        update->DeleteSQL().SetText("DELETE FROM Items WHERE ID = :OLD_ID");
        delta.Open();
    }
    void TearDown() override {
        update.reset();
        TableTest::TearDown();
    }

    // Name and Amount of every item in ID order, as "ID:Name:Amount".
    std::vector<std::string> Items() {
        std::vector<std::string> rows;
        TVOVIDAQuery& q = Query("SELECT ID, Name, Amount FROM Items ORDER BY ID");
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            rows.push_back(q.Fields()[0]->AsString() + ":" + q.Fields()[1]->AsString() + ":" +
                           q.Fields()[2]->AsString());
        q.Close();
        return rows;
    }

    std::unique_ptr<TVOVIDAUpdateSQL> update;
    TChangeRecord delta;
};

using Rows = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Applying changes

TEST_F(ProviderTest, UpdateObjectAppliesEachKindOfChangeThroughItsStatement) {
    TVOVIDATable& t = Table();
    t.SetUpdateObject(update.get());

    // Modify: Name changed, Amount not (its new value is Unassigned: the old one goes).
    delta.Old = {{"ID", 2}, {"Name", "Beta"}, {"Amount", 20}, {"Account", 20}};
    delta.New = {{"Name", "Bravo"}};
    EXPECT_TRUE(t.PSUpdateRecord(ukModify, &delta));
    EXPECT_EQ(Items(), (Rows{"1:Alpha:10", "2:Bravo:20", "3:Gamma:30"}));

    // A modify whose key itself changed: OLD_ID finds the record by its old key.
    delta.Old = {{"ID", 3}, {"Name", "Gamma"}, {"Amount", 30}};
    delta.New = {{"ID", 33}, {"Amount", 35}};
    update->ModifySQL().SetText("UPDATE Items SET ID = :ID, Amount = :Amount WHERE ID = :OLD_ID");
    EXPECT_TRUE(t.PSUpdateRecord(ukModify, &delta));
    EXPECT_EQ(Items(), (Rows{"1:Alpha:10", "2:Bravo:20", "33:Gamma:35"}));

    delta.Old = {};
    delta.New = {{"ID", 4}, {"Name", "Delta"}, {"Amount", 40}, {"Account", 30}};
    EXPECT_TRUE(t.PSUpdateRecord(ukInsert, &delta));
    delta.Old = {{"ID", 1}, {"Name", "Alpha"}};
    delta.New = {};
    EXPECT_TRUE(t.PSUpdateRecord(ukDelete, &delta));
    EXPECT_EQ(Items(), (Rows{"2:Bravo:20", "4:Delta:40", "33:Gamma:35"}));

    // The statements held the database only while they ran.
    EXPECT_EQ(t.Database(), nullptr);
    EXPECT_FALSE(t.Active());
}

TEST_F(ProviderTest, AChangeThatFindsNoRecordIsReportedAndChangesNothing) {
    TVOVIDATable& t = Table();
    t.SetUpdateObject(update.get());
    const std::string notFound = "Record not found or changed by another user";
    // The record is gone.
    delta.Old = {{"ID", 99}, {"Name", "Nobody"}};
    EXPECT_EQ(ErrorOf([&] { t.PSUpdateRecord(ukDelete, &delta); }), notFound);
    // Another user changed it since the provider read it.
    update->ModifySQL().SetText("UPDATE Items SET Amount = :Amount WHERE ID = :OLD_ID AND Name = :OLD_Name");
    delta.Old = {{"ID", 2}, {"Name", "Old name"}, {"Amount", 20}};
    delta.New = {{"Amount", 25}};
    EXPECT_EQ(ErrorOf([&] { t.PSUpdateRecord(ukModify, &delta); }), notFound);
    EXPECT_EQ(Items(), (Rows{"1:Alpha:10", "2:Beta:20", "3:Gamma:30"}));
    EXPECT_EQ(t.Database(), nullptr);
}

TEST_F(ProviderTest, OnUpdateRecordComesBeforeTheUpdateObject) {
    TVOVIDATable& t = Table();
    delta.Old = {{"ID", 2}};
    // Neither a handler nor an update object: the provider applies the change.
    EXPECT_FALSE(t.PSUpdateRecord(ukDelete, &delta));

    std::vector<TUpdateKind> asked;
    TUpdateAction answer = uaApplied;
    t.OnUpdateRecord = [&](TDataSet* DataSet, TUpdateKind Kind, TUpdateAction& Action) {
        EXPECT_EQ(DataSet, &delta);
        EXPECT_EQ(Action, uaFail);
        asked.push_back(Kind);
        Action = answer;
    };
    t.SetUpdateObject(update.get());
    // Applied by the handler: the statement does not run.
    EXPECT_TRUE(t.PSUpdateRecord(ukDelete, &delta));
    EXPECT_EQ(Items().size(), 3u);
    // Not applied by the handler (skipped or failed): the statement runs.
    for (TUpdateAction a : {uaSkip, uaFail}) {
        answer = a;
        delta.Old = {{"ID", a == uaSkip ? 2 : 3}};
        EXPECT_TRUE(t.PSUpdateRecord(ukDelete, &delta));
    }
    EXPECT_EQ(Items(), (Rows{"1:Alpha:10"}));
    EXPECT_EQ(asked, (std::vector<TUpdateKind>{ukDelete, ukDelete, ukDelete}));
    // No statement for the kind: not applied.
    update->InsertSQL().Clear();
    EXPECT_FALSE(t.PSUpdateRecord(ukInsert, &delta));
}

TEST_F(ProviderTest, AnUpdateObjectBelongsToOneDatasetAtATime) {
    TVOVIDATable& first = Table();
    TVOVIDATable& second = Table();
    first.SetUpdateObject(update.get());
    EXPECT_EQ(update->GetDataSet(), &first);
    second.SetUpdateObject(update.get());
    EXPECT_EQ(first.UpdateObject(), nullptr);
    EXPECT_EQ(update->GetDataSet(), &second);
    TVOVIDAUpdateSQL other(nullptr);
    second.SetUpdateObject(&other);
    EXPECT_EQ(update->GetDataSet(), nullptr);
    EXPECT_EQ(other.GetDataSet(), &second);
    // Whichever goes first, the other forgets it.
    {
        auto temporary = std::make_unique<TVOVIDAUpdateSQL>(nullptr);
        first.SetUpdateObject(temporary.get());
    }
    EXPECT_EQ(first.UpdateObject(), nullptr);
    auto table = std::make_unique<TVOVIDATable>(nullptr);
    table->SetUpdateObject(update.get());
    table.reset();
    EXPECT_EQ(update->GetDataSet(), nullptr);
}

TEST_F(ProviderTest, ApplyRunsTheStatementForTheCurrentRecord) {
    TVOVIDATable& t = Table();
    t.SetUpdateObject(update.get());
    EXPECT_EQ(ErrorOf([] {
                  TVOVIDAUpdateSQL loose(nullptr);
                  loose.Apply(ukDelete);
              }),
              "The update object has no session-bound dataset to apply changes to");
    update->ModifySQL().SetText("UPDATE Items SET Amount = Amount + 1 WHERE ID = :OLD_ID AND Name = :Name");
    t.Open();
    ASSERT_TRUE(t.Locate("ID", 3, {}));
    update->Apply(ukModify);
    t.Close();
    EXPECT_EQ(Items(), (Rows{"1:Alpha:10", "2:Beta:20", "3:Gamma:31"}));
}

// ---------------------------------------------------------------------------
// Transactions and statements

TEST_F(ProviderTest, ProviderTransactionsCommitAndRollBack) {
    TVOVIDATable& t = Table();
    t.SetUpdateObject(update.get());
    EXPECT_FALSE(t.PSInTransaction());
    t.PSStartTransaction();
    EXPECT_TRUE(t.PSInTransaction());
    EXPECT_NE(t.Database(), nullptr);
    EXPECT_EQ(t.PSExecuteStatement("UPDATE Items SET Amount = 11 WHERE ID = 1", nullptr), 1);
    delta.Old = {{"ID", 2}};
    EXPECT_TRUE(t.PSUpdateRecord(ukDelete, &delta));
    // A second start fails and leaves the running transaction as it was.
    EXPECT_EQ(ErrorOf([&] { t.PSStartTransaction(); }), "Database 'myDatabase' already has an active transaction");
    EXPECT_TRUE(t.PSInTransaction());
    t.PSEndTransaction(true);
    EXPECT_FALSE(t.PSInTransaction());
    EXPECT_EQ(t.Database(), nullptr);
    EXPECT_EQ(Items(), (Rows{"1:Alpha:11", "3:Gamma:30"}));

    t.PSStartTransaction();
    EXPECT_EQ(t.PSExecuteStatement("UPDATE Items SET Amount = 0", nullptr), 2);
    delta.Old = {{"ID", 3}};
    EXPECT_TRUE(t.PSUpdateRecord(ukDelete, &delta));
    t.PSEndTransaction(false);
    EXPECT_FALSE(t.PSInTransaction());
    EXPECT_EQ(t.Database(), nullptr);
    EXPECT_EQ(Items(), (Rows{"1:Alpha:11", "3:Gamma:30"}));

    TVOVIDATable& lost = Table();
    lost.SetSessionName("NoSuchSession");
    EXPECT_EQ(ErrorOf([&] { lost.PSInTransaction(); }), "Session name 'NoSuchSession' is not valid");
}

TEST_F(ProviderTest, StatementsTakeParametersAndHandBackTheirResult) {
    TVOVIDATable& t = Table();
    TParams params;
    params.CreateParam(ftInteger, "Acc", ptInput)->SetAsInteger(10);
    std::unique_ptr<TDataSet> result;
    t.PSExecuteStatement("SELECT ID FROM Items WHERE Account = :Acc ORDER BY ID", &params, &result);
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(result->Active());
    std::vector<int> ids;
    for (result->First(); !result->Eof(); result->Next()) ids.push_back(result->Fields()[0]->AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{1, 3}));
    result.reset();
    params[0]->SetAsInteger(20);
    EXPECT_EQ(t.PSExecuteStatement("UPDATE Items SET Amount = 0 WHERE Account = :Acc", &params), 1);
    EXPECT_EQ(t.Database(), nullptr);
}

TEST_F(ProviderTest, AFailedStatementGivesTheDatabaseBack) {
    // Pins the fault: a failed provider statement left its usage flag set, so the
    // dataset held its database until it was freed and refused a new DatabaseName.
    TVOVIDATable& t = Table();
    EXPECT_THROW(t.PSExecuteStatement("UPDATE NoSuchTable SET X = 1", nullptr), EDatabaseError);
    EXPECT_EQ(t.Database(), nullptr);
    EXPECT_EQ(ErrorOf([&] { t.SetDatabaseName(dir.path()); }), "");
    // Inside a provider transaction the failure keeps the transaction's hold.
    t.SetDatabaseName("myDatabase");
    t.PSStartTransaction();
    EXPECT_THROW(t.PSExecuteStatement("UPDATE NoSuchTable SET X = 1", nullptr), EDatabaseError);
    EXPECT_TRUE(t.PSInTransaction());
    t.PSEndTransaction(false);
    EXPECT_EQ(t.Database(), nullptr);
}

TEST_F(ProviderTest, EngineFailuresBecomeUpdateErrorsWithTheirCodes) {
    TVOVIDATable& t = Table();
    t.SetUpdateObject(update.get());
    delta.New = {{"ID", 1}, {"Name", "Twin"}};
    std::unique_ptr<EUpdateError> first;
    try {
        t.PSUpdateRecord(ukInsert, &delta);
    } catch (...) {
        first = t.PSGetUpdateException(std::current_exception(), nullptr);
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ErrorCode, 9729);  // duplicate key
    EXPECT_EQ(first->PreviousError, 0);
    EXPECT_THROW(std::rethrow_exception(first->OriginalException), vovida::EVOVIDAEngineError);
    // Not an engine error: the message, code 0, and the previous error's code.
    delta.Old = {{"ID", 99}};
    std::unique_ptr<EUpdateError> second;
    try {
        t.PSUpdateRecord(ukDelete, &delta);
    } catch (...) {
        second = t.PSGetUpdateException(std::current_exception(), first.get());
    }
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->what(), "Record not found or changed by another user");
    EXPECT_EQ(second->ErrorCode, 0);
    EXPECT_EQ(second->PreviousError, 9729);
}

// ---------------------------------------------------------------------------
// Table, command, order, indexes, keys and parameters

TEST_F(ProviderTest, TheTableNamesItsTableOrderIndexesAndKeys) {
    TVOVIDATable& t = Table();
    EXPECT_EQ(t.PSGetTableName(), "Items");
    EXPECT_TRUE(t.PSIsSQLSupported());
    EXPECT_FALSE(t.PSIsSQLBased());
    EXPECT_EQ(t.PSGetQuoteChar(), "\"");
    TPacketAttributeList attributes;
    t.PSGetAttributes(attributes);
    EXPECT_TRUE(attributes.empty());

    // The order: the selected index, else the primary one.
    struct Case {
        const char* indexName;
        const char* indexFields;
        const char* fields;
    } cases[] = {{"", "", "ID"},
                 {"ByName", "", "Name"},
                 {"", "Account;Sub", "Account;Sub"},
                 {"", "Account", "Account;Sub"},
                 {"NoSuchIndex", "", "ID"},
                 {"", "Notes", "ID"}};
    for (const Case& c : cases) {
        if (*c.indexFields) {
            t.SetIndexFieldNames(c.indexFields);
        } else {
            t.SetIndexName(c.indexName);
        }
        std::unique_ptr<TIndexDef> order = t.PSGetDefaultOrder();
        ASSERT_NE(order, nullptr) << c.indexName << c.indexFields;
        EXPECT_EQ(order->Fields(), c.fields) << c.indexName << c.indexFields;
    }
    t.SetIndexName("");

    std::unique_ptr<TIndexDefs> all = t.PSGetIndexDefs();
    ASSERT_EQ(all->Count(), 3);
    EXPECT_TRUE(all->Items(0)->Options().Contains(ixPrimary));
    EXPECT_EQ(all->Items(1)->Name(), "ByName");
    EXPECT_EQ(all->Items(2)->Fields(), "Account;Sub");
    std::unique_ptr<TIndexDefs> unique = t.PSGetIndexDefs({ixUnique});
    ASSERT_EQ(unique->Count(), 1);
    EXPECT_EQ(unique->Items(0)->Fields(), "ID");
    std::unique_ptr<TIndexDefs> noCase = t.PSGetIndexDefs({ixCaseInsensitive});
    ASSERT_EQ(noCase->Count(), 1);
    EXPECT_EQ(noCase->Items(0)->Name(), "ByName");

    // Keys are the dataset's fields: none before it opens.
    EXPECT_EQ(t.PSGetKeyFields(), "");
    t.Open();
    EXPECT_EQ(t.PSGetKeyFields(), "ID");
    t.Close();

    // A non-empty command names another table.
    t.PSSetCommandText("");
    EXPECT_EQ(t.TableName(), "Items");
    t.PSSetCommandText("Codes");
    EXPECT_EQ(t.PSGetTableName(), "Codes");
}

TEST_F(ProviderTest, WithoutAPrimaryIndexOfItsOwnTheFirstUniqueIndexOrdersAndKeys) {
    TVOVIDATable& codes = Table("Codes");
    codes.FieldDefs().Add("Code", ftString, 8);
    codes.FieldDefs().Add("Name", ftString, 20);
    codes.IndexDefs().Add("ByName", "Name", {});
    codes.IndexDefs().Add("ByCode", "Code", {ixUnique});
    codes.CreateTable();
    // The engine's own primary index is on RecordID, which is no field of the table.
    std::unique_ptr<TIndexDef> order = codes.PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Name(), "ByCode");
    EXPECT_EQ(order->Fields(), "Code");
    codes.Open();
    EXPECT_EQ(codes.PSGetKeyFields(), "Code");
}

TEST_F(ProviderTest, ParametersOfATableAreAOneKeyRange) {
    TVOVIDATable& t = Table();
    auto ids = [&] {
        std::vector<int> seen;
        for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.FieldByName("ID")->AsInteger());
        return seen;
    };
    TParams params;
    params.AddParam()->SetAsInteger(2);  // unnamed: the first index field
    t.PSSetParams(&params);
    ASSERT_TRUE(t.Active());
    EXPECT_EQ(ids(), (std::vector<int>{2}));
    params[0]->SetName("ID");
    params[0]->SetAsInteger(3);
    t.PSSetParams(&params);
    EXPECT_EQ(ids(), (std::vector<int>{3}));
    t.PSSetParams(nullptr);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
    params[0]->SetName("Name");
    EXPECT_EQ(ErrorOf([&] { t.PSSetParams(&params); }), "Field 'Name' is not in the current index");
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
}

TEST_F(ProviderTest, TheQueryAnswersFromItsText) {
    TVOVIDAQuery& q = Query("SELECT ID, Name FROM Items i WHERE Account = :Acc ORDER BY i.Name DESC");
    EXPECT_EQ(q.PSGetTableName(), "Items");
    std::unique_ptr<TIndexDef> order = q.PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Fields(), "Name");
    EXPECT_EQ(order->DescFields(), "Name");

    TParams* params = q.PSGetParams();
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->Count(), 1);
    EXPECT_EQ(params->Items(0)->Name(), "Acc");
    EXPECT_EQ(q.PSGetParams(), params);  // the query keeps the list

    TParams values;
    values.CreateParam(ftInteger, "Acc", ptInput)->SetAsInteger(10);
    q.ParamByName("Acc")->SetAsInteger(20);
    q.Open();
    q.PSSetParams(&values);
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.ParamByName("Acc")->AsInteger(), 10);
    q.Open();
    std::vector<std::string> names;
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.FieldByName("Name")->AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"Gamma", "Alpha"}));
    q.Close();

    q.PSSetCommandText("");
    EXPECT_EQ(q.PSGetTableName(), "Items");
    q.PSSetCommandText("UPDATE Items SET Amount = 1 WHERE Account = 10");
    EXPECT_EQ(q.PSGetTableName(), "");
    EXPECT_EQ(q.PSGetDefaultOrder(), nullptr);
    q.PSExecute();
    EXPECT_EQ(q.RowsAffected(), 2);
    EXPECT_EQ(Items(), (Rows{"1:Alpha:1", "2:Beta:20", "3:Gamma:1"}));
}

// ---------------------------------------------------------------------------
// Filter execution time

class FilterTimeTest : public TableTest {
  protected:
    // Items with three records, doubled Doublings times, open as items.
    void OpenItems(int Doublings) {
        CreateItems();
        TVOVIDATable& t = Table();
        t.Open();
        AddItems(t, {{1, "Alpha", 10, 10, 1}, {2, "Beta", 20, 20, Null()}, {3, "Gamma", 30, 10, 2}});
        t.Close();
        for (int n = 3; Doublings > 0; n *= 2, --Doublings) {
            TVOVIDAQuery& q = Query("INSERT INTO Items (ID, Name, Amount, Account) SELECT ID + " + std::to_string(n) +
                                    ", Name, Amount + " + std::to_string(n) + ", Account FROM Items");
            q.ExecSQL();
        }
        items = &Table();
        items->Open();
    }

    double CursorSeconds() { return items->Cursor()->GetFilterActivationSeconds(); }

    // An OnFilterRecord handler that takes 20 ms on its first record and notes
    // what the cursor's last activation took when it was first asked.
    TFilterRecordEvent SlowHandler() {
        return [this](TDataSet*, bool& Accept) {
            if (!handlerStarted) {
                handlerStarted = true;
                secondsBeforeHandler = CursorSeconds();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            Accept = true;
        };
    }

    // Evaluated record by record: no index starts with UPPER(Name).
    const std::string slowText =
        "UPPER(Name) LIKE '%MM%' OR LOWER(Name) LIKE '%zz%' OR UPPER(Name) LIKE '%QQ%' OR LOWER(Name) LIKE '%xx%'";
    TVOVIDATable* items = nullptr;
    bool handlerStarted = false;
    double secondsBeforeHandler = -1;
};

TEST_F(FilterTimeTest, TheTimeIsWhatTheActivationOfEachFilterTook) {
    // 3 × 2^13 records: enough for a filter evaluated record by record to take
    // measurable time.
    OpenItems(13);
    EXPECT_EQ(items->FilterExecutionTime(), 0);
    items->SetFilterText(slowText);
    EXPECT_EQ(items->FilterExecutionTime(), 0);  // not filtered yet
    items->SetFiltered(true);
    EXPECT_EQ(items->RecordCount(), 8192);  // the Gammas
    const double alone = items->FilterExecutionTime();
    EXPECT_GT(alone, 0);
    EXPECT_EQ(alone, CursorSeconds());

    // Both filters: the sum of both activations, each measured by the cursor.
    items->SetFiltered(false);
    items->SetOnFilterRecord(SlowHandler());
    items->SetFiltered(true);
    ASSERT_TRUE(handlerStarted);
    const double callback = CursorSeconds();
    EXPECT_GE(callback, 0.02);
    EXPECT_GT(secondsBeforeHandler, 0);  // the expression filter's activation, done before
    EXPECT_EQ(items->FilterExecutionTime(), secondsBeforeHandler + callback);
    // Suspended filters take their time with them, and bring it back.
    items->SuspendFiltersAndRange();
    EXPECT_EQ(items->FilterExecutionTime(), 0);
    items->RestoreFiltersAndRange();
    EXPECT_EQ(items->FilterExecutionTime(), secondsBeforeHandler + callback);

    // Changing the text measures the new expression filter; the callback's time stays.
    items->SetFilterText("Name = 'Beta'");
    const double changed = CursorSeconds();
    EXPECT_EQ(items->FilterExecutionTime(), changed + callback);
    // No text: no expression filter, no time for one.
    items->SetFilterText("");
    EXPECT_EQ(items->FilterExecutionTime(), callback);

    // Turning the filters off keeps the time of their last activation.
    items->SetFiltered(false);
    EXPECT_EQ(items->FilterExecutionTime(), callback);
    // A Filter set while unfiltered changes nothing until the filters come on.
    items->SetFilterText(slowText);
    EXPECT_EQ(items->FilterExecutionTime(), callback);
}

TEST_F(FilterTimeTest, FiltersThatActivateNothingTakeNoTime) {
    // Pins the fault: enabling filters without a Filter text (or without
    // OnFilterRecord) added the cursor's time of an earlier activation again.
    OpenItems(0);
    items->SetOnFilterRecord(SlowHandler());
    items->SetFiltered(true);
    ASSERT_GE(CursorSeconds(), 0.02);
    items->SetFiltered(false);
    items->SetOnFilterRecord(nullptr);
    items->SetFiltered(true);
    EXPECT_EQ(items->FilterExecutionTime(), 0);
    items->SetFiltered(false);
    items->SetFilterText(slowText);
    items->SetFiltered(true);
    EXPECT_EQ(items->FilterExecutionTime(), CursorSeconds());
    // Re-enabling measures afresh rather than adding to the last sum.
    items->SetFiltered(false);
    items->SetOnFilterRecord(SlowHandler());
    handlerStarted = false;
    items->SetFiltered(true);
    const double callback = CursorSeconds();
    ASSERT_GE(callback, 0.02);
    items->SetFiltered(false);
    handlerStarted = false;
    items->SetFiltered(true);
    EXPECT_EQ(items->FilterExecutionTime(), secondsBeforeHandler + CursorSeconds());
}

}  // namespace
