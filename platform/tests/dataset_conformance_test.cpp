// The dataset framework's contract, checked over the array-backed dataset: the
// buffer window, Resync, editing with its events and the error-event retry
// loop, required fields, calculated and lookup fields, bookmarks, Locate and
// Lookup, master-detail, DisableControls/EnableControls, IsEmpty against
// RecordCount, AppendRecord, and the native value formats.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/data_source.h"
#include "platform/tests/array_dataset.h"
#include "platform/typed_fields.h"
#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Builds the ten-row table that most tests here start from. IDs run from 1 to 10 in row order, so
// record n sits at index n - 1 of rows, and many expected values rely on that. The names and
// cities contain deliberate repeats, such as two people called Jones, for the Locate cases.
std::shared_ptr<ArrayTable> PeopleTable() {
    auto t = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{
        {"ID", ftInteger, 0, true}, {"Name", ftString, 20, true}, {"City", ftString, 15}, {"Age", ftSmallint}});
    const char* rows[][4] = {{"1", "Smith", "Paris", "34"},  {"2", "Jones", "London", "51"},
                             {"3", "Smith", "London", "28"}, {"4", "Brown", "Rome", "45"},
                             {"5", "Jones", "", "60"},       {"6", "Green", "Paris", "19"},
                             {"7", "White", "Oslo", "73"},   {"8", "Black", "Rome", "38"},
                             {"9", "Smithers", "Paris", "41"}, {"10", "Gray", "Oslo", "25"}};
    // Values are given as text and stored by field type. The empty City of record 5 ends up null,
    // which the Locate cases with Null() depend on.
    for (auto& r : rows) t->AddRow({r[0], r[1], r[2], r[3]});
    return t;
}

// Gives each test its own table and an unopened dataset over it. The dataset stays closed so that
// a test can clear rows, set a filter or switch on failures before Open. Tests keep hold of the
// table too, which lets them check what was really stored or change rows without the dataset
// knowing.
class DataSetTest : public ::testing::Test {
protected:
    // Also called directly by the error-event test, once per case, so it must replace everything a
    // case may have changed.
    void SetUp() override {
        table = PeopleTable();
        ds = std::make_unique<TArrayDataSet>(nullptr, table);
    }

    // Reads the current record through its field, so a test can compare it with the row ids in the
    // window. A null ID would read as 0.
    int Id() { return ds->FieldByName("ID")->AsInteger(); }

    // Collects the row ids held in the buffers, from top to bottom. For the starting rows these
    // equal the ID column, which is why the tests can set them beside the visible ID values of a
    // link.
    std::vector<std::int32_t> WindowIds() {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < ds->BufferRecordCount(); ++i) ids.push_back(ds->BufferRowId(i));
        return ids;
    }

    // Hooks the editing and scrolling events so that each one appends its own name, which lets a
    // test compare the exact order. The handlers keep a reference to log, so log has to live as
    // long as these events can fire.
    void LogEvents(std::vector<std::string>& log) {
        // The name is copied into the handler while log is captured by reference, so all handlers
        // share one list.
        auto add = [&log](const char* name) { return [&log, name](TDataSet*) { log.push_back(name); }; };
        ds->BeforeEdit = add("BeforeEdit");
        ds->AfterEdit = add("AfterEdit");
        ds->BeforeInsert = add("BeforeInsert");
        ds->AfterInsert = add("AfterInsert");
        ds->BeforePost = add("BeforePost");
        ds->AfterPost = add("AfterPost");
        ds->BeforeCancel = add("BeforeCancel");
        ds->AfterCancel = add("AfterCancel");
        ds->BeforeDelete = add("BeforeDelete");
        ds->AfterDelete = add("AfterDelete");
        ds->BeforeScroll = add("BeforeScroll");
        ds->AfterScroll = add("AfterScroll");
        ds->OnNewRecord = add("OnNewRecord");
    }

    std::shared_ptr<ArrayTable> table;
    std::unique_ptr<TArrayDataSet> ds;
};

using Ids = std::vector<std::int32_t>;
using Texts = std::vector<std::string>;

}  // namespace

// Follows a three-row window over ten records. The active row moves inside the window first, and
// the window slides just far enough when the move would leave it.
TEST_F(DataSetTest, BufferWindowFollowsScrollingBothWays) {
    ds->Open();
    // With no link attached the dataset keeps a single buffer, so the window is just the current
    // record.
    EXPECT_EQ(ds->BufferCount(), 1);
    EXPECT_EQ(WindowIds(), (Ids{1}));

    TDataSource source(nullptr);
    source.SetDataSet(ds.get());
    TRecordingLink grid;
    // The link asks for three rows before it is attached, and attaching it makes the dataset grow
    // its buffers to match.
    grid.SetBufferCount(3);
    grid.SetDataSource(&source);
    EXPECT_EQ(ds->BufferCount(), 3);
    EXPECT_EQ(WindowIds(), (Ids{1, 2, 3}));
    EXPECT_EQ(grid.VisibleValues("ID"), (Texts{"1", "2", "3"}));

    // Two steps take the active row from 0 to 2, the bottom of the window, without any sliding.
    ds->Next();
    ds->Next();
    EXPECT_EQ(Id(), 3);
    EXPECT_EQ(grid.ActiveRecord(), 2);
    ds->Next();  // the window slides by one
    EXPECT_EQ(WindowIds(), (Ids{2, 3, 4}));
    EXPECT_EQ(grid.VisibleValues("ID"), (Texts{"2", "3", "4"}));
    EXPECT_EQ(grid.ActiveRecord(), 2);
    EXPECT_EQ(ds->RecNo(), 4);

    // Moves from record 4 to record 9 and returns the distance covered. The target lands on the
    // bottom row, so the window becomes 7, 8, 9.
    EXPECT_EQ(ds->MoveBy(5), 5);
    EXPECT_EQ(Id(), 9);
    EXPECT_EQ(WindowIds(), (Ids{7, 8, 9}));
    ds->Next();
    // Reaching the last record does not set Eof. It takes one more Next that finds nothing, so a
    // loop until Eof still visits record 10.
    EXPECT_FALSE(ds->Eof());
    ds->Next();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(Id(), 10);
    EXPECT_EQ(WindowIds(), (Ids{8, 9, 10}));

    // Going back from 10 to 8 just moves the active row from 2 to 0, so the window stays where it
    // is.
    ds->Prior();
    ds->Prior();
    EXPECT_EQ(Id(), 8);
    EXPECT_EQ(WindowIds(), (Ids{8, 9, 10}));
    ds->Prior();  // the window slides back by one
    EXPECT_EQ(Id(), 7);
    EXPECT_EQ(WindowIds(), (Ids{7, 8, 9}));
    EXPECT_EQ(grid.ActiveRecord(), 0);
    EXPECT_EQ(grid.VisibleValues("ID"), (Texts{"7", "8", "9"}));

    // From record 7 there are six records before the start, so the result is -6 rather than -100,
    // and running into the start sets Bof.
    EXPECT_EQ(ds->MoveBy(-100), -6);
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(Id(), 1);
    ds->Last();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(WindowIds(), (Ids{8, 9, 10}));
    EXPECT_EQ(ds->RecNo(), 10);
    ds->First();
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(WindowIds(), (Ids{1, 2, 3}));

    // Detaching the link drops the window back to one buffer and must not lose the current record.
    grid.SetDataSource(nullptr);
    EXPECT_EQ(ds->BufferCount(), 1);
    EXPECT_EQ(Id(), 1);
}

// Checks where the current record lands in a five-row window after a jump, a plain Resync and a
// rebuild, and then what happens when that record has disappeared.
TEST_F(DataSetTest, ResyncExactAndCentred) {
    ds->Open();
    TDataSource source(nullptr);
    source.SetDataSet(ds.get());
    TRecordingLink grid;
    grid.SetBufferCount(5);
    grid.SetDataSource(&source);

    // Five steps from record 1 lead to record 6. The First that follows moves away again, so that
    // the bookmark has real work to do.
    ds->MoveBy(5);
    const TBookmark six = ds->GetBookmark();
    ds->First();
    ds->GotoBookmark(six);  // exact and centred
    EXPECT_EQ(Id(), 6);
    // The middle of five rows is index 2, so record 6 has two records above it and two below: 4 to
    // 8.
    EXPECT_EQ(ds->ActiveRecord(), 2);
    EXPECT_EQ(WindowIds(), (Ids{4, 5, 6, 7, 8}));

    ds->Next();
    ds->UpdateCursorPos();  // Resync reads the record the cursor is on
    ds->Resync({});         // and keeps it on its row of the window
    EXPECT_EQ(Id(), 7);
    EXPECT_EQ(ds->ActiveRecord(), 3);
    EXPECT_EQ(WindowIds(), (Ids{4, 5, 6, 7, 8}));
    ds->RebuildBuffers();  // a new buffer layout keeps the current row too
    EXPECT_EQ(Id(), 7);
    EXPECT_EQ(ds->ActiveRecord(), 3);
    EXPECT_EQ(WindowIds(), (Ids{4, 5, 6, 7, 8}));

    // Another user deletes the current record.
    auto& rows = table->rows;
    // Index 6 is the row with ID 7, the current record. It is erased directly from the table, so
    // the dataset gets no notice of it.
    rows.erase(rows.begin() + 6);
    ds->CursorPosChanged();
    ds->UpdateCursorPos();
    // With rmExact a missing record is an error. Without it, as in the next call, the dataset
    // settles on record 8, which followed the deleted one.
    EXPECT_EQ(MessageOf([&] { ds->Resync({rmExact}); }), "No current record");
    ds->Resync({});  // falls back to the neighbour
    EXPECT_EQ(Id(), 8);
}

// An empty dataset is at its beginning and its end at once. Its fields read as null, its bookmark
// is empty and RecNo is 0, so callers can read it without a special case, while Delete raises an
// error.
TEST_F(DataSetTest, EmptyDataSetAtBothEnds) {
    // The rows are cleared before Open, so the dataset never has a current record.
    table->rows.clear();
    ds->Open();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Bof());
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 0);
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_TRUE(ds->FieldByName("Name")->IsNull());
    EXPECT_TRUE(ds->GetBookmark().empty());
    EXPECT_EQ(MessageOf([&] { ds->Delete(); }), "Cannot perform this operation on an empty dataset");
    ds->Edit();  // an empty dataset inserts instead
    EXPECT_EQ(ds->State(), dsInsert);
    // Cancelling the insert has to bring back the empty state and leave no blank record behind.
    ds->Cancel();
    EXPECT_TRUE(ds->IsEmpty());
}

// Walks through Edit, Post and Cancel and checks the events of each, then shows that leaving a
// record ends the edit on its own.
TEST_F(DataSetTest, EditPostCancelWithEvents) {
    ds->Open();
    std::vector<std::string> log;
    LogEvents(log);

    // Moves to record 2, and the clear then drops the scroll events from the log. What remains
    // belongs to the edit alone.
    ds->Next();
    log.clear();
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
    // Edit by itself does not count as a change. Modified turns true with the first field
    // assignment, and this flag decides whether moving away posts or cancels.
    EXPECT_FALSE(ds->Modified());
    ds->FieldByName("City")->SetAsString("Bergen");
    EXPECT_TRUE(ds->Modified());
    // OldValue still gives the value from before the edit, while the field already shows the new
    // one.
    EXPECT_EQ(ds->FieldByName("City")->OldValue().AsString(), "London");
    EXPECT_EQ(ds->FieldByName("City")->AsString(), "Bergen");
    ds->Post();
    EXPECT_EQ(log, (Texts{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName("City")->AsString(), "Bergen");
    EXPECT_EQ(Id(), 2);

    log.clear();
    ds->Edit();
    ds->FieldByName("City")->SetAsString("Nowhere");
    ds->Cancel();
    EXPECT_EQ(log, (Texts{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}));
    EXPECT_EQ(ds->FieldByName("City")->AsString(), "Bergen");

    // Moving away posts a modified edit and cancels an unmodified one.
    ds->Edit();
    ds->FieldByName("Age")->SetAsInteger(52);
    log.clear();
    // The post finishes before the scroll begins, so a failing post can stop the move while the
    // record is still current.
    ds->Next();
    EXPECT_EQ(log, (Texts{"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}));
    // Returns to record 2 to show that the value 52 was stored by the move itself, with no call to
    // Post.
    ds->Prior();
    EXPECT_EQ(ds->FieldByName("Age")->AsInteger(), 52);
    ds->Edit();
    log.clear();
    ds->Next();
    EXPECT_EQ(log, (Texts{"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}));

    // Outside an edit both calls are refused, but with different texts: Post reports the state of
    // the dataset, and the field assignment reports that of the table.
    EXPECT_EQ(MessageOf([&] { ds->Post(); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("Age")->SetAsInteger(1); }), "Table is not in edit or insert mode");
}

TEST_F(DataSetTest, InsertAppendDeleteWithEvents) {
    ds->Open();
    std::vector<std::string> log;
    LogEvents(log);
    TDataSource source(nullptr);
    source.SetDataSet(ds.get());
    TRecordingLink grid;
    grid.SetBufferCount(4);
    grid.SetDataSource(&source);

    // Record 3 becomes current at row 2 of the four-row window, which is where the blank row will
    // appear.
    ds->MoveBy(2);
    log.clear();
    ds->Insert();
    // The scroll events are nested inside the insert events because the new record becomes
    // current. OnNewRecord comes before AfterInsert, so defaults set there are in place when
    // AfterInsert runs.
    EXPECT_EQ(log, (Texts{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(grid.VisibleValues("ID"), (Texts{"1", "2", "", "3"}));  // before the old current record
    log.clear();
    ds->Cancel();
    EXPECT_EQ(log, (Texts{"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
    EXPECT_EQ(Id(), 3);
    EXPECT_EQ(grid.VisibleValues("ID"), (Texts{"1", "2", "3", "4"}));

    // Append goes to the end whatever record was current. The window shows the last three records
    // with the blank row below them.
    ds->Append();
    EXPECT_EQ(grid.VisibleValues("ID"), (Texts{"8", "9", "10", ""}));
    ds->FieldByName("ID")->SetAsInteger(11);
    ds->FieldByName("Name")->SetAsString("Young");
    ds->Post();
    EXPECT_EQ(Id(), 11);
    EXPECT_EQ(table->rows.size(), 11u);
    EXPECT_TRUE(ds->FieldByName("City")->IsNull());

    log.clear();
    // Record 11 is the last one, so no record follows it and the one before it, 10, becomes
    // current.
    ds->Delete();
    EXPECT_EQ(log, (Texts{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
    EXPECT_EQ(table->rows.size(), 10u);
    EXPECT_EQ(Id(), 10);  // the neighbour becomes current

    // Delete in Insert cancels the insert.
    ds->Insert();
    // The new record was never stored, so Delete just discards it and the table keeps its ten
    // rows.
    ds->Delete();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(table->rows.size(), 10u);
}

// Runs edit, post and delete against each of the three answers an error handler can give. Retry
// repeats the operation, abort raises EAbort, and fail passes on the database error.
TEST_F(DataSetTest, ErrorEventsRetryAbortOrFail) {
    struct Case {
        const char* operation;
        TDataAction action;
    };
    for (const Case c : {Case{"Edit", daRetry}, Case{"Edit", daAbort}, Case{"Edit", daFail},
                         Case{"Post", daRetry}, Case{"Post", daAbort}, Case{"Post", daFail},
                         Case{"Delete", daRetry}, Case{"Delete", daAbort}, Case{"Delete", daFail}}) {
        SCOPED_TRACE(std::string(c.operation) + " action " + std::to_string(c.action));
        // Starts each case with a new table and dataset, because handlers, pending failures and
        // changed rows would otherwise carry over.
        SetUp();
        ds->Open();
        const std::string op = c.operation;
        int calls = 0;
        std::string seen;
        // Counts its calls and keeps the message. The count shows how many attempts failed, and
        // the message shows that the handler received the real error.
        auto handler = [&](TDataSet*, EDatabaseError& E, TDataAction& Action) {
            ++calls;
            seen = E.what();
            Action = c.action;
        };
        if (op == "Edit") {
            ds->OnEditError = handler;
            // Two failures are queued. A retry therefore calls the handler twice before the third
            // attempt works, while abort and fail stop after one call.
            ds->FailEdits = 2;
        } else if (op == "Post") {
            ds->OnPostError = handler;
            ds->FailPosts = 2;
            // Post needs an edit in progress, so the change is made here and run() does no more
            // than post it.
            ds->Edit();
            ds->FieldByName("Age")->SetAsInteger(99);
        } else {
            ds->OnDeleteError = handler;
            ds->FailDeletes = 2;
        }
        auto run = [&] {
            if (op == "Edit") ds->Edit();
            if (op == "Post") ds->Post();
            if (op == "Delete") ds->Delete();
        };
        if (c.action == daRetry) {
            run();  // the third attempt succeeds
            EXPECT_EQ(calls, 2);
        } else if (c.action == daAbort) {
            EXPECT_THROW(run(), EAbort);
            EXPECT_EQ(calls, 1);
        } else {
            EXPECT_THROW(run(), EDatabaseError);
            EXPECT_EQ(calls, 1);
        }
        EXPECT_FALSE(seen.empty());
        const bool done = c.action == daRetry;
        if (op == "Edit") {
            // A failed Edit leaves the dataset browsing. A failed Post, checked next, stays in
            // dsEdit so that the entered values are not lost.
            EXPECT_EQ(ds->State(), done ? dsEdit : dsBrowse);
        }
        if (op == "Post") {
            EXPECT_EQ(ds->State(), done ? dsBrowse : dsEdit);
            // Reads the stored Age of the first row. The byte at the field offset is a marker, so
            // the value starts one byte later. Both 99 and 34 fit into the low byte, which makes a
            // single byte enough to compare.
            EXPECT_EQ(table->rows[0].record[table->FieldOffset(3) + 1], done ? 99 : 34);
        }
        if (op == "Delete") {
            EXPECT_EQ(table->rows.size(), done ? 9u : 10u);
        }
    }
}

// An exception from BeforeDelete stops the operation before any row is touched. The caller sees
// EAbort, and AfterDelete does not run.
TEST_F(DataSetTest, BeforeDeleteAbortCancelsTheDelete) {
    ds->Open();
    bool afterDelete = false;
    ds->BeforeDelete = [](TDataSet*) { Abort(); };
    ds->AfterDelete = [&](TDataSet*) { afterDelete = true; };
    EXPECT_THROW(ds->Delete(), EAbort);
    EXPECT_EQ(table->rows.size(), 10u);
    EXPECT_FALSE(afterDelete);
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DataSetTest, RequiredFieldsAreCheckedOnPost) {
    ds->Open();
    ds->Append();
    // ID is set first so that Name is the one required field still empty.
    ds->FieldByName("ID")->SetAsInteger(20);
    EXPECT_EQ(MessageOf([&] { ds->Post(); }), "Field 'Name' must have a value");
    // A refused Post keeps the insert open, so the user can fill in the value and post again, as
    // the end of the test does.
    EXPECT_EQ(ds->State(), dsInsert);
    // Once a display label is set, the message uses it in place of the field name.
    ds->FieldByName("Name")->SetDisplayLabel("Full name");
    ds->FieldByName("Name")->SetAsString("");  // the empty string is null
    EXPECT_EQ(MessageOf([&] { ds->Post(); }), "Field 'Full name' must have a value");
    ds->FieldByName("Name")->SetAsString("Set");
    ds->Post();
    EXPECT_EQ(table->rows.size(), 11u);
}

// Builds a dataset with fields created by hand, including a lookup field and a calculated one that
// reads the lookup result. It then checks when both are computed: on reading a record, on changing
// the key, and after Post.
TEST_F(DataSetTest, CalculatedAndLookupFields) {
    auto cities = std::make_shared<ArrayTable>(
        std::vector<ArrayFieldSpec>{{"CityID", ftInteger}, {"CityName", ftString, 20}});
    cities->AddRow({"1", "Paris"});
    cities->AddRow({"2", "London"});
    TArrayDataSet cityData(nullptr, cities);
    cityData.Open();

    auto people = std::make_shared<ArrayTable>(
        std::vector<ArrayFieldSpec>{{"ID", ftInteger}, {"Name", ftString, 20}, {"CityID", ftInteger}});
    people->AddRow({"1", "Smith", "2"});
    people->AddRow({"2", "Jones", ""});
    // The form owns the fields. It is declared before data and so is destroyed after it.
    TComponent form(nullptr);
    TArrayDataSet data(nullptr, people);
    auto* id = new TIntegerField(&form);
    id->SetFieldName("ID");
    id->SetDataSet(&data);
    auto* name = new TStringField(&form);
    name->SetFieldName("Name");
    name->SetDataSet(&data);
    auto* cityId = new TIntegerField(&form);
    cityId->SetFieldName("CityID");
    cityId->SetDataSet(&data);
    auto* cityName = new TStringField(&form);
    cityName->SetFieldName("City");
    // The lookup takes CityID from the current person, finds the row of cityData with the same
    // CityID and returns its CityName. Key 2 gives London.
    cityName->SetFieldKind(fkLookup);
    cityName->SetLookupDataSet(&cityData);
    cityName->SetKeyFields("CityID");
    cityName->SetLookupKeyFields("CityID");
    cityName->SetLookupResultField("CityName");
    cityName->SetDataSet(&data);
    auto* label = new TStringField(&form);
    label->SetFieldName("Label");
    label->SetSize(40);
    label->SetCalculated(true);
    label->SetDataSet(&data);
    int calcRuns = 0;
    // Builds its text from the City lookup, so lookup fields must be filled in before this event
    // runs.
    data.OnCalcFields = [&](TDataSet* d) {
        ++calcRuns;
        d->FieldByName("Label")->SetAsString(d->FieldByName("Name")->AsString() + " of " +
                                             d->FieldByName("City")->AsString());
    };
    data.Open();
    EXPECT_FALSE(data.DefaultFields());
    // A lookup field has no column in the table, so it gets -1 as its field number.
    EXPECT_EQ(cityName->FieldNo(), -1);
    EXPECT_EQ(cityName->AsString(), "London");
    EXPECT_EQ(label->AsString(), "Smith of London");
    data.Next();
    // Jones has no CityID, so the lookup gives null, which reads as empty text in the label.
    EXPECT_TRUE(cityName->IsNull());
    EXPECT_EQ(label->AsString(), "Jones of ");

    data.Edit();
    cityId->SetAsInteger(1);  // AutoCalcFields: recomputed at once
    EXPECT_EQ(cityName->AsString(), "Paris");
    EXPECT_EQ(label->AsString(), "Jones of Paris");
    data.Post();

    // With automatic calculation off, a changed key leaves the lookup and the label as they were.
    // The counter proves that the event did not run, and City still says Paris although the key is
    // now 2.
    data.SetAutoCalcFields(false);
    data.Edit();
    const int before = calcRuns;
    cityId->SetAsInteger(2);
    EXPECT_EQ(calcRuns, before);
    EXPECT_EQ(cityName->AsString(), "Paris");
    data.Post();  // fetched again: computed
    EXPECT_EQ(cityName->AsString(), "London");

    data.Close();
    // An incomplete lookup definition is noticed at Open, not when it is set. The failed Open must
    // leave the dataset closed.
    cityName->SetLookupResultField("");
    EXPECT_EQ(MessageOf([&] { data.Open(); }), "Lookup information for field 'City' is incomplete");
    EXPECT_FALSE(data.Active());
}

// Covers the order, validity and release of bookmarks. MoveBy(2) from record 1 gives record 3, and
// four more steps give record 7.
TEST_F(DataSetTest, Bookmarks) {
    ds->Open();
    ds->MoveBy(2);
    TBookmark three = ds->GetBookmark();
    ds->MoveBy(4);
    TBookmark seven = ds->GetBookmark();
    EXPECT_EQ(ds->CompareBookmarks(three, seven), -1);
    EXPECT_EQ(ds->CompareBookmarks(seven, three), 1);
    EXPECT_EQ(ds->CompareBookmarks(three, three), 0);
    TBookmark none;
    EXPECT_EQ(ds->CompareBookmarks(three, none), -1);  // a missing bookmark sorts last
    EXPECT_EQ(ds->CompareBookmarks(none, three), 1);
    EXPECT_EQ(ds->CompareBookmarks(none, none), 0);

    int scrolls = 0;
    ds->AfterScroll = [&](TDataSet*) { ++scrolls; };
    ds->GotoBookmark(three);
    EXPECT_EQ(Id(), 3);
    EXPECT_EQ(scrolls, 1);
    EXPECT_TRUE(ds->BookmarkValid(seven));
    ds->GotoBookmark(seven);
    // Deletes record 7 while a bookmark to it still exists. The bookmark turns invalid, and going
    // to it is an error instead of a jump to a neighbour.
    ds->Delete();
    EXPECT_FALSE(ds->BookmarkValid(seven));
    EXPECT_EQ(MessageOf([&] { ds->GotoBookmark(seven); }), "No current record");
    ds->FreeBookmark(three);
    EXPECT_TRUE(three.empty());
}

TEST_F(DataSetTest, LocateAndLookup) {
    ds->Open();
    int scrolls = 0;
    ds->AfterScroll = [&](TDataSet*) { ++scrolls; };

    // Each case names the fields, separated by semicolons, with one value for each. The first
    // match in record order wins: Jones gives 2 and not 5, and Paris with the partial name Smi
    // gives 1 and not 9, Smithers. Age is found by the number 45 and by the text "45".
    struct Case {
        const char* fields;
        Variant values;
        TLocateOptions options;
        int expectedId;  // 0: not found
    } cases[] = {
        {"Name", "Jones", {}, 2},
        {"Name", "jones", {}, 0},
        {"Name", "jones", {loCaseInsensitive}, 2},
        {"Name;City", VarArrayOf({"Smith", "London"}), {}, 3},
        {"Name;City", VarArrayOf({"SMITH", "london"}), {loCaseInsensitive}, 3},
        {"City;Name", VarArrayOf({"Paris", "Smi"}), {loPartialKey}, 1},
        {"City;Name", VarArrayOf({"Oslo", "Gr"}), {loPartialKey}, 10},
        {"Name;City", VarArrayOf({"Smi", "Paris"}), {loPartialKey}, 0},  // only the last field is partial
        {"Name;City", VarArrayOf({"Jones", Null()}), {}, 5},             // Null matches only Null
        {"City", Null(), {}, 5},
        {"Age", 45, {}, 4},
        {"Age", "45", {}, 4},
        {"ID;Age", VarArrayOf({7, 73}), {}, 7},
        {"Name", "Nobody", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // Returns to record 1 so that a failed search can be seen to leave the position alone.
        // This move scrolls too, so the count is taken after it.
        ds->First();
        const int before = scrolls;
        const bool found = ds->Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.expectedId != 0);
        EXPECT_EQ(Id(), c.expectedId != 0 ? c.expectedId : 1);
        // A successful Locate scrolls once even if the record found is already current, as in the
        // case that expects ID 1.
        EXPECT_EQ(scrolls - before, found ? 1 : 0);
    }

    // The last case found nothing and stayed on record 1, so this leads to record 4, which the
    // Lookup calls below must not leave.
    ds->MoveBy(3);
    const int before = scrolls;
    // Several result fields come back as an array in the order they were named. A single field
    // gives a plain value, and no match gives Null.
    Variant r = ds->Lookup("ID", 6, "Name;City");
    ASSERT_TRUE(r.IsArray());
    EXPECT_EQ(r.Element(0).AsString(), "Green");
    EXPECT_EQ(r.Element(1).AsString(), "Paris");
    EXPECT_EQ(ds->Lookup("Name", "Gray", "Age").AsInteger(), 25);
    EXPECT_TRUE(ds->Lookup("Name", "Nobody", "Age").IsNull());
    EXPECT_EQ(Id(), 4);  // the current record stays
    EXPECT_EQ(scrolls, before);
    EXPECT_EQ(ds->State(), dsBrowse);

    EXPECT_EQ(MessageOf([&] { ds->Locate("", 1, {}); }), "No fields specified for locate");
    EXPECT_EQ(MessageOf([&] { ds->Locate("Nope", 1, {}); }), "Field 'Nope' not found");
}

// Links order lines to orders through OrderID and checks that the detail shows the lines of the
// current order: a and c for order 1, b and e for order 2, d for order 3.
TEST_F(DataSetTest, MasterDetailFollowsTheMaster) {
    auto orders = std::make_shared<ArrayTable>(
        std::vector<ArrayFieldSpec>{{"OrderID", ftInteger}, {"Customer", ftString, 10}});
    for (const char* id : {"1", "2", "3"}) orders->AddRow({id, std::string("C") + id});
    auto lines = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{
        {"LineID", ftInteger}, {"OrderID", ftInteger}, {"Item", ftString, 10}});
    lines->AddRow({"1", "1", "a"});
    lines->AddRow({"2", "2", "b"});
    lines->AddRow({"3", "1", "c"});
    lines->AddRow({"4", "3", "d"});
    lines->AddRow({"5", "2", "e"});

    TArrayDataSet master(nullptr, orders);
    TArrayDataSet detail(nullptr, lines);
    TDataSource masterSource(nullptr);
    masterSource.SetDataSet(&master);
    TDataSource detailSource(nullptr);
    detailSource.SetDataSet(&detail);
    detail.SetMasterSource(&masterSource);
    detail.SetMasterFields("OrderID", "OrderID");
    master.Open();
    detail.Open();

    // Joins the Item values of the visible detail records into one string, then goes back to the
    // first record so that the walk leaves a known position.
    auto items = [&] {
        std::string s;
        for (detail.First(); !detail.Eof(); detail.Next()) s += detail.FieldByName("Item")->AsString();
        detail.First();
        return s;
    };
    EXPECT_EQ(items(), "ac");
    master.Next();
    EXPECT_EQ(items(), "be");
    EXPECT_EQ(detail.RecordCount(), 2);

    // While the master's controls are disabled the detail stays; it catches up
    // when they are enabled again.
    master.DisableControls();
    master.Next();
    EXPECT_EQ(items(), "be");
    master.EnableControls();
    EXPECT_EQ(items(), "d");

    // A new detail record takes the master's key.
    detail.Append();
    EXPECT_EQ(detail.FieldByName("OrderID")->AsInteger(), 3);
    detail.FieldByName("Item")->SetAsString("f");
    // Moving the master first posts the detail's pending edit.
    master.Prior();
    EXPECT_EQ(detail.State(), dsBrowse);
    EXPECT_EQ(lines->rows.size(), 6u);
    master.Last();
    EXPECT_EQ(items(), "df");

    // The detail already follows master, so making master follow the detail would close a loop.
    // The next line tries the same from the other side, by pointing the source the detail listens
    // to at the detail itself.
    EXPECT_EQ(MessageOf([&] { master.SetMasterSource(&detailSource); }), "Circular data links are not allowed");
    EXPECT_EQ(MessageOf([&] { masterSource.SetDataSet(&detail); }), "Circular data links are not allowed");

    master.Close();  // the link is cut: the detail shows every line
    EXPECT_EQ(detail.RecordCount(), 6);
}

// Checks that links hear nothing while controls are disabled, and get a single general change at
// the end in place of each missed event.
TEST_F(DataSetTest, DisableControlsCatchesTheLinksUp) {
    ds->Open();
    TDataSource source(nullptr);
    int dataChanges = 0;
    source.OnDataChange = [&](TObject*, TField*) { ++dataChanges; };
    source.SetDataSet(ds.get());
    TRecordingLink link;
    link.SetDataSource(&source);
    EXPECT_TRUE(link.Active());
    const int changes = link.DataSetChanges;
    const int scrolls = link.Scrolls;
    // Attaching the source and link may already have counted changes, so the counter starts again
    // here.
    dataChanges = 0;

    ds->DisableControls();
    // Disabling is counted. After two calls the first EnableControls changes nothing, and the
    // links are told when the second one brings the count to zero.
    ds->DisableControls();
    EXPECT_TRUE(ds->ControlsDisabled());
    ds->Next();
    ds->Next();
    ds->Edit();
    ds->FieldByName("Age")->SetAsInteger(1);
    ds->Post();
    ds->EnableControls();
    EXPECT_EQ(link.Scrolls, scrolls);
    EXPECT_EQ(link.DataSetChanges, changes);
    EXPECT_EQ(dataChanges, 0);
    ds->EnableControls();
    EXPECT_FALSE(ds->ControlsDisabled());
    // Two moves, an edit and a post are reported as one change. The missed scrolls are not
    // replayed, so Scrolls keeps its old value.
    EXPECT_EQ(link.DataSetChanges, changes + 1);
    EXPECT_EQ(dataChanges, 1);
    EXPECT_EQ(link.Scrolls, scrolls);

    ds->Next();
    EXPECT_EQ(link.Scrolls, scrolls + 1);

    // Closing while disabled makes the links let go at once.
    ds->DisableControls();
    ds->Close();
    EXPECT_FALSE(link.Active());
    ds->EnableControls();
    // Enabling the controls must not revive a link to a closed dataset. Opening it again does,
    // with no need to attach the link anew.
    EXPECT_FALSE(link.Active());
    ds->Open();
    EXPECT_TRUE(link.Active());
}

// Makes RecordCount report ten rows while the filter lets none through, so IsEmpty can be right
// here just by looking at the buffers.
TEST_F(DataSetTest, IsEmptyTestsTheBuffersNotRecordCount) {
    ds->CountWholeTable = true;  // filtered counts switched off
    // The handler is set but filtering is still off, so the records show until SetFiltered(true).
    ds->SetOnFilterRecord([](TDataSet*, bool& Accept) { Accept = false; });
    ds->Open();
    EXPECT_FALSE(ds->IsEmpty());
    ds->SetFiltered(true);
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(ds->RecordCount(), 10);
    EXPECT_TRUE(ds->Eof());
    ds->SetFiltered(false);
    EXPECT_FALSE(ds->IsEmpty());
}

// The Find methods apply the filter handler even though Filtered is off. Ages above 50 belong to
// records 2, 5 and 7, so the search steps between those and skips the rest.
TEST_F(DataSetTest, FindFirstAndNextSearchTheFilteredView) {
    ds->SetOnFilterRecord([](TDataSet* d, bool& Accept) { Accept = d->FieldByName("Age")->AsInteger() > 50; });
    ds->Open();
    EXPECT_TRUE(ds->FindFirst());
    EXPECT_EQ(Id(), 2);
    EXPECT_TRUE(ds->FindNext());
    EXPECT_EQ(Id(), 5);
    EXPECT_TRUE(ds->FindNext());
    EXPECT_EQ(Id(), 7);
    // When nothing further matches, the result and Found are false and the current record stays
    // where it was.
    EXPECT_FALSE(ds->FindNext());
    EXPECT_FALSE(ds->Found());
    EXPECT_EQ(Id(), 7);
    EXPECT_TRUE(ds->FindPrior());
    EXPECT_EQ(Id(), 5);
    EXPECT_TRUE(ds->FindLast());
    EXPECT_EQ(Id(), 7);
    EXPECT_FALSE(ds->Filtered());
    EXPECT_EQ(ds->RecordCount(), 10);
}

// Values are matched to fields by position, and fields with no value given stay null. Each value
// is converted to its field's type before the record is posted.
TEST_F(DataSetTest, AppendRecordConvertsByFieldType) {
    ds->Open();
    ds->AppendRecord({11, "Zed"});
    EXPECT_EQ(Id(), 11);
    EXPECT_TRUE(ds->FieldByName("City")->IsNull());
    EXPECT_TRUE(ds->FieldByName("Age")->IsNull());

    // 3.5 is stored as 4 because halves round to the even neighbour, the same rule that turns 2.5
    // into 2 in the next test.
    ds->AppendRecord({12LL, 5, Null(), 3.5});  // integer into text, float into SmallInt
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "5");
    EXPECT_TRUE(ds->FieldByName("City")->IsNull());
    EXPECT_EQ(ds->FieldByName("Age")->AsInteger(), 4);

    ds->AppendRecord({13, "X", Variant(), Currency::FromUnits(7)});
    EXPECT_EQ(ds->FieldByName("Age")->AsInteger(), 7);

    ds->FailPosts = 1;
    // A failed post also cancels the insert, unlike a plain Post, which leaves it open. The table
    // keeps 13 rows: the original ten and the three added above.
    EXPECT_THROW(ds->AppendRecord({14, "Dup"}), EDatabaseError);
    EXPECT_EQ(ds->State(), dsBrowse);  // the record is not added
    EXPECT_EQ(table->rows.size(), 13u);
    EXPECT_THROW(ds->AppendRecord({15, "Old", "Paris", 70000}), EDatabaseError);  // beyond SmallInt
    EXPECT_EQ(table->rows.size(), 13u);
}

// Checks how fields convert, cut, round or refuse values, and that a refused value leaves the
// earlier one in place.
TEST_F(DataSetTest, FieldValueConversionsAndRefusals) {
    ds->Open();
    ds->Edit();
    TField* name = ds->FieldByName("Name");
    TField* age = ds->FieldByName("Age");
    name->SetAsString("A name much longer than twenty characters");
    // The field holds 20 characters, and longer text is cut to that length without an error.
    EXPECT_EQ(name->AsString(), "A name much longer t");
    EXPECT_EQ(MessageOf([&] { age->SetAsInteger(40000); }),
              "40000 is not a valid value for field 'Age'. The allowed range is -32768 to 32767");
    EXPECT_EQ(MessageOf([&] { age->SetAsString("4x"); }), "'4x' is not a valid integer value for field 'Age'");
    EXPECT_EQ(MessageOf([&] { age->SetAsBoolean(true); }), "Cannot access field 'Age' as type Boolean");
    // Empty text makes a number field null. A null then reads as 0 or as empty text depending on
    // the accessor, so IsNull or the variant is needed to tell it from a real 0.
    age->SetAsString("");
    EXPECT_TRUE(age->IsNull());
    EXPECT_EQ(age->AsInteger(), 0);
    EXPECT_EQ(age->AsString(), "");
    EXPECT_TRUE(age->AsVariant().IsNull());
    age->SetAsFloat(2.5);
    EXPECT_EQ(age->AsInteger(), 2);  // half to even
    age->SetValue(Variant("17"));
    // The text "17" is converted to the field's own type on assignment, so it reads back as an
    // integer variant.
    EXPECT_EQ(age->Value().VarType(), varInteger);
    EXPECT_EQ(age->AsFloat(), 17.0);

    // OnValidate sees the new value and may refuse it.
    age->OnValidate = [](TField* f) {
        if (f->AsInteger() < 0) DatabaseError("Age cannot be negative");
    };
    EXPECT_EQ(MessageOf([&] { age->SetAsInteger(-1); }), "Age cannot be negative");
    // The refused -1 is undone and the field still holds 17.
    EXPECT_EQ(age->AsInteger(), 17);
    ds->Cancel();

    name->SetReadOnly(true);
    ds->Edit();
    EXPECT_EQ(MessageOf([&] { name->SetAsString("x"); }), "Field 'Name' cannot be modified");
    ds->Cancel();
    EXPECT_EQ(MessageOf([] { throw EDatabaseError("x"); }), "x");
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("Missing"); }), "Field 'Missing' not found");
    // A field cannot be taken away from its dataset while that is open.
    EXPECT_EQ(MessageOf([&] { name->SetDataSet(nullptr); }), "Cannot perform this operation on an open dataset");
}

// ---- native value formats ----------------------------------------------------

namespace {

// Has one field for each storage format under test. The number after a type is its length, or for
// the ftBCD field its count of decimal places.
std::shared_ptr<ArrayTable> AllTypesTable() {
    return std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{
        {"S", ftString, 5},    {"SI", ftSmallint},   {"I", ftInteger},    {"W", ftWord},
        {"B", ftBoolean},      {"F", ftFloat},       {"C", ftCurrency},   {"BC", ftBCD, 2},
        {"D", ftDate},         {"T", ftTime},        {"DT", ftDateTime},  {"BY", ftBytes, 3},
        {"A", ftAutoInc},      {"L", ftLargeint},    {"FC", ftFixedChar, 4}, {"WS", ftWideString, 3}});
}

// Copies n raw bytes so that stored values can be compared as vectors. The caller must make sure
// that n bytes can be read.
std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::vector<std::uint8_t>(b, b + n);
}

// Returns the bytes of a number as they lie in memory. They match the stored form, low byte first,
// on a little-endian machine.
template <class T>
std::vector<std::uint8_t> Le(T v) {
    return Bytes(&v, sizeof v);
}

}  // namespace

// Writes one value into each field, posts once, and compares the raw bytes in the table with the
// expected ones before reading the values back as text.
TEST(DataSetValueFormats, FieldsWriteTheEngineStoredForm) {
    auto table = AllTypesTable();
    TArrayDataSet data(nullptr, table);
    data.Open();
    data.Append();
    TDateTime day = 0, time = 0;
    ASSERT_TRUE(vovida::TryEncodeDate(2024, 1, 1, day));
    ASSERT_TRUE(vovida::TryEncodeTime(13, 30, 0, 0, time));
    // A date is a whole number of days and a time is a fraction of a day, so the sum holds both.
    const TDateTime at = day + time;
    vovida::TBcd bcd;
    // The raw amount counts ten-thousandths, so -123450 is -12.345. With two decimal places it
    // becomes -12.34.
    ASSERT_TRUE(vovida::CurrencyToBcdValue(2, bcd, Currency::FromRaw(-123450)));
    std::uint8_t bcdBytes[vovida::kBcdSize];
    vovida::StoreBcd(bcd, bcdBytes);

    // The stored date counts days with 1 January of year 1 as day 1, giving 738886. The time is in
    // milliseconds: 13.5 hours are 48600000. The date-time joins them as 738886 * 86400000 +
    // 48600000. Short text and bytes are padded with zeros to the full stored size, and the wide
    // string turns byte 0x80 into the euro sign, stored as 0xAC 0x20.
    struct Case {
        const char* field;
        std::function<void(TField*)> write;
        std::vector<std::uint8_t> stored;
        std::string text;  // AsString read back
    } cases[] = {
        {"S", [](TField* f) { f->SetAsString("abcdefg"); }, {'a', 'b', 'c', 'd', 'e', 0}, "abcde"},
        {"SI", [](TField* f) { f->SetAsInteger(-2); }, Le<std::int16_t>(-2), "-2"},
        {"I", [](TField* f) { f->SetAsInteger(-70000); }, Le<std::int32_t>(-70000), "-70000"},
        {"W", [](TField* f) { f->SetAsInteger(65535); }, Le<std::uint16_t>(65535), "65535"},
        {"B", [](TField* f) { f->SetAsBoolean(true); }, Le<std::int16_t>(1), "True"},
        {"F", [](TField* f) { f->SetAsFloat(0.1); }, Le<double>(0.1), "0.1"},
        {"C", [](TField* f) { f->SetAsFloat(1.23456); }, Le<double>(1.2346), "1.2346"},
        {"BC", [](TField* f) { f->SetAsCurrency(Currency::FromRaw(-123450)); }, Bytes(bcdBytes, vovida::kBcdSize), "-12.34"},
        {"D", [&](TField* f) { f->SetAsDateTime(at); }, Le<std::int32_t>(738886), "1/1/2024"},
        {"T", [&](TField* f) { f->SetAsDateTime(at); }, Le<std::int32_t>(48600000), "1:30:00 PM"},
        {"DT", [&](TField* f) { f->SetAsDateTime(at); }, Le<double>(63839799000000.0), "1/1/2024 1:30:00 PM"},
        {"BY", [](TField* f) { f->SetValue(Variant::ByteArray({1, 2})); }, {1, 2, 0}, std::string("\x01\x02\x00", 3)},
        {"A", [](TField* f) { f->SetAsInteger(7); }, Le<std::int32_t>(7), "7"},
        {"L", [](TField* f) { f->SetAsLargeInt(-5000000000LL); }, Le<std::int64_t>(-5000000000LL), "-5000000000"},
        {"FC", [](TField* f) { f->SetAsString("ab"); }, {'a', 'b', 0, 0, 0}, "ab"},
        {"WS", [](TField* f) { f->SetAsString("\x80x"); }, {0xAC, 0x20, 'x', 0, 0, 0, 0}, "\x80x"},
    };
    for (const Case& c : cases) c.write(data.FieldByName(c.field));
    data.Post();
    ASSERT_EQ(table->rows.size(), 1u);
    const auto& record = table->rows[0].record;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.field);
        const int f = table->FieldIndex(c.field);
        // The sizes must agree before the bytes are compared, otherwise the copy below could run
        // into the next field.
        ASSERT_EQ(static_cast<std::size_t>(table->StoredSize(f)), c.stored.size());
        // A marker byte stands before each value, and 1 means that the field is not null.
        EXPECT_EQ(record[static_cast<std::size_t>(table->FieldOffset(f))], 1);
        const auto* value = record.data() + table->FieldOffset(f) + 1;
        EXPECT_EQ(Bytes(value, c.stored.size()), c.stored);
        EXPECT_EQ(data.FieldByName(c.field)->AsString(), c.text);
    }
    // The working forms read back.
    EXPECT_EQ(data.FieldByName("BC")->AsCurrency().Value, -123400);  // two places, half to even
    EXPECT_DOUBLE_EQ(data.FieldByName("DT")->AsDateTime(), at);
    EXPECT_DOUBLE_EQ(data.FieldByName("D")->AsDateTime(), day);
    EXPECT_EQ(data.FieldByName("C")->AsCurrency().Value, 12346);
    EXPECT_EQ(data.FieldByName("L")->Value().VarType(), varInt64);
    EXPECT_EQ(data.FieldByName("BC")->Value().VarType(), varCurrency);
    EXPECT_EQ(data.FieldByName("DT")->Value().VarType(), varDate);
    EXPECT_EQ(data.FieldByName("B")->Value().VarType(), varBoolean);
    // A Boolean written by anyone as any non-zero value reads as true.
    table->rows[0].record[static_cast<std::size_t>(table->FieldOffset(table->FieldIndex("B")) + 1)] = 0xFF;
    // The row was changed directly in the table, so the dataset has to read it again before the
    // field can show the new bytes.
    data.Refresh();
    EXPECT_TRUE(data.FieldByName("B")->AsBoolean());

    data.Edit();
    // Day 0 is 30 December 1899, which is day 693594 in the stored count. Going back 700000 days
    // gives a negative number, and the stored form starts at 1.
    EXPECT_THROW(data.FieldByName("D")->SetAsDateTime(-700000.0), EConvertError);  // before year 1
    EXPECT_THROW(data.FieldByName("D")->SetAsString("2/30/2023"), EConvertError);
    // 2024 is a leap year, so 29 February is accepted, while 30 February above is refused.
    data.FieldByName("D")->SetAsString("2/29/2024");
    EXPECT_EQ(data.FieldByName("D")->AsString(), "2/29/2024");
    data.FieldByName("DT")->SetAsString("");
    EXPECT_TRUE(data.FieldByName("DT")->IsNull());
    // The single letter f is enough for false, but a word that is neither true nor false raises an
    // error that names the field.
    data.FieldByName("B")->SetAsString("f");
    EXPECT_FALSE(data.FieldByName("B")->AsBoolean());
    EXPECT_EQ(MessageOf([&] { data.FieldByName("B")->SetAsString("maybe"); }),
              "'maybe' is not a valid boolean value for field 'B'");
    data.Cancel();
}
