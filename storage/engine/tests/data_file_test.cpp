/*
 * Checks TDataFile and the field definition codec against the raw bytes of a table file: a
 * 512-byte header, 768 bytes for each field definition, then the record slots. Most tests create a
 * small two-field table, close it so that the bytes are in the file, then read or patch them at
 * fixed offsets and reopen. Damaged files go through VerifyHeader, which throws on the first look,
 * and RepairHeader, which logs its findings to the cursor and mends them unless told to verify
 * only. Each TEST_P runs for both file kinds, chosen by a bool parameter.
 */
#include "storage/engine/data_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/tests/table_file_support.h"
#include "storage/lib/date_time.h"
#include "storage/lib/engine_signature.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

using namespace vovida;
using enginetest::CodeOf;
using enginetest::LE16;
using enginetest::LE32;
using enginetest::MakeField;
using enginetest::ShortString;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The two fields of the small table: Name String(10) and Qty Integer.
std::vector<TFieldDefinition> SmallFields() {
    // These definitions carry no record offsets yet. Tests that compare or encode them directly
    // call AssignOffsets first.
    TFieldDefinition name = MakeField("Name", kTypeString, 10);
    name.Description = "Item name";
    name.DefaultValue = "none";
    TFieldDefinition qty = MakeField("Qty", kTypeInteger);
    qty.MinValue = "0";
    qty.MaxValue = "999";
    qty.DefaultValue = "1";
    qty.Required = true;
    return {name, qty};
}

constexpr std::int64_t kDefinitionsAt = 512;
// Slot n starts at 2048 + (n - 1) x 48, so slot 2 is at 2096 and two records end at 2144.
constexpr std::int64_t kSmallRecordsAt = 512 + 2 * 768;  // record slot 1 of the small table

// Adds record helpers to the shared table fixture. They work on the open data file, so a test that
// has closed it must call ReopenDataFile before ReadRecord.
class DataFileTest : public enginetest::TableFileTest {
  protected:
    // Appends Count records to the open data file (RecordID n, Qty n) and writes
    // them with the header.
    void AppendRecords(std::int32_t Count) {
        for (std::int32_t i = 0; i < Count; ++i) {
            const std::int32_t slot = data->GetNextFreeSlot();
            TBuffer* b = nullptr;
            // A failed ASSERT leaves only this helper, not the calling test, which then goes on
            // with fewer records than it asked for.
            ASSERT_TRUE(data->GetBuffer(nullptr, 0, slot, false, 0, b));
            auto* record = static_cast<TRecord*>(b);
            record->SetStatus(kRecordInUse);
            // A record in use keeps its own slot number in the link field, bytes 1 to 4 of the
            // image.
            record->SetFreeLink(slot);
            record->SetRecordID(data->NextRecordID());
            // Qty starts at 37: 25 leading bytes plus 12 for Name, which is a presence byte and 11
            // bytes of text. Byte 37 is Qty's presence byte and its value follows at 38. Name's
            // bytes are left as they came.
            record->GetImageBytes()[37] = 1;
            PutLE32(record->GetImageBytes() + 38, static_cast<std::uint32_t>(slot));
            data->IncRecordCount();
            // Each buffer taken with GetBuffer is given back here, once its image is complete.
            data->ReleaseBuffer(b);
        }
        // Records go out before the header, so the counts the header stores don't run ahead of the
        // records in the file.
        data->FlushDirty(false);
        data->WriteHeader(false);
    }
    // The small table with two records, closed.
    void CreateSmallTable(bool Encrypted = false) {
        CreateDataFile(SmallFields(), 1024, 512, Encrypted);
        AppendRecords(2);
        data->Close();
    }
    // The record of Slot as read through the cache.
    Bytes ReadRecord(std::int32_t Slot) {
        TBuffer* b = nullptr;
        // EXPECT is used because an ASSERT can't return from a function that has a result.
        EXPECT_TRUE(data->GetBuffer(nullptr, 0, Slot, false, 0, b));
        // The image is copied before the release, as the cache may reuse the buffer afterwards.
        Bytes image(b->GetImageBytes(), b->GetImageBytes() + b->GetImageSize());
        data->ReleaseBuffer(b);
        return image;
    }
};

INSTANTIATE_TEST_SUITE_P(Kinds, DataFileTest, ::testing::Bool(), enginetest::FileKindName);

TEST_P(DataFileTest, SmallTableHasItsBytesAtTheirOffsets) {
    CreateDataFile(SmallFields(), 4096, 512);
    // The values land in the header as follows: locale 0 at 189, user versions 3 and 7 at 193 and
    // 195, the encryption flag at 172, the description at 71, index page size 4096 at 59, 512 at
    // 51 and the last auto-increment value 100 at 37.
    data->SetTableAttributes(0, 3, 7, false, TMD5Digest{}, "Stock items", 4096, 512, 100);
    const TDateTime before = Now();
    data->WriteHeader(false);
    data->WriteDefinitions();
    data->Close();

    const Bytes f = FileBytes("items.dat");
    ASSERT_EQ(f.size(), 512u + 2 * 768);
    EXPECT_EQ(GetLE32(&f[0]), 2u) << "one write at creation, one after the attributes";
    EXPECT_EQ(GetLE32(&f[4]), 0u);
    EXPECT_EQ(f[8], 6);
    EXPECT_EQ(0, std::memcmp(&f[9], engine.SignatureDigest.data(), 16));
    EXPECT_EQ(GetLE32(&f[25]), 0u) << "no free slot";
    EXPECT_EQ(GetLE32(&f[29]), 1u) << "next new slot";
    EXPECT_EQ(GetLE32(&f[33]), 0u);
    EXPECT_EQ(GetLE32(&f[37]), 100u) << "last auto-increment value";
    EXPECT_EQ(GetLE32(&f[41]), 0u);
    EXPECT_EQ(GetLE16(&f[45]), 48) << "25 + (11 + 1) + (4 + 1) = 42, rounded up to 8";
    EXPECT_EQ(GetLE16(&f[47]), 2);
    EXPECT_EQ(GetLE16(&f[49]), 0);
    EXPECT_EQ(GetLE32(&f[51]), 512u);
    EXPECT_EQ(GetLE32(&f[55]), 0u);
    EXPECT_EQ(GetLE32(&f[59]), 4096u);
    // One day is 1.0, so the tolerance of 1/86400 allows one second between taking the time and
    // writing the header.
    EXPECT_NEAR(GetLEDouble(&f[63]), before - 693594.0, 1.0 / 86400)
        << "the local date-time less 693,594";
    // Texts are stored as a length byte followed by the characters. The description has room for
    // 100 of them, 72 to 171, which puts the encryption flag right behind it at 172.
    EXPECT_EQ(f[71], 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[72]), 11), "Stock items");
    EXPECT_EQ(f[172], 0);
    EXPECT_EQ(GetLE32(&f[189]), 0u);
    EXPECT_EQ(GetLE16(&f[193]), 3);
    EXPECT_EQ(GetLE16(&f[195]), 7);
    EXPECT_EQ(f[197], 1) << "written because it changed";
    for (std::size_t i = 198; i < 512; ++i) ASSERT_EQ(f[i], 0) << "reserved byte " << i;

    const std::uint8_t* name = &f[kDefinitionsAt];
    EXPECT_EQ(GetLE16(name), 1);
    EXPECT_EQ(name[2], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 3), 4), "Name");
    EXPECT_EQ(name[63], 9);
    EXPECT_EQ(name[164], kTypeString);
    EXPECT_EQ(GetLE16(name + 166), 10);
    // A String(10) takes 11 bytes, one more than its declared size; the presence byte is counted
    // separately in the record layout.
    EXPECT_EQ(GetLE16(name + 169), 11);
    // The first field starts at 25 because each record opens with a status byte, the 4-byte slot
    // link, the 4-byte RecordID at 5 and the 16-byte record hash at 9.
    EXPECT_EQ(GetLE16(name + 172), 25);
    EXPECT_EQ(name[378], 4) << "default text";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 379), 4), "none");

    const std::uint8_t* qty = &f[kDefinitionsAt + 768];
    EXPECT_EQ(GetLE16(qty), 2);
    EXPECT_EQ(qty[164], kTypeInteger);
    EXPECT_EQ(GetLE16(qty + 169), 4);
    EXPECT_EQ(GetLE16(qty + 172), 37);
    EXPECT_EQ(qty[174], 1) << "required";
    // Minimum, maximum and default are texts of up to 100 characters with a length byte, so they
    // lie 101 bytes apart: 176, 277 and 378.
    EXPECT_EQ(qty[176], 1) << "minimum text at 176";
    EXPECT_EQ(qty[177], '0');
    EXPECT_EQ(qty[277], 3) << "maximum text at 277";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(qty + 278), 3), "999");
    EXPECT_EQ(qty[378], 1) << "default text at 378";
    EXPECT_EQ(qty[379], '1');
    // Byte 480 is the calculated-column flag, which is 0 for this field, so the loop can start
    // there.
    for (std::size_t i = 480; i < 768; ++i) ASSERT_EQ(qty[i], 0) << "reserved byte " << i;

    ReopenDataFile();
    EXPECT_EQ(data->GetDescription(), "Stock items");
    EXPECT_NEAR(data->GetLastWriteTime(), before, 1.0 / 86400);
    EXPECT_FALSE(data->HeaderChanged);
    // Byte 197 was 1 in the file, yet the loaded copy holds 0, so a freshly opened table doesn't
    // look changed.
    EXPECT_EQ(data->GetHeaderBytes()[197], 0) << "cleared on reading";
}

TEST_P(DataFileTest, RecordSlotsFollowTheDefinitions) {
    CreateSmallTable();
    const Bytes f = FileBytes("items.dat");
    ASSERT_EQ(f.size(), static_cast<std::size_t>(kSmallRecordsAt + 2 * 48));
    const std::uint8_t* second = &f[kSmallRecordsAt + 48];
    EXPECT_EQ(second[0], kRecordInUse);
    EXPECT_EQ(GetLE32(second + 1), 2u) << "own slot number";
    EXPECT_EQ(GetLE32(second + 5), 2u) << "RecordID";
    EXPECT_EQ(second[37], 1) << "Qty present";
    EXPECT_EQ(GetLE32(second + 38), 2u);

    ReopenDataFile();
    EXPECT_EQ(data->GetRecordCount(), 2);
    EXPECT_EQ(data->GetPhysicalRecordCount(), 2);
    EXPECT_EQ(data->GetLastRecordID(), 2);
    const Bytes record = ReadRecord(2);
    // The table isn't encrypted, so the image from the cache must match the slot's 48 bytes in the
    // file exactly.
    EXPECT_TRUE(std::equal(record.begin(), record.end(), second));
}

TEST(FieldDefinitionCodec, RoundTripsEveryMemberAndCutsTextsToTheirCapacity) {
    TFieldDefinition d;
    d.FieldNumber = 12;
    d.Name = "Amount";
    // Exactly the capacity of 100, so nothing may be lost on the way back; the default text below
    // is filled the same way.
    d.Description = std::string(100, 'd');
    d.FieldType = kTypeBcd;
    d.Subtype = kSubtypeCurrency;
    d.Size = 0;
    d.Decimals = 4;
    d.PhysicalSize = 34;
    d.PhysicalDecimals = 4;
    d.NullFlagOffset = 300;
    d.Required = true;
    d.CharCase = 2;
    d.MinValue = "-10.5";
    d.MaxValue = "1000000";
    d.DefaultValue = std::string(100, '9');
    d.CompressionLevel = 0;
    Bytes bytes(768);
    EncodeFieldDefinition(d, bytes.data());
    const TFieldDefinition back = DecodeFieldDefinition(bytes.data());
    EXPECT_EQ(back.FieldNumber, 12);
    EXPECT_EQ(back.Name, d.Name);
    EXPECT_EQ(back.Description, d.Description);
    EXPECT_EQ(back.FieldType, d.FieldType);
    EXPECT_EQ(back.Subtype, d.Subtype);
    EXPECT_EQ(back.Decimals, 4);
    EXPECT_EQ(back.PhysicalSize, 34);
    EXPECT_EQ(back.PhysicalDecimals, 4);
    EXPECT_EQ(back.NullFlagOffset, 300);
    EXPECT_TRUE(back.Required);
    EXPECT_EQ(back.CharCase, 2);
    EXPECT_EQ(back.MinValue, d.MinValue);
    EXPECT_EQ(back.MaxValue, d.MaxValue);
    EXPECT_EQ(back.DefaultValue, d.DefaultValue);

    // Ten characters too many: encoding stores a length of 60 and the first 60 characters, and
    // leaves the description at 63 alone.
    d.Name = std::string(70, 'n');
    d.Calculated = true;
    EncodeFieldDefinition(d, bytes.data());
    EXPECT_EQ(bytes[2], 60) << "names hold 60 characters";
    EXPECT_EQ(bytes[480], 1) << "a calculated column";
    EXPECT_EQ(DecodeFieldDefinition(bytes.data()).Name, std::string(60, 'n'));
    EXPECT_TRUE(DecodeFieldDefinition(bytes.data()).Calculated);

    // A damaged length byte runs into the next field, never past the definition.
    bytes[2] = 255;
    // The 255 characters come from bytes 3 to 257, far past the 60 of a name but still inside the
    // 768-byte definition.
    EXPECT_EQ(DecodeFieldDefinition(bytes.data()).Name.size(), 255u);
    bytes[378] = 255;
    // This is the last text of the definition and so the one that reaches furthest: 379 + 255 =
    // 634, still below 768.
    EXPECT_EQ(DecodeFieldDefinition(bytes.data()).DefaultValue.size(), 255u);
}

TEST_P(DataFileTest, DefinitionsGiveRecordLayoutAndLimits) {
    data = NewDataFile();
    data->CreateFile();
    std::vector<TFieldDefinition> fields = SmallFields();
    enginetest::AssignOffsets(fields);
    EXPECT_EQ(fields[1].NullFlagOffset, 37);
    data->SetFieldDefinitions(fields);
    EXPECT_EQ(data->GetRecordSize(), 48);
    EXPECT_EQ(data->GetFieldCount(), 2);
    EXPECT_EQ(data->GetFirstElementOffset(), kSmallRecordsAt);

    // One BLOB field over the limit of 128. The repeated name doesn't matter here, since
    // SetFieldDefinitions takes 128 fields with the same name without an error.
    std::vector<TFieldDefinition> blobs(129, MakeField("B", kTypeBlob));
    EXPECT_EQ(CodeOf([&] { data->SetFieldDefinitions(blobs); }), VOVIDA_BLOBLIMIT);
    blobs.pop_back();
    EXPECT_EQ(CodeOf([&] { data->SetFieldDefinitions(blobs); }), 0);
    EXPECT_EQ(data->GetBlobFieldCount(), 128);

    // 25 + 127 x (512 + 1) = 65,176; a last field of 351 bytes makes 65,528 (fits),
    // one of 352 bytes 65,529, rounded up to 65,536 (too big).
    std::vector<TFieldDefinition> wide(127, MakeField("S", kTypeBytes, 512));
    wide.push_back(MakeField("T", kTypeBytes, 351));
    EXPECT_EQ(CodeOf([&] { data->SetFieldDefinitions(wide); }), 0);
    EXPECT_EQ(data->GetRecordSize(), 65528);
    wide.back() = MakeField("T", kTypeBytes, 352);
    // The header keeps the record size in two bytes at 45, which can't hold 65,536; 65,528 is the
    // largest multiple of 8 that fits.
    EXPECT_EQ(CodeOf([&] { data->SetFieldDefinitions(wide); }), VOVIDA_RECTOOBIG);

    std::vector<TFieldDefinition> withCalculated = SmallFields();
    withCalculated.push_back(MakeField("Total", kTypeFloat));
    withCalculated.back().Calculated = true;
    data->SetFieldDefinitions(withCalculated);
    EXPECT_EQ(data->GetRecordSize(), 48) << "a calculated column takes no record bytes";
}

TEST_P(DataFileTest, FieldsAreFoundByPositionNumberAndName) {
    CreateDataFile(SmallFields());
    EXPECT_EQ(data->GetFieldDef(2)->Name, "Qty");
    EXPECT_EQ(data->GetFieldDef(3), nullptr);
    // Positions count from 1, which leaves 0 free to mean "not found" in GetFieldIndexByName.
    EXPECT_EQ(data->GetFieldDef(0), nullptr);
    EXPECT_EQ(data->FindFieldDefByNumber(1)->Name, "Name");
    EXPECT_EQ(data->FindFieldDefByName("qTY")->FieldNumber, 2);
    EXPECT_EQ(data->GetFieldIndexByName("NAME"), 1);
    EXPECT_EQ(data->GetFieldIndexByName("Missing"), 0);

    const TFieldDefinition* hash = data->FindFieldDefByName("recordHASH");
    ASSERT_NE(hash, nullptr);
    // The columns that every record carries are numbered below zero, RecordID as -1 and the record
    // hash as -2, so they never clash with the positions of table fields.
    EXPECT_EQ(hash->FieldNumber, -2);
    EXPECT_EQ(hash->Subtype, kSubtypeRecordHash);
    EXPECT_EQ(hash->PhysicalSize, 16);
    EXPECT_EQ(hash->NullFlagOffset, 9);
    EXPECT_EQ(data->GetFieldIndexByName("RecordID"), -1);
    EXPECT_EQ(data->GetFieldDef(-1)->PhysicalSize, 4);
    EXPECT_EQ(data->GetFieldDef(-1)->NullFlagOffset, 5);

    TFieldDefinition changed = *data->GetFieldDef(2);
    changed.Name = "Quantity";
    changed.PhysicalSize = 99;  // not taken
    // Cleared first, so that the check after the call shows that UpdateFieldDef itself sets it.
    data->DefinitionsChanged = false;
    data->UpdateFieldDef(2, changed);
    EXPECT_TRUE(data->DefinitionsChanged);
    EXPECT_EQ(data->GetFieldDef(2)->Name, "Quantity");
    // The physical size belongs to the record layout. Taking over 99 would make it disagree with
    // the records already stored, so the Integer keeps its 4 bytes.
    EXPECT_EQ(data->GetFieldDef(2)->PhysicalSize, 4);
}

TEST_P(DataFileTest, CountersWrapAndSettersMarkOnlyRealChanges) {
    CreateDataFile(SmallFields());
    // One below the largest signed 32-bit value. The next number reaches 2147483647 and the one
    // after starts again at 1, skipping 0 and the negative range.
    data->SetLastRecordID(2147483646);
    EXPECT_EQ(data->NextRecordID(), 2147483647);
    EXPECT_EQ(data->NextRecordID(), 1);
    EXPECT_EQ(data->NextBlobNumber(), 1);

    // A write clears HeaderChanged, which gives the setters below a clean flag to start from.
    data->WriteHeader(true);
    EXPECT_FALSE(data->HeaderChanged);
    data->SetLocaleID(0);
    data->SetDescription("");
    data->SetIndexPageSize(1024);
    EXPECT_FALSE(data->HeaderChanged) << "unchanged values";
    data->SetUserMajorVersion(2);
    EXPECT_TRUE(data->HeaderChanged);

    EXPECT_EQ(data->GetNextFreeSlot(), 1) << "next new slot while the chain is empty";
    data->SetFirstFreeSlot(7);
    // A slot on the free chain is preferred to a new one at the end, so 7 is offered instead of 1.
    EXPECT_EQ(data->GetNextFreeSlot(), 7);
}

TEST_P(DataFileTest, ForcedHeaderWriteWithoutChangeStoresAClearFlag) {
    CreateDataFile(SmallFields());
    // The argument forces a write although nothing has changed. Byte 197 records whether there was
    // a change, so it must come out as 0 here, where a write after a change stores 1.
    data->WriteHeader(true);
    data->Close();
    EXPECT_EQ(FileBytes("items.dat")[197], 0);
}

TEST_P(DataFileTest, TruncateEmptiesTheTableButKeepsDefinitions) {
    CreateSmallTable();
    ReopenDataFile();
    data->Truncate();
    data->WriteHeader(false);
    data->Close();
    const Bytes f = FileBytes("items.dat");
    // The file ends at 2048, straight after the definitions, so both record slots are gone.
    EXPECT_EQ(f.size(), static_cast<std::size_t>(kSmallRecordsAt));
    EXPECT_EQ(GetLE32(&f[0]), 1u) << "counter 0, then one write";
    // New slots are numbered from 1 again, as in a new table.
    EXPECT_EQ(GetLE32(&f[29]), 1u);
    EXPECT_EQ(GetLE32(&f[33]), 0u);
    EXPECT_EQ(GetLE32(&f[41]), 0u);
    EXPECT_EQ(GetLE16(&f[47]), 2);
}

TEST_P(DataFileTest, EncryptedTableEnciphersRecordsAndDefinitionsButNeverTheHeader) {
    CreateSmallTable(true);
    Bytes f = FileBytes("items.dat");
    EXPECT_EQ(f[172], 1);
    // The header has to be plain text because its byte 172 tells a reader that the rest is
    // enciphered.
    EXPECT_EQ(GetLE16(&f[47]), 2) << "the header stays readable";

    std::vector<TFieldDefinition> plainFields = SmallFields();
    enginetest::AssignOffsets(plainFields);
    Bytes plain(2 * 768);
    EncodeFieldDefinition(plainFields[0], plain.data());
    EncodeFieldDefinition(plainFields[1], plain.data() + 768);
    Bytes stored(f.begin() + kDefinitionsAt, f.begin() + kSmallRecordsAt);
    EXPECT_NE(stored, plain);
    // All 1,536 bytes are deciphered in one call because the second definition continues the chain
    // of the first.
    table.DecryptBuffer(stored.data(), static_cast<std::int32_t>(stored.size()));
    EXPECT_EQ(stored, plain) << "one chain over the whole definitions area";

    Bytes slot(f.begin() + kSmallRecordsAt + 48, f.begin() + kSmallRecordsAt + 96);
    EXPECT_NE(GetLE32(&slot[5]), 2u);
    // Slot 2 is deciphered by itself, without slot 1, which is what lets single records be read
    // and written in place.
    table.DecryptBuffer(slot.data(), 48);
    EXPECT_EQ(GetLE32(&slot[5]), 2u) << "each record its own chain";

    ReopenDataFile();
    EXPECT_EQ(table.PasswordChecks, 1);
    EXPECT_EQ(data->GetFieldDef(1)->Name, "Name");
    // The slot was deciphered above, so equality shows that the cache hands out plain records.
    EXPECT_EQ(ReadRecord(2), slot);
    data->Close();

    enginetest::TTestTable wrong;
    wrong.SetPassword("Secret");
    TDataFile other(engine, &wrong);
    other.Name = Name("items.dat");
    other.InMemory = InMemory();
    EXPECT_EQ(CodeOf([&] { other.Open(); }), VOVIDA_NOTSUFFTABLERIGHTS);
    enginetest::TTestTable none;
    TDataFile noPassword(engine, &none);
    noPassword.Name = Name("items.dat");
    noPassword.InMemory = InMemory();
    // A missing password gives the same error as a wrong one.
    EXPECT_EQ(CodeOf([&] { noPassword.Open(); }), VOVIDA_NOTSUFFTABLERIGHTS);
}

TEST_P(DataFileTest, OpenRefusesWrongVersionsSignaturesAndFieldCounts) {
    struct TCase {
        const char* What;
        std::int64_t Offset;
        Bytes Patch;
        std::uint16_t Code;
    } cases[] = {
        // An older header: version 5, no free slot, next slot 3, last RecordID 2,
        // records of 30 bytes and two fields.
        {"an older version", 8, {5, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 30, 0, 2, 0}, VOVIDA_OLDVERSION},
        // A damaged header whose version byte happens to name an older version
        // was reported as of that version instead of as damaged.
        {"a zeroed start", 0, Bytes(32, 0), VOVIDA_HEADERCORRUPT},
        {"an older version byte in a current header", 8, {5}, VOVIDA_HEADERCORRUPT},
        {"an unknown version", 8, {9}, VOVIDA_BADSIGNATURE},
        {"another signature", 9, {0xAB}, VOVIDA_BADSIGNATURE},
        {"1025 fields", 47, LE16(1025), VOVIDA_HEADERCORRUPT},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from a new table, so patches don't add up.
        CreateSmallTable();
        PatchFile("items.dat", c.Offset, c.Patch);
        // Open is called directly, not through CodeOf, because the names carried by the exception
        // are checked too and not just its code.
        data = NewDataFile();
        try {
            data->Open();
            // Reached only if Open accepts the damaged file; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << "opened";
        } catch (const EVOVIDAEngineError& e) {
            EXPECT_EQ(e.ErrorCode, c.Code);
            EXPECT_EQ(e.TableName, "Items");
            EXPECT_EQ(e.DatabaseName, "Test");
        }
    }
}

TEST_P(DataFileTest, FilesOfTheDefaultSignatureOpenUnderAnother) {
    CreateSmallTable();
    // The table on file was stamped with the default signature. Opening accepts either the
    // engine's present signature or the default one.
    engine.SetEngineSignature("OTHER-SIGN");
    EXPECT_EQ(CodeOf([&] { ReopenDataFile(); }), 0) << "the default signature";
    data->Close();
    // This table is created while the engine uses "OTHER-SIGN". After the change to "THIRD-SIGN"
    // its stamp matches neither accepted signature.
    CreateSmallTable();
    engine.SetEngineSignature("THIRD-SIGN");
    EXPECT_EQ(CodeOf([&] { ReopenDataFile(); }), VOVIDA_BADSIGNATURE) << "neither signature";
    engine.SetEngineSignature(kDefaultEngineSignature);
}

TEST_P(DataFileTest, UninstalledLocaleFailsVerification) {
    CreateSmallTable();
    // Bytes 189 to 192 hold the locale. Opening doesn't look at it, so the reopen succeeds and the
    // error comes from VerifyHeader.
    PatchFile("items.dat", 189, LE32(0x7FFF));
    ReopenDataFile();
    EXPECT_EQ(CodeOf([&] { data->VerifyHeader(); }), VOVIDA_CANNOTLOADLDDRV);
}

// Damage to the small table (two records), what verification at open says, and the
// lines of a repair.
struct TDamage {
    const char* What;
    std::function<void()> Damage;
    std::uint16_t OpenCode;               // VerifyHeader's error (0: it passes)
    std::vector<std::string> RepairLines; // as a repair logs them
    bool Mendable;                        // a repaired table verifies clean
};

// The lines a verify-only run logs: the repair's lines without their endings.
std::vector<std::string> ReportedLines(const std::vector<std::string>& Repaired) {
    std::vector<std::string> lines;
    for (std::string line : Repaired) {
        for (const char* ending : {", error fixed", ", error cannot be fixed"}) {
            const std::size_t at = line.rfind(ending);
            // The length check strips an ending only at the very end of the line. The npos test
            // has to come first, because adding to npos wraps around to a small number that could
            // equal the line's size.
            if (at != std::string::npos && at + std::strlen(ending) == line.size()) line.erase(at);
        }
        lines.push_back(line);
    }
    return lines;
}

class DataFileDamageTest : public DataFileTest {
  protected:
    // Positions count from 1: the type byte of field 2 is at 512 + 768 + 164 = 1444 in the file.
    void PatchDef(int Position, std::int64_t Offset, const Bytes& Patch) {
        PatchFile("items.dat", kDefinitionsAt + 768 * (Position - 1) + Offset, Patch);
    }
};

// A derived fixture forms a test suite of its own and doesn't inherit the parameters given to
// DataFileTest, so its tests need this line to run.
INSTANTIATE_TEST_SUITE_P(Kinds, DataFileDamageTest, ::testing::Bool(), enginetest::FileKindName);

TEST_P(DataFileDamageTest, VerifyAndRepairReportEachFindingInPlainEnglish) {
    // One fault can bring further lines. With an unknown type, Qty adds at most its presence byte,
    // so the record shrinks to 25 + 12 + 1 = 38, rounded up to 40. The 96 record bytes then hold
    // two whole records and 16 loose bytes: the alignment is reported, but the slot count of 2 is
    // still right.
    const TDamage damages[] = {
        {"a half record",
         [&] { PatchFile("items.dat", kSmallRecordsAt + 96, Bytes(24, 7)); },
         VOVIDA_HEADERCORRUPT,
         {"Physical records not aligned on even record size boundaries, error fixed"},
         true},
        {"a name beginning with a digit",
         [&] { PatchDef(1, 2, ShortString("1st", 60)); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid field name (first character) for field 1st in table header, error fixed"},
         true},
        {"a blank name",
         [&] { PatchDef(1, 2, ShortString("  ", 60)); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid field name (blank) for field # 1 in table header, error fixed"},
         true},
        {"a name of 61 characters",
         [&] {
             // The length byte and 61 characters cover bytes 2 to 63, so the last one falls on the
             // length byte of the description.
             Bytes name(62, 'N');
             name[0] = 61;
             PatchDef(1, 2, name);
         },
         VOVIDA_HEADERCORRUPT,
         {"Invalid field name (too long) for field " + std::string(61, 'N') +
          " in table header, error fixed"},
         true},
        {"a duplicate name",
         [&] { PatchDef(2, 2, ShortString(" NAME", 60)); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid field name (duplicate) for field  NAME in table header, error fixed"},
         true},
        {"an unknown type",
         [&] { PatchDef(2, 164, {0}); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid field data type (Unknown) for field Qty in table header, error cannot be fixed",
          "Invalid physical record length in table header, error fixed",
          "Physical records not aligned on even record size boundaries, error fixed"},
         false},
        {"a string longer than 512",
         [&] {
             // Even at the limit of 512, Name takes 514 bytes with its extra byte and presence
             // byte. Qty then belongs at 25 + 514 = 539 and the record grows to 544, so the 96
             // record bytes hold no whole record. That is why this case also reports the slot
             // count.
             PatchDef(1, 166, LE16(600));
         },
         VOVIDA_HEADERCORRUPT,
         {"Invalid field length for field Name in table header (600), error fixed",
          "Invalid field offset for field Qty in table header, error fixed",
          "Invalid physical record length in table header, error fixed",
          "Physical records not aligned on even record size boundaries, error fixed",
          "Physical record count not correct, error fixed"},
         true},
        {"a size on an Integer",
         [&] { PatchDef(2, 166, LE16(4)); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid field length for field Qty in table header, error fixed"},
         true},
        {"a default that isn't an integer",
         [&] { PatchDef(2, 378, ShortString("abc", 100)); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid default value for field Qty in table header, error fixed"},
         true},
        {"a minimum and a maximum that aren't integers",
         [&] {
             // Both texts are damaged at once to show that each is reported on its own, the
             // minimum before the maximum.
             PatchDef(2, 176, ShortString("x", 100));
             PatchDef(2, 277, ShortString("1.5", 100));
         },
         VOVIDA_HEADERCORRUPT,
         {"Invalid minimum value for field Qty in table header, error fixed",
          "Invalid maximum value for field Qty in table header, error fixed"},
         true},
        {"decimals on an Integer",
         [&] { PatchDef(2, 168, {2}); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid field decimals for field Qty in table header, error fixed"},
         true},
        {"a wrong offset",
         [&] { PatchDef(2, 172, LE16(36)); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid field offset for field Qty in table header, error fixed"},
         true},
        {"a wrong field number",
         [&] { PatchDef(2, 0, LE16(5)); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid field number for field Qty in table header, error fixed"},
         true},
        {"a wrong record size",
         [&] { PatchFile("items.dat", 45, LE16(56)); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid physical record length in table header, error fixed"},
         true},
        {"a wrong slot count",
         [&] { PatchFile("items.dat", 29, LE32(5)); },
         VOVIDA_HEADERCORRUPT,
         {"Physical record count not correct, error fixed"},
         true},
        {"a free slot beyond the file",
         [&] { PatchFile("items.dat", 25, LE32(3)); },
         VOVIDA_HEADERCORRUPT,
         {"Invalid next free record pointer, error fixed"},
         true},
        {"a wrong BLOB field count",
         [&] { PatchFile("items.dat", 49, LE16(1)); },
         0,
         {"Invalid BLOB field count in table header, error fixed"},
         true},
        {"a string of size 0 at the end",
         [&] {
             // Qty first (offset 25), then a String of size 0 (offset 30): 32 bytes.
             PatchDef(1, 2, ShortString("Qty", 60));
             PatchDef(1, 164, {kTypeInteger});
             PatchDef(1, 166, LE16(0));
             PatchDef(2, 2, ShortString("Name", 60));
             PatchDef(2, 164, {kTypeString});
             PatchDef(2, 166, LE16(0));
             PatchDef(2, 172, LE16(30));
             // 303 bytes are the three texts of 101 bytes each. They are emptied because "none"
             // would be an invalid default for the field that is now an Integer and would add a
             // line.
             PatchDef(1, 176, Bytes(303, 0));
             PatchDef(2, 176, Bytes(303, 0));
             // Qty takes 5 bytes from 25, and a String of size 0 takes 2 from 30, which makes 32
             // without rounding.
             PatchFile("items.dat", 45, LE16(32));
             // At 32 bytes a record, the 96 bytes make three slots, so the next new slot is 4.
             // This keeps the zero size the only finding.
             PatchFile("items.dat", 29, LE32(4));
         },
         0,
         {"Invalid field length for field Name in table header (0), error cannot be fixed"},
         false},
    };
    for (const TDamage& d : damages) {
        SCOPED_TRACE(d.What);
        CreateSmallTable();
        d.Damage();

        // Opening tolerates all of these faults; it is VerifyHeader that refuses them.
        ReopenDataFile();
        // Two cases expect 0 here although the repair below does report them: a wrong BLOB field
        // count and a String of size 0 don't keep a table from being used.
        EXPECT_EQ(CodeOf([&] { data->VerifyHeader(); }), d.OpenCode);

        cursor.Lines.clear();
        // The result is true only if there was nothing to report, and the verify-only run must
        // leave the header alone so that the repair after it meets the same damage.
        EXPECT_FALSE(data->RepairHeader(&cursor, true));
        EXPECT_EQ(cursor.Lines, ReportedLines(d.RepairLines)) << "verify only";
        EXPECT_FALSE(data->HeaderChanged) << "verifying changes nothing";

        cursor.Lines.clear();
        // False again, even where each finding was fixed: the result tells whether faults were
        // found, not whether any are left.
        EXPECT_FALSE(data->RepairHeader(&cursor, false));
        EXPECT_EQ(cursor.Lines, d.RepairLines) << "repair";
        EXPECT_TRUE(data->HeaderChanged);
        EXPECT_EQ(data->GetFirstFreeSlot(), 0) << "the record repair rebuilds the chain";
        // The repair has changed the header and definitions in memory. Both must be written before
        // the close for the second look to see them.
        data->WriteHeader(false);
        data->WriteDefinitions();
        data->Close();

        // Where a fault can't be fixed, another check would report it again.
        if (!d.Mendable) continue;
        ReopenDataFile();
        EXPECT_EQ(CodeOf([&] { data->VerifyHeader(); }), 0) << "repaired";
        cursor.Lines.clear();
        EXPECT_TRUE(data->RepairHeader(&cursor, true));
        EXPECT_TRUE(cursor.Lines.empty());
        data->Close();
    }
}

TEST_P(DataFileDamageTest, RepairMendsNamesAndCutsAHalfRecord) {
    CreateSmallTable();
    PatchDef(1, 2, ShortString("1st", 60));
    PatchDef(2, 2, ShortString("1ST", 60));  // the same name once mended
    PatchFile("items.dat", kSmallRecordsAt + 96, Bytes(24, 7));
    ReopenDataFile();
    data->RepairHeader(&cursor, false);
    EXPECT_EQ(data->GetFieldDef(1)->Name, "_1st");
    // Putting just the number in front would give "2_1ST", which begins with a digit and is
    // invalid itself, hence the leading underscore.
    EXPECT_EQ(data->GetFieldDef(2)->Name, "_2_1ST") << "a duplicate takes its number, kept a valid name";
    data->WriteDefinitions();
    data->Close();
    // The 24 stray bytes are gone and the file is back from 2168 to 2144 bytes, with both whole
    // records kept.
    EXPECT_EQ(FileBytes("items.dat").size(), static_cast<std::size_t>(kSmallRecordsAt + 96));
    ReopenDataFile();
    EXPECT_EQ(CodeOf([&] { data->VerifyHeader(); }), 0);
    EXPECT_EQ(data->FindFieldDefByName("_2_1st")->FieldNumber, 2) << "names compare without case";
}

TEST_P(DataFileTest, RecordAndTableLocksConflictBetweenHandles) {
    CreateSmallTable();
    ReopenDataFile();
    // A second handle on the same file stands for another user of the table; locks conflict
    // between handles.
    auto other = NewDataFile();
    other->Open();
    EXPECT_TRUE(data->LockRecordByte(1));
    EXPECT_FALSE(other->LockRecordByte(1));
    EXPECT_TRUE(other->LockRecordByte(2));
    EXPECT_FALSE(data->LockTableBytes()) << "the table covers every record byte";
    EXPECT_TRUE(data->UnlockRecordByte(1));
    EXPECT_TRUE(other->UnlockRecordByte(2));
    // Succeeds only now that both record bytes are free, including the one held through the other
    // handle.
    EXPECT_TRUE(data->LockTableBytes());
    EXPECT_TRUE(other->LockSemaphoreByte(1)) << "semaphores lie below the record region";
    // The other handle still holds semaphore 1. Owning the table lock gives no claim to
    // semaphores.
    EXPECT_FALSE(data->LockSemaphoreByte(1));
    EXPECT_TRUE(data->UnlockTableBytes());
    EXPECT_TRUE(other->UnlockSemaphoreByte(1));
}

TEST_P(DataFileTest, RemoteStateIsStoredAsTheFileHasIt) {
    CreateDataFile(SmallFields());
    Bytes header(data->GetHeaderBytes(), data->GetHeaderBytes() + 512);
    // Set by hand to imitate a header written after a change. Loading must clear it, just as
    // reading from a file does.
    header[197] = 1;
    TDataFile remote(engine, &table);
    // The header is loaded first because it brings the field count, against which the size of the
    // definitions is checked.
    remote.LoadRemoteHeader(header.data());
    EXPECT_EQ(remote.GetHeaderBytes()[197], 0);
    Bytes definitions(2 * 768);
    for (int i = 0; i < 2; ++i)
        EncodeFieldDefinition(*data->GetFieldDef(i + 1), definitions.data() + 768 * i);
    // Two fields need 1,536 bytes, so a block of 768 is refused as a corrupt header instead of
    // being read past its end.
    EXPECT_EQ(CodeOf([&] { remote.LoadRemoteDefinitions(definitions.data(), 768); }),
              VOVIDA_HEADERCORRUPT);
    remote.LoadRemoteDefinitions(definitions.data(), definitions.size());
    EXPECT_EQ(remote.GetFieldDef(2)->Name, "Qty");
    // The arguments are the physical record count, the last auto-increment value, the time of the
    // last write and the record count.
    remote.SetRemoteState(10, 4, 45000.5, 9);
    EXPECT_EQ(remote.GetPhysicalRecordCount(), 10);
    EXPECT_EQ(remote.GetLastAutoIncValue(), 4);
    EXPECT_EQ(remote.GetRecordCount(), 9);
    // The header holds the shifted time, 45000.5 - 693594 = -648593.5, while GetLastWriteTime
    // shifts it back. Halves are exact in binary, so no tolerance is needed.
    EXPECT_DOUBLE_EQ(GetLEDouble(remote.GetHeaderBytes() + 63), 45000.5 - 693594.0);
    EXPECT_DOUBLE_EQ(remote.GetLastWriteTime(), 45000.5);
}

}  // namespace
