// Table-level maintenance of a cursor: the checks of new field and index
// definitions, creating, deleting and renaming a table, the data header of a
// closed table, the field lists of result tables, and the checks every
// maintenance operation starts with.

#include <algorithm>
#include <cstring>
#include <string>

#include "storage/engine/base_file.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/engine_file.h"
#include "storage/engine/field_storage.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/engine_signature.h"
#include "storage/lib/field_types.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"

namespace vovida {

namespace {

// Limits are inclusive and apply to the declared Size: a String of 512 passes and 513 is refused,
// while the wide subtype stops at 256.
constexpr std::uint16_t kMaxSizedFieldSize = 512;  // String, Bytes, VarBytes
constexpr std::uint16_t kMaxWideFieldSize = 256;   // wide strings
constexpr std::size_t kMaxPasswordLength = 128;
constexpr std::int32_t kRecordIDKeySize = 5;     // null flag and RecordID
constexpr std::int32_t kRecordHashKeySize = 17;  // null flag and RecordHash
// Added on top of the listed fields' bytes when an index is not unique. A unique key goes without
// it.
constexpr std::int32_t kRecordIDTail = 4;        // the RecordID ending a non-unique key

// The text trimmed of surrounding blanks and cut to Most characters.
std::string TrimAndCut(std::string_view Text, std::size_t Most) {
    // Trimming comes before the cut, so leading blanks don't use up the allowed length.
    std::string text(TrimBlanks(Text));
    if (text.size() > Most) text.resize(Most);
    return text;
}

// Two names trimmed, compared without regard to case.
bool SameName(std::string_view A, std::string_view B) {
    return CompareTextShort(TrimBlanks(A), TrimBlanks(B)) == 0;
}

// The types whose declared Size counts. ValidateFieldDefinitions sets the Size of other types to
// 0.
bool IsSizedType(std::uint8_t Type) {
    return Type == kTypeString || Type == kTypeBytes || Type == kTypeVarBytes;
}

// Gives a pointer into Fields, good only while that vector is unchanged, or null when no field has
// the number. RecordID and RecordHash are handled by the callers before they come here.
const TFieldDefinition* FindByNumber(const std::vector<TFieldDefinition>& Fields,
                                     std::int16_t Number) {
    for (const TFieldDefinition& field : Fields)
        if (field.FieldNumber == Number) return &field;
    return nullptr;
}

// The key fields' bytes of Index over Fields: 1 + key size per field, 5 for
// RecordID, 17 for RecordHash; fields that Fields lacks count nothing.
std::int32_t SumKeyFields(const TIndexDefinition& Index,
                          const std::vector<TFieldDefinition>& Fields) {
    // The lenient counterpart of CompleteIndexKey: it stops at the first zero and raises nothing.
    // A field with key size 20 followed by RecordID gives 21 + 5 = 26.
    std::int32_t total = 0;
    for (std::int16_t number : Index.FieldNumbers) {
        if (number == 0) break;
        if (number == kRecordIDFieldNumber)
            total += kRecordIDKeySize;
        else if (number == kRecordHashFieldNumber)
            total += kRecordHashKeySize;
        else if (const TFieldDefinition* field = FindByNumber(Fields, number))
            total += GetFieldKeySize(*field) + 1;
    }
    return total;
}

// The primary index as every table has it: unnamed and unique, and the default
// one on RecordID when it lists no field.
void CompletePrimaryIndex(std::optional<TIndexDefinition>& Primary) {
    // Field numbers fill the array from the front and a zero ends them, so a zero in the first
    // slot means an empty list.
    if (!Primary || Primary->FieldNumbers[0] == 0) {
        Primary = DefaultPrimaryIndexDefinition();
        return;
    }
    // A name or uniqueness set by the caller is overridden. Being unique, the primary key never
    // gets the RecordID tail.
    Primary->Name.clear();
    Primary->Unique = true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Checks of new definitions

void TDataCursor::ValidateTableDefinitions(TTableDefinition& Definition) {
    // Both sizes are rounded up to a multiple of 8 in the caller's definition before the range
    // checks below, which so judge the value that will be used: 4097 becomes 4104.
    Definition.IndexPageSize =
        static_cast<std::int32_t>(RoundUpToMultiple(Definition.IndexPageSize, 8));
    Definition.BlobBlockSize =
        static_cast<std::int32_t>(RoundUpToMultiple(Definition.BlobBlockSize, 8));
    if (Definition.Encrypted) {
        // The length limit applies to the trimmed text, so a password of blanks alone counts as
        // empty. The password itself is left as given.
        const std::string_view password = TrimBlanks(Definition.Password);
        if (password.empty() || password.size() > kMaxPasswordLength)
            RaiseCursorError(VOVIDA_INVALIDPASSWORD);
    }
    // Locale 0 is accepted without asking whether it is installed.
    if (Definition.Locale != 0 && !IsLocaleInstalled(Definition.Locale))
        RaiseCursorError(VOVIDA_CANNOTLOADLDDRV);
    if (Definition.Fields.empty() ||
        Definition.Fields.size() > static_cast<std::size_t>(kMaxFieldCount))
        RaiseCursorError(VOVIDA_FLDLIMIT);
    if (Definition.IndexPageSize < kMinIndexPageSize ||
        Definition.IndexPageSize > kMaxIndexPageSize)
        RaiseCursorError(VOVIDA_INDEXLIMIT);
    if (Definition.SecondaryIndexes.size() > static_cast<std::size_t>(kMaxSecondaryIndexes))
        RaiseCursorError(VOVIDA_INDEXLIMIT);
    if (Definition.BlobBlockSize < kMinBlobBlockSize ||
        Definition.BlobBlockSize > kMaxBlobBlockSize)
        RaiseCursorError(VOVIDA_BLOBLIMIT);
    // Fields go first, because the index checks look them up and add up their key sizes. By then
    // the page size they also use is rounded and within its range.
    ValidateFieldDefinitions(true, Definition.Fields, false);
    ValidateIndexDefinitions(Definition.IndexPageSize, Definition.Fields, Definition.PrimaryIndex,
                             Definition.SecondaryIndexes, Definition.TextIndex);
}

// Checks the fields in list order and normalizes them in place: names are trimmed and cut, and
// sizes and decimals that don't apply are zeroed. It raises at the first bad field, so fields
// before that one may already be changed.
void TDataCursor::ValidateFieldDefinitions(bool AssignOffsets,
                                           std::vector<TFieldDefinition>& Fields,
                                           bool AllowComputed) {
    // Each stored field takes one null flag byte and then its PhysicalSize. With physical sizes 4
    // and 10, the flags lie at prefix + 0 and prefix + 5, and the next field would start at prefix
    // + 16.
    std::int32_t offset = kRecordPrefixSize;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        TFieldDefinition& field = Fields[i];
        field.Name = TrimAndCut(field.Name, kMaxFieldNameLength);
        // The empty test has to come before Name[0] is read. The names of the two pseudo fields
        // are reserved, in whatever case they are written.
        if (field.Name.empty() || SameName(field.Name, RecordIDDefinition().Name) ||
            SameName(field.Name, RecordHashDefinition().Name) || !IsNameStartChar(field.Name[0]))
            RaiseCursorError(VOVIDA_INVALIDFIELDNAME, field.Name);
        // Each pair is compared once, when its second field comes.
        for (std::size_t j = 0; j < i; ++j)
            if (SameName(Fields[j].Name, field.Name))
                RaiseCursorError(VOVIDA_INVALIDFIELDNAME, field.Name);
        // Several fields may carry a pseudo field's number, so these are left out of the duplicate
        // test. Other numbers must be unique, or FindByNumber would find just the first of them.
        const bool pseudoNumber = field.FieldNumber == kRecordIDFieldNumber ||
                                  field.FieldNumber == kRecordHashFieldNumber;
        for (std::size_t j = 0; j < i && !pseudoNumber; ++j)
            if (Fields[j].FieldNumber == field.FieldNumber)
                RaiseCursorError(VOVIDA_INVALIDFLDTYPE, field.Name);
        if (field.FieldType == kTypeUnknown) RaiseCursorError(VOVIDA_INVALIDFLDTYPE, field.Name);
        if (IsSizedType(field.FieldType)) {
            const std::uint16_t most =
                field.Subtype == kSubtypeWideChar ? kMaxWideFieldSize : kMaxSizedFieldSize;
            if (field.Size < 1 || field.Size > most)
                RaiseCursorError(VOVIDA_INVALIDFLDTYPE, field.Name);
        } else {
            field.Size = 0;
        }
        // An error in one of the three texts is reported under the field's name, not by which text
        // failed.
        for (const std::string* text : {&field.MaxValue, &field.DefaultValue, &field.MinValue})
            if (!IsValidFieldValueText(*text, field.FieldType))
                RaiseCursorError(VOVIDA_INVALIDVCHKSTRUCT, field.Name);
        // Levels run from 0 to 9, and a field that is not a BLOB must have 0.
        if (field.CompressionLevel != 0 &&
            (field.FieldType != kTypeBlob || field.CompressionLevel > 9))
            RaiseCursorError(VOVIDA_INVALIDFLDTYPE, field.Name);
        if (field.Calculated && !AllowComputed) RaiseCursorError(VOVIDA_INVALIDFLDTYPE, field.Name);
        if (field.FieldType != kTypeBcd) field.Decimals = 0;
        // PhysicalSize must be set before the offset below is advanced by it, and after Size has
        // been normalized above.
        SetFieldPhysicalSize(field);
        SetFieldPhysicalDecimals(field);
        // Calculated fields get no place among the stored ones. PlaceCalculatedFields puts them
        // behind the record later.
        if (!field.Calculated) {
            // Without AssignOffsets the offsets the caller passed in stay as they are, as
            // SetFieldDefinitions wants for result tables.
            if (AssignOffsets) field.NullFlagOffset = static_cast<std::uint16_t>(offset);
            offset += field.PhysicalSize + 1;
        }
    }
}

// Checks one index's field list and fills in KeySize and FieldCount. MessageName only serves the
// error messages, which lets the unnamed primary index be reported as "Primary".
void TDataCursor::CompleteIndexKey(TIndexDefinition& Index,
                                   const std::vector<TFieldDefinition>& Fields,
                                   std::int32_t IndexPageSize,
                                   const std::string& MessageName) const {
    // A key may take at most a third of the page without its header, and never more than
    // kMaxKeyTotal. A 4096-byte page therefore allows no more than 1365 bytes, less the header's
    // share.
    const std::int32_t mostKey = std::min(kMaxKeyTotal, (IndexPageSize - kPageHeaderSize) / 3);
    std::int32_t total = 0;
    std::uint8_t listed = 0;
    // Zeros may only fill the end of the list: 3, 5, 0, 0 is accepted, while 3, 0, 5 raises an
    // error for the 5.
    bool ended = false;
    for (std::int16_t number : Index.FieldNumbers) {
        if (number == 0) {
            ended = true;
            continue;
        }
        if (ended) RaiseCursorError(VOVIDA_INVALIDIDXDESC, std::to_string(number), MessageName);
        ++listed;
        if (number == kRecordIDFieldNumber) {
            total += kRecordIDKeySize;
            continue;
        }
        if (number == kRecordHashFieldNumber) {
            total += kRecordHashKeySize;
            continue;
        }
        const TFieldDefinition* field = FindByNumber(Fields, number);
        if (!field) RaiseCursorError(VOVIDA_INVALIDIDXDESC, std::to_string(number), MessageName);
        // A BLOB field can't be part of a primary or secondary key; only the text index takes BLOB
        // fields, and of those only memos.
        if (field->FieldType == kTypeBlob)
            RaiseCursorError(VOVIDA_SEARCHCOLREQD, field->Name, MessageName);
        total += GetFieldKeySize(*field) + 1;
    }
    // A total of 0 means that the index lists no field, which is an error for a secondary index.
    // The primary index has had its default filled in before.
    if (total < 1 || total > mostKey) RaiseCursorError(VOVIDA_INVALIDKEY, {}, MessageName);
    // The limit above covers the listed fields alone and the tail comes after it. A non-unique
    // index on one field with key size 20 ends up with 20 + 1 + 4 = 25.
    if (!Index.Unique) total += kRecordIDTail;
    Index.KeySize = static_cast<std::uint16_t>(total);
    Index.FieldCount = listed;
}

// Brings the indexes into their final form in the caller's objects. Afterwards Primary and
// TextIndex always hold a value, even if the caller passed none.
void TDataCursor::ValidateIndexDefinitions(std::int32_t IndexPageSize,
                                           const std::vector<TFieldDefinition>& Fields,
                                           std::optional<TIndexDefinition>& Primary,
                                           std::vector<TIndexDefinition>& Secondary,
                                           std::optional<TIndexDefinition>& TextIndex) {
    // Must run before *Primary is used on the next line, as Primary may be empty until then.
    CompletePrimaryIndex(Primary);
    CompleteIndexKey(*Primary, Fields, IndexPageSize, "Primary");
    for (std::size_t i = 0; i < Secondary.size(); ++i) {
        TIndexDefinition& index = Secondary[i];
        index.Name = TrimAndCut(index.Name, kMaxIndexNameLength);
        if (index.Name.empty() || !IsNameStartChar(index.Name[0]))
            RaiseCursorError(VOVIDA_INVALIDINDEXNAME, {}, index.Name);
        // Names are compared after trimming and cutting, so two long names that differ only beyond
        // the length limit count as the same.
        for (std::size_t j = 0; j < i; ++j)
            if (SameName(Secondary[j].Name, index.Name))
                RaiseCursorError(VOVIDA_INDEXEXISTS, {}, index.Name);
        CompleteIndexKey(index, Fields, IndexPageSize, index.Name);
    }

    // A table without text search still gets a text index definition, with an empty field list.
    // Its name, key size, compression and key count setting are fixed here whatever the caller
    // asked for.
    if (!TextIndex) TextIndex = EmptyTextIndexDefinition();
    TIndexDefinition& text = *TextIndex;
    text.Name = std::string(kTextIndexName);
    text.KeySize = kTextIndexKeySize;
    text.Compression = icFull;
    text.NoKeyCounts = true;
    std::uint8_t listed = 0;
    for (std::int16_t number : text.FieldNumbers) {
        if (number == 0) break;
        ++listed;
        // Pseudo fields resolve to their own definitions, so they face the type test below instead
        // of being reported as unknown numbers.
        const TFieldDefinition* field = number == kRecordIDFieldNumber ? &RecordIDDefinition()
                                        : number == kRecordHashFieldNumber
                                            ? &RecordHashDefinition()
                                            : FindByNumber(Fields, number);
        if (!field) RaiseCursorError(VOVIDA_INVALIDIDXDESC, std::to_string(number), text.Name);
        // Only strings and memo BLOBs can be indexed as text.
        const bool textual = field->FieldType == kTypeString ||
                             (field->FieldType == kTypeBlob && field->Subtype == kSubtypeMemo);
        if (!textual) RaiseCursorError(VOVIDA_SEARCHCOLREQD, field->Name, text.Name);
    }
    text.FieldCount = listed;
}

// Picks the page size from the largest key and raises no error for bad lists. It changes its
// arguments on the way: physical sizes, a completed primary index, and each index's KeySize and
// FieldCount.
std::int32_t TDataCursor::ComputeIndexPageSize(std::vector<TFieldDefinition>& Fields,
                                               std::optional<TIndexDefinition>& Primary,
                                               std::vector<TIndexDefinition>& Secondary) {
    // The fields may not have passed ValidateFieldDefinitions yet, so the physical sizes are set
    // here before the keys are measured.
    for (TFieldDefinition& field : Fields) SetFieldPhysicalSize(field);
    CompletePrimaryIndex(Primary);
    std::int32_t largest = 0;
    auto measure = [&](TIndexDefinition& Index) {
        std::int32_t size = SumKeyFields(Index, Fields);
        if (!Index.Unique) size += kRecordIDTail;
        Index.KeySize = static_cast<std::uint16_t>(size);
        Index.FieldCount = static_cast<std::uint8_t>(Index.ListedFieldCount());
        largest = std::max(largest, size);
    };
    measure(*Primary);
    for (TIndexDefinition& index : Secondary) measure(index);
    // The bounds are inclusive and include the RecordID tail: a key of 256 bytes gets 4096, 257
    // gets 8192 and 513 gets 16384.
    if (largest <= 256) return 4096;
    if (largest <= 512) return 8192;
    return 16384;
}

// ---------------------------------------------------------------------------
// Result tables

void TDataCursor::SetFieldDefinitions(std::vector<TCursorFieldDef> Fields) {
    if (Fields.size() > static_cast<std::size_t>(kMaxResultFields))
        RaiseCursorError(VOVIDA_FLDLIMIT);
    // Validation works on copies of the base part, TFieldDefinition. The loop below writes only
    // that part back, so whatever TCursorFieldDef adds keeps its values.
    std::vector<TFieldDefinition> checked(Fields.begin(), Fields.end());
    ValidateFieldDefinitions(false, checked, true);
    for (std::size_t i = 0; i < Fields.size(); ++i)
        static_cast<TFieldDefinition&>(Fields[i]) = checked[i];
    // Reached only when validation has passed; a refused list leaves the cursor's present fields
    // in place.
    FieldDefs = std::move(Fields);
    FieldCount = static_cast<std::int32_t>(FieldDefs.size());
    PlaceCalculatedFields();
}

// Fills the origin of each field and then clears the origin number of calculated ones, in this
// order so that the fill can't put a number back.
void TDataCursor::SetFieldOrigins() {
    for (TCursorFieldDef& field : FieldDefs) {
        FillFieldOrigin(field);
        if (field.Calculated) field.OriginFieldNumber = 0;
    }
    PlaceCalculatedFields();
}

// Lays the calculated fields out behind the stored record. With a stored size of 40 and calculated
// fields of 4 and 8 bytes, their null flags go to 40 and 45, and RecordSize becomes 54.
void TDataCursor::PlaceCalculatedFields() {
    std::vector<TFieldDefinition> stored;
    for (const TCursorFieldDef& field : FieldDefs)
        if (!field.Calculated) stored.push_back(field);
    // RecordSize starts again from the stored part on each call, so repeated calls don't add the
    // calculated fields twice. An open table's own size takes precedence over the computed one.
    RecordSize = Table ? Table->GetRecordSize() : ComputeRecordSize(stored);
    HasCalcFields = false;
    for (TCursorFieldDef& field : FieldDefs) {
        if (!field.Calculated) continue;
        field.NullFlagOffset = static_cast<std::uint16_t>(RecordSize);
        RecordSize += field.PhysicalSize + 1;
        HasCalcFields = true;
    }
    // RecordSize may just have changed, so an open cursor needs its work records allocated anew.
    if (Open) AllocateWorkRecords();
}

// ---------------------------------------------------------------------------
// Creating, deleting and renaming

void TDataCursor::CreateTable(TTableDefinition& Definition, const TTextIndexParams& TextParams,
                              bool Overwrite, bool StayOpen) {
    // The commit and the state checks come before validation, which alters Definition, and well
    // before anything on disk is touched.
    CommitBeforeMaintenance();
    CheckTableClosed();
    CheckExclusive();
    CheckWritable();
    ValidateTableDefinitions(Definition);
    // The table's file must open again: each field's number is its position, and
    // the record and its BLOB fields stay within the file format's limits. Checked
    // here, before an existing table is replaced.
    std::int32_t blobs = 0;
    for (std::size_t i = 0; i < Definition.Fields.size(); ++i) {
        const TFieldDefinition& field = Definition.Fields[i];
        if (field.FieldNumber != static_cast<std::int32_t>(i + 1))
            RaiseCursorError(VOVIDA_INVALIDFLDTYPE, field.Name);
        if (field.FieldType == kTypeBlob) ++blobs;
    }
    if (blobs > kMaxBlobFieldCount) RaiseCursorError(VOVIDA_BLOBLIMIT);
    if (ComputeRecordSize(Definition.Fields) > kMaxRecordSize) RaiseCursorError(VOVIDA_RECTOOBIG);
    // The server checks for a table of the name, by the overwrite flag.
    if (IsRemote()) {
        RemoteCreateTable(Definition, TextParams, Overwrite);
        if (StayOpen) OpenCursor();
        return;
    }
    // With Overwrite the lookup is skipped and Directory.CreateTable deals with an existing table.
    if (!Overwrite && Directory.TableExists(TableName, false, false))
        RaiseCursorError(VOVIDA_TABLEEXISTS);

    // From here the cursor holds a table and counts as open, so a failure in the block below has
    // to go through CloseCursor.
    Table = Directory.CreateTable(TableName, Definition, Temporary);
    Open = true;
    try {
        LocaleID = Table->GetLocaleID();
        // The defaults are loaded first, then each part the caller supplied replaces its default.
        // The list gets the table's locale before any word goes in.
        TLocaleStringList stopWords;
        stopWords.SetLocaleID(LocaleID);
        TCharSet spaceChars;
        TCharSet includeChars;
        TDataEngine::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
        // A supplied stop word list replaces the default list entirely, even when it is empty. For
        // the two character sets below, an empty set means keep the default.
        if (TextParams.StopWords) {
            stopWords.Clear();
            stopWords.Assign(*TextParams.StopWords);
        }
        if (!TextParams.SpaceChars.IsEmpty()) spaceChars = TextParams.SpaceChars;
        if (!TextParams.IncludeChars.IsEmpty()) includeChars = TextParams.IncludeChars;
        SetTextIndexParams(&stopWords, spaceChars, includeChars);
        // The table the creation left open serves the cursor as it is: no close
        // writing it out, no open reading it back.
        if (StayOpen) {
            Table->SetDisplayName(DisplayName);
            TakeOpenTable();
            return;
        }
    } catch (...) {
        // An error while closing is dropped, so that the rethrow below reports the failure that
        // caused the cleanup.
        try {
            CloseCursor(false);
        } catch (...) {
        }
        throw;
    }
    // Lies outside the try block, so an error from this regular close reaches the caller and does
    // not start a second close.
    CloseCursor(false);
}

void TDataCursor::DeleteTable() {
    CommitBeforeMaintenance();
    CheckTableClosed();
    if (IsRemote()) {
        RemoteTableRequest(REQUEST_DELETETABLE, {}, {});
        return;
    }
    // The header is read for its checks only: an unreadable file, or an encrypted table whose
    // password the session can't supply, raises before anything is deleted. The password and
    // header themselves are not used.
    std::string password;
    ReadDataHeader(password);
    Directory.DeleteTable(TableName);
}

void TDataCursor::RenameTable(std::string_view NewName) {
    CommitBeforeMaintenance();
    CheckTableClosed();
    if (IsRemote()) {
        RemoteTableRequest(REQUEST_RENAMETABLE, {}, {NewName});
        return;
    }
    // As in DeleteTable, reading the header makes sure that the table is readable and its password
    // is known before the rename.
    std::string password;
    ReadDataHeader(password);
    Directory.RenameTable(TableName, {}, false, NewName);
}

// Keeps the table's name and passes the backup flag as true. It makes neither the commit nor the
// closed check that RenameTable starts with, so these are up to the caller.
void TDataCursor::RenameToBackup() {
    Directory.RenameTable(TableName, {}, true, TableName);
}

// Hands the target directory's path to the same rename. This too does no commit and no check of
// its own.
void TDataCursor::MoveTableTo(TDataDirectory& Target, std::string_view NewName) {
    Directory.RenameTable(TableName, Target.GetDirectoryPath(), false, NewName);
}

// Without an open table the header is all zeros, not an error. GetBlobHeader behaves the same way.
std::array<std::uint8_t, kTableHeaderSize> TDataCursor::GetIndexHeader() const {
    return Table ? Table->GetIndexHeader() : std::array<std::uint8_t, kTableHeaderSize>{};
}

std::array<std::uint8_t, kTableHeaderSize> TDataCursor::GetBlobHeader() const {
    return Table ? Table->GetBlobHeader() : std::array<std::uint8_t, kTableHeaderSize>{};
}

// ---------------------------------------------------------------------------
// The data header

std::array<std::uint8_t, kTableHeaderSize> TDataCursor::ReadDataHeader(std::string& Password) {
    // Cleared first, so the caller gets an empty password for a table that isn't encrypted.
    Password.clear();
    TDataSession& session = GetSession();
    if (Table) {
        const auto header = Table->GetDataHeader();
        // For a table already open, the session is searched but not asked for a password: if none
        // matches, Password stays empty and the header is still returned.
        if (Table->IsEncrypted())
            if (const TDataPassword* found =
                    session.FindPasswordByDigest(Table->GetDataFile().GetPasswordCheck()))
                Password = found->GetText();
        return header;
    }

    if (IsRemote()) return RemoteReadDataHeader(Password);
    std::string olderPassword;
    bool older = false;
    const auto header = ReadClosedDataHeader(olderPassword, older);
    // The view serves to interpret the header bytes, giving the encryption flag and the password
    // check.
    TDataFile view(GetEngine(), nullptr);
    view.LoadRemoteHeader(header.data());
    if (!view.IsEncrypted()) return header;
    // Repeats until the session holds a matching password. Each DoPassword that returns true leads
    // to another search, and one that returns false ends in an error.
    for (;;) {
        // An older file's header yields the password as text, which is looked up directly. The
        // current format holds only a digest to match.
        if (older) {
            if (session.PasswordExists(olderPassword)) {
                Password = olderPassword;
                break;
            }
        } else if (const TDataPassword* found =
                       session.FindPasswordByDigest(view.GetPasswordCheck())) {
            Password = found->GetText();
            break;
        }
        if (!session.DoPassword()) RaiseCursorError(VOVIDA_NOTSUFFTABLERIGHTS);
    }
    return header;
}

std::array<std::uint8_t, kTableHeaderSize> TDataCursor::ReadClosedDataHeader(
    std::string& OlderPassword, bool& Older) {
    TDataEngine& engine = GetEngine();
    // A database that can't be written can't put back what a writer that died
    // left half written: such a header is not read as it stands.
    if (Directory.IsReadOnly() && !Temporary)
        if (const std::string left = Directory.UnfinishedWriteFile(TableName); !left.empty())
            RaiseEngineError(VOVIDA_OSEACCES, {}, {}, Directory.GetDisplayName(), left);
    TEngineFile file(engine);
    file.Name = ChangeOrAppendFileExt(
        Directory.GetDirectoryPath() + TableName, engine.TableDataExtension,
        Temporary ? engine.TableDataTempExtension : engine.TableDataExtension);
    file.InMemory = Directory.IsInMemory();
    file.ReadOnly = true;
    std::array<std::uint8_t, kTableHeaderSize> bytes{};
    std::int32_t read = 0;
    // Engine errors from opening, locking or reading are raised again as cursor errors with the
    // same code.
    try {
        file.Open();
        // The guard lives only inside this block, so the lock is released before the file is
        // closed below.
        TFileAccessGuard<TEngineFile> lock(file);
        if (file.Seek(0, 0) < 0) RaiseCursorError(VOVIDA_READERR);
        // A short read is not yet an error, since an older header may be smaller. The length is
        // judged once the version is known.
        read = file.Read(bytes.data(), kTableHeaderSize, true);
    } catch (const EVOVIDAEngineError& e) {
        RaiseCursorError(e.ErrorCode);
    }
    file.Close();

    // The version is the ninth byte, so at least 9 bytes must have been read; 0xFF stands for a
    // file too short to have one.
    const std::uint8_t version = read > 8 ? bytes[8] : 0xFF;
    if (!TDataEngine::IsKnownTableVersion(version)) RaiseCursorError(VOVIDA_BADSIGNATURE);
    Older = version != kTableFileVersion;
    if (!Older) {
        if (read < kTableHeaderSize) RaiseCursorError(VOVIDA_BADSIGNATURE);
        TMD5Digest digest;
        // The 16 bytes after the version byte, 9 to 24, hold the MD5 digest of the signature the
        // table was written with.
        std::memcpy(digest.data(), bytes.data() + 9, digest.size());
        // Either the engine's configured signature or the default one is accepted; a table with
        // another signature is refused.
        if (!SameDigestMD5(digest, engine.SignatureDigest) &&
            !SameDigestMD5(digest, DigestStringMD5(kDefaultEngineSignature)))
            RaiseCursorError(VOVIDA_BADSIGNATURE);
        return bytes;
    }
    if (read < kOlderDataHeaderSize) RaiseCursorError(VOVIDA_BADSIGNATURE);
    // Callers get the header array in the same size for old and new files, and the older file's
    // password comes back through OlderPassword.
    return ConvertOlderDataHeader(bytes.data(), engine.SignatureDigest, OlderPassword);
}

// ---------------------------------------------------------------------------
// The checks of maintenance operations

void TDataCursor::CommitBeforeMaintenance() {
    // A statement's result that has no source table leaves the active transaction running; for
    // other cursors it is committed before maintenance.
    if (StatementResult && !SourceTable) return;
    Directory.CommitActiveTransaction();
}

void TDataCursor::CheckTableClosed() const {
    if (Open) RaiseCursorError(VOVIDA_TABLEOPEN);
}

// This and CheckWritable look at the cursor's own settings, so Exclusive must be set and ReadOnly
// cleared before CreateTable is called.
void TDataCursor::CheckExclusive() const {
    if (!Exclusive) RaiseCursorError(VOVIDA_NEEDEXCLACCESS);
}

void TDataCursor::CheckWritable() const {
    if (ReadOnly) RaiseCursorError(VOVIDA_OSEACCES);
}

}  // namespace vovida
