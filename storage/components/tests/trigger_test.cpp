// Record triggers on real tables: what the events are handed, a before-update
// handler's field writes reaching the written record (Cancel keeps them), the
// plain exception that becomes 11314, engine errors passing unchanged, the
// error events' retry, abort and fail, and the record dataset's one record.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/components/database_component.h"
#include "storage/components/record_dataset.h"
#include "storage/components/session_component.h"
#include "storage/components/tests/components_test_support.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/field_types.h"

namespace {

using namespace ostrel;
using componenttest::ComponentsTest;
using componenttest::EngineCodeOf;
using componenttest::ErrorOf;
using enginetest::MakeField;
using enginetest::MakeIndex;

// Gives each test a session, an open database on the fixture's folder and an Items table with one
// cursor open on it. The tests set events on the engine component and then change records directly
// through that cursor, so the events are reached from the engine core and not by way of a table
// component.
class TriggerTest : public ComponentsTest {
  protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        // The session gets its name before the database refers to it by that name, and the
        // database is opened before a cursor is made, since NewCursor dereferences its engine
        // directory.
        session = std::make_unique<TVOVIDASession>(nullptr);
        session->SetSessionName("Books");
        database = std::make_unique<TVOVIDADatabase>(nullptr);
        database->SetSessionName("Books");
        database->SetDatabaseName("Ledger");
        database->SetDirectory(dir.path());
        database->Open();
        // Items: ID (unique primary key), Name, Amount.
        std::vector<vovida::TFieldDefinition> fields = {MakeField("ID", vovida::kTypeInteger),
                                                        MakeField("Name", vovida::kTypeString, 20),
                                                        MakeField("Amount", vovida::kTypeInteger)};
        enginetest::AssignOffsets(fields);
        vovida::TTableDefinition definition;
        definition.IndexPageSize = 1024;
        definition.Fields = fields;
        definition.PrimaryIndex = MakeIndex("", {1}, true);
        // The creating cursor asks for exclusive use, so it is freed before the second cursor
        // opens the same table.
        auto creator = NewCursor();
        creator->Exclusive = true;
        creator->CreateTable(definition, {}, false);
        creator.reset();
        cursor = NewCursor();
        cursor->OpenCursor();
    }
    // Frees in the reverse order of SetUp: the cursor works on the database's directory and the
    // database is tied to the session, so each goes before what it rests on.
    void TearDown() override {
        cursor.reset();
        database.reset();
        session.reset();
        ComponentsTest::TearDown();
    }

    // The cursor is only pointed at Items; the caller either creates the table with it or opens
    // it. The database must be open.
    std::unique_ptr<vovida::TDataCursor> NewCursor() {
        auto c = std::make_unique<vovida::TDataCursor>(*database->EngineDirectory());
        c->SetTableName("Items");
        return c;
    }
    // Appends a record through the cursor's own record change.
    void Append(std::int32_t ID, const std::string& Name, std::int32_t Amount) {
        // Fields are written by their 1-based numbers in the order of the definition: 1 is ID, 2
        // Name, 3 Amount. An engine error, also one that comes from an event, passes out to the
        // test.
        std::vector<std::uint8_t> r(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        cursor->InitRecordBuffer(r.data());
        cursor->WriteFieldValue(1, r.data(), false, false, &ID);
        cursor->WriteFieldValue(2, r.data(), false, false, Name.c_str());
        cursor->WriteFieldValue(3, r.data(), false, false, &Amount);
        cursor->AppendRecord(r.data(), true, false, false, false, true);
    }
    // Changes the current record's Amount as an edit and post do.
    void SetAmount(std::int32_t Amount) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        // ASSERT leaves only the function it stands in, so a failed read ends SetAmount before the
        // record is modified, while the calling test runs on.
        ASSERT_EQ(cursor->GetCurrentRecord(r.data(), false), 0);
        ASSERT_EQ(cursor->GetCurrentRecord(r.data(), true), 0);
        // Only field 3 is overwritten in the buffer just read, so ID and Name go back as they
        // were.
        cursor->WriteFieldValue(3, r.data(), false, false, &Amount);
        cursor->ModifyRecord(r.data(), true, false, true);
    }
    // The current record's field values.
    std::int32_t CurrentInt(std::int32_t Field) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        // EXPECT and not ASSERT, because ASSERT returns without a value and doesn't compile in a
        // function that returns one. The null flag is not passed on to the caller.
        EXPECT_EQ(cursor->GetCurrentRecord(r.data(), false), 0);
        bool isNull = true;
        std::int32_t value = 0;
        cursor->ReadFieldValue(Field, r.data(), isNull, &value);
        return value;
    }
    std::int32_t RecordCount() { return cursor->GetTableRecordCount(); }

    TVOVIDAEngine& engine() { return *GetEngineComponent(); }

    std::unique_ptr<TVOVIDASession> session;
    std::unique_ptr<TVOVIDADatabase> database;
    std::unique_ptr<vovida::TDataCursor> cursor;
};

TEST_F(TriggerTest, EventsSeeTheSessionDatabaseTableAndRecord) {
    std::vector<std::string> seen;
    auto note = [&](const char* kind) {
        // kind is captured by value because it is a parameter of note and is gone once note
        // returns; seen lives in the test body and can be taken by reference.
        return [&, kind](TObject* Sender, TVOVIDASession* S, TVOVIDADatabase* D, const std::string& Table,
                         TVOVIDARecord* R) {
            EXPECT_EQ(Sender, &engine());
            EXPECT_EQ(S, session.get());
            EXPECT_EQ(D, database.get());
            seen.push_back(std::string(kind) + " " + Table + " " + R->DataSet()->FieldByName("Name")->AsString() +
                           (R->IsEditing() ? " editing" : ""));
        };
    };
    // BeforeUpdateTrigger is left unset on purpose of the expected list: the update then adds only
    // its "after" line.
    engine().BeforeInsertTrigger = note("before insert");
    engine().AfterInsertTrigger = note("after insert");
    engine().AfterUpdateTrigger = note("after update");
    engine().BeforeDeleteTrigger = note("before delete");
    engine().AfterDeleteTrigger = note("after delete");
    Append(1, "Rent", 100);
    SetAmount(150);
    std::vector<std::uint8_t> r(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
    ASSERT_EQ(cursor->GetCurrentRecord(r.data(), false), 0);
    cursor->DeleteRecord(r.data(), true);
    // Before events find the record in edit and after events don't, because EngineTriggerHandler
    // begins the edit ahead of the first kind and ends it ahead of the second. After the delete
    // Name reads empty, so that entry ends in the space put before the name.
    EXPECT_EQ(seen, (std::vector<std::string>{"before insert Items Rent editing", "after insert Items Rent",
                                              "after update Items Rent", "before delete Items Rent editing",
                                              "after delete Items "}));
}

TEST_F(TriggerTest, ABeforeUpdateHandlersFieldWritesAreWrittenEvenWhenItCancels) {
    Append(1, "Rent", 100);
    // First pass: Amount is 100, SetAmount offers 10, the handler doubles it and 20 is stored.
    // Second pass: the old value is therefore 20, 7 is offered, the handler makes it 14 and
    // cancels, and 14 is stored all the same.
    for (const bool cancel : {false, true}) {
        engine().BeforeUpdateTrigger = [&](TObject*, TVOVIDASession*, TVOVIDADatabase*, const std::string&,
                                           TVOVIDARecord* R) {
            TDataSet* record = R->DataSet();
            EXPECT_EQ(record->RecordCount(), 1);
            EXPECT_EQ(record->FieldByName("Amount")->OldValue().AsInteger(), cancel ? 20 : 100);
            // AsInteger reads the value about to be written, while OldValue above gives the one
            // still stored.
            record->FieldByName("Amount")->SetAsInteger(record->FieldByName("Amount")->AsInteger() * 2);
            if (cancel) record->Cancel();
        };
        SetAmount(cancel ? 7 : 10);
        EXPECT_EQ(CurrentInt(3), cancel ? 14 : 20) << cancel;
    }
}

TEST_F(TriggerTest, APlainExceptionBecomesATriggerErrorAndEngineErrorsPassUnchanged) {
    engine().BeforeInsertTrigger = [](TObject*, TVOVIDASession*, TVOVIDADatabase*, const std::string&,
                                      TVOVIDARecord*) { throw std::runtime_error("Amounts must be positive"); };
    try {
        Append(1, "Rent", -5);
        FAIL() << "no error";
    } catch (const vovida::EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, vovida::VOVIDA_TRIGGERERROR);
        // The handler's exception carries no table; the table name and the leading text are added
        // when it is turned into an engine error.
        EXPECT_EQ(e.TableName, "Items");
        EXPECT_NE(std::string(e.what()).find("An error occurred during a trigger on the table 'Items' - "
                                             "Amounts must be positive"),
                  std::string::npos)
            << e.what();
    }
    // An exception from the before event stops the insert, so nothing was stored.
    EXPECT_EQ(RecordCount(), 0);
    // An engine error keeps its own code, so a handler can choose the code that the caller of the
    // insert gets.
    engine().BeforeInsertTrigger = [](TObject*, TVOVIDASession*, TVOVIDADatabase*, const std::string&,
                                      TVOVIDARecord*) { vovida::RaiseEngineError(vovida::VOVIDA_REQDERR); };
    EXPECT_EQ(EngineCodeOf([&] { Append(1, "Rent", 5); }), vovida::VOVIDA_REQDERR);
    EXPECT_EQ(RecordCount(), 0);
}

TEST_F(TriggerTest, ErrorEventsRetryAbortOrFail) {
    Append(1, "Rent", 100);
    struct Case {
        TDataAction Action;
        int Code;        // what the insert raises; -1 the silent abort
        int Records;     // records afterwards
    };
    // The retry comes last because it is the case that adds a record; the first two must leave the
    // count at 1.
    const Case cases[] = {{daFail, vovida::VOVIDA_KEYVIOL, 1}, {daAbort, -1, 1}, {daRetry, 0, 2}};
    for (const Case& c : cases) {
        int calls = 0;
        bool editingAfter = false;
        engine().OnInsertError = [&](TObject*, TVOVIDASession* S, TVOVIDADatabase*, const std::string& Table,
                                     TVOVIDARecord* R, const std::exception& E, TDataAction& Action) {
            ++calls;
            EXPECT_EQ(S, session.get());
            EXPECT_EQ(Table, "Items");
            EXPECT_NE(std::string(E.what()).find("Duplicate key"), std::string::npos);
            // EngineTriggerErrorHandler begins the edit before calling the event, which is what
            // lets the retry case write ID.
            EXPECT_TRUE(R->IsEditing());
            // The action is chosen on the first call only. A further call would keep daFail, the
            // action the dispatcher starts with, so a retry that failed again would end with an
            // error and not loop.
            if (calls == 1) {
                Action = c.Action;
                // Retrying with a new key mends the record being inserted.
                if (c.Action == daRetry) R->DataSet()->FieldByName("ID")->SetAsInteger(2);
            }
        };
        int code = 0;
        try {
            // ID 1 is already stored, so the first try in each case is a duplicate key.
            Append(1, "Again", 5);
        } catch (const vovida::EVOVIDAEngineError& e) {
            code = e.ErrorCode;
        } catch (const vovida::EAbort&) {
            code = -1;
        }
        // The record component stays on the cursor between calls. After fail or abort the error
        // handler ends its edit; after a retry the edit stays open until the after-insert call
        // ends it, which happens even with no trigger event set.
        auto* record = static_cast<TVOVIDARecord*>(cursor->TriggerRecord.get());
        editingAfter = record != nullptr && record->IsEditing();
        EXPECT_EQ(code, c.Code) << int(c.Action);
        EXPECT_EQ(calls, 1) << int(c.Action);
        EXPECT_EQ(RecordCount(), c.Records) << int(c.Action);
        EXPECT_FALSE(editingAfter) << "the record's edit is finished";
    }
}

TEST_F(TriggerTest, TheRecordDatasetHoldsExactlyOneRecord) {
    Append(1, "Rent", 100);
    engine().BeforeUpdateTrigger = [&](TObject*, TVOVIDASession*, TVOVIDADatabase*, const std::string&,
                                       TVOVIDARecord* R) {
        TDataSet* d = R->DataSet();
        // Ends the edit the dispatcher began, so the write to Name below falls outside an edit.
        R->EndEdit();
        d->FieldByName("Name")->SetAsString("outside edit");  // does nothing, raises nothing
        EXPECT_EQ(d->FieldByName("Name")->AsString(), "Rent");
        d->First();
        EXPECT_FALSE(d->Eof());
        d->Next();
        EXPECT_TRUE(d->Eof());
        d->Prior();
        d->Prior();
        EXPECT_TRUE(d->Bof());
        EXPECT_EQ(d->RecordCount(), 1);
    };
    // Ending the edit inside the handler doesn't stop the update: 5 is still stored.
    SetAmount(5);
    EXPECT_EQ(CurrentInt(3), 5);
}

}  // namespace
