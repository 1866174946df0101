// Table streams: a cursor's records saved into a block and a block loaded into a
// table, in both modes; loading by field name with conversions; the older layouts;
// the checks of the header and of the values; and blocks cut short or damaged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/engine_signature.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/md5_digest.h"

namespace {

using enginetest::Caught;
using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using enginetest::ReadSlot;
using namespace vovida;

using Bytes = std::vector<std::uint8_t>;

// "Notes" (and its copies): ID (the unique primary key), Name and a memo whose
// blocks hold 46 bytes each.
enum : std::int32_t { fID = 1, fName, fMemo };

TTableDefinition NotesDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger),
        MakeField("Name", kTypeString, 6),
        MakeField("Memo", kTypeBlob, 0, kSubtypeMemo),
    });
    definition.PrimaryIndex = MakeIndex("", {fID}, true);
    definition.BlobBlockSize = 64;
    return definition;
}

// A record of "Notes"; nullopt is null (an empty memo reads as null).
struct TNote {
    std::optional<std::int32_t> ID;
    std::optional<std::string> Name;
    std::optional<Bytes> Memo;
    bool operator==(const TNote&) const = default;
};

Bytes Pattern(std::size_t Count) {
    Bytes bytes(Count);
    for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
    return bytes;
}

// A stream written by hand.
struct TStreamBuilder {
    struct TField {
        std::uint8_t Type;
        std::uint16_t StoredSize;
        std::string Name;
    };

    TStreamBuilder& Byte(std::uint8_t Value) {
        Data.push_back(Value);
        return *this;
    }
    TStreamBuilder& Word(std::uint16_t Value) {
        return Put(2, [&](std::uint8_t* At) { PutLE16(At, Value); });
    }
    TStreamBuilder& Int32(std::int32_t Value) {
        return Put(4, [&](std::uint8_t* At) { PutLE32(At, static_cast<std::uint32_t>(Value)); });
    }
    TStreamBuilder& Int64(std::int64_t Value) {
        return Put(8, [&](std::uint8_t* At) { PutLE64(At, static_cast<std::uint64_t>(Value)); });
    }
    TStreamBuilder& Raw(const Bytes& Value) {
        Data.insert(Data.end(), Value.begin(), Value.end());
        return *this;
    }
    TStreamBuilder& Text(std::string_view Value) { return Raw(Bytes(Value.begin(), Value.end())); }
    TStreamBuilder& Digest(const TMD5Digest& Value) {
        return Raw(Bytes(Value.begin(), Value.end()));
    }
    // The engine's signature digest, Version and the field descriptions (stored
    // sizes as bytes before version 40200).
    TStreamBuilder& Header(std::int64_t Version, const std::vector<TField>& Fields) {
        Digest(DigestStringMD5(kDefaultEngineSignature)).Int64(Version);
        Word(static_cast<std::uint16_t>(Fields.size()));
        for (const TField& field : Fields) {
            Byte(field.Type);
            if (Version < 40200)
                Byte(static_cast<std::uint8_t>(field.StoredSize));
            else
                Word(field.StoredSize);
            Byte(0).Byte(static_cast<std::uint8_t>(field.Name.size())).Text(field.Name);
        }
        return *this;
    }
    TStreamBuilder& Prefix(std::int32_t Link, std::int32_t RecordID,
                           std::optional<TMD5Digest> Hash) {
        Int32(Link).Int32(RecordID);
        if (Hash) Digest(*Hash);
        return Byte(kRecordInUse);
    }
    TStreamBuilder& Null() { return Byte(0); }
    TStreamBuilder& Integer(std::int32_t Value) { return Byte(1).Int32(Value); }
    // A value of Size bytes: Value's characters, zero-filled.
    TStreamBuilder& String(std::string_view Value, std::size_t Size) {
        Bytes bytes(Size, 0);
        std::memcpy(bytes.data(), Value.data(), std::min(Size, Value.size()));
        return Byte(1).Raw(bytes);
    }
    TStreamBuilder& Blob(const Bytes& Value) {
        return Byte(1).Int32(static_cast<std::int32_t>(Value.size())).Raw(Value);
    }

    Bytes Data;

  private:
    TStreamBuilder& Put(std::size_t Count, const std::function<void(std::uint8_t*)>& Write) {
        Data.resize(Data.size() + Count);
        Write(Data.data() + Data.size() - Count);
        return *this;
    }
};

// The descriptions of the "Notes" fields.
const std::vector<TStreamBuilder::TField> kNotesFields = {
    {kTypeInteger, 4, "ID"}, {kTypeString, 7, "Name"}, {kTypeBlob, 8, "Memo"}};

class StreamsTest : public CursorTest {
  protected:
    static Bytes NewRecord(TDataCursor& C) {
        return Bytes(static_cast<std::size_t>(C.GetRecordBufferSize()), 0);
    }
    // Appends a record through C as the dataset posts one: defaults, then Fill.
    static void Post(TDataCursor& C, const std::function<void(std::uint8_t*)>& Fill) {
        Bytes r = NewRecord(C);
        C.InitRecordBuffer(r.data());
        Fill(r.data());
        C.AppendRecord(r.data(), true, false, false, false, true);
        C.FreeAllBlobs(true);
    }
    static void Add(TDataCursor& C, const TNote& Note) {
        Post(C, [&](std::uint8_t* R) {
            if (Note.ID) C.WriteFieldValue(fID, R, false, false, &*Note.ID);
            if (Note.Name) C.WriteFieldValue(fName, R, false, false, Note.Name->c_str());
            if (Note.Memo) {
                C.OpenBlob(fMemo, R, false, false, bmReadWrite);
                C.WriteBlob(fMemo, R, false, static_cast<std::int32_t>(Note.Memo->size()),
                            Note.Memo->data(), 0);
            }
        });
    }
    static TNote NoteOf(TDataCursor& C, Bytes& R) {
        TNote note;
        bool isNull = false;
        std::int32_t id = 0;
        C.ReadFieldValue(fID, R.data(), isNull, &id);
        if (!isNull) note.ID = id;
        char name[8] = {};
        C.ReadFieldValue(fName, R.data(), isNull, name);
        if (!isNull) note.Name = name;
        C.ReadFieldValue(fMemo, R.data(), isNull, nullptr);
        if (!isNull) {
            Bytes memo(static_cast<std::size_t>(C.OpenBlob(fMemo, R.data(), false, false, bmRead)));
            C.ReadBlob(fMemo, R.data(), false, static_cast<std::int32_t>(memo.size()), memo.data(),
                       0);
            C.FreeBlob(fMemo, R.data(), false);
            note.Memo = memo;
        }
        return note;
    }
    // Every record of C in its order.
    static std::vector<TNote> Notes(TDataCursor& C) {
        std::vector<TNote> notes;
        Bytes r = NewRecord(C);
        C.SetToBegin();
        while (C.GetNextRecord(r.data()) == 0) notes.push_back(NoteOf(C, r));
        return notes;
    }
    // The records of C as read: link (physical record number), RecordID and hash.
    struct TPrefix {
        std::int32_t Link;
        std::int32_t RecordID;
        TMD5Digest Hash;
    };
    static std::vector<TPrefix> Prefixes(TDataCursor& C) {
        std::vector<TPrefix> prefixes;
        Bytes r = NewRecord(C);
        C.SetToBegin();
        while (C.GetNextRecord(r.data()) == 0)
            prefixes.push_back({C.GetPhysicalRecordNumber(), TDataCursor::GetRecordID(r.data()),
                                TDataCursor::GetRecordHash(r.data())});
        return prefixes;
    }
    // A new, empty "Copy" of "Notes", open.
    std::unique_ptr<TDataCursor> FreshCopy() {
        CreateTable(NotesDefinition(), "Copy", true);
        return OpenCursor("Copy");
    }
    static void Load(TDataCursor& C, const Bytes& Stream, TDataCursor::TStreamMode Mode,
                     std::size_t Size = SIZE_MAX) {
        C.LoadFromStream(Stream.data(), static_cast<std::int64_t>(std::min(Size, Stream.size())),
                         Mode, false, false);
    }
    // Whether a verification of table Name (no cursor open on it) finds nothing; its
    // findings otherwise.
    ::testing::AssertionResult Verifies(const std::string& Name) {
        const std::vector<std::string> lines = VerificationFindings(Name);
        if (lines.empty()) return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        for (const std::string& line : lines) failure << line << "\n";
        return failure;
    }
};

constexpr TDataCursor::TStreamMode kModes[] = {TDataCursor::smPlainRecords,
                                               TDataCursor::smRecordPrefix};

// ---------------------------------------------------------------------------
// Saving and loading

TEST_F(StreamsTest, RoundTripInBothModes) {
    CreateTable(NotesDefinition(), "Notes");
    auto notes = OpenCursor("Notes");
    const std::vector<TNote> expected = {
        {1, "first", Pattern(150)},  // a memo over four blocks
        {2, std::nullopt, std::nullopt},
        {3, "third", Bytes{0}},
    };
    // A record between them deleted again, so that the physical numbers and
    // RecordIDs of the later ones differ from those they get in a copy.
    Add(*notes, expected[0]);
    Add(*notes, {9, "gone", std::nullopt});
    Add(*notes, expected[1]);
    Add(*notes, expected[2]);
    Bytes gone = NewRecord(*notes);
    notes->SetToEnd();
    ASSERT_EQ(notes->GetPriorRecord(gone.data()), 0);
    notes->DeleteRecord(gone.data(), true);
    ASSERT_EQ(Notes(*notes), expected);
    const std::vector<TPrefix> source = Prefixes(*notes);

    for (TDataCursor::TStreamMode mode : kModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        const Bytes stream = notes->SaveToStream(mode, false);
        auto copy = FreshCopy();
        Load(*copy, stream, mode);
        EXPECT_FALSE(copy->KeepRecordID);
        EXPECT_EQ(notes->GetOpenBlobCount(), 0);
        EXPECT_EQ(copy->GetOpenBlobCount(), 0);
        // A prefix load leaves the resync to its caller.
        if (mode == TDataCursor::smRecordPrefix) copy->Resync();
        EXPECT_EQ(Notes(*copy), expected);
        const std::vector<TPrefix> loaded = Prefixes(*copy);
        ASSERT_EQ(loaded.size(), source.size());
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            const Bytes slot = ReadSlot(*copy, loaded[i].Link);
            if (mode == TDataCursor::smRecordPrefix) {
                // The record keeps its RecordID and hash, its slot the link it had.
                EXPECT_EQ(loaded[i].RecordID, source[i].RecordID);
                EXPECT_EQ(TDataCursor::GetRecordLink(slot.data()), source[i].Link);
            } else {
                EXPECT_EQ(loaded[i].RecordID, static_cast<std::int32_t>(i + 1));
            }
            EXPECT_EQ(loaded[i].Hash, source[i].Hash);
        }
    }
}

TEST_F(StreamsTest, SaveWritesTheStreamLayout) {
    const TTableDefinition definition =
        MakeDefinition({MakeField("ID", kTypeInteger), MakeField("Memo", kTypeBlob)});
    CreateTable(definition, "Pair");
    auto pair = OpenExclusive("Pair");
    // A memo whose null flag is set over no blocks: a BLOB of length 0.
    const std::int32_t slot = enginetest::AppendThrough(*pair, [&](std::uint8_t* R) {
        const std::int32_t id = 7;
        pair->WriteFieldValue(1, R, false, false, &id);
        R[pair->GetFieldDef(2).NullFlagOffset] = 1;
        TDataCursor::SetRecordHash(R, pair->ComputeRecordHash(R));
    });
    enginetest::AddKeysOf(*pair, slot);
    Post(*pair, [&](std::uint8_t* R) {
        pair->OpenBlob(2, R, false, false, bmReadWrite);
        pair->WriteBlob(2, R, false, 3, "xyz", 0);
    });
    const std::vector<TPrefix> records = Prefixes(*pair);
    ASSERT_EQ(records.size(), 2u);

    for (TDataCursor::TStreamMode mode : kModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        TStreamBuilder expected;
        expected.Header(42600, {{kTypeInteger, 4, "ID"}, {kTypeBlob, 8, "Memo"}});
        auto prefix = [&](std::size_t Record) {
            if (mode == TDataCursor::smRecordPrefix)
                expected.Prefix(records[Record].Link, records[Record].RecordID,
                                records[Record].Hash);
        };
        prefix(0);
        expected.Integer(7).Byte(1).Int32(0);
        prefix(1);
        expected.Null().Blob({'x', 'y', 'z'});
        const Bytes stream = pair->SaveToStream(mode, false);
        EXPECT_EQ(stream, expected.Data);

        // Loaded back, the BLOB of length 0 is an empty memo, which reads as null.
        CreateTable(definition, "PairCopy", true);
        auto copy = OpenCursor("PairCopy");
        Load(*copy, stream, mode);
        copy->Resync();
        // Per record: ID, whether the memo is null, the memo.
        std::vector<std::tuple<std::int32_t, bool, std::string>> loaded;
        Bytes r = NewRecord(*copy);
        copy->SetToBegin();
        while (copy->GetNextRecord(r.data()) == 0) {
            bool isNull = false;
            std::int32_t id = 0;
            copy->ReadFieldValue(1, r.data(), isNull, &id);
            std::string memo(
                static_cast<std::size_t>(copy->OpenBlob(2, r.data(), false, false, bmRead)), '\0');
            copy->ReadBlob(2, r.data(), false, static_cast<std::int32_t>(memo.size()), memo.data(),
                           0);
            copy->FreeBlob(2, r.data(), false);
            copy->ReadFieldValue(2, r.data(), isNull, nullptr);
            loaded.emplace_back(id, isNull, memo);
        }
        EXPECT_EQ(loaded, (std::vector<std::tuple<std::int32_t, bool, std::string>>{
                              {7, true, ""}, {0, false, "xyz"}}));
    }
}

TEST_F(StreamsTest, LoadFillsFieldsByNameAndConverts) {
    CreateTable(MakeDefinition({MakeField("A", kTypeInteger), MakeField("B", kTypeString, 10)}),
                "AB");
    auto ab = OpenCursor("AB");
    const std::int32_t five = 5;
    const std::int32_t minusOne = -1;
    Post(*ab, [&](std::uint8_t* R) {
        ab->WriteFieldValue(1, R, false, false, &five);
        ab->WriteFieldValue(2, R, false, false, "abcdefgh");
    });
    Post(*ab, [&](std::uint8_t* R) { ab->WriteFieldValue(1, R, false, false, &minusOne); });
    const Bytes stream = ab->SaveToStream(TDataCursor::smPlainRecords, false);

    // The other order, a LargeInt for the Integer, a shorter string, and a field
    // of its own with a default.
    TTableDefinition bac =
        MakeDefinition({MakeField("b", kTypeString, 4), MakeField("A", kTypeLargeInt),
                        MakeField("C", kTypeInteger)});
    bac.Fields[2].DefaultValue = "77";
    CreateTable(bac, "BAC");
    auto target = OpenCursor("BAC");
    Load(*target, stream, TDataCursor::smPlainRecords);

    struct TRow {
        std::optional<std::string> B;
        std::int64_t A;
        std::int32_t C;
        bool operator==(const TRow&) const = default;
    };
    std::vector<TRow> rows;
    Bytes r = NewRecord(*target);
    target->SetToBegin();
    while (target->GetNextRecord(r.data()) == 0) {
        TRow row{};
        bool isNull = false;
        char b[6] = {};
        target->ReadFieldValue(1, r.data(), isNull, b);
        if (!isNull) row.B = b;
        target->ReadFieldValue(2, r.data(), isNull, &row.A);
        target->ReadFieldValue(3, r.data(), isNull, &row.C);
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<TRow>{{"abcd", 5, 77}, {std::nullopt, -1, 77}}));
}

TEST_F(StreamsTest, UnknownFieldNameFailsBeforeAnyRecord) {
    CreateTable(MakeDefinition({MakeField("ID", kTypeInteger), MakeField("Extra", kTypeInteger)}),
                "Wide");
    auto wide = OpenCursor("Wide");
    Post(*wide, [&](std::uint8_t* R) {
        const std::int32_t one = 1;
        wide->WriteFieldValue(1, R, false, false, &one);
    });
    const Bytes stream = wide->SaveToStream(TDataCursor::smPlainRecords, false);
    auto copy = FreshCopy();
    const EVOVIDAEngineError e = Caught([&] { Load(*copy, stream, TDataCursor::smPlainRecords); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_OUTOFRANGE);
    EXPECT_EQ(e.FieldName, "Extra");
    EXPECT_EQ(copy->GetTableRecordCount(), 0);
}

TEST_F(StreamsTest, EmptyBlocksAddNothingAndReportOnlyTheEnd) {
    const Bytes noFields = TStreamBuilder().Header(42600, {}).Data;
    struct Case {
        const char* Name;
        const std::uint8_t* Block;
        std::int64_t Size;
    } cases[] = {
        {"no fields, no records", noFields.data(), static_cast<std::int64_t>(noFields.size())},
        {"size 0", noFields.data(), 0},
        {"no block", nullptr, 0},
    };
    auto copy = FreshCopy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (TDataCursor::TStreamMode mode : kModes) {
            std::vector<std::int32_t> progress;
            copy->SetProgressEvent([&](std::int32_t Percent) { progress.push_back(Percent); });
            copy->LoadFromStream(c.Block, c.Size, mode, true, false);
            EXPECT_EQ(progress, std::vector<std::int32_t>{100});
            EXPECT_EQ(copy->GetTableRecordCount(), 0);
        }
    }
}

TEST_F(StreamsTest, OlderLayoutsLoad) {
    // A prefix's hash is kept: the digest of its record's values, as a table saving
    // the record gives it.
    const TMD5Digest given = [&] {
        auto scratch = FreshCopy();
        Bytes r = NewRecord(*scratch);
        scratch->InitRecordBuffer(r.data());
        const std::int32_t id = 12;
        scratch->WriteFieldValue(fID, r.data(), false, false, &id);
        return scratch->ComputeRecordHash(r.data());
    }();
    struct Case {
        const char* Name;
        TDataCursor::TStreamMode Mode;
        Bytes Stream;
        TNote Note;
        std::int32_t RecordID;
        std::int32_t Link;               // the slot's link after a prefix load
        std::optional<TMD5Digest> Hash;  // nullopt: computed from the record
    } cases[] = {
        {"40100: stored sizes as bytes",
         TDataCursor::smPlainRecords,
         TStreamBuilder()
             .Header(40100, kNotesFields)
             .Integer(10)
             .String("old", 7)
             .Blob({'m', '1'})
             .Data,
         {10, "old", Bytes{'m', '1'}},
         1,
         0,
         std::nullopt},
        {"41700: a prefix without the hash",
         TDataCursor::smRecordPrefix,
         TStreamBuilder()
             .Header(41700, kNotesFields)
             .Prefix(9, 33, std::nullopt)
             .Integer(11)
             .String("mid", 7)
             .Null()
             .Data,
         {11, "mid", std::nullopt},
         33,
         9,
         std::nullopt},
        {"42600: a prefix with the hash",
         TDataCursor::smRecordPrefix,
         TStreamBuilder()
             .Header(42600, kNotesFields)
             .Prefix(4, 44, given)
             .Integer(12)
             .Null()
             .Blob({'n'})
             .Data,
         {12, std::nullopt, Bytes{'n'}},
         44,
         4,
         given},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto copy = FreshCopy();
        Load(*copy, c.Stream, c.Mode);
        copy->Resync();
        EXPECT_EQ(Notes(*copy), std::vector<TNote>{c.Note});
        const std::vector<TPrefix> loaded = Prefixes(*copy);
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].RecordID, c.RecordID);
        Bytes slot = ReadSlot(*copy, loaded[0].Link);
        if (c.Mode == TDataCursor::smRecordPrefix) {
            EXPECT_EQ(TDataCursor::GetRecordLink(slot.data()), c.Link);
        }
        EXPECT_EQ(loaded[0].Hash, c.Hash ? *c.Hash : copy->ComputeRecordHash(slot.data()));
    }
}

// ---------------------------------------------------------------------------
// Refused blocks

TEST_F(StreamsTest, BadBlocksGiveTheirErrors) {
    const TMD5Digest signature = DigestStringMD5(kDefaultEngineSignature);
    const Bytes header = TStreamBuilder().Header(42600, kNotesFields).Data;
    auto notesWith = [](std::uint8_t NameType, std::uint16_t NameSize, std::uint8_t MemoType) {
        return TStreamBuilder().Header(
            42600, {{kTypeInteger, 4, "ID"}, {NameType, NameSize, "Name"}, {MemoType, 8, "Memo"}});
    };
    struct Case {
        const char* Name;
        TDataCursor::TStreamMode Mode;
        Bytes Stream;
        std::string Detail;
        std::string Field;
    } cases[] = {
        {"signature cut", TDataCursor::smPlainRecords,
         Bytes(signature.begin(), signature.end() - 1), "Invalid signature in stream data", ""},
        {"another signature", TDataCursor::smPlainRecords,
         TStreamBuilder().Digest(DigestStringMD5("OTHER-ENG")).Int64(42600).Word(0).Data,
         "Invalid signature in stream data", ""},
        {"version cut", TDataCursor::smPlainRecords,
         TStreamBuilder().Digest(signature).Raw(Bytes(7, 0)).Data,
         "Invalid engine version number in stream data", ""},
        {"field count cut", TDataCursor::smPlainRecords,
         TStreamBuilder().Digest(signature).Int64(42600).Byte(1).Data,
         "Invalid field count in stream data", ""},
        {"field count above 1024", TDataCursor::smPlainRecords,
         TStreamBuilder().Digest(signature).Int64(42600).Word(1025).Data,
         "Invalid field count in stream data", ""},
        {"bytes after no fields", TDataCursor::smRecordPrefix,
         TStreamBuilder().Header(42600, {}).Prefix(1, 1, signature).Data,
         "Invalid field count in stream data", ""},
        {"description cut", TDataCursor::smPlainRecords,
         TStreamBuilder().Digest(signature).Int64(42600).Word(1).Byte(kTypeInteger).Word(4).Data,
         "Invalid field definitions in stream data", ""},
        {"name cut", TDataCursor::smPlainRecords, Bytes(header.begin(), header.end() - 1),
         "Invalid field definitions in stream data", ""},
        {"stored size above 513", TDataCursor::smPlainRecords,
         notesWith(kTypeString, 514, kTypeBlob).Data, "Invalid field definitions in stream data",
         ""},
        {"a field twice", TDataCursor::smPlainRecords,
         TStreamBuilder().Header(42600, {{kTypeInteger, 4, "ID"}, {kTypeInteger, 4, "id"}}).Data,
         "Invalid field definitions in stream data", ""},
        {"record prefix cut", TDataCursor::smRecordPrefix,
         TStreamBuilder{header}.Int32(1).Int32(1).Raw(Bytes(16, 0)).Data,
         "Invalid record prefix in stream data", ""},
        {"value flag missing", TDataCursor::smPlainRecords, TStreamBuilder{header}.Integer(1).Data,
         "Invalid NULL byte in stream data", "Name"},
        {"value cut", TDataCursor::smPlainRecords,
         TStreamBuilder{header}.Byte(1).Raw({1, 0, 0}).Data, "Invalid data value in stream data",
         "ID"},
        {"BLOB size cut", TDataCursor::smPlainRecords,
         TStreamBuilder{header}.Integer(1).Null().Byte(1).Raw({3, 0}).Data,
         "Invalid BLOB field size in stream data", "Memo"},
        {"BLOB size negative", TDataCursor::smPlainRecords,
         TStreamBuilder{header}.Integer(1).Null().Byte(1).Int32(-1).Data,
         "Invalid BLOB field size in stream data", "Memo"},
        {"BLOB bytes cut", TDataCursor::smPlainRecords,
         TStreamBuilder{header}.Integer(1).Null().Byte(1).Int32(5).Raw({1, 2, 3}).Data,
         "Invalid BLOB data value in stream data", "Memo"},
        {"a value into a BLOB field", TDataCursor::smPlainRecords,
         notesWith(kTypeString, 7, kTypeString).Integer(1).Null().String("abc", 7).Data,
         "Invalid data value in stream data", "Memo"},
        {"a BLOB into another field", TDataCursor::smPlainRecords,
         notesWith(kTypeBlob, 8, kTypeBlob).Integer(1).Blob({'a'}).Null().Data,
         "Invalid data value in stream data", "Name"},
        {"a failure after a BLOB was written", TDataCursor::smPlainRecords,
         TStreamBuilder()
             .Header(42600, {{kTypeBlob, 8, "Memo"}, {kTypeInteger, 4, "ID"}})
             .Blob({'a'})
             .Byte(1)
             .Raw({1})
             .Data,
         "Invalid data value in stream data", "ID"},
        {"a value that does not convert", TDataCursor::smPlainRecords,
         TStreamBuilder().Header(42600, {{kTypeString, 7, "ID"}}).String("abc", 7).Data,
         "Invalid data value in stream data", "ID"},
    };
    auto copy = FreshCopy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const EVOVIDAEngineError e = Caught([&] { Load(*copy, c.Stream, c.Mode); });
        EXPECT_EQ(e.ErrorCode, VOVIDA_LOADSTREAMERROR);
        EXPECT_EQ(e.Detail, c.Detail);
        EXPECT_EQ(e.FieldName, c.Field);
        EXPECT_EQ(std::string(e.what()),
                  "VOVIDA Engine Error # 11312 An error occurred during the loading of a stream "
                  "into the table 'Copy' - " +
                      c.Detail);
        EXPECT_FALSE(copy->KeepRecordID);
        EXPECT_EQ(copy->GetOpenBlobCount(), 0);
        EXPECT_EQ(copy->GetTableRecordCount(), 0);
    }
}

// Every cut of a valid stream, and the stream with each byte inverted, loaded into
// a fresh table: each load ends in success or an engine error. A cut keeps the
// records before it and succeeds exactly at a record's end.
TEST_F(StreamsTest, CutAndDamagedStreamsFailCleanly) {
    for (TDataCursor::TStreamMode mode : kModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        CreateTable(NotesDefinition(), "Notes", true);
        auto notes = OpenCursor("Notes");
        // The ends of the header and of each record.
        std::vector<std::size_t> ends = {notes->SaveToStream(mode, false).size()};
        Add(*notes, {1, "ab", Pattern(5)});
        ends.push_back(notes->SaveToStream(mode, false).size());
        Add(*notes, {2, std::nullopt, std::nullopt});
        const Bytes stream = notes->SaveToStream(mode, false);
        ends.push_back(stream.size());

        for (std::size_t cut = 0; cut < stream.size(); ++cut) {
            SCOPED_TRACE(cut);
            auto copy = FreshCopy();
            std::int32_t records = 0;
            for (std::size_t i = 1; i < ends.size(); ++i)
                if (ends[i] <= cut) ++records;
            // A block of no bytes only reports its end.
            const bool whole = cut == 0 || std::find(ends.begin(), ends.end(), cut) != ends.end();
            const std::uint16_t code = enginetest::CodeOf([&] { Load(*copy, stream, mode, cut); });
            EXPECT_EQ(code, whole ? 0 : VOVIDA_LOADSTREAMERROR);
            EXPECT_EQ(copy->GetTableRecordCount(), records);
        }
        for (std::size_t at = 0; at < stream.size(); ++at) {
            SCOPED_TRACE(at);
            Bytes damaged = stream;
            damaged[at] ^= 0xFF;
            auto copy = FreshCopy();
            try {
                Load(*copy, damaged, mode);
            } catch (const EVOVIDAEngineError&) {
            }
            EXPECT_LE(copy->GetTableRecordCount(), 2);
            EXPECT_EQ(copy->GetOpenBlobCount(), 0);
        }
    }
}

// ---------------------------------------------------------------------------
// The RecordIDs of records with their prefix

// "People": ID (the unique primary key) and Name, in the repeating index "ByName",
// whose keys end with the RecordID; a Name record with its prefix takes 115 bytes
// of stream.
TTableDefinition PeopleDefinition() {
    TTableDefinition definition =
        MakeDefinition({MakeField("ID", kTypeInteger), MakeField("Name", kTypeString, 53)});
    definition.PrimaryIndex = MakeIndex("", {fID}, true);
    definition.SecondaryIndexes = {MakeIndex("ByName", {fName})};
    return definition;
}

class PrefixRecordIDsTest : public StreamsTest {
  protected:
    // A new "People" with Ann (RecordID 1) and Bob (2), and the slot of Cyd (3)
    // deleted; open.
    std::unique_ptr<TDataCursor> People() {
        CreateTable(PeopleDefinition(), "People", true);
        auto people = OpenCursor("People");
        std::int32_t id = 0;
        for (const char* name : {"Ann", "Bob", "Cyd"}) {
            ++id;
            Post(*people, [&](std::uint8_t* R) {
                people->WriteFieldValue(fID, R, false, false, &id);
                people->WriteFieldValue(fName, R, false, false, name);
            });
        }
        Bytes cyd = NewRecord(*people);
        people->SetToEnd();
        EXPECT_EQ(people->GetPriorRecord(cyd.data()), 0);
        people->DeleteRecord(cyd.data(), true);
        return people;
    }
    // Deletes the record whose ID is ID.
    static void DeleteID(TDataCursor& C, std::int32_t ID) {
        Bytes r = NewRecord(C);
        C.WriteFieldValue(fID, r.data(), false, false, &ID);
        ASSERT_TRUE(C.FindKeyRecord(r.data(), nullptr)) << ID;
        ASSERT_EQ(C.GetCurrentRecord(r.data(), false), 0);
        C.DeleteRecord(r.data(), true);
    }
    // The names in "ByName" order with their RecordIDs.
    static std::vector<std::pair<std::string, std::int32_t>> ByName(TDataCursor& C) {
        C.SwitchIndex(1);
        std::vector<std::pair<std::string, std::int32_t>> names;
        Bytes r = NewRecord(C);
        C.SetToBegin();
        while (C.GetNextRecord(r.data()) == 0) {
            char name[54] = {};
            bool isNull = false;
            C.ReadFieldValue(fName, r.data(), isNull, name);
            names.emplace_back(name, TDataCursor::GetRecordID(r.data()));
        }
        C.SwitchIndex(0);
        return names;
    }
    // A stream of records (RecordID, Name) with their prefixes, in Version's layout;
    // WithID gives each the ID IDOf(RecordID), else ID is not in the stream.
    // With HashedFor each prefix holds the digest of its record as that cursor's
    // table stores it (the record its table would save); else a digest of "hash".
    static Bytes NameRecords(std::int64_t Version,
                             const std::vector<std::pair<std::int32_t, std::string>>& Records,
                             bool WithID = false, TDataCursor* HashedFor = nullptr) {
        TStreamBuilder stream;
        std::vector<TStreamBuilder::TField> fields = {{kTypeString, 54, "Name"}};
        if (WithID) fields.push_back({kTypeInteger, 4, "ID"});
        stream.Header(Version, fields);
        std::int32_t link = 10;
        for (const auto& [id, name] : Records) {
            std::optional<TMD5Digest> hash;
            if (Version >= 41800) hash = HashedFor ? HashOf(*HashedFor, id, name, WithID) : DigestStringMD5("hash");
            stream.Prefix(++link, id, hash).String(name, 54);
            if (WithID) stream.Integer(IDOf(id));
        }
        return stream.Data;
    }
    // 100 + RecordID (wrapping past 2147483647).
    static std::int32_t IDOf(std::int32_t RecordID) {
        return static_cast<std::int32_t>(100u + static_cast<std::uint32_t>(RecordID));
    }
    // The digest of C's record of Name with the ID IDOf(RecordID) (WithID) or none.
    static TMD5Digest HashOf(TDataCursor& C, std::int32_t RecordID, const std::string& Name,
                             bool WithID) {
        Bytes r = NewRecord(C);
        C.InitRecordBuffer(r.data());
        C.WriteFieldValue(fName, r.data(), false, false, Name.c_str());
        const std::int32_t id = IDOf(RecordID);
        if (WithID) C.WriteFieldValue(fID, r.data(), false, false, &id);
        return C.ComputeRecordHash(r.data());
    }
};

// Pins the fault that a prefix load kept a RecordID the table or the stream held
// already: two records got one key in "ByName", the table no longer verified, and
// a walk after a deletion raised 8962 (so did RecordID 2147483647, after which the
// next append gave out RecordID 1, which Ann holds). Such a stream is refused whole.
TEST_F(PrefixRecordIDsTest, AnUnfitRecordIDRefusesTheStreamBeforeAnyRecord) {
    struct Case {
        const char* Name;
        Bytes Stream;
        std::string Detail;
    } cases[] = {
        {"the Name and RecordID of a row", NameRecords(42600, {{1, "Ann"}}),
         "Record ID 1 in stream data is already in the table"},
        {"the RecordID of a deleted row", NameRecords(42600, {{3, "Dan"}}),
         "Record ID 3 in stream data is already in the table"},
        {"two records with one RecordID", NameRecords(41700, {{50, "Eve"}, {50, "Fay"}}, true),
         "Duplicate record ID 50 in stream data"},
        {"fit records before a repeated one",
         NameRecords(42600, {{40, "Gil"}, {41, "Hal"}, {40, "Ida"}}, true),
         "Duplicate record ID 40 in stream data"},
        {"RecordID 0", NameRecords(42600, {{60, "Jon"}, {0, "Kim"}}, true),
         "Invalid record ID 0 in stream data"},
        // The table's counter would stand at its top.
        {"RecordID 2147483647", NameRecords(42600, {{2147483647, "Max"}, {70, "Lee"}}, true),
         "Record ID 2147483647 in stream data would use up the table's record IDs"},
    };
    // The stream the fault was found with.
    EXPECT_EQ(cases[0].Stream.size(), 115u);
    const std::vector<std::pair<std::string, std::int32_t>> before = {{"Ann", 1}, {"Bob", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            auto people = People();
            const EVOVIDAEngineError e =
                Caught([&] { Load(*people, c.Stream, TDataCursor::smRecordPrefix); });
            EXPECT_EQ(e.ErrorCode, VOVIDA_LOADSTREAMERROR);
            EXPECT_EQ(e.Detail, c.Detail);
            EXPECT_FALSE(people->KeepRecordID);
            // Nothing written: no slot, no record, the RecordID counter as it was.
            EXPECT_EQ(people->GetTableRecordCount(), 2);
            EXPECT_EQ(people->GetPhysicalRecordCount(), 3);
            EXPECT_EQ(people->GetLastRecordID(), 3);
            people->Resync();
            EXPECT_EQ(ByName(*people), before);
        }
        EXPECT_TRUE(Verifies("People"));
        // Ann deleted and a walk over the index, as at the fault.
        auto people = OpenCursor("People");
        DeleteID(*people, 1);
        EXPECT_EQ(enginetest::CodeOf([&] { ByName(*people); }), 0);
        EXPECT_EQ(ByName(*people), (std::vector<std::pair<std::string, std::int32_t>>{{"Bob", 2}}));
    }
}

// Pins the fault that the RecordID counter, once a load had raised it near its top,
// went on past 2147483647 to RecordIDs that records held: a second "Ann" under
// Ann's RecordID in "ByName". From the top on, appends take RecordIDs no slot holds.
TEST_F(PrefixRecordIDsTest, AppendsPastTheTopAfterALoadTakeRecordIDsNoSlotHolds) {
    using TNames = std::vector<std::pair<std::string, std::int32_t>>;
    {
        auto people = People();
        // Max takes Cyd's slot, which leaves no deleted slot.
        Load(*people, NameRecords(42600, {{2147483646, "Max"}}, true, people.get()),
             TDataCursor::smRecordPrefix);
        std::int32_t id = 10;
        auto post = [&](const char* Name) {
            ++id;
            Post(*people, [&](std::uint8_t* R) {
                people->WriteFieldValue(fID, R, false, false, &id);
                people->WriteFieldValue(fName, R, false, false, Name);
            });
            return TDataCursor::GetRecordID(people->GetCurrentRecordBuffer());
        };
        EXPECT_EQ(post("Top"), 2147483647);
        // Past the top: the first RecordIDs no slot holds.
        EXPECT_EQ(post("Ann"), 3);
        EXPECT_EQ(post("Bob"), 4);
        // A deleted slot gives its own RecordID to the record that takes it.
        DeleteID(*people, 1);
        EXPECT_EQ(post("Eve"), 1);
        EXPECT_EQ(post("Fay"), 5);
        EXPECT_EQ(people->GetLastRecordID(), 2147483647) << "the counter stays at its top";
        people->Resync();
        EXPECT_EQ(ByName(*people), (TNames{{"Ann", 3}, {"Bob", 2}, {"Bob", 4}, {"Eve", 1},
                                           {"Fay", 5}, {"Max", 2147483646}, {"Top", 2147483647}}));
    }
    // Only the counter's own finding: a counter at its top is reported whatever it
    // gives out.
    EXPECT_EQ(VerificationFindings("People"),
              std::vector<std::string>{"Invalid next available record ID of 2147483647"});
    auto people = OpenCursor("People");
    DeleteID(*people, 2);
    EXPECT_EQ(enginetest::CodeOf([&] { ByName(*people); }), 0);
    EXPECT_EQ(ByName(*people), (TNames{{"Ann", 3}, {"Bob", 4}, {"Eve", 1}, {"Fay", 5},
                                       {"Max", 2147483646}, {"Top", 2147483647}}));
}

// Pins the fault that a prefix load kept a record hash that was not its record's:
// the table took the record and its verification then called it damaged.
TEST_F(PrefixRecordIDsTest, ARecordWhoseHashIsNotItsOwnIsRefused) {
    {
        auto people = People();
        // Hal's prefix holds the digest of another record.
        Bytes stream = NameRecords(42600, {{40, "Gil"}, {41, "Hal"}}, true, people.get());
        const Bytes other = NameRecords(42600, {{41, "Hay"}}, true, people.get());
        const std::size_t header = NameRecords(42600, {}, true).size();
        const std::size_t record = (other.size() - header);
        std::copy_n(other.begin() + static_cast<std::ptrdiff_t>(header + 8), 16,
                    stream.begin() + static_cast<std::ptrdiff_t>(header + record + 8));
        const EVOVIDAEngineError e =
            Caught([&] { Load(*people, stream, TDataCursor::smRecordPrefix); });
        EXPECT_EQ(e.ErrorCode, VOVIDA_LOADSTREAMERROR);
        EXPECT_EQ(e.Detail, "Invalid record hash in stream data");
        // The records before it stay, as after any bad record.
        people->Resync();
        EXPECT_EQ(ByName(*people), (std::vector<std::pair<std::string, std::int32_t>>{
                                       {"Ann", 1}, {"Bob", 2}, {"Gil", 40}}));
    }
    EXPECT_TRUE(Verifies("People"));

    // A record whose null auto-increment field the load fills keeps a hash that is
    // its own.
    TTableDefinition numbered = PeopleDefinition();
    numbered.Fields.push_back(MakeField("Seq", kTypeInteger, 0, kSubtypeAutoInc));
    numbered.Fields.back().FieldNumber = 3;
    CreateTable(numbered, "Numbered");
    {
        auto table = OpenCursor("Numbered");
        Load(*table, NameRecords(42600, {{40, "Gil"}}, true, table.get()),
             TDataCursor::smRecordPrefix);
        EXPECT_EQ(table->GetLastAutoIncValue(), 1);
    }
    EXPECT_TRUE(Verifies("Numbered"));
}

TEST_F(PrefixRecordIDsTest, FitRecordIDsAreKeptAndTheCounterRaised) {
    {
        auto people = People();
        // 40 above the counter, 7 below it, held by no slot.
        Load(*people, NameRecords(41700, {{40, "Gil"}, {7, "Hal"}}, true),
             TDataCursor::smRecordPrefix);
        people->Resync();
        EXPECT_EQ(ByName(*people), (std::vector<std::pair<std::string, std::int32_t>>{
                                       {"Ann", 1}, {"Bob", 2}, {"Gil", 40}, {"Hal", 7}}));
        EXPECT_EQ(people->GetLastRecordID(), 40);
        // Records the table numbers itself go on after the highest.
        const std::int32_t id = 9;
        Post(*people, [&](std::uint8_t* R) {
            people->WriteFieldValue(fID, R, false, false, &id);
            people->WriteFieldValue(fName, R, false, false, "Ivy");
        });
        EXPECT_EQ(ByName(*people).back(), (std::pair<std::string, std::int32_t>{"Ivy", 41}));
    }
    EXPECT_TRUE(Verifies("People"));
}

}  // namespace
