// The table component on real tables: creating tables from definitions and
// reading them back, scrolling a small buffer window under several indexes,
// bookmarks, editing and posting, filters, Locate and Lookup, ranges with null
// keys, master-detail, BLOB streams and the maintenance operations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data_source.h"
#include "platform/typed_fields.h"
#include "storage/components/blob_stream.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/tests/table_test_support.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_table.h"
#include "storage/engine/directory_locks.h"
#include "storage/engine/engine_error.h"

namespace {

using namespace ostrel;
using componenttest::EngineCodeOf;
using componenttest::ErrorOf;
using componenttest::TableTest;

// Drives table components against real table files and checks what a data-aware caller sees:
// record order, current record, counts and error messages. ItemsTest fills five records whose
// mixed-case names, repeated accounts and null sub-accounts make index order, filters and ranges
// tell apart; Walk then reads a view from end to end. Tests on TableTest itself create their own
// tables. Most checks rest on the active index, because it defines the order, the record numbers,
// the bookmarks and the fields a range may use. Some tests open a second component or a second
// session on the same table, to see whether changes and locks are shared correctly.
Variant Null() { return Variant::Null(); }

// The values of Field of every record, walking forward or backward.
std::vector<std::string> Walk(TDataSet& D, const std::string& Field, bool Forward = true) {
    std::vector<std::string> seen;
    if (Forward) {
        // First is called here, so the starting position of D does not matter. The walk ends past
        // the last record, so a caller that needs a certain record afterwards must move there
        // again.
        for (D.First(); !D.Eof(); D.Next()) seen.push_back(D.FieldByName(Field)->AsString());
    } else {
        // Going backward, Bof turns true when Prior is tried on the first record, so that record
        // is still collected.
        for (D.Last(); !D.Bof(); D.Prior()) seen.push_back(D.FieldByName(Field)->AsString());
    }
    return seen;
}

using Strings = std::vector<std::string>;

// The accounts run 10, 20, 10, 20, 30, so ID order and account order differ. IDs 2 and 5 have no
// sub-account, which gives the index on Account and Sub null keys to sort, and the names mix upper
// and lower case to show how ByName compares.
class ItemsTest : public TableTest {
  protected:
    void SetUp() override {
        TableTest::SetUp();
        CreateItems();
        // The table component belongs to the base fixture; items is a plain pointer to it and is
        // not freed here.
        items = &Table();
        items->Open();
        AddItems(*items, {{1, "rent", 100, 10, 1},
                          {2, "Wages", 250, 20, Null()},
                          {3, "insurance", 75, 10, 2},
                          {4, "Fuel", 40, 20, 1},
                          {5, "bank fees", 5, 30, Null()}});
    }
    // Table "Accounts" keyed by its one field, open, holding Numbers.
    TVOVIDATable& Accounts(const std::vector<int>& Numbers) {
        TVOVIDATable& accounts = Table("Accounts");
        accounts.FieldDefs().Add("Account", ftInteger);
        // The primary index is added with an empty name and recognized by its option.
        accounts.IndexDefs().Add("", "Account", {ixPrimary});
        accounts.CreateTable();
        accounts.Open();
        for (int a : Numbers) accounts.AppendRecord({a});
        return accounts;
    }
    TVOVIDATable* items = nullptr;
};

// ---------------------------------------------------------------------------
// Definitions

TEST_F(TableTest, CreateTableFromDefinitionsAndReadThemBack) {
    TVOVIDATable& t = Table("Ledger");
    // The numbers 9 and 3 are out of order on purpose. CreateTable numbers by place in the list,
    // so Code becomes field 1 although it was given 9.
    t.FieldDefs().AddNumbered(9, "Code", ftString, 12, true, "", "", "", "Account code", fcUpperCase);
    t.FieldDefs().AddNumbered(3, "Rate", ftBCD, 4);
    // A GUID field is added with size 0 and read back with 38, the length of a GUID in text form
    // with braces.
    t.FieldDefs().Add("Key", ftGuid, 0);
    // Required is passed as true here and reads back as false on the dataset's own definitions,
    // because the engine fills this field.
    t.FieldDefs().Add("Counter", ftAutoInc, 0, true);
    t.IndexDefs().Add("ByRate", "Rate;Code", {}, "Rate");
    t.IndexDefs().Add("", "Code", {ixPrimary});
    t.CreateTable();
    EXPECT_EQ(t.IndexDefs()[0]->DisplayName(), "<Primary>") << "the primary index moved to the front";
    EXPECT_EQ(t.FieldDefs()[0]->FieldNo(), 1) << "fields are renumbered 1..n";

    // The table is found with a different case and with its extension given, so both spellings
    // lead to the same file.
    TVOVIDATable& back = Table("ledger.dat");
    back.IndexDefs().Update();
    ASSERT_EQ(back.FieldDefs().Count(), 4);
    const TVOVIDAFieldDef* code = back.FieldDefs().Find("Code");
    EXPECT_EQ(code->FieldNo(), 1);
    EXPECT_EQ(code->Size(), 12);
    EXPECT_TRUE(code->Required());
    EXPECT_EQ(code->Description, "Account code");
    EXPECT_EQ(code->CharCase, fcUpperCase);
    EXPECT_EQ(back.FieldDefs().Find("Rate")->Size(), 4) << "a BCD size is its decimals";
    EXPECT_EQ(back.FieldDefs().Find("Key")->Size(), 38);
    EXPECT_FALSE(back.TDataSet::FieldDefs().Find("Counter")->Required())
        << "an auto-increment field is never required";
    ASSERT_EQ(back.IndexDefs().Count(), 2);
    EXPECT_TRUE(back.IndexDefs()[0]->Options().Contains(ixPrimary));
    EXPECT_EQ(back.IndexDefs()[0]->Fields(), "Code");
    EXPECT_EQ(back.IndexDefs()[1]->Fields(), "Rate;Code");
    EXPECT_EQ(back.IndexDefs()[1]->DescFields(), "Rate");
    EXPECT_TRUE(back.Exists());

    TVOVIDATable& plain = Table("Plain");
    plain.FieldDefs().Add("A", ftInteger);
    plain.IndexDefs().Add("ByA", "A", {});
    plain.CreateTable();
    // CreateTable leaves the definitions marked as current. Clearing the mark makes Update read
    // them from the table again, which brings in the index the engine added.
    plain.IndexDefs().SetUpdated(false);
    plain.IndexDefs().Update();
    ASSERT_EQ(plain.IndexDefs().Count(), 2);
    EXPECT_EQ(plain.IndexDefs()[0]->Fields(), "RecordID") << "the default primary index";

    TVOVIDATable& bad = Table("Bad");
    bad.FieldDefs().Add("A", ftInteger);
    bad.IndexDefs().Add("", "A", {ixPrimary});
    bad.IndexDefs().Add("P2", "A", {ixPrimary});
    EXPECT_EQ(ErrorOf([&] { bad.CreateTable(); }), "Only one primary index allowed per table");
    // Index 1 is the second primary, so deleting it removes the first error and lets the check of
    // index fields be reached.
    bad.IndexDefs().Delete(1);
    bad.IndexDefs().Add("ByB", "B", {});
    EXPECT_EQ(ErrorOf([&] { bad.CreateTable(); }), "Field 'B' not found");
    EXPECT_FALSE(bad.Exists()) << "nothing is created when a check fails";
    TVOVIDATable& again = Table("LEDGER");
    again.FieldDefs().Add("A", ftInteger);
    EXPECT_EQ(EngineCodeOf([&] { again.CreateTable(); }), vovida::VOVIDA_TABLEEXISTS);
}

// ---------------------------------------------------------------------------
// Scrolling, bookmarks, editing

TEST_F(ItemsTest, ScrollsBothWaysUnderEachIndexWithASmallWindow) {
    TDataSource source(nullptr);
    source.SetDataSet(items);
    EXPECT_EQ(Walk(*items, "ID"), (Strings{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Walk(*items, "ID", false), (Strings{"5", "4", "3", "2", "1"}));
    items->SetIndexName("ByName");
    // The order ignores case: "Fuel" follows "bank fees" and "rent" comes before "Wages". A plain
    // byte comparison would put the capitals first.
    EXPECT_EQ(Walk(*items, "Name"), (Strings{"bank fees", "Fuel", "insurance", "rent", "Wages"}));
    items->SetIndexFieldNames("Account;Sub");
    // Account 10 gives sub-accounts 1 and 2 (IDs 1 and 3). In account 20 the null of ID 2 sorts
    // before the 1 of ID 4, and ID 5 closes the list.
    EXPECT_EQ(Walk(*items, "ID"), (Strings{"1", "3", "2", "4", "5"}));
    // An index is chosen either by name or by its fields; setting one clears the other.
    EXPECT_EQ(items->IndexName(), "");
    EXPECT_EQ(ErrorOf([&] { items->SetIndexFieldNames("Amount"); }), "No index for fields 'Amount'");
    items->Last();
    EXPECT_EQ(items->RecNo(), 5);
    EXPECT_EQ(items->RecordCount(), 5);
    // Record numbers count along the active index. With the order 1, 3, 2, 4, 5, number 2 is the
    // record with ID 3.
    items->SetRecNo(2);
    EXPECT_EQ(items->FieldByName("ID")->AsInteger(), 3);
}

TEST_F(ItemsTest, BookmarksFollowTheActiveIndex) {
    items->SetIndexName("ByName");
    items->Locate("ID", 3, {});
    const TBookmark mark = items->GetBookmark();
    items->First();
    items->GotoBookmark(mark);
    EXPECT_EQ(items->FieldByName("ID")->AsInteger(), 3);
    // An existing bookmark compares as lower than an empty one, and two empty ones are equal;
    // neither case raises an error.
    EXPECT_EQ(items->CompareBookmarks(mark, {}), -1);
    EXPECT_EQ(items->CompareBookmarks({}, {}), 0);
    items->SetIndexName("");
    EXPECT_EQ(items->FieldByName("ID")->AsInteger(), 3) << "the record stays current";
    // The mark holds a place in ByName and has no meaning in the primary index. A bookmark taken
    // after the switch is valid again, so callers must renew theirs when they change the index.
    EXPECT_FALSE(items->BookmarkValid(mark)) << "a bookmark of another index is no bookmark here";
    EXPECT_TRUE(items->BookmarkValid(items->GetBookmark()));
}

TEST_F(ItemsTest, EditingPostingAndCancelling) {
    items->Locate("ID", 2, {});
    items->Edit();
    items->FieldByName("Name")->SetAsString("");
    items->Post();
    EXPECT_TRUE(items->FieldByName("Name")->IsNull()) << "an empty string is stored as null";
    items->Edit();
    items->FieldByName("Amount")->SetAsInteger(999);
    items->Close();  // closing in Edit cancels
    items->Open();
    items->Locate("ID", 2, {});
    EXPECT_EQ(items->FieldByName("Amount")->AsInteger(), 250);

    // CopyOnAppend starts the new record from the current one, ID 2, whose Amount is 250. The
    // copied ID has to be replaced before Post, or the primary key would be violated.
    items->CopyOnAppend = true;
    items->Append();
    EXPECT_EQ(items->FieldByName("Amount")->AsInteger(), 250);
    items->FieldByName("ID")->SetAsInteger(6);
    items->Post();
    EXPECT_EQ(items->RecordCount(), 6);
    EXPECT_EQ(EngineCodeOf([&] { items->AppendRecord({6, "twice"}); }), vovida::VOVIDA_KEYVIOL);
    // The refused append does not leave the dataset in insert mode, so the caller can go on
    // without calling Cancel.
    EXPECT_EQ(items->State(), dsBrowse);
    items->Delete();
    EXPECT_EQ(items->RecordCount(), 5);
}

// ---------------------------------------------------------------------------
// Filters, Locate, Lookup

TEST_F(ItemsTest, FiltersCountsAndFind) {
    items->SetFilterText("Account = 20");
    EXPECT_EQ(items->RecordCount(), 5) << "a filter set while unfiltered changes nothing";
    items->Next();
    items->SetFiltered(true);
    EXPECT_EQ(items->FieldByName("ID")->AsInteger(), 2) << "filtering goes to the first record";
    EXPECT_EQ(Walk(*items, "ID"), (Strings{"2", "4"}));
    // This switch sits on the shared engine component, not on the table, so it is turned back on
    // below before the counts are checked again.
    GetEngineComponent()->FilterRecordCounts = false;
    EXPECT_EQ(items->RecordCount(), 5) << "the table's total with filtered counts off";
    EXPECT_EQ(items->GetExactRecordCount(), 2);
    GetEngineComponent()->FilterRecordCounts = true;
    EXPECT_EQ(items->RecordCount(), 2);
    // Moves to ID 4 first, so that the return to ID 2 proves that the repeated call repositions
    // the dataset.
    items->Next();
    items->SetFiltered(true);
    EXPECT_EQ(items->FieldByName("ID")->AsInteger(), 2) << "setting the same value still goes first";

    items->SetFiltered(false);
    // The Find methods apply the filter text even while Filtered is off. They step from match to
    // match, here 2 and then 4, and return false when there is no further one.
    EXPECT_TRUE(items->FindFirst());
    EXPECT_EQ(items->FieldByName("ID")->AsInteger(), 2);
    EXPECT_TRUE(items->FindNext());
    EXPECT_EQ(items->FieldByName("ID")->AsInteger(), 4);
    EXPECT_FALSE(items->FindNext());
    EXPECT_EQ(items->RecordCount(), 5) << "the search left the dataset unfiltered";

    items->SetOnFilterRecord([](TDataSet* D, bool& Accept) {
        // ID 3 has Amount 75 and would pass the condition below. Its absence from the result
        // therefore comes from the exception alone.
        if (D->FieldByName("ID")->AsInteger() == 3) throw std::runtime_error("no 3");
        Accept = D->FieldByName("Amount")->AsInteger() < 100;
    });
    // Clears the text filter, so that the handler alone decides which records are seen.
    items->SetFilterText("");
    items->SetFiltered(true);
    EXPECT_EQ(Walk(*items, "ID"), (Strings{"4", "5"})) << "a failing handler rejects its record";
    EXPECT_NE(ErrorOf([&] { items->SetFilterText("Amount ="); }), "");
}

TEST_F(ItemsTest, LocateAndLookupCases) {
    struct Case {
        const char* Fields;
        Variant Values;
        TLocateOptions Options;
        int Found;  // ID, 0 for none
    };
    // Loose matching must be asked for: "FUEL" finds nothing until loCaseInsensitive is given. A
    // partial key applies to the last field, so 30 with "bank" finds "bank fees", while 10 with
    // "ban" fails because that name is in account 30. Null is a value to search for like any
    // other, and the first match in view order wins, which makes a null Sub find ID 2 and not 5.
    const Case cases[] = {
        {"ID", 4, {}, 4},
        {"Name", "FUEL", {}, 0},
        {"Name", "FUEL", {loCaseInsensitive}, 4},
        {"Name", "ins", {loPartialKey}, 3},
        {"Account;Sub", VarArrayOf({20, Null()}), {}, 2},
        {"Account;Sub", VarArrayOf({10, 2}), {}, 3},
        {"Sub", Null(), {}, 2},
        {"Account;Name", VarArrayOf({30, "bank"}), {loPartialKey}, 5},
        {"Account;Name", VarArrayOf({10, "ban"}), {loPartialKey}, 0},
    };
    for (const Case& c : cases) {
        // Starts every case from the same record, so a result cannot depend on where the previous
        // case stopped.
        items->First();
        const bool found = items->Locate(c.Fields, c.Values, c.Options);
        EXPECT_EQ(found, c.Found != 0) << c.Fields;
        if (found) {
            EXPECT_EQ(items->FieldByName("ID")->AsInteger(), c.Found) << c.Fields;
        }
    }
    items->Locate("ID", 1, {});
    EXPECT_EQ(items->Lookup("Account;Sub", VarArrayOf({20, 1}), "Name").AsString(), "Fuel");
    // A failed Lookup gives null, the same as a found record whose field is null; the two cannot
    // be told apart by the result.
    EXPECT_TRUE(items->Lookup("ID", 99, "Name").IsNull());
    EXPECT_EQ(items->FieldByName("ID")->AsInteger(), 1) << "Lookup leaves the record where it was";
    EXPECT_EQ(ErrorOf([&] { items->Locate("Notes", "x", {}); }), "Blob field 'Notes' not allowed in locate or lookup");
    EXPECT_EQ(ErrorOf([&] { items->Locate("", 1, {}); }), "No fields specified for locate");
}

// ---------------------------------------------------------------------------
// Ranges and master-detail

TEST_F(ItemsTest, RangesIncludingNullKeys) {
    items->SetIndexName("ByAccount");
    // ByAccount also covers Sub, but one value is enough: the range then takes every record of
    // account 20, whatever its sub-account.
    items->SetRange({20}, {20});
    EXPECT_EQ(Walk(*items, "ID"), (Strings{"2", "4"}));
    // Giving Null as the second value is not the same as leaving it out. It selects ID 2 alone,
    // whereas the one-value range above also returned ID 4.
    items->SetRange({20, Null()}, {20, Null()});
    EXPECT_EQ(Walk(*items, "ID"), (Strings{"2"})) << "a null key selects the null keys";
    items->SetRange({10}, {20});
    EXPECT_EQ(Walk(*items, "ID"), (Strings{"1", "3", "2", "4"}));
    // The same kind of range built step by step: SetRangeStart and SetRangeEnd open a key buffer,
    // the field assignments fill it, and Post keeps it. The range in force changes with
    // ApplyRange.
    items->SetRangeStart();
    items->FieldByName("Account")->SetAsInteger(30);
    items->Post();
    items->SetRangeEnd();
    items->FieldByName("Account")->SetAsInteger(30);
    items->Post();
    items->ApplyRange();
    EXPECT_EQ(Walk(*items, "ID"), (Strings{"5"}));
    EXPECT_EQ(ErrorOf([&] {
                  items->SetRangeStart();
                  items->FieldByName("Name")->SetAsString("x");
              }),
              "Field 'Name' is not in the current index");
    // The failed assignment leaves the dataset editing the range start, so this state is cancelled
    // before the range itself is lifted.
    items->Cancel();
    items->CancelRange();
    EXPECT_EQ(items->RecordCount(), 5);
}

TEST_F(ItemsTest, ASetRangeStandsOnItsFirstRecordAndSeesAnotherSessionsChanges) {
    // SetRange stands on the range's first record, and a First after it gives that
    // record again: at either end of the index, for an empty range, for a range set
    // twice, and after another session changed the table in between.
    items->SetIndexName("ByAccount");
    // The empty ranges lie below the lowest account (0 to 5), in a gap between accounts (25) and
    // above the highest (40 to 90), since each of these ends the search at a different place in
    // the index.
    const struct {
        int From, To;
        Strings IDs;
    } cases[] = {
        {10, 10, {"1", "3"}}, {30, 30, {"5"}}, {20, 20, {"2", "4"}}, {0, 5, {}}, {25, 25, {}}, {40, 90, {}},
        {10, 30, {"1", "3", "2", "4", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.From);
        items->SetRange({c.From}, {c.To});
        EXPECT_TRUE(items->Bof());
        // For an empty range Bof and Eof are both true, so no field is read in that case.
        EXPECT_EQ(items->Eof(), c.IDs.empty());
        if (!c.IDs.empty()) {
            EXPECT_EQ(items->FieldByName("ID")->AsString(), c.IDs.front());
        }
        EXPECT_EQ(Walk(*items, "ID"), c.IDs);
        EXPECT_EQ(Walk(*items, "ID"), c.IDs);
        // The same range again leaves the position; a First finds the first record.
        items->SetRange({c.From}, {c.To});
        EXPECT_EQ(Walk(*items, "ID"), c.IDs);
    }

    // Asks the session to check for changes made elsewhere on its reads, so the records another
    // session writes below are expected to show at once.
    session->SetStrictChangeDetection(true);
    TVOVIDASession otherSession(nullptr);
    otherSession.SetSessionName("otherSession");
    TVOVIDADatabase otherDatabase(nullptr);
    otherDatabase.SetSessionName("otherSession");
    otherDatabase.SetDatabaseName("otherDatabase");
    otherDatabase.SetDirectory(dir.path());
    // The writer has its own session and database on the same folder, so it acts like another user
    // of the table and shares no cursor with items.
    TVOVIDATable writer(nullptr);
    writer.SetSessionName("otherSession");
    writer.SetDatabaseName("otherDatabase");
    writer.SetTableName("Items");
    writer.Open();

    // A record added before the range's first one between SetRange and First.
    items->SetRange({15}, {20});
    ASSERT_EQ(items->FieldByName("ID")->AsInteger(), 2);
    // Account 15 lies inside the range and before its former first record, ID 2 in account 20. A
    // remembered first position would miss it.
    writer.AppendRecord({9, "stamps", 3, 15, 1});
    EXPECT_EQ(Walk(*items, "ID"), (Strings{"9", "2", "4"}));
    // The first record deleted between a First and the next First.
    items->First();
    ASSERT_TRUE(writer.Locate("ID", 9, {}));
    // Now items stands on the record that is being deleted, so the next First must search again
    // instead of returning to a place that no longer exists.
    writer.Delete();
    EXPECT_EQ(Walk(*items, "ID"), (Strings{"2", "4"}));
    writer.Close();
}

// A read period of a dataset keeps its table's read lock between operations, but
// gives it back before the session takes another table's lock: a report that
// reads a second table inside the period never waits for it holding the first.
TEST_F(ItemsTest, AReadPeriodGivesItsLockBackBeforeAnotherTablesLock) {
    TVOVIDATable& accounts = Accounts({10});
    // Enough slots that a kept period holds its lock over a few operations.
    std::vector<std::vector<Variant>> rows;
    // Adds 395 records to the five, so the table is not so small that the period would end its
    // hold early.
    for (int id = 6; id <= 400; ++id) rows.push_back({id, "item", id, 10, 1});
    AddItems(*items, rows);
    // Looks at the engine's lock object behind the component's cursor, because the component's own
    // interface would not tell whether the lock is still held.
    auto held = [](const TVOVIDATable& t) {
        return t.Cursor()->GetTable()->GetLocks()->Holds(vovida::kTableReadLocked);
    };
    // Every read takes the lock, as a read that misses the cache does.
    session->SetStrictChangeDetection(true);
    items->BeginReadPeriod();
    items->First();
    EXPECT_TRUE(held(*items));
    // Reading accounts makes the session give up the lock on items first. Accounts is in no read
    // period, so its own lock is released as soon as the read is done.
    accounts.First();
    EXPECT_FALSE(held(*items));
    EXPECT_FALSE(held(accounts));
    // The period itself is still in force: the next read of items takes the lock again and keeps
    // it until EndReadPeriod.
    items->Next();
    EXPECT_TRUE(held(*items));
    items->EndReadPeriod();
    EXPECT_FALSE(held(*items));
}

TEST_F(ItemsTest, ADetailFollowsItsMaster) {
    TVOVIDATable& accounts = Accounts({10, 20, 30});
    TDataSource master(nullptr);
    master.SetDataSet(&accounts);

    TVOVIDATable& detail = Table();
    detail.SetIndexName("ByAccount");
    detail.SetMasterSource(&master);
    // The master's field Account is matched with the leading field of the detail's index, which is
    // why ByAccount has to be active. In effect the master sets a range on the detail.
    detail.SetMasterFields("Account");
    detail.Open();
    accounts.First();
    EXPECT_EQ(Walk(detail, "ID"), (Strings{"1", "3"}));
    accounts.Next();
    EXPECT_EQ(Walk(detail, "ID"), (Strings{"2", "4"}));
    detail.Append();
    EXPECT_EQ(detail.FieldByName("Account")->AsInteger(), 20) << "a new detail takes the master's key";
    detail.FieldByName("ID")->SetAsInteger(7);
    detail.Post();
    // ID 7 was posted without a sub-account, so it stands with ID 2 ahead of ID 4, ordered by ID
    // among the nulls.
    EXPECT_EQ(Walk(detail, "ID"), (Strings{"2", "7", "4"})) << "null sub-accounts first";
    detail.SetIndexFieldNames("Account;Sub");
    EXPECT_EQ(detail.RecordCount(), 3) << "the master range stays across an index change";
    EXPECT_EQ(ErrorOf([&] {
                  // This source is fed by the detail itself, so the detail would become its own
                  // master. The check comes when the source is assigned, before any record moves.
                  TDataSource own(nullptr);
                  own.SetDataSet(&detail);
                  detail.SetMasterSource(&own);
              }),
              "Circular data links are not allowed");
    accounts.Close();
    // The five original records and the appended one.
    EXPECT_EQ(detail.RecordCount(), 6) << "a closed master lifts the range";
}

// ---------------------------------------------------------------------------
// BLOB streams

TEST_F(ItemsTest, BlobStreamsWriteReadAndShareAnEdit) {
    items->Locate("ID", 1, {});
    items->Edit();
    auto* notes = static_cast<TBlobField*>(items->FieldByName("Notes"));
    {
        // Streams are kept in short blocks so that one is finished before the next opens on the
        // same field.
        TVOVIDABlobStream s(notes, bmWrite);
        EXPECT_EQ(s.Write("first words", 11), 11);
    }
    {
        TVOVIDABlobStream second(notes, bmReadWrite);
        EXPECT_EQ(second.Size(), 11) << "the second stream sees the first one's writes";
        second.Seek(-5, soEnd);
        char tail[8] = {};
        // The read asks for 8 bytes but starts 5 before the end, so it returns 5. The buffer was
        // filled with zeros, which terminates the text for the comparison.
        EXPECT_EQ(second.Read(tail, 8), 5);
        EXPECT_EQ(std::string(tail), "words");
        // The size is already 11, so the content is neither cut nor extended.
        second.SetSize(11);
    }
    items->Post();
    EXPECT_EQ(notes->AsString(), "first words");
    items->Edit();
    {
        TVOVIDABlobStream keep(notes, bmReadWrite);
        EXPECT_EQ(keep.Size(), 11) << "read-write keeps the content";
    }
    {
        // Opening for writing drops the content even if nothing is written. The change belongs to
        // the edit, so Cancel brings the old text back.
        TVOVIDABlobStream empty(notes, bmWrite);
        EXPECT_EQ(empty.Size(), 0) << "write mode empties";
    }
    items->Cancel();
    EXPECT_EQ(notes->AsString(), "first words");
    EXPECT_EQ(ErrorOf([&] { TVOVIDABlobStream s(notes, bmWrite); }), "Table is not in edit or insert mode");
    // No record has ID 99, so the dataset is open but has no current record. A read stream can
    // still be made there, unlike a write stream outside an edit.
    items->SetRange({99}, {99});
    TVOVIDABlobStream none(notes, bmRead);
    char c;
    EXPECT_EQ(none.Read(&c, 1), 0) << "no active record: nothing to read";
}

// ---------------------------------------------------------------------------
// Maintenance

TEST_F(ItemsTest, MaintenanceOperations) {
    EXPECT_TRUE(items->Exists());
    items->LockTable();
    items->UnlockTable();
    // Emptying needs the table exclusively, and the component's own open cursor is enough to
    // prevent that. The same call succeeds further down, after Close.
    EXPECT_EQ(EngineCodeOf([&] { items->EmptyTable(); }), vovida::VOVIDA_NEEDEXCLACCESS);
    items->Close();
    EXPECT_EQ(ErrorOf([&] { items->OptimizeTable("", true); }), "");
    bool logged = false;
    items->OnRepairLog = [&](TObject*, const std::string&) { logged = true; };
    EXPECT_TRUE(items->RepairTable(false));
    EXPECT_TRUE(logged);
    items->EmptyTable();
    items->Open();
    EXPECT_TRUE(items->IsEmpty());
    items->Close();
    items->DeleteTable();
    EXPECT_FALSE(items->Exists());
    EXPECT_EQ(ErrorOf([&] { Table("").Open(); }), "Missing table name");
}

TEST_F(TableTest, TableNamesDatabasesAndUsage) {
    CreateItems();
    // With connections not kept, the temporary database made for the path is freed once its last
    // user closes, which the database count below relies on.
    session->KeepConnections = false;
    TVOVIDATable& byPath = Table();
    byPath.SetDatabaseName("");
    // A table name with a path is split: the folder becomes the database name, with its delimiters
    // normalized and one at the end, and the rest stays the table name with its case unchanged.
    byPath.SetTableName(dir.path() + "\\ITEMS.DAT");
    EXPECT_EQ(byPath.DatabaseName(), dir.path() + "/");
    EXPECT_EQ(byPath.TableName(), "ITEMS.DAT");
    byPath.Open();
    EXPECT_TRUE(byPath.Database()->Temporary()) << "a folder no database carries opens a temporary one";
    TVOVIDATable& named = Table();
    named.Open();
    TVOVIDATable& second = Table();
    second.Open();
    EXPECT_EQ(named.Database(), second.Database()) << "one database component for one name";
    EXPECT_EQ(named.Database(), database.get());
    EXPECT_EQ(ErrorOf([&] { named.SetTableName("Other"); }), "Cannot perform this operation on an open dataset");
    database->Close();
    EXPECT_FALSE(named.Active()) << "closing the database closes its datasets";
    EXPECT_FALSE(second.Active());
    byPath.Close();
    EXPECT_EQ(session->GetDatabaseCount(), 1) << "the temporary database went with its last user";

    // Usage flags are a set: set twice, cleared once, the database is given back.
    TVOVIDATable& flags = Table();
    // SetDBFlag returns whether the flag was set before, hence false and then true.
    EXPECT_FALSE(flags.SetDBFlag(dbfExecute, true));
    EXPECT_TRUE(flags.SetDBFlag(dbfExecute, true));
    EXPECT_NE(flags.Database(), nullptr);
    flags.SetDBFlag(dbfExecute, false);
    // One clear is enough after two sets, as flags are not counted. With no flag left the
    // component lets go of its database.
    EXPECT_EQ(flags.Database(), nullptr);
    // A failing maintenance operation gives its flag back too.
    named.Open();
    // The table is open through named, so the engine cannot get the access it needs. The flag set
    // for the operation must still be cleared on this path, or the database would stay in use.
    EXPECT_EQ(EngineCodeOf([&] { flags.EmptyTable(); }), vovida::VOVIDA_OSEACCES);
    EXPECT_EQ(flags.Database(), nullptr);
    TVOVIDATable& secret = Table("Secret");
    secret.FieldDefs().Add("A", ftInteger);
    TCreateTableOptions options;
    // A description of 256 characters is refused before any file is made, so Exists stays false.
    options.Description = std::string(256, 'd');
    EXPECT_NE(ErrorOf([&] { secret.CreateTable(options); }), "");
    EXPECT_FALSE(secret.Exists());
}

}  // namespace

namespace {

// A grid's view of a dataset: a link that wants a window of Rows records.
struct GridLink : ostrel::TDataLink {
    // The buffer count is the number of records the dataset keeps loaded for this link, so Rows
    // sets the size of the window.
    explicit GridLink(int Rows) { SetBufferCount(Rows); }
};

TEST_F(TableTest, AGridWindowScrollsInBlocksUnderIndexesFiltersAndRanges) {
    CreateItems();
    TVOVIDATable& t = Table();
    t.Open();
    for (int i = 1; i <= 40; ++i) {
        // Names run from "n99" down to "n60", all with two digits, so text order is exactly the
        // reverse of ID order.
        const std::string name = "n" + std::to_string(100 - i);
        t.AppendRecord({i, name, i % 7, i % 3, i % 5 == 0 ? Null() : Variant(i)});
    }
    // A second component on the same table reads what was stored, independent of the window that t
    // keeps.
    TVOVIDATable& check = Table();
    check.Open();
    TDataSource source(nullptr);
    source.SetDataSet(&t);
    GridLink grid(7);
    grid.SetDataSource(&source);
    struct Case {
        const char* Index;
        const char* Filter;
        std::vector<int> Order;  // IDs in view order
    };
    std::vector<Case> cases = {{"", "", {}}, {"ByName", "", {}}, {"ByAccount", "Amount >= 3", {}}};
    for (int i = 1; i <= 40; ++i) cases[0].Order.push_back(i);
    for (int i = 40; i >= 1; --i) cases[1].Order.push_back(i);
    for (int account = 0; account < 3; ++account) {
        std::vector<int> nullSubs, subs;
        for (int i = 1; i <= 40; ++i) {
            // Skips the other accounts and the records the filter "Amount >= 3" rejects, as Amount
            // was stored as i % 7. For account 1 this leaves the null sub-accounts 10, 25, 40,
            // followed by 4, 13, 19, 31, 34.
            if (i % 3 != account || i % 7 < 3) continue;
            (i % 5 == 0 ? nullSubs : subs).push_back(i);
        }
        cases[2].Order.insert(cases[2].Order.end(), nullSubs.begin(), nullSubs.end());
        cases[2].Order.insert(cases[2].Order.end(), subs.begin(), subs.end());
    }
    for (const Case& c : cases) {
        t.SetIndexName(c.Index);
        t.SetFilterText(c.Filter);
        t.SetFiltered(c.Filter[0] != 0);
        std::vector<int> forward, recNos, backward;
        for (t.First(); !t.Eof(); t.Next()) {
            forward.push_back(t.FieldByName("ID")->AsInteger());
            recNos.push_back(t.RecNo());
        }
        // Inserting at the front turns the backward walk into view order, so both directions are
        // compared with the same list.
        for (t.Last(); !t.Bof(); t.Prior()) backward.insert(backward.begin(), t.FieldByName("ID")->AsInteger());
        EXPECT_EQ(forward, c.Order) << c.Index;
        EXPECT_EQ(backward, c.Order) << c.Index;
        std::vector<int> positions(c.Order.size());
        for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i) + 1;
        // A filtered index view numbers records by their place in the index.
        if (c.Filter[0] == 0) {
            EXPECT_EQ(recNos, positions) << c.Index;
        }
        t.First();
        EXPECT_EQ(grid.RecordCount(), 7);
        // Ten steps go beyond the seven loaded records, so the window has to be moved. Going back
        // four then reaches index 6, which is within a window of seven that ends at index 10.
        t.MoveBy(10);
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), c.Order[10]) << c.Index;
        if (c.Filter[0] == 0) {
            EXPECT_EQ(t.RecNo(), 11) << c.Index;
        }
        t.MoveBy(-4);
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), c.Order[6]) << c.Index;
        // An edit inside the window changes the record shown, not the one the
        // cursor read last.
        t.Edit();
        // 9000 also satisfies the filter of the third case, so the record stays in view while it
        // is edited.
        t.FieldByName("Amount")->SetAsInteger(9000);
        t.Post();
        EXPECT_EQ(check.Lookup("ID", c.Order[6], "Amount").AsInteger(), 9000) << c.Index;
        // Index 10 was the record visited before moving back. Its Amount must still be the
        // original ID % 7, which shows that the post did not go to the wrong record.
        EXPECT_EQ(check.Lookup("ID", c.Order[10], "Amount").AsInteger(), c.Order[10] % 7) << c.Index;
        t.Edit();
        // Puts the original amount back, so the next case finds the data its expected order was
        // computed from.
        t.FieldByName("Amount")->SetAsInteger(c.Order[6] % 7);
        t.Post();
        t.Next();
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), c.Order[7]) << c.Index << ": the window after a post";
    }
    t.SetFiltered(false);
    t.SetIndexName("ByAccount");
    t.SetRange({1}, {1});
    std::vector<int> ranged;
    for (t.Last(); !t.Bof(); t.Prior()) ranged.push_back(t.FieldByName("ID")->AsInteger());
    // Account 1 holds the IDs 1, 4, 7 and so on up to 40, which makes 14. The filter is off, so
    // low amounts count as well.
    EXPECT_EQ(ranged.size(), 14u);
}

}  // namespace
