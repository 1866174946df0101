// Table creation, deletion and renaming through a cursor: the checks of field and
// index definitions with their codes, what a new table's files hold, replacing an
// existing table, and the data header of closed tables of the current and older
// versions.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/string_functions.h"

namespace {

using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::ItemsDefinition;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using enginetest::PostItem;
using namespace vovida;

// Customer: several field types, a unique and a non-unique secondary index and a
// text index on the memo.
TTableDefinition CustomerDefinition() {
    // Field numbers in index definitions count from 1 in the order listed here, while the Fields
    // vector is indexed from 0, so field 4 in an index is Fields[3]. The cases below edit this
    // definition by both kinds of number, so a change in the order of the fields shifts their
    // meaning.
    TTableDefinition definition = MakeDefinition(
        {
            MakeField("CustomerID", kTypeInteger),
            MakeField("Name", kTypeString, 40),
            MakeField("Since", kTypeDate),
            MakeField("Balance", kTypeBcd),
            MakeField("Active", kTypeBoolean),
            MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
        },
        4096);
    definition.Fields[3].Decimals = 2;
    definition.PrimaryIndex = MakeIndex("", {1});
    // ByName covers Name and Since and is not unique, so its key also carries the RecordID: 42 + 5
    // + 4 = 51 bytes. BySince passes true for unique and carries no RecordID, which leaves 4 + 1 =
    // 5 bytes.
    definition.SecondaryIndexes = {MakeIndex("ByName", {2, 3}), MakeIndex("BySince", {3}, true)};
    // The text index takes the memo, field 6, and the String, field 2. The empty name is replaced
    // during validation.
    definition.TextIndex = MakeIndex("", {6, 2});
    return definition;
}

using TDefinitionChange = std::function<void(TTableDefinition&)>;

// One row of the definition check: What labels a failure, Change edits a fresh customer
// definition, and Code is what CreateTable must report. The edit starts from a definition that is
// accepted as it stands, so a refusal can be put down to the edit.
struct TDefinitionCase {
    const char* What;
    TDefinitionChange Change;
    std::uint16_t Code;  // 0: accepted
};

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class TableCreateTest : public CursorTest {};

// Runs CreateTable once for each row and checks three results: the code, whether a table exists
// afterwards, and that the cursor is closed. A refused definition must leave no table behind.
TEST_F(TableCreateTest, DefinitionsAreCheckedWithTheirCodes) {
    // The explicit reference return type matters: with a deduced type the lambda would return a
    // copy and the edit would never reach the definition. The index counts from 0, so field(d, 1)
    // is Name.
    auto field = [](TTableDefinition& d, std::size_t i) -> TFieldDefinition& {
        return d.Fields[i];
    };
    // The first row changes nothing and proves that the base definition is accepted. Several
    // limits are tested as neighbouring pairs, such as 512 and 513 for a String, so moving a limit
    // breaks one row of the pair. The duplicate " NAME " given to Since shows that names are
    // compared without regard to case or outer spaces.
    const TDefinitionCase cases[] = {
        {"the customer table", [](TTableDefinition&) {}, 0},
        {"a field named recordid", [&](TTableDefinition& d) { field(d, 1).Name = "recordid"; },
         VOVIDA_INVALIDFIELDNAME},
        {"a field named RecordHash", [&](TTableDefinition& d) { field(d, 1).Name = "RECORDHASH"; },
         VOVIDA_INVALIDFIELDNAME},
        {"a name starting with a digit", [&](TTableDefinition& d) { field(d, 1).Name = "1Name"; },
         VOVIDA_INVALIDFIELDNAME},
        {"a blank name", [&](TTableDefinition& d) { field(d, 1).Name = "   "; },
         VOVIDA_INVALIDFIELDNAME},
        {"a duplicate name", [&](TTableDefinition& d) { field(d, 2).Name = " NAME "; },
         VOVIDA_INVALIDFIELDNAME},
        {"a 70-character name",
         [&](TTableDefinition& d) { field(d, 1).Name = std::string(70, 'N'); }, 0},
        {"a duplicate field number", [&](TTableDefinition& d) { field(d, 2).FieldNumber = 2; },
         VOVIDA_INVALIDFLDTYPE},
        {"a field number that is not its position",
         [&](TTableDefinition& d) { field(d, 4).FieldNumber = 9; }, VOVIDA_INVALIDFLDTYPE},
        {"no type", [&](TTableDefinition& d) { field(d, 2).FieldType = 0; }, VOVIDA_INVALIDFLDTYPE},
        {"a string of 512", [&](TTableDefinition& d) { field(d, 1).Size = 512; }, 0},
        {"a string of 513", [&](TTableDefinition& d) { field(d, 1).Size = 513; },
         VOVIDA_INVALIDFLDTYPE},
        {"a string of 0", [&](TTableDefinition& d) { field(d, 1).Size = 0; },
         VOVIDA_INVALIDFLDTYPE},
        {"a wide string of 256",
         [&](TTableDefinition& d) {
             // The wide subtype halves the longest accepted size: 256 passes here, against 512 for
             // the plain String above.
             field(d, 1).Subtype = kSubtypeWideChar;
             field(d, 1).Size = 256;
         },
         0},
        {"a wide string of 257",
         [&](TTableDefinition& d) {
             field(d, 1).Subtype = kSubtypeWideChar;
             // A plain String of 257 is within its limit of 512, so this refusal comes from the
             // wide subtype and not from the number alone.
             field(d, 1).Size = 257;
         },
         VOVIDA_INVALIDFLDTYPE},
        {"a size on an Integer", [&](TTableDefinition& d) { field(d, 0).Size = 9; }, 0},
        {"a bad default", [&](TTableDefinition& d) { field(d, 0).DefaultValue = "twelve"; },
         VOVIDA_INVALIDVCHKSTRUCT},
        {"a bad maximum", [&](TTableDefinition& d) { field(d, 2).MaxValue = "2024-13-45"; },
         VOVIDA_INVALIDVCHKSTRUCT},
        {"today as a date default",
         [&](TTableDefinition& d) { field(d, 2).DefaultValue = "current_date"; }, 0},
        {"a default on a BLOB", [&](TTableDefinition& d) { field(d, 5).DefaultValue = "x"; },
         VOVIDA_INVALIDVCHKSTRUCT},
        {"compression on an Integer",
         [&](TTableDefinition& d) { field(d, 0).CompressionLevel = 1; }, VOVIDA_INVALIDFLDTYPE},
        {"compression 9 on a BLOB", [&](TTableDefinition& d) { field(d, 5).CompressionLevel = 9; },
         0},
        {"compression 10 on a BLOB",
         [&](TTableDefinition& d) { field(d, 5).CompressionLevel = 10; }, VOVIDA_INVALIDFLDTYPE},
        {"a calculated field", [&](TTableDefinition& d) { field(d, 4).Calculated = true; },
         VOVIDA_INVALIDFLDTYPE},
        {"encrypted without a password",
         [](TTableDefinition& d) {
             d.Encrypted = true;
             // Blanks count as no password, so a password of two spaces is refused with the same
             // code as one that is too long.
             d.Password = "  ";
         },
         VOVIDA_INVALIDPASSWORD},
        {"a password of 129",
         [](TTableDefinition& d) {
             d.Encrypted = true;
             d.Password = std::string(129, 'p');
         },
         VOVIDA_INVALIDPASSWORD},
        {"a password of 128",
         [](TTableDefinition& d) {
             d.Encrypted = true;
             // The longest accepted password; the row before has one character more and is
             // refused.
             d.Password = std::string(128, 'p');
         },
         0},
        {"a locale that is not there", [](TTableDefinition& d) { d.Locale = 0x7777; },
         VOVIDA_CANNOTLOADLDDRV},
        {"no fields", [](TTableDefinition& d) { d.Fields.clear(); }, VOVIDA_FLDLIMIT},
        {"page size 1020", [](TTableDefinition& d) { d.IndexPageSize = 1020; }, 0},
        {"page size 1016", [](TTableDefinition& d) { d.IndexPageSize = 1016; }, VOVIDA_INDEXLIMIT},
        {"page size 16392", [](TTableDefinition& d) { d.IndexPageSize = 16392; },
         VOVIDA_INDEXLIMIT},
        {"block size 60", [](TTableDefinition& d) { d.BlobBlockSize = 60; }, 0},
        {"block size 56", [](TTableDefinition& d) { d.BlobBlockSize = 56; }, VOVIDA_BLOBLIMIT},
        {"block size 65544", [](TTableDefinition& d) { d.BlobBlockSize = 65544; },
         VOVIDA_BLOBLIMIT},
        {"31 secondary indexes",
         [](TTableDefinition& d) {
             // The two indexes of the customer definition are removed first, so that the count is
             // exactly 31. The names I0 to I30 all differ, which keeps the duplicate-name code out
             // of the result.
             d.SecondaryIndexes.clear();
             for (int i = 0; i < 31; ++i)
                 d.SecondaryIndexes.push_back(MakeIndex("I" + std::to_string(i), {1}));
         },
         VOVIDA_INDEXLIMIT},
        {"a secondary index without a name",
         [](TTableDefinition& d) { d.SecondaryIndexes[0].Name = " "; }, VOVIDA_INVALIDINDEXNAME},
        {"an index name starting with a digit",
         [](TTableDefinition& d) { d.SecondaryIndexes[0].Name = "2nd"; }, VOVIDA_INVALIDINDEXNAME},
        {"two indexes of one name",
         [](TTableDefinition& d) { d.SecondaryIndexes[1].Name = "BYNAME "; }, VOVIDA_INDEXEXISTS},
        {"an unknown key field",
         [](TTableDefinition& d) { d.SecondaryIndexes[0].FieldNumbers[1] = 12; },
         VOVIDA_INVALIDIDXDESC},
        {"a gap in the key fields",
         [](TTableDefinition& d) { d.SecondaryIndexes[0].FieldNumbers[3] = 1; },
         VOVIDA_INVALIDIDXDESC},
        {"a BLOB key field", [](TTableDefinition& d) { d.SecondaryIndexes[0].FieldNumbers[0] = 6; },
         VOVIDA_SEARCHCOLREQD},
        {"a secondary index on no field",
         [](TTableDefinition& d) { d.SecondaryIndexes[0].FieldNumbers = {}; }, VOVIDA_INVALIDKEY},
        {"RecordID and RecordHash as key fields",
         [](TTableDefinition& d) {
             // Negative numbers name the record's own RecordID and RecordHash instead of an entry
             // of Fields, so they are valid keys although the definition lists no such fields.
             d.SecondaryIndexes[0] = MakeIndex("Ids", {-1, -2}, true);
         },
         0},
        {"a text index on an Integer",
         [](TTableDefinition& d) { d.TextIndex = MakeIndex("", {1}); }, VOVIDA_SEARCHCOLREQD},
        {"a text index on an unknown field",
         [](TTableDefinition& d) {
             // Field 6 is a valid memo, so the refusal rests on 40, which lies beyond the six
             // fields.
             d.TextIndex = MakeIndex("", {6, 40});
         },
         VOVIDA_INVALIDIDXDESC},
        {"a record too large",
         [&](TTableDefinition& d) {
             // By the layout checked further down, a String of 512 takes 512 + 1 bytes and a null
             // flag, 514 in all. 130 of them come to 66820 bytes, more than a 16-bit record offset
             // can reach.
             for (int i = 0; i < 130; ++i) {
                 d.Fields.push_back(MakeField("Text" + std::to_string(i), kTypeString, 512));
                 // The field number must equal the position counted from 1, which is the size of
                 // the vector just after the push. Without it the row would fail with
                 // VOVIDA_INVALIDFLDTYPE, as the field number rows do, and never test the record
                 // size.
                 d.Fields.back().FieldNumber = static_cast<std::int16_t>(d.Fields.size());
             }
         },
         VOVIDA_RECTOOBIG},
    };
    int n = 0;
    for (const TDefinitionCase& c : cases) {
        // Each case has a table name of its own, T0, T1 and so on. Accepted cases leave their
        // table in place, and a shared name would make the next one fail with VOVIDA_TABLEEXISTS,
        // since overwriting is off.
        const std::string name = "T" + std::to_string(n++);
        // Built anew for each case, because both the edit and CreateTable change the definition in
        // place.
        TTableDefinition definition = CustomerDefinition();
        c.Change(definition);
        auto cursor = NewCursor(name);
        // CreateTable refuses a cursor that is not exclusive with VOVIDA_NEEDEXCLACCESS, which
        // would hide the code under test.
        cursor->Exclusive = true;
        EXPECT_EQ(CodeOf([&] { cursor->CreateTable(definition, {}, false); }), c.Code) << c.What;
        EXPECT_EQ(db.Database->TableExists(name, false, false), c.Code == 0) << c.What;
        // Without the fourth argument CreateTable leaves the cursor closed, after a success as
        // well as after a refusal.
        EXPECT_FALSE(cursor->IsOpen()) << c.What;
    }
}

// Tests the last key that fits and the first that does not. With a String of 331 the sum is 332 +
// 1 for the text and 4 + 1 for the Integer, 338 bytes, one over the limit of 337.
TEST_F(TableCreateTest, KeySizesAgainstThePageSize) {
    // (1024 - 13) div 3 = 337 key bytes at most: a String of 330 takes 331 + 1,
    // and the Integer 4 + 1: 337.
    for (const auto& [size, code] :
         {std::pair<std::uint16_t, std::uint16_t>{330, 0},
          std::pair<std::uint16_t, std::uint16_t>{331, VOVIDA_INVALIDKEY}}) {
        TTableDefinition definition =
            MakeDefinition({MakeField("ID", kTypeInteger), MakeField("Code", kTypeString, size)});
        // The index is unique so that no RecordID is added to the key. A non-unique one would need
        // 4 bytes more, and the String of 330 would no longer fit.
        definition.SecondaryIndexes = {MakeIndex("ByCode", {2, 1}, true)};
        auto cursor = NewCursor("K" + std::to_string(size));
        cursor->Exclusive = true;
        EXPECT_EQ(CodeOf([&] { cursor->CreateTable(definition, {}, false); }), code) << size;
        if (code == 0) {
            EXPECT_EQ(definition.SecondaryIndexes[0].KeySize, 337);
        }
    }
}

// CreateTable takes the definition by reference and fills it in, so the caller can read the
// rounded sizes, trimmed names, offsets and key sizes afterwards. The input here is left
// incomplete or uneven on purpose, to make those changes visible.
TEST_F(TableCreateTest, ValidationCompletesTheDefinitionsInPlace) {
    TTableDefinition definition = CustomerDefinition();
    // With no primary index given, creation has to supply one, which is checked below.
    definition.PrimaryIndex.reset();
    definition.Fields[1].Name = "  Name  ";
    // Both sizes come back rounded up, in keeping with multiples of eight: 1020 becomes 1024 and
    // 63 becomes 64. That is why the cases above accept 1020 and 60 but refuse 1016 and 56, which
    // are multiples of eight already and gain nothing.
    definition.IndexPageSize = 1020;
    definition.BlobBlockSize = 63;
    auto cursor = NewCursor("Customer");
    cursor->Exclusive = true;
    cursor->CreateTable(definition, {}, false);

    EXPECT_EQ(definition.IndexPageSize, 1024);
    EXPECT_EQ(definition.BlobBlockSize, 64);
    EXPECT_EQ(definition.Fields[1].Name, "Name");
    EXPECT_EQ(definition.Fields[1].PhysicalSize, 41);
    EXPECT_EQ(definition.Fields[3].PhysicalDecimals, 2);
    // Walks the record layout: after the prefix, each field has a one-byte null flag followed by
    // its physical bytes. With 4 bytes for CustomerID and 41 for Name, the flag of Name lies at
    // prefix + 5 and the flag of Since at prefix + 47.
    std::uint16_t offset = kRecordPrefixSize;
    for (const TFieldDefinition& f : definition.Fields) {
        EXPECT_EQ(f.NullFlagOffset, offset) << f.Name;
        offset = static_cast<std::uint16_t>(offset + f.PhysicalSize + 1);
    }
    // The primary index without fields is the RecordID index.
    ASSERT_TRUE(definition.PrimaryIndex);
    // The key is the four bytes of the RecordID and one more, as for an Integer field. The index
    // is unique, so the RecordID is not added a second time.
    EXPECT_EQ(definition.PrimaryIndex->KeySize, 5);
    EXPECT_EQ(definition.PrimaryIndex->FieldNumbers[0], kRecordIDFieldNumber);
    EXPECT_TRUE(definition.PrimaryIndex->Unique);
    // Name (41 + 1) and Since (4 + 1), then the RecordID of a non-unique index.
    EXPECT_EQ(definition.SecondaryIndexes[0].KeySize, 42 + 5 + 4);
    EXPECT_EQ(definition.SecondaryIndexes[0].FieldCount, 2);
    // A non-unique index on one Integer-sized field: 4 + 1 + 4.
    TTableDefinition items = ItemsDefinition();
    items.SecondaryIndexes = {MakeIndex("ByAmount", {2})};
    CreateTable(items, "Items");
    EXPECT_EQ(
        NewCursor()->ComputeIndexPageSize(items.Fields, items.PrimaryIndex, items.SecondaryIndexes),
        4096);
    EXPECT_EQ(items.SecondaryIndexes[0].KeySize, 9);
    // The assertion guards the optional before it is read. The definition gave an empty name and
    // the fields 6 and 2; the name, key size, compression and key count setting are filled in by
    // validation.
    ASSERT_TRUE(definition.TextIndex);
    EXPECT_EQ(definition.TextIndex->Name, "Sys Text");
    EXPECT_EQ(definition.TextIndex->KeySize, 68);
    EXPECT_EQ(definition.TextIndex->Compression, icFull);
    EXPECT_TRUE(definition.TextIndex->NoKeyCounts);
    EXPECT_EQ(definition.TextIndex->FieldCount, 2);
}

// Creates the table with one cursor and reads it through another, so the values checked come from
// the stored files and not from the definition in memory.
TEST_F(TableCreateTest, ANewTableOpensWithItsFieldsIndexesAndEmptyIndexRoots) {
    TTableDefinition definition = CustomerDefinition();
    definition.Description = "Customers";
    auto creator = NewCursor("Customer");
    creator->Exclusive = true;
    creator->CreateTable(definition, {}, false);

    for (const char* file : {"Customer.dat", "Customer.idx", "Customer.blb"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(file))) << file;
    auto cursor = OpenCursor("Customer");
    ASSERT_EQ(cursor->GetFieldCount(), 6);
    EXPECT_EQ(cursor->GetBlobFieldCount(), 1);
    // The lookup ignores case: "name" finds Name.
    EXPECT_EQ(cursor->GetFieldDefByName("name").Size, 40);
    // GetFieldDef counts from 1, so 4 is Balance, the BCD field, which takes 34 bytes in the
    // record.
    EXPECT_EQ(cursor->GetFieldDef(4).PhysicalSize, 34);
    EXPECT_EQ(cursor->GetDescription(), "Customers");
    EXPECT_EQ(cursor->GetTable()->GetSecondaryIndexCount(), 2);
    // Slot 0 is the primary index and the secondary indexes follow from 1 in the order of the
    // definition. The text index has a slot constant of its own.
    EXPECT_EQ(cursor->GetIndexDef(1)->Name, "ByName");
    EXPECT_EQ(cursor->GetIndexDef(2)->KeySize, 5);
    EXPECT_EQ(cursor->GetIndexDef(kTextIndexSlot)->FieldCount, 2);
    // A root page of 0 marks an index that has no tree yet, as expected before the first row is
    // posted.
    for (std::int32_t slot : {0, 1, 2, kTextIndexSlot})
        EXPECT_EQ(cursor->GetTable()->GetIndexRootPage(slot), 0) << slot;
    // A newly opened cursor is on the primary index: CustomerID takes 4 + 1 bytes.
    EXPECT_EQ(cursor->GetKeySize(), 5);
    EXPECT_EQ(cursor->GetActiveIndexDef().FieldNumbers[0], 1);
    ASSERT_EQ(cursor->GetKeyFieldDefs().size(), 1u);
    EXPECT_EQ(cursor->GetKeyFieldDefs()[0].Name, "CustomerID");
    // Only the text-index parameters take a page.
    EXPECT_EQ(cursor->GetIndexPageCount(), 1);
}

// A table made to stay open serves its cursor as an open after the creation does:
// the fields and the active index, the table named as the cursor names it, rows
// appended and read back in key order, and the text-index parameters written by
// the close.
TEST_F(TableCreateTest, ATableMadeToStayOpenServesItsCursorAsAnOpenDoes) {
    TTextIndexParams params;
    params.SpaceChars = StringToCharSet(" -");
    auto cursor = NewCursor("Kept");
    cursor->Exclusive = true;
    // Set before the creation, because the table that CreateTable leaves open must take over the
    // cursor's display name.
    cursor->SetDisplayName("kept items");
    TTableDefinition definition = ItemsDefinition();
    definition.PrimaryIndex = MakeIndex("", {1});
    // The last argument keeps the table open on this cursor once it is made; the third leaves
    // overwriting off.
    cursor->CreateTable(definition, params, false, true);
    ASSERT_TRUE(cursor->IsOpen());
    EXPECT_EQ(cursor->GetFieldCount(), 2);
    EXPECT_EQ(cursor->GetActiveIndex(), 0);
    ASSERT_EQ(cursor->GetKeyFieldDefs().size(), 1u);
    EXPECT_EQ(cursor->GetKeyFieldDefs()[0].Name, "ID");
    EXPECT_EQ(cursor->GetTable()->GetDisplayName(), "kept items");
    // The rows are posted out of order, so reading back 1, 2, 3 proves that they come through the
    // primary index and not in the order of posting.
    for (const std::int32_t id : {3, 1, 2}) PostItem(*cursor, id, id * 10);
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
    std::vector<std::int32_t> ids;
    // The cursor stands before the first record after this call, so the first GetNextRecord
    // returns the row with the lowest key. A nonzero result ends the loop.
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        std::int32_t id = 0;
        bool isNull = false;
        cursor->ReadFieldValue(1, record.data(), isNull, &id);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));
    cursor->CloseCursor(false);

    // Reads the table again from its files, which shows that the close stored both the rows and
    // the space characters.
    auto reopened = OpenCursor("Kept");
    EXPECT_EQ(reopened->GetRecordCount(), 3);
    EXPECT_EQ(reopened->GetTextIndexSpaceChars(), params.SpaceChars);
}

// Checks that each text-index parameter falls back to the engine's default on its own: one table
// sets the space characters alone, the other the stop words alone.
TEST_F(TableCreateTest, TextIndexParametersOfANewTable) {
    TLocaleStringList defaults;
    TCharSet defaultSpace;
    TCharSet defaultInclude;
    TDataEngine::GetDefaultTextIndexParams(defaults, defaultSpace, defaultInclude);

    TTextIndexParams params;
    params.SpaceChars = StringToCharSet(" -");
    // The table is first made without the special characters and then replaced with overwriting
    // on, so the check below also shows that the new parameters take the place of the old ones.
    CreateTable(ItemsDefinition(), "Spaced");
    {
        auto cursor = NewCursor("Spaced");
        cursor->Exclusive = true;
        TTableDefinition definition = ItemsDefinition();
        cursor->CreateTable(definition, params, true);
    }
    auto spaced = OpenCursor("Spaced");
    EXPECT_EQ(spaced->GetTextIndexSpaceChars(), params.SpaceChars);
    EXPECT_EQ(spaced->GetTextIndexIncludeChars(), defaultInclude);
    EXPECT_EQ(spaced->GetTextIndexStopWords().GetCount(), defaults.GetCount());

    TTextIndexParams words;
    // StopWords is optional: left unset, the default list is used. It has to be given a value
    // before words can be added to it.
    words.StopWords.emplace();
    words.StopWords->Add("ledger");
    words.StopWords->Add("account");
    {
        auto cursor = NewCursor("Worded");
        cursor->Exclusive = true;
        TTableDefinition definition = ItemsDefinition();
        cursor->CreateTable(definition, words, false);
    }
    auto worded = OpenCursor("Worded");
    ASSERT_EQ(worded->GetTextIndexStopWords().GetCount(), 2);
    // The list comes back sorted: "account" was added second but is read first.
    EXPECT_EQ(worded->GetTextIndexStopWords().Get(0), "account");
    EXPECT_EQ(worded->GetTextIndexSpaceChars(), defaultSpace);
}

TEST_F(TableCreateTest, CreatingOverAnExistingTableNeedsTheOverwriteFlag) {
    CreateTable(ItemsDefinition());
    {
        auto writer = OpenCursor();
        PostItem(*writer, 1, 10);
        PostItem(*writer, 2, 20);
    }
    // One field instead of two, so the field count tells which of the two tables is on disk.
    TTableDefinition other = MakeDefinition({MakeField("Code", kTypeString, 8)});
    // The name differs from the existing table in case and carries the file extension, and must
    // still be recognised as the same table.
    auto cursor = NewCursor("items.dat");
    cursor->Exclusive = true;
    EXPECT_EQ(CodeOf([&] { cursor->CreateTable(other, {}, false); }), VOVIDA_TABLEEXISTS);
    {
        auto reader = OpenCursor();
        EXPECT_EQ(reader->GetFieldCount(), 2);
        EXPECT_EQ(reader->GetRecordCount(), 2);
        // The added 1 steps over the null flag of the amount. The value 20 fits in the first byte
        // of the little-endian number, so one byte is enough to show that the second row is
        // unchanged.
        EXPECT_EQ(enginetest::ReadSlot(*reader, 2)[enginetest::kAmountAt + 1], 20);
        // Nor while the table is in use.
        EXPECT_EQ(CodeOf([&] { cursor->CreateTable(other, {}, true); }), VOVIDA_OSEACCES);
    }
    // The same call that was refused while the reader was open succeeds now that the reader has
    // gone out of scope.
    cursor->CreateTable(other, {}, true);
    auto reader = OpenCursor();
    EXPECT_EQ(reader->GetFieldCount(), 1);
    EXPECT_EQ(reader->GetRecordCount(), 0);
}

// Takes one cursor through the refusals in turn and lifts one obstacle at a time, so each code
// belongs to a single cause.
TEST_F(TableCreateTest, CreatingNeedsAClosedExclusiveWritableCursor) {
    TTableDefinition definition = ItemsDefinition();
    auto cursor = NewCursor();
    EXPECT_EQ(CodeOf([&] { cursor->CreateTable(definition, {}, false); }), VOVIDA_NEEDEXCLACCESS);
    cursor->Exclusive = true;
    cursor->ReadOnly = true;
    EXPECT_EQ(CodeOf([&] { cursor->CreateTable(definition, {}, false); }), VOVIDA_OSEACCES);
    cursor->ReadOnly = false;
    cursor->CreateTable(definition, {}, false);
    EXPECT_FALSE(cursor->IsOpen());
    cursor->OpenCursor();
    // Overwriting is on here, so the refusal is for the open cursor and not for the table that
    // already exists.
    EXPECT_EQ(CodeOf([&] { cursor->CreateTable(definition, {}, true); }), VOVIDA_TABLEOPEN);
    cursor->CloseCursor(false);

    // A transaction of the database is committed first.
    db.Database->StartTransaction({});
    // Without this assertion the last check could pass although no transaction had ever started.
    ASSERT_TRUE(db.Database->InTransaction());
    auto other = NewCursor("Other");
    other->Exclusive = true;
    other->CreateTable(definition, {}, false);
    EXPECT_FALSE(db.Database->InTransaction());
}

// Tells two kinds of use apart: the cursor's own open table gives VOVIDA_TABLEOPEN, while a table
// held open by another cursor gives VOVIDA_OSEACCES.
TEST_F(TableCreateTest, RenamingAndDeletingATable) {
    CreateTable(CustomerDefinition(), "Customer");
    auto cursor = NewCursor("Customer");
    cursor->OpenCursor();
    EXPECT_EQ(CodeOf([&] { cursor->RenameTable("Client"); }), VOVIDA_TABLEOPEN);
    EXPECT_EQ(CodeOf([&] { cursor->DeleteTable(); }), VOVIDA_TABLEOPEN);
    cursor->CloseCursor(false);
    {
        auto user = OpenCursor("Customer");
        EXPECT_EQ(CodeOf([&] { cursor->DeleteTable(); }), VOVIDA_OSEACCES);
    }

    // A table of the new name stays as it is.
    CreateTable(ItemsDefinition(), "Client");
    EXPECT_EQ(CodeOf([&] { cursor->RenameTable("Client"); }), VOVIDA_OSEACCES);
    // The temporary cursors are gone at the end of each statement, so they do not hold the tables
    // open when Client is deleted below.
    EXPECT_EQ(OpenCursor("Client")->GetFieldCount(), 2);
    EXPECT_EQ(OpenCursor("Customer")->GetFieldCount(), 6);
    // Frees the name, so that the same rename can succeed.
    NewCursor("Client")->DeleteTable();

    // The extension is not made part of the name: the files become Client.dat, Client.idx and
    // Client.blb, not Client.dat.dat.
    cursor->RenameTable("Client.dat");
    EXPECT_FALSE(db.Database->TableExists("Customer", false, false));
    for (const char* file : {"Client.dat", "Client.idx", "Client.blb"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(file))) << file;
    auto client = OpenCursor("Client");
    EXPECT_EQ(client->GetFieldCount(), 6);
    client->CloseCursor(false);

    // The cursor is closed but keeps its table name, so it can delete the table and afterwards
    // report that the files are no longer there.
    client->DeleteTable();
    EXPECT_FALSE(db.Database->TableExists("Client", false, false));
    for (const char* file : {"Client.dat", "Client.idx", "Client.blb"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(file))) << file;
    EXPECT_EQ(CodeOf([&] { client->DeleteTable(); }), VOVIDA_OSENOENT);
}

TEST_F(TableCreateTest, AnEncryptedTableIsDeletedOnlyWithItsPassword) {
    TTableDefinition definition = ItemsDefinition();
    definition.Encrypted = true;
    definition.Password = "Quartz9";
    CreateTable(definition, "Secret");
    // Clears the session, so that the first DeleteTable has no password to use. The refusal must
    // come before any file is removed, which the existence check confirms.
    db.Session->RemoveAllPasswords();
    auto cursor = NewCursor("Secret");
    EXPECT_EQ(CodeOf([&] { cursor->DeleteTable(); }), VOVIDA_NOTSUFFTABLERIGHTS);
    EXPECT_TRUE(db.Database->TableExists("Secret", false, false));
    db.Session->AddPassword("Quartz9");
    cursor->DeleteTable();
    EXPECT_FALSE(db.Database->TableExists("Secret", false, false));
}

// ---------------------------------------------------------------------------
// The data header of closed tables

class DataHeaderTest : public CursorTest {
  protected:
    // Every test of this fixture starts from a closed Items table whose header can be changed on
    // disk.
    void SetUp() override { CreateTable(ItemsDefinition()); }
    // Overwrites bytes of the data file in place from the given offset and leaves the rest as it
    // was. The tests call it while no cursor has the table open, so that the next header read
    // takes the new bytes from disk.
    void Patch(std::int64_t Offset, const std::vector<std::uint8_t>& Bytes) {
        TEngineFile file(started.Engine);
        file.Name = dir.file("Items.dat");
        file.Open();
        file.Seek(0, Offset);
        file.Write(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
    }
};

TEST_F(DataHeaderTest, UnknownVersionsAndSignaturesAreNotValid) {
    // Byte 8 of the header holds the version. GetIndexPageSize is called on a cursor that was
    // never opened, so it has to read and check the header of the closed table itself.
    Patch(8, {9});
    auto cursor = NewCursor();
    EXPECT_EQ(CodeOf([&] { cursor->GetIndexPageSize(); }), VOVIDA_BADSIGNATURE);
    // Puts the valid version back before the signature at byte 9 is changed; otherwise the second
    // check would fail for the version again and prove nothing about the signature.
    Patch(8, {kTableFileVersion});
    Patch(9, {0x12, 0x34});
    EXPECT_EQ(CodeOf([&] { cursor->GetIndexPageSize(); }), VOVIDA_BADSIGNATURE);
}

TEST_F(DataHeaderTest, AnOlderVersionsHeaderIsReadInTheCurrentForm) {
    // Starts from zeros, so whatever is not set below reads as 0, among it the encrypted flag that
    // the first round of checks relies on.
    std::vector<std::uint8_t> older(kOlderDataHeaderSize, 0);
    PutLE32(older.data(), 77);
    PutLE32(older.data() + kOlderBlobBlockSizeAt, 512);
    older[kOlderVersionAt] = 4;
    PutLE32(older.data() + kOlderNextNewSlotAt, 1);
    PutLE32(older.data() + kOlderLastRecordIDAt, 33);
    PutLE16(older.data() + kOlderFieldCountAt, 2);
    PutShortString(older.data() + kOlderDescriptionAt, "Old stock", kOlderDescriptionLength);
    PutLE16(older.data() + kOlderUserMajorAt, 2);
    PutLE16(older.data() + kOlderUserMinorAt, 9);
    PutLE32(older.data() + kOlderLastBlobNumberAt, 5);
    Patch(0, older);

    auto cursor = NewCursor();
    // The older header gives its last RecordID, 33, as the last autoincrement value in the current
    // form.
    EXPECT_EQ(cursor->GetLastAutoIncValue(), 33);
    EXPECT_EQ(cursor->GetIndexPageSize(), 4096);
    EXPECT_EQ(cursor->GetBlobBlockSize(), 512);
    EXPECT_EQ(cursor->GetDescription(), "Old stock");
    EXPECT_EQ(cursor->GetUserMajorVersion(), 2);
    EXPECT_EQ(cursor->GetUserMinorVersion(), 9);
    EXPECT_FALSE(cursor->IsEncrypted());

    // An encrypted one keeps its password and description scrambled; the password
    // must be one the session has.
    older[kOlderEncryptedAt] = 1;
    PutShortString(older.data() + kOlderPasswordAt, "oldpass", kOlderPasswordLength);
    // The description and the password are scrambled as two separate areas, in place. The
    // description is still the plain text from the first round, so this must run just once on the
    // buffer.
    for (std::int32_t at : {kOlderDescriptionAt, kOlderPasswordAt}) {
        const std::int32_t length =
            at == kOlderDescriptionAt ? kOlderDescriptionLength : kOlderPasswordLength;
        // The length covers the whole area, the length byte and the full capacity of the short
        // string, and not merely the characters in use.
        ScrambleBuffer(older.data() + at, static_cast<std::uint32_t>(length + 1),
                       kOlderScrambleKeyLow, kOlderScrambleKeyHigh);
    }
    Patch(0, older);
    // Even the description is refused while the session lacks the table's password. Once it is
    // added, the same unopened cursor returns both texts in plain form.
    EXPECT_EQ(CodeOf([&] { cursor->GetDescription(); }), VOVIDA_NOTSUFFTABLERIGHTS);
    db.Session->AddPassword("oldpass");
    EXPECT_EQ(cursor->GetDescription(), "Old stock");
    EXPECT_EQ(cursor->GetPassword(), "oldpass");
    EXPECT_TRUE(cursor->IsEncrypted());
}

}  // namespace
