// Field values in record buffers through a cursor, field-definition lookups and
// bookmarks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/currency.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace {

using enginetest::AppendThrough;
using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using namespace vovida;

// These are the one-based positions of the fields in ValuesDefinition, so both lists must keep the
// same order. kSerial is 19, the field count, and the lookup test uses 19 and the first unused
// number, 20, as literals; a new field changes those too.
enum : std::int32_t {
    kText = 1,
    kFixed,
    kUpper,
    kLower,
    kDay,
    kClock,
    kStamp,
    kFlag,
    kSmall,
    kCount,
    kUnsigned,
    kBig,
    kPrice,
    kMoney,
    kAmount,
    kRaw,
    kVarRaw,
    kMemo,
    kSerial,
};

TTableDefinition ValuesDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("Text", kTypeString, 10),
        MakeField("Fixed", kTypeString, 5, kSubtypeFixedChar),
        MakeField("Upper", kTypeString, 8),
        MakeField("Lower", kTypeString, 8),
        MakeField("Day", kTypeDate),
        MakeField("Clock", kTypeTime),
        MakeField("Stamp", kTypeTimestamp),
        MakeField("Flag", kTypeBoolean),
        MakeField("Small", kTypeSmallInt),
        MakeField("Count", kTypeInteger),
        MakeField("Unsigned", kTypeWord),
        MakeField("Big", kTypeLargeInt),
        MakeField("Price", kTypeFloat),
        MakeField("Money", kTypeFloat, 0, kSubtypeCurrency),
        MakeField("Amount", kTypeBcd),
        MakeField("Raw", kTypeBytes, 4),
        MakeField("VarRaw", kTypeVarBytes, 6),
        MakeField("Memo", kTypeBlob, 0, kSubtypeMemo),
        MakeField("Serial", kTypeInteger, 0, kSubtypeAutoInc),
    });
    // Fields is indexed from zero, hence the minus one. CharCase 2 stores text in upper case and 1
    // in lower case: the string test gets "MIXED CA" from Upper and "mixed" from Lower.
    definition.Fields[kUpper - 1].CharCase = 2;
    definition.Fields[kLower - 1].CharCase = 1;
    // The BCD value of the round-trip test is built with the same 2.
    definition.Fields[kAmount - 1].Decimals = 2;
    return definition;
}

class FieldValuesTest : public CursorTest {
  protected:
    // The buffer can be sized only once the cursor is open, because its length comes from
    // GetRecordBufferSize. It starts as zeros and belongs to the test, so writes into it reach the
    // table only through an append.
    void SetUp() override {
        CreateTable(ValuesDefinition(), "Values");
        cursor = OpenCursor("Values");
        record.assign(static_cast<std::size_t>(cursor->GetRecordBufferSize()), 0);
    }
    // A test may already have reset the cursor, as the lookup test does while reopening the table;
    // resetting an empty pointer does nothing.
    void TearDown() override { cursor.reset(); }

    // The value bytes of field Number after a read, or nothing for null.
    std::vector<std::uint8_t> Read(std::int32_t Number, bool& IsNull) {
        // The 0xEE filler shows how far a read wrote: a byte the read leaves alone keeps that
        // value. 600 bytes are more than any field of this table needs.
        std::vector<std::uint8_t> value(600, 0xEE);
        cursor->ReadFieldValue(Number, record.data(), IsNull, value.data());
        return value;
    }
    std::string ReadText(std::int32_t Number, bool& IsNull) {
        const std::vector<std::uint8_t> value = Read(Number, IsNull);
        // This relies on the read writing a terminating zero, also for null, where the tests
        // expect an empty string. Without it the text would run on into the 0xEE filler.
        return std::string(reinterpret_cast<const char*>(value.data()));
    }

    std::unique_ptr<TDataCursor> cursor;
    // All writes of a test go into this one record, so each field keeps its last value while the
    // others are written.
    std::vector<std::uint8_t> record;
};

TEST_F(FieldValuesTest, StringsAreTrimmedCutCasedAndEmptyIsNull) {
    // Trimming removes trailing blanks but keeps leading ones, and a text with nothing left
    // becomes null. Fixed keeps its blanks. Cutting goes by the declared length: "abcdefgh"
    // becomes "abcde" in the 5 characters of Fixed, and the 10 characters of "mixed Case" become
    // the 8 of "MIXED CA".
    const struct {
        std::int32_t Field;
        const char* Written;
        const char* Stored;  // nullptr: null
    } cases[] = {
        {kText, "abc   ", "abc"},
        {kText, "  lead", "  lead"},
        {kText, "", nullptr},
        {kText, "    ", nullptr},
        {kText, "0123456789ABC", "0123456789"},
        {kFixed, "ab   ", "ab   "},
        {kFixed, "abcdefgh", "abcde"},
        {kUpper, "mixed Case", "MIXED CA"},
        {kLower, "MiXeD ", "mixed"},
    };
    for (const auto& c : cases) {
        // No null is asked for here, so the nulls of the "" and "    " cases come from the text
        // itself. Text still holds "  lead" when "" is written, which must therefore clear it.
        cursor->WriteFieldValue(c.Field, record.data(), false, false, c.Written);
        bool isNull = false;
        const std::string stored = ReadText(c.Field, isNull);
        EXPECT_EQ(isNull, c.Stored == nullptr) << c.Written;
        EXPECT_EQ(stored, c.Stored ? c.Stored : "") << c.Written;
    }
    // The bytes after the terminator are zero.
    cursor->WriteFieldValue(kText, record.data(), false, false, "0123456789");
    // The longer text written just before leaves digits behind that a write without zero filling
    // would expose.
    cursor->WriteFieldValue(kText, record.data(), false, false, "ab");
    // The value begins right after the field's one-byte null flag.
    const std::uint8_t* value = record.data() + cursor->GetFieldDef(kText).NullFlagOffset + 1;
    // "ab" takes bytes 0 and 1; ten characters and the terminator make 11 bytes, so 2 to 10 must
    // be zero.
    for (int i = 2; i < 11; ++i) EXPECT_EQ(value[i], 0) << i;
}

TEST_F(FieldValuesTest, ValuesOfEveryTypeRoundTripAndNullClearsThem) {
    TBcd bcd{};
    ASSERT_TRUE(CurrencyToBcdValue(2, bcd, Currency::FromRaw(-12345600)));
    std::uint8_t bcdBytes[kBcdSize];
    StoreBcd(bcd, bcdBytes);
    // Copies the value as it lies in memory, so the C++ type given must have the width the field
    // uses, such as two bytes for Flag and eight for Big.
    auto bytesOf = [](const auto& Value) {
        std::vector<std::uint8_t> bytes(sizeof Value);
        std::memcpy(bytes.data(), &Value, sizeof Value);
        return bytes;
    };
    // The time 45296789 is 12:34:56.789, and the timestamp is 738000 days of 86,400,000
    // milliseconds, the same number as in Day. Memo is left out because its value is a block
    // reference with rules of its own, tested below.
    const struct {
        std::int32_t Field;
        std::vector<std::uint8_t> Value;
    } cases[] = {
        {kDay, bytesOf(std::int32_t{738000})},      // a day number
        {kClock, bytesOf(std::int32_t{45296789})},  // milliseconds of the day
        {kStamp, bytesOf(63'763'200'000'000.0)},    // milliseconds since year 1
        {kFlag, bytesOf(std::uint16_t{1})},
        {kSmall, bytesOf(std::int16_t{-12345})},
        {kCount, bytesOf(std::int32_t{-2000000000})},
        {kUnsigned, bytesOf(std::uint16_t{65535})},
        {kBig, bytesOf(std::int64_t{-9000000000000})},
        {kPrice, bytesOf(-0.125)},
        {kMoney, bytesOf(1234.5678)},
        {kAmount, std::vector<std::uint8_t>(bcdBytes, bcdBytes + 34)},
        {kRaw, {0, 1, 2, 0xFF}},
        {kVarRaw, {9, 8, 7, 6, 5, 4}},
        {kSerial, bytesOf(std::int32_t{17})},
    };
    for (const auto& c : cases) {
        cursor->WriteFieldValue(c.Field, record.data(), false, false, c.Value.data());
        // Starting from the opposite of the expected answer makes a read that never sets the flag
        // fail.
        bool isNull = true;
        const std::vector<std::uint8_t> read = Read(c.Field, isNull);
        EXPECT_FALSE(isNull) << c.Field;
        EXPECT_TRUE(std::equal(c.Value.begin(), c.Value.end(), read.begin())) << c.Field;
        // The first byte after the value must still be the filler from Read.
        EXPECT_EQ(read[c.Value.size()], 0xEE) << "read past the value of " << c.Field;
    }

    // As stored: another cursor reads the same bytes from the table.
    const std::int32_t slot = AppendThrough(*cursor, [&](std::uint8_t* Record) {
        // The prefix holds the RecordID and the record hash, so the appended record keeps its own
        // and takes only the field bytes. The length comes from GetRecordSize, not from the size
        // of the whole buffer.
        std::memcpy(Record + kRecordPrefixSize, record.data() + kRecordPrefixSize,
                    static_cast<std::size_t>(cursor->GetRecordSize() - kRecordPrefixSize));
    });
    auto other = OpenCursor("Values");
    const std::vector<std::uint8_t> stored = enginetest::ReadSlot(*other, slot);
    // By now every field has been written, so this pass also catches a write that spilled into a
    // neighbour read back correctly earlier.
    for (const auto& c : cases) {
        bool isNull = true;
        // The buffer has exactly the size of the value, with no room for a longer read.
        std::vector<std::uint8_t> value(c.Value.size());
        other->ReadTableFieldValue(c.Field, stored.data(), isNull, value.data());
        EXPECT_FALSE(isNull) << c.Field;
        EXPECT_EQ(value, c.Value) << c.Field;
    }

    for (const auto& c : cases) {
        // A null pointer as the value makes the field null even though the null argument is false.
        cursor->WriteFieldValue(c.Field, record.data(), false, false, nullptr);
        bool isNull = false;
        const std::vector<std::uint8_t> read = Read(c.Field, isNull);
        EXPECT_TRUE(isNull) << c.Field;
        // Read fills its buffer with 0xEE first, so these zeros were written by the read of the
        // null field.
        for (std::size_t i = 0; i < c.Value.size(); ++i) EXPECT_EQ(read[i], 0) << c.Field;
    }
}

TEST_F(FieldValuesTest, BooleansAreStoredAsZeroOrOne) {
    // 0x100 has a zero low byte: a test of that byte alone would store it as false.
    for (const auto& [written, stored] : {std::pair<std::uint16_t, std::uint16_t>{5, 1},
                                          std::pair<std::uint16_t, std::uint16_t>{0x100, 1},
                                          std::pair<std::uint16_t, std::uint16_t>{0, 0}}) {
        cursor->WriteTableFieldValue(kFlag, record.data(), false, &written);
        bool isNull = true;
        std::uint16_t read = 99;
        cursor->ReadTableFieldValue(kFlag, record.data(), isNull, &read);
        EXPECT_FALSE(isNull);
        EXPECT_EQ(read, stored) << written;
    }
}

TEST_F(FieldValuesTest, ABlobValueIsItsFirstBlockOrTheHandleOfItsOpenBuffer) {
    // Zero is null and a positive block number is not, but -3 occurs with both answers: for an
    // open BLOB the flag given to the write decides.
    const struct {
        std::int32_t Reference;
        bool EmptyOpenBlob;
        bool Null;
    } cases[] = {
        {0, false, true},    // no block
        {17, false, false},  // a first block
        {-3, true, true},    // an open BLOB that is empty
        {-3, false, false},  // an open BLOB with contents
    };
    for (const auto& c : cases) {
        cursor->WriteFieldValue(kMemo, record.data(), c.EmptyOpenBlob, false, &c.Reference);
        bool isNull = false;
        std::int32_t read = 0;
        cursor->ReadFieldValue(kMemo, record.data(), isNull, &read);
        EXPECT_EQ(isNull, c.Null) << c.Reference;
        // Unlike the other types, a null BLOB field still gives back its reference, here -3 for
        // the empty open BLOB.
        EXPECT_EQ(read, c.Reference);
    }
    cursor->SetFieldInt32At5(kMemo, record.data(), 4242, false);
    EXPECT_EQ(cursor->GetFieldInt32At5(kMemo, record.data(), true), 4242);
    // The -3 expected below was left by the last case of the loop, so that case has to stay last.
    std::int32_t read = 0;
    bool isNull = false;
    cursor->ReadFieldValue(kMemo, record.data(), isNull, &read);
    EXPECT_EQ(read, -3) << "the BLOB number lies after the first block";
}

TEST_F(FieldValuesTest, RecordIDAndRecordHashLiveInThePrefixAndAreNeverWritten) {
    TDataCursor::SetRecordID(record.data(), 41);
    TMD5Digest hash{};
    hash[0] = 0xAB;
    // Marking the first and the last of the 16 bytes exposes a copy that is shifted or too short.
    hash[15] = 0xCD;
    TDataCursor::SetRecordHash(record.data(), hash);
    const std::int32_t other = 99;
    // Both ways of writing ignore the RecordID field without raising an error, so 41 must survive
    // 99.
    cursor->WriteTableFieldValue(kRecordIDFieldNumber, record.data(), false, &other);
    cursor->WriteFieldValue(kRecordIDFieldNumber, record.data(), false, true, &other);
    EXPECT_EQ(TDataCursor::GetRecordID(record.data()), 41);

    bool isNull = true;
    std::int32_t id = 0;
    cursor->ReadTableFieldValue(kRecordIDFieldNumber, record.data(), isNull, &id);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(id, 41);
    TMD5Digest read{};
    cursor->ReadFieldValue(kRecordHashFieldNumber, record.data(), isNull, read.data());
    EXPECT_FALSE(isNull);
    EXPECT_EQ(read, hash);
    EXPECT_EQ(TDataCursor::GetRecordHash(record.data()), hash);
}

TEST_F(FieldValuesTest, FieldDefinitionsAreFoundByPositionNumberAndName) {
    // Names are matched without regard to case. This lookup also knows the two system fields and
    // answers 0 for an unknown name, whereas GetFieldDefByName throws.
    EXPECT_EQ(cursor->GetTableFieldIndexByName("recordhash"), kRecordHashFieldNumber);
    EXPECT_EQ(cursor->GetTableFieldIndexByName("RECORDID"), kRecordIDFieldNumber);
    EXPECT_EQ(cursor->GetTableFieldIndexByName("money"), kMoney);
    EXPECT_EQ(cursor->GetTableFieldIndexByName("Nothing"), 0);
    ASSERT_NE(cursor->FindTableFieldDefByName("RecordHash"), nullptr);
    EXPECT_EQ(cursor->FindTableFieldDefByName("RecordHash")->PhysicalSize, 16);
    EXPECT_TRUE(cursor->FieldNameExists("AMOUNT"));
    // FieldNameExists covers the declared fields only, although the RecordID can be found by the
    // table lookup above.
    EXPECT_FALSE(cursor->FieldNameExists("RecordID"));
    EXPECT_EQ(cursor->GetFieldDefByName("amount").FieldNumber, kAmount);
    // Both sides are pointers, so this asks for the very same definition object and not for an
    // equal copy.
    EXPECT_EQ(cursor->GetSourceFieldDef("Amount"), cursor->GetTable()->GetFieldDef(kAmount));
    EXPECT_EQ(cursor->GetFieldDef(kRecordIDFieldNumber).Name, "RecordID");

    try {
        cursor->GetFieldDefByName("Nope");
        // Reached only if the lookup did not throw; it ends the test there.
        FAIL();
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_OUTOFRANGE);
        EXPECT_EQ(e.FieldName, "Nope");
        EXPECT_EQ(e.TableName, "Values");
    }
    // 0 and 20 lie just outside the valid 1 to 19. A negative number that is no system field is
    // refused as well.
    for (std::int32_t number : {0, 20, -3})
        EXPECT_EQ(CodeOf([&] { cursor->GetFieldDef(number); }), VOVIDA_OUTOFRANGE) << number;
    EXPECT_EQ(CodeOf([&] { cursor->GetTableFieldDef(20); }), VOVIDA_OUTOFRANGE);
    EXPECT_EQ(cursor->GetRecordSize(), cursor->GetTable()->GetRecordSize());
    EXPECT_EQ(cursor->GetBlobFieldCount(), 1);
    EXPECT_EQ(cursor->GetFieldCount(), 19);

    // This is a copy, so the table's definition stays as it is until UpdateTableFieldDef, and the
    // attributes not changed here are handed back unaltered.
    TFieldDefinition changed = *cursor->GetTable()->GetFieldDef(kCount);
    changed.Description = "How many";
    changed.Required = true;
    cursor->UpdateTableFieldDef(kCount, changed);
    cursor->FlushBuffers(true, false, false, false, true);
    // The changed definition is flushed before the cursor goes, and a newly opened one must then
    // show it.
    cursor.reset();
    auto reopened = OpenCursor("Values");
    EXPECT_EQ(reopened->GetFieldDef(kCount).Description, "How many");
    EXPECT_TRUE(reopened->GetFieldDef(kCount).Required);
}

TEST_F(FieldValuesTest, BookmarksAreTheCurrentKeyOrThePhysicalRecordNumber) {
    // The buffer is longer than either kind of bookmark, so the filler after it shows where
    // writing stopped.
    std::vector<std::uint8_t> bookmark(8, 0xEE);
    cursor->GetBookmarkKey(bookmark.data());
    EXPECT_EQ(cursor->GetKeySize(), 5);
    // No record has been read yet, so the key is all zeros over its full 5 bytes, and byte 5 is
    // untouched.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bookmark[static_cast<std::size_t>(i)], 0) << i;
    EXPECT_EQ(bookmark[5], 0xEE);

    auto source = NewCursor("Values");
    // SourceTable is set between creating and opening the cursor. Its bookmark is a four-byte
    // record number instead of the five-byte key, zero while no record is current.
    source->SourceTable = true;
    source->OpenCursor();
    bookmark.assign(8, 0xEE);
    source->GetBookmarkKey(bookmark.data());
    EXPECT_EQ(GetLE32(bookmark.data()), 0u);
    EXPECT_EQ(bookmark[4], 0xEE);
    // Refilling the buffer proves that the zeros come from ClearBookmark and not from the call
    // before it.
    bookmark.assign(8, 0xEE);
    source->ClearBookmark(bookmark.data());
    EXPECT_EQ(GetLE32(bookmark.data()), 0u);
    EXPECT_EQ(bookmark[4], 0xEE);
}

}  // namespace
