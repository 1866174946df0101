// Table streams of a local cursor: saving the records a cursor shows into a memory
// block, and appending the records of such a block to the cursor's table.
//
// A stream, little-endian throughout, with no record count (the records run to the
// end of the block):
//
//   16 bytes   the MD5 digest of the engine's signature text
//   int64      the engine version that wrote it (42600 here)
//   word       the field count, 0 to 1024
//   per field  type code (byte), stored size (word; a byte below version 40200),
//              stored decimals (byte), name length (byte), the name's characters
//   per record with smRecordPrefix: int32 link (the record's physical record
//              number where it was saved), int32 RecordID, 16-byte RecordHash
//              (from version 41800 on), status byte; then per field in the order
//              above a value flag (1 a value follows, 0 null) and the value: a
//              BLOB as an int32 length and its bytes, any other field as its
//              stored size of bytes, as they stand in a record after the null flag
//
// Loading matches the stream's fields to the cursor's by name, so a stream loads
// into a table whose fields are ordered differently, lack some of the stream's
// types, or have more fields (those keep their defaults). Every length the block
// gives is checked against what is left of it before it is used; a block that
// doesn't hold what it says is refused with 11312, and the records appended before
// stay in the table. Into an empty table the index trees are written once, after
// the last record (cursor_bulk_import.cpp).
//
// Records with their prefix keep the stream's RecordIDs, which must then be fit for
// the table: not 0, no two alike, none held by a slot of the table (in use or
// deleted), and not 2147483647, the top of the table's counter. A RecordID ends the
// key of every non-unique index, so a repeated one would give two records one key.
// The stream is read through for its RecordIDs before the first record is
// appended, and one that fails is refused whole with 11312: nothing is written.
// They keep the stream's record hashes too, each of which must be the digest of
// its record's values as the table stores them (what verification checks): a
// record whose hash is not is refused with 11312 when its turn comes.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/lib/engine_signature.h"
#include "storage/lib/field_conversion.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/md5_digest.h"

namespace vovida {

namespace {

constexpr std::int64_t kStreamVersion = 42600;          // the version saving writes
constexpr std::int64_t kWordStoredSizeVersion = 40200;  // stored sizes are words from here
constexpr std::int64_t kPrefixHashVersion = 41800;      // record prefixes hold the hash from here
constexpr std::uint16_t kMaxStreamFields = 1024;
constexpr std::uint16_t kMaxStoredSize = 513;  // the largest value a record holds
constexpr std::size_t kStagingSize = 65536;    // saving collects small pieces here
constexpr std::size_t kDigestSize = std::tuple_size_v<TMD5Digest>;
constexpr std::size_t kPrefixSizeWithoutHash = 4 + 4 + 1;  // link, RecordID, status

// What a field description of a stream says, and the cursor's field it fills.
struct TStreamField {
    std::uint8_t FieldType = 0;
    std::uint16_t StoredSize = 0;
    std::uint8_t StoredDecimals = 0;
    const TCursorFieldDef* Target = nullptr;
};

// The output of saving: small pieces go into a staging buffer that is appended to
// the block when the next piece would overfill it, and at the end; BLOB bytes go
// straight into the block.
class TStreamWriter {
  public:
    explicit TStreamWriter(std::vector<std::uint8_t>& Block) : Block(Block) {
        Staging.reserve(kStagingSize);
    }

    void Put(const void* Bytes, std::size_t Count) {
        if (Staging.size() + Count > kStagingSize) Flush();
        const auto* bytes = static_cast<const std::uint8_t*>(Bytes);
        Staging.insert(Staging.end(), bytes, bytes + Count);
    }
    void PutByte(std::uint8_t Value) { Put(&Value, 1); }
    void PutWord(std::uint16_t Value) {
        std::uint8_t bytes[2];
        PutLE16(bytes, Value);
        Put(bytes, sizeof bytes);
    }
    void PutInt32(std::int32_t Value) {
        std::uint8_t bytes[4];
        PutLE32(bytes, static_cast<std::uint32_t>(Value));
        Put(bytes, sizeof bytes);
    }
    void PutInt64(std::int64_t Value) {
        std::uint8_t bytes[8];
        PutLE64(bytes, static_cast<std::uint64_t>(Value));
        Put(bytes, sizeof bytes);
    }
    // Count bytes at the block's end, after what is staged, for the caller to fill.
    std::uint8_t* Reserve(std::size_t Count) {
        Flush();
        const std::size_t at = Block.size();
        Block.resize(at + Count);
        return Block.data() + at;
    }
    void Flush() {
        Block.insert(Block.end(), Staging.begin(), Staging.end());
        Staging.clear();
    }

  private:
    std::vector<std::uint8_t>& Block;
    std::vector<std::uint8_t> Staging;
};

// Reads a block in place. Take hands out the next Count bytes, or nullptr (nothing
// taken) when fewer are left.
class TStreamReader {
  public:
    TStreamReader(const std::uint8_t* Data, std::uint64_t Size) : Data(Data), Size(Size) {}

    const std::uint8_t* Take(std::uint64_t Count) {
        if (Count > Size - Used) return nullptr;
        const std::uint8_t* at = Data + Used;
        Used += Count;
        return at;
    }
    std::uint64_t Left() const { return Size - Used; }
    std::uint64_t Consumed() const { return Used; }

  private:
    const std::uint8_t* Data;
    std::uint64_t Size;
    std::uint64_t Used = 0;
};

// Keeps the RecordIDs of appended records for a load and clears the flag at its end,
// on every path.
class TKeepRecordIDs {
  public:
    TKeepRecordIDs(TDataCursor& Cursor, bool Keep) : Cursor(Cursor), Keep(Keep) {
        if (Keep) Cursor.KeepRecordID = true;
    }
    ~TKeepRecordIDs() {
        if (Keep) Cursor.KeepRecordID = false;
    }
    TKeepRecordIDs(const TKeepRecordIDs&) = delete;
    TKeepRecordIDs& operator=(const TKeepRecordIDs&) = delete;

  private:
    TDataCursor& Cursor;
    bool Keep;
};

// 11312 for the cursor's table with Detail, naming Field when given.
[[noreturn]] void RaiseLoadError(const TDataCursor& Cursor, std::string_view Detail,
                                 const TFieldDefinition* Field = nullptr) {
    RaiseEngineError(VOVIDA_LOADSTREAMERROR, {}, {}, Cursor.GetDirectory().GetDisplayName(),
                     Cursor.GetDisplayName(), Field ? std::string_view(Field->Name) : "", {},
                     Detail);
}

// Reads the header up to the records: the signature, the version and the field
// descriptions, each matched to the cursor's field of its name (9985 when there is
// none). Progress, when given, follows the bytes read.
std::vector<TStreamField> ReadStreamHeader(TDataCursor& Cursor, TStreamReader& In,
                                           std::int64_t& Version, TProgressSteps* Progress,
                                           std::int64_t BlockSize) {
    const std::uint8_t* signature = In.Take(kDigestSize);
    if (!signature) RaiseLoadError(Cursor, "Invalid signature in stream data");
    TMD5Digest digest;
    std::memcpy(digest.data(), signature, digest.size());
    if (!SameDigestMD5(digest, Cursor.GetEngine().SignatureDigest) &&
        !SameDigestMD5(digest, DigestStringMD5(kDefaultEngineSignature)))
        RaiseLoadError(Cursor, "Invalid signature in stream data");

    const std::uint8_t* version = In.Take(8);
    if (!version) RaiseLoadError(Cursor, "Invalid engine version number in stream data");
    Version = static_cast<std::int64_t>(GetLE64(version));

    const std::uint8_t* count = In.Take(2);
    if (!count || GetLE16(count) > kMaxStreamFields)
        RaiseLoadError(Cursor, "Invalid field count in stream data");
    const std::uint16_t fieldCount = GetLE16(count);
    // Without fields a record has nothing to read.
    if (fieldCount == 0 && In.Left() > 0)
        RaiseLoadError(Cursor, "Invalid field count in stream data");

    const bool byteSizes = Version < kWordStoredSizeVersion;
    std::vector<TStreamField> fields(fieldCount);
    for (TStreamField& field : fields) {
        const std::uint8_t* type = In.Take(1);
        const std::uint8_t* size = type ? In.Take(byteSizes ? 1 : 2) : nullptr;
        const std::uint8_t* decimals = size ? In.Take(1) : nullptr;
        const std::uint8_t* nameLength = decimals ? In.Take(1) : nullptr;
        const std::uint8_t* name = nameLength ? In.Take(*nameLength) : nullptr;
        if (!name) RaiseLoadError(Cursor, "Invalid field definitions in stream data");
        field.FieldType = *type;
        field.StoredSize = byteSizes ? *size : GetLE16(size);
        field.StoredDecimals = *decimals;
        if (field.StoredSize > kMaxStoredSize)
            RaiseLoadError(Cursor, "Invalid field definitions in stream data");
        field.Target = &Cursor.GetFieldDefByName(
            std::string_view(reinterpret_cast<const char*>(name), *nameLength));
        if (Progress) Progress->Report(static_cast<std::int64_t>(In.Consumed()), BlockSize);
    }
    // A field filled twice by one record would leave an open BLOB behind the value
    // that wins.
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (fields[j].Target == fields[i].Target)
                RaiseLoadError(Cursor, "Invalid field definitions in stream data");
    return fields;
}

// The size of a record prefix in a stream of Version.
std::uint64_t PrefixSize(std::int64_t Version) {
    return kPrefixSizeWithoutHash + (Version >= kPrefixHashVersion ? kDigestSize : 0);
}

// The RecordIDs of the prefixed records In holds after the header, in their order,
// up to the first record the block does not hold whole (where loading fails before
// appending it). Reads nothing into a record.
std::vector<std::int32_t> ReadRecordIDs(TStreamReader In, const std::vector<TStreamField>& Fields,
                                        std::int64_t Version) {
    std::vector<std::int32_t> ids;
    const std::uint64_t prefixSize = PrefixSize(Version);
    auto skipValue = [&](const TStreamField& Field) {
        const std::uint8_t* flag = In.Take(1);
        if (!flag) return false;
        if (*flag != 1) return true;
        if (Field.FieldType != kTypeBlob) return In.Take(Field.StoredSize) != nullptr;
        const std::uint8_t* length = In.Take(4);
        if (!length) return false;
        const auto size = static_cast<std::int32_t>(GetLE32(length));
        return size >= 0 && In.Take(static_cast<std::uint64_t>(size)) != nullptr;
    };
    while (In.Left() > 0) {
        const std::uint8_t* prefix = In.Take(prefixSize);
        if (!prefix || !std::all_of(Fields.begin(), Fields.end(), skipValue)) break;
        ids.push_back(static_cast<std::int32_t>(GetLE32(prefix + 4)));
    }
    return ids;
}

// IDs sorted; 11312 for a RecordID of 0 (never given), one that is there twice, or
// 2147483647: the table's counter would stand at its top, from where each new
// record's RecordID has to be looked up among those the slots hold.
std::vector<std::int32_t> SortedDistinctRecordIDs(const TDataCursor& Cursor,
                                                  std::vector<std::int32_t> IDs) {
    std::sort(IDs.begin(), IDs.end());
    if (std::binary_search(IDs.begin(), IDs.end(), 0))
        RaiseLoadError(Cursor, "Invalid record ID 0 in stream data");
    if (!IDs.empty() && IDs.back() == kLastCounterValue)
        RaiseLoadError(Cursor, "Record ID " + std::to_string(kLastCounterValue) +
                                   " in stream data would use up the table's record IDs");
    const auto twice = std::adjacent_find(IDs.begin(), IDs.end());
    if (twice != IDs.end())
        RaiseLoadError(Cursor, "Duplicate record ID " + std::to_string(*twice) + " in stream data");
    return IDs;
}

}  // namespace

// ---------------------------------------------------------------------------
// Saving

std::vector<std::uint8_t> TDataCursor::SaveToStream(TStreamMode Mode,
                                                    bool ProgressEventWanted) {
    if (IsRemote()) return RemoteSaveToStream(Mode, ProgressEventWanted);
    std::vector<std::uint8_t> block;
    TStreamWriter out(block);
    const TMD5Digest& signature = GetEngine().SignatureDigest;
    out.Put(signature.data(), signature.size());
    out.PutInt64(kStreamVersion);
    out.PutWord(static_cast<std::uint16_t>(FieldDefs.size()));
    for (const TCursorFieldDef& field : FieldDefs) {
        out.PutByte(field.FieldType);
        out.PutWord(field.PhysicalSize);
        out.PutByte(field.PhysicalDecimals);
        const std::size_t nameLength = std::min<std::size_t>(field.Name.size(), 255);
        out.PutByte(static_cast<std::uint8_t>(nameLength));
        out.Put(field.Name.data(), nameLength);
    }

    TProgressSteps progress(*this);
    SetToBegin();
    const std::int32_t total = GetRecordCount();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize), 0);
    std::int32_t saved = 0;
    while (GetNextRecord(record.data()) == 0) {
        SetRecordLink(record.data(), GetPhysicalRecordNumber());
        if (Mode == smRecordPrefix) {
            out.PutInt32(GetRecordLink(record.data()));
            out.PutInt32(GetRecordID(record.data()));
            const TMD5Digest hash = GetRecordHash(record.data());
            out.Put(hash.data(), hash.size());
            out.PutByte(GetRecordStatus(record.data()));
        }
        for (const TCursorFieldDef& field : FieldDefs) {
            const std::uint8_t* at = record.data() + field.NullFlagOffset;
            if (at[0] == 0) {
                out.PutByte(0);
                continue;
            }
            out.PutByte(1);
            if (field.FieldType != kTypeBlob) {
                out.Put(at + 1, field.PhysicalSize);
                continue;
            }
            const std::int32_t size =
                OpenBlob(field.FieldNumber, record.data(), false, false, bmRead);
            try {
                out.PutInt32(size);
                if (size > 0)
                    ReadBlob(field.FieldNumber, record.data(), false, size,
                             out.Reserve(static_cast<std::size_t>(size)), 0);
            } catch (...) {
                FreeBlob(field.FieldNumber, record.data(), false);
                throw;
            }
            FreeBlob(field.FieldNumber, record.data(), false);
        }
        progress.Report(++saved, total);
    }
    out.Flush();
    progress.Finish();
    return block;
}

// ---------------------------------------------------------------------------
// Loading

void TDataCursor::LoadFromStream(const std::uint8_t* Block, std::int64_t BlockSize,
                                 TStreamMode Mode, bool ProgressEventWanted,
                                 bool RecordErrorEventWanted) {
    if (IsRemote()) {
        CheckWritable();
        if (BlockSize > std::numeric_limits<std::int32_t>::max()) RaiseCursorError(VOVIDA_OUTOFRANGE);
        RemoteLoadFromStream(Block, static_cast<std::int32_t>(std::max<std::int64_t>(BlockSize, 0)),
                             Mode, ProgressEventWanted, RecordErrorEventWanted);
        return;
    }
    TProgressSteps progress(*this);
    if (BlockSize < 1) {
        progress.Finish();
        return;
    }
    // A missing block reads as one of no bytes: its signature is missing.
    TStreamReader in(Block, Block ? static_cast<std::uint64_t>(BlockSize) : 0);
    std::int64_t version = 0;
    const std::vector<TStreamField> fields =
        ReadStreamHeader(*this, in, version, &progress, BlockSize);

    const bool withPrefix = Mode == smRecordPrefix;
    const bool prefixHash = version >= kPrefixHashVersion;
    const std::uint64_t prefixSize = PrefixSize(version);
    if (withPrefix) ReserveStreamRecordIDs(ReadRecordIDs(in, fields, version));
    TKeepRecordIDs keepIDs(*this, withPrefix);

    std::size_t valueSize = std::max<std::size_t>(kValueBufferMinSize, kMaxStoredSize + 1);
    for (const TCursorFieldDef& field : FieldDefs)
        valueSize = std::max<std::size_t>(valueSize, field.PhysicalSize + 1u);
    std::vector<std::uint8_t> value(valueSize);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));

    // Into an empty table the indexes are written once, after the last record.
    BeginBulkImport();
    try {
        while (in.Left() > 0) {
            InitRecordBuffer(record.data());
            if (withPrefix) {
                const std::uint8_t* prefix = in.Take(prefixSize);
                if (!prefix) RaiseLoadError(*this, "Invalid record prefix in stream data");
                SetRecordLink(record.data(), static_cast<std::int32_t>(GetLE32(prefix)));
                SetRecordID(record.data(), static_cast<std::int32_t>(GetLE32(prefix + 4)));
                if (prefixHash) {
                    TMD5Digest hash;
                    std::memcpy(hash.data(), prefix + 8, hash.size());
                    SetRecordHash(record.data(), hash);
                }
            }
            for (const TStreamField& source : fields) {
                const TCursorFieldDef& target = *source.Target;
                const std::uint8_t* flag = in.Take(1);
                if (!flag) RaiseLoadError(*this, "Invalid NULL byte in stream data", &target);
                if (*flag != 1) {
                    WriteFieldValueByDef(target, record.data(), false, false, nullptr);
                    continue;
                }
                const bool sourceBlob = source.FieldType == kTypeBlob;
                if (sourceBlob != (target.FieldType == kTypeBlob))
                    RaiseLoadError(*this, "Invalid data value in stream data", &target);
                if (sourceBlob) {
                    const std::uint8_t* length = in.Take(4);
                    const auto size =
                        length ? static_cast<std::int32_t>(GetLE32(length)) : std::int32_t{-1};
                    if (size < 0)
                        RaiseLoadError(*this, "Invalid BLOB field size in stream data", &target);
                    const std::uint8_t* bytes = in.Take(static_cast<std::uint64_t>(size));
                    if (!bytes)
                        RaiseLoadError(*this, "Invalid BLOB data value in stream data", &target);
                    OpenBlob(target.FieldNumber, record.data(), false, false, bmReadWrite);
                    WriteBlob(target.FieldNumber, record.data(), false, size, bytes, 0);
                    continue;
                }
                const std::uint8_t* bytes = in.Take(source.StoredSize);
                if (!bytes) RaiseLoadError(*this, "Invalid data value in stream data", &target);
                std::fill(value.begin(), value.end(), std::uint8_t{0});
                std::memcpy(value.data(), bytes, source.StoredSize);
                if ((source.FieldType != target.FieldType ||
                     source.StoredSize != target.PhysicalSize) &&
                    !ConvertFieldValue(source.FieldType, source.StoredSize, source.StoredDecimals,
                                       target.FieldType, target.PhysicalSize,
                                       target.PhysicalDecimals, value.data()))
                    RaiseLoadError(*this, "Invalid data value in stream data", &target);
                WriteFieldValueByDef(target, record.data(), false, false, value.data());
            }
            // A kept hash must be the record's, or verification finds the record
            // damaged. Once it is, computing it gives the same, and the right one
            // when the append gives a null auto-increment field its value.
            if (withPrefix && prefixHash &&
                !SameDigestMD5(ComputeRecordHash(record.data()), GetRecordHash(record.data())))
                RaiseLoadError(*this, "Invalid record hash in stream data");
            AppendRecord(record.data(), false, withPrefix, false, false,
                         !withPrefix || !prefixHash || HasAutoInc);
            FreeAllBlobs(true);
            KeepBulkImportInBudget();
            progress.Report(static_cast<std::int64_t>(in.Consumed()), BlockSize);
        }
        EndBulkImport();
    } catch (...) {
        FreeAllBlobs(true);
        EndBulkImportAfterFailure();
        if (!withPrefix) {
            try {
                Resync();
            } catch (...) {
                // The load's own error is the one to report.
            }
        }
        throw;
    }
    progress.Finish();
    if (!withPrefix) Resync();
}

void TDataCursor::CheckStreamRecordIDs(const std::uint8_t* Block, std::int64_t BlockSize) {
    if (!Block || BlockSize < 1) return;
    TStreamReader in(Block, static_cast<std::uint64_t>(BlockSize));
    std::int64_t version = 0;
    const std::vector<TStreamField> fields = ReadStreamHeader(*this, in, version, nullptr, 0);
    SortedDistinctRecordIDs(*this, ReadRecordIDs(in, fields, version));
}

void TDataCursor::ReserveStreamRecordIDs(const std::vector<std::int32_t>& IDs) {
    if (IDs.empty()) return;
    const std::vector<std::int32_t> sorted = SortedDistinctRecordIDs(*this, IDs);
    // Under the write lock (or the transaction's), so that no other session appends
    // between the look at the slots and the counter raised past the stream's IDs.
    TChangeLocks locks(*this);
    // Every slot counts, a deleted one too, as verification holds no two slots to
    // one RecordID.
    std::int32_t held = 0;
    LookAtEverySlot([&](const TRecord& Record) {
        if (std::binary_search(sorted.begin(), sorted.end(), Record.GetRecordID()))
            held = Record.GetRecordID();
        return held == 0;
    });
    if (held != 0)
        RaiseLoadError(*this, "Record ID " + std::to_string(held) +
                                  " in stream data is already in the table");
    // The counter goes where the appends take it, before the first of them.
    std::vector<std::uint8_t> prefix(kRecordPrefixSize, 0);
    const std::int32_t last = GetLastRecordID();
    for (const std::int32_t id : IDs) {
        SetRecordID(prefix.data(), id);
        AssignRecordID(prefix.data(), true);
    }
    if (GetLastRecordID() != last) FlushBuffers(false, false, false, false, true);
    locks.Release(false);
}

}  // namespace vovida
