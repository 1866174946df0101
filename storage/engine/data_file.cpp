/*
 * Keeps a table's data file: a header of fixed size, then one block of kFieldDefinitionSize bytes
 * per field definition, then the record slots, numbered from 1. TDataFile works on memory copies,
 * the Header bytes and the Definitions vector; changes there raise HeaderChanged or
 * DefinitionsChanged, and WriteHeader and WriteDefinitions put them on disk later. The header must
 * be in place before the definitions, since it holds their count and the encryption flag. Records
 * pass through TRecord, which keeps a plain image in memory and enciphers it on the way out.
 * Record locks are single bytes counted down from Engine.RecordLockBase, and CheckHeader does the
 * work behind both VerifyHeader and RepairHeader.
 */
#include "storage/engine/data_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/field_storage.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/numbers.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// Field definition offsets.
constexpr std::int32_t kDefNumberAt = 0;
// A text takes a length byte and then its characters, so the room up to the next offset is one
// more than the longest text: 63 - 2 = 61 bytes hold a name of up to 60 characters.
constexpr std::int32_t kDefNameAt = 2;
constexpr std::int32_t kDefDescriptionAt = 63;
constexpr std::int32_t kDefTypeAt = 164;
constexpr std::int32_t kDefSubtypeAt = 165;
constexpr std::int32_t kDefSizeAt = 166;
constexpr std::int32_t kDefDecimalsAt = 168;
constexpr std::int32_t kDefPhysicalSizeAt = 169;
constexpr std::int32_t kDefPhysicalDecimalsAt = 171;
constexpr std::int32_t kDefOffsetAt = 172;
constexpr std::int32_t kDefRequiredAt = 174;
constexpr std::int32_t kDefCharCaseAt = 175;
constexpr std::int32_t kDefMinAt = 176;
constexpr std::int32_t kDefMaxAt = 277;
constexpr std::int32_t kDefDefaultAt = 378;
constexpr std::int32_t kDefCompressionAt = 479;
// The last byte in use; the rest of the definition block stays zero.
constexpr std::int32_t kDefCalculatedAt = 480;

// Record prefix offsets.
constexpr std::int32_t kRecordLinkAt = 1;
// The prefix holds the status in byte 0, the link in 1 to 4, the ID in 5 to 8 and the hash in 9 to
// 24. The pseudo definitions below repeat the offsets 5 and 9 as plain numbers, so both places
// must change together.
constexpr std::int32_t kRecordIDAt = 5;
constexpr std::int32_t kRecordHashAt = 9;

// The largest declared size of a String, Bytes or VarBytes field, and of a wide
// string.
constexpr std::uint16_t kMaxFieldSize = 512;
constexpr std::uint16_t kMaxWideFieldSize = 256;

// Describes a value of the record prefix as if it were a field. An Integer gets 4 physical bytes
// whatever Size says, so RecordID passes 0 and still gets 4, while the hash passes 16 and gets 16.
// Offset is where the value itself starts, as TRecord reads it, with no flag byte in front.
TFieldDefinition MakePseudoDefinition(std::int16_t Number, const char* Name, std::uint8_t Type,
                                      std::uint8_t Subtype, std::uint16_t Size,
                                      std::uint16_t Offset) {
    TFieldDefinition d;
    d.FieldNumber = Number;
    d.Name = Name;
    d.FieldType = Type;
    d.Subtype = Subtype;
    d.Size = Size;
    d.PhysicalSize = Type == kTypeInteger ? 4 : Size;
    d.NullFlagOffset = Offset;
    return d;
}

// Name lookups pass the names as they stand, while CheckHeader trims blanks first, so two names
// that differ in outer blanks are duplicates there but not here.
bool SameName(std::string_view A, std::string_view B) {
    return CompareTextShort(A, B) == 0;
}

bool IsSizedType(std::uint8_t Type) {
    return Type == kTypeString || Type == kTypeBytes || Type == kTypeVarBytes;
}

// Works for values from 0 up: 25 gives 32 / 8 * 8 = 32, and 32 gives 39 / 8 * 8 = 32.
std::int32_t RoundUpTo8(std::int32_t Value) {
    return (Value + 7) / 8 * 8;
}

}  // namespace

// Built on the first call and kept until the program ends, so GetFieldDef and the finders can hand
// out its address.
const TFieldDefinition& RecordIDDefinition() {
    static const TFieldDefinition d =
        MakePseudoDefinition(kRecordIDFieldNumber, "RecordID", kTypeInteger, kSubtypeNone, 0, 5);
    return d;
}

const TFieldDefinition& RecordHashDefinition() {
    static const TFieldDefinition d = MakePseudoDefinition(kRecordHashFieldNumber, "RecordHash",
                                                           kTypeBytes, kSubtypeRecordHash, 16, 9);
    return d;
}

// ---------------------------------------------------------------------------
// Older headers

std::array<std::uint8_t, kTableHeaderSize> ConvertOlderDataHeader(const std::uint8_t* Older,
                                                                  const TMD5Digest& SignatureDigest,
                                                                  std::string& Password) {
    // Works on a copy, because the texts are unscrambled in place and the caller's bytes must stay
    // as they are.
    std::array<std::uint8_t, kOlderDataHeaderSize> old{};
    std::memcpy(old.data(), Older, old.size());
    const std::uint8_t version = old[kOlderVersionAt];
    const bool encrypted = old[kOlderEncryptedAt] != 0;
    // The + 1 takes in the length byte in front of each text. It is scrambled as well, so both
    // texts must be unscrambled before GetShortString can read them.
    if (encrypted) {
        ScrambleBuffer(old.data() + kOlderDescriptionAt, kOlderDescriptionLength + 1,
                       kOlderScrambleKeyLow, kOlderScrambleKeyHigh);
        ScrambleBuffer(old.data() + kOlderPasswordAt, kOlderPasswordLength + 1,
                       kOlderScrambleKeyLow, kOlderScrambleKeyHigh);
    }
    Password = encrypted ? GetShortString(old.data() + kOlderPasswordAt, kOlderPasswordLength + 1)
                         : std::string();

    std::array<std::uint8_t, kTableHeaderSize> header{};
    std::uint8_t* h = header.data();
    std::memcpy(h, old.data(), 4);  // change counter
    // The result carries the current version, so code that tests the version byte reads it by the
    // current offsets.
    h[8] = kTableFileVersion;
    std::memcpy(h + 9, SignatureDigest.data(), SignatureDigest.size());
    // Seeds two counters: record IDs go on from here, and so do the auto-increment values, for
    // which nothing separate is read from the older header.
    const std::uint32_t lastRecordID = GetLE32(old.data() + kOlderLastRecordIDAt);
    PutLE32(h + kFirstFreeSlotAt, GetLE32(old.data() + kOlderFirstFreeSlotAt));
    PutLE32(h + kNextNewSlotAt, GetLE32(old.data() + kOlderNextNewSlotAt));
    PutLE32(h + kLastRecordIDAt, lastRecordID);
    PutLE32(h + kLastAutoIncAt, lastRecordID);
    PutLE32(h + kRecordCountAt, 0);
    PutLE16(h + kRecordSizeAt, GetLE16(old.data() + kOlderRecordSizeAt));
    PutLE16(h + kFieldCountAt, GetLE16(old.data() + kOlderFieldCountAt));
    PutLE16(h + kBlobFieldCountAt, GetLE16(old.data() + kOlderBlobFieldCountAt));
    PutLE32(h + kBlobBlockSizeAt, GetLE32(old.data() + kOlderBlobBlockSizeAt));
    // Versions before 4 keep no BLOB numbers.
    PutLE32(h + kLastBlobNumberAt, version >= 4 ? GetLE32(old.data() + kOlderLastBlobNumberAt) : 0);
    PutLE32(h + kIndexPageSizeAt, kOlderIndexPageSize);
    std::memcpy(h + kLastWriteTimeAt, old.data() + kOlderLastWriteTimeAt, 8);
    PutShortString(h + kDescriptionAt,
                   GetShortString(old.data() + kOlderDescriptionAt, kOlderDescriptionLength + 1),
                   kMaxDescriptionLength);
    // Carries over the flag alone. The password check is not filled in here; the password goes
    // back to the caller through Password instead.
    h[kEncryptedAt] = encrypted ? 1 : 0;
    PutLE32(h + kLocaleAt, MakeDWord(GetLE16(old.data() + kOlderLocaleAt),
                                     GetLE16(old.data() + kOlderLocaleAt + 2)));
    PutLE16(h + kUserMajorAt, GetLE16(old.data() + kOlderUserMajorAt));
    PutLE16(h + kUserMinorAt, GetLE16(old.data() + kOlderUserMinorAt));
    return header;
}

// ---------------------------------------------------------------------------
// Field definitions

void EncodeFieldDefinition(const TFieldDefinition& Definition, std::uint8_t* Bytes) {
    // Zeroed first, so that the bytes no line below sets, such as those after offset 480, reach
    // the disk as zeros and not as leftover memory.
    std::memset(Bytes, 0, kFieldDefinitionSize);
    PutLE16(Bytes + kDefNumberAt, static_cast<std::uint16_t>(Definition.FieldNumber));
    PutShortString(Bytes + kDefNameAt, Definition.Name, kMaxFieldNameLength);
    PutShortString(Bytes + kDefDescriptionAt, Definition.Description, kMaxDescriptionLength);
    Bytes[kDefTypeAt] = Definition.FieldType;
    Bytes[kDefSubtypeAt] = Definition.Subtype;
    PutLE16(Bytes + kDefSizeAt, Definition.Size);
    Bytes[kDefDecimalsAt] = Definition.Decimals;
    PutLE16(Bytes + kDefPhysicalSizeAt, Definition.PhysicalSize);
    Bytes[kDefPhysicalDecimalsAt] = Definition.PhysicalDecimals;
    PutLE16(Bytes + kDefOffsetAt, Definition.NullFlagOffset);
    Bytes[kDefRequiredAt] = Definition.Required ? 1 : 0;
    Bytes[kDefCharCaseAt] = Definition.CharCase;
    PutShortString(Bytes + kDefMinAt, Definition.MinValue, kMaxValueTextLength);
    PutShortString(Bytes + kDefMaxAt, Definition.MaxValue, kMaxValueTextLength);
    PutShortString(Bytes + kDefDefaultAt, Definition.DefaultValue, kMaxValueTextLength);
    Bytes[kDefCompressionAt] = Definition.CompressionLevel;
    Bytes[kDefCalculatedAt] = Definition.Calculated ? 1 : 0;
}

// The reverse of EncodeFieldDefinition, with no check of the values. A nonzero byte counts as true
// for Required and Calculated. A damaged length byte can give a name longer than
// kMaxFieldNameLength, which CheckHeader reports and cuts.
TFieldDefinition DecodeFieldDefinition(const std::uint8_t* Bytes) {
    // A text may run past its own field into the next ones, never past the 768 bytes.
    auto text = [Bytes](std::int32_t At) {
        return GetShortString(Bytes + At, static_cast<std::size_t>(kFieldDefinitionSize - At));
    };
    TFieldDefinition d;
    d.FieldNumber = static_cast<std::int16_t>(GetLE16(Bytes + kDefNumberAt));
    d.Name = text(kDefNameAt);
    d.Description = text(kDefDescriptionAt);
    d.FieldType = Bytes[kDefTypeAt];
    d.Subtype = Bytes[kDefSubtypeAt];
    d.Size = GetLE16(Bytes + kDefSizeAt);
    d.Decimals = Bytes[kDefDecimalsAt];
    d.PhysicalSize = GetLE16(Bytes + kDefPhysicalSizeAt);
    d.PhysicalDecimals = Bytes[kDefPhysicalDecimalsAt];
    d.NullFlagOffset = GetLE16(Bytes + kDefOffsetAt);
    d.Required = Bytes[kDefRequiredAt] != 0;
    d.CharCase = Bytes[kDefCharCaseAt];
    d.MinValue = text(kDefMinAt);
    d.MaxValue = text(kDefMaxAt);
    d.DefaultValue = text(kDefDefaultAt);
    d.CompressionLevel = Bytes[kDefCompressionAt];
    d.Calculated = Bytes[kDefCalculatedAt] != 0;
    return d;
}

// A stored field takes its physical size plus one flag byte; a calculated one takes no room.
// Physical sizes of 4 and 21 add 5 + 22 = 27 bytes to the prefix before the total is rounded up to
// a multiple of 8.
std::int32_t ComputeRecordSize(const std::vector<TFieldDefinition>& Definitions) {
    std::int32_t size = kRecordPrefixSize;
    for (const TFieldDefinition& d : Definitions)
        if (!d.Calculated) size += d.PhysicalSize + 1;
    return RoundUpTo8(size);
}

// ---------------------------------------------------------------------------
// TRecord

TRecord::TRecord(TDataFile& Owner) : TBuffer(Owner) {}

// Deciphers the image after the base class has loaded it, so the getters and setters below work on
// plain bytes whether or not the file is enciphered.
void TRecord::LoadFromFile(const std::uint8_t* FileBytes) {
    TBuffer::LoadFromFile(FileBytes);
    if (Owner->ElementsEnciphered()) Owner->DecryptBytes(Image.data(), GetImageSize());
}

// Enciphers the outgoing bytes and not Image, so the cached record stays readable after it has
// been written.
void TRecord::SaveToFile(std::uint8_t* FileBytes) const {
    TBuffer::SaveToFile(FileBytes);
    if (Owner->ElementsEnciphered()) Owner->EncryptBytes(FileBytes, Owner->GetElementSize());
}

void TRecord::SetStatus(std::uint8_t Status) {
    Image[0] = Status;
    SetDirty();
}

// The four link bytes have two uses: the next slot in the chain of free slots, or the record's own
// number set by SetRecordNumber. The value is a link only while the slot is on the free chain.
std::int32_t TRecord::GetFreeLink() const {
    return static_cast<std::int32_t>(GetLE32(Image.data() + kRecordLinkAt));
}

void TRecord::SetFreeLink(std::int32_t Slot) {
    PutLE32(Image.data() + kRecordLinkAt, static_cast<std::uint32_t>(Slot));
    SetDirty();
}

// Leaves out SetDirty, unlike SetFreeLink, so setting the number does not by itself mark the
// buffer for writing.
void TRecord::SetRecordNumber(std::int32_t Slot) {
    PutLE32(Image.data() + kRecordLinkAt, static_cast<std::uint32_t>(Slot));
}

std::int32_t TRecord::GetRecordID() const {
    return static_cast<std::int32_t>(GetLE32(Image.data() + kRecordIDAt));
}

void TRecord::SetRecordID(std::int32_t ID) {
    PutLE32(Image.data() + kRecordIDAt, static_cast<std::uint32_t>(ID));
    SetDirty();
}

TMD5Digest TRecord::GetRecordHash() const {
    TMD5Digest hash;
    std::memcpy(hash.data(), Image.data() + kRecordHashAt, hash.size());
    return hash;
}

void TRecord::SetRecordHash(const TMD5Digest& Hash) {
    std::memcpy(Image.data() + kRecordHashAt, Hash.data(), Hash.size());
    SetDirty();
}

// ---------------------------------------------------------------------------
// TDataFile: opening and the hooks

TDataFile::TDataFile(TDataEngine& Engine, TBufferedFileTable* Table)
    : TBufferedFile(Engine, Table) {}

// The order of steps matters: the header is read and judged first, then the password is checked,
// and only then are the definitions read, whose bytes are enciphered in an encrypted table.
void TDataFile::Open() {
    TBufferedFile::Open();
    Header.fill(0);
    DefinitionsChanged = false;
    // A true result is taken to mean that Definitions already fits this header, so it is neither
    // cleared here nor read below. Otherwise it is emptied now, so that an error raised further
    // down leaves no definitions of an earlier opening behind.
    const bool asKept = ReadHeaderAsKept();
    if (!asKept) Definitions.clear();
    // Must come before the version check, so that a damaged header that happens to bear an older
    // version number is reported as corrupt and not as an older table.
    if (!OlderHeaderIsPlausible()) RaiseFileError(VOVIDA_HEADERCORRUPT);
    CheckVersionAndSignature();
    // ReadDefinitions makes the same test, but it does not run when the definitions were kept.
    if (GetFieldCount() > kMaxFieldCount) RaiseFileError(VOVIDA_HEADERCORRUPT);
    // The password is checked through Table, so an encrypted file opened without one is refused.
    if (IsEncrypted()) {
        if (!Table) RaiseFileError(VOVIDA_NOTSUFFTABLERIGHTS);
        Table->VerifyPassword(GetPasswordCheck());
    }
    if (!asKept) ReadDefinitions();
    // Done last, because GetMaxBuffers depends on the record size, which is known only once the
    // header has been read.
    ResetCache();
}

// Reads the older layout and asks for what a real table must have: room for the record prefix, 1
// to kMaxFieldCount fields and a next slot of at least 1. A zeroed header fails on the field
// count. The slot is compared as signed, so stored values from 2^31 up fail too.
bool OlderDataHeaderIsPlausible(const std::uint8_t* olderHeader) {
    const std::int32_t recordSize = GetLE16(olderHeader + kOlderRecordSizeAt);
    const std::int32_t fieldCount = GetLE16(olderHeader + kOlderFieldCountAt);
    const auto nextSlot = static_cast<std::int32_t>(GetLE32(olderHeader + kOlderNextNewSlotAt));
    return recordSize >= kOlderRecordPrefixSize && fieldCount >= 1 && fieldCount <= kMaxFieldCount &&
           nextSlot >= 1;
}

// Tests only known versions other than the current one. The current version and unknown ones pass
// here and are left to CheckVersionAndSignature, since the older offsets would read the wrong
// bytes in them.
bool TDataFile::OlderHeaderIsPlausible() const {
    const std::uint8_t version = GetVersion();
    if (version == kTableFileVersion || !TDataEngine::IsKnownTableVersion(version)) return true;
    // A header without them is damaged (its start zeroed, say), not of an
    // older version.
    return OlderDataHeaderIsPlausible(Header.data());
}

// The definitions go after the base class has closed, so they are still there while it does so.
// Changes not written by then are dropped.
void TDataFile::Close() {
    TBufferedFile::Close();
    Definitions.clear();
    DefinitionsChanged = false;
}

// Slots are numbered from 1, so an empty file has 1 as its next new slot. HeaderChanged makes sure
// the new header is written.
void TDataFile::CreateFile() {
    TBufferedFile::CreateFile();
    InitializeHeader();
    Definitions.clear();
    DefinitionsChanged = false;
    PutLE32(Header.data() + kNextNewSlotAt, 1);
    HeaderChanged = true;
}

std::unique_ptr<TBuffer> TDataFile::CreateBufferObject() {
    return std::make_unique<TRecord>(*this);
}

void TDataFile::RaiseBuffersCorrupt() {
    RaiseFileError(VOVIDA_FILECORRUPT);
}

// Runs before one more slot is added, hence >=: with a limit of 100, a file of 100 slots refuses
// the next one. The limit on records is tested before those of the base class.
void TDataFile::CheckSizeLimit() {
    if (GetElementCount() >= Engine.MaxTableRecordCount) RaiseFileError(VOVIDA_TABLEFULL);
    TBufferedFile::CheckSizeLimit();
}

// The header stores no slot count as such; it stores the next new slot, which is the count plus
// one, so moving that on by one adds a slot.
void TDataFile::IncElementCount() {
    SetHeader32(kNextNewSlotAt, static_cast<std::uint32_t>(GetNextNewSlot()) + 1u);
}

// A BufferLimit of 0 means that the file has no limit of its own, and a positive one can only
// lower the engine's. With 4000 bytes in the engine, a limit of 1000 gives 1000 and one of 9000
// gives 4000.
std::int32_t TDataFile::GetMaxBuffers() {
    const std::int32_t bytes =
        BufferLimit > 0 ? std::min(BufferLimit, Engine.MaxTableDataBufferSize) : Engine.MaxTableDataBufferSize;
    return MaxBuffersFor(bytes, Engine.MaxTableDataBufferCount, GetRecordSize(), kRecordObjectSize);
}

// Writes Count ready slot images in one run behind the last slot, bypassing the buffers. Images
// must hold Count times the element size in bytes, with the prefixes already filled in. The checks
// come before the write, so a refused run changes nothing.
void TDataFile::AppendSlots(const std::uint8_t* Images, std::int32_t Count) {
    if (Count <= 0) return;
    const std::int32_t size = GetElementSize();
    // The images go to disk as given, without the enciphering of TRecord::SaveToFile, so a file
    // with enciphered elements cannot take them.
    if (size < kRecordPrefixSize || ElementsEnciphered()) RaiseBuffersCorrupt();
    const std::int32_t first = GetNextNewSlot();
    // Slot n starts n - 1 elements after the first one: with a size of 64, slot 11 starts 640
    // bytes in. The product is formed in 64 bits, as it can pass the 32-bit range.
    const std::int64_t offset = GetFirstElementOffset() + std::int64_t{first - 1} * size;
    // The limits as the appends of the slots one by one meet them.
    if (std::int64_t{first} - 1 + Count > Engine.MaxTableRecordCount ||
        GetEndOffset() + std::int64_t{size} * Count > Engine.MaxTableFileSize)
        RaiseFileError(VOVIDA_TABLEFULL);
    // A buffer for a slot that does not exist yet would hold other bytes than those written here,
    // so finding one counts as corruption.
    if (GetBufferCount() > 0)
        for (std::int32_t n = 0; n < Count; ++n)
            if (FindCachedBuffer(first + n)) RaiseBuffersCorrupt();
    const std::int64_t bytes = std::int64_t{size} * Count;
    // WriteInPlace takes a 32-bit length, so a run of 2^31 bytes or more is refused and not cut
    // short by the cast.
    if (bytes > std::numeric_limits<std::int32_t>::max()) RaiseBuffersCorrupt();
    try {
        WriteInPlace(offset, Images, static_cast<std::int32_t>(bytes));
    } catch (const EVOVIDAEngineError&) {
        // Tells the table before passing the error on. The next new slot has not moved yet, so
        // whatever part was written lies outside the counted slots.
        if (Table) Table->WriteFailed(*this);
        throw;
    }
    // Moved only after the write has succeeded, because from here on the slots count as part of
    // the file.
    SetHeader32(kNextNewSlotAt, static_cast<std::uint32_t>(first + Count));
}

// A negative limit becomes 0, which GetMaxBuffers takes as no limit of its own. The cache is reset
// because its size depends on this value.
void TDataFile::SetBufferLimit(std::int32_t Bytes) {
    BufferLimit = std::max(Bytes, 0);
    ResetCache();
}

// Half of the buffers at most, so that one read-ahead does not fill the whole cache, but at least
// one: 9 buffers give 4, and 1 gives 1.
std::int32_t TDataFile::GetReadAheadLimit() {
    return std::max(GetMaxBuffers() / 2, 1);
}

// The start of the slots moves with the field count: 3 fields put 3 * 768 = 2304 bytes between the
// header and slot 1. Slots written under one field count cannot be found under another.
std::int64_t TDataFile::GetFirstElementOffset() {
    return kTableHeaderSize + std::int64_t{kFieldDefinitionSize} * GetFieldCount();
}

// Without a cursor nothing tells what will be read next, so one record is read. Otherwise the
// cursor's wish is held between 1 and ReadLimit, which must be at least 1 for std::clamp.
std::int32_t TDataFile::GetReadAheadCount(TBufferedFileCursor* Cursor, int Direction) {
    if (!Cursor) return 1;
    return std::clamp(Cursor->GetRecordReadAheadCount(ReadLimit, Direction), 1, ReadLimit);
}

// Returns false without writing when nothing has changed and Force is not set. Otherwise it stamps
// the write time first, so that the time goes out with this very header, and passes true on
// because the choice has been made here.
bool TDataFile::WriteHeader(bool Force) {
    if (!Force && !HeaderChanged) return false;
    PutLEDouble(Header.data() + kLastWriteTimeAt, Now() - kLastWriteTimeBias);
    return TBufferedFile::WriteHeader(true);
}

// Besides the slot and record counts, the free chain must go back to 0, or GetNextFreeSlot would
// hand out a slot that is gone. Record IDs and auto-increment values start over too. Field count,
// record size and description stay.
void TDataFile::Truncate() {
    TBufferedFile::Truncate();
    PutLE32(Header.data(), 0);
    PutLE32(Header.data() + kFirstFreeSlotAt, 0);
    PutLE32(Header.data() + kNextNewSlotAt, 1);
    PutLE32(Header.data() + kLastRecordIDAt, 0);
    PutLE32(Header.data() + kLastAutoIncAt, 0);
    PutLE32(Header.data() + kRecordCountAt, 0);
    HeaderChanged = true;
}

// ---------------------------------------------------------------------------
// Header values

std::int32_t TDataFile::GetRecordCount() const {
    return static_cast<std::int32_t>(GetHeader32(kRecordCountAt));
}

void TDataFile::SetRecordCount(std::int32_t Count) {
    SetHeader32(kRecordCountAt, static_cast<std::uint32_t>(Count));
}

void TDataFile::IncRecordCount() {
    SetHeader32(kRecordCountAt, GetHeader32(kRecordCountAt) + 1u);
}

// The count must be above 0. The subtraction is unsigned, so 0 would wrap round and read back as
// -1 in GetRecordCount.
void TDataFile::DecRecordCount() {
    SetHeader32(kRecordCountAt, GetHeader32(kRecordCountAt) - 1u);
}

// One past the last slot in the file: with 20 slots it is 21.
std::int32_t TDataFile::GetNextNewSlot() const {
    return static_cast<std::int32_t>(GetHeader32(kNextNewSlotAt));
}

std::int32_t TDataFile::GetFieldCount() const {
    return GetHeader16(kFieldCountAt);
}

std::int32_t TDataFile::GetBlobFieldCount() const {
    return GetHeader16(kBlobFieldCountAt);
}

std::int32_t TDataFile::GetRecordSize() const {
    return GetHeader16(kRecordSizeAt);
}

std::int32_t TDataFile::GetBlobBlockSize() const {
    return static_cast<std::int32_t>(GetHeader32(kBlobBlockSizeAt));
}

void TDataFile::SetBlobBlockSize(std::int32_t Size) {
    SetHeader32(kBlobBlockSizeAt, static_cast<std::uint32_t>(Size));
}

std::int32_t TDataFile::GetIndexPageSize() const {
    return static_cast<std::int32_t>(GetHeader32(kIndexPageSizeAt));
}

void TDataFile::SetIndexPageSize(std::int32_t Size) {
    SetHeader32(kIndexPageSizeAt, static_cast<std::uint32_t>(Size));
}

TLocaleID TDataFile::GetLocaleID() const {
    return GetHeader32(kLocaleAt);
}

void TDataFile::SetLocaleID(TLocaleID Locale) {
    SetHeader32(kLocaleAt, Locale);
}

std::uint16_t TDataFile::GetUserMajorVersion() const {
    return GetHeader16(kUserMajorAt);
}

void TDataFile::SetUserMajorVersion(std::uint16_t Version) {
    SetHeader16(kUserMajorAt, Version);
}

std::uint16_t TDataFile::GetUserMinorVersion() const {
    return GetHeader16(kUserMinorAt);
}

void TDataFile::SetUserMinorVersion(std::uint16_t Version) {
    SetHeader16(kUserMinorAt, Version);
}

// The bound is the distance to the end of the header, so a damaged length byte cannot make the
// read run past the array.
std::string TDataFile::GetDescription() const {
    return GetShortString(Header.data() + kDescriptionAt,
                          static_cast<std::size_t>(kTableHeaderSize - kDescriptionAt));
}

// Builds the stored form first and compares it with the header bytes, so setting the same
// description again does not cause a header write.
void TDataFile::SetDescription(std::string_view Description) {
    std::array<std::uint8_t, kMaxDescriptionLength + 1> field;
    PutShortString(field.data(), Description, kMaxDescriptionLength);
    if (std::memcmp(field.data(), Header.data() + kDescriptionAt, field.size()) == 0) return;
    std::memcpy(Header.data() + kDescriptionAt, field.data(), field.size());
    HeaderChanged = true;
}

bool TDataFile::IsEncrypted() const {
    return Header[kEncryptedAt] != 0;
}

// Changes the flag and nothing else. ReadDefinitions and WriteDefinitions go by it, so the
// definitions must also be written again in the matching form; WriteDefinitions does that only
// when DefinitionsChanged is set.
void TDataFile::SetEncrypted(bool Encrypted) {
    const std::uint8_t value = Encrypted ? 1 : 0;
    if (Header[kEncryptedAt] == value) return;
    Header[kEncryptedAt] = value;
    HeaderChanged = true;
}

TMD5Digest TDataFile::GetPasswordCheck() const {
    TMD5Digest check;
    std::memcpy(check.data(), Header.data() + kPasswordCheckAt, check.size());
    return check;
}

void TDataFile::SetPasswordCheck(const TMD5Digest& Check) {
    if (std::memcmp(Header.data() + kPasswordCheckAt, Check.data(), Check.size()) == 0) return;
    std::memcpy(Header.data() + kPasswordCheckAt, Check.data(), Check.size());
    HeaderChanged = true;
}

// Undoes the shift by kLastWriteTimeBias that WriteHeader and SetRemoteState apply when they store
// the time.
TDateTime TDataFile::GetLastWriteTime() const {
    return GetLEDouble(Header.data() + kLastWriteTimeAt) + kLastWriteTimeBias;
}

std::int32_t TDataFile::GetLastRecordID() const {
    return static_cast<std::int32_t>(GetHeader32(kLastRecordIDAt));
}

void TDataFile::SetLastRecordID(std::int32_t ID) {
    SetHeader32(kLastRecordIDAt, static_cast<std::uint32_t>(ID));
}

std::int32_t TDataFile::GetLastAutoIncValue() const {
    return static_cast<std::int32_t>(GetHeader32(kLastAutoIncAt));
}

void TDataFile::SetLastAutoIncValue(std::int32_t Value) {
    SetHeader32(kLastAutoIncAt, static_cast<std::uint32_t>(Value));
}

std::int32_t TDataFile::GetLastBlobNumber() const {
    return static_cast<std::int32_t>(GetHeader32(kLastBlobNumberAt));
}

// Stores the new ID in the header at once, so that the next call goes on from it. It reaches the
// disk only when the header is written.
std::int32_t TDataFile::NextRecordID() {
    const std::int32_t next = NextCounterValue(GetLastRecordID());
    SetLastRecordID(next);
    return next;
}

std::int32_t TDataFile::NextBlobNumber() {
    const std::int32_t next = NextCounterValue(GetLastBlobNumber());
    SetHeader32(kLastBlobNumberAt, static_cast<std::uint32_t>(next));
    return next;
}

std::int32_t TDataFile::GetFirstFreeSlot() const {
    return static_cast<std::int32_t>(GetHeader32(kFirstFreeSlotAt));
}

// Freed slots are used before the file grows: a chain head of 7 gives 7, while a head of 0 means
// an empty chain and gives the next new slot. This only looks; taking the slot off the chain is
// left to the caller.
std::int32_t TDataFile::GetNextFreeSlot() const {
    const std::int32_t head = GetFirstFreeSlot();
    return head != 0 ? head : GetNextNewSlot();
}

void TDataFile::SetFirstFreeSlot(std::int32_t Slot) {
    SetHeader32(kFirstFreeSlotAt, static_cast<std::uint32_t>(Slot));
}

void TDataFile::SetTableAttributes(TLocaleID Locale, std::uint16_t UserMajorVersion,
                                   std::uint16_t UserMinorVersion, bool Encrypted,
                                   const TMD5Digest& PasswordCheck, std::string_view Description,
                                   std::int32_t IndexPageSize, std::int32_t BlobBlockSize,
                                   std::int32_t LastAutoIncValue) {
    SetLocaleID(Locale);
    SetUserMajorVersion(UserMajorVersion);
    SetUserMinorVersion(UserMinorVersion);
    SetEncrypted(Encrypted);
    SetPasswordCheck(PasswordCheck);
    SetDescription(Description);
    SetIndexPageSize(IndexPageSize);
    SetBlobBlockSize(BlobBlockSize);
    SetLastAutoIncValue(LastAutoIncValue);
}

// ---------------------------------------------------------------------------
// Definitions

const TFieldDefinition* TDataFile::GetFieldDef(std::int32_t Position) const {
    // The two pseudo fields are answered before the range test, since they have no entry in
    // Definitions. The other positions count from 1, and 0 gives null, which FindFieldDefByName
    // relies on for an unknown name. A pointer into Definitions is good only until the vector is
    // cleared or replaced.
    if (Position == kRecordIDFieldNumber) return &RecordIDDefinition();
    if (Position == kRecordHashFieldNumber) return &RecordHashDefinition();
    if (Position < 1 || Position > static_cast<std::int32_t>(Definitions.size())) return nullptr;
    return &Definitions[static_cast<std::size_t>(Position - 1)];
}

// Goes by the number stored in the definition, not by its place. The two agree in a sound table,
// where CheckHeader asks for number = position; with a number used twice, the first match wins.
const TFieldDefinition* TDataFile::FindFieldDefByNumber(std::int32_t Number) const {
    if (Number == kRecordIDFieldNumber) return &RecordIDDefinition();
    if (Number == kRecordHashFieldNumber) return &RecordHashDefinition();
    for (const TFieldDefinition& d : Definitions)
        if (d.FieldNumber == Number) return &d;
    return nullptr;
}

const TFieldDefinition* TDataFile::FindFieldDefByName(std::string_view Name) const {
    return GetFieldDef(GetFieldIndexByName(Name));
}

// The table's own fields are searched first, so a field that is itself named RecordID hides the
// pseudo field. The result is a position from 1, a pseudo field number, or 0 when no name matches.
std::int32_t TDataFile::GetFieldIndexByName(std::string_view Name) const {
    for (std::size_t i = 0; i < Definitions.size(); ++i)
        if (SameName(Definitions[i].Name, Name)) return static_cast<std::int32_t>(i + 1);
    if (SameName(RecordIDDefinition().Name, Name)) return kRecordIDFieldNumber;
    if (SameName(RecordHashDefinition().Name, Name)) return kRecordHashFieldNumber;
    return 0;
}

// Takes over names, texts and rules, but not type, size, decimals, physical size or offset, so the
// records already in the file keep their layout.
void TDataFile::UpdateFieldDef(std::int32_t Position, const TFieldDefinition& Definition) {
    if (Position < 1 || Position > static_cast<std::int32_t>(Definitions.size()))
        RaiseTableError(VOVIDA_OUTOFRANGE, std::to_string(Position));
    TFieldDefinition& d = Definitions[static_cast<std::size_t>(Position - 1)];
    d.FieldNumber = Definition.FieldNumber;
    d.Name = Definition.Name;
    d.Subtype = Definition.Subtype;
    d.Description = Definition.Description;
    d.Required = Definition.Required;
    d.MinValue = Definition.MinValue;
    d.MaxValue = Definition.MaxValue;
    d.DefaultValue = Definition.DefaultValue;
    DefinitionsChanged = true;
}

// The limits are tested before anything is changed, so an error leaves the old definitions and
// header as they were. The offsets and physical sizes are taken as given, and the record size is
// worked out from them.
void TDataFile::SetFieldDefinitions(const std::vector<TFieldDefinition>& NewDefinitions) {
    if (NewDefinitions.size() > static_cast<std::size_t>(kMaxFieldCount))
        RaiseFileError(VOVIDA_FLDLIMIT);
    std::int32_t blobs = 0;
    // The counter goes up only for BLOB fields, since the right side of && is not reached for
    // others. The error comes at the first one over the limit.
    for (const TFieldDefinition& d : NewDefinitions)
        if (d.FieldType == kTypeBlob && ++blobs > kMaxBlobFieldCount)
            RaiseFileError(VOVIDA_BLOBLIMIT);
    const std::int32_t size = ComputeRecordSize(NewDefinitions);
    if (size > kMaxRecordSize) RaiseFileError(VOVIDA_RECTOOBIG);
    Definitions = NewDefinitions;
    PutLE16(Header.data() + kFieldCountAt, static_cast<std::uint16_t>(Definitions.size()));
    PutLE16(Header.data() + kBlobFieldCountAt, static_cast<std::uint16_t>(blobs));
    PutLE16(Header.data() + kRecordSizeAt, static_cast<std::uint16_t>(size));
    HeaderChanged = true;
    DefinitionsChanged = true;
}

void TDataFile::ReadDefinitions() {
    const std::int32_t count = GetFieldCount();
    // Tested before the count is used to size the buffer, as it comes straight from the file.
    if (count > kMaxFieldCount) RaiseFileError(VOVIDA_HEADERCORRUPT);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kFieldDefinitionSize);
    if (!bytes.empty()) {
        // The guard covers both the seek and the read, because the read depends on the position
        // that the seek has set.
        TFileAccessGuard<TEngineFile> lock(*this);
        SeekTo(kTableHeaderSize, VOVIDA_READERR);
        Read(bytes.data(), static_cast<std::int32_t>(bytes.size()), false);
    }
    // The blocks are deciphered as one run, just as WriteDefinitions enciphers them. Both must
    // cover the same span of bytes.
    if (IsEncrypted()) DecryptBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    Definitions.clear();
    Definitions.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        TFieldDefinition d =
            DecodeFieldDefinition(bytes.data() + std::size_t(i) * kFieldDefinitionSize);
        d.Calculated = false;  // reserved in table files: every field there is stored
        Definitions.push_back(std::move(d));
    }
    DefinitionsChanged = false;
}

// Writes the blocks right behind the header, but not the header itself. After SetFieldDefinitions
// the new field count and record size reach the disk only through WriteHeader, so both calls are
// needed.
void TDataFile::WriteDefinitions() {
    if (!DefinitionsChanged) return;
    std::vector<std::uint8_t> bytes(Definitions.size() * kFieldDefinitionSize);
    for (std::size_t i = 0; i < Definitions.size(); ++i)
        EncodeFieldDefinition(Definitions[i], bytes.data() + i * kFieldDefinitionSize);
    if (IsEncrypted()) EncryptBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty()) {
        WriteInPlace(kTableHeaderSize, bytes.data(), static_cast<std::int32_t>(bytes.size()));
        if (TableForcesFlush()) Flush();
    }
    // Cleared only at the end, so that an error in the write leaves the change pending.
    DefinitionsChanged = false;
}

// ---------------------------------------------------------------------------
// Locks

bool TDataFile::LockRecordByte(std::int32_t Record) {
    // One byte stands for one record, counted down from the base: with a base of 1000, record 1 is
    // byte 999 and record 5 is byte 995.
    return LockRegion(true, Engine.RecordLockBase - Record, 1);
}

// With a base of 1000, records 5 to 7 are the bytes 995 down to 993, so the run starts at 1000 -
// (5 + 3 - 1) = 993 and is 3 bytes long.
bool TDataFile::UnlockRecordBytes(std::int32_t First, std::int32_t Count) {
    // Record n is the byte (base - n): the run's bytes lie downward from First's.
    return UnlockRegions(Engine.RecordLockBase - (std::int64_t{First} + Count - 1), Count);
}

bool TDataFile::UnlockRecordByte(std::int32_t Record) {
    return LockRegion(false, Engine.RecordLockBase - Record, 1);
}

// Turns the byte regions that were locked into runs of records and appends them to Taken in rising
// order; Taken is not emptied first and stays as it is on failure. With a base of 1000, a region
// at 990 of length 4 covers the bytes 990 to 993, which are records 10 down to 7, so the run
// starts at 1000 - 993 = 7 and counts 4.
bool TDataFile::LockFreeRecordBytes(std::vector<TRecordRun>& Taken) {
    std::vector<TFileRegion> regions;
    if (!LockFreeRegions(Engine.RecordLockBase - Engine.MaxTableRecordCount,
                         Engine.MaxTableRecordCount, regions))
        return false;
    // The bytes rise as the records fall: the last region holds the lowest records.
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
        Taken.push_back({static_cast<std::int32_t>(Engine.RecordLockBase - (it->Offset + it->Length - 1)),
                         static_cast<std::int32_t>(it->Length)});
    return true;
}

bool TDataFile::UnlockRecordBytesWithin(std::int32_t First, std::int32_t Count) {
    return UnlockRegionsWithin(Engine.RecordLockBase - (std::int64_t{First} + Count - 1), Count);
}

// Takes the bytes of all possible records in one region. With a base of 1000 and at most 100
// records these are the bytes 900 to 999, so the lock meets a lock held elsewhere on a single
// record.
bool TDataFile::LockTableBytes() {
    return LockRegion(true, Engine.RecordLockBase - Engine.MaxTableRecordCount,
                      Engine.MaxTableRecordCount);
}

bool TDataFile::UnlockTableBytes() {
    return LockRegion(false, Engine.RecordLockBase - Engine.MaxTableRecordCount,
                      Engine.MaxTableRecordCount);
}

// Semaphores count down from a start of their own, in the same way as the record bytes.
bool TDataFile::LockSemaphoreByte(std::int32_t Semaphore) {
    return LockRegion(true, Engine.SemaphoreLockStart - Semaphore, 1);
}

bool TDataFile::UnlockSemaphoreByte(std::int32_t Semaphore) {
    return LockRegion(false, Engine.SemaphoreLockStart - Semaphore, 1);
}

// ---------------------------------------------------------------------------
// Remote tables

void TDataFile::LoadRemoteDefinitions(const std::uint8_t* Bytes, std::size_t Length) {
    // The count comes from the header, which must be loaded before this call. A count of 3 needs
    // at least 3 * 768 = 2304 bytes, and bytes beyond that are ignored. Unlike ReadDefinitions,
    // this deciphers nothing and keeps the Calculated flag as it came.
    const std::int32_t count = GetFieldCount();
    if (count > kMaxFieldCount || Length < static_cast<std::size_t>(count) * kFieldDefinitionSize)
        RaiseFileError(VOVIDA_HEADERCORRUPT);
    Definitions.clear();
    for (std::int32_t i = 0; i < count; ++i)
        Definitions.push_back(
            DecodeFieldDefinition(Bytes + static_cast<std::size_t>(i) * kFieldDefinitionSize));
    DefinitionsChanged = false;
}

// Puts the values into the header without raising HeaderChanged, so this update by itself gives no
// cause for a header write. The slot count is stored as the next new slot: 20 becomes 21.
void TDataFile::SetRemoteState(std::int32_t SlotCount, std::int32_t LastAutoIncValue,
                               TDateTime LastWriteTime, std::int32_t RecordCount) {
    PutLE32(Header.data() + kNextNewSlotAt, static_cast<std::uint32_t>(SlotCount) + 1u);
    PutLE32(Header.data() + kLastAutoIncAt, static_cast<std::uint32_t>(LastAutoIncValue));
    PutLEDouble(Header.data() + kLastWriteTimeAt, LastWriteTime - kLastWriteTimeBias);
    PutLE32(Header.data() + kRecordCountAt, static_cast<std::uint32_t>(RecordCount));
}

// ---------------------------------------------------------------------------
// Verification and repair

void TDataFile::VerifyHeader() {
    // A negative size makes CheckHeader ask the file for its size.
    VerifyHeader(-1);
}

// The standard locale needs no support from the engine, so it is let through without asking. Being
// in Open mode, the check raises an error at the first finding and returns only when there is
// none.
void TDataFile::VerifyHeader(std::int64_t FileSize) {
    const TLocaleID locale = GetLocaleID();
    if (locale != kAnsiStandardLocale && !Engine.IsLocaleSupported(locale))
        RaiseFileError(VOVIDA_CANNOTLOADLDDRV);
    CheckHeader(TCheckMode::Open, nullptr, FileSize);
}

// True means that nothing was found, so a repair that has mended something still returns false.
// Mended values stay in memory until the header and definitions are written; only the cut of the
// file's end goes to the file itself.
bool TDataFile::RepairHeader(TBufferedFileCursor* Cursor, bool VerifyOnly) {
    return CheckHeader(VerifyOnly ? TCheckMode::VerifyOnly : TCheckMode::Repair, Cursor, -1);
}

// Holds each definition against its type and position, then the header against the definitions and
// the file's length. That order is needed, as the record size summed up from the fields decides
// how many slots the file has. Open raises at the first finding, VerifyOnly logs and goes on, and
// Repair also stores the mended values.
bool TDataFile::CheckHeader(TCheckMode Mode, TBufferedFileCursor* Cursor, std::int64_t FileSize) {
    const bool repair = Mode == TCheckMode::Repair;
    bool clean = true;

    // A finding about a definition: prefix + name + ending. Length findings of
    // sized types show the size found.
    auto fieldFinding = [&](const std::string& Prefix, const std::string& Name, bool Fixable,
                            const std::string* Size = nullptr) {
        if (Mode == TCheckMode::Open) RaiseFileError(VOVIDA_HEADERCORRUPT);
        clean = false;
        std::string line = Prefix + Name + " in table header";
        if (Size) line += " (" + *Size + ")";
        if (repair) line += Fixable ? ", error fixed" : ", error cannot be fixed";
        LogRepair(Cursor, line);
    };
    auto headerFinding = [&](const std::string& Line) {
        if (Mode == TCheckMode::Open) RaiseFileError(VOVIDA_HEADERCORRUPT);
        clean = false;
        LogRepair(Cursor, repair ? Line + ", error fixed" : Line);
    };

    // The offset at which the next field should start. A first field of 4 physical bytes takes 5
    // with its flag byte, so the second one starts at the prefix size + 5.
    std::int32_t running = kRecordPrefixSize;
    std::int32_t blobCount = 0;
    for (std::size_t i = 0; i < Definitions.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i + 1);
        // Changes are made on this copy. Physical size and decimals are worked out afresh before
        // the tests, because the offsets are summed up from them; a wrong stored value is not a
        // finding by itself.
        TFieldDefinition d = Definitions[i];
        SetFieldPhysicalSize(d);
        SetFieldPhysicalDecimals(d);

        // Lines name the field as it stands: mended so far when repairing, as stored
        // when only verifying.
        const std::string& stored = Definitions[i].Name;
        auto name = [&]() -> const std::string& { return repair ? d.Name : stored; };

        // This view looks into d.Name and must not be used once d.Name has been assigned.
        const std::string_view trimmed = TrimBlanks(d.Name);
        if (trimmed.empty()) {
            fieldFinding("Invalid field name (blank) for field # ", std::to_string(d.FieldNumber),
                         true);
            d.Name = "Repaired_Fld" + std::to_string(d.FieldNumber);
        } else if (!IsNameStartChar(trimmed.front())) {
            fieldFinding("Invalid field name (first character) for field ", name(), true);
            // For example 2nd becomes _2nd. The cut is needed because the added character can push
            // a name of full length over the limit.
            d.Name = LeftSubstring("_" + d.Name, kMaxFieldNameLength);
        }
        if (d.Name.size() > static_cast<std::size_t>(kMaxFieldNameLength)) {
            fieldFinding("Invalid field name (too long) for field ", name(), true);
            d.Name = LeftSubstring(d.Name, kMaxFieldNameLength);
        }
        // Looks only at the fields before this one, so the first holder of a name keeps it. When
        // repairing, those already bear their mended names. A second City that is field 4 becomes
        // _4City.
        for (std::size_t j = 0; j < i; ++j) {
            if (!SameName(TrimBlanks(Definitions[j].Name), TrimBlanks(d.Name))) continue;
            fieldFinding("Invalid field name (duplicate) for field ", name(), true);
            // The number in front makes the name unique; the underscore keeps it a
            // valid name, which a leading digit is not.
            d.Name =
                LeftSubstring("_" + std::to_string(d.FieldNumber) + d.Name, kMaxFieldNameLength);
            break;
        }
        if (d.FieldType == kTypeUnknown)
            fieldFinding("Invalid field data type (Unknown) for field ", name(), false);
        if (IsSizedType(d.FieldType)) {
            const std::uint16_t most = d.FieldType == kTypeString && d.Subtype == kSubtypeWideChar
                                           ? kMaxWideFieldSize
                                           : kMaxFieldSize;
            // Taken before the size is mended, so that the line shows the size found.
            const std::string size = std::to_string(d.Size);
            if (d.Size > most) {
                fieldFinding("Invalid field length for field ", name(), true, &size);
                // A String of 600 is cut to 512, and a wide one of 300 to 256. The physical size
                // must follow at once, since the offsets of the later fields are summed up from
                // it.
                d.Size = most;
                SetFieldPhysicalSize(d);
            } else if (d.Size == 0 && Mode != TCheckMode::Open) {
                // The right length cannot be told from a size of 0, so this is reported as not
                // fixable. Open mode lets it pass, so the table can still be opened.
                fieldFinding("Invalid field length for field ", name(), false, &size);
            }
        } else if (d.Size != 0) {
            // Types other than String, Bytes and VarBytes must declare a size of 0.
            fieldFinding("Invalid field length for field ", name(), true);
            d.Size = 0;
            SetFieldPhysicalSize(d);
        }
        // A text that does not fit the field's type cannot be turned into a right one, so repair
        // drops it, here and for the two limits below.
        if (!IsValidFieldValueText(d.DefaultValue, d.FieldType)) {
            fieldFinding("Invalid default value for field ", name(), true);
            d.DefaultValue.clear();
        }
        if (!IsValidFieldValueText(d.MinValue, d.FieldType)) {
            fieldFinding("Invalid minimum value for field ", name(), true);
            d.MinValue.clear();
        }
        if (!IsValidFieldValueText(d.MaxValue, d.FieldType)) {
            fieldFinding("Invalid maximum value for field ", name(), true);
            d.MaxValue.clear();
        }
        if (d.Decimals != 0 && d.FieldType != kTypeBcd) {
            fieldFinding("Invalid field decimals for field ", name(), true);
            d.Decimals = 0;
            SetFieldPhysicalDecimals(d);
        }
        // The offset depends on the sizes of all fields before this one, so one wrong size earlier
        // can bring findings for the fields that follow. Mending the offset does not move data
        // inside the records.
        if (d.NullFlagOffset != running) {
            fieldFinding("Invalid field offset for field ", name(), true);
            d.NullFlagOffset = static_cast<std::uint16_t>(running);
        }
        if (d.FieldNumber != position) {
            fieldFinding("Invalid field number for field ", name(), true);
            d.FieldNumber = static_cast<std::int16_t>(position);
        }
        running += d.PhysicalSize + 1;
        if (d.FieldType == kTypeBlob) ++blobCount;
        if (repair) {
            Definitions[i] = std::move(d);
        } else {
            // Verifying keeps the stored size and decimals recomputed from the type,
            // which is what every reader of a record relies on.
            Definitions[i].PhysicalSize = d.PhysicalSize;
            Definitions[i].PhysicalDecimals = d.PhysicalDecimals;
        }
    }

    // Adds up the definitions without the test of Calculated that ComputeRecordSize makes. Both
    // agree for definitions read from a file, where ReadDefinitions clears that flag.
    const std::int32_t recordSize = RoundUpTo8(running);
    if (GetRecordSize() != recordSize) {
        headerFinding("Invalid physical record length in table header");
        if (repair) PutLE16(Header.data() + kRecordSizeAt, static_cast<std::uint16_t>(recordSize));
    }

    const std::int64_t fileSize = FileSize >= 0 ? FileSize : GetSize();
    const std::int64_t definitionsEnd = GetFirstElementOffset();
    // A file that ends before its definitions do counts as having no record bytes, not a negative
    // number of them.
    std::int64_t recordBytes = std::max<std::int64_t>(fileSize - definitionsEnd, 0);
    // Uses the size just worked out, not the one stored. With records of 64 bytes, 200 record
    // bytes leave 200 % 64 = 8 over; repair cuts these 8 off, and 192 bytes or 3 slots remain.
    if (const std::int64_t partial = recordBytes % recordSize; partial != 0) {
        headerFinding("Physical records not aligned on even record size boundaries");
        if (repair) CutFileEnd(partial);
        recordBytes -= partial;
    }
    const std::int64_t slots = recordBytes / recordSize;
    // The length of the file decides, not the header: 3 slots ask for a next new slot of 4.
    if (GetNextNewSlot() != slots + 1) {
        headerFinding("Physical record count not correct");
        if (repair) PutLE32(Header.data() + kNextNewSlotAt, static_cast<std::uint32_t>(slots + 1));
    }
    const std::int32_t head = GetFirstFreeSlot();
    // 0 stands for an empty chain, so with 3 slots the values 0 to 3 are in range. Only the head
    // is tested, not the links inside the slots.
    if (head < 0 || head > slots) {
        headerFinding("Invalid next free record pointer");
        if (repair) PutLE32(Header.data() + kFirstFreeSlotAt, 0);
    }
    // Open mode skips this test, so a table that is wrong only in this count can still be opened.
    if (Mode != TCheckMode::Open && GetBlobFieldCount() != blobCount) {
        headerFinding("Invalid BLOB field count in table header");
        if (repair)
            PutLE16(Header.data() + kBlobFieldCountAt, static_cast<std::uint16_t>(blobCount));
    }

    if (repair) {
        Header[8] = kTableFileVersion;
        // The free chain is dropped even when its head was in range, because its links were not
        // followed and repair may have cut slots off the end.
        PutLE32(Header.data() + kFirstFreeSlotAt, 0);
        HeaderChanged = true;
        // Set even without a finding, since the physical sizes and decimals may have been worked
        // out anew without a line in the log.
        DefinitionsChanged = true;
    }
    return clean;
}

}  // namespace vovida
