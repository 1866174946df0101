// Upgrading a table written by an older table version (1.00 to 3.00, version bytes
// 0 to 5) to the current version 4.00 (byte 6).
//
// The old files are read, never written. A complete new table is made first, in
// the database under a name of no other table: the data file (header, field
// definitions, record slots), the index file (header and index definitions;
// version 3.00's text-index parameter pages carried over) and the BLOB file (header
// and blocks). A repair with a forced index rebuild then completes it: every index
// built, the records counted, the BLOB blocks stamped with their records' BLOB
// numbers. Only then do the old files step aside under the upgrade extensions and
// the new ones take the table's names, as one change (TTableFileMoves): a failure
// or a dying process at any point leaves the table all old or all new, and the new
// table is never seen unrepaired. Every offset, length and count read from an old
// file is checked against what the file holds before it is used.
//
// Older layouts (little-endian), besides the 127-byte data header (data_file.h):
//
// Field definitions follow the data header at offset 127, 265 bytes each in
// versions 0-2 and 768 bytes in versions 3-5; the record slots follow them.
//
//   Member                        265-byte form        768-byte form
//   field number, word            0                    0
//   name, short string of 30      2                    2
//   description, of 50            33                   33
//   type, subtype, size, decimals 84, 85, 86, 87       84, 85, 86, 87 (bytes)
//   decimals of BCD values        (those at 87)        89
//   record offset, word           88                   90
//   required                      90                   92
//   character case                (none)               93 (versions 4-5)
//   default, minimum, maximum     92, 143, 194         94, 145, 196 (short strings of 50)
//
// Record slot (old record size): status, link and RecordID (the first 9 bytes of
// the current prefix), then each field at its old offset: a null flag and the
// value, stored as now except BLOB values (versions 0-3: an int32 byte offset into
// the BLOB file; version 4: that offset and an int32 BLOB number; version 5 as now)
// and BCD values (versions 0-4: an int64 whose last decimal digit counts the
// decimals of the others, ScaledIntToCurrency).
//
// Index file: a header of 2560 bytes (versions 0-2) or 4096 bytes (versions 3-5):
// int32 change counter at 0, the secondary index count at 13, then from 14 the
// definitions of the primary index and the secondary indexes, 76 or 120 bytes each:
//
//   Member                        76-byte form         120-byte form
//   name, short string of 30      0                    0
//   key size                      31 (byte)            31 (word)
//   descending, case-insensitive  32, 33               33, 34
//   unique, key compression       34, (none)           35, 36
//   number of key fields          35                   37
//   key field numbers, 16 words   36                   54
//
// In the 4096-byte header byte 3978 set means the table has no primary index of its
// own; version 5 keeps the text index's field count (byte) at 3891, its 16 field
// numbers (words) at 3908 and the first page of its parameter chain (int32, 0 for
// none) at 3950. Page n lies at 4096 x n, 4096 bytes; a parameter page holds the
// next page of its chain as an int32 at 7, like a current raw page.
//
// BLOB file: a 512-byte header (int32 change counter at 0, int32 head of the free
// block chain at 9, int32 next new block at 13), then blocks of the table's old
// block size with the current 18-byte block header (prior and next block at 0 and
// 4). Versions 0-4 give the free chain head, the next new block and the links as
// byte offsets into the file.
//
// An encrypted older table keeps its definitions (each), record slots (each),
// index header, parameter pages (each), BLOB header and blocks (the 18-byte block
// header and the data apart) scrambled with the older tables' scrambler keys
// (data_file.h); each piece starts the scrambler anew. The new files are enciphered
// as the current format has it, with the table password's cipher.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "storage/engine/base_file.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/engine_file.h"
#include "storage/engine/field_storage.h"
#include "storage/engine/rollback_journal.h"
#include "storage/engine/table_file_moves.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/currency.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/number_text.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"

namespace vovida {

namespace {

// The version text of the current table version.
constexpr const char* kCurrentVersionText = "4.00";

// Older field definitions.
constexpr std::int32_t kOldDefinitionsAt = kOlderDataHeaderSize;
constexpr std::int32_t kOldDefNameAt = 2;
constexpr std::int32_t kOldDefNameLength = 30;
constexpr std::int32_t kOldDefDescriptionAt = 33;
constexpr std::int32_t kOldDefDescriptionLength = 50;
constexpr std::int32_t kOldDefTypeAt = 84;
constexpr std::int32_t kOldDefSubtypeAt = 85;
constexpr std::int32_t kOldDefSizeAt = 86;
constexpr std::int32_t kOldDefDecimalsAt = 87;
constexpr std::int32_t kOldValueTextLength = 50;

struct TOldDefinitionLayout {
    std::int32_t Size;
    std::int32_t BcdDecimalsAt;
    std::int32_t OffsetAt;
    std::int32_t RequiredAt;
    std::int32_t CharCaseAt;  // -1: none
    std::int32_t DefaultAt;
    std::int32_t MinAt;
    std::int32_t MaxAt;
};
constexpr TOldDefinitionLayout kSmallDefinition{265, kOldDefDecimalsAt, 88, 90, -1, 92, 143, 194};
constexpr TOldDefinitionLayout kLargeDefinition{768, 89, 90, 92, 93, 94, 145, 196};

// Older record slots.
constexpr std::int32_t kOldBlobOffsetSize = 4;    // versions 0-3
constexpr std::int32_t kOldBlobValueSize = 8;     // versions 4-5
constexpr std::int32_t kOldBcdSize = 8;           // versions 0-4

// Older index files.
struct TOldIndexLayout {
    std::int32_t HeaderSize;
    std::int32_t DefinitionSize;
    bool KeySizeWord;
    std::int32_t KeySizeAt;
    std::int32_t DescendingAt;
    std::int32_t CaseInsensitiveAt;
    std::int32_t UniqueAt;
    std::int32_t CompressionAt;  // -1: none
    std::int32_t FieldCountAt;
    std::int32_t FieldNumbersAt;
};
constexpr TOldIndexLayout kSmallIndex{2560, 76, false, 31, 32, 33, 34, -1, 35, 36};
constexpr TOldIndexLayout kLargeIndex{4096, 120, true, 31, 33, 34, 35, 36, 37, 54};
constexpr std::int32_t kOldIndexCountAt = 13;
constexpr std::int32_t kOldIndexDefinitionsAt = 14;
constexpr std::int32_t kOldIndexNameLength = 30;
constexpr std::int32_t kOldKeyFields = 16;
constexpr std::int32_t kOldNoPrimaryIndexAt = 3978;
constexpr std::int32_t kOldTextFieldCountAt = 3891;
constexpr std::int32_t kOldTextFieldsAt = 3908;
constexpr std::int32_t kOldTextParamsPageAt = 3950;
constexpr std::int32_t kOldPageSize = kOlderIndexPageSize;
constexpr std::int32_t kPageNextAt = 7;

// Older BLOB files.
constexpr std::int32_t kOldBlobFreeBlockAt = 9;
constexpr std::int32_t kOldBlobNextBlockAt = 13;
constexpr std::int32_t kBlockPriorAt = 0;
constexpr std::int32_t kBlockNextAt = 4;

// The block number that an older byte offset into a file of Size-byte elements
// after a 512-byte header stands for: 0 for 0 (none); -1, which no check takes for
// a block, for an offset that is not one of an element's start.
std::int32_t OffsetToBlock(std::int32_t Offset, std::int32_t Size) {
    if (Offset == 0) return 0;
    const std::int64_t from = std::int64_t{Offset} - kTableHeaderSize;
    if (from < 0 || from % Size != 0) return -1;
    return static_cast<std::int32_t>(from / Size + 1);
}

// An old file of the table, opened to be read: every read is checked against the
// file's size.
class TOldFile {
  public:
    TOldFile(TDataCursor& Cursor, const std::string& Name, bool InMemory)
        : Cursor(Cursor), File(Cursor.GetEngine()) {
        File.Name = Name;
        File.InMemory = InMemory;
        File.ReadOnly = true;
        File.Exclusive = true;
        File.Open();
        Size = File.GetSize();
    }
    std::int64_t GetSize() const { return Size; }
    // Whether Count bytes from Offset lie in the file.
    bool Holds(std::int64_t Offset, std::int64_t Count) const {
        return Offset >= 0 && Count >= 0 && Offset <= Size && Count <= Size - Offset;
    }
    // Reads Count bytes at Offset; Code when the file does not hold them.
    void Read(std::int64_t Offset, std::uint8_t* Bytes, std::int32_t Count, std::uint16_t Code) {
        if (!Holds(Offset, Count)) Cursor.RaiseCursorError(Code);
        TFileAccessGuard<TEngineFile> lock(File);
        if (File.Seek(0, Offset) != Offset) Cursor.RaiseCursorError(VOVIDA_READERR);
        if (File.Read(Bytes, Count, true) != Count) Cursor.RaiseCursorError(Code);
    }

  private:
    TDataCursor& Cursor;
    TEngineFile File;
    std::int64_t Size = 0;
};

// A new file, written at offsets.
class TNewFile {
  public:
    TNewFile(TDataEngine& Engine, const std::string& Name, bool InMemory) : File(Engine) {
        File.Name = Name;
        File.InMemory = InMemory;
        File.CreateFile();
    }
    void Write(std::int64_t Offset, const std::uint8_t* Bytes, std::int32_t Count) {
        TFileAccessGuard<TEngineFile> lock(File);
        if (File.Seek(0, Offset) != Offset) {
            RecordOSError();
            RaiseEngineError(VOVIDA_WRITEERR, {}, {}, {}, File.Name);
        }
        File.Write(Bytes, Count);
    }
    void Close() { File.Close(); }

  private:
    TEngineFile File;
};

// One field of an older table: its new definition and where its old value lies.
struct TOldField {
    TFieldDefinition Definition;
    std::int32_t OldOffset = 0;  // of the null flag in the old record
    std::int32_t OldWidth = 0;   // bytes of the old value
    std::uint8_t BcdDecimals = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// The work of one upgrade

class TDataCursor::TTableUpgrade {
  public:
    explicit TTableUpgrade(TDataCursor& Cursor);
    // Removes the new files that did not take the table's place.
    ~TTableUpgrade();
    TTableUpgrade(const TTableUpgrade&) = delete;
    TTableUpgrade& operator=(const TTableUpgrade&) = delete;

    // Reads the old data header; false, after its log line, for a table at the
    // current version or a newer one.
    bool ReadVersion();
    // The session's entry of an encrypted table's password, asking the session's
    // handler while there is none (10498 when it declines).
    void TakePassword();
    void ConvertDataFile();
    void ConvertIndexFile();
    void ConvertBlobFile();
    // The repair that completes the new table before it takes the table's place:
    // every index built, the record count set, each BLOB block stamped with its
    // record's BLOB number.
    void RepairNewTable(bool ProgressEventWanted, bool LogEventWanted);
    // The old files step aside under the upgrade extensions and the new ones take
    // their names, as one change.
    void SwapFiles();

  private:
    [[noreturn]] void Raise(std::uint16_t Code) const { Cursor.RaiseCursorError(Code); }
    void Log(const std::string& Line) const { Cursor.DoLogMessage(Line); }
    std::string UpgradedLine(const std::string& What) const {
        return What + Name + " upgraded to latest table version " + kCurrentVersionText;
    }
    void Descramble(std::uint8_t* Bytes, std::int32_t Count) const {
        if (Encrypted)
            ScrambleBuffer(Bytes, static_cast<std::uint32_t>(Count), kOlderScrambleKeyLow,
                           kOlderScrambleKeyHigh);
    }
    void Encipher(std::uint8_t* Bytes, std::int32_t Count) const {
        if (Encrypted) Engine.EncryptBuffer(Key.GetCipher(), Bytes, Count);
    }
    // A new file of Kind of the new table (the table's extension for Kind).
    TNewFile MakeNewFile(TTableFileKind Kind);
    // The path of table Table's file with Extension, in the case the folder has it in.
    std::string TablePath(const std::string& Table, const std::string& Extension) const;

    TDataCursor& Cursor;
    TDataEngine& Engine;
    TDataDirectory& Directory;
    const std::string Name;  // the table's name in log lines
    const bool InMemory;

    std::array<std::string, kTableFileKinds> OldNames;      // the table's files
    std::array<std::string, kTableFileKinds> UpgradeNames;  // where they go
    std::array<std::string, kTableFileKinds> NewNames;      // the new files, empty when none
    std::string NewTable;  // the new files' table name in the database, once made
    bool Swapped = false;  // the new files are the table's

    std::array<std::uint8_t, kOlderDataHeaderSize> OldHeader{};
    std::array<std::uint8_t, kTableHeaderSize> NewHeader{};  // the new data header
    std::uint8_t Version = 0;
    bool Encrypted = false;
    std::string Password;  // an encrypted table's descrambled password
    TDataPassword Key;     // the session's entry of it
    TLocaleID Locale = 0;
    std::int32_t OldRecordSize = 0;
    std::int32_t OldBlockSize = 0;
    std::int32_t NewBlockSize = 0;
    std::int32_t NextSlot = 1;  // old slots 1 to NextSlot - 1
    std::int32_t BlobFieldCount = 0;
    std::vector<TOldField> Fields;
};

TDataCursor::TTableUpgrade::TTableUpgrade(TDataCursor& Cursor)
    : Cursor(Cursor),
      Engine(Cursor.GetEngine()),
      Directory(Cursor.GetDirectory()),
      Name(Cursor.GetDisplayName()),
      InMemory(Cursor.GetDirectory().IsInMemory()),
      Key(Cursor.GetEngine()) {
    for (std::size_t kind = 0; kind < kTableFileKinds; ++kind) {
        OldNames[kind] = TablePath(Cursor.GetTableName(), Engine.TableExtension(kind));
        UpgradeNames[kind] = TablePath(Cursor.GetTableName(), Engine.TableUpgradeExtension(kind));
    }
}

TDataCursor::TTableUpgrade::~TTableUpgrade() {
    if (Swapped || NewTable.empty()) return;
    try {
        Directory.ForgetTable(NewTable);
    } catch (...) {
    }
    for (const std::string& name : NewNames)
        if (!name.empty() && Engine.FileExists(name, InMemory)) Engine.DeleteFile(name, InMemory);
}

std::string TDataCursor::TTableUpgrade::TablePath(const std::string& Table,
                                                  const std::string& Extension) const {
    const std::string path = Directory.TableFilePath(Table, Extension);
    return InMemory ? path : ResolveFileName(path);
}

TNewFile TDataCursor::TTableUpgrade::MakeNewFile(TTableFileKind Kind) {
    // The new files are a table of the database under a name of no other table, so
    // that the repair can complete it before it takes the table's place.
    if (NewTable.empty()) {
        const std::string data = Engine.GetUniqueFileName(Directory.GetDirectoryPath(),
                                                          Engine.TableDataExtension, InMemory);
        NewTable = ExtractBaseFileName(data, Engine.TableDataExtension);
        NewNames[tfData] = data;
    }
    NewNames[Kind] = TablePath(NewTable, Engine.TableExtension(Kind));
    return TNewFile(Engine, NewNames[Kind], InMemory);
}

// ---------------------------------------------------------------------------
// The data file

bool TDataCursor::TTableUpgrade::ReadVersion() {
    TOldFile old(Cursor, OldNames[tfData], InMemory);
    // A current header is longer than an older one; the version byte decides.
    std::uint8_t head[kOlderVersionAt + 1];
    old.Read(0, head, kOlderVersionAt + 1, VOVIDA_BADSIGNATURE);
    Version = head[kOlderVersionAt];
    if (Version == kTableFileVersion) {
        Log(Name + " is already at the highest table version of " + kCurrentVersionText +
            ", upgrade aborted");
        return false;
    }
    if (Version > kTableFileVersion) {
        Log(Name + " is already at a higher table version then the current engine version" +
            ", upgrade aborted");
        return false;
    }
    old.Read(0, OldHeader.data(), kOlderDataHeaderSize, VOVIDA_HEADERCORRUPT);
    NewHeader = ConvertOlderDataHeader(OldHeader.data(), Engine.SignatureDigest, Password);
    Encrypted = OldHeader[kOlderEncryptedAt] != 0;
    Locale = MakeDWord(GetLE16(OldHeader.data() + kOlderLocaleAt),
                       GetLE16(OldHeader.data() + kOlderLocaleAt + 2));
    OldRecordSize = GetLE16(OldHeader.data() + kOlderRecordSizeAt);
    OldBlockSize = static_cast<std::int32_t>(GetLE32(OldHeader.data() + kOlderBlobBlockSizeAt));
    NextSlot = static_cast<std::int32_t>(GetLE32(OldHeader.data() + kOlderNextNewSlotAt));
    return true;
}

void TDataCursor::TTableUpgrade::TakePassword() {
    if (!Encrypted) return;
    TDataSession& session = Cursor.GetSession();
    while (!session.PasswordExists(Password))
        if (!session.DoPassword()) Raise(VOVIDA_NOTSUFFTABLERIGHTS);
    Key.Assign(*session.FindPassword(Password));
    TMD5Digest check = Key.GetDigest();
    Engine.EncryptBuffer(Key.GetCipher(), check.data(), static_cast<std::int32_t>(check.size()));
    std::memcpy(NewHeader.data() + kPasswordCheckAt, check.data(), check.size());
}

void TDataCursor::TTableUpgrade::ConvertDataFile() {
    TOldFile old(Cursor, OldNames[tfData], InMemory);
    const TOldDefinitionLayout& layout = Version >= 3 ? kLargeDefinition : kSmallDefinition;
    const std::int32_t fieldCount = GetLE16(OldHeader.data() + kOlderFieldCountAt);
    if (!OlderDataHeaderIsPlausible(OldHeader.data())) Raise(VOVIDA_HEADERCORRUPT);
    const std::int64_t slotsAt = kOldDefinitionsAt + std::int64_t{fieldCount} * layout.Size;
    std::vector<std::uint8_t> definitions(static_cast<std::size_t>(slotsAt - kOldDefinitionsAt));
    old.Read(kOldDefinitionsAt, definitions.data(), static_cast<std::int32_t>(definitions.size()),
             VOVIDA_HEADERCORRUPT);

    // Field definitions.
    TProgressSteps fieldStep(Cursor, "Upgrading field definitions for " + Name);
    std::int32_t offset = kRecordPrefixSize;
    for (std::int32_t i = 0; i < fieldCount; ++i) {
        std::uint8_t* bytes = definitions.data() + static_cast<std::size_t>(i) * layout.Size;
        Descramble(bytes, layout.Size);
        auto text = [&](std::int32_t At, std::int32_t Length) {
            return GetShortString(bytes + At, static_cast<std::size_t>(Length) + 1);
        };
        TOldField field;
        TFieldDefinition& d = field.Definition;
        d.FieldNumber = static_cast<std::int16_t>(GetLE16(bytes));
        d.Name = text(kOldDefNameAt, kOldDefNameLength);
        d.Description = text(kOldDefDescriptionAt, kOldDefDescriptionLength);
        d.FieldType = bytes[kOldDefTypeAt];
        d.Subtype = bytes[kOldDefSubtypeAt];
        d.Size = bytes[kOldDefSizeAt];
        d.Decimals = bytes[kOldDefDecimalsAt];
        d.Required = bytes[layout.RequiredAt] != 0;
        d.CharCase = Version >= 4 ? bytes[layout.CharCaseAt] : 0;
        d.DefaultValue = text(layout.DefaultAt, kOldValueTextLength);
        d.MinValue = text(layout.MinAt, kOldValueTextLength);
        d.MaxValue = text(layout.MaxAt, kOldValueTextLength);
        field.OldOffset = GetLE16(bytes + layout.OffsetAt);
        field.BcdDecimals = bytes[layout.BcdDecimalsAt];
        // Completed as a new table's fields are: sizes only where the type has
        // them, decimals only for BCD, BLOB subtypes the engine knows.
        if (d.FieldType != kTypeString && d.FieldType != kTypeBytes && d.FieldType != kTypeVarBytes)
            d.Size = 0;
        if (d.FieldType != kTypeBcd) d.Decimals = 0;
        if (d.FieldType == kTypeBlob && d.Subtype != kSubtypeMemo && d.Subtype != kSubtypeGraphic)
            d.Subtype = kSubtypeNone;
        if (Version <= 4) {
            TLocaleFormatSwitch formats(Engine, Locale);
            for (std::string* value : {&d.DefaultValue, &d.MinValue, &d.MaxValue})
                *value = ConvertOldValueText(*value, d.FieldType);
        }
        if (AnsiSameText(d.Name, RecordIDDefinition().Name) ||
            AnsiSameText(d.Name, RecordHashDefinition().Name)) {
            Log("Field name '" + d.Name + "' is a reserved field name and has been changed to '_" +
                d.Name + "'");
            d.Name = LeftSubstring("_" + d.Name, kMaxFieldNameLength);
        }
        SetFieldPhysicalSize(d);
        SetFieldPhysicalDecimals(d);
        d.NullFlagOffset = static_cast<std::uint16_t>(std::min(offset, 0xFFFF));
        offset += d.PhysicalSize + 1;

        if (d.FieldType == kTypeBlob) {
            ++BlobFieldCount;
            field.OldWidth = Version <= 3 ? kOldBlobOffsetSize : kOldBlobValueSize;
        } else if (d.FieldType == kTypeBcd && Version <= 4) {
            field.OldWidth = kOldBcdSize;
        } else {
            field.OldWidth = d.PhysicalSize;
        }
        if (field.OldOffset < kOlderRecordPrefixSize ||
            field.OldOffset + 1 + field.OldWidth > OldRecordSize)
            Raise(VOVIDA_HEADERCORRUPT);
        Fields.push_back(std::move(field));
        fieldStep.Report(i + 1, fieldCount);
    }
    fieldStep.Finish();
    const std::int32_t recordSize = (offset + 7) / 8 * 8;
    if (recordSize > kMaxRecordSize) Raise(VOVIDA_RECTOOBIG);
    if (BlobFieldCount > kMaxBlobFieldCount) Raise(VOVIDA_BLOBLIMIT);
    // Blocks keep the data lengths they have: a chain whose blocks grew would no
    // longer hold what the block size says it must.
    NewBlockSize = (OldBlockSize + 7) / 8 * 8;
    if (BlobFieldCount > 0 && (NewBlockSize != OldBlockSize || !IsValidBlobBlockSize(OldBlockSize)))
        Raise(VOVIDA_BLOBLIMIT);
    const std::int32_t slots = NextSlot - 1;
    if (!old.Holds(slotsAt, std::int64_t{slots} * OldRecordSize)) Raise(VOVIDA_FILECORRUPT);

    std::uint8_t* h = NewHeader.data();
    PutLE16(h + kRecordSizeAt, static_cast<std::uint16_t>(recordSize));
    PutLE16(h + kFieldCountAt, static_cast<std::uint16_t>(fieldCount));
    PutLE16(h + kBlobFieldCountAt, static_cast<std::uint16_t>(BlobFieldCount));
    PutLE32(h + kBlobBlockSizeAt, static_cast<std::uint32_t>(NewBlockSize));
    // Older records kept no BLOB numbers: each BLOB field of each slot gets its own.
    if (Version < 4)
        PutLE32(h + kLastBlobNumberAt,
                static_cast<std::uint32_t>(std::int64_t{BlobFieldCount} * slots));

    TNewFile file = MakeNewFile(tfData);
    file.Write(0, NewHeader.data(), kTableHeaderSize);
    std::vector<std::uint8_t> area(static_cast<std::size_t>(fieldCount) * kFieldDefinitionSize);
    for (std::int32_t i = 0; i < fieldCount; ++i)
        EncodeFieldDefinition(Fields[static_cast<std::size_t>(i)].Definition,
                              area.data() + static_cast<std::size_t>(i) * kFieldDefinitionSize);
    Encipher(area.data(), static_cast<std::int32_t>(area.size()));
    if (!area.empty())
        file.Write(kTableHeaderSize, area.data(), static_cast<std::int32_t>(area.size()));
    Log(UpgradedLine("Field definitions of "));

    // Records.
    TProgressSteps recordStep(Cursor, "Upgrading records for " + Name);
    std::vector<std::uint8_t> source(static_cast<std::size_t>(OldRecordSize));
    std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize));
    std::vector<std::uint8_t> hashed(static_cast<std::size_t>(recordSize));
    const std::int64_t recordsAt = kTableHeaderSize + static_cast<std::int64_t>(area.size());
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
        old.Read(slotsAt + std::int64_t{slot - 1} * OldRecordSize, source.data(), OldRecordSize,
                 VOVIDA_FILECORRUPT);
        Descramble(source.data(), OldRecordSize);
        std::fill(record.begin(), record.end(), std::uint8_t{0});
        std::memcpy(record.data(), source.data(), kOlderRecordPrefixSize);
        std::int32_t blob = 0;
        for (const TOldField& field : Fields) {
            const TFieldDefinition& d = field.Definition;
            const std::uint8_t* from = source.data() + field.OldOffset;
            std::uint8_t* to = record.data() + d.NullFlagOffset;
            if (d.FieldType == kTypeInteger && d.Subtype == kSubtypeAutoInc) {
                to[0] = 1;
                std::memcpy(to + 1, from + 1, 4);
            } else if (d.FieldType == kTypeBlob) {
                ++blob;
                to[0] = from[0];
                if (Version == 5) {
                    std::memcpy(to + 1, from + 1, kOldBlobValueSize);
                    continue;
                }
                const auto offsetValue = static_cast<std::int32_t>(GetLE32(from + 1));
                PutLE32(to + 1,
                        static_cast<std::uint32_t>(OffsetToBlock(offsetValue, OldBlockSize)));
                const std::uint32_t number =
                    Version == 4 ? GetLE32(from + 5)
                                 : static_cast<std::uint32_t>(
                                       std::int64_t{slot - 1} * BlobFieldCount + blob);
                PutLE32(to + 5, number);
            } else if (d.FieldType == kTypeBcd && Version <= 4) {
                to[0] = from[0];
                if (from[0] == 0) continue;
                TBcd bcd;
                const Currency value =
                    ScaledIntToCurrency(static_cast<std::int64_t>(GetLE64(from + 1)));
                if (!CurrencyToBcdValue(field.BcdDecimals, bcd, value)) Raise(VOVIDA_FILECORRUPT);
                StoreBcd(bcd, to + 1);
            } else {
                std::memcpy(to, from, static_cast<std::size_t>(d.PhysicalSize) + 1);
            }
        }
        // The hash leaves BLOB fields out, as a record change computes it.
        hashed = record;
        for (const TOldField& field : Fields)
            if (field.Definition.FieldType == kTypeBlob)
                std::memset(hashed.data() + field.Definition.NullFlagOffset, 0,
                            static_cast<std::size_t>(field.Definition.PhysicalSize) + 1);
        const TMD5Digest hash =
            DigestBufferMD5(hashed.data() + kRecordPrefixSize,
                            static_cast<std::size_t>(recordSize - kRecordPrefixSize));
        SetRecordHash(record.data(), hash);
        Encipher(record.data(), recordSize);
        file.Write(recordsAt + std::int64_t{slot - 1} * recordSize, record.data(), recordSize);
        recordStep.Report(slot, slots);
    }
    recordStep.Finish();
    file.Close();
    Log(std::to_string(slots) + " records of " + UpgradedLine(""));
}

// ---------------------------------------------------------------------------
// The index file

void TDataCursor::TTableUpgrade::ConvertIndexFile() {
    if (!Engine.FileExists(OldNames[tfIndex], InMemory)) return;
    TOldFile old(Cursor, OldNames[tfIndex], InMemory);
    const TOldIndexLayout& layout = Version >= 3 ? kLargeIndex : kSmallIndex;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(layout.HeaderSize));
    old.Read(0, header.data(), layout.HeaderSize, VOVIDA_HEADERCORRUPT);
    Descramble(header.data(), layout.HeaderSize);
    const std::int32_t count = header[kOldIndexCountAt];
    if (count > kMaxSecondaryIndexes) Raise(VOVIDA_HEADERCORRUPT);

    TProgressSteps step(Cursor, "Upgrading index definitions for " + Name);
    std::vector<std::uint8_t> area(kIndexDefinitionsAreaSize, 0);
    for (std::int32_t slot = 0; slot <= count; ++slot) {
        const std::uint8_t* bytes =
            header.data() + kOldIndexDefinitionsAt + slot * layout.DefinitionSize;
        TIndexDefinition d;
        d.Name = GetShortString(bytes, kOldIndexNameLength + 1);
        d.KeySize =
            layout.KeySizeWord ? GetLE16(bytes + layout.KeySizeAt) : bytes[layout.KeySizeAt];
        d.Descending = bytes[layout.DescendingAt] != 0;
        d.CaseInsensitive = bytes[layout.CaseInsensitiveAt] != 0;
        d.Unique = bytes[layout.UniqueAt] != 0;
        d.Compression = layout.CompressionAt >= 0 ? bytes[layout.CompressionAt]
                                                  : static_cast<std::uint8_t>(icNone);
        d.FieldCount = bytes[layout.FieldCountAt];
        if (d.FieldCount > kOldKeyFields) Raise(VOVIDA_HEADERCORRUPT);
        d.DescendingFields.fill(d.Descending);
        for (std::int32_t i = 0; i < kOldKeyFields; ++i)
            d.FieldNumbers[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(GetLE16(bytes + layout.FieldNumbersAt + 2 * i));
        // A primary index of no fields, or one the table says it doesn't have, is
        // the default one on RecordID.
        if (slot == kPrimaryIndexSlot &&
            (d.FieldNumbers[0] == 0 || (Version >= 3 && header[kOldNoPrimaryIndexAt] != 0)))
            d = DefaultPrimaryIndexDefinition();
        EncodeIndexDefinition(d, area.data() + slot * kIndexDefinitionSize);
        step.Report(slot, count);
    }
    step.Finish();
    // Every current table has a text index definition: one without fields when the
    // older one had no text index.
    TIndexDefinition text = EmptyTextIndexDefinition();
    if (Version == 5) {
        text.FieldCount = header[kOldTextFieldCountAt];
        for (std::int32_t i = 0; i < kOldKeyFields; ++i)
            text.FieldNumbers[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(GetLE16(header.data() + kOldTextFieldsAt + 2 * i));
    }
    EncodeIndexDefinition(text, area.data() + kTextIndexSlot * kIndexDefinitionSize);

    TNewFile file = MakeNewFile(tfIndex);
    Encipher(area.data(), kIndexDefinitionsAreaSize);
    file.Write(kTableHeaderSize, area.data(), kIndexDefinitionsAreaSize);
    Log(UpgradedLine("Index definitions of "));

    // Version 3.00's text-index parameter pages, in chain order, become pages 1, 2,
    // ... of the new file, each linked to the next by its new number.
    std::int32_t copied = 0;
    const std::int32_t first =
        Version == 5 ? static_cast<std::int32_t>(GetLE32(header.data() + kOldTextParamsPageAt)) : 0;
    if (first != 0) {
        const std::int64_t pages = old.GetSize() / kOldPageSize - 1;
        std::vector<bool> seen(static_cast<std::size_t>(std::max<std::int64_t>(pages, 0)) + 1);
        std::vector<std::uint8_t> page(kOldPageSize);
        for (std::int32_t number = first; number != 0;) {
            if (number < 1 || number > pages || seen[static_cast<std::size_t>(number)])
                Raise(VOVIDA_INDEXCORRUPT);
            seen[static_cast<std::size_t>(number)] = true;
            old.Read(std::int64_t{number} * kOldPageSize, page.data(), kOldPageSize,
                     VOVIDA_INDEXCORRUPT);
            Descramble(page.data(), kOldPageSize);
            number = static_cast<std::int32_t>(GetLE32(page.data() + kPageNextAt));
            ++copied;
            PutLE32(page.data() + kPageNextAt,
                    static_cast<std::uint32_t>(number == 0 ? 0 : copied + 1));
            Encipher(page.data(), kOldPageSize);
            file.Write(kFirstIndexPageOffset + std::int64_t{copied - 1} * kOldPageSize, page.data(),
                       kOldPageSize);
        }
    }

    std::array<std::uint8_t, kTableHeaderSize> h{};
    std::memcpy(h.data(), header.data(), 4);  // change counter
    h[8] = kTableFileVersion;
    std::memcpy(h.data() + 9, Engine.SignatureDigest.data(), Engine.SignatureDigest.size());
    PutLE32(h.data() + kNextNewPageAt, static_cast<std::uint32_t>(copied + 1));
    h[kSecondaryCountAt] = static_cast<std::uint8_t>(count);
    if (copied > 0) PutLE32(h.data() + kDataRootsAt + 4 * kTextIndexSlot, 1);
    Encipher(h.data(), kTableHeaderSize);
    file.Write(0, h.data(), kTableHeaderSize);
    file.Close();
}

// ---------------------------------------------------------------------------
// The BLOB file

void TDataCursor::TTableUpgrade::ConvertBlobFile() {
    if (BlobFieldCount == 0) return;
    TOldFile old(Cursor, OldNames[tfBlob], InMemory);
    std::array<std::uint8_t, kTableHeaderSize> header{};
    old.Read(0, header.data(), kTableHeaderSize, VOVIDA_HEADERCORRUPT);
    Descramble(header.data(), kTableHeaderSize);
    auto block = [&](std::int32_t At) {
        const auto value = static_cast<std::int32_t>(GetLE32(header.data() + At));
        return Version <= 4 ? OffsetToBlock(value, OldBlockSize) : value;
    };
    const std::int32_t freeBlock = block(kOldBlobFreeBlockAt);
    const std::int32_t nextBlock = block(kOldBlobNextBlockAt);
    if (nextBlock < 1) Raise(VOVIDA_HEADERCORRUPT);
    const std::int32_t blocks = nextBlock - 1;
    if (!old.Holds(kTableHeaderSize, std::int64_t{blocks} * OldBlockSize))
        Raise(VOVIDA_MEMOCORRUPT);

    std::array<std::uint8_t, kTableHeaderSize> h{};
    std::memcpy(h.data(), header.data(), 4);  // change counter
    h[8] = kTableFileVersion;
    std::memcpy(h.data() + 9, Engine.SignatureDigest.data(), Engine.SignatureDigest.size());
    PutLE32(h.data() + kFirstFreeBlockAt, static_cast<std::uint32_t>(freeBlock));
    PutLE32(h.data() + kNextNewBlockAt, static_cast<std::uint32_t>(nextBlock));
    Log(UpgradedLine("BLOB header of "));
    TNewFile file = MakeNewFile(tfBlob);
    Encipher(h.data(), kTableHeaderSize);
    file.Write(0, h.data(), kTableHeaderSize);

    TProgressSteps step(Cursor, "Upgrading BLOB blocks for " + Name);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(NewBlockSize));
    for (std::int32_t n = 1; n <= blocks; ++n) {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        const std::int64_t at = kTableHeaderSize + std::int64_t{n - 1} * OldBlockSize;
        old.Read(at, bytes.data(), OldBlockSize, VOVIDA_MEMOCORRUPT);
        Descramble(bytes.data(), kBlockHeaderSize);
        Descramble(bytes.data() + kBlockHeaderSize, OldBlockSize - kBlockHeaderSize);
        if (Version <= 4) {
            for (std::int32_t link : {kBlockPriorAt, kBlockNextAt}) {
                const auto offset = static_cast<std::int32_t>(GetLE32(bytes.data() + link));
                PutLE32(bytes.data() + link,
                        static_cast<std::uint32_t>(OffsetToBlock(offset, OldBlockSize)));
            }
        }
        Encipher(bytes.data(), NewBlockSize);
        file.Write(kTableHeaderSize + std::int64_t{n - 1} * NewBlockSize, bytes.data(),
                   NewBlockSize);
        step.Report(n, blocks);
    }
    step.Finish();
    file.Close();
    Log(std::to_string(blocks) + " BLOB blocks of " + UpgradedLine(""));
}

// ---------------------------------------------------------------------------
// Putting the new files in place

void TDataCursor::TTableUpgrade::RepairNewTable(bool ProgressEventWanted, bool LogEventWanted) {
    // A table whose old index file was gone gets one when the repair opens the new
    // table: it is one of the new files.
    if (NewNames[tfIndex].empty())
        NewNames[tfIndex] = TablePath(NewTable, Engine.TableIndexExtension);
    TDataCursor repair(Directory);
    repair.SetTableName(NewTable);
    repair.SetDisplayName(Cursor.GetTableName());
    repair.Exclusive = true;
    repair.SetLogEvent(Cursor.OnLog);
    repair.SetSteppedProgressEvent(Cursor.OnSteppedProgress);
    repair.RepairTable(false, true, ProgressEventWanted, LogEventWanted, true);
}

void TDataCursor::TTableUpgrade::SwapFiles() {
    Directory.ForgetTable(NewTable);
    TTableFileMoves moves;
    for (std::size_t kind = 0; kind < kTableFileKinds; ++kind) {
        if (!Engine.FileExists(OldNames[kind], InMemory)) continue;
        if (Engine.FileExists(UpgradeNames[kind], InMemory)) {
            const std::int32_t result = Engine.DeleteFile(UpgradeNames[kind], InMemory);
            if (result < 0)
                RaiseEngineError(static_cast<std::uint16_t>(-result), {}, {},
                                 Directory.GetDisplayName(), UpgradeNames[kind]);
        }
        moves.Move(OldNames[kind], UpgradeNames[kind]);
    }
    for (std::size_t kind = 0; kind < kTableFileKinds; ++kind)
        if (!NewNames[kind].empty() && Engine.FileExists(NewNames[kind], InMemory))
            moves.Move(NewNames[kind], OldNames[kind]);
    const std::string record =
        InMemory ? std::string() : Directory.MoveRecordPath(Cursor.GetTableName());
    try {
        moves.Run(Engine, InMemory, record);
    } catch (...) {
        // The moves were taken back, unless a record of them stayed for the next
        // open to finish: then the new files are part of it.
        if (!InMemory && DiskFileExistsExactly(record)) Swapped = true;
        throw;
    }
    Swapped = true;
}

// ---------------------------------------------------------------------------
// The operation

void TDataCursor::UpgradeTable(bool ProgressEventWanted, bool LogEventWanted) {
    CommitBeforeMaintenance();
    CheckTableClosed();
    CheckExclusive();
    CheckWritable();
    if (IsRemote()) {
        RemoteTableRequest(REQUEST_UPGRADETABLE, {ProgressEventWanted, LogEventWanted}, {});
        return;
    }
    Directory.CheckWritable(TableName);
    // A rewrite of the table that a dying process left half done is finished first.
    Directory.FinishTableMoves(TableName);

    TTableUpgrade upgrade(*this);
    if (!upgrade.ReadVersion()) return;
    DoLogMessage("Upgrade of table " + GetDisplayName() + " to version " + kCurrentVersionText +
                 " started at " + LogTimeText());
    upgrade.TakePassword();
    upgrade.ConvertDataFile();
    upgrade.ConvertIndexFile();
    upgrade.ConvertBlobFile();
    upgrade.RepairNewTable(ProgressEventWanted, LogEventWanted);
    upgrade.SwapFiles();
    DoLogMessage("Upgrade of table " + GetDisplayName() + " to version " + kCurrentVersionText +
                 " completed at " + LogTimeText());
    OnSteppedProgress = nullptr;
    OnLog = nullptr;
}

// ---------------------------------------------------------------------------
// Value texts of older tables

std::string TDataCursor::ConvertOldValueText(std::string_view Text, std::uint8_t FieldType) {
    const std::string text(Text);
    switch (FieldType) {
        case kTypeDate:
        case kTypeTime:
        case kTypeTimestamp:
        case kTypeFloat:
        case kTypeBcd:
            break;
        default:
            return text;
    }
    if (text.empty()) return text;
    const bool date = FieldType == kTypeDate || FieldType == kTypeTimestamp;
    const bool time = FieldType == kTypeTime || FieldType == kTypeTimestamp;
    if (FieldType == kTypeTimestamp && AnsiSameText(text, "NOW")) return "CURRENT_TIMESTAMP";
    if (date && AnsiSameText(text, "DATE")) return "CURRENT_DATE";
    if (time && AnsiSameText(text, "TIME")) return "CURRENT_TIME";

    const TFormatSettings& formats = FormatSettings();
    TDateTime value = 0;
    switch (FieldType) {
        case kTypeDate:
            if (TryStrToDate(text, value, formats)) return FormatCanonicalDate(value);
            break;
        case kTypeTime:
            if (TryStrToTime(text, value, formats)) return FormatCanonicalTime(true, value);
            break;
        case kTypeTimestamp:
            // A date alone or a time alone keeps its kind; both together make a
            // date and time.
            if (TryStrToDate(text, value, formats)) return FormatCanonicalDate(value);
            if (TryStrToTime(text, value, formats)) return FormatCanonicalTime(true, value);
            if (TryStrToDateTime(text, value, formats)) return FormatCanonicalDateTime(true, value);
            break;
        case kTypeFloat: {
            double number = 0;
            if (TryTextToFloat(text, number, formats.DecimalSeparator))
                return FormatCanonicalFloat(number);
            break;
        }
        case kTypeBcd: {
            Currency number;
            if (TryTextToCurr(text, number, formats.DecimalSeparator))
                return FormatCanonicalCurrency(number);
            break;
        }
        default:
            break;
    }
    return text;
}

}  // namespace vovida
