// A damaged index or BLOB header was told apart from another table version by
// nothing: the open says 12035 or 12036 for both. CheckTableFiles classifies
// each file of a closed table on its own (the open keeps its codes), and
// MakeEmptyBlobFile makes a new empty BLOB file only where no record refers to
// the one that went.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/table_file_checks.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "tests/support/test_printers.h"

namespace {

namespace fs = std::filesystem;
using namespace vovida;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;

// The numbers follow the order of the fields in NotesDefinition, so a field moved there has to
// move here too.
enum : std::int16_t { fID = 1, fName, fNotes };

// One memo field, a primary index on ID and a secondary one on Name give the table content for its
// data, index and BLOB files. SoundTableAndItsDefinitions counts on exactly these three fields and
// two indexes.
TTableDefinition NotesDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger),
        MakeField("Name", kTypeString, 20),
        MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
    });
    // Small blocks make short memos span several: the 150 bytes MakeNotes writes need at least
    // three.
    definition.BlobBlockSize = 64;
    definition.PrimaryIndex = MakeIndex("", {fID}, true);
    definition.SecondaryIndexes = {MakeIndex("ByName", {fName})};
    return definition;
}

// Binary mode keeps the bytes as stored. The stream is not checked, so a file that can't be opened
// reads as an empty string.
std::string ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so the
// bytes are written out before the caller opens the file again.
void WriteFile(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// The members are public because the damage functions of the table-driven test run in a class
// derived from this one and call Path through a TableFileChecksTest reference, which protected
// access would not allow.
class TableFileChecksTest : public enginetest::CursorTest {
  public:
    // "Notes" with Count records; the first WithNotes of them carry a memo.
    void MakeNotes(std::int32_t Count, std::int32_t WithNotes) {
        CreateTable(NotesDefinition(), "Notes");
        auto cursor = OpenCursor("Notes");
        for (std::int32_t i = 1; i <= Count; ++i) {
            // A new buffer for each record keeps values of the previous one, its memo included,
            // out of it.
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            cursor->InitRecordBuffer(record.data());
            cursor->WriteFieldValue(fID, record.data(), false, false, &i);
            const std::string name = "name " + std::to_string(i);
            cursor->WriteFieldValue(fName, record.data(), false, false, name.c_str());
            if (i <= WithNotes) {
                const std::string notes(150, 'n');
                // The memo is opened and written on the record buffer before AppendRecord posts
                // it, and freed only afterwards.
                cursor->OpenBlob(fNotes, record.data(), true, false, bmReadWrite);
                cursor->WriteBlob(fNotes, record.data(), false, static_cast<std::int32_t>(notes.size()),
                                  reinterpret_cast<const std::uint8_t*>(notes.data()), 0);
            }
            cursor->AppendRecord(record.data(), false, false, true, true, true);
            cursor->FreeAllBlobs(false);
        }
        // The table has to be closed before its files are checked: with a cursor open,
        // CheckTableFiles answers NotJudged.
        cursor->CloseCursor(false);
    }
    std::string Path(const char* Extension) const { return dir.path() + "/Notes" + Extension; }
    // The code the table's open raises (0 when it opens).
    std::uint16_t OpenError() {
        // Only engine errors become a code; any other exception escapes and fails the test. A
        // successful open is closed at once, so the files are not left in use.
        try {
            OpenCursor("Notes")->CloseCursor(false);
        } catch (const EVOVIDAEngineError& e) {
            return e.ErrorCode;
        }
        return 0;
    }
    // The IDs of the records, in primary-index order.
    std::vector<std::int32_t> IDs() {
        auto cursor = OpenCursor("Notes");
        std::vector<std::int32_t> ids;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        cursor->SetToBegin();
        // Any result other than 0 ends the loop, so a read that stops early shows up as a shorter
        // list.
        while (cursor->GetNextRecord(record.data()) == 0) {
            std::int32_t id = 0;
            bool isNull = false;
            cursor->ReadFieldValue(fID, record.data(), isNull, &id);
            ids.push_back(id);
        }
        return ids;
    }
};

TEST_F(TableFileChecksTest, SoundTableAndItsDefinitions) {
    MakeNotes(5, 2);
    const TTableFilesCheck check = CheckTableFiles(*db.Database, "Notes");
    EXPECT_EQ(check.Data, TTableFileState::Sound);
    EXPECT_EQ(check.Index, TTableFileState::Sound);
    EXPECT_EQ(check.Blob, TTableFileState::Sound);
    // ASSERT rather than EXPECT, because the next lines index into the vector.
    ASSERT_EQ(check.Fields.size(), 3u);
    EXPECT_EQ(check.Fields[1].Name, "Name");
    EXPECT_EQ(check.Fields[1].FieldType, kTypeString);
    EXPECT_EQ(check.Fields[1].Size, 20);
    ASSERT_EQ(check.Indexes.size(), 2u);
    // NotesDefinition names its own primary index on ID. It is entry 0 of the list, which puts
    // ByName at 1.
    EXPECT_FALSE(check.DefaultPrimaryIndex);
    EXPECT_EQ(check.Indexes[1].Name, "ByName");
    EXPECT_EQ(check.BlobFieldCount, 1);
    EXPECT_TRUE(check.BlobReferenced);
    // The files were only read, and the table opens as before.
    EXPECT_EQ(OpenError(), 0);
}

TEST_F(TableFileChecksTest, NoRecordReferringToABlob) {
    // The table still has a BLOB field here, so the answer must come from the 40 records and not
    // from the definition.
    MakeNotes(40, 0);
    EXPECT_FALSE(CheckTableFiles(*db.Database, "Notes").BlobReferenced);
}

// Each damage: what the open raised (unchanged) and what the check says of each file.
TEST_F(TableFileChecksTest, DamageTellsDamagedFromAnotherVersion) {
    // One row: the damage done to the closed table, the code its open then raises (0 when it
    // opens) and the state expected of each file.
    struct TCase {
        const char* Name;
        std::function<void(TableFileChecksTest&)> Damage;
        std::uint16_t OpenError;
        TTableFileState Data, Index, Blob;
    };
    // Builds a damage function that overwrites Count bytes from At. The arguments are captured by
    // value, since the function runs after this call has returned. The range must lie within the
    // file, as fill_n does not lengthen the string.
    const auto overwrite = [](const char* Extension, std::size_t At, std::size_t Count, char Byte) {
        return [=](TableFileChecksTest& t) {
            std::string bytes = ReadFile(t.Path(Extension));
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(At), Count, Byte);
            WriteFile(t.Path(Extension), bytes);
        };
    };
    const std::vector<TCase> cases = {
        {"index header zeroed", overwrite(".idx", 0, 512, '\0'), VOVIDA_OLDVERSION, TTableFileState::Sound,
         TTableFileState::Damaged, TTableFileState::Sound},
        {"index file zeroed whole",
         [](TableFileChecksTest& t) {
             // The file keeps its length and loses only its content, unlike the next row, where it
             // is gone.
             WriteFile(t.Path(".idx"), std::string(ReadFile(t.Path(".idx")).size(), '\0'));
         },
         VOVIDA_OLDVERSION, TTableFileState::Sound, TTableFileState::Damaged, TTableFileState::Sound},
        {"index file removed", [](TableFileChecksTest& t) { fs::remove(t.Path(".idx")); }, 0,
         TTableFileState::Sound, TTableFileState::Missing, TTableFileState::Sound},
        {"BLOB header's first 64 bytes", overwrite(".blb", 0, 64, '\xA5'), VOVIDA_BADSIGNATURE,
         TTableFileState::Sound, TTableFileState::Sound, TTableFileState::Damaged},
        {"BLOB header zeroed", overwrite(".blb", 0, 512, '\0'), VOVIDA_OLDVERSION, TTableFileState::Sound,
         TTableFileState::Sound, TTableFileState::Damaged},
        {"data header zeroed", overwrite(".dat", 0, 64, '\0'), VOVIDA_HEADERCORRUPT, TTableFileState::Damaged,
         TTableFileState::NotJudged, TTableFileState::NotJudged},
        {"data file of an unknown version", overwrite(".dat", 8, 1, '\x09'), VOVIDA_BADSIGNATURE,
         TTableFileState::NotValid, TTableFileState::NotJudged, TTableFileState::NotJudged},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row starts from a new table, without the files the previous row damaged. Removing a
        // file that isn't there is no error, which covers the first row and the one that deletes
        // the index.
        for (const char* extension : {".dat", ".idx", ".blb"}) fs::remove(Path(extension));
        MakeNotes(3, 1);
        c.Damage(*this);
        // Runs before OpenError, so it judges the files exactly as the damage left them.
        const TTableFilesCheck check = CheckTableFiles(*db.Database, "Notes");
        EXPECT_EQ(check.Data, c.Data) << TableFileStateText(check.Data);
        EXPECT_EQ(check.Index, c.Index) << TableFileStateText(check.Index);
        EXPECT_EQ(check.Blob, c.Blob) << TableFileStateText(check.Blob);
        // Index definitions are expected only from a sound index file: the list is empty when the
        // file is damaged, missing or not judged.
        EXPECT_EQ(check.Index != TTableFileState::Sound, check.Indexes.empty());
        // The check changes nothing of what the open says.
        EXPECT_EQ(OpenError(), c.OpenError);
    }
}

TEST_F(TableFileChecksTest, AFileInUseIsNotJudged) {
    MakeNotes(3, 1);
    // Held until the end of the test, so the table is in use during the check. The check reports
    // this in its result instead of throwing.
    auto open = OpenCursor("Notes");
    const TTableFilesCheck check = CheckTableFiles(*db.Database, "Notes");
    EXPECT_EQ(check.Data, TTableFileState::NotJudged);
    EXPECT_FALSE(check.DataError.empty());
}

TEST_F(TableFileChecksTest, EmptyBlobFileInPlaceOfOneNoRecordRefersTo) {
    MakeNotes(4, 0);
    std::string damaged = ReadFile(Path(".blb"));
    // The same damage as the row for the BLOB header's first 64 bytes, which the check reports as
    // Damaged.
    std::fill_n(damaged.begin(), 64, '\xA5');
    WriteFile(Path(".blb"), damaged);
    // Refused while the damaged file is there.
    try {
        MakeEmptyBlobFile(*db.Database, "Notes");
        // Reached only if the call did not throw; without it a missing refusal would go unnoticed.
        ADD_FAILURE() << "made over an existing file";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_TABLEEXISTS);
    }
    // The error code alone would not show a refusal that came after part of the file had been
    // overwritten.
    EXPECT_EQ(testsupport::ByteDifference(ReadFile(Path(".blb")), damaged), "");
    // Frees the file name. The other condition, that no record refers to a BLOB, is met by
    // MakeNotes(4, 0).
    fs::rename(Path(".blb"), Path(".old"));
    MakeEmptyBlobFile(*db.Database, "Notes");
    EXPECT_EQ(CheckTableFiles(*db.Database, "Notes").Blob, TTableFileState::Sound);
    EXPECT_EQ(IDs(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(VerificationFindings("Notes"), std::vector<std::string>{});
    // The new file takes BLOBs.
    {
        // The inner block ends the cursor's life before the table is verified again.
        auto cursor = OpenExclusive("Notes");
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        cursor->InitRecordBuffer(record.data());
        // IDs 1 to 4 are taken, and ID is the primary key.
        const std::int32_t id = 5;
        cursor->WriteFieldValue(fID, record.data(), false, false, &id);
        // At 64 bytes a block, 300 bytes need at least five, so the new file has to take more than
        // a single block.
        const std::string notes(300, 'x');
        cursor->OpenBlob(fNotes, record.data(), true, false, bmReadWrite);
        cursor->WriteBlob(fNotes, record.data(), false, static_cast<std::int32_t>(notes.size()),
                          reinterpret_cast<const std::uint8_t*>(notes.data()), 0);
        cursor->AppendRecord(record.data(), false, false, true, true, true);
        cursor->FreeAllBlobs(false);
        cursor->CloseCursor(false);
    }
    EXPECT_EQ(VerificationFindings("Notes"), std::vector<std::string>{});
}

TEST_F(TableFileChecksTest, NoEmptyBlobFileWhereRecordsReferToTheOldOne) {
    // A single record with a memo is enough for the refusal.
    MakeNotes(4, 1);
    // With the old file moved away, the refusal can't come from an existing file; the code
    // expected below therefore differs from VOVIDA_TABLEEXISTS.
    fs::rename(Path(".blb"), Path(".old"));
    try {
        MakeEmptyBlobFile(*db.Database, "Notes");
        ADD_FAILURE() << "a new BLOB file would lose the records' BLOBs";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_HEADERCORRUPT);
    }
    // The refusal must leave no file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(Path(".blb")));
}

}  // namespace
