// Index keys of a cursor: the key bytes of every field type (nulls, negative
// numbers, descending and non-unique indexes), the order of keys, and keys filled
// to the lowest and highest values.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/currency.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace {

using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using namespace vovida;

using Bytes = std::vector<std::uint8_t>;

// Field numbers of the "Types" table.
enum : std::int16_t {
    // Numbers start at 1 and follow the order of the MakeField calls in SetUp, so a field inserted
    // there has to be inserted here at the same place. Code that indexes definition.Fields
    // subtracts 1.
    fName = 1,
    fDay,
    fFlag,
    fSmall,
    fWhole,
    fReal,
    fMoney,
    fClock,
    fStamp,
    fCount,
    fBig,
    fRaw,
};

// Index slots of the "Types" table: one unique index per field, in field order,
// then the special ones.
enum : std::uint8_t {
    // A slot is the index's place in SecondaryIndexes plus one, so these values hold only while
    // SetUp pushes the definitions in this same order: the loop gives slots 1 to 12 and the four
    // special indexes 13 to 16.
    iName = 1,
    iDay,
    iFlag,
    iSmall,
    iWhole,
    iReal,
    iMoney,
    iClock,
    iStamp,
    iCount,
    iBig,
    iRaw,
    iNameNoCase,     // Name, case-insensitive
    iWholeRepeated,  // Whole, not unique
    iWholeDown,      // Whole, descending
    iNameWhole,      // Name descending, Whole ascending, not unique
};

// Tests work on one cursor and one record buffer that they share with the helpers: Set, SetText
// and SetNull change a field in the buffer, and KeyIn turns the buffer into a key. No record is
// posted to the table; the keys come from the buffer alone.
class CursorKeysTest : public CursorTest {
  protected:
    void SetUp() override {
        TTableDefinition definition = MakeDefinition({
            MakeField("Name", kTypeString, 8),
            MakeField("Day", kTypeDate),
            MakeField("Flag", kTypeBoolean),
            MakeField("Small", kTypeSmallInt),
            MakeField("Whole", kTypeInteger),
            MakeField("Real", kTypeFloat),
            MakeField("Money", kTypeBcd),
            MakeField("Clock", kTypeTime),
            MakeField("Stamp", kTypeTimestamp),
            MakeField("Count", kTypeWord),
            MakeField("Big", kTypeLargeInt),
            MakeField("Raw", kTypeBytes, 3),
        });
        // Fields counts from 0 and field numbers from 1, so fMoney (7) is element 6. The two
        // decimals match the scale given to CurrencyToBcdValue in the test of key bytes.
        definition.Fields[fMoney - 1].Decimals = 2;
        const char* names[] = {"ByName",  "ByDay",   "ByFlag",  "BySmall", "ByWhole", "ByReal",
                               "ByMoney", "ByClock", "ByStamp", "ByCount", "ByBig",   "ByRaw"};
        // Field n is the only field of index n, which makes iName to iRaw run parallel to fName to
        // fRaw.
        for (std::int16_t n = 1; n <= 12; ++n)
            definition.SecondaryIndexes.push_back(MakeIndex(names[n - 1], {n}, true));
        TIndexDefinition noCase = MakeIndex("ByNameNoCase", {fName}, true);
        noCase.CaseInsensitive = true;
        definition.SecondaryIndexes.push_back(noCase);
        definition.SecondaryIndexes.push_back(MakeIndex("ByWholeRepeated", {fWhole}, false));
        TIndexDefinition down = MakeIndex("ByWholeDown", {fWhole}, true);
        // DescendingFields goes by the position inside the index, not by field number: element 0
        // is Whole here and Name in ByNameWhole below.
        down.DescendingFields[0] = true;
        definition.SecondaryIndexes.push_back(down);
        TIndexDefinition mixed = MakeIndex("ByNameWhole", {fName, fWhole}, false);
        mixed.DescendingFields[0] = true;
        definition.SecondaryIndexes.push_back(mixed);
        CreateTable(definition, "Types");
        cursor = OpenCursor("Types");
        record.assign(static_cast<std::size_t>(cursor->GetRecordBufferSize()), 0);
        // The RecordID is part of the primary key and of every non-unique key, so the expected
        // bytes of those keys end in 7 unless a test sets another ID.
        TDataCursor::SetRecordID(record.data(), 7);
    }

    // The field is written from the address of Value, so T has to be the type the field takes.
    // Callers name it explicitly for that reason: a Boolean goes in as a 16-bit value, a date as a
    // 32-bit one.
    template <class T>
    void Set(std::int16_t Field, T Value) {
        cursor->WriteFieldValue(Field, record.data(), false, false, &Value);
    }
    void SetText(std::int16_t Field, const char* Text) {
        cursor->WriteFieldValue(Field, record.data(), false, false, Text);
    }
    void SetNull(std::int16_t Field) {
        cursor->WriteFieldValue(Field, record.data(), false, false, nullptr);
    }
    // The key of the record in index Slot.
    Bytes KeyIn(std::uint8_t Slot) {
        // The switch comes first because both the key size and the layout BuildKey writes belong
        // to the active index. Slot stays active afterwards, and tests that call CompareKeys
        // directly rely on that.
        cursor->SwitchIndex(Slot);
        Bytes key(static_cast<std::size_t>(cursor->GetKeySize()));
        cursor->BuildKey(record.data(), key.data());
        return key;
    }
    // The comparison of two keys of index Slot over their whole size.
    int Compare(std::uint8_t Slot, const Bytes& A, const Bytes& B) {
        // Directions and locale come from the active index, not from the key bytes. Arguments are
        // evaluated before this runs, so a KeyIn call among them can't leave another index active
        // for the comparison.
        cursor->SwitchIndex(Slot);
        return cursor->CompareKeys(A.data(), B.data(), cursor->GetKeySize());
    }

    std::unique_ptr<TDataCursor> cursor;
    Bytes record;
};

// A key starts with a flag byte, 0 for null and 1 for a value, followed by the value with its
// highest byte first. Signed integers have their sign bit flipped: -2 is FF FE and becomes 7F FE,
// below 80 00 for zero. A positive double gets its sign bit set, a negative one has all its bits
// inverted: -1.0 is BF F0 00... and becomes 40 0F FF.... Unsigned words stay as they are, 258
// being 01 02.
TEST_F(CursorKeysTest, EachTypeKeysItsValueByteComparably) {
    TBcd bcd{};
    // The raw value counts ten-thousandths, so -123400 is -12.34 and fits two decimals without
    // rounding.
    ASSERT_TRUE(CurrencyToBcdValue(2, bcd, Currency::FromRaw(-123400)));
    std::uint8_t money[kBcdSize];
    StoreBcd(bcd, money);
    const struct {
        std::uint8_t Index;
        std::function<void()> Fill;
        // A Name key takes 10 bytes: the flag, 8 characters and a closing zero. Shorter text is
        // padded with zeros, and a null leaves zeros in all of them.
        Bytes Key;
    } cases[] = {
        {iName, [&] { SetText(fName, "Ab"); }, {1, 'A', 'b', 0, 0, 0, 0, 0, 0, 0}},
        {iNameNoCase, [&] { SetText(fName, "Ab"); }, {1, 'A', 'B', 0, 0, 0, 0, 0, 0, 0}},
        {iName, [&] { SetNull(fName); }, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {iDay, [&] { Set<std::int32_t>(fDay, 693594); }, {1, 0x80, 0x0A, 0x95, 0x5A}},
        {iFlag, [&] { Set<std::uint16_t>(fFlag, 1); }, {1, 0x00, 0x01}},
        {iSmall, [&] { Set<std::int16_t>(fSmall, -2); }, {1, 0x7F, 0xFE}},
        {iWhole, [&] { Set<std::int32_t>(fWhole, -1); }, {1, 0x7F, 0xFF, 0xFF, 0xFF}},
        {iWhole, [&] { Set<std::int32_t>(fWhole, 5); }, {1, 0x80, 0x00, 0x00, 0x05}},
        {iWhole, [&] { SetNull(fWhole); }, {0, 0, 0, 0, 0}},
        {iReal,
         [&] { Set<double>(fReal, -1.0); },
         {1, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {iReal, [&] { Set<double>(fReal, 2.0); }, {1, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {iMoney,
         [&] { cursor->WriteFieldValue(fMoney, record.data(), false, false, money); },
         // -123400 ten-thousandths
         {1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x1D, 0xF8}},
        {iClock, [&] { Set<std::int32_t>(fClock, 1000); }, {1, 0x80, 0x00, 0x03, 0xE8}},
        {iStamp, [&] { Set<double>(fStamp, 2.0); }, {1, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {iCount, [&] { Set<std::uint16_t>(fCount, 258); }, {1, 0x01, 0x02}},
        {iBig,
         [&] { Set<std::int64_t>(fBig, -2); },
         {1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {iRaw,
         [&] {
             // The zero in the middle shows that raw bytes are copied by length and don't end at a
             // zero as text would.
             const std::uint8_t raw[3] = {9, 0, 3};
             cursor->WriteFieldValue(fRaw, record.data(), false, false, raw);
         },
         {1, 9, 0, 3}},
        // A non-unique key ends with the RecordID; a descending field keeps its bytes.
        {iWholeRepeated,
         [&] { Set<std::int32_t>(fWhole, 5); },
         {1, 0x80, 0x00, 0x00, 0x05, 0x80, 0x00, 0x00, 0x07}},
        {iWholeDown, [&] { Set<std::int32_t>(fWhole, 5); }, {1, 0x80, 0x00, 0x00, 0x05}},
    };
    for (const auto& c : cases) {
        // Clears what the case before wrote but starts after the record prefix, because the
        // RecordID set in SetUp is stored there and the non-unique and primary keys need it.
        std::fill(record.begin() + kRecordPrefixSize, record.end(), std::uint8_t{0});
        c.Fill();
        // The cast makes the slot print as a number; a std::uint8_t would be printed as a
        // character.
        EXPECT_EQ(KeyIn(c.Index), c.Key) << "index " << int(c.Index);
    }
    // The default primary index keys the RecordID.
    EXPECT_EQ(KeyIn(kPrimaryIndexSlot), (Bytes{1, 0x80, 0x00, 0x00, 0x07}));
}

TEST_F(CursorKeysTest, NullsSortFirstAscendingAndLastDescendingAndEqualEachOther) {
    // A null Value pointer stands for a NULL field. The record keeps the last value written, but
    // each key returned is a copy of its own.
    auto wholeKey = [&](std::uint8_t Slot, const std::int32_t* Value) {
        if (Value)
            Set<std::int32_t>(fWhole, *Value);
        else
            SetNull(fWhole);
        return KeyIn(Slot);
    };
    const std::int32_t minus = -5;
    const std::int32_t plus = 3;
    // The flag byte decides against a null, 0 before 1, whatever the number. Between numbers the
    // flipped sign bit does it: -5 is 7F FF FF FB and 3 is 80 00 00 03.
    const Bytes nullUp = wholeKey(iWhole, nullptr);
    const Bytes minusUp = wholeKey(iWhole, &minus);
    const Bytes plusUp = wholeKey(iWhole, &plus);
    EXPECT_EQ(Compare(iWhole, nullUp, minusUp), -1);
    EXPECT_EQ(Compare(iWhole, minusUp, plusUp), -1);
    EXPECT_EQ(Compare(iWhole, plusUp, nullUp), 1);
    EXPECT_EQ(Compare(iWhole, nullUp, wholeKey(iWhole, nullptr)), 0);

    // The descending keys hold the same bytes as the ascending ones; it is the comparison that is
    // turned round, which moves 3 before -5 and the null flag to the end.
    const Bytes nullDown = wholeKey(iWholeDown, nullptr);
    const Bytes minusDown = wholeKey(iWholeDown, &minus);
    const Bytes plusDown = wholeKey(iWholeDown, &plus);
    EXPECT_EQ(Compare(iWholeDown, plusDown, minusDown), -1);
    EXPECT_EQ(Compare(iWholeDown, minusDown, nullDown), -1);
    EXPECT_EQ(Compare(iWholeDown, nullDown, wholeKey(iWholeDown, nullptr)), 0);

    // Equal fields of a non-unique index: the RecordID decides; over the key
    // fields alone they are equal.
    Set<std::int32_t>(fWhole, 4);
    const Bytes first = KeyIn(iWholeRepeated);
    // Only the RecordID changes, from 7 to 8, while Whole stays 4, so the two keys differ in their
    // last byte alone.
    TDataCursor::SetRecordID(record.data(), 8);
    const Bytes second = KeyIn(iWholeRepeated);
    EXPECT_EQ(Compare(iWholeRepeated, first, second), -1);
    // Taking off the 4 bytes of the RecordID leaves 5 of 9, the flag and the integer. The call
    // uses ByWholeRepeated, left active by the comparison above.
    EXPECT_EQ(cursor->CompareKeys(first.data(), second.data(), cursor->GetKeySize() - 4), 0);
}

TEST_F(CursorKeysTest, FieldsCompareInIndexOrderEachInItsOwnDirection) {
    auto key = [&](const char* Name, std::int32_t Whole) {
        SetText(fName, Name);
        Set<std::int32_t>(fWhole, Whole);
        return KeyIn(iNameWhole);
    };
    // Name descending first, then Whole ascending.
    EXPECT_EQ(Compare(iNameWhole, key("B", 1), key("A", 9)), -1);
    // Both calls write the same record buffer, in an order the language leaves open. That does no
    // harm, since each sets both fields and returns its own key.
    EXPECT_EQ(Compare(iNameWhole, key("A", 1), key("A", 2)), -1);
    // After the common A the longer name has a B where the shorter has its padding zero, so AB is
    // the greater and comes first in a descending field.
    EXPECT_EQ(Compare(iNameWhole, key("AB", 1), key("A", 1)), -1);
    // A length that ends inside the first field compares only that much.
    const Bytes ab = key("AB", 1);
    const Bytes ac = key("AC", 2);
    // Two bytes are the flag and the A that both names share. The third byte, compared next, is B
    // against C: less as a byte, hence greater in this descending field.
    EXPECT_EQ(cursor->CompareKeys(ab.data(), ac.data(), 2), 0);
    EXPECT_EQ(cursor->CompareKeys(ab.data(), ac.data(), 3), 1);
}

TEST_F(CursorKeysTest, StringsCompareAsBytesWithoutALocaleAndByTheLocaleWithOne) {
    // As bytes, a (0x61) is greater than B (0x42). The English locale of the second table puts a
    // before B, so the same two strings give the opposite sign there.
    SetText(fName, "a");
    const Bytes lowerA = KeyIn(iName);
    SetText(fName, "B");
    const Bytes upperB = KeyIn(iName);
    EXPECT_EQ(Compare(iName, lowerA, upperB), 1);

    TTableDefinition definition = MakeDefinition({MakeField("Name", kTypeString, 8)});
    definition.Locale = 1033;  // English (United States)
    definition.SecondaryIndexes.push_back(MakeIndex("ByName", {1}, true));
    CreateTable(definition, "Words");
    auto words = OpenCursor("Words");
    words->SwitchIndex(1);
    // This buffer hides the fixture's record on purpose of size: it has to fit the records of
    // Words, not those of Types.
    Bytes record(static_cast<std::size_t>(words->GetRecordBufferSize()), 0);
    Bytes a(static_cast<std::size_t>(words->GetKeySize()));
    Bytes b(a.size());
    words->WriteFieldValue(1, record.data(), false, false, "a");
    words->BuildKey(record.data(), a.data());
    words->WriteFieldValue(1, record.data(), false, false, "B");
    words->BuildKey(record.data(), b.data());
    EXPECT_EQ(words->CompareKeys(a.data(), b.data(), words->GetKeySize()), -1);
}

// Keys compared whole or by a prefix give what the field-by-field order gives, in
// indexes that compare as their bytes (ascending fields without a locale) and in
// those that don't (a descending field, strings under a locale): random values,
// NULLs and equal fields among them.
TEST_F(CursorKeysTest, KeysCompareAsTheirFieldsOrderThemWhateverTheIndex) {
    TTableDefinition definition = MakeDefinition({MakeField("Name", kTypeString, 8), MakeField("Whole", kTypeInteger)});
    definition.Locale = 1033;  // English (United States)
    definition.SecondaryIndexes.push_back(MakeIndex("ByName", {1}, true));
    // Whole leads and Name follows, so the locale matters only among equal numbers, and the
    // RecordID at the end decides among keys equal in both.
    definition.SecondaryIndexes.push_back(MakeIndex("ByWholeName", {2, 1}, false));
    CreateTable(definition, "Words");
    auto words = OpenCursor("Words");
    // Names that differ only in case, an empty one and one with bytes above 0x7F are where byte
    // order and locale order can part. The draws below use % 9, which has to match the number of
    // names.
    const char* names[] = {"", "a", "B", "b", "ab", "aB", "\xe9t\xe9", "etc", "Zz"};
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 random(5);
    // Builds 24 random keys in one index and compares each pair, a key with itself included, in
    // two ways: through the cursor and through CompareIndexKeys, which is handed the fields,
    // directions and locale. The two have to agree at every length tried.
    auto check = [&](TDataCursor& Cursor, std::uint8_t Slot, const std::function<void(Bytes&)>& Fill) {
        Cursor.SwitchIndex(Slot);
        const auto size = static_cast<std::size_t>(Cursor.GetKeySize());
        Bytes values(static_cast<std::size_t>(Cursor.GetRecordBufferSize()), 0);
        std::vector<Bytes> keys;
        for (int k = 0; k < 24; ++k) {
            std::fill(values.begin() + kRecordPrefixSize, values.end(), std::uint8_t{0});
            // Three possible RecordIDs for 24 records make repeats certain, so keys that are equal
            // to their last byte can occur too.
            TDataCursor::SetRecordID(values.data(), static_cast<std::int32_t>(random() % 3) + 1);
            Fill(values);
            keys.emplace_back(size);
            Cursor.BuildKey(values.data(), keys.back().data());
        }
        // The lengths are the whole key, one that stops a byte short, the flag with the first
        // value byte, and the flag alone, so a comparison may end inside a field.
        for (const Bytes& a : keys)
            for (const Bytes& b : keys)
                for (const std::size_t length : {size, size - 1, std::size_t{2}, std::size_t{1}}) {
                    const auto n = static_cast<std::int32_t>(length);
                    // A failed ASSERT leaves only this lambda; the loops that call it go on with
                    // the next index.
                    ASSERT_EQ(Cursor.CompareKeys(a.data(), b.data(), n),
                              TDataCursor::CompareIndexKeys(Cursor.GetKeyFieldDefs(),
                                                            Cursor.GetActiveIndexDef().DescendingFields,
                                                            Cursor.GetLocaleID(), a.data(), b.data(), n))
                        << "index " << int(Slot) << ", " << length << " bytes";
                }
    };
    auto fillTypes = [&](Bytes& Values) {
        // Set, SetText and SetNull write to the fixture's record, so Values takes its place while
        // they run, RecordID included. The second swap hands the filled buffer back and restores
        // the fixture's own.
        record.swap(Values);
        if (random() % 4 == 0) SetNull(fName); else SetText(fName, names[random() % 9]);
        // The remainder is cast before 2 is subtracted; unsigned, 0 - 2 would wrap instead of
        // giving -2. The narrow range, -2 to 2, makes equal values frequent.
        if (random() % 4 == 0) SetNull(fWhole); else Set<std::int32_t>(fWhole, static_cast<std::int32_t>(random() % 5) - 2);
        Set<std::int64_t>(fBig, static_cast<std::int64_t>(random() % 3) - 1);
        record.swap(Values);
    };
    for (const std::uint8_t slot : {iName, iNameNoCase, iWhole, iWholeRepeated, iWholeDown, iNameWhole, iBig})
        check(*cursor, slot, fillTypes);
    auto fillWords = [&](Bytes& Values) {
        if (random() % 4 == 0)
            words->WriteFieldValue(1, Values.data(), false, false, nullptr);
        else
            words->WriteFieldValue(1, Values.data(), false, false, names[random() % 9]);
        const auto whole = static_cast<std::int32_t>(random() % 3);
        words->WriteFieldValue(2, Values.data(), false, false, &whole);
    };
    for (const std::uint8_t slot : {1, 2}) check(*words, slot, fillWords);
}

TEST_F(CursorKeysTest, KeysFillToTheLowestAndHighestValueOfEachPosition) {
    cursor->SwitchIndex(iNameWhole);
    // Name descending (10 bytes), Whole ascending (5 bytes), RecordID (4 bytes).
    ASSERT_EQ(cursor->GetKeySize(), 19);
    // 0x55 marks the bytes before the starting position, which the fill must leave alone.
    Bytes key(19, 0x55);
    // From position 3 on, the 7 bytes left of the descending Name get 0xFF, since large bytes sort
    // first there, and the 9 bytes of Whole and the RecordID get 0.
    cursor->FillKeyLow(key.data(), 3);
    EXPECT_EQ(key, (Bytes{0x55, 0x55, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0,
                          0, 0, 0, 0}));
    key.assign(19, 0x55);
    // Position 12 lies inside Whole, which starts at 10: a fill may begin in the middle of a
    // field.
    cursor->FillKeyHigh(key.data(), 12);
    EXPECT_EQ(key, (Bytes{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    key.assign(19, 0x55);
    cursor->FillKeyHigh(key.data(), 1);
    EXPECT_EQ(key[1], 0x00);  // a descending string's highest bytes are its lowest characters

    // Unlike a fill, this sets flag bytes to 0 or 1. The lowest key has flag 1 in Name, as nulls
    // come last in a descending field, and flag 0 in Whole; the highest key has them the other way
    // round.
    cursor->LowestKey(key.data());
    EXPECT_EQ(key, (Bytes{1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                          0, 0, 0}));
    Bytes high(19);
    cursor->HighestKey(high.data());
    EXPECT_EQ(high, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF}));
    // Every real key lies between them.
    SetText(fName, "Zz");
    Set<std::int32_t>(fWhole, -3);
    const Bytes some = KeyIn(iNameWhole);
    EXPECT_EQ(cursor->CompareKeys(key.data(), some.data(), 19), -1);
    EXPECT_EQ(cursor->CompareKeys(some.data(), high.data(), 19), -1);
    SetNull(fName);
    // With a null Name this key equals the highest one in its first 11 bytes, up to Whole's flag.
    // Whole decides: the -3 still in the record is 7F FF FF FD, below FF FF FF FF.
    const Bytes nullName = KeyIn(iNameWhole);
    EXPECT_EQ(cursor->CompareKeys(nullName.data(), high.data(), 19), -1);
}

TEST_F(CursorKeysTest, IndexNamesAreFoundWithoutCaseAndDefinitionsReachTheActiveIndex) {
    // The name is found despite its lower case and the spaces around it.
    EXPECT_TRUE(cursor->IndexNameExists(" bywhole "));
    EXPECT_FALSE(cursor->IndexNameExists("ByNothing"));
    cursor->SwitchIndex(iWhole);
    // A copy is changed, so the cursor's own definition stays as it was until UpdateIndexDef. The
    // index is already active by then, which shows that the update reaches the active definition
    // without another switch.
    TIndexDefinition changed = *cursor->GetIndexDef(iWhole);
    changed.Name = "ByWholeRenamed";
    changed.DescendingFields[0] = true;
    cursor->UpdateIndexDef(iWhole, changed);
    EXPECT_EQ(cursor->GetActiveIndexDef().Name, "ByWholeRenamed");
    EXPECT_TRUE(cursor->GetActiveIndexDef().DescendingFields[0]);
}

}  // namespace
