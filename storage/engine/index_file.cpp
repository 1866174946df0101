/*
 * Keeps a table's index definitions and the header values that lead to its index pages: root pages
 * by slot, the next new page and the head of the free pages. Slot 0 is the primary index, slots 1
 * to the secondary count follow without gaps, and the text index has its own slot; page number 0
 * means no page. Setters work in memory and mark the header or the definitions as changed, and
 * WriteDefinitions later stores the definitions behind the header. Page size and encipherment come
 * from the data file, so its values must be known before this file is opened or created.
 */
#include "storage/engine/index_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/data_file.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/field_storage.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// Index definition offsets.
constexpr std::int32_t kDefNameAt = 0;
// The key size takes bytes 61 and 62; the bytes from 63 to 125 are written as zeros.
constexpr std::int32_t kDefKeySizeAt = 61;
constexpr std::int32_t kDefDescendingAt = 126;
constexpr std::int32_t kDefCaseInsensitiveAt = 127;
constexpr std::int32_t kDefUniqueAt = 128;
constexpr std::int32_t kDefCompressionAt = 129;
constexpr std::int32_t kDefFieldCountAt = 130;
// One byte for each key field, 131 to 258, which leaves room for 128 flags.
constexpr std::int32_t kDefDescendingFieldsAt = 131;
// Two bytes for each key field, 259 to 514: 128 numbers end just before the flag at 515, so a
// higher kMaxIndexFields would overwrite it.
constexpr std::int32_t kDefFieldNumbersAt = 259;
constexpr std::int32_t kDefNoKeyCountsAt = 515;

// Key bytes of the pseudo fields, null flag included.
constexpr std::int32_t kRecordIDKeyBytes = 5;
constexpr std::int32_t kRecordHashKeyBytes = 17;
// The bytes a non-unique key adds to tell equal keys apart.
constexpr std::int32_t kNonUniqueKeyBytes = 4;

// The first character after trimming decides, so a name of blanks alone fails.
bool IsValidIndexNameStart(std::string_view Name) {
    const std::string_view trimmed = TrimBlanks(Name);
    return !trimmed.empty() && IsNameStartChar(trimmed.front());
}

// Removes key field i, moving the later ones (and their descending flags) up.
void RemoveKeyField(TIndexDefinition& Definition, std::int32_t i) {
    // With fields 3, 7, 9 and i = 1, the list becomes 3, 9, 0. Flags move with their numbers, or a
    // later field would sort in the direction of its neighbour.
    for (std::int32_t j = i; j + 1 < kMaxIndexFields; ++j) {
        Definition.FieldNumbers[j] = Definition.FieldNumbers[j + 1];
        Definition.DescendingFields[j] = Definition.DescendingFields[j + 1];
    }
    // The freed last place must become 0, which ends the list; a full list would otherwise hold
    // its last number twice.
    Definition.FieldNumbers[kMaxIndexFields - 1] = 0;
    Definition.DescendingFields[kMaxIndexFields - 1] = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Definitions

bool SameIndexName(std::string_view A, std::string_view B) {
    // Both names are trimmed before the comparison, while the stored names keep their blanks.
    return CompareTextShort(TrimBlanks(A), TrimBlanks(B)) == 0;
}

// Counts up to the first 0, so 5, 2, 0, 8 gives 2. FieldCount is a separate stored value, which
// CheckHeader holds against this one.
std::int32_t TIndexDefinition::ListedFieldCount() const {
    std::int32_t n = 0;
    while (n < kMaxIndexFields && FieldNumbers[n] != 0) ++n;
    return n;
}

// Clears the whole definition first, so bytes that no value covers are stored as zeros and equal
// definitions give equal bytes. Bytes must have room for kIndexDefinitionSize.
void EncodeIndexDefinition(const TIndexDefinition& Definition, std::uint8_t* Bytes) {
    std::memset(Bytes, 0, kIndexDefinitionSize);
    PutShortString(Bytes + kDefNameAt, Definition.Name, kMaxIndexNameLength);
    PutLE16(Bytes + kDefKeySizeAt, Definition.KeySize);
    Bytes[kDefDescendingAt] = Definition.Descending ? 1 : 0;
    Bytes[kDefCaseInsensitiveAt] = Definition.CaseInsensitive ? 1 : 0;
    Bytes[kDefUniqueAt] = Definition.Unique ? 1 : 0;
    Bytes[kDefCompressionAt] = Definition.Compression;
    Bytes[kDefFieldCountAt] = Definition.FieldCount;
    for (std::int32_t i = 0; i < kMaxIndexFields; ++i) {
        Bytes[kDefDescendingFieldsAt + i] = Definition.DescendingFields[i] ? 1 : 0;
        PutLE16(Bytes + kDefFieldNumbersAt + 2 * i,
                static_cast<std::uint16_t>(Definition.FieldNumbers[i]));
    }
    Bytes[kDefNoKeyCountsAt] = Definition.NoKeyCounts ? 1 : 0;
}

TIndexDefinition DecodeIndexDefinition(const std::uint8_t* Bytes) {
    TIndexDefinition d;
    // The limit is the size of the definition and not kMaxIndexNameLength, so that an overlong
    // stored name reaches the length check in CheckHeader.
    d.Name = GetShortString(Bytes + kDefNameAt, kIndexDefinitionSize);
    d.KeySize = GetLE16(Bytes + kDefKeySizeAt);
    d.Descending = Bytes[kDefDescendingAt] != 0;
    d.CaseInsensitive = Bytes[kDefCaseInsensitiveAt] != 0;
    d.Unique = Bytes[kDefUniqueAt] != 0;
    d.Compression = Bytes[kDefCompressionAt];
    d.FieldCount = Bytes[kDefFieldCountAt];
    for (std::int32_t i = 0; i < kMaxIndexFields; ++i) {
        d.DescendingFields[i] = Bytes[kDefDescendingFieldsAt + i] != 0;
        // The cast brings the sign back: stored bytes FF FF read as -1 and not as 65535.
        d.FieldNumbers[i] = static_cast<std::int16_t>(GetLE16(Bytes + kDefFieldNumbersAt + 2 * i));
    }
    d.NoKeyCounts = Bytes[kDefNoKeyCountsAt] != 0;
    return d;
}

// A unique key on the RecordID alone. Its 5 bytes are what ComputeKeyTotal gives for that field,
// and a unique key adds nothing to them, so CheckHeader accepts the definition as it is.
TIndexDefinition DefaultPrimaryIndexDefinition() {
    TIndexDefinition d;
    d.KeySize = kRecordIDKeyBytes;
    d.Unique = true;
    d.FieldCount = 1;
    d.FieldNumbers[0] = kRecordIDFieldNumber;
    return d;
}

// Sets the four values CheckHeader demands of the text index. No fields are listed yet, which
// agrees with a FieldCount of 0; with NoKeyCounts set, CountIndexKeys answers -1 for it.
TIndexDefinition EmptyTextIndexDefinition() {
    TIndexDefinition d;
    d.Name = std::string(kTextIndexName);
    d.KeySize = kTextIndexKeySize;
    d.Compression = icFull;
    d.NoKeyCounts = true;
    return d;
}

bool IsValidIndexPageSize(std::int32_t PageSize) {
    return PageSize >= kMinIndexPageSize && PageSize <= kMaxIndexPageSize && PageSize % 8 == 0;
}

// ---------------------------------------------------------------------------
// TIndexFile: opening and the hooks

TIndexFile::TIndexFile(TDataEngine& Engine, TBufferedFileTable* Table, const TDataFile& DataFile)
    : TBufferedFile(Engine, Table), DataFile(DataFile) {}

// One shared instance, built on the first call and kept until the program ends, so the reference
// stays valid for callers.
const TIndexDefinition& TIndexDefinitionSlots::Empty() {
    static const TIndexDefinition empty{};
    return empty;
}

// Nothing is left to store after clearing, so an unforced WriteDefinitions does nothing until a
// definition is set again.
void TIndexFile::ClearDefinitions() {
    Definitions.Clear();
    DefinitionsChanged = false;
}

void TIndexFile::Open() {
    TBufferedFile::Open();
    Header.fill(0);
    DefinitionsChanged = false;
    // When this returns true, the definitions in memory stand: they are neither cleared here nor
    // read from the file below.
    const bool asKept = ReadHeaderAsKept();
    if (!asKept) ClearDefinitions();
    CheckVersionAndSignature();
    // The count and the page size are checked before the definitions are read, because the count
    // decides which slots ReadDefinitions decodes.
    if (GetSecondaryIndexCount() > kMaxSecondaryIndexes) RaiseFileError(VOVIDA_HEADERCORRUPT);
    if (!IsValidIndexPageSize(GetPageSize())) RaiseFileError(VOVIDA_HEADERCORRUPT);
    if (!asKept) ReadDefinitions();
    ResetCache();
}

void TIndexFile::Close() {
    TBufferedFile::Close();
    ClearDefinitions();
}

void TIndexFile::CreateFile() {
    // Checked before the base class creates anything, so a bad page size leaves no new file
    // behind.
    if (!IsValidIndexPageSize(GetPageSize())) RaiseFileError(VOVIDA_INDEXLIMIT);
    TBufferedFile::CreateFile();
    InitializeHeader();
    ClearDefinitions();
    // Pages are numbered from 1, as 0 stands for no page.
    PutLE32(Header.data() + kNextNewPageAt, 1);
    HeaderChanged = true;
}

std::unique_ptr<TBuffer> TIndexFile::CreateBufferObject() {
    return std::make_unique<TPage>(*this);
}

void TIndexFile::RaiseBuffersCorrupt() {
    RaiseFileError(VOVIDA_INDEXCORRUPT);
}

// The elements of this file are its pages. Their count is kept as the next new page number, one
// above the highest page handed out.
void TIndexFile::IncElementCount() {
    SetHeader32(kNextNewPageAt, static_cast<std::uint32_t>(GetNextNewPage()) + 1u);
}

std::int32_t TIndexFile::GetMaxBuffers() {
    return MaxBuffersFor(Engine.MaxTableIndexBufferSize, Engine.MaxTableIndexBufferCount,
                         GetBufferSize(), kPageObjectSize);
}

// Empties the indexes but keeps their definitions and the secondary count: with each root at 0,
// the same indexes can be filled again from page 1.
void TIndexFile::Truncate() {
    TBufferedFile::Truncate();
    Header[8] = kTableFileVersion;
    PutLE32(Header.data(), 0);
    PutLE32(Header.data() + kNextNewPageAt, 1);
    PutLE32(Header.data() + kFirstFreePageAt, 0);
    std::memset(Header.data() + kRootsAt, 0, 4 * kIndexSlotCount);
    std::memset(Header.data() + kDataRootsAt, 0, 4 * kIndexSlotCount);
    // The bytes above are written straight into Header, so the change has to be marked by hand.
    HeaderChanged = true;
}

bool TIndexFile::ElementsEnciphered() const {
    return DataFile.IsEncrypted();
}

std::int32_t TIndexFile::GetPageSize() const {
    return DataFile.GetIndexPageSize();
}

// ---------------------------------------------------------------------------
// Header values

std::int32_t TIndexFile::GetRootPage(std::int32_t Slot) const {
    // Reading a slot out of range answers 0, like an index without pages; the setters raise an
    // error instead, as they would write outside the root table.
    if (Slot < 0 || Slot >= kIndexSlotCount) return 0;
    return static_cast<std::int32_t>(GetHeader32(kRootsAt + 4 * Slot));
}

void TIndexFile::SetRootPage(std::int32_t Slot, std::int32_t Page) {
    if (Slot < 0 || Slot >= kIndexSlotCount) RaiseBuffersCorrupt();
    SetHeader32(kRootsAt + 4 * Slot, static_cast<std::uint32_t>(Page));
}

std::int32_t TIndexFile::GetDataRootPage(std::int32_t Slot) const {
    if (Slot < 0 || Slot >= kIndexSlotCount) return 0;
    return static_cast<std::int32_t>(GetHeader32(kDataRootsAt + 4 * Slot));
}

void TIndexFile::SetDataRootPage(std::int32_t Slot, std::int32_t Page) {
    if (Slot < 0 || Slot >= kIndexSlotCount) RaiseBuffersCorrupt();
    SetHeader32(kDataRootsAt + 4 * Slot, static_cast<std::uint32_t>(Page));
}

std::int32_t TIndexFile::GetNextNewPage() const {
    return static_cast<std::int32_t>(GetHeader32(kNextNewPageAt));
}

std::int32_t TIndexFile::GetFirstFreePage() const {
    return static_cast<std::int32_t>(GetHeader32(kFirstFreePageAt));
}

// Freed pages are used before the file grows. This only looks: the same page comes back until
// SetFirstFreePage or IncElementCount moves the header on.
std::int32_t TIndexFile::GetNextFreePage() const {
    const std::int32_t head = GetFirstFreePage();
    return head != 0 ? head : GetNextNewPage();
}

void TIndexFile::SetFirstFreePage(std::int32_t Page) {
    SetHeader32(kFirstFreePageAt, static_cast<std::uint32_t>(Page));
}

void TIndexFile::SetSecondaryIndexCount(std::int32_t Count) {
    if (Count < 0 || Count > kMaxSecondaryIndexes) RaiseFileError(VOVIDA_INDEXLIMIT);
    // An unchanged count returns early, so the header is not marked for writing without need.
    if (Header[kSecondaryCountAt] == Count) return;
    Header[kSecondaryCountAt] = static_cast<std::uint8_t>(Count);
    HeaderChanged = true;
}

// 0 passes, because an empty index or an empty free list is valid. With a next new page of 5,
// pages 1 to 4 pass and 5 does not.
bool TIndexFile::IsValidPage(std::int32_t Page) const {
    return Page == 0 || (Page >= 1 && Page < GetNextNewPage());
}

// Reads the number of keys from the root page alone, without walking the tree. -1 means that no
// count is available (slot out of range, or an index that keeps no key counts), and 0 means an
// empty index.
std::int64_t TIndexFile::CountIndexKeys(std::int32_t Slot) {
    const TIndexDefinition* definition = GetIndexDef(Slot);
    if (!definition || definition->NoKeyCounts) return -1;
    const std::int32_t root = GetRootPage(Slot);
    if (root == 0) return 0;
    if (!IsValidPage(root)) RaiseBuffersCorrupt();
    TBuffer* buffer = nullptr;
    GetBuffer(nullptr, Slot, root, false, kReadDirectionNone, buffer);
    const auto& page = static_cast<const TPage&>(*buffer);
    // Type and count are copied out before the buffer is released, since the page may not be used
    // afterwards. The type is judged only after the release, so that raising the error leaves no
    // buffer held.
    const std::uint8_t type = page.GetPageType();
    const std::int64_t keys = page.GetTotalKeyCount();
    ReleaseBuffer(buffer);
    if (type != kPageRootNode && type != kPageRootLeaf) RaiseBuffersCorrupt();
    return keys;
}

// ---------------------------------------------------------------------------
// Definitions

const TIndexDefinition* TIndexFile::GetIndexDef(std::int32_t Slot) const {
    // Null is returned only for a slot out of range. A slot above the secondary count still gives
    // a pointer, so callers must check the count themselves.
    if (Slot < 0 || Slot >= kIndexSlotCount) return nullptr;
    return &Definitions[static_cast<std::size_t>(Slot)];
}

bool TIndexFile::HasDefaultPrimaryIndex() const {
    // The first key field alone decides; further fields are not looked at.
    return Definitions[kPrimaryIndexSlot].FieldNumbers[0] == kRecordIDFieldNumber;
}

bool TIndexFile::IndexDefExists(std::string_view Name) const {
    // Starts at the primary index, whose name is kept empty, so an empty or blank name is reported
    // as existing.
    for (std::int32_t slot = 0; slot <= GetSecondaryIndexCount(); ++slot)
        if (SameIndexName(Definitions[slot].Name, Name)) return true;
    return false;
}

// Adds up the key bytes of the listed fields, one null flag byte for each included. RecordID and a
// field of 20 key bytes give 5 + 21 = 26; the 4 bytes of a non-unique key are left for the caller
// to add. A number that names no field adds nothing, so a total of 0 means no usable key field.
std::int32_t TIndexFile::ComputeKeyTotal(const TIndexDefinition& Definition) const {
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < kMaxIndexFields && Definition.FieldNumbers[i] != 0; ++i) {
        const std::int16_t number = Definition.FieldNumbers[i];
        if (number == kRecordIDFieldNumber)
            total += kRecordIDKeyBytes;
        else if (number == kRecordHashFieldNumber)
            total += kRecordHashKeyBytes;
        else if (const TFieldDefinition* field = DataFile.FindFieldDefByNumber(number))
            total += GetFieldKeySize(*field) + 1;
    }
    return total;
}

void TIndexFile::CheckNoBlobKeyField(const TIndexDefinition& Definition,
                                     std::string_view IndexName) const {
    for (std::int32_t i = 0; i < kMaxIndexFields && Definition.FieldNumbers[i] != 0; ++i) {
        // A number that finds no field passes here; only blob fields are refused.
        const TFieldDefinition* field = DataFile.FindFieldDefByNumber(Definition.FieldNumbers[i]);
        if (field && field->FieldType == kTypeBlob)
            RaiseTableError(VOVIDA_SEARCHCOLREQD, field->Name, IndexName);
    }
}

void TIndexFile::SetPrimaryIndexDef(const TIndexDefinition& Definition) {
    // Only the default primary index, or one with no key size yet, may be replaced. Any other must
    // first go through DeleteIndexDef, which puts the default back.
    const TIndexDefinition& primary = Definitions[kPrimaryIndexSlot];
    if (!HasDefaultPrimaryIndex() && primary.KeySize != 0)
        RaiseFileError(VOVIDA_PRIMARYKEYREDEFINE);
    if (Definition.FieldCount > kMaxIndexFields) RaiseFileError(VOVIDA_INDEXLIMIT);
    CheckNoBlobKeyField(Definition, "Primary");
    // Works on a copy, as the primary index is kept without a name and unique whatever the caller
    // passed. KeySize is taken as given and must match the key fields.
    TIndexDefinition d = Definition;
    d.Name.clear();
    d.Unique = true;
    Definitions[kPrimaryIndexSlot] = d;
    // The old tree was built for the old key, so the index starts again without pages.
    SetRootPage(kPrimaryIndexSlot, 0);
    SetDataRootPage(kPrimaryIndexSlot, 0);
    DefinitionsChanged = true;
}

// Makes every check before the first change, so a refused definition leaves the count, the slots
// and the roots as they were. The new index takes the slot after the last one: with 2 secondary
// indexes it gets slot 3, which is returned.
std::int32_t TIndexFile::AddSecondaryIndexDef(const TIndexDefinition& Definition) {
    const std::int32_t count = GetSecondaryIndexCount();
    if (count >= kMaxSecondaryIndexes || Definition.FieldCount > kMaxIndexFields)
        RaiseFileError(VOVIDA_INDEXLIMIT);
    if (TrimBlanks(Definition.Name).empty()) RaiseFileError(VOVIDA_INDEXNAMEREQUIRED);
    if (!IsValidIndexNameStart(Definition.Name))
        RaiseTableError(VOVIDA_INVALIDINDEXNAME, {}, Definition.Name);
    for (std::int32_t slot = 1; slot <= count; ++slot)
        if (SameIndexName(Definitions[slot].Name, Definition.Name))
            RaiseTableError(VOVIDA_INDEXEXISTS, {}, Definition.Name);
    CheckNoBlobKeyField(Definition, Definition.Name);
    const std::int32_t slot = count + 1;
    SetSecondaryIndexCount(slot);
    Definitions[static_cast<std::size_t>(slot)] = Definition;
    SetRootPage(slot, 0);
    SetDataRootPage(slot, 0);
    DefinitionsChanged = true;
    return slot;
}

void TIndexFile::ReplaceIndexDef(std::int32_t Slot, const TIndexDefinition& Definition) {
    if (Slot < 0 || Slot >= kIndexSlotCount) RaiseFileError(VOVIDA_INDEXLIMIT);
    Definitions[static_cast<std::size_t>(Slot)] = Definition;
    // The new definition may lay out its keys differently, so the old tree can't be read with it
    // and the index has to be built again.
    SetRootPage(Slot, 0);
    DefinitionsChanged = true;
}

// Changes the name, field numbers and directions while the tree stays in use. Key size, uniqueness
// and compression are left alone because the existing pages depend on them; the numbers and flags
// passed must therefore describe the same keys in the same order.
void TIndexFile::UpdateIndexDef(std::int32_t Slot, const TIndexDefinition& Definition) {
    if (Slot < 0 || Slot >= kIndexSlotCount) RaiseFileError(VOVIDA_INDEXLIMIT);
    TIndexDefinition& d = Definitions[static_cast<std::size_t>(Slot)];
    d.Name = Definition.Name;
    d.FieldNumbers = Definition.FieldNumbers;
    d.DescendingFields = Definition.DescendingFields;
    DefinitionsChanged = true;
}

// Removing a secondary index closes the gap, so later indexes move down one slot and slot numbers
// held elsewhere go stale. Otherwise the slot keeps its place and loses its root page, and a
// primary index falls back to the default definition.
void TIndexFile::DeleteIndexDef(std::int32_t Slot, bool Remove) {
    if (Slot < 0 || Slot >= kIndexSlotCount) RaiseFileError(VOVIDA_INDEXLIMIT);
    const std::int32_t count = GetSecondaryIndexCount();
    if (Remove && Slot >= 1 && Slot <= kMaxSecondaryIndexes) {
        // Going upwards reads each slot before it is overwritten. With 4 indexes and Slot 2, 3
        // moves to 2 and 4 to 3, then slot 4 is cleared and the count becomes 3.
        for (std::int32_t s = Slot; s < count; ++s) {
            Definitions[static_cast<std::size_t>(s)] = Definitions[static_cast<std::size_t>(s + 1)];
            SetRootPage(s, GetRootPage(s + 1));
            SetDataRootPage(s, GetDataRootPage(s + 1));
        }
        // For a slot above the count nothing moves: with a count of 2 and Slot 5, slot 5 itself is
        // cleared and the count stays 2.
        const std::int32_t last = std::max(count, Slot);
        Definitions[static_cast<std::size_t>(last)] = TIndexDefinition{};
        SetRootPage(last, 0);
        SetDataRootPage(last, 0);
        if (Slot <= count) SetSecondaryIndexCount(count - 1);
    } else {
        SetRootPage(Slot, 0);
        if (Slot == kPrimaryIndexSlot && !HasDefaultPrimaryIndex())
            Definitions[kPrimaryIndexSlot] = DefaultPrimaryIndexDefinition();
    }
    DefinitionsChanged = true;
}

void TIndexFile::ReadDefinitions() {
    const std::int32_t count = GetSecondaryIndexCount();
    if (count > kMaxSecondaryIndexes) RaiseFileError(VOVIDA_HEADERCORRUPT);
    std::vector<std::uint8_t> bytes(kIndexDefinitionsAreaSize);
    {
        // The lock covers only the seek and the read; it is released at the end of this block,
        // before deciphering.
        TFileAccessGuard<TEngineFile> lock(*this);
        SeekTo(kTableHeaderSize, VOVIDA_READERR);
        Read(bytes.data(), kIndexDefinitionsAreaSize, false);
    }
    // The area is enciphered as one piece, so it must be deciphered whole before any slot is
    // decoded. Slots above the count are then skipped, whatever their bytes hold.
    if (HeaderEnciphered()) DecryptBytes(bytes.data(), kIndexDefinitionsAreaSize);
    Definitions.Clear();
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot)
        if (slot <= count || slot == kTextIndexSlot)
            Definitions[static_cast<std::size_t>(slot)] =
                DecodeIndexDefinition(bytes.data() + slot * kIndexDefinitionSize);
    DefinitionsChanged = false;
}

void TIndexFile::WriteDefinitions(bool Force) {
    if (!Force && !DefinitionsChanged) return;
    const std::int32_t count = GetSecondaryIndexCount();
    // Starts as zeros, so removed indexes leave nothing behind in the file.
    std::vector<std::uint8_t> bytes(kIndexDefinitionsAreaSize, 0);
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot)
        if (slot <= count || slot == kTextIndexSlot)
            EncodeIndexDefinition(Definitions[static_cast<std::size_t>(slot)],
                                  bytes.data() + slot * kIndexDefinitionSize);
    // Enciphers the encoded copy; Definitions stays readable in memory.
    if (HeaderEnciphered()) EncryptBytes(bytes.data(), kIndexDefinitionsAreaSize);
    WriteInPlace(kTableHeaderSize, bytes.data(), kIndexDefinitionsAreaSize);
    if (TableForcesFlush()) Flush();
    // Cleared only after the write and flush have succeeded, so that after an error the next call
    // tries again.
    DefinitionsChanged = false;
}

void TIndexFile::LoadRemoteHeader(const std::uint8_t* HeaderBytes) {
    TBufferedFile::LoadRemoteHeader(HeaderBytes);
    // The count bounds the loops over the definitions, so it is checked as soon as the header
    // arrives.
    if (GetSecondaryIndexCount() > kMaxSecondaryIndexes) RaiseFileError(VOVIDA_HEADERCORRUPT);
}

void TIndexFile::LoadRemoteDefinition(std::int32_t Slot, const std::uint8_t* Bytes) {
    if (Slot < 0 || Slot >= kIndexSlotCount) RaiseFileError(VOVIDA_HEADERCORRUPT);
    // DefinitionsChanged is left as it is: a definition received this way is no local change to
    // write.
    Definitions[static_cast<std::size_t>(Slot)] = DecodeIndexDefinition(Bytes);
}

// ---------------------------------------------------------------------------
// Verification and repair

void TIndexFile::VerifyHeader() {
    // In this mode the first finding raises an error, so the null cursor is never used for
    // logging.
    CheckHeader(TCheckMode::Open, nullptr);
}

bool TIndexFile::RepairHeader(TBufferedFileCursor* Cursor, bool VerifyOnly) {
    return CheckHeader(VerifyOnly ? TCheckMode::VerifyOnly : TCheckMode::Repair, Cursor);
}

// Runs the same checks for three uses: Open raises at the first finding, VerifyOnly logs the
// findings, and Repair also mends definitions. The result is false as soon as anything was found,
// even if it was mended.
bool TIndexFile::CheckHeader(TCheckMode Mode, TBufferedFileCursor* Cursor) {
    const bool repair = Mode == TCheckMode::Repair;
    bool clean = true;
    // One finding: Line, and when repairing the ending of a mended finding.
    auto finding = [&](const std::string& Line, std::string_view Mended = ", error fixed") {
        if (Mode == TCheckMode::Open) RaiseFileError(VOVIDA_HEADERCORRUPT);
        clean = false;
        LogRepair(Cursor, repair ? Line + std::string(Mended) : Line);
    };

    if (!IsValidPage(GetFirstFreePage())) finding("Invalid free index page pointer");

    const std::int32_t count = GetSecondaryIndexCount();
    const std::int32_t pageSize = GetPageSize();
    std::array<bool, kIndexSlotCount> remove{};
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
        if (slot > count && slot != kTextIndexSlot) continue;
        const bool text = slot == kTextIndexSlot;
        // The checks mend this copy even when only verifying, so that one fault is not reported
        // again by a later check. Only a repair stores it back.
        TIndexDefinition d = Definitions[static_cast<std::size_t>(slot)];
        // Lines name the index as stored (mended so far when repairing).
        const std::string& stored = Definitions[static_cast<std::size_t>(slot)].Name;
        auto name = [&]() -> const std::string& { return repair ? d.Name : stored; };

        if (slot >= 1 && !text) {
            if (!IsValidIndexNameStart(d.Name)) {
                finding("Invalid index name for index " + name());
                // A leading underscore makes the name valid: "9Code" becomes "_9Code". The cut
                // keeps a name of full length within the limit.
                d.Name = LeftSubstring("_" + d.Name, kMaxIndexNameLength);
            }
            if (d.Name.size() > static_cast<std::size_t>(kMaxIndexNameLength)) {
                finding("Invalid index name (too long) for index " + name());
                d.Name = LeftSubstring(d.Name, kMaxIndexNameLength);
            }
            // Compares with earlier slots only, so the first holder of a name keeps it. When
            // repairing, those slots already hold their mended names.
            for (std::int32_t other = 1; other < slot; ++other) {
                if (!SameIndexName(Definitions[static_cast<std::size_t>(other)].Name, d.Name))
                    continue;
                finding("Duplicate index name for index " + name());
                d.Name = LeftSubstring("_" + d.Name, kMaxIndexNameLength);
                break;
            }
        }
        if (slot == kPrimaryIndexSlot && (!d.Name.empty() || !d.Unique || d.FieldNumbers[0] == 0)) {
            finding("Invalid primary index definition");
            // Without a first key field there is no key to save, so the default replaces the whole
            // definition; otherwise the key fields are kept and only name and uniqueness are set.
            if (d.FieldNumbers[0] == 0) {
                d = DefaultPrimaryIndexDefinition();
            } else {
                d.Name.clear();
                d.Unique = true;
            }
        }

        // Key fields: a number after the end of the list, or one that names no field
        // an index may have, is taken out.
        bool ended = false;
        for (std::int32_t i = 0; i < kMaxIndexFields;) {
            const std::int16_t number = d.FieldNumbers[i];
            if (number == 0) {
                ended = true;
                ++i;
                continue;
            }
            // A number behind a 0 is invalid whatever it names: 3, 0, 7 loses the 7, as readers of
            // the list stop at the 0.
            bool valid = !ended;
            if (valid) {
                const TFieldDefinition* field = DataFile.FindFieldDefByNumber(number);
                if (text)
                    valid = number > 0 && field &&
                            (field->FieldType == kTypeString ||
                             (field->FieldType == kTypeBlob && field->Subtype == kSubtypeMemo));
                else
                    valid = field && field->FieldType != kTypeBlob;
            }
            if (valid) {
                ++i;
                continue;
            }
            finding("Invalid field number " + std::to_string(number) + " in index " + name(),
                    ", error fixed and field removed from index");
            if (repair) {
                // i stays where it is, because the next field has moved into this place and needs
                // its own check. Each removal adds a 0 at the end, so the loop still finishes.
                RemoveKeyField(d, i);
            } else {
                ++i;
            }
        }
        // Counted after the removals, so a repaired FieldCount matches the shortened list.
        const std::int32_t listed = d.ListedFieldCount();

        if (!text) {
            // The total may take at most a third of the page behind its header, so that the field
            // bytes of three keys fit on one page. The text index has a fixed key size, checked
            // further down.
            const std::int32_t total = ComputeKeyTotal(d);
            if (total == 0 || total > kMaxKeyTotal || total > (pageSize - kPageHeaderSize) / 3) {
                finding("Invalid key size of " + std::to_string(total) + " for index " + name(),
                        ", error fixed and index removed");
                // Only noted here: deleting at once would move the later indexes down while the
                // loop still counts through them.
                remove[static_cast<std::size_t>(slot)] = true;
            } else if (const std::int32_t keySize = total + (d.Unique ? 0 : kNonUniqueKeyBytes);
                       d.KeySize != keySize) {
                // Pages are read with the stored key size: it must be the one the
                // key fields make.
                finding("Invalid key size of " + std::to_string(d.KeySize) + " for index " +
                        name());
                // A non-unique key on one field of 20 key bytes needs 20 + 1 + 4 = 25.
                d.KeySize = static_cast<std::uint16_t>(keySize);
            }
        }
        if (d.FieldCount != listed) {
            finding("Invalid key field count of " + std::to_string(d.FieldCount) + " for index " +
                    name());
            d.FieldCount = static_cast<std::uint8_t>(listed);
        }
        if (!IsValidPage(GetRootPage(slot)))
            finding("Invalid root page pointer for index " + name());
        if (!IsValidPage(GetDataRootPage(slot)))
            finding("Invalid data root page pointer for index " + name());
        if (text && (!SameIndexName(d.Name, kTextIndexName) || d.KeySize != kTextIndexKeySize ||
                     d.Compression != icFull || !d.NoKeyCounts)) {
            finding("Invalid index definition for index " + name());
            d.Name = std::string(kTextIndexName);
            d.KeySize = kTextIndexKeySize;
            d.Compression = icFull;
            d.NoKeyCounts = true;
        }
        // Stored before the next slot is looked at, as its duplicate name check reads the earlier
        // names from Definitions.
        if (repair) Definitions[static_cast<std::size_t>(slot)] = std::move(d);
    }

    if (repair) {
        // From the highest slot down, so that a removal does not shift a slot still to be removed:
        // with 2 and 4 marked, 4 goes first and 2 still names the same index. A marked primary
        // index becomes the default one.
        for (std::int32_t slot = count; slot >= 0; --slot)
            if (remove[static_cast<std::size_t>(slot)]) DeleteIndexDef(slot, true);
        Header[8] = kTableFileVersion;
        // Both are marked even if nothing was found, so the next writes store the header and the
        // definitions.
        HeaderChanged = true;
        DefinitionsChanged = true;
    }
    return clean;
}

}  // namespace vovida
